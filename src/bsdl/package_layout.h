#pragma once
// Where each package pin sits, decided from the pin names alone (and the package name
// when the file gives one), so that a view only draws:
//
//   Grid  ball names (A1, B2, ... AA10): rows by letter in the JEDEC sequence, which
//         skips I, O, Q, S, X and Z unless the package uses them; columns by number.
//   Quad  numbered pins on four sides: pin 1 at the top of the left side, counted
//         counter-clockwise (a PLCC starts at the middle of the top side).
//   Dual  numbered pins on two sides: pin 1 top left, down the left, up the right.
//   List  anything else, one pin per row in the order given.
//
// Coordinates are in pin pitches with (0, 0) at the top left; a pin's X, Y is the
// centre of its pad or ball. The body spans [1, Width - 1] x [1, Height - 1] for quad
// and dual packages and the whole area for a grid.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class TPackageKind : uint8_t { Grid, Quad, Dual, List };
enum class TPinSide : uint8_t { None, Left, Bottom, Right, Top };

struct TPinPlace {
  std::string Pin;  // as given
  double X = 0, Y = 0;
  TPinSide Side = TPinSide::None;
};

struct TPackageLayout {
  TPackageKind Kind = TPackageKind::List;
  double Width = 0, Height = 0;
  // Quad: pins per side; dual: pins per row; grid: columns; list: pins.
  int32_t PinsPerSide = 0;
  std::vector<std::string> Rows;  // grid: the row letters, top first
  std::vector<TPinPlace> Pins;    // one per pin given, in the order given
  std::string FirstPin;           // pin 1 or ball A1 (marked in a drawing); may be absent
  // The place of a pin by name (case-insensitive), nullptr when none.
  const TPinPlace* Find(std::string_view pin) const;
};

// Lays out the named pins. `packageName` (LQFP100, PLCC44, TSSOP24, ...) chooses between
// quad and dual and gives the pin count when it ends in one; without a telling name,
// numbered pins are quad from 32 pins on when their count divides by four, else dual.
TPackageLayout LayoutPackage(const std::vector<std::string>& pins,
                             std::string_view packageName = {});
