// ICMP echo on POSIX. An unprivileged ICMP datagram socket is tried first (allowed
// by net.ipv4.ping_group_range); when it is refused and we are root, a raw socket
// does the same job, filtering the replies by identifier and sequence itself.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/icmp.h"

namespace {

constexpr uint8_t ICMP_ECHO_REPLY_TYPE = 0;
constexpr uint8_t ICMP_UNREACHABLE_TYPE = 3;
constexpr uint8_t ICMP_ECHO_REQUEST_TYPE = 8;
constexpr uint8_t ICMP_TIME_EXCEEDED_TYPE = 11;
constexpr int ICMP_HEADER_SIZE = 8;
constexpr int MAX_ECHO_DATA = 1024;

std::atomic<uint32_t> g_sequence{1};

uint16_t InternetChecksum(const uint8_t* bytes, int size) {
  uint32_t sum = 0;
  for (int i = 0; i + 1 < size; i += 2) sum += static_cast<uint32_t>(bytes[i] << 8 | bytes[i + 1]);
  if (size % 2 != 0) sum += static_cast<uint32_t>(bytes[size - 1] << 8);
  while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

uint16_t ReadBigEndian16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// Closes the descriptor on every way out.
struct FdCloser {
  int fd;  // the socket; -1 when none
  ~FdCloser() {
    if (fd >= 0) close(fd);
  }
};

enum class Answer { Unrelated, Reply, Failure };

// Classifies one ICMP message (header first) received for our echo.
Answer Classify(const uint8_t* icmp, int size, bool check_identifier, uint16_t identifier, uint16_t sequence) {
  if (size < ICMP_HEADER_SIZE) return Answer::Unrelated;
  const uint8_t type = icmp[0];
  if (type == ICMP_ECHO_REPLY_TYPE) {
    const bool ours = (!check_identifier || ReadBigEndian16(icmp + 4) == identifier) &&
                      ReadBigEndian16(icmp + 6) == sequence;
    return ours ? Answer::Reply : Answer::Unrelated;
  }
  if (type == ICMP_UNREACHABLE_TYPE || type == ICMP_TIME_EXCEEDED_TYPE) {
    // The error quotes our IP header and the first 8 bytes of our echo request.
    const uint8_t* quoted = icmp + ICMP_HEADER_SIZE;
    const int quoted_size = size - ICMP_HEADER_SIZE;
    if (quoted_size < 20) return Answer::Unrelated;
    const int header = (quoted[0] & 0x0F) * 4;
    if (header < 20 || quoted_size < header + ICMP_HEADER_SIZE) return Answer::Unrelated;
    const uint8_t* request = quoted + header;
    const bool ours = request[0] == ICMP_ECHO_REQUEST_TYPE && ReadBigEndian16(request + 4) == identifier &&
                      ReadBigEndian16(request + 6) == sequence;
    return ours ? Answer::Failure : Answer::Unrelated;
  }
  return Answer::Unrelated;
}

}  // namespace

bool SendEcho(uint32_t address, const uint8_t* data, int32_t size, uint32_t timeout_ms) {
  if (size < 0 || size > MAX_ECHO_DATA) return false;
  bool raw = false;
  FdCloser socket_fd{socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP)};
  if (socket_fd.fd < 0 && geteuid() == 0) {
    socket_fd.fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    raw = true;
  }
  if (socket_fd.fd < 0) return false;

  const uint32_t serial = g_sequence.fetch_add(1);
  const uint16_t identifier = static_cast<uint16_t>((static_cast<uint32_t>(getpid()) ^ (serial >> 16)) & 0xFFFF);
  const uint16_t sequence = static_cast<uint16_t>(serial & 0xFFFF);
  uint8_t packet[ICMP_HEADER_SIZE + MAX_ECHO_DATA] = {};
  packet[0] = ICMP_ECHO_REQUEST_TYPE;
  packet[4] = static_cast<uint8_t>(identifier >> 8);
  packet[5] = static_cast<uint8_t>(identifier);
  packet[6] = static_cast<uint8_t>(sequence >> 8);
  packet[7] = static_cast<uint8_t>(sequence);
  if (size > 0) std::memcpy(packet + ICMP_HEADER_SIZE, data, static_cast<size_t>(size));
  const uint16_t checksum = InternetChecksum(packet, ICMP_HEADER_SIZE + size);
  packet[2] = static_cast<uint8_t>(checksum >> 8);
  packet[3] = static_cast<uint8_t>(checksum);

  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_addr.s_addr = address;
  if (sendto(socket_fd.fd, packet, static_cast<size_t>(ICMP_HEADER_SIZE + size), 0,
             reinterpret_cast<const sockaddr*>(&peer), sizeof(peer)) < 0) {
    return false;
  }

  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  uint8_t reply[ICMP_HEADER_SIZE + MAX_ECHO_DATA + 128];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd entry{socket_fd.fd, POLLIN, 0};
    const int ready = poll(&entry, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    sockaddr_in from{};
    socklen_t from_size = sizeof(from);
    const ssize_t got = recvfrom(socket_fd.fd, reply, sizeof(reply), 0, reinterpret_cast<sockaddr*>(&from), &from_size);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;  // an error the kernel queued for our echo (unreachable and the like)
    }
    const uint8_t* icmp = reply;
    int icmp_size = static_cast<int>(got);
    if (raw) {
      // Raw sockets deliver the IP header too, and every ICMP message of the host.
      if (icmp_size < 20) continue;
      const int header = (reply[0] & 0x0F) * 4;
      if (header < 20 || header > icmp_size) continue;
      icmp += header;
      icmp_size -= header;
    }
    // A datagram socket's identifier is chosen by the kernel, which also filters by it.
    const Answer answer = Classify(icmp, icmp_size, raw, identifier, sequence);
    if (answer == Answer::Failure) return false;
    if (answer == Answer::Reply && from.sin_addr.s_addr == address) return true;
  }
}
