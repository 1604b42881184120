// The PCM converter: 8 and 16 bits, one and two channels, 8000..96000 Hz. It changes
// bits and channels at any rate, and the rate only at an unchanged depth (by soxr: low
// quality for real-time streams, very high quality for the others). Wider PCM and floats
// it reads too, and turns into 8 or 16 bits at their own rate.
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "AcmCodecs.h"

namespace mmacm {

namespace {

// Only StandardFormats reads this table; IsValid does not consult it, so a rate missing here is
// left out of the list but not refused for that. Five rates, two depths and two channel counts
// give 20 standard formats.
constexpr DWORD kRates[] = {8000, 11025, 22050, 44100, 48000};
// Output frames a resampler may hold back and give at the end, generously.
constexpr uint64_t kResamplerHold = 16384;

// One conversion in steps: FIn takes the input as 16 bits, FMapped the same in the destination's
// channels, and only then comes the resampler, if the rates differ. Channels are mapped first, so
// the resampler runs with the destination's count. The buffers are members so that their memory
// serves the next call too.
class TPcmStream : public TAcmStream {
 public:
  TPcmStream(const TFormat& Src, const WAVEFORMATEX& Dst, bool RealTime)
      : FSrcFormat(Src), FSrc(*Wfx(FSrcFormat)), FDst(Dst) {
    if (FSrc.nSamplesPerSec == Dst.nSamplesPerSec) return;
    const soxr_io_spec_t Io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t Quality = soxr_quality_spec(RealTime ? SOXR_LQ : SOXR_VHQ, 0);
    soxr_error_t Error = nullptr;
    FResampler = soxr_create(FSrc.nSamplesPerSec, Dst.nSamplesPerSec, Dst.nChannels, &Error, &Io, &Quality, nullptr);
    // With differing rates and no resampler Ready turns false, and Open then gives nullptr instead
    // of a stream.
    if (Error) FResampler = nullptr;
  }
  ~TPcmStream() override {
    if (FResampler) soxr_delete(FResampler);
  }
  bool Ready() const { return FSrc.nSamplesPerSec == FDst.nSamplesPerSec || FResampler; }

  uint32_t Feed(const uint8_t* Src, uint32_t Length, bool) override {
    // Only whole frames are taken, and the return value tells how many bytes that was: 10 bytes of
    // 16-bit stereo are 2 frames, so 8 is returned and the last 2 bytes count as unread.
    const uint32_t Frames = Length / FSrc.nBlockAlign;
    if (Frames == 0) return 0;
    // To 16 bits in the destination's channels.
    FIn.resize(size_t(Frames) * FSrc.nChannels);
    // The two converters count differently: WideToInt16 takes samples of all channels together,
    // ToInt16 takes frames and the channel count.
    if (const TWideKind Kind = WideKindOf(Wfx(FSrcFormat)); Kind != TWideKind::None)
      WideToInt16(Kind, Src, Frames * FSrc.nChannels, FIn.data());
    else
      ToInt16(Src, Frames, FSrc.wBitsPerSample, FSrc.nChannels, FIn.data());
    const int32_t Ch = FDst.nChannels;
    FMapped.resize(size_t(Frames) * Ch);
    for (uint32_t I = 0; I < Frames; ++I) {
      if (FSrc.nChannels == Ch) {
        for (int32_t C = 0; C < Ch; ++C) FMapped[size_t(I) * Ch + C] = FIn[size_t(I) * Ch + C];
      } else if (Ch == 1) {
        // The mean of left and right, summed in 32 bits because two samples of 30000 make 60000,
        // beyond 16 bits. The shift rounds down: -1 and -2 give -2.
        FMapped[I] = int16_t((int32_t(FIn[2 * size_t(I)]) + FIn[2 * size_t(I) + 1]) >> 1);
      } else {
        FMapped[2 * size_t(I)] = FMapped[2 * size_t(I) + 1] = FIn[I];
      }
    }
    if (!FResampler) {
      Emit(FMapped.data(), FMapped.size());
    } else {
      FFloat.resize(FMapped.size());
      // Full scale becomes -1.0 up to just below 1.0; Resample multiplies by the same 32768 on the
      // way back.
      for (size_t I = 0; I < FMapped.size(); ++I) FFloat[I] = float(FMapped[I]) / 32768.0f;
      Resample(FFloat.data(), Frames);
    }
    return Frames * FSrc.nBlockAlign;
  }

  // Without a resampler nothing is held back, as Feed emits all that it takes.
  void Drain() override {
    if (!FResampler) return;
    Resample(nullptr, 0);
    // A flushed resampler takes no more input: the next input starts afresh.
    soxr_clear(FResampler);
  }

  // Unlike Drain, this throws away what the resampler still holds instead of emitting it.
  void Reset() override {
    Clear();
    if (FResampler) soxr_clear(FResampler);
  }

 private:
  // Count is in samples, not frames: 100 stereo frames are 200 samples, or 400 bytes at 16 bits.
  void Emit(const int16_t* Samples, size_t Count) {
    const size_t Bytes = Count * (FDst.wBitsPerSample / 8);
    FromInt16(Samples, uint32_t(Count), FDst.wBitsPerSample, Reserve(Bytes));
    Commit(Bytes);
  }

  // Frames through the resampler (nil: the end of the input, which drains it).
  void Resample(const float* In, size_t Frames) {
    const int32_t Ch = FDst.nChannels;
    const double Ratio = double(FDst.nSamplesPerSec) / FSrc.nSamplesPerSec;
    // Room is in frames: 100 frames from 22050 to 44100 Hz give 200 + 1024 = 1224. When draining,
    // Frames is 0, so the rest comes in portions of up to 1024.
    const size_t Room = size_t(std::ceil(double(Frames) * Ratio)) + 1024;
    FOutFloat.resize(Room * Ch);
    size_t Done = 0;
    // The bound on the passes ends the loop even if the resampler makes no progress. A full output
    // buffer may mean that more is waiting, so another pass follows even when all input is taken.
    for (int Guard = 0; Guard < 1 << 20; ++Guard) {
      size_t InDone = 0, OutDone = 0;
      if (soxr_process(FResampler, In ? In + Done * Ch : nullptr, In ? Frames - Done : 0, &InDone, FOutFloat.data(),
                       Room, &OutDone))
        return;
      Done += InDone;
      FOut16.resize(OutDone * Ch);
      // Filtering can overshoot full scale, and 1.0 itself gives 32768, so the value is clamped
      // before it is narrowed; otherwise a peak would wrap to the opposite sign.
      for (size_t I = 0; I < OutDone * Ch; ++I)
        FOut16[I] = int16_t(std::clamp(std::lrint(double(FOutFloat[I]) * 32768.0), -32768L, 32767L));
      Emit(FOut16.data(), FOut16.size());
      // Input fed: done once all is taken and nothing more comes; at the end, until the
      // resampler has given everything.
      if (In ? (Done >= Frames && OutDone < Room) : OutDone == 0) return;
    }
  }

  // Must stay declared before FSrc, which refers into its bytes: members are initialised in the
  // order of declaration.
  TFormat FSrcFormat;  // with an extensible format's extra part
  const WAVEFORMATEX& FSrc;
  WAVEFORMATEX FDst;
  soxr_t FResampler = nullptr;
  std::vector<int16_t> FIn, FMapped, FOut16;
  std::vector<float> FFloat, FOutFloat;
};

class TPcmDriver : public TAcmDriver {
 public:
  const char* ShortName() const override { return "PCM"; }
  const char* LongName() const override { return "PCM Converter"; }
  const char* Features() const override {
    return "Converts PCM between 8 and 16 bits, mono and stereo, and sample rates.";
  }
  DWORD Support() const override { return ACMDRIVERDETAILS_SUPPORTF_CONVERTER; }
  WORD Tag() const override { return WAVE_FORMAT_PCM; }
  DWORD FormatSize() const override { return sizeof(PCMWAVEFORMAT); }
  const char* TagName() const override { return "PCM"; }

  std::vector<TFormat> StandardFormats() const override {
    std::vector<TFormat> All;
    for (DWORD Rate : kRates)
      for (int Bits : {8, 16})
        for (int Ch : {1, 2}) All.push_back(MakePcm(Bits, Ch, int32_t(Rate)));
    return All;
  }
  bool IsValid(const WAVEFORMATEX* F) const override { return IsValidPcm(F); }
  std::string Describe(const WAVEFORMATEX* F) const override {
    char Text[128];
    std::snprintf(Text, sizeof Text, "%u Hz, %u Bit, %s", unsigned(F->nSamplesPerSec), unsigned(F->wBitsPerSample),
                  ChannelsText(F->nChannels).c_str());
    return Text;
  }
  // The wide test comes before IsValidPcm(Src), so wide sources go by the rate alone. For the
  // others, 22050 Hz 16-bit stereo to 44100 Hz 16-bit mono passes, while 22050 Hz 8-bit to 44100
  // Hz 16-bit does not.
  bool CanConvert(const WAVEFORMATEX* Src, const WAVEFORMATEX* Dst) const override {
    if (!IsValidPcm(Dst)) return false;
    if (WideKindOf(Src) != TWideKind::None) return Src->nSamplesPerSec == Dst->nSamplesPerSec;
    return IsValidPcm(Src) &&
           (Src->nSamplesPerSec == Dst->nSamplesPerSec || Src->wBitsPerSample == Dst->wBitsPerSample);
  }
  // Fields whose flag is set come from Want, the others from the source. The result must still
  // pass CanConvert: for an 8-bit source, asking for another rate and 16 bits together gives an
  // empty format.
  TFormat Suggest(const WAVEFORMATEX* Src, const WAVEFORMATEX& Want, DWORD Flags) const override {
    const bool Wide = WideKindOf(Src) != TWideKind::None;
    if (!IsValidPcm(Src) && !Wide) return {};
    const int32_t Bits = (Flags & ACM_FORMATSUGGESTF_WBITSPERSAMPLE) ? Want.wBitsPerSample
                         : Wide                                      ? 16
                                                                     : Src->wBitsPerSample;
    const int32_t Ch = (Flags & ACM_FORMATSUGGESTF_NCHANNELS) ? Want.nChannels : Src->nChannels;
    const int32_t Rate =
        (Flags & ACM_FORMATSUGGESTF_NSAMPLESPERSEC) ? int32_t(Want.nSamplesPerSec) : int32_t(Src->nSamplesPerSec);
    TFormat F = MakePcm(Bits, Ch, Rate);
    return CanConvert(Src, Wfx(F)) ? F : TFormat{};
  }
  std::unique_ptr<TAcmStream> Open(const WAVEFORMATEX* Src, const WAVEFORMATEX* Dst, bool RealTime) const override {
    auto S = std::make_unique<TPcmStream>(ReadFormat(Src), *Dst, RealTime);
    if (!S->Ready()) return nullptr;
    return S;
  }
  // To the destination, frames are rounded up and the hold added: 4000 bytes of 16-bit stereo from
  // 44100 to 48000 Hz are 1000 frames, so 1089 + 16384 = 17473 frames, or 69892 bytes. ByDest goes
  // the other way, takes the hold off first and rounds down to whole source frames.
  uint64_t Size(const WAVEFORMATEX* Src, const WAVEFORMATEX* Dst, uint64_t Bytes, bool ByDest) const override {
    const uint64_t SR = Src->nSamplesPerSec, DR = Dst->nSamplesPerSec;
    const uint64_t Hold = SR == DR ? 0 : kResamplerHold;
    if (!ByDest) {
      const uint64_t Frames = Bytes / Src->nBlockAlign;
      if (Frames == 0) return 0;
      return ((Frames * DR + SR - 1) / SR + Hold) * Dst->nBlockAlign;
    }
    const uint64_t Frames = Bytes / Dst->nBlockAlign;
    // Also keeps the unsigned subtraction below from wrapping.
    if (Frames <= Hold) return 0;
    return (Frames - Hold) * SR / DR * Src->nBlockAlign;
  }
};

}  // namespace

// The driver is built on the first call and shared by all later ones, so the reference may be
// kept.
const TAcmDriver& PcmDriver() {
  static const TPcmDriver Driver;
  return Driver;
}

}  // namespace mmacm
