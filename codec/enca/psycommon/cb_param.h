#pragma once
// Critical bands of engine A's masking model: groups of spectrum lines about a third of a
// Bark wide, each with its Bark value, threshold in quiet, minimum signal-to-mask ratio,
// pre-echo factor, fixed SNR factor, tone-masking-noise value and one sparse row of the
// spreading matrix. Built once per encoder and block kind from a parameter set.
#include <cstdint>

#include "errorhnd.h"
#include "psyparam.h"

constexpr int32_t MAX_CB = 115;

struct CbRow {
  int32_t Count;       // coefficients in the row
  int32_t First;       // masker band of the first coefficient
  const float* Coeff;  // into the set's coefficient store
};

struct CbParam {
  int32_t Bands;       // n
  int32_t TonalBands;  // leading bands that end below the tonality lines
  int32_t EndLine;     // line after the last band
  int32_t TonalLines;  // lines of the tonal bands
  int32_t CombLines;   // lines of the leading bands that end below the comb lines
  int32_t Width[MAX_CB];
  int32_t Start[MAX_CB + 1];  // Start[Bands] = spectrum lines (512 or 128)
  float Z[MAX_CB];            // Bark
  float Qthr[MAX_CB];         // threshold in quiet, energy
  float Bmax[MAX_CB];         // minimum SNR, dB
  float Rpre[MAX_CB];
  int32_t FixedBand;
  float Fixed[MAX_CB];  // fraction
  float Rnorm[MAX_CB];
  float Tmn[MAX_CB];  // dB
  int32_t MatrixSize;
  float* Store;  // owned: all rows back to back
  CbRow Rows[MAX_CB];
  int32_t LowResBands;  // leading bands whose Bark values lie more than 0.333 apart
};

ErrorRecord* CreateCbParam(CbParam** Out, const PsyParam* Psy, bool NoBmax);
void DeleteCbParam(CbParam* Param);

// The Bark value of a spectrum line.
float FrequencyToBark(int32_t LineCount, int32_t Line, float SampleRate);
// The linear spreading factor of masker band j onto masked band i.
float SpreadingFunction(int32_t J, int32_t I, const float* Z, bool NoDownward, bool NoHole, float MaskLow,
                        float MaskHigh);
// For every short band the first long band starting at or above three times its start;
// each search resumes where the previous one stopped.
void MapShortCbToLongCb(int32_t ShortBands, const int32_t* ShortStart, int32_t LongBands, const int32_t* LongStart,
                        int32_t* Map);
