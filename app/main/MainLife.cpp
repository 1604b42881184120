// The main window's start-up and shut-down: the checks before it is shown, the stored
// settings put on the decks and the mixer and collected from them again, and the order
// in which the decks, engines and timers end.
#include <cmath>

#include "HW.h"
#include "Main.h"
#include "MainFadeView.h"
#include "MainListsPane.h"
#include "MainUnit.h"
#include "RipperSeam.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMCtrl.h"
#include "controls/MMLblEx.h"
#include "core/MMHTimer.h"
#include "core/MMUtils.h"
#include "dialogs/Options.h"
#include "engine/MMEngine.h"
#include "gdi/Gdi.h"
#include "skins/Dialoge.h"
#include "titles/Global.h"
#include "titles/Localize.h"
#include "titles/Notify.h"
#include "titles/Settings.h"
#include "titles/TitleInfo.h"
#include "vcl/ExtCtrls.h"
#include "win/Library.h"
#include "win/Log.h"
#include "win/Process.h"
#include "win/SystemChanges.h"

std::function<void(const std::string& Text)> ShowStartupError = [](const std::string& Text) {
  if (!StartBoxMayShow()) {
    LogMessage(Text);
    return;
  }
  MessageBox(nullptr, Text.c_str(), "Korvana", MB_OK | MB_ICONSTOP);
};

bool ScreenUsable(int32_t Width, int32_t Height, int32_t BitsPerPixel, std::string& Error) {
  if (Width < 800 || Height < 600) {
    Error = "Sorry, a screen resolution of 800x600 is required !";
    return false;
  }
  if (BitsPerPixel < 15) {
    Error = "Sorry, Hi-Color resolution is required !";
    return false;
  }
  return true;
}

bool TMainForm::CheckScreen() {
  if (HasCmdLineSwitch("B")) return true;
  HDC DC = GetDC(nullptr);
  const int32_t Bits = GetDeviceCaps(DC, BITSPIXEL);
  ReleaseDC(nullptr, DC);
  const int32_t Width = Screen->Width(), Height = Screen->Height();
  std::string Error;
  if (!AppSettings.ChangeScreen) {
    if (ScreenUsable(Width, Height, Bits, Error)) return true;
    ShowStartupError(Error);
    return false;
  }
  // With "ChangeScreen" the display is switched to 1024x768 wherever it is not that size
  // or has too few colours; a failed switch ends the start even on a larger screen.
  if (!(Width == 1024 && Height == 768) && ChangeTo1024x768() != DISP_CHANGE_SUCCESSFUL) {
    ShowStartupError("Sorry, a screen resolution of 800x600 is required !");
    return false;
  }
  if (Bits < 15 && ChangeTo1024x768() != DISP_CHANGE_SUCCESSFUL) {
    ShowStartupError("Sorry, Hi-Color resolution is required !");
    return false;
  }
  return true;
}

int32_t TMainForm::ChangeTo1024x768() {
  const int32_t Result = ChangeDisplayMode(1024, 768, 16);
  if (Result == DISP_CHANGE_SUCCESSFUL) SystemState.DisplayChanged = true;
  return Result;
}

bool TMainForm::CheckDirectSound() {
  // The sound stand-in stands where the system's sound library stood.
  HMODULE Lib = LoadLibrary("DSOUND.DLL");
  if (Lib) {
    FreeLibrary(Lib);
    return true;
  }
  ShowStartupError("Sorry, DirectX 3 is required !");
  return false;
}

bool TMainForm::FormCreate() {
  ConfirmClose = true;
  if (!TellRegistryNotices()) return false;
  CheckRegistryReset();
  ReadStartupSettings();
  if (!CheckScreen() || !CheckDirectSound()) return false;
  ChangeSystemAtStart();
  OfferDefaultPlayer();
  ShowNewVersionNotice();
  DisableMonitorButtons();
  BindSharedDataWait();
  // Switch "D": the wave-interface driver writes through its own buffers.
  if (HasCmdLineSwitch("D")) EngineSettings.MMEWriteDirect = 0;
  ApplyUserRights();
  for (int32_t D = 0; D < DeckCount; ++D) SetPitchRange(D);
  Desk->Auto->FadeTimes = DefaultFadeTimes;
  // The stored settings come with the slow timer's first tick, with the engines.
  SettingsPending = true;
  OnShow = TNotifyEvent(this, &TMainForm::FormShow);
  OnClose = TCloseEvent(this, &TMainForm::FormClose);
  if (Application) Application->OnException = TExceptionEvent(this, &TMainForm::ApplicationException);
  ListsPane->BindListHints();
  return true;
}

void TMainForm::BindSharedDataWait() {
  // A client started before the server waits with a Cancel button; Cancel ends the program.
  NotifyCallbacks.Waiting = [this](bool Show) {
    if (!Show) {
      if (WaitDialog) WaitDialog->Free();
      WaitDialog = nullptr;
      return;
    }
    WaitDialog = ShowInfoWindow(SWaitingForServer);
    WaitDialog->Label1->SetAlignment(taCenter);
    WaitDialog->btnAbort->SetLeft(WaitDialog->btnMain->Left());
    WaitDialog->btnAbort->SetCaption(LoadLangStr(1001));
    WaitDialog->btnAbort->SetVisible(true);
  };
  NotifyCallbacks.Cancelled = [this] { return WaitDialog && WaitDialog->Aborted(); };
  NotifyCallbacks.ProcessMessages = [] { Application->ProcessMessages(); };
  NotifyCallbacks.CloseMainWindow = [this] {
    WindowEnabled = false;
    Close();
  };
}

void TMainForm::FormShow(TObject*) {
  // The texts of the language chosen, before the captions that build on them.
  LoadLanguageTexts(false);
  UpdatePitchRangeCaptions();
  // Best effort: without the right to raise it the priority stays.
  SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS);
  Slow->Timer()->SetEnabled(true);
  Invalidate();
}

void TMainForm::ApplySettings() {
  TAppSettings& S = AppSettings;
  Application->SetShowHint(S.ShowToolTips);
  // The engines' copies of the audio settings, before the decks open their devices.
  ApplyEngineSettings(S);
  // The mixer.
  SetSliderPosition("MasterVolume", S.MasterVolume);
  SetSliderPosition("MasterPanning", S.MasterPanning);
  Desk->Mixer->ApplyMasterVolume();
  SetSliderPosition("MonitorVolume", S.MonitorVolume);
  SetSliderPosition("MonitorPanning", S.MonitorPanning);
  Desk->Mixer->ApplyMonitorVolume();
  SetSliderPosition("RecordVolume", S.RecordVolume);
  Desk->Recorder->ApplySettings();
  Desk->Mixer->BindMixerLines(Desk->Mixer->RecordInput());
  // The cross-fade curve.
  Desk->Auto->FadeTimes = TMMFadeTimeRec{S.FadeTime, S.FadeOutStart, S.FadeOutEnd, S.FadeInStart, S.FadeInEnd};
  SetSliderPosition("SliderFadeTime", S.FadeTime);
  Desk->Mixer->SetFadeTime(S.FadeTime);
  // Titles without fade points of their own fade with the stored curve.
  Desk->Auto->FadeTimesChanged();
  SetFadeViewLocked(Desk->Auto->View, S.FadeLocked);
  Desk->Feed->SetAggressiveRefresh(S.AggressiveRefresh);
  // Automatic play that was on at the close resumes at the first slow tick.
  Desk->Auto->WasAutoPilot = S.WasAutoPilot;
  // The decks.
  for (int32_t D = 0; D < DeckCount; ++D) {
    const TDeckSettings& R = S.Player[D];
    TDeckView& P = Desk->Decks[D]->View();
    P.PitchScale = std::max(R.PitchScale, 1);
    P.TempoScale = std::clamp(R.TempoScale, 1, 3);
    P.TempoMode = R.PitchMode ? 1 : 0;
    SetPitchRange(D);
    Desk->Auto->SetShuffle(D, R.ShuffleMode != 0);
    Desk->Auto->SetLoopPlay(D, R.LoopMode != 0);
    Desk->Auto->SetSinglePlay(D, R.SinglePlay != 0);
    P.BrakeMode = R.BrakeMode;
    Desk->Decks[D]->SetTimeMode(R.Remaining);
    Services->SetPitchMode(D, R.PitchMode, false);
    P.BPMMode = R.BPMDisplay;
    if (P.PitchSlider)
      P.PitchSlider->SetPosition(std::clamp(R.Pitch, P.PitchSlider->MinValue(), P.PitchSlider->MaxValue()));
    Desk->Decks[D]->SetPitchOn(R.PitchOn);
    Desk->Decks[D]->SetBPMDisplay(R.BPMDisplay);
    if (P.VolumeSlider) P.VolumeSlider->SetPosition(R.Volume);
    if (P.PanningSlider) P.PanningSlider->SetPosition(R.Panning);
    ApplyPlayerVolume(D);
    Desk->Mixer->SetMuted(D, R.Muted);
    P.BPMRange = uint8_t(std::clamp(R.BPMRange, 0, 3));
    if (TVIRurerFileChannel* C = Desk->Decks[D]->Channel()) C->SetBPMRange(P.BPMRange);
  }
  ShowStoredPanels();
}

void TMainForm::ShowStoredPanels() {
  // Each switch changes flags the later ones read: the stored state is taken first.
  const TAppSettings S = AppSettings;
  Panels->ShowFiles(S.ExplorerFullSize);
  Panels->ShowGroups(S.GroupsVisible);
  Panels->ShowRecorder(S.RecorderVisible);
  Panels->ShowDynamics(S.DynamicsVisible);
  Desk->Dynamics->SetAGCEnabled(S.DynamicsEnabled);
  Panels->ShowMixer(S.MixerVisible);
  Panels->ShowRipper(S.RipperVisible);
  Panels->ShowClock(S.ClockVisible);
  // The deck lists were stored as the mode left them: only the window follows it.
  Panels->LayoutWaitList(S.ShowWaitList);
}

void TMainForm::CollectSettings() {
  TAppSettings& S = AppSettings;
  S.MasterVolume = SliderPosition("MasterVolume");
  S.MasterPanning = SliderPosition("MasterPanning");
  S.MonitorVolume = SliderPosition("MonitorVolume");
  S.MonitorPanning = SliderPosition("MonitorPanning");
  S.RecordVolume = SliderPosition("RecordVolume");
  Desk->Recorder->CollectSettings();
  S.FadeTime = Desk->Auto->FadeTimes.FadeTime;
  S.FadeInStart = Desk->Auto->FadeTimes.FadeInStart;
  S.FadeInEnd = Desk->Auto->FadeTimes.FadeInEnd;
  S.FadeOutStart = Desk->Auto->FadeTimes.FadeOutStart;
  S.FadeOutEnd = Desk->Auto->FadeTimes.FadeOutEnd;
  S.FadeLocked = FadeViewLocked(Desk->Auto->View);
  S.WasAutoPilot = Desk->Auto->AutoPilot;
  if (Slow->StartupDone && ListsPane) S.SelectedGroup = SelectedGroupItem();
  for (int32_t D = 0; D < DeckCount; ++D) {
    TDeckSettings& R = S.Player[D];
    TDeckView& P = Desk->Decks[D]->View();
    R.PitchScale = P.PitchScale;
    R.TempoScale = P.TempoScale;
    R.ShuffleMode = P.Shuffle;
    R.LoopMode = P.LoopPlay;
    R.SinglePlay = P.SinglePlay;
    R.BrakeMode = P.BrakeMode;
    R.Remaining = P.TimeMode;
    R.PitchMode = P.TempoMode;
    R.BPMDisplay = P.BPMMode;
    R.Pitch = P.PitchSlider ? P.PitchSlider->Position() : 0;
    R.PitchOn = P.PitchOn;
    R.Volume = P.VolumeSlider ? P.VolumeSlider->Position() : R.Volume;
    R.Panning = P.PanningSlider ? P.PanningSlider->Position() : R.Panning;
    R.Muted = Desk->Decks[D]->Channel() && Desk->Decks[D]->Channel()->Muted();
    R.BPMRange = P.BPMRange;
  }
  CollectPanelSettings();
}

void TMainForm::FormClose(TObject*, TCloseAction&) {
  if (ClosingFlag) return;
  ClosingFlag = true;
  if (HWForm) HWForm->Hide();
  Desk->Feed->StatusTimer->SetEnabled(false);
  Slow->Timer()->SetEnabled(false);
  Desk->Auto->SetAutoPlayMode(false, false);
  SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS);
  for (int32_t D = 0; D < DeckCount; ++D) {
    TDeckView& P = Desk->Decks[D]->View();
    if (P.SeekStepTimer) P.SeekStepTimer->SetEnabled(false);
    if (P.SeekTrackTimer) P.SeekTrackTimer->SetEnabled(false);
    Desk->Decks[D]->Retire();
    Desk->Decks[D]->Stop();
    Desk->Decks[D]->ClearJobs();
    if (P.JobTimer) P.JobTimer->SetEnabled(false);
  }
  // A modal dialog holding the window: nothing is saved.
  if (WindowEnabled) {
    SetWaitCursor(true);
    // Another workstation changed the shared archive: its archive is read back, and this
    // one's own changes to the archive are given up.
    if (NotifyCheckUpdate()) ReloadArchive();
    CollectSettings();
    if (!ListsPane->SaveDeckLists()) LogMessage("The deck lists were not saved");
    // The archive's groups and play lists changed since start are written too.
    if (ListsPane) ListsPane->SaveArchive();
    if (!SaveSettings(true)) LogMessage("The settings were not saved");
    NotifyArchiveChanged();
    SetWaitCursor(false);
  }
  // The input closes and the streaming window goes (saving its own settings); after the
  // settings above, which note whether a visualisation plug-in was running.
  Desk->Recorder->Close();
  // Titles of a list still being read are no longer put in place.
  StopListFill();
  NotifyDone(false);
  for (int32_t D = 0; D < DeckCount; ++D) {
    Desk->Decks[D]->Eject();
    if (Desk->Decks[D]->Sampler()) Desk->Decks[D]->Sampler()->Close();
  }
  Desk->LoopSamplers->FreeWindows();
  if (CDPanel->RipperWindow) CDPanel->RipperWindow->CloseRipper();
  const TMixer& M = *Desk->Mixer;
  for (TVIRurerEngine* E : {M.PlayerEngine1, M.PlayerEngine2, M.RipperEngine, M.SamplerEngine, M.MonitorEngine})
    if (E) E->Close();
  if (HWForm) HWForm->FlushRemotes(true);
}
