#pragma once
// The cutter: the wave editor in which the user edits one title or sampler pad: its play
// range (markers A and B), up to six cue points with one chosen as the title's cue
// point, its volume and pitch. A detail view with its ruler and cue strip, an overview
// of the whole file, a scroll panel choosing the detail range; playback through its own
// DirectSound output; export of the play range or a selection as WAV, MP3 or region file.
//
// The main window runs one edit through RunCutterEdit (its RunCutter hook): create, show,
// load, set volume, panning and pitch, run until ModalResult is set, read the values back.
//
// Threads: the locator and restart timers and the output's events run in their own
// threads. The playback bookkeeping (FPlay) is one record under FPlayLock; each tick
// applies the locator and the next-cut bookkeeping as one step. The panels' locator
// setters are called outside that lock (they may be called from any thread).
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "controls/MMPanel.h"
#include "dialogs/CutterEdit.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"
#include "wave/MMMrkLst.h"

class TMMDIBCanvas;

class TMMBitmapList;
class TMMBitmapListImage;
class TMMBitmapButton;
class TMMBitmapSlider;
class TMMBinaryFile;
class TMMCustomMarkerPanel;
class TMMCutList;
class TMMDSOut;
class TMMEnhancedWave;
class TMMEnhancedWaveFile;
class TMMGauge;
class TMMHiTimer;
class TMMLabelEx;
class TMMListBox;
class TMMMarkerPanel;
class TMMPanelFill;
class TMMPTSaveDlg;
class TMMScrollPanel;
class TMMTimePanel;
class TMMTrigger;
struct TMMWaveHdr;
class TMMWaveEditor;

inline constexpr int32_t CutterMaxCuePoints = 6;
inline constexpr int32_t CutterVolumeMax = 327680;
inline constexpr int32_t CutterNoCut = std::numeric_limits<int32_t>::max();

// The display-data files the cutter built in this run; deleted at program end (or by
// DeleteCutterPeakFiles) when "DeleteDataFiles" is set.
std::vector<std::string>& CutterPeakFiles();
void DeleteCutterPeakFiles();

// FindFilterIndex: the 1-based pair of Filter ("desc|pattern|...") whose pattern holds
// Text, both upper-cased; 0 when none does.
int32_t FindFilterIndex(const std::string& Filter, const std::string& Text);

// What an export under a chosen name writes.
enum TCutterExportKind { ekWave, ekMP3, ekRegion };
// The extension (after the last dot of the file part) decides: ".cut" a region file,
// ".mp3" an MP3 when the encoder is bound, anything else a WAV under the name given.
TCutterExportKind CutterExportKind(const std::string& FileName, bool EncoderBound);
// Whether the codec library's layer-3 encoder is there (loaded on first use).
bool CutterEncoderBound();

class TCutterForm : public TForm {
  MM_DECLARE_CLASS(TCutterForm, TForm)
 public:
  explicit TCutterForm(TComponent* AOwner);
  ~TCutterForm() override;

  // Components.
  TMMBitmapList* cutterBMPList = nullptr;
  TMMBitmapListImage* imageTitleBar = nullptr;
  TMMWaveEditor* CutterView = nullptr;
  TMMTimePanel* CutterViewTimePanel = nullptr;
  TMMMarkerPanel* LocatorPanel = nullptr;
  TMMWaveEditor* FullView = nullptr;
  TMMTimePanel* FullViewTimePanel = nullptr;
  TMMScrollPanel* ScrollPanel = nullptr;
  TMMListBox* MarkerListBox = nullptr;
  TMMBitmapButton *btnPlay = nullptr, *btnStop = nullptr, *btnBack = nullptr, *btnLoop = nullptr;
  TMMBitmapButton *btnZoom = nullptr, *btnCutterKind1 = nullptr, *btnCutterKind2 = nullptr;
  TMMBitmapButton *btnAddCue = nullptr, *btnDeleteCue = nullptr, *btnSetCuePoint = nullptr;
  TMMBitmapButton *btnVolumeDown = nullptr, *btnVolumeUp = nullptr, *btnPitchDown = nullptr, *btnPitchUp = nullptr;
  TMMBitmapButton *btnOK = nullptr, *btnAbort = nullptr, *btnClose = nullptr, *btnSave = nullptr;
  TMMBitmapButton* btnCancel = nullptr;
  TMMBitmapSlider *SliderVolume = nullptr, *SliderPitch = nullptr;
  TMMLabelEx *ledVol = nullptr, *ledPitch = nullptr;
  TMMLabelEx *StatusFile = nullptr, *StatusTime = nullptr, *StatusSelected = nullptr;
  TMMLabelEx *LabelTime = nullptr, *LabelSelected = nullptr;
  TMMPanelFill* GaugePanel = nullptr;
  TMMGauge* Gauge = nullptr;
  TMMEnhancedWaveFile* WaveFile = nullptr;
  TMMDSOut* WaveOut = nullptr;
  // The MP3 export: WaveFile -> Trigger -> BinaryFile, encoding in the trigger's thread.
  TMMTrigger* Trigger = nullptr;
  TMMBinaryFile* BinaryFile = nullptr;
  TMMHiTimer *LocatorTimer = nullptr, *RestartTimer = nullptr;
  TTimer *MarkerTimer = nullptr, *ButtonTimer = nullptr;
  TPopupMenu* SelectionPopup = nullptr;
  TMenuItem *menZoom = nullptr, *menPlaySelection = nullptr, *menExportSelection = nullptr;
  TPopupMenu* MarkerPopup = nullptr;
  TMenuItem *SetCuePoint1 = nullptr, *AddMarker1 = nullptr, *DelCuePoint1 = nullptr, *MarkerSep = nullptr;
  TMenuItem *SetAMarker1 = nullptr, *SetBMarker1 = nullptr;
  TMMPTSaveDlg* SaveDialog = nullptr;

  // The window's state.
  TMMEnhancedWave* EditWave = nullptr;
  TMMEnhancedWave* CutterClipWave = nullptr;
  TMMMarkerList* CueMarkers = nullptr;
  TMMCutList* CutRegions = nullptr;
  bool Modified = false;
  TColor CueColor = 0, ActiveCueColor = 0;

  // The main window's side of one edit.
  void SetDriverID(int32_t Value);
  void SetDeviceID(int32_t Value);
  void LoadWave(TMMEnhancedWave* Wave);
  int32_t GetVolume();
  void SetVolume(int32_t Value);
  int32_t GetPanning();
  void SetPanning(int32_t Value);
  double GetPitch();
  void SetPitch(double Percent);
  bool GetLoop();
  void SetLoop(bool Value);

  // Views.
  std::string PositionToText(int32_t Pos);
  void ShowTime(int32_t Pos);
  void ShowSelectedLength(int32_t Length);
  void SetLocatorAll(int32_t Pos);
  void SetHelpLocatorAll(int32_t Pos);
  void SetMarkerAAll(int32_t Pos);
  void SetMarkerBAll(int32_t Pos);
  void ApplyPlayRange(TMMCustomMarkerPanel* Panel, bool WithPosition);
  void SetDetailRange(int32_t Min, int32_t Max);
  void LimitZoom(int32_t& Min, int32_t& Max);
  void KeepVisible(TControl* Panel, int32_t Pos, bool Following);
  void LockViews(bool Playing);
  void UnlockViews();
  void EnableTransport();
  void DisableTransport();
  void ApplyVolume();
  void ShowPitch();
  void ShowProgress(TObject* Sender, int32_t Percent, bool& Cancel);
  // The views' display-data progress, shown as the detail view's.
  void DataGenerate(TObject* Sender, int32_t Percent, bool& Cancel);
  void WaveProgress(TObject* Sender, int32_t CurByte, int32_t NumBytes, bool& Cancel);

  // Playback.
  void MapToPlayList(int32_t& Pos, int32_t& Offset);
  void Play(int32_t From, int32_t To, bool Explicit);
  void RestartAt(int32_t Pos);
  bool Playing();
  // One locator tick (the locator timer's handler); public for tests on virtual time.
  void LocatorTimerTimer(TObject* Sender);
  int32_t StartPosition();
  // Export: the range Start..End to FileName, as its extension says. False when
  // nothing was written (the edited file itself, or a write error, reported). An MP3
  // export runs on after the call, with the gauge showing, until the trigger ends it.
  bool ExportTo(const std::string& FileName, int32_t Start, int32_t End);
  // The gauge shows a loading, an export or a file being written.
  bool Busy() const { return FGaugeShows; }
  // Cancel and Esc while the gauge shows: the running job ends as cancelled.
  void RequestCancel();
  // Where messages of the export go; AppMessageBox with the error icon by default.
  std::function<void(const std::string& Text)> ShowExportError;

  // Cue points and keys.
  void InitCueMarker(int32_t Pos, bool Selected, TMarkerRecord& Marker);
  void AddCuePoint(int32_t Pos);
  void DeleteCuePoint(int32_t Index);
  void RebuildCueList();
  int32_t ListLineToMarker(int32_t Line);
  int32_t MarkerToListLine(int32_t Index);
  bool HandleKey(WORD Key);
  // Opens the cue menu's rules for a click on the cue strip (FromList false, X the
  // panel's pixel) or on the list (FromList true, Line the list line under the click).
  void PrepareMarkerPopup(bool FromList, int32_t X, int32_t Line);
  // The menu opens: prepared for the cue strip or the list line under the point it opens at.
  void MarkerPopupPopup(TObject* Sender);
  int32_t PopupMarker() const { return FPopupMarker; }
  int32_t PopupPosition() const { return FPopupPos; }
  // Shows cutter help (F1); replaced by the help window where it is built.
  std::function<void()> ShowHelp;

  // Event handlers.
  void FormActivate(TObject* Sender);
  void FormShow(TObject* Sender);
  void FormCloseQuery(TObject* Sender, bool& CanClose);
  void FormKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
  void FormKeyUp(TObject* Sender, WORD& Key, TShiftState Shift);
  void PanelLocatorChanged(TObject* Sender, int32_t& Value);
  void PanelHelpLocatorChanged(TObject* Sender, int32_t& Value);
  void PanelMarkerAChanged(TObject* Sender, int32_t& Value);
  void PanelMarkerBChanged(TObject* Sender, int32_t& Value);
  void PanelMarkersChanged(TObject* Sender, TMarkerShift Shift, int32_t& A, int32_t& B);
  void PanelTrackEnd(TObject* Sender);
  void PanelRangeChanged(TObject* Sender, int32_t Min, int32_t Max);
  void PanelMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  // The application's message hook while the window lives: a right press on a marker
  // panel during playback adds a cue point there.
  void AppMessageHook(MSG& Msg, bool& Handled);
  void PanelMouseMove(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y);
  void PanelMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void ViewSelecting(TObject* Sender, int32_t A, int32_t B);
  void ViewSelectEnd(TObject* Sender, int32_t A, int32_t B);
  void ViewZooming(TObject* Sender, int32_t Min, int32_t Max);
  void ViewZoomEnd(TObject* Sender, int32_t Min, int32_t Max);
  // A ruler chose a new grid: the views below it snap to it.
  void TimePanelGridChanged(TObject* Sender);
  void ApplyDetailGrid();
  // The separator between the channels of both views, in the cutter's colours.
  void CutterViewDrawBevel(TObject* Sender, TMMDIBCanvas* DIB, const TRect& Rect);
  void ScrollPanelTrack(TObject* Sender, int32_t Min, int32_t Max);
  void ScrollPanelTrackSize(TObject* Sender, int32_t Min, int32_t Max);
  void ScrollPanelTrackEnd(TObject* Sender, int32_t Min, int32_t Max);
  void menZoomClick(TObject* Sender);
  void menPlaySelectionClick(TObject* Sender);
  void menExportSelectionClick(TObject* Sender);
  void btnPlayClick(TObject* Sender);
  void btnStopClick(TObject* Sender);
  void btnBackClick(TObject* Sender);
  void btnLoopClick(TObject* Sender);
  void btnZoomClick(TObject* Sender);
  void btnCutterKind1Click(TObject* Sender);
  void btnVolumeDownClick(TObject* Sender);
  void btnVolumeUpClick(TObject* Sender);
  void btnPitchDownClick(TObject* Sender);
  void btnPitchUpClick(TObject* Sender);
  void btnStepMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void btnStepMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void ButtonTimerTimer(TObject* Sender);
  void SliderVolumeChange(TObject* Sender);
  void SliderPitchChange(TObject* Sender);
  void btnOKClick(TObject* Sender);
  void btnAbortClick(TObject* Sender);
  void btnCancelClick(TObject* Sender);
  void btnAddCueClick(TObject* Sender);
  void btnDeleteCueClick(TObject* Sender);
  void btnSetCuePointClick(TObject* Sender);
  void SetCuePoint1Click(TObject* Sender);
  void AddMarker1Click(TObject* Sender);
  void DelCuePoint1Click(TObject* Sender);
  void SetAMarker1Click(TObject* Sender);
  void SetBMarker1Click(TObject* Sender);
  void MarkerListBoxClick(TObject* Sender);
  void MarkerListBoxDrawItem(TWinControl* Control, int32_t Index, TRect Rect, TOwnerDrawState State);
  void MarkerListBoxDblClick(TObject* Sender);
  void MarkerListBoxMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void MarkerListBoxMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void MarkerTimerTimer(TObject* Sender);
  void CueMarkersChange(TObject* Sender);
  void CutRegionsChange(TObject* Sender);
  void RestartTimerTimer(TObject* Sender);
  void WaveOutStart(TObject* Sender);
  void WaveOutStop(TObject* Sender);
  void WaveOutLooping(TObject* Sender);
  void WaveFileLooping(TObject* Sender);
  void TriggerBufferReady(TObject* Sender, TMMWaveHdr* lpWaveHdr);
  void TriggerStop(TObject* Sender);
  void BinaryFileClose(TObject* Sender);

 private:
  void ApplySkin();
  void TranslateTexts();
  void SetupClipWave();
  void ResetToEmpty();
  std::vector<TMMCustomMarkerPanel*> MarkerPanels();
  bool IsMarkerPanel(TControl* C);
  int32_t PixelSamples();
  void MoveLocator(int32_t Pos);
  void SelectCueLineAt(int32_t Pos);
  void PlayFromMarker(int32_t Marker, int32_t Button);
  void SetSelectedCue(int32_t Marker);
  int32_t NextCutAfter(int32_t Pos);
  bool StartMP3Export(const std::string& FileName);
  void ExportProgressProc(TComponent*);
  void EndMP3Export();
  void ReportExportError(const std::string& Text);

  // The playback bookkeeping: every field under FPlayLock.
  struct TPlayState {
    int32_t StartPos = 0;
    int32_t LoopStart = 0;
    int32_t SavedStart = 0;
    int32_t SavedLoopStart = 0;
    int32_t PlayEnd = 0;
    int32_t Locator = 0;
    int64_t LastOutput = 0;
    // The output's position where the current playback (or restart) began: the output
    // counts on over pauses and restarts.
    int64_t OutputAtStart = 0;
    int32_t NextCut = -1;
    int32_t NextCutStart = CutterNoCut;
    int32_t MouseMode = 0;
    int64_t RestartTime = -1;
    int32_t RestartPos = 0;
  };
  std::recursive_mutex FPlayLock;
  TPlayState FPlay;
  TMMEnhancedWave* FPlayWave = nullptr;  // the playback wave, WaveFile's
  TMMCustomMarkerPanel* FMousePanel = nullptr;

  bool FLoading = false;
  bool FCancelRequest = false;
  bool FWasCancelled = false;
  bool FScrollResizing = false;
  bool FSettingDetail = false;  // the detail panels' own range events are ours
  bool FScrollTracking = false;
  int32_t FLastDetailWidth = -1;
  bool FKeyUsed = false;
  bool FListClicking = false;
  bool FMouseReleased = true;
  // The application's hooks before this window's, given back when it goes.
  TMessageEvent FSavedOnMessage;
  TNotifyEvent FSavedOnHint;
  TShowHintEvent FSavedOnShowHint;
  bool FMenuBlocked = false;
  TMMBitmapButton* FRepeatButton = nullptr;
  int32_t FPopupMarker = -1;
  int32_t FPopupPos = 0;
  bool FGaugeShows = false;
  bool FMP3Exporting = false;  // main thread only
  // The bytes the encoding has taken (its thread) of the range's total.
  std::atomic<int64_t> FExportBytes{0};
  int64_t FExportTotal = 0;
};

// Runs one edit of the main window: the cutter created, shown, loaded with the edit's
// file, play range and cues, run until OK or cancel, and its values returned (PlayStart
// and PlayEnd in ms). DriverID/DeviceID name the monitor output.
TCutterOutcome RunCutterEdit(TComponent* Owner, const TCutterEdit& Edit, int32_t DriverID, int32_t DeviceID);
