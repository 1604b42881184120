#pragma once
// The adaptation layout of one block kind: how the critical bands of the masking model lie
// over the scalefactor bands of the coder, on the spectrum's line axis.
#include <cstdint>

#include "cb_param.h"
#include "errorhnd.h"
#include "psyparam.h"

struct AdaptParam {
  int32_t SfbCount;         // bands with scalefactors: 21 long, 12 short
  const int32_t* SfbWidth;  // views into the parameter set's layout
  const int32_t* SfbStart;
  int32_t Bands;              // critical bands
  int32_t Start[MAX_CB + 1];  // running sums of the widths, the end after the last
  int32_t Width[MAX_CB];
  int32_t SpectrumLines;  // 512 or 128
  int32_t BlockLines;     // 576 or 192
  float Ratio;            // spectrum lines / block lines
  int32_t CbMode;         // leading scalefactor bands mapped by minimum
};

ErrorRecord* CreateAdaptParam(AdaptParam** Out, const PsyParam* Psy, const CbParam* Cb);
void DeleteAdaptParam(AdaptParam* Param);
