// A scripted TCP peer on 127.0.0.1 for the fetch tests: it accepts connections,
// reads each request up to its blank line, then plays a list of steps (send,
// pause, go silent, close). It runs in-process, so it works under wine as well.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ServerStep {
  enum Kind { Send, Pause, Drip, Silent } kind;  // what this step does
  std::string bytes;                              // Send and Drip: what goes out
  uint32_t milliseconds;                          // Pause: how long; Drip: between bytes
};

class ScriptedServer {
 public:
  // Listens on a free port of 127.0.0.1 and serves every connection with steps;
  // when accept_connections is false it listens but never accepts.
  explicit ScriptedServer(std::vector<ServerStep> steps, bool accept_connections = true);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  uint16_t port() const { return port_; }
  bool listening() const { return listener_ != -1; }
  // Requests received so far, each up to and including its blank line.
  std::vector<std::string> requests();
  int32_t connections() const { return connections_.load(); }

 private:
  void Serve();
  void Play(intptr_t client);
  // Sleeps up to milliseconds, returning early (false) once the server stops.
  bool Wait(uint32_t milliseconds);

  std::vector<ServerStep> steps_;     // the script played to each connection
  bool accept_connections_;           // false: listen only
  intptr_t listener_ = -1;            // listening socket; -1 when none
  uint16_t port_ = 0;                 // its port
  std::atomic<int32_t> connections_{0};  // connections accepted
  std::mutex mutex_;                  // guards requests_ and stopping_
  std::condition_variable stop_signal_;  // wakes waits when stopping
  bool stopping_ = false;             // the destructor has begun
  std::vector<std::string> requests_; // requests seen
  std::thread thread_;                // runs Serve
};

// Starts the socket layer for a test (WSAStartup on Win32) and ends it after.
struct NetSession {
  NetSession();
  ~NetSession();
  bool ok;  // the socket layer started
};
