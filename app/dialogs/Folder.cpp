// The skinned folder picker.
#include "Folder.h"

#include "controls/MMBmpBtn.h"
#include "skins/Dialoge.h"
#include "skins/Skins.h"
#include "titles/Localize.h"
#include "titles/Settings.h"
#include "visual/MMBmpLst.h"
#include "win/Windows.h"

namespace Folder {

MM_IMPLEMENT_CLASS(TMyShellTree)
MM_IMPLEMENT_CLASS(TFolderDialog)

void TMyShellTree::SetAutoFill(bool Value) {
  FAutoFill = Value;
  if (!Value || FFilled) return;
  FFilled = true;
  SetRoot("");
  if (!FPending.empty()) SelectPath(FPending);
}

// Before the fill the path is only kept in FPending, and a second call replaces the first. After
// the fill it is selected at once.
void TMyShellTree::SetDirectory(const std::string& Path) {
  FPending = Path;
  if (FFilled) SelectPath(Path);
}

// An unfilled tree has no selection to ask, so the preset path is handed back as given. After the
// fill, an empty result means that the selected entry is not a folder.
std::string TMyShellTree::Directory() {
  if (!FFilled) return FPending;
  return SelectedIsFolder() ? SelectedPath() : "";
}

namespace {
template <typename T>
T* Place(TFolderDialog* Form, const std::string& Name, int32_t X, int32_t Y, int32_t W, int32_t H) {
  return PlaceControl<T>(Form, Form, Name, X, Y, W, H);
}
}  // namespace

TFolderDialog::TFolderDialog(TComponent* AOwner) : TForm(AOwner) {
  SetBorderStyle(bsNone);
  SetFormStyle(fsStayOnTop);
  SetPosition(poScreenCenter);
  // With key preview the form gets keys before the focused control, so FormKeyDown handles Enter
  // and Escape even while the tree has the focus.
  SetKeyPreview(true);
  SetClientWidth(406);
  SetClientHeight(430);
  // The list is still empty here. The controls below are given this same object, and ApplySkin
  // loads the pictures into it.
  folderBMPList = new TMMBitmapList(this);
  folderBMPList->SetName("folderBMPList");
  imgBackground = Place<TMMBitmapListImage>(this, "imgBackground", 0, 0, 406, 430);
  imgTitleBar = Place<TMMBitmapListImage>(this, "imgTitleBar", 0, 0, 406, 18);
  btnClose = Place<TMMBitmapButton>(this, "btnClose", 389, 4, 11, 11);
  ledLoadWave = Place<TMMBitmapListImage>(this, "ledLoadWave", 18, 380, 10, 10);
  btnLoadWave = Place<TMMBitmapButton>(this, "btnLoadWave", 32, 375, 110, 20);
  ledSubDirs = Place<TMMBitmapListImage>(this, "ledSubDirs", 18, 402, 10, 10);
  btnSubDirs = Place<TMMBitmapButton>(this, "btnSubDirs", 32, 397, 110, 20);
  btnOK = Place<TMMBitmapButton>(this, "btnOK", 218, 384, 80, 24);
  btnCancel = Place<TMMBitmapButton>(this, "btnCancel", 308, 384, 80, 24);
  ShellTree = new TMyShellTree(this);
  ShellTree->SetName("ShellTree");
  ShellTree->SetParent(this);
  ShellTree->SetBounds(18, 25, 370, 344);
  ShellTree->Font()->SetName("Arial");
  ShellTree->Font()->SetHeight(-11);
  ShellTree->Font()->SetColor(clLime);
  ShellTree->SetColor(clBlack);

  imgBackground->SetBitmapList(folderBMPList);
  imgBackground->SetBitmapIndex(0);
  imgTitleBar->SetBitmapList(folderBMPList);
  imgTitleBar->SetBitmapIndex(1);
  for (auto [B, Index] : {std::pair<TMMBitmapButton*, int32_t>{btnClose, 3},
                          {btnOK, 4},
                          {btnCancel, 4},
                          {btnLoadWave, 5},
                          {btnSubDirs, 5}}) {
    B->SetBitmapList(folderBMPList);
    B->SetBitmapIndex(Index);
    B->SetNumGlyphs(B == btnClose ? 3 : 1);
  }
  for (TMMBitmapListImage* L : {ledLoadWave, ledSubDirs}) {
    // Both lamps share one picture with two glyphs, where glyph 0 is off and glyph 1 is on.
    L->SetBitmapList(folderBMPList);
    L->SetBitmapIndex(6);
    L->SetNumGlyphs(2);
  }
  for (TMMBitmapButton* B : {btnOK, btnCancel}) B->Font()->SetStyle(TFontStyles{fsBold});
  HookTitleBarDrag(imgTitleBar);
  btnOK->OnClick = TNotifyEvent(this, &TFolderDialog::btnOKClick);
  btnCancel->OnClick = TNotifyEvent(this, &TFolderDialog::btnCancelClick);
  btnClose->OnClick = TNotifyEvent(this, &TFolderDialog::btnCancelClick);
  btnLoadWave->OnClick = TNotifyEvent(this, &TFolderDialog::btnToggleClick);
  btnSubDirs->OnClick = TNotifyEvent(this, &TFolderDialog::btnToggleClick);
  OnShow = TNotifyEvent(this, &TFolderDialog::FormShow);
  OnClose = TCloseEvent(this, &TFolderDialog::FormClose);
  OnKeyDown = TKeyEvent(this, &TFolderDialog::FormKeyDown);

  // Both calls reach through the control pointers, so they must come after all the controls are
  // created. ApplySkin also replaces the black and lime given to the tree above.
  ApplySkin();
  LoadLanguageTexts();
  // From here until OK the glyph index is the only place a switch's state is held, so Cancel has
  // nothing to undo in AppSettings.
  ledLoadWave->SetGlyphIndex(AppSettings.LoadWaves ? 1 : 0);
  ledSubDirs->SetGlyphIndex(AppSettings.SubDirs ? 1 : 0);
  if (Application->MainForm()) SetCaption(Application->MainForm()->Caption());
}

void TFolderDialog::ApplySkin() {
  LoadSkinBitmapList(folderBMPList, "folder.bml");
  SetColor(BackColor);
  ShellTree->SetColor(ListColor);
  ShellTree->Font()->SetColor(ListFontColor);
  btnOK->Font()->SetColor(ButtonTextColor);
  btnCancel->Font()->SetColor(ButtonTextColor);
  btnLoadWave->Font()->SetColor(ButtonTextColor);
  btnSubDirs->Font()->SetColor(ButtonTextColor);
}

void TFolderDialog::LoadLanguageTexts() {
  btnOK->SetCaption(LoadLangStr(1000));
  btnCancel->SetCaption(LoadLangStr(1001));
  // The switches are the settings the options page names so.
  btnLoadWave->SetCaption(LoadLangStr(2003));
  btnSubDirs->SetCaption(LoadLangStr(2004));
}

void TFolderDialog::FormShow(TObject*) {
  // The tree reads the file system only once the window is up.
  ShellTree->SetAutoFill(true);
}

// Nothing is stored unless the result is mrOk. A second run with the same selection and lamps
// stores the same values again.
void TFolderDialog::FormClose(TObject*, TCloseAction&) {
  if (ModalResult() != mrOk) return;
  AppSettings.LoadWaves = ledLoadWave->GlyphIndex() == 1;
  AppSettings.SubDirs = ledSubDirs->GlyphIndex() == 1;
  const std::string folder = GetDirectory();
  // Without a selected folder the previous start folder stays, although the two switches have
  // already been stored.
  if (!folder.empty()) AppSettings.LastFileFolder = folder;
}

// Setting Key to 0 swallows the key, so the focused control does not act on it as well.
void TFolderDialog::FormKeyDown(TObject*, WORD& Key, TShiftState) {
  if (Key == VK_RETURN) {
    btnOKClick(this);
    Key = 0;
  } else if (Key == VK_ESCAPE || Key == VK_CANCEL) {
    btnCancelClick(this);
    Key = 0;
  }
}

void TFolderDialog::btnOKClick(TObject*) {
  // The result must be set before the direct call, because FormClose returns early on anything but
  // mrOk.
  SetModalResult(mrOk);
  TCloseAction action = caHide;
  FormClose(this, action);
}

void TFolderDialog::btnCancelClick(TObject*) { SetModalResult(mrCancel); }

void TFolderDialog::btnToggleClick(TObject* Sender) {
  // Both switches share this handler, and any sender other than btnLoadWave flips the sub-folder
  // lamp.
  TMMBitmapListImage* led = Sender == btnLoadWave ? ledLoadWave : ledSubDirs;
  led->SetGlyphIndex(led->GlyphIndex() == 1 ? 0 : 1);
}

}  // namespace Folder
