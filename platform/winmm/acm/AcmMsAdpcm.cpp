// MS ADPCM (tag 2): decoding with the arithmetic of the format (prediction shifted
// right by 8), and encoding that chooses each block's predictor pair and first step by
// the least squared error. Formats as the standard ones are built: 256-byte blocks per
// channel, scaled with the rate above 11025 Hz; the standard seven pairs.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "AcmCodecs.h"

namespace mmacm {

namespace {

constexpr int16_t kCoef[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
constexpr int32_t kAdapt[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};
constexpr uint16_t kExtra = 32;

#pragma pack(push, 1)
struct TMsFormat {
  WAVEFORMATEX Wfx;
  WORD SamplesPerBlock;
  WORD NumCoef;
  int16_t Coef[7][2];
};
#pragma pack(pop)
static_assert(sizeof(TMsFormat) == 50, "the MS ADPCM record is 50 bytes");

int32_t BlockAlignFor(int32_t Channels, int32_t Rate) {
  int32_t A = 256 * Channels;
  if (Rate > 11025) A *= Rate / 11000;
  return A;
}

int32_t SamplesPerBlock(int32_t Align, int32_t Channels) { return (Align - 7 * Channels) * 2 / Channels + 2; }

TFormat BuildFormat(int32_t Channels, int32_t Rate) {
  TFormat F(sizeof(TMsFormat));
  auto* M = reinterpret_cast<TMsFormat*>(F.data());
  const int32_t Align = BlockAlignFor(Channels, Rate);
  M->Wfx.wFormatTag = WAVE_FORMAT_ADPCM;
  M->Wfx.nChannels = WORD(Channels);
  M->Wfx.nSamplesPerSec = DWORD(Rate);
  M->Wfx.nBlockAlign = WORD(Align);
  M->Wfx.wBitsPerSample = 4;
  M->Wfx.cbSize = kExtra;
  M->SamplesPerBlock = WORD(SamplesPerBlock(Align, Channels));
  const int64_t F4 = int64_t(4) * Channels * Rate / 8;
  M->Wfx.nAvgBytesPerSec = DWORD(F4 + 7 * Channels * (F4 / Align + 1));
  M->NumCoef = 7;
  std::memcpy(M->Coef, kCoef, sizeof kCoef);
  return F;
}

const TMsFormat* AsMs(const WAVEFORMATEX* F) { return reinterpret_cast<const TMsFormat*>(F); }

inline int32_t Predict(int32_t S1, int32_t S2, int32_t K) { return (S1 * kCoef[K][0] + S2 * kCoef[K][1]) >> 8; }

inline int32_t Adapt(int32_t Delta, uint32_t Nibble) { return std::max((kAdapt[Nibble] * Delta) >> 8, 16); }

// The decoder: whole blocks into 16-bit samples.
class TMsDecoder : public TBlockDecoder {
 public:
  TMsDecoder(const WAVEFORMATEX& Src, const WAVEFORMATEX& Dst)
      : TBlockDecoder(Src.nBlockAlign),
        FCh(Src.nChannels),
        FSpb(AsMs(&Src)->SamplesPerBlock),
        FBits(Dst.wBitsPerSample) {}

 private:
  void Block(const uint8_t* B) override {
    int32_t Delta[2], S1[2], S2[2], K[2];
    for (int32_t C = 0; C < FCh; ++C) {
      // A predictor outside the table makes the block silence: nothing of it can be read.
      K[C] = B[C] < 7 ? B[C] : -1;
      Delta[C] = int16_t(B[FCh + 2 * C] | B[FCh + 2 * C + 1] << 8);
      S1[C] = int16_t(B[3 * FCh + 2 * C] | B[3 * FCh + 2 * C + 1] << 8);
      S2[C] = int16_t(B[5 * FCh + 2 * C] | B[5 * FCh + 2 * C + 1] << 8);
    }
    FSamples.assign(size_t(FSpb) * FCh, 0);
    if (K[0] >= 0 && (FCh == 1 || K[1] >= 0)) {
      int16_t* Out = FSamples.data();
      for (int32_t C = 0; C < FCh; ++C) *Out++ = int16_t(S2[C]);
      for (int32_t C = 0; C < FCh; ++C) *Out++ = int16_t(S1[C]);
      const uint8_t* P = B + 7 * FCh;
      for (int32_t N = 0; N < (FSpb - 2) * FCh; ++N) {
        const int32_t C = N % FCh;
        const uint32_t Nib = (N & 1) ? (P[N >> 1] & 15) : (P[N >> 1] >> 4);
        const int32_t Signed = int32_t(Nib) - ((Nib & 8) << 1);
        const int32_t New = std::clamp(Predict(S1[C], S2[C], K[C]) + Signed * Delta[C], -32768, 32767);
        Delta[C] = std::min(Adapt(Delta[C], Nib), 0x7FFFFFFF / 768);
        S2[C] = S1[C];
        S1[C] = New;
        *Out++ = int16_t(New);
      }
    }
    const size_t Bytes = FSamples.size() * size_t(FBits / 8);
    FromInt16(FSamples.data(), uint32_t(FSamples.size()), FBits, Reserve(Bytes));
    Commit(Bytes);
  }

  int32_t FCh, FSpb, FBits;
  std::vector<int16_t> FSamples;
};

// The encoder: blocks of samples per block frames; the last one padded with silence.
class TMsEncoder : public TFrameEncoder {
 public:
  TMsEncoder(const WAVEFORMATEX& Src, const WAVEFORMATEX& Dst)
      : TFrameEncoder(Src, AsMs(&Dst)->SamplesPerBlock), FAlign(Dst.nBlockAlign), FSpb(AsMs(&Dst)->SamplesPerBlock) {}

 private:
  // Encodes one channel of the block with pair K from a first step; the squared error,
  // and with Out the nibbles (every FCh-th one from Nibble) and the last step.
  int64_t Try(const int16_t* X, int32_t C, int32_t K, int32_t Delta, int32_t Frames, uint8_t* Out, int32_t* Last) {
    int32_t S2 = X[C], S1 = X[FCh + C];
    int64_t Error = 0;
    for (int32_t F = 2; F < Frames; ++F) {
      const int32_t Want = X[size_t(F) * FCh + C];
      const int32_t Pred = Predict(S1, S2, K);
      // The code nearest to the difference; its reconstruction is what the decoder makes.
      int32_t Code =
          (Want - Pred) >= 0 ? ((Want - Pred) + Delta / 2) / Delta : -((Pred - Want + Delta / 2 - 1) / Delta);
      Code = std::clamp(Code, -8, 7);
      const int32_t New = std::clamp(Pred + Code * Delta, -32768, 32767);
      const int64_t D = Want - New;
      Error += D * D;
      const uint32_t Nib = uint32_t(Code) & 15;
      if (Out) {
        const size_t N = size_t(F - 2) * FCh + C;
        Out[N >> 1] |= (N & 1) ? Nib : Nib << 4;
      }
      Delta = Adapt(Delta, Nib);
      S2 = S1;
      S1 = New;
    }
    if (Last) *Last = Delta;
    return Error;
  }

  void ResetCodec() override { FDelta[0] = FDelta[1] = 16; }

  void Block(const int16_t* X) override {
    uint8_t* B = Reserve(size_t(FAlign));
    std::memset(B, 0, size_t(FAlign));
    for (int32_t C = 0; C < FCh; ++C) {
      // The first step: the one the last block ended with, and one moved toward what the
      // first samples of this block want, for every pair; the least error wins.
      const int32_t Carried = std::clamp(FDelta[C], 16, 32767);
      int64_t Best = -1;
      int32_t BestK = 0, BestDelta = Carried;
      for (int32_t K = 0; K < 7; ++K) {
        int32_t Early = Carried;
        Try(X, C, K, Carried, std::min(FSpb, 34), nullptr, &Early);
        const int32_t Moved = std::clamp((3 * Carried + Early) / 4, 16, 32767);
        for (int32_t Delta : {Carried, Moved, std::max(Carried / 2, 16), std::min(Carried * 2, 32767)}) {
          const int64_t E = Try(X, C, K, Delta, FSpb, nullptr, nullptr);
          if (Best < 0 || E < Best) {
            Best = E;
            BestK = K;
            BestDelta = Delta;
          }
        }
      }
      B[C] = uint8_t(BestK);
      B[FCh + 2 * C] = uint8_t(BestDelta);
      B[FCh + 2 * C + 1] = uint8_t(BestDelta >> 8);
      B[3 * FCh + 2 * C] = uint8_t(X[FCh + C]);
      B[3 * FCh + 2 * C + 1] = uint8_t(uint16_t(X[FCh + C]) >> 8);
      B[5 * FCh + 2 * C] = uint8_t(X[C]);
      B[5 * FCh + 2 * C + 1] = uint8_t(uint16_t(X[C]) >> 8);
      Try(X, C, BestK, BestDelta, FSpb, B + 7 * FCh, &FDelta[C]);
    }
    Commit(size_t(FAlign));
  }

  int32_t FAlign, FSpb;
  int32_t FDelta[2] = {16, 16};
};

class TMsAdpcmDriver : public TAdpcmDriver {
 public:
  const char* ShortName() const override { return "MS-ADPCM"; }
  const char* LongName() const override { return "Microsoft ADPCM CODEC"; }
  const char* Features() const override { return "Compresses and decompresses Microsoft ADPCM audio data."; }
  WORD Tag() const override { return WAVE_FORMAT_ADPCM; }
  DWORD FormatSize() const override { return sizeof(TMsFormat); }
  const char* TagName() const override { return "Microsoft ADPCM"; }

  bool IsValid(const WAVEFORMATEX* F) const override {
    if (!IsAdpcm(F, kExtra)) return false;
    const TMsFormat* M = AsMs(F);
    if (M->NumCoef != 7 || std::memcmp(M->Coef, kCoef, sizeof kCoef) != 0) return false;
    const int32_t Ch = F->nChannels, Align = F->nBlockAlign;
    return Align >= 8 * Ch && M->SamplesPerBlock >= 2 && M->SamplesPerBlock <= SamplesPerBlock(Align, Ch);
  }

 protected:
  TFormat MakeFormat(int32_t Channels, int32_t Rate) const override { return BuildFormat(Channels, Rate); }

 public:
  std::unique_ptr<TAcmStream> Open(const WAVEFORMATEX* Src, const WAVEFORMATEX* Dst, bool) const override {
    if (IsValid(Src)) return std::make_unique<TMsDecoder>(*Src, *Dst);
    return std::make_unique<TMsEncoder>(*Src, *Dst);
  }
};

}  // namespace

const TAcmDriver& MsAdpcmDriver() {
  static const TMsAdpcmDriver Driver;
  return Driver;
}

}  // namespace mmacm
