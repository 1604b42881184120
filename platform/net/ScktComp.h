#pragma once
// The client socket component (unit ScktComp), non-blocking: connecting, reading and the
// peer's close arrive as events on the thread that made the socket, through its hidden
// window, as the original's asynchronous select delivered them. A platform thread polls the
// sockets, looks host names up (so the owner's thread never blocks) and posts readiness to
// the windows; reading is armed again once the read event was handled. The poller does not
// hold the virtual clock back.
#include <cstdint>
#include <memory>
#include <string>

#include "rtl/Classes.h"
#include "rtl/Delegate.h"
#include "rtl/SysUtils.h"
#include "win/Messages.h"

MM_DECLARE_EXCEPTION(ESocketError, Exception);

enum TErrorEvent { eeGeneral, eeSend, eeReceive, eeConnect, eeDisconnect, eeAccept, eeLookup };
enum TClientType { ctNonBlocking, ctBlocking };

class TCustomWinSocket;
using TSocketNotifyEvent = TDelegate<void(TObject* Sender, TCustomWinSocket* Socket)>;
using TSocketErrorEvent =
    TDelegate<void(TObject* Sender, TCustomWinSocket* Socket, TErrorEvent ErrorEvent, int32_t& ErrorCode)>;

class TClientSocket;

class TCustomWinSocket {
 public:
  // Sends the whole text; the bytes sent.
  int32_t SendText(const std::string& Text);
  // Whatever has arrived, without waiting.
  std::string ReceiveText();
  bool Connected() const;
  // Blocking clients: sends the whole buffer (the bytes sent, -1 on an error, reported as
  // eeSend); receives what has arrived, at most Count bytes (0 when nothing waits, -1 when
  // the peer has closed: OnDisconnect runs); waits for data up to TimeoutMs.
  int32_t SendBuf(const void* Buffer, int32_t Count);
  int32_t ReceiveBuf(void* Buffer, int32_t Count);
  bool WaitForData(uint32_t TimeoutMs);

 private:
  friend class TClientSocket;
  explicit TCustomWinSocket(TClientSocket* Owner) : FOwner(Owner) {}
  TClientSocket* FOwner;
};

class TClientSocket : public TComponent {
 public:
  explicit TClientSocket(TComponent* AOwner);
  ~TClientSocket() override;

  const std::string& Host() const { return FHost; }
  void SetHost(const std::string& Value) { FHost = Value; }
  int32_t Port() const { return FPort; }
  void SetPort(int32_t Value) { FPort = Value; }
  TClientType ClientType() const { return FClientType; }
  // A blocking client connects, sends and receives on the calling thread (the connect
  // waits at most ConnectTimeoutMs); events then run on that thread too. A host
  // "inproc:<name>" is a listener of the in-memory transport (net/InProc.h).
  void SetClientType(TClientType Value) { FClientType = Value; }
  uint32_t ConnectTimeoutMs = 10000;
  bool Active() const { return FActive; }
  void SetActive(bool Value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TCustomWinSocket* Socket() { return &FSocket; }

  TSocketNotifyEvent OnConnect;
  TSocketNotifyEvent OnRead;
  TSocketNotifyEvent OnDisconnect;
  TSocketErrorEvent OnError;

  struct TState;

 private:
  friend class TCustomWinSocket;
  void WndProc(TMessage& Message);
  void Error(TErrorEvent Event, int32_t Code);

  void OpenBlocking();

  std::string FHost;
  int32_t FPort = 0;
  TClientType FClientType = ctNonBlocking;
  bool FActive = false;
  HWND FWindow = nullptr;
  TCustomWinSocket FSocket{this};
  std::shared_ptr<TState> FState;
};
