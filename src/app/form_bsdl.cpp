// TForm1's BSDL loading: File > open > bsdl and the pin lists filled from the ports.

#include <string>
#include <vector>

#include "app/uMain.h"
#include "platform/host.h"
#include "platform/paths.h"
#include "platform/version_info.h"

namespace {

constexpr const char* kBSDLFilter = "Boundary Scan Description File (*.bsd; *.bsdl)|*.bsd; *.bsdl";

// Shows the busy cursor for the lifetime of the object, also when a parse error
// passes through.
class TBusyCursor {
 public:
  explicit TBusyCursor(THost& host) : host_(host) { host_.SetBusyCursor(true); }
  ~TBusyCursor() { host_.SetBusyCursor(false); }
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;

 private:
  THost& host_;
};

}  // namespace

void TForm1::LoadBSDLFile(const std::string& path) {
  if (!FileExists(path)) return;
  const TBusyCursor busy(Host());
  // The buttons and the pin lists follow the session's load (SessionChanged).
  session_.LoadBsdl(path);
}

void TForm1::RefillPinLists() {
  // The session's load has filled the pin lists' settings with the file's ports and
  // their defaults.
  const std::array<TComboBox*, 64> lists = PinLists();
  for (size_t n = 0; n < lists.size(); ++n) ShowChoice(*lists[n], session_.Settings().Pins[n]);
}

void TForm1::Open1Click() {
  if (const auto path = Host().OpenFileDialog(kBSDLFilter, ProgramDirectory())) {
    LoadBSDLFile(*path);
  }
}
