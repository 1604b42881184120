// The window's side of the sampler pads: the pads made with the window (they bind their own
// controls) with their menu, and the loop recorders' drops.
#include "Main.h"
#include "MainMenus.h"
#include "SamplerPads.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMBmpEx.h"
#include "controls/MMCtrl.h"
#include "dialogs/LoopSampler.h"
#include "engine/MMEngine.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Menus.h"

void TMainForm::BindSamplerPads() {
  Desk->MakePads(*this);
  TSamplerPads* Pads = Desk->Pads.get();
  Pads->BindControls();
  // The sample sliders take the mixer's mouse handling.
  if (auto* S = Slider("SampleVolume")) S->OnMouseDown = TMouseEvent(Desk->Mixer.get(), &TMixer::SampleVolumeMouseDown);
  for (const char* Name : {"SamplePanning", "SamplePitch"})
    if (auto* S = Slider(Name)) S->OnMouseDown = TMouseEvent(Desk->Mixer.get(), &TMixer::PitchSliderMouseDown);
  // The pad menu, built with the window's other menus.
  Menus->BuildSamplePopup();
  // A deck's loop recorder window drags its wave view; the drop writes the selection to a
  // loop file of the data folder and loads that.
  auto LoopWindowOf = [this](TObject* Source) -> TSamplerForm* {
    for (const std::unique_ptr<TDeck>& D : Desk->Decks)
      if (TSamplerForm* W = D->View().SamplerForm; W && Source && Source == W->Oscope) return W;
    return nullptr;
  };
  Desk->Pads->LoopRecorderView = [LoopWindowOf](TObject* Source) { return LoopWindowOf(Source) != nullptr; };
  Desk->Pads->LoopRecorderFile = [LoopWindowOf](TObject* View) {
    std::string File;
    return MakeLoopFileName(LoopWindowOf(View), File) ? File : std::string();
  };
}
