#pragma once
// The small layer III tables of ISO/IEC 11172-3 and 13818-3 that every layer III decoder
// needs beside the generated ones: scale-factor lengths, pretab, the alias-reduction
// butterflies, the intensity-stereo factors and the IMDCT windows.
#include <cstdint>

namespace MpegAudio {

// MPEG-1 scale-factor bit lengths by scalefac_compress: [0] bands 0-10 (short 0-5),
// [1] the bands above.
extern const uint8_t Slen[2][16];
// The pre-emphasis added to the long scale factors when preflag is set.
extern const uint8_t Pretab[22];
// The eight alias-reduction coefficients c(i).
extern const double AliasCoefficients[8];

struct TLayer3Tables {
  // The butterflies cs = 1 / sqrt(1 + c^2) and ca = c / sqrt(1 + c^2).
  double AliasCs[8], AliasCa[8];
  // MPEG-1 intensity stereo, position 0..6: left and right factors of is_ratio =
  // tan(position x pi / 12), that is ratio / (1 + ratio) and 1 / (1 + ratio).
  double IsLeft[7], IsRight[7];
  // MPEG-2 intensity factors 2^(-n/4) (intensity scale 0) and 2^(-n/2) (scale 1).
  double LsfIntensity[2][32];
  // IMDCT windows by block type: 0 normal, 1 start, 3 stop (36 values each); row 2 holds
  // the 12-value short window, the rest of it 0.
  double Window[4][36];
};
// Computed on first use; safe to call from several threads at once.
const TLayer3Tables& Layer3Tables();

// MPEG-2 scale-factor lengths from the 9-bit scalefac_compress: the four partitions'
// bit lengths, the row of the partition table (MpegTables::LsfPartitions) and the
// preflag. IntensityRight: the right channel of an intensity-stereo frame, whose lowest
// bit is the intensity scale.
struct TLsfScaleLengths {
  uint32_t Slen[4];
  uint32_t Table;
  uint32_t Preflag;
  uint32_t IntensityScale;
};
TLsfScaleLengths LsfScaleLengths(uint32_t ScalefacCompress, bool IntensityRight);

}  // namespace MpegAudio
