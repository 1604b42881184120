// The main window's archive trees and scroll controls: the three trees are group lists
// over the archive's own trees, one shown beside the file list, which shows the node
// selected by a click or the keys; the trees' menu opens for the node under the mouse and
// its commands change the tree; each list scrolls by its slider, its buttons and the
// wheel; the writer's ripper list takes lines and files; the command server lists and
// selects the shown tree's nodes.
#include <gtest/gtest.h>

#include "DeckTestSupport.h"
#include "controls/MMCtrl.h"
#include "controls/MMGroups.h"
#include "controls/MMLstBox.h"
#include "dialogs/FileOpen.h"
#include "lists/MainLists.h"
#include "main/MainListsPane.h"
#include "main/RipperSeam.h"
#include "remote/Server.h"
#include "skins/Skins.h"
#include "titles/Archive.h"
#include "titles/Global.h"
#include "titles/Localize.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Menus.h"

namespace {

// The CD panel's window in reader (0), writer (1) or encoder (2) mode.
class WriterDouble : public TRipperWindow {
 public:
  int32_t Mode = 1;
  void ActivateDevices() override {}
  void ComboDevicesChange() override {}
  void btnEjectClick() override {}
  void RipSelected() override {}
  void RipTracks(bool) override {}
  void EncodeFiles() override {}
  void QueryCDDB() override {}
  void WriteCD() override {}
  void TestWriteCD() override {}
  void EraseDisc() override {}
  void SetMode(int32_t M) override { Mode = M; }
  int32_t GetRipperMode() override { return Mode; }
  void CDDBSelectMatch(TObject*, const std::vector<std::string>&, int32_t&) override {}
  void CDDBState(TObject*, const std::string&) override {}
  void UpdateDiscUsage(const std::vector<std::string>& Lines) override { Usage = int32_t(Lines.size()); }
  void UpdateEncodeButton() override {}
  bool ResolvingPending() override { return false; }
  void Compilation(int64_t& M, int64_t& B) override {
    M = Ms;
    B = Bytes;
  }
  void NewWriterList() override { ++NewLists; }
  int32_t Usage = -1, NewLists = 0;
  int64_t Ms = 0, Bytes = 0;
};

class ListsTreesTest : public maintest::DeckFixture {
 protected:
  void SetUp() override {
    DeckFixture::SetUp();
    if (!Form) return;
    SkinPath = (std::filesystem::path(GetModuleFileName(nullptr)).parent_path() / "SKINS").string() + "/";
    AppSettings.SelectedSkin = DefaultSkinName;
    ASSERT_TRUE(LoadSkinScheme(DefaultSkinName, false));
    Form->Show();
    vcltest::Pump();
    Part = Form->ListsPane.get();
    // The default nodes' names as the program's start sets them.
    for (auto [Group, Name] : {std::pair{sgDefault, "DEFAULT"},
                               {sgPlayedSongs, "PLAYED SONGS"},
                               {sgAllTracks, "ALL TRACKS"},
                               {sgUncategorized, "UNCATEGORIZED"}})
      UsedGroupNames[Group] = Name;
    Part->ShowPopup = [this](TPopupMenu* Menu, int32_t, int32_t) {
      Shown = Menu;
      if (Menu->OnPopup) Menu->OnPopup(Menu);
    };
    Part->RunInputBox = [this](const std::string& Caption, const std::string&, std::string& Value) {
      Captions.push_back(Caption);
      if (Inputs.empty()) return false;
      Value = Inputs.front();
      Inputs.erase(Inputs.begin());
      return true;
    };
  }
  void TearDown() override {
    for (std::string& Name : UsedGroupNames) Name.clear();
    ConfirmMain = nullptr;
    if (Form) Form->CDPanel->RipperWindow = nullptr;
    DeckFixture::TearDown();
  }
  TMMGroupList* Tree(const std::string& Name) { return dynamic_cast<TMMGroupList*>(Form->FindComponent(Name)); }
  TMMListBox* Box(const std::string& Name) { return dynamic_cast<TMMListBox*>(Form->FindComponent(Name)); }
  TMenuItem* Item(const std::string& Name) { return dynamic_cast<TMenuItem*>(Form->FindComponent(Name)); }
  TControl* Control(const std::string& Name) { return dynamic_cast<TControl*>(Form->FindComponent(Name)); }
  // Groups ROCK (a, b) and POP (c) in the group tree, shown.
  void TwoGroups() {
    TMainLists& L = Part->Lists();
    L.FindOrAddGroup(liGroupList, 0, "rock")->AddStrings(Lines({"/m/a.wav", "/m/b.wav"}).get());
    L.FindOrAddGroup(liGroupList, 1, "pop")->AddStrings(Lines({"/m/c.wav"}).get());
    Part->ShowTree(liGroupList);
    L.ShowGroup(liGroupList, 1);
  }
  static std::unique_ptr<TStringList> Lines(std::initializer_list<const char*> Paths) {
    auto S = std::make_unique<TStringList>();
    for (const char* P : Paths) S->Add(Line(P));
    return S;
  }
  std::vector<std::string> FileListPaths() {
    std::vector<std::string> Paths;
    TStrings* Items = Box("FileList")->Items();
    for (int32_t I = 0; I < Items->Count(); ++I) Paths.push_back(ListLineFileName(Items->Strings(I)));
    return Paths;
  }
  // A point of a tree's row in the window's client coordinates.
  TPoint RowPoint(TControl* C, int32_t Row, int32_t RowHeight) {
    const TRect W = maintest::WindowPlace(C);
    return TPoint{W.left + 40, W.top + Row * RowHeight + RowHeight / 2};
  }
  TPoint Middle(TControl* C) {
    const TRect W = maintest::WindowPlace(C);
    return TPoint{(W.left + W.right) / 2, (W.top + W.bottom) / 2};
  }
  void Click(TPoint P, uint32_t Button = mmpresent::pmLeft) {
    vcltest::Input(Form->Handle(), mmpresent::TEventKind::MouseDown, P.x, P.y, Button);
    vcltest::Input(Form->Handle(), mmpresent::TEventKind::MouseUp, P.x, P.y, 0);
    vcltest::Pump();
  }
  void RightClick(TPoint P) {
    mmpresent::TEvent E;
    E.Window = Form->Handle();
    E.X = P.x;
    E.Y = P.y;
    E.Button = mmpresent::pmRight;
    E.Kind = mmpresent::TEventKind::MouseDown;
    E.Modifiers = mmpresent::pmRight;
    vcltest::Headless().Inject(E);
    E.Kind = mmpresent::TEventKind::MouseUp;
    E.Modifiers = 0;
    vcltest::Headless().Inject(E);
    vcltest::Pump();
  }
  void Choose(const char* Name) {
    TMenuItem* M = Item(Name);
    ASSERT_NE(M, nullptr) << Name;
    M->OnClick(M);
  }

  TMainListsPane* Part = nullptr;
  TPopupMenu* Shown = nullptr;
  std::vector<std::string> Inputs, Captions;
};

TEST_F(ListsTreesTest, TheFileListShowsTheNodeChosenInTheShownTree) {
  // Three trees over the archive's own, one shown beside the file list, under one header.
  struct {
    const char* Name;
    int32_t Tag;
    TOutlineModel* Model;
  } Trees[] = {{"GroupList", 4, &Part->Archive().GroupTree()},
               {"ArchivList", 5, &Part->Archive().SortedTree()},
               {"PlayLists", 6, &Part->Archive().PlayListTree()}};
  for (const auto& T : Trees) {
    TMMGroupList* G = Tree(T.Name);
    ASSERT_NE(G, nullptr) << T.Name;
    EXPECT_EQ(G->Tag(), T.Tag) << T.Name;
    EXPECT_EQ(&G->Model(), T.Model) << T.Name;
    EXPECT_EQ(G->Visible(), T.Tag == 4) << T.Name;
    EXPECT_LE(G->Left() + G->Width(), Box("FileList")->Left()) << T.Name << ": left of the file list";
  }
  ASSERT_NE(Control("GroupListHeader"), nullptr);

  TwoGroups();
  TMMGroupList* Groups = Tree("GroupList");
  EXPECT_EQ(Groups->Items(2)->Text(), "POP") << "names are upper case, POP after ROCK";
  EXPECT_EQ(FileListPaths(), (std::vector<std::string>{"/m/a.wav", "/m/b.wav"}));
  // A click on POP's row shows its titles; the key Up goes back to ROCK's.
  Click(RowPoint(Groups, 1, Groups->ItemHeight()));
  EXPECT_EQ(Groups->SelectedItem(), 2);
  EXPECT_EQ(FileListPaths(), (std::vector<std::string>{"/m/c.wav"}));
  ASSERT_TRUE(Groups->Focused());
  vcltest::KeyStroke(Form->Handle(), VK_UP);
  vcltest::Pump();
  EXPECT_EQ(Groups->SelectedItem(), 1);
  EXPECT_EQ(FileListPaths(), (std::vector<std::string>{"/m/a.wav", "/m/b.wav"}));
  // Typing a node's first letter selects and shows it.
  vcltest::KeyStroke(Form->Handle(), 'P', "p");
  vcltest::Pump();
  EXPECT_EQ(Groups->SelectedItem(), 2);
  EXPECT_EQ(FileListPaths(), (std::vector<std::string>{"/m/c.wav"}));

  // The groups button shows the play-list tree in place of the archive; its folder has no
  // titles, so the file list is disabled; back again, POP is shown.
  Part->Lists().EnsurePlayedSongsList();
  Form->Panels->ShowGroups(false);
  EXPECT_TRUE(Tree("PlayLists")->Visible());
  EXPECT_FALSE(Groups->Visible());
  EXPECT_EQ(Form->Services->GetActiveGroupTree(), 6);
  EXPECT_FALSE(Box("FileList")->Enabled());
  Form->Panels->ShowGroups(true);
  EXPECT_TRUE(Groups->Visible());
  EXPECT_TRUE(Box("FileList")->Enabled());
  EXPECT_EQ(FileListPaths(), (std::vector<std::string>{"/m/c.wav"}));
}

TEST_F(ListsTreesTest, TheTreesMenuActsOnTheNodeUnderTheMouse) {
  TwoGroups();
  Part->Archive().Modified = false;
  TMMGroupList* Groups = Tree("GroupList");
  const int32_t H = Groups->ItemHeight();
  // On ROCK, which has titles and no sub-groups; below the last node nothing is chosen.
  struct {
    int32_t Row;
    int32_t Index;
    bool Remove, Rename, AddSub, AddFiles, PrintGroup, PrintSubGroups;
  } Rows[] = {{0, 1, true, true, true, true, true, false}, {5, 0, false, false, false, false, false, false}};
  for (const auto& R : Rows) {
    Shown = nullptr;
    RightClick(RowPoint(Groups, R.Row, H));
    ASSERT_EQ(Shown, Part->GroupsPopup()) << R.Row;
    EXPECT_EQ(Shown->PopupComponent(), Groups);
    EXPECT_EQ(Part->GroupsPopupIndex(), R.Index) << R.Row;
    EXPECT_EQ(Item("menGroupsRemove")->Enabled(), R.Remove) << R.Row;
    EXPECT_EQ(Item("menGroupsRename")->Enabled(), R.Rename) << R.Row;
    EXPECT_EQ(Item("menGroupsAddSub")->Enabled(), R.AddSub) << R.Row;
    EXPECT_EQ(Item("menGroupsAddFiles")->Enabled(), R.AddFiles) << R.Row;
    EXPECT_EQ(Item("menGroupsPrintGroup")->Enabled(), R.PrintGroup) << R.Row;
    EXPECT_EQ(Item("menGroupsPrintSubGroups")->Enabled(), R.PrintSubGroups) << R.Row;
    EXPECT_TRUE(Item("menGroupsAdd")->Enabled()) << R.Row;
    EXPECT_TRUE(Item("menGroupsSorted")->Visible()) << R.Row;
    EXPECT_EQ(Item("menGroupsAddSub")->Caption(), LoadLangStr(60));
  }

  // "Add Group" on ROCK asks for a name and puts the group right after ROCK.
  RightClick(RowPoint(Groups, 0, H));
  Inputs = {"jazz"};
  Choose("menGroupsAdd");
  EXPECT_EQ(Captions.back(), LoadLangStr(58));
  ASSERT_EQ(Groups->ItemCount(), 3);
  EXPECT_EQ(Groups->Items(2)->Text(), "JAZZ");
  EXPECT_TRUE(Part->Archive().Modified) << "the archive is written at close";
  EXPECT_EQ(Groups->RowCount(), 3) << "the tree shows the new node";
  // "Rename" to its own name appends a number; "Remove" asks first.
  RightClick(RowPoint(Groups, 1, H));
  Inputs = {"jazz"};
  Choose("menGroupsRename");
  EXPECT_EQ(Groups->Items(2)->Text(), "JAZZ1");
  std::vector<std::string> Questions;
  ConfirmMain = [&](const std::string& Text) {
    Questions.push_back(Text);
    return true;
  };
  RightClick(RowPoint(Groups, 1, H));
  Choose("menGroupsRemove");
  ASSERT_EQ(Questions.size(), 1u);
  EXPECT_NE(Questions[0].find("JAZZ1"), std::string::npos) << Questions[0];
  EXPECT_EQ(Groups->ItemCount(), 2);
  EXPECT_EQ(Groups->RowCount(), 2);

  // "Sorted" shows the sorted archive in the group tree's place, every title under
  // "ALL TRACKS"; again, and the group tree is back.
  RightClick(RowPoint(Groups, 0, H));
  Choose("menGroupsSorted");
  TMMGroupList* Sorted = Tree("ArchivList");
  EXPECT_TRUE(AppSettings.GroupsSorted);
  EXPECT_TRUE(Sorted->Visible());
  EXPECT_FALSE(Groups->Visible());
  const int32_t All = Sorted->GetTextItem("ALL TRACKS");
  ASSERT_GT(All, 0);
  EXPECT_EQ(TArchive::NodeList(Sorted->Items(All))->Count(), 3);
  RightClick(RowPoint(Sorted, 0, H));
  EXPECT_FALSE(Item("menGroupsRemove")->Enabled()) << "nothing is removed from the sorted tree";
  Choose("menGroupsSorted");
  EXPECT_FALSE(AppSettings.GroupsSorted);
  EXPECT_TRUE(Groups->Visible());

  // In the play-list tree the sub-group entry makes play lists.
  Part->Lists().EnsurePlayedSongsList();
  Form->Panels->ShowGroups(false);
  TMMGroupList* Plays = Tree("PlayLists");
  RightClick(RowPoint(Plays, 0, H));
  EXPECT_EQ(Item("menGroupsAddSub")->Caption(), LoadLangStr(100));
  EXPECT_FALSE(Item("menGroupsSorted")->Visible());
  Inputs = {"playera", "party"};
  Choose("menGroupsAddSub");
  EXPECT_EQ(Captions.size(), 4u) << "a deck's list name is asked again";
  EXPECT_GT(Plays->GetTextItem("PARTY"), 0);
}

// The trees' header stands for the tree shown under it: a click focuses the tree (the
// header's text turns to the focus colour), a double click expands every node and a second
// one folds them again, and a right click opens the trees' menu for the selected node.
TEST_F(ListsTreesTest, TheTreesHeaderActsOnTheShownTree) {
  TwoGroups();
  Part->Lists().FindOrAddSubGroup(liGroupList, 1, "hard");
  TMMGroupList* Groups = Tree("GroupList");
  Part->ExpandAllNodes(liGroupList, false);
  Part->Views().SetShowListColumns(true);
  auto* Header = Control("GroupListHeader");
  ASSERT_TRUE(Header->Visible());
  Box("FileList")->SetFocus();
  vcltest::Pump();
  auto ActivePixels = [&] {
    const mmwindows::TImage Picture = vcltest::Picture(Form);
    int32_t N = 0;
    const TRect W = maintest::WindowPlace(Header);
    for (int32_t Y = W.top; Y < W.bottom; ++Y)
      for (int32_t X = W.left; X < W.right; ++X) N += Picture.At(X, Y) == vcltest::Rgb(HeaderFontActive);
    return N;
  };
  EXPECT_EQ(ActivePixels(), 0) << "the file list has the focus";
  const TPoint P = Middle(Header);
  Click(P);
  EXPECT_TRUE(Groups->Focused());
  EXPECT_GT(ActivePixels(), 0) << "the header shows the tree's focus";
  Run(1000);  // the next two clicks make a double click of their own

  struct {
    const char* Step;
    int32_t Expanded;
  } Folds[] = {{"first double click", Groups->ItemCount()}, {"second double click", 0}};
  for (const auto& F : Folds) {
    Click(P);
    Click(P);
    EXPECT_EQ(Groups->GetExpandedCount(), F.Expanded) << F.Step;
    Run(1000);
  }

  Groups->SetSelectedItem(Groups->GetTextItem("POP"));
  Shown = nullptr;
  RightClick(P);
  ASSERT_EQ(Shown, Part->GroupsPopup());
  EXPECT_EQ(Shown->PopupComponent(), Groups);
  EXPECT_EQ(Part->GroupsPopupIndex(), Groups->GetTextItem("POP"));
  EXPECT_TRUE(Item("menGroupsRemove")->Enabled());
  // With the play lists shown, the header opens the menu for their tree.
  Part->Lists().EnsurePlayedSongsList();
  Form->Panels->ShowGroups(false);
  Shown = nullptr;
  RightClick(P);
  ASSERT_EQ(Shown, Part->GroupsPopup());
  EXPECT_EQ(Shown->PopupComponent(), Tree("PlayLists"));
  EXPECT_EQ(Item("menGroupsAddSub")->Caption(), LoadLangStr(100));
}

TEST_F(ListsTreesTest, TheGroupTreesMenuUpdatesNormalizesAndBacksUp) {
  TwoGroups();
  TMMGroupList* Groups = Tree("GroupList");
  const int32_t H = Groups->ItemHeight();
  // The group tree's own entries, each in its place and enabled; the two sub-menus hold
  // their entries.
  RightClick(RowPoint(Groups, 0, H));
  ASSERT_EQ(Shown, Part->GroupsPopup());
  const struct {
    const char* Name;
    const char* Parent;
  } Entries[] = {{"menGroupsFileUpdate", nullptr},
                 {"menGroupsUpdateGroup", "menGroupsFileUpdate"},
                 {"menGroupArchivUpdate", "menGroupsFileUpdate"},
                 {"menGroupsBackup", nullptr},
                 {"menGroupsSave", "menGroupsBackup"},
                 {"menGroupsRestore", "menGroupsBackup"},
                 {"menGroupsNormalize", nullptr}};
  for (const auto& E : Entries) {
    TMenuItem* M = Item(E.Name);
    ASSERT_NE(M, nullptr) << E.Name;
    EXPECT_TRUE(M->Visible()) << E.Name;
    EXPECT_TRUE(M->Enabled()) << E.Name;
    EXPECT_EQ(M->Parent(), E.Parent ? Item(E.Parent) : Shown->Items()) << E.Name;
  }
  // "Normalize..." measures every title of the group tree.
  std::vector<std::string> Measured;
  Part->RunNormalize = [&](const std::vector<std::string>& Lines, std::vector<TListHost::TTitleLevels>&) {
    Measured = Lines;
  };
  Choose("menGroupsNormalize");
  EXPECT_EQ(Measured.size(), 3u);
  // "Update" on ROCK, whose files are gone: the user is asked before they leave.
  std::vector<std::string> Questions;
  ConfirmMain = [&](const std::string& Text) {
    Questions.push_back(Text);
    return false;
  };
  Choose("menGroupsUpdateGroup");
  EXPECT_EQ(Questions, (std::vector<std::string>{FormatLangStr(118, 2)}));
  EXPECT_EQ(TArchive::NodeList(Groups->Items(1))->Count(), 2);

  // For a user to whom the archive is read-only they show, disabled.
  const auto Rights = Form->UserHasRight;
  Form->UserHasRight = [](int32_t Right) { return Right == 4; };
  RightClick(RowPoint(Groups, 0, H));
  for (const char* Name : {"menGroupsFileUpdate", "menGroupsBackup", "menGroupsNormalize"}) {
    EXPECT_TRUE(Item(Name)->Visible()) << Name;
    EXPECT_FALSE(Item(Name)->Enabled()) << Name;
  }
  // The play-list tree has none of them.
  Form->UserHasRight = Rights;
  Part->Lists().EnsurePlayedSongsList();
  Form->Panels->ShowGroups(false);
  RightClick(RowPoint(Tree("PlayLists"), 0, H));
  for (const char* Name : {"menGroupsFileUpdate", "GroupsSepUpdate", "menGroupsBackup", "GroupsSepBackup",
                           "menGroupsNormalize", "GroupsSepNormalize"})
    EXPECT_FALSE(Item(Name)->Visible()) << Name;
}

TEST_F(ListsTreesTest, LinesDragOntoAGroupAndAGroupOntoADeckList) {
  TwoGroups();
  TMMGroupList* Groups = Tree("GroupList");
  const int32_t H = Groups->ItemHeight();
  SetList(0, {Line("/x/a.wav"), Line("/x/n.wav")});
  TMMListBox* One = Box("PlayList1");
  TMMListBox* Two = Box("PlayList2");
  auto Move = [&](TPoint P) {
    vcltest::Input(Form->Handle(), mmpresent::TEventKind::MouseMove, P.x, P.y, mmpresent::pmLeft);
  };
  auto Drag = [&](TPoint From, TPoint To) {
    vcltest::Input(Form->Handle(), mmpresent::TEventKind::MouseDown, From.x, From.y, mmpresent::pmLeft);
    Move(TPoint{From.x + 8, From.y + 3});
    Move(TPoint{To.x, To.y - 1});
    Move(To);
  };
  auto ListRow = [&](TMMListBox* B, int32_t Row) {
    const TRect R = B->ItemRect(Row), W = maintest::WindowPlace(B);
    return TPoint{W.left + R.left + 20, W.top + (R.top + R.bottom) / 2};
  };
  // Deck 1's second line onto POP: the node under the pointer shows as the target.
  Drag(ListRow(One, 1), RowPoint(Groups, 1, H));
  EXPECT_EQ(Groups->HighLightIndex(), 2);
  EXPECT_EQ(One->DragCursor(), TCursor(crDragCopy)) << "a deck line is copied into a group";
  const TPoint Drop = RowPoint(Groups, 1, H);
  vcltest::Input(Form->Handle(), mmpresent::TEventKind::MouseUp, Drop.x, Drop.y, 0);
  vcltest::Pump();
  EXPECT_EQ(Groups->HighLightIndex(), -1);
  TStringList* Pop = TArchive::NodeList(Groups->Items(2));
  ASSERT_EQ(Pop->Count(), 2);
  EXPECT_EQ(ListLineFileName(Pop->Strings(1)), "/x/n.wav");
  EXPECT_EQ(One->Items()->Count(), 2) << "the deck keeps its lines";
  // POP (selected by the press) onto deck 2's list: its titles join the list.
  Drag(RowPoint(Groups, 1, H), TPoint{Two->Left() + 20, Two->Top() + 10});
  vcltest::Input(Form->Handle(), mmpresent::TEventKind::MouseUp, Two->Left() + 20, Two->Top() + 10, 0);
  vcltest::Pump();
  ASSERT_EQ(Two->Items()->Count(), 2);
  EXPECT_EQ(ListLineFileName(Two->Items()->Strings(0)), "/m/c.wav");
  EXPECT_EQ(ListLineFileName(Two->Items()->Strings(1)), "/x/n.wav");
  EXPECT_FALSE(Form->ListsPane->DragTimer()->Enabled());
}

TEST_F(ListsTreesTest, SlidersAndButtonsScrollTheirLists) {
  struct {
    int32_t List;
    const char* Slider;
    const char* Up;
    const char* Down;
  } Lists[] = {{0, "SliderPlayList1", "btnListScrollA1", "btnListScrollA2"},
               {1, "SliderPlayList2", "btnListScrollB1", "btnListScrollB2"},
               {3, "SliderFileList", "btnListScroll1", "btnListScroll2"}};
  std::vector<std::string> Many;
  for (int32_t I = 0; I < 40; ++I) Many.push_back(Line("/m/" + std::to_string(I) + ".wav"));
  for (const auto& L : Lists) {
    SetList(L.List, Many);
    TMMListBox* B = Form->ListsPane->Box(L.List);
    auto* S = dynamic_cast<TMMBitmapSlider*>(Control(L.Slider));
    ASSERT_NE(S, nullptr) << L.Slider;
    TControl* Up = Control(L.Up);
    TControl* Down = Control(L.Down);
    ASSERT_NE(Up, nullptr) << L.Up;
    ASSERT_NE(Down, nullptr) << L.Down;
    // At the list's right edge: the up button, the slider, the down button.
    EXPECT_EQ(S->Left(), B->Left() + B->Width()) << L.Slider;
    EXPECT_LT(Up->Top(), S->Top()) << L.Up;
    EXPECT_GE(Down->Top(), S->Top() + S->Height()) << L.Down;
    Form->RefreshList(L.List);
    const int32_t Rows = B->ClientHeight() / B->ItemHeight();
    EXPECT_EQ(S->MaxValue(), 40 - Rows) << L.Slider;
    EXPECT_EQ(S->Position(), 0) << L.Slider;
    Click(Middle(Down));
    EXPECT_EQ(B->TopIndex(), 5) << L.Down;
    EXPECT_EQ(S->Position(), 5) << L.Down;
    Click(Middle(Down));
    Click(Middle(Up));
    EXPECT_EQ(B->TopIndex(), 5) << L.Up;
    // The slider moved by hand scrolls the list.
    S->SetPosition(12);
    EXPECT_EQ(B->TopIndex(), 12) << L.Slider;
    // The wheel: 5 lines down, 6 up.
    bool Handled = false;
    Part->Lists().ListBoxMouseWheelUp(L.List, Handled);
    EXPECT_EQ(B->TopIndex(), 6) << L.Slider;
    EXPECT_EQ(S->Position(), 6) << L.Slider;
    // The keys scroll the list: End shows its last line, and the slider follows.
    B->SetFocus();
    vcltest::KeyStroke(Form->Handle(), VK_END);
    vcltest::Pump();
    EXPECT_EQ(B->TopIndex(), 40 - Rows) << L.Slider;
    EXPECT_EQ(S->Position(), 40 - Rows) << L.Slider;
  }

  // The trees' slider scrolls the shown tree's rows.
  for (int32_t I = 0; I < 30; ++I) Part->Lists().AddGroup(liGroupList, 0, "G" + std::to_string(I));
  TMMGroupList* Groups = Tree("GroupList");
  auto* S = dynamic_cast<TMMBitmapSlider*>(Control("SliderGroupList"));
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(S->Left(), Groups->Left() + Groups->Width());
  const int32_t Rows = Groups->ClientHeight() / Groups->ItemHeight();
  EXPECT_EQ(S->MaxValue(), 30 - Rows);
  S->SetPosition(7);
  EXPECT_EQ(Groups->TopRow(), 7);
  bool Handled = false;
  Part->Lists().ListBoxMouseWheelDown(liGroupList, Handled);
  EXPECT_EQ(Groups->TopRow(), 12);
  EXPECT_EQ(S->Position(), 12);
  // The tree's own scrolling moves the slider: its scroll bar, a node selected out of
  // view, and rows that come and go.
  Groups->Perform(WM_VSCROLL, SB_LINEDOWN, 0);
  EXPECT_EQ(S->Position(), 13);
  Groups->Perform(WM_VSCROLL, SB_TOP, 0);
  EXPECT_EQ(S->Position(), 0);
  Groups->SetSelectedItem(30);
  EXPECT_EQ(S->Position(), 30 - Rows);
  Part->Lists().AddSubGroup(liGroupList, 30, "SUB1");
  Part->Lists().AddSubGroup(liGroupList, 30, "SUB2");
  EXPECT_EQ(S->MaxValue(), 32 - Rows);
  Groups->Collapse(Groups->Items(30));
  EXPECT_EQ(S->MaxValue(), 30 - Rows);
  // A hidden tree's scrolling leaves the shown tree's slider alone.
  TMMGroupList* Plays = Tree("PlayLists");
  for (int32_t I = 0; I < 30; ++I) Part->Lists().AddPlayList(0, "P" + std::to_string(I), false);
  Groups->Perform(WM_VSCROLL, SB_TOP, 0);
  Plays->Perform(WM_VSCROLL, SB_BOTTOM, 0);
  EXPECT_EQ(S->Position(), 0);
  EXPECT_EQ(S->MaxValue(), 30 - Rows);
}

// "Expand" and "Collapse" of the trees' menu act on the node under the mouse and the
// nodes below it; the other nodes keep their state. A node without sub-nodes offers
// neither.
TEST_F(ListsTreesTest, TheTreesMenuExpandsAndCollapsesOneNode) {
  TMainLists& L = Part->Lists();
  L.FindOrAddGroup(liGroupList, 0, "rock");
  L.FindOrAddGroup(liGroupList, 1, "pop");
  TMMGroupList* Groups = Tree("GroupList");
  const int32_t Rock = Groups->GetTextItem("ROCK");
  L.AddSubGroup(liGroupList, Rock, "HARD");
  L.AddSubGroup(liGroupList, Groups->GetTextItem("HARD"), "STONER");
  L.AddSubGroup(liGroupList, Groups->GetTextItem("POP"), "DISCO");
  Part->ShowTree(liGroupList);
  Groups->FullCollapse();
  const int32_t H = Groups->ItemHeight();
  auto Rows = [&] {
    Groups->UpdateRows();
    std::vector<std::string> T;
    for (int32_t R = 0; R < Groups->RowCount(); ++R) T.push_back(Groups->RowNode(R)->Text());
    return T;
  };
  ASSERT_EQ(Rows(), (std::vector<std::string>{"ROCK", "POP"}));
  RightClick(RowPoint(Groups, 0, H));
  ASSERT_EQ(Shown, Part->GroupsPopup());
  EXPECT_EQ(Item("menGroupExpand")->Caption(), "Expand");
  EXPECT_EQ(Item("menGroupCollapse")->Caption(), "Collapse");
  EXPECT_TRUE(Item("menGroupExpand")->Enabled() && Item("menGroupCollapse")->Enabled());
  Choose("menGroupExpand");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"ROCK", "HARD", "STONER", "POP"}));
  // POP's turn: ROCK stays open.
  RightClick(RowPoint(Groups, 3, H));
  Choose("menGroupExpand");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"ROCK", "HARD", "STONER", "POP", "DISCO"}));
  RightClick(RowPoint(Groups, 0, H));
  Choose("menGroupCollapse");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"ROCK", "POP", "DISCO"}));
  EXPECT_FALSE(Groups->Items(Groups->GetTextItem("HARD"))->Expanded()) << "the nodes below fold too";
  // A leaf, and the empty place below the nodes, offer neither.
  for (int32_t Row : {2, 5}) {
    RightClick(RowPoint(Groups, Row, H));
    EXPECT_FALSE(Item("menGroupExpand")->Enabled()) << Row;
    EXPECT_FALSE(Item("menGroupCollapse")->Enabled()) << Row;
    Choose("menGroupCollapse");
    EXPECT_EQ(Rows(), (std::vector<std::string>{"ROCK", "POP", "DISCO"})) << Row;
  }
}

// In writer mode a vertical header stands over the ripper list's left edge, from the
// header's top to the list's bottom; the columns start right of it. It names the disc's
// kind with the compilation's time or size, and goes in the other modes.
TEST_F(ListsTreesTest, TheWritersHeaderStandsBesideTheWritersColumns) {
  WriterDouble Writer;
  Form->CDPanel->RipperWindow = &Writer;
  Form->Panels->ShowRipper(true);
  TMMListBox* Ripper = Box("RipperList");
  Ripper->SetVisible(true);
  auto* Border = dynamic_cast<TWinControl*>(Control("WriterBorder"));
  ASSERT_NE(Border, nullptr);
  TControl* Header = Control("RipperListHeader");
  Form->CDPanel->SetRipperMode(0);
  EXPECT_FALSE(Border->Visible());
  Form->CDPanel->SetRipperMode(1);
  ASSERT_TRUE(Border->Visible());
  EXPECT_EQ(Border->Parent(), Ripper->Parent());
  EXPECT_EQ(Border->Left(), Ripper->Left());
  EXPECT_EQ(Border->Top(), Header->Top());
  EXPECT_EQ(Border->Top() + Border->Height(), Ripper->Top() + Ripper->Height());
  EXPECT_EQ(Part->Views().ColumnsLeft(liRipper), Border->Width());
  int32_t Mode = -1;
  int64_t Ms = -1, Bytes = -1;
  Writer.Ms = 205000;
  AppSettings.CDWDiscMode = 1;
  ASSERT_TRUE(Part->WriterCompilation(Mode, Ms, Bytes));
  EXPECT_EQ(Mode, 1);
  EXPECT_EQ(Ms, 205000);
  // Its picture: the header's colour with the text in the unfocused header's colour, over
  // the list (the list's own colour starts right of it); each kind and size its own text.
  auto Picture = [&] {
    Border->Invalidate();
    mmwindows::TImage Shot = vcltest::Picture(Form);
    const TPoint O = Form->ScreenToClient(Border->ClientToScreen(TPoint{0, 0}));
    std::vector<uint32_t> Strip;
    int32_t Text = 0;
    for (int32_t Y = 0; Y < Border->Height(); ++Y)
      for (int32_t X = 0; X < Border->Width(); ++X) {
        const uint32_t C = Shot.At(O.x + X, O.y + Y);
        Strip.push_back(C);
        Text += C == vcltest::Rgb(HeaderFontInactive);
      }
    EXPECT_GT(Text, 20) << "the text shows";
    EXPECT_EQ(Shot.At(O.x, O.y + Border->Height() - 1), vcltest::Rgb(ListHeaderColor));
    return Strip;
  };
  const std::vector<uint32_t> Audio = Picture();
  Writer.Ms = 0;
  EXPECT_NE(Picture(), Audio) << "no time without titles";
  AppSettings.CDWDiscMode = 0;
  Writer.Bytes = 123456789;
  EXPECT_NE(Picture(), Audio) << "a data disc";
  Form->CDPanel->SetRipperMode(2);
  EXPECT_FALSE(Border->Visible());
  EXPECT_EQ(Part->Views().ColumnsLeft(liRipper), 13) << "the check images' column";
  AppSettings.CDWDiscMode = 1;
}

TEST_F(ListsTreesTest, TheWritersListTakesLinesAndFilesTheReadersDoesNot) {
  WriterDouble Writer;
  Form->CDPanel->RipperWindow = &Writer;
  Form->Panels->ShowRipper(true);
  TMMListBox* Ripper = Box("RipperList");
  Ripper->SetVisible(true);
  TMMListBox* Deck = Box("PlayList1");
  SetList(0, {Line("/x/a.wav"), Line("/x/b.wav")});
  Form->SelectListItem(0, 1);
  struct {
    int32_t Mode;
    bool Accept;
  } Modes[] = {{0, false}, {2, false}, {1, true}};
  for (const auto& M : Modes) {
    Form->CDPanel->SetRipperMode(M.Mode);
    EXPECT_EQ(Ripper->DragAccept(), M.Mode == 1) << M.Mode << ": files from the desktop";
    bool Accept = !M.Accept;
    Part->ListDragOver(Ripper, Deck, 10, 4, dsDragEnter, Accept);
    EXPECT_EQ(Accept, M.Accept) << M.Mode;
    Part->ListDragOver(Ripper, Deck, 10, 4, dsDragLeave, Accept);
  }
  // In writer mode a deck line dropped on it is copied there; the disc usage follows.
  Part->ListDragDrop(Ripper, Deck, 10, 4);
  ASSERT_EQ(Ripper->Items()->Count(), 1);
  EXPECT_EQ(ListLineFileName(Ripper->Items()->Strings(0)), "/x/b.wav");
  EXPECT_EQ(Deck->Items()->Count(), 2) << "the deck keeps its line";
  EXPECT_EQ(Writer.Usage, 1);

  // A WAV from the desktop joins the writer's list when it writes audio CDs.
  AppSettings.CDAMode = 1;
  AppSettings.LoadWaves = true;
  const std::string A = Title("a.wav", 1);
  const TPoint P = Form->ScreenToClient(Ripper->ClientToScreen(TPoint{30, 30}));
  mmpresent::TEvent E;
  E.Kind = mmpresent::TEventKind::DropFiles;
  E.Window = Form->Handle();
  E.X = P.x;
  E.Y = P.y;
  E.Files = {A};
  vcltest::Headless().Inject(E);
  vcltest::Pump();
  ASSERT_EQ(Ripper->Items()->Count(), 2) << ::testing::PrintToString(Messages);
  EXPECT_EQ(ListLineFileName(Ripper->Items()->Strings(1)), A);
  EXPECT_EQ(Writer.Usage, 2);
}

// The ripper list's row: New asks the writer's disc format in writer mode, Add opens the
// add-files dialog with the audio filter for the writer and with the wave filter for the
// encoder, and the selection buttons act on the ripper list.
TEST_F(ListsTreesTest, TheRipperListsRowActsOnTheRipperList) {
  WriterDouble Writer;
  Form->CDPanel->RipperWindow = &Writer;
  Form->Panels->ShowRipper(true);
  TMMListBox* Ripper = Box("RipperList");
  for (const char* Name : {"RipperList", "ButtonClientPanel4"}) Control(Name)->SetVisible(true);
  auto Press = [&](const char* Name) {
    TControl* B = Control(Name);
    ASSERT_NE(B, nullptr) << Name;
    Click(Form->ScreenToClient(B->ClientToScreen(TPoint{B->Width() / 2, B->Height() / 2})));
  };
  std::vector<std::string> Filters;
  Part->RunOpenDialog = [&](TMMPTOpenDlg* D) {
    Filters.push_back(D->Filter());
    return false;
  };
  Form->CDPanel->SetRipperMode(1);
  Press("btnPlayList3New");
  EXPECT_EQ(Writer.NewLists, 1);
  Press("btnPlayList3Add");
  Form->CDPanel->SetRipperMode(2);
  Press("btnPlayList3Add");
  ASSERT_EQ(Filters.size(), 2u);
  EXPECT_EQ(Filters[0], AudioFileFilter);
  EXPECT_EQ(Filters[1], LoadLangStr(40));
  Form->CDPanel->SetRipperMode(1);
  Ripper->Items()->Add(Line("/x/a.wav"));
  Ripper->Items()->Add(Line("/x/b.wav"));
  Press("btnPlayList3SelectAll");
  EXPECT_EQ(Ripper->SelCount(), 2);
  Press("btnPlayList3SelectZero");
  EXPECT_EQ(Ripper->SelCount(), 0);
  Ripper->SetSelected(0, true);
  Press("btnPlayList3InvSelection");
  EXPECT_FALSE(Ripper->Selected(0));
  EXPECT_TRUE(Ripper->Selected(1));
  AppSettings.WarnBeforeRemove = false;
  Press("btnPlayList3Remove");
  ASSERT_EQ(Ripper->Items()->Count(), 1);
  EXPECT_EQ(ListLineFileName(Ripper->Items()->Strings(0)), "/x/a.wav");
}

TEST_F(ListsTreesTest, TheCommandServerListsAndSelectsTheShownTreesNodes) {
  TwoGroups();
  Part->Lists().FindOrAddSubGroup(liGroupList, 1, "live & loud")->Add(Line("/m/d.wav"));
  TServerForm Server(nullptr, Form->Services.get());
  std::string Result;
  ASSERT_TRUE(Server.ExecuteServerCommand("GETGROUPS", "", Result, "\r\n"));
  EXPECT_EQ(Result, "ROCK\r\n&nbsp;&nbsp;&nbsp;&nbsp;LIVE & LOUD\r\nPOP\r\n\r\n");
  // A node by name: the tree selects it and the file list shows it; an unknown name
  // changes nothing.
  Result.clear();
  ASSERT_TRUE(Server.ExecuteServerCommand("SELECTGROUP", "Live%20&%20Loud", Result, "\r\n"));
  EXPECT_EQ(Tree("GroupList")->SelectedItem(), 2);
  EXPECT_EQ(FileListPaths(), (std::vector<std::string>{"/m/d.wav"}));
  ASSERT_TRUE(Server.ExecuteServerCommand("SELECTGROUP", "JAZZ", Result, "\r\n"));
  EXPECT_EQ(FileListPaths(), (std::vector<std::string>{"/m/d.wav"}));
  // With the play lists shown, they are what the server lists.
  Part->Lists().EnsurePlayedSongsList();
  Form->Panels->ShowGroups(false);
  Result.clear();
  ASSERT_TRUE(Server.ExecuteServerCommand("GETGROUPS", "", Result, "\r\n"));
  EXPECT_EQ(Result, "PLAYED SONGS\r\n\r\n");
}

// Ctrl+C on the focused tree copies its selected node's titles; Ctrl+V on a deck list
// puts them there.
TEST_F(ListsTreesTest, CopyOnATreeTakesItsNodesTitlesForPasting) {
  TwoGroups();
  TMMGroupList* Groups = Tree("GroupList");
  Click(RowPoint(Groups, 1, Groups->ItemHeight()));
  ASSERT_TRUE(Groups->Focused());
  auto CtrlKey = [&](uint32_t Vk, const char* Text) {
    vcltest::Input(Form->Handle(), mmpresent::TEventKind::KeyDown, 0, 0, mmpresent::pmControl, VK_CONTROL);
    vcltest::KeyStroke(Form->Handle(), Vk, Text, mmpresent::pmControl);
    vcltest::Input(Form->Handle(), mmpresent::TEventKind::KeyUp, 0, 0, 0, VK_CONTROL);
    vcltest::Pump();
  };
  CtrlKey('C', "c");
  TMMListBox* Deck = Box("PlayList1");
  SetList(0, {Line("/m/d.wav")});
  Click(Middle(Deck));
  ASSERT_EQ(Form->ListsPane->FocusedList(), 0);
  CtrlKey('V', "v");
  std::vector<std::string> Paths;
  for (int32_t I = 0; I < Deck->Items()->Count(); ++I) Paths.push_back(ListLineFileName(Deck->Items()->Strings(I)));
  EXPECT_EQ(Paths, (std::vector<std::string>{"/m/c.wav", "/m/d.wav"})) << "no entry selected: at the top";
}

}  // namespace
