// The skinned file dialogs: components and window.
#include "FileOpen.h"

#include <algorithm>

#include "controls/MMBmpBtn.h"
#include "controls/MMLblEx.h"
#include "rtl/SysUtils.h"
#include "skins/Dialoge.h"
#include "skins/Skins.h"
#include "titles/Global.h"
#include "titles/Localize.h"
#include "visual/MMBmpLst.h"
#include "win/Paths.h"
#include "win/Registry.h"
#include "win/Windows.h"

MM_IMPLEMENT_CLASS(TMMPTFrmOpenDlg)
MM_IMPLEMENT_CLASS(TMMPTDialog)
MM_IMPLEMENT_CLASS(TMMPTFileDlg)
MM_IMPLEMENT_CLASS(TMMPTCustomOpenDlg)
MM_IMPLEMENT_CLASS(TMMPTCustomSaveDlg)
MM_IMPLEMENT_CLASS(TMMPTOpenDlg)
MM_IMPLEMENT_CLASS(TMMPTSaveDlg)

namespace {

std::string NoTrailingSlash(const std::string& Path) {
  std::string p = Path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

bool SameFolder(const std::string& A, const std::string& B) {
  return FoldNameCase(NoTrailingSlash(A)) == FoldNameCase(NoTrailingSlash(B));
}

bool IsDriveLetter(char C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z'); }

std::string FolderPart(const std::string& Path) {
  size_t slash = Path.find_last_of('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : Path.substr(0, slash);
}

std::string NamePart(const std::string& Path) {
  size_t slash = Path.find_last_of('/');
  return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

// The extension of a file name with its dot, "" when it has none.
std::string ExtOf(const std::string& Path) {
  const std::string name = NamePart(Path);
  size_t dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
}

template <typename T>
T* Place(TMMPTFrmOpenDlg* Form, const std::string& Name, int32_t X, int32_t Y, int32_t W, int32_t H) {
  return PlaceControl<T>(Form, Form, Name, X, Y, W, H);
}

}  // namespace

// ---------------------------------------------------------------------------------
// Names and paths

std::vector<std::string> ParseQuotedNames(const std::string& Text) {
  std::vector<std::string> names;
  size_t i = 0;
  auto keep = [&](std::string Name) {
    while (!Name.empty() && static_cast<unsigned char>(Name.back()) <= ' ') Name.pop_back();
    if (!Name.empty()) names.push_back(std::move(Name));
  };
  while (i < Text.size()) {
    const char c = Text[i];
    if (c == ' ' || c == '\t') {
      ++i;
    } else if (c == '"') {
      size_t end = Text.find('"', i + 1);
      if (end == std::string::npos) end = Text.size();
      keep(Text.substr(i + 1, end - i - 1));
      i = end + 1;
    } else {
      size_t end = Text.find('"', i);
      if (end == std::string::npos) end = Text.size();
      keep(Text.substr(i, end - i));
      i = end;
    }
  }
  return names;
}

std::string CombinePath(const std::string& Base, const std::string& Name) {
  if (Name.empty()) return "";
  if (Name[0] == '/') return Name;
  std::string root = "/", start, rest;
  const bool drive = Name.size() >= 2 && IsDriveLetter(Name[0]) && Name[1] == ':';
  if (drive || Name[0] == '\\') {
    // Windows form: the drive's folder from the drive map, or the root for "\x".
    std::string n = Name;
    std::replace(n.begin(), n.end(), '\\', '/');
    if (drive) {
      root = DriveFolder(Name[0]);
      rest = n.substr(2);
    } else {
      rest = n;
    }
    start = root;
  } else {
    start = NoTrailingSlash(Base.empty() ? "/" : Base);
    rest = Name;
  }
  std::vector<std::string> parts;
  // The components below the root that the walk may not leave.
  const std::string rootN = NoTrailingSlash(root);
  std::string below = start.size() > rootN.size() ? start.substr(rootN == "/" ? 1 : rootN.size() + 1) : "";
  for (size_t p = 0; p <= below.size() && !below.empty();) {
    size_t e = below.find('/', p);
    if (e == std::string::npos) e = below.size();
    if (e > p) parts.push_back(below.substr(p, e - p));
    p = e + 1;
  }
  for (size_t p = 0; p <= rest.size();) {
    size_t e = rest.find('/', p);
    if (e == std::string::npos) e = rest.size();
    const std::string part = rest.substr(p, e - p);
    p = e + 1;
    if (part.empty()) continue;
    if (part.find_first_not_of('.') == std::string::npos) {
      for (size_t up = 1; up < part.size() && !parts.empty(); ++up) parts.pop_back();
    } else {
      parts.push_back(part);
    }
  }
  std::string out = rootN;
  for (const std::string& part : parts) out += (out == "/" ? "" : "/") + part;
  return out;
}

bool IsValidFileName(const std::string& Text) {
  if (Text.find_first_of("<>|") != std::string::npos) return false;
  return Text.size() <= 2 || Text.find("//", 2) == std::string::npos;
}

bool IsRegisteredFileType(const std::string& Ext) {
  if (Ext.size() < 2) return false;
  TRegistry reg(KEY_READ);
  reg.SetRootKey(HKEY_CLASSES_ROOT);
  return reg.KeyExists(Ext) || MimeDatabaseKnowsExtension(Ext);
}

std::string ApplyDefaultExt(const std::string& Path, const std::string& DefaultExt, const std::string& Pattern,
                            bool& ExtensionDifferent) {
  const std::string ext = ExtOf(Path);
  if (!DefaultExt.empty()) {
    if (ext.empty()) {
      ExtensionDifferent = false;
      return Path + "." + DefaultExt;
    }
    if (IsRegisteredFileType(ext)) {
      ExtensionDifferent = true;
      return Path;
    }
    ExtensionDifferent = false;
    return Path.substr(0, Path.size() - ext.size()) + "." + DefaultExt;
  }
  // A typed extension is kept; a bare name takes the type's, unless that is a wildcard.
  ExtensionDifferent = true;
  if (!ext.empty()) return Path;
  std::string first = Pattern.substr(0, Pattern.find(';'));
  const std::string typeExt = ExtOf(Trim(first));
  if (typeExt.size() < 2 || typeExt.find_first_of("*?") != std::string::npos) return Path;
  return Path + typeExt;
}

// ---------------------------------------------------------------------------------
// TMMPTFrmOpenDlg

TMMPTFrmOpenDlg::TMMPTFrmOpenDlg(TComponent* AOwner) : TForm(AOwner) {
  Screen->SetCursor(crHourGlass);
  SetBorderStyle(bsNone);
  SetPosition(poScreenCenter);
  SetClientWidth(629);
  SetClientHeight(490);
  SetKeyPreview(true);
  SetShowHint(true);
  Font()->SetName("MS Sans Serif");
  openBMPList = new TMMBitmapList(this);
  openBMPList->SetName("openBMPList");
  imgBackground = Place<TMMBitmapListImage>(this, "imgBackground", 0, 0, 629, 490);
  imgTitleBar = Place<TMMBitmapListImage>(this, "imgTitleBar", 0, 0, 629, 18);
  btnClose = Place<TMMBitmapButton>(this, "btnClose", 612, 4, 11, 11);
  lblLookIn = Place<TMMLabelEx>(this, "lblLookIn", 12, 30, 90, 14);
  PTShellCombo1 = Place<TPTShellCombo>(this, "PTShellCombo1", 104, 26, 372, 22);
  btnUp = Place<TMMBitmapButton>(this, "btnUp", 484, 26, 24, 22);
  btnNewFolder = Place<TMMBitmapButton>(this, "btnNewFolder", 512, 26, 24, 22);
  btnList = Place<TMMBitmapButton>(this, "btnList", 560, 26, 24, 22);
  btnDetails = Place<TMMBitmapButton>(this, "btnDetails", 588, 26, 24, 22);
  PTShellList1 = Place<TPTShellList>(this, "PTShellList1", 12, 56, 605, 296);
  lblFileName = Place<TMMLabelEx>(this, "lblFileName", 12, 368, 90, 14);
  FileNameEdit = Place<TEdit>(this, "FileNameEdit", 104, 364, 400, 22);
  btnOK = Place<TMMBitmapButton>(this, "btnOK", 522, 362, 95, 24);
  lblFileType = Place<TMMLabelEx>(this, "lblFileType", 12, 400, 90, 14);
  FileTypesCbx = Place<TPTCombobox>(this, "FileTypesCbx", 104, 396, 400, 22);
  btnCancel = Place<TMMBitmapButton>(this, "btnCancel", 522, 394, 95, 24);
  lblFavorites = Place<TMMLabelEx>(this, "lblFavorites", 12, 432, 90, 14);
  FavoritesCbx = Place<TPTCombobox>(this, "FavoritesCbx", 104, 428, 400, 22);
  btnAddFavorite = Place<TMMBitmapButton>(this, "btnAddFavorite", 522, 426, 95, 24);
  FavoritesPopup = new TPopupMenu(this);
  FavoritesPopup->SetName("FavoritesPopup");
  miClear = new TMenuItem(this);
  miShowFullPath = new TMenuItem(this);
  FavoritesPopup->Items()->Add(miClear);
  FavoritesPopup->Items()->Add(miShowFullPath);
  CheckImages = new TImageList(this);
  CheckImages->SetName("CheckImages");

  imgBackground->SetBitmapList(openBMPList);
  imgBackground->SetBitmapIndex(0);
  imgTitleBar->SetBitmapList(openBMPList);
  imgTitleBar->SetBitmapIndex(7);
  const std::pair<TMMBitmapButton*, int32_t> Buttons[] = {{btnClose, 1},       {btnOK, 2},     {btnCancel, 2},
                                                          {btnAddFavorite, 2}, {btnUp, 3},     {btnNewFolder, 4},
                                                          {btnList, 5},        {btnDetails, 6}};
  for (const auto& [B, Index] : Buttons) {
    B->SetBitmapList(openBMPList);
    B->SetBitmapIndex(Index);
    B->SetNumGlyphs(B == btnClose ? 3 : 1);
  }
  btnList->SetTag(2);
  btnDetails->SetTag(3);
  btnList->SetSwitch(true);
  btnDetails->SetSwitch(true);
  btnList->SetDown(true);
  btnAddFavorite->SetEnabled(false);
  for (TMMLabelEx* L : {lblLookIn, lblFileName, lblFileType, lblFavorites}) {
    L->SetTransparent(true);
    L->SetAutoSize(false);
  }
  FileTypesCbx->SetStyle(csDropDownList);
  FavoritesCbx->SetStyle(csOwnerDrawFixed);
  FavoritesCbx->SetItemHeight(18);
  PTShellList1->SetShellCombo(PTShellCombo1);
  PTShellCombo1->SetShellList(PTShellList1);

  HookTitleBarDrag(imgTitleBar);
  btnOK->OnClick = TNotifyEvent(this, &TMMPTFrmOpenDlg::btnOKClick);
  btnCancel->OnClick = TNotifyEvent(this, &TMMPTFrmOpenDlg::btnCancelClick);
  btnClose->OnClick = TNotifyEvent(this, &TMMPTFrmOpenDlg::btnCancelClick);
  btnUp->OnClick = TNotifyEvent(this, &TMMPTFrmOpenDlg::btnUpClick);
  btnNewFolder->OnClick = TNotifyEvent(this, &TMMPTFrmOpenDlg::btnNewFolderClick);
  btnList->OnClick = TNotifyEvent(this, &TMMPTFrmOpenDlg::ViewBtnClick);
  btnDetails->OnClick = TNotifyEvent(this, &TMMPTFrmOpenDlg::ViewBtnClick);
  btnAddFavorite->OnClick = TNotifyEvent(this, &TMMPTFrmOpenDlg::btnAddFavoriteClick);
  PTShellList1->OnChange = TNotifyEvent(this, &TMMPTFrmOpenDlg::PTShellList1Change);
  PTShellList1->OnFolderChanged = TNotifyEvent(this, &TMMPTFrmOpenDlg::PTShellList1FolderChanged);
  PTShellList1->OnOpenFile = TNotifyEvent(this, &TMMPTFrmOpenDlg::PTShellList1OpenFile);
  FileNameEdit->OnChange = TNotifyEvent(this, &TMMPTFrmOpenDlg::FileNameEditChange);
  FileTypesCbx->OnChange = TNotifyEvent(this, &TMMPTFrmOpenDlg::FileTypesCbxSelEndOk);
  FavoritesCbx->OnChange = TNotifyEvent(this, &TMMPTFrmOpenDlg::FavoritesCbxClick);
  FavoritesCbx->OnDrawItem = TDrawItemEvent(this, &TMMPTFrmOpenDlg::FavoritesCbxDrawItem);
  FavoritesCbx->SetPopupMenu(FavoritesPopup);
  miClear->OnClick = TNotifyEvent(this, &TMMPTFrmOpenDlg::miClearClick);
  miShowFullPath->OnClick = TNotifyEvent(this, &TMMPTFrmOpenDlg::miShowFullPathClick);
  OnShow = TNotifyEvent(this, &TMMPTFrmOpenDlg::FormShow);
  OnHide = TNotifyEvent(this, &TMMPTFrmOpenDlg::FormHide);
  OnKeyDown = TKeyEvent(this, &TMMPTFrmOpenDlg::FormKeyDown);

  ApplySkin();
  LoadLanguageTexts();
  SetOptions(FOptions);
  FShown = true;
  Screen->SetCursor(crDefault);
}

TMMPTFrmOpenDlg::~TMMPTFrmOpenDlg() = default;

void TMMPTFrmOpenDlg::ApplySkin() {
  LoadSkinBitmapList(openBMPList, "open.bml");
  // The check box images, each transparent in the colour of its top-left pixel.
  CheckImages->Clear();
  for (int32_t Index : {9, 10}) {
    TBitmap* B = openBMPList->GetCount() > Index ? openBMPList->GetBitmap(Index) : nullptr;
    if (!B) continue;
    CheckImages->SetWidth(B->Width());
    CheckImages->SetHeight(B->Height());
    CheckImages->AddMasked(B, B->Canvas()->Pixels(0, 0));
  }
  SetColor(BackColor);
  for (TWinControl* C :
       std::initializer_list<TWinControl*>{PTShellCombo1, PTShellList1, FileNameEdit, FileTypesCbx, FavoritesCbx}) {
    C->SetColor(ListColor);
    C->Font()->SetColor(ListFontColor);
  }
  for (TMMBitmapButton* B : {btnOK, btnCancel, btnAddFavorite}) B->Font()->SetColor(ButtonTextColor);
  for (TMMLabelEx* L : {lblLookIn, lblFileName, lblFileType, lblFavorites}) L->Font()->SetColor(LabelColor);
}

void TMMPTFrmOpenDlg::LoadLanguageTexts() {
  lblLookIn->SetCaption(LoadLangStr(6200));
  lblFileName->SetCaption(LoadLangStr(6201));
  lblFileType->SetCaption(LoadLangStr(6202));
  lblFavorites->SetCaption(LoadLangStr(6203));
  btnOK->SetCaption(LoadLangStr(1000));
  btnCancel->SetCaption(LoadLangStr(1001));
  btnAddFavorite->SetCaption(LoadLangStr(6304));
  miClear->SetCaption(LoadLangStr(6305));
  miShowFullPath->SetCaption(LoadLangStr(6306));
}

int32_t TMMPTFrmOpenDlg::Ask(const std::string& Text, UINT Type) {
  if (MessageHook) return MessageHook(Text, Type);
  return MessageBox(HandleAllocated() ? Handle() : nullptr, Text.c_str(), Caption().c_str(), Type);
}

void TMMPTFrmOpenDlg::SetOptions(TMMPTOpenOptions Value) {
  FOptions = Value;
  PTShellList1->SetMultiSelect(Value.Contains(ptofAllowMultiselect));
  PTShellList1->SetOleDrag(Value.Contains(ptofOleDrag));
  PTShellList1->SetOleDrop(Value.Contains(ptofOleDrop));
  PTShellList1->SetShowHidden(Value.Contains(ptofShowHidden));
  PTShellList1->SetHideFolders(Value.Contains(ptofHideFoldersInListWhenTreeVisible));
  SetShowHint(Value.Contains(ptofShowHints));
  // The open window ticks files when it may return several.
  PTShellList1->SetCheckBoxes(Value.Contains(ptofAllowMultiselect) && PTShellList1->Tag() != -1);
}

void TMMPTFrmOpenDlg::RemoveCheckBoxes() {
  PTShellList1->SetTag(-1);
  PTShellList1->SetCheckBoxes(false);
}

void TMMPTFrmOpenDlg::SetFileName(const std::string& Value) {
  FSettingName = true;
  FileNameEdit->SetText(Value);
  FSettingName = false;
}

std::string TMMPTFrmOpenDlg::GetFileName() {
  if (!FResults.empty()) return FResults.front();
  return FileNameEdit->Text();
}

void TMMPTFrmOpenDlg::SetFilter(const std::string& Value) {
  FFilter = Value;
  FPatterns.clear();
  FileTypesCbx->Items()->Clear();
  std::vector<std::string> parts;
  size_t p = 0;
  while (p <= Value.size() && !Value.empty()) {
    size_t e = Value.find('|', p);
    if (e == std::string::npos) e = Value.size();
    parts.push_back(Value.substr(p, e - p));
    p = e + 1;
  }
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    FileTypesCbx->Items()->Add(parts[i]);
    FPatterns.push_back(parts[i + 1]);
  }
}

std::string TMMPTFrmOpenDlg::FilterPattern(int32_t Index) const {
  return Index >= 1 && Index <= int32_t(FPatterns.size()) ? FPatterns[size_t(Index - 1)] : "";
}

int32_t TMMPTFrmOpenDlg::FilterIndex() {
  if (FPatterns.empty()) return 0;
  return FileTypesCbx->ItemIndex() + 1;
}

void TMMPTFrmOpenDlg::SetFilterIndex(int32_t Value) {
  if (FPatterns.empty()) return;
  if (Value < 1 || Value > int32_t(FPatterns.size())) {
    // Out of range: the first type, not applied.
    FileTypesCbx->SetItemIndex(0);
    return;
  }
  FileTypesCbx->SetItemIndex(Value - 1);
  PTShellList1->SetFileFilter(FPatterns[size_t(Value - 1)]);
}

void TMMPTFrmOpenDlg::SetFileMask(const std::string& Mask) {
  FFileMask = Mask;
  PTShellList1->SetFileFilter(Mask);
}

void TMMPTFrmOpenDlg::SetShowFullPath(bool Value) {
  FShowFullPath = Value;
  FavoritesCbx->Invalidate();
}

void TMMPTFrmOpenDlg::SetFavorites(const std::vector<std::string>& Value) {
  FFavorites = Value;
  FillFavorites(FFavorites.empty() ? -1 : 0);
}

void TMMPTFrmOpenDlg::FillFavorites(int32_t Select) {
  FavoritesCbx->Items()->BeginUpdate();
  FavoritesCbx->Items()->Clear();
  for (const std::string& F : FFavorites) FavoritesCbx->Items()->Add(F);
  FavoritesCbx->Items()->EndUpdate();
  FSettingName = true;
  FavoritesCbx->SetItemIndex(Select);
  FSettingName = false;
}

bool TMMPTFrmOpenDlg::FolderExists(const std::string& Path) const {
  return !Path.empty() && (DirectoryExists(Path) || FileExists(Path));
}

void TMMPTFrmOpenDlg::FormShow(TObject*) {
  Screen->SetCursor(crHourGlass);
  LoadLanguageTexts();
  const std::string start = !FInitialDir.empty() && DirectoryExists(FInitialDir) ? FInitialDir : GetCurrentDir();
  FShown = false;
  if (!PTShellList1->SetFolder(start)) PTShellList1->SetFolder("/");
  if (PTShellList1->CheckBoxes()) PTShellList1->SetStateImages(CheckImages);
  FNamesFromList = true;
  if (OnFormShow) OnFormShow(this);
  FShown = true;
  PTShellList1FolderChanged(PTShellList1);
  // A name typed at once goes into the name field, over the name it shows.
  SetActiveControl(FileNameEdit);
  FileNameEdit->SelectAll();
  Screen->SetCursor(crDefault);
}

void TMMPTFrmOpenDlg::FormHide(TObject*) {
  FShown = false;
  if (OnFormClose) OnFormClose(this);
}

void TMMPTFrmOpenDlg::FormKeyDown(TObject*, WORD& Key, TShiftState Shift) {
  if (!Shift.Empty()) return;
  switch (Key) {
    case VK_RETURN:
      btnOKClick(this);
      Key = 0;
      break;
    case VK_ESCAPE:
    case VK_CANCEL:
      btnCancelClick(this);
      Key = 0;
      break;
    default:
      if (Key == VK_F1 + 3) {  // F4: the look-in box
        if (PTShellCombo1->DroppedDown()) {
          PTShellCombo1->SetDroppedDown(false);
          PTShellList1->SetFocus();
        } else {
          PTShellCombo1->SetFocus();
          PTShellCombo1->SetDroppedDown(true);
        }
        Key = 0;
      } else if (Key == VK_F1 + 4) {  // F5: a focused control refreshes itself
        if (!PTShellCombo1->Focused()) PTShellCombo1->Refresh();
        if (!PTShellList1->Focused()) PTShellList1->Refresh();
      }
  }
}

void TMMPTFrmOpenDlg::btnOKClick(TObject*) {
  if (CanCloseWithOK()) SetModalResult(mrOk);
}

void TMMPTFrmOpenDlg::btnCancelClick(TObject*) {
  FResults.clear();
  SetModalResult(mrCancel);
}

void TMMPTFrmOpenDlg::btnUpClick(TObject*) { PTShellCombo1->GoUp(); }

void TMMPTFrmOpenDlg::btnNewFolderClick(TObject*) { PTShellList1->NewFolder(); }

void TMMPTFrmOpenDlg::ViewBtnClick(TObject* Sender) {
  const int32_t tag = static_cast<TComponent*>(Sender)->Tag();
  PTShellList1->SetViewStyle(tag == 3 ? vsReport : vsList);
  btnList->SetDown(tag == 2);
  btnDetails->SetDown(tag == 3);
}

void TMMPTFrmOpenDlg::btnAddFavoriteClick(TObject*) {
  const std::string folder = Folder();
  if (!FolderExists(folder) || !Dialog) return;
  Dialog->AddFavorite(FFavorites, folder, true);
  FillFavorites(0);
  btnAddFavorite->SetEnabled(false);
}

void TMMPTFrmOpenDlg::FolderNamesToEdit() {
  std::vector<std::string> names;
  for (int32_t i = 0; i < PTShellList1->ItemCount(); ++i)
    if (PTShellList1->Selected(i) && !PTShellList1->Item(i).IsFolder) names.push_back(PTShellList1->Item(i).Caption);
  std::string text;
  if (names.size() == 1) {
    text = names[0];
  } else {
    for (const std::string& N : names) text += (text.empty() ? "\"" : " \"") + N + "\"";
  }
  if (names.empty()) return;
  SetFileName(text);
}

void TMMPTFrmOpenDlg::PTShellList1Change(TObject*) {
  if (!FShown) return;
  FolderNamesToEdit();
  FNamesFromList = true;
  if (OnSelectionChanged) OnSelectionChanged(this);
}

void TMMPTFrmOpenDlg::PTShellList1FolderChanged(TObject*) {
  if (!FShown) return;
  const std::string folder = NoTrailingSlash(Folder());
  int32_t found = -1;
  for (size_t i = 0; i < FFavorites.size(); ++i)
    if (SameFolder(FFavorites[i], folder)) found = int32_t(i);
  if (found >= 0) {
    FSettingName = true;
    FavoritesCbx->SetItemIndex(found);
    FSettingName = false;
  }
  btnAddFavorite->SetEnabled(found < 0);
  if (OnFolderChanged) OnFolderChanged(this);
}

void TMMPTFrmOpenDlg::PTShellList1OpenFile(TObject*) { btnOKClick(this); }

void TMMPTFrmOpenDlg::FileNameEditChange(TObject*) {
  if (FShown && !FSettingName) FNamesFromList = false;
}

void TMMPTFrmOpenDlg::FileTypesCbxSelEndOk(TObject*) {
  if (!FFileMask.empty()) {
    FFileMask.clear();
    SetFileName("");
  }
  PTShellList1->SetFileFilter(FilterPattern(FilterIndex()));
  if (FShown && OnTypeChanged) OnTypeChanged(this);
}

void TMMPTFrmOpenDlg::FavoritesCbxClick(TObject*) {
  if (FSettingName) return;
  const int32_t index = FavoritesCbx->ItemIndex();
  if (index < 0 || index >= int32_t(FFavorites.size())) return;
  const std::string folder = FFavorites[size_t(index)];
  if (!DirectoryExists(folder)) return;
  PTShellCombo1->SetPath(folder);
  FFavorites.erase(FFavorites.begin() + index);
  FFavorites.insert(FFavorites.begin(), folder);
  FillFavorites(0);
  btnAddFavorite->SetEnabled(false);
}

void TMMPTFrmOpenDlg::FavoritesCbxDrawItem(TWinControl*, int32_t Index, TRect Rect, TOwnerDrawState) {
  TCanvas* C = FavoritesCbx->Canvas();
  C->FillRect(Rect);
  if (Index < 0 || Index >= int32_t(FFavorites.size())) return;
  const std::string& folder = FFavorites[size_t(Index)];
  std::string text = FShowFullPath || folder == "/" ? folder : NamePart(folder);
  const int32_t h = C->TextHeight(text);
  C->TextOut(Rect.left + 3 + 16 + 8, Rect.top + (Rect.bottom - Rect.top - h) / 2, text);
}

void TMMPTFrmOpenDlg::miClearClick(TObject*) {
  FFavorites.clear();
  FillFavorites(-1);
  btnAddFavorite->SetEnabled(true);
}

void TMMPTFrmOpenDlg::miShowFullPathClick(TObject*) {
  SetShowFullPath(!FShowFullPath);
  miShowFullPath->SetChecked(FShowFullPath);
}

void TMMPTFrmOpenDlg::AddCheckedItems() {
  std::string text = FileNameEdit->Text();
  const std::vector<std::string> typed = ParseQuotedNames(text);
  bool changed = false;
  for (int32_t i = 0; i < PTShellList1->ItemCount(); ++i) {
    const TPTShellItem& item = PTShellList1->Item(i);
    if (!item.Checked || item.IsFolder || !FileExists(item.FullPath)) continue;
    if (std::find(typed.begin(), typed.end(), item.Caption) != typed.end()) continue;
    if (text.find(item.Caption) != std::string::npos) continue;
    // A single unquoted name is quoted before another joins it.
    if (!text.empty() && text.find('"') == std::string::npos) text = "\"" + text + "\"";
    text += (text.empty() ? "\"" : " \"") + item.Caption + "\"";
    changed = true;
  }
  if (changed) SetFileName(text);
}

bool TMMPTFrmOpenDlg::CanCloseWithOK() {
  const std::string text = FileNameEdit->Text();
  const std::string namePart = NamePart(text);
  if (namePart.find_first_of("*?") != std::string::npos) {
    // A pattern: the list shows it, in its folder, and the window stays.
    const std::string folderPart = FolderPart(text);
    if (!folderPart.empty()) {
      const std::string full = CombinePath(Folder(), folderPart);
      if (DirectoryExists(full)) PTShellCombo1->SetPath(full);
    }
    SetFileMask(namePart);
    SetFileName(namePart);
    FileNameEdit->SelectAll();
    return false;
  }
  Screen->SetCursor(crHourGlass);
  bool ok = false;
  try {
    AddCheckedItems();
    ok = ValidateFileNames(FileNameEdit->Text());
    AddCheckedItems();
    // Ticked folders are results of their own.
    for (int32_t i = 0; i < PTShellList1->ItemCount(); ++i) {
      const TPTShellItem& item = PTShellList1->Item(i);
      if (item.Checked && item.IsFolder) {
        FResults.push_back(item.FullPath);
        ok = true;
      }
    }
  } catch (...) {
    Screen->SetCursor(crDefault);
    throw;
  }
  Screen->SetCursor(crDefault);
  if (ok && !FOptions.Contains(ptofNoChangeDir)) SetCurrentDir(Folder());
  return ok;
}

bool TMMPTFrmOpenDlg::OpenIfFolder(const std::string& Path) {
  if (!DirectoryExists(Path)) return false;
  if (!PTShellCombo1->SetPath(Path)) throw Exception("Unable to open " + Path);
  FileNameEdit->SelectAll();
  return true;
}

bool TMMPTFrmOpenDlg::ValidateFileNames(const std::string& Text) {
  FResults.clear();
  const std::vector<std::string> names =
      Text.find('"') != std::string::npos ? ParseQuotedNames(Text) : std::vector<std::string>{Text};
  const std::string base = Folder();
  bool ok = true;
  for (const std::string& name : names) {
    if (!FOptions.Contains(ptofNoValidate) && !IsValidFileName(Text)) {
      Ask(Text + "\nThe above file name is invalid.", MB_OK | MB_ICONWARNING);
      ok = false;
      break;
    }
    std::string full = CombinePath(base, name);
    if (full.empty()) continue;
    if (OpenIfFolder(full)) {
      FResults.clear();
      return false;
    }
    if (!FOptions.Contains(ptofNoDereferenceLinks)) {
      const std::string target = ResolveSymbolicLink(full);
      if (!target.empty()) full = target;
    }
    if (names.size() == 1) {
      const int32_t selected = PTShellList1->SelectedIndex();
      if (FNamesFromList && selected >= 0 && !PTShellList1->Item(selected).IsFolder) {
        full = PTShellList1->Item(selected).FullPath;
      } else {
        bool different = FOptions.Contains(ptofExtensionDifferent);
        full = ApplyDefaultExt(full, FDefaultExt, FilterPattern(FilterIndex()), different);
        if (different)
          FOptions.Include(ptofExtensionDifferent);
        else
          FOptions.Exclude(ptofExtensionDifferent);
        const std::string folder = FolderPart(full);
        if (!SameFolder(folder, base) && DirectoryExists(folder)) PTShellCombo1->SetPath(folder);
        const std::vector<int32_t> found = PTShellList1->FindCaption(NamePart(full));
        if (found.size() > 1) {
          Ask("More than one file has the name '" + NamePart(full) + "'.\n\nChoose one from the list of files.",
              MB_OK | MB_ICONWARNING);
          for (int32_t i = 0; i < PTShellList1->ItemCount(); ++i) PTShellList1->SetSelected(i, i == found[0]);
          if (PTShellList1->CanFocus()) PTShellList1->SetFocus();
          ok = false;
          break;
        }
        if (found.size() == 1) full = PTShellList1->Item(found[0]).FullPath;
      }
    }
    if (!CheckFileRules(full)) {
      ok = false;
      break;
    }
    FResults.push_back(full);
  }
  if (!ok) FResults.clear();
  return ok && !FResults.empty();
}

bool TMMPTFrmOpenDlg::CheckFileRules(const std::string& Path) {
  if (FileExists(Path) && !DirectoryExists(Path)) {
    if (FileIsReadOnly(Path) && FOptions.Contains(ptofNoReadOnlyReturn)) {
      Ask(Path + "\nThis file exists with Read Only attributes.\nPlease use a different file name.",
          MB_OK | MB_ICONWARNING);
      return false;
    }
    if (FOptions.Contains(ptofOverwritePrompt))
      return Ask(Path + " already exists.\nDo you want to replace it?", MB_YESNO | MB_ICONQUESTION) == IDYES;
    return true;
  }
  if (FOptions.Contains(ptofFileMustExist)) {
    Ask(Path + "\nFile not found.\nPlease verify the correct file name was given.", MB_OK | MB_ICONWARNING);
    return false;
  }
  if (FOptions.Contains(ptofCreatePrompt))
    return Ask(NamePart(Path) + "\nThis file does not exist.\n\nCreate the file?", MB_YESNO | MB_ICONQUESTION) == IDYES;
  return true;
}

// ---------------------------------------------------------------------------------
// TMMPTDialog

bool TMMPTDialog::Execute() {
  if (FBusy) throw Exception(std::string(ClassName()) + " already executing");
  FBusy = true;
  try {
    const bool result = DoExecute();
    FBusy = false;
    return result;
  } catch (...) {
    FBusy = false;
    throw;
  }
}

void TMMPTDialog::DefineProperties(TFiler* Filer) {
  TComponent::DefineProperties(Filer);
  Filer->DefineBinaryProperty("FormData", TStreamProc(this, &TMMPTDialog::ReadData),
                              TStreamProc(this, &TMMPTDialog::WriteData), true);
}

namespace {
void PutInt(TStream* S, int32_t V) {
  uint8_t b[4] = {uint8_t(V), uint8_t(V >> 8), uint8_t(V >> 16), uint8_t(V >> 24)};
  S->WriteBuffer(b, 4);
}
int32_t GetInt(TStream* S) {
  uint8_t b[4];
  S->ReadBuffer(b, 4);
  return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}
}  // namespace

void TMMPTDialog::WriteData(TStream* Stream) {
  PutInt(Stream, FormWidth);
  PutInt(Stream, FormHeight);
  const uint8_t state = uint8_t(FormWindowState);
  Stream->WriteBuffer(&state, 1);
}

void TMMPTDialog::ReadData(TStream* Stream) {
  FormWidth = GetInt(Stream);
  FormHeight = GetInt(Stream);
  uint8_t state = 0;
  Stream->ReadBuffer(&state, 1);
  FormWindowState = state <= 2 ? state : 0;
}

// ---------------------------------------------------------------------------------
// TMMPTFileDlg

TMMPTFileDlg::TMMPTFileDlg(TComponent* AOwner) : TMMPTDialog(AOwner) { LoadFavorites(); }

TMMPTFileDlg::~TMMPTFileDlg() { SaveFavorites(); }

void TMMPTFileDlg::WriteData(TStream* Stream) {
  TMMPTDialog::WriteData(Stream);
  const uint8_t tree = FOptions.Contains(ptofShowTree) ? 1 : 0;
  Stream->WriteBuffer(&tree, 1);
  PutInt(Stream, FStreamed);
}

void TMMPTFileDlg::ReadData(TStream* Stream) {
  TMMPTDialog::ReadData(Stream);
  uint8_t tree = 0;
  Stream->ReadBuffer(&tree, 1);
  if (tree)
    FOptions.Include(ptofShowTree);
  else
    FOptions.Exclude(ptofShowTree);
  FStreamed = GetInt(Stream);
}

void TMMPTFileDlg::SetOptions(TMMPTOpenOptions Value) {
  FOptions = Value;
  if (FForm) FForm->SetOptions(Value);
}

void TMMPTFileDlg::SetFilter(const std::string& Value) {
  FFilter = Value;
  if (FForm) FForm->SetFilter(Value);
}

int32_t TMMPTFileDlg::FilterIndex() { return FForm ? FForm->FilterIndex() : FFilterIndex; }

void TMMPTFileDlg::SetFilterIndex(int32_t Value) {
  FFilterIndex = Value;
  if (FForm) FForm->SetFilterIndex(Value);
}

std::string TMMPTFileDlg::GetFileName() {
  if (FForm) return FForm->GetFileName();
  return Files.empty() ? "" : Files.front();
}

void TMMPTFileDlg::SetFileName(const std::string& Value) {
  Files = {Value};
  if (FForm) FForm->SetFileName(Value);
}

void TMMPTFileDlg::SetFavorites(const std::vector<std::string>& Value) {
  FFavorites.clear();
  for (const std::string& F : Value)
    if (int32_t(FFavorites.size()) < MaxFavoriteCount) AddFavorite(FFavorites, F, false);
}

void TMMPTFileDlg::AddFavorite(std::vector<std::string>& List, const std::string& Folder, bool AtTop) const {
  if (Folder.empty()) return;
  const std::string folder = NoTrailingSlash(Folder);
  List.erase(std::remove_if(List.begin(), List.end(), [&](const std::string& F) { return SameFolder(F, folder); }),
             List.end());
  while (!List.empty() && int32_t(List.size()) >= MaxFavoriteCount) List.pop_back();
  if (MaxFavoriteCount <= 0) return;
  if (AtTop)
    List.insert(List.begin(), folder);
  else
    List.push_back(folder);
}

namespace {
std::string FavoritesPlace() { return FavoritesKey.empty() ? SettingsKey + "\\Favorites" : FavoritesKey; }
}  // namespace

void TMMPTFileDlg::LoadFavorites() {
  FFavorites.clear();
  TRegistry reg(KEY_READ);
  reg.SetRootKey(HKEY_CURRENT_USER);
  if (reg.OpenKeyReadOnly(FavoritesPlace()) && reg.ValueExists("Count")) {
    try {
      const int32_t count = reg.ReadInteger("Count");
      for (int32_t i = 0; i < count && i < 1000; ++i) {
        const std::string name = std::to_string(i);
        if (reg.ValueExists(name)) AddFavorite(FFavorites, reg.ReadString(name), false);
      }
    } catch (const Exception&) {
      // A value of the wrong type: the favourites read so far.
    }
    return;
  }
  // A first run offers the data folder.
  if (!LocalDataPath.empty()) FFavorites.push_back(NoTrailingSlash(LocalDataPath));
}

void TMMPTFileDlg::SaveFavorites() {
  try {
    TRegistry reg;
    reg.SetRootKey(HKEY_CURRENT_USER);
    if (!reg.OpenKey(FavoritesPlace(), true)) return;
    reg.WriteInteger("Count", int32_t(FFavorites.size()));
    for (size_t i = 0; i < FFavorites.size(); ++i) reg.WriteString(std::to_string(i), FFavorites[i]);
  } catch (const Exception&) {
    // Favourites are a convenience: a registry that cannot take them keeps the old ones.
  }
}

void TMMPTFileDlg::InitForm(TMMPTFrmOpenDlg* Form) {
  Form->Dialog = this;
  Form->OnFormClose = OnFormClose;
  Form->OnFormShow = OnFormShow;
  Form->OnTypeChanged = OnTypeChanged;
  Form->OnFolderChanged = OnFolderChanged;
  Form->OnSelectionChanged = OnSelectionChanged;
  Form->SetInitialDir(InitialDir);
  Form->SetFileName(Files.empty() ? "" : Files.front());
  Form->SetDefaultExt(DefaultExt);
  Form->SetOptions(FOptions);
  if (FormWidth > 0) Form->SetWidth(FormWidth);
  if (FormHeight > 0) Form->SetHeight(FormHeight);
  Form->SetFilter(FFilter);
  Form->SetFilterIndex(FFilterIndex);
  Form->OnHelp = OnHelp;
  Form->SetFavorites(FFavorites);
}

void TMMPTFileDlg::ReadForm(TMMPTFrmOpenDlg* Form) {
  FOptions = Form->Options();
  Files = Form->Results();
  FFavorites = Form->Favorites();
  FormWidth = Form->Width();
  FormHeight = Form->Height();
  FFilterIndex = Form->FilterIndex();
}

bool TMMPTFileDlg::DoExecute() {
  if (FForm) throw Exception(Name() + " already executing");
  const TCursor cursor = Screen->Cursor();
  Screen->SetCursor(crHourGlass);
  bool result = false;
  TMMPTFrmOpenDlg* form = nullptr;
  auto cleanUp = [&] {
    if (TDialogHost* H = DialogHost()) H->UpdateScreen();
    FForm = nullptr;
    if (form) form->Free();
    Screen->SetCursor(cursor);
  };
  try {
    form = new TMMPTFrmOpenDlg(Application);
    FForm = form;
    InitForm(form);
    if (!FOptions.Contains(ptofAllowMultiselect)) form->RemoveCheckBoxes();
    form->SetShowFullPath(ShowFullFavoritePath);
    if (OnInitialized) OnInitialized(this);
    if (OnWindowReady) OnWindowReady(form);
    Screen->SetCursor(cursor);
    result = form->ShowModal() == mrOk;
    LastFolder = form->Folder();
    ReadForm(form);
  } catch (...) {
    cleanUp();
    throw;
  }
  cleanUp();
  return result;
}

TMMPTCustomOpenDlg::TMMPTCustomOpenDlg(TComponent* AOwner) : TMMPTFileDlg(AOwner) {
  SetOptions(TMMPTOpenOptions::FromBits(DefaultMMPTOpenOptions));
}

void TMMPTCustomOpenDlg::InitForm(TMMPTFrmOpenDlg* Form) {
  TMMPTFileDlg::InitForm(Form);
  Form->imgTitleBar->SetBitmapIndex(7);
}

TMMPTCustomSaveDlg::TMMPTCustomSaveDlg(TComponent* AOwner) : TMMPTFileDlg(AOwner) {
  SetOptions(TMMPTOpenOptions::FromBits(DefaultMMPTOpenOptions));
}

void TMMPTCustomSaveDlg::InitForm(TMMPTFrmOpenDlg* Form) {
  TMMPTFileDlg::InitForm(Form);
  Form->imgTitleBar->SetBitmapIndex(8);
  Form->RemoveCheckBoxes();
  Form->SetCaption(LoadLangStr(1005));
}
