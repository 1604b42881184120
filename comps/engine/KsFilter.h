#pragma once
// Kernel-streaming objects: filters found through the device installation functions,
// their pins and nodes, read with property requests. The functions of "setupapi.dll"
// and "ksuser.dll" are bound by KsEnum's KsLoad.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/MMObj.h"
#include "ntkernel/Ks.h"
#include "ntkernel/SetupApi.h"
#include "winmm/MMSystem.h"

// --- the bound functions (nil until KsLoad) ------------------------------------------------

using TSetupDiGetClassDevsA = HDEVINFO (*)(const GUID*, LPCSTR, HWND, DWORD);
using TSetupDiDestroyDeviceInfoList = BOOL (*)(HDEVINFO);
using TSetupDiEnumDeviceInterfaces = BOOL (*)(HDEVINFO, SP_DEVINFO_DATA*, const GUID*, DWORD,
                                              SP_DEVICE_INTERFACE_DATA*);
using TSetupDiGetDeviceInterfaceDetailA = BOOL (*)(HDEVINFO, SP_DEVICE_INTERFACE_DATA*,
                                                   SP_DEVICE_INTERFACE_DETAIL_DATA_A*, DWORD, DWORD*, SP_DEVINFO_DATA*);
using TSetupDiOpenDeviceInterfaceRegKey = HKEY (*)(HDEVINFO, SP_DEVICE_INTERFACE_DATA*, DWORD, REGSAM);
using TSetupDiGetDeviceRegistryPropertyA = BOOL (*)(HDEVINFO, SP_DEVINFO_DATA*, DWORD, DWORD*, BYTE*, DWORD, DWORD*);
using TSetupDiGetDeviceInterfaceAlias = BOOL (*)(HDEVINFO, SP_DEVICE_INTERFACE_DATA*, const GUID*,
                                                 SP_DEVICE_INTERFACE_DATA*);
using TKsCreatePin = DWORD (*)(HANDLE, const KSPIN_CONNECT*, DWORD, HANDLE*);

extern TSetupDiGetClassDevsA KsSetupDiGetClassDevsA;
extern TSetupDiDestroyDeviceInfoList KsSetupDiDestroyDeviceInfoList;
extern TSetupDiEnumDeviceInterfaces KsSetupDiEnumDeviceInterfaces;
extern TSetupDiGetDeviceInterfaceDetailA KsSetupDiGetDeviceInterfaceDetailA;
extern TSetupDiOpenDeviceInterfaceRegKey KsSetupDiOpenDeviceInterfaceRegKey;
extern TSetupDiGetDeviceRegistryPropertyA KsSetupDiGetDeviceRegistryPropertyA;
extern TSetupDiGetDeviceInterfaceAlias KsSetupDiGetDeviceInterfaceAlias;
extern TKsCreatePin KsCreatePinProc;

// Filter kinds.
inline constexpr int32_t ksFilterPlain = 0;
inline constexpr int32_t ksFilterTopology = 1;
inline constexpr int32_t ksFilterPCMAudio = 2;
inline constexpr int32_t ksFilterSysAudioDevice = 5;
inline constexpr int32_t ksFilterSysAudio = 6;

// Where a kernel-streaming object is reached: its handle and the property requests.
class TKsIrpTarget : public TObject {
  MM_DECLARE_CLASS(TKsIrpTarget, TObject)
 public:
  explicit TKsIrpTarget(HANDLE Handle = nullptr) : FHandle(Handle) {}
  HANDLE Handle() const { return FHandle; }
  static bool IsValidHandle(HANDLE H) { return H != nullptr && H != INVALID_HANDLE_VALUE; }

  // Sends a control code and waits for it; a request without an output buffer that is
  // told the size it needs counts as done (Returned holds the size). Returned is 0 on
  // failure.
  bool SyncIoctl(DWORD Code, const void* In, DWORD InSize, void* Out, DWORD OutSize, DWORD* Returned);
  // A fixed-size property; Extra (pin or node) follows the 24-byte request.
  bool GetPropertySimple(const GUID& Set, ULONG Id, void* Value, DWORD Size, const void* Extra = nullptr,
                         DWORD ExtraSize = 0);
  bool SetPropertySimple(const GUID& Set, ULONG Id, const void* Value, DWORD Size, const void* Extra = nullptr,
                         DWORD ExtraSize = 0);
  // A property of any size: asked for its size first, then read whole.
  bool GetPropertyMulti(const GUID& Set, ULONG Id, std::vector<uint8_t>& Value, const void* Extra = nullptr,
                        DWORD ExtraSize = 0);

 protected:
  void CloseTarget();
  HANDLE FHandle;
};

class TKsFilter;

class TKsPin : public TKsIrpTarget {
  MM_DECLARE_CLASS(TKsPin, TKsIrpTarget)
 public:
  TKsPin(TKsFilter* Filter, ULONG Index);
  ~TKsPin() override;

  // Reads communication, category, data flow, interfaces, mediums and data ranges, as
  // far as the pin's kind needs; false when one cannot be read or does not fit.
  virtual bool Init();
  // Sets the pin state through the connection set (only while the I/O mode is 0 or 1).
  bool SetState(ULONG State);
  // Sets the state to stop and closes the pin's handle.
  void ClosePin();

  TKsFilter* Filter() const { return FFilter; }
  ULONG Index() const { return FIndex; }
  ULONG DataFlow() const { return FDataFlow; }
  ULONG Communication() const { return FCommunication; }
  const GUID& Category() const { return FCategory; }
  const std::vector<uint8_t>& DataRanges() const { return FDataRanges; }
  ULONG State() const { return FState; }

 protected:
  bool ReadCommunication();
  bool ReadBasics();

  TKsFilter* FFilter;
  ULONG FIndex;
  ULONG FDataFlow = 0;
  ULONG FCommunication = 0;
  GUID FCategory{};
  std::vector<uint8_t> FInterfaces;
  std::vector<uint8_t> FMediums;
  std::vector<uint8_t> FDataRanges;
  HANDLE FEvents[6] = {};
  ULONG FState = KSSTATE_STOP;
  int32_t FIOMode = 0;
};

// A PCM audio pin: the standard interface and medium, a PCM data range, and the
// connection record that creates it.
class TPCMAudioPin : public TKsPin {
  MM_DECLARE_CLASS(TPCMAudioPin, TKsPin)
 public:
  TPCMAudioPin(TKsFilter* Filter, ULONG Index);
  bool Init() override;
  // The largest channel count of the pin's wave-format ranges for the rate and bits.
  int32_t ChannelCount(ULONG Rate, ULONG Bits) const;
  // Connects the pin in a PCM format through KsCreatePin.
  bool CreatePin(const WAVEFORMATEX& Format);

  struct TConnect {
    KSPIN_CONNECT Connect;
    KSDATAFORMAT_WAVEFORMATEX Format;
  };
  const TConnect& ConnectRecord() const { return FConnect; }

 private:
  TConnect FConnect{};
};

class TKsNode : public TObject {
  MM_DECLARE_CLASS(TKsNode, TObject)
 public:
  TKsNode(TKsFilter* Filter, ULONG Index, const GUID& Type) : FFilter(Filter), FIndex(Index), FType(Type) {}
  TKsFilter* Filter() const { return FFilter; }
  ULONG Index() const { return FIndex; }
  const GUID& Type() const { return FType; }

 private:
  TKsFilter* FFilter;
  ULONG FIndex;
  GUID FType;
};

class TKsFilter : public TKsIrpTarget {
  MM_DECLARE_CLASS(TKsFilter, TKsIrpTarget)
 public:
  TKsFilter(const std::string& DevicePath, const std::string& DriverFile, const std::string& Service,
            const std::string& ClassId, const std::string& FriendlyName);
  ~TKsFilter() override;

  // Frees every pin, node and connection and clears the lists.
  virtual void FreePins();
  // Reads the pins; true when the filter keeps any.
  virtual bool EnumeratePins();
  // Opens the device path for overlapped requests.
  bool Open();
  // Reads the nodes through the topology set.
  bool ReadTopology();

  int32_t Kind() const { return FKind; }
  const std::string& DevicePath() const { return FDevicePath; }
  const std::string& FriendlyName() const { return FFriendlyName; }
  const std::string& ClassId() const { return FClassId; }
  const std::string& Service() const { return FService; }
  const std::string& DriverFile() const { return FDriverFile; }
  int32_t Instance() const { return FInstance; }
  void SetInstance(int32_t Value) { FInstance = Value; }

  const std::vector<std::unique_ptr<TKsPin>>& Pins() const { return FPins; }
  const std::vector<std::unique_ptr<TKsNode>>& Nodes() const { return FNodes; }
  const std::vector<TKsPin*>& RenderSinkPins() const { return FRenderSink; }
  const std::vector<TKsPin*>& RenderSourcePins() const { return FRenderSource; }
  const std::vector<TKsPin*>& CaptureSinkPins() const { return FCaptureSink; }
  const std::vector<TKsPin*>& CaptureSourcePins() const { return FCaptureSource; }

 protected:
  virtual std::unique_ptr<TKsPin> MakePin(ULONG Index);
  // Sorts a kept pin into the lists by data flow and communication.
  void ClassifyPin(TKsPin* Pin);
  ULONG PinCount();

  int32_t FKind = ksFilterPlain;
  std::string FDevicePath, FFriendlyName, FClassId, FService, FDriverFile;
  int32_t FInstance = 0;
  std::vector<std::unique_ptr<TKsPin>> FPins;
  std::vector<std::unique_ptr<TKsNode>> FNodes;
  std::vector<uint8_t> FConnections;
  std::vector<TKsPin*> FRenderSink, FRenderSource, FCaptureSink, FCaptureSource;
};

class TPCMAudioFilter : public TKsFilter {
  MM_DECLARE_CLASS(TPCMAudioFilter, TKsFilter)
 public:
  TPCMAudioFilter(const std::string& DevicePath, const std::string& DriverFile, const std::string& Service,
                  const std::string& ClassId, const std::string& FriendlyName);
  bool EnumeratePins() override;
  // The largest channel count of the render sink pins for the rate and bits.
  int32_t ChannelCount(ULONG Rate, ULONG Bits) const;

 protected:
  std::unique_ptr<TKsPin> MakePin(ULONG Index) override;
};

class TKsTopologyFilter : public TKsFilter {
  MM_DECLARE_CLASS(TKsTopologyFilter, TKsFilter)
 public:
  TKsTopologyFilter(const std::string& DevicePath, const std::string& DriverFile, const std::string& Service,
                    const std::string& ClassId, const std::string& FriendlyName);
};

class TKsSysAudioDeviceFilter : public TKsFilter {
  MM_DECLARE_CLASS(TKsSysAudioDeviceFilter, TKsFilter)
 public:
  TKsSysAudioDeviceFilter(const std::string& DevicePath, const std::string& FriendlyName);
};

// The system-audio filter: the devices it combines.
class TKsSysAudio : public TKsFilter {
  MM_DECLARE_CLASS(TKsSysAudio, TKsFilter)
 public:
  TKsSysAudio(const std::string& DevicePath, const std::string& DriverFile, const std::string& Service,
              const std::string& ClassId, const std::string& FriendlyName);
  // Reads the device count and each device's interface and friendly name.
  bool EnumerateDevices();
  int32_t DeviceCount() const { return FDeviceCount; }
  const std::vector<std::unique_ptr<TKsSysAudioDeviceFilter>>& Devices() const { return FDevices; }

 private:
  int32_t FDeviceCount = 0;
  std::vector<std::unique_ptr<TKsSysAudioDeviceFilter>> FDevices;
};
