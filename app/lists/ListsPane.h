#pragma once
// The lists as a window shows them: the list boxes with their headers and scroll
// controls, bound to the list views and the list operations over the archive. The pane
// is the lists' side of TListHost and TListViewHost; the window that makes it derives
// from it, places the lists and answers what only it knows (the decks, the monitor, its
// dialogs and menus).
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "lists/ListHost.h"
#include "lists/ListViewBinding.h"
#include "lists/ListViews.h"
#include "lists/MainLists.h"
#include "titles/Archive.h"
#include "vcl/Controls.h"

class TBitmap;
class TCustomForm;
class TMMBitmapSlider;
class TMMGroupList;
class TMMListBox;
class TObject;
class TPaintBox;
class TPopupMenu;

class TListsPane : public TListHost, public TListViewHost {
 public:
  // Window owns the controls the pane makes.
  explicit TListsPane(TCustomForm& Window);
  ~TListsPane() override;
  TListsPane(const TListsPane&) = delete;
  TListsPane& operator=(const TListsPane&) = delete;

  TMainLists& Lists() { return *FLists; }
  TListViews& Views() { return *FViews; }
  // The list box and header of a list index 0..3 (nil for others).
  TMMListBox* Box(int32_t ListIndex) const;
  TPaintBox* HeaderBox(int32_t ListIndex) const;
  TListControl* Control(int32_t ListIndex) const;
  // The list index of the focused list box, -1 none.
  int32_t FocusedList() const;
  TArchive& Archive() override { return FArchive; }
  const TArchive& Archive() const { return FArchive; }
  TListControl* ListControl(int32_t ListIndex) override { return Control(ListIndex); }
  void MarkArchiveChanged() override { FArchive.Modified = true; }

  // Where a pop-up menu opens at a screen point: its own Popup by default (a modal loop);
  // tests take it.
  std::function<void(TPopupMenu* Menu, int32_t X, int32_t Y)> ShowPopup;

  // The lists' sliders and scroll buttons (ListsPaneScroll.cpp): each list box has a
  // slider at its right edge between its up and down buttons; the trees share one slider.
  TMMBitmapSlider* ListSlider(int32_t ListIndex) const;
  TControl* ScrollButton(int32_t ListIndex, bool Down) const;
  void SetListSlider(int32_t ListIndex, int32_t Max, int32_t Position) override;
  int32_t ListSliderPosition(int32_t ListIndex) override;

 protected:
  // The scroll controls beside the list boxes and the first tree, their buttons drawn
  // with the skin's glyphs UpGlyph and DownGlyph.
  void MakeScrollControls(int32_t UpGlyph, int32_t DownGlyph);
  void ListSliderChange(TObject* Sender);
  void ListSliderBackground(TObject* Sender, TBitmap* Bmp, TRect R);
  void ScrollUpMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void ScrollDownMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  // The keys may scroll a list: its slider follows after the list's own handling.
  void ListKeyUp(TObject* Sender, WORD& Key, TShiftState Shift);

  TCustomForm& FWindow;
  TArchive FArchive;
  std::unique_ptr<TMainLists> FLists;
  std::unique_ptr<TListViews> FViews;
  std::array<TMMListBox*, 4> FBoxes{};
  std::array<TPaintBox*, 4> FHeaders{};
  std::array<std::unique_ptr<TListViewBinding>, 4> FBindings;
  bool FAbort = false;

  std::array<TMMGroupList*, 3> FTrees{};
  TPaintBox* FTreeHeader = nullptr;

  std::array<TMMBitmapSlider*, 5> FSliders{};  // lists 0 to 3, then the trees'
  std::array<std::array<TControl*, 2>, 4> FScrollButtons{};
  std::array<TKeyEvent, 4> FListKeyUp{};
};
