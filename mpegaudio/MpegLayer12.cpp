#include "MpegLayer12.h"

#include <cmath>
#include <vector>

#include "MpegAudioTables.h"

namespace MpegAudio {

namespace {

struct TBuilt {
  TLayer12Tables Tables;
  std::vector<uint16_t> Groups[17];  // three codes per word, for the grouped classes

  TBuilt() {
    TLayer12Tables& t = Tables;
    for (int i = 0; i < 63; ++i) t.ScaleFactor[i] = std::pow(2.0, 1.0 - i / 3.0);
    t.ScaleFactor[63] = 0.0;
    for (int a = 0; a < 16; ++a) {
      t.Layer1Factor[a] = t.Layer1Offset[a] = 0.0;
      if (a == 0 || a == 15) continue;
      // For a = 1 there are 3 levels: factor 2/3 and offset -2/3 turn codes 0, 1, 2 into -2/3, 0,
      // 2/3.
      const double levels = std::ldexp(1.0, a + 1) - 1.0;  // 2^nb - 1
      t.Layer1Factor[a] = 2.0 / levels;
      t.Layer1Offset[a] = (1.0 - levels) / levels;
    }
    for (int k = 0; k < 17; ++k) {
      const MpegTables::TL2Class& src = MpegTables::L2Classes[k];
      TLayer2Class& c = t.Classes[k];
      c.Steps = src.Steps;
      c.CodeBits = src.Bits;
      c.Grouped = src.Grouped;
      // Finds the smallest b with 2^b >= Steps. Five steps give b = 3, Factor 0.25, D 0.5 and C
      // 1.6, so codes 0, 2, 4 become -0.8, 0, 0.8.
      uint32_t b = 0;
      while ((1u << b) < src.Steps) ++b;
      const double pow2 = std::ldexp(1.0, int(b));
      c.Factor = 2.0 / pow2;
      c.C = pow2 / src.Steps;
      c.D = (pow2 - src.Steps + 1) / pow2;
      c.Groups = nullptr;
      if (src.Grouped) {
        std::vector<uint16_t>& g = Groups[k];
        const uint32_t words = 1u << src.Bits;
        g.resize(size_t(words) * 3);
        for (uint32_t w = 0; w < words; ++w) {
          uint32_t v = w;
          for (int i = 0; i < 3; ++i) {
            // The first sample is the lowest digit in base Steps: with 3 steps, word 5 splits into
            // 2, 1, 0.
            g[size_t(w) * 3 + size_t(i)] = uint16_t(v % src.Steps);
            v /= src.Steps;
          }
        }
        c.Groups = reinterpret_cast<const uint16_t(*)[3]>(g.data());
      }
    }
  }
};

}  // namespace

const TLayer12Tables& Layer12Tables() {
  static const TBuilt built;
  return built.Tables;
}

int Layer2ClassOf(uint32_t Steps) {
  for (int k = 0; k < 17; ++k)
    if (MpegTables::L2Classes[k].Steps == Steps) return k;
  return -1;
}

uint32_t Layer2AllocTable(const THeaderFields& Fields) {
  if (Fields.Version != mvMpeg1) return 4;
  // Stereo at 192 kbit/s counts as 96 per channel and takes table 1, or table 0 at 48000 Hz.
  const uint32_t perChannel = Fields.BitRate() / Fields.Channels() / 1000;
  if (perChannel <= 48) return Fields.SampleRateIndex == 2 ? 3 : 2;
  if (perChannel <= 80 || Fields.SampleRateIndex == 1) return 0;
  return 1;
}

}  // namespace MpegAudio
