/*
 * Loads the library at run time and gathers pointers to its exports in one object, so a test
 * reaches the binary by name lookup. One macro list drives everything: TBrannock expands it once
 * to declare a pointer per export and again in its constructor to look each one up, so the two
 * cannot drift apart. A test builds the object, checks that the module loaded and that nothing is
 * missing, then calls through the fields while the object lives.
 */
#pragma once
// Shared by the library's tests: libbrannock.so loaded by name and every export bound
// by name, as the programs bind them.
#include <gtest/gtest.h>

#include "Brannock.h"
#include "win/Library.h"

// Every export, in the order of the interface header.
#define BRANNOCK_EXPORTS(X)         \
  X(ASPIAdapter_New)                \
  X(ASPIAdapter_Delete)             \
  X(ASPIAdapter_StartupManager)     \
  X(ASPIAdapter_ShutdownManager)    \
  X(ASPIAdapter_FindDeviceObject1)  \
  X(ASPIAdapter_FindDeviceObject2)  \
  X(ASPIAdapter_FindDeviceObject3)  \
  X(ASPIAdapter_GetAdapterCount)    \
  X(ASPIDevice_GetVendorId)         \
  X(ASPIDevice_GetProductId)        \
  X(ASPIDevice_GetFirmwareLevel)    \
  X(ASPIDevice_GetModel)            \
  X(ASPIDevice_GetDeviceType)       \
  X(ASPIDevice_GetAdapter)          \
  X(ASPIDevice_GetId)               \
  X(ASPIDevice_GetLogUnitNum)       \
  X(ASPIDevice_TestUnitReady)       \
  X(CDR_GetLastError)               \
  X(CDR_EventRegisterCallback)      \
  X(CDR_EventUnregisterCallback)    \
  X(CDR_RegisterAbortEvent)         \
  X(CDR_UnregisterAbortEvent)       \
  X(CDR_ConvertMSF2LBA)             \
  X(CDR_ConvertMSF2LBA2)            \
  X(CDR_ConvertMSF2Blocks)          \
  X(CDR_ConvertMSF2Blocks2)         \
  X(CDR_ConvertLBA2MSF)             \
  X(CDR_ConvertBlocks2MSF)          \
  X(CacheThread_GetEnabled)         \
  X(CacheThread_SetEnabled)         \
  X(CacheThread_GetSize)            \
  X(CacheThread_SetSize)            \
  X(CacheThread_GetAlignment)       \
  X(CacheThread_SetAlignment)       \
  X(CacheThread_GetPriority)        \
  X(CacheThread_SetPriority)        \
  X(CacheThread_GetEmptyPercentage) \
  X(CacheThread_SetEmptyPercentage) \
  X(CDWriter_GetDiscStatus)         \
  X(CDWriter_IsDiscWritable)        \
  X(CDWriter_EjectDisc)             \
  X(CDWriter_LoadDisc)              \
  X(CDWriter_SetWriteParameters)    \
  X(CDWriter_EraseDisc)             \
  X(CDWriter_GetWriteFlags)         \
  X(CDWriter_GetWriteSpeedMask)     \
  X(CDWriter_GetMinWriteSpeed)      \
  X(CDWriter_GetMaxWriteSpeed)      \
  X(CDWriter_CalcSpeed)             \
  X(CDWriter_GetWriteMode)          \
  X(CDWriter_GetTestMode)           \
  X(CDWriter_IsFlagSet)             \
  X(CDWriter_IsFlagClear)           \
  X(CDWriter_GetNextLBA)            \
  X(CDWriter_GetLastLBA)            \
  X(CDWriter_GetTrackLBA)           \
  X(CDWriter_RecordDiscAtOnce)      \
  X(CDWriter_RecordTrackAtOnce)     \
  X(CDWriter_RecordCDFSDisc)        \
  X(CDWriter_RecordISO9660Disc)     \
  X(CDWriter_ImportLastSession)     \
  X(DirTree_Create)                 \
  X(DirTree_Free)                   \
  X(DirTree_Merge)                  \
  X(DirTree_GetRootNode)            \
  X(DirTree_GetMaxDirDepth)         \
  X(DirTree_GetDirCount)            \
  X(DirTree_GetFileCount)           \
  X(DirTree_GetTotalFileSize)       \
  X(DirTree_GetTotalDiscSpace)      \
  X(CueSheet_CreateFile)            \
  X(CueSheet_CreateEasy)            \
  X(CueSheet_Free)                  \
  X(CueSheet_GetDiscLayout)         \
  X(CueSheet_GetFILECB)             \
  X(CueSheet_GetFileCount)          \
  X(CueSheet_GetTrackCount)         \
  X(CueSheet_GetCuePointCount)      \
  X(CueSheet_GetTotalDataLen)       \
  X(CueSheet_GetHighLBA)            \
  X(CueSheet_Check)

// Owns one loaded module. Each field carries the name of its export, so calls read like direct
// ones, but the pointers are usable only until the destructor unloads the module.
struct TBrannock {
// The type comes from the declaration in the interface header, so a listed name that is not
// declared there fails to compile. The leading :: selects the global function, not the field of
// the same name.
#define BRANNOCK_FIELD(Name) decltype(&::Name) Name = nullptr;
  BRANNOCK_EXPORTS(BRANNOCK_FIELD)
#undef BRANNOCK_FIELD
  HMODULE Module = nullptr;
  // Stays 0 also when the module did not load, because the constructor returns before the lookups;
  // check Module first.
  int Missing = 0;

  TBrannock() {
    Module = LoadLibrary("Brannock.dll");
    if (!Module) return;
// The list entry itself becomes the lookup string. A failed lookup leaves its field null and
// binding goes on, so Missing ends as the full count.
#define BRANNOCK_BIND(Name)                                                  \
  Name = reinterpret_cast<decltype(&::Name)>(GetProcAddress(Module, #Name)); \
  if (!Name) ++Missing;
    BRANNOCK_EXPORTS(BRANNOCK_BIND)
#undef BRANNOCK_BIND
  }
  ~TBrannock() {
    if (Module) FreeLibrary(Module);
  }
  // A copy would hold the same handle, and both destructors would free it.
  TBrannock(const TBrannock&) = delete;
  TBrannock& operator=(const TBrannock&) = delete;
};
