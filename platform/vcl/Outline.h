#pragma once
// The node model of the outline control, without a window: the tree behind the
// archive's group, play-list and sorted trees.
//
// Items are numbered 1 to ItemCount in depth-first order (a node, its sub-nodes, then
// its next sibling); item 0 is the invisible root, whose children are the top-level
// nodes (level 1). Each node has a text, a data pointer the model does not own
// (OnDeletion reports each node as it goes), an expanded flag, a parent and children.
// Nesting is limited to 256 levels.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rtl/Classes.h"
#include "rtl/Delegate.h"
#include "vcl/Grids.h"

MM_DECLARE_EXCEPTION(EOutlineError, Exception);
inline constexpr const char* SOutlineMaxLevels = "Maximum outline depth exceeded";
inline constexpr const char* SOutlineLongLine = "Line too long";
inline constexpr const char* SOutlineFileLoad = "File load error";
inline constexpr int32_t OutlineMaxLevels = 256;
inline constexpr size_t OutlineLineBuffer = 4096;

class TOutlineModel;

class TOutlineNode {
 public:
  const std::string& Text() const { return FText; }
  void SetText(const std::string& Value) { FText = Value; }
  void* Data() const { return FData; }
  void SetData(void* Value) { FData = Value; }
  bool Expanded() const { return FExpanded; }
  void SetExpanded(bool Value) { FExpanded = Value; }
  void Expand() { FExpanded = true; }
  void Collapse() { FExpanded = false; }
  // Expands or collapses this node and every node below it.
  void FullExpand();
  void FullCollapse();
  // 1 for a top-level node, 0 for the root.
  int32_t Level() const;
  TOutlineNode* Parent() const { return FParent; }
  bool HasItems() const { return !FChildren.empty(); }
  int32_t ChildCount() const { return int32_t(FChildren.size()); }
  TOutlineNode* Child(int32_t Index) const { return FChildren[size_t(Index)].get(); }
  TOutlineNode* GetFirstChild() const { return FChildren.empty() ? nullptr : FChildren.front().get(); }
  TOutlineNode* GetLastChild() const { return FChildren.empty() ? nullptr : FChildren.back().get(); }
  // The sibling after Child, none for the last.
  TOutlineNode* GetNextChild(const TOutlineNode* Child) const;
  TOutlineNode* GetPrevChild(const TOutlineNode* Child) const;
  // The position among the parent's children.
  int32_t SiblingIndex() const;
  // The item number (0 for the root).
  int32_t Index() const;
  // The texts from the top-level node down, joined by the model's item separator.
  std::string FullPath() const;
  TOutlineModel* Owner() const { return FOwner; }

 private:
  friend class TOutlineModel;
  std::string FText;
  void* FData = nullptr;
  bool FExpanded = false;
  TOutlineNode* FParent = nullptr;
  TOutlineModel* FOwner = nullptr;
  std::vector<std::unique_ptr<TOutlineNode>> FChildren;
  int32_t FIndex = 0;
};

using TOutlineNodeEvent = TDelegate<void(TOutlineNode* Node)>;

class TOutlineModel {
 public:
  TOutlineModel();
  ~TOutlineModel();
  TOutlineModel(const TOutlineModel&) = delete;
  TOutlineModel& operator=(const TOutlineModel&) = delete;

  int32_t ItemCount();
  // Item 0 is the root; none outside 0..ItemCount.
  TOutlineNode* Items(int32_t Index);
  TOutlineNode* Root() { return FRoot.get(); }

  // A new node as the last sibling of item Index (0: the last top-level node).
  int32_t Add(int32_t Index, const std::string& Text, void* Data = nullptr);
  // A new node as the last child of item Index (0: the root).
  int32_t AddChild(int32_t Index, const std::string& Text, void* Data = nullptr);
  // A new node before item Index (0: the last top-level node).
  int32_t Insert(int32_t Index, const std::string& Text, void* Data = nullptr);
  // The same by node; raise EOutlineError beyond 256 levels.
  TOutlineNode* AddChildNode(TOutlineNode* Parent, const std::string& Text, void* Data = nullptr);
  TOutlineNode* InsertNode(TOutlineNode* Before, const std::string& Text, void* Data = nullptr);
  // Moves a node with its sub-nodes to be the last child of NewParent, or, with
  // Before, in front of it under Before's parent. False when the move would put a
  // node below itself or too deep.
  bool MoveNode(TOutlineNode* Node, TOutlineNode* NewParent, TOutlineNode* Before = nullptr);
  // Deletes a node with its sub-nodes, the deepest and the last first.
  void Delete(int32_t Index);
  void DeleteNode(TOutlineNode* Node);
  void Clear();
  // The first item in item order whose text equals Text (case counts); 0 when none.
  int32_t GetTextItem(const std::string& Text);
  int32_t SelectedItem();
  void SetSelectedItem(int32_t Index);
  TOutlineNode* SelectedNode() const { return FSelected; }
  void SetSelectedNode(TOutlineNode* Node) { FSelected = Node; }
  void FullExpand();
  void FullCollapse();
  // Expanded nodes below the root.
  int32_t GetExpandedCount();

  const std::string& ItemSeparator() const { return FItemSeparator; }
  void SetItemSeparator(const std::string& Value) { FItemSeparator = Value; }

  // The outline text of the index files: one node per line, its depth in leading tabs.
  // A line beyond the 4096-byte buffer raises "Line too long", one more than one level
  // deeper than the line before "File load error", a file that cannot be read "File
  // load error"; the nodes read before stay.
  void LoadFromFile(const std::string& FileName);
  void LoadFromText(const std::string& Text);
  // The outline text of the tree, lines ended by CR LF.
  std::string OutlineText();

  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate() {
    if (FUpdateCount > 0) --FUpdateCount;
  }
  bool IsUpdating() const { return FUpdateCount > 0; }
  int32_t UpdateCount() const { return FUpdateCount; }

  // Told for every node just before it is deleted (also by Clear).
  TOutlineNodeEvent OnDeletion;

 private:
  friend class TOutlineNode;
  void Changed() { FDirty = true; }
  void Reindex();
  void CheckDepth(int32_t Level);
  TOutlineNode* NewNode(TOutlineNode* Parent, size_t Position, const std::string& Text, void* Data);
  void Deleting(TOutlineNode* Node);

  std::unique_ptr<TOutlineNode> FRoot;
  std::vector<TOutlineNode*> FFlat;  // item order, the root at 0
  bool FDirty = true;
  TOutlineNode* FSelected = nullptr;
  std::string FItemSeparator = "\\";
  int32_t FUpdateCount = 0;
};

// ---------------------------------------------------------------------------------
// The outline control: the nodes of a TOutlineModel in a grid, one row for each node
// whose parents are all expanded, in item order. The current row is the model's
// selected node. A click on plus or minus, a double click and the keys "+", "-" and
// "*" expand and collapse; the pictures are the platform's own unless replaced.
//
// Nodes changed directly through the model (TOutlineNode::Expand, Add ...) show after
// UpdateRows, which painting and the control's own operations call.
//
// Threads: the main thread.

enum TOutlineStyle { osText, osPlusMinusText, osPictureText, osPlusMinusPictureText, osTreeText, osTreePictureText };
enum TOutlineOption { ooDrawTreeRoot, ooDrawFocusRect, ooStretchBitmaps };
using TOutlineOptions = TSet<TOutlineOption>;
enum TOutlineType { otStandard, otOwnerDraw };
using TOutlineEvent = TDelegate<void(TObject* Sender, int32_t Index)>;

class TCustomOutline : public TCustomGrid {
  MM_DECLARE_CLASS(TCustomOutline, TCustomGrid)
 public:
  explicit TCustomOutline(TComponent* AOwner);
  ~TCustomOutline() override;

  TOutlineModel& Model() { return *FModel; }
  // Shows the nodes of another model, which outlives the control or is handed back
  // (nil: the control's own nodes again). The rows are counted anew.
  void SetModel(TOutlineModel* Value);
  // Items by 1-based item index (0 is the invisible root).
  TOutlineNode* Items(int32_t Index) { return FModel->Items(Index); }
  int32_t ItemCount() { return FModel->ItemCount(); }
  int32_t Add(int32_t Index, const std::string& Text, void* Data = nullptr);
  int32_t AddChild(int32_t Index, const std::string& Text, void* Data = nullptr);
  int32_t Insert(int32_t Index, const std::string& Text, void* Data = nullptr);
  void Delete(int32_t Index);
  void Clear();
  int32_t GetTextItem(const std::string& Text) { return FModel->GetTextItem(Text); }
  // The item on the current row; 0 when there is none. Setting one expands its parents.
  int32_t SelectedItem();
  void SetSelectedItem(int32_t Index);
  void FullExpand();
  void FullCollapse();
  // The item at a client point; 0 when no item is there.
  int32_t GetItem(int32_t X, int32_t Y);
  // No painting while an update is open; the rows are counted again at its end.
  void BeginUpdate();
  void EndUpdate();
  int32_t UpdateCount() const { return FModel->UpdateCount(); }
  // Counts the rows again after the model was changed directly.
  void UpdateRows();
  // The row of a node that shows, -1 otherwise; the node of a row, null outside.
  int32_t NodeRow(TOutlineNode* Node);
  TOutlineNode* RowNode(int32_t ARow);
  // Expands or collapses a node, telling OnExpand or OnCollapse.
  void Expand(TOutlineNode* Node);
  void Collapse(TOutlineNode* Node);

  TOutlineStyle OutlineStyle() const { return FOutlineStyle; }
  void SetOutlineStyle(TOutlineStyle Value);
  TOutlineOptions Options() const { return FOptions; }
  void SetOptions(TOutlineOptions Value);
  TOutlineType Style() const { return FStyle; }
  void SetStyle(TOutlineType Value);
  int32_t ItemHeight() const { return FDefaultRowHeight; }
  void SetItemHeight(int32_t Value) { SetDefaultRowHeight(Value); }
  TBitmap* PicturePlus() const { return FPictures[0]; }
  TBitmap* PictureMinus() const { return FPictures[1]; }
  TBitmap* PictureOpen() const { return FPictures[2]; }
  TBitmap* PictureClosed() const { return FPictures[3]; }
  TBitmap* PictureLeaf() const { return FPictures[4]; }
  void SetPicturePlus(TBitmap* Value) { SetPicture(0, Value); }
  void SetPictureMinus(TBitmap* Value) { SetPicture(1, Value); }
  void SetPictureOpen(TBitmap* Value) { SetPicture(2, Value); }
  void SetPictureClosed(TBitmap* Value) { SetPicture(3, Value); }
  void SetPictureLeaf(TBitmap* Value) { SetPicture(4, Value); }
  const std::string& ItemSeparator() const { return FModel->ItemSeparator(); }
  void SetItemSeparator(const std::string& Value) { FModel->SetItemSeparator(Value); }

  TOutlineEvent OnExpand;
  TOutlineEvent OnCollapse;
  // The scroll bar's two changes, by whatever moved them (the bar, keys, the wheel, a
  // selection brought into view, code): the first row shown moved, and the number of rows
  // changed (nodes expanded, collapsed, added or removed). Both come after the rows are
  // counted, never in the middle of it.
  TNotifyEvent OnTopRowChanged;
  TNotifyEvent OnRowCountChanged;
  // The owner-drawn style's rows: Index is the row.
  TDrawItemEvent OnDrawItem;

 protected:
  void DrawCell(int32_t ACol, int32_t ARow, const TRect& ARect, TGridDrawState AState) override;
  bool SelectCell(int32_t ACol, int32_t ARow) override;
  void Paint() override;
  void KeyDown(WORD& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void DblClick() override;
  void TopLeftChanged() override;

  // Where a node's row puts things (the layout of the six styles), for descendants
  // that draw cells themselves. Left: the row's left edge.
  struct TNodeLayout {
    int32_t X = 0;           // the node's indent
    int32_t PlusMinus = -1;  // left of the plus or minus square, -1 for none
    int32_t Picture = -1;    // left of the open, closed or leaf square, -1 for none
    int32_t Box = 0;         // left of the selection box
    int32_t Text = 0;        // left of the text
    int32_t Focus = 0;       // left of the focus frame
    bool Tree = false;       // tree lines
  };
  TNodeLayout Layout(TOutlineNode* Node, int32_t Left);
  // The open, closed or leaf picture of a node.
  virtual TBitmap* NodePicture(TOutlineNode* Node);
  // A picture in a square one row high from Left: its transparent colour left out,
  // stretched into the square with ooStretchBitmaps, else clipped and centred upright.
  void DrawPicture(TBitmap* Picture, int32_t Left, const TRect& Row);
  // The tree lines of a node's row in the pen colour Color.
  void DrawTreeLines(TOutlineNode* Node, const TRect& Row, TColor Color);
  bool DrawsRoot() const;

 private:
  void SetPicture(int Index, TBitmap* Value);
  void AddVisible(TOutlineNode* Node);

  TOutlineModel FOwnModel;
  TOutlineModel* FModel = &FOwnModel;
  std::vector<TOutlineNode*> FRows;
  // Set while the rows are counted: a top row moved meanwhile is told at the end.
  bool FCountingRows = false;
  bool FTopMoved = false;
  TOutlineStyle FOutlineStyle = osTreePictureText;
  TOutlineOptions FOptions{ooDrawTreeRoot, ooDrawFocusRect};
  TOutlineType FStyle = otStandard;
  TBitmap* FPictures[5] = {};
};

class TOutline : public TCustomOutline {
  MM_DECLARE_CLASS(TOutline, TCustomOutline)
 public:
  explicit TOutline(TComponent* AOwner) : TCustomOutline(AOwner) {}
};
