// The scripted peer. Sockets come straight from Winsock or BSD here: the test
// server is not installer logic, and it needs listen/accept that the installer's
// own socket service has no use for.
#include "online/tests/scripted_server.h"

#include <chrono>

#include "platform/net.h"

#if defined(_WIN32)
#include <winsock2.h>
using SocketLength = int;
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
using SocketLength = socklen_t;
#endif

namespace {

// Sockets travel as intptr_t, so one type holds either a Winsock SOCKET or a POSIX descriptor;
// this picks the matching close call.
void CloseSocket(intptr_t s) {
#if defined(_WIN32)
  closesocket(static_cast<SOCKET>(s));
#else
  close(static_cast<int>(s));
#endif
}

// Waits up to milliseconds for s to become readable.
bool Readable(intptr_t s, uint32_t milliseconds) {
#if defined(_WIN32)
  fd_set set;
  FD_ZERO(&set);
  FD_SET(static_cast<SOCKET>(s), &set);
  timeval limit{0, static_cast<long>(milliseconds) * 1000};
  // Winsock ignores select's first argument, so 0 is passed; a result of 1 means the one socket in
  // the set is readable, and 0 means the limit passed.
  return select(0, &set, nullptr, nullptr, &limit) == 1;
#else
  pollfd entry{static_cast<int>(s), POLLIN, 0};
  // poll answers with the number of ready entries, so 1 means the socket is ready and 0 means the
  // time ran out.
  return poll(&entry, 1, static_cast<int>(milliseconds)) == 1;
#endif
}

bool SendAll(intptr_t s, const char* data, size_t size) {
  while (size > 0) {
#if defined(_WIN32)
    const int sent = send(static_cast<SOCKET>(s), data, static_cast<int>(size), 0);
#else
    // MSG_NOSIGNAL keeps a peer that has already closed from raising SIGPIPE in the test process;
    // send then fails and SendAll returns false.
    const ssize_t sent = send(static_cast<int>(s), data, size, MSG_NOSIGNAL);
#endif
    if (sent <= 0) return false;
    data += sent;
    // A partial send advances the data; with 10 bytes and 6 sent, the next round sends the
    // remaining 4.
    size -= static_cast<size_t>(sent);
  }
  return true;
}

}  // namespace

// ok records whether startup worked, but the destructor calls NetCleanup either way.
NetSession::NetSession() : ok(NetStartup()) {}
NetSession::~NetSession() { NetCleanup(); }

ScriptedServer::ScriptedServer(std::vector<ServerStep> steps, bool accept_connections)
    : steps_(std::move(steps)), accept_connections_(accept_connections) {
  NetStartup();  // balanced in the destructor; Winsock counts starts
  const auto s = static_cast<intptr_t>(socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port; getsockname then reads back the chosen one, which
  // is converted from network order below.
  address.sin_port = 0;
  SocketLength size = sizeof(address);
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(s, 8) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    // After any failure listener_ stays -1 and port_ stays 0, so listening() is false and no
    // thread is started.
    if (s >= 0) CloseSocket(s);
    return;
  }
  listener_ = s;
  port_ = ntohs(address.sin_port);
  // The thread starts only after listener_ and port_ are set, because Serve reads them.
  thread_ = std::thread([this] { Serve(); });
}

ScriptedServer::~ScriptedServer() {
  {
    std::lock_guard<std::mutex> held(mutex_);
    // stopping_ is set under the mutex before waking the waiters, so a Wait that is about to sleep
    // still sees it.
    stopping_ = true;
  }
  stop_signal_.notify_all();
  // The thread is joined before the listener is closed, so Serve never touches a closed socket.
  if (thread_.joinable()) thread_.join();
  if (listener_ != -1) CloseSocket(listener_);
  NetCleanup();
}

std::vector<std::string> ScriptedServer::requests() {
  std::lock_guard<std::mutex> held(mutex_);
  return requests_;
}

bool ScriptedServer::Wait(uint32_t milliseconds) {
  std::unique_lock<std::mutex> held(mutex_);
  // wait_for with a predicate returns true once stopping_ is set; negated, true means the full
  // time passed. Wait(0) only tests the flag.
  return !stop_signal_.wait_for(held, std::chrono::milliseconds(milliseconds), [this] { return stopping_; });
}

void ScriptedServer::Serve() {
  for (;;) {
    {
      std::lock_guard<std::mutex> held(mutex_);
      if (stopping_) return;
    }
    // When connections are not accepted, they stay in the listen backlog and the loop sleeps in 20
    // ms steps. Otherwise the 20 ms readability check keeps the stop flag checked often.
    if (!accept_connections_ || !Readable(listener_, 20)) {
      if (!accept_connections_) Wait(20);
      continue;
    }
    const auto client = static_cast<intptr_t>(accept(listener_, nullptr, nullptr));
    if (client < 0) continue;
    connections_++;
    // Connections are played one at a time on this thread; the next accept waits until Play
    // returns.
    Play(client);
    CloseSocket(client);
  }
}

void ScriptedServer::Play(intptr_t client) {
  // The client sends its request and then only listens, so reading in chunks
  // cannot swallow anything that belongs after the blank line.
  std::string request;
  char chunk[4096];
  // Reading ends at the blank line, at 65536 bytes, or when recv reports close or error; a cut
  // request is still recorded.
  while (request.size() < 65536 && request.find("\r\n\r\n") == std::string::npos) {
    if (!Readable(client, 50)) {
      // Once the server is stopping, it leaves without recording the request.
      if (!Wait(0)) return;
      continue;
    }
    const int got = static_cast<int>(recv(client, chunk, sizeof(chunk), 0));
    if (got <= 0) break;
    request.append(chunk, static_cast<size_t>(got));
  }
  {
    std::lock_guard<std::mutex> held(mutex_);
    requests_.push_back(request);
  }
  for (const ServerStep& step : steps_) {
    switch (step.kind) {
      case ServerStep::Send:
        // A failed send ends the script early; Serve then closes the connection.
        if (!SendAll(client, step.bytes.data(), step.bytes.size())) return;
        break;
      case ServerStep::Pause:
        if (!Wait(step.milliseconds)) return;
        break;
      case ServerStep::Drip:
        for (char c : step.bytes) {
          // Each byte is followed by its own pause, so "ab" at 10 ms takes about 20 ms.
          if (!SendAll(client, &c, 1) || !Wait(step.milliseconds)) return;
        }
        break;
      case ServerStep::Silent:
        // Holds the connection open without a word until the test ends.
        while (Wait(1000)) {
        }
        return;
    }
  }
}
