// Peers that only a network namespace can provide: a host that answers and one
// that never does (no route back), for the probe and for the fetch's connect
// limit. scripts/test.d/online-netns.sh makes the hosts and runs these with their
// addresses; without them the tests skip.
#include <gtest/gtest.h>

#include <cstdlib>

#include "online/http_fetch.h"
#include "online/probe.h"
#include "online/tests/scripted_server.h"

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

}  // namespace
