// The mixer's routing: whether monitoring is possible, the monitor copy of the decks and
// the sampler, and the mutes of every output.
#include "Desk.h"
#include "Mixer.h"
#include "controls/MMBmpBtn.h"
#include "core/MMUtils.h"
#include "engine/MMEngine.h"
#include "titles/Global.h"
#include "titles/Settings.h"

namespace {

// A component of another class comes back as null, and MonitorButtons drops such entries.
TMMBitmapButton* Button(TWindowPort& W, const std::string& Name) {
  return dynamic_cast<TMMBitmapButton*>(W.MainComponent(Name));
}

// A deck's monitor buttons: the explorer's ("btnMonitorPlayer1" + n, none for deck 3
// there) and the deck's own ("btnMonitorPlayer2" + n).
std::vector<TMMBitmapButton*> MonitorButtons(TWindowPort& F, int32_t Index) {
  std::vector<TMMBitmapButton*> R;
  // Index 3 is the sampler, which has one monitor button instead of a deck's pair.
  if (Index == 3) {
    if (auto* B = Button(F, "btnMonitorSampler")) R.push_back(B);
    return R;
  }
  // Button names count from 1: Index 0 looks for btnMonitorPlayer11 and btnMonitorPlayer21.
  const std::string N = std::to_string(Index + 1);
  for (const std::string& Name : {"btnMonitorPlayer1" + N, "btnMonitorPlayer2" + N})
    if (auto* B = Button(F, Name)) R.push_back(B);
  return R;
}

}  // namespace

// The request is granted only if each deck's engine has a stored delay value under the current
// driver; the outcome then goes to the buttons, the settings and the channels.
void TMixer::SetMonitorEnabled(bool Enable) {
  if (Enable && AudioDriver) {
    const std::string Short = AudioDriver->DriverShort();
    // For these two drivers the stored values are not consulted and the request stands.
    if (Short != "ASIO" && Short != "EASI") {
      for (int32_t D = 0; D < DeckCount && Enable; ++D) {
        TVIRurerFileChannel* C = FDesk.Decks[D]->Channel();
        TVIRurerEngine* E = C ? C->Engine() : nullptr;
        // A deck without a channel or engine has no say in the decision.
        if (!E) continue;
        // This is the value OpenEngineDevice reads with a default of 0.0; the default of -2.0 here
        // tells a missing entry from a stored 0.
        Variant Stored = RegReadVariant(HKEY_CURRENT_USER, SettingsKey + "\\Devices\\" + AudioDriver->DriverName(),
                                        E->ProductName(), Variant(-2.0));
        double Value = -2.0;
        try {
          Value = Stored.AsDouble();
        } catch (const Exception&) {
          // A stored value that does not convert to a number counts as missing.
          Value = -2.0;
        }
        if (Value == -2.0) Enable = false;
      }
    }
  }
  for (int32_t Index = 0; Index <= 3; ++Index)
    for (TMMBitmapButton* B : MonitorButtons(FWindow, Index)) {
      B->SetEnabled(Enable);
      if (!Enable) FWindow.SetTag2(B, 0);
      B->Repaint();
    }
  // Must be set before the SetMonitor calls below, because SetMonitor turns On into false while
  // this flag is off.
  AppSettings.MonitorEnabled = Enable;
  // Shown off means off: the channels leave the monitor too, while the records keep
  // their wish, so that enabling monitoring again restores the routing.
  if (!Enable) {
    // The channels are switched directly, since SetMonitor would also clear MonitorOn and lose the
    // wish.
    for (int32_t D = 0; D < DeckCount; ++D)
      if (TVIRurerFileChannel* C = FDesk.Decks[D]->Channel()) C->SetMonitor(false);
    for (TVIRurerFXChannel* C : FDesk.Pads->Channels()) C->SetMonitor(false);
    return;
  }
  for (int32_t D = 0; D < DeckCount; ++D)
    if (FDesk.Decks[D]->View().MonitorOn) SetMonitor(D, true);
  if (FDesk.Pads->MonitorOn) SetMonitor(3, true);
}

// While monitoring is disabled a request for on is carried out as off, and the record's MonitorOn
// is cleared with it.
void TMixer::SetMonitor(int32_t Index, bool On) {
  if (!AppSettings.MonitorEnabled) On = false;
  if (Index >= 0 && Index < DeckCount) {
    for (TMMBitmapButton* B : MonitorButtons(FWindow, Index)) FWindow.SetSwitch(B, On);
    FDesk.Decks[Index]->View().MonitorOn = On;
    if (TVIRurerFileChannel* C = FDesk.Decks[Index]->Channel()) C->SetMonitor(On);
  } else if (Index == 3) {
    for (TMMBitmapButton* B : MonitorButtons(FWindow, 3)) FWindow.SetSwitch(B, On);
    FDesk.Pads->MonitorOn = On;
    for (TVIRurerFXChannel* C : FDesk.Pads->Channels()) C->SetMonitor(On);
  }
}

// Index picks a deck, 3 the sampler, 4 the master, 5 the monitor output; other numbers do nothing.
void TMixer::SetMuted(int32_t Index, bool On) {
  if (Index >= 0 && Index < DeckCount) {
    FWindow.SetSwitch(Button(FWindow, "btnMutePlayer" + std::to_string(Index + 1)), On);
    if (TVIRurerFileChannel* C = FDesk.Decks[Index]->Channel()) C->SetMuted(On);
  } else if (Index == 3) {
    FWindow.SetSwitch(Button(FWindow, "btnMuteSampler"), On);
    for (TVIRurerFXChannel* C : FDesk.Pads->Channels()) C->SetMuted(On);
  } else if (Index == 4) {
    FWindow.SetSwitch(Button(FWindow, "btnMuteMaster"), On);
    // The master mute acts on engines, not channels, and leaves out MonitorEngine, which has its
    // own mute at 5.
    for (TVIRurerEngine* E : {PlayerEngine1, PlayerEngine2, SamplerEngine, RipperEngine})
      if (E) E->SetMuted(On);
  } else if (Index == 5) {
    FWindow.SetSwitch(Button(FWindow, "btnMuteMonitor"), On);
    if (MonitorEngine) MonitorEngine->SetMuted(On);
  }
}

void TMixer::btnMonitorClick(TObject* Sender) {
  if (!AppSettings.MonitorEnabled) return;
  auto* B = dynamic_cast<TMMBitmapButton*>(Sender);
  if (!B) return;
  TWindowHandler Handler(FWindow);
  // The toggle comes first, because Tag2 is then read as the new state; the button's Tag is the
  // index.
  FWindow.ToggleState(B);
  SetMonitor(int32_t(B->Tag()), FWindow.Tag2(B) > 0);
}

void TMixer::btnMuteClick(TObject* Sender) {
  auto* B = dynamic_cast<TMMBitmapButton*>(Sender);
  if (!B) return;
  FWindow.ToggleState(B);
  SetMuted(int32_t(B->Tag()), FWindow.Tag2(B) > 0);
}
