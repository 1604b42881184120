// Start to first sound, as a user starts the player for a title on an X display: from the
// start of the process to its window drawn on the display and the title's first sound in
// the file device's output (the first title loads by itself; Enter, typed into the window
// every 2 ms from the moment it shows until it takes, plays it), on settings left by an
// earlier start as a user's are (and apart: the first start, which makes them). Against
// ffplay playing the same MP3 on SDL's disk audio driver, with its window (drawn: the
// title's waves fill it) and without one (-nodisp), from the start of its process to its
// first sound in its output file (and its window drawn). Whole programs all; the runs of
// the cases interleave, and the ratios are taken per repetition (above 1: the player is
// faster): on the time to the first sound, and on the processor time each program had had
// by then (the counter cpu_s, its threads' time on a processor). Without a display or a
// session bus it runs itself under xvfb-run and dbus-run-session, as on a user's desktop.
//
// --program=PATH races another build of the player (a copy of an earlier build's bin
// folder, skins beside it) in place of this build's, for figures before and after a
// change taken side by side.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../AppBenchSupport.h"
#include "../WindowStart.h"
#include "PeerRatio.h"
#include "app/titles/ChildProcess.h"
#include "player/SevranoPlayer.h"
#include "sound/Sound.h"
#include "win/Registry.h"

namespace {

namespace fs = std::filesystem;
using appbench::NoteStart;
using appbench::TFolder;
using appbench::TimeStart;
using appbench::TTimes;
using appbench::WarmedStarts;

constexpr const char* FFplayTitle = "ffplay bench";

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

std::string Title() { return (Shared().Root / "title.mp3").string(); }

using appbench::SetSoundSetting;

// Watches the output files of a start for their first sound (a non-zero byte past a
// header of Skip bytes): each look reads on from where the last one ended, so that a
// device that writes silence first costs the watcher no more with every look.
class TSoundWatch {
 public:
  TSoundWatch(fs::path Where, size_t Skip) : FWhere(std::move(Where)), FSkip(Skip) {}
  bool Heard() {
    auto HeardIn = [&](const fs::path& File) {
      std::ifstream In(File, std::ios::binary);
      if (!In) return false;
      size_t& Done = FRead.try_emplace(File.string(), FSkip).first->second;
      In.seekg(std::streamoff(Done));
      char Buffer[65536];
      while (In.read(Buffer, sizeof Buffer) || In.gcount() > 0) {
        for (std::streamsize I = 0; I < In.gcount(); ++I)
          if (Buffer[I]) return true;
        Done += size_t(In.gcount());
        if (!In) break;
      }
      return false;
    };
    std::error_code Ignored;
    if (!fs::is_directory(FWhere, Ignored)) return HeardIn(FWhere);
    for (const auto& E : fs::directory_iterator(FWhere, Ignored))
      if (HeardIn(E.path())) return true;
    return false;
  }

 private:
  fs::path FWhere;
  size_t FSkip;
  std::map<std::string, size_t> FRead;
};

std::string Program = MM_SEVRANO;

// A start of the player on the settings under Settings (registry and the session's
// folder), its sound going to a fresh folder.
bool StartSevrano(const fs::path& Settings, TTimes& T) {
  TFolder Run;
  fs::create_directories(Run.Root / "out");
  setenv("MM_REGISTRY_DIR", (Settings / "registry").c_str(), 1);
  setenv("MM_RUNTIME_DIR", (Settings / "run").c_str(), 1);
  unsetenv("MM_PRESENTATION");
  SetSoundSetting("Output", "file");
  SetSoundSetting("OutputFolder", (Run.Root / "out").string());
  TSoundWatch Sound(Run.Root / "out", 64);
  std::unique_ptr<apptest::TChildProcess> Child;
  return TimeStart({[&]() -> apptest::TChildProcess& {
                      Child = std::make_unique<apptest::TChildProcess>(Program, std::vector<std::string>{Title()},
                                                                       "/dev/null");
                      return *Child;
                    },
                    SevranoPlayer::PlayerTitle, [&] { return Sound.Heard(); }, true},
                   T);
}

bool StartFFplay(bool WithWindow, TTimes& T) {
  TFolder Run;
  const fs::path Out = Run.Root / "sdlaudio.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", Out.c_str(), 1);
  // Its best on a display without a graphics processor: SDL's own drawing straight into
  // the window (its OpenGL renderers, also behind its window surface by default, would
  // compile their shaders on the processor first).
  setenv("SDL_RENDER_DRIVER", "software", 1);
  setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
  std::vector<std::string> Args{"-autoexit", "-loglevel", "quiet"};
  // Its window shows the title's waves, which fill it at once (its default for a title
  // without pictures, a spectrogram, scrolls in from the left edge and costs transforms).
  if (WithWindow)
    Args.insert(Args.end(), {"-window_title", FFplayTitle, "-showmode", "waves"});
  else
    Args.push_back("-nodisp");
  Args.push_back(Title());
  TSoundWatch Sound(Out, 0);
  std::unique_ptr<apptest::TChildProcess> Child;
  return TimeStart({[&]() -> apptest::TChildProcess& {
                      Child = std::make_unique<apptest::TChildProcess>("/usr/bin/ffplay", Args, "/dev/null");
                      return *Child;
                    },
                    WithWindow ? FFplayTitle : "", [&] { return Sound.Heard(); }},
                   T);
}

// A user's start: the settings and the session's folder are there from an earlier start.
void BM_Start_Ours(benchmark::State& State) {
  static TFolder Settings;
  auto Start = [&](TTimes& T) { return StartSevrano(Settings.Root, T); };
  WarmedStarts(State, Start);
}
BENCHMARK(BM_Start_Ours)->Name("start/ours")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The first start on an account: the settings databases and the session's tables are
// made on the way (each with its writes synchronised to the disk).
void BM_FirstStart_Ours(benchmark::State& State) {
  for (auto _ : State) {
    TFolder Settings;
    TTimes T;
    const bool Done = StartSevrano(Settings.Root, T);
    NoteStart(State, Done, T);
  }
}
BENCHMARK(BM_FirstStart_Ours)->Name("first_start/ours")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

template <bool WithWindow>
void BM_Start_FFplay(benchmark::State& State) {
  auto Start = [](TTimes& T) { return StartFFplay(WithWindow, T); };
  WarmedStarts(State, Start);
}
BENCHMARK(BM_Start_FFplay<true>)
    ->Name("start/ffplay_window")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Start_FFplay<false>)
    ->Name("start/ffplay_nodisp")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  RunOnADisplay(argc, argv, "player_startup_bench");
  std::vector<char*> Args;
  for (int I = 0; I < argc; ++I) {
    const std::string Arg = argv[I];
    if (Arg.rfind("--program=", 0) == 0)
      Program = Arg.substr(10);
    else
      Args.push_back(argv[I]);
  }
  int N = int(Args.size());
  if (!peerratio::Initialize(N, Args.data(), 9)) {
    std::fprintf(stderr, "usage: player_startup_bench [benchmark flags] [--program=PATH]\n");
    return 2;
  }
  peerratio::TReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  benchmark::Shutdown();
  if (Program != MM_SEVRANO) std::fprintf(Reporter.Out(), "\nplayer raced: %s\n", Program.c_str());
  for (const char* Peer : {"start/ffplay_window", "start/ffplay_nodisp"}) {
    Reporter.PrintRatio("start/ours", Peer, "wall time to the window drawn and the first sound", true);
    Reporter.PrintRatio("start/ours", Peer, "processor time by then");
  }
  return 0;
}
