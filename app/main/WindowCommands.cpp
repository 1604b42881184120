// The window's side of the key map: the dispatcher's questions about the window's lists,
// panels, pads and position keys, and the remote-only deck modes, answered here.
#include "WindowCommands.h"

#include <algorithm>

#include "CommandWord.h"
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

// Carries out key and remote commands on the window, mostly by handing them to its parts (decks,
// monitor, pads, lists pane, panels) or by firing a control's handler found by name. Releasing a
// remote track key picks one of three loaders: they put lines into the deck's list, two of them
// load its first entry, and both then finish in the same closing steps. The remote load key either
// jumps to a chosen cue entry or loads a list entry; both paths read the deck's WasPlaying, which
// is set just before and cleared afterwards. The display mode is chosen in two steps: cycling
// moves only the symbol, confirming applies it.
int32_t NextFadePresetIndex(int32_t Found) { return Found < 0 || Found >= 5 ? 0 : Found + 1; }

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

// ---------------------------------------------------------------------------------
// The decks, the monitor, the position keys and the pads.

TDeck& TWindowCommands::CommandDeck(int32_t Deck) { return *F.Desk->Decks[Deck]; }

TDeckRemoteState& TWindowCommands::RemoteState(int32_t Deck) { return F.Wheels->Remote[Deck]; }

bool TWindowCommands::MonitorPlaying() { return F.Desk->Monitor->Playing(); }

void TWindowCommands::StartPositionKey(int32_t Deck, bool Forward) {
  // The tag packs both values: the deck in the low word, the direction above it as 2 for forward
  // or 0 for back. Deck 1 forward gives 0x20001, deck 1 back gives 1.
  F.PosTimer->SetTag(int32_t(uint32_t(Deck) | ((Forward ? 2u : 0u) << 16)));
  F.PosTimer->SetEnabled(true);
}

// Here 0 is the monitor and 1 upwards are the decks, so Decks is indexed with Deck - 1. A release
// while the timer is off does nothing, so no track end comes without a running key.
void TWindowCommands::EndPositionKey(int32_t Deck) {
  if (!F.PosTimer->Enabled()) return;
  F.PosTimer->SetEnabled(false);
  if (Deck == 0)
    F.Desk->Monitor->SliderTrackEnd();
  else if (TMMBitmapSlider* S = F.Desk->Decks[Deck - 1]->View().PosSlider)
    F.Desk->Decks[Deck - 1]->PosSliderTrackEnd(S);
}

bool TWindowCommands::AnySamplerPadPlaying() { return F.Desk->Pads->SamplerPadsPlaying(); }

void TWindowCommands::StopAllSamplerPads() { F.Desk->Pads->StopAllSamplerPads(); }

void TWindowCommands::TriggerSamplerPad(int32_t Pad) {
  // Pads count from 0 but their buttons are named from 1: pad 0 is "btnSample1".
  F.Desk->Pads->TriggerSamplerPad(F.FindComponent("btnSample" + std::to_string(Pad + 1)), false);
}

void TWindowCommands::SetSamplerRouting(int32_t Target) { F.Desk->Pads->SetSamplerRouting(Target, false); }

void TWindowCommands::SetScratchMode(bool On) {
  F.Desk->Pads->SetScratchMode(On);
  // Glyph 2 shows the mode on, glyph 3 off. The mode is switched even when the window has no such
  // lamp.
  if (auto* Led = dynamic_cast<TMMBitmapListImage*>(F.FindComponent("ledSampler")))
    F.SetLampGlyph(Led, On ? 2 : 3, false, true);
}

void TWindowCommands::ResetPitchSlider(int32_t Deck) { ResetSliderToZero(F.Desk->Decks[Deck]->View().PitchSlider); }

void TWindowCommands::ToggleWheelMode(int32_t Deck, int32_t Which) { F.Wheels->ToggleWheelMode(Deck, Which); }

// ---------------------------------------------------------------------------------
// The lists and the panels (the list operations are the lists pane's).

int32_t TWindowCommands::FocusedList() { return F.ListsPane->FocusedList(); }
bool TWindowCommands::RipperShown() { return F.CDPanel->Visible; }
void TWindowCommands::LoadListItemToPlayer(int32_t List, int32_t Deck) {
  F.ListsPane->LoadListItemToPlayer(List, Deck);
}
bool TWindowCommands::ListCopy() { return F.ListsPane->ListCopy(); }
bool TWindowCommands::ListCut() { return F.ListsPane->ListCut(); }
bool TWindowCommands::ListPaste() { return F.ListsPane->ListPaste(); }
bool TWindowCommands::ListClearFocused() { return F.ListsPane->ListClearFocused(); }
bool TWindowCommands::ListSelectAll() { return F.ListsPane->ListSelectAll(); }
bool TWindowCommands::ListLoadKey() { return F.ListLoadKey(); }

// ---------------------------------------------------------------------------------
// The handlers of the window's controls, reached by name, and the keyboard.

bool TWindowCommands::FireMouseUp(const std::string& Name, TMouseButton Button) {
  // The leading :: reaches the free function; without it the name would find this member.
  return ::FireMouseUp(F.FindComponent(Name), Button);
}

bool TWindowCommands::FireClick(const std::string& Name, bool OnlyEnabled) {
  return ::FireClick(F.FindComponent(Name), OnlyEnabled);
}

// The window itself having the focus does not count, nor does a focus handle that belongs to none
// of the program's controls.
bool TWindowCommands::ControlFocused() {
  const HWND Focus = GetFocus();
  TWinControl* C = Focus ? TWinControl::FindControl(Focus) : nullptr;
  return C && C != &F;
}

bool TWindowCommands::ComponentVisible(const std::string& Name) {
  auto* C = dynamic_cast<TControl*>(F.FindComponent(Name));
  return C && C->Visible();
}

uint32_t TWindowCommands::HeldModifier() {
  // The high bit, which makes the result negative, means the key is down now. With several held,
  // Ctrl wins over Shift and Shift over Alt; the numbers returned are the virtual key codes of
  // those keys.
  if (GetAsyncKeyState(VK_CONTROL) < 0) return 17;
  if (GetAsyncKeyState(VK_SHIFT) < 0) return 16;
  if (GetAsyncKeyState(VK_MENU) < 0) return 18;
  return 0;
}

bool TWindowCommands::PreListenToggle(int32_t List, bool NeedFocus) {
  if (List < 0) return false;
  // A space typed within a second of a search letter belongs to the list's search.
  const uint32_t TypedAt = LastTypeAheadTime();
  // A stamp of 0 means that no letter was typed. Returning false leaves the key unused here, so
  // the space can still reach the list.
  if (NeedFocus && TypedAt != 0 && Since(TypedAt) <= 1000) return false;
  TStrings* Lines = F.GetListBox(List);
  const int32_t Index = F.ListSelectedIndex(List);
  // Only the selected entry's own playing is stopped; when the monitor plays another entry, the
  // selected one is started in its place.
  if (F.Desk->Monitor->Playing() && F.Desk->Monitor->PlaysEntry(List, Index)) {
    F.Desk->Monitor->Stop();
  } else if (Lines && Lines->Count() > 0 && Index >= 0 && Index < Lines->Count()) {
    F.Desk->Monitor->Start(List, Index);
  }
  // The key counts as used even when nothing was selected and nothing started.
  return true;
}

// Alt+G, K, M, R, W: the panels.
bool TWindowCommands::PanelKey(uint32_t Key) {
  // A window without an explorer panel shows its lists above the lower place at all
  // times; where a panel's button is missing its handler answers the key.
  const bool Explorer = !F.FindComponent("ExplorerPanel") || ComponentVisible("ExplorerPanel");
  const bool Mixer = ComponentVisible("MixerClientPanel");
  const bool Ripper = ComponentVisible("RipperPanel");
  // The panel's handler is called directly only when the button could not be clicked.
  auto Switch = [this](const char* Button, void (TMainPanels::*Click)(TObject*)) {
    if (!FireClick(Button, false)) (F.Panels.get()->*Click)(nullptr);
  };
  switch (Key) {
    case 'G':
      // In a window that is not tall, a shown explorer takes the key first. Otherwise the mixer's
      // or the ripper's own button answers, and the explorer comes last.
      if (!F.TallWindow && Explorer)
        FireClick("btnGroups", false);
      else if (Mixer)
        FireClick("btnFiles3", false);
      else if (Ripper)
        FireClick("btnFiles2", false);
      else if (Explorer)
        FireClick("btnGroups", false);
      return true;
    case 'K': F.Panels->ShowDynamics(!F.Panels->DynamicsVisible()); return true;
    case 'M':
      // Nothing happens when the mixer is already shown. The button fired is the one belonging to
      // the panel now in view, the explorer's before the ripper's.
      if (!Mixer && (Explorer || Ripper)) Switch(Explorer ? "btnMixer" : "btnMixer2", &TMainPanels::btnMixerClick);
      return true;
    case 'R':
      // This asks the panels whether the mixer is shown, not the component by name as above.
      if (!Ripper && (Explorer || F.Panels->MixerVisible()))
        Switch(Explorer ? "btnRipper" : "btnRipper3", &TMainPanels::btnRipperClick);
      return true;
    case 'W': FireClick("btnShowWaitList", true); return true;
    default: return false;
  }
}

// ---------------------------------------------------------------------------------
// The keys that work on the lists and the pads.

uint32_t TWindowCommands::LastTypeAheadTime() { return F.ListsPane ? F.ListsPane->Lists().TypeAheadTime() : 0; }

// Deck counts from 1 here, and 3 is taken only with the wait list on. False means the key was not
// meant for this; true means it is used up, even if a list control is missing.
bool TWindowCommands::QueueFromFileList(int32_t Deck) {
  if (!F.ListsPane || !ControlFocused() || !ComponentVisible("FileList")) return false;
  if (Deck < 1 || Deck > 3 || (Deck == 3 && !AppSettings.ShowWaitList)) return false;
  // With the single wait list every deck queues into it.
  const int32_t List = F.DeckListNumber(AppSettings.ShowWaitList ? 0 : Deck - 1);
  TListControl* Target = F.ListsPane->Control(List);
  TListControl* Files = F.ListsPane->Control(3);
  if (!Target || !Files) return true;
  const int32_t Selected = std::min(Target->ItemIndex(), Target->Items()->Count() - 1);
  F.ListsPane->Lists().InsertFromControl(Files, Target, Selected + 1);
  const int32_t Count = Target->Items()->Count();
  // The selection moves on to the first inserted line, so the next title queued goes in behind
  // this one and the order of queuing is kept.
  if (Selected + 1 < Count)
    F.SelectListItem(List, Selected + 1);
  else if (Count == 1 && Target->ItemIndex() < 1)
    F.SelectListItem(List, 0);
  return true;
}

// Only the first two decks can give a loop. An empty line means there is nothing to take, and
// looping is switched on only once the pad has been loaded.
bool TWindowCommands::LoopToSamplerPad(int32_t Deck, int32_t Pad) {
  if (Deck < 0 || Deck > 1) return false;
  const std::string Line = F.Desk->Decks[Deck]->LoopSamplerLine();
  if (Line.empty() || !F.Desk->Pads->LoadSamplerPad(Pad, Line, true, true)) return false;
  F.Desk->Pads->SetPadLooping(Pad, true);
  return true;
}

void TWindowCommands::AddShownGroupToList(int32_t Deck) {
  if (!F.ListsPane) return;
  const int32_t Tree = F.ListsPane->ActiveGroupTree();
  TListControl* List = F.ListsPane->Control(F.DeckListNumber(Deck));
  // This test must stay ahead of the clearing: with no node selected the deck's list would
  // otherwise be emptied and nothing put in its place.
  if (!List || F.ListsPane->SelectedNode(Tree) < 1) return;
  F.Services->ClearList(F.DeckListNumber(Deck));
  F.ListsPane->AddGroupToList(Tree, List, 0);
}

// ---------------------------------------------------------------------------------
// The remote-only codes.

void TWindowCommands::RemoteTrackKeyUp(int32_t D, uint32_t Key) {
  TDeckView& P = F.Desk->Decks[D]->View();
  TDeckRemoteState& R = F.Wheels->Remote[D];
  if (Key == 1014 && P.WheelMode == 1) {
    // If the key was used for a beat seek, its release only ends that; otherwise it counts as a
    // click on the deck's track-forward button.
    if (R.BeatSeek)
      R.BeatSeek = 0;
    else
      FireMouseUp("btnTrackForward" + std::to_string(D + 1), mbLeft);
    return;
  }
  const uint32_t Pressed = R.TrackKeyTime;
  // Cleared before the work starts, so a handler that throws cannot leave an old press time for
  // the next release.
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
void TWindowCommands::AfterRemoteLoad(int32_t D) {
  // The monitor stops if it is playing the line that now heads the deck's list.
  if (F.Desk->Monitor->Playing()) {
    TStrings* L = F.ListsPane->DeckList(D);
    if (L && L->Count() > 0 && F.Desk->Monitor->PlaysLine((L->Strings(0)))) F.Desk->Monitor->Stop();
  }
  // A deck loaded by hand gives up its place as the automatic play's deck. This comes before the
  // next test, which then finds no such deck and may start it.
  if (F.Desk->Auto->AutoPlayDeck == D) F.Desk->Auto->AutoPlayDeck = -1;
  // With the autopilot on and deck 1 as its deck, a load into deck 0 does not start playing;
  // without the autopilot it does.
  if (AppSettings.AutoPlayMode && (!F.Desk->Auto->AutoPilot || F.Desk->Auto->AutoPlayDeck < 0))
    F.Desk->Decks[D]->TogglePlay();
}

void TWindowCommands::RemoteLoadGroup(int32_t D) {
  TWaitCursor Wait(F);
  TStrings* L = F.ListsPane->DeckList(D);
  AddShownGroupToList(D);
  F.Wheels->SetWheelMode(D, 1);
  // The group is already in the list at this point, so a playing deck that may not be loaded still
  // gets its new list.
  if (F.Desk->Decks[D]->Plays() && AppSettings.LoadOnlyIfStopped) return;
  if (!L || L->Count() == 0) return;
  if (!F.CheckListEntryMedia(F.DeckListNumber(D), 0, true) || !F.Desk->Decks[D]->Load(0)) return;
  // The stamp is cleared for every deck, not just the one loaded.
  for (TDeckRemoteState& S : F.Wheels->Remote) S.WheelModeTime = 0;
  AfterRemoteLoad(D);
}

void TWindowCommands::RemoteQueueFileLine(int32_t D) {
  TStrings* Files = F.GetListBox(3);
  const int32_t Sel = F.ListSelectedIndex(3);
  TStrings* L = F.ListsPane->DeckList(D);
  if (!Files || !L || Sel < 0 || Sel >= Files->Count()) return;
  // The line goes in behind the selected one: selection 2 of four lines gives 3. With nothing
  // selected, -1 is raised to 0 and the line goes in at 1. An empty list must be handled apart, as
  // std::clamp needs its upper bound not to lie below the lower one.
  const int32_t Index =
      L->Count() > 0 ? std::clamp(F.ListSelectedIndex(F.DeckListNumber(D)), 0, L->Count() - 1) + 1 : 0;
  L->Insert(Index, Files->Strings(Sel));
  F.RefreshList(F.DeckListNumber(D));
}

void TWindowCommands::RemoteLoadTop(int32_t D) {
  // The question is asked only for a playing deck, and is skipped when no ConfirmMain is set.
  if (AppSettings.WarnBeforeLoad && F.Desk->Decks[D]->Plays() && ConfirmMain && !ConfirmMain(LoadLangStr(87))) return;
  if (F.Desk->Decks[D]->Plays() && AppSettings.LoadOnlyIfStopped) return;
  TStrings* Files = F.GetListBox(3);
  const int32_t Sel = F.ListSelectedIndex(3);
  TStrings* L = F.ListsPane->DeckList(D);
  if (!Files || !L || Sel < 0 || Sel >= Files->Count()) return;
  // The line must go to the top because entry 0 is loaded next. It stays in the list even if the
  // load fails.
  L->Insert(0, Files->Strings(Sel));
  F.RefreshList(F.DeckListNumber(D));
  if (!F.CheckListEntryMedia(F.DeckListNumber(D), 0, true) || !F.Desk->Decks[D]->Load(0)) return;
  F.Wheels->SetWheelMode(D, 1);
  AfterRemoteLoad(D);
}

void TWindowCommands::RemoteLoadOrJump(int32_t D) {
  TDeckView& P = F.Desk->Decks[D]->View();
  TDeckRemoteState& R = F.Wheels->Remote[D];
  F.Desk->Decks[D]->CancelLoopCapture();
  R.LoadKeyTime = timeGetTime();
  // Recorded before anything touches the deck, as the jump and the load both decide by it whether
  // the deck should be playing. It is cleared at the end.
  P.WasPlaying = F.Desk->Decks[D]->Plays();
  if (R.LoadKeyDown && R.CueSelect != -1) {
    R.LoadKeyDown = 0;
    F.Wheels->ClearRemoteBrowse(D);
    if (!F.Desk->Decks[D]->Empty() && !F.Desk->Decks[D]->Loading() && !P.Starting && P.PosSlider) {
      // An entry that no longer exists gives -1 and no jump; 0 is a valid time, the title's start.
      const int32_t Ms = CueListEntryTime(D, R.CueSelect);
      if (Ms >= 0) JumpToCueEntry(D, Ms);
    }
    R.CueSelect = -1;
  } else {
    R.LoadKeyDown = 0;
    // If the knob was turned while the key was held, the release loads nothing.
    if (!R.LoadKeyTurned) RemoteLoadEntry(D);
  }
  P.WasPlaying = 0;
}

void TWindowCommands::JumpToCueEntry(int32_t D, int32_t Ms) {
  TDeckView& P = F.Desk->Decks[D]->View();
  // The slider's own track handling stays out of the jump.
  P.JumpBusy = 1;
  // From here on the position is read back from the slider, not from Ms, so the sound, the digits
  // and the loop display agree on one value.
  P.PosSlider->SetPosition(Ms);
  if (F.Desk->Decks[D]->TimeDigitsOff()) F.Desk->Decks[D]->ShowTimeDigits(true, false, 0xFF00);
  if (P.WasPlaying) {
    F.SetLampGlyph(P.ledPlayState, PlayJump, false, true);
    F.Desk->Decks[D]->Channel()->Seek(P.PosSlider->Position());
  } else {
    TMMCuePoint Cue{};
    // A stopped deck is placed through a cue point, whose position is in bytes, so the
    // milliseconds are converted by the channel's wave format. The playing deck's seek takes
    // milliseconds directly.
    Cue.Position = WaveMsToBytes(F.Desk->Decks[D]->Channel()->GetPWaveFormat(), P.PosSlider->Position());
    F.Desk->Decks[D]->Channel()->JumpToCuePoint(Cue, true);
  }
  F.Desk->Decks[D]->ShowCuePointLamps(false);
  F.Desk->Decks[D]->ShowTime((P.PosSlider->Position()), true);
  F.Desk->Mirror->ShowPosition(D, true);
  F.ShowCurrentTitle(D, false);
  F.Desk->Decks[D]->ShowLoopState((P.PosSlider->Position()));
  F.Desk->Decks[D]->ShowJumpEnd(P.WasPlaying);
  P.PlayPosition = P.PosSlider->Position();
  // Released last, so that all the display steps above still run under the guard.
  P.JumpBusy = 0;
}

void TWindowCommands::RemoteLoadEntry(int32_t D) {
  TDeckView& P = F.Desk->Decks[D]->View();
  TStrings* L = F.ListsPane->DeckList(D);
  const int32_t List = F.DeckListNumber(D);
  // In track mode on a playing deck the entry browsed on the remote is taken, if there is one; in
  // all other cases it is the list's selection.
  const int32_t Entry =
      P.RemoteTrackMode && P.WasPlaying && P.RemoteListPos >= 0 ? P.RemoteListPos : F.ListSelectedIndex(List);
  if (!L || Entry < 0 || Entry >= L->Count()) return;
  if (P.RemoteTrackMode && P.WasPlaying) {
    // The title's end goes on with the chosen entry.
    F.Desk->Decks[D]->Channel()->FadeOutNow(2500);
    return;
  }
  if (!AppSettings.LoadOnlyIfStopped || !F.Desk->Decks[D]->Plays()) {
    if (!F.CheckListEntryMedia(List, Entry, true) || !F.Desk->Decks[D]->Load(Entry)) {
      // Clearing this keeps the start below from running on a deck whose load failed and which has
      // been ejected.
      P.WasPlaying = 0;
      F.Desk->Decks[D]->Eject();
      F.ShowCurrentTitle(D, false);
    }
    if (F.Desk->Auto->AutoPilot && F.Desk->Auto->AutoPlayDeck == D) F.Desk->Auto->AutoPlayDeck = -1;
    // A deck that was playing before the load is started again if the load left it stopped.
    if (!F.Desk->Decks[D]->Plays() && !F.Desk->Decks[D]->Empty() && P.WasPlaying) F.Desk->Decks[D]->TogglePlay();
  } else {
    // The load is refused because the deck plays, so the display goes back to the current title
    // and its loop.
    F.ShowCurrentTitle(D, false);
    F.Desk->Decks[D]->ShowLoopState(P.PlayPosition);
  }
}

// ---------------------------------------------------------------------------------
// The remote-only deck modes.

bool TWindowCommands::RemoteUnitConnected() { return HWForm && HWForm->RemoteConnected(); }

void TWindowCommands::CycleRemoteDisplayMode(int32_t D) {
  if (D < 0 || D > 1 || !RemoteUnitConnected()) return;
  TDeckView& P = F.Desk->Decks[D]->View();
  F.Desk->Mirror->ShowDisplayModeSymbol(D, P.RemoteDisplayMode, false);
  // The modes run from 1 to 4 and round again: 0, meaning none chosen, goes to 1, 3 to 4 and 4 to
  // 1. The old symbol has to be taken off before this line, while the old mode is still known.
  P.RemoteDisplayMode = P.RemoteDisplayMode + 1 > 4 ? 1 : P.RemoteDisplayMode + 1;
  F.Desk->Mirror->ShowDisplayModeSymbol(D, P.RemoteDisplayMode, true);
}

void TWindowCommands::ConfirmRemoteDisplayMode(int32_t D) {
  if (D < 0 || D > 1 || !RemoteUnitConnected()) return;
  TDeckView& P = F.Desk->Decks[D]->View();
  const int32_t Mode = P.RemoteDisplayMode;
  if (Mode == 0) return;
  // Reset before the mode is applied, so a second confirmation finds nothing chosen and does
  // nothing.
  P.RemoteDisplayMode = 0;
  const std::string n = std::to_string(D + 1);
  if (Mode == 1 || Mode == 2) {
    // Mode 1 turns single play off and mode 2 turns it on; the button is only brought into line
    // with it.
    P.SinglePlay = Mode == 2;
    if (P.btnSinglePlay) {
      P.btnSinglePlay->SetDown(P.SinglePlay != 0);
      P.btnSinglePlay->Invalidate();
    }
    F.Desk->Mirror->ShowSinglePlay(D, true);
  } else if (Mode == 3) {
    FireClick("btnShuffle" + n, false);
    F.Desk->Mirror->ShowDisplayModeSymbol(D, 3, false);
  } else {
    FireClick("btnLoop" + n, false);
    F.Desk->Mirror->ShowDisplayModeSymbol(D, 4, false);
  }
}

void TWindowCommands::SetBrakeMode(int32_t D, bool On) {
  if (D < 0 || D >= DeckCount) return;
  F.Desk->Decks[D]->View().BrakeMode = On;
  // The mirror is given the brake's state as it is before EndBrake, which is called whether the
  // mode goes on or off.
  F.Desk->Mirror->ShowBrakeMode(D, F.Desk->Decks[D]->View().BrakeRunning != 0, true);
  F.Desk->Decks[D]->EndBrake();
}

void TWindowCommands::ToggleRemoteTrackMode(int32_t D) {
  if (D < 0 || D > 1) return;
  TDeckView& P = F.Desk->Decks[D]->View();
  P.RemoteTrackMode = !P.RemoteTrackMode;
  // With -1, the next time track mode is entered a load falls back on the list's selection until
  // an entry is browsed.
  if (!P.RemoteTrackMode) P.RemoteListPos = -1;
  F.Desk->Mirror->ShowListPosition(D, true);
}

void TWindowCommands::NextFadePreset() {
  F.Panels->ShowClock(false);
  int32_t Points[4] = {F.Desk->Auto->FadeTimes.FadeOutStart, F.Desk->Auto->FadeTimes.FadeOutEnd,
                       F.Desk->Auto->FadeTimes.FadeInStart, F.Desk->Auto->FadeTimes.FadeInEnd};
  // The index found goes up by one, so 2 leads to 3; a negative index, or one from 5 up, leads to
  // 0. Points is both the input and the place for the new preset's values.
  FadePresetPoints(NextFadePresetIndex(FadePresetOfPoints(Points)), Points);
  auto* S = dynamic_cast<TMMBitmapSlider*>(F.FindComponent("SliderFadeTime"));
  // The fade time is taken from the slider, or kept as it is without one, and is never below 100:
  // a slider at 40 gives 100.
  F.Desk->Auto->FadeTimes = {std::max(S ? S->Position() : F.Desk->Auto->FadeTimes.FadeTime, 100), Points[0], Points[1],
                             Points[2], Points[3]};
  F.Desk->Auto->FadeTimesChanged();
}

// Returns -1 for a deck or an index out of range, so a caller must test for a negative value: with
// three entries, index 3 gives -1.
int32_t TWindowCommands::CueListEntryTime(int32_t Deck, int32_t Index) {
  if (Deck < 0 || Deck >= DeckCount || Index < 0) return -1;
  const std::vector<TTrackListEntry> Entries = TrackListEntries(F.Desk->Decks[Deck]->View().TrackList);
  return Index < int32_t(Entries.size()) ? Entries[size_t(Index)].StartMs : -1;
}
