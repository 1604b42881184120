/*
 * Runs the shell's folder browser and takes over its window while it is open. Execute blocks in
 * SHBrowseForFolder, which calls back: Initialized replaces the window procedure, places the
 * window and adds the extra button, and SelectionChanged follows the tree. WndProc then sees the
 * window's messages, copies the button's state back on OK and drops the handles when the window
 * goes. FHandle is the shared switch: while it is set, title and directory are read from and sent
 * to the browser, otherwise they are stored fields.
 */
#include "controls/FoldrDlg.h"

#include <cstring>
#include <vector>

#include "rtl/TypInfo.h"
#include "vcl/Forms.h"
#include "win/StdControls.h"
#include "win/SysInfo.h"

namespace FoldrDlg {

MM_IMPLEMENT_CLASS_PUBLISHED(TFolderDialog, P) {
  P.String("Title", &TFolderDialog::Title, &TFolderDialog::SetTitle);
  P.String("Text", &TFolderDialog::Text, &TFolderDialog::SetText);
  P.String("Directory", &TFolderDialog::Directory, &TFolderDialog::SetDirectory);
  // The options are stored as the bits of the set, so reordering TFolderDialogOption would change
  // the meaning of stored forms.
  P.Integer(
       "Options", [](TFolderDialog* D) { return int32_t(D->Options().Bits()); },
       [](TFolderDialog* D, int32_t V) { D->SetOptions(TFolderDialogOptions::FromBits(uint32_t(V))); },
       "TFolderDialogOptions")
      .Default(int32_t(DefaultFolderDialogOptions.Bits()));
  // clang-format off
  P.Enum("RootFolder", &TFolderDialog::RootFolder, &TFolderDialog::SetRootFolder,
         {"sfoDesktopExpanded", "sfoDesktop", "sfoPrograms", "sfoControlPanel", "sfoPrinters", "sfoPersonal",
          "sfoFavorites", "sfoStartup", "sfoRecent", "sfoSendto", "sfoRecycleBin", "sfoStartMenu",
          "sfoDesktopDirectory", "sfoMyComputer", "sfoNetwork", "sfoNetworkNeighborhood", "sfoFonts", "sfoTemplates",
          "sfoCommonStartMenu", "sfoCommonPrograms", "sfoCommonStartup", "sfoCommonDesktopDirectory", "sfoAppData",
          "sfoPrintHood"},
         "TShellFolder")
      .Default(sfoDesktopExpanded);
  // clang-format on
  P.Object("CustomButton", &TFolderDialog::CustomButton, &TFolderDialog::SetCustomButton);
  P.Integer("Top", &TFolderDialog::Top, &TFolderDialog::SetTop).Default(0);
  P.Integer("Left", &TFolderDialog::Left, &TFolderDialog::SetLeft).Default(0);
}

namespace {

// The layout in dialog units: the browser's reference area, the status line and OK.
struct TUnitsRect {
  int32_t X, Y, W, H;
};
constexpr TUnitsRect BrowserUnits{46, 21, 212, 188};
constexpr TUnitsRect StatusUnits{7, 27, 160, 12};
constexpr TUnitsRect OkUnits{154, 166, 50, 14};

// Dialog units to pixels with the system's dialog base units, once per process.
struct TLayout {
  TUnitsRect Browser, Status, Ok;
  TLayout() {
    const LONG Base = GetDialogBaseUnits();
    const int32_t BX = LOWORD(Base), BY = HIWORD(Base);
    // A horizontal unit is a quarter of the base width, a vertical one an eighth of the base
    // height. With a base of 8 by 16, OK's 50 by 14 units become 100 by 28 pixels.
    auto Conv = [&](TUnitsRect R) { return TUnitsRect{R.X * BX / 4, R.Y * BY / 8, R.W * BX / 4, R.H * BY / 8}; };
    Browser = Conv(BrowserUnits);
    Status = Conv(StatusUnits);
    Ok = Conv(OkUnits);
  }
};
const TLayout& Layout() {
  static const TLayout L;
  return L;
}

// Indexed by TFolderDialogOption, so the order must match its first seven values. The later
// options have no shell flag and are handled in this class.
constexpr UINT OptionFlags[] = {BIF_RETURNONLYFSDIRS,  BIF_DONTGOBELOWDOMAIN, BIF_STATUSTEXT,
                                BIF_RETURNFSANCESTORS, BIF_BROWSEFORCOMPUTER, BIF_BROWSEFORPRINTER,
                                BIF_BROWSEINCLUDEFILES};

bool IsButtonKind(TButtonControl* B) {
  return dynamic_cast<TButton*>(B) || dynamic_cast<TCustomCheckBox*>(B) || dynamic_cast<TRadioButton*>(B);
}

// Every stored property of From into To, through the property stream.
void CopyProperties(TComponent* From, TComponent* To) {
  TMemoryStream S;
  S.WriteComponent(From);
  // Reading must start at the beginning of what was just written.
  S.SetPosition(0);
  S.ReadComponent(To);
}

}  // namespace

// Ids follows the order of TShellFolder and jumps where the shell's numbers do: sfoStartMenu is
// 11, sfoDesktopDirectory 16. A value outside the table gives -1, like sfoDesktopExpanded.
int32_t ShellFolderId(TShellFolder Folder) {
  static constexpr int32_t Ids[] = {-1, 0,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                    16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27};
  return Folder >= 0 && Folder < int32_t(std::size(Ids)) ? Ids[Folder] : -1;
}

TFolderDialog::TFolderDialog(TComponent* AOwner) : TCommonDialog(AOwner) {}

TFolderDialog::~TFolderDialog() {
  if (FHandle && IsWindow(FHandle)) SendMessage(FHandle, WM_SYSCOMMAND, SC_CLOSE, 0);
  if (FObjectInstance) FreeObjectInstance(FObjectInstance);
  FreeResult();
  CoTaskMemFree(FRootItem);
}

// CoTaskMemFree ignores null, and clearing the pointer makes a second call harmless.
void TFolderDialog::FreeResult() {
  CoTaskMemFree(FResultItem);
  FResultItem = nullptr;
}

// The main form serves only if its window already exists; null means the browser has no owner
// window.
HWND TFolderDialog::OwnerWindow() const {
  if (auto* W = dynamic_cast<TWinControl*>(Owner())) return W->Handle();
  TCustomForm* Main = Application->MainForm();
  return Main && Main->HandleAllocated() ? Main->Handle() : nullptr;
}

bool TFolderDialog::Execute() {
  std::vector<char> Name(MAX_PATH, '\0');
  BROWSEINFO Info;
  Info.hwndOwner = OwnerWindow();
  Info.pidlRoot = FRootItem;
  Info.pszDisplayName = Name.data();
  Info.lpszTitle = FText.empty() ? nullptr : FText.c_str();
  for (int32_t I = 0; I < int32_t(std::size(OptionFlags)); ++I)
    if (FOptions.Contains(TFolderDialogOption(I))) Info.ulFlags |= OptionFlags[I];
  Info.lpfn = &TFolderDialog::BrowseCallback;
  Info.lParam = reinterpret_cast<LPARAM>(this);
  // The previous result is owned here and must go before the call below overwrites its pointer.
  FreeResult();
  FCurrentPath.clear();
  FResultItem = SHBrowseForFolder(&Info);
  // The whole path: a fixed buffer would cut a deep one.
  const std::string Path = FResultItem ? mmwindows::ItemListPath(FResultItem) : std::string();
  // Gives the focus back whether the user chose or cancelled; the window may have gone in the
  // meantime.
  if (Info.hwndOwner && IsWindow(Info.hwndOwner)) ::SetFocus(Info.hwndOwner);
  // On cancel the directory, display name and image index keep their earlier values.
  if (!FResultItem) return false;
  FImageIndex = Info.iImage;
  FDisplayName = Name.data();
  FDirectory = Path;
  return true;
}

// The shell needs a plain function, so the dialog travels as lParam and comes back in Data.
int TFolderDialog::BrowseCallback(HWND Wnd, UINT Msg, LPARAM Param, LPARAM Data) {
  auto* D = reinterpret_cast<TFolderDialog*>(Data);
  if (!D) return 0;
  if (Msg == BFFM_INITIALIZED) D->Initialized(Wnd);
  if (Msg == BFFM_SELCHANGED) D->SelectionChanged(reinterpret_cast<LPCITEMIDLIST>(Param));
  return 0;
}

void TFolderDialog::Initialized(HWND Wnd) {
  FHandle = Wnd;
  // Made once and reused by later calls of Execute; the destructor frees it.
  if (!FObjectInstance) FObjectInstance = MakeObjectInstance(TWndMethod(this, &TFolderDialog::WndProc));
  FDefWndProc = WNDPROC(SetWindowLongPtr(Wnd, GWL_WNDPROC, LONG_PTR(FObjectInstance)));
  RECT R;
  GetClientRect(Wnd, &R);
  // Place and the scaling of the extra button depend on this size, so it is taken before either
  // runs.
  FClientWidth = R.right - R.left;
  FClientHeight = R.bottom - R.top;
  FOkButton = GetDlgItem(Wnd, IDOK);
  Place();
  // TRUE tells the shell that the parameter is a path and not an item list. This comes before the
  // extra button is made, which then picks up the state of OK as the selection left it.
  if (!FDirectory.empty()) SendMessage(Wnd, BFFM_SETSELECTION, TRUE, reinterpret_cast<LPARAM>(FDirectory.c_str()));
  if (FCustomButton) MakeCustomButton();
  if (!FTitle.empty()) SetWindowText(Wnd, FTitle.c_str());
  DoShow();
}

void TFolderDialog::EnableOk(bool Value) {
  SendMessage(FHandle, BFFM_ENABLEOK, 0, Value ? 1 : 0);
  if (FLiveButton && FOptions.Contains(bfSyncCustomButton)) FLiveButton->SetEnabled(Value);
}

// An empty path marks an item without a file-system folder: with bfFileSysDirsOnly it disables OK,
// it can clear the status line, and OnChange is not raised.
void TFolderDialog::SelectionChanged(LPCITEMIDLIST Item) {
  FCurrentPath = mmwindows::ItemListPath(Item);
  if (!FHandle) return;
  if (FOptions.Contains(bfFileSysDirsOnly)) EnableOk(!FCurrentPath.empty());
  if (!FCurrentPath.empty()) {
    if (FOptions.Contains(bfShowPathInStatusArea)) SetStatusText(FCurrentPath);
    DoChange();
  } else if (FOptions.Contains(bfFileSysDirsOnly) || FOptions.Contains(bfShowPathInStatusArea)) {
    SetStatusText("");
  }
}

void TFolderDialog::DoChange() {
  if (OnChange) OnChange(this);
}

// Scales a layout length by the ratio of the real client width to the reference width, multiplying
// first to keep precision. With a reference of 424 and a client width of 636, 14 becomes 21, plus
// 1 is 22.
int32_t TFolderDialog::ScaleX(int32_t V) const {
  return Layout().Browser.W ? V * FClientWidth / Layout().Browser.W + 1 : V;
}

int32_t TFolderDialog::ScaleY(int32_t V) const {
  return Layout().Browser.H ? V * FClientHeight / Layout().Browser.H + 1 : V;
}

// Does nothing until the browser is open, so the setters may call it at any time. Centring on the
// owner comes first, then on the screen, then the stored position.
void TFolderDialog::Place() {
  if (!FHandle) return;
  const HWND Owner = OwnerWindow();
  POINT P{FLeft, FTop};
  if (FOptions.Contains(bfParentCenter) && Owner) {
    RECT O;
    GetWindowRect(Owner, &O);
    // Centred across, a quarter of the way down. An owner at 100, 100 sized 800 by 600 and a
    // client width of 400 give 300, 250.
    P = POINT{O.left + ((O.right - O.left) - FClientWidth) / 2, O.top + (O.bottom - O.top) / 4};
  } else if (FOptions.Contains(bfScreenCenter)) {
    P = POINT{(GetSystemMetrics(SM_CXSCREEN) - FClientWidth) / 2, (GetSystemMetrics(SM_CYSCREEN) - FClientHeight) / 3};
  } else if (Owner) {
    // Left and Top count from the owner's client area; without an owner they are used as screen
    // coordinates.
    ClientToScreen(Owner, &P);
  }
  SetWindowPos(FHandle, nullptr, P.x, P.y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOZORDER);
}

void TFolderDialog::MakeCustomButton() {
  TButtonControl* T = FCustomButton;
  // The copy has the template's own class and belongs to this dialog.
  auto* B = dynamic_cast<TButtonControl*>(T->ClassType()->Create(this));
  if (!B) return;
  B->SetParentWindow(FHandle);
  CopyProperties(T, B);
  if (IsButtonKind(T)) B->OnClick = T->OnClick;
  const TLayout& L = Layout();
  int32_t X = T->Left(), Y = T->Top(), W = T->Width(), H = T->Height();
  // Puts the button at the status line's left edge, level with OK.
  if (FOptions.Contains(bfAlignCustomButton)) {
    X = ScaleX(L.Status.X) + 1;
    Y = ScaleY(L.Ok.Y) - 1;
  }
  if (FOptions.Contains(bfResizeCustomButton)) {
    W = ScaleX(L.Ok.W);
    H = ScaleY(L.Ok.H);
  } else if (dynamic_cast<TButton*>(T)) {
    // A push button takes OK's height even without the resize option; other kinds keep their own.
    H = ScaleY(L.Ok.H);
  }
  B->SetBounds(X, Y, W, H);
  B->SetVisible(true);
  B->SetEnabled(T->Enabled());
  // Overrides the template's state, so the button starts in step with OK; EnableOk keeps it so.
  if (FOptions.Contains(bfSyncCustomButton) && FOkButton) B->SetEnabled(IsWindowEnabled(FOkButton) != FALSE);
  B->HandleNeeded();
  // Set last, so WndProc and EnableOk do not touch a half-built button.
  FLiveButton = B;
}

// Carries what the user did to the live button over to the template. Position, visibility and
// enabled state belong to the browser's copy, so the template's own are saved first and put back
// afterwards.
void TFolderDialog::CopyBackCustomButton() {
  TButtonControl* T = FCustomButton;
  if (!T || !FLiveButton) return;
  const int32_t X = T->Left(), Y = T->Top();
  const bool Visible = T->Visible(), Enabled = T->Enabled();
  CopyProperties(FLiveButton, T);
  T->SetBounds(X, Y, T->Width(), T->Height());
  T->SetVisible(Visible);
  T->SetEnabled(Enabled);
  // An unchecked box is not stored, so the stream alone would leave the template as it was.
  if ((dynamic_cast<TCustomCheckBox*>(FLiveButton) || dynamic_cast<TRadioButton*>(FLiveButton)) &&
      !FLiveButton->Checked())
    T->SetChecked(false);
}

void TFolderDialog::SetStatusText(const std::string& Value) {
  FStatusText = Value;
  if (FHandle) FitStatusText();
}

void TFolderDialog::FitStatusText() {
  HWND Status = GetDlgItem(FHandle, IDC_BROWSE_STATUS);
  // The scaled layout size stands in when the status control is not found.
  RECT R{0, 0, ScaleX(Layout().Status.W), ScaleY(Layout().Status.H)};
  if (Status) GetClientRect(Status, &R);
  // A "W" stands for the last character's room; it goes again once the text fits.
  std::vector<char> Buf(FStatusText.begin(), FStatusText.end());
  Buf.push_back('W');
  Buf.resize(Buf.size() + 8, '\0');  // room for the ellipsis
  HDC WindowDC = GetDC(FHandle);
  HDC DC = CreateCompatibleDC(WindowDC);
  // A new memory context has the system font, so the text must be measured with the status line's
  // own.
  HGDIOBJ Old = SelectObject(DC, HGDIOBJ(SendMessage(Status ? Status : FHandle, WM_GETFONT, 0, 0)));
  const UINT Ellipsis = FOptions.Contains(bfShowPathInStatusArea) ? DT_PATH_ELLIPSIS : DT_END_ELLIPSIS;
  // DT_CALCRECT measures without drawing, and DT_MODIFYSTRING writes the shortened text back into
  // Buf. Paths are cut in the middle, other text at the end.
  DrawText(DC, Buf.data(), -1, &R, DT_SINGLELINE | DT_NOPREFIX | DT_MODIFYSTRING | DT_CALCRECT | Ellipsis);
  // The font is borrowed from the window, so it is taken out before the context is deleted.
  SelectObject(DC, Old);
  DeleteDC(DC);
  ReleaseDC(FHandle, WindowDC);
  std::string Fitted(Buf.data());
  // Only the stand-in goes: an end ellipsis has already cut it.
  if (!Fitted.empty() && Fitted.back() == 'W') Fitted.pop_back();
  SendMessage(FHandle, BFFM_SETSTATUSTEXT, 0, reinterpret_cast<LPARAM>(Fitted.c_str()));
}

std::string TFolderDialog::Title() {
  if (!FHandle) return FTitle;
  char Buf[257] = {};
  // The count includes the final null, so at most 255 characters of the caption come back.
  GetWindowText(FHandle, Buf, 256);
  return Buf;
}

// While the browser is open only its caption changes: the stored title stays for the next Execute,
// and an empty value is ignored.
void TFolderDialog::SetTitle(const std::string& Value) {
  if (FHandle) {
    if (!Value.empty()) SetWindowText(FHandle, Value.c_str());
    return;
  }
  FTitle = Value;
}

std::string TFolderDialog::Directory() const { return FHandle ? FCurrentPath : FDirectory; }

// While the browser is open this only moves the selection; FDirectory changes when Execute
// succeeds.
void TFolderDialog::SetDirectory(const std::string& Value) {
  if (FHandle) {
    SendMessage(FHandle, BFFM_SETSELECTION, TRUE, reinterpret_cast<LPARAM>(Value.c_str()));
    return;
  }
  FDirectory = Value;
}

TButtonControl* TFolderDialog::CustomButton() const { return FHandle && FLiveButton ? FLiveButton : FCustomButton; }

void TFolderDialog::SetCustomButton(TButtonControl* Value) {
  if (FCustomButton == Value) return;
  if (FCustomButton) FCustomButton->RemoveFreeNotification(this);
  FCustomButton = Value;
  if (Value) Value->FreeNotification(this);
}

void TFolderDialog::Notification(TComponent* AComponent, TOperation Operation) {
  TCommonDialog::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == FCustomButton) FCustomButton = nullptr;
  if (AComponent == FLiveButton) FLiveButton = nullptr;
}

// Also drops the last result. If the shell cannot supply the folder, FRootFolder still holds the
// value but there is no root item. The dialog owns the item list and frees it here or in the
// destructor.
void TFolderDialog::SetRootFolder(TShellFolder Value) {
  FreeResult();
  CoTaskMemFree(FRootItem);
  FRootItem = nullptr;
  FRootFolder = Value;
  const int32_t Id = ShellFolderId(Value);
  if (Id == -1) return;
  LPITEMIDLIST Item = nullptr;
  if (SHGetSpecialFolderLocation(OwnerWindow(), Id, &Item) == S_OK) FRootItem = Item;
}

void TFolderDialog::SetOptions(TFolderDialogOptions Value) {
  const TFolderDialogOptions Old = FOptions;
  TFolderDialogOptions N = Value;
  // Compares with the old set, so only an option switched on by this call triggers the adjustments
  // below.
  auto Added = [&](TFolderDialogOption O) { return N.Contains(O) && !Old.Contains(O); };
  // The newly chosen centring replaces the earlier one: adding bfScreenCenter to the default
  // options removes bfParentCenter.
  if (N.Contains(bfScreenCenter) && N.Contains(bfParentCenter)) {
    if (Old.Contains(bfScreenCenter)) N.Exclude(bfScreenCenter);
    if (Old.Contains(bfParentCenter)) N.Exclude(bfParentCenter);
  }
  // Browsing for computers wins if both kinds are added at once, and it also moves the root to the
  // network.
  if (Added(bfBrowseForComputer)) {
    SetRootFolder(sfoNetwork);
    N -= TFolderDialogOptions{bfFileSysDirsOnly, bfFileSysAncestors, bfBrowseForPrinter};
  } else if (Added(bfBrowseForPrinter)) {
    N -= TFolderDialogOptions{bfFileSysDirsOnly, bfDontGoBelowDomain, bfFileSysAncestors, bfBrowseForComputer};
  }
  // Showing the path switches the status line on, and switching the status line off stops showing
  // the path. This order lets a newly added bfShowPathInStatusArea win.
  if (Added(bfShowPathInStatusArea)) N.Include(bfStatusText);
  if (!N.Contains(bfStatusText) && Old.Contains(bfStatusText) && N.Contains(bfShowPathInStatusArea))
    N.Exclude(bfShowPathInStatusArea);
  FOptions = N;
}

void TFolderDialog::SetTop(int32_t Value) {
  // Only the low 16 bits stay: 70000 becomes 4464 and -1 becomes 65535.
  FTop = uint16_t(Value);
  Place();
}

void TFolderDialog::SetLeft(int32_t Value) {
  FLeft = uint16_t(Value);
  Place();
}

void TFolderDialog::WndProc(TMessage& M) {
  switch (M.Msg) {
    case WM_COMMAND: {
      if (!FLiveButton) break;
      if (LOWORD(M.WParam) == IDOK) {
        // Must come before the message is passed on, since closing the browser destroys the live
        // button.
        CopyBackCustomButton();
        break;
      }
      // For a control's command, LParam is the control's window handle.
      if (FLiveButton->HandleAllocated() && HWND(M.LParam) == FLiveButton->Handle()) {
        // In the form designer the click shows the current folder and does not reach the button.
        if (ComponentState().Contains(csDesigning)) {
          MessageBox(FHandle, ("Current folder is " + Directory()).c_str(), "", MB_OK | MB_ICONINFORMATION);
          M.Result = 0;
          return;
        }
        // The browser's window is the shell's own, so the command is handed to the button here for
        // it to act on its click.
        M.Result = FLiveButton->Perform(CN_COMMAND, M.WParam, M.LParam);
        return;
      }
      break;
    }
    case WM_SHOWWINDOW:
      TCommonDialog::WndProc(M);
      // The tree takes the focus on the first show only; WM_NCDESTROY resets the flag for the next
      // Execute.
      if (!FShown) {
        FShown = true;
        if (HWND Tree = GetDlgItem(FHandle, IDC_BROWSE_TREE)) ::SetFocus(Tree);
      }
      return;
    case WM_DESTROY:
      TCommonDialog::WndProc(M);
      if (FLiveButton) {
        // The member is cleared before the button is freed, so messages sent meanwhile do not
        // reach it.
        TButtonControl* B = FLiveButton;
        FLiveButton = nullptr;
        B->Free();
      }
      return;
    case WM_NCDESTROY:
      // The inherited handler runs first, while FHandle is still valid. This is the last message a
      // window gets; clearing the handle afterwards returns the properties to their stored fields.
      TCommonDialog::WndProc(M);
      FShown = false;
      FLiveButton = nullptr;
      FHandle = nullptr;
      FOkButton = nullptr;
      return;
  }
  TCommonDialog::WndProc(M);
}

}  // namespace FoldrDlg
