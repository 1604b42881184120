/*
 * Turns a granule's spectrum and the model's masking ratios into band energies and allowed
 * distortions. Creation binds the long and short parameters; each advance then borrows the
 * transform channel's spectrum, clears the lines above the limits and measures the bands the block
 * type uses. The stereo steps must be finished by then, since the spectrum is read and cleared in
 * place.
 */
#include "cod_chan.h"

#include <algorithm>
#include <cstdlib>

#include "../mathlib/aux_func.h"
#include "VecLib.h"

ErrorRecord* CreateCodChannel(CodChannel** Out, PsyConf* Conf) {
  if (!Out || !Conf) return ENCA_ERROR("invalid function parameters");
  *Out = nullptr;
  const PsyParam* l = GetPsyParam(Conf, 0);
  const PsyParam* s = GetPsyParam(Conf, 2);
  if (!l || !s) return ENCA_ERROR("GetPsyBlockParam() failed");
  CodChannel* c = static_cast<CodChannel*>(std::calloc(1, sizeof(CodChannel)));
  if (!c) return ENCA_ERROR("out of memory");
  c->RateClass = GetSampleRateClass(Conf);
  c->Long = l;
  c->Short = s;
  *Out = c;
  return nullptr;
}

void DeleteCodChannel(CodChannel* Channel) { std::free(Channel); }

namespace {

void LongBands(CodChannel* c, const ThresholdOutput* t, int32_t Count) {
  const SfbParam& sfb = c->Long->Sfb;
  for (int32_t b = 0; b < Count; ++b) {
    const float e = float(FVecEnergy(c->Spectrum + sfb.Start[b], sfb.Width[b]));
    c->LongEnergy[b] = e;
    // A silent band gets 1 so that its allowance is not zero. The small threshold term is added on
    // top of half the masked energy.
    c->LongAllowed[b] = e == 0 ? 1.0f : 0.5f * e * t->LongRatio[b] + 9.876543e-6f * 0.253125f * t->LongThreshold[b];
  }
}

void ShortBands(CodChannel* c, const ThresholdOutput* t, int32_t First) {
  const SfbParam& sfb = c->Short->Sfb;
  for (int32_t w = 0; w < 3; ++w) {
    // The three windows are interleaved: line i of window w lies at 3 * i + w, hence the stride of
    // 3.
    float* x = c->Spectrum + w;
    ZeroFloatRange(x, std::min(c->Short->BandwidthBlockLines, 192), 192, 3);
    ZeroFloatRange(x, sfb.LineLimit, sfb.Lines, 3);
    for (int32_t b = First; b < sfb.Bands && b < ShortSfbCount; ++b) {
      float e = 0;
      for (int32_t i = sfb.Start[b]; i < sfb.Start[b] + sfb.Width[b]; ++i) e += x[3 * i] * x[3 * i];
      c->ShortEnergy[w][b] = e;
    }
    FVecMul(c->ShortEnergy[w] + First, t->ShortRatio[w] + First, c->ShortAllowed[w] + First, ShortSfbCount - First);
    for (int32_t b = First; b < ShortSfbCount; ++b)
      if (c->ShortEnergy[w][b] == 0) c->ShortAllowed[w][b] = 1;
  }
}

}  // namespace

void AdvanceCodChannel(CodChannel* c, TransformChannel* Transform, const ThresholdOutput* t) {
  c->BlockType = Transform->BlockType;
  c->Spectrum = Transform->Spectrum;
  c->MsCoded = Transform->MsCoded;
  c->IsCoded = Transform->IsCoded;
  switch (c->BlockType) {
    case BLOCK_SHORT: ShortBands(c, t, 0); break;
    case BLOCK_MIXED_SHORT:
      // A mixed block takes its low lines from the long bands, and short bands 0 to 2 are skipped
      // because they lie in that region.
      LongBands(c, t, c->RateClass == 0 ? 8 : 6);
      ShortBands(c, t, 3);
      break;
    default: {
      const SfbParam& sfb = c->Long->Sfb;
      ZeroFloatRange(c->Spectrum, std::min(c->Long->BandwidthBlockLines, GranuleLines), GranuleLines, 1);
      ZeroFloatRange(c->Spectrum, sfb.LineLimit, sfb.Lines, 1);
      LongBands(c, t, std::min(sfb.Bands, LongSfbCount));
      break;
    }
  }
}
