/*
 * Forwards sound calls to whichever driver table an engine or buffer belongs to, and keeps the
 * process-wide list of those tables. A caller picks a table from the registry, creates an engine
 * on it and then creates buffers on the engine. Each buffer points back to its engine copy, so
 * buffer calls need no engine handle, but the copy must still exist when they are made. Calls with
 * a null object or an empty slot are answered here without reaching a driver.
 */
#include "Layer.h"

#include <mutex>
#include <vector>

#include "core/MMUtils.h"

namespace {

// Owns the list but not the tables it points to; null until built and again after being freed.
std::vector<TSoundDriverTable*>* Registry = nullptr;
std::once_flag RegistryBuilt;
TLayerDriverSource DriverSource = nullptr;
void (*DriverEnd)() = nullptr;

// A handle can be null itself or hold a null engine; both come out as null.
TSoundEngineCopy* CopyOf(TSoundEngineHandle Handle) { return Handle ? *Handle : nullptr; }

}  // namespace

// Only remembers the two functions; a registry already built stays as it is until it is registered
// again.
void LayerSetDriverSource(TLayerDriverSource Source, void (*End)()) {
  DriverSource = Source;
  DriverEnd = End;
}

void LayerRegisterDrivers() {
  auto* List = new std::vector<TSoundDriverTable*>;
  if (DriverSource) DriverSource(*List);
  // The old list goes only after the new one is filled, so Registry does not point at a half-built
  // list. Table pointers are unaffected, but indexes may shift if the source now gives a different
  // set.
  delete Registry;
  Registry = List;
}

void LayerFreeDrivers() {
  delete Registry;
  Registry = nullptr;
}

void LayerEnsureDrivers() {
  // The flag is spent after the first call: once LayerFreeDrivers has run, this does not build the
  // list again, and LayerRegisterDrivers must be called directly. A list registered before the
  // first call is kept.
  std::call_once(RegistryBuilt, [] {
    if (!Registry) LayerRegisterDrivers();
  });
}

void LayerDoneDrivers() {
  LayerFreeDrivers();
  // Runs after the list is gone, so no table can be looked up while the drivers shut down.
  if (DriverEnd) DriverEnd();
}

int32_t LayerGetDriverCount() { return Registry ? int32_t(Registry->size()) : 0; }

TSoundDriverTable* LayerGetDriver(int32_t N) {
  // The sign test comes before the cast to size_t below, which would turn -1 into a huge index.
  if (!Registry || N < 0 || N >= int32_t(Registry->size())) return nullptr;
  return (*Registry)[size_t(N)];
}

HRESULT LayerGetDriverID(int32_t N, char* Text) {
  TSoundDriverTable* T = LayerGetDriver(N);
  // An index out of range gives a null table and so ends in the same E_INVALIDARG as a missing
  // slot.
  return T && T->GetDriverID ? T->GetDriverID(Text) : E_INVALIDARG;
}

HRESULT LayerGetDriverName(int32_t N, char* Text) {
  TSoundDriverTable* T = LayerGetDriver(N);
  return T && T->GetDriverName ? T->GetDriverName(Text) : E_INVALIDARG;
}

int32_t LayerGetDeviceCount(TSoundDriverTable* Table) {
  return Table && Table->GetDeviceCount ? Table->GetDeviceCount() : 0;
}

HRESULT LayerGetDeviceName(int32_t Index, TSoundDriverTable* Table, char* Text) {
  if (!Table || !Table->GetDeviceName) return E_INVALIDARG;
  // The driver's own result is dropped: 0 means that the slot was called, not that Text was
  // filled.
  Table->GetDeviceName(Index, Text);
  return 0;
}

HRESULT LayerGetDeviceLatency(int32_t Index, TSoundDriverTable* Table, int32_t NumBuffers, int32_t BufferSize,
                              int32_t* Latency) {
  if (!Table || !Table->GetDeviceLatency) return E_INVALIDARG;
  Table->GetDeviceLatency(Index, NumBuffers, BufferSize, Latency);
  return 0;
}

HRESULT LayerInit(int32_t Index, TSoundDriverTable* Table) {
  if (!Table) return E_INVALIDARG;
  // A null table and a missing Init give different codes, so the two cases can be told apart.
  return Table->Init ? Table->Init(Index) : E_OUTOFMEMORY;
}

HRESULT LayerCreate(int32_t Index, TSoundDriverTable* Table, int32_t NumBuffers, int32_t BufferSize, BOOL WriteDirect,
                    TSoundEngineHandle& Handle) {
  Handle = nullptr;
  if (!Table || !Table->Create) return E_INVALIDARG;
  // The cell is the caller's handle. It is allocated before the driver runs, so that running out
  // of memory leaves no engine behind to be freed.
  auto* Cell = new (std::nothrow) TSoundEngineCopy*(nullptr);
  if (!Cell) return E_OUTOFMEMORY;
  const HRESULT R = Table->Create(Index, NumBuffers, BufferSize, WriteDirect, Cell);
  // Success without an engine also drops the cell, yet R is still returned as 0, so the caller has
  // to test Handle as well as the result.
  if (R == 0 && *Cell)
    Handle = Cell;
  else
    delete Cell;
  return R;
}

HRESULT LayerFree(TSoundEngineHandle& Handle) {
  TSoundEngineCopy* C = CopyOf(Handle);
  if (!C) return E_INVALIDARG;
  const HRESULT R = C->Table.Free ? C->Table.Free(C) : E_INVALIDARG;
  // The cell goes whatever Free answered, so a failed free cannot be retried; a second call finds
  // a null handle and returns E_INVALIDARG.
  delete Handle;
  Handle = nullptr;
  return R;
}

// Expands to a whole function body that expects a parameter called Handle and returns on every
// path. LayerSetLevel, for example, ends in C->Table.SetLevel(C, Window, Level).
#define MM_ENGINE_CALL(Slot, ...)                \
  TSoundEngineCopy* C = CopyOf(Handle);          \
  if (!C || !C->Table.Slot) return E_INVALIDARG; \
  return C->Table.Slot(C, ##__VA_ARGS__)

HRESULT LayerSetLevel(TSoundEngineHandle Handle, HWND Window, int32_t Level) {
  MM_ENGINE_CALL(SetLevel, Window, Level);
}
HRESULT LayerGetCaps(TSoundEngineHandle Handle, DSCAPS* Caps) { MM_ENGINE_CALL(GetCaps, Caps); }

HRESULT LayerConfigure(TSoundEngineHandle Handle, HWND) {
  TSoundEngineCopy* C = CopyOf(Handle);
  if (!C) return E_INVALIDARG;
  // The window is not passed on, and the answer is not either.
  if (C->Table.Configure) C->Table.Configure(C, nullptr);
  // A driver without Configure counts as success too; only a missing engine is refused.
  return 0;
}

HRESULT LayerCreateBuffer(TSoundEngineHandle Handle, const DSBUFFERDESC* Desc, TSoundBufferHandle*& Buffer) {
  Buffer = nullptr;
  TSoundEngineCopy* C = CopyOf(Handle);
  if (!C || !C->Table.CreateBuffer) return E_INVALIDARG;
  TSoundBufferHandle* B = nullptr;
  const HRESULT R = C->Table.CreateBuffer(C, Desc, &B);
  // The driver fills a local first, so after a failure the caller's pointer is null whatever the
  // driver wrote.
  if (R == 0) Buffer = B;
  return R;
}

HRESULT LayerFreeBuffer(TSoundBufferHandle*& Buffer) {
  if (!Buffer || !Buffer->Engine || !Buffer->Engine->Table.FreeBuffer) return E_INVALIDARG;
  // Passes the address of the caller's own pointer, which lets the driver clear it.
  return Buffer->Engine->Table.FreeBuffer(&Buffer);
}

// The table is found through the buffer's engine copy. The ## drops the comma when there are no
// further arguments, as in LayerBStop.
#define MM_BUFFER_CALL(Slot, ...)                                                     \
  if (!Buffer || !Buffer->Engine || !Buffer->Engine->Table.Slot) return E_INVALIDARG; \
  return Buffer->Engine->Table.Slot(Buffer, ##__VA_ARGS__)

// When a wrapper refuses the call itself, the output arguments are left untouched, so callers
// should check the result before reading them.
HRESULT LayerBGetCaps(TSoundBufferHandle* Buffer, DSBCAPS* Caps) { MM_BUFFER_CALL(BGetCaps, Caps); }
HRESULT LayerBGetStatus(TSoundBufferHandle* Buffer, DWORD* Status) { MM_BUFFER_CALL(BGetStatus, Status); }
HRESULT LayerBGetPosition(TSoundBufferHandle* Buffer, DWORD* Play, DWORD* Write) {
  MM_BUFFER_CALL(BGetPosition, Play, Write);
}
HRESULT LayerBSetPosition(TSoundBufferHandle* Buffer, DWORD Offset) { MM_BUFFER_CALL(BSetPosition, Offset); }
HRESULT LayerBGetFormat(TSoundBufferHandle* Buffer, WAVEFORMATEX* Format, DWORD Size, DWORD* Written) {
  MM_BUFFER_CALL(BGetFormat, Format, Size, Written);
}
HRESULT LayerBSetFormat(TSoundBufferHandle* Buffer, const WAVEFORMATEX* Format) { MM_BUFFER_CALL(BSetFormat, Format); }
HRESULT LayerBSetVolume(TSoundBufferHandle* Buffer, LONG Volume) { MM_BUFFER_CALL(BSetVolume, Volume); }
HRESULT LayerBGetPan(TSoundBufferHandle* Buffer, LONG* Pan) { MM_BUFFER_CALL(BGetPan, Pan); }
HRESULT LayerBSetPan(TSoundBufferHandle* Buffer, LONG Pan) { MM_BUFFER_CALL(BSetPan, Pan); }
HRESULT LayerBGetFrequency(TSoundBufferHandle* Buffer, DWORD* Rate) { MM_BUFFER_CALL(BGetFrequency, Rate); }
HRESULT LayerBSetFrequency(TSoundBufferHandle* Buffer, DWORD Rate) { MM_BUFFER_CALL(BSetFrequency, Rate); }
HRESULT LayerBSetDirection(TSoundBufferHandle* Buffer, int32_t Direction) { MM_BUFFER_CALL(BSetDirection, Direction); }
HRESULT LayerBLock(TSoundBufferHandle* Buffer, DWORD Offset, DWORD Bytes, void** Ptr1, DWORD* Len1, void** Ptr2,
                   DWORD* Len2, DWORD Flags) {
  MM_BUFFER_CALL(BLock, Offset, Bytes, Ptr1, Len1, Ptr2, Len2, Flags);
}
HRESULT LayerBUnlock(TSoundBufferHandle* Buffer, void* Ptr1, DWORD Len1, void* Ptr2, DWORD Len2, int32_t Commit) {
  MM_BUFFER_CALL(BUnlock, Ptr1, Len1, Ptr2, Len2, Commit);
}
HRESULT LayerBPlay(TSoundBufferHandle* Buffer, DWORD Reserved, DWORD Priority, DWORD Flags) {
  MM_BUFFER_CALL(BPlay, Reserved, Priority, Flags);
}
HRESULT LayerBStop(TSoundBufferHandle* Buffer) { MM_BUFFER_CALL(BStop); }
HRESULT LayerBReset(TSoundBufferHandle* Buffer) { MM_BUFFER_CALL(BReset); }
HRESULT LayerBRestore(TSoundBufferHandle* Buffer) { MM_BUFFER_CALL(BRestore); }
HRESULT LayerBSetNotification(TSoundBufferHandle* Buffer, int32_t Count, const DSBPOSITIONNOTIFY* Positions,
                              void** Notification) {
  MM_BUFFER_CALL(BSetNotification, Count, Positions, Notification);
}
HRESULT LayerBFreeNotification(TSoundBufferHandle* Buffer, void** Notification) {
  // The buffer only selects the table.
  if (!Buffer || !Buffer->Engine || !Buffer->Engine->Table.BFreeNotification) return E_INVALIDARG;
  // Needs a live buffer although the driver receives only the notification, so free the
  // notification before its buffer.
  return Buffer->Engine->Table.BFreeNotification(Notification);
}
