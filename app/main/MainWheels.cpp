// The window's side of the remote wheels: the group tree it shows, and what the wheels
// ask of its decks, lists and remote units.
#include "HW.h"
#include "Main.h"
#include "MainListsPane.h"
#include "RemoteWheels.h"
#include "controls/MMGroups.h"

namespace {

// The group tree the window shows (the archive groups or the play-list folders), as the
// remote units browse it: the tree's items 1..n are the browse items 0..n-1.
class TShownGroupTree : public TBrowseTree {
 public:
  explicit TShownGroupTree(TMainForm& Form) : F(Form) {}
  std::vector<TBrowseTreeItem> Items() override {
    std::vector<TBrowseTreeItem> Items;
    TMMGroupList* T = Tree();
    if (!T) return Items;
    const int32_t Count = T->ItemCount();
    Items.reserve(size_t(Count));
    for (int32_t I = 1; I <= Count; ++I) {
      TOutlineNode* N = T->Items(I);
      TOutlineNode* Parent = N->Parent();
      // A top-level item's parent is the outline's own root, which has no parent itself, so it
      // counts as no parent and gives -1. Below that, the 1-based outline index becomes a browse
      // index: a child of outline item 3 gets 2.
      const int32_t ParentIndex = Parent && Parent->Parent() ? Parent->Index() - 1 : -1;
      Items.push_back({ParentIndex, N->Expanded(), N->Text()});
    }
    return Items;
  }
  int32_t Selected() override {
    TMMGroupList* T = Tree();
    // The outline's 0 becomes -1, the same answer as without a tree.
    return T ? T->SelectedItem() - 1 : -1;
  }
  void Select(int32_t Index) override {
    TMMGroupList* T = Tree();
    // An index that no longer fits the shown tree is ignored, since the tree can change between
    // two calls.
    if (!T || Index < 0 || Index >= T->ItemCount()) return;
    T->SetSelectedItem(Index + 1);
    T->Invalidate();
  }
  void SetExpanded(int32_t Index, bool Expanded) override {
    TMMGroupList* T = Tree();
    if (!T || Index < 0 || Index >= T->ItemCount()) return;
    T->Items(Index + 1)->SetExpanded(Expanded);
    T->UpdateRows();
    T->Invalidate();
  }

 private:
  // Looked up anew on each call, so a switch between the trees takes effect at once; null as long
  // as the window has no lists pane.
  TMMGroupList* Tree() { return F.ListsPane ? F.ListsPane->Tree(F.ListsPane->ActiveGroupTree()) : nullptr; }
  TMainForm& F;
};

class TWindowWheels final : private TRemoteWheelsHost, public TRemoteWheels {
 public:
  // The wheels get this object as their host before F is bound, because bases are built before
  // members. The constructor of TRemoteWheels must therefore only keep the reference and not call
  // the host.
  explicit TWindowWheels(TMainForm& Form) : TRemoteWheels(Form, *this), F(Form) {}

 private:
  TDeck& WheelDeck(int32_t Deck) override { return *F.Desk->Decks[Deck]; }
  TStrings* GetListBox(int32_t List) override { return F.GetListBox(List); }
  int32_t DeckListNumber(int32_t Deck) override { return F.DeckListNumber(Deck); }
  int32_t ListSelectedIndex(int32_t List) override { return F.ListSelectedIndex(List); }
  void SelectListItem(int32_t List, int32_t Index) override { F.SelectListItem(List, Index); }
  void ShowCurrentTitle(int32_t Deck, bool Select) override { F.ShowCurrentTitle(Deck, Select); }
  void ShowGroups(bool Archive) override { F.Panels->ShowGroups(Archive); }
  bool RemoteConnected() override { return HWForm && HWForm->RemoteConnected(); }
  void RemoteShowListPosition(int32_t Deck) override { F.Desk->Mirror->ShowListPosition(Deck, true); }
  void RemoteShowWheelMode(int32_t Deck) override { F.Desk->Mirror->ShowWheelMode(Deck, true); }
  void FlushRemotes() override { HWForm->FlushRemotes(); }

  TMainForm& F;
};

}  // namespace

// The tree keeps a reference to Form, so Form must outlive it.
std::unique_ptr<TBrowseTree> MakeShownGroupTree(TMainForm& Form) { return std::make_unique<TShownGroupTree>(Form); }

std::unique_ptr<TRemoteWheels> MakeRemoteWheels(TMainForm& Form) { return std::make_unique<TWindowWheels>(Form); }
