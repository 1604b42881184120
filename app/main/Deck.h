#pragma once
// A deck of the main window (0 deck 1, 1 deck 2, 2 the ripper panel's player): its view,
// the controls and modes the window and the remote units see and set; its own record, the
// view with the channels, their lock and the load state that only the deck touches; and
// the deck object that owns the record with the deck's load, transport, pitch, cue memory
// and read-outs. The deck reaches the window, the lists and the other decks through
// TDeckHost. The fields the display thread reads while the main thread changes them are
// atomic.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MainRules.h"
#include "WindowPort.h"
#include "core/MMObj.h"
#include "dialogs/LoopBuffer.h"
#include "engine/CueFile.h"
#include "rtl/Classes.h"
#include "titles/JobList.h"
#include "vcl/Controls.h"

class TVIRurerFileChannel;
class TVIRurerChannel;
class TMMBitmapListImage;
class TMMBitmapListImageEx;
class TMMBitmapLEDDigit;
class TMMBitmapSlider;
class TMMBitmapButton;
class TMMLEDGauge;
class TMMLEDLABEL;
class TMMHiTimer;
class TTimer;
class TSamplerForm;
class TVIRurerEngine;
class TStrings;
class TComponent;
struct TMMCuePoint;
struct TAudioFileInfo;
struct TDeckState;
class TDeckEventForwarder;
enum class TDeckEvent : int32_t;

inline constexpr int32_t DeckCount = 3;
// The play-state lamp's glyphs: off, drop-out, jumping, playing (blinking on the remote
// while paused); the cue-state lamp's: off, cued.
inline constexpr int32_t PlayOff = 0, PlayDropOut = 1, PlayJump = 2, PlayOn = 3;
inline constexpr int32_t CueOff = 0, CueCued = 1;

// What the window and the remote units see of a deck and set on it: its controls, found by
// name when the main window is made, its modes and its transport state.
struct TDeckView {
  // The deck's loop sampler window, nil until first opened.
  TSamplerForm* SamplerForm = nullptr;
  TMMBitmapListImage* ledPlayState = nullptr;
  TMMBitmapListImage* ledCueState = nullptr;
  TMMBitmapListImage* ledPitch = nullptr;
  TMMLEDGauge* ledPreload = nullptr;
  TMMBitmapLEDDigit* ledSeparator = nullptr;
  TMMBitmapLEDDigit* ledPoint = nullptr;
  TMMBitmapLEDDigit* ledPitchSign = nullptr;
  TMMBitmapLEDDigit* ledPitchPoint = nullptr;
  TMMBitmapLEDDigit* ledMSec1 = nullptr;
  TMMBitmapLEDDigit* ledMSec2 = nullptr;
  TMMBitmapLEDDigit* ledSec = nullptr;
  TMMBitmapLEDDigit* ledMin = nullptr;
  // The track number's units digit; its tens and hundreds sit left of it.
  TMMBitmapLEDDigit* ledTrack = nullptr;
  TMMBitmapLEDDigit* ledTrackTens = nullptr;
  TMMBitmapLEDDigit* ledTrackHundreds = nullptr;
  TMMBitmapLEDDigit* ledPitch1 = nullptr;
  TMMBitmapLEDDigit* ledPitch2 = nullptr;
  TMMBitmapLEDDigit* ledPitch3 = nullptr;
  TMMBitmapListImage* ledFadeVolume = nullptr;
  TMMBitmapListImage* ledBeat = nullptr;
  TMMBitmapSlider* PosSlider = nullptr;
  TMMBitmapSlider* PitchSlider = nullptr;
  TMMBitmapSlider* VolumeSlider = nullptr;
  TMMBitmapSlider* PanningSlider = nullptr;
  TMMBitmapButton* btnPlay = nullptr;
  TMMBitmapButton* btnCue = nullptr;
  TMMBitmapButton* btnCuePlay = nullptr;
  TMMBitmapButton* btnPitchTempo = nullptr;
  TMMBitmapButton* btnSinglePlay = nullptr;
  TMMBitmapButton* btnLoop = nullptr;
  TMMBitmapButton* btnShuffle = nullptr;
  TMMBitmapButton* btnTrackForward = nullptr;
  TMMBitmapButton* btnTrackBackward = nullptr;
  TMMBitmapButton* btnSeekForward = nullptr;
  TMMBitmapButton* btnSeekBackward = nullptr;
  TMMLEDLABEL* ScrollLabel = nullptr;
  // The time-mode images, and the pitch read-out's mode images.
  TControl* ImgElapsed = nullptr;
  TControl* ImgRemaining = nullptr;
  TMMBitmapListImage* ImgPitch = nullptr;
  TMMBitmapListImage* ImgTempo = nullptr;
  // Decks 1 and 2 only.
  TMMBitmapListImageEx* ImgCueMem = nullptr;
  TMMBitmapListImageEx* ImgCueClear = nullptr;
  TMMBitmapListImageEx* ImgCuePt[6] = {};

  std::atomic<uint32_t> BeatTime{0};
  std::atomic<uint8_t> BeatLampOn{0};
  // The play lamp's glyph as last set: the display thread reads this, never the lamp.
  std::atomic<int32_t> PlayStateGlyph{0};
  std::atomic<int32_t> LevelLeft{-1}, LevelRight{-1};
  int32_t VisualMode = 1;
  int32_t PrevVisualMode = 1;
  int32_t SpectrumBarMode = 0;
  std::atomic<uint8_t> Starting{0};
  std::atomic<uint8_t> DisplayHold{0};
  std::atomic<int32_t> PlayPosition{0};
  // 1: the time read-out shows the remaining time.
  std::atomic<uint8_t> TimeMode{0};
  // The tempo read-out is shown.
  std::atomic<uint8_t> BPMMode{1};
  std::atomic<uint8_t> PitchOn{0};
  // 0 pitch mode (speed and key), 1 tempo mode (time stretch).
  std::atomic<int32_t> TempoMode{0};
  float RemotePitch = 0;
  std::atomic<uint8_t> PosDragging{0};
  std::atomic<uint8_t> JumpBusy{0};
  uint8_t InPlayEnd = 0;
  std::atomic<uint8_t> BendActive{0};
  uint8_t BrakeRunning = 0, BrakeToPause = 0, BrakePending = 0;
  uint32_t JogTime = 0;
  uint32_t DropOutTime = 0;
  uint8_t Shuffle = 0, BrakeMode = 0, LoopPlay = 0, SinglePlay = 0;
  uint8_t MonitorOn = 0;
  uint8_t IgnorePlayEnd = 0;
  uint8_t RemovingLine = 0;
  uint8_t TitleVisible = 1;
  uint8_t ResumePlay = 0;
  // The list line of the loaded title; empty when the deck holds none. The display
  // thread reads it under the main window's text lock.
  std::string FileLine;
  // The title line's text as last set; read under the main window's text lock.
  std::string TitleText;
  // The cell holding the current list index: ListIndex, or the shared cell with shuffle.
  int32_t* ListIndexRef = nullptr;
  int32_t ListIndex = -1;
  int32_t StartIndex = 0;
  int32_t ReloadIndex = 0;
  uint8_t RetryNext = 0;
  // The title's own volume (0..327680) and panning (-10000..10000) from its list line.
  int32_t TitleVolume = 327680;
  int32_t TitlePanning = 0;
  std::atomic<uint8_t> PitchDiffMode{0};
  // The range of pitch mode in steps of 4 % (at most 13) and of tempo mode (1..3).
  int32_t PitchScale = 2;
  int32_t TempoScale = 2;
  // The remote units' views of the deck: display mode (0 shows the deck's modes), list
  // navigation mode and the entry chosen there (-1 none), and the jog wheel's mode 1..3.
  int32_t RemoteDisplayMode = 0;
  uint8_t RemoteTrackMode = 0;
  int32_t RemoteListPos = -1;
  int32_t WheelMode = 1;
  // 1: a remote fader must pick the pitch slider up; the pitch in percent at that moment.
  uint8_t FaderPickUp = 0;
  double PickUpPitch = 0.0;
  // The beat detector's range: 0 50-100, 1 75-150, 2 100-200, 3 150-300 BPM.
  uint8_t BPMRange = 1;

  // The status line of the deck's list: 0 its total time, 1 the time left to play, 2 the
  // number of its entries.
  int32_t ListStatus = 0;
  // The title's play start (timeGetTime), -1 while it does not play.
  int32_t PlayStartTime = 0;
  // The title ended by itself; the next one is to start. Cleared by PlayPause.
  uint8_t EndReached = 0;
  uint8_t FadeOutDone = 0;
  uint8_t WasPlaying = 0;
  uint32_t JogQuietTime = 0;
  // The held track or seek button: 1 seek back, 2 seek forward, 3 track back, 4 track forward.
  uint8_t SeekHeld = 0;
  // The title's track list (its private tag frame); empty when it has none.
  std::vector<uint8_t> TrackList;
  TMMHiTimer* JobTimer = nullptr;
  TTimer* SeekStepTimer = nullptr;
  TTimer* SeekTrackTimer = nullptr;

  std::atomic<uint8_t> Opening{0};

  TDeckView() : ListIndexRef(&ListIndex) {}
  TDeckView(const TDeckView&) = delete;
  TDeckView& operator=(const TDeckView&) = delete;
};

// The deck's own record: its view, and what only the deck changes, its channels, the lock on
// what the player channel reads, its load state, its display jobs and the state of its held
// buttons and loops.
class TControlerRec : public TDeckView {
  friend class TDeck;
  friend struct TDeckBusy;
  friend struct TDeckProbe;
  // Bound by name ("AudioPlayer" + n ...); nil when the window has no such component.
  TVIRurerFileChannel* AudioPlayer = nullptr;
  // Held by the main thread while it loads, ejects or clears the deck's title, which
  // frees what the channel reads from; the display tick only tries it, and leaves the
  // deck alone for a tick that finds it held.
  TMMCriticalSection ChannelLock;
  TVIRurerChannel* AudioSampler = nullptr;
  uint8_t Loading = 0;
  // 1 = idle; raised while a load, eject or stop runs, and for good by the shut-down.
  std::atomic<int32_t> BusyCount{1};
  std::unique_ptr<TJobList> JobList = std::make_unique<TJobList>();
  uint8_t CueJumping = 0;
  std::atomic<int32_t> LastShownTime{0};
  // What the held track or seek button does, and whether it resumes play on release.
  int32_t SeekAction = 0;
  uint8_t SeekContinuous = 0;
  int32_t SeekRepeat = 0;
  uint8_t SeekResume = 0;
  // Loop B holds the cue buffer a loop took; the loop is being set up.
  uint8_t LoopBLoaded = 0;
  uint8_t LoopBusy = 0;
  // The cue memory: the remote's memory key combined with another key; the store or clear
  // image armed (timeGetTime, 0 not); the memory read with the title; the last point used.
  uint8_t CueComboUsed = 0;
  uint32_t CueArmTime = 0;
  uint8_t CueMemLoaded = 0;
  int32_t LastCueSlot = -1;
  // Slots 0..5 the cue points, 6 loop A, 7 loop B (the cue buffer kept while a loop uses it).
  TMMCueMemory CueSlots[8] = {};
  uint8_t LoopPlaying = 0, LoopInPending = 0;
  // The loop's end is being captured; the display thread reads it.
  std::atomic<uint8_t> LoopOutPending{0};
  // The title's medium was not there; cleared when it may be again.
  uint8_t MediaMissing = 0;
  uint8_t LoadFailed = 0;
  // The cue button held (timeGetTime, 0 not), and where a hold left the title to go back to.
  uint32_t CueDownTime = 0;
  int32_t CueHoldPosition = 0;
};

class TDeck;
class TDesk;

// What a deck asks of the window's lists: the lines of its list, an entry's medium, and
// the marks of its title in the list views. The window's lists pane answers it.
class TDeckLists {
 public:
  virtual ~TDeckLists() = default;

  // The lists: 0 and 1 the players' lists (1 also the single wait list), 2 the ripper's.
  virtual int32_t DeckListNumber(int32_t Deck) = 0;
  virtual TStrings* GetListBox(int32_t List) = 0;
  virtual int32_t FindListLine(int32_t List, const std::string& Line) = 0;
  virtual void DeleteListLine(int32_t List, int32_t Index) = 0;
  virtual void RefreshList(int32_t List) = 0;
  // The entry's medium is there (asking for it); a moved title's line is rewritten.
  virtual bool CheckListEntryMedia(int32_t List, int32_t Index, bool Ask) = 0;
  // The list views mark the deck's title.
  virtual void ShowCurrentTitle(int32_t Deck, bool Select) = 0;
  // A changed title record carried into every deck, list and tree that holds its file.
  virtual void UpdateTitleEverywhere(const TAudioFileInfo& Info) = 0;
};

// What a deck needs of the main window beyond the window port and the lists: the CD drive
// claims and the mixer. The main window implements it. The other decks, automatic play and
// the remote units' mirror a deck reaches on the desk.
class TDeckHost {
 public:
  virtual ~TDeckHost() = default;

  // The CD drive claims of a list line: kind 0 a title held, 1 the drive read.
  virtual bool AcquireCDDrive(const std::string& Line, int32_t Kind, bool Show) = 0;
  virtual void ReleaseCDDrive(const std::string& Line, int32_t Kind) = 0;

  // The mixer's volume of the deck.
  virtual void ApplyPlayerVolume(int32_t Deck) = 0;
};

// One deck: its record, and every operation on it. Made with the window, bound to the
// window's components by name; all of it runs on the main thread unless said otherwise.
class TDeck {
 public:
  TDeck(TWindowPort& Window, TDeckHost& Host, TDesk& Desk, int32_t Index);
  TDeck(const TDeck&) = delete;
  TDeck& operator=(const TDeck&) = delete;

  int32_t Index() const { return FIndex; }
  // The deck's view, as the window's other parts and the remote units read and set it.
  TDeckView& View() { return FRec; }
  // The channels: the player's (nil without the component) and the loop sampler's.
  TVIRurerFileChannel* Channel() { return FRec.AudioPlayer; }
  TVIRurerChannel* Sampler() { return FRec.AudioSampler; }
  // Held while the deck loads, ejects or clears its title; the display thread only tries it.
  TMMCriticalSection& ChannelLock() { return FRec.ChannelLock; }
  // A title is being loaded; no load, eject or stop runs and the deck is not shut down.
  bool Loading() const { return FRec.Loading != 0; }
  bool Idle() const { return FRec.BusyCount == 1; }
  // The deck takes no more work: the window is closing down.
  void Retire() { ++FRec.BusyCount; }
  // The title's medium was not there: the automatic load leaves the deck alone until the
  // medium may be back.
  bool MediaMissing() const { return FRec.MediaMissing != 0; }
  void SetMediaMissing(bool Missing) { FRec.MediaMissing = Missing; }
  // The loop's end is being captured; may be read from any thread.
  bool LoopOutPending() const { return FRec.LoopOutPending != 0; }
  // The record's components found by name, the channels on their engine.
  void Bind(TVIRurerEngine* Engine);
  // The channel's events bound to the deck (those raised on the channel's threads handed
  // to the main thread through Events), and the deck's timers made, owned by Owner.
  void BindEvents(TDeckEventForwarder& Events, TComponent* Owner);
  // The window's lists, where the deck finds its titles.
  void BindLists(TDeckLists& Lists) { FLists = &Lists; }
  // Every cue slot and both loop slots emptied, their buffers given back.
  void ClearCueMemory();

  // What the remote units and the command server read of the deck, as a value.
  TDeckState State();
  // State: no title; playing (not paused, not scanning); neither playing, paused nor scanning.
  bool Empty();
  bool Plays();
  bool Stopped();
  // The deck's list and its number (the ripper's list for deck 3).
  int32_t ListNumber();
  TStrings* List();

  // Loading and ejecting.
  bool Load(int32_t ListIndex);
  void Eject();
  bool LoadNext();
  // The next or previous index of the deck's list, wrapping; -1 (Index kept) when the step
  // comes back to Index.
  int32_t NextListIndex(int32_t& Index);
  int32_t PrevListIndex(int32_t& Index);
  // The track of the title's track list at a position: -1 without a list, 0 before the first.
  int32_t TrackNumberAt(int32_t Ms);

  // Play, pause, brake, stop and cue.
  bool PlayPause(int32_t Volume, int32_t FadeTime, bool UseVolume, bool Brake);
  bool TogglePlay() { return PlayPause(0, 0, false, false); }
  void Stop();
  // A playing deck fades out over Ms.
  void FadeOut(int32_t Ms);
  // A stopped deck claims its CD drive before it moves; false (the medium marked missing)
  // when the drive cannot be read.
  bool DriveReady();
  void EndBrake();
  void ApplySliderPitch();
  // To a position record, or with none to the cue slot (nil: the channel's cue point).
  void CueTo(const TMMCuePoint* Position, TMMCueMemory* Slot, bool Play, bool Deferred, bool ClearLoop);
  void CueAtPosition(const TMMCuePoint* Position, bool Play, bool Deferred, bool ClearLoop);
  void CuePlay(bool Alternate, bool ClearLoop);
  void ClearJobs();
  void MarkTitlePlayed();

  // The handlers the window's layout binds by name to the deck of the control (its Tag):
  // the transport controls and their timers, the position slider, the cue-memory images
  // and the pitch controls. A press acts only when no other handler of the window runs.
  // A track button's X below 0: the press came from a remote unit.
  void btnPlayMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void btnCueMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void btnCueMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void btnCuePlayMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void btnCuePlayMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void btnTrackForwardMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void btnTrackBackwardMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void btnTrackMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void btnSeekForwardMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void btnSeekBackwardMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void btnSeekMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void SeekStepTimerTimer(TObject* Sender);
  void SeekTrackTimerTimer(TObject* Sender);
  // The deferred display jobs of a jump.
  void JobTimerTimer(TObject* Sender);
  void PosSliderTrack(TObject* Sender);
  void PosSliderTrackEnd(TObject* Sender);
  void imgCueMemMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void imgCueMemMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void imgCueClearMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void imgCuePtMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void btnPitchClick(TObject* Sender);
  void btnPitchTempoClick(TObject* Sender);
  void PitchSliderChange(TObject* Sender);
  void imgPitchClick(TObject* Sender);
  void btnPitchBendDownMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void btnPitchBendUpMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void btnPitchBendMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void btnPitchToMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);

  // Told when the channel reached the title's end, whatever the deck then does; and when
  // the deck's title (its list line) has played long enough to count as played.
  void SubscribeEnded(std::function<void(int32_t Deck)> Subscriber) { FEnded.push_back(std::move(Subscriber)); }
  void SubscribePlayed(std::function<void(int32_t Deck, const std::string& Line)> Subscriber) {
    FPlayed.push_back(std::move(Subscriber));
  }

  // The channel's events (on the main thread; those raised on the channel's threads come
  // through the window's event forwarder).
  void AudioPlayerChange(TObject* Sender);
  void AudioPlayerPlayEnd(TObject* Sender);
  void AudioPlayerPitchToDone(TObject* Sender);
  void AudioPlayerSeeking(TObject* Sender);
  void AudioPlayerSeekDone(TObject* Sender);
  void AudioPlayerDropOut(TObject* Sender);
  void AudioPlayerSeekMode(TObject* Sender);
  void AudioPlayerLoopDone(TObject* Sender);

  // Pitch, tempo and tempo matching.
  void SetPitchRange();
  // The channel's percent as the slider gives it.
  double SliderPercent();
  // The title's tempo: its list line's, else the detected one with "AutoBPM"; 0 none.
  double BPM();
  // This deck's speed set so that its tempo equals Reference's at RefPercent; false when
  // it cannot be.
  bool MatchTempo(TDeck& Reference, double RefPercent);
  void SetPitchOn(bool On);
  void SetPitchMode(int32_t Mode, bool Update);
  void CancelPitchDiff();
  void SetBPMDisplay(int32_t On);
  // The pitch read-out: the percent, or the tempo it gives, and the remote's pitch value.
  void ShowPitchValue(double Percent);
  // The detected tempo stored with the title, wherever the title is.
  void SaveBPM();

  // Cue memory and loops (decks 1 and 2).
  // The remote's cue-memory key and what combines with it while held (CueMemHeld): a
  // point key clears the point, a loop key keeps the memory unarmed; released, it arms,
  // stores or clears as a press of the images would.
  void CueMemKeyDown();
  void CuePointKey(int32_t Point, bool CueMemHeld);
  void CueMemLoopKey();
  void CueMemKeyUp();
  bool CueMemArmed();
  // The store image disarmed: another key took the armed memory.
  void EndCueMemArm();
  // The slow timer's time-outs: an armed memory disarms, a held cue button cues to the start.
  void CueTimeouts();
  // A remote wheel (the jog wheel, else the search wheel) moves the end of the loop being
  // captured: true when it did.
  bool WheelMovesLoop(bool Jog, int32_t Steps);
  // The remote units' wheels: the jog wheel scans a stopped deck (Beats: four beats a
  // step), brakes a braking one (true when it did) and nudges a playing one; the search
  // wheel jumps a minute (false when the jump cannot be made); the pitch encoder.
  void JogScan(int32_t Steps, bool Beats);
  bool JogBrake(int32_t Steps);
  void JogNudge(int32_t Steps);
  bool JumpMinute(int32_t Direction);
  void PitchEncoder(int32_t Steps);
  // Automatic play lets go of the deck unless it is the deck automatic play runs.
  void LeaveAutoPlay();
  // A scan begins: the time digits and lamps, the remote's loop mark; then the list mark
  // and the cue-point lamps.
  void ScanStarts();
  void ScanStarted();
  // The remote loop keys; they act while a remote unit is connected.
  void LoopIn();
  void LoopOut();
  void Reloop();
  void ClearLoop();
  void CancelLoopCapture();
  void SetLoopInCapture(bool On);
  void SetLoopOutCapture(bool On);
  void ShowCuePointLamps(bool NoCurrentMark);
  // After a jump: the play and cue lamps as the deck plays on or stands cued, and the start of
  // the play time.
  void ShowJumpEnd(bool Playing);
  void UpdateCueLamps(bool OnlyConnected);
  void RemoteShowLoopState(bool OnlyConnected);
  // The line a sampler pad loads for loop A; "" without a loop.
  std::string LoopSamplerLine();
  // The channel stopped where it stands.
  void StandStill(bool ClearLoop);

  // The read-outs. The time and the track read back from their digits as the remote units
  // get them: -1 when nothing is shown.
  void ShowTime(int32_t Ms, bool Send);
  void ShowTimeValue(int32_t Ms, bool Send);
  int32_t ShownTime();
  void ShowTrackNumber(int32_t Number);
  int32_t ShownTrackNumber();
  void ShowTimeDigits(bool Visible, bool Resume, uint32_t Colour);
  // The time digits are hidden or red.
  bool TimeDigitsOff();
  void ShowPitchDigits(bool Visible);
  void SetTitleVisible(bool On);
  // The title line: its text (nothing while the deck holds it), and the text at a position
  // (the track-list entry there, else the list line's). TitleText may be read from any thread.
  void SetTitleText(const std::string& Text);
  std::string TitleText();
  std::string TitleTextAt(int32_t Ms);
  void ShowLoopState(int32_t Ms);
  void SetTimeMode(int32_t Mode);
  // The remote's time with the deck's own playing state and resume flag.
  void RemoteShowTime(bool OnlyConnected);

 private:
  friend struct TDeckBusy;
  // The tests' view of the record.
  friend struct TDeckProbe;
  void ToggleCueArm(TMMBitmapListImageEx* Armed, TMMBitmapListImageEx* Other);
  void LoadCueMemory(const TAudioFileInfo& Info);
  void SaveCueMemory();
  void LoadFailedCleanup(int32_t ListIndex, const std::string& Line, bool Missing);
  void JumpRefresh();
  void TrackJump(bool Forward);
  void TrackPress(bool Forward, TMouseButton Button, int32_t X);
  void SeekPress(int32_t Direction, TMouseButton Button);
  void Bend(bool Up, TMouseButton Button);
  void MoveTo(int32_t Ms, bool KeepScanning);
  bool TakeCueSlot(int32_t Slot);
  void SaveCueBufferToLoopB();
  void PutBackLoopB();
  void HoldTitleText(const std::string& Text);
  bool LoopKeysAct();
  void StartLoopAtA();
  void CaptureRedraw();
  void Disarm();
  // The pitch the channel runs at: the slider's in pitch mode with pitch on, else 0.
  double RestingPitch();

  template <TDeckEvent E>
  void Forward(TObject* Sender);

  // The other player deck: two decks meet where they hold the same title.
  TDeck& Peer();

  TWindowPort& FWindow;
  TDeckHost& FHost;
  // The window's lists, given once they are made; the deck touches no list before.
  TDeckLists* FLists = nullptr;
  TDesk& FDesk;
  const int32_t FIndex;
  TControlerRec FRec;
  std::mutex FTitleLock;
  TDeckEventForwarder* FEvents = nullptr;
  std::vector<std::function<void(int32_t Deck)>> FEnded;
  std::vector<std::function<void(int32_t Deck, const std::string& Line)>> FPlayed;
};

// A deck kept busy for a scope: no load, eject or stop of its own starts meanwhile.
struct TDeckBusy {
  std::atomic<int32_t>& Count;
  explicit TDeckBusy(TDeck& Deck) : Count(Deck.FRec.BusyCount) { ++Count; }
  ~TDeckBusy() { --Count; }
  TDeckBusy(const TDeckBusy&) = delete;
  TDeckBusy& operator=(const TDeckBusy&) = delete;
};

// The glide time in ms of a pitch change of Distance percent at Speed; 1 without Ramp.
int32_t RampTimerInterval(int32_t Speed, bool Ramp, float Distance);
// The slider's half range in tenths: pitch mode 40 per scale step (the scale at most 13),
// tempo mode 40 per tempo step.
int32_t PitchRangeTenths(int32_t TempoMode, int32_t PitchScale, int32_t TempoScale);
// The position that stays at the same place of the slider when its half range changes.
int32_t RemapPitchPosition(int32_t Position, int32_t OldHalfRange, int32_t NewHalfRange);
// The target's percent that gives it the reference's effective tempo (the reference at
// RefPercent), limited to MinPercent..MaxPercent.
double MatchTempoPercent(double RefPercent, double RefBPM, double TargetBPM, double MinPercent, double MaxPercent);
// A bend's target in percent from the current pitch and the deck's pitch scale.
double BendTarget(bool Up, double Pitch, int32_t PitchScale);
// Every U+00B4 (the acute accent of old Western texts) becomes an apostrophe.
std::string NormalizeTitleText(const std::string& Text);
// Whether a deck's title counts as played: more than a minute, to within a second of
// its end, or a title shorter than 61 s.
bool PlayedLongEnough(int32_t PlayedMs, int32_t RangeLength);
// A list line's title text: artist " - " title, either alone, and " (" version ")".
std::string ListLineTitleText(const std::string& Line);
// A loop of four beats in bytes.
int32_t FourBeatLoopBytes(int32_t BlockAlign, int32_t SampleRate, double BPM);
