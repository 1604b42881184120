// The block device over the sound back-ends: the output's mixer thread asks for frames;
// whenever a block has been handed out, the next one is asked of the driver (on that
// thread), and its channels are interleaved into what the output plays. The blocks are
// paced by the output, so on the null and file devices by the process clock.
#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "base/RealTime.h"
#include "sound/BlockDevice.h"
#include "sound/Sound.h"
#include "win/Log.h"
#include "win/Registry.h"

namespace mmsound {

namespace {

// Limits of what the device can run with; the host may judge the settings more strictly.
constexpr int MaxBlockFrames = 65536;
constexpr int MaxChannels = 1024;

bool ReadDword(HKEY Key, const char* Name, int64_t& Value) {
  DWORD Type = 0, Data = 0, Size = sizeof(Data);
  if (RegQueryValueEx(Key, Name, nullptr, &Type, reinterpret_cast<BYTE*>(&Data), &Size) != ERROR_SUCCESS ||
      Type != REG_DWORD)
    return false;
  Value = Data;
  return true;
}

bool ReadText(HKEY Key, const char* Name, std::string& Value) {
  char Text[512];
  DWORD Type = 0, Size = sizeof(Text) - 1;
  if (RegQueryValueEx(Key, Name, nullptr, &Type, reinterpret_cast<BYTE*>(Text), &Size) != ERROR_SUCCESS ||
      Type != REG_SZ)
    return false;
  Text[std::min<DWORD>(Size, sizeof(Text) - 1)] = '\0';
  Value = Text;
  return true;
}

class TSoundBlockDevice : public TBlockDevice, public TRenderSource {
 public:
  ~TSoundBlockDevice() override { Stop(); }

  bool Open(std::string& Error) {
    const TSoundSettings Sound = ReadSoundSettings();
    int64_t Rate = 44100, Block = 512, Channels = Sound.Channels;
    std::string Rates;
    HKEY Key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, BlockDriverSettingsKey, 0, KEY_READ, &Key) == ERROR_SUCCESS) {
      ReadDword(Key, "Rate", Rate);
      ReadDword(Key, "BufferFrames", Block);
      ReadDword(Key, "Channels", Channels);
      ReadText(Key, "Rates", Rates);
      RegCloseKey(Key);
    }
    if (Rate < 1000 || Rate > 384000) {
      Error = "the rate setting " + std::to_string(Rate) + " is out of range";
      return false;
    }
    if (Channels < 1 || Channels > MaxChannels) {
      Error = "the channel setting " + std::to_string(Channels) + " is out of range";
      return false;
    }
    FRate = int(Rate);
    FBlockFrames = int(std::clamp<int64_t>(Block, 0, INT32_MAX));
    std::stringstream S(Rates);
    for (std::string Item; std::getline(S, Item, ';');) {
      const int R = std::atoi(Item.c_str());
      if (R >= 1000 && R <= 384000 && std::find(FRates.begin(), FRates.end(), R) == FRates.end()) FRates.push_back(R);
    }
    if (std::find(FRates.begin(), FRates.end(), FRate) == FRates.end()) FRates.insert(FRates.begin(), FRate);
    for (int C = 1; C <= Channels; ++C) FNames.push_back("Out " + std::to_string(C));
    FDevice = OutputDevices().front();
    return true;
  }

  int Rate() const override { return FRate; }
  std::vector<int> Rates() const override { return FRates; }
  bool SetRate(int Rate, std::string& Error) override {
    if (std::find(FRates.begin(), FRates.end(), Rate) == FRates.end()) {
      Error = "the device does not run at " + std::to_string(Rate) + " Hz";
      return false;
    }
    if (Rate == FRate) return true;
    if (FOutput) {
      Error = "the rate cannot change while the device plays";
      return false;
    }
    FRate = Rate;
    return true;
  }
  int BlockFrames() const override { return FBlockFrames; }
  const std::vector<std::string>& ChannelNames() const override { return FNames; }
  bool Lost() const override { return FOutput && FOutput->Lost(); }

  bool Start(TBlockProc Block, void* Context, std::string& Error) override {
    if (FOutput) return true;
    if (FBlockFrames < 1 || FBlockFrames > MaxBlockFrames) {
      Error = "blocks of " + std::to_string(FBlockFrames) + " frames cannot be played";
      return false;
    }
    FBlock = Block;
    FContext = Context;
    FPlanar.assign(size_t(FBlockFrames) * FNames.size(), 0.0f);
    FPointers.clear();
    for (size_t C = 0; C < FNames.size(); ++C) FPointers.push_back(FPlanar.data() + C * size_t(FBlockFrames));
    FOffset = FBlockFrames;
    FFrames.store(0);
    FLive.store(false);
    FOutput = TSoundOutput::Open(FDevice, FRate, int(FNames.size()), this, Error);
    if (!FOutput) return false;
    if (FOutput->Rate() != FRate) {
      Error = "the output runs at " + std::to_string(FOutput->Rate()) + " Hz";
      FOutput.reset();
      return false;
    }
    // Blocks are asked for from now on, on the output's mixer thread only.
    FLive.store(true, std::memory_order_release);
    return true;
  }

  void Stop() override {
    // Ends the mixer thread: no block is asked for after this.
    FOutput.reset();
  }

  // The output's mixer thread.
  void Render(float* Out, int Frames, int Channels, uint64_t) override {
    if (!FLive.load(std::memory_order_acquire)) {
      // Still inside Open (the caller's thread): the output's first periods are silence.
      std::fill(Out, Out + size_t(Frames) * Channels, 0.0f);
      return;
    }
    const int Used = std::min<int>(Channels, int(FNames.size()));
    while (Frames > 0) {
      if (FOffset == FBlockFrames) {
        {
          // The driver's block is a card's callback wherever it runs.
          const TRealTimeScope RealTime;
          FBlock(FContext, FPointers.data(), FBlockFrames);
        }
        FFrames.fetch_add(uint64_t(FBlockFrames), std::memory_order_release);
        FOffset = 0;
      }
      const int N = std::min(Frames, FBlockFrames - FOffset);
      for (int K = 0; K < N; ++K) {
        float* Frame = Out + size_t(K) * Channels;
        for (int C = 0; C < Used; ++C) Frame[C] = FPointers[size_t(C)][FOffset + K];
        for (int C = Used; C < Channels; ++C) Frame[C] = 0.0f;
      }
      Out += size_t(N) * Channels;
      Frames -= N;
      FOffset += N;
    }
  }
  void Ticked(uint64_t) override {}

 private:
  TOutputDeviceInfo FDevice;
  int FRate = 44100;
  std::vector<int> FRates;
  int FBlockFrames = 512;
  std::vector<std::string> FNames;
  std::unique_ptr<TSoundOutput> FOutput;
  std::vector<float> FPlanar;
  std::vector<float*> FPointers;
  int FOffset = 0;
  TBlockProc FBlock = nullptr;
  void* FContext = nullptr;
  std::atomic<bool> FLive{false};
};

}  // namespace

std::unique_ptr<TBlockDevice> OpenSoundBlockDevice(std::string& Error) {
  auto D = std::make_unique<TSoundBlockDevice>();
  if (!D->Open(Error)) {
    LogMessage("Sound block device: " + Error);
    return nullptr;
  }
  return D;
}

}  // namespace mmsound
