// The tempo counter's measuring.
#include "BPMCount.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/Clock.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMLEDS.h"
#include "controls/MMScroll.h"
#include "controls/MMSlider.h"
#include "core/MMHTimer.h"
#include "core/MMUtils.h"
#include "core/MMWavFmt.h"
#include "devices/MMConect.h"
#include "devices/MMDSOut.h"
#include "devices/MMDSWave.h"
#include "devices/MMRingBf.h"
#include "dsp/MMBPM.h"
#include "dsp/MMEQ.h"
#include "engine/MMEngine.h"
#include "skins/Dialoge.h"
#include "skins/Skins.h"
#include "titles/Localize.h"
#include "titles/Settings.h"
#include "titles/bpmList.h"
#include "visual/MMBmpLst.h"
#include "win/Windows.h"

namespace {
// Two thresholds on a 16-bit sample's magnitude, set well apart: a beat starts above 32000 and can
// end only below 5000, so samples in between change nothing and the lamp does not flicker around a
// single level.
constexpr int32_t BeatLevel = 32000;
constexpr int32_t QuietLevel = 5000;
constexpr int32_t ReadyTaps = 10;
// Both limits are in milliseconds, as are the times Press and Tick receive: 2.5 s without a press,
// or 60 s since the first counted tap, ends a tapping sequence.
constexpr uint32_t TapPause = 2500;
constexpr uint32_t TapSpan = 60000;
constexpr double CutGain = -99;
constexpr int64_t SeekStepMs = 5000;
constexpr int64_t SeekReserveMs = 10000;
}  // namespace

// Counts intervals, not taps: 4 intervals in 2000 ms give 4 * 60 / 2 = 120. The check on ElapsedMs
// also keeps two presses within the same millisecond from dividing by zero.
double TapTempo(int64_t ElapsedMs, int32_t Taps) {
  if (ElapsedMs <= 0) return 0;
  return Taps * 60.0 / (ElapsedMs * 0.001);
}

TBPMDisplay BPMDisplay(double Bpm) {
  TBPMDisplay D;
  // Written as a negated comparison so that a NaN is caught too, along with zero and negative
  // tempos; all of them show 0 and 0.
  if (!(Bpm > 0)) return D;
  const double whole = std::trunc(Bpm);
  // The display has three digits for whole beats, so 1000.5 is held at 999, while the hundredths
  // still come from the untouched value: 999 and 50.
  D.Int = int32_t(std::min(whole, 999.0));
  // Halves to even, as the display's rounding does.
  D.Frac = int32_t(std::min(std::nearbyint(std::fabs(Bpm - whole) * 100), 99.0));
  return D;
}

// Leaves a gap of 1 Hz on either side of the lifted range so that the bands do not overlap. With
// 300, 3000, 90 and 44100 the result is 0 to 29 Hz at -99 dB, 30 to 300 Hz at 9 dB and 301 to
// 22050 Hz at -99 dB.
std::array<TBPMFilterBand, 3> BPMFilterBands(int32_t MinTenthsHz, int32_t MaxTenthsHz, int32_t GainTenthsDb,
                                             double SampleRate) {
  const double low = MinTenthsHz * 0.1;
  const double high = MaxTenthsHz * 0.1;
  return {{{0.0f, float(low - 1), float(CutGain)},
           {float(low), float(high), float(GainTenthsDb * 0.1)},
           {float(high + 1), float(SampleRate / 2), float(CutGain)}}};
}

// At most one switch is on. The heard equaliser sits before the output and the analysis one after
// it, so what the heard one has filtered already reaches the beat lamp filtered and must not be
// filtered a second time.
TBPMFilterSwitches BPMFilterSwitches(bool FilterOn, bool Preview) {
  TBPMFilterSwitches S;
  S.Heard = FilterOn && Preview;
  S.Analysis = FilterOn && !S.Heard;
  return S;
}

// The limit of 9 keeps the tenth to one digit without carrying into the whole: 8.96 gives 8 and 9,
// since 0.96 * 10 rounds to 10. A value between -1 and 0 would lose its sign, but the gain slider
// runs from 0 upwards.
TGainDisplay GainDisplay(double Db) {
  TGainDisplay D;
  const double whole = std::trunc(Db);
  D.Int = int32_t(whole);
  D.Frac = int32_t(std::min(std::nearbyint(std::fabs(Db - whole) * 10), 9.0));
  return D;
}

int64_t BPMSeekStep(int64_t PositionMs, int32_t Direction, int64_t LengthMs) {
  int64_t next = PositionMs + int64_t(Direction) * SeekStepMs;
  // The upper limit applies in both directions. In a title of 60000 ms a step forward from 48000
  // asks for 53000 and gets 50000, and a step back from 58000 also lands on 50000. A title of 8000
  // ms is limited to its own end instead.
  next = std::min(next, LengthMs > SeekReserveMs ? LengthMs - SeekReserveMs : LengthMs);
  // Comes last so that a step back from, say, 3000 ms ends at 0 and not at -2000.
  return std::max<int64_t>(next, 0);
}

// FBeatStart and FLastEvent need no clearing here: they are read only while a beat is under way or
// after a first beat was seen, and Process writes them on the way into either state.
void TBeatCounter::Start(int64_t MinBeatLength, int64_t IdleReset) {
  std::lock_guard<std::mutex> guard(FLock);
  FMinBeat = MinBeatLength;
  FIdleReset = IdleReset;
  FBeats = 0;
  FCounter = 0;
  FInBeat = false;
  FLamp = false;
  FFirstPending = true;
  FCounting = true;
}

// Leaves FBeats alone, so Beats still answers the last count after counting has ended; Start is
// what clears it.
void TBeatCounter::Stop() {
  std::lock_guard<std::mutex> guard(FLock);
  FCounting = false;
  FInBeat = false;
  FLamp = false;
}

bool TBeatCounter::Counting() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FCounting;
}

int32_t TBeatCounter::Beats() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FBeats;
}

// The state lives in the members, so a beat may begin in one buffer and end in a later one. The
// lock is held for the whole buffer, which makes Start and Stop from the main thread take effect
// between buffers and not in the middle of one.
void TBeatCounter::Process(const int16_t* Samples, int32_t Frames, int32_t Channels, bool& Lamp) {
  std::lock_guard<std::mutex> guard(FLock);
  // Set before the early return so that the caller gets a defined answer even when nothing is
  // counted; after Stop that answer is off.
  Lamp = FLamp;
  if (!FCounting || Channels < 1) return;
  for (int32_t f = 0; f < Frames; ++f) {
    // The magnitude in 16 bits: -32768 stays below the beat level.
    const int32_t s = int16_t(std::abs(int32_t(Samples[size_t(f) * size_t(Channels)])));
    if (s > BeatLevel) {
      // Only the step from quiet to loud counts. Further loud samples of the same beat find
      // FInBeat set and add nothing, however many follow.
      if (!FInBeat) {
        ++FBeats;
        if (FFirstPending) {
          FFirstBeat = FCounter;
          FFirstPending = false;
        }
        FLamp = true;
        FBeatStart = FCounter;
        FLastEvent = FCounter;
      }
      FInBeat = true;
    } else if (FInBeat && s < QuietLevel && FCounter - FBeatStart > FMinBeat) {
      // Reached when a quiet sample comes after the beat has lasted longer than FMinBeat. The
      // minimum matters because a waveform passes through low values all the time: without it,
      // each swing of one loud bass note would count as a beat of its own.
      FLamp = false;
      FInBeat = false;
      FLastEvent = FCounter;
    }
    // After a silence longer than FIdleReset the next beat is treated as a first one again. The
    // count itself goes on from where it was.
    if (!FFirstPending && !FInBeat && FCounter - FLastEvent > FIdleReset) {
      FFirstPending = true;
      FLamp = false;
    }
    FCounter += Channels;
  }
  Lamp = FLamp;
}

// The press that starts a sequence only arms it and is not counted. Armed at 0 ms and tapped at
// 1000, 1500 and 2000 ms, the counter holds Count 3 and a span of 1000 ms, so two intervals give
// 120. The caption counts down from 10 and turns to the ready text on the tenth tap; later taps
// keep refining the tempo and leave the caption as it is.
TTapCounter::TState TTapCounter::Press(uint32_t Now, const std::string& Trigger, const std::string& Ready) {
  std::lock_guard<std::mutex> guard(FLock);
  if (!FState.Running) {
    // Clears the count, tempo and caption of the sequence before; until this point they remain
    // readable through State.
    FState = TState();
    FState.Running = true;
    FFirst = FLast = Now;
    FState.Caption = Trigger + " (" + std::to_string(ReadyTaps) + ")";
    return FState;
  }
  ++FState.Count;
  FLast = Now;
  // Moves the start of the measurement from the arming press to the first counted tap, so the
  // pause between those two does not enter the tempo.
  if (FState.Count == 1) FFirst = Now;
  // The subtraction is done in 32 unsigned bits and only then widened, so the span stays right
  // when the millisecond clock wraps to 0 between two taps. Widening the operands first would give
  // a negative span.
  if (FState.Count >= 2) FState.Tempo = TapTempo(int64_t(FLast - FFirst), FState.Count - 1);
  if (FState.Count < ReadyTaps)
    FState.Caption = Trigger + " (" + std::to_string(ReadyTaps - FState.Count) + ")";
  else if (FState.Count == ReadyTaps)
    FState.Caption = Trigger + " - " + Ready;
  return FState;
}

// Answers true once for each sequence it ends, because clearing Running makes the following ticks
// return at once. ManualTimerTimer relies on this to restore the caption a single time.
bool TTapCounter::Tick(uint32_t Now) {
  std::lock_guard<std::mutex> guard(FLock);
  if (!FState.Running) return false;
  if (Now - FLast > TapPause || (FState.Count > 0 && Now - FFirst > TapSpan)) {
    FState.Running = false;
    return true;
  }
  return false;
}

// Ends the sequence silently: the next Tick answers false, so whoever calls this has to reset the
// timer and the caption, as the two mode buttons do.
void TTapCounter::Stop() {
  std::lock_guard<std::mutex> guard(FLock);
  FState.Running = false;
}

TTapCounter::TState TTapCounter::State() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FState;
}

// ---------------------------------------------------------------------------------
// TBPMCounter

MM_IMPLEMENT_CLASS(TBPMCounter)

namespace {

constexpr int32_t kBPMWidth = 360;
// Glyph indices within the lamp picture, which the constructor divides into four glyphs, 0 to 3.
constexpr int32_t kLampOn = 3;
constexpr int32_t kLampOff = 0;
// Milliseconds, turned into sample counts by btnPlayClick once the title's format is known.
constexpr int32_t kMinBeatMs = 500;
constexpr int32_t kIdleResetMs = 2000;
// In tenths of a decibel, as are the positions of the gain slider: 90 is 9.0 dB.
constexpr int32_t kDefaultGain = 90;
// The window's message that shows what the worker threads measured.
constexpr UINT WM_BPMSHOW = WM_USER + 0x316;

// The equaliser's three bands: the cut below, the lifted range, the cut above.
void SetBPMBands(TMMEqualizer* Eq, const std::array<TBPMFilterBand, 3>& Bands) {
  // Missing bands are added on the first call, and later calls change the same three in place. The
  // order is fixed: SliderGainChange reaches for index 1 as the lifted range.
  TMMEQFilterList* filters = Eq->Filters();
  while (filters->Count() < 3) filters->Add(TMMEQFilter::CreateBand(0, 0, 0));
  for (int32_t i = 0; i < 3; ++i)
    filters->GetFilter(i)->SetValues(Bands[size_t(i)].F1, Bands[size_t(i)].F2, Bands[size_t(i)].Gain);
}

}  // namespace

// Builds the audio chain first, then the controls, and connects the handlers last. The file feeds
// the tempo detector, the ring buffer and the first equaliser on its way to the output; what has
// gone to the output continues through the connector and the second equaliser to DSPInterface,
// whose buffers drive the beat lamp and the count. Everything is created with this window as
// owner.
TBPMCounter::TBPMCounter(TComponent* AOwner, TBPMCounterHost* Host) : TForm(AOwner), FHost(Host) {
  SetBorderStyle(bsNone);
  SetPosition(poScreenCenter);
  SetKeyPreview(true);
  SetCaption("BPM Counter");
  SetClientWidth(kBPMWidth);
  SetClientHeight(240);
  // The chain, in the order the audio flows.
  AudioFile = new TMMEnhancedAudioFile(this);
  BPMCounter1 = new TMMBPMCounter(this);
  RingBuffer = new TMMRingBuffer(this);
  Equalizer1 = new TMMEqualizer(this);
  WaveOut = new TMMDSOut(this);
  MMConnector1 = new TMMConnector(this);
  Equalizer2 = new TMMEqualizer(this);
  DSPInterface = new TMMDSPInterface(this);
  AudioFile->SetOutput(BPMCounter1);
  BPMCounter1->SetOutput(RingBuffer);
  RingBuffer->SetOutput(Equalizer1);
  Equalizer1->SetOutput(WaveOut);
  WaveOut->SetOutput(MMConnector1);
  MMConnector1->SetOutput(Equalizer2);
  Equalizer2->SetOutput(DSPInterface);
  RingBuffer->SetNumBuffers(60);
  RingBuffer->SetBufferSize(4096);
  RingBuffer->SetQueueMode(qmRead);
  RingBuffer->SetLoopIfEmpty(true);
  for (TMMEqualizer* Eq : {Equalizer1, Equalizer2}) {
    Eq->SetFFTLength(1024);
    Eq->SetSampleRate(44100);
    SetBPMBands(Eq, BPMFilterBands(300, 3000, kDefaultGain, 44100));
  }
  Equalizer1->SetEnabled(false);
  WaveOut->SetBufferSize(4096);
  // Milliseconds are the common unit of the output position, the file position, the slider and
  // FPositionOffset, which are added and assigned to one another without conversion.
  WaveOut->SetTimeFormat(tfMillisecond);
  WaveOut->SetLooping(true);

  bpmBMPList = new TMMBitmapList(this);
  bpmBMPList->SetName("bpmBMPList");
  mainImage = PlaceControl<TMMBitmapListImage>(this, this, "mainImage", 0, 0, kBPMWidth, 240);
  imageTitleBar = PlaceControl<TMMBitmapListImage>(this, this, "imageTitleBar", 0, 0, kBPMWidth, 15);
  btnClose = PlaceControl<TMMBitmapButton>(this, this, "btnClose", kBPMWidth - 14, 3, 9, 9);
  labelBPMInt = PlaceControl<TLabel>(this, this, "labelBPMInt", 20, 30, 60, 24);
  labelBPMFloat = PlaceControl<TLabel>(this, this, "labelBPMFloat", 82, 30, 30, 24);
  labelBeats = PlaceControl<TLabel>(this, this, "labelBeats", 130, 30, 40, 24);
  labelTime = PlaceControl<TLabel>(this, this, "ledMin", 190, 30, 80, 24);
  ledBeat = PlaceControl<TMMLED>(this, this, "ledBeat", 290, 34, 16, 16);
  ledBeat->SetLEDColor(clRed);
  Slider = PlaceControl<TMMSlider>(this, this, "Slider", 20, 64, 320, 16);
  ScrollPanel = PlaceControl<TMMScrollPanel>(this, this, "ScrollPanel", 20, 88, 280, 16);
  // Tenths of a hertz, the unit BPMFilterBands takes: the range can lie between 30 and 1000 Hz and
  // starts as 30 to 300 Hz.
  ScrollPanel->SetRange(300, 10000);
  ScrollPanel->SetSlider(300, 3000);
  ScrollPanel->SetHint("Select Range");
  SliderGain = PlaceControl<TMMSlider>(this, this, "SliderGain", 310, 86, 16, 70);
  SliderGain->SetOrientation(orVertical);
  SliderGain->SetMinValue(0);
  SliderGain->SetMaxValue(160);
  SliderGain->SetPosition(kDefaultGain);
  labelGainInt = PlaceControl<TLabel>(this, this, "labelGainInt", 240, 110, 20, 16);
  labelGainFLoat = PlaceControl<TLabel>(this, this, "labelGainFLoat", 262, 110, 12, 16);
  int32_t x = 20;
  // Each entry holds the addresses of the members to fill, so one pass creates a button and the
  // lamp below it, then moves 48 pixels to the right. The name is joined to "btn" and "led" for
  // the two components.
  for (auto [button, led, name] : {std::tuple{&btnFilterOn, &ledFilterOn, "FilterOn"},
                                   {&btnFilterPreview, &ledFilterPreview, "FilterPreview"},
                                   {&btnAuto, &ledAuto, "Auto"},
                                   {&btnManual, &ledManual, "Manual"}}) {
    *button = PlaceControl<TMMBitmapButton>(this, this, std::string("btn") + name, x, 130, 34, 18);
    *led = PlaceControl<TMMBitmapListImage>(this, this, std::string("led") + name, x + 12, 150, 10, 10);
    (*led)->SetBitmapList(bpmBMPList);
    (*led)->SetBitmapIndex(4);
    (*led)->SetNumGlyphs(4);
    x += 48;
  }
  btnPlay = PlaceControl<TMMBitmapButton>(this, this, "btnPlay", 20, 170, 34, 18);
  btnPause = PlaceControl<TMMBitmapButton>(this, this, "btnPause", 58, 170, 34, 18);
  btnStop = PlaceControl<TMMBitmapButton>(this, this, "btnStop", 96, 170, 34, 18);
  btnTrigger = PlaceControl<TMMBitmapButton>(this, this, "btnTrigger", 150, 168, 120, 22);
  btnOK = PlaceControl<TMMBitmapButton>(this, this, "btnOK", kBPMWidth - 134, 206, 59, 22);
  btnCancel = PlaceControl<TMMBitmapButton>(this, this, "btnCancel", kBPMWidth - 69, 206, 59, 22);
  mainImage->SetBitmapList(bpmBMPList);
  mainImage->SetBitmapIndex(0);
  imageTitleBar->SetBitmapList(bpmBMPList);
  imageTitleBar->SetBitmapIndex(1);
  btnClose->SetBitmapList(bpmBMPList);
  btnClose->SetBitmapIndex(2);
  btnClose->SetNumGlyphs(3);
  for (TMMBitmapButton* B : {btnOK, btnCancel, btnTrigger}) {
    B->SetBitmapList(bpmBMPList);
    B->SetBitmapIndex(3);
    B->SetNumGlyphs(1);
  }
  // The small buttons share one face: their captions say what each does.
  for (auto [B, Caption] : {std::pair{btnPlay, "\u25B6"},
                            {btnPause, "\u275A\u275A"},
                            {btnStop, "\u25A0"},
                            {btnFilterOn, "Filter"},
                            {btnFilterPreview, "Hear"},
                            {btnAuto, "Auto"},
                            {btnManual, "Tap"}}) {
    B->SetBitmapList(bpmBMPList);
    B->SetBitmapIndex(5);
    B->SetNumGlyphs(1);
    B->SetCaption(Caption);
  }
  Timer1 = new TTimer(this);
  Timer1->SetInterval(50);
  Timer1->SetEnabled(false);
  PosTimer = new TTimer(this);
  PosTimer->SetInterval(50);
  PosTimer->SetEnabled(false);
  ManualTimer = new TMMHiTimer(this);
  ManualTimer->SetInterval(100);
  ManualTimer->SetEnabled(false);
  ManualTimer->SetPriority(tpHigher);

  HookTitleBarDrag(imageTitleBar);
  btnOK->OnClick = TNotifyEvent(this, &TBPMCounter::btnOKClick);
  // Cancel and the title bar's close button share one handler, so both discard the measurement.
  btnCancel->OnClick = TNotifyEvent(this, &TBPMCounter::btnCloseClick);
  btnClose->OnClick = TNotifyEvent(this, &TBPMCounter::btnCloseClick);
  btnPlay->OnClick = TNotifyEvent(this, &TBPMCounter::btnPlayClick);
  btnPause->OnClick = TNotifyEvent(this, &TBPMCounter::btnPauseClick);
  btnStop->OnClick = TNotifyEvent(this, &TBPMCounter::btnStopClick);
  btnTrigger->OnClick = TNotifyEvent(this, &TBPMCounter::btnTriggerClick);
  btnTrigger->OnMouseDown = TMouseEvent(this, &TBPMCounter::btnTriggerMouseDown);
  btnTrigger->OnMouseUp = TMouseEvent(this, &TBPMCounter::btnTriggerMouseUp);
  btnAuto->OnClick = TNotifyEvent(this, &TBPMCounter::btnAutoClick);
  btnManual->OnClick = TNotifyEvent(this, &TBPMCounter::btnManualClick);
  btnFilterOn->OnClick = TNotifyEvent(this, &TBPMCounter::btnFilterOnClick);
  btnFilterPreview->OnClick = TNotifyEvent(this, &TBPMCounter::btnFilterPreviewClick);
  SliderGain->OnChange = TNotifyEvent(this, &TBPMCounter::SliderGainChange);
  SliderGain->OnMouseDown = TMouseEvent(this, &TBPMCounter::SliderGainMouseDown);
  ScrollPanel->OnTrack = TMMScrollChangeEvent(this, &TBPMCounter::ScrollPanelTrack);
  ScrollPanel->OnTrackEnd = TMMScrollChangeEvent(this, &TBPMCounter::ScrollPanelTrack);
  ScrollPanel->OnTrackSize = TMMScrollChangeEvent(this, &TBPMCounter::ScrollPanelTrack);
  Slider->OnTrack = TNotifyEvent(this, &TBPMCounter::SliderTrack);
  Slider->OnTrackEnd = TNotifyEvent(this, &TBPMCounter::SliderTrackEnd);
  Timer1->OnTimer = TNotifyEvent(this, &TBPMCounter::Timer1Timer);
  PosTimer->OnTimer = TNotifyEvent(this, &TBPMCounter::PosTimerTimer);
  ManualTimer->SetOnTimer(TNotifyEvent(this, &TBPMCounter::ManualTimerTimer));
  WaveOut->OnStart = TNotifyEvent(this, &TBPMCounter::WaveOutStart);
  WaveOut->OnStop = TNotifyEvent(this, &TBPMCounter::WaveOutStop);
  WaveOut->OnLooping = TNotifyEvent(this, &TBPMCounter::WaveOutLooping);
  DSPInterface->OnBufferReady = TMMBufferEvent(this, &TBPMCounter::DSPInterfaceBufferReady);
  RingBuffer->OnBufferLoad = TMMBufferLoadEvent(this, &TBPMCounter::RingBufferBufferLoad);
  OnKeyDown = TKeyEvent(this, &TBPMCounter::FormKeyDown);
  OnKeyUp = TKeyEvent(this, &TBPMCounter::FormKeyUp);
  OnClose = TCloseEvent(this, &TBPMCounter::FormClose);
  OnCloseQuery = TCloseQueryEvent(this, &TBPMCounter::FormCloseQuery);
  // Called directly and last, since it uses the controls, the lamps and the equalisers made above.
  FormCreate(this);
}

// The timer and the output call back into this object and use FTaps, FBeats and FShowLock. Those
// members are destroyed as soon as this body ends, so both sources are shut down here first.
TBPMCounter::~TBPMCounter() {
  ManualTimer->SetEnabled(false);
  if (!WaveOut->IsClosed()) WaveOut->Close();
}

void TBPMCounter::ApplySkin() {
  LoadSkinBitmapList(bpmBMPList, "BPMCount.bml");
  SetColor(BackColor);
  ScrollPanel->SetSliderColor(ButtonFace);
  ScrollPanel->SetSliderLight(ButtonHighLight);
  for (TMMBitmapButton* B : {btnTrigger, btnOK, btnCancel}) B->Font()->SetColor(ButtonTextColor);
  for (TLabel* L : {labelBPMInt, labelBPMFloat, labelGainInt, labelGainFLoat, labelBeats, labelTime})
    L->Font()->SetColor(DisplayColor);
}

// Gives the trigger its idle caption, text 5000, which StopCounting, btnStopClick and the manual
// timer also restore. It replaces the captions and hints set by the constructor.
void TBPMCounter::LoadTexts() {
  btnOK->SetCaption(LoadLangStr(1000));
  btnCancel->SetCaption(LoadLangStr(1001));
  btnTrigger->SetCaption(LoadLangStr(5000));
  SliderGain->SetHint(LoadLangStr(5004));
  btnFilterOn->SetHint(LoadLangStr(5005));
  btnFilterPreview->SetHint(LoadLangStr(5006));
  btnAuto->SetHint(LoadLangStr(5007));
  btnManual->SetHint(LoadLangStr(5008));
  ScrollPanel->SetHint(LoadLangStr(5009));
  btnPlay->SetHint(LoadLangStr(4039));
  btnPause->SetHint(LoadLangStr(3000));
  btnStop->SetHint(LoadLangStr(4040));
}

void TBPMCounter::FormCreate(TObject*) {
  ApplySkin();
  LoadTexts();
  // Everything behind the output runs in step with what is heard.
  DSWaveOutBufferTiming = true;
  // The two modes start as opposites, and the handlers of both mode buttons keep them so.
  SetModeLamps(AppSettings.BPMAuto, !AppSettings.BPMAuto);
  SetLamp(ledFilterOn, AppSettings.BPMFilter);
  SetLamp(ledFilterPreview, AppSettings.BPMPreview);
  SliderGain->SetPosition(AppSettings.BPMGain);
  // Has to follow the two filter lamps, because it reads the switches back from them.
  ApplyFilterSwitches();
  ShowBPM(0);
  ShowBeats(0);
  ShowGain(SliderGain->Position() * 0.1);
  ShowTime(0);
}

// The lamp's glyph is itself the stored state of a switch; there is no separate flag for the
// filter, the preview or the manual mode. Changing the glyph by another route would change the
// setting.
bool TBPMCounter::Lamp(TMMBitmapListImage* Led) const { return Led->GlyphIndex() == kLampOn; }
void TBPMCounter::SetLamp(TMMBitmapListImage* Led, bool On) { Led->SetGlyphIndex(On ? kLampOn : kLampOff); }

void TBPMCounter::ShowBPM(double Bpm) {
  const TBPMDisplay d = BPMDisplay(Bpm);
  char whole[16], frac[16];
  std::snprintf(whole, sizeof whole, "%03d", d.Int);
  std::snprintf(frac, sizeof frac, "%02d", d.Frac);
  labelBPMInt->SetCaption(whole);
  labelBPMFloat->SetCaption(frac);
}

// Reads the tempo back from the labels, so OK stores just what the user sees, whether it was
// detected, tapped or taken from the title: "127" and "50" give 127.5.
double TBPMCounter::ShownBPM() const {
  return StrToIntDef(labelBPMInt->Caption(), 0) + StrToIntDef(labelBPMFloat->Caption(), 0) * 0.01;
}

void TBPMCounter::ShowGain(double Db) {
  const TGainDisplay d = GainDisplay(Db);
  char whole[16];
  std::snprintf(whole, sizeof whole, "%2d", d.Int);
  labelGainInt->SetCaption(whole);
  labelGainFLoat->SetCaption(std::to_string(d.Frac));
}

void TBPMCounter::ShowBeats(int32_t Beats) {
  char text[16];
  std::snprintf(text, sizeof text, "%3d", Beats);
  labelBeats->SetCaption(text);
}

// Limits the time to the 32-bit range before narrowing it, with negative times shown as 0. 125340
// ms appears as 02:05.34; hours are not shown.
void TBPMCounter::ShowTime(int64_t Ms) {
  uint16_t h = 0, m = 0, s = 0, ms = 0;
  DecodeMs(int32_t(std::clamp<int64_t>(Ms, 0, INT32_MAX)), h, m, s, ms);
  char text[32];
  std::snprintf(text, sizeof text, "%02u:%02u.%02u", unsigned(m), unsigned(s), unsigned(ms / 10));
  labelTime->SetCaption(text);
}

// Shows the tempo the title already has, so pressing OK without measuring keeps it, to the
// displayed hundredth. A file without any length leaves FFileOpen false, and btnPlayClick then
// does nothing.
void TBPMCounter::SetFileInfo(const TAudioFileInfo& Info) {
  FInfo = Info;
  ShowBPM(Info.BPM);
  AudioFile->SetFileName(NativeListPath(Info.FileName));
  FFileOpen = AudioFile->FileLength() > 0;
}

void TBPMCounter::ApplyFilterSwitches() {
  const TBPMFilterSwitches s = BPMFilterSwitches(Lamp(ledFilterOn), Lamp(ledFilterPreview));
  Equalizer1->SetEnabled(s.Heard);
  Equalizer2->SetEnabled(s.Analysis);
}

void TBPMCounter::btnFilterOnClick(TObject*) {
  SetLamp(ledFilterOn, !Lamp(ledFilterOn));
  ApplyFilterSwitches();
}

void TBPMCounter::btnFilterPreviewClick(TObject*) {
  SetLamp(ledFilterPreview, !Lamp(ledFilterPreview));
  ApplyFilterSwitches();
}

// Both equalisers receive the same bands, even the one that is switched off, so turning the filter
// or its preview on later needs no further setup. Min and Max are tenths of a hertz.
void TBPMCounter::ScrollPanelTrack(TObject*, int32_t Min, int32_t Max) {
  const double rate = Equalizer2->SampleRate();
  const auto bands = BPMFilterBands(Min, Max, SliderGain->Position(), rate);
  SetBPMBands(Equalizer1, bands);
  SetBPMBands(Equalizer2, bands);
}

// Changes the middle band's gain alone and hands its own limits back to it, so the range chosen on
// the scroll panel survives and the outer bands stay cut.
void TBPMCounter::SliderGainChange(TObject*) {
  const float gain = float(SliderGain->Position() * 0.1);
  for (TMMEqualizer* Eq : {Equalizer1, Equalizer2}) {
    TMMEQFilter* band = Eq->Filters()->GetFilter(1);
    band->SetValues(band->F1(), band->F2(), gain);
  }
  ShowGain(SliderGain->Position() * 0.1);
}

void TBPMCounter::SliderGainMouseDown(TObject*, TMouseButton Button, TShiftState, int32_t, int32_t) {
  if (Button == mbRight) SliderGain->SetPosition(kDefaultGain);
}

// Uses the two lengths that btnPlayClick worked out from the title's format, so the output must
// have been started before; btnTriggerClick sees to that.
void TBPMCounter::StartCounting() {
  FBeats.Start(FMinBeat, FIdleReset);
  btnTrigger->SetCaption(LoadLangStr(5001));
  ShowBeats(0);
  ShowBPM(0);
}

// The tempo and the count stay on display, ready to be stored by OK.
void TBPMCounter::StopCounting() {
  FBeats.Stop();
  ledBeat->SetEnabled(false);
  btnTrigger->SetCaption(LoadLangStr(5000));
}

// One button for three cases: a paused title goes on, a playing one is left alone, and a closed
// output is set up and started from the beginning.
void TBPMCounter::btnPlayClick(TObject*) {
  if (!FFileOpen) return;
  if (WaveOut->IsPaused()) {
    WaveOut->Restart();
    return;
  }
  if (WaveOut->IsOpen()) return;
  FDrive0 = FHost->AcquireCDDrive(FInfo.FileName, 0);
  // The second use is asked for only when the first was granted. If the second is refused the
  // first is given back below, so playback holds either both reservations or none.
  FDrive1 = FDrive0 && FHost->AcquireCDDrive(FInfo.FileName, 1);
  if (!FDrive0 || !FDrive1) {
    if (FDrive0) FHost->ReleaseCDDrive(FInfo.FileName, 0);
    FDrive0 = FDrive1 = false;
    return;
  }
  FPositionOffset = 0;
  const WAVEFORMATEX* format = AudioFile->PWaveFormat();
  FMinBeat = format ? WaveMsToSamples(format, kMinBeatMs) : 0;
  FIdleReset = format ? WaveMsToSamples(format, kIdleResetMs) : 0;
  // Ends any counting left over before the mode decides; in manual mode the beat counter thus
  // stays idle while the title plays.
  FBeats.Stop();
  if (AutoMode()) StartCounting();
  // At least 1, so the slider's range is not empty.
  Slider->SetMaxValue(std::max(AudioFile->FileLength(), 1));
  WaveOut->SetVolume(FHost->MonitorVolume());
  WaveOut->SetPanning(FHost->MonitorPanning());
  WaveOut->SetDriverID(AppSettings.DriverInterface);
  WaveOut->SetDeviceID(AppSettings.DevMonitor);
  WaveOut->SetNumBuffers(AppSettings.DSBufferSize);
  WaveOut->Start();
}

void TBPMCounter::btnPauseClick(TObject*) {
  if (!WaveOut->IsOpen()) return;
  if (WaveOut->IsPaused())
    WaveOut->Restart();
  else
    WaveOut->Pause();
}

void TBPMCounter::btnStopClick(TObject*) {
  WaveOut->Stop();
  // WaveOutStop ends the counting but does not touch the caption, so it is restored here.
  btnTrigger->SetCaption(LoadLangStr(5000));
}

void TBPMCounter::WaveOutStart(TObject*) {
  Slider->SetEnabled(true);
  Timer1->SetEnabled(true);
}

// Undoes what btnPlayClick set up. Clearing the drive flags after the release keeps a repeated
// stop from releasing a drive twice.
void TBPMCounter::WaveOutStop(TObject*) {
  WaveOut->Close();
  ledBeat->SetEnabled(false);
  Slider->SetEnabled(false);
  Slider->SetPosition(0);
  Timer1->SetEnabled(false);
  FBeats.Stop();
  ShowTime(0);
  if (FDrive0) FHost->ReleaseCDDrive(FInfo.FileName, 0);
  if (FDrive1) FHost->ReleaseCDDrive(FInfo.FileName, 1);
  FDrive0 = FDrive1 = false;
}

// Playback loops, and each new pass begins at the start of the title, so the offset of an earlier
// seek no longer applies.
void TBPMCounter::WaveOutLooping(TObject*) { FPositionOffset = 0; }

void TBPMCounter::Timer1Timer(TObject*) {
  if (FDragging) return;
  // The output's position is counted from the last seek, so the offset is added: after a seek to
  // 60000 ms, a position of 2500 puts the slider at 62500. While the slider is dragged this is
  // skipped, or the timer would pull it out of the user's hand.
  Slider->SetPosition(int32_t(WaveOut->GetPosition() + FPositionOffset));
  ShowTime(Slider->Position());
}

void TBPMCounter::SliderTrack(TObject*) {
  FDragging = true;
  ShowTime(Slider->Position());
}

// The seek happens here, once, and not during the drag. The output is paused while the file moves,
// and flushed before it resumes so that sound queued from the old place is not played.
void TBPMCounter::SliderTrackEnd(TObject*) {
  if (WaveOut->IsOpen()) {
    WaveOut->Pause();
    AudioFile->SetPosition(Slider->Position());
    FPositionOffset = Slider->Position();
    WaveOut->Flush();
    WaveOut->Restart();
  }
  FDragging = false;
}

// Runs every 50 ms while an arrow key is held, with the direction in the timer's tag. Only the
// slider moves, and calling SliderTrack marks it as dragged; the file itself moves when FormKeyUp
// calls SliderTrackEnd.
void TBPMCounter::PosTimerTimer(TObject*) {
  Slider->SetPosition(int32_t(BPMSeekStep(Slider->Position(), PosTimer->Tag(), Slider->MaxValue())));
  SliderTrack(Slider);
}

void TBPMCounter::btnTriggerClick(TObject*) {
  if (!AutoMode()) return;
  if (!WaveOut->IsOpen()) {
    // Starting playback also starts the counting in automatic mode, so nothing more is to be done
    // here.
    btnPlayClick(this);
    return;
  }
  if (FBeats.Counting())
    StopCounting();
  else
    StartCounting();
}

void TBPMCounter::ManualPress() {
  // Taken before Press, which sets Running itself; afterwards the arming press could not be told
  // from a counted tap.
  const bool running = FTaps.State().Running;
  const TTapCounter::TState s = FTaps.Press(timeGetTime(), LoadLangStr(5002), LoadLangStr(5003));
  if (!running) {
    ManualTimer->SetEnabled(true);
  } else {
    ledBeat->SetEnabled(true);
    if (s.Count >= 2) ShowBeats(s.Count);
  }
  ShowBPM(s.Tempo);
  // From the eleventh tap on the caption stays the same, so it is not set again.
  if (!running || s.Count <= 10) btnTrigger->SetCaption(s.Caption);
}

// Taps are taken when the button goes down, not on the click, which comes at the release and would
// add the length of the press to the timing.
void TBPMCounter::btnTriggerMouseDown(TObject*, TMouseButton Button, TShiftState, int32_t, int32_t) {
  if (Button == mbLeft && !AutoMode()) ManualPress();
}

void TBPMCounter::btnTriggerMouseUp(TObject*, TMouseButton, TShiftState, int32_t, int32_t) {
  if (!AutoMode()) ledBeat->SetEnabled(false);
}

// Runs on the timer's own thread, which is why the caption goes through PostCaption and is not set
// on the button directly.
void TBPMCounter::ManualTimerTimer(TObject*) {
  if (!FTaps.Tick(timeGetTime())) return;
  ManualTimer->SetEnabled(false);
  PostCaption(LoadLangStr(5000));
}

// FAutoMode repeats the automatic lamp in an atomic, so the worker threads can ask for the mode
// without reading a control. Change the mode through this method, or the two drift apart.
void TBPMCounter::SetModeLamps(bool Auto, bool Manual) {
  SetLamp(ledAuto, Auto);
  SetLamp(ledManual, Manual);
  FAutoMode.store(Auto);
}

// Before the window has a handle nothing is sent, but the value waits in FPending and is shown
// with the next message.
void TBPMCounter::PostShow() {
  if (HandleAllocated()) PostMessage(Handle(), WM_BPMSHOW, 0, 0);
}

void TBPMCounter::PostTempo(double Bpm) {
  {
    std::lock_guard<std::mutex> guard(FShowLock);
    FPending.HasTempo = true;
    FPending.Tempo = Bpm;
  }
  PostShow();
}

void TBPMCounter::PostBeats(int32_t Beats) {
  {
    std::lock_guard<std::mutex> guard(FShowLock);
    FPending.HasBeats = true;
    FPending.Beats = Beats;
  }
  PostShow();
}

void TBPMCounter::PostCaption(const std::string& Caption) {
  {
    std::lock_guard<std::mutex> guard(FShowLock);
    FPending.HasCaption = true;
    FPending.Caption = Caption;
  }
  PostShow();
}

// Takes all waiting values at once and updates the controls after the lock is released, so the
// audio threads are not held up by drawing. When several posts were gathered by one message, the
// following ones find no flag set and do nothing.
void TBPMCounter::WndProc(TMessage& Message) {
  if (Message.Msg != WM_BPMSHOW) {
    TForm::WndProc(Message);
    return;
  }
  TPendingShow shown;
  {
    std::lock_guard<std::mutex> guard(FShowLock);
    shown = std::move(FPending);
    // Moving out of the structure leaves its flags and numbers as they were, so it must be reset
    // explicitly; otherwise every later message would show old values again.
    FPending = TPendingShow();
  }
  if (shown.HasTempo) ShowBPM(shown.Tempo);
  if (shown.HasBeats) ShowBeats(shown.Beats);
  if (shown.HasCaption) btnTrigger->SetCaption(shown.Caption);
}

void TBPMCounter::btnAutoClick(TObject*) {
  // Works as a toggle: both arguments are read before any lamp changes, so with automatic on this
  // turns it off and manual on, and the other way round.
  SetModeLamps(!Lamp(ledAuto), Lamp(ledAuto));
  ManualTimer->SetEnabled(false);
  FTaps.Stop();
  StopCounting();
}

void TBPMCounter::btnManualClick(TObject*) {
  // Flips both lamps, which are opposites, so this button switches the mode back and forth just as
  // the automatic one does.
  SetModeLamps(!Lamp(ledAuto), !Lamp(ledManual));
  ManualTimer->SetEnabled(false);
  FTaps.Stop();
  StopCounting();
}

void TBPMCounter::RingBufferBufferLoad(TObject*, PWaveHdr, bool&) {
  // The mode check protects a tapped tempo: in manual mode the detector may go on measuring, but
  // its result must not overwrite the display.
  if (AutoMode() && FBeats.Counting()) PostTempo(BPMCounter1->GetBPM());
}

void TBPMCounter::DSPInterfaceBufferReady(TObject*, PWaveHdr lpwh) {
  if (!FBeats.Counting() || !lpwh) return;
  const WAVEFORMATEX* format = DSPInterface->PWaveFormat();
  // TBeatCounter reads 16-bit samples, so other formats are passed over; the channel check also
  // guards the division below.
  if (!format || format->wBitsPerSample != 16 || format->nChannels == 0) return;
  const int32_t channels = format->nChannels;
  // Two bytes per sample and channel: 4096 recorded bytes in stereo are 1024 frames.
  const int32_t frames = int32_t(lpwh->dwBytesRecorded / (2u * uint32_t(channels)));
  bool lamp = false;
  FBeats.Process(reinterpret_cast<const int16_t*>(lpwh->lpData), frames, channels, lamp);
  ledBeat->SetEnabled(lamp);
  PostBeats(FBeats.Beats());
}

void TBPMCounter::CloseWith(TModalResult Result) {
  WaveOut->Stop();
  // Must come before Close, since FormClose decides by the modal result whether to store anything.
  SetModalResult(Result);
  Close();
}

void TBPMCounter::btnOKClick(TObject*) { CloseWith(mrOk); }
void TBPMCounter::btnCloseClick(TObject*) { CloseWith(mrCancel); }

void TBPMCounter::FormKeyDown(TObject*, WORD& Key, TShiftState) {
  if (Key == VK_ESCAPE || Key == VK_CANCEL) {
    // Setting the key to 0 marks it as handled, so the focused control does not act on it as well.
    Key = 0;
    CloseWith(mrCancel);
  } else if (Key == VK_SPACE || Key == VK_RETURN) {
    Key = 0;
    btnTrigger->SetDown(true);
    if (AutoMode()) {
      // Windows repeats the key-down while a key is held. Without this check a held space bar
      // would switch automatic counting on and off in quick succession.
      if (!FKeyHeld) btnTriggerClick(this);
    } else {
      ManualPress();
    }
    FKeyHeld = true;
  } else if ((Key == VK_LEFT || Key == VK_RIGHT) && WaveOut->IsStarted()) {
    PosTimer->SetTag(Key == VK_LEFT ? -1 : 1);
    PosTimer->SetEnabled(true);
    Key = 0;
  }
}

void TBPMCounter::FormKeyUp(TObject*, WORD& Key, TShiftState) {
  if (Key == VK_SPACE || Key == VK_RETURN) {
    FKeyHeld = false;
    btnTrigger->SetDown(false);
    if (!AutoMode()) ledBeat->SetEnabled(false);
  } else if ((Key == VK_LEFT || Key == VK_RIGHT) && PosTimer->Enabled()) {
    PosTimer->SetEnabled(false);
    // Letting go of the arrow key carries out the seek that the timer has only shown on the slider
    // so far.
    SliderTrackEnd(Slider);
  }
}

void TBPMCounter::FormCloseQuery(TObject*, bool& CanClose) {
  if (!WaveOut->IsClosed()) WaveOut->Close();
  CanClose = true;
}

void TBPMCounter::FormClose(TObject*, TCloseAction&) {
  ManualTimer->SetEnabled(false);
  if (!WaveOut->IsClosed()) WaveOut->Close();
  while (!WaveOut->IsClosed()) Sleep(1);
  AudioFile->SetFileName("");
  FFileOpen = false;
  // After Cancel neither the tempo nor the filter, mode and gain settings are kept.
  if (ModalResult() != mrOk) return;
  FInfo.BPM = float(ShownBPM());
  // A display of 0 means nothing was measured, so no list entry or tag is written for it; the
  // settings below are saved all the same.
  if (FInfo.BPM != 0) {
    BPMListAdd(FInfo);
    if (IsCDAFile(FInfo.FileName))
      SaveCDTrackInfo(uint32_t(FInfo.DiscID), FInfo);
    else
      SaveFileInfoTags(FInfo);
  }
  AppSettings.BPMFilter = Lamp(ledFilterOn);
  AppSettings.BPMPreview = Lamp(ledFilterPreview);
  AppSettings.BPMAuto = Lamp(ledAuto);
  AppSettings.BPMGain = SliderGain->Position();
}

bool RunBPMCounter(TAudioFileInfo& Info, TBPMCounterHost* Host) {
  // Has no owner, so it must be freed here. The result is read from the window's own copy of the
  // title before that, and only the tempo is handed back.
  auto* counter = new TBPMCounter(nullptr, Host);
  counter->SetFileInfo(Info);
  const bool ok = counter->ShowModal() == mrOk;
  if (ok) Info.BPM = counter->FileInfo().BPM;
  counter->Free();
  return ok;
}
