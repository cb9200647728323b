// The adapter side of every pinloom-cli command that connects: installing the
// backends the global options name, choosing the selector item and connecting through
// the same handlers as the GUI.

#include <algorithm>
#include <cctype>

#include "cli/cli_session.h"
#include "jtag/backends/install_backends.h"
#include "log/uProtocolWindow.h"
#include "platform/text_utils.h"

namespace {

// The item --adapter names: an index, or the first item containing the text (letter
// case ignored); -1 when none does.
int AdapterItem(const std::string& wanted, const std::vector<TDongleInfo>& dongles) {
  // The count is kept as an int so that it compares directly with the parsed index and the loop
  // counter.
  const int count = static_cast<int>(dongles.size());
  // A text made only of digits is always read as an index and never as a name: with two items, "1"
  // gives 1 and "5" gives -1, even when an item's text contains "5".
  if (!wanted.empty() && std::all_of(wanted.begin(), wanted.end(),
                                     [](unsigned char c) { return std::isdigit(c) != 0; })) {
    const auto index = text::ParseDecimal(wanted);
    // A failed parse or an index past the last item gives -1.
    return index && *index < count ? *index : -1;
  }
  for (int k = 0; k < count; ++k) {
    // The text is matched against the item text TSession::AdapterItem builds, so --adapter matches
    // what the selector lists; the first matching item wins.
    if (text::ContainsText(TSession::AdapterItem(dongles[static_cast<size_t>(k)]), wanted)) {
      return k;
    }
  }
  return -1;
}

}  // namespace

bool InstallBackendsFromOptions(TCliSession& session) {
  TJtagLibrary& library = session.Core().Adapter.Library();
  // Backends are installed only once: when the library already has any, nothing is installed and
  // false tells RefreshAdapters that the adapter list has not changed.
  if (library.BackendCount() > 0) return false;
  const TCliOptions& o = session.Options();
  TBackendOptions options = BackendOptionsFrom(o.board, o.remoteBitbang, o.openocd);
  options.KeepBoardState = true;
  options.FreshBoard = o.freshBoard;
  options.Report = [](const std::string& text) { AddToProtocol(text, clRed); };
  // Each problem InstallBackends returns is logged in orange; problems do not make the result
  // false.
  for (const std::string& problem : InstallBackends(library, options)) {
    AddToProtocol(problem, clOrange);
  }
  return true;
}

void RefreshAdapters(TCliSession& session) {
  const bool installed = InstallBackendsFromOptions(session);
  // The first call runs the start-up work; after that, the adapters are listed again only when
  // this call installed backends.
  if (!session.StartedUp()) {
    session.StartUp();
  } else if (installed) {
    session.Core().ListAdapters();
  }
}

bool ConnectFromOptions(TCliSession& session) {
  RefreshAdapters(session);
  TSession& core = session.Core();
  // An existing connection is kept as it is: --adapter and the clock option are not looked at.
  if (core.Connected()) return true;
  const std::vector<TDongleInfo>& dongles = core.Adapter.Dongles();
  const std::string& wanted = session.Options().adapter;
  if (!wanted.empty()) {
    const int item = AdapterItem(wanted, dongles);
    if (item < 0) {
      session.Host().ShowError("No adapter matches --adapter " + wanted);
      return false;
    }
    // A matching --adapter overrides any index already held in session.AdapterIndex.
    session.AdapterIndex = item;
  }
  // The clock setting is applied before the empty-list check, so it changes even when no adapter
  // is found.
  if (session.Options().highSpeed != core.HighSpeedClock()) {
    core.SetHighSpeedClock(session.Options().highSpeed);
  }
  if (dongles.empty()) {
    AddToProtocol("Please select a JTAG dongle", clRed);
    return false;
  }
  // An out-of-range index falls back to item 0. With two items, an index of 3 connects item 0, and
  // so does a negative index, which becomes a huge size_t.
  const size_t index = static_cast<size_t>(session.AdapterIndex) < dongles.size()
                           ? static_cast<size_t>(session.AdapterIndex)
                           : 0;
  return core.Connect(dongles[index]);
}
