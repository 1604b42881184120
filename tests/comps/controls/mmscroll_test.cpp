// The range scroll panel: the mapping (in 64 bits, also on a track of no pixels), the
// slider's rules, clicks, drags of the slider and both grips through the presentation's
// input with their events and cursors, the double click toggle, the XOR locator, and the
// vertical panel.
#include <gtest/gtest.h>

#include <climits>

#include "ControlsTestSupport.h"
#include "controls/MMScroll.h"

namespace {

using ctltest::FormFixture;
using vcltest::Rgb;

class ScrollPanelTest : public FormFixture {
 protected:
  TMMScrollPanel* NewPanel(int32_t W = 100, int32_t H = 22) {
    auto* S = new TMMScrollPanel(Form);
    S->SetParent(Form);
    S->SetBounds(10, 10, W, H);
    return S;
  }
};

struct TTrackLog {
  ctltest::TEventLog Log;
  void Track(TObject*, int32_t Min, int32_t Max) {
    Log.Add("track " + std::to_string(Min) + ".." + std::to_string(Max));
  }
  void Size(TObject*, int32_t Min, int32_t Max) { Log.Add("size " + std::to_string(Min) + ".." + std::to_string(Max)); }
  void End(TObject*, int32_t Min, int32_t Max) { Log.Add("end " + std::to_string(Min) + ".." + std::to_string(Max)); }
  void Attach(TMMScrollPanel* S) {
    S->OnTrack = TMMScrollChangeEvent(this, &TTrackLog::Track);
    S->OnTrackSize = TMMScrollChangeEvent(this, &TTrackLog::Size);
    S->OnTrackEnd = TMMScrollChangeEvent(this, &TTrackLog::End);
  }
};

TEST_F(ScrollPanelTest, MappingAndTheSlidersRules) {
  TMMScrollPanel* S = NewPanel();
  ASSERT_EQ(S->GetBevelExtent(), 2);
  EXPECT_EQ(S->ValueToPixel(200), 21);  // 200 * 95 div 1000 + 2
  EXPECT_EQ(S->PixelToValue(21), 200);
  S->SetSlider(300, 300);
  EXPECT_EQ(S->SliderMin(), 300);
  EXPECT_EQ(S->SliderMax(), 301);
  S->SetSlider(1000, 1000);
  EXPECT_EQ(S->SliderMin(), 999);
  EXPECT_EQ(S->SliderMax(), 1000);
  S->SetSlider(700, 100);  // swapped
  EXPECT_EQ(S->SliderMin(), 100);
  EXPECT_EQ(S->SliderMax(), 700);
  S->SetRange(500, 100);
  EXPECT_EQ(S->RangeMin(), 100);
  EXPECT_EQ(S->RangeMax(), 500);
  EXPECT_EQ(S->SliderMax(), 500);
  // The slider is drawn at least 15 pixels long.
  S->SetSlider(300, 302);
  int32_t A, B;
  S->SliderPixels(A, B);
  EXPECT_EQ(B - A + 1, 15);
  // A range wider than 2^31 and a track of no pixels.
  S->SetRange(-2000000000, 2000000000);
  EXPECT_EQ(S->ValueToPixel(0), 2 + 95 / 2);
  EXPECT_EQ(S->PixelToValue(2 + 95), 2000000000);
  EXPECT_EQ(S->ValueToPixel(2000000000), 2 + 95);
  S->SetBounds(10, 10, 5, 22);
  EXPECT_EQ(S->PixelToValue(3), -2000000000);
  EXPECT_EQ(S->ValueToPixel(12345), 2);
  S->SetRange(7, 7);
  S->SetBounds(10, 10, 100, 22);
  EXPECT_EQ(S->ValueToPixel(7), 2);
  Picture();
}

TEST_F(ScrollPanelTest, ClicksCentreTheSliderAndDragsMoveAndSizeIt) {
  TMMScrollPanel* S = NewPanel(1005, 22);  // a track of 1000 pixels: one per value
  TTrackLog T;
  T.Attach(S);
  S->SetSlider(100, 400);
  T.Log.Clear();
  Click(S, S->ValueToPixel(800), 10);
  EXPECT_EQ(S->SliderMin(), 650);
  EXPECT_EQ(S->SliderMax(), 950);
  Move(S, 0, 0, 0);
  Click(S, S->ValueToPixel(950) + 10, 10);
  EXPECT_EQ(S->SliderMin(), 700);
  EXPECT_EQ(S->SliderMax(), 1000);
  EXPECT_EQ(T.Log.Joined(), "end 650..950 end 650..950 end 700..1000 end 700..1000");
  // The slider dragged by its middle.
  S->SetSlider(200, 500);
  T.Log.Clear();
  Drag(S, S->ValueToPixel(300), 10, S->ValueToPixel(350), 10, mmpresent::pmLeft, 0, 2);
  EXPECT_EQ(S->SliderMin(), 250);
  EXPECT_EQ(S->SliderMax(), 550);
  EXPECT_EQ(T.Log.Items.front(), "track 225..525");
  EXPECT_EQ(T.Log.Items.back(), "end 250..550");
  // The left grip, never closer than the range of 15 pixels; the right grip.
  T.Log.Clear();
  Drag(S, S->ValueToPixel(250) + 1, 10, S->ValueToPixel(900), 10, mmpresent::pmLeft, 0, 1);
  EXPECT_EQ(S->SliderMin(), 550 - 15);
  EXPECT_EQ(T.Log.Joined(), "size 535..550 end 535..550");
  Drag(S, S->ValueToPixel(550) - 1, 10, S->ValueToPixel(600) - 1, 10, mmpresent::pmLeft, 0, 1);
  EXPECT_EQ(S->SliderMax(), 600);
  // The resize cursors over the grips.
  auto Shown = [&] {
    mmpresent::THeadlessPresentation::TWindowState State;
    vcltest::Headless().Window(Form->Handle(), State);
    return State.Cursor;
  };
  Move(S, S->ValueToPixel(600) - 2, 10, 0);
  EXPECT_EQ(Shown(), Screen->Cursors(crSizeWE));
  Move(S, S->ValueToPixel(570), 10, 0);
  EXPECT_EQ(Shown(), Screen->Cursors(crDefault));
}

TEST_F(ScrollPanelTest, ADoubleClickTogglesTheWholeRange) {
  TMMScrollPanel* S = NewPanel(1005, 22);
  S->SetSlider(300, 600);
  DoubleClick(S, S->ValueToPixel(450), 10);
  EXPECT_EQ(S->SliderMin(), 0);
  EXPECT_EQ(S->SliderMax(), 1000);
  Move(S, 0, 0, 0);
  DoubleClick(S, S->ValueToPixel(450), 10);
  EXPECT_EQ(S->SliderMin(), 300);
  EXPECT_EQ(S->SliderMax(), 600);
  S->SetSizeable(false);
  Move(S, 0, 0, 0);
  DoubleClick(S, S->ValueToPixel(450), 10);
  EXPECT_EQ(S->SliderMax(), 600);
}

TEST_F(ScrollPanelTest, TheLocatorIsDrawnInXorWithoutARepaint) {
  TMMScrollPanel* S = NewPanel(203, 22);
  S->SetColor(clBlack);
  S->SetSlider(0, 100);
  mmwindows::TImage Before = Picture();
  const uint32_t Bg = Rgb(clBlack) ^ Rgb(clYellow);
  for (int32_t V : {600, 700, 800}) {
    S->SetLocator(V);
    const int32_t P = S->ValueToPixel(V);
    mmwindows::TImage I = vcltest::Picture(Form);
    for (int32_t Y = 3; Y < 22 - 3; ++Y) EXPECT_EQ(At(I, S, P, Y), Bg) << V << " at " << Y;
    EXPECT_EQ(At(I, S, P, 2), At(Before, S, P, 2));
    // One line at a time: the former one is gone.
    int32_t Lines = 0;
    for (int32_t X = 0; X < 203; ++X) Lines += At(I, S, X, 10) == Bg;
    EXPECT_EQ(Lines, 1);
  }
  S->SetLocator(-1);
  EXPECT_TRUE(vcltest::Picture(Form).Pixels == Before.Pixels);
  S->SetLocator(INT32_MAX);  // off the track: no line
  EXPECT_TRUE(vcltest::Picture(Form).Pixels == Before.Pixels);
  // Vertical: the line runs across along the whole track.
  S->SetKind(spVertical);
  EXPECT_EQ(S->Width(), 22);
  EXPECT_EQ(S->Height(), 203);
  S->SetLocator(500);
  mmwindows::TImage I = Picture();
  const int32_t P = S->ValueToPixel(500);
  for (int32_t X = 3; X < 22 - 3; ++X) EXPECT_EQ(At(I, S, X, P), Bg) << X;
}

}  // namespace
