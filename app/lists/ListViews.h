#pragma once
// The list views: the column sets of the lists, the cell texts, painting the headers,
// the lines with their marks and the background, resizing columns with the mouse, the
// column menu, header clicks, focus, the keys and the scroll sliders.
//
// The main window owns one TListViews beside its TMainLists and forwards to it the
// events of its list boxes (draw item, draw background, measure, allow mouse, focus,
// keys), of their header paint boxes (paint, clicks, mouse) and of their sliders and
// scroll buttons; what the views need of the window beyond TListHost comes through
// TListViewHost.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "lists/ListHost.h"
#include "titles/Columns.h"
#include "vcl/Controls.h"

class TCanvas;
class TImageList;
class TMainLists;
class TMenuItem;
class TPopupMenu;
class TCoolMenu;
class TStringList;

// What the list views need of the main window beyond TListHost. Every call has a
// harmless default, so a window fills only what it shows.
class TListViewHost {
 public:
  virtual ~TListViewHost() = default;
  // The list control (0 to 3) or tree (4 to 6) of a list index, as a control; nil none.
  virtual TControl* ListWindow(int32_t /*ListIndex*/) { return nullptr; }
  // The header of a list index (the trees share one); nil none.
  virtual TControl* ListHeader(int32_t /*ListIndex*/) { return nullptr; }
  // The vertical header beside the ripper list in writer mode; nil none.
  virtual TControl* WriterBorder() { return nullptr; }
  // The ripper window's compilation: the disc mode (1 audio CD, 0 data CD), its play
  // time and its bytes. False without a ripper window.
  virtual bool WriterCompilation(int32_t& /*DiscMode*/, int64_t& /*Ms*/, int64_t& /*Bytes*/) { return false; }
  // The active group tree (4 to 6) and the trees' state.
  virtual int32_t ActiveGroupTree() { return liGroupList; }
  virtual bool TreeFocused(int32_t /*Tree*/) { return false; }
  virtual void FocusTree(int32_t /*Tree*/) {}
  virtual int32_t TreeNodeCount(int32_t /*Tree*/) { return 0; }
  virtual int32_t TreeExpandedCount(int32_t /*Tree*/) { return 0; }
  virtual void ExpandAllNodes(int32_t /*Tree*/, bool /*Expand*/) {}
  virtual int32_t TreeTopRow(int32_t /*Tree*/) { return 0; }
  virtual void SetTreeTopRow(int32_t /*Tree*/, int32_t /*Row*/) {}
  // Toggles the selected node's expansion; false when it has no children.
  virtual bool ToggleSelectedNode(int32_t /*Tree*/) { return false; }
  // The slider of a list index (the trees share one).
  virtual void SetListSlider(int32_t /*ListIndex*/, int32_t /*Max*/, int32_t /*Position*/) {}
  virtual int32_t ListSliderPosition(int32_t /*ListIndex*/) { return 0; }
  // The remote control's browse state is cleared by tree keys and tree scrolling.
  virtual void ResetRemoteBrowse() {}
  // Opens the column menu at a screen point (the menu's own Popup by default).
  virtual void PopupColumnMenu(TPopupMenu* Menu, int32_t X, int32_t Y);
  virtual void SetHeaderCursor(int32_t /*ListIndex*/, TCursor /*Cursor*/) {}
  virtual bool ExplorerVisible() { return false; }
  virtual void MarkArchiveChanged() {}
  virtual void ProcessMessages() {}
  // The setting ShowListColumns is stored.
  virtual void StoreShowListColumns(bool /*Value*/) {}
  // The node index the Insert key's commands act on.
  virtual int32_t SelectedNode(int32_t /*Tree*/) { return 0; }
};

// The set name of a list index's columns ("" none).
std::string ListColumnSetName(int32_t ListIndex, bool WaitList, bool ArchivVisible);
// The caption of a column id: its language text, "#" for the number column.
std::string ListColumnCaption(char ColumnId);
// The cell text of a list line in a column; Index is the line's position in its list.
// TrackPrefix puts the track before the artist ("(07) ", "(--) " without a track).
std::string ListColumnText(const std::string& Line, char ColumnId, int32_t Index, bool TrackPrefix);

// The two check images of the ripper list (13 x 13: unchecked, checked), drawn here.
void MakeCheckImages(TImageList* Images);

class TListViews {
 public:
  TListViews(TListHost& Host, TListViewHost& View, TMainLists& Lists, bool Layout1024);
  ~TListViews();
  TListViews(const TListViews&) = delete;
  TListViews& operator=(const TListViews&) = delete;

  bool Layout1024() const { return FLayout1024; }
  bool ShowListColumns() const { return FShowListColumns; }
  void SetShowListColumns(bool Value);
  void btnPlayListAddClick(int32_t ListIndex);
  // The played set: the paths of the titles played since start, sorted.
  TStringList* PlayedSet() { return FPlayed.get(); }
  void AddPlayed(const std::string& Path);
  void ResetPlayed();
  TImageList* StateImages() { return FStateImages.get(); }
  TCoolMenu* ColumnPopup() { return FColumnPopup; }
  // The column menu's tags and texts, in order: the nine fields' column ids (51, 50, 52,
  // 53, 97, 57, 55, 54, 98), then Align 99, Hide 3227 and Reset 3104; each item shows the
  // text of its tag.
  void SetColumnMenuTags();
  // The font height (pixels, negative) of the headers and lines of the layout.
  int32_t FontHeight() const { return FLayout1024 ? -11 : -10; }

  // The column sets and sort columns.
  THeaderColumns* GetHeaderColumns(int32_t ListIndex);
  char GetSortColumnId(int32_t ListIndex);
  // The file list sorted by its sort column, its selected lines selected again after.
  void SortFileList(TListControl* List);
  // The line lists of every node of the group tree sorted by its sort column.
  void SortArchiveGroups();

  // Painting.
  void ListHeaderPaint(int32_t ListIndex, TCanvas* Canvas, int32_t Width, int32_t Height);
  void WriterBorderPaint(TCanvas* Canvas, int32_t Width, int32_t Height);
  void ListBoxDrawBackGround(TListControl* List, TCanvas* Canvas, const TRect& Rect, TColor ListColor);
  void ListBoxDrawItem(TListControl* List, TCanvas* Canvas, int32_t Index, const TRect& Rect);
  // The line width the ripper list measures; the check image column added.
  int32_t ListBoxMeasureItem(TListControl* List, int32_t Width);
  // A press in the ripper list: false keeps it from the list (a check image toggled).
  bool RipperListAllowMouse(TListControl* List, TMouseButton Button, int32_t X, int32_t Y);
  // The x where the first column starts in a list (the ripper list's border or images).
  int32_t ColumnsLeft(int32_t ListIndex);

  // The headers' mouse: column sizing, the column menu and dragging a play list.
  void ListHeaderMouseMove(int32_t ListIndex, TShiftState Shift, int32_t X, int32_t Y);
  void ListHeaderMouseDown(int32_t ListIndex, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void ListHeaderMouseUp(int32_t ListIndex, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  bool Resizing() const { return FResize.Dragging; }
  // The column menu's item of an index (0 to 14) and the column it acts on.
  TMenuItem* ColumnMenuItem(int32_t Index);
  int32_t ColumnMenuColumn() const { return FMenuColumn; }
  void menColumnClick(TMenuItem* Item);
  void menColAlignClick(TMenuItem* Item);
  void menColHideClick();
  void menColumnResetClick();
  void ListHeaderClick(int32_t ListIndex);
  void ListHeaderDblClick(int32_t ListIndex, int32_t X);
  void ListBoxFocusChanged(int32_t ListIndex, bool Focused);

  // Scrolling.
  void UpdateListSlider(int32_t ListIndex);
  void ListSliderChange(int32_t ListIndex, int32_t Position);
  void MoveListSlider(int32_t ListIndex, int32_t Lines);
  void btnListScrollUpMouseDown(int32_t ListIndex, TMouseButton Button);
  void btnListScrollDownMouseDown(int32_t ListIndex, TMouseButton Button);

  // Keys: true when the key is swallowed.
  bool ListBoxKeyDown(int32_t ListIndex, WORD Key, TShiftState Shift);
  void ListBoxKeyUp(int32_t ListIndex, WORD Key);
  bool ListBoxKeyPress(int32_t ListIndex, const std::string& Key);
  void ListBoxExit();

 private:
  struct TDrawCache {
    int32_t ListIndex = -1, Width = -1, Count = -1, Tree = -1;
    int32_t WWidth = 0;
    THeaderColumns* Columns = nullptr;
  };
  struct TResize {
    bool Dragging = false;
    int32_t ListIndex = -1, Column = -1, MinX = 0, MaxX = 0, X = 0, Bottom = 0;
  };
  int32_t LineCount(int32_t ListIndex);
  TListControl* ListOf(int32_t ListIndex);
  bool ListFocused(int32_t ListIndex);
  // The column border under x that a press may grab; -1 none.
  int32_t GrabbableBorder(int32_t ListIndex, int32_t X);
  void DrawRubberBand(int32_t X);
  void BuildColumnPopup();
  void ColumnItemClick(TObject* Sender);
  void AlignItemClick(TObject* Sender);
  void HideItemClick(TObject*) { menColHideClick(); }
  void ResetItemClick(TObject*) { menColumnResetClick(); }
  void InvalidateList(int32_t ListIndex);
  void DrawMarks(TListControl* List, TCanvas* Canvas, const std::string& Line, int32_t Right, const TRect& Rect);

  TListHost& FHost;
  TListViewHost& FView;
  TMainLists& FLists;
  bool FLayout1024;
  bool FShowListColumns = false;
  bool FSpaceHeld = false;
  bool FUpdatingSlider = false;
  std::unique_ptr<TStringList> FPlayed;
  std::unique_ptr<TImageList> FStateImages;
  std::array<std::unique_ptr<THeaderColumns>, 6> FSets;  // Play1 Play2 Play3 Ripper File File2
  TCoolMenu* FColumnPopup = nullptr;
  int32_t FMenuList = -1, FMenuColumn = -1;
  TDrawCache FCache;
  TResize FResize;
  std::array<int32_t, 4> FHeaderCount{-1, -1, -1, -1};  // the line count each header drew
};
