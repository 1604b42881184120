/*
 * Keeps a tree of text nodes and shows its open part as the rows of a grid. The model owns the
 * nodes through child lists below a hidden root, numbers them depth first and renumbers them on
 * demand once its dirty flag is set. The control flattens what is expanded into a row list, and
 * drawing, mouse and key handling turn rows into nodes through that list, so it has to be rebuilt
 * after the tree changes and before a row is used. The selection is kept in the model, and the
 * grid's current row is made to follow it.
 */
#include "vcl/Outline.h"

#include <algorithm>

#include "rtl/Text.h"
#include "win/Files.h"
#include "win/Resources.h"

// Marks leaves as expanded too, so the flag alone does not mean that a node has children showing.
// The recursion goes as deep as the tree, which the model limits to OutlineMaxLevels.
void TOutlineNode::FullExpand() {
  FExpanded = true;
  for (auto& child : FChildren) child->FullExpand();
}

void TOutlineNode::FullCollapse() {
  FExpanded = false;
  for (auto& child : FChildren) child->FullCollapse();
}

// Counts the steps up to the root: the root is level 0 and its children are level 1.
int32_t TOutlineNode::Level() const {
  int32_t level = 0;
  for (const TOutlineNode* n = this; n->FParent; n = n->FParent) ++level;
  return level;
}

// Null both for the last child and for a node that is not a child of this one.
TOutlineNode* TOutlineNode::GetNextChild(const TOutlineNode* Child) const {
  for (size_t i = 0; i < FChildren.size(); ++i)
    if (FChildren[i].get() == Child) return i + 1 < FChildren.size() ? FChildren[i + 1].get() : nullptr;
  return nullptr;
}

// The scan starts at 1 because the first child has nothing before it; that case and a foreign node
// both end in null.
TOutlineNode* TOutlineNode::GetPrevChild(const TOutlineNode* Child) const {
  for (size_t i = 1; i < FChildren.size(); ++i)
    if (FChildren[i].get() == Child) return FChildren[i - 1].get();
  return nullptr;
}

int32_t TOutlineNode::SiblingIndex() const {
  if (!FParent) return 0;
  for (size_t i = 0; i < FParent->FChildren.size(); ++i)
    if (FParent->FChildren[i].get() == this) return int32_t(i);
  return -1;
}

// The stored number may be stale after a change to the tree, so a dirty owner renumbers all its
// nodes before it is read.
int32_t TOutlineNode::Index() const {
  if (FOwner && FOwner->FDirty) FOwner->Reindex();
  return FIndex;
}

// The root adds nothing to the path, so a top-level node gives its bare text: "a" holding "b"
// gives "a", the separator, "b". The test for the root's own child keeps a top-level node with
// empty text apart from the root, so below such a node "b" still gets its leading separator.
std::string TOutlineNode::FullPath() const {
  if (!FParent) return std::string();
  std::string parent = FParent->FullPath();
  return parent.empty() && !FParent->FParent ? FText
                                             : parent + (FOwner ? FOwner->FItemSeparator : std::string("\\")) + FText;
}

// ---------------------------------------------------------------------------------

TOutlineModel::TOutlineModel() : FRoot(std::make_unique<TOutlineNode>()) { FRoot->FOwner = this; }

// Goes through Clear so that OnDeletion still runs for the remaining nodes while the model's
// members exist.
TOutlineModel::~TOutlineModel() { Clear(); }

// Numbers the nodes in the order they would be read from top to bottom, with the root at 0. A root
// holding A (with child A1) and B gives A 1, A1 2, B 3.
void TOutlineModel::Reindex() {
  FFlat.clear();
  std::vector<TOutlineNode*> stack{FRoot.get()};
  while (!stack.empty()) {
    TOutlineNode* node = stack.back();
    stack.pop_back();
    node->FIndex = int32_t(FFlat.size());
    FFlat.push_back(node);
    // Pushed from last to first, so the first child is popped next and its whole subtree is
    // numbered before its sibling.
    for (size_t i = node->FChildren.size(); i-- > 0;) stack.push_back(node->FChildren[i].get());
  }
  FDirty = false;
}

// The root sits in FFlat as entry 0 and is not counted, so valid item numbers run from 1 to this
// count.
int32_t TOutlineModel::ItemCount() {
  if (FDirty) Reindex();
  return int32_t(FFlat.size()) - 1;
}

// Index 0 gives the root; a number out of range gives null instead of an error.
TOutlineNode* TOutlineModel::Items(int32_t Index) {
  if (FDirty) Reindex();
  return Index >= 0 && size_t(Index) < FFlat.size() ? FFlat[size_t(Index)] : nullptr;
}

void TOutlineModel::CheckDepth(int32_t Level) {
  if (Level > OutlineMaxLevels) throw EOutlineError(SOutlineMaxLevels);
}

// The depth is checked before anything is made, so a throw leaves the tree as it was. A Position
// past the end appends.
TOutlineNode* TOutlineModel::NewNode(TOutlineNode* Parent, size_t Position, const std::string& Text, void* Data) {
  CheckDepth(Parent->Level() + 1);
  auto node = std::make_unique<TOutlineNode>();
  node->FText = Text;
  node->FData = Data;
  node->FParent = Parent;
  node->FOwner = this;
  // Taken now because the move below leaves the local pointer empty.
  TOutlineNode* raw = node.get();
  Parent->FChildren.insert(Parent->FChildren.begin() + std::ptrdiff_t(std::min(Position, Parent->FChildren.size())),
                           std::move(node));
  Changed();
  return raw;
}

TOutlineNode* TOutlineModel::AddChildNode(TOutlineNode* Parent, const std::string& Text, void* Data) {
  if (!Parent) Parent = FRoot.get();
  return NewNode(Parent, Parent->FChildren.size(), Text, Data);
}

// With no node to insert before, or with the root, the new node goes to the end of the top level.
TOutlineNode* TOutlineModel::InsertNode(TOutlineNode* Before, const std::string& Text, void* Data) {
  if (!Before || !Before->FParent) return AddChildNode(FRoot.get(), Text, Data);
  return NewNode(Before->FParent, size_t(Before->SiblingIndex()), Text, Data);
}

// Appends after the last sibling of the given item. The result is the number after renumbering,
// and items behind the new one have moved up: with A 1, A1 2, B 3, AddChild(1) returns 3 and B
// becomes 4.
int32_t TOutlineModel::Add(int32_t Index, const std::string& Text, void* Data) {
  TOutlineNode* at = Items(Index);
  if (!at) throw EOutlineError("Invalid outline index");
  // Index 0 is the root, which has no parent, so it stands for the top level.
  TOutlineNode* parent = Index == 0 ? FRoot.get() : at->FParent;
  return AddChildNode(parent, Text, Data)->Index();
}

int32_t TOutlineModel::AddChild(int32_t Index, const std::string& Text, void* Data) {
  TOutlineNode* at = Items(Index);
  if (!at) throw EOutlineError("Invalid outline index");
  return AddChildNode(at, Text, Data)->Index();
}

int32_t TOutlineModel::Insert(int32_t Index, const std::string& Text, void* Data) {
  TOutlineNode* at = Items(Index);
  if (!at) throw EOutlineError("Invalid outline index");
  if (Index == 0) return AddChildNode(FRoot.get(), Text, Data)->Index();
  return InsertNode(at, Text, Data)->Index();
}

// Before, when given, decides the parent and overrides NewParent; a null NewParent means the top
// level. The refusals all come before the first change, so a false result leaves the tree
// untouched.
bool TOutlineModel::MoveNode(TOutlineNode* Node, TOutlineNode* NewParent, TOutlineNode* Before) {
  if (!Node || !Node->FParent) return false;
  if (Before) NewParent = Before->FParent;
  if (!NewParent) NewParent = FRoot.get();
  // A node cannot go below itself: the subtree would be cut off from the root.
  for (TOutlineNode* p = NewParent; p; p = p->FParent)
    if (p == Node) return false;
  // Measures how many levels the moved subtree spans, counting Node as 1. A node with one level of
  // children spans 2, so under a parent at level 3 its deepest node lands on level 5.
  int32_t depth = 0;
  std::vector<std::pair<const TOutlineNode*, int32_t>> stack{{Node, 1}};
  while (!stack.empty()) {
    auto [n, d] = stack.back();
    stack.pop_back();
    depth = std::max(depth, d);
    for (auto& c : n->FChildren) stack.push_back({c.get(), d + 1});
  }
  if (NewParent->Level() + depth > OutlineMaxLevels) return false;
  auto& from = Node->FParent->FChildren;
  auto it = std::find_if(from.begin(), from.end(), [&](const auto& p) { return p.get() == Node; });
  // Ownership is taken out of the list first, since erasing an entry that still held the node
  // would destroy it and its subtree.
  std::unique_ptr<TOutlineNode> owned = std::move(*it);
  from.erase(it);
  // Looked up after the erase, because leaving the same list shifts the later siblings. Moving A
  // before C in A, B, C finds C at 1 and gives B, A, C.
  size_t position = Before ? size_t(Before->SiblingIndex()) : NewParent->FChildren.size();
  Node->FParent = NewParent;
  NewParent->FChildren.insert(NewParent->FChildren.begin() + std::ptrdiff_t(position), std::move(owned));
  Changed();
  return true;
}

// Announces a subtree bottom up, last child first, while its nodes still exist, and drops the
// selection before the handler hears of that node.
void TOutlineModel::Deleting(TOutlineNode* Node) {
  for (size_t i = Node->FChildren.size(); i-- > 0;) Deleting(Node->FChildren[i].get());
  if (FSelected == Node) FSelected = nullptr;
  if (OnDeletion) OnDeletion(Node);
}

void TOutlineModel::DeleteNode(TOutlineNode* Node) {
  if (!Node || !Node->FParent) return;
  Deleting(Node);
  // The nodes are freed here: erasing the owning entry destroys Node and everything below it.
  auto& siblings = Node->FParent->FChildren;
  // Trees are cleared from their last node on: look from the end.
  auto it = std::find_if(siblings.rbegin(), siblings.rend(), [&](const auto& p) { return p.get() == Node; });
  // A reverse iterator's base lies one past its element, so stepping on by one first makes base
  // the matching entry itself.
  if (it != siblings.rend()) siblings.erase(std::next(it).base());
  Changed();
}

void TOutlineModel::Delete(int32_t Index) {
  if (Index > 0) DeleteNode(Items(Index));
}

void TOutlineModel::Clear() {
  while (FRoot->HasItems()) DeleteNode(FRoot->GetLastChild());
  FSelected = nullptr;
}

// Returns the first exact match in numbering order, or 0 for none. ItemCount has already brought
// FFlat up to date for the loop.
int32_t TOutlineModel::GetTextItem(const std::string& Text) {
  int32_t n = ItemCount();
  for (int32_t i = 1; i <= n; ++i)
    if (FFlat[size_t(i)]->FText == Text) return i;
  return 0;
}

int32_t TOutlineModel::SelectedItem() { return FSelected ? FSelected->Index() : 0; }

// 0, a negative number or one out of range clears the selection.
void TOutlineModel::SetSelectedItem(int32_t Index) { FSelected = Index > 0 ? Items(Index) : nullptr; }

void TOutlineModel::FullExpand() {
  for (auto& child : FRoot->FChildren) child->FullExpand();
}

void TOutlineModel::FullCollapse() {
  for (auto& child : FRoot->FChildren) child->FullCollapse();
}

// Goes by the flag alone, so expanded leaves and expanded nodes inside a closed parent count as
// well.
int32_t TOutlineModel::GetExpandedCount() {
  int32_t n = ItemCount(), count = 0;
  for (int32_t i = 1; i <= n; ++i) count += FFlat[size_t(i)]->FExpanded;
  return count;
}

// Reads one node per line, with leading tabs giving its depth. The nodes are added behind those
// already in the model, and an error thrown at a later line leaves the earlier ones in place.
void TOutlineModel::LoadFromText(const std::string& Text) {
  // Text from the first 0x1A byte on is dropped before decoding; without one, find returns npos
  // and the whole text is kept.
  std::string text = DecodeFileText(Text.substr(0, Text.find('\x1A')));
  TOutlineNode* previous = nullptr;
  int32_t previousDepth = -1;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = start;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    if (end - start > OutlineLineBuffer) throw EOutlineError(SOutlineLongLine);
    std::string line = text.substr(start, end - start);
    // A CR followed by LF counts as one line end, and either one alone also ends a line.
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    start = end + 1;
    if (line.empty()) continue;
    int32_t depth = 0;
    while (size_t(depth) < line.size() && line[size_t(depth)] == '\t') ++depth;
    // A line may be at most one level deeper than the one before. Starting previousDepth at -1
    // makes the first line begin at depth 0.
    if (depth > previousDepth + 1) throw EOutlineError(SOutlineFileLoad);
    TOutlineNode* parent = FRoot.get();
    if (depth > 0) {
      parent = previous;
      // Climbs from the previous node to the new line's parent. From depth 2 to depth 1 it takes
      // two steps, to depth 0; for a line one level deeper it takes none and the previous node is
      // the parent.
      for (int32_t d = previousDepth; d >= depth; --d) parent = parent->FParent;
    } else {
      parent = FRoot.get();
    }
    previous = AddChildNode(parent, line.substr(size_t(depth)));
    previousDepth = depth;
  }
}

void TOutlineModel::LoadFromFile(const std::string& FileName) {
  std::string bytes;
  if (!ReadFileContents(FileName.c_str(), bytes)) throw EOutlineError(SOutlineFileLoad);
  LoadFromText(bytes);
}

// Writes the tabbed form that LoadFromText reads: a top-level node is at level 1 and gets no tab.
std::string TOutlineModel::OutlineText() {
  std::string text;
  int32_t n = ItemCount();
  for (int32_t i = 1; i <= n; ++i) {
    TOutlineNode* node = FFlat[size_t(i)];
    text.append(size_t(node->Level() - 1), '\t');
    text += node->FText;
    text += "\r\n";
  }
  return text;
}

// ---------------------------------------------------------------------------------
// The outline control.

MM_IMPLEMENT_CLASS(TCustomOutline)
MM_IMPLEMENT_CLASS(TOutline)

namespace {
// The order is fixed, because the drawing code picks pictures by number: 0 plus, 1 minus, 2 open,
// 3 closed, 4 leaf.
const char* const PictureNames[5] = {"OUTLINE_PLUS", "OUTLINE_MINUS", "OUTLINE_OPEN", "OUTLINE_CLOSED", "OUTLINE_LEAF"};
}  // namespace

TCustomOutline::TCustomOutline(TComponent* AOwner) : TCustomGrid(AOwner) {
  FDefaultRowHeight = 16;
  FRowCount = 0;
  for (int i = 0; i < 5; ++i) {
    FPictures[i] = new TBitmap;
    // A picture that does not load stays an empty bitmap, which DrawPicture skips.
    if (HBITMAP picture = LoadBitmap(nullptr, PictureNames[i])) FPictures[i]->SetHandle(picture);
    FPictures[i]->SetTransparent(true);
  }
}

TCustomOutline::~TCustomOutline() {
  // The window goes first, while the pictures its painting uses still exist.
  DestroyHandle();
  for (TBitmap* p : FPictures) delete p;
}

// Null returns to the control's own model. The old rows point into the previous model's nodes, so
// they are dropped before the new ones are counted.
void TCustomOutline::SetModel(TOutlineModel* Value) {
  if (!Value) Value = &FOwnModel;
  if (Value == FModel) return;
  FModel = Value;
  FRows.clear();
  FRow = 0;
  FTopRow = 0;
  UpdateRows();
  Invalidate();
}

// Index must be 0 to 4, in the order of PictureNames.
void TCustomOutline::SetPicture(int Index, TBitmap* Value) {
  FPictures[Index]->Assign(Value);
  FPictures[Index]->SetTransparent(true);
  Invalidate();
}

void TCustomOutline::SetOutlineStyle(TOutlineStyle Value) {
  if (FOutlineStyle == Value) return;
  FOutlineStyle = Value;
  Invalidate();
}

void TCustomOutline::SetOptions(TOutlineOptions Value) {
  if (FOptions == Value) return;
  FOptions = Value;
  Invalidate();
}

void TCustomOutline::SetStyle(TOutlineType Value) {
  if (FStyle == Value) return;
  FStyle = Value;
  Invalidate();
}

// During a row count the move is only noted; UpdateRows raises the event once the rows and the
// selection agree again.
void TCustomOutline::TopLeftChanged() {
  if (FCountingRows)
    FTopMoved = true;
  else if (OnTopRowChanged)
    OnTopRowChanged(this);
}

// Rebuilds FRows from the model, moves a hidden selection to a visible node, brings the grid's
// count and current row in line, and raises the events last.
void TCustomOutline::UpdateRows() {
  // A handler of the scroll events may count the rows again: this count is done by then.
  if (FCountingRows) return;
  FCountingRows = true;
  FTopMoved = false;
  const int32_t oldCount = FRowCount;
  FRows.clear();
  // Depth first without recursion: nesting may go 256 levels deep.
  std::vector<std::pair<TOutlineNode*, int32_t>> stack{{FModel->Root(), 0}};
  while (!stack.empty()) {
    // These names refer into the vector, and the emplace below may move its storage, so next is
    // advanced before it and neither name is used after it.
    auto& [node, next] = stack.back();
    if (next >= node->ChildCount()) {
      stack.pop_back();
      continue;
    }
    TOutlineNode* child = node->Child(next++);
    FRows.push_back(child);
    if (child->Expanded() && child->HasItems()) stack.emplace_back(child, 0);
  }
  // The selection stays on what shows: a node hidden by a collapse passes it up.
  TOutlineNode* selected = FModel->SelectedNode();
  // Walks all the way up, so the outermost closed ancestor wins: with A and its child A1 both
  // closed, a selection below A1 ends on A.
  for (TOutlineNode* p = selected ? selected->Parent() : nullptr; p && p != FModel->Root(); p = p->Parent())
    if (!p->Expanded()) selected = p;
  if (!selected && !FRows.empty()) selected = FRows.front();
  FModel->SetSelectedNode(selected);
  SetRowCount(int32_t(FRows.size()));
  int32_t row = NodeRow(selected);
  // A row of -1 means the tree is empty, and FRow then stays as it is. Both the old and the new
  // row are repainted, as the highlight leaves one for the other.
  if (row >= 0 && row != FRow) {
    InvalidateRow(FRow);
    FRow = row;
    InvalidateRow(FRow);
  }
  SetTopRow(FTopRow);
  FCountingRows = false;
  // Copied and reset before the handlers run, since a handler may call UpdateRows again and that
  // call uses the same flag.
  const bool topMoved = FTopMoved;
  FTopMoved = false;
  if (FRowCount != oldCount && OnRowCountChanged) OnRowCountChanged(this);
  if (topMoved && OnTopRowChanged) OnTopRowChanged(this);
}

// -1 for null, for the root and for a node inside a closed parent.
int32_t TCustomOutline::NodeRow(TOutlineNode* Node) {
  if (!Node) return -1;
  auto it = std::find(FRows.begin(), FRows.end(), Node);
  return it == FRows.end() ? -1 : int32_t(it - FRows.begin());
}

TOutlineNode* TCustomOutline::RowNode(int32_t ARow) {
  return ARow >= 0 && size_t(ARow) < FRows.size() ? FRows[size_t(ARow)] : nullptr;
}

void TCustomOutline::BeginUpdate() { FModel->BeginUpdate(); }

// Update blocks can nest; the rows are rebuilt when the model reports that none is open.
void TCustomOutline::EndUpdate() {
  FModel->EndUpdate();
  if (!FModel->IsUpdating()) {
    UpdateRows();
    Invalidate();
  }
}

int32_t TCustomOutline::Add(int32_t Index, const std::string& Text, void* Data) {
  int32_t result = FModel->Add(Index, Text, Data);
  // Inside an update block the rows wait for EndUpdate, which saves a rebuild for each added item.
  if (!FModel->IsUpdating()) UpdateRows();
  Invalidate();
  return result;
}

int32_t TCustomOutline::AddChild(int32_t Index, const std::string& Text, void* Data) {
  int32_t result = FModel->AddChild(Index, Text, Data);
  if (!FModel->IsUpdating()) UpdateRows();
  Invalidate();
  return result;
}

int32_t TCustomOutline::Insert(int32_t Index, const std::string& Text, void* Data) {
  int32_t result = FModel->Insert(Index, Text, Data);
  if (!FModel->IsUpdating()) UpdateRows();
  Invalidate();
  return result;
}

void TCustomOutline::Delete(int32_t Index) {
  TOutlineNode* node = FModel->Items(Index);
  if (!node || node == FModel->Root()) return;
  // The selection moves off what goes: to the next sibling, else the one before, else up.
  TOutlineNode* selected = FModel->SelectedNode();
  // Searching upward from the selection also catches one that lies deeper inside the subtree being
  // deleted. This has to happen before the delete, which clears a selection it removes and would
  // leave UpdateRows to pick the first row.
  for (TOutlineNode* p = selected; p; p = p->Parent())
    if (p == node) {
      TOutlineNode* parent = node->Parent();
      TOutlineNode* next = parent->GetNextChild(node);
      if (!next) next = parent->GetPrevChild(node);
      FModel->SetSelectedNode(next ? next : (parent == FModel->Root() ? nullptr : parent));
      break;
    }
  FModel->Delete(Index);
  if (!FModel->IsUpdating()) UpdateRows();
  Invalidate();
}

void TCustomOutline::Clear() {
  FModel->Clear();
  FModel->SetSelectedNode(nullptr);
  UpdateRows();
  Invalidate();
}

// Updating first moves a hidden selection to its visible ancestor and gives a missing one the
// first row, so 0 comes back for an empty tree.
int32_t TCustomOutline::SelectedItem() {
  UpdateRows();
  TOutlineNode* node = FModel->SelectedNode();
  return node ? node->Index() : 0;
}

void TCustomOutline::SetSelectedItem(int32_t Index) {
  TOutlineNode* node = FModel->Items(Index);
  if (!node || node == FModel->Root()) return;
  // The parents are opened first because NodeRow finds shown nodes only. This goes through the
  // nodes, not through the control's Expand, which raises OnExpand.
  for (TOutlineNode* p = node->Parent(); p && p != FModel->Root(); p = p->Parent()) p->Expand();
  UpdateRows();
  SetRow(NodeRow(node));
}

void TCustomOutline::FullExpand() {
  FModel->FullExpand();
  UpdateRows();
  Invalidate();
}

void TCustomOutline::FullCollapse() {
  FModel->FullCollapse();
  UpdateRows();
  Invalidate();
}

void TCustomOutline::Expand(TOutlineNode* Node) {
  if (!Node || Node == FModel->Root()) return;
  Node->Expand();
  UpdateRows();
  Invalidate();
  // Raised last, so the handler sees the new rows. It also fires for a leaf or a node that was
  // already open.
  if (OnExpand) OnExpand(this, Node->Index());
}

void TCustomOutline::Collapse(TOutlineNode* Node) {
  if (!Node || Node == FModel->Root()) return;
  Node->Collapse();
  // If the selection was inside the closed part, this moves it up to Node, or to a closed ancestor
  // further out.
  UpdateRows();
  Invalidate();
  if (OnCollapse) OnCollapse(this, Node->Index());
}

int32_t TCustomOutline::GetItem(int32_t X, int32_t Y) {
  UpdateRows();
  int32_t col, row;
  MouseToCell(X, Y, col, row);
  TOutlineNode* node = RowNode(row);
  return node ? node->Index() : 0;
}

// Carries the grid's choice of row over to the model's selection, and refuses no row.
bool TCustomOutline::SelectCell(int32_t, int32_t ARow) {
  if (TOutlineNode* node = RowNode(ARow)) FModel->SetSelectedNode(node);
  return true;
}

bool TCustomOutline::DrawsRoot() const { return FOptions.Contains(ooDrawTreeRoot); }

// Works out where the parts of a node's row start; each level indents by one row height. For
// osPlusMinusPictureText with height 16 and Left 0, a level 2 node with children has its plus or
// minus at 16, picture at 32, box at 48, text at 49 and focus frame at 51.
TCustomOutline::TNodeLayout TCustomOutline::Layout(TOutlineNode* Node, int32_t Left) {
  const int32_t H = FDefaultRowHeight;
  TBitmap* leaf = FPictures[4];
  int32_t pictureSize = leaf->Empty() ? 16 : leaf->Height();
  // The gap above a centred leaf picture, negative when the picture is taller than the row.
  int32_t V = (H - pictureSize) / 2;
  TNodeLayout l;
  l.X = Left + H * (Node->Level() - 1);
  bool tree = FOutlineStyle == osTreeText || FOutlineStyle == osTreePictureText;
  // Lines to the root need a column of their own left of the top level.
  if (tree && DrawsRoot()) l.X += H;
  int32_t X = l.X;
  switch (FOutlineStyle) {
    case osText: l.Box = X; break;
    case osPlusMinusText:
      if (Node->HasItems()) l.PlusMinus = X;
      l.Box = X + H;
      break;
    case osPictureText:
      l.Picture = X;
      l.Box = X + H;
      break;
    case osPlusMinusPictureText:
      if (Node->HasItems()) l.PlusMinus = X;
      l.Picture = X + H;
      l.Box = X + 2 * H;
      break;
    case osTreeText:
      l.Tree = true;
      l.Box = X - V;
      l.Text = X + 1;
      l.Focus = X - V + 3;
      return l;
    case osTreePictureText:
      l.Tree = true;
      l.Picture = X;
      l.Box = X - V + H + 3;
      l.Text = X - V + H + 4;
      l.Focus = X - V + H + 3;
      return l;
  }
  l.Text = l.Box + 1;
  l.Focus = l.Box + 3;
  return l;
}

// A node without children gets the leaf picture even when its expanded flag is set.
TBitmap* TCustomOutline::NodePicture(TOutlineNode* Node) {
  if (!Node->HasItems()) return FPictures[4];
  return Node->Expanded() ? FPictures[2] : FPictures[3];
}

void TCustomOutline::DrawPicture(TBitmap* Picture, int32_t Left, const TRect& Row) {
  if (!Picture || Picture->Empty()) return;
  const int32_t H = FDefaultRowHeight;
  TCanvas* c = Canvas();
  if (FOptions.Contains(ooStretchBitmaps)) {
    c->StretchDraw(TRect{Left, Row.top, Left + H, Row.top + H}, Picture);
    return;
  }
  HDC dc = c->Handle();
  int32_t saved = SaveDC(dc);
  // Keeps a large picture inside its square of the row. At row height 16 a picture 20 high starts
  // 2 above the row and loses 2 at the top and 2 at the bottom; RestoreDC then lifts the clip.
  IntersectClipRect(dc, Left, Row.top, Left + H, Row.bottom);
  c->Draw(Left, Row.top + (H - Picture->Height()) / 2, Picture);
  RestoreDC(dc, saved);
}

void TCustomOutline::DrawTreeLines(TOutlineNode* Node, const TRect& Row, TColor Color) {
  const int32_t H = FDefaultRowHeight;
  if (!DrawsRoot() && Node->Level() == 1) return;
  TCanvas* c = Canvas();
  TPen* pen = c->Pen();
  TColor oldColor = pen->Color();
  int32_t oldWidth = pen->Width();
  TPenStyle oldStyle = pen->Style();
  pen->SetColor(Color);
  pen->SetWidth(1);
  pen->SetStyle(psSolid);
  // A node's lines stand in the column left of its indent.
  auto lineX = [&](TOutlineNode* N) { return Layout(N, Row.left).X - H + H / 2; };
  int32_t mid = Row.top + H / 2;
  // An ancestor with a later sibling has its line running down past this row, so that piece is
  // drawn here at full height.
  for (TOutlineNode* a = Node->Parent(); a && a->Level() >= 1; a = a->Parent()) {
    if (!DrawsRoot() && a->Level() == 1) break;
    if (a->Parent()->GetNextChild(a)) {
      c->MoveTo(lineX(a), Row.top);
      c->LineTo(lineX(a), Row.bottom);
    }
  }
  int32_t x = lineX(Node);
  bool last = Node->Parent()->GetLastChild() == Node;
  // The first item has nothing above it and starts at the middle; a last child stops there,
  // forming a corner, while others run on to the next row.
  c->MoveTo(x, Node->Index() == 1 ? mid : Row.top);
  c->LineTo(x, last ? mid + 1 : Row.bottom);
  c->MoveTo(x, mid);
  c->LineTo(x + H / 2, mid);
  pen->SetColor(oldColor);
  pen->SetWidth(oldWidth);
  pen->SetStyle(oldStyle);
}

void TCustomOutline::Paint() {
  if (FModel->IsUpdating()) return;
  // The model can be changed without going through the control, so the rows are brought up to date
  // before the grid draws them.
  UpdateRows();
  TCustomGrid::Paint();
}

void TCustomOutline::DrawCell(int32_t, int32_t ARow, const TRect& ARect, TGridDrawState AState) {
  TCanvas* c = Canvas();
  bool selected = AState.Contains(gdSelected);
  bool focused = AState.Contains(gdFocused);
  // The owner-draw style takes effect only with a handler set; the handler then draws the whole
  // cell and only the focus frame is added.
  if (FStyle == otOwnerDraw && OnDrawItem) {
    TOwnerDrawState state;
    if (selected) state.Include(odSelected);
    if (selected && focused) state.Include(odFocused);
    OnDrawItem(this, ARow, ARect, state);
    if (selected && focused && FOptions.Contains(ooDrawFocusRect)) c->DrawFocusRect(ARect);
    return;
  }
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(FColor.load());
  c->FillRect(ARect);
  TOutlineNode* node = RowNode(ARow);
  if (!node) return;
  TNodeLayout l = Layout(node, ARect.left);
  if (l.Tree) DrawTreeLines(node, ARect, clWindowText);
  if (l.PlusMinus >= 0) DrawPicture(node->Expanded() ? FPictures[1] : FPictures[0], l.PlusMinus, ARect);
  if (l.Picture >= 0) DrawPicture(NodePicture(node), l.Picture, ARect);
  const std::string& text = node->Text();
  if (text.empty()) return;
  // Assigned afresh for each cell, so the highlight colour set for a selected row does not carry
  // over to the next.
  c->Font()->Assign(FFont);
  if (selected) {
    c->Brush()->SetColor(clHighlight);
    // The highlight starts at the box, leaving the tree lines and pictures on the normal
    // background.
    c->FillRect(TRect{l.Box, ARect.top, ARect.right, ARect.bottom});
    c->Font()->SetColor(clHighlightText);
  }
  // A clear brush keeps the text from painting its own background over the row.
  c->Brush()->SetStyle(bsClear);
  RECT r{l.Text, ARect.top, ARect.right, ARect.bottom};
  DrawText(c->Handle(), text.c_str(), int32_t(text.size()), &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  c->Brush()->SetStyle(bsSolid);
  if (selected && focused && FOptions.Contains(ooDrawFocusRect))
    c->DrawFocusRect(TRect{l.Focus, ARect.top, ARect.right, ARect.bottom});
}

// Right opens the selected node, or steps to its first child once it is open; Left
// closes it, or steps out to its parent, as a desktop's trees do.
void TCustomOutline::KeyDown(WORD& Key, TShiftState Shift) {
  TOutlineNode* node = Key == VK_RIGHT || Key == VK_LEFT ? FModel->SelectedNode() : nullptr;
  if (!node) {
    TCustomGrid::KeyDown(Key, Shift);
    return;
  }
  // Skips the grid's own arrow handling but keeps that of the class above it. Key is passed by
  // reference and may come back changed, so it is tested again below.
  TCustomControl::KeyDown(Key, Shift);
  if (Key == VK_RIGHT) {
    if (!node->Expanded()) {
      Expand(node);
    } else if (TOutlineNode* child = node->GetFirstChild(); child && NodeRow(child) >= 0) {
      SetRow(NodeRow(child));
    }
  } else if (Key == VK_LEFT) {
    // A leaf can carry the expanded flag, hence the test for children; it steps out to its parent.
    // A top-level node stays put, since the root has no row.
    if (node->Expanded() && node->HasItems()) {
      Collapse(node);
    } else if (TOutlineNode* parent = node->Parent(); parent && NodeRow(parent) >= 0) {
      SetRow(NodeRow(parent));
    }
  }
  Key = 0;
}

void TCustomOutline::KeyPress(char& Key) {
  TCustomGrid::KeyPress(Key);
  TOutlineNode* node = FModel->SelectedNode();
  if (!node) return;
  switch (Key) {
    case '+': Expand(node); break;
    case '-': Collapse(node); break;
    case '*':
      // Opens the whole subtree by its flags; the Expand after it rebuilds the rows and raises
      // OnExpand once, for this node.
      node->FullExpand();
      Expand(node);
      break;
    default: return;
  }
  Key = 0;
}

void TCustomOutline::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  UpdateRows();
  TCustomGrid::MouseDown(Button, Shift, X, Y);
  // The second press of a double click is left to DblClick, so that it does not toggle the node
  // here as well.
  if (Button != mbLeft || Shift.Contains(ssDouble)) return;
  int32_t col, row;
  MouseToCell(X, Y, col, row);
  TOutlineNode* node = RowNode(row);
  if (!node) return;
  TNodeLayout l = Layout(node, 0);
  // The plus or minus takes a square one row height wide; a node without one has a negative
  // position and is not toggled.
  if (l.PlusMinus >= 0 && X >= l.PlusMinus && X < l.PlusMinus + FDefaultRowHeight) {
    if (node->Expanded())
      Collapse(node);
    else
      Expand(node);
  }
}

// Works on the selected node, and leaves are ignored.
void TCustomOutline::DblClick() {
  TCustomGrid::DblClick();
  TOutlineNode* node = FModel->SelectedNode();
  if (!node || !node->HasItems()) return;
  if (node->Expanded())
    Collapse(node);
  else
    Expand(node);
}
