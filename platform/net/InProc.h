#pragma once
// An in-memory transport for tests on virtual time. A test registers a listener under a
// name and port; a blocking client socket whose host is "inproc:<name>" connects to it.
// Bytes pass synchronously: what the client sends reaches the listener's connection
// before SendBuf returns, and what the connection sends is there for the client's next
// receive. Waits for data run on the platform clock.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/Handles.h"

struct TInprocPipe;

// The listener's side of one connection.
class TInprocConnection {
 public:
  TInprocConnection();
  virtual ~TInprocConnection();
  // Bytes the client sent, on the client's thread.
  virtual void Received(const std::string& Bytes) { (void)Bytes; }
  // To the client, from any thread.
  void Send(const std::string& Bytes);
  // The client's next receive after what was sent sees the close; its sends fail.
  void Close();
  // The client has closed its socket.
  bool ClientClosed() const;

 private:
  friend struct TInprocAccess;
  std::shared_ptr<TInprocPipe> FPipe;
};

// Makes the connection for a new client; nil refuses it.
using TInprocAccept = std::function<std::shared_ptr<TInprocConnection>()>;
void InprocListen(const std::string& Name, int32_t Port, TInprocAccept Accept);
void InprocUnlisten(const std::string& Name, int32_t Port);

// The client's side, for the socket component.
inline constexpr const char* InprocPrefix = "inproc:";
struct TInprocAccess {
  // The pipe of a new connection to Host ("inproc:<name>") and Port, nil when none listens.
  static std::shared_ptr<TInprocPipe> Connect(const std::string& Host, int32_t Port);
  // False when the listener has closed.
  static bool Send(TInprocPipe& Pipe, const char* Data, size_t Count);
  // Up to Count bytes; 0 when nothing waits, -1 when the listener has closed.
  static int32_t Receive(TInprocPipe& Pipe, char* Data, size_t Count);
  static bool Wait(TInprocPipe& Pipe, uint32_t TimeoutMs);
  static void Close(TInprocPipe& Pipe);
};
