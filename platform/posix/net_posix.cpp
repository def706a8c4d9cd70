// BSD sockets standing in for Winsock 1.1. Host names resolve through getaddrinfo
// (thread-safe, unlike gethostbyname); the connect wait uses poll and the receive
// limit SO_RCVTIMEO, so a one-byte read costs one system call.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/time.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/net.h"

namespace {

// Waits for events on fd for at most timeout_ms in all, across interruptions.
int PollFor(int fd, short events, uint32_t timeout_ms) {
  using Clock = std::chrono::steady_clock;
  // The deadline is fixed once, so a retry after EINTR waits only for the time left. For example,
  // with 1000 ms and an interrupt at 300 ms, the next poll waits about 700 ms.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd entry{fd, events, 0};
    // Once the time is used up, the wait is 0, a single check, never the -1 that would wait
    // forever.
    const int ready = poll(&entry, 1, left > 0 ? static_cast<int>(left) : 0);
    // The result is 1 when ready, 0 on timeout, and -1 for any error other than an interruption.
    if (ready >= 0 || errno != EINTR) return ready;
  }
}

}  // namespace

// Sockets on POSIX need no library start-up or cleanup, so these do nothing.
bool NetStartup() { return true; }
void NetCleanup() {}

int NetProtocolNumber(const char* name) {
  const protoent* entry = getprotobyname(name);
  return entry != nullptr ? entry->p_proto : -1;
}

NetSocket NetOpenStream(int protocol) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, protocol);
  return fd >= 0 ? static_cast<NetSocket>(fd) : NET_NO_SOCKET;
}

// Only the first IPv4 result is used; the address is stored in network byte order, as it comes
// from sockaddr_in.
bool NetResolveHost(const char* host, uint32_t* address) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return false;
  *address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(found);
  return true;
}

uint32_t NetParseAddress(const char* text) { return inet_addr(text); }

bool NetConnect(NetSocket socket, uint32_t address, uint16_t port, uint32_t timeout_ms) {
  const int fd = static_cast<int>(socket);
  const int flags = fcntl(fd, F_GETFL);
  // The socket is made non-blocking for the connect alone, so connect returns EINPROGRESS and the
  // wait is bounded by timeout_ms instead of the kernel's own timeout.
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return false;
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  peer.sin_addr.s_addr = address;
  bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof(peer)) == 0;
  // A writable socket only means the attempt has finished; SO_ERROR tells whether it succeeded or
  // was refused.
  if (!connected && errno == EINPROGRESS && PollFor(fd, POLLOUT, timeout_ms) == 1) {
    int error = 0;
    socklen_t size = sizeof(error);
    connected = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
  }
  // The original flags are restored on every path; if that fails, the call reports failure even
  // when connected.
  return fcntl(fd, F_SETFL, flags) == 0 && connected;
}

int NetSend(NetSocket socket, const void* data, int size) {
  // MSG_NOSIGNAL makes a send to a closed peer return -1 with EPIPE instead of raising SIGPIPE.
  // The count sent may be less than size.
  const ssize_t sent = send(static_cast<int>(socket), data, static_cast<size_t>(size), MSG_NOSIGNAL);
  return sent >= 0 ? static_cast<int>(sent) : -1;
}

bool NetSetReceiveLimit(NetSocket socket, uint32_t timeout_ms) {
  // For example, 2500 ms becomes 2 s and 500000 µs. A zero limit means recv waits without a limit.
  timeval limit{static_cast<time_t>(timeout_ms / 1000), static_cast<suseconds_t>((timeout_ms % 1000) * 1000)};
  return setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit)) == 0;
}

// A timeout set by NetSetReceiveLimit gives -1, and a closed peer gives 0. Interruptions are
// retried, so they never surface as -1.
int NetReceive(NetSocket socket, void* data, int size) {
  const int fd = static_cast<int>(socket);
  ssize_t received;
  do {
    received = recv(fd, data, static_cast<size_t>(size), 0);
  } while (received < 0 && errno == EINTR);
  return received >= 0 ? static_cast<int>(received) : -1;
}

void NetClose(NetSocket socket) { close(static_cast<int>(socket)); }
