#pragma once
// The skinned dialog in each of its modes with fixed texts, shown without a modal loop
// at a fixed place, for the golden pictures (headless, Qt offscreen and X11 alike).
#include <string>

#include "comps/visual/MMDibSceneSupport.h"
#include "controls/MMEGauge.h"
#include "controls/MMLblEx.h"
#include "skins/Dialoge.h"

namespace dialogscene {

inline const char* const Modes[] = {"message", "question", "progress", "gauge", "information"};

inline std::string GoldenName(int32_t Mode) { return std::string("dialoge_") + Modes[Mode] + ".bmp"; }

// The dialog of a mode at (40, 30), shown; the caller frees it.
inline TBMPDialog* Build(int32_t Mode) {
  auto* D = new TBMPDialog(nullptr);
  D->SetPosition(poDesigned);
  D->SetFormStyle(fsNormal);
  D->SetMode(TBMPDialog::TDialogMode(Mode));
  switch (Mode) {
    case TBMPDialog::dmMessage: D->Label2->SetCaption("The list was saved."); break;
    case TBMPDialog::dmQuestion: D->Label2->SetCaption("Remove the selected titles from the list?"); break;
    case TBMPDialog::dmProgress: D->Label1->SetCaption("01 - Opening Night.mp3"); break;
    case TBMPDialog::dmGaugeProgress:
      D->Label1->SetCaption("Sorting Archive");
      D->Gauge->SetProgress(25);
      break;
    case TBMPDialog::dmInformation: D->Label2->SetCaption("Reading the disc, please wait"); break;
  }
  D->SetLeft(40);
  D->SetTop(30);
  D->Show();
  return D;
}

}  // namespace dialogscene
