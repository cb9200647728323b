#pragma once
// A session on a connected fake adapter with a chain of test devices: `ChainFixture`
// without a window, `FormChainFixture` with the main window on the same session (for the
// tests of what the window shows of a chain).

#include <memory>
#include <vector>

#include "jtag/fake_chain_adapter.h"
#include "support/app_fixture.h"
#include "support/session_fixture.h"

template <class Base>
class TChainFixtureOn : public Base {
 protected:
  TFakeChainAdapter* fake = nullptr;

  // Registers the fake adapter, opens it and marks the session connected.
  void Connect(std::vector<TFakeDevice> devices) {
    TSession& session = this->Session();
    auto adapter = std::make_unique<TFakeChainAdapter>();
    fake = adapter.get();
    fake->Devices = std::move(devices);
    session.Adapter.Library().AddBackend(std::move(adapter));
    session.Adapter.Close();  // a test may connect again, to a new chain
    ASSERT_TRUE(session.Adapter.Open({1, "", "Fake A"}, 0));
    fake->InitDivisors.clear();  // the tests look at the initialisations after the open
    session.SetConnected(true);
    // The tests look at what happens after the connection.
    this->MarkLog();
  }

  // The entries as the reader gives them: a length of 2 or more is a known one.
  void SetDatabase(std::vector<TFPGATypes> entries) {
    for (TFPGATypes& e : entries) e.IRLenKnown = e.IRLen >= 2;
    this->Session().DeviceDatabase.SetEntries(std::move(entries));
  }
  void SetDatabaseIRLen(size_t entry, uint8_t irLength) {
    std::vector<TFPGATypes> entries = this->Session().DeviceDatabase.Entries();
    entries.at(entry).IRLen = irLength;
    SetDatabase(std::move(entries));
  }

  static TFakeDevice Device(uint32_t irLength, uint32_t idcode, size_t cells = 0) {
    TFakeDevice d;
    d.IRLength = irLength;
    d.IDCode = idcode;
    d.Pins.assign(cells, false);
    return d;
  }
};

using ChainFixture = TChainFixtureOn<SessionFixture>;
using FormChainFixture = TChainFixtureOn<AppFixture>;

// A database of four entries, and chains of one, two and three devices named after
// them (entry 0 is the one unknown devices get).
struct TDetectionCase {
  std::vector<uint32_t> idcodes;
  std::vector<int> entries;  // database entry each device is named after
};
inline std::vector<TFPGATypes> DetectionDatabase() {
  return {{"Generic device", "00000000", 4},
          {"Main FPGA", "0A0B0C0D", 10},
          {"Flash CPLD", "01234093", 8},
          {"Lower-case entry", "0abcdef1", 6}};
}
inline std::vector<TDetectionCase> DetectionCases() {
  return {
      {{0x3A0B0C0D}, {1}},
      {{0x0A0B0C0D, 0x51234093}, {1, 2}},
      {{0x01234093, 0xFA0B0C0D, 0x01234093}, {2, 1, 2}},
  };
}
