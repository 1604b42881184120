#include "MMEDriver.h"

#include <cstring>
#include <new>

#include "DrvSlots.h"
#include "MMThunk.h"
#include "core/MMUtils.h"
#include "win/Library.h"

TSoundDriverTable MMEDriverTable{};
const char* MMEDriverLibraryName = "Ostrevi.DRV";

namespace {

HMODULE Bridge = nullptr;
bool Bound = false;
bool Mode16 = false;
CRITICAL_SECTION Lock;

// The 35 entry points, in the order they are looked up.
struct TEntries {
  HRESULT (*GetDriverID)(char*);
  HRESULT (*GetDriverName)(char*);
  int32_t (*GetDeviceCount)();
  HRESULT (*GetDeviceName)(int32_t, char*);
  HRESULT (*GetDeviceLatency)(int32_t, int32_t, int32_t, int32_t*);
  HRESULT (*Init)(int32_t);
  HRESULT (*Create)(int32_t, int32_t, int32_t, BOOL, void**);
  HRESULT (*Free)(void*);
  HRESULT (*SetLevel)(void*, HWND, int32_t);
  HRESULT (*GetCaps)(void*, DSCAPS*);
  HRESULT (*Configure)(void*, HWND);
  HRESULT (*CreateBuffer)(void*, const DSBUFFERDESC*, void**);
  HRESULT (*FreeBuffer)(void**);
  HRESULT (*BGetCaps)(void*, DSBCAPS*);
  HRESULT (*BGetStatus)(void*, DWORD*);
  HRESULT (*BGetPosition)(void*, DWORD*, DWORD*);
  HRESULT (*BSetPosition)(void*, DWORD);
  HRESULT (*BGetFormat)(void*, WAVEFORMATEX*, DWORD, DWORD*);
  HRESULT (*BSetFormat)(void*, const WAVEFORMATEX*);
  HRESULT (*BGetVolume)(void*, LONG*);
  HRESULT (*BSetVolume)(void*, LONG);
  HRESULT (*BGetPan)(void*, LONG*);
  HRESULT (*BSetPan)(void*, LONG);
  HRESULT (*BGetFrequency)(void*, DWORD*);
  HRESULT (*BSetFrequency)(void*, DWORD);
  HRESULT (*BGetDirection)(void*, int32_t*);
  HRESULT (*BSetDirection)(void*, int32_t);
  HRESULT (*BLock)(void*, DWORD, DWORD, void**, DWORD*, void**, DWORD*, DWORD);
  HRESULT (*BUnlock)(void*, void*, DWORD, void*, DWORD, int32_t);
  HRESULT (*BPlay)(void*, DWORD, DWORD, DWORD);
  HRESULT (*BStop)(void*);
  HRESULT (*BReset)(void*);
  HRESULT (*BRestore)(void*);
  HRESULT (*BSetNotification)(void*, int32_t, const DSBPOSITIONNOTIFY*, void**);
  HRESULT (*BFreeNotification)(void**);
} WOS{};

const char* const Names[35] = {
    "WOSGetDriverID",    "WOSGetDriverName",  "WOSGetDeviceCount", "WOSGetDeviceName",  "WOSGetDeviceLatency",
    "WOSInit",           "WOSCreate",         "WOSFree",           "WOSSetLevel",       "WOSGetCaps",
    "WOSConfigure",      "WOSCreateBuffer",   "WOSFreeBuffer",     "WOSBGetCaps",       "WOSBGetStatus",
    "WOSBGetPosition",   "WOSBSetPosition",   "WOSBGetFormat",     "WOSBSetFormat",     "WOSBGetVolume",
    "WOSBSetVolume",     "WOSBGetPan",        "WOSBSetPan",        "WOSBGetFrequency",  "WOSBSetFrequency",
    "WOSBGetDirection",  "WOSBSetDirection",  "WOSBLock",          "WOSBUnlock",        "WOSBPlay",
    "WOSBStop",          "WOSBReset",         "WOSBRestore",       "WOSBSetNotification", "WOSBFreeNotification",
};
static_assert(sizeof(TEntries) == 35 * sizeof(void*), "one entry per name");

class TBridgeLock {
 public:
  TBridgeLock() { EnterCriticalSection(&Lock); }
  ~TBridgeLock() { LeaveCriticalSection(&Lock); }
};

// An entry the bridge does not export is not called.
#define MM_FORWARD(Entry, ...)                   \
  TBridgeLock Guard;                             \
  if (!WOS.Entry) return E_NOTIMPL;              \
  return WOS.Entry(__VA_ARGS__)

void* EngineWord(TSoundEngineCopy* Copy) { return Copy ? Copy->Engine : nullptr; }
void* BufferWord(TSoundBufferHandle* H) { return H ? H->Buffer : nullptr; }

HRESULT SlotGetDriverName(char* Text) { MM_FORWARD(GetDriverName, Text); }
HRESULT SlotGetDriverID(char* Text) { MM_FORWARD(GetDriverID, Text); }
int32_t SlotGetDeviceCount() {
  TBridgeLock Guard;
  return WOS.GetDeviceCount ? WOS.GetDeviceCount() : 0;
}
HRESULT SlotGetDeviceName(int32_t Index, char* Text) { MM_FORWARD(GetDeviceName, Index, Text); }
HRESULT SlotGetDeviceLatency(int32_t Index, int32_t N, int32_t Size, int32_t* Latency) {
  MM_FORWARD(GetDeviceLatency, Index, N, Size, Latency);
}
HRESULT SlotInit(int32_t) { return 0; }

HRESULT SlotCreate(int32_t Index, int32_t N, int32_t Size, BOOL Direct, TSoundEngineCopy** Out) {
  TBridgeLock Guard;
  if (!WOS.Create) return E_NOTIMPL;
  void* Word = nullptr;
  const HRESULT R = WOS.Create(Index, N, Size, Direct, &Word);
  if (R != 0) return R;
  auto* Copy = new (std::nothrow) TSoundEngineCopy{MMEDriverTable, Word};
  if (!Copy) {
    if (WOS.Free) WOS.Free(Word);
    return E_OUTOFMEMORY;
  }
  if (Out) *Out = Copy;
  return 0;
}

HRESULT SlotFree(TSoundEngineCopy* Copy) {
  if (!Copy) return 0;
  {
    TBridgeLock Guard;
    if (WOS.Free) WOS.Free(Copy->Engine);
  }
  delete Copy;
  return 0;
}

HRESULT SlotSetLevel(TSoundEngineCopy*, HWND, int32_t) { return 0; }
HRESULT SlotGetCaps(TSoundEngineCopy* Copy, DSCAPS* Caps) { MM_FORWARD(GetCaps, EngineWord(Copy), Caps); }
HRESULT SlotConfigure(TSoundEngineCopy*, HWND) { return 0; }

HRESULT SlotCreateBuffer(TSoundEngineCopy* Copy, const DSBUFFERDESC* Desc, TSoundBufferHandle** Out) {
  TBridgeLock Guard;
  if (!WOS.CreateBuffer) return E_NOTIMPL;
  void* Word = nullptr;
  const HRESULT R = WOS.CreateBuffer(EngineWord(Copy), Desc, &Word);
  if (R != 0) return R;
  auto* H = new (std::nothrow) TSoundBufferHandle{Copy, Word};
  if (!H) {
    if (WOS.FreeBuffer) WOS.FreeBuffer(&Word);
    return E_OUTOFMEMORY;
  }
  if (Out) *Out = H;
  return 0;
}

HRESULT SlotFreeBuffer(TSoundBufferHandle** Handle) {
  if (!Handle || !*Handle) return 0;
  {
    TBridgeLock Guard;
    if (WOS.FreeBuffer) WOS.FreeBuffer(&(*Handle)->Buffer);
  }
  delete *Handle;
  *Handle = nullptr;
  return 0;
}

HRESULT SlotBGetCaps(TSoundBufferHandle* H, DSBCAPS* C) { MM_FORWARD(BGetCaps, BufferWord(H), C); }
HRESULT SlotBGetStatus(TSoundBufferHandle* H, DWORD* S) { MM_FORWARD(BGetStatus, BufferWord(H), S); }
HRESULT SlotBGetPosition(TSoundBufferHandle* H, DWORD* P, DWORD* W) { MM_FORWARD(BGetPosition, BufferWord(H), P, W); }
HRESULT SlotBSetPosition(TSoundBufferHandle* H, DWORD O) { MM_FORWARD(BSetPosition, BufferWord(H), O); }
HRESULT SlotBGetFormat(TSoundBufferHandle* H, WAVEFORMATEX* F, DWORD S, DWORD* W) {
  MM_FORWARD(BGetFormat, BufferWord(H), F, S, W);
}
HRESULT SlotBSetFormat(TSoundBufferHandle* H, const WAVEFORMATEX* F) { MM_FORWARD(BSetFormat, BufferWord(H), F); }
HRESULT SlotBGetVolume(TSoundBufferHandle* H, LONG* V) { MM_FORWARD(BGetVolume, BufferWord(H), V); }
HRESULT SlotBSetVolume(TSoundBufferHandle* H, LONG V) { MM_FORWARD(BSetVolume, BufferWord(H), V); }
HRESULT SlotBGetPan(TSoundBufferHandle* H, LONG* P) { MM_FORWARD(BGetPan, BufferWord(H), P); }
HRESULT SlotBSetPan(TSoundBufferHandle* H, LONG P) { MM_FORWARD(BSetPan, BufferWord(H), P); }
HRESULT SlotBGetFrequency(TSoundBufferHandle* H, DWORD* F) { MM_FORWARD(BGetFrequency, BufferWord(H), F); }
HRESULT SlotBSetFrequency(TSoundBufferHandle* H, DWORD F) { MM_FORWARD(BSetFrequency, BufferWord(H), F); }
HRESULT SlotBGetDirection(TSoundBufferHandle* H, int32_t* D) { MM_FORWARD(BGetDirection, BufferWord(H), D); }
HRESULT SlotBSetDirection(TSoundBufferHandle* H, int32_t D) { MM_FORWARD(BSetDirection, BufferWord(H), D); }
HRESULT SlotBLock(TSoundBufferHandle* H, DWORD O, DWORD N, void** P1, DWORD* L1, void** P2, DWORD* L2, DWORD F) {
  MM_FORWARD(BLock, BufferWord(H), O, N, P1, L1, P2, L2, F);
}
HRESULT SlotBUnlock(TSoundBufferHandle* H, void* P1, DWORD L1, void* P2, DWORD L2, int32_t Commit) {
  MM_FORWARD(BUnlock, BufferWord(H), P1, L1, P2, L2, Commit);
}
HRESULT SlotBPlay(TSoundBufferHandle* H, DWORD R, DWORD P, DWORD F) { MM_FORWARD(BPlay, BufferWord(H), R, P, F); }
HRESULT SlotBStop(TSoundBufferHandle* H) { MM_FORWARD(BStop, BufferWord(H)); }
HRESULT SlotBReset(TSoundBufferHandle* H) { MM_FORWARD(BReset, BufferWord(H)); }
HRESULT SlotBRestore(TSoundBufferHandle*) { return 0; }
HRESULT SlotBSetNotification(TSoundBufferHandle* H, int32_t, const DSBPOSITIONNOTIFY*, void** Notification) {
  if (Notification) *Notification = nullptr;
  return H ? E_NOTIMPL : E_INVALIDARG;
}
HRESULT SlotBFreeNotification(void** Notification) { return Notification && *Notification ? 0 : E_INVALIDARG; }

void FillTable() { MM_FILL_DRIVER_TABLE(MMEDriverTable, MM_DRIVER_ENTRIES); }

}  // namespace

void MMEDriverInit() {
  if (!Bound) {
    Bound = true;
    MMThunkInit();
    Mode16 = MMThunkUse16Bit(HasCmdLineSwitch("T"), WinNT, QT_Thunk != nullptr);
    // The 16-bit bridge cannot be called on this platform: chosen, it stays unbound.
    if (!Mode16) {
      Bridge = LoadLibraryA(MMEDriverLibraryName);
      if (Bridge) {
        void** Cells = reinterpret_cast<void**>(&WOS);
        for (int I = 0; I < 35; ++I) Cells[I] = reinterpret_cast<void*>(GetProcAddress(Bridge, Names[I]));
        InitializeCriticalSection(&Lock);
      }
    }
  }
  FillTable();
}

bool MMEDriverLoaded() { return Bridge != nullptr; }
bool MMEDriver16Bit() { return Mode16; }

void MMEDriverDone() {
  if (Bridge) {
    DeleteCriticalSection(&Lock);
    FreeLibrary(Bridge);
  }
  Bridge = nullptr;
  WOS = TEntries{};
  Bound = false;
  Mode16 = false;
}

CRITICAL_SECTION* MMEDriverLock() { return &Lock; }
