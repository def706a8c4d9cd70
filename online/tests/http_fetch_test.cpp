// The HTTP fetch: response reading from memory (every header rule, fast), then the
// same client against scripted peers on 127.0.0.1 that lie, stall, drip and flood.
// The scripted peers run in-process, so these tests also run under wine64.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "frontend/build_settings.h"
#include "online/http_fetch.h"
#include "online/tests/scripted_server.h"

namespace {

// ---- Reading a response from memory --------------------------------------------

struct MemorySource {
  std::string bytes;   // the whole response
  size_t position;     // bytes consumed so far
};

int ReceiveFromMemory(void* context, char* data, int size) {
  auto* source = static_cast<MemorySource*>(context);
  const size_t count = std::min(static_cast<size_t>(size), source->bytes.size() - source->position);
  std::memcpy(data, source->bytes.data() + source->position, count);
  source->position += count;
  return static_cast<int>(count);
}

struct Read {
  FetchResult result;  // what ReadResponse returned (released by the test)
  size_t consumed;     // bytes it took from the source
  std::string body() const { return result.data ? std::string(result.data, static_cast<size_t>(result.length)) : ""; }
};

Read ReadFromMemory(const std::string& response, int32_t max_body = HTTP_MAX_BODY) {
  MemorySource memory{response, 0};
  ResponseSource source{ReceiveFromMemory, &memory};
  HttpLimits limits = DefaultHttpLimits();
  limits.max_body = max_body;
  return Read{ReadResponse(&source, limits), memory.position};
}

const std::string kStatus = "HTTP/1.0 200 OK\r\n";

TEST(ReadResponse, TakesTheBodyLengthFromContentLength) {
  struct Case {
    const char* name;
    std::string response;
    int32_t length;    // expected length; 0 = failed result
    std::string body;  // expected body bytes when length > 0
  } cases[] = {
      {"plain", kStatus + "Content-Length: 5\r\n\r\nhello", 5, "hello"},
      {"lower case, digits apart", kStatus + "content-length: 1 2 3\r\n\r\n" + std::string(123, 'b'), 123,
       std::string(123, 'b')},
      {"letters between digits", kStatus + "CONTENT-LENGTH: 1x2\r\n\r\n123456789012", 12, "123456789012"},
      {"no space after colon", kStatus + "Content-Length:5\r\n\r\nhello", 0, ""},
      {"no Content-Length", kStatus + "Server: x\r\n\r\nhello", 0, ""},
      {"Content-Length 0", kStatus + "Content-Length: 0\r\n\r\n", 0, ""},
      {"no digits", kStatus + "Content-Length: many\r\n\r\nhello", 0, ""},
      {"later line replaces earlier", kStatus + "Content-Length: 10\r\nContent-Length: 20\r\n\r\n" +
                                          std::string(20, 'z'), 20, std::string(20, 'z')},
      {"later zero replaces earlier", kStatus + "Content-Length: 5\r\nContent-Length: 0\r\n\r\nhello", 0, ""},
      {"status not examined", "HTTP/1.0 404 Not Found\r\nContent-Length: 100\r\n\r\n" + std::string(100, 'p'), 100,
       std::string(100, 'p')},
      {"bare line feeds", "HTTP/1.0 200 OK\nContent-Length: 3\n\nabc", 3, "abc"},
      {"header without status line", "Content-Length: 2\r\n\r\nok", 2, "ok"},
      {"cut short", kStatus + "Content-Length: 100\r\n\r\n" + std::string(40, 'q'), 100,
       std::string(40, 'q') + std::string(60, '\0')},
      {"ends inside the headers", kStatus + "Content-Length: 4\r\n", 4, std::string(4, '\0')},
      {"empty response", "", 0, ""},
  };
  for (const Case& c : cases) {
    Read read = ReadFromMemory(c.response);
    EXPECT_EQ(read.result.length, c.length) << c.name;
    EXPECT_EQ(read.result.data != nullptr, c.length > 0) << c.name;
    EXPECT_EQ(read.body(), c.body) << c.name;
    ReleaseFetchResult(&read.result);
  }
}

TEST(ReadResponse, ReadsNoMoreThanTheAnnouncedBody) {
  const std::string head = kStatus + "Content-Length: 100\r\n\r\n";
  Read read = ReadFromMemory(head + std::string(100, 'a') + std::string(200, 'b'));
  EXPECT_EQ(read.body(), std::string(100, 'a'));
  EXPECT_EQ(read.consumed, head.size() + 100);
  ReleaseFetchResult(&read.result);
}

TEST(ReadResponse, CutsHeaderLinesAt1023Bytes) {
  // A 1500-byte line is read as its first 1023 bytes, then (byte 1023 being lost to
  // the terminator) as its last 476. Where a Content-Length header sits in the long
  // line shows exactly where the cut falls.
  auto response_with_header_at = [](size_t offset) {
    std::string line(offset, 'X');
    line += "Content-Length: 7";
    line += std::string(1500 - line.size(), ' ');
    return kStatus + line + "\r\n\r\nsevenby";
  };
  struct Case {
    size_t offset;
    int32_t length;
  } cases[] = {
      {1024, 7},  // the second piece begins with the header
      {1023, 0},  // its "C" is the lost byte
      {0, 7},     // the first piece begins with it
      {1, 0},
  };
  for (const Case& c : cases) {
    Read read = ReadFromMemory(response_with_header_at(c.offset));
    EXPECT_EQ(read.result.length, c.length) << "header at " << c.offset;
    ReleaseFetchResult(&read.result);
  }
  // Neither piece of a long line counts as the blank line that ends the headers.
  Read read = ReadFromMemory(kStatus + std::string(1500, 'Y') + "\r\nContent-Length: 2\r\n\r\nok");
  EXPECT_EQ(read.body(), "ok");
  ReleaseFetchResult(&read.result);
}

TEST(ReadResponse, RefusesLengthsBeyondTheCap) {
  struct Case {
    const char* value;
    int32_t length;
  } cases[] = {
      {"1000", 1000},
      {"1001", 0},
      {"4294967296", 0},  // 2^32: would wrap to 0 in 32 bits
      {"4294967297", 0},  // would wrap to 1
      {"99999999999999999999999999", 0},
      {"2147483648", 0},  // would turn negative
  };
  for (const Case& c : cases) {
    Read read = ReadFromMemory(kStatus + "Content-Length: " + c.value + "\r\n\r\n" + std::string(1000, 'd'), 1000);
    EXPECT_EQ(read.result.length, c.length) << c.value;
    ReleaseFetchResult(&read.result);
  }
  // A later sound value still replaces an oversized one, as with any two lines.
  Read read = ReadFromMemory(kStatus + "Content-Length: 5000\r\nContent-Length: 3\r\n\r\nabc", 1000);
  EXPECT_EQ(read.body(), "abc");
  ReleaseFetchResult(&read.result);
}

TEST(ContentLengthOfLine, RecognisesOnlyTheExactPrefix) {
  struct Case {
    const char* line;
    int64_t value;
  } cases[] = {
      {"Content-Length: 42\r", 42},
      {"cOnTeNt-LeNgTh: 4 2", 42},
      {"Content-Length: \r", 0},
      {"Content-Length:42", -1},
      {" Content-Length: 42", -1},
      {"Content-Length", -1},
      {"", -1},
      {"Content-Length: 2147483647", -2},
  };
  for (const Case& c : cases) EXPECT_EQ(ContentLengthOfLine(c.line, HTTP_MAX_BODY), c.value) << c.line;
}

// ---- Against scripted peers -------------------------------------------------------

// Generous limits for exchanges that should succeed (a loaded machine must not turn
// them into time-outs), short ones where a time-out is the expected end.
constexpr uint32_t kPatient = 5000;
constexpr uint32_t kShort = 1000;
HttpLimits QuickLimits(uint32_t silence_ms = kPatient) { return HttpLimits{5000, silence_ms, HTTP_MAX_BODY}; }

std::string Body(const FetchResult& result) {
  return result.data ? std::string(result.data, static_cast<size_t>(result.length)) : "";
}

ServerStep Send(std::string bytes) { return ServerStep{ServerStep::Send, std::move(bytes), 0}; }
ServerStep Drip(std::string bytes, uint32_t ms) { return ServerStep{ServerStep::Drip, std::move(bytes), ms}; }
ServerStep Silent() { return ServerStep{ServerStep::Silent, "", 0}; }

class HttpGetTest : public ::testing::Test {
 protected:
  NetSession net_;  // Winsock for the client side
};

struct PeerCase {
  const char* name;               // test name suffix
  std::vector<ServerStep> steps;  // what the peer does after reading the request
  int32_t length;                 // expected result length; 0 = failed result
  std::string body;               // expected body bytes
  uint32_t silence_ms = kPatient;  // the client's receive limit
};

// How ctest and failure messages show a case: by its name, not its bytes.
void PrintTo(const PeerCase& c, std::ostream* out) { *out << c.name; }

std::string Patterned(size_t size) {
  std::string s;
  for (size_t i = 0; i < size; ++i) s.push_back(static_cast<char>('a' + i % 26));
  return s;
}

// The peers, one ctest case each so that their waits overlap under ctest -j.
const std::vector<PeerCase>& PeerCases() {
  static const std::vector<PeerCase> cases = {
      {"plain answer", {Send(kStatus + "Content-Length: 5\r\n\r\nhello")}, 5, "hello"},
      {"body larger than one receive", {Send(kStatus + "Content-Length: 5000\r\n\r\n" + Patterned(5000))}, 5000,
       Patterned(5000)},
      {"no Content-Length", {Send(kStatus + "\r\nhello")}, 0, ""},
      {"404 page with a body", {Send("HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found")}, 9, "not found"},
      {"body cut short", {Send(kStatus + "Content-Length: 100\r\n\r\n" + std::string(40, 'c'))}, 100,
       std::string(40, 'c') + std::string(60, '\0')},
      {"1500-byte header line", {Send(kStatus + std::string(1500, 'h') + "\r\nContent-Length: 2\r\n\r\nok")}, 2, "ok"},
      {"two Content-Length lines",
       {Send(kStatus + "Content-Length: 10\r\nContent-Length: 20\r\n\r\n" + std::string(20, 't'))}, 20,
       std::string(20, 't')},
      {"300 bytes after a Content-Length of 100",
       {Send(kStatus + "Content-Length: 100\r\n\r\n" + std::string(100, 'x') + std::string(200, 'y'))}, 100,
       std::string(100, 'x')},
      {"never answers", {Silent()}, 0, "", kShort},
      {"announces 100, sends 10, stays open",
       {Send(kStatus + "Content-Length: 100\r\n\r\n0123456789"), Silent()}, 100,
       "0123456789" + std::string(90, '\0'), kShort},
      {"stalls inside the headers", {Send(kStatus + "Content-Length: 3\r\n"), Silent()}, 3, std::string(3, '\0'),
       kShort},
      {"drips within the silence limit", {Drip(kStatus + "Content-Length: 4\r\n\r\ndrip", 5)}, 4, "drip"},
      // Gaps of a second against a limit of 400 ms: the fetch gives up at the first gap.
      {"drips a byte a second", {Drip(kStatus + "Content-Length: 4\r\n\r\ndrip", 1000)}, 0, "", 400},
  };
  return cases;
}

class HostilePeerTest : public ::testing::TestWithParam<PeerCase> {
 protected:
  NetSession net_;  // Winsock for the client side
};

TEST_P(HostilePeerTest, GivesTheExpectedResult) {
  const PeerCase& c = GetParam();
  ScriptedServer server(c.steps);
  ASSERT_TRUE(server.listening());
  FetchResult result =
      HttpGetWith("127.0.0.1", "/download/zelnarinstall.txt", server.port(), QuickLimits(c.silence_ms));
  EXPECT_EQ(result.length, c.length);
  EXPECT_EQ(Body(result), c.body);
  ReleaseFetchResult(&result);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], "GET /download/zelnarinstall.txt HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
}

// "two Content-Length lines" becomes two_Content_Length_lines.
std::string PeerCaseName(const ::testing::TestParamInfo<PeerCase>& info) {
  std::string name;
  for (const char* p = info.param.name; *p != '\0'; ++p) {
    const bool word = (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9');
    if (word) {
      name.push_back(*p);
    } else if (!name.empty() && name.back() != '_') {
      name.push_back('_');
    }
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Peers, HostilePeerTest, ::testing::ValuesIn(PeerCases()), PeerCaseName);

TEST_F(HttpGetTest, UsesThePortOfTheBuildSettings) {
  ScriptedServer server({Send(kStatus + "Content-Length: 2\r\n\r\nok")});
  ASSERT_TRUE(server.listening());
  const uint32_t saved = Settings().server_port;
  Settings().server_port = server.port();
  FetchResult result = HttpGet("127.0.0.1", "http://127.0.0.1/files/zelnarinstall.exe");
  Settings().server_port = saved;
  EXPECT_EQ(Body(result), "ok");
  ReleaseFetchResult(&result);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0], "GET http://127.0.0.1/files/zelnarinstall.exe HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
}

TEST_F(HttpGetTest, RequestMustFitTheBuffer) {
  // The request is 25 bytes of fixed text plus the target and the host.
  const std::string host = "127.0.0.1";
  struct Case {
    size_t target_size;
    bool sent;
  } cases[] = {
      {HTTP_BUFFER_CAPACITY - 1 - 25 - host.size(), true},   // 1023 bytes: fits
      {HTTP_BUFFER_CAPACITY - 25 - host.size(), false},      // 1024 bytes: no room for the zero
      {5000, false},
  };
  for (const Case& c : cases) {
    ScriptedServer server({Send(kStatus + "Content-Length: 2\r\n\r\nok")});
    ASSERT_TRUE(server.listening());
    std::string target(c.target_size, 'p');
    target[0] = '/';
    FetchResult result = HttpGetWith(host.c_str(), target.c_str(), server.port(), QuickLimits());
    EXPECT_EQ(result.data != nullptr, c.sent) << c.target_size;
    ReleaseFetchResult(&result);
    if (c.sent) {
      ASSERT_EQ(server.requests().size(), 1u);
      EXPECT_EQ(server.requests()[0].size(), static_cast<size_t>(HTTP_BUFFER_CAPACITY - 1));
    } else {
      EXPECT_EQ(server.connections(), 0) << "nothing may be sent for a request that does not fit";
    }
  }
}

TEST_F(HttpGetTest, RefusedConnectionFails) {
  uint16_t port;
  {
    ScriptedServer closed_again({});
    port = closed_again.port();
  }
  FetchResult result = HttpGetWith("127.0.0.1", "/", port, QuickLimits());
  EXPECT_EQ(result.data, nullptr);
  EXPECT_EQ(result.length, 0);
}

}  // namespace
