#pragma once
// The binding of the CD recording library: loaded at run time as "Brannock.dll" and bound
// by name into function pointers named like its exports (in namespace brannock, so that a
// call cannot reach the library's own symbols past the binding). It also keeps the list of
// CD recorders and each recorder's chosen write speed in the registry.
//
// Callers test WriterLibLoaded (or InitWriterDevices' result) before they call through a
// pointer; the library counts as loaded only when all its names were bound. Main thread,
// except that the writer thread calls through the pointers once binding is complete.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Brannock.h"

// The 79 bound exports, in binding order.
// clang-format off
#define MM_WRITER_EXPORTS(X)                                                                                            \
  X(CDR_GetLastError)                                                                                                   \
  X(CDR_EventRegisterCallback) X(CDR_EventUnregisterCallback) X(CDR_RegisterAbortEvent) X(CDR_UnregisterAbortEvent)     \
  X(CDR_ConvertMSF2LBA) X(CDR_ConvertMSF2LBA2) X(CDR_ConvertMSF2Blocks) X(CDR_ConvertMSF2Blocks2)                       \
  X(CDR_ConvertLBA2MSF) X(CDR_ConvertBlocks2MSF) X(ASPIAdapter_New) X(ASPIAdapter_Delete)                               \
  X(ASPIAdapter_ShutdownManager) X(ASPIAdapter_StartupManager) X(ASPIAdapter_FindDeviceObject1)                         \
  X(ASPIAdapter_FindDeviceObject2) X(ASPIAdapter_FindDeviceObject3) X(ASPIAdapter_GetAdapterCount)                      \
  X(ASPIDevice_GetVendorId) X(ASPIDevice_GetProductId) X(ASPIDevice_GetFirmwareLevel) X(ASPIDevice_GetModel)            \
  X(ASPIDevice_GetDeviceType) X(ASPIDevice_GetAdapter) X(ASPIDevice_GetId) X(ASPIDevice_GetLogUnitNum)                  \
  X(ASPIDevice_TestUnitReady) X(CacheThread_GetEnabled) X(CacheThread_GetSize) X(CacheThread_GetAlignment)              \
  X(CacheThread_GetPriority) X(CacheThread_GetEmptyPercentage) X(CacheThread_SetEnabled) X(CacheThread_SetSize)         \
  X(CacheThread_SetAlignment) X(CacheThread_SetPriority) X(CacheThread_SetEmptyPercentage) X(CDWriter_GetDiscStatus)    \
  X(CDWriter_IsDiscWritable) X(CDWriter_EjectDisc) X(CDWriter_LoadDisc) X(CDWriter_EraseDisc)                           \
  X(CDWriter_SetWriteParameters) X(CDWriter_RecordDiscAtOnce) X(CDWriter_RecordTrackAtOnce)                             \
  X(CDWriter_ImportLastSession) X(CDWriter_RecordISO9660Disc) X(CDWriter_GetWriteFlags) X(CDWriter_GetWriteSpeedMask)   \
  X(CDWriter_GetMinWriteSpeed) X(CDWriter_GetMaxWriteSpeed) X(CDWriter_CalcSpeed) X(CDWriter_GetWriteMode)              \
  X(CDWriter_GetTestMode) X(CDWriter_IsFlagSet) X(CDWriter_IsFlagClear) X(CDWriter_GetNextLBA) X(CDWriter_GetLastLBA)   \
  X(CDWriter_GetTrackLBA) X(CueSheet_CreateFile) X(CueSheet_CreateEasy) X(CueSheet_Free) X(CueSheet_GetDiscLayout)      \
  X(CueSheet_GetFILECB) X(CueSheet_GetFileCount) X(CueSheet_GetTrackCount) X(CueSheet_GetCuePointCount)                 \
  X(CueSheet_GetTotalDataLen) X(CueSheet_GetHighLBA) X(CueSheet_Check) X(DirTree_Create) X(DirTree_Free)                \
  X(DirTree_Merge) X(DirTree_GetMaxDirDepth) X(DirTree_GetDirCount) X(DirTree_GetFileCount)                             \
  X(DirTree_GetTotalFileSize) X(DirTree_GetTotalDiscSpace)
// clang-format on

namespace brannock {
#define MM_WRITER_DECLARE(Name) extern decltype(&::Name) Name;
MM_WRITER_EXPORTS(MM_WRITER_DECLARE)
#undef MM_WRITER_DECLARE
}  // namespace brannock

// One CD recorder.
struct TWriterDevice {
  char DriveLetter = '?';
  uint8_t HostAdapter = 0;
  uint8_t TargetId = 0;
  uint8_t Lun = 0;
  std::string Name;                       // vendor and product, trimmed, joined by a blank
  std::string Vendor, Product, Firmware;  // as the library gives them
  uint32_t SpeedMask = 0;                 // bit i: speed index i supported
  CDRDEVICE Device = nullptr;
  int32_t SpeedIndex = 255;  // 0-23, 255 for the maximum
  int32_t Spare = 0;         // the options dialog keeps the speed index of its opening here
};

extern bool WriterLibLoaded;
extern CDRADAPTER WriterAdapter;
// Empty until the first scan that finds a recorder; records stay where they are.
extern std::vector<std::unique_ptr<TWriterDevice>> WriterDevices;

bool LoadWriterLibrary();
// 1 when the manager started in this call or the recorder list exists; else 0, or the
// library's code when starting its manager failed in this call (shown when Report is set).
int32_t InitWriterDevices(bool Report);
// At the program's end: shuts the manager down, unloads the library, stores the speeds.
void FreeWriterLibrary();
// The letter of the recorder with that INQUIRY vendor and product, target and LUN: 'D'-'Z',
// '?' when none.
char FindWriterDriveLetter(const std::string& Vendor, const std::string& Product, int32_t Lun, int32_t Target);
bool IsCdromEnumName(const std::string& Path);
// At most Length characters of a fixed-width field, up to a zero, without trailing blanks.
std::string TrimFixedString(const char* Field, size_t Length);
// The two texts trimmed and joined by a blank, then without leading and trailing blanks and
// control characters.
std::string JoinTrimmed(const char* A, const char* B);
// The registry key of a recorder's settings.
std::string WriterDeviceKey(const std::string& Vendor, const std::string& Product);
