#pragma once
// A wave-output interface in the manner of waveOut over one streaming sound buffer of a
// driver of the driver layer. A client opens a device for a format, writes wave headers
// and is told through a callback when each header has been played. Inside, a looping
// sound buffer of four blocks of 1/16 s (eight on emulated drivers) is kept filled from
// the queue of headers by a process-wide notification thread that a 31 ms multimedia
// timer wakes; each header's done message is timed by a one-shot timer to the moment the
// play cursor passes its last byte.
//
// Every operation returns 0 for success and a non-zero code (1 unless stated) for
// failure; nothing raises. Done messages come from the multimedia timer's thread or from
// the thread that copied or reset the queue: the client's callback must be safe on any
// thread and must not call back into this layer.
#include <cstdint>

#include "Layer.h"
#include "core/MMDSPObj.h"
#include "winmm/MMSystem.h"

struct TDSWaveOutDevice;
using HDSWAVEOUT = TDSWaveOutDevice*;

// The client's function: (device, message, instance, parameter 1, parameter 2).
using TDSWaveOutProc = void (*)(HDSWAVEOUT Device, UINT Msg, DWORD_PTR Instance, DWORD_PTR Param1, DWORD_PTR Param2);

// Open flags.
inline constexpr DWORD DSWAVE_QUERY = 0x00000001;
inline constexpr DWORD DSWAVE_REFUSED = 0x00000002;
inline constexpr DWORD DSWAVE_CALLBACK_WINDOW = 0x00010000;
inline constexpr DWORD DSWAVE_CALLBACK_THREAD = 0x00020000;
inline constexpr DWORD DSWAVE_CALLBACK_FUNCTION = 0x00030000;
inline constexpr DWORD DSWAVE_CTRL_VOLUME = 0x10000000;
inline constexpr DWORD DSWAVE_CTRL_PAN = 0x20000000;
inline constexpr DWORD DSWAVE_CTRL_FREQUENCY = 0x40000000;

// On (the default): every header is reported done when its last byte is played. Off:
// headers are reported done as soon as they are written to the sound buffer, and only
// the last header of a run (the queue empty after it) waits for its play time.
extern bool DSWaveOutBufferTiming;

uint32_t DSWaveOutOpen(HDSWAVEOUT* Device, TSoundDriverTable* Driver, int32_t DeviceIndex, DWORD Flags,
                       DWORD_PTR Instance, DWORD_PTR Callback, const WAVEFORMATEX* Format);
uint32_t DSWaveOutClose(HDSWAVEOUT Device);
uint32_t DSWaveOutPrepareHeader(HDSWAVEOUT Device, PWaveHdr Header);
uint32_t DSWaveOutUnprepareHeader(HDSWAVEOUT Device, PWaveHdr Header);
uint32_t DSWaveOutWrite(HDSWAVEOUT Device, PWaveHdr Header);
uint32_t DSWaveOutPause(HDSWAVEOUT Device);
uint32_t DSWaveOutRestart(HDSWAVEOUT Device);
// Returns every header written and not yet reported, in the order written, before it
// returns; the sound buffer is silent afterwards.
uint32_t DSWaveOutReset(HDSWAVEOUT Device);
// Samples only; another unit is changed to samples and answered with 1.
uint32_t DSWaveOutGetPosition(HDSWAVEOUT Device, MMTIME* Time);
uint32_t DSWaveOutSetVolume(HDSWAVEOUT Device, LONG Volume);
uint32_t DSWaveOutSetPan(HDSWAVEOUT Device, LONG Pan);
uint32_t DSWaveOutGetPan(HDSWAVEOUT Device, LONG* Pan);
uint32_t DSWaveOutSetPlayBackRate(HDSWAVEOUT Device, DWORD Rate);
uint32_t DSWaveOutGetPlayBackRate(HDSWAVEOUT Device, DWORD* Rate);
// With a device: the cooperative window of its engine; with nil: the window later opens
// use.
uint32_t DSWaveOutSetWindow(HDSWAVEOUT Device, HWND Window);
// The primary buffer's format; a primary buffer shared with another device of the same
// engine takes the larger of the two formats.
uint32_t DSWaveOutSetPrimaryFormat(HDSWAVEOUT Device, const WAVEFORMATEX* Format);

// For tests: the open devices, whether the notification thread runs, and the device's
// block size and capacity in bytes.
int32_t DSWaveOutDeviceCount();
bool DSWaveOutThreadRunning();
uint32_t DSWaveOutBlockSize(HDSWAVEOUT Device);
uint32_t DSWaveOutCapacity(HDSWAVEOUT Device);
TSoundEngineHandle DSWaveOutEngine(HDSWAVEOUT Device);
TSoundBufferHandle* DSWaveOutPrimary(HDSWAVEOUT Device);
