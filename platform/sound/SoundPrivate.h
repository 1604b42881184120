#pragma once
// The back-ends behind TSoundOutput and TSoundInput.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sound/Sound.h"

namespace mmsound {

// Every underrun of the process, for SoundUnderrunCount.
extern std::atomic<uint64_t> AllUnderruns;

// What every output back-end shares: taking frames out of the ring in the device's
// callback, counting what it took and where the ring ran dry. No lock, no allocation.
class TOutputBackend {
 public:
  TOutputBackend(TFrameRing* Ring) : FRing(Ring) {}
  virtual ~TOutputBackend() = default;
  virtual bool Start(std::string& Error) = 0;
  virtual void Stop() = 0;
  // Clocked back-ends take a period at fixed moments of the process clock from
  // StartTime() on; the mixer thread wakes half a period after each.
  virtual bool Clocked() const { return false; }
  virtual int64_t StartTime() const { return 0; }
  virtual bool Lost() const { return false; }
  // The largest number of frames the device took in one callback.
  int CallbackFrames() const { return FCallbackFrames.load(); }
  // Frames the device will ask for before it plays what is written now.
  virtual int LatencyFrames() const { return 0; }

  uint64_t Played() const { return FPlayed.load(); }
  uint64_t Underruns() const { return FUnderruns.load(); }
  uint64_t Callbacks() const { return FCallbacks.load(); }
  uint64_t Underflows() const { return FUnderflows.load(); }

 protected:
  // The callback's whole work: copy Frames frames, silence for what the ring lacks.
  void Pull(float* Out, int Frames) {
    const int Got = FRing->Read(Out, Frames);
    if (Got < Frames) {
      std::fill(Out + size_t(Got) * FRing->Channels(), Out + size_t(Frames) * FRing->Channels(), 0.0f);
      FUnderruns.fetch_add(1, std::memory_order_relaxed);
      AllUnderruns.fetch_add(1, std::memory_order_relaxed);
    }
    FPlayed.fetch_add(uint64_t(Frames), std::memory_order_release);
    FCallbacks.fetch_add(1, std::memory_order_relaxed);
    if (Frames > FCallbackFrames.load(std::memory_order_relaxed))
      FCallbackFrames.store(Frames, std::memory_order_relaxed);
  }

  TFrameRing* FRing;
  std::atomic<uint64_t> FPlayed{0};
  std::atomic<uint64_t> FUnderruns{0};
  std::atomic<uint64_t> FCallbacks{0};
  std::atomic<uint64_t> FUnderflows{0};
  std::atomic<int> FCallbackFrames{0};
};

// Bytes from a capture callback to the reader; one producer, one consumer.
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

class TInputBackend {
 public:
  virtual ~TInputBackend() = default;
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual int ReadAvailable(uint8_t* Data, int Bytes) = 0;
};

// PortAudio (SoundPortAudio.cpp).
bool PaAcquire();  // initialises PortAudio on first use; false when it cannot
void PaRelease();
bool PaDefaultOutputWorks();
void PaListOutputs(std::vector<TOutputDeviceInfo>& List);
void PaListInputs(std::vector<TInputDeviceInfo>& List);
std::unique_ptr<TOutputBackend> PaOpenOutput(const TOutputDeviceInfo& Device, TFrameRing* Ring, int& Rate, int Channels,
                                             std::string& Error);
std::unique_ptr<TInputBackend> PaOpenInput(const TInputDeviceInfo& Device, const WAVEFORMATEX& Format,
                                           std::string& Error);

// The stream under a device of PortAudio's JACK host, on a JACK client of our own
// (SoundJack.cpp): a new client on whatever server runs when it opens.
std::unique_ptr<TOutputBackend> JackOpenOutput(const TOutputDeviceInfo& Device, TFrameRing* Ring, int& Rate,
                                               int Channels, std::string& Error);

// libjack's error and info messages, which it may give on a client's process thread; they
// reach the log when DrainJackMessages runs, off the real-time threads.
void JackLibraryMessage(const char* Text);
void DrainJackMessages();

// Asking JACK quietly: while one lives, libjack's hooks are ours and its messages are
// dropped (a missing server answers every attempt with several lines, on the terminal
// unless hooked); the caller logs what it learnt, in one line.
class TJackHush {
 public:
  TJackHush();
  ~TJackHush();
  TJackHush(const TJackHush&) = delete;
  TJackHush& operator=(const TJackHush&) = delete;
};
// Logs one line when PortAudio's look for a JACK server finds none, and again only after
// a server was found in between.
void NoteJackServer(bool Running);

// The stream under an input device of PortAudio's JACK host, on a JACK client of our own
// (SoundJack.cpp); it records only at the server's rate.
// Whether a JACK client of that name carries one of our open streams: PortAudio, which
// lists every client of the server as a device, is not to list it.
bool IsStreamJackClient(const std::string& Name);
std::unique_ptr<TInputBackend> JackOpenInput(const TInputDeviceInfo& Device, const WAVEFORMATEX& Format,
                                             std::string& Error);

// The clocked back-ends (Sound.cpp); Name is the device's, which mix inputs follow.
std::unique_ptr<TOutputBackend> ClockedOpenOutput(bool ToFile, const std::string& Folder, TFrameRing* Ring, int Rate,
                                                  int Channels, int Period, const std::string& Name,
                                                  std::string& Error);

// Mix inputs (SoundMix.cpp): an output device hands every period it plays to the mix
// inputs open on its name, from its device thread, without a lock or an allocation.
void FeedMixInputs(const std::string& Device, const float* Frames, int Count, int Channels, int Rate);
std::unique_ptr<TInputBackend> MixOpenInput(const TInputDeviceInfo& Device, const WAVEFORMATEX& Format,
                                            std::string& Error);

}  // namespace mmsound
