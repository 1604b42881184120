// The batch tools on five minutes of a real music title (a game's score from Debian's
// asc-music, made a 44100 Hz 16-bit stereo WAV by sox and a 192 kbit/s MP3 by lame when
// the benchmark starts): the normalise measurement of the WAV beside a plain loop over its
// samples forming the same sums (the floor) and beside "sox -n stats" of the same file; of
// the MP3 beside libmpg123 decoding it with that loop; the decode batch beside libmpg123
// decoding the MP3 into the same WAV and beside "mpg123 -w". The cutter's WAV export of a
// four-minute range of the title with 20 cut regions in it (exported like the rest) beside
// sox trimming the same range and beside a plain copy of the same bytes into a new WAV.
// sox and mpg123 are whole programs (their start counted in). Every case is timed on the
// processor time of the process and its children; five repetitions, interleaved. At the
// end, per pair, the peer's time over ours per repetition (min and median; above 1: ours
// is faster), on processor time and on wall time. Run by hand:
//   <build>/bin/batch_bench
#include <benchmark/benchmark.h>
#include <mpg123.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "PeerRatio.h"
#include "controls/MMEnhWav.h"
#include "dialogs/Cutter.h"
#include "dialogs/Decode.h"
#include "dialogs/Normalize.h"
#include "present/Present.h"
#include "reg/VIRurerReg.h"
#include "skins/Skins.h"
#include "titles/Global.h"
#include "titles/Settings.h"
#include "titles/TitleInfo.h"
#include "vcl/Forms.h"
#include "wave/MMCutLst.h"
#include "wave/VIRurer.h"
#include "win/Library.h"
#include "win/Messages.h"
#include "win/Thread.h"
#include "win/Windows.h"

namespace {

std::filesystem::path Folder;

std::string In(const std::string& Name) { return (Folder / Name).string(); }

std::string ListLine(const std::string& Path) {
  TAudioFileInfo info;
  InitFileInfo(info);
  info.FileName = Path;
  return FileInfoToListLine(info);
}

// Runs a batch to its end, handling the main thread's messages as the dialog's loop does:
// it waits for the next message (the job's progress, the trigger's stop), not a
// millisecond past it.
void RunBatch(TBatchJob& Job) {
  Job.Start();
  MSG msg;
  while (Job.ModalResult() == 0) {
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    if (!CheckSynchronize() && Job.ModalResult() == 0) MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
  }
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
  peerratio::TProcessorTime cpu(State);
  for (auto _ : State) {
    TLevelStats stats;
    TNormalizeJob job(nullptr);
    job.Lines = {ListLine(In(file))};
    job.Stats = {&stats};
    RunBatch(job);
    benchmark::DoNotOptimize(stats.Peak);
  }
}
BENCHMARK(BM_Normalise)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SoxStats(benchmark::State& State) {
  peerratio::TProcessorTime cpu(State);
  for (auto _ : State)
    if (std::system(("sox " + In("x.wav") + " -n stats 2>/dev/null").c_str()) != 0) State.SkipWithError("sox");
}
BENCHMARK(BM_SoxStats)->Unit(benchmark::kMillisecond)->Iterations(3);

// The file read in blocks of a megabyte into one buffer (as cat reads: a buffer of the
// file's size would cost a page fault per page), its samples after the header summed.
void BM_PlainLoopWav(benchmark::State& State) {
  peerratio::TProcessorTime cpu(State);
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
}
BENCHMARK(BM_PlainLoopWav)->Unit(benchmark::kMillisecond)->Iterations(5);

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
  peerratio::TProcessorTime cpu(State);
  for (auto _ : State) {
    TPlainSums sums;
    Mpg123Decode(In("x.mp3"),
                 [&](const unsigned char* D, size_t N) { sums.Add(reinterpret_cast<const int16_t*>(D), N / 2); });
    benchmark::DoNotOptimize(sums.Peak);
  }
}
BENCHMARK(BM_Mpg123Sums)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DecodeBatch(benchmark::State& State) {
  peerratio::TProcessorTime cpu(State);
  for (auto _ : State) {
    TDecodeJob job(nullptr);
    job.Folder = In("out");
    job.Lines = {ListLine(In("x.mp3"))};
    RunBatch(job);
  }
}
BENCHMARK(BM_DecodeBatch)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Mpg123Wav(benchmark::State& State) {
  peerratio::TProcessorTime cpu(State);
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
}
BENCHMARK(BM_Mpg123Wav)->Unit(benchmark::kMillisecond)->Iterations(3);

// The program: decodes the MP3 into a WAV.
void BM_Mpg123Program(benchmark::State& State) {
  peerratio::TProcessorTime cpu(State);
  for (auto _ : State)
    if (std::system(("mpg123 -q -w " + In("prog.wav") + " " + In("x.mp3")).c_str()) != 0) State.SkipWithError("mpg123");
}
BENCHMARK(BM_Mpg123Program)->Unit(benchmark::kMillisecond)->Iterations(3);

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
  peerratio::TProcessorTime cpu(State);
  for (auto _ : State)
    if (!form.ExportTo(In("cut.wav"), ExportA, ExportB)) State.SkipWithError("export failed");
}
BENCHMARK(BM_CutterWavExport)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SoxTrim(benchmark::State& State) {
  const std::string command = "sox -D " + In("x.wav") + " " + In("trim.wav") + " trim " + std::to_string(ExportA) +
                              "s =" + std::to_string(ExportB) + "s 2>/dev/null";
  peerratio::TProcessorTime cpu(State);
  for (auto _ : State)
    if (std::system(command.c_str()) != 0) State.SkipWithError("sox");
}
BENCHMARK(BM_SoxTrim)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same bytes read and written into a new WAV with a plain header, flushed to the disk
// and renamed over the old one as the export does.
void BM_PlainCopy(benchmark::State& State) {
  peerratio::TProcessorTime cpu(State);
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
}
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->Iterations(5);

// Five minutes of the title as the WAV and the MP3 the cases read.
bool MakeTitle() {
  const std::string music = "/usr/share/games/asc/music/time_to_strike.mp3";
  if (!std::filesystem::exists(music)) {
    std::fprintf(stderr, "%s is needed (Debian's asc-music)\n", music.c_str());
    return false;
  }
  return std::system(("sox -D " + music + " -r 44100 -c 2 -b 16 " + In("x.wav") +
                      " trim 0 300 2>/dev/null && lame --quiet -b 192 " + In("x.wav") + " " + In("x.mp3"))
                         .c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  Folder = std::filesystem::temp_directory_path() / "tollimar-batch-bench";
  std::filesystem::create_directories(Folder / "out");
  if (!MakeTitle()) {
    std::fprintf(stderr, "sox and lame are needed\n");
    return 1;
  }
  RegisterAudioFileClasses();
  mpg123_init();
  if (!peerratio::Initialize(argc, argv)) return 1;
  peerratio::TReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const std::pair<const char*, const char*> pairs[] = {
      {"BM_Normalise/0", "BM_PlainLoopWav"},  {"BM_Normalise/0", "BM_SoxStats"},
      {"BM_Normalise/1", "BM_Mpg123Sums"},    {"BM_DecodeBatch", "BM_Mpg123Wav"},
      {"BM_DecodeBatch", "BM_Mpg123Program"}, {"BM_CutterWavExport", "BM_PlainCopy"},
      {"BM_CutterWavExport", "BM_SoxTrim"}};
  for (const auto& [ours, peer] : pairs) reporter.PrintRatio(ours, peer);
  std::fprintf(reporter.Out(), "\nthe same on wall time:\n");
  for (const auto& [ours, peer] : pairs) reporter.PrintRatio(ours, peer, "", true);
  benchmark::Shutdown();
  mpg123_exit();
  std::filesystem::remove_all(Folder);
  return 0;
}
