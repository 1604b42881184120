/*
 * Combines the scalefactor layout and the critical band widths into the one record that the band
 * mapping reads.
 */
#include "ad_param.h"

#include <new>

ErrorRecord* CreateAdaptParam(AdaptParam** Out, const PsyParam* Psy, const CbParam* Cb) {
  if (Out) *Out = nullptr;
  if (!Out || !Psy || !Cb) return ENCA_ERROR("invalid function parameters");
  auto* a = new (std::nothrow) AdaptParam();
  if (!a) return ENCA_ERROR("out of memory");
  a->SfbCount = Psy->Sfb.ScaleBands;
  // Borrowed pointers: the parameter set must outlive this record.
  a->SfbWidth = Psy->Sfb.Width;
  a->SfbStart = Psy->Sfb.Start;
  a->Bands = Cb->Bands;
  a->Start[0] = 0;
  for (int32_t i = 0; i < Cb->Bands; ++i) {
    a->Width[i] = Cb->Width[i];
    // Widths 2, 3, 4 give starts 0, 2, 5, 9; the extra entry closes the last band.
    a->Start[i + 1] = a->Start[i] + Cb->Width[i];
  }
  a->SpectrumLines = Psy->SpectrumLines;
  a->BlockLines = Psy->Sfb.Lines;
  a->Ratio = float(a->SpectrumLines) / float(a->BlockLines);
  a->CbMode = Psy->Thr.CbMode;
  *Out = a;
  return nullptr;
}

void DeleteAdaptParam(AdaptParam* Param) { delete Param; }
