/*
 * Offers DirectSound output through a table of slot functions. DSDriverInit must run first: it
 * enumerates the cards into the device list, splitting a multichannel card into stereo pairs, and
 * fills the table that SlotCreate copies for its caller. Engines are shared per list index and
 * DirectSound objects per GUID, both by reference count. Plain buffers pass straight through to
 * DirectSound. Pair buffers and split 3D buffers are staged instead: Lock hands out memory in the
 * caller's layout, Unlock spreads it over the device's channels or over two mono buffers, and
 * positions and sizes are converted between the two layouts.
 */
#include "DSDriver.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "KsEnum.h"
#include "core/MMObj.h"
#include "core/MMUtils.h"
#include "devices/MMDSound.h"
#include "drivers/DrvSlots.h"
#include "rtl/SysUtils.h"
#include "win/Registry.h"
#include "win/SysInfo.h"
#include "win/Threads.h"

// Filled at the end of DSDriverInit. SlotCreate copies it by value, so an engine copy made before
// that would carry an empty table.
TSoundDriverTable DSDriverTable{};

namespace {

inline constexpr const char* SettingsKey = "Software\\Drennic\\Engine\\DSOUND\\";

// Buffer flags.
inline constexpr int32_t BufPair3D = 1;
// MakeBuffers first copies the engine's flags into the buffer and then adds this bit, so these
// values share one bit field with the DSDevice flags.
inline constexpr int32_t BufSplit = 8;
inline constexpr int32_t BufPrimary = 0x20;

// How many regions of one staged buffer may be locked at the same time; one more Lock returns
// E_FAIL until a region is unlocked.
inline constexpr int32_t LockRecords = 10;
// Position of the two halves of a split buffer, and the depth of front and rear.
inline constexpr float SplitX = 29.0f;
inline constexpr float FrontZ = 50.0f;

// Null until DSDriverInit has run, which is why ValidIndex and SlotGetDeviceCount test it.
std::vector<TDSDeviceEntry>* DeviceList = nullptr;

struct TDSBuffer;

// One DirectSound object, shared by the engines whose list entries have the same GUID, such as the
// stereo pairs of one card. Refs counts those engines; PlayCount counts the primary-buffer plays
// not yet matched by a stop.
struct TSoundDevice {
  int32_t Refs = 0;
  int32_t PlayCount = 0;
  GUID Guid{};
  LPDIRECTSOUND DS = nullptr;
  LPDIRECTSOUNDBUFFER KeepAlive = nullptr;
  TDSBuffer* Primary = nullptr;
};

// One opened list entry. Refs counts the copies handed to callers, and the entry's fields are
// taken over when the engine is made.
struct TSoundEngine {
  TSoundDevice* Device = nullptr;
  int32_t Refs = 0;
  int32_t Index = 0;
  int32_t Flags = 0;
  int32_t Channels = 0;
  int32_t FirstChannel = 0;
  int32_t SpeakerMask = 0;
};

// A region of the staging block that is out with a caller. P2 and L2 describe the part that wraps
// to the start, or are null and 0. Unlock finds the record by comparing both pointers and both
// lengths.
struct TLockRec {
  uint8_t* P1 = nullptr;
  uint8_t* P2 = nullptr;
  DWORD L1 = 0;
  DWORD L2 = 0;
  DWORD Offset = 0;
  DWORD Total = 0;
  bool InUse = false;
};

// The object behind a buffer handle. Refs rises above 1 just for the primary buffer, which its
// device shares. The Device and Engine pointers are not counted, so buffers have to be freed
// before the last copy of their engine.
struct TDSBuffer {
  TSoundDevice* Device = nullptr;
  TSoundEngine* Engine = nullptr;
  int32_t Refs = 1;
  int32_t Flags = 0;
  int32_t Channels = 0;  // the caller's
  int32_t Rate = 0;
  int32_t Bits = 0;
  LPDIRECTSOUNDBUFFER Buffer = nullptr;
  LPDIRECTSOUNDBUFFER Buffer2 = nullptr;  // the right half of a split buffer
  LPDIRECTSOUND3DBUFFER Buffer3D = nullptr;
  LPDIRECTSOUND3DBUFFER Buffer3D2 = nullptr;
  DS3DBUFFER Params{};
  DS3DBUFFER Params2{};
  // Split and channel-pair buffers: the caller writes here, Unlock copies out.
  bool Staged = false;
  bool Pair = false;
  std::vector<uint8_t> Staging;
  // Guards the lock records and the copying out; made for staged buffers and null for the others.
  std::unique_ptr<TMMCriticalSection> Lock;
  TLockRec Locks[LockRecords];
};

std::vector<TSoundDevice*> Devices;
std::vector<TSoundEngine*> Engines;

bool SameGuid(const GUID& A, const GUID& B) { return std::memcmp(&A, &B, sizeof(GUID)) == 0; }

bool Contains(const std::string& S, const char* Part) { return S.find(Part) != std::string::npos; }

std::vector<std::string> CommandLineParams() {
  std::vector<std::string> P;
  // Starts at 1, since parameter 0 is the program itself.
  for (int32_t I = 1; I <= ParamCount(); ++I) P.push_back(ParamStr(I));
  return P;
}

// "3D" and "Emulated" of a device, read from its settings; "3D" is measured and written
// when missing. A value of another type counts as missing.
void ReadDeviceSettings(GUID* Guid, const std::string& Description, int32_t& Count3D, bool& Emulated) {
  TRegistry Reg;
  Reg.SetRootKey(HKEY_CURRENT_USER);
  // −1 stands for "not measured". If the key cannot be opened it stays so, and DSDriver3DCount
  // later turns it into 0.
  Count3D = -1;
  Emulated = false;
  if (!Reg.OpenKey(std::string(SettingsKey) + Description, true)) return;
  try {
    if (Reg.ValueExists("3D")) Count3D = Reg.ReadInteger("3D");
  } catch (const Exception&) {
    Count3D = -1;
  }
  // Measuring means opening the device for a moment, so the result is written back and later
  // starts can skip this step.
  if (Count3D == -1 && DirectSoundCreate) {
    LPDIRECTSOUND DS = nullptr;
    if (DirectSoundCreate(Guid, &DS, nullptr) == 0 && DS) {
      DSCAPS Caps{};
      Caps.dwSize = sizeof(Caps);
      if (DS->GetCaps(&Caps) == 0) {
        Count3D = int32_t(Caps.dwMaxHw3DStreamingBuffers);
        try {
          Reg.WriteInteger("3D", Count3D);
          Reg.WriteBool("Emulated", (Caps.dwFlags & DSCAPS_EMULDRIVER) != 0);
        } catch (const Exception&) {
          // Settings that cannot be written are measured again next time.
        }
      }
      DS->Release();
    }
  }
  // Read after the measuring step, so a value written a moment ago is picked up in the same call.
  try {
    if (Reg.ValueExists("Emulated")) Emulated = Reg.ReadBool("Emulated");
  } catch (const Exception&) {
    Emulated = false;
  }
  Reg.CloseKey();
}

void AddEntry(TDSDeviceEntry Entry) {
  // DSDriverAddName may rename an existing entry as well as the new one, so the names go out as a
  // list and are all written back before the new entry is added.
  std::vector<std::string> Names;
  for (const auto& E : *DeviceList) Names.push_back(E.Name);
  DSDriverAddName(Names, Entry.Name);
  for (size_t I = 0; I < DeviceList->size(); ++I) (*DeviceList)[I].Name = Names[I];
  Entry.Name = Names.back();
  DeviceList->push_back(std::move(Entry));
}

BOOL EnumCallback(GUID* Guid, LPCSTR Description, LPCSTR Module, LPVOID) {
  // DirectSound reports the default device with a null GUID in addition to its real entry. It is
  // passed over, and TRUE lets the enumeration go on.
  if (!Guid) return TRUE;
  const std::string Desc = Description ? Description : "";
  const std::string Mod = Module ? Module : "";
  if (DSDriverSkipDescription(Desc)) return TRUE;
  int32_t Count3D = 0;
  bool Emulated = false;
  ReadDeviceSettings(Guid, Desc, Count3D, Emulated);
  Count3D = DSDriver3DCount(Count3D, Mod);
  if (Emulated) return TRUE;

  TDSCardQuery Q;
  Q.Description = Desc;
  Q.Module = Mod;
  Q.StereoOnly = HasCmdLineSwitch("W") || Win95 || WinNT3 || WinNT4;
  Q.Params = CommandLineParams();
  int32_t Channels = 0, Mask = 0;
  DSDriverCardLayout(
      Q, [&] { return KsGetChannelCount(Desc); }, Channels, Mask);

  TDSDeviceEntry E;
  E.Guid = *Guid;
  E.Name = DSDriverCleanName(Desc);
  E.Module = Mod;
  // A count of 0, meaning that nothing was found out, is handled as stereo too. Such a card gets
  // one plain entry and, if it has enough 3D buffers, a front and a rear one.
  if (Channels <= 2) {
    AddEntry(E);
    if (Count3D > 0)
      for (int32_t Side : {DSDeviceFront, DSDeviceRear}) {
        // Copied from E, whose name AddEntry has not touched, so the suffix goes onto the clean
        // name, as in "Card - Front [32]".
        TDSDeviceEntry S = E;
        S.Flags = DSDevice3D | Side;
        S.Name = E.Name + (Side == DSDeviceFront ? " - Front [" : " - Rear [") + IntToStr(Count3D) + "]";
        AddEntry(S);
      }
    return TRUE;
  }
  // One stereo entry per channel pair: 8 channels give "Card (1+2)" to "Card (7+8)". The label
  // follows K, while FirstChannel follows the mapped pair, so a card with swapped outputs still
  // shows its pairs in order.
  for (int32_t K = 0; K < Channels / 2; ++K) {
    TDSDeviceEntry P = E;
    P.Channels = Channels;
    P.SpeakerMask = Mask;
    P.FirstChannel = 2 * DSDriverMapPair(Mod, Desc, K);
    P.Name = Format("%s (%d+%d)", {E.Name, 2 * K + 1, 2 * K + 2});
    AddEntry(P);
  }
  return TRUE;
}

bool ValidIndex(int32_t Index) { return DeviceList && Index >= 0 && Index < int32_t(DeviceList->size()); }

TSoundEngine* EngineOf(TSoundEngineCopy* Copy) { return Copy ? static_cast<TSoundEngine*>(Copy->Engine) : nullptr; }
TDSBuffer* BufferOf(TSoundBufferHandle* H) { return H ? static_cast<TDSBuffer*>(H->Buffer) : nullptr; }

// Gives up one engine's reference. On the last one the silent buffer is released before the
// DirectSound object it came from, and the device leaves the list so that the next SlotCreate
// opens it afresh.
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

// Also takes a buffer that MakeBuffers left half built, hence the null tests. The device's Primary
// pointer is cleared, or the next request for a primary buffer would receive freed memory.
void DestroyBuffer(TDSBuffer* B) {
  if (B->Buffer3D) B->Buffer3D->Release();
  if (B->Buffer3D2) B->Buffer3D2->Release();
  for (LPDIRECTSOUNDBUFFER DSB : {B->Buffer, B->Buffer2})
    if (DSB) {
      DSB->Stop();
      DSB->Release();
    }
  if (B->Device && B->Device->Primary == B) B->Device->Primary = nullptr;
  delete B;
}

void ReleaseBuffer(TDSBuffer* B) {
  if (--B->Refs > 0) return;
  DestroyBuffer(B);
}

void PcmFormat(WAVEFORMATEX& F, int32_t Channels, int32_t Rate, int32_t Bits) {
  F.wFormatTag = WAVE_FORMAT_PCM;
  F.nChannels = WORD(Channels);
  F.nSamplesPerSec = DWORD(Rate);
  F.wBitsPerSample = WORD(Bits);
  // Two channels of 16 bits give 4 bytes a frame, and at 44100 Hz 176400 bytes a second.
  F.nBlockAlign = WORD(Channels * Bits / 8);
  F.nAvgBytesPerSec = F.nSamplesPerSec * F.nBlockAlign;
  F.cbSize = 0;
}

void ExtensibleFormat(WAVEFORMATEXTENSIBLE& X, int32_t Channels, int32_t Rate, int32_t Bits, int32_t Mask) {
  X = {};
  PcmFormat(X.Format, Channels, Rate, Bits);
  // Tag and size must be set after PcmFormat, which writes the plain PCM tag and 0. The 22 is the
  // number of bytes the extensible structure adds to WAVEFORMATEX.
  X.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  X.Format.cbSize = 22;
  X.Samples.wValidBitsPerSample = WORD(Bits);
  X.dwChannelMask = DWORD(Mask);
  X.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
}

// The device plays while a primary buffer of it plays: a silent looping buffer keeps it.
void DevicePlay(TSoundDevice* D, int32_t Channels) {
  if (!D->DS) return;
  // The silent buffer is already running, so a further play is just counted.
  if (D->KeepAlive) {
    ++D->PlayCount;
    return;
  }
  if (D->Primary && D->Primary->Buffer) {
    WAVEFORMATEXTENSIBLE X;
    ExtensibleFormat(X, Channels, 44100, 16, 0);
    D->Primary->Buffer->SetFormat(&X.Format);  // not checked
    D->Primary->Buffer->Play(0, 0, DSBPLAY_LOOPING);
  }
  WAVEFORMATEX F;
  PcmFormat(F, 2, 44100, 16);
  DSBUFFERDESC Desc{sizeof(DSBUFFERDESC),
                    DSBCAPS_LOCSOFTWARE | DSBCAPS_STICKYFOCUS | DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2, 4096,
                    0, &F};
  if (D->DS->CreateSoundBuffer(&Desc, &D->KeepAlive, nullptr) == 0 && D->KeepAlive) {
    void *P1, *P2;
    DWORD L1, L2;
    // The whole buffer is zeroed before it starts, since a new DirectSound buffer is not certain
    // to hold silence.
    if (D->KeepAlive->Lock(0, 0, &P1, &L1, &P2, &L2, DSBLOCK_ENTIREBUFFER) == 0) {
      std::memset(P1, 0, L1);
      if (P2) std::memset(P2, 0, L2);
      D->KeepAlive->Unlock(P1, L1, P2, L2);
    }
    D->KeepAlive->Play(0, 0, DSBPLAY_LOOPING);
  }
  D->PlayCount = 1;
}

void DeviceRelease(TSoundDevice* D) {
  // Stops without a matching play are ignored, so the count cannot fall below 0.
  if (D->PlayCount <= 0) return;
  if (--D->PlayCount == 0 && D->KeepAlive) {
    D->KeepAlive->Stop();
    D->KeepAlive->Release();
    D->KeepAlive = nullptr;
  }
}

// --- positions between the caller's bytes and the device's -------------------------------

DWORD ToDevice(const TDSBuffer* B, DWORD Caller) {
  // A split half holds one of every two samples, so caller byte 800 is byte 400 in each half.
  if (B->Flags & BufSplit) return Caller / 2;
  // With a stereo caller on an 8-channel card, byte 400 becomes 400 / 2 · 8 = 1600. The product is
  // formed in 64 bits so that a large buffer does not overflow.
  if (B->Pair && B->Channels > 0) return DWORD(uint64_t(Caller / DWORD(B->Channels)) * DWORD(B->Engine->Channels));
  return Caller;
}

// The inverse of ToDevice: device byte 1600 of that 8-channel card is caller byte 400 again.
DWORD ToCaller(const TDSBuffer* B, DWORD Device) {
  if (B->Flags & BufSplit) return Device * 2;
  if (B->Pair && B->Engine->Channels > 0)
    return DWORD(uint64_t(Device / DWORD(B->Engine->Channels)) * DWORD(B->Channels));
  return Device;
}

// Two regions read or written as one run of bytes.
struct TRun {
  uint8_t* P[2];
  DWORD L[2];
  DWORD Size() const { return L[0] + L[1]; }
  // Maps an offset in the joined run to an address, going on in the second region where the first
  // ends; null past the end of both.
  uint8_t* At(DWORD O) const {
    if (O < L[0]) return P[0] + O;
    O -= L[0];
    return O < L[1] ? P[1] + O : nullptr;
  }
  // Copies N bytes from Src at S to this run at D, as far as both reach.
  void CopyFrom(const TRun& Src, DWORD S, DWORD D, DWORD N) const {
    // Goes byte by byte because source and target may wrap at different places, even inside a
    // sample. It stops at the end of whichever run is shorter.
    for (DWORD I = 0; I < N; ++I) {
      const uint8_t* From = Src.At(S + I);
      uint8_t* To = At(D + I);
      if (!From || !To) return;
      *To = *From;
    }
  }
};

// --- 3D pair buffers ---------------------------------------------------------------------

void Init3DParams(DS3DBUFFER& P, float X, float Z) {
  P = {};
  P.dwSize = sizeof(DS3DBUFFER);
  P.vPosition = {X, 0.0f, Z};
  P.vVelocity = {0.0f, 0.0f, 0.0f};
  // Cones of 360 degrees make the source sound alike in every direction, so only its position
  // counts.
  P.dwInsideConeAngle = 360;
  P.dwOutsideConeAngle = 360;
  P.vConeOrientation = {0.0f, 0.0f, 1.0f};
  P.lConeOutsideVolume = 0;
  P.flMinDistance = 1.0f;
  P.flMaxDistance = 2.0f;
  P.dwMode = DS3DMODE_NORMAL;
}

// Throws "Unable to create 3D Soundbuffer" when the buffer has no 3D interface; the caller
// turns every exception into DSERR_CONTROLUNAVAIL.
LPDIRECTSOUND3DBUFFER Query3D(LPDIRECTSOUNDBUFFER DSB, const DS3DBUFFER& Params) {
  LPDIRECTSOUND3DBUFFER I3D = nullptr;
  if (DSB->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&I3D)) != 0 || !I3D)
    throw Exception("Unable to create 3D Soundbuffer");
  I3D->SetAllParameters(&Params, DS3D_IMMEDIATE);
  return I3D;
}

// --- the slots -----------------------------------------------------------------------------

HRESULT SlotGetDriverName(char* Text) { return DriverAnswerName(Text, "DirectSound Driver"); }
HRESULT SlotGetDriverID(char* Text) { return DriverAnswerName(Text, "DS"); }
int32_t SlotGetDeviceCount() { return DeviceList ? int32_t(DeviceList->size()) : 0; }
HRESULT SlotGetDeviceName(int32_t Index, char* Text) {
  return ValidIndex(Index) ? DriverAnswerName(Text, (*DeviceList)[size_t(Index)].Name) : E_INVALIDARG;
}
HRESULT SlotGetDeviceLatency(int32_t Index, int32_t, int32_t, int32_t* Latency) {
  if (!ValidIndex(Index)) return E_INVALIDARG;
  // Depends on the kind of Windows alone; the other arguments play no part beyond the index check.
  if (Latency) *Latency = WinNT ? 30 : 23;
  return 0;
}
// A DirectSound device needs no preparing before Create.
HRESULT SlotInit(int32_t) { return 0; }

HRESULT SlotCreate(int32_t Index, int32_t, int32_t, BOOL, TSoundEngineCopy** Out) {
  if (!ValidIndex(Index) || !Out) return E_INVALIDARG;
  auto* Copy = new (std::nothrow) TSoundEngineCopy{DSDriverTable, nullptr};
  if (!Copy) return E_OUTOFMEMORY;
  TSoundEngine* Engine = nullptr;
  // Opening the same entry again shares its engine; the caller still gets a copy of its own to
  // free.
  for (TSoundEngine* E : Engines)
    if (E->Index == Index) Engine = E;
  if (!Engine) {
    const TDSDeviceEntry& Entry = (*DeviceList)[size_t(Index)];
    TSoundDevice* Device = nullptr;
    // Another entry of the same card may have the device open already, so it is looked up by GUID
    // before a new one is created.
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
    // Raised once per new engine, not per copy, to match the one ReleaseDevice call in SlotFree.
    ++Device->Refs;
    Engine = new TSoundEngine;
    Engine->Device = Device;
    Engine->Index = Index;
    Engine->Flags = Entry.Flags;
    Engine->Channels = Entry.Channels;
    Engine->FirstChannel = Entry.FirstChannel;
    Engine->SpeakerMask = Entry.SpeakerMask;
    Engines.push_back(Engine);
  }
  ++Engine->Refs;
  Copy->Engine = Engine;
  *Out = Copy;
  return 0;
}

HRESULT SlotFree(TSoundEngineCopy* Copy) {
  TSoundEngine* E = EngineOf(Copy);
  if (!E) return E_INVALIDARG;
  // The last copy takes the engine down, and with it the engine's reference to the device.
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

// Makes the DirectSound buffers of a new non-primary buffer; throws on failure.
void MakeBuffers(TDSBuffer* B, const DSBUFFERDESC& Caller) {
  TSoundEngine* E = B->Engine;
  // Changes go into a copy, so the caller's descriptor stays as it was.
  DSBUFFERDESC Own = Caller;
  // Both formats live at function level because Own.lpwfxFormat may point to one of them until the
  // last CreateSoundBuffer call below.
  WAVEFORMATEX Mono{};
  WAVEFORMATEXTENSIBLE Wide{};
  const bool ThreeD = E->Flags & DSDevice3D;
  if (E->Channels <= 2) {
    if (ThreeD) {
      // DirectSound does not accept pan control together with 3D control; SlotBSetPan moves the
      // source sideways instead.
      Own.dwFlags &= ~DSBCAPS_CTRLPAN;
      B->Flags = E->Flags;
      Own.dwFlags &= ~DSBCAPS_CTRLPOSITIONNOTIFY;
      Own.dwFlags |= DSBCAPS_CTRL3D | DSBCAPS_MUTE3DATMAXDISTANCE;
      // Just 16-bit stereo is split into two mono sources, one on each side. Other formats stay a
      // single 3D buffer in the middle.
      if (B->Channels == 2 && B->Bits == 16) {
        B->Flags |= BufSplit;
        // Each half takes one channel: a caller buffer of 8192 bytes becomes two of 4096.
        Own.dwBufferBytes = Caller.dwBufferBytes / 2;
        PcmFormat(Mono, 1, B->Rate, 16);
        Own.lpwfxFormat = &Mono;
      }
    }
  } else {
    // The caller's frames are widened to every channel of the card.
    if (B->Channels <= 0 || B->Bits <= 0) throw Exception("Unable to create Soundbuffer");
    B->Flags = E->Flags;
    B->Pair = true;
    // 65536 bytes of stereo on an 8-channel card need 65536 · 8 / 2 = 262144 bytes. The limit is
    // tested on the 64-bit value, before it is narrowed to a DWORD.
    const uint64_t Bytes = uint64_t(Caller.dwBufferBytes) * uint64_t(E->Channels) / uint64_t(B->Channels);
    if (Bytes > 0x0FFFFFFF) throw Exception("Unable to create Soundbuffer");
    Own.dwBufferBytes = DWORD(Bytes);
    ExtensibleFormat(Wide, E->Channels, B->Rate, B->Bits, E->SpeakerMask);
    Own.lpwfxFormat = &Wide.Format;
  }
  Own.dwFlags &= ~0x80000000u;
  if (B->Device->DS->CreateSoundBuffer(&Own, &B->Buffer, nullptr) != 0 || !B->Buffer) {
    B->Buffer = nullptr;
    throw Exception("Unable to create Soundbuffer");
  }
  // Plain buffers end here: not staged, so Lock and Unlock go directly to DirectSound.
  if (!ThreeD && !B->Pair) return;
  if (ThreeD) {
    const float Z = (E->Flags & DSDeviceFront) ? FrontZ : -FrontZ;
    const bool Split = B->Flags & BufSplit;
    Init3DParams(B->Params, Split ? -SplitX : 0.0f, Z);
    B->Buffer3D = Query3D(B->Buffer, B->Params);
    if (Split) {
      // Made from the same descriptor as the left half, so that one device offset is valid in
      // both.
      if (B->Device->DS->CreateSoundBuffer(&Own, &B->Buffer2, nullptr) != 0 || !B->Buffer2) {
        B->Buffer2 = nullptr;
        throw Exception("Unable to create Soundbuffer");
      }
      Init3DParams(B->Params2, SplitX, Z);
      B->Buffer3D2 = Query3D(B->Buffer2, B->Params2);
    }
  }
  B->Staged = B->Pair || (B->Flags & BufSplit);
  if (B->Staged) {
    // Has the caller's size and layout, so offsets given to Lock index it directly.
    B->Staging.assign(Caller.dwBufferBytes, 0);
    B->Lock = std::make_unique<TMMCriticalSection>();
  }
}

HRESULT SlotCreateBuffer(TSoundEngineCopy* Copy, const DSBUFFERDESC* Desc, TSoundBufferHandle** Out) {
  TSoundEngine* E = EngineOf(Copy);
  if (!E || !Desc || !Out) return E_INVALIDARG;
  *Out = nullptr;
  TSoundDevice* D = E->Device;
  TDSBuffer* B = nullptr;
  if (Desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
    // A device has one primary buffer. Later requests get the same object with one more reference,
    // and their descriptor is not looked at.
    if (D->Primary) {
      B = D->Primary;
      ++B->Refs;
    } else {
      DSBUFFERDESC Own = *Desc;
      Own.dwFlags &= ~0x80000000u;
      if (E->Flags & DSDevice3D) Own.dwFlags &= ~DSBCAPS_CTRLPAN;
      LPDIRECTSOUNDBUFFER DSB = nullptr;
      if (D->DS->CreateSoundBuffer(&Own, &DSB, nullptr) != 0 || !DSB) return DSERR_CONTROLUNAVAIL;
      B = new TDSBuffer;
      B->Device = D;
      B->Engine = E;
      B->Buffer = DSB;
      B->Flags = BufPrimary;
      D->Primary = B;
    }
  } else {
    B = new TDSBuffer;
    B->Device = D;
    B->Engine = E;
    if (Desc->lpwfxFormat) {
      B->Channels = Desc->lpwfxFormat->nChannels;
      B->Rate = int32_t(Desc->lpwfxFormat->nSamplesPerSec);
      B->Bits = Desc->lpwfxFormat->wBitsPerSample;
    }
    try {
      MakeBuffers(B, *Desc);
    } catch (const std::exception&) {
      // Whatever MakeBuffers had created before it threw is released here, and the caller sees an
      // error code instead of an exception.
      DestroyBuffer(B);
      return DSERR_CONTROLUNAVAIL;
    }
  }
  *Out = new TSoundBufferHandle{Copy, B};
  return 0;
}

// Each handle stands for one reference. The handle itself is deleted even when the buffer lives on
// through another, and the caller's variable is set to null.
HRESULT SlotFreeBuffer(TSoundBufferHandle** Handle) {
  if (!Handle || !*Handle) return E_INVALIDARG;
  ReleaseBuffer(BufferOf(*Handle));
  delete *Handle;
  *Handle = nullptr;
  return 0;
}

// Opens the slots that work on a buffer: it declares B and leaves with E_INVALIDARG for a null
// handle. The statement after it follows without a semicolon.
#define MM_DSB(H)             \
  TDSBuffer* B = BufferOf(H); \
  if (!B) return E_INVALIDARG;

HRESULT SlotBGetCaps(TSoundBufferHandle* H, DSBCAPS* Caps) {
  MM_DSB(H)
  const HRESULT R = B->Buffer->GetCaps(Caps);
  // The device's size is that of a half or of the widened frames, so it is turned back into the
  // size the caller asked for.
  if (R == 0 && Caps) Caps->dwBufferBytes = ToCaller(B, Caps->dwBufferBytes);
  return R;
}
HRESULT SlotBGetStatus(TSoundBufferHandle* H, DWORD* S) { MM_DSB(H) return B->Buffer->GetStatus(S); }
HRESULT SlotBGetPosition(TSoundBufferHandle* H, DWORD* P, DWORD* W) {
  MM_DSB(H)
  const HRESULT R = B->Buffer->GetCurrentPosition(P, W);
  if (R == 0) {
    if (P) *P = ToCaller(B, *P);
    if (W) *W = ToCaller(B, *W);
  }
  return R;
}
HRESULT SlotBSetPosition(TSoundBufferHandle* H, DWORD O) {
  MM_DSB(H)
  const HRESULT R = B->Buffer->SetCurrentPosition(ToDevice(B, O));
  // Both halves move to the same place; the result reported is that of the first.
  if (B->Buffer2) B->Buffer2->SetCurrentPosition(ToDevice(B, O));
  return R;
}
HRESULT SlotBGetFormat(TSoundBufferHandle* H, WAVEFORMATEX* F, DWORD S, DWORD* W) {
  MM_DSB(H) return B->Buffer->GetFormat(F, S, W);
}
// For a primary buffer on a card with more than two channels the request is accepted but not
// passed on, because DevicePlay sets that format itself.
HRESULT SlotBSetFormat(TSoundBufferHandle* H, const WAVEFORMATEX* F) {
  MM_DSB(H)
  if ((B->Flags & BufPrimary) && B->Engine->Channels > 2) return 0;
  return B->Buffer->SetFormat(F);
}
HRESULT SlotBGetVolume(TSoundBufferHandle* H, LONG* V) { MM_DSB(H) return B->Buffer->GetVolume(V); }
HRESULT SlotBSetVolume(TSoundBufferHandle* H, LONG V) {
  MM_DSB(H)
  const HRESULT R = B->Buffer->SetVolume(V);
  if (B->Buffer2) B->Buffer2->SetVolume(V);
  return R;
}
HRESULT SlotBGetPan(TSoundBufferHandle* H, LONG* P) {
  MM_DSB(H)
  if (B->Flags & BufPair3D) return 0;
  return B->Buffer->GetPan(P);
}
HRESULT SlotBSetPan(TSoundBufferHandle* H, LONG P) {
  MM_DSB(H)
  if (!(B->Flags & BufPair3D)) return B->Buffer->SetPan(P);
  const float Pan = float(std::clamp<LONG>(P, -10000, 10000));
  if (!(B->Flags & BufSplit)) {
    // Pan maps linearly to the sideways position: 5000 puts the source at 29 · 0.5 = 14.5, and
    // 10000 at 29.
    if (B->Buffer3D)
      B->Buffer3D->SetPosition(SplitX * Pan / 10000.0f, B->Params.vPosition.y, B->Params.vPosition.z, DS3D_IMMEDIATE);
    return 0;
  }
  // Panning left moves the right half towards the left one: at −10000 it stands at 29 − 58 = −29,
  // where the left half starts. Panning right moves the left half in the same way, to 58 − 29 =
  // 29.
  if (P < 1) {
    if (B->Buffer3D2)
      B->Buffer3D2->SetPosition(SplitX + 0.0058f * Pan, B->Params2.vPosition.y, B->Params2.vPosition.z, DS3D_IMMEDIATE);
  } else if (B->Buffer3D) {
    B->Buffer3D->SetPosition(0.0058f * Pan - SplitX, B->Params.vPosition.y, B->Params.vPosition.z, DS3D_IMMEDIATE);
  }
  return 0;
}
HRESULT SlotBGetFrequency(TSoundBufferHandle* H, DWORD* F) { MM_DSB(H) return B->Buffer->GetFrequency(F); }
// A frequency of 0 means the rate the buffer was created with; others are pulled into 100 to
// 100000, so 192000 becomes 100000. Both halves get the same rate, or left and right would drift
// apart.
HRESULT SlotBSetFrequency(TSoundBufferHandle* H, DWORD F) {
  MM_DSB(H)
  const DWORD Rate = F == 0 ? DWORD(B->Rate) : std::clamp<DWORD>(F, 100, 100000);
  const HRESULT R = B->Buffer->SetFrequency(Rate);
  if (B->Buffer2) B->Buffer2->SetFrequency(Rate);
  return R;
}
HRESULT SlotBGetDirection(TSoundBufferHandle*, int32_t*) { return E_INVALIDARG; }
HRESULT SlotBSetDirection(TSoundBufferHandle*, int32_t) { return E_INVALIDARG; }

HRESULT SlotBLock(TSoundBufferHandle* H, DWORD O, DWORD N, void** P1, DWORD* L1, void** P2, DWORD* L2, DWORD F) {
  MM_DSB(H)
  if (!B->Staged) return B->Buffer->Lock(O, N, P1, L1, P2, L2, F);
  if (!P1 || !L1) return E_INVALIDARG;
  // Held while the record is chosen and filled, not until Unlock, so several regions can be out at
  // once.
  std::lock_guard<TMMCriticalSection> G(*B->Lock);
  TLockRec* Rec = nullptr;
  for (TLockRec& R : B->Locks)
    if (!R.InUse) {
      Rec = &R;
      break;
    }
  if (!Rec) return E_FAIL;
  const DWORD Size = DWORD(B->Staging.size());
  if (F & DSBLOCK_ENTIREBUFFER) {
    O = 0;
    N = Size;
  } else if (F & DSBLOCK_FROMWRITECURSOR) {
    DWORD Write = 0;
    // The cursor comes back in device bytes and has to be converted. If it cannot be read, the
    // offset the caller passed is used.
    if (B->Buffer->GetCurrentPosition(nullptr, &Write) == 0) O = ToCaller(B, Write);
  }
  // An offset past the end would reach beyond the staging block.
  if (N > Size || int32_t(O) < 0 || O > Size) {
    Rec->Total = 0;
    return E_INVALIDARG;
  }
  // Set after the range check, so a refused request does not use up a record.
  Rec->InUse = true;
  // An offset exactly at the end means the start of the ring.
  if (O == Size) O = 0;
  Rec->P1 = B->Staging.data() + O;
  // With 8000 bytes in the buffer, a request for 3000 at offset 6000 gives 2000 bytes up to the
  // end and 1000 from the start. A caller that passes no second pointer gets just the first part.
  Rec->L1 = std::min(N, Size - O);
  if (P2 && L2 && O + N > Size) {
    Rec->P2 = B->Staging.data();
    Rec->L2 = N - Rec->L1;
  } else {
    Rec->P2 = nullptr;
    Rec->L2 = 0;
  }
  Rec->Offset = O;
  Rec->Total = N;
  *P1 = Rec->P1;
  *L1 = Rec->L1;
  if (P2) *P2 = Rec->P2;
  if (L2) *L2 = Rec->L2;
  return 0;
}

// Copies a staged region out into the device's buffers.
HRESULT CommitStaged(TDSBuffer* B, const TLockRec& Rec) {
  const TRun Staged{{Rec.P1, Rec.P2}, {Rec.L1, Rec.L2}};
  const DWORD Bytes = Staged.Size();
  // The region is widened or halved to match the device. The lengths in the record are used, not
  // Total, so a region cut off at the buffer's end stays within it.
  const DWORD DevOffset = ToDevice(B, Rec.Offset), DevBytes = ToDevice(B, Bytes);
  void *D1 = nullptr, *D2 = nullptr;
  DWORD DL1 = 0, DL2 = 0;
  HRESULT R = B->Buffer->Lock(DevOffset, DevBytes, &D1, &DL1, &D2, &DL2, 0);
  if (R != 0) return R;
  const TRun Dev{{static_cast<uint8_t*>(D1), static_cast<uint8_t*>(D2)}, {DL1, DL2}};
  const DWORD Sample = DWORD(std::max(1, B->Bits / 8));
  if (B->Pair) {
    // Each caller frame goes into the pair's channels of a device frame; the other
    // channels of the frame are not written.
    const DWORD CallerFrame = Sample * DWORD(B->Channels);
    const DWORD DevFrame = Sample * DWORD(B->Engine->Channels);
    // Limited to the channels left in the device frame, so that a caller with more channels does
    // not spill into the next frame. A mono caller fills just the first channel of the pair.
    const DWORD Width = Sample * DWORD(std::min(B->Channels, B->Engine->Channels - B->Engine->FirstChannel));
    const DWORD First = Sample * DWORD(B->Engine->FirstChannel);
    // For 16-bit stereo on the second pair of an 8-channel card, caller frames are 4 bytes and
    // device frames 16: frame 0 goes to device bytes 4 to 7, frame 1 to bytes 20 to 23. A partial
    // frame at the end is not copied.
    for (DWORD F = 0; (F + 1) * CallerFrame <= Bytes; ++F)
      Dev.CopyFrom(Staged, F * CallerFrame, F * DevFrame + First, Width);
    B->Buffer->Unlock(D1, DL1, D2, DL2);
    return R;
  }
  // Split: the left samples to the first buffer, the right to the second.
  void *E1 = nullptr, *E2 = nullptr;
  DWORD EL1 = 0, EL2 = 0;
  const HRESULT R2 = B->Buffer2->Lock(DevOffset, DevBytes, &E1, &EL1, &E2, &EL2, 0);
  const TRun Right{{static_cast<uint8_t*>(E1), static_cast<uint8_t*>(E2)}, {EL1, EL2}};
  // In 16-bit audio, frame F has its left sample at byte 4F and its right one at 4F + 2; both go
  // to byte 2F of their own buffer. If the right half could not be locked, the left is still
  // written.
  for (DWORD F = 0; (F + 1) * 2 * Sample <= Bytes; ++F) {
    Dev.CopyFrom(Staged, F * 2 * Sample, F * Sample, Sample);
    if (R2 == 0) Right.CopyFrom(Staged, F * 2 * Sample + Sample, F * Sample, Sample);
  }
  B->Buffer->Unlock(D1, DL1, D2, DL2);
  if (R2 == 0) B->Buffer2->Unlock(E1, EL1, E2, EL2);
  return R;
}

HRESULT SlotBUnlock(TSoundBufferHandle* H, void* P1, DWORD L1, void* P2, DWORD L2, int32_t Commit) {
  MM_DSB(H)
  if (!B->Staged) return B->Buffer->Unlock(P1, L1, P2, L2);
  std::lock_guard<TMMCriticalSection> G(*B->Lock);
  for (TLockRec& Rec : B->Locks) {
    // The caller must hand back exactly the pointers and lengths that Lock gave; otherwise no
    // record matches and the result is E_FAIL.
    if (!Rec.InUse || Rec.P1 != P1 || Rec.P2 != P2 || Rec.L1 != L1 || Rec.L2 != L2) continue;
    // Without a commit nothing is copied and no device lock is made.
    HRESULT R = 0;
    if (Commit != 0 && Rec.Total > 0) R = CommitStaged(B, Rec);
    // The record is freed even when the copy failed, so the caller should not unlock the same
    // region again.
    Rec = TLockRec{};
    return R;
  }
  return E_FAIL;
}

HRESULT SlotBPlay(TSoundBufferHandle* H, DWORD R, DWORD P, DWORD F) {
  MM_DSB(H)
  if (B->Flags & BufPrimary) {
    // Playing the primary buffer means keeping the device running, so the call is counted on the
    // device and shared by its users.
    DevicePlay(B->Device, B->Engine->Channels > 2 ? B->Engine->Channels : 0);
    return 0;
  }
  if (!(B->Flags & BufSplit)) return B->Buffer->Play(R, P, F);
  // Both halves start together, as close as the thread can make it.
  const HANDLE Thread = GetCurrentThread();
  const int Priority = GetThreadPriority(Thread);
  // Raised for the few calls below, so that another thread is less likely to run between the two
  // starts.
  SetThreadPriority(Thread, THREAD_PRIORITY_TIME_CRITICAL);
  const HRESULT Result = B->Buffer->Play(R, P, F);
  B->Buffer2->Play(R, P, F);
  DWORD Cursor = 0;
  // Moves the right half to where the left one already is, which takes out the delay between the
  // two Play calls.
  if (B->Buffer->GetCurrentPosition(&Cursor, nullptr) == 0) B->Buffer2->SetCurrentPosition(Cursor);
  SetThreadPriority(Thread, Priority);
  return Result;
}
HRESULT SlotBStop(TSoundBufferHandle* H) {
  MM_DSB(H)
  if (B->Flags & BufPrimary) {
    // Takes back one play; the silent buffer runs on until the last one is matched.
    DeviceRelease(B->Device);
    return 0;
  }
  const HRESULT R = B->Buffer->Stop();
  if (B->Buffer2) B->Buffer2->Stop();
  return R;
}
HRESULT SlotBReset(TSoundBufferHandle* H) {
  MM_DSB(H)
  if (B->Flags & BufPrimary) return 0;
  for (LPDIRECTSOUNDBUFFER DSB : {B->Buffer, B->Buffer2})
    if (DSB) {
      DSB->Stop();
      DSB->SetCurrentPosition(0);
    }
  return 0;
}
HRESULT SlotBRestore(TSoundBufferHandle* H) {
  MM_DSB(H)
  const HRESULT R = B->Buffer->Restore();
  if (B->Buffer2) B->Buffer2->Restore();
  return R;
}
HRESULT SlotBSetNotification(TSoundBufferHandle* H, int32_t Count, const DSBPOSITIONNOTIFY* Positions, void** Out) {
  MM_DSB(H)
  if (Out) *Out = nullptr;
  // Only plain buffers of stereo devices notify.
  if ((B->Flags & (BufPrimary | BufPair3D)) || B->Engine->Channels > 2) return E_NOTIMPL;
  LPDIRECTSOUNDNOTIFY N = nullptr;
  if (B->Buffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&N)) != 0 || !N) return E_NOTIMPL;
  const HRESULT R = N->SetNotificationPositions(DWORD(Count), Positions);
  // With Out given, the caller owns the interface and returns it through SlotBFreeNotification;
  // without it the reference is dropped at once.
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

// --- the card-name rules -----------------------------------------------------------------

std::string DSDriverCleanName(const std::string& Description) {
  std::string S = Description;
  // Cuts from " [E" through the closing bracket but keeps the parenthesis: "Card (X [E400])"
  // becomes "Card (X)".
  size_t At = S.find(" [E");
  if (At != std::string::npos) {
    const size_t End = S.find("])", At);
    if (End != std::string::npos) S.erase(At, End + 1 - At);
  }
  for (const char* Part : {" Wave Out", " Wave-Out"}) {
    At = S.find(Part);
    if (At != std::string::npos) {
      // Removes up to the next parenthesis, so "Card (X Wave Out 1)" becomes "Card (X)"; without a
      // parenthesis the rest of the name goes.
      const size_t End = S.find(')', At);
      S.erase(At, End == std::string::npos ? std::string::npos : End - At);
    }
  }
  for (const char* Part : {" (WDM)", " DirectSound Driver"}) {
    At = S.find(Part);
    if (At != std::string::npos) S.erase(At, std::strlen(Part));
  }
  return S;
}

bool DSDriverSkipDescription(const std::string& Description) {
  for (const char* Skip :
       {"Multichannel Delta", "INCA88 EWDM 5.1", "1-Maya 7.1 Stereo", "1-Maya 7.1 Wave-pcm,spdif,ac3"})
    if (Contains(Description, Skip)) return true;
  return false;
}

int32_t DSDriver3DCount(int32_t Count, const std::string& Module) {
  // Fewer than 32 buffers count as none, and so does the −1 of a failed measurement. EnumCallback
  // then adds no front and rear entries.
  if (Count < 32 || SameText(Module, "ewsaudio.vxd")) return 0;
  return Count;
}

void DSDriverAddName(std::vector<std::string>& Names, const std::string& Name) {
  std::string New = Name;
  // Names are compared without regard to case. A second "Card" renames the first to "Card (1)" and
  // is itself added as "Card (2)". The new name goes last, where AddEntry picks it up.
  for (std::string& E : Names)
    if (SameText(E, Name)) {
      E = Format("%s (%d)", {E, 1});
      New = Format("%s (%d)", {Name, 2});
      break;
    }
  Names.push_back(New);
}

int32_t DSDriverSwitchValue(const std::vector<std::string>& Params, const std::string& Switch, int32_t Default,
                            bool& Found) {
  Found = false;
  for (const std::string& P : Params) {
    // The parameter is upper-cased but the switch is not, so callers must pass the switch in
    // capitals. The first parameter that contains it decides: "/ch:6" gives 6, and text that is no
    // number gives the default with Found still true.
    const std::string U = UpperCase(P);
    const size_t At = U.find(Switch);
    if (At == std::string::npos) continue;
    Found = true;
    return StrToIntDef(U.substr(At + Switch.size()), Default);
  }
  return Default;
}

void DSDriverCardLayout(const TDSCardQuery& Q, const std::function<int32_t()>& KsChannels, int32_t& Channels,
                        int32_t& SpeakerMask) {
  Channels = 0;
  SpeakerMask = 0;
  if (Q.StereoOnly || SameText(Q.Module, "SigmaTel Audio")) return;
  bool Found = false;
  // The order sets the priority: a count from the command line first, then cards known by name,
  // and the kernel-streaming query only when neither applies.
  Channels = DSDriverSwitchValue(Q.Params, "/CH:", 0, Found);
  if (Found) {
    // A count that no format can carry is no count.
    if (Channels < 0 || Channels > 0xFFFF) Channels = 0;
  } else if (Contains(Q.Description, "GIGAPort AG") || Contains(Q.Description, "MAYA7.1 USB")) {
    Channels = 8;
  } else if (Contains(Q.Description, "MAYA5.1 USB")) {
    Channels = 6;
  } else {
    Channels = KsChannels ? KsChannels() : 0;
    if (Contains(Q.Description, "SB Live!")) Channels = std::min(Channels, 4);
  }
  const std::string Module = LowerCase(Q.Module);
  if (Channels >= 3 && (Contains(Module, "e10kx2k") || Contains(Module, "emu10k1") || Contains(Module, "ctaud2k"))) {
    static const int32_t Masks[4] = {3, 0x33, 0x3F, 0xFF};
    // The index is the number of channel pairs less one, at most 3: 4 channels give 0x33, 6 give
    // 0x3F, and 8 or more give 0xFF.
    SpeakerMask = Masks[std::min(Channels / 2 - 1, 3)];
  }
  // A mask on the command line overrides the one from the table, which serves as the default here.
  SpeakerMask = DSDriverSwitchValue(Q.Params, "/SM:", SpeakerMask, Found);
}

int32_t DSDriverMapPair(const std::string& Module, const std::string& Description, int32_t Pair) {
  const std::string M = LowerCase(Module);
  const bool Swap = (Contains(M, "ma71wdm2") && Contains(Description, "2-Maya 7.1 Wave-7.1 channels")) ||
                    (Contains(M, "ma72wdm2") && Contains(Description, "2-Maya 7.1 Multi Channel"));
  // Exchanges pairs 1 and 2 (3 − 1 = 2, 3 − 2 = 1); pair 0 and those above 2 stay where they are.
  if (Swap && (Pair == 1 || Pair == 2)) return 3 - Pair;
  return Pair;
}

void DSDriverInit() {
  auto* List = new std::vector<TDSDeviceEntry>;
  // Replaces the list of an earlier call, so a repeated start does not list the cards twice.
  delete DeviceList;
  DeviceList = List;
  if (MMDSoundLoad()) {
    if (HasCmdLineSwitch("R") || HasCmdLineSwitch("O")) {
      TRegistry Reg;
      Reg.SetRootKey(HKEY_CURRENT_USER);
      // Dropping the stored settings makes ReadDeviceSettings measure the cards again during the
      // enumeration below.
      Reg.DeleteKey(SettingsKey);
    }
    if (DirectSoundEnumerateA) DirectSoundEnumerateA(&EnumCallback, nullptr);
    KsFreeFilters();
  }
  // Done even when DirectSound could not be loaded; the slots then work on an empty list and
  // report no devices.
  MM_FILL_DRIVER_TABLE(DSDriverTable, MM_DRIVER_ENTRIES);
}

int32_t DSDriverDeviceCount() { return SlotGetDeviceCount(); }
std::string DSDriverDeviceName(int32_t Index) { return ValidIndex(Index) ? (*DeviceList)[size_t(Index)].Name : ""; }
// Returns a copy, and a default entry for an index outside the list.
TDSDeviceEntry DSDriverDevice(int32_t Index) {
  return ValidIndex(Index) ? (*DeviceList)[size_t(Index)] : TDSDeviceEntry{};
}
