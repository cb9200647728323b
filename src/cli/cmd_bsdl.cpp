// pinloom-cli bsdl FILE: interprets a BSDL file as File > open > bsdl does and prints
// the instruction length, the instructions and the cells. A file that loads but gives
// no instruction length, no instructions or no described boundary-register cell is not
// usable and fails the command (the GUI loads it all the same).

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "bsdl/bsdl_model_check.h"
#include "bsdl/uBSDLFileInterpreter.h"
#include "cli/cli_session.h"
#include "platform/paths.h"
#include "platform/pinloom_error.h"
#include "platform/text_utils.h"

namespace {

constexpr int kExitParseFailed = 1;  // also for a file that lacks what driving a device needs
constexpr int kExitNoFile = 2;

// The device's ports in the order the pin lists show them.
std::vector<std::string> SortedPorts(TFrm_BSDLFile& bsdl) {
  std::vector<std::string> ports = bsdl.CellList().DistinctPorts();
  std::stable_sort(ports.begin(), ports.end(), text::LessText);
  return ports;
}

std::vector<std::string> MissingParts(const TFrm_BSDLFile& bsdl) {
  return MissingBSDLParts(bsdl.Cells, bsdl.Instructions, bsdl.IRLength);
}

// "Not a usable BSDL file: no instructions, no boundary register".
std::string MissingText(const std::vector<std::string>& missing) {
  std::string text = "Not a usable BSDL file: ";
  for (size_t n = 0; n < missing.size(); ++n) text += (n > 0 ? ", no " : "no ") + missing[n];
  return text;
}

nlohmann::json ResultJson(TFrm_BSDLFile& bsdl, const std::string& path,
                          const std::vector<std::string>& missing) {
  nlohmann::json instructions = nlohmann::json::array();
  for (const TBScan_InstructionRegister& i : bsdl.Instructions) {
    instructions.push_back({{"name", i.Name}, {"opcode", i.Opcode}, {"value", i.Value}});
  }
  nlohmann::json cells = nlohmann::json::array();
  for (const TBScan_Cell& c : bsdl.Cells) {
    cells.push_back({{"num", c.Num},
                     {"cell_type", c.CellType},
                     {"port", c.Port},
                     {"function", c.Function},
                     {"safe", c.Safe},
                     {"ccell", c.CCell},
                     {"disval", c.Disval},
                     {"rslt", c.Rslt}});
  }
  return {{"file", path},
          {"ir_length", bsdl.IRLength},
          {"instructions", std::move(instructions)},
          {"cells", std::move(cells)},
          {"ports", SortedPorts(bsdl)},
          {"missing", missing}};
}

void PrintText(const TFrm_BSDLFile& bsdl) {
  std::cout << "IR length: " << bsdl.IRLength << "\n";
  std::cout << "Instructions (" << bsdl.Instructions.size() << "):\n";
  for (const TBScan_InstructionRegister& i : bsdl.Instructions) {
    std::cout << "  " << i.Name << "\t" << i.Opcode << "\t" << i.Value << "\n";
  }
  std::cout << "Cells (" << bsdl.Cells.size() << "):\n";
  std::cout << "  Num\tCell Type\tPort\tFunction\tSafe\tCCell\tDisval\tRslt\n";
  for (const TBScan_Cell& c : bsdl.Cells) {
    std::cout << "  " << c.Num << "\t" << c.CellType << "\t" << c.Port << "\t" << c.Function << "\t"
              << c.Safe << "\t" << c.CCell << "\t" << c.Disval << "\t" << c.Rslt << "\n";
  }
}

int RunBsdl(TCliSession& session, const std::string& path) {
  const bool json = session.Options().json;
  std::optional<std::string> error;
  std::vector<std::string> missing;
  int status = 0;
  if (!FileExists(path)) {
    error = "File not found: " + path;
    status = kExitNoFile;
  } else {
    try {
      session.Core().LoadBsdl(path);
      missing = MissingParts(session.Core().Bsdl());
      if (!missing.empty()) {
        error = MissingText(missing);
        status = kExitParseFailed;
      }
    } catch (const EPinloomError& e) {
      error = e.what();
      status = kExitParseFailed;
    }
  }
  if (json) {
    session.PrintJson(ResultJson(session.Core().Bsdl(), path, missing), status == 0, error);
  } else if (error) {
    session.Host().ShowError(*error);
  } else {
    PrintText(session.Core().Bsdl());
  }
  return status;
}

}  // namespace

TCliCommand RegisterBsdlCommand(CLI::App& app) {
  CLI::App* sub = app.add_subcommand("bsdl", "interpret a BSDL file and print its model");
  auto path = std::make_shared<std::string>();
  sub->add_option("FILE", *path, "the BSDL file")->required();
  return {sub, [path](TCliSession& session) { return RunBsdl(session, *path); }};
}
