#pragma once
// Common controls: page controls with their tab sheets, and the up-down control.
#include <cstdint>
#include <string>
#include <vector>

#include "vcl/Controls.h"
#include "vcl/Spin.h"

// ---------------------------------------------------------------------------------
// Page controls.

class TPageControl;

// One page of a page control: a window filling the page control's display area while it
// is the active page. TabVisible off takes its tab away.
class TTabSheet : public TWinControl {
  MM_DECLARE_CLASS(TTabSheet, TWinControl)
 public:
  explicit TTabSheet(TComponent* AOwner);
  ~TTabSheet() override;

  TPageControl* PageControl() const { return FPageControl; }
  void SetPageControl(TPageControl* Value);
  // A page control as the parent makes the sheet one of its pages.
  void SetParent(TWinControl* AParent) override;
  // Its place among the page control's pages, and among the tabs shown (-1: no tab).
  int32_t PageIndex() const;
  void SetPageIndex(int32_t Value);
  int32_t TabIndex() const;
  bool TabVisible() const { return FTabVisible; }
  void SetTabVisible(bool Value);
  void WndProc(TMessage& Message) override;

 protected:
  void PaintWindow(HDC DC) override;

 private:
  friend class TPageControl;
  TPageControl* FPageControl = nullptr;
  bool FTabVisible = true;
};

using TTabChangingEvent = TDelegate<void(TObject* Sender, bool& AllowChange)>;

// Tabs along the top; the pages below them. A click on a tab, Ctrl + Tab (Ctrl + Shift
// + Tab backwards) while the focus is inside, and the left and right arrows while the
// control has the focus change the page: OnChanging may refuse, OnChange follows.
// Setting ActivePage in code fires neither.
class TPageControl : public TCustomControl {
  MM_DECLARE_CLASS(TPageControl, TCustomControl)
 public:
  explicit TPageControl(TComponent* AOwner);
  ~TPageControl() override;

  int32_t PageCount() const { return int32_t(FPages.size()); }
  TTabSheet* Pages(int32_t Index) const { return FPages[size_t(Index)]; }
  TTabSheet* ActivePage() const { return FActivePage; }
  void SetActivePage(TTabSheet* Page);
  int32_t ActivePageIndex() const { return FActivePage ? FActivePage->PageIndex() : -1; }
  void SetActivePageIndex(int32_t Value);
  // The active page's tab among those shown (-1: none).
  int32_t TabIndex() const { return FActivePage ? FActivePage->TabIndex() : -1; }
  // The next (or previous) page with a tab after CurrentPage, wrapping around.
  TTabSheet* FindNextPage(TTabSheet* CurrentPage, bool GoForward, bool CheckTabVisible);
  // Changes the page as the user does (OnChanging, then OnChange).
  void SelectNextPage(bool GoForward);
  // The tab's rectangle (in client coordinates) of a page with a tab.
  TRect TabRect(int32_t TabIndex);
  // Where the pages go.
  TRect DisplayRect();
  // The tab under a point of the client area, -1 when none.
  int32_t IndexOfTabAt(int32_t X, int32_t Y);

  TTabChangingEvent OnChanging;
  TNotifyEvent OnChange;
  void WndProc(TMessage& Message) override;

 protected:
  void Paint() override;
  void AlignControls(TControl* AControl, TRect& Rect) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void KeyDown(WORD& Key, TShiftState Shift) override;
  virtual bool CanChange();
  virtual void Change();

 private:
  friend class TTabSheet;
  void InsertPage(TTabSheet* Page);
  void RemovePage(TTabSheet* Page);
  void ChangeActivePage(TTabSheet* Page);
  // Changes to the page as the user does; false when OnChanging refused.
  bool UserSelect(TTabSheet* Page);
  void PagesChanged();
  int32_t TabHeight();
  std::vector<TTabSheet*> VisibleTabs() const;

  std::vector<TTabSheet*> FPages;
  TTabSheet* FActivePage = nullptr;
};

// ---------------------------------------------------------------------------------
// The up-down control.

enum TUDBtnType { btNext, btPrev };
enum TUDAlignButton { udLeft, udRight };
enum TUDOrientation { udHorizontal, udVertical };
using TUDClickEvent = TDelegate<void(TObject* Sender, TUDBtnType Button)>;
using TUDChangingEvent = TDelegate<void(TObject* Sender, bool& AllowChange)>;

// Two arrows that step Position by Increment within Min..Max (at an end: stays, or with
// Wrap goes round to the other end). An Associate (an edit) sits beside it and shows
// Position (with thousands separated when Thousands is on), and with ArrowKeys its up
// and down keys step too. OnChanging may refuse a step; OnClick follows one.
class TCustomUpDown : public TArrowButtons {
  MM_DECLARE_CLASS(TCustomUpDown, TArrowButtons)
 public:
  explicit TCustomUpDown(TComponent* AOwner);
  ~TCustomUpDown() override;

  int32_t Min() const { return FMin; }
  void SetMin(int32_t Value);
  int32_t Max() const { return FMax; }
  void SetMax(int32_t Value);
  int32_t Position() const { return FPosition; }
  void SetPosition(int32_t Value);
  int32_t Increment() const { return FIncrement; }
  void SetIncrement(int32_t Value) { FIncrement = Value; }
  bool Wrap() const { return FWrap; }
  void SetWrap(bool Value) { FWrap = Value; }
  bool ArrowKeys() const { return FArrowKeys; }
  void SetArrowKeys(bool Value) { FArrowKeys = Value; }
  bool Thousands() const { return FThousands; }
  void SetThousands(bool Value);
  TUDAlignButton AlignButton() const { return FAlignButton; }
  void SetAlignButton(TUDAlignButton Value);
  TUDOrientation Orientation() const { return FOrientation; }
  void SetOrientation(TUDOrientation Value);
  TWinControl* Associate() const { return FAssociate; }
  void SetAssociate(TWinControl* Value);

  TUDClickEvent OnClick;
  TUDChangingEvent OnChanging;

 protected:
  void Step(bool Up) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  virtual bool CanChange();
  virtual void Click(TUDBtnType Button);

 private:
  void UpdateAssociate();
  void PlaceBesideAssociate();
  void AssociateWndProc(TMessage& Message);

  int32_t FMin = 0;
  int32_t FMax = 100;
  int32_t FPosition = 0;
  int32_t FIncrement = 1;
  bool FWrap = false;
  bool FArrowKeys = true;
  bool FThousands = true;
  TUDAlignButton FAlignButton = udRight;
  TUDOrientation FOrientation = udVertical;
  TWinControl* FAssociate = nullptr;
  TWndMethod FAssociateProc;
};

class TUpDown : public TCustomUpDown {
  MM_DECLARE_CLASS(TUpDown, TCustomUpDown)
 public:
  explicit TUpDown(TComponent* AOwner) : TCustomUpDown(AOwner) {}
};
