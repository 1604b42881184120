#pragma once
// Listening sockets and their clients in the shape of the socket pack the command
// server was written for. Everything is served by the message loop of the thread that
// made the server: a platform thread polls the sockets and posts their readiness to the
// server's hidden window, so every nested pump keeps serving clients. Sends never block:
// each connection has an output buffer that the loop drains.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rtl/Classes.h"
#include "rtl/Delegate.h"
#include "rtl/SysUtils.h"
#include "win/Messages.h"

MM_DECLARE_EXCEPTION(ESocketException, Exception);

class TWSocketServer;
class TWSocketClient;

// Bounds of the servers; tests may lower them. A server that is full lets a new client
// take the place of the one that has gone longest without a complete line (in line mode;
// without data otherwise) once that is IdleMs or more: idle and slow clients cannot shut
// others out for longer than that.
struct TSocketServerBounds {
  int32_t MaxClients = 256;
  size_t MaxLine = 4096;
  size_t MaxUnsent = 64 * 1024;
  uint32_t IdleMs = 10000;
};
extern TSocketServerBounds SocketServerBounds;

using TDataAvailable = TDelegate<void(TObject* Sender, int32_t Error)>;
using TBgExceptionEvent = TDelegate<void(TObject* Sender, const std::exception& E, bool& CanClose)>;
using TWSocketClientConnectEvent = TDelegate<void(TObject* Sender, TWSocketClient* Client, int32_t Error)>;
using TWSocketClientClass = std::function<TWSocketClient*()>;

// One accepted connection.
class TWSocketClient : public TObject {
 public:
  TWSocketClient();
  ~TWSocketClient() override;

  bool LineMode = false;
  std::string LineEnd = "\r\n";
  // Backspace and DEL remove the last character of the line being typed (echoing BS,
  // blank, BS); LineEcho sends every typed character back.
  bool LineEdit = false;
  bool LineEcho = false;

  // Queues the text; the connection is closed when too much stays unsent.
  int32_t SendStr(const std::string& Text);
  // The line (line mode, with the line end) or the bytes that arrived.
  std::string ReceiveStr();
  // Closes after what is queued has been sent.
  void Close();
  std::string PeerAddr() const { return FPeerAddr; }
  TWSocketServer* Server() const { return FServer; }

  TDataAvailable OnDataAvailable;
  TBgExceptionEvent OnBgException;
  // A line longer than the bound arrived; the rest of it up to the line end is dropped.
  TNotifyEvent OnLineTooLong;

  struct TState;

 private:
  friend class TWSocketServer;
  void Received(const char* Data, size_t Count);
  void Deliver(const std::string& Data);
  void Flush();

  TWSocketServer* FServer = nullptr;
  std::shared_ptr<TState> FState;
  std::string FPeerAddr;
  std::string FLine;
  std::string FReceived;
  int64_t FLastLine = 0;  // clock time of the connection or of its last line
  bool FDiscarding = false;
  bool FLastCR = false;
};

class TWSocketServer : public TComponent {
 public:
  explicit TWSocketServer(TComponent* AOwner);
  ~TWSocketServer() override;

  std::string Proto = "tcp";
  std::string Addr = "0.0.0.0";
  // A number or a service name ("telnet", "http").
  std::string Port;
  TWSocketClientClass ClientClass;
  // The line sent to a client beyond the connection bound, or to an idle one whose place a
  // new client takes, before it is closed.
  std::string BusyAnswer = "-ERR\r\n";

  // Raises ESocketException with the reason when the address cannot be bound.
  void Listen();
  void Close();
  bool Listening() const;
  // The port actually bound (useful when Port was "0").
  int32_t BoundPort() const { return FBoundPort; }
  int32_t ClientCount() const { return int32_t(FClients.size()); }
  TWSocketClient* Client(int32_t Index) const { return FClients[size_t(Index)]; }

  TWSocketClientConnectEvent OnClientConnect;
  TWSocketClientConnectEvent OnClientDisconnect;
  TBgExceptionEvent OnBgException;

  // The port number of a number or service name; -1 when there is none.
  static int32_t ResolvePort(const std::string& Port);

  struct TState;

 private:
  friend class TWSocketClient;
  void WndProc(TMessage& Message);
  void Accept();
  void Serve(uint32_t Id, bool Readable, bool Writable);
  void Drop(TWSocketClient* Client, int32_t Error);
  // Lets the client go that has been idle longest, when that is long enough; false when
  // none has.
  bool DropIdlest();
  TWSocketClient* Find(uint32_t Id) const;

  HWND FWindow = nullptr;
  std::shared_ptr<TState> FState;
  int32_t FBoundPort = 0;
  std::vector<TWSocketClient*> FClients;
};
