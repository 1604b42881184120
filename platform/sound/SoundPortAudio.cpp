// The PortAudio back-end: real cards through ALSA, JACK or PulseAudio. Its callbacks
// only copy between the device and a ring; everything else runs on our threads.
#include <alsa/asoundlib.h>
#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/RealTime.h"
#include "sound/SoundPrivate.h"
#include "win/Log.h"

namespace mmsound {

namespace {

std::mutex PaLock;
int PaUsers = 0;
// Streams left behind because closing them did not return in time (a JACK server that
// went away leaves PortAudio waiting ten minutes for a cycle that never comes). While one
// is left, no new stream is opened: PortAudio would wait the same way, and cannot be
// started anew under it.
std::atomic<int> PaStuck{0};

void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

bool AutoProbed = false;
bool AutoResult = false;

std::string DeviceName(int Index) {
  const PaDeviceInfo* D = Pa_GetDeviceInfo(Index);
  return D && D->name ? D->name : "";
}

// The card of an ALSA device, which PortAudio names "... (hw:N,M)"; -1 for another.
int CardOf(const std::string& Name) {
  const size_t At = Name.rfind("(hw:");
  if (At == std::string::npos || At + 4 >= Name.size() || !isdigit(uint8_t(Name[At + 4]))) return -1;
  return std::atoi(Name.c_str() + At + 4);
}

// A device of the JACK host: it stands for the client of its name.
bool OnJack(const PaDeviceInfo* D) {
  const PaHostApiInfo* Api = Pa_GetHostApiInfo(D->hostApi);
  return Api && Api->type == paJACK;
}

// A device that is one of our own streams' JACK clients (PortAudio leaves out only its own).
bool OwnStream(int Index) {
  const PaDeviceInfo* D = Pa_GetDeviceInfo(Index);
  return D && OnJack(D) && IsStreamJackClient(DeviceName(Index));
}

// OutputDevice names a device by its name, or by "<host API>: <name>".
bool NameMatches(int Index, const std::string& Wanted) {
  const PaDeviceInfo* D = Pa_GetDeviceInfo(Index);
  if (!D || !D->name) return false;
  if (Wanted == D->name) return true;
  const PaHostApiInfo* Api = Pa_GetHostApiInfo(D->hostApi);
  return Api && Api->name && Wanted == std::string(Api->name) + ": " + D->name;
}

}  // namespace

bool PaAcquire() {
  std::lock_guard<std::mutex> G(PaLock);
  if (PaUsers == 0) {
    snd_lib_error_set_handler(&QuietAlsa);
    // Looking for a JACK server must never start one.
    setenv("JACK_NO_START_SERVER", "1", 0);
    PaError Started;
    {
      const TJackHush Quiet;
      Started = Pa_Initialize();
    }
    if (Started != paNoError) return false;
    NoteJackServer(Pa_HostApiTypeIdToHostApiIndex(paJACK) >= 0);
  }
  ++PaUsers;
  return true;
}

void PaRelease() {
  std::lock_guard<std::mutex> G(PaLock);
  if (PaUsers > 0 && --PaUsers == 0) Pa_Terminate();
}

bool PaDefaultOutputWorks() {
  {
    std::lock_guard<std::mutex> G(PaLock);
    if (AutoProbed) return AutoResult;
  }
  bool Works = false;
  if (PaAcquire()) {
    const PaDeviceIndex Dev = Pa_GetDefaultOutputDevice();
    if (Dev != paNoDevice) {
      PaStreamParameters P{};
      P.device = Dev;
      P.channelCount = 2;
      P.sampleFormat = paInt16;
      P.suggestedLatency = Pa_GetDeviceInfo(Dev)->defaultLowOutputLatency;
      PaStream* S = nullptr;
      if (Pa_OpenStream(&S, nullptr, &P, 44100, paFramesPerBufferUnspecified, paNoFlag, nullptr, nullptr) ==
          paNoError) {
        Pa_CloseStream(S);
        Works = true;
      }
    }
    PaRelease();
  }
  std::lock_guard<std::mutex> G(PaLock);
  AutoProbed = true;
  AutoResult = Works;
  return Works;
}

void PaListOutputs(std::vector<TOutputDeviceInfo>& List) {
  if (!PaAcquire()) return;
  const TSoundSettings S = ReadSoundSettings();
  int Chosen = Pa_GetDefaultOutputDevice();
  if (!S.OutputDevice.empty()) {
    Chosen = paNoDevice;
    for (int I = 0; I < Pa_GetDeviceCount(); ++I)
      if (NameMatches(I, S.OutputDevice)) {
        Chosen = I;
        break;
      }
    if (Chosen == paNoDevice)
      LogMessage("Sound settings: OutputDevice \"" + S.OutputDevice + "\" is not a device; the default is used");
    if (Chosen == paNoDevice) Chosen = Pa_GetDefaultOutputDevice();
  }
  // The chosen device first: it stands for the primary device.
  std::vector<int> Order;
  if (Chosen >= 0) Order.push_back(Chosen);
  for (int I = 0; I < Pa_GetDeviceCount(); ++I)
    if (I != Chosen) Order.push_back(I);
  for (int I : Order) {
    const PaDeviceInfo* D = Pa_GetDeviceInfo(I);
    if (!D || D->maxOutputChannels < 1 || OwnStream(I)) continue;
    TOutputDeviceInfo O;
    O.Name = DeviceName(I);
    O.Card = CardOf(O.Name);
    O.Backend = TBackend::PortAudio;
    O.PaDevice = I;
    if (OnJack(D)) O.JackClient = O.Name;
    O.MaxChannels = D->maxOutputChannels;
    O.DefaultRate = int(D->defaultSampleRate);
    List.push_back(O);
  }
  PaRelease();
}

void PaListInputs(std::vector<TInputDeviceInfo>& List) {
  if (!PaAcquire()) return;
  for (int I = 0; I < Pa_GetDeviceCount(); ++I) {
    const PaDeviceInfo* D = Pa_GetDeviceInfo(I);
    if (!D || D->maxInputChannels < 1 || OwnStream(I)) continue;
    TInputDeviceInfo In;
    In.Name = DeviceName(I).substr(0, 31);
    In.Card = CardOf(DeviceName(I));
    In.Kind = TInputKind::PortAudio;
    In.PaDevice = I;
    if (OnJack(D)) In.JackClient = DeviceName(I);
    In.MaxChannels = D->maxInputChannels;
    List.push_back(In);
  }
  PaRelease();
}

namespace {

// What a stream's callback reaches its owner through. PortAudio keeps a pointer to the
// link, not to the owner: the owner detaches before the stream is closed, and a stream
// that cannot be closed keeps its link for good.
struct TPaLink {
  std::atomic<void*> Owner{nullptr};
  std::atomic<int> Busy{0};
};

// The callback's view of the owner for one call: null once the owner has detached. No
// lock, no wait: the owner waits for Busy to drop instead. The call runs in real time.
class TPaCall {
 public:
  explicit TPaCall(TPaLink* Link) : FLink(Link) {
    FLink->Busy.fetch_add(1);
    FOwner = FLink->Owner.load();
  }
  ~TPaCall() { FLink->Busy.fetch_sub(1, std::memory_order_release); }
  template <class T>
  T* Owner() const {
    return static_cast<T*>(FOwner);
  }

 private:
  const TRealTimeScope FRealTime;
  TPaLink* FLink;
  void* FOwner;
};

// How long closing a stream may take before it is left behind.
constexpr auto CloseWait = std::chrono::milliseconds(1000);

// Stops (when Started) and closes Stream on a thread of its own, and waits for it at most
// CloseWait. The owner is detached first, so whatever PortAudio does later never reaches
// it. The closing thread holds a PortAudio reference (taken over from the caller) until
// it returns; when it does not return in time, the stream and its link are left behind,
// logged. True when the stream closed in time.
bool PaCloseStream(PaStream* Stream, std::unique_ptr<TPaLink> Link, bool Started, const std::string& Name) {
  Link->Owner.store(nullptr);
  // The callback is wait-free: one that is inside now leaves at once.
  while (Link->Busy.load() != 0) std::this_thread::yield();
  struct TDone {
    std::mutex Lock;
    std::condition_variable Cond;
    bool Done = false;
    bool LeftBehind = false;
  };
  auto Done = std::make_shared<TDone>();
  std::thread([Stream, Started, Done, L = Link.release()] {
    if (Started) Pa_AbortStream(Stream);
    Pa_CloseStream(Stream);
    // Closed (or given up by PortAudio itself): no callback comes any more.
    delete L;
    PaRelease();
    std::lock_guard<std::mutex> G(Done->Lock);
    Done->Done = true;
    if (Done->LeftBehind) --PaStuck;
    Done->Cond.notify_all();
  }).detach();
  std::unique_lock<std::mutex> G(Done->Lock);
  if (Done->Cond.wait_for(G, CloseWait, [&] { return Done->Done; })) return true;
  Done->LeftBehind = true;
  ++PaStuck;
  LogMessage("PortAudio: the stream of \"" + Name + "\" does not close (its server is gone?); it is left behind");
  return false;
}

class TPaOutput : public TOutputBackend {
 public:
  explicit TPaOutput(TFrameRing* Ring) : TOutputBackend(Ring) { FLink->Owner.store(this); }
  ~TPaOutput() override { Close(); }

  bool Open(const TOutputDeviceInfo& Device, int& Rate, int Channels, std::string& Error) {
    if (!PaAcquire()) {
      Error = "PortAudio cannot be initialised";
      return false;
    }
    FAcquired = true;
    FName = Device.Name;
    if (PaStuck.load() > 0) {
      Error = "PortAudio still waits on a stream of a device that went away";
      return false;
    }
    // Device indexes are those of the list the caller had; the name finds the device
    // again should PortAudio have been started anew since.
    int Dev = Device.PaDevice;
    if (DeviceName(Dev) != Device.Name) {
      Dev = paNoDevice;
      for (int I = 0; I < Pa_GetDeviceCount(); ++I)
        if (DeviceName(I) == Device.Name) Dev = I;
    }
    const PaDeviceInfo* D = Dev >= 0 ? Pa_GetDeviceInfo(Dev) : nullptr;
    if (!D) {
      Error = "the device \"" + Device.Name + "\" is gone";
      return false;
    }
    PaStreamParameters P{};
    P.device = Dev;
    P.channelCount = Channels;
    P.sampleFormat = paFloat32;
    P.suggestedLatency = D->defaultLowOutputLatency;
    // The card's own rate when it does not take the one asked for; the mixer converts.
    if (Pa_IsFormatSupported(nullptr, &P, Rate) != paFormatIsSupported) Rate = int(D->defaultSampleRate);
    const PaError E =
        Pa_OpenStream(&FStream, nullptr, &P, Rate, paFramesPerBufferUnspecified, paNoFlag, &Callback, FLink.get());
    if (E != paNoError) {
      FStream = nullptr;
      Error = std::string("PortAudio: ") + Pa_GetErrorText(E);
      return false;
    }
    if (const PaStreamInfo* Info = Pa_GetStreamInfo(FStream)) FLatency = int(Info->outputLatency * Rate + 0.5);
    return true;
  }

  bool Start(std::string& Error) override {
    const PaError E = Pa_StartStream(FStream);
    if (E != paNoError) {
      Error = std::string("PortAudio: ") + Pa_GetErrorText(E);
      return false;
    }
    FStarted = true;
    FLastPlayed = 0;
    FStallSince = std::chrono::steady_clock::now();
    return true;
  }

  // The stream is closed here: a stream whose server went away cannot be stopped and
  // started again, and the stand-in opens a new one to restore the device.
  void Stop() override { Close(); }

  int LatencyFrames() const override { return FLatency; }

  // A device whose callbacks stopped for a second of real time (the device runs on
  // real time even when the process clock is virtual), or whose stream ended, is lost;
  // once lost it stays lost.
  bool Lost() const override {
    if (!FStarted || FLost) return true;
    const auto Now = std::chrono::steady_clock::now();
    const uint64_t P = Played();
    if (P != FLastPlayed) {
      FLastPlayed = P;
      FStallSince = Now;
    }
    if (Pa_IsStreamActive(FStream) != 1 || Now - FStallSince > std::chrono::seconds(1)) {
      FLost = true;
      LogMessage("PortAudio: the device \"" + FName + "\" is lost");
    }
    return FLost;
  }

 private:
  static int Callback(const void*, void* Output, unsigned long Frames, const PaStreamCallbackTimeInfo*,
                      PaStreamCallbackFlags Status, void* User) {
    const TPaCall Call(static_cast<TPaLink*>(User));
    auto* Self = Call.Owner<TPaOutput>();
    if (!Self) return paAbort;
    if (Status & paOutputUnderflow) Self->FUnderflows.fetch_add(1, std::memory_order_relaxed);
    Self->Pull(static_cast<float*>(Output), int(Frames));
    return paContinue;
  }

  void Close() {
    if (FStream) {
      // The closing thread takes over the PortAudio reference.
      PaCloseStream(FStream, std::move(FLink), FStarted, FName);
      FStream = nullptr;
      FAcquired = false;
    }
    FStarted = false;
    if (FAcquired) PaRelease();
    FAcquired = false;
  }

  std::unique_ptr<TPaLink> FLink = std::make_unique<TPaLink>();
  PaStream* FStream = nullptr;
  std::string FName;
  bool FAcquired = false;
  bool FStarted = false;
  int FLatency = 0;
  mutable bool FLost = false;
  mutable uint64_t FLastPlayed = 0;
  mutable std::chrono::steady_clock::time_point FStallSince{};
};

class TPaInput : public TInputBackend {
 public:
  TPaInput() { FLink->Owner.store(this); }
  ~TPaInput() override {
    if (FStream)
      PaCloseStream(FStream, std::move(FLink), FStarted, FName);
    else if (FAcquired)
      PaRelease();
  }

  bool Open(const TInputDeviceInfo& Device, const WAVEFORMATEX& F, std::string& Error) {
    if (!PaAcquire()) {
      Error = "PortAudio cannot be initialised";
      return false;
    }
    FAcquired = true;
    FName = Device.Name;
    if (PaStuck.load() > 0) {
      Error = "PortAudio still waits on a stream of a device that went away";
      return false;
    }
    int Dev = Device.PaDevice;
    if (DeviceName(Dev).substr(0, 31) != Device.Name) {
      Dev = paNoDevice;
      for (int I = 0; I < Pa_GetDeviceCount(); ++I)
        if (DeviceName(I).substr(0, 31) == Device.Name) Dev = I;
    }
    const PaDeviceInfo* D = Dev >= 0 ? Pa_GetDeviceInfo(Dev) : nullptr;
    if (!D) {
      Error = "the device \"" + Device.Name + "\" is gone";
      return false;
    }
    PaStreamParameters P{};
    P.device = Dev;
    P.channelCount = F.nChannels;
    P.sampleFormat = F.wBitsPerSample == 8 ? paUInt8 : paInt16;
    P.suggestedLatency = D->defaultLowInputLatency;
    FBlock = F.nBlockAlign;
    FRing = std::make_unique<TByteRing>(size_t(F.nAvgBytesPerSec) * 2);
    const PaError E = Pa_OpenStream(&FStream, &P, nullptr, F.nSamplesPerSec, paFramesPerBufferUnspecified, paNoFlag,
                                    &Callback, FLink.get());
    if (E != paNoError) {
      FStream = nullptr;
      Error = std::string("PortAudio: ") + Pa_GetErrorText(E);
      return false;
    }
    return true;
  }

  void Start() override {
    if (FStarted) return;
    FRing->Drop();
    FStarted = Pa_StartStream(FStream) == paNoError;
  }
  void Stop() override {
    if (!FStarted) return;
    FStarted = false;
    // A stream whose server went away is no longer active and would never answer a stop;
    // closing it is left to the bounded close.
    if (Pa_IsStreamActive(FStream) == 1) Pa_AbortStream(FStream);
  }
  int ReadAvailable(uint8_t* Data, int Bytes) override {
    const size_t Whole = size_t(Bytes) / FBlock * FBlock;
    return int(FRing->Read(Data, Whole) / FBlock * FBlock);
  }

 private:
  static int Callback(const void* Input, void*, unsigned long Frames, const PaStreamCallbackTimeInfo*,
                      PaStreamCallbackFlags, void* User) {
    const TPaCall Call(static_cast<TPaLink*>(User));
    auto* Self = Call.Owner<TPaInput>();
    if (!Self) return paAbort;
    if (Input) Self->FRing->Write(static_cast<const uint8_t*>(Input), size_t(Frames) * Self->FBlock);
    return paContinue;
  }

  std::unique_ptr<TPaLink> FLink = std::make_unique<TPaLink>();
  std::string FName;
  PaStream* FStream = nullptr;
  bool FAcquired = false;
  bool FStarted = false;
  size_t FBlock = 1;
  std::unique_ptr<TByteRing> FRing;
};

}  // namespace

std::unique_ptr<TOutputBackend> PaOpenOutput(const TOutputDeviceInfo& Device, TFrameRing* Ring, int& Rate, int Channels,
                                             std::string& Error) {
  auto B = std::make_unique<TPaOutput>(Ring);
  if (!B->Open(Device, Rate, Channels, Error)) return nullptr;
  return B;
}

std::unique_ptr<TInputBackend> PaOpenInput(const TInputDeviceInfo& Device, const WAVEFORMATEX& Format,
                                           std::string& Error) {
  auto B = std::make_unique<TPaInput>();
  if (!B->Open(Device, Format, Error)) return nullptr;
  return B;
}

}  // namespace mmsound
