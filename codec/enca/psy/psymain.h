#pragma once
// The granule driver: owns the psychoacoustic model of every channel and runs it granule
// by granule in a fixed order that ends with each channel's coding data.
#include <cstdint>

#include "cod_chan.h"
#include "psy_types.h"

struct PsyMain {
  int32_t Channels;
  int32_t Granules;
  bool MidSide, Intensity;
  int32_t SyncBlocks;  // always 1
  int32_t Mixed;       // the "mixed" switch
  int32_t GranuleIndex;
  PsyConf* Conf;
  PsyChannel* Psy[2];
  ThresholdChannel* Thr[2];
  CodChannel* Cod[2];
  TransformChannel* Tra[2];
  MsChannel* Ms;
  IsChannel* Is;
  int32_t BlockType[2];
};

ErrorRecord* CreatePsyMain(PsyMain** Out, int32_t Channels, int32_t GranulesPerFrame, int32_t Rate, int32_t Bitrate,
                           bool MidSide, bool Intensity);
// Planar granule: 576 floats per channel.
void AdvancePsyMain(PsyMain* Driver, const float* Granule);
void DeletePsyMain(PsyMain* Driver);

// The common block type of two proposals (0..3).
int32_t CombineBlockTypes(int32_t SoFar, int32_t Channel);
