#include "MMMpegLayer12.h"

#include <cmath>

#include "mpegaudio/MpegAudioTables.h"
#include "mpegaudio/MpegLayer12.h"

namespace MpegDec {

namespace {

// The synthesis window times the output scale 32768, split for the output loop: for row
// i (0..7) and output j, Low[i][j] = D[64i + j] and High[i][j] = D[64i + 32 + j].
struct TWindow {
  alignas(32) float Low[8][32];
  alignas(32) float High[8][32];
  // Lee's DCT constants 1 / (2 cos((2n + 1) pi / 2N)) for N = 32, 16, 8, 4, 2.
  float C32[16], C16[8], C8[4], C4[2], C2[1];

  TWindow() {
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 32; ++j) {
        // The two scales leave a net factor of one half: a table entry of 2 becomes 1.0.
        Low[i][j] = float(MpegTables::FilterbankWindow[64 * i + j] / 65536.0 * 32768.0);
        High[i][j] = float(MpegTables::FilterbankWindow[64 * i + 32 + j] / 65536.0 * 32768.0);
      }
    auto fill = [](float* C, int N) {
      // For N = 2 the single weight is 1 / (2 cos(pi / 4)), about 0.7071. The angle stays below pi
      // / 2 for every n used, so the divisor never reaches zero.
      for (int n = 0; n < N / 2; ++n) C[n] = float(1.0 / (2.0 * std::cos((2 * n + 1) * M_PI / (2.0 * N))));
    };
    fill(C32, 32);
    fill(C16, 16);
    fill(C8, 8);
    fill(C4, 4);
    fill(C2, 2);
  }
};

// Filled once, safely when two decks start at the same moment.
const TWindow& Window() {
  static const TWindow w;
  return w;
}

// X[k] = sum x[n] cos((2n + 1) k pi / 2N): even outputs from the sums, odd ones from the
// weighted differences (Lee).
template <int N>
inline void Dct(const float* x, float* X, const float* const* C) {
  if constexpr (N == 1) {
    X[0] = x[0];
  } else {
    float g[N / 2], h[N / 2], G[N / 2], H[N / 2];
    const float* c = C[0];
    for (int n = 0; n < N / 2; ++n) {
      g[n] = x[n] + x[N - 1 - n];
      h[n] = (x[n] - x[N - 1 - n]) * c[n];
    }
    // Each level moves one entry along C, so size 16 reads C16 and size 2 reads C2. The size 1
    // call gets the pointer just past C2 and returns without reading it.
    Dct<N / 2>(g, G, C + 1);
    Dct<N / 2>(h, H, C + 1);
    for (int k = 0; k < N / 2; ++k) {
      X[2 * k] = G[k];
      // The last odd output has no successor, so 0 takes its place: for N = 4, X[1] = H[0] + H[1]
      // and X[3] = H[1].
      X[2 * k + 1] = H[k] + (k + 1 < N / 2 ? H[k + 1] : 0.0f);
    }
  }
}

// The window sums of one step; built twice, for the baseline processor and for one with
// AVX2 and FMA, chosen at start-up (no resolver runs before the program's own code).
[[gnu::always_inline]] inline void Window32Body(const float (*V0)[32], const float (*V1)[32], int32_t Pos,
                                                const TWindow& W, float* Out) {
  float acc[32] = {};
  for (int i = 0; i < 8; ++i) {
    // Row i pairs the low half of step Pos - 2i with the high half of the step before it. The mask
    // wraps the ring of 16 steps: Pos = 1 and i = 1 read rows 15 and 14.
    const float* lo = V0[(Pos - 2 * i) & 15];
    const float* hi = V1[(Pos - 2 * i - 1) & 15];
    const float* wl = W.Low[i];
    const float* wh = W.High[i];
    for (int j = 0; j < 32; ++j) acc[j] += wl[j] * lo[j] + wh[j] * hi[j];
  }
  for (int j = 0; j < 32; ++j) Out[j] = acc[j];
}

void Window32Base(const float (*V0)[32], const float (*V1)[32], int32_t Pos, const TWindow& W, float* Out) {
  Window32Body(V0, V1, Pos, W, Out);
}

#if defined(__x86_64__)
// The body is inlined here and so compiled for this function's target. It may run only on a
// processor that has both features, which PickWindow32 checks.
__attribute__((target("avx2,fma"))) void Window32Avx2(const float (*V0)[32], const float (*V1)[32], int32_t Pos,
                                                       const TWindow& W, float* Out) {
  Window32Body(V0, V1, Pos, W, Out);
}
#endif

using TWindow32 = void (*)(const float (*)[32], const float (*)[32], int32_t, const TWindow&, float*);

TWindow32 PickWindow32() {
#if defined(__x86_64__)
  // Fills the compiler's processor data before it is queried, as this runs during static
  // initialisation.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return Window32Avx2;
#endif
  return Window32Base;
}

// The pointer is null until this file's static initialisation has run, so CalculatePCM must not be
// called from static constructors that may come earlier.
const TWindow32 Window32 = PickWindow32();

}  // namespace

TSynthesisFilter::TSynthesisFilter(int32_t Channel, float Scale) : FChannel(Channel), FScale(Scale) {
  // Builds the shared tables at the latest here, so that CalculatePCM finds them ready.
  Window();
  Reset();
}

// Drops the ring of past steps as well as the waiting samples, so nothing decoded earlier sounds
// in later output. With FPos at 15 the next step writes row 15 and the one after it row 0.
void TSynthesisFilter::Reset() {
  std::memset(FV, 0, sizeof FV);
  std::memset(FNew, 0, sizeof FNew);
  FPos = 15;
  FProduced = 0;
}

// Turns one slot of 32 subband values into 32 output samples. Slots must come in playing order,
// since each call leaves its row in the ring for the next fifteen calls.
__attribute__((flatten)) void TSynthesisFilter::CalculatePCM(TBuffer& Buffer, int32_t Slot) {
  const TWindow& w = Window();
  const float* const c[] = {w.C32, w.C16, w.C8, w.C4, w.C2};
  float X[32];
  Dct<32>(FNew[Slot], X, c);
  // The 64 matrixed values of this step, in halves: B[k] = X[16 + k] for k < 16, 0 at 16,
  // -X[48 - k] up to 47, -X[k - 48] above.
  float* lo = FV[0][FPos];
  float* hi = FV[1][FPos];
  for (int j = 0; j < 16; ++j) {
    lo[j] = X[16 + j];
    // hi[j] is B[32 + j], so -X[48 - k] turns into -X[16 - j]: j = 0 gives -X[16] and j = 15 gives
    // -X[1].
    hi[j] = -X[16 - j];
    hi[16 + j] = -X[j];
  }
  lo[16] = 0.0f;
  for (int j = 17; j < 32; ++j) lo[j] = -X[48 - j];
  float out[32];
  Window32(FV[0], FV[1], FPos, w, out);
  // The window already carries the scale 32768, so only a different FScale needs this pass; 16384
  // halves each sample.
  if (FScale != 32768.0f)
    for (int j = 0; j < 32; ++j) out[j] *= FScale / 32768.0f;
  Buffer.AppendBlock(FChannel, out, 32);
  // Silent subbands may skip InputSample altogether, so an uncleared slot would play its old
  // values again in the next frame.
  std::memset(FNew[Slot], 0, sizeof FNew[Slot]);
  FProduced += 32;
  FPos = (FPos + 1) & 15;
}

// ---------------------------------------------------------------------------------
// Layer I.

namespace {

// Code a stands for a + 1 bits per sample: 1 gives 2 bits and 14 gives 15. Length 0 means that the
// subband has neither scale factor nor samples in the stream, and the readers test it before
// taking bits.
inline void Layer1Quant(uint32_t Allocation, uint32_t& Length, float& Factor, float& Offset) {
  const MpegAudio::TLayer12Tables& t = MpegAudio::Layer12Tables();
  // Allocation 15 is forbidden: it sends nothing.
  Length = (Allocation && Allocation < 15) ? Allocation + 1 : 0;
  Factor = float(t.Layer1Factor[Allocation & 15]);
  Offset = float(t.Layer1Offset[Allocation & 15]);
}

// The mask keeps the index within 0..63, the range of the 6-bit field it is read from.
inline float ScaleOf(uint32_t Index) { return float(MpegAudio::Layer12Tables().ScaleFactor[Index & 63]); }

// Routes Count samples of one subband, sample i to time slot i. Left, right and mixed output all
// go to F0; F1 is used only for cmBoth. Without S1 the first channel stands in for the right one
// and for the mix. Mixing 0.5 and 0.25 gives 0.375, so the sum of two full channels stays in
// range.
void Hand(TChannelMode Choice, TSynthesisFilter* F0, TSynthesisFilter* F1, int32_t Subband, const float* S0,
          const float* S1, int32_t Count) {
  for (int32_t i = 0; i < Count; ++i) {
    switch (Choice) {
      case cmLeft: F0->InputSample(Subband, S0[i], i); break;
      case cmRight: F0->InputSample(Subband, S1 ? S1[i] : S0[i], i); break;
      case cmBoth:
        F0->InputSample(Subband, S0[i], i);
        if (S1 && F1) F1->InputSample(Subband, S1[i], i);
        break;
      case cmDownMix: F0->InputSample(Subband, S1 ? (S0[i] + S1[i]) * 0.5f : S0[i], i); break;
    }
  }
}

}  // namespace

void TSubbandLayer1::Init(int32_t Subband) {
  FSubband = Subband;
  // ReadSampleData counts up from here and never starts over by itself, so a reused object must
  // pass through Init before its next frame.
  FSampleCount = 0;
}

void TSubbandLayer1::ReadAllocation(TBitStream& Stream, const THeader&, TCrc16* Crc) {
  FAllocation = Stream.GetBits(4);
  // The checksum takes the allocation bits in stream order, so they are added as soon as they are
  // read.
  if (Crc) Crc->AddBits(FAllocation, 4);
  Layer1Quant(FAllocation, FSampleLength, FFactor, FOffset);
}

void TSubbandLayer1::ReadScaleFactor(TBitStream& Stream, const THeader&) {
  // Taking six bits for a silent subband would shift every field that follows in the stream.
  if (FSampleLength) FScaleFactor = ScaleOf(Stream.GetBits(6));
}

bool TSubbandLayer1::ReadSampleData(TBitStream& Stream) {
  // The scale factor is applied last, to the already offset value. A silent subband takes no bits
  // and yields 0, but its sample is still counted, so all subbands reach the twelfth together.
  FSample = FSampleLength ? (float(Stream.GetBits(FSampleLength)) * FFactor + FOffset) * FScaleFactor : 0.0f;
  return ++FSampleCount == 12;
}

bool TSubbandLayer1::PutNextSample(TChannelMode Choice, TSynthesisFilter* Filter0, TSynthesisFilter* Filter1) {
  if (FSampleLength && Choice != cmRight) Filter0->InputSample(FSubband, FSample);
  (void)Filter1;
  return true;
}

// Both channels share one allocation but have a scale factor each, channel 0's first.
void TSubbandLayer1IntensityStereo::ReadScaleFactor(TBitStream& Stream, const THeader&) {
  if (!FSampleLength) return;
  FScaleFactor = ScaleOf(Stream.GetBits(6));
  FScaleFactor1 = ScaleOf(Stream.GetBits(6));
}

bool TSubbandLayer1IntensityStereo::PutNextSample(TChannelMode Choice, TSynthesisFilter* Filter0,
                                                  TSynthesisFilter* Filter1) {
  if (!FSampleLength) return true;
  // FSample carries channel 0's scale factor; channel 1 shares the code.
  const float s0 = FSample, s1 = FScaleFactor ? FSample / FScaleFactor * FScaleFactor1 : 0.0f;
  Hand(Choice, Filter0, Filter1, FSubband, &s0, &s1, 1);
  return true;
}

void TSubbandLayer1Stereo::ReadAllocation(TBitStream& Stream, const THeader& Header, TCrc16* Crc) {
  // In all three reading methods the base call comes first, because channel 0's field precedes
  // channel 1's in the stream.
  TSubbandLayer1::ReadAllocation(Stream, Header, Crc);
  FAllocation1 = Stream.GetBits(4);
  if (Crc) Crc->AddBits(FAllocation1, 4);
  Layer1Quant(FAllocation1, FSampleLength1, FFactor1, FOffset1);
}

void TSubbandLayer1Stereo::ReadScaleFactor(TBitStream& Stream, const THeader& Header) {
  TSubbandLayer1::ReadScaleFactor(Stream, Header);
  if (FSampleLength1) FScaleFactor1 = ScaleOf(Stream.GetBits(6));
}

bool TSubbandLayer1Stereo::ReadSampleData(TBitStream& Stream) {
  // The base call also advances the count, once for the pair of samples.
  const bool done = TSubbandLayer1::ReadSampleData(Stream);
  FSample1 = FSampleLength1 ? (float(Stream.GetBits(FSampleLength1)) * FFactor1 + FOffset1) * FScaleFactor1 : 0.0f;
  return done;
}

bool TSubbandLayer1Stereo::PutNextSample(TChannelMode Choice, TSynthesisFilter* Filter0, TSynthesisFilter* Filter1) {
  // No test for silence is needed, as ReadSampleData has set a channel without bits to 0.
  Hand(Choice, Filter0, Filter1, FSubband, &FSample, &FSample1, 1);
  return true;
}

// ---------------------------------------------------------------------------------
// Layer II.

void TSubbandLayer2::Init(int32_t Subband) {
  FSubband = Subband;
  // Counts groups of three samples; twelve groups, 36 samples, complete the subband's frame.
  FGranule = 0;
}

// Leaves Class at -1 for a channel that sends nothing. The later readers test it before they take
// bits, so it must be set anew in each frame.
void TSubbandLayer2::ReadAllocationOf(TChannel& C, TBitStream& Stream, const THeader& Header, int32_t Subband,
                                      TCrc16* Crc) {
  const MpegTables::TL2AllocTable& table = MpegTables::L2AllocTables[Header.AllocTable % 5];
  C.Class = -1;
  // Subbands from the limit upwards have no allocation field, so this returns before any bit is
  // taken.
  if (Subband >= table.Sblimit) return;
  const MpegTables::TL2AllocRow& row = table.Rows[Subband];
  const uint32_t a = Stream.GetBits(row.Nbal);
  if (Crc) Crc->AddBits(a, row.Nbal);
  // A code beyond the row's steps sends nothing.
  if (a >= 1 && a <= row.Count) C.Class = MpegAudio::Layer2ClassOf(row.Steps[a - 1]);
}

void TSubbandLayer2::ReadSelectionOf(TChannel& C, TBitStream& Stream, TCrc16* Crc) {
  if (C.Class < 0) return;
  C.Scfsi = Stream.GetBits(2);
  if (Crc) Crc->AddBits(C.Scfsi, 2);
}

// Leaves one scale factor for each third of the frame, however many the stream holds. Selection 0
// sends three, 1 shares the first between thirds 0 and 1, 2 sends one for all, and 3 shares the
// second between thirds 1 and 2.
void TSubbandLayer2::ReadScalesOf(TChannel& C, TBitStream& Stream) {
  if (C.Class < 0) return;
  float* s = C.Scale;
  switch (C.Scfsi) {
    case 0:
      s[0] = ScaleOf(Stream.GetBits(6));
      s[1] = ScaleOf(Stream.GetBits(6));
      s[2] = ScaleOf(Stream.GetBits(6));
      break;
    case 1:
      s[0] = s[1] = ScaleOf(Stream.GetBits(6));
      s[2] = ScaleOf(Stream.GetBits(6));
      break;
    case 2:
      s[0] = s[1] = s[2] = ScaleOf(Stream.GetBits(6));
      break;
    default:
      s[0] = ScaleOf(Stream.GetBits(6));
      s[1] = s[2] = ScaleOf(Stream.GetBits(6));
      break;
  }
  const MpegAudio::TLayer2Class& k = MpegAudio::Layer12Tables().Classes[C.Class];
  for (int p = 0; p < 3; ++p) {
    // Folds class constants and scale factor together, so that each sample costs one
    // multiplication and one addition. With Factor 0.5, C 1, D 0.5 and scale 2, Mult is 1 and Add
    // is -1, and code 3 becomes 2.
    C.Mult[p] = float(k.Factor * k.C) * s[p];
    C.Add[p] = float((k.D - 1.0) * k.C) * s[p];
  }
}

// Three codes of the class, requantised with the scale factor of third Part.
void TSubbandLayer2::ReadSamplesOf(TChannel& C, TBitStream& Stream, int32_t Part, float* Out) {
  if (C.Class < 0) {
    Out[0] = Out[1] = Out[2] = 0.0f;
    return;
  }
  const MpegAudio::TLayer2Class& k = MpegAudio::Layer12Tables().Classes[C.Class];
  uint32_t code[3];
  if (k.Grouped) {
    // A grouped class packs three codes into one word, and the table row at that word holds them
    // already split.
    const uint16_t* g = k.Groups[Stream.GetBits(k.CodeBits)];
    code[0] = g[0], code[1] = g[1], code[2] = g[2];
  } else {
    code[0] = Stream.GetBits(k.CodeBits);
    code[1] = Stream.GetBits(k.CodeBits);
    code[2] = Stream.GetBits(k.CodeBits);
  }
  for (int i = 0; i < 3; ++i) Out[i] = float(code[i]) * C.Mult[Part] + C.Add[Part];
}

void TSubbandLayer2::ReadAllocation(TBitStream& Stream, const THeader& Header, TCrc16* Crc) {
  ReadAllocationOf(FCh0, Stream, Header, FSubband, Crc);
}

void TSubbandLayer2::ReadScaleFactorSelection(TBitStream& Stream, TCrc16* Crc) { ReadSelectionOf(FCh0, Stream, Crc); }

void TSubbandLayer2::ReadScaleFactor(TBitStream& Stream, const THeader&) { ReadScalesOf(FCh0, Stream); }

bool TSubbandLayer2::ReadSampleData(TBitStream& Stream) {
  // The shift maps groups 0..3, 4..7 and 8..11 to thirds 0, 1 and 2, so group 5 uses the second
  // scale factor. At most twelve calls may follow an Init, as Mult and Add have three entries.
  ReadSamplesOf(FCh0, Stream, FGranule >> 2, FCh0.Sample);
  return ++FGranule == 12;
}

bool TSubbandLayer2::PutNextSample(TChannelMode Choice, TSynthesisFilter* Filter0, TSynthesisFilter* Filter1) {
  if (FCh0.Class >= 0 && Choice != cmRight)
    for (int i = 0; i < 3; ++i) Filter0->InputSample(FSubband, FCh0.Sample[i], i);
  (void)Filter1;
  return true;
}

void TSubbandLayer2IntensityStereo::ReadScaleFactorSelection(TBitStream& Stream, TCrc16* Crc) {
  ReadSelectionOf(FCh0, Stream, Crc);
  // The shared allocation was read for channel 0 only. Channel 1 needs the class before its own
  // selection is read, since that read takes no bits for a silent channel.
  FCh1.Class = FCh0.Class;
  ReadSelectionOf(FCh1, Stream, Crc);
}

void TSubbandLayer2IntensityStereo::ReadScaleFactor(TBitStream& Stream, const THeader&) {
  ReadScalesOf(FCh0, Stream);
  ReadScalesOf(FCh1, Stream);
}

bool TSubbandLayer2IntensityStereo::ReadSampleData(TBitStream& Stream) {
  const int32_t part = FGranule >> 2;
  // Only this call takes bits from the stream. With Mult 1 and Add -1 for channel 0, a sample of 2
  // gives back code 3, which Mult 0.5 and Add -0.5 for channel 1 turn into 1.
  ReadSamplesOf(FCh0, Stream, part, FCh0.Sample);
  // Channel 1 shares the codes with its own scale factors: (v - Add0) / Mult0 is the code.
  for (int i = 0; i < 3; ++i)
    FCh1.Sample[i] = FCh0.Class < 0 || FCh0.Mult[part] == 0.0f
                         ? 0.0f
                         : (FCh0.Sample[i] - FCh0.Add[part]) / FCh0.Mult[part] * FCh1.Mult[part] + FCh1.Add[part];
  return ++FGranule == 12;
}

bool TSubbandLayer2IntensityStereo::PutNextSample(TChannelMode Choice, TSynthesisFilter* Filter0,
                                                  TSynthesisFilter* Filter1) {
  if (FCh0.Class >= 0) Hand(Choice, Filter0, Filter1, FSubband, FCh0.Sample, FCh1.Sample, 3);
  return true;
}

void TSubbandLayer2Stereo::ReadAllocation(TBitStream& Stream, const THeader& Header, TCrc16* Crc) {
  ReadAllocationOf(FCh0, Stream, Header, FSubband, Crc);
  // The channels may get different classes, and one may be silent while the other sends.
  ReadAllocationOf(FCh1, Stream, Header, FSubband, Crc);
}

void TSubbandLayer2Stereo::ReadScaleFactorSelection(TBitStream& Stream, TCrc16* Crc) {
  ReadSelectionOf(FCh0, Stream, Crc);
  ReadSelectionOf(FCh1, Stream, Crc);
}

void TSubbandLayer2Stereo::ReadScaleFactor(TBitStream& Stream, const THeader&) {
  ReadScalesOf(FCh0, Stream);
  ReadScalesOf(FCh1, Stream);
}

bool TSubbandLayer2Stereo::ReadSampleData(TBitStream& Stream) {
  const int32_t part = FGranule >> 2;
  ReadSamplesOf(FCh0, Stream, part, FCh0.Sample);
  ReadSamplesOf(FCh1, Stream, part, FCh1.Sample);
  // Counts once for both channels, whose samples belong to the same group.
  return ++FGranule == 12;
}

bool TSubbandLayer2Stereo::PutNextSample(TChannelMode Choice, TSynthesisFilter* Filter0, TSynthesisFilter* Filter1) {
  // One sounding channel is enough, because ReadSamplesOf has filled a silent one with zeros.
  if (FCh0.Class >= 0 || FCh1.Class >= 0) Hand(Choice, Filter0, Filter1, FSubband, FCh0.Sample, FCh1.Sample, 3);
  return true;
}

}  // namespace MpegDec
