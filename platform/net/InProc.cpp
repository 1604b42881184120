/*
 * Joins a client socket to a listener in the same process through a shared TInprocPipe instead of
 * the network. Connect finds the registered callback, gets a connection from it and returns its
 * pipe; client bytes then go straight into Received, while replies queue in ToClient until Receive
 * takes them. The pipe's Lock guards the queue and both closed flags.
 */
#include "net/InProc.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "win/Sync.h"

struct TInprocPipe {
  std::mutex Lock;
  std::string ToClient;
  bool ServerClosed = false;
  bool ClientClosed = false;
  // Set while the client has something to take: bytes or the close.
  HANDLE Ready = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  // The listener's side lives until the client closes.
  std::shared_ptr<TInprocConnection> Connection;
  ~TInprocPipe() { CloseHandle(Ready); }
};

namespace {

std::mutex ListenersLock;
std::map<std::pair<std::string, int32_t>, TInprocAccept>& Listeners() {
  // Never destroyed, so the map stays usable while other statics are torn down at exit.
  static auto* L = new std::map<std::pair<std::string, int32_t>, TInprocAccept>;
  return *L;
}

}  // namespace

TInprocConnection::TInprocConnection() : FPipe(std::make_shared<TInprocPipe>()) {}
TInprocConnection::~TInprocConnection() { Close(); }

void TInprocConnection::Send(const std::string& Bytes) {
  std::lock_guard<std::mutex> g(FPipe->Lock);
  if (FPipe->ServerClosed || FPipe->ClientClosed) return;
  FPipe->ToClient += Bytes;
  if (!FPipe->ToClient.empty()) SetEvent(FPipe->Ready);
}

void TInprocConnection::Close() {
  std::lock_guard<std::mutex> g(FPipe->Lock);
  FPipe->ServerClosed = true;
  SetEvent(FPipe->Ready);
}

bool TInprocConnection::ClientClosed() const {
  std::lock_guard<std::mutex> g(FPipe->Lock);
  return FPipe->ClientClosed;
}

void InprocListen(const std::string& Name, int32_t Port, TInprocAccept Accept) {
  std::lock_guard<std::mutex> g(ListenersLock);
  Listeners()[{Name, Port}] = std::move(Accept);
}

void InprocUnlisten(const std::string& Name, int32_t Port) {
  std::lock_guard<std::mutex> g(ListenersLock);
  Listeners().erase({Name, Port});
}

std::shared_ptr<TInprocPipe> TInprocAccess::Connect(const std::string& Host, int32_t Port) {
  TInprocAccept accept;
  {
    std::lock_guard<std::mutex> g(ListenersLock);
    auto it = Listeners().find({Host.substr(std::string(InprocPrefix).size()), Port});
    if (it == Listeners().end()) return nullptr;
    // The callback is copied and run after the lock is released, so it may register or remove
    // listeners itself.
    accept = it->second;
  }
  std::shared_ptr<TInprocConnection> connection = accept ? accept() : nullptr;
  if (!connection) return nullptr;
  // Connection and pipe now own each other; TInprocAccess::Close breaks the cycle by emptying this
  // pointer.
  connection->FPipe->Connection = connection;
  return connection->FPipe;
}

bool TInprocAccess::Send(TInprocPipe& Pipe, const char* Data, size_t Count) {
  std::shared_ptr<TInprocConnection> connection;
  {
    std::lock_guard<std::mutex> g(Pipe.Lock);
    if (Pipe.ServerClosed || Pipe.ClientClosed) return false;
    connection = Pipe.Connection;
  }
  if (!connection) return false;
  // Runs without the pipe's lock, since Received may answer through Send, which takes it. The
  // local reference keeps the connection alive if the client closes meanwhile.
  connection->Received(std::string(Data, Count));
  return true;
}

int32_t TInprocAccess::Receive(TInprocPipe& Pipe, char* Data, size_t Count) {
  std::lock_guard<std::mutex> g(Pipe.Lock);
  // Queued bytes come before the close: -1 appears only once ToClient is drained.
  if (Pipe.ToClient.empty()) return Pipe.ServerClosed ? -1 : 0;
  size_t n = std::min(Count, Pipe.ToClient.size());
  Pipe.ToClient.copy(Data, n);
  Pipe.ToClient.erase(0, n);
  // Ready stays set while bytes remain: 10 queued bytes read 4 at a time leave it set twice and
  // reset it on the third read. After a server close it stays set, so waits return at once.
  if (Pipe.ToClient.empty() && !Pipe.ServerClosed) ResetEvent(Pipe.Ready);
  return int32_t(n);
}

bool TInprocAccess::Wait(TInprocPipe& Pipe, uint32_t TimeoutMs) {
  return WaitForSingleObject(Pipe.Ready, TimeoutMs) == WAIT_OBJECT_0;
}

void TInprocAccess::Close(TInprocPipe& Pipe) {
  std::shared_ptr<TInprocConnection> connection;
  {
    std::lock_guard<std::mutex> g(Pipe.Lock);
    Pipe.ClientClosed = true;
    connection.swap(Pipe.Connection);
  }
  // Freed outside the lock: its destructor takes it.
}
