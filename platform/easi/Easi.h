#pragma once
// The EASI driver interface: a driver is an in-process COM server, created aggregated
// inside its host's object, so that it reaches the host through its controlling unknown
// (IID_IEASIHost). The driver's methods after IUnknown's three, in slot order; the host's
// interface; the transfer record. Installed drivers are listed under HKEY_LOCAL_MACHINE
// "software\easi\<name>" (string values "clsid" and "description").
//
// How these drivers use the interface:
//   - Init opens the card; the driver asks its outer unknown for the host. Results: 0
//     success, non-zero failure.
//   - The card plays in transfers, two of them (index 0 and 1) used in turn. For every
//     block the driver calls the host's Notify with the transfer's index on its own thread;
//     the host fills each output channel's record of that transfer (GetXfer(index, 0,
//     channel)) and tells the driver with NotifyDone(index, 0) and (index, 1).
//   - Direction arguments: 0 is output. Channel names are at most 31 bytes of text.
//   - The standard transfer (GetStdXfer) tells the block: type 5 (32-bit float, full scale
//     1.0), stride 1, the card's block frames; the fields at offsets 8 to 20 are constant.
//   - GetPlayPosition: the frames played, counted in 32 bits (it wraps).
//
// The platform's drivers (libmmeasi): "JACK Audio" and "Sound Device", as the ASIO ones.
#include <cstddef>
#include <cstdint>

#include "win/Com.h"

// A transfer of one channel: where the block goes and in which form.
struct TEASIXfer {
  void* Buffer;      // 0
  int32_t Type;      // 8: 1 int8, 2 int16, 4 int32, 5 float32, 6 float64
  int32_t Stride;    // 12: elements between two samples
  int32_t Frames;    // 16
  int32_t Channel;   // 20
  double FullScale;  // 24: the value of a full-scale sample
};
static_assert(offsetof(TEASIXfer, Type) == 8 && offsetof(TEASIXfer, Channel) == 20, "fields at 8 to 20");

inline constexpr int32_t EASITypeInt8 = 1;
inline constexpr int32_t EASITypeInt16 = 2;
inline constexpr int32_t EASITypeInt32 = 4;
inline constexpr int32_t EASITypeFloat32 = 5;
inline constexpr int32_t EASITypeFloat64 = 6;

// Slots 3 to 32 after IUnknown's (slot 21 is not used).
class IEASIDriver : public IUnknown {
 public:
  virtual int32_t Init() = 0;
  virtual int32_t SetPlayPosition(int32_t Position) = 0;
  virtual int32_t BeforeStart(int32_t A, int32_t B) = 0;
  virtual int32_t GetReady() = 0;
  virtual int32_t Start() = 0;
  virtual int32_t GetStreamPosition(int32_t A, int32_t B) = 0;
  virtual uint32_t GetPlayPosition() = 0;
  virtual int32_t GetInternalError() = 0;
  virtual int32_t Stop() = 0;
  virtual int32_t AfterStop() = 0;
  virtual int32_t Cleanup() = 0;
  virtual int32_t GetNumChannels(int32_t Direction) = 0;
  virtual const char* GetChannelName(int32_t Direction, int32_t Channel) = 0;  // nil: none
  virtual int32_t GetNumTracks() = 0;
  virtual int32_t GetNumSampleRates() = 0;
  virtual int32_t GetSampleRate(int32_t N) = 0;  // Hz, 0 for a bad index
  virtual int32_t IsConst(int32_t Channel, int32_t FieldOffset) = 0;
  virtual TEASIXfer* GetStdXfer(int32_t Channel) = 0;
  virtual int32_t Reserved21() = 0;
  virtual int32_t IsSynchronous(int32_t A) = 0;
  virtual int32_t NotifyDone(int32_t Xfer, int32_t Part) = 0;
  virtual TEASIXfer* GetXfer(int32_t Xfer, int32_t Direction, int32_t Channel) = 0;
  virtual int32_t GetXferLength(int32_t A) = 0;
  virtual int32_t SetSampleRate(int32_t Rate) = 0;  // Hz
  virtual int32_t Reserved27() = 0;
  virtual int32_t SetPitch(int32_t Pitch) = 0;
  virtual int32_t Reserved29() = 0;
  virtual int32_t SetRouting(int32_t A, int32_t B, int32_t C, int32_t D) = 0;
  virtual int32_t SetGain(int32_t A, int32_t B, int32_t C, int32_t D) = 0;
  virtual int32_t SetupDialog(intptr_t Window) = 0;
};

// The host object's interface: slot 3 is the driver's notification entry; slots 7 to 35
// forward to the driver's slots.
class IEASIHost : public IUnknown {
 public:
  virtual int32_t Notify(int32_t Xfer) = 0;
  virtual int32_t Reserved4() = 0;
  virtual int32_t GetVersion() = 0;
  virtual int32_t ObjectCount() = 0;
};

// {C1D06481-CB39-11D2-A7E0-0000B43F4FFC}
inline constexpr IID IID_IEASIDriver = {0xC1D06481, 0xCB39, 0x11D2, {0xA7, 0xE0, 0x00, 0x00, 0xB4, 0x3F, 0x4F, 0xFC}};
// {C1D06480-CB39-11D2-A7E0-0000B43F4FFC}
inline constexpr IID IID_IEASIHost = {0xC1D06480, 0xCB39, 0x11D2, {0xA7, 0xE0, 0x00, 0x00, 0xB4, 0x3F, 0x4F, 0xFC}};

// The platform's drivers.
// {5B0F4E61-2C3A-4D1B-9E57-8A41C3D0E101}
inline constexpr CLSID CLSID_JackEasi = {0x5B0F4E61, 0x2C3A, 0x4D1B, {0x9E, 0x57, 0x8A, 0x41, 0xC3, 0xD0, 0xE1, 0x01}};
// {5B0F4E61-2C3A-4D1B-9E57-8A41C3D0E102}
inline constexpr CLSID CLSID_DeviceEasi = {
    0x5B0F4E61, 0x2C3A, 0x4D1B, {0x9E, 0x57, 0x8A, 0x41, 0xC3, 0xD0, 0xE1, 0x02}};
