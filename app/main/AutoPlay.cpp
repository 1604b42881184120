// Automatic play and the cross-fade: the plan, the display tick's steps, the end of the
// outgoing title and the start of the incoming deck, the curve and the play modes.
#include "AutoPlay.h"

#include <algorithm>
#include <cmath>

#include "CommandWord.h"
#include "Deck.h"
#include "MainFadeView.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMCtrl.h"
#include "controls/MMFadeTime.h"
#include "core/MMHTimer.h"
#include "engine/MMEngine.h"
#include "titles/Settings.h"
#include "win/Threads.h"
#include "win/WinMath.h"
#include "winmm/MMTimer.h"

namespace {

// Sent to the hidden window made in SetUp: WParam carries a TAutoPost kind, LParam the deck
// number. Posting lets the tick ask for work without doing it on its own thread.
constexpr UINT WM_AUTOPLAY = WM_APP + 40;
// What the display tick hands to the main thread.
enum TAutoPost : WPARAM { apStartIncoming = 1, apEnd = 2, apDisplayEnded = 3 };

// The other deck can come in when it holds a title that stands: stopped, or paused where
// the DJ left it (it goes on from there).
bool IncomingReady(TVIRurerFileChannel* In) { return In && !In->IsEmpty() && (!In->GetPlaying() || In->Paused()); }

// A deck's play-mode switch and its deck (the button's Tag); nil for another control.
TMMBitmapButton* DeckSwitch(TObject* Sender, int32_t& Deck) {
  auto* Button = dynamic_cast<TMMBitmapButton*>(Sender);
  // A sender of another type gives Deck -1 and fails the range test below. The range is DeckCount,
  // wider than the pair of decks 0 and 1 that the cross-fade handles.
  Deck = Button ? int32_t(Button->Tag()) : -1;
  return Deck >= 0 && Deck < DeckCount ? Button : nullptr;
}

}  // namespace

// Only decks 0 and 1 form a pair; any other number also yields 0, so callers check the range
// first.
int32_t OtherPlayer(int32_t Deck) { return Deck == 0 ? 1 : 0; }

// Curve points are per mille of the fade time, results are milliseconds of the outgoing title's
// position. With a fade time of 8000, out 0 to 1000 and in 250 to 750, the ramps last 8000 and
// 4000 ms. End is used only for a planned fade, Now only for one that starts at once.
TAutoFadePlan PlanFade(const TMMFadeTimeRec& Curve, bool StartNow, int32_t End, int32_t Now) {
  TAutoFadePlan R;
  R.FadeOutLength = TMMFadeTime::PerMilleOf(Curve.FadeOutEnd - Curve.FadeOutStart, Curve.FadeTime);
  R.FadeInLength = TMMFadeTime::PerMilleOf(Curve.FadeInEnd - Curve.FadeInStart, Curve.FadeTime);
  const int32_t Provisional = TMMFadeTime::PerMilleOf(Curve.FadeOutEnd - Curve.FadeInStart, Curve.FadeTime);
  // Zero or less means the curves do not overlap. Tick then never starts the incoming deck by
  // position; TitleEnded uses the amount as a pause after the title. Out end 400 and in start 600
  // at 10000 ms give -2000, a pause of two seconds.
  R.FadeInStartTime = Provisional;
  if (!StartNow) {
    // The ramp finishes 500 ms before End. With End 200000 and the 8000 ms ramp it starts at
    // 191500; the in start at 250 per mille gives 200000 - 6000 = 194000. A title shorter than its
    // fade starts fading at 0, and the incoming start is held at 1 or more because Tick reads 0 as
    // no start by position.
    R.FadeOutStartTime = std::max(End - (R.FadeOutLength + 500), 0);
    if (Provisional > 0) R.FadeInStartTime = std::max(End - Provisional, 1);
    return R;
  }
  // The ramp that comes first on the curve is set 50 ms ahead of the present position and the
  // other keeps its distance from it. At Now 60000, with out start 0 and in start 250 of 8000 ms,
  // they begin at 60050 and 62050.
  if (Curve.FadeInStart >= Curve.FadeOutStart) {
    R.FadeOutStartTime = Now + 50;
    if (Provisional > 0)
      R.FadeInStartTime =
          R.FadeOutStartTime + TMMFadeTime::PerMilleOf(Curve.FadeInStart - Curve.FadeOutStart, Curve.FadeTime);
  } else {
    R.FadeInStartTime = Now + 50;
    R.FadeOutStartTime =
        R.FadeInStartTime + TMMFadeTime::PerMilleOf(Curve.FadeOutStart - Curve.FadeInStart, Curve.FadeTime);
  }
  // Set when the incoming ramp ends no earlier than the outgoing one; Tick must then wait for the
  // incoming deck before it closes a single fade.
  R.FadeInDeckSet = Curve.FadeOutEnd <= Curve.FadeInEnd;
  return R;
}

// ---------------------------------------------------------------------------------

TAutoPlay::~TAutoPlay() { TearDown(); }

// Has to run before automatic play is switched, since SetAutoPlayMode uses FadeTimer without a
// null test. The timer stays disabled until TitleEnded needs a delayed start.
void TAutoPlay::SetUp(TComponent* Owner) {
  FadeTimer = new TMMHiTimer(Owner);
  FadeTimer->SetName("FadeTimer");
  FadeTimer->SetEnabled(false);
  FadeTimer->SetCallBackMode(cmWindow);
  FadeTimer->SetPriority(tpHighest);
  FadeTimer->SetInterval(1);
  FadeTimer->SetOnTimer(TNotifyEvent(this, &TAutoPlay::OnFadeTimer));
  FHandle = AllocateHWnd(TWndMethod(this, &TAutoPlay::WndProc));
  // FadePoints is the curve PlanAutoFade falls back on when an entry brings no fade time of its
  // own.
  FadePoints = FadeTimes;
}

void TAutoPlay::TearDown() {
  if (FadeTimer) FadeTimer->SetEnabled(false);
  if (FHandle) DeallocateHWnd(FHandle);
  // A null handle keeps the destructor's second call from freeing the window again, and makes Post
  // return at once.
  FHandle = nullptr;
}

TDeckView& TAutoPlay::Rec(int32_t Deck) { return FDecks.Controler(Deck); }

TStrings* TAutoPlay::DeckList(int32_t Deck) { return FHost.GetListBox(FHost.DeckListNumber(Deck)); }

TMMBitmapSlider* TAutoPlay::Slider(const char* Name) {
  return dynamic_cast<TMMBitmapSlider*>(FWindow.MainComponent(Name));
}

void TAutoPlay::ShowFadeCurve(const TMMFadeTimeRec& Curve) {
  FadeSliderTime = Curve.FadeTime;
  TMMBitmapSlider* S = Slider("SliderFadeTime");
  // Tag2 serves as a counter here, raised around the position change and lowered afterwards, so
  // its former value returns even when such changes nest.
  if (S) FWindow.SetTag2(S, FWindow.Tag2(S) + 1);
  FadeTimes = Curve;
  ShowFadeView();
  if (S) {
    S->SetPosition(Curve.FadeTime);
    FWindow.SetTag2(S, FWindow.Tag2(S) - 1);
  }
}

int32_t TAutoPlay::UsableLength(int32_t Deck) {
  TVIRurerFileChannel* C = FDecks.Channel(Deck);
  if (!C) return 0;
  if (AppSettings.UseSilenceDetection) {
    // The silence mark counts from the start of the file, the result from the start of the played
    // range: a mark at 215000 with a range start of 5000 gives 210000. A missing mark, or one
    // before the range, falls through to the range length.
    const int32_t End = ListLineSilenceStart(Rec(Deck).FileLine) - C->RangeStart();
    if (End > 0) return End;
  }
  return C->GetRangeLength();
}

// Both directions first drop what a former fade left behind. Switching on then picks the leading
// deck, makes the other stand still and plans the fade; switching off clears deck, clock and
// locator, which stops Tick at its first tests.
void TAutoPlay::SetAutoPlayMode(bool On, bool Single) {
  if (auto* B = dynamic_cast<TMMBitmapButton*>(FWindow.MainComponent("btnAutoFade"))) {
    FWindow.SetTag2(B, On);
    B->Invalidate();
  }
  {
    std::lock_guard<TMMCriticalSection> G(FadeLock);
    SingleFade = false;
    FadeInDeck = -1;
    for (TDeckFadeState& F : Fade) F.CurvePending = F.CurveFromControl = false;
  }
  FDecks.SetRemoteLamp(32, On && !Single ? 1 : 0, false);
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
    if (auto* Led = dynamic_cast<TControl*>(FWindow.MainComponent("ledAutoPilot"))) Led->SetVisible(false);
    FHost.ApplyPlayerVolume(0);
    FHost.ApplyPlayerVolume(1);
    FDecks.SetRemoteLamp(33, 0, false);
  } else {
    FDecks.CancelLoopCapture(0);
    FDecks.CancelLoopCapture(1);
    auto Running = [&](int32_t D) {
      TVIRurerFileChannel* C = FDecks.Channel(D);
      return C && C->GetPlaying() && !C->Paused();
    };
    // IncomingReady refuses a deck that is running, so the deck that does not lead is brought to a
    // stand. When both run, deck 0 leads.
    auto CueStop = [&](int32_t D) {
      TVIRurerFileChannel* C = FDecks.Channel(D);
      if (C && (C->GetPlaying() || C->Paused())) FDecks.StandStill(D, false);
    };
    if (FDecks.DeckPlays(0) || Running(0)) {
      AutoPlayDeck = 0;
      CueStop(1);
    } else if (Running(1)) {
      AutoPlayDeck = 1;
      CueStop(0);
    } else {
      // With no deck running there is nothing to plan yet: PlanAutoFade returns early, and
      // PlayStarted later makes the first deck that starts the leading one.
      AutoPlayDeck = -1;
    }
    if (AutoPlayDeck >= 0) FHost.ApplyPlayerVolume(AutoPlayDeck);
    {
      std::lock_guard<TMMCriticalSection> G(FadeLock);
      SingleFade = Single;
      // Set after AutoPlayDeck is chosen, because Tick tests this flag first, and before
      // PlanAutoFade, which does nothing while it is false.
      AutoPilot = true;
    }
    PlanAutoFade(Single);
  }
  FDecks.ApplyDynamicsSwitch();
  if (AppSettings.ShowWaitList) FHost.ShowCurrentTitle(1, false);
}

void TAutoPlay::AutoFadeClick(TObject* Button) {
  auto* B = dynamic_cast<TComponent*>(Button);
  // The button's Tag2 holds the state to flip; a call without a component flips AutoPilot instead.
  const bool On = B ? !FWindow.Tag2(B) : !AutoPilot;
  if (B) FWindow.SetTag2(B, On);
  SetAutoPlayMode(On, false);
  if (On) {
    if (TMMBitmapSlider* S = Slider("SliderManualFade")) S->SetPosition(0);
  }
}

// Works out the leading deck's curve and times and stores them in its fade state, where Tick and
// TitleEnded read them. StartNow counts from the present position instead of from the title's end.
void TAutoPlay::PlanAutoFade(bool StartNow) {
  struct TNest {
    std::atomic<int32_t>& N;
    ~TNest() { --N; }
  } Nest{FNesting};
  // A call made while another is still running is dropped, not queued. Nest exists before the
  // increment, so every return, this one included, lowers the counter again.
  if (++FNesting != 1) return;
  const int32_t Deck = AutoPlayDeck;
  if (!AutoPilot || Deck < 0 || Deck > 1) return;
  std::lock_guard<TMMCriticalSection> G(FadeLock);
  TDeckView& P = Rec(Deck);
  TDeckFadeState& F = Fade[Deck];
  TMMFadeTimeRec Curve{};
  if (!SingleFade) {
    F.CurveFromControl = false;
    std::vector<std::string> Lines;
    if (TStrings* L = DeckList(Deck))
      for (int32_t I = 0; I < L->Count(); ++I) Lines.push_back(L->Strings(I));
    const int32_t List = FHost.DeckListNumber(Deck);
    const int32_t Index = FHost.FindListLine(List, P.FileLine);
    // An entry that is not found leaves the curve zeroed, and the test of FadeTime below then
    // takes FadePoints.
    if (Index >= 0) Curve = ReadEntryFades(Lines, List, Index);
  } else {
    F.CurveFromControl = true;
    Curve = FadeTimes;
    if (TMMBitmapSlider* S = Slider("SliderFadeTime")) Curve.FadeTime = S->Position();
  }
  if (Curve.FadeTime <= 0) {
    F.CurveFromControl = true;
    Curve = FadePoints;
  }
  // FadeClock is -1 while no fade is on display. During one the new curve is only marked as
  // pending, so the picture does not change under the moving locator; WndProc draws it when the
  // display ends.
  if (FadeClock == -1) {
    F.CurvePending = false;
    ShowFadeCurve(Curve);
  } else {
    F.CurvePending = true;
  }
  F.FadeCurve = Curve;
  int32_t End = 0;
  // The play-time limit can end a title early: 300000 ms of sound with a limit of 180000 plans the
  // fade before 180000.
  if (!StartNow) End = std::min(UsableLength(Deck), AppSettings.MaxPlayTime);
  const int32_t Now = FDecks.Channel(Deck) ? FDecks.Channel(Deck)->GetPositionTime() : 0;
  const TAutoFadePlan Plan = PlanFade(Curve, StartNow, End, Now);
  F.FadeOutLength = Plan.FadeOutLength;
  F.FadeInLength = Plan.FadeInLength;
  F.FadeOutStartTime = Plan.FadeOutStartTime;
  F.FadeInStartTime = Plan.FadeInStartTime;
  if (StartNow) FadeInDeck = Plan.FadeInDeckSet ? OtherPlayer(Deck) : -1;
  // Bit 1 records that the incoming start was requested, bit 2 that the outgoing ramp began.
  // Clearing both arms Tick for the new plan.
  F.FadeFlags = 0;
  P.FadeOutDone = 1;
}

// The fade display starts at a locator.
void TAutoPlay::StartFadeDisplay(const TMMFadeTimeRec& Curve, int32_t Locator) {
  // The display lasts until the later of the two ramps has ended, in the curve's per mille.
  FadeDisplayEnd = std::max(Curve.FadeOutEnd, Curve.FadeInEnd);
  FadeLocator = Locator;
  FadeClock = int64_t(timeGetTime());
  ShowFadeViewLocator();
}

// Called repeatedly with the deck's position. It starts the outgoing ramp itself, but posts the
// incoming start and the end of automatic play to the window.
void TAutoPlay::Tick(int32_t Deck, int32_t Pos) {
  if (!AutoPilot || AutoPlayDeck != Deck || Deck < 0 || Deck > 1) return;
  TDeckView& P = Rec(Deck);
  TDeckFadeState& F = Fade[Deck];
  TVIRurerFileChannel* C = FDecks.Channel(Deck);
  const int32_t E = OtherPlayer(Deck);
  // The floor of 100 keeps the divisor in the locator sums from being zero.
  const int32_t SliderTime = std::max(FadeSliderTime.load(), 100);
  // TryEnter keeps the tick from waiting on the main thread. A skipped tick loses nothing, as the
  // comparisons below are "at or past" and the flags are still unset at the next one.
  if (C && C->GetPlaying() && !C->Paused() && !C->SeekMode() && FadeLock.TryEnter()) {
    if (Pos >= F.FadeOutStartTime && !(F.FadeFlags & 2)) {
      P.FadeOutDone = 0;
      F.FadeFlags |= 2;
      C->FadeTo(-10000, F.FadeOutLength);
      if (FadeClock == -1)
        StartFadeDisplay(F.FadeCurve, MulDiv(Pos - F.FadeOutStartTime, 1000, SliderTime) + F.FadeCurve.FadeOutStart);
    }
    // An incoming deck that the main thread is loading is asked again on a later tick.
    std::unique_lock<TMMCriticalSection> HoldIn(FDecks.ChannelLock(E), std::defer_lock);
    // The incoming channel's lock is tried last, so it is taken only when the start is really due.
    if (!(F.FadeFlags & 1) && F.FadeInStartTime > 0 && Pos >= F.FadeInStartTime && HoldIn.try_lock()) {
      TVIRurerFileChannel* In = FDecks.Channel(E);
      if (!IncomingReady(In)) {
        Post(apEnd, Deck);
      } else {
        // Left is where the incoming title would run out, on the outgoing title's time scale. It
        // must lie over a second past the end of the outgoing ramp: at Pos 194000, 5000 ms left
        // gives 199000, short of 191500 + 8000 + 1000 = 200500. The flag then stays clear and
        // TitleEnded starts the deck later.
        const int64_t Left = int64_t(UsableLength(E)) - In->GetPositionTime() + Pos;
        if (Left > int64_t(F.FadeOutStartTime) + F.FadeOutLength + 1000) {
          // Set before the post so that later ticks do not ask again; WndProc also requires it
          // before it starts the deck.
          F.FadeFlags |= 1;
          Post(apStartIncoming, Deck);
          if (FadeClock == -1)
            StartFadeDisplay(F.FadeCurve, MulDiv(Pos - F.FadeInStartTime, 1000, SliderTime) + F.FadeCurve.FadeInStart);
        }
      }
    }
    FadeLock.Release();
  }
  if (FadeClock == -1) return;
  const int64_t NowMs = int64_t(timeGetTime());
  // The locator moves on by the time since the last tick: 40 ms at a fade time of 8000 is 5 per
  // mille. Moving the slider during a fade therefore changes the speed from there on, without a
  // jump.
  FadeLocator = FadeLocator + MulDiv(int32_t(NowMs - FadeClock), 1000, SliderTime);
  FadeClock = NowMs;
  ShowFadeViewLocator();
  FHost.ShowFadeVolume(0);
  FHost.ShowFadeVolume(1);
  if (FadeLocator < FadeDisplayEnd) return;
  // A single fade stays on display until the outgoing title has ended and, if FadeInDeck is set,
  // the incoming deck was requested, no delayed start is waiting and its ramp is finished.
  if (SingleFade) {
    if (!P.FadeOutDone) return;
    if (FadeInDeck >= 0) {
      TVIRurerFileChannel* In = FDecks.Channel(FadeInDeck);
      if (!(F.FadeFlags & 1) || FadeTimer->Enabled() || (In && In->GetFading())) return;
    }
  }
  // StartFade is refused while the display is being reset. If the lock is busy, FadeClock stays
  // set and the next tick tries again.
  StartFadeReady = false;
  if (FadeLock.TryEnter()) {
    P.FadeOutDone = 1;
    FadeLocator = -1;
    FadeClock = -1;
    FadeLock.Release();
    ShowFadeViewLocator();
    Post(apDisplayEnded, Deck);
  }
  StartFadeReady = true;
}

void TAutoPlay::Post(WPARAM What, int32_t Deck) {
  if (!FHandle) return;
  // One message of a kind pending at a time: the tick repeats every few ms.
  if (FPosted[What].exchange(true)) return;
  // A failed post takes the mark back, otherwise this kind of message could never be posted again.
  if (!PostMessage(FHandle, WM_AUTOPLAY, What, LPARAM(Deck))) FPosted[What] = false;
}

// The incoming deck starts with its ramp, under FadeLock (G); an empty or playing deck,
// or a start that fails, ends automatic play.
bool TAutoPlay::StartIncoming(int32_t Deck, std::unique_lock<TMMCriticalSection>& G) {
  const int32_t E = OtherPlayer(Deck);
  TVIRurerFileChannel* In = FDecks.Channel(E);
  if (!IncomingReady(In)) {
    // On failure the lock is released before automatic play is switched off, so the caller gets G
    // back unlocked and must not go on with the fade.
    G.unlock();
    SetAutoPlayMode(false, false);
    return false;
  }
  try {
    // The volume goes down before the deck starts, so that the ramp rises from there to the deck's
    // own volume over FadeInLength.
    In->SetVolume(-10000);
    FDecks.PlayPause(E, FHost.GetPlayerVolume(E), Fade[Deck].FadeInLength, true, false);
  } catch (...) {
    G.unlock();
    SetAutoPlayMode(false, false);
    throw;
  }
  return true;
}

void TAutoPlay::WndProc(TMessage& M) {
  if (M.Msg != WM_AUTOPLAY || M.WParam >= 4) {
    M.Result = DefWindowProc(FHandle, M.Msg, M.WParam, M.LParam);
    return;
  }
  // Cleared before the message is handled, even for a deck out of range, so that the tick can post
  // the same kind again.
  FPosted[M.WParam] = false;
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
      // A message about a deck that no longer leads is ignored.
      if (AutoPilot && AutoPlayDeck == Deck) SetAutoPlayMode(false, false);
      return;
    case apDisplayEnded: {
      // Ending a single fade resets AutoPlayDeck to -1, so the pending curve below is drawn only
      // when automatic play goes on.
      if (SingleFade && AutoPilot) SetAutoPlayMode(false, false);
      FDecks.SetRemoteLamp(33, 0, false);
      std::lock_guard<TMMCriticalSection> G(FadeLock);
      const int32_t D = AutoPlayDeck;
      if (D >= 0 && D <= 1 && Fade[D].CurvePending && FadeClock == -1) {
        ShowFadeCurve(Fade[D].FadeCurve);
        Fade[D].CurvePending = false;
      }
      return;
    }
    default: return;
  }
}

// If the incoming deck was already requested, the lead passes to it and its own fade is planned;
// otherwise FadeTimer is set to start it. PlanAutoFade takes FadeLock again on this thread, so the
// lock has to be re-enterable.
void TAutoPlay::TitleEnded(int32_t Deck) {
  if (!AutoPilot || Deck < 0 || Deck > 1) return;
  std::lock_guard<TMMCriticalSection> G(FadeLock);
  TDeckFadeState& F = Fade[Deck];
  if (Deck == AutoPlayDeck) {
    if (F.FadeFlags & 1) {
      if (!SingleFade) {
        AutoPlayDeck = OtherPlayer(Deck);
        PlanAutoFade(false);
        FDecks.SetRemoteLamp(33, 0, false);
      }
    } else {
      F.FadeFlags |= 1;
      // A stored time of zero or more becomes a start after 1 ms, while a negative one becomes the
      // pause: -2000 waits 2000 ms.
      if (F.FadeInStartTime >= 0) F.FadeInStartTime = 1;
      FadeTimer->SetInterval(std::max(std::abs(F.FadeInStartTime), 1));
      FadeTimer->SetEnabled(true);
      if (FadeClock == -1) {
        ShowFadeCurve(F.FadeCurve);
        // The outgoing title is over, so the locator begins at its end point. With out end 400, in
        // start 600 and 10000 ms, it reaches 600 after 2000 ms, just as the timer starts the
        // incoming deck.
        StartFadeDisplay(F.FadeCurve, F.FadeCurve.FadeOutEnd);
      }
    }
  }
  Rec(Deck).FadeOutDone = 1;
}

void TAutoPlay::FadeTimerTimer() {
  // The timer fires once per request; Tick also reads its enabled state to see whether a start is
  // still waiting.
  FadeTimer->SetEnabled(false);
  std::unique_lock<TMMCriticalSection> G(FadeLock);
  const int32_t Deck = AutoPlayDeck;
  if (!AutoPilot || Deck < 0 || Deck > 1) return;
  if (!StartIncoming(Deck, G)) return;
  const int32_t E = OtherPlayer(Deck);
  // A single fade keeps its leading deck; Tick's end of display switches the mode off.
  if (!SingleFade) {
    AutoPlayDeck = E;
    PlanAutoFade(false);
    FHost.ShowFadeVolume(E);
    if (AppSettings.ShowWaitList) FHost.ShowCurrentTitle(E, false);
    FDecks.SetRemoteLamp(33, 0, false);
  }
}

void TAutoPlay::StartFade() {
  if (!StartFadeReady || FadeClock != -1) return;
  if (AutoPilot) {
    // Automatic play is on already, so only the present title's fade is brought forward.
    PlanAutoFade(true);
  } else {
    auto Running = [&](int32_t D) {
      TVIRurerFileChannel* C = FDecks.Channel(D);
      return C && !C->IsEmpty() && (C->GetPlaying() || C->Paused());
    };
    // A single fade needs exactly one deck in play; with both or neither there is no clear
    // direction.
    if (Running(0) == Running(1)) return;
    if (TMMBitmapSlider* S = Slider("SliderManualFade")) S->SetPosition(0);
    SetAutoPlayMode(true, true);
  }
  FDecks.SetRemoteLamp(33, 1, true);
}

void TAutoPlay::PlayStarted(int32_t Deck) {
  if (Deck < 0 || Deck > 1) return;
  Rec(Deck).FadeOutDone = 1;
  // The deck is noted even while automatic play is off, since PlanAutoFade checks that itself;
  // SetAutoPlayMode chooses afresh when it is switched on.
  if (AutoPlayDeck == -1) {
    AutoPlayDeck = Deck;
    PlanAutoFade(false);
  }
}

void TAutoPlay::EndFor(int32_t Deck) {
  if (AutoPilot && Deck >= 0 && Deck <= 1) SetAutoPlayMode(false, false);
}

void TAutoPlay::ShowFadeView() {
  const int32_t F[5] = {FadeTimes.FadeTime, FadeTimes.FadeOutStart, FadeTimes.FadeOutEnd, FadeTimes.FadeInStart,
                        FadeTimes.FadeInEnd};
  ShowFadeOnView(View, F);
}

void TAutoPlay::ShowFadeViewLocator() { SetFadeViewLocator(View, FadeLocator); }

void TAutoPlay::FadeTimesTrackEnd(TObject*) {
  int32_t F[5];
  if (!ReadFadeFromView(View, F)) return;
  // The fade time stays the slider's.
  FadeTimes = {FadeTimes.FadeTime, F[1], F[2], F[3], F[4]};
  FadeTimesChanged();
}

void TAutoPlay::FadeTimesChanged() {
  ShowFadeView();
  FadePoints = FadeTimes;
  if (TMMBitmapSlider* S = Slider("SliderFadeTime")) FadeSliderTime = S->Position();
  const int32_t D = AutoPlayDeck;
  // Replans only if the running plan took its curve from the controls and no fade is on display,
  // so an entry's own fades are not overwritten.
  if (AutoPilot && FadeClock == -1 && D >= 0 && D <= 1 && Fade[D].CurveFromControl) PlanAutoFade(false);
}

void TAutoPlay::FadeModeClick(TObject* Sender) {
  if (auto* C = dynamic_cast<TComponent*>(Sender)) SetFadePreset(int32_t(C->Tag()));
}

void TAutoPlay::SetFadePreset(int32_t Index) {
  int32_t Points[4];
  FadePresetPoints(Index, Points);
  TMMBitmapSlider* S = Slider("SliderFadeTime");
  FadeTimes = {std::max(S ? S->Position() : FadeTimes.FadeTime, 100), Points[0], Points[1], Points[2], Points[3]};
  FadeTimesChanged();
}

void TAutoPlay::TakeNextEntryFades(int32_t Deck) {
  if (Deck < 0 || Deck > 1) return;
  TStrings* L = DeckList(Deck);
  if (!L || L->Count() == 0) return;
  if (ListLineFades(L->Strings(0)).FadeTime > 0) return;
  const int32_t List = FHost.DeckListNumber(Deck);
  for (int32_t I = 1; I < L->Count(); ++I) {
    const TMMFadeTimeRec F = ListLineFades(L->Strings(I));
    if (F.FadeTime <= 0) continue;
    TAudioFileInfo Info;
    ListLineToFileInfo(L->Strings(0), Info);
    Info.Fades = F;
    const std::string Line = FileInfoToListLine(Info);
    // Looked up before the line is rewritten, because the search uses the deck's old line.
    // FileLine must then follow the new text, or the loaded title would no longer match its entry.
    const bool Loaded = FHost.FindListLine(List, Rec(Deck).FileLine) == 0;
    L->SetStrings(0, Line);
    if (Loaded) Rec(Deck).FileLine = Line;
    FHost.RefreshList(List);
    return;
  }
}

void TAutoPlay::SetShuffle(int32_t Deck, bool On) {
  if (Deck < 0 || Deck >= DeckCount) return;
  auto Apply = [&](int32_t D) {
    TDeckView& P = Rec(D);
    P.Shuffle = On;
    if (P.btnShuffle) {
      FWindow.SetTag2(P.btnShuffle, On);
      P.btnShuffle->Invalidate();
    }
    FDecks.RemoteShowShuffle(D, true);
  };
  Apply(Deck);
  // With the wait list shown, decks 0 and 1 switch shuffle together, and ListIndexRef decides
  // whose list index deck 0 works with. Deck 2 and above switch alone.
  if (AppSettings.ShowWaitList && Deck < 2) {
    Apply(OtherPlayer(Deck));
    Rec(0).ListIndexRef = On ? &Rec(1).ListIndex : &Rec(0).ListIndex;
  }
  // The deck's titles in a new order, its loaded title (and the other deck's in the wait
  // list) first.
  if (On) FHost.ShuffleList(FHost.DeckListNumber(Deck), true);
}

// Common path of the loop and single-play switches, with the field, button and remote call passed
// as member pointers. The field is set even when the deck has no button.
void TAutoPlay::SetDeckSwitch(int32_t Deck, uint8_t TDeckView::*Field, TMMBitmapButton* TDeckView::*Button, bool On,
                              void (TAutoPlayDecks::*Remote)(int32_t, bool)) {
  if (Deck < 0 || Deck >= DeckCount) return;
  TDeckView& P = Rec(Deck);
  P.*Field = On ? 1 : 0;
  if (TMMBitmapButton* B = P.*Button) {
    FWindow.SetTag2(B, P.*Field);
    B->Invalidate();
  }
  (FDecks.*Remote)(Deck, true);
}

void TAutoPlay::SetLoopPlay(int32_t Deck, bool On) {
  SetDeckSwitch(Deck, &TDeckView::LoopPlay, &TDeckView::btnLoop, On, &TAutoPlayDecks::RemoteShowLoop);
}

void TAutoPlay::SetSinglePlay(int32_t Deck, bool On) {
  SetDeckSwitch(Deck, &TDeckView::SinglePlay, &TDeckView::btnSinglePlay, On, &TAutoPlayDecks::RemoteShowSinglePlay);
}

// The deck's play-mode switches: the button flips, the deck takes its state.
void TAutoPlay::ShuffleClick(TObject* Sender) {
  int32_t Deck;
  TMMBitmapButton* Button = DeckSwitch(Sender, Deck);
  if (!Button) return;
  FWindow.ToggleState(Button);
  // The toggle has to come first, as the new state is read back from Tag2. SetShuffle writes the
  // same value again, which keeps the button in step for calls that do not come from a click.
  SetShuffle(Deck, FWindow.Tag2(Button) == 1);
}

void TAutoPlay::LoopClick(TObject* Sender) {
  int32_t Deck;
  TMMBitmapButton* Button = DeckSwitch(Sender, Deck);
  if (!Button) return;
  FWindow.ToggleState(Button);
  SetLoopPlay(Deck, FWindow.Tag2(Button) == 1);
}

void TAutoPlay::SinglePlayClick(TObject* Sender) {
  int32_t Deck;
  TMMBitmapButton* Button = DeckSwitch(Sender, Deck);
  if (!Button) return;
  FWindow.ToggleState(Button);
  SetSinglePlay(Deck, FWindow.Tag2(Button) == 1);
}
