// Chain detection over a remote_bitbang link that breaks: a failed scan ends the
// detection with a red line and lists no device, never devices decoded from stale data.

#include <gtest/gtest.h>

#include <algorithm>

#include "jtag/backends/remote_bitbang/remote_bitbang_adapter.h"
#include "platform/paths.h"
#include "sim_board.h"
#include "support/app_fixture.h"
#include "support/bitbang_proxy.h"
#include "support/bitbang_test_server.h"

namespace {

class BrokenLinkDetectionTest : public AppFixture {
 protected:
  std::unique_ptr<TSimBoard> board = LoadSimBoard(DemoBoardPath());
  TBitbangTestServer server{*board};
  TBitbangProxy proxy{server.Port()};

  // Connects through the proxy; the detection's log starts after the connection.
  void Connect() {
    TRemoteBitbangOptions options;
    options.TimeoutMs = 500;
    form.Adapter.Library().AddBackend(
        std::make_unique<TRemoteBitbangAdapter>(std::vector{proxy.Endpoint()}, options));
    form.cb_FTDI_DeviceDropDown();
    form.Bt_ConnectClick();
    ASSERT_FALSE(form.cb_FTDI_Device.Enabled());
    ASSERT_TRUE(form.ReadDeviceDatabase({DemoDirectory()}));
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
    form.cb_jtag_devices_oldDropDown();
    EXPECT_NE(FailureLine().find(std::string("in the ") + scan), std::string::npos)
        << cut << ": " << FailureLine();
    EXPECT_EQ(form.ScanEngine.Chain().DeviceCount, 0) << cut;
    EXPECT_EQ(form.cb_jtag_devices.Count(), 0) << cut;
    EXPECT_FALSE(form.bt_bitcounter_execute.Enabled());
    form.Bt_ConnectClick();
    form.Adapter.Library().ClearBackends();
  }
}

TEST_F(BrokenLinkDetectionTest, AStrayByteFromTheServerListsNoDevice) {
  Connect();
  proxy.InjectStrayByte('1');
  form.cb_jtag_devices_oldDropDown();
  // The byte lands in the detection's initialisation, which then fails.
  const auto log = LogEntries();
  EXPECT_NE(std::find(log.begin(), log.end(),
                      std::make_pair(std::string(" Init JTAG device not possible..."), clRed)),
            log.end());
  EXPECT_EQ(form.ScanEngine.Chain().DeviceCount, 0);
  EXPECT_EQ(form.cb_jtag_devices.Count(), 0);
}

TEST_F(BrokenLinkDetectionTest, AnUnbrokenLinkFindsTheThreeDevices) {
  Connect();
  form.cb_jtag_devices_oldDropDown();
  EXPECT_EQ(FailureLine(), "");
  EXPECT_EQ(form.cb_jtag_devices.Items(),
            (std::vector<std::string>{"1C51A56B", "4F80156B", "0E6D256B"}));
}

}  // namespace
