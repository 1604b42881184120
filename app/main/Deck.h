#pragma once
// The deck record: one per deck (0 deck 1, 1 deck 2, 2 the ripper panel's player). It
// binds the deck's channel and controls, found by name when the main window is made, and
// holds the deck's state. The fields the display thread reads while the main thread
// changes them are atomic.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/MMObj.h"
#include "engine/CueFile.h"
#include "titles/JobList.h"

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

inline constexpr int32_t DeckCount = 3;
// The play-state lamp's glyphs: off, drop-out, jumping, playing (blinking on the remote
// while paused); the cue-state lamp's: off, cued.
inline constexpr int32_t PlayOff = 0, PlayDropOut = 1, PlayJump = 2, PlayOn = 3;
inline constexpr int32_t CueOff = 0, CueCued = 1;

struct TControlerRec {
  // Bound by name ("AudioPlayer" + n ...); nil when the window has no such component.
  TVIRurerFileChannel* AudioPlayer = nullptr;
  // Held by the main thread while it loads, ejects or clears the deck's title, which
  // frees what the channel reads from; the display tick only tries it, and leaves the
  // deck alone for a tick that finds it held.
  TMMCriticalSection ChannelLock;
  TVIRurerChannel* AudioSampler = nullptr;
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
  // Decks 1 and 2 only.
  TMMBitmapListImageEx* ImgCueMem = nullptr;
  TMMBitmapListImageEx* ImgCueClear = nullptr;
  TMMBitmapListImageEx* ImgCuePt[6] = {};

  uint8_t CueComboUsed = 0;
  uint32_t CueArmTime = 0;
  std::atomic<uint32_t> BeatTime{0};
  std::atomic<uint8_t> BeatLampOn{0};
  // The play lamp's glyph as last set: the display thread reads this, never the lamp.
  std::atomic<int32_t> PlayStateGlyph{0};
  std::atomic<int32_t> LevelLeft{-1}, LevelRight{-1}, LevelLeft2{0}, LevelRight2{0};
  int32_t VisualMode = 1;
  int32_t PrevVisualMode = 1;
  int32_t SpectrumBarMode = 0;
  std::atomic<uint8_t> Starting{0};
  std::atomic<uint8_t> DisplayHold{0};
  uint8_t Loading = 0;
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
  // 1 = idle; raised while a load, eject or stop runs, and for good by the shut-down.
  std::atomic<int32_t> BusyCount{1};
  uint8_t RemovingLine = 0;
  std::atomic<uint8_t> Opening{0};
  uint8_t TitleVisible = 1;
  uint8_t CueJumping = 0;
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
  uint8_t LoadFailed = 0;
  uint8_t MediaMissing = 0;
  uint8_t LoopBLoaded = 0;
  uint8_t CueMemLoaded = 0;
  int32_t LastCueSlot = -1;
  uint8_t LoopPlaying = 0, LoopBusy = 0, LoopInPending = 0;
  std::atomic<uint8_t> LoopOutPending{0};
  std::atomic<int32_t> LastShownTime{0};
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

  // The title's play start (timeGetTime), -1 while it does not play.
  int32_t PlayStartTime = 0;
  // The title ended by itself; the next one is to start. Cleared by PlayPause.
  uint8_t EndReached = 0;
  uint8_t FadeOutDone = 0;
  uint8_t WasPlaying = 0;
  uint32_t JogQuietTime = 0;
  // The held track or seek button: 1 seek back, 2 seek forward, 3 track back, 4 track forward.
  uint8_t SeekHeld = 0;
  int32_t SeekAction = 0;
  uint8_t SeekContinuous = 0;
  int32_t SeekRepeat = 0;
  uint8_t SeekResume = 0;
  uint32_t CueDownTime = 0;
  // Slots 0..5 the cue points, 6 loop A, 7 loop B (the cue buffer kept while a loop uses it).
  TMMCueMemory CueSlots[8] = {};
  // The title's track list (its private tag frame); empty when it has none.
  std::vector<uint8_t> TrackList;
  std::unique_ptr<TJobList> JobList = std::make_unique<TJobList>();
  TMMHiTimer* JobTimer = nullptr;
  TTimer* SeekStepTimer = nullptr;
  TTimer* SeekTrackTimer = nullptr;

  TControlerRec() : ListIndexRef(&ListIndex) {}
  TControlerRec(const TControlerRec&) = delete;
  TControlerRec& operator=(const TControlerRec&) = delete;
};

// A deck's BusyCount raised for a scope.
struct TDeckBusy {
  std::atomic<int32_t>& Count;
  explicit TDeckBusy(std::atomic<int32_t>& C) : Count(C) { ++Count; }
  ~TDeckBusy() { --Count; }
  TDeckBusy(const TDeckBusy&) = delete;
  TDeckBusy& operator=(const TDeckBusy&) = delete;
};

// A deck's loop-sampler recording: the newest Size bytes of the deck's output since the
// start mark. The deck's channel appends on its own thread under Lock, which nothing
// holds while it waits for a thread.
struct TLoopBufferRec {
  std::mutex Lock;
  uint8_t* Data = nullptr;
  int32_t Size = 0;
  int32_t Fill = 0;
  // Stream byte positions of the deck's output; negative: at once / no end.
  int32_t StartAt = -1;
  int32_t StopAt = -1;
  int32_t Reserved = 0;
  uint8_t Recording = 0;
};

// What an append did, for the loop-sampler window: bytes dropped from the front, the
// fill after it, and whether the stop mark was reached.
struct TLoopAppend {
  bool Appended = false;
  int32_t Dropped = 0;
  int32_t Fill = 0;
  bool Stop = false;
};
// Appends the part of one output block (its byte position in the stream) that lies
// between the marks; a block longer than the buffer leaves only its last Size bytes.
TLoopAppend AppendLoopBlock(TLoopBufferRec& B, int32_t Position, const uint8_t* Block, int32_t Length);
