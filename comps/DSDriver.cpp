/*
 * Lists the DirectSound devices and offers playback on them through a table of function pointers.
 * DSDriverInit builds the device list and fills the table, so it has to run first. SlotCreate then
 * hands out engine copies, SlotCreateBuffer makes buffers on them, and the SlotB functions forward
 * to the DirectSound buffer, except that play and stop of a primary buffer are counted per device.
 * Copies share one engine per list index, engines one device per GUID, and primary requests one
 * buffer per device, by plain reference counts that expect one caller at a time. Buffers have to
 * be freed before their engine.
 */
#include "DSDriver.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "MMDSound.h"
#include "MMUtils.h"
#include "rtl/SysUtils.h"
#include "win/Registry.h"

// Holds null entries until DSDriverInit fills it; SlotCreate builds each engine copy from it.
TSoundDriverTable DSDriverTable{};

namespace {

inline constexpr const char* SettingsKey = "Software\\Drennic\\Engine\\DSOUND\\";

struct TDeviceEntry {
  GUID Guid{};
  std::string Name;
  std::string Module;
  int32_t Flags = 0;
};

// Null until DSDriverInit has run, which ValidIndex and SlotGetDeviceCount treat as an empty list.
// A device index is a position in this vector.
std::vector<TDeviceEntry>* DeviceList = nullptr;

// One opened DirectSound object, shared by the engines whose list entries have the same GUID.
// ReleaseDevice deletes it with the last of them.
struct TSoundDevice {
  // Counts engines, not engine copies.
  int32_t Refs = 0;
  // Primary plays not yet matched by a stop; the silent buffer lives until this falls to 0.
  int32_t PlayCount = 0;
  GUID Guid{};
  LPDIRECTSOUND DS = nullptr;
  LPDIRECTSOUNDBUFFER KeepAlive = nullptr;
  // Not a counted reference: ReleaseBuffer clears it when the last handle to the primary buffer
  // goes.
  struct TDSBuffer* Primary = nullptr;
};

// The object shared by the engine copies made for one list index. Refs counts those copies, and
// SlotFree destroys the engine with the last one.
struct TSoundEngine {
  TSoundDevice* Device = nullptr;
  int32_t Refs = 0;
  int32_t Index = 0;
  int32_t Channels = 0;
};

// The object behind one or more buffer handles. A secondary buffer has a single handle; a primary
// one gains a reference for each further request on the same device.
struct TDSBuffer {
  TSoundDevice* Device = nullptr;
  TSoundEngine* Engine = nullptr;
  int32_t Refs = 1;
  int32_t Flags = 0;  // 0x20: the primary buffer
  int32_t Channels = 0;
  // The rate given at creation, which SlotBSetFrequency restores for a frequency of 0. It stays 0
  // if no format was given.
  int32_t Rate = 0;
  LPDIRECTSOUNDBUFFER Buffer = nullptr;
};

std::vector<TSoundDevice*> Devices;
std::vector<TSoundEngine*> Engines;

bool SameGuid(const GUID& A, const GUID& B) { return std::memcmp(&A, &B, sizeof(GUID)) == 0; }

std::string Lower(std::string S) {
  // The cast to uint8_t matters: tolower is undefined for negative values, which characters above
  // 127 have where char is signed.
  for (char& C : S) C = char(std::tolower(uint8_t(C)));
  return S;
}

// Text must have room for 256 bytes: a name of 300 characters is cut to 255 and the terminator
// goes into the last byte. A null Text is ignored.
void Copy255(char* Text, const std::string& S) {
  if (!Text) return;
  const size_t N = std::min<size_t>(S.size(), 255);
  std::memcpy(Text, S.data(), N);
  Text[N] = '\0';
}

// "3D" and "Emulated" of a device, read from its settings, measured when missing.
void ReadDeviceSettings(GUID* Guid, const std::string& Description, int32_t& Count3D, bool& Emulated) {
  TRegistry Reg;
  Reg.SetRootKey(HKEY_CURRENT_USER);
  Count3D = -1;
  Emulated = false;
  if (Reg.OpenKey(std::string(SettingsKey) + Description, true)) {
    try {
      if (Reg.ValueExists("3D")) Count3D = Reg.ReadInteger("3D");
      // The device is opened only when no count of 0 or more is stored, so later starts can read
      // the answer from the registry without opening it.
      if (Count3D < 0 && DirectSoundCreate) {
        LPDIRECTSOUND DS = nullptr;
        if (DirectSoundCreate(Guid, &DS, nullptr) == 0 && DS) {
          DSCAPS Caps{};
          Caps.dwSize = sizeof(Caps);
          if (DS->GetCaps(&Caps) == 0) {
            Count3D = int32_t(Caps.dwMaxHw3DStreamingBuffers);
            Reg.WriteInteger("3D", Count3D);
            Reg.WriteBool("Emulated", (Caps.dwFlags & DSCAPS_EMULDRIVER) != 0);
          }
          DS->Release();
        }
      }
      // Reads back what the measurement above has just stored, or the value of an earlier run. If
      // neither exists, Emulated stays false and EnumCallback keeps the device.
      if (Reg.ValueExists("Emulated")) Emulated = Reg.ReadBool("Emulated");
    } catch (const Exception&) {
      // A setting of another type counts as missing.
    }
    Reg.CloseKey();
  }
}

// Tells equal names apart, ignoring case, by renaming both the listed entry and the new one: a
// second "Speakers" gives "Speakers (1)" and "Speakers (2)".
void AddEntry(TDeviceEntry Entry) {
  for (auto& E : *DeviceList)
    if (Lower(E.Name) == Lower(Entry.Name)) {
      E.Name = Format("%s (%d)", {E.Name, 1});
      Entry.Name = Format("%s (%d)", {Entry.Name, 2});
      break;
    }
  DeviceList->push_back(std::move(Entry));
}

// Returns TRUE on every path, because FALSE would end the enumeration and lose the remaining
// devices.
BOOL EnumCallback(GUID* Guid, LPCSTR Description, LPCSTR Module, LPVOID) {
  // DirectSound reports the default device first with a null GUID; it also appears under its own
  // GUID, so listing it here would show it twice.
  if (!Guid) return TRUE;
  const std::string Desc = Description ? Description : "";
  for (const char* Skip : {"Multichannel Delta", "INCA88 EWDM 5.1", "1-Maya 7.1 Stereo", "1-Maya 7.1 Wave-pcm,spdif,ac3"})
    if (Desc.find(Skip) != std::string::npos) return TRUE;
  int32_t Count3D = 0;
  bool Emulated = false;
  // The settings are keyed by the raw description; only the displayed name is cleaned.
  ReadDeviceSettings(Guid, Desc, Count3D, Emulated);
  if (Emulated) return TRUE;
  TDeviceEntry E;
  E.Guid = *Guid;
  E.Name = DSDriverCleanName(Desc);
  E.Module = Module ? Module : "";
  AddEntry(E);
  return TRUE;
}

bool ValidIndex(int32_t Index) { return DeviceList && Index >= 0 && Index < int32_t(DeviceList->size()); }

TSoundEngine* EngineOf(TSoundEngineCopy* Copy) { return Copy ? static_cast<TSoundEngine*>(Copy->Engine) : nullptr; }
TDSBuffer* BufferOf(TSoundBufferHandle* H) { return H ? static_cast<TDSBuffer*>(H->Buffer) : nullptr; }

// Drops one engine's hold on the device. With the last one, the silent buffer goes before the
// DirectSound object that created it, and the device leaves the list so that SlotCreate cannot
// find it again.
void ReleaseDevice(TSoundDevice* D) {
  if (--D->Refs > 0) return;
  if (D->KeepAlive) {
    D->KeepAlive->Stop();
    D->KeepAlive->Release();
  }
  if (D->DS) D->DS->Release();
  Devices.erase(std::remove(Devices.begin(), Devices.end(), D), Devices.end());
  delete D;
}

void ReleaseBuffer(TDSBuffer* B) {
  if (--B->Refs > 0) return;
  if (B->Buffer) {
    B->Buffer->Stop();
    B->Buffer->Release();
  }
  // Without this, the next primary request would pick up the deleted buffer. The line reads
  // B->Device, so the device must still exist when its last buffer is released.
  if (B->Device->Primary == B) B->Device->Primary = nullptr;
  delete B;
}

// The device plays while a primary buffer of it plays: a silent looping buffer keeps it.
void DevicePlay(TSoundDevice* D, int32_t Channels) {
  if (!D->DS) return;
  // A running silent buffer means the device already plays, so a further play only raises the
  // count and leaves the primary format alone.
  if (D->KeepAlive) {
    ++D->PlayCount;
    return;
  }
  if (D->Primary && D->Primary->Buffer) {
    // 16-bit PCM at 44100 Hz for the given channel count: 2 channels give a block of 4 bytes and
    // 176400 bytes per second. cbSize 22 is the part of the extensible structure that follows
    // WAVEFORMATEX.
    WAVEFORMATEXTENSIBLE X{};
    X.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    X.Format.nChannels = WORD(Channels);
    X.Format.nSamplesPerSec = 44100;
    X.Format.wBitsPerSample = 16;
    X.Format.nBlockAlign = WORD(Channels * 2);
    X.Format.nAvgBytesPerSec = 44100 * X.Format.nBlockAlign;
    X.Format.cbSize = 22;
    X.Samples.wValidBitsPerSample = 16;
    X.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    D->Primary->Buffer->SetFormat(&X.Format);  // not checked
    D->Primary->Buffer->Play(0, 0, DSBPLAY_LOOPING);
  }
  // The silent buffer is always 16-bit stereo: 4096 bytes at 4 bytes a frame are 1024 frames, a
  // loop of about 23 ms.
  WAVEFORMATEX F{WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
  DSBUFFERDESC Desc{sizeof(DSBUFFERDESC),
                    DSBCAPS_LOCSOFTWARE | DSBCAPS_STICKYFOCUS | DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2,
                    4096, 0, &F};
  if (D->DS->CreateSoundBuffer(&Desc, &D->KeepAlive, nullptr) == 0 && D->KeepAlive) {
    void *P1, *P2;
    DWORD L1, L2;
    // Locking the entire buffer from offset 0 cannot wrap, so the first block covers everything
    // and only that one is cleared.
    if (D->KeepAlive->Lock(0, 0, &P1, &L1, &P2, &L2, DSBLOCK_ENTIREBUFFER) == 0) {
      std::memset(P1, 0, L1);
      D->KeepAlive->Unlock(P1, L1, P2, L2);
    }
    D->KeepAlive->Play(0, 0, DSBPLAY_LOOPING);
  }
  D->PlayCount = 1;
}

// Undoes one DevicePlay. Stops beyond the number of plays are ignored, so the count never goes
// below 0; the stop that reaches 0 frees the silent buffer, and the next play builds a new one.
void DeviceRelease(TSoundDevice* D) {
  if (D->PlayCount <= 0) return;
  if (--D->PlayCount == 0 && D->KeepAlive) {
    D->KeepAlive->Stop();
    D->KeepAlive->Release();
    D->KeepAlive = nullptr;
  }
}

// --- the slots -----------------------------------------------------------------------------

HRESULT SlotGetDriverName(char* Text) {
  Copy255(Text, "DirectSound Driver");
  return 0;
}
HRESULT SlotGetDriverID(char* Text) {
  Copy255(Text, "DS");
  return 0;
}
int32_t SlotGetDeviceCount() { return DeviceList ? int32_t(DeviceList->size()) : 0; }
HRESULT SlotGetDeviceName(int32_t Index, char* Text) {
  if (!ValidIndex(Index)) return E_INVALIDARG;
  Copy255(Text, (*DeviceList)[size_t(Index)].Name);
  return 0;
}
HRESULT SlotGetDeviceLatency(int32_t Index, int32_t, int32_t, int32_t* Latency) {
  if (!ValidIndex(Index)) return E_INVALIDARG;
  if (Latency) *Latency = WinNT ? 30 : 23;
  return 0;
}
HRESULT SlotInit(int32_t) { return 0; }

// Reuses the engine of this index if there is one, else makes it on a device with the same GUID,
// opening DirectSound only if no such device is open. The copy is allocated first, so running out
// of memory there leaves no counts to undo.
HRESULT SlotCreate(int32_t Index, int32_t, int32_t, BOOL, TSoundEngineCopy** Out) {
  if (!ValidIndex(Index)) return E_INVALIDARG;
  auto* Copy = new (std::nothrow) TSoundEngineCopy{DSDriverTable, nullptr};
  if (!Copy) return E_OUTOFMEMORY;
  TSoundEngine* Engine = nullptr;
  for (TSoundEngine* E : Engines)
    if (E->Index == Index) Engine = E;
  if (!Engine) {
    const TDeviceEntry& Entry = (*DeviceList)[size_t(Index)];
    TSoundDevice* Device = nullptr;
    for (TSoundDevice* D : Devices)
      if (SameGuid(D->Guid, Entry.Guid)) Device = D;
    if (!Device) {
      LPDIRECTSOUND DS = nullptr;
      GUID G = Entry.Guid;
      if (!DirectSoundCreate || DirectSoundCreate(&G, &DS, nullptr) != 0 || !DS) {
        // "Unable to create Directsound"
        delete Copy;
        return DSERR_ALLOCATED;
      }
      Device = new TSoundDevice;
      Device->Guid = Entry.Guid;
      Device->DS = DS;
      Devices.push_back(Device);
    }
    // Raised only for a new engine, to match the single ReleaseDevice that SlotFree makes when
    // that engine dies.
    ++Device->Refs;
    Engine = new TSoundEngine;
    Engine->Device = Device;
    Engine->Index = Index;
    Engines.push_back(Engine);
  }
  ++Engine->Refs;
  Copy->Engine = Engine;
  *Out = Copy;
  return 0;
}

// Frees this copy in any case, but the engine only with its last copy. The device is released
// before the engine is deleted because the pointer to it is read from the engine.
HRESULT SlotFree(TSoundEngineCopy* Copy) {
  TSoundEngine* E = EngineOf(Copy);
  if (!E) return E_INVALIDARG;
  if (--E->Refs == 0) {
    Engines.erase(std::remove(Engines.begin(), Engines.end(), E), Engines.end());
    ReleaseDevice(E->Device);
    delete E;
  }
  delete Copy;
  return 0;
}

HRESULT SlotSetLevel(TSoundEngineCopy* Copy, HWND Window, int32_t Level) {
  TSoundEngine* E = EngineOf(Copy);
  return E ? E->Device->DS->SetCooperativeLevel(Window, DWORD(Level)) : E_INVALIDARG;
}
HRESULT SlotGetCaps(TSoundEngineCopy* Copy, DSCAPS* Caps) {
  TSoundEngine* E = EngineOf(Copy);
  return E ? E->Device->DS->GetCaps(Caps) : E_INVALIDARG;
}
HRESULT SlotConfigure(TSoundEngineCopy* Copy, HWND) { return EngineOf(Copy) ? 0 : E_INVALIDARG; }

// A primary request on a device that already has a primary buffer gets a new handle to that
// buffer, and the rest of the description is not looked at. Any other request creates a
// DirectSound buffer.
HRESULT SlotCreateBuffer(TSoundEngineCopy* Copy, const DSBUFFERDESC* Desc, TSoundBufferHandle** Out) {
  TSoundEngine* E = EngineOf(Copy);
  if (!E || !Desc || !Out) return E_INVALIDARG;
  *Out = nullptr;
  TSoundDevice* D = E->Device;
  TDSBuffer* B = nullptr;
  if ((Desc->dwFlags & DSBCAPS_PRIMARYBUFFER) && D->Primary) {
    B = D->Primary;
    ++B->Refs;
  } else {
    // Works on a copy, since the top flag bit is cleared before DirectSound sees the description
    // and the caller's structure is const.
    DSBUFFERDESC Own = *Desc;
    Own.dwFlags &= ~0x80000000u;
    LPDIRECTSOUNDBUFFER DSB = nullptr;
    if (D->DS->CreateSoundBuffer(&Own, &DSB, nullptr) != 0 || !DSB) return DSERR_CONTROLUNAVAIL;  // "Unable to create Soundbuffer"
    B = new TDSBuffer;
    B->Device = D;
    B->Engine = E;
    B->Buffer = DSB;
    if (Desc->lpwfxFormat) {
      B->Channels = Desc->lpwfxFormat->nChannels;
      B->Rate = int32_t(Desc->lpwfxFormat->nSamplesPerSec);
    }
    if (Desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
      B->Flags = 0x20;
      D->Primary = B;
    }
  }
  *Out = new TSoundBufferHandle{Copy, B};
  return 0;
}

// Takes the address of the handle so that it can be nulled: freeing the same variable twice
// returns E_INVALIDARG instead of releasing the buffer again.
HRESULT SlotFreeBuffer(TSoundBufferHandle** Handle) {
  if (!Handle || !*Handle) return E_INVALIDARG;
  ReleaseBuffer(BufferOf(*Handle));
  delete *Handle;
  *Handle = nullptr;
  return 0;
}

// Declares B in the calling function and returns from it when there is no buffer. It expands to
// several statements, so it must stand at function level, not as the body of an unbraced if.
#define MM_DSB(H)                 \
  TDSBuffer* B = BufferOf(H);     \
  if (!B) return E_INVALIDARG;

HRESULT SlotBGetCaps(TSoundBufferHandle* H, DSBCAPS* Caps) { MM_DSB(H) return B->Buffer->GetCaps(Caps); }
HRESULT SlotBGetStatus(TSoundBufferHandle* H, DWORD* S) { MM_DSB(H) return B->Buffer->GetStatus(S); }
HRESULT SlotBGetPosition(TSoundBufferHandle* H, DWORD* P, DWORD* W) {
  MM_DSB(H) return B->Buffer->GetCurrentPosition(P, W);
}
HRESULT SlotBSetPosition(TSoundBufferHandle* H, DWORD O) { MM_DSB(H) return B->Buffer->SetCurrentPosition(O); }
HRESULT SlotBGetFormat(TSoundBufferHandle* H, WAVEFORMATEX* F, DWORD S, DWORD* W) {
  MM_DSB(H) return B->Buffer->GetFormat(F, S, W);
}
HRESULT SlotBSetFormat(TSoundBufferHandle* H, const WAVEFORMATEX* F) { MM_DSB(H) return B->Buffer->SetFormat(F); }
HRESULT SlotBGetVolume(TSoundBufferHandle* H, LONG* V) { MM_DSB(H) return B->Buffer->GetVolume(V); }
HRESULT SlotBSetVolume(TSoundBufferHandle* H, LONG V) { MM_DSB(H) return B->Buffer->SetVolume(V); }
HRESULT SlotBGetPan(TSoundBufferHandle* H, LONG* P) { MM_DSB(H) return B->Buffer->GetPan(P); }
HRESULT SlotBSetPan(TSoundBufferHandle* H, LONG P) { MM_DSB(H) return B->Buffer->SetPan(P); }
HRESULT SlotBGetFrequency(TSoundBufferHandle* H, DWORD* F) { MM_DSB(H) return B->Buffer->GetFrequency(F); }
// Limits the rate to 100..100000 Hz, so 50 becomes 100 and 200000 becomes 100000. Zero is taken
// before the limit and means the rate at creation: a buffer made at 44100 goes back to 44100.
HRESULT SlotBSetFrequency(TSoundBufferHandle* H, DWORD F) {
  MM_DSB(H)
  const DWORD Rate = F == 0 ? DWORD(B->Rate) : std::clamp<DWORD>(F, 100, 100000);
  return B->Buffer->SetFrequency(Rate);
}
HRESULT SlotBGetDirection(TSoundBufferHandle*, int32_t*) { return E_INVALIDARG; }
HRESULT SlotBSetDirection(TSoundBufferHandle*, int32_t) { return E_INVALIDARG; }
HRESULT SlotBLock(TSoundBufferHandle* H, DWORD O, DWORD N, void** P1, DWORD* L1, void** P2, DWORD* L2, DWORD F) {
  MM_DSB(H) return B->Buffer->Lock(O, N, P1, L1, P2, L2, F);
}
HRESULT SlotBUnlock(TSoundBufferHandle* H, void* P1, DWORD L1, void* P2, DWORD L2, int32_t) {
  MM_DSB(H) return B->Buffer->Unlock(P1, L1, P2, L2);
}
HRESULT SlotBPlay(TSoundBufferHandle* H, DWORD R, DWORD P, DWORD F) {
  MM_DSB(H)
  if (B->Flags & 0x20) {
    // The primary buffer is played through the device's count, so several users can start and stop
    // it independently. The play arguments are not used and the result is always 0.
    DevicePlay(B->Device, B->Engine->Channels);
    return 0;
  }
  return B->Buffer->Play(R, P, F);
}
HRESULT SlotBStop(TSoundBufferHandle* H) {
  MM_DSB(H)
  if (B->Flags & 0x20) {
    DeviceRelease(B->Device);
    return 0;
  }
  return B->Buffer->Stop();
}
// Stops a secondary buffer and rewinds it. The primary buffer is left running, as other handles
// may share it and its plays are counted.
HRESULT SlotBReset(TSoundBufferHandle* H) {
  MM_DSB(H)
  if (B->Flags & 0x20) return 0;
  B->Buffer->Stop();
  B->Buffer->SetCurrentPosition(0);
  return 0;
}
HRESULT SlotBRestore(TSoundBufferHandle* H) { MM_DSB(H) return B->Buffer->Restore(); }
// Sets the positions through the buffer's notification interface, which primary buffers are
// refused. If Out is given, the caller receives the interface, even when setting the positions
// failed, and must hand it to SlotBFreeNotification; otherwise it is released here.
HRESULT SlotBSetNotification(TSoundBufferHandle* H, int32_t Count, const DSBPOSITIONNOTIFY* Positions, void** Out) {
  MM_DSB(H)
  if (Out) *Out = nullptr;
  LPDIRECTSOUNDNOTIFY N = nullptr;
  if ((B->Flags & 0x20) || B->Buffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&N)) != 0 || !N)
    return E_NOTIMPL;
  const HRESULT R = N->SetNotificationPositions(DWORD(Count), Positions);
  if (Out)
    *Out = N;
  else
    N->Release();
  return R;
}
HRESULT SlotBFreeNotification(void** Notification) {
  if (!Notification || !*Notification) return E_INVALIDARG;
  static_cast<LPDIRECTSOUNDNOTIFY>(*Notification)->Release();
  *Notification = nullptr;
  return 0;
}

}  // namespace

// Shortens a driver description for display by cutting known parts, each at its first occurrence;
// text without them comes back unchanged.
std::string DSDriverCleanName(const std::string& Description) {
  std::string S = Description;
  size_t At = S.find(" [E");
  if (At != std::string::npos) {
    const size_t End = S.find("])", At);
    // Removes up to and including the square bracket but keeps the round one: "Line (Card [E400])"
    // becomes "Line (Card)".
    if (End != std::string::npos) S.erase(At, End + 1 - At);
  }
  for (const char* Part : {" Wave Out", " Wave-Out"}) {
    At = S.find(Part);
    if (At != std::string::npos) {
      const size_t End = S.find(')', At);
      // Cuts up to the closing bracket and keeps it, so "Card (X Wave Out 1)" becomes "Card (X)";
      // with no bracket after it, the rest of the string goes.
      S.erase(At, End == std::string::npos ? std::string::npos : End - At);
    }
  }
  for (const char* Part : {" (WDM)", " DirectSound Driver"}) {
    At = S.find(Part);
    if (At != std::string::npos) S.erase(At, std::strlen(Part));
  }
  return S;
}

void DSDriverInit() {
  auto* List = new std::vector<TDeviceEntry>;
  delete DeviceList;
  DeviceList = List;
  if (MMDSoundLoad()) {
    // Either switch discards the stored settings before the enumeration, so EnumCallback has to
    // measure each device again.
    if (HasCmdLineSwitch("R") || HasCmdLineSwitch("O")) {
      TRegistry Reg;
      Reg.SetRootKey(HKEY_CURRENT_USER);
      Reg.DeleteKey(SettingsKey);
    }
    if (DirectSoundEnumerateA) DirectSoundEnumerateA(&EnumCallback, nullptr);
  }
  // The table is filled even if DirectSound did not load; the driver then simply reports 0
  // devices.
  TSoundDriverTable& T = DSDriverTable;
  T.GetDriverName = &SlotGetDriverName;
  T.GetDriverID = &SlotGetDriverID;
  T.GetDeviceCount = &SlotGetDeviceCount;
  T.GetDeviceName = &SlotGetDeviceName;
  T.GetDeviceLatency = &SlotGetDeviceLatency;
  T.Init = &SlotInit;
  T.Create = &SlotCreate;
  T.Free = &SlotFree;
  T.SetLevel = &SlotSetLevel;
  T.GetCaps = &SlotGetCaps;
  T.Configure = &SlotConfigure;
  T.CreateBuffer = &SlotCreateBuffer;
  T.FreeBuffer = &SlotFreeBuffer;
  T.BGetCaps = &SlotBGetCaps;
  T.BGetStatus = &SlotBGetStatus;
  T.BGetPosition = &SlotBGetPosition;
  T.BSetPosition = &SlotBSetPosition;
  T.BGetFormat = &SlotBGetFormat;
  T.BSetFormat = &SlotBSetFormat;
  T.BGetVolume = &SlotBGetVolume;
  T.BSetVolume = &SlotBSetVolume;
  T.BGetPan = &SlotBGetPan;
  T.BSetPan = &SlotBSetPan;
  T.BGetFrequency = &SlotBGetFrequency;
  T.BSetFrequency = &SlotBSetFrequency;
  T.BGetDirection = &SlotBGetDirection;
  T.BSetDirection = &SlotBSetDirection;
  T.BLock = &SlotBLock;
  T.BUnlock = &SlotBUnlock;
  T.BPlay = &SlotBPlay;
  T.BStop = &SlotBStop;
  T.BReset = &SlotBReset;
  T.BRestore = &SlotBRestore;
  T.BSetNotification = &SlotBSetNotification;
  T.BFreeNotification = &SlotBFreeNotification;
}

// Both functions may be called before DSDriverInit: the count is then 0, and an index outside the
// list gives an empty name.
int32_t DSDriverDeviceCount() { return SlotGetDeviceCount(); }
std::string DSDriverDeviceName(int32_t Index) { return ValidIndex(Index) ? (*DeviceList)[size_t(Index)].Name : ""; }
