/*
 * Parses one BSDL text into a TBsdlFile and answers which data register each of its instructions
 * selects. ParseBsdlFile runs the system parser for cells, instructions and instruction length,
 * then rejects a file that lacks required parts. Only after both steps succeed does it read the
 * identity, entity, REGISTER_ACCESS and pin map from the same raw text. RegisterOf resolves an
 * instruction through Instruction, then REGISTER_ACCESS or the standard's default, and gives its
 * length from the cell count, 1, 32 or a "[N]" suffix.
 */
#include "bsdl/bsdl_file.h"

#include "bsdl/bsdl_model_check.h"
#include "bsdl/bsdl_parser.h"
#include "platform/paths.h"
#include "platform/pinloom_error.h"
#include "platform/text_utils.h"

namespace {

// Length RegisterOf gives the DEVICE_ID register, which both IDCODE and USERCODE select when
// REGISTER_ACCESS lists neither.
constexpr uint32_t kDeviceIdBits = 32;

// The register the standard gives an instruction a file does not list.
std::string StandardRegister(const std::string& instruction) {
  // Names are compared exactly; RegisterOf passes the name as the file's instruction list spells
  // it, and an unknown name gives "", which RegisterOf turns into nothing.
  for (const char* name : {"EXTEST", "SAMPLE", "PRELOAD", "INTEST"}) {
    if (instruction == name) return "BOUNDARY";
  }
  for (const char* name : {"BYPASS", "HIGHZ", "CLAMP"}) {
    if (instruction == name) return "BYPASS";
  }
  if (instruction == "IDCODE" || instruction == "USERCODE") return "DEVICE_ID";
  return {};
}

// The length of "NAME[LENGTH]"; nothing for any other text.
std::optional<uint32_t> DesignRegisterLength(const std::string& reg) {
  // Example: "MYREG[8]" has '[' at 5, so the digits are substr(6, 8 - 5 - 2 = 1), "8". The empty
  // string stops at find before back() is read, and a length of 0 or below is refused.
  const size_t open = reg.find('[');
  if (open == std::string::npos || reg.back() != ']') return std::nullopt;
  const std::optional<int32_t> bits =
      text::ParseDecimal(std::string_view(reg).substr(open + 1, reg.size() - open - 2));
  if (!bits || *bits <= 0) return std::nullopt;
  return static_cast<uint32_t>(*bits);
}

}  // namespace

int32_t FindInstructionIn(const std::vector<TBScan_InstructionRegister>& instructions,
                          const std::string& name) {
  // The first instruction equal to the name by text::SameText wins, so a duplicated name resolves
  // to its earlier entry.
  auto find = [&instructions](const std::string& wanted) -> int32_t {
    for (size_t k = 0; k < instructions.size(); ++k) {
      if (text::SameText(instructions[k].Name, wanted)) return static_cast<int32_t>(k);
    }
    return -1;
  };
  const int32_t index = find(name);
  if (index >= 0) return index;
  // The fallback compares the name exactly, so it applies only to the upper-case spelling;
  // Instruction upper-cases before calling.
  if (name == "SAMPLE") return find("PRELOAD");
  if (name == "PRELOAD") return find("SAMPLE");
  return -1;
}

const TBScan_InstructionRegister* TBsdlFile::Instruction(const std::string& name) const {
  // Upper-casing lets "sample" also reach the PRELOAD fallback.
  const int32_t index = FindInstructionIn(Instructions, text::UpperCase(name));
  return index < 0 ? nullptr : &Instructions[static_cast<size_t>(index)];
}

std::optional<TDataRegister> TBsdlFile::RegisterOf(const std::string& instruction) const {
  const TBScan_InstructionRegister* entry = Instruction(instruction);
  if (entry == nullptr) return std::nullopt;
  // Looked up by the instruction's name as the file's instruction list gives it, not by the
  // caller's spelling.
  const auto listed = RegisterAccess.find(entry->Name);
  const std::string reg =
      listed != RegisterAccess.end() ? listed->second : StandardRegister(entry->Name);
  // The boundary length is the number of parsed cells, not the BOUNDARY_LENGTH attribute kept in
  // Identity.
  if (reg == "BOUNDARY") return TDataRegister{reg, static_cast<uint32_t>(Cells.size())};
  if (reg == "BYPASS") return TDataRegister{reg, 1};
  if (reg == "DEVICE_ID") return TDataRegister{reg, kDeviceIdBits};
  // A design register keeps its full text as the name, e.g. {"MYREG[8]", 8}; a listed name with no
  // valid bracket gives nothing.
  if (const std::optional<uint32_t> bits = DesignRegisterLength(reg)) {
    return TDataRegister{reg, *bits};
  }
  return std::nullopt;
}

TBsdlFile ParseBsdlFile(const std::string& path, std::string_view content) {
  TBsdlFile file;
  file.Path = path;
  try {
    // Both callbacks do nothing, so none of the parser's progress reaches the log.
    ParseBSDLText(
        content, file.Cells, file.Instructions, file.IRLength, [](const std::string&, uint32_t) {},
        [] {});
  } catch (const EPinloomError& e) {
    // The parser's message is rethrown with the path in front; IndexFile in the library strips
    // that prefix again.
    throw EPinloomError(path + ": " + e.what());
  }
  const std::vector<std::string> missing =
      MissingBSDLParts(file.Cells, file.Instructions, file.IRLength);
  if (!missing.empty()) {
    std::string what;
    // Parts are joined with ", ", e.g. two missing parts A and B give "path: no A, B".
    for (const std::string& part : missing) what += (what.empty() ? "" : ", ") + part;
    throw EPinloomError(path + ": no " + what);
  }
  file.Entity = ReadBSDLEntity(content);
  file.Identity = ReadBSDLIdentity(content);
  file.RegisterAccess = ReadRegisterAccess(content);
  // Built from the cells just parsed, so it always agrees with Cells.
  file.Ports = TPortCellMap(file.Cells);
  file.PinMap = ReadBSDLPinMap(content);
  return file;
}

std::shared_ptr<const TBsdlFile> ReadBsdlFile(const std::string& path) {
  // The parsed file is held as const, so everyone sharing the pointer sees the same unchanged
  // content.
  return std::make_shared<const TBsdlFile>(ParseBsdlFile(path, ReadRegularFile(path)));
}
