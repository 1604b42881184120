// Decoding speed of the ADPCM decoders against libavcodec's: the same three-minute
// stereo stream (sweeps and pink noise, 44100 Hz, made with sox and ffmpeg at start-up),
// decoded from memory to 16-bit PCM by each, in one run: MS ADPCM blocks by
// MsAdpcmDecode and adpcm_ms; the data of an IMA ADPCM file taken as one raw stream of
// nibbles (no block headers), left in the high nibble, by ImaSatDecodeStereo and by
// adpcm_ima_ssi, libavcodec's decoder of such a stream. Prints each speed as a multiple of real time and the ratios (of
// the medians when run with --benchmark_repetitions=N).
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "RealTimeReport.h"
#include "wave/MMADPCM.h"

namespace {

// Must equal the length given to sox's synth below, since the speeds are worked out from it: a
// pass that takes 0.1 s counts as 180 / 0.1 = 1800 times real time.
constexpr double Seconds = 180;

struct TCoded {
  std::vector<uint8_t> Format;  // the fmt chunk
  std::vector<uint8_t> Data;    // the data chunk
};

// Builds the value byte by byte, so neither alignment nor the host's byte order matters. The top
// byte is widened to unsigned first, because shifting it by 24 as an int could reach the sign bit.
uint32_t Le32(const uint8_t* P) { return uint32_t(P[0]) | P[1] << 8 | P[2] << 16 | uint32_t(P[3]) << 24; }

// Walks the RIFF chunks from offset 12, past the RIFF tag, the file size and the WAVE tag, and
// keeps the bodies of fmt and data. A file that cannot be read leaves B empty, so both vectors
// come back empty and File treats it as absent.
TCoded ReadWav(const std::string& Path) {
  std::ifstream F(Path, std::ios::binary);
  std::vector<uint8_t> B(std::istreambuf_iterator<char>(F), {});
  TCoded C;
  for (size_t At = 12; At + 8 <= B.size();) {
    const uint32_t Size = Le32(&B[At + 4]);
    // A chunk whose size field runs past the end of the file is cut at that end.
    const size_t End = std::min(B.size(), At + 8 + Size);
    if (!std::memcmp(&B[At], "fmt ", 4)) C.Format.assign(B.begin() + At + 8, B.begin() + End);
    if (!std::memcmp(&B[At], "data", 4)) C.Data.assign(B.begin() + At + 8, B.begin() + End);
    // Chunks are padded to an even length that the size field does not count: size 5 moves on by 8
    // + 5 + 1 = 14 bytes.
    At += 8 + Size + (Size & 1);
  }
  return C;
}

// Makes the files at the first call and keeps their contents for the whole run. The benchmarks
// make that call before their timed loop, so the tools' time is not measured. If the command
// fails, the map stays empty.
const std::map<std::string, TCoded>& Files() {
  static const std::map<std::string, TCoded> Files = [] {
    namespace fs = std::filesystem;
    const fs::path Dir = fs::temp_directory_path() / "adpcm_bench";
    fs::create_directories(Dir);
    const std::string D = Dir.string();
    const std::string Cmd = "( sox -n -r 44100 -c 2 -b 16 " + D +
                            "/s.wav synth 180 sine 40-18000 sine 9000-60 "
                            "pinknoise gain -12 && sox " +
                            D + "/s.wav -e ms-adpcm " + D +
                            "/ms.wav && "
                            "ffmpeg -v error -i " +
                            D + "/s.wav -c:a adpcm_ima_wav -block_size 2048 " + D + "/ima.wav ) >/dev/null 2>&1";
    std::map<std::string, TCoded> M;
    if (std::system(Cmd.c_str()) == 0) {
      M["ms"] = ReadWav(D + "/ms.wav");
      M["ima"] = ReadWav(D + "/ima.wav");
    } else {
      std::fprintf(stderr, "adpcm_bench: sox and ffmpeg are needed to make the test files\n");
    }
    fs::remove_all(Dir);
    return M;
  }();
  return Files;
}

// The pointer stays valid for the whole run, as the map is static and const.
const TCoded* File(const char* Name) {
  auto It = Files().find(Name);
  return It == Files().end() || It->second.Data.empty() ? nullptr : &It->second;
}

void BM_MsAdpcmDecode(benchmark::State& State) {
  const TCoded* C = File("ms");
  if (!C) return State.SkipWithError("no test file");
  const auto* F = reinterpret_cast<const WAVEFORMATEX*>(C->Format.data());
  WAVEFORMATEX Pcm{};
  Pcm.wFormatTag = WAVE_FORMAT_PCM;
  Pcm.wBitsPerSample = 16;
  // Allocated once before the loop, so that only the decoding is timed.
  std::vector<uint8_t> Out(size_t(MsAdpcmDecodedBytes(F, int32_t(C->Data.size()), 16)));
  int64_t Total = 0;
  for (auto _ : State) {
    Total = MsAdpcmDecode(F, &Pcm, C->Data.data(), Out.data(), int32_t(C->Data.size()));
    benchmark::DoNotOptimize(Out.data());
  }
  State.counters["x_realtime"] = benchmark::Counter(Seconds, benchmark::Counter::kIsIterationInvariantRate);
  State.counters["pcm_bytes"] = double(Total);
}

void BM_ImaSatDecodeStereo(benchmark::State& State) {
  const TCoded* C = File("ima");
  if (!C) return State.SkipWithError("no test file");
  // A byte holds two nibbles and each becomes a 16-bit sample, so 1 byte in gives 4 bytes out.
  std::vector<uint8_t> Out(C->Data.size() * 4);
  for (auto _ : State) {
    // Zeroed for each pass, so that no pass carries on from the end of the one before.
    TADPCMState S{};
    ImaSatDecodeStereo(S, int32_t(C->Data.size()), Out.data(), C->Data.data());
    benchmark::DoNotOptimize(Out.data());
  }
  State.counters["x_realtime"] = benchmark::Counter(Seconds, benchmark::Counter::kIsIterationInvariantRate);
  State.counters["pcm_bytes"] = double(Out.size());
}

// The file's data in packets of its block size through a libavcodec decoder.
void Libavcodec(benchmark::State& State, const char* Name, AVCodecID Id) {
  const TCoded* C = File(Name);
  if (!C) return State.SkipWithError("no test file");
  const auto* F = reinterpret_cast<const WAVEFORMATEX*>(C->Format.data());
  const AVCodec* Codec = avcodec_find_decoder(Id);
  const size_t Align = F->nBlockAlign;
  // libavcodec may read a little past the end of a packet, so the data is followed by the zeroed
  // padding it asks for.
  std::vector<uint8_t> Padded(C->Data.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  std::memcpy(Padded.data(), C->Data.data(), C->Data.size());
  int64_t Total = 0;
  for (auto _ : State) {
    // A new decoder for each pass starts from a clean state; its set-up and release are inside the
    // timed loop.
    AVCodecContext* Ctx = avcodec_alloc_context3(Codec);
    Ctx->sample_rate = int(F->nSamplesPerSec);
    av_channel_layout_default(&Ctx->ch_layout, F->nChannels);
    Ctx->block_align = int(Align);
    Ctx->bits_per_coded_sample = 4;
    // Must come from libavutil's allocator, since avcodec_free_context frees it.
    Ctx->extradata = static_cast<uint8_t*>(av_mallocz(C->Format.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    // The codec's own fields follow the 18 bytes of WAVEFORMATEX, so the fmt chunk must be at
    // least that long.
    std::memcpy(Ctx->extradata, C->Format.data() + 18, C->Format.size() - 18);
    Ctx->extradata_size = int(C->Format.size() - 18);
    avcodec_open2(Ctx, Codec, nullptr);
    AVPacket* P = av_packet_alloc();
    AVFrame* Fr = av_frame_alloc();
    Total = 0;
    // Only whole blocks are sent; a shorter tail is left out.
    for (size_t At = 0; At + Align <= C->Data.size(); At += Align) {
      P->data = Padded.data() + At;
      P->size = int(Align);
      // The waiting frames are taken out before the next packet goes in, as a decoder with a full
      // output refuses input. One stereo 16-bit sample pair is 4 bytes.
      if (avcodec_send_packet(Ctx, P) < 0) break;
      while (avcodec_receive_frame(Ctx, Fr) == 0) Total += int64_t(Fr->nb_samples) * 4;
    }
    av_frame_free(&Fr);
    av_packet_free(&P);
    avcodec_free_context(&Ctx);
  }
  State.counters["x_realtime"] = benchmark::Counter(Seconds, benchmark::Counter::kIsIterationInvariantRate);
  State.counters["pcm_bytes"] = double(Total);
}

void BM_LibavcodecAdpcmMs(benchmark::State& State) { Libavcodec(State, "ms", AV_CODEC_ID_ADPCM_MS); }
void BM_LibavcodecAdpcmImaSsi(benchmark::State& State) { Libavcodec(State, "ima", AV_CODEC_ID_ADPCM_IMA_SSI); }

BENCHMARK(BM_MsAdpcmDecode)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_LibavcodecAdpcmMs)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ImaSatDecodeStereo)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_LibavcodecAdpcmImaSsi)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

int main(int argc, char** argv) {
  av_log_set_level(AV_LOG_QUIET);
  // The names must match the benchmark functions exactly: the collector looks them up as text, and
  // a pair with a missing name prints no ratio.
  return benchreport::RunAndReport(
      argc, argv,
      {{"BM_MsAdpcmDecode", "BM_LibavcodecAdpcmMs"}, {"BM_ImaSatDecodeStereo", "BM_LibavcodecAdpcmImaSsi"}});
}
