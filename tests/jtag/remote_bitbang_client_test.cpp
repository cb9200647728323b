// The remote_bitbang client on failing links: every fault ends the call with a failure
// status within a bounded time, says why, and never hands back stale or shifted data
// as a success.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "jtag/FT2232CJTAGUnit.h"
#include "jtag/backends/remote_bitbang/remote_bitbang_adapter.h"
#include "support/bitbang_proxy.h"
#include "support/bitbang_test_server.h"
#include "support/fake_jtag_chain.h"
#include "support/loopback.h"

namespace {

constexpr uint32_t kIdcode = 0x0BA00477;

// A client on one endpoint, with what it reports collected.
struct TClient {
  TJtagLibrary lib;
  FTC_HANDLE handle = 0;
  std::vector<std::string> reports;

  explicit TClient(const std::string& endpoint, int timeoutMs = 200) {
    TRemoteBitbangOptions options;
    options.TimeoutMs = timeoutMs;
    options.Report = [this](const std::string& text) { reports.push_back(text); };
    lib.AddBackend(std::make_unique<TRemoteBitbangAdapter>(std::vector{endpoint}, options));
    lib.RefreshListing();
  }
  FTC_STATUS Open() {
    const auto& listed = lib.Listing().front().Info;
    const FTC_STATUS s = lib.JTAG_OpenEx(listed.Description, listed.LocationID, &handle);
    return s != FTC_SUCCESS ? s : lib.JTAG_InitDevice(handle, 0);
  }
  // Reads the 32-bit data register (the IDCODE after init) into `id`.
  FTC_STATUS ReadWord(uint32_t* id) {
    uint8_t tdi[4] = {}, tdo[4] = {};
    uint32_t returned = 0;
    const FTC_STATUS s = lib.JTAG_WriteRead(handle, kDataRegister, 32, tdi, 4, tdo, &returned, 2);
    *id = tdo[0] | tdo[1] << 8 | tdo[2] << 16 | static_cast<uint32_t>(tdo[3]) << 24;
    return s;
  }
  FTC_STATUS WriteWord() {
    const uint8_t tdi[4] = {1, 2, 3, 4};
    return lib.JTAG_Write(handle, kDataRegister, 32, tdi, 4, 2);
  }
  bool Reported(const std::string& text) const {
    for (const std::string& r : reports)
      if (r.find(text) != std::string::npos) return true;
    return false;
  }
};

TEST(RemoteBitbangClient, ARefusedConnectionSaysWhy) {
  // A port nobody listens on: taken from the system, then given back.
  uint16_t port = 0;
  close(ListenOnLoopback(&port));
  const std::string endpoint = "127.0.0.1:" + std::to_string(port);
  TClient client(endpoint);
  EXPECT_NE(client.Open(), FTC_SUCCESS);
  EXPECT_TRUE(client.Reported(endpoint)) << ::testing::PrintToString(client.reports);
  EXPECT_TRUE(client.Reported("Connection refused")) << ::testing::PrintToString(client.reports);
}

// One answer byte every 50 ms never trips the 200 ms silence timer; the batch's own
// deadline ends it long before the server would have answered all of it.
TEST(RemoteBitbangClient, ASlowServerFailsTheBatchInBoundedTime) {
  TFakeJtagChain chain({{10, kIdcode}});
  TBitbangTestServer server(chain);
  TClient client(server.Endpoint());
  ASSERT_EQ(client.Open(), FTC_SUCCESS);
  server.trickleMs = 50;
  const auto start = std::chrono::steady_clock::now();
  std::vector<uint8_t> tdi(16), tdo(16);
  uint32_t returned = 0;
  EXPECT_NE(client.lib.JTAG_WriteRead(client.handle, kDataRegister, 128, tdi.data(), 16, tdo.data(),
                                      &returned, 2),
            FTC_SUCCESS);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_TRUE(client.Reported("too slowly")) << ::testing::PrintToString(client.reports);
}

// A server serving another client takes the connection but answers nothing: it is
// busy, not slow.
TEST(RemoteBitbangClient, AServerBusyWithAnotherClientIsReportedBusy) {
  TFakeJtagChain chain({{10, kIdcode}});
  TBitbangTestServer server(chain);
  TClient first(server.Endpoint());
  ASSERT_EQ(first.Open(), FTC_SUCCESS);
  TClient second(server.Endpoint());
  uint32_t id = 0;
  EXPECT_FALSE(second.Open() == FTC_SUCCESS && second.ReadWord(&id) == FTC_SUCCESS);
  EXPECT_TRUE(second.Reported("busy with another client"))
      << ::testing::PrintToString(second.reports);
  EXPECT_FALSE(second.Reported("too slowly"));
}

// Faults injected by the proxy once the connection is up: each makes the call that
// meets it fail, and every later call too, rather than deliver data out of step.
TEST(RemoteBitbangClient, ACutLinkOrAStrayByteFailsTheCall) {
  const struct {
    const char* name;
    std::function<void(TBitbangProxy&)> arm;
    bool read;  // the faulty call reads, or only writes
    const char* reason;
  } cases[] = {
      {"cut during a read", [](TBitbangProxy& p) { p.CutAfterClientBytes(60); }, true, "closed"},
      {"cut during a write", [](TBitbangProxy& p) { p.CutAfterClientBytes(60); }, false, "closed"},
      {"stray '1' in the answers", [](TBitbangProxy& p) { p.InjectStrayByte('1'); }, true,
       "more than"},
      {"stray '0' in the answers", [](TBitbangProxy& p) { p.InjectStrayByte('0'); }, true,
       "more than"},
      {"stray byte ahead of a write's answer", [](TBitbangProxy& p) { p.InjectStrayByte('1'); },
       false, "more than"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TFakeJtagChain chain({{10, kIdcode}});
    TBitbangTestServer server(chain);
    TBitbangProxy proxy(server.Port());
    TClient client(proxy.Endpoint());
    ASSERT_EQ(client.Open(), FTC_SUCCESS);
    uint32_t id = 0;
    ASSERT_EQ(client.ReadWord(&id), FTC_SUCCESS);
    ASSERT_EQ(id, kIdcode);
    c.arm(proxy);
    EXPECT_NE(c.read ? client.ReadWord(&id) : client.WriteWord(), FTC_SUCCESS);
    EXPECT_NE(client.ReadWord(&id), FTC_SUCCESS);
    EXPECT_TRUE(client.Reported(c.reason)) << ::testing::PrintToString(client.reports);
  }
}

}  // namespace
