// The node model of the outline control.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "vcl/Outline.h"

namespace {

// Checks the outline's node model without any control: numbering, moving, deleting, loading from
// tabbed text and the depth limit. Nodes are addressed by their depth-first number, counted from
// 1, so each insertion, move or deletion can renumber the nodes after it. The tests compare whole
// trees through this helper, which writes each node as its level followed by its text: "2HARD" is
// HARD at level 2.
std::vector<std::string> Texts(TOutlineModel& M) {
  std::vector<std::string> out;
  for (int32_t i = 1; i <= M.ItemCount(); ++i) out.push_back(std::to_string(M.Items(i)->Level()) + M.Items(i)->Text());
  return out;
}

TEST(Outline, ItemsInDepthFirstOrder) {
  TOutlineModel m;
  m.SetItemSeparator(".");
  EXPECT_EQ(m.Add(0, "ROCK"), 1);
  EXPECT_EQ(m.Add(0, "POP"), 2);
  EXPECT_EQ(m.AddChild(1, "CLASSIC"), 2);
  EXPECT_EQ(m.Add(2, "HARD"), 3) << "a sibling of CLASSIC";
  // Inserting before item 1 pushes all others up by one: HARD, added as 3, is item 4 from here on.
  EXPECT_EQ(m.Insert(1, "JAZZ"), 1);
  EXPECT_EQ(Texts(m), (std::vector<std::string>{"1JAZZ", "1ROCK", "2CLASSIC", "2HARD", "1POP"}));
  TOutlineNode* hard = m.Items(4);
  EXPECT_EQ(hard->FullPath(), "ROCK.HARD");
  EXPECT_EQ(hard->Parent()->GetNextChild(m.Items(3)), hard);
  EXPECT_EQ(m.GetTextItem("POP"), 5);
  EXPECT_EQ(m.GetTextItem("pop"), 0) << "case counts";
  m.SetSelectedItem(4);
  EXPECT_TRUE(m.MoveNode(m.Items(2), m.Items(5)));  // ROCK with its children below POP
  EXPECT_EQ(Texts(m), (std::vector<std::string>{"1JAZZ", "1POP", "2ROCK", "3CLASSIC", "3HARD"}));
  EXPECT_EQ(m.SelectedItem(), 5) << "the selection follows its node";
  // Item 2 is now POP and item 4 is CLASSIC, two levels below it, so the move would make a loop.
  EXPECT_FALSE(m.MoveNode(m.Items(2), m.Items(4))) << "never below itself";
  std::vector<std::string> deleted;
  struct TRecorder {
    std::vector<std::string>* Out;
    void Deleted(TOutlineNode* N) { Out->push_back(N->Text()); }
  } recorder{&deleted};
  m.OnDeletion = TOutlineNodeEvent(&recorder, &TRecorder::Deleted);
  m.Delete(2);
  // Children are told before their parent and the last sibling first. The selected HARD goes with
  // them, hence the selection of 0.
  EXPECT_EQ(deleted, (std::vector<std::string>{"HARD", "CLASSIC", "ROCK", "POP"}));
  EXPECT_EQ(m.SelectedItem(), 0);
  EXPECT_EQ(m.ItemCount(), 1);
  // The recorder is declared after the model and so destroyed before it; the model must not keep
  // an event that points to it.
  m.OnDeletion.Clear();
}

TEST(Outline, OutlineTextLoadsAndRefusesAsTheIndexFilesNeed) {
  struct {
    const char* Label;
    std::string Text;
    std::vector<std::string> Nodes;
    // Null when the text must load; otherwise the exact message expected.
    const char* Error;
  } cases[] = {
      {"tabs, CR LF",
       "ROCK\r\n\tCLASSIC\r\n\t\tEARLY\r\n\tHARD\r\nPOP\r\n",
       {"1ROCK", "2CLASSIC", "3EARLY", "2HARD", "1POP"},
       nullptr},
      {"CR and LF alone", "A\r\tB\nC", {"1A", "2B", "1C"}, nullptr},
      {"blanks belong to the name", "A\n\t B \n", {"1A", "2 B "}, nullptr},
      {"Ctrl-Z ends the text",
       "A\r\n\x1A"
       "B\r\n",
       {"1A"},
       nullptr},
      {"two levels deeper", "A\r\n\tB\r\n\t\t\tC\r\nD\r\n", {"1A", "2B"}, SOutlineFileLoad},
      {"a first line below the top", "\tA\r\n", {}, SOutlineFileLoad},
      {"a line beyond the buffer", "A\r\n" + std::string(5000, 'x') + "\r\n", {"1A"}, SOutlineLongLine},
      {"Windows-1252",
       "GR\xDC\xDF"
       "E\r\n",
       {"1GRÜßE"},
       nullptr},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.Label);
    TOutlineModel m;
    if (c.Error) {
      try {
        m.LoadFromText(c.Text);
        ADD_FAILURE() << "refused";
      } catch (const EOutlineError& e) {
        EXPECT_EQ(e.Message(), c.Error);
      }
    } else {
      m.LoadFromText(c.Text);
    }
    // Checked after a refusal too: the nodes read before the bad line stay, and nothing after it
    // is added.
    EXPECT_EQ(Texts(m), c.Nodes);
  }
  TOutlineModel m;
  m.LoadFromText("ROCK\r\n\tCLASSIC\r\nPOP\r\n");
  EXPECT_EQ(m.OutlineText(), "ROCK\r\n\tCLASSIC\r\nPOP\r\n");
  EXPECT_THROW(m.LoadFromFile("/nonexistent/groups.idx"), EOutlineError);
}

TEST(Outline, NestingIsLimitedTo256Levels) {
  TOutlineModel m;
  TOutlineNode* node = m.Root();
  for (int i = 0; i < OutlineMaxLevels; ++i) node = m.AddChildNode(node, "L");
  EXPECT_EQ(node->Level(), 256);
  EXPECT_THROW(m.AddChildNode(node, "too deep"), EOutlineError);
  std::string text;
  // Line i has i tabs and so level i + 1; the last, with 256 tabs, would be level 257 and is
  // refused, leaving 256 nodes.
  for (int i = 0; i <= OutlineMaxLevels; ++i) text += std::string(size_t(i), '\t') + "N\r\n";
  TOutlineModel deep;
  EXPECT_THROW(deep.LoadFromText(text), EOutlineError);
  EXPECT_EQ(deep.ItemCount(), 256);
  m.FullExpand();
  EXPECT_EQ(m.GetExpandedCount(), 256);
  m.Clear();
  EXPECT_EQ(m.ItemCount(), 0);
}

}  // namespace
