#pragma once
// Clients of the command server on loopback, on the real clock: they run on threads of
// the test while the test's own thread serves the server through its message loop.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "win/Messages.h"

namespace servertest {

inline void Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
}

// Runs Work on a thread while this thread serves messages; false when it outlived Guard.
inline bool ServeWhile(const std::function<void()>& Work, std::chrono::seconds Guard = std::chrono::seconds(60)) {
  std::atomic<bool> done{false};
  std::thread t([&] {
    Work();
    done = true;
  });
  auto end = std::chrono::steady_clock::now() + Guard;
  while (!done && std::chrono::steady_clock::now() < end) {
    Pump();
    usleep(200);
  }
  bool finished = done;
  t.join();
  Pump();
  return finished;
}

// A plain TCP client.
class TClient {
 public:
  explicit TClient(int Port, int ReceiveBuffer = 0) {
    Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (ReceiveBuffer) setsockopt(Fd, SOL_SOCKET, SO_RCVBUF, &ReceiveBuffer, sizeof ReceiveBuffer);
    int one = 1;
    setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(Port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Ok = connect(Fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~TClient() { Close(); }
  void Close() {
    if (Fd >= 0) close(Fd);
    Fd = -1;
  }
  bool Send(const std::string& Bytes) {
    size_t sent = 0;
    while (sent < Bytes.size()) {
      ssize_t n = send(Fd, Bytes.data() + sent, Bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += size_t(n);
    }
    return true;
  }
  // Reads until the text received so far ends with Until (or contains it, when Anywhere),
  // the peer closes, or TimeoutMs passes. Consumes what it returns.
  std::string ReadUntil(const std::string& Until, int TimeoutMs = 10000, bool Anywhere = false) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    for (;;) {
      size_t at = Anywhere ? Buffer.find(Until) : std::string::npos;
      bool found = Anywhere ? at != std::string::npos
                            : (!Until.empty() && Buffer.size() >= Until.size() &&
                               Buffer.compare(Buffer.size() - Until.size(), Until.size(), Until) == 0);
      if (found) {
        std::string s;
        s.swap(Buffer);
        return s;
      }
      int left =
          int(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
      if (left <= 0) break;
      pollfd p{Fd, POLLIN, 0};
      if (poll(&p, 1, left) <= 0) break;
      char b[4096];
      ssize_t n = recv(Fd, b, sizeof b, 0);
      if (n <= 0) {
        Closed = true;
        break;
      }
      Buffer.append(b, size_t(n));
    }
    std::string s;
    s.swap(Buffer);
    return s;
  }
  // Everything until the peer closes.
  std::string ReadAll(int TimeoutMs = 10000) { return ReadUntil("\x01\x02\x03never", TimeoutMs); }
  // One HTTP GET on a new connection: the whole answer.
  static std::string Get(int Port, const std::string& Path, const std::string& Headers = "") {
    TClient c(Port);
    if (!c.Ok || !c.Send("GET " + Path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + Headers + "\r\n")) return "";
    return c.ReadAll();
  }

  int Fd = -1;
  bool Ok = false;
  bool Closed = false;
  std::string Buffer;
};

}  // namespace servertest
