/*
 * Implements the whole-chain automation members on the session's chain model. Each member runs
 * inside RunAutomationCall, so it is refused while another call or a run is active, and any
 * failure becomes Unexpected. Session steps report failure by returning false. Require wraps them,
 * collects the red log lines written during the step and raises those lines as the failure's text.
 */
#include "automation/chain_automation.h"

#include <charconv>

#include "automation/automation_call.h"
#include "log/uProtocolWindow.h"
#include "platform/text_utils.h"
#include "session/session.h"

namespace {

// The red lines the log receives while it lives: what a refusal of the session said.
class TRedLines final : public TLogSink {
 public:
  // The sink registers on construction and unregisters on destruction, so it collects only the
  // lines logged during its lifetime.
  explicit TRedLines(TLog& log) : log_(log) { log_.AddSink(*this); }
  ~TRedLines() override { log_.RemoveSink(*this); }
  TRedLines(const TRedLines&) = delete;
  TRedLines& operator=(const TRedLines&) = delete;

  void Add(const TLogEntry& entry) override {
    if (entry.Severity != TSeverity::Error) return;
    // Several red lines are joined with "; ".
    text_ += (text_.empty() ? "" : "; ") + entry.Message;
  }
  // Raises the failure of `what`, with the red lines as its reason.
  [[noreturn]] void Fail(const std::string& what) const {
    // With no red line, the message falls back to the step's name, e.g. "Sample failed".
    throw EAutomationError(TAutomationFault::Unexpected, text_.empty() ? what + " failed" : text_);
  }

 private:
  TLog& log_;
  std::string text_;
};

// Runs a step of the session; a refusal becomes the call's failure.
template <typename F>
void Require(TSession& session, const std::string& what, F&& step) {
  TRedLines red(session.Log());
  // red is still registered when Fail throws and unregisters while the stack unwinds.
  if (!step()) red.Fail(what);
}

// The detected IDCODE text (8 hex digits) as its 32 bits; 0 when the text is none.
int32_t IDCodeBits(const std::string& hex) {
  uint32_t value = 0;
  const char* end = hex.data() + hex.size();
  // A text that is not all hex digits gives 0. Example: "FFFFFFFF" is 4294967295 unsigned and -1
  // as int32_t.
  if (std::from_chars(hex.data(), end, value, 16).ptr != end) return 0;
  return static_cast<int32_t>(value);
}

std::map<std::string, std::string> PinValues(const TSession& session) {
  std::map<std::string, std::string> values;
  for (const TChainPinValue& pin : CapturedPins(session.ChainDevices())) {
    // emplace keeps the first value when two pins share a name.
    values.emplace(pin.Name, pin.Value ? "1" : "0");
  }
  return values;
}

}  // namespace

std::vector<TChainDeviceInfo> TcoPinloomChain::Devices() {
  return RunAutomationCall(server_, target_, "Devices", [this] {
    std::vector<TChainDeviceInfo> devices;
    for (const TChainDevice& d : target_.Session().ChainDevices()) {
      devices.push_back({d.Position, d.Name(), IDCodeBits(d.IDCode),
                         d.HasFile() ? d.File->Path : std::string(), d.Instruction});
    }
    return devices;
  });
}

std::map<std::string, std::string> TcoPinloomChain::Sample() {
  return RunAutomationCall(server_, target_, "Sample", [this] {
    TSession& session = target_.Session();
    // The pins are read only after the sample succeeded, because Require raises otherwise.
    Require(session, "Sample", [&] { return session.ChainSample(); });
    return PinValues(session);
  });
}

std::map<std::string, std::string> TcoPinloomChain::Pins() {
  // Reports the captured values without calling ChainSample.
  return RunAutomationCall(server_, target_, "Pins",
                           [this] { return PinValues(target_.Session()); });
}

void TcoPinloomChain::SetPin(const std::string& name, bool value) {
  RunAutomationCall(server_, target_, "SetPin", [&] {
    TSession& session = target_.Session();
    Require(session, "SetPin " + name, [&] { return session.DriveChainPin(name, value); });
  });
}

void TcoPinloomChain::SetInstruction(const std::string& device, const std::string& instruction) {
  RunAutomationCall(server_, target_, "SetInstruction", [&] {
    TSession& session = target_.Session();
    Require(session, "SetInstruction " + device, [&] {
      std::string why;
      const std::optional<size_t> position = session.ChainModel().FindDevice(device, &why);
      // A device that is not found logs its reason in red, so Require reports that reason as the
      // failure.
      if (!position) {
        AddToProtocol("Chain: " + why, clRed);
        return false;
      }
      // Instruction names are passed upper-cased, so clients may write them in any case.
      return session.SetDeviceInstruction(static_cast<int32_t>(*position),
                                          text::UpperCase(instruction));
    });
  });
}

void TcoPinloomChain::Extest() {
  RunAutomationCall(server_, target_, "Extest", [this] {
    TSession& session = target_.Session();
    Require(session, "Extest", [&] { return session.ChainExtest(); });
  });
}
