#pragma once
// The control classes: TControl (position, visibility, colour, font, mouse and click
// handling), TWinControl (a window of its own, children, alignment, focus, keys),
// TCustomControl (a window with a canvas to paint on), TGraphicControl (window-less:
// paints into its parent's window) and the canvas that draws on a control.
//
// Threads (as the system's units use them): property setters and a control's canvas may
// be used from any thread; a canvas is drawn on under Canvas->Lock(). Window handles are
// made and messages handled on the main thread.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "rtl/Classes.h"
#include "rtl/Delegate.h"
#include "vcl/Graphics.h"
#include "win/Windows.h"

class TWinControl;

MM_DECLARE_EXCEPTION(EInvalidOperation, Exception);

// ---------------------------------------------------------------------------------
// The library's own messages.

inline constexpr UINT CM_BASE = 0xB000;
inline constexpr UINT CM_ACTIVATE = CM_BASE + 0;
inline constexpr UINT CM_DEACTIVATE = CM_BASE + 1;
inline constexpr UINT CM_GOTFOCUS = CM_BASE + 2;
inline constexpr UINT CM_LOSTFOCUS = CM_BASE + 3;
inline constexpr UINT CM_CANCELMODE = CM_BASE + 4;
inline constexpr UINT CM_DIALOGKEY = CM_BASE + 5;
inline constexpr UINT CM_DIALOGCHAR = CM_BASE + 6;
inline constexpr UINT CM_FOCUSCHANGED = CM_BASE + 7;
inline constexpr UINT CM_PARENTFONTCHANGED = CM_BASE + 8;
inline constexpr UINT CM_PARENTCOLORCHANGED = CM_BASE + 9;
inline constexpr UINT CM_HITTEST = CM_BASE + 10;
inline constexpr UINT CM_VISIBLECHANGED = CM_BASE + 11;
inline constexpr UINT CM_ENABLEDCHANGED = CM_BASE + 12;
inline constexpr UINT CM_COLORCHANGED = CM_BASE + 13;
inline constexpr UINT CM_FONTCHANGED = CM_BASE + 14;
inline constexpr UINT CM_CURSORCHANGED = CM_BASE + 15;
inline constexpr UINT CM_CTL3DCHANGED = CM_BASE + 16;
inline constexpr UINT CM_PARENTCTL3DCHANGED = CM_BASE + 17;
inline constexpr UINT CM_TEXTCHANGED = CM_BASE + 18;
inline constexpr UINT CM_MOUSEENTER = CM_BASE + 19;
inline constexpr UINT CM_MOUSELEAVE = CM_BASE + 20;
inline constexpr UINT CM_BUTTONPRESSED = CM_BASE + 24;
inline constexpr UINT CM_SHOWINGCHANGED = CM_BASE + 25;
inline constexpr UINT CM_ENTER = CM_BASE + 26;
inline constexpr UINT CM_EXIT = CM_BASE + 27;
inline constexpr UINT CM_RELEASE = CM_BASE + 33;
inline constexpr UINT CM_SHOWHINTCHANGED = CM_BASE + 34;
inline constexpr UINT CM_PARENTSHOWHINTCHANGED = CM_BASE + 35;
inline constexpr UINT CM_SYSCOLORCHANGE = CM_BASE + 36;
inline constexpr UINT CM_HINTSHOW = CM_BASE + 48;
inline constexpr UINT CM_INVALIDATE = CM_BASE + 52;
inline constexpr UINT CM_MOUSEWHEEL = CM_BASE + 67;
// Messages a parent reflects back to the control that sent them.
inline constexpr UINT CN_BASE = 0xBC00;
inline constexpr UINT CN_COMMAND = CN_BASE + WM_COMMAND;
inline constexpr UINT CN_DRAWITEM = CN_BASE + WM_DRAWITEM;
inline constexpr UINT CN_KEYDOWN = CN_BASE + WM_KEYDOWN;
inline constexpr UINT CN_SYSKEYDOWN = CN_BASE + WM_SYSKEYDOWN;
inline constexpr UINT CN_CHAR = CN_BASE + WM_CHAR;
inline constexpr UINT CN_MEASUREITEM = CN_BASE + WM_MEASUREITEM;
inline constexpr UINT CN_HSCROLL = CN_BASE + WM_HSCROLL;
inline constexpr UINT CN_VSCROLL = CN_BASE + WM_VSCROLL;
inline constexpr UINT CN_CTLCOLORMSGBOX = CN_BASE + WM_CTLCOLORMSGBOX;
inline constexpr UINT CN_CTLCOLOREDIT = CN_BASE + WM_CTLCOLOREDIT;
inline constexpr UINT CN_CTLCOLORLISTBOX = CN_BASE + WM_CTLCOLORLISTBOX;
inline constexpr UINT CN_CTLCOLORBTN = CN_BASE + WM_CTLCOLORBTN;
inline constexpr UINT CN_CTLCOLORDLG = CN_BASE + WM_CTLCOLORDLG;
inline constexpr UINT CN_CTLCOLORSCROLLBAR = CN_BASE + WM_CTLCOLORSCROLLBAR;
inline constexpr UINT CN_CTLCOLORSTATIC = CN_BASE + WM_CTLCOLORSTATIC;

// ---------------------------------------------------------------------------------
// Types.

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TBorderStyle { bsNone, bsSingle };
enum TMouseButton { mbLeft, mbRight, mbMiddle };
enum TShiftStateItem { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
using TShiftState = TSet<TShiftStateItem>;

enum TControlStyleItem {
  csAcceptsControls,
  csCaptureMouse,
  csDesignInteractive,
  csClickEvents,
  csFramed,
  csSetCaption,
  csOpaque,
  csDoubleClicks,
  csFixedWidth,
  csFixedHeight,
  csNoDesignVisible,
  csReplicatable,
  csNoStdEvents,
  csDisplayDragImage,
  csReflector,
  csActionClient,
  csMenuEvents
};
using TControlStyle = TSet<TControlStyleItem>;

enum TControlStateItem {
  csLButtonDown,
  csClicked,
  csPalette,
  csReadingState,
  csAlignmentNeeded,
  csFocusing,
  csCreating,
  csPaintCopy,
  csCustomPaint,
  csDestroyingHandle,
  csDocking
};
using TControlState = TSet<TControlStateItem>;

// Cursors: the stock ones are negative; programs add their own positive numbers.
using TCursor = int16_t;
inline constexpr TCursor crDefault = 0;
inline constexpr TCursor crNone = -1;
inline constexpr TCursor crArrow = -2;
inline constexpr TCursor crCross = -3;
inline constexpr TCursor crIBeam = -4;
inline constexpr TCursor crSizeNESW = -6;
inline constexpr TCursor crSizeNS = -7;
inline constexpr TCursor crSizeNWSE = -8;
inline constexpr TCursor crSizeWE = -9;
inline constexpr TCursor crUpArrow = -10;
inline constexpr TCursor crHourGlass = -11;
inline constexpr TCursor crDrag = -12;
inline constexpr TCursor crNoDrop = -13;
inline constexpr TCursor crHSplit = -14;
inline constexpr TCursor crVSplit = -15;
inline constexpr TCursor crMultiDrag = -16;
inline constexpr TCursor crSQLWait = -17;
inline constexpr TCursor crNo = -18;
inline constexpr TCursor crAppStart = -19;
inline constexpr TCursor crHelp = -20;
inline constexpr TCursor crHandPoint = -21;
inline constexpr TCursor crSizeAll = -22;

// Drag and drop and pop-up menus: the members the controls publish. A pop-up menu
// (vcl/Menus.h) with AutoPopup shows on a right click; dragging is below TControl.
enum TDragMode { dmManual, dmAutomatic };
// How a windowed control wants the input method of East Asian text (its open state and
// conversion mode while the control has the focus).
enum TImeMode {
  imDisable,
  imClose,
  imOpen,
  imDontCare,
  imSAlpha,
  imAlpha,
  imHira,
  imSKata,
  imKata,
  imChinese,
  imSHanguel,
  imHanguel
};
enum TDragState { dsDragEnter, dsDragLeave, dsDragMove };
class TDragObject;
class TPopupMenu;
using TDragDropEvent = TDelegate<void(TObject* Sender, TObject* Source, int32_t X, int32_t Y)>;
using TDragOverEvent =
    TDelegate<void(TObject* Sender, TObject* Source, int32_t X, int32_t Y, TDragState State, bool& Accept)>;
using TEndDragEvent = TDelegate<void(TObject* Sender, TObject* Target, int32_t X, int32_t Y)>;
using TStartDragEvent = TDelegate<void(TObject* Sender, TDragObject*& DragObject)>;

using TMouseEvent = TDelegate<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)>;
using TMouseMoveEvent = TDelegate<void(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y)>;
using TKeyEvent = TDelegate<void(TObject* Sender, WORD& Key, TShiftState Shift)>;
using TKeyPressEvent = TDelegate<void(TObject* Sender, char& Key)>;

// The mouse wheel (CM_MOUSEWHEEL: the shift state's bits in the low word of WParam, the
// signed delta in the high word, the screen position in LParam).
using TMouseWheelEvent =
    TDelegate<void(TObject* Sender, TShiftState Shift, int32_t WheelDelta, TPoint MousePos, bool& Handled)>;
using TMouseWheelUpDownEvent = TDelegate<void(TObject* Sender, TShiftState Shift, TPoint MousePos, bool& Handled)>;

// Whether the character VK is the accelerator of Caption: the character after a single
// "&" ("&&" stands for a literal "&"), compared without case.
bool IsAccel(uint32_t VK, const std::string& Caption);

// Window-less controls and windowed ones hear CM_MOUSEENTER when the pointer comes over
// them and CM_MOUSELEAVE when it moves off them or out of their window.

// The shift state of the key flags of a mouse message (MK_ bits) and of a key message.
TShiftState KeysToShiftState(WORD Keys);
TShiftState KeyDataToShiftState(LPARAM KeyData);

// What CreateParams fills in before the window is made.
struct TCreateParams {
  std::string Caption;
  DWORD Style = 0;
  DWORD ExStyle = 0;
  int32_t X = 0, Y = 0, Width = 0, Height = 0;
  HWND WndParent = nullptr;
  WNDCLASS WindowClass;
  std::string WinClassName;
};

// ---------------------------------------------------------------------------------
// TControl.

class TControl : public TComponent {
  MM_DECLARE_CLASS(TControl, TComponent)
 public:
  explicit TControl(TComponent* AOwner);
  ~TControl() override;

  TWinControl* Parent() const { return FParent; }
  virtual void SetParent(TWinControl* AParent);

  int32_t Left() const { return FLeft; }
  int32_t Top() const { return FTop; }
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  void SetLeft(int32_t Value) { SetBounds(Value, FTop, FWidth, FHeight); }
  void SetTop(int32_t Value) { SetBounds(FLeft, Value, FWidth, FHeight); }
  void SetWidth(int32_t Value) { SetBounds(FLeft, FTop, Value, FHeight); }
  void SetHeight(int32_t Value) { SetBounds(FLeft, FTop, FWidth, Value); }
  virtual void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight);
  TRect BoundsRect() const { return Bounds(FLeft, FTop, FWidth, FHeight); }
  void SetBoundsRect(const TRect& R) { SetBounds(R.left, R.top, R.right - R.left, R.bottom - R.top); }
  // The client area in the control's own coordinates.
  virtual TRect ClientRect();
  int32_t ClientWidth() { return ClientRect().right; }
  int32_t ClientHeight() { return ClientRect().bottom; }
  void SetClientWidth(int32_t Value);
  void SetClientHeight(int32_t Value);
  // Between the control's client coordinates and the screen's.
  virtual TPoint ClientOrigin();
  TPoint ClientToScreen(const TPoint& Point);
  TPoint ScreenToClient(const TPoint& Point);

  TAlign Align() const { return FAlign; }
  void SetAlign(TAlign Value);
  bool Visible() const { return FVisible; }
  void SetVisible(bool Value);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  bool Enabled() const { return FEnabled; }
  virtual void SetEnabled(bool Value);
  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  bool ParentColor() const { return FParentColor; }
  void SetParentColor(bool Value);
  TFont* Font() const { return FFont; }
  void SetFont(TFont* Value) { FFont->Assign(Value); }
  bool ParentFont() const { return FParentFont; }
  void SetParentFont(bool Value);
  // Caption and Text are the same string.
  std::string Caption() const { return GetText(); }
  void SetCaption(const std::string& Value) { SetText(Value); }
  std::string Text() const { return GetText(); }
  void SetText(const std::string& Value);
  std::string Hint() const { return FHint; }
  void SetHint(const std::string& Value) { FHint = Value; }
  bool ShowHint() const { return FShowHint; }
  void SetShowHint(bool Value);
  bool ParentShowHint() const { return FParentShowHint; }
  void SetParentShowHint(bool Value);
  TCursor Cursor() const { return FCursor; }
  void SetCursor(TCursor Value);
  TControlStyle ControlStyle() const { return FControlStyle; }
  void SetControlStyle(TControlStyle Value) { FControlStyle = Value; }
  TControlState ControlState() const { return FControlState; }
  void SetControlState(TControlState Value) { FControlState = Value; }

  // Repaints later (Invalidate) or now (Repaint, Refresh); Update paints what is due.
  virtual void Invalidate();
  virtual void Repaint();
  void Refresh() { Repaint(); }
  virtual void Update();
  void BringToFront();
  void SendToBack();
  // The mouse's messages come to this control until it lets go; a window-less control
  // holds its parent window's capture.
  bool MouseCapture() const;
  void SetMouseCapture(bool Value);
  // Sends a message to the control's own handler and returns its result.
  LRESULT Perform(UINT Msg, WPARAM WParam, LPARAM LParam);
  // Visible with all its parents (and the form is shown).
  bool Showing() const;
  virtual bool HasParent() { return FParent != nullptr; }
  // The palette the control wants realised for its form; none by default.
  virtual HPALETTE GetPalette() { return nullptr; }

  TCursor DragCursor() const { return FDragCursor; }
  void SetDragCursor(TCursor Value) { FDragCursor = Value; }
  TDragMode DragMode() const { return FDragMode; }
  void SetDragMode(TDragMode Value) { FDragMode = Value; }
  TPopupMenu* PopupMenu() const { return FPopupMenu; }
  void SetPopupMenu(TPopupMenu* Value) { FPopupMenu = Value; }

  // The message handler: a replaceable method, as WindowProc is.
  TWndMethod WindowProc;
  virtual void WndProc(TMessage& Message);
  virtual void DefaultHandler(TMessage& Message);

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TMouseEvent OnMouseDown;
  TMouseMoveEvent OnMouseMove;
  TMouseEvent OnMouseUp;
  TNotifyEvent OnResize;
  TDragDropEvent OnDragDrop;
  TDragOverEvent OnDragOver;
  TEndDragEvent OnEndDrag;
  TStartDragEvent OnStartDrag;
  TMouseWheelEvent OnMouseWheel;
  TMouseWheelUpDownEvent OnMouseWheelDown;
  TMouseWheelUpDownEvent OnMouseWheelUp;

  // ---- Dragging between controls (main thread).
  // Starts dragging this control: at once, or once the mouse has moved Threshold pixels
  // (-1: DragThreshold) with the button held. OnStartDrag may hand its own drag object.
  // The mouse stays with the drag until the button is let go (a drop on the control
  // beneath if it accepts), Escape, the right button or a lost capture (cancelled).
  void BeginDrag(bool Immediate, int32_t Threshold = -1);
  // Ends the drag now: Drop drops on the control beneath when it accepts.
  void EndDrag(bool Drop);
  // True from BeginDrag until the drag ends (also while it waits for the threshold).
  bool Dragging() const;
  // Asks OnDragOver whether this control takes Source here; false without a handler.
  virtual void DragOver(TObject* Source, int32_t X, int32_t Y, TDragState State, bool& Accept);
  virtual void DragDrop(TObject* Source, int32_t X, int32_t Y);

 protected:
  virtual void DoStartDrag(TDragObject*& DragObject);
  virtual void DoEndDrag(TObject* Target, int32_t X, int32_t Y);
  // The drag ended without a drop (Escape, or no control took it).
  virtual void DragCanceled() {}
  friend class TDragControlObject;
  friend struct TDragging;

 protected:
  // The wheel: OnMouseWheel first; unless it handled the turn, every 120 units of the
  // accumulated delta one DoMouseWheelDown or DoMouseWheelUp. True when handled; a
  // control that does not handle it passes CM_MOUSEWHEEL on to its parent.
  virtual bool DoMouseWheel(TShiftState Shift, int32_t WheelDelta, TPoint MousePos);
  virtual bool DoMouseWheelDown(TShiftState Shift, TPoint MousePos);
  virtual bool DoMouseWheelUp(TShiftState Shift, TPoint MousePos);
  int32_t FWheelAccumulator = 0;
  virtual void Click();
  virtual void DblClick();
  virtual void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  virtual void MouseMove(TShiftState Shift, int32_t X, int32_t Y);
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  virtual void Resize();
  virtual void Changed() {}
  virtual void VisibleChanging() {}
  virtual void SetParentComponent(TWinControl* Value) { SetParent(Value); }
  void RequestAlign();
  void InvalidateControl(bool IsVisible, bool IsOpaque);
  virtual std::string GetText() const;
  virtual void TextChanged() {}
  void FontChanged(TObject* Sender);
  // Message handling shared by every control: mouse, colour and font changes.
  bool HandleControlMessage(TMessage& Message);

  // Read by painting on the main thread while setters may run on others.
  TWinControl* FParent = nullptr;
  std::atomic<int32_t> FLeft{0}, FTop{0}, FWidth{0}, FHeight{0};
  TAlign FAlign = alNone;
  std::atomic<bool> FVisible{true};
  std::atomic<bool> FEnabled{true};
  std::atomic<TColor> FColor{clWindow};
  bool FParentColor = true;
  TFont* FFont = nullptr;
  bool FParentFont = true;
  std::string FText;
  std::string FHint;
  bool FShowHint = false;
  bool FParentShowHint = true;
  TCursor FCursor = crDefault;
  TCursor FDragCursor = crDrag;
  TDragMode FDragMode = dmManual;
  TPopupMenu* FPopupMenu = nullptr;
  TControlStyle FControlStyle;
  TControlState FControlState;
  mutable std::recursive_mutex FStateLock;  // the setters may come from any thread

  friend class TWinControl;
};

// ---------------------------------------------------------------------------------
// Owner-drawn items (list boxes, combo boxes, outlines).

enum TOwnerDrawStateItem { odSelected, odGrayed, odDisabled, odChecked, odFocused, odDefault, odComboBoxEdit };
using TOwnerDrawState = TSet<TOwnerDrawStateItem>;
using TDrawItemEvent = TDelegate<void(TWinControl* Control, int32_t Index, TRect Rect, TOwnerDrawState State)>;

// ---------------------------------------------------------------------------------
// Drag objects.

// Pixels the mouse moves with the button held before a drag that waits for it starts.
inline constexpr int32_t DragThreshold = 5;

// What is being dragged. The controls under the mouse see the dragged control itself as
// Source when the object is a TDragControlObject, else the object.
class TDragObject : public TObject {
  MM_DECLARE_CLASS(TDragObject, TObject)
 public:
  TDragObject() = default;
  // The cursor while over a control that accepts (or not) at X, Y of it.
  virtual TCursor GetDragCursor(bool Accepted, int32_t X, int32_t Y);
  // After the drag: Target is the control dropped on, null when cancelled or refused.
  virtual void Finished(TObject* Target, int32_t X, int32_t Y, bool Accepted);
  TPoint DragPos() const { return FDragPos; }
  TControl* DragTarget() const { return FDragTarget; }
  TPoint DragTargetPos() const { return FDragTargetPos; }
  bool Cancelling() const { return FCancelling; }

 private:
  friend class TControl;
  friend struct TDragging;
  TPoint FDragPos{};
  TControl* FDragTarget = nullptr;
  TPoint FDragTargetPos{};
  bool FCancelling = false;
};

// Drags a control: its DragCursor over a control that accepts, its OnEndDrag at the end.
class TDragControlObject : public TDragObject {
  MM_DECLARE_CLASS(TDragControlObject, TDragObject)
 public:
  explicit TDragControlObject(TControl* AControl) : FControl(AControl) {}
  TControl* Control() const { return FControl; }
  TCursor GetDragCursor(bool Accepted, int32_t X, int32_t Y) override;
  void Finished(TObject* Target, int32_t X, int32_t Y, bool Accepted) override;

 private:
  TControl* FControl;
};

// ---------------------------------------------------------------------------------
// TWinControl.

class TWinControl : public TControl {
  MM_DECLARE_CLASS(TWinControl, TControl)
 public:
  explicit TWinControl(TComponent* AOwner);
  ~TWinControl() override;

  // The window, made at first use (on the main thread).
  HWND Handle();
  bool HandleAllocated() const { return FHandle != nullptr; }
  void HandleNeeded() { Handle(); }
  void DestroyHandle();
  void RecreateWnd();
  // The control owning a window made by this library, or null.
  static TWinControl* FindControl(HWND Handle);

  int32_t ControlCount() const { return int32_t(FControls.size()); }
  TControl* Controls(int32_t Index) const { return FControls[size_t(Index)]; }
  void InsertControl(TControl* AControl);
  void RemoveControl(TControl* AControl);
  bool ContainsControl(TControl* Control);
  // The children that follow this control's ShowHint take it.
  void ParentShowHintChanged();
  // The topmost visible child at a client point (window-less ones only unless asked).
  TControl* ControlAtPos(const TPoint& Pos, bool AllowDisabled, bool AllowWinControls = false);

  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  TPoint ClientOrigin() override;
  TRect ClientRect() override;
  void Invalidate() override;
  void Repaint() override;
  void Update() override;
  void Realign();
  void DisableAlign();
  void EnableAlign();

  bool TabStop() const { return FTabStop; }
  void SetTabStop(bool Value) { FTabStop = Value; }
  int32_t TabOrder() const { return FTabOrder; }
  void SetTabOrder(int32_t Value) { FTabOrder = Value; }
  // The input method this control asks for, by mode and by the method's name. The
  // desktop's input method serves every text field here on its own terms, so both only
  // keep their values (and travel with the form).
  TImeMode ImeMode() const { return FImeMode; }
  void SetImeMode(TImeMode Value) { FImeMode = Value; }
  const std::string& ImeName() const { return FImeName; }
  void SetImeName(const std::string& Value) { FImeName = Value; }
  virtual bool CanFocus();
  bool Focused();
  virtual void SetFocus();
  void SetEnabled(bool Value) override;

  void WndProc(TMessage& Message) override;
  void DefaultHandler(TMessage& Message) override;
  // Paints the window-less children onto DC (in this control's client coordinates);
  // First: start with this child (null: all).
  void PaintControls(HDC DC, TControl* First);
  virtual void PaintWindow(HDC DC);
  // Offers a character to every control of this control's form (CM_DIALOGCHAR, WParam the
  // code point) until one takes it (a result other than 0); true when one did. A form
  // does this for Alt and a key, and for a character its focused control does not want.
  bool DialogChar(WPARAM Char);

  TKeyEvent OnKeyDown;
  TKeyPressEvent OnKeyPress;
  TKeyEvent OnKeyUp;
  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;

  // Sends the message to every child control in turn until one answers it (a result
  // other than 0); CM_BUTTONPRESSED reaches a group of buttons so.
  void Broadcast(TMessage& Message);
  // Sends the message to every child control.
  void NotifyControls(UINT Msg);

  // ---- The keyboard interface of forms (main thread).
  // The windowed controls inside this one in tab order (TabOrder, else the order they
  // were inserted), each followed by those inside it.
  void GetTabOrderList(std::vector<TWinControl*>& List);
  // The control after (GoForward) or before CurControl in that order, wrapping around,
  // that can take the focus; CheckTabStop: one with TabStop; CheckParent: a child of
  // this control. Null when there is none.
  TWinControl* FindNextControl(TWinControl* CurControl, bool GoForward, bool CheckTabStop, bool CheckParent);
  // Focuses the next control: Tab with CheckTabStop, the arrow keys among CurControl's
  // siblings without it.
  void SelectNext(TWinControl* CurControl, bool GoForward, bool CheckTabStop);

  // A window made elsewhere (a dialog of the window layer) that this control's window is
  // a child of while the control has no Parent.
  HWND ParentWindow() const { return FParentWindow; }
  void SetParentWindow(HWND Value);

 protected:
  // Makes the window of a standard class: Params take the class's window class (its
  // extra bytes, cursor, styles) with the library's procedure, and the class's own
  // procedure becomes the default handling of every message.
  void CreateSubClass(TCreateParams& Params, const char* ClassName);
  // A message a child window sends its parent (WM_COMMAND, WM_DRAWITEM, WM_MEASUREITEM,
  // WM_CTLCOLOR..., the scroll messages of a scroll-bar control) goes back to the child
  // control as CN_BASE + the message; true when a child control took it.
  bool ReflectToChild(TMessage& Message);
  WNDPROC FDefWndProc = nullptr;
  virtual void CreateParams(TCreateParams& Params);
  // The styles that give this control's window a frame or caption (added to its Params),
  // known before the window exists so that its client area is too; false: no frame.
  virtual bool FrameStyles(DWORD& Style, DWORD& ExStyle);
  virtual void CreateWnd();
  virtual void CreateWindowHandle(const TCreateParams& Params);
  virtual void DestroyWnd();
  virtual void CreateHandle();
  virtual void AlignControls(TControl* AControl, TRect& Rect);
  void AlignControl(TControl* AControl);
  virtual void KeyDown(WORD& Key, TShiftState Shift);
  virtual void KeyUp(WORD& Key, TShiftState Shift);
  virtual void KeyPress(char& Key);
  // The form's look at a key before the focused control inside it (a form's KeyPreview);
  // setting Key to 0 takes it.
  virtual void PreviewKeyDown(WORD&, TShiftState) {}
  virtual void PreviewKeyUp(WORD&, TShiftState) {}
  virtual void PreviewKeyPress(char&) {}
  // Tab, the arrows, Enter and Escape that this control does not want (WM_GETDLGCODE) go
  // to its form as CM_DIALOGKEY: true when something there took the key.
  bool DialogKey(WORD Key, LPARAM KeyData);
  void UpdateShowing();
  void PaintHandler(TMessage& Message);

  HWND FHandle = nullptr;
  std::vector<TControl*> FControls;  // bottom first
  int32_t FAlignLevel = 0;
  bool FTabStop = false;
  int32_t FTabOrder = -1;
  TImeMode FImeMode = imDontCare;
  std::string FImeName;
  bool FShowing = false;
  HWND FParentWindow = nullptr;

  friend class TControl;

 private:
  static LRESULT StdWndProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam);
  void SyncWindowPos();
  bool IsControlMouseMsg(TMessage& Message);
};

// The control under a screen point, window-less ones included (and disabled ones with
// AllowDisabled); null over no window of this library.
TControl* FindDragTarget(const TPoint& Pos, bool AllowDisabled);

// ---------------------------------------------------------------------------------
// Canvases on controls.

// Draws on a control: a windowed control's own window, or the part of its parent's
// window that a window-less control covers.
class TControlCanvas : public TCanvas {
  MM_DECLARE_CLASS(TControlCanvas, TCanvas)
 public:
  TControlCanvas() = default;
  ~TControlCanvas() override;
  TControl* Control() const { return FControl; }
  void SetControl(TControl* Value);
  // Gives back the device context this canvas made for itself, if any.
  void FreeHandle() override;

 protected:
  void CreateHandle() override;

 private:
  TControl* FControl = nullptr;
  HDC FDeviceContext = nullptr;
  HWND FWindowHandle = nullptr;
};

// A windowed control that paints itself on its canvas (Paint).
class TCustomControl : public TWinControl {
  MM_DECLARE_CLASS(TCustomControl, TWinControl)
 public:
  explicit TCustomControl(TComponent* AOwner);
  ~TCustomControl() override;
  TCanvas* Canvas() const { return FCanvas; }

 protected:
  virtual void Paint() {}
  void PaintWindow(HDC DC) override;
  void DestroyWnd() override;

  TControlCanvas* FCanvas = nullptr;
};

// A control without a window: it paints into its parent's window (Paint).
class TGraphicControl : public TControl {
  MM_DECLARE_CLASS(TGraphicControl, TControl)
 public:
  explicit TGraphicControl(TComponent* AOwner);
  ~TGraphicControl() override;
  TCanvas* Canvas() const { return FCanvas; }
  void WndProc(TMessage& Message) override;
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;

 protected:
  virtual void Paint() {}

  TControlCanvas* FCanvas = nullptr;
};
