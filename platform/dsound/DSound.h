#pragma once
// The DirectSound stand-in: a software mixer over the sound devices of sound/Sound.h.
//
// Every playing secondary buffer of a device is mixed in floating point into the
// device's format (volume in hundredths of a decibel, pan, a playback rate through a
// variable-ratio resampler) on the device's mixer thread, one to two periods ahead of
// what is heard. The play cursor is the byte being heard now and never moves backwards
// except at the wrap; the write cursor is the first byte the mixer has not yet taken.
// Notification events are set by the mixer thread within one period after the play
// cursor passed their offset. Lock hands out a staging copy of the region; Unlock
// commits it under the buffer's own short lock, so a writer never races the mixer.
//
// The interfaces keep the shape programs expect (reference counted, QueryInterface);
// the library "DSOUND.DLL" (libdsound.so) exports the six entry points.
#include <cstdint>

#include "base/WinTypes.h"
#include "win/Com.h"
#include "winmm/MMSystem.h"

using WCHAR16 = char16_t;
using LPCGUID = const GUID*;

inline constexpr HRESULT DS_OK = 0;
inline constexpr HRESULT DSERR_ALLOCATED = HRESULT(0x8878000A);
inline constexpr HRESULT DSERR_CONTROLUNAVAIL = HRESULT(0x8878001E);
inline constexpr HRESULT DSERR_INVALIDPARAM = HRESULT(0x80070057);
inline constexpr HRESULT DSERR_INVALIDCALL = HRESULT(0x88780032);
inline constexpr HRESULT DSERR_GENERIC = HRESULT(0x80004005);
inline constexpr HRESULT DSERR_PRIOLEVELNEEDED = HRESULT(0x88780046);
inline constexpr HRESULT DSERR_OUTOFMEMORY = HRESULT(0x8007000E);
inline constexpr HRESULT DSERR_BADFORMAT = HRESULT(0x88780064);
inline constexpr HRESULT DSERR_UNSUPPORTED = HRESULT(0x80004001);
inline constexpr HRESULT DSERR_NODRIVER = HRESULT(0x88780078);
inline constexpr HRESULT DSERR_ALREADYINITIALIZED = HRESULT(0x88780082);
inline constexpr HRESULT DSERR_NOAGGREGATION = HRESULT(0x80040110);
inline constexpr HRESULT DSERR_BUFFERLOST = HRESULT(0x88780096);
inline constexpr HRESULT DSERR_OTHERAPPHASPRIO = HRESULT(0x887800A0);
inline constexpr HRESULT DSERR_UNINITIALIZED = HRESULT(0x887800AA);
inline constexpr HRESULT DSERR_NOINTERFACE = HRESULT(0x80004002);

inline constexpr DWORD DSSCL_NORMAL = 1;
inline constexpr DWORD DSSCL_PRIORITY = 2;
inline constexpr DWORD DSSCL_EXCLUSIVE = 3;
inline constexpr DWORD DSSCL_WRITEPRIMARY = 4;

inline constexpr DWORD DSCAPS_PRIMARYMONO = 0x00000001;
inline constexpr DWORD DSCAPS_PRIMARYSTEREO = 0x00000002;
inline constexpr DWORD DSCAPS_PRIMARY8BIT = 0x00000004;
inline constexpr DWORD DSCAPS_PRIMARY16BIT = 0x00000008;
inline constexpr DWORD DSCAPS_CONTINUOUSRATE = 0x00000010;
inline constexpr DWORD DSCAPS_EMULDRIVER = 0x00000020;
inline constexpr DWORD DSCAPS_CERTIFIED = 0x00000040;
inline constexpr DWORD DSCAPS_SECONDARYMONO = 0x00000100;
inline constexpr DWORD DSCAPS_SECONDARYSTEREO = 0x00000200;
inline constexpr DWORD DSCAPS_SECONDARY8BIT = 0x00000400;
inline constexpr DWORD DSCAPS_SECONDARY16BIT = 0x00000800;

inline constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x00000001;
inline constexpr DWORD DSBCAPS_STATIC = 0x00000002;
inline constexpr DWORD DSBCAPS_LOCHARDWARE = 0x00000004;
inline constexpr DWORD DSBCAPS_LOCSOFTWARE = 0x00000008;
inline constexpr DWORD DSBCAPS_CTRL3D = 0x00000010;
inline constexpr DWORD DSBCAPS_CTRLFREQUENCY = 0x00000020;
inline constexpr DWORD DSBCAPS_CTRLPAN = 0x00000040;
inline constexpr DWORD DSBCAPS_CTRLVOLUME = 0x00000080;
inline constexpr DWORD DSBCAPS_CTRLPOSITIONNOTIFY = 0x00000100;
inline constexpr DWORD DSBCAPS_STICKYFOCUS = 0x00004000;
inline constexpr DWORD DSBCAPS_GLOBALFOCUS = 0x00008000;
inline constexpr DWORD DSBCAPS_GETCURRENTPOSITION2 = 0x00010000;
inline constexpr DWORD DSBCAPS_MUTE3DATMAXDISTANCE = 0x00020000;

inline constexpr DWORD DSBSTATUS_PLAYING = 0x00000001;
inline constexpr DWORD DSBSTATUS_BUFFERLOST = 0x00000002;
inline constexpr DWORD DSBSTATUS_LOOPING = 0x00000004;

inline constexpr DWORD DSBPLAY_LOOPING = 0x00000001;
inline constexpr DWORD DSBLOCK_FROMWRITECURSOR = 0x00000001;
inline constexpr DWORD DSBLOCK_ENTIREBUFFER = 0x00000002;

inline constexpr LONG DSBVOLUME_MIN = -10000;
inline constexpr LONG DSBVOLUME_MAX = 0;
inline constexpr LONG DSBPAN_LEFT = -10000;
inline constexpr LONG DSBPAN_RIGHT = 10000;
inline constexpr DWORD DSBFREQUENCY_MIN = 100;
inline constexpr DWORD DSBFREQUENCY_MAX = 100000;
inline constexpr DWORD DSBFREQUENCY_ORIGINAL = 0;
inline constexpr DWORD DSBPN_OFFSETSTOP = 0xFFFFFFFF;

struct DSCAPS {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwMinSecondarySampleRate;
  DWORD dwMaxSecondarySampleRate;
  DWORD dwPrimaryBuffers;
  DWORD dwMaxHwMixingAllBuffers;
  DWORD dwMaxHwMixingStaticBuffers;
  DWORD dwMaxHwMixingStreamingBuffers;
  DWORD dwFreeHwMixingAllBuffers;
  DWORD dwFreeHwMixingStaticBuffers;
  DWORD dwFreeHwMixingStreamingBuffers;
  DWORD dwMaxHw3DAllBuffers;
  DWORD dwMaxHw3DStaticBuffers;
  DWORD dwMaxHw3DStreamingBuffers;
  DWORD dwFreeHw3DAllBuffers;
  DWORD dwFreeHw3DStaticBuffers;
  DWORD dwFreeHw3DStreamingBuffers;
  DWORD dwTotalHwMemBytes;
  DWORD dwFreeHwMemBytes;
  DWORD dwMaxContigFreeHwMemBytes;
  DWORD dwUnlockTransferRateHwBuffers;
  DWORD dwPlayCpuOverheadSwBuffers;
  DWORD dwReserved1;
  DWORD dwReserved2;
};
static_assert(sizeof(DSCAPS) == 96, "device capabilities are 96 bytes");
using LPDSCAPS = DSCAPS*;

struct DSBCAPS {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwBufferBytes;
  DWORD dwUnlockTransferRate;
  DWORD dwPlayCpuOverhead;
};
static_assert(sizeof(DSBCAPS) == 20, "buffer capabilities are 20 bytes");
using LPDSBCAPS = DSBCAPS*;

// The buffer description; dwSize is sizeof(DSBUFFERDESC) (the format is a pointer).
struct DSBUFFERDESC {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwBufferBytes;
  DWORD dwReserved;
  LPWAVEFORMATEX lpwfxFormat;
};
using LPCDSBUFFERDESC = const DSBUFFERDESC*;

struct DSBPOSITIONNOTIFY {
  DWORD dwOffset;
  HANDLE hEventNotify;
};
using LPCDSBPOSITIONNOTIFY = const DSBPOSITIONNOTIFY*;

// {279AFA83-4981-11CE-A521-0020AF0BE560} and its family.
inline constexpr GUID IID_IDirectSound = {0x279AFA83, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
inline constexpr GUID IID_IDirectSoundBuffer = {
    0x279AFA85, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
inline constexpr GUID IID_IDirectSound3DBuffer = {
    0x279AFA86, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
inline constexpr GUID IID_IDirectSoundNotify = {
    0xB0210783, 0x89CD, 0x11D0, {0xAF, 0x08, 0x00, 0xA0, 0xC9, 0x25, 0xCD, 0x16}};

class IDirectSoundBuffer : public IUnknown {
 public:
  virtual HRESULT GetCaps(LPDSBCAPS Caps) = 0;
  virtual HRESULT GetCurrentPosition(DWORD* CurrentPlayCursor, DWORD* CurrentWriteCursor) = 0;
  virtual HRESULT GetFormat(LPWAVEFORMATEX Format, DWORD SizeAllocated, DWORD* SizeWritten) = 0;
  virtual HRESULT GetVolume(LONG* Volume) = 0;
  virtual HRESULT GetPan(LONG* Pan) = 0;
  virtual HRESULT GetFrequency(DWORD* Frequency) = 0;
  virtual HRESULT GetStatus(DWORD* Status) = 0;
  virtual HRESULT Initialize(void* DirectSound, LPCDSBUFFERDESC Desc) = 0;
  virtual HRESULT Lock(DWORD Offset, DWORD Bytes, LPVOID* AudioPtr1, DWORD* AudioBytes1, LPVOID* AudioPtr2,
                       DWORD* AudioBytes2, DWORD Flags) = 0;
  virtual HRESULT Play(DWORD Reserved1, DWORD Priority, DWORD Flags) = 0;
  virtual HRESULT SetCurrentPosition(DWORD NewPosition) = 0;
  virtual HRESULT SetFormat(const WAVEFORMATEX* Format) = 0;
  virtual HRESULT SetVolume(LONG Volume) = 0;
  virtual HRESULT SetPan(LONG Pan) = 0;
  virtual HRESULT SetFrequency(DWORD Frequency) = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT Unlock(LPVOID AudioPtr1, DWORD AudioBytes1, LPVOID AudioPtr2, DWORD AudioBytes2) = 0;
  virtual HRESULT Restore() = 0;
};
using LPDIRECTSOUNDBUFFER = IDirectSoundBuffer*;

class IDirectSoundNotify : public IUnknown {
 public:
  virtual HRESULT SetNotificationPositions(DWORD PositionNotifies, LPCDSBPOSITIONNOTIFY PositionNotify) = 0;
};
using LPDIRECTSOUNDNOTIFY = IDirectSoundNotify*;

// The 3D interface of a buffer made with DSBCAPS_CTRL3D (not with DSBCAPS_CTRLPAN, and
// not on the primary buffer). Its channels are heard as one source at its position,
// spread over the device's speakers (DSMix.h, TPlacement); the listener stays at the
// origin facing +Z, and a deferred change takes effect at once.
struct D3DVECTOR {
  float x;
  float y;
  float z;
};

struct DS3DBUFFER {
  DWORD dwSize;
  D3DVECTOR vPosition;
  D3DVECTOR vVelocity;
  DWORD dwInsideConeAngle;
  DWORD dwOutsideConeAngle;
  D3DVECTOR vConeOrientation;
  LONG lConeOutsideVolume;
  float flMinDistance;
  float flMaxDistance;
  DWORD dwMode;
};
static_assert(sizeof(DS3DBUFFER) == 64, "3D buffer parameters are 64 bytes");

inline constexpr DWORD DS3DMODE_NORMAL = 0;
inline constexpr DWORD DS3DMODE_HEADRELATIVE = 1;
inline constexpr DWORD DS3DMODE_DISABLE = 2;
inline constexpr DWORD DS3D_IMMEDIATE = 0;
inline constexpr DWORD DS3D_DEFERRED = 1;

class IDirectSound3DBuffer : public IUnknown {
 public:
  virtual HRESULT GetAllParameters(DS3DBUFFER* Params) = 0;
  virtual HRESULT GetConeAngles(DWORD* InsideConeAngle, DWORD* OutsideConeAngle) = 0;
  virtual HRESULT GetConeOrientation(D3DVECTOR* Orientation) = 0;
  virtual HRESULT GetConeOutsideVolume(LONG* ConeOutsideVolume) = 0;
  virtual HRESULT GetMaxDistance(float* MaxDistance) = 0;
  virtual HRESULT GetMinDistance(float* MinDistance) = 0;
  virtual HRESULT GetMode(DWORD* Mode) = 0;
  virtual HRESULT GetPosition(D3DVECTOR* Position) = 0;
  virtual HRESULT GetVelocity(D3DVECTOR* Velocity) = 0;
  virtual HRESULT SetAllParameters(const DS3DBUFFER* Params, DWORD Apply) = 0;
  virtual HRESULT SetConeAngles(DWORD InsideConeAngle, DWORD OutsideConeAngle, DWORD Apply) = 0;
  virtual HRESULT SetConeOrientation(float X, float Y, float Z, DWORD Apply) = 0;
  virtual HRESULT SetConeOutsideVolume(LONG ConeOutsideVolume, DWORD Apply) = 0;
  virtual HRESULT SetMaxDistance(float MaxDistance, DWORD Apply) = 0;
  virtual HRESULT SetMinDistance(float MinDistance, DWORD Apply) = 0;
  virtual HRESULT SetMode(DWORD Mode, DWORD Apply) = 0;
  virtual HRESULT SetPosition(float X, float Y, float Z, DWORD Apply) = 0;
  virtual HRESULT SetVelocity(float X, float Y, float Z, DWORD Apply) = 0;
};
using LPDIRECTSOUND3DBUFFER = IDirectSound3DBuffer*;

class IDirectSound : public IUnknown {
 public:
  virtual HRESULT CreateSoundBuffer(LPCDSBUFFERDESC Desc, LPDIRECTSOUNDBUFFER* Buffer, LPUNKNOWN Outer) = 0;
  virtual HRESULT GetCaps(LPDSCAPS Caps) = 0;
  virtual HRESULT DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER Original, LPDIRECTSOUNDBUFFER* Duplicate) = 0;
  virtual HRESULT SetCooperativeLevel(HWND Window, DWORD Level) = 0;
  virtual HRESULT Compact() = 0;
  virtual HRESULT GetSpeakerConfig(DWORD* SpeakerConfig) = 0;
  virtual HRESULT SetSpeakerConfig(DWORD SpeakerConfig) = 0;
  virtual HRESULT Initialize(LPCGUID Guid) = 0;
};
using LPDIRECTSOUND = IDirectSound*;

class IDirectSoundCapture : public IUnknown {};
using LPDIRECTSOUNDCAPTURE = IDirectSoundCapture*;

using LPDSENUMCALLBACKA = BOOL (*)(GUID* Guid, LPCSTR Description, LPCSTR Module, LPVOID Context);
using LPDSENUMCALLBACKW = BOOL (*)(GUID* Guid, const WCHAR16* Description, const WCHAR16* Module, LPVOID Context);

// The stand-in's entry points; DSOUND.DLL forwards to them.
namespace dsound {
HRESULT DirectSoundCreate(LPCGUID Guid, LPDIRECTSOUND* DS, LPUNKNOWN Outer);
HRESULT DirectSoundEnumerateA(LPDSENUMCALLBACKA Callback, LPVOID Context);
HRESULT DirectSoundEnumerateW(LPDSENUMCALLBACKW Callback, LPVOID Context);
HRESULT DirectSoundCaptureCreate(LPCGUID Guid, LPDIRECTSOUNDCAPTURE* DSC, LPUNKNOWN Outer);
HRESULT DirectSoundCaptureEnumerateA(LPDSENUMCALLBACKA Callback, LPVOID Context);
HRESULT DirectSoundCaptureEnumerateW(LPDSENUMCALLBACKW Callback, LPVOID Context);

// For tests and the benchmark: the output stream statistics of the device that a
// DirectSound object plays on (frames heard, ring underruns, back-end callbacks and
// underflows); false when the object is not ours.
struct TDeviceStats {
  uint64_t FramesPlayed;
  uint64_t Underruns;
  uint64_t Callbacks;
  uint64_t BackendUnderflows;
  int Rate;
  int Channels;
  int PeriodFrames;
};
bool GetDeviceStats(LPDIRECTSOUND DS, TDeviceStats& Stats);
}  // namespace dsound
