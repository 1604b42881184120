// The cutter window: its parts, the views kept in step, zoom and scrolling, volume and
// pitch, the progress of building display data, loading a wave, skin, texts and the
// window's life.
#include "dialogs/Cutter.h"
#include "dialogs/Help.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "controls/MMBmpBtn.h"
#include "controls/MMCtrl.h"
#include "controls/MMDispData.h"
#include "controls/MMEnhWav.h"
#include "controls/MMFill.h"
#include "controls/MMGauge.h"
#include "controls/MMLblEx.h"
#include "controls/MMLstBox.h"
#include "controls/MMPanel.h"
#include "controls/MMScroll.h"
#include "controls/MMTPanel.h"
#include "controls/MMWEdit.h"
#include "core/MMHTimer.h"
#include "core/MMUtils.h"
#include "core/MMWavFmt.h"
#include "devices/BinFile.h"
#include "devices/MMDSOut.h"
#include "devices/MMTrigg.h"
#include "dialogs/FileOpen.h"
#include "dialogs/RegionFile.h"
#include "rtl/SysUtils.h"
#include "skins/Dialoge.h"
#include "skins/Skins.h"
#include "titles/Global.h"
#include "titles/Localize.h"
#include "titles/Settings.h"
#include "visual/MMBmpLst.h"
#include "visual/MMDIBCv.h"
#include "wave/MMCutLst.h"
#include "win/Files.h"
#include "win/Windows.h"

// Runs a wave-cutting window as one blocking edit. RunCutterEdit builds the form, hands it a wave
// through LoadWave, pumps messages until the modal result is set, then reads the result back out
// of the form. Positions inside the form are sample counts; milliseconds appear at RunCutterEdit's
// border and in the time labels. Five marker panels show the same locator and A and B markers, so
// a change in one goes through the Set...All methods to the others and then through ApplyPlayRange
// into EditWave. Three of them, the detail panels, also share a shown range that goes through
// SetDetailRange, whose flag stops the panels' echo.
MM_IMPLEMENT_CLASS(TCutterForm)

namespace {

constexpr int32_t CutterClientWidth = 790;
constexpr int32_t CutterClientHeight = 480;
constexpr int32_t CutterPanelLeft = 10;
constexpr int32_t CutterPanelWidth = 769;
// The length in samples that the panels and the scroll bar get while no wave is loaded, so that
// their ranges are not empty.
constexpr int32_t CutterEmptyRange = 44100;

// The program's end deletes the display data the cutter built, when the user wants it.
struct TCutterPeakFileList {
  std::vector<std::string> Files;
  ~TCutterPeakFileList() {
    if (AppSettings.DeleteDataFiles)
      for (const std::string& F : Files) DeleteFile(F);
  }
};
// The list is a function-local static: it is made at the first call, and its destructor runs when
// the program ends. Callers get a reference and change the one list directly.
TCutterPeakFileList& PeakFileList() {
  static TCutterPeakFileList List;
  return List;
}

}  // namespace

std::vector<std::string>& CutterPeakFiles() { return PeakFileList().Files; }

// The list is emptied even when the setting forbids deleting. Files named in it up to then stay on
// disk, and the destructor at the program's end no longer knows of them.
void DeleteCutterPeakFiles() {
  if (AppSettings.DeleteDataFiles)
    for (const std::string& F : CutterPeakFiles()) DeleteFile(F);
  CutterPeakFiles().clear();
}

// Works in a fixed order: controls, wave and output components, menus, event wiring, then skin,
// texts and the shared lists. Parts made with the form as owner go away with it; EditWave,
// CutterClipWave, CueMarkers and CutRegions have no owner and are deleted in the destructor.
TCutterForm::TCutterForm(TComponent* AOwner) : TForm(AOwner) {
  SetBorderStyle(bsNone);
  SetCaption("Cutter");
  SetClientWidth(CutterClientWidth);
  SetClientHeight(CutterClientHeight);
  SetKeyPreview(true);
  cutterBMPList = new TMMBitmapList(this);
  cutterBMPList->SetName("cutterBMPList");
  imageTitleBar = PlaceControl<TMMBitmapListImage>(this, this, "imageTitleBar", 0, 0, CutterClientWidth, 15);
  btnClose = PlaceControl<TMMBitmapButton>(this, this, "btnClose", CutterClientWidth - 14, 3, 9, 9);
  LocatorPanel = PlaceControl<TMMMarkerPanel>(this, this, "LocatorPanel", CutterPanelLeft, 20, CutterPanelWidth, 16);
  CutterViewTimePanel =
      PlaceControl<TMMTimePanel>(this, this, "CutterViewTimePanel", CutterPanelLeft, 36, CutterPanelWidth, 20);
  CutterView = PlaceControl<TMMWaveEditor>(this, this, "CutterView", CutterPanelLeft, 56, CutterPanelWidth, 211);
  ScrollPanel = PlaceControl<TMMScrollPanel>(this, this, "ScrollPanel", CutterPanelLeft, 270, CutterPanelWidth, 16);
  FullViewTimePanel =
      PlaceControl<TMMTimePanel>(this, this, "FullViewTimePanel", CutterPanelLeft, 288, CutterPanelWidth, 20);
  FullView = PlaceControl<TMMWaveEditor>(this, this, "FullView", CutterPanelLeft, 308, CutterPanelWidth, 70);
  MarkerListBox = PlaceControl<TMMListBox>(this, this, "MarkerListBox", CutterPanelLeft, 384, 200, 80);
  int32_t x = 220;
  // Places a button at x and moves x on by its width plus 4, so the default 24-pixel buttons stand
  // at 220, 248, 276 and so on. The order of the calls below is the order on screen.
  auto button = [&](const std::string& Name, int32_t W = 24) {
    TMMBitmapButton* B = PlaceControl<TMMBitmapButton>(this, this, Name, x, 384, W, 20);
    x += W + 4;
    return B;
  };
  btnPlay = button("btnPlay");
  btnStop = button("btnStop");
  btnBack = button("btnBack");
  btnLoop = button("btnLoop");
  btnZoom = button("btnZoom");
  btnCutterKind1 = button("btnCutterKind1");
  btnCutterKind2 = button("btnCutterKind2");
  btnAddCue = button("btnAddCue");
  btnDeleteCue = button("btnDeleteCue");
  btnSetCuePoint = button("btnSetCuePoint");
  x = 220;
  SliderVolume = PlaceControl<TMMBitmapSlider>(this, this, "SliderVolume", 220, 410, 150, 16);
  btnVolumeDown = PlaceControl<TMMBitmapButton>(this, this, "btnVolumeDown", 374, 410, 14, 16);
  btnVolumeUp = PlaceControl<TMMBitmapButton>(this, this, "btnVolumeUp", 390, 410, 14, 16);
  ledVol = PlaceControl<TMMLabelEx>(this, this, "ledVol", 408, 410, 60, 16);
  SliderPitch = PlaceControl<TMMBitmapSlider>(this, this, "SliderPitch", 220, 430, 150, 16);
  btnPitchDown = PlaceControl<TMMBitmapButton>(this, this, "btnPitchDown", 374, 430, 14, 16);
  btnPitchUp = PlaceControl<TMMBitmapButton>(this, this, "btnPitchUp", 390, 430, 14, 16);
  ledPitch = PlaceControl<TMMLabelEx>(this, this, "ledPitch", 408, 430, 60, 16);
  LabelTime = PlaceControl<TMMLabelEx>(this, this, "LabelTime", 480, 410, 70, 14);
  StatusTime = PlaceControl<TMMLabelEx>(this, this, "StatusTime", 550, 410, 90, 14);
  LabelSelected = PlaceControl<TMMLabelEx>(this, this, "LabelSelected", 480, 428, 70, 14);
  StatusSelected = PlaceControl<TMMLabelEx>(this, this, "StatusSelected", 550, 428, 90, 14);
  StatusFile = PlaceControl<TMMLabelEx>(this, this, "StatusFile", 220, 456, 420, 14);
  // Lies over the place of StatusFile. ShowProgress hides one while it shows the other, so the two
  // must keep swapping together.
  GaugePanel = PlaceControl<TMMPanelFill>(this, this, "GaugePanel", 220, 452, 420, 22);
  Gauge = PlaceControl<TMMGauge>(GaugePanel, this, "Gauge", 2, 2, 340, 18);
  btnCancel = PlaceControl<TMMBitmapButton>(GaugePanel, this, "btnCancel", 346, 1, 70, 20);
  GaugePanel->SetVisible(false);
  btnSave = PlaceControl<TMMBitmapButton>(this, this, "btnSave", 650, 384, 130, 22);
  btnOK = PlaceControl<TMMBitmapButton>(this, this, "btnOK", 650, 420, 62, 22);
  btnAbort = PlaceControl<TMMBitmapButton>(this, this, "btnAbort", 718, 420, 62, 22);
  for (TMMBitmapButton* B : {btnLoop, btnZoom}) B->SetSwitch(true);
  // The pictures of "cutter.bml": 0 the cue list's play symbol, 1 the title strip, 2 the
  // close button, then one symbol per button and the faces of the captioned buttons.
  imageTitleBar->SetBitmapList(cutterBMPList);
  imageTitleBar->SetBitmapIndex(1);
  btnClose->SetBitmapList(cutterBMPList);
  btnClose->SetBitmapIndex(2);
  btnClose->SetNumGlyphs(3);
  const std::pair<TMMBitmapButton*, int32_t> Symbols[] = {
      {btnPlay, 3},        {btnStop, 4},        {btnBack, 5},      {btnLoop, 6},       {btnZoom, 7},
      {btnCutterKind1, 8}, {btnCutterKind2, 9}, {btnAddCue, 10},   {btnDeleteCue, 11}, {btnSetCuePoint, 12},
      {btnVolumeDown, 13}, {btnPitchDown, 13},  {btnVolumeUp, 14}, {btnPitchUp, 14},   {btnOK, 15},
      {btnAbort, 15},      {btnSave, 16},       {btnCancel, 17}};
  for (const auto& [B, Index] : Symbols) {
    B->SetBitmapList(cutterBMPList);
    B->SetBitmapIndex(Index);
    B->SetNumGlyphs(1);
  }

  WaveFile = new TMMEnhancedWaveFile(this);
  WaveFile->SetName("WaveFile");
  // This wave belongs to WaveFile and is the playback side's own. The form keeps just a pointer to
  // it, so the destructor detaches the lists from it but does not delete it.
  FPlayWave = WaveFile->EnhancedWave();
  FPlayWave->SetIOBufferSize(100000);
  // The waves and the output are set to count in samples, and so do the panels; mixing in another
  // time format would put the markers and the play range in different units.
  FPlayWave->SetTimeFormat(tfSample);
  WaveOut = new TMMDSOut(this);
  WaveOut->SetName("WaveOut");
  // Playback runs from WaveFile into WaveOut. An export takes the other path, from Trigger into
  // BinaryFile, so the two have separate outputs.
  WaveOut->SetInput(WaveFile);
  WaveOut->SetBufferSize(4096);
  WaveOut->SetTimeFormat(tfSample);
  // The output's events reach the window on the main thread, where they meet the views.
  WaveOut->SetCallBackMode(cmWindow);
  Trigger = new TMMTrigger(this);
  Trigger->SetName("Trigger");
  Trigger->SetBufferSize(4096);
  BinaryFile = new TMMBinaryFile(this);
  BinaryFile->SetName("BinaryFile");
  // An export is whole or not there: a failed write keeps nothing.
  BinaryFile->SetKeepPartial(kpNever);
  Trigger->SetOutput(BinaryFile);
  LocatorTimer = new TMMHiTimer(this);
  LocatorTimer->SetEnabled(false);
  LocatorTimer->SetInterval(50);
  LocatorTimer->SetSynchronize(true);
  RestartTimer = new TMMHiTimer(this);
  RestartTimer->SetEnabled(false);
  RestartTimer->SetInterval(1);
  RestartTimer->SetSynchronize(true);
  MarkerTimer = new TTimer(this);
  MarkerTimer->SetEnabled(false);
  MarkerTimer->SetInterval(250);
  ButtonTimer = new TTimer(this);
  ButtonTimer->SetEnabled(false);
  ButtonTimer->SetInterval(400);

  // Makes one entry owned by the form and appends it to the menu, so the order of the calls is the
  // order in the menu. A caption of "-" gives a separator line, which takes an empty handler.
  auto item = [this](TPopupMenu* Menu, const std::string& Name, const std::string& Caption, TNotifyEvent Click) {
    auto* I = new TMenuItem(this);
    I->SetName(Name);
    I->SetCaption(Caption);
    I->OnClick = Click;
    Menu->Items()->Add(I);
    return I;
  };
  SelectionPopup = new TPopupMenu(this);
  menZoom = item(SelectionPopup, "menZoom", "&Zoom Selection", TNotifyEvent(this, &TCutterForm::menZoomClick));
  item(SelectionPopup, "N1", "-", TNotifyEvent());
  menPlaySelection = item(SelectionPopup, "menPlaySelection", "&Play Selection",
                          TNotifyEvent(this, &TCutterForm::menPlaySelectionClick));
  item(SelectionPopup, "N2", "-", TNotifyEvent());
  menExportSelection = item(SelectionPopup, "menExportSelection", "&Export Selection...",
                            TNotifyEvent(this, &TCutterForm::menExportSelectionClick));
  MarkerPopup = new TPopupMenu(this);
  MarkerPopup->OnPopup = TNotifyEvent(this, &TCutterForm::MarkerPopupPopup);
  SetCuePoint1 =
      item(MarkerPopup, "SetCuePoint1", "&Set Cue Point", TNotifyEvent(this, &TCutterForm::SetCuePoint1Click));
  AddMarker1 = item(MarkerPopup, "AddMarker1", "&Add Cue Point", TNotifyEvent(this, &TCutterForm::AddMarker1Click));
  DelCuePoint1 =
      item(MarkerPopup, "DelCuePoint1", "&Delete Cue Point", TNotifyEvent(this, &TCutterForm::DelCuePoint1Click));
  AddMarker1->SetVisible(false);
  DelCuePoint1->SetVisible(false);
  MarkerSep = item(MarkerPopup, "N3", "-", TNotifyEvent());
  SetAMarker1 = item(MarkerPopup, "SetAMarker1", "Set &A Marker", TNotifyEvent(this, &TCutterForm::SetAMarker1Click));
  SetBMarker1 = item(MarkerPopup, "SetBMarker1", "Set &B Marker", TNotifyEvent(this, &TCutterForm::SetBMarker1Click));

  // Events.
  for (TMMCustomMarkerPanel* P : MarkerPanels()) {
    P->SetUseLocator(true);
    P->SetUseMarkers(true);
    // The locator may stand outside the play range (playing then starts at A).
    P->SetCorralLocator(false);
    P->OnLocatorChanged = TMarkerChangeEvent(this, &TCutterForm::PanelLocatorChanged);
    P->OnHelpLocatorChanged = TMarkerChangeEvent(this, &TCutterForm::PanelHelpLocatorChanged);
    P->OnMarkerAChanged = TMarkerChangeEvent(this, &TCutterForm::PanelMarkerAChanged);
    P->OnMarkerBChanged = TMarkerChangeEvent(this, &TCutterForm::PanelMarkerBChanged);
    P->OnMarkersChanged = TMarkersChangeEvent(this, &TCutterForm::PanelMarkersChanged);
    P->OnTrackEnd = TNotifyEvent(this, &TCutterForm::PanelTrackEnd);
    P->OnMouseDown = TMouseEvent(this, &TCutterForm::PanelMouseDown);
    P->OnMouseMove = TMouseMoveEvent(this, &TCutterForm::PanelMouseMove);
    P->OnMouseUp = TMouseEvent(this, &TCutterForm::PanelMouseUp);
  }
  // The two full-view panels are left out: they keep showing the whole wave, and a range change
  // there must not move the detail panels.
  for (TMMCustomMarkerPanel* P :
       std::initializer_list<TMMCustomMarkerPanel*>{CutterView, CutterViewTimePanel, LocatorPanel})
    P->OnRangeChanged = TRangeChangeEvent(this, &TCutterForm::PanelRangeChanged);
  for (TMMWaveEditor* V : {CutterView, FullView}) {
    V->OnSelecting = TRangeChangeEvent(this, &TCutterForm::ViewSelecting);
    V->OnSelectEnd = TRangeChangeEvent(this, &TCutterForm::ViewSelectEnd);
    V->OnZooming = TRangeChangeEvent(this, &TCutterForm::ViewZooming);
    V->OnZoomEnd = TRangeChangeEvent(this, &TCutterForm::ViewZoomEnd);
    V->OnGenerate = TMMGenerateEvent(this, &TCutterForm::DataGenerate);
    V->OnDrawBevel = TMMDrawBevelEvent(this, &TCutterForm::CutterViewDrawBevel);
    // True colours: the separator's and the skin's shades are not mapped to a palette.
    V->DIBCanvas()->SetBitsPerPixel(24);
    // Zooming is done by the form instead: ViewZoomEnd first widens a range that is too small and
    // then sets the scroll bar and the three detail panels together.
    V->SetAutoZoom(false);
    // The views leave their display data files on disk. ShowProgress notes the finished file in
    // CutterPeakFiles, and the deletion is decided there by the user's setting.
    V->SetDeleteDisplayFile(false);
  }
  for (TMMTimePanel* T : {CutterViewTimePanel, FullViewTimePanel}) {
    T->OnZooming = TMMZoomChangeEvent(this, &TCutterForm::ViewZooming);
    T->OnZoomEnd = TMMZoomChangeEvent(this, &TCutterForm::ViewZoomEnd);
    T->OnGridChanged = TNotifyEvent(this, &TCutterForm::TimePanelGridChanged);
  }
  LocatorPanel->SetSnapToGrid(true);
  LocatorPanel->SetDrawGriff(true);
  ScrollPanel->SetSizeable(true);
  ScrollPanel->OnTrack = TMMScrollChangeEvent(this, &TCutterForm::ScrollPanelTrack);
  ScrollPanel->OnTrackSize = TMMScrollChangeEvent(this, &TCutterForm::ScrollPanelTrackSize);
  ScrollPanel->OnTrackEnd = TMMScrollChangeEvent(this, &TCutterForm::ScrollPanelTrackEnd);
  btnPlay->OnClick = TNotifyEvent(this, &TCutterForm::btnPlayClick);
  btnStop->OnClick = TNotifyEvent(this, &TCutterForm::btnStopClick);
  btnBack->OnClick = TNotifyEvent(this, &TCutterForm::btnBackClick);
  btnLoop->OnClick = TNotifyEvent(this, &TCutterForm::btnLoopClick);
  btnZoom->OnClick = TNotifyEvent(this, &TCutterForm::btnZoomClick);
  btnCutterKind1->OnClick = TNotifyEvent(this, &TCutterForm::btnCutterKind1Click);
  // Both kind buttons share one handler, which tells them apart by the sender.
  btnCutterKind2->OnClick = TNotifyEvent(this, &TCutterForm::btnCutterKind1Click);
  btnAddCue->OnClick = TNotifyEvent(this, &TCutterForm::btnAddCueClick);
  btnDeleteCue->OnClick = TNotifyEvent(this, &TCutterForm::btnDeleteCueClick);
  btnSetCuePoint->OnClick = TNotifyEvent(this, &TCutterForm::btnSetCuePointClick);
  btnVolumeDown->OnClick = TNotifyEvent(this, &TCutterForm::btnVolumeDownClick);
  btnVolumeUp->OnClick = TNotifyEvent(this, &TCutterForm::btnVolumeUpClick);
  btnPitchDown->OnClick = TNotifyEvent(this, &TCutterForm::btnPitchDownClick);
  btnPitchUp->OnClick = TNotifyEvent(this, &TCutterForm::btnPitchUpClick);
  // A step button has its click handler and, on top of it, a mouse-down and mouse-up pair that
  // runs the repeat timer while the button is held.
  for (TMMBitmapButton* B : {btnVolumeDown, btnVolumeUp, btnPitchDown, btnPitchUp}) {
    B->OnMouseDown = TMouseEvent(this, &TCutterForm::btnStepMouseDown);
    B->OnMouseUp = TMouseEvent(this, &TCutterForm::btnStepMouseUp);
  }
  ButtonTimer->SetOnTimer(TNotifyEvent(this, &TCutterForm::ButtonTimerTimer));
  MarkerTimer->SetOnTimer(TNotifyEvent(this, &TCutterForm::MarkerTimerTimer));
  LocatorTimer->SetOnTimer(TNotifyEvent(this, &TCutterForm::LocatorTimerTimer));
  RestartTimer->SetOnTimer(TNotifyEvent(this, &TCutterForm::RestartTimerTimer));
  SliderVolume->OnChange = TNotifyEvent(this, &TCutterForm::SliderVolumeChange);
  SliderPitch->OnChange = TNotifyEvent(this, &TCutterForm::SliderPitchChange);
  btnOK->OnClick = TNotifyEvent(this, &TCutterForm::btnOKClick);
  btnAbort->OnClick = TNotifyEvent(this, &TCutterForm::btnAbortClick);
  btnClose->OnClick = TNotifyEvent(this, &TCutterForm::btnAbortClick);
  btnCancel->OnClick = TNotifyEvent(this, &TCutterForm::btnCancelClick);
  btnSave->OnClick = TNotifyEvent(this, &TCutterForm::menExportSelectionClick);
  MarkerListBox->SetStyle(lbOwnerDrawFixed);
  MarkerListBox->SetItemHeight(13);
  MarkerListBox->OnDrawItem = TDrawItemEvent(this, &TCutterForm::MarkerListBoxDrawItem);
  MarkerListBox->OnClick = TNotifyEvent(this, &TCutterForm::MarkerListBoxClick);
  MarkerListBox->OnDblClick = TNotifyEvent(this, &TCutterForm::MarkerListBoxDblClick);
  MarkerListBox->OnMouseDown = TMouseEvent(this, &TCutterForm::MarkerListBoxMouseDown);
  MarkerListBox->OnMouseUp = TMouseEvent(this, &TCutterForm::MarkerListBoxMouseUp);
  WaveOut->OnStart = TNotifyEvent(this, &TCutterForm::WaveOutStart);
  WaveOut->OnStop = TNotifyEvent(this, &TCutterForm::WaveOutStop);
  WaveOut->OnLooping = TNotifyEvent(this, &TCutterForm::WaveOutLooping);
  WaveFile->OnLooping = TNotifyEvent(this, &TCutterForm::WaveFileLooping);
  Trigger->OnBufferReady = TMMBufferEvent(this, &TCutterForm::TriggerBufferReady);
  Trigger->OnStop = TNotifyEvent(this, &TCutterForm::TriggerStop);
  BinaryFile->OnClose = TNotifyEvent(this, &TCutterForm::BinaryFileClose);
  OnActivate = TNotifyEvent(this, &TCutterForm::FormActivate);
  OnShow = TNotifyEvent(this, &TCutterForm::FormShow);
  OnCloseQuery = TCloseQueryEvent(this, &TCutterForm::FormCloseQuery);
  OnKeyDown = TKeyEvent(this, &TCutterForm::FormKeyDown);
  OnKeyUp = TKeyEvent(this, &TCutterForm::FormKeyUp);
  HookTitleBarDrag(imageTitleBar);

  // Creation.
  ApplySkin();
  TranslateTexts();
  // Keeps a setting outside 2 to 500 from reaching the output: 0 becomes 2 and 1000 becomes 500.
  WaveOut->SetNumBuffers(std::clamp(AppSettings.DSBufferSize, 2, 500));
  SliderVolume->SetRange(0, CutterVolumeMax);
  SliderVolume->SetPosition(CutterVolumeMax);
  // The slider counts tenths of a percent, so 200 stands for +20.0 % and one step for 0.1 %.
  SliderPitch->SetRange(-200, 200);
  SliderPitch->SetPosition(0);
  EditWave = new TMMEnhancedWave();
  EditWave->SetTimeFormat(tfSample);
  SetupClipWave();
  CueMarkers = new TMMMarkerList();
  CueMarkers->OnChange = TNotifyEvent(this, &TCutterForm::CueMarkersChange);
  CutRegions = new TMMCutList();
  CutRegions->OnChange = TNotifyEvent(this, &TCutterForm::CutRegionsChange);
  // The same two list objects are shared by pointer between EditWave, the views and the panels, so
  // one change is seen by them together. It also means that the lists must outlive their users or
  // be detached first, as the destructor does.
  EditWave->SetCutList(CutRegions);
  EditWave->SetMarkerList(CueMarkers);
  CutterView->Wave()->SetCutList(CutRegions);
  FullView->Wave()->SetCutList(CutRegions);
  for (TMMCustomMarkerPanel* P : MarkerPanels()) P->SetMarkerList(CueMarkers);
  for (TMMWaveEditor* V : {CutterView, FullView}) V->SetSelectPopup(SelectionPopup);
  LocatorPanel->SetPopupMenu(MarkerPopup);
  MarkerListBox->SetPopupMenu(MarkerPopup);
  SaveDialog = new TMMPTSaveDlg(this);
  SaveDialog->SetFilter(LoadLangStr(74));
  SaveDialog->SetFilterIndex(1);
  SaveDialog->SetOptions(TMMPTOpenOptions{ptofHideReadOnly, ptofOverwritePrompt});
  // Comes after the lists and EditWave exist, because clearing the markers and the locator goes
  // through the time labels, which ask EditWave for its format.
  ResetToEmpty();
  // The application's handlers are taken over for the window's life and kept here. AppMessageHook
  // sees the program's messages from now on, so the destructor must put the old handler back
  // before the form is gone.
  FSavedOnMessage = Application->OnMessage;
  FSavedOnHint = Application->OnHint;
  FSavedOnShowHint = Application->OnShowHint;
  Application->OnMessage = TMessageEvent(this, &TCutterForm::AppMessageHook);
  Application->OnHint = nullptr;
  Application->OnShowHint = nullptr;
}

TCutterForm::~TCutterForm() {
  // The hint handler stays empty.
  Application->OnMessage = FSavedOnMessage;
  Application->OnShowHint = FSavedOnShowHint;
  // Timers and the output are stopped first, with OnStop emptied before Close, so that closing the
  // output does not call back into a window that is being taken down.
  LocatorTimer->SetEnabled(false);
  RestartTimer->SetEnabled(false);
  WaveOut->OnStop = TNotifyEvent();
  WaveOut->Close();
  // An export still running is cancelled with the window.
  Trigger->OnBufferReady.Clear();
  // The export's handlers are removed before the chain is closed, so neither Trigger nor
  // BinaryFile reports an end to the form. Discard comes before Close, so the unfinished file is
  // given up and not completed.
  Trigger->OnStop = TNotifyEvent();
  BinaryFile->OnClose = TNotifyEvent();
  BinaryFile->Discard();
  Trigger->Close();
  Trigger->SetInput(nullptr);
  // The panels, the views and WaveFile are owned by the form and are destroyed after this body has
  // run. They must let go of the lists here, or they would hold pointers to deleted objects until
  // then.
  for (TMMCustomMarkerPanel* P : MarkerPanels()) P->SetMarkerList(nullptr);
  for (TMMEnhancedWave* W : {CutterView->Wave(), FullView->Wave(), FPlayWave}) {
    W->SetCutList(nullptr);
    W->SetMarkerList(nullptr);
  }
  EditWave->CloseFile();
  // EditWave still has both lists attached, so it is deleted while they exist; the lists follow at
  // the end.
  delete EditWave;
  // SetupClipWave made this marker list for the clip wave alone. The pointer is cleared right
  // after the delete, so the wave's own destructor finds no dead list.
  delete CutterClipWave->MarkerList();
  CutterClipWave->SetMarkerList(nullptr);
  delete CutterClipWave;
  delete CueMarkers;
  delete CutRegions;
}

std::vector<TMMCustomMarkerPanel*> TCutterForm::MarkerPanels() {
  return {LocatorPanel, CutterViewTimePanel, CutterView, FullView, FullViewTimePanel};
}

bool TCutterForm::IsMarkerPanel(TControl* C) {
  for (TMMCustomMarkerPanel* P : MarkerPanels())
    if (P == C) return true;
  return false;
}

// Prepares the wave that serves as clipboard. A clipcut.tmp left in the data folder is loaded as a
// region file; if that is absent or names no file, the wave takes clip.tmp. The file need not
// exist yet, hence SetFileMustExist(false).
void TCutterForm::SetupClipWave() {
  CutterClipWave = new TMMEnhancedWave();
  CutterClipWave->SetMarkerList(new TMMMarkerList());
  CutterClipWave->SetIgnoreFades(true);
  CutterClipWave->SetFileMustExist(false);
  // The clipboard files live in the user's data folder, never in a drive's root.
  const std::string Clip = DefaultDataFolder() + "clip.tmp", ClipCut = DefaultDataFolder() + "clipcut.tmp";
  try {
    if (FileExists(ClipCut)) LoadRegionFile(CutterClipWave, ClipCut);
    if (CutterClipWave->FileName().empty()) CutterClipWave->SetFileName(Clip);
  } catch (const Exception&) {
    // An unreadable clipboard must not keep the cutter from opening. The name is cleared, both
    // files are deleted and the wave starts over with an empty clip.tmp.
    CutterClipWave->SetFileName("");
    DeleteFile(Clip);
    DeleteFile(ClipCut);
    CutterClipWave->SetFileName(Clip);
  }
}

void TCutterForm::ApplySkin() {
  LoadSkinBitmapList(cutterBMPList, "cutter.bml");
  SetColor(BackColor);
  MarkerListBox->SetColor(ListColor);
  MarkerListBox->Font()->SetColor(ListFontColor);
  MarkerListBox->SetFocusColor(ListFocusColor);
  MarkerListBox->SetSelectedColor(ListSelectedColor);
  MarkerListBox->SetSelectedFontColor(ListSelectedFontColor);
  for (TMMLabelEx* L : {StatusFile, LabelSelected, StatusSelected, LabelTime, StatusTime})
    L->Font()->SetColor(DisplayColor);
  for (TMMCustomMarkerPanel* P : MarkerPanels()) {
    P->SetColor(ListColor);
    P->SetLocatorColor(CutterLocatorColor);
    P->SetMarkerAColor(CutterMarkerAColor);
    P->SetMarkerBColor(CutterMarkerBColor);
    P->SetGridColor(CutterGridColor);
  }
  ScrollPanel->SetColor(ListColor);
  for (TMMWaveEditor* V : {CutterView, FullView}) {
    V->SetForegroundColor(DisplayColor);
    V->SetInactiveColor(DisplayInactiveColor);
    V->SetMidLineColor(CutterMidLineColor);
    V->SetRegionColor(CutterRegionColor);
    V->SetZoomColor(CutterZoomColor);
  }
  for (TMMBitmapButton* B : {btnSave, btnOK, btnCancel, btnAbort}) B->Font()->SetColor(ButtonTextColor);
  // Kept in fields rather than set on a control, because cue markers are records in a list and
  // have no colour property here to set.
  CueColor = CutterMarkerColor;
  ActiveCueColor = CutterMarkerActiveColor;
}

void TCutterForm::TranslateTexts() {
  btnOK->SetCaption(LoadLangStr(1000));
  btnAbort->SetCaption(LoadLangStr(1001));
  btnCancel->SetCaption(LoadLangStr(1001));
  // The order is tied to the string numbers from 6105 on: entry 0, SliderVolume, takes 6105 and
  // entry 11, btnCutterKind2, takes 6116. A control put in the middle would shift the texts of
  // those behind it.
  const std::vector<TControl*> Hinted = {SliderVolume, SliderPitch, ScrollPanel,    btnAddCue,
                                         btnDeleteCue, btnStop,     btnPlay,        btnLoop,
                                         btnBack,      btnZoom,     btnCutterKind1, btnCutterKind2};
  for (size_t I = 0; I < Hinted.size(); ++I) Hinted[I]->SetHint(LoadLangStr(6105 + int32_t(I)));
  btnSave->SetCaption(LoadLangStr(6117));
  LabelTime->SetCaption(LoadLangStr(6118));
  LabelSelected->SetCaption(LoadLangStr(6119));
  btnSetCuePoint->SetHint(LoadLangStr(6120));
  MarkerListBox->SetHint(LoadLangStr(6121));
  LocatorPanel->SetHint(LoadLangStr(6122));
  LocatorPanel->SetDefaultHint(LoadLangStr(6122));
  // The time panels reuse 6114, which is also the hint of btnZoom, entry 9 in the list above.
  for (TMMTimePanel* T : {CutterViewTimePanel, FullViewTimePanel}) {
    T->SetHint(LoadLangStr(6114));
    T->SetDefaultHint(LoadLangStr(6114));
  }
  for (TMMWaveEditor* V : {CutterView, FullView}) {
    V->SetHint(LoadLangStr(6123));
    V->SetDefaultHint(LoadLangStr(6123));
  }
  // Tied to the numbers from 6127 on in the same way: menZoom takes 6127 and SetBMarker1, entry 7,
  // takes 6134.
  const std::vector<TMenuItem*> Items = {menZoom,    menPlaySelection, menExportSelection, SetCuePoint1,
                                         AddMarker1, DelCuePoint1,     SetAMarker1,        SetBMarker1};
  for (size_t I = 0; I < Items.size(); ++I) Items[I]->SetCaption(LoadLangStr(6127 + int32_t(I)));
}

// ---- the main window's side -------------------------------------------------------

void TCutterForm::SetDriverID(int32_t Value) { WaveOut->SetDriverID(Value); }
void TCutterForm::SetDeviceID(int32_t Value) { WaveOut->SetDeviceID(Value); }
int32_t TCutterForm::GetVolume() { return SliderVolume->Position(); }

// Calls ApplyVolume itself, so the output and the label are brought up to date even when the
// slider already stood at Value.
void TCutterForm::SetVolume(int32_t Value) {
  SliderVolume->SetPosition(Value);
  ApplyVolume();
}

int32_t TCutterForm::GetPanning() { return WaveOut->GetPanning(); }
void TCutterForm::SetPanning(int32_t Value) { WaveOut->SetPanning(std::clamp(Value, -10000, 10000)); }

// Works the percentage out from the output's playback rate: 48510 on a 44100 wave is 48510 * 100 /
// 44100 - 100 = 10. Without a sample rate there is nothing to compare with, and the result is 0.
double TCutterForm::GetPitch() {
  const int32_t Rate = CutterView->Wave()->GetSampleRate();
  if (Rate <= 0) return 0;
  return double(WaveOut->GetPlaybackRate()) * 100.0 / Rate - 100.0;
}

// Turns the percentage into a playback rate: +10 on a 44100 wave gives 44100 * 110 * 0.01 = 48510,
// held between 100 and 100000. Without a loaded wave the rate is left alone, so a pitch set before
// LoadWave is lost.
void TCutterForm::SetPitch(double Percent) {
  const long double Rate = CutterView->Wave()->GetSampleRate();
  if (Rate > 0) {
    const long double F = std::clamp<long double>(Rate * (Percent + 100) * 0.01L, 100, 100000);
    WaveOut->SetPlaybackRate(int32_t(std::llround(F)));
  }
  ShowPitch();
}

bool TCutterForm::GetLoop() { return btnLoop->Down(); }

void TCutterForm::SetLoop(bool Value) {
  btnLoop->SetDown(Value);
  WaveOut->SetLooping(Value);
}

// ---- views -----------------------------------------------------------------------

std::string TCutterForm::PositionToText(int32_t Pos) {
  int32_t Ms = 0;
  // The format is asked for only when EditWave has a file; otherwise the text is that of 0 ms. The
  // position is held between 0 and the wave's length, so the -1 of a cleared marker reads as 0. At
  // 44100 samples a second, 66150 gives 1500 ms.
  if (const WAVEFORMATEX* F =
          EditWave->FileOpen() || !EditWave->FileName().empty() ? EditWave->GetPWaveFormat() : nullptr)
    Ms = WaveSamplesToMs(F, std::clamp(Pos, 0, std::max(EditWave->GetDataSize(), 0)));
  return MsToTimeStrMs(Ms);
}

void TCutterForm::ShowTime(int32_t Pos) {
  StatusTime->SetCaption(PositionToText(Pos));
  StatusTime->Repaint();
}

void TCutterForm::ShowSelectedLength(int32_t Length) {
  // A selection dragged from right to left has a negative length, so its size is taken without the
  // sign.
  StatusSelected->SetCaption(PositionToText(std::abs(Length)));
  StatusSelected->Repaint();
}

// Brings the five panels, the scroll bar, the time label and the cue list to one position. It does
// not touch EditWave; callers that want playback to follow also call ApplyPlayRange.
void TCutterForm::SetLocatorAll(int32_t Pos) {
  for (TMMCustomMarkerPanel* P : MarkerPanels()) {
    P->SetLocator(Pos);
    if (Pos < 0) P->Invalidate();
  }
  ScrollPanel->SetLocator(Pos);
  ShowTime(Pos);
  // While FListClicking is set, the move came from the cue list itself, and its selected line is
  // left as the user set it.
  if (!FListClicking) SelectCueLineAt(Pos);
}

void TCutterForm::SetHelpLocatorAll(int32_t Pos) {
  for (TMMCustomMarkerPanel* P : MarkerPanels()) {
    P->SetHelpLocator(Pos);
    if (Pos < 0) P->Invalidate();
  }
  ShowTime(Pos);
}

void TCutterForm::SetMarkerAAll(int32_t Pos) {
  for (TMMCustomMarkerPanel* P : MarkerPanels()) {
    P->SetMarkerA(Pos);
    if (Pos < 0) P->Invalidate();
  }
  // LocatorPanel stands for the five panels here; they have just been given the same marker.
  ShowSelectedLength(LocatorPanel->MarkerB() - LocatorPanel->MarkerA());
  ShowTime(Pos);
}

void TCutterForm::SetMarkerBAll(int32_t Pos) {
  for (TMMCustomMarkerPanel* P : MarkerPanels()) {
    P->SetMarkerB(Pos);
    if (Pos < 0) P->Invalidate();
  }
  ShowSelectedLength(LocatorPanel->MarkerB() - LocatorPanel->MarkerA());
  ShowTime(Pos);
}

// Copies the panel's markers into EditWave. The start goes first because the position counts from
// it: with A at 2000 and the locator at 5000, the position is 3000. When the wave refuses a value,
// the steps after it are skipped.
void TCutterForm::ApplyPlayRange(TMMCustomMarkerPanel* Panel, bool WithPosition) {
  try {
    EditWave->SetPlayStart(Panel->MarkerA());
    if (WithPosition) EditWave->SetPosition(Panel->Locator() - EditWave->GetPlayStart());
    EditWave->SetPlayEnd(Panel->MarkerB());
  } catch (const EMMWaveError&) {
    // The panels keep the markers the user set.
  }
}

void TCutterForm::PanelLocatorChanged(TObject* Sender, int32_t& Value) {
  SetLocatorAll(Value);
  ApplyPlayRange(static_cast<TMMCustomMarkerPanel*>(Sender), true);
}

void TCutterForm::PanelHelpLocatorChanged(TObject*, int32_t& Value) { SetHelpLocatorAll(Value); }

void TCutterForm::PanelMarkerAChanged(TObject* Sender, int32_t& Value) {
  SetMarkerAAll(Value);
  ApplyPlayRange(static_cast<TMMCustomMarkerPanel*>(Sender), true);
  Modified = true;
}

void TCutterForm::PanelMarkerBChanged(TObject* Sender, int32_t& Value) {
  SetMarkerBAll(Value);
  ApplyPlayRange(static_cast<TMMCustomMarkerPanel*>(Sender), true);
  Modified = true;
}

// Handles both markers being moved as a pair. The marker the pair was moved by is set last,
// because each setter writes its position to the time label and the last one stays visible. With
// another kind of shift the positions are not passed on; the edit is just marked as modified.
void TCutterForm::PanelMarkersChanged(TObject* Sender, TMarkerShift Shift, int32_t& A, int32_t& B) {
  if (Shift == msPairByA) {
    SetMarkerBAll(B);
    SetMarkerAAll(A);
  } else if (Shift == msPairByB) {
    SetMarkerAAll(A);
    SetMarkerBAll(B);
  } else {
    Modified = true;
    return;
  }
  ApplyPlayRange(static_cast<TMMCustomMarkerPanel*>(Sender), true);
}

// During a drag the markers move but the views' active range stays. It is brought up to the
// markers once here, at the end of the drag.
void TCutterForm::PanelTrackEnd(TObject*) {
  for (TMMWaveEditor* V : {CutterView, FullView}) {
    V->SetActiveRange(LocatorPanel->MarkerA(), LocatorPanel->MarkerB(), false);
    V->Invalidate();
  }
}

// SetDetailRange itself makes the panels report a range change, so FSettingDetail breaks that
// circle. During a resize drag ScrollPanelTrackSize sets the range, and the panels' own reports
// are ignored.
void TCutterForm::PanelRangeChanged(TObject*, int32_t Min, int32_t Max) {
  if (!FScrollResizing && !FSettingDetail) SetDetailRange(Min, Max);
}

// Gives the three detail panels the same shown range and repaints them at once. The scroll bar is
// not moved here; callers whose range did not come from it also call SetSlider.
void TCutterForm::SetDetailRange(int32_t Min, int32_t Max) {
  FSettingDetail = true;
  for (TMMCustomMarkerPanel* P :
       std::initializer_list<TMMCustomMarkerPanel*>{CutterView, LocatorPanel, CutterViewTimePanel}) {
    P->SetDisplayX(Min, Max);
    P->Repaint();
  }
  FSettingDetail = false;
}

void TCutterForm::ViewSelecting(TObject*, int32_t A, int32_t B) {
  for (TMMWaveEditor* V : {CutterView, FullView}) V->SetSelection(A, B, true);
  ShowTime(B);
  ShowSelectedLength(B - A);
}

// After the drag the length label goes back from the selection to the distance between the A and B
// markers.
void TCutterForm::ViewSelectEnd(TObject*, int32_t A, int32_t B) {
  for (TMMWaveEditor* V : {CutterView, FullView}) V->SetSelection(A, B, true);
  ShowSelectedLength(LocatorPanel->MarkerB() - LocatorPanel->MarkerA());
}

void TCutterForm::ViewZooming(TObject*, int32_t Min, int32_t Max) {
  ShowTime(Max);
  ShowSelectedLength(Max - Min);
}

// A zoom drawn from right to left arrives with Min above Max. LimitZoom needs that direction to
// know which end to move, so the two are put in order only afterwards.
void TCutterForm::ViewZoomEnd(TObject*, int32_t Min, int32_t Max) {
  LimitZoom(Min, Max);
  ScrollPanel->SetSlider(std::min(Min, Max), std::max(Min, Max));
  SetDetailRange(std::min(Min, Max), std::max(Min, Max));
}

// The time panel chooses the grid width and the views next to it copy it, so their lines meet.
// While the scroll bar is being resized the detail grid is held back; ScrollPanelTrackEnd catches
// up on it.
void TCutterForm::TimePanelGridChanged(TObject* Sender) {
  if (Sender == FullViewTimePanel) {
    FullView->SetGridWidthX(FullViewTimePanel->GridWidthX());
  } else if (Sender == CutterViewTimePanel && !FScrollResizing) {
    ApplyDetailGrid();
  }
}

void TCutterForm::ApplyDetailGrid() {
  CutterView->SetGridWidthX(CutterViewTimePanel->GridWidthX());
  LocatorPanel->SetGridWidthX(CutterViewTimePanel->GridWidthX());
}

void TCutterForm::CutterViewDrawBevel(TObject*, TMMDIBCanvas* DIB, const TRect& Rect) {
  // Three one-pixel lines from light to dark, drawn from the top edge downwards.
  const TColor Rows[3] = {TColor(0xBFA090), TColor(0x6F504F), TColor(0x402F2F)};
  for (int32_t K = 0; K < 3; ++K) {
    DIB->SetDrawColor(Rows[K]);
    DIB->DIBHLine(Rect.left, Rect.right, Rect.top + K);
  }
}

// Widens a zoom that is too narrow to W samples: one per pixel for PCM, 1.5 seconds for other
// formats, 66150 at 44100. With W 760 and a range end of 44100, 44000 to 44050 first becomes 44000
// to 44760 and is then moved back to 43340 to 44100.
void TCutterForm::LimitZoom(int32_t& Min, int32_t& Max) {
  int32_t W = CutterView->Width() - 2 * CutterView->GetBevelExtent();
  if (EditWave->GetFormatTag() != WAVE_FORMAT_PCM) {
    const WAVEFORMATEX* F = EditWave->GetPWaveFormat();
    W = F ? int32_t(int64_t(F->nSamplesPerSec) * 1500 / 1000) : W;
  }
  const int32_t RangeMax = LocatorPanel->RangeMaxX();
  if (Max >= Min) {
    Max = std::max(Max, Min + W);
    if (Max > RangeMax) {
      Min -= Max - RangeMax;
      Max = RangeMax;
    }
  } else {
    // The same for a zoom drawn leftwards, where Max is the lower end: with W 760, 500 to 400
    // becomes 500 to -260 and is moved up to 760 to 0.
    Max = std::min(Max, Min - W);
    if (Max < 0) {
      Min -= Max;
      Max = 0;
    }
  }
}

void TCutterForm::ScrollPanelTrack(TObject*, int32_t Min, int32_t Max) {
  FScrollTracking = true;
  SetDetailRange(Min, Max);
}

// Limits the range for the panels and the caption, but Min and Max are copies, so the slider keeps
// the size the user is dragging. ScrollPanelTrackEnd settles it.
void TCutterForm::ScrollPanelTrackSize(TObject*, int32_t Min, int32_t Max) {
  FScrollResizing = true;
  LimitZoom(Min, Max);
  ScrollPanel->SetCaption(PositionToText(Max - Min));
  SetDetailRange(Min, Max);
}

// Ends both kinds of drag. After a resize the grid that was held back is applied. A range narrower
// than one sample per pixel is widened to the right, or moved left if it would pass the end, and
// the slider is set to match.
void TCutterForm::ScrollPanelTrackEnd(TObject*, int32_t Min, int32_t Max) {
  const int32_t Width = Max - Min;
  if (FScrollResizing) {
    ApplyDetailGrid();
  } else if (Width != FLastDetailWidth) {
    CutterViewTimePanel->SetDisplayX(Min, Max);
  }
  FLastDetailWidth = Width;
  const int32_t Inner = CutterView->Width() - 2 * CutterView->GetBevelExtent();
  if (Width < Inner) {
    Max = Min + Inner;
    const int32_t RangeMax = LocatorPanel->RangeMaxX();
    if (Max > RangeMax) {
      Min = std::max(0, Min - (Max - RangeMax));
      Max = RangeMax;
    }
    SetDetailRange(Min, Max);
    ScrollPanel->SetSlider(Min, Max);
  } else {
    SetDetailRange(Min, Max);
  }
  ScrollPanel->SetCaption(PositionToText(Max - Min));
  // The flags fall only now, so the range changes made above are not answered by PanelRangeChanged
  // when a resize ends.
  FScrollResizing = false;
  FScrollTracking = false;
}

// Scrolls the detail panels when Pos nears or leaves their edge. The full-view controls show the
// whole wave and need nothing; a control that is no marker panel is turned away before the cast.
// The width of the shown range, D, is kept throughout.
void TCutterForm::KeepVisible(TControl* Control, int32_t Pos, bool Following) {
  if (Control == FullView || Control == FullViewTimePanel || !IsMarkerPanel(Control)) return;
  auto* Panel = static_cast<TMMCustomMarkerPanel*>(Control);
  const int32_t X = Panel->PosToPixel(Pos);
  const int32_t Lo = Panel->DispMinX(), Hi = Panel->DispMaxX(), D = Hi - Lo;
  const int32_t RangeMax = Panel->RangeMaxX();
  auto place = [&](int32_t Start) {
    // The start is held between 0 and RangeMax - D, so the range stays inside the wave. When the
    // wave is shorter than D, the start is 0.
    Start = std::clamp(Start, 0, std::max(RangeMax - D, 0));
    ScrollPanel->SetSlider(Start, Start + D);
    SetDetailRange(Start, Start + D);
  };
  const int32_t Width = Panel->Width();
  if (Following) {
    if (X > Width - 5) {
      const WAVEFORMATEX* F = EditWave->GetPWaveFormat();
      const bool Fine = CutterView->DirectData() && F && WaveSamplesToMs(F, D) <= 200;
      // Turns the page while following: with D 10000 and Pos 50000 the new range is 48000 to
      // 58000, leaving four fifths of it ahead. When the view draws straight from the wave and
      // shows at most 200 ms, Pos is put in the middle instead, 45000 to 55000.
      place(Fine ? Pos + D / 2 - D : Pos + 4 * D / 5 - D);
    } else if (X < 0) {
      place(Pos);
    }
    return;
  }
  bool Moved = false;
  // Without following, the view is centred on Pos at either edge, unless it already shows that end
  // of the wave and scrolling would gain nothing.
  if (X > Width - 5 && Hi < RangeMax) {
    place(Pos + D / 2 - D);
    Moved = true;
  } else if (X <= 4 && Lo > 0) {
    place(Pos - D / 2);
    Moved = true;
  }
  if (Moved) {
    // The view has jumped under a mouse that is dragging, so the pointer is moved to the new place
    // of Pos and keeps its height. Drags in the full-view controls are left alone, since those did
    // not scroll.
    const HWND Capture = GetCapture();
    if (Capture && Capture != FullView->Handle() && Capture != FullViewTimePanel->Handle()) {
      POINT P{0, 0};
      GetCursorPos(&P);
      const TPoint At = Panel->ClientToScreen(TPoint{Panel->PosToPixel(Pos), 0});
      SetCursorPos(At.x, P.y);
    }
  }
}

// Locks in two ways. While playing, the panels stay enabled but are locked and lose their hints
// and menus. Otherwise, during loading or building display data, the views and the scroll bar are
// disabled outright. UnlockViews lifts both.
void TCutterForm::LockViews(bool Playing) {
  if (Playing) {
    for (TMMCustomMarkerPanel* P : MarkerPanels()) {
      P->SetLocked(true);
      P->SetShowHint(false);
      P->SetPopupMenu(nullptr);
      P->SetCursor(crDefault);
    }
    for (TMMWaveEditor* V : {CutterView, FullView}) V->SetSelectPopup(nullptr);
    return;
  }
  for (TControl* C : std::initializer_list<TControl*>{LocatorPanel, CutterViewTimePanel, CutterView, FullView,
                                                      FullViewTimePanel, ScrollPanel})
    C->SetEnabled(false);
}

void TCutterForm::UnlockViews() {
  for (TControl* C : std::initializer_list<TControl*>{LocatorPanel, CutterViewTimePanel, CutterView, FullView,
                                                      FullViewTimePanel, ScrollPanel})
    C->SetEnabled(true);
  // This also enables btnPlay, so LoadWave sets that button again afterwards to suit the output
  // devices.
  EnableTransport();
  for (TMMCustomMarkerPanel* P : MarkerPanels()) {
    P->SetLocked(false);
    P->SetShowHint(true);
  }
  LocatorPanel->SetPopupMenu(MarkerPopup);
  for (TMMWaveEditor* V : {CutterView, FullView}) V->SetSelectPopup(SelectionPopup);
}

void TCutterForm::EnableTransport() {
  for (TMMBitmapButton* B : {btnStop, btnPlay, btnBack, btnLoop, btnZoom, btnCutterKind1, btnCutterKind2})
    B->SetEnabled(true);
}

void TCutterForm::DisableTransport() {
  for (TMMBitmapButton* B : {btnStop, btnPlay, btnBack, btnLoop, btnZoom, btnCutterKind1, btnCutterKind2})
    B->SetEnabled(false);
}

void TCutterForm::btnZoomClick(TObject*) {
  for (TMMWaveEditor* V : {CutterView, FullView}) V->SetZoom(btnZoom->Down());
}

// Only btnCutterKind2 as sender selects the spikes; another sender gives lines. RunCutterEdit
// calls this directly with one of the buttons to bring back the last kind.
void TCutterForm::btnCutterKind1Click(TObject* Sender) {
  const bool Peaks = Sender == btnCutterKind2;
  btnCutterKind1->SetDown(!Peaks);
  btnCutterKind2->SetDown(Peaks);
  for (TMMWaveEditor* V : {CutterView, FullView}) V->SetKind(Peaks ? ekSpikes : ekLines);
}

void TCutterForm::menZoomClick(TObject*) {
  // The selection may have been made from right to left, so its ends are put in order first. With
  // no selection or an empty one nothing happens.
  const int32_t A = std::min(CutterView->SelStart(), CutterView->SelEnd());
  const int32_t B = std::max(CutterView->SelStart(), CutterView->SelEnd());
  if (A < 0 || B <= A) return;
  ScrollPanel->SetSlider(A, B);
  SetDetailRange(A, B);
}

// ---- volume and pitch ------------------------------------------------------------

void TCutterForm::ApplyVolume() {
  const double DB = ValueToDB(SliderVolume->Position(), CutterVolumeMax);
  // The output takes hundredths of a decibel: -6.0 dB is passed on as -600.
  WaveOut->SetVolume(int32_t(DB * 100));
  ledVol->SetCaption(Format("%1.1f dB", DB));
}

void TCutterForm::SliderVolumeChange(TObject*) { ApplyVolume(); }

void TCutterForm::btnVolumeDownClick(TObject*) {
  const double DB = ValueToDB(SliderVolume->Position(), CutterVolumeMax);
  // One click lowers the level by 0.1 dB. Below -77 dB the slider goes straight to its lowest
  // position.
  SliderVolume->SetPosition(DB >= -77 ? ScaleByDB(CutterVolumeMax, DB - 0.1) : SliderVolume->MinValue());
  ApplyVolume();
}

void TCutterForm::btnVolumeUpClick(TObject*) {
  const double DB = ValueToDB(SliderVolume->Position(), CutterVolumeMax);
  // The way back up: from below -77 dB the level jumps to -76 dB, and from there on a click adds
  // 0.1 dB.
  SliderVolume->SetPosition(ScaleByDB(CutterVolumeMax, DB >= -77 ? DB + 0.1 : -76));
  ApplyVolume();
}

void TCutterForm::ShowPitch() {
  const double P = GetPitch();
  // The handler is taken off while the slider moves. Otherwise the new position would come back
  // through SliderPitchChange, and a pitch of 3.14 % would be overwritten by the slider's rounded
  // 3.1 %.
  const TNotifyEvent Saved = SliderPitch->OnChange;
  SliderPitch->OnChange = TNotifyEvent();
  SliderPitch->SetPosition(int32_t(std::lround(P * 10)));
  SliderPitch->OnChange = Saved;
  ledPitch->SetCaption(Format("%1.1f %%", P));
}

void TCutterForm::SliderPitchChange(TObject*) { SetPitch(SliderPitch->Position() / 10.0); }

// Moving the slider is enough: its change event carries the new value through SliderPitchChange to
// SetPitch.
void TCutterForm::btnPitchDownClick(TObject*) { SliderPitch->SetPosition(SliderPitch->Position() - 1); }
void TCutterForm::btnPitchUpClick(TObject*) { SliderPitch->SetPosition(SliderPitch->Position() + 1); }

void TCutterForm::btnStepMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  if (Button != mbLeft) return;
  FRepeatButton = static_cast<TMMBitmapButton*>(Sender);
  // The first repeat comes after 400 ms, so a short click is not doubled. ButtonTimerTimer then
  // shortens the interval to 50 ms, which is why it is set afresh on each press.
  ButtonTimer->SetInterval(400);
  ButtonTimer->SetEnabled(true);
}

void TCutterForm::btnStepMouseUp(TObject*, TMouseButton, TShiftState, int32_t, int32_t) {
  ButtonTimer->SetEnabled(false);
  FRepeatButton = nullptr;
}

void TCutterForm::ButtonTimerTimer(TObject*) {
  ButtonTimer->SetInterval(50);
  if (FRepeatButton && FRepeatButton->OnClick) FRepeatButton->OnClick(FRepeatButton);
}

// ---- progress --------------------------------------------------------------------

void TCutterForm::ShowProgress(TObject* Sender, int32_t Percent, bool& Cancel) {
  // Cancelling means different things by sender. When a wave editor's data is being built, a
  // cancel ends the whole edit; for another sender it ends that work alone and the views are
  // unlocked again.
  const bool Editor = dynamic_cast<TMMWaveEditor*>(Sender) != nullptr;
  // The first report below 100 opens the gauge and clears the cancel flags of an earlier run. A
  // report of 100 with no gauge open goes directly to the closing part.
  if (Percent != 100 && !FGaugeShows) {
    FCancelRequest = false;
    FWasCancelled = false;
    if (Editor) Gauge->SetCaption(LoadLangStr(6100));
    LockViews(false);
    Gauge->SetProgress(0);
    for (TMMBitmapButton* B : {btnOK, btnSave, btnAbort}) B->SetEnabled(false);
    StatusFile->SetVisible(false);
    GaugePanel->SetVisible(true);
    FGaugeShows = true;
  }
  Gauge->SetProgress(Percent);
  if (Percent == 100 || FCancelRequest) {
    // The request is passed back to the sender through Cancel and kept in FWasCancelled, which
    // LoadWave checks once the views have returned.
    Cancel = FCancelRequest;
    FWasCancelled = FCancelRequest;
    GaugePanel->SetVisible(false);
    FGaugeShows = false;
    StatusFile->SetVisible(true);
    for (TMMBitmapButton* B : {btnOK, btnSave, btnAbort}) B->SetEnabled(true);
    if (!(Editor && FWasCancelled)) UnlockViews();
    if (Editor && FWasCancelled) SetModalResult(mrCancel);
    if (Editor && !FWasCancelled && !CutterView->Wave()->FileName().empty()) {
      const std::string Data = GetDisplayDataFileName(CutterView->Wave()->FileName());
      auto& Files = CutterPeakFiles();
      // The display data file is noted once, and only if it really exists, so that it can be
      // deleted later.
      if (FileExists(Data) && std::find(Files.begin(), Files.end(), Data) == Files.end()) Files.push_back(Data);
    }
  }
  // Lets the window repaint and take a click on the cancel button during the work. A request made
  // here is seen at the next report.
  Application->ProcessMessages();
}

// Passes CutterView whichever view reports, so both count as an editor.
void TCutterForm::DataGenerate(TObject*, int32_t Percent, bool& Cancel) { ShowProgress(CutterView, Percent, Cancel); }

void TCutterForm::btnCancelClick(TObject*) { RequestCancel(); }

// ---- loading ---------------------------------------------------------------------

void TCutterForm::ResetToEmpty() {
  // The file is dropped first, so the time texts written by the marker calls below find no format.
  EditWave->SetFileName("");
  for (TMMCustomMarkerPanel* P : MarkerPanels()) P->SetRangeMaxX(CutterEmptyRange);
  for (TMMCustomMarkerPanel* P : std::initializer_list<TMMCustomMarkerPanel*>{FullView, FullViewTimePanel})
    P->SetDisplayX(0, CutterEmptyRange);
  SetDetailRange(0, CutterEmptyRange);
  ScrollPanel->SetRange(0, CutterEmptyRange);
  ScrollPanel->SetSlider(0, CutterEmptyRange);
  SetMarkerAAll(-1);
  SetLocatorAll(-1);
  SetMarkerBAll(-1);
  for (TMMWaveEditor* V : {CutterView, FullView}) V->Wave()->SetFileName("");
  // Comes after the markers and the locator, because setting those writes to the time and length
  // labels.
  for (TMMLabelEx* L : {StatusFile, StatusTime, StatusSelected}) L->SetCaption("");
  Modified = false;
}

// Takes the file name, play range, position, cuts and cues from Wave and shows them in the views.
// On a failure the window is put back to empty and the exception goes on to the caller; after a
// cancel the method returns quietly.
void TCutterForm::LoadWave(TMMEnhancedWave* Wave) {
  BringToFront();
  FLoading = true;
  try {
    LockViews(false);
    SetMarkerAAll(-1);
    SetLocatorAll(-1);
    SetMarkerBAll(-1);
    DisableTransport();
    btnPlay->SetEnabled(false);
    btnStop->SetEnabled(false);
    for (TMMWaveEditor* V : {CutterView, FullView}) V->Wave()->SetFileName("");
    EditWave->SetFileName("");
    CutRegions->Clear();
    CueMarkers->Clear();
    FWasCancelled = false;
    EditWave->SetFileName(Wave->FileName());
    const int32_t N = EditWave->GetDataSize();
    EditWave->SetPlayStart(Wave->GetPlayStart());
    EditWave->SetPlayEnd(Wave->GetPlayEnd());
    EditWave->SetPosition(Wave->GetPosition());
    // The panels get the new length before markers and locator are set, so those positions fall
    // inside the range.
    for (TMMCustomMarkerPanel* P : MarkerPanels()) P->SetRangeMaxX(N);
    ScrollPanel->SetRange(0, N);
    SetMarkerAAll(EditWave->GetPlayStart());
    // The wave's position counts from its play start, the locator from the beginning of the file:
    // a start of 1000 and a position of 200 put the locator at 1200.
    SetLocatorAll(EditWave->GetPlayStart() + EditWave->GetPosition());
    SetMarkerBAll(EditWave->GetPlayEnd());
    for (TMMCustomMarkerPanel* P : std::initializer_list<TMMCustomMarkerPanel*>{FullView, FullViewTimePanel})
      P->SetDisplayX(0, N);
    for (TMMTimePanel* T : {CutterViewTimePanel, FullViewTimePanel}) T->SetWaveFormat(EditWave->GetPWaveFormat());
    CutterView->SetGridWidthX(CutterViewTimePanel->GridWidthX());
    LocatorPanel->SetGridWidthX(CutterViewTimePanel->GridWidthX());
    FullView->SetGridWidthX(FullViewTimePanel->GridWidthX());
    ScrollPanel->SetSlider(0, N);
    SetDetailRange(0, N);
    StatusFile->SetCaption(" " + UpperCase(ExtractFileName(EditWave->FileName())));
    ShowTime(0);
    ShowSelectedLength(LocatorPanel->MarkerB() - LocatorPanel->MarkerA());
    // Lets the window paint the new state before the views start what may be a long build.
    Application->ProcessMessages();
    // Building the display data reports through DataGenerate to ShowProgress, which records a
    // cancel in FWasCancelled. Abort then raises the silent exception that leads to the cleanup
    // below.
    for (TMMWaveEditor* V : {CutterView, FullView}) V->SetWave(EditWave);
    if (FWasCancelled) Abort();
    ApplyPlayRange(CutterView, true);
    for (TMMWaveEditor* V : {CutterView, FullView})
      V->SetActiveRange(LocatorPanel->MarkerA(), LocatorPanel->MarkerB(), true);
    if (Wave->CutList()) CutRegions->Assign(Wave->CutList());
    if (Wave->MarkerList()) CueMarkers->Assign(Wave->MarkerList());
    UnlockViews();
    // Must follow UnlockViews, which enables the button regardless of devices. Without an output
    // device there is nothing to play on.
    btnPlay->SetEnabled(WaveOut->GetNumDevs() > 0);
    btnStop->SetEnabled(true);
    // Cleared at the end, so that nothing the loading itself did counts as a change by the user.
    Modified = false;
  } catch (...) {
    FLoading = false;
    // Tells a cancel from a real error. A cancel has already set the modal result to mrCancel in
    // ShowProgress, so RunCutterEdit's loop ends without an error being raised.
    const bool Cancelled = FWasCancelled;
    ResetToEmpty();
    UnlockViews();
    if (!Cancelled) throw;
    return;
  }
  FLoading = false;
}

// ---- activation and closing ------------------------------------------------------

void TCutterForm::FormActivate(TObject*) {
  // Once per run, while the setting asks for it.
  static bool ShownThisRun = false;
  if (!ShownThisRun && AppSettings.CutterFirstRun) {
    // Both flags are set before the message appears: closing it activates this window again, and
    // the text would otherwise come up once more.
    ShownThisRun = true;
    AppSettings.CutterFirstRun = false;
    ShowErrorDlg(LoadLangStr(30));
  }
}

void TCutterForm::FormShow(TObject*) {
  const bool Peaks = CutterView->Kind() == ekSpikes;
  btnCutterKind1->SetDown(!Peaks);
  btnCutterKind2->SetDown(Peaks);
}

// Does not close the window itself. Setting the modal result ends the loop in RunCutterEdit, which
// then hides the form and reads it.
void TCutterForm::btnOKClick(TObject*) {
  LocatorTimer->SetEnabled(false);
  WaveOut->Stop();
  SetModalResult(mrOk);
}

void TCutterForm::btnAbortClick(TObject*) {
  // While the gauge shows, btnAbort is disabled but btnClose is not, so a click there cancels the
  // running work instead of closing the window under it.
  if (FGaugeShows)
    RequestCancel();
  else
    Close();
}

void TCutterForm::FormCloseQuery(TObject*, bool& CanClose) {
  LocatorTimer->SetEnabled(false);
  RestartTimer->SetEnabled(false);
  WaveOut->Stop();
  // The window is shown without ShowModal, so a close by other means than OK has to set a result
  // here; otherwise the loop in RunCutterEdit would go on waiting.
  if (ModalResult() != mrOk) SetModalResult(mrCancel);
  CanClose = true;
}

// ---- the main window's edit ------------------------------------------------------

namespace {
// What the last edit left: its file, the part of it the detail view showed, and the
// views' kind.
struct TCutterMemory {
  std::string FileName;
  // The zeros fail the MinX < MaxX test in RunCutterEdit, so the first edit restores no range.
  int32_t MinX = 0, MaxX = 0;
  bool Peaks = false;
} CutterMemory;
}  // namespace

// Runs one edit from start to end and returns when the user is done. Edit's times are in
// milliseconds and are turned into samples for the form, and back again for the outcome. The form
// is destroyed on return, also when loading raises an exception.
TCutterOutcome RunCutterEdit(TComponent* Owner, const TCutterEdit& Edit, int32_t DriverID, int32_t DeviceID) {
  TCutterOutcome Out;
  std::unique_ptr<TCutterForm> Form(new TCutterForm(Owner));
  // At the bottom of the main window, centred on it.
  if (auto* Main = dynamic_cast<TControl*>(Owner))
    Form->SetBounds(Main->Left() + (Main->Width() - Form->Width()) / 2, Main->Top() + Main->Height() - Form->Height(),
                    Form->Width(), Form->Height());
  Form->btnCutterKind1Click(CutterMemory.Peaks ? Form->btnCutterKind2 : Form->btnCutterKind1);
  // F1 answers with the cutter's help screen, as the first-run text promises.
  Form->ShowHelp = ShowCutterHelp;
  Form->Show();
  Form->SetDriverID(DriverID);
  Form->SetDeviceID(DeviceID);
  TMMEnhancedWave Wave;
  Wave.SetTimeFormat(tfSample);
  TMMMarkerList Markers;
  Wave.SetMarkerList(&Markers);
  Wave.SetFileName(Edit.FileName);
  const WAVEFORMATEX* F = Wave.GetPWaveFormat();
  // The product needs 64 bits: 60000 ms at 44100 is 2646000000, beyond an int32_t, while the
  // result of 2646000 samples fits. Without a format the answer is 0.
  auto toSamples = [&](int32_t Ms) { return F ? int32_t(int64_t(Ms) * F->nSamplesPerSec / 1000) : 0; };
  const int32_t N = Wave.GetDataSize();
  const int32_t Start = std::clamp(toSamples(Edit.RangeStart), 0, N);
  // A negative RangeEnd stands for the end of the file. Another value is held between Start and N,
  // so the end cannot come before the start.
  Wave.SetPlayEnd(Edit.RangeEnd < 0 ? N : std::clamp(toSamples(Edit.RangeEnd), Start, N));
  Wave.SetPlayStart(Start);
  // Cues beyond CutterMaxCuePoints are left out. The comparison with Edit.Cues.Index singles out
  // one cue for InitCueMarker.
  for (int32_t I = 0; I < std::min(Edit.Cues.Count, CutterMaxCuePoints); ++I) {
    TMarkerRecord M;
    Form->InitCueMarker(toSamples(Edit.Cues.Positions[I]), I == Edit.Cues.Index, M);
    M.ID = Markers.NewMarkerId();
    Markers.AddMarker(M);
  }
  // Reset before loading, so that Out.Peak is -1 when nothing sets it during this edit and not a
  // value from an earlier one.
  DisplayDataPeak = -1;
  Form->LoadWave(&Wave);
  // Markers is declared after Wave and so is destroyed before it; the wave must let go of the list
  // first.
  Wave.SetMarkerList(nullptr);
  Form->SetVolume(Edit.Level);
  Form->SetPanning(Edit.Balance);
  // The pitch needs the sample rate of the loaded wave, so these settings come after LoadWave.
  Form->SetPitch(Edit.Pitch);
  Form->SetLoop(Edit.Looping);
  // The same file shows the part the detail view showed at the end of its last edit.
  const int32_t Length = Form->EditWave->GetDataSize();
  // The remembered range is used only for the same file name, and only if it still fits: the file
  // may have become shorter since.
  if (CutterMemory.FileName == Edit.FileName && CutterMemory.MinX < CutterMemory.MaxX && CutterMemory.MaxX <= Length) {
    Form->ScrollPanel->SetSlider(CutterMemory.MinX, CutterMemory.MaxX);
    Form->SetDetailRange(CutterMemory.MinX, CutterMemory.MaxX);
  }
  // Stands in for ShowModal: messages are handled until a button, a close or a cancelled load sets
  // the modal result. If loading was already cancelled, the loop is not entered.
  const std::function<bool()> Waiting = [&Form] { return Form->ModalResult() == mrNone; };
  while (Form->ModalResult() == mrNone) Application->HandleMessage(Waiting);
  Form->Hide();
  // Kept whatever the result, so a cancelled edit also leaves its shown range and kind for the
  // next one.
  CutterMemory = {Edit.FileName, Form->CutterView->DispMinX(), Form->CutterView->DispMaxX(),
                  Form->CutterView->Kind() == ekSpikes};
  Out.Result = Form->ModalResult();
  Out.Peak = DisplayDataPeak;
  // With another result the caller gets just Result and Peak, and the remaining fields of Out keep
  // their defaults.
  if (Out.Result == mrOk) {
    const WAVEFORMATEX* G = Form->EditWave->GetPWaveFormat();
    auto toMs = [&](int32_t S) { return G ? WaveSamplesToMs(G, S) : 0; };
    Out.Looping = Form->GetLoop();
    Out.Level = Form->GetVolume();
    Out.Balance = Form->GetPanning();
    Out.Pitch = Form->GetPitch();
    for (int32_t I = 0; I < Form->CueMarkers->Count(); ++I) {
      const TMarkerRecord& M = Form->CueMarkers->GetMarker(I);
      Out.Markers.push_back(TCutterMarker{toMs(M.Offset), M.Tag});
    }
    Out.PlayStart = toMs(Form->EditWave->GetPlayStart());
    Out.PlayEnd = toMs(Form->EditWave->GetPlayEnd());
  }
  return Out;
}
