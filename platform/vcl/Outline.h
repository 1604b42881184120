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
