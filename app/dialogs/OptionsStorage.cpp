// The options dialog's File storage and CDDA-Copy pages: the program's folders, the
// pattern of ripped files' names, the CD reading switches and the CD database's server
// and e-mail address.
#include <filesystem>

#include "core/MMUtils.h"
#include "dialogs/Options.h"
#include "rtl/SysUtils.h"
#include "titles/Global.h"
#include "titles/Localize.h"
#include "titles/Settings.h"
#include "titles/TitleInfo.h"

namespace {

std::string WithTrailingSlash(const std::string& Folder) {
  return Folder.empty() || Folder.back() == '/' ? Folder : Folder + "/";
}

// A stored folder: the field's text with a trailing "/", or the fallback when empty.
std::string FolderFromField(TEdit* Field, const std::string& Fallback) {
  std::string text = Trim(Field->Text());
  return text.empty() ? Fallback : WithTrailingSlash(text);
}

}  // namespace

std::string FileNameExample(const std::string& Separator, const std::string Tokens[4]) {
  std::string example;
  for (int32_t i = 0; i < 4; ++i) {
    if (UpperCase(Tokens[i]) == "NONE") continue;
    if (!example.empty()) example += Separator;
    example += Tokens[i];
  }
  return example;
}

void TOptionForm::BuildStorage() {
  TWinControl* p = FileOptionsPage;
  grpFolders = AddGroup(p, 8, 4, 560, 190);
  static const char* const edits[5] = {"editDataPath", "editRipperPath", "editMP3Path", "editRecordPath",
                                       "editCuePath"};
  static const char* const buttons[5] = {"btnBrowse1", "btnBrowse2", "btnBrowse3", "btnBrowse4", "btnBrowse5"};
  for (int32_t i = 0; i < 5; ++i) {
    lblFolder[i] = AddLabel(grpFolders, 10, 16 + i * 34, 400);
    editFolder[i] = AddEdit(grpFolders, edits[i], 10, 30 + i * 34, 440);
    btnBrowse[i] = AddButton(grpFolders, buttons[i], 460, 29, 80);
    btnBrowse[i]->SetTop(29 + i * 34);
    btnBrowse[i]->OnClick = TNotifyEvent(this, &TOptionForm::btnBrowseClick);
  }
  grpFileName = AddGroup(p, 8, 200, 560, 110);
  for (int32_t i = 0; i < 3; ++i) lblFileName[i] = AddLabel(grpFileName, 10, 18 + i * 30, 90);
  editSeparator = AddEdit(grpFileName, "editSeparator", 100, 16, 50);
  editSeparator->SetMaxLength(3);
  editSeparator->OnChange = TNotifyEvent(this, &TOptionForm::comboFileTokenChange);
  static const char* const tokens[4] = {"comboFileToken1", "comboFileToken2", "comboFileToken3", "comboFileToken4"};
  for (int32_t i = 0; i < 4; ++i) {
    comboFileToken[i] = AddCombo(grpFileName, tokens[i], 100 + i * 112, 46, 106);
    if (i == 0 || i == 3) comboFileToken[i]->Items()->Add("None");
    for (const char* text : {"Album", "Artist", "Title"}) comboFileToken[i]->Items()->Add(text);
    comboFileToken[i]->Items()->Add(i == 3 ? "Version" : "Track Number");
    comboFileToken[i]->OnChange = TNotifyEvent(this, &TOptionForm::comboFileTokenChange);
  }
  lblExample = AddLabel(grpFileName, 100, 78, 440);
  lblExample->SetName("lblExample");
}

void TOptionForm::FillStoragePage() {
  // Native paths keep their letter case: the file system tells names apart by it.
  const std::string* folders[5] = {&DataPath, &RipperPath, &MP3Path, &RecordPath, &CuePath};
  for (int32_t i = 0; i < 5; ++i) editFolder[i]->SetText(*folders[i]);
  TFileNameSettings& names = FileNameSettings();
  editSeparator->SetText(names.FileSeparator);
  for (int32_t i = 0; i < 4; ++i) {
    int32_t index = comboFileToken[i]->Items()->IndexOf(names.FileToken[i]);
    comboFileToken[i]->SetItemIndex(index >= 0 ? index : 0);
  }
  comboFileTokenChange(nullptr);
}

void TOptionForm::comboFileTokenChange(TObject*) {
  std::string tokens[4];
  for (int32_t i = 0; i < 4; ++i) tokens[i] = comboFileToken[i]->Text();
  lblExample->SetCaption(FileNameExample(editSeparator->Text(), tokens));
}

void TOptionForm::btnBrowseClick(TObject* Sender) {
  for (int32_t i = 0; i < 5; ++i) {
    if (Sender != btnBrowse[i]) continue;
    std::string start = editFolder[i]->Text();
    if (start.size() > 1 && start.back() == '/') start.pop_back();
    std::string chosen;
    if (FHost.BrowseFolder(start, LoadLangStr(2104), lblFolder[i]->Caption(), chosen)) editFolder[i]->SetText(chosen);
  }
}

void TOptionForm::StoreStoragePage() {
  std::string oldData = DataPath;
  DataPath = FolderFromField(editFolder[0], DefaultDataFolder());
  RipperPath = FolderFromField(editFolder[1], DataPath + "Ripper/");
  MP3Path = FolderFromField(editFolder[2], DataPath + "FILES/");
  RecordPath = FolderFromField(editFolder[3], MP3Path);
  CuePath = FolderFromField(editFolder[4], DataPath + "CUES/");
  // A folder that cannot be made is kept as typed.
  for (const std::string* folder : {&DataPath, &RipperPath, &MP3Path, &RecordPath, &CuePath})
    if (!DirectoryExists(*folder)) CreateDirPath(*folder);
  TFileNameSettings& names = FileNameSettings();
  names.FileSeparator = editSeparator->Text();
  for (int32_t i = 0; i < 4; ++i) names.FileToken[i] = comboFileToken[i]->Text();

  // Folder names differ by letter case here, so the comparison keeps it.
  if (DataPath != oldData) {
    FHost.LeaveDataFolder();
    if (FileExists(DataPath + "GROUPS.IDX") || FileExists(DataPath + "PLAYLIST.IDX"))
      if (FHost.Confirm(LoadLangStr(2058))) FHost.LoadArchive(DataPath);
    FHost.JoinDataFolder();
    FHost.ApplyUserRights();
  }
}

// ---------------------------------------------------------------------------------
// CDDA-Copy.

void TOptionForm::BuildCDDA() {
  TWinControl* p = CDAOptionsPage;
  grpCDDB = AddGroup(p, 8, 4, 560, 130);
  editLocation = AddEdit(grpCDDB, "editLocation", 10, 20, 300);
  editServer = AddEdit(grpCDDB, "editServer", 10, 48, 220);
  editPort = AddEdit(grpCDDB, "editPort", 240, 48, 70);
  lblEmail = AddLabel(grpCDDB, 10, 80, 80);
  editEmail = AddEdit(grpCDDB, "editEmail", 90, 78, 220);
  btnGetSites = AddButton(grpCDDB, "btnGetSites", 330, 20, 100);
  // The site list comes with the CD database client.
  btnGetSites->SetEnabled(false);
  grpCDAConfig = AddGroup(p, 8, 140, 560, 150);
  ckbReadCDText = AddCheckBox(grpCDAConfig, "ckbReadCDText", 10, 20, 260);
  ckbForceGeneric = AddCheckBox(grpCDAConfig, "ckbForceGeneric", 10, 42, 260);
  ckbEncodeDirect = AddCheckBox(grpCDAConfig, "ckbEncodeDirect", 10, 64, 260);
  ckbWriteWaveFile = AddCheckBox(grpCDAConfig, "ckbWriteWaveFile", 10, 86, 260);
  ckbInternalCodec = AddCheckBox(grpCDAConfig, "ckbInternalCodec", 10, 108, 260);
  edBlockCount = AddEdit(grpCDAConfig, "edBlockCount", 300, 20, 50);
  edBlockCount->SetMaxLength(4);
  edBlockCount->OnExit = TNotifyEvent(this, &TOptionForm::edBlockCountExit);
  spinBlockcount = AddSpin(edBlockCount, 1, 50);
  spinBlockcount->SetName("spinBlockcount");
  spinBlockcount->OnClick = TUDClickEvent(this, &TOptionForm::spinBlockcountClick);
}

void TOptionForm::FillCDDAPage() {
  FOldEmail = AppSettings.CDDBEmail;
  FOldServer = AppSettings.CDDBServer;
  FOldPort = AppSettings.CDDBPort;
  ckbInternalCodec->SetEnabled(AppSettings.EncoderAvailable);
  ckbReadCDText->SetChecked(AppSettings.CDAUseCDText);
  ckbForceGeneric->SetChecked(AppSettings.CDAForceGeneric);
  ckbEncodeDirect->SetChecked(AppSettings.CDAEncodeDirect);
  ckbWriteWaveFile->SetChecked(AppSettings.CDAWriteWaveFile);
  ckbInternalCodec->SetChecked(AppSettings.CDAInternalCodec && AppSettings.EncoderAvailable);
  spinBlockcount->SetPosition(AppSettings.CDABlockCount);
  edBlockCount->SetText(std::to_string(spinBlockcount->Position()));
  editLocation->SetText(AppSettings.CDDBLocation);
  editServer->SetText(AppSettings.CDDBServer);
  editPort->SetText(AppSettings.CDDBPort);
  editEmail->SetText(AppSettings.CDDBEmail);
}

void TOptionForm::spinBlockcountClick(TObject*, TUDBtnType) {
  edBlockCount->SetText(std::to_string(spinBlockcount->Position()));
}

void TOptionForm::edBlockCountExit(TObject*) {
  int32_t value = StrToIntDef(Trim(edBlockCount->Text()), spinBlockcount->Position());
  spinBlockcount->SetPosition(LimitLong(value, 1, 50));
  edBlockCount->SetText(std::to_string(spinBlockcount->Position()));
}

bool TOptionForm::CheckEmail() {
  if (editEmail->Text().find('@') != std::string::npos) return true;
  FHost.ShowInfo(LoadLangStr(32));
  return false;
}

void TOptionForm::StoreCDDAPage() {
  edBlockCountExit(nullptr);
  AppSettings.CDAUseCDText = ckbReadCDText->Checked();
  AppSettings.CDAForceGeneric = ckbForceGeneric->Checked();
  AppSettings.CDAEncodeDirect = ckbEncodeDirect->Checked();
  AppSettings.CDAWriteWaveFile = ckbWriteWaveFile->Checked();
  if (ckbInternalCodec->Enabled()) AppSettings.CDAInternalCodec = ckbInternalCodec->Checked();
  AppSettings.CDABlockCount = spinBlockcount->Position();
  AppSettings.CDDBLocation = editLocation->Text();
  AppSettings.CDDBServer = editServer->Text();
  AppSettings.CDDBPort = editPort->Text();
  AppSettings.CDDBEmail = editEmail->Text();
}
