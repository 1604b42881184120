#pragma once
// The base of the components that stand for one device of the multimedia layer (a MIDI
// input or output, a wave input or output, an auxiliary device or a mixer): its type,
// its number, its capabilities, an Active flag that descendants turn into opening and
// closing, and the notices of a change to observers and OnChange. Also the checking of
// multimedia result codes.
//
// Made, changed and freed on the main thread.
#include <cstdint>
#include <initializer_list>
#include <string>

#include "core/MMObj.h"
#include "core/MMObsrv.h"
#include "rtl/SysUtils.h"
#include "winmm/MMSystem.h"

MM_DECLARE_EXCEPTION(EMMDeviceError, Exception);

// A failed multimedia call: its code, and the system's text for it ("MMSystem error: %d"
// when there is none).
class EMMMCIError : public Exception {
 public:
  explicit EMMMCIError(MMRESULT Code);
  const char* ClassName() const override { return "EMMMCIError"; }
  MMRESULT ErrorCode() const { return FErrorCode; }

 private:
  MMRESULT FErrorCode;
};

// Raises EMMMCIError for any result but 0.
void MMCheck(MMRESULT Result);
// Result when it is one of the tolerated codes; otherwise MMCheck(Result).
MMRESULT MMCheckExcept(MMRESULT Result, std::initializer_list<MMRESULT> Tolerated);

using TMMDeviceType = uint8_t;
inline constexpr TMMDeviceType dtMidiIn = 0;
inline constexpr TMMDeviceType dtMidiOut = 1;
inline constexpr TMMDeviceType dtWaveIn = 2;
inline constexpr TMMDeviceType dtWaveOut = 3;
inline constexpr TMMDeviceType dtAux = 4;
inline constexpr TMMDeviceType dtMixer = 5;

// The fields every capability record starts with, read from a 52-byte record.
struct TMMAudioDevCaps {
  WORD wMid;
  WORD wPid;
  MMVERSION vDriverVersion;
  char szPname[MAXPNAMELEN];
  BYTE Rest[12];
};
static_assert(sizeof(TMMAudioDevCaps) == 52, "the capability call takes 52 bytes");

// The capability function of the type for Id (raising through MMCheck); another type
// does nothing.
void GetAudioDevCaps(TMMDeviceType Type, TMMDeviceId Id, TMMAudioDevCaps& Caps);
// Whether the type has a mapper: its capabilities of device -1 can be read.
bool HasMapper(TMMDeviceType Type);
// The count function of the type; 0 for another type.
int32_t AudioDeviceCount(TMMDeviceType Type);

// The capabilities shown for a device; read-only (writes are ignored).
class TMMDeviceCaps : public TPersistent {
  MM_DECLARE_CLASS(TMMDeviceCaps, TPersistent)
 public:
  uint16_t ManufacturerId() const { return FManufacturerId; }
  uint16_t ProductId() const { return FProductId; }
  uint8_t VerMajor() const { return FVerMajor; }
  uint8_t VerMinor() const { return FVerMinor; }
  std::string ProductName() const { return FProductName; }
  // The capabilities are read from the device: written values are dropped.
  void SetManufacturerId(uint16_t) {}
  void SetProductId(uint16_t) {}
  void SetVerMajor(uint8_t) {}
  void SetVerMinor(uint8_t) {}
  void SetProductName(const std::string&) {}

 private:
  friend class TMMCustomAudioDevice;
  uint16_t FManufacturerId = 0;
  uint16_t FProductId = 0;
  uint8_t FVerMajor = 0;
  uint8_t FVerMinor = 0;
  std::string FProductName;
};

// The data object observers get after a device change.
class TMMDeviceChange : public TObject {
  MM_DECLARE_CLASS(TMMDeviceChange, TObject)
};

class TMMCustomAudioDevice : public TMMNonVisualComponent {
  MM_DECLARE_CLASS(TMMCustomAudioDevice, TMMNonVisualComponent)
 public:
  explicit TMMCustomAudioDevice(TComponent* AOwner);
  ~TMMCustomAudioDevice() override;

  void AddObserver(TMMObserver* Observer);
  void RemoveObserver(TMMObserver* Observer);

  // The descendants open and close the real device and call these.
  virtual void Open();
  virtual void Close();

  bool Active();
  void SetActive(bool Value);
  TMMDeviceId DeviceId() const { return FDeviceId; }
  // -2, -1 and 0 always; else 0..DeviceCount - 1 or EMMDeviceError.
  virtual void SetDeviceId(TMMDeviceId Value);
  TMMDeviceType DeviceType() const { return FDeviceType; }
  void SetDeviceType(TMMDeviceType Value);
  int32_t DeviceCount() { return AudioDeviceCount(FDeviceType); }
  TMMDeviceCaps* DeviceCaps() const { return FDeviceCaps; }
  bool Mapper() { return HasMapper(FDeviceType); }
  bool ValidDevice();
  // The device's mixer (mixerGetID with the type's object flag); -2 when it has none.
  TMMDeviceId GetMixerId();

  TNotifyEvent OnChange;

 protected:
  void Loaded() override;
  // Stores the id only (a mixer following another device).
  void SetDeviceIdField(TMMDeviceId Value) { FDeviceId = Value; }
  void ReadDeviceCaps();
  virtual void UpdateDevice();
  // Observers first, then Change.
  virtual void DeviceChanged();
  virtual void Change();
  bool Loading() const { return ComponentState().Contains(csLoading); }

  bool FOpen = false;
  TMMDeviceType FDeviceType = dtWaveOut;
  TMMDeviceId FDeviceId = 0;
  TMMDeviceCaps* FDeviceCaps = nullptr;
  TMMObservable* FObservable = nullptr;
  bool FLoadedActive = false;
};
