#pragma once
// An FT2232H on the emulated USB bus with one device behind it ("Dual RS232-HS A"), its
// reads given up after 20 ms, so that a test can unplug it while connected.

#include <memory>

#include "jtag/adapter_connection.h"
#include "jtag/backends/ftdi/ft2232_adapter.h"
#include "sim/mpsse/mpsse_emulator.h"
#include "support/fake_jtag_chain.h"

struct TUnpluggableFt2232 {
  TFakeJtagChain chain{{{10, 0x0BA00477}}};
  TMpsseEmulator* emulator = nullptr;

  void AddTo(TAdapterConnection& connection) {
    auto bus = std::make_unique<TEmulatedFtdiBus>();
    const size_t a = bus->AddChip(TFtdiChip::FT2232H, "Dual RS232-HS", "FT5X7Q", 0x230, {&chain});
    emulator = &bus->Emulator(a);
    TFt2232Options options;
    options.ReadTimeoutMs = 20;
    connection.Library().AddBackend(std::make_unique<TFt2232Adapter>(std::move(bus), options));
  }
};
