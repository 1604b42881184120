/*
 * Implements the DirectSound playback interfaces over a software mixer, with a single TDevice per
 * output shared by the objects and buffers opened on it. A secondary buffer keeps its own sample
 * memory and joins its device's list; Render then adds each listed buffer into the output block,
 * and Ticked tells them how far the device has played. Each mixed block is recorded as a chunk
 * pairing device frames with source positions, and the play cursor, notifications and the end of a
 * one-shot sound are worked out from these chunks. Locks nest in one order: the device's FApiLock,
 * then FListLock, then a buffer's FLock.
 */
#include "dsound/DSound.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dsound/DSMix.h"
#include "rtl/Text.h"
#include "sound/Sound.h"
#include "win/Log.h"
#include "win/Sync.h"

namespace dsound {

namespace {

using namespace mmsound;

bool SameGuid(const GUID& A, const GUID& B) { return std::memcmp(&A, &B, sizeof(GUID)) == 0; }

// A GUID that stays the same for the same name.
GUID GuidOfName(const std::string& Name) {
  // Two 64-bit hashes run over the same bytes: H1 is FNV-1a, H2 the same multiply-and-xor from
  // another start with an added constant, so that together they fill the 128 bits. The result must
  // not change between runs, because DirectSoundCreate finds a device by hashing the names again
  // and comparing.
  uint64_t H1 = 14695981039346656037ull, H2 = 1099511628211ull ^ 0x9E3779B97F4A7C15ull;
  for (unsigned char C : Name) {
    H1 = (H1 ^ C) * 1099511628211ull;
    H2 = (H2 ^ C) * 0x100000001B3ull + 0x7F4A7C15;
  }
  GUID G;
  G.Data1 = uint32_t(H1);
  G.Data2 = uint16_t(H1 >> 32);
  // The top four bits are forced to 4 and, below, the top two bits of Data4[0] to binary 10, which
  // gives the GUID the standard form of a random one (version 4). A Data4[0] of 0xC5, for example,
  // becomes 0x85.
  G.Data3 = uint16_t(0x4000 | ((H1 >> 48) & 0x0FFF));
  for (int I = 0; I < 8; ++I) G.Data4[I] = uint8_t(H2 >> (8 * I));
  G.Data4[0] = uint8_t(0x80 | (G.Data4[0] & 0x3F));
  return G;
}

// The name goes into the key of the device registry and is shown as the module name in the
// enumeration of outputs, so two backends with a device of the same name still get separate
// entries.
const char* ModuleName(TBackend B) {
  switch (B) {
    case TBackend::PortAudio: return "portaudio";
    case TBackend::File: return "file";
    default: return "null";
  }
}

// Whether a format holds IEEE floats; its tag or subtype otherwise names PCM.
bool IsFloatFormat(const WAVEFORMATEX* F) {
  // An extensible format is read past its plain part here, so CheckFormat must have verified
  // cbSize first; the buffer constructor relies on CreateSoundBuffer having done that.
  if (F->wFormatTag == WAVE_FORMAT_IEEE_FLOAT) return true;
  return F->wFormatTag == WAVE_FORMAT_EXTENSIBLE &&
         SameGuid(reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(F)->SubFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
}

// The formats a buffer or the device can take: PCM of 8, 16, 24 or 32 bits and 32-bit
// floats, plain or extensible; DS_OK or the error for the format.
HRESULT CheckFormat(const WAVEFORMATEX* F, int MaxRate) {
  if (!F) return DSERR_INVALIDPARAM;
  if (F->wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
    // The extensible tail takes 22 bytes after the plain header. This test has to come before the
    // cast below, or the subtype would be read from memory the caller did not announce.
    if (F->cbSize < 22) return DSERR_INVALIDPARAM;
    const auto* X = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(F);
    if (!SameGuid(X->SubFormat, KSDATAFORMAT_SUBTYPE_PCM) && !SameGuid(X->SubFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT))
      return DSERR_BADFORMAT;
    if (X->Samples.wValidBitsPerSample > F->wBitsPerSample) return DSERR_INVALIDPARAM;
  } else if (F->wFormatTag != WAVE_FORMAT_PCM && F->wFormatTag != WAVE_FORMAT_IEEE_FLOAT) {
    return DSERR_BADFORMAT;
  }
  // Zero channels or a zero rate count as a malformed call, while values that make sense but lie
  // outside the supported range are reported as a bad format on the next line.
  if (F->nChannels == 0 || F->nSamplesPerSec == 0) return DSERR_INVALIDPARAM;
  if (F->nChannels > 8 || F->nSamplesPerSec < 100 || int64_t(F->nSamplesPerSec) > MaxRate) return DSERR_BADFORMAT;
  const WORD Bits = F->wBitsPerSample;
  if (IsFloatFormat(F) ? Bits != 32 : Bits != 8 && Bits != 16 && Bits != 24 && Bits != 32) return DSERR_BADFORMAT;
  // The mixer steps through the data by whole frames, so the block size must agree with channels
  // and bits: 24-bit stereo gives 2 * 24 / 8 = 6 bytes, and any other nBlockAlign is refused.
  if (F->nBlockAlign != F->nChannels * Bits / 8) return DSERR_INVALIDPARAM;
  return DS_OK;
}

class TBuffer;

// The 3D buffers a device of four or more channels is said to mix (it mixes any number).
inline constexpr DWORD Voices3D = 64;

// One output device, shared by every DirectSound object and buffer on it. It opens with
// the first of them and closes with the last.
class TDevice : public TRenderSource {
 public:
  // The primary format starts as 44100 Hz, stereo, 16 bits, which is what Open asks of the output
  // until SetPrimaryFormat records another.
  explicit TDevice(const TOutputDeviceInfo& Info) : FInfo(Info) { PcmFormat(FPrimaryFormat, 44100, 2, 16); }

  bool Open(std::string& Error) {
    // The device passes itself as the render source. The output may settle on another rate than
    // the one asked for, which is why NoteRate is called after opening and after changes of rate.
    FOutput = TSoundOutput::Open(FInfo, int(FPrimaryFormat.nSamplesPerSec), FPrimaryFormat.nChannels, this, Error);
    return FOutput != nullptr;
  }

  void Close() { FOutput.reset(); }

  static void PcmFormat(WAVEFORMATEX& F, int Rate, int Channels, int Bits) {
    F.wFormatTag = WAVE_FORMAT_PCM;
    F.nChannels = WORD(Channels);
    F.nSamplesPerSec = DWORD(Rate);
    F.wBitsPerSample = WORD(Bits);
    F.nBlockAlign = WORD(Channels * Bits / 8);
    F.nAvgBytesPerSec = F.nSamplesPerSec * F.nBlockAlign;
    F.cbSize = 0;
  }

  // The mixer thread.
  void Render(float* Out, int Frames, int Channels, uint64_t FirstFrame) override;
  void Ticked(uint64_t FramesPlayed) override;

  int Rate() const { return FRate.load(); }
  uint64_t FramesPlayed() {
    std::lock_guard<std::recursive_mutex> G(FApiLock);
    return FOutput ? FOutput->FramesPlayed() : 0;
  }
  bool Lost() {
    std::lock_guard<std::recursive_mutex> G(FApiLock);
    return !FOutput || FOutput->Lost();
  }
  // Opens the device again; a JACK device comes back on whatever server runs now, at
  // that server's rate, which every buffer then steps to.
  bool Restore() {
    std::lock_guard<std::recursive_mutex> G(FApiLock);
    if (!FOutput) {
      std::string Error;
      if (!Open(Error)) return false;
    }
    if (!FOutput->Restore()) return false;
    // Only a changed rate needs work: a 44100 Hz buffer on a device that comes back at 48000 Hz
    // has to step 0.91875 source frames per output frame instead of 1 to keep its pitch.
    if (FOutput->Rate() != FRate.load()) {
      NoteRate();
      RestepAll();
    }
    return true;
  }
  HRESULT SetPrimaryFormat(const WAVEFORMATEX* F);
  void GetPrimaryFormat(WAVEFORMATEX& F) {
    std::lock_guard<std::recursive_mutex> G(FApiLock);
    F = FPrimaryFormat;
  }
  // From this call on the mixer thread may enter the buffer at any moment, so it must be fully set
  // up beforehand.
  void AddBuffer(TBuffer* B) {
    std::lock_guard<std::mutex> G(FListLock);
    FBuffers.push_back(B);
  }
  // Render and Ticked hold FListLock while they walk the list, so once this returns neither of
  // them is still inside the buffer and it can be destroyed.
  void RemoveBuffer(TBuffer* B) {
    std::lock_guard<std::mutex> G(FListLock);
    FBuffers.erase(std::remove(FBuffers.begin(), FBuffers.end(), B), FBuffers.end());
  }
  bool Stats(TDeviceStats& S) {
    std::lock_guard<std::recursive_mutex> G(FApiLock);
    if (!FOutput) return false;
    S.FramesPlayed = FOutput->FramesPlayed();
    S.Underruns = FOutput->Underruns();
    S.Callbacks = FOutput->Callbacks();
    S.BackendUnderflows = FOutput->BackendUnderflows();
    S.Rate = FOutput->Rate();
    S.Channels = FOutput->Channels();
    S.PeriodFrames = FOutput->PeriodFrames();
    return true;
  }
  // Copies the rate into an atomic so that Rate() can be read without FApiLock. Restep needs this:
  // it runs under a buffer's FLock, where taking FApiLock would reverse the lock order.
  void NoteRate() {
    if (FOutput) FRate = FOutput->Rate();
  }
  // The primary buffer's volume and pan, over the whole mix from the next period on.
  void SetPrimaryLevel(LONG Volume, LONG Pan) { FPrimaryLevel = PackLevel(Volume, Pan); }

  const TOutputDeviceInfo FInfo;
  int FRefs = 0;                // under the registry lock
  TBuffer* FPrimary = nullptr;  // under the registry lock

 private:
  void RestepAll();

  // Both values lie within -10000 to 10000 and so fit 16 bits each. A volume of -600 and a pan of
  // 200 pack to 0xFDA800C8; Render casts each half back to int16_t to recover the sign.
  static uint32_t PackLevel(LONG Volume, LONG Pan) { return uint32_t(uint16_t(Volume)) << 16 | uint16_t(Pan); }

  std::recursive_mutex FApiLock;  // serialises the calls that restart the output
  std::unique_ptr<TSoundOutput> FOutput;
  WAVEFORMATEX FPrimaryFormat{};
  std::atomic<int> FRate{44100};
  std::mutex FListLock;  // the buffer list; the mixer thread holds it while it mixes
  std::vector<TBuffer*> FBuffers;
  // The primary buffer's volume and pan in one word, read once per period; the mixer
  // thread keeps the gains of the last word it saw.
  std::atomic<uint32_t> FPrimaryLevel{0};
  // Zero is the packed form of volume 0 and pan 0, which matches the unity gains FPrimaryGains
  // starts with, so the first period needs no calculation.
  uint32_t FSeenLevel = 0;
  TMixGains FPrimaryGains;
};

// Guards the device map and, in each device, FRefs and FPrimary. It is not recursive, so
// AcquireDevice, ReleaseDevice and AddDeviceRef must be called without it, and so must anything
// that creates or deletes a buffer.
std::mutex RegistryLock;
std::map<std::string, TDevice*>& Devices() {
  static std::map<std::string, TDevice*> M;
  return M;
}

// Returns a device with one reference counted for the caller, either the one already registered
// under the key or a newly opened one. Result is written only on failure. The lock is held through
// the opening, so two simultaneous requests for one device cannot open it twice.
TDevice* AcquireDevice(const TOutputDeviceInfo& Info, HRESULT& Result) {
  std::lock_guard<std::mutex> G(RegistryLock);
  const std::string Key = std::string(ModuleName(Info.Backend)) + ":" + Info.Name;
  auto It = Devices().find(Key);
  if (It != Devices().end()) {
    ++It->second->FRefs;
    return It->second;
  }
  auto* D = new TDevice(Info);
  std::string Error;
  if (!D->Open(Error)) {
    LogMessage("DirectSound: the device \"" + Info.Name + "\" cannot be opened: " + Error);
    delete D;
    Result = DSERR_ALLOCATED;
    return nullptr;
  }
  // Has to happen before the device is handed out, since buffers compute their step from the noted
  // rate as they are constructed.
  D->NoteRate();
  D->FRefs = 1;
  Devices()[Key] = D;
  return D;
}

void ReleaseDevice(TDevice* D) {
  bool Last = false;
  {
    std::lock_guard<std::mutex> G(RegistryLock);
    // The entry leaves the map in the same locked section in which the count reaches zero, so a
    // later AcquireDevice cannot find a device that is about to go.
    if (--D->FRefs == 0) {
      for (auto It = Devices().begin(); It != Devices().end(); ++It)
        if (It->second == D) {
          Devices().erase(It);
          break;
        }
      Last = true;
    }
  }
  // Closing and deleting wait until the registry lock is released, so that shutting down one
  // output does not hold up calls concerning the others.
  if (Last) {
    D->Close();
    delete D;
  }
}

void AddDeviceRef(TDevice* D) {
  std::lock_guard<std::mutex> G(RegistryLock);
  ++D->FRefs;
}

// ---------------------------------------------------------------------------------

class TBuffer;

// The notification interface of a buffer, living as a member inside it. Its reference calls go to
// the owner, so holding this pointer keeps the whole buffer alive and there is no separate count;
// QueryInterface on it reaches the buffer's other interfaces too.
class TNotify : public IDirectSoundNotify {
 public:
  explicit TNotify(TBuffer* Owner) : FOwner(Owner) {}
  HRESULT QueryInterface(REFIID Riid, void** Object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT SetNotificationPositions(DWORD Count, LPCDSBPOSITIONNOTIFY Positions) override;

 private:
  TBuffer* FOwner;
};

// The 3D interface, also a member of its buffer and sharing the buffer's count. It stores no
// parameters: reads take a copy through Get3D and changes go through Set3D, where they are checked
// and locked.
class T3DBuffer : public IDirectSound3DBuffer {
 public:
  explicit T3DBuffer(TBuffer* Owner) : FOwner(Owner) {}
  HRESULT QueryInterface(REFIID Riid, void** Object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetAllParameters(DS3DBUFFER* Params) override;
  HRESULT GetConeAngles(DWORD* InsideConeAngle, DWORD* OutsideConeAngle) override;
  HRESULT GetConeOrientation(D3DVECTOR* Orientation) override;
  HRESULT GetConeOutsideVolume(LONG* ConeOutsideVolume) override;
  HRESULT GetMaxDistance(float* MaxDistance) override;
  HRESULT GetMinDistance(float* MinDistance) override;
  HRESULT GetMode(DWORD* Mode) override;
  HRESULT GetPosition(D3DVECTOR* Position) override;
  HRESULT GetVelocity(D3DVECTOR* Velocity) override;
  HRESULT SetAllParameters(const DS3DBUFFER* Params, DWORD Apply) override;
  HRESULT SetConeAngles(DWORD InsideConeAngle, DWORD OutsideConeAngle, DWORD Apply) override;
  HRESULT SetConeOrientation(float X, float Y, float Z, DWORD Apply) override;
  HRESULT SetConeOutsideVolume(LONG ConeOutsideVolume, DWORD Apply) override;
  HRESULT SetMaxDistance(float MaxDistance, DWORD Apply) override;
  HRESULT SetMinDistance(float MinDistance, DWORD Apply) override;
  HRESULT SetMode(DWORD Mode, DWORD Apply) override;
  HRESULT SetPosition(float X, float Y, float Z, DWORD Apply) override;
  HRESULT SetVelocity(float X, float Y, float Z, DWORD Apply) override;

 private:
  TBuffer* FOwner;
};

// The place of a 3D buffer, as the interface gives and takes it.
DS3DBUFFER Default3D() {
  // These values leave the sound unaltered: at the listener's position, within a minimum distance
  // of 1, and with a full 360-degree cone. They agree with the defaults of TPlacement, so
  // F3DParams and FPlacement start out equal in meaning.
  DS3DBUFFER P{};
  P.dwSize = sizeof(DS3DBUFFER);
  P.dwInsideConeAngle = 360;
  P.dwOutsideConeAngle = 360;
  P.vConeOrientation = {0, 0, 1};
  P.flMinDistance = 1;
  P.flMaxDistance = 1e9f;
  P.dwMode = DS3DMODE_NORMAL;
  return P;
}

// Tests the whole set at once, so a change of one parameter is judged together with the rest. The
// distances must be above zero because the level is computed from their ratio, and NaN or infinity
// is refused before it can reach the gains.
bool Valid3D(const DS3DBUFFER& P) {
  auto Finite = [](const D3DVECTOR& V) { return std::isfinite(V.x) && std::isfinite(V.y) && std::isfinite(V.z); };
  return Finite(P.vPosition) && Finite(P.vVelocity) && Finite(P.vConeOrientation) && std::isfinite(P.flMinDistance) &&
         std::isfinite(P.flMaxDistance) && P.flMinDistance > 0 && P.flMaxDistance > 0 && P.dwInsideConeAngle <= 360 &&
         P.dwOutsideConeAngle <= 360 && P.lConeOutsideVolume >= DSBVOLUME_MIN &&
         P.lConeOutsideVolume <= DSBVOLUME_MAX && P.dwMode <= DS3DMODE_DISABLE;
}

class TBuffer : public IDirectSoundBuffer {
 public:
  // Secondary buffers rely on CreateSoundBuffer having checked the format and size. The buffer
  // takes its own device reference, which lets it outlive the DirectSound object that made it.
  TBuffer(TDevice* Device, int Level, const DSBUFFERDESC& Desc, bool Primary)
      : FDevice(Device), FFlags(Desc.dwFlags), FPrimary(Primary), FLevel(Level), FNotify(this), F3D(this) {
    AddDeviceRef(Device);
    // A primary buffer has no samples and is not mixed: it stands for the device's format and its
    // volume and pan. FSize stays 0 and it is not put on the device's list.
    if (Primary) return;
    const WAVEFORMATEX* F = Desc.lpwfxFormat;
    // A plain format is copied only as far as its 18 header bytes, since the caller's memory may
    // end there. Its cbSize is then cleared, so that GetFormat reports 18 bytes and no extra ones.
    std::memcpy(&FFormat, F, F->wFormatTag == WAVE_FORMAT_EXTENSIBLE ? sizeof(WAVEFORMATEXTENSIBLE) : 18);
    if (F->wFormatTag != WAVE_FORMAT_EXTENSIBLE) FFormat.Format.cbSize = 0;
    FBlock = F->nBlockAlign;
    FSize = Desc.dwBufferBytes;
    // Silence is the middle of the range for unsigned 8-bit samples, 0x80, and zero for the signed
    // and float formats.
    FData.assign(FSize, F->wBitsPerSample == 8 ? 0x80 : 0);
    // The mixer keeps this raw pointer, so FData must not be resized or reassigned after
    // construction.
    FMix.Data = FData.data();
    // Bytes beyond the last whole frame are not played: 10 bytes of 4-byte frames make 2 frames.
    FMix.Frames = FSize / FBlock;
    FMix.Channels = F->nChannels;
    FMix.Bits = F->wBitsPerSample;
    FMix.Float = IsFloatFormat(F);
    FMix.Spread = (FFlags & DSBCAPS_CTRL3D) != 0;
    Restep(true);
    // Comes last, because the mixer thread can reach the buffer as soon as it is listed.
    FDevice->AddBuffer(this);
  }

  ~TBuffer() override {
    // The buffer leaves the mixer's list before its device reference is given back, since
    // ReleaseDevice may delete the device and the list with it.
    if (!FPrimary) FDevice->RemoveBuffer(this);
    ReleaseDevice(FDevice);
  }

  // IUnknown
  HRESULT QueryInterface(REFIID Riid, void** Object) override {
    if (!Object) return DSERR_INVALIDPARAM;
    *Object = nullptr;
    // The pointers to FNotify and F3D refer to members of this object, and the AddRef below counts
    // on the buffer itself. A primary buffer offers no notifications, and the 3D interface needs
    // DSBCAPS_CTRL3D at creation.
    if (SameGuid(Riid, IID_IUnknown) || SameGuid(Riid, IID_IDirectSoundBuffer)) {
      *Object = static_cast<IDirectSoundBuffer*>(this);
    } else if (SameGuid(Riid, IID_IDirectSoundNotify) && !FPrimary) {
      *Object = static_cast<IDirectSoundNotify*>(&FNotify);
    } else if (SameGuid(Riid, IID_IDirectSound3DBuffer) && (FFlags & DSBCAPS_CTRL3D)) {
      *Object = static_cast<IDirectSound3DBuffer*>(&F3D);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++FRefs; }
  ULONG Release() override {
    const ULONG R = --FRefs;
    if (R == 0) {
      if (FPrimary) {
        // The scope of this lock must close before the delete below, as the destructor reaches
        // ReleaseDevice, which takes the same lock.
        std::lock_guard<std::mutex> G(RegistryLock);
        if (FDevice->FPrimary == this) {
          FDevice->FPrimary = nullptr;
          // The next primary buffer starts at 0 dB and centre, and so does the mix.
          FDevice->SetPrimaryLevel(0, 0);
        }
      }
      // A secondary buffer released while playing still signals its stop events this way before
      // its memory goes.
      Stop();
      delete this;
    }
    return R;
  }

  HRESULT GetCaps(LPDSBCAPS Caps) override {
    if (!Caps || Caps->dwSize < sizeof(DSBCAPS)) return DSERR_INVALIDPARAM;
    Caps->dwFlags = (FFlags & ~DSBCAPS_LOCHARDWARE) | DSBCAPS_LOCSOFTWARE;
    Caps->dwBufferBytes = FPrimary ? PrimaryBytes() : FSize;
    Caps->dwUnlockTransferRate = 0;
    Caps->dwPlayCpuOverhead = 0;
    return DS_OK;
  }

  HRESULT GetCurrentPosition(DWORD* Play, DWORD* Write) override {
    if (FPrimary) {
      // There is no real primary memory, so the frames played are laid over an imaginary ring of
      // PrimaryBytes. With 4-byte frames and 17640 bytes, frame 5000 gives 20000 % 17640 = 2360.
      const DWORD Bytes = PrimaryBytes();
      WAVEFORMATEX F;
      FDevice->GetPrimaryFormat(F);
      const DWORD Pos = DWORD(FDevice->FramesPlayed() * F.nBlockAlign % Bytes);
      if (Play) *Play = Pos;
      if (Write) *Write = Pos;
      return DS_OK;
    }
    // Read before FLock is taken, because FramesPlayed takes FApiLock. RestepAll reaches the
    // buffers' locks with FApiLock held, so the opposite order here could deadlock.
    const uint64_t Heard = FDevice->FramesPlayed();
    std::lock_guard<std::mutex> G(FLock);
    const double U = CursorAt(Heard);
    if (Play) *Play = DWORD(Wrap(std::floor(U)) * FBlock);
    if (Write) {
      // The write cursor is where the mixer will read next, not where the device is playing. When
      // resampling, the mixer has also looked 8 frames further, and data written there would come
      // too late: position 100 with 4-byte frames reports byte 432.
      double W = std::floor(FMix.Pos);
      if (FPlaying && !MixIsDirect(FMix)) W += ResamplerLookAhead;
      *Write = DWORD(Wrap(W) * FBlock);
    }
    return DS_OK;
  }

  HRESULT GetFormat(LPWAVEFORMATEX Format, DWORD SizeAllocated, DWORD* SizeWritten) override {
    WAVEFORMATEXTENSIBLE F{};
    if (FPrimary)
      FDevice->GetPrimaryFormat(F.Format);
    else
      F = FFormat;
    const DWORD Size = 18 + F.Format.cbSize;
    // A null Format asks for the size alone, so that the caller can allocate and call again;
    // SizeWritten is required in that case.
    if (!Format) {
      if (!SizeWritten) return DSERR_INVALIDPARAM;
      *SizeWritten = Size;
      return DS_OK;
    }
    if (SizeAllocated < Size) return DSERR_INVALIDPARAM;
    std::memcpy(Format, &F, Size);
    if (SizeWritten) *SizeWritten = Size;
    return DS_OK;
  }

  HRESULT GetVolume(LONG* Volume) override {
    if (!Volume) return DSERR_INVALIDPARAM;
    if (!(FFlags & DSBCAPS_CTRLVOLUME) && !FPrimary) return DSERR_CONTROLUNAVAIL;
    std::lock_guard<std::mutex> G(FLock);
    *Volume = FVolume;
    return DS_OK;
  }
  HRESULT GetPan(LONG* Pan) override {
    if (!Pan) return DSERR_INVALIDPARAM;
    if (!(FFlags & DSBCAPS_CTRLPAN) && !FPrimary) return DSERR_CONTROLUNAVAIL;
    std::lock_guard<std::mutex> G(FLock);
    *Pan = FPan;
    return DS_OK;
  }
  HRESULT GetFrequency(DWORD* Frequency) override {
    if (!Frequency) return DSERR_INVALIDPARAM;
    if (FPrimary) return DSERR_INVALIDCALL;
    if (!(FFlags & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
    std::lock_guard<std::mutex> G(FLock);
    *Frequency = FFrequency ? FFrequency : FFormat.Format.nSamplesPerSec;
    return DS_OK;
  }

  HRESULT GetStatus(DWORD* Status) override {
    if (!Status) return DSERR_INVALIDPARAM;
    // Lost() takes FApiLock, so it is asked before FLock. A lost device hides the playing state:
    // the caller sees the lost flag alone.
    if (FDevice->Lost()) {
      *Status = DSBSTATUS_BUFFERLOST;
      return DS_OK;
    }
    std::lock_guard<std::mutex> G(FLock);
    *Status = FPlaying ? DSBSTATUS_PLAYING | (FLooping ? DSBSTATUS_LOOPING : 0) : 0;
    return DS_OK;
  }

  HRESULT Initialize(void*, LPCDSBUFFERDESC) override { return DSERR_ALREADYINITIALIZED; }

  // Hands out a private copy of the range instead of the buffer's memory; Unlock writes it back.
  // The mixer therefore does not see half-written data, and several locks can be open at once,
  // each with its own copy. The output parameters are cleared first, so a failing call leaves them
  // null and zero.
  HRESULT Lock(DWORD Offset, DWORD Bytes, LPVOID* Ptr1, DWORD* Bytes1, LPVOID* Ptr2, DWORD* Bytes2,
               DWORD Flags) override {
    if (!Ptr1 || !Bytes1) return DSERR_INVALIDPARAM;
    *Ptr1 = nullptr;
    *Bytes1 = 0;
    if (Ptr2) *Ptr2 = nullptr;
    if (Bytes2) *Bytes2 = 0;
    if (FPrimary) return DSERR_INVALIDCALL;
    if (FDevice->Lost()) return DSERR_BUFFERLOST;
    // GetCurrentPosition takes FLock itself, so it has to be called before the lock further down.
    // If DSBLOCK_ENTIREBUFFER is also set, it overrides the offset found here.
    if (Flags & DSBLOCK_FROMWRITECURSOR) {
      DWORD Write = 0;
      GetCurrentPosition(nullptr, &Write);
      Offset = Write;
    }
    if (Flags & DSBLOCK_ENTIREBUFFER) {
      Offset = 0;
      Bytes = FSize;
    }
    if (Bytes == 0 || Bytes > FSize || Offset >= FSize) return DSERR_INVALIDPARAM;
    auto Rec = std::make_unique<TLockRec>();
    Rec->Offset = Offset;
    // A range that runs past the end continues at the start: 300 bytes from offset 900 of a
    // 1000-byte buffer give parts of 100 and 200. A caller that does not pass both Ptr2 and Bytes2
    // gets the first part alone.
    Rec->Len1 = std::min(Bytes, FSize - Offset);
    Rec->Len2 = (Ptr2 && Bytes2) ? Bytes - Rec->Len1 : 0;
    Rec->Staging.resize(size_t(Rec->Len1) + Rec->Len2);
    {
      std::lock_guard<std::mutex> G(FLock);
      // The present contents are copied in, so bytes the caller leaves untouched are written back
      // as they were at the time of the lock.
      std::memcpy(Rec->Staging.data(), FData.data() + Offset, Rec->Len1);
      if (Rec->Len2) std::memcpy(Rec->Staging.data() + Rec->Len1, FData.data(), Rec->Len2);
      *Ptr1 = Rec->Staging.data();
      *Bytes1 = Rec->Len1;
      if (Rec->Len2) {
        *Ptr2 = Rec->Staging.data() + Rec->Len1;
        *Bytes2 = Rec->Len2;
      }
      // Moving the record into the list does not move its staging memory, so the pointers already
      // given to the caller stay valid until Unlock erases the record.
      FLocks.push_back(std::move(Rec));
    }
    return DS_OK;
  }

  HRESULT Unlock(LPVOID Ptr1, DWORD Bytes1, LPVOID Ptr2, DWORD Bytes2) override {
    if (FPrimary) return DSERR_INVALIDCALL;
    std::lock_guard<std::mutex> G(FLock);
    // The lock is recognised by its staging address. Ptr2 may be null, in which case the second
    // part is dropped; a pointer that belongs to no open lock ends in DSERR_INVALIDPARAM with
    // nothing written.
    for (auto It = FLocks.begin(); It != FLocks.end(); ++It) {
      TLockRec& R = **It;
      uint8_t* P1 = R.Staging.data();
      uint8_t* P2 = R.Len2 ? R.Staging.data() + R.Len1 : nullptr;
      if (Ptr1 != P1 || (Ptr2 && Ptr2 != P2)) continue;
      // Only what was locked is committed, whatever the caller claims.
      const DWORD N1 = std::min(Bytes1, R.Len1);
      const DWORD N2 = Ptr2 ? std::min(Bytes2, R.Len2) : 0;
      std::memcpy(FData.data() + R.Offset, P1, N1);
      // The second part always belongs at the start of the buffer, since it exists only where the
      // range wrapped.
      if (N2) std::memcpy(FData.data(), P2, N2);
      FLocks.erase(It);
      return DS_OK;
    }
    return DSERR_INVALIDPARAM;
  }

  HRESULT Play(DWORD, DWORD, DWORD Flags) override {
    if (FDevice->Lost()) return DSERR_BUFFERLOST;
    std::lock_guard<std::mutex> G(FLock);
    if (FPrimary) {
      FPlaying = true;
      FLooping = true;
      return DS_OK;
    }
    // The looping flag is taken over even while the buffer plays, so a second Play can turn a loop
    // into a one-shot or back without moving the position.
    FLooping = (Flags & DSBPLAY_LOOPING) != 0;
    FMix.Looping = FLooping;
    if (!FPlaying) {
      // A sound that ran to its end starts over from frame 0; one that was stopped goes on from
      // where Stop left it.
      if (FMix.Ended || FMix.Pos >= double(FMix.Frames)) SetPosLocked(0);
      FMix.Ended = false;
      FHistory.clear();
      FPlaying = true;
    }
    return DS_OK;
  }

  HRESULT SetCurrentPosition(DWORD NewPosition) override {
    if (FPrimary) return DSERR_INVALIDCALL;
    if (NewPosition >= FSize) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> G(FLock);
    // The integer division rounds down to a whole frame: byte 10 with 4-byte frames is frame 2.
    SetPosLocked(double(NewPosition / FBlock));
    FMix.Ended = false;
    return DS_OK;
  }

  HRESULT SetFormat(const WAVEFORMATEX* Format) override {
    if (!FPrimary) return DSERR_INVALIDCALL;
    // The cooperative level comes from the DirectSound object, which hands it on at creation and
    // whenever it changes. The format belongs to the shared device, so a change affects all that
    // plays on it.
    if (FLevel < int(DSSCL_PRIORITY)) return DSERR_PRIOLEVELNEEDED;
    return FDevice->SetPrimaryFormat(Format);
  }

  HRESULT SetVolume(LONG Volume) override {
    if (!(FFlags & DSBCAPS_CTRLVOLUME) && !FPrimary) return DSERR_CONTROLUNAVAIL;
    if (Volume < DSBVOLUME_MIN || Volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> G(FLock);
    FVolume = Volume;
    // For a secondary buffer this refreshes the side gains and marks the placement gains stale. A
    // primary buffer is not mixed itself, so its level goes to the device on the next line.
    Regain();
    if (FPrimary) FDevice->SetPrimaryLevel(FVolume, FPan);
    return DS_OK;
  }
  HRESULT SetPan(LONG Pan) override {
    if (!(FFlags & DSBCAPS_CTRLPAN) && !FPrimary) return DSERR_CONTROLUNAVAIL;
    if (Pan < DSBPAN_LEFT || Pan > DSBPAN_RIGHT) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> G(FLock);
    FPan = Pan;
    Regain();
    if (FPrimary) FDevice->SetPrimaryLevel(FVolume, FPan);
    return DS_OK;
  }
  HRESULT SetFrequency(DWORD Frequency) override {
    if (FPrimary) return DSERR_INVALIDCALL;
    if (!(FFlags & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
    if (Frequency != DSBFREQUENCY_ORIGINAL && (Frequency < DSBFREQUENCY_MIN || Frequency > DSBFREQUENCY_MAX))
      return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> G(FLock);
    FFrequency = Frequency;
    // A playing buffer glides to the new rate, which avoids a jump in the sound; a stopped one
    // takes it at once, so the next Play starts at the right pitch.
    Restep(!FPlaying);
    return DS_OK;
  }

  HRESULT Stop() override {
    // Stop events are gathered under the lock and signalled after it, so a thread woken by one can
    // call back into this buffer without waiting for Stop to let go.
    std::vector<HANDLE> StopEvents;
    {
      const uint64_t Heard = FPrimary ? 0 : FDevice->FramesPlayed();
      std::lock_guard<std::mutex> G(FLock);
      if (!FPlaying) return DS_OK;
      FPlaying = false;
      if (!FPrimary) {
        // What the mixer took ahead of the device is still to be heard and cannot be taken
        // back: the buffer goes on after it, so that nothing sounds twice on the next Play.
        const double U = FHistory.empty() ? CursorAt(Heard) : std::max(CursorAt(Heard), FHistory.back().End);
        // With a 1000-frame buffer and U at 2480.5 the next Play begins at frame 480. Dropping the
        // fraction also lets a source at the device's rate take the exact frame-for-frame path
        // again.
        SetPosLocked(Wrap(std::floor(U)));
        for (const auto& N : FNotifies)
          if (N.dwOffset == DSBPN_OFFSETSTOP) StopEvents.push_back(N.hEventNotify);
      }
    }
    for (HANDLE E : StopEvents) SetEvent(E);
    return DS_OK;
  }

  HRESULT Restore() override {
    if (!FDevice->Lost()) return DS_OK;
    return FDevice->Restore() ? DS_OK : DSERR_BUFFERLOST;
  }

  HRESULT SetNotificationPositions(DWORD Count, LPCDSBPOSITIONNOTIFY Positions) {
    if (Count > 0 && !Positions) return DSERR_INVALIDPARAM;
    // The whole list is checked before anything is stored, so a bad entry leaves the former
    // notifications in place. A Count of 0 clears them.
    for (DWORD I = 0; I < Count; ++I) {
      if (Positions[I].dwOffset != DSBPN_OFFSETSTOP && Positions[I].dwOffset >= FSize) return DSERR_INVALIDPARAM;
      if (!Positions[I].hEventNotify) return DSERR_INVALIDPARAM;
    }
    std::lock_guard<std::mutex> G(FLock);
    if (FPlaying) return DSERR_INVALIDCALL;
    FNotifies.assign(Positions, Positions + Count);
    return DS_OK;
  }

  // The mixer thread, under the device's list lock.
  void MixInto(float* Out, int Frames, int Channels, uint64_t FirstFrame) {
    std::lock_guard<std::mutex> G(FLock);
    // After the mixer has consumed the end of a one-shot sound, FPlaying stays true until Tick
    // finds that its last frame was heard; meanwhile nothing more is mixed.
    if (!FPlaying || FMix.Ended) return;
    // Placement gains depend on the volume, the 3D parameters and the number of output channels,
    // and are recomputed only when one of these changed. Regain and Set3D set FPlaceChanged for
    // the first two.
    if (FMix.Spread && (FPlaced != Channels || FPlaceChanged)) {
      PlacementGains(FPlacement, FVolume, Channels, FMix.Gains);
      FPlaced = Channels;
      FPlaceChanged = false;
    }
    // Total does not drop at a loop, so Start and End keep growing across wraps. At a step of 0.5,
    // a block of 480 output frames is recorded with an End 240 above its Start.
    const double Start = FOrigin + FMix.Total;
    const int N = MixSource(FMix, Out, Frames, Channels);
    if (N <= 0) return;
    // Tick normally removes chunks that have been heard; this limit keeps the list bounded when
    // the device takes many blocks between ticks.
    if (FHistory.size() >= 64) FHistory.erase(FHistory.begin());
    FHistory.push_back({FirstFrame, N, Start, FOrigin + FMix.Total});
  }

  void Tick(uint64_t Heard, std::vector<HANDLE>& Events) {
    std::lock_guard<std::mutex> G(FLock);
    if (!FPlaying || FPrimary) return;
    // U counts frames without taking off wraps, so the comparisons below also hold when the buffer
    // looped since the last tick.
    const double U = CursorAt(Heard);
    const double Len = double(FMix.Frames);
    // Position events whose offset the play cursor passed since the last tick, in the
    // order in which it passed them.
    std::vector<std::pair<double, HANDLE>> Passed;
    for (const auto& N : FNotifies) {
      if (N.dwOffset == DSBPN_OFFSETSTOP) continue;
      const double O = double(N.dwOffset / FBlock);
      // With 1000 frames, an offset at frame 200 and the last look at 1150, this gives 200 + 0 +
      // 1000 = 1200, signalled if U has reached it. The crossing lies strictly after FNotifyU, so
      // an offset met exactly at one tick is not signalled again at the next, nor is one at the
      // very position where playing starts.
      const double First = O + Len * std::floor((FNotifyU - O) / Len) + Len;  // first crossing after FNotifyU
      if (First <= U) Passed.push_back({First, N.hEventNotify});
    }
    FNotifyU = U;
    std::sort(Passed.begin(), Passed.end(), [](const auto& A, const auto& B) { return A.first < B.first; });
    for (const auto& P : Passed) Events.push_back(P.second);
    // A one-shot buffer stops once its last frame has been heard.
    if (FMix.Ended && !FHistory.empty() && Heard >= FHistory.back().DevFrame + uint64_t(FHistory.back().Frames)) {
      // FMix.Ended stays set, which is how the next Play knows to begin at frame 0. The stop
      // events are queued after the position events, in the order in which the listener heard
      // them.
      FPlaying = false;
      FHistory.clear();
      for (const auto& N : FNotifies)
        if (N.dwOffset == DSBPN_OFFSETSTOP) Events.push_back(N.hEventNotify);
    }
    // The last chunk is kept even when it has been heard in full: CursorAt needs its End to hold
    // the cursor there until more is mixed.
    while (FHistory.size() > 1 && FHistory.front().DevFrame + uint64_t(FHistory.front().Frames) <= Heard)
      FHistory.erase(FHistory.begin());
  }

  // A new device rate, or a new frequency; Jump skips the glide.
  void Restep(bool Jump) {
    // FFrequency of 0 means the buffer's own rate. The step is source frames per output frame:
    // 22050 Hz on a 44100 Hz device gives 0.5. The caller holds FLock, except in the constructor,
    // where no other thread knows the buffer yet.
    const double Own = FFrequency ? FFrequency : FFormat.Format.nSamplesPerSec;
    const double Step = Own / double(std::max(1, FDevice->Rate()));
    SetMixStep(FMix, Step);
    if (Jump) {
      // SetMixStep has only set up a glide; writing Step and clearing StepDelta puts the new rate
      // into force from the next frame.
      FMix.Step = Step;
      FMix.StepDelta = 0;
    }
  }
  // Takes FLock itself, so it must not be called with it held. RestepAll calls it under FListLock,
  // the same nesting the mixer uses.
  void RestepLocked() {
    std::lock_guard<std::mutex> G(FLock);
    Restep(true);
  }

  // The 3D parameters; every change is heard from the next period on.
  DS3DBUFFER Get3D() {
    std::lock_guard<std::mutex> G(FLock);
    return F3DParams;
  }
  HRESULT Set3D(const DS3DBUFFER& P) {
    // A refused set changes nothing, so the parameters last accepted stay in force.
    if (!Valid3D(P)) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> G(FLock);
    // The set is kept in two forms: F3DParams as given, for reading back, and FPlacement for
    // PlacementGains. Velocity is held in the first alone. The size is rewritten because the
    // caller may have passed a larger structure than the one stored.
    F3DParams = P;
    F3DParams.dwSize = sizeof(DS3DBUFFER);
    FPlacement.X = P.vPosition.x;
    FPlacement.Y = P.vPosition.y;
    FPlacement.Z = P.vPosition.z;
    FPlacement.MinDistance = P.flMinDistance;
    FPlacement.MaxDistance = P.flMaxDistance;
    FPlacement.ConeX = P.vConeOrientation.x;
    FPlacement.ConeY = P.vConeOrientation.y;
    FPlacement.ConeZ = P.vConeOrientation.z;
    FPlacement.InsideAngle = P.dwInsideConeAngle;
    FPlacement.OutsideAngle = P.dwOutsideConeAngle;
    FPlacement.OutsideVolume = P.lConeOutsideVolume;
    // Head-relative mode is treated like the normal one: with the listener fixed at the origin and
    // facing +Z, both mean the same place.
    FPlacement.Centred = P.dwMode == DS3DMODE_DISABLE;
    FPlaceChanged = true;
    return DS_OK;
  }

  bool IsPrimary() const { return FPrimary; }
  void SetLevel(int Level) { FLevel = Level; }

 private:
  // One open lock: where it starts in the buffer and the staging copy, in which the Len2 bytes of
  // the wrapped part directly follow the Len1 bytes of the first.
  struct TLockRec {
    DWORD Offset = 0;
    DWORD Len1 = 0;
    DWORD Len2 = 0;
    std::vector<uint8_t> Staging;
  };
  // Output frames [DevFrame, DevFrame + Frames) carried source positions Start..End
  // (frames since the origin, wraps not taken off).
  struct TChunk {
    uint64_t DevFrame;
    int Frames;
    double Start;
    double End;
  };

  DWORD PrimaryBytes() {
    WAVEFORMATEX F;
    FDevice->GetPrimaryFormat(F);
    // A tenth of a second, rounded down to whole frames and at least one frame, so that the modulo
    // in GetCurrentPosition has a divisor above zero. At 44100 Hz, stereo, 16 bits: 176400 / 10 =
    // 17640 bytes.
    return std::max<DWORD>(F.nAvgBytesPerSec / 10 / F.nBlockAlign * F.nBlockAlign, F.nBlockAlign);
  }

  double Wrap(double Frames) const {
    const double Len = double(std::max<uint32_t>(FMix.Frames, 1));
    // A modulo that also works below zero: -250 in 1000 frames becomes 750. For a tiny negative
    // value the addition can round up to Len itself, which would lie outside the buffer, hence the
    // test on the next line.
    const double W = Frames - Len * std::floor(Frames / Len);
    return W >= Len ? 0 : W;
  }

  // The position heard at output frame Heard; never behind the last answer.
  double CursorAt(uint64_t Heard) {
    // Needs FLock held. When the buffer is stopped, or nothing has been mixed since the last
    // change of position, the previous answer stands.
    if (FPlaying && !FHistory.empty()) {
      double U;
      const TChunk& First = FHistory.front();
      const TChunk& Last = FHistory.back();
      if (Heard < First.DevFrame) {
        // The device has not reached this buffer's first recorded block yet, so the cursor waits
        // at its start; past the last block it likewise waits at the end.
        U = First.Start;
      } else if (Heard >= Last.DevFrame + uint64_t(Last.Frames)) {
        U = Last.End;
      } else {
        U = Last.End;
        for (const TChunk& C : FHistory)
          if (Heard < C.DevFrame + uint64_t(C.Frames)) {
            // Interpolates within the chunk: device frames 4800 to 5280 carrying source 2400 to
            // 2640 give, at Heard 5040, 2400 + 240 * 240 / 480 = 2520.
            U = C.Start + (C.End - C.Start) * double(Heard - C.DevFrame) / double(C.Frames);
            break;
          }
      }
      // Keeps the cursor from stepping back while playing; moving it backwards takes SetPosLocked,
      // which writes FCursorU directly.
      FCursorU = std::max(FCursorU, U);
    }
    return FCursorU;
  }

  // Moves mixer, cursor and notifications together; the caller holds FLock. Total is left running
  // and the origin shifted instead: with Total at 5000, a move to frame 100 sets FOrigin to -4900,
  // so 480 frames later the position reads 580. Old chunks are dropped because they were measured
  // from the former origin, and setting FNotifyU keeps the jump itself from signalling the offsets
  // it skips.
  void SetPosLocked(double Frame) {
    FMix.Pos = Frame;
    FOrigin = Frame - FMix.Total;
    FCursorU = Frame;
    FNotifyU = Frame;
    FHistory.clear();
  }

  void Regain() {
    // The side gains serve ordinary buffers. A spread one takes its volume from PlacementGains
    // instead, so the flag makes MixInto compute those anew.
    SideGains(FVolume, FPan, FMix.GainLeft, FMix.GainRight);
    FPlaceChanged = true;
  }

  // Starts at 1, the reference that CreateSoundBuffer hands to its caller.
  std::atomic<ULONG> FRefs{1};
  TDevice* FDevice;
  const DWORD FFlags;
  const bool FPrimary;
  // Atomic because SetCooperativeLevel writes it from outside without this buffer's FLock.
  std::atomic<int> FLevel;
  TNotify FNotify;
  T3DBuffer F3D;
  WAVEFORMATEXTENSIBLE FFormat{};
  DWORD FBlock = 1;
  DWORD FSize = 0;
  std::vector<uint8_t> FData;

  std::mutex FLock;  // everything below
  bool FPlaying = false;
  bool FLooping = false;
  TMixSource FMix;
  LONG FVolume = 0;
  LONG FPan = 0;
  DWORD FFrequency = 0;
  DS3DBUFFER F3DParams = Default3D();
  TPlacement FPlacement;
  int FPlaced = 0;  // the output channels the placement gains were made for
  bool FPlaceChanged = true;
  double FOrigin = 0;   // position = origin + FMix.Total
  double FCursorU = 0;  // the play cursor, frames since the origin's zero
  double FNotifyU = 0;  // where the notifications were last looked at
  // Oldest chunk first, as MixInto appends them; CursorAt depends on that order when it takes the
  // first chunk ending after Heard.
  std::vector<TChunk> FHistory;
  std::vector<DSBPOSITIONNOTIFY> FNotifies;
  std::vector<std::unique_ptr<TLockRec>> FLocks;
};

HRESULT TNotify::QueryInterface(REFIID Riid, void** Object) { return FOwner->QueryInterface(Riid, Object); }
ULONG TNotify::AddRef() { return FOwner->AddRef(); }
ULONG TNotify::Release() { return FOwner->Release(); }
HRESULT TNotify::SetNotificationPositions(DWORD Count, LPCDSBPOSITIONNOTIFY Positions) {
  return FOwner->SetNotificationPositions(Count, Positions);
}

HRESULT T3DBuffer::QueryInterface(REFIID Riid, void** Object) { return FOwner->QueryInterface(Riid, Object); }
ULONG T3DBuffer::AddRef() { return FOwner->AddRef(); }
ULONG T3DBuffer::Release() { return FOwner->Release(); }

// Deferred settings take effect at once: there is no listener object to commit them.
HRESULT T3DBuffer::GetAllParameters(DS3DBUFFER* Params) {
  if (!Params || Params->dwSize < sizeof(DS3DBUFFER)) return DSERR_INVALIDPARAM;
  *Params = FOwner->Get3D();
  return DS_OK;
}
HRESULT T3DBuffer::SetAllParameters(const DS3DBUFFER* Params, DWORD) {
  if (!Params || Params->dwSize < sizeof(DS3DBUFFER)) return DSERR_INVALIDPARAM;
  return FOwner->Set3D(*Params);
}

// One parameter read, or changed with the others kept.
template <class TEdit>
HRESULT Change3D(TBuffer* B, TEdit Edit) {
  // Edits a copy and submits it whole, so a value that Valid3D refuses leaves every parameter as
  // it was and its error goes back to the caller.
  DS3DBUFFER P = B->Get3D();
  Edit(P);
  return B->Set3D(P);
}
template <class T, class TRead>
HRESULT Read3D(TBuffer* B, T* Out, TRead Read) {
  if (!Out) return DSERR_INVALIDPARAM;
  *Out = Read(B->Get3D());
  return DS_OK;
}

HRESULT T3DBuffer::GetConeAngles(DWORD* Inside, DWORD* Outside) {
  // Either pointer may be null if the caller wants one angle; both null is an error. Both angles
  // come from one copy, so they belong together.
  if (!Inside && !Outside) return DSERR_INVALIDPARAM;
  const DS3DBUFFER P = FOwner->Get3D();
  if (Inside) *Inside = P.dwInsideConeAngle;
  if (Outside) *Outside = P.dwOutsideConeAngle;
  return DS_OK;
}
HRESULT T3DBuffer::GetConeOrientation(D3DVECTOR* V) {
  return Read3D(FOwner, V, [](const DS3DBUFFER& P) { return P.vConeOrientation; });
}
HRESULT T3DBuffer::GetConeOutsideVolume(LONG* V) {
  return Read3D(FOwner, V, [](const DS3DBUFFER& P) { return P.lConeOutsideVolume; });
}
HRESULT T3DBuffer::GetMaxDistance(float* V) {
  return Read3D(FOwner, V, [](const DS3DBUFFER& P) { return P.flMaxDistance; });
}
HRESULT T3DBuffer::GetMinDistance(float* V) {
  return Read3D(FOwner, V, [](const DS3DBUFFER& P) { return P.flMinDistance; });
}
HRESULT T3DBuffer::GetMode(DWORD* V) {
  return Read3D(FOwner, V, [](const DS3DBUFFER& P) { return P.dwMode; });
}
HRESULT T3DBuffer::GetPosition(D3DVECTOR* V) {
  return Read3D(FOwner, V, [](const DS3DBUFFER& P) { return P.vPosition; });
}
HRESULT T3DBuffer::GetVelocity(D3DVECTOR* V) {
  return Read3D(FOwner, V, [](const DS3DBUFFER& P) { return P.vVelocity; });
}
HRESULT T3DBuffer::SetConeAngles(DWORD Inside, DWORD Outside, DWORD) {
  return Change3D(FOwner, [&](DS3DBUFFER& P) {
    P.dwInsideConeAngle = Inside;
    P.dwOutsideConeAngle = Outside;
  });
}
HRESULT T3DBuffer::SetConeOrientation(float X, float Y, float Z, DWORD) {
  return Change3D(FOwner, [&](DS3DBUFFER& P) { P.vConeOrientation = {X, Y, Z}; });
}
HRESULT T3DBuffer::SetConeOutsideVolume(LONG V, DWORD) {
  return Change3D(FOwner, [&](DS3DBUFFER& P) { P.lConeOutsideVolume = V; });
}
HRESULT T3DBuffer::SetMaxDistance(float V, DWORD) {
  return Change3D(FOwner, [&](DS3DBUFFER& P) { P.flMaxDistance = V; });
}
HRESULT T3DBuffer::SetMinDistance(float V, DWORD) {
  return Change3D(FOwner, [&](DS3DBUFFER& P) { P.flMinDistance = V; });
}
HRESULT T3DBuffer::SetMode(DWORD V, DWORD) {
  return Change3D(FOwner, [&](DS3DBUFFER& P) { P.dwMode = V; });
}
HRESULT T3DBuffer::SetPosition(float X, float Y, float Z, DWORD) {
  return Change3D(FOwner, [&](DS3DBUFFER& P) { P.vPosition = {X, Y, Z}; });
}
// The velocity is kept for the asking; the pitch of a moving source does not change.
HRESULT T3DBuffer::SetVelocity(float X, float Y, float Z, DWORD) {
  return Change3D(FOwner, [&](DS3DBUFFER& P) { P.vVelocity = {X, Y, Z}; });
}

void TDevice::Render(float* Out, int Frames, int Channels, uint64_t FirstFrame) {
  // The block has to be cleared first, since each buffer adds its samples to what is already
  // there.
  std::fill(Out, Out + size_t(Frames) * Channels, 0.0f);
  {
    std::lock_guard<std::mutex> G(FListLock);
    for (TBuffer* B : FBuffers) B->MixInto(Out, Frames, Channels, FirstFrame);
  }
  // One atomic load brings volume and pan together, so a change cannot arrive half done. Relaxed
  // order is enough because no other data is published through this word.
  const uint32_t Level = FPrimaryLevel.load(std::memory_order_relaxed);
  if (Level != FSeenLevel) {
    FSeenLevel = Level;
    FPrimaryGains = MixGainsOf(int16_t(Level >> 16), int16_t(Level & 0xFFFF));
  }
  ScaleMix(Out, Frames, Channels, FPrimaryGains);
}

void TDevice::Ticked(uint64_t FramesPlayed) {
  // Events are collected under the list lock and set after it, so a thread they wake can create,
  // release or refill buffers without running into the lock held here.
  std::vector<HANDLE> Events;
  {
    std::lock_guard<std::mutex> G(FListLock);
    for (TBuffer* B : FBuffers) B->Tick(FramesPlayed, Events);
  }
  for (HANDLE E : Events) SetEvent(E);
}

HRESULT TDevice::SetPrimaryFormat(const WAVEFORMATEX* F) {
  const HRESULT R = CheckFormat(F, 192000);
  if (R != DS_OK) return R;
  std::lock_guard<std::recursive_mutex> G(FApiLock);
  WAVEFORMATEX New;
  // Only rate, channels and bits are kept, as a plain PCM format; an extensible or float format is
  // not reported back in that form by GetPrimaryFormat.
  PcmFormat(New, int(F->nSamplesPerSec), F->nChannels, F->wBitsPerSample);
  // An unchanged format returns before the output is touched, so repeating the call does not
  // interrupt the sound.
  if (New.nSamplesPerSec == FPrimaryFormat.nSamplesPerSec && New.nChannels == FPrimaryFormat.nChannels &&
      New.wBitsPerSample == FPrimaryFormat.wBitsPerSample)
    return DS_OK;
  FPrimaryFormat = New;
  std::string Error;
  if (!FOutput || !FOutput->SetRate(int(New.nSamplesPerSec), New.nChannels, Error)) {
    LogMessage("DirectSound: the device \"" + FInfo.Name + "\" cannot take the new format: " + Error);
    return DSERR_BUFFERLOST;
  }
  // The rate is read back before the buffers are restepped, as each of them computes its step from
  // FRate. They jump to the new step instead of gliding, because the output's own rate has changed
  // under them.
  NoteRate();
  RestepAll();
  return DS_OK;
}

void TDevice::RestepAll() {
  std::lock_guard<std::mutex> G(FListLock);
  for (TBuffer* B : FBuffers) B->RestepLocked();
}

// ---------------------------------------------------------------------------------

class TDirectSound : public IDirectSound {
 public:
  // Takes over the reference counted by AcquireDevice; the destructor gives it back. Buffers hold
  // references of their own, so the device stays open for as long as one of them lives.
  explicit TDirectSound(TDevice* Device) : FDevice(Device) {}
  ~TDirectSound() override { ReleaseDevice(FDevice); }

  HRESULT QueryInterface(REFIID Riid, void** Object) override {
    if (!Object) return DSERR_INVALIDPARAM;
    *Object = nullptr;
    if (!SameGuid(Riid, IID_IUnknown) && !SameGuid(Riid, IID_IDirectSound)) return E_NOINTERFACE;
    *Object = static_cast<IDirectSound*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++FRefs; }
  ULONG Release() override {
    const ULONG R = --FRefs;
    if (R == 0) delete this;
    return R;
  }

  HRESULT CreateSoundBuffer(LPCDSBUFFERDESC Desc, LPDIRECTSOUNDBUFFER* Buffer, LPUNKNOWN Outer) override {
    if (!Buffer) return DSERR_INVALIDPARAM;
    *Buffer = nullptr;
    if (Outer) return DSERR_NOAGGREGATION;
    if (!Desc || Desc->dwSize < sizeof(DSBUFFERDESC)) return DSERR_INVALIDPARAM;
    // A buffer asked for in hardware is mixed in software like the others, 3D buffers
    // too. The listener is not an object of its own: it stays at the origin, facing +Z.
    if ((Desc->dwFlags & DSBCAPS_CTRL3D) && (Desc->dwFlags & DSBCAPS_PRIMARYBUFFER)) return DSERR_CONTROLUNAVAIL;
    if ((Desc->dwFlags & DSBCAPS_CTRL3D) && (Desc->dwFlags & DSBCAPS_CTRLPAN)) return DSERR_INVALIDPARAM;
    if (Desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
      std::lock_guard<std::mutex> G(RegistryLock);
      // A device has one primary buffer for all its users: a further request returns the existing
      // one with another reference and gives it the cooperative level of the object asking now.
      if (FDevice->FPrimary) {
        FDevice->FPrimary->AddRef();
        FDevice->FPrimary->SetLevel(FLevel);
        *Buffer = FDevice->FPrimary;
        return DS_OK;
      }
    }
    if (Desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
      // Constructed before the registry lock is taken, because the constructor's AddDeviceRef
      // takes that lock.
      auto* B = new TBuffer(FDevice, FLevel, *Desc, true);
      std::lock_guard<std::mutex> G(RegistryLock);
      FDevice->FPrimary = B;
      *Buffer = B;
      return DS_OK;
    }
    // The rate limit is lower here than the 192000 Hz accepted for the primary format. The
    // constructor reads the format without further checks, so this test must come first.
    const HRESULT R = CheckFormat(Desc->lpwfxFormat, 100000);
    if (R != DS_OK) return R;
    // The last condition guarantees at least one whole frame, so FMix.Frames is not 0; an
    // eight-channel 32-bit format, for example, needs 32 bytes.
    if (Desc->dwBufferBytes < 4 || Desc->dwBufferBytes > 0x0FFFFFFF ||
        Desc->dwBufferBytes < Desc->lpwfxFormat->nBlockAlign)
      return DSERR_INVALIDPARAM;
    *Buffer = new TBuffer(FDevice, FLevel, *Desc, false);
    return DS_OK;
  }

  HRESULT GetCaps(LPDSCAPS Caps) override {
    if (!Caps || Caps->dwSize != sizeof(DSCAPS)) return DSERR_INVALIDPARAM;
    // Clears all but the leading dwSize, which belongs to the caller; capabilities not set below
    // therefore read as zero.
    std::memset(reinterpret_cast<uint8_t*>(Caps) + 4, 0, sizeof(DSCAPS) - 4);
    Caps->dwFlags = DSCAPS_PRIMARYMONO | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT | DSCAPS_PRIMARY16BIT |
                    DSCAPS_CONTINUOUSRATE | DSCAPS_SECONDARYMONO | DSCAPS_SECONDARYSTEREO | DSCAPS_SECONDARY8BIT |
                    DSCAPS_SECONDARY16BIT;
    Caps->dwMinSecondarySampleRate = DSBFREQUENCY_MIN;
    Caps->dwMaxSecondarySampleRate = DSBFREQUENCY_MAX;
    Caps->dwPrimaryBuffers = 1;
    // A device with speakers behind the listener places 3D buffers around the room; a
    // stereo one only between its two speakers, which the front and rear devices of the
    // drivers need not offer.
    if (FDevice->FInfo.MaxChannels >= 4) {
      Caps->dwMaxHw3DAllBuffers = Caps->dwMaxHw3DStreamingBuffers = Caps->dwMaxHw3DStaticBuffers = Voices3D;
      Caps->dwFreeHw3DAllBuffers = Caps->dwFreeHw3DStreamingBuffers = Caps->dwFreeHw3DStaticBuffers = Voices3D;
    }
    return DS_OK;
  }

  HRESULT DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER, LPDIRECTSOUNDBUFFER* Duplicate) override {
    if (Duplicate) *Duplicate = nullptr;
    return DSERR_UNSUPPORTED;
  }

  HRESULT SetCooperativeLevel(HWND Window, DWORD Level) override {
    // The window is checked for null and not used otherwise. The level matters for the primary
    // buffer's SetFormat, so an existing primary buffer is told at once.
    if (!Window || Level < DSSCL_NORMAL || Level > DSSCL_EXCLUSIVE) return DSERR_INVALIDPARAM;
    FLevel = int(Level);
    std::lock_guard<std::mutex> G(RegistryLock);
    if (FDevice->FPrimary) FDevice->FPrimary->SetLevel(FLevel);
    return DS_OK;
  }

  HRESULT Compact() override { return DS_OK; }
  HRESULT GetSpeakerConfig(DWORD* Config) override {
    if (!Config) return DSERR_INVALIDPARAM;
    *Config = 4;  // stereo
    return DS_OK;
  }
  HRESULT SetSpeakerConfig(DWORD) override { return DS_OK; }
  HRESULT Initialize(LPCGUID) override { return DSERR_ALREADYINITIALIZED; }

  TDevice* Device() const { return FDevice; }

 private:
  std::atomic<ULONG> FRefs{1};
  TDevice* FDevice;
  int FLevel = DSSCL_NORMAL;
};

}  // namespace

HRESULT DirectSoundCreate(LPCGUID Guid, LPDIRECTSOUND* DS, LPUNKNOWN Outer) {
  if (!DS) return DSERR_INVALIDPARAM;
  *DS = nullptr;
  if (Outer) return DSERR_NOAGGREGATION;
  // Info points into this list, so it has to live until the device has been acquired; TDevice
  // keeps its own copy of the entry.
  const std::vector<TOutputDeviceInfo> List = OutputDevices();
  const TOutputDeviceInfo* Info = nullptr;
  // A null pointer and the null GUID both mean the default device, the first in the list. This
  // matches the null GUID under which the enumeration offers its first entry.
  if (!Guid || SameGuid(*Guid, GUID_NULL)) {
    Info = List.empty() ? nullptr : &List[0];
  } else {
    for (const auto& D : List)
      if (SameGuid(GuidOfName(D.Name), *Guid)) Info = &D;
  }
  if (!Info) return DSERR_NODRIVER;
  HRESULT Result = DSERR_ALLOCATED;
  TDevice* Device = AcquireDevice(*Info, Result);
  if (!Device) return Result;
  *DS = new TDirectSound(Device);
  return DS_OK;
}

HRESULT DirectSoundEnumerateA(LPDSENUMCALLBACKA Callback, LPVOID Context) {
  if (!Callback) return DSERR_INVALIDPARAM;
  // A callback returning zero ends the enumeration, which still counts as success; this first
  // entry is offered even when there are no devices.
  if (!Callback(nullptr, "Primary Sound Driver", "", Context)) return DS_OK;
  for (const auto& D : OutputDevices()) {
    // The GUID is a local, so the callback must copy it if it is to be kept after it returns.
    GUID G = GuidOfName(D.Name);
    if (!Callback(&G, D.Name.c_str(), ModuleName(D.Backend), Context)) break;
  }
  return DS_OK;
}

HRESULT DirectSoundEnumerateW(LPDSENUMCALLBACKW Callback, LPVOID Context) {
  if (!Callback) return DSERR_INVALIDPARAM;
  if (!Callback(nullptr, u"Primary Sound Driver", u"", Context)) return DS_OK;
  for (const auto& D : OutputDevices()) {
    GUID G = GuidOfName(D.Name);
    // The UTF-16 strings are held in locals so that their memory lasts through the callback. The
    // GUID comes from the UTF-8 name, hence both variants report the same one.
    const std::u16string Name = Utf8ToUtf16(D.Name), Module = Utf8ToUtf16(ModuleName(D.Backend));
    if (!Callback(&G, Name.c_str(), Module.c_str(), Context)) break;
  }
  return DS_OK;
}

HRESULT DirectSoundCaptureCreate(LPCGUID, LPDIRECTSOUNDCAPTURE* DSC, LPUNKNOWN) {
  // Capture is not offered: the result is always DSERR_NODRIVER and the caller's pointer is
  // cleared, although the capture enumerations do list the input devices.
  if (DSC) *DSC = nullptr;
  return DSERR_NODRIVER;
}

HRESULT DirectSoundCaptureEnumerateA(LPDSENUMCALLBACKA Callback, LPVOID Context) {
  if (!Callback) return DSERR_INVALIDPARAM;
  if (!Callback(nullptr, "Primary Sound Capture Driver", "", Context)) return DS_OK;
  for (const auto& D : InputDevices()) {
    // The prefix gives an input device a different GUID from an output device of the same name.
    GUID G = GuidOfName("capture:" + D.Name);
    if (!Callback(&G, D.Name.c_str(), "", Context)) break;
  }
  return DS_OK;
}

HRESULT DirectSoundCaptureEnumerateW(LPDSENUMCALLBACKW Callback, LPVOID Context) {
  if (!Callback) return DSERR_INVALIDPARAM;
  if (!Callback(nullptr, u"Primary Sound Capture Driver", u"", Context)) return DS_OK;
  for (const auto& D : InputDevices()) {
    GUID G = GuidOfName("capture:" + D.Name);
    const std::u16string Name = Utf8ToUtf16(D.Name);
    if (!Callback(&G, Name.c_str(), u"", Context)) break;
  }
  return DS_OK;
}

bool GetDeviceStats(LPDIRECTSOUND DS, TDeviceStats& Stats) {
  // The cast gives null for a null pointer or for an object that is not this implementation's, and
  // the function then returns false without touching Stats. It also returns false when the device
  // has no open output.
  auto* D = dynamic_cast<TDirectSound*>(DS);
  return D && D->Device()->Stats(Stats);
}

}  // namespace dsound
