// The small dialogs the main window runs for its panels: the recorder's save dialog, the
// sampler's and the equaliser's open dialogs, the equaliser's preset window, and the
// log-out password asked by the close button.
#include <algorithm>
#include <array>
#include <string>

#include "Main.h"
#include "MainUnit.h"
#include "dialogs/EQPreset.h"
#include "dialogs/FileOpen.h"
#include "dialogs/Passwd.h"
#include "dsp/MMEQ.h"
#include "rtl/SysUtils.h"
#include "titles/Global.h"
#include "titles/Localize.h"

namespace {

// One skinned file dialog: the folder, the proposed name, the filter and the default
// extension in; the chosen path and its folder out. False when cancelled.
bool RunSkinnedFileDialog(TMMPTFileDlg& Dialog, const std::string& Folder, std::string& FileName,
                          const std::string& Filter, const std::string& Extension, TMMPTOpenOptions Options,
                          std::string* ChosenFolder) {
  Dialog.InitialDir = Folder;
  Dialog.SetFilter(Filter);
  Dialog.SetFilterIndex(1);
  Dialog.DefaultExt = Extension;
  Dialog.SetFileName(FileName);
  Dialog.SetOptions(Options);
  if (!Dialog.Execute()) return false;
  const std::string Chosen = Dialog.GetFileName();
  if (Chosen.empty()) return false;
  FileName = Chosen;
  if (ChosenFolder) *ChosenFolder = ExtractFilePath(Chosen);
  return true;
}

// The preset window's view of the equaliser panel: the preset list, the edited
// equaliser's gains and its deck's pre-amplifier, set as a preset record sets them.
class TMainEQPresetHost final : public TEQPresetHost {
 public:
  explicit TMainEQPresetHost(TEQPanel& Panel) : P(Panel) {}
  TEQPresetList& EQPresets() override { return *P.EQPresets; }
  std::string EQPresetFile() override { return IncludeTrailingPathDelimiter(DataPath) + EQPresetFileName; }
  std::array<double, EQPresetBands> EQGains() override {
    std::array<double, EQPresetBands> Db{};
    TMMEQFilterList* L = P.CurrentEQ ? P.CurrentEQ->Filters() : nullptr;
    for (int32_t B = 0; L && B < std::min(L->Count(), EQPresetBands); ++B) Db[size_t(B)] = L->GetFilter(B)->Gain();
    return Db;
  }
  void SetEQGains(const std::array<double, EQPresetBands>& Db) override {
    TEQPresetRecord R = Current();
    for (int32_t B = 0; B < EQPresetBands; ++B) R.Gains[size_t(B)] = EQGainToTenths(Db[size_t(B)]);
    Apply(R);
  }
  void EQPreAmp(uint8_t& On, uint8_t& Step) override {
    const TEQPresetRecord R = Current();
    On = R.PreAmpOn;
    Step = R.PreAmpStep;
  }
  void SetEQPreAmp(uint8_t On, uint8_t Step) override {
    TEQPresetRecord R = Current();
    R.PreAmpOn = On;
    R.PreAmpStep = Step;
    Apply(R);
  }

 private:
  int32_t Deck() const { return P.CurrentEQ ? std::clamp(int32_t(P.CurrentEQ->Tag()), 0, 2) : 0; }
  // The panel as a preset record: the level index kept as a signed byte.
  TEQPresetRecord Current() {
    TEQPresetRecord R;
    R.PreAmpOn = P.EQPreAmpOn[Deck()];
    R.PreAmpStep = uint8_t(int8_t(P.EQPreAmpLevel[Deck()]));
    const std::array<double, EQPresetBands> Db = EQGains();
    for (int32_t B = 0; B < EQPresetBands; ++B) R.Gains[size_t(B)] = EQGainToTenths(Db[size_t(B)]);
    return R;
  }
  void Apply(const TEQPresetRecord& R) {
    uint8_t Bytes[EQPresetRecordSize];
    WriteEQPresetRecord(R, Bytes);
    P.ApplyEQRecord(Bytes);
  }
  TEQPanel& P;
};

}  // namespace

void InstallFileDialogHooks(TMainForm& F) {
  const TMMPTOpenOptions Open{ptofFileMustExist, ptofHideReadOnly, ptofPathMustExist};
  F.Desk->Recorder->RunRecordSaveDialog = [&F](const std::string& Folder, std::string& Name, const std::string& Filter,
                                               const std::string& Extension) {
    TMMPTSaveDlg Dialog(&F);
    return RunSkinnedFileDialog(Dialog, Folder, Name, Filter, Extension,
                                TMMPTOpenOptions{ptofOverwritePrompt, ptofHideReadOnly, ptofPathMustExist}, nullptr);
  };
  F.Desk->Pads->RunSampleOpenDialog = [&F, Open](std::string& File, std::string& Folder) {
    TMMPTOpenDlg Dialog(&F);
    File.clear();
    return RunSkinnedFileDialog(Dialog, Folder, File, AudioFileFilter, "MP3", Open, &Folder);
  };
  F.Desk->EQ->RunEQFileDialog = [&F, Open](std::string& File, std::string& Folder) {
    TMMPTOpenDlg Dialog(&F);
    File.clear();
    return RunSkinnedFileDialog(Dialog, Folder, File, LoadLangStr(86), "equ", Open, &Folder);
  };
  F.Desk->EQ->RunEQPresetForm = [&F](int32_t Mode) {
    if (!F.Desk->EQ->EQPresets) return;
    TMainEQPresetHost Host(*F.Desk->EQ);
    TEQPresetForm Window(&F, &Host);
    Window.SetMode(Mode);
    Window.ShowModal();
  };
  // The close's question goes through the main window's question, so the skinned dialog asks.
  F.AskClose = [](const std::string& Text) { return !ConfirmMain || ConfirmMain(Text); };
  F.PasswordDialog = [&F] {
    TPasswordDlg Dialog(&F);
    Dialog.LogOut = true;
    Dialog.LogOutPasswordHash = ::LogOutPasswordHash;
    return Dialog.ShowModal() == mrOk && Dialog.CheckPassword();
  };
}
