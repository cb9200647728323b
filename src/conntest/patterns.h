#pragma once
// The connection test's vectors: every net that a boundary-scan pin can drive (testable
// and drive-only nets) gets a unique k-bit code, none all 0 or all 1; vector j drives
// bit j of every code and vector k + j its complement (a counting sequence with its
// complement: 2k vectors, k = ceil(log2(n + 2)) for n nets, more only when one net
// has more drivers than that). One more vector releases every driver it can on the
// driven nets, so pulled nets show their pull level.
//
// Several drivers on one net take turns: drivers switched by one control cell turn on
// and off together, so control cells are given slots and, in vectors j and k + j, the
// cells of slot (j mod S) are on (S: the slots of the group of control cells that share
// nets). Each driver so drives both levels of some bit, and no two drivers of a net are
// ever on together. A control cell that also enables a pin the test must not drive (a
// nodrive or ignore net, a net with a driver that cannot be switched off) stays off.
// Held nets (hold0, hold1) are driven to their level in every vector.
//
// The plan is values only: per vector and device, the cells to load; per vector and
// net, the level its receivers must read. A runner loads each vector into the whole
// chain after a safe entry into EXTEST (cells marked -1 keep what the entry preloaded)
// and hands the captures to Diagnose.

#include <cstdint>
#include <string>
#include <vector>

#include "conntest/board_model.h"

struct TTestPlan {
  size_t CodeBits = 0;         // k
  size_t CodedNets = 0;        // n
  bool ReleaseVector = false;  // the last vector is the released one
  // Per board net: its code (bit j driven in vector j), 0 for a net without one.
  std::vector<uint64_t> Code;
  // [vector][device][cell]: 0 or 1 to load, -1 to keep the value entry preloaded.
  // A device without a BSDL file has no cells.
  std::vector<std::vector<std::vector<int8_t>>> Drive;
  // [vector][net]: the level the net's receivers must read, -1 when none is known.
  std::vector<std::vector<int8_t>> Expected;
  // [vector][net]: the pin (index into the net's Pins) driving the net, -1 for none.
  std::vector<std::vector<int32_t>> Driver;
  // Drivers the test cannot use and why, one line each.
  std::vector<std::string> Notes;

  size_t VectorCount() const { return Drive.size(); }
};

TTestPlan GeneratePatterns(const TConnBoard& board);

// k = ceil(log2(n + 2)): the code bits that give n nets unique codes, none all 0 or 1.
size_t MinimumCodeBits(size_t nets);
