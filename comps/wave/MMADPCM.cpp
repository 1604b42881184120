/*
 * Turns 4-bit ADPCM codes into PCM by two routes and builds the matching format records. The
 * step-index route loads a channel's index and sample from the caller's record, spends two table
 * lookups per nibble and writes the state back at the end, so consecutive calls continue one
 * stream. The block route carries nothing between calls: it parses the format record into a
 * coefficient table, picks the arithmetic width those coefficients need and restarts its predictor
 * from the header of each block. Its caller must size the output with the byte bound beforehand,
 * since the decoder takes no output size.
 */
#include "MMADPCM.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "MMPCMSup.h"

constexpr int16_t ImaStepTable[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Weights in 256ths for the last two samples: {256, 0} repeats the last sample, {512, -256}
// extends the line through both, and {0, 0} predicts silence.
const TMsAdpcmCoef MsAdpcmStandardCoefs[7] = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                              {240, 0}, {460, -208}, {392, -232}};

// Step factors in 256ths, indexed by the raw nibble, not its signed value: nibble 8 (that is, -8)
// triples the step with 768, while 0 to 3 and 13 to 15 shrink it with 230.
const int16_t MsAdpcmAdaptationTable[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                            768, 614, 512, 409, 307, 230, 230, 230};

namespace {

// Small magnitudes move the step index down by one and large ones move it up by as much as eight;
// the sign bit plays no part.
constexpr int8_t kIndexAdjust[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

// The tag-3 step table differs from the IMA one at four places.
constexpr int32_t WrapStep(int32_t I) {
  switch (I) {
    case 3: return 9;
    case 4: return 10;
    case 8: return 15;
    case 86: return 27085;
    default: return ImaStepTable[I];
  }
}

// The tag-3 rows that are known exactly; the others take the exact quotient rounded
// down, which lies within the rows' bounds.
constexpr int16_t kWrapRows[7][9] = {
    {0, 0, 2, 4, 6, 8, 10, 12, 13},
    {1, 1, 3, 5, 7, 9, 11, 13, 15},
    {2, 1, 3, 5, 7, 10, 12, 14, 16},
    {7, 1, 5, 9, 12, 16, 19, 23, 27},
    {8, 1, 5, 9, 13, 17, 21, 25, 29},
    {87, 3724, 11172, 18621, 26070, -32018, -24569, -17120, -9672},
    {88, 4096, 12288, 20479, 28671, -28673, -20481, -12290, -4098},
};

// Per step index and code (sign bit included): the signed difference to add and the
// next step index, so that a sample costs two lookups.
struct TImaTable {
  int32_t Diff[89][16];
  uint8_t Next[89][16];
};

// Magnitude M stands for (2M + 1) / 8 of the step. At index 88 and M = 7 that is 15 * 32767 / 8 =
// 61438: the wrapping table keeps its low 16 bits, -4098, and the saturating one cuts it to 32767.
constexpr TImaTable MakeTable(bool Wrap) {
  TImaTable T{};
  for (int32_t I = 0; I < 89; ++I)
    for (int32_t M = 0; M < 8; ++M) {
      int32_t D;
      if (Wrap) {
        D = int16_t(uint16_t(((2 * M + 1) * WrapStep(I)) / 8));
        // An exact row replaces the computed quotient; the first number of a row is its step
        // index, so the eight differences start at Row[1].
        for (const auto& Row : kWrapRows)
          if (Row[0] == I) D = Row[1 + M];
      } else {
        D = std::min(((2 * M + 1) * int32_t(ImaStepTable[I])) / 8, 32767);
      }
      T.Diff[I][M] = D;
      // Codes 8 to 15 are the same magnitudes with the sign bit set, so they mirror the difference
      // but share the next index.
      T.Diff[I][M + 8] = -D;
      // The clamp keeps the stored index a valid row: code 0 at index 0 stays at 0, and code 7 at
      // index 85 gives 88, not 93.
      const int32_t Next = std::clamp(I + kIndexAdjust[M], 0, 88);
      T.Next[I][M] = uint8_t(Next);
      T.Next[I][M + 8] = uint8_t(Next);
    }
  return T;
}

constexpr TImaTable WrapTable = MakeTable(true);
constexpr TImaTable SatTable = MakeTable(false);

// Writes the low byte first whatever the host's byte order, and needs no alignment of P.
inline void Put16(uint8_t* P, int32_t V) {
  P[0] = uint8_t(V);
  P[1] = uint8_t(V >> 8);
}

inline int16_t Get16(const uint8_t* P) { return int16_t(uint16_t(P[0] | (P[1] << 8))); }

// One channel's running state, held in registers through a call.
struct TChannel {
  int32_t Index;
  int32_t Sample;
};

// The index comes from the caller's record, so it is clamped before it selects a table row; from
// then on the Next table keeps it within 0 to 88.
inline int32_t LoadIndex(int16_t Index) { return std::clamp<int32_t>(Index, 0, 88); }

// Overflow wraps around in 16 bits: 32767 plus a difference of 2 becomes -32767.
inline int32_t WrapStepSample(TChannel& C, uint32_t Code) {
  C.Sample = int16_t(uint16_t(C.Sample + WrapTable.Diff[C.Index][Code]));
  C.Index = WrapTable.Next[C.Index][Code];
  return C.Sample;
}

// Overflow sticks at the limit: 32767 plus a difference of 2 stays 32767, and the next code starts
// from there.
inline int32_t SatStepSample(TChannel& C, uint32_t Code) {
  C.Sample = std::clamp(C.Sample + SatTable.Diff[C.Index][Code], -32768, 32767);
  C.Index = SatTable.Next[C.Index][Code];
  return C.Sample;
}

TChannel Load(const TADPCMState& State, int32_t Ch) {
  return TChannel{LoadIndex(State.Channel[Ch].Index), State.Channel[Ch].Sample};
}

// Scratch is left as the caller had it.
void Store(TADPCMState& State, int32_t Ch, const TChannel& C) {
  State.Channel[Ch].Index = int16_t(C.Index);
  State.Channel[Ch].Sample = int16_t(C.Sample);
}

// The MS ADPCM format's table as the decoder uses it; false when the record cannot
// describe a stream (its extra part too short for the pairs it names, a block too
// small for its header).
struct TMsFormat {
  int32_t Channels;
  int32_t BlockAlign;
  int32_t SamplesPerBlock;
  int32_t NumCoef;
  // A predictor is one byte, so 256 entries are the most a block header can select.
  int32_t Coef1[256];
  int32_t Coef2[256];
};

bool ReadMsFormat(const WAVEFORMATEX* F, TMsFormat& M) {
  // The size of the extra part is tested first because the two words read below occupy its first
  // four bytes.
  if (!F || F->wFormatTag != WAVE_FORMAT_ADPCM || F->nChannels < 1 || F->nChannels > 8 || F->cbSize < 4) return false;
  const uint8_t* Extra = reinterpret_cast<const uint8_t*>(F) + sizeof(WAVEFORMATEX);
  M.Channels = F->nChannels;
  M.BlockAlign = F->nBlockAlign;
  M.SamplesPerBlock = uint16_t(Get16(Extra));
  const int32_t Named = uint16_t(Get16(Extra + 2));
  // Only the pairs the extra part really holds are read; a predictor byte indexes them.
  M.NumCoef = std::min({Named, (int32_t(F->cbSize) - 4) / 4, 256});
  // A block must hold at least its 7-byte header per channel. This also makes the block size
  // positive, which the loop in DecodeMs relies on to advance.
  if (M.NumCoef < 1 || M.BlockAlign < 7 * M.Channels) return false;
  for (int32_t I = 0; I < M.NumCoef; ++I) {
    M.Coef1[I] = Get16(Extra + 4 + 4 * I);
    M.Coef2[I] = Get16(Extra + 6 + 4 * I);
  }
  return true;
}

// Sample1 is the newest decoded sample and Sample2 the one before it; Delta is the current step.
struct TMsChannel {
  int32_t Coef1, Coef2, Delta, Sample1, Sample2;
};

// Wide: any coefficients of a record; narrow: coefficients whose products stay within
// 32 bits (the standard set and anything up to 16384), the fast way.
template <bool Wide>
inline int32_t MsStep(TMsChannel& C, uint32_t Nibble) {
  int32_t Predictor;
  if constexpr (Wide)
    Predictor = int32_t((int64_t(C.Sample1) * C.Coef1 + int64_t(C.Sample2) * C.Coef2) >> 8);
  else
    Predictor = (C.Sample1 * C.Coef1 + C.Sample2 * C.Coef2) >> 8;
  // Reads the nibble as a signed 4-bit number by subtracting 16 when bit 3 is set: 7 stays 7, 8
  // becomes -8 and 15 becomes -1.
  const int32_t Signed = int32_t(Nibble) - int32_t((Nibble & 8) << 1);
  const int32_t Sample = std::clamp(Predictor + Signed * C.Delta, -32768, 32767);
  // The adaptation never lets the step leave the range the arithmetic above can hold.
  C.Delta = std::clamp((MsAdpcmAdaptationTable[Nibble] * C.Delta) >> 8, 16, 0x7FFFFFFF / 768);
  // The history shifts only after the prediction has used both old samples; swapping these two
  // lines would lose the previous one.
  C.Sample2 = C.Sample1;
  C.Sample1 = Sample;
  return Sample;
}

template <int Bits>
inline uint8_t* PutSample(uint8_t* Out, int32_t S) {
  // Eight-bit PCM is unsigned with its middle at 128, so -32768 becomes 0, 0 becomes 128 and 32767
  // becomes 255.
  if constexpr (Bits == 8) {
    *Out = uint8_t(S / 256 + 128);
    return Out + 1;
  } else {
    const int16_t V = int16_t(S);
    // Copied bytewise because Out may be at an odd address.
    std::memcpy(Out, &V, 2);
    return Out + 2;
  }
}

// One block whose header fits: the frames written, no more than the block's nibbles hold.
template <int Bits, bool Wide>
int32_t DecodeMsBlock(const TMsFormat& M, const uint8_t* Block, int32_t BlockBytes, uint8_t*& Out, bool& BadPredictor) {
  // The header stores its fields grouped by kind, not by channel: one predictor byte per channel,
  // then all steps, all newest samples and all older samples, 7 bytes per channel in total.
  const int32_t Ch = M.Channels;
  TMsChannel C[8];
  for (int32_t I = 0; I < Ch; ++I) {
    const int32_t P = Block[I];
    // Checked before the block writes any sample, since the predictor indexes arrays filled only
    // up to NumCoef.
    if (P >= M.NumCoef) {
      BadPredictor = true;
      return 0;
    }
    C[I].Coef1 = M.Coef1[P];
    C[I].Coef2 = M.Coef2[P];
    C[I].Delta = Get16(Block + Ch + 2 * I);
    C[I].Sample1 = Get16(Block + 3 * Ch + 2 * I);
    C[I].Sample2 = Get16(Block + 5 * Ch + 2 * I);
  }
  // The older sample goes out first, so that the two header frames stand in playing order ahead of
  // the decoded ones.
  for (int32_t I = 0; I < Ch; ++I) Out = PutSample<Bits>(Out, C[I].Sample2);
  for (int32_t I = 0; I < Ch; ++I) Out = PutSample<Bits>(Out, C[I].Sample1);
  const uint8_t* P = Block + 7 * Ch;
  const int32_t DataBytes = BlockBytes - 7 * Ch;
  // Frames the nibbles of the block hold, and no more than the format names.
  const int32_t Wanted = std::max(M.SamplesPerBlock - 2, 0);
  // A mono block of 256 bytes has 249 data bytes and holds 498 nibbles, which with the two header
  // frames makes 500. A block cut short holds fewer, and this count then stops the reading at its
  // end.
  const int32_t Held = int32_t(int64_t(DataBytes) * 2 / Ch);
  const int32_t Frames = std::min(Wanted, Held);
  if (Ch == 1) {
    int32_t F = 0;
    for (; F + 1 < Frames; F += 2) {
      const uint32_t B = *P++;
      Out = PutSample<Bits>(Out, MsStep<Wide>(C[0], B >> 4));
      Out = PutSample<Bits>(Out, MsStep<Wide>(C[0], B & 15));
    }
    // With an odd number of frames the last byte gives only its high nibble.
    if (F < Frames) Out = PutSample<Bits>(Out, MsStep<Wide>(C[0], uint32_t(*P) >> 4));
  } else if (Ch == 2) {
    for (int32_t F = 0; F < Frames; ++F) {
      const uint32_t B = *P++;
      Out = PutSample<Bits>(Out, MsStep<Wide>(C[0], B >> 4));
      Out = PutSample<Bits>(Out, MsStep<Wide>(C[1], B & 15));
    }
  } else {
    // K counts nibbles across frames, because with an odd number of channels a frame can start in
    // the middle of a byte: with three channels the second frame begins at the low nibble of byte
    // 1.
    int64_t K = 0;
    for (int32_t F = 0; F < Frames; ++F)
      for (int32_t I = 0; I < Ch; ++I, ++K) {
        const uint32_t B = P[K >> 1];
        Out = PutSample<Bits>(Out, MsStep<Wide>(C[I], (K & 1) ? (B & 15) : (B >> 4)));
      }
  }
  return Frames + 2;
}

template <int Bits, bool Wide>
int32_t DecodeMs(const TMsFormat& M, const uint8_t* Source, int32_t SourceBytes, uint8_t* Dest) {
  uint8_t* Out = Dest;
  bool Bad = false;
  // A remainder too short for a header ends the loop and is not decoded. The 64-bit offset cannot
  // overflow when the last step passes the end of the source.
  for (int64_t Start = 0; SourceBytes - Start >= 7 * M.Channels; Start += M.BlockAlign) {
    const int32_t Bytes = int32_t(std::min<int64_t>(M.BlockAlign, SourceBytes - Start));
    DecodeMsBlock<Bits, Wide>(M, Source + Start, Bytes, Out, Bad);
    // The result is 0 even if earlier blocks have already been written to Dest, so the buffer's
    // contents mean nothing then.
    if (Bad) return 0;
  }
  return int32_t(Out - Dest);
}

}  // namespace

// Clamping the index and masking off the sign bit keep the lookup inside the table for any
// arguments.
int16_t ImaWrapDifference(int32_t Index, int32_t Magnitude) {
  return int16_t(WrapTable.Diff[std::clamp(Index, 0, 88)][Magnitude & 7]);
}

int16_t ImaSatDifference(int32_t Index, int32_t Magnitude) {
  return int16_t(SatTable.Diff[std::clamp(Index, 0, 88)][Magnitude & 7]);
}

namespace {

using TStepProc = int32_t (*)(TChannel& C, uint32_t Code);

// One byte, two samples: the high nibble first.
template <TStepProc Step>
int32_t DecodeMono(TADPCMState& State, int32_t Count, void* Dest, const void* Source) {
  // An empty call leaves the state untouched.
  if (Count <= 0) return 0;
  TChannel C = Load(State, 0);
  const uint8_t* In = static_cast<const uint8_t*>(Source);
  uint8_t* Out = static_cast<uint8_t*>(Dest);
  for (int32_t I = 0; I < Count; ++I, Out += 4) {
    const uint32_t B = In[I];
    Put16(Out, Step(C, B >> 4));
    Put16(Out + 2, Step(C, B & 15));
  }
  // Without this store the next call would start again from the old index and sample.
  Store(State, 0, C);
  return Count * 4;
}

}  // namespace

int32_t ImaWrapDecodeMono(TADPCMState& State, int32_t Count, void* Dest, const void* Source) {
  return DecodeMono<WrapStepSample>(State, Count, Dest, Source);
}

int32_t ImaSatDecodeMono(TADPCMState& State, int32_t Count, void* Dest, const void* Source) {
  return DecodeMono<SatStepSample>(State, Count, Dest, Source);
}

// One byte is one frame with the left channel in the low nibble, the reverse of the nibble order
// in the mono and saturating decoders.
int32_t ImaWrapDecodeStereo(TADPCMState& State, int32_t Count, void* Dest, const void* Source) {
  if (Count <= 0) return 0;
  TChannel L = Load(State, 0), R = Load(State, 1);
  const uint8_t* In = static_cast<const uint8_t*>(Source);
  uint8_t* Out = static_cast<uint8_t*>(Dest);
  for (int32_t I = 0; I < Count; ++I, Out += 4) {
    const uint32_t B = In[I];
    Put16(Out, WrapStepSample(L, B & 15));
    Put16(Out + 2, WrapStepSample(R, B >> 4));
  }
  Store(State, 0, L);
  Store(State, 1, R);
  return Count * 4;
}

int32_t ImaSatDecodeStereo(TADPCMState& State, int32_t Count, void* Dest, const void* Source) {
  if (Count <= 0) return 0;
  TChannel L = Load(State, 0), R = Load(State, 1);
  const uint8_t* In = static_cast<const uint8_t*>(Source);
  uint8_t* Out = static_cast<uint8_t*>(Dest);
  int32_t I = 0;
  // The second byte of each pair is decoded first, so five bytes are taken in the order 1, 0, 3,
  // 2, 4. Pairs are counted from the start of the call, so a stream split over several calls must
  // be split at even byte counts.
  for (; I + 1 < Count; I += 2, Out += 8) {
    const uint32_t B1 = In[I + 1], B0 = In[I];
    Put16(Out, SatStepSample(L, B1 >> 4));
    Put16(Out + 2, SatStepSample(R, B1 & 15));
    Put16(Out + 4, SatStepSample(L, B0 >> 4));
    Put16(Out + 6, SatStepSample(R, B0 & 15));
  }
  // An odd last byte has no partner to swap with.
  if (I < Count) {
    const uint32_t B = In[I];
    Put16(Out, SatStepSample(L, B >> 4));
    Put16(Out + 2, SatStepSample(R, B & 15));
  }
  Store(State, 0, L);
  Store(State, 1, R);
  return Count * 4;
}

int32_t MsAdpcmDecodedBytes(const WAVEFORMATEX* SourceFormat, int32_t SourceBytes, int32_t DestBits) {
  if (!SourceFormat || SourceBytes <= 0 || SourceFormat->nChannels < 1) return 0;
  // A block size of zero would divide by zero below.
  const int64_t Align = std::max<int64_t>(SourceFormat->nBlockAlign, 1);
  const int64_t Blocks = (SourceBytes + Align - 1) / Align;
  // Counting header bytes as data too makes this an upper bound: one mono block of 256 bytes gives
  // 512 + 2 = 514 samples, while its nibbles and header yield 500.
  const int64_t Samples = 2 * int64_t(SourceBytes) + 2 * int64_t(SourceFormat->nChannels) * Blocks;
  return int32_t(std::min<int64_t>(Samples * (DestBits == 8 ? 1 : 2), INT32_MAX));
}

// Only the bit depth of DestFormat is used; the channels come from the source format, and a depth
// other than 8 gives 16-bit samples.
int32_t MsAdpcmDecode(const WAVEFORMATEX* SourceFormat, const WAVEFORMATEX* DestFormat, const void* Source, void* Dest,
                      int32_t SourceBytes) {
  if (!DestFormat || !Source || !Dest || SourceBytes <= 0) return 0;
  TMsFormat M;
  if (!ReadMsFormat(SourceFormat, M)) return 0;
  const auto* In = static_cast<const uint8_t*>(Source);
  auto* Out = static_cast<uint8_t*>(Dest);
  bool Wide = false;
  // Two products of a 16-bit sample and a coefficient up to 16384 sum to at most 2^30, which fits
  // 32 bits. One larger coefficient among the loaded pairs moves the whole call to 64-bit
  // products.
  for (int32_t I = 0; I < M.NumCoef; ++I) Wide |= std::abs(M.Coef1[I]) > 16384 || std::abs(M.Coef2[I]) > 16384;
  if (DestFormat->wBitsPerSample == 8)
    return Wide ? DecodeMs<8, true>(M, In, SourceBytes, Out) : DecodeMs<8, false>(M, In, SourceBytes, Out);
  return Wide ? DecodeMs<16, true>(M, In, SourceBytes, Out) : DecodeMs<16, false>(M, In, SourceBytes, Out);
}

// Stricter than the decoder, which also takes up to eight channels and other coefficient pairs.
bool MsAdpcmIsValidFormat(const WAVEFORMATEX* Format) {
  if (!Format || Format->wFormatTag != WAVE_FORMAT_ADPCM || Format->wBitsPerSample != 4 || Format->nChannels < 1 ||
      Format->nChannels > 4)
    return false;
  // The pairs are read only when the extra part holds them.
  if (Format->cbSize < 4 + 7 * sizeof(TMsAdpcmCoef)) return false;
  const auto* F = reinterpret_cast<const TMsAdpcmWaveFormat*>(Format);
  if (F->wNumCoef != 7) return false;
  for (int I = 0; I < 7; ++I)
    if (F->aCoef[I].Coef1 != MsAdpcmStandardCoefs[I].Coef1 || F->aCoef[I].Coef2 != MsAdpcmStandardCoefs[I].Coef2)
      return false;
  return true;
}

// The source's format decides the direction; a source that is neither valid PCM nor standard MS
// ADPCM gives false and leaves Dest alone.
bool MsAdpcmBuildFormat(const WAVEFORMATEX* Source, WAVEFORMATEX* Dest, int32_t Bits, int32_t Channels, int32_t Rate) {
  if (!Source || !Dest) return false;
  const int32_t C = Channels < 1 ? Source->nChannels : Channels;
  const int32_t R = Rate < 1 ? int32_t(Source->nSamplesPerSec) : Rate;
  if (PcmIsValidFormat(Source)) {
    if (C < 1 || C > 4 || R < 1) return false;
    TMsAdpcmWaveFormat F{};
    F.wfx.wFormatTag = WAVE_FORMAT_ADPCM;
    F.wfx.nChannels = WORD(C);
    F.wfx.nSamplesPerSec = DWORD(R);
    F.wfx.wBitsPerSample = 4;
    uint16_t A = uint16_t(256 * C);
    // Blocks grow with the rate: mono has 256 bytes at 11025, 512 at 22050 and 1024 at 44100.
    if (R > 11025) A = uint16_t(A * (R / 11000));
    F.wfx.nBlockAlign = A;
    // The bytes after the header give two samples each, shared among the channels, plus the two in
    // the header: 256 bytes of mono make 249 * 2 + 2 = 500.
    F.wSamplesPerBlock = A >= 7 * C ? uint16_t((A - 7 * C) * 8 / (4 * C) + 2) : 2;
    const int64_t Fb = int64_t(4) * C * R / 8;
    // The data rate plus one header for each block begun in a second: mono at 11025 has 5512 data
    // bytes, 22 blocks and so 5512 + 7 * 22 = 5666.
    F.wfx.nAvgBytesPerSec = DWORD(Fb + 7 * C * (Fb / std::max<int32_t>(A, 1) + 1));
    F.wfx.cbSize = 32;
    F.wNumCoef = 7;
    std::memcpy(F.aCoef, MsAdpcmStandardCoefs, sizeof F.aCoef);
    std::memcpy(Dest, &F, sizeof F);
    return true;
  }
  if (MsAdpcmIsValidFormat(Source)) {
    PcmMakeFormat(Dest, Bits < 1 ? 16 : Bits, C, R);
    return true;
  }
  return false;
}
