/*
 * Turns PCM into what a Layer III encoder needs for each granule of 576 samples: block type,
 * spectrum, band energies, masking thresholds and stereo mode. AnalysisFeed puts samples into a
 * ring in AnalysisState; AnalyseGranule looks ahead in it for attacks, runs Polyphase and Mdct,
 * derives the thresholds and then may rewrite a stereo pair as mid/side or intensity. Sample
 * history, block types, pre-echo limits and stereo choices carry over between calls, so granules
 * must be analysed in order, a frame's granule 0 first, with enough samples fed beforehand.
 */
#include "EncBAnalysis.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "VecLib.h"
#include "mpegaudio/MpegAudioTables.h"
#include "mpegaudio/MpegLayer3.h"

namespace {

// A granule reads 576 samples for the filterbank and 576 for the attack look-ahead, which starts
// 144 later, so it touches ReadPos to ReadPos + 719. The first 720 entries are therefore repeated
// behind the ring: a read starting at 1728 runs on to 2447 without wrapping. Writing begins at
// 144, which puts 144 zeros ahead of the input.
constexpr int32_t RingSize = 1872, RingMirror = 720, StartOffset = 144;
// The window spans 512 samples and advances by 32, so 512 - 32 = 480 older samples must precede a
// granule's 576.
constexpr int32_t History = 480;
// A pre-echo limit that limits nothing (a granule with no predecessor), as a fill pattern.
constexpr uint32_t NoPreEcho = std::bit_cast<uint32_t>(1e20f);

// The shared, read-only tables of the filterbank, built once.
struct TFilterTables {
  float PolyWin[8][64];       // [j][i'] = C[63 - i' + 64 j]: the window read forward
  float Matrix[32][32];       // [n][k] = cos(pi (2k + 1) n / 64)
  float LongMdct[4][36][18];  // [type][n][k]: window, transform and 1/9
  float ShortMdct[12][6];     // [n][k]: window, transform and 1/3
  float AliasCs[8], AliasCa[8];

  TFilterTables() {
    for (int32_t j = 0; j < 8; ++j)
      for (int32_t i = 0; i < 64; ++i) PolyWin[j][i] = float(MpegTables::FilterbankWindow[63 - i + 64 * j] / 2097152.0);
    for (int32_t n = 0; n < 32; ++n)
      for (int32_t k = 0; k < 32; ++k) Matrix[n][k] = float(std::cos(M_PI * (2 * k + 1) * n / 64.0));
    // The standard's windows and butterflies, as the decoders use them.
    const MpegAudio::TLayer3Tables& l3 = MpegAudio::Layer3Tables();
    // The short type's entries stay zero, because Mdct takes short blocks through ShortMdct.
    for (int32_t t = 0; t < 4; ++t)
      for (int32_t n = 0; n < 36; ++n)
        for (int32_t k = 0; k < 18; ++k)
          LongMdct[t][n][k] =
              t == BT_SHORT ? 0.0f : float(l3.Window[t][n] * std::cos(M_PI / 72.0 * (2 * n + 19) * (2 * k + 1)) / 9.0);
    for (int32_t n = 0; n < 12; ++n)
      for (int32_t k = 0; k < 6; ++k)
        ShortMdct[n][k] = float(l3.Window[BT_SHORT][n] * std::cos(M_PI / 24.0 * (2 * n + 7) * (2 * k + 1)) / 3.0);
    for (int32_t i = 0; i < 8; ++i) {
      AliasCs[i] = float(l3.AliasCs[i]);
      AliasCa[i] = float(l3.AliasCa[i]);
    }
  }
};

const TFilterTables& Tables() {
  static const TFilterTables t;
  return t;
}

// An unlisted rate falls back to row 0 of the band tables.
int32_t SfbIndex(uint32_t Rate) {
  for (int32_t i = 0; i < 9; ++i)
    if (MpegTables::SfbRates[i] == Rate) return i;
  return 0;
}

// Per block kind: bands, lowpass, masking constants.
struct TBlockParams {
  int32_t Bands = 0;  // 22 or 13
  const uint16_t* Bounds = nullptr;
  // The cutoff as a fractional line number: 16000 Hz at a rate of 44100 is 417.96 of 576 long
  // lines, or 139.32 of 192 short ones.
  float LowpassLine = 0;
  // Bands that start below the cutoff. The last of them may be cut partway; those above get no
  // energy and a threshold of 1e20.
  int32_t Coded = 0;
  float Cap = 0;
  float Up[22] = {}, Down[22] = {}, Quiet[22] = {};
};

struct TChannel {
  float HpX = 0, HpY = 0;  // high-pass state of the transient detector
  float PrevE1 = 0, PrevE2 = 0;
  bool Carry = false;
  // The type planned for the next granule, which that granule's own look-ahead may still change.
  int32_t NextType = BT_LONG;
  float Hist[History + 576] = {};
  float Sub[2][18][32] = {};
  int32_t Cur = 0;  // which of Sub holds the current granule
  // The previous granule's thresholds before pre-echo limiting, in that granule's band layout;
  // AnalysisCreate fills them with 1e20 before first use.
  float PreEcho[EncBMaxBands];
};

const float QuietDb[25] = {15, 10, 7, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 5, 10, 20, 30};
// Both channels must share one block type. A start block paired with a stop block becomes short,
// since one channel comes from a short block and the other is about to enter one, and only a short
// block fits both sides.
const int32_t JointType[4][4] = {{0, 1, 2, 3}, {1, 1, 2, 2}, {2, 2, 2, 2}, {3, 2, 2, 3}};

double Bark(double f) {
  const double a = std::atan(f / 7500.0);
  return 13.3 * std::atan(0.00076 * f) + 3.5 * a * a;
}

void SetupBlock(TBlockParams& p, bool Short, uint32_t Rate, float Lowpass) {
  const int32_t idx = SfbIndex(Rate);
  p.Bands = Short ? EncBShortBands : EncBLongBands;
  p.Bounds = Short ? MpegTables::SfbShort[idx] : MpegTables::SfbLong[idx];
  const double lines = Short ? 192 : 576;
  p.LowpassLine = float(double(Lowpass) * 2.0 / Rate * lines);
  p.Coded = 0;
  while (p.Coded < p.Bands && float(p.Bounds[p.Coded]) < p.LowpassLine) ++p.Coded;
  p.Cap = Short ? 1000.0f / 9.0f : 1000.0f;
  // Band centres in hundredths of a Bark. The limit of 24 keeps hi / 100 and lo / 100 within the
  // 25 entries of QuietDb.
  int32_t bark[22];
  for (int32_t b = 0; b < p.Bands; ++b) {
    const double f0 = p.Bounds[b] * (Rate / 2.0) / lines, f1 = p.Bounds[b + 1] * (Rate / 2.0) / lines;
    bark[b] = int32_t(std::min(24.0, (Bark(f0) + Bark(f1)) / 2) * 100);
  }
  for (int32_t b = 0; b < p.Bands; ++b) {
    const double up = b > 0 ? (bark[b] - bark[b - 1]) / 100.0 : 0,
                 down = b + 1 < p.Bands ? (bark[b + 1] - bark[b]) / 100.0 : 0;
    // Masking falls by 15 dB per Bark towards higher bands and by 30 dB towards lower ones: for
    // neighbours one Bark apart, Up is 0.0316 and Down 0.001.
    p.Up[b] = b > 0 ? float(std::pow(10.0, -1.5 * up)) : 0.0f;
    p.Down[b] = b + 1 < p.Bands ? float(std::pow(10.0, -3.0 * down)) : 0.0f;
    const int32_t hi = b + 1 < p.Bands ? (bark[b] + bark[b + 1]) / 2 : bark[b];
    const int32_t lo = b > 0 ? (bark[b] + bark[b - 1]) / 2 : bark[b] / 2;
    // The more sensitive edge of the band decides. The level is then multiplied by the band's
    // width, because it is compared with an energy summed over all its lines.
    const float L = std::min(QuietDb[std::min(24, hi / 100)], QuietDb[std::min(24, lo / 100)]);
    p.Quiet[b] = float(std::pow(10.0, (L - 70.0) / 10.0) * (p.Bounds[b + 1] - p.Bounds[b]) * 16887.8);
  }
}

// Intensity weight pairs (a for the first channel, b for the second) of unit power.
struct TIsTable {
  int32_t Count;
  float A[31], B[31];
  int32_t Signed[31];  // the signed step a position stands for
};

const TIsTable& IsTable(bool Mpeg1) {
  static const TIsTable t1 = [] {
    TIsTable t{};
    t.Count = 7;
    // Position 0 leaves only the second channel, 3 weighs both alike and 6 leaves only the first.
    for (int32_t k = 0; k < 7; ++k) {
      t.A[k] = float(std::sin(k * M_PI / 12.0));
      t.B[k] = float(std::cos(k * M_PI / 12.0));
      t.Signed[k] = k;
    }
    return t;
  }();
  // MPEG-2 and 2.5: positions 0..14 but 7. Decoders read 7, or 16 and above, as "no
  // position" whatever the scalefactor's width; these positions every decoder reads alike.
  static const TIsTable t2 = [] {
    TIsTable t{};
    t.Count = 15;
    for (int32_t p = 0; p < 31; ++p) {
      // Position 1 gives r = 0.707, so A = 0.577, B = 0.816 and step -1; position 2 swaps the
      // weights and is step +1. The signed steps run from one side to the other, which the
      // position numbers do not, so a jump can be measured in them.
      const int32_t n = (p + 1) / 2;
      const double r = std::pow(2.0, -n / 2.0), norm = std::sqrt(1.0 + r * r);
      // Odd positions make the first channel quieter, even ones the second.
      const double a = p % 2 ? r / norm : 1.0 / norm, b = p % 2 ? 1.0 / norm : r / norm;
      t.A[p] = float(p ? a : std::sqrt(0.5));
      t.B[p] = float(p ? b : std::sqrt(0.5));
      t.Signed[p] = p % 2 ? -n : n;
    }
    return t;
  }();
  return Mpeg1 ? t1 : t2;
}

}  // namespace

struct AnalysisState {
  uint32_t Rate = 0, Bitrate = 0;
  int32_t Channels = 1;
  int32_t Version = 0;
  bool MsAllowed = false, IsAllowed = false;
  float Ring[2][RingSize + RingMirror] = {};
  int32_t WritePos = StartOffset, ReadPos = 0;
  TBlockParams Long, Short;
  TChannel Ch[2];
  int32_t IsPrev[EncBMaxBands] = {};
  // PrevMs is the last granule's own verdict and serves the hysteresis; FrameMs and FrameIs are
  // set at granule 0 and bind the frame's other granule too.
  int32_t PrevMs = 0, FrameMs = 0, FrameIs = 0;
};

namespace EncBAnalysisDetail {

// Hist must hold 480 + 576 samples: step 0 reads entries 0 to 511 and step 17 reads 544 to 1055.
// Out receives 18 time steps of 32 subbands.
void Polyphase(const float* Hist, float (*Out)[32]) {
  const TFilterTables& tb = Tables();
  for (int32_t t = 0; t < 18; ++t) {
    const float* base = Hist + 448 + 32 * t;
    float yr[64];
    for (int32_t i = 0; i < 64; ++i) yr[i] = tb.PolyWin[0][i] * base[i];
    for (int32_t j = 1; j < 8; ++j) {
      const float* x = base - 64 * j;
      const float* w = tb.PolyWin[j];
      for (int32_t i = 0; i < 64; ++i) yr[i] += w[i] * x[i];
    }
    // Y[i] = yr[63 - i]; fold the 64 values onto the 32 of a cosine transform.
    float a[32];
    // The cosine is even in n, zero at n = 32 and changes sign between n and 64 - n. Terms
    // therefore pair as sums up to n = 16 and as differences above it, and yr[15], which falls on
    // n = 32, drops out.
    a[0] = yr[47];
    for (int32_t n = 1; n <= 16; ++n) a[n] = yr[47 - n] + yr[47 + n];
    for (int32_t n = 17; n < 32; ++n) a[n] = yr[47 - n] - yr[n - 17];
    float s[32] = {};
    for (int32_t n = 0; n < 32; ++n) {
      const float v = a[n];
      const float* m = tb.Matrix[n];
      for (int32_t k = 0; k < 32; ++k) s[k] += v * m[k];
    }
    // Odd subbands leave the filterbank with their spectrum reversed; negating every second time
    // step turns it round, so that MDCT lines rise in frequency.
    if (t & 1)
      for (int32_t k = 1; k < 32; k += 2) s[k] = -s[k];
    // A fixed-size store the compiler folds into the loop above: the vector copy is slower here.
    std::memcpy(Out[t], s, sizeof s);
  }
}

const uint16_t* LongBounds(uint32_t Rate) { return MpegTables::SfbLong[SfbIndex(Rate)]; }
const uint16_t* ShortBounds(uint32_t Rate) { return MpegTables::SfbShort[SfbIndex(Rate)]; }

void QuietThresholds(uint32_t Rate, bool Short, float* Out) {
  TBlockParams p;
  // The quiet levels do not depend on the lowpass, so half the rate will do. Out needs room for 22
  // long or 13 short bands.
  SetupBlock(p, Short, Rate, float(Rate) / 2);
  VecCopy(p.Quiet, Out, p.Bands);
}

}  // namespace EncBAnalysisDetail

AnalysisState* AnalysisCreate(uint32_t Rate, uint32_t Bitrate, int32_t Channels, float Lowpass, bool NoIntensity) {
  auto* s = new (std::nothrow) AnalysisState();
  // Null means that memory ran out; otherwise the caller owns the state and ends it with
  // AnalysisDelete.
  if (!s) return nullptr;
  Tables();
  s->Rate = Rate;
  s->Bitrate = Bitrate;
  s->Channels = Channels;
  s->Version = Rate >= 32000 ? 0 : Rate >= 16000 ? 1 : 2;
  s->MsAllowed = Channels == 2 && Bitrate < 160000;
  s->IsAllowed = Channels == 2 && Bitrate <= 96000 && !NoIntensity;
  SetupBlock(s->Long, false, Rate, Lowpass);
  SetupBlock(s->Short, true, Rate, Lowpass);
  for (TChannel& c : s->Ch) VecFill(NoPreEcho, c.PreEcho, EncBMaxBands);
  // Both values stand for equal weights, 3 in the MPEG-1 table and 0 in the other, and give the
  // position search a valid place to start.
  VecFill2(s->Version == 0 ? 3 : 0, s->IsPrev, EncBMaxBands);
  return s;
}

void AnalysisDelete(AnalysisState* State) { delete State; }

// Right is read only with two channels. AnalyseGranule needs 720 unread samples, so 576 must be
// fed before the first call; more than 1872 unread, the leading zeros included, would overwrite
// samples still to be used.
void AnalysisFeed(AnalysisState* s, const float* Left, const float* Right, int32_t Count) {
  for (int32_t c = 0; c < s->Channels; ++c) {
    const float* in = c ? Right : Left;
    float* ring = s->Ring[c];
    int32_t w = s->WritePos;
    for (int32_t i = 0; i < Count; ++i) {
      ring[w] = in[i];
      if (w < RingMirror) ring[w + RingSize] = in[i];
      if (++w == RingSize) w = 0;
    }
  }
  // Moved once, after the loop, because both channels write from the same position.
  s->WritePos = (s->WritePos + Count) % RingSize;
}

namespace {

// Transient detection on the look-ahead; true for an attack.
bool DetectAttack(TChannel& c, const float* x) {
  // The least energy of an attack: over 192 samples it equals an RMS of about 495 after the
  // high-pass.
  constexpr float T = 4.711e7f;
  float e[3] = {};
  float px = c.HpX, py = c.HpY;
  for (int32_t third = 0; third < 3; ++third) {
    float sum = 0;
    for (int32_t i = 0; i < 192; ++i) {
      const float v = x[third * 192 + i];
      const float y = 0.7548f * (v - px) + 0.5095f * py;
      px = v;
      py = y;
      sum += y * y;
    }
    e[third] = sum;
  }
  c.HpX = px;
  c.HpY = py;
  const float E0 = e[0], E1 = e[1], E2 = e[2], P1 = c.PrevE1, P2 = c.PrevE2;
  // Some third must hold more than four times the energy of each of the two thirds before it; for
  // the first thirds, these reach back into the previous granule through P1 and P2.
  bool attack = (E2 / 4 > E1 && E2 / 4 > E0 && E2 > T) || (E0 < E1 / 4 && E1 / 4 > P2 && E1 > T) ||
                (P2 < E0 / 4 && E0 / 4 > P1 && E0 > T);
  // After an attack, a steep fall extends the short blocks by one granule: E0 = 1e8 followed by E1
  // = 2e7 qualifies, as 2.5e7 exceeds 2e7. Clearing Carry stops a second extension.
  if (!attack && c.Carry) {
    attack = (E0 > T && E0 / 4 > E1) || (P2 > T && P2 / 4 > E0);
    c.Carry = false;
  } else {
    c.Carry = attack;
  }
  c.PrevE1 = E1;
  c.PrevE2 = E2;
  return attack;
}

// The MDCT of one channel's granule (previous and current subband samples) into Xr, in
// the filterbank's order (short blocks: line 18 sb + 3 k + window).
void Mdct(const TChannel& c, int32_t Type, float* Xr) {
  const TFilterTables& tb = Tables();
  const float(*prev)[32] = c.Sub[c.Cur ^ 1];
  const float(*cur)[32] = c.Sub[c.Cur];
  // Rows 0 to 17 are the previous granule and 18 to 35 the current one, which gives the half
  // overlap of the 36-sample window.
  auto row = [&](int32_t n) { return n < 18 ? prev[n] : cur[n - 18]; };
  if (Type != BT_SHORT) {
    float x[18][32] = {};
    for (int32_t n = 0; n < 36; ++n) {
      const float* z = row(n);
      const float* m = tb.LongMdct[Type][n];
      for (int32_t k = 0; k < 18; ++k) {
        const float f = m[k];
        for (int32_t sb = 0; sb < 32; ++sb) x[k][sb] += f * z[sb];
      }
    }
    for (int32_t sb = 0; sb < 32; ++sb)
      for (int32_t k = 0; k < 18; ++k) Xr[18 * sb + k] = x[k][sb];
    // Alias reduction across the 31 subband borders; short blocks return without it.
    for (int32_t sb = 1; sb < 32; ++sb) {
      float* a = Xr + 18 * sb;
      for (int32_t i = 0; i < 8; ++i) {
        const float lo = a[-1 - i], hi = a[i];
        a[-1 - i] = lo * tb.AliasCs[i] + hi * tb.AliasCa[i];
        a[i] = hi * tb.AliasCs[i] - lo * tb.AliasCa[i];
      }
    }
    return;
  }
  for (int32_t w = 0; w < 3; ++w) {
    float x[6][32] = {};
    for (int32_t n = 0; n < 12; ++n) {
      // The three windows take rows 6-17, 12-23 and 18-29, the middle of the 36 rows.
      const float* z = row(6 + 6 * w + n);
      for (int32_t k = 0; k < 6; ++k) {
        const float f = tb.ShortMdct[n][k];
        for (int32_t sb = 0; sb < 32; ++sb) x[k][sb] += f * z[sb];
      }
    }
    for (int32_t sb = 0; sb < 32; ++sb)
      for (int32_t k = 0; k < 6; ++k) Xr[18 * sb + 3 * k + w] = x[k][sb];
  }
}

// E and T are interleaved as band * Windows + window. Only coded bands are written, so the
// caller's 1e20 remains in the others.
void Thresholds(const TBlockParams& p, const float* E, float* T, int32_t Windows) {
  for (int32_t w = 0; w < Windows; ++w) {
    float t[22], o[22];
    const int32_t n = p.Coded;
    // The factor puts the threshold 29 dB below the band's energy; the two loops after it spread
    // thresholds to higher and then to lower bands.
    for (int32_t b = 0; b < n; ++b) t[b] = std::min(E[b * Windows + w] * 0.0012589254f, p.Cap);
    for (int32_t b = 1; b < n; ++b) t[b] = std::max(t[b], t[b - 1] * p.Up[b]);
    for (int32_t b = n - 2; b >= 0; --b) t[b] = std::max(t[b], t[b + 1] * p.Down[b]);
    for (int32_t b = 0; b < n; ++b) {
      const float l = b > 0 ? t[b - 1] : 0.0f, r = b + 1 < n ? t[b + 1] : 0.0f, m = std::max(l, r);
      // A band that stands above both neighbours is lowered to the larger of them, but by no more
      // than a factor of five: 10 between 4 and 1 becomes 4, and between 1 and 1 it becomes 2.
      o[b] = (n > 1 && t[b] > m) ? std::max(m, 0.2f * t[b]) : t[b];
    }
    FVecMaxStride(o, 1, p.Quiet, 1, T + w, Windows, n);
  }
}

}  // namespace

void AnalyseGranule(AnalysisState* s, int32_t GranuleIndex, GranuleAnalysis* Out) {
  const int32_t nch = s->Channels;
  // Block types, decided on the look-ahead, joined across the channels.
  int32_t type[2] = {BT_LONG, BT_LONG};
  for (int32_t c = 0; c < nch; ++c) {
    TChannel& ch = s->Ch[c];
    const bool attack = DetectAttack(ch, s->Ring[c] + s->ReadPos + StartOffset);
    int32_t cur = ch.NextType;
    // A start block must lead into a short one, so the type is settled a granule ahead. One attack
    // in a quiet passage gives start, short, stop and then long; an attack seen during a planned
    // stop block turns that into a short one.
    if (attack) {
      ch.NextType = BT_SHORT;
      if (cur == BT_LONG)
        cur = BT_START;
      else if (cur == BT_STOP)
        cur = BT_SHORT;
    } else {
      ch.NextType = cur == BT_SHORT ? BT_STOP : BT_LONG;
    }
    type[c] = cur;
  }
  if (nch == 2) type[0] = type[1] = JointType[type[0]][type[1]];

  for (int32_t c = 0; c < nch; ++c) {
    TChannel& ch = s->Ch[c];
    EncBChannelAnalysis& a = Out->Ch[c];
    // Polyphase analysis of the next 576 samples into the current subband block.
    VecCopy(ch.Hist + 576, ch.Hist, History);
    VecCopy(s->Ring[c] + s->ReadPos, ch.Hist + History, 576);
    // Swaps the two subband blocks: the last granule's becomes the previous half for Mdct, and the
    // older one is overwritten.
    ch.Cur ^= 1;
    EncBAnalysisDetail::Polyphase(ch.Hist, ch.Sub[ch.Cur]);
    float xr[576];
    Mdct(ch, type[c], xr);

    const bool isShort = type[c] == BT_SHORT;
    const TBlockParams& p = isShort ? s->Short : s->Long;
    a.BlockType = type[c];
    if (!isShort) {
      a.BandCount = EncBLongBands;
      a.CodedBands = p.Coded;
      for (int32_t b = 0; b <= EncBLongBands; ++b) a.Start[b] = p.Bounds[b];
      for (int32_t i = 0; i < 576; ++i) a.Spectrum[i] = float(i) < p.LowpassLine ? xr[i] : 0.0f;
    } else {
      a.BandCount = EncBMaxBands;
      a.CodedBands = p.Coded * 3;
      for (int32_t b = 0; b < EncBShortBands; ++b) {
        const int32_t lo = p.Bounds[b], width = p.Bounds[b + 1] - lo;
        for (int32_t w = 0; w < 3; ++w) {
          // Regroups interleaved short lines so that each window of a band is contiguous. With lo
          // = 4 and width = 4, window 2 starts at 12 + 8 = 20 and takes xr[14], xr[17], xr[20] and
          // xr[23].
          a.Start[b * 3 + w] = 3 * lo + w * width;
          for (int32_t j = 0; j < width; ++j)
            a.Spectrum[3 * lo + w * width + j] = float(lo + j) < p.LowpassLine ? xr[3 * (lo + j) + w] : 0.0f;
        }
      }
      a.Start[EncBMaxBands] = 576;
    }
    for (int32_t b = 0; b < a.BandCount; ++b) {
      float e = 0;
      // Summed in single precision: the vector energy's extended sum would change the thresholds.
      if (b < a.CodedBands)
        for (int32_t i = a.Start[b]; i < a.Start[b + 1]; ++i) e += a.Spectrum[i] * a.Spectrum[i];
      a.Energy[b] = e;
      a.Threshold[b] = 1e20f;
    }
    Thresholds(p, a.Energy, a.Threshold, isShort ? 3 : 1);
    for (int32_t b = 0; b < a.BandCount; ++b) a.Quiet[b] = p.Quiet[isShort ? b / 3 : b];
    // Pre-echo control against the previous granule's thresholds.
    if (type[c] == BT_STOP) VecFill(NoPreEcho, ch.PreEcho, EncBMaxBands);
    float raw[EncBMaxBands];
    VecCopy(a.Threshold, raw, a.BandCount);
    for (int32_t b = 0; b < a.CodedBands; ++b)
      a.Threshold[b] = std::max(std::min(a.Threshold[b], 3.0f * ch.PreEcho[b]), 0.001f * a.Threshold[b]);
    // The next granule is short and cannot use long-band limits. In the other branch the unlimited
    // thresholds are stored, so that one granule's limit does not tighten the next.
    if (type[c] == BT_START)
      VecFill(NoPreEcho, ch.PreEcho, EncBMaxBands);
    else
      VecCopy(raw, ch.PreEcho, a.BandCount);
  }

  Out->MidSide = 0;
  Out->Intensity = 0;
  if (nch == 1) {
    s->ReadPos = (s->ReadPos + 576) % RingSize;
    return;
  }

  EncBChannelAnalysis& L = Out->Ch[0];
  EncBChannelAnalysis& R = Out->Ch[1];
  const bool isShort = type[0] == BT_SHORT;
  const int32_t windows = isShort ? 3 : 1;
  const int32_t coded = isShort ? s->Short.Coded : s->Long.Coded;
  const int32_t top = isShort ? EncBShortBands - 1 : EncBLongBands - 1;

  // Intensity positions and start per window.
  float residual[EncBMaxBands] = {};
  int32_t pos[EncBMaxBands];
  IVecCopy(s->IsPrev, pos, EncBMaxBands);
  for (int32_t w = 0; w < 3; ++w) Out->IsStart[w] = coded;
  if (s->IsAllowed) {
    const TIsTable& tab = IsTable(s->Version == 0);
    const int32_t maxJump = s->Version == 0 ? 1 : 4;
    for (int32_t w = 0; w < windows; ++w) {
      for (int32_t b = 7; b < coded; ++b) {
        const int32_t k = b * windows + w;
        // The highest band copies the position just found below it. Its residual stays 0, so it
        // never stops the search for the start.
        if (b == top) {
          pos[k] = pos[(b - 1) * windows + w];
        } else {
          double el = 0, er = 0, x = 0;
          for (int32_t i = L.Start[k]; i < L.Start[k + 1]; ++i) {
            el += double(L.Spectrum[i]) * L.Spectrum[i];
            er += double(R.Spectrum[i]) * R.Spectrum[i];
            x += double(L.Spectrum[i]) * R.Spectrum[i];
          }
          const int32_t prev = tab.Signed[s->IsPrev[k]];
          double best = 0;
          int32_t bestP = -1;
          for (int32_t p = 0; p < tab.Count; ++p) {
            // Limiting the step keeps the stereo image from leaping between granules. The previous
            // position itself qualifies, so bestP is always found.
            if (std::abs(tab.Signed[p] - prev) > maxJump || (s->Version != 0 && p == 7)) continue;
            const double a = tab.A[p], bb = tab.B[p];
            // This is the energy of B * L - A * R, the part lost when both channels are rebuilt
            // from one; it is zero when L and R stand in the ratio A to B.
            const double r = bb * bb * el + a * a * er - 2 * a * bb * x;
            if (bestP < 0 || r < best) best = r, bestP = p;
          }
          pos[k] = bestP;
          residual[k] = float(std::max(0.0, best));
        }
      }
      // The start: the lowest band of the run at the top that the error leaves masked.
      int32_t start = coded;
      for (int32_t b = coded - 1; b >= 7; --b) {
        const int32_t k = b * windows + w;
        // Counts the lost energy 27 dB down, then compares its share in each channel with that
        // channel's threshold.
        const float err = residual[k] * 0.0019952623f;
        if (err * tab.A[pos[k]] > R.Threshold[k] || err * tab.B[pos[k]] > L.Threshold[k]) break;
        start = b;
      }
      Out->IsStart[w] = start;
    }
    // Kept even if the frame ends up without intensity stereo, so the next search follows the
    // signal.
    IVecCopy(pos, s->IsPrev, EncBMaxBands);
  }

  // Mid/side decision: decided at the frame's first granule.
  int32_t ms = 0;
  float mEnergy[EncBMaxBands], sEnergy[EncBMaxBands], msThr[EncBMaxBands];
  double pl = 0, pm = 0;
  if (s->MsAllowed) {
    for (int32_t k = 0; k < L.BandCount; ++k) {
      if (k / windows >= coded) {
        mEnergy[k] = sEnergy[k] = 0;
        msThr[k] = 1e20f;
        continue;
      }
      float em = 0, es = 0;
      for (int32_t i = L.Start[k]; i < L.Start[k + 1]; ++i) {
        const float a = L.Spectrum[i], b = R.Spectrum[i];
        em += (a + b) * (a + b);
        es += (a - b) * (a - b);
      }
      mEnergy[k] = em * 0.5f;
      sEnergy[k] = es * 0.5f;
      msThr[k] = 1.5f * std::min(L.Threshold[k], R.Threshold[k]);
      // Each band costs the logarithm of its energy over its threshold, and nothing when masked;
      // pl sums this for left and right, pm for mid and side.
      pl += std::log2(std::max(1.0, double(L.Energy[k]) / L.Threshold[k])) +
            std::log2(std::max(1.0, double(R.Energy[k]) / R.Threshold[k]));
      pm += std::log2(std::max(1.0, double(mEnergy[k]) / msThr[k])) +
            std::log2(std::max(1.0, double(sEnergy[k]) / msThr[k]));
    }
    // Hysteresis against flipping: with pl = 100, mid/side starts below 94 and, once on, lasts
    // while pm is below 114.
    ms = pm < (s->PrevMs ? 1.14 : 0.94) * pl ? 1 : 0;
    if (GranuleIndex == 0) s->FrameMs = ms;
    s->PrevMs = ms;
    ms = s->FrameMs;
  }
  if (GranuleIndex == 0) {
    bool any = false, below = true;
    for (int32_t w = 0; w < windows; ++w) {
      any = any || Out->IsStart[w] < coded;
      below = below && Out->IsStart[w] < top;
    }
    // MPEG-2 and 2.5: the highest band takes the position of the band below it, and a
    // second channel that has data there would lend it a scalefactor that decoders read
    // as a position each their own way; so every window's start lies below the highest
    // band.
    bool is = s->IsAllowed && any && (s->Version == 0 || below);
    if (is && ms && s->Version != 0) {
      // Frames with intensity stereo code the bands below its start as left and right (see
      // the quantiser), without mid/side: of the two, the one with the smaller perceptual
      // entropy is taken, intensity bands counted as their louder channel.
      double pi = 0;
      for (int32_t k = 0; k < L.BandCount && k / windows < coded; ++k) {
        const double l = std::max(1.0, double(L.Energy[k]) / L.Threshold[k]);
        const double r = std::max(1.0, double(R.Energy[k]) / R.Threshold[k]);
        pi += k / windows >= Out->IsStart[k % windows] ? std::log2(std::max(l, r)) : std::log2(l) + std::log2(r);
      }
      is = pi < pm;
    }
    s->FrameIs = is;
  }
  const int32_t is = s->FrameIs;
  // MPEG-2 and 2.5 frames with intensity stereo use no mid/side (see above).
  if (is && s->Version != 0) ms = 0;

  // The intensity bands' single channel, from left and right before any mid/side.
  float isLines[576];
  float isEnergy[EncBMaxBands] = {}, isThr[EncBMaxBands] = {};
  if (is) {
    const bool mpeg1 = s->Version == 0;
    const TIsTable& tab = IsTable(mpeg1);
    for (int32_t w = 0; w < windows; ++w)
      for (int32_t b = Out->IsStart[w]; b < coded; ++b) {
        const int32_t k = b * windows + w;
        const float a = tab.A[pos[k]], bb = tab.B[pos[k]];
        // Offsets the decoder's gains, which add up to 1 in MPEG-1 and give the louder channel 1
        // otherwise. For equal channels of value v, MPEG-1 has m = 1.414 and a line of 2v, which
        // the decoder halves for each side.
        const float m = std::sqrt(mpeg1 ? 1 + 2 * a * bb : std::max(a * a, bb * bb));
        float e = 0;
        for (int32_t i = L.Start[k]; i < L.Start[k + 1]; ++i) {
          isLines[i] = m * (a * L.Spectrum[i] + bb * R.Spectrum[i]);
          e += isLines[i] * isLines[i];
        }
        isEnergy[k] = e;
        // The more demanding channel sets the threshold: ratios of 40 / 4 = 10 and 30 / 10 = 3
        // with e = 50 give 50 / 10 = 5.
        const float ratio = std::max(L.Energy[k] / L.Threshold[k], R.Energy[k] / R.Threshold[k]);
        isThr[k] = ratio > 0 ? e / ratio : L.Threshold[k];
      }
  }
  if (ms) {
    for (int32_t i = 0; i < 576; ++i) {
      const float a = L.Spectrum[i], b = R.Spectrum[i];
      L.Spectrum[i] = (a + b) * 0.70710677f;
      R.Spectrum[i] = (a - b) * 0.70710677f;
    }
    for (int32_t k = 0; k < L.BandCount; ++k) {
      L.Energy[k] = mEnergy[k];
      R.Energy[k] = sEnergy[k];
      L.Threshold[k] = R.Threshold[k] = msThr[k];
    }
  }
  if (is) {
    for (int32_t w = 0; w < windows; ++w)
      for (int32_t b = Out->IsStart[w]; b < coded; ++b) {
        const int32_t k = b * windows + w;
        for (int32_t i = L.Start[k]; i < L.Start[k + 1]; ++i) {
          // Comes after the mid/side step on purpose: these bands must replace the sums and
          // differences it left, and the second channel carries nothing there.
          L.Spectrum[i] = isLines[i];
          R.Spectrum[i] = 0;
        }
        L.Energy[k] = isEnergy[k];
        L.Threshold[k] = isThr[k];
        R.Energy[k] = 0;
      }
  }
  Out->MidSide = ms;
  Out->Intensity = is;
  IVecCopy(pos, Out->IsPos, EncBMaxBands);
  s->ReadPos = (s->ReadPos + 576) % RingSize;
}
