// The dialogs the main window opens: the options, the cutter, the title editor and the
// tempo counter, each given what it asks of the window.
#include <memory>

#include "Main.h"
#include "MainEditors.h"
#include "MainMonitor.h"
#include "MainUnit.h"
#include "dialogs/BPMCount.h"
#include "dialogs/Cutter.h"
#include "dialogs/FileInfo.h"
#include "dialogs/Options.h"
#include "engine/MMEngine.h"
#include "titles/Settings.h"

namespace {

// The options dialog's view of the main window.
class TMainOptionsHost final : public TOptionsHost {
 public:
  explicit TMainOptionsHost(TMainForm& Form) : F(Form) {}
  void LoadSkin() override { F.LoadSkin(); }
  void LoadLanguageTexts() override { F.LoadLanguageTexts(false); }
  void UpdateLevelMeters() override { F.UpdateLevelMeters(); }
  int32_t ScreenWidth() override { return F.ScreenWidth(); }
  int32_t EngineDriver() override { return AppSettings.DriverInterface; }
  int32_t EngineDevice(int32_t Role) override {
    const int32_t* Devices[] = {&AppSettings.DevPlayerA, &AppSettings.DevPlayerB, &AppSettings.DevMonitor,
                                &AppSettings.DevSampler, &AppSettings.DevRipper};
    return Role >= 0 && Role < 5 ? *Devices[Role] : -1;
  }
  void CloseEngines() override {
    for (TVIRurerEngine* E : Engines())
      if (E) E->Close();
  }
  void ReopenEngines() override {
    F.SetDriverID(AppSettings.DriverInterface);
    F.OpenDeckDevices();
  }
  void ApplyUserRights() override { F.ApplyUserRights(); }
  void UpdateScreen() override { F.RefreshPanels(); }
  std::string LogOutPasswordHash() override { return ::LogOutPasswordHash; }
  // The dialog has written the new password; the window takes its hash.
  void SetLogOutPasswordHash(const std::string& Hash) override { ::LogOutPasswordHash = Hash; }

 private:
  std::vector<TVIRurerEngine*> Engines() const {
    return {F.PlayerEngine1, F.PlayerEngine2, F.RipperEngine, F.SamplerEngine, F.MonitorEngine};
  }
  TMainForm& F;
};

// The tempo counter's view of the main window.
class TMainBPMCounterHost final : public TBPMCounterHost {
 public:
  explicit TMainBPMCounterHost(TMainForm& Form) : F(Form) {}
  bool AcquireCDDrive(const std::string& Line, int32_t Use) override { return F.AcquireCDDrive(Line, Use, true); }
  void ReleaseCDDrive(const std::string& Line, int32_t Use) override { F.ReleaseCDDrive(Line, Use); }
  int32_t MonitorVolume() override { return AppSettings.MonitorVolume; }
  int32_t MonitorPanning() override { return AppSettings.MonitorPanning; }

 private:
  TMainForm& F;
};

// The title editor's view of the main window.
class TMainFileInfoHost final : public TFileInfoHost {
 public:
  explicit TMainFileInfoHost(TMainForm& Form) : F(Form) {}
  bool UserHasRight(int32_t Right) override { return F.UserHasRight(Right); }
  void StopMonitor() override { F.StopMonitor(); }
  bool CheckMediaPresent(TAudioFileInfo& Info) override {
    bool Changed = false;
    return F.CheckMediaPresent(Info, true, Changed);
  }
  bool MeasureTempo(TAudioFileInfo& Info) override {
    TMainBPMCounterHost Host(F);
    return RunBPMCounter(Info, &Host);
  }
  void EditSample(int32_t Pad) override { F.EditSample(Pad); }
  void OpenInCutter(TAudioFileInfo& Info) override { F.OpenInCutter(Info); }
  std::string DeckFileName(int32_t Deck) override {
    if (Deck < 0 || Deck >= DeckCount || F.DeckEmpty(Deck) || !F.Players[Deck].AudioPlayer) return std::string();
    return F.Players[Deck].AudioPlayer->FileName();
  }
  void EjectPlayer(int32_t Deck) override { F.EjectPlayer(Deck); }

 private:
  TMainForm& F;
};

}  // namespace

void TMainForm::InstallDialogHooks() {
  RunOptionsDialog = [this] {
    TMainOptionsHost Host(*this);
    bool Restart = false;
    const int32_t Result = RunOptionsForm(Host, Restart);
    if (Restart) RebootRequired = true;
    return Result;
  };
  RunCutter = [this](const TCutterEdit& E) {
    return RunCutterEdit(this, E, AppSettings.DriverInterface, AppSettings.DevMonitor);
  };
  RunFileInfoEditor = [this](TFileInfoEdit& Edit) {
    TMainFileInfoHost Host(*this);
    std::unique_ptr<TFileInfoEditor> Editor(new TFileInfoEditor(this, &Host));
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
