// The batch tools on a five-minute stereo title made by sox (and lame) when the
// benchmark starts: the normalise measurement of the WAV beside "sox -n stats" of the
// same file and beside a plain loop over its samples forming the same sums; of the MP3
// beside libmpg123 decoding it with that loop; the decode batch beside libmpg123 decoding
// the MP3 into the same WAV. The cutter's WAV export of a four-minute range of the title
// with 20 cut regions in it (exported like the rest) beside sox trimming the same range
// and beside a plain copy of the same bytes into a new WAV. sox is a whole program (its
// start counted in); the loops and libmpg123 are the library-level peers. Prints the
// times (the medians when repeated) and the ratios (peer time / ours) at the end.
#include <benchmark/benchmark.h>
#include <mpg123.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../AppBenchSupport.h"
#include "controls/MMEnhWav.h"
#include "dialogs/Cutter.h"
#include "dialogs/Decode.h"
#include "dialogs/Normalize.h"
#include "present/Present.h"
#include "reg/VIRurerReg.h"
#include "rtl/Thread.h"
#include "skins/Skins.h"
#include "titles/Global.h"
#include "titles/Settings.h"
#include "titles/TitleInfo.h"
#include "vcl/Forms.h"
#include "wave/MMCutLst.h"
#include "wave/VIRurer.h"
#include "win/Library.h"
#include "win/Messages.h"
#include "win/Windows.h"

namespace {

std::filesystem::path Folder;
appbench::TSamples Results;

std::string In(const std::string& Name) { return (Folder / Name).string(); }

std::string ListLine(const std::string& Path) {
  TAudioFileInfo info;
  InitFileInfo(info);
  info.FileName = Path;
  return FileInfoToListLine(info);
}

// Runs a batch to its end, handling the main thread's messages as the dialog's loop does.
void RunBatch(TBatchJob& Job) {
  Job.Start();
  MSG msg;
  while (Job.ModalResult() == 0) {
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    CheckSynchronize(1);
  }
}

void Record(benchmark::State& State, const std::string& Name, std::chrono::steady_clock::time_point Start) {
  Results.Add(Name, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count() /
                        double(State.iterations()));
}

// The sums the measurement forms, by a plain loop in whole numbers.
struct TPlainSums {
  int32_t Peak = 0;
  int64_t Sum[2] = {}, Squares[2] = {};
  // Stereo frames, the sums in locals so that the compiler keeps them in registers.
  void Add(const int16_t* S, size_t Count) {
    int32_t peak = Peak;
    int64_t sumL = 0, sumR = 0, squaresL = 0, squaresR = 0;
    for (size_t i = 0; i + 1 < Count; i += 2) {
      const int32_t l = S[i], r = S[i + 1];
      peak = std::max(peak, std::max(std::abs(l), std::abs(r)));
      sumL += l;
      sumR += r;
      squaresL += l * l;
      squaresR += r * r;
    }
    Peak = peak;
    Sum[0] += sumL;
    Sum[1] += sumR;
    Squares[0] += squaresL;
    Squares[1] += squaresR;
  }
};

// Arg 0: the WAV, 1: the MP3.
void BM_Normalise(benchmark::State& State) {
  const std::string file = State.range(0) ? "x.mp3" : "x.wav";
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : State) {
    TLevelStats stats;
    TNormalizeJob job(nullptr);
    job.Lines = {ListLine(In(file))};
    job.Stats = {&stats};
    RunBatch(job);
    benchmark::DoNotOptimize(stats.Peak);
  }
  Record(State, State.range(0) ? "normalise mp3" : "normalise wav", start);
}
BENCHMARK(BM_Normalise)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SoxStats(benchmark::State& State) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : State)
    if (std::system(("sox " + In("x.wav") + " -n stats 2>/dev/null").c_str()) != 0) State.SkipWithError("sox");
  Record(State, "sox stats", start);
}
BENCHMARK(BM_SoxStats)->Unit(benchmark::kMillisecond)->Iterations(3);

// The file read in blocks of a megabyte into one buffer (as cat reads: a buffer of the
// file's size would cost a page fault per page), its samples after the header summed.
void BM_PlainLoopWav(benchmark::State& State) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<char> block(1 << 20);
  for (auto _ : State) {
    std::FILE* f = std::fopen(In("x.wav").c_str(), "rb");
    TPlainSums sums;
    size_t skip = 44;
    for (size_t n; (n = std::fread(block.data(), 1, block.size(), f)) > 0; skip = 0)
      sums.Add(reinterpret_cast<const int16_t*>(block.data() + skip), (n - skip) / 2);
    std::fclose(f);
    benchmark::DoNotOptimize(sums.Peak);
  }
  Record(State, "plain loop wav", start);
}
BENCHMARK(BM_PlainLoopWav)->Unit(benchmark::kMillisecond)->Iterations(3);

// libmpg123 decoding the MP3 in 4096-byte pieces; each piece handed to Sink.
template <typename TSink>
void Mpg123Decode(const std::string& Path, TSink Sink) {
  mpg123_handle* mh = mpg123_new(nullptr, nullptr);
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  mpg123_open(mh, Path.c_str());
  std::vector<unsigned char> out(4096);
  size_t done = 0;
  for (int r = MPG123_OK; r == MPG123_OK || r == MPG123_NEW_FORMAT;) {
    r = mpg123_read(mh, out.data(), out.size(), &done);
    if (done) Sink(out.data(), done);
  }
  mpg123_close(mh);
  mpg123_delete(mh);
}

void BM_Mpg123Sums(benchmark::State& State) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : State) {
    TPlainSums sums;
    Mpg123Decode(In("x.mp3"),
                 [&](const unsigned char* D, size_t N) { sums.Add(reinterpret_cast<const int16_t*>(D), N / 2); });
    benchmark::DoNotOptimize(sums.Peak);
  }
  Record(State, "mpg123 + loop", start);
}
BENCHMARK(BM_Mpg123Sums)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DecodeBatch(benchmark::State& State) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : State) {
    TDecodeJob job(nullptr);
    job.Folder = In("out");
    job.Lines = {ListLine(In("x.mp3"))};
    RunBatch(job);
  }
  Record(State, "decode batch", start);
}
BENCHMARK(BM_DecodeBatch)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Mpg123Wav(benchmark::State& State) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : State) {
    std::FILE* f = std::fopen(In("ref.wav").c_str(), "wb");
    unsigned char head[44] = {};
    std::fwrite(head, 1, sizeof head, f);
    uint32_t bytes = 0;
    Mpg123Decode(In("x.mp3"), [&](const unsigned char* D, size_t N) {
      std::fwrite(D, 1, N, f);
      bytes += uint32_t(N);
    });
    // The header written last, as any WAV writer must once it knows the length.
    std::memcpy(head, "RIFF", 4);
    const uint32_t riff = bytes + 36, fmt = 16, rate = 44100, avg = 176400, data = bytes;
    const uint16_t pcm = 1, channels = 2, align = 4, bits = 16;
    std::memcpy(head + 4, &riff, 4);
    std::memcpy(head + 8, "WAVEfmt ", 8);
    std::memcpy(head + 16, &fmt, 4);
    std::memcpy(head + 20, &pcm, 2);
    std::memcpy(head + 22, &channels, 2);
    std::memcpy(head + 24, &rate, 4);
    std::memcpy(head + 28, &avg, 4);
    std::memcpy(head + 32, &align, 2);
    std::memcpy(head + 34, &bits, 2);
    std::memcpy(head + 36, "data", 4);
    std::memcpy(head + 40, &data, 4);
    std::fseek(f, 0, SEEK_SET);
    std::fwrite(head, 1, sizeof head, f);
    std::fclose(f);
  }
  Record(State, "mpg123 wav", start);
}
BENCHMARK(BM_Mpg123Wav)->Unit(benchmark::kMillisecond)->Iterations(3);

// The cutter's export: samples A..B of the five-minute title, four minutes, with 20 cut
// regions of a second each inside the range.
constexpr int32_t ExportA = 44100 * 30, ExportB = 44100 * 270;

void BM_CutterWavExport(benchmark::State& State) {
  std::string error;
  if (!mmpresent::StartPresentation("headless", error)) {
    State.SkipWithError(error.c_str());
    return;
  }
  mmwindows::ConnectPresentation();
  Application->Initialize(true);
  SkinPath = (std::filesystem::path(GetModuleFileName(nullptr)).parent_path() / "SKINS").string() + "/";
  AppSettings.SelectedSkin = DefaultSkinName;
  AppSettings.CutterFirstRun = false;
  if (!LoadSkinScheme(DefaultSkinName, false)) {
    State.SkipWithError("no skin beside the benchmark");
    return;
  }
  TMMEnhancedWave wave;
  TMMCutList cuts;
  wave.SetCutList(&cuts);
  wave.SetTimeFormat(tfSample);
  wave.SetFileName(In("x.wav"));
  for (int32_t i = 0; i < 20; ++i) cuts.AddCut(TCutRegion{ExportA + 44100 * (5 + 11 * i), 0, 44100, 0, 0});
  TCutterForm form(nullptr);
  form.ShowExportError = [&](const std::string& Text) { State.SkipWithError(Text.c_str()); };
  form.LoadWave(&wave);
  wave.SetCutList(nullptr);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : State)
    if (!form.ExportTo(In("cut.wav"), ExportA, ExportB)) State.SkipWithError("export failed");
  Record(State, "cutter wav export", start);
}
BENCHMARK(BM_CutterWavExport)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SoxTrim(benchmark::State& State) {
  const std::string command = "sox -D " + In("x.wav") + " " + In("trim.wav") + " trim " + std::to_string(ExportA) +
                              "s =" + std::to_string(ExportB) + "s 2>/dev/null";
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : State)
    if (std::system(command.c_str()) != 0) State.SkipWithError("sox");
  Record(State, "sox trim", start);
}
BENCHMARK(BM_SoxTrim)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same bytes read and written into a new WAV with a plain header, flushed to the disk
// and renamed over the old one as the export does.
void BM_PlainCopy(benchmark::State& State) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : State) {
    std::FILE* in = std::fopen(In("x.wav").c_str(), "rb");
    std::FILE* out = std::fopen(In("copy.tmp").c_str(), "wb");
    unsigned char head[44] = {};
    std::fread(head, 1, sizeof head, in);
    const uint32_t bytes = uint32_t(ExportB - ExportA) * 4, riff = bytes + 36;
    std::memcpy(head + 4, &riff, 4);
    std::memcpy(head + 40, &bytes, 4);
    std::fwrite(head, 1, sizeof head, out);
    std::fseek(in, 44 + long(ExportA) * 4, SEEK_SET);
    std::vector<char> buffer(1 << 16);
    for (uint32_t left = bytes; left > 0;) {
      const size_t n = std::fread(buffer.data(), 1, std::min<size_t>(left, buffer.size()), in);
      if (n == 0) break;
      std::fwrite(buffer.data(), 1, n, out);
      left -= uint32_t(n);
    }
    std::fclose(in);
    std::fflush(out);
    fsync(fileno(out));
    std::fclose(out);
    std::filesystem::rename(In("copy.tmp"), In("copy.wav"));
  }
  Record(State, "plain copy", start);
}
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  Folder = std::filesystem::temp_directory_path() / "tollimar-batch-bench";
  std::filesystem::create_directories(Folder / "out");
  if (std::system(("sox -D -n -r 44100 -c 2 -b 16 " + In("x.wav") +
                   " synth 300 sine 220 sine 330 vol 0.5 2>/dev/null && lame --quiet -b 192 " + In("x.wav") + " " +
                   In("x.mp3"))
                      .c_str()) != 0) {
    std::fprintf(stderr, "sox and lame are needed\n");
    return 1;
  }
  RegisterAudioFileClasses();
  mpg123_init();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  mpg123_exit();
  auto ratio = [](const char* Label, const char* Ours, const char* Peer) {
    if (!Results.Has(Ours) || !Results.Has(Peer)) return;  // left out by a filter
    std::printf("%-40s %9.1f ms %9.1f ms  ratio %5.2f\n", Label, Results.Median(Ours), Results.Median(Peer),
                Results.Median(Peer) / Results.Median(Ours));
  };
  std::printf("\n%-40s %12s %12s  (peer / ours)\n", "", "ours", "peer");
  ratio("normalise wav vs sox stats (program)", "normalise wav", "sox stats");
  ratio("normalise wav vs plain loop", "normalise wav", "plain loop wav");
  ratio("normalise mp3 vs mpg123 + loop", "normalise mp3", "mpg123 + loop");
  ratio("decode batch vs mpg123 to wav", "decode batch", "mpg123 wav");
  ratio("cutter wav export vs sox trim (program)", "cutter wav export", "sox trim");
  ratio("cutter wav export vs plain copy", "cutter wav export", "plain copy");
  std::filesystem::remove_all(Folder);
  return 0;
}
