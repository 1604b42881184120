#pragma once
// TApplication, the main thread's message loop.
//
// The loop takes messages from the main thread's queue and dispatches them; when none
// is waiting it runs OnIdle and the waiting Synchronize calls, then sleeps in
// WaitMessage until there is work: a platform wait, so Synchronize calls and sent
// messages are served meanwhile, and in a program with windows it sleeps in the
// presentation's event loop (win/Threads.h, TMainThreadEventLoop).
#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "rtl/Classes.h"
#include "rtl/Delegate.h"
#include "rtl/SysUtils.h"
#include "vcl/Controls.h"
#include "win/Messages.h"

// ---------------------------------------------------------------------------------
// Forms.

// The frame of a form; bsNone and bsSingle are TBorderStyle's.
using TFormBorderStyle = int32_t;
inline constexpr TFormBorderStyle bsSizeable = 2;
inline constexpr TFormBorderStyle bsDialog = 3;
inline constexpr TFormBorderStyle bsToolWindow = 4;
inline constexpr TFormBorderStyle bsSizeToolWin = 5;
enum TFormStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TPosition { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter };
using TModalResult = int32_t;
inline constexpr TModalResult mrNone = 0;
inline constexpr TModalResult mrOk = 1;
inline constexpr TModalResult mrCancel = 2;
using TCloseEvent = TDelegate<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = TDelegate<void(TObject* Sender, bool& CanClose)>;

// A top-level window built in code: its parts are made by the program, found by name
// with FindComponent, and painted on its canvas (OnPaint).
class TCustomForm : public TCustomControl {
  MM_DECLARE_CLASS(TCustomForm, TCustomControl)
 public:
  explicit TCustomForm(TComponent* AOwner);
  ~TCustomForm() override;

  TFormBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TFormBorderStyle Value);
  TFormStyle FormStyle() const { return FFormStyle; }
  void SetFormStyle(TFormStyle Value);
  TPosition Position() const { return FPosition; }
  void SetPosition(TPosition Value) { FPosition = Value; }
  TWinControl* ActiveControl() const { return FActiveControl; }
  void SetActiveControl(TWinControl* Value);
  TModalResult ModalResult() const { return FModalResult; }
  void SetModalResult(TModalResult Value) { FModalResult = Value; }
  bool Active() const { return FActive; }
  // The form's OnKeyDown, OnKeyPress and OnKeyUp hear the keys of its focused control
  // first (Tab, the arrows, Enter and Escape only when the control wants them).
  bool KeyPreview() const { return FKeyPreview; }
  void SetKeyPreview(bool Value) { FKeyPreview = Value; }

  void Show();
  void Hide() { SetVisible(false); }
  // Asks OnCloseQuery and OnClose; the main form's closing ends the application.
  void Close();
  bool CloseQuery();
  // Shows the form and handles messages until ModalResult is set; the other forms take
  // no input meanwhile.
  TModalResult ShowModal();
  // Frees the form once the messages already queued are handled.
  void Release();

  void WndProc(TMessage& Message) override;

  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TNotifyEvent OnPaint;
  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;

 protected:
  void CreateParams(TCreateParams& Params) override;
  bool FrameStyles(DWORD& Style, DWORD& ExStyle) override;
  void Paint() override;
  void PreviewKeyDown(WORD& Key, TShiftState Shift) override;
  void PreviewKeyUp(WORD& Key, TShiftState Shift) override;
  void PreviewKeyPress(char& Key) override;
  // Tab and Shift+Tab move the focus in tab order, the arrows among the focused control's
  // siblings; other keys go to the controls (a default or cancel button).
  void DialogKeyMessage(TMessage& Message);

 private:
  bool FKeyPreview = false;
  TFormBorderStyle FBorderStyle = bsSizeable;
  TFormStyle FFormStyle = fsNormal;
  TPosition FPosition = poDesigned;
  TWinControl* FActiveControl = nullptr;
  TModalResult FModalResult = mrNone;
  bool FActive = false;
};

class TForm : public TCustomForm {
  MM_DECLARE_CLASS(TForm, TCustomForm)
 public:
  explicit TForm(TComponent* AOwner) : TCustomForm(AOwner) {}
};

// The small window that shows a hint near the pointer.
class THintWindow : public TCustomControl {
  MM_DECLARE_CLASS(THintWindow, TCustomControl)
 public:
  explicit THintWindow(TComponent* AOwner);
  // Shows the text with its top-left corner at a screen point.
  void ActivateHint(const TPoint& At, const std::string& AHint);
  void ReleaseHandle() { DestroyHandle(); }

 protected:
  void CreateParams(TCreateParams& Params) override;
  void Paint() override;
};

// ---------------------------------------------------------------------------------
// The screen: cursors, size, forms.

class TScreen : public TComponent {
  MM_DECLARE_CLASS(TScreen, TComponent)
 public:
  explicit TScreen(TComponent* AOwner);
  // The cursor of a number: the stock ones (crDefault, crCross ...) and those a program
  // installed; crDefault for an unknown number.
  HCURSOR Cursors(int32_t Index);
  void SetCursors(int32_t Index, HCURSOR Handle);
  // A cursor for the whole application (crDefault: each control's own).
  TCursor Cursor() const { return FCursor; }
  void SetCursor(TCursor Value);
  int32_t Width() const;
  int32_t Height() const;
  int32_t PixelsPerInch() const { return FPixelsPerInch; }
  // For tests: the resolution the screen reports.
  void SetPixelsPerInch(int32_t Value) { FPixelsPerInch = Value; }
  int32_t FormCount() const { return int32_t(FForms.size()); }
  TCustomForm* Forms(int32_t Index) const { return FForms[size_t(Index)]; }
  TCustomForm* ActiveForm() const { return FActiveForm; }

 private:
  friend class TCustomForm;
  std::mutex FLock;
  std::vector<std::pair<int32_t, HCURSOR>> FCursors;
  TCursor FCursor = crDefault;
  int32_t FPixelsPerInch = ScreenPixelsPerInch;
  std::vector<TCustomForm*> FForms;
  TCustomForm* FActiveForm = nullptr;
};

class TScreenRef {
 public:
  TScreen* operator->() const { return Get(); }
  TScreen& operator*() const { return *Get(); }
  operator TScreen*() const { return Get(); }
  static TScreen* Get();
};
extern TScreenRef Screen;

// The short part of a hint (before "|") and the long part (after it, or all of it).
std::string GetShortHint(const std::string& Hint);
std::string GetLongHint(const std::string& Hint);

// What CM_HINTSHOW hands the control under the pointer (LParam points at it): the
// control may change the text, place and colour; a result other than 0 shows no hint.
struct THintInfo {
  TControl* HintControl = nullptr;
  TPoint HintPos{};  // screen
  int32_t HintMaxWidth = 0;
  TColor HintColor = clInfoBk;
  TRect CursorRect{};
  TPoint CursorPos{};  // in the control's client coordinates
  std::string HintStr;
  // How long the hint stays, in ms (the application's HintHidePause at first).
  int32_t HideTimeout = 0;
};

using TIdleEvent = TDelegate<void(TObject* Sender, bool& Done)>;
using TExceptionEvent = TDelegate<void(TObject* Sender, Exception* E)>;
// Sees a message taken from the main thread's queue before it is dispatched; Handled
// set to true keeps it from going further.
using TMessageEvent = TDelegate<void(MSG& Msg, bool& Handled)>;
// Has the last word on a hint about to show: its text, whether it shows, and where,
// in what colour and for how long (HintInfo.HintStr is the text HintStr refers to).
using TShowHintEvent = TDelegate<void(std::string& HintStr, bool& CanShow, THintInfo& HintInfo)>;

// What HandleException saw, for the log and for tests.
struct THandledException {
  std::string ClassName;
  std::string Message;
};

class TApplication : public TComponent {
  MM_DECLARE_CLASS(TApplication, TComponent)
 public:
  explicit TApplication(TComponent* AOwner);
  ~TApplication() override;

  // Handles messages until Terminate; an exception that escapes a message handler
  // goes to HandleException and the loop goes on.
  void Run();
  // Handles every message waiting now, then returns.
  void ProcessMessages();
  // Handles one message, or idles (OnIdle, Synchronize calls, then sleep) when none waits.
  void HandleMessage();
  // The same for a loop that waits for a state of its own (a modal form's result): the
  // idle round sleeps only while Waiting() still holds, so a state that OnIdle or a
  // Synchronize call set ends the loop at once instead of at some later message.
  void HandleMessage(const std::function<bool()>& Waiting);
  // A key press offered to the focused control's form first (CN_KEYDOWN: Tab, the arrows,
  // Enter and Escape as dialog keys): true when it took the key, which then goes no
  // further. Loops of their own call it before TranslateMessage.
  bool IsKeyMsg(MSG& Msg);
  // Ends Run once the messages posted before it are handled; from any thread.
  void Terminate();
  bool Terminated() const { return FTerminated.load(); }
  // Call inside a catch block: reports the exception being handled to OnException, or
  // logs it when there is no handler. EAbort is silent. Never raises.
  void HandleException(TObject* Sender);
  // Logs the exception (there are no dialogs here).
  void ShowException(Exception* E);
  // Runs the waiting Synchronize calls; on the main thread only.
  bool CheckSynchronize();
  // The application's hidden top-level window of class "TApplication", made on the main
  // thread at first use.
  HWND Handle();

  // Starts the windows: the presentation chosen by MM_PRESENTATION, else the Qt one
  // when it is built in and a display can be opened, else the headless one when
  // AllowHeadless. Raises Exception with a one-line reason when no display can be had.
  void Initialize(bool AllowHeadless = false);
  // Makes a form; the first one made becomes the main form.
  template <typename T>
  T* CreateForm() {
    T* form = new T(this);
    if (!FMainForm) FMainForm = form;
    return form;
  }
  TCustomForm* MainForm() const { return FMainForm; }
  void SetMainForm(TCustomForm* Value) { FMainForm = Value; }
  bool ShowMainForm() const { return FShowMainForm; }
  void SetShowMainForm(bool Value) { FShowMainForm = Value; }
  std::string Title() const { return FTitle; }
  // The title is also the text of the application's window.
  void SetTitle(const std::string& Value);
  // The application's window is iconic while the application is minimised; the system
  // command SC_RESTORE sent to it restores the application.
  void Minimize();
  void Restore();
  bool Minimized() const { return FMinimized; }

  // Hints: a control's Hint shown after HintPause ms of rest over it, for HintHidePause ms.
  bool ShowHint() const { return FShowHint; }
  void SetShowHint(bool Value);
  int32_t HintPause() const { return FHintPause; }
  void SetHintPause(int32_t Value) { FHintPause = Value; }
  int32_t HintHidePause() const { return FHintHidePause; }
  void SetHintHidePause(int32_t Value) { FHintHidePause = Value; }
  TColor HintColor() const { return FHintColor; }
  void SetHintColor(TColor Value) { FHintColor = Value; }
  // The long hint of the control under the pointer (OnHint tells of changes).
  std::string Hint() const { return FHint; }
  void SetHint(const std::string& Value);
  void CancelHint();
  // Called by controls for every mouse message they get.
  void HintMouseMessage(TControl* Control, TMessage& Message);
  THintWindow* HintWindow() const { return FHintWindow; }
  // The control whose hint is shown or pending.
  TControl* HintControl() const { return FHintControl; }
  TNotifyEvent OnHint;
  TShowHintEvent OnShowHint;

  // Every exception HandleException has seen since the start (or the last clear).
  int32_t HandledExceptionCount() const;
  THandledException LastHandledException() const;
  void ClearHandledExceptions();

  TIdleEvent OnIdle;
  TExceptionEvent OnException;
  TMessageEvent OnMessage;

 protected:
  bool ProcessMessage(MSG& Msg);
  void Idle(const MSG& Msg, const std::function<bool()>* Waiting = nullptr);
  void WndProc(TMessage& Message);

 public:
  // Hands a message of the application's window to WndProc.
  void Dispatch(TMessage& Message);

 protected:
 private:
  void Record(const std::string& ClassName, const std::string& Message);
  void HintTimerExpired(UINT_PTR Id);
  void ShowHintNow();
  friend class TCustomForm;

  TCustomForm* FMainForm = nullptr;
  bool FShowMainForm = true;
  bool FMinimized = false;
  std::string FTitle;
  bool FShowHint = true;
  int32_t FHintPause = 500;
  int32_t FHintHidePause = 2500;
  TColor FHintColor = clInfoBk;
  std::string FHint;
  TControl* FHintControl = nullptr;
  THintWindow* FHintWindow = nullptr;
  bool FHintShown = false;

  std::atomic<bool> FTerminated{false};
  std::atomic<HWND> FHandle{nullptr};
  mutable std::mutex FExceptionLock;
  int32_t FHandledCount = 0;
  THandledException FLastException;
};

// The global Application: made at first use, so that it exists whichever module asks first.
class TApplicationRef {
 public:
  TApplication* operator->() const { return Get(); }
  TApplication& operator*() const { return *Get(); }
  operator TApplication*() const { return Get(); }
  static TApplication* Get();
};
extern TApplicationRef Application;

// ---------------------------------------------------------------------------------
// The task's windows disabled for a modal window.

// The opaque list DisableTaskWindows returns.
struct TTaskWindowList;
// Disables every visible, enabled top-level window of this thread except Active (as a
// modal pop-up does for the windows beneath it); EnableTaskWindows enables them again
// and frees the list.
TTaskWindowList* DisableTaskWindows(HWND Active);
void EnableTaskWindows(TTaskWindowList* List);
