/*
 * Declares the part of the FTDI D2XX interface the program binds at run time: status codes, flags
 * and a table of function pointers. LoadD2XX hands out the filled table, and a device is then
 * opened through it to get the handle that the other calls take.
 */
#pragma once
// The USB serial driver library "ftd2xx.dll", bound by name on first use and kept loaded.
// Every call returns FT_OK (0) on success. An entry point the library lacks stays null
// and is never called.
#include <cstdint>

using FT_HANDLE = void*;
using FT_STATUS = uint32_t;

// Calls report failure through these codes, not through exceptions, so results such as byte counts
// count only when the status is FT_OK.
inline constexpr FT_STATUS FT_OK = 0;
inline constexpr FT_STATUS FT_INVALID_HANDLE = 1;
inline constexpr FT_STATUS FT_DEVICE_NOT_FOUND = 2;
inline constexpr FT_STATUS FT_DEVICE_NOT_OPENED = 3;
inline constexpr FT_STATUS FT_IO_ERROR = 4;
inline constexpr FT_STATUS FT_OTHER_ERROR = 18;

// A list flag is joined with an open flag that says which text is wanted: FT_LIST_ALL |
// FT_OPEN_BY_DESCRIPTION is 0x20000002.
inline constexpr uint32_t FT_LIST_NUMBER_ONLY = 0x80000000;
inline constexpr uint32_t FT_LIST_BY_INDEX = 0x40000000;
inline constexpr uint32_t FT_LIST_ALL = 0x20000000;
inline constexpr uint32_t FT_OPEN_BY_SERIAL_NUMBER = 1;
inline constexpr uint32_t FT_OPEN_BY_DESCRIPTION = 2;

// Event bits and purge bits are masks and can be joined: FT_PURGE_RX | FT_PURGE_TX is 3 and
// empties both directions.
inline constexpr uint32_t FT_EVENT_RXCHAR = 1;
inline constexpr uint32_t FT_EVENT_MODEM_STATUS = 2;
inline constexpr uint32_t FT_PURGE_RX = 1;
inline constexpr uint32_t FT_PURGE_TX = 2;
inline constexpr uint16_t FT_FLOW_NONE = 0x0000;
inline constexpr uint16_t FT_FLOW_RTS_CTS = 0x0100;
inline constexpr uint16_t FT_FLOW_DTR_DSR = 0x0200;
inline constexpr uint16_t FT_FLOW_XON_XOFF = 0x0400;

// The null defaults let a caller tell a bound entry from an unbound one.
struct TD2XX {
  // The flags decide what both pointers mean. With FT_LIST_ALL, Arg1 is an array of buffer
  // pointers ended by null and Arg2 receives the number of devices.
  FT_STATUS (*FT_ListDevices)(void* Arg1, void* Arg2, uint32_t Flags) = nullptr;
  FT_STATUS (*FT_Open)(int32_t Device, FT_HANDLE* Handle) = nullptr;
  FT_STATUS (*FT_OpenEx)(void* Arg, uint32_t Flags, FT_HANDLE* Handle) = nullptr;
  FT_STATUS (*FT_Close)(FT_HANDLE Handle) = nullptr;
  // Returned can be less than Count when the read timeout runs out, so the caller goes by
  // Returned.
  FT_STATUS (*FT_Read)(FT_HANDLE Handle, void* Buffer, uint32_t Count, uint32_t* Returned) = nullptr;
  FT_STATUS (*FT_Write)(FT_HANDLE Handle, const void* Buffer, uint32_t Count, uint32_t* Written) = nullptr;
  FT_STATUS (*FT_SetBaudRate)(FT_HANDLE Handle, uint32_t Rate) = nullptr;
  FT_STATUS (*FT_SetDivisor)(FT_HANDLE Handle, uint16_t Divisor) = nullptr;
  FT_STATUS(*FT_SetDataCharacteristics)
  (FT_HANDLE Handle, uint8_t WordLength, uint8_t StopBits, uint8_t Parity) = nullptr;
  FT_STATUS (*FT_SetFlowControl)(FT_HANDLE Handle, uint16_t Flow, uint8_t Xon, uint8_t Xoff) = nullptr;
  FT_STATUS (*FT_ResetDevice)(FT_HANDLE Handle) = nullptr;
  FT_STATUS (*FT_SetDtr)(FT_HANDLE Handle) = nullptr;
  FT_STATUS (*FT_ClrDtr)(FT_HANDLE Handle) = nullptr;
  FT_STATUS (*FT_SetRts)(FT_HANDLE Handle) = nullptr;
  FT_STATUS (*FT_ClrRts)(FT_HANDLE Handle) = nullptr;
  FT_STATUS (*FT_GetModemStatus)(FT_HANDLE Handle, uint32_t* Status) = nullptr;
  FT_STATUS(*FT_SetChars)
  (FT_HANDLE Handle, uint8_t EventChar, uint8_t EventEnabled, uint8_t ErrorChar, uint8_t ErrorEnabled) = nullptr;
  FT_STATUS (*FT_Purge)(FT_HANDLE Handle, uint32_t Mask) = nullptr;
  FT_STATUS (*FT_SetTimeouts)(FT_HANDLE Handle, uint32_t ReadTimeout, uint32_t WriteTimeout) = nullptr;
  FT_STATUS (*FT_GetQueueStatus)(FT_HANDLE Handle, uint32_t* RxBytes) = nullptr;
  // On Windows Param is an event handle passed as a pointer. The driver signals it when an event
  // in Mask occurs.
  FT_STATUS (*FT_SetEventNotification)(FT_HANDLE Handle, uint32_t Mask, void* Param) = nullptr;
  FT_STATUS (*FT_GetEventStatus)(FT_HANDLE Handle, uint32_t* Status) = nullptr;
  FT_STATUS (*FT_GetStatus)(FT_HANDLE Handle, uint32_t* RxBytes, uint32_t* TxBytes, uint32_t* Events) = nullptr;
  FT_STATUS (*FT_SetBreakOn)(FT_HANDLE Handle) = nullptr;
  FT_STATUS (*FT_SetBreakOff)(FT_HANDLE Handle) = nullptr;
  FT_STATUS (*FT_SetWaitMask)(FT_HANDLE Handle, uint32_t Mask) = nullptr;
  FT_STATUS (*FT_WaitOnMask)(FT_HANDLE Handle, uint32_t* Mask) = nullptr;
};

// The binding, loaded on the first call (with the file-error box suppressed); null when
// the library is absent. Shared by the serial link and the fader-start device.
const TD2XX* LoadD2XX();
