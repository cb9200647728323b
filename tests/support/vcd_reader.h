#pragma once
// A small reader of value change dumps (IEEE 1364 VCD) for the tests: the declared
// variables with their hierarchical names, and each identifier code's changes in time
// order. It checks what a viewer relies on: a complete header, declared codes only,
// time stamps that never go back. Scalar, vector and real changes are read; vectors
// and reals are kept as their text.

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

struct TVcd {
  struct TChange {
    uint64_t Time;
    std::string Value;  // "0", "1", "x", "z", or a vector's bits, or a real's text
  };
  std::string Timescale;
  std::map<std::string, std::string> CodeOf;            // "board.MCU.TOUT0" -> code
  std::map<std::string, std::vector<TChange>> Changes;  // code -> changes in time order
  uint64_t EndTime = 0;                                 // the last time stamp

  // The code of a variable, by full name or by a unique ending after a '.'
  // ("MCU.TOUT0"); throws when there is none or more than one.
  std::string Code(const std::string& name) const {
    if (auto it = CodeOf.find(name); it != CodeOf.end()) return it->second;
    std::string found;
    for (const auto& [full, code] : CodeOf) {
      if (full.size() <= name.size() ||
          full.compare(full.size() - name.size(), name.size(), name) != 0 ||
          full[full.size() - name.size() - 1] != '.')
        continue;
      if (!found.empty()) throw std::runtime_error("VCD: more than one variable ends in " + name);
      found = code;
    }
    if (found.empty()) throw std::runtime_error("VCD: no variable " + name);
    return found;
  }
  const std::vector<TChange>& ChangesOf(const std::string& name) const {
    static const std::vector<TChange> kNone;
    const auto it = Changes.find(Code(name));
    return it == Changes.end() ? kNone : it->second;
  }
};

// Reads a VCD file; throws std::runtime_error naming what is wrong.
inline TVcd ReadVcd(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("VCD: cannot open " + path);
  TVcd vcd;
  std::vector<std::string> scopes;
  std::string token;
  auto next = [&]() {
    if (!(in >> token)) throw std::runtime_error("VCD: the file ends inside a declaration");
    return token;
  };
  auto skipToEnd = [&](std::string* text) {
    for (std::string t = next(); t != "$end"; t = next())
      if (text != nullptr) *text += t;
  };
  bool definitions = true;
  bool timed = false;
  uint64_t now = 0;
  while (in >> token) {
    if (definitions) {
      if (token == "$scope") {
        next();  // kind
        scopes.push_back(next());
        skipToEnd(nullptr);
      } else if (token == "$upscope") {
        if (scopes.empty()) throw std::runtime_error("VCD: $upscope without a scope");
        scopes.pop_back();
        skipToEnd(nullptr);
      } else if (token == "$var") {
        next();  // kind
        next();  // width
        const std::string code = next(), reference = next();
        skipToEnd(nullptr);  // an optional bit select
        std::string full;
        for (const std::string& s : scopes) full += s + ".";
        vcd.CodeOf[full + reference] = code;
        vcd.Changes[code];
      } else if (token == "$timescale") {
        skipToEnd(&vcd.Timescale);
      } else if (token == "$enddefinitions") {
        skipToEnd(nullptr);
        if (!scopes.empty()) throw std::runtime_error("VCD: a scope is left open");
        definitions = false;
      } else if (token == "$comment" || token == "$date" || token == "$version") {
        skipToEnd(nullptr);
      } else {
        throw std::runtime_error("VCD: unexpected " + token + " among the declarations");
      }
      continue;
    }
    auto record = [&](const std::string& code, const std::string& value) {
      const auto it = vcd.Changes.find(code);
      if (it == vcd.Changes.end()) throw std::runtime_error("VCD: undeclared code " + code);
      if (!timed) throw std::runtime_error("VCD: a change before the first time stamp");
      it->second.push_back({now, value});
    };
    const char c = token[0];
    if (c == '#') {
      const uint64_t t = std::stoull(token.substr(1));
      if (timed && t < now) throw std::runtime_error("VCD: time goes back at " + token);
      now = t;
      timed = true;
      vcd.EndTime = t;
    } else if (token == "$comment") {
      skipToEnd(nullptr);
    } else if (c == '$') {
      // $dumpvars, $dumpall, $dumpon, $dumpoff and their $end: the changes inside count.
    } else if (c == '0' || c == '1' || c == 'x' || c == 'X' || c == 'z' || c == 'Z') {
      record(token.substr(1), token.substr(0, 1));
    } else if (c == 'b' || c == 'B' || c == 'r' || c == 'R') {
      const std::string value = token.substr(1);
      record(next(), value);
    } else {
      throw std::runtime_error("VCD: unexpected " + token);
    }
  }
  if (definitions) throw std::runtime_error("VCD: no $enddefinitions");
  return vcd;
}

// The values of a bus whose bits are the named one-bit variables (bit 0 first), at
// the first time stamp and at each time one of them changed, repeats dropped.
inline std::vector<uint32_t> BusValues(const TVcd& vcd, const std::vector<std::string>& bits) {
  std::map<uint64_t, std::vector<std::pair<size_t, bool>>> byTime;
  for (size_t k = 0; k < bits.size(); ++k)
    for (const TVcd::TChange& c : vcd.ChangesOf(bits[k]))
      byTime[c.Time].push_back({k, c.Value == "1"});
  std::vector<uint32_t> values;
  uint32_t value = 0;
  for (const auto& [time, changes] : byTime) {
    for (const auto& [bit, level] : changes)
      value = level ? value | (1u << bit) : value & ~(1u << bit);
    if (values.empty() || values.back() != value) values.push_back(value);
  }
  return values;
}
