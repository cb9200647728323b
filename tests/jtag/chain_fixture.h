#pragma once
// The application on a connected fake adapter with a chain of test devices.

#include <memory>

#include "jtag/fake_chain_adapter.h"
#include "support/app_fixture.h"

class ChainFixture : public AppFixture {
 protected:
  TFakeChainAdapter* fake = nullptr;

  // Registers the fake adapter, opens it and marks the program connected.
  void Connect(std::vector<TFakeDevice> devices) {
    auto adapter = std::make_unique<TFakeChainAdapter>();
    fake = adapter.get();
    fake->Devices = std::move(devices);
    form.Adapter.Library().AddBackend(std::move(adapter));
    form.Adapter.Close();  // a test may connect again, to a new chain
    ASSERT_TRUE(form.Adapter.Open({1, "", "Fake A"}, 0));
    fake->InitDivisors.clear();  // the tests look at the initialisations after the open
    form.Session().SetConnected(true);
    // The tests look at what happens after the connection.
    MarkLog();
  }

  // The entries as the reader gives them: a length of 2 or more is a known one.
  void SetDatabase(std::vector<TFPGATypes> entries) {
    for (TFPGATypes& e : entries) e.IRLenKnown = e.IRLen >= 2;
    form.DeviceDatabase.SetEntries(std::move(entries));
  }
  void SetDatabaseIRLen(size_t entry, uint8_t irLength) {
    std::vector<TFPGATypes> entries = form.DeviceDatabase.Entries();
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
