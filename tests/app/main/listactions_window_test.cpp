// The lists' menu from the decks and the keyboard, list lines dragged onto a deck's
// controls, and the entry tools run from the window's menu: the window's own controls
// driven through its input.
#include <gtest/gtest.h>

#include <algorithm>

#include "DeckTestSupport.h"
#include "controls/MMBmpLED.h"
#include "controls/MMLstBox.h"
#include "dialogs/FileInfo.h"
#include "lists/MainLists.h"
#include "main/MainListsPane.h"
#include "main/MainMonitor.h"
#include "skins/Skins.h"
#include "titles/Archive.h"
#include "titles/Global.h"
#include "titles/Localize.h"
#include "vcl/Menus.h"

namespace {

class ListActionsWindowTest : public maintest::DeckFixture {
 protected:
  void SetUp() override {
    DeckFixture::SetUp();
    if (!Form) return;
    SkinPath = (std::filesystem::path(GetModuleFileName(nullptr)).parent_path() / "SKINS").string() + "/";
    AppSettings.SelectedSkin = DefaultSkinName;
    ASSERT_TRUE(LoadSkinScheme(DefaultSkinName, false));
    Form->Show();
    vcltest::Pump();
    Form->ListsPane->ShowPopup = [this](TPopupMenu* Menu, int32_t, int32_t) {
      Shown = Menu;
      if (Menu->OnPopup) Menu->OnPopup(Menu);
    };
  }
  TMMListBox* Box(const std::string& Name) { return dynamic_cast<TMMListBox*>(Form->FindComponent(Name)); }
  TControl* Control(const std::string& Name) { return dynamic_cast<TControl*>(Form->FindComponent(Name)); }
  TMenuItem* Item(const std::string& Name) { return dynamic_cast<TMenuItem*>(Form->FindComponent(Name)); }
  // A point inside a control, or inside a list's row, in the window's client coordinates.
  TPoint At(TControl* C, TPoint Inside = TPoint{3, 3}) { return Form->ScreenToClient(C->ClientToScreen(Inside)); }
  TPoint Row(TMMListBox* B, int32_t Index) {
    const TRect R = B->ItemRect(Index);
    return At(B, TPoint{R.left + 20, (R.top + R.bottom) / 2});
  }
  void Mouse(mmpresent::TEventKind Kind, TPoint P, uint32_t Buttons) {
    vcltest::Input(Form->Handle(), Kind, P.x, P.y, Buttons);
  }
  void Click(TPoint P) {
    Mouse(mmpresent::TEventKind::MouseDown, P, mmpresent::pmLeft);
    Mouse(mmpresent::TEventKind::MouseUp, P, 0);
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
  // A point of the window where the window itself finds the control (none covers it).
  TPoint Uncovered(const std::string& Name) {
    TControl* C = Control(Name);
    EXPECT_NE(C, nullptr) << Name;
    if (!C) return TPoint{-1, -1};
    for (int32_t Y = 0; Y < C->Height(); ++Y)
      for (int32_t X = 0; X < C->Width(); ++X)
        if (C->Parent()->ControlAtPos(TPoint{C->Left() + X, C->Top() + Y}, false) == C) return At(C, TPoint{X, Y});
    ADD_FAILURE() << Name << " is covered everywhere";
    return TPoint{-1, -1};
  }
  // Drags a file list row to a point of the window and drops it there.
  void DragRow(int32_t Index, TPoint To, const std::string& What) {
    TMMListBox* Files = Box("FileList");
    Click(Row(Files, Index));
    const TPoint From = Row(Files, Index);
    Mouse(mmpresent::TEventKind::MouseDown, From, mmpresent::pmLeft);
    Mouse(mmpresent::TEventKind::MouseMove, TPoint{From.x + 8, From.y + 3}, mmpresent::pmLeft);
    Mouse(mmpresent::TEventKind::MouseMove, To, mmpresent::pmLeft);
    EXPECT_EQ(Files->DragCursor(), TCursor(crDragMove)) << What;
    Mouse(mmpresent::TEventKind::MouseUp, To, 0);
    Run(200);
  }
  TPopupMenu* Shown = nullptr;
};

TEST_F(ListActionsWindowTest, ADecksReadOutOpensTheListMenuForTheDecksTitle) {
  const std::string A = Title("a.wav", 2), B = Title("b.wav", 2, 660);
  SetList(0, {Line(A), Line(B)});
  ASSERT_TRUE(Form->Services->LoadPlayer(0, 1));
  Run(200);
  TMainListsPane& Part = *Form->ListsPane;
  for (const char* Name : {"ledMin12", "ledPlayState1", "imgElapsed1"}) {
    Shown = nullptr;
    RightClick(At(Control(Name)));
    ASSERT_EQ(Shown, Part.ListPopup()) << Name;
    EXPECT_EQ(Part.PopupList(), 0) << Name;
    EXPECT_EQ(Part.PopupIndex(), 1) << Name << ": the deck's title in its list";
    EXPECT_EQ(Shown->PopupComponent(), Box("PlayList1")) << Name;
    // Opened from a deck: no loading into a deck, no deleting files, removing ejects.
    EXPECT_FALSE(Item("menLoadPlayer")->Visible()) << Name;
    EXPECT_FALSE(Item("menPlayFile")->Visible()) << Name;
    EXPECT_FALSE(Item("menDeleteFiles")->Visible()) << Name;
    EXPECT_TRUE(Item("menRemoveFiles")->Visible()) << Name;
  }
  // An empty deck: the window's own menu, for the control clicked.
  RightClick(At(Control("ledMin22")));
  EXPECT_EQ(Shown, Form->Menus->MainPopup);
  EXPECT_EQ(Shown->PopupComponent(), Control("ledMin22"));

  // "Remove" from deck 1's read-out ejects it and leaves its list as it was.
  RightClick(At(Control("ledSec11")));
  ASSERT_EQ(Shown, Part.ListPopup());
  Item("menRemoveFiles")->OnClick(Item("menRemoveFiles"));
  Run(100);
  EXPECT_TRUE(Form->Desk->Decks[0]->Empty());
  EXPECT_EQ(Box("PlayList1")->Items()->Count(), 2);
}

TEST_F(ListActionsWindowTest, ADoubleClickOnADecksReadOutEditsTheDecksTitle) {
  const std::string A = Title("a.wav", 2), B = Title("b.wav", 2, 660);
  SetList(0, {Line(A), Line(B)});
  ASSERT_TRUE(Form->Services->LoadPlayer(0, 1));
  Run(200);
  // Both entries selected: the double click still edits the deck's title alone.
  Box("PlayList1")->SetSelected(0, true);
  Box("PlayList1")->SetSelected(1, true);
  Form->ListsPane->RunMultiEditor = [](TAudioFileInfo&, uint32_t&) {
    ADD_FAILURE() << "the editor for many titles opened";
    return false;
  };
  std::vector<std::string> Edited;
  Form->Editors->RunFileInfoEditor = [&](TFileInfoEdit& E) {
    Edited.push_back(E.Info.FileName);
    E.Info.Title = "EDITED";
    E.ModalResult = 1;
  };
  const TPoint P = At(Control("ledSec12"));
  Click(P);
  Click(P);
  vcltest::Pump();
  ASSERT_EQ(Edited, (std::vector<std::string>{B}));
  EXPECT_EQ(ListLineTitle(Form->GetListBox(0)->Strings(1)), "EDITED");
  EXPECT_NE(ListLineTitle(Form->GetListBox(0)->Strings(0)), "EDITED");
  EXPECT_EQ(ListLineTitle(Form->Desk->Decks[0]->View().FileLine), "EDITED") << "the deck's own line";
  // An empty deck has no title to edit.
  const TPoint Q = At(Control("ledSec22"));
  Click(Q);
  Click(Q);
  vcltest::Pump();
  EXPECT_EQ(Edited.size(), 1u);
}

TEST_F(ListActionsWindowTest, InTheSingleWaitListEachDecksReadOutActsOnItsOwnTitle) {
  const std::string A = Title("a.wav", 2), B = Title("b.wav", 2, 660), C = Title("c.wav", 2, 880);
  SetList(0, {Line(A), Line(B)});
  SetList(1, {Line(C)});
  ASSERT_TRUE(Form->Services->LoadPlayer(0, 0));
  ASSERT_TRUE(Form->Services->LoadPlayer(1, 0));
  Run(200);
  Form->Panels->SetWaitList(true);
  TMMListBox* Wait = Box("PlayList2");
  ASSERT_EQ(Wait->Items()->Count(), 3) << "A, C, B in one list";
  TMainListsPane& Part = *Form->ListsPane;
  struct {
    const char* ReadOut;
    int32_t Deck;
    std::string Path;
  } Decks[] = {{"ledMin22", 1, C}, {"ledMin12", 0, A}};
  for (const auto& D : Decks) {
    Shown = nullptr;
    RightClick(At(Control(D.ReadOut)));
    ASSERT_EQ(Shown, Part.ListPopup()) << D.ReadOut << ": not the window's menu";
    EXPECT_EQ(Shown->PopupComponent(), Wait) << D.ReadOut;
    EXPECT_EQ(Part.PopupList(), 1) << D.ReadOut;
    ASSERT_GE(Part.PopupIndex(), 0) << D.ReadOut;
    EXPECT_EQ(ListLineFileName(Wait->Items()->Strings(Part.PopupIndex())), D.Path) << D.ReadOut;
  }
  // "Remove" from deck 1's read-out ejects deck 1, not the other deck of the list.
  Item("menRemoveFiles")->OnClick(Item("menRemoveFiles"));
  Run(100);
  EXPECT_TRUE(Form->Desk->Decks[0]->Empty());
  EXPECT_FALSE(Form->Desk->Decks[1]->Empty());
  EXPECT_EQ(Wait->Items()->Count(), 3);
  // A double click on deck 2's read-out edits deck 2's title.
  std::vector<std::string> Edited;
  Form->Editors->RunFileInfoEditor = [&](TFileInfoEdit& E) {
    Edited.push_back(E.Info.FileName);
    E.ModalResult = 2;
  };
  const TPoint P = At(Control("ledSec22"));
  Click(P);
  Click(P);
  vcltest::Pump();
  EXPECT_EQ(Edited, (std::vector<std::string>{C}));
}

TEST_F(ListActionsWindowTest, TheMenuKeyOpensTheListMenuForTheSelectedEntry) {
  const std::string A = Title("a.wav", 1), B = Title("b.wav", 1, 660);
  SetList(3, {Line(A), Line(B)});
  TMMListBox* Files = Box("FileList");
  Click(Row(Files, 1));
  ASSERT_EQ(Form->ListsPane->FocusedList(), 3);
  vcltest::KeyStroke(Form->Handle(), VK_APPS);
  vcltest::Pump();
  ASSERT_EQ(Shown, Form->ListsPane->ListPopup());
  EXPECT_EQ(Form->ListsPane->PopupList(), 3);
  EXPECT_EQ(Form->ListsPane->PopupIndex(), 1);
  EXPECT_EQ(Shown->Tag(), 0) << "not opened from a deck";
  EXPECT_TRUE(Item("menPlayFile")->Visible());
  // A list without a selected entry opens nothing; the list's other keys still work.
  Shown = nullptr;
  Click(At(Box("PlayList2")));
  ASSERT_EQ(Form->ListsPane->FocusedList(), 1);
  vcltest::KeyStroke(Form->Handle(), VK_APPS);
  vcltest::Pump();
  EXPECT_EQ(Shown, nullptr);
}

TEST_F(ListActionsWindowTest, ALineDraggedOntoADecksControlLoadsIntoThatDeck) {
  const std::string A = Title("a.wav", 2), B = Title("b.wav", 2, 660);
  struct {
    const char* Target;
    int32_t Row, Deck;
    std::string Path;
  } Drops[] = {{"ledMin22", 0, 1, A}, {"btnPlay1", 1, 0, B}, {"ledPlayState2", 1, 1, B}};
  TMMListBox* Files = Box("FileList");
  for (const auto& D : Drops) {
    SetList(3, {Line(A), Line(B)});
    Click(Row(Files, D.Row));
    const TPoint From = Row(Files, D.Row), To = At(Control(D.Target));
    Mouse(mmpresent::TEventKind::MouseDown, From, mmpresent::pmLeft);
    Mouse(mmpresent::TEventKind::MouseMove, TPoint{From.x + 8, From.y + 3}, mmpresent::pmLeft);
    Mouse(mmpresent::TEventKind::MouseMove, To, mmpresent::pmLeft);
    Mouse(mmpresent::TEventKind::MouseMove, TPoint{To.x + 1, To.y}, mmpresent::pmLeft);
    EXPECT_EQ(Files->DragCursor(), TCursor(crDragMove)) << D.Target;
    Mouse(mmpresent::TEventKind::MouseUp, TPoint{To.x + 1, To.y}, 0);
    Run(200);
    EXPECT_EQ(ListLineFileName(Form->Desk->Decks[D.Deck]->View().FileLine), D.Path) << D.Target;
    TStrings* DeckList = Form->GetListBox(D.Deck);
    ASSERT_GT(DeckList->Count(), 0) << D.Target;
    EXPECT_EQ(ListLineFileName(DeckList->Strings(0)), D.Path) << D.Target << ": the line joins the deck's list";
    EXPECT_EQ(Files->Items()->Count(), 2) << D.Target << ": the file list keeps it";
  }
}

// The read-outs' fields lie under their digits: where no digit shows, a title dropped
// there loads the deck, a click switches the time or pitch read-out, a right click
// opens the deck title's menu or the tempo menu. Each case starts from a point where the
// window finds the field itself.
TEST_F(ListActionsWindowTest, TheReadOutsFieldsTakeDropsAndClicksWhereNoDigitShows) {
  const std::string A = Title("a.wav", 2), B = Title("b.wav", 3, 660);
  auto FieldPoint = [&](const std::string& Name) { return Uncovered(Name); };
  struct {
    const char* Field;
    int32_t Row, Deck;
    std::string Path;
  } Drops[] = {{"imgTimeDragTarget1", 0, 0, A},
               {"imgPitchDragTarget2", 1, 1, B},
               {"imgTrackDragTarget1", 1, 0, B},
               {"imgTrack2", 0, 1, A}};
  for (const auto& D : Drops) {
    SetList(3, {Line(A), Line(B)});
    DragRow(D.Row, FieldPoint(D.Field), D.Field);
    EXPECT_EQ(ListLineFileName(Form->Desk->Decks[D.Deck]->View().FileLine), D.Path) << D.Field;
  }
  // Deck 1 holds b.wav (3 s): the time field switches to the time left and back.
  TDeckView& P = Form->Desk->Decks[0]->View();
  const auto ShownSeconds = [&] { return P.ledSec->Value(); };
  // Clicks apart, not a double click.
  const auto ClickOnce = [&](TPoint At) {
    Click(At);
    Run(600);
  };
  ASSERT_EQ(ShownSeconds(), 0);
  ClickOnce(FieldPoint("imgTimeDragTarget1"));
  EXPECT_TRUE(P.ImgRemaining->Visible());
  EXPECT_FALSE(P.ImgElapsed->Visible());
  EXPECT_EQ(ShownSeconds(), 3) << "the time left";
  ClickOnce(FieldPoint("imgTimeDragTarget1"));
  EXPECT_TRUE(P.ImgElapsed->Visible());
  EXPECT_EQ(ShownSeconds(), 0);
  // Deck 3's field switches deck 3.
  auto* Three = Control("imgTimeDragTarget3");
  ASSERT_NE(Three, nullptr);
  Three->OnClick(Three);
  EXPECT_TRUE(Form->Desk->Decks[2]->View().ImgRemaining->Visible());
  EXPECT_TRUE(P.ImgElapsed->Visible()) << "deck 1 keeps its mode";

  // Deck 2's pitch field and its digits switch the read-out between percent and tempo.
  auto* Unit = dynamic_cast<TMMBitmapListImage*>(Control("ImgPitch2"));
  Form->Services->SetBPMDisplay(1, 0);
  ASSERT_EQ(Unit->GlyphIndex(), 0);
  ClickOnce(FieldPoint("imgPitchDragTarget2"));
  EXPECT_EQ(Unit->GlyphIndex(), 2) << "the tempo read-out";
  EXPECT_TRUE(Form->Desk->Decks[1]->View().BPMMode);
  // The right button's release opens the tempo menu for the field (Escape, read by the
  // open menu, closes it).
  AppSettings.AutoBPM = true;
  auto* Field = Control("imgPitchDragTarget2");
  ASSERT_TRUE(Field->OnMouseUp);
  vcltest::QueueKeyStroke(Form->Handle(), VK_ESCAPE);
  Field->OnMouseUp(Field, mbRight, TShiftState(), 3, 3);
  EXPECT_EQ(Form->Menus->BPMPopup->PopupComponent(), Control("imgPitchDragTarget2"));
  EXPECT_EQ(Form->Menus->BPMPopupDeck, 1);
  AppSettings.AutoBPM = false;
  ClickOnce(At(Control("ledPitch21")));
  EXPECT_EQ(Unit->GlyphIndex(), 0) << "a digit switches it back";

  // The track fields open the list menu for the deck's title.
  for (const char* Name : {"imgTrack1", "imgTrackDragTarget2"}) {
    Shown = nullptr;
    RightClick(FieldPoint(Name));
    ASSERT_EQ(Shown, Form->ListsPane->ListPopup()) << Name;
    EXPECT_EQ(Form->ListsPane->PopupIndex(), 0) << Name << ": the deck's title heads its list";
  }
}

// The drop area spans a deck's display under its other controls: they keep their own
// clicks, and between them a dropped title loads the deck, a double click edits the
// deck's title and the right button opens a menu with "Load...".
TEST_F(ListActionsWindowTest, TheDisplaysDropAreaLoadsEditsAndOffersLoad) {
  const std::string A = Title("a.wav", 2), B = Title("b.wav", 2, 660);
  for (const char* Deck : {"1", "2", "3"}) {
    auto* Area = Control(std::string("DragTargetPlayer") + Deck);
    ASSERT_NE(Area, nullptr) << Deck;
    EXPECT_EQ(Area->Tag(), Deck[0] - '1') << "the deck's number";
    for (const char* Over : {"ScrollLabel", "ImageVisual", "ledMin", "ledPitch", "ImgPitch", "btnTime"}) {
      TControl* C = Control(std::string(Over) + Deck + (std::string(Over) == "ledMin" ? "2" : ""));
      ASSERT_NE(C, nullptr) << Over << Deck;
      const TPoint Middle{C->Left() + C->Width() / 2, C->Top() + C->Height() / 2};
      const TRect R = Area->BoundsRect();
      EXPECT_TRUE(Middle.x >= R.left && Middle.x < R.right && Middle.y >= R.top && Middle.y < R.bottom)
          << Over << Deck << " stands on the area";
      // The area lies under them: what the window finds there is the control (or a visual
      // shown over it), never the area.
      EXPECT_NE(C->Parent()->ControlAtPos(Middle, false), Area) << Over << Deck << " keeps its clicks";
    }
  }
  struct {
    const char* Area;
    int32_t Row, Deck;
    std::string Path;
  } Drops[] = {{"DragTargetPlayer1", 1, 0, B}, {"DragTargetPlayer2", 0, 1, A}};
  for (const auto& D : Drops) {
    SetList(3, {Line(A), Line(B)});
    DragRow(D.Row, Uncovered(D.Area), D.Area);
    EXPECT_EQ(ListLineFileName(Form->Desk->Decks[D.Deck]->View().FileLine), D.Path) << D.Area;
  }

  // A double click edits the deck's title; an empty deck has none.
  std::vector<std::string> Edited;
  Form->Editors->RunFileInfoEditor = [&](TFileInfoEdit& E) {
    Edited.push_back(E.Info.FileName);
    E.ModalResult = 2;
  };
  const auto DoubleClick = [&](TPoint P) {
    Click(P);
    Click(P);
    vcltest::Pump();
  };
  DoubleClick(Uncovered("DragTargetPlayer1"));
  EXPECT_EQ(Edited, (std::vector<std::string>{B}));
  Form->Desk->Decks[1]->Eject();
  Run(600);
  ASSERT_TRUE(Form->Desk->Decks[1]->Empty());
  DoubleClick(Uncovered("DragTargetPlayer2"));
  EXPECT_EQ(Edited.size(), 1u);

  // The right button: the deck's title in its list opens the list menu for it, an empty
  // deck the window's menu for the area; both offer "Load...".
  RightClick(Uncovered("DragTargetPlayer1"));
  ASSERT_EQ(Shown, Form->ListsPane->ListPopup());
  EXPECT_EQ(Shown->Tag(), 1) << "opened from a deck";
  EXPECT_TRUE(Item("menLoadFiles")->Visible());
  RightClick(Uncovered("DragTargetPlayer2"));
  ASSERT_EQ(Shown, Form->Menus->MainPopup);
  EXPECT_EQ(Shown->PopupComponent(), Control("DragTargetPlayer2"));
  EXPECT_TRUE(Item("menLoadFile2")->Visible());
  // "Load..." there fills deck 2's list and loads the first title chosen.
  Form->ListsPane->RunOpenDialog = [&](TMMPTOpenDlg* D) {
    D->Files = {B};
    return true;
  };
  Item("menLoadFile2")->OnClick(Item("menLoadFile2"));
  Run(200);
  EXPECT_EQ(ListLineFileName(Form->Desk->Decks[1]->View().FileLine), B);
}

// A title played to its end is marked on every row of it in the deck lists: a square of
// the skin's played colour left of the row's right end, level with the row's middle.
// Other rows carry no such pixel (the colour is one nothing else on the lists shows).
TEST_F(ListActionsWindowTest, APlayedTitlesRowsShowThePlayedMark) {
  struct TKeep {
    TColor Skins = ListPlayedColor;
    ~TKeep() { ListPlayedColor = Skins; }
  } Keep;
  ListPlayedColor = TColor(0x01FE03);
  const std::string A = Title("a.wav", 1), B = Title("b.wav", 2, 660);
  SetList(0, {Line(A), Line(B)});
  SetList(1, {Line(B), Line(A)});
  ASSERT_TRUE(Form->Services->LoadPlayer(0, 0));
  Form->Services->SetSinglePlay(0, 1);
  ASSERT_TRUE(Form->Desk->Decks[0]->TogglePlay());
  Run(1500, 25);
  ASSERT_FALSE(Form->Desk->Decks[0]->Plays());
  const uint32_t Mark = vcltest::Rgb(ListPlayedColor);
  struct {
    int32_t List, Row;
    bool Marked;
  } Rows[] = {{0, 0, true}, {0, 1, false}, {1, 0, false}, {1, 1, true}};
  for (const auto& R : Rows) {
    TMMListBox* L = Box(R.List == 0 ? "PlayList1" : "PlayList2");
    const mmwindows::TImage Shown = vcltest::Picture(L);
    const TRect Item = L->ItemRect(R.Row);
    int32_t Count = 0, Left = L->ClientWidth(), Right = -1, Top = Item.bottom, Bottom = -1;
    for (int32_t Y = Item.top; Y < Item.bottom; ++Y)
      for (int32_t X = Item.left; X < Item.right; ++X)
        if (Shown.At(X, Y) == Mark) {
          ++Count;
          Left = std::min(Left, X);
          Right = std::max(Right, X);
          Top = std::min(Top, Y);
          Bottom = std::max(Bottom, Y);
        }
    const std::string Where = std::to_string(R.List) + "/" + std::to_string(R.Row);
    if (!R.Marked) {
      EXPECT_EQ(Count, 0) << Where;
      continue;
    }
    ASSERT_EQ(Count, 9) << Where << ": one square of three by three";
    EXPECT_EQ(Right - Left, 2) << Where;
    EXPECT_EQ(Bottom - Top, 2) << Where;
    const int32_t Middle = Item.top + (Item.bottom - Item.top) / 2;
    EXPECT_EQ(Top, Middle - 2) << Where;
    EXPECT_GT(Left, Item.right - 40) << Where << ": at the row's right end";
  }
}

TEST_F(ListActionsWindowTest, TheMenusToolsShowTheChangedTitleInListsAndDeck) {
  const std::string A = Title("a.wav", 2);
  SetList(0, {Line(A)});
  SetList(3, {Line(A)});
  ASSERT_TRUE(Form->Services->LoadPlayer(0, 0));
  Run(200);
  TMainListsPane& Part = *Form->ListsPane;
  int32_t Counted = 0;
  Part.RunTempoCounter = [&](TAudioFileInfo& Info) {
    ++Counted;
    Info.BPM = 125.5f;
    return true;
  };
  RightClick(Row(Box("FileList"), 0));
  ASSERT_EQ(Shown, Part.ListPopup());
  ASSERT_TRUE(Item("menBPMCount")->Visible());
  Item("menBPMCount")->OnClick(Item("menBPMCount"));
  EXPECT_EQ(Counted, 1);
  EXPECT_FLOAT_EQ(ListLineBPM(Form->GetListBox(3)->Strings(0)), 125.5f);
  EXPECT_FLOAT_EQ(ListLineBPM(Form->GetListBox(0)->Strings(0)), 125.5f) << "the deck list's copy";
  EXPECT_FLOAT_EQ(ListLineBPM(Form->Desk->Decks[0]->View().FileLine), 125.5f) << "the deck's title";

  // The archive search: matches shown in the file list; no match says so and asks again.
  for (int32_t I = 0; I < sgCount; ++I) UsedGroupNames[I] = BuiltInGroupNames[I];
  TArchive& Archive = Part.Archive();
  TAudioFileInfo Info;
  InitFileInfo(Info);
  Info.FileName = A;
  Info.Title = "ABBEY";
  TStringList* Group = Archive.FindOrAddGroup("ROCK");
  Group->Add(FileInfoToListLine(Info));
  Info.FileName = FFolder / "c.wav";
  Info.Title = "ZOO";
  Group->Add(FileInfoToListLine(Info));
  std::vector<std::string> Masks = {"AB*"};
  int32_t Asked = 0;
  Part.RunSearchDialog = [&](TSearchCriteria& C) {
    // Each mask in turn, then Cancel.
    if (++Asked > int32_t(Masks.size())) return false;
    C.Title = Masks[size_t(Asked - 1)];
    return true;
  };
  Item("menListSearch")->OnClick(Item("menListSearch"));
  EXPECT_EQ(Asked, 1) << "a search that finds titles ends the dialog";
  ASSERT_EQ(Form->GetListBox(3)->Count(), 1);
  EXPECT_EQ(ListLineTitle(Form->GetListBox(3)->Strings(0)), "ABBEY");
  EXPECT_TRUE(Messages.empty());
  Masks = {"NONE*"};
  Asked = 0;
  Item("menListSearch")->OnClick(Item("menListSearch"));
  EXPECT_EQ(Asked, 2) << "the dialog opens again after nothing was found";
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0], LoadLangStr(49));
  EXPECT_EQ(Form->GetListBox(3)->Count(), 0) << "the emptied results are shown";
}

// The file list's search button opens the title editor in its search mode; the mask typed
// there finds the archive's titles, which the file list shows.
TEST_F(ListActionsWindowTest, TheFileListsSearchButtonSearchesTheArchive) {
  for (int32_t I = 0; I < sgCount; ++I) UsedGroupNames[I] = BuiltInGroupNames[I];
  TArchive& Archive = Form->ListsPane->Archive();
  TStringList* Group = Archive.FindOrAddGroup("ROCK");
  for (const char* Name : {"ABBEY", "ZOO", "ABACUS"}) {
    TAudioFileInfo Info;
    InitFileInfo(Info);
    Info.FileName = FFolder / (std::string(Name) + ".wav");
    Info.Title = Name;
    Group->Add(FileInfoToListLine(Info));
  }
  // The editor, once it shows: the title mask typed, then OK clicked.
  std::vector<std::string> Shown;
  vcltest::TScript Answer;
  Answer.Steps = {[&] {
    TFileInfoEditor* Editor = nullptr;
    for (int32_t I = 0; I < Screen->FormCount(); ++I)
      if (auto* E = dynamic_cast<TFileInfoEditor*>(Screen->Forms(I)); E && E->Visible()) Editor = E;
    ASSERT_NE(Editor, nullptr) << "the search button opened no editor";
    Shown.push_back(Editor->editBPMTo->Visible() ? "search" : "edit");
    Editor->editTitle->SetText("ab*");
    const TPoint P = Editor->ScreenToClient(Editor->btnOK->ClientToScreen(TPoint{4, 4}));
    vcltest::Input(Editor->Handle(), mmpresent::TEventKind::MouseDown, P.x, P.y, mmpresent::pmLeft);
    vcltest::Input(Editor->Handle(), mmpresent::TEventKind::MouseUp, P.x, P.y, 0);
  }};
  Application->OnIdle = TIdleEvent(&Answer, &vcltest::TScript::Idle);
  Click(At(Control("btnFileSearch")));
  vcltest::Pump();
  Application->OnIdle = TIdleEvent();
  EXPECT_EQ(Shown, std::vector<std::string>{"search"});
  std::vector<std::string> Found;
  for (int32_t I = 0; I < Form->GetListBox(3)->Count(); ++I)
    Found.push_back(ListLineTitle(Form->GetListBox(3)->Strings(I)));
  std::sort(Found.begin(), Found.end());
  EXPECT_EQ(Found, (std::vector<std::string>{"ABACUS", "ABBEY"}));
  EXPECT_TRUE(Messages.empty());
}

// The normalise and decode tools' own windows on sox- and lame-made titles, and the title
// editor for many titles.
TEST_F(ListActionsWindowTest, TheToolsWindowsMeasureAndDecodeTheSelectedTitles) {
  const std::string A = Title("a.wav", 1), B = Title("b.wav", 1, 660);
  const std::string Mp3 = FFolder / "c.mp3";
  ASSERT_EQ(std::system(("lame --quiet " + B + " " + Mp3).c_str()), 0);
  SetList(3, {MakeListLine(A), MakeListLine(Mp3)});
  SetList(0, {MakeListLine(A)});
  TMMListBox* Files = Box("FileList");
  Click(Row(Files, 0));
  RightClick(Row(Files, 0));
  ASSERT_EQ(Shown, Form->ListsPane->ListPopup());
  EXPECT_FALSE(Item("menListNormalize")->Checked()) << "not measured yet";
  Item("menListNormalize")->OnClick(Item("menListNormalize"));
  EXPECT_GT(ListLinePeakLevel(Files->Items()->Strings(0)), 10000) << "a sine at half scale";
  EXPECT_GE(ListLineSilenceStart(Files->Items()->Strings(0)), 0);
  EXPECT_EQ(ListLinePeakLevel(Form->GetListBox(0)->Strings(0)), ListLinePeakLevel(Files->Items()->Strings(0)))
      << "the deck list's copy";
  EXPECT_EQ(ListLinePeakLevel(Files->Items()->Strings(1)), -1) << "only the entry under the mouse";
  RightClick(Row(Files, 0));
  EXPECT_TRUE(Item("menListNormalize")->Checked()) << "measured";

  // Both selected: only the MP3 is decoded, into the chosen folder.
  const std::string Out = FFolder / "out";
  std::filesystem::create_directories(Out);
  Form->ListsPane->RunFolderDialog = [&](std::string& Folder) {
    Folder = Out;
    return true;
  };
  Files->SetSelected(0, true);
  Files->SetSelected(1, true);
  RightClick(Row(Files, 1));
  Item("menListDecodeMP3")->OnClick(Item("menListDecodeMP3"));
  EXPECT_TRUE(std::filesystem::exists(Out + "/c.wav"));
  EXPECT_FALSE(std::filesystem::exists(Out + "/a.wav"));

  // Many titles: the ticked fields only, in both lines.
  Form->ListsPane->RunMultiEditor = [](TAudioFileInfo& Values, uint32_t& Fields) {
    Values.Comment = "LIVE";
    Values.Artist = "NOBODY";
    Fields = TMainLists::efComment;
    return true;
  };
  Item("menFileInfo")->OnClick(Item("menFileInfo"));
  for (int32_t I = 0; I < 2; ++I) {
    EXPECT_EQ(ListLineComment(Files->Items()->Strings(I)), "LIVE") << I;
    EXPECT_NE(ListLineArtist(Files->Items()->Strings(I)), "NOBODY") << I;
  }
  EXPECT_EQ(ListLineComment(Form->GetListBox(0)->Strings(0)), "LIVE") << "the deck list's copy";
}

}  // namespace
