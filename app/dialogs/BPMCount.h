#pragma once
// The tempo counter's measuring: the tapped tempo, the tempo as the display shows it,
// and the counting state of the beat lamp and the manual taps, shared by the output's
// notification thread, the ring buffer's thread, the manual timer's thread and the main
// thread under one lock.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "core/MMDSPObj.h"
#include "titles/TitleInfo.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

// Beats per minute of Taps intervals over ElapsedMs; 0 when no time passed.
double TapTempo(int64_t ElapsedMs, int32_t Taps);

// The tempo as the two display labels show it: the whole beats (below 0 counts as 0) and
// the hundredths, rounded and limited to 99 (127.996 shows 127 and 99).
struct TBPMDisplay {
  int32_t Int = 0;
  int32_t Frac = 0;
  // What OK stores: exactly what is shown.
  double Value() const { return Int + Frac * 0.01; }
};
TBPMDisplay BPMDisplay(double Bpm);

// The filter's three bands for a range of MinTenthsHz..MaxTenthsHz (tenths of a hertz)
// at a gain in tenths of a decibel: everything below and above the range cut by 99 dB,
// the top band ending at half the sample rate. Worked out in double, kept as float, as
// the equaliser's bands hold them.
struct TBPMFilterBand {
  float F1 = 0;
  float F2 = 0;
  float Gain = 0;
};
std::array<TBPMFilterBand, 3> BPMFilterBands(int32_t MinTenthsHz, int32_t MaxTenthsHz, int32_t GainTenthsDb,
                                             double SampleRate);

// Which equaliser filters: the heard one only with the filter and its preview on, the
// beat lamp's whenever the filter is on and the heard one is not.
struct TBPMFilterSwitches {
  bool Heard = false;
  bool Analysis = false;
};
TBPMFilterSwitches BPMFilterSwitches(bool FilterOn, bool Preview);

// The gain as its two labels show it: whole decibels (truncated) and the tenth, rounded
// and limited to 9.
struct TGainDisplay {
  int32_t Int = 0;
  int32_t Frac = 0;
};
TGainDisplay GainDisplay(double Db);

// One step of the held arrow keys: Direction (-1 or +1) times 5 s from Position, never
// before the start nor past the end and, on a title longer than 10 s, never into its
// last 10 s.
int64_t BPMSeekStep(int64_t PositionMs, int32_t Direction, int64_t LengthMs);

// The counting state of automatic mode's beat lamp and count.
class TBeatCounter {
 public:
  // Counting starts: counters cleared, the first beat pending. The two lengths are in
  // sample frames of the title's format.
  void Start(int64_t MinBeatLength, int64_t IdleReset);
  void Stop();
  bool Counting() const;
  int32_t Beats() const;
  // One buffer of 16-bit PCM that reached the end of the chain: the first channel's
  // samples, the counter advancing by the channel count per frame. Answers whether the
  // lamp is on after it (Lamp) and whether the lamp changed meanwhile.
  void Process(const int16_t* Samples, int32_t Frames, int32_t Channels, bool& Lamp);

 private:
  mutable std::mutex FLock;
  bool FCounting = false;
  bool FFirstPending = false;
  bool FInBeat = false;
  bool FLamp = false;
  int32_t FBeats = 0;
  int64_t FCounter = 0;
  int64_t FFirstBeat = 0;
  int64_t FBeatStart = 0;
  int64_t FLastEvent = 0;
  int64_t FMinBeat = 0;
  int64_t FIdleReset = 0;
};

// Manual tapping: the count, the first counted and the last tap, and the caption.
class TTapCounter {
 public:
  struct TState {
    bool Running = false;  // a sequence is under way
    int32_t Count = 0;     // counted taps (the arming press excluded)
    double Tempo = 0;      // 0 until two taps were counted
    std::string Caption;   // the trigger button's
  };
  // A press at Now (ms of the platform clock). Texts: "Trigger", "Ready".
  TState Press(uint32_t Now, const std::string& Trigger, const std::string& Ready);
  // The timer's tick: true when the sequence ended (2.5 s after the last tap, or 60 s
  // after the first counted one).
  bool Tick(uint32_t Now);
  void Stop();
  TState State() const;

 private:
  mutable std::mutex FLock;
  TState FState;
  uint32_t FFirst = 0;
  uint32_t FLast = 0;
};

// ---------------------------------------------------------------------------------
// The tempo counter window: plays one title on the pre-listen output and measures its
// tempo automatically (the beat detector) or by taps.

class TMMBitmapList;
class TMMBitmapListImage;
class TMMBitmapButton;
class TMMBitmapLabel;
class TMMLED;
class TMMSlider;
class TMMScrollPanel;
class TMMEnhancedAudioFile;
class TMMBPMCounter;
class TMMRingBuffer;
class TMMEqualizer;
class TMMDSOut;
class TMMConnector;
class TMMDSPInterface;
class TMMHiTimer;

// What the window uses of the main window.
class TBPMCounterHost {
 public:
  virtual ~TBPMCounterHost() = default;
  // Reserves the title's CD drive for a use (0, 1), showing the refusal; false when refused.
  virtual bool AcquireCDDrive(const std::string& Line, int32_t Use) = 0;
  virtual void ReleaseCDDrive(const std::string& Line, int32_t Use) = 0;
  // The monitor engine's volume and panning.
  virtual int32_t MonitorVolume() = 0;
  virtual int32_t MonitorPanning() = 0;
};

class TBPMCounter : public TForm {
  MM_DECLARE_CLASS(TBPMCounter, TForm)
 public:
  TBPMCounter(TComponent* AOwner, TBPMCounterHost* Host);
  ~TBPMCounter() override;

  // The audio chain.
  TMMEnhancedAudioFile* AudioFile = nullptr;
  TMMBPMCounter* BPMCounter1 = nullptr;
  TMMRingBuffer* RingBuffer = nullptr;
  TMMEqualizer* Equalizer1 = nullptr;
  TMMDSOut* WaveOut = nullptr;
  TMMConnector* MMConnector1 = nullptr;
  TMMEqualizer* Equalizer2 = nullptr;
  TMMDSPInterface* DSPInterface = nullptr;
  // The controls.
  TMMBitmapList* bpmBMPList = nullptr;
  TMMBitmapListImage* mainImage = nullptr;
  TMMBitmapListImage* imageTitleBar = nullptr;
  TMMScrollPanel* ScrollPanel = nullptr;
  TMMSlider* SliderGain = nullptr;
  TMMSlider* Slider = nullptr;
  TMMBitmapButton *btnFilterOn = nullptr, *btnFilterPreview = nullptr, *btnAuto = nullptr, *btnManual = nullptr;
  TMMBitmapListImage *ledFilterOn = nullptr, *ledFilterPreview = nullptr, *ledAuto = nullptr, *ledManual = nullptr;
  TMMLED* ledBeat = nullptr;
  TMMBitmapButton *btnTrigger = nullptr, *btnPlay = nullptr, *btnPause = nullptr, *btnStop = nullptr;
  TMMBitmapButton *btnOK = nullptr, *btnCancel = nullptr, *btnClose = nullptr;
  TLabel *labelBPMInt = nullptr, *labelBPMFloat = nullptr, *labelGainInt = nullptr, *labelGainFLoat = nullptr,
         *labelBeats = nullptr, *labelTime = nullptr;
  TTimer* Timer1 = nullptr;
  TTimer* PosTimer = nullptr;
  TMMHiTimer* ManualTimer = nullptr;

  void SetFileInfo(const TAudioFileInfo& Info);
  const TAudioFileInfo& FileInfo() const { return FInfo; }
  void LoadTexts();
  void ApplySkin();
  void ShowBPM(double Bpm);
  void ShowGain(double Db);
  void ShowBeats(int32_t Beats);
  void ShowTime(int64_t Ms);
  bool Lamp(TMMBitmapListImage* Led) const;
  void SetLamp(TMMBitmapListImage* Led, bool On);
  // The tempo as shown.
  double ShownBPM() const;

  void FormCreate(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void FormCloseQuery(TObject* Sender, bool& CanClose);
  void FormKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
  void FormKeyUp(TObject* Sender, WORD& Key, TShiftState Shift);
  void btnPlayClick(TObject* Sender);
  void btnPauseClick(TObject* Sender);
  void btnStopClick(TObject* Sender);
  void btnOKClick(TObject* Sender);
  void btnCloseClick(TObject* Sender);
  void btnTriggerClick(TObject* Sender);
  void btnTriggerMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void btnTriggerMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void btnAutoClick(TObject* Sender);
  void btnManualClick(TObject* Sender);
  void btnFilterOnClick(TObject* Sender);
  void btnFilterPreviewClick(TObject* Sender);
  void SliderGainChange(TObject* Sender);
  void SliderGainMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void ScrollPanelTrack(TObject* Sender, int32_t Min, int32_t Max);
  void SliderTrack(TObject* Sender);
  void SliderTrackEnd(TObject* Sender);
  void Timer1Timer(TObject* Sender);
  void PosTimerTimer(TObject* Sender);
  void ManualTimerTimer(TObject* Sender);
  void WaveOutStart(TObject* Sender);
  void WaveOutStop(TObject* Sender);
  void WaveOutLooping(TObject* Sender);
  void DSPInterfaceBufferReady(TObject* Sender, PWaveHdr lpwh);
  void RingBufferBufferLoad(TObject* Sender, PWaveHdr lpwh, bool& MoreBuffers);
  void WndProc(TMessage& Message) override;

 private:
  bool AutoMode() const { return FAutoMode.load(); }
  void SetModeLamps(bool Auto, bool Manual);
  // From the worker threads: the values are kept under a lock and shown on the main
  // thread when the window's message comes.
  void PostTempo(double Bpm);
  void PostBeats(int32_t Beats);
  void PostCaption(const std::string& Caption);
  void PostShow();
  void ApplyFilterSwitches();
  void StartCounting();
  void StopCounting();
  void ManualPress();
  void CloseWith(TModalResult Result);

  TBPMCounterHost* FHost;
  TAudioFileInfo FInfo;
  bool FFileOpen = false;
  int64_t FPositionOffset = 0;
  bool FDragging = false;
  bool FDrive0 = false, FDrive1 = false;
  bool FKeyHeld = false;
  int64_t FMinBeat = 0, FIdleReset = 0;
  TBeatCounter FBeats;
  TTapCounter FTaps;
  std::atomic<bool> FAutoMode{true};
  std::mutex FShowLock;
  struct TPendingShow {
    bool HasTempo = false, HasBeats = false, HasCaption = false;
    double Tempo = 0;
    int32_t Beats = 0;
    std::string Caption;
  } FPending;
};

// Opens the tempo counter on the title modally; after OK the title's tempo is the one
// measured (true), after Cancel it is unchanged (false).
bool RunBPMCounter(TAudioFileInfo& Info, TBPMCounterHost* Host);
