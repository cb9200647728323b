/*
 * Holds one BSDL model and the window that lists its cells. InterpretBSDLFile checks the path and
 * retitles the window, then calls ParseBSDLFile, which hands the file's text to the parser and
 * records which file is in progress. After that the cell list is refilled from Cells. The search
 * button walks the list's port column with MatchWildcard, Enter in the signal field clicks it, and
 * a double-click toggles the focused cell's value through CellList.
 */
#include "bsdl/uBSDLFileInterpreter.h"

#include "bsdl/bsdl_parser.h"
#include "log/uProtocolWindow.h"
#include "platform/host.h"
#include "platform/paths.h"
#include "platform/pinloom_error.h"
#include "platform/text_utils.h"

namespace {

constexpr const char* kDesignedCaption = "BSDL File Interpreter";

}  // namespace

TFrm_BSDLFile* Frm_BSDLFile = nullptr;

TFrm_BSDLFile::TFrm_BSDLFile(THost& host)
    : TForm("Frm_BSDLFile", kDesignedCaption, 480, 117, 760, 510), host_(host) {
  SetVisible(false);
  BtSearchBSDL.SetHint("search");
  ListBoundaryScanCells.SetHint("Set / Clear Value");
  ListBoundaryScanCells.Columns = {
      {"Num", 0},   {"Cell Type", 100}, {"Port", 60}, {"Function", 60}, {"Safe", 0},
      {"CCell", 0}, {"Disval", 0},      {"Rslt", 0},  {"Value", 0},     {"Direction", 0}};

  BtSearchBSDL.OnClick = [this] { BtSearchBSDLClick(); };
  txt_signal_name.OnKeyUp = [this](int key) { txt_signal_nameKeyUp(key); };
  ListBoundaryScanCells.OnDblClick = [this] { ListBoundaryScanCellsDblClick(); };
}

void TFrm_BSDLFile::ParseBSDLFile(const std::string& path) {
  // Cleared first, so a file that cannot be read leaves no identity from the previous one.
  Identity = {};
  const std::string content = ReadRegularFile(path);
  Identity = ReadBSDLIdentity(content);
  // Set only once the text is read and cleared on both exits, because the ProcessMessages callback
  // lets other handlers run while a parse is reported in progress.
  parsingFile_ = path;
  try {
    ParseBSDLText(
        content, Cells, Instructions, IRLength,
        [](const std::string& message, uint32_t colour) { AddToProtocol(message, colour); },
        [this] { host_.ProcessMessages(); });
  } catch (...) {
    parsingFile_.clear();
    throw;
  }
  parsingFile_.clear();
}

bool TFrm_BSDLFile::InterpretBSDLFile(const std::string& path) {
  if (!FileExists(path)) return false;
  BSDLFileName = path;
  AddToProtocol("BSDL-> Parse: " + path, clGray);
  // Rebuilt from the designed caption each time, so paths do not pile up; after a good parse it
  // reads e.g. "BSDL File Interpreter: a.bsd - Cells (250)".
  SetCaption(std::string(kDesignedCaption) + ": " + path);
  try {
    ParseBSDLFile(path);
  } catch (...) {
    // The scan operations take row i for element i: leave no half-read register.
    Cells.clear();
    CellList().Clear();
    throw;
  }
  SetCaption(Caption() + " - " + "Cells (" + std::to_string(Cells.size()) + ")");
  CellList().Fill(Cells);
  AddToProtocol("BSDL-> End Parsing: " + path, clGray);
  return true;
}

void TFrm_BSDLFile::BtSearchBSDLClick() {
  TListView& list = ListBoundaryScanCells;
  const int selected = list.FirstSelected();
  const std::string pattern = text::UpperCase(txt_signal_name.Text());
  // Starts after the selected row, or at row 0 when nothing is selected, and does not wrap.
  // Repeated clicks therefore step through the matches and stop at the last one. Both sides are
  // upper-cased, so the search ignores case.
  for (int row = selected + 1; row < list.Count(); ++row) {
    if (!MatchWildcard(text::UpperCase(CellList().Port(row)), pattern)) continue;
    list.BeginUpdate();
    if (selected >= 0) list.SetSelected(selected, false);
    list.SetSelected(row, true);
    ScrollSelectedToTop(list);
    list.EndUpdate();
    return;
  }
}

void TFrm_BSDLFile::txt_signal_nameKeyUp(int key) {
  if (key == kKeyEnter) BtSearchBSDL.Click();
}

void TFrm_BSDLFile::ListBoundaryScanCellsDblClick() {
  const int row = ListBoundaryScanCells.ItemFocused();
  if (ListBoundaryScanCells.Count() == 0 || row < 0) return;
  CellList().ToggleValue(row);
}

// Trace of "ACBC" against "A*C". "A" matches, and "*" sets S = 2. The star scan finds "C" at 1 and
// sets R = 2. The pattern then ends with text left over, so matching resumes at t = 2, p = 2. The
// scan finds the last "C", and both end together: true.
bool MatchWildcard(std::string_view text, std::string_view pattern) {
  // Backtracks only to the most recent "*": S is the pattern position after it, R the
  // text position to retry from.
  constexpr size_t kUnset = std::string_view::npos;
  size_t t = 0;
  size_t p = 0;
  size_t S = kUnset;
  size_t R = kUnset;
  bool starMode = false;
  for (;;) {
    if (p == pattern.size()) {
      if (starMode || t == text.size()) return true;
      if (S == kUnset || R == kUnset) return false;
      t = R;
      p = S;
      starMode = true;
      continue;
    }
    const char c = pattern[p];
    if (c == '*') {
      S = ++p;
      starMode = true;
    } else if (c == '?') {
      if (t == text.size()) return false;
      ++t;
      ++p;
    } else if (!starMode) {
      if (t == text.size()) return false;
      if (text[t] == c) {
        ++t;
        ++p;
      } else if (S != kUnset && R != kUnset) {
        t = R;
        p = S;
        starMode = true;
      } else {
        return false;
      }
    } else {
      while (t < text.size() && text[t] != c) ++t;
      if (t == text.size()) return false;
      R = ++t;
      ++p;
      starMode = false;
    }
  }
}

void ScrollSelectedToTop(TListView& list) {
  const int selected = list.FirstSelected();
  if (selected >= 0) list.SetTopItem(selected);
}
