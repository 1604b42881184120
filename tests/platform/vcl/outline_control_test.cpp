// The outline control on the headless presentation: rows that follow the expand state,
// expanding and collapsing by mouse and keys, the six styles' layout probed in pixels,
// the owner-drawn style, the update bracket, and a deep, wide tree.
#include <gtest/gtest.h>

#include "OutlineSupport.h"

using vcltest::Pump;
using vcltest::Rgb;

namespace {

using K = mmpresent::TEventKind;

struct TOutlineLog {
  std::vector<std::string> Log;
  void Expanded(TObject*, int32_t Index) { Log.push_back("expand " + std::to_string(Index)); }
  void Collapsed(TObject*, int32_t Index) { Log.push_back("collapse " + std::to_string(Index)); }
  void Draw(TWinControl*, int32_t Index, TRect R, TOwnerDrawState State) {
    Log.push_back("draw " + std::to_string(Index) + " " + std::to_string(R.top) +
                  (State.Contains(odSelected) ? " selected" : "") + (State.Contains(odFocused) ? " focused" : ""));
  }
};

class OutlineControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vcltest::StartPresentationOnce("headless"));
    F = std::make_unique<outlinetest::TOutlineForm>();
    O = F->Outline;
    O->OnExpand = TOutlineEvent(&Log, &TOutlineLog::Expanded);
    O->OnCollapse = TOutlineEvent(&Log, &TOutlineLog::Collapsed);
  }
  void TearDown() override { F.reset(); }
  void Input(K Kind, int32_t X, int32_t Y, uint32_t Modifiers = 0) {
    mmpresent::TEvent e;
    e.Kind = Kind;
    e.Window = F->Form->Handle();
    e.X = X + 10;  // the outline sits at 10, 10 of the form
    e.Y = Y + 10;
    e.Button = mmpresent::pmLeft;
    e.Modifiers = Modifiers;
    vcltest::Headless().Inject(e);
    Pump();
  }
  void Click(int32_t X, int32_t Y) {
    Input(K::MouseDown, X, Y, mmpresent::pmLeft);
    Input(K::MouseUp, X, Y);
  }
  void Key(UINT VirtualKey, const std::string& Text = "") {
    mmpresent::TEvent e;
    e.Kind = K::KeyDown;
    e.Window = F->Form->Handle();
    e.VirtualKey = VirtualKey;
    e.Text = Text;
    vcltest::Headless().Inject(e);
    e.Kind = K::KeyUp;
    vcltest::Headless().Inject(e);
    Pump();
  }
  std::vector<std::string> Texts() {
    O->UpdateRows();
    std::vector<std::string> t;
    for (int32_t r = 0; r < O->RowCount(); ++r) t.push_back(O->RowNode(r)->Text());
    return t;
  }
  std::unique_ptr<outlinetest::TOutlineForm> F;
  TOutline* O = nullptr;
  TOutlineLog Log;
};

TEST_F(OutlineControlTest, RowsFollowTheExpandStateThroughMouseAndKeys) {
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Music", "Rock", "Song", "Jazz", "Empty"}));
  O->SetOutlineStyle(osPlusMinusText);
  Pump();
  // The minus square of "Rock" (level 2: from 16 to 32) collapses it.
  Click(16 + 4, 16 + 8);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Music", "Rock", "Jazz", "Empty"}));
  EXPECT_EQ(O->SelectedItem(), 2);
  // Its text only selects.
  Click(60, 3 * 16 + 8);
  EXPECT_EQ(O->SelectedItem(), 5);  // "Empty"
  // A double click on "Music" collapses it; the keys work on the selected item.
  Click(60, 8);
  Input(K::MouseDown, 60, 8, mmpresent::pmLeft);
  Input(K::MouseUp, 60, 8);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Music", "Empty"}));
  Key(VK_ADD, "+");
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Music", "Rock", "Jazz", "Empty"}));
  Key(VK_OEM_MINUS, "-");
  Key(VK_MULTIPLY, "*");
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Music", "Rock", "Song", "Jazz", "Empty"}));
  EXPECT_EQ(Log.Log, (std::vector<std::string>{"collapse 2", "collapse 1", "expand 1", "collapse 1", "expand 1"}));
  // Collapsing the parent of the selection selects the parent; Down and End move it.
  O->SetSelectedItem(3);
  O->Collapse(O->Items(1));
  EXPECT_EQ(O->SelectedItem(), 1);
  Key(VK_DOWN);
  EXPECT_EQ(O->SelectedItem(), 5);
  EXPECT_EQ(O->GetItem(50, 8), 1);
  EXPECT_EQ(O->GetItem(50, 2 * 16 + 1), 0);  // below the rows
  EXPECT_EQ(O->GetItem(-1, 8), 0);
}

// The layout of the six styles: where the pictures, the tree lines and the selection box
// land for "Song" (level 3, selected, focused), probed in the window's pixels.
TEST_F(OutlineControlTest, EachStylePlacesPicturesLinesAndTheSelection) {
  const int32_t H = 16, row = 2, top = row * H, mid = top + H / 2;
  const uint32_t black = 0x000000, face = Rgb(clWindow), selection = Rgb(clHighlight);
  struct TCase {
    TOutlineStyle Style;
    bool Root;
    int32_t X;          // the indent of level 3
    int32_t PlusMinus;  // -1: none (a leaf has none)
    int32_t Picture;
    int32_t Box;
    bool Tree;
  } cases[] = {
      {osText, true, 32, -1, -1, 32, false},
      {osPlusMinusText, true, 32, -1, -1, 48, false},
      {osPictureText, true, 32, -1, 32, 48, false},
      {osPlusMinusPictureText, false, 32, -1, 48, 64, false},
      {osTreeText, false, 32, -1, -1, 32, true},
      {osTreeText, true, 48, -1, -1, 48, true},
      {osTreePictureText, true, 48, -1, 48, 48 + H + 3, true},
      {osTreePictureText, false, 32, -1, 32, 32 + H + 3, true},
  };
  O->SetSelectedItem(3);
  O->SetFocus();
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Style) + (c.Root ? " with root" : ""));
    O->SetOutlineStyle(c.Style);
    O->SetOptions(c.Root ? TOutlineOptions{ooDrawTreeRoot, ooDrawFocusRect} : TOutlineOptions{ooDrawFocusRect});
    mmwindows::TImage p = vcltest::Picture(O);
    // The selection box starts at its left and runs to the right edge.
    EXPECT_EQ(p.At(c.Box - 1, top + 1), face);
    EXPECT_EQ(p.At(c.Box + 1, top + 1), selection);
    EXPECT_EQ(p.At(199, top + 8), selection);
    // The leaf picture: its frame's left column is 3 pixels into the square.
    if (c.Picture >= 0) {
      EXPECT_EQ(p.At(c.Picture + 3, top + 5), black);
      EXPECT_EQ(p.At(c.Picture + 1, top + 5), face);  // its transparent colour left out
    }
    // Tree lines: "Song" is the last child of "Rock": its line stops at mid-row and turns
    // right; "Rock" has a sibling after it, so its column runs through the row.
    int32_t own = c.X - H / 2, rockColumn = c.X - H - H / 2;
    if (c.Tree) {
      EXPECT_EQ(p.At(own, top), black);
      EXPECT_EQ(p.At(own, mid), black);
      EXPECT_EQ(p.At(own, mid + 2), face);
      EXPECT_EQ(p.At(own + 4, mid), black);
      EXPECT_EQ(p.At(rockColumn, top + 3), black);
    } else {
      EXPECT_EQ(p.At(own, mid), face);
    }
  }
}

TEST_F(OutlineControlTest, TheOwnerDrawnStyleAndTheUpdateBracket) {
  O->SetStyle(otOwnerDraw);
  O->OnDrawItem = TDrawItemEvent(&Log, &TOutlineLog::Draw);
  O->SetSelectedItem(2);
  O->SetFocus();
  Log.Log.clear();
  O->Repaint();
  EXPECT_EQ(Log.Log, (std::vector<std::string>{"draw 0 0", "draw 1 16 selected focused", "draw 2 32", "draw 3 48",
                                               "draw 4 64"}));
  // Nothing is drawn while an update is open; its end shows the new rows.
  Log.Log.clear();
  O->BeginUpdate();
  O->Add(0, "New");
  O->Repaint();
  EXPECT_TRUE(Log.Log.empty());
  O->EndUpdate();
  O->Repaint();
  EXPECT_EQ(Log.Log.size(), 6u);
}

// 100 000 nodes, the deepest 256 levels down: expanding, scrolling to the end by key and
// by the scroll bar's thumb beyond 16 bits, and painting, all without recursion limits.
TEST_F(OutlineControlTest, AWideDeepTreeScrollsToItsEnd) {
  O->BeginUpdate();
  O->Clear();
  TOutlineModel& m = O->Model();
  TOutlineNode* parent = m.Root();
  for (int i = 0; i < OutlineMaxLevels; ++i) parent = m.AddChildNode(parent, "level " + std::to_string(i + 1));
  for (int i = OutlineMaxLevels; i < 100000; ++i) m.AddChildNode(m.Root(), std::to_string(i));
  O->EndUpdate();
  O->FullExpand();
  ASSERT_EQ(O->RowCount(), 100000);
  O->SetFocus();
  Key(VK_END);
  EXPECT_EQ(O->Row(), 99999);
  EXPECT_EQ(O->TopRow(), 100000 - O->VisibleRowCount());
  SCROLLINFO si;
  si.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(O->Handle(), SB_VERT, &si));
  EXPECT_EQ(si.nMax, 99999);
  EXPECT_EQ(si.nPos, O->TopRow());
  O->Perform(WM_VSCROLL, SB_TOP, 0);
  EXPECT_EQ(O->TopRow(), 0);
  // The thumb dragged to a place beyond 16 bits.
  si.fMask = SIF_POS;
  si.nPos = 70000;
  SetScrollInfo(O->Handle(), SB_VERT, &si, TRUE);
  O->Perform(WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, WORD(70000 & 0xFFFF)), 0);
  EXPECT_EQ(O->TopRow(), 70000);
  Key(VK_HOME);
  Key(VK_NEXT);
  EXPECT_EQ(O->TopRow(), O->VisibleRowCount());
  O->SetSelectedItem(OutlineMaxLevels);  // the deepest node
  EXPECT_EQ(O->Row(), OutlineMaxLevels - 1);
  vcltest::Picture(O);
  O->Clear();
  EXPECT_EQ(O->RowCount(), 0);
  EXPECT_EQ(O->SelectedItem(), 0);
}

// The scroll bar's two events: the top row moved by the bar, the keys and code, and the
// row count changed by expanding and collapsing, each told once the rows are counted
// (a handler that counts them again sees the new rows and gets no second call).
TEST_F(OutlineControlTest, TheScrollEventsTellEveryMoveOfTheTopRowAndTheRowCount) {
  for (int i = 0; i < 30; ++i) O->Add(0, "extra " + std::to_string(i));
  O->UpdateRows();
  std::vector<std::string> Events;
  struct TScrollLog {
    std::vector<std::string>* Events;
    TOutline* O;
    void Top(TObject*) {
      O->UpdateRows();
      Events->push_back("top " + std::to_string(O->TopRow()));
    }
    void Count(TObject*) {
      O->UpdateRows();
      Events->push_back("rows " + std::to_string(O->RowCount()));
    }
  } ScrollLog{&Events, O};
  O->OnTopRowChanged = TNotifyEvent(&ScrollLog, &TScrollLog::Top);
  O->OnRowCountChanged = TNotifyEvent(&ScrollLog, &TScrollLog::Count);
  O->Perform(WM_VSCROLL, SB_LINEDOWN, 0);
  EXPECT_EQ(Events, (std::vector<std::string>{"top 1"}));
  O->SetFocus();
  Key(VK_END);
  EXPECT_EQ(Events.back(), "top " + std::to_string(35 - O->VisibleRowCount()));
  Events.clear();
  O->UpdateRows();
  EXPECT_TRUE(Events.empty()) << "nothing changed";
  // Collapsing "Music" takes three rows away; the top row slides back with them.
  O->Collapse(O->Items(1));
  ASSERT_EQ(Events.size(), 2u);
  EXPECT_EQ(Events[0], "rows 32");
  EXPECT_EQ(Events[1], "top " + std::to_string(32 - O->VisibleRowCount()));
  Events.clear();
  O->FullExpand();
  EXPECT_EQ(Events, (std::vector<std::string>{"rows 35"}));
  O->OnTopRowChanged = TNotifyEvent();
  O->OnRowCountChanged = TNotifyEvent();
}

// A control showing a model that another owner keeps: its rows, clicks and selection
// are that model's, nodes the owner adds show after UpdateRows, and the control's own
// nodes come back when the model is handed back.
TEST_F(OutlineControlTest, AControlShowsAModelItDoesNotOwn) {
  TOutlineModel Other;
  Other.SetItemSeparator(".");
  Other.Add(0, "A");
  Other.Add(0, "B");
  O->SetModel(&Other);
  EXPECT_EQ(&O->Model(), &Other);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(O->ItemSeparator(), ".");
  Click(60, 16 + 8);
  EXPECT_EQ(Other.SelectedItem(), 2);
  Other.AddChild(2, "C");
  Other.Items(2)->Expand();
  O->UpdateRows();
  EXPECT_EQ(O->RowCount(), 3);
  Other.Delete(2);
  O->UpdateRows();
  EXPECT_EQ(Texts(), (std::vector<std::string>{"A"}));
  EXPECT_EQ(O->GetItem(50, 8), 1);
  O->SetModel(nullptr);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Music", "Rock", "Song", "Jazz", "Empty"}));
}

}  // namespace
