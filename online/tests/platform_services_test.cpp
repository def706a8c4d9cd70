// The platform services the online code stands on: address conversion, the
// signature check's refusals, and (natively) the shell stand-in's record, which
// the other tests read back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "online/tests/scripted_server.h"
#include "platform/net.h"
#include "platform/shell.h"
#include "platform/trust.h"
#include "tests/support/test_support.h"

namespace {

// Builds the value whose bytes in memory are a, b, c, d in that order, which is network order on
// any host; on a little-endian host NetworkOrder(127, 0, 0, 1) is 0x0100007F.
uint32_t NetworkOrder(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  const uint8_t bytes[4] = {a, b, c, d};
  uint32_t value;
  std::memcpy(&value, bytes, sizeof(value));
  return value;
}

TEST(NetParseAddress, ConvertsDottedTextToNetworkOrder) {
  NetSession net;
  struct Case {
    const char* text;
    uint32_t address;
  } cases[] = {
      {"127.0.0.1", NetworkOrder(127, 0, 0, 1)},
      {"10.213.1.2", NetworkOrder(10, 213, 1, 2)},
      {"0.0.0.0", 0},
      {"255.255.255.255", NET_NO_ADDRESS},
      {"not an address", NET_NO_ADDRESS},
      {"1.2.3.256", NET_NO_ADDRESS},
  };
  for (const Case& c : cases) EXPECT_EQ(NetParseAddress(c.text), c.address) << c.text;
}

TEST(NetResolveHost, ResolvesDottedText) {
  NetSession net;
  uint32_t address = 0;
  ASSERT_TRUE(NetResolveHost("127.0.0.1", &address));
  EXPECT_EQ(address, NetworkOrder(127, 0, 0, 1));
  // Any non-negative protocol number counts as found.
  EXPECT_GE(NetProtocolNumber("tcp"), 0) << "no protocol entry for tcp: is /etc/protocols (netbase) installed?";
}

TEST(IsSignedByPublisher, RefusesUnsignedFilesAndEmptyPublishers) {
  TempDir dir;
  const auto file = dir.path() / "zelnarinstall.exe";
  // The file starts with "MZ" but carries no signature, so the refusal cannot rest on the file
  // being missing or empty; the two calls after it cover an empty publisher and a path that does
  // not exist.
  WriteFileText(file, "MZ not really a program");
  const std::string path = file.string();
  EXPECT_FALSE(IsSignedByPublisher(path.c_str(), "Zelnar Project"));
  EXPECT_FALSE(IsSignedByPublisher(path.c_str(), ""));
  EXPECT_FALSE(IsSignedByPublisher((dir.path() / "missing.exe").string().c_str(), "Zelnar Project"));
}

#if !defined(_WIN32)
TEST(ShellRecord, KeepsWhatWouldHaveBeenShownOrOpened) {
  // The record is shared across the process, and the counts and indices below assume it starts
  // empty.
  ClearShellEvents();
  EXPECT_EQ(ShowMessageBox(nullptr, "line one\r\nline two", "Update Zelnar", BOX_OK | BOX_ICON_WARNING), 1);
  ShellOpen("C:\\Game\\zelnar\\readme.html");
  ShowMessageBox(nullptr, std::string(3000, 'x').c_str(), "long", BOX_OK);
  ASSERT_EQ(ShellEventCount(), 3);
  ShellEvent event;
  ASSERT_TRUE(GetShellEvent(0, &event));
  EXPECT_EQ(event.kind, ShellEventKind::MessageBox);
  EXPECT_STREQ(event.text, "line one\r\nline two");
  EXPECT_STREQ(event.caption, "Update Zelnar");
  // BOX_OK was ORed into the flags, yet the stored flags are expected to equal BOX_ICON_WARNING
  // alone.
  EXPECT_EQ(event.flags, BOX_ICON_WARNING);
  ASSERT_TRUE(GetShellEvent(1, &event));
  EXPECT_EQ(event.kind, ShellEventKind::Open);
  EXPECT_STREQ(event.text, "C:\\Game\\zelnar\\readme.html");
  ASSERT_TRUE(GetShellEvent(2, &event));
  // The 3000-character text is kept only up to SHELL_EVENT_TEXT_CAPACITY - 1 characters, leaving
  // room for the terminator.
  EXPECT_EQ(std::string(event.text), std::string(SHELL_EVENT_TEXT_CAPACITY - 1, 'x'));
  EXPECT_FALSE(GetShellEvent(3, &event));
  // Indices past the last event and negative indices both give false.
  EXPECT_FALSE(GetShellEvent(-1, &event));
  // The record is bounded: requests beyond its capacity are printed, not kept.
  for (int i = 0; i < SHELL_EVENT_CAPACITY + 10; ++i) ShellOpen("x");
  // More than SHELL_EVENT_CAPACITY requests leave the count at exactly SHELL_EVENT_CAPACITY.
  EXPECT_EQ(ShellEventCount(), SHELL_EVENT_CAPACITY);
  ClearShellEvents();
  EXPECT_EQ(ShellEventCount(), 0);
}
#endif

}  // namespace
