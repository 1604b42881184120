/*
 * Holds the fixed layer III tables, computes the trigonometric ones once on first use, and unpacks
 * the lower-rate scale-factor lengths. Layer3Tables hands out one static object filled by Build,
 * while LsfScaleLengths is pure arithmetic on its arguments and shares no state with it.
 */
#include "MpegLayer3.h"

#include <cmath>

namespace MpegAudio {

const uint8_t Slen[2][16] = {{0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4},
                             {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3}};
const uint8_t Pretab[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};
const double AliasCoefficients[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};

namespace {

TLayer3Tables Build() {
  TLayer3Tables t;
  for (int i = 0; i < 8; ++i) {
    const double c = AliasCoefficients[i], s = std::sqrt(1.0 + c * c);
    t.AliasCs[i] = 1.0 / s;
    t.AliasCa[i] = c / s;
  }
  // sin / (sin + cos) is tan / (1 + tan) without the pole at position 6.
  for (int p = 0; p < 7; ++p) {
    // Position 3 gives 0.5 to both sides; position 6 puts everything on the left.
    const double a = p * M_PI / 12.0, s = std::sin(a), c = std::cos(a);
    t.IsLeft[p] = s / (s + c);
    t.IsRight[p] = c / (s + c);
  }
  for (int n = 0; n < 32; ++n) {
    t.LsfIntensity[0][n] = std::pow(2.0, -0.25 * n);
    t.LsfIntensity[1][n] = std::pow(2.0, -0.5 * n);
  }
  for (int i = 0; i < 36; ++i) {
    const double normal = std::sin(M_PI / 36.0 * (i + 0.5));
    t.Window[0][i] = normal;
    // The start window joins a long rise to a short fall: 18 sine values, 6 ones, 6 falling
    // short-sine values and 6 zeros. The stop window below is its mirror image.
    t.Window[1][i] = i < 18 ? normal : i < 24 ? 1.0 : i < 30 ? std::sin(M_PI / 12.0 * (i - 18 + 0.5)) : 0.0;
    t.Window[2][i] = i < 12 ? std::sin(M_PI / 12.0 * (i + 0.5)) : 0.0;
    t.Window[3][i] = i < 6 ? 0.0 : i < 12 ? std::sin(M_PI / 12.0 * (i - 6 + 0.5)) : i < 18 ? 1.0 : normal;
  }
  return t;
}

}  // namespace

const TLayer3Tables& Layer3Tables() {
  static const TLayer3Tables t = Build();
  return t;
}

TLsfScaleLengths LsfScaleLengths(uint32_t ScalefacCompress, bool IntensityRight) {
  TLsfScaleLengths r = {};
  // The mask bounds every branch: the last one sees at most 511 - 500 = 11, which gives lengths 3
  // and 2. Lengths not assigned stay 0 from the initialiser.
  uint32_t sfc = ScalefacCompress & 511;
  if (IntensityRight) {
    r.IntensityScale = sfc & 1;
    uint32_t s = sfc >> 1;
    if (s < 180) {
      // An input of 101 has intensity scale 1 and s = 50, which splits into lengths 1, 2 and 2.
      r.Slen[0] = s / 36, r.Slen[1] = (s % 36) / 6, r.Slen[2] = (s % 36) % 6, r.Table = 3;
    } else if (s < 244) {
      s -= 180;
      r.Slen[0] = (s % 64) >> 4, r.Slen[1] = (s % 16) >> 2, r.Slen[2] = s % 4, r.Table = 4;
    } else {
      s -= 244;
      r.Slen[0] = s / 3, r.Slen[1] = s % 3, r.Table = 5;
    }
  } else if (sfc < 400) {
    // For 250 the upper part is 15 and the low four bits are 10, giving lengths 3, 0, 2 and 2.
    r.Slen[0] = (sfc >> 4) / 5, r.Slen[1] = (sfc >> 4) % 5, r.Slen[2] = (sfc & 15) >> 2, r.Slen[3] = sfc & 3;
    r.Table = 0;
  } else if (sfc < 500) {
    sfc -= 400;
    r.Slen[0] = (sfc >> 2) / 5, r.Slen[1] = (sfc >> 2) % 5, r.Slen[2] = sfc & 3, r.Table = 1;
  } else {
    sfc -= 500;
    r.Slen[0] = sfc / 3, r.Slen[1] = sfc % 3, r.Table = 2;
    r.Preflag = 1;
  }
  return r;
}

}  // namespace MpegAudio
