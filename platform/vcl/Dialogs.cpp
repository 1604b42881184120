/*
 * Runs the platform's modal choosers for colours, files and fonts behind component classes, and
 * builds a small input form by hand. An Execute copies the component's fields into the chooser's
 * structure, fires OnShow, blocks in the system call, then fires OnClose whether or not the user
 * confirmed. Results are copied back after a confirmed run, so a cancelled dialog leaves the
 * component's settings as they were. The base class also holds a message path for descendants that
 * subclass a real window through FHandle and FDefWndProc.
 */
#include "vcl/Dialogs.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "rtl/SysUtils.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"
#include "vcl/StdWinCtrls.h"
#include "win/CommDlg.h"

MM_IMPLEMENT_CLASS(TCommonDialog)
MM_IMPLEMENT_CLASS(TColorDialog)
MM_IMPLEMENT_CLASS(TOpenDialog)
MM_IMPLEMENT_CLASS(TSaveDialog)
MM_IMPLEMENT_CLASS(TFontDialog)

namespace {

// The window a dialog belongs to: its owner's, else the active form's.
HWND DialogOwnerWindow(TComponent* Owner) {
  // An owner without a created window falls through to the active form; calling Handle on it
  // without the HandleAllocated test could create the window as a side effect.
  if (auto* win = dynamic_cast<TWinControl*>(Owner); win && win->HandleAllocated()) return win->Handle();
  if (Screen->ActiveForm() && Screen->ActiveForm()->HandleAllocated()) return Screen->ActiveForm()->Handle();
  return nullptr;
}

}  // namespace

void TCommonDialog::DoShow() {
  if (OnShow) OnShow(this);
}

void TCommonDialog::DoClose() {
  if (OnClose) OnClose(this);
}

// Both teardown messages go to the replaced procedure first. OnClose therefore runs after that
// procedure has dealt with WM_DESTROY, and the fields are cleared after WM_NCDESTROY, the last
// message a window receives. Clearing them earlier would make DefaultHandler answer 0 instead of
// forwarding.
void TCommonDialog::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_DESTROY:
      DefaultHandler(Message);
      DoClose();
      return;
    case WM_NCDESTROY:
      DefaultHandler(Message);
      FHandle = nullptr;
      FDefWndProc = nullptr;
      return;
  }
  DefaultHandler(Message);
}

// Both fields must be set for the message to be forwarded; with either one null the result is 0.
void TCommonDialog::DefaultHandler(TMessage& Message) {
  Message.Result =
      FHandle && FDefWndProc ? CallWindowProc(FDefWndProc, FHandle, Message.Msg, Message.WParam, Message.LParam) : 0;
}

TColorDialog::TColorDialog(TComponent* AOwner) : TCommonDialog(AOwner), FCustomColors(new TStringList) {}

TColorDialog::~TColorDialog() { delete FCustomColors; }

bool TColorDialog::Execute() {
  // ChooseColor requires an array of exactly sixteen entries. It edits this local copy, so custom
  // colours changed before a cancel are dropped with it.
  COLORREF custom[16];
  for (int i = 0; i < 16; ++i) {
    std::string line = FCustomColors->Values(std::string("Color") + char('A' + i));
    // Six hexadecimal digits at most; anything else is white.
    bool valid =
        !line.empty() && line.size() <= 6 && line.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
    // The checks above keep std::stoul from throwing: it sees digits only, and six of them cannot
    // overflow. "0000FF" gives 0x000000FF, which is red because a COLORREF has red in its low
    // byte; "0x12" is refused for its x.
    custom[i] = valid ? COLORREF(std::stoul(line, nullptr, 16)) : 0x00FFFFFF;
  }
  CHOOSECOLOR cc;
  cc.hwndOwner = DialogOwnerWindow(Owner());
  // FColor may be a system colour constant, while the chooser takes plain RGB, so it is resolved
  // first. After OK the field holds the RGB value.
  cc.rgbResult = COLORREF(ColorToRGB(FColor));
  cc.lpCustColors = custom;
  cc.Flags = CC_RGBINIT;
  if (FOptions.Contains(cdFullOpen)) cc.Flags |= CC_FULLOPEN;
  if (FOptions.Contains(cdPreventFullOpen)) cc.Flags |= CC_PREVENTFULLOPEN;
  if (FOptions.Contains(cdShowHelp)) cc.Flags |= CC_SHOWHELP;
  if (FOptions.Contains(cdSolidColor)) cc.Flags |= CC_SOLIDCOLOR;
  if (FOptions.Contains(cdAnyColor)) cc.Flags |= CC_ANYCOLOR;
  DoShow();
  bool ok = ChooseColor(&cc) != FALSE;
  DoClose();
  if (!ok) return false;
  FColor = TColor(cc.rgbResult);
  // Padding to six digits keeps the lines readable by the loop at the top: red is written as
  // "0000FF", not "FF".
  for (int i = 0; i < 16; ++i)
    FCustomColors->SetValues(std::string("Color") + char('A' + i), IntToHex(uint32_t(custom[i]), 6));
  return true;
}

TOpenDialog::TOpenDialog(TComponent* AOwner) : TCommonDialog(AOwner), FFiles(new TStringList) {}

TOpenDialog::~TOpenDialog() { delete FFiles; }

bool TOpenDialog::Execute() { return DoExecute(false); }

bool TSaveDialog::Execute() { return DoExecute(true); }

// Shared body of the open and save dialogs; Save decides just which system function is called.
// Expects FFilter in "description|patterns" form and rewrites FFiles, FFileName, FFilterIndex and
// ofExtensionDifferent after a confirmed run.
bool TOpenDialog::DoExecute(bool Save) {
  // "a|b|c|d" becomes the zero-separated pairs the dialog reads; an odd piece at the end
  // is a description without patterns and is left out.
  std::string filter;
  {
    std::vector<std::string> parts;
    size_t start = 0;
    // The <= lets a trailing bar yield an empty last piece: "a|" gives "a" and "". An empty filter
    // yields no pieces at all.
    while (start <= FFilter.size() && !FFilter.empty()) {
      size_t bar = FFilter.find('|', start);
      parts.push_back(FFilter.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
    // Writing i + 1 < size rather than i < size - 1 avoids unsigned wraparound when parts is
    // empty. "Text|*.txt|All" gives one pair, Text and *.txt, and drops All.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
      filter += parts[i];
      filter.push_back('\0');
      filter += parts[i + 1];
      filter.push_back('\0');
    }
    // The extra zero ends the whole list, since the dialog reads pairs until it meets an empty
    // string.
    filter.push_back('\0');
  }
  // Room for many chosen names.
  std::vector<char> buffer(64 * 1024, '\0');
  // Copying at most size - 1 bytes leaves the last zero in place, so a very long preset name is
  // cut but still terminated.
  std::memcpy(buffer.data(), FFileName.data(), std::min(FFileName.size(), buffer.size() - 1));
  OPENFILENAME ofn;
  ofn.hwndOwner = DialogOwnerWindow(Owner());
  ofn.lpstrFilter = filter.c_str();
  // A negative index would turn into a huge DWORD, hence the floor of 0.
  ofn.nFilterIndex = DWORD(std::max<int32_t>(FFilterIndex, 0));
  ofn.lpstrFile = buffer.data();
  ofn.nMaxFile = DWORD(buffer.size());
  // Null asks the dialog for its own default, so empty properties are passed as null rather than
  // as empty strings.
  ofn.lpstrInitialDir = FInitialDir.empty() ? nullptr : FInitialDir.c_str();
  ofn.lpstrTitle = FTitle.empty() ? nullptr : FTitle.c_str();
  ofn.lpstrDefExt = FDefaultExt.empty() ? nullptr : FDefaultExt.c_str();
  // ofExtensionDifferent has no entry because it is a result, set after the dialog closes.
  static const std::pair<TOpenOption, DWORD> flags[] = {
      {ofReadOnly, OFN_READONLY},           {ofOverwritePrompt, OFN_OVERWRITEPROMPT},
      {ofHideReadOnly, OFN_HIDEREADONLY},   {ofNoChangeDir, OFN_NOCHANGEDIR},
      {ofNoValidate, OFN_NOVALIDATE},       {ofAllowMultiSelect, OFN_ALLOWMULTISELECT},
      {ofPathMustExist, OFN_PATHMUSTEXIST}, {ofFileMustExist, OFN_FILEMUSTEXIST},
      {ofCreatePrompt, OFN_CREATEPROMPT},   {ofNoReadOnlyReturn, OFN_NOREADONLYRETURN}};
  // The Explorer style separates multiple names with zeros instead of spaces; the parsing below
  // depends on that.
  ofn.Flags = OFN_EXPLORER;
  for (auto& [option, flag] : flags)
    if (FOptions.Contains(option)) ofn.Flags |= flag;
  DoShow();
  bool ok = (Save ? GetSaveFileName(&ofn) : GetOpenFileName(&ofn)) != FALSE;
  DoClose();
  if (!ok) return false;
  FFiles->Clear();
  const char* p = buffer.data();
  std::string first = p;
  // A second zero right after the first string means a single full path. Otherwise the first
  // string is the folder: "/d", "a.txt", "b.txt" become "/d/a.txt" and "/d/b.txt", and an empty
  // string ends the walk.
  if (p[first.size() + 1] == '\0') {
    FFiles->Add(first);
  } else {
    // A folder and several names.
    for (p += first.size() + 1; *p; p += std::strlen(p) + 1) FFiles->Add(first + "/" + p);
  }
  FFileName = FFiles->Strings(0);
  FFilterIndex = int32_t(ofn.nFilterIndex);
  // nFileExtension is the offset just past the dot, or 0 when there is none: for "/d/a.txt" it is
  // 5, giving "txt". DefaultExt must thus be written without a dot to match; case is ignored.
  std::string ext = ofn.nFileExtension ? FFileName.substr(ofn.nFileExtension) : std::string();
  if (!FDefaultExt.empty() && !SameText(ext, FDefaultExt))
    FOptions += TOpenOptions{ofExtensionDifferent};
  else
    FOptions -= TOpenOptions{ofExtensionDifferent};
  return true;
}

TFontDialog::TFontDialog(TComponent* AOwner) : TCommonDialog(AOwner), FFont(new TFont) {}

TFontDialog::~TFontDialog() { delete FFont; }

bool TFontDialog::Execute() {
  LOGFONT lf;
  // The current font's description is both the starting selection, through CF_INITTOLOGFONTSTRUCT,
  // and the structure the chooser writes its answer into.
  GetObject(FFont->Handle(), sizeof(lf), &lf);
  CHOOSEFONT cf;
  cf.hwndOwner = DialogOwnerWindow(Owner());
  cf.lpLogFont = &lf;
  cf.Flags = CF_BOTH | CF_INITTOLOGFONTSTRUCT;
  if (FOptions.Contains(fdEffects)) cf.Flags |= CF_EFFECTS;
  if (FOptions.Contains(fdForceFontExist)) cf.Flags |= CF_FORCEFONTEXIST;
  if (FOptions.Contains(fdShowHelp)) cf.Flags |= CF_SHOWHELP;
  cf.rgbColors = COLORREF(ColorToRGB(FFont->Color()));
  DoShow();
  bool ok = ChooseFont(&cf) != FALSE;
  DoClose();
  if (!ok) return false;
  // strnlen bounds the read to the array even if the face name fills it without a terminator.
  FFont->SetName(std::string(lf.lfFaceName, strnlen(lf.lfFaceName, LF_FACESIZE)));
  FFont->SetHeight(lf.lfHeight);
  // The style set is rebuilt from nothing, so attributes the user switched off disappear. Weight
  // is reduced to bold or not: 600 is not bold, 700 and above is.
  TFontStyles style;
  if (lf.lfWeight >= FW_BOLD) style += TFontStyles{fsBold};
  if (lf.lfItalic) style += TFontStyles{fsItalic};
  if (lf.lfUnderline) style += TFontStyles{fsUnderline};
  if (lf.lfStrikeOut) style += TFontStyles{fsStrikeOut};
  FFont->SetStyle(style);
  // Without fdEffects the dialog offers no colour choice, and writing rgbColors back would replace
  // a system colour with its fixed RGB value.
  if (FOptions.Contains(fdEffects)) FFont->SetColor(TColor(cf.rgbColors));
  return true;
}

// ---------------------------------------------------------------------------------
// The input box.

bool InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value) {
  // The form lives on the stack and owns the controls created below, which are destroyed with it;
  // they must not be deleted here.
  TForm Form(nullptr);
  Form.SetBorderStyle(bsDialog);
  Form.SetPosition(poScreenCenter);
  Form.SetCaption(Caption);
  Form.SetClientWidth(300);
  Form.SetClientHeight(100);
  auto* Label = new TLabel(&Form);
  Label->SetParent(&Form);
  Label->SetBounds(8, 8, 284, 16);
  Label->SetCaption(Prompt);
  auto* Edit = new TEdit(&Form);
  Edit->SetName("Edit");
  Edit->SetParent(&Form);
  Edit->SetBounds(8, 28, 284, 24);
  Edit->SetText(Value);
  Edit->SelectAll();
  auto* OK = new TButton(&Form);
  OK->SetName("OKButton");
  OK->SetParent(&Form);
  // The buttons end at the edit's right edge: 217 + 75 = 292, as does 8 + 284, leaving a margin of
  // 8 in the 300 wide client area.
  OK->SetBounds(132, 66, 75, 25);
  OK->SetCaption("OK");
  // Default makes Enter press this button, and Cancel does the same for Escape below. The modal
  // result each button carries closes the form and becomes ShowModal's return value.
  OK->SetDefault(true);
  OK->SetModalResult(mrOk);
  auto* Cancel = new TButton(&Form);
  Cancel->SetName("CancelButton");
  Cancel->SetParent(&Form);
  Cancel->SetBounds(217, 66, 75, 25);
  Cancel->SetCaption("Cancel");
  Cancel->SetCancel(true);
  Cancel->SetModalResult(mrCancel);
  Form.SetActiveControl(Edit);
  // Any result but mrOk counts as a cancel and returns before Value is touched.
  if (Form.ShowModal() != mrOk) return false;
  Value = Edit->Text();
  return true;
}
