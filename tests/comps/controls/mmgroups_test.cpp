// The group list through the presentation's input: the wheel's notches (and the wheel
// driver's roll message), files dropped from the desktop, empty groups as folders,
// separators, the selection's colours, no drawing in an update, the focus event.
#include <gtest/gtest.h>

#include "ControlsTestSupport.h"
#include "controls/MMGroups.h"
#include "controls/MMMouse.h"
#include "win/SysInfo.h"

namespace {

using ctltest::K;

class MMGroupListTest : public ctltest::FormFixture {
 protected:
  void SetUp() override {
    FormFixture::SetUp();
    G = new TMMGroupList(Form);
    G->SetParent(Form);
    G->SetBorderStyle(bsNone);
    G->SetBounds(10, 10, 200, 160);
    G->SetColor(clWhite);
    int32_t music = G->Add(0, "Music", &Data);
    G->AddChild(music, "Rock", &Data);
    G->Add(0, "AB--------AB");
    G->Add(0, "Empty");             // no data: a folder
    G->Add(0, "With data", &Data);  // a leaf
    G->FullExpand();
    G->OnStartDrop = TNotifyEvent(this, &MMGroupListTest::StartDrop);
    G->OnFileDrop = TMMFileDropEvent(this, &MMGroupListTest::FileDrop);
    G->OnStopDrop = TNotifyEvent(this, &MMGroupListTest::StopDrop);
    G->OnMouseWheelUp = TMouseWheelUpDownEvent(this, &MMGroupListTest::Up);
    G->OnMouseWheelDown = TMouseWheelUpDownEvent(this, &MMGroupListTest::Down);
    G->OnFocusChanged = TNotifyEvent(this, &MMGroupListTest::FocusChanged);
    vcltest::Pump();
  }

 public:
  void StartDrop(TObject*) { Log.Add("start"); }
  void FileDrop(TObject*, const std::string& Name) { Log.Add(Name.size() > 100 ? "long" : Name); }
  void StopDrop(TObject*) { Log.Add("stop"); }
  void Up(TObject*, TShiftState, TPoint, bool&) { Log.Add("up"); }
  void Down(TObject*, TShiftState, TPoint, bool&) { Log.Add("down"); }
  void FocusChanged(TObject*) { Log.Add(G->Focused() ? "focus" : "blur"); }
  void Wheel(TObject*, TShiftState, int32_t, TPoint, bool& Handled) { Handled = HandleWheel; }
  void Turn(int32_t Delta) {
    mmpresent::TEvent e;
    e.Kind = K::MouseWheel;
    e.Window = Form->Handle();
    e.X = 50;
    e.Y = 50;
    e.WheelDelta = Delta;
    vcltest::Headless().Inject(e);
    vcltest::Pump();
  }
  int Data = 0;
  bool HandleWheel = false;
  TMMGroupList* G = nullptr;
  ctltest::TEventLog Log;
};

TEST_F(MMGroupListTest, WheelTurnsBecomeStepsOfWholeNotches) {
  G->SetFocus();
  vcltest::Pump();
  Log.Clear();
  struct TCase {
    std::vector<int32_t> Turns;
    std::string Steps;
    int32_t Left;
  } cases[] = {{{240}, "up up", 0},    {{60, 60}, "up", 0}, {{-120}, "down", 0},
               {{360}, "up up up", 0}, {{90}, "", 90},      {{-200}, "down", -80}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Steps);
    G->WheelAccumulator = 0;
    Log.Clear();
    for (int32_t t : c.Turns) Turn(t);
    EXPECT_EQ(Log.Joined(), c.Steps);
    EXPECT_EQ(G->WheelAccumulator, c.Left);
  }
  // A handler that takes the turn leaves the accumulator.
  G->OnMouseWheel = TMouseWheelEvent(static_cast<MMGroupListTest*>(this), &MMGroupListTest::Wheel);
  HandleWheel = true;
  G->WheelAccumulator = 30;
  Log.Clear();
  Turn(240);
  EXPECT_EQ(Log.Joined(), "");
  EXPECT_EQ(G->WheelAccumulator, 30);
}

// On the 9x family the wheel driver posts its roll message instead; it steps the same.
TEST_F(MMGroupListTest, TheWheelDriversRollMessageStepsLikeTheWheel) {
  MMMouse::TMouse* saved = MMMouse::Mouse;
  SetPlatformWindows95(true);
  MMMouse::TMouse mouse;
  SetPlatformWindows95(false);
  ASSERT_NE(mouse.RollMessage, 0u);
  MMMouse::Mouse = &mouse;
  Log.Clear();
  PostMessage(G->Handle(), mouse.RollMessage, WPARAM(240), MAKELPARAM(60, 60));
  vcltest::Pump();
  MMMouse::Mouse = saved;
  EXPECT_EQ(Log.Joined(), "up up");
}

TEST_F(MMGroupListTest, DroppedFilesComeInOrderAndWhole) {
  G->SetDragAccept(true);
  G->RecreateWnd();  // the new window accepts files too
  vcltest::Pump();
  std::string deep = "/" + std::string(4094, 'd');
  mmpresent::TEvent e;
  e.Kind = K::DropFiles;
  e.Window = Form->Handle();
  e.X = 60;
  e.Y = 60;
  e.Files = {"/one.wav", deep, "/three.mp3"};
  vcltest::Headless().Inject(e);
  vcltest::Pump();
  EXPECT_EQ(Log.Joined(), "start /one.wav long /three.mp3 stop");
  G->SetDragAccept(false);
  Log.Clear();
  vcltest::Headless().Inject(e);
  vcltest::Pump();
  EXPECT_EQ(Log.Joined(), "");
}

// Rows: Music, Rock, separator, Empty, With data. In the picture style the picture
// square is the row's first 16 pixels.
TEST_F(MMGroupListTest, EmptyGroupsShowAsFoldersAndSeparatorsShowNoText) {
  G->SetOutlineStyle(osPictureText);
  G->SetSelectedItem(G->GetTextItem("AB--------AB"));
  G->SetFocus();
  mmwindows::TImage p = Picture();
  auto pictureAt = [&](TBitmap* B, int32_t Row) {
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 16; ++x) {
        TColor c = TColor(GetPixel(B->Canvas()->Handle(), x, y));
        if (c == B->TransparentColor()) continue;
        if (At(p, G, x, Row * 16 + y) != vcltest::Rgb(c)) return false;
      }
    return true;
  };
  EXPECT_TRUE(pictureAt(G->PictureClosed(), 3));  // "Empty": no data, no items
  EXPECT_TRUE(pictureAt(G->PictureLeaf(), 4));    // "With data"
  EXPECT_TRUE(pictureAt(G->PictureOpen(), 0));    // "Music", expanded
  // The selected separator: no text, and its box is not filled.
  for (int32_t x = 17; x < 200; x += 7) EXPECT_EQ(At(p, G, x, 2 * 16 + 8), vcltest::Rgb(clWhite)) << x;
  // A selected item with text fills its box with the selection colour.
  G->SetSelectedColor(TColor(0x00336699));
  G->SetSelectedItem(G->GetTextItem("Empty"));
  p = Picture();
  // (Inside the dotted focus frame, which runs from 3 pixels into the box.)
  EXPECT_EQ(At(p, G, 17, 3 * 16 + 15), vcltest::Rgb(TColor(0x00336699)));
  EXPECT_EQ(At(p, G, 190, 3 * 16 + 14), vcltest::Rgb(TColor(0x00336699)));
  EXPECT_EQ(At(p, G, 15, 3 * 16 + 15), vcltest::Rgb(clWhite));
  EXPECT_EQ(At(p, G, 19, 3 * 16), vcltest::Rgb(clGray));  // the frame's first dot
}

// The colours as drawn: the highlighted item's text (a drop target), the focus frame's
// dots and the tree lines, each in its own colour and nowhere else.
TEST_F(MMGroupListTest, HighlightFocusFrameAndTreeLinesInTheirColours) {
  const TColor Highlight = TColor(0x0000C0), Frame = TColor(0x00C000), Tree = TColor(0xC00000);
  G->SetOutlineStyle(osTreeText);
  G->SetHighLightFontColor(Highlight);
  G->SetFocusColor(Frame);
  G->SetTreeColor(Tree);
  G->SetSelectedItem(G->GetTextItem("Music"));
  G->SetFocus();
  // Pixels of a colour in each row of the list (rows of 16).
  auto Rows = [&](TColor C) {
    const mmwindows::TImage p = Picture();
    std::vector<int32_t> N(5, 0);
    for (int32_t y = 0; y < 5 * 16; ++y)
      for (int32_t x = 0; x < 200; ++x) N[size_t(y / 16)] += At(p, G, x, y) == vcltest::Rgb(C);
    return N;
  };
  EXPECT_EQ(Rows(Highlight), (std::vector<int32_t>(5, 0))) << "nothing highlighted yet";
  G->SetHighLightIndex(G->GetTextItem("With data"));
  std::vector<int32_t> h = Rows(Highlight);
  EXPECT_GT(h[4], 10) << "the highlighted item's text";
  EXPECT_EQ(h[0] + h[1] + h[2] + h[3], 0);
  const std::vector<int32_t> f = Rows(Frame);
  EXPECT_GT(f[0], 20) << "the dotted frame around the selected, focused row";
  EXPECT_EQ(f[1] + f[2] + f[3] + f[4], 0);
  const std::vector<int32_t> t = Rows(Tree);
  for (size_t r = 0; r < 5; ++r) EXPECT_GT(t[r], 3) << "tree lines in row " << r;
  G->SetHighLightIndex(-1);
  EXPECT_EQ(Rows(Highlight)[4], 0) << "taken back";
}

struct TDrawLog {
  int Calls = 0;
  void Draw(TWinControl*, int32_t, TRect, TOwnerDrawState) { ++Calls; }
};

TEST_F(MMGroupListTest, NothingIsDrawnInAnUpdateAndFocusChangesAreTold) {
  TDrawLog draws;
  G->SetStyle(otOwnerDraw);
  G->OnDrawItem = TDrawItemEvent(&draws, &TDrawLog::Draw);
  G->BeginUpdate();
  G->Invalidate();
  Picture();
  EXPECT_EQ(draws.Calls, 0);
  EXPECT_EQ(G->GetUpdateCount(), 1);
  G->EndUpdate();
  G->Invalidate();
  Picture();
  EXPECT_EQ(draws.Calls, 5);
  Log.Clear();
  G->SetFocus();
  vcltest::Pump();
  Form->SetFocus();
  vcltest::Pump();
  EXPECT_EQ(Log.Joined(), "focus blur");
  EXPECT_EQ(G->GetExpandedCount(), G->Model().GetExpandedCount());
}

}  // namespace
