// IMA ADPCM (tag 0x11) through libavcodec: blocks of 256 bytes per channel up to
// 11025 Hz, 512 up to 22050 Hz and 1024 above; the encoder searches with a trellis in
// streams that need not keep up with real time.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <cstdio>
#include <cstring>
#include <mutex>

#include "AcmCodecs.h"

namespace mmacm {

namespace {

// This is the search depth given to the encoder when it need not keep up with real time;
// OpenContext sets 0 instead for real-time streams, which turns the search off.
constexpr int kTrellis = 5;

#pragma pack(push, 1)
// Packed so that SamplesPerBlock follows the 18 bytes of WAVEFORMATEX directly; that one WORD is
// what cbSize = 2 counts in BuildFormat.
struct TImaFormat {
  WAVEFORMATEX Wfx;
  WORD SamplesPerBlock;
};
#pragma pack(pop)

// Each channel spends 4 bytes of the block on a header that itself carries one sample, and the
// rest holds 4-bit samples. Mono at 256 bytes gives (256 - 4) * 8 / 4 + 1 = 505, and stereo at 512
// gives 505 as well.
int32_t SamplesPerBlock(int32_t Align, int32_t Channels) { return (Align - 4 * Channels) * 8 / (4 * Channels) + 1; }

// The block size is picked per channel from the rate and then multiplied by the channels. Stereo
// at 22050 Hz gets 1024 bytes and 1017 samples per block, hence 22050 * 1024 / 1017 = 22201 bytes
// per second, rounded down.
TFormat BuildFormat(int32_t Channels, int32_t Rate) {
  TFormat F(sizeof(TImaFormat));
  auto* M = reinterpret_cast<TImaFormat*>(F.data());
  const int32_t Align = (Rate <= 11025 ? 256 : Rate <= 22050 ? 512 : 1024) * Channels;
  M->Wfx.wFormatTag = WAVE_FORMAT_IMA_ADPCM;
  M->Wfx.nChannels = WORD(Channels);
  M->Wfx.nSamplesPerSec = DWORD(Rate);
  M->Wfx.nBlockAlign = WORD(Align);
  M->Wfx.wBitsPerSample = 4;
  M->Wfx.cbSize = 2;
  M->SamplesPerBlock = WORD(SamplesPerBlock(Align, Channels));
  // This divides by the field written just above, so it has to stay after it.
  M->Wfx.nAvgBytesPerSec = DWORD(int64_t(Rate) * Align / M->SamplesPerBlock);
  return F;
}

void QuietLibrary() {
  // The log level is one setting for the whole process, so it is set once even when several
  // threads open streams together.
  static std::once_flag Once;
  std::call_once(Once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// A codec context of the IMA WAV codec; nil when it cannot be opened.
AVCodecContext* OpenContext(bool Encoder, int32_t Channels, int32_t Rate, int32_t Align, bool RealTime) {
  QuietLibrary();
  const AVCodec* Codec =
      Encoder ? avcodec_find_encoder(AV_CODEC_ID_ADPCM_IMA_WAV) : avcodec_find_decoder(AV_CODEC_ID_ADPCM_IMA_WAV);
  if (!Codec) return nullptr;
  AVCodecContext* Ctx = avcodec_alloc_context3(Codec);
  if (!Ctx) return nullptr;
  Ctx->sample_rate = Rate;
  av_channel_layout_default(&Ctx->ch_layout, Channels);
  Ctx->block_align = Align;
  Ctx->bits_per_coded_sample = 4;
  if (Encoder) {
    Ctx->sample_fmt = AV_SAMPLE_FMT_S16P;
    Ctx->trellis = RealTime ? 0 : kTrellis;
    // The block size has to be set before avcodec_open2, where the encoder derives its frame_size
    // from it. The result is not looked at here; TImaEncoder compares frame_size afterwards.
    av_opt_set_int(Ctx->priv_data, "block_size", Align, 0);
  }
  // avcodec_free_context also sets Ctx to null, so the return below gives null after a failed
  // open.
  if (avcodec_open2(Ctx, Codec, nullptr) < 0) avcodec_free_context(&Ctx);
  return Ctx;
}

// Decodes one block per call into interleaved 16-bit samples, then converts them to the sample
// width of the destination. Rate and channels come from the source format; the destination
// supplies just the bit depth.
class TImaDecoder : public TBlockDecoder {
 public:
  TImaDecoder(const WAVEFORMATEX& Src, const WAVEFORMATEX& Dst)
      : TBlockDecoder(Src.nBlockAlign), FAlign(Src.nBlockAlign), FBits(Dst.wBitsPerSample) {
    FCtx = OpenContext(false, Src.nChannels, int32_t(Src.nSamplesPerSec), Src.nBlockAlign, false);
    FPacket = av_packet_alloc();
    FFrame = av_frame_alloc();
    // libavcodec may read past the end of a packet and asks for zeroed padding there. Block
    // overwrites just the first FAlign bytes, so the zeros set here last for the life of the
    // decoder.
    FPadded.assign(size_t(FAlign) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  }
  // These calls accept a null pointer, so an object whose constructor got only part of its
  // resources is still destroyed correctly.
  ~TImaDecoder() override {
    av_frame_free(&FFrame);
    av_packet_free(&FPacket);
    avcodec_free_context(&FCtx);
  }
  // The constructor cannot report failure, so Open asks this before it hands the stream out. Block
  // and ResetCodec use the pointers without testing them.
  bool Ready() const { return FCtx && FPacket && FFrame; }

 private:
  void Block(const uint8_t* Data) override {
    std::memcpy(FPadded.data(), Data, size_t(FAlign));
    // The packet merely borrows this memory: it holds no buffer reference, so av_packet_free
    // leaves the vector alone.
    FPacket->data = FPadded.data();
    FPacket->size = FAlign;
    // A block that the decoder refuses adds no output.
    if (avcodec_send_packet(FCtx, FPacket) < 0) return;
    while (avcodec_receive_frame(FCtx, FFrame) == 0) {
      const int32_t Ch = FFrame->ch_layout.nb_channels, N = FFrame->nb_samples;
      FSamples.resize(size_t(N) * Ch);
      // Planar and packed frames both end up interleaved. In stereo, sample 3 of channel 1 goes to
      // index 3 * 2 + 1 = 7.
      for (int32_t I = 0; I < N; ++I)
        for (int32_t C = 0; C < Ch; ++C)
          FSamples[size_t(I) * Ch + C] = av_sample_fmt_is_planar(AVSampleFormat(FFrame->format))
                                             ? reinterpret_cast<const int16_t*>(FFrame->extended_data[C])[I]
                                             : reinterpret_cast<const int16_t*>(FFrame->data[0])[size_t(I) * Ch + C];
      // FSamples counts all channels together: a stereo block of 1017 samples has 2034 values,
      // which take 4068 bytes at 16 bits and 2034 at 8 bits.
      const size_t Bytes = FSamples.size() * size_t(FBits / 8);
      FromInt16(FSamples.data(), uint32_t(FSamples.size()), FBits, Reserve(Bytes));
      Commit(Bytes);
    }
  }
  void ResetCodec() override { avcodec_flush_buffers(FCtx); }

  int32_t FAlign, FBits;
  AVCodecContext* FCtx = nullptr;
  AVPacket* FPacket = nullptr;
  AVFrame* FFrame = nullptr;
  std::vector<uint8_t> FPadded;
  std::vector<int16_t> FSamples;
};

class TImaEncoder : public TFrameEncoder {
 public:
  // Dst must be the head of a complete TImaFormat, since SamplesPerBlock is read from behind it.
  TImaEncoder(const WAVEFORMATEX& Src, const WAVEFORMATEX& Dst, bool RealTime)
      : TFrameEncoder(Src, reinterpret_cast<const TImaFormat*>(&Dst)->SamplesPerBlock) {
    FCtx = OpenContext(true, Dst.nChannels, int32_t(Dst.nSamplesPerSec), Dst.nBlockAlign, RealTime);
    FPacket = av_packet_alloc();
    FFrame = av_frame_alloc();
    // A frame_size other than the format's samples per block would make blocks that contradict the
    // format, so the context is dropped and Ready turns false.
    if (FCtx && FCtx->frame_size != FFrames) avcodec_free_context(&FCtx);
  }
  ~TImaEncoder() override {
    av_frame_free(&FFrame);
    av_packet_free(&FPacket);
    avcodec_free_context(&FCtx);
  }
  bool Ready() const { return FCtx && FPacket && FFrame; }

 private:
  // The frame is emptied and given a new buffer for each block, because the encoder may still hold
  // a reference to the previous one. Format, sample count and layout must be set before
  // av_frame_get_buffer, which computes the size from them.
  void Block(const int16_t* X) override {
    av_frame_unref(FFrame);
    FFrame->format = AV_SAMPLE_FMT_S16P;
    FFrame->nb_samples = FFrames;
    av_channel_layout_copy(&FFrame->ch_layout, &FCtx->ch_layout);
    if (av_frame_get_buffer(FFrame, 0) < 0) return;
    // Splits the interleaved input into one plane per channel, as the encoder was opened with
    // S16P.
    for (int32_t I = 0; I < FFrames; ++I)
      for (int32_t C = 0; C < FCh; ++C)
        reinterpret_cast<int16_t*>(FFrame->extended_data[C])[I] = X[size_t(I) * FCh + C];
    if (avcodec_send_frame(FCtx, FFrame) < 0) return;
    while (avcodec_receive_packet(FCtx, FPacket) == 0) {
      Put(FPacket->data, size_t(FPacket->size));
      av_packet_unref(FPacket);
    }
  }

  AVCodecContext* FCtx = nullptr;
  AVPacket* FPacket = nullptr;
  AVFrame* FFrame = nullptr;
};

class TImaDriver : public TAdpcmDriver {
 public:
  const char* ShortName() const override { return "IMA ADPCM"; }
  const char* LongName() const override { return "IMA ADPCM CODEC"; }
  const char* Features() const override { return "Compresses and decompresses IMA ADPCM audio data."; }
  WORD Tag() const override { return WAVE_FORMAT_IMA_ADPCM; }
  DWORD FormatSize() const override { return sizeof(TImaFormat); }
  const char* TagName() const override { return "IMA ADPCM"; }

  // A block needs its headers plus at least 4 data bytes per channel, and must divide evenly into
  // such groups. The stored sample count has to agree with the size: 256 bytes mono passes with
  // 505 and nothing else.
  bool IsValid(const WAVEFORMATEX* F) const override {
    if (!IsAdpcm(F, 2)) return false;
    const int32_t Ch = F->nChannels, Align = F->nBlockAlign;
    return Align >= 8 * Ch && Align % (4 * Ch) == 0 && Align <= 8192 &&
           reinterpret_cast<const TImaFormat*>(F)->SamplesPerBlock == SamplesPerBlock(Align, Ch);
  }

 protected:
  TFormat MakeFormat(int32_t Channels, int32_t Rate) const override { return BuildFormat(Channels, Rate); }
  // The encoder makes blocks of a power of two only.
  bool Encodable(const WAVEFORMATEX* F) const override {
    // Clearing the lowest set bit leaves 0 for a power of two. Stereo blocks of 768 bytes can be
    // decoded, but 768 & 767 = 512, so they are refused for encoding.
    return IsValid(F) && (F->nBlockAlign & (F->nBlockAlign - 1)) == 0;
  }

 public:
  // The source format alone picks the direction: valid IMA ADPCM is decoded, and anything else is
  // taken as PCM to encode. Dst is not checked here, so the pair must already be known to fit.
  // RealTime matters to the encoder only.
  std::unique_ptr<TAcmStream> Open(const WAVEFORMATEX* Src, const WAVEFORMATEX* Dst, bool RealTime) const override {
    if (IsValid(Src)) {
      auto S = std::make_unique<TImaDecoder>(*Src, *Dst);
      return S->Ready() ? std::move(S) : nullptr;
    }
    auto S = std::make_unique<TImaEncoder>(*Src, *Dst, RealTime);
    return S->Ready() ? std::move(S) : nullptr;
  }
};

}  // namespace

// The driver is built on the first call, safely across threads, and the reference stays good until
// the program ends.
const TAcmDriver& ImaAdpcmDriver() {
  static const TImaDriver Driver;
  return Driver;
}

}  // namespace mmacm
