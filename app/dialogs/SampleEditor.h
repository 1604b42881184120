#pragma once
// The sample editor: the modal window in which the user edits the nine sampler pads at
// once (file, loop switch, volume, pitch and fade times, with level meters and play
// progress) and loads, saves or resets whole banks. OK keeps every change; Cancel, the
// close button and Esc put every pad back as it was when the window opened.
//
// Threads: PeakTimer ticks on the high-resolution timer's thread and only reads the pads'
// levels and positions through the host (the channels guard them) and sets meters and
// gauges through their thread-safe setters; everything else runs on the main thread.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "SampleEdit.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"

class TMMBitmapList;
class TMMBitmapListImage;
class TMMBitmapButton;
class TMMLabelEx;
class TMMBitmapSlider;
class TMMLEDGauge;
class TMMPTFileDlg;
class TMMHiTimer;

// What the editor uses of the main window beyond the bank routines' part.
class TSampleEditorHost : public TSamplerHost {
 public:
  virtual void SetPadVolume(int32_t Pad, int32_t Volume) = 0;
  virtual void SetPadPanning(int32_t Pad, int32_t Panning) = 0;
  // The channel's pitch in percent, applied at once.
  virtual void SetPadPitch(int32_t Pad, double Pitch) = 0;
  // The channel keeps its own limits: fade-in 0..range, fade-out 0..range - fade-in.
  virtual void SetPadFades(int32_t Pad, int32_t FadeIn, int32_t FadeOut) = 0;
  virtual void SetPadCues(int32_t Pad, const TCueBlock& Cues) = 0;
  // The range length in ms (GetRangeTime).
  virtual int32_t PadRangeLength(int32_t Pad) = 0;
  virtual bool PadIsPlaying(int32_t Pad) = 0;
  virtual int32_t PadPlayPosition(int32_t Pad) = 0;
  // Of the channel's first level set, the left or right value of larger magnitude.
  virtual int32_t PadLevel(int32_t Pad) = 0;
  // Closes the pad's channel so that its sample is decoded again; PlayAgain marks it to
  // be started again when the engine reopens it.
  virtual void ClosePad(int32_t Pad, bool PlayAgain) = 0;
  virtual void ApplySamplerVolume(int32_t Pad) = 0;
  // The pad button's click in the main window (trigger or stop).
  virtual void TriggerPad(int32_t Pad) = 0;
  virtual void EditSample(int32_t Pad) = 0;
  virtual void ShowSampleInfo(int32_t Pad) = 0;
  // The chosen sample's list line; "" on cancel.
  virtual std::string SelectSampleFile() = 0;
  // The channel's OnPlayEnd, swapped for the editor's while it is open.
  virtual TNotifyEvent PadPlayEnd(int32_t Pad) = 0;
  virtual void SetPadPlayEnd(int32_t Pad, TNotifyEvent Handler) = 0;
  virtual bool UserHasRight(int32_t Right) = 0;
  // The main window's two-part number captions (ShowDBLabels, ShowSignedLabels).
  virtual void ShowDBLabels(TControl* IntLabel, TControl* FracLabel, float Db) = 0;
  virtual void ShowSignedLabels(TControl* IntLabel, TControl* FracLabel, float Value) = 0;
  virtual void MainKeyDown(WORD& Key, TShiftState Shift) = 0;
  virtual void MainKeyUp(WORD& Key, TShiftState Shift) = 0;
};

// The controls of one slot, found by name and slot number.
struct TSampleSlotControls {
  TMMBitmapButton *btnLoad = nullptr, *btnPlay = nullptr, *btnEdit = nullptr, *btnLoop = nullptr;
  TMMLabelEx* labelName = nullptr;
  TMMBitmapListImage* ledLoop = nullptr;
  TMMBitmapSlider *SliderVolume = nullptr, *SliderPitch = nullptr;
  TMMLabelEx *labelVolumeInt = nullptr, *labelVolumeFloat = nullptr, *labelPitchInt = nullptr,
             *labelPitchFloat = nullptr, *labelFadeInSec = nullptr, *labelFadeInMSec = nullptr,
             *labelFadeOutSec = nullptr, *labelFadeOutMSec = nullptr;
  TMMBitmapButton *btnVolumeDown = nullptr, *btnVolumeUp = nullptr, *btnPitchDown = nullptr, *btnPitchUp = nullptr,
                  *btnFadeInDown = nullptr, *btnFadeInUp = nullptr, *btnFadeOutDown = nullptr, *btnFadeOutUp = nullptr;
  TMMLEDGauge *Level = nullptr, *Gauge = nullptr;
};

// What a slot held when the window opened.
struct TSampleSlotBackup {
  TSamplerPadInfo Pad;
  TNotifyEvent PlayEnd;
};

class TSampleEditor : public TForm {
  MM_DECLARE_CLASS(TSampleEditor, TForm)
 public:
  TSampleEditor(TComponent* AOwner, TSampleEditorHost* Host, TSampleBank* Bank);
  ~TSampleEditor() override;

  TMMBitmapList* samplerBMPList = nullptr;
  TMMBitmapListImage* sampleMainImage = nullptr;
  TMMBitmapButton *btnOK = nullptr, *btnCancel = nullptr, *btnClose = nullptr, *btnLoadSamples = nullptr,
                  *btnSaveSamples = nullptr, *btnResetSamples = nullptr;
  TCoolMenu* PopupMenu = nullptr;
  TMenuItem *menPlay = nullptr, *menLoop = nullptr, *menLoad = nullptr, *menClear = nullptr, *menInfo = nullptr,
            *menEdit = nullptr;
  TTimer *ButtonTimer = nullptr, *FadeTimer = nullptr;
  TMMHiTimer* PeakTimer = nullptr;

  const TSampleSlotControls& Slot(int32_t Index) const { return FSlots.at(size_t(Index)); }
  bool FadeChanged(int32_t Index) const { return FFadeChanged.at(size_t(Index)); }

  void LoadTexts();
  void ApplySkin();
  void UpdateSlot(int32_t Index);
  void UpdateLoopLed(int32_t Index);
  void UpdateVolumeDisplay(int32_t Index);
  void UpdatePitchDisplay(int32_t Index);
  void UpdateFadeDisplay(int32_t Index);

  void FormShow(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void FormKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
  void FormKeyUp(TObject* Sender, WORD& Key, TShiftState Shift);
  void DoPlayEnd(TObject* Sender);
  void PeakTimerTimer(TObject* Sender);
  void ButtonTimerTimer(TObject* Sender);
  void FadeTimerTimer(TObject* Sender);
  void btnLoadClick(TObject* Sender);
  void btnPlayClick(TObject* Sender);
  void btnEditClick(TObject* Sender);
  void btnLoopClick(TObject* Sender);
  void SliderVolumeChange(TObject* Sender);
  void SliderPitchChange(TObject* Sender);
  void SliderVolumeMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void SliderPitchMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void btnVolumeDownClick(TObject* Sender);
  void btnVolumeUpClick(TObject* Sender);
  void btnPitchDownClick(TObject* Sender);
  void btnPitchUpClick(TObject* Sender);
  void btnFadeInDownClick(TObject* Sender);
  void btnFadeInUpClick(TObject* Sender);
  void btnFadeOutDownClick(TObject* Sender);
  void btnFadeOutUpClick(TObject* Sender);
  void labelFadeInMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void labelFadeOutMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void btnMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void btnMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void btnLoadSamplesClick(TObject* Sender);
  void btnSaveSamplesClick(TObject* Sender);
  void btnResetSamplesClick(TObject* Sender);
  void btnOKClick(TObject* Sender);
  void btnCloseClick(TObject* Sender);
  void PopupMenuPopup(TObject* Sender);
  void menPlayClick(TObject* Sender);
  void menLoopClick(TObject* Sender);
  void menLoadClick(TObject* Sender);
  void menClearClick(TObject* Sender);
  void menInfoClick(TObject* Sender);
  void menEditClick(TObject* Sender);

  // Runs the bank dialogs; the skinned dialog by default (tests answer it).
  std::function<bool(TMMPTFileDlg* Dialog)> RunFileDialog;
  // Shows a message until confirmed (text 9, text 77); ShowTimedMessage by default.
  std::function<void(const std::string& Text)> ShowMessage;

 private:
  int32_t SlotOf(TObject* Sender) const;
  void LoadSlot(int32_t Index);
  void StepFade(int32_t Index, bool FadeIn, int32_t Step);
  void ResetFade(int32_t Index, bool FadeIn);
  void RestoreSlot(int32_t Index);

  TSampleEditorHost* FHost;
  TSampleBank* FBank;
  std::array<TSampleSlotControls, SamplerPadCount> FSlots{};
  std::array<TSampleSlotBackup, SamplerPadCount> FBackup{};
  std::array<bool, SamplerPadCount> FFadeChanged{};
  int32_t FPopupSlot = 0;
  TMMBitmapButton* FHeldButton = nullptr;
  int32_t FSliderBusy = 0;
  bool FHandlersRestored = false;
  std::mutex FPeakLock;
};

// The open editor, nil otherwise.
extern TSampleEditor* SampleEditor;
