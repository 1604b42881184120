#include "FileInfo.h"

#include <cstdio>
#include <memory>

#include "ExtraInfo.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMCheck.h"
#include "core/MMString.h"
#include "present/Present.h"
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"
#include "skins/Dialoge.h"
#include "skins/Skins.h"
#include "titles/Global.h"
#include "titles/Localize.h"
#include "titles/MMBigIni.h"
#include "titles/bpmList.h"
#include "vcl/FileCtrl.h"
#include "visual/MMBmpLst.h"
#include "win/Log.h"
#include "win/Registry.h"
#include "win/Windows.h"

TFileInfoEditor* FileInfoEditor = nullptr;

namespace {

constexpr const char* kGenreSection = "Genres";
// The genre table's names the box offers: 0 to 124.
constexpr int32_t kOfferedGenres = 125;

std::unique_ptr<TStringList>& GenreListHolder() {
  static std::unique_ptr<TStringList> list;
  return list;
}
bool GenreListLoaded = false;

bool GenreListed(const std::string& Name) {
  TStringList* list = GenreList();
  for (int32_t i = 0; i < list->Count(); ++i)
    if (AnsiSameText(list->Strings(i), Name)) return true;
  return false;
}

// Writes the genres into "Tollimar.ini" (its folder made when missing); a failure is
// logged, and the genres stay in the list for this run.
void WriteUserGenres(const std::vector<std::string>& Names) {
  if (Names.empty()) return;
  const std::string file = GenreIniFileName();
  try {
    ForceDirectories(ExtractFilePath(file));
    TBigIniFile ini(file);
    for (const std::string& name : Names) ini.WriteString(kGenreSection, name, "1");
    ini.UpdateFile();
  } catch (const std::exception& e) {
    LogMessage(std::string("Genres: ") + e.what());
  }
}

}  // namespace

TStringList* GenreList() {
  auto& list = GenreListHolder();
  if (!list) list = std::make_unique<TStringList>();
  return list.get();
}

void ResetGenreList() {
  GenreList()->Clear();
  GenreListLoaded = false;
}

std::string GenreIniFileName() {
  // The data folder ends in "DATA/"; the INI file lives one folder up.
  std::string folder = DefaultDataFolder();
  if (!folder.empty() && folder.back() == '/') folder.pop_back();
  const size_t slash = folder.rfind('/');
  return (slash == std::string::npos ? std::string() : folder.substr(0, slash + 1)) + "Tollimar.ini";
}

void LoadGenreList() {
  if (GenreListLoaded) return;
  GenreListLoaded = true;
  TStringList* list = GenreList();
  list->Clear();
  for (int32_t i = 0; i < kOfferedGenres; ++i) list->Add(GenreNames[i]);
  const std::string key = SettingsKey + "\\" + kGenreSection;
  TRegistry reg;
  reg.SetRootKey(RegRoot);
  if (reg.KeyExists(key)) {
    std::vector<std::string> names;
    if (reg.OpenKeyReadOnly(key)) {
      reg.GetValueNames(names);
      reg.CloseKey();
    }
    std::vector<std::string> moved;
    for (const std::string& name : names) {
      if (name.empty() || GenreListed(name)) continue;
      list->Add(name);
      moved.push_back(name);
    }
    WriteUserGenres(moved);
    reg.DeleteKey(key);
    return;
  }
  TBigIniFile ini(GenreIniFileName());
  TStringList keys;
  ini.ReadSection(kGenreSection, &keys);
  for (int32_t i = 0; i < keys.Count(); ++i)
    if (!keys.Strings(i).empty() && !GenreListed(keys.Strings(i))) list->Add(keys.Strings(i));
}

bool AddUserGenre(const std::string& Name) {
  if (Name.empty() || GenreListed(Name)) return false;
  GenreList()->Add(Name);
  WriteUserGenres({Name});
  return true;
}

std::string BPMFieldText(double Bpm) {
  char text[64];
  std::snprintf(text, sizeof text, "%1.2f", Bpm);
  return PadLeft(text, U'0', 6);
}

double BPMFieldValue(const std::string& Text) {
  std::string digits;
  for (char c : Text)
    if (c != ' ') digits += c;
  double value = 0;
  return TryStrToFloat(digits, value) ? value : 0;
}

std::string CleanInfoField(const std::string& Text) {
  const std::string replaced = ReplacePipes(Text);
  size_t first = 0, last = replaced.size();
  while (first < last && uint8_t(replaced[first]) < 33) ++first;
  while (last > first && uint8_t(replaced[last - 1]) < 33) --last;
  return replaced.substr(first, last - first);
}

// ---------------------------------------------------------------------------------
// TFileInfoEditor

MM_IMPLEMENT_CLASS(TFileInfoEditor)

namespace {

constexpr int32_t kInfoWidth = 400;
constexpr int32_t kInfoFieldLeft = 80;
constexpr int32_t kInfoFieldWidth = 280;
constexpr int32_t kInfoRow = 24;

}  // namespace

TFileInfoEditor::TFileInfoEditor(TComponent* AOwner, TFileInfoHost* Host) : TForm(AOwner), FHost(Host) {
  SetBorderStyle(bsNone);
  SetPosition(poScreenCenter);
  SetKeyPreview(true);
  SetCaption("File Info");
  SetClientWidth(kInfoWidth);
  SetClientHeight(310);
  infoBMPList = new TMMBitmapList(this);
  infoBMPList->SetName("infoBMPList");
  mainImage = PlaceControl<TMMBitmapListImage>(this, this, "mainImage", 0, 0, kInfoWidth, 310);
  imageTitleBar = PlaceControl<TMMBitmapListImage>(this, this, "imageTitleBar", 0, 0, kInfoWidth, 15);
  btnClose = PlaceControl<TMMBitmapButton>(this, this, "btnClose", kInfoWidth - 14, 3, 9, 9);
  lblFile = PlaceControl<TLabel>(this, this, "lblFile", 10, 20, kInfoWidth - 20, 16);
  lblFile->SetAutoSize(false);
  lblFile->SetShowHint(true);
  int32_t top = 42;
  // Each field's name stands left of it (the language text with the field's own name).
  auto row = [&](const std::string& Name, int32_t Width) {
    FFieldLabels.push_back(
        PlaceControl<TLabel>(this, this, "lbl" + Name.substr(4), 10, top + 3, kInfoFieldLeft - 14, 16));
    TEdit* edit = PlaceControl<TEdit>(this, this, Name, kInfoFieldLeft, top, Width, 20);
    edit->OnKeyPress = TKeyPressEvent(this, &TFileInfoEditor::editKeyPress);
    top += kInfoRow;
    return edit;
  };
  const int32_t bpmTop = top;
  editBPM = row("editBPM", 60);
  editBPM->SetMaxLength(6);
  panelBPMTo = PlaceControl<TPanel>(this, this, "panelBPMTo", kInfoFieldLeft + 64, bpmTop, 90, 20);
  panelBPMTo->SetBevelOuter(bvNone);
  panelBPMTo->SetCaption("");
  editBPMTo = PlaceControl<TEdit>(panelBPMTo, this, "editBPMTo", 20, 0, 60, 20);
  editBPMTo->SetMaxLength(6);
  editBPMTo->OnKeyPress = TKeyPressEvent(this, &TFileInfoEditor::editKeyPress);
  editTitle = row("editTitle", kInfoFieldWidth);
  editArtist = row("editArtist", kInfoFieldWidth);
  editVersion = row("editVersion", kInfoFieldWidth);
  editAlbum = row("editAlbum", kInfoFieldWidth);
  editYear = row("editYear", 50);
  editYear->SetMaxLength(4);
  FFieldLabels.push_back(PlaceControl<TLabel>(this, this, "lblGenre", 10, top + 3, kInfoFieldLeft - 14, 16));
  panelGenre = PlaceControl<TPanel>(this, this, "panelGenre", kInfoFieldLeft, top, kInfoFieldWidth, 22);
  panelGenre->SetBevelOuter(bvNone);
  panelGenre->SetCaption("");
  comboGenre = PlaceControl<TComboBox>(panelGenre, this, "comboGenre", 0, 0, kInfoFieldWidth, 22);
  comboGenre->SetSorted(true);
  comboGenre->SetDropDownCount(5);
  comboGenre->OnKeyPress = TKeyPressEvent(this, &TFileInfoEditor::editKeyPress);
  top += kInfoRow;
  editComment = row("editComment", kInfoFieldWidth);
  for (TEdit* E : {editTitle, editArtist, editVersion, editAlbum, editComment}) E->SetMaxLength(80);
  int32_t ckTop = 42;
  for (auto [box, name] : {std::pair{&ckbBPM, "ckbBPM"},
                           {&ckbTitle, "ckbTitle"},
                           {&ckbArtist, "ckbArtist"},
                           {&ckbVersion, "ckbVersion"},
                           {&ckbAlbum, "ckbAlbum"},
                           {&ckbYear, "ckbYear"},
                           {&ckbGenre, "ckbGenre"},
                           {&ckbComment, "ckbComment"}}) {
    *box = PlaceControl<TMMBitmapCheckBox>(this, this, name, kInfoFieldLeft + kInfoFieldWidth + 8, ckTop, 18, 18);
    (*box)->SetCaption("");
    (*box)->SetVisible(false);
    ckTop += kInfoRow;
  }
  const int32_t buttonsTop = top + 12;
  btnBPM = PlaceControl<TMMBitmapButton>(this, this, "btnBPM", 10, buttonsTop, 59, 22);
  btnEdit = PlaceControl<TMMBitmapButton>(this, this, "btnEdit", 75, buttonsTop, 59, 22);
  btnMore = PlaceControl<TMMBitmapButton>(this, this, "btnMore", 140, buttonsTop, 59, 22);
  btnOK = PlaceControl<TMMBitmapButton>(this, this, "btnOK", kInfoWidth - 134, buttonsTop, 59, 22);
  btnCancel = PlaceControl<TMMBitmapButton>(this, this, "btnCancel", kInfoWidth - 69, buttonsTop, 59, 22);
  SetClientHeight(buttonsTop + 34);
  mainImage->SetHeight(ClientHeight());
  mainImage->SetBitmapList(infoBMPList);
  mainImage->SetBitmapIndex(0);
  imageTitleBar->SetBitmapList(infoBMPList);
  imageTitleBar->SetBitmapIndex(1);
  btnClose->SetBitmapList(infoBMPList);
  btnClose->SetBitmapIndex(3);
  for (TMMBitmapCheckBox* C : {ckbBPM, ckbTitle, ckbArtist, ckbVersion, ckbAlbum, ckbYear, ckbGenre, ckbComment}) {
    C->SetBitmapList(infoBMPList);
    C->SetBitmapIndex(5);
  }
  btnClose->SetNumGlyphs(3);
  for (TMMBitmapButton* B : {btnOK, btnCancel, btnBPM, btnEdit, btnMore}) {
    B->SetBitmapList(infoBMPList);
    B->SetBitmapIndex(4);
    B->SetNumGlyphs(1);
  }
  btnBPM->SetCaption("BPM...");
  btnEdit->SetCaption("Edit...");
  btnMore->SetCaption("More...");
  HookTitleBarDrag(imageTitleBar);
  btnOK->OnClick = TNotifyEvent(this, &TFileInfoEditor::btnOKClick);
  btnCancel->OnClick = TNotifyEvent(this, &TFileInfoEditor::btnCancelClick);
  btnClose->OnClick = TNotifyEvent(this, &TFileInfoEditor::btnCloseClick);
  btnBPM->OnClick = TNotifyEvent(this, &TFileInfoEditor::btnBPMClick);
  btnEdit->OnClick = TNotifyEvent(this, &TFileInfoEditor::btnEditClick);
  btnMore->OnClick = TNotifyEvent(this, &TFileInfoEditor::btnMoreClick);
  lblFile->OnMouseDown = TMouseEvent(this, &TFileInfoEditor::lblFileMouseDown);
  OnKeyDown = TKeyEvent(this, &TFileInfoEditor::FormKeyDown);
  OnClose = TCloseEvent(this, &TFileInfoEditor::FormClose);
  FileInfoEditor = this;
  FormCreate(this);
}

TFileInfoEditor::~TFileInfoEditor() {
  if (FileInfoEditor == this) FileInfoEditor = nullptr;
}

void TFileInfoEditor::ApplySkin() {
  LoadSkinBitmapList(infoBMPList, "Info.bml");
  SetColor(BackColor);
  lblFile->Font()->SetColor(LabelColor);
  for (TLabel* L : FFieldLabels) {
    L->SetTransparent(true);
    L->Font()->SetColor(LabelColor);
  }
  panelGenre->SetColor(ListColor);
  comboGenre->SetColor(ListColor);
  comboGenre->Font()->SetColor(ListFontColor);
  for (TEdit* E : {editBPM, editBPMTo, editTitle, editArtist, editVersion, editAlbum, editYear, editComment}) {
    E->SetColor(ListColor);
    E->Font()->SetColor(ListFontColor);
  }
  for (TMMBitmapButton* B : {btnOK, btnCancel, btnBPM, btnEdit, btnMore}) B->Font()->SetColor(ButtonTextColor);
}

void TFileInfoEditor::LoadTexts() {
  btnOK->SetCaption(LoadLangStr(1000));
  btnCancel->SetCaption(LoadLangStr(1001));
  // BPM, title, artist, version, album, year, genre, comment: the fields in their order.
  static constexpr int32_t FieldTexts[] = {98, 50, 51, 53, 52, 54, 57, 97};
  for (size_t I = 0; I < FFieldLabels.size() && I < std::size(FieldTexts); ++I)
    FFieldLabels[I]->SetCaption(LoadLangStr(FieldTexts[I]));
}

void TFileInfoEditor::SetCharset(uint8_t Charset) {
  FCharset = Charset;
  if (ExtraInfoEditor) ExtraInfoEditor->SetCharset(Charset);
}

void TFileInfoEditor::FormCreate(TObject*) {
  ApplySkin();
  LoadTexts();
  SetCharset(0);
  LoadGenreList();
  comboGenre->Items()->Assign(GenreList());
  FTrackList.reset();
  FPad = -1;
  FMultiEdit = false;
  FSearchMode = false;
  FBPMAllowed = FHost->UserHasRight(RightBPMCounter);
  FEditAllowed = FHost->UserHasRight(RightFileEditor);
  editYear->SetText("");
  FCutterOpened = false;
  panelBPMTo->SetVisible(false);
  btnMore->SetVisible(false);
}

bool TFileInfoEditor::EditRuleHolds() const {
  return FEditAllowed && !IsCDAFile(FInfo.FileName) && !IsWMAFile(FInfo.FileName) &&
         FHost->UserHasRight(RightFileEditor);
}

void TFileInfoEditor::SetFileInfo(const TAudioFileInfo& Info) {
  if (FSearchMode || FMultiEdit) return;
  FInfo = Info;
  const std::string path = NativeListPath(Info.FileName);
  lblFile->Canvas()->Font()->Assign(lblFile->Font());
  lblFile->SetCaption(MinimizeName(path, lblFile->Canvas(), lblFile->Width()));
  lblFile->SetHint(path);
  editBPM->SetText(BPMFieldText(Info.BPM));
  editTitle->SetText(Info.Title);
  editArtist->SetText(Info.Artist);
  editVersion->SetText(Info.Version);
  editAlbum->SetText(Info.Album);
  editYear->SetText(Info.Year);
  editComment->SetText(Info.Comment);
  comboGenre->SetText(Info.Genre);
  FTrackList = ReadTrackListBlock(path);
  btnMore->SetVisible(FTrackList != nullptr);
  btnBPM->SetVisible(FBPMAllowed && FHost->UserHasRight(RightBPMCounter));
  btnEdit->SetVisible(EditRuleHolds());
}

void TFileInfoEditor::SetSamplerPad(int32_t Pad) { FPad = Pad; }

void TFileInfoEditor::SetSearchMode(bool On) {
  if (On == FSearchMode) return;
  FSearchMode = On;
  if (On) {
    panelBPMTo->SetVisible(true);
    btnBPM->SetVisible(false);
    btnEdit->SetVisible(false);
    btnMore->SetVisible(false);
    imageTitleBar->SetBitmapIndex(2);
  } else {
    panelBPMTo->SetVisible(false);
    btnBPM->SetVisible(FHost->UserHasRight(RightBPMCounter));
    btnEdit->SetVisible(EditRuleHolds());
    btnMore->SetVisible(false);
    editYear->SetEnabled(true);
    comboGenre->SetEnabled(true);
    editComment->SetEnabled(true);
    imageTitleBar->SetBitmapIndex(1);
  }
}

void TFileInfoEditor::SetMultiEditMode(bool On) {
  if (On == FMultiEdit) return;
  FMultiEdit = On;
  if (On) {
    SetBPMButtonVisible(false);
    SetEditEnabled(false);
  }
  for (TMMBitmapCheckBox* C : {ckbBPM, ckbTitle, ckbArtist, ckbVersion, ckbAlbum, ckbYear, ckbGenre, ckbComment})
    C->SetVisible(On);
}

void TFileInfoEditor::SetEditEnabled(bool Allowed) {
  FEditAllowed = Allowed;
  btnEdit->SetEnabled(EditRuleHolds());
}

void TFileInfoEditor::SetBPMButtonVisible(bool Allowed) {
  FBPMAllowed = Allowed;
  btnBPM->SetVisible(Allowed && FHost->UserHasRight(RightBPMCounter));
}

void TFileInfoEditor::AddGenre(const std::string& Name) {
  if (AddUserGenre(Name)) comboGenre->Items()->Add(Name);
}

void TFileInfoEditor::btnBPMClick(TObject*) {
  if (!FHost->UserHasRight(RightBPMCounter)) return;
  FHost->StopMonitor();
  if (!FHost->CheckMediaPresent(FInfo)) return;
  TAudioFileInfo measured = FInfo;
  if (FHost->MeasureTempo(measured)) editBPM->SetText(BPMFieldText(measured.BPM));
}

void TFileInfoEditor::btnEditClick(TObject*) {
  if (!FHost->UserHasRight(RightFileEditor)) return;
  if (FPad >= 0)
    FHost->EditSample(FPad);
  else
    FHost->OpenInCutter(FInfo);
  FCutterOpened = true;
}

void TFileInfoEditor::btnMoreClick(TObject*) {
  if (!FTrackList) return;
  auto* editor = new TExtraInfoEditor(this);
  editor->SetTrackList(FTrackList.get());
  const bool ok = editor->ShowModal() == mrOk;
  editor->Free();
  if (!ok) return;
  const std::string path = NativeListPath(FInfo.FileName);
  for (int32_t deck = 0; deck <= 2; ++deck) {
    const std::string loaded = FHost->DeckFileName(deck);
    if (!loaded.empty() && AnsiSameText(NativeListPath(loaded), path)) FHost->EjectPlayer(deck);
  }
  if (!WriteTrackListBlock(FTrackList.get(), path)) ShowErrorDlg(LoadLangStr(77));
}

// The modal result, then the window closes (FormClose commits on OK).
void TFileInfoEditor::CloseWith(TModalResult Result) {
  SetModalResult(Result);
  Close();
}

void TFileInfoEditor::btnOKClick(TObject*) { CloseWith(mrOk); }
void TFileInfoEditor::btnCancelClick(TObject*) { CloseWith(mrCancel); }
void TFileInfoEditor::btnCloseClick(TObject*) { CloseWith(mrCancel); }

void TFileInfoEditor::FormKeyDown(TObject*, WORD& Key, TShiftState) {
  if (Key == VK_ESCAPE || Key == VK_CANCEL) {
    Key = 0;
    CloseWith(mrCancel);
  } else if (Key == VK_RETURN) {
    Key = 0;
    CloseWith(mrOk);
  }
}

void TFileInfoEditor::editKeyPress(TObject*, char& Key) {
  if (Key == '\r') Key = 0;
}

void TFileInfoEditor::lblFileMouseDown(TObject*, TMouseButton Button, TShiftState, int32_t, int32_t) {
  if (Button == mbRight) mmpresent::Presentation().SetClipboardText(lblFile->Caption());
}

void TFileInfoEditor::TakeFields() {
  FInfo.BPM = float(BPMFieldValue(editBPM->Text()));
  FInfo.Title = CleanInfoField(editTitle->Text());
  FInfo.Artist = CleanInfoField(editArtist->Text());
  FInfo.Version = CleanInfoField(editVersion->Text());
  FInfo.Album = CleanInfoField(editAlbum->Text());
  FInfo.Year = CleanInfoField(editYear->Text());
  FInfo.Comment = CleanInfoField(editComment->Text());
  FInfo.Genre = ReplacePipes(comboGenre->Text());
  int32_t track = 0;
  if (TryStrToInt(FInfo.Comment.substr(0, 2), track)) FInfo.Track = track;
}

void TFileInfoEditor::FormClose(TObject*, TCloseAction&) {
  if (ModalResult() != mrOk || FSearchMode) return;
  TakeFields();
  AddGenre(comboGenre->Text());
  if (FInfo.BPM != 0) {
    BPMListAdd(FInfo);
    BPMListSave();
  }
  if (FMultiEdit) return;
  if (IsCDAFile(FInfo.FileName))
    SaveCDTrackInfo(uint32_t(FInfo.DiscID), FInfo);
  else
    SaveFileInfoTags(FInfo);
  if (FInfo.Title.empty() && FInfo.Artist.empty()) {
    ParseTitleFromFileName(FInfo.FileName, FInfo);
    const std::string version = CleanInfoField(editVersion->Text());
    const std::string album = CleanInfoField(editAlbum->Text());
    if (!version.empty()) FInfo.Version = version;
    if (!album.empty()) FInfo.Album = album;
  }
}
