/*
 * Runs a deck's loop window: it records the deck's output into a shared buffer, plays the part
 * between two markers over and over, draws it and saves it as a wave file. The record buttons set
 * marks and a flag in the host's buffer record, whose Fill tells how much is there. Wheels, step
 * buttons and dragged markers all end in SetPoint, which publishes the markers under the form's
 * lock. From there the channel's feeding thread reads them in FillBuffer, and LoopFill turns
 * markers, mode and position into output bytes. Code that needs both locks takes the form's before
 * the record's, and neither mutex may be locked twice by one thread, so several methods close a
 * scope before calling the next one.
 */
#include "LoopSampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "FileOpen.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMBmpLED.h"
#include "controls/MMPanel.h"
#include "controls/MMWheel.h"
#include "core/MMUtils.h"
#include "core/MMWavFmt.h"
#include "engine/MMEngine.h"
#include "rtl/SysUtils.h"
#include "skins/Dialoge.h"
#include "skins/Skins.h"
#include "titles/Global.h"
#include "titles/Localize.h"
#include "titles/Settings.h"
#include "visual/MMBmpLst.h"
#include "wave/MMPCMSup.h"
#include "wave/MMWaveIO.h"
#include "win/Files.h"
#include "winmm/MMTimer.h"

namespace {

constexpr int32_t kLoopFormWidth = 330;
constexpr int32_t kLoopFormHeight = 214;
constexpr int32_t kOscopeWidth = 299;
// The bitmaps of "loop.bml".
enum : int32_t {
  kLoopBack = 0,
  kLoopTitle = 1,
  kLoopClose = 2,
  kLoopButton = 3,  // the eight buttons' faces, in the order btnRecord .. btnMonitor
  kLoopDigits = 11,
  kLoopGauge = 12,
  kLoopLed = 13,
  kLoopStep = 14,
  kLoopSign = 15,
  kLoopCorner = 16
};
// Glyphs 0 to 10, one for each full ten percent in SetLevelGauge.
constexpr int32_t kLoopGaugeGlyphs = 11;

// The names of the loop files written in this run.
std::mutex LoopFilesLock;
// Guarded by LoopFilesLock. MakeLoopFile adds a name after a successful write, and DeleteLoopFiles
// empties the list.
std::vector<std::string> LoopFiles;
// Loop files live for one run: whatever is left goes when the program ends.
struct TLoopFilesAtExit {
  // Static objects of one source file are destroyed in reverse order. Declared after the lock and
  // the list, this object goes first and still finds both alive.
  ~TLoopFilesAtExit() { DeleteLoopFiles(); }
} LoopFilesAtExit;

}  // namespace

// ---------------------------------------------------------------------------------
// The fill.

void LoopFill(TLoopPlayState& S, const uint8_t* Buffer, int32_t Recorded, const WAVEFORMATEX* Format, int32_t MarkerA,
              int32_t MarkerB, uint8_t* Out, int32_t Len) {
  const int32_t A = WaveSamplesToBytes(Format, MarkerA);
  // The end is cut to what has been recorded, so a marker beyond the recording can't read stale
  // bytes. A is not cut: when it lies past the recorded end, B - A is negative and the output
  // becomes silence.
  const int32_t B = std::min(WaveSamplesToBytes(Format, MarkerB), std::max(Recorded, 0));
  int32_t Rest = Len, Written = 0;
  const bool Playable = Buffer && B - A >= 2;
  // Forward and backward passes alternate in mode 2 until the output is full.
  bool Forward = S.Mode == 0 || (S.Mode == 2 && S.Direction == 0);
  // Restart is used up by the first fill that sees it. A forward pass begins at the selection's
  // start, a backward pass at its end.
  if (S.Restart) {
    S.Position = Forward ? A : B;
    S.Restart = false;
  }
  if (Playable) {
    // The markers may have moved since the last fill, so the position is pulled back into the
    // selection. std::clamp needs A <= B, which Playable ensures.
    S.Position = std::clamp(S.Position, A, B);
    // Each round copies one run up to a selection end or until Out is full. With A = 0, B = 8,
    // mode 2 and Len = 20 from position 0, it writes 8 bytes forward, 8 backward and 4 forward,
    // leaving Position at 4 and Direction at 0 for the next fill.
    while (Rest > 0) {
      if (Forward) {
        if (S.Position >= B) {
          // Mode 2 turns round at the end without writing anything in this round, while mode 0
          // jumps back to A and copies on at once.
          if (S.Mode == 2) {
            S.Direction = 1;
            S.Position = B;
            Forward = false;
            continue;
          }
          S.Position = A;
        }
        const int32_t N = std::min(B - S.Position, Rest);
        std::memcpy(Out + Written, Buffer + S.Position, size_t(N));
        S.Position += N;
        Written += N;
        Rest -= N;
      } else {
        if (S.Position <= A) {
          if (S.Mode == 2) {
            S.Direction = 0;
            S.Position = A;
            Forward = true;
            continue;
          }
          S.Position = B;
        }
        const int32_t N = std::min(S.Position - A, Rest);
        // A backward run takes the N bytes just before Position and reverses them in the output.
        // With A = 0, Position = 12 and 8 bytes wanted, it copies bytes 4 to 11 and leaves
        // Position at 4.
        std::memcpy(Out + Written, Buffer + S.Position - N, size_t(N));
        PcmReverse(Format, Out + Written, N);
        S.Position -= N;
        Written += N;
        Rest -= N;
      }
    }
  }
  // A playable selection has already brought Rest to 0, so this fills the whole output when there
  // is nothing to play. Silence is 0x80 in unsigned 8-bit PCM and 0 in signed 16-bit PCM.
  if (Rest > 0) std::memset(Out + Written, Format && Format->wBitsPerSample == 8 ? 0x80 : 0, size_t(Rest));
}

// ---------------------------------------------------------------------------------
// The window.

MM_IMPLEMENT_CLASS(TSamplerForm)

TSamplerForm::TSamplerForm(TComponent* AOwner, TLoopSamplerHost* Host, int32_t Deck)
    : TForm(AOwner), FHost(Host), FDeck(Deck) {
  SetBorderStyle(bsNone);
  // Lets the form see keys before the focused control, which FormKeyDown needs to close the window
  // from anywhere in it.
  SetKeyPreview(true);
  SetCaption("Loop-Sampler");
  SetClientWidth(kLoopFormWidth);
  SetClientHeight(kLoopFormHeight);
  loopBMPList = new TMMBitmapList(this);
  loopBMPList->SetName("loopBMPList");
  mainImage = PlaceControl<TMMBitmapListImage>(this, this, "mainImage", 0, 0, kLoopFormWidth, kLoopFormHeight);
  imageTitleBar = PlaceControl<TMMBitmapListImage>(this, this, "imageTitleBar", 0, 0, kLoopFormWidth, 15);
  imgResizeCorner = PlaceControl<TMMBitmapListImage>(this, this, "imgResizeCorner", kLoopFormWidth - 12,
                                                     kLoopFormHeight - 12, 12, 12);
  btnClose = PlaceControl<TMMBitmapButton>(this, this, "btnClose", kLoopFormWidth - 14, 3, 11, 11);
  Oscope = PlaceControl<TPaintBox>(this, this, "Oscope", 15, 22, kOscopeWidth, 60);
  MarkerPanel = PlaceControl<TMMMarkerPanel>(this, this, "MarkerPanel", 15, 84, kOscopeWidth, 14);
  ledState = PlaceControl<TMMBitmapListImage>(this, this, "ledState", 15, 104, 10, 10);
  Gauge = PlaceControl<TMMBitmapListImage>(this, this, "Gauge", 30, 104, 60, 10);
  // The names, the button pointers and the bitmaps from kLoopButton on share one order, so a
  // change to one must be made in the others. Entry 2, btnPlay, lands at x = 91 with bitmap 5.
  const char* Names[] = {"btnRecord", "btnStop",    "btnPlay", "btnSave",
                         "btnNormal", "btnReverse", "btnBoth", "btnMonitor"};
  TMMBitmapButton** Buttons[] = {&btnRecord, &btnStop,    &btnPlay, &btnSave,
                                 &btnNormal, &btnReverse, &btnBoth, &btnMonitor};
  for (int32_t I = 0; I < 8; ++I) {
    *Buttons[I] = PlaceControl<TMMBitmapButton>(this, this, Names[I], 15 + I * 38, 120, 34, 18);
    (*Buttons[I])->SetBitmapList(loopBMPList);
    (*Buttons[I])->SetBitmapIndex(kLoopButton + I);
    (*Buttons[I])->SetNumGlyphs(4);
  }
  // The four wheels with their digits and step buttons.
  TMMWheel** Wheels[] = {&WheelIn, &WheelOut, &WheelVol, &WheelSpeed};
  const char* WheelNames[] = {"WheelIn", "WheelOut", "WheelVol", "WheelSpeed"};
  // In the order of the step types 0 to 7 that StepWheel switches on.
  const char* StepNames[] = {"btnIncInc", "btnInDec",  "btnOutInc",   "btnOutDec",
                             "btnVolDec", "btnVolInc", "btnSpeedDec", "btnSpeedInc"};
  for (int32_t W = 0; W < 4; ++W) {
    const int32_t X = 15 + W * 78;
    // A knob keeps its place: sized to its picture and tick scale it would grow to about
    // twice that and cover its step buttons and digits.
    TMMWheel* Wheel = PlaceControl<TMMWheel>(this, this, WheelNames[W], X, 146, 30, 30);
    Wheel->SetAutoSize(false);
    Wheel->Scale()->SetVisible(false);
    Wheel->SetBounds(X, 146, 30, 30);
    Wheel->SetHandleSize(4);
    // The knob is the window's background under it, with the handle drawn on top.
    Wheel->SetHandleStyle(hsOwnerDraw);
    Wheel->OnPaint = TMMPaintEvent(this, &TSamplerForm::WheelPaint);
    Wheel->OnDrawHandle = TMMDrawHandleEvent(this, &TSamplerForm::WheelDrawHandle);
    *Wheels[W] = Wheel;
  }
  for (int32_t T = 0; T < 8; ++T) {
    // Types 0/1 belong to WheelIn, 2/3 to WheelOut, 4/5 to WheelVol, 6/7 to WheelSpeed.
    const int32_t X = 15 + (T / 2) * 78 + 34;
    // The raising type is the even one for the two position wheels and the odd one for volume and
    // speed. This has to agree with the signs in StepWheel.
    const bool Up = T == 0 || T == 2 || T == 5 || T == 7;
    StepButtons[size_t(T)] = PlaceControl<TMMBitmapButton>(this, this, StepNames[T], X, Up ? 146 : 162, 12, 12);
    StepButtons[size_t(T)]->SetBitmapList(loopBMPList);
    StepButtons[size_t(T)]->SetBitmapIndex(kLoopStep);
    StepButtons[size_t(T)]->SetNumGlyphs(1);
    // The up and down steps wear one face: the caption tells them apart.
    StepButtons[size_t(T)]->SetCaption(Up ? "+" : "-");
    // The tag carries the step type to btnStepMouseDown, which serves the eight buttons with one
    // handler.
    StepButtons[size_t(T)]->SetTag(T);
    StepButtons[size_t(T)]->OnMouseDown = TMouseEvent(this, &TSamplerForm::btnStepMouseDown);
    StepButtons[size_t(T)]->OnMouseUp = TMouseEvent(this, &TSamplerForm::btnMouseUp);
  }
  auto Digits = [this](auto& Row, const std::string& Stem, int32_t X) {
    for (size_t I = 0; I < Row.size(); ++I) {
      // Digit 1 is the units, placed rightmost.
      Row[I] = PlaceControl<TMMBitmapLEDDigit>(this, this, Stem + std::to_string(I + 1),
                                               X + int32_t(Row.size() - 1 - I) * 10, 184, 10, 21);
      Row[I]->SetBitmapList(loopBMPList);
      Row[I]->SetBitmapIndex(kLoopDigits);
      // The skin's strip holds a green and a red row: the window shows the green one.
      Row[I]->SetNumGlyphs(2);
      Row[I]->SetCascadeValues(true);
      // Links each digit to the next higher one, so a number set on the units digit can spread
      // over the row.
      if (I > 0) Row[I - 1]->SetConnect(Row[I]);
    }
  };
  Digits(ledIn, "ledIn", 15);
  Digits(ledOut, "ledOut", 96);
  Digits(ledVol, "ledVol", 181);
  Digits(ledSpeed, "ledSpeed", 231);
  ledVol[2]->SetZeroBlank(true);
  ledSpeed[3]->SetZeroBlank(true);
  ledVolSign = PlaceControl<TMMBitmapListImage>(this, this, "ledVolSign", 173, 190, 6, 6);
  ledSpeedSign = PlaceControl<TMMBitmapListImage>(this, this, "ledSpeedSign", 223, 190, 6, 6);
  for (TMMBitmapListImage* I : {mainImage, imageTitleBar, imgResizeCorner, ledState, Gauge, ledVolSign, ledSpeedSign})
    I->SetBitmapList(loopBMPList);
  mainImage->SetBitmapIndex(kLoopBack);
  imageTitleBar->SetBitmapIndex(kLoopTitle);
  imgResizeCorner->SetBitmapIndex(kLoopCorner);
  ledState->SetBitmapIndex(kLoopLed);
  ledState->SetNumGlyphs(2);
  ledState->SetVisible(false);
  Gauge->SetBitmapIndex(kLoopGauge);
  Gauge->SetNumGlyphs(kLoopGaugeGlyphs);
  ledVolSign->SetBitmapIndex(kLoopSign);
  ledSpeedSign->SetBitmapIndex(kLoopSign);
  btnClose->SetBitmapList(loopBMPList);
  btnClose->SetBitmapIndex(kLoopClose);
  btnClose->SetNumGlyphs(3);
  // Stays off until a finished recording holds at least one byte.
  btnSave->SetEnabled(false);
  HookTitleBarDrag(imageTitleBar);
  HookTitleBarDrag(imgResizeCorner);
  imgResizeCorner->SetCursor(2008);

  MarkerPanel->SetGridWidthX(100);
  MarkerPanel->SetGridWidthY(100);
  MarkerPanel->SetMarkerA(0);
  MarkerPanel->SetMarkerB(1000);
  // A position before the first sample parks the play locator. Stopping the loop sets the same
  // value.
  MarkerPanel->SetHelpLocator(-1000);

  // Full scale of the volume wheel. WheelVolChange passes the same number to ValueToDB, so the two
  // must change together.
  WheelVol->SetMaxValue(327680);
  WheelVol->SetValue(327680);
  // One wheel unit is 0.01 of speed, so the range is -20.00 to 20.00 and one step moves the last
  // digit of the display.
  WheelSpeed->SetMinValue(-2000);
  WheelSpeed->SetMaxValue(2000);
  WheelSpeed->SetValue(0);

  StepTimer = new TTimer(this);
  StatusTimer = new TTimer(this);
  for (TTimer* T : {StepTimer, StatusTimer}) {
    T->SetEnabled(false);
    T->SetInterval(500);
  }
  // The handlers are attached after the initial values are set, so the setup above does not run
  // through them.
  StepTimer->OnTimer = TNotifyEvent(this, &TSamplerForm::StepTimerTimer);
  StatusTimer->OnTimer = TNotifyEvent(this, &TSamplerForm::StatusTimerTimer);

  btnRecord->OnMouseDown = TMouseEvent(this, &TSamplerForm::btnRecordMouseDown);
  btnStop->OnMouseDown = TMouseEvent(this, &TSamplerForm::btnStopMouseDown);
  btnPlay->OnMouseDown = TMouseEvent(this, &TSamplerForm::btnPlayMouseDown);
  btnSave->OnClick = TNotifyEvent(this, &TSamplerForm::btnSaveClick);
  btnNormal->OnClick = TNotifyEvent(this, &TSamplerForm::btnNormalClick);
  btnReverse->OnClick = TNotifyEvent(this, &TSamplerForm::btnReverseClick);
  btnBoth->OnClick = TNotifyEvent(this, &TSamplerForm::btnBothClick);
  btnMonitor->OnClick = TNotifyEvent(this, &TSamplerForm::btnMonitorClick);
  btnMonitor->OnGetGlyphIndex = TMMGetGylphIndex(this, &TSamplerForm::btnMonitorGetGlyphIndex);
  btnClose->OnClick = TNotifyEvent(this, &TSamplerForm::btnCloseClick);
  WheelIn->OnChange = TNotifyEvent(this, &TSamplerForm::WheelInChange);
  WheelOut->OnChange = TNotifyEvent(this, &TSamplerForm::WheelOutChange);
  WheelVol->OnChange = TNotifyEvent(this, &TSamplerForm::WheelVolChange);
  WheelSpeed->OnChange = TNotifyEvent(this, &TSamplerForm::WheelSpeedChange);
  MarkerPanel->OnMarkerAChanged = TMarkerChangeEvent(this, &TSamplerForm::MarkerPanelMarkerAChanged);
  MarkerPanel->OnMarkerBChanged = TMarkerChangeEvent(this, &TSamplerForm::MarkerPanelMarkerBChanged);
  // The panel shares the wave view's handler. That works because both controls have the same left
  // edge and width, so an X means the same place in either.
  MarkerPanel->OnMouseDown = TMouseEvent(this, &TSamplerForm::OscopeMouseDown);
  Oscope->OnMouseDown = TMouseEvent(this, &TSamplerForm::OscopeMouseDown);
  Oscope->OnMouseMove = TMouseMoveEvent(this, &TSamplerForm::OscopeMouseMove);
  Oscope->OnPaint = TNotifyEvent(this, &TSamplerForm::OscopePaint);
  OnShow = TNotifyEvent(this, &TSamplerForm::FormShow);
  OnHide = TNotifyEvent(this, &TSamplerForm::FormHide);
  OnKeyDown = TKeyEvent(this, &TSamplerForm::FormKeyDown);
  RunFileDialog = [](TMMPTFileDlg* D) { return D->Execute(); };
  ShowMessage = [](const std::string& Text) { ShowTimedMessage(Text, 0); };

  // Creation: the texts, the deck's buffer and channel, the loop's format and length.
  LoadTexts();
  Oscope->SetTag(Deck);
  FChannel = FHost->LoopChannel(Deck);
  // The format is kept as raw bytes because a wave format may carry extra data after the fixed
  // structure. WaveFormatSize gives the length to copy.
  if (FChannel)
    FFormat.assign(reinterpret_cast<const uint8_t*>(FChannel->GetFormat()),
                   reinterpret_cast<const uint8_t*>(FChannel->GetFormat()) + WaveFormatSize(FChannel->GetFormat()));
  else {
    // Without a channel the loop falls back to 16-bit stereo at 44100 Hz: 4 bytes a frame times
    // 44100 gives the 176400 bytes a second.
    WAVEFORMATEX F{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    FFormat.assign(reinterpret_cast<const uint8_t*>(&F), reinterpret_cast<const uint8_t*>(&F) + sizeof F);
  }
  TLoopBufferRec& B = FHost->LoopBuffer(Deck);
  {
    std::lock_guard<std::mutex> G(B.Lock);
    // The buffer belongs to the host's record, and the destructor leaves it there. A window opened
    // later for the same deck finds it and must not allocate a second one.
    if (!B.Data) {
      B.Size = WaveMsToBytes(LoopFormat(), SampleBufferLimit);
      B.Data = static_cast<uint8_t*>(GlobalBlockAlloc(uint32_t(B.Size)));
    }
    FLength = WaveBytesToSamples(LoopFormat(), B.Size);
  }
  // Called after the record's lock is released, because SetLoopLength takes the form's lock, which
  // has to come first.
  SetLoopLength(FLength);
  // Opened last, when the buffer, format and markers that FillBuffer reads are in place.
  if (FChannel) FChannel->Open();
}

TSamplerForm::~TSamplerForm() {
  StepTimer->SetEnabled(false);
  StatusTimer->SetEnabled(false);
  {
    TLoopBufferRec& B = FHost->LoopBuffer(FDeck);
    std::lock_guard<std::mutex> G(B.Lock);
    // Ends a running recording without trimming it. The recorded bytes stay in the host's record.
    B.Recording = 0;
  }
  if (FChannel) FChannel->Close();
}

void TSamplerForm::LoadTexts() {
  const std::pair<TControl*, int32_t> Hints[] = {{btnNormal, 6400},  {btnReverse, 6401}, {btnBoth, 6402},
                                                 {btnMonitor, 6403}, {btnRecord, 6404},  {btnStop, 6405},
                                                 {btnPlay, 6406},    {btnSave, 6407},    {WheelIn, 6408},
                                                 {WheelOut, 6409},   {WheelVol, 6410},   {WheelSpeed, 6411}};
  for (const auto& [Control, Id] : Hints) {
    Control->SetHint(LoadLangStr(Id));
    Control->SetShowHint(true);
  }
}

// FormShow calls this when the bitmap list is empty, which is also the state FormHide leaves
// behind.
void TSamplerForm::ApplySkin() {
  LoadSkinBitmapList(loopBMPList, "loop.bml");
  SetColor(BackColor);
  MarkerPanel->SetColor(ListColor);
  MarkerPanel->SetLocatorColor(LoopLocatorColor);
  MarkerPanel->SetHelpLocatorColor(LoopLocatorColor);
  MarkerPanel->SetMarkerAColor(LoopMarkerColor);
  MarkerPanel->SetMarkerBColor(LoopMarkerColor);
}

// Sets a new length and resets the selection to the whole of it, from 0 to Samples.
void TSamplerForm::SetLoopLength(int32_t Samples) {
  {
    // The lock covers the assignment alone. The controls below can raise change events that lead
    // to SetPoint, which locks FLock itself and would deadlock.
    std::lock_guard<std::mutex> G(FLock);
    FLength = Samples;
  }
  MarkerPanel->SetRangeMaxX(Samples);
  MarkerPanel->SetDispMaxX(Samples);
  MarkerPanel->SetMarkerB(Samples);
  WheelIn->SetMaxValue(Samples);
  WheelIn->SetValue(0);
  WheelOut->SetMaxValue(Samples);
  WheelOut->SetValue(Samples);
  // The wheels may already hold these values: the markers follow in any case.
  SetInPoint(WheelIn->Value());
  SetOutPoint(WheelOut->Value());
}

namespace {

// The digits of a position: the units digit takes the value (the others cascade), the
// higher digits shown from the thresholds on.
void ShowPositionDigits(std::array<TMMBitmapLEDDigit*, 7>& Row, int32_t V) {
  Row[0]->SetValue(V);
  const int64_t Thresholds[] = {10, 100, 1000, 10000, 100000, 1000000};
  // Position 1234 passes the thresholds 10, 100 and 1000, so four digits show. The units digit is
  // not touched here, so position 0 still reads as 0.
  for (size_t I = 1; I < Row.size(); ++I) Row[I]->SetVisible(V >= Thresholds[I - 1]);
}

}  // namespace

// Moves a marker in the panel, reads back the value the panel settled on and publishes that one.
// The feeding thread reads the copies FMarkerA and FMarkerB under FLock instead of asking the
// panel.
void TSamplerForm::SetPoint(bool Start, int32_t Value) {
  if (Start)
    MarkerPanel->SetMarkerA(Value);
  else
    MarkerPanel->SetMarkerB(Value);
  // The marker as the panel keeps it.
  const int32_t V = Start ? MarkerPanel->MarkerA() : MarkerPanel->MarkerB();
  {
    std::lock_guard<std::mutex> G(FLock);
    (Start ? FMarkerA : FMarkerB) = V;
  }
  ShowPositionDigits(Start ? ledIn : ledOut, V);
}

void TSamplerForm::SetInPoint(int32_t Value) { SetPoint(true, Value); }
void TSamplerForm::SetOutPoint(int32_t Value) { SetPoint(false, Value); }

void TSamplerForm::SetLoopVolume(float Db) {
  // Hundredths of a decibel go to the channel, tenths to the display. -12.5 dB becomes -1250 for
  // the channel and 125 with the sign lit; the display stops at 999 because it has three digits.
  const int32_t V = int32_t(Db * 100);
  if (FChannel) FChannel->SetVolume(V);
  ledVolSign->SetVisible(V < 0);
  ledVol[0]->SetValue(std::min(std::abs(V / 10), 999));
}

// The display shows hundredths without a sign of their own: -1.5 gives 150 with the sign lit.
void TSamplerForm::SetSpeed(float Value) {
  if (FChannel) FChannel->SetPitch(Value);
  ledSpeedSign->SetVisible(!(Value * 100 >= 0));
  ledSpeed[0]->SetValue(int32_t(std::fabs(Value * 100)));
}

void TSamplerForm::WheelInChange(TObject*) { SetInPoint(WheelIn->Value()); }
void TSamplerForm::WheelOutChange(TObject*) { SetOutPoint(WheelOut->Value()); }
void TSamplerForm::WheelVolChange(TObject*) { SetLoopVolume(ValueToDB(WheelVol->Value(), 327680)); }
void TSamplerForm::WheelSpeedChange(TObject*) { SetSpeed(float(WheelSpeed->Value() * 0.01)); }
void TSamplerForm::WheelPaint(TObject* Sender, TCanvas* Canvas, const TRect& Rect) {
  auto* Wheel = dynamic_cast<TControl*>(Sender);
  // The list is empty while the window is hidden, and then there is no background to copy.
  if (!Wheel || loopBMPList->GetCount() <= kLoopBack) return;
  // The background starts at the form's corner, so the wheel's own offset maps its rectangle into
  // the picture. For WheelOut at 93, 146 the area 0, 0, 30, 30 is taken from 93, 146, 123, 176.
  const TPoint At{Wheel->Left(), Wheel->Top()};
  Canvas->CopyRect(Rect, loopBMPList->GetBitmap(kLoopBack)->Canvas(),
                   TRect{At.x + Rect.left, At.y + Rect.top, At.x + Rect.right, At.y + Rect.bottom});
}

void TSamplerForm::WheelDrawHandle(TObject* Sender, TCanvas* Canvas, const TRect&, TPoint Origin, bool Focused) {
  auto* Wheel = dynamic_cast<TMMWheel*>(Sender);
  if (!Wheel) return;
  Canvas->Brush()->SetStyle(bsSolid);
  Canvas->Brush()->SetColor(Focused ? Wheel->FocusedColor() : Wheel->HandleColor());
  Canvas->Pen()->SetStyle(psSolid);
  Canvas->Pen()->SetColor(clBlack);
  // With the handle size of 4 set in the constructor, the circle reaches 2 pixels to each side of
  // Origin.
  const int32_t Half = Wheel->HandleSize() / 2;
  Canvas->Ellipse(Origin.x - Half, Origin.y - Half, Origin.x + Half, Origin.y + Half);
}

// A dragged marker is handed to its wheel, and the wheel's change event carries it through
// SetInPoint to the fill and the digits.
void TSamplerForm::MarkerPanelMarkerAChanged(TObject*, int32_t& Value) { WheelIn->SetValue(Value); }
void TSamplerForm::MarkerPanelMarkerBChanged(TObject*, int32_t& Value) { WheelOut->SetValue(Value); }

// ---------------------------------------------------------------------------------
// Record, stop, play.

void TSamplerForm::ShowLed(int32_t Glyph, bool Visible) {
  // A negative glyph keeps the picture that is showing. Blinking and switching off use this to
  // change visibility alone.
  if (Glyph >= 0) ledState->SetGlyphIndex(Glyph);
  ledState->SetVisible(Visible);
  FLedShown = Visible;
  FHost->SetDeckLoopLed(FDeck, Glyph, Visible);
}

void TSamplerForm::btnRecordMouseDown(TObject*, TMouseButton Button, TShiftState, int32_t, int32_t) {
  if (Button != mbLeft) return;
  // Playback ends before the buffer is refilled or replaced.
  if (FChannel && FChannel->Playing()) btnStopMouseDown(btnStop, mbLeft, {}, 0, 0);
  const WAVEFORMATEX* DeckFormat = FHost->DeckFormat(FDeck);
  if (!DeckFormat) return;
  TLoopBufferRec& B = FHost->LoopBuffer(FDeck);
  const int32_t DeckSize = WaveFormatSize(DeckFormat);
  // The formats are compared byte for byte, extra data included. A difference means the old buffer
  // size and contents no longer fit, so a new buffer is made.
  if (DeckSize != int32_t(FFormat.size()) || !EqualBytes(DeckFormat, FFormat.data(), DeckSize)) {
    if (FChannel) FChannel->Close();
    if (FChannel) FChannel->SetFormat(DeckFormat);
    std::vector<uint8_t> Format(reinterpret_cast<const uint8_t*>(DeckFormat),
                                reinterpret_cast<const uint8_t*>(DeckFormat) + DeckSize);
    const int32_t Size = WaveMsToBytes(DeckFormat, SampleBufferLimit);
    auto* Data = static_cast<uint8_t*>(GlobalBlockAlloc(uint32_t(Size)));
    // Format and buffer are prepared first and swapped under both locks, so FillBuffer can't read
    // the new buffer with the old format and the locks are held briefly.
    std::lock_guard<std::mutex> G(FLock);
    std::lock_guard<std::mutex> GB(B.Lock);
    GlobalBlockFree(B.Data);
    B.Data = Data;
    B.Size = Size;
    B.Fill = 0;
    FFormat = std::move(Format);
    FLength = WaveBytesToSamples(LoopFormat(), Size);
  }
  const int32_t Cursor = FHost->DeckPlayCursor(FDeck);
  {
    std::lock_guard<std::mutex> G(FLock);
    // Starts the wave view again at column 0; DrawLoopWave otherwise continues from FColumns.
    FColumns = 0;
    FView = {};
  }
  {
    std::lock_guard<std::mutex> GB(B.Lock);
    B.StartAt = Cursor;
    B.StopAt = -1;
    B.Fill = 0;
  }
  // The final length is unknown until the recording stops, so the selection spans the whole buffer
  // for now.
  SetLoopLength(FLength);
  ShowLed(0, true);
  {
    std::lock_guard<std::mutex> GB(B.Lock);
    // Raised last, after the marks, the fill count and the view have been reset, so that recording
    // does not start on old values.
    B.Recording = 1;
  }
  Oscope->Invalidate();
  SetLevelGauge(0);
  StatusTimer->SetEnabled(true);
  btnSave->SetEnabled(false);
}

// Stops a recording or, when none is running, the loop. While the deck plays, a recording takes
// two calls to finish: the first sets a stop mark and returns, the next one ends it and trims the
// loop.
void TSamplerForm::btnStopMouseDown(TObject*, TMouseButton Button, TShiftState, int32_t, int32_t) {
  if (Button != mbLeft) return;
  StatusTimer->SetEnabled(false);
  ShowLed(-1, false);
  TLoopBufferRec& B = FHost->LoopBuffer(FDeck);
  bool Recording, Finish = false;
  int32_t Recorded;
  {
    std::lock_guard<std::mutex> GB(B.Lock);
    Recording = B.Recording != 0;
    if (Recording) {
      // With the deck's cursor at 8000, the first call stores StopAt = 8000 and returns. On the
      // next call StopAt is no longer negative, so Cursor becomes -1 and the recording is
      // finished. A deck that does not play also gives -1 and finishes at once.
      const int32_t Cursor = B.StopAt < 0 ? FHost->DeckPlayCursor(FDeck) : -1;
      if (B.StopAt < 0 && Cursor >= 0) {
        // Recording goes on until the recorder sees the deck's output pass the mark.
        B.StopAt = Cursor;
        return;
      }
      B.Recording = 0;
      B.StartAt = -1;
      B.StopAt = -1;
      Finish = true;
    }
    Recorded = B.Fill;
  }
  // Runs outside the record's lock, since SetLoopLength and DrawLoopWave take the form's lock
  // first.
  if (Finish) {
    const WAVEFORMATEX* DeckFormat = FHost->DeckFormat(FDeck);
    // The loop shrinks from the buffer's size to what was recorded: 176400 bytes at 4 bytes a
    // frame make 44100 samples.
    SetLoopLength(WaveBytesToSamples(DeckFormat ? DeckFormat : LoopFormat(), Recorded));
    ClearScope();
    // The finished loop is drawn anew, because its columns now divide the recorded bytes and not
    // the whole buffer.
    DrawLoopWave(true, false);
    btnSave->SetEnabled(Recorded > 0);
    return;
  }
  if (FChannel) FChannel->Stop();
  MarkerPanel->SetHelpLocator(-1000);
}

void TSamplerForm::btnPlayMouseDown(TObject*, TMouseButton Button, TShiftState, int32_t, int32_t) {
  if (Button != mbLeft) return;
  TLoopBufferRec& B = FHost->LoopBuffer(FDeck);
  bool Recording;
  {
    std::lock_guard<std::mutex> GB(B.Lock);
    Recording = B.Recording != 0;
  }
  // The flag was copied out so that the record's lock is free again here; btnStopMouseDown locks
  // it itself.
  if (Recording) btnStopMouseDown(btnStop, mbLeft, {}, 0, 0);
  {
    std::lock_guard<std::mutex> GB(B.Lock);
    if (B.Fill <= 0) return;
  }
  {
    std::lock_guard<std::mutex> G(FLock);
    // Set before Play so the first fill begins at a selection end and not where the last playback
    // stopped.
    FState.Restart = true;
  }
  if (FChannel) FChannel->Play();
  ShowLed(1, true);
  StatusTimer->SetEnabled(true);
}

// Blinks the LED by inverting its last state every 500 ms, while recording or playing.
void TSamplerForm::StatusTimerTimer(TObject*) { ShowLed(-1, !FLedShown); }

void TSamplerForm::FillBuffer(uint8_t* Out, int32_t Len) {
  int32_t Position;
  {
    std::lock_guard<std::mutex> G(FLock);
    TLoopBufferRec& B = FHost->LoopBuffer(FDeck);
    std::lock_guard<std::mutex> GB(B.Lock);
    // Both locks are held for the whole copy, so markers, mode, format and buffer stay consistent
    // within one fill.
    LoopFill(FState, B.Data, B.Fill, LoopFormat(), FMarkerA, FMarkerB, Out, Len);
    Position = WaveBytesToSamples(LoopFormat(), FState.Position);
  }
  // The locator moves after both locks are released, so the panel's work does not hold up the
  // other threads.
  MarkerPanel->SetHelpLocator(Position);
}

void LoopSamplerFillBuffer(TSamplerForm* Form, char* Out, int32_t Len) {
  if (Form && Out && Len > 0) Form->FillBuffer(reinterpret_cast<uint8_t*>(Out), Len);
}

void TSamplerForm::btnNormalClick(TObject*) {
  std::lock_guard<std::mutex> G(FLock);
  // Position is left alone, so a running loop goes on from where it is in the new direction. The
  // reverse button works the same way.
  FState.Mode = 0;
}

void TSamplerForm::btnReverseClick(TObject*) {
  std::lock_guard<std::mutex> G(FLock);
  FState.Mode = 1;
}

void TSamplerForm::btnBothClick(TObject*) {
  std::lock_guard<std::mutex> G(FLock);
  // A second click must not reach the next line, which would copy mode 2 into Direction, where 0
  // and 1 are the valid values.
  if (FState.Mode == 2) return;
  // Modes 0 and 1 have the same numbers as the two directions, so back and forth starts out the
  // way the loop was already running.
  FState.Direction = FState.Mode;
  FState.Mode = 2;
}

// The monitor switch shows the main window's switch faces: off, off pressed, on, on pressed.
void TSamplerForm::btnMonitorGetGlyphIndex(TObject*, bool Pressed, int32_t& Glyph) {
  Glyph = FMonitorOn ? (Pressed ? 3 : 2) : (Pressed ? 1 : 0);
}

void TSamplerForm::btnMonitorClick(TObject*) {
  if (!AppSettings.MonitorEnabled) return;
  FMonitorOn = !FMonitorOn;
  btnMonitor->SetDown(FMonitorOn);
  // The switch changes its state and face even when the deck has no loop channel.
  if (!FChannel) return;
  if (FMonitorOn) {
    FChannel->SetMonitor(true);
    FChannel->SetMuted(true);
  } else {
    FChannel->SetMuted(false);
    FChannel->SetMonitor(false);
  }
}

// Closing just hides the window. Nothing in this path stops a recording or the loop.
void TSamplerForm::btnCloseClick(TObject*) { Hide(); }

void TSamplerForm::FormKeyDown(TObject*, WORD& Key, TShiftState Shift) {
  if (Key == VK_ESCAPE || (Key == VK_CANCEL && Shift.Contains(ssCtrl)) || Key == 3) {
    // A zeroed key counts as handled, so no control acts on it after the window is gone.
    Key = 0;
    Hide();
  }
}

void TSamplerForm::FormShow(TObject*) {
  if (loopBMPList->GetCount() == 0) ApplySkin();
  TLoopBufferRec& B = FHost->LoopBuffer(FDeck);
  int32_t Recorded, Size;
  bool Recording;
  {
    std::lock_guard<std::mutex> GB(B.Lock);
    Recorded = B.Fill;
    Size = B.Size;
    Recording = B.Recording != 0;
  }
  if (Recorded <= 0) return;
  if (Recording) SetLoopLength(FLength);
  // The product is formed in 64 bits: times 100, a fill above 21474836 bytes would overflow 32
  // bits.
  SetLevelGauge(Size > 0 ? int32_t(int64_t(Recorded) * 100 / Size) : 0);
  {
    std::lock_guard<std::mutex> G(FLock);
    FView = {};
  }
  DrawLoopWave(true, Recording);
}

// Besides freeing the pictures, the empty list makes the next FormShow load the current skin.
void TSamplerForm::FormHide(TObject*) { loopBMPList->Clear(); }

// ---------------------------------------------------------------------------------
// Step buttons.

void TSamplerForm::StepWheel(int32_t Type, int32_t Step) {
  switch (Type) {
    case 0: WheelIn->SetValue(WheelIn->Value() + Step); break;
    case 1: WheelIn->SetValue(WheelIn->Value() - Step); break;
    case 2: WheelOut->SetValue(WheelOut->Value() + Step); break;
    case 3: WheelOut->SetValue(WheelOut->Value() - Step); break;
    case 4: WheelVol->SetValue(WheelVol->Value() - Step); break;
    case 5: WheelVol->SetValue(WheelVol->Value() + Step); break;
    case 6: WheelSpeed->SetValue(WheelSpeed->Value() - Step); break;
    case 7: WheelSpeed->SetValue(WheelSpeed->Value() + Step); break;
    // Type -1, set when the button is released, ends here, so a late timer tick moves nothing.
    default: break;
  }
}

void TSamplerForm::StartStep(int32_t Type) {
  // The first step of the start point stops at the end marker. With the end at 500, a start of 120
  // becomes 121 and a start of 500 stays 500.
  if (Type == 0)
    WheelIn->SetValue(std::min(WheelIn->Value(), MarkerPanel->MarkerB() - 1) + 1);
  else if (Type == 2)
    WheelOut->SetValue(std::max(WheelOut->Value(), MarkerPanel->MarkerA() + 1) + 1);
  else
    StepWheel(Type, 1);
  FStepType = Type;
  FStep = 1;
  FIncrease = 1;
  // Lies 500 ms ahead to cover the initial delay, so the first speed-up comes about 1500 ms after
  // the press.
  FLastIncrease = timeGetTime() + 500;
  StepTimer->SetInterval(500);
  StepTimer->SetEnabled(true);
}

void TSamplerForm::btnStepMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  auto* C = dynamic_cast<TComponent*>(Sender);
  if (Button != mbLeft || !C) return;
  StartStep(C->Tag());
}

void TSamplerForm::btnMouseUp(TObject*, TMouseButton, TShiftState, int32_t, int32_t) {
  StepTimer->SetEnabled(false);
  FStepType = -1;
}

void TSamplerForm::StepTimerTimer(TObject*) {
  // The first tick comes after 500 ms; from then on the step repeats every 25 ms.
  StepTimer->SetInterval(25);
  const uint32_t Now = timeGetTime();
  // FLastIncrease can still be ahead of Now, and the signed cast turns that into a negative number
  // instead of a huge one. The unsigned subtraction also survives the wrap of timeGetTime.
  if (int32_t(Now - FLastIncrease) > 1000) {
    // About once a second the step grows, by 1 up to 11 and then by doubling amounts: 11, 13, 17,
    // 25.
    if (FStep <= 10)
      FIncrease = 1;
    else
      FIncrease *= 2;
    FStep += FIncrease;
    FLastIncrease = Now;
  }
  StepWheel(FStepType, FStep);
}

// ---------------------------------------------------------------------------------
// The wave view.

void TSamplerForm::SetLevelGauge(int32_t Percent) {
  std::lock_guard<std::mutex> G(FLock);
  FGaugePercent = Percent;
  // Rounds down, so 55 percent gives glyph 5, 99 gives 9 and the last glyph appears at 100.
  Gauge->SetGlyphIndex(std::clamp(Percent, 0, 100) * (kLoopGaugeGlyphs - 1) / 100);
}

std::array<int16_t, 4> TSamplerForm::Column(int32_t Index) {
  std::lock_guard<std::mutex> G(FLock);
  // An index outside the 500 columns throws std::out_of_range.
  return FView.at(size_t(Index));
}

// Measures the columns that are complete and draws the envelope. While recording, the scale is the
// whole buffer, so finished columns keep their place as the wave grows; afterwards the recording
// fills the width.
void TSamplerForm::DrawLoopWave(bool FromStart, bool WhileRecording) {
  if (!Visible()) return;
  {
    std::lock_guard<std::mutex> G(FLock);
    TLoopBufferRec& B = FHost->LoopBuffer(FDeck);
    std::lock_guard<std::mutex> GB(B.Lock);
    const int32_t Width = std::min(Oscope->Width(), LoopViewColumns);
    if (Width <= 0 || !B.Data) return;
    // Rounded down to a multiple of 4 so that columns start on whole frames of up to 4 bytes.
    // 900000 bytes over 299 columns give 3010, cut to 3008.
    const int32_t PerColumn = ((WhileRecording ? B.Size : B.Fill) / Width) & ~3;
    if (PerColumn <= 0) return;
    const WAVEFORMATEX* F = LoopFormat();
    // Without FromStart the work resumes after the last measured column. A column counts once the
    // fill has passed its end, and the 64-bit product keeps large offsets from overflowing.
    for (int32_t C = FromStart ? 0 : FColumns; C < Width && int64_t(C + 1) * PerColumn < B.Fill; ++C) {
      auto& V = FView[size_t(C)];
      PcmGetMinMax(F, B.Data + int64_t(C) * PerColumn, PerColumn, V[0], V[1], V[2], V[3]);
      // Unsigned 8-bit values are spread over the 16-bit range that DrawEnvelope expects: 0
      // becomes -32768, 128 becomes 0 and 255 becomes 32512.
      if (F->wBitsPerSample == 8)
        for (int16_t& X : V) X = int16_t(X * 256 - 32768);
      FColumns = C + 1;
    }
  }
  // Called after the scope above has released FLock, which DrawEnvelope takes again.
  DrawEnvelope();
}

void TSamplerForm::ClearScope() {
  TCanvas* C = Oscope->Canvas();
  C->Brush()->SetColor(ListColor);
  C->FillRect(Oscope->ClientRect());
}

void TSamplerForm::DrawEnvelope() {
  std::lock_guard<std::mutex> G(FLock);
  TCanvas* C = Oscope->Canvas();
  const int32_t H = Oscope->Height();
  C->Pen()->SetColor(DisplayColor);
  // Maps a sample to a row, loud positive values at the top. For a height of 60, -32767 gives row
  // 58, 0 gives 30 and 32767 gives 1.
  auto Y = [H](int32_t V) { return H - 2 - int32_t((int64_t(V) + 32767) * (H - 2) / 65535); };
  for (int32_t X = 0; X < FColumns && X < Oscope->Width(); ++X) {
    const auto& V = FView[size_t(X)];
    // Both channels merge into one band, from the lower of the two minima to the higher of the two
    // maxima.
    const int32_t Low = std::min(V[0], V[2]), High = std::max(V[1], V[3]);
    if (X == 0)
      C->MoveTo(X, Y(Low));
    else
      C->LineTo(X, Y(Low));
    C->LineTo(X, Y(High));
  }
}

// Repaints from the columns kept in FView, so it needs neither the recording nor the record's
// lock.
void TSamplerForm::OscopePaint(TObject*) {
  ClearScope();
  DrawEnvelope();
}

void TSamplerForm::OscopeMouseDown(TObject*, TMouseButton, TShiftState, int32_t X, int32_t) {
  if (!FChannel || !FChannel->Playing()) return;
  // A click outside the selection jumps to its nearer end.
  const int32_t Pos = std::clamp(MarkerPanel->PixelToPos(X), MarkerPanel->MarkerA(), MarkerPanel->MarkerB());
  std::lock_guard<std::mutex> G(FLock);
  // Converted from whole samples, so the byte position falls on a frame boundary. The next fill
  // continues from here.
  FState.Position = WaveSamplesToBytes(LoopFormat(), Pos);
}

void TSamplerForm::OscopeMouseMove(TObject*, TShiftState Shift, int32_t, int32_t) {
  if (!Shift.Contains(ssLeft) || Oscope->Dragging()) return;
  TLoopBufferRec& B = FHost->LoopBuffer(FDeck);
  {
    std::lock_guard<std::mutex> GB(B.Lock);
    // The loop can be dragged out once something is recorded and the recording has ended.
    if (B.Fill <= 0 || B.Recording) return;
  }
  Oscope->BeginDrag(false);
}

// ---------------------------------------------------------------------------------
// Saving.

void TSamplerForm::SelectionBytes(int32_t& A, int32_t& B) {
  std::lock_guard<std::mutex> G(FLock);
  TLoopBufferRec& R = FHost->LoopBuffer(FDeck);
  std::lock_guard<std::mutex> GB(R.Lock);
  A = WaveSamplesToBytes(LoopFormat(), FMarkerA);
  // B can come out at or below A when the start marker lies past the recorded end; WriteSelection
  // refuses such a selection.
  B = std::min(WaveSamplesToBytes(LoopFormat(), FMarkerB), R.Fill);
}

bool TSamplerForm::WriteSelection(const std::string& FileName) {
  int32_t A, B;
  SelectionBytes(A, B);
  if (B <= A) return false;
  TLoopBufferRec& R = FHost->LoopBuffer(FDeck);
  // The selection is copied out so that the recorder is not held while the disk writes.
  std::vector<uint8_t> Bytes;
  {
    std::lock_guard<std::mutex> GB(R.Lock);
    // The lock was released after SelectionBytes, and a new recording may have reset Fill
    // meanwhile, so the end is checked again before copying.
    B = std::min(B, R.Fill);
    if (!R.Data || B <= A) return false;
    Bytes.assign(R.Data + A, R.Data + B);
  }
  // Written beside the target and renamed over it, so a failure leaves no half file.
  const std::string Temp = FileName + ".part";
  if (WaveSaveBuffer(Temp.c_str(), LoopFormat(), Bytes.data(), int32_t(Bytes.size())) != 0) {
    DeleteFile(Temp);
    return false;
  }
  // The temporary file sits in the target's folder, so this stays a rename within one volume. An
  // existing target is replaced.
  if (!MoveFileEx(Temp.c_str(), FileName.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    DeleteFile(Temp);
    return false;
  }
  return true;
}

std::string TSamplerForm::MakeLoopFile() {
  Screen->SetCursor(crHourGlass);
  std::string Name;
  // Takes the lowest free number: with Loop1.wav and Loop3.wav present, the new file is Loop2.wav.
  for (int32_t N = 1; N <= LoopFileNameLimit; ++N) {
    const std::string Try = IncludeTrailingPathDelimiter(DataPath) + "Loop" + std::to_string(N) + ".wav";
    if (!FileExists(Try)) {
      Name = Try;
      break;
    }
  }
  // A name enters the list after a successful write, so DeleteLoopFiles removes files made by this
  // run and no others.
  if (!Name.empty() && WriteSelection(Name)) {
    std::lock_guard<std::mutex> G(LoopFilesLock);
    LoopFiles.push_back(Name);
  } else {
    Name.clear();
  }
  Screen->SetCursor(crDefault);
  return Name;
}

bool MakeLoopFileName(TSamplerForm* Form, std::string& FileName) {
  FileName = Form ? Form->MakeLoopFile() : std::string();
  return !FileName.empty();
}

void DeleteLoopFiles() {
  std::lock_guard<std::mutex> G(LoopFilesLock);
  for (const std::string& Name : LoopFiles) DeleteFile(Name);
  // Emptying the list makes a second call harmless, such as the one at program end after an
  // explicit call.
  LoopFiles.clear();
}

void TSamplerForm::btnSaveClick(TObject*) {
  TMMPTSaveDlg Dialog(this);
  Dialog.SetFilter(LoadLangStr(40));
  Dialog.DefaultExt = "wav";
  Dialog.InitialDir = AppSettings.LastFileFolder;
  // WriteSelection replaces an existing file without asking, so the question has to come from the
  // dialog.
  Dialog.SetOptions(Dialog.Options() + TMMPTOpenOptions{ptofOverwritePrompt});
  // A missing dialog hook counts as a cancelled dialog.
  if (!RunFileDialog || !RunFileDialog(&Dialog)) return;
  const std::string Name = Dialog.GetFileName();
  if (Name.empty()) return;
  // The folder is remembered before writing, so it is kept even when the save fails.
  AppSettings.LastFileFolder = ExtractFilePath(Name);
  Screen->SetCursor(crHourGlass);
  const bool Ok = WriteSelection(Name);
  Screen->SetCursor(crDefault);
  if (!Ok && ShowMessage) ShowMessage(LoadLangStr(77));
}
