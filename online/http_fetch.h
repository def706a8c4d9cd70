// The installer's one network client: a single HTTP/1.0 GET whose body length
// comes from Content-Length alone. Response reading is split from the socket so
// the same code runs on a live connection, in tests and under the fuzzer.
#pragma once

#include <cstdint>

struct FetchResult {
  char* data;      // body, calloc'ed here and freed by the caller (ReleaseFetchResult)
  int32_t length;  // the Content-Length value; 0 when the fetch failed
};

// Bounds that keep a broken or hostile server from holding the installer.
struct HttpLimits {
  uint32_t connect_ms;  // longest wait for the connection to open
  uint32_t silence_ms;  // longest wait for any one receive
  int32_t max_body;     // largest Content-Length accepted (the buffer is allocated from it)
};

constexpr int32_t HTTP_BUFFER_CAPACITY = 1024;  // request, then each header line
constexpr int32_t HTTP_RECEIVE_CHUNK = 1024;    // most asked of one body receive
constexpr int32_t HTTP_MAX_BODY = 256 * 1024 * 1024;

// 10 s to connect, 30 s of silence per receive, bodies up to HTTP_MAX_BODY.
HttpLimits DefaultHttpLimits();

// Where the response comes from: one receive of at most size bytes, as recv
// answers (count, 0 at the end, negative on an error).
struct ResponseSource {
  int (*receive)(void* context, char* data, int size);  // the receive call
  void* context;                                        // its first argument
};

// GET target from host on Settings().server_port. The caller has started Winsock.
FetchResult HttpGet(const char* host, const char* target);
// The same with explicit port and limits.
FetchResult HttpGetWith(const char* host, const char* target, uint16_t port, const HttpLimits& limits);

// Reads the header lines and the body of a response from source (the part of
// HttpGet after the request has been sent).
FetchResult ReadResponse(ResponseSource* source, const HttpLimits& limits);

// The Content-Length of one header line, as read from it: -1 when the line is no
// Content-Length line, -2 when its digits exceed max_body, else the value.
int64_t ContentLengthOfLine(const char* line, int32_t max_body);

// Frees data and leaves the failed result.
void ReleaseFetchResult(FetchResult* result);
