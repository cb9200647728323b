// Chain detection over a remote_bitbang link that breaks: a failed scan ends the
// detection with a red line and lists no device, never devices decoded from stale data.

#include <gtest/gtest.h>

#include <algorithm>

#include "jtag/backends/remote_bitbang/remote_bitbang_adapter.h"
#include "platform/paths.h"
#include "sim_board.h"
#include "support/bitbang_proxy.h"
#include "support/bitbang_test_server.h"
#include "support/session_fixture.h"

namespace {

class BrokenLinkDetectionTest : public SessionFixture {
 protected:
  std::unique_ptr<TSimBoard> board = LoadSimBoard(DemoBoardPath());
  TBitbangTestServer server{*board};
  TBitbangProxy proxy{server.Port()};

  // Connects through the proxy; the detection's log starts after the connection.
  void Connect() {
    TRemoteBitbangOptions options;
    options.TimeoutMs = 500;
    session.Adapter.Library().AddBackend(
        std::make_unique<TRemoteBitbangAdapter>(std::vector{proxy.Endpoint()}, options));
    const std::vector<TDongleInfo> dongles = session.ListAdapters();
    ASSERT_FALSE(dongles.empty());
    ASSERT_TRUE(session.Connect(dongles.front()));
    ASSERT_TRUE(session.ReadDeviceDatabase({DemoDirectory()}));
    MarkLog();
  }
  // The failure line of the detection, empty when none.
  std::string FailureLine() const {
    for (const auto& [message, colour] : LogEntries()) {
      if (message.starts_with("Chain detection failed") && colour == clRed) return message;
    }
    return "";
  }
};

TEST_F(BrokenLinkDetectionTest, ACutInAnyScanListsNoDevice) {
  // Bytes of the client's requests after which the link goes, and the scan they cut
  // (three bytes per TCK cycle that reads TDO).
  const std::pair<long, const char*> cases[] = {{100, "BYPASS instruction scan"},
                                                {30000, "flush scan"},
                                                {60000, "count scan"},
                                                {72200, "IDCODE scan"}};
  for (const auto& [cut, scan] : cases) {
    Connect();
    proxy.CutAfterClientBytes(cut);
    session.DetectChain();
    EXPECT_NE(FailureLine().find(std::string("in the ") + scan), std::string::npos)
        << cut << ": " << FailureLine();
    EXPECT_EQ(session.Chain().DeviceCount, 0) << cut;
    EXPECT_TRUE(session.ChainDevices().empty()) << cut;
    session.Disconnect();
    session.Adapter.Library().ClearBackends();
  }
}

TEST_F(BrokenLinkDetectionTest, AStrayByteFromTheServerListsNoDevice) {
  Connect();
  proxy.InjectStrayByte('1');
  session.DetectChain();
  // The byte lands in the detection's initialisation, which then fails.
  const auto log = LogEntries();
  EXPECT_NE(std::find(log.begin(), log.end(),
                      std::make_pair(std::string(" Init JTAG device not possible..."), clRed)),
            log.end());
  EXPECT_EQ(session.Chain().DeviceCount, 0);
  EXPECT_TRUE(session.ChainDevices().empty());
}

TEST_F(BrokenLinkDetectionTest, AnUnbrokenLinkFindsTheThreeDevices) {
  Connect();
  session.DetectChain();
  EXPECT_EQ(FailureLine(), "");
  EXPECT_EQ(session.Chain().IDCodes,
            (std::vector<std::string>{"1C51A56B", "4F80156B", "0E6D256B"}));
}

}  // namespace
