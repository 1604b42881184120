// The display timer and the decks' display feed: on its own thread, every tick moves the
// time digits, the play lamps during seeks, the preload gauges and the level meters. It
// waits for nothing on the main thread, so the window can stop it and wait for a tick.
#include <algorithm>
#include <cmath>

#include "HW.h"
#include "Main.h"
#include "controls/MMBmpEx.h"
#include "controls/MMCtrl.h"
#include "controls/MMEGauge.h"
#include "core/MMHTimer.h"
#include "core/MMWavFmt.h"
#include "displays/MMLevel.h"
#include "engine/MMEngine.h"
#include "titles/Settings.h"
#include "winmm/MMTimer.h"

int32_t CompensatedLevel(int32_t Value, double NormalizeGain) {
  // A first-order compensation of the normalisation gain, so that the meters show the
  // title's own level.
  return int32_t(std::clamp(std::nearbyint(Value * (2 - NormalizeGain)), -32768.0, 32767.0));
}

void TMainForm::SetEnabled(bool Value) {
  WindowEnabled = Value;
  TForm::SetEnabled(Value);
}

void TMainForm::MakeStatusTimer() {
  StatusTimer = new TMMHiTimer(this);
  StatusTimer->SetEnabled(false);
  StatusTimer->SetCallBackMode(cmThread);
  StatusTimer->SetSynchronize(false);
  StatusTimer->SetWaitForTerminate(true);
  StatusTimer->SetPriority(tpHigher);
  StatusTimer->SetInterval(40);
  StatusTimer->SetOnTimer(TNotifyEvent(this, &TMainForm::StatusTimerTimer));
}

void TMainForm::SetAggressiveRefresh(bool On) {
  AppSettings.AggressiveRefresh = On;
  StatusTimer->SetPriority(On ? tpHigher : tpNormal);
  StatusTimer->SetInterval(On ? 25 : 50);
}

void TMainForm::ShowPreload(int32_t Deck, int32_t Percent) {
  TControlerRec& P = Players[Deck];
  if (!P.ledPreload || P.ledPreload->Progress() == Percent) return;
  P.ledPreload->SetProgress(Percent);
  RemoteShowPreload(Deck, true);
}

void TMainForm::ShowLevels(int32_t Deck, int32_t Left, int32_t Right) {
  TControlerRec& P = Players[Deck];
  Left = std::clamp(Left, -32768, 32767);
  Right = std::clamp(Right, -32768, 32767);
  auto* L = dynamic_cast<TMMLevel*>(FindComponent("Level_L" + std::to_string(Deck + 1)));
  auto* R = dynamic_cast<TMMLevel*>(FindComponent("Level_R" + std::to_string(Deck + 1)));
  if (!L || !R || !L->Visible()) return;
  L->UpdateLevel(Left);
  R->UpdateLevel(Right);
  P.LevelLeft = Left;
  P.LevelRight = Right;
}

void TMainForm::ResetVisuals(int32_t Deck) {
  for (const char* Name : {"Level_L", "Level_R"}) {
    auto* L = dynamic_cast<TMMLevel*>(FindComponent(Name + std::to_string(Deck + 1)));
    if (L && L->Visible()) L->ResetData();
  }
  SetLampGlyph(Players[Deck].ledBeat, 0, false, false);
}

void TMainForm::UpdateLevelMeters() {
  for (int32_t I = 0; I < ComponentCount(); ++I)
    if (auto* L = dynamic_cast<TMMLevel*>(Components(I))) {
      if (L->Direction() == TMMLevelDirection(2))
        L->UpdateLevel(32768);
      else
        L->ResetData();
    }
  for (int32_t D = 0; D < DeckCount; ++D) SetLampGlyph(Players[D].ledBeat, 0, false, false);
}

void TMainForm::UpdateVisuals(int32_t Deck) {
  TControlerRec& P = Players[Deck];
  TVIRurerFileChannel* C = P.AudioPlayer;
  if (P.DisplayHold || P.JumpBusy || !C) return;
  auto* Meter = dynamic_cast<TMMLevel*>(FindComponent("Level_L" + std::to_string(Deck + 1)));
  if (Meter && Meter->Visible() && (Deck < 2 || RipperVisible)) {
    int32_t L, R, OutPeak, OutR, OutL, Peak;
    C->GetLevels(L, R, OutPeak, OutR, OutL, Peak);
    const double G = C->NormalizeGain();
    DeckOutLevelL[Deck] = CompensatedLevel(OutL, G);
    DeckOutLevelR[Deck] = CompensatedLevel(OutR, G);
    DeckOutPeak[Deck] = std::max(std::abs(OutL), std::abs(OutR));
    ShowLevels(Deck, CompensatedLevel(L, G), CompensatedLevel(R, G));
  }
  // The beat lamp goes out 100 ms after the last beat.
  const uint32_t Beat = P.BeatTime;
  if (Beat != 0 && uint32_t(timeGetTime() - Beat) > 100) {
    P.BeatTime = 0;
    SetLampGlyph(P.ledBeat, 0, false, false);
  }
}

void TMainForm::StatusTimerTimer(TObject*) {
  if (!WindowEnabled) return;
  const int32_t Ticks = ++StatusTicks;
  const bool Send = Ticks % 4 == 0;
  for (int32_t D = 0; D < DeckCount; ++D) {
    TControlerRec& P = Players[D];
    TVIRurerFileChannel* C = P.AudioPlayer;
    // A deck being closed meanwhile ends this tick; the next one runs as usual.
    try {
      if (!C || C->IsEmpty()) continue;
      if (AppSettings.AggressiveRefresh && C->Engine()) C->Engine()->RefreshFileChannels();
      if (!P.PosDragging) {
        const int32_t T = C->GetPositionTime();
        if (P.LoopOutPending)
          ShowTimeValue(D, WaveBytesToMs(C->GetPWaveFormat(), C->GetLoopLength()), Send);
        else if (!P.DisplayHold)
          ShowTime(D, T, Send);
        P.PlayPosition = T;
      }
      if (D < 2 && AutoPilot && AutoPlayDeck == D) AutoFadeTick(D, P.PlayPosition);
      if (C->SeekMode() && !P.Starting) {
        ShowLampGlyph(P.ledPlayState, C->GetPlaying() ? 0 : 2);
      } else if (!P.PosDragging && P.ledPlayState && P.PlayStateGlyph == 2) {
        ShowLampGlyph(P.ledPlayState, 3);
      }
      UpdateVisuals(D);
      const int32_t Loaded = C->GetLoadPercent();
      ShowPreload(D, Loaded > 50 ? 100 : 2 * Loaded);
    } catch (...) {
      return;
    }
  }
  RecorderDisplayTick();
}
