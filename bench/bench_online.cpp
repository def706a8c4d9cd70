// Benchmarks of the HTTP fetch on 127.0.0.1: a 16 MiB body (receives of at most
// 1024 bytes) and a response with 400 header lines (read one byte per receive),
// each beside a plain reference client that reads the same response with 64 KiB
// receives. Each figure is the best of several runs, printed with the reference
// and their ratio. It reports and never fails on a time.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "online/http_fetch.h"

namespace {

// Answers every connection with the same response until stopped.
class ResponseServer {
 public:
  explicit ResponseServer(std::string response) : response_(std::move(response)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    listen(listener_, 16);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~ResponseServer() {
    stopping_ = true;
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }
  uint16_t port() const { return port_; }

 private:
  void Serve() {
    while (!stopping_) {
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      char request[2048];
      std::string seen;
      while (seen.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = recv(client, request, sizeof(request), 0);
        if (got <= 0) break;
        seen.append(request, static_cast<size_t>(got));
      }
      size_t sent = 0;
      while (sent < response_.size()) {
        const ssize_t n = send(client, response_.data() + sent, response_.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      close(client);
    }
  }

  std::string response_;               // what every connection gets
  int listener_ = -1;                  // listening socket
  uint16_t port_ = 0;                  // its port
  std::atomic<bool> stopping_{false};  // set by the destructor
  std::thread thread_;                 // runs Serve
};

// The reference: connect, send, read everything with large receives, cut the body.
size_t ReferenceFetch(uint16_t port, size_t expected_size) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  const char request[] = "GET /files/zelnarinstall.exe HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  send(fd, request, sizeof(request) - 1, MSG_NOSIGNAL);
  // Room for the whole response up front, so only the receives are measured.
  std::vector<char> all(expected_size + 1);
  size_t filled = 0;
  for (ssize_t got; filled < all.size() && (got = recv(fd, all.data() + filled, std::min<size_t>(65536, all.size() - filled), 0)) > 0;) {
    filled += static_cast<size_t>(got);
  }
  close(fd);
  const std::string_view text(all.data(), filled);
  const size_t end = text.find("\r\n\r\n");
  return end == std::string_view::npos ? 0 : filled - end - 4;
}

int32_t OurFetch(uint16_t port) {
  FetchResult result = HttpGetWith("127.0.0.1", "/files/zelnarinstall.exe", port, DefaultHttpLimits());
  const int32_t length = result.length;
  ReleaseFetchResult(&result);
  return length;
}

void Compare(const char* name, const std::string& response, double megabytes, const char* unit) {
  ResponseServer server(response);
  int32_t ours_length = 0;
  size_t reference_length = 0;
  const double ours = BestSeconds(5, [&] { ours_length = OurFetch(server.port()); });
  const double reference = BestSeconds(5, [&] { reference_length = ReferenceFetch(server.port(), response.size()); });
  if (static_cast<size_t>(ours_length) != reference_length) {
    std::printf("%-28s body lengths differ: ours %d, reference %zu\n", name, ours_length, reference_length);
  }
  std::printf("%-28s ours %8.3f ms (%8.1f %s)  reference %8.3f ms (%8.1f %s)  ratio %.2f\n", name, ours * 1e3,
              megabytes / ours, unit, reference * 1e3, megabytes / reference, unit, reference / ours);
}

}  // namespace

int main() {
  std::printf("HTTP fetch on 127.0.0.1, best of 5; reference: one client reading with 64 KiB receives;\n"
              "ratio = reference time / our time (above 1: ours is faster)\n");
  const size_t body_size = 16u << 20;
  std::string large = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body_size) + "\r\n\r\n";
  large.append(body_size, 'z');
  Compare("16 MiB body", large, 16.0, "MiB/s");

  std::string headers = "HTTP/1.0 200 OK\r\n";
  for (int i = 0; i < 400; ++i) headers += "X-Filler-" + std::to_string(i) + ": " + std::string(48, 'h') + "\r\n";
  headers += "Content-Length: 5\r\n\r\nhello";
  Compare("400 header lines (~25 KiB)", headers, headers.size() / 1024.0, "KiB/s");
  return 0;
}
