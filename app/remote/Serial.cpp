/*
 * Drives a serial link, through either a COM port with overlapped I/O or the D2XX USB driver, and
 * keeps slow writes off the caller's thread. SendBlock copies data into a block from a fixed pool,
 * links it to the send list and posts a message; the writing thread takes the block, writes it and
 * gives it back. In the other direction that thread waits for port events and posts them to a
 * window, whose procedure fires the events or assembles framed messages. Both sides share the
 * lists, the byte count and the queue generation under FLock. OpenPort creates the events before
 * starting the thread, and ClosePort joins the thread before closing the handles it uses.
 */
#include "Serial.h"

#include <algorithm>
#include <cstring>

#include "vcl/ExtCtrls.h"
#include "win/Files.h"
#include "win/Windows.h"
#include "winmm/MMTimer.h"

namespace {

// SetBaudrate accepts exact matches from this list, so 14400 passes and 28800 is refused.
const int32_t ValidRates[] = {300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600, 115200};

const char* const QueueHint = "\r\nThere might be a problem with the serial port !";

// The system's texts for the errors a port reports.
std::string SystemErrorText(int32_t Code) {
  switch (Code) {
    case 2: return "The system cannot find the file specified.";
    case 3: return "The system cannot find the path specified.";
    case 5: return "Access is denied.";
    case 6: return "The handle is invalid.";
    case 20: return "The system cannot find the device specified.";
    case 31: return "A device attached to the system is not functioning.";
    case 87: return "The parameter is incorrect.";
    case 995: return "The I/O operation has been aborted because of either a thread exit or an application request.";
    case 1167: return "The device is not connected.";
    default: return "Unknown error " + std::to_string(Code) + ".";
  }
}

}  // namespace

// ---------------------------------------------------------------------------------
// The writing thread.

class TSerialThread : public TMMThreadEx {
 public:
  // The handles are borrowed: the thread uses them, and ClosePort closes them after joining it.
  TSerialThread(TSerial* Owner, HANDLE Handle, FT_HANDLE UsbHandle)
      : TMMThreadEx(true), FOwner(Owner), FHandle(Handle), FUsbHandle(UsbHandle) {}

 protected:
  void Execute() override;

 private:
  // True means a wait is pending on FCommEvent; false means the thread has to end.
  bool ArmCommEvent();
  bool HandleCommEvent();
  // 1 written (or dropped by a flush), 0 leave the loop, -1 reset the queue.
  int32_t WriteBlock(const uint8_t* Block, int32_t Count, bool Counted);
  void StripBlockMessages();
  bool StopSet() { return WaitForSingleObject(FOwner->FStopEvent, 0) == WAIT_OBJECT_0; }

  TSerial* FOwner;
  HANDLE FHandle;
  FT_HANDLE FUsbHandle;
  HANDLE FWriteEvent = nullptr;
  HANDLE FCommEvent = nullptr;
  OVERLAPPED FWriteOverlapped{};
  // The overlapped records and FCommMask are members because the system fills them in later, after
  // the call that started the operation has returned.
  OVERLAPPED FCommOverlapped{};
  DWORD FCommMask = 0;
  uint32_t FTakenGeneration = 0;  // the owner's queue generation when the block was taken
};

// Window handle -1 limits the search to messages posted to the thread itself, so window messages
// stay queued. The block messages removed here belong to blocks that a purge has already taken off
// the list.
void TSerialThread::StripBlockMessages() {
  MSG msg;
  while (PeekMessage(&msg, reinterpret_cast<HWND>(intptr_t(-1)), WM_SERIAL_BLOCK, WM_SERIAL_BLOCK, PM_REMOVE)) {
  }
}

bool TSerialThread::ArmCommEvent() {
  while (true) {
    if (StopSet()) {
      // FStopEvent resets itself when a wait succeeds, so the check in StopSet has used up the
      // signal and it must be set again.
      SetEvent(FOwner->FStopEvent);  // the loop sees it too
      return false;
    }
    FCommMask = 0;
    // An event that is already there completes the call without waiting. It is passed on and the
    // wait is started again until one stays pending, which is the normal way out.
    if (WaitCommEvent(FHandle, &FCommMask, &FCommOverlapped)) {
      // Completed at once: handle it and wait again.
      if (!HandleCommEvent()) return false;
      continue;
    }
    return GetLastError() == ERROR_IO_PENDING;
  }
}

// Turns what the port reports into an EV_ mask and posts it to the owner's window, so handlers run
// on the window's thread and not on this one. A false result makes the caller in the main loop end
// the thread.
bool TSerialThread::HandleCommEvent() {
  DWORD mask = 0;
  if (FOwner->FUsb) {
    uint32_t status = 0;
    const TD2XX* d = FOwner->FD2XX;
    if (!d->FT_GetEventStatus || d->FT_GetEventStatus(FUsbHandle, &status) != FT_OK) return false;
    // Received data is translated to the COM port's flag. A modem status change alone leaves the
    // mask at 0, and nothing is posted.
    if (status & FT_EVENT_RXCHAR) mask = EV_RXCHAR;
  } else {
    DWORD n = 0;
    if (!GetOverlappedResult(FHandle, &FCommOverlapped, &n, FALSE)) return false;
    mask = FCommMask;
  }
  // Exact comparison: a lone transmit-empty event without a handler is dropped, but one combined
  // with EV_RXCHAR still goes on.
  if (mask == EV_TXEMPTY && !FOwner->OnTxEmpty) return true;
  if (mask & EV_RXCHAR) FOwner->LastRxTime = timeGetTime();
  if (mask) PostMessage(FOwner->FWindow, WM_SERIAL_COMMEVENT, 0, LPARAM(mask));
  return true;
}

// Writes one block in as many pieces as the driver needs, watching for stop, flush and port events
// in between. Counted is false for the keep-alive byte, which was never added to FPendingTxBytes.
int32_t TSerialThread::WriteBlock(const uint8_t* Block, int32_t Count, bool Counted) {
  TSerial* o = FOwner;
  int32_t done = 0;
  if (o->FUsb) {
    const TD2XX* d = o->FD2XX;
    while (done < Count) {
      uint32_t written = 0;
      if (!d->FT_Write || d->FT_Write(FUsbHandle, Block + done, uint32_t(Count - done), &written) != FT_OK) return -1;
      done += int32_t(written);
      if (Counted) {
        EnterCriticalSection(&o->FLock);
        // After a purge or reset the count starts again from zero, so bytes of a block taken
        // earlier must not be subtracted from it.
        if (FTakenGeneration == o->FQueueGeneration) o->FPendingTxBytes -= int32_t(written);
        LeaveCriticalSection(&o->FLock);
      }
      if (done >= Count) break;
      // The flush event is left set here; the main loop's own wait then strips the block messages
      // and resets it.
      if (WaitForSingleObject(o->FFlushEvent, 0) == WAIT_OBJECT_0) return 1;
      // After a short write the rest is tried again if a device event is waiting. With neither an
      // event nor a stop, -1 makes Execute drop the whole queue.
      if (WaitForSingleObject(FCommEvent, 0) == WAIT_OBJECT_0) {
        HandleCommEvent();
        ResetEvent(FCommEvent);
        continue;
      }
      if (StopSet()) return 0;
      return -1;
    }
    return 1;
  }
  while (done < Count) {
    COMSTAT stat;
    DWORD errors = 0;
    ClearCommError(FHandle, &errors, &stat);
    // With 900 bytes waiting in the 1024-byte driver queue, room is 124, so a 512-byte block first
    // gives a piece of 124 and leaves 388 for later passes.
    int32_t room = int32_t(o->FTxQueueSize) - int32_t(stat.cbOutQue);
    // A full driver queue still takes the piece: the write then waits in the driver.
    int32_t piece = room > 0 ? std::min(room, Count - done) : Count - done;
    // The piece leaves the count before it is handed over, because TxWaiting adds the driver's own
    // queue and would otherwise count the same bytes twice.
    if (Counted) {
      EnterCriticalSection(&o->FLock);
      if (FTakenGeneration == o->FQueueGeneration) o->FPendingTxBytes -= piece;
      LeaveCriticalSection(&o->FLock);
    }
    DWORD written = 0;
    if (WriteFile(FHandle, Block + done, DWORD(piece), &written, &FWriteOverlapped)) {
      done += int32_t(written);
      continue;
    }
    if (GetLastError() != ERROR_IO_PENDING) return -1;
    // When several are signalled, the lowest index is reported. The order therefore ranks stop
    // first, then flush, then port events, and the finished write last.
    HANDLE handles[4] = {o->FStopEvent, o->FFlushEvent, FCommEvent, FWriteEvent};
    while (true) {
      // The minute starts afresh after each port event, so it limits the time without any signal
      // and not the whole write.
      DWORD r = WaitForMultipleObjects(4, handles, FALSE, 60000);
      if (r == WAIT_OBJECT_0) return 0;
      if (r == WAIT_OBJECT_0 + 1) {
        StripBlockMessages();
        ResetEvent(o->FFlushEvent);
        return 1;
      }
      if (r == WAIT_OBJECT_0 + 2) {
        // One WaitCommEvent reports once, so it has to be armed again, or received data would go
        // unnoticed during a long write.
        if (!HandleCommEvent() || !ArmCommEvent()) return 0;
        continue;
      }
      if (r == WAIT_OBJECT_0 + 3) {
        if (!GetOverlappedResult(FHandle, &FWriteOverlapped, &written, FALSE)) return 0;
        done += int32_t(written);
        break;
      }
      if (r == WAIT_TIMEOUT) {
        // The write stays stuck in the driver: take it back before the queue is reset.
        PurgeComm(FHandle, PURGE_TXABORT | PURGE_TXCLEAR);
        return -1;
      }
    }
  }
  return 1;
}

// Arms the port events, then alternates between emptying the message queue and waiting. Each
// WM_SERIAL_BLOCK message stands for one queued block but carries no pointer; the block comes from
// the send list.
void TSerialThread::Execute() {
  TSerial* o = FOwner;
  MSG msg;
  // Makes the thread's queue before the owner posts to it.
  PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
  // Both events are manual-reset. For a COM port the next overlapped call clears its event; the
  // USB path resets FCommEvent itself.
  FWriteEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  FCommEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  FWriteOverlapped.hEvent = FWriteEvent;
  FCommOverlapped.hEvent = FCommEvent;
  bool armed;
  if (o->FUsb)
    armed = o->FD2XX->FT_SetEventNotification &&
            o->FD2XX->FT_SetEventNotification(FUsbHandle, FT_EVENT_RXCHAR | FT_EVENT_MODEM_STATUS, FCommEvent) == FT_OK;
  else
    armed = ArmCommEvent();
  if (armed) {
    // Releases OpenPort, which is waiting for this. If arming failed, the same event set at the
    // end of the method releases it instead.
    SetEvent(o->FStartStopEvent);
    HANDLE handles[3] = {o->FStopEvent, FCommEvent, o->FFlushEvent};
    while (!o->FClosing) {
      // The queue is emptied before waiting, because MsgWaitForMultipleObjects does not wake for
      // messages that an earlier peek has already seen.
      if (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (StopSet()) break;
        if (msg.hwnd) {
          DispatchMessage(&msg);
          continue;
        }
        if (msg.message != WM_SERIAL_BLOCK) continue;
        EnterCriticalSection(&o->FLock);
        TSendBlock* block = o->TakeBlock();
        // Read under the same lock as the block was taken, so that a later purge shows up as a
        // different number.
        FTakenGeneration = o->FQueueGeneration;
        LeaveCriticalSection(&o->FLock);
        // A purge may have emptied the list after the message was posted.
        if (!block) continue;
        int32_t r = WriteBlock(block->Data, block->Len, true);
        if (!o->FClosing) {
          EnterCriticalSection(&o->FLock);
          // A purge or reset meanwhile has already freed every block, this one too.
          if (o->FBlockCount > 0 && !o->FPurging && FTakenGeneration == o->FQueueGeneration) o->ReturnBlock(block);
          LeaveCriticalSection(&o->FLock);
        }
        if (r == 0) break;
        // A failed write gives up everything queued, not just this block, and the link goes on
        // with an empty queue.
        if (r < 0) {
          EnterCriticalSection(&o->FLock);
          o->ResetQueue();
          LeaveCriticalSection(&o->FLock);
        }
        continue;
      }
      DWORD r = MsgWaitForMultipleObjects(3, handles, FALSE, 2500, QS_ALLINPUT);
      if (r == WAIT_OBJECT_0) break;
      if (r == WAIT_OBJECT_0 + 1) {
        if (!HandleCommEvent()) break;
        // The driver does not clear the event, so it is reset by hand; for a COM port arming the
        // next wait does that.
        if (o->FUsb)
          ResetEvent(FCommEvent);
        else if (!ArmCommEvent())
          break;
      } else if (r == WAIT_OBJECT_0 + 2) {
        StripBlockMessages();
        ResetEvent(o->FFlushEvent);
      } else if (r == WAIT_TIMEOUT) {
        // Reached after 2.5 seconds without messages or events. The byte goes through the encoder
        // first, and the result of the write is ignored; on a stop, FClosing still ends the loop.
        if (o->KeepAlive && o->FEncoder) {
          uint8_t b = 0xFE;
          o->FEncoder(&b, 1);
          WriteBlock(&b, 1, false);
        }
      }
    }
  }
  // Nothing may complete into the thread's records once they are gone.
  if (!o->FUsb) {
    // The purge aborts a write still pending, and clearing the mask makes a pending WaitCommEvent
    // complete.
    PurgeComm(FHandle, PURGE_TXABORT);
    SetCommMask(FHandle, 0);
  }
  CloseHandle(FWriteEvent);
  CloseHandle(FCommEvent);
  SetEvent(o->FStartStopEvent);
}

// ---------------------------------------------------------------------------------
// TSerial

MM_IMPLEMENT_CLASS(TSerial)

TSerial::TSerial(TComponent* AOwner) : TMMNonVisualComponent(AOwner) {
  InitializeCriticalSection(&FLock);
  FUsbTimer = new TTimer(this);
  FUsbTimer->SetEnabled(false);
  FUsbTimer->SetInterval(250);
  FUsbTimer->OnTimer = TNotifyEvent(this, &TSerial::UsbOpenTimer);
  AllocBlocks();
  // While designing, no window is made here; SetDesigning makes it later if it is still lacking.
  if (!ComponentState().Contains(csDesigning)) FWindow = AllocateHWnd(TWndMethod(this, &TSerial::WndProc));
}

TSerial::~TSerial() {
  FUsbTimer->SetEnabled(false);
  // The port goes first: its thread posts to the window and uses the blocks and the lock, which
  // are released below.
  ClosePort();
  if (FWindow) DeallocateHWnd(FWindow);
  // The pool was allocated as bytes, so it must be deleted as bytes.
  delete[] reinterpret_cast<uint8_t*>(FBlocks);
  DeleteCriticalSection(&FLock);
}

void TSerial::SetDesigning(bool Value) {
  inherited::SetDesigning(Value);
  if (!FWindow) FWindow = AllocateHWnd(TWndMethod(this, &TSerial::WndProc));
}

void TSerial::AllocBlocks() {
  // One zero-filled allocation for the whole pool: nothing is allocated while running.
  uint8_t* pool = new uint8_t[sizeof(TSendBlock) * SerialBlockCount]();
  FBlocks = reinterpret_cast<TSendBlock*>(pool);
  // Index is set once and stays; relinking changes Next alone, and ReturnBlock needs Index to put
  // a block back.
  for (int32_t i = 0; i < SerialBlockCount; ++i) FBlocks[i].Index = i;
  BuildFreeList();
}

// Puts every block back on the free list, 0 to 1 and so on up to 249, which ends with -1. Once the
// thread runs, the caller must hold FLock. The new generation tells the thread that a block it
// still holds is no longer its to return.
void TSerial::BuildFreeList() {
  ++FQueueGeneration;
  for (int32_t i = 0; i < SerialBlockCount; ++i) FBlocks[i].Next = i + 1 < SerialBlockCount ? i + 1 : -1;
  FFreeHead = 0;
  FSendHead = FSendTail = -1;
  FBlockCount = 0;
}

void TSerial::ResetQueue() {
  BuildFreeList();
  FPendingTxBytes = 0;
}

// FBlockCount stays as it is: a block being written still counts as used until ReturnBlock.
TSendBlock* TSerial::TakeBlock() {
  if (FSendHead < 0) return nullptr;
  TSendBlock* block = &FBlocks[FSendHead];
  FSendHead = block->Next;
  // The tail must go together with the head, or the next SendBlock would link to a block that has
  // left the list.
  if (FSendHead < 0) FSendTail = -1;
  block->Next = -1;
  return block;
}

void TSerial::ReturnBlock(TSendBlock* Block) {
  Block->Next = FFreeHead;
  FFreeHead = Block->Index;
  --FBlockCount;
}

void TSerial::ReapplyActive() {
  // A running USB poll counts as active, so changing a setting while waiting for the device starts
  // the poll again instead of ending it.
  bool active = FActive || FUsbTimer->Enabled();
  SetActive(active);
}

void TSerial::SetPort(sPorts Value) {
  // Clamped before the comparison: 9 becomes 5, and does nothing if the port is already 5.
  if (Value < 1) Value = 1;
  if (Value > 5) Value = 5;
  if (Value == FPort) return;
  FPort = Value;
  ReapplyActive();
}

void TSerial::SetBaudrate(int32_t Value) {
  if (Value == FBaudrate) return;
  if (std::find(std::begin(ValidRates), std::end(ValidRates), Value) == std::end(ValidRates)) {
    // A refused rate leaves the old one and the open port untouched.
    MessageBox(nullptr, "Baudrate is not valid", "Error", MB_OK | MB_ICONERROR);
    return;
  }
  FBaudrate = Value;
  ReapplyActive();
}

void TSerial::SetParity(eParity Value) {
  if (Value == FParity) return;
  FParity = Value;
  ReapplyActive();
}

void TSerial::SetDataBits(eDataBits Value) {
  if (Value == FDataBits) return;
  FDataBits = Value;
  ReapplyActive();
}

void TSerial::SetStopBits(eStopBits Value) {
  if (Value == FStopBits) return;
  FStopBits = Value;
  ReapplyActive();
}

// A published port setting; the remote units run without a handshake, so only a held
// link (the far end dropping CTS) reaches the full-queue path through it.
void TSerial::SetFlowMode(eFlowControl Value) {
  if (Value == FFlowMode) return;
  FFlowMode = Value;
  ReapplyActive();
}

std::string TSerial::ErrorText() const {
  // Driver status codes have their own numbering, so they are not looked up among the system's
  // texts.
  return FUsb ? "USB driver error " + std::to_string(FErrorCode) : SystemErrorText(FErrorCode);
}

void TSerial::SetKeepAliveEncoder(const TKeepAliveEncoder& Encoder) { FEncoder = Encoder; }

int32_t TSerial::PendingTxBytes() {
  EnterCriticalSection(&FLock);
  int32_t n = FPendingTxBytes;
  LeaveCriticalSection(&FLock);
  return n;
}

// Adds the driver's queue to the bytes not yet handed to it: 100 in the driver and two unsent
// blocks of 50 give 200. If the driver cannot be asked, its part counts as 0.
int32_t TSerial::TxWaiting() {
  if (!FActive) return 0;
  int32_t queued = 0;
  if (FUsb) {
    uint32_t rx = 0, tx = 0, events = 0;
    if (FD2XX->FT_GetStatus && FD2XX->FT_GetStatus(FUsbHandle, &rx, &tx, &events) == FT_OK) queued = int32_t(tx);
  } else {
    COMSTAT stat;
    DWORD errors;
    if (ClearCommError(FHandle, &errors, &stat)) queued = int32_t(stat.cbOutQue);
  }
  return queued + PendingTxBytes();
}

// With neDialog this throws, so callers must have released locks and handles beforehand.
void TSerial::HandleError(int32_t Code) {
  FErrorCode = Code;
  switch (FNotifyErrors) {
    case neDialog: throw ESerialError(ErrorText());
    case neEvent:
      if (OnError) OnError(this);
      break;
    case neNone: break;
  }
}

void TSerial::SetActive(bool Value) {
  ClosePort();
  // Deactivation also ends the polling for a USB device.
  FUsbTimer->SetEnabled(false);
  // Cleared after ClosePort, which needs the old value to choose between the USB and the COM way
  // of closing.
  FUsb = false;
  if (!Value) return;
  if (FPort > 4) {
    FD2XX = LoadD2XX();
    if (!FD2XX) throw ESerialError("Unable to load USB driver");
    FUsb = true;
    // The port is not active yet on return; UsbOpenTimer opens it once the device answers.
    FUsbTimer->SetEnabled(true);
  } else {
    OpenPort();
  }
}

void TSerial::UsbOpenTimer(TObject*) {
  FT_HANDLE handle = nullptr;
  if (!FD2XX || !FD2XX->FT_Open || FD2XX->FT_Open(0, &handle) != FT_OK) return;
  // Stopped before OpenPort, so a device that opens but refuses its settings is reported once and
  // not on each tick.
  FUsbTimer->SetEnabled(false);
  FUsbHandle = handle;
  OpenPort();
}

void TSerial::OpenPort() {
  if (FActive) return;
  EnterCriticalSection(&FLock);
  int32_t failure = 0;
  if (FUsb) {
    // The reset is skipped when setting the timeouts fails, which keeps the first error code.
    if (!FD2XX->FT_SetTimeouts || (failure = int32_t(FD2XX->FT_SetTimeouts(FUsbHandle, 1, 0))) == 0)
      failure = FD2XX->FT_ResetDevice ? int32_t(FD2XX->FT_ResetDevice(FUsbHandle)) : 0;
  } else {
    const std::string name = "COM" + std::to_string(FPort);
    FHandle = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                          nullptr);
    if (FHandle == INVALID_HANDLE_VALUE) failure = int32_t(GetLastError());
  }
  if (failure == 0) {
    FActive = true;
    failure = ApplySettings() ? 0 : FErrorCode;
  }
  if (failure != 0) {
    // A port that cannot be set up as asked stays closed.
    FActive = false;
    if (FUsb && FUsbHandle) {
      if (FD2XX->FT_Close) FD2XX->FT_Close(FUsbHandle);
      FUsbHandle = nullptr;
    } else if (FHandle != INVALID_HANDLE_VALUE) {
      CloseHandle(FHandle);
      FHandle = INVALID_HANDLE_VALUE;
    }
    // Released before reporting, because HandleError may throw or run a handler.
    LeaveCriticalSection(&FLock);
    HandleError(failure);
    return;
  }
  // Stop and start/stop are auto-reset, each signal serving one wait. Flush is manual-reset,
  // because PurgeTx polls it until the thread resets it.
  FStopEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  FStartStopEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  FFlushEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  FReadOverlapped = OVERLAPPED{};
  FReadOverlapped.hEvent = CreateEvent(nullptr, FALSE, TRUE, nullptr);
  FClosing = false;
  FMsgState = 0;
  FThread = new TSerialThread(this, FHandle, FUsbHandle);
  FThread->SetPriorityIndex(tpHigher);
  FThread->Start();
  LeaveCriticalSection(&FLock);
  // Gives the thread time to create its message queue; a block message posted before that would be
  // lost. The wait is outside the lock and limited to 3 seconds.
  WaitForSingleObject(FStartStopEvent, 3000);
}

// Applies the settings to the open handle. The USB branch stops at the first failure; the COM
// branch makes all its calls but keeps the first error. Either way the code is left in FErrorCode
// for OpenPort.
bool TSerial::ApplySettings() {
  const uint8_t bits = FDataBits == d8bit ? 8 : 7;
  const uint8_t stop = FStopBits == st2bit ? TWOSTOPBITS : ONESTOPBIT;
  if (FUsb) {
    const TD2XX* d = FD2XX;
    uint16_t flow = FFlowMode == fcRTS_CTS   ? FT_FLOW_RTS_CTS
                    : FFlowMode == fcDTR_DSR ? FT_FLOW_DTR_DSR
                    : FFlowMode == fcXON_XOF ? FT_FLOW_XON_XOFF
                                             : FT_FLOW_NONE;
    FT_STATUS s = FT_OK;
    // A function the loaded driver does not offer is skipped and does not count as a failure.
    if (s == FT_OK && d->FT_SetBaudRate) s = d->FT_SetBaudRate(FUsbHandle, uint32_t(FBaudrate));
    if (s == FT_OK && d->FT_SetDataCharacteristics)
      s = d->FT_SetDataCharacteristics(FUsbHandle, bits, stop, uint8_t(FParity));
    if (s == FT_OK && d->FT_SetFlowControl) s = d->FT_SetFlowControl(FUsbHandle, flow, 0x11, 0x13);
    if (s == FT_OK && d->FT_SetChars) s = d->FT_SetChars(FUsbHandle, 0xFF, 1, 0, 0);
    // The driver's failures are reported as a COM port's are.
    if (s != FT_OK) {
      FErrorCode = int32_t(s);
      return false;
    }
    return true;
  }
  bool ok = true;
  auto check = [&](BOOL Result) {
    if (!Result && ok) {
      ok = false;
      FErrorCode = int32_t(GetLastError());
    }
  };
  check(SetupComm(FHandle, FRxQueueSize, FTxQueueSize));
  FDCB = DCB{};
  FDCB.DCBlength = sizeof(DCB);
  FDCB.BaudRate = DWORD(FBaudrate);
  FDCB.Flags = DCB_fBinary | (FCheckParity ? DCB_fParity : 0);
  if (FFlowMode == fcRTS_CTS) FDCB.Flags |= 0x2004;
  if (FFlowMode == fcDTR_DSR) FDCB.Flags |= 0x28;
  if (FFlowMode == fcXON_XOF) FDCB.Flags |= 0x300;
  // 1024 / 3 gives 341: with XON/XOFF on input, the sender is stopped when fewer than 341 bytes
  // are free and resumed when no more than 341 are waiting.
  FDCB.XonLim = FDCB.XoffLim = WORD(FRxQueueSize / 3);
  FDCB.ByteSize = bits;
  FDCB.Parity = BYTE(FParity);
  FDCB.StopBits = stop;
  FDCB.XonChar = 0x11;
  FDCB.XoffChar = 0x13;
  FDCB.ErrorChar = '?';
  check(SetCommState(FHandle, &FDCB));
  FTimeouts = COMMTIMEOUTS{};
  // With the other read timeouts at zero, this makes a read return at once with what has arrived,
  // even nothing.
  FTimeouts.ReadIntervalTimeout = MAXDWORD;
  // With flow control the far end can hold a write back, so the driver gives up after 10 seconds.
  if (FFlowMode != fcNone) FTimeouts.WriteTotalTimeoutConstant = 10000;
  check(SetCommTimeouts(FHandle, &FTimeouts));
  check(EscapeCommFunction(FHandle, SETDTR));
  check(SetCommMask(FHandle, 0x17D));
  return ok;
}

void TSerial::ClosePort() {
  if (!FActive) return;
  FUsbTimer->SetEnabled(false);
  // Set before PurgeTx, which then does not wait for the thread to confirm the flush.
  FClosing = true;
  if (FUsb && FD2XX->FT_SetEventNotification) FD2XX->FT_SetEventNotification(FUsbHandle, 0, nullptr);
  // Both purges do nothing on an inactive port, so they must come before FActive is cleared.
  PurgeTx();
  PurgeRx();
  if (!FUsb) {
    EscapeCommFunction(FHandle, CLRDTR);
    EscapeCommFunction(FHandle, CLRRTS);
  }
  FActive = false;
  MSG msg;
  if (FWindow)
    while (PeekMessage(&msg, FWindow, WM_SERIAL_COMMEVENT, WM_SERIAL_COMMEVENT, PM_REMOVE)) {
    }
  SetEvent(FStopEvent);
  WaitForSingleObject(FStartStopEvent, 2500);
  // The thread is done with the handle and its records before the handle goes.
  if (FThread) {
    FThread->WaitFor();
    delete FThread;
    FThread = nullptr;
  }
  if (FUsb) {
    if (FD2XX->FT_Close) FD2XX->FT_Close(FUsbHandle);
    FUsbHandle = nullptr;
  } else {
    SetCommMask(FHandle, 0);
    CloseHandle(FHandle);
    FHandle = INVALID_HANDLE_VALUE;
  }
  CloseHandle(FStopEvent);
  CloseHandle(FStartStopEvent);
  CloseHandle(FFlushEvent);
  CloseHandle(FReadOverlapped.hEvent);
  FStopEvent = FStartStopEvent = FFlushEvent = nullptr;
  FReadOverlapped.hEvent = nullptr;
}

// Copies the data, so the caller may reuse its buffer on return. 513 bytes throw; a negative
// length becomes 0 and queues an empty block, for which nothing is written.
void TSerial::SendBlock(const void* Data, int32_t Len) {
  if (!FActive) throw ESerialError("SERIAL: Port not Active");
  if (Len > SerialBlockSize) throw ESerialError("SERIAL: BlockLen to high !");
  if (Len < 0) Len = 0;
  EnterCriticalSection(&FLock);
  // The block being written is included, so at most 250 are in use, waiting and in progress
  // together.
  if (FBlockCount >= SerialBlockCount) {
    LeaveCriticalSection(&FLock);
    throw ESerialError(std::string("SERIAL: Queue has no free Buffers !") + QueueHint);
  }
  if (FFreeHead < 0) {
    LeaveCriticalSection(&FLock);
    throw ESerialError(std::string("SERIAL: Could not get Block !") + QueueHint);
  }
  TSendBlock* block = &FBlocks[FFreeHead];
  FFreeHead = block->Next;
  std::memcpy(block->Data, Data, size_t(Len));
  block->Len = uint16_t(Len);
  block->Next = -1;
  // An empty list has tail -1, and the block then becomes the head as well.
  if (FSendTail >= 0)
    FBlocks[FSendTail].Next = block->Index;
  else
    FSendHead = block->Index;
  FSendTail = block->Index;
  FPendingTxBytes += Len;
  ++FBlockCount;
  // Posted under the lock, so the thread cannot take the block before the list and the counts
  // agree.
  PostThreadMessage(FThread->ThreadID(), WM_SERIAL_BLOCK, 0, 0);
  LeaveCriticalSection(&FLock);
}

// Returns 1 with a byte in B, or 0 when there is none. A failed USB read also gives 0, while COM
// errors go through HandleError and may throw.
int32_t TSerial::ReadByte(uint8_t& B) {
  if (!FActive) throw ESerialError("SERIAL: Port not Active");
  if (FUsb) {
    uint32_t n = 0;
    if (!FD2XX->FT_Read || FD2XX->FT_Read(FUsbHandle, &B, 1, &n) != FT_OK) return 0;
    return n == 1 ? 1 : 0;
  }
  DWORD n = 0;
  int32_t result = 0;
  if (ReadFile(FHandle, &B, 1, &n, &FReadOverlapped)) {
    result = n == 1 ? 1 : 0;
  } else if (GetLastError() == ERROR_IO_PENDING) {
    if (WaitForSingleObject(FReadOverlapped.hEvent, 100) == WAIT_TIMEOUT) {
      ResetEvent(FReadOverlapped.hEvent);
    } else if (GetOverlappedResult(FHandle, &FReadOverlapped, &n, FALSE)) {
      result = n == 1 ? 1 : 0;
    } else {
      HandleError(int32_t(GetLastError()));
    }
  } else {
    HandleError(int32_t(GetLastError()));
  }
  FReadOverlapped.Offset = FReadOverlapped.OffsetHigh = 0;
  return result;
}

// Drops what is queued here and in the driver. The flush event breaks off a write in progress, and
// the new generation from BuildFreeList keeps the thread from returning its old block to the
// rebuilt list.
void TSerial::PurgeTx() {
  if (!FActive) return;
  EnterCriticalSection(&FLock);
  FPurging = true;
  SetEvent(FFlushEvent);
  BuildFreeList();
  LeaveCriticalSection(&FLock);
  if (FUsb) {
    if (FD2XX->FT_Purge) FD2XX->FT_Purge(FUsbHandle, FT_PURGE_TX);
  } else {
    PurgeComm(FHandle, PURGE_TXCLEAR | PURGE_TXABORT);
  }
  // The thread confirms by resetting FFlushEvent. When closing, the stop event and the join in
  // ClosePort take the place of this wait.
  if (!FClosing) {
    // Until the thread has seen the flush; bounded, in case it has ended.
    for (int i = 0; i < 3000 && WaitForSingleObject(FFlushEvent, 0) == WAIT_OBJECT_0 && FThread && !FThread->Finished();
         ++i)
      Sleep(1);
  }
  EnterCriticalSection(&FLock);
  FPendingTxBytes = 0;
  FPurging = false;
  LeaveCriticalSection(&FLock);
}

void TSerial::PurgeRx() {
  if (!FActive) return;
  if (FUsb) {
    if (FD2XX->FT_Purge) FD2XX->FT_Purge(FUsbHandle, FT_PURGE_RX);
  } else {
    PurgeComm(FHandle, PURGE_RXCLEAR | PURGE_RXABORT);
  }
}

void TSerial::WndProc(TMessage& Message) {
  if (Message.Msg == WM_SERIAL_COMMEVENT) {
    // Drops an event that arrives after the port was closed.
    if (!FActive) return;
    FEventMask = DWORD(Message.LParam);
    DispatchCommEvent(FEventMask);
    return;
  }
  Message.Result = DefWindowProc(FWindow, Message.Msg, Message.WParam, Message.LParam);
}

void TSerial::DispatchCommEvent(DWORD Mask) {
  if ((Mask & EV_TXEMPTY) && OnTxEmpty) OnTxEmpty(this);
  if (!(Mask & EV_RXCHAR)) return;
  // In this mode nothing is read here; the handler fetches the bytes with ReadByte.
  if (FRxEventMode == rxNormal) {
    if (OnRxData) OnRxData(this);
    return;
  }
  if (!OnMessage) return;
  uint8_t b;
  int32_t n = 0;
  // FActive is tested for each byte because an OnMessage handler may close the port in between.
  while (n < SerialRxPass && FActive && ReadByte(b) == 1) {
    MessageByte(b);
    ++n;
  }
  // A full pass may leave bytes behind that raise no new event. Of 5000 waiting bytes, 4096 are
  // read now and 904 after the message posted here.
  if (n == SerialRxPass) NotifyRxData();
}

void TSerial::NotifyRxData() {
  if (FActive) PostMessage(FWindow, WM_SERIAL_COMMEVENT, 0, LPARAM(EV_RXCHAR));
}

// Assembles a message byte by byte; FMsgState is 1 inside a message, 2 while counting appended
// bytes, and 0 or 3 outside. With start 2, end 3 and two appended bytes, 02 41 03 35 37 is
// delivered as five bytes when 37 arrives.
void TSerial::MessageByte(uint8_t B) {
  const char c = char(B);
  // Tested first, so that an appended byte equal to the start character is kept as data.
  if (FMsgState == 2) {
    FMsgText += c;
    if (--FMsgAppend <= 0) {
      FMsgState = 3;
      OnMessage(this, FMsgText);
    }
    return;
  }
  if (c == FMessageStartChar) {
    // A start character inside an unfinished message discards what was collected and begins anew.
    FMsgText.assign(1, c);
    FMsgState = 1;
    return;
  }
  if (FMsgState != 1) return;  // outside a message
  FMsgText += c;
  if (c == FMessageEndChar) {
    if (FMessageAppendCount > 0) {
      FMsgState = 2;
      FMsgAppend = FMessageAppendCount;
    } else {
      FMsgState = 3;
      OnMessage(this, FMsgText);
    }
    return;
  }
  // A start without an end never grows without bound.
  if (int32_t(FMsgText.size()) > SerialMaxMessage) {
    // The 4097th byte triggers this; state 0 then ignores the rest until the next start character.
    FMsgText.clear();
    FMsgState = 0;
  }
}
