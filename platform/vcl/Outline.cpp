#include "vcl/Outline.h"

#include <algorithm>

#include "rtl/Text.h"
#include "win/Files.h"

void TOutlineNode::FullExpand() {
  FExpanded = true;
  for (auto& child : FChildren) child->FullExpand();
}

void TOutlineNode::FullCollapse() {
  FExpanded = false;
  for (auto& child : FChildren) child->FullCollapse();
}

int32_t TOutlineNode::Level() const {
  int32_t level = 0;
  for (const TOutlineNode* n = this; n->FParent; n = n->FParent) ++level;
  return level;
}

TOutlineNode* TOutlineNode::GetNextChild(const TOutlineNode* Child) const {
  for (size_t i = 0; i < FChildren.size(); ++i)
    if (FChildren[i].get() == Child) return i + 1 < FChildren.size() ? FChildren[i + 1].get() : nullptr;
  return nullptr;
}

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

int32_t TOutlineNode::Index() const {
  if (FOwner && FOwner->FDirty) FOwner->Reindex();
  return FIndex;
}

std::string TOutlineNode::FullPath() const {
  if (!FParent) return std::string();
  std::string parent = FParent->FullPath();
  return parent.empty() && !FParent->FParent ? FText
                                             : parent + (FOwner ? FOwner->FItemSeparator : std::string("\\")) + FText;
}

// ---------------------------------------------------------------------------------

TOutlineModel::TOutlineModel() : FRoot(std::make_unique<TOutlineNode>()) { FRoot->FOwner = this; }

TOutlineModel::~TOutlineModel() { Clear(); }

void TOutlineModel::Reindex() {
  FFlat.clear();
  std::vector<TOutlineNode*> stack{FRoot.get()};
  while (!stack.empty()) {
    TOutlineNode* node = stack.back();
    stack.pop_back();
    node->FIndex = int32_t(FFlat.size());
    FFlat.push_back(node);
    for (size_t i = node->FChildren.size(); i-- > 0;) stack.push_back(node->FChildren[i].get());
  }
  FDirty = false;
}

int32_t TOutlineModel::ItemCount() {
  if (FDirty) Reindex();
  return int32_t(FFlat.size()) - 1;
}

TOutlineNode* TOutlineModel::Items(int32_t Index) {
  if (FDirty) Reindex();
  return Index >= 0 && size_t(Index) < FFlat.size() ? FFlat[size_t(Index)] : nullptr;
}

void TOutlineModel::CheckDepth(int32_t Level) {
  if (Level > OutlineMaxLevels) throw EOutlineError(SOutlineMaxLevels);
}

TOutlineNode* TOutlineModel::NewNode(TOutlineNode* Parent, size_t Position, const std::string& Text, void* Data) {
  CheckDepth(Parent->Level() + 1);
  auto node = std::make_unique<TOutlineNode>();
  node->FText = Text;
  node->FData = Data;
  node->FParent = Parent;
  node->FOwner = this;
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

TOutlineNode* TOutlineModel::InsertNode(TOutlineNode* Before, const std::string& Text, void* Data) {
  if (!Before || !Before->FParent) return AddChildNode(FRoot.get(), Text, Data);
  return NewNode(Before->FParent, size_t(Before->SiblingIndex()), Text, Data);
}

int32_t TOutlineModel::Add(int32_t Index, const std::string& Text, void* Data) {
  TOutlineNode* at = Items(Index);
  if (!at) throw EOutlineError("Invalid outline index");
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

bool TOutlineModel::MoveNode(TOutlineNode* Node, TOutlineNode* NewParent, TOutlineNode* Before) {
  if (!Node || !Node->FParent) return false;
  if (Before) NewParent = Before->FParent;
  if (!NewParent) NewParent = FRoot.get();
  for (TOutlineNode* p = NewParent; p; p = p->FParent)
    if (p == Node) return false;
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
  std::unique_ptr<TOutlineNode> owned = std::move(*it);
  from.erase(it);
  size_t position = Before ? size_t(Before->SiblingIndex()) : NewParent->FChildren.size();
  Node->FParent = NewParent;
  NewParent->FChildren.insert(NewParent->FChildren.begin() + std::ptrdiff_t(position), std::move(owned));
  Changed();
  return true;
}

void TOutlineModel::Deleting(TOutlineNode* Node) {
  for (size_t i = Node->FChildren.size(); i-- > 0;) Deleting(Node->FChildren[i].get());
  if (FSelected == Node) FSelected = nullptr;
  if (OnDeletion) OnDeletion(Node);
}

void TOutlineModel::DeleteNode(TOutlineNode* Node) {
  if (!Node || !Node->FParent) return;
  Deleting(Node);
  auto& siblings = Node->FParent->FChildren;
  // Trees are cleared from their last node on: look from the end.
  auto it = std::find_if(siblings.rbegin(), siblings.rend(), [&](const auto& p) { return p.get() == Node; });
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

int32_t TOutlineModel::GetTextItem(const std::string& Text) {
  int32_t n = ItemCount();
  for (int32_t i = 1; i <= n; ++i)
    if (FFlat[size_t(i)]->FText == Text) return i;
  return 0;
}

int32_t TOutlineModel::SelectedItem() { return FSelected ? FSelected->Index() : 0; }

void TOutlineModel::SetSelectedItem(int32_t Index) { FSelected = Index > 0 ? Items(Index) : nullptr; }

void TOutlineModel::FullExpand() {
  for (auto& child : FRoot->FChildren) child->FullExpand();
}

void TOutlineModel::FullCollapse() {
  for (auto& child : FRoot->FChildren) child->FullCollapse();
}

int32_t TOutlineModel::GetExpandedCount() {
  int32_t n = ItemCount(), count = 0;
  for (int32_t i = 1; i <= n; ++i) count += FFlat[size_t(i)]->FExpanded;
  return count;
}

void TOutlineModel::LoadFromText(const std::string& Text) {
  std::string text = DecodeFileText(Text.substr(0, Text.find('\x1A')));
  TOutlineNode* previous = nullptr;
  int32_t previousDepth = -1;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = start;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    if (end - start > OutlineLineBuffer) throw EOutlineError(SOutlineLongLine);
    std::string line = text.substr(start, end - start);
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    start = end + 1;
    if (line.empty()) continue;
    int32_t depth = 0;
    while (size_t(depth) < line.size() && line[size_t(depth)] == '\t') ++depth;
    if (depth > previousDepth + 1) throw EOutlineError(SOutlineFileLoad);
    TOutlineNode* parent = FRoot.get();
    if (depth > 0) {
      parent = previous;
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
