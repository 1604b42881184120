#pragma once
// The fader-start device: a small USB unit on an FTDI chip that reports when the faders of
// an outside mixing desk open or close. Found among the driver library's devices by its
// description, spoken to at 31250 baud; its channel messages become OnCommand events on
// the main thread. A thread polls once a second, so a device plugged in later is opened
// within a second and one that stops answering is reported lost.
#include <cstdint>
#include <string>

#include "base/Handles.h"
#include "core/MMObj.h"
#include "remote/D2XX.h"
#include "rtl/Delegate.h"

using TMMCommandEvent = TDelegate<void(TObject* Sender, int32_t Index, int32_t State)>;

inline constexpr const char* FaderStartDescription = "Drennic Tarvessin USB Device";
// The longest message the device sends, without its end byte.
inline constexpr size_t FaderMessageSize = 259;

// One fader channel of the settings: Target 0-2 a deck, 3 the monitor, 4-12 pads 1-9.
struct TFaderChannelRec {
  int32_t Target = 0;
  bool Start = true;
  bool Stop = false;
  bool Pulse = false;
};
extern TFaderChannelRec FaderStartChannels[8];

class TFadeThread;

class TMMFaderStart : public TMMNonVisualComponent {
 public:
  explicit TMMFaderStart(TComponent* AOwner);
  ~TMMFaderStart() override;

  TNotifyEvent OnDeviceFound;
  TNotifyEvent OnDeviceLost;
  TMMCommandEvent OnCommand;
  int32_t DeviceId() const { return FDeviceId; }
  void SetDeviceId(int32_t Value) { FDeviceId = Value < 0 ? 0 : Value; }

  bool Active() const { return FActive; }
  void SetActive(bool Value);
  bool Found() const { return FFound; }
  bool Opened() const { return FHandle != nullptr; }
  std::string Version() const { return FVersion; }
  std::string SerialNumber() const { return FSerialNumber; }

  // The matching devices among the first five the driver lists.
  int32_t CountDevices();
  // The list index of matching device DeviceId, -1 when there is none.
  int32_t FindDevice();
  bool OpenDevice();
  void CloseDevice();
  bool SendIdentify();
  // Main thread: what the device sent.
  void ReadData();
  void HandleMessage(const uint8_t* Message, size_t Length);

 private:
  friend class TFadeThread;
  void DoDeviceFound();
  void DoDeviceLost();
  void DoCommand(int32_t Index, int32_t State);
  // The driver's descriptions or serial numbers of up to five devices.
  bool ListDevices(uint32_t Flags, std::string (&Texts)[5], int32_t& Count);

  const TD2XX* FD2XX = nullptr;
  FT_HANDLE FHandle = nullptr;
  bool FFound = false;
  std::string FVersion, FSerialNumber;
  TFadeThread* FThread = nullptr;
  TMMCriticalSection FLock;
  HANDLE FDeviceEvent = nullptr, FStopEvent = nullptr;
  std::atomic<bool> FActive{false};
  int32_t FDeviceId = 0;
  uint8_t FMessage[FaderMessageSize];
  size_t FLength = 0;
  bool FDiscarding = false;
};
