// Output routing: whether monitoring is possible, the monitor copy of the decks and the
// sampler, the mutes of every output and the decks' function buttons A, B and C.
#include "Main.h"
#include "controls/MMBmpBtn.h"
#include "core/MMUtils.h"
#include "engine/MMEngine.h"
#include "titles/Global.h"
#include "titles/Settings.h"

namespace {

// Switches the monitor copy and the mutes of the decks, the sampler and the engines, keeping the
// window's buttons and the audio side in step. A click flips the button's own state, then hands
// its Tag as the output's index and the new state to SetMonitor or SetMuted, which set the buttons
// of that index and its channels or engines. AppSettings.MonitorEnabled, written by
// SetMonitorEnabled, is the gate that SetMonitor and the monitor click obey.
TMMBitmapButton* Button(TMainForm* F, const std::string& Name) {
  return dynamic_cast<TMMBitmapButton*>(F->FindComponent(Name));
}

// A deck's monitor buttons: the explorer's ("btnMonitorPlayer1" + n, none for deck 3
// there) and the deck's own ("btnMonitorPlayer2" + n).
std::vector<TMMBitmapButton*> MonitorButtons(TMainForm* F, int32_t Index) {
  std::vector<TMMBitmapButton*> R;
  if (Index == 3) {
    if (auto* B = Button(F, "btnMonitorSampler")) R.push_back(B);
    return R;
  }
  // Index 0 looks for "btnMonitorPlayer11" and "btnMonitorPlayer21"; a name without a button is
  // left out, so callers get no null entries.
  const std::string N = std::to_string(Index + 1);
  for (const std::string& Name : {"btnMonitorPlayer1" + N, "btnMonitorPlayer2" + N})
    if (auto* B = Button(F, Name)) R.push_back(B);
  return R;
}

}  // namespace

void TMainForm::SetMonitorEnabled(bool Enable) {
  if (Enable && AudioDriver) {
    const std::string Short = AudioDriver->DriverShort();
    if (Short != "ASIO" && Short != "EASI") {
      // With a driver other than ASIO or EASI, one deck engine without a stored value is enough to
      // refuse monitoring, and the loop stops there. Decks without a channel or an engine have no
      // say.
      for (int32_t D = 0; D < DeckCount && Enable; ++D) {
        TVIRurerFileChannel* C = Desk->Decks[D]->Channel();
        TVIRurerEngine* E = C ? C->Engine() : nullptr;
        if (!E) continue;
        Variant Stored = RegReadVariant(HKEY_CURRENT_USER, SettingsKey + "\\Devices\\" + AudioDriver->DriverName(),
                                        E->ProductName(), Variant(-2.0));
        double Value = -2.0;
        try {
          // -2.0 means nothing usable is stored: it is the default for a missing value, and a
          // value that does not convert to a number falls back to it.
          Value = Stored.AsDouble();
        } catch (const Exception&) {
          Value = -2.0;
        }
        if (Value == -2.0) Enable = false;
      }
    }
  }
  for (int32_t Index = 0; Index <= 3; ++Index)
    for (TMMBitmapButton* B : MonitorButtons(this, Index)) {
      B->SetEnabled(Enable);
      if (!Enable) SetTag2(B, 0);
      B->Repaint();
    }
  // Must be set before the SetMonitor calls below: with the flag still false they would turn On
  // into false and wipe the wishes they are meant to restore.
  AppSettings.MonitorEnabled = Enable;
  // Shown off means off: the channels leave the monitor too, while the records keep
  // their wish, so that enabling monitoring again restores the routing.
  if (!Enable) {
    // The channels are switched directly, since SetMonitor would also write false into MonitorOn.
    for (int32_t D = 0; D < DeckCount; ++D)
      if (TVIRurerFileChannel* C = Desk->Decks[D]->Channel()) C->SetMonitor(false);
    for (TVIRurerFXChannel* C : Desk->Pads->Channels()) C->SetMonitor(false);
    return;
  }
  for (int32_t D = 0; D < DeckCount; ++D)
    if (Desk->Decks[D]->View().MonitorOn) SetMonitor(D, true);
  if (Desk->Pads->MonitorOn) SetMonitor(3, true);
}

void TMainForm::SetMonitor(int32_t Index, bool On) {
  // A request made while monitoring is off is recorded as off too, so it does not come back when
  // monitoring is enabled.
  if (!AppSettings.MonitorEnabled) On = false;
  if (Index >= 0 && Index < DeckCount) {
    for (TMMBitmapButton* B : MonitorButtons(this, Index)) SetSwitch(B, On);
    Desk->Decks[Index]->View().MonitorOn = On;
    if (TVIRurerFileChannel* C = Desk->Decks[Index]->Channel()) C->SetMonitor(On);
  } else if (Index == 3) {
    for (TMMBitmapButton* B : MonitorButtons(this, 3)) SetSwitch(B, On);
    Desk->Pads->MonitorOn = On;
    for (TVIRurerFXChannel* C : Desk->Pads->Channels()) C->SetMonitor(On);
  }
}

void TMainForm::SetMuted(int32_t Index, bool On) {
  if (Index >= 0 && Index < DeckCount) {
    SetSwitch(Button(this, "btnMutePlayer" + std::to_string(Index + 1)), On);
    if (TVIRurerFileChannel* C = Desk->Decks[Index]->Channel()) C->SetMuted(On);
  } else if (Index == 3) {
    SetSwitch(Button(this, "btnMuteSampler"), On);
    for (TVIRurerFXChannel* C : Desk->Pads->Channels()) C->SetMuted(On);
  } else if (Index == 4) {
    // Master reaches those of the four engines that exist; the monitor engine has its own index,
    // 5, and is left as it is.
    SetSwitch(Button(this, "btnMuteMaster"), On);
    for (TVIRurerEngine* E : {PlayerEngine1, PlayerEngine2, SamplerEngine, RipperEngine})
      if (E) E->SetMuted(On);
  } else if (Index == 5) {
    SetSwitch(Button(this, "btnMuteMonitor"), On);
    if (MonitorEngine) MonitorEngine->SetMuted(On);
  }
}

void TMainForm::btnMonitorClick(TObject* Sender) {
  if (!AppSettings.MonitorEnabled) return;
  auto* B = dynamic_cast<TMMBitmapButton*>(Sender);
  if (!B) return;
  EnterHandler();
  try {
    // The toggle comes first, so Tag2 already holds the new state; SetMonitor then brings the
    // deck's other button to the same state.
    ToggleState(B);
    SetMonitor(int32_t(B->Tag()), Tag2(B) > 0);
  } catch (...) {
    LeaveHandler();
    throw;
  }
  LeaveHandler();
}

void TMainForm::btnMuteClick(TObject* Sender) {
  auto* B = dynamic_cast<TMMBitmapButton*>(Sender);
  if (!B) return;
  ToggleState(B);
  SetMuted(int32_t(B->Tag()), Tag2(B) > 0);
}

void TMainForm::FunctionButton(int32_t Letter, TObject* Sender) {
  auto* C = dynamic_cast<TComponent*>(Sender);
  const int32_t D = C ? int32_t(C->Tag()) : 0;
  if (D < 0 || D >= DeckCount) return;
  switch (ButtonFunction[Letter]) {
    case 0: {
      TDeckView& P = Desk->Decks[D]->View();
      // B (Letter 1) gives PitchScale 4, or TempoScale 2 in tempo mode; UpdatePitchRangeCaptions
      // shows these as 16% and 8%.
      if (P.TempoMode == 0)
        P.PitchScale = 2 * (Letter + 1);
      else
        P.TempoScale = Letter + 1;
      SetPitchRange(D);
      break;
    }
    case 1:
      // The letter, not the pressed button's deck, names the deck.
      btnMonitorClick(FindComponent("btnMonitorPlayer2" + std::to_string(Letter + 1)));
      break;
    case 2:
      // A records, B stops, C plays the selection, on the pressed button's deck.
      if (Letter == 0) LoopSamplerRecord(D);
      if (Letter == 1) LoopSamplerStop(D);
      if (Letter == 2) LoopSamplerPlay(D);
      break;
    default: break;
  }
}

void TMainForm::btn_AClick(TObject* Sender) { FunctionButton(0, Sender); }
void TMainForm::btn_BClick(TObject* Sender) { FunctionButton(1, Sender); }
void TMainForm::btn_CClick(TObject* Sender) { FunctionButton(2, Sender); }
void TMainForm::LoopSamplerRecord(int32_t Deck) {
  // The second argument is the action: 0 record, 1 stop, 2 play. Without a handler the press does
  // nothing.
  if (LoopSamplerPress) LoopSamplerPress(Deck, 0);
}
void TMainForm::LoopSamplerStop(int32_t Deck) {
  if (LoopSamplerPress) LoopSamplerPress(Deck, 1);
}
void TMainForm::LoopSamplerPlay(int32_t Deck) {
  if (LoopSamplerPress) LoopSamplerPress(Deck, 2);
}
