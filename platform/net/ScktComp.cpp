/*
 * Connects, sends and receives over TCP for TClientSocket in two modes that share TState. In
 * non-blocking mode SetActive gives a new state to the poller, whose thread resolves, connects and
 * watches it, and posts results to the component's window, where WndProc turns them into events.
 * In blocking mode OpenBlocking does that work on the calling thread, or takes an in-memory pipe,
 * and the state never reaches the poller. Connect failures of both modes end in Error, which
 * closes before it reports.
 */
#include "net/ScktComp.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "net/InProc.h"
#include "net/SocketPoller.h"

// Posted to a socket's window: wParam the event, lParam the error code.
inline constexpr UINT CM_SOCKETMESSAGE = WM_USER + 0x0701;
enum : WPARAM { seConnect = 1, seRead, seClose, seError, seLookupError };

namespace {

void PostSocketEvent(HWND Window, WPARAM Event, LPARAM Code) {
  if (Window) PostMessage(Window, CM_SOCKETMESSAGE, Event, Code);
}

}  // namespace

// Shared by the component and the poller, so it outlives whichever lets go first. Lock guards the
// fields once the poller has it; Closed is final, and a reopened socket gets a new state.
struct TClientSocket::TState : TSocketWatcher {
  std::mutex Lock;
  int Fd = -1;
  HWND Window = nullptr;
  std::string Host;
  int Port = 0;
  bool Resolve = false;     // waits for the poller's look-up and connect
  bool Connecting = false;  // connect in progress
  bool Connected = false;
  bool WantRead = false;  // armed for the next read event
  bool Closed = false;
  std::shared_ptr<TInprocPipe> Inproc;  // a connection of the in-memory transport

  bool Watch(std::vector<pollfd>& Fds, std::vector<uintptr_t>& Tags) override {
    bool resolve;
    {
      std::lock_guard<std::mutex> g(Lock);
      if (Closed) return false;
      resolve = Resolve;
    }
    // The look-up can block for long, so it runs without Lock; otherwise SetActive(false) would
    // wait for it on the owner's thread.
    if (resolve) Start();
    std::lock_guard<std::mutex> g(Lock);
    if (Fd < 0 || Closed) return true;
    // While a read event is unhandled neither flag is set, so the socket is left out of this poll
    // but stays watched.
    short events = Connecting ? POLLOUT : WantRead ? POLLIN : 0;
    if (events) {
      Fds.push_back({Fd, events, 0});
      Tags.push_back(0);
    }
    return true;
  }

  void Ready(uintptr_t, short) override {
    std::lock_guard<std::mutex> g(Lock);
    if (Closed) return;
    if (Connecting) {
      int error = 0;
      socklen_t length = sizeof error;
      // Writable only means the connect has ended; SO_ERROR tells whether it succeeded.
      getsockopt(Fd, SOL_SOCKET, SO_ERROR, &error, &length);
      Connecting = false;
      if (error) {
        PostSocketEvent(Window, seError, error);
      } else {
        Connected = true;
        WantRead = true;
        PostSocketEvent(Window, seConnect, 0);
      }
    } else if (WantRead) {
      // One read event at a time: armed again once it was handled.
      WantRead = false;
      char probe;
      // Peeking leaves the byte for the reader; a result of 0 means the peer has closed.
      ssize_t n = recv(Fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
      PostSocketEvent(Window, n == 0 ? seClose : seRead, 0);
    }
  }

  // The look-up and the non-blocking connect, on the poller's thread.
  void Start() {
    addrinfo hints{}, *found = nullptr;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    std::string port = std::to_string(Port);
    int r = getaddrinfo(Host.c_str(), port.c_str(), &hints, &found);
    std::lock_guard<std::mutex> g(Lock);
    Resolve = false;
    // The owner may have closed during the look-up; a socket made now would have no one to close
    // it.
    if (Closed) {
      if (found) freeaddrinfo(found);
      return;
    }
    if (r != 0 || !found) {
      PostSocketEvent(Window, seLookupError, r);
      return;
    }
    int fd = socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0 || (connect(fd, found->ai_addr, found->ai_addrlen) != 0 && errno != EINPROGRESS)) {
      // Saved first, because close may overwrite errno.
      int e = errno;
      if (fd >= 0) close(fd);
      freeaddrinfo(found);
      PostSocketEvent(Window, seError, e);
      return;
    }
    freeaddrinfo(found);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    Fd = fd;
    Connecting = true;
  }
};

TClientSocket::TClientSocket(TComponent* AOwner) : TComponent(AOwner) {
  FWindow = AllocateHWnd(TWndMethod(this, &TClientSocket::WndProc));
}

TClientSocket::~TClientSocket() {
  // Clears the state's Window under its lock, so the poller posts nothing to the handle freed
  // next.
  SetActive(false);
  DeallocateHWnd(FWindow);
}

void TClientSocket::OpenBlocking() {
  FState = std::make_shared<TState>();
  // Set before connecting, so that SetActive(false) inside Error isn't skipped as a repeat and
  // drops the state.
  FActive = true;
  if (FHost.rfind(InprocPrefix, 0) == 0) {
    auto pipe = TInprocAccess::Connect(FHost, FPort);
    if (!pipe) {
      Error(eeConnect, ECONNREFUSED);
      return;
    }
    {
      std::lock_guard<std::mutex> g(FState->Lock);
      FState->Inproc = pipe;
      FState->Connected = true;
    }
    if (OnConnect) OnConnect(this, &FSocket);
    return;
  }
  addrinfo hints{}, *found = nullptr;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  std::string port = std::to_string(FPort);
  if (getaddrinfo(FHost.c_str(), port.c_str(), &hints, &found) != 0 || !found) {
    Error(eeLookup, 11001);  // WSAHOST_NOT_FOUND
    return;
  }
  // Non-blocking even here, so that poll can limit the connect to ConnectTimeoutMs.
  int fd = socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int error = 0;
  if (fd < 0) {
    error = errno;
  } else if (connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
    if (errno != EINPROGRESS) {
      error = errno;
    } else {
      pollfd p{fd, POLLOUT, 0};
      int r = poll(&p, 1, int(ConnectTimeoutMs));
      if (r <= 0) {
        error = r == 0 ? ETIMEDOUT : errno;
      } else {
        socklen_t length = sizeof error;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
      }
    }
  }
  freeaddrinfo(found);
  if (error) {
    // The state doesn't hold fd yet, so Error's SetActive(false) wouldn't close it.
    if (fd >= 0) close(fd);
    Error(eeConnect, error);
    return;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  {
    std::lock_guard<std::mutex> g(FState->Lock);
    FState->Fd = fd;
    FState->Connected = true;
  }
  if (OnConnect) OnConnect(this, &FSocket);
}

void TClientSocket::SetActive(bool Value) {
  // Repeats do nothing, so a handler may close the socket and the code after it may close again.
  if (Value == FActive) return;
  if (Value && FClientType == ctBlocking) {
    OpenBlocking();
    return;
  }
  if (Value) {
    // Filled without the lock, as no other thread sees the state before Add.
    FState = std::make_shared<TState>();
    FState->Window = FWindow;
    FState->Host = FHost;
    FState->Port = FPort;
    FState->Resolve = true;
    FActive = true;
    TSocketPoller::Instance().Add(FState);
    return;
  }
  FActive = false;
  if (FState) {
    std::lock_guard<std::mutex> g(FState->Lock);
    FState->Closed = true;
    FState->Window = nullptr;
    if (FState->Inproc) TInprocAccess::Close(*FState->Inproc);
    if (FState->Fd >= 0) {
      close(FState->Fd);
      FState->Fd = -1;
    }
    FState->Connected = false;
  }
  // Outside the block above: this may free the state, and its mutex must be unlocked by then.
  FState.reset();
  // The poller then finds Closed in Watch and lets go of its reference.
  TSocketPoller::Instance().Wake();
}

void TClientSocket::Error(TErrorEvent Event, int32_t Code) {
  int32_t code = Code;
  // Closed before OnError runs, so the handler finds the socket inactive. It gets the code by
  // reference: setting it to 0 suppresses the exception, otherwise ESocketError is thrown into the
  // caller.
  SetActive(false);
  if (OnError) OnError(this, &FSocket, Event, code);
  if (code != 0)
    throw ESocketError("Windows socket error: " + std::string(std::strerror(code)) + " (" + std::to_string(code) + ")");
}

void TClientSocket::WndProc(TMessage& Message) {
  if (Message.Msg != CM_SOCKETMESSAGE) {
    Message.Result = DefWindowProc(FWindow, Message.Msg, Message.WParam, Message.LParam);
    return;
  }
  // Drops events still queued when the socket was closed.
  if (!FActive) return;
  switch (Message.WParam) {
    case seConnect:
      if (OnConnect) OnConnect(this, &FSocket);
      break;
    case seRead: {
      if (OnRead) OnRead(this, &FSocket);
      // OnRead may have closed the socket, which clears FState. Otherwise reading is armed again,
      // and bytes the handler left unread bring a new event.
      if (FState) {
        std::lock_guard<std::mutex> g(FState->Lock);
        FState->WantRead = FState->Connected;
      }
      TSocketPoller::Instance().Wake();
      break;
    }
    case seClose:
      if (OnDisconnect) OnDisconnect(this, &FSocket);
      SetActive(false);
      break;
    case seError: Error(eeConnect, int32_t(Message.LParam)); break;
    case seLookupError: Error(eeLookup, 11001); break;  // WSAHOST_NOT_FOUND
  }
}

int32_t TCustomWinSocket::SendText(const std::string& Text) {
  auto s = FOwner->FState;
  if (!s) return 0;
  if (s->Inproc) return TInprocAccess::Send(*s->Inproc, Text.data(), Text.size()) ? int32_t(Text.size()) : 0;
  size_t sent = 0;
  while (sent < Text.size()) {
    int fd;
    {
      std::lock_guard<std::mutex> g(s->Lock);
      // Looked up anew each round, so a close in between ends the loop with a partial count: 6000
      // of 10000 bytes taken returns 6000.
      fd = s->Connected ? s->Fd : -1;
    }
    if (fd < 0) break;
    ssize_t n = send(fd, Text.data() + sent, Text.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += size_t(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 1000);
    } else {
      break;
    }
  }
  return int32_t(sent);
}

std::string TCustomWinSocket::ReceiveText() {
  auto s = FOwner->FState;
  std::string text;
  if (!s) return text;
  if (s->Inproc) {
    char buffer[4096];
    int32_t n;
    while ((n = TInprocAccess::Receive(*s->Inproc, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
    return text;
  }
  std::lock_guard<std::mutex> g(s->Lock);
  if (s->Fd < 0) return text;
  char buffer[4096];
  for (;;) {
    ssize_t n = recv(s->Fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n <= 0) break;
    text.append(buffer, size_t(n));
  }
  return text;
}

bool TCustomWinSocket::Connected() const {
  auto s = FOwner->FState;
  if (!s) return false;
  std::lock_guard<std::mutex> g(s->Lock);
  return s->Connected;
}

int32_t TCustomWinSocket::SendBuf(const void* Buffer, int32_t Count) {
  auto s = FOwner->FState;
  if (!s || Count < 0) return -1;
  if (s->Inproc) {
    if (TInprocAccess::Send(*s->Inproc, static_cast<const char*>(Buffer), size_t(Count))) return Count;
    FOwner->Error(eeSend, EPIPE);
    // Reached only when OnError set the code to 0; otherwise Error has thrown.
    return -1;
  }
  int fd;
  {
    std::lock_guard<std::mutex> g(s->Lock);
    fd = s->Connected ? s->Fd : -1;
  }
  if (fd < 0) return -1;
  int32_t sent = 0;
  while (sent < Count) {
    // MSG_NOSIGNAL makes a broken connection return EPIPE instead of raising SIGPIPE, which would
    // end the process by default.
    ssize_t n = send(fd, static_cast<const char*>(Buffer) + sent, size_t(Count - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += int32_t(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      // A peer that takes nothing for the connect time is given up.
      if (poll(&p, 1, int(FOwner->ConnectTimeoutMs)) > 0) continue;
      // n is still -1 here, so the Error call below reports this ETIMEDOUT.
      errno = ETIMEDOUT;
    }
    FOwner->Error(eeSend, n < 0 ? errno : EPIPE);
    return -1;
  }
  return sent;
}

int32_t TCustomWinSocket::ReceiveBuf(void* Buffer, int32_t Count) {
  auto s = FOwner->FState;
  if (!s || Count <= 0) return 0;
  if (s->Inproc) {
    int32_t n = TInprocAccess::Receive(*s->Inproc, static_cast<char*>(Buffer), size_t(Count));
    // The pipe gives -1 only after its queued bytes are drained, so OnDisconnect doesn't run ahead
    // of unread data.
    if (n < 0) {
      if (FOwner->OnDisconnect) FOwner->OnDisconnect(FOwner, this);
      FOwner->SetActive(false);
    }
    return n;
  }
  int fd;
  {
    std::lock_guard<std::mutex> g(s->Lock);
    fd = s->Fd;
  }
  if (fd < 0) return -1;
  ssize_t n = recv(fd, Buffer, size_t(Count), MSG_DONTWAIT);
  if (n > 0) return int32_t(n);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
  if (n == 0) {
    if (FOwner->OnDisconnect) FOwner->OnDisconnect(FOwner, this);
    FOwner->SetActive(false);
    return -1;
  }
  FOwner->Error(eeReceive, errno);
  return -1;
}

bool TCustomWinSocket::WaitForData(uint32_t TimeoutMs) {
  auto s = FOwner->FState;
  if (!s) return false;
  if (s->Inproc) return TInprocAccess::Wait(*s->Inproc, TimeoutMs);
  int fd;
  {
    std::lock_guard<std::mutex> g(s->Lock);
    fd = s->Fd;
  }
  if (fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  // A peer's close also makes the socket readable, so true can mean that the next ReceiveBuf
  // returns -1 rather than data.
  return poll(&p, 1, int(TimeoutMs)) > 0;
}
