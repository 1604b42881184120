// The dialogs the main window opens: the options dialog given what it asks of the
// window, and the modal runs of the dialogs set as the editors' and the loop samplers'
// hooks.
#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "HW.h"
#include "Main.h"
#include "MainListsPane.h"
#include "MainMonitor.h"
#include "MainUnit.h"
#include "RemoteOptions.h"
#include "SamplerPads.h"
#include "controls/MMBmpBtn.h"
#include "core/MMHTimer.h"
#include "core/MMUtils.h"
#include "devices/MMWavIn.h"
#include "dialogs/About.h"
#include "dialogs/Cutter.h"
#include "dialogs/CutterEdit.h"
#include "dialogs/FileInfo.h"
#include "dialogs/Options.h"
#include "dialogs/Passwd.h"
#include "engine/CueFile.h"
#include "engine/MMEngine.h"
#include "rtl/Classes.h"
#include "titles/Global.h"
#include "titles/Notify.h"
#include "titles/Settings.h"
#include "visual/MMBmpLst.h"

namespace {

// The options dialog's view of the main window.
class TMainOptionsHost final : public TOptionsHost {
 public:
  explicit TMainOptionsHost(TMainForm& Form) : F(Form) {}
  // The window and an open about box take the skin chosen.
  void LoadSkin() override {
    F.LoadSkin();
    if (AboutDialog) AboutDialog->ApplySkin();
  }
  // Another language chosen: the trees' built-in folders are renamed too.
  void LoadLanguageTexts() override { F.LoadLanguageTexts(true); }
  // The three decks take the new range, then the sampler (-1).
  void SetPitchRange(int32_t Deck) override {
    if (Deck >= 0 && Deck < DeckCount) F.Desk->Decks[Deck]->View().PitchScale = AppSettings.Player[Deck].PitchScale;
    F.SetPitchRange(Deck);
  }
  void SetShowHints(bool On) override { Application->SetShowHint(On); }
  int32_t BitmapDrawMode() override { return F.mainBitmapList && F.mainBitmapList->HandleType() == bmDIB ? 0 : 1; }
  void SetBitmapDrawMode(int32_t Mode) override {
    if (F.mainBitmapList) F.mainBitmapList->SetHandleType(Mode == 0 ? bmDIB : bmDDB);
    F.RefreshPanels();
  }
  void SetShowListColumns(bool On) override {
    if (F.ListsPane) F.ListsPane->Views().SetShowListColumns(On);
  }
  void UpdateLevelMeters() override { F.Desk->Feed->UpdateLevelMeters(); }
  // The skins offered are those made for the window's layout width.
  int32_t ScreenWidth() override { return F.ScreenWidth() >= 1024 ? 1024 : 800; }
  // What the engines run on now, not the settings, which OK has already changed.
  int32_t EngineDriver() override { return F.Desk->Mixer->AudioDriver->DriverID(); }
  int32_t EngineDevice(int32_t Role) override {
    TVIRurerEngine* E = RoleEngine(Role);
    return E ? E->DeviceID() : -1;
  }
  // The monitor, the decks (their titles remembered and ejected) and the sampler's pads,
  // each engine closed and without a device.
  void CloseEngines() override {
    CloseEngine(F.Desk->Mixer->MonitorEngine);
    for (int32_t D = 0; D < DeckCount; ++D) {
      if (!F.Desk->Decks[D]->Empty()) FRemembered[D] = F.Desk->Decks[D]->View().FileLine;
      F.Desk->Decks[D]->Eject();
      CloseEngine(DeckEngine(D));
    }
    if (F.Desk->Pads) F.Desk->Pads->CloseAllPads();
    CloseEngine(F.Desk->Mixer->SamplerEngine);
  }
  void StopSlowTimer() override {
    if (F.Slow) F.Slow->Timer()->SetEnabled(false);
  }
  // The engines on the stored driver and devices, the decks' titles loaded again, the
  // monitor and the sampler routed anew; the window's timers wait meanwhile.
  void ReopenEngines() override {
    struct THeld {
      TMainForm& F;
      explicit THeld(TMainForm& Form) : F(Form) {
        if (F.Desk->Feed->StatusTimer) F.Desk->Feed->StatusTimer->SetEnabled(false);
        if (F.Slow) F.Slow->Timer()->SetEnabled(false);
      }
      ~THeld() {
        if (F.Desk->Feed->StatusTimer) F.Desk->Feed->StatusTimer->SetEnabled(true);
        if (F.Slow) F.Slow->Timer()->SetEnabled(true);
      }
    } Held(F);
    if (F.Desk->Recorder->WaveIn) F.Desk->Recorder->CloseInput();
    CloseEngines();
    CueMemPurge();
    TAppSettings& S = AppSettings;
    F.Desk->Mixer->MonitorEngine->Close();
    F.Desk->Mixer->OpenStoredDevices(true);
    for (int32_t D = 0; D < DeckCount; ++D) {
      if (!DeckEngine(D)->GetOpened() || FRemembered[D].empty()) continue;
      const int32_t Line = F.FindListLine(F.DeckListNumber(D), FRemembered[D]);
      if (Line >= 0) F.Desk->Decks[D]->Load(Line);
    }
    if (!F.Desk->Mixer->SamplerEngine->GetOpened() || !F.Desk->Pads) return;
    // On a device of its own the sampler plays there; else on the player whose button is down.
    auto* OnB = dynamic_cast<TMMBitmapButton*>(F.FindComponent("btnSamplePlayB"));
    if (S.DevSampler != S.DevPlayerA && S.DevSampler != S.DevPlayerB)
      F.Desk->Pads->SetSamplerRouting(0, true);
    else
      F.Desk->Pads->SetSamplerRouting(OnB && OnB->Down() ? 2 : 1, true);
    F.Desk->Pads->StartSamplerEngine();
  }
  void SetAggressiveRefresh(bool On) override { F.Desk->Feed->SetAggressiveRefresh(On); }
  // Whether DirectSound only emulates an open engine's device; a closed one is not.
  bool EngineEmulated(int32_t Role, bool& Emulated) override {
    TVIRurerEngine* E = RoleEngine(Role);
    if (!E) return false;
    try {
      Emulated = E->GetOpened() && E->GetCaps()->EmulDriver();
    } catch (const Exception&) {
      return false;
    }
    return true;
  }
  // The data folder moved: this workstation leaves the old folder's coordination and joins
  // the new one's; an archive found there is read into the trees.
  void LeaveDataFolder() override { NotifyDone(true); }
  void JoinDataFolder() override { NotifyInit(); }
  void LoadArchive(const std::string& Folder) override {
    // The dialog has made the folder the data folder already: the trees are read from it.
    if (F.ListsPane && Folder == DataPath) F.ListsPane->ReloadArchive();
  }
  void ApplyUserRights() override { F.ApplyUserRights(); }
  bool Confirm(const std::string& Text) override { return !ConfirmMain || ConfirmMain(Text); }
  // After OK: the window repainted, its monitor buttons following the setting, the
  // command server made anew with its settings, everything saved at once.
  void UpdateScreen() override { F.Update(); }
  void CheckMonitorDevices() override { F.Desk->Mixer->SetMonitorEnabled(AppSettings.MonitorEnabled); }
  void RestartServer(bool /*Enabled*/) override { F.RestartServerForm(); }
  void SaveSettingsNow() override { F.SaveSettingsNow(false); }
  void RequestShutdown() override {
    F.ShutDownWindows = true;
    F.btnCloseClick(F.FindComponent("btnClose"));
  }
  std::string LogOutPasswordHash() override { return ::LogOutPasswordHash; }
  // The dialog has written the new password; the window takes its hash.
  void SetLogOutPasswordHash(const std::string& Hash) override { ::LogOutPasswordHash = Hash; }
  // The decks' function buttons A to C are chosen beside them; their hints follow.
  void ReadRemoteSettings(TRemoteSettings& Settings) override {
    Settings = CurrentRemoteSettings();
    std::copy(std::begin(F.Desk->FunctionButtons->ButtonFunction), std::end(F.Desk->FunctionButtons->ButtonFunction),
              Settings.Buttons);
  }
  void WriteRemoteSettings(const TRemoteSettings& Settings) override {
    TakeRemoteSettings(Settings, HWForm);
    if (!std::equal(std::begin(Settings.Buttons), std::end(Settings.Buttons),
                    F.Desk->FunctionButtons->ButtonFunction)) {
      std::copy(std::begin(Settings.Buttons), std::end(Settings.Buttons), F.Desk->FunctionButtons->ButtonFunction);
      F.UpdatePitchRangeCaptions();
    }
  }

 private:
  TVIRurerEngine* DeckEngine(int32_t Deck) const {
    TVIRurerEngine* const Engines[DeckCount] = {F.Desk->Mixer->PlayerEngine1, F.Desk->Mixer->PlayerEngine2,
                                                F.Desk->Mixer->RipperEngine};
    return Engines[Deck];
  }
  // 0 player A, 1 player B, 2 monitor, 3 sampler, 4 CD player.
  TVIRurerEngine* RoleEngine(int32_t Role) const {
    TVIRurerEngine* const Roles[] = {F.Desk->Mixer->PlayerEngine1, F.Desk->Mixer->PlayerEngine2,
                                     F.Desk->Mixer->MonitorEngine, F.Desk->Mixer->SamplerEngine,
                                     F.Desk->Mixer->RipperEngine};
    return Role >= 0 && Role < 5 ? Roles[Role] : nullptr;
  }
  static void CloseEngine(TVIRurerEngine* E) {
    if (!E) return;
    E->Close();
    E->SetDeviceID(-1);
  }
  TMainForm& F;
  // The decks' titles while their engines are closed.
  std::string FRemembered[DeckCount];
};

}  // namespace

void InstallDialogHooks(TMainForm& F) {
  InstallFileDialogHooks(F);
  InstallSampleEditorHooks(F);
  TEditors& E = *F.Editors;
  E.RunOptionsDialog = [&F] {
    TMainOptionsHost Host(F);
    bool Restart = false;
    const int32_t Result = RunOptionsForm(Host, Restart);
    // The restart is asked for after the OK that changed the shell entry; the need for it
    // stays for the close.
    if (Restart) F.RebootRequired = true;
    if (Result == mrOk) OptionsFollowUp(Host, Restart);
    return Result;
  };
  // A function button's record, stop or play press on the deck's loop sampler window,
  // shown or not.
  TLoopSamplers& Loops = *F.Desk->LoopSamplers;
  Loops.Press = [&Loops](int32_t Deck, int32_t Press) { Loops.PressWindow(Deck, Press); };
  E.RunCutter = [&F](const TCutterEdit& Edit) {
    return RunCutterEdit(&F, Edit, AppSettings.DriverInterface, AppSettings.DevMonitor);
  };
  E.RunFileInfoEditor = [&F, &E](TFileInfoEdit& Edit) {
    std::unique_ptr<TFileInfoHost> Host = E.FileInfoHost();
    std::unique_ptr<TFileInfoEditor> Editor(new TFileInfoEditor(&F, Host.get()));
    Editor->SetFileInfo(Edit.Info);
    if (Edit.SamplerMode) Editor->SetSamplerPad(Edit.Pad);
    Editor->SetEditEnabled(Edit.EditEnabled);
    Editor->SetBPMButtonVisible(Edit.BPMButtonVisible);
    Edit.ModalResult = Editor->ShowModal();
    if (Edit.ModalResult != mrOk) return;
    const TAudioFileInfo& Now = Editor->FileInfo();
    Edit.Changed = Editor->CutterOpened() || FileInfoToListLine(Now) != FileInfoToListLine(Edit.Info);
    Edit.Info = Now;
  };
}
