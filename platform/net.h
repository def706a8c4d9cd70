// Blocking TCP/IPv4 client sockets as Winsock 1.1 offers them, plus the two waits
// the fetch needs (connect and receive with a time limit) so that a silent server
// cannot hold the installer forever. Addresses are in network byte order.
#pragma once

#include <cstdint>

using NetSocket = intptr_t;
constexpr NetSocket NET_NO_SOCKET = -1;
constexpr uint32_t NET_NO_ADDRESS = 0xFFFFFFFFu;  // INADDR_NONE

// WSAStartup(MAKEWORD(1,1)); true when the socket layer is ready. POSIX: always true.
bool NetStartup();
// WSACleanup; harmless after a failed NetStartup. POSIX: nothing.
void NetCleanup();

// getprotobyname: the protocol number of name, or -1 when the system knows none.
int NetProtocolNumber(const char* name);
// socket(AF_INET, SOCK_STREAM, protocol), or NET_NO_SOCKET.
NetSocket NetOpenStream(int protocol);
// The first IPv4 address of host (gethostbyname); false when it does not resolve.
bool NetResolveHost(const char* host, uint32_t* address);
// inet_addr: dotted text to an address, NET_NO_ADDRESS when it is not one.
uint32_t NetParseAddress(const char* text);
// connect to address:port, giving up after timeout_ms; the socket stays blocking.
bool NetConnect(NetSocket socket, uint32_t address, uint16_t port, uint32_t timeout_ms);
// One send call; the count sent or -1.
int NetSend(NetSocket socket, const void* data, int size);
// Makes every later receive on socket give up after timeout_ms without data
// (SO_RCVTIMEO): one system call per receive, which matters for one-byte reads.
bool NetSetReceiveLimit(NetSocket socket, uint32_t timeout_ms);
// One recv call: the count received, 0 when the peer closed, -1 on an error or
// when the receive limit ran out.
int NetReceive(NetSocket socket, void* data, int size);
// closesocket / close.
void NetClose(NetSocket socket);
