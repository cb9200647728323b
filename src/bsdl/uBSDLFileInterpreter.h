#pragma once
// The BSDL interpreter window: the BSDL model (cells, instructions, IR length), the
// cell list that every pin operation uses, search and manual toggling.

#include <string>
#include <string_view>
#include <vector>

#include "bsdl/bsdl_identity.h"
#include "bsdl/bsdl_types.h"
#include "bsdl/cell_list.h"
#include "controls/controls.h"

class THost;

class TFrm_BSDLFile : public TForm {
 public:
  explicit TFrm_BSDLFile(THost& host);
  TFrm_BSDLFile(const TFrm_BSDLFile&) = delete;
  TFrm_BSDLFile& operator=(const TFrm_BSDLFile&) = delete;

  THost& Host() { return host_; }

  // The BSDL model, replaced by every parse.
  std::vector<TBScan_Cell> Cells;
  std::vector<TBScan_InstructionRegister> Instructions;
  int32_t IRLength = 0;
  // The file's IDCODE, capture pattern and register lengths, to check a chain device
  // against; replaced by every parse (emptied when the file cannot be read).
  TBSDLIdentity Identity;
  std::string BSDLFileName;

  // Reads the file and parses it into Cells, Instructions and IRLength, logging through
  // AddToProtocol. Throws EPinloomError with the system's message when the file cannot
  // be read (a FIFO or device is refused, never waited on) or the parse stops; the
  // results then hold what was stored before.
  void ParseBSDLFile(const std::string& path);
  // Parses the file and refills the cell list. False, with nothing else done, when no
  // file exists at the path. Something there that is not a regular file (a FIFO) counts
  // as a file that cannot be read, so the user sees why nothing was loaded. A parse
  // error passes through after Cells and the cell list have been emptied (so that the
  // two never disagree).
  bool InterpretBSDLFile(const std::string& path);
  // The file whose parse is in progress, empty when none. The parse processes messages,
  // so other callers can arrive in the middle of it.
  const std::string& ParsingFile() const { return parsingFile_; }

  // Handlers.
  void BtSearchBSDLClick();
  void txt_signal_nameKeyUp(int key);
  void ListBoundaryScanCellsDblClick();

  // Controls.
  TControl sPanel1{"sPanel1"};
  TEdit txt_signal_name{"txt_signal_name"};
  TButton BtSearchBSDL{"BtSearchBSDL", "search"};
  TListView ListBoundaryScanCells{"ListBoundaryScanCells"};

  // The cells' states, the master copy of their values; ListBoundaryScanCells shows
  // them.
  TCellList CellList() { return TCellList(cells_); }

 private:
  THost& host_;
  TCellStates cells_{{}, &ListBoundaryScanCells};
  std::string parsingFile_;
};

// The BSDL interpreter window, created once at start (see app/windows.h).
extern TFrm_BSDLFile* Frm_BSDLFile;

// True when the whole text matches the whole pattern: "*" any run of characters (also
// none), "?" any one character, every other character itself (exact comparison).
bool MatchWildcard(std::string_view text, std::string_view pattern);

// Scrolls the list so that its selected row (the first one) becomes the top row.
void ScrollSelectedToTop(TListView& list);

// The key code of Enter in key handlers.
constexpr int kKeyEnter = 13;
