#pragma once
// The lists as a window shows them: the list boxes with their headers and scroll
// controls, the archive's trees, the lists' and the trees' pop-up menus and dragging
// lines between them, bound to the list views and the list operations over the archive.
// The pane is the lists' side of TListHost and TListViewHost; the window that makes it
// derives from it, places the lists and answers what only it knows (the decks, the
// monitor, its dialogs and its menus' look).
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lists/ListHost.h"
#include "lists/ListViewBinding.h"
#include "lists/ListViews.h"
#include "lists/MainLists.h"
#include "titles/Archive.h"
#include "vcl/Controls.h"

class TBitmap;
class TCoolMenu;
class TCustomForm;
class TMMBitmapSlider;
class TMMGroupList;
class TMMListBox;
class TObject;
class TPaintBox;
class TPopupMenu;
class TTimer;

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
  // The header shows the split cursor over a column border it can size.
  void SetHeaderCursor(int32_t ListIndex, TCursor Cursor) override;
  // The headers' display is a setting: it is saved with the others.
  void StoreShowListColumns(bool Value) override;

  // The abortable progress dialog of adding titles and reading list files: it shows the
  // names of the files taken; its Cancel stops the operation after the current one.
  void BeginAddProgress() override;
  void AddProgress(const std::string& FileName) override;
  void EndAddProgress() override;
  bool AbortRequested() override { return FAbort; }
  void SetAbortRequested(bool Value) override { FAbort = Value; }
  // The user aborted the operation whose progress dialog is open; false while none is.
  bool ProgressAborted() const;
  // The path of the first entry of the group tree's lists, node by node, whose file has
  // the name FileName; empty for none.
  std::string GroupListsPath(const std::string& FileName);

  // The archive (ListsPaneArchive.cpp): read from the data folder at start (the file list shows the selected
  // group, a first start gets the default group) and written back at close when it
  // changed. Nothing without a data folder.
  void ReadArchive();
  bool SaveArchive() override;
  void ReloadArchive() override;
  // A new title of the ripper (a rip or an encoded file) in the archive: in the group
  // Group, created when missing, its sub-group SubGroup, created when missing; a line of
  // the same path is replaced. The archive is saved and its views refreshed.
  void AddArchiveTitle(const std::string& Group, const std::string& SubGroup, const std::string& Line);
  // The history of played titles: the day's folder under "PLAYED SONGS" in the play-list
  // tree (made when missing) takes a line; the lines it holds (none without it).
  void AddPlayedHistory(const std::string& Line);
  std::vector<std::string> PlayedHistory();

  // Where a pop-up menu opens at a screen point: its own Popup by default (a modal loop);
  // tests take it.
  std::function<void(TPopupMenu* Menu, int32_t X, int32_t Y)> ShowPopup;

  // The lists' sliders and scroll buttons (ListsPaneScroll.cpp): each list box has a
  // slider at its right edge between its up and down buttons; the trees share one slider.
  TMMBitmapSlider* ListSlider(int32_t ListIndex) const;
  void SetListSlider(int32_t ListIndex, int32_t Max, int32_t Position) override;
  int32_t ListSliderPosition(int32_t ListIndex) override;
  // The lists' pop-up menu (ListsPaneMenu.cpp): the list and entry it opened for (-1 below the last entry),
  // and whether a deck's control opened it.
  TCoolMenu* ListPopup() const { return FListPopup; }
  int32_t PopupList() const { return FPopupList; }
  int32_t PopupIndex() const { return FPopupIndex; }
  void ListMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void ListPopupPopup(TObject* Sender);
  // "Load..." of the window's menu, opened on a list or a deck's read-out.
  void LoadFromMainPopup(TComponent* On);

  // Dragging lines between the lists (ListsPaneDrag.cpp): a press on an entry starts a drag once the mouse
  // moves; while it runs the 50 ms drag timer scrolls a list left near its edge and the
  // drop marker shows where the lines would go (the row above which, -1 none).
  void ListMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void ListStartDrag(TObject* Sender, TDragObject*& DragObject);
  void ListDragOver(TObject* Sender, TObject* Source, int32_t X, int32_t Y, TDragState State, bool& Accept);
  void ListDragDrop(TObject* Sender, TObject* Source, int32_t X, int32_t Y);
  void ListEndDrag(TObject* Sender, TObject* Target, int32_t X, int32_t Y);
  void DragTimerTimer(TObject* Sender);
  TTimer* DragTimer() const { return FDragTimer; }
  int32_t DropMarkerList() const { return FMarkerList; }
  int32_t DropMarkerRow() const { return FMarkerRow; }

  // The archive's trees beside the file list (ListsPaneTrees.cpp): the group tree, the
  // sorted archive tree and the play-list tree as group lists over the archive's own
  // trees, one of them shown at a time under the trees' header; the file list shows the
  // selected node of the shown tree. Their pop-up menu opens for the node under the mouse.
  TMMGroupList* Tree(int32_t ListIndex) const;
  TPaintBox* TreeHeader() const { return FTreeHeader; }
  TPopupMenu* GroupsPopup() const { return FGroupsPopup; }
  int32_t GroupsPopupList() const { return FGroupsPopupList; }
  int32_t GroupsPopupIndex() const { return FGroupsPopupIndex; }
  // Shows one tree (4 to 6) in place of the others and the node it has selected.
  void ShowTree(int32_t ListIndex);
  // Where an input box runs (caption, prompt, value): the platform's by default.
  std::function<bool(const std::string& Caption, const std::string& Prompt, std::string& Value)> RunInputBox;
  void TreeMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void GroupsPopupPopup(TObject* Sender);
  // Expands or collapses one node with every node below it ("Expand", "Collapse" of the
  // trees' menu); false when the item has no sub-nodes.
  bool ExpandNode(int32_t Tree, int32_t Item, bool Expand);
  // The trees' scroll events: the shown tree's slider follows its rows.
  void GroupListUpdateScrolling(TObject* Sender);
  // A tree's nodes, one line each, indented by a tab per level below the top.
  std::vector<std::string> TreeLines(int32_t Tree);

  // TListHost and TListViewHost, the trees.
  bool PlayListsVisible() override;
  bool ArchivListVisible() override;
  bool TreeNodeSelected() override;
  TStrings* NodeTitleListAt(int32_t Tree, int32_t X, int32_t Y) override;
  TStrings* SelectedNodeTitles(int32_t Tree) override;
  void BeginTreeUpdate(int32_t Tree) override;
  void EndTreeUpdate(int32_t Tree) override;
  void ShowGroup(int32_t Tree) override;
  void AddGroupToList(int32_t Tree, TListControl* List, int32_t Index) override;
  bool TreeVisible(int32_t Tree) override;
  void RepaintTree(int32_t Tree) override;
  bool InputText(int32_t CaptionId, int32_t PromptId, std::string& Value) override;
  void ProgressStep(const std::string& Text) override;
  void SelectTreeNode(int32_t Tree, int32_t Item, int32_t TopRow) override;
  int32_t TreeVisibleRows(int32_t Tree) override;
  int32_t ActiveGroupTree() override;
  bool TreeFocused(int32_t Tree) override;
  void FocusTree(int32_t Tree) override;
  int32_t TreeNodeCount(int32_t Tree) override;
  int32_t TreeExpandedCount(int32_t Tree) override;
  void ExpandAllNodes(int32_t Tree, bool Expand) override;
  int32_t TreeTopRow(int32_t Tree) override;
  void SetTreeTopRow(int32_t Tree, int32_t Row) override;
  bool ToggleSelectedNode(int32_t Tree) override;
  int32_t SelectedNode(int32_t Tree) override;

 protected:
  // The window's part: where the trees stand (a place given in the window's design
  // coordinates, made relative to the control returned), and a menu made ready in the
  // window's look before it opens.
  virtual TWinControl* TreePlace(int32_t& Left, int32_t& Top) = 0;
  virtual void PrepareMenu(TPopupMenu* Menu) = 0;
  // The window's own menu, which opens below a list's last entry (nil for none).
  virtual TPopupMenu* WindowMenu() = 0;
  // The ripper list took titles from its menu.
  virtual void RipperListFilled() = 0;
  // "Remove" for the title of a deck whose read-out opened the menu: the deck lets it go.
  virtual void EjectDeckTitle(int32_t Deck) = 0;

  void BuildListPopup();
  TListControl* PopupControl() const { return Control(FPopupList); }
  bool PopupFromDeck() const;
  // The deck the menu acts for: the list's own, or the deck whose read-out opened it.
  int32_t PopupDeck() const;
  void menLoadPlayerClick(TObject* Sender);
  void menPlayFileClick(TObject* Sender);
  void menLoadFilesClick(TObject* Sender);
  void menRemoveFilesClick(TObject* Sender);
  void menDeleteFilesClick(TObject* Sender);
  void menFileInfoClick(TObject* Sender);
  void menListCopyFileClick(TObject* Sender);
  void menListMoveFileClick(TObject* Sender);
  void menSwapArtistTitleClick(TObject* Sender);
  void menResetCuesClick(TObject* Sender);
  void menResetFadesClick(TObject* Sender);
  void menResetPlayCounterClick(TObject* Sender);
  void menListPrintClick(TObject* Sender);
  void menEditFileClick(TObject* Sender);
  void menBPMCountClick(TObject* Sender);
  void menListNormalizeClick(TObject* Sender);
  void menListDecodeMP3Click(TObject* Sender);
  void menListSearchClick(TObject* Sender);
  // The pane's events of a list box: the menu, and dragging lines.
  void BindListBox(TMMListBox* Box);
  // What a drag part is: a list box or tree of the pane, or anything else.
  TDragPart PartOf(TObject* Control, int32_t X = -1, int32_t Y = -1) const;
  TControl* DragControl(int32_t ListIndex) const;
  void ShowDropMarker(int32_t List, int32_t Row);
  void XorDropMarker();
  void SetSourceCursor(int32_t Cursor);

  // Switches the archive view between the groups and the sorted tree (the play-list tree
  // only takes the setting).
  void ToggleGroupsSorted(int32_t Tree);
  // The trees, their header and their menu.
  void MakeTrees();
  void BuildGroupsPopup();
  void TreeClick(TObject* Sender);
  void TreeKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
  void TreeKeyUp(TObject* Sender, WORD& Key, TShiftState Shift);
  void TreeKeyPress(TObject* Sender, char& Key);
  void TreeWheelDown(TObject* Sender, TShiftState Shift, TPoint MousePos, bool& Handled);
  void TreeWheelUp(TObject* Sender, TShiftState Shift, TPoint MousePos, bool& Handled);
  void TreeStartDrop(TObject* Sender);
  void TreeFileDrop(TObject* Sender, const std::string& FileName);
  void TreeStopDrop(TObject* Sender);
  void TreeHeaderPaint(TObject* Sender);
  void TreeHeaderClick(TObject* Sender);
  void TreeHeaderDblClick(TObject* Sender);
  void TreeHeaderMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void TreeFocusChanged(TObject* Sender);
  void menGroupsClick(TObject* Sender);
  int32_t TreeIndexOf(TObject* Sender) const;
  // A tree as a drag's part: the node at a point of it, or (no point) its selected node.
  TDragPart TreePart(int32_t Tree, int32_t X, int32_t Y) const;
  void TreeMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);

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
  bool FAddProgressShown = false;
  bool FArchiveRead = false;

  std::array<TMMGroupList*, 3> FTrees{};
  TPaintBox* FTreeHeader = nullptr;
  TPopupMenu* FGroupsPopup = nullptr;
  int32_t FGroupsPopupList = -1;
  int32_t FGroupsPopupIndex = -1;
  bool FProgressShown = false;
  TCoolMenu* FListPopup = nullptr;
  int32_t FPopupList = -1;
  int32_t FPopupIndex = -1;
  // The list or tree a drag started from, -1 none.
  int32_t FDragSource = -1;
  TTimer* FDragTimer = nullptr;
  int32_t FDragLeft = -1;
  int32_t FMarkerList = -1;
  int32_t FMarkerRow = -1;

  std::array<TMMBitmapSlider*, 5> FSliders{};  // lists 0 to 3, then the trees'
  std::array<std::array<TControl*, 2>, 4> FScrollButtons{};
  std::array<TKeyEvent, 4> FListKeyUp{};
};
