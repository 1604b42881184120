// A 16-bit wave bridge for the tests (libmmtestpellacor.so, loaded with the 16-bit loader): the
// WOS entries in their 16-bit form, over a 32-bit bridge (Ostrevi, or the tests' own) that it
// loads itself. Its arguments are 32-bit values, pointers 16:16 addresses into 16-bit memory;
// its engine and buffer words are 32-bit numbers of its own. Each buffer's data lives in a
// block of 16-bit memory: a lock hands out 16:16 addresses into it, and the unlock copies what
// was written into the 32-bit bridge's buffer.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "dsound/DSound.h"
#include "win/Library.h"
#include "win/Thunk16.h"

// Translates calls made with 32-bit words and 16:16 addresses into calls on a native bridge. An
// entry takes the global lock, makes sure the bridge is loaded, turns words into handles through
// the two maps, calls the bridge with native locals and copies results back to 16-bit memory.
// Create and CreateBuffer give out the words that later entries look up. Sample data moves at
// BUnlock, from the buffer's 16-bit block into the range that BLock obtained.
#define TEST_API extern "C" __attribute__((visibility("default")))

namespace {

using TEngineHandle = void*;
using TBufferHandle = void*;

// Filled as a plain array of pointers by Bound, so the fields must stay in the order of Names32
// and nothing but function pointers may be added.
struct TBridge32 {
  HRESULT (*GetDriverID)(char*);
  HRESULT (*GetDriverName)(char*);
  int32_t (*GetDeviceCount)();
  HRESULT (*GetDeviceName)(int32_t, char*);
  HRESULT (*GetDeviceLatency)(int32_t, int32_t, int32_t, int32_t*);
  HRESULT (*Create)(int32_t, int32_t, int32_t, BOOL, TEngineHandle*);
  HRESULT (*Free)(TEngineHandle);
  HRESULT (*GetCaps)(TEngineHandle, DSCAPS*);
  HRESULT (*CreateBuffer)(TEngineHandle, const DSBUFFERDESC*, TBufferHandle*);
  HRESULT (*FreeBuffer)(TBufferHandle*);
  HRESULT (*BGetCaps)(TBufferHandle, DSBCAPS*);
  HRESULT (*BGetStatus)(TBufferHandle, DWORD*);
  HRESULT (*BGetPosition)(TBufferHandle, DWORD*, DWORD*);
  HRESULT (*BSetPosition)(TBufferHandle, DWORD);
  HRESULT (*BGetFormat)(TBufferHandle, WAVEFORMATEX*, DWORD, DWORD*);
  HRESULT (*BSetFormat)(TBufferHandle, const WAVEFORMATEX*);
  HRESULT (*BGetVolume)(TBufferHandle, LONG*);
  HRESULT (*BSetVolume)(TBufferHandle, LONG);
  HRESULT (*BGetPan)(TBufferHandle, LONG*);
  HRESULT (*BSetPan)(TBufferHandle, LONG);
  HRESULT (*BGetFrequency)(TBufferHandle, DWORD*);
  HRESULT (*BSetFrequency)(TBufferHandle, DWORD);
  HRESULT (*BGetDirection)(TBufferHandle, int32_t*);
  HRESULT (*BSetDirection)(TBufferHandle, int32_t);
  HRESULT (*BLock)(TBufferHandle, DWORD, DWORD, void**, DWORD*, void**, DWORD*, DWORD);
  HRESULT (*BUnlock)(TBufferHandle, void*, DWORD, void*, DWORD, int32_t);
  HRESULT (*BPlay)(TBufferHandle, DWORD, DWORD, DWORD);
  HRESULT (*BStop)(TBufferHandle);
  HRESULT (*BReset)(TBufferHandle);
};

// The position of a name decides which field of TBridge32 receives it. The size check below
// catches a missing entry but not two swapped ones, so add or move names and fields together.
const char* const Names32[] = {
    "WOSGetDriverID",   "WOSGetDriverName", "WOSGetDeviceCount", "WOSGetDeviceName", "WOSGetDeviceLatency",
    "WOSCreate",        "WOSFree",          "WOSGetCaps",        "WOSCreateBuffer",  "WOSFreeBuffer",
    "WOSBGetCaps",      "WOSBGetStatus",    "WOSBGetPosition",   "WOSBSetPosition",  "WOSBGetFormat",
    "WOSBSetFormat",    "WOSBGetVolume",    "WOSBSetVolume",     "WOSBGetPan",       "WOSBSetPan",
    "WOSBGetFrequency", "WOSBSetFrequency", "WOSBGetDirection",  "WOSBSetDirection", "WOSBLock",
    "WOSBUnlock",       "WOSBPlay",         "WOSBStop",          "WOSBReset",
};
static_assert(sizeof(TBridge32) == sizeof(Names32), "one entry per name");

constexpr HRESULT InvalidArg = HRESULT(0x80070057);
constexpr HRESULT NotFound = HRESULT(0x80004005);

struct TBuffer16 {
  TBufferHandle Handle = nullptr;
  // Stays 0 for a buffer created with zero bytes; BLock and BUnlock refuse such a buffer.
  HGLOBAL16 Memory = 0;
  DWORD Bytes = 0;
  // The 32-bit bridge's lock held between the 16-bit lock and unlock.
  DWORD Offset = 0;
  // Pointers and lengths as the 32-bit bridge returned them; BUnlock needs them again because the
  // 16-bit caller only knows addresses in its own block.
  void *Lock1 = nullptr, *Lock2 = nullptr;
  DWORD Len1 = 0, Len2 = 0;
};

// Guards the loaded library, the function table and both maps. It is recursive, so a thread
// already inside an entry can enter another.
std::recursive_mutex Lock;
std::string Bridge32Name = "Ostrevi.DRV";
HMODULE Library = nullptr;
TBridge32 W{};
// Engines and buffers draw from the same counter, so an engine's word is not mistaken for a
// buffer's. Starting at 1 keeps 0 free to mean no object, and TestPellacorUse leaves the counter
// running, so words from an earlier bridge stay unknown.
DWORD NextWord = 1;
std::map<DWORD, TEngineHandle> Engines;
std::map<DWORD, TBuffer16> Buffers;

// Loads the bridge at the first entry that needs it. After a failure Library stays null, so the
// next entry tries again.
bool Bound() {
  if (Library) return true;
  Library = LoadLibrary(Bridge32Name.c_str());
  if (!Library) return false;
  void** Cells = reinterpret_cast<void**>(&W);
  for (size_t I = 0; I < sizeof(Names32) / sizeof(Names32[0]); ++I)
    Cells[I] = reinterpret_cast<void*>(GetProcAddress(Library, Names32[I]));
  return true;
}

// Turns a 16:16 address into a native pointer, null for address 0. Bytes is the length to be
// checked; callers that copy a block first test the address with its size, then ask again without
// one.
template <typename T = uint8_t>
T* Flat(DWORD Address, DWORD Bytes = 0) {
  return static_cast<T*>(Address ? WOWGetVDMPointer(Address, Bytes, TRUE) : nullptr);
}

// Does nothing when the address is null or cannot be mapped, which makes output arguments
// optional. The byte copy puts no alignment demand on the 16-bit address.
void Put32(DWORD Address, DWORD Value) {
  if (auto* P = Flat(Address, 4)) std::memcpy(P, &Value, 4);
}

// An unmapped address reads as 0, the same as a stored zero.
DWORD Get32(DWORD Address) {
  DWORD V = 0;
  if (auto* P = Flat(Address, 4)) std::memcpy(&V, P, 4);
  return V;
}

// The pointer leads into the map itself: adding other buffers leaves it valid, erasing this one
// does not. Use it only while Lock is held.
TBuffer16* Buffer(DWORD Word) {
  auto It = Buffers.find(Word);
  return It == Buffers.end() ? nullptr : &It->second;
}

DWORD Text(HRESULT (*Get)(char*), DWORD Out) {
  char T[256] = "";
  const HRESULT R = Get(T);
  // The full 256 bytes are copied, not just the string, so Out must have room for all of them. If
  // it has not, nothing is written but the bridge's result is still returned.
  if (R == 0 && Flat(Out, 256)) std::memcpy(Flat(Out), T, 256);
  return DWORD(R);
}

// The entries. Arguments in the order of the 32-bit exports.
#define ARG(I) (Count > (I) ? Args[I] : 0)
// Entries share this signature because ARG relies on the names Args and Count. An argument beyond
// Count reads as 0, so a short list acts like null addresses and zero values.
#define ENTRY(Name) DWORD Name(const DWORD* Args, DWORD Count)
// Must come first in an entry: the guard stays in scope until the entry returns, and W has its
// pointers only after Bound succeeds.
#define BRIDGED                                  \
  std::lock_guard<std::recursive_mutex> G(Lock); \
  if (!Bound()) return DWORD(NotFound)

ENTRY(GetDriverID) {
  BRIDGED;
  return Text(W.GetDriverID, ARG(0));
}
ENTRY(GetDriverName) {
  BRIDGED;
  return Text(W.GetDriverName, ARG(0));
}
ENTRY(GetDeviceCount) {
  (void)Args, (void)Count;
  BRIDGED;
  return DWORD(W.GetDeviceCount());
}
ENTRY(GetDeviceName) {
  BRIDGED;
  char T[256] = "";
  const HRESULT R = W.GetDeviceName(int32_t(ARG(0)), T);
  if (R == 0 && Flat(ARG(1), 256)) std::memcpy(Flat(ARG(1)), T, 256);
  return DWORD(R);
}
ENTRY(GetDeviceLatency) {
  BRIDGED;
  int32_t Ms = 0;
  const HRESULT R = W.GetDeviceLatency(int32_t(ARG(0)), int32_t(ARG(1)), int32_t(ARG(2)), &Ms);
  if (R == 0) Put32(ARG(3), DWORD(Ms));
  return DWORD(R);
}
ENTRY(Create) {
  BRIDGED;
  TEngineHandle E = nullptr;
  const HRESULT R = W.Create(int32_t(ARG(0)), int32_t(ARG(1)), int32_t(ARG(2)), BOOL(ARG(3)), &E);
  if (R != 0) return DWORD(R);
  // The native handle is a pointer and may not fit in 32 bits, so the caller gets a number
  // instead. A failed create uses up no number.
  const DWORD Word = NextWord++;
  Engines[Word] = E;
  Put32(ARG(4), Word);
  return 0;
}
ENTRY(Free) {
  BRIDGED;
  auto It = Engines.find(ARG(0));
  if (It == Engines.end()) return DWORD(InvalidArg);
  const HRESULT R = W.Free(It->second);
  // The word is forgotten whatever the bridge answered, so a second Free gets InvalidArg without
  // reaching the bridge.
  Engines.erase(It);
  return DWORD(R);
}
ENTRY(GetCaps) {
  BRIDGED;
  auto It = Engines.find(ARG(0));
  DSCAPS Caps{};
  Caps.dwSize = sizeof(DSCAPS);
  // An unknown word is passed on as a null engine, which leaves the choice of error to the 32-bit
  // bridge.
  const HRESULT R = W.GetCaps(It == Engines.end() ? nullptr : It->second, &Caps);
  if (R == 0 && Flat(ARG(1), sizeof(DSCAPS))) std::memcpy(Flat(ARG(1)), &Caps, sizeof(DSCAPS));
  return DWORD(R);
}
ENTRY(CreateBuffer) {
  BRIDGED;
  auto It = Engines.find(ARG(0));
  const DWORD D = ARG(1);
  if (!Flat(D, 20)) return DWORD(InvalidArg);
  // The description in the 16-bit layout: five 32-bit fields, the format a 16:16 address.
  WAVEFORMATEX Format{};
  // Built field by field because the native structure ends in a native pointer, which can be wider
  // than the 16-bit layout's four-byte address. The caller's own size field at D is not read; the
  // native size replaces it.
  DSBUFFERDESC Desc{sizeof(DSBUFFERDESC), Get32(D + 4), Get32(D + 8), Get32(D + 12), nullptr};
  // A zero address leaves the format null in the native description. Otherwise the format is
  // copied to a local that outlives the bridge call.
  if (const DWORD F = Get32(D + 16)) {
    if (!Flat(F, sizeof(WAVEFORMATEX))) return DWORD(InvalidArg);
    std::memcpy(&Format, Flat(F), sizeof(WAVEFORMATEX));
    Desc.lpwfxFormat = &Format;
  }
  TBufferHandle B = nullptr;
  const HRESULT R = W.CreateBuffer(It == Engines.end() ? nullptr : It->second, &Desc, &B);
  if (R != 0) return DWORD(R);
  TBuffer16 Buf{B, 0, Desc.dwBufferBytes};
  if (Desc.dwBufferBytes > 0 && !(Buf.Memory = GlobalAlloc16(64, Desc.dwBufferBytes))) {
    // The bridge's buffer already exists here but has no word yet, so it must be freed now or
    // nobody could reach it.
    W.FreeBuffer(&B);
    return DWORD(E_OUTOFMEMORY);
  }
  const DWORD Word = NextWord++;
  Buffers[Word] = Buf;
  Put32(ARG(2), Word);
  return 0;
}
ENTRY(FreeBuffer) {
  BRIDGED;
  // The argument is the address of the word, not the word, as the 32-bit export takes the address
  // of its handle. The word is zeroed at the end, so a repeated call finds no buffer.
  const DWORD Word = Get32(ARG(0));
  TBuffer16* B = Buffer(Word);
  if (!B) return DWORD(InvalidArg);
  const HRESULT R = W.FreeBuffer(&B->Handle);
  // B points into the map, so its block has to be released before the erase below.
  if (B->Memory) GlobalFree16(B->Memory);
  Buffers.erase(Word);
  Put32(ARG(0), 0);
  return DWORD(R);
}

// Serves the getters that return one 32-bit value. A negative value keeps its bits on the way out:
// a volume of -600 is stored as 0xFFFFFDA8, and SetValue turns that back into -600 through T.
template <typename T, typename F>
DWORD GetValue(F Get, const DWORD* Args, DWORD Count) {
  std::lock_guard<std::recursive_mutex> G(Lock);
  if (!Bound()) return DWORD(NotFound);
  TBuffer16* B = Buffer(ARG(0));
  T V{};
  const HRESULT R = Get(B ? B->Handle : nullptr, &V);
  if (R == 0) Put32(ARG(1), DWORD(V));
  return DWORD(R);
}
template <typename T, typename F>
DWORD SetValue(F Set, const DWORD* Args, DWORD Count) {
  std::lock_guard<std::recursive_mutex> G(Lock);
  if (!Bound()) return DWORD(NotFound);
  TBuffer16* B = Buffer(ARG(0));
  return DWORD(Set(B ? B->Handle : nullptr, T(ARG(1))));
}

ENTRY(BGetCaps) {
  BRIDGED;
  TBuffer16* B = Buffer(ARG(0));
  DSBCAPS Caps{sizeof(DSBCAPS), 0, 0, 0, 0};
  const HRESULT R = W.BGetCaps(B ? B->Handle : nullptr, &Caps);
  if (R == 0 && Flat(ARG(1), sizeof(DSBCAPS))) std::memcpy(Flat(ARG(1)), &Caps, sizeof(DSBCAPS));
  return DWORD(R);
}
ENTRY(BGetStatus) { return GetValue<DWORD>(W.BGetStatus, Args, Count); }
ENTRY(BGetPosition) {
  BRIDGED;
  TBuffer16* B = Buffer(ARG(0));
  DWORD Play = 0, Write = 0;
  const HRESULT R = W.BGetPosition(B ? B->Handle : nullptr, &Play, &Write);
  if (R == 0) {
    Put32(ARG(1), Play);
    Put32(ARG(2), Write);
  }
  return DWORD(R);
}
ENTRY(BSetPosition) { return SetValue<DWORD>(W.BSetPosition, Args, Count); }
ENTRY(BGetFormat) {
  BRIDGED;
  TBuffer16* B = Buffer(ARG(0));
  WAVEFORMATEX F{};
  DWORD Written = 0;
  // Capping the size keeps the bridge from being told of more room than F has: a request for 40
  // bytes becomes sizeof(F).
  const HRESULT R = W.BGetFormat(B ? B->Handle : nullptr, &F, std::min<DWORD>(ARG(2), sizeof(F)), &Written);
  if (R == 0) {
    if (Flat(ARG(1), Written)) std::memcpy(Flat(ARG(1)), &F, Written);
    Put32(ARG(3), Written);
  }
  return DWORD(R);
}
ENTRY(BSetFormat) {
  BRIDGED;
  TBuffer16* B = Buffer(ARG(0));
  WAVEFORMATEX F{};
  // An address that cannot be mapped is refused here, before the bridge sees the call.
  if (!Flat(ARG(1), sizeof(F))) return DWORD(InvalidArg);
  std::memcpy(&F, Flat(ARG(1)), sizeof(F));
  return DWORD(W.BSetFormat(B ? B->Handle : nullptr, &F));
}
ENTRY(BGetVolume) { return GetValue<LONG>(W.BGetVolume, Args, Count); }
ENTRY(BSetVolume) { return SetValue<LONG>(W.BSetVolume, Args, Count); }
ENTRY(BGetPan) { return GetValue<LONG>(W.BGetPan, Args, Count); }
ENTRY(BSetPan) { return SetValue<LONG>(W.BSetPan, Args, Count); }
ENTRY(BGetFrequency) { return GetValue<DWORD>(W.BGetFrequency, Args, Count); }
ENTRY(BSetFrequency) { return SetValue<DWORD>(W.BSetFrequency, Args, Count); }
ENTRY(BGetDirection) { return GetValue<int32_t>(W.BGetDirection, Args, Count); }
ENTRY(BSetDirection) { return SetValue<int32_t>(W.BSetDirection, Args, Count); }

// The lock holds the 32-bit bridge's lock and answers with its split of the range, in the
// buffer's 16-bit block; the unlock copies what was written there and lets it go.
ENTRY(BLock) {
  BRIDGED;
  TBuffer16* B = Buffer(ARG(0));
  if (!B || !B->Memory) return DWORD(InvalidArg);
  // Offset only serves to place the caller's addresses in the 16-bit block; the bridge gets ARG(1)
  // and the flags as they came and works out its own start.
  DWORD Offset = ARG(1);
  if (ARG(7) & DSBLOCK_FROMWRITECURSOR) {
    DWORD Play = 0, Write = 0;
    W.BGetPosition(B->Handle, &Play, &Write);
    Offset += Write;
  }
  if (ARG(7) & DSBLOCK_ENTIREBUFFER) Offset = 0;
  const HRESULT R = W.BLock(B->Handle, ARG(1), ARG(2), &B->Lock1, &B->Len1, &B->Lock2, &B->Len2, ARG(7));
  if (R != 0) return DWORD(R);
  // Wraps a start past the end: in a 4096-byte buffer with the write cursor at 4000, an offset of
  // 200 gives 4200, which becomes 104. Bytes cannot be zero here, as a block exists only for a
  // nonzero size.
  B->Offset = Offset % B->Bytes;
  // A 16-bit offset reaches 64 KB, so each further 64 KB uses a selector Selector16Step higher. At
  // 0x12345 the selector is one step above Memory and the offset is 0x2345.
  auto Address = [&](DWORD At) { return (DWORD(B->Memory + (At >> 16) * Selector16Step) << 16) | (At & 0xFFFF); };
  Put32(ARG(3), Address(B->Offset));
  Put32(ARG(4), B->Len1);
  // A second part exists when the range wraps, and so begins at the start of the block.
  Put32(ARG(5), B->Lock2 ? Address(0) : 0);
  Put32(ARG(6), B->Len2);
  return 0;
}
ENTRY(BUnlock) {
  BRIDGED;
  TBuffer16* B = Buffer(ARG(0));
  if (!B || !B->Memory) return DWORD(InvalidArg);
  const uint8_t* Base = Flat(DWORD(B->Memory) << 16);
  // Lengths are limited to what the lock granted: after a lock of 1000 bytes, an unlock claiming
  // 1500 copies 1000.
  const DWORD L1 = std::min(ARG(2), B->Len1), L2 = std::min(ARG(4), B->Len2);
  // The caller's address is only tested for zero; the source is the offset remembered by BLock.
  // The copy must precede BUnlock, since the bridge's pointers are valid only while its lock is
  // held.
  if (B->Lock1 && ARG(1)) std::memcpy(B->Lock1, Base + B->Offset, L1);
  if (B->Lock2 && ARG(3)) std::memcpy(B->Lock2, Base, L2);
  const HRESULT R = W.BUnlock(B->Handle, B->Lock1, L1, B->Lock2, L2, int32_t(ARG(5)));
  // With these cleared, an unlock without a new lock copies nothing and passes null pointers and
  // zero lengths to the bridge.
  B->Lock1 = B->Lock2 = nullptr;
  B->Len1 = B->Len2 = 0;
  return DWORD(R);
}
ENTRY(BPlay) {
  BRIDGED;
  TBuffer16* B = Buffer(ARG(0));
  return DWORD(W.BPlay(B ? B->Handle : nullptr, ARG(1), ARG(2), ARG(3)));
}
ENTRY(BStop) {
  BRIDGED;
  TBuffer16* B = Buffer(ARG(0));
  return DWORD(W.BStop(B ? B->Handle : nullptr));
}
ENTRY(BReset) {
  BRIDGED;
  TBuffer16* B = Buffer(ARG(0));
  return DWORD(W.BReset(B ? B->Handle : nullptr));
}

}  // namespace

// The 32-bit bridge it stands on; before its first use.
TEST_API void TestPellacorUse(const char* Name) {
  std::lock_guard<std::recursive_mutex> G(Lock);
  if (Library) FreeLibrary(Library);
  // A null Library makes the next entry load the new name and refill W.
  Library = nullptr;
  // Stored handles belong to the bridge just released and mean nothing to the next one, so they
  // are dropped without calling it.
  Engines.clear();
  Buffers.clear();
  Bridge32Name = Name;
}

// A new entry needs a row here as well as its function. The pair of nulls marks the end and must
// stay last. The extern "C" in TEST_API also gives the table external linkage, which a const array
// at namespace scope would not have by itself.
TEST_API const TModule16Entry MMModule16Table[] = {
    {"WOSGETDRIVERID", GetDriverID},
    {"WOSGETDRIVERNAME", GetDriverName},
    {"WOSGETDEVICECOUNT", GetDeviceCount},
    {"WOSGETDEVICENAME", GetDeviceName},
    {"WOSGETDEVICELATENCY", GetDeviceLatency},
    {"WOSCREATE", Create},
    {"WOSFREE", Free},
    {"WOSGETCAPS", GetCaps},
    {"WOSCREATEBUFFER", CreateBuffer},
    {"WOSFREEBUFFER", FreeBuffer},
    {"WOSBGETCAPS", BGetCaps},
    {"WOSBGETSTATUS", BGetStatus},
    {"WOSBGETPOSITION", BGetPosition},
    {"WOSBSETPOSITION", BSetPosition},
    {"WOSBGETFORMAT", BGetFormat},
    {"WOSBSETFORMAT", BSetFormat},
    {"WOSBGETVOLUME", BGetVolume},
    {"WOSBSETVOLUME", BSetVolume},
    {"WOSBGETPAN", BGetPan},
    {"WOSBSETPAN", BSetPan},
    {"WOSBGETFREQUENCY", BGetFrequency},
    {"WOSBSETFREQUENCY", BSetFrequency},
    {"WOSBGETDIRECTION", BGetDirection},
    {"WOSBSETDIRECTION", BSetDirection},
    {"WOSBLOCK", BLock},
    {"WOSBUNLOCK", BUnlock},
    {"WOSBPLAY", BPlay},
    {"WOSBSTOP", BStop},
    {"WOSBRESET", BReset},
    {nullptr, nullptr},
};
