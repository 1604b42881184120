// The mixing program against what a user would otherwise start, on an X display:
// - start-up: from the start of the process to its window shown on the screen, against
//   ffplay from its start to its window showing a video's first frame;
// - mixing: the processor time the program takes per second while its two decks play two
//   titles at once (its time while idle over as long taken away), against the processor
//   time sox takes per second of sound to mix the same two files with "sox -m".
// Prints each and the ratios. Without a display it runs itself under xvfb-run.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../AppBenchSupport.h"
#include "app/titles/ChildProcess.h"
#include "sound/Sound.h"
#include "win/Registry.h"
#include "x11_windows.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* MainCaption = "Korvana 4.8";
constexpr double TitleSeconds = 20;

using appbench::TFolder;

// Two titles and a short video, made once.
TFolder& Shared() {
  static TFolder* F = [] {
    auto* Folder = new TFolder;
    const std::string Root = Folder->Root.string(), Seconds = std::to_string(int(TitleSeconds));
    std::system(("sox -R -n -r 44100 -c 2 -b 16 '" + Root + "/a.wav' synth " + Seconds +
                 " sine 440 vol 0.4 2>/dev/null")
                    .c_str());
    std::system(("sox -R -n -r 44100 -c 2 -b 16 '" + Root + "/b.wav' synth " + Seconds +
                 " pinknoise vol 0.3 2>/dev/null")
                    .c_str());
    std::system(("ffmpeg -v quiet -f lavfi -i testsrc=size=320x240:rate=25 -t 2 -y '" + Root + "/v.mp4'").c_str());
    return Folder;
  }();
  return *F;
}

using appbench::SetSoundSetting;

// A run of the program with its own settings, data and output folders, the file device as
// its sound output and, when given, a title in each deck's list.
struct TProgramRun {
  TFolder Run;
  std::unique_ptr<apptest::TChildProcess> Child;
  TProgramRun(bool WithTitles) {
    fs::create_directories(Run.Root / "out");
    fs::create_directories(Run.Root / "data/tollimar/DATA");
    setenv("MM_REGISTRY_DIR", (Run.Root / "registry").c_str(), 1);
    setenv("MM_RUNTIME_DIR", (Run.Root / "run").c_str(), 1);
    setenv("XDG_DATA_HOME", (Run.Root / "data").c_str(), 1);
    unsetenv("MM_PRESENTATION");
    SetSoundSetting("Output", "file");
    SetSoundSetting("OutputFolder", (Run.Root / "out").string());
    if (WithTitles) {
      std::ofstream((Run.Root / "data/tollimar/DATA/PLAYERA.LST").string()) << (Shared().Root / "a.wav").string()
                                                                             << "\r\n";
      std::ofstream((Run.Root / "data/tollimar/DATA/PLAYERB.LST").string()) << (Shared().Root / "b.wav").string()
                                                                             << "\r\n";
    }
  }
  void Start() {
    Child = std::make_unique<apptest::TChildProcess>(MM_TOLLIMAR, std::vector<std::string>{}, "/dev/null");
  }
  ~TProgramRun() {
    if (Child && Child->Running()) {
      kill(Child->Pid(), SIGTERM);
      if (Child->Wait(20) < 0) Child->Kill();
    }
  }
};

// The seconds from Start to the window shown, or -1 after 30 s.
template <typename S>
double TimeToWindow(const std::string& Name, S Start) {
  const auto T0 = Clock::now();
  Start();
  while (Clock::now() - T0 < std::chrono::seconds(30)) {
    if (TopLevelWindowShown(Name)) return std::chrono::duration<double>(Clock::now() - T0).count();
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return -1;
}

std::map<std::string, double> Best;

void Note(benchmark::State& State, const char* Name, double Seconds, bool Lowest = true) {
  if (Seconds < 0) {
    State.SkipWithError("no result within the time");
    return;
  }
  State.SetIterationTime(std::max(Seconds, 1e-9));
  if (!Best.count(Name) || (Lowest ? Seconds < Best[Name] : Seconds > Best[Name])) Best[Name] = Seconds;
}

void BM_TollimarToWindow(benchmark::State& State) {
  for (auto _ : State) {
    TProgramRun P(false);
    Note(State, "tollimar window", TimeToWindow(MainCaption, [&] { P.Start(); }));
  }
}
BENCHMARK(BM_TollimarToWindow)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_FFplayToWindow(benchmark::State& State) {
  const std::string Video = (Shared().Root / "v.mp4").string();
  for (auto _ : State) {
    std::unique_ptr<apptest::TChildProcess> Child;
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Note(State, "ffplay window", TimeToWindow("bench video", [&] {
           Child = std::make_unique<apptest::TChildProcess>(
               "/usr/bin/ffplay",
               std::vector<std::string>{"-loglevel", "quiet", "-window_title", "bench video", "-autoexit", Video});
         }));
    Child->Kill();
  }
}
BENCHMARK(BM_FFplayToWindow)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The processor time of a process and its threads so far, in seconds.
double ProcessCpu(pid_t Pid) {
  std::ifstream In("/proc/" + std::to_string(Pid) + "/stat");
  std::string Text((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  const size_t Close = Text.rfind(')');
  if (Close == std::string::npos) return -1;
  std::istringstream Fields(Text.substr(Close + 2));
  std::string Field;
  double Ticks = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int N = 3; N <= 15 && Fields >> Field; ++N)
    if (N >= 14) Ticks += std::stod(Field);
  return Ticks / double(sysconf(_SC_CLK_TCK));
}

// Whether the file device wrote sound (a non-zero byte past the header).
bool SoundWritten(const fs::path& Folder) {
  std::error_code Ignored;
  for (const auto& E : fs::directory_iterator(Folder, Ignored)) {
    std::ifstream In(E.path(), std::ios::binary);
    In.seekg(64);
    char C;
    while (In.get(C))
      if (C) return true;
  }
  return false;
}

// Processor seconds per second of two decks playing, above the program's idle time.
void BM_TollimarTwoDecksCpu(benchmark::State& State) {
  constexpr double Span = 6;
  for (auto _ : State) {
    TProgramRun P(true);
    if (TimeToWindow(MainCaption, [&] { P.Start(); }) < 0) {
      State.SkipWithError("no window");
      return;
    }
    // The decks load their titles and the window settles.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const pid_t Pid = P.Child->Pid();
    double C0 = ProcessCpu(Pid);
    std::this_thread::sleep_for(std::chrono::duration<double>(Span));
    const double Idle = ProcessCpu(Pid) - C0;
    // Enter starts both decks together.
    std::system("xdotool search --name '^Korvana 4.8$' windowfocus --sync key Return 2>/dev/null");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    C0 = ProcessCpu(Pid);
    std::this_thread::sleep_for(std::chrono::duration<double>(Span));
    const double Playing = ProcessCpu(Pid) - C0;
    if (!SoundWritten(P.Run.Root / "out")) {
      State.SkipWithError("the decks did not play");
      return;
    }
    Note(State, "tollimar idle cpu/s", Idle / Span);
    Note(State, "tollimar mix cpu/s", std::max(Playing - Idle, 0.0) / Span);
  }
}
BENCHMARK(BM_TollimarTwoDecksCpu)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

// Processor seconds sox takes per second of sound to mix the two titles into a file.
void BM_SoxMixCpu(benchmark::State& State) {
  const std::string Root = Shared().Root.string();
  for (auto _ : State) {
    const pid_t Pid = fork();
    if (Pid == 0) {
      execlp("sox", "sox", "-m", (Root + "/a.wav").c_str(), (Root + "/b.wav").c_str(), (Root + "/mix.wav").c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    int Code = 0;
    rusage Usage{};
    wait4(Pid, &Code, 0, &Usage);
    const double Cpu = double(Usage.ru_utime.tv_sec + Usage.ru_stime.tv_sec) +
                       double(Usage.ru_utime.tv_usec + Usage.ru_stime.tv_usec) / 1e6;
    Note(State, "sox mix cpu/s", WIFEXITED(Code) && WEXITSTATUS(Code) == 0 ? Cpu / TitleSeconds : -1);
  }
}
BENCHMARK(BM_SoxMixCpu)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) {
    std::vector<char*> Args{const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                            const_cast<char*>("-screen 0 1280x1024x24")};
    for (int I = 0; I < argc; ++I) Args.push_back(argv[I]);
    Args.push_back(nullptr);
    execvp("xvfb-run", Args.data());
    std::fprintf(stderr, "tollimar_bench: no display and no xvfb-run\n");
    return 1;
  }
  if (!DisplayAnswers()) {
    std::fprintf(stderr, "tollimar_bench: the display does not answer\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  auto Ratio = [](const char* What, const char* Ours, const char* Theirs, double Scale, const char* Unit) {
    if (Best.count(Ours) && Best.count(Theirs) && Best[Theirs] > 0)
      std::printf("%s: tollimar %.1f %s, %s %.1f %s, ratio %.2f\n", What, Best[Ours] * Scale, Unit, Theirs,
                  Best[Theirs] * Scale, Unit, Best[Ours] / Best[Theirs]);
  };
  Ratio("start to shown window, best of 5", "tollimar window", "ffplay window", 1000, "ms");
  if (Best.count("tollimar idle cpu/s"))
    std::printf("tollimar idle with its window shown: %.1f ms of processor time per second\n",
                Best["tollimar idle cpu/s"] * 1000);
  Ratio("two titles mixed, processor time per second of sound", "tollimar mix cpu/s", "sox mix cpu/s", 1000, "ms");
  return 0;
}
