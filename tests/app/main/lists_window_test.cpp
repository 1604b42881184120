// The main window's lists as list boxes: the deck lists and the file list are the
// window's own list boxes under their headers, and a title goes into a deck by a double
// click on its deck list and by the load key on the file list, through the window's input.
#include <gtest/gtest.h>

#include <fstream>

#include "DeckTestSupport.h"
#include "controls/MMLblEx.h"
#include "controls/MMLstBox.h"
#include "dialogs/FileOpen.h"
#include "lists/ListViews.h"
#include "lists/MainLists.h"
#include "main/MainListsPane.h"
#include "skins/Dialoge.h"
#include "skins/Skins.h"
#include "titles/Archive.h"
#include "titles/Columns.h"
#include "titles/Global.h"
#include "titles/Settings.h"
#include "titles/users.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Menus.h"
#include "vcl/Outline.h"
#include "vcl/StdCtrls.h"
#include "win/Files.h"
#include "win/Library.h"
#include "win/RegIniFile.h"

namespace {

class ListsWindowTest : public maintest::DeckFixture {
 protected:
  void SetUp() override {
    DeckFixture::SetUp();
    if (!Form) return;
    // The program's skins beside the tests dress the dialogs.
    SkinPath = (std::filesystem::path(GetModuleFileName(nullptr)).parent_path() / "SKINS").string() + "/";
    AppSettings.SelectedSkin = DefaultSkinName;
    ASSERT_TRUE(LoadSkinScheme(DefaultSkinName, false));
    Form->Show();
    vcltest::Pump();
  }
  TMMListBox* Box(const std::string& Name) { return dynamic_cast<TMMListBox*>(Form->FindComponent(Name)); }
  // A point of a list's row in the window's client coordinates.
  TPoint RowPoint(TMMListBox* B, int32_t Row) {
    const TRect R = B->ItemRect(Row), W = maintest::WindowPlace(B);
    return TPoint{W.left + R.left + 20, W.top + (R.top + R.bottom) / 2};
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
  TMenuItem* Item(const std::string& Name) { return dynamic_cast<TMenuItem*>(Form->FindComponent(Name)); }
  void Click(TPoint P, uint32_t Modifiers = 0) {
    vcltest::Input(Form->Handle(), mmpresent::TEventKind::MouseDown, P.x, P.y, mmpresent::pmLeft | Modifiers);
    vcltest::Input(Form->Handle(), mmpresent::TEventKind::MouseUp, P.x, P.y, Modifiers);
  }
};

TEST_F(ListsWindowTest, ListsAreTheWindowsListBoxes) {
  struct {
    const char* Name;
    int32_t List;
    bool Shown;
  } Cases[] = {{"PlayList1", 0, true}, {"PlayList2", 1, true}, {"RipperList", 2, false}, {"FileList", 3, true}};
  for (const auto& C : Cases) {
    TMMListBox* B = Box(C.Name);
    ASSERT_NE(B, nullptr) << C.Name;
    EXPECT_EQ(static_cast<TStrings*>(B->Items()), Form->GetListBox(C.List)) << C.Name;
    EXPECT_EQ(B->Tag(), C.List) << C.Name;
    EXPECT_EQ(B->Visible(), C.Shown) << C.Name;
    auto* H = dynamic_cast<TPaintBox*>(Form->FindComponent(std::string(C.Name) + "Header"));
    ASSERT_NE(H, nullptr) << C.Name;
    EXPECT_EQ(H->Visible(), C.Shown) << C.Name;
    EXPECT_EQ(H->Top() + H->Height(), B->Top()) << C.Name << ": the header sits on the list";
  }
  EXPECT_EQ(Form->GetListBox(4), nullptr);
  EXPECT_EQ(Form->GetListBox(-1), nullptr);
  // The window's list calls reach the list box: selecting sets the caret and the selection.
  SetList(1, {Line("/x/a.wav"), Line("/x/b.wav"), Line("/x/c.wav")});
  Form->SelectListItem(1, 2);
  EXPECT_EQ(Form->ListSelectedIndex(1), 2);
  EXPECT_TRUE(Box("PlayList2")->Selected(2));
  EXPECT_FALSE(Box("PlayList2")->Selected(0));
  Form->SelectListItem(1, 7);
  EXPECT_EQ(Form->ListSelectedIndex(1), 2) << "an index past the end selects nothing";
}

// Over a column border that a drag can move the focused list's header shows the split
// cursor, elsewhere the default one.
TEST_F(ListsWindowTest, TheHeaderShowsTheSplitCursorOverASizableBorder) {
  SetList(3, {Line("/music/a.mp3"), Line("/music/b.mp3")});
  TMMListBox* L = Box("FileList");
  auto* H = dynamic_cast<TPaintBox*>(Form->FindComponent("FileListHeader"));
  ASSERT_NE(H, nullptr);
  L->SetFocus();
  vcltest::Pump();
  THeaderColumns* Set = Form->ListsPane->Views().GetHeaderColumns(liFileList);
  ASSERT_NE(Set, nullptr);
  ASSERT_GT(Set->VisibleCount(), 3);
  // The right border of column 1, where the drag starts.
  const int32_t Border = Form->ListsPane->Views().ColumnsLeft(liFileList) + Set->GetWidth(0, 2) + Set->GetWidth(1, 2);
  const TRect W = maintest::WindowPlace(H);
  auto CursorAt = [&](int32_t X) {
    vcltest::Input(Form->Handle(), mmpresent::TEventKind::MouseMove, W.left + X, W.top + H->Height() / 2);
    mmpresent::THeadlessPresentation::TWindowState State;
    vcltest::Headless().Window(Form->Handle(), State);
    return State.Cursor;
  };
  EXPECT_EQ(CursorAt(Border), Screen->Cursors(crHSplit));
  EXPECT_NE(CursorAt(Border + 12), Screen->Cursors(crHSplit));
  EXPECT_EQ(CursorAt(Border), Screen->Cursors(crHSplit));
  Box("PlayList1")->SetFocus();
  vcltest::Pump();
  EXPECT_NE(CursorAt(Border + 1), Screen->Cursors(crHSplit)) << "only the focused list sizes its columns";
}

// Hiding the headers is a setting: it is in the settings database after the save.
TEST_F(ListsWindowTest, HidingTheHeadersIsSavedAsASetting) {
  for (bool On : {false, true}) {
    Form->ListsPane->Views().SetShowListColumns(On);
    ASSERT_TRUE(SaveSettings(false));
    TRegIniFile Ini(SettingsKey);
    EXPECT_EQ(Ini.ReadBool("General", "ShowListColumns", !On), On);
  }
}

TEST_F(ListsWindowTest, DoubleClickLoadsTheDeck) {
  const std::string A = Title("a.wav", 2), B = Title("b.wav", 2, 660);
  SetList(0, {Line(A), Line(B)});
  TMMListBox* L = Box("PlayList1");
  ASSERT_TRUE(Form->Services->LoadPlayer(0, 0));
  Run(200);
  AppSettings.DblClickLoad = true;
  const TPoint P = RowPoint(L, 1);
  Click(P);
  Click(P);
  Run(200);
  EXPECT_EQ(ListLineFileName(Form->Desk->Decks[0]->View().FileLine), B);
  EXPECT_FALSE(Form->Desk->Decks[0]->Empty());
  EXPECT_EQ(L->HighLightIndex(0), 1) << "the loaded title is marked";
  // The mark is drawn in the deck's colour on its line only.
  const mmwindows::TImage Picture = vcltest::Picture(L);
  auto Marked = [&](int32_t Row) {
    TRect R = L->ItemRect(Row);
    int32_t N = 0;
    for (int32_t Y = R.top; Y < R.bottom; ++Y)
      for (int32_t X = R.left; X < R.right; ++X) N += Picture.At(X, Y) == vcltest::Rgb(ListFontColorHigh1);
    return N;
  };
  EXPECT_EQ(Marked(0), 0);
  EXPECT_GT(Marked(1), 0);
  EXPECT_TRUE(Form->Desk->Decks[1]->Empty());

  // Without "DblClickLoad" the double click pre-listens and leaves the deck as it is.
  AppSettings.DblClickLoad = false;
  const TPoint Q = RowPoint(L, 0);
  Click(Q);
  Click(Q);
  Run(200);
  EXPECT_EQ(ListLineFileName(Form->Desk->Decks[0]->View().FileLine), B);
}

TEST_F(ListsWindowTest, LoadKeyTakesTheFileListTitleIntoTheDeck) {
  const std::string A = Title("a.wav", 2);
  SetList(3, {Line(A)});
  TMMListBox* Files = Box("FileList");
  Click(RowPoint(Files, 0));
  ASSERT_EQ(Form->ListsPane->FocusedList(), 3);
  // Ctrl+P: deck 1 takes the file list's title; its own list gets the line at the top.
  vcltest::Input(Form->Handle(), mmpresent::TEventKind::KeyDown, 0, 0, mmpresent::pmControl, VK_CONTROL);
  vcltest::KeyStroke(Form->Handle(), 'P', "", mmpresent::pmControl);
  vcltest::Input(Form->Handle(), mmpresent::TEventKind::KeyUp, 0, 0, 0, VK_CONTROL);
  Run(200);
  EXPECT_EQ(ListLineFileName(Form->Desk->Decks[0]->View().FileLine), A);
  ASSERT_EQ(Form->GetListBox(0)->Count(), 1);
  EXPECT_EQ(ListLineFileName(Form->GetListBox(0)->Strings(0)), A);
  EXPECT_EQ(Files->Items()->Count(), 1) << "the file list keeps its title";
}

// In the wait list, Ctrl+P loads the selected line into deck 1, not the list's first.
TEST_F(ListsWindowTest, LoadKeyInTheWaitListTakesTheSelectedLine) {
  const std::string A = Title("a.wav", 2), B = Title("b.wav", 2, 550), C = Title("c.wav", 2, 660);
  AppSettings.ShowWaitList = true;
  Form->Panels->LayoutWaitList(true);
  SetList(1, {Line(A), Line(B), Line(C)});
  TMMListBox* Wait = Box("PlayList2");
  Click(RowPoint(Wait, 2));
  ASSERT_EQ(Form->ListsPane->FocusedList(), 1);
  vcltest::Input(Form->Handle(), mmpresent::TEventKind::KeyDown, 0, 0, mmpresent::pmControl, VK_CONTROL);
  vcltest::KeyStroke(Form->Handle(), 'P', "", mmpresent::pmControl);
  vcltest::Input(Form->Handle(), mmpresent::TEventKind::KeyUp, 0, 0, 0, VK_CONTROL);
  Run(200);
  EXPECT_EQ(ListLineFileName(Form->Desk->Decks[0]->View().FileLine), C);
  EXPECT_EQ(Form->GetListBox(1)->Count(), 3) << "the wait list is not added to";
  Form->Panels->LayoutWaitList(false);
  AppSettings.ShowWaitList = false;
}

// The open dialog's window, driven one step per idle of its modal loop.
struct TOpenScript : vcltest::TScript {
  explicit TOpenScript(std::vector<std::function<void()>> S) {
    Steps = std::move(S);
    Application->OnIdle = TIdleEvent(static_cast<vcltest::TScript*>(this), &vcltest::TScript::Idle);
  }
  ~TOpenScript() { Application->OnIdle = TIdleEvent(); }
};

TEST_F(ListsWindowTest, InsertOnADeckListAddsTitlesThroughTheOpenDialog) {
  const std::string A = Title("a.wav", 2), B = Title("b.wav", 2, 660);
  SetList(0, {Line(A)});
  TMMListBox* L = Box("PlayList1");
  Click(RowPoint(L, 0));
  ASSERT_EQ(Form->ListsPane->FocusedList(), 0);
  std::vector<std::string> Typed;
  Form->ListsPane->RunOpenDialog = [&](TMMPTOpenDlg* D) {
    TMMPTFrmOpenDlg* W = nullptr;
    D->OnWindowReady = [&](TMMPTFrmOpenDlg* Window) { W = Window; };
    bool Multi = D->Options().Contains(ptofAllowMultiselect);
    TOpenScript S({[&] {
      // Both titles typed, the one listed already among them.
      W->FileNameEdit->SetText("\"" + A + "\" \"" + B + "\"");
      Typed.push_back(W->FileNameEdit->Text());
      W->btnOKClick(nullptr);
    }});
    EXPECT_TRUE(Multi) << "a list takes several titles at once";
    return D->Execute();
  };
  vcltest::KeyStroke(Form->Handle(), VK_INSERT);
  Run(100);
  ASSERT_EQ(Typed.size(), 1u) << "the open dialog ran";
  ASSERT_EQ(L->Items()->Count(), 2) << "a path listed already is not added again";
  EXPECT_EQ(ListLineFileName(L->Items()->Strings(0)), A);
  EXPECT_EQ(ListLineFileName(L->Items()->Strings(1)), B);
  EXPECT_GT(ListLineLength(L->Items()->Strings(1)), 1900) << "the title's information was read";
  EXPECT_EQ(SelectedPath, ExtractFilePath(A)) << "the dialog opens there next time";
  EXPECT_TRUE(Messages.empty());

  // Cancel adds nothing.
  Form->ListsPane->RunOpenDialog = [](TMMPTOpenDlg*) { return false; };
  vcltest::KeyStroke(Form->Handle(), VK_INSERT);
  EXPECT_EQ(L->Items()->Count(), 2);
}

TEST_F(ListsWindowTest, RightButtonOpensTheListPopupForTheEntryUnderTheMouse) {
  const std::string A = Title("a.wav", 2), B = Title("b.wav", 2, 660);
  SetList(0, {Line(A), Line(B)});
  SetList(3, {Line(A)});
  TPopupMenu* Shown = nullptr;
  Form->ListsPane->ShowPopup = [&](TPopupMenu* Menu, int32_t, int32_t) {
    Shown = Menu;
    if (Menu->OnPopup) Menu->OnPopup(Menu);
  };
  // Without users the window acts as the built-in administrator: the archive is not
  // read-only, files may be deleted.
  EXPECT_FALSE(CurrentUserHasRight(urArchiveReadOnly));
  EXPECT_TRUE(CurrentUserHasRight(urDeleteFiles));

  struct {
    const char* List;
    int32_t Row;
    bool LoadInPlayer, ResetFades;
  } Rows[] = {{"PlayList1", 1, true, true}, {"FileList", 0, false, false}};
  for (const auto& R : Rows) {
    Shown = nullptr;
    RightClick(RowPoint(Box(R.List), R.Row));
    ASSERT_EQ(Shown, Form->ListsPane->ListPopup()) << R.List;
    EXPECT_EQ(Form->ListsPane->PopupIndex(), R.Row) << R.List;
    EXPECT_EQ(Shown->PopupComponent(), Box(R.List)) << R.List;
    EXPECT_EQ(Item("menLoadPlayer")->Visible(), R.LoadInPlayer) << R.List;
    EXPECT_EQ(Item("menResetFades")->Visible(), R.ResetFades) << R.List;
    EXPECT_TRUE(Item("menDeleteFiles")->Visible()) << R.List;
    EXPECT_TRUE(Item("menLoadFiles")->Visible()) << R.List;
    EXPECT_EQ(Item("menSwapArtistTitle")->Caption(), "Swap Artist - Ttile");
  }
  // Below the last entry the window's own menu opens.
  TMMListBox* L = Box("PlayList1");
  RightClick(TPoint{L->Left() + 20, L->Top() + L->Height() - 4});
  EXPECT_EQ(Shown, Form->Menus->MainPopup);
  // On the list's header the column menu opens, and the window's menu not after it (were
  // it to open, its own loop would run: Escape, queued as it opens, ends it).
  std::vector<TPopupMenu*> Menus;
  Form->ListsPane->ShowPopup = [&](TPopupMenu* Menu, int32_t, int32_t) { Menus.push_back(Menu); };
  struct TOpened {
    HWND Window;
    int32_t Count = 0;
    void Popup(TObject*) {
      ++Count;
      PostMessage(Window, WM_KEYDOWN, VK_ESCAPE, 0);
    }
  } WindowMenu{Form->Handle()};
  const TNotifyEvent MainPopupPopup = Form->Menus->MainPopup->OnPopup;
  Form->Menus->MainPopup->OnPopup = TNotifyEvent(&WindowMenu, &TOpened::Popup);
  Form->ListsPane->Views().SetShowListColumns(true);
  auto* Header = dynamic_cast<TControl*>(Form->FindComponent("PlayList1Header"));
  ASSERT_TRUE(Header && Header->Visible());
  RightClick(TPoint{Header->Left() + Header->Width() / 2, Header->Top() + Header->Height() / 2});
  Form->Menus->MainPopup->OnPopup = MainPopupPopup;
  EXPECT_EQ(Menus, std::vector<TPopupMenu*>{Form->ListsPane->Views().ColumnPopup()});
  EXPECT_EQ(WindowMenu.Count, 0) << "the window's menu opened over the header";
  Form->ListsPane->ShowPopup = [&](TPopupMenu* Menu, int32_t, int32_t) {
    Shown = Menu;
    if (Menu->OnPopup) Menu->OnPopup(Menu);
  };

  // "Load in Player" on deck 1's second line loads it.
  RightClick(RowPoint(L, 1));
  Item("menLoadPlayer")->OnClick(Item("menLoadPlayer"));
  Run(200);
  EXPECT_EQ(ListLineFileName(Form->Desk->Decks[0]->View().FileLine), B);
  // "Swap Artist - Ttile" on that line writes it back swapped.
  TAudioFileInfo Info;
  ListLineToFileInfo(L->Items()->Strings(1), Info);
  Info.Artist = "ARTIST";
  Info.Title = "TITLE";
  L->Items()->SetStrings(1, FileInfoToListLine(Info));
  Form->SelectListItem(0, 1);
  Item("menSwapArtistTitle")->OnClick(Item("menSwapArtistTitle"));
  ListLineToFileInfo(L->Items()->Strings(1), Info);
  EXPECT_EQ(Info.Artist, "TITLE");
  EXPECT_EQ(Info.Title, "ARTIST");
}

// Below the last entry of a list the window's own menu offers "Load...": the titles chosen
// join that deck's list, or the archive node that the file list shows. Elsewhere the
// window's menu has no "Load...".
TEST_F(ListsWindowTest, TheWindowsMenuBelowAListLoadsTitlesIntoIt) {
  const std::string A = Title("a.wav", 2), B = Title("b.wav", 2, 660);
  TPopupMenu* Shown = nullptr;
  Form->ListsPane->ShowPopup = [&](TPopupMenu* Menu, int32_t, int32_t) {
    Shown = Menu;
    if (Menu->OnPopup) Menu->OnPopup(Menu);
  };
  std::vector<std::string> Answer, Filters;
  Form->ListsPane->RunOpenDialog = [&](TMMPTOpenDlg* D) {
    Filters.push_back(D->Filter());
    D->Files = Answer;
    return true;
  };
  TMainLists& Lists = Form->ListsPane->Lists();
  Lists.FindOrAddGroup(liGroupList, 0, "rock");
  Form->ListsPane->ShowTree(liGroupList);
  Lists.ShowGroup(liGroupList, 1);
  TMenuItem* Load = Item("menLoadFile2");
  ASSERT_NE(Load, nullptr);
  struct {
    const char* List;
    std::vector<std::string> Files;
  } Cases[] = {{"PlayList1", {A}}, {"FileList", {A, B}}};
  SetList(0, {});
  for (const auto& C : Cases) {
    TMMListBox* L = Box(C.List);
    ASSERT_EQ(L->Items()->Count(), 0) << C.List;
    Answer = C.Files;
    Shown = nullptr;
    const TRect W = maintest::WindowPlace(L);
    RightClick(TPoint{W.left + 20, W.bottom - 4});
    ASSERT_EQ(Shown, Form->Menus->MainPopup) << C.List;
    ASSERT_TRUE(Load->Visible()) << C.List;
    Load->OnClick(Load);
    EXPECT_EQ(L->Items()->Count(), int32_t(C.Files.size())) << C.List;
  }
  EXPECT_EQ(Filters, std::vector<std::string>(2, AudioFileFilter));
  ASSERT_NE(Lists.GetSelectedGroupFiles(), nullptr);
  EXPECT_EQ(Lists.GetSelectedGroupFiles()->Count(), 2) << "the file list's titles went into its node";
  EXPECT_TRUE(Form->Desk->Decks[0]->Empty()) << "a list's menu loads no deck";

  Form->Menus->MainPopup->SetPopupComponent(Form->FindComponent("LowerPanel"));
  Form->Menus->MainPopup->OnPopup(Form->Menus->MainPopup);
  EXPECT_FALSE(Load->Visible());
}

TEST_F(ListsWindowTest, DraggingADeckLineOntoTheOtherDeckListMovesIt) {
  SetList(0, {Line("/x/a.wav"), Line("/x/b.wav")});
  SetList(1, {Line("/x/c.wav")});
  TMMListBox* One = Box("PlayList1");
  TMMListBox* Two = Box("PlayList2");
  auto Move = [&](TPoint P) {
    vcltest::Input(Form->Handle(), mmpresent::TEventKind::MouseMove, P.x, P.y, mmpresent::pmLeft);
  };
  const TPoint From = RowPoint(One, 0);
  // The marker's place left of deck 2's list, as the window shows it.
  auto MarkerArea = [&] {
    const mmwindows::TImage Shown = vcltest::Shown(Form);
    std::vector<uint32_t> Pixels;
    for (int32_t Y = Two->Top() - 4; Y < Two->Top() + 3; ++Y)
      for (int32_t X = Two->Left() - 5; X < Two->Left() + 2; ++X) Pixels.push_back(Shown.At(X, Y));
    return Pixels;
  };
  const std::vector<uint32_t> Before = MarkerArea();
  vcltest::Input(Form->Handle(), mmpresent::TEventKind::MouseDown, From.x, From.y, mmpresent::pmLeft);
  Move(TPoint{From.x + 8, From.y + 3});
  EXPECT_TRUE(Form->ListsPane->DragTimer()->Enabled()) << "the drag runs with its timer";
  // Over deck 2's list above its first line: the marker stands at row 0.
  const TPoint To = RowPoint(Two, 0);
  Move(TPoint{To.x, To.y - 4});
  Move(TPoint{To.x, To.y - 3});
  EXPECT_EQ(Form->ListsPane->DropMarkerList(), 1);
  EXPECT_EQ(Form->ListsPane->DropMarkerRow(), 0);
  EXPECT_EQ(One->DragCursor(), TCursor(crDragMove)) << "the source shows the move cursor";
  EXPECT_NE(MarkerArea(), Before) << "the marker shows";
  vcltest::Input(Form->Handle(), mmpresent::TEventKind::MouseUp, To.x, To.y - 3, 0);
  EXPECT_EQ(MarkerArea(), Before) << "the marker leaves the picture as it was";
  EXPECT_FALSE(Form->ListsPane->DragTimer()->Enabled());
  EXPECT_EQ(Form->ListsPane->DropMarkerList(), -1) << "the marker goes with the drag";
  ASSERT_EQ(Two->Items()->Count(), 2);
  EXPECT_EQ(ListLineFileName(Two->Items()->Strings(0)), "/x/a.wav");
  ASSERT_EQ(One->Items()->Count(), 1) << "without Ctrl the line moves";
  EXPECT_EQ(ListLineFileName(One->Items()->Strings(0)), "/x/b.wav");

  // Esc ends a drag with nothing dropped.
  vcltest::Input(Form->Handle(), mmpresent::TEventKind::MouseDown, From.x, From.y, mmpresent::pmLeft);
  Move(TPoint{From.x + 8, From.y + 3});
  Move(TPoint{To.x, To.y});
  vcltest::KeyStroke(Form->Handle(), VK_ESCAPE);
  vcltest::Input(Form->Handle(), mmpresent::TEventKind::MouseUp, To.x, To.y, 0);
  EXPECT_EQ(Two->Items()->Count(), 2);
  EXPECT_EQ(One->Items()->Count(), 1);
  EXPECT_FALSE(Form->ListsPane->DragTimer()->Enabled());
}

TEST_F(ListsWindowTest, TheArchiveIsReadAtStartAndWrittenBackWhenItChanged) {
  // Without a data folder nothing is read or written.
  const std::string Saved = DataPath, SavedLists = PlayListPath;
  DataPath.clear();
  Form->ListsPane->ReadArchive();
  EXPECT_EQ(Form->ListsPane->Archive().GroupTree().ItemCount(), 0);

  const std::string Data = FFolder / "DATA";
  std::filesystem::create_directories(Data);
  SetDataFolders(Data + "/");
  const std::string A = Title("a.wav", 2);
  // A first start: the default group, shown in the file list.
  Form->ListsPane->ReadArchive();
  TOutlineModel& Groups = Form->ListsPane->Archive().GroupTree();
  ASSERT_EQ(Groups.ItemCount(), 1);
  EXPECT_EQ(Groups.SelectedItem(), 1);
  TMMListBox* Files = Box("FileList");
  EXPECT_TRUE(Files->Enabled());
  EXPECT_EQ(Files->Items()->Count(), 0);
  // A title in the file list goes into the group and, at close, into the archive's files.
  Files->Items()->Add(Line(A));
  Form->RefreshList(3);
  ASSERT_EQ(TArchive::NodeList(Groups.Items(1))->Count(), 1);
  CloseWindow();
  TArchive Again;
  Again.LoadArchive(DataPath, false, true);
  ASSERT_EQ(Again.GroupTree().ItemCount(), 1);
  TStringList* Lines = TArchive::NodeList(Again.GroupTree().Items(1));
  ASSERT_NE(Lines, nullptr);
  ASSERT_EQ(Lines->Count(), 1);
  EXPECT_EQ(ListLineFileName(Lines->Strings(0)), A);
  DataPath = Saved;
  PlayListPath = SavedLists;
}

TEST_F(ListsWindowTest, FilesDroppedFromTheDesktopJoinTheList) {
  const std::string A = Title("a.wav", 2), B = Title("b.wav", 2, 660);
  const std::string Text = FFolder / "notes.txt";
  { std::ofstream(Text) << "not audio"; }
  AppSettings.LoadWaves = true;
  SetList(1, {Line(A)});
  TMMListBox* L = Box("PlayList2");
  const TPoint P = RowPoint(L, 0);
  mmpresent::TEvent E;
  E.Kind = mmpresent::TEventKind::DropFiles;
  E.Window = Form->Handle();
  E.X = P.x;
  E.Y = P.y;
  E.Files = {B, A, Text};
  vcltest::Headless().Inject(E);
  vcltest::Pump();
  Run(100);
  ASSERT_EQ(L->Items()->Count(), 2) << "the listed path is not added again";
  EXPECT_EQ(ListLineFileName(L->Items()->Strings(0)) == B || ListLineFileName(L->Items()->Strings(1)) == B, true);
  ASSERT_EQ(Messages.size(), 1u) << "the file that is no title is reported";
  EXPECT_NE(Messages[0].find("notes.txt"), std::string::npos) << Messages[0];
}

// The buttons under the lists: each in its list's row below the list, with its hint, and
// the rows clear of every other control on the window.
TEST_F(ListsWindowTest, TheListButtonsStandInARowUnderTheirList) {
  struct {
    const char* Name;
    const char* Row;
    const char* List;
    const char* Hint;
  } Cases[] = {
      {"btnPlayList1New", "ButtonClientPanel1", "PlayList1", "Clear List"},
      {"btnPlaylist1Load", "ButtonClientPanel1", "PlayList1", "Load PlayList"},
      {"btnPlayList1Save", "ButtonClientPanel1", "PlayList1", "Save PlayList"},
      {"btnPlayList1Add", "ButtonClientPanel1", "PlayList1", "Add File(s)"},
      {"btnPlayList1Remove", "ButtonClientPanel1", "PlayList1", "Remove File(s)"},
      {"btnPlayList1SelectAll", "ButtonClientPanel1", "PlayList1", "Select All"},
      {"btnFileInfo1", "ButtonClientPanel1", "PlayList1", "Show File Info"},
      {"btnPlayList2New", "ButtonClientPanel2", "PlayList2", "Clear List"},
      {"btnPlayList2Load", "ButtonClientPanel2", "PlayList2", "Load PlayList"},
      {"btnPlayList2Save", "ButtonClientPanel2", "PlayList2", "Save PlayList"},
      {"btnPlayList2Add", "ButtonClientPanel2", "PlayList2", "Add File(s)"},
      {"btnPlayList2Remove", "ButtonClientPanel2", "PlayList2", "Remove File(s)"},
      {"btnPlayList2SelectAll", "ButtonClientPanel2", "PlayList2", "Select All"},
      {"btnFileInfo2", "ButtonClientPanel2", "PlayList2", "Show File Info"},
      {"btnFileListNew", "ButtonClientPanel3", "FileList", "Clear List"},
      {"btnFileListAddFile", "ButtonClientPanel3", "FileList", "Add File(s)"},
      {"btnFileListAddDir", "ButtonClientPanel3", "FileList", "Add Directory"},
      {"btnFileListRemoveFile", "ButtonClientPanel3", "FileList", "Remove File(s)"},
      {"btnFileListSelectAll", "ButtonClientPanel3", "FileList", "Select All"},
      {"btnFileListInvSelection", "ButtonClientPanel3", "FileList", "Invert Selection"},
      {"btnFileListSelectZero", "ButtonClientPanel3", "FileList", "Clear Selection"},
      {"btnFileInfo4", "ButtonClientPanel3", "FileList", "Show File Info"},
      {"btnFileSortArchive", "ButtonClientPanel3", "FileList", "Sort Archive"},
      {"btnPlayList3New", "ButtonClientPanel4", "RipperList", "Clear List"},
      {"btnPlayList3Add", "ButtonClientPanel4", "RipperList", "Add File(s)"},
      {"btnPlayList3Remove", "ButtonClientPanel4", "RipperList", "Remove File(s)"},
      {"btnPlayList3SelectAll", "ButtonClientPanel4", "RipperList", "Select All"},
      {"btnPlayList3InvSelection", "ButtonClientPanel4", "RipperList", "Invert Selection"},
      {"btnPlayList3SelectZero", "ButtonClientPanel4", "RipperList", "Clear Selection"},
      {"btnFileInfo3", "ButtonClientPanel4", "RipperList", "Show File Info"},
  };
  Form->LoadLanguageTexts(false);
  // The ripper list's row shows with the CD panel's controls.
  Form->Panels->ShowRipper(true);
  for (const char* Name : {"RipperList", "ButtonClientPanel4"})
    dynamic_cast<TControl*>(Form->FindComponent(Name))->SetVisible(true);
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto* B = dynamic_cast<TControl*>(Form->FindComponent(C.Name));
    auto* Row = dynamic_cast<TControl*>(Form->FindComponent(C.Row));
    TMMListBox* L = Box(C.List);
    ASSERT_TRUE(B && Row && L);
    ASSERT_EQ(B->Parent(), Row);
    EXPECT_TRUE(B->Visible() && Row->Visible());
    EXPECT_EQ(B->Tag(), L->Tag()) << "the button acts on its list";
    EXPECT_NE(B->Hint().find(C.Hint), std::string::npos) << B->Hint();
    EXPECT_TRUE(B->Left() >= 0 && B->Top() >= 0 && B->Left() + B->Width() <= Row->Width() &&
                B->Top() + B->Height() <= Row->Height())
        << "within its row";
    // The row lies below the list, the button under the list's width.
    EXPECT_GE(Row->Top(), L->Top() + L->Height());
    EXPECT_LE(Row->Top() - (L->Top() + L->Height()), 4);
    EXPECT_GE(Row->Left() + B->Left(), L->Left());
    EXPECT_LE(Row->Left() + B->Left() + B->Width(), L->Left() + L->Width());
    for (const auto& D : Cases)
      if (D.Name != C.Name) {
        auto* O = dynamic_cast<TControl*>(Form->FindComponent(D.Name));
        const bool Apart =
            O->Parent() != B->Parent() || O->Left() >= B->Left() + B->Width() || B->Left() >= O->Left() + O->Width();
        EXPECT_TRUE(Apart) << "overlaps " << D.Name;
      }
  }
  // No other visible control of the window (of the CD panel for the ripper's) covers a row.
  for (const char* Name : {"ButtonClientPanel1", "ButtonClientPanel2", "ButtonClientPanel3", "ButtonClientPanel4"}) {
    auto* Row = dynamic_cast<TControl*>(Form->FindComponent(Name));
    TWinControl* Parent = Row->Parent();
    // The ripper deck's own controls lie under the CD panel's list, whose place (down to
    // its row's bottom) covers them while the panel shows.
    TControl* Ripper = Box("RipperList");
    const TRect ListPlace{Ripper->Left(), Ripper->Top(), Ripper->Left() + Ripper->Width(), Row->Top() + Row->Height()};
    for (int32_t I = 0; I < Parent->ControlCount(); ++I) {
      TControl* O = Parent->Controls(I);
      if (O == Row || !O->Visible() || O->Width() <= 0 || O->Height() <= 0) continue;
      if (Row->Parent() == Ripper->Parent() && O->Top() < ListPlace.bottom && O->Top() + O->Height() > ListPlace.top &&
          O->Left() < ListPlace.right && O->Left() + O->Width() > ListPlace.left && O->Name().back() == '3')
        continue;
      const bool Apart = O->Left() >= Row->Left() + Row->Width() || Row->Left() >= O->Left() + O->Width() ||
                         O->Top() >= Row->Top() + Row->Height() || Row->Top() >= O->Top() + O->Height();
      EXPECT_TRUE(Apart) << Name << " overlaps " << O->Name();
    }
  }
}

// A click on a row's buttons does what the button's handler does for its list.
TEST_F(ListsWindowTest, AClickOnAListButtonActsOnItsList) {
  const std::string A = Title("a.wav", 2), B = Title("b.wav", 2, 660);
  std::vector<std::string> Confirmed;
  struct TKeepConfirm {
    std::function<bool(const std::string&)> Saved = ConfirmMain;
    ~TKeepConfirm() { ConfirmMain = Saved; }
  } KeepConfirm;
  ConfirmMain = [&](const std::string& Text) {
    Confirmed.push_back(Text);
    return true;
  };
  AppSettings.WarnBeforeRemove = false;
  auto Press = [&](const char* Name) {
    auto* Btn = dynamic_cast<TControl*>(Form->FindComponent(Name));
    ASSERT_NE(Btn, nullptr) << Name;
    TPoint P = Btn->ClientToScreen(TPoint{Btn->Width() / 2, Btn->Height() / 2});
    P = Form->ScreenToClient(P);
    Click(P);
    Run(50);
  };
  SetList(0, {Line(A), Line(B)});
  TMMListBox* Deck1 = Box("PlayList1");
  Press("btnPlayList1SelectAll");
  EXPECT_EQ(Deck1->SelCount(), 2);
  Press("btnPlayList1Remove");
  EXPECT_EQ(Deck1->Items()->Count(), 0) << "the selected lines went";

  // Add takes the file list's selected line into deck 2's list.
  SetList(3, {Line(A), Line(B)});
  TMMListBox* Files = Box("FileList");
  Press("btnFileListSelectAll");
  EXPECT_EQ(Files->SelCount(), 2);
  Press("btnFileListSelectZero");
  EXPECT_EQ(Files->SelCount(), 0);
  Click(RowPoint(Files, 1));
  Press("btnPlayList2Add");
  TMMListBox* Deck2 = Box("PlayList2");
  ASSERT_EQ(Deck2->Items()->Count(), 1);
  EXPECT_EQ(ListLineFileName(Deck2->Items()->Strings(0)), B);

  // New clears the list once confirmed.
  ASSERT_TRUE(Confirmed.empty());
  Press("btnPlayList2New");
  ASSERT_EQ(Confirmed.size(), 1u);
  EXPECT_EQ(Confirmed[0], "Remove all files from list ?");
  EXPECT_EQ(Deck2->Items()->Count(), 0);
  Press("btnFileListNew");
  EXPECT_EQ(Files->Items()->Count(), 0);
}

// The save button under a deck list writes the list through the skinned save dialog,
// opened in the play-list folder; an existing file is replaced only when the question is
// answered yes.
TEST_F(ListsWindowTest, TheSaveButtonWritesTheDeckListThroughTheSaveDialog) {
  const std::string A = Title("a.wav", 2), B = Title("b.wav", 2, 660);
  struct TRestore {
    std::string Lists = PlayListPath;
    ~TRestore() { PlayListPath = Lists; }
  } Restore;
  PlayListPath = FFolder / "lists" + "/";
  std::filesystem::create_directories(PlayListPath);
  const std::string Target = PlayListPath + "party.lst";
  std::vector<std::string> Folders, Questions;
  int32_t Answer = IDNO;
  bool Replace = false;
  Form->ListsPane->RunSaveDialog = [&](TMMPTFileDlg* D) {
    TMMPTFrmOpenDlg* W = nullptr;
    D->OnWindowReady = [&](TMMPTFrmOpenDlg* Window) {
      W = Window;
      W->MessageHook = [&](const std::string& Text, UINT) {
        Questions.push_back(Text);
        return Answer;
      };
    };
    Folders.push_back(D->InitialDir);
    std::vector<std::function<void()>> Steps = {[&] {
      W->FileNameEdit->SetText(Target);
      W->btnOKClick(nullptr);
    }};
    // Answered no, the dialog stays; Cancel ends it.
    if (!Replace) Steps.push_back([&] { W->btnCancelClick(nullptr); });
    TOpenScript S(Steps);
    return D->Execute();
  };
  auto Press = [&] {
    auto* Btn = dynamic_cast<TControl*>(Form->FindComponent("btnPlayList1Save"));
    ASSERT_NE(Btn, nullptr);
    Click(Form->ScreenToClient(Btn->ClientToScreen(TPoint{Btn->Width() / 2, Btn->Height() / 2})));
    Run(50);
  };
  auto Saved = [&] {
    TStringList Back;
    int32_t Missing = 0;
    std::vector<std::string> Paths;
    if (LoadListFile(&Back, Target, false, Missing, false))
      for (int32_t I = 0; I < Back.Count(); ++I) Paths.push_back(ListLineFileName(Back.Strings(I)));
    return Paths;
  };
  SetList(0, {Line(A), Line(B)});
  Press();
  ASSERT_EQ(Folders, std::vector<std::string>{PlayListPath});
  EXPECT_EQ(Saved(), (std::vector<std::string>{A, B}));
  EXPECT_TRUE(Questions.empty()) << "a new file is written without asking";
  // Over the file: asked, and kept on no.
  SetList(0, {Line(B)});
  Press();
  ASSERT_EQ(Questions.size(), 1u);
  EXPECT_NE(Questions[0].find("already exists"), std::string::npos) << Questions[0];
  EXPECT_EQ(Saved(), (std::vector<std::string>{A, B}));
  Replace = true;
  Answer = IDYES;
  Press();
  EXPECT_EQ(Questions.size(), 2u);
  EXPECT_EQ(Saved(), (std::vector<std::string>{B}));
  EXPECT_TRUE(Messages.empty());
}

// "Load" under a deck's list reads a play list as the file keeps its lines; a title whose
// file moved is found under its new folder in the archive's group lists (the first group
// that holds the name), and one found nowhere is reported missing.
TEST_F(ListsWindowTest, TheLoadButtonFindsMovedTitlesInTheGroupLists) {
  std::filesystem::create_directories(FFolder / "new");
  const std::string Moved = Title("new/moved.wav", 1), Kept = Title("kept.wav", 1);
  TMainLists& Lists = Form->ListsPane->Lists();
  Lists.FindOrAddGroup(liGroupList, 0, "pop")->Add(Line(FFolder / "other.wav"));
  Lists.FindOrAddGroup(liGroupList, 0, "rock")->Add(Line(Moved));
  Lists.FindOrAddGroup(liGroupList, 0, "jazz")->Add(Line(FFolder / "elsewhere/moved.wav"));
  TAudioFileInfo Old;
  InitFileInfo(Old);
  Old.FileName = FFolder / "old/moved.wav";
  Old.Artist = "Someone";
  Old.EntryID = 7;
  const std::string List = FFolder / "set.lst";
  std::ofstream(List) << FileInfoToListLine(Old) << "\r\n"
                      << Line(Kept) << "\r\n"
                      << Line(FFolder / "gone.wav") << "\r\n";
  Form->ListsPane->RunOpenDialog = [&](TMMPTOpenDlg* D) {
    D->Files = {List};
    return true;
  };
  auto* Button = dynamic_cast<TControl*>(Form->FindComponent("btnPlaylist1Load"));
  ASSERT_NE(Button, nullptr);
  Click(Form->ScreenToClient(Button->ClientToScreen(TPoint{Button->Width() / 2, Button->Height() / 2})));
  Run(50);
  TMMListBox* L = Box("PlayList1");
  ASSERT_EQ(L->Items()->Count(), 2);
  TAudioFileInfo Found;
  ListLineToFileInfo(L->Items()->Strings(0), Found);
  EXPECT_EQ(Found.FileName, Moved) << "the group list's path";
  EXPECT_EQ(Found.Artist, "SOMEONE") << "the line as the list file keeps it (its texts upper-cased)";
  EXPECT_EQ(Found.EntryID, 7);
  EXPECT_EQ(ListLineFileName(L->Items()->Strings(1)), Kept);
  EXPECT_EQ(Messages, std::vector<std::string>{"1 file(s) could not be loaded !"});
}

// While a play list is read, the progress dialog over the window names each title taken;
// Escape on it stops the reading after the title it shows, the titles read so far stay
// in the list, and the window takes input again. The next reading is not stopped by it.
TEST_F(ListsWindowTest, ReadingAPlayListShowsItsTitlesAndStopsOnEscape) {
  std::filesystem::create_directories(FFolder / "set");
  std::ofstream File(FFolder / "set.lst");
  constexpr int32_t Titles = 200;
  for (int32_t I = 0; I < Titles; ++I) {
    const std::string Path = FFolder / ("set/t" + std::to_string(1000 + I) + ".wav");
    std::ofstream(Path) << "";
    File << Line(Path) << "\r\n";
  }
  File.close();
  std::vector<std::string> Shown;
  bool Escape = true;
  Form->ListsPane->RunOpenDialog = [&](TMMPTOpenDlg* D) {
    D->Files = {FFolder / "set.lst"};
    // The user's view of the dialog as soon as the reading lets the window handle input.
    vcltest::Headless().Post([&] {
      if (!CurrentProgress) return;
      Shown.push_back(CurrentProgress->Label1->Caption());
      EXPECT_FALSE(IsWindowEnabled(Form->Handle())) << "the dialog alone takes input";
      if (Escape) vcltest::QueueKeyStroke(CurrentProgress->Handle(), VK_ESCAPE);
    });
    return true;
  };
  auto* Button = dynamic_cast<TControl*>(Form->FindComponent("btnPlaylist1Load"));
  ASSERT_NE(Button, nullptr);
  const TPoint P = Form->ScreenToClient(Button->ClientToScreen(TPoint{Button->Width() / 2, Button->Height() / 2}));
  Click(P);
  Run(50);
  TMMListBox* L = Box("PlayList1");
  EXPECT_EQ(Shown, std::vector<std::string>{"t1000.wav"});
  EXPECT_GE(L->Items()->Count(), 1);
  EXPECT_LT(L->Items()->Count(), 5) << "stopped after the title shown";
  EXPECT_EQ(ListLineFileName(L->Items()->Strings(0)), FFolder / "set/t1000.wav");
  EXPECT_EQ(CurrentProgress, nullptr);
  EXPECT_TRUE(IsWindowEnabled(Form->Handle()));
  // A list read without the dialog (the archive's, the ripper's, the command server's)
  // is not stopped by the abort of one read before.
  TStringList Whole;
  int32_t Missing = 0;
  EXPECT_TRUE(LoadListFile(&Whole, FFolder / "set.lst", false, Missing, false));
  EXPECT_EQ(Whole.Count(), Titles);

  Escape = false;
  Shown.clear();
  Click(P);
  Run(50);
  EXPECT_EQ(Shown, std::vector<std::string>{"t1000.wav"});
  EXPECT_EQ(L->Items()->Count(), Titles);
}

// "Delete" on a title a player holds open takes its line at once and the file (with its
// companions) when the window goes.
TEST_F(ListsWindowTest, ATitleDeletedWhileHeldOpenGoesWithTheWindow) {
  const std::string A = Title("held.wav", 1);
  const std::string Scan = ChangeFileExt(A, ".SCN");
  std::ofstream(Scan) << "scan";
  struct TKeepConfirm {
    std::function<bool(const std::string&)> Saved = ConfirmMain;
    ~TKeepConfirm() { ConfirmMain = Saved; }
  } KeepConfirm;
  ConfirmMain = [](const std::string&) { return true; };
  Form->ListsPane->ShowPopup = [&](TPopupMenu* Menu, int32_t, int32_t) {
    if (Menu->OnPopup) Menu->OnPopup(Menu);
  };
  SetList(3, {Line(A)});
  HANDLE Held = CreateFile(A.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(Held, INVALID_HANDLE_VALUE);
  TMMListBox* Files = Box("FileList");
  Click(RowPoint(Files, 0));
  RightClick(RowPoint(Files, 0));
  TMenuItem* Delete = Item("menDeleteFiles");
  ASSERT_TRUE(Delete && Delete->Visible());
  Delete->OnClick(Delete);
  EXPECT_EQ(Files->Items()->Count(), 0);
  EXPECT_TRUE(std::filesystem::exists(A)) << "held open, it stays for now";
  CloseHandle(Held);
  CloseWindow();
  Restart(500);
  if (HasFatalFailure()) return;
  EXPECT_FALSE(std::filesystem::exists(A));
  EXPECT_FALSE(std::filesystem::exists(Scan));
}

}  // namespace
