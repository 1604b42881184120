/*
 * Runs listening sockets and their clients across two threads: the poller's thread notices
 * readiness and drains queued output, and the thread that pumps the server's window accepts,
 * reads, splits lines and raises the events. Both meet in the TState structs, held by shared_ptr
 * and guarded by the server's Lock. Readiness is one-shot: Ready disarms a socket and posts a
 * message, the window's handler drains the socket, arms it again and wakes the poller. A client's
 * Close posts a message too, so the object is deleted from the message loop and not under its own
 * callback.
 */
#include "net/WSocketServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "base/Clock.h"
#include "net/SocketPoller.h"

TSocketServerBounds SocketServerBounds;

namespace {

// Posted to a server's window: wParam the event, lParam the client's id.
inline constexpr UINT WM_SERVERSOCKET = WM_USER + 0x0702;
enum : WPARAM { ssAccept = 1, ssRead, ssClose };

}  // namespace

// Shared by the client object and the server's Clients map, so the poller's thread never touches
// the client object itself. Fd is set by Accept and reset by Drop, both under the server's Lock.
struct TWSocketClient::TState {
  uint32_t Id = 0;
  int Fd = -1;
  // False from the post of ssRead until Serve has drained the socket, so one read message at most
  // is pending per client.
  bool ReadArmed = true;
  bool CloseAfterSend = false;
  bool ClosePosted = false;
  std::string Out;
};

struct TWSocketServer::TState : TSocketWatcher {
  std::mutex Lock;
  int ListenFd = -1;
  HWND Window = nullptr;
  bool Closed = false;
  bool AcceptArmed = true;
  // Starts at 1 because tag 0 means the listening socket.
  uint32_t NextId = 1;
  // Keyed by id and not by descriptor: the kernel reuses descriptor numbers, and a late event for
  // a dropped client must find nothing.
  std::map<uint32_t, std::shared_ptr<TWSocketClient::TState>> Clients;

  // Tags: a client's id, 0 for the listening socket.
  bool Watch(std::vector<pollfd>& Fds, std::vector<uintptr_t>& Tags) override {
    std::lock_guard<std::mutex> g(Lock);
    if (Closed) return false;
    if (AcceptArmed && ListenFd >= 0) {
      Fds.push_back({ListenFd, POLLIN, 0});
      Tags.push_back(0);
    }
    for (auto& [id, c] : Clients) {
      short events = short((c->ReadArmed ? POLLIN : 0) | (c->Out.empty() ? 0 : POLLOUT));
      // Left out when nothing is wanted: poll reports POLLHUP and POLLERR even for an empty event
      // mask, and a hung-up client would keep the poller spinning.
      if (!events || c->Fd < 0) continue;
      Fds.push_back({c->Fd, events, 0});
      Tags.push_back(id);
    }
    return true;
  }

  void Ready(uintptr_t Tag, short Events) override {
    std::lock_guard<std::mutex> g(Lock);
    if (Closed) return;
    if (Tag == 0) {
      // Disarmed until Accept has emptied the queue; poll would otherwise report the same waiting
      // connection again at once and flood the window with messages.
      AcceptArmed = false;
      PostMessage(Window, WM_SERVERSOCKET, ssAccept, 0);
      return;
    }
    auto it = Clients.find(uint32_t(Tag));
    if (it == Clients.end()) return;
    TWSocketClient::TState& c = *it->second;
    if ((Events & POLLOUT) && !c.Out.empty()) {
      ssize_t n = send(c.Fd, c.Out.data(), c.Out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) c.Out.erase(0, size_t(n));
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) c.Out.clear();
      if (c.Out.empty() && c.CloseAfterSend && !c.ClosePosted) {
        c.ClosePosted = true;
        PostMessage(Window, WM_SERVERSOCKET, ssClose, LPARAM(c.Id));
      }
    }
    // Hang-ups and errors go the way of input: recv in Serve then yields 0 or the error, and Serve
    // drops the client.
    if ((Events & (POLLIN | POLLHUP | POLLERR)) && c.ReadArmed) {
      c.ReadArmed = false;
      PostMessage(Window, WM_SERVERSOCKET, ssRead, LPARAM(c.Id));
    }
  }
};

// ---------------------------------------------------------------------------------
// TWSocketClient

TWSocketClient::TWSocketClient() : FState(std::make_shared<TState>()) {}

TWSocketClient::~TWSocketClient() = default;

// Returns the full length once the text is accepted, even if part of it still waits in Out; 0
// means nothing was taken or the client is being let go.
int32_t TWSocketClient::SendStr(const std::string& Text) {
  if (!FServer || Text.empty()) return 0;
  auto& server = *FServer->FState;
  bool overflow = false;
  {
    std::lock_guard<std::mutex> g(server.Lock);
    if (FState->Fd < 0 || FState->CloseAfterSend) return 0;
    FState->Out += Text;
    // Straight out when the socket takes it; the poller sends the rest.
    ssize_t n = send(FState->Fd, FState->Out.data(), FState->Out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) FState->Out.erase(0, size_t(n));
    // Checked after the send, so only what the kernel refused counts: of 100000 bytes with 50000
    // taken, 50000 stay, below the default 65536.
    if (FState->Out.size() > SocketServerBounds.MaxUnsent) {
      // A client that does not read its answers is let go.
      FState->Out.clear();
      overflow = true;
    }
  }
  // Close takes the same non-recursive Lock, hence the call outside the block. With Out emptied it
  // posts ssClose right away.
  if (overflow) {
    Close();
    return 0;
  }
  TSocketPoller::Instance().Wake();
  return int32_t(Text.size());
}

std::string TWSocketClient::ReceiveStr() {
  std::string s;
  s.swap(FReceived);
  return s;
}

// Output still queued delays the ssClose message until Ready has sent it; a second call does
// nothing.
void TWSocketClient::Close() {
  if (!FServer) return;
  auto& server = *FServer->FState;
  {
    std::lock_guard<std::mutex> g(server.Lock);
    if (FState->CloseAfterSend) return;
    FState->CloseAfterSend = true;
    FState->ReadArmed = false;
    if (FState->Out.empty() && !FState->ClosePosted) {
      FState->ClosePosted = true;
      PostMessage(server.Window, WM_SERVERSOCKET, ssClose, LPARAM(FState->Id));
    }
  }
  TSocketPoller::Instance().Wake();
}

void TWSocketClient::Deliver(const std::string& Data) {
  // The mark DropIdlest compares. In line mode a half-typed line does not renew it.
  FLastLine = ClockNow();
  FReceived = Data;
  if (OnDataAvailable) OnDataAvailable(this, 0);
}

void TWSocketClient::Received(const char* Data, size_t Count) {
  if (!LineMode) {
    Deliver(std::string(Data, Count));
    return;
  }
  std::string echo;
  auto flushEcho = [&] {
    if (!echo.empty()) SendStr(echo);
    echo.clear();
  };
  for (size_t i = 0; i < Count; ++i) {
    if (FState->CloseAfterSend) return;
    const char c = Data[i];
    // CR LF and CR NUL count as one line end: in "a\r\nb" the CR delivers "a" and the LF is
    // swallowed, even when it arrives in the next block.
    if (FLastCR && (c == '\n' || c == '\0')) {
      FLastCR = false;
      continue;
    }
    FLastCR = c == '\r';
    if (c == '\r' || c == '\n') {
      if (LineEcho) echo += "\r\n";
      // The echo leaves before the handler runs, so the answer follows the typed line on the
      // client's screen.
      flushEcho();
      if (FDiscarding) {
        FDiscarding = false;
        FLine.clear();
        continue;
      }
      // FLine is emptied before the handler runs, so an exception from it leaves no old text for
      // the next line.
      std::string line;
      line.swap(FLine);
      Deliver(line + LineEnd);
      continue;
    }
    if (LineEdit && (c == '\b' || c == '\x7f')) {
      if (!FLine.empty() && !FDiscarding) {
        FLine.pop_back();
        if (LineEcho) echo += "\b \b";
      }
      continue;
    }
    if (FDiscarding) continue;
    FLine += c;
    if (LineEcho) echo += c;
    // With the default bound 4096 characters pass and the 4097th starts the discarding.
    if (FLine.size() > SocketServerBounds.MaxLine) {
      flushEcho();
      FLine.clear();
      FDiscarding = true;
      if (OnLineTooLong) OnLineTooLong(this);
    }
  }
  flushEcho();
}

// ---------------------------------------------------------------------------------
// TWSocketServer

TWSocketServer::TWSocketServer(TComponent* AOwner) : TComponent(AOwner) {
  FWindow = AllocateHWnd(TWndMethod(this, &TWSocketServer::WndProc));
}

TWSocketServer::~TWSocketServer() {
  Close();
  DeallocateHWnd(FWindow);
}

int32_t TWSocketServer::ResolvePort(const std::string& Port) {
  if (Port.empty()) return -1;
  bool digits = Port.find_first_not_of("0123456789") == std::string::npos;
  if (digits) {
    // More than five characters are refused before stol, which could throw on a huge number;
    // "70000" parses and then fails the range test.
    long v = Port.size() > 5 ? -1 : std::stol(Port);
    return v >= 0 && v <= 65535 ? int32_t(v) : -1;
  }
  if (servent* s = getservbyname(Port.c_str(), "tcp")) return ntohs(uint16_t(s->s_port));
  // Built in for a system without a services database.
  if (strcasecmp(Port.c_str(), "telnet") == 0) return 23;
  if (strcasecmp(Port.c_str(), "http") == 0) return 80;
  return -1;
}

bool TWSocketServer::Listening() const { return FState != nullptr; }

void TWSocketServer::Listen() {
  // Old clients are dropped before the new address is tried; if that fails the server is left not
  // listening.
  Close();
  const int32_t port = ResolvePort(Port);
  if (port < 0) throw ESocketException("Unknown port \"" + Port + "\"");
  sockaddr_storage storage{};
  socklen_t length = 0;
  int family = AF_INET;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (inet_pton(AF_INET, Addr.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(uint16_t(port));
    length = sizeof *v4;
  } else if (inet_pton(AF_INET6, Addr.c_str(), &v6->sin6_addr) == 1) {
    family = AF_INET6;
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(uint16_t(port));
    length = sizeof *v6;
  } else {
    throw ESocketException("Invalid address \"" + Addr + "\"");
  }
  // The backlog asked is the largest there is: the kernel takes the system's maximum, so a
  // burst of clients waits in its queue rather than retrying its connection a second later.
  int fd = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int one = 1;
  if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || listen(fd, INT_MAX) != 0) {
    int e = errno;
    if (fd >= 0) close(fd);
    throw ESocketException("Cannot listen on " + Addr + ":" + std::to_string(port) + ": " + std::strerror(e));
  }
  sockaddr_storage bound{};
  socklen_t boundLength = sizeof bound;
  getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLength);
  FBoundPort = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&bound)->sin_port
                                       : reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
  FState = std::make_shared<TState>();
  FState->ListenFd = fd;
  FState->Window = FWindow;
  // From here the poller's thread may call Watch, so descriptor and window are set before.
  TSocketPoller::Instance().Add(FState);
}

void TWSocketServer::Close() {
  if (!FState) return;
  {
    std::lock_guard<std::mutex> g(FState->Lock);
    FState->Closed = true;
    if (FState->ListenFd >= 0) close(FState->ListenFd);
    FState->ListenFd = -1;
  }
  while (!FClients.empty()) Drop(FClients.back(), 0);
  // Released after the drops, which close the descriptors only while FState is set.
  FState.reset();
  MSG msg;
  // The next Listen numbers clients from 1 again; a stale message for id 1 would otherwise reach
  // the wrong client.
  while (PeekMessage(&msg, FWindow, WM_SERVERSOCKET, WM_SERVERSOCKET, PM_REMOVE)) {
  }
  TSocketPoller::Instance().Wake();
}

TWSocketClient* TWSocketServer::Find(uint32_t Id) const {
  for (TWSocketClient* c : FClients)
    if (c->FState->Id == Id) return c;
  return nullptr;
}

void TWSocketServer::Accept() {
  for (;;) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    int fd = accept4(FState->ListenFd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) break;
    if (int32_t(FClients.size()) >= SocketServerBounds.MaxClients && !DropIdlest()) {
      // One more than the bound: told so, and let go at once.
      ssize_t n = send(fd, BusyAnswer.data(), BusyAnswer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      (void)n;
      close(fd);
      continue;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    char address[INET6_ADDRSTRLEN] = "";
    if (peer.ss_family == AF_INET)
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&peer)->sin_addr, address, sizeof address);
    else if (peer.ss_family == AF_INET6)
      inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&peer)->sin6_addr, address, sizeof address);
    TWSocketClient* client = ClientClass ? ClientClass() : new TWSocketClient;
    client->FServer = this;
    client->FPeerAddr = address;
    client->FLastLine = ClockNow();
    {
      std::lock_guard<std::mutex> g(FState->Lock);
      client->FState->Id = FState->NextId++;
      client->FState->Fd = fd;
      FState->Clients[client->FState->Id] = client->FState;
    }
    FClients.push_back(client);
    try {
      if (OnClientConnect) OnClientConnect(this, client, 0);
    } catch (const std::exception& e) {
      bool canClose = true;
      if (OnBgException) OnBgException(this, e, canClose);
      if (canClose) client->Close();
    }
  }
  std::lock_guard<std::mutex> g(FState->Lock);
  FState->AcceptArmed = true;
}

bool TWSocketServer::DropIdlest() {
  TWSocketClient* idlest = nullptr;
  for (TWSocketClient* c : FClients)
    if (!idlest || c->FLastLine < idlest->FLastLine) idlest = c;
  // The clock counts nanoseconds: 10000 ms becomes 10,000,000,000, which needs the 64-bit product.
  if (!idlest || ClockNow() - idlest->FLastLine < int64_t(SocketServerBounds.IdleMs) * 1000000) return false;
  {
    std::lock_guard<std::mutex> g(FState->Lock);
    if (idlest->FState->Fd >= 0) {
      ssize_t n = send(idlest->FState->Fd, BusyAnswer.data(), BusyAnswer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      (void)n;
    }
  }
  Drop(idlest, 0);
  return true;
}

// The client is off both lists and its descriptor closed before the event, so the handler still
// has a valid object but SendStr on it returns 0. It is deleted last; callers must not use it
// afterwards.
void TWSocketServer::Drop(TWSocketClient* Client, int32_t Error) {
  std::erase(FClients, Client);
  if (FState) {
    std::lock_guard<std::mutex> g(FState->Lock);
    FState->Clients.erase(Client->FState->Id);
    if (Client->FState->Fd >= 0) close(Client->FState->Fd);
    Client->FState->Fd = -1;
  }
  if (OnClientDisconnect) OnClientDisconnect(this, Client, Error);
  delete Client;
}

void TWSocketServer::Serve(uint32_t Id, bool, bool) {
  TWSocketClient* client = Find(Id);
  if (!client) return;
  char buffer[4096];
  ssize_t n;
  // A full buffer means more may wait; a short read means the socket was drained for now. If
  // exactly 4096 bytes were waiting, the next recv ends with EAGAIN and the client stays.
  do {
    n = recv(client->FState->Fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      try {
        client->Received(buffer, size_t(n));
      } catch (const std::exception& e) {
        bool canClose = true;
        if (client->OnBgException) client->OnBgException(client, e, canClose);
        if (canClose) client->Close();
      }
      if (client->FState->CloseAfterSend) return;
    }
  } while (n == sizeof buffer);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
    Drop(client, n == 0 ? 0 : errno);
    return;
  }
  {
    std::lock_guard<std::mutex> g(FState->Lock);
    client->FState->ReadArmed = !client->FState->CloseAfterSend;
  }
  TSocketPoller::Instance().Wake();
}

void TWSocketServer::WndProc(TMessage& Message) {
  if (Message.Msg != WM_SERVERSOCKET) {
    Message.Result = DefWindowProc(FWindow, Message.Msg, Message.WParam, Message.LParam);
    return;
  }
  if (!FState) return;
  switch (Message.WParam) {
    case ssAccept: Accept(); break;
    case ssRead: Serve(uint32_t(Message.LParam), true, false); break;
    case ssClose:
      if (TWSocketClient* c = Find(uint32_t(Message.LParam))) Drop(c, 0);
      break;
  }
  // Accept and Drop do not wake the poller themselves and rely on this call.
  TSocketPoller::Instance().Wake();
}
