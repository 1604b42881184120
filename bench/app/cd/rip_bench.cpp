// Six tracks of one minute (made once by sox, kept in the temporary folder) ripped to
// 192 kbit/s MP3 files: the ripper's chain in the burst copy mode (the default) through the
// simulated drive, against sox cutting each track from the image piped into lame. Both
// write one file per track. Reported: seconds of audio per second, and the ratio of the
// ripper to sox and lame. Run by hand:
//   <build>/bin/rip_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "aspi/CDDrives.h"
#include "aspi/SimDrives.h"
#include "cd/MMCDRead.h"
#include "core/MMUtils.h"
#include "devices/BinFile.h"
#include "devices/MMTrigg.h"
#include "mpeg/dll/QuilletDLL.h"
#include "win/Registry.h"

namespace {

// Builds a disc image, a cue sheet and the settings of a simulated drive once, then times two ways
// of turning that image into one file per track. The ripper's side links a CD reader, a trigger
// and a file writer and runs them track by track; the peer's side starts a shell pipeline per
// track. Both leave their wall time in shared variables, which main divides at the end, so the
// disc must be set up before any case runs.
constexpr int Tracks = 6;
constexpr int TrackSeconds = 60;

struct TDisc {
  std::string Folder, Cue, Bin;
  TDisc() {
    const char* tmp = std::getenv("TMPDIR");
    Folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/tollimar-ripbench";
    // create_directories makes missing parents too, so the folder itself needs no call of its own.
    std::filesystem::create_directories(Folder + "/out");
    Cue = Folder + "/disc.cue";
    Bin = Folder + "/disc.bin";
    // 44100 frames of 4 bytes make 176400 bytes a second; six tracks of 60 s come to 63504000
    // bytes.
    const uint64_t bytes = uint64_t(Tracks) * TrackSeconds * 176400;
    // Comparing the size as well as the presence has a half-written image, or one made for other
    // track constants, generated again.
    if (!std::filesystem::exists(Bin) || std::filesystem::file_size(Bin) != bytes) {
      std::string cmd = "sox -D -n -r 44100 -c 2 -b 16 -e signed-integer -L -t raw '" + Bin + "' synth " +
                        std::to_string(Tracks * TrackSeconds) + " pinknoise vol 0.5";
      if (std::system(cmd.c_str()) != 0) std::abort();
    }
    FILE* f = std::fopen(Cue.c_str(), "w");
    std::fprintf(f, "FILE \"disc.bin\" BINARY\n");
    // Tracks lie back to back: t = 2 starts at 120 s and is written as TRACK 03 with INDEX
    // 02:00:00.
    for (int t = 0; t < Tracks; ++t)
      std::fprintf(f, "  TRACK %02d AUDIO\n    INDEX 01 %02d:%02d:00\n", t + 1, t * TrackSeconds / 60,
                   t * TrackSeconds % 60);
    std::fclose(f);
    // Set ahead of the registry calls below, so that these already run with the benchmark's own
    // folders in the environment.
    setenv("MM_REGISTRY_DIR", (Folder + "/registry").c_str(), 1);
    setenv("MM_RUNTIME_DIR", (Folder + "/runtime").c_str(), 1);
    std::filesystem::create_directories(Folder + "/runtime");
    HKEY k = nullptr;
    RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Drennic\\CDDrives", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                   nullptr);
    DWORD zero = 0;
    RegSetValueEx(k, "RealDrives", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), 4);
    RegCloseKey(k);
    RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Drennic\\CDDrives\\Simulated\\Bench", 0, nullptr, 0, KEY_ALL_ACCESS,
                   nullptr, &k, nullptr);
    RegSetValueEx(k, "Disc", 0, REG_SZ, reinterpret_cast<const BYTE*>(Cue.c_str()), DWORD(Cue.size() + 1));
    DWORD jitter = 0;
    RegSetValueEx(k, "Jitter", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&jitter), 4);
    RegCloseKey(k);
    // Comes after both keys are written, so that the enumeration finds the finished settings.
    aspi::ReenumerateCDDrives();
  }
};

// The static is built on the first call; later calls, also those inside timed loops, only return
// it.
TDisc& Disc() {
  static TDisc D;
  return D;
}

// Zero means that the case has not completed, for instance because a filter left it out.
double RipperSeconds = 0, PeerSeconds = 0;

void RipperChain(benchmark::State& State, bool Encode) {
  // Only the encoding run needs the encoder; the WAVE run goes on without it.
  if (Encode && (!LoadMP3EncoderDLL() || !MP3EncoderBound)) {
    State.SkipWithError("no layer-3 encoder");
    return;
  }
  for (auto _ : State) {
    // The clock starts before the chain is built, so opening the disc counts as the programs'
    // start does for the peer.
    const auto start = std::chrono::steady_clock::now();
    TMMCDReader reader(nullptr);
    reader.SetDeviceID(0);
    if (!reader.ReadTOC()) std::abort();
    reader.SetCopyMode(cmBurst);  // the drives' stored default
    reader.SetBlockCount(26);
    TMMTrigger trigger(nullptr);
    trigger.SetBufferSize(35280);
    TMMBinaryFile file(nullptr);
    file.SetFileType(Encode ? ftRAW : ftWAV);
    file.SetEncodeMP3(Encode);
    // The same rate, channels and bit rate as lame is given, so both encode to like terms.
    file.EncoderFormat() = mp3_EncoderFormat{44100, 2, 192000};
    reader.SetOutput(&trigger);
    trigger.SetOutput(&file);
    struct TRun : TObject {
      bool Stopped = false;
      void Stop(TObject*) { Stopped = true; }
    } run;
    trigger.OnStop = TNotifyEvent(&run, &TRun::Stop);
    for (int t = 0; t < Tracks; ++t) {
      // Cleared before each start: a flag left set by the previous track would end the wait at
      // once and close the trigger early.
      run.Stopped = false;
      reader.SelectTrack(t);
      file.SetFileName(Disc().Folder + "/out/ripper" + std::to_string(t + 1) + (Encode ? ".mp3" : ".wav"));
      trigger.Start();
      while (!run.Stopped) DelayMs(1, true);
      trigger.Close();
    }
    // Unlinks the writer from the trigger before the locals are destroyed, which happens in
    // reverse order of their declaration.
    file.SetInput(nullptr);
    if (Encode) RipperSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  // The rate divides the audio by the elapsed time: 360 s ripped in 12 s shows as 30.
  State.counters["audio s/s"] =
      benchmark::Counter(double(Tracks * TrackSeconds) * State.iterations(), benchmark::Counter::kIsRate);
}

void BM_SoxLame(benchmark::State& State) {
  for (auto _ : State) {
    const auto start = std::chrono::steady_clock::now();
    for (int t = 0; t < Tracks; ++t) {
      // The piped samples carry no header, so lame is told their format; t = 2 cuts with "trim 120
      // 60".
      const std::string cmd = "sox -D -t raw -r 44100 -c 2 -b 16 -e signed-integer -L '" + Disc().Bin +
                              "' -t raw - trim " + std::to_string(t * TrackSeconds) + " " +
                              std::to_string(TrackSeconds) +
                              " | lame --silent -r -s 44.1 --bitwidth 16 --little-endian "
                              "--signed -b 192 - '" +
                              Disc().Folder + "/out/lame" + std::to_string(t + 1) + ".mp3'";
      if (std::system(cmd.c_str()) != 0) std::abort();
    }
    PeerSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  State.counters["audio s/s"] =
      benchmark::Counter(double(Tracks * TrackSeconds) * State.iterations(), benchmark::Counter::kIsRate);
}

// Wall time is used because the peer's work happens in child processes, whose processor time this
// process's own clock leaves out.
BENCHMARK(BM_SoxLame)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
void BM_RipperChain(benchmark::State& State) { RipperChain(State, true); }
// The same rip to WAVE files: the reading and the chain without the encoder.
void BM_RipperChainWave(benchmark::State& State) { RipperChain(State, false); }

BENCHMARK(BM_RipperChainWave)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_RipperChain)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Made here so that generating the image falls outside every measurement.
  Disc();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (RipperSeconds > 0 && PeerSeconds > 0)
    std::printf("ripper / sox+lame time: %.2f (below 1: the ripper is faster)\n", RipperSeconds / PeerSeconds);
  return 0;
}
