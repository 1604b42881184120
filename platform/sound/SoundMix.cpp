// Mix inputs: what a null or file device plays, delivered sample for sample in step with
// it, as a sound card's loop-back input would deliver it.
//
// Each open mix input holds one slot of a fixed table. The output's device thread hands
// every period it takes to the running slots of its name (no lock, no allocation); the
// reader converts the frames into its PCM format exactly as the file device converts
// them into its file. A slot is given back only once no device thread is inside it.
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "sound/SoundPrivate.h"
#include "win/Log.h"

namespace mmsound {

namespace {

inline constexpr int MixSlotCount = 8;
inline constexpr size_t MixNameSize = 96;
inline constexpr int MixChunkFrames = 256;

struct TMixSlot {
  // 0 free, 1 being set up or given back, 2 open.
  std::atomic<int> State{0};
  // Device threads inside the slot.
  std::atomic<int> Busy{0};
  std::atomic<bool> Running{false};
  // The rate of the frames in the ring (0: none yet).
  std::atomic<int> Rate{0};
  std::atomic<uint64_t> Dropped{0};
  char Device[MixNameSize] = {};
  int ChannelA = 0, ChannelB = 1;
  TFrameRing* Ring = nullptr;
};

TMixSlot MixSlots[MixSlotCount];

// "<name> (a+b)" names channels a and b (from 1) of the device <name>.
void SplitMixName(const std::string& Name, std::string& Device, int& A, int& B) {
  Device = Name;
  A = 0;
  B = 1;
  const size_t Open = Name.rfind(" (");
  if (Open == std::string::npos || Name.back() != ')') return;
  int X = 0, Y = 0;
  char Tail = 0;
  if (std::sscanf(Name.c_str() + Open, " (%d+%d%c", &X, &Y, &Tail) != 3 || Tail != ')' || X < 1 || Y < 1 || X > 8 ||
      Y > 8)
    return;
  Device = Name.substr(0, Open);
  A = X - 1;
  B = Y - 1;
}

class TMixInput : public TInputBackend {
 public:
  TMixInput(TMixSlot* Slot, const WAVEFORMATEX& Format, std::string Name)
      : FSlot(Slot), FFormat(Format), FName(std::move(Name)), FChunk(size_t(MixChunkFrames) * 2) {}
  ~TMixInput() override {
    FSlot->Running = false;
    FSlot->State = 1;
    // The device thread that looked at the slot before it closed leaves it at once.
    while (FSlot->Busy.load() != 0) sched_yield();
    delete FSlot->Ring;
    FSlot->Ring = nullptr;
    FSlot->State = 0;
  }

  void Start() override {
    float Scratch[MixChunkFrames * 2];
    while (FSlot->Ring->Read(Scratch, MixChunkFrames) > 0) {
    }
    FSlot->Running = true;
  }
  void Stop() override { FSlot->Running = false; }

  int ReadAvailable(uint8_t* Data, int Bytes) override {
    if (!FSlot->Running) return 0;
    const int Block = FFormat.nBlockAlign;
    int Want = Bytes / Block, Done = 0;
    while (Done < Want) {
      const int Got = FSlot->Ring->Read(FChunk.data(), std::min(MixChunkFrames, Want - Done));
      if (Got <= 0) break;
      const int Rate = FSlot->Rate.load();
      if (Rate != int(FFormat.nSamplesPerSec)) {
        // Another rate than the device plays at: nothing would be in step.
        if (!FRateLogged) {
          LogMessage("Sound input \"Mix " + FName + "\": the device plays at " + std::to_string(Rate) + " Hz, not at " +
                     std::to_string(FFormat.nSamplesPerSec) + " Hz; nothing is delivered");
          FRateLogged = true;
        }
        continue;
      }
      Convert(FChunk.data(), Got, Data + size_t(Done) * Block);
      Done += Got;
    }
    const uint64_t Lost = FSlot->Dropped.exchange(0);
    if (Lost)
      LogMessage("Sound input \"Mix " + FName + "\": " + std::to_string(Lost) + " frames were not read in time");
    return Done * Block;
  }

 private:
  // The file device's conversion, so that a recording equals its file.
  static int16_t To16(float V) {
    const float S = std::nearbyint(V * 32768.0f);
    return int16_t(std::clamp(S, -32768.0f, 32767.0f));
  }
  void Convert(const float* In, int Frames, uint8_t* Out) const {
    const bool Eight = FFormat.wBitsPerSample == 8;
    const int Channels = FFormat.nChannels;
    for (int F = 0; F < Frames; ++F) {
      int16_t S[2] = {To16(In[2 * F]), To16(In[2 * F + 1])};
      if (Channels == 1) S[0] = int16_t((int32_t(S[0]) + S[1]) / 2);
      for (int C = 0; C < Channels; ++C) {
        if (Eight)
          *Out++ = uint8_t((S[C] >> 8) + 128);
        else {
          std::memcpy(Out, &S[C], 2);
          Out += 2;
        }
      }
    }
  }

  TMixSlot* FSlot;
  WAVEFORMATEX FFormat;
  std::string FName;
  std::vector<float> FChunk;
  bool FRateLogged = false;
};

}  // namespace

void FeedMixInputs(const std::string& Device, const float* Frames, int Count, int Channels, int Rate) {
  for (TMixSlot& Slot : MixSlots) {
    if (Slot.State.load(std::memory_order_relaxed) != 2) continue;
    Slot.Busy.fetch_add(1);
    if (Slot.State.load() == 2 && Slot.Running.load() && Device == Slot.Device && Slot.ChannelA < Channels &&
        Slot.ChannelB < Channels) {
      float Pairs[MixChunkFrames * 2];
      for (int Done = 0; Done < Count;) {
        const int N = std::min(MixChunkFrames, Count - Done);
        for (int F = 0; F < N; ++F) {
          Pairs[2 * F] = Frames[size_t(Done + F) * Channels + Slot.ChannelA];
          Pairs[2 * F + 1] = Frames[size_t(Done + F) * Channels + Slot.ChannelB];
        }
        Slot.Rate.store(Rate);
        const int Put = Slot.Ring->Write(Pairs, N);
        if (Put < N) Slot.Dropped.fetch_add(uint64_t(N - Put), std::memory_order_relaxed);
        Done += N;
      }
    }
    Slot.Busy.fetch_sub(1);
  }
}

std::unique_ptr<TInputBackend> MixOpenInput(const TInputDeviceInfo& Device, const WAVEFORMATEX& Format,
                                            std::string& Error) {
  std::string Name;
  int A = 0, B = 1;
  SplitMixName(Device.Path, Name, A, B);
  if (Name.empty() || Name.size() >= MixNameSize) {
    Error = "the mix input names no output device";
    return nullptr;
  }
  for (TMixSlot& Slot : MixSlots) {
    int Free = 0;
    if (!Slot.State.compare_exchange_strong(Free, 1)) continue;
    std::memset(Slot.Device, 0, sizeof(Slot.Device));
    std::memcpy(Slot.Device, Name.data(), Name.size());
    Slot.ChannelA = A;
    Slot.ChannelB = B;
    Slot.Rate = 0;
    Slot.Dropped = 0;
    Slot.Running = false;
    // Four seconds at 48 kHz: a reader a little late loses nothing.
    Slot.Ring = new TFrameRing(4 * 48000, 2);
    Slot.State = 2;
    return std::make_unique<TMixInput>(&Slot, Format, Device.Path);
  }
  Error = "too many mix inputs are open";
  return nullptr;
}

}  // namespace mmsound
