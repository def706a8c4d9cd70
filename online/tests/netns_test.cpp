// Peers that only a network namespace can provide: a host that answers and one
// that never does (no route back), for the probe and for the fetch's connect
// limit. scripts/test.d/online-netns.sh makes the hosts and runs these with their
// addresses; without them the tests skip.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "frontend/build_settings.h"
#include "online/http_fetch.h"
#include "online/probe.h"
#include "online/tests/scripted_server.h"
#include "online/update_check.h"
#include "online/updater_download.h"
#include "platform/net.h"
#include "platform/shell.h"
#include "tests/support/test_support.h"

#if !defined(_WIN32)
#include <arpa/inet.h>
#endif

namespace {

class NetnsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    answering_ = std::getenv("ZELNAR_NETNS_ANSWERING");
    silent_ = std::getenv("ZELNAR_NETNS_SILENT");
    if (answering_ == nullptr || silent_ == nullptr) {
      GTEST_SKIP() << "needs the namespace hosts of scripts/test.d/online-netns.sh";
    }
  }
  NetSession net_;                    // Winsock for the client side
  const char* answering_ = nullptr;   // host that answers echoes
  const char* silent_ = nullptr;      // host that never answers anything
};

TEST_F(NetnsTest, ProbeTellsAnsweringFromSilentHosts) {
  EXPECT_TRUE(ProbeServer(answering_));
  EXPECT_FALSE(ProbeServer(silent_));
}

TEST_F(NetnsTest, FetchGivesUpOnAHostThatNeverCompletesTheConnection) {
  const HttpLimits limits{1000, 1000, HTTP_MAX_BODY};
  FetchResult result = HttpGetWith(silent_, "/download/zelnarinstall.txt", 80, limits);
  EXPECT_EQ(result.data, nullptr);
  EXPECT_EQ(result.length, 0);
}

#if !defined(_WIN32)
// Both online operations give up after the probe when the server is silent: no
// update information, and the connection message for the download.
TEST_F(NetnsTest, OnlineOperationsGiveUpOnASilentServer) {
  const BuildSettings saved = Settings();
  Settings().server_ipv4 = ntohl(NetParseAddress(silent_));
  auto state = MakeState();
  state->update_status = 1;
  CheckForUpdates(state.get());
  EXPECT_EQ(state->update_status, UPDATE_UNCHECKED);

  TempDir game;
  CopyString(state->game_dir, TEXT_CAPACITY, game.str().c_str());
  ClearShellEvents();
  DownloadUpdater(state.get());
  ShellEvent event;
  ASSERT_EQ(ShellEventCount(), 1);
  ASSERT_TRUE(GetShellEvent(0, &event));
  EXPECT_STREQ(event.text, UPDATER_NO_CONNECTION_TEXT);
  EXPECT_TRUE(std::filesystem::is_empty(game.path()));
  Settings() = saved;
}
#endif

}  // namespace
