// MPEG audio: layer 3 (tag 0x55, decoded by libmpg123, encoded by LAME) and layers 1
// and 2 (tag 0x50, decoded by libmpg123, layer 2 encoded by TwoLAME). The decoders read
// a byte stream and take any block alignment; decoders give the source's rate and
// channels only, and encoders take them unchanged.
#include "AcmCodecs.h"

#include <lame/lame.h>
#include <mpg123.h>
#include <twolame.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

// The libraries' own truth values are not needed here.
#undef TRUE
#undef FALSE

namespace mmacm {

namespace {

#pragma pack(push, 1)
// Packing matters for the size: with natural alignment for the DWORD, the record would be padded
// from 30 to 32 bytes. The 12 bytes after WAVEFORMATEX are the cbSize that MakeLayer3 writes and
// TLayer3Driver::Encodable requires.
struct TMp3Format {
  WAVEFORMATEX Wfx;
  WORD wID;
  DWORD fdwFlags;
  WORD nBlockSize;
  WORD nFramesPerBlock;
  WORD nCodecDelay;
};
// The 22 bytes after WAVEFORMATEX are the cbSize that MakeLayer2 writes and
// TMpeg1Driver::Encodable requires.
struct TMpeg1Format {
  WAVEFORMATEX Wfx;
  WORD fwHeadLayer;
  DWORD dwHeadBitrate;
  WORD fwHeadMode;
  WORD fwHeadModeExt;
  WORD wHeadEmphasis;
  WORD fwHeadFlags;
  DWORD dwPTSLow;
  DWORD dwPTSHigh;
};
#pragma pack(pop)
static_assert(sizeof(TMp3Format) == 30, "the layer-3 record is 30 bytes");
static_assert(sizeof(TMpeg1Format) == 40, "the MPEG-1 record is 40 bytes");

constexpr WORD kLayer2 = 2;
constexpr WORD kModeStereo = 1, kModeSingle = 8;
constexpr WORD kFlagMpeg1 = 0x10;

// Both encoders work at these rates; the ones in kLowRates are for layer 3 only.
constexpr DWORD kHighRates[] = {32000, 44100, 48000};
constexpr DWORD kLowRates[] = {16000, 22050, 24000};
// Decoding accepts more rates than encoding: 8000, 11025 and 12000 Hz are in neither of the
// encoder sets.
constexpr DWORD kDecodeRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
// The bit rate tables serve both to list the standard formats and to check a wanted one in
// Encodable, so a format that is listed also passes the check.
constexpr int kLayer3High[] = {64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr int kLayer3Low[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
// Layer 2 has separate tables by channel count: 384 is for stereo only and 80 for mono only.
constexpr int kLayer2Stereo[] = {64, 96, 112, 128, 160, 192, 224, 256, 320, 384};
constexpr int kLayer2Mono[] = {64, 80, 96, 112, 128, 160, 192};
// Samples per channel that one byte of MPEG audio can give at the most (the lowest bit
// rate of the highest sample rate of each version), and the bytes a frame can hold back.
constexpr uint64_t kSamplesPerByte = 24;
constexpr uint64_t kHeldBytes = 4096;

template <size_t N>
bool In(const DWORD (&Set)[N], DWORD V) {
  return std::find(std::begin(Set), std::end(Set), V) != std::end(Set);
}
template <size_t N>
bool In(const int (&Set)[N], int V) {
  return std::find(std::begin(Set), std::end(Set), V) != std::end(Set);
}

// Rounds down. Formats built here come back exactly, as 128 kbit is stored as 16000 bytes per
// second, but 15999 gives 127, which is in no table and so cannot be encoded.
int32_t Kbps(const WAVEFORMATEX* F) { return int32_t(F->nAvgBytesPerSec * 8 / 1000); }

std::string Describe(const WAVEFORMATEX* F) {
  char Text[128];
  std::snprintf(Text, sizeof Text, "%d kBit/s, %u Hz, %s", Kbps(F), unsigned(F->nSamplesPerSec),
                ChannelsText(F->nChannels).c_str());
  return Text;
}

// Does not check its arguments; Make and StandardFormats pass rates from the two encoder sets.
TFormat MakeLayer3(int32_t Channels, int32_t Rate, int32_t Kbit) {
  TFormat F(sizeof(TMp3Format));
  auto* M = reinterpret_cast<TMp3Format*>(F.data());
  M->Wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
  M->Wfx.nChannels = WORD(Channels);
  M->Wfx.nSamplesPerSec = DWORD(Rate);
  M->Wfx.nAvgBytesPerSec = DWORD(Kbit * 1000 / 8);
  // An alignment of 1 marks a byte stream, so data may be cut anywhere and not just between
  // frames.
  M->Wfx.nBlockAlign = 1;
  M->Wfx.cbSize = 12;
  M->wID = 1;
  M->fdwFlags = 2;
  // Bytes of a frame: 1152 samples for MPEG-1, 576 below 32000 Hz.
  const int32_t Factor = Rate >= 32000 ? 144 : 72;
  // Half the rate is added to round to the nearest byte. For 128 kbit at 44100 Hz this is (144 *
  // 128000 + 22050) / 44100 = 418, where plain division would give 417.
  M->nBlockSize = WORD((int64_t(Factor) * Kbit * 1000 + Rate / 2) / Rate);
  M->nFramesPerBlock = 1;
  M->nCodecDelay = 1393;
  return F;
}

// The bit rate is stored twice and must agree: 192 kbit becomes 24000 in nAvgBytesPerSec, which
// Kbps reads, and 192000 in dwHeadBitrate.
TFormat MakeLayer2(int32_t Channels, int32_t Rate, int32_t Kbit) {
  TFormat F(sizeof(TMpeg1Format));
  auto* M = reinterpret_cast<TMpeg1Format*>(F.data());
  M->Wfx.wFormatTag = WAVE_FORMAT_MPEG;
  M->Wfx.nChannels = WORD(Channels);
  M->Wfx.nSamplesPerSec = DWORD(Rate);
  M->Wfx.nAvgBytesPerSec = DWORD(Kbit * 1000 / 8);
  M->Wfx.nBlockAlign = 1;
  M->Wfx.cbSize = 22;
  M->fwHeadLayer = kLayer2;
  M->dwHeadBitrate = DWORD(Kbit * 1000);
  M->fwHeadMode = Channels == 1 ? kModeSingle : kModeStereo;
  M->wHeadEmphasis = 1;
  M->fwHeadFlags = kFlagMpeg1;
  return F;
}

// ---------------------------------------------------------------------------------
// Decoding

void InitMpg123() {
  // The library setup has to come before the first mpg123_new in versions that need it, and must
  // not run in two threads at once.
  static std::once_flag Once;
  std::call_once(Once, [] { mpg123_init(); });
}

// Runs mpg123 in feed mode: Feed pushes bytes in, and Decode pulls out all the samples they
// complete. The library asks for 16-bit output, and FDst supplies just the sample width to convert
// to.
class TMpegDecoder : public TAcmStream {
 public:
  TMpegDecoder(const WAVEFORMATEX& Src, const WAVEFORMATEX& Dst) : FDst(Dst) {
    InitMpg123();
    FHandle = mpg123_new(nullptr, nullptr);
    if (!FHandle) return;
    mpg123_param(FHandle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // Clears the list of accepted output formats so that the one added next is the only choice.
    // The order matters, as this call would also wipe a format set before it.
    mpg123_format_none(FHandle);
    if (mpg123_format(FHandle, long(Src.nSamplesPerSec), Src.nChannels == 1 ? MPG123_MONO : MPG123_STEREO,
                      MPG123_ENC_SIGNED_16) != MPG123_OK ||
        mpg123_open_feed(FHandle) != MPG123_OK) {
      // Deleting and clearing the handle makes Ready false, so Open returns null instead of a
      // stream that cannot decode.
      mpg123_delete(FHandle);
      FHandle = nullptr;
    }
  }
  ~TMpegDecoder() override {
    if (FHandle) mpg123_delete(FHandle);
  }
  bool Ready() const { return FHandle != nullptr; }

  // mpg123 copies the input into its own buffers, so the whole length counts as taken and an
  // incomplete frame waits there for the next call.
  uint32_t Feed(const uint8_t* Src, uint32_t Length, bool) override {
    if (Length > 0) mpg123_feed(FHandle, Src, Length);
    Decode();
    return Length;
  }
  // There is no tail to flush: this just collects what the bytes already fed can still give.
  void Drain() override { Decode(); }
  // Closing drops the buffered input and the decoding state, and opening the feed again makes the
  // handle ready for a new stream. The handle and its output format are kept.
  void Reset() override {
    Clear();
    mpg123_close(FHandle);
    mpg123_open_feed(FHandle);
  }

 private:
  // Reads until the library has nothing more to give. Buf holds 8192 values over all channels, so
  // 4096 stereo samples per round.
  void Decode() {
    int16_t Buf[8192];
    for (;;) {
      size_t Done = 0;
      const int R = mpg123_read(FHandle, reinterpret_cast<unsigned char*>(Buf), sizeof Buf, &Done);
      // Samples are stored before the result is judged, because a call can return data together
      // with the request for more input.
      if (Done > 0) {
        const uint32_t Samples = uint32_t(Done / 2);
        const size_t Bytes = size_t(Samples) * (FDst.wBitsPerSample / 8);
        FromInt16(Buf, Samples, FDst.wBitsPerSample, Reserve(Bytes));
        Commit(Bytes);
      }
      // A new format is announced before its samples arrive, so the loop has to go on or they
      // would wait for the next call. Success without data ends it, which prevents an endless
      // loop.
      if (R == MPG123_NEW_FORMAT || (R == MPG123_OK && Done > 0)) continue;
      // Wanting more input, and damaged data that cannot be read past, end the call.
      return;
    }
  }

  WAVEFORMATEX FDst;
  mpg123_handle* FHandle = nullptr;
};

// ---------------------------------------------------------------------------------
// Encoding

// Both encoders take 16-bit samples, widened from 8-bit input.
class TMpegEncoder : public TAcmStream {
 public:
  explicit TMpegEncoder(const WAVEFORMATEX& Src) : FSrc(Src) {}

  // Takes whole sample frames only and returns the bytes used. With 16-bit stereo, 4099 bytes give
  // 1024 frames and a result of 4096, so 3 bytes remain with the caller. After a flush it takes
  // nothing until Reset.
  uint32_t Feed(const uint8_t* Src, uint32_t Length, bool) override {
    const uint32_t Frames = Length / FSrc.nBlockAlign;
    if (Frames == 0 || FFlushed) return 0;
    FPcm.resize(size_t(Frames) * FSrc.nChannels);
    ToInt16(Src, Frames, FSrc.wBitsPerSample, FSrc.nChannels, FPcm.data());
    // This is the worst case LAME gives for one call: 1.25 bytes per sample frame plus 7200. For
    // 1152 frames that is 1440 + 7200 = 8640. Size uses the same terms, so change them together.
    const size_t Room = size_t(Frames) * 5 / 4 + 7200;
    // The encoders report errors as negative numbers. Without the clamp to 0, the cast to size_t
    // would turn them into a huge byte count.
    Commit(size_t(std::max(Encode(FPcm.data(), Frames, Reserve(Room), Room), 0)));
    return Frames * FSrc.nBlockAlign;
  }
  // The flag makes a second call do nothing, so the tail is written once per stream. The room of
  // 16384 is also counted in Size.
  void Drain() override {
    if (FFlushed) return;
    FFlushed = true;
    const size_t Room = 16384;
    Commit(size_t(std::max(Flush(Reserve(Room), Room), 0)));
  }

 protected:
  // Frames counts samples per channel, and Pcm holds them interleaved. The result is the number of
  // bytes written, which may be 0 while the encoder gathers a full frame, or negative on error.
  virtual int Encode(const int16_t* Pcm, uint32_t Frames, uint8_t* Out, size_t Room) = 0;
  virtual int Flush(uint8_t* Out, size_t Room) = 0;
  WAVEFORMATEX FSrc;
  std::vector<int16_t> FPcm;
  // An encoder flushed once takes no more: a reset starts it again.
  bool FFlushed = false;
};

// Keeps its own copy of the destination format, so that Reset can build a new encoder with the
// same settings.
class TLayer3Encoder : public TMpegEncoder {
 public:
  TLayer3Encoder(const WAVEFORMATEX& Src, const WAVEFORMATEX& Dst, bool RealTime)
      : TMpegEncoder(Src), FDst(Dst), FRealTime(RealTime) {
    Start();
  }
  ~TLayer3Encoder() override {
    if (FLame) lame_close(FLame);
  }
  bool Ready() const { return FLame != nullptr; }
  // A flushed encoder is replaced and not reused. The old handle must be closed first, because
  // Start overwrites the pointer.
  void Reset() override {
    Clear();
    if (FLame) lame_close(FLame);
    FFlushed = false;
    Start();
  }

 private:
  // All settings have to be in place before lame_init_params, which checks and applies them. If it
  // fails, FLame goes back to null and Ready reports it.
  void Start() {
    FLame = lame_init();
    if (!FLame) return;
    lame_set_in_samplerate(FLame, int(FDst.nSamplesPerSec));
    // Left unset, the output rate would be LAME's own choice, which at low bit rates can differ
    // from the one the format promises.
    lame_set_out_samplerate(FLame, int(FDst.nSamplesPerSec));
    lame_set_num_channels(FLame, FDst.nChannels);
    lame_set_mode(FLame, FDst.nChannels == 1 ? MONO : JOINT_STEREO);
    // Constant bit rate keeps the stream in step with the nAvgBytesPerSec of its format.
    lame_set_VBR(FLame, vbr_off);
    lame_set_brate(FLame, Kbps(&FDst));
    // In LAME lower numbers mean better and slower, so streams that must keep up with real time
    // get 5 and others 2.
    lame_set_quality(FLame, FRealTime ? 5 : 2);
    // The tag frame would have to be filled in at the start of the data once the end is known,
    // which a stream cannot do.
    lame_set_bWriteVbrTag(FLame, 0);
    if (lame_init_params(FLame) < 0) {
      lame_close(FLame);
      FLame = nullptr;
    }
  }
  int Encode(const int16_t* Pcm, uint32_t Frames, uint8_t* Out, size_t Room) override {
    // The interleaved call expects left and right pairs, so mono goes through the call with
    // separate channels, with the same samples given for both.
    if (FDst.nChannels == 1) return lame_encode_buffer(FLame, Pcm, Pcm, int(Frames), Out, int(Room));
    return lame_encode_buffer_interleaved(FLame, const_cast<int16_t*>(Pcm), int(Frames), Out, int(Room));
  }
  int Flush(uint8_t* Out, size_t Room) override { return lame_encode_flush(FLame, Out, int(Room)); }

  WAVEFORMATEX FDst;
  bool FRealTime;
  lame_global_flags* FLame = nullptr;
};

// Works like the layer 3 encoder, with TwoLAME in place of LAME and no setting for real time.
class TLayer2Encoder : public TMpegEncoder {
 public:
  TLayer2Encoder(const WAVEFORMATEX& Src, const WAVEFORMATEX& Dst) : TMpegEncoder(Src), FDst(Dst) { Start(); }
  ~TLayer2Encoder() override {
    if (FTwo) twolame_close(&FTwo);
  }
  bool Ready() const { return FTwo != nullptr; }
  void Reset() override {
    Clear();
    if (FTwo) twolame_close(&FTwo);
    FFlushed = false;
    Start();
  }

 private:
  // twolame_close also sets the pointer to null, so a failed setup leaves Ready false without a
  // further step.
  void Start() {
    FTwo = twolame_init();
    if (!FTwo) return;
    twolame_set_in_samplerate(FTwo, int(FDst.nSamplesPerSec));
    twolame_set_out_samplerate(FTwo, int(FDst.nSamplesPerSec));
    twolame_set_num_channels(FTwo, FDst.nChannels);
    // Plain stereo matches the mode that MakeLayer2 writes into the format.
    twolame_set_mode(FTwo, FDst.nChannels == 1 ? TWOLAME_MONO : TWOLAME_STEREO);
    twolame_set_bitrate(FTwo, Kbps(&FDst));
    if (twolame_init_params(FTwo) != 0) twolame_close(&FTwo);
  }
  int Encode(const int16_t* Pcm, uint32_t Frames, uint8_t* Out, size_t Room) override {
    if (FDst.nChannels == 1) return twolame_encode_buffer(FTwo, Pcm, nullptr, int(Frames), Out, int(Room));
    return twolame_encode_buffer_interleaved(FTwo, Pcm, int(Frames), Out, int(Room));
  }
  int Flush(uint8_t* Out, size_t Room) override { return twolame_encode_flush(FTwo, Out, int(Room)); }

  WAVEFORMATEX FDst;
  twolame_options* FTwo = nullptr;
};

// ---------------------------------------------------------------------------------
// The two drivers share everything but their formats and encoders.

class TMpegDriver : public TAcmDriver {
 public:
  DWORD Support() const override { return ACMDRIVERDETAILS_SUPPORTF_CODEC; }
  // The qualifier is needed: inside the class, the plain name would find this method again and not
  // the free function.
  std::string Describe(const WAVEFORMATEX* F) const override { return mmacm::Describe(F); }
  // A record without its extra fields (cbSize 0) is accepted, since decoding needs just the rate
  // and channels. If extra fields are announced, they must be complete: at least 12 bytes for
  // layer 3 and 22 for tag 0x50.
  bool IsValid(const WAVEFORMATEX* F) const override {
    return F && F->wFormatTag == Tag() && F->nChannels >= 1 && F->nChannels <= 2 &&
           In(kDecodeRates, F->nSamplesPerSec) && (F->cbSize == 0 || F->cbSize >= FormatSize() - sizeof(WAVEFORMATEX));
  }
  // The source decides the direction. MPEG must go to PCM and PCM to an encodable format, in both
  // cases with equal rate and channels, as there is no resampling or mixing.
  bool CanConvert(const WAVEFORMATEX* Src, const WAVEFORMATEX* Dst) const override {
    if (IsValid(Src))
      return IsValidPcm(Dst) && Dst->nChannels == Src->nChannels && Dst->nSamplesPerSec == Src->nSamplesPerSec;
    return IsValidPcm(Src) && Encodable(Dst) && Dst->nChannels == Src->nChannels &&
           Dst->nSamplesPerSec == Src->nSamplesPerSec;
  }
  // Suggestions exist for PCM sources only and use the default bit rate. The format tag flag is
  // removed before the caller's other wishes are compared. A rate without an encoder, such as 8000
  // Hz, gives an empty result.
  TFormat Suggest(const WAVEFORMATEX* Src, const WAVEFORMATEX& Want, DWORD Flags) const override {
    if (!IsValidPcm(Src)) return {};
    TFormat F = Make(Src->nChannels, int32_t(Src->nSamplesPerSec), -1);
    return !F.empty() && Restricted(Want, Flags & ~ACM_FORMATSUGGESTF_WFORMATTAG, *Wfx(F)) ? F : TFormat{};
  }
  std::unique_ptr<TAcmStream> Open(const WAVEFORMATEX* Src, const WAVEFORMATEX* Dst, bool RealTime) const override {
    if (IsValid(Src)) {
      auto S = std::make_unique<TMpegDecoder>(*Src, *Dst);
      return S->Ready() ? std::move(S) : nullptr;
    }
    return OpenEncoder(Src, Dst, RealTime);
  }
  // Without ByDest this is the upper bound of output for Bytes of input; with it, the input whose
  // output fits into Bytes. Decoding 1000 bytes to 16-bit stereo gives (1000 + 4096) * 24 * 4 =
  // 489216, and that number leads back to 1000.
  uint64_t Size(const WAVEFORMATEX* Src, const WAVEFORMATEX* Dst, uint64_t Bytes, bool ByDest) const override {
    if (IsValid(Src)) {
      const uint64_t PerByte = kSamplesPerByte * Dst->nBlockAlign;
      if (!ByDest) return (Bytes + kHeldBytes) * PerByte;
      // A destination too small for the held bytes gives 0; the test keeps the unsigned
      // subtraction from wrapping.
      return Bytes / PerByte > kHeldBytes ? Bytes / PerByte - kHeldBytes : 0;
    }
    // Adds the room of one Feed and of the flush. For 4608 bytes of 16-bit stereo, 1152 frames
    // give 1440 + 23584 = 25024 bytes, and the line below turns 25024 back into 4608.
    if (!ByDest) return Bytes / Src->nBlockAlign * 5 / 4 + 7200 + 16384;
    return Bytes > 7200 + 16384 ? (Bytes - 7200 - 16384) * 4 / 5 * Src->nBlockAlign : 0;
  }

 protected:
  // Stricter than IsValid: the format must also be one that the driver's encoder can produce.
  virtual bool Encodable(const WAVEFORMATEX* F) const = 0;
  // Kbit below 0: the suggested bit rate.
  virtual TFormat Make(int32_t Channels, int32_t Rate, int32_t Kbit) const = 0;
  virtual std::unique_ptr<TAcmStream> OpenEncoder(const WAVEFORMATEX* Src, const WAVEFORMATEX* Dst,
                                                  bool RealTime) const = 0;
};

class TLayer3Driver : public TMpegDriver {
 public:
  const char* ShortName() const override { return "MPEG Layer-3"; }
  const char* LongName() const override { return "MPEG Layer-3 CODEC"; }
  const char* Features() const override { return "Decodes and encodes MPEG layer 3 audio."; }
  WORD Tag() const override { return WAVE_FORMAT_MPEGLAYER3; }
  DWORD FormatSize() const override { return sizeof(TMp3Format); }
  const char* TagName() const override { return "MPEG Layer-3"; }
  // Lists 3 * 10 * 2 formats at the high rates and 3 * 11 * 2 at the low ones, 126 in all.
  std::vector<TFormat> StandardFormats() const override {
    std::vector<TFormat> All;
    for (DWORD Rate : kHighRates)
      for (int Kbit : kLayer3High)
        for (int Ch : {1, 2}) All.push_back(MakeLayer3(Ch, int32_t(Rate), Kbit));
    for (DWORD Rate : kLowRates)
      for (int Kbit : kLayer3Low)
        for (int Ch : {1, 2}) All.push_back(MakeLayer3(Ch, int32_t(Rate), Kbit));
    return All;
  }

 protected:
  // The bit rate has to be in the table for its own group of rates: 144 kbit passes at 22050 Hz
  // but not at 44100 Hz.
  bool Encodable(const WAVEFORMATEX* F) const override {
    if (!IsValid(F) || F->cbSize < 12) return false;
    const int Kbit = Kbps(F);
    return (In(kHighRates, F->nSamplesPerSec) && In(kLayer3High, Kbit)) ||
           (In(kLowRates, F->nSamplesPerSec) && In(kLayer3Low, Kbit));
  }
  TFormat Make(int32_t Channels, int32_t Rate, int32_t Kbit) const override {
    const bool High = In(kHighRates, DWORD(Rate));
    if (!High && !In(kLowRates, DWORD(Rate))) return {};
    // The defaults are 128 kbit for stereo at high rates and 64 at low ones, halved for mono. All
    // four results are in the tables, so Encodable accepts what is suggested.
    if (Kbit < 0) Kbit = (High ? 128 : 64) / (Channels == 1 ? 2 : 1);
    return MakeLayer3(Channels, Rate, Kbit);
  }
  std::unique_ptr<TAcmStream> OpenEncoder(const WAVEFORMATEX* Src, const WAVEFORMATEX* Dst,
                                          bool RealTime) const override {
    auto S = std::make_unique<TLayer3Encoder>(*Src, *Dst, RealTime);
    return S->Ready() ? std::move(S) : nullptr;
  }
};

class TMpeg1Driver : public TMpegDriver {
 public:
  const char* ShortName() const override { return "MPEG"; }
  const char* LongName() const override { return "MPEG Layer-1/2 CODEC"; }
  const char* Features() const override { return "Decodes MPEG layer 1 and 2 audio and encodes layer 2."; }
  WORD Tag() const override { return WAVE_FORMAT_MPEG; }
  DWORD FormatSize() const override { return sizeof(TMpeg1Format); }
  const char* TagName() const override { return "MPEG 1"; }
  // Mono and stereo are listed from their own tables, which makes 3 * (7 + 10) = 51 formats.
  std::vector<TFormat> StandardFormats() const override {
    std::vector<TFormat> All;
    for (DWORD Rate : kHighRates) {
      for (int Kbit : kLayer2Mono) All.push_back(MakeLayer2(1, int32_t(Rate), Kbit));
      for (int Kbit : kLayer2Stereo) All.push_back(MakeLayer2(2, int32_t(Rate), Kbit));
    }
    return All;
  }

 protected:
  bool Encodable(const WAVEFORMATEX* F) const override {
    // The test of cbSize comes before fwHeadLayer is read, because a shorter record may end before
    // that field. Other layers can be decoded but are refused here.
    if (!IsValid(F) || F->cbSize < 22 || reinterpret_cast<const TMpeg1Format*>(F)->fwHeadLayer != kLayer2) return false;
    return In(kHighRates, F->nSamplesPerSec) &&
           (F->nChannels == 1 ? In(kLayer2Mono, Kbps(F)) : In(kLayer2Stereo, Kbps(F)));
  }
  TFormat Make(int32_t Channels, int32_t Rate, int32_t Kbit) const override {
    if (!In(kHighRates, DWORD(Rate))) return {};
    // Both defaults, 96 for mono and 192 for stereo, are in the tables that Encodable checks.
    return MakeLayer2(Channels, Rate, Kbit < 0 ? (Channels == 1 ? 96 : 192) : Kbit);
  }
  // The real-time wish is ignored, as the encoder is set up the same way in both cases.
  std::unique_ptr<TAcmStream> OpenEncoder(const WAVEFORMATEX* Src, const WAVEFORMATEX* Dst, bool) const override {
    auto S = std::make_unique<TLayer2Encoder>(*Src, *Dst);
    return S->Ready() ? std::move(S) : nullptr;
  }
};

}  // namespace

const TAcmDriver& Mpeg3Driver() {
  static const TLayer3Driver Driver;
  return Driver;
}

const TAcmDriver& Mpeg1Driver() {
  static const TMpeg1Driver Driver;
  return Driver;
}

}  // namespace mmacm
