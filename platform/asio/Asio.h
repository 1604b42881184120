#pragma once
// The ASIO driver interface as hosts call it: a driver is an in-process COM server whose
// object answers the interface whose id is its own class id. The methods after IUnknown's
// three, in slot order, and the records they exchange. Installed drivers are listed under
// HKEY_LOCAL_MACHINE "software\asio\<name>" (string values "clsid" and "description").
//
// The platform's drivers (libmmasio): "JACK Audio", a client of a running JACK server, and
// "Sound Device", which plays through the sound back-ends' first output device on the
// process clock (sound/BlockDevice.h).
#include <cstdint>

#include "win/Com.h"

// Results: 0 success, the negative codes below failures.
inline constexpr int32_t ASIOErrOK = 0;
inline constexpr int32_t ASIOErrNotPresent = -1000;
inline constexpr int32_t ASIOErrHardware = -999;
inline constexpr int32_t ASIOErrInvalidParameter = -998;
inline constexpr int32_t ASIOErrInvalidMode = -997;
inline constexpr int32_t ASIOErrNoClock = -995;
inline constexpr int32_t ASIOErrNoMemory = -994;

// Sample types: most significant byte first (0-11), least significant first (16-27).
inline constexpr int32_t ASIOTypeInt16MSB = 0;
inline constexpr int32_t ASIOTypeInt32LSB = 18;
inline constexpr int32_t ASIOTypeFloat32LSB = 19;

// A 64-bit count as two 32-bit words, the high word first.
struct TASIOSamples {
  uint32_t Hi;
  uint32_t Lo;
};

struct TASIOClockSource {
  int32_t Index;
  int32_t AssociatedChannel;
  int32_t AssociatedGroup;
  int32_t IsCurrentSource;
  char Name[32];
};

struct TASIOChannelInfo {
  int32_t Channel;
  int32_t IsInput;
  int32_t IsActive;
  int32_t ChannelGroup;
  int32_t SampleType;
  char Name[32];
};

// One entry of the create-buffers array: the driver fills the two halves' addresses.
struct TASIOBufferInfo {
  int32_t IsInput;
  int32_t ChannelNum;
  void* Buffers[2];
};

// The host's callbacks. The driver calls BufferSwitch on its own thread with the half
// (0 or 1) that the host fills now; the others may be nil and are not called here.
struct TASIOCallbacks {
  void (*BufferSwitch)(int32_t Index, int32_t DirectProcess);
  void (*SampleRateDidChange)(double Rate);
  int32_t (*Message)(int32_t Selector, int32_t Value, void* Data, double* Opt);
  void* (*BufferSwitchTimeInfo)(void* Params, int32_t Index, int32_t DirectProcess);
};

// What a host hands a bridge's init: version 2 with the system reference (the window); it
// comes back with the driver's name and version, or its error message.
struct TASIODriverInfo {
  int32_t AsioVersion;
  int32_t DriverVersion;
  char Name[32];
  char ErrorMessage[124];
  void* SystemReference;
};

// Slots 3 to 23 after IUnknown's.
class IASIO : public IUnknown {
 public:
  virtual int32_t Init(void* SystemReference) = 0;  // non-zero: initialised
  virtual void GetDriverName(char* Name) = 0;       // up to 32 bytes with the zero
  virtual int32_t GetDriverVersion() = 0;
  virtual void GetErrorMessage(char* Text) = 0;  // up to 124 bytes with the zero
  virtual int32_t Start() = 0;
  virtual int32_t Stop() = 0;
  virtual int32_t GetChannels(int32_t* Inputs, int32_t* Outputs) = 0;
  virtual int32_t GetLatencies(int32_t* Input, int32_t* Output) = 0;
  virtual int32_t GetBufferSize(int32_t* Minimum, int32_t* Maximum, int32_t* Preferred, int32_t* Granularity) = 0;
  virtual int32_t CanSampleRate(double Rate) = 0;
  virtual int32_t GetSampleRate(double* Rate) = 0;
  virtual int32_t SetSampleRate(double Rate) = 0;
  virtual int32_t GetClockSources(TASIOClockSource* Clocks, int32_t* Count) = 0;
  virtual int32_t SetClockSource(int32_t Reference) = 0;
  virtual int32_t GetSamplePosition(TASIOSamples* Position, TASIOSamples* TimeStamp) = 0;
  virtual int32_t GetChannelInfo(TASIOChannelInfo* Info) = 0;
  virtual int32_t CreateBuffers(TASIOBufferInfo* Infos, int32_t Count, int32_t BufferSize,
                                TASIOCallbacks* Callbacks) = 0;
  virtual int32_t DisposeBuffers() = 0;
  virtual int32_t ControlPanel() = 0;
  virtual int32_t Future(int32_t Selector, void* Opt) = 0;
  virtual int32_t OutputReady() = 0;
};

// The platform's drivers.
// {5B0F4E61-2C3A-4D1B-9E57-8A41C3D0A101}
inline constexpr CLSID CLSID_JackAsio = {0x5B0F4E61, 0x2C3A, 0x4D1B, {0x9E, 0x57, 0x8A, 0x41, 0xC3, 0xD0, 0xA1, 0x01}};
// {5B0F4E61-2C3A-4D1B-9E57-8A41C3D0A102}
inline constexpr CLSID CLSID_DeviceAsio = {
    0x5B0F4E61, 0x2C3A, 0x4D1B, {0x9E, 0x57, 0x8A, 0x41, 0xC3, 0xD0, 0xA1, 0x02}};
