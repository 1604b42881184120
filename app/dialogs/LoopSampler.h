#pragma once
// The loop sampler window of a deck: the deck's recorded output in a memory buffer, a
// selection between two markers, and the deck's loop channel that plays the selection
// endlessly forward, backward or back and forth, with its own volume and speed.
//
// The main window records into the deck's TLoopBufferRec (AppendLoopBlock) on the deck's
// play thread; the loop channel's feeding thread calls LoopSamplerFillBuffer. The form's
// lock guards the play position, restart flag, mode, direction, loop length, view data
// and gauge. Lock order: the form's lock, then the buffer record's lock; the recorder
// calls into the form only after it released the record's lock.
#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "dialogs/LoopBuffer.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "winmm/MMSystem.h"

class TMMBitmapList;
class TMMBitmapListImage;
class TMMBitmapButton;
class TMMBitmapLEDDigit;
class TMMMarkerPanel;
class TMMWheel;
class TVIRurerChannel;
class TMMPTFileDlg;

// The play state of a loop.
struct TLoopPlayState {
  int32_t Position = 0;   // bytes from the buffer start
  bool Restart = false;   // the next fill begins at a selection end
  int32_t Mode = 0;       // 0 forward, 1 backward, 2 back and forth
  int32_t Direction = 0;  // in mode 2: 0 forward, 1 backward
};

// Fills Len bytes of Out from the selection MarkerA..MarkerB (samples) of the Recorded
// bytes of Buffer: whole runs copied, backward runs reversed frame by frame, the rest
// silence when the selection holds fewer than 2 bytes. Never allocates.
void LoopFill(TLoopPlayState& State, const uint8_t* Buffer, int32_t Recorded, const WAVEFORMATEX* Format,
              int32_t MarkerA, int32_t MarkerB, uint8_t* Out, int32_t Len);

// What the loop sampler uses of the main window.
class TLoopSamplerHost {
 public:
  virtual ~TLoopSamplerHost() = default;
  virtual TLoopBufferRec& LoopBuffer(int32_t Deck) = 0;
  // The deck's "AudioSampler" channel; nil when the deck has none.
  virtual TVIRurerChannel* LoopChannel(int32_t Deck) = 0;
  // The deck's wave format; nil when the deck holds no file.
  virtual const WAVEFORMATEX* DeckFormat(int32_t Deck) = 0;
  // The deck channel's play cursor in bytes; -1 when the deck does not play.
  virtual int32_t DeckPlayCursor(int32_t Deck) = 0;
  // The deck's loop LED in the main window: its glyph (0 recording, 1 playing) and
  // visibility.
  virtual void SetDeckLoopLed(int32_t Deck, int32_t Glyph, bool Visible) = 0;
};

inline constexpr int32_t LoopViewColumns = 500;
inline constexpr int32_t LoopFileNameLimit = 250;

class TSamplerForm : public TForm {
  MM_DECLARE_CLASS(TSamplerForm, TForm)
 public:
  TSamplerForm(TComponent* AOwner, TLoopSamplerHost* Host, int32_t Deck);
  ~TSamplerForm() override;

  TMMBitmapList* loopBMPList = nullptr;
  TMMBitmapListImage* mainImage = nullptr;
  TMMBitmapListImage* imageTitleBar = nullptr;
  TMMBitmapListImage* imgResizeCorner = nullptr;
  TMMBitmapButton* btnClose = nullptr;
  TMMMarkerPanel* MarkerPanel = nullptr;
  TPaintBox* Oscope = nullptr;
  TMMWheel *WheelIn = nullptr, *WheelOut = nullptr, *WheelVol = nullptr, *WheelSpeed = nullptr;
  std::array<TMMBitmapLEDDigit*, 7> ledIn{}, ledOut{};
  std::array<TMMBitmapLEDDigit*, 3> ledVol{};
  std::array<TMMBitmapLEDDigit*, 4> ledSpeed{};
  TMMBitmapListImage *ledVolSign = nullptr, *ledSpeedSign = nullptr, *Gauge = nullptr, *ledState = nullptr;
  TMMBitmapButton *btnRecord = nullptr, *btnStop = nullptr, *btnPlay = nullptr, *btnSave = nullptr,
                  *btnNormal = nullptr, *btnReverse = nullptr, *btnBoth = nullptr, *btnMonitor = nullptr;
  // The step buttons in the order of their types 0..7.
  std::array<TMMBitmapButton*, 8> StepButtons{};
  TTimer* StepTimer = nullptr;
  TTimer* StatusTimer = nullptr;

  int32_t Deck() const { return FDeck; }
  const WAVEFORMATEX* LoopFormat() const { return reinterpret_cast<const WAVEFORMATEX*>(FFormat.data()); }
  int32_t LengthInSamples() const { return FLength; }
  bool MonitorOn() const { return FMonitorOn; }

  // The fill of the loop channel's output (its feeding thread).
  void FillBuffer(uint8_t* Out, int32_t Len);
  // Writes the selection to the first free "Loop" n ".wav" of the data folder; "" when
  // there is none among 250 names or writing failed (nothing is written then).
  std::string MakeLoopFile();

  void LoadTexts();
  void ApplySkin();
  void SetLoopLength(int32_t Samples);
  void SetInPoint(int32_t Value);
  void SetOutPoint(int32_t Value);
  void SetSpeed(float Value);
  void SetLoopVolume(float Db);
  void ClearScope();
  void DrawEnvelope();
  void DrawLoopWave(bool FromStart, bool WhileRecording);
  void SetLevelGauge(int32_t Percent);
  // The values of a computed column (LeftFirst, LeftSecond, RightFirst, RightSecond).
  std::array<int16_t, 4> Column(int32_t Index);

  void FormShow(TObject* Sender);
  void FormHide(TObject* Sender);
  void FormKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
  void btnRecordMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void btnStopMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void btnPlayMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void btnSaveClick(TObject* Sender);
  void btnNormalClick(TObject* Sender);
  void btnReverseClick(TObject* Sender);
  void btnBothClick(TObject* Sender);
  void btnMonitorClick(TObject* Sender);
  void btnMonitorGetGlyphIndex(TObject* Sender, bool Pressed, int32_t& Glyph);
  void btnCloseClick(TObject* Sender);
  void btnStepMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void btnMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void StepTimerTimer(TObject* Sender);
  void StatusTimerTimer(TObject* Sender);
  void WheelInChange(TObject* Sender);
  void WheelOutChange(TObject* Sender);
  void WheelVolChange(TObject* Sender);
  void WheelSpeedChange(TObject* Sender);
  void WheelPaint(TObject* Sender, TCanvas* Canvas, const TRect& Rect);
  void WheelDrawHandle(TObject* Sender, TCanvas* Canvas, const TRect& Rect, TPoint Origin, bool Focused);
  void MarkerPanelMarkerAChanged(TObject* Sender, int32_t& Value);
  void MarkerPanelMarkerBChanged(TObject* Sender, int32_t& Value);
  void OscopeMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void OscopeMouseMove(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y);
  void OscopePaint(TObject* Sender);

  // Runs the save dialog; the main window's dialog by default (tests answer it).
  std::function<bool(TMMPTFileDlg* Dialog)> RunFileDialog;
  // Shows a failed save (text 77) until confirmed; ShowTimedMessage by default.
  std::function<void(const std::string& Text)> ShowMessage;

 private:
  void SetPoint(bool Start, int32_t Value);
  void StartStep(int32_t Type);
  void StepWheel(int32_t Type, int32_t Step);
  void ShowLed(int32_t Glyph, bool Visible);
  bool WriteSelection(const std::string& FileName);
  // Selection bytes A..B of the recording (B cut to what is recorded).
  void SelectionBytes(int32_t& A, int32_t& B);

  TLoopSamplerHost* FHost;
  int32_t FDeck;
  TVIRurerChannel* FChannel = nullptr;
  std::vector<uint8_t> FFormat;
  int32_t FLength = 0;
  std::mutex FLock;
  TLoopPlayState FState;
  // Markers as the fill reads them (samples).
  int32_t FMarkerA = 0, FMarkerB = 1000;
  std::array<std::array<int16_t, 4>, LoopViewColumns> FView{};
  int32_t FColumns = 0;
  int32_t FGaugePercent = 0;
  bool FMonitorOn = false;
  bool FLedShown = false;
  int32_t FStepType = -1, FStep = 1, FIncrease = 1;
  uint32_t FLastIncrease = 0;
};

// The fill for the main window's OnLoadData handler of the deck's loop channel.
void LoopSamplerFillBuffer(TSamplerForm* Form, char* Out, int32_t Len);
// See TSamplerForm::MakeLoopFile.
bool MakeLoopFileName(TSamplerForm* Form, std::string& FileName);
// Deletes every loop file written in this run (at the program's end).
void DeleteLoopFiles();
