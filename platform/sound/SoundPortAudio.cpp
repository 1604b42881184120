// The PortAudio back-end: real cards through ALSA, JACK or PulseAudio. Its callbacks
// only copy between the device and a ring; everything else runs on our threads.
#include <alsa/asoundlib.h>
#include <portaudio.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <cstring>
#include <mutex>

#include "sound/SoundPrivate.h"
#include "win/Clock.h"
#include "win/Log.h"

namespace mmsound {

namespace {

std::mutex PaLock;
int PaUsers = 0;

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
    if (Pa_Initialize() != paNoError) return false;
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
    if (!D || D->maxOutputChannels < 1) continue;
    TOutputDeviceInfo O;
    O.Name = DeviceName(I);
    O.Card = CardOf(O.Name);
    O.Backend = TBackend::PortAudio;
    O.PaDevice = I;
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
    if (!D || D->maxInputChannels < 1) continue;
    TInputDeviceInfo In;
    In.Name = DeviceName(I).substr(0, 31);
    In.Card = CardOf(DeviceName(I));
    In.Kind = TInputKind::PortAudio;
    In.PaDevice = I;
    In.MaxChannels = D->maxInputChannels;
    List.push_back(In);
  }
  PaRelease();
}

namespace {

class TPaOutput : public TOutputBackend {
 public:
  explicit TPaOutput(TFrameRing* Ring) : TOutputBackend(Ring) {}
  ~TPaOutput() override {
    Stop();
    if (FStream) Pa_CloseStream(FStream);
    if (FAcquired) PaRelease();
  }

  bool Open(const TOutputDeviceInfo& Device, int& Rate, int Channels, std::string& Error) {
    if (!PaAcquire()) {
      Error = "PortAudio cannot be initialised";
      return false;
    }
    FAcquired = true;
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
    const PaError E = Pa_OpenStream(&FStream, nullptr, &P, Rate, paFramesPerBufferUnspecified, paNoFlag,
                                    &Callback, this);
    if (E != paNoError) {
      FStream = nullptr;
      Error = std::string("PortAudio: ") + Pa_GetErrorText(E);
      return false;
    }
    if (const PaStreamInfo* Info = Pa_GetStreamInfo(FStream))
      FLatency = int(Info->outputLatency * Rate + 0.5);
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
    FStallSince = ClockNow();
    return true;
  }

  void Stop() override {
    if (!FStarted) return;
    FStarted = false;
    // A server that went away may not answer a stop: abort.
    Pa_AbortStream(FStream);
  }

  int LatencyFrames() const override { return FLatency; }

  // A device whose callbacks stopped for a second, or whose stream ended, is lost.
  bool Lost() const override {
    if (!FStarted) return true;
    if (Pa_IsStreamActive(FStream) != 1) return true;
    const uint64_t P = Played();
    const int64_t Now = ClockNow();
    if (P != FLastPlayed) {
      FLastPlayed = P;
      FStallSince = Now;
      return false;
    }
    return Now - FStallSince > 1000000000;
  }

 private:
  static int Callback(const void*, void* Output, unsigned long Frames, const PaStreamCallbackTimeInfo*,
                      PaStreamCallbackFlags Status, void* User) {
    auto* Self = static_cast<TPaOutput*>(User);
    if (Status & paOutputUnderflow) Self->FUnderflows.fetch_add(1, std::memory_order_relaxed);
    Self->Pull(static_cast<float*>(Output), int(Frames));
    return paContinue;
  }

  PaStream* FStream = nullptr;
  bool FAcquired = false;
  bool FStarted = false;
  int FLatency = 0;
  mutable uint64_t FLastPlayed = 0;
  mutable int64_t FStallSince = 0;
};

// Bytes from the capture callback to the reader; one producer, one consumer.
class TByteRing {
 public:
  explicit TByteRing(size_t Capacity) : FData(Capacity) {}
  size_t Write(const uint8_t* Src, size_t N) {
    const uint64_t W = FW.load(std::memory_order_relaxed), R = FR.load(std::memory_order_acquire);
    N = std::min(N, FData.size() - size_t(W - R));
    for (size_t I = 0; I < N; ++I) FData[(W + I) % FData.size()] = Src[I];
    FW.store(W + N, std::memory_order_release);
    return N;
  }
  size_t Read(uint8_t* Dst, size_t N) {
    const uint64_t R = FR.load(std::memory_order_relaxed), W = FW.load(std::memory_order_acquire);
    N = std::min(N, size_t(W - R));
    for (size_t I = 0; I < N; ++I) Dst[I] = FData[(R + I) % FData.size()];
    FR.store(R + N, std::memory_order_release);
    return N;
  }
  void Drop() { FR.store(FW.load(std::memory_order_acquire), std::memory_order_release); }

 private:
  std::vector<uint8_t> FData;
  std::atomic<uint64_t> FW{0}, FR{0};
};

class TPaInput : public TInputBackend {
 public:
  ~TPaInput() override {
    Stop();
    if (FStream) Pa_CloseStream(FStream);
    if (FAcquired) PaRelease();
  }

  bool Open(const TInputDeviceInfo& Device, const WAVEFORMATEX& F, std::string& Error) {
    if (!PaAcquire()) {
      Error = "PortAudio cannot be initialised";
      return false;
    }
    FAcquired = true;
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
    const PaError E =
        Pa_OpenStream(&FStream, &P, nullptr, F.nSamplesPerSec, paFramesPerBufferUnspecified, paNoFlag, &Callback, this);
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
    Pa_AbortStream(FStream);
  }
  int ReadAvailable(uint8_t* Data, int Bytes) override {
    const size_t Whole = size_t(Bytes) / FBlock * FBlock;
    return int(FRing->Read(Data, Whole) / FBlock * FBlock);
  }

 private:
  static int Callback(const void* Input, void*, unsigned long Frames, const PaStreamCallbackTimeInfo*,
                      PaStreamCallbackFlags, void* User) {
    auto* Self = static_cast<TPaInput*>(User);
    if (Input) Self->FRing->Write(static_cast<const uint8_t*>(Input), size_t(Frames) * Self->FBlock);
    return paContinue;
  }

  PaStream* FStream = nullptr;
  bool FAcquired = false;
  bool FStarted = false;
  size_t FBlock = 1;
  std::unique_ptr<TByteRing> FRing;
};

}  // namespace

std::unique_ptr<TOutputBackend> PaOpenOutput(const TOutputDeviceInfo& Device, TFrameRing* Ring, int& Rate,
                                             int Channels, std::string& Error) {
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
