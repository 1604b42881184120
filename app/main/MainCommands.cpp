// The command dispatcher: the keyboard's keys and the remote units' buttons as one
// command word, carried out mostly by the handler a click on the deck's control reaches,
// so that a key, a remote button and a click behave alike.
#include <algorithm>

#include "HW.h"
#include "Main.h"
#include "MainCommands.h"
#include "MainListsPart.h"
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

// The step rises by at most one per call: a key held 2500 ms at step 1 gets 2 now, 3 on the next
// repeat and 4 on the one after. The closing clamp also brings a step outside 1 to 4 back into
// range.
int32_t NextSliderKeyStep(int32_t Step, uint32_t Held) {
  if (Step < 2 && Held > 1000) return 2;
  if (Step == 2 && Held > 1500) return 3;
  if (Step == 3 && Held > 2000) return 4;
  return std::clamp(Step, 1, 4);
}

// Runs through the indexes 0 to 5 and back to 0. A negative Found, when no preset matches, also
// starts at 0.
int32_t NextFadePresetIndex(int32_t Found) { return Found < 0 || Found >= 5 ? 0 : Found + 1; }

// Choosing the mode already on goes back to 1, and choosing the other one switches straight over:
// Mode 2 with Which 3 gives 3, Mode 3 with Which 3 gives 1. A Which other than 2 or 3 changes
// nothing.
int32_t ToggledWheelMode(int32_t Mode, int32_t Which) {
  if (Which != 2 && Which != 3) return Mode;
  return Mode == Which ? 1 : Which;
}

namespace {

// The values equal the Windows virtual-key codes, so they serve both as the modifier in a command
// word and for comparing a released key in FormKeyUp.
constexpr uint32_t KeyCtrl = 17, KeyShift = 16, KeyAlt = 18;
// The function keys and the keypad's digits as virtual-key codes.
constexpr uint32_t VK_F2 = 113, VK_F3 = 114, VK_F4 = 115, VK_F5 = 116, VK_F6 = 117, VK_F7 = 118, VK_F8 = 119,
                   VK_F9 = 120, VK_F11 = 122, VK_NUMPAD1 = 97, VK_NUMPAD9 = 105;

// Time since a stamp of the multimedia clock, as the clock wraps.
uint32_t Since(uint32_t Stamp) { return uint32_t(timeGetTime() - Stamp); }

// The hourglass while a long step runs, on every way out of it.
class TWaitCursor {
 public:
  explicit TWaitCursor(TMainForm& Form) : FForm(Form) { FForm.SetWaitCursor(true); }
  ~TWaitCursor() { FForm.SetWaitCursor(false); }
  // A copy would end the wait twice for one start and upset the form's count of nested waits.
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;

 private:
  TMainForm& FForm;
};

}  // namespace

// ---------------------------------------------------------------------------------
// The handlers of the window's controls, reached by name.

bool TMainForm::FireMouseDown(const std::string& Name, TMouseButton Button, int32_t X) {
  // The handler is called directly, with no shift state and without checking whether the control
  // is enabled. The result says only whether the control exists, not whether a handler ran.
  auto* C = dynamic_cast<TControl*>(FindComponent(Name));
  if (C && C->OnMouseDown) C->OnMouseDown(C, Button, TShiftState(), X, 0);
  return C != nullptr;
}

bool TMainForm::FireMouseUp(const std::string& Name, TMouseButton Button) {
  auto* C = dynamic_cast<TControl*>(FindComponent(Name));
  if (C && C->OnMouseUp) C->OnMouseUp(C, Button, TShiftState(), 0, 0);
  return C != nullptr;
}

// False means the control is missing, or disabled when OnlyEnabled asks for that check. A control
// without an OnClick still gives true, so PanelKey falls back to its own handler only when the
// button is not usable here.
bool TMainForm::FireClick(const std::string& Name, bool OnlyEnabled) {
  auto* C = dynamic_cast<TControl*>(FindComponent(Name));
  if (!C || (OnlyEnabled && !C->Enabled())) return false;
  if (C->OnClick) C->OnClick(C);
  return true;
}

// The form itself having the focus does not count: one of its child controls, or another window
// control known to FindControl, must have it.
bool TMainForm::ControlFocused() {
  const HWND Focus = GetFocus();
  TWinControl* C = Focus ? TWinControl::FindControl(Focus) : nullptr;
  return C && C != this;
}

// A missing component counts as hidden.
bool TMainForm::ComponentVisible(const std::string& Name) {
  auto* C = dynamic_cast<TControl*>(FindComponent(Name));
  return C && C->Visible();
}

// ---------------------------------------------------------------------------------
// The keyboard.

uint32_t TMainForm::KeyModifier() {
  // A negative result has the high bit set, which means the key is down now. With several
  // modifiers down only one counts, in the order Ctrl, Shift, Alt.
  if (GetAsyncKeyState(VK_CONTROL) < 0) return KeyCtrl;
  if (GetAsyncKeyState(VK_SHIFT) < 0) return KeyShift;
  if (GetAsyncKeyState(VK_MENU) < 0) return KeyAlt;
  return 0;
}

void TMainForm::FormKeyDown(TObject*, WORD& Key, TShiftState Shift) {
  // The context-menu key does not become a command word, and Key is left unchanged after the hook.
  if (Key == VK_APPS && Shift.Empty()) {
    ContextKeyHook(Point(0, 0));
    return;
  }
  const uint32_t Word = MakeCommand(CommandDown, KeyModifier(), Key);
  if (ExecuteKeyCommand(Word)) {
    // A zeroed key goes no further to the focused control. Its character arrives as a separate key
    // press, so KeySwallow tells FormKeyPress to drop that too.
    Key = 0;
    KeySwallow = true;
  }
}

void TMainForm::FormKeyUp(TObject*, WORD& Key, TShiftState) {
  uint32_t Word;
  // Without this the modifier's own code would not match the held key and the command would stay
  // on. The low 24 bits of the held word keep its key and modifier, and only the kind in the top
  // byte becomes CommandUp.
  if ((Key == KeyCtrl || Key == KeyShift || Key == KeyAlt) && HeldCommand > 0)
    // The modifier let go first still releases the held deck command.
    Word = (uint32_t(HeldCommand) & 0xFFFFFF) | (CommandUp << 24);
  else
    Word = MakeCommand(CommandUp, KeyModifier(), Key);
  if (ExecuteKeyCommand(Word)) {
    Key = 0;
    KeySwallow = false;
  }
}

void TMainForm::FormKeyPress(TObject*, char& Key) {
  // The character of a key taken as a command is not typed into the focused list.
  if (KeySwallow) Key = 0;
}

bool TMainForm::ExecuteKeyCommand(uint32_t Command) { return ExecuteCommand(Command); }

bool TMainForm::ContextKeyHook(TPoint) { return false; }

void TMainForm::ReleaseHeldCommand() {
  // A key-up lost while the window had no keyboard would leave the command held for
  // good: release it as its key-up would.
  if (HeldCommand > 0) ExecuteCommand((uint32_t(HeldCommand) & 0xFFFFFF) | (CommandUp << 24));
  // Both fields are reset whatever the dispatcher answered, so the next key-down is not refused
  // and the next pitch key starts again at step 1.
  HeldCommand = -1;
  SliderKeyStart = -1;
}

void TMainForm::SetHeldCommand(uint32_t Command) { HeldCommand = int32_t(Command); }

// While a command is held, a key-down is refused unless it is listed here. That also stops the
// auto-repeat of a held key such as F5 from pressing its button again.
bool TMainForm::AcceptsWhileHeld(uint32_t Key) {
  if (HeldCommand <= 0) return true;
  const uint32_t Held = uint32_t(HeldCommand) & 0xFFFF;
  // These keys pass even while they are held themselves, since their auto-repeat is what moves the
  // pitch slider on in PitchKeyStep.
  if (Key == VK_UP || Key == VK_DOWN || Key == VK_F9 || Key == VK_F10) return true;
  // With 1006 held, these codes take a second meaning that RemoteKeyDown chooses.
  if (Held == 1006 && ((Key >= 1007 && Key <= 1012) || (Key >= 1028 && Key <= 1030))) return true;
  if (Held == 1014 && (Key == VK_F11 || Key == VK_F12)) return true;
  if (Held == VK_F11 && Key == VK_F12) return true;
  if (Held == VK_F12 && Key == VK_F11) return true;
  return false;
}

// ---------------------------------------------------------------------------------
// The dispatcher.

bool TMainForm::ExecuteCommand(uint32_t Command) {
  // The command word carries the kind, the modifier and the key. The modifier decides the deck,
  // and 0 sends the key to the global handlers.
  const uint32_t Kind = CommandKind(Command);
  const uint32_t Key = CommandKey(Command);
  const int32_t Deck = CommandDeck(CommandModifier(Command));
  if (Kind == CommandDown) {
    if (!AcceptsWhileHeld(Key)) return false;
    // A handler that sets Keep leaves HeldCommand as it was, so a combination pressed on top of a
    // held key does not replace that key.
    FHoldResult = THold::Hold;
    const bool Handled = Deck == 0 ? GlobalKeyDown(Key) : DeckKeyDown(Deck, Key);
    if (!Handled) return false;
    // Stored only after the handler has run, so during the handler HeldCommand still names the
    // earlier key. RemoteKeyDown relies on this to see a held 1006.
    if (FHoldResult == THold::Hold) HeldCommand = int32_t(Command);
    return true;
  }
  if (Kind == CommandUp) {
    if (HeldCommand <= 0) return false;
    const uint32_t Held = uint32_t(HeldCommand) & 0xFFFF;
    // Only the release of the held key counts, except that 1026 may also end a held 1014;
    // TrackKeyUp then tells the two apart.
    if (Held != Key && !(Held == 1014 && Key == 1026)) return false;
    if (Deck == 0)
      GlobalKeyUp(Key);
    else
      DeckKeyUp(Deck, Key);
    HeldCommand = -1;
    return true;
  }
  return false;
}

bool TMainForm::GlobalKeyDown(uint32_t Key) {
  switch (Key) {
    case VK_RETURN:
      // Both decks start together: a stopped deck is paused first, so the two starts
      // only release the pause.
      for (int32_t D = 0; D < 2; ++D)
        if (!DeckEmpty(D) && DeckStopped(D)) Players[D].AudioPlayer->Pause();
      FireMouseDown("btnPlay1", mbLeft, 0);
      FireMouseDown("btnPlay2", mbLeft, 0);
      return true;
    case VK_SPACE:
      // A false result leaves the space to the focused control, for instance when no list has the
      // focus.
      return PreListenToggle(FocusedListTag(), true);
    case VK_LEFT:
    case VK_RIGHT:
      if (MonitorPlaying()) {
        // The tag's low word is the deck number, 0 here for the monitor, and its high word the
        // direction, 0 for back and 2 for forward. Right therefore gives 2 << 16 = 131072.
        PosTimer->SetTag(int32_t((Key == VK_LEFT ? 0u : 2u) << 16));
        PosTimer->SetEnabled(true);
      }
      return true;
    case 1003:
    case VK_NUMPAD0: {
      // Asked before the pads are stopped, as the answer decides whether 1003 goes on to the
      // pre-listening of list 3. The keypad's 0 only stops pads.
      const bool Any = Pads->SamplerPadsPlaying();
      Pads->StopAllSamplerPads();
      if (Key == 1003 && !Any) PreListenToggle(3, false);
      return true;
    }
    case VK_DIVIDE:
    case 1004:
    case VK_MULTIPLY:
    case 1005: {
      const bool Back = Key == VK_DIVIDE || Key == 1004;
      // While the monitor plays, these two remote codes seek in it as the arrow keys do, and
      // GlobalKeyUp ends the seek for either form. The keypad's own keys skip this and set the
      // routing.
      if ((Key == 1004 || Key == 1005) && MonitorPlaying()) return GlobalKeyDown(Back ? VK_LEFT : VK_RIGHT);
      Pads->SetSamplerRouting(Back ? 1 : 2, false);
      return true;
    }
    case VK_SCROLL: {
      BYTE State[256];
      GetKeyboardState(State);
      // The low bit of the key state is the lock's on or off state, not whether the key is down,
      // so scratch mode follows the keyboard's lock.
      const bool On = (State[VK_SCROLL] & 1) != 0;
      Pads->SetScratchMode(On);
      if (auto* Led = dynamic_cast<TMMBitmapListImage*>(FindComponent("ledSampler")))
        ShowLampGlyph(Led, On ? 2 : 3);
      return true;
    }
    default:
      break;
  }
  if (Key >= VK_NUMPAD1 && Key <= VK_NUMPAD9) {
    // Pads count from 0, so the keypad's 5 is 101 - 97 = pad 4, while its button's name counts
    // from 1: btnSample5.
    const int32_t Pad = int32_t(Key - VK_NUMPAD1);
    int32_t Armed = -1;
    // The first deck whose ImgCueMem shows glyph 1 turns the digit into a target for its loop
    // instead of a pad to play. Deck 1 wins when both show it.
    for (int32_t D = 0; D < 2 && Armed < 0; ++D)
      if (Players[D].ImgCueMem && Players[D].ImgCueMem->GlyphIndex() == 1) Armed = D;
    if (Armed >= 0) {
      // The lamp and the arm time are cleared only when the loop reached the pad. After a failure
      // the deck stays armed, and the key counts as handled either way.
      if (LoopToSamplerPad(Armed, Pad)) {
        Players[Armed].ImgCueMem->SetGlyphIndex(0);
        Players[Armed].CueArmTime = 0;
        UpdateCueLamps(Armed, true);
      }
    } else {
      Pads->TriggerSamplerPad(FindComponent("btnSample" + std::to_string(Pad + 1)), false);
    }
    return true;
  }
  return false;
}

void TMainForm::GlobalKeyUp(uint32_t Key) {
  if (Key == VK_LEFT || Key == VK_RIGHT || Key == 1004 || Key == 1005) {
    // Only a seek in progress is closed, so releasing an arrow that moved nothing leaves the
    // monitor's position alone.
    if (PosTimer->Enabled()) {
      PosTimer->SetEnabled(false);
      PosSliderMonitorTrackEnd();
    }
  }
}

bool TMainForm::PreListenToggle(int32_t List, bool NeedFocus) {
  if (List < 0) return false;
  // A space typed within a second of a search letter belongs to the list's search.
  const uint32_t TypedAt = LastTypeAheadTime();
  // Only calls that need the focus make this check. A stamp of 0 means no letter has been typed
  // and does not block the key.
  if (NeedFocus && TypedAt != 0 && Since(TypedAt) <= 1000) return false;
  TStrings* Lines = GetListBox(List);
  const int32_t Index = ListSelectedIndex(List);
  // The selected entry stops if it is the one playing; another selected entry is played instead.
  // The key counts as handled even when the list is empty or nothing is selected.
  if (MonitorPlaying() && MonitorPlaysEntry(List, Index)) {
    StopMonitor();
  } else if (Lines && Lines->Count() > 0 && Index >= 0 && Index < Lines->Count()) {
    PlayInMonitor(List, Index);
  }
  return true;
}

bool TMainForm::DeckKeyDown(int32_t Deck, uint32_t Key) {
  // Deck counts from 1, as the control names do, while Players is indexed from 0.
  const int32_t D = Deck - 1;
  TControlerRec& P = Players[D];
  const std::string n = std::to_string(Deck);
  // Remote codes branch off here. RemoteKeyDown calls back with a letter for those that repeat a
  // keyboard command, so the letters must stay below 1000.
  if (Key >= 1000) return RemoteKeyDown(Deck, Key);
  switch (Key) {
    case VK_BACK:
      if (Deck < 3) FireMouseDown("btnPitchTo" + n, mbLeft, 0);
      return true;
    case VK_SPACE:
    case VK_F3:
      // In brake mode the play key acts as the right mouse button on the same control.
      FireMouseDown("btnPlay" + n, P.BrakeMode ? mbRight : mbLeft, 0);
      return true;
    case VK_F1:
      FireMouseDown("btnCuePlay" + n, mbLeft, 0);
      return true;
    case VK_F2:
      FireMouseDown("btnCue" + n, mbLeft, 0);
      return true;
    case VK_F4:
      FireClick("btnTime" + n, false);
      return true;
    case VK_F5:
      FireMouseDown("btnSeekBackward" + n, mbLeft, 0);
      return true;
    case VK_F6:
      FireMouseDown("btnSeekForward" + n, mbLeft, 0);
      return true;
    case VK_F7:
      // An X of -10 lies left of the button, where a real press on it would not land.
      FireMouseDown("btnTrackBackward" + n, mbLeft, -10);
      return true;
    case VK_F8:
      FireMouseDown("btnTrackForward" + n, mbLeft, -10);
      return true;
    case VK_UP:
    case VK_F9:
    case VK_DOWN:
    case VK_F10:
      PitchKeyStep(D, Key == VK_UP || Key == VK_F9);
      return true;
    case VK_F11:
    case VK_F12:
      // With 1014 held for beat seeking, the bend keys work on top of it and 1014 stays the held
      // command, so its release still reaches TrackKeyUp. Remote has entries for the first two
      // decks only, hence the test of D first.
      if (D < 2 && Remote[D].BeatSeek && P.AudioPlayer && P.AudioPlayer->SeekMode() && P.WheelMode == 1)
        FHoldResult = THold::Keep;
      FireMouseDown((Key == VK_F11 ? "btnPitchBendDown" : "btnPitchBendUp") + n, mbLeft, 0);
      return true;
    case VK_LEFT:
    case VK_RIGHT:
      // With an empty deck the arrow is not taken and goes on to the focused control.
      if (DeckEmpty(D)) return false;
      // Low word the deck, high word the direction: right on deck 2 gives 2 | 2 << 16 = 131074.
      PosTimer->SetTag(int32_t(uint32_t(Deck) | ((Key == VK_LEFT ? 0u : 2u) << 16)));
      PosTimer->SetEnabled(true);
      return true;
    case 'Y':
      ResetSliderToZero(P.PitchSlider);
      return true;
    case 'Z':
      FireClick("btnPitch" + n, false);
      return true;
    case 'T':
      FireClick("btnPitchTempo" + n, false);
      return true;
    case 'P': {
      const int32_t List = FocusedListTag();
      // The key needs a focused list, and deck 3 can be loaded only while RipperVisible is set.
      if (List < 0 || (Deck == 3 && !RipperVisible)) return false;
      LoadListItemToPlayer(List, D);
      return true;
    }
    case 'Q':
      return QueueFromFileList(Deck);
    case VK_INSERT:
      // These follow the Windows shortcuts Ctrl+Insert, Shift+Insert and Shift+Delete, with the
      // modifier arriving as deck number 1 or 2.
      if (Deck == 1) return ListCopy();
      if (Deck == 2) return ListPaste();
      return false;
    case VK_DELETE:
      return Deck == 2 && ListCut();
    case 'X':
      return Deck == 1 && ListCut();
    case 'C':
      if (Deck == 1) return ListCopy();
      if (Deck == 3) return ListClearFocused();
      return false;
    case 'V':
      if (Deck == 1) return ListPaste();
      if (Deck == 3) {
        FireClick("menRecordVisualization", false);
        return true;
      }
      return false;
    case 'A':
      if (Deck == 3) {
        // A disabled button is not clicked, yet the key still counts as handled.
        FireClick("btnAutoFade", true);
        return true;
      }
      if (Deck == 1) return ListSelectAll();
      return false;
    case 'F':
      if (Deck != 3) return false;
      FireClick("btnStartFade", true);
      return true;
    case 'D':
      if (Deck != 3) return false;
      FireClick("btnFileListAddDir", false);
      return true;
    case 'L':
      if (Deck != 3 || !ListLoadKey()) return false;
      // The key is not recorded as held, so the next key-down is accepted without waiting for this
      // one's release.
      FHoldResult = THold::Keep;
      return true;
    case 'G':
    case 'K':
    case 'M':
    case 'R':
    case 'W':
      return Deck == 3 && PanelKey(Key);
    default:
      return false;
  }
}

// Alt+G, K, M, R, W: the panels.
bool TMainForm::PanelKey(uint32_t Key) {
  // A window without an explorer panel shows its lists above the lower place at all
  // times; where a panel's button is missing its handler answers the key.
  const bool Explorer = !FindComponent("ExplorerPanel") || ComponentVisible("ExplorerPanel");
  const bool Mixer = ComponentVisible("MixerClientPanel");
  const bool Ripper = ComponentVisible("RipperPanel");
  // Clicks the button if it exists, and otherwise calls the form's handler directly.
  auto Switch = [this](const char* Button, void (TMainForm::*Click)(TObject*)) {
    if (!FireClick(Button, false)) (this->*Click)(nullptr);
  };
  switch (Key) {
    case 'G':
      // The button to press depends on which panel is up. In a window that is not tall the
      // explorer comes first; in a tall one it is the last choice, after the mixer and the ripper.
      if (!TallLayout() && Explorer)
        FireClick("btnGroups", false);
      else if (Mixer)
        FireClick("btnFiles3", false);
      else if (Ripper)
        FireClick("btnFiles2", false);
      else if (Explorer)
        FireClick("btnGroups", false);
      return true;
    case 'K':
      ShowDynamics(!DynamicsVisible());
      return true;
    case 'M':
      // With the mixer already showing, the key does nothing but is still taken. Otherwise the
      // button belonging to the panel now on view does the switch.
      if (!Mixer && (Explorer || Ripper)) Switch(Explorer ? "btnMixer" : "btnMixer2", &TMainForm::btnMixerClick);
      return true;
    case 'R':
      if (!Ripper && (Explorer || MixerVisible()))
        Switch(Explorer ? "btnRipper" : "btnRipper3", &TMainForm::btnRipperClick);
      return true;
    case 'W':
      FireClick("btnShowWaitList", true);
      return true;
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------------
// The keys that work on the lists and the pads.

uint32_t TMainForm::LastTypeAheadTime() { return ListsPart ? ListsPart->Lists().TypeAheadTime() : 0; }

bool TMainForm::TallLayout() { return TallWindow; }

bool TMainForm::QueueFromFileList(int32_t Deck) {
  // Outside the visible file list, or with the focus on the form itself, the key is not taken.
  if (!ListsPart || !ControlFocused() || !ComponentVisible("FileList")) return false;
  if (Deck < 1 || Deck > 3 || (Deck == 3 && !AppSettings.ShowWaitList)) return false;
  // With the single wait list every deck queues into it.
  const int32_t List = DeckListNumber(AppSettings.ShowWaitList ? 0 : Deck - 1);
  TListControl* Target = ListsPart->Control(List);
  TListControl* Files = ListsPart->Control(3);
  if (!Target || !Files) return true;
  // The index is kept within the list. With nothing selected it is -1, so the insertion below goes
  // to the top.
  const int32_t Selected = std::min(Target->ItemIndex(), Target->Items()->Count() - 1);
  ListsPart->Lists().InsertFromControl(Files, Target, Selected + 1);
  const int32_t Count = Target->Items()->Count();
  if (Selected + 1 < Count)
    SelectListItem(List, Selected + 1);
  else if (Count == 1 && Target->ItemIndex() < 1)
    SelectListItem(List, 0);
  return true;
}

bool TMainForm::ListLoadKey() {
  if (!ListsPart) return false;
  const int32_t List = FocusedListTag();
  const bool GroupTree = ListsPart->TreeFocused(4);
  if (List < 0 && !GroupTree) return false;
  // The load differs by list: the first two load through their own button handler, list 2 only
  // adds when CDAMode is set, and the file list and the group tree share one action. List 2
  // without CDAMode still takes the key.
  if (List == 0 || List == 1)
    ListsPart->Lists().btnListLoadClick(List, false);
  else if (List == 2 && AppSettings.CDAMode != 0)
    ListsPart->Views().btnPlayListAddClick(List);
  else if (List == 3 || GroupTree)
    ListsPart->Lists().btnFileListAddFileClick();
  return true;
}

bool TMainForm::LoopToSamplerPad(int32_t Deck, int32_t Pad) {
  if (Deck < 0 || Deck > 1 || DeckEmpty(Deck)) return false;
  TControlerRec& P = Players[Deck];
  const TMMCueMemory& A = P.CueSlots[6];
  // The slot must hold data and a positive loop length, otherwise the caller leaves the deck
  // armed.
  if (!CueMemHoldsData(A) || A.LoopLength <= 0) return false;
  const WAVEFORMATEX* Format = P.AudioPlayer->GetPWaveFormat();
  TAudioFileInfo Info;
  ListLineToFileInfo(P.FileLine, Info);
  // Loop A starts 125 ms after its record's point when the record asks for the lead-in,
  // as the engine plays it.
  const int32_t LeadIn = A.Header.Exact != 0 && A.Header.Position > 0 ? 125 : 0;
  // The record counts in bytes of the wave, the file line in milliseconds. The line's own start is
  // added because a title may begin inside its file: start 0, point at 10000 ms with the lead-in
  // and a loop of 2000 ms give 10125 to 12125.
  Info.StartPos += WaveBytesToMs(Format, A.Header.Position + A.Header.Offset) + LeadIn;
  Info.EndPos = Info.StartPos + WaveBytesToMs(Format, A.LoopLength);
  if (!Pads->LoadSamplerPad(Pad, FileInfoToListLine(Info), true, true)) return false;
  Pads->SetPadLooping(Pad, true);
  return true;
}

void TMainForm::AddShownGroupToList(int32_t Deck) {
  if (!ListsPart) return;
  const int32_t Tree = GetActiveGroupTree();
  TListControl* List = ListsPart->Control(DeckListNumber(Deck));
  // Tested before the list is cleared, so without a selected group the deck keeps its old lines.
  if (!List || ListsPart->SelectedNode(Tree) < 1) return;
  ClearList(DeckListNumber(Deck));
  ListsPart->AddGroupToList(Tree, List, 0);
}

// Turning off more often than on stops at 0. A negative depth would hide the hourglass of the next
// wait.
void TMainForm::SetWaitCursor(bool On) {
  // Nested waits keep the hourglass until the outermost ends.
  WaitCursorDepth = On ? WaitCursorDepth + 1 : std::max(WaitCursorDepth - 1, 0);
  if (Screen) Screen->SetCursor(WaitCursorDepth > 0 ? crHourGlass : crDefault);
}

void TMainForm::PitchKeyStep(int32_t Deck, bool Raise) {
  TControlerRec& P = Players[Deck];
  // -1 means no pitch key is down. The first press notes the time and moves by 1; the repeats find
  // the stamp and grow the step by the time held. DeckKeyUp sets the -1 again.
  if (SliderKeyStart == -1) {
    SliderKeyStart = int64_t(timeGetTime());
    SliderKeyStep = 1;
  } else {
    SliderKeyStep = NextSliderKeyStep(SliderKeyStep, Since(uint32_t(SliderKeyStart)));
  }
  if (!P.PitchSlider) return;
  // Positions run against the pitch: a raise moves towards the minimum.
  const int32_t Pos = P.PitchSlider->Position() + (Raise ? -SliderKeyStep : SliderKeyStep);
  // The larger steps could run past an end of the slider, so the position is clamped to its range.
  P.PitchSlider->SetPosition(std::clamp(Pos, P.PitchSlider->MinValue(), P.PitchSlider->MaxValue()));
  ApplySliderPitch(Deck);
}

// Closes what DeckKeyDown opened: buttons pressed with a mouse-down get their mouse-up. Keys not
// listed need nothing more, and ExecuteCommand clears the held command afterwards.
void TMainForm::DeckKeyUp(int32_t Deck, uint32_t Key) {
  const int32_t D = Deck - 1;
  const std::string n = std::to_string(Deck);
  switch (Key) {
    case VK_F1:
      FireMouseUp("btnCuePlay" + n, mbLeft);
      return;
    case VK_F2:
      FireMouseUp("btnCue" + n, mbLeft);
      return;
    case VK_F5:
      FireMouseUp("btnSeekBackward" + n, mbLeft);
      return;
    case VK_F6:
      FireMouseUp("btnSeekForward" + n, mbLeft);
      return;
    case VK_F7:
      FireMouseUp("btnTrackBackward" + n, mbLeft);
      return;
    case VK_F8:
      FireMouseUp("btnTrackForward" + n, mbLeft);
      return;
    case VK_F11:
      FireMouseUp("btnPitchBendDown" + n, mbLeft);
      return;
    case VK_F12:
      FireMouseUp("btnPitchBendUp" + n, mbLeft);
      return;
    case VK_UP:
    case VK_DOWN:
    case VK_F9:
    case VK_F10:
      SliderKeyStart = -1;
      return;
    case VK_LEFT:
    case VK_RIGHT:
      // The timer is stopped before the slider's track end is handled, so no further step moves
      // the position in between.
      if (PosTimer->Enabled()) {
        PosTimer->SetEnabled(false);
        if (Players[D].PosSlider) PosSliderTrackEnd(Players[D].PosSlider);
      }
      return;
    default:
      break;
  }
  // The remote codes below use Remote, which serves only the first two decks.
  if (D > 1) return;
  if (Key == 1006) return CueMemKeyUp(D);
  if (Key == 1014 || Key == 1026) return TrackKeyUp(D, Key);
  if (Key == 1022) return RemoteLoadOrJump(D);
}

// ---------------------------------------------------------------------------------
// The remote-only codes.

bool TMainForm::RemoteKeyDown(int32_t Deck, uint32_t Key) {
  const int32_t D = Deck - 1;
  const std::string n = std::to_string(Deck);
  switch (Key) {
    case 1000:
    case 1001:
    case 1002:
      FireClick(std::string(Key == 1000 ? "btn_A" : Key == 1001 ? "btn_B" : "btn_C") + n, false);
      return true;
    case 1013:
      // Reuses the keyboard's branch, so both ways in stay alike. The letters A and F fade only
      // with deck 3, and with deck 1 A selects the whole list.
      return DeckKeyDown(Deck, 'T');
    case 1023:
      return DeckKeyDown(Deck, 'A');
    case 1024:
      return DeckKeyDown(Deck, 'F');
    case 1025:
      NextFadePreset();
      return true;
    case 1027:
      SetBrakeMode(D, !Players[D].BrakeMode);
      return true;
    default:
      break;
  }
  // Codes outside these ranges are refused. Among them is 1026, which is understood only as a
  // release, in TrackKeyUp.
  const bool DeckCode = (Key >= 1006 && Key <= 1012) || (Key >= 1014 && Key <= 1018) || Key == 1020 ||
                        Key == 1022 || (Key >= 1028 && Key <= 1030);
  if (!DeckCode) return false;
  // The remote never sends these with deck 3.
  if (D > 1) return true;
  TControlerRec& P = Players[D];
  TDeckRemoteState& R = Remote[D];
  const bool CueMemHeld = HeldCommand > 0 && (uint32_t(HeldCommand) & 0xFFFF) == 1006;
  if (Key == 1006) {
    // The press only notes its time. CueMemKeyUp decides on release what it meant, from the time
    // held and from the combinations used meanwhile.
    P.CueArmTime = timeGetTime();
    P.CueComboUsed = 0;
  } else if (Key >= 1007 && Key <= 1012) {
    if (CueMemHeld) {
      // ImgCueClear is switched on first, unless it already shows glyph 1, so the cue point press
      // that follows meets it in that state. CueComboUsed stays 0, which lets the release of 1006
      // press ImgCueClear once more.
      if (!P.ImgCueClear || P.ImgCueClear->GlyphIndex() != 1) FireMouseDown("ImgCueClear" + n, mbLeft, 0);
      P.CueComboUsed = 0;
      FHoldResult = THold::Keep;
    }
    // Codes 1007 to 1012 become points 1 to 6: 1009 on deck 2 presses ImgCuePt23.
    FireMouseDown("ImgCuePt" + n + std::to_string(Key - 1006), mbLeft, 0);
  } else if (Key >= 1028) {
    if (CueMemHeld) {
      // A loop that plays or is still being set is not cleared. The combination is marked as used,
      // so releasing 1006 does nothing more.
      if (!P.LoopPlaying && !P.LoopInPending && !P.LoopOutPending) ClearLoop(D);
      P.CueComboUsed = 1;
      FHoldResult = THold::Keep;
    } else if (Key == 1028) {
      LoopIn(D);
    } else if (Key == 1029) {
      LoopOut(D);
    } else {
      Reloop(D);
    }
  } else if (Key == 1014) {
    // In wheel mode 1 the key acts at once, as beat seek or as the next-track button. In the other
    // modes the press only notes its time, and TrackKeyUp chooses the action by how long it
    // lasted.
    if (P.WheelMode == 1) {
      if (P.AudioPlayer && P.AudioPlayer->SeekMode())
        R.BeatSeek = 1;
      else
        FireMouseDown("btnTrackForward" + n, mbLeft, -10);
    } else {
      // 0 stands for no press, so a clock reading of 0 is stored as 1.
      R.TrackKeyTime = std::max<uint32_t>(timeGetTime(), 1);
    }
  } else if (Key == 1015 || Key == 1016) {
    ToggleWheelMode(D, Key == 1015 ? 2 : 3);
  } else if (Key == 1017) {
    ToggleRemoteTrackMode(D);
  } else if (Key == 1018) {
    CycleRemoteDisplayMode(D);
  } else if (Key == 1020) {
    // One key has three meanings, tried in this order: confirm the display mode being chosen,
    // store the BPM while ImgCueMem shows glyph 1, or else press the pitch button.
    if (P.RemoteDisplayMode != 0) {
      ConfirmRemoteDisplayMode(D);
    } else if (P.ImgCueMem && P.ImgCueMem->GlyphIndex() == 1) {
      SaveBPM(D);
      P.ImgCueMem->SetGlyphIndex(0);
      P.CueArmTime = 0;
      UpdateCueLamps(D, true);
    } else {
      FireMouseDown("btnPitchTo" + n, mbLeft, 0);
    }
  } else if (Key == 1022) {
    // RemoteLoadOrJump stamps LoadKeyTime on release. A new press within 100 ms of it leaves the
    // flags unchanged.
    if (Since(R.LoadKeyTime) > 100) {
      R.LoadKeyDown = 1;
      R.LoadKeyTurned = 0;
    }
  }
  return true;
}

void TMainForm::CueMemKeyUp(int32_t D) {
  TControlerRec& P = Players[D];
  // A loop combination has already used this press.
  if (P.CueComboUsed) return;
  const std::string n = std::to_string(D + 1);
  if (P.ImgCueClear && P.ImgCueClear->GlyphIndex() == 1)
    FireMouseDown("ImgCueClear" + n, mbLeft, 0);
  else if (P.CueArmTime > 0 && Since(P.CueArmTime) > 2000)
    FireMouseUp("ImgCueMem" + n, mbLeft);
  else
    FireMouseDown("ImgCueMem" + n, mbLeft, 0);
}

void TMainForm::TrackKeyUp(int32_t D, uint32_t Key) {
  TControlerRec& P = Players[D];
  TDeckRemoteState& R = Remote[D];
  if (Key == 1014 && P.WheelMode == 1) {
    // Ends whichever of the two the key-down began, beat seek or the held track button.
    if (R.BeatSeek)
      R.BeatSeek = 0;
    else
      FireMouseUp("btnTrackForward" + std::to_string(D + 1), mbLeft);
    return;
  }
  // The stamp and the held command are cleared before the load starts, so a command arriving
  // during it is not refused and a failure leaves neither behind.
  const uint32_t Pressed = R.TrackKeyTime;
  R.TrackKeyTime = 0;
  HeldCommand = -1;
  try {
    // 1026 loads the file list's line at once. For 1014 the time held decides: 1000 ms or more
    // loads the shown group, less only queues the selected line.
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
  if (MonitorPlaying()) {
    TStrings* L = DeckList(D);
    if (L && L->Count() > 0 && MonitorPlaysLine(L->Strings(0))) StopMonitor();
  }
  if (AutoPlayDeck == D) AutoPlayDeck = -1;
  // With the autopilot on, the deck starts only if no other deck is still marked in AutoPlayDeck;
  // this deck's own mark was removed just above.
  if (AppSettings.AutoPlayMode && (!AutoPilot || AutoPlayDeck < 0)) TogglePlay(D);
}

void TMainForm::RemoteLoadGroup(int32_t D) {
  // The hourglass ends on the early returns below as well.
  TWaitCursor Wait(*this);
  TStrings* L = DeckList(D);
  AddShownGroupToList(D);
  SetWheelMode(D, 1);
  // The list has already been replaced here. A playing deck keeps its title when loading is
  // allowed only on a stopped deck.
  if (DeckPlays(D) && AppSettings.LoadOnlyIfStopped) return;
  if (!L || L->Count() == 0) return;
  // The media check comes first, and LoadPlayer is not called when it fails.
  if (!CheckListEntryMedia(DeckListNumber(D), 0, true) || !LoadPlayer(D, 0)) return;
  for (TDeckRemoteState& S : Remote) S.WheelModeTime = 0;
  AfterRemoteLoad(D);
}

void TMainForm::RemoteQueueFileLine(int32_t D) {
  TStrings* Files = GetListBox(3);
  const int32_t Sel = ListSelectedIndex(3);
  TStrings* L = DeckList(D);
  if (!Files || !L || Sel < 0 || Sel >= Files->Count()) return;
  // The line goes below the selected one: entry 2 of 5 gives index 3. With no selection -1 is
  // clamped to 0, which gives index 1, and an empty list takes it at 0.
  const int32_t Index = L->Count() > 0 ? std::clamp(ListSelectedIndex(DeckListNumber(D)), 0, L->Count() - 1) + 1 : 0;
  L->Insert(Index, Files->Strings(Sel));
  RefreshList(DeckListNumber(D));
}

void TMainForm::RemoteLoadTop(int32_t D) {
  // The question comes up only when the option is on, the deck plays and ConfirmMain is set.
  // Without ConfirmMain the load goes on unasked.
  if (AppSettings.WarnBeforeLoad && DeckPlays(D) && ConfirmMain && !ConfirmMain(LoadLangStr(87))) return;
  if (DeckPlays(D) && AppSettings.LoadOnlyIfStopped) return;
  TStrings* Files = GetListBox(3);
  const int32_t Sel = ListSelectedIndex(3);
  TStrings* L = DeckList(D);
  if (!Files || !L || Sel < 0 || Sel >= Files->Count()) return;
  // Put at the top so that the load of entry 0 below takes this very line.
  L->Insert(0, Files->Strings(Sel));
  RefreshList(DeckListNumber(D));
  if (!CheckListEntryMedia(DeckListNumber(D), 0, true) || !LoadPlayer(D, 0)) return;
  SetWheelMode(D, 1);
  AfterRemoteLoad(D);
}

void TMainForm::RemoteLoadOrJump(int32_t D) {
  TControlerRec& P = Players[D];
  TDeckRemoteState& R = Remote[D];
  CancelLoopCapture(D);
  R.LoadKeyTime = timeGetTime();
  // Noted before anything stops the deck. JumpToCueEntry and RemoteLoadEntry read it to choose
  // between playing on and staying stopped, and it is cleared at the end.
  P.WasPlaying = DeckPlays(D);
  // A cue entry chosen while the key was down turns the release into a jump. Without one the
  // release loads an entry, unless LoadKeyTurned marks the press as used for turning.
  if (R.LoadKeyDown && R.CueSelect != -1) {
    R.LoadKeyDown = 0;
    ClearRemoteBrowse(D);
    if (!DeckEmpty(D) && !P.Loading && !P.Starting && P.PosSlider) {
      const int32_t Ms = CueListEntryTime(D, R.CueSelect);
      // -1 means the track list has no such entry, and the deck stays where it is.
      if (Ms >= 0) JumpToCueEntry(D, Ms);
    }
    R.CueSelect = -1;
  } else {
    R.LoadKeyDown = 0;
    if (!R.LoadKeyTurned) RemoteLoadEntry(D);
  }
  P.WasPlaying = 0;
  HeldCommand = -1;
}

void TMainForm::JumpToCueEntry(int32_t D, int32_t Ms) {
  TControlerRec& P = Players[D];
  // The slider's own track handling stays out of the jump.
  P.JumpBusy = 1;
  // Later steps read the position back from the slider, so the sound, the time display and the
  // lamps agree on the value it took.
  P.PosSlider->SetPosition(Ms);
  if (TimeDigitsOff(D)) ShowTimeDigits(D, true, false, 0xFF00);
  if (P.WasPlaying) {
    ShowLampGlyph(P.ledPlayState, PlayJump);
    P.AudioPlayer->Seek(P.PosSlider->Position());
  } else {
    TMMCuePoint Cue{};
    // A deck that is not playing is cued rather than sought, and a cue point counts in bytes of
    // the wave, not milliseconds.
    Cue.Position = WaveMsToBytes(P.AudioPlayer->GetPWaveFormat(), P.PosSlider->Position());
    P.AudioPlayer->JumpToCuePoint(Cue, true);
  }
  ShowCuePointLamps(D, false);
  ShowTime(D, P.PosSlider->Position(), true);
  RemoteShowPosition(D, true);
  ShowCurrentTitle(D, false);
  ShowLoopState(D, P.PosSlider->Position());
  if (P.WasPlaying) {
    ShowLampGlyph(P.ledPlayState, PlayOn);
    ShowLampGlyph(P.ledCueState, CueOff);
    P.PlayStartTime = int32_t(timeGetTime());
  } else {
    ShowLampGlyph(P.ledPlayState, PlayOff);
    ShowLampGlyph(P.ledCueState, CueCued);
    P.PlayStartTime = -1;
  }
  P.PlayPosition = P.PosSlider->Position();
  // Released last, so the slider's handling stays off until the lamps and the position are
  // consistent again.
  P.JumpBusy = 0;
}

void TMainForm::RemoteLoadEntry(int32_t D) {
  TControlerRec& P = Players[D];
  TStrings* L = DeckList(D);
  const int32_t List = DeckListNumber(D);
  const int32_t Entry =
      P.RemoteTrackMode && P.WasPlaying && P.RemoteListPos >= 0 ? P.RemoteListPos : ListSelectedIndex(List);
  // Also covers a missing selection and an entry beyond the end of the list.
  if (!L || Entry < 0 || Entry >= L->Count()) return;
  if (P.RemoteTrackMode && P.WasPlaying) {
    // The title's end goes on with the chosen entry.
    P.AudioPlayer->FadeOutNow(2500);
    return;
  }
  if (!AppSettings.LoadOnlyIfStopped || !DeckPlays(D)) {
    if (!CheckListEntryMedia(List, Entry, true) || !LoadPlayer(D, Entry)) {
      // After a failed load the deck is emptied, and WasPlaying is cleared so that the restart
      // below does not happen.
      P.WasPlaying = 0;
      EjectPlayer(D);
      ShowCurrentTitle(D, false);
    }
    if (AutoPilot && AutoPlayDeck == D) AutoPlayDeck = -1;
    // A deck that was playing when the key was released goes on with the new title.
    if (!DeckPlays(D) && !DeckEmpty(D) && P.WasPlaying) TogglePlay(D);
  } else {
    ShowCurrentTitle(D, false);
    ShowLoopState(D, P.PlayPosition);
  }
}

// ---------------------------------------------------------------------------------
// The remote-only deck modes.

bool TMainForm::RemoteUnitConnected() { return HWForm && HWForm->RemoteConnected(); }

void TMainForm::CycleRemoteDisplayMode(int32_t D) {
  if (D < 0 || D > 1 || !RemoteUnitConnected()) return;
  TControlerRec& P = Players[D];
  // The old symbol is switched off before the mode changes, or two would stay lit. The mode runs
  // 1, 2, 3, 4 and back to 1; 0, when nothing is being chosen, leads to 1.
  Mirror->ShowDisplayModeSymbol(D, P.RemoteDisplayMode, false);
  P.RemoteDisplayMode = P.RemoteDisplayMode + 1 > 4 ? 1 : P.RemoteDisplayMode + 1;
  Mirror->ShowDisplayModeSymbol(D, P.RemoteDisplayMode, true);
}

void TMainForm::ConfirmRemoteDisplayMode(int32_t D) {
  if (D < 0 || D > 1 || !RemoteUnitConnected()) return;
  TControlerRec& P = Players[D];
  const int32_t Mode = P.RemoteDisplayMode;
  if (Mode == 0) return;
  // Reset first, so the next 1020 key has its other meanings again. The mode to carry out is kept
  // in Mode.
  P.RemoteDisplayMode = 0;
  const std::string n = std::to_string(D + 1);
  if (Mode == 1 || Mode == 2) {
    // Mode 1 turns single play off and mode 2 turns it on, while modes 3 and 4 click the shuffle
    // and loop buttons.
    P.SinglePlay = Mode == 2;
    if (P.btnSinglePlay) {
      P.btnSinglePlay->SetDown(P.SinglePlay != 0);
      P.btnSinglePlay->Invalidate();
    }
    RemoteShowSinglePlay(D, true);
  } else if (Mode == 3) {
    FireClick("btnShuffle" + n, false);
    Mirror->ShowDisplayModeSymbol(D, 3, false);
  } else {
    FireClick("btnLoop" + n, false);
    Mirror->ShowDisplayModeSymbol(D, 4, false);
  }
}

void TMainForm::SetBrakeMode(int32_t D, bool On) {
  if (D < 0 || D >= DeckCount) return;
  Players[D].BrakeMode = On;
  RemoteShowBrakeMode(D, Players[D].BrakeRunning != 0, true);
  EndBrake(D);
}

void TMainForm::ToggleWheelMode(int32_t D, int32_t Which) {
  if (D < 0 || D > 1 || !RemoteUnitConnected()) return;
  SetWheelMode(D, ToggledWheelMode(Players[D].WheelMode, Which));
}

void TMainForm::SetWheelMode(int32_t D, int32_t Mode) {
  if (D < 0 || D > 1 || Mode < 1 || Mode > 3 || !RemoteUnitConnected()) return;
  TControlerRec& P = Players[D];
  if (Mode != 1) {
    // Modes 2 and 3 browse in the explorer panel, so it is brought up first if another panel hides
    // it. Mode 2 then shows the groups, mode 3 does not.
    if (!ComponentVisible("ExplorerPanel")) FireClick(ComponentVisible("MixerPanel") ? "btnFiles3" : "btnFiles2", false);
    ShowGroups(Mode == 2);
    Remote[D].WheelModeTime = std::max<uint32_t>(timeGetTime(), 1);
    // Both decks browse in the same panel, so a second deck in the other browsing mode is moved to
    // this one. A deck in mode 1 is left alone.
    TControlerRec& O = Players[1 - D];
    if (O.WheelMode != 1 && O.WheelMode != Mode) {
      O.WheelMode = Mode;
      RemoteShowWheelMode(1 - D, true);
    }
  } else {
    // Going back to mode 1 drops a pending browse on both decks, and the zero stamp marks that no
    // browsing time runs.
    if (RemoteBrowsePending())
      for (int32_t K = 0; K < 2; ++K) ClearRemoteBrowse(K);
    Remote[D].WheelModeTime = 0;
  }
  P.WheelMode = Mode;
  RemoteShowWheelMode(D, true);
  HWForm->FlushRemotes();
}

void TMainForm::SetAllWheelModes(int32_t Mode) {
  if (!RemoteUnitConnected()) return;
  SetWheelMode(0, Mode);
  SetWheelMode(1, Mode);
}

void TMainForm::ToggleRemoteTrackMode(int32_t D) {
  if (D < 0 || D > 1) return;
  TControlerRec& P = Players[D];
  P.RemoteTrackMode = !P.RemoteTrackMode;
  // A position chosen in track mode must not survive it, as RemoteLoadEntry would otherwise find
  // it the next time.
  if (!P.RemoteTrackMode) P.RemoteListPos = -1;
  RemoteShowListPosition(D, true);
}

void TMainForm::NextFadePreset() {
  ShowClock(false);
  int32_t Points[4] = {FadeTimes.FadeOutStart, FadeTimes.FadeOutEnd, FadeTimes.FadeInStart, FadeTimes.FadeInEnd};
  // The current points are matched against the presets and replaced by the next preset's. Points
  // that match none lead to preset 0.
  FadePresetPoints(NextFadePresetIndex(FadePresetOfPoints(Points)), Points);
  TMMBitmapSlider* S = Slider("SliderFadeTime");
  // The fade time comes from the slider if there is one, otherwise the present time stays, and it
  // is at least 100 either way.
  FadeTimes = {std::max(S ? S->Position() : FadeTimes.FadeTime, 100), Points[0], Points[1], Points[2], Points[3]};
  FadeTimesChanged();
}

// -1 stands for a wrong deck or an entry outside the list, so callers must test for it before
// using the time.
int32_t TMainForm::CueListEntryTime(int32_t Deck, int32_t Index) {
  if (Deck < 0 || Deck >= DeckCount || Index < 0) return -1;
  const std::vector<TTrackListEntry> Entries = TrackListEntries(Players[Deck].TrackList);
  return Index < int32_t(Entries.size()) ? Entries[size_t(Index)].StartMs : -1;
}

void TMainForm::SetUpCommands() {
  // Every key passes the dispatcher before the focused control.
  SetKeyPreview(true);
  OnKeyDown = TKeyEvent(this, &TMainForm::FormKeyDown);
  OnKeyUp = TKeyEvent(this, &TMainForm::FormKeyUp);
  OnKeyPress = TKeyPressEvent(this, &TMainForm::FormKeyPress);
  OnDeactivate = TNotifyEvent(this, &TMainForm::FormDeactivate);
  WheelTimer = new TTimer(this);
  WheelTimer->SetName("WheelTimer");
  // Created switched off; it ticks every 50 ms only once it is enabled.
  WheelTimer->SetEnabled(false);
  WheelTimer->SetInterval(50);
  WheelTimer->SetOnTimer(TNotifyEvent(this, &TMainForm::WheelTimerTimer));
  FShownGroupTree = MakeShownGroupTree(*this);
  // BrowseTree only borrows the tree that FShownGroupTree owns, so it must be set again whenever
  // that owner is replaced.
  BrowseTree = FShownGroupTree.get();
  SetUpAutoPlay();
  SetUpSlowParts();
}
