/*
 * Parses a netlist into components and nets from either KiCad's s-expression export or a
 * three-column CSV, choosing the format by the first non-blank character. The KiCad path walks the
 * export form with TSexprReader, reading the components and nets sections item by item and
 * skipping other sections. The CSV path splits records itself and builds nets and components in
 * first-appearance order. Both prefix any EPinloomError with the source name.
 */
#include "conntest/netlist.h"

#include <filesystem>
#include <unordered_map>
#include <unordered_set>

#include "conntest/sexpr.h"
#include "platform/paths.h"
#include "platform/pinloom_error.h"
#include "platform/text_utils.h"

namespace {

using TToken = TSexprReader::TToken;

// A missing ref is the only error; value, footprint and part may be empty.
TNetlistComponent ComponentOf(const TSexpr& comp, TSexprReader& reader) {
  TNetlistComponent c{comp.Value("ref"), comp.Value("value"), comp.Value("footprint"), {}};
  if (const TSexpr* lib = comp.Child("libsource")) c.Part = lib->Value("part");
  if (c.Ref.empty())
    reader.Fail("a (comp ...) without (ref ...), opened on line " + std::to_string(comp.Line));
  return c;
}

TNetlistNet NetOf(const TSexpr& net, TSexprReader& reader) {
  TNetlistNet n{net.Value("name"), {}};
  // Unnamed nets fall back to their code, so every net read has a non-empty name.
  if (n.Name.empty()) n.Name = net.Value("code");
  if (n.Name.empty())
    reader.Fail("a (net ...) without name or code, opened on line " + std::to_string(net.Line));
  for (const TSexpr& node : net.Items) {
    if (node.Head() != "node") continue;
    TNetlistNode d{node.Value("ref"), node.Value("pin"), node.Value("pinfunction"),
                   node.Value("pintype")};
    if (d.Ref.empty() || d.Pin.empty())
      reader.Fail("a (node ...) of net " + n.Name + " without ref or pin, on line " +
                  std::to_string(node.Line));
    n.Nodes.push_back(std::move(d));
  }
  return n;
}

// Reads the items of a section ("components", "nets") whose head was just read, each
// form headed `item` through `add`; other items are passed over.
template <typename F>
void ReadSection(TSexprReader& reader, std::string_view item, F&& add) {
  // Stops at the Close ending the section; atoms between forms are passed over, and ReadRest reads
  // each form after its opening token.
  for (TToken t = reader.Next(); t != TToken::Close; t = reader.Next()) {
    if (t != TToken::Open) continue;
    const TSexpr form = reader.ReadRest();
    if (form.Head() == item) add(form);
  }
}

TNetlist ReadExport(TSexprReader& reader) {
  // Atom() is called only after Next() returned an atom, thanks to the short-circuit order.
  if (reader.Next() != TToken::Open || reader.Next() != TToken::Atom || reader.Atom() != "export")
    reader.Fail("not a KiCad netlist: it does not begin with (export");
  TNetlist netlist;
  bool hasNets = false;
  for (TToken t = reader.Next(); t != TToken::Close; t = reader.Next()) {
    if (t != TToken::Open) continue;
    // A form without a leading atom has no section name and is skipped whole.
    if (reader.Next() != TToken::Atom) {
      reader.SkipRest();
      continue;
    }
    const std::string section = reader.Atom();
    if (section == "components") {
      ReadSection(reader, "comp",
                  [&](const TSexpr& f) { netlist.Components.push_back(ComponentOf(f, reader)); });
    } else if (section == "nets") {
      hasNets = true;
      ReadSection(reader, "net",
                  [&](const TSexpr& f) { netlist.Nets.push_back(NetOf(f, reader)); });
    } else {
      reader.SkipRest();
    }
  }
  if (reader.Next() != TToken::End) reader.Fail("text after the (export ...) form");
  // A nets section is required, though it may be empty; without a components section, Components
  // stays empty.
  if (!hasNets) reader.Fail("the netlist has no (nets ...) section");
  return netlist;
}

// One CSV record's fields (RFC 4180 quoting), from `pos` to the end of its line.
std::vector<std::string> CsvFields(std::string_view text, size_t& pos, size_t& line) {
  // Starts with one empty field, so a blank line yields a single empty field, which the caller
  // skips. Example: a,"b ""x""",c gives a, b "x", c. A newline inside quotes stays in the field
  // and advances line; carriage returns outside quotes are dropped.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (quoted) {
      if (c == '"' && pos + 1 < text.size() && text[pos + 1] == '"') {
        fields.back() += '"';
        ++pos;
      } else if (c == '"') {
        quoted = false;
      } else {
        if (c == '\n') ++line;
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else if (c == '\n') {
      ++pos;
      break;
    } else if (c != '\r') {
      fields.back() += c;
    }
  }
  // line is where reading stopped, after any newlines inside the quote.
  if (quoted) throw EPinloomError("line " + std::to_string(line) + ": a quote that does not end");
  // Trimming also strips spaces that quotes kept.
  for (std::string& f : fields) f = text::Trim(f);
  return fields;
}

[[noreturn]] void Rethrow(const std::string& source, const EPinloomError& e) {
  throw EPinloomError(source + ": " + e.what());
}

}  // namespace

const TNetlistComponent* TNetlist::FindComponent(std::string_view ref) const {
  for (const TNetlistComponent& c : Components)
    if (c.Ref == ref) return &c;
  return nullptr;
}

TNetlist ReadKicadNetlist(std::string_view text, const std::string& source) {
  try {
    TSexprReader reader(text);
    return ReadExport(reader);
  } catch (const EPinloomError& e) {
    Rethrow(source, e);
  }
}

TNetlist ReadCsvNetlist(std::string_view text, const std::string& source) {
  try {
    TNetlist netlist;
    std::unordered_map<std::string, size_t> netIndex;
    std::unordered_set<std::string> refs;
    // at keeps the line a record starts on; the ++line below counts the newline ending the record,
    // since CsvFields counts only quoted newlines.
    size_t pos = 0, line = 1;
    while (pos < text.size()) {
      const size_t at = line;
      const std::vector<std::string> f = CsvFields(text, pos, line);
      ++line;
      if (f.size() == 1 && f[0].empty()) continue;
      if (f.size() != 3 || f[0].empty() || f[1].empty() || f[2].empty())
        throw EPinloomError("line " + std::to_string(at) + ": not three fields net,ref,pin");
      // A header is recognised only on the text's first line, and only after passing the
      // three-field check.
      if (at == 1 && text::SameText(f[0], "net") && text::SameText(f[1], "ref")) continue;
      // netIndex maps a net name to its position, so later lines extend the same net; refs adds
      // each component once, with only its Ref.
      const auto [net, fresh] = netIndex.emplace(f[0], netlist.Nets.size());
      if (fresh) netlist.Nets.push_back({f[0], {}});
      netlist.Nets[net->second].Nodes.push_back({f[1], f[2], {}, {}});
      if (refs.insert(f[1]).second) netlist.Components.push_back({f[1], {}, {}, {}});
    }
    if (netlist.Nets.empty()) throw EPinloomError("no net,ref,pin line");
    return netlist;
  } catch (const EPinloomError& e) {
    Rethrow(source, e);
  }
}

TNetlist ReadNetlistFile(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  // When the size cannot be read, the check is skipped and reading goes ahead; the limit is shown
  // in MiB (64 for 64u << 20).
  if (!ec && size > kMaxNetlistBytes)
    throw EPinloomError("netlist " + path + ": larger than " +
                        std::to_string(kMaxNetlistBytes >> 20) + " MiB");
  const std::string text = ReadRegularFile(path);
  const size_t first = text.find_first_not_of(" \t\r\n");
  const std::string source = "netlist " + path;
  // Empty or blank text goes to the CSV reader, which reports no net,ref,pin line.
  if (first != std::string::npos && text[first] == '(') return ReadKicadNetlist(text, source);
  return ReadCsvNetlist(text, source);
}
