// Automatic play and the cross-fade: the fade plan of the deck that plays out, the steps
// of the display tick, the end of the outgoing title and the start of the incoming deck.
//
// The display tick runs on its own thread and only tries FadeLock. Starting a deck and
// ending automatic play touch the drive claims, lamps, lists and the plan of the main
// thread, so the tick decides and marks, and the main window carries them out.
#include <algorithm>
#include <cmath>

#include "HW.h"
#include "Main.h"
#include "MainCommands.h"
#include "MainFadeView.h"
#include "MainListsPart.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMCtrl.h"
#include "core/MMHTimer.h"
#include "engine/MMEngine.h"
#include "titles/Settings.h"
#include "win/Threads.h"
#include "win/WinMath.h"
#include "winmm/MMTimer.h"

namespace {

constexpr UINT WM_AUTOPLAY = WM_APP + 40;
// What the display tick hands to the main thread.
enum TAutoPost : WPARAM { apStartIncoming = 1, apEnd = 2, apDisplayEnded = 3 };

int32_t PerMille(int32_t FadeTime, int32_t X) { return MulDiv(FadeTime, X, 1000); }

}  // namespace

int32_t OtherPlayer(int32_t Deck) { return Deck == 0 ? 1 : 0; }

TAutoFadePlan PlanFade(const TMMFadeTimeRec& Curve, bool StartNow, int32_t End, int32_t Now) {
  TAutoFadePlan R;
  R.FadeOutLength = PerMille(Curve.FadeTime, Curve.FadeOutEnd - Curve.FadeOutStart);
  R.FadeInLength = PerMille(Curve.FadeTime, Curve.FadeInEnd - Curve.FadeInStart);
  const int32_t Provisional = PerMille(Curve.FadeTime, Curve.FadeOutEnd - Curve.FadeInStart);
  R.FadeInStartTime = Provisional;
  if (!StartNow) {
    R.FadeOutStartTime = std::max(End - (R.FadeOutLength + 500), 0);
    if (Provisional > 0) R.FadeInStartTime = std::max(End - Provisional, 1);
    return R;
  }
  if (Curve.FadeInStart >= Curve.FadeOutStart) {
    R.FadeOutStartTime = Now + 50;
    if (Provisional > 0)
      R.FadeInStartTime = R.FadeOutStartTime + PerMille(Curve.FadeTime, Curve.FadeInStart - Curve.FadeOutStart);
  } else {
    R.FadeInStartTime = Now + 50;
    R.FadeOutStartTime = R.FadeInStartTime + PerMille(Curve.FadeTime, Curve.FadeOutStart - Curve.FadeInStart);
  }
  R.FadeInDeckSet = Curve.FadeOutEnd <= Curve.FadeInEnd;
  return R;
}

// ---------------------------------------------------------------------------------

void TMainForm::SetUpAutoPlay() {
  FadeTimer = new TMMHiTimer(this);
  FadeTimer->SetName("FadeTimer");
  FadeTimer->SetEnabled(false);
  FadeTimer->SetCallBackMode(cmWindow);
  FadeTimer->SetPriority(tpHighest);
  FadeTimer->SetInterval(1);
  FadeTimer->SetOnTimer(TNotifyEvent(this, &TMainForm::FadeTimerTimer));
  FAutoWindow = AllocateHWnd(TWndMethod(this, &TMainForm::AutoPlayWndProc));
  FadePoints = FadeTimes;
}

void TMainForm::TearDownAutoPlay() {
  if (FadeTimer) FadeTimer->SetEnabled(false);
  if (FAutoWindow) DeallocateHWnd(FAutoWindow);
  FAutoWindow = nullptr;
}

void TMainForm::ShowAutoLamp(int32_t Lamp, int32_t State, bool Blink) { Mirror->SetLamp(Lamp, State, Blink); }

void TMainForm::ShowFadeCurve(const TMMFadeTimeRec& Curve) {
  FadeSliderTime = Curve.FadeTime;
  TMMBitmapSlider* S = Slider("SliderFadeTime");
  if (S) SetTag2(S, Tag2(S) + 1);
  FadeTimes = Curve;
  ShowFadeView();
  if (S) {
    S->SetPosition(Curve.FadeTime);
    SetTag2(S, Tag2(S) - 1);
  }
}

int32_t TMainForm::UsableLength(int32_t Deck) {
  TVIRurerFileChannel* C = Players[Deck].AudioPlayer;
  if (!C) return 0;
  if (AppSettings.UseSilenceDetection) {
    const int32_t End = ListLineSilenceStart(Players[Deck].FileLine) - C->RangeStart();
    if (End > 0) return End;
  }
  return C->GetRangeLength();
}

void TMainForm::SetAutoPlayMode(bool On, bool Single) {
  if (auto* B = dynamic_cast<TMMBitmapButton*>(FindComponent("btnAutoFade"))) {
    SetTag2(B, On);
    B->Invalidate();
  }
  {
    std::lock_guard<TMMCriticalSection> G(FadeLock);
    SingleFade = false;
    FadeInDeck = -1;
    for (TDeckFadeState& F : Fade) F.CurvePending = F.CurveFromControl = false;
  }
  ShowAutoLamp(32, On && !Single ? 1 : 0, false);
  if (!On) {
    {
      std::lock_guard<TMMCriticalSection> G(FadeLock);
      AutoPilot = false;
      AutoPlayDeck = -1;
      FadeClock = -1;
      FadeLocator = -1;
    }
    ShowFadeViewLocator();
    FadeTimer->SetEnabled(false);
    if (auto* Led = dynamic_cast<TControl*>(FindComponent("ledAutoPilot"))) Led->SetVisible(false);
    ApplyPlayerVolume(0);
    ApplyPlayerVolume(1);
    ShowAutoLamp(33, 0, false);
  } else {
    CancelLoopCapture(0);
    CancelLoopCapture(1);
    auto CueStop = [&](int32_t D) {
      TVIRurerFileChannel* C = Players[D].AudioPlayer;
      if (C && (C->GetPlaying() || C->Paused())) StandStill(D, false);
    };
    if (DeckPlays(0) || (Players[0].AudioPlayer && Players[0].AudioPlayer->GetPlaying() &&
                         !Players[0].AudioPlayer->Paused())) {
      AutoPlayDeck = 0;
      CueStop(1);
    } else if (Players[1].AudioPlayer && Players[1].AudioPlayer->GetPlaying() && !Players[1].AudioPlayer->Paused()) {
      AutoPlayDeck = 1;
      CueStop(0);
    } else {
      AutoPlayDeck = -1;
    }
    if (AutoPlayDeck >= 0) ApplyPlayerVolume(AutoPlayDeck);
    {
      std::lock_guard<TMMCriticalSection> G(FadeLock);
      SingleFade = Single;
      AutoPilot = true;
    }
    PlanAutoFade(Single);
  }
  ApplyDynamicsSwitch();
  if (AppSettings.ShowWaitList) ShowCurrentTitle(1, false);
}

void TMainForm::btnAutoFadeClick(TObject* Sender) {
  auto* B = dynamic_cast<TComponent*>(Sender);
  const bool On = B ? !Tag2(B) : !AutoPilot;
  if (B) SetTag2(B, On);
  SetAutoPlayMode(On, false);
  if (On) {
    if (TMMBitmapSlider* S = Slider("SliderManualFade")) S->SetPosition(0);
  }
}

void TMainForm::PlanAutoFade(bool StartNow) {
  struct TNest {
    std::atomic<int32_t>& N;
    ~TNest() { --N; }
  } Nest{FadeNesting};
  if (++FadeNesting != 1) return;
  const int32_t Deck = AutoPlayDeck;
  if (!AutoPilot || Deck < 0 || Deck > 1) return;
  std::lock_guard<TMMCriticalSection> G(FadeLock);
  TControlerRec& P = Players[Deck];
  TDeckFadeState& F = Fade[Deck];
  TMMFadeTimeRec Curve{};
  if (!SingleFade) {
    F.CurveFromControl = false;
    std::vector<std::string> Lines;
    if (TStrings* L = DeckList(Deck))
      for (int32_t I = 0; I < L->Count(); ++I) Lines.push_back(L->Strings(I));
    const int32_t Index = FindListLine(DeckListNumber(Deck), P.FileLine);
    if (Index >= 0) Curve = ReadEntryFades(Lines, DeckListNumber(Deck), Index);
  } else {
    F.CurveFromControl = true;
    Curve = FadeTimes;
    if (TMMBitmapSlider* S = Slider("SliderFadeTime")) Curve.FadeTime = S->Position();
  }
  if (Curve.FadeTime <= 0) {
    F.CurveFromControl = true;
    Curve = FadePoints;
  }
  if (FadeClock == -1) {
    F.CurvePending = false;
    ShowFadeCurve(Curve);
  } else {
    F.CurvePending = true;
  }
  F.FadeCurve = Curve;
  int32_t End = 0;
  if (!StartNow) {
    End = std::min(UsableLength(Deck), AppSettings.MaxPlayTime);
  }
  const int32_t Now = P.AudioPlayer ? P.AudioPlayer->GetPositionTime() : 0;
  const TAutoFadePlan Plan = PlanFade(Curve, StartNow, End, Now);
  F.FadeOutLength = Plan.FadeOutLength;
  F.FadeInLength = Plan.FadeInLength;
  F.FadeOutStartTime = Plan.FadeOutStartTime;
  F.FadeInStartTime = Plan.FadeInStartTime;
  if (StartNow) FadeInDeck = Plan.FadeInDeckSet ? OtherPlayer(Deck) : -1;
  F.FadeFlags = 0;
  P.FadeOutDone = 1;
}

// The fade display starts at a locator.
void TMainForm::StartFadeDisplay(const TMMFadeTimeRec& Curve, int32_t Locator) {
  FadeDisplayEnd = std::max(Curve.FadeOutEnd, Curve.FadeInEnd);
  FadeLocator = Locator;
  FadeClock = int64_t(timeGetTime());
  ShowFadeViewLocator();
}

void TMainForm::AutoFadeTick(int32_t Deck, int32_t Pos) {
  if (!AutoPilot || AutoPlayDeck != Deck || Deck < 0 || Deck > 1) return;
  TControlerRec& P = Players[Deck];
  TDeckFadeState& F = Fade[Deck];
  TVIRurerFileChannel* C = P.AudioPlayer;
  const int32_t E = OtherPlayer(Deck);
  const int32_t SliderTime = std::max(FadeSliderTime.load(), 100);
  if (C && C->GetPlaying() && !C->Paused() && !C->SeekMode() && FadeLock.TryEnter()) {
    if (Pos >= F.FadeOutStartTime && !(F.FadeFlags & 2)) {
      P.FadeOutDone = 0;
      F.FadeFlags |= 2;
      C->FadeTo(-10000, F.FadeOutLength);
      if (FadeClock == -1)
        StartFadeDisplay(F.FadeCurve, MulDiv(Pos - F.FadeOutStartTime, 1000, SliderTime) + F.FadeCurve.FadeOutStart);
    }
    // An incoming deck that the main thread is loading is asked again on a later tick.
    std::unique_lock<TMMCriticalSection> HoldIn(Players[E].ChannelLock, std::defer_lock);
    if (!(F.FadeFlags & 1) && F.FadeInStartTime > 0 && Pos >= F.FadeInStartTime && HoldIn.try_lock()) {
      TVIRurerFileChannel* In = Players[E].AudioPlayer;
      if (!In || In->IsEmpty() || In->GetPlaying()) {
        PostAutoPlay(apEnd, Deck);
      } else {
        const int64_t Left = int64_t(UsableLength(E)) - In->GetPositionTime() + Pos;
        if (Left > int64_t(F.FadeOutStartTime) + F.FadeOutLength + 1000) {
          F.FadeFlags |= 1;
          PostAutoPlay(apStartIncoming, Deck);
          if (FadeClock == -1)
            StartFadeDisplay(F.FadeCurve, MulDiv(Pos - F.FadeInStartTime, 1000, SliderTime) + F.FadeCurve.FadeInStart);
        }
      }
    }
    FadeLock.Release();
  }
  if (FadeClock == -1) return;
  const int64_t NowMs = int64_t(timeGetTime());
  FadeLocator = FadeLocator + MulDiv(int32_t(NowMs - FadeClock), 1000, SliderTime);
  FadeClock = NowMs;
  ShowFadeViewLocator();
  ShowFadeVolume(0);
  ShowFadeVolume(1);
  if (FadeLocator < FadeDisplayEnd) return;
  if (SingleFade) {
    if (!P.FadeOutDone) return;
    if (FadeInDeck >= 0) {
      TVIRurerFileChannel* In = Players[FadeInDeck].AudioPlayer;
      if (!(F.FadeFlags & 1) || FadeTimer->Enabled() || (In && In->GetFading())) return;
    }
  }
  StartFadeReady = false;
  if (FadeLock.TryEnter()) {
    P.FadeOutDone = 1;
    FadeLocator = -1;
    FadeClock = -1;
    FadeLock.Release();
    ShowFadeViewLocator();
    PostAutoPlay(apDisplayEnded, Deck);
  }
  StartFadeReady = true;
}

void TMainForm::PostAutoPlay(WPARAM What, int32_t Deck) {
  if (!FAutoWindow) return;
  // One message of a kind pending at a time: the tick repeats every few ms.
  if (FAutoPosted[What].exchange(true)) return;
  if (!PostMessage(FAutoWindow, WM_AUTOPLAY, What, LPARAM(Deck))) FAutoPosted[What] = false;
}

// The incoming deck starts with its ramp, under FadeLock (G); an empty or playing deck,
// or a start that fails, ends automatic play.
bool TMainForm::StartIncoming(int32_t Deck, std::unique_lock<TMMCriticalSection>& G) {
  const int32_t E = OtherPlayer(Deck);
  TVIRurerFileChannel* In = Players[E].AudioPlayer;
  if (!In || In->IsEmpty() || In->GetPlaying()) {
    G.unlock();
    SetAutoPlayMode(false, false);
    return false;
  }
  try {
    In->SetVolume(-10000);
    PlayPause(E, GetPlayerVolume(E), Fade[Deck].FadeInLength, true, false);
  } catch (...) {
    G.unlock();
    SetAutoPlayMode(false, false);
    throw;
  }
  return true;
}

void TMainForm::AutoPlayWndProc(TMessage& M) {
  if (M.Msg != WM_AUTOPLAY || M.WParam >= 4) {
    M.Result = DefWindowProc(FAutoWindow, M.Msg, M.WParam, M.LParam);
    return;
  }
  FAutoPosted[M.WParam] = false;
  const int32_t Deck = int32_t(M.LParam);
  if (Deck < 0 || Deck > 1) return;
  switch (M.WParam) {
    case apStartIncoming: {
      std::unique_lock<TMMCriticalSection> G(FadeLock);
      if (!AutoPilot || AutoPlayDeck != Deck || !(Fade[Deck].FadeFlags & 1)) return;
      // Checked again: the main thread may have moved the deck meanwhile.
      StartIncoming(Deck, G);
      return;
    }
    case apEnd:
      if (AutoPilot && AutoPlayDeck == Deck) SetAutoPlayMode(false, false);
      return;
    case apDisplayEnded: {
      if (SingleFade && AutoPilot) SetAutoPlayMode(false, false);
      ShowAutoLamp(33, 0, false);
      std::lock_guard<TMMCriticalSection> G(FadeLock);
      const int32_t D = AutoPlayDeck;
      if (D >= 0 && D <= 1 && Fade[D].CurvePending && FadeClock == -1) {
        ShowFadeCurve(Fade[D].FadeCurve);
        Fade[D].CurvePending = false;
      }
      return;
    }
    default:
      return;
  }
}

void TMainForm::AutoPlayTitleEnded(int32_t Deck) {
  if (!AutoPilot || Deck < 0 || Deck > 1) return;
  std::lock_guard<TMMCriticalSection> G(FadeLock);
  TDeckFadeState& F = Fade[Deck];
  if (Deck == AutoPlayDeck) {
    if (F.FadeFlags & 1) {
      if (!SingleFade) {
        AutoPlayDeck = OtherPlayer(Deck);
        PlanAutoFade(false);
        ShowAutoLamp(33, 0, false);
      }
    } else {
      F.FadeFlags |= 1;
      if (F.FadeInStartTime >= 0) F.FadeInStartTime = 1;
      FadeTimer->SetInterval(std::max(std::abs(F.FadeInStartTime), 1));
      FadeTimer->SetEnabled(true);
      if (FadeClock == -1) {
        ShowFadeCurve(F.FadeCurve);
        StartFadeDisplay(F.FadeCurve, F.FadeCurve.FadeOutEnd);
      }
    }
  }
  Players[Deck].FadeOutDone = 1;
}

void TMainForm::FadeTimerTimer(TObject*) {
  FadeTimer->SetEnabled(false);
  std::unique_lock<TMMCriticalSection> G(FadeLock);
  const int32_t Deck = AutoPlayDeck;
  if (!AutoPilot || Deck < 0 || Deck > 1) return;
  if (!StartIncoming(Deck, G)) return;
  const int32_t E = OtherPlayer(Deck);
  if (!SingleFade) {
    AutoPlayDeck = E;
    PlanAutoFade(false);
    ShowFadeVolume(E);
    if (AppSettings.ShowWaitList) ShowCurrentTitle(E, false);
    ShowAutoLamp(33, 0, false);
  }
}

void TMainForm::btnStartFadeClick(TObject*) {
  if (!StartFadeReady || FadeClock != -1) return;
  if (AutoPilot) {
    PlanAutoFade(true);
  } else {
    auto Running = [&](int32_t D) {
      TVIRurerFileChannel* C = Players[D].AudioPlayer;
      return C && !C->IsEmpty() && (C->GetPlaying() || C->Paused());
    };
    if (Running(0) == Running(1)) return;
    if (TMMBitmapSlider* S = Slider("SliderManualFade")) S->SetPosition(0);
    SetAutoPlayMode(true, true);
  }
  ShowAutoLamp(33, 1, true);
}

void TMainForm::AutoPlayPlayStarted(int32_t Deck) {
  if (Deck < 0 || Deck > 1) return;
  Players[Deck].FadeOutDone = 1;
  if (AutoPlayDeck == -1) {
    AutoPlayDeck = Deck;
    PlanAutoFade(false);
  }
}

void TMainForm::EndAutoPlayFor(int32_t Deck) {
  if (AutoPilot && Deck >= 0 && Deck <= 1) SetAutoPlayMode(false, false);
}

void TMainForm::ShowFadeView() {
  const int32_t F[5] = {FadeTimes.FadeTime, FadeTimes.FadeOutStart, FadeTimes.FadeOutEnd, FadeTimes.FadeInStart,
                        FadeTimes.FadeInEnd};
  ShowFadeOnView(FadeView, F);
}

void TMainForm::ShowFadeViewLocator() { SetFadeViewLocator(FadeView, FadeLocator); }

void TMainForm::FadeTimesTrackEnd(TObject*) {
  int32_t F[5];
  if (!ReadFadeFromView(FadeView, F)) return;
  // The fade time stays the slider's.
  FadeTimes = {FadeTimes.FadeTime, F[1], F[2], F[3], F[4]};
  FadeTimesChanged();
}

void TMainForm::btnFadeModeClick(TObject* Sender) {
  if (auto* C = dynamic_cast<TComponent*>(Sender)) SetFadePreset(C->Tag());
}

void TMainForm::FadeTimesChanged() {
  ShowFadeView();
  FadePoints = FadeTimes;
  if (TMMBitmapSlider* S = Slider("SliderFadeTime")) FadeSliderTime = S->Position();
  const int32_t D = AutoPlayDeck;
  if (AutoPilot && FadeClock == -1 && D >= 0 && D <= 1 && Fade[D].CurveFromControl) PlanAutoFade(false);
}

void TMainForm::SetFadePreset(int32_t Index) {
  int32_t Points[4];
  FadePresetPoints(Index, Points);
  TMMBitmapSlider* S = Slider("SliderFadeTime");
  FadeTimes = {std::max(S ? S->Position() : FadeTimes.FadeTime, 100), Points[0], Points[1], Points[2], Points[3]};
  FadeTimesChanged();
}

void TMainForm::TakeNextEntryFades(int32_t Deck) {
  if (Deck < 0 || Deck > 1) return;
  TStrings* L = DeckList(Deck);
  if (!L || L->Count() == 0) return;
  if (ListLineFades(L->Strings(0)).FadeTime > 0) return;
  for (int32_t I = 1; I < L->Count(); ++I) {
    const TMMFadeTimeRec F = ListLineFades(L->Strings(I));
    if (F.FadeTime <= 0) continue;
    TAudioFileInfo Info;
    ListLineToFileInfo(L->Strings(0), Info);
    Info.Fades = F;
    const std::string Line = FileInfoToListLine(Info);
    const bool Loaded = FindListLine(DeckListNumber(Deck), Players[Deck].FileLine) == 0;
    L->SetStrings(0, Line);
    if (Loaded) Players[Deck].FileLine = Line;
    RefreshList(DeckListNumber(Deck));
    return;
  }
}

void TMainForm::SetShuffle(int32_t Deck, bool On) {
  if (Deck < 0 || Deck >= DeckCount) return;
  auto Apply = [&](int32_t D) {
    Players[D].Shuffle = On;
    if (Players[D].btnShuffle) {
      SetTag2(Players[D].btnShuffle, On);
      Players[D].btnShuffle->Invalidate();
    }
    RemoteShowShuffle(D, true);
  };
  Apply(Deck);
  if (AppSettings.ShowWaitList && Deck < 2) {
    Apply(OtherPlayer(Deck));
    Players[0].ListIndexRef = On ? &Players[1].ListIndex : &Players[0].ListIndex;
  }
  if (On) ShuffleDeckList(Deck);
}

// The deck's play-mode switches: the button flips, the deck takes its state.
void TMainForm::btnShuffleClick(TObject* Sender) {
  auto* B = dynamic_cast<TMMBitmapButton*>(Sender);
  const int32_t D = DeckOf(Sender);
  if (!B || D < 0) return;
  ToggleState(B);
  SetShuffle(D, Tag2(B) == 1);
}

void TMainForm::btnLoopClick(TObject* Sender) {
  auto* B = dynamic_cast<TMMBitmapButton*>(Sender);
  const int32_t D = DeckOf(Sender);
  if (!B || D < 0) return;
  ToggleState(B);
  SetLoopPlay(D, Tag2(B) == 1);
}

void TMainForm::btnSinglePlayClick(TObject* Sender) {
  auto* B = dynamic_cast<TMMBitmapButton*>(Sender);
  const int32_t D = DeckOf(Sender);
  if (!B || D < 0) return;
  ToggleState(B);
  SetSinglePlay(D, Tag2(B) == 1);
}

// The gain control acts only while automatic play runs continuously.
void TMainForm::ApplyDynamicsSwitch() { SetAGCEnabled(AppSettings.DynamicsEnabled); }

// The deck's titles in a new order, its loaded title (and the other deck's in the wait
// list) first.
void TMainForm::ShuffleDeckList(int32_t Deck) {
  if (ListsPart) ListsPart->Lists().ShufflePlayList(DeckListNumber(Deck), true);
}
