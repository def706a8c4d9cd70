// Winsock 1.1 client calls. The connect wait goes through select and the receive
// limit through SO_RCVTIMEO; after a receive times out the socket is only closed.
#include <winsock2.h>

#include "platform/net.h"

// Asks for Winsock 1.1; each successful start is paired with one NetCleanup.
bool NetStartup() {
  WSADATA data;
  return WSAStartup(MAKEWORD(1, 1), &data) == 0;
}

void NetCleanup() { WSACleanup(); }

int NetProtocolNumber(const char* name) {
  const protoent* entry = getprotobyname(name);
  return entry != nullptr ? entry->p_proto : -1;
}

NetSocket NetOpenStream(int protocol) {
  const SOCKET s = socket(AF_INET, SOCK_STREAM, protocol);
  return s != INVALID_SOCKET ? static_cast<NetSocket>(s) : NET_NO_SOCKET;
}

bool NetResolveHost(const char* host, uint32_t* address) {
  const hostent* entry = gethostbyname(host);
  // Only IPv4 results are taken, and only the first address, kept in network byte order.
  if (entry == nullptr || entry->h_addrtype != AF_INET || entry->h_addr_list[0] == nullptr) return false;
  u_long first;
  memcpy(&first, entry->h_addr_list[0], sizeof(first));
  *address = static_cast<uint32_t>(first);
  return true;
}

// inet_addr gives all bits set for malformed text, the same value as 255.255.255.255.
uint32_t NetParseAddress(const char* text) { return static_cast<uint32_t>(inet_addr(text)); }

namespace {
// select for a pending connect for at most timeout_ms; 1 when it completed.
int WaitForConnect(SOCKET s, uint32_t timeout_ms) {
  fd_set ready;
  fd_set failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(s, &ready);
  FD_SET(s, &failed);
  // 2500 ms becomes 2 seconds and 500000 microseconds.
  timeval limit{static_cast<long>(timeout_ms / 1000), static_cast<long>((timeout_ms % 1000) * 1000)};
  // Winsock ignores select's first argument; a failed connect shows up in the exception set.
  const int count = select(0, nullptr, &ready, &failed, &limit);
  // 0 on timeout, -1 when select fails.
  if (count <= 0) return count;
  return FD_ISSET(s, &ready) ? 1 : -1;
}
}  // namespace

bool NetConnect(NetSocket socket, uint32_t address, uint16_t port, uint32_t timeout_ms) {
  const SOCKET s = static_cast<SOCKET>(socket);
  u_long non_blocking = 1;
  // Non-blocking mode makes connect return at once with WSAEWOULDBLOCK, so the wait is bounded by
  // timeout_ms.
  if (ioctlsocket(s, FIONBIO, &non_blocking) != 0) return false;
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  peer.sin_addr.s_addr = address;
  bool connected = connect(s, reinterpret_cast<const sockaddr*>(&peer), sizeof(peer)) == 0;
  if (!connected && WSAGetLastError() == WSAEWOULDBLOCK && WaitForConnect(s, timeout_ms) == 1) {
    int error = 0;
    int size = sizeof(error);
    // A writable socket still has to report a zero SO_ERROR to count as connected.
    connected = getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) == 0 && error == 0;
  }
  u_long blocking = 0;
  // The socket is always set back to blocking; if that fails the result is false even after a good
  // connect.
  return ioctlsocket(s, FIONBIO, &blocking) == 0 && connected;
}

int NetSend(NetSocket socket, const void* data, int size) {
  const int sent = send(static_cast<SOCKET>(socket), static_cast<const char*>(data), size, 0);
  return sent == SOCKET_ERROR ? -1 : sent;
}

bool NetSetReceiveLimit(NetSocket socket, uint32_t timeout_ms) {
  // On Winsock SO_RCVTIMEO takes a DWORD in milliseconds.
  const DWORD limit = timeout_ms;
  return setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit),
                    sizeof(limit)) == 0;
}

int NetReceive(NetSocket socket, void* data, int size) {
  const SOCKET s = static_cast<SOCKET>(socket);
  const int received = recv(s, static_cast<char*>(data), size, 0);
  // 0 means the peer closed the connection; -1 covers errors and a receive limit that ran out.
  return received == SOCKET_ERROR ? -1 : received;
}

void NetClose(NetSocket socket) { closesocket(static_cast<SOCKET>(socket)); }
