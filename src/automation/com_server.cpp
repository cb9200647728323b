/*
 * Reads the program's start switches and keeps the count of objects that clients hold, which
 * decides when a client-started server ends.
 */
#include "automation/com_server.h"

#include "platform/host.h"
#include "platform/text_utils.h"

namespace {

// The switch an argument names, Normal when it is none.
TServerStart SwitchOf(const std::string& arg) {
  // A lone "-" or an argument without "-" or "/" is not a switch; "/regserver" gives RegServer.
  if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/')) return TServerStart::Normal;
  const std::string name = text::UpperCase(arg.substr(1));
  if (name == "AUTOMATION" || name == "EMBEDDING") return TServerStart::Automation;
  if (name == "REGSERVER") return TServerStart::RegServer;
  if (name == "UNREGSERVER") return TServerStart::UnregServer;
  return TServerStart::Normal;
}

}  // namespace

TStartSwitches FindStartSwitches(const std::vector<std::string>& args) {
  TStartSwitches found;
  // Every switch is left out of Others, including those outranked; "-Embedding /RegServer" gives
  // RegServer.
  for (const std::string& arg : args) {
    const TServerStart start = SwitchOf(arg);
    if (start == TServerStart::Normal) {
      found.Others.push_back(arg);
    } else if (start > found.Start) {
      // The enumeration is ordered by precedence.
      found.Start = start;
    }
  }
  return found;
}

bool TComServer::ObjectReleased() {
  // Extra releases never push the count below zero.
  if (objects_ > 0) --objects_;
  return objects_ == 0 && StartedByClient();
}

bool TComServer::CanCloseMainWindow(THost& host) const {
  if (objects_ == 0) return true;
  return host.AskYesNo(kCloseWarningCaption, kCloseWarningText);
}
