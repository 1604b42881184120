/*
 * Offers the Win32 serial calls over two kinds of port: a Linux terminal, or one end of an
 * in-memory pair. Opening a name or target builds a TCommPort, and the API functions look it up by
 * handle and work under its lock. Writes are queued: a watcher thread sends them for a terminal,
 * while a pair end copies them straight into its peer's input. Events pass through Signal, which
 * feeds the callback and the single pending wait. Asynchronous results travel in the caller's
 * OVERLAPPED, filled by Complete and read by GetOverlappedResult.
 */
#include "serial/Comm.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "serial/CommTty.h"
#include "win/Files.h"
#include "win/Registry.h"
#include "win/Sync.h"

namespace {

inline constexpr DWORD StatusSuccess = 0;

// Lets an API function set the last error and return FALSE in one statement.
BOOL Fail(DWORD Error) {
  SetLastError(Error);
  return FALSE;
}

// A busy device maps to access denied, the same code OpenTarget gives for a pair end already in
// use.
DWORD CommErrorFromErrno(int E) {
  switch (E) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EBUSY: return ERROR_ACCESS_DENIED;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENODEV:
    case ENXIO:
    case EIO: return ERROR_DEVICE_NOT_CONNECTED;
    default: return ERROR_GEN_FAILURE;
  }
}

// The status is stored last and read first, with ordering: a thread that sees it done
// sees the count too.
void Complete(OVERLAPPED* Ov, DWORD Status, DWORD Bytes) {
  __atomic_store_n(&Ov->InternalHigh, ULONG_PTR(Bytes), __ATOMIC_RELAXED);
  __atomic_store_n(&Ov->Internal, ULONG_PTR(Status), __ATOMIC_RELEASE);
  // The event comes after the status, so a thread woken by it finds the final result.
  if (Ov->hEvent) SetEvent(Ov->hEvent);
}

// Owns a copy of the bytes; Done counts those already handed to the terminal. Ov belongs to the
// caller and must stay valid until Complete has run on it.
struct TPendingWrite {
  std::vector<uint8_t> Data;
  size_t Done = 0;
  OVERLAPPED* Ov = nullptr;
};

class TCommPort;

// The two ends of an in-memory pair share one lock.
struct TPairLink {
  std::mutex Lock;
  // Non-owning pointers, set in OpenTarget and cleared in Closing, both under Lock. Null means
  // that end is not open.
  TCommPort* Ends[2] = {nullptr, nullptr};
};

// Guards the map only, and is released before a link's own lock is taken. Entries stay after both
// ends close, so a later open of the name finds the same link.
std::mutex PairsLock;
std::map<std::string, std::shared_ptr<TPairLink>>& Pairs() {
  static std::map<std::string, std::shared_ptr<TPairLink>> P;
  return P;
}

// Pair is set for a pair end, and Fd and WakeFd are used for a terminal. Queues, lines and wait
// fields are guarded by Lock().
class TCommPort : public TDeviceObject {
 public:
  // Pair end.
  std::shared_ptr<TPairLink> Pair;
  // Index into Ends: target text "1" is 0 and "2" is 1.
  int End = 0;
  std::deque<uint8_t> In;
  // Terminal.
  int Fd = -1;
  // An eventfd that cuts the watcher's poll short when there is something to send or the port
  // closes.
  int WakeFd = -1;
  std::thread Watcher;
  std::atomic<bool> Stopping{false};
  std::mutex OwnLock;
  // Input queue length at the last look; EV_RXCHAR is raised when the queue has grown past it.
  size_t SeenIn = 0;
  DWORD LastModem = 0;
  // Set once a write is fully handed over, and held until the output queue drains and EV_TXEMPTY
  // can be raised.
  bool TxWatch = false;

  DCB Dcb;
  COMMTIMEOUTS Timeouts;
  DWORD InQueueSize = 4096;
  DWORD OutQueueSize = 4096;
  bool Dtr = false;
  bool Rts = false;
  DWORD Mask = 0;
  // Events that matched Mask and that no wait has collected yet.
  DWORD History = 0;
  // The caller's variable for the result, meaningful only while WaitOv is set.
  DWORD* WaitMask = nullptr;
  OVERLAPPED* WaitOv = nullptr;
  std::deque<TPendingWrite> Writes;

  // Pair is set before the port is handed out and never changes, so the same mutex is chosen for
  // the port's whole life.
  std::mutex& Lock() { return Pair ? Pair->Lock : OwnLock; }
  TCommPort* Peer() { return Pair ? Pair->Ends[1 - End] : nullptr; }

  BOOL Control(DWORD, const void*, DWORD, void*, DWORD, DWORD& Returned, DWORD& Error) override {
    Returned = 0;
    Error = ERROR_INVALID_FUNCTION;
    return FALSE;
  }
  BOOL Read(void* Buffer, DWORD Count, DWORD* Done, OVERLAPPED* Overlapped) override;
  BOOL Write(const void* Buffer, DWORD Count, DWORD* Done, OVERLAPPED* Overlapped) override;

  // Runs under the port lock, which is not recursive, so a callback that calls back into this
  // port, or into its pair peer, would deadlock.
  std::function<void(DWORD)> Notify;

  // Under the lock: records events the mask asks for and completes a pending wait.
  void Signal(DWORD Events) {
    // The callback gets the events unfiltered, whereas a wait sees only those in Mask.
    if (Notify && Events) Notify(Events);
    History |= Events & Mask;
    if (WaitOv && History) {
      *WaitMask = History;
      // Each event is handed over once. Several that arrive before a wait merge into one mask.
      History = 0;
      OVERLAPPED* ov = WaitOv;
      WaitOv = nullptr;
      WaitMask = nullptr;
      Complete(ov, StatusSuccess, 0);
    }
  }

  DWORD ModemStatus() {
    if (Fd >= 0) return mmserial::tty::ModemStatus(Fd);
    TCommPort* peer = Peer();
    if (!peer) return 0;
    DWORD s = 0;
    // Crossed wiring: the peer's RTS appears here as CTS, its DTR as both DSR and RLSD. Without a
    // peer all lines read low.
    if (peer->Rts) s |= MS_CTS_ON;
    if (peer->Dtr) s |= MS_DSR_ON | MS_RLSD_ON;
    return s;
  }

  // Output flow for a pair end: CTS or DSR low holds the writes back.
  bool MayWrite() {
    DWORD s = ModemStatus();
    // With a flow flag set and no peer, the status is 0 and writes stay queued until a peer opens
    // and raises the line.
    if ((Dcb.Flags & DCB_fOutxCtsFlow) && !(s & MS_CTS_ON)) return false;
    if ((Dcb.Flags & DCB_fOutxDsrFlow) && !(s & MS_DSR_ON)) return false;
    return true;
  }

  // Under the lock: delivers what may go to the peer now.
  void PumpPairWrites() {
    TCommPort* peer = Peer();
    bool any = false;
    while (!Writes.empty() && MayWrite()) {
      TPendingWrite& w = Writes.front();
      // With no peer and no flow control the bytes are dropped, yet the write still completes with
      // its full size.
      if (peer) {
        peer->In.insert(peer->In.end(), w.Data.begin() + w.Done, w.Data.end());
        any = true;
      }
      Complete(w.Ov, StatusSuccess, DWORD(w.Data.size()));
      Writes.pop_front();
    }
    // Signalled once after the loop, so several queued writes give the peer a single EV_RXCHAR.
    if (any) peer->Signal(EV_RXCHAR);
    if (Writes.empty() && any) Signal(EV_TXEMPTY);
  }

  // Under the lock: a line of this end changed; the peer sees it.
  void LineChanged(DWORD PeerEvents) {
    TCommPort* peer = Peer();
    if (!peer) return;
    peer->Signal(PeerEvents);
    // The peer's CTS or DSR may just have risen, which releases writes it was holding.
    peer->PumpPairWrites();
  }

  void Wake() {
    if (WakeFd >= 0) {
      uint64_t one = 1;
      // A nonzero counter makes poll return at once. A pair end has no WakeFd, so Wake does
      // nothing there.
      ssize_t r = ::write(WakeFd, &one, sizeof one);
      (void)r;
    }
  }

  void WatchLoop();

  ~TCommPort() override {
    // Covers a port released without Closing, since destroying a joinable thread ends the program.
    // After Closing, nothing is left to do here.
    if (Watcher.joinable()) {
      Stopping = true;
      Wake();
      Watcher.join();
    }
    if (Fd >= 0) ::close(Fd);
    if (WakeFd >= 0) ::close(WakeFd);
  }

  void Closing() override {
    if (Fd >= 0) {
      Stopping = true;
      Wake();
      // The join must come before the lock is taken: the watcher needs that lock to finish its
      // round, and holding it here would deadlock.
      if (Watcher.joinable()) Watcher.join();
    }
    std::lock_guard<std::mutex> g(Lock());
    // Unfinished writes are completed as aborted, with the count already sent, so that no thread
    // waits on them for ever.
    for (TPendingWrite& w : Writes) Complete(w.Ov, ERROR_OPERATION_ABORTED, DWORD(w.Done));
    Writes.clear();
    if (WaitOv) {
      *WaitMask = 0;
      Complete(WaitOv, ERROR_OPERATION_ABORTED, 0);
      WaitOv = nullptr;
    }
    Notify = nullptr;
    if (Pair) {
      bool hadDtr = Dtr, hadRts = Rts;
      // Cleared before the peer is told, because the peer's modem status is computed from these
      // two fields.
      Dtr = Rts = false;
      if (hadDtr || hadRts) LineChanged((hadDtr ? EV_DSR | EV_RLSD : 0) | (hadRts ? EV_CTS : 0));
      Pair->Ends[End] = nullptr;
    }
    // The watcher has ended by now, so it cannot poll a descriptor number that the system has
    // given to something else.
    if (Fd >= 0) {
      ::close(Fd);
      Fd = -1;
    }
    if (WakeFd >= 0) {
      ::close(WakeFd);
      WakeFd = -1;
    }
  }
};

void TCommPort::WatchLoop() {
  while (!Stopping) {
    bool wantOut;
    {
      std::lock_guard<std::mutex> g(OwnLock);
      wantOut = !Writes.empty();
    }
    // POLLOUT is requested only with data queued; an idle terminal is usually writable, and poll
    // would return at once every round.
    pollfd fds[2] = {{Fd, short(POLLIN | (wantOut ? POLLOUT : 0)), 0}, {WakeFd, POLLIN, 0}};
    // Short rounds while something is watched that poll cannot see (queue drain, lines).
    ::poll(fds, 2, 10);
    // Reading resets the counter; left nonzero, it would make every later poll return immediately.
    if (fds[1].revents & POLLIN) {
      uint64_t v;
      ssize_t r = ::read(WakeFd, &v, sizeof v);
      (void)r;
    }
    if (Stopping) break;
    // Held for the rest of the round, as the queue, SeenIn and Signal all require it.
    std::lock_guard<std::mutex> g(OwnLock);
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
      for (TPendingWrite& w : Writes) Complete(w.Ov, ERROR_DEVICE_NOT_CONNECTED, DWORD(w.Done));
      Writes.clear();
      // A terminal whose other side is gone: nothing more will happen on it.
      if (fds[0].revents & POLLNVAL) break;
    }
    while (!Writes.empty()) {
      TPendingWrite& w = Writes.front();
      ssize_t n = ::write(Fd, w.Data.data() + w.Done, w.Data.size() - w.Done);
      // An interrupted call is retried at once, while EAGAIN leaves the write at the front for a
      // later round.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) break;
      if (n < 0) {
        Complete(w.Ov, CommErrorFromErrno(errno), DWORD(w.Done));
        Writes.pop_front();
        continue;
      }
      w.Done += size_t(n);
      // A partial write stays queued: if 60 of 100 bytes were taken, the next round continues at
      // byte 60.
      if (w.Done < w.Data.size()) break;
      Complete(w.Ov, StatusSuccess, DWORD(w.Done));
      Writes.pop_front();
      // The write is complete once the terminal has taken its bytes; they may still be in the
      // output queue, which is why EV_TXEMPTY is left for later.
      TxWatch = true;
    }
    DWORD events = 0;
    size_t inQ = size_t(mmserial::tty::InQueue(Fd));
    if (inQ > SeenIn) events |= EV_RXCHAR;
    SeenIn = inQ;
    if (TxWatch && Writes.empty() && mmserial::tty::OutQueue(Fd) == 0) {
      TxWatch = false;
      events |= EV_TXEMPTY;
    }
    DWORD modem = mmserial::tty::ModemStatus(Fd);
    // Exclusive or leaves just the lines that differ from the previous round.
    DWORD changed = modem ^ LastModem;
    LastModem = modem;
    if (changed & MS_CTS_ON) events |= EV_CTS;
    if (changed & MS_DSR_ON) events |= EV_DSR;
    if (changed & MS_RLSD_ON) events |= EV_RLSD;
    // CTS, DSR and RLSD report both edges, but the ring line only its fall, giving one event per
    // ring.
    if ((changed & MS_RING_ON) && !(modem & MS_RING_ON)) events |= EV_RING;
    if (events) Signal(events);
  }
}

// The returned shared_ptr keeps the port object alive during a call even if another thread closes
// the handle.
std::shared_ptr<TCommPort> PortOf(HANDLE File) {
  auto port = ReferenceHandleAs<TCommPort>(File);
  if (!port) SetLastError(ERROR_INVALID_HANDLE);
  return port;
}

}  // namespace

namespace mmserial {

bool IsCommPortName(const std::string& Name, int* Number) {
  std::string s = Name;
  if (s.rfind("\\\\.\\", 0) == 0) s = s.substr(4);
  if (s.size() < 4 || std::toupper((unsigned char)s[0]) != 'C' || std::toupper((unsigned char)s[1]) != 'O' ||
      std::toupper((unsigned char)s[2]) != 'M')
    return false;
  int n = 0;
  for (size_t i = 3; i < s.size(); ++i) {
    // The bound is tested before the digit is added, so n never passes 2559 and cannot overflow.
    if (!std::isdigit((unsigned char)s[i]) || n > 255) return false;
    n = n * 10 + (s[i] - '0');
  }
  // Refuses COM0, as port numbers start at 1.
  if (n < 1) return false;
  if (Number) *Number = n;
  return true;
}

// COM1 defaults to /dev/ttyS0. A string value named after the port in the user's registry settings
// replaces that default.
std::string CommPortTarget(int Number) {
  std::string name = "COM" + std::to_string(Number);
  std::string target = "/dev/ttyS" + std::to_string(Number - 1);
  HKEY key;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Drennic\\Serial", 0, KEY_READ, &key) == ERROR_SUCCESS) {
    char buffer[1024];
    DWORD type = 0, size = sizeof buffer;
    // Only non-empty REG_SZ data counts. The copy stops at the terminator, or at size if the
    // stored data has none.
    if (RegQueryValueEx(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) == ERROR_SUCCESS &&
        type == REG_SZ && size > 0)
      target.assign(buffer, strnlen(buffer, size));
    RegCloseKey(key);
  }
  return target;
}

bool CommTargetPresent(const std::string& Target) {
  if (Target.rfind("pair:", 0) != 0) return access(Target.c_str(), F_OK) == 0;
  size_t colon = Target.rfind(':');
  // For "pair:demo:2" the last colon is at 9, giving a name of 4 characters from position 5. With
  // no second colon the name is empty and is not found.
  std::string pairName = Target.substr(5, colon > 5 ? colon - 5 : 0);
  int end = Target.substr(colon + 1) == "1" ? 0 : 1;
  std::shared_ptr<TPairLink> link;
  {
    std::lock_guard<std::mutex> g(PairsLock);
    // A lookup with find, unlike the index operator, creates no entry for a name that is merely
    // being probed.
    auto it = Pairs().find(pairName);
    if (it == Pairs().end()) return false;
    link = it->second;
  }
  std::lock_guard<std::mutex> g(link->Lock);
  // A pair target counts as present when the opposite end is open, not the end it names.
  return link->Ends[1 - end] != nullptr;
}

// An empty function turns the callback off. Because of the lock, the old one is no longer running
// when this returns. A bad handle is ignored and leaves the last error alone.
void SetCommNotify(HANDLE File, std::function<void(DWORD Events)> Notify) {
  auto port = ReferenceHandleAs<TCommPort>(File);
  if (!port) return;
  std::lock_guard<std::mutex> g(port->Lock());
  port->Notify = std::move(Notify);
}

}  // namespace mmserial

namespace {

// Returns null with Error set on failure; on success Error is left as it was.
std::shared_ptr<TCommPort> OpenTarget(const std::string& Target, DWORD& Error) {
  const std::string target = Target;
  auto port = std::make_shared<TCommPort>();
  if (target.rfind("pair:", 0) == 0) {
    size_t colon = target.rfind(':');
    std::string pairName = target.substr(5, colon > 5 ? colon - 5 : 0);
    std::string endText = colon != std::string::npos ? target.substr(colon + 1) : "";
    if (pairName.empty() || (endText != "1" && endText != "2")) {
      Error = ERROR_FILE_NOT_FOUND;
      return nullptr;
    }
    std::shared_ptr<TPairLink> link;
    {
      std::lock_guard<std::mutex> g(PairsLock);
      auto& slot = Pairs()[pairName];
      // Whichever end opens first creates the link, and the other end then finds it by name.
      if (!slot) slot = std::make_shared<TPairLink>();
      link = slot;
    }
    std::lock_guard<std::mutex> g(link->Lock);
    int end = endText == "1" ? 0 : 1;
    // An end can be open only once at a time.
    if (link->Ends[end]) {
      Error = ERROR_ACCESS_DENIED;
      return nullptr;
    }
    port->Pair = link;
    port->End = end;
    link->Ends[end] = port.get();
  } else {
    int fd = mmserial::tty::Open(target);
    if (fd < 0) {
      Error = CommErrorFromErrno(errno);
      return nullptr;
    }
    port->Fd = fd;
    port->WakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Taken before the watcher starts, so lines already high and bytes already waiting do not
    // count as changes.
    port->LastModem = mmserial::tty::ModemStatus(fd);
    port->SeenIn = size_t(mmserial::tty::InQueue(fd));
    // A raw pointer, because a shared_ptr held by the thread would keep the port alive and its
    // destructor would never stop the thread.
    TCommPort* raw = port.get();
    port->Watcher = std::thread([raw] { raw->WatchLoop(); });
  }
  return port;
}

// The names "COMn" and "\\.\COMn" open the port the settings map them to.
bool IsCommName(const std::string& Name) { return mmserial::IsCommPortName(Name); }

// Needs a name that IsCommPortName accepts; otherwise number stays 0.
std::shared_ptr<TDeviceObject> OpenCommName(const std::string& Name, DWORD& Error) {
  int number = 0;
  mmserial::IsCommPortName(Name, &number);
  return OpenTarget(mmserial::CommPortTarget(number), Error);
}

// Registers the names during static initialisation, with no explicit call needed.
const bool CommNamesRegistered = [] {
  RegisterDeviceName(&IsCommName, &OpenCommName);
  return true;
}();

}  // namespace

namespace mmserial {

// Opens a target directly, bypassing the COM name and its registry mapping.
HANDLE OpenCommTarget(const std::string& Target) {
  DWORD error = ERROR_SUCCESS;
  auto port = OpenTarget(Target, error);
  if (!port) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_SUCCESS);
  return CreateHandle(port);
}

}  // namespace mmserial

BOOL TCommPort::Read(void* Buffer, DWORD Count, DWORD* Done, OVERLAPPED* Overlapped) {
  if (Done) *Done = 0;
  TCommPort* port = this;
  DWORD n = 0;
  {
    std::lock_guard<std::mutex> g(port->Lock());
    if (port->Fd >= 0) {
      ssize_t r = ::read(port->Fd, Buffer, Count);
      // No data yet or an interrupted call is a successful read of zero bytes, not a failure.
      if (r < 0 && errno != EAGAIN && errno != EINTR) return Fail(CommErrorFromErrno(errno));
      n = r > 0 ? DWORD(r) : 0;
      // Growth is measured from what is left. If 10 bytes were seen and read, 4 new ones would
      // otherwise not exceed the old 10 and would raise no event.
      port->SeenIn = size_t(mmserial::tty::InQueue(port->Fd));
    } else {
      n = DWORD(std::min<size_t>(Count, port->In.size()));
      std::copy_n(port->In.begin(), n, static_cast<uint8_t*>(Buffer));
      port->In.erase(port->In.begin(), port->In.begin() + n);
    }
  }
  // Reads return at once with what is there (the only time-outs the system sets).
  if (Done) *Done = n;
  // A read is never left pending; the OVERLAPPED is optional and is finished before the return.
  if (Overlapped) Complete(Overlapped, StatusSuccess, n);
  return TRUE;
}

BOOL TCommPort::Write(const void* Buffer, DWORD Count, DWORD* Done, OVERLAPPED* Overlapped) {
  if (Done) *Done = 0;
  TCommPort* port = this;
  // Required even for writes that finish at once, since the queue reports its results through it.
  if (!Overlapped) return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard<std::mutex> g(port->Lock());
  TPendingWrite w;
  // The copy lets the caller reuse its buffer as soon as this returns.
  w.Data.assign(static_cast<const uint8_t*>(Buffer), static_cast<const uint8_t*>(Buffer) + Count);
  w.Ov = Overlapped;
  // Must be set before the write is queued and pumped, or it would overwrite a result that
  // PumpPairWrites has already stored.
  __atomic_store_n(&Overlapped->Internal, STATUS_PENDING, __ATOMIC_RELAXED);
  Overlapped->InternalHigh = 0;
  if (Overlapped->hEvent) ResetEvent(Overlapped->hEvent);
  port->Writes.push_back(std::move(w));
  if (port->Pair) {
    port->PumpPairWrites();
  } else {
    // The watcher needs the lock still held here, so a terminal write returns with
    // ERROR_IO_PENDING. A pair write is pending only when flow control holds it.
    port->Wake();
  }
  ULONG_PTR status = __atomic_load_n(&Overlapped->Internal, __ATOMIC_ACQUIRE);
  if (status == STATUS_PENDING) return Fail(ERROR_IO_PENDING);
  if (status != StatusSuccess) return Fail(DWORD(status));
  if (Done) *Done = DWORD(Overlapped->InternalHigh);
  return TRUE;
}

BOOL SetupComm(HANDLE hFile, DWORD dwInQueue, DWORD dwOutQueue) {
  auto port = PortOf(hFile);
  if (!port) return FALSE;
  std::lock_guard<std::mutex> g(port->Lock());
  port->InQueueSize = dwInQueue;
  port->OutQueueSize = dwOutQueue;
  return TRUE;
}

// Gives the settings last accepted by SetCommState, not a fresh reading of the terminal.
BOOL GetCommState(HANDLE hFile, DCB* lpDCB) {
  auto port = PortOf(hFile);
  if (!port) return FALSE;
  if (!lpDCB) return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard<std::mutex> g(port->Lock());
  *lpDCB = port->Dcb;
  return TRUE;
}

BOOL SetCommState(HANDLE hFile, const DCB* lpDCB) {
  auto port = PortOf(hFile);
  if (!port) return FALSE;
  if (!lpDCB || lpDCB->BaudRate == 0 || lpDCB->ByteSize < 5 || lpDCB->ByteSize > 8 || lpDCB->Parity > SPACEPARITY ||
      lpDCB->StopBits > TWOSTOPBITS)
    return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard<std::mutex> g(port->Lock());
  // Applied first, so that a refusal by the terminal leaves the stored DCB unchanged.
  if (port->Fd >= 0 && !mmserial::tty::Apply(port->Fd, *lpDCB)) return Fail(CommErrorFromErrno(errno));
  port->Dcb = *lpDCB;
  // The new flags may lift a CTS or DSR hold, so waiting writes are tried again.
  if (port->Pair) port->PumpPairWrites();
  return TRUE;
}

BOOL GetCommTimeouts(HANDLE hFile, COMMTIMEOUTS* lpCommTimeouts) {
  auto port = PortOf(hFile);
  if (!port) return FALSE;
  if (!lpCommTimeouts) return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard<std::mutex> g(port->Lock());
  *lpCommTimeouts = port->Timeouts;
  return TRUE;
}

BOOL SetCommTimeouts(HANDLE hFile, const COMMTIMEOUTS* lpCommTimeouts) {
  auto port = PortOf(hFile);
  if (!port) return FALSE;
  if (!lpCommTimeouts) return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard<std::mutex> g(port->Lock());
  port->Timeouts = *lpCommTimeouts;
  return TRUE;
}

BOOL EscapeCommFunction(HANDLE hFile, DWORD dwFunc) {
  auto port = PortOf(hFile);
  if (!port) return FALSE;
  std::lock_guard<std::mutex> g(port->Lock());
  bool dtr = dwFunc == SETDTR || dwFunc == CLRDTR;
  bool rts = dwFunc == SETRTS || dwFunc == CLRRTS;
  if (dtr || rts) {
    bool on = dwFunc == SETDTR || dwFunc == SETRTS;
    if (port->Fd >= 0 && !mmserial::tty::SetLine(port->Fd, dtr, on)) return Fail(CommErrorFromErrno(errno));
    bool& line = dtr ? port->Dtr : port->Rts;
    bool changed = line != on;
    // Stored before LineChanged, which makes the peer recompute its status from it. Setting a line
    // to its present state raises no event.
    line = on;
    if (changed && port->Pair) port->LineChanged(dtr ? EV_DSR | EV_RLSD : EV_CTS);
    return TRUE;
  }
  if (dwFunc == SETBREAK || dwFunc == CLRBREAK) {
    // A terminal gets both the start and the end of a break; a pair peer is told of the start
    // only.
    if (port->Fd >= 0)
      mmserial::tty::Break(port->Fd, dwFunc == SETBREAK);
    else if (dwFunc == SETBREAK && port->Peer())
      port->Peer()->Signal(EV_BREAK);
    return TRUE;
  }
  if (dwFunc == SETXON || dwFunc == SETXOFF) return TRUE;
  return Fail(ERROR_INVALID_PARAMETER);
}

BOOL GetCommModemStatus(HANDLE hFile, DWORD* lpModemStat) {
  auto port = PortOf(hFile);
  if (!port) return FALSE;
  if (!lpModemStat) return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard<std::mutex> g(port->Lock());
  *lpModemStat = port->ModemStatus();
  return TRUE;
}

BOOL SetCommMask(HANDLE hFile, DWORD dwEvtMask) {
  auto port = PortOf(hFile);
  if (!port) return FALSE;
  std::lock_guard<std::mutex> g(port->Lock());
  port->Mask = dwEvtMask;
  // Drops recorded events that the new mask no longer asks for.
  port->History &= dwEvtMask;
  // Changing the mask ends a pending wait successfully with an event mask of 0, so the waiter must
  // accept a result without events.
  if (port->WaitOv) {
    *port->WaitMask = 0;
    Complete(port->WaitOv, StatusSuccess, 0);
    port->WaitOv = nullptr;
    port->WaitMask = nullptr;
  }
  return TRUE;
}

BOOL GetCommMask(HANDLE hFile, DWORD* lpEvtMask) {
  auto port = PortOf(hFile);
  if (!port) return FALSE;
  if (!lpEvtMask) return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard<std::mutex> g(port->Lock());
  *lpEvtMask = port->Mask;
  return TRUE;
}

BOOL WaitCommEvent(HANDLE hFile, DWORD* lpEvtMask, OVERLAPPED* lpOverlapped) {
  auto port = PortOf(hFile);
  if (!port) return FALSE;
  if (!lpEvtMask || !lpOverlapped) return Fail(ERROR_INVALID_PARAMETER);
  std::unique_lock<std::mutex> g(port->Lock());
  // One wait at a time, and none with an empty mask, which no event could complete.
  if (port->WaitOv || port->Mask == 0) return Fail(ERROR_INVALID_PARAMETER);
  // Events recorded since the last wait are delivered at once.
  if (port->History) {
    *lpEvtMask = port->History;
    port->History = 0;
    Complete(lpOverlapped, StatusSuccess, 0);
    return TRUE;
  }
  __atomic_store_n(&lpOverlapped->Internal, STATUS_PENDING, __ATOMIC_RELAXED);
  lpOverlapped->InternalHigh = 0;
  if (lpOverlapped->hEvent) ResetEvent(lpOverlapped->hEvent);
  // The pointer is kept, so the caller's variable must outlive the wait, as must the OVERLAPPED.
  port->WaitMask = lpEvtMask;
  port->WaitOv = lpOverlapped;
  port->Wake();
  return Fail(ERROR_IO_PENDING);
}

BOOL ClearCommError(HANDLE hFile, DWORD* lpErrors, COMSTAT* lpStat) {
  auto port = PortOf(hFile);
  if (!port) return FALSE;
  std::lock_guard<std::mutex> g(port->Lock());
  if (lpErrors) *lpErrors = 0;
  if (lpStat) {
    *lpStat = COMSTAT{};
    size_t pending = 0;
    // Counts unsent bytes only: a 100-byte write with 60 sent adds 40, on top of the terminal's
    // own output queue.
    for (const TPendingWrite& w : port->Writes) pending += w.Data.size() - w.Done;
    if (port->Fd >= 0) {
      lpStat->cbInQue = DWORD(mmserial::tty::InQueue(port->Fd));
      lpStat->cbOutQue = DWORD(mmserial::tty::OutQueue(port->Fd) + pending);
    } else {
      lpStat->cbInQue = DWORD(port->In.size());
      lpStat->cbOutQue = DWORD(pending);
    }
  }
  return TRUE;
}

BOOL PurgeComm(HANDLE hFile, DWORD dwFlags) {
  auto port = PortOf(hFile);
  if (!port) return FALSE;
  std::lock_guard<std::mutex> g(port->Lock());
  // The clear and abort flags of a direction have the same effect here.
  bool rx = dwFlags & (PURGE_RXCLEAR | PURGE_RXABORT);
  bool tx = dwFlags & (PURGE_TXCLEAR | PURGE_TXABORT);
  if (tx) {
    for (TPendingWrite& w : port->Writes) Complete(w.Ov, ERROR_OPERATION_ABORTED, DWORD(w.Done));
    port->Writes.clear();
  }
  if (port->Fd >= 0)
    mmserial::tty::Flush(port->Fd, rx, tx);
  else if (rx)
    port->In.clear();
  return TRUE;
}

BOOL GetOverlappedResult(HANDLE hFile, OVERLAPPED* lpOverlapped, DWORD* lpNumberOfBytesTransferred, BOOL bWait) {
  if (!lpOverlapped) return Fail(ERROR_INVALID_PARAMETER);
  // Acquire pairs with the release in Complete, which makes the relaxed read of the count below
  // reliable.
  ULONG_PTR status = __atomic_load_n(&lpOverlapped->Internal, __ATOMIC_ACQUIRE);
  if (status == STATUS_PENDING) {
    // Without an event there is nothing to wait on, so even a waiting call reports the operation
    // as incomplete.
    if (!bWait || !lpOverlapped->hEvent) return Fail(ERROR_IO_INCOMPLETE);
    // The status decides, not the event, so a wake-up while it is still pending just waits again.
    while ((status = __atomic_load_n(&lpOverlapped->Internal, __ATOMIC_ACQUIRE)) == STATUS_PENDING)
      WaitForSingleObject(lpOverlapped->hEvent, INFINITE);
  }
  (void)hFile;
  // The count is given for failures too: an aborted write reports how much had been sent.
  if (lpNumberOfBytesTransferred)
    *lpNumberOfBytesTransferred = DWORD(__atomic_load_n(&lpOverlapped->InternalHigh, __ATOMIC_RELAXED));
  if (status != StatusSuccess) return Fail(DWORD(status));
  return TRUE;
}
