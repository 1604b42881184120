// The window's side of the sampler pads: the pads made with the window (they bind their own
// controls), the pad menu with the window's entries, and the loop recorders' drops.
#include "Main.h"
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
  // The pad menu, built here as the form describes it.
  SamplePopup = new TCoolMenu(this);
  SamplePopup->SetName("SamplePopup");
  SamplePopup->SetAutoPopup(false);
  SamplePopup->OnPopup = TNotifyEvent(Pads, &TSamplerPads::PopupOpens);
  struct TItem {
    const char* Name;
    const char* Caption;
    TNotifyEvent Click;
    int32_t Tag;
  };
  // The editor, the pad modes and the options are the optional items; the separator
  // above the modes follows them (the pads' PopupPopup).
  constexpr int32_t Optional = MenuTagOptional;
  auto Own = [this](void (TMainForm::*Click)(TObject*)) { return TNotifyEvent(this, Click); };
  auto Pad = [Pads](void (TSamplerPads::*Click)(TObject*)) { return TNotifyEvent(Pads, Click); };
  const TItem Items[] = {
      {"menSamplePlay", "Play", Pad(&TSamplerPads::MenuPlayClick), 0},
      {"menSampleLoop", "Loop", Pad(&TSamplerPads::MenuLoopClick), 0},
      {"menSampleLoad", "Load...", Pad(&TSamplerPads::MenuLoadClick), 0},
      {"menSampleRemove", "Remove", Pad(&TSamplerPads::MenuRemoveClick), 0},
      {"menSampleClear", "Clear", Pad(&TSamplerPads::MenuClearClick), 0},
      {"menSampleN1", "-", TNotifyEvent(), 0},
      {"menSampleInfo", "Info...", Pad(&TSamplerPads::MenuInfoClick), 0},
      {"menSampleEdit", "Edit...", Pad(&TSamplerPads::MenuEditClick), Optional},
      {"menSampler", "Sampler...", Pad(&TSamplerPads::EditorClick), 0},
      {"menSampleN2", "-", TNotifyEvent(), 0},
      {"menSamplerSinglePlay", "Single Play", Pad(&TSamplerPads::MenuSinglePlayClick), Optional},
      {"menSamplerScratchMode", "Scratch Mode", Pad(&TSamplerPads::MenuScratchModeClick), Optional},
      {"menSampleN3", "-", TNotifyEvent(), Optional},
      {"menOptions3", "Options...", Own(&TMainForm::menOptionsClick), Optional},
      {"menSamplerExpand", "XYZ", Own(&TMainForm::menSamplerExpandClick), MenuTagExpand},
  };
  for (const TItem& I : Items) {
    auto* M = new TCoolMenuItem(this);
    M->SetName(I.Name);
    M->SetCaption(I.Caption);
    M->SetTag(I.Tag);
    if (I.Click) M->OnClick = I.Click;
    SamplePopup->Items()->Add(M);
  }
  Pads->Popup = SamplePopup;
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
  for (int32_t K = 0; K < SamplerPadCount; ++K)
    if (TMMBitmapButton* B = Desk->Pads->PadButton(K)) B->SetPopupMenu(SamplePopup);
}

// ---------------------------------------------------------------------------------
// Handlers.

void TMainForm::menSamplerExpandClick(TObject*) { ExpandPopup(SamplePopup, true); }
