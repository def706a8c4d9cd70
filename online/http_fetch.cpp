// HTTP/1.0 GET with the body sized by Content-Length. Header lines are read one
// byte at a time into one 1024-byte buffer, so nothing beyond the body is ever
// consumed from the socket; time limits on connect and receive bound a dead peer.
#include "online/http_fetch.h"

#include <cstdlib>
#include <cstring>

#include "frontend/build_settings.h"
#include "frontend/state.h"
#include "platform/net.h"

namespace {

// ---- Header lines ----------------------------------------------------------------

constexpr char CONTENT_LENGTH_PREFIX[] = "Content-Length: ";
constexpr int32_t CONTENT_LENGTH_PREFIX_SIZE = 16;

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithIgnoringCase(const char* text, const char* prefix, int32_t size) {
  for (int32_t i = 0; i < size; ++i) {
    if (text[i] == '\0' || LowerAscii(text[i]) != LowerAscii(prefix[i])) return false;
  }
  return true;
}

// Reads one header line into line[HTTP_BUFFER_CAPACITY]: up to a line feed, the
// end of the stream, or the last position of the buffer, which becomes the zero.
void ReadHeaderLine(ResponseSource* source, char* line) {
  int32_t pos = 0;
  for (;;) {
    if (source->receive(source->context, line + pos, 1) <= 0) break;
    if (line[pos] == '\n' || pos == HTTP_BUFFER_CAPACITY - 1) break;
    ++pos;
  }
  line[pos] = '\0';
}

// ---- Socket source ------------------------------------------------------------------

struct SocketSource {
  NetSocket socket;  // the connected socket, with its receive limit set
  bool finished;     // a receive ended the stream (closed, failed or timed out)
};

// After the stream has ended every further receive answers at once, so a timed-out
// peer costs one wait, not one per remaining header line.
int ReceiveFromSocket(void* context, char* data, int size) {
  auto* source = static_cast<SocketSource*>(context);
  if (source->finished) return 0;
  const int received = NetReceive(source->socket, data, size);
  if (received <= 0) source->finished = true;
  return received;
}

// Closes the socket on every way out of HttpGetWith.
struct SocketCloser {
  NetSocket socket;  // closed on destruction unless NET_NO_SOCKET
  ~SocketCloser() {
    if (socket != NET_NO_SOCKET) NetClose(socket);
  }
};

}  // namespace

// ---- Public operations ------------------------------------------------------------

HttpLimits DefaultHttpLimits() { return HttpLimits{10000, 30000, HTTP_MAX_BODY}; }

int64_t ContentLengthOfLine(const char* line, int32_t max_body) {
  if (!StartsWithIgnoringCase(line, CONTENT_LENGTH_PREFIX, CONTENT_LENGTH_PREFIX_SIZE)) return -1;
  int64_t value = 0;
  bool too_large = false;
  for (const char* p = line + CONTENT_LENGTH_PREFIX_SIZE; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') continue;
    value = value * 10 + (*p - '0');
    // Capping keeps the product in range however many digits follow.
    if (value > max_body) {
      too_large = true;
      value = static_cast<int64_t>(max_body) + 1;
    }
  }
  return too_large ? -2 : value;
}

FetchResult ReadResponse(ResponseSource* source, const HttpLimits& limits) {
  FetchResult result{nullptr, 0};
  char line[HTTP_BUFFER_CAPACITY];
  int64_t expected = 0;  // from the last Content-Length line; -2 when it was too large
  for (;;) {
    ReadHeaderLine(source, line);
    const int64_t announced = ContentLengthOfLine(line, limits.max_body);
    if (announced != -1) {
      expected = announced;
    } else if (line[0] == '\0' || line[0] == '\r') {
      break;
    }
  }
  if (expected <= 0) return result;
  const int32_t length = static_cast<int32_t>(expected);
  char* body = static_cast<char*>(std::calloc(static_cast<size_t>(length), 1));
  if (body == nullptr) return result;
  int32_t received = 0;
  while (received < length) {
    const int32_t remaining = length - received;
    const int ask = remaining < HTTP_RECEIVE_CHUNK ? remaining : HTTP_RECEIVE_CHUNK;
    const int got = source->receive(source->context, body + received, ask);
    if (got <= 0) break;
    received += got;
  }
  result.data = body;
  result.length = length;
  return result;
}

FetchResult HttpGetWith(const char* host, const char* target, uint16_t port, const HttpLimits& limits) {
  const FetchResult failed{nullptr, 0};
  // A request that does not fit the buffer is refused before anything is opened.
  char request[HTTP_BUFFER_CAPACITY];
  const int32_t request_size =
      FormatString(request, HTTP_BUFFER_CAPACITY, "GET %s HTTP/1.0\r\nHost: %s\r\n\r\n", target, host);
  if (request_size < 0 || request_size >= HTTP_BUFFER_CAPACITY) return failed;

  const int protocol = NetProtocolNumber("tcp");
  if (protocol < 0) return failed;
  SocketCloser closer{NetOpenStream(protocol)};
  if (closer.socket == NET_NO_SOCKET) return failed;
  uint32_t address = 0;
  if (!NetResolveHost(host, &address)) return failed;
  if (!NetConnect(closer.socket, address, port, limits.connect_ms)) return failed;
  if (!NetSetReceiveLimit(closer.socket, limits.silence_ms)) return failed;
  NetSend(closer.socket, request, request_size);

  SocketSource socket_source{closer.socket, false};
  ResponseSource source{ReceiveFromSocket, &socket_source};
  return ReadResponse(&source, limits);
}

FetchResult HttpGet(const char* host, const char* target) {
  return HttpGetWith(host, target, static_cast<uint16_t>(Settings().server_port), DefaultHttpLimits());
}

void ReleaseFetchResult(FetchResult* result) {
  std::free(result->data);
  result->data = nullptr;
  result->length = 0;
}
