/*
 * Implements tabbed pages and an arrow pair that steps a number shown in another control. The page
 * control owns the order of the pages and the active page, and the sheets call its private methods
 * whenever parent, tab or caption change, so a sheet's FPageControl is set exactly while it is in
 * FPages. ChangeActivePage swaps the pages without events, while UserSelect wraps it in OnChanging
 * and OnChange for mouse and keys. The up-down control hooks its associate's WindowProc to get the
 * arrow keys and must put it back before letting go.
 */
#include "vcl/ComCtrls.h"

#include <algorithm>

#include "rtl/SysUtils.h"

MM_IMPLEMENT_CLASS(TTabSheet)
MM_IMPLEMENT_CLASS(TPageControl)
MM_IMPLEMENT_CLASS(TCustomUpDown)
MM_IMPLEMENT_CLASS(TUpDown)

// ---------------------------------------------------------------------------------
// Tab sheets.

TTabSheet::TTabSheet(TComponent* AOwner) : TWinControl(AOwner) {
  FControlStyle = TControlStyle{csAcceptsControls, csSetCaption, csOpaque};
  FAlign = alClient;
  // A sheet starts hidden and is shown by ChangeActivePage when it becomes the active page;
  // alClient then makes it fill the display area.
  FVisible = false;
  FColor = clBtnFace;
  FParentColor = true;
}

TTabSheet::~TTabSheet() {
  if (FPageControl) FPageControl->RemovePage(this);
}

void TTabSheet::SetPageControl(TPageControl* Value) {
  if (Value == FPageControl) return;
  if (FPageControl) FPageControl->RemovePage(this);
  // The inherited SetParent is called by name, since the override here would lead back to this
  // method. The old control lets go of the page first, and the new one lists it once it is a
  // child.
  TWinControl::SetParent(Value);
  if (Value) Value->InsertPage(this);
}

void TTabSheet::SetParent(TWinControl* AParent) {
  if (auto* pageControl = dynamic_cast<TPageControl*>(AParent)) {
    SetPageControl(pageControl);
    return;
  }
  if (FPageControl) FPageControl->RemovePage(this);
  TWinControl::SetParent(AParent);
}

int32_t TTabSheet::PageIndex() const {
  if (!FPageControl) return -1;
  auto& pages = FPageControl->FPages;
  // The search succeeds as long as FPageControl is set, because InsertPage and RemovePage change
  // the list and that pointer together.
  return int32_t(std::find(pages.begin(), pages.end(), this) - pages.begin());
}

void TTabSheet::SetPageIndex(int32_t Value) {
  if (!FPageControl) return;
  auto& pages = FPageControl->FPages;
  // The limit is taken before the page is removed. With three pages, a Value of 9 becomes 2, and
  // after the erase leaves two pages an insert at 2 puts it last.
  Value = std::clamp<int32_t>(Value, 0, int32_t(pages.size()) - 1);
  pages.erase(std::find(pages.begin(), pages.end(), this));
  pages.insert(pages.begin() + Value, this);
  FPageControl->PagesChanged();
}

int32_t TTabSheet::TabIndex() const {
  if (!FPageControl || !FTabVisible) return -1;
  int32_t index = 0;
  for (TTabSheet* page : FPageControl->FPages) {
    if (page == this) return index;
    // Pages without a tab are skipped in the count: with the second of three tabs hidden, the
    // third page has tab index 1.
    if (page->FTabVisible) ++index;
  }
  return -1;
}

void TTabSheet::SetTabVisible(bool Value) {
  if (Value == FTabVisible) return;
  // The flag changes before the search for a successor, so FindNextPage cannot return this page,
  // and returns null when no other tab is left.
  FTabVisible = Value;
  if (!FPageControl) return;
  // A page that loses its tab gives its place to the next one with a tab; the first
  // tab shown takes an empty control.
  if (!Value && FPageControl->FActivePage == this)
    FPageControl->ChangeActivePage(FPageControl->FindNextPage(this, true, true));
  else if (Value && !FPageControl->FActivePage)
    FPageControl->ChangeActivePage(this);
  FPageControl->PagesChanged();
}

void TTabSheet::PaintWindow(HDC DC) {
  RECT r = ClientRect();
  HBRUSH brush = CreateSolidBrush(COLORREF(ColorToRGB(FColor)));
  FillRect(DC, &r, brush);
  DeleteObject(brush);
}

void TTabSheet::WndProc(TMessage& Message) {
  // The tabs are as wide as their captions, so a new caption moves the tabs after it and the strip
  // is drawn again.
  if (Message.Msg == CM_TEXTCHANGED && FPageControl) FPageControl->PagesChanged();
  TWinControl::WndProc(Message);
}

// ---------------------------------------------------------------------------------
// Page controls.

TPageControl::TPageControl(TComponent* AOwner) : TCustomControl(AOwner) {
  FControlStyle = TControlStyle{csAcceptsControls, csDoubleClicks, csOpaque, csCaptureMouse, csClickEvents};
  FWidth = 289;
  FHeight = 193;
  FTabStop = true;
  FColor = clBtnFace;
  FParentColor = false;
}

TPageControl::~TPageControl() {
  // The pages go with the control's children; they must not call back.
  for (TTabSheet* page : FPages) page->FPageControl = nullptr;
  FPages.clear();
  FActivePage = nullptr;
}

void TPageControl::InsertPage(TTabSheet* Page) {
  FPages.push_back(Page);
  Page->FPageControl = this;
  // The first page with a tab becomes the active one; a later page is hidden, since it may arrive
  // visible from another parent.
  if (!FActivePage && Page->FTabVisible)
    ChangeActivePage(Page);
  else if (Page != FActivePage)
    Page->SetVisible(false);
  PagesChanged();
}

void TPageControl::RemovePage(TTabSheet* Page) {
  if (FActivePage == Page) {
    // The successor is looked up while the page is still listed, because the search starts from
    // its place. The search ends at the page itself when no other has a tab, and then no page is
    // active.
    TTabSheet* next = FindNextPage(Page, true, true);
    ChangeActivePage(next == Page ? nullptr : next);
  }
  FPages.erase(std::remove(FPages.begin(), FPages.end(), Page), FPages.end());
  Page->FPageControl = nullptr;
  PagesChanged();
}

void TPageControl::PagesChanged() {
  // The pages are laid out again because DisplayRect leaves room for the tabs once there is a
  // page.
  Realign();
  Invalidate();
}

std::vector<TTabSheet*> TPageControl::VisibleTabs() const {
  std::vector<TTabSheet*> tabs;
  for (TTabSheet* page : FPages)
    if (page->FTabVisible) tabs.push_back(page);
  return tabs;
}

TTabSheet* TPageControl::FindNextPage(TTabSheet* CurrentPage, bool GoForward, bool CheckTabVisible) {
  if (FPages.empty()) return nullptr;
  int32_t count = int32_t(FPages.size());
  auto it = std::find(FPages.begin(), FPages.end(), CurrentPage);
  // When CurrentPage is not listed, the start is chosen so that the first step lands on the first
  // page going forward or on the last going back. The loop takes as many steps as there are pages,
  // so CurrentPage itself is tried last.
  int32_t start = it == FPages.end() ? (GoForward ? count - 1 : 0) : int32_t(it - FPages.begin());
  int32_t i = start;
  for (int32_t n = 0; n < count; ++n) {
    i = GoForward ? (i + 1) % count : (i + count - 1) % count;
    if (!CheckTabVisible || FPages[size_t(i)]->FTabVisible) return FPages[size_t(i)];
  }
  return nullptr;
}

void TPageControl::SetActivePage(TTabSheet* Page) {
  // A page of another control is ignored, while null is accepted and leaves no page active.
  if (Page && Page->FPageControl != this) return;
  ChangeActivePage(Page);
}

void TPageControl::SetActivePageIndex(int32_t Value) {
  SetActivePage(Value >= 0 && Value < PageCount() ? FPages[size_t(Value)] : nullptr);
}

void TPageControl::ChangeActivePage(TTabSheet* Page) {
  if (Page == FActivePage) return;
  TTabSheet* old = FActivePage;
  // The focus leaves a page that goes away, for the page control itself.
  bool focusInOld = false;
  if (old) {
    for (HWND wnd = GetFocus(); wnd && !focusInOld; wnd = GetParent(wnd))
      focusInOld = old->HandleAllocated() && wnd == old->Handle();
  }
  FActivePage = Page;
  if (Page) {
    // The new page is brought up and shown before the old one is hidden, so the area between them
    // is not left bare.
    Page->BringToFront();
    Page->SetVisible(true);
  }
  if (old) {
    // The focus must move before the old page is hidden, since a window in it would otherwise keep
    // the focus while out of sight.
    if (focusInOld && CanFocus()) SetFocus();
    old->SetVisible(false);
  }
  Invalidate();
}

bool TPageControl::CanChange() {
  bool allow = true;
  if (OnChanging) OnChanging(this, allow);
  return allow;
}

void TPageControl::Change() {
  if (OnChange) OnChange(this);
}

bool TPageControl::UserSelect(TTabSheet* Page) {
  // No page, or the page already active, counts as success without events, so a click on the
  // active tab still takes the focus in MouseDown.
  if (!Page || Page == FActivePage) return true;
  if (!CanChange()) return false;
  ChangeActivePage(Page);
  Change();
  return true;
}

void TPageControl::SelectNextPage(bool GoForward) {
  TTabSheet* page = FindNextPage(FActivePage, GoForward, true);
  if (page && page != FActivePage) UserSelect(page);
}

int32_t TPageControl::TabHeight() {
  FCanvas->Font()->Assign(FFont);
  // The height comes from the control's font plus 6 pixels, so painting, hit testing and layout
  // agree as long as they all ask here.
  return FCanvas->TextHeight("Wg") + 6;
}

TRect TPageControl::TabRect(int32_t TabIndex) {
  std::vector<TTabSheet*> tabs = VisibleTabs();
  if (TabIndex < 0 || TabIndex >= int32_t(tabs.size())) return TRect{};
  FCanvas->Font()->Assign(FFont);
  int32_t x = 2;
  int32_t height = TabHeight();
  // The loop needs no end test because TabIndex was checked above. Tabs follow one another from x
  // = 2: a caption 30 pixels wide makes a tab 42 wide from 2 to 44, and the next starts at 44.
  // Short captions still get 20 pixels.
  for (int32_t i = 0;; ++i) {
    int32_t width = std::max(FCanvas->TextWidth(tabs[size_t(i)]->Caption()) + 12, 20);
    if (i == TabIndex) return TRect{x, 2, x + width, 2 + height};
    x += width;
  }
}

TRect TPageControl::DisplayRect() {
  TRect r = ClientRect();
  int32_t top = FPages.empty() ? 0 : 2 + TabHeight();
  // The pages stay 4 pixels inside the body. With a tab height of 19 the body starts at 21 and the
  // pages at 25. The maximum keeps the rectangle from turning inside out in a very small control.
  return TRect{r.left + 4, top + 4, std::max(r.right - 4, r.left + 4), std::max(r.bottom - 4, top + 4)};
}

int32_t TPageControl::IndexOfTabAt(int32_t X, int32_t Y) {
  int32_t count = int32_t(VisibleTabs().size());
  POINT p{X, Y};
  for (int32_t i = 0; i < count; ++i) {
    TRect r = TabRect(i);
    if (PtInRect(&r, p)) return i;
  }
  return -1;
}

void TPageControl::AlignControls(TControl* AControl, TRect& Rect) {
  // The rectangle passed in is replaced, so the inherited layout places the pages below the tabs
  // instead of over the full client area.
  Rect = DisplayRect();
  TCustomControl::AlignControls(AControl, Rect);
}

void TPageControl::Paint() {
  TRect r = ClientRect();
  FCanvas->Brush()->SetStyle(bsSolid);
  FCanvas->Brush()->SetColor(FColor);
  FCanvas->FillRect(r);
  int32_t top = FPages.empty() ? 0 : 2 + TabHeight();
  // The body: a raised frame below the tabs.
  TRect body{r.left, top, r.right, r.bottom};
  Frame3D(FCanvas, body, clBtnHighlight, clWindowFrame, 1);
  Frame3D(FCanvas, body, FColor, clBtnShadow, 1);
  std::vector<TTabSheet*> tabs = VisibleTabs();
  int32_t active = TabIndex();
  FCanvas->Font()->Assign(FFont);
  for (int32_t i = 0; i < int32_t(tabs.size()); ++i) {
    TRect t = TabRect(i);
    bool isActive = i == active;
    // The active tab stands out two pixels and joins the body.
    if (isActive) {
      t.left -= 2;
      t.top -= 2;
      t.right += 2;
      // A tab's rectangle ends where the body begins, so one more row covers the body's highlight
      // line and the active tab looks open at the bottom.
      t.bottom += 1;
    }
    FCanvas->Brush()->SetColor(FColor);
    FCanvas->FillRect(t);
    FCanvas->Pen()->SetColor(clBtnHighlight);
    FCanvas->MoveTo(t.left, t.bottom - 1);
    FCanvas->LineTo(t.left, t.top + 2);
    FCanvas->LineTo(t.left + 2, t.top);
    FCanvas->LineTo(t.right - 2, t.top);
    FCanvas->Pen()->SetColor(clWindowFrame);
    FCanvas->LineTo(t.right - 1, t.top + 1);
    FCanvas->LineTo(t.right - 1, t.bottom);
    FCanvas->Pen()->SetColor(clBtnShadow);
    FCanvas->MoveTo(t.right - 2, t.top + 1);
    FCanvas->LineTo(t.right - 2, t.bottom);
    std::string text = tabs[size_t(i)]->Caption();
    TRect textRect{t.left, t.top + (isActive ? 0 : 1), t.right, t.bottom};
    FCanvas->Brush()->SetStyle(bsClear);
    if (!Enabled()) FCanvas->Font()->SetColor(clGrayText);
    HDC dc = FCanvas->Handle();
    DrawText(dc, text.c_str(), int32_t(text.size()), &textRect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    FCanvas->Brush()->SetStyle(bsSolid);
    if (isActive && Focused()) {
      TRect focus{t.left + 3, t.top + 3, t.right - 3, t.bottom - 2};
      FCanvas->DrawFocusRect(focus);
    }
  }
}

void TPageControl::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Button == mbLeft) {
    int32_t index = IndexOfTabAt(X, Y);
    if (index >= 0) {
      std::vector<TTabSheet*> tabs = VisibleTabs();
      // The tabs were collected before UserSelect, so the index still fits. When OnChanging
      // refuses, the focus stays where it was.
      if (UserSelect(tabs[size_t(index)]) && CanFocus()) SetFocus();
    }
  }
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TPageControl::KeyDown(WORD& Key, TShiftState Shift) {
  if (Key == VK_LEFT || Key == VK_RIGHT) {
    SelectNextPage(Key == VK_RIGHT);
    // A zero key tells the window procedure that the key is used up, so it does not reach the
    // default handling.
    Key = 0;
  }
  TCustomControl::KeyDown(Key, Shift);
}

void TPageControl::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    // Asking for the arrows makes DialogKey leave them to this control, where KeyDown turns the
    // pages.
    case WM_GETDLGCODE: Message.Result = DLGC_WANTARROWS; return;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case CM_FONTCHANGED:
    case CM_ENABLEDCHANGED: Invalidate(); break;
    case CM_DIALOGKEY:
      // Ctrl + Tab turns the pages while the focus is inside.
      if (Message.WParam == VK_TAB && GetKeyState(VK_CONTROL) < 0 && HandleAllocated()) {
        bool inside = false;
        // The walk goes up from the focused window, so the focus may be on the control itself or
        // on a control deep inside a page.
        for (HWND wnd = GetFocus(); wnd && !inside; wnd = GetParent(wnd)) inside = wnd == FHandle;
        if (inside) {
          SelectNextPage(GetKeyState(VK_SHIFT) >= 0);
          Message.Result = 1;
          return;
        }
      }
      break;
  }
  TCustomControl::WndProc(Message);
}

// ---------------------------------------------------------------------------------
// The up-down control.

TCustomUpDown::TCustomUpDown(TComponent* AOwner) : TArrowButtons(AOwner) {
  FWidth = 17;
  FHeight = 25;
}

// Letting go of the associate restores its window procedure; otherwise it would go on calling this
// freed object.
TCustomUpDown::~TCustomUpDown() { SetAssociate(nullptr); }

void TCustomUpDown::SetMin(int32_t Value) {
  FMin = Value;
  // Setting the position again brings it inside the new range and refreshes the associate's text.
  SetPosition(FPosition);
}

void TCustomUpDown::SetMax(int32_t Value) {
  FMax = Value;
  SetPosition(FPosition);
}

void TCustomUpDown::SetPosition(int32_t Value) {
  // Min and Max may come in either order: with Min 10 and Max 0, a Value of 15 becomes 10.
  FPosition = std::clamp(Value, std::min(FMin, FMax), std::max(FMin, FMax));
  UpdateAssociate();
}

void TCustomUpDown::SetThousands(bool Value) {
  FThousands = Value;
  UpdateAssociate();
}

void TCustomUpDown::SetAlignButton(TUDAlignButton Value) {
  FAlignButton = Value;
  PlaceBesideAssociate();
}

void TCustomUpDown::SetOrientation(TUDOrientation Value) {
  FOrientation = Value;
  SetHorizontal(Value == udHorizontal);
}

void TCustomUpDown::SetAssociate(TWinControl* Value) {
  if (Value == FAssociate) return;
  if (FAssociate) {
    FAssociate->WindowProc = FAssociateProc;
    FAssociate->RemoveFreeNotification(this);
  }
  FAssociate = Value;
  if (!Value) return;
  // The notification tells this control when the associate is freed, so that Notification can drop
  // the pointer.
  Value->FreeNotification(this);
  // The associate's keys come here first.
  FAssociateProc = Value->WindowProc;
  Value->WindowProc = TWndMethod(this, &TCustomUpDown::AssociateWndProc);
  PlaceBesideAssociate();
  UpdateAssociate();
}

void TCustomUpDown::Notification(TComponent* AComponent, TOperation Operation) {
  TArrowButtons::Notification(AComponent, Operation);
  // The window procedure is not put back here, because the associate is on its way out.
  if (Operation == opRemove && AComponent == FAssociate) FAssociate = nullptr;
}

void TCustomUpDown::AssociateWndProc(TMessage& Message) {
  if (FArrowKeys && Message.Msg == WM_KEYDOWN && (Message.WParam == VK_UP || Message.WParam == VK_DOWN) && Enabled()) {
    Step(Message.WParam == VK_UP);
    // The key stops here, so the associate does not act on it as well.
    return;
  }
  FAssociateProc(Message);
}

void TCustomUpDown::PlaceBesideAssociate() {
  if (!FAssociate) return;
  // Both must share a parent, because Left and Top are measured from it.
  if (FAssociate->Parent() && FAssociate->Parent() != FParent) SetParent(FAssociate->Parent());
  int32_t left = FAlignButton == udRight ? FAssociate->Left() + FAssociate->Width() : FAssociate->Left() - Width();
  SetBounds(left, FAssociate->Top(), Width(), FAssociate->Height());
}

void TCustomUpDown::UpdateAssociate() {
  if (!FAssociate) return;
  // The wider type lets the lowest int32_t value be negated without overflow.
  std::string digits = IntToStr(FPosition < 0 ? -int64_t(FPosition) : int64_t(FPosition));
  if (FThousands)
    for (int32_t i = int32_t(digits.size()) - 3; i > 0; i -= 3) digits.insert(size_t(i), ",");
  // The sign is added after the commas, so it does not count as a digit. For -1234567 commas go in
  // at 4 and then at 1, giving 1,234,567 and then -1,234,567.
  FAssociate->SetText((FPosition < 0 ? "-" : "") + digits);
}

bool TCustomUpDown::CanChange() {
  bool allow = true;
  if (OnChanging) OnChanging(this, allow);
  return allow;
}

void TCustomUpDown::Click(TUDBtnType Button) {
  if (OnClick) OnClick(this, Button);
}

void TCustomUpDown::Step(bool Up) {
  int32_t low = std::min(FMin, FMax);
  int32_t high = std::max(FMin, FMax);
  // Min above Max turns the arrows round.
  bool increase = Up == (FMin <= FMax);
  // The sum is made in 64 bits so that it cannot overflow near the ends of int32_t. From 98 with
  // Increment 5 and Max 100 it is 103, which becomes 100, or Min with Wrap.
  int64_t next = int64_t(FPosition) + (increase ? FIncrement : -int64_t(FIncrement));
  if (next > high) next = FWrap ? low : high;
  if (next < low) next = FWrap ? high : low;
  if (!CanChange()) return;
  FPosition = int32_t(next);
  UpdateAssociate();
  // The event names the arrow pressed, not the way the value went, so the up arrow gives btNext
  // even when Min is above Max.
  Click(Up ? btNext : btPrev);
}
