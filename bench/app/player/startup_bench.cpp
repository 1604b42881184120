// Start to first sound: the player started with an MP3 file on the file device (the first
// title loads by itself; Enter starts it, posted until it takes), on settings left by an
// earlier start as a user's are (and apart: the first start, which makes them), against
// ffplay on SDL's disk audio driver and mpg123 writing a WAV file (whole programs all
// three), each timed from the start of its process to the first byte of sound in its
// output file. Prints the median of five starts of each and the ratios (above 1: the
// player is faster), and the processor time each had had by its first sound.
//
// --program=PATH races another build of the player (a copy of an earlier build's bin
// folder, skins beside it) in place of this build's, for figures before and after a
// change taken back to back.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "../AppBenchSupport.h"
#include "app/titles/ChildProcess.h"
#include "player/SevranoPlayer.h"
#include "sound/Sound.h"
#include "win/Messages.h"
#include "win/Registry.h"
#include "win/Windows.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using appbench::TFolder;

TFolder& Shared() {
  static TFolder* F = [] {
    auto* Folder = new TFolder;
    const std::string Wav = (Folder->Root / "title.wav").string(), Mp3 = (Folder->Root / "title.mp3").string();
    std::system(("sox -R -n -r 44100 -c 2 -b 16 '" + Wav + "' synth 5 sine 440 vol 0.5 2>/dev/null").c_str());
    std::system(("lame --quiet -b 192 '" + Wav + "' '" + Mp3 + "'").c_str());
    return Folder;
  }();
  return *F;
}

using appbench::SetSoundSetting;

// Whether a file holds a non-zero byte past its first Skip bytes.
bool HasSound(const fs::path& File, size_t Skip) {
  std::ifstream In(File, std::ios::binary);
  if (!In) return false;
  In.seekg(std::streamoff(Skip));
  char Buffer[65536];
  while (In.read(Buffer, sizeof Buffer) || In.gcount() > 0) {
    for (std::streamsize I = 0; I < In.gcount(); ++I)
      if (Buffer[I]) return true;
    if (!In) break;
  }
  return false;
}

bool HasSoundIn(const fs::path& Folder) {
  std::error_code Ignored;
  for (const auto& E : fs::directory_iterator(Folder, Ignored))
    if (HasSound(E.path(), 64)) return true;
  return false;
}

// The processor time in seconds that the threads of process Pid running now have had
// (their schedstat: nanoseconds on a processor).
double ProcessorSeconds(pid_t Pid) {
  std::error_code Ignored;
  double Ns = 0;
  for (const auto& Task : fs::directory_iterator("/proc/" + std::to_string(Pid) + "/task", Ignored)) {
    std::ifstream In(Task.path() / "schedstat");
    double OnCpu = 0;
    if (In >> OnCpu) Ns += OnCpu;
  }
  return Ns / 1e9;
}

// The processor time the program of the last TimeToSound had had at its first sound: on
// a loaded machine the wall time follows the load more than the program's work.
double LastProcessorSeconds = 0;

// Runs Start, then polls until Sound; the seconds between, or -1 after 20 s.
template <typename S, typename P>
double TimeToSound(S Start, P Sound) {
  const auto T0 = Clock::now();
  auto Child = Start();
  while (Clock::now() - T0 < std::chrono::seconds(20)) {
    if (Sound()) {
      const double Seconds = std::chrono::duration<double>(Clock::now() - T0).count();
      LastProcessorSeconds = ProcessorSeconds(Child->Pid());
      return Seconds;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return -1;
}

appbench::TSamples Samples;
std::string Program = MM_SEVRANO;

void Note(benchmark::State& State, const char* Name, double Seconds) {
  if (Seconds < 0) {
    State.SkipWithError("no sound within 20 s");
    return;
  }
  State.SetIterationTime(Seconds);
  Samples.Add(Name, Seconds);
  Samples.Add(std::string(Name) + " processor", LastProcessorSeconds);
}

// One start of the player on the settings under Settings (registry and the session's
// folder), its sound going to a fresh folder: the seconds to its first sound.
double StartSevrano(const fs::path& Settings) {
  const std::string Mp3 = (Shared().Root / "title.mp3").string();
  TFolder Run;
  fs::create_directories(Run.Root / "out");
  setenv("MM_REGISTRY_DIR", (Settings / "registry").c_str(), 1);
  setenv("MM_RUNTIME_DIR", (Settings / "run").c_str(), 1);
  setenv("MM_PRESENTATION", "headless", 1);
  SetSoundSetting("Output", "file");
  SetSoundSetting("OutputFolder", (Run.Root / "out").string());
  HWND Window = nullptr;
  Clock::time_point LastEnter{};
  return TimeToSound([&] { return std::make_unique<apptest::TChildProcess>(Program, std::vector<std::string>{Mp3}); },
                     [&] {
                       // Enter plays the loaded title; before the title is there it does nothing.
                       // Each key reaches the player on a connection and a thread of its own:
                       // one press a millisecond keeps the presses from loading the player.
                       if (!Window) Window = FindWindow("TMainForm", SevranoPlayer::PlayerTitle);
                       if (Window && Clock::now() - LastEnter >= std::chrono::milliseconds(1)) {
                         LastEnter = Clock::now();
                         PostMessage(Window, WM_KEYDOWN, VK_RETURN, 0);
                         PostMessage(Window, WM_KEYUP, VK_RETURN, 0);
                       }
                       return HasSoundIn(Run.Root / "out");
                     });
}

// A user's start: the settings and the session's folder are there from an earlier start
// (made by one start that is not timed).
void BM_Sevrano(benchmark::State& State) {
  TFolder Settings;
  StartSevrano(Settings.Root);
  for (auto _ : State) Note(State, "sevrano", StartSevrano(Settings.Root));
}
BENCHMARK(BM_Sevrano)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The first start on an account: the settings databases and the session's tables are
// made on the way (each with its writes synchronised to the disk).
void BM_SevranoFirstStart(benchmark::State& State) {
  for (auto _ : State) {
    TFolder Settings;
    Note(State, "sevrano first start", StartSevrano(Settings.Root));
  }
}
BENCHMARK(BM_SevranoFirstStart)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_FFplay(benchmark::State& State) {
  const std::string Mp3 = (Shared().Root / "title.mp3").string();
  for (auto _ : State) {
    TFolder Run;
    const fs::path Out = Run.Root / "sdlaudio.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", Out.c_str(), 1);
    const double Seconds = TimeToSound(
        [&] {
          return std::make_unique<apptest::TChildProcess>(
              "/usr/bin/ffplay", std::vector<std::string>{"-nodisp", "-autoexit", "-loglevel", "quiet", Mp3});
        },
        [&] { return HasSound(Out, 0); });
    Note(State, "ffplay", Seconds);
  }
}
BENCHMARK(BM_FFplay)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_Mpg123(benchmark::State& State) {
  const std::string Mp3 = (Shared().Root / "title.mp3").string();
  for (auto _ : State) {
    TFolder Run;
    const fs::path Out = Run.Root / "out.wav";
    const double Seconds = TimeToSound(
        [&] {
          return std::make_unique<apptest::TChildProcess>("/usr/bin/mpg123",
                                                          std::vector<std::string>{"-q", "-w", Out.string(), Mp3});
        },
        [&] { return HasSound(Out, 64); });
    Note(State, "mpg123", Seconds);
  }
}
BENCHMARK(BM_Mpg123)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (int I = 1; I < argc; ++I) {
    const std::string Arg = argv[I];
    if (Arg.rfind("--program=", 0) == 0) {
      Program = Arg.substr(10);
    } else {
      std::fprintf(stderr, "usage: player_startup_bench [benchmark flags] [--program=PATH]\n");
      return 2;
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (Program != MM_SEVRANO) std::printf("player raced: %s\n", Program.c_str());
  for (const char* Name : {"sevrano", "sevrano first start", "ffplay", "mpg123"})
    if (Samples.Has(Name))
      std::printf("processor time to first sound, median of 5: %s %.0f ms\n", Name,
                  Samples.Median(std::string(Name) + " processor") * 1000);
  for (const char* Name : {"sevrano", "sevrano first start"})
    if (Samples.Has(Name))
      std::printf("start to first sound, median of 5: %s %.0f ms\n", Name, Samples.Median(Name) * 1000);
  if (Samples.Has("sevrano"))
    for (const char* Other : {"ffplay", "mpg123"})
      if (Samples.Has(Other))
        std::printf("start to first sound, median of 5: sevrano %.0f ms, %s %.0f ms, ratio %.2f\n",
                    Samples.Median("sevrano") * 1000, Other, Samples.Median(Other) * 1000,
                    Samples.Median(Other) / Samples.Median("sevrano"));
  return 0;
}
