/*
 * Derives the critical band tables from a parameter set. CreateCbParam first lays the bands over
 * the spectrum lines, then uses their Bark positions to look up per-band limits and to build the
 * spreading matrix. The matrix is stored as sparse rows that point into one block owned by the
 * record, so a plain copy of the record would share that block.
 */
#include "cb_param.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace {

constexpr float BandStep = 0.33333334f;
constexpr float SpreadCut = 0.00001f;

// A one-line band sits at its own Bark value, a wider one midway between its first line and the
// line after its end.
float BandBark(int32_t Width, float Zs, float Zk) { return std::min(Width == 1 ? Zs : (Zs + Zk) / 2, 24.0f); }

// The line layout: bands close where the Bark value has risen by a third.
bool LineLayout(CbParam* p, const PsyParam* psy) {
  const int32_t lines = psy->SpectrumLines, bw = psy->BandwidthLines;
  const float rate = psy->SampleRate;
  int32_t n = 0, start = 0, k = 1;
  float zs = FrequencyToBark(lines, 0, rate);
  for (; k < bw && n < MAX_CB; ++k) {
    const float z = FrequencyToBark(lines, k, rate);
    if (z - zs > BandStep) {
      p->Start[n] = start;
      p->Width[n] = k - start;
      p->Z[n] = BandBark(k - start, zs, z);
      ++n;
      start = k;
      zs = z;
    }
  }
  if (start < bw && n < MAX_CB) {
    // The last band runs on past the bandwidth until it is a third of a Bark wide.
    float z = FrequencyToBark(lines, k, rate);
    while (k < lines && z - zs <= BandStep) z = FrequencyToBark(lines, ++k, rate);
    p->Start[n] = start;
    p->Width[n] = k - start;
    p->Z[n] = BandBark(k - start, zs, z);
    ++n;
  } else if (start < bw) {
    return false;  // more bands than the layout can hold
  }
  p->Bands = n;
  p->Start[n] = lines;
  p->EndLine = n ? p->Start[n - 1] + p->Width[n - 1] : 0;
  p->TonalBands = 0;
  p->TonalLines = 0;
  for (int32_t i = 0, end = 0; i < n; ++i) {
    end += p->Width[i];
    // A band is tonal only if it ends before the limit: with ends 96 and 100 and a limit of 100,
    // only the first counts.
    if (end >= psy->TonalityLines) break;
    p->TonalBands = i + 1;
    p->TonalLines = end;
  }
  p->CombLines = 0;
  for (int32_t i = 0, end = 0; i < n; ++i) {
    end += p->Width[i];
    if (end >= psy->CombLines) break;
    p->CombLines = end;
  }
  return true;
}

}  // namespace

float FrequencyToBark(int32_t LineCount, int32_t Line, float SampleRate) {
  const double f = double(SampleRate) / 2 * Line / LineCount;
  const double a = std::atan(f / 7500);
  return float(13.3 * std::atan(0.00076 * f) + 3.5 * a * a);
}

float SpreadingFunction(int32_t J, int32_t I, const float* Z, bool NoDownward, bool NoHole, float MaskLow,
                        float MaskHigh) {
  float d = Z[I] - Z[J];
  if (d >= 0) {
    d *= MaskHigh;
  } else {
    if (NoDownward) return 0;
    d *= MaskLow;
  }
  double hole = 0;
  if (!NoHole && d >= 0.5f && d <= 2.5f) {
    const double e = d - 0.5;
    // Dips to -8 dB at a distance of 1.5 and returns to 0 at 0.5 and 2.5.
    hole = 8 * (e * e - 2 * e);
  }
  const double x = double(d) + 0.474;
  const float y = float(15.811 + 7.5 * x - 17.5 * std::sqrt(1 + x * x));
  return y > -100 ? float(std::pow(10.0, (y + hole) * 0.1)) : 0.0f;
}

// Picks the first long band starting at or after three times the short start, or LongBands if
// there is none. Both start lists must ascend, since l never moves back.
void MapShortCbToLongCb(int32_t ShortBands, const int32_t* ShortStart, int32_t LongBands, const int32_t* LongStart,
                        int32_t* Map) {
  int32_t l = 0;
  for (int32_t b = 0; b < ShortBands; ++b) {
    while (l < LongBands && LongStart[l] < 3 * ShortStart[b]) ++l;
    Map[b] = l;
  }
}

ErrorRecord* CreateCbParam(CbParam** Out, const PsyParam* Psy, bool NoBmax) {
  if (!Out || !Psy) return ENCA_ERROR("invalid function parameters");
  *Out = nullptr;
  auto* p = new (std::nothrow) CbParam();
  if (!p) return ENCA_ERROR("out of memory");
  if (!LineLayout(p, Psy)) {
    delete p;
    return ENCA_ERROR("MAX_CB too small");
  }
  const ThrParam& t = Psy->Thr;
  const int32_t n = p->Bands;

  // Counts the leading bands that lie more than about a third of a Bark apart.
  p->LowResBands = n;
  for (int32_t i = 1; i < n; ++i)
    if (p->Z[i] - p->Z[i - 1] <= 0.333f) {
      p->LowResBands = i;
      break;
    }

  int32_t fixedBand = std::min(t.FixedBand, n);
  // Negative values count from the end: -1 gives n, so no band is fixed, and -2 fixes just the
  // last.
  if (fixedBand < 0) fixedBand += n + 1;
  p->FixedBand = fixedBand;

  for (int32_t i = 0; i < n; ++i) {
    const int32_t b = std::clamp(int32_t(p->Z[i]), 0, 24);
    p->Bmax[i] = NoBmax ? 0.0f : t.Bmax[b];
    p->Rpre[i] = t.Rpre[b];
    p->Qthr[i] = float(std::pow(10.0, (double(t.Quiet[b]) - t.QuietOffset) * 0.1) * p->Width[i] * 16887.8);
    p->Fixed[i] = t.Fixed[b] * 0.01f;
    float tmn = t.TmnBase + t.TmnSlope * p->Z[i];
    // The limit is a floor for a rising slope and a ceiling otherwise.
    tmn = t.TmnSlope > 0 ? std::max(tmn, t.TmnLimit) : std::min(tmn, t.TmnLimit);
    p->Tmn[i] = tmn;
  }
  if (t.OverrideFirst >= 0)
    for (int32_t i = t.OverrideFirst; i < std::min(t.OverrideEnd, n); ++i) p->Tmn[i] = t.OverrideValue;

  // The spreading matrix: one sparse row per masked band, the full sum for the norm.
  std::vector<float> all;
  std::vector<float> row(static_cast<size_t>(n));
  const bool noDown = t.NoDownward != 0, noHole = t.NoHole != 0;
  std::vector<int32_t> firsts(static_cast<size_t>(n)), counts(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    double sum = 0;
    for (int32_t j = 0; j < n; ++j) {
      row[size_t(j)] = SpreadingFunction(j, i, p->Z, noDown, noHole, t.MaskLow, t.MaskHigh);
      sum += row[size_t(j)];
    }
    // The norm uses the whole row, including coefficients that are not stored.
    p->Rnorm[i] = float(1 / sum);
    int32_t first = 0;
    while (first < n && !(row[size_t(first)] > SpreadCut)) ++first;
    int32_t end = first;
    while (end < n && row[size_t(end)] >= SpreadCut) ++end;
    firsts[size_t(i)] = first;
    counts[size_t(i)] = end - first;
    // Band 0 masks only itself, yet its zeroed entry stays so that First and Count still match the
    // stored run.
    for (int32_t j = first; j < end; ++j) all.push_back(j == 0 && i != 0 ? 0.0f : row[size_t(j)]);
  }
  p->MatrixSize = int32_t(all.size());
  p->Store = new (std::nothrow) float[all.size() + 1];
  if (!p->Store) {
    delete p;
    return ENCA_ERROR("out of memory");
  }
  std::copy(all.begin(), all.end(), p->Store);
  for (int32_t i = 0, at = 0; i < n; ++i) {
    // Row pointers are set only now because the vector could move its data while growing.
    p->Rows[i] = {counts[size_t(i)], firsts[size_t(i)], p->Store + at};
    at += counts[size_t(i)];
  }
  *Out = p;
  return nullptr;
}

void DeleteCbParam(CbParam* Param) {
  if (!Param) return;
  delete[] Param->Store;
  delete Param;
}
