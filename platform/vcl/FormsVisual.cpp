// Forms, the hint window, the screen, and the application's windows: the start of the
// presentation with its event loop, the main form and hints.
#include <algorithm>
#include <cstdlib>
#include <functional>

#include "present/Present.h"
#include "vcl/Forms.h"
#include "win/Resources.h"
#include "win/Threads.h"

MM_IMPLEMENT_CLASS(TCustomForm)
MM_IMPLEMENT_CLASS(TForm)
MM_IMPLEMENT_CLASS(THintWindow)
MM_IMPLEMENT_CLASS(TScreen)

TScreenRef Screen;

namespace {

// Timer ids on the application's window; WM_TIMER brings them back in WParam to HintTimerExpired.
constexpr UINT_PTR HintShowTimer = 1;
constexpr UINT_PTR HintHideTimer = 2;

}  // namespace

// "Save|Saves the file" gives "Save" here and "Saves the file" from GetLongHint. "|Saves the file"
// gives an empty short hint, so no hint window appears, though the long hint is still set.
std::string GetShortHint(const std::string& Hint) {
  size_t bar = Hint.find('|');
  return bar == std::string::npos ? Hint : Hint.substr(0, bar);
}

std::string GetLongHint(const std::string& Hint) {
  size_t bar = Hint.find('|');
  return bar == std::string::npos ? Hint : Hint.substr(bar + 1);
}

// ---------------------------------------------------------------------------------
// TCustomForm

TCustomForm::TCustomForm(TComponent* AOwner) : TCustomControl(AOwner) {
  FVisible = false;
  FColor = clBtnFace;
  FParentColor = false;
  FParentFont = false;
  FControlStyle.Include(csAcceptsControls);
  FLeft = 100;
  FTop = 100;
  FWidth = 320;
  FHeight = 240;
  // FLock guards the form list and the active form, which ShowModal and WM_ACTIVATE also use.
  std::lock_guard<std::mutex> guard(Screen->FLock);
  Screen->FForms.push_back(this);
}

// OnDestroy comes first, while the form is still listed and its members are intact. Its exceptions
// are reported here, because one that left a destructor would end the program.
TCustomForm::~TCustomForm() {
  if (OnDestroy) {
    try {
      OnDestroy(this);
    } catch (...) {
      Application->HandleException(this);
    }
  }
  {
    std::lock_guard<std::mutex> guard(Screen->FLock);
    auto& forms = Screen->FForms;
    forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
    if (Screen->FActiveForm == this) Screen->FActiveForm = nullptr;
  }
  // Minimize, Restore and CreateParams follow this pointer, so it must not outlive the form. The
  // next form made by CreateForm then becomes the main one.
  if (Application->FMainForm == this) Application->FMainForm = nullptr;
  DestroyHandle();
}

void TCustomForm::SetBorderStyle(TFormBorderStyle Value) {
  if (FBorderStyle == Value) return;
  FBorderStyle = Value;
  // The frame's style bits are set in CreateParams, so the window is made anew to get them.
  RecreateWnd();
}

void TCustomForm::SetFormStyle(TFormStyle Value) {
  if (FFormStyle == Value) return;
  FFormStyle = Value;
  // Topmost can be changed on a living window, so nothing is recreated. Without a window the flag
  // waits for CreateParams.
  if (HandleAllocated())
    SetWindowPos(FHandle, Value == fsStayOnTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void TCustomForm::SetActiveControl(TWinControl* Value) {
  FActiveControl = Value;
  // While the form is inactive the control is only remembered; WM_ACTIVATE gives it the focus
  // later.
  if (Value && FActive && Value->CanFocus()) Value->SetFocus();
}

// Only adds bits, so the caller passes styles without frame bits of their own; CreateParams starts
// from zero. bsSizeable and unknown values take the default case.
bool TCustomForm::FrameStyles(DWORD& Style, DWORD& ExStyle) {
  switch (FBorderStyle) {
    case bsNone: Style |= WS_POPUP; break;
    case bsSingle: Style |= WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX; break;
    case bsDialog:
      Style |= WS_POPUP | WS_CAPTION | WS_SYSMENU;
      ExStyle |= WS_EX_DLGMODALFRAME;
      break;
    case bsToolWindow:
      Style |= WS_CAPTION | WS_SYSMENU;
      ExStyle |= WS_EX_TOOLWINDOW;
      break;
    case bsSizeToolWin:
      Style |= WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
      ExStyle |= WS_EX_TOOLWINDOW;
      break;
    default: Style |= WS_OVERLAPPEDWINDOW; break;
  }
  return true;
}

void TCustomForm::CreateParams(TCreateParams& Params) {
  TCustomControl::CreateParams(Params);
  // Turns the control's parameters into those of a top-level window. WS_VISIBLE goes too: the
  // window appears by the ShowWindow call in CM_VISIBLECHANGED, after creation is complete.
  Params.Style &= ~(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS);
  Params.Style |= WS_CLIPCHILDREN;
  // Every other form is owned by the main window: the desktop keeps it above that window,
  // so a click on the main window does not bury an open dialog.
  TCustomForm* Main = Application ? Application->MainForm() : nullptr;
  Params.WndParent = Main && Main != this && Main->HandleAllocated() ? Main->Handle() : nullptr;
  DWORD style = 0, exStyle = 0;
  FrameStyles(style, exStyle);
  Params.Style |= style;
  Params.ExStyle |= exStyle;
  if (FFormStyle == fsStayOnTop) Params.ExStyle |= WS_EX_TOPMOST;
  if (FPosition == poScreenCenter) {
    // On a 1920 by 1080 screen a form of 320 by 240 lands at (800, 420). This runs at each window
    // creation, so a recreated window is centred again.
    Params.X = (Screen->Width() - FWidth) / 2;
    Params.Y = (Screen->Height() - FHeight) / 2;
    // The form is where its window is: a move from here starts at the centre.
    FLeft = Params.X;
    FTop = Params.Y;
  }
}

void TCustomForm::Paint() {
  if (OnPaint) OnPaint(this);
}

void TCustomForm::Show() {
  SetVisible(true);
  if (HandleAllocated()) BringWindowToTop(FHandle);
}

bool TCustomForm::CloseQuery() {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  return canClose;
}

// The order matters: OnCloseQuery can refuse, then OnClose picks the action, and only after that
// does the form get a result. With caNone nothing changes, so a modal loop goes on.
void TCustomForm::Close() {
  if (!CloseQuery()) return;
  TCloseAction action = caHide;
  if (OnClose) OnClose(this, action);
  if (action == caNone) return;
  // Ends a running ShowModal loop. A result that is already set, such as mrOk, is kept.
  if (FModalResult == mrNone) FModalResult = mrCancel;
  // For the main form every action but caNone ends the application; the form is neither hidden nor
  // freed here.
  if (Application->FMainForm == this) {
    Application->Terminate();
    return;
  }
  if (action == caHide)
    Hide();
  else if (action == caMinimize && HandleAllocated())
    ShowWindow(FHandle, SW_MINIMIZE);
  else if (action == caFree)
    Release();
}

MM_MEETS_FORCED_UNWIND TModalResult TCustomForm::ShowModal() {
  // Holds only the windows enabled at this moment, so nested modal forms undo just their own work.
  // If B is modal over A and opens C, C disables B alone, and A stays disabled when C ends.
  std::vector<HWND> disabled;
  {
    std::lock_guard<std::mutex> guard(Screen->FLock);
    for (TCustomForm* form : Screen->FForms)
      if (form != this && form->HandleAllocated() && IsWindowEnabled(form->FHandle)) disabled.push_back(form->FHandle);
  }
  // Done after the lock is released: EnableWindow sends messages to the forms, and a form's
  // WndProc may take FLock, which is not recursive.
  for (HWND h : disabled) EnableWindow(h, FALSE);
  // Clears the result of an earlier showing, which would otherwise end the loop before its first
  // message.
  FModalResult = mrNone;
  Show();
  // A modal form takes the keyboard on the desktop too, as it does among the program's windows.
  SetForegroundWindow(FHandle);
  // Lets Idle see a result set by OnIdle or a Synchronize call, so it does not sleep on with the
  // wait already over.
  const std::function<bool()> waiting = [this] { return FModalResult == mrNone; };
  while (FModalResult == mrNone && !Application->Terminated()) {
    try {
      Application->HandleMessage(waiting);
    } catch (TForcedUnwind&) {
      throw;
    } catch (...) {
      Application->HandleException(this);
    }
  }
  Hide();
  // Message handlers may have destroyed some of these windows during the loop.
  for (HWND h : disabled)
    if (IsWindow(h)) EnableWindow(h, TRUE);
  // Still mrNone when the application terminated before a result was set.
  return FModalResult;
}

// Posted and not done at once, because the caller may be inside one of this form's own methods.
// Handle makes the window if there is none, as the message needs one to arrive at.
void TCustomForm::Release() { PostMessage(Handle(), CM_RELEASE, 0, 0); }

void TCustomForm::PreviewKeyDown(WORD& Key, TShiftState Shift) {
  if (FKeyPreview) KeyDown(Key, Shift);
}

void TCustomForm::PreviewKeyUp(WORD& Key, TShiftState Shift) {
  if (FKeyPreview) KeyUp(Key, Shift);
}

void TCustomForm::PreviewKeyPress(char& Key) {
  if (FKeyPreview) KeyPress(Key);
}

void TCustomForm::DialogKeyMessage(TMessage& M) {
  // GetKeyState is negative while a key is down. With Alt held, no key moves the focus and the
  // message goes straight to Broadcast.
  if (GetKeyState(VK_MENU) >= 0) {
    // The focused control of this form, if any.
    TWinControl* focused = nullptr;
    // The focus may sit in an inner window that is no control of the library, such as a combo
    // box's edit, so the search climbs the parents.
    for (HWND wnd = GetFocus(); wnd && !focused; wnd = GetParent(wnd)) focused = FindControl(wnd);
    // The form itself, or a control outside it, counts as no focused control. Tab then starts
    // without a current control, and the arrows do nothing.
    if (focused && (focused == this || !ContainsControl(focused))) focused = nullptr;
    switch (M.WParam) {
      case VK_TAB:
        // Ctrl+Tab is not taken here and goes on to Broadcast like Enter and Escape.
        if (GetKeyState(VK_CONTROL) >= 0) {
          SelectNext(focused, GetKeyState(VK_SHIFT) >= 0, true);
          M.Result = 1;
          return;
        }
        break;
      case VK_LEFT:
      case VK_RIGHT:
      case VK_UP:
      case VK_DOWN:
        if (focused) {
          focused->Parent()->SelectNext(focused, M.WParam == VK_RIGHT || M.WParam == VK_DOWN, false);
          M.Result = 1;
        }
        return;
    }
  }
  Broadcast(M);
}

void TCustomForm::WndProc(TMessage& M) {
  switch (M.Msg) {
    case CM_DIALOGKEY: DialogKeyMessage(M); return;
    case WM_CLOSE: Close(); return;
    case WM_ACTIVATE: {
      bool active = LOWORD(M.WParam) != WA_INACTIVE;
      // Set before the focus moves and the events fire, since SetActiveControl tests it when a
      // handler calls it.
      FActive = active;
      {
        // The lock ends with this block: SetFocus and the event handlers below can come back into
        // code that takes it. On deactivation the entry is cleared only if it still names this
        // form, as another form may have been activated already.
        std::lock_guard<std::mutex> guard(Screen->FLock);
        if (active)
          Screen->FActiveForm = this;
        else if (Screen->FActiveForm == this)
          Screen->FActiveForm = nullptr;
      }
      if (active && FActiveControl && FActiveControl->CanFocus()) FActiveControl->SetFocus();
      DefaultHandler(M);
      if (active && OnActivate) OnActivate(this);
      if (!active && OnDeactivate) OnDeactivate(this);
      return;
    }
    case CM_VISIBLECHANGED:
      if (FVisible) {
        // The window is made when the form first becomes visible, if nothing asked for its handle
        // earlier. Hiding never makes one.
        HandleNeeded();
        ShowWindow(FHandle, SW_SHOW);
        if (OnShow) OnShow(this);
      } else {
        if (FHandle) ShowWindow(FHandle, SW_HIDE);
        if (OnHide) OnHide(this);
      }
      return;
    // Free deletes this object, so nothing after it may touch a member.
    case CM_RELEASE: Free(); return;
    case WM_SYSCOMMAND: {
      // The main form's minimise and restore (its own buttons, or the desktop's) are the
      // application's.
      UINT command = UINT(M.WParam & 0xFFF0);
      if (Application->MainForm() == this) {
        if (command == SC_MINIMIZE) {
          Application->Minimize();
          return;
        }
        // Taken only while the application is minimised. Restoring a maximised main form is an
        // ordinary window command and goes to the base class.
        if (command == SC_RESTORE && Application->Minimized()) {
          Application->Restore();
          return;
        }
      }
      break;
    }
    case CM_TEXTCHANGED: return;
  }
  TCustomControl::WndProc(M);
}

// ---------------------------------------------------------------------------------
// THintWindow

THintWindow::THintWindow(TComponent* AOwner) : TCustomControl(AOwner) {
  FVisible = false;
  FColor = clInfoBk;
  FParentColor = false;
  FParentFont = false;
}

void THintWindow::CreateParams(TCreateParams& Params) {
  TCustomControl::CreateParams(Params);
  // Replaces the inherited styles outright: a bare pop-up with no caption, no parent and no
  // taskbar button, above ordinary windows.
  Params.Style = WS_POPUP;
  Params.ExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
  Params.WndParent = nullptr;
}

void THintWindow::ActivateHint(const TPoint& At, const std::string& AHint) {
  SetCaption(AHint);
  // Measured with the hint's font on a memory context: the window may not exist yet.
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, FFont->Handle());
  SIZE extent{};
  GetTextExtentPoint32(dc, AHint.c_str(), int32_t(AHint.size()), &extent);
  // The font belongs to FFont, so it is selected out before the context is deleted.
  SelectObject(dc, old);
  DeleteDC(dc);
  // Leaves room for the frame and the inset Paint makes. Text of 100 by 13 gives a window of 106
  // by 17, in which Paint has 102 by 15 left for the text.
  int32_t w = extent.cx + 6, h = extent.cy + 4;
  // Pulls the hint back inside the right and bottom edges: 106 wide at x 1900 on a 1920 screen
  // moves to 1814. The limit to 0 below comes last, so a hint wider than the screen keeps its
  // start visible.
  int32_t x = std::min(At.x, Screen->Width() - w), y = std::min(At.y, Screen->Height() - h);
  SetBounds(std::max(x, 0), std::max(y, 0), w, h);
  // Set directly, as SetWindowPos below does the showing. SWP_NOACTIVATE leaves the keyboard with
  // the window that has it.
  FVisible = true;
  HandleNeeded();
  SetWindowPos(FHandle, HWND_TOPMOST, Left(), Top(), w, h, SWP_SHOWWINDOW | SWP_NOACTIVATE);
  // The window is used again for later hints and may still show the old text.
  Invalidate();
}

void THintWindow::Paint() {
  TRect r = ClientRect();
  FCanvas->Brush()->SetColor(FColor);
  FCanvas->FillRect(r);
  FCanvas->Brush()->SetColor(clWindowFrame);
  FCanvas->FrameRect(r);
  InflateRect(&r, -2, -1);
  // A clear brush keeps the text from painting a background of its own over the fill.
  FCanvas->Brush()->SetStyle(bsClear);
  FCanvas->Font()->Assign(FFont);
  FCanvas->Font()->SetColor(clInfoText);
  std::string text = Caption();
  DrawText(FCanvas->Handle(), text.c_str(), int32_t(text.size()), &r,
           DT_LEFT | DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER);
}

// ---------------------------------------------------------------------------------
// TScreen

TScreen* TScreenRef::Get() {
  static TScreen* screen = new TScreen(nullptr);  // lives as long as the process
  return screen;
}

TScreen::TScreen(TComponent* AOwner) : TComponent(AOwner) {}

HCURSOR TScreen::Cursors(int32_t Index) {
  {
    // Installed cursors are looked up first, so a program can replace a stock one under its own
    // number. The lock is released before LoadCursor.
    std::lock_guard<std::mutex> guard(FLock);
    for (auto& entry : FCursors)
      if (entry.first == Index) return entry.second;
  }
  LPCSTR stock = IDC_ARROW;
  switch (Index) {
    // A null cursor means that none is drawn, unlike an unknown number, which gets the arrow.
    case crNone: return nullptr;
    case crCross: stock = IDC_CROSS; break;
    case crIBeam: stock = IDC_IBEAM; break;
    case crSizeNESW: stock = IDC_SIZENESW; break;
    case crSizeNS:
    case crVSplit: stock = IDC_SIZENS; break;
    case crSizeNWSE: stock = IDC_SIZENWSE; break;
    case crSizeWE:
    case crHSplit: stock = IDC_SIZEWE; break;
    case crUpArrow: stock = IDC_UPARROW; break;
    case crHourGlass:
    case crSQLWait: stock = IDC_WAIT; break;
    case crNoDrop:
    case crNo: stock = IDC_NO; break;
    case crAppStart: stock = IDC_APPSTARTING; break;
    case crHelp: stock = IDC_HELP; break;
    case crHandPoint: stock = IDC_HAND; break;
    case crSizeAll: stock = IDC_SIZEALL; break;
  }
  return LoadCursor(nullptr, stock);
}

// A null Handle removes the entry, and Cursors falls back to the stock cursor for that number. No
// handle is destroyed here, so a replaced cursor stays the caller's to free.
void TScreen::SetCursors(int32_t Index, HCURSOR Handle) {
  std::lock_guard<std::mutex> guard(FLock);
  for (auto it = FCursors.begin(); it != FCursors.end(); ++it)
    if (it->first == Index) {
      if (Handle)
        it->second = Handle;
      else
        FCursors.erase(it);
      return;
    }
  if (Handle) FCursors.emplace_back(Index, Handle);
}

void TScreen::SetCursor(TCursor Value) {
  FCursor = Value;
  ::SetCursor(Cursors(Value));
}

int32_t TScreen::Width() const { return GetSystemMetrics(SM_CXSCREEN); }
int32_t TScreen::Height() const { return GetSystemMetrics(SM_CYSCREEN); }

// ---------------------------------------------------------------------------------
// TApplication: windows and hints.

void TApplication::Initialize(bool AllowHeadless) {
  std::string error;
  // An empty variable counts as unset. A named presentation that fails to start does not lead to a
  // try with "qt": the next step is headless or the exception.
  const char* env = std::getenv("MM_PRESENTATION");
  if (!mmpresent::PresentationStarted()) {
    bool started;
    if (env && *env)
      started = mmpresent::StartPresentation(env, error);
    else if (mmpresent::PresentationAvailable("qt"))
      started = mmpresent::StartPresentation("qt", error);
    else {
      error = "this program was built without a windowing presentation";
      started = false;
    }
    if (!started) {
      if (!AllowHeadless) throw Exception(error);
      mmpresent::StartPresentation("headless", error);
    }
  }
  // Also runs when a presentation was already started before this call.
  mmwindows::ConnectPresentation();
}

void TApplication::SetShowHint(bool Value) {
  FShowHint = Value;
  if (!Value) CancelHint();
}

void TApplication::SetHint(const std::string& Value) {
  if (FHint == Value) return;
  FHint = Value;
  if (OnHint) OnHint(this);
}

void TApplication::CancelHint() {
  // Reads the handle without calling Handle, so cancelling never creates the window; without one
  // no hint timer can be running.
  HWND handle = FHandle.load();
  if (handle) {
    KillTimer(handle, HintShowTimer);
    KillTimer(handle, HintHideTimer);
  }
  if (FHintShown && FHintWindow && FHintWindow->HandleAllocated()) ShowWindow(FHintWindow->Handle(), SW_HIDE);
  FHintShown = false;
  // Forgets the control, so the next move over the same one starts the pause again.
  FHintControl = nullptr;
}

void TApplication::HintMouseMessage(TControl* Control, TMessage& Message) {
  // A click or any other mouse message ends the hint, whether it is shown or still pending.
  if (Message.Msg != WM_MOUSEMOVE) {
    CancelHint();
    return;
  }
  // Further moves over the same control change nothing, so the pause runs from the first move over
  // it and is not restarted by later ones.
  if (Control == FHintControl) return;
  CancelHint();
  FHintControl = Control;
  // Set before the tests below, so OnHint also hears of controls that show no hint window.
  SetHint(Control ? GetLongHint(Control->Hint()) : "");
  if (!FShowHint || !Control || GetShortHint(Control->Hint()).empty() || !Control->ShowHint()) return;
  // The lower limit of 1 keeps a negative pause from turning into a huge unsigned delay.
  SetTimer(Handle(), HintShowTimer, UINT(std::max(FHintPause, 1)), nullptr);
}

void TApplication::ShowHintNow() {
  // A timer message already queued when CancelHint killed the timer can still arrive, and then
  // there is no control.
  if (!FHintControl) return;
  if (!FHintWindow) {
    FHintWindow = new THintWindow(this);
    FHintWindow->SetColor(FHintColor);
  }
  POINT p;
  GetCursorPos(&p);
  // The control, then the application, have their say on the hint.
  THintInfo info;
  info.HintControl = FHintControl;
  // Screen coordinates, 20 pixels below the pointer; ActivateHint may still shift it to fit the
  // screen.
  info.HintPos = TPoint{p.x, p.y + 20};
  info.HintColor = FHintColor;
  info.CursorPos = FHintControl->ScreenToClient(TPoint{p.x, p.y});
  info.CursorRect = FHintControl->ClientRect();
  info.HintStr = GetShortHint(FHintControl->Hint());
  info.HideTimeout = FHintHidePause;
  // The control edits info in place during the call, so the pointer is good only until Perform
  // returns. A result other than 0 refuses the hint, and OnShowHint is then not asked.
  bool canShow = FHintControl->Perform(CM_HINTSHOW, 0, reinterpret_cast<LPARAM>(&info)) == 0;
  // Then the application's own say.
  if (canShow && OnShowHint) OnShowHint(info.HintStr, canShow, info);
  // Either handler can also suppress the hint by emptying its text.
  if (!canShow || info.HintStr.empty()) return;
  FHintWindow->SetColor(info.HintColor);
  FHintWindow->ActivateHint(info.HintPos, info.HintStr);
  FHintShown = true;
  SetTimer(Handle(), HintHideTimer, UINT(std::max(info.HideTimeout, 1)), nullptr);
}

void TApplication::HintTimerExpired(UINT_PTR Id) {
  // A window timer repeats until killed, while each of these must act once. It is killed first, as
  // ShowHintNow starts the next one.
  KillTimer(Handle(), Id);
  if (Id == HintShowTimer) {
    ShowHintNow();
  } else if (Id == HintHideTimer && FHintShown && FHintWindow) {
    ShowWindow(FHintWindow->Handle(), SW_HIDE);
    // FHintControl is kept, so a hint that timed out does not come back while the pointer just
    // moves on over the same control.
    FHintShown = false;
  }
}

// ---------------------------------------------------------------------------------
// The task's windows around a modal pop-up.

struct TTaskWindowList {
  std::vector<HWND> Windows;
};

// Works in two passes, collecting the windows and then disabling them, so the messages
// EnableWindow sends cannot disturb the walk. The caller owns the list and must hand it to
// EnableTaskWindows.
TTaskWindowList* DisableTaskWindows(HWND Active) {
  auto* list = new TTaskWindowList;
  struct TWalk {
    HWND Active;
    DWORD Thread;
    TTaskWindowList* List;
  } walk{Active, GetCurrentThreadId(), list};
  EnumThisProcessWindows(
      [](HWND Wnd, LPARAM Param) -> BOOL {
        auto* w = reinterpret_cast<TWalk*>(Param);
        // Windows already disabled are left out, so EnableTaskWindows does not enable something
        // that an outer modal window had disabled.
        if (Wnd != w->Active && GetWindowThreadProcessId(Wnd, nullptr) == w->Thread &&
            !(GetWindowLongPtr(Wnd, GWL_STYLE) & WS_CHILD) && IsWindowVisible(Wnd) && IsWindowEnabled(Wnd))
          w->List->Windows.push_back(Wnd);
        // TRUE keeps the enumeration going to the last window.
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&walk));
  for (HWND h : list->Windows) EnableWindow(h, FALSE);
  return list;
}

void EnableTaskWindows(TTaskWindowList* List) {
  // Null is accepted and does nothing. Otherwise the list is deleted here, so it can be passed
  // only once.
  if (!List) return;
  for (HWND h : List->Windows)
    if (IsWindow(h)) EnableWindow(h, TRUE);
  delete List;
}
