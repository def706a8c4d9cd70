// The reachability probe: addresses that are refused before anything is sent, and
// a real echo to 127.0.0.1 (ICMP.DLL under wine, an ICMP socket natively). The
// unanswered case needs a namespace host: see netns_test.cpp.
#include <gtest/gtest.h>

#include "online/probe.h"
#include "online/tests/scripted_server.h"

#if !defined(_WIN32)
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

// Whether this process may send ICMP at all (natively: a ping socket, or root).
bool IcmpPermitted() {
#if defined(_WIN32)
  return true;
#else
  int fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
  if (fd < 0) fd = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
  if (fd < 0) return false;
  close(fd);
  return true;
#endif
}

TEST(ProbeServer, RefusesAddressesThatAreNoServer) {
  NetSession net;
  const char* addresses[] = {nullptr, "", "0.0.0.0", "0", "not an address", "255.255.255.255", "1.2.3.4.5",
                             "localhost"};
  for (const char* address : addresses) EXPECT_FALSE(ProbeServer(address)) << (address ? address : "(null)");
}

TEST(ProbeServer, LoopbackAnswers) {
  if (!IcmpPermitted()) GTEST_SKIP() << "ICMP sockets are not permitted here (not root, ping_group_range closed)";
  NetSession net;
  EXPECT_TRUE(ProbeServer("127.0.0.1"));
  EXPECT_TRUE(ProbeServer("127.0.0.1"));  // a second probe finds its own answer, not the first one's
}

}  // namespace
