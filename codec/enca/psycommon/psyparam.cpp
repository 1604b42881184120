/*
 * Builds the masking model's parameter set for one block type, sample rate and bit rate.
 * CreatePsyParam first fills the band layout, threshold and coding parts from built-in tables
 * through three lookups, then lets registry keys replace single values, and last turns the
 * resulting frequencies into line counts. That order matters, because each step works on what the
 * one before left behind. Two separate helpers map a frequency to a scale factor band.
 */
#include "psyparam.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "mpegaudio/MpegAudioTables.h"
#include "registry.h"

namespace {

// Per-Bark curves, Bark 0 first.
struct TCurve {
  float V[25];
};
TCurve Curve(std::initializer_list<std::pair<int32_t, float>> Runs) {
  // Runs of (count, value).
  TCurve c{};
  // Entries the runs do not reach stay 0, and anything past 25 is dropped. The runs {1, 5}, {19,
  // 0}, {1, 3} set entry 0 to 5, entries 1 to 19 to 0 and entry 20 to 3.
  int32_t i = 0;
  for (const auto& r : Runs)
    for (int32_t k = 0; k < r.first && i < 25; ++k) c.V[i++] = r.second;
  return c;
}
// clang-format off
const TCurve Q1 = Curve({{1, 30}, {1, 30}, {1, 20}, {1, 10}, {1, 10}, {1, 5}, {14, 0}, {1, 3}, {1, 5}, {1, 10}, {1, 20}, {1, 30}});
// The Q curves are used for Quiet, the B curves for Bmax and the F curves for Fixed. The counts of
// a curve must add up to 25, or its upper Bark values shift or fall back to 0.
const TCurve Q2 = Curve({{1, 15}, {1, 10}, {1, 7}, {1, 2}, {16, 0}, {1, 3}, {1, 5}, {1, 10}, {1, 20}, {1, 30}});
const TCurve Q3 = Curve({{1, 5}, {19, 0}, {1, 3}, {1, 5}, {1, 10}, {1, 20}, {1, 30}});
const TCurve B1 = Curve({{25, 0}});
const TCurve B2 = Curve({{2, 20}, {2, 15}, {1, 10}, {1, 5}, {19, 0}});
const TCurve B3 = Curve({{4, 24}, {5, 20}, {2, 18}, {2, 12}, {1, 6}, {2, 3}, {9, 0}});
const TCurve B4 = Curve({{2, 24}, {3, 20}, {1, 18}, {1, 12}, {1, 6}, {2, 3}, {15, 0}});
const TCurve F1 = Curve({{13, 10}, {2, 12}, {1, 13}, {1, 14}, {1, 15}, {1, 20}, {1, 25}, {1, 28}, {1, 35}, {1, 40}, {2, 50}});
const TCurve F2 = Curve({{19, 10}, {1, 15}, {2, 20}, {1, 30}, {1, 40}, {1, 50}});
const TCurve F3 = Curve({{9, 15}, {5, 18}, {5, 20}, {1, 25}, {1, 28}, {1, 30}, {3, 40}});
// clang-format on

struct TThrRow {
  // Bit rate per channel, both ends included.
  int32_t Lo, Hi;
  float Tone, QuietOffset;
  // Curves are shared between rows by pointer; LookupThrParam copies their values, so changing a
  // ThrParam leaves the table as it is.
  const TCurve *Quiet, *Bmax;
  float MaskLow, MaskHigh, Chaos;
  int32_t FixedBand;
  const TCurve* Fixed;
  float Tmn, Nmt, RpMin, Rpre, Second;
  int32_t CbMode, Method;
};
// Long and short set of each bit-rate range.
const TThrRow ThrRows[10][2] = {
    {{8000, 12000, 2500, 30, &Q1, &B1, 1.5f, 1, 1, 62, &F1, 8, 4, 0, 4, 32, 0, 3},
     {8000, 12000, 2500, 30, &Q1, &B1, 1.5f, 1, 1, 45, &F2, 10, 5, 0.05f, 6, 10000000, 0, 3}},
    {{12001, 20000, 4700, 30, &Q2, &B1, 2, 1, 1, 62, &F1, 15, 6, 0, 8, 128, 6, 3},
     {12001, 20000, 4800, 30, &Q2, &B1, 2, 1, 1, 45, &F2, 12, 6, 0.1f, 8, 10000, 0, 3}},
    {{20001, 28000, 3000, 30, &Q2, &B1, 2, 1, 1, 62, &F1, 18, 7, 0, 6, 32, 6, 3},
     {20001, 28000, 3000, 30, &Q2, &B1, 2, 1, 1, 45, &F2, 18, 7, 0.1f, 8, 100000, 0, 3}},
    {{28001, 36000, 5000, 30, &Q2, &B1, 2, 1.4f, 1, 62, &F1, 18, 7, 0, 6, 16, 6, 3},
     {28001, 36000, 5000, 30, &Q2, &B1, 2, 1.4f, 1, 45, &F2, 18, 7, 0.1f, 16, 10000, 0, 3}},
    {{36001, 44400, 6800, 30, &Q2, &B2, 2, 1, 1, 62, &F1, 18, 7, 0, 3, 12, 6, 3},
     {36001, 44400, 6800, 30, &Q2, &B2, 2, 1, 1, 45, &F2, 18, 7, 0.01f, 4, 32, 0, 3}},
    {{44001, 52000, 6800, 30, &Q2, &B2, 2, 1, 1, 62, &F1, 18, 9, 0, 2, 8, 0, 3},
     {44001, 52000, 6800, 30, &Q2, &B3, 2, 1, 1, 45, &F2, 18, 6, 0.01f, 4, 32, 0, 3}},
    {{52001, 72000, 9500, 30, &Q2, &B2, 2, 1, 1, 62, &F1, 18, 9, 0, 2, 8, 0, 0},
     {52001, 72000, 9500, 30, &Q2, &B3, 2, 1, 1, 45, &F2, 18, 6, 0.01f, 4, 32, 0, 0}},
    {{72001, 96000, 6000, 36, &Q3, &B4, 3, 1.5f, 0.4f, 59, &F1, 30, 9, 0, 2, 8, 0, 3},
     {72001, 96000, 6000, 36, &Q3, &B4, 3, 1.5f, 0.4f, 20, &F3, 30, 9, 0.0031f, 4, 32, 0, 3}},
    {{96001, 128000, 6000, 42, &Q3, &B4, 3, 1.5f, 0.4f, 59, &F1, 30, 14, 0, 2, 8, 0, 3},
     {96001, 128000, 6000, 42, &Q3, &B4, 3, 1.5f, 0.4f, 20, &F3, 30, 14, 0.0031f, 4, 16, 0, 3}},
    {{128001, 320000, 6000, 54, &Q3, &B4, 5, 2, 0.4f, 59, &F1, 30, 18, 0, 2, 8, 0, 3},
     {128001, 320000, 6000, 54, &Q3, &B4, 5, 2, 0.4f, 20, &F3, 30, 18, 0.001f, 2, 16, 0, 3}},
};

struct TCodRow {
  // Sample rates, both ends included. A row whose Lo and Hi are 0 matches no bit rate: it closes
  // the group of its sample rate and gives the row before it an end point for interpolation.
  int32_t RateLo, RateHi;
  uint32_t Lo, Hi;  // bit/s per channel, upper end excluded
  float Bandwidth, Stereo;
};
// clang-format off
const TCodRow CodRows[38] = {
    {8000, 8000, 8000, 16000, 3000, 3500},         {8000, 8000, 16000, 320001, 4000, 4000},
    {8000, 8000, 0, 0, 4000, 4000},                {11025, 12000, 8000, 16000, 2900, 3500},
    {11025, 12000, 16000, 24000, 4300, 5200},      {11025, 12000, 24000, 320001, 6000, 6000},
    {11025, 12000, 0, 0, 6000, 6000},              {16000, 16000, 8000, 16000, 3000, 3500},
    {16000, 16000, 16000, 24000, 4100, 5300},      {16000, 16000, 24000, 32000, 6500, 7500},
    {16000, 16000, 32000, 320001, 8000, 8000},     {16000, 16000, 0, 0, 8000, 8000},
    {22050, 24000, 8000, 16000, 3000, 3500},       {22050, 24000, 16000, 24000, 4000, 5500},
    {22050, 24000, 24000, 32000, 6500, 7500},      {22050, 24000, 32000, 40000, 8000, 10500},
    {22050, 24000, 40000, 48000, 9500, 12000},     {22050, 24000, 48000, 56000, 11000, 12000},
    {22050, 24000, 56000, 320001, 12000, 12000},   {22050, 24000, 0, 0, 12000, 12000},
    {32000, 32000, 16000, 24000, 4000, 5000},      {32000, 32000, 24000, 32000, 6500, 7500},
    {32000, 32000, 32000, 40000, 8000, 10000},     {32000, 32000, 40000, 48000, 9500, 12000},
    {32000, 32000, 48000, 56000, 11000, 14000},    {32000, 32000, 56000, 80000, 14000, 14500},
    {32000, 32000, 80000, 320001, 16000, 16000},   {32000, 32000, 0, 0, 16000, 16000},
    {44100, 48000, 16000, 24000, 4000, 5000},      {44100, 48000, 24000, 32000, 6500, 7500},
    {44100, 48000, 32000, 40000, 8000, 10000},     {44100, 48000, 40000, 48000, 9500, 11500},
    {44100, 48000, 48000, 56000, 11000, 13500},    {44100, 48000, 56000, 64000, 12300, 14200},
    {44100, 48000, 64000, 80000, 13000, 15500},    {44100, 48000, 80000, 256000, 16000, 20000},
    {44100, 48000, 256000, 320001, 24000, 24000},  {44100, 48000, 0, 0, 24000, 24000},
};
// clang-format on

const int32_t Rates[9] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
// Indexed like Rates, so a new sample rate needs an entry at the same place in all three arrays.
const int32_t LineLimitLong[9] = {574, 522, 522, 522, 522, 540, 550, 524, 482};
const int32_t LineLimitShort[9] = {166, 174, 174, 174, 174, 184, 186, 180, 162};

// Compares exactly, so a rate that is even slightly off the nine listed ones gives -1.
int32_t RateIndex(float Rate) {
  for (int32_t i = 0; i < 9; ++i)
    if (float(Rates[i]) == Rate) return i;
  return -1;
}

// The registry keys of one set.
struct TKeys {
  // LongKeys and ShortKeys are filled by position. All fields are strings, so two swapped entries
  // would still compile and attach a key to the wrong parameter.
  const char *Nmt, *Tmn, *MaskLow, *MaskHigh, *NoHole, *Tone, *CbMode, *Method, *Comb, *RpMin, *Rpre, *PeMin, *PeMax,
      *MinBitSp, *MaxBitSp;
  const char *HNmt, *HTmn, *HNoHole, *HCbMode, *XCbMode, *HMethod, *XMethod, *HComb, *HRpMin, *HRpre, *HPeMin, *HPeMax,
      *HMinBitSp, *HMaxBitSp;
};
const char* const XNoHole = "disable the suspension hole in the spreading function";
const char* const XCbModeText =
    "Normally, the mean threshold of all cb's, fitting into one sfb is used in the adapt-process. Under certain "
    "circumstances it makes sense to use the minimum instead in the low frequency region. This parameter controls the "
    "number of sfb's which do so.";
// clang-format off
const TKeys LongKeys = {
    "NMT", "TMN", "masklow", "maskhigh", "maskNoHole", "TONE_LIMIT_FREQ", "CB_MODE", "CHAOS_METHOD",
    "TONE_COMB_LIMIT_FREQ", "rpmin", "rpre", "peMin", "peMax", "minBitSp", "maxBitSp",
    "Noise masking tone for long blocks", "Tone masking noise for long blocks",
    "no hole in spreading function for long blocks",
    "Number of sfb's where min. threshold is used in adapt (long)", XCbModeText, "chaos method for long blocks",
    "long block chaos method 0: euclidic dist., 1: fast euclidic dist., 2: peak filter, 3: fast peak filter, 4: "
    "combination of 0 and 2",
    "Frequency limit for which peak filter chaos method is calculated (only relevant for -CHAOS_METHOD 4)",
    "maximum preecho control impact (long blocks)", "Preecho control ratio (long blocks)",
    "bitres tuning: pe Min long block ", "bitres tuning: pe Max long block ", "bitres tuning: minBitSpend long block ",
    "bitres tuning: maxBitSpend  long block"};
// The suffix on each key lets short blocks be tuned apart from long ones. The spelling is mixed,
// _S for some and _s for others.
const TKeys ShortKeys = {
    "NMT_S", "TMN_S", "masklow_S", "maskhigh_S", "maskNoHole_S", "TONE_LIMIT_FREQ_S", "CB_MODE_S", "CHAOS_METHOD_S",
    "TONE_COMB_LIMIT_FREQ_S", "rpmin_s", "rpre_s", "peMin_s", "peMax_s", "minBitSp_s", "maxBitSp_s",
    "Noise masking tone for short blocks", "Tone masking noise for short blocks",
    "no hole in spreading function for short blocks",
    "Number of sfb's where min. threshold is used in adapt (short)", XCbModeText, "chaos method for short blocks",
    "short block chaos method 0: euclidic dist., 1: fast euclidic dist., 2: peak filter, 3: fast peak filter, 4: "
    "combination of 0 and 2",
    "Frequency limit for which peak filter chaos method is calculated (only relevant for -CHAOS_METHOD_S 4)",
    "maximum preecho control impact (short blocks)", "Preecho control ratio (short blocks)",
    "bitres tuning: pe Min short block ", "bitres tuning: pe Max short block ",
    "bitres tuning: minBitSpend  short block", "bitres tuning: maxBitSpend short block"};
// clang-format on

constexpr float FloatMax = 3.4028235e38f;

}  // namespace

bool LookupSfbParam(int32_t BlockType, float SampleRate, SfbParam* Out) {
  const int32_t r = RateIndex(SampleRate);
  if (r < 0 || !Out) return false;
  const bool isShort = BlockType == 2;
  int32_t table = 0;
  // The MPEG tables may list the rates in another order, so the row is found by value and not by
  // r.
  for (int32_t i = 0; i < 9; ++i)
    if (MpegTables::SfbRates[i] == uint32_t(Rates[r])) table = i;
  *Out = SfbParam{};
  Out->Lines = isShort ? 192 : 576;
  Out->ScaleBands = isShort ? 12 : 21;
  Out->LineLimit = isShort ? LineLimitShort[r] : LineLimitLong[r];
  // One more than ScaleBands: the last band takes the lines above the last band that has a scale
  // factor.
  Out->Bands = isShort ? 13 : 22;
  Out->Start[0] = 0;
  for (int32_t b = 0; b < Out->Bands; ++b) {
    Out->Width[b] = isShort ? MpegTables::SfbShort[table][b + 1] - MpegTables::SfbShort[table][b]
                            : MpegTables::SfbLong[table][b + 1] - MpegTables::SfbLong[table][b];
    // Start becomes a running sum, so Start[Bands] is the total number of lines, which the two
    // border functions below rely on.
    Out->Start[b + 1] = Out->Start[b] + Out->Width[b];
  }
  return true;
}

bool LookupThrParam(int32_t BlockType, int32_t BitratePerChannel, bool Stereo, ThrParam* Out) {
  // Block type 2 takes the short column; the other types share the long one.
  const int32_t kind = BlockType == 2 ? 1 : 0;
  for (const auto& rows : ThrRows) {
    const TThrRow& r = rows[kind];
    // The first matching row wins. This matters where ranges overlap: 44200 lies in both 36001 to
    // 44400 and 44001 to 52000 and takes the former, so reordering the rows would change results.
    if (BitratePerChannel < r.Lo || BitratePerChannel > r.Hi) continue;
    ThrParam& t = *Out;
    t = ThrParam{};
    t.ToneLimitFreq = r.Tone;
    t.QuietOffset = r.QuietOffset;
    std::copy(r.Quiet->V, r.Quiet->V + 25, t.Quiet);
    std::copy(r.Bmax->V, r.Bmax->V + 25, t.Bmax);
    if (Stereo) {
      const float floorDb[6] = {15, 15, 12, 12, 9, 6};
      // Raises the lowest six Bark values to a minimum for stereo and never lowers them. Curve B2
      // starts 20, 20, 15, 15, 10, 5 and changes in the last of these alone, from 5 to 6; the
      // all-zero B1 takes on the whole floor.
      for (int32_t i = 0; i < 6; ++i) t.Bmax[i] = std::max(t.Bmax[i], floorDb[i]);
    }
    t.NoDownward = 0;
    t.NoHole = 0;
    t.MaskLow = r.MaskLow;
    t.MaskHigh = r.MaskHigh;
    t.DefaultChaos = r.Chaos;
    t.FixedBand = r.FixedBand;
    std::copy(r.Fixed->V, r.Fixed->V + 25, t.Fixed);
    t.TmnLimit = r.Tmn;
    t.TmnBase = 60;
    t.TmnSlope = 0;
    t.Nmt = r.Nmt;
    t.Unused87 = (!kind && r.Lo >= 72001) ? 0.4f : 0.35f;
    t.OverrideFirst = -1;
    t.OverrideEnd = 4;
    // An equality test, so 40 applies to the range from 72001 to 96000 alone, for long and short
    // blocks; the higher ranges use 29 again.
    t.OverrideValue = r.Lo == 72001 ? 40.0f : 29.0f;
    t.RpMin = r.RpMin;
    // The table has a single value per row, spread over all 25 Bark entries.
    std::fill(t.Rpre, t.Rpre + 25, r.Rpre);
    t.SecondFactor = r.Second;
    t.CbMode = r.CbMode;
    t.ChaosMethod = r.Method;
    // With 0 here CombLines also comes out as 0, unless the registry supplies a limit.
    t.ToneCombLimitFreq = 0;
    return true;
  }
  return false;
}

bool LookupCodParam(int32_t BlockType, int32_t BitratePerChannel, float SampleRate, bool Stereo, CodParam* Out) {
  // A negative bit rate turns into a huge unsigned number and so matches no row.
  const uint32_t br = uint32_t(BitratePerChannel);
  // Stops one row early because the body reads row i + 1. The last row is a closing one that could
  // not match anyway.
  for (int32_t i = 0; i + 1 < 38; ++i) {
    const TCodRow& r = CodRows[i];
    // The groups from 32000 Hz upwards begin at 16000 bit/s, so a lower bit rate fails here
    // although LookupThrParam accepts it from 8000.
    if (br < r.Lo || br >= r.Hi || SampleRate < float(r.RateLo) || SampleRate > float(r.RateHi)) continue;
    const TCodRow& n = CodRows[i + 1];
    const double base = Stereo ? r.Stereo : r.Bandwidth, next = Stereo ? n.Stereo : n.Bandwidth;
    // Moves linearly from this row's bandwidth to the next one's. At 44100 Hz, mono and 52000
    // bit/s the rows give 11000 and 12300, and 4000 of 8000 bit/s is halfway: 11650 Hz.
    double bw = base + (next - base) * double(br - r.Lo) / double(r.Hi - r.Lo);
    // Rows cover several sample rates, so a bandwidth can lie above half of the lower one: 12000
    // Hz at a sample rate of 22050 is cut to 11025.
    bw = std::min(bw, double(SampleRate) / 2);
    CodParam& c = *Out;
    c = CodParam{};
    c.Bandwidth = float(bw);
    if (BlockType == 2)
      c.U = 0.02f, c.D1 = 0.35f, c.C = -0.2f, c.B = 0.03f, c.A = 0.02f, c.I = 0.6f, c.MinBitSp = -0.01f,
      c.MaxBitSp = 1.3f;
    else
      c.U = 0.25f, c.D1 = 0.9f, c.C = 0.05f, c.B = 0.25f, c.A = 0.2f, c.I = 0.9f, c.MinBitSp = -0.1f, c.MaxBitSp = 0.4f;
    return true;
  }
  return false;
}

ErrorRecord* CreatePsyParam(PsyParam** Out, int32_t FftLength, float SampleRate, int32_t BitratePerChannel, bool Stereo,
                            int32_t BlockType) {
  if (!Out) return ENCA_ERROR("invalid function parameters");
  *Out = nullptr;
  if (BlockType < 0 || BlockType > 3) return ENCA_ERROR("invalid block type parameter");
  auto* p = new (std::nothrow) PsyParam();
  if (!p) return ENCA_ERROR("out of memory");
  p->SampleRate = SampleRate;
  p->Bitrate = BitratePerChannel;
  p->SpectrumLines = FftLength / 2;
  // On this and the next two failures the half-built set is deleted and *Out stays null, so the
  // caller has just the error to release.
  if (!LookupSfbParam(BlockType, SampleRate, &p->Sfb)) {
    delete p;
    return ENCA_ERROR("error initializing sfbParam");
  }
  if (!LookupThrParam(BlockType, BitratePerChannel, Stereo, &p->Thr)) {
    delete p;
    return ENCA_ERROR("error initializing thrParam");
  }
  if (!LookupCodParam(BlockType, BitratePerChannel, SampleRate, Stereo, &p->Cod)) {
    delete p;
    return ENCA_ERROR(
        "error initializing codParam: no parameter set found for this combination of bit rate, sample rate and channel "
        "mode");
  }
  const bool isShort = BlockType == 2;
  const TKeys& k = isShort ? ShortKeys : LongKeys;
  ThrParam& t = p->Thr;
  CodParam& c = p->Cod;
  // The overrides have to follow the lookups, which assign ThrParam and CodParam as a whole and
  // would wipe out earlier changes.
  PrmGetFloat(k.Nmt, 0, FloatMax, k.HNmt, nullptr, &t.Nmt);
  PrmGetFloat(k.Tmn, 0, FloatMax, k.HTmn, nullptr, &t.TmnLimit);
  PrmGetFloat(k.MaskLow, 0, FloatMax, "slope of spreading function for low frequencies", nullptr, &t.MaskLow);
  PrmGetFloat(k.MaskHigh, 0, FloatMax, "slope of spreading function for high frequencies", nullptr, &t.MaskHigh);
  int32_t noHole = 0;
  // The flag can switch NoHole on but not off; a flag given as zero leaves the table's value.
  if (PrmGetFlag(k.NoHole, k.HNoHole, XNoHole, &noHole) != PRM_ABSENT && noHole) t.NoHole = 1;
  PrmGetFloat(k.Tone, 0, FloatMax, "Frequency limit for which tonality is computed", nullptr, &t.ToneLimitFreq);
  PrmGetInt(k.CbMode, 0, FftLength, k.HCbMode, k.XCbMode, &t.CbMode);
  PrmGetInt(k.Method, 0, 4, k.HMethod, k.XMethod, &t.ChaosMethod);
  PrmGetFloat(k.Comb, 0, FloatMax, k.HComb, nullptr, &t.ToneCombLimitFreq);
  PrmGetFloat(k.RpMin, 0, 1, k.HRpMin, nullptr, &t.RpMin);
  float rpre = 0;
  // Read into a local because the parameter is a curve of 25 values. The curve is overwritten only
  // after a successful read of a nonzero ratio, and then evenly for all Bark values.
  if (PrmGetFloat(k.Rpre, 1, FloatMax, k.HRpre, nullptr, &rpre) == PRM_OK && rpre != 0)
    std::fill(t.Rpre, t.Rpre + 25, rpre);
  PrmGetInt(k.PeMin, 0, 10000, k.HPeMin, nullptr, &c.PeMin);
  PrmGetInt(k.PeMax, 0, 10000, k.HPeMax, nullptr, &c.PeMax);
  PrmGetFloat(k.MinBitSp, 0, 10000, k.HMinBitSp, nullptr, &c.MinBitSp);
  PrmGetFloat(k.MaxBitSp, 0, 10000, k.HMaxBitSp, nullptr, &c.MaxBitSp);
  // This key has no short block variant, so one setting reaches the long and the short sets alike.
  // It must be read before the line counts below are derived from Bandwidth.
  PrmGetFloat("bw", 0, 48000, "Encoder bandwidth", nullptr, &c.Bandwidth);

  const double rate = SampleRate, lines = p->Sfb.Lines, half = rate / 2;
  // Rounded down, unlike the counts below. At 44100 Hz with 576 lines, a bandwidth of 16000 Hz
  // gives 417.96 and so 417.
  p->BandwidthBlockLines = int32_t(double(c.Bandwidth) * 2 / rate * lines);
  // Raises the line limit when the bandwidth reaches beyond it. At 44100 Hz the long limit of 524
  // lines ends near 20059 Hz, so a bandwidth of 22050 Hz lifts it to 576, while 16000 Hz leaves it
  // alone.
  if (half * p->Sfb.LineLimit / lines < c.Bandwidth) p->Sfb.LineLimit = int32_t(lines * c.Bandwidth / half + 0.5);
  const double ratio = double(p->SpectrumLines) / lines;
  // Converts from block lines to the model's own spectrum lines and keeps the tighter limit. With
  // 512 spectrum lines the ratio is 512 / 576, so 417 block lines become 371 and a limit of 524
  // becomes 466; the result is 371.
  p->BandwidthLines = std::min(int32_t(ratio * p->Sfb.LineLimit + 0.5), int32_t(ratio * p->BandwidthBlockLines + 0.5));
  // Tonality is not carried past the bandwidth. A limit of 6000 Hz at 44100 Hz and 512 lines gives
  // 139.
  p->TonalityLines = std::min(p->BandwidthLines, int32_t(p->SpectrumLines * t.ToneLimitFreq / half + 0.5));
  p->CombLines = std::min(p->BandwidthLines, int32_t(p->SpectrumLines * t.ToneCombLimitFreq / half + 0.5));
  *Out = p;
  return nullptr;
}

// The set holds its curves and band arrays by value, so a single delete releases what
// CreatePsyParam allocated.
void DeletePsyParam(PsyParam* Param) { delete Param; }

// Returns a border index from 0 to BandCount, so the result can also be the end of the last band.
int32_t NearestSfbBorder(float Frequency, float SampleRate, int32_t BandCount, const int32_t* Start) {
  // Start[BandCount] stands for half the sample rate; adding 0.5 rounds to the nearest line.
  const int32_t line = int32_t(Frequency / SampleRate * 2 * Start[BandCount] + 0.5f);
  int32_t best = 0;
  for (int32_t i = 1; i <= BandCount; ++i)
    if (std::abs(Start[i] - line) < std::abs(Start[best] - line)) best = i;
  return best;
}

int32_t SfbBorderBelow(float Frequency, float SampleRate, int32_t BandCount, const int32_t* Start) {
  const int32_t line = int32_t(Frequency / SampleRate * 2 * Start[BandCount] + 0.5f);
  int32_t b = 0;
  while (b + 1 < BandCount && Start[b + 1] <= line) ++b;
  return b;
}
