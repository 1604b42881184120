/*
 * Forwards the sound driver table to a kernel-mode driver, turning each slot into one control
 * call. KrnlDriverInit opens the driver, through an access library or directly in the player's
 * form, checks its version and then creates the allocator for the records handed to callers.
 * Engines and buffers live in the driver as 32-bit handles, kept in those records. The open
 * device, the bound functions and the allocator are shared by all slots, so Init comes before them
 * and KrnlDriverDone last; with no open device the control calls fail.
 */
#include "KrnlDriver.h"

#include <cstring>
#include <vector>

#include "DrvSlots.h"
#include "base/Handles.h"
#include "core/MMAlloc.h"
#include "core/MMString.h"
#include "core/MMUtils.h"
#include "rtl/SysUtils.h"
#include "win/Devices.h"
#include "win/Files.h"
#include "win/Library.h"
#include "win/Memory.h"
#include "win/SysInfo.h"

TSoundDriverTable KrnlDriverTable{};
const char* KrnlAccessLibraryOverride = nullptr;

namespace {

// "Helvlink.dll", scrambled with the start key below.
constexpr uint16_t NameKey = 0x4C7A;
// No terminating zero is stored, so the length has to come from sizeof.
constexpr unsigned char ScrambledName[] = {0x04, 0x2B, 0xC0, 0x08, 0xC2, 0x7D, 0xEC, 0xB2, 0x08, 0x4B, 0x3D, 0x33};
constexpr const char* HelvarnKey = "Software\\Drennic\\Helvarn";

// Set as soon as a start is tried, not when it succeeds, so KrnlDriverLoaded also asks IsOpen.
// Close clears it.
bool Bound = false;
bool PlayerForm = false;
HANDLE Device = nullptr;
HMODULE Access = nullptr;
TOpenKernelDriver OpenKernelDriver = nullptr;
TCloseKernelDriver CloseKernelDriver = nullptr;
TCallKernelDriver CallKernelDriver = nullptr;
// Exists only once the version and open calls have succeeded; until then TakeZeroed returns null.
TMMAllocator* Allocator = nullptr;
KernelSettings Settings{};

// Both values count as closed because CreateFile reports failure with INVALID_HANDLE_VALUE, while
// null is the state before a start and after Close.
bool IsOpen() { return Device != nullptr && Device != INVALID_HANDLE_VALUE; }

// The player's form calls the platform directly.
BOOL PlatformCall(HANDLE D, DWORD Code, LPVOID In, DWORD InSize, LPVOID Out, DWORD OutSize, DWORD* Returned,
                  void* Overlapped) {
  return DeviceIoControl(D, Code, In, InSize, Out, OutSize, Returned, static_cast<OVERLAPPED*>(Overlapped));
}
void PlatformClose(HANDLE D) { CloseHandle(D); }

bool OpenThroughLibrary();

// The single way to the driver for both forms. It fails without a call when nothing is open, which
// is how the slots fail on their own. The number of bytes returned is dropped, so callers learn
// only success or failure.
bool Call(uint32_t N, const void* In, DWORD InSize, void* Out, DWORD OutSize) {
  if (!IsOpen() || !CallKernelDriver) return false;
  DWORD Returned = 0;
  return CallKernelDriver(Device, KrnlControlCode(N, WinNT), const_cast<void*>(In), InSize, Out, OutSize, &Returned,
                          nullptr) != 0;
}

// A handle travels as the input itself.
bool CallHandle(uint32_t N, uint32_t Handle, void* Out, DWORD OutSize) {
  // The pointer is the number and must not be dereferenced: handle 0x1234 goes down as the address
  // 0x1234 with a length of 4.
  return Call(N, reinterpret_cast<const void*>(uintptr_t(Handle)), 4, Out, OutSize);
}

// The order matters: the driver is told first, then its handle is closed, and only then is the
// library unloaded, since the function pointers lead into it. A repeated call finds everything
// null and does nothing more. Clearing Bound lets a later KrnlDriverInit try again.
void Close() {
  if (IsOpen()) {
    Call(IOCTL_KERNEL_CLOSE, nullptr, 0, nullptr, 0);
    if (CloseKernelDriver) CloseKernelDriver(Device);
  }
  Device = nullptr;
  if (Access) FreeLibrary(Access);
  Access = nullptr;
  OpenKernelDriver = nullptr;
  CloseKernelDriver = nullptr;
  CallKernelDriver = nullptr;
  delete Allocator;
  Allocator = nullptr;
  Bound = false;
}

// A block from the driver's allocator, cleared: the allocator hands back old blocks as
// they were left.
void* TakeZeroed(uint32_t Bytes) {
  void* P = Allocator ? Allocator->Alloc(GMEM_FIXED, Bytes) : nullptr;
  if (P) std::memset(P, 0, Bytes);
  return P;
}

// Moves integer settings from the user's part of the registry to the machine's, one level of
// subkeys deep. The user's key is deleted only after the loop, so an exception during copying
// leaves it in place for the next start.
void MoveSettings() {
  try {
    // The R switch clears the machine's settings before the copy; done afterwards, it would wipe
    // what had just been moved.
    if (HasCmdLineSwitch("R")) {
      TRegistry Machine;
      Machine.SetRootKey(HKEY_LOCAL_MACHINE);
      Machine.DeleteKey(HelvarnKey);
    }
    TRegistry User;
    User.SetRootKey(HKEY_CURRENT_USER);
    // Opened without creating it, so once the key has been moved away the function ends here.
    if (!User.OpenKey(HelvarnKey, false)) return;
    std::vector<std::string> Keys;
    User.GetKeyNames(Keys);
    for (const std::string& Name : Keys) {
      const std::string Path = std::string(HelvarnKey) + "\\" + Name;
      TRegistry From, To;
      From.SetRootKey(HKEY_CURRENT_USER);
      To.SetRootKey(HKEY_LOCAL_MACHINE);
      if (!From.OpenKey(Path, false) || !To.OpenKey(Path, true)) continue;
      std::vector<std::string> Values;
      From.GetValueNames(Values);
      for (const std::string& Value : Values) To.WriteInteger(Value, From.ReadInteger(Value));
    }
    User.CloseKey();
    User.DeleteKey(HelvarnKey);
  } catch (...) {
    // A registry error ends the move, as it stands.
  }
}

// --- slots ---------------------------------------------------------------------------------------

uint32_t EngineHandle(TSoundEngineCopy* Copy) { return Copy ? uint32_t(uintptr_t(Copy->Engine)) : 0; }
// The Buffer field holds the driver's 32-bit handle in a pointer's place, not an address in this
// process. A null record gives handle 0.
uint32_t BufferHandle(TSoundBufferHandle* H) { return H ? uint32_t(uintptr_t(H->Buffer)) : 0; }

HRESULT SlotGetDriverName(char* Text) { return DriverAnswerName(Text, "Kernel Driver"); }
HRESULT SlotGetDriverID(char* Text) { return DriverAnswerName(Text, "KERNEL"); }
// A failed call counts as no devices, so ValidDevice then refuses every index.
int32_t SlotGetDeviceCount() {
  uint32_t Count = 0;
  return Call(IOCTL_KERNEL_GET_DEVICE_COUNT, nullptr, 0, &Count, 4) ? int32_t(Count) : 0;
}
// Text needs room for 255 bytes, the size told to the driver whatever the name's length.
HRESULT SlotGetDeviceName(int32_t Index, char* Text) {
  const uint32_t I = uint32_t(Index);
  return Text && Call(IOCTL_KERNEL_GET_DEVICE_NAME, &I, 4, Text, 255) ? 0 : E_INVALIDARG;
}
// Asks the driver for the count each time: with two devices, 0 and 1 pass while -1 and 2 are
// refused.
bool ValidDevice(int32_t Index) { return Index >= 0 && Index < SlotGetDeviceCount(); }
HRESULT SlotGetDeviceLatency(int32_t Index, int32_t Buffers, int32_t Size, int32_t* Latency) {
  if (!ValidDevice(Index)) return E_INVALIDARG;
  const TKernelLatencyIn In{uint32_t(Index), uint32_t(Buffers), uint32_t(Size)};
  return Call(IOCTL_KERNEL_GET_DEVICE_LATENCY, &In, sizeof(In), Latency, 4) ? 0 : E_INVALIDARG;
}
HRESULT SlotInit(int32_t Index) {
  if (!ValidDevice(Index)) return E_INVALIDARG;
  const uint32_t I = uint32_t(Index);
  return Call(IOCTL_KERNEL_INIT_DEVICE, &I, 4, nullptr, 0) ? 0 : E_INVALIDARG;
}
// The caller's record is taken before the driver's engine is made, so a failure at either step
// leaves no engine behind in the driver.
HRESULT SlotCreate(int32_t Index, int32_t Buffers, int32_t Size, BOOL Direct, TSoundEngineCopy** Out) {
  if (!ValidDevice(Index)) return E_INVALIDARG;
  if (!IsOpen()) return E_OUTOFMEMORY;
  auto* Copy = static_cast<TSoundEngineCopy*>(TakeZeroed(sizeof(TSoundEngineCopy)));
  if (!Copy) return E_OUTOFMEMORY;
  const TKernelCreateEngineIn In{uint32_t(Index), uint32_t(Buffers), uint32_t(Size), uint32_t(Direct ? 1 : 0)};
  uint32_t Engine = 0;
  if (!Call(IOCTL_KERNEL_CREATE_ENGINE, &In, sizeof(In), &Engine, 4)) {
    Allocator->Free(Copy);
    return DSERR_ALLOCATED;
  }
  // The record carries its own copy of the table, so KrnlDriverTable must have been filled before
  // any engine is created.
  Copy->Table = KrnlDriverTable;
  Copy->Engine = reinterpret_cast<void*>(uintptr_t(Engine));
  if (Out) *Out = Copy;
  return 0;
}
HRESULT SlotFree(TSoundEngineCopy* Copy) {
  if (!Copy) return E_INVALIDARG;
  // The result is ignored: the record is freed even when the driver refuses or is already closed.
  CallHandle(IOCTL_KERNEL_FREE_ENGINE, EngineHandle(Copy), nullptr, 0);
  if (Allocator) Allocator->Free(Copy);
  return 0;
}
// The kernel driver has no cooperative levels.
HRESULT SlotSetLevel(TSoundEngineCopy*, HWND, int32_t) { return 0; }
// Answered without asking the driver: 96 bytes are cleared and only the size is set, so every
// capability reads as zero.
HRESULT SlotGetCaps(TSoundEngineCopy* Copy, DSCAPS* Caps) {
  if (!Copy || !Caps) return E_INVALIDARG;
  std::memset(Caps, 0, 96);
  Caps->dwSize = 96;
  return 0;
}
HRESULT SlotConfigure(TSoundEngineCopy*, HWND) { return E_NOTIMPL; }
// Sample memory is allocated on this side and its address is given to the driver, which returns it
// when the buffer is freed. A primary buffer gets no memory and sends null.
HRESULT SlotCreateBuffer(TSoundEngineCopy* Copy, const DSBUFFERDESC* Desc, TSoundBufferHandle** Out) {
  if (!IsOpen() || !Copy || !Desc) return E_INVALIDARG;
  void* Memory = nullptr;
  if (!(Desc->dwFlags & DSBCAPS_PRIMARYBUFFER)) {
    // Four bytes more than asked for, all cleared: a 1000-byte buffer takes 1004.
    Memory = TakeZeroed(Desc->dwBufferBytes + 4);
    if (!Memory) return E_OUTOFMEMORY;
  }
  const TKernelCreateBufferIn In{EngineHandle(Copy), Desc, Memory};
  uint32_t Buffer = 0;
  if (!Call(IOCTL_KERNEL_CREATE_BUFFER, &In, sizeof(In), &Buffer, 4)) {
    Allocator->Free(Memory);
    return E_OUTOFMEMORY;
  }
  auto* H = static_cast<TSoundBufferHandle*>(TakeZeroed(sizeof(TSoundBufferHandle)));
  if (!H) return E_OUTOFMEMORY;
  H->Engine = Copy;
  H->Buffer = reinterpret_cast<void*>(uintptr_t(Buffer));
  if (Out) *Out = H;
  return 0;
}
HRESULT SlotFreeBuffer(TSoundBufferHandle** Handle) {
  if (!IsOpen() || !Handle || !*Handle) return E_INVALIDARG;
  void* Memory = nullptr;
  // The driver lets go of the buffer first and hands back its sample memory. If it refuses,
  // nothing is freed and the caller's handle stays as it was.
  if (!CallHandle(IOCTL_KERNEL_FREE_BUFFER, BufferHandle(*Handle), &Memory, sizeof(Memory))) return E_INVALIDARG;
  Allocator->Free(Memory);
  Allocator->Free(*Handle);
  *Handle = nullptr;
  return 0;
}

// Returns from the function that uses it, so it fits only functions returning HRESULT and must
// stand before H is read.
#define MM_KRNL_BUFFER(H) \
  if (!IsOpen() || !(H)) return E_INVALIDARG;

HRESULT SlotBGetCaps(TSoundBufferHandle* H, DSBCAPS* C) {
  MM_KRNL_BUFFER(H)
  // The driver writes the whole 20-byte record, so its length is given as that.
  return CallHandle(IOCTL_KERNEL_BUFFER_GET_CAPS, BufferHandle(H), C, sizeof(DSBCAPS)) ? 0 : E_INVALIDARG;
}
HRESULT SlotBGetStatus(TSoundBufferHandle* H, DWORD* S) {
  MM_KRNL_BUFFER(H)
  return CallHandle(IOCTL_KERNEL_BUFFER_GET_STATUS, BufferHandle(H), S, 4) ? 0 : E_INVALIDARG;
}
// The record sent as output holds the caller's two pointers, and the positions are delivered
// through them, not in the record itself.
HRESULT SlotBGetPosition(TSoundBufferHandle* H, DWORD* Play, DWORD* Write) {
  MM_KRNL_BUFFER(H)
  TKernelPositionOut Out{Play, Write};
  return CallHandle(IOCTL_KERNEL_BUFFER_GET_POSITION, BufferHandle(H), &Out, sizeof(Out)) ? 0 : E_INVALIDARG;
}
// Signed values travel as their bit pattern: a volume of -1000 is sent as 4294966296, and the
// driver has to read it as signed again.
HRESULT SetValue(uint32_t N, TSoundBufferHandle* H, uint32_t Value) {
  MM_KRNL_BUFFER(H)
  const TKernelValueIn In{BufferHandle(H), Value};
  return Call(N, &In, sizeof(In), nullptr, 0) ? 0 : E_INVALIDARG;
}
// Value must have room for four bytes, whichever property N asks for.
HRESULT GetValue(uint32_t N, TSoundBufferHandle* H, void* Value) {
  MM_KRNL_BUFFER(H)
  return CallHandle(N, BufferHandle(H), Value, 4) ? 0 : E_INVALIDARG;
}
HRESULT SlotBSetPosition(TSoundBufferHandle* H, DWORD O) { return SetValue(IOCTL_KERNEL_BUFFER_SET_POSITION, H, O); }
// The size of the caller's format buffer travels inside the input record, because the call's own
// output is the four-byte Written.
HRESULT SlotBGetFormat(TSoundBufferHandle* H, WAVEFORMATEX* F, DWORD Size, DWORD* Written) {
  MM_KRNL_BUFFER(H)
  const TKernelFormatIn In{BufferHandle(H), F, Size};
  return Call(IOCTL_KERNEL_BUFFER_GET_FORMAT, &In, sizeof(In), Written, 4) ? 0 : E_INVALIDARG;
}
// The card's format is fixed at Create: a buffer's format is not sent down.
HRESULT SlotBSetFormat(TSoundBufferHandle*, const WAVEFORMATEX*) { return 0; }
HRESULT SlotBGetVolume(TSoundBufferHandle* H, LONG* V) { return GetValue(IOCTL_KERNEL_BUFFER_GET_VOLUME, H, V); }
HRESULT SlotBSetVolume(TSoundBufferHandle* H, LONG V) {
  return SetValue(IOCTL_KERNEL_BUFFER_SET_VOLUME, H, uint32_t(V));
}
HRESULT SlotBGetPan(TSoundBufferHandle* H, LONG* P) { return GetValue(IOCTL_KERNEL_BUFFER_GET_PAN, H, P); }
HRESULT SlotBSetPan(TSoundBufferHandle* H, LONG P) { return SetValue(IOCTL_KERNEL_BUFFER_SET_PAN, H, uint32_t(P)); }
HRESULT SlotBGetFrequency(TSoundBufferHandle* H, DWORD* F) { return GetValue(IOCTL_KERNEL_BUFFER_GET_FREQUENCY, H, F); }
HRESULT SlotBSetFrequency(TSoundBufferHandle* H, DWORD F) { return SetValue(IOCTL_KERNEL_BUFFER_SET_FREQUENCY, H, F); }
HRESULT SlotBGetDirection(TSoundBufferHandle* H, int32_t* D) {
  return GetValue(IOCTL_KERNEL_BUFFER_GET_DIRECTION, H, D);
}
HRESULT SlotBSetDirection(TSoundBufferHandle* H, int32_t D) {
  return SetValue(IOCTL_KERNEL_BUFFER_SET_DIRECTION, H, uint32_t(D));
}
// As with the position, the output record carries the caller's four pointers, through which both
// parts of the locked range come back.
HRESULT SlotBLock(TSoundBufferHandle* H, DWORD O, DWORD N, void** P1, DWORD* L1, void** P2, DWORD* L2, DWORD F) {
  MM_KRNL_BUFFER(H)
  const TKernelLockIn In{BufferHandle(H), O, N, F};
  TKernelLockOut Out{P1, L1, P2, L2};
  return Call(IOCTL_KERNEL_BUFFER_LOCK, &In, sizeof(In), &Out, sizeof(Out)) ? 0 : E_INVALIDARG;
}
HRESULT SlotBUnlock(TSoundBufferHandle* H, void* P1, DWORD L1, void* P2, DWORD L2, int32_t) {
  MM_KRNL_BUFFER(H)
  const TKernelUnlockIn In{BufferHandle(H), P1, L1, P2, L2};
  return Call(IOCTL_KERNEL_BUFFER_UNLOCK, &In, sizeof(In), nullptr, 0) ? 0 : E_INVALIDARG;
}
HRESULT SlotBPlay(TSoundBufferHandle* H, DWORD R, DWORD P, DWORD F) {
  MM_KRNL_BUFFER(H)
  const TKernelPlayIn In{BufferHandle(H), R, P, F};
  return Call(IOCTL_KERNEL_BUFFER_PLAY, &In, sizeof(In), nullptr, 0) ? 0 : E_INVALIDARG;
}
HRESULT SlotBStop(TSoundBufferHandle* H) {
  MM_KRNL_BUFFER(H)
  return CallHandle(IOCTL_KERNEL_BUFFER_STOP, BufferHandle(H), nullptr, 0) ? 0 : E_INVALIDARG;
}
HRESULT SlotBReset(TSoundBufferHandle* H) {
  MM_KRNL_BUFFER(H)
  return CallHandle(IOCTL_KERNEL_BUFFER_RESET, BufferHandle(H), nullptr, 0) ? 0 : E_INVALIDARG;
}
HRESULT SlotBRestore(TSoundBufferHandle*) { return E_NOTIMPL; }
// Notification is cleared even on failure, so passing it on to SlotBFreeNotification gives
// E_INVALIDARG.
HRESULT SlotBSetNotification(TSoundBufferHandle* H, int32_t, const DSBPOSITIONNOTIFY*, void** Notification) {
  if (Notification) *Notification = nullptr;
  return H ? E_NOTIMPL : E_INVALIDARG;
}
HRESULT SlotBFreeNotification(void** Notification) { return Notification && *Notification ? 0 : E_INVALIDARG; }

void FillTable() { MM_FILL_DRIVER_TABLE(KrnlDriverTable, MM_DRIVER_ENTRIES); }

}  // namespace

// On the NT family this follows the CTL_CODE layout, with the function number from bit 2 up: N = 1
// gives 2049 << 2 = 0x2004, and so 0x84062007. The low bits of 3 mean METHOD_NEITHER, by which the
// caller's pointers reach the driver unchanged; CallHandle depends on that. N must stay below 2048
// to fit the 12-bit field. Elsewhere the plain number is the code.
DWORD KrnlControlCode(uint32_t N, bool NTFamily) { return NTFamily ? (((N + 2048) << 2) | 0x84060003u) : N; }

std::string KrnlAccessLibraryName() {
  return UnscrambleStr(std::string(reinterpret_cast<const char*>(ScrambledName), sizeof(ScrambledName)), NameKey);
}

// Takes effect at the next start that gets past the Bound test, so it has to be called before
// KrnlDriverInit; KrnlDriverDone switches it off again.
void KrnlDriverUsePlayerForm(bool On) { PlayerForm = On; }

void KrnlDriverInit() {
  // Filled whether or not the driver answers: without it, each slot fails on its own.
  FillTable();
  // A start that could not open the device leaves Bound set, and further calls do nothing until
  // KrnlDriverDone.
  if (Bound) return;
  Bound = true;
  MoveSettings();
  // The lowest driver version taken. The player's form lowers it to 1141, so version 1145 is
  // accepted there and refused through the library.
  uint32_t Accepted = 1152;
  if (PlayerForm) {
    // The player's older form: the device itself, through the platform's calls.
    Device = CreateFile("\\\\.\\Helvarn", 0, 0, nullptr, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (!IsOpen()) {
      Device = nullptr;
      return;
    }
    CallKernelDriver = &PlatformCall;
    CloseKernelDriver = &PlatformClose;
    Accepted = 1141;
  } else if (!OpenThroughLibrary()) {
    return;
  }
  uint32_t Version = 0;
  const int32_t Flag = HasCmdLineSwitch("K") ? -1 : 0;
  // The version is asked before the open command, so a driver that is too old never receives it.
  // Close undoes the whole start and clears Bound, so here a later call does try again.
  if (!Call(IOCTL_KERNEL_GET_VERSION, nullptr, 0, &Version, 4) || Version < Accepted ||
      !Call(IOCTL_KERNEL_OPEN, &Flag, 4, nullptr, 0)) {
    Close();
    return;
  }
  Call(IOCTL_KERNEL_GET_SETTINGS, nullptr, 0, &Settings, sizeof(Settings));
  // Created last, so the failing paths above have no allocator to give up.
  Allocator = new TMMAllocator;
}

namespace {

bool OpenThroughLibrary() {
  const std::string Name = KrnlAccessLibraryOverride ? KrnlAccessLibraryOverride : KrnlAccessLibraryName();
  char System[1024] = "";
  GetSystemDirectory(System, sizeof(System));
  // Looked up as the loader would: the library's file in the system folder.
  const std::string InSystem = IncludeTrailingPathDelimiter(System) + Name;
  // Tested before loading, so an older library's code does not run: 4599 is refused and 4600
  // accepted.
  if (VersionToNumber(GetFileVersionStr(InSystem)) <= 4599) return false;
  Access = LoadLibrary(Name.c_str());
  if (!Access) return false;
  OpenKernelDriver = reinterpret_cast<TOpenKernelDriver>(GetProcAddress(Access, "OpenKernelDriver"));
  CloseKernelDriver = reinterpret_cast<TCloseKernelDriver>(GetProcAddress(Access, "CloseKernelDriver"));
  CallKernelDriver = reinterpret_cast<TCallKernelDriver>(GetProcAddress(Access, "CallKernelDriver"));
  // All three functions are needed; with one absent the library is unloaded and the start fails.
  if (!OpenKernelDriver || !CloseKernelDriver || !CallKernelDriver) {
    FreeLibrary(Access);
    Access = nullptr;
    return false;
  }
  Device = OpenKernelDriver(0);
  if (!IsOpen()) {
    // Access stays loaded on this path, and Close unloads it later.
    Device = nullptr;
    return false;
  }
  return true;
}

}  // namespace

bool KrnlDriverLoaded() { return Bound && IsOpen(); }

// Engines and buffers should be freed before this, since afterwards their slots no longer reach
// the driver or the allocator.
void KrnlDriverDone() {
  Close();
  PlayerForm = false;
}

int32_t KrnlGetHWDriverCount() {
  uint32_t Count = 0;
  return Call(IOCTL_KERNEL_GET_HW_DRIVER_COUNT, nullptr, 0, &Count, 4) ? int32_t(Count) : 0;
}

// Info308 must point to at least 308 bytes, the fixed size given to the driver; null is refused
// without a call.
bool KrnlGetHWDriverInfo(int32_t N, void* Info308) {
  const uint32_t I = uint32_t(N);
  return Info308 && Call(IOCTL_KERNEL_GET_HW_DRIVER_INFO, &I, 4, Info308, 308);
}
