// The mixing program against what a user would otherwise start, on an X display:
// - start-up: from the start of the process to its window drawn on the screen, usable
//   (the picture fills the window), on settings an earlier start left, against the other
//   DJ program a user would start, Mixxx (to its skin drawn, on settings of an earlier
//   start with a JACK server's dummy output as its sound device), and ffplay from its
//   start to its window showing a video's first frame; the runs interleave, the ratios
//   are taken per repetition, on the wall time and on the processor time by then;
// - mixing: the processor time the program takes per second while its two decks play two
//   titles at once (its time while idle over as long taken away), against the processor
//   time sox takes per second of sound to mix the same two files with "sox -m";
// - the whole mixer: a minute of both decks playing with their equalisers on, the gain
//   control working in automatic play, a sampler pad looping, the decks copied to the
//   monitor and the mix recorded to MP3, all set up as a user's stored settings (the pad,
//   automatic play and the recording started from the keyboard and the record button);
//   against a sox pipeline doing that work on the same two titles (mix, equaliser and
//   compander, then lame at 128 kbit/s), the processor time of the whole pipeline.
// The peers are whole programs. Prints the median of each figure's runs and the ratios
// (above 1: the program is faster or takes less). Without a display or a session bus it
// runs itself under xvfb-run and dbus-run-session, as on a user's desktop.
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
#include "../WindowStart.h"
#include "PeerRatio.h"
#include "app/titles/ChildProcess.h"
#include "core/MMUtils.h"
#include "devices/Layer.h"
#include "layouts/MainLayout.h"
#include "rtl/Variants.h"
#include "sound/Sound.h"
#include "titles/TitleInfo.h"
#include "win/Registry.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* MainCaption = "Korvana 4.8";
constexpr double TitleSeconds = 20;
// The whole mixer's minute: automatic play cross-fades from deck to deck over 20 s (the
// longest fade time; the titles' list lines carry it), each deck's list holding two
// titles of 42 s, so that after the first fade both decks play together but for the 2 s
// in which a deck loads its next title.
constexpr double FadeTitleSeconds = 42, FadeMs = 20000, MixerSpan = 60;

using appbench::NoteStart;
using appbench::TFolder;
using appbench::TimeStart;
using appbench::TTimes;
using appbench::WarmedStarts;

// Two titles and a short video, made once.
TFolder& Shared() {
  static TFolder* F = [] {
    auto* Folder = new TFolder;
    const std::string Root = Folder->Root.string(), Seconds = std::to_string(int(TitleSeconds));
    std::system(
        ("sox -R -n -r 44100 -c 2 -b 16 '" + Root + "/a.wav' synth " + Seconds + " sine 440 vol 0.4 2>/dev/null")
            .c_str());
    std::system(
        ("sox -R -n -r 44100 -c 2 -b 16 '" + Root + "/b.wav' synth " + Seconds + " pinknoise vol 0.3 2>/dev/null")
            .c_str());
    std::system(("ffmpeg -v quiet -f lavfi -i testsrc=size=320x240:rate=25 -t 2 -y '" + Root + "/v.mp4'").c_str());
    const std::string Long = std::to_string(int(FadeTitleSeconds));
    std::system(
        ("sox -R -n -r 44100 -c 2 -b 16 '" + Root + "/fade-a.wav' synth " + Long + " sine 440 vol 0.4 2>/dev/null")
            .c_str());
    std::system(
        ("sox -R -n -r 44100 -c 2 -b 16 '" + Root + "/fade-b.wav' synth " + Long + " pinknoise vol 0.3 2>/dev/null")
            .c_str());
    std::system(
        ("sox -R -n -r 44100 -c 2 -b 16 '" + Root + "/pad.wav' synth 2 square 220 vol 0.2 2>/dev/null").c_str());
    return Folder;
  }();
  return *F;
}

using appbench::SetSoundSetting;

void SetProgramSetting(const std::string& Section, const char* Name, DWORD Value);

// A run of the program with its own settings, data and output folders, the file device as
// its sound output and, when given, a title in each deck's list; its user answered the
// question of the default player with "Don't ask again".
struct TProgramRun {
  TFolder Run;
  std::unique_ptr<apptest::TChildProcess> Child;
  explicit TProgramRun(bool WithTitles, const char* A = "a.wav", const char* B = "b.wav") {
    fs::create_directories(Run.Root / "out");
    fs::create_directories(Run.Root / "data/tollimar/DATA");
    Use();
    SetProgramSetting("General", "CheckDefaultPlayer", 0);
    if (WithTitles) {
      std::ofstream((Run.Root / "data/tollimar/DATA/PLAYERA.LST").string()) << (Shared().Root / A).string() << "\r\n";
      std::ofstream((Run.Root / "data/tollimar/DATA/PLAYERB.LST").string()) << (Shared().Root / B).string() << "\r\n";
    }
  }
  // The run's folders for the program's settings, data and output, and the file device as
  // its sound output.
  void Use() {
    setenv("MM_REGISTRY_DIR", (Run.Root / "registry").c_str(), 1);
    setenv("MM_RUNTIME_DIR", (Run.Root / "run").c_str(), 1);
    setenv("XDG_DATA_HOME", (Run.Root / "data").c_str(), 1);
    unsetenv("MM_PRESENTATION");
    SetSoundSetting("Output", "file");
    SetSoundSetting("OutputFolder", (Run.Root / "out").string());
  }
  void Start() {
    Child = std::make_unique<apptest::TChildProcess>(MM_TOLLIMAR, std::vector<std::string>{}, "/dev/null");
  }
  // Ends the program as a user closes it.
  void End() {
    if (Child && Child->Running()) {
      kill(Child->Pid(), SIGTERM);
      if (Child->Wait(20) < 0) Child->Kill();
    }
    Child.reset();
  }
  ~TProgramRun() { End(); }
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

appbench::TSamples Samples;

void Note(benchmark::State& State, const char* Name, double Seconds) {
  if (Seconds < 0) {
    State.SkipWithError("no result within the time");
    return;
  }
  State.SetIterationTime(std::max(Seconds, 1e-9));
  Samples.Add(Name, Seconds);
}

// A start to the window drawn: ours on settings an earlier start left (with the file
// device as its output), ended as a user closes the program.
void BM_Window_Ours(benchmark::State& State) {
  static TProgramRun Settings(false);
  auto Start = [&](TTimes& T) {
    Settings.Use();
    const bool Done = TimeStart({[&]() -> apptest::TChildProcess& {
                                   Settings.Start();
                                   return *Settings.Child;
                                 },
                                 MainCaption},
                                T);
    Settings.End();
    return Done;
  };
  WarmedStarts(State, Start);
}
BENCHMARK(BM_Window_Ours)->Name("window/ours")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// ffplay from its start to its window showing a video's first frame.
void BM_Window_FFplay(benchmark::State& State) {
  const std::vector<std::string> Args{"-loglevel",   "quiet",     "-window_title",
                                      "bench video", "-autoexit", (Shared().Root / "v.mp4").string()};
  std::unique_ptr<apptest::TChildProcess> Child;
  auto Start = [&](TTimes& T) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // Its best on a display without a graphics processor: SDL's own drawing straight into
    // the window (its OpenGL renderers, also behind its window surface by default, would
    // compile their shaders on the processor first).
    setenv("SDL_RENDER_DRIVER", "software", 1);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    const bool Done = TimeStart({[&]() -> apptest::TChildProcess& {
                                   Child =
                                       std::make_unique<apptest::TChildProcess>("/usr/bin/ffplay", Args, "/dev/null");
                                   return *Child;
                                 },
                                 "bench video"},
                                T);
    Child.reset();
    return Done;
  };
  WarmedStarts(State, Start);
}
BENCHMARK(BM_Window_FFplay)->Name("window/ffplay")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// A JACK server with a dummy driver, as a user's sound server, for Mixxx's output; it
// ends with the benchmark.
class TJackServer {
 public:
  TJackServer() : FName("mm-bench-" + std::to_string(getpid())) {
    // Its complaints of late clients on a busy machine go nowhere.
    FServer = std::make_unique<apptest::TChildProcess>(
        "/bin/sh",
        std::vector<std::string>{"-c",
                                 "exec jackd --no-realtime -n " + FName + " -d dummy -r 44100 -p 1024 2>/dev/null"},
        "/dev/null");
    // Up when its ports are listed.
    for (int I = 0; I < 100 && !FUp; ++I) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      FUp = std::system(("JACK_DEFAULT_SERVER=" + FName + " jack_lsp >/dev/null 2>&1").c_str()) == 0;
    }
  }
  ~TJackServer() {
    if (FServer && FServer->Running()) {
      kill(FServer->Pid(), SIGTERM);
      if (FServer->Wait(10) < 0) FServer->Kill();
    }
  }
  bool Up() const { return FUp; }
  const std::string& Name() const { return FName; }

 private:
  std::string FName;
  std::unique_ptr<apptest::TChildProcess> FServer;
  bool FUp = false;
};

// Mixxx to its skin drawn (its launch image first fills the middle of the same window),
// with its settings of an earlier start and the JACK server's dummy output as its sound
// device: without one it stops at its "no output device" question and draws no skin.
void BM_Window_Mixxx(benchmark::State& State) {
  static TJackServer Jack;
  static TFolder Folder;
  // Mixxx's settings: the music folder its first start asks for (answered as a user would),
  // and its output on the JACK server's playback ports, which its first start also chose.
  static const bool Made = Jack.Up() && [&] {
    const fs::path& Root = Folder.Root;
    fs::create_directories(Root / "music");
    std::filesystem::copy_file(Shared().Root / "a.wav", Root / "music/a.wav", fs::copy_options::overwrite_existing);
    const std::string Settings = (Root / "settings").string() + "/";
    setenv("JACK_DEFAULT_SERVER", Jack.Name().c_str(), 1);
    apptest::TChildProcess First("/usr/bin/mixxx", {"--settingsPath", Settings}, "/dev/null");
    bool Answered = false;
    for (int I = 0; I < 600 && !Answered && First.Running(); ++I) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      Answered = std::system(("xdotool search --name '^Choose music library directory$' windowfocus --sync key ctrl+a "
                              "type '" +
                              (Root / "music").string() + "' 2>/dev/null")
                                 .c_str()) == 0;
    }
    if (Answered)
      std::system("xdotool search --name '^Choose music library directory$' windowfocus --sync key Return 2>/dev/null");
    bool Drawn = false;
    for (int I = 0; I < 1200 && !Drawn && First.Running(); ++I) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const unsigned long W = ShownTopLevel("Mixxx");
      Drawn = W && WindowDrawn(W);
    }
    kill(First.Pid(), SIGTERM);
    if (First.Wait(60) < 0) First.Kill();
    unsetenv("JACK_DEFAULT_SERVER");
    std::ofstream((Root / "settings/soundconfig.xml").string())
        << "<!DOCTYPE SoundManagerConfig>\n"
           "<SoundManagerConfig deck_count=\"4\" api=\"JACK Audio Connection Kit\" force_network_clock=\"0\" "
           "samplerate=\"44100\" sync_buffers=\"2\" latency=\"5\">\n"
           " <SoundDevice portAudioIndex=\"0\" name=\"system\">\n"
           "  <output type=\"Master\" channel=\"0\" index=\"0\" channel_count=\"2\"/>\n"
           " </SoundDevice>\n"
           "</SoundManagerConfig>\n";
    return Answered && Drawn;
  }();
  if (!Made) return State.SkipWithError(Jack.Up() ? "Mixxx did not start" : "no JACK server");
  const std::vector<std::string> Args{"--settingsPath", (Folder.Root / "settings").string() + "/"};
  for (auto _ : State) {
    setenv("JACK_DEFAULT_SERVER", Jack.Name().c_str(), 1);
    std::unique_ptr<apptest::TChildProcess> Child;
    TTimes T;
    const bool Done = TimeStart({[&]() -> apptest::TChildProcess& {
                                   Child =
                                       std::make_unique<apptest::TChildProcess>("/usr/bin/mixxx", Args, "/dev/null");
                                   return *Child;
                                 },
                                 "Mixxx", nullptr, false, 120},
                                T);
    unsetenv("JACK_DEFAULT_SERVER");
    NoteStart(State, Done, T);
    kill(Child->Pid(), SIGTERM);
    if (Child->Wait(60) < 0) Child->Kill();
  }
}
BENCHMARK(BM_Window_Mixxx)->Name("window/mixxx")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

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

// Starts the program, lets the decks load their titles and the window settle, and measures
// its processor time over Span seconds of idling; false (the benchmark skipped) without a
// window.
bool StartSettled(benchmark::State& State, TProgramRun& P, double Span, pid_t& Pid, double& Idle) {
  if (TimeToWindow(MainCaption, [&] { P.Start(); }) < 0) {
    State.SkipWithError("no window");
    return false;
  }
  std::this_thread::sleep_for(std::chrono::seconds(3));
  Pid = P.Child->Pid();
  const double C0 = ProcessCpu(Pid);
  std::this_thread::sleep_for(std::chrono::duration<double>(Span));
  Idle = ProcessCpu(Pid) - C0;
  return true;
}

// Processor seconds per second of two decks playing, above the program's idle time.
void BM_TollimarTwoDecksCpu(benchmark::State& State) {
  constexpr double Span = 6;
  for (auto _ : State) {
    TProgramRun P(true);
    pid_t Pid;
    double Idle;
    if (!StartSettled(State, P, Span, Pid, Idle)) return;
    // Enter starts both decks together.
    std::system("xdotool search --name '^Korvana 4.8$' windowfocus --sync key Return 2>/dev/null");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double C0 = ProcessCpu(Pid);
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
BENCHMARK(BM_TollimarTwoDecksCpu)->Repetitions(1)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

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
BENCHMARK(BM_SoxMixCpu)->Repetitions(1)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// A value of the program's settings as its dialogs store it, under its key's section.
void SetProgramValue(const std::string& Section, const char* Name, DWORD Type, const void* Data, DWORD Size) {
  HKEY Key = nullptr;
  const std::string Path = "Software\\Drennic\\TOLLIMAR\\" + Section;
  if (RegCreateKeyEx(HKEY_CURRENT_USER, Path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &Key, nullptr) !=
      ERROR_SUCCESS)
    return;
  RegSetValueEx(Key, Name, 0, Type, static_cast<const BYTE*>(Data), Size);
  RegCloseKey(Key);
}
void SetProgramSetting(const std::string& Section, const char* Name, DWORD Value) {
  SetProgramValue(Section, Name, REG_DWORD, &Value, sizeof Value);
}
void SetProgramText(const std::string& Section, const char* Name, const std::string& Value) {
  SetProgramValue(Section, Name, REG_SZ, Value.c_str(), DWORD(Value.size() + 1));
}

// The settings of a user who mixes with everything on: both decks' equalisers, the gain
// control, the titles' 20 s cross-fade for automatic play, the mixer and recorder panels, MP3 at 128 kbit/s as the
// record format with the mix as the record input, pad 1 holding a looped sample, and both decks copied to the monitor
// (the monitor needs the output delays the device dialog measures; 12 ms stands in for them).
void SetWholeMixerSettings(const fs::path& Root) {
  fs::create_directories(Root / "rec");
  for (const char* Deck : {"A", "B"}) {
    TAudioFileInfo Info;
    InitFileInfo(Info);
    Info.FileName = (Shared().Root / (std::string("fade-") + char(Deck[0] + 32) + ".wav")).string();
    Info.Title = std::string("Fade ") + Deck;
    Info.FileType = "WAV";
    // The fade curve of the program's default, over 20 s.
    Info.Fades = TMMFadeTimeRec{int32_t(FadeMs), 50, 950, 50, 950};
    const std::string Line = FileInfoToListLine(Info);
    std::ofstream((Root / "data/tollimar/DATA" / (std::string("PLAYER") + Deck + ".LST")).string()) << Line << "\r\n"
                                                                                                    << Line << "\r\n";
  }
  LayerRegisterDrivers();
  char Driver[512] = "", Device[512] = "";
  LayerGetDriverName(0, Driver);
  LayerGetDeviceName(0, LayerGetDriver(0), Device);
  std::string DeviceName = Device;
  if (const size_t At = DeviceName.find("DirectSound Driver"); At != std::string::npos) DeviceName.erase(At, 18);
  while (!DeviceName.empty() && DeviceName.back() == ' ') DeviceName.pop_back();
  SetSoundSetting("Inputs", "mix:" + DeviceName);
  RegWriteVariant(HKEY_CURRENT_USER, std::string("Software\\Drennic\\TOLLIMAR\\Devices\\") + Driver, DeviceName,
                  Variant(12.0));
  SetProgramSetting("EQ1", "Enabled", 1);
  SetProgramSetting("EQ2", "Enabled", 1);
  SetProgramSetting("General", "DynamicsEnabled", 1);
  SetProgramSetting("General", "MixerVisible", 1);
  SetProgramSetting("General", "RecorderVisible", 1);
  SetProgramSetting("General", "MonitorEnabled", 1);
  SetProgramSetting("General", "RecordFormat", 1);
  SetProgramSetting("General", "RecordDevice", 0);
  SetProgramText("General", "RecordPath", (Root / "rec").string() + "/");
  {
    // The encoder's format: 44100 Hz, two channels, 128 kbit/s, three little-endian words.
    uint8_t Format[12] = {};
    const uint32_t Words[3] = {44100, 2, 128000};
    for (int W = 0; W < 3; ++W)
      for (int B = 0; B < 4; ++B) Format[W * 4 + B] = uint8_t(Words[W] >> (8 * B));
    SetProgramValue("Ripper", "MP3Format", REG_BINARY, Format, sizeof Format);
  }
  SetProgramSetting("Player1", "Monitor", 1);
  SetProgramSetting("Player2", "Monitor", 1);
  SetProgramText("Sampler", "File1", (Shared().Root / "pad.wav").string());
  SetProgramSetting("Sampler", "Loop1", 1);
}

// The size of the biggest file of a folder, -1 without any.
int64_t LargestFile(const fs::path& Folder) {
  int64_t Size = -1;
  std::error_code Ignored;
  for (const auto& E : fs::directory_iterator(Folder, Ignored))
    if (E.is_regular_file(Ignored)) Size = std::max<int64_t>(Size, int64_t(E.file_size(Ignored)));
  return Size;
}

void Xdotool(const std::string& Args) {
  std::system(("xdotool search --name '^Korvana 4.8$' windowfocus --sync " + Args + " 2>/dev/null").c_str());
}

// A click in the middle of a component, its place scaled to the window's layout.
void ClickComponent(const char* Name) {
  TRect R{};
  if (!MainLayoutRect(Name, R)) return;
  std::string Width;
  if (FILE* P = popen("xdotool search --name '^Korvana 4.8$' getwindowgeometry 2>/dev/null | awk '/Geometry/ "
                      "{split($2, a, \"x\"); print a[1]}'",
                      "r")) {
    char Line[64] = "";
    if (fgets(Line, sizeof Line, P)) Width = Line;
    pclose(P);
  }
  const double Scale = Width.empty() ? 1.0 : std::max(1.0, std::stod(Width) / 800.0);
  const int X = int(((R.left + R.right) / 2) * Scale), Y = int(((R.top + R.bottom) / 2) * Scale);
  std::system(("xdotool search --name '^Korvana 4.8$' | head -1 | xargs -I{} xdotool mousemove --window {} " +
               std::to_string(X) + " " + std::to_string(Y) + " click 1 2>/dev/null")
                  .c_str());
}

// Processor seconds per second of sound of the whole mixer, above the program's idle time;
// the take must grow while the decks play. The gain control works on the deck automatic
// play holds.
void BM_TollimarWholeMixerCpu(benchmark::State& State) {
  for (auto _ : State) {
    TProgramRun P(true, "fade-a.wav", "fade-b.wav");
    SetWholeMixerSettings(P.Run.Root);
    pid_t Pid;
    double Idle;
    if (!StartSettled(State, P, MixerSpan, Pid, Idle)) return;
    // Both decks start (Enter); automatic play goes on (Alt+A), keeps deck 1 playing and
    // sets deck 2 back to its cue point, to come in with the cross-fade 22 s later (a deck
    // started by hand meanwhile would end automatic play); pad 1 fires (keypad 1) and
    // the record button starts the take.
    Xdotool("key Return");
    Xdotool("key alt+a");
    Xdotool("key KP_1");
    ClickComponent("btnRecord");
    // The measured minute starts with the first cross-fade.
    std::this_thread::sleep_for(std::chrono::duration<double>(FadeMs / 1000 + 1));
    const double C0 = ProcessCpu(Pid);
    const int64_t Early = LargestFile(P.Run.Root / "rec");
    std::this_thread::sleep_for(std::chrono::duration<double>(MixerSpan));
    const double Playing = ProcessCpu(Pid) - C0;
    const int64_t Late = LargestFile(P.Run.Root / "rec");
    std::fprintf(stderr, "whole mixer: the take held %lld bytes when the minute began, %lld at its end\n",
                 static_cast<long long>(Early), static_cast<long long>(Late));
    if (!SoundWritten(P.Run.Root / "out")) {
      State.SkipWithError("the decks did not play");
      return;
    }
    if (Late <= 0 || Late <= Early) {
      State.SkipWithError("the recording did not grow");
      return;
    }
    Note(State, "tollimar whole idle cpu/s", Idle / MixerSpan);
    Note(State, "tollimar whole mixer cpu/s", std::max(Playing - Idle, 0.0) / MixerSpan);
  }
}
BENCHMARK(BM_TollimarWholeMixerCpu)->Repetitions(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

double ChildrenCpu() {
  rusage Usage{};
  getrusage(RUSAGE_CHILDREN, &Usage);
  return double(Usage.ru_utime.tv_sec + Usage.ru_stime.tv_sec) +
         double(Usage.ru_utime.tv_usec + Usage.ru_stime.tv_usec) / 1e6;
}

// Processor seconds per second of sound the sox pipeline takes for the same two titles:
// mixed, a ten-band equaliser, a compander, and MP3 at 128 kbit/s by lame.
void BM_SoxWholeMixerCpu(benchmark::State& State) {
  const std::string Root = Shared().Root.string();
  std::string Bands;
  for (int F : {31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000})
    Bands += " equalizer " + std::to_string(F) + " 1q " + (F < 500 ? "3" : "-2");
  const std::string Pipeline = "sox -m '" + Root + "/fade-a.wav' '" + Root + "/fade-b.wav' -t wav -" + Bands +
                               " compand 0.02,0.2 -60,-60,-30,-15,-20,-10,0,-6 -3 -90 0.1 2>/dev/null | lame "
                               "--quiet -b 128 - '" +
                               Root + "/whole.mp3'";
  for (auto _ : State) {
    const double C0 = ChildrenCpu();
    const pid_t Pid = fork();
    if (Pid == 0) {
      execl("/bin/sh", "sh", "-c", Pipeline.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int Code = 0;
    waitpid(Pid, &Code, 0);
    const double Cpu = ChildrenCpu() - C0;
    const bool Made = fs::exists(Root + "/whole.mp3") && fs::file_size(Root + "/whole.mp3") > 100000;
    Note(State, "sox whole mixer cpu/s",
         WIFEXITED(Code) && WEXITSTATUS(Code) == 0 && Made ? Cpu / FadeTitleSeconds : -1);
  }
}
BENCHMARK(BM_SoxWholeMixerCpu)->Repetitions(1)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  RunOnADisplay(argc, argv, "tollimar_bench");
  if (!peerratio::Initialize(argc, argv)) return 2;
  peerratio::TReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  benchmark::Shutdown();
  for (const char* Peer : {"window/mixxx", "window/ffplay"}) {
    Reporter.PrintRatio("window/ours", Peer, "wall time to the window drawn", true);
    Reporter.PrintRatio("window/ours", Peer, "processor time by then");
  }
  auto M = [](const char* Name) { return Samples.Median(Name); };
  auto Ratio = [&](const char* What, const char* Ours, const char* Theirs, double Scale, const char* Unit) {
    if (Samples.Has(Ours) && Samples.Has(Theirs) && M(Ours) > 0)
      std::printf("%s: tollimar %.1f %s, %s %.1f %s, ratio %.2f\n", What, M(Ours) * Scale, Unit, Theirs,
                  M(Theirs) * Scale, Unit, M(Theirs) / M(Ours));
  };
  if (Samples.Has("tollimar idle cpu/s"))
    std::printf("tollimar idle with its window shown: %.1f ms of processor time per second\n",
                M("tollimar idle cpu/s") * 1000);
  Ratio("two titles mixed, processor time per second of sound", "tollimar mix cpu/s", "sox mix cpu/s", 1000, "ms");
  if (Samples.Has("tollimar whole idle cpu/s"))
    std::printf("tollimar idle with the whole mixer set up: %.1f ms of processor time per second\n",
                M("tollimar whole idle cpu/s") * 1000);
  Ratio(
      "the whole mixer (two decks with equalisers, gain control in automatic play, a pad, the monitor copy, "
      "an MP3 recording), processor time per second of sound",
      "tollimar whole mixer cpu/s", "sox whole mixer cpu/s", 1000, "ms");
  if (Samples.Has("tollimar mix cpu/s"))
    std::printf("the two-deck figure in this run: %.1f ms of processor time per second\n",
                M("tollimar mix cpu/s") * 1000);
  return 0;
}
