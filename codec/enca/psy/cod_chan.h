#pragma once
// The coding data of one channel after each granule: the block type, the granule's
// spectrum as the stereo steps left it, and per scalefactor band the energy of the lines
// and the distortion the model allows there. The loop kernel and the bitstream encoder
// read it.
#include <cstdint>

#include "psy_types.h"

struct CodChannel {
  // Bound at creation.
  int32_t RateClass;      // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5 rates
  const PsyParam* Long;   // line limit of long blocks
  const PsyParam* Short;  // line limit of short blocks
  // Per granule.
  int32_t BlockType;  // 0..6
  float* Spectrum;    // 576 lines of the transform channel (short: interleaved)
  float LongEnergy[LongSfbCount];
  float LongAllowed[LongSfbCount];
  float ShortEnergy[3][ShortSfbCount];
  float ShortAllowed[3][ShortSfbCount];
  int32_t MsCoded;            // the granule is coded mid/side
  int32_t IsCoded;            // the granule is coded with intensity stereo
  const IsOutput* Intensity;  // the right channel's intensity data when IsCoded
};

ErrorRecord* CreateCodChannel(CodChannel** Out, PsyConf* Conf);
void DeleteCodChannel(CodChannel* Channel);

// Sets the energies and allowed distortions of a granule from the threshold channel's
// ratios and thresholds; lines above the line limits are cleared in Spectrum.
// SfbLong/SfbShort: the coding rate's scalefactor-band start lines (23 and 14 entries).
void AdvanceCodChannel(CodChannel* Channel, TransformChannel* Transform, const ThresholdOutput* Thresholds);
