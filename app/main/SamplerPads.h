#pragma once
// The sampler: nine pads, each a short sample decoded whole into a driver buffer, played
// on the sampler's own engine or on a player's device. The pads own their records, the
// sampler's modes and the drag highlight; they reach the window's controls by name and
// what else they need of the window through TSamplerPadsHost.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "WindowPort.h"
#include "dialogs/SampleEdit.h"
#include "titles/TitleInfo.h"
#include "vcl/Controls.h"

class TComponent;
class TForm;
class TObject;
class TPopupMenu;
class TTimer;
class TMMBitmapButton;
class TMMBitmapLabel;
class TMMBitmapListImage;
class TMMBitmapSlider;
class TVIRurerEngine;
class TVIRurerFXChannel;

// Artist " - " title, or the one that is not empty.
std::string SamplerPadCaption(const std::string& Artist, const std::string& Title);
// A pad channel's volume in hundredths of a dB from the sampler's and the pad's faders
// (0..327680); silence gives -11000.
int32_t SamplerChannelVolume(int32_t SamplerVolume, int32_t PadVolume);
// The play range's length from a list line's start and end (ms); -1 to the file's end.
int32_t SamplerRangeLength(int32_t StartPos, int32_t EndPos);
// The keyboard's Scroll Lock toggle, which carries the scratch mode.
bool ScrollLockOn();

// What the pads need of the main window and of the other parts it holds.
class TSamplerPadsHost {
 public:
  virtual ~TSamplerPadsHost() = default;
  // The window: its controls by name, its place (the sample editor opens at its bottom
  // edge), the owner of what the pads make.
  virtual TForm* Window() = 0;
  virtual bool OpenEngineDevice(TVIRurerEngine* Engine, int32_t& Device, bool Report, bool StartSetup) = 0;
  // The title's medium is there (Changed: its path moved); a CD drive held for a pad.
  virtual bool CheckMediaPresent(TAudioFileInfo& Info, bool Ask, bool& Changed) = 0;
  virtual bool AcquireCDDrive(const std::string& Line, int32_t Kind, bool Show) = 0;
  virtual void ReleaseCDDrive(const std::string& Line, int32_t Kind) = 0;
  // Repaints what is invalid before a long step.
  virtual void UpdateScreen() = 0;
  virtual bool HasRight(int32_t Right) = 0;
  virtual void PreparePopup(TPopupMenu* Menu) = 0;
  // The file-information editor and the cutter on a pad's sample.
  virtual void EditSampleInfo(int32_t Pad) = 0;
  virtual void EditSample(int32_t Pad) = 0;
};

// One pad: its channel and button, the cue block, its own level and panning.
struct TSamplerPadRec {
  TVIRurerFXChannel* Channel = nullptr;
  TMMBitmapButton* Button = nullptr;
  TCueBlock Cues;
  int32_t Volume = UnityVolume;
  int32_t Panning = 0;
  // Set by the sample editor when it closes a playing pad: played again once reopened.
  uint8_t Restart = 0;
};

class TSamplerPads {
 public:
  // Binds the pads' channels and buttons, the sampler's engine and its timers by name.
  TSamplerPads(TWindowPort& Window, TSamplerPadsHost& Host);

  TSamplerPadRec& Pad(int32_t K) { return FPads[K]; }
  TVIRurerEngine* Engine() const { return FEngine; }

  // Loading, clearing, opening.
  // A line from the open dialog; "" when cancelled or when the file gives no line.
  std::string SelectSampleFile();
  void ClearSamplerPad(int32_t Pad);
  bool LoadSamplerPad(int32_t Pad, const std::string& Line, bool Warn, bool OpenNow);
  void StartSamplerEngine();
  // One tick of the sample timer: the next pad opened.
  void SampleTimerTick();

  // The pads' controls bound to the handlers below: the pad buttons and channels, the drop
  // target, the route buttons, the editor button, the sample sliders and the sample timer.
  void BindControls();
  void PadClick(TObject* Sender) { TriggerSamplerPad(Sender, false); }
  void PadMouseUp(TObject* Sender, TMouseButton Button, TShiftState, int32_t X, int32_t Y) {
    if (Button == mbRight) OpenPopup(Sender, X, Y);
  }
  void PadDragOver(TObject* Sender, TObject* Source, int32_t X, int32_t Y, TDragState, bool& Accept) {
    DragOver(Sender, Source, X, Y, Accept);
  }
  void PadDragDrop(TObject*, TObject* Source, int32_t, int32_t) { DragDrop(Source); }
  void EditorClick(TObject*) { OpenSampleEditor(); }
  void PanningChange(TObject*) { ApplySamplerVolume(-1); }
  void PitchSliderChange(TObject*) { PitchChange(); }
  void TimerTick(TObject*) { SampleTimerTick(); }
  // The pad menu's entries that are the pads' own (the window builds the menu).
  void PopupOpens(TObject*) { PopupPopup(); }
  void MenuPlayClick(TObject*);
  void MenuLoopClick(TObject*);
  void MenuLoadClick(TObject* Sender);
  void MenuRemoveClick(TObject*) { ClearSamplerPad(FPopupPad); }
  void MenuClearClick(TObject*);
  void MenuInfoClick(TObject*) { FHost.EditSampleInfo(FPopupPad); }
  void MenuEditClick(TObject*) { FHost.EditSample(FPopupPad); }
  void MenuSinglePlayClick(TObject*) { SetSinglePlay(!SinglePlay()); }
  void MenuScratchModeClick(TObject*) { SetScratchMode(!ScratchMode()); }
  // Routing: 0 the own device, 1 player A's, 2 player B's.
  void SetSamplerRouting(int32_t Target, bool Report);
  // The route button pressed (its Tag 11 or 12).
  void RouteButtonClick(TObject* Button);
  // The routing as stored: 1 on player A, 2 on B, 0 on its own device.
  int32_t RoutingTarget();
  bool SamplerShared();
  bool SamplerMaySound();

  // Playing.
  bool StopAllSamplerPads();
  bool SamplerPadsPlaying();
  // The pad of a pad button (any other sender does nothing).
  void TriggerSamplerPad(TObject* Button, bool ForceStop);
  // The button of pad K (nil when none).
  TMMBitmapButton* PadButton(int32_t K) { return K >= 0 && K < SamplerPadCount ? FPads[K].Button : nullptr; }
  void PlayEnd(TObject* Channel);
  void SetScratchMode(bool On);
  bool ScratchMode() const { return FScratchMode; }
  void SetSinglePlay(bool On);
  bool SinglePlay() const { return FSinglePlay; }
  void ShowSamplerIdle();

  // The pads as the command server and the remote units use them: no message boxes.
  bool PadLoaded(int32_t Pad);
  bool PadPlaying(int32_t Pad);
  void PadPlay(int32_t Pad);
  void PadStop(int32_t Pad);
  void PadSetPosition(int32_t Pad, int32_t Ms);
  bool PadLooping(int32_t Pad);
  void SetPadLooping(int32_t Pad, bool Value);
  void SetPadButtonDown(int32_t Pad, bool Down);
  // What a pad holds, as its channel and record give it (empty for an empty pad).
  TSamplerPadInfo PadInfo(int32_t Pad);
  // Every pad's channel (the routing's monitor and mute act on them).
  std::vector<TVIRurerFXChannel*> Channels();

  // Volume, panning and pitch.
  void ApplySamplerVolume(int32_t Pad);
  void VolumeChange(TObject* Slider);
  void PitchChange();

  // Dragging onto the pads: from a list box with one entry selected, or from the loop
  // recorder's wave view.
  bool AcceptedSource(TObject* Source);
  void DragOver(TObject* Sender, TObject* Source, int32_t X, int32_t Y, bool& Accept);
  void DragDrop(TObject* Source);
  // Whether a drag source is a loop recorder window's wave view, and the file written from
  // that view's selection ("" when none could be written).
  std::function<bool(TObject* Source)> LoopRecorderView;
  std::function<std::string(TObject* View)> LoopRecorderFile;

  // The pad menu: opened on a pad's button, prepared before it shows; its entries.
  TPopupMenu* Popup = nullptr;
  void OpenPopup(TObject* Button, int32_t X, int32_t Y);
  void PopupPopup();
  int32_t PopupPad() const { return FPopupPad; }
  void LoadFromDialog(int32_t Pad);

  // The sample editor: made by the dialogs, shown modally at the window's bottom edge.
  void OpenSampleEditor();
  bool EditorOpen() const { return FEditor != nullptr; }
  // Refreshes the editor's row of a slot (1..9) while it is open.
  void UpdateEditorSlot(int32_t Slot);
  std::function<TForm*()> MakeSampleEditor;
  std::function<void(int32_t Slot)> EditorSlotChanged;
  // The open dialog of "Load...": the file and the folder, in and out.
  std::function<bool(std::string& FileName, std::string& Folder)> RunSampleOpenDialog;

  // The stored sampler put on the pads and sliders (the number of stored files that are
  // missing), and collected again.
  int32_t ApplySettings();
  void CollectSettings();

  // Stops and closes every pad, its button disabled and up.
  void CloseAllPads();

  // The sampler's monitor wish (the routing's switch).
  uint8_t MonitorOn = 0;

 private:
  TComponent* Find(const std::string& Name);
  TMMBitmapSlider* Slider(const char* Name);
  TMMBitmapListImage* Lamp();
  bool Holds(int32_t Pad);
  TMMBitmapButton* DragTarget(TObject* Sender, int32_t X, int32_t Y);

  TWindowPort& FWindow;
  TSamplerPadsHost& FHost;
  TSamplerPadRec FPads[SamplerPadCount];
  TVIRurerEngine* FEngine = nullptr;
  TTimer* FSampleTimer = nullptr;
  TMMBitmapButton* FRouteA = nullptr;
  TMMBitmapButton* FRouteB = nullptr;
  bool FScratchMode = false;
  bool FSinglePlay = false;
  int32_t FPopupPad = 0;
  // The pad button lit under a drag.
  TMMBitmapButton* FDropHighlight = nullptr;
  TForm* FEditor = nullptr;
  int32_t FTimerRunning = 0;
};
