#pragma once
// The EASI bridge Yssamor ("Yssamor.drv") bound at start, and the process-wide lists of EASI
// drivers and of their stereo output devices, with the counted load, initialise, prepare
// and start steps, and the writing of 16-bit stereo blocks into the driver's transfers.
// Built as the ASIO lists are (ASIO.h); the same callers serialise the calls.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "base/WinTypes.h"
#include "core/MMObj.h"
#include "drivers/DrvMix.h"
#include "easi/Easi.h"

using TEASIHandle = void*;
using TEASICallback = int32_t (*)(int32_t Xfer);

namespace EASI {
using TGetNumDevs = int32_t (*)();
using TGetIndexedText = int32_t (*)(int32_t Index, char* Buffer, int32_t Size);
using TGetDriverCLSID = int32_t (*)(int32_t Index, CLSID* Clsid);
using TCreate = int32_t (*)(TEASIHandle* Handle);
using TFree = int32_t (*)(TEASIHandle* Handle);
using TLoad = int32_t (*)(TEASIHandle Handle, int32_t Index);
using TInit = int32_t (*)(TEASIHandle Handle, TEASICallback Callback);
using TCall0 = int32_t (*)(TEASIHandle Handle);
using TCall1 = int32_t (*)(TEASIHandle Handle, int32_t A);
using TCall2 = int32_t (*)(TEASIHandle Handle, int32_t A, int32_t B);
using TCall4 = int32_t (*)(TEASIHandle Handle, int32_t A, int32_t B, int32_t C, int32_t D);
using TGetPlayPosition = int32_t (*)(TEASIHandle Handle, uint32_t* Position);
using TGetChannelName = int32_t (*)(TEASIHandle Handle, int32_t A, int32_t B, char* Destination);
using TGetStdXfer = TEASIXfer* (*)(TEASIHandle Handle, int32_t A);
using TGetXfer = TEASIXfer* (*)(TEASIHandle Handle, int32_t A, int32_t B, int32_t C);
using TSetupDialog = int32_t (*)(TEASIHandle Handle, intptr_t Window);
}  // namespace EASI

extern HMODULE EASILibrary;
extern EASI::TGetNumDevs EASIGetNumDevs;
extern EASI::TGetIndexedText EASIGetKeyName;
extern EASI::TGetIndexedText EASIGetDriverName;
extern EASI::TGetIndexedText EASIGetDriverPath;
extern EASI::TGetDriverCLSID EASIGetDriverCLSID;
extern EASI::TCreate EASICreate;
extern EASI::TFree EASIFree;
extern EASI::TLoad EASILoad;
extern EASI::TInit EASIInit;
extern EASI::TCall0 EASIExit;
extern EASI::TCall2 EASIBeforeStart;
extern EASI::TCall0 EASIGetReady;
extern EASI::TCall0 EASIStart;
extern EASI::TCall0 EASIStop;
extern EASI::TCall0 EASIAfterStop;
extern EASI::TCall0 EASICleanup;
extern EASI::TCall1 EASISetPlayPosition;
extern EASI::TGetPlayPosition EASIGetPlayPosition;
extern EASI::TCall1 EASIGetNumChannels;
extern EASI::TGetChannelName EASIGetChannelName;
extern EASI::TCall0 EASIGetNumTracks;
extern EASI::TCall0 EASIGetNumSampleRates;
extern EASI::TCall1 EASIGetSampleRate;
extern EASI::TCall2 EASIIsConst;
extern EASI::TGetStdXfer EASIGetStdXfer;
extern EASI::TCall0 EASIGetVersion;
extern EASI::TCall1 EASIIsSynchronous;
extern EASI::TCall2 EASIGetStreamPosition;
extern EASI::TCall2 EASINotifyDone;
extern EASI::TGetXfer EASIGetXfer;
extern EASI::TCall1 EASIGetXferLength;
extern EASI::TCall1 EASISetSampleRate;
extern EASI::TCall1 EASISetPitch;
extern EASI::TCall4 EASISetRouting;
extern EASI::TCall4 EASISetGain;
extern EASI::TSetupDialog EASISetupDialog;
extern EASI::TCall0 EASIGetInternalError;

extern const char* EASILibraryName;

inline constexpr const char* EASISettingsKey = "Software\\Drennic\\Engine\\EASI\\";

class TEASIDriver : public TObject {
  MM_DECLARE_CLASS(TEASIDriver, TObject)
 public:
  int32_t Index = 0;
  std::string Name;
  CLSID ClassId{};
  TEASIHandle Handle = nullptr;
  std::string DriverName;
  int32_t Version = 0;
  int32_t OutputChannels = 0;
  int32_t TransferFrames = 0;
  int32_t LoadCount = 0;
  bool Initialised = false;
  TRelaxed<int32_t> StartCount{0};  // also read by the card's thread
  int32_t PrepareCount = 0;
  // The last play position read (its low 32 bits) and the running position, in one word,
  // so that any thread may read the position.
  std::atomic<uint64_t> PlayPosition{0};
};

class TEASIDrivers : public TObject {
  MM_DECLARE_CLASS(TEASIDrivers, TObject)
 public:
  ~TEASIDrivers() override;
  int32_t Count() const { return int32_t(FItems.size()); }
  TEASIDriver* Items(int32_t Index) const;
  void Add(TEASIDriver* Driver) { FItems.push_back(Driver); }

  bool Load(int32_t Index);
  void Release(int32_t Index);
  bool Init(int32_t Index, TEASICallback Callback);
  bool Prepare(int32_t Index);
  bool Start(int32_t Index);
  void Stop(int32_t Index);
  int64_t GetSamplePosition(int32_t Index);
  void NotifyDone(int32_t Index, int32_t Xfer);

 private:
  std::vector<TEASIDriver*> FItems;
};

class TEASIDevice : public TObject {
  MM_DECLARE_CLASS(TEASIDevice, TObject)
 public:
  int32_t Driver = 0;
  std::string Name;
  int32_t FirstChannel = 0;
  bool Opened = false;
  TRelaxed<bool> Started{false};
};

class TEASIDevices : public TObject {
  MM_DECLARE_CLASS(TEASIDevices, TObject)
 public:
  ~TEASIDevices() override;
  int32_t Count() const { return int32_t(FItems.size()); }
  TEASIDevice* Items(int32_t Index) const;
  void Add(TEASIDevice* Device) { FItems.push_back(Device); }

  bool Open(int32_t Index, TEASICallback Callback);
  void Close(int32_t Index);
  bool Prepare(int32_t Index);
  bool Start(int32_t Index);
  void Stop(int32_t Index);
  int64_t GetSamplePosition(int32_t Index);
  // The card's thread: Frames frames of interleaved 16-bit stereo into the device's two
  // channel transfers of that index.
  void Transfer(int32_t Index, int32_t Xfer, const int16_t* Block, int32_t Frames);

 private:
  std::vector<TEASIDevice*> FItems;
};

extern TEASIDrivers* EASIDrivers;
extern TEASIDevices* EASIDevices;

void EASIUnitInit();
bool EASILoaded();
void EASIUnitDone();

std::string EASIDeviceName(const std::string& DriverName, const char* ChannelName, int32_t K);
bool EASISkippedDriver(const std::string& Name);
// One 16-bit sample as an integer transfer of a type's range (round(sample * full scale /
// 32767) in 64 bits, limited to the range). The factor full scale / 32767 is not cut to a
// whole number first: for a transfer narrower than 16 bits (an 8-bit one has a full scale of
// 127) it would be 0 and the card would play silence, and for wider ones its fraction would
// be lost. Each transfer record is scaled by its own full scale.
int64_t EASIScaleSample(int32_t Sample, double FullScale, int32_t Type);
