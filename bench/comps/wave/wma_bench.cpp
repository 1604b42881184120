// Decoding and encoding speed of the WMA file component against FFmpeg's libraries used
// directly, which is what a program would otherwise call: the same three-minute stereo
// file (made with ffmpeg at start-up), opened and decoded to 16-bit PCM by each; and the
// same three minutes of PCM encoded to Windows Media Audio 2 at 128 kbit/s in an ASF
// file by each. Prints each speed as a multiple of real time and the ratios (of the
// medians when run with --benchmark_repetitions=N). Timed on the wall clock: the component
// decodes on its reader's delivery thread, whose CPU time the calling thread's would miss.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
}

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "RealTimeReport.h"
#include "wave/MMPCMSup.h"
#include "wave/MMWMA.h"

namespace {

namespace fs = std::filesystem;
// Must equal the d=180 of both ffmpeg sources below, as the speeds are derived from it.
constexpr double Seconds = 180;

struct TFiles {
  // Stays on disk until the end of main: the decoders open the file by its path, and both encoders
  // write their output here.
  fs::path Dir;
  std::string Wma;
  std::vector<uint8_t> Pcm;  // 16-bit stereo, 44100 Hz
  // Set only when the command succeeded and gave some PCM; each benchmark tests it before its loop
  // and skips itself otherwise.
  bool Ok = false;
};

// Runs ffmpeg at the first call only; later calls return the same object, so references to its PCM
// hold for the whole run.
const TFiles& Files() {
  static const TFiles F = [] {
    TFiles R;
    R.Dir = fs::temp_directory_path() / "wma_bench";
    fs::create_directories(R.Dir);
    const std::string D = R.Dir.string();
    R.Wma = D + "/in.wma";
    // The second command decodes the WMA file just made, so the PCM that the encoders get is the
    // decoded audio and not the generated signal. The && makes a failure of either command fail
    // the whole.
    const std::string Cmd =
        "( ffmpeg -v error -y -f lavfi -i 'sine=f=220:d=180,volume=0.5' -f lavfi -i "
        "'anoisesrc=d=180:c=pink:a=0.1' -filter_complex amix=inputs=2 -ac 2 -ar 44100 -c:a wmav2 " +
        R.Wma + " && ffmpeg -v error -y -i " + R.Wma + " -f s16le " + D + "/in.raw ) >/dev/null 2>&1";
    if (std::system(Cmd.c_str()) == 0) {
      std::ifstream In(D + "/in.raw", std::ios::binary);
      R.Pcm.assign(std::istreambuf_iterator<char>(In), {});
      R.Ok = !R.Pcm.empty();
    } else {
      std::fprintf(stderr, "wma_bench: ffmpeg is needed to make the test file\n");
    }
    return R;
  }();
  return F;
}

// A chain source of fixed PCM.
class TPcmSource : public TMMDSPComponent {
 public:
  // Keeps a reference to Data, not a copy, so the vector must outlive the source.
  TPcmSource(const WAVEFORMATEX* Format, const std::vector<uint8_t>& Data) : TMMDSPComponent(nullptr), FData(Data) {
    SetOutputAllowed(true);
    SetPWaveFormat(Format);
  }
  // Hands out the next piece and says whether more follows. With 100000 bytes of data and buffers
  // of 65536, the first call gives 65536 with More true, the second 34464 with More false. A call
  // after the end gives 0 bytes.
  void BufferLoad(PWaveHdr H, bool& More) override {
    const size_t N = std::min(size_t(H->dwBufferLength), FData.size() - FAt);
    std::memcpy(H->lpData, FData.data() + FAt, N);
    FAt += N;
    H->dwBytesRecorded = DWORD(N);
    More = FAt < FData.size();
  }
  void Rewind() { FAt = 0; }

 private:
  const std::vector<uint8_t>& FData;
  size_t FAt = 0;
};

// Drives a component as the end of a chain: it asks for buffer after buffer until there is no
// more, counting the bytes and overwriting the data each time.
int64_t Pull(TMMDSPComponent& C, std::vector<uint8_t>& Buf) {
  int64_t Total = 0;
  for (;;) {
    TMMWaveHdr H{};
    H.lpData = reinterpret_cast<LPSTR>(Buf.data());
    H.dwBufferLength = DWORD(Buf.size());
    bool More = false;
    C.BufferLoad(&H, More);
    // 4 bytes are one stereo 16-bit sample pair. A load of that size or less is not counted and
    // ends the loop, even if More is still true.
    if (H.dwBytesRecorded > 4) Total += H.dwBytesRecorded;
    if (!More || H.dwBytesRecorded <= 4) return Total;
  }
}

void BM_WmaFileDecode(benchmark::State& State) {
  if (!Files().Ok) return State.SkipWithError("no test file");
  std::vector<uint8_t> Buf(65536);
  int64_t Total = 0;
  for (auto _ : State) {
    // A new component for each pass, so opening and closing the file are timed, as they are on the
    // FFmpeg side.
    TMMWMAFile File(nullptr);
    File.SetFileName(Files().Wma);
    File.Opened();
    File.Started();
    Total = Pull(File, Buf);
    File.Stopped();
    File.Closed();
  }
  State.counters["x_realtime"] = benchmark::Counter(Seconds, benchmark::Counter::kIsIterationInvariantRate);
  State.counters["pcm_bytes"] = double(Total);
}

void BM_FFmpegDecode(benchmark::State& State) {
  if (!Files().Ok) return State.SkipWithError("no test file");
  int64_t Total = 0;
  std::vector<uint8_t> Out;
  for (auto _ : State) {
    AVFormatContext* Fmt = nullptr;
    avformat_open_input(&Fmt, Files().Wma.c_str(), nullptr, nullptr);
    avformat_find_stream_info(Fmt, nullptr);
    const int Index = av_find_best_stream(Fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    const AVCodecParameters* P = Fmt->streams[Index]->codecpar;
    const AVCodec* Codec = avcodec_find_decoder(P->codec_id);
    AVCodecContext* Dec = avcodec_alloc_context3(Codec);
    avcodec_parameters_to_context(Dec, P);
    avcodec_open2(Dec, Codec, nullptr);
    SwrContext* Swr = nullptr;
    // Rate and channel layout are the same on both sides, so only the sample format is converted,
    // to interleaved 16-bit.
    swr_alloc_set_opts2(&Swr, &Dec->ch_layout, AV_SAMPLE_FMT_S16, Dec->sample_rate, &Dec->ch_layout, Dec->sample_fmt,
                        Dec->sample_rate, 0, nullptr);
    swr_init(Swr);
    AVPacket* Pkt = av_packet_alloc();
    AVFrame* Fr = av_frame_alloc();
    Total = 0;
    // Takes every frame the decoder has ready and converts it. swr_convert returns samples per
    // channel, so 1000 of them count as 4000 bytes of stereo 16-bit PCM.
    auto Drain = [&] {
      while (avcodec_receive_frame(Dec, Fr) == 0) {
        Out.resize(size_t(Fr->nb_samples) * 4);
        uint8_t* O = Out.data();
        Total += int64_t(swr_convert(Swr, &O, Fr->nb_samples, const_cast<const uint8_t**>(Fr->extended_data),
                                     Fr->nb_samples)) *
                 4;
      }
    };
    while (av_read_frame(Fmt, Pkt) >= 0) {
      // Packets of other streams are dropped. Each packet must be released before the next read,
      // since av_read_frame hands over a new reference.
      if (Pkt->stream_index == Index && avcodec_send_packet(Dec, Pkt) == 0) Drain();
      av_packet_unref(Pkt);
    }
    // A null packet tells the decoder that the input has ended; the last Drain then collects the
    // frames it still held back.
    avcodec_send_packet(Dec, nullptr);
    Drain();
    av_frame_free(&Fr);
    av_packet_free(&Pkt);
    swr_free(&Swr);
    avcodec_free_context(&Dec);
    avformat_close_input(&Fmt);
  }
  State.counters["x_realtime"] = benchmark::Counter(Seconds, benchmark::Counter::kIsIterationInvariantRate);
  State.counters["pcm_bytes"] = double(Total);
}

void BM_WmaFileEncode(benchmark::State& State) {
  if (!Files().Ok) return State.SkipWithError("no test file");
  WAVEFORMATEX F{};
  PcmMakeFormat(&F, 16, 2, 44100);
  TPcmSource Source(&F, Files().Pcm);
  std::vector<uint8_t> Buf(65536);
  const std::string Out = (Files().Dir / "ours.wma").string();
  for (auto _ : State) {
    // The previous pass left the source at its end; without this, later passes would encode
    // nothing.
    Source.Rewind();
    TMMWMAFile File(nullptr);
    File.SetFileName(Out);
    // The file component pulls its PCM from Source, which is opened and started ahead of it at
    // each stage. Pull then asks the component for data, and that request draws the PCM through.
    File.SetInput(&Source);
    Source.Opened();
    File.Opened();
    Source.Started();
    File.Started();
    Pull(File, Buf);
    File.Stopped();
    File.SetInput(nullptr);  // no reading back: only the writing is timed
    File.Closed();
  }
  State.counters["x_realtime"] = benchmark::Counter(Seconds, benchmark::Counter::kIsIterationInvariantRate);
  // Each pass writes to the same path, so this is the size of the last pass's file.
  State.counters["file_bytes"] = double(fs::file_size(Out));
}

void BM_FFmpegEncode(benchmark::State& State) {
  if (!Files().Ok) return State.SkipWithError("no test file");
  const std::string Out = (Files().Dir / "ffmpeg.wma").string();
  const std::vector<uint8_t>& Pcm = Files().Pcm;
  for (auto _ : State) {
    AVFormatContext* Fmt = nullptr;
    avformat_alloc_output_context2(&Fmt, nullptr, "asf", Out.c_str());
    const AVCodec* Codec = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
    AVCodecContext* Enc = avcodec_alloc_context3(Codec);
    Enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
    Enc->sample_rate = 44100;
    av_channel_layout_default(&Enc->ch_layout, 2);
    Enc->bit_rate = 128000;
    // One tick per sample, so that Pts below can simply count samples.
    Enc->time_base = {1, 44100};
    avcodec_open2(Enc, Codec, nullptr);
    AVStream* St = avformat_new_stream(Fmt, nullptr);
    // Done after avcodec_open2, because opening the encoder fills in fields, such as the
    // extradata, that the container's header needs.
    avcodec_parameters_from_context(St->codecpar, Enc);
    St->time_base = Enc->time_base;
    // Writing the header may replace the stream's time base with one the container uses, which is
    // why Drain rescales the timestamps.
    if (avio_open(&Fmt->pb, Out.c_str(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(Fmt, nullptr) < 0) {
      avio_closep(&Fmt->pb);
      avcodec_free_context(&Enc);
      avformat_free_context(Fmt);
      return State.SkipWithError("FFmpeg cannot write the file");
    }
    SwrContext* Swr = nullptr;
    swr_alloc_set_opts2(&Swr, &Enc->ch_layout, AV_SAMPLE_FMT_FLTP, 44100, &Enc->ch_layout, AV_SAMPLE_FMT_S16, 44100, 0,
                        nullptr);
    swr_init(Swr);
    AVFrame* Fr = av_frame_alloc();
    AVPacket* Pkt = av_packet_alloc();
    // av_interleaved_write_frame takes over the packet's reference and leaves Pkt blank, so it can
    // be used again without an unref.
    auto Drain = [&] {
      while (avcodec_receive_packet(Enc, Pkt) == 0) {
        av_packet_rescale_ts(Pkt, Enc->time_base, St->time_base);
        av_interleaved_write_frame(Fmt, Pkt);
      }
    };
    // Known only once the encoder is open: the number of samples per channel that it takes in one
    // frame.
    const int N = Enc->frame_size;
    int64_t Pts = 0;
    for (size_t At = 0; At < Pcm.size(); At += size_t(N) * 4) {
      // The encoder may still hold the last frame's buffers, so each round drops them and gets new
      // ones.
      av_frame_unref(Fr);
      Fr->nb_samples = N;
      Fr->format = AV_SAMPLE_FMT_FLTP;
      Fr->sample_rate = 44100;
      av_channel_layout_copy(&Fr->ch_layout, &Enc->ch_layout);
      av_frame_get_buffer(Fr, 0);
      // Fills the frame with silence first, for the last one may be short: with N = 2048 and 2000
      // bytes left, 500 samples are converted and the other 1548 stay silent.
      av_samples_set_silence(Fr->extended_data, 0, N, 2, AV_SAMPLE_FMT_FLTP);
      const uint8_t* In = Pcm.data() + At;
      swr_convert(Swr, Fr->extended_data, N, &In, int(std::min<size_t>(N, (Pcm.size() - At) / 4)));
      Fr->pts = Pts;
      Pts += N;
      avcodec_send_frame(Enc, Fr);
      Drain();
    }
    // Ends the input, so that the packets still inside the encoder come out before the trailer is
    // written.
    avcodec_send_frame(Enc, nullptr);
    Drain();
    // Needs the output still open, so it comes before avio_closep.
    av_write_trailer(Fmt);
    avio_closep(&Fmt->pb);
    av_packet_free(&Pkt);
    av_frame_free(&Fr);
    swr_free(&Swr);
    avcodec_free_context(&Enc);
    avformat_free_context(Fmt);
  }
  State.counters["x_realtime"] = benchmark::Counter(Seconds, benchmark::Counter::kIsIterationInvariantRate);
  State.counters["file_bytes"] = double(fs::file_size(Out));
}

// UseRealTime adds a suffix to the printed name, but the collector keys on the bare function name,
// so the pairs in main still match.
BENCHMARK(BM_WmaFileDecode)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_FFmpegDecode)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_WmaFileEncode)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_FFmpegEncode)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  av_log_set_level(AV_LOG_QUIET);
  const int Result = benchreport::RunAndReport(
      argc, argv, {{"BM_WmaFileDecode", "BM_FFmpegDecode"}, {"BM_WmaFileEncode", "BM_FFmpegEncode"}});
  // Only after the report, when no benchmark needs the folder any more.
  fs::remove_all(Files().Dir);
  return Result;
}
