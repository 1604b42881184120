#include "MMMpegLayer12.h"

#include <cmath>

#include "mpegaudio/MpegAudioTables.h"
#include "mpegaudio/MpegLayer12.h"

namespace MpegDec {

// The synthesis window times the output scale 32768, split for the output loop: for row
// i (0..7) and output j, Low[i][j] = D[64i + j] and High[i][j] = D[64i + 32 + j].
struct TSynthWindow {
  alignas(32) float Low[8][32];
  alignas(32) float High[8][32];
  // The 32-point DCT X[n] = sum x[m] cos((2m + 1) n pi / 64) as two matrices by input m
  // (rows 0..15 serve the inputs m and 31 - m): Upper[m][j] gives X[16 + j], Lower[m][j]
  // gives X[j] (j = 0..15).
  alignas(32) float Upper[16][16];
  alignas(32) float Lower[16][16];

  TSynthWindow() {
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 32; ++j) {
        Low[i][j] = float(MpegTables::FilterbankWindow[64 * i + j] / 65536.0 * 32768.0);
        High[i][j] = float(MpegTables::FilterbankWindow[64 * i + 32 + j] / 65536.0 * 32768.0);
      }
    for (int m = 0; m < 16; ++m)
      for (int j = 0; j < 16; ++j) {
        Upper[m][j] = float(std::cos((2 * m + 1) * (16 + j) * M_PI / 64.0));
        Lower[m][j] = float(std::cos((2 * m + 1) * j * M_PI / 64.0));
      }
  }
};

namespace {

using TWindow = TSynthWindow;

// Filled once, safely when two decks start at the same moment.
const TWindow& Window() {
  static const TWindow w;
  return w;
}

// One step of the filter: the 32 new samples through the DCT (a butterfly into two
// 16-point halves, each a matrix product), the step's matrixed values into the V
// buffers at the write position, and the 32 window sums into Out. Built twice, for the
// baseline processor and for one with AVX2 and FMA, chosen at start-up (no resolver
// runs before the program's own code).
// Eight floats as one value: built for SSE in the baseline and for AVX2 in its twin.
typedef float v8 __attribute__((vector_size(32), aligned(4), may_alias));

#define Load(P) (*reinterpret_cast<const v8*>(P))
#define Store(P, V) (*reinterpret_cast<v8*>(P) = (V))

typedef int32_t v8i __attribute__((vector_size(32), aligned(4), may_alias));

[[gnu::always_inline]] inline void StepBody(const float* x, float (*V0)[32], float (*V1)[32], int32_t Pos,
                                            const TWindow& W, int32_t* Out) {
  // Input 31 - m meets output k with the cosine of input m times (-1)^k, so each pair of
  // inputs enters once, as x[m] + (-1)^k x[31 - m]; even and odd m sum apart, so that
  // the additions do not wait on one another.
  const v8 alt = {1, -1, 1, -1, 1, -1, 1, -1};
  v8 u0 = {}, u1 = {}, l0 = {}, l1 = {}, u2 = {}, u3 = {}, l2 = {}, l3 = {};
  for (int m = 0; m < 16; m += 2) {
    const v8 p = x[31 - m] * alt + x[m];
    u0 += p * Load(W.Upper[m]);
    u1 += p * Load(W.Upper[m] + 8);
    l0 += p * Load(W.Lower[m]);
    l1 += p * Load(W.Lower[m] + 8);
    const v8 q = x[30 - m] * alt + x[m + 1];
    u2 += q * Load(W.Upper[m + 1]);
    u3 += q * Load(W.Upper[m + 1] + 8);
    l2 += q * Load(W.Lower[m + 1]);
    l3 += q * Load(W.Lower[m + 1] + 8);
  }
  u0 += u2;
  u1 += u3;
  l0 += l2;
  l1 += l3;
  // The step's 64 matrixed values, in halves: B[k] = X[16 + k] for k < 16, 0 at 16,
  // -X[48 - k] up to 47, -X[k - 48] above. U = X[16..31] in u0, u1; L = X[0..15] in l0, l1.
  const v8 zero = {};
  float* lo = V0[Pos];
  float* hi = V1[Pos];
  Store(lo, u0);
  Store(lo + 8, u1);
  Store(lo + 16, -__builtin_shufflevector(u1, zero, 8, 7, 6, 5, 4, 3, 2, 1));  // 0, -U15 .. -U9
  Store(lo + 24, -__builtin_shufflevector(u0, u1, 8, 7, 6, 5, 4, 3, 2, 1));    // -U8 .. -U1
  Store(hi, -__builtin_shufflevector(l1, u0, 8, 7, 6, 5, 4, 3, 2, 1));         // -U0, -L15 .. -L9
  Store(hi + 8, -__builtin_shufflevector(l0, l1, 8, 7, 6, 5, 4, 3, 2, 1));     // -L8 .. -L1
  Store(hi + 16, -l0);
  Store(hi + 24, -l1);
  // The window sums, the two V buffers' terms apart.
  v8 a0 = {}, a1 = {}, a2 = {}, a3 = {}, b0 = {}, b1 = {}, b2 = {}, b3 = {};
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) {
    const float* l = V0[(Pos - 2 * i) & 15];
    const float* u = V1[(Pos - 2 * i - 1) & 15];
    const float* wl = W.Low[i];
    const float* wh = W.High[i];
    a0 += Load(wl) * Load(l);
    b0 += Load(wh) * Load(u);
    a1 += Load(wl + 8) * Load(l + 8);
    b1 += Load(wh + 8) * Load(u + 8);
    a2 += Load(wl + 16) * Load(l + 16);
    b2 += Load(wh + 16) * Load(u + 16);
    a3 += Load(wl + 24) * Load(l + 24);
    b3 += Load(wh + 24) * Load(u + 24);
  }
  a0 += b0;
  a1 += b1;
  a2 += b2;
  a3 += b3;
  // Each sum limited to 16 bits and truncated toward zero.
  const v8 lo16 = {-32768.f, -32768.f, -32768.f, -32768.f, -32768.f, -32768.f, -32768.f, -32768.f};
  const v8 hi16 = {32767.f, 32767.f, 32767.f, 32767.f, 32767.f, 32767.f, 32767.f, 32767.f};
#define LIMIT(V) __builtin_convertvector((V) < lo16 ? lo16 : ((V) > hi16 ? hi16 : (V)), v8i)
  *reinterpret_cast<v8i*>(Out) = LIMIT(a0);
  *reinterpret_cast<v8i*>(Out + 8) = LIMIT(a1);
  *reinterpret_cast<v8i*>(Out + 16) = LIMIT(a2);
  *reinterpret_cast<v8i*>(Out + 24) = LIMIT(a3);
#undef LIMIT
}

void StepBase(const float* x, float (*V0)[32], float (*V1)[32], int32_t Pos, const TWindow& W, int32_t* Out) {
  StepBody(x, V0, V1, Pos, W, Out);
}

#if defined(__x86_64__)
__attribute__((target("avx2,fma"))) void StepAvx2(const float* x, float (*V0)[32], float (*V1)[32], int32_t Pos,
                                                  const TWindow& W, int32_t* Out) {
  StepBody(x, V0, V1, Pos, W, Out);
}
#endif

using TStep = void (*)(const float*, float (*)[32], float (*)[32], int32_t, const TWindow&, int32_t*);

TStep PickStep() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return StepAvx2;
#endif
  return StepBase;
}

const TStep Step = PickStep();

}  // namespace

TSynthesisFilter::TSynthesisFilter(int32_t Channel, float Scale) : FChannel(Channel), FScale(Scale) {
  FWindow = &Window();
  Reset();
}

void TSynthesisFilter::Reset() {
  std::memset(FV, 0, sizeof FV);
  std::memset(FNew, 0, sizeof FNew);
  FPos = 15;
  FProduced = 0;
}

void TSynthesisFilter::CalculatePCM(TBuffer& Buffer, int32_t Slot) {
  alignas(32) int32_t out[32];
  if (FScale != 32768.0f)
    for (int j = 0; j < 32; ++j) FNew[Slot][j] *= FScale / 32768.0f;
  Step(FNew[Slot], FV[0], FV[1], FPos, *FWindow, out);
  Buffer.AppendBlock(FChannel, out, 32);
  std::memset(FNew[Slot], 0, sizeof FNew[Slot]);
  FProduced += 32;
  FPos = (FPos + 1) & 15;
}

// ---------------------------------------------------------------------------------
// Layer I.

namespace {

// Bound once at start-up, so that the sample loops test no guard.
const MpegAudio::TLayer12Tables& Tables = MpegAudio::Layer12Tables();

inline void Layer1Quant(uint32_t Allocation, uint32_t& Length, float& Factor, float& Offset) {
  const MpegAudio::TLayer12Tables& t = Tables;
  // Allocation 15 is forbidden: it sends nothing.
  Length = (Allocation && Allocation < 15) ? Allocation + 1 : 0;
  Factor = float(t.Layer1Factor[Allocation & 15]);
  Offset = float(t.Layer1Offset[Allocation & 15]);
}

// The class of every allocation code of every table row, looked up once.
struct TClassOfCode {
  int8_t Of[5][32][16];
  TClassOfCode() {
    for (int t = 0; t < 5; ++t)
      for (int sb = 0; sb < 32; ++sb)
        for (int a = 0; a < 16; ++a) {
          const MpegTables::TL2AllocTable& table = MpegTables::L2AllocTables[t];
          Of[t][sb][a] = -1;
          if (sb < table.Sblimit && a >= 1 && a <= table.Rows[sb].Count)
            Of[t][sb][a] = int8_t(MpegAudio::Layer2ClassOf(table.Rows[sb].Steps[a - 1]));
        }
  }
};

const TClassOfCode& ClassOfCode() {
  static const TClassOfCode c;
  return c;
}

inline float ScaleOf(uint32_t Index) { return float(Tables.ScaleFactor[Index & 63]); }

inline void Hand(TChannelMode Choice, TSynthesisFilter* F0, TSynthesisFilter* F1, int32_t Subband, const float* S0,
                 const float* S1, int32_t Count) {
  switch (Choice) {
    case cmBoth:
      for (int32_t i = 0; i < Count; ++i) F0->InputSample(Subband, S0[i], i);
      if (S1 && F1)
        for (int32_t i = 0; i < Count; ++i) F1->InputSample(Subband, S1[i], i);
      break;
    case cmLeft:
      for (int32_t i = 0; i < Count; ++i) F0->InputSample(Subband, S0[i], i);
      break;
    case cmRight:
      for (int32_t i = 0; i < Count; ++i) F0->InputSample(Subband, S1 ? S1[i] : S0[i], i);
      break;
    case cmDownMix:
      for (int32_t i = 0; i < Count; ++i) F0->InputSample(Subband, S1 ? (S0[i] + S1[i]) * 0.5f : S0[i], i);
      break;
  }
}

}  // namespace

void TSubbandLayer1::Init(int32_t Subband) {
  FSubband = Subband;
  FSampleCount = 0;
}

void TSubbandLayer1::ReadAllocation(TBitStream& Stream, const THeader&, TCrc16* Crc) {
  FAllocation = Stream.GetBits(4);
  if (Crc) Crc->AddBits(FAllocation, 4);
  Layer1Quant(FAllocation, FSampleLength, FFactor, FOffset);
}

void TSubbandLayer1::ReadScaleFactor(TBitStream& Stream, const THeader&) {
  if (FSampleLength) FScaleFactor = ScaleOf(Stream.GetBits(6));
}

bool TSubbandLayer1::ReadSampleData(TBitStream& Stream) {
  FSample = FSampleLength ? (float(Stream.GetBits(FSampleLength)) * FFactor + FOffset) * FScaleFactor : 0.0f;
  return ++FSampleCount == 12;
}

bool TSubbandLayer1::PutNextSample(TChannelMode Choice, TSynthesisFilter* Filter0, TSynthesisFilter* Filter1) {
  if (FSampleLength && Choice != cmRight) Filter0->InputSample(FSubband, FSample);
  (void)Filter1;
  return true;
}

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
  const bool done = TSubbandLayer1::ReadSampleData(Stream);
  FSample1 = FSampleLength1 ? (float(Stream.GetBits(FSampleLength1)) * FFactor1 + FOffset1) * FScaleFactor1 : 0.0f;
  return done;
}

bool TSubbandLayer1Stereo::PutNextSample(TChannelMode Choice, TSynthesisFilter* Filter0, TSynthesisFilter* Filter1) {
  Hand(Choice, Filter0, Filter1, FSubband, &FSample, &FSample1, 1);
  return true;
}

// ---------------------------------------------------------------------------------
// Layer II.

void TSubbandLayer2::Init(int32_t Subband) {
  FSubband = Subband;
  FGranule = 0;
}

void TSubbandLayer2::ReadAllocationOf(TChannel& C, TBitStream& Stream, const THeader& Header, int32_t Subband,
                                      TCrc16* Crc) {
  const MpegTables::TL2AllocTable& table = MpegTables::L2AllocTables[Header.AllocTable % 5];
  C.Class = -1;
  if (Subband >= table.Sblimit) return;
  const MpegTables::TL2AllocRow& row = table.Rows[Subband];
  const uint32_t a = Stream.GetBits(row.Nbal);
  if (Crc) Crc->AddBits(a, row.Nbal);
  // A code beyond the row's steps sends nothing.
  if (a >= 1 && a <= row.Count) C.Class = ClassOfCode().Of[Header.AllocTable % 5][Subband][a];
}

void TSubbandLayer2::ReadSelectionOf(TChannel& C, TBitStream& Stream, TCrc16* Crc) {
  if (C.Class < 0) return;
  C.Scfsi = Stream.GetBits(2);
  if (Crc) Crc->AddBits(C.Scfsi, 2);
}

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
    case 2: s[0] = s[1] = s[2] = ScaleOf(Stream.GetBits(6)); break;
    default:
      s[0] = ScaleOf(Stream.GetBits(6));
      s[1] = s[2] = ScaleOf(Stream.GetBits(6));
      break;
  }
  const MpegAudio::TLayer2Class& k = Tables.Classes[C.Class];
  for (int p = 0; p < 3; ++p) {
    C.Mult[p] = float(k.Factor * k.C) * s[p];
    C.Add[p] = float((k.D - 1.0) * k.C) * s[p];
  }
}

// Three codes of the class, requantised with the scale factor of third Part.
[[gnu::always_inline]] inline void TSubbandLayer2::ReadSamplesOf(TChannel& C, TBitStream& Stream, int32_t Part,
                                                                 float* Out) {
  if (C.Class < 0) {
    Out[0] = Out[1] = Out[2] = 0.0f;
    return;
  }
  const MpegAudio::TLayer2Class& k = Tables.Classes[C.Class];
  uint32_t code[3];
  if (k.Grouped) {
    const uint16_t* g = k.Groups[Stream.GetBits(k.CodeBits)];
    code[0] = g[0], code[1] = g[1], code[2] = g[2];
  } else {
    // Three codes of at most 16 bits in one read.
    const uint32_t n = k.CodeBits;
    const uint64_t v = Stream.GetBitsWide(3 * n);
    const uint32_t mask = (1u << n) - 1;
    code[0] = uint32_t(v >> (2 * n)) & mask;
    code[1] = uint32_t(v >> n) & mask;
    code[2] = uint32_t(v) & mask;
  }
  for (int i = 0; i < 3; ++i) Out[i] = float(code[i]) * C.Mult[Part] + C.Add[Part];
}

void TSubbandLayer2::ReadAllocation(TBitStream& Stream, const THeader& Header, TCrc16* Crc) {
  ReadAllocationOf(FCh0, Stream, Header, FSubband, Crc);
}

void TSubbandLayer2::ReadScaleFactorSelection(TBitStream& Stream, TCrc16* Crc) { ReadSelectionOf(FCh0, Stream, Crc); }

void TSubbandLayer2::ReadScaleFactor(TBitStream& Stream, const THeader&) { ReadScalesOf(FCh0, Stream); }

bool TSubbandLayer2::ReadSampleData(TBitStream& Stream) {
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
  FCh1.Class = FCh0.Class;
  ReadSelectionOf(FCh1, Stream, Crc);
}

void TSubbandLayer2IntensityStereo::ReadScaleFactor(TBitStream& Stream, const THeader&) {
  ReadScalesOf(FCh0, Stream);
  ReadScalesOf(FCh1, Stream);
}

bool TSubbandLayer2IntensityStereo::ReadSampleData(TBitStream& Stream) {
  const int32_t part = FGranule >> 2;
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
  return ++FGranule == 12;
}

bool TSubbandLayer2Stereo::ReadAndPut(TBitStream& Stream, TChannelMode Choice, TSynthesisFilter* Filter0,
                                      TSynthesisFilter* Filter1) {
  const bool done = TSubbandLayer2Stereo::ReadSampleData(Stream);
  TSubbandLayer2Stereo::PutNextSample(Choice, Filter0, Filter1);
  return done;
}

[[gnu::flatten]] bool TSubbandLayer2Stereo::ReadAndPutBands(TSubband* const* Bands, int32_t From, int32_t To,
                                                            TBitStream& Stream, TChannelMode Choice,
                                                            TSynthesisFilter* Filter0, TSynthesisFilter* Filter1) {
  bool done = false;
  for (int32_t sb = From; sb < To; ++sb)
    done = static_cast<TSubbandLayer2Stereo*>(Bands[sb])->TSubbandLayer2Stereo::ReadAndPut(Stream, Choice, Filter0,
                                                                                           Filter1);
  return done;
}

bool TSubbandLayer2Stereo::PutNextSample(TChannelMode Choice, TSynthesisFilter* Filter0, TSynthesisFilter* Filter1) {
  if (FCh0.Class >= 0 || FCh1.Class >= 0) Hand(Choice, Filter0, Filter1, FSubband, FCh0.Sample, FCh1.Sample, 3);
  return true;
}

}  // namespace MpegDec
