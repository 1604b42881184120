// The window's side of the key map: the keyboard's keys and the remote units' buttons reach
// the desk's dispatcher (Commands.cpp) as one command word, and what the dispatcher asks of
// the window's lists, panels and remote-only deck modes is answered here.
#include <algorithm>

#include "CommandWord.h"
#include "Commands.h"
#include "HW.h"
#include "Main.h"
#include "MainListsPane.h"
#include "SamplerPads.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMBmpEx.h"
#include "controls/MMCtrl.h"
#include "core/MMWavFmt.h"
#include "engine/MMEngine.h"
#include "lists/MainLists.h"
#include "titles/Id3Extra.h"
#include "titles/Localize.h"
#include "titles/Settings.h"
#include "titles/TitleInfo.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "win/Windows.h"
#include "winmm/MMTimer.h"

int32_t NextSliderKeyStep(int32_t Step, uint32_t Held) {
  if (Step < 2 && Held > 1000) return 2;
  if (Step == 2 && Held > 1500) return 3;
  if (Step == 3 && Held > 2000) return 4;
  return std::clamp(Step, 1, 4);
}

int32_t NextFadePresetIndex(int32_t Found) { return Found < 0 || Found >= 5 ? 0 : Found + 1; }

int32_t ToggledWheelMode(int32_t Mode, int32_t Which) {
  if (Which != 2 && Which != 3) return Mode;
  return Mode == Which ? 1 : Which;
}

namespace {

// Time since a stamp of the multimedia clock, as the clock wraps.
uint32_t Since(uint32_t Stamp) { return uint32_t(timeGetTime() - Stamp); }

// The hourglass while a long step runs, on every way out of it.
class TWaitCursor {
 public:
  explicit TWaitCursor(TMainForm& Form) : FForm(Form) { FForm.SetWaitCursor(true); }
  ~TWaitCursor() { FForm.SetWaitCursor(false); }
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;

 private:
  TMainForm& FForm;
};

}  // namespace

// The window as the dispatcher sees it.
class TWindowCommands : public TCommandsHost {
 public:
  explicit TWindowCommands(TMainForm& Form) : F(Form) {}
  TDeck& CommandDeck(int32_t Deck) override { return *F.Desk->Decks[Deck]; }
  TDeckRemoteState& RemoteState(int32_t Deck) override { return F.Wheels->Remote[Deck]; }
  uint32_t HeldModifier() override { return F.KeyModifier(); }
  bool PreListenToggle(int32_t List, bool NeedFocus) override { return F.PreListenToggle(List, NeedFocus); }
  bool MonitorPlaying() override { return F.Desk->Monitor->Playing(); }
  void StartPositionKey(int32_t Deck, bool Forward) override {
    F.PosTimer->SetTag(int32_t(uint32_t(Deck) | ((Forward ? 2u : 0u) << 16)));
    F.PosTimer->SetEnabled(true);
  }
  void EndPositionKey(int32_t Deck) override {
    if (!F.PosTimer->Enabled()) return;
    F.PosTimer->SetEnabled(false);
    if (Deck == 0)
      F.Desk->Monitor->SliderTrackEnd();
    else if (TMMBitmapSlider* S = F.Desk->Decks[Deck - 1]->View().PosSlider)
      F.Desk->Decks[Deck - 1]->PosSliderTrackEnd(S);
  }
  bool AnySamplerPadPlaying() override { return F.Desk->Pads->SamplerPadsPlaying(); }
  void StopAllSamplerPads() override { F.Desk->Pads->StopAllSamplerPads(); }
  void TriggerSamplerPad(int32_t Pad) override {
    F.Desk->Pads->TriggerSamplerPad(F.FindComponent("btnSample" + std::to_string(Pad + 1)), false);
  }
  void SetSamplerRouting(int32_t Target) override { F.Desk->Pads->SetSamplerRouting(Target, false); }
  void SetScratchMode(bool On) override {
    F.Desk->Pads->SetScratchMode(On);
    if (auto* Led = dynamic_cast<TMMBitmapListImage*>(F.FindComponent("ledSampler")))
      F.SetLampGlyph(Led, On ? 2 : 3, false, true);
  }
  bool LoopToSamplerPad(int32_t Deck, int32_t Pad) override { return F.LoopToSamplerPad(Deck, Pad); }
  int32_t FocusedList() override { return F.FocusedListTag(); }
  bool RipperShown() override { return F.CDPanel->Visible; }
  void LoadListItemToPlayer(int32_t List, int32_t Deck) override { F.LoadListItemToPlayer(List, Deck); }
  bool QueueFromFileList(int32_t Deck) override { return F.QueueFromFileList(Deck); }
  bool ListCopy() override { return F.ListCopy(); }
  bool ListCut() override { return F.ListCut(); }
  bool ListPaste() override { return F.ListPaste(); }
  bool ListClearFocused() override { return F.ListClearFocused(); }
  bool ListSelectAll() override { return F.ListSelectAll(); }
  bool ListLoadKey() override { return F.ListLoadKey(); }
  bool PanelKey(uint32_t Key) override { return F.PanelKey(Key); }
  void ResetPitchSlider(int32_t Deck) override { ResetSliderToZero(F.Desk->Decks[Deck]->View().PitchSlider); }
  void NextFadePreset() override { F.NextFadePreset(); }
  void SetBrakeMode(int32_t Deck, bool On) override { F.SetBrakeMode(Deck, On); }
  void ToggleWheelMode(int32_t Deck, int32_t Which) override { F.Wheels->ToggleWheelMode(Deck, Which); }
  void ToggleRemoteTrackMode(int32_t Deck) override { F.ToggleRemoteTrackMode(Deck); }
  void CycleRemoteDisplayMode(int32_t Deck) override { F.CycleRemoteDisplayMode(Deck); }
  void ConfirmRemoteDisplayMode(int32_t Deck) override { F.ConfirmRemoteDisplayMode(Deck); }
  void RemoteTrackKeyUp(int32_t Deck, uint32_t Key) override { F.TrackKeyUp(Deck, Key); }
  void RemoteLoadOrJump(int32_t Deck) override { F.RemoteLoadOrJump(Deck); }

 private:
  TMainForm& F;
};

// ---------------------------------------------------------------------------------
// The handlers of the window's controls, reached by name.

bool TMainForm::FireMouseDown(const std::string& Name, TMouseButton Button, int32_t X) {
  return ::FireMouseDown(FindComponent(Name), Button, X);
}

bool TMainForm::FireMouseUp(const std::string& Name, TMouseButton Button) {
  return ::FireMouseUp(FindComponent(Name), Button);
}

bool TMainForm::FireClick(const std::string& Name, bool OnlyEnabled) {
  return ::FireClick(FindComponent(Name), OnlyEnabled);
}

bool TMainForm::ControlFocused() {
  const HWND Focus = GetFocus();
  TWinControl* C = Focus ? TWinControl::FindControl(Focus) : nullptr;
  return C && C != this;
}

bool TMainForm::ComponentVisible(const std::string& Name) {
  auto* C = dynamic_cast<TControl*>(FindComponent(Name));
  return C && C->Visible();
}

// ---------------------------------------------------------------------------------
// The keyboard.

uint32_t TMainForm::KeyModifier() {
  if (GetAsyncKeyState(VK_CONTROL) < 0) return 17;
  if (GetAsyncKeyState(VK_SHIFT) < 0) return 16;
  if (GetAsyncKeyState(VK_MENU) < 0) return 18;
  return 0;
}

void TMainForm::FormKeyDown(TObject*, WORD& Key, TShiftState Shift) {
  if (Key == VK_APPS && Shift.Empty()) {
    ContextKeyHook(Point(0, 0));
    return;
  }
  if (Desk->Commands->KeyDown(Key)) Key = 0;
}

void TMainForm::FormKeyUp(TObject*, WORD& Key, TShiftState) {
  if (Desk->Commands->KeyUp(Key)) Key = 0;
}

void TMainForm::FormKeyPress(TObject*, char& Key) {
  if (!Desk->Commands->KeepsCharacter()) Key = 0;
}

// The context-menu key is left to the focused control: the hook answers no.
bool TMainForm::ContextKeyHook(TPoint) { return false; }

void TMainForm::ReleaseHeldCommand() { Desk->Commands->ReleaseHeld(); }

// ---------------------------------------------------------------------------------
// The dispatcher.

bool TMainForm::PreListenToggle(int32_t List, bool NeedFocus) {
  if (List < 0) return false;
  // A space typed within a second of a search letter belongs to the list's search.
  const uint32_t TypedAt = LastTypeAheadTime();
  if (NeedFocus && TypedAt != 0 && Since(TypedAt) <= 1000) return false;
  TStrings* Lines = GetListBox(List);
  const int32_t Index = ListSelectedIndex(List);
  if (Desk->Monitor->Playing() && Desk->Monitor->PlaysEntry(List, Index)) {
    Desk->Monitor->Stop();
  } else if (Lines && Lines->Count() > 0 && Index >= 0 && Index < Lines->Count()) {
    Desk->Monitor->Start(List, Index);
  }
  return true;
}

// Alt+G, K, M, R, W: the panels.
bool TMainForm::PanelKey(uint32_t Key) {
  // A window without an explorer panel shows its lists above the lower place at all
  // times; where a panel's button is missing its handler answers the key.
  const bool Explorer = !FindComponent("ExplorerPanel") || ComponentVisible("ExplorerPanel");
  const bool Mixer = ComponentVisible("MixerClientPanel");
  const bool Ripper = ComponentVisible("RipperPanel");
  auto Switch = [this](const char* Button, void (TMainPanels::*Click)(TObject*)) {
    if (!FireClick(Button, false)) (Panels.get()->*Click)(nullptr);
  };
  switch (Key) {
    case 'G':
      if (!TallLayout() && Explorer)
        FireClick("btnGroups", false);
      else if (Mixer)
        FireClick("btnFiles3", false);
      else if (Ripper)
        FireClick("btnFiles2", false);
      else if (Explorer)
        FireClick("btnGroups", false);
      return true;
    case 'K': Panels->ShowDynamics(!Panels->DynamicsVisible()); return true;
    case 'M':
      if (!Mixer && (Explorer || Ripper)) Switch(Explorer ? "btnMixer" : "btnMixer2", &TMainPanels::btnMixerClick);
      return true;
    case 'R':
      if (!Ripper && (Explorer || Panels->MixerVisible()))
        Switch(Explorer ? "btnRipper" : "btnRipper3", &TMainPanels::btnRipperClick);
      return true;
    case 'W': FireClick("btnShowWaitList", true); return true;
    default: return false;
  }
}

// ---------------------------------------------------------------------------------
// The keys that work on the lists and the pads.

uint32_t TMainForm::LastTypeAheadTime() { return ListsPane ? ListsPane->Lists().TypeAheadTime() : 0; }

bool TMainForm::TallLayout() { return TallWindow; }

bool TMainForm::QueueFromFileList(int32_t Deck) {
  if (!ListsPane || !ControlFocused() || !ComponentVisible("FileList")) return false;
  if (Deck < 1 || Deck > 3 || (Deck == 3 && !AppSettings.ShowWaitList)) return false;
  // With the single wait list every deck queues into it.
  const int32_t List = DeckListNumber(AppSettings.ShowWaitList ? 0 : Deck - 1);
  TListControl* Target = ListsPane->Control(List);
  TListControl* Files = ListsPane->Control(3);
  if (!Target || !Files) return true;
  const int32_t Selected = std::min(Target->ItemIndex(), Target->Items()->Count() - 1);
  ListsPane->Lists().InsertFromControl(Files, Target, Selected + 1);
  const int32_t Count = Target->Items()->Count();
  if (Selected + 1 < Count)
    SelectListItem(List, Selected + 1);
  else if (Count == 1 && Target->ItemIndex() < 1)
    SelectListItem(List, 0);
  return true;
}

bool TMainForm::ListLoadKey() {
  if (!ListsPane) return false;
  const int32_t List = FocusedListTag();
  const bool GroupTree = ListsPane->TreeFocused(4);
  if (List < 0 && !GroupTree) return false;
  if (List == 0 || List == 1)
    ListsPane->Lists().btnListLoadClick(List, false);
  else if (List == 2 && AppSettings.CDAMode != 0)
    ListsPane->Views().btnPlayListAddClick(List);
  else if (List == 3 || GroupTree)
    ListsPane->Lists().btnFileListAddFileClick();
  return true;
}

bool TMainForm::LoopToSamplerPad(int32_t Deck, int32_t Pad) {
  if (Deck < 0 || Deck > 1) return false;
  const std::string Line = Desk->Decks[Deck]->LoopSamplerLine();
  if (Line.empty() || !Desk->Pads->LoadSamplerPad(Pad, Line, true, true)) return false;
  Desk->Pads->SetPadLooping(Pad, true);
  return true;
}

void TMainForm::AddShownGroupToList(int32_t Deck) {
  if (!ListsPane) return;
  const int32_t Tree = ListsPane->ActiveGroupTree();
  TListControl* List = ListsPane->Control(DeckListNumber(Deck));
  if (!List || ListsPane->SelectedNode(Tree) < 1) return;
  Services->ClearList(DeckListNumber(Deck));
  ListsPane->AddGroupToList(Tree, List, 0);
}

void TMainForm::SetWaitCursor(bool On) {
  // Nested waits keep the hourglass until the outermost ends.
  WaitCursorDepth = On ? WaitCursorDepth + 1 : std::max(WaitCursorDepth - 1, 0);
  if (Screen) Screen->SetCursor(WaitCursorDepth > 0 ? crHourGlass : crDefault);
}

// ---------------------------------------------------------------------------------
// The remote-only codes.

void TMainForm::TrackKeyUp(int32_t D, uint32_t Key) {
  TDeckView& P = Desk->Decks[D]->View();
  TDeckRemoteState& R = Wheels->Remote[D];
  if (Key == 1014 && P.WheelMode == 1) {
    if (R.BeatSeek)
      R.BeatSeek = 0;
    else
      FireMouseUp("btnTrackForward" + std::to_string(D + 1), mbLeft);
    return;
  }
  const uint32_t Pressed = R.TrackKeyTime;
  R.TrackKeyTime = 0;
  try {
    if (Key == 1026)
      RemoteLoadTop(D);
    else if (Pressed != 0 && Since(Pressed) >= 1000)
      RemoteLoadGroup(D);
    else
      RemoteQueueFileLine(D);
  } catch (const std::exception&) {
    // A failing handler leaves the deck as it is; the key is released all the same.
  }
}

// The steps after a deck took its list's first entry from a remote load.
void TMainForm::AfterRemoteLoad(int32_t D) {
  if (Desk->Monitor->Playing()) {
    TStrings* L = DeckList(D);
    if (L && L->Count() > 0 && Desk->Monitor->PlaysLine((L->Strings(0)))) Desk->Monitor->Stop();
  }
  if (Desk->Auto->AutoPlayDeck == D) Desk->Auto->AutoPlayDeck = -1;
  if (AppSettings.AutoPlayMode && (!Desk->Auto->AutoPilot || Desk->Auto->AutoPlayDeck < 0))
    Desk->Decks[D]->TogglePlay();
}

void TMainForm::RemoteLoadGroup(int32_t D) {
  TWaitCursor Wait(*this);
  TStrings* L = DeckList(D);
  AddShownGroupToList(D);
  Wheels->SetWheelMode(D, 1);
  if (Desk->Decks[D]->Plays() && AppSettings.LoadOnlyIfStopped) return;
  if (!L || L->Count() == 0) return;
  if (!CheckListEntryMedia(DeckListNumber(D), 0, true) || !Desk->Decks[D]->Load(0)) return;
  for (TDeckRemoteState& S : Wheels->Remote) S.WheelModeTime = 0;
  AfterRemoteLoad(D);
}

void TMainForm::RemoteQueueFileLine(int32_t D) {
  TStrings* Files = GetListBox(3);
  const int32_t Sel = ListSelectedIndex(3);
  TStrings* L = DeckList(D);
  if (!Files || !L || Sel < 0 || Sel >= Files->Count()) return;
  const int32_t Index = L->Count() > 0 ? std::clamp(ListSelectedIndex(DeckListNumber(D)), 0, L->Count() - 1) + 1 : 0;
  L->Insert(Index, Files->Strings(Sel));
  RefreshList(DeckListNumber(D));
}

void TMainForm::RemoteLoadTop(int32_t D) {
  if (AppSettings.WarnBeforeLoad && Desk->Decks[D]->Plays() && ConfirmMain && !ConfirmMain(LoadLangStr(87))) return;
  if (Desk->Decks[D]->Plays() && AppSettings.LoadOnlyIfStopped) return;
  TStrings* Files = GetListBox(3);
  const int32_t Sel = ListSelectedIndex(3);
  TStrings* L = DeckList(D);
  if (!Files || !L || Sel < 0 || Sel >= Files->Count()) return;
  L->Insert(0, Files->Strings(Sel));
  RefreshList(DeckListNumber(D));
  if (!CheckListEntryMedia(DeckListNumber(D), 0, true) || !Desk->Decks[D]->Load(0)) return;
  Wheels->SetWheelMode(D, 1);
  AfterRemoteLoad(D);
}

void TMainForm::RemoteLoadOrJump(int32_t D) {
  TDeckView& P = Desk->Decks[D]->View();
  TDeckRemoteState& R = Wheels->Remote[D];
  Desk->Decks[D]->CancelLoopCapture();
  R.LoadKeyTime = timeGetTime();
  P.WasPlaying = Desk->Decks[D]->Plays();
  if (R.LoadKeyDown && R.CueSelect != -1) {
    R.LoadKeyDown = 0;
    Wheels->ClearRemoteBrowse(D);
    if (!Desk->Decks[D]->Empty() && !Desk->Decks[D]->Loading() && !P.Starting && P.PosSlider) {
      const int32_t Ms = CueListEntryTime(D, R.CueSelect);
      if (Ms >= 0) JumpToCueEntry(D, Ms);
    }
    R.CueSelect = -1;
  } else {
    R.LoadKeyDown = 0;
    if (!R.LoadKeyTurned) RemoteLoadEntry(D);
  }
  P.WasPlaying = 0;
}

void TMainForm::JumpToCueEntry(int32_t D, int32_t Ms) {
  TDeckView& P = Desk->Decks[D]->View();
  // The slider's own track handling stays out of the jump.
  P.JumpBusy = 1;
  P.PosSlider->SetPosition(Ms);
  if (Desk->Decks[D]->TimeDigitsOff()) Desk->Decks[D]->ShowTimeDigits(true, false, 0xFF00);
  if (P.WasPlaying) {
    SetLampGlyph(P.ledPlayState, PlayJump, false, true);
    Desk->Decks[D]->Channel()->Seek(P.PosSlider->Position());
  } else {
    TMMCuePoint Cue{};
    Cue.Position = WaveMsToBytes(Desk->Decks[D]->Channel()->GetPWaveFormat(), P.PosSlider->Position());
    Desk->Decks[D]->Channel()->JumpToCuePoint(Cue, true);
  }
  Desk->Decks[D]->ShowCuePointLamps(false);
  Desk->Decks[D]->ShowTime((P.PosSlider->Position()), true);
  Desk->Mirror->ShowPosition(D, true);
  ShowCurrentTitle(D, false);
  Desk->Decks[D]->ShowLoopState((P.PosSlider->Position()));
  if (P.WasPlaying) {
    SetLampGlyph(P.ledPlayState, PlayOn, false, true);
    SetLampGlyph(P.ledCueState, CueOff, false, true);
    P.PlayStartTime = int32_t(timeGetTime());
  } else {
    SetLampGlyph(P.ledPlayState, PlayOff, false, true);
    SetLampGlyph(P.ledCueState, CueCued, false, true);
    P.PlayStartTime = -1;
  }
  P.PlayPosition = P.PosSlider->Position();
  P.JumpBusy = 0;
}

void TMainForm::RemoteLoadEntry(int32_t D) {
  TDeckView& P = Desk->Decks[D]->View();
  TStrings* L = DeckList(D);
  const int32_t List = DeckListNumber(D);
  const int32_t Entry =
      P.RemoteTrackMode && P.WasPlaying && P.RemoteListPos >= 0 ? P.RemoteListPos : ListSelectedIndex(List);
  if (!L || Entry < 0 || Entry >= L->Count()) return;
  if (P.RemoteTrackMode && P.WasPlaying) {
    // The title's end goes on with the chosen entry.
    Desk->Decks[D]->Channel()->FadeOutNow(2500);
    return;
  }
  if (!AppSettings.LoadOnlyIfStopped || !Desk->Decks[D]->Plays()) {
    if (!CheckListEntryMedia(List, Entry, true) || !Desk->Decks[D]->Load(Entry)) {
      P.WasPlaying = 0;
      Desk->Decks[D]->Eject();
      ShowCurrentTitle(D, false);
    }
    if (Desk->Auto->AutoPilot && Desk->Auto->AutoPlayDeck == D) Desk->Auto->AutoPlayDeck = -1;
    if (!Desk->Decks[D]->Plays() && !Desk->Decks[D]->Empty() && P.WasPlaying) Desk->Decks[D]->TogglePlay();
  } else {
    ShowCurrentTitle(D, false);
    Desk->Decks[D]->ShowLoopState(P.PlayPosition);
  }
}

// ---------------------------------------------------------------------------------
// The remote-only deck modes.

bool TMainForm::RemoteUnitConnected() { return HWForm && HWForm->RemoteConnected(); }

void TMainForm::CycleRemoteDisplayMode(int32_t D) {
  if (D < 0 || D > 1 || !RemoteUnitConnected()) return;
  TDeckView& P = Desk->Decks[D]->View();
  Desk->Mirror->ShowDisplayModeSymbol(D, P.RemoteDisplayMode, false);
  P.RemoteDisplayMode = P.RemoteDisplayMode + 1 > 4 ? 1 : P.RemoteDisplayMode + 1;
  Desk->Mirror->ShowDisplayModeSymbol(D, P.RemoteDisplayMode, true);
}

void TMainForm::ConfirmRemoteDisplayMode(int32_t D) {
  if (D < 0 || D > 1 || !RemoteUnitConnected()) return;
  TDeckView& P = Desk->Decks[D]->View();
  const int32_t Mode = P.RemoteDisplayMode;
  if (Mode == 0) return;
  P.RemoteDisplayMode = 0;
  const std::string n = std::to_string(D + 1);
  if (Mode == 1 || Mode == 2) {
    P.SinglePlay = Mode == 2;
    if (P.btnSinglePlay) {
      P.btnSinglePlay->SetDown(P.SinglePlay != 0);
      P.btnSinglePlay->Invalidate();
    }
    Desk->Mirror->ShowSinglePlay(D, true);
  } else if (Mode == 3) {
    FireClick("btnShuffle" + n, false);
    Desk->Mirror->ShowDisplayModeSymbol(D, 3, false);
  } else {
    FireClick("btnLoop" + n, false);
    Desk->Mirror->ShowDisplayModeSymbol(D, 4, false);
  }
}

void TMainForm::SetBrakeMode(int32_t D, bool On) {
  if (D < 0 || D >= DeckCount) return;
  Desk->Decks[D]->View().BrakeMode = On;
  Desk->Mirror->ShowBrakeMode(D, Desk->Decks[D]->View().BrakeRunning != 0, true);
  Desk->Decks[D]->EndBrake();
}

void TMainForm::ToggleRemoteTrackMode(int32_t D) {
  if (D < 0 || D > 1) return;
  TDeckView& P = Desk->Decks[D]->View();
  P.RemoteTrackMode = !P.RemoteTrackMode;
  if (!P.RemoteTrackMode) P.RemoteListPos = -1;
  Desk->Mirror->ShowListPosition(D, true);
}

void TMainForm::NextFadePreset() {
  Panels->ShowClock(false);
  int32_t Points[4] = {Desk->Auto->FadeTimes.FadeOutStart, Desk->Auto->FadeTimes.FadeOutEnd,
                       Desk->Auto->FadeTimes.FadeInStart, Desk->Auto->FadeTimes.FadeInEnd};
  FadePresetPoints(NextFadePresetIndex(FadePresetOfPoints(Points)), Points);
  TMMBitmapSlider* S = Slider("SliderFadeTime");
  Desk->Auto->FadeTimes = {std::max(S ? S->Position() : Desk->Auto->FadeTimes.FadeTime, 100), Points[0], Points[1],
                           Points[2], Points[3]};
  Desk->Auto->FadeTimesChanged();
}

int32_t TMainForm::CueListEntryTime(int32_t Deck, int32_t Index) {
  if (Deck < 0 || Deck >= DeckCount || Index < 0) return -1;
  const std::vector<TTrackListEntry> Entries = TrackListEntries(Desk->Decks[Deck]->View().TrackList);
  return Index < int32_t(Entries.size()) ? Entries[size_t(Index)].StartMs : -1;
}

void TMainForm::SetUpCommands() {
  FCommandsHost = std::make_unique<TWindowCommands>(*this);
  Desk->MakeCommands(*FCommandsHost);
  // Every key passes the dispatcher before the focused control.
  SetKeyPreview(true);
  OnKeyDown = TKeyEvent(this, &TMainForm::FormKeyDown);
  OnKeyUp = TKeyEvent(this, &TMainForm::FormKeyUp);
  OnKeyPress = TKeyPressEvent(this, &TMainForm::FormKeyPress);
  OnDeactivate = TNotifyEvent(this, &TMainForm::FormDeactivate);
  Wheels->Bind(this, MakeShownGroupTree(*this));
  Desk->Auto->SetUp(this);
  SetUpSlowParts();
}
