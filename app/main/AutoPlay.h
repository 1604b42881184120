#pragma once
// Automatic play and the cross-fade of decks 0 and 1: the fade plan of the deck that plays
// out, the display tick's steps, the end of the outgoing title, the start of the incoming
// deck, the single fade of Start Fade, the fade curve of the fade-time control and the
// decks' play modes. The room owns the fade state (FadeLock guards it) and reaches the
// window, the decks and the lists through TAutoPlayHost.
//
// The display tick runs on its own thread and only tries FadeLock. Starting a deck and
// ending automatic play touch the drive claims, lamps, lists and the plan of the main
// thread, so the tick decides and marks, and the room carries them out on the main thread
// through its message window.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "WindowPort.h"
#include "core/MMObj.h"
#include "titles/TitleInfo.h"
#include "win/Messages.h"

class TComponent;
class TControl;
struct TDeckView;
class TVIRurerFileChannel;
class TMMCriticalSection;
class TMMBitmapButton;
class TMMBitmapSlider;
class TMMHiTimer;
class TObject;
class TStrings;

// A deck's fade plan (decks 0 and 1), guarded by FadeLock.
struct TDeckFadeState {
  // Bit 0 the incoming deck was started, bit 1 this deck's fade-out began.
  std::atomic<uint32_t> FadeFlags{0};
  int32_t FadeOutLength = 0;
  int32_t FadeOutStartTime = 0;
  int32_t FadeInLength = 0;
  // 0 or below: the incoming deck starts that many ms (at least 1) after the title ends.
  int32_t FadeInStartTime = 0;
  TMMFadeTimeRec FadeCurve{};
  bool CurveFromControl = false;
  bool CurvePending = false;
};

// A fade plan from a curve: against the title's usable End, or starting 50 ms after Now.
struct TAutoFadePlan {
  int32_t FadeOutLength = 0, FadeInLength = 0, FadeOutStartTime = 0, FadeInStartTime = 0;
  // Starting now: the fade counts as ended only once the incoming deck's ramp is done.
  bool FadeInDeckSet = false;
};
TAutoFadePlan PlanFade(const TMMFadeTimeRec& Curve, bool StartNow, int32_t End, int32_t Now);
int32_t OtherPlayer(int32_t Deck);
// The last entry at or above Index of a play list (ListTag 0 or 1) that holds a fade
// time above 0; all zero when none does.
TMMFadeTimeRec ReadEntryFades(const std::vector<std::string>& Lines, int32_t ListTag, int32_t Index);

// What automatic play needs of the main window.
// The decks as automatic play drives them: their records, whether one plays, and what
// automatic play does to them (a cue-stop where it stands, a start with a volume ramp, a
// loop capture called off), and the desk's other rooms it reaches: the remote lamps and
// the gain control. The desk implements it.
class TAutoPlayDecks {
 public:
  virtual ~TAutoPlayDecks() = default;
  virtual TDeckView& Controler(int32_t Deck) = 0;
  // A deck's player channel, and the lock a load holds on what the channel reads.
  virtual TVIRurerFileChannel* Channel(int32_t Deck) = 0;
  virtual TMMCriticalSection& ChannelLock(int32_t Deck) = 0;
  virtual bool DeckPlays(int32_t Deck) = 0;
  virtual void StandStill(int32_t Deck, bool ClearLoop) = 0;
  virtual bool PlayPause(int32_t Deck, int32_t Volume, int32_t FadeTime, bool UseVolume, bool Brake) = 0;
  virtual void CancelLoopCapture(int32_t Deck) = 0;
  // A numbered lamp of the connected remote units, and a deck's play-mode symbols there.
  virtual void SetRemoteLamp(int32_t Lamp, int32_t State, bool Blink) = 0;
  virtual void RemoteShowShuffle(int32_t Deck, bool OnlyConnected) = 0;
  virtual void RemoteShowLoop(int32_t Deck, bool OnlyConnected) = 0;
  virtual void RemoteShowSinglePlay(int32_t Deck, bool OnlyConnected) = 0;
  // The gain control is switched again (it acts only while automatic play runs
  // continuously).
  virtual void ApplyDynamicsSwitch() = 0;
};

class TAutoPlayHost {
 public:
  virtual ~TAutoPlayHost() = default;
  // A deck's mixer volume (hundredths of a dB), applied to its channel, its fade lamp.
  virtual int32_t GetPlayerVolume(int32_t Deck) = 0;
  virtual void ApplyPlayerVolume(int32_t Deck) = 0;
  virtual void ShowFadeVolume(int32_t Deck) = 0;
  // The lists: a deck's list number (the wait list feeds both decks), its lines.
  virtual int32_t DeckListNumber(int32_t Deck) = 0;
  virtual TStrings* GetListBox(int32_t List) = 0;
  virtual int32_t FindListLine(int32_t List, const std::string& Line) = 0;
  virtual void RefreshList(int32_t List) = 0;
  virtual void ShowCurrentTitle(int32_t Deck, bool Select) = 0;
  // A deck list in a random order, with KeepCurrent the decks' loaded titles first.
  virtual void ShuffleList(int32_t List, bool KeepCurrent) = 0;
};

class TAutoPlay {
 public:
  TAutoPlay(TWindowPort& Window, TAutoPlayDecks& Decks, TAutoPlayHost& Host)
      : FWindow(Window), FDecks(Decks), FHost(Host) {}
  ~TAutoPlay();
  TAutoPlay(const TAutoPlay&) = delete;
  TAutoPlay& operator=(const TAutoPlay&) = delete;

  // The fade timer (owned by Owner), the fade-time control and the message window.
  void SetUp(TComponent* Owner);
  void TearDown();

  // Switching.
  void SetAutoPlayMode(bool On, bool Single);
  // The Auto Play Mode button (nil: the state flips without one).
  void AutoFadeClick(TObject* Button);
  // Start Fade: a plan that starts now, or a single fade of the one playing deck.
  void StartFade();
  void btnStartFadeClick(TObject*) { StartFade(); }
  bool ContinuousAutoPlay() const { return AutoPilot && !SingleFade; }

  // The plan.
  void PlanAutoFade(bool StartNow);
  void TakeNextEntryFades(int32_t Deck);
  // The curve: a preset (a negative index the default), the control's curve changed.
  void SetFadePreset(int32_t Index);
  void FadeTimesChanged();
  // The user dragged a point of the curve on the control.
  void FadeTimesTrackEnd(TObject* Sender);
  // A fade-mode button: the preset of its Tag.
  void FadeModeClick(TObject* Sender);
  // The control shows FadeTimes, and the fade display's locator (from any thread).
  void ShowFadeView();
  void ShowFadeViewLocator();

  // The play modes: shuffle reorders the deck's list. Each sets the deck's field, its
  // button and the remote units' symbol.
  void SetShuffle(int32_t Deck, bool On);
  void SetLoopPlay(int32_t Deck, bool On);
  void SetSinglePlay(int32_t Deck, bool On);
  // A deck's shuffle, loop or single-play button pressed (its Tag is its deck).
  void ShuffleClick(TObject* Sender);
  void LoopClick(TObject* Sender);
  void SinglePlayClick(TObject* Sender);

  // What drives the fade: the display tick of the deck that plays out (display thread),
  // the one-shot fade timer, a deck's play start and title end, and the operations that
  // end automatic play.
  void Tick(int32_t Deck, int32_t Pos);
  void FadeTimerTimer();
  void PlayStarted(int32_t Deck);
  void TitleEnded(int32_t Deck);
  void EndFor(int32_t Deck);

  // The state. FadeLock guards it and the plans; the display thread reads the atomics.
  TMMCriticalSection FadeLock;
  std::atomic<bool> AutoPilot{false};
  std::atomic<int32_t> AutoPlayDeck{-1};
  TDeckFadeState Fade[2];
  std::atomic<bool> SingleFade{false};
  std::atomic<int32_t> FadeInDeck{-1};
  std::atomic<bool> StartFadeReady{true};
  // The fade display: the time of its last step (-1 none), its locator in per mille and
  // the fade time it runs at.
  std::atomic<int64_t> FadeClock{-1};
  std::atomic<int32_t> FadeLocator{-1};
  std::atomic<int32_t> FadeSliderTime{3000};
  std::atomic<int32_t> FadeDisplayEnd{950};
  // The curve the fade-time control shows, and the working curve of titles without fade
  // points.
  TMMFadeTimeRec FadeTimes{3000, 50, 950, 50, 950};
  TMMFadeTimeRec FadePoints{3000, 50, 950, 50, 950};
  // The fade-time control ("FadeTimes"); nil in a window without one.
  TControl* View = nullptr;
  TMMHiTimer* FadeTimer = nullptr;
  // Automatic play was on at the close (or the start switch asks for it): it resumes at
  // the first slow tick.
  bool WasAutoPilot = false;

 private:
  TDeckView& Rec(int32_t Deck);
  TStrings* DeckList(int32_t Deck);
  void SetDeckSwitch(int32_t Deck, uint8_t TDeckView::*Field, TMMBitmapButton* TDeckView::*Button, bool On,
                     void (TAutoPlayDecks::*Remote)(int32_t, bool));
  TMMBitmapSlider* Slider(const char* Name);
  void ShowFadeCurve(const TMMFadeTimeRec& Curve);
  int32_t UsableLength(int32_t Deck);
  void StartFadeDisplay(const TMMFadeTimeRec& Curve, int32_t Locator);
  void Post(WPARAM What, int32_t Deck);
  void WndProc(TMessage& Message);
  bool StartIncoming(int32_t Deck, std::unique_lock<TMMCriticalSection>& Lock);
  void OnFadeTimer(TObject*) { FadeTimerTimer(); }

  TWindowPort& FWindow;
  TAutoPlayDecks& FDecks;
  TAutoPlayHost& FHost;
  std::atomic<int32_t> FNesting{0};
  HWND FHandle = nullptr;
  std::atomic<bool> FPosted[4] = {};
};
