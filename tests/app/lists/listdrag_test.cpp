// The course of a drag: the drops between lists, trees and headers, a fade setting
// dropped on a line, and the drag timer's scrolling, expanding and placeholder play
// lists on the platform clock.
#include <gtest/gtest.h>

#include "ListsTestSupport.h"
#include "app/titles/AppTestSupport.h"
#include "base/Clock.h"

namespace {

class ListDragTest : public apptest::TAppTest {
 protected:
  TRecordingListHost Host;
  TMainLists Lists{Host};
  static TDragPart List(int32_t Index) {
    TDragPart p;
    p.Kind = TDragPart::dpList;
    p.ListIndex = Index;
    return p;
  }
  static TDragPart Tree(int32_t Index, int32_t Item) {
    TDragPart p;
    p.Kind = TDragPart::dpTree;
    p.ListIndex = Index;
    p.HasNodes = true;
    p.OverNode = Item > 0;
    p.Item = Item;
    return p;
  }
  TOutlineModel& Model(int32_t Index) { return *Host.Trees.GetGroupTree(Index); }
  std::vector<std::string> Names(int32_t Index) {
    std::vector<std::string> out;
    for (int32_t i = 1; i <= Model(Index).ItemCount(); ++i) out.push_back(Model(Index).Items(i)->Text());
    return out;
  }
};

TEST_F(ListDragTest, DropsBetweenLists) {
  Host.Deck1.Fill({TestLine("/a", 1), TestLine("/b", 2), TestLine("/c", 3)});
  Host.Deck1.Select({1});
  // A deck-1 line onto deck 2: with Ctrl a copy, without a move.
  Host.Ctrl = true;
  Lists.ListBoxDragDrop(List(liDeck1), List(liDeck2), 5, 100);
  EXPECT_EQ(Host.Deck2.Paths(), std::vector<std::string>{"/b"});
  EXPECT_EQ(Host.Deck1.Lines.Rows.size(), 3u);
  Host.Ctrl = false;
  Host.Deck1.Select({1});
  Lists.ListBoxDragDrop(List(liDeck1), List(liDeck2), 5, 0);
  EXPECT_EQ(Host.Deck2.Paths(), (std::vector<std::string>{"/b", "/b"}));
  EXPECT_EQ(Host.Deck1.Paths(), (std::vector<std::string>{"/a", "/c"}));
  EXPECT_NE(ListLineEntryID(Host.Deck2.Lines.Rows[0].Text), ListLineEntryID(Host.Deck2.Lines.Rows[1].Text));
  // Within one list: the selected lines move to the row under the point.
  Host.Deck2.Fill({TestLine("/0"), TestLine("/1"), TestLine("/2"), TestLine("/3")});
  Host.Deck2.Select({0, 1});
  Lists.ListBoxDragDrop(List(liDeck2), List(liDeck2), 5, 3 * 16 + 2);
  EXPECT_EQ(Host.Deck2.Paths(), (std::vector<std::string>{"/2", "/0", "/1", "/3"}));
  // Into the archive's file list: no entry id, no duplicate, and the deck gives it up.
  Host.FileList.Fill({TestLine("/a")});
  Host.Deck1.Select({0, 1});
  Lists.ListBoxDragDrop(List(liDeck1), List(liFileList), 5, 0);
  EXPECT_EQ(Host.FileList.Paths(), (std::vector<std::string>{"/a", "/c"}));
  EXPECT_EQ(ListLineEntryID(Host.FileList.Lines.Rows[1].Text), -1);
  EXPECT_TRUE(Host.Deck1.Lines.Rows.empty());
  // The monitor plays a line of the source that went to another list: it stops.
  Host.Deck1.Fill({TestLine("/m", 7)});
  Host.Deck1.Select({0});
  Host.MonitorList = liDeck1;
  Host.MonitorIndex = 0;
  Host.MonitorText = Host.Deck1.Lines.Rows[0].Text;
  Host.Ctrl = true;
  Lists.ListBoxDragDrop(List(liDeck1), List(liDeck2), 5, 0);
  EXPECT_EQ(Host.MonitorList, -1);
}

TEST_F(ListDragTest, DropsOnTreesAndFromHeaders) {
  Lists.AddGroup(liPlayLists, 0, "FOLDER");
  Lists.AddPlayList(1, "P1", true);
  Host.Deck1.Fill({TestLine("/a", 1), TestLine("/b", 2)});
  TDragPart header;
  header.Kind = TDragPart::dpHeader;
  header.ListIndex = liDeck1;
  Lists.ListBoxDragDrop(header, Tree(liPlayLists, 0), 5, 500);
  ASSERT_EQ(Names(liPlayLists), (std::vector<std::string>{"FOLDER", "P1", "PLAYLIST"}));
  TStringList* made = Lists.GetGroupFiles(liPlayLists, 3);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Count(), 2) << "the new play list holds the deck's lines";
  // A node dropped on another node of its tree moves in front of it.
  Model(liPlayLists).SetSelectedItem(3);
  Lists.ListBoxDragDrop(Tree(liPlayLists, 0), Tree(liPlayLists, 1), 5, 5);
  EXPECT_EQ(Names(liPlayLists), (std::vector<std::string>{"PLAYLIST", "FOLDER", "P1"}));
  EXPECT_EQ(Model(liPlayLists).SelectedItem(), 1) << "the moved node stays shown";
  // A list's selected lines onto a play list.
  Host.NodeTitles[liPlayLists];
  Host.Deck1.Select({1});
  Lists.ListBoxDragDrop(List(liDeck1), Tree(liPlayLists, 3), 5, 5);
  EXPECT_EQ(Lists.GetGroupFiles(liPlayLists, 3)->Count(), 1);
  // A fade setting on a deck-list line fills its fade block.
  TDragPart fade;
  fade.Kind = TDragPart::dpFade;
  Lists.ListBoxDragDrop(fade, List(liDeck1), 5, 16 + 3);
  EXPECT_TRUE(HasFades(Host.Deck1.Lines.Rows[1].Text));
  EXPECT_FALSE(HasFades(Host.Deck1.Lines.Rows[0].Text));
  EXPECT_EQ(Host.Calls.back(), "EntryFadesChanged 0");
}

TEST_F(ListDragTest, TimerScrollsExpandsAndAddsPlaceholders) {
  TVirtualClock clock;
  std::vector<std::string> many;
  for (int i = 0; i < 30; ++i) many.push_back(TestLine("/" + std::to_string(i)));
  Host.Deck1.Fill(many);
  Host.Deck1.Top = 5;
  Lists.ListBoxStartDrag();
  Lists.DragLeft(List(liDeck1));
  Lists.DragTimerExpired(List(liDeck2), 10, -10, 96);
  EXPECT_EQ(Host.Deck1.Top, 5) << "not within the first second";
  clock.Advance(1001);
  Lists.DragTimerExpired(List(liDeck2), 10, -10, 96);
  EXPECT_EQ(Host.Deck1.Top, 4) << "above: one row up";
  Lists.DragTimerExpired(List(liDeck2), 10, 160 + 12, 96);
  EXPECT_EQ(Host.Deck1.Top, 5) << "below: one row down";
  Lists.DragTimerExpired(List(liDeck2), 10, -40, 96);
  EXPECT_EQ(Host.Deck1.Top, 5) << "beyond 30 pixels nothing scrolls";
  Lists.DragTimerExpired(List(liDeck2), 10, -40, 192);
  EXPECT_EQ(Host.Deck1.Top, 4) << "the reach grows with the screen's pixels per inch";

  // Over a collapsed node with children for a second: it opens.
  Lists.AddGroup(liGroupList, 0, "ROCK");
  Lists.AddSubGroup(liGroupList, 1, "HARD");
  Model(liGroupList).Items(1)->Collapse();
  Lists.DragEntered(List(liDeck1), Tree(liGroupList, 1));
  clock.Advance(500);
  Lists.DragTimerExpired(List(liDeck1), 0, 0, 96);
  EXPECT_FALSE(Model(liGroupList).Items(1)->Expanded());
  clock.Advance(600);
  Lists.DragTimerExpired(List(liDeck1), 0, 0, 96);
  EXPECT_TRUE(Model(liGroupList).Items(1)->Expanded());

  // A play list over an empty folder: a placeholder to drop into, gone at the end.
  Lists.AddGroup(liPlayLists, 0, "EMPTY");
  Lists.AddPlayList(0, "MINE", true);
  Model(liPlayLists).SetSelectedItem(2);
  Lists.DragEntered(Tree(liPlayLists, 2), Tree(liPlayLists, 1));
  clock.Advance(1001);
  Lists.DragTimerExpired(Tree(liPlayLists, 2), 0, 0, 96);
  EXPECT_EQ(Names(liPlayLists), (std::vector<std::string>{"EMPTY", "AB--------AB", "MINE"}));
  EXPECT_EQ(Lists.DragPlaceholders().size(), 1u);
  Lists.ListBoxEndDrag();
  EXPECT_EQ(Names(liPlayLists), (std::vector<std::string>{"EMPTY", "MINE"}));
  EXPECT_EQ(Model(liPlayLists).SelectedNode()->Text(), "MINE");
}

TEST_F(ListDragTest, CursorFollowsCtrl) {
  Host.Deck1.Fill({TestLine("/a", 1)});
  Lists.ListBoxStartDrag();
  EXPECT_EQ(Lists.DragEntered(List(liFileList), Tree(liGroupList, 0)), crDragNoDrop);
  Lists.AddGroup(liGroupList, 0, "ROCK");
  EXPECT_EQ(Lists.DragEntered(List(liFileList), Tree(liGroupList, 1)), crDragMove);
  Host.Ctrl = true;
  EXPECT_EQ(Lists.DragTimerExpired(List(liFileList), 0, 0, 96), crDragCopy);
  EXPECT_EQ(Lists.DragTimerExpired(List(liFileList), 0, 0, 96), crDragKeep) << "set once";
}

}  // namespace
