#pragma once
// The byte link under the hardware remote controls: a COM port with overlapped I/O, or
// for port 5 the first USB device of the D2XX driver. Outgoing data is queued in fixed
// blocks that a thread of the link writes; incoming data is signalled to the main thread
// through a hidden window, where the owner reads it byte by byte.
#include <cstdint>
#include <string>

#include "D2XX.h"
#include "core/MMObj.h"
#include "rtl/Classes.h"
#include "rtl/Delegate.h"
#include "rtl/SysUtils.h"
#include "serial/Comm.h"
#include "win/Messages.h"
#include "win/Sync.h"

class TTimer;
class TSerialThread;

MM_DECLARE_EXCEPTION(ESerialError, Exception);

using sPorts = int32_t;  // 1..5
enum eParity { paNone, PaOdd, paEven, paMark, paSpace };
enum eDataBits { d7bit, d8bit };
enum eStopBits { st1bit, st2bit };
enum eFlowControl { fcNone, fcRTS_CTS, fcDTR_DSR, fcXON_XOF };
enum eOpModes { rxNormal, rxMessage };
enum eNotifyErr { neDialog, neEvent, neNone };

using TRxMessageEvent = TDelegate<void(TObject* Sender, const std::string& RxMessage)>;
// Encodes a buffer in place before it is written (the keep-alive byte goes through it).
using TKeepAliveEncoder = TDelegate<void(uint8_t* Buffer, int32_t Len)>;

inline constexpr int32_t SerialBlockCount = 250;
inline constexpr int32_t SerialBlockSize = 512;
// Longest framed message; a longer one is dropped and framing starts over.
inline constexpr int32_t SerialMaxMessage = 4096;
// Bytes read at most per received-data message, so that a fast stream cannot hold the
// main thread.
inline constexpr int32_t SerialRxPass = 4096;
inline constexpr UINT WM_SERIAL_BLOCK = WM_USER + 1;
inline constexpr UINT WM_SERIAL_COMMEVENT = WM_USER + 2;

// One send block: the Windows layout of 524 bytes, linked by index.
struct TSendBlock {
  uint8_t Data[SerialBlockSize];
  uint16_t Len;
  int32_t Index;
  int32_t Next;  // -1 ends the list
};
static_assert(sizeof(TSendBlock) == 524, "send block layout");

class TSerial : public TMMNonVisualComponent {
  MM_DECLARE_CLASS(TSerial, TMMNonVisualComponent)
  friend class TSerialThread;

 public:
  explicit TSerial(TComponent* AOwner);
  ~TSerial() override;

  TNotifyEvent OnRxData;
  TNotifyEvent OnTxEmpty;
  TRxMessageEvent OnMessage;
  TNotifyEvent OnError;

  sPorts Port() const { return FPort; }
  void SetPort(sPorts Value);
  int32_t Baudrate() const { return FBaudrate; }
  void SetBaudrate(int32_t Value);
  eParity Parity() const { return FParity; }
  void SetParity(eParity Value);
  eDataBits DataBits() const { return FDataBits; }
  void SetDataBits(eDataBits Value);
  eStopBits StopBits() const { return FStopBits; }
  void SetStopBits(eStopBits Value);
  eFlowControl FlowMode() const { return FFlowMode; }
  void SetFlowMode(eFlowControl Value);
  bool CheckParity() const { return FCheckParity; }
  int32_t TxWaiting();
  eOpModes RxEventMode() const { return FRxEventMode; }
  void SetRxEventMode(eOpModes Value) { FRxEventMode = Value; }
  char MessageStartChar() const { return FMessageStartChar; }
  void SetMessageStartChar(char Value) { FMessageStartChar = Value; }
  char MessageEndChar() const { return FMessageEndChar; }
  void SetMessageEndChar(char Value) { FMessageEndChar = Value; }
  uint16_t MessageAppendCount() const { return FMessageAppendCount; }
  void SetMessageAppendCount(uint16_t Value) { FMessageAppendCount = Value; }
  eNotifyErr NotifyErrors() const { return FNotifyErrors; }
  void SetNotifyErrors(eNotifyErr Value) { FNotifyErrors = Value; }
  int32_t ErrorCode() const { return FErrorCode; }
  // The system's text for ErrorCode.
  std::string ErrorText() const;

  bool Active() const { return FActive; }
  // Closes an open port; opens a COM port at once, or for port 5 loads the USB driver
  // and polls for its device 0 every 250 ms.
  void SetActive(bool Value);
  // Queues Len bytes (at most 512).
  void SendBlock(const void* Data, int32_t Len);
  int32_t ReadByte(uint8_t& B);
  // A reader that stopped after SerialRxPass bytes asks for another turn: received data
  // fires again from the message loop.
  void NotifyRxData();
  void PurgeTx();
  void PurgeRx();
  // Line 0 is RTS, 1 is DTR; no effect on USB.
  void SetKeepAliveEncoder(const TKeepAliveEncoder& Encoder);

  std::atomic<bool> KeepAlive{false};
  std::atomic<DWORD> LastRxTime{0};

  // The bytes queued and not yet written.
  int32_t PendingTxBytes();

 protected:
  void SetDesigning(bool Value) override;

 private:
  void AllocBlocks();
  void BuildFreeList();
  void ResetQueue();
  void OpenPort();
  void ClosePort();
  bool ApplySettings();
  void HandleError(int32_t Code);
  void ReapplyActive();
  void UsbOpenTimer(TObject* Sender);
  void WndProc(TMessage& Message);
  void DispatchCommEvent(DWORD Mask);
  void MessageByte(uint8_t B);
  // Under FLock: the head of the send list, or null.
  TSendBlock* TakeBlock();
  void ReturnBlock(TSendBlock* Block);

  sPorts FPort = 1;
  int32_t FBaudrate = 9600;
  eParity FParity = paNone;
  eDataBits FDataBits = d7bit;
  eStopBits FStopBits = st1bit;
  // The driver's queues: the remote units keep the defaults.
  static constexpr uint16_t FRxQueueSize = 1024;
  static constexpr uint16_t FTxQueueSize = 1024;
  eFlowControl FFlowMode = fcNone;
  bool FCheckParity = true;
  eOpModes FRxEventMode = rxNormal;
  char FMessageStartChar = 2;
  char FMessageEndChar = 3;
  uint16_t FMessageAppendCount = 0;
  eNotifyErr FNotifyErrors = neDialog;
  int32_t FErrorCode = 0;

  std::atomic<bool> FActive{false};
  bool FUsb = false;
  DWORD FEventMask = 0;
  TTimer* FUsbTimer = nullptr;
  int32_t FPendingTxBytes = 0;
  TSendBlock* FBlocks = nullptr;
  std::atomic<bool> FPurging{false};
  int32_t FFreeHead = -1;
  int32_t FSendHead = -1;
  int32_t FSendTail = -1;
  int32_t FBlockCount = 0;
  // Counts purges and queue resets: a block taken before one is no longer the queue's.
  uint32_t FQueueGeneration = 0;
  HANDLE FHandle = INVALID_HANDLE_VALUE;
  FT_HANDLE FUsbHandle = nullptr;
  const TD2XX* FD2XX = nullptr;
  DCB FDCB;
  COMMTIMEOUTS FTimeouts;
  OVERLAPPED FReadOverlapped{};
  std::atomic<bool> FClosing{false};
  CRITICAL_SECTION FLock;
  bool FLockInitialised = false;
  HANDLE FStopEvent = nullptr;
  HANDLE FStartStopEvent = nullptr;
  HANDLE FFlushEvent = nullptr;
  TSerialThread* FThread = nullptr;
  HWND FWindow = nullptr;
  int32_t FMsgState = 0;
  int32_t FMsgAppend = 0;
  std::string FMsgText;
  TKeepAliveEncoder FEncoder;
};
