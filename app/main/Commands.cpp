// The command dispatcher: the key map of the keyboard and the remote units' buttons.
#include "Commands.h"

#include <algorithm>

#include "Deck.h"
#include "controls/MMBmpEx.h"
#include "controls/MMCtrl.h"
#include "engine/MMEngine.h"
#include "rtl/Classes.h"
#include "win/Windows.h"
#include "winmm/MMTimer.h"

namespace {

// These values play two parts: they are the virtual-key codes that KeyUp compares with a released
// key, and the modifier bytes from which CommandDeck picks a deck. Ctrl therefore means deck 1,
// Shift deck 2 and Alt deck 3.
constexpr uint32_t ModCtrl = 17, ModShift = 16, ModAlt = 18;
// The function keys and the keypad's digits as virtual-key codes.
constexpr uint32_t KeyF2 = 113, KeyF3 = 114, KeyF4 = 115, KeyF5 = 116, KeyF6 = 117, KeyF7 = 118, KeyF8 = 119,
                   KeyF9 = 120, KeyF11 = 122, KeyPad1 = 97, KeyPad9 = 105;

// Time since a stamp of the multimedia clock, as the clock wraps.
uint32_t CommandAge(uint32_t Stamp) { return uint32_t(timeGetTime() - Stamp); }

}  // namespace

// A call rises by one step at most, however long the key was held: from step 1 with Held 2500 the
// result is 2, and the next two calls give 3 and 4. The limits are exclusive, so 1000 ms still
// gives 1. The final clamp also brings a step outside 1..4 back into range.
int32_t NextSliderKeyStep(int32_t Step, uint32_t Held) {
  if (Step < 2 && Held > 1000) return 2;
  if (Step == 2 && Held > 1500) return 3;
  if (Step == 3 && Held > 2000) return 4;
  return std::clamp(Step, 1, 4);
}

// The leading :: is needed here and in the next two methods, since the member hides the free
// function of the same name.
bool TCommands::FireMouseDown(const std::string& Name, TMouseButton Button, int32_t X) {
  return ::FireMouseDown(FWindow.MainComponent(Name), Button, X);
}

bool TCommands::FireMouseUp(const std::string& Name, TMouseButton Button) {
  return ::FireMouseUp(FWindow.MainComponent(Name), Button);
}

bool TCommands::FireClick(const std::string& Name, bool OnlyEnabled) {
  return ::FireClick(FWindow.MainComponent(Name), OnlyEnabled);
}

// ---------------------------------------------------------------------------------
// The keyboard.

bool TCommands::KeyDown(uint32_t Key) {
  // The modifier is read now and becomes part of the word, so it fixes the deck. A refused
  // key-down, such as the auto-repeat of a held key, leaves KeySwallow as it was, and the repeat's
  // character is still dropped.
  if (!Execute(MakeCommand(CommandDown, FHost.HeldModifier(), Key))) return false;
  KeySwallow = true;
  return true;
}

bool TCommands::KeyUp(uint32_t Key) {
  uint32_t Word;
  // Without this case, releasing Ctrl before F2 would look like the release of key 17, match
  // nothing and leave the cue button down. With Ctrl+F2 held as 0x02110071, the word becomes
  // 0x01110071, and DeckKeyUp still gets deck 1 and F2. The later key-up of F2 then finds nothing
  // held.
  if ((Key == ModCtrl || Key == ModShift || Key == ModAlt) && HeldCommand > 0)
    // The modifier let go first still releases the held deck command.
    Word = (uint32_t(HeldCommand) & 0xFFFFFF) | (CommandUp << 24);
  else
    Word = MakeCommand(CommandUp, FHost.HeldModifier(), Key);
  if (!Execute(Word)) return false;
  KeySwallow = false;
  return true;
}

void TCommands::ReleaseHeld() {
  // A key-up lost while the window had no keyboard would leave the command held for
  // good: release it as its key-up would.
  if (HeldCommand > 0) Execute((uint32_t(HeldCommand) & 0xFFFFFF) | (CommandUp << 24));
  HeldCommand = -1;
  // The next pitch key then starts again at step 1 instead of counting from the old press.
  SliderKeyStart = -1;
}

// With a command held, only the pairs below get through. The held key itself is refused, so
// auto-repeat doesn't run a command twice; the pitch keys are the exception, because their repeats
// drive the slider.
bool TCommands::AcceptsWhileHeld(uint32_t Key) const {
  if (HeldCommand <= 0) return true;
  const uint32_t Held = uint32_t(HeldCommand) & 0xFFFF;
  if (Key == VK_UP || Key == VK_DOWN || Key == KeyF9 || Key == VK_F10) return true;
  // These are the cue point and loop codes that RemoteKeyDown treats differently while 1006 is
  // down.
  if (Held == 1006 && ((Key >= 1007 && Key <= 1012) || (Key >= 1028 && Key <= 1030))) return true;
  if (Held == 1014 && (Key == KeyF11 || Key == VK_F12)) return true;
  if (Held == KeyF11 && Key == VK_F12) return true;
  if (Held == VK_F12 && Key == KeyF11) return true;
  return false;
}

// ---------------------------------------------------------------------------------
// The dispatcher.

bool TCommands::Execute(uint32_t Command) {
  const uint32_t Kind = CommandKind(Command);
  const uint32_t Key = CommandKey(Command);
  const int32_t Deck = CommandDeck(CommandModifier(Command));
  if (Kind == CommandDown) {
    if (!AcceptsWhileHeld(Key)) return false;
    // Reset for each key-down, because the handlers only ever change it to Keep.
    FHoldResult = THold::Hold;
    const bool Handled = Deck == 0 ? GlobalKeyDown(Key) : DeckKeyDown(Deck, Key);
    if (!Handled) return false;
    // Keep leaves the earlier command in place. When 1007 comes while 1006 is held, HeldCommand
    // stays at 1006, so the release of 1006 still matches.
    if (FHoldResult == THold::Hold) HeldCommand = int32_t(Command);
    return true;
  }
  if (Kind == CommandUp) {
    if (HeldCommand <= 0) return false;
    const uint32_t Held = uint32_t(HeldCommand) & 0xFFFF;
    // Only the key code is compared, not the modifier. The one foreign key that may end a held
    // command is 1026, which ends 1014.
    if (Held != Key && !(Held == 1014 && Key == 1026)) return false;
    if (Deck == 0)
      GlobalKeyUp(Key);
    else
      DeckKeyUp(Deck, Key);
    // Cleared after the handler, so HeldCommand still holds the command while its release is
    // carried out.
    HeldCommand = -1;
    return true;
  }
  return false;
}

bool TCommands::CueMemArmed(int32_t Deck) { return FHost.CommandDeck(Deck).CueMemArmed(); }

bool TCommands::GlobalKeyDown(uint32_t Key) {
  switch (Key) {
    case VK_RETURN:
      // Both decks start together: a stopped deck is paused first, so the two starts
      // only release the pause.
      for (int32_t D = 0; D < 2; ++D) {
        TDeck& Deck = FHost.CommandDeck(D);
        if (!Deck.Empty() && Deck.Stopped()) Deck.Channel()->Pause();
      }
      FireMouseDown("btnPlay1", mbLeft, 0);
      FireMouseDown("btnPlay2", mbLeft, 0);
      return true;
    case VK_SPACE: return FHost.PreListenToggle(FHost.FocusedList(), true);
    case VK_LEFT:
    case VK_RIGHT:
      // The key counts as handled even when the monitor is idle, so it is consumed either way.
      if (FHost.MonitorPlaying()) FHost.StartPositionKey(0, Key == VK_RIGHT);
      return true;
    case 1003:
    case VK_NUMPAD0: {
      // Asked before the stop, which would change the answer. Code 1003 first silences playing
      // pads and toggles the pre-listening only when none played; the keypad's 0 just stops the
      // pads.
      const bool Any = FHost.AnySamplerPadPlaying();
      FHost.StopAllSamplerPads();
      if (Key == 1003 && !Any) FHost.PreListenToggle(3, false);
      return true;
    }
    case VK_DIVIDE:
    case 1004:
    case VK_MULTIPLY:
    case 1005: {
      const bool Back = Key == VK_DIVIDE || Key == 1004;
      // Only the remote codes turn into position keys while the monitor plays; the keypad's divide
      // and multiply set the routing in either case.
      if ((Key == 1004 || Key == 1005) && FHost.MonitorPlaying()) return GlobalKeyDown(Back ? VK_LEFT : VK_RIGHT);
      FHost.SetSamplerRouting(Back ? 1 : 2);
      return true;
    }
    case VK_SCROLL: {
      BYTE State[256];
      GetKeyboardState(State);
      // The low bit of the key's state is its toggle, so the scratch mode follows Scroll Lock
      // instead of flipping on each press.
      FHost.SetScratchMode((State[VK_SCROLL] & 1) != 0);
      return true;
    }
    default: break;
  }
  if (Key >= KeyPad1 && Key <= KeyPad9) {
    const int32_t Pad = int32_t(Key - KeyPad1);
    // Deck 1 wins when both are armed; deck 3 is not asked.
    const int32_t Armed = CueMemArmed(0) ? 0 : CueMemArmed(1) ? 1 : -1;
    if (Armed < 0) {
      FHost.TriggerSamplerPad(Pad);
    } else if (FHost.LoopToSamplerPad(Armed, Pad)) {
      // The arming ends only when the loop was taken over. After a failure the deck stays armed,
      // and another pad can be tried.
      FHost.CommandDeck(Armed).EndCueMemArm();
    }
    return true;
  }
  return false;
}

void TCommands::GlobalKeyUp(uint32_t Key) {
  // 1004 and 1005 are listed because GlobalKeyDown may have turned them into Left and Right.
  if (Key == VK_LEFT || Key == VK_RIGHT || Key == 1004 || Key == 1005) FHost.EndPositionKey(0);
}

// Deck is 1..3 as in the control names, while D is the 0-based index the host takes. As the deck
// comes from the modifier, the letter cases below are also shortcuts: 'C' with deck 1 is Ctrl+C,
// with deck 3 Alt+C.
bool TCommands::DeckKeyDown(int32_t Deck, uint32_t Key) {
  const int32_t D = Deck - 1;
  TDeckView& P = FHost.CommandDeck(D).View();
  const std::string n = std::to_string(Deck);
  if (Key >= 1000) return RemoteKeyDown(Deck, Key);
  switch (Key) {
    case VK_BACK:
      // Deck 3 does nothing here, but the key is still consumed.
      if (Deck < 3) FireMouseDown("btnPitchTo" + n, mbLeft, 0);
      return true;
    case VK_SPACE:
    // In brake mode the play button gets a right press instead of a left one.
    case KeyF3: FireMouseDown("btnPlay" + n, P.BrakeMode ? mbRight : mbLeft, 0); return true;
    case VK_F1: FireMouseDown("btnCuePlay" + n, mbLeft, 0); return true;
    case KeyF2: FireMouseDown("btnCue" + n, mbLeft, 0); return true;
    case KeyF4: FireClick("btnTime" + n, false); return true;
    case KeyF5: FireMouseDown("btnSeekBackward" + n, mbLeft, 0); return true;
    case KeyF6: FireMouseDown("btnSeekForward" + n, mbLeft, 0); return true;
    case KeyF7: FireMouseDown("btnTrackBackward" + n, mbLeft, -10); return true;
    case KeyF8: FireMouseDown("btnTrackForward" + n, mbLeft, -10); return true;
    case VK_UP:
    case KeyF9:
    case VK_DOWN:
    case VK_F10: PitchKeyStep(D, Key == VK_UP || Key == KeyF9); return true;
    case KeyF11:
    case VK_F12:
      // While 1014 is held for beat seeking it must stay the held command, or its own release
      // would no longer match. D is tested first because RemoteState exists for decks 1 and 2
      // only.
      if (D < 2 && FHost.RemoteState(D).BeatSeek && FHost.CommandDeck(D).Channel() &&
          FHost.CommandDeck(D).Channel()->SeekMode() && P.WheelMode == 1)
        FHoldResult = THold::Keep;
      FireMouseDown((Key == KeyF11 ? "btnPitchBendDown" : "btnPitchBendUp") + n, mbLeft, 0);
      return true;
    case VK_LEFT:
    case VK_RIGHT:
      // With an empty deck the key is not taken.
      if (FHost.CommandDeck(D).Empty()) return false;
      FHost.StartPositionKey(Deck, Key == VK_RIGHT);
      return true;
    case 'Y': FHost.ResetPitchSlider(D); return true;
    case 'Z': FireClick("btnPitch" + n, false); return true;
    case 'T': FireClick("btnPitchTempo" + n, false); return true;
    case 'P': {
      const int32_t List = FHost.FocusedList();
      if (List < 0 || (Deck == 3 && !FHost.RipperShown())) return false;
      FHost.LoadListItemToPlayer(List, D);
      return true;
    }
    case 'Q': return FHost.QueueFromFileList(Deck);
    case VK_INSERT:
      // Ctrl+Insert copies and Shift+Insert pastes; Shift+Delete below cuts.
      if (Deck == 1) return FHost.ListCopy();
      if (Deck == 2) return FHost.ListPaste();
      return false;
    case VK_DELETE: return Deck == 2 && FHost.ListCut();
    case 'X': return Deck == 1 && FHost.ListCut();
    case 'C':
      if (Deck == 1) return FHost.ListCopy();
      if (Deck == 3) return FHost.ListClearFocused();
      return false;
    case 'V':
      if (Deck == 1) return FHost.ListPaste();
      if (Deck == 3) {
        FireClick("menRecordVisualization", false);
        return true;
      }
      return false;
    case 'A':
      if (Deck == 3) {
        FireClick("btnAutoFade", true);
        return true;
      }
      if (Deck == 1) return FHost.ListSelectAll();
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
      if (Deck != 3 || !FHost.ListLoadKey()) return false;
      FHoldResult = THold::Keep;
      return true;
    case 'G':
    case 'K':
    case 'M':
    case 'R':
    case 'W': return Deck == 3 && FHost.PanelKey(Key);
    default: return false;
  }
}

void TCommands::PitchKeyStep(int32_t Deck, bool Raise) {
  TDeck& D = FHost.CommandDeck(Deck);
  if (SliderKeyStart == -1) {
    // Kept in 64 bits so that no value of the 32-bit clock can be mistaken for -1, which means no
    // key is down.
    SliderKeyStart = int64_t(timeGetTime());
    SliderKeyStep = 1;
  } else {
    SliderKeyStep = NextSliderKeyStep(SliderKeyStep, CommandAge(uint32_t(SliderKeyStart)));
  }
  TMMBitmapSlider* S = D.View().PitchSlider;
  // A deck without a slider still advances the step, but nothing moves.
  if (!S) return;
  // Positions run against the pitch: a raise moves towards the minimum.
  const int32_t Pos = S->Position() + (Raise ? -SliderKeyStep : SliderKeyStep);
  // At position 50 with step 3, a raise gives 47; the clamp holds the slider at its ends.
  S->SetPosition(std::clamp(Pos, S->MinValue(), S->MaxValue()));
  D.ApplySliderPitch();
}

void TCommands::DeckKeyUp(int32_t Deck, uint32_t Key) {
  const int32_t D = Deck - 1;
  const std::string n = std::to_string(Deck);
  switch (Key) {
    case VK_F1: FireMouseUp("btnCuePlay" + n, mbLeft); return;
    case KeyF2: FireMouseUp("btnCue" + n, mbLeft); return;
    case KeyF5: FireMouseUp("btnSeekBackward" + n, mbLeft); return;
    case KeyF6: FireMouseUp("btnSeekForward" + n, mbLeft); return;
    case KeyF7: FireMouseUp("btnTrackBackward" + n, mbLeft); return;
    case KeyF8: FireMouseUp("btnTrackForward" + n, mbLeft); return;
    case KeyF11: FireMouseUp("btnPitchBendDown" + n, mbLeft); return;
    case VK_F12: FireMouseUp("btnPitchBendUp" + n, mbLeft); return;
    case VK_UP:
    case VK_DOWN:
    case KeyF9:
    case VK_F10: SliderKeyStart = -1; return;
    case VK_LEFT:
    case VK_RIGHT: FHost.EndPositionKey(Deck); return;
    default: break;
  }
  // What follows uses remote state, which deck 3 lacks.
  if (D > 1) return;
  if (Key == 1006) return CueMemKeyUp(D);
  if (Key == 1014 || Key == 1026) return FHost.RemoteTrackKeyUp(D, Key);
  if (Key == 1022) return FHost.RemoteLoadOrJump(D);
}

// ---------------------------------------------------------------------------------
// The remote-only codes.

bool TCommands::RemoteKeyDown(int32_t Deck, uint32_t Key) {
  const int32_t D = Deck - 1;
  const std::string n = std::to_string(Deck);
  switch (Key) {
    case 1000:
    case 1001:
    case 1002: FireClick(std::string(Key == 1000 ? "btn_A" : Key == 1001 ? "btn_B" : "btn_C") + n, false); return true;
    // The letter's own deck test still applies: 1024 acts as 'F', which clicks btnStartFade for
    // deck 3 and is refused for decks 1 and 2.
    case 1013: return DeckKeyDown(Deck, 'T');
    case 1023: return DeckKeyDown(Deck, 'A');
    case 1024: return DeckKeyDown(Deck, 'F');
    case 1025: FHost.NextFadePreset(); return true;
    case 1027: FHost.SetBrakeMode(D, !FHost.CommandDeck(D).View().BrakeMode); return true;
    default: break;
  }
  // 1026 is not among these, so its key-down is refused; only its release counts, while 1014 is
  // held.
  const bool DeckCode = (Key >= 1006 && Key <= 1012) || (Key >= 1014 && Key <= 1018) || Key == 1020 || Key == 1022 ||
                        (Key >= 1028 && Key <= 1030);
  if (!DeckCode) return false;
  // The remote never sends these with deck 3.
  if (D > 1) return true;
  TDeck& Dk = FHost.CommandDeck(D);
  TDeckView& P = Dk.View();
  TDeckRemoteState& R = FHost.RemoteState(D);
  // HeldCommand still names the earlier key here, since Execute stores a new one only after the
  // handler returns.
  const bool CueMemHeld = HeldCommand > 0 && (uint32_t(HeldCommand) & 0xFFFF) == 1006;
  if (Key == 1006) {
    Dk.CueMemKeyDown();
  } else if (Key >= 1007 && Key <= 1012) {
    if (CueMemHeld) FHoldResult = THold::Keep;
    Dk.CuePointKey(int32_t(Key - 1007), CueMemHeld);
  } else if (Key >= 1028) {
    // With 1006 held, all three loop codes do the same thing.
    if (CueMemHeld) {
      Dk.CueMemLoopKey();
      FHoldResult = THold::Keep;
    } else if (Key == 1028) {
      Dk.LoopIn();
    } else if (Key == 1029) {
      Dk.LoopOut();
    } else {
      Dk.Reloop();
    }
  } else if (Key == 1014) {
    if (P.WheelMode == 1) {
      if (Dk.Channel() && Dk.Channel()->SeekMode())
        R.BeatSeek = 1;
      else
        FireMouseDown("btnTrackForward" + n, mbLeft, -10);
    } else {
      // A clock value of 0 is stored as 1, because 0 means no press.
      R.TrackKeyTime = std::max<uint32_t>(timeGetTime(), 1);
    }
  } else if (Key == 1015 || Key == 1016) {
    FHost.ToggleWheelMode(D, Key == 1015 ? 2 : 3);
  } else if (Key == 1017) {
    FHost.ToggleRemoteTrackMode(D);
  } else if (Key == 1018) {
    FHost.CycleRemoteDisplayMode(D);
  } else if (Key == 1020) {
    // The key has three meanings, tried in order: confirm an open display mode, save the BPM when
    // cue memory is armed, else press btnPitchTo.
    if (P.RemoteDisplayMode != 0) {
      FHost.ConfirmRemoteDisplayMode(D);
    } else if (CueMemArmed(D)) {
      Dk.SaveBPM();
      Dk.EndCueMemArm();
    } else {
      FireMouseDown("btnPitchTo" + n, mbLeft, 0);
    }
  } else if (Key == 1022) {
    // A press within 100 ms of LoadKeyTime leaves the flags untouched, yet it counts as handled
    // and becomes the held command, so its release still reaches RemoteLoadOrJump.
    if (CommandAge(R.LoadKeyTime) > 100) {
      R.LoadKeyDown = 1;
      R.LoadKeyTurned = 0;
    }
  }
  return true;
}

void TCommands::CueMemKeyUp(int32_t D) { FHost.CommandDeck(D).CueMemKeyUp(); }
