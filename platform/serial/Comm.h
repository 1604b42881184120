#pragma once
// Communications ports. "COM1".."COM4" (and "\\.\COMn") opened by CreateFile reach this
// layer: each name maps through HKCU "Software\Drennic\Serial" (string values "COM1"..,
// defaults /dev/ttyS0..) to a terminal device, or to one end of an in-memory pair
// ("pair:<name>:1" or ":2"). Handles take the Win32 communications calls with overlapped
// I/O: ReadFile and WriteFile with an OVERLAPPED, WaitCommEvent, GetOverlappedResult.
//
// Terminal devices are served by one watcher thread per open port (not registered with
// the clock: it waits in poll), which completes pending comm waits and writes. The two
// ends of a pair deliver synchronously: a write lands in the other end's input queue
// and completes its pending comm wait before WriteFile returns, so tests on virtual time
// see every byte.
#include <functional>
#include <string>

#include "base/WinTypes.h"
#include "win/Devices.h"

// The device-control block: the Windows layout, 28 bytes. Flags holds the bit fields.
struct DCB {
  DWORD DCBlength = sizeof(DCB);
  DWORD BaudRate = 0;
  DWORD Flags = 0;
  WORD wReserved = 0;
  WORD XonLim = 0;
  WORD XoffLim = 0;
  BYTE ByteSize = 8;
  BYTE Parity = 0;
  BYTE StopBits = 0;
  char XonChar = 0x11;
  char XoffChar = 0x13;
  char ErrorChar = 0;
  char EofChar = 0;
  char EvtChar = 0;
  WORD wReserved1 = 0;
};
static_assert(sizeof(DCB) == 28, "DCB layout");

// Bits of DCB::Flags.
inline constexpr DWORD DCB_fBinary = 0x0001;
inline constexpr DWORD DCB_fParity = 0x0002;
inline constexpr DWORD DCB_fOutxCtsFlow = 0x0004;
inline constexpr DWORD DCB_fOutxDsrFlow = 0x0008;
inline constexpr DWORD DCB_fDtrControlMask = 0x0030;  // DTR_CONTROL_* << 4
inline constexpr DWORD DCB_fOutX = 0x0100;
inline constexpr DWORD DCB_fInX = 0x0200;
inline constexpr DWORD DCB_fErrorChar = 0x0400;
inline constexpr DWORD DCB_fRtsControlMask = 0x3000;  // RTS_CONTROL_* << 12
inline constexpr DWORD DTR_CONTROL_HANDSHAKE = 2;
inline constexpr DWORD RTS_CONTROL_HANDSHAKE = 2;

inline constexpr BYTE NOPARITY = 0;
inline constexpr BYTE ODDPARITY = 1;
inline constexpr BYTE EVENPARITY = 2;
inline constexpr BYTE MARKPARITY = 3;
inline constexpr BYTE SPACEPARITY = 4;
inline constexpr BYTE ONESTOPBIT = 0;
inline constexpr BYTE ONE5STOPBITS = 1;
inline constexpr BYTE TWOSTOPBITS = 2;

struct COMMTIMEOUTS {
  DWORD ReadIntervalTimeout = 0;
  DWORD ReadTotalTimeoutMultiplier = 0;
  DWORD ReadTotalTimeoutConstant = 0;
  DWORD WriteTotalTimeoutMultiplier = 0;
  DWORD WriteTotalTimeoutConstant = 0;
};

struct COMSTAT {
  DWORD Flags = 0;
  DWORD cbInQue = 0;
  DWORD cbOutQue = 0;
};

inline constexpr DWORD EV_RXCHAR = 0x0001;
inline constexpr DWORD EV_RXFLAG = 0x0002;
inline constexpr DWORD EV_TXEMPTY = 0x0004;
inline constexpr DWORD EV_CTS = 0x0008;
inline constexpr DWORD EV_DSR = 0x0010;
inline constexpr DWORD EV_RLSD = 0x0020;
inline constexpr DWORD EV_BREAK = 0x0040;
inline constexpr DWORD EV_ERR = 0x0080;
inline constexpr DWORD EV_RING = 0x0100;

inline constexpr DWORD SETXOFF = 1;
inline constexpr DWORD SETXON = 2;
inline constexpr DWORD SETRTS = 3;
inline constexpr DWORD CLRRTS = 4;
inline constexpr DWORD SETDTR = 5;
inline constexpr DWORD CLRDTR = 6;
inline constexpr DWORD SETBREAK = 8;
inline constexpr DWORD CLRBREAK = 9;

inline constexpr DWORD MS_CTS_ON = 0x0010;
inline constexpr DWORD MS_DSR_ON = 0x0020;
inline constexpr DWORD MS_RING_ON = 0x0040;
inline constexpr DWORD MS_RLSD_ON = 0x0080;

inline constexpr DWORD PURGE_TXABORT = 0x0001;
inline constexpr DWORD PURGE_RXABORT = 0x0002;
inline constexpr DWORD PURGE_TXCLEAR = 0x0004;
inline constexpr DWORD PURGE_RXCLEAR = 0x0008;

inline constexpr DWORD MAXDWORD = 0xFFFFFFFF;
inline constexpr DWORD ERROR_OPERATION_ABORTED = 995;
inline constexpr DWORD ERROR_IO_INCOMPLETE = 996;
inline constexpr DWORD ERROR_BAD_UNIT = 20;
inline constexpr DWORD ERROR_INVALID_HANDLE_STATE = 1609;
inline constexpr DWORD ERROR_DEVICE_NOT_CONNECTED = 1167;
inline constexpr DWORD ERROR_SEM_TIMEOUT = 121;
// OVERLAPPED::Internal of a request still running.
inline constexpr ULONG_PTR STATUS_PENDING = 0x103;

BOOL SetupComm(HANDLE hFile, DWORD dwInQueue, DWORD dwOutQueue);
BOOL GetCommState(HANDLE hFile, DCB* lpDCB);
// Fails with ERROR_INVALID_PARAMETER for a rate, size, parity or stop-bit code the port
// cannot take.
BOOL SetCommState(HANDLE hFile, const DCB* lpDCB);
BOOL GetCommTimeouts(HANDLE hFile, COMMTIMEOUTS* lpCommTimeouts);
BOOL SetCommTimeouts(HANDLE hFile, const COMMTIMEOUTS* lpCommTimeouts);
BOOL EscapeCommFunction(HANDLE hFile, DWORD dwFunc);
BOOL GetCommModemStatus(HANDLE hFile, DWORD* lpModemStat);
// A pending WaitCommEvent completes with a zero mask.
BOOL SetCommMask(HANDLE hFile, DWORD dwEvtMask);
BOOL GetCommMask(HANDLE hFile, DWORD* lpEvtMask);
// Events that happened since the last wait complete it at once (TRUE); otherwise, with
// an OVERLAPPED, FALSE with ERROR_IO_PENDING, and the mask is stored when it completes.
BOOL WaitCommEvent(HANDLE hFile, DWORD* lpEvtMask, OVERLAPPED* lpOverlapped);
BOOL ClearCommError(HANDLE hFile, DWORD* lpErrors, COMSTAT* lpStat);
BOOL PurgeComm(HANDLE hFile, DWORD dwFlags);
// The result of an overlapped request on a comm port; with bWait, waits for its event.
BOOL GetOverlappedResult(HANDLE hFile, OVERLAPPED* lpOverlapped, DWORD* lpNumberOfBytesTransferred, BOOL bWait);

// Platform-internal: for the USB stand-ins and tests. The port names register themselves
// with the device layer (win/Devices.h), which CreateFile, ReadFile and WriteFile reach.
namespace mmserial {
// Whether a CreateFile name is a comm port ("COMn" or "\\.\COMn"), and its number.
bool IsCommPortName(const std::string& Name, int* Number = nullptr);
// The terminal path or pair end a port name maps to.
std::string CommPortTarget(int Number);
// Opens a terminal path or pair end directly (the USB stand-in devices sit on them).
HANDLE OpenCommTarget(const std::string& Target);
// A terminal path that exists, or a pair end whose other end is open.
bool CommTargetPresent(const std::string& Target);
// Runs Notify with the events of every arrival or line change on the port (whatever its
// event mask), under the port's lock: on the writer's thread for a pair, the watcher's
// for a terminal. Notify must not call back into the port.
void SetCommNotify(HANDLE File, std::function<void(DWORD Events)> Notify);
}  // namespace mmserial
