#pragma once
// Shared by the engine's tests on the file device.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "engine/MMEngine.h"

namespace enginetest {

// The largest of the files that the file device wrote in Folder: a new primary format
// starts a new file, so the one that holds the run is the largest.
inline std::string LargestOutput(const std::string& Folder) {
  std::string Path;
  uintmax_t Size = 0;
  for (const auto& E : std::filesystem::directory_iterator(Folder))
    if (E.file_size() > Size) {
      Size = E.file_size();
      Path = E.path().string();
    }
  return Path;
}

// Waits Ms milliseconds of real time (for the tests whose server keeps its own time).
inline void Wait(int Ms) { std::this_thread::sleep_for(std::chrono::milliseconds(Ms)); }

// The source of a stream channel (its OnLoadData): Samples, then silence.
struct TStreamSource {
  std::vector<int16_t> Samples;
  size_t At = 0;
  void Load(TObject*, char* Data, int32_t Length) {
    auto* S = reinterpret_cast<int16_t*>(Data);
    for (int32_t I = 0; I < Length / 2; ++I) S[I] = At < Samples.size() ? Samples[At++] : 0;
  }
};

// A thread that reads an engine and its decks the way the main window's status timer does,
// with the test's own reads of each deck besides, until Finish.
class TStatusReader {
 public:
  TStatusReader(TVIRurerEngine& Engine, std::initializer_list<TVIRurerFileChannel*> Decks,
                std::function<void(TVIRurerFileChannel&)> More = {})
      : FThread([this, &Engine, Decks = std::vector<TVIRurerFileChannel*>(Decks), More] {
          std::vector<char> Samples(4096);
          while (!FStop.load()) {
            int32_t L, R, OP, OR, OL, P;
            Engine.GetLevels(L, R, OP, OR, OL, P);
            for (TVIRurerFileChannel* D : Decks) {
              D->GetPositionTime();
              D->ReadOutputSamples(Samples.data(), int32_t(Samples.size()));
              if (More) More(*D);
            }
            Engine.GetPlayPosition();
            ++FReads;
            std::this_thread::yield();
          }
        }) {}
  ~TStatusReader() { Finish(); }
  // Waits, in real time, until the reader has gone round at least a hundred times, then ends it.
  // Virtual time stands still while this thread waits so; a read can itself wait for time (the
  // lock of a buffer whose stop ramp is running waits for the card's passes), so when the reader
  // has not moved on for 50 ms a millisecond of virtual time passes.
  void Finish() {
    if (!FThread.joinable()) return;
    int64_t Seen = FReads.load();
    auto Since = std::chrono::steady_clock::now();
    while (FReads.load() < 100) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const auto Now = std::chrono::steady_clock::now();
      if (FReads.load() != Seen) {
        Seen = FReads.load();
        Since = Now;
      } else if (Now - Since >= std::chrono::milliseconds(50)) {
        Sleep(1);
        Since = Now;
      }
    }
    FStop = true;
    FThread.join();
  }

 private:
  std::atomic<bool> FStop{false};
  std::atomic<int64_t> FReads{0};
  std::thread FThread;
};

// A deck on a device of the driver with this short name; released with the engine closed.
struct TDeckOn {
  TVIRurerDriver Driver{nullptr};
  TVIRurerEngine Engine{nullptr};
  TVIRurerFileChannel Deck{nullptr};
  TDeckOn(const std::string& Short, int32_t Device) {
    Driver.SetDriverShort(Short);
    Engine.SetAudioDriver(&Driver);
    Engine.SetDeviceID(Device);
    Deck.SetEngine(&Engine);
  }
  ~TDeckOn() {
    Deck.Release();
    Engine.Close();
  }
  // The driver's device of this name; -1 when it has none.
  static int32_t DeviceNamed(TVIRurerEngine& Engine, const std::string& Name) {
    for (int32_t N = 0; N < Engine.GetDeviceCount(); ++N)
      if (Engine.GetDeviceName(N) == Name) return N;
    return -1;
  }
  // Plays Title to its end, Wait moving time on by 100 ms at a time (four seconds at most); false
  // when it is still playing then.
  bool PlayToEnd(const std::string& Title, const std::function<void()>& Wait) {
    Deck.SetFileName(Title);
    Deck.Play();
    for (int K = 0; K < 40 && Deck.GetPlaying(); ++K) Wait();
    return !Deck.GetPlaying();
  }
};

}  // namespace enginetest
