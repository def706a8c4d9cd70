// The two online operations end to end on the native build: a real HTTP server
// (Python's http.server, on a free port of 127.0.0.1 that becomes the build's
// server port) serves the manifest and the updater; the probe goes to 127.0.0.1.
#if !defined(_WIN32)
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "frontend/build_settings.h"
#include "online/update_check.h"
#include "online/updater_download.h"
#include "platform/shell.h"
#include "tests/support/test_support.h"

// Handed to posix_spawnp so the python child starts with this test process's environment.
extern char** environ;

namespace {

// ---- Fixtures -----------------------------------------------------------------

std::filesystem::path SourceDir() {
  const char* dir = std::getenv("ZELNAR_SOURCE_DIR");
  return dir != nullptr ? std::filesystem::path(dir) : std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
}

// A port of 127.0.0.1 that was free a moment ago.
uint16_t FreePort() {
  // The address is value-initialised, so sin_port stays 0 and bind lets the kernel choose a port,
  // which getsockname then reports. The socket is closed before returning, so the port is free
  // again but not reserved. Any failing step leaves the result 0.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  uint16_t port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

// Only a completed connect counts: true when something listens on that loopback port, false when
// the connection is refused.
bool Accepts(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  return ok;
}

// The unprivileged datagram ICMP socket is tried first and the raw one second. Either one opening
// means echoes can be sent here, so the probe can reach 127.0.0.1.
bool IcmpPermitted() {
  int fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
  if (fd < 0) fd = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// Python's http.server over a temporary directory, stopped with the fixture.
class PythonServer {
 public:
  // The port is chosen before python starts and is handed to the script, so the test already knows
  // where to connect while the server is still starting.
  PythonServer() : port_(FreePort()) {
    log_ = root_.path() / "requests.log";
    const std::string script = (SourceDir() / "online/tests/servers/file_server.py").string();
    const std::string port = std::to_string(port_);
    const std::string directory = (root_.path() / "site").string();
    const std::string log = log_.string();
    std::filesystem::create_directories(root_.path() / "site");
    std::vector<const char*> argv = {"python3", script.c_str(), "--port", port.c_str(), "--directory",
                                     directory.c_str(), "--log", log.c_str(), nullptr};
    // Debian's own interpreter starts fastest; any python3 on the path will do.
    const char* program = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    // A spawn failure sets pid_ to -1, which skips the wait loop below and the kill in the
    // destructor.
    if (posix_spawnp(&pid_, program, nullptr, nullptr, const_cast<char**>(argv.data()), environ) != 0) pid_ = -1;
    // Wait until it listens; a python that cannot start exits and is noticed.
    for (int attempt = 0; pid_ > 0 && attempt < 200 && !Accepts(port_); ++attempt) {
      // The wait is at most 200 attempts of 50 ms, about ten seconds. A python that has already
      // exited is reaped here, and clearing pid_ ends the loop early.
      int status;
      if (waitpid(pid_, &status, WNOHANG) == pid_) pid_ = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The loop can also stop on its attempt limit, so one last Accepts decides; a python that
    // never listened leaves running_ false.
    running_ = pid_ > 0 && Accepts(port_);
  }
  // The blocking waitpid reaps python before the member TempDir removes the served directory.
  ~PythonServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool running() const { return running_; }
  uint16_t port() const { return port_; }
  // The path is relative to site/, the directory passed to the script as --directory; missing
  // parent directories are created first.
  void Serve(const std::string& path, const std::string& content) {
    const auto file = root_.path() / "site" / path;
    std::filesystem::create_directories(file.parent_path());
    WriteFileText(file, content);
  }
  // std::filesystem::remove returns false rather than failing when the file is already gone, so
  // withdrawing twice is harmless.
  void Withdraw(const std::string& path) { std::filesystem::remove(root_.path() / "site" / path); }
  // Lines "request line|Host header", one per request served.
  std::vector<std::string> Requests() const {
    std::vector<std::string> lines;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  // root_ is declared first so that it exists when log_ is built from its path in the constructor
  // body.
  TempDir root_;               // site/ is served; requests.log is written
  std::filesystem::path log_;  // the request log
  uint16_t port_;              // where it listens
  pid_t pid_ = -1;             // the python process; -1 when none
  bool running_ = false;       // it accepted a connection
};

// Saves and restores the settings the online operations read.
class OnlineTest : public ::testing::Test {
 protected:
  // Settings are saved before either skip, so TearDown restores the same values whether or not the
  // test body runs.
  void SetUp() override {
    saved_ = Settings();
    if (!IcmpPermitted()) GTEST_SKIP() << "ICMP sockets are not permitted here (not root, ping_group_range closed)";
    if (!server_.running()) GTEST_SKIP() << "python3 could not start the test HTTP server";
    Settings().server_port = server_.port();
    // In host byte order (127 << 24) | 1 is 0x7F000001, which is 127.0.0.1.
    Settings().server_ipv4 = (127u << 24) | 1u;
    CopyString(Settings().server_host, sizeof(Settings().server_host), "localhost");
    CopyString(Settings().publisher, sizeof(Settings().publisher), "Zelnar Project");
    ClearShellEvents();
  }
  void TearDown() override { Settings() = saved_; }

  // Copies the recorded shell events in the order they were recorded, indexed from 0 to
  // ShellEventCount() - 1.
  std::vector<ShellEvent> Events() {
    std::vector<ShellEvent> events(static_cast<size_t>(ShellEventCount()));
    for (size_t i = 0; i < events.size(); ++i) GetShellEvent(static_cast<int32_t>(i), &events[i]);
    return events;
  }

  // True when another thread can take the record's lock (it was released).
  static bool LockIsFree(InstallerState* state) {
    auto taken = std::async(std::launch::async, [state] {
      LockState(state);
      UnlockState(state);
    });
    // A lock left held would block the helper for good; a minute means exactly that.
    return taken.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  }

  // server_ is a member, so each test gets its own python process, started when the fixture is
  // constructed and before SetUp checks running().
  BuildSettings saved_;   // settings before the test
  PythonServer server_;   // the web server stand-in
};

// The two FILES lines carry the hex values 10 and 20, so the manifest sum is 0x30. The SITES line
// ends the file lines.
const std::string kManifest =
    "=VERSION\n1.0\n=FILES\n1 10 zelnar/a.pk3 1 2 3\n2 20 zelnar/b.pk3 1 2 3\n=SITES\nhttp://localhost/\n";

// ---- CheckForUpdates -----------------------------------------------------------

TEST_F(OnlineTest, CheckForUpdatesStoresTheAnswer) {
  struct Case {
    const char* name;
    bool serve_manifest;
    uint32_t expected_sum;
    uint32_t server_ipv4;
    bool server_down;
    int32_t status;
    size_t requests;
  } cases[] = {
      {"manifest sum matches", true, 0x30, (127u << 24) | 1u, false, UPDATE_CURRENT, 1},
      {"manifest sum differs", true, 0x31, (127u << 24) | 1u, false, UPDATE_REQUIRED, 1},
      {"404 page is evaluated", false, 0x30, (127u << 24) | 1u, false, UPDATE_REQUIRED, 1},
      {"address setting all zero", true, 0x30, 0, false, UPDATE_UNCHECKED, 0},
      {"nothing listens on the port", true, 0x30, (127u << 24) | 1u, true, UPDATE_UNCHECKED, 0},
  };
  // One python server serves every case in turn, so the served file is set and the request count
  // is measured afresh for each case.
  for (const Case& c : cases) {
    if (c.serve_manifest) {
      server_.Serve("download/zelnarinstall.txt", kManifest);
    } else {
      server_.Withdraw("download/zelnarinstall.txt");
    }
    Settings().server_port = c.server_down ? FreePort() : server_.port();
    // An all-zero address makes the probe refuse without touching the network, so that case
    // expects UPDATE_UNCHECKED and no request at all.
    Settings().server_ipv4 = c.server_ipv4;
    Settings().expected_manifest_sum = c.expected_sum;
    const size_t requests_before = server_.Requests().size();
    auto state = MakeState();
    state->update_status = 1;  // the check-online option
    CheckForUpdates(state.get());
    EXPECT_EQ(state->update_status, c.status) << c.name;
    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size() - requests_before, c.requests) << c.name;
    if (c.requests > 0) {
      EXPECT_EQ(requests.back(), "GET /download/zelnarinstall.txt HTTP/1.0|localhost") << c.name;
    }
    EXPECT_TRUE(LockIsFree(state.get())) << c.name;
  }
}

// ---- DownloadUpdater ------------------------------------------------------------

struct CheckCall {
  std::string path;       // the file the check was asked about
  std::string publisher;  // the publisher it was to name
};
// The check receives no context pointer, so the calls are recorded in a global that each test
// clears before use.
std::vector<CheckCall> g_check_calls;

bool AcceptEverything(const char* path, const char* publisher) {
  g_check_calls.push_back({path, publisher});
  return true;
}

TEST_F(OnlineTest, DownloadUpdaterSavesButStartsOnlySignedFiles) {
  // The length is given explicitly because the bytes hold a zero at index 2, and building the
  // string from the literal alone would stop there. Here that gives 11 bytes.
  const std::string updater = std::string("MZ\0\x01updater", 11);
  server_.Serve("files/zelnarinstall.exe", updater);
  TempDir game;
  std::filesystem::create_directories(game.path() / "zelnar");
  auto state = MakeState();
  CopyString(state->game_dir, TEXT_CAPACITY, game.str().c_str());
  // The check and the shell are expected to receive the game directory joined with backslash
  // separators.
  const std::string saved_as = game.str() + "\\zelnar\\zelnarinstall.exe";

  // The platform's check: off Win32 nothing is trusted, so nothing is started.
  DownloadUpdater(state.get());
  EXPECT_EQ(ReadFileBytes(game.path() / "zelnar" / "zelnarinstall.exe"),
            std::vector<uint8_t>(updater.begin(), updater.end()));
  auto events = Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, ShellEventKind::MessageBox);
  EXPECT_STREQ(events[0].text, UPDATER_NOT_TRUSTED_TEXT);
  EXPECT_STREQ(events[0].caption, "Update Zelnar");
  EXPECT_TRUE(LockIsFree(state.get()));

  // A check that passes: the saved file is started through the shell.
  ClearShellEvents();
  // The earlier call recorded nothing here, because it used the platform's check and not
  // AcceptEverything.
  g_check_calls.clear();
  DownloadUpdaterWith(state.get(), AcceptEverything);
  ASSERT_EQ(g_check_calls.size(), 1u);
  EXPECT_EQ(g_check_calls[0].path, saved_as);
  EXPECT_EQ(g_check_calls[0].publisher, "Zelnar Project");
  events = Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, ShellEventKind::Open);
  EXPECT_EQ(std::string(events[0].text), saved_as);
  EXPECT_TRUE(LockIsFree(state.get()));

  const auto requests = server_.Requests();
  // One GET per DownloadUpdater call. The target is an absolute URL built from the server_host
  // setting.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0], "GET http://localhost/files/zelnarinstall.exe HTTP/1.0|localhost");
}

TEST_F(OnlineTest, DownloadUpdaterReportsEachFailure) {
  struct Case {
    const char* name;
    bool make_directory;
    bool serve_updater;
    bool server_down;
    uint32_t server_ipv4;
    const char* message;
    bool file_written;
    size_t requests;
  } cases[] = {
      {"no zelnar directory", false, true, false, (127u << 24) | 1u, UPDATER_CANNOT_STORE_TEXT, false, 1},
      {"server unreachable", true, true, false, 0, UPDATER_NO_CONNECTION_TEXT, false, 0},
      {"nothing listens on the port", true, true, true, (127u << 24) | 1u, UPDATER_NO_CONNECTION_TEXT, false, 0},
      // The 404 page has a length like any body: it is saved, fails the check, and stays.
      {"updater missing on the server", true, false, false, (127u << 24) | 1u, UPDATER_NOT_TRUSTED_TEXT, true, 1},
  };
  // Each case gets a fresh game directory. Only the served file and the port carry over between
  // cases on the shared server.
  for (const Case& c : cases) {
    if (c.serve_updater) {
      server_.Serve("files/zelnarinstall.exe", "MZ-updater");
    } else {
      server_.Withdraw("files/zelnarinstall.exe");
    }
    const size_t requests_before = server_.Requests().size();
    Settings().server_port = c.server_down ? FreePort() : server_.port();
    Settings().server_ipv4 = c.server_ipv4;
    TempDir game;
    // Without the zelnar directory the download still takes place (one request), but the file
    // cannot be stored.
    if (c.make_directory) std::filesystem::create_directories(game.path() / "zelnar");
    auto state = MakeState();
    CopyString(state->game_dir, TEXT_CAPACITY, game.str().c_str());
    ClearShellEvents();
    DownloadUpdater(state.get());
    const auto events = Events();
    ASSERT_EQ(events.size(), 1u) << c.name;
    EXPECT_EQ(events[0].kind, ShellEventKind::MessageBox) << c.name;
    EXPECT_STREQ(events[0].text, c.message) << c.name;
    EXPECT_STREQ(events[0].caption, "Update Zelnar") << c.name;
    EXPECT_EQ(events[0].flags, BOX_OK) << c.name;
    EXPECT_EQ(std::filesystem::exists(game.path() / "zelnar" / "zelnarinstall.exe"), c.file_written) << c.name;
    EXPECT_EQ(server_.Requests().size() - requests_before, c.requests) << c.name;
    EXPECT_TRUE(LockIsFree(state.get())) << c.name;
  }
}

// The directory is grown in segments of at most 200 characters up to exactly 1000. For example a
// 20-character start gives 221, 422, 623, 824, and then 1000 after a final segment of 175. Adding
// the 25-character suffix makes 1025, which is past 1023.
TEST_F(OnlineTest, DownloadUpdaterRefusesAPathThatDoesNotFit) {
  server_.Serve("files/zelnarinstall.exe", "MZ-updater");
  TempDir game;
  // "\\zelnar\\zelnarinstall.exe" is 25 characters: with a 1000-character game directory
  // the path would be cut to 1023 and name a file "zelnarinstall.e" instead.
  std::string deep = game.str();
  while (deep.size() < 1000) deep += "/" + std::string(std::min<size_t>(200, 1000 - deep.size() - 1), 'd');
  std::filesystem::create_directories(deep + "/zelnar");
  auto state = MakeState();
  CopyString(state->game_dir, TEXT_CAPACITY, deep.c_str());
  DownloadUpdaterWith(state.get(), AcceptEverything);
  const auto events = Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_STREQ(events[0].text, UPDATER_CANNOT_STORE_TEXT);
  // The refusal comes before anything is written, so zelnar/ stays empty.
  EXPECT_TRUE(std::filesystem::is_empty(deep + "/zelnar"));
}

// The new body is shorter than the old file, so an equal result shows the file is truncated and
// not written over in place.
TEST_F(OnlineTest, DownloadUpdaterReplacesAnEarlierDownload) {
  server_.Serve("files/zelnarinstall.exe", "new");
  TempDir game;
  std::filesystem::create_directories(game.path() / "zelnar");
  WriteFileText(game.path() / "zelnar" / "zelnarinstall.exe", "an older and longer updater");
  auto state = MakeState();
  CopyString(state->game_dir, TEXT_CAPACITY, game.str().c_str());
  DownloadUpdater(state.get());
  const auto bytes = ReadFileBytes(game.path() / "zelnar" / "zelnarinstall.exe");
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "new");
}

}  // namespace
#endif
