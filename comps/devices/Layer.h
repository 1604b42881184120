#pragma once
// The driver layer: every output path is reached through one flat table of 35 entry
// points with DirectSound-style arguments and result codes, and a process-wide registry
// of the tables whose drivers are usable. Callers use only the wrappers below, which
// check for nil and never call through a nil pointer.
#include <cstdint>
#include <vector>

#include "dsound/DSound.h"

struct TSoundEngineCopy;
struct TSoundBufferHandle;

struct TSoundDriverTable {
  HRESULT (*GetDriverName)(char* Text);
  HRESULT (*GetDriverID)(char* Text);
  int32_t (*GetDeviceCount)();
  HRESULT (*GetDeviceName)(int32_t Index, char* Text);
  HRESULT (*GetDeviceLatency)(int32_t Index, int32_t NumBuffers, int32_t BufferSize, int32_t* Latency);
  HRESULT (*Init)(int32_t Index);
  HRESULT (*Create)(int32_t Index, int32_t NumBuffers, int32_t BufferSize, BOOL WriteDirect, TSoundEngineCopy** Engine);
  HRESULT (*Free)(TSoundEngineCopy* Engine);
  HRESULT (*SetLevel)(TSoundEngineCopy* Engine, HWND Window, int32_t Level);
  HRESULT (*GetCaps)(TSoundEngineCopy* Engine, DSCAPS* Caps);
  HRESULT (*Configure)(TSoundEngineCopy* Engine, HWND Window);
  HRESULT (*CreateBuffer)(TSoundEngineCopy* Engine, const DSBUFFERDESC* Desc, TSoundBufferHandle** Buffer);
  HRESULT (*FreeBuffer)(TSoundBufferHandle** Buffer);
  HRESULT (*BGetCaps)(TSoundBufferHandle* Buffer, DSBCAPS* Caps);
  HRESULT (*BGetStatus)(TSoundBufferHandle* Buffer, DWORD* Status);
  HRESULT (*BGetPosition)(TSoundBufferHandle* Buffer, DWORD* Play, DWORD* Write);
  HRESULT (*BSetPosition)(TSoundBufferHandle* Buffer, DWORD Offset);
  HRESULT (*BGetFormat)(TSoundBufferHandle* Buffer, WAVEFORMATEX* Format, DWORD Size, DWORD* Written);
  HRESULT (*BSetFormat)(TSoundBufferHandle* Buffer, const WAVEFORMATEX* Format);
  HRESULT (*BGetVolume)(TSoundBufferHandle* Buffer, LONG* Volume);
  HRESULT (*BSetVolume)(TSoundBufferHandle* Buffer, LONG Volume);
  HRESULT (*BGetPan)(TSoundBufferHandle* Buffer, LONG* Pan);
  HRESULT (*BSetPan)(TSoundBufferHandle* Buffer, LONG Pan);
  HRESULT (*BGetFrequency)(TSoundBufferHandle* Buffer, DWORD* Rate);
  HRESULT (*BSetFrequency)(TSoundBufferHandle* Buffer, DWORD Rate);
  HRESULT (*BGetDirection)(TSoundBufferHandle* Buffer, int32_t* Direction);
  HRESULT (*BSetDirection)(TSoundBufferHandle* Buffer, int32_t Direction);
  HRESULT(*BLock)
  (TSoundBufferHandle* Buffer, DWORD Offset, DWORD Bytes, void** Ptr1, DWORD* Len1, void** Ptr2, DWORD* Len2,
   DWORD Flags);
  HRESULT (*BUnlock)(TSoundBufferHandle* Buffer, void* Ptr1, DWORD Len1, void* Ptr2, DWORD Len2, int32_t Commit);
  HRESULT (*BPlay)(TSoundBufferHandle* Buffer, DWORD Reserved, DWORD Priority, DWORD Flags);
  HRESULT (*BStop)(TSoundBufferHandle* Buffer);
  HRESULT (*BReset)(TSoundBufferHandle* Buffer);
  HRESULT (*BRestore)(TSoundBufferHandle* Buffer);
  HRESULT(*BSetNotification)
  (TSoundBufferHandle* Buffer, int32_t Count, const DSBPOSITIONNOTIFY* Positions, void** Notification);
  HRESULT (*BFreeNotification)(void** Notification);
};

// The copy of a driver's table that one engine carries, and the driver's engine word.
struct TSoundEngineCopy {
  TSoundDriverTable Table;
  void* Engine;
};

struct TSoundBufferHandle {
  TSoundEngineCopy* Engine;
  void* Buffer;
};

// What the layer hands its callers: a cell that holds the engine copy's address.
using TSoundEngineHandle = TSoundEngineCopy**;

// --- the registry ----------------------------------------------------------------------

// Fills List with the drivers the registry holds, in their order.
using TLayerDriverSource = void (*)(std::vector<TSoundDriverTable*>& List);
// The source of the registry. The drivers lie above this folder: the registration module
// (reg/LayerReg.cpp), linked into every module of the component set, installs theirs when the
// program starts, with the end of the drivers' units. Without a source the registry is empty.
void LayerSetDriverSource(TLayerDriverSource Source, void (*End)() = nullptr);
// Builds the registry again from the source: DirectSound first, always, then each other
// driver that is usable. The earlier list is freed; the same drivers come in the same order.
void LayerRegisterDrivers();
void LayerFreeDrivers();
// The end of the drivers' units, at a program's end: the registry freed and every binding
// its build made let go (the kernel driver's device closed, the bridges freed).
void LayerDoneDrivers();
int32_t LayerGetDriverCount();
TSoundDriverTable* LayerGetDriver(int32_t N);
HRESULT LayerGetDriverID(int32_t N, char* Text);
HRESULT LayerGetDriverName(int32_t N, char* Text);
// The registry is built on first use (not during static initialisation), so that the
// settings can be made first.
void LayerEnsureDrivers();

// --- wrappers over a static table ------------------------------------------------------

int32_t LayerGetDeviceCount(TSoundDriverTable* Table);
HRESULT LayerGetDeviceName(int32_t Index, TSoundDriverTable* Table, char* Text);
HRESULT LayerGetDeviceLatency(int32_t Index, TSoundDriverTable* Table, int32_t NumBuffers, int32_t BufferSize,
                              int32_t* Latency);
HRESULT LayerInit(int32_t Index, TSoundDriverTable* Table);
HRESULT LayerCreate(int32_t Index, TSoundDriverTable* Table, int32_t NumBuffers, int32_t BufferSize, BOOL WriteDirect,
                    TSoundEngineHandle& Handle);

// --- wrappers over an engine handle ----------------------------------------------------

HRESULT LayerFree(TSoundEngineHandle& Handle);
HRESULT LayerSetLevel(TSoundEngineHandle Handle, HWND Window, int32_t Level);
HRESULT LayerGetCaps(TSoundEngineHandle Handle, DSCAPS* Caps);
HRESULT LayerConfigure(TSoundEngineHandle Handle, HWND Window);
HRESULT LayerCreateBuffer(TSoundEngineHandle Handle, const DSBUFFERDESC* Desc, TSoundBufferHandle*& Buffer);

// --- wrappers over a buffer -------------------------------------------------------------

HRESULT LayerFreeBuffer(TSoundBufferHandle*& Buffer);
HRESULT LayerBGetCaps(TSoundBufferHandle* Buffer, DSBCAPS* Caps);
HRESULT LayerBGetStatus(TSoundBufferHandle* Buffer, DWORD* Status);
HRESULT LayerBGetPosition(TSoundBufferHandle* Buffer, DWORD* Play, DWORD* Write);
HRESULT LayerBSetPosition(TSoundBufferHandle* Buffer, DWORD Offset);
HRESULT LayerBGetFormat(TSoundBufferHandle* Buffer, WAVEFORMATEX* Format, DWORD Size, DWORD* Written);
HRESULT LayerBSetFormat(TSoundBufferHandle* Buffer, const WAVEFORMATEX* Format);
HRESULT LayerBSetVolume(TSoundBufferHandle* Buffer, LONG Volume);
HRESULT LayerBGetPan(TSoundBufferHandle* Buffer, LONG* Pan);
HRESULT LayerBSetPan(TSoundBufferHandle* Buffer, LONG Pan);
HRESULT LayerBGetFrequency(TSoundBufferHandle* Buffer, DWORD* Rate);
HRESULT LayerBSetFrequency(TSoundBufferHandle* Buffer, DWORD Rate);
HRESULT LayerBSetDirection(TSoundBufferHandle* Buffer, int32_t Direction);
HRESULT LayerBLock(TSoundBufferHandle* Buffer, DWORD Offset, DWORD Bytes, void** Ptr1, DWORD* Len1, void** Ptr2,
                   DWORD* Len2, DWORD Flags);
HRESULT LayerBUnlock(TSoundBufferHandle* Buffer, void* Ptr1, DWORD Len1, void* Ptr2, DWORD Len2, int32_t Commit);
HRESULT LayerBPlay(TSoundBufferHandle* Buffer, DWORD Reserved, DWORD Priority, DWORD Flags);
HRESULT LayerBStop(TSoundBufferHandle* Buffer);
HRESULT LayerBReset(TSoundBufferHandle* Buffer);
HRESULT LayerBRestore(TSoundBufferHandle* Buffer);
HRESULT LayerBSetNotification(TSoundBufferHandle* Buffer, int32_t Count, const DSBPOSITIONNOTIFY* Positions,
                              void** Notification);
HRESULT LayerBFreeNotification(TSoundBufferHandle* Buffer, void** Notification);
