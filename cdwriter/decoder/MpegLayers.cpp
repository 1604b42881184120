#include "MpegLayers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Decoder.h"
#include "mpegaudio/MpegAudioTables.h"
#include "mpegaudio/MpegHuffman.h"
#include "mpegaudio/MpegLayer12.h"
#include "mpegaudio/MpegLayer3.h"
#include "mpegaudio/MpegSynth.h"

namespace {

using MpegTables::SfbLong;
using MpegTables::SfbShort;

// ---------------------------------------------------------------------------------
// The downsampled synthesis's DCT-II X[m] = sum of x[k] cos(pi (2k + 1) m / 2N), split in
// halves down to one value. The constants are computed once.

template <int N, bool Odd = (N % 2 == 1)>
struct TDct2;

// Even N: X[2r] is the half-size transform of x[k] + x[N-1-k], X[2r+1] = H[r] + H[r+1]
// with H the half-size transform of (x[k] - x[N-1-k]) / (2 cos(pi (2k + 1) / 2N)).
template <int N>
struct TDct2<N, false> {
  // Twiddle[k] is 1 / (2 cos(pi (2k + 1) / 2N)). For N = 2 it is 0.7071, so X[1] = 0.7071 (x[0] -
  // x[1]), which is the transform's own definition.
  float Twiddle[N / 2];
  TDct2<N / 2> Half;

  TDct2() {
    for (int k = 0; k < N / 2; ++k) Twiddle[k] = float(0.5 / std::cos(M_PI * (2 * k + 1) / (2.0 * N)));
  }
  // x and X must not overlap: x is read only before the halves run, but the recursion writes its
  // results through separate arrays and counts on that.
  [[gnu::always_inline]] void Run(const float* x, float* X) const {
    float g[N / 2], h[N / 2], G[N / 2], H[N / 2];
    for (int k = 0; k < N / 2; ++k) {
      g[k] = x[k] + x[N - 1 - k];
      h[k] = (x[k] - x[N - 1 - k]) * Twiddle[k];
    }
    Half.Run(g, G);
    Half.Run(h, H);
    // The last pair stands apart because H[N/2] does not exist: its cosines would be those of odd
    // multiples of pi/2, which are zero, so X[N-1] is H[N/2-1] alone.
    for (int r = 0; r < N / 2 - 1; ++r) {
      X[2 * r] = G[r];
      X[2 * r + 1] = H[r] + H[r + 1];
    }
    X[N - 2] = G[N / 2 - 1];
    X[N - 1] = H[N / 2 - 1];
  }
};

// Ends the recursion 32, 16, 8, 4, 2, 1. An odd size above 1 has no definition, so a size that is
// not a power of two does not compile.
template <>
struct TDct2<1, true> {
  void Run(const float* x, float* X) const { X[0] = x[0]; }
};

// ---------------------------------------------------------------------------------
// Tables computed once (thread-safe statics): two decoders may start at the same moment.

struct TSynthTables {
  TDct2<32> Dct;
  // The synthesis window times 32768 (the standard's D is n / 2^16): row i of the sums
  // takes D[64i + j] with the first halves and D[64i + 32 + j] with the second.
  alignas(32) float Win[8][2][32];

  TSynthTables() {
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 32; ++j) {
        // The table holds D times 65536, so D times 32768 is half of its entry. The window sums
        // then come out directly in 16-bit sample units.
        Win[i][0][j] = float(MpegTables::FilterbankWindow[64 * i + j] / 2.0);
        Win[i][1][j] = float(MpegTables::FilterbankWindow[64 * i + 32 + j] / 2.0);
      }
  }
};

const TSynthTables& SynthTables() {
  static const TSynthTables t;
  return t;
}

// Requantisation gains 2^(e/4) for e = GainBias-lowered exponents.
constexpr int32_t GainBias = 400, GainCount = 448;

// Layer III's constants in float, copied or computed from the shared double tables. The rows of
// Reorder are indexed by FRate, like the scale factor band tables.
struct TLayer3Tables {
  float Pow43[8207];  // |x|^(4/3) up to 15 + 2^13 - 1
  float Gain[GainCount];
  uint16_t Reorder[9][576];  // short blocks: line i takes line Reorder[i]
  float IsLeft[7], IsRight[7];
  float LsfIs[2][32];

  TLayer3Tables() {
    const MpegAudio::TLayer3Tables& l3 = MpegAudio::Layer3Tables();
    for (int i = 0; i < 8207; ++i) Pow43[i] = float(std::pow(double(i), 4.0 / 3.0));
    for (int e = 0; e < GainCount; ++e) Gain[e] = float(std::exp2((e - GainBias) / 4.0));
    for (int r = 0; r < 9; ++r) {
      // Starting from the identity leaves a line that no band claims in its place.
      for (int i = 0; i < 576; ++i) Reorder[r][i] = uint16_t(i);
      for (int b = 0; b < 13; ++b) {
        const int base = 3 * SfbShort[r][b], width = SfbShort[r][b + 1] - SfbShort[r][b];
        for (int w = 0; w < 3; ++w)
          for (int j = 0; j < width; ++j) Reorder[r][base + 3 * j + w] = uint16_t(base + w * width + j);
      }
    }
    for (int p = 0; p < 7; ++p) {
      IsLeft[p] = float(l3.IsLeft[p]);
      IsRight[p] = float(l3.IsRight[p]);
    }
    for (int s = 0; s < 2; ++s)
      for (int n = 0; n < 32; ++n) LsfIs[s][n] = float(l3.LsfIntensity[s][n]);
  }
};

const TLayer3Tables& L3Tables() {
  static const TLayer3Tables t;
  return t;
}

// Exponent counts quarter powers of two: 0 reads entry 400, which is 1.0, and -4 reads entry 396,
// which is 0.5. Below -400 the gain is zero. The largest exponent Requantize can form is 255 - 210
// = 45, inside the table's top of 47.
inline float GainOf(int32_t Exponent) {
  const int32_t i = Exponent + GainBias;
  return i < 0 ? 0.0f : L3Tables().Gain[std::min(i, GainCount - 1)];
}

// Std is initialised before the constructor's body runs, which the copies in it depend on.
struct TLayer12 {
  const MpegAudio::TLayer12Tables& Std = MpegAudio::Layer12Tables();
  float ScaleFactor[64];
  int8_t ClassOf[5][32][16];  // layer II: the class of each allocation code, -1 for none

  TLayer12() {
    for (int i = 0; i < 64; ++i) ScaleFactor[i] = float(Std.ScaleFactor[i]);
    for (int t = 0; t < 5; ++t)
      for (int sb = 0; sb < 32; ++sb)
        for (int a = 0; a < 16; ++a) {
          const MpegTables::TL2AllocTable& table = MpegTables::L2AllocTables[t];
          ClassOf[t][sb][a] = -1;
          // Code 0, codes above the row's Count and subbands from Sblimit on keep -1, which Layer2
          // takes as a subband without samples. Code 1 stands for the row's first step count,
          // hence a - 1.
          if (sb < table.Sblimit && a >= 1 && a <= table.Rows[sb].Count)
            ClassOf[t][sb][a] = int8_t(MpegAudio::Layer2ClassOf(table.Rows[sb].Steps[a - 1]));
        }
  }
};

const TLayer12& Layer12() {
  static const TLayer12 t;
  return t;
}

// The 64 bits from bit Pos on, first bit on top; at least the upper 57 are real, as up to 7 are
// shifted out. For Pos = 13 it loads from byte 1 and shifts by 5. Eight bytes are loaded however
// few are wanted, so the buffer must stay readable behind its last data byte. The byte swap
// presumes a little-endian machine.
inline uint64_t Peek64(const uint8_t* Data, uint32_t Pos) {
  uint64_t w;
  std::memcpy(&w, Data + (Pos >> 3), 8);
  return __builtin_bswap64(w) << (Pos & 7);
}

inline void StoreSample(int16_t* At, int32_t Value) {
  const int16_t s = int16_t(Value);
  std::memcpy(At, &s, sizeof s);
}

}  // namespace

// ---------------------------------------------------------------------------------
// Bits, synthesis.

inline uint32_t MpegLayerDecoder::TBits::Get(uint32_t Count) {
  // A count of zero would shift a 64-bit value by 64, which is undefined. Zero-length scale
  // factors do come here.
  if (!Count) return 0;
  // Past the data everything reads as zeros, and nothing past it is touched.
  if (Pos >= Limit) {
    // The position still advances, so that differences between positions hold, but stops at 2^30
    // so that repeated reads cannot wrap it back into the data.
    Pos = std::min(Pos + Count, 0x40000000u);
    return 0;
  }
  const uint32_t v = uint32_t(Peek64(Data, Pos) >> (64 - Count));
  Pos += Count;
  return v;
}

// The reservoir's bytes stay, but with Fill at zero Layer3 does not use them: a frame that refers
// back to earlier main data is silent until enough has been filled again.
void MpegBitReader::Reset() {
  std::memset(Frame, 0, sizeof Frame);
  FrameLength = FrameStart = 0;
  WritePos = MainStart = MainBytes = Fill = 0;
  State = 0;
  InSync = false;
  HaveStored = HaveWord = false;
  Stored = Word = 0;
  SavedWritePos = SavedFill = 0;
}

// Clears both histories: V with Offset for the downsampled synthesis, Blocks with Newest for the
// full-rate one. Gains, Shift, Out and Stride are settings and stay.
void SynthesisState::Reset() {
  std::memset(V, 0, sizeof V);
  Offset = 0;
  std::memset(Blocks, 0, sizeof Blocks);
  Newest = 0;
}

// One synthesis step of a downsampled output: the full matrixing, and the window's sums
// for every 2^Shift-th output. (Full-rate output goes through the shared synthesis.)
void SynthesisState::Step(const float* Subbands) {
  const TSynthTables& t = SynthTables();
  float x[32], X[32];
  // The gains act on the subbands before the matrixing, so steps already in the ring keep the
  // gains they were made with.
  if (HasGains) {
    for (int k = 0; k < 32; ++k) x[k] = Subbands[k] * Gains[k];
    t.Dct.Run(x, X);
  } else {
    t.Dct.Run(Subbands, X);
  }
  // The standard's V[0..63] of this step, kept as halves: V[i] = X[16 + i] up to 15, 0 at
  // 16, -X[48 - i] up to 47, -X[i - 48] above.
  float* a = V[0][Offset];
  float* b = V[1][Offset];
  for (int j = 0; j < 16; ++j) a[j] = X[16 + j];
  a[16] = 0.0f;
  for (int j = 17; j < 32; ++j) a[j] = -X[48 - j];
  // Index 16 here is V[48], where the two formulas meet: both give -X[0].
  for (int j = 0; j <= 16; ++j) b[j] = -X[16 - j];
  for (int j = 17; j < 32; ++j) b[j] = -X[j - 16];
  // Step n - m sits at ring offset Offset + m: the sums take the first halves of the
  // even-aged steps and the second halves of the odd-aged ones.
  const float* va[8];
  const float* vb[8];
  for (int i = 0; i < 8; ++i) {
    va[i] = V[0][(Offset + 2 * i) & 15];
    vb[i] = V[1][(Offset + 2 * i + 1) & 15];
  }
  int16_t* o = Out;
  const int step = 1 << Shift;
  // With Shift 1 a step gives 16 samples, with Shift 2 it gives 8. Dropping outputs folds the
  // upper subbands onto the lower ones, which is why the layers compute only the subbands below 32
  // >> Shift.
  for (int j = 0; j < 32; j += step) {
    float acc = 0.0f;
    for (int i = 0; i < 8; ++i) acc += t.Win[i][0][j] * va[i][j] + t.Win[i][1][j] * vb[i][j];
    StoreSample(o, MpegAudio::RoundClip16(acc));
    o += Stride;
  }
  Out = o;
  // The ring runs backwards: after a step at offset 0 the next goes to 15, and the older one is
  // then found at 15 + 1, which wraps to 0, as age 1.
  Offset = (Offset - 1) & 15;
}

// ---------------------------------------------------------------------------------
// The frame.

MpegLayerDecoder::MpegLayerDecoder() {
  // These calls build the shared tables at construction, so that filling them does not fall into
  // the first frame.
  SynthTables();
  L3Tables();
  Layer12();
  for (SynthesisState& s : Synth) {
    s.HasGains = false;
    s.Shift = 0;
    s.Out = nullptr;
    s.Stride = 1;
  }
  Reset();
}

// Forgets the signal but keeps the equalizer's gains. Needed wherever the next frame does not
// follow the last one, or the old overlap would sound in the new place.
void MpegLayerDecoder::Reset() {
  for (SynthesisState& s : Synth) s.Reset();
  std::memset(FOverlap, 0, sizeof FOverlap);
}

// Null switches the equalizer off for the channel; otherwise 32 values are read, one a subband.
void MpegLayerDecoder::SetGains(uint32_t Channel, const int8_t* Values) {
  SynthesisState& s = Synth[Channel & 1];
  s.HasGains = Values != nullptr;
  if (!Values) return;
  for (int i = 0; i < 32; ++i) {
    const float v = Values[i];
    // Positive values raise the gain linearly and negative ones are the reciprocal: 32 gives 2.0,
    // -32 gives 0.5, and -128 gives 0.2. The gain is therefore never zero, which GetGains needs
    // for its division.
    s.Gains[i] = v >= 0 ? 1.0f + v / 32.0f : 1.0f / (1.0f - v / 32.0f);
  }
}

// Inverts SetGains from the stored gains: 2.0 gives (2 - 1) x 32 = 32, and 0.5 gives (1 - 2) x 32
// = -32. A channel without gains reports zeros, the same as a flat setting.
void MpegLayerDecoder::GetGains(uint32_t Channel, int8_t* Values) const {
  const SynthesisState& s = Synth[Channel & 1];
  for (int i = 0; i < 32; ++i) {
    if (!s.HasGains) {
      Values[i] = 0;
      continue;
    }
    const double g = s.Gains[i];
    const double v = g >= 1.0 ? (g - 1.0) * 32.0 : (1.0 - 1.0 / g) * 32.0;
    // The gains are floats: a thousandth keeps the whole steps they were made from whole.
    Values[i] = int8_t(std::clamp(std::trunc(v + (v >= 0 ? 1e-3 : -1e-3)), -128.0, 127.0));
  }
}

// Slots is at most MaxSlots: 12 for layer I, 36 for layer II, 18 for a layer III granule. A mono
// stream ignores Mode and goes through the first state. Right alone uses the second state, so it
// keeps its own history and gains; the mix runs through the first state with the left channel's
// gains.
void MpegLayerDecoder::Synthesize(const float (*Sub0)[32], const float (*Sub1)[32], uint32_t Slots,
                                  uint32_t StreamChannels, int32_t Mode) {
  // The channels written, each from its subbands through its own state.
  const float(*from[2])[32] = {Sub0, Sub1};
  SynthesisState* to[2] = {&Synth[0], &Synth[1]};
  uint32_t n = 1;
  alignas(32) float mix[MaxSlots][32];
  if (StreamChannels == 2) {
    switch (Mode) {
      case cmLeft: break;
      case cmRight: from[0] = Sub1, to[0] = &Synth[1]; break;
      case cmMix:
        // Mixing the subbands rather than the samples needs only one synthesis, and half the sum
        // cannot exceed the larger of the two inputs.
        for (uint32_t t = 0; t < Slots; ++t)
          for (int i = 0; i < 32; ++i) mix[t][i] = (Sub0[t][i] + Sub1[t][i]) * 0.5f;
        from[0] = mix;
        break;
      default: n = 2;
    }
  }
  // Step moves Out on by itself, so the two channels can interleave slot by slot.
  if (FShift) {
    for (uint32_t t = 0; t < Slots; ++t)
      for (uint32_t c = 0; c < n; ++c) to[c]->Step(from[c][t]);
    return;
  }
  // Full rate: the shared synthesis, which takes samples in 16-bit units, with the
  // equalizer's gains.
  const MpegAudio::TSynthKernels* k = MpegAudio::SynthKernels();
  alignas(32) float scaled[MaxSlots][32];
  alignas(32) float pcm[2][MaxSlots * 32];
  for (uint32_t c = 0; c < n; ++c) {
    SynthesisState& s = *to[c];
    float gain[32];
    // The gain and the scale to 16-bit units are folded into one factor a subband; without an
    // equalizer it is just 32768.
    for (int i = 0; i < 32; ++i) gain[i] = (s.HasGains ? s.Gains[i] : 1.0f) * 32768.0f;
    for (uint32_t t = 0; t < Slots; ++t)
      for (int i = 0; i < 32; ++i) scaled[t][i] = from[c][t][i] * gain[i];
    k->Synth[0](s.Blocks, s.Newest, scaled, Slots, pcm[c]);
  }
  MpegAudio::Emit16(pcm[0], n == 2 ? pcm[1] : nullptr, Slots * 32, to[0]->Out);
  // Layer III comes here once a granule, so Out must move past what was written: 18 slots in
  // stereo move it by 18 x 32 x 2 = 1152 samples.
  for (uint32_t c = 0; c < n; ++c) to[c]->Out += Slots * 32 * to[c]->Stride;
}

// FShift and the states' outputs must be set before a layer runs: the layers use FShift to skip
// subbands, and Synthesize writes wherever Out points.
void MpegLayerDecoder::DecodeFrame(const MpegAudio::THeaderFields& H, MpegBitReader& R, const MpegRouting& Route,
                                   Decoder* Owner) {
  FShift = Route.Shift;
  for (SynthesisState& s : Synth) {
    s.Shift = FShift;
    s.Out = Route.Out;
    s.Stride = 1;
  }
  // Interleaved stereo: left takes the even samples, right the odd ones. Otherwise a single
  // channel is written, and whichever state is used starts at Route.Out with stride 1.
  if (H.Channels() == 2 && Route.ChannelMode == cmStereo) {
    Synth[0].Stride = Synth[1].Stride = 2;
    Synth[1].Out = Route.Out + 1;
  }
  // The minimum keeps the unsigned subtraction from wrapping when FrameStart lies past
  // FrameLength: the limit is then 0 and the reads give zeros.
  TBits bits{R.Frame + R.FrameStart, 0, (R.FrameLength - std::min(R.FrameStart, R.FrameLength)) * 8};
  if (H.Layer == 1)
    Layer1(H, bits, Route, Owner);
  else if (H.Layer == 2)
    Layer2(H, bits, Route, Owner);
  else
    Layer3(H, R, Route, Owner);
}

// ---------------------------------------------------------------------------------
// Layer I.

void MpegLayerDecoder::Layer1(const MpegAudio::THeaderFields& H, TBits& B, const MpegRouting& Route, Decoder* Owner) {
  const TLayer12& t = Layer12();
  const uint32_t nch = H.Channels();
  // In joint stereo, mode extension 0 to 3 puts the bound at subband 4, 8, 12 or 16. From there on
  // both channels share one allocation and one set of codes, but not the scale factors.
  const uint32_t bound = H.Mode == 1 ? std::min(4 * H.ModeExtension + 4, 32u) : 32;
  const uint32_t used = 32u >> FShift;
  for (uint32_t sb = 0; sb < 32; ++sb)
    for (uint32_t ch = 0; ch < (sb < bound ? nch : 1); ++ch) {
      // An allocation of 0 means no samples, and a from 1 to 14 means codes of a + 1 bits. The
      // value 15 is forbidden.
      const uint32_t a = B.Get(4);
      if (a == 15) Decoder_AbandonFrame(Owner);
      FAlloc[ch][sb] = uint8_t(a);
      if (sb >= bound) FAlloc[1][sb] = uint8_t(a);
    }
  for (uint32_t sb = 0; sb < 32; ++sb)
    for (uint32_t ch = 0; ch < nch; ++ch)
      if (FAlloc[ch][sb]) {
        const uint32_t s = B.Get(6);
        if (s == 63) Decoder_AbandonFrame(Owner);
        FScale[ch][sb][0] = t.ScaleFactor[s];
      }
  float sub[2][12][32] = {};
  for (int s = 0; s < 12; ++s) {
    for (uint32_t sb = 0; sb < 32; ++sb) {
      const bool shared = sb >= bound;
      uint32_t code = 0;
      for (uint32_t ch = 0; ch < nch; ++ch) {
        const uint32_t a = FAlloc[ch][sb];
        if (!a) continue;
        // In a shared subband the code is read for channel 0 and kept for channel 1, which scales
        // it by its own factor. Codes above the used subbands are still read, because the next
        // code's position depends on them.
        if (!shared || ch == 0) code = B.Get(a + 1);
        if (sb < used) sub[ch][s][sb] = float(code * t.Std.Layer1Factor[a] + t.Std.Layer1Offset[a]) * FScale[ch][sb][0];
      }
    }
  }
  Synthesize(sub[0], sub[1], 12, nch, Route.ChannelMode);
}

// ---------------------------------------------------------------------------------
// Layer II.

void MpegLayerDecoder::Layer2(const MpegAudio::THeaderFields& H, TBits& B, const MpegRouting& Route, Decoder* Owner) {
  const TLayer12& t = Layer12();
  const uint32_t tableIndex = MpegAudio::Layer2AllocTable(H);
  const MpegTables::TL2AllocTable& table = MpegTables::L2AllocTables[tableIndex];
  const uint32_t nch = H.Channels(), sblimit = table.Sblimit;
  // Without joint stereo the bound is sblimit, so nothing is shared. A joint bound can lie past a
  // small table: mode extension 2 gives 12, too much for a table of 8 subbands, and such a frame
  // is abandoned.
  const uint32_t bound = H.Mode == 1 ? 4 * H.ModeExtension + 4 : sblimit;
  if (bound > sblimit) Decoder_AbandonFrame(Owner);
  const uint32_t used = std::min(sblimit, 32u >> FShift);
  for (uint32_t sb = 0; sb < sblimit; ++sb)
    for (uint32_t ch = 0; ch < (sb < bound ? nch : 1); ++ch) {
      const int8_t k = t.ClassOf[tableIndex][sb][B.Get(table.Rows[sb].Nbal)];
      FClass[ch][sb] = k;
      if (sb >= bound) FClass[1][sb] = k;
    }
  // The selectors for the whole frame precede its first scale factor in the stream, so they need a
  // pass of their own.
  uint32_t scfsi[2][32] = {};
  for (uint32_t sb = 0; sb < sblimit; ++sb)
    for (uint32_t ch = 0; ch < nch; ++ch)
      if (FClass[ch][sb] >= 0) scfsi[ch][sb] = B.Get(2);
  // Each part of the frame's scale factors turns a code v into v x Mult + Add; subbands
  // without bits, or not computed at this rate, into zeros.
  float mult[2][3][32] = {}, add[2][3][32] = {};
  for (uint32_t sb = 0; sb < sblimit; ++sb)
    for (uint32_t ch = 0; ch < nch; ++ch) {
      if (FClass[ch][sb] < 0) continue;
      float* s = FScale[ch][sb];
      // The selector tells how the three parts share factors: 0 sends three, 1 sends one for the
      // first two parts and one for the last, 2 sends one for them all, 3 sends one for the first
      // and one for the last two.
      switch (scfsi[ch][sb]) {
        case 0:
          s[0] = t.ScaleFactor[B.Get(6)];
          s[1] = t.ScaleFactor[B.Get(6)];
          s[2] = t.ScaleFactor[B.Get(6)];
          break;
        case 1:
          s[0] = s[1] = t.ScaleFactor[B.Get(6)];
          s[2] = t.ScaleFactor[B.Get(6)];
          break;
        case 2: s[0] = s[1] = s[2] = t.ScaleFactor[B.Get(6)]; break;
        default: s[0] = t.ScaleFactor[B.Get(6)]; s[1] = s[2] = t.ScaleFactor[B.Get(6)];
      }
      const MpegAudio::TLayer2Class& k = t.Std.Classes[FClass[ch][sb]];
      // The factors above were read for unused subbands too, to keep the bit position. Here the
      // value (v x Factor - 1 + D) x C x scale is split into the part that multiplies v and the
      // constant part.
      if (sb < used)
        for (int p = 0; p < 3; ++p) {
          mult[ch][p][sb] = float(k.Factor * k.C) * s[p];
          add[ch][p][sb] = float((k.D - 1.0) * k.C) * s[p];
        }
    }
  // The codes of the frame first, then their values all at once.
  uint16_t codes[2][36][32] = {};
  // Twelve rounds of three samples a subband fill 36 slots: round 5 fills slots 15 to 17, which
  // belong to part 15 / 12 = 1.
  for (int gr = 0; gr < 12; ++gr) {
    for (uint32_t sb = 0; sb < sblimit; ++sb) {
      uint32_t code[3] = {};
      for (uint32_t ch = 0; ch < nch; ++ch) {
        if (FClass[ch][sb] < 0) continue;
        if (sb < bound || ch == 0) {
          const MpegAudio::TLayer2Class& k = t.Std.Classes[FClass[ch][sb]];
          // A grouped class packs three successive samples into one code, which its table unpacks;
          // other classes send three codes. From the bound on, channel 1 reuses what channel 0
          // left in code.
          if (k.Grouped) {
            const uint16_t* g = k.Groups[B.Get(k.CodeBits)];
            code[0] = g[0], code[1] = g[1], code[2] = g[2];
          } else {
            for (uint32_t& c : code) c = B.Get(k.CodeBits);
          }
        }
        for (int i = 0; i < 3; ++i) codes[ch][3 * gr + i][sb] = uint16_t(code[i]);
      }
    }
  }
  alignas(32) float sub[2][36][32];
  // Subbands without samples have zero codes and zero factors, so the plain loop over 32 subbands
  // gives zeros there without a test.
  for (uint32_t ch = 0; ch < nch; ++ch)
    for (int slot = 0; slot < 36; ++slot) {
      const float* m = mult[ch][slot / 12];
      const float* a = add[ch][slot / 12];
      for (int sb = 0; sb < 32; ++sb) sub[ch][slot][sb] = float(codes[ch][slot][sb]) * m[sb] + a[sb];
    }
  Synthesize(sub[0], sub[1], 36, nch, Route.ChannelMode);
}

// ---------------------------------------------------------------------------------
// Layer III.

void MpegLayerDecoder::ReadSideInfo(const MpegAudio::THeaderFields& H, TBits& B, Decoder* Owner) {
  const uint32_t nch = H.Channels();
  // The bits thrown away are private ones, and the counts add up to whole bytes: MPEG-1 stereo is
  // 9 + 3 + 8 + 4 x 59 = 256 bits, or 32 bytes; for the lower rates it is 8 + 2 + 2 x 63 = 136
  // bits, or 17 bytes.
  if (!FLsf) {
    FMainDataBegin = B.Get(9);
    B.Get(nch == 1 ? 5 : 3);
    for (uint32_t ch = 0; ch < nch; ++ch)
      for (uint32_t& s : FScfsi[ch]) s = B.Get(1);
  } else {
    FMainDataBegin = B.Get(8);
    B.Get(nch == 1 ? 1 : 2);
  }
  for (uint32_t gr = 0; gr < (FLsf ? 1u : 2u); ++gr)
    for (uint32_t ch = 0; ch < nch; ++ch) {
      TGranule& g = FGr[gr][ch];
      // Clearing first matters because the two branches below fill different fields, and the ones
      // not read must be zero.
      g = TGranule{};
      g.Part23 = B.Get(12);
      g.BigValues = B.Get(9);
      g.GlobalGain = B.Get(8);
      g.ScalefacCompress = B.Get(FLsf ? 9 : 4);
      g.WindowSwitching = B.Get(1);
      // Both branches take 22 bits. With window switching only two tables are sent, since Huffman
      // then lets region 1 run to the end and region 2 is empty.
      if (g.WindowSwitching) {
        g.BlockType = B.Get(2);
        g.Mixed = B.Get(1);
        g.Table[0] = B.Get(5);
        g.Table[1] = B.Get(5);
        for (uint32_t& s : g.SubblockGain) s = B.Get(3);
        if (g.BlockType == 0) Decoder_AbandonFrame(Owner);
      } else {
        for (uint32_t& t : g.Table) t = B.Get(5);
        g.Region0 = B.Get(4);
        g.Region1 = B.Get(3);
      }
      // For the lower sample rates this flag is not in the side information; ReadScaleFactors
      // derives it from ScalefacCompress.
      if (!FLsf) g.Preflag = B.Get(1);
      g.ScalefacScale = B.Get(1);
      g.Count1Table = B.Get(1);
      // 288 pairs are the 576 lines of a granule.
      if (g.BigValues > 288) Decoder_AbandonFrame(Owner);
    }
}

// Fills the channel's FScaleL and FScaleS, which Requantize uses and, for an intensity-coded right
// channel, Stereo takes as positions. They are kept from the first granule to the second, which
// may reuse them.
void MpegLayerDecoder::ReadScaleFactors(uint32_t Gr, uint32_t Ch, TBits& B) {
  TGranule& g = FGr[Gr][Ch];
  uint8_t* L = FScaleL[Ch];
  uint8_t(*S)[3] = FScaleS[Ch];
  const bool shortBlocks = g.WindowSwitching && g.BlockType == 2;
  if (!FLsf) {
    const uint32_t s1 = MpegAudio::Slen[0][g.ScalefacCompress & 15], s2 = MpegAudio::Slen[1][g.ScalefacCompress & 15];
    if (shortBlocks) {
      uint32_t first = 0;
      if (g.Mixed) {
        for (uint32_t sb = 0; sb < 8; ++sb) L[sb] = uint8_t(B.Get(s1));
        first = 3;
      }
      for (uint32_t sb = first; sb < 12; ++sb)
        for (uint8_t& s : S[sb]) s = uint8_t(B.Get(sb < 6 ? s1 : s2));
      // No factor is sent for the last band, short band 12 or long band 21, so it is set to zero
      // rather than left from an earlier granule.
      S[12][0] = S[12][1] = S[12][2] = 0;
    } else {
      // The four groups of bands; the second granule may reuse the first one's (scfsi).
      static const uint32_t bounds[5] = {0, 6, 11, 16, 21};
      // A skipped group simply leaves the first granule's values in L. That is why the granules
      // must be read in order and nothing may clear L between them.
      for (uint32_t grp = 0; grp < 4; ++grp)
        if (Gr == 0 || !FScfsi[Ch][grp])
          for (uint32_t sb = bounds[grp]; sb < bounds[grp + 1]; ++sb) L[sb] = uint8_t(B.Get(grp < 2 ? s1 : s2));
      L[21] = 0;
    }
    return;
  }
  // With intensity stereo the right channel's values are positions, not scale factors, and the
  // lengths are chosen differently. Channel 1 is read before Stereo runs, so FIntensityScale is
  // ready there.
  const bool intensityRight = FIntensity && Ch == 1;
  const MpegAudio::TLsfScaleLengths lens = MpegAudio::LsfScaleLengths(g.ScalefacCompress, intensityRight);
  if (intensityRight) FIntensityScale = lens.IntensityScale;
  g.Preflag = lens.Preflag;
  const uint32_t kind = shortBlocks ? (g.Mixed ? 2 : 1) : 0;
  // The scale factors in partition order: long bands 0-20; short bands 0-11 by window;
  // mixed: long bands 0-5, then short bands 3-11 by window.
  const uint32_t longCount = kind == 0 ? 21 : kind == 2 ? 6 : 0, total = kind == 0 ? 21 : kind == 2 ? 33 : 36;
  const uint32_t firstShort = kind == 2 ? 3 : 0;
  uint32_t n = 0;
  for (uint32_t p = 0; p < 4; ++p) {
    const uint32_t bits = lens.Slen[p];
    // The all-ones value of a partition's length marks a band without intensity: with 3 bits it is
    // 7. The length varies by partition, so the mark is stored for each band.
    const uint8_t illegal = uint8_t((1u << bits) - 1);
    for (uint32_t i = 0; i < MpegTables::LsfPartitions[lens.Table][kind][p] && n < total; ++i, ++n) {
      const uint8_t v = uint8_t(B.Get(bits));
      if (n < longCount) {
        L[n] = v;
        if (intensityRight) FIllegalL[n] = illegal;
      } else {
        // In a mixed block n = 10 is the fifth value after the 6 long bands: 4 / 3 gives band 3 +
        // 1 = 4, and 4 % 3 gives window 1.
        const uint32_t sb = firstShort + (n - longCount) / 3, w = (n - longCount) % 3;
        S[sb][w] = v;
        if (intensityRight) FIllegalS[sb][w] = illegal;
      }
    }
  }
  L[21] = 0;
  S[12][0] = S[12][1] = S[12][2] = 0;
}

namespace {

// The pairs of one region up to line End of the region, from bit Pos; true when the
// granule's bits (up to bit Limit) ran out first: a pair that would pass them is not
// part of the granule.
template <bool Lin>
bool BigValuePairs(const MpegAudio::THuffDecoder& D, const float* Pow43, const uint8_t* Data, uint32_t Limit, float* Xr,
                   uint32_t& Line, uint32_t End, uint32_t& Pos, uint32_t& NonZero) {
  for (; Line < End; Line += 2) {
    if (Pos >= Limit) return true;
    // One pair takes at most 19 + 2 x (13 + 1) bits of the 57 the window holds.
    bool nz;
    Pos += MpegAudio::HuffPair<Lin>(D, D.Linbits, Pow43, Peek64(Data, Pos), Xr[Line], Xr[Line + 1], nz);
    // Line is not advanced here, so the caller's zero fill starts at the rejected pair and wipes
    // what HuffPair wrote.
    if (Pos > Limit) return true;
    if (nz) NonZero = Line + 2;
  }
  return false;
}

}  // namespace

// Decodes a granule's lines: pairs in up to three regions with a table each, then quadruples until
// the bits end, then zeros up to 576. End is an absolute bit position. B.Pos is only read; Layer3
// moves it on.
void MpegLayerDecoder::Huffman(uint32_t Ch, const TGranule& G, TBits& B, uint32_t End) {
  const TLayer3Tables& t = L3Tables();
  float* xr = FLines[Ch];
  const uint16_t* lb = SfbLong[FRate];
  const uint32_t big = std::min(G.BigValues * 2, 576u);
  uint32_t r0, r1;
  if (G.WindowSwitching) {
    // Region 0 ends after three short bands (36 lines, 72 at 8000 Hz) or eight long bands
    // (36 lines for MPEG-1, 54 for the lower rates, 108 at 8000 Hz).
    r0 = G.BlockType == 2 ? 3u * SfbShort[FRate][3] : lb[8];
    r1 = 576;
  } else {
    // The region fields count bands less one. Their sum can reach 15 + 7 + 2 = 24, past the 22
    // long bands, and then region 1 runs to the last line.
    r0 = lb[G.Region0 + 1];
    const uint32_t i1 = G.Region0 + G.Region1 + 2;
    r1 = i1 >= 22 ? 576 : lb[i1];
  }
  // Keeps r0 <= r1 <= big, so that a region can be empty but never run backwards: with 20 pairs,
  // r0 = 36 and r1 = 576 become ends of 36, 40 and 40.
  r0 = std::min(r0, big);
  r1 = std::min(std::max(r1, r0), big);
  const uint32_t ends[3] = {r0, r1, big};
  uint32_t line = 0, nz = 0, pos = B.Pos;
  bool overrun = false;
  for (uint32_t region = 0; region < 3 && !overrun; ++region) {
    const MpegAudio::THuffDecoder& d = MpegAudio::HuffPairDecoder(G.Table[region]);
    const uint32_t linbits = d.Linbits;
    if (d.Empty()) {
      // Tables 0, 4 and 14: zero pairs, no bits.
      for (; line < ends[region]; ++line) xr[line] = 0.0f;
      continue;
    }
    overrun = linbits ? BigValuePairs<true>(d, t.Pow43, B.Data, End, xr, line, ends[region], pos, nz)
                      : BigValuePairs<false>(d, t.Pow43, B.Data, End, xr, line, ends[region], pos, nz);
  }
  if (!overrun) {
    const MpegAudio::THuffDecoder& q = MpegAudio::HuffQuadDecoder(G.Count1Table);
    while (line + 4 <= 576 && pos < End) {
      float f[4];
      uint32_t v;
      // Bit 3 of v stands for the first value and bit 0 for the fourth: v = 0100 in binary has two
      // trailing zeros, so the data ends at line + 4 - 2, just after the second value.
      const uint32_t used = MpegAudio::HuffQuad(q, Peek64(B.Data, pos), f, v);
      // A quadruple that overran the granule's bits is not part of it.
      if (pos + used > End) break;
      pos += used;
      std::memcpy(xr + line, f, sizeof f);
      // The last non-zero value of the four.
      nz = v ? line + 4 - uint32_t(__builtin_ctz(v)) : nz;
      line += 4;
    }
  }
  // FLines still holds the last granule, and later steps look past the data, so the rest must be
  // cleared.
  for (; line < 576; ++line) xr[line] = 0.0f;
  FNonZero[Ch] = nz;
}

void MpegLayerDecoder::Requantize(uint32_t Ch, const TGranule& G) {
  float* xr = FLines[Ch];
  const uint32_t nz = FNonZero[Ch];
  // Middle/side takes its 1/sqrt(2) here: two quarter steps down.
  const int32_t base = int32_t(G.GlobalGain) - 210 - (FMs ? 2 : 0);
  // A scale factor step is 2 or 4 quarter powers of two. With GlobalGain 200, ScalefacScale 0,
  // factor 3 and no middle/side or preflag, the exponent is 200 - 210 - 2 x 3 = -16, a gain of
  // 1/16.
  const int32_t unit = 2 * (1 + int32_t(G.ScalefacScale));
  const uint16_t* lb = SfbLong[FRate];
  const uint16_t* sw = SfbShort[FRate];
  auto scale = [&](uint32_t From, uint32_t To, float Gain) {
    for (uint32_t i = From; i < std::min(To, nz); ++i) xr[i] *= Gain;
  };
  const bool shortBlocks = G.WindowSwitching && G.BlockType == 2;
  const uint32_t longBands = !shortBlocks ? 22 : G.Mixed ? (FLsf ? 6 : 8) : 0;
  for (uint32_t b = 0; b < longBands && lb[b] < nz; ++b) {
    const int32_t sf = FScaleL[Ch][b] + (G.Preflag ? MpegAudio::Pretab[b] : 0);
    scale(lb[b], lb[b + 1], GainOf(base - unit * sf));
  }
  if (!shortBlocks) return;
  // The lines still lie window by window inside a band here, as Reorder runs later. One step of a
  // window's subblock gain is 8 quarter powers, a factor of 1/4. Mixed blocks start at band 3,
  // where their long bands end.
  for (uint32_t b = G.Mixed ? 3 : 0; b < 13 && 3u * sw[b] < nz; ++b) {
    const uint32_t width = sw[b + 1] - sw[b], first = 3u * sw[b];
    for (uint32_t w = 0; w < 3; ++w)
      scale(first + w * width, first + (w + 1) * width,
            GainOf(base - 8 * int32_t(G.SubblockGain[w]) - unit * FScaleS[Ch][b][w]));
  }
}

void MpegLayerDecoder::IntensityBand(uint32_t First, uint32_t Count, uint32_t Position, uint32_t Illegal) {
  const TLayer3Tables& t = L3Tables();
  float* l = FLines[0] + First;
  float* r = FLines[1] + First;
  // A band with an illegal position is not intensity coded: it is decoded as middle/side if that
  // is on, and is otherwise left as it is.
  if (Position == Illegal || (!FLsf && Position >= 7)) {
    if (FMs)
      for (uint32_t i = 0; i < Count; ++i) {
        const float m = l[i], s = r[i];
        l[i] = m + s;
        r[i] = m - s;
      }
    return;
  }
  float kl, kr;
  if (!FLsf) {
    kl = t.IsLeft[Position];
    kr = t.IsRight[Position];
  } else {
    // An odd position lowers the left channel and an even one the right: position 3 gives the left
    // f[2] and the right 1, position 4 the other way round.
    const float* f = t.LsfIs[FIntensityScale & 1];
    kl = Position & 1 ? f[std::min((Position + 1) / 2, 31u)] : 1.0f;
    kr = Position & 1 ? 1.0f : f[std::min(Position / 2, 31u)];
  }
  // The left channel was requantised with middle/side's 1/sqrt(2), which intensity bands
  // do not take.
  const float undo = FMs ? float(M_SQRT2) : 1.0f;
  for (uint32_t i = 0; i < Count; ++i) {
    const float x = l[i] * undo;
    l[i] = x * kl;
    r[i] = x * kr;
  }
}

// Needs both channels requantised and not yet reordered, since it addresses short bands window by
// window. The right channel's block type decides the band layout for both.
void MpegLayerDecoder::Stereo(const TGranule& Right) {
  float* l = FLines[0];
  float* r = FLines[1];
  const uint32_t n = std::max(FNonZero[0], FNonZero[1]);
  if (!FIntensity) {
    if (FMs)
      for (uint32_t i = 0; i < n; ++i) {
        const float m = l[i], s = r[i];
        l[i] = m + s;
        r[i] = m - s;
      }
    // After the sums either channel may hold data wherever one of them did, so both take the
    // larger bound.
    FNonZero[0] = FNonZero[1] = n;
    return;
  }
  const uint16_t* lb = SfbLong[FRate];
  const uint16_t* sw = SfbShort[FRate];
  auto ms = [&](uint32_t From, uint32_t To) {
    if (FMs)
      for (uint32_t i = From; i < To; ++i) {
        const float m = l[i], s = r[i];
        l[i] = m + s;
        r[i] = m - s;
      }
  };
  auto anyRight = [&](uint32_t From, uint32_t To) {
    for (uint32_t i = From; i < To; ++i)
      if (r[i] != 0.0f) return true;
    return false;
  };
  const uint32_t illegalMpeg1 = 7;
  if (Right.WindowSwitching && Right.BlockType == 2) {
    // Short blocks: per window, intensity starts above the right channel's last band with data.
    const uint32_t firstShort = Right.Mixed ? 3 : 0;
    bool shortData = false;
    for (uint32_t w = 0; w < 3; ++w) {
      uint32_t start = firstShort;
      // Searches down from the top band for the window's last right-channel data; without any,
      // intensity starts at the first short band.
      for (uint32_t b = 13; b-- > firstShort;) {
        const uint32_t width = sw[b + 1] - sw[b], first = 3u * sw[b] + w * width;
        if (anyRight(first, first + width)) {
          start = b + 1;
          shortData = true;
          break;
        }
      }
      for (uint32_t b = firstShort; b < 13; ++b) {
        const uint32_t width = sw[b + 1] - sw[b], first = 3u * sw[b] + w * width;
        // Band 12 has no position of its own and takes that of band 11.
        const uint32_t sb = std::min(b, 11u);
        if (b < start)
          ms(first, first + width);
        else
          IntensityBand(first, width, FScaleS[1][sb][w], FLsf ? FIllegalS[sb][w] : illegalMpeg1);
      }
    }
    if (Right.Mixed) {
      const uint32_t longBands = FLsf ? 6 : 8;
      uint32_t start = longBands;
      // Short bands lie above the long ones, so right-channel data in any window means that no
      // long band is above the data: the long bands then all stay out of intensity.
      if (!shortData) {
        start = 0;
        for (uint32_t b = longBands; b-- > 0;)
          if (anyRight(lb[b], lb[b + 1])) {
            start = b + 1;
            break;
          }
      }
      for (uint32_t b = 0; b < longBands; ++b) {
        if (b < start)
          ms(lb[b], lb[b + 1]);
        else
          IntensityBand(lb[b], lb[b + 1] - lb[b], FScaleL[1][b], FLsf ? FIllegalL[b] : illegalMpeg1);
      }
    }
  } else {
    // Finds the first band that starts at or above the end of the right channel's data: with an
    // end of 40 and bands starting at 36 and 44, the one at 36 still holds data and intensity
    // begins at 44.
    uint32_t start = 0;
    while (start < 22 && lb[start] < FNonZero[1]) ++start;
    for (uint32_t b = 0; b < 22; ++b) {
      // Band 21 has no position of its own and takes that of band 20.
      const uint32_t sb = std::min(b, 20u);
      if (b < start)
        ms(lb[b], lb[b + 1]);
      else
        IntensityBand(lb[b], lb[b + 1] - lb[b], FScaleL[1][sb], FLsf ? FIllegalL[sb] : illegalMpeg1);
    }
  }
  // Intensity writes the right channel where it had no data, so one new bound is set for both,
  // never below n.
  uint32_t top = 576;
  while (top > n && l[top - 1] == 0.0f && r[top - 1] == 0.0f) --top;
  FNonZero[0] = FNonZero[1] = top;
}

// Must follow Stereo, which needs the order by window, and come before Hybrid. Long blocks and the
// long part of mixed ones keep their order.
void MpegLayerDecoder::Reorder(uint32_t Ch, const TGranule& G) {
  if (!(G.WindowSwitching && G.BlockType == 2)) return;
  const uint16_t* sw = SfbShort[FRate];
  const uint16_t* map = L3Tables().Reorder[FRate];
  // Reordering stays inside a band: the end of the last band with data is enough.
  uint32_t b = 0;
  while (b < 13 && 3u * sw[b + 1] < FNonZero[Ch]) ++b;
  const uint32_t first = G.Mixed ? 3u * sw[3] : 0, end = 3u * sw[std::min(b + 1, 13u)];
  float* xr = FLines[Ch];
  float tmp[576];
  // The map is not a set of plain swaps, so the lines go through a copy.
  for (uint32_t i = first; i < end; ++i) tmp[i] = xr[map[i]];
  for (uint32_t i = first; i < end; ++i) xr[i] = tmp[i];
  // A line can move up to the end of its band, so the bound rises to there; otherwise later steps
  // could cut data off.
  FNonZero[Ch] = std::max(FNonZero[Ch], end);
}

namespace {

// The subbands of a mixed block that are long: up to the first short band (3), which lies
// after two subbands at every rate but 8000 Hz, where it lies after four.
uint32_t MixedLongSubbands(uint32_t Rate) { return 3u * SfbShort[Rate][3] / 18; }

}  // namespace

void MpegLayerDecoder::Antialias(uint32_t Ch, const TGranule& G) {
  const bool shortBlocks = G.WindowSwitching && G.BlockType == 2;
  if (shortBlocks && !G.Mixed) return;
  const uint32_t withData = (FNonZero[Ch] + 17) / 18;
  const uint32_t last = shortBlocks ? MixedLongSubbands(FRate) - 1 : std::min(withData, 31u);
  MpegAudio::SynthKernels()->AliasReduce(FLines[Ch], last);
  // The butterflies spread the data one subband up.
  if (last) FNonZero[Ch] = std::max(FNonZero[Ch], std::min(last + 1, 32u) * 18);
}

void MpegLayerDecoder::Hybrid(uint32_t Ch, const TGranule& G) {
  // Subbands above the data, or not needed at this output rate, are left out: FShift 1 allows at
  // most 16.
  const uint32_t used = std::min(32u >> FShift, (FNonZero[Ch] + 17) / 18);
  const bool shortBlocks = G.WindowSwitching && G.BlockType == 2;
  // Mixed blocks: the lowest subbands are long, with the normal window.
  const uint32_t mixedLong = G.WindowSwitching && G.Mixed ? (shortBlocks ? MixedLongSubbands(FRate) : 2) : 0;
  MpegAudio::THybridBlock b;
  b.Limit = used;
  // Short blocks use the long transform only for the mixed part. BlockType is passed as 0 for
  // them, so that part gets the normal window.
  b.LongSubbands = shortBlocks ? std::min(used, mixedLong) : used;
  b.Split = mixedLong;
  b.BlockType = G.WindowSwitching && !shortBlocks ? G.BlockType : 0;
  b.Subbands = 32;
  MpegAudio::SynthKernels()->Hybrid(FLines[Ch], b, FOverlap[Ch], FHybrid[Ch]);
}

// Side information comes first, as it says how far back the main data starts. Then each granule
// goes through scale factors, Huffman decoding and requantisation for both channels, stereo, and
// finally reordering, antialiasing, hybrid and synthesis.
void MpegLayerDecoder::Layer3(const MpegAudio::THeaderFields& H, MpegBitReader& R, const MpegRouting& Route,
                              Decoder* Owner) {
  FLsf = H.Version != MpegAudio::mvMpeg1;
  // Three sample rates a version give a row from 0 to 8 in the band and reorder tables.
  FRate = H.Version * 3 + H.SampleRateIndex;
  const uint32_t nch = H.Channels();
  FMs = H.Mode == 1 && (H.ModeExtension & 2);
  FIntensity = H.Mode == 1 && (H.ModeExtension & 1);
  TBits side{R.Frame + R.FrameStart, 0, (R.FrameLength - std::min(R.FrameStart, R.FrameLength)) * 8};
  ReadSideInfo(H, side, Owner);
  const uint32_t granules = FLsf ? 1 : 2;
  const int32_t mode = nch == 1 ? cmLeft : Route.ChannelMode;
  const uint32_t outChannels = nch == 2 && mode == cmStereo ? 2 : 1;

  // The data this frame refers to is gone (the stream began in the middle, or frames were
  // lost): the frame is silent.
  if (R.Fill < R.MainBytes + FMainDataBegin) {
    // Writes as many samples as a decoded frame would: 2 x 576 x 2 in MPEG-1 stereo at full rate,
    // or 4608 bytes. The overlap is dropped so that the next good granule does not add a remainder
    // from before the gap.
    std::memset(Route.Out, 0, size_t(granules * (576u >> FShift) * outChannels) * sizeof(int16_t));
    std::memset(FOverlap, 0, sizeof FOverlap);
    return;
  }
  uint32_t need = 0;
  for (uint32_t gr = 0; gr < granules; ++gr)
    for (uint32_t ch = 0; ch < nch; ++ch) need += FGr[gr][ch].Part23;
  need = (need + 7) / 8;
  // Copies no more than the granules ask for, than the reservoir holds for this frame, or than
  // MainData takes. Granules that claim more read zeros past the limit.
  const uint32_t copied = std::min({need, FMainDataBegin + R.MainBytes, MpegBitReader::FrameBytes});
  // The reservoir is a ring. Its size is added before the subtraction so that the unsigned value
  // does not wrap when the data starts before the ring's origin, and the copy is split where it
  // passes the end.
  const uint32_t from = (R.MainStart + MpegBitReader::ReservoirBytes - FMainDataBegin) % MpegBitReader::ReservoirBytes;
  const uint32_t first = std::min(copied, MpegBitReader::ReservoirBytes - from);
  std::memcpy(R.MainData, R.Reservoir + from, first);
  std::memcpy(R.MainData + first, R.Reservoir, copied - first);
  // The zeros behind the data give Peek64 readable bytes when it loads eight from near the end.
  std::memset(R.MainData + copied, 0, MpegBitReader::Slack);
  TBits main{R.MainData, 0, copied * 8};

  for (uint32_t gr = 0; gr < granules; ++gr) {
    for (uint32_t ch = 0; ch < nch; ++ch) {
      const TGranule& g = FGr[gr][ch];
      const uint32_t start = main.Pos;
      ReadScaleFactors(gr, ch, main);
      Huffman(ch, g, main, std::min(start + g.Part23, main.Limit));
      // The next part starts where the side information says, however many bits were really used,
      // so stuffing or a bad code in one granule does not shift the following ones.
      main.Pos = start + g.Part23;
      Requantize(ch, g);
    }
    if (nch == 2) Stereo(FGr[gr][1]);
    for (uint32_t ch = 0; ch < nch; ++ch) {
      // A channel that is not heard still had to be decoded this far, since Stereo may need it for
      // the other. Its FHybrid is left stale, but Synthesize does not read it in these modes.
      if ((mode == cmLeft && ch == 1) || (mode == cmRight && ch == 0)) continue;
      Reorder(ch, FGr[gr][ch]);
      Antialias(ch, FGr[gr][ch]);
      Hybrid(ch, FGr[gr][ch]);
    }
    Synthesize(FHybrid[0], FHybrid[1], 18, nch, mode);
  }
}
