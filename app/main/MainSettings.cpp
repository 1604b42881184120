// The settings of the equaliser, dynamics and sampler panels, the decks' pictures and
// the monitor routing: put on the window at the first slow tick and taken back at close.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Main.h"
#include "SamplerPads.h"
#include "controls/MMBmpBtn.h"
#include "dsp/MMAGC.h"
#include "dsp/MMEQ.h"
#include "engine/MMEngine.h"
#include "titles/Global.h"
#include "titles/Localize.h"
#include "titles/Settings.h"
#include "titles/TitleInfo.h"
#include "vcl/Menus.h"
#include "win/Log.h"
#include "win/RegIniFile.h"

namespace {

// A stored visual mode the strip does not have is the first picture mode.
int32_t StoredVisualMode(int32_t Mode, bool CueView) {
  if (Mode == 7 && CueView) return 7;
  return Mode >= -1 && Mode <= 6 ? Mode : 0;
}

std::string SectionOf(const char* Stem, int32_t N) { return Stem + std::to_string(N + 1); }

}  // namespace

void TMainForm::ApplyPanelSettings(bool FirstRun) {
  TAppSettings& S = AppSettings;
  // The equalisers: each from its own section, the presets, the edited one.
  try {
    TRegIniFile Ini(SettingsKey);
    for (int32_t N = 0; N < 3; ++N)
      if (Desk->EQ->EQs[N]) Desk->EQ->EQs[N]->LoadFromIni(&Ini, SectionOf("EQ", N));
    // The gain control: a preset, or the processors' own values.
    if (S.AGCPreset >= 0) {
      Desk->Dynamics->SetAGCPreset(S.AGCPreset);
    } else {
      for (TMMAGC* A : Desk->Dynamics->AGCs)
        if (A) A->LoadFromIni(&Ini, "AGC");
      Desk->Dynamics->ShowAGCSettings();
      Desk->Dynamics->ShowAGCPreset(-1);
    }
  } catch (const std::exception& E) {
    LogMessage(std::string("Settings: the equalisers and the gain control keep their values: ") + E.what());
  }
  Desk->EQ->InitEQ();
  for (int32_t N = 0; N < 3; ++N)
    if (Desk->EQ->EQs[N]) Desk->EQ->EQs[N]->SetEnabled(S.EQEnabled[N]);
  Desk->EQ->LoadEQPresets();
  for (int32_t D = 0; D < DeckCount; ++D) {
    const TDeckSettings& R = S.Player[D];
    TDeckView& P = Desk->Decks[D]->View();
    Desk->EQ->EQPreAmpOn[D] = R.UsePreAmp ? 1 : 0;
    Desk->EQ->EQPreAmpLevel[D] = R.PreAmp >= -2 && R.PreAmp <= 3 ? R.PreAmp : 0;
    P.PrevVisualMode = StoredVisualMode(R.LastVisualMode, false);
    P.VisualMode = StoredVisualMode(R.VisualMode, D < 2);
    Desk->Feed->SetVisualMode(D);
  }
  // Choosing a deck's equaliser applies its pre-amplifier: each in turn, then the stored
  // choice.
  for (int32_t D = 0; D < 3; ++D) Desk->EQ->SelectEQPlayer(D);
  Desk->EQ->SelectEQPlayer(S.EQPlayer);

  // The sampler: its sliders and switches, then its pads (opened once the engine is).
  Desk->Mixer->SetMuted(3, S.SamplerMuted);
  const int32_t Missing = Desk->Pads->ApplySettings();
  // The first run starts with the default sample bank, where the data folder has one.
  if (FirstRun) Editors->LoadDefaultSampleBank();
  Desk->Pads->ApplySamplerVolume(-1);
  FlushLog();
  if (Missing > 0 && ShowMainMessage) ShowMainMessage(FormatLangStr(10, Missing), 5000);
}

void TMainForm::ApplyRoutingSettings() {
  TAppSettings& S = AppSettings;
  // The routing wished is kept while monitoring is not possible; enabling it puts the
  // wished routing in force.
  for (int32_t D = 0; D < DeckCount; ++D) Desk->Decks[D]->View().MonitorOn = S.Player[D].Monitor ? 1 : 0;
  Desk->Pads->MonitorOn = S.SamplerMonitor ? 1 : 0;
  Desk->Mixer->SetMonitorEnabled(S.MonitorEnabled);
  // On a device of its own the sampler plays there whatever routing is stored (only that
  // one opens its pads); a stored routing it does not have is player A's.
  const int32_t Target = S.SamplerPlayer >= 0 && S.SamplerPlayer <= 2 ? S.SamplerPlayer : 1;
  Desk->Pads->SetSamplerRouting(Desk->Pads->SamplerShared() ? Target : 0, true);
}

void TMainForm::CollectPanelSettings() {
  TAppSettings& S = AppSettings;
  S.EQPlayer = Desk->EQ->EQPlayer;
  S.AGCPreset = Desk->Dynamics->AGCPreset;
  Desk->EQ->SaveEQPresets();
  try {
    TRegIniFile Ini(SettingsKey);
    for (int32_t N = 0; N < 3; ++N)
      if (Desk->EQ->EQs[N]) Desk->EQ->EQs[N]->SaveToIni(&Ini, SectionOf("EQ", N));
    if (Desk->Dynamics->AGCPreset < 0 && Desk->Dynamics->AGCs[0]) Desk->Dynamics->AGCs[0]->SaveToIni(&Ini, "AGC");
  } catch (const std::exception& E) {
    LogMessage(std::string("Settings: the equalisers and the gain control were not saved: ") + E.what());
  }
  for (int32_t N = 0; N < 3; ++N) S.EQEnabled[N] = Desk->EQ->EQs[N] && Desk->EQ->EQs[N]->Enabled();
  for (int32_t D = 0; D < DeckCount; ++D) {
    TDeckSettings& R = S.Player[D];
    const TDeckView& P = Desk->Decks[D]->View();
    R.UsePreAmp = Desk->EQ->EQPreAmpOn[D] != 0;
    R.PreAmp = Desk->EQ->EQPreAmpLevel[D];
    R.VisualMode = P.VisualMode;
    R.LastVisualMode = P.PrevVisualMode;
    R.Monitor = P.MonitorOn != 0;
  }
  Desk->Pads->CollectSettings();
  S.SamplerMuted = Services->ButtonState("btnMuteSampler") != 0;
}
