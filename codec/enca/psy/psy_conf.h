#pragma once
// The masking model's configuration, one per encoder: parameter sets, critical bands and
// adaptation layouts for long and short blocks, and the switches the model reads once.
#include <cstdint>

#include "../psycommon/ad_param.h"
#include "../psycommon/cb_param.h"
#include "../psycommon/errorhnd.h"
#include "../psycommon/psyparam.h"
#include "psy_types.h"

struct PsyConf {
  int32_t RateClass;  // 0 above 24000 Hz, 1 above 12000 Hz, 2 otherwise
  PsyParam* PsyLong;
  PsyParam* PsyShort;
  CbParam* CbLong;
  CbParam* CbShort;
  int32_t ChaosCapFirstLine;  // first long line whose chaos the short blocks cap
  int32_t ShortToLong[MAX_CB];
  int32_t Cst;  // compare short ratios of low-resolution bands with the long ones
  AdaptParam* AdaptLong;
  AdaptParam* AdaptShort;
  int32_t ComplexMdct;
};

// Block type 2 gives the short member, 0, 1 and 3 the long one, any other nothing.
const CbParam* GetCbParam(const PsyConf* Conf, int32_t BlockType);
const AdaptParam* GetAdaptParam(const PsyConf* Conf, int32_t BlockType);
// Both members; false when the configuration lacks one.
bool GetCbBlockParam(const PsyConf* Conf, const CbParam** Long, const CbParam** Short);
bool GetPsyBlockParam(const PsyConf* Conf, const PsyParam** Long, const PsyParam** Short);
bool GetAdaptBlockParam(const PsyConf* Conf, const AdaptParam** Long, const AdaptParam** Short);

// Moves the long set's bandwidth block lines to a scalefactor-band border: the nearest one
// when it lies within 2.5 % of the bandwidth, else the one below within 5 %; the short
// set's lines become a third of the long ones. Nothing moves when neither border is close.
void AdjustLowpassToSfb(PsyParam* Long, PsyParam* Short);
