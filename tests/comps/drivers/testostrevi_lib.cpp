// A wave-interface bridge for the tests (libmmtestostrevi.so): the WOS exports, answering
// as the bridge does, recording every call with its first arguments and whether the
// caller's lock was held (asked of a probe the test installs).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "dsound/DSound.h"

// Stands in for a wave bridge without making any sound: handles are plain heap objects, and
// setters only store values that the getters give back. An entry logs its call before it checks
// its arguments, so refused calls show up in the log too. An engine from WOSCreate is needed to
// create a buffer, and the WOSB entries then work on that buffer. The log, the probe and the
// device count are globals shared by the whole library, and nothing here locks them.
#define TEST_API extern "C" __attribute__((visibility("default")))

struct TOstreviCall {
  char Name[32];
  intptr_t A, B;
  bool Locked;
};

// Holds at most 64 calls; Count is both the number stored and the next free slot.
struct TOstreviLog {
  TOstreviCall Calls[64];
  int32_t Count;
};

namespace {

constexpr HRESULT InvalidArg = HRESULT(0x80070057);
constexpr HRESULT NotImpl = HRESULT(0x80004001);

TOstreviLog Log{};
bool (*Probe)() = nullptr;

// Once 64 calls are stored, further ones are dropped, so the first calls stay readable. The probe
// runs on the calling thread, inside the call itself; with no probe set, Locked is false.
void Record(const char* Name, intptr_t A = 0, intptr_t B = 0) {
  if (Log.Count >= 64) return;
  TOstreviCall& C = Log.Calls[Log.Count++];
  std::snprintf(C.Name, sizeof(C.Name), "%s", Name);
  C.A = A;
  C.B = B;
  C.Locked = Probe && Probe();
}

struct TEngine {
  int32_t Index;
};

// Data has a fixed size, whatever length the buffer description asks for.
struct TBuffer {
  LONG Volume = 0, Pan = 0;
  DWORD Rate = 44100, Status = 0, Position = 0;
  int32_t Direction = 1;
  uint8_t Data[4096] = {};
};

int32_t Devices = 2;
bool ValidIndex(int32_t I) { return I >= 0 && I < Devices; }

}  // namespace

// Hands out the live log, not a copy, so the caller sees later calls arrive and can change it in
// place.
TEST_API TOstreviLog* TestOstreviLog() { return &Log; }
TEST_API void TestOstreviSetProbe(bool (*P)()) { Probe = P; }

TEST_API HRESULT WOSGetDriverID(char* Text) {
  Record("WOSGetDriverID");
  std::strcpy(Text, "MME");
  return 0;
}
TEST_API HRESULT WOSGetDriverName(char* Text) {
  Record("WOSGetDriverName");
  std::strcpy(Text, "WaveOut Driver");
  return 0;
}
TEST_API int32_t WOSGetDeviceCount() {
  Record("WOSGetDeviceCount");
  return Devices;
}
TEST_API HRESULT WOSGetDeviceName(int32_t Index, char* Text) {
  Record("WOSGetDeviceName", Index);
  if (!ValidIndex(Index)) return InvalidArg;
  std::snprintf(Text, 256, "Test Wave %d", Index + 1);
  return 0;
}
TEST_API HRESULT WOSGetDeviceLatency(int32_t Index, int32_t Buffers, int32_t Size, int32_t* Latency) {
  Record("WOSGetDeviceLatency", Index, Buffers);
  if (!ValidIndex(Index)) return InvalidArg;
  // Zero or negative values take defaults. With both defaulted, 4 * 8192 * 1000 / 176400 gives 185
  // ms, rounded down; 176400 is the byte rate that WOSBGetFormat reports. The product is taken in
  // 64 bits so large sizes do not overflow.
  if (Buffers <= 0) Buffers = 4;
  if (Size <= 0) Size = 8192;
  *Latency = int32_t(int64_t(Buffers) * Size * 1000 / 176400);
  return 0;
}
TEST_API HRESULT WOSInit(int32_t Index) {
  Record("WOSInit", Index);
  return 0;
}
TEST_API HRESULT WOSCreate(int32_t Index, int32_t Buffers, int32_t, BOOL, void** Engine) {
  Record("WOSCreate", Index, Buffers);
  if (!ValidIndex(Index)) return InvalidArg;
  // With two devices, index 0 is the only one that opens; a refusal leaves *Engine unwritten.
  if (Index == 1) return HRESULT(0x8878000A);  // this wave device is taken
  *Engine = new TEngine{Index};
  return 0;
}
TEST_API HRESULT WOSFree(void* Engine) {
  Record("WOSFree", intptr_t(Engine));
  if (!Engine) return InvalidArg;
  delete static_cast<TEngine*>(Engine);
  return 0;
}
TEST_API HRESULT WOSSetLevel(void* Engine, HWND, int32_t) {
  Record("WOSSetLevel", intptr_t(Engine));
  return 0;
}
TEST_API HRESULT WOSGetCaps(void* Engine, DSCAPS* Caps) {
  Record("WOSGetCaps", intptr_t(Engine));
  if (!Engine) return InvalidArg;
  // The whole 96 bytes are cleared whatever size the caller put in dwSize, so the caller must
  // provide that much room.
  std::memset(Caps, 0, 96);
  Caps->dwSize = 96;
  Caps->dwFlags = 32;
  return 0;
}
TEST_API HRESULT WOSCreateBuffer(void* Engine, const DSBUFFERDESC* Desc, void** Buffer) {
  Record("WOSCreateBuffer", intptr_t(Engine), intptr_t(Desc ? Desc->dwFlags : 0));
  if (!Engine || !Desc) return InvalidArg;
  // A primary buffer with volume and pan controls is refused, as some wave devices do.
  if ((Desc->dwFlags & DSBCAPS_PRIMARYBUFFER) && (Desc->dwFlags & (DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN)))
    return DSERR_CONTROLUNAVAIL;
  *Buffer = new TBuffer;
  return 0;
}
// Takes the address of the handle and clears it, so a second call on the same variable returns
// InvalidArg instead of deleting twice.
TEST_API HRESULT WOSFreeBuffer(void** Buffer) {
  Record("WOSFreeBuffer", intptr_t(Buffer ? *Buffer : nullptr));
  if (!Buffer || !*Buffer) return InvalidArg;
  delete static_cast<TBuffer*>(*Buffer);
  *Buffer = nullptr;
  return 0;
}

// Expects the handle parameter to be named B and declares X as the buffer. Recording comes before
// the null check, so a call with a null handle is logged and then refused.
#define BUFFER_CALL(Name, ...)              \
  Record(Name, intptr_t(B), ##__VA_ARGS__); \
  auto* X = static_cast<TBuffer*>(B);       \
  if (!X) return InvalidArg;

TEST_API HRESULT WOSBGetCaps(void* B, DSBCAPS* Caps) {
  BUFFER_CALL("WOSBGetCaps")
  Caps->dwBufferBytes = sizeof(X->Data);
  return 0;
}
TEST_API HRESULT WOSBGetStatus(void* B, DWORD* S) {
  BUFFER_CALL("WOSBGetStatus")
  *S = X->Status;
  return 0;
}
TEST_API HRESULT WOSBGetPosition(void* B, DWORD* P, DWORD* W) {
  BUFFER_CALL("WOSBGetPosition")
  if (P) *P = X->Position;
  if (W) *W = X->Position;
  return 0;
}
TEST_API HRESULT WOSBSetPosition(void* B, DWORD P) {
  BUFFER_CALL("WOSBSetPosition", P)
  X->Position = P;
  return 0;
}
TEST_API HRESULT WOSBGetFormat(void* B, WAVEFORMATEX* F, DWORD Size, DWORD* Written) {
  BUFFER_CALL("WOSBGetFormat", Size)
  const WAVEFORMATEX Own{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
  // 18 is the packed size of WAVEFORMATEX. A null F or a shorter Size copies nothing but still
  // succeeds, and Written tells the size needed.
  if (F && Size >= 18) std::memcpy(F, &Own, 18);
  if (Written) *Written = 18;
  return 0;
}
// The format is accepted but not kept: WOSBGetFormat goes on answering its fixed one.
TEST_API HRESULT WOSBSetFormat(void* B, const WAVEFORMATEX*) {
  BUFFER_CALL("WOSBSetFormat")
  return 0;
}
TEST_API HRESULT WOSBGetVolume(void* B, LONG* V) {
  BUFFER_CALL("WOSBGetVolume")
  *V = X->Volume;
  return 0;
}
TEST_API HRESULT WOSBSetVolume(void* B, LONG V) {
  BUFFER_CALL("WOSBSetVolume", V)
  X->Volume = V;
  return 0;
}
TEST_API HRESULT WOSBGetPan(void* B, LONG* P) {
  BUFFER_CALL("WOSBGetPan")
  *P = X->Pan;
  return 0;
}
TEST_API HRESULT WOSBSetPan(void* B, LONG P) {
  BUFFER_CALL("WOSBSetPan", P)
  X->Pan = P;
  return 0;
}
TEST_API HRESULT WOSBGetFrequency(void* B, DWORD* F) {
  BUFFER_CALL("WOSBGetFrequency")
  *F = X->Rate;
  return 0;
}
TEST_API HRESULT WOSBSetFrequency(void* B, DWORD F) {
  BUFFER_CALL("WOSBSetFrequency", F)
  X->Rate = F;
  return 0;
}
TEST_API HRESULT WOSBGetDirection(void* B, int32_t* D) {
  BUFFER_CALL("WOSBGetDirection")
  *D = X->Direction;
  return 0;
}
TEST_API HRESULT WOSBSetDirection(void* B, int32_t D) {
  BUFFER_CALL("WOSBSetDirection", D)
  X->Direction = D;
  return 0;
}
TEST_API HRESULT WOSBLock(void* B, DWORD Offset, DWORD Bytes, void** P1, DWORD* L1, void** P2, DWORD* L2, DWORD) {
  BUFFER_CALL("WOSBLock", Offset)
  if (Offset + Bytes > sizeof(X->Data)) return InvalidArg;
  *P1 = X->Data + Offset;
  *L1 = Bytes;
  // The range never wraps, so there is no second part: offset 1024 with 3072 bytes just fits the
  // 4096, one byte more is refused. P1 points straight into Data, so writes land before the
  // unlock.
  if (P2) *P2 = nullptr;
  if (L2) *L2 = 0;
  return 0;
}
TEST_API HRESULT WOSBUnlock(void* B, void*, DWORD L1, void*, DWORD, int32_t Commit) {
  BUFFER_CALL("WOSBUnlock", L1)
  Log.Calls[Log.Count - 1].B = Commit;
  return 0;
}
// Bit 0 of Flags selects status 5 over 1; WOSBStop and WOSBReset return it to 0, and WOSBReset
// also rewinds the position.
TEST_API HRESULT WOSBPlay(void* B, DWORD, DWORD, DWORD Flags) {
  BUFFER_CALL("WOSBPlay", Flags)
  X->Status = (Flags & 1) ? 5 : 1;
  return 0;
}
TEST_API HRESULT WOSBStop(void* B) {
  BUFFER_CALL("WOSBStop")
  X->Status = 0;
  return 0;
}
TEST_API HRESULT WOSBReset(void* B) {
  BUFFER_CALL("WOSBReset")
  X->Status = 0;
  X->Position = 0;
  return 0;
}
TEST_API HRESULT WOSBRestore(void* B) {
  Record("WOSBRestore", intptr_t(B));
  return 0;
}
TEST_API HRESULT WOSBSetNotification(void* B, int32_t, const DSBPOSITIONNOTIFY*, void** N) {
  Record("WOSBSetNotification", intptr_t(B));
  if (N) *N = nullptr;
  // A valid buffer gets NotImpl, a null one InvalidArg, and no notification object is handed out
  // in either case.
  return B ? NotImpl : InvalidArg;
}
TEST_API HRESULT WOSBFreeNotification(void** N) {
  Record("WOSBFreeNotification");
  return N && *N ? 0 : InvalidArg;
}
