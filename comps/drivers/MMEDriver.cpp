/*
 * Fills MMEDriverTable with one of two sets of slot functions that reach a wave bridge library:
 * direct calls through the WOS pointers, or thunk calls made by the road16 namespace.
 * MMEDriverInit picks the road, loads that library, looks its entries up by the shared Names list
 * and then fills the table. The create slots wrap the bridge's engine or buffer word in a small
 * heap object, later slots unwrap it, and the free slots release both. Bridge calls run under
 * Lock, which a successful load initialises and MMEDriverDone deletes, so calls through the table
 * must have ended before that.
 */
#include "MMEDriver.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <utility>
#include <vector>

#include "DrvSlots.h"
#include "MMThunk.h"
#include "core/MMUtils.h"
#include "win/Library.h"

TSoundDriverTable MMEDriverTable{};
const char* MMEDriverLibraryName = "Ostrevi.DRV";
const char* MMEDriver16LibraryName = "Pellacor.DRV";

namespace {

// Non-null only while the 32-bit bridge is loaded. MMEDriverInit takes one road per binding, so
// this and Bridge16 are not both set.
HMODULE Bridge = nullptr;
// Set before the load is tried, so a failed load is not repeated until MMEDriverDone clears it.
bool Bound = false;
// Records which road was chosen, not whether it worked: it stays true when road16::Bind gives up.
bool Mode16 = false;
CRITICAL_SECTION Lock;

// The 16-bit road: the bridge's module, its 35 entries' 16:16 addresses in the order of
// Names, its loader's free function, and the transfer blocks.
HINSTANCE16 Bridge16 = 0;
// Bind sets Bridge16 only after finding this function, so Unbind can call it without a test.
TFreeLibrary16 Free16Library = nullptr;
SEGPTR Entries16[35] = {};
// Creating a buffer needs all three at once: A carries the description, C the format it points to,
// and B receives the new buffer word.
TMMBlock16 BlockA, BlockB, BlockC;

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

// Both roads look up by this list, so its order also fixes the numbers of road16::TEntry. Moving a
// name means moving the member and the enumerator with it.
const char* const Names[35] = {
    "WOSGetDriverID",   "WOSGetDriverName", "WOSGetDeviceCount", "WOSGetDeviceName",    "WOSGetDeviceLatency",
    "WOSInit",          "WOSCreate",        "WOSFree",           "WOSSetLevel",         "WOSGetCaps",
    "WOSConfigure",     "WOSCreateBuffer",  "WOSFreeBuffer",     "WOSBGetCaps",         "WOSBGetStatus",
    "WOSBGetPosition",  "WOSBSetPosition",  "WOSBGetFormat",     "WOSBSetFormat",       "WOSBGetVolume",
    "WOSBSetVolume",    "WOSBGetPan",       "WOSBSetPan",        "WOSBGetFrequency",    "WOSBSetFrequency",
    "WOSBGetDirection", "WOSBSetDirection", "WOSBLock",          "WOSBUnlock",          "WOSBPlay",
    "WOSBStop",         "WOSBReset",        "WOSBRestore",       "WOSBSetNotification", "WOSBFreeNotification",
};
// This checks the count only. Two members in swapped order would still pass and send calls to the
// wrong entry.
static_assert(sizeof(TEntries) == 35 * sizeof(void*), "one entry per name");

// Holds Lock to the end of a scope, so a slot's early returns release it too. A return value is
// computed before the destructor runs, so the bridge call inside a return statement is still
// covered.
class TBridgeLock {
 public:
  TBridgeLock() { EnterCriticalSection(&Lock); }
  ~TBridgeLock() { LeaveCriticalSection(&Lock); }
};

// Hands the wrapper of an object the bridge just made to Out. When the wrapper could not
// be made (nil), Undo frees the bridge's object and the answer is E_OUTOFMEMORY.
template <class T, class TUndo>
HRESULT HandOut(T* Made, T** Out, TUndo&& Undo) {
  if (!Made) {
    Undo();
    return E_OUTOFMEMORY;
  }
  if (Out) *Out = Made;
  return 0;
}

// An entry the bridge does not export is not called.
#define MM_FORWARD(Entry, ...)      \
  TBridgeLock Guard;                \
  if (!WOS.Entry) return E_NOTIMPL; \
  return WOS.Entry(__VA_ARGS__)

// A null wrapper becomes a null word and is still forwarded; the bridge decides what to answer.
// BufferWord does the same for buffers.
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
// The bridge's own set-up entries are not called: their answer is always success.
HRESULT SlotInit(int32_t) { return 0; }

HRESULT SlotCreate(int32_t Index, int32_t N, int32_t Size, BOOL Direct, TSoundEngineCopy** Out) {
  TBridgeLock Guard;
  if (!WOS.Create) return E_NOTIMPL;
  void* Word = nullptr;
  const HRESULT R = WOS.Create(Index, N, Size, Direct, &Word);
  if (R != 0) return R;
  // The allocation does not throw, so a shortage of memory arrives in HandOut as nil and the
  // bridge's engine is released there, still under the lock.
  return HandOut(new (std::nothrow) TSoundEngineCopy{MMEDriverTable, Word}, Out, [&] {
    if (WOS.Free) WOS.Free(Word);
  });
}

// Frees the bridge's engine and then the wrapper. The bridge's answer is dropped and null counts
// as success. Buffer handles made from this engine keep the pointer to Copy and are not freed
// here.
HRESULT SlotFree(TSoundEngineCopy* Copy) {
  if (!Copy) return 0;
  {
    TBridgeLock Guard;
    if (WOS.Free) WOS.Free(Copy->Engine);
  }
  delete Copy;
  return 0;
}

// Not forwarded: the bridge has no cooperative levels and no set-up of its own.
HRESULT SlotSetLevel(TSoundEngineCopy*, HWND, int32_t) { return 0; }
HRESULT SlotGetCaps(TSoundEngineCopy* Copy, DSCAPS* Caps) { MM_FORWARD(GetCaps, EngineWord(Copy), Caps); }
HRESULT SlotConfigure(TSoundEngineCopy*, HWND) { return 0; }

HRESULT SlotCreateBuffer(TSoundEngineCopy* Copy, const DSBUFFERDESC* Desc, TSoundBufferHandle** Out) {
  TBridgeLock Guard;
  if (!WOS.CreateBuffer) return E_NOTIMPL;
  void* Word = nullptr;
  const HRESULT R = WOS.CreateBuffer(EngineWord(Copy), Desc, &Word);
  if (R != 0) return R;
  return HandOut(new (std::nothrow) TSoundBufferHandle{Copy, Word}, Out, [&] {
    if (WOS.FreeBuffer) WOS.FreeBuffer(&Word);
  });
}

HRESULT SlotFreeBuffer(TSoundBufferHandle** Handle) {
  if (!Handle || !*Handle) return 0;
  {
    TBridgeLock Guard;
    // The entry takes the address of the word, not the word itself, so the handle must still exist
    // during the call and is deleted after it.
    if (WOS.FreeBuffer) WOS.FreeBuffer(&(*Handle)->Buffer);
  }
  // Clearing the caller's variable after the delete makes a second call with it return at the
  // first test.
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
// Not forwarded: the bridge's buffers are never lost.
HRESULT SlotBRestore(TSoundBufferHandle*) { return 0; }
// Never reaches the bridge. The output is cleared first, so the caller holds no stale
// notification; a real buffer then gets E_NOTIMPL and a null one E_INVALIDARG.
HRESULT SlotBSetNotification(TSoundBufferHandle* H, int32_t, const DSBPOSITIONNOTIFY*, void** Notification) {
  if (Notification) *Notification = nullptr;
  return H ? E_NOTIMPL : E_INVALIDARG;
}
HRESULT SlotBFreeNotification(void** Notification) { return Notification && *Notification ? 0 : E_INVALIDARG; }

void FillTable() { MM_FILL_DRIVER_TABLE(MMEDriverTable, MM_DRIVER_ENTRIES); }

// ---------------------------------------------------------------------------------
// The 16-bit road: the same slots, each a thunk call with its pointers carried in the transfer
// blocks. The bridge's engine and buffer words are 32-bit.
namespace road16 {

// Indexes Entries16, so the numbers must follow Names: eBLock is 27 and Names[27] is "WOSBLock".
// eInit, eSetLevel and eConfigure are not called but keep the later numbers in place. The list can
// stop at eBReset because the last three names are not called on this road.
enum TEntry {
  eGetDriverID,
  eGetDriverName,
  eGetDeviceCount,
  eGetDeviceName,
  eGetDeviceLatency,
  eInit,
  eCreate,
  eFree,
  eSetLevel,
  eGetCaps,
  eConfigure,
  eCreateBuffer,
  eFreeBuffer,
  eBGetCaps,
  eBGetStatus,
  eBGetPosition,
  eBSetPosition,
  eBGetFormat,
  eBSetFormat,
  eBGetVolume,
  eBSetVolume,
  eBGetPan,
  eBSetPan,
  eBGetFrequency,
  eBSetFrequency,
  eBGetDirection,
  eBSetDirection,
  eBLock,
  eBUnlock,
  eBPlay,
  eBStop,
  eBReset
};

// Block sizes of a description and a format in the 16-bit bridge's layout: five 32-bit
// fields (the format as a 16:16 address), and the format's 18 bytes with room to 20.
constexpr DWORD DescBytes = 20, FormatBytes = 20;

// The caller must hold Lock, since the arguments usually point into the shared transfer blocks and
// the results are read from there afterwards.
HRESULT Call(TEntry E, std::initializer_list<DWORD> Args) { return HRESULT(MMThunkCall(Entries16[E], Args)); }

// Copying bytes avoids any demand on the alignment or type of the block's memory; Put32 does the
// same for writing.
DWORD Get32(const uint8_t* P) {
  DWORD V;
  std::memcpy(&V, P, 4);
  return V;
}
void Put32(uint8_t* P, DWORD V) { std::memcpy(P, &V, 4); }

// Cutting the pointer down to 32 bits loses nothing, because AsPointer made it from a 32-bit word.
// A null wrapper gives 0.
DWORD Word(TSoundEngineCopy* Copy) { return Copy ? DWORD(reinterpret_cast<uintptr_t>(Copy->Engine)) : 0; }
DWORD Word(TSoundBufferHandle* H) { return H ? DWORD(reinterpret_cast<uintptr_t>(H->Buffer)) : 0; }
// Widens through the unsigned uintptr_t, so a word with its top bit set, such as 0x80001234, is
// not sign-extended and Word gives back the same value.
void* AsPointer(DWORD W) { return reinterpret_cast<void*>(uintptr_t(W)); }

// A format into a block: its 18 bytes, the extra-size word cleared.
void PutFormat(uint8_t* To, const WAVEFORMATEX* F) {
  // Blocks are reused between calls, so the whole 20 bytes are cleared of earlier contents first.
  std::memset(To, 0, FormatBytes);
  std::memcpy(To, F, sizeof(WAVEFORMATEX));
  // Bytes 16 and 17 are the format's cbSize. Extra format data is not copied into the block, so
  // the bridge must not be told that some follows.
  To[16] = To[17] = 0;
}

// A text the bridge writes into block A, copied to the caller's room on success.
HRESULT Text(TEntry E, std::initializer_list<DWORD> Args, char* Out) {
  TBridgeLock Guard;
  if (Out) Out[0] = '\0';
  // Ends the old contents of the block, so a bridge that reports success without writing yields an
  // empty text.
  BlockA.Flat[0] = 0;
  const HRESULT R = Call(E, Args);
  if (R == 0 && Out) {
    // Bounds the copy to 255 characters and the terminator, so a caller's room of 256 bytes holds
    // the longest text.
    BlockA.Flat[255] = 0;
    std::strcpy(Out, reinterpret_cast<const char*>(BlockA.Flat));
  }
  return R;
}

// A single 32-bit value the bridge writes into block A; 0 in the caller's variable on failure.
template <typename T>
HRESULT Value(TEntry E, DWORD Word, T* Out) {
  TBridgeLock Guard;
  const HRESULT R = Call(E, {Word, BlockA.Address});
  // The cast restores signed values: a volume of -1000 comes back as 0xFFFFFC18 and turns into
  // -1000 again as a LONG. The bridge gets the block's address even when Out is null.
  if (Out) *Out = R == 0 ? T(Get32(BlockA.Flat)) : T(0);
  return R;
}

// The parameter Text hides the function of that name, hence the qualified call.
HRESULT SlotGetDriverName(char* Text) { return road16::Text(eGetDriverName, {BlockA.Address}, Text); }
HRESULT SlotGetDriverID(char* Text) { return road16::Text(eGetDriverID, {BlockA.Address}, Text); }
// The thunk's result is the count itself, not an HRESULT, so it is returned without a test.
int32_t SlotGetDeviceCount() {
  TBridgeLock Guard;
  return int32_t(Call(eGetDeviceCount, {}));
}
HRESULT SlotGetDeviceName(int32_t Index, char* Text) {
  return road16::Text(eGetDeviceName, {DWORD(Index), BlockA.Address}, Text);
}
HRESULT SlotGetDeviceLatency(int32_t Index, int32_t N, int32_t Size, int32_t* Latency) {
  TBridgeLock Guard;
  const HRESULT R = Call(eGetDeviceLatency, {DWORD(Index), DWORD(N), DWORD(Size), BlockA.Address});
  if (Latency) *Latency = R == 0 ? int32_t(Get32(BlockA.Flat)) : 0;
  return R;
}

HRESULT SlotCreate(int32_t Index, int32_t N, int32_t Size, BOOL Direct, TSoundEngineCopy** Out) {
  TBridgeLock Guard;
  const HRESULT R = Call(eCreate, {DWORD(Index), DWORD(N), DWORD(Size), DWORD(Direct), BlockA.Address});
  if (R != 0) return R;
  // The word is taken out of the block at once, because the next call made through block A
  // overwrites it.
  const DWORD W = Get32(BlockA.Flat);
  return HandOut(new (std::nothrow) TSoundEngineCopy{MMEDriverTable, AsPointer(W)}, Out, [&] { Call(eFree, {W}); });
}

HRESULT SlotFree(TSoundEngineCopy* Copy) {
  if (!Copy) return 0;
  {
    TBridgeLock Guard;
    Call(eFree, {Word(Copy)});
  }
  delete Copy;
  return 0;
}

HRESULT SlotGetCaps(TSoundEngineCopy* Copy, DSCAPS* Caps) {
  TBridgeLock Guard;
  const HRESULT R = Call(eGetCaps, {Word(Copy), BlockA.Address});
  // On failure the caller's record is left as it was, unlike the single values of Value, which
  // become 0.
  if (R == 0 && Caps) std::memcpy(Caps, BlockA.Flat, sizeof(DSCAPS));
  return R;
}

// The description is rebuilt field by field, because 16-bit code cannot use the flat pointer in
// lpwfxFormat. Block A gets the size at 0, flags at 4, buffer bytes at 8, the reserved field at 12
// and the format's 16:16 address at 16. A null Desc travels as address 0.
HRESULT SlotCreateBuffer(TSoundEngineCopy* Copy, const DSBUFFERDESC* Desc, TSoundBufferHandle** Out) {
  TBridgeLock Guard;
  DWORD Format = 0;
  std::memset(BlockA.Flat, 0, DescBytes);
  if (Desc) {
    Put32(BlockA.Flat, DescBytes);
    Put32(BlockA.Flat + 4, Desc->dwFlags);
    Put32(BlockA.Flat + 8, Desc->dwBufferBytes);
    Put32(BlockA.Flat + 12, Desc->dwReserved);
    // Without a format, as for a primary buffer, the address field stays 0.
    if (Desc->lpwfxFormat) {
      PutFormat(BlockC.Flat, Desc->lpwfxFormat);
      Format = BlockC.Address;
    }
    Put32(BlockA.Flat + 16, Format);
  }
  const HRESULT R = Call(eCreateBuffer, {Word(Copy), Desc ? BlockA.Address : 0, BlockB.Address});
  if (R != 0) return R;
  const DWORD W = Get32(BlockB.Flat);
  return HandOut(new (std::nothrow) TSoundBufferHandle{Copy, AsPointer(W)}, Out, [&] {
    // The free entry wants the address of a word, so W goes into block A; the description there is
    // no longer needed.
    Put32(BlockA.Flat, W);
    Call(eFreeBuffer, {BlockA.Address});
  });
}

HRESULT SlotFreeBuffer(TSoundBufferHandle** Handle) {
  if (!Handle || !*Handle) return 0;
  {
    TBridgeLock Guard;
    // The bridge reads the word from block A here, so unlike on the direct road the handle's own
    // field is not within its reach.
    Put32(BlockA.Flat, Word(*Handle));
    Call(eFreeBuffer, {BlockA.Address});
  }
  delete *Handle;
  *Handle = nullptr;
  return 0;
}

HRESULT SlotBGetCaps(TSoundBufferHandle* H, DSBCAPS* C) {
  TBridgeLock Guard;
  const HRESULT R = Call(eBGetCaps, {Word(H), BlockA.Address});
  if (R == 0 && C) std::memcpy(C, BlockA.Flat, sizeof(DSBCAPS));
  return R;
}
HRESULT SlotBGetStatus(TSoundBufferHandle* H, DWORD* S) { return Value(eBGetStatus, Word(H), S); }
HRESULT SlotBGetPosition(TSoundBufferHandle* H, DWORD* Play, DWORD* Write) {
  TBridgeLock Guard;
  // Each position has its own block. One the caller does not want travels as address 0, and its
  // block is then not read.
  const HRESULT R = Call(eBGetPosition, {Word(H), Play ? BlockA.Address : 0, Write ? BlockB.Address : 0});
  if (Play) *Play = R == 0 ? Get32(BlockA.Flat) : 0;
  if (Write) *Write = R == 0 ? Get32(BlockB.Flat) : 0;
  return R;
}
HRESULT SlotBSetPosition(TSoundBufferHandle* H, DWORD O) {
  TBridgeLock Guard;
  return Call(eBSetPosition, {Word(H), O});
}
HRESULT SlotBGetFormat(TSoundBufferHandle* H, WAVEFORMATEX* F, DWORD Size, DWORD* Written) {
  TBridgeLock Guard;
  const HRESULT R = Call(eBGetFormat, {Word(H), BlockA.Address, Size, BlockB.Address});
  if (R != 0) return R;
  const DWORD N = Get32(BlockB.Flat);
  // Never more than the caller's room or the block holds.
  if (F) std::memcpy(F, BlockA.Flat, std::min<DWORD>({N, Size, 4096}));
  // Reports the bridge's count, not the copied one: with Size 18 and N 40, 18 bytes are copied and
  // Written receives 40.
  if (Written) *Written = N;
  return R;
}
HRESULT SlotBSetFormat(TSoundBufferHandle* H, const WAVEFORMATEX* F) {
  TBridgeLock Guard;
  // Only the basic format travels, with its extra size set to 0. A null F is passed on as address
  // 0.
  if (F) PutFormat(BlockA.Flat, F);
  return Call(eBSetFormat, {Word(H), F ? BlockA.Address : 0});
}
HRESULT SlotBGetVolume(TSoundBufferHandle* H, LONG* V) { return Value(eBGetVolume, Word(H), V); }
HRESULT SlotBSetVolume(TSoundBufferHandle* H, LONG V) {
  TBridgeLock Guard;
  // The cast keeps the bit pattern, so -1000 travels as 0xFFFFFC18; pan and direction are sent the
  // same way.
  return Call(eBSetVolume, {Word(H), DWORD(V)});
}
HRESULT SlotBGetPan(TSoundBufferHandle* H, LONG* P) { return Value(eBGetPan, Word(H), P); }
HRESULT SlotBSetPan(TSoundBufferHandle* H, LONG P) {
  TBridgeLock Guard;
  return Call(eBSetPan, {Word(H), DWORD(P)});
}
HRESULT SlotBGetFrequency(TSoundBufferHandle* H, DWORD* F) { return Value(eBGetFrequency, Word(H), F); }
HRESULT SlotBSetFrequency(TSoundBufferHandle* H, DWORD F) {
  TBridgeLock Guard;
  return Call(eBSetFrequency, {Word(H), F});
}
HRESULT SlotBGetDirection(TSoundBufferHandle* H, int32_t* D) { return Value(eBGetDirection, Word(H), D); }
HRESULT SlotBSetDirection(TSoundBufferHandle* H, int32_t D) {
  TBridgeLock Guard;
  return Call(eBSetDirection, {Word(H), DWORD(D)});
}

// The bridge's data pointers are 16:16; the caller gets them flat and hands them back so, to
// be turned back into the addresses the bridge gave (under the lock).
std::vector<std::pair<void*, SEGPTR>> Locked;

// Remembers the pair so that Segmented can undo the conversion. A null result is not recorded, so
// an absent second part leaves no entry. The caller must hold Lock.
void* Flat(SEGPTR Address) {
  void* P = MMFlatPointer(Address);
  if (P) Locked.emplace_back(P, Address);
  return P;
}

// Finds the 16:16 address by exact match and uses the entry up, so each recorded lock serves one
// unlock. A pointer that was not handed out, or was moved on by the caller, gives 0.
SEGPTR Segmented(void* P) {
  if (!P) return 0;
  for (auto It = Locked.begin(); It != Locked.end(); ++It)
    if (It->first == P) {
      // Copied before the erase, which invalidates the iterator.
      const SEGPTR S = It->second;
      Locked.erase(It);
      return S;
    }
  return 0;
}

HRESULT SlotBLock(TSoundBufferHandle* H, DWORD O, DWORD N, void** P1, DWORD* L1, void** P2, DWORD* L2, DWORD F) {
  TBridgeLock Guard;
  // A part that the bridge does not write then reads as a null pointer with length 0.
  std::memset(BlockA.Flat, 0, 16);
  const DWORD A = BlockA.Address;
  // The four results lie side by side in block A: first pointer at 0, its length at 4, second
  // pointer at 8, its length at 12. Adding to the address moves only the offset, which starts at
  // 0: 0x12340000 + 12 is 0x1234000C.
  const HRESULT R = Call(eBLock, {Word(H), O, N, A, A + 4, A + 8, A + 12, F});
  const bool Ok = R == 0;
  if (P1) *P1 = Ok ? Flat(Get32(BlockA.Flat)) : nullptr;
  if (L1) *L1 = Ok ? Get32(BlockA.Flat + 4) : 0;
  if (P2) *P2 = Ok ? Flat(Get32(BlockA.Flat + 8)) : nullptr;
  // Without P2 the caller could not reach the second part, so its length is given as 0.
  if (L2) *L2 = Ok && P2 ? Get32(BlockA.Flat + 12) : 0;
  return R;
}

HRESULT SlotBUnlock(TSoundBufferHandle* H, void* P1, DWORD L1, void* P2, DWORD L2, int32_t Commit) {
  TBridgeLock Guard;
  // Must be given the very pointers SlotBLock returned. Their entries are removed before the call,
  // whatever the bridge then answers.
  const SEGPTR S1 = Segmented(P1), S2 = Segmented(P2);
  return Call(eBUnlock, {Word(H), S1, L1, S2, L2, DWORD(Commit)});
}
HRESULT SlotBPlay(TSoundBufferHandle* H, DWORD R, DWORD P, DWORD F) {
  TBridgeLock Guard;
  return Call(eBPlay, {Word(H), R, P, F});
}
HRESULT SlotBStop(TSoundBufferHandle* H) {
  TBridgeLock Guard;
  return Call(eBStop, {Word(H)});
}
HRESULT SlotBReset(TSoundBufferHandle* H) {
  TBridgeLock Guard;
  return Call(eBReset, {Word(H)});
}

// The macro's slot names are looked up in road16 first. Those not defined here, such as SlotInit,
// SlotSetLevel, SlotConfigure and SlotBRestore, come from the enclosing namespace, so both roads
// share them.
void FillTable() { MM_FILL_DRIVER_TABLE(MMEDriverTable, MM_DRIVER_ENTRIES); }

// Loads the bridge with KERNEL32's 16-bit loader and takes the transfer blocks.
void Bind() {
  HMODULE Kernel = GetModuleHandle("KERNEL32.DLL");
  if (!Kernel) return;
  // These functions are looked up by ordinal, which MAKEINTRESOURCE passes in place of a name.
  auto Load = reinterpret_cast<TLoadLibrary16>(GetProcAddress(Kernel, MAKEINTRESOURCE(OrdLoadLibrary16)));
  auto Find = reinterpret_cast<TGetProcAddress16>(GetProcAddress(Kernel, MAKEINTRESOURCE(OrdGetProcAddress16)));
  Free16Library = reinterpret_cast<TFreeLibrary16>(GetProcAddress(Kernel, MAKEINTRESOURCE(OrdFreeLibrary16)));
  // All three are required before anything is loaded, so a module that gets loaded can also be
  // found in and freed.
  if (!Load || !Find || !Free16Library) return;
  const HINSTANCE16 Module = Load(MMEDriver16LibraryName);
  // Results up to 32 are error codes, not module handles.
  if (Module <= 32) return;
  Bridge16 = Module;
  for (int I = 0; I < 35; ++I) Entries16[I] = Find(Module, Names[I]);
  InitializeCriticalSection(&Lock);
  // SlotBGetFormat limits its copy to this 4096, so the two numbers must change together.
  BlockA = MMGlobalAlloc16(4096);
  BlockB = MMGlobalAlloc16(1024);
  BlockC = MMGlobalAlloc16(1024);
}

// Call only after Bind succeeded, that is with Bridge16 set: the lock, the blocks and
// Free16Library are sure to be set up only then.
void Unbind() {
  MMGlobalFree16(BlockA);
  MMGlobalFree16(BlockB);
  MMGlobalFree16(BlockC);
  DeleteCriticalSection(&Lock);
  Free16Library(Bridge16);
  Bridge16 = 0;
  // The addresses belong to the module just freed; zero entries are not called by MMThunkCall.
  std::fill(std::begin(Entries16), std::end(Entries16), 0);
  Locked.clear();
}

}  // namespace road16

}  // namespace

void MMEDriverInit() {
  if (!Bound) {
    Bound = true;
    // Must come before the choice below, which depends on the QTThunk it looks up.
    MMThunkInit();
    Mode16 = MMThunkUse16Bit(HasCmdLineSwitch("T"), WinNT, QTThunk != nullptr);
    if (Mode16) {
      // When this fails the 32-bit library is not tried instead, and MMEDriverLoaded answers
      // false.
      road16::Bind();
    } else {
      Bridge = LoadLibraryA(MMEDriverLibraryName);
      if (Bridge) {
        void** Cells = reinterpret_cast<void**>(&WOS);
        // A missing export leaves its cell null, which the slots test before calling.
        for (int I = 0; I < 35; ++I) Cells[I] = reinterpret_cast<void*>(GetProcAddress(Bridge, Names[I]));
        InitializeCriticalSection(&Lock);
      }
    }
  }
  // Runs on every call, so a table changed since the binding gets its slots back. The test is on
  // the loaded module, not on Mode16.
  if (Bridge16)
    road16::FillTable();
  else
    FillTable();
}

bool MMEDriverLoaded() { return Bridge != nullptr || Bridge16 != 0; }
bool MMEDriver16Bit() { return Mode16; }

void MMEDriverDone() {
  // The lock was initialised on this road only if the library loaded, so it is deleted under the
  // same condition; Unbind does this for the other road.
  if (Bridge) {
    DeleteCriticalSection(&Lock);
    FreeLibrary(Bridge);
  }
  if (Bridge16) road16::Unbind();
  Bridge = nullptr;
  // Drops the pointers into the freed library. The table itself keeps its slots until the next
  // MMEDriverInit.
  WOS = TEntries{};
  Bound = false;
  Mode16 = false;
}

// Usable only between a successful binding and MMEDriverDone.
CRITICAL_SECTION* MMEDriverLock() { return &Lock; }
