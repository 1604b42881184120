#pragma once
// The ASIO bridge Pirrow ("Pirrow.drv") bound at start, and the two process-wide lists the
// ASIO output driver works with: the installed drivers, and their stereo output devices
// (one per pair of output channels). A driver is loaded, initialised and started once,
// however many devices use it: the steps are counted.
//
// The lists are built at start on the main thread. The later calls come from the driver
// table's callers, which serialise them (the ASIO output driver's lock); the sample
// position is also read by the buffer-switch thread.
#include <cstdint>
#include <string>
#include <vector>

#include "asio/Asio.h"
#include "base/WinTypes.h"
#include "core/MMObj.h"
#include "drivers/DrvMix.h"

// --- the binding -----------------------------------------------------------------------

using TASIOHandle = void*;
namespace ASIO {
using TGetNumDevs = int32_t (*)();
using TGetIndexedText = int32_t (*)(int32_t Index, char* Buffer, int32_t Size);
using TGetDriverCLSID = int32_t (*)(int32_t Index, CLSID* Clsid);
using TConvert = void (*)(int32_t Type, void* Left, void* Right, const int16_t* Source, int32_t Frames);
using TCreate = int32_t (*)(TASIOHandle* Handle);
using TFree = int32_t (*)(TASIOHandle* Handle);
using TLoad = int32_t (*)(TASIOHandle Handle, int32_t Index);
using TInit = int32_t (*)(TASIOHandle Handle, TASIODriverInfo* Info);
using THandleCall = int32_t (*)(TASIOHandle Handle);
using TGetPair = int32_t (*)(TASIOHandle Handle, int32_t* A, int32_t* B);
using TGetBufferSize = int32_t (*)(TASIOHandle Handle, int32_t* Min, int32_t* Max, int32_t* Preferred,
                                   int32_t* Granularity);
using TRateCall = int32_t (*)(TASIOHandle Handle, double Rate);
using TGetSampleRate = int32_t (*)(TASIOHandle Handle, double* Rate);
using TGetClockSources = int32_t (*)(TASIOHandle Handle, TASIOClockSource* Clocks, int32_t* Count);
using TSetClockSource = int32_t (*)(TASIOHandle Handle, int32_t Reference);
using TGetSamplePosition = int32_t (*)(TASIOHandle Handle, TASIOSamples* Position, TASIOSamples* TimeStamp);
using TGetChannelInfo = int32_t (*)(TASIOHandle Handle, TASIOChannelInfo* Info);
using TCreateBuffers = int32_t (*)(TASIOHandle Handle, TASIOBufferInfo* Infos, int32_t Count, int32_t BufferSize,
                                   TASIOCallbacks* Callbacks);
}  // namespace ASIO

extern HMODULE ASIOLibrary;
extern ASIO::TGetNumDevs ASIOGetNumDevs;
extern ASIO::TGetIndexedText ASIOGetKeyName;
extern ASIO::TGetIndexedText ASIOGetDriverName;
extern ASIO::TGetIndexedText ASIOGetDriverPath;
extern ASIO::TGetDriverCLSID ASIOGetDriverCLSID;
extern ASIO::TConvert ASIOConvert;
extern ASIO::TCreate ASIOCreate;
extern ASIO::TFree ASIOFree;
extern ASIO::TLoad ASIOLoad;
extern ASIO::TInit ASIOInit;
extern ASIO::THandleCall ASIOExit;
extern ASIO::THandleCall ASIOStart;
extern ASIO::THandleCall ASIOStop;
extern ASIO::TGetPair ASIOGetChannels;
extern ASIO::TGetPair ASIOGetLatencies;
extern ASIO::TGetBufferSize ASIOGetBufferSize;
extern ASIO::TRateCall ASIOCanSampleRate;
extern ASIO::TGetSampleRate ASIOGetSampleRate;
extern ASIO::TRateCall ASIOSetSampleRate;
extern ASIO::TGetClockSources ASIOGetClockSources;
extern ASIO::TSetClockSource ASIOSetClockSource;
extern ASIO::TGetSamplePosition ASIOGetSamplePosition;
extern ASIO::TGetChannelInfo ASIOGetChannelInfo;
extern ASIO::TCreateBuffers ASIOCreateBuffers;
extern ASIO::THandleCall ASIODisposeBuffers;
extern ASIO::THandleCall ASIOControlPanel;
extern ASIO::THandleCall ASIOOutputReady;

// The bridge's name; tests point it elsewhere before the unit starts.
extern const char* ASIOLibraryName;

// --- the lists ---------------------------------------------------------------------------

inline constexpr int32_t ASIOMaxChannels = 100;
inline constexpr const char* ASIOSettingsKey = "Software\\Drennic\\Engine\\ASIO\\";

class TASIODriver : public TObject {
  MM_DECLARE_CLASS(TASIODriver, TObject)
 public:
  int32_t Index = 0;
  std::string Name;
  CLSID ClassId{};
  TASIOHandle Handle = nullptr;
  std::string DriverName;
  int32_t DriverVersion = 0;
  TASIOBufferInfo Channels[ASIOMaxChannels]{};
  int32_t OutputChannels = 0;
  int32_t BufferMin = 0, BufferMax = 0, BufferPreferred = 0, BufferGranularity = 0;
  bool OutputReady = false;
  int32_t LoadCount = 0;
  bool Initialised = false;
  int32_t InitCount = 0;
  TRelaxed<int32_t> StartCount{0};  // also read by the buffer-switch thread
  double SampleRate = 0;
};

class TASIODrivers : public TObject {
  MM_DECLARE_CLASS(TASIODrivers, TObject)
 public:
  ~TASIODrivers() override;
  int32_t Count() const { return int32_t(FItems.size()); }
  TASIODriver* Items(int32_t Index) const;
  void Add(TASIODriver* Driver) { FItems.push_back(Driver); }

  bool Load(int32_t Index);
  void Release(int32_t Index);
  bool Init(int32_t Index, HWND Window, TASIOCallbacks* Callbacks);
  bool Start(int32_t Index);
  void Stop(int32_t Index);
  int64_t GetSamplePosition(int32_t Index);
  int32_t GetLatency(int32_t Index);
  int32_t GetSampleRate(int32_t Index);

  std::string LastError;

 private:
  std::vector<TASIODriver*> FItems;
};

class TASIODevice : public TObject {
  MM_DECLARE_CLASS(TASIODevice, TObject)
 public:
  int32_t Driver = 0;
  std::string Name;
  TASIOBufferInfo Left{};
  TASIOBufferInfo Right{};
  int32_t FirstChannel = 0;
  int32_t SampleType = 0;
  bool Opened = false;
  TRelaxed<bool> Started{false};  // also read by the buffer-switch thread
};

class TASIODevices : public TObject {
  MM_DECLARE_CLASS(TASIODevices, TObject)
 public:
  ~TASIODevices() override;
  int32_t Count() const { return int32_t(FItems.size()); }
  TASIODevice* Items(int32_t Index) const;
  void Add(TASIODevice* Device) { FItems.push_back(Device); }

  bool Open(int32_t Index, HWND Window, TASIOCallbacks* Callbacks);
  void Close(int32_t Index);
  bool Start(int32_t Index);
  void Stop(int32_t Index);
  int64_t GetSamplePosition(int32_t Index);
  int32_t GetLatency(int32_t Index);
  int32_t GetSampleRate(int32_t Index);

 private:
  std::vector<TASIODevice*> FItems;
};

extern TASIODrivers* ASIODrivers;
extern TASIODevices* ASIODevices;

// The unit's start, once (programs only; a library leaves it out): binds the bridge,
// clears the settings with switch "R" or "O", builds both lists.
void ASIOUnitInit();
bool ASIOLoaded();
// The unit's end: the lists freed (each driver released), the bridge unloaded.
void ASIOUnitDone();

// The name of the k-th pair's device from the channel name of channel 2k (nil: it could
// not be read), as the list names it.
std::string ASIODeviceName(const std::string& DriverName, const char* ChannelName, int32_t K);
// The driver names that are never listed (upper-cased names containing these).
bool ASIOSkippedDriver(const std::string& Name);
