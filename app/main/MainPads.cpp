// The window's side of the sampler pads: the pads made with the window, their events and
// menu bound to the window's handlers, and each handler handed on to the pads.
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
  for (int32_t K = 0; K < SamplerPadCount; ++K) {
    TSamplerPadRec& R = Desk->Pads->Pad(K);
    if (R.Channel) R.Channel->OnPlayEnd = TNotifyEvent(this, &TMainForm::FXChannelPlayEnd);
    if (R.Button) {
      R.Button->OnClick = TNotifyEvent(this, &TMainForm::btnSampleClick);
      R.Button->OnMouseUp = TMouseEvent(this, &TMainForm::btnSampleMouseUp);
      R.Button->OnDragOver = TDragOverEvent(this, &TMainForm::btnSamplerDragOver);
      R.Button->OnDragDrop = TDragDropEvent(this, &TMainForm::btnSamplerDragDrop);
    }
  }
  if (auto* T = dynamic_cast<TControl*>(FindComponent("DragTargetSampler"))) {
    T->OnDragOver = TDragOverEvent(this, &TMainForm::btnSamplerDragOver);
    T->OnDragDrop = TDragDropEvent(this, &TMainForm::btnSamplerDragDrop);
  }
  for (const char* Name : {"btnSamplePlayA", "btnSamplePlayB"})
    if (auto* B = dynamic_cast<TMMBitmapButton*>(FindComponent(Name)))
      B->OnClick = TNotifyEvent(this, &TMainForm::btnSamplePlayClick);
  if (auto* B = dynamic_cast<TMMBitmapButton*>(FindComponent("btnSampleLoad")))
    B->OnClick = TNotifyEvent(this, &TMainForm::btnSampleLoadClick);
  if (auto* S = Slider("SampleVolume")) {
    S->OnChange = TNotifyEvent(this, &TMainForm::SampleVolumeChange);
    S->OnMouseDown = TMouseEvent(this, &TMainForm::SampleVolumeMouseDown);
  }
  if (auto* S = Slider("SampleVolume2")) S->OnChange = TNotifyEvent(this, &TMainForm::SampleVolumeChange);
  if (auto* S = Slider("SamplePanning")) {
    S->OnChange = TNotifyEvent(this, &TMainForm::SamplePanningChange);
    S->OnMouseDown = TMouseEvent(this, &TMainForm::PitchSliderMouseDown);
  }
  if (auto* S = Slider("SamplePitch")) {
    S->OnChange = TNotifyEvent(this, &TMainForm::SamplePitchChange);
    S->OnMouseDown = TMouseEvent(this, &TMainForm::PitchSliderMouseDown);
  }
  if (auto* T = dynamic_cast<TTimer*>(FindComponent("SampleTimer")))
    T->SetOnTimer(TNotifyEvent(this, &TMainForm::SampleTimerTimer));
  // The pad menu, built here as the form describes it.
  SamplePopup = new TCoolMenu(this);
  SamplePopup->SetName("SamplePopup");
  SamplePopup->SetAutoPopup(false);
  SamplePopup->OnPopup = TNotifyEvent(this, &TMainForm::SamplePopupPopup);
  struct TItem {
    const char* Name;
    const char* Caption;
    void (TMainForm::*Click)(TObject*);
    int32_t Tag;
  };
  // The editor, the pad modes and the options are the optional items; the separator
  // above the modes follows them (SamplePopupPopup).
  constexpr int32_t Optional = MenuTagOptional;
  const TItem Items[] = {
      {"menSamplePlay", "Play", &TMainForm::menSamplePlayClick, 0},
      {"menSampleLoop", "Loop", &TMainForm::menSampleLoopClick, 0},
      {"menSampleLoad", "Load...", &TMainForm::menSampleLoadClick, 0},
      {"menSampleRemove", "Remove", &TMainForm::menSampleRemoveClick, 0},
      {"menSampleClear", "Clear", &TMainForm::menSampleClearClick, 0},
      {"menSampleN1", "-", nullptr, 0},
      {"menSampleInfo", "Info...", &TMainForm::menSampleInfoClick, 0},
      {"menSampleEdit", "Edit...", &TMainForm::menSampleEditClick, Optional},
      {"menSampler", "Sampler...", &TMainForm::menSamplerClick, 0},
      {"menSampleN2", "-", nullptr, 0},
      {"menSamplerSinglePlay", "Single Play", &TMainForm::menSamplerSinglePlayClick, Optional},
      {"menSamplerScratchMode", "Scratch Mode", &TMainForm::menSamplerScratchModeClick, Optional},
      {"menSampleN3", "-", nullptr, Optional},
      {"menOptions3", "Options...", &TMainForm::menOptionsClick, Optional},
      {"menSamplerExpand", "XYZ", &TMainForm::menSamplerExpandClick, MenuTagExpand},
  };
  for (const TItem& I : Items) {
    auto* M = new TCoolMenuItem(this);
    M->SetName(I.Name);
    M->SetCaption(I.Caption);
    M->SetTag(I.Tag);
    if (I.Click) M->OnClick = TNotifyEvent(this, I.Click);
    SamplePopup->Items()->Add(M);
  }
  Desk->Pads->Popup = SamplePopup;
  // A deck's loop recorder window drags its wave view; the drop writes the selection to a
  // loop file of the data folder and loads that.
  auto LoopWindowOf = [this](TObject* Source) -> TSamplerForm* {
    for (const std::unique_ptr<TDeck>& D : Desk->Decks)
      if (TSamplerForm* W = D->Rec().SamplerForm; W && Source && Source == W->Oscope) return W;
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

void TMainForm::SampleTimerTimer(TObject*) { Desk->Pads->SampleTimerTick(); }

void TMainForm::btnSampleClick(TObject* Sender) { Desk->Pads->TriggerSamplerPad(Sender, false); }

void TMainForm::btnSampleMouseUp(TObject* Sender, TMouseButton Button, TShiftState, int32_t X, int32_t Y) {
  if (Button == mbRight) Desk->Pads->OpenPopup(Sender, X, Y);
}

void TMainForm::FXChannelPlayEnd(TObject* Sender) { Desk->Pads->PlayEnd(Sender); }

void TMainForm::btnSamplePlayClick(TObject* Sender) { Desk->Pads->RouteButtonClick(Sender); }

void TMainForm::btnSamplerDragOver(TObject* Sender, TObject* Source, int32_t X, int32_t Y, TDragState, bool& Accept) {
  Desk->Pads->DragOver(Sender, Source, X, Y, Accept);
}

void TMainForm::btnSamplerDragDrop(TObject*, TObject* Source, int32_t, int32_t) { Desk->Pads->DragDrop(Source); }

void TMainForm::SamplePopupPopup(TObject*) { Desk->Pads->PopupPopup(); }

void TMainForm::menSamplerExpandClick(TObject*) { ExpandPopup(SamplePopup, true); }

void TMainForm::menSamplePlayClick(TObject*) {
  Desk->Pads->TriggerSamplerPad(Desk->Pads->PadButton(Desk->Pads->PopupPad()), true);
}

void TMainForm::menSampleLoopClick(TObject*) {
  const int32_t Pad = Desk->Pads->PopupPad();
  Desk->Pads->SetPadLooping(Pad, !Desk->Pads->PadLooping(Pad));
}

void TMainForm::menSampleLoadClick(TObject* Sender) {
  int32_t Pad = Desk->Pads->PopupPad();
  if (Sender != FindComponent("menSampleLoad"))
    if (auto* C = dynamic_cast<TComponent*>(Sender)) Pad = int32_t(C->Tag());
  Desk->Pads->LoadFromDialog(Pad);
}

void TMainForm::menSampleRemoveClick(TObject*) { Desk->Pads->ClearSamplerPad(Desk->Pads->PopupPad()); }

void TMainForm::menSampleClearClick(TObject*) {
  for (int32_t K = 0; K < SamplerPadCount; ++K) Desk->Pads->ClearSamplerPad(K);
}

void TMainForm::menSampleInfoClick(TObject*) { EditSampleInfo(Desk->Pads->PopupPad()); }

void TMainForm::menSampleEditClick(TObject*) { EditSample(Desk->Pads->PopupPad()); }

void TMainForm::menSamplerClick(TObject*) { btnSampleLoadClick(FindComponent("btnSampleLoad")); }

void TMainForm::menSamplerSinglePlayClick(TObject*) { Desk->Pads->SetSinglePlay(!Desk->Pads->SinglePlay()); }

void TMainForm::menSamplerScratchModeClick(TObject*) { Desk->Pads->SetScratchMode(!Desk->Pads->ScratchMode()); }

void TMainForm::SampleVolumeChange(TObject* Sender) { Desk->Pads->VolumeChange(Sender); }

void TMainForm::SamplePanningChange(TObject*) { Desk->Pads->ApplySamplerVolume(-1); }

void TMainForm::SamplePitchChange(TObject*) { Desk->Pads->PitchChange(); }

void TMainForm::btnSampleLoadClick(TObject*) { Desk->Pads->OpenSampleEditor(); }
