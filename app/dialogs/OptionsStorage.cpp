// The options dialog's File storage, CDDA-Copy and CD-Writer pages: the program's
// folders, the pattern of ripped files' names, the CD reading switches, the CD
// database's server and e-mail address, and how discs are recorded.
#include <algorithm>
#include <filesystem>

#include "cd/CDDBPro.h"
#include "cd/CDDBSel.h"
#include "cd/MMCDDB.h"
#include "cd/MMCDRead.h"
#include "cd/Ripper.h"
#include "cd/Writer.h"
#include "titles/RAS.h"

#include "controls/MMSpin.h"
#include "core/MMUtils.h"
#include "core/MMWavFmt.h"
#include "dialogs/Options.h"
#include "mpeg/dll/QuilletDLL.h"
#include "rtl/SysUtils.h"
#include "titles/Global.h"
#include "titles/Localize.h"
#include "titles/Settings.h"
#include "titles/TitleInfo.h"
#include "wave/MMACM.h"
#include "wave/MMACMDlg.h"

namespace {

// An empty string stays empty, so it never turns into the root "/". "a/b" becomes "a/b/", and
// "a/b/" is returned unchanged.
std::string WithTrailingSlash(const std::string& Folder) {
  return Folder.empty() || Folder.back() == '/' ? Folder : Folder + "/";
}

// A stored folder: the field's text with a trailing "/", or the fallback when empty.
std::string FolderFromField(TEdit* Field, const std::string& Fallback) {
  // Trimming comes first, so a field holding only blanks counts as empty and takes the fallback.
  std::string text = Trim(Field->Text());
  return text.empty() ? Fallback : WithTrailingSlash(text);
}

}  // namespace

// Joins the four tokens with the separator, leaving out those that read "None" in any letter case.
// With " - " and the tokens None, Artist, Title, Version the result is "Artist - Title - Version";
// if all four are None it is empty.
std::string FileNameExample(const std::string& Separator, const std::string Tokens[4]) {
  std::string example;
  for (int32_t i = 0; i < 4; ++i) {
    if (UpperCase(Tokens[i]) == "NONE") continue;
    // The separator goes in only once something precedes it, so a skipped first token leaves no
    // leading separator.
    if (!example.empty()) example += Separator;
    example += Tokens[i];
  }
  return example;
}

// Creates the page's controls and ties them to their handlers; FillStoragePage puts the values in
// later. The index of a folder row is its meaning throughout: 0 data, 1 ripper, 2 MP3, 3
// recordings, 4 cue sheets. FillStoragePage, btnBrowseClick and StoreStoragePage rely on that
// order.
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
    // AddButton placed every button at the first row's height; this moves it to its own row, for
    // example to 29 + 2 * 34 = 97 for the third.
    btnBrowse[i]->SetTop(29 + i * 34);
    btnBrowse[i]->OnClick = TNotifyEvent(this, &TOptionForm::btnBrowseClick);
  }
  grpFileName = AddGroup(p, 8, 200, 560, 110);
  for (int32_t i = 0; i < 3; ++i) lblFileName[i] = AddLabel(grpFileName, 10, 18 + i * 30, 90);
  editSeparator = AddEdit(grpFileName, "editSeparator", 100, 16, 50);
  editSeparator->SetMaxLength(3);
  // The separator shares the handler of the token lists, because either kind of change alters the
  // example line.
  editSeparator->OnChange = TNotifyEvent(this, &TOptionForm::comboFileTokenChange);
  static const char* const tokens[4] = {"comboFileToken1", "comboFileToken2", "comboFileToken3", "comboFileToken4"};
  for (int32_t i = 0; i < 4; ++i) {
    comboFileToken[i] = AddCombo(grpFileName, tokens[i], 100 + i * 112, 46, 106);
    // Only the first and last tokens can be left out, so the two middle ones always contribute to
    // the name. Where "None" exists it is entry 0, which is also what FillStoragePage falls back
    // to.
    if (i == 0 || i == 3) comboFileToken[i]->Items()->Add("None");
    for (const char* text : {"Album", "Artist", "Title"}) comboFileToken[i]->Items()->Add(text);
    // The last list offers "Version" where the other three offer "Track Number". These texts are
    // themselves what gets stored as the tokens, so rewording one makes a stored setting unknown
    // to FillStoragePage.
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
    // The stored token is looked up by its text. One that the list does not have gives -1 and
    // selects the first entry instead.
    int32_t index = comboFileToken[i]->Items()->IndexOf(names.FileToken[i]);
    comboFileToken[i]->SetItemIndex(index >= 0 ? index : 0);
  }
  // The handler ignores its sender, so null is fine here. The call brings the example in line with
  // the values just filled in.
  comboFileTokenChange(nullptr);
}

void TOptionForm::comboFileTokenChange(TObject*) {
  std::string tokens[4];
  for (int32_t i = 0; i < 4; ++i) tokens[i] = comboFileToken[i]->Text();
  lblExample->SetCaption(FileNameExample(editSeparator->Text(), tokens));
}

// Serves all five Browse buttons and finds the row by comparing the sender with each of them.
void TOptionForm::btnBrowseClick(TObject* Sender) {
  for (int32_t i = 0; i < 5; ++i) {
    if (Sender != btnBrowse[i]) continue;
    std::string start = editFolder[i]->Text();
    // Stored folders end in "/", which is dropped for the starting folder; the size test keeps a
    // lone "/" from becoming empty.
    if (start.size() > 1 && start.back() == '/') start.pop_back();
    std::string chosen;
    // The field changes only when the host reports a choice. A missing trailing "/" does no harm
    // here, as StoreStoragePage adds it.
    if (FHost.BrowseFolder(start, LoadLangStr(2104), lblFolder[i]->Caption(), chosen)) editFolder[i]->SetText(chosen);
  }
}

// Takes the fields over into the global paths, creates missing folders, stores the name pattern
// and finally switches the data folder if it changed.
void TOptionForm::StoreStoragePage() {
  std::string oldData = DataPath;
  // The order of these assignments matters: the data path must be settled before the fallbacks
  // built on it, and MP3Path before RecordPath. With a data folder of "/m/" and the other fields
  // empty, the results are "/m/Ripper/", "/m/FILES/", again "/m/FILES/", and "/m/CUES/".
  DataPath = FolderFromField(editFolder[0], DefaultDataFolder());
  RipperPath = FolderFromField(editFolder[1], DataPath + "Ripper/");
  MP3Path = FolderFromField(editFolder[2], DataPath + "FILES/");
  RecordPath = FolderFromField(editFolder[3], MP3Path);
  CuePath = FolderFromField(editFolder[4], DataPath + "CUES/");
  // A folder that cannot be made is kept as typed, and the user hears why.
  for (const std::string* folder : {&DataPath, &RipperPath, &MP3Path, &RecordPath, &CuePath}) {
    if (DirectoryExists(*folder)) continue;
    std::error_code error;
    // The overload with an error code reports a failure through that code instead of a filesystem
    // exception, so the loop goes on to the remaining folders.
    std::filesystem::create_directories(*folder, error);
    // The folder is looked up again as well, since a call without an error is not taken as proof
    // that it exists; that case gets the message "it is not a folder".
    if (error || !DirectoryExists(*folder))
      FHost.ShowError("Unable to create the folder \"" + *folder +
                      "\": " + (error ? error.message() : std::string("it is not a folder")));
  }
  TFileNameSettings& names = FileNameSettings();
  names.FileSeparator = editSeparator->Text();
  for (int32_t i = 0; i < 4; ++i) names.FileToken[i] = comboFileToken[i]->Text();

  // Folder names differ by letter case here, so the comparison keeps it.
  if (DataPath != oldData) {
    // The old folder is left before an archive is loaded from the new one, and the new one is
    // joined afterwards. Joining and applying the user rights happen even if the user declines to
    // load the archive.
    FHost.LeaveDataFolder();
    // Either index file is enough for the folder to count as holding an archive; without one the
    // user is not asked.
    if (FileExists(DataPath + "GROUPS.IDX") || FileExists(DataPath + "PLAYLIST.IDX"))
      if (FHost.Confirm(LoadLangStr(2058))) FHost.LoadArchive(DataPath);
    FHost.JoinDataFolder();
    FHost.ApplyUserRights();
  }
}

// ---------------------------------------------------------------------------------
// CDDA-Copy.

void TOptionForm::BuildCDDA() {
  // Builds the controls without touching any drive. The drive lists stay empty until FillCDDrives
  // runs, and the settings arrive with FillCDDAPage.
  TWinControl* p = CDAOptionsPage;
  grpCDDB = AddGroup(p, 8, 4, 560, 130);
  editLocation = AddEdit(grpCDDB, "editLocation", 10, 20, 300);
  editServer = AddEdit(grpCDDB, "editServer", 10, 48, 220);
  editPort = AddEdit(grpCDDB, "editPort", 240, 48, 70);
  lblEmail = AddLabel(grpCDDB, 10, 80, 80);
  editEmail = AddEdit(grpCDDB, "editEmail", 90, 78, 220);
  btnGetSites = AddButton(grpCDDB, "btnGetSites", 330, 20, 100);
  btnGetSites->OnClick = TNotifyEvent(this, &TOptionForm::btnGetSitesClick);
  grpCDAConfig = AddGroup(p, 8, 140, 560, 150);
  ckbReadCDText = AddCheckBox(grpCDAConfig, "ckbReadCDText", 10, 20, 260);
  ckbForceGeneric = AddCheckBox(grpCDAConfig, "ckbForceGeneric", 10, 42, 260);
  ckbEncodeDirect = AddCheckBox(grpCDAConfig, "ckbEncodeDirect", 10, 64, 260);
  ckbWriteWaveFile = AddCheckBox(grpCDAConfig, "ckbWriteWaveFile", 10, 86, 260);
  ckbInternalCodec = AddCheckBox(grpCDAConfig, "ckbInternalCodec", 10, 108, 260);
  edBlockCount = AddEdit(grpCDAConfig, "edBlockCount", 300, 20, 50);
  edBlockCount->SetMaxLength(4);
  // Typed text is checked when the field loses the focus, not at each key, so a half-typed number
  // is left alone. StoreCDDAPage repeats the check.
  edBlockCount->OnExit = TNotifyEvent(this, &TOptionForm::edBlockCountExit);
  spinBlockcount = AddSpin(edBlockCount, 1, 50);
  spinBlockcount->SetName("spinBlockcount");
  spinBlockcount->OnChange = TNotifyEvent(this, &TOptionForm::spinBlockcountChange);
  ckbInternalCodec->OnClick = TNotifyEvent(this, &TOptionForm::ckbInternalCodecClick);
  // This group begins at 380 and so lies over the right part of the configuration group, which
  // spans 8 to 568. Controls added to that group have to end left of it.
  grpCDADrive = AddGroup(p, 380, 140, 188, 150);
  comboCDADrives = AddCombo(grpCDADrive, "comboCDADrives", 8, 18, 172);
  comboCDADrives->OnChange = TNotifyEvent(this, &TOptionForm::comboCDADrivesClick);
  comboCDADriveType = AddCombo(grpCDADrive, "comboCDADriveType", 8, 50, 172);
  comboCDADriveType->OnChange = TNotifyEvent(this, &TOptionForm::comboCDADriveTypeClick);
  comboCDACopyMode = AddCombo(grpCDADrive, "comboCDACopyMode", 8, 82, 172);
  // The position of an entry is cast to TMMCDCopyMode and back, so these three must stay in the
  // order of that type's values.
  for (const char* mode : {"Normal", "Burst copy", "Sector synchronisation"}) comboCDACopyMode->Items()->Add(mode);
  comboCDACopyMode->OnChange = TNotifyEvent(this, &TOptionForm::comboCDACopyModeClick);
  comboCDASpeed = AddCombo(grpCDADrive, "comboCDASpeed", 8, 114, 172);
  comboCDASpeed->OnChange = TNotifyEvent(this, &TOptionForm::comboCDASpeedClick);
  // The page edits the drives in this list of its own. FillCDDrives fills it from the ripper and
  // StoreCDDAPage assigns it back.
  FDrives = std::make_unique<TMMCDDeviceList>();
  grpCompression = AddGroup(p, 8, 296, 560, 90);
  lblCompression[0] = AddLabel(grpCompression, 10, 22, 90);
  comboFormatTag = AddCombo(grpCompression, "comboFormatTag", 100, 20, 300);
  lblCompression[1] = AddLabel(grpCompression, 10, 52, 90);
  comboFormats = AddCombo(grpCompression, "comboFormats", 100, 50, 300);
  comboFormatTag->OnChange = TNotifyEvent(this, &TOptionForm::comboFormatTagClick);
}

// ---------------------------------------------------------------------------------
// The CD drives of the CDDA-Copy page.

namespace {

// The order is part of the meaning: FillCDDrives puts these after "AutoDetect" and "ATAPI", and
// the resulting position is used as the TCDDeviceType value. IBM, at index 5 here, becomes entry
// 7.
constexpr const char* const DriveTypeMakers[23] = {"CYBER", "DEC",       "GRUNDIG",  "HITACHI", "HP",      "IBM",
                                                   "IMS",   "KODAK",     "MATSHITA", "MITSUMI", "MP",      "MS",
                                                   "NEC",   "PANASONIC", "PHILIPS",  "PIONEER", "PLASMON", "PLEXTOR",
                                                   "RICOH", "SONY",      "TOSHIBA",  "TEAC",    "YAMAHA"};

// Packs a plain number into the object slot of a list entry. There is no object behind the
// pointer, so it may be compared or cast back but never dereferenced.
TObject* ReadSpeedTag(uintptr_t Speed) { return reinterpret_cast<TObject*>(Speed); }

}  // namespace

// Null when the program was started with the S switch or has no ripper window. Callers treat that
// as having no drives to read or update.
TMMCDReader* TOptionsHost::RipperReader() {
  return HasCmdLineSwitch("S") || !RipperForm ? nullptr : RipperForm->CDReader;
}

void TOptionForm::InitTimerTimer(TObject*) {
  // Switching the timer off first makes it fire once per start.
  InitTimer->SetEnabled(false);
  if (OptionSheet->ActivePage() == CDAOptionsPage) FillCDDrives();
}

void TOptionForm::FillCDDrives() {
  // A filled list is left as it is, so coming back to the page neither queries the drives again
  // nor drops changes made to them. If no drive was found the list stays empty, and a later call
  // tries again.
  if (comboCDADrives->Items()->Count() > 0) return;
  if (TMMCDReader* ripper = FHost.RipperReader()) FDrives->AssignDevices(ripper->Devices());
  if (FDrives->Count() == 0) {
    for (TComboBox* combo : {comboCDADrives, comboCDADriveType, comboCDACopyMode, comboCDASpeed})
      combo->SetEnabled(false);
    return;
  }
  // Tells StoreCDDAPage that the list holds real drives; without it, storing would assign an empty
  // list to the ripper.
  FDrivesFilled = true;
  for (int32_t i = 0; i < FDrives->Count(); ++i) {
    const TMMCDDeviceInfo* drive = FDrives->GetDevice(i);
    comboCDADrives->Items()->Add(std::string("<") + drive->DriveLetter + ":> " + drive->Name);
  }
  comboCDADriveType->Items()->Clear();
  comboCDADriveType->Items()->Add("AutoDetect");
  comboCDADriveType->Items()->Add("ATAPI");
  for (const char* maker : DriveTypeMakers) comboCDADriveType->Items()->Add(std::string("SCSI-") + maker);
  // The dialog queries speeds through a reader of its own, so selecting a drive here does not
  // change the device selected in the ripper's reader.
  if (!CDReader) CDReader = new TMMCDReader(this);
  comboCDADrives->SetItemIndex(0);
  // Called directly to load the first drive's values into the other three lists.
  comboCDADrivesClick(comboCDADrives);
}

// Shows the selected drive's copy mode and type, then asks the drive itself for its speeds. The
// answer can take a while, so a placeholder stands in the speed list meanwhile.
void TOptionForm::comboCDADrivesClick(TObject*) {
  TMMCDDeviceInfo* drive = FDrives->GetDevice(comboCDADrives->ItemIndex());
  if (!drive) return;
  // The mode is limited to 0 to 2, the three entries of the list, so a stored value outside that
  // range still selects one.
  comboCDACopyMode->SetItemIndex(LimitLong(int32_t(drive->CopyMode), 0, 2));
  comboCDADriveType->SetItemIndex(int32_t(drive->DeviceType));
  comboCDASpeed->Items()->Clear();
  comboCDASpeed->SetItemIndex(comboCDASpeed->Items()->Add("Detecting..."));
  try {
    // The reader has its own device numbering, so the drive is found by its letter. Device and
    // type must both be set before the speeds are queried.
    CDReader->SetDeviceID(CDReader->IndexOfDriveLetter(drive->DriveLetter));
    CDReader->SetDeviceType(drive->DeviceType);
    // Paints the window now, since QuerySpeeds runs on this same thread and "Detecting..." would
    // otherwise not be seen until it had returned.
    Repaint();
    CDReader->QuerySpeeds();
  } catch (const Exception&) {
    // A drive that does not answer offers its default speed only.
  }
  comboCDASpeed->Items()->Clear();
  TStringList& speeds = CDReader->Speeds();
  for (int32_t i = 0; i < speeds.Count(); ++i) comboCDASpeed->Items()->AddObject(speeds.Strings(i), speeds.Objects(i));
  // Speeds are matched by the number in the object slot, not by their text. The step through
  // uint32_t keeps a negative speed from being sign-extended to pointer width: -1 becomes
  // 4294967295 on 64 bits too.
  int32_t index = comboCDASpeed->Items()->IndexOfObject(ReadSpeedTag(uintptr_t(uint32_t(drive->ReadSpeed))));
  // An unknown speed selects the first entry, and an empty list selects nothing. The drive's own
  // ReadSpeed stays as it was until the user picks an entry.
  comboCDASpeed->SetItemIndex(index >= 0 ? index : (comboCDASpeed->Items()->Count() > 0 ? 0 : -1));
}

void TOptionForm::comboCDACopyModeClick(TObject*) {
  if (TMMCDDeviceInfo* drive = FDrives->GetDevice(comboCDADrives->ItemIndex()))
    if (comboCDACopyMode->ItemIndex() >= 0) drive->CopyMode = TMMCDCopyMode(comboCDACopyMode->ItemIndex());
}

void TOptionForm::comboCDADriveTypeClick(TObject*) {
  // Only the drive's record changes here; the reader learns of the new type when
  // comboCDADrivesClick next runs for this drive.
  if (TMMCDDeviceInfo* drive = FDrives->GetDevice(comboCDADrives->ItemIndex()))
    if (comboCDADriveType->ItemIndex() >= 0) drive->DeviceType = TCDDeviceType(comboCDADriveType->ItemIndex());
}

void TOptionForm::comboCDASpeedClick(TObject*) {
  TMMCDDeviceInfo* drive = FDrives->GetDevice(comboCDADrives->ItemIndex());
  int32_t i = comboCDASpeed->ItemIndex();
  // Reads back the number that the entry carries in its object slot.
  if (drive && i >= 0) drive->ReadSpeed = int32_t(reinterpret_cast<uintptr_t>(comboCDASpeed->Items()->Objects(i)));
}

// Both conditions count: a disabled box means that the encoder library is not usable. The result
// decides which of two sources the format lists come from, both when filling and when storing.
bool TOptionForm::InternalEncoderInUse() { return ckbInternalCodec->Enabled() && ckbInternalCodec->Checked(); }

// Called for each codec format tag during EnumFormatTags. PCM is put at the top wherever it turns
// up, 80 and 85 are appended, and any other tag is passed over. The tag number travels in the
// object slot for comboFormatTagClick and StoreCDDAPage.
void TOptionForm::ACMCodecEnum(TObject*, int32_t FormatTag, const std::string& Description, bool& Continue) {
  Continue = true;
  TObject* tag = reinterpret_cast<TObject*>(intptr_t(FormatTag));
  if (FormatTag == WAVE_FORMAT_PCM)
    comboFormatTag->Items()->InsertObject(0, Description, tag);
  else if (FormatTag == 80 || FormatTag == 85)
    comboFormatTag->Items()->AddObject(Description, tag);
}

// Lists the formats of one tag through ACMFormatEnum. The fields are reset first because the
// callback works on them: FFormatWanted at -1 means listing rather than choosing, and FPreselected
// stays 0, the first entry, when nothing equals the preselected format.
void TOptionForm::ListACMFormats(int32_t Tag, const TFormatBytes& Preselect) {
  comboFormats->Items()->Clear();
  FPreselect = Preselect;
  FPreselected = 0;
  FFormatCount = 0;
  FFormatWanted = -1;
  ACM->EnumFormats(Tag);
  if (comboFormats->Items()->Count() > 0)
    comboFormats->SetItemIndex(std::min(FPreselected, comboFormats->Items()->Count() - 1));
}

void TOptionForm::comboFormatTagClick(TObject*) {
  // With the internal encoder the tag list has a single entry that carries no codec tag, so there
  // is nothing to enumerate.
  if (InternalEncoderInUse() || !ACM || comboFormatTag->ItemIndex() < 0) return;
  int32_t tag = int32_t(reinterpret_cast<intptr_t>(comboFormatTag->Items()->Objects(comboFormatTag->ItemIndex())));
  ListACMFormats(tag, DefaultWaveFormat(tag));
}

// Works in two modes. With FFormatWanted below zero it adds each suitable format to the list;
// otherwise it counts up to the wanted number and copies that format for the ripper.
void TOptionForm::ACMFormatEnum(TObject*, PWAVEFORMATEX Format, const std::string& Description, bool& Continue) {
  Continue = true;
  // CD audio only: 44100 Hz stereo, and 16 bits for PCM.
  if (Format->nSamplesPerSec != 44100 || Format->nChannels != 2) return;
  if (Format->wFormatTag == WAVE_FORMAT_PCM && Format->wBitsPerSample != 16) return;
  // Counted after the filters, so rejected formats take no number. If a mono format is followed by
  // two suitable ones, those get 0 and 1. The filters must be the same in both modes, or the
  // number saved with an entry would point to another format on OK.
  int32_t number = FFormatCount++;
  const auto* bytes = reinterpret_cast<const uint8_t*>(Format);
  // Copies the whole structure at the length WaveFormatSize gives, so the format outlives the
  // callback and any codec data after the header is kept.
  TFormatBytes format(bytes, bytes + WaveFormatSize(Format));
  if (FFormatWanted >= 0) {
    // On OK: the chosen entry's format becomes the ripper's.
    if (number == FFormatWanted) {
      RipperWaveFormat = format;
      // Ends the enumeration, as the wanted format has been found.
      Continue = false;
    }
    return;
  }
  comboFormats->Items()->AddObject(Description, reinterpret_cast<TObject*>(intptr_t(number)));
  // Compares all bytes, so a format that differs only in its extra codec data is not preselected.
  if (format == FPreselect) FPreselected = number;
}

void TOptionForm::ckbInternalCodecClick(TObject*) {
  // Clicks before the dialog is shown are ignored; FillCDDAPage fills the lists itself once the
  // box has its state.
  if (FShown) FillCompressionFormats();
}

// Rebuilds both format lists from the codec manager or from the internal encoder, depending on the
// check box, and selects the format in use where it is offered.
void TOptionForm::FillCompressionFormats() {
  FEncoderFormats.clear();
  comboFormatTag->Items()->Clear();
  comboFormats->Items()->Clear();
  if (!InternalEncoderInUse()) {
    // The codec manager's PCM, MPEG and MPEG layer-3 formats; without it the lists stay
    // empty and CDAWaveFormat is kept.
    if (!ACMLoaded) return;
    // The codec manager object is created at the first need and reused, so its handlers are
    // connected once.
    if (!ACM) {
      ACM = new TMMACM(this);
      ACM->SetTitle(LoadLangStr(2105));
      ACM->OnCodecEnum = TMMACMCodecEnum(this, &TOptionForm::ACMCodecEnum);
      ACM->OnFormatEnum = TMMACMFormatEnum(this, &TOptionForm::ACMFormatEnum);
    }
    ACM->EnumFormatTags();
    if (comboFormatTag->Items()->Count() == 0) return;
    // The format tag is the first two bytes of the structure, low byte first: 0x55 and 0x00 give
    // 85. With fewer than two bytes stored, PCM (1) is assumed.
    int32_t tag = RipperWaveFormat.size() >= 2 ? RipperWaveFormat[0] | RipperWaveFormat[1] << 8 : 1;
    int32_t index = comboFormatTag->Items()->IndexOfObject(reinterpret_cast<TObject*>(intptr_t(tag)));
    // A tag that is not in the list gives -1, which becomes the first entry. The next call reads
    // the tag back from the selected entry, so both lists agree.
    comboFormatTag->SetItemIndex(std::max(0, index));
    ListACMFormats(int32_t(reinterpret_cast<intptr_t>(comboFormatTag->Items()->Objects(comboFormatTag->ItemIndex()))),
                   RipperWaveFormat);
    return;
  }
  comboFormatTag->SetItemIndex(comboFormatTag->Items()->Add("MPEG Layer-3"));
  // The encoder is opened just to ask for its formats and is closed again below; nothing is
  // encoded here.
  HMP3ENCODER encoder = mp3_EncoderOpen(44100, 2, 0);
  if (!encoder) return;
  // Without a format chosen earlier, the default is the one to look for.
  TEncoderFormat stored = EncoderFormat ? *EncoderFormat : DefaultEncoderFormat();
  int32_t selected = 0;
  if (const mp3_EncoderFormatList* list = mp3_EncoderGetFormats(encoder)) {
    // At most 64 formats are taken, whatever count the library reports.
    for (uint32_t i = 0; i < std::min<uint32_t>(list->Count, 64); ++i) {
      const mp3_EncoderFormat& f = list->Formats[i];
      TEncoderFormat format{int32_t(f.SampleRate), int32_t(f.Channels), int32_t(f.Bitrate)};
      if (format.SampleRate == stored.SampleRate && format.Channels == stored.Channels &&
          format.BitRate == stored.BitRate)
        selected = int32_t(FEncoderFormats.size());
      // Each format goes into this vector and into the list in the same step, so the list position
      // is also the vector index. StoreCDDAPage depends on it.
      FEncoderFormats.push_back(format);
      comboFormats->Items()->Add(Format("%d kBit/sek., %d Hz, %s", format.BitRate / 1000, format.SampleRate,
                                        format.Channels == 1 ? "Mono" : "Stereo"));
    }
  }
  mp3_EncoderClose(encoder);
  if (!FEncoderFormats.empty()) comboFormats->SetItemIndex(selected);
}

void TOptionForm::FillCDDAPage() {
  FOldEmail = AppSettings.CDDBEmail;
  FOldServer = AppSettings.CDDBServer;
  FOldPort = AppSettings.CDDBPort;
  // The library counts as usable only if it is bound and all three functions needed for listing
  // formats were found.
  bool encoder = MP3EncoderBound && mp3_EncoderOpen && mp3_EncoderGetFormats && mp3_EncoderClose;
  ckbInternalCodec->SetEnabled(encoder);
  ckbReadCDText->SetChecked(AppSettings.CDAUseCDText);
  ckbForceGeneric->SetChecked(AppSettings.CDAForceGeneric);
  ckbEncodeDirect->SetChecked(AppSettings.CDAEncodeDirect);
  ckbWriteWaveFile->SetChecked(AppSettings.CDAWriteWaveFile);
  ckbInternalCodec->SetChecked(AppSettings.CDAInternalCodec && encoder);
  spinBlockcount->SetValue(AppSettings.CDABlockCount);
  // The text is taken from the spin button rather than from the setting, so the field shows the
  // value the button actually holds.
  edBlockCount->SetText(std::to_string(spinBlockcount->Value()));
  editLocation->SetText(AppSettings.CDDBLocation);
  editServer->SetText(AppSettings.CDDBServer);
  editPort->SetText(AppSettings.CDDBPort);
  editEmail->SetText(AppSettings.CDDBEmail);
  btnGetSites->SetEnabled(FHost.CDDBClient() != nullptr);
  // Must follow the lines that enable and check ckbInternalCodec, because that box decides which
  // formats are listed.
  FillCompressionFormats();
}

void TOptionForm::spinBlockcountChange(TObject*) { edBlockCount->SetText(std::to_string(spinBlockcount->Value())); }

void TOptionForm::edBlockCountExit(TObject*) {
  // Text that is not a number falls back to the current spin value, so the edit is undone. Numbers
  // are limited to the button's range: "80" becomes 50 and "0" becomes 1.
  int32_t value = StrToIntDef(Trim(edBlockCount->Text()), spinBlockcount->Value());
  spinBlockcount->SetValue(LimitLong(value, 1, 50));
  edBlockCount->SetText(std::to_string(spinBlockcount->Value()));
}

// Asks for no more than an "@" somewhere in the text. SetEmail may still reject the address with
// an exception, which its callers handle.
bool TOptionForm::CheckEmail() {
  if (editEmail->Text().find('@') != std::string::npos) return true;
  FHost.ShowInfo(LoadLangStr(32));
  return false;
}

// The leading "::" picks the global function; without it the method would call itself.
TMMCDDB* TOptionsHost::CDDBClient() { return ::CDDBClient(); }

bool TOptionsHost::FetchCDDBSites(TMMCDDB& Client) {
  // Remembers whether a dial-up connection was already open. Only one that appears during the
  // request is hung up below, so the user's own connection survives.
  HRASCONN before = GetActiveRasConnection();
  std::unique_ptr<TCDDBProgress> progress(new TCDDBProgress(nullptr));
  progress->SetCaption("Connecting to");
  progress->Show();
  // The program's other windows are disabled while the progress window is up, which makes it
  // behave like a modal one without a modal loop.
  TTaskWindowList* disabled = DisableTaskWindows(progress->Handle());
  bool ok = false;
  try {
    // Success means either a positive result or a list that has entries anyway.
    ok = Client.GetSites() > 0 || !Client.Sites.empty();
  } catch (const Exception&) {
    ok = false;
  }
  // The windows are enabled again before the progress window closes; otherwise Windows would find
  // no enabled window of the program to activate and could bring another program to the front. A
  // failed request gets here too, as its exception is caught above.
  EnableTaskWindows(disabled);
  progress->Close();
  if (!before)
    if (HRASCONN now = GetActiveRasConnection()) HangUpRasConnection(now);
  return ok;
}

// Returns the index of the chosen site in Sites, or -1 when the dialog is left without OK.
int32_t TOptionsHost::ChooseCDDBSite(const std::vector<TMMCDDBSite>& Sites) {
  std::unique_ptr<TCDDBSelectDlg> d(new TCDDBSelectDlg(nullptr));
  d->Header->Sections()->Add(LoadLangStr(2060));
  d->Header->Sections()->Add(LoadLangStr(2061));
  d->Header->SetSectionWidth(0, d->Width() / 2);
  d->Header->SetSectionWidth(1, d->Width() / 2);
  d->SetCaption(LoadLangStr(2062));
  d->lblSite->SetCaption(LoadLangStr(2063));
  // The tab separates the two columns that the header sections describe.
  for (const TMMCDDBSite& site : Sites) d->ListBox->Items()->Add(site.Server + "\t" + site.Description);
  return d->ShowModal() == mrOk ? d->Index : -1;
}

// Fills the server, location and port fields from a site the user picks. The settings are written
// later by StoreCDDAPage, but the client takes the address, server and port at once, because the
// request for the list needs them.
void TOptionForm::btnGetSitesClick(TObject*) {
  if (!CheckEmail()) return;
  TMMCDDB* client = FHost.CDDBClient();
  if (!client) return;
  try {
    client->SetEmail(editEmail->Text());
  } catch (const Exception& E) {
    FHost.ShowError(E.what());
    return;
  }
  client->SetServer(editServer->Text());
  // Port 888 is used when the field does not hold a number.
  client->SetPort(StrToIntDef(Trim(editPort->Text()), 888));
  // The client keeps its list, so the sites are requested only while it is empty.
  if (client->Sites.empty() && !FHost.FetchCDDBSites(*client)) {
    FHost.ShowError(LoadLangStr(33));
    return;
  }
  if (client->Sites.empty()) return;
  int32_t chosen = FHost.ChooseCDDBSite(client->Sites);
  // Covers the -1 of a cancelled choice as well as an index beyond the list.
  if (chosen < 0 || size_t(chosen) >= client->Sites.size()) return;
  const TMMCDDBSite& site = client->Sites[size_t(chosen)];
  editServer->SetText(site.Server);
  editLocation->SetText(site.Description);
  editPort->SetText(site.Port > 0 ? std::to_string(site.Port) : "888");
}

void TOptionForm::StoreCDDAPage() {
  // Puts the block count in order first, in case OK came without the field losing the focus; the
  // spin value stored below then matches the text.
  edBlockCountExit(nullptr);
  AppSettings.CDAUseCDText = ckbReadCDText->Checked();
  AppSettings.CDAForceGeneric = ckbForceGeneric->Checked();
  AppSettings.CDAEncodeDirect = ckbEncodeDirect->Checked();
  AppSettings.CDAWriteWaveFile = ckbWriteWaveFile->Checked();
  // When the encoder is not available the box was unchecked by FillCDDAPage, not by the user, so
  // the stored choice is kept.
  if (ckbInternalCodec->Enabled()) AppSettings.CDAInternalCodec = ckbInternalCodec->Checked();
  AppSettings.CDABlockCount = spinBlockcount->Value();
  AppSettings.CDDBLocation = editLocation->Text();
  AppSettings.CDDBServer = editServer->Text();
  AppSettings.CDDBPort = editPort->Text();
  AppSettings.CDDBEmail = editEmail->Text();
  // The drives go to the ripper when this page has shown them.
  TMMCDReader* ripper = FHost.RipperReader();
  if (ripper && FDrivesFilled) {
    ripper->Devices().AssignDevices(*FDrives);
    for (int32_t i = 0; i < FDrives->Count(); ++i) {
      const TMMCDDeviceInfo* drive = FDrives->GetDevice(i);
      // Each drive's choices are stored under a key named after the drive, not after its letter.
      const std::string key = RipperRegKey + "\\Devices\\" + drive->Name;
      RegWriteVariant(RipperRegRoot, key, "Type", Variant(int32_t(drive->DeviceType)));
      RegWriteVariant(RipperRegRoot, key, "Speed", Variant(drive->ReadSpeed));
      RegWriteVariant(RipperRegRoot, key, "CopyMode", Variant(int32_t(drive->CopyMode)));
    }
  }
  int32_t format = comboFormats->ItemIndex();
  if (InternalEncoderInUse()) {
    if (format >= 0 && size_t(format) < FEncoderFormats.size())
      EncoderFormat = std::make_unique<TEncoderFormat>(FEncoderFormats[size_t(format)]);
  } else if (ACM && format >= 0 && comboFormatTag->ItemIndex() >= 0) {
    // Enumerates the same tag a second time to get the chosen format's bytes, which the list does
    // not hold. The count has to restart at 0 so that the numbers match those given while listing.
    FFormatCount = 0;
    FFormatWanted = int32_t(reinterpret_cast<intptr_t>(comboFormats->Items()->Objects(format)));
    ACM->EnumFormats(
        int32_t(reinterpret_cast<intptr_t>(comboFormatTag->Items()->Objects(comboFormatTag->ItemIndex()))));
    // Returns ACMFormatEnum to its listing mode.
    FFormatWanted = -1;
  }
  // The main window's client takes the server, port and address.
  if (TMMCDDB* client = FHost.CDDBClient()) {
    client->SetServer(AppSettings.CDDBServer);
    client->SetPort(StrToIntDef(Trim(AppSettings.CDDBPort), 888));
    try {
      // A rejected address is reported, yet it is already in the settings, and the server and port
      // have already been passed on.
      client->SetEmail(AppSettings.CDDBEmail);
    } catch (const Exception& E) {
      FHost.ShowError(E.what());
    }
  }
}

// ---------------------------------------------------------------------------------
// CD-Writer.

namespace {

// The write speeds by speed index (bit of the recorder's speed mask).
constexpr const char* const WriteSpeedTexts[24] = {"1X",  "2X",  "4X",  "6X",  "8X",  "10X", "12X", "14X",
                                                   "16X", "18X", "20X", "22X", "24X", "26X", "28X", "30X",
                                                   "32X", "34X", "36X", "38X", "40X", "42X", "52X", "72X"};
// Stands for the "MAX" entry. It lies outside the speed indexes 0 to 23, so it cannot be mistaken
// for one of them.
constexpr int32_t MaxWriteSpeed = 255;

// Carries a speed index in a list entry's object slot. Index 0 ("1X") gives a null pointer, which
// is a valid tag here.
TObject* SpeedTag(int32_t Index) { return reinterpret_cast<TObject*>(intptr_t(Index)); }

// The list position is used as the index into WriterDevices, so the list must keep the order in
// which FillWriterPage adds the recorders. Returns null when nothing is selected.
TWriterDevice* WriterAt(TComboBox* Combo) {
  int32_t i = Combo->ItemIndex();
  return i >= 0 && size_t(i) < WriterDevices.size() ? WriterDevices[size_t(i)].get() : nullptr;
}

bool WriterHasFlag(const TWriterDevice& Writer, uint32_t Mask) {
  // The tests run from left to right, so the library function is called only once it is known to
  // be loaded and the recorder has a device. A missing library reads as "not supported".
  return WriterLibLoaded && Writer.Device && brannock::CDWriter_IsFlagSet &&
         brannock::CDWriter_IsFlagSet(Writer.Device, Mask) != 0;
}

}  // namespace

bool TOptionsHost::InitWriterDevices() { return ::InitWriterDevices(true) == 1 && !WriterDevices.empty(); }

void TOptionForm::BuildWriter() {
  TWinControl* p = CDWOptionsPage;
  grpCDWDrive = AddGroup(p, 8, 4, 560, 150);
  lblCDW[0] = AddLabel(grpCDWDrive, 10, 18, 100);
  comboCDWDevices = AddCombo(grpCDWDrive, "comboCDWDevices", 110, 16, 300);
  comboCDWDevices->OnChange = TNotifyEvent(this, &TOptionForm::comboCDWDevicesClick);
  lblCDW[1] = AddLabel(grpCDWDrive, 10, 48, 100);
  comboCDWSpeeds = AddCombo(grpCDWDrive, "comboCDWSpeeds", 110, 46, 100);
  comboCDWSpeeds->OnChange = TNotifyEvent(this, &TOptionForm::comboCDWSpeedsClick);
  static const char* const caps[6] = {"ckbCDWTrackAtOnce", "ckbCDWDiscAtOnce", "ckbCDWCDText",
                                      "ckbCDWBurnProof",   "ckbCDWISRC",       "ckbCDWRewritable"};
  static const char* const capTexts[6] = {"Track-At-Once", "Disc-At-Once",         "CD-Text",
                                          "Burn Proof",    "Record MCN and ISRCs", "Record on Rewritable Discs"};
  for (int32_t i = 0; i < 6; ++i) {
    ckbCDWCaps[i] = AddCheckBox(grpCDWDrive, caps[i], 10 + (i / 3) * 275, 78 + (i % 3) * 22, 265);
    ckbCDWCaps[i]->SetCaption(capTexts[i]);
    // These boxes only show what the selected recorder can do; comboCDWDevicesClick sets them, and
    // StoreWriterPage does not read them.
    ckbCDWCaps[i]->SetEnabled(false);
  }
  grpCDWOptions = AddGroup(p, 8, 160, 560, 230);
  // Pointers to the members let one loop create six separately named boxes. The order must match
  // the names below; the first three form the left column and the rest the right one.
  TCheckBox** boxes[6] = {&ckbCDWImportSessions, &ckbCDWMode2,     &ckbCDWCloseDisc,
                          &ckbCDWUseBurnProof,   &ckbCDWEjectDisc, &ckbCDWBeep};
  static const char* const names[6] = {"ckbCDWImportSessions", "ckbCDWMode2",     "ckbCDWCloseDisc",
                                       "ckbCDWUseBurnProof",   "ckbCDWEjectDisc", "ckbCDWBeep"};
  for (int32_t i = 0; i < 6; ++i)
    *boxes[i] = AddCheckBox(grpCDWOptions, names[i], 10 + (i / 3) * 275, 18 + (i % 3) * 22, 265);
  lblCDW[2] = AddLabel(grpCDWOptions, 10, 88, 150);
  editCDWGaps = AddEdit(grpCDWOptions, "editCDWGaps", 160, 86, 60);
  // Read-only, so the value changes only through the spin button and needs no check of typed text.
  editCDWGaps->SetReadOnly(true);
  spinCDWGaps = AddSpin(editCDWGaps, 0, 5);
  ckbCDWEnableCaching = AddCheckBox(grpCDWOptions, "ckbCDWEnableCaching", 10, 116, 265);
  lblCDW[3] = AddLabel(grpCDWOptions, 10, 142, 150);
  editCDWCacheSize = AddEdit(grpCDWOptions, "editCDWCacheSize", 160, 140, 60);
  editCDWCacheSize->SetReadOnly(true);
  spinCDWCacheSize = AddSpin(editCDWCacheSize, 1, 32);
  lblCDW[4] = AddLabel(grpCDWOptions, 10, 170, 150);
  lblCDWRatioPercent = AddLabel(grpCDWOptions, 160, 170, 100);
  lblCDWRatioPercent->SetName("lblCDWRatioPercent");
  sliderCDWRatio = AddControl<TUpDown>(grpCDWOptions, "sliderCDWRatio", 260, 166, 16, 22);
  sliderCDWRatio->SetMin(50);
  sliderCDWRatio->SetMax(95);
  for (TMMSpinButton* spin : {spinCDWGaps, spinCDWCacheSize})
    spin->OnChange = TNotifyEvent(this, &TOptionForm::spinCDWChange);
  sliderCDWRatio->OnClick = TUDClickEvent(this, &TOptionForm::spinCDWClick);
  lblCDW[5] = AddLabel(grpCDWOptions, 10, 198, 100);
  static const char* const radios[3] = {"radioCDWPriorityLow", "radioCDWPriorityNormal", "radioCDWPriorityHigh"};
  for (int32_t i = 0; i < 3; ++i)
    radioCDWPriority[i] = AddControl<TRadioButton>(grpCDWOptions, radios[i], 110 + i * 100, 196, 95, 18);
}

// Brings the three value texts in line with their controls. A slider position of 80 reads "80% /
// 20%".
void TOptionForm::ShowWriterSpinTexts() {
  editCDWGaps->SetText(std::to_string(spinCDWGaps->Value()));
  editCDWCacheSize->SetText(std::to_string(spinCDWCacheSize->Value()));
  lblCDWRatioPercent->SetCaption(std::to_string(sliderCDWRatio->Position()) + "% / " +
                                 std::to_string(100 - sliderCDWRatio->Position()) + "%");
}

void TOptionForm::spinCDWClick(TObject*, TUDBtnType) { ShowWriterSpinTexts(); }

void TOptionForm::spinCDWChange(TObject*) { ShowWriterSpinTexts(); }

void TOptionForm::FillWriterPage() {
  // Remembered for StoreWriterPage, which must not save a page that was never filled.
  FWriters = FHost.InitWriterDevices();
  if (!FWriters) {
    for (TWinControl* control : std::initializer_list<TWinControl*>{
             comboCDWDevices, comboCDWSpeeds, ckbCDWImportSessions, ckbCDWMode2, ckbCDWCloseDisc, ckbCDWUseBurnProof,
             ckbCDWEjectDisc, ckbCDWBeep, ckbCDWEnableCaching, editCDWCacheSize, spinCDWCacheSize, sliderCDWRatio,
             radioCDWPriority[0], radioCDWPriority[1], radioCDWPriority[2]})
      control->SetEnabled(false);
    return;
  }
  comboCDWDevices->Items()->Clear();
  for (auto& writer : WriterDevices) {
    // Keeps the speed from before the dialog, because comboCDWSpeedsClick writes a new one
    // straight into the recorder.
    writer->Spare = writer->SpeedIndex;
    comboCDWDevices->Items()->Add(std::string("<") + writer->DriveLetter + ":> " + writer->Vendor + " - " +
                                  writer->Product);
  }
  comboCDWDevices->SetItemIndex(0);
  // Has to run before the burn-proof box is set below, since it decides whether that box is
  // enabled.
  comboCDWDevicesClick(comboCDWDevices);
  ckbCDWImportSessions->SetChecked(AppSettings.CDWImportSession);
  ckbCDWMode2->SetChecked(AppSettings.CDWMode2Xa);
  // The box says the opposite of the setting: closing the disc means no further session.
  ckbCDWCloseDisc->SetChecked(!AppSettings.CDWMultiSession);
  ckbCDWUseBurnProof->SetChecked(AppSettings.CDWBurnProof && ckbCDWUseBurnProof->Enabled());
  ckbCDWEjectDisc->SetChecked(AppSettings.CDWEject);
  ckbCDWBeep->SetChecked(AppSettings.CDWBeep);
  // The gap is stored in CD sectors, 75 to a second, and shown in seconds: 150 appears as 2.
  spinCDWGaps->SetValue(AppSettings.CDWGapSize / 75);
  ckbCDWEnableCaching->SetChecked(AppSettings.CDWCacheEnabled);
  spinCDWCacheSize->SetValue(AppSettings.CDWCacheSize);
  // The setting holds the other share of the ratio: 20 puts the slider at 80. StoreWriterPage
  // turns it round again.
  sliderCDWRatio->SetPosition(100 - AppSettings.CDWCachePercentage);
  // The priority value behind each radio button, low to high. StoreWriterPage has the same table,
  // and the two must agree. A setting that is none of these values checks no button here.
  static constexpr int32_t priorities[3] = {-1, 0, 2};
  for (int32_t i = 0; i < 3; ++i)
    if (priorities[i] == AppSettings.CDWCachePriority) radioCDWPriority[i]->SetChecked(true);
  ShowWriterSpinTexts();
}

void TOptionForm::comboCDWDevicesClick(TObject*) {
  TWriterDevice* writer = WriterAt(comboCDWDevices);
  if (!writer) return;
  FillWriterSpeeds();
  // In the order of the first four capability boxes, so the entry at index 3 answers for
  // burn-proof.
  static constexpr uint32_t flags[4] = {1, 2, 128, 256};
  for (int32_t i = 0; i < 4; ++i) ckbCDWCaps[i]->SetChecked(WriterHasFlag(*writer, flags[i]));
  // The last two boxes are checked for every recorder, without asking the device.
  ckbCDWCaps[4]->SetChecked(true);
  ckbCDWCaps[5]->SetChecked(true);
  bool burnProof = ckbCDWCaps[3]->Checked();
  ckbCDWUseBurnProof->SetEnabled(burnProof);
  if (!burnProof) ckbCDWUseBurnProof->SetChecked(false);
}

void TOptionForm::FillWriterSpeeds() {
  TWriterDevice* writer = WriterAt(comboCDWDevices);
  comboCDWSpeeds->Items()->Clear();
  if (!writer) return;
  comboCDWSpeeds->Items()->AddObject("MAX", SpeedTag(MaxWriteSpeed));
  // Runs from the highest bit down, so the fastest speed follows "MAX". A mask of 5, bits 0 and 2,
  // gives MAX, 4X, 1X.
  for (int32_t bit = 23; bit >= 0; --bit)
    if (writer->SpeedMask & (1u << bit)) comboCDWSpeeds->Items()->AddObject(WriteSpeedTexts[bit], SpeedTag(bit));
  int32_t index =
      writer->SpeedIndex == MaxWriteSpeed ? 0 : comboCDWSpeeds->Items()->IndexOfObject(SpeedTag(writer->SpeedIndex));
  // A speed that the recorder's mask lacks gives -1 and shows "MAX", while the recorder's
  // SpeedIndex stays unchanged until the user picks an entry.
  comboCDWSpeeds->SetItemIndex(std::max(0, index));
}

void TOptionForm::comboCDWSpeedsClick(TObject*) {
  TWriterDevice* writer = WriterAt(comboCDWDevices);
  int32_t i = comboCDWSpeeds->ItemIndex();
  if (writer && i >= 0) writer->SpeedIndex = int32_t(reinterpret_cast<intptr_t>(comboCDWSpeeds->Items()->Objects(i)));
}

void TOptionForm::StoreWriterPage() {
  // Without a recorder the controls were disabled and never filled, so saving them would overwrite
  // good settings.
  if (!FWriters) return;
  AppSettings.CDWImportSession = ckbCDWImportSessions->Checked();
  AppSettings.CDWMode2Xa = ckbCDWMode2->Checked();
  AppSettings.CDWMultiSession = !ckbCDWCloseDisc->Checked();
  // A recorder without burn-proof leaves the setting for one that has it.
  if (ckbCDWUseBurnProof->Enabled()) AppSettings.CDWBurnProof = ckbCDWUseBurnProof->Checked();
  AppSettings.CDWEject = ckbCDWEjectDisc->Checked();
  AppSettings.CDWBeep = ckbCDWBeep->Checked();
  // Seconds back to sectors: 2 is stored as 150.
  AppSettings.CDWGapSize = spinCDWGaps->Value() * 75;
  AppSettings.CDWCacheEnabled = ckbCDWEnableCaching->Checked();
  AppSettings.CDWCacheSize = spinCDWCacheSize->Value();
  AppSettings.CDWCachePercentage = 100 - sliderCDWRatio->Position();
  static constexpr int32_t priorities[3] = {-1, 0, 2};
  // If no button is checked, because the stored priority was not one of the three, the setting
  // stays as it is.
  for (int32_t i = 0; i < 3; ++i)
    if (radioCDWPriority[i]->Checked()) AppSettings.CDWCachePriority = priorities[i];
}
