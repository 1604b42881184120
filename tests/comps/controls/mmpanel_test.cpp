// The panels: the published state of the plain panel; the marker panel's ranges and
// window, its mapping of positions to pixels, its grid, and its markers as they are
// drawn (every grip kind probed pixel for pixel in XOR and in solid mode).
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <set>
#include <utility>

#include "ControlsTestSupport.h"
#include "controls/MMPanel.h"
#include "rtl/TypInfo.h"

namespace {

using ctltest::FormFixture;

// Reads and writes the panel by property name, the way a form's stream does. The declared default
// matters there, because a value equal to its default can be left out of the stream.
TEST(MMPanel, PublishesItsBaseForTheFormsStream) {
  TObjectPtr<TMMPanel> Panel(new TMMPanel(nullptr));
  EXPECT_EQ(GetOrdProp(Panel.get(), "Alignment"), taCenter);
  PPropInfo Info = GetPropInfo(Panel.get(), "Alignment");
  ASSERT_NE(Info, nullptr);
  EXPECT_TRUE(Info->HasDefault);
  EXPECT_EQ(Info->Default, taCenter);
  SetStrProp(Panel.get(), "Caption", "Frame");
  EXPECT_EQ(Panel->Caption(), "Frame");
  SetOrdProp(Panel.get(), "Align", alClient);
  EXPECT_EQ(Panel->Align(), alClient);
  EXPECT_EQ(GetObjectProp(Panel.get(), "Bevel"), Panel->Bevel());
  EXPECT_FALSE(IsPublishedProp(Panel.get(), "RangeMinX"));
}

struct TRangeLog {
  std::vector<std::pair<int32_t, int32_t>> Windows;
  void Changed(TObject*, int32_t Min, int32_t Max) { Windows.emplace_back(Min, Max); }
};

// A panel 102 pixels wide with a bevel of 1: 100 inner columns.
TObjectPtr<TMMMarkerPanel> NewPanel(TRangeLog* Log = nullptr) {
  TObjectPtr<TMMMarkerPanel> P(new TMMMarkerPanel(nullptr));
  P->SetBounds(0, 0, 102, 42);
  if (Log) P->OnRangeChanged = TRangeChangeEvent(Log, &TRangeLog::Changed);
  return P;
}

TEST(MMMarkerPanel, RangesWindowsAndPositionsKeepTheirRules) {
  {
    SCOPED_TRACE("a maximum set below the minimum swaps the pair");
    auto P = NewPanel();
    // The range starts as 0 to 1000, so -5 lies below the minimum and becomes the new minimum,
    // with the old minimum 0 as maximum.
    P->SetRangeMaxX(-5);
    EXPECT_EQ(P->RangeMinX(), -5);
    EXPECT_EQ(P->RangeMaxX(), 0);
  }
  {
    SCOPED_TRACE("a range of no width is one unit wide");
    auto P = NewPanel();
    P->SetRange(7, 7, 3, 3, 9);
    EXPECT_EQ(P->RangeMaxX(), 8);
    EXPECT_EQ(P->RangeMaxY(), 4);
    EXPECT_EQ(P->BaseY(), 4) << "the base line stays inside the Y range";
    // There is no room above INT32_MAX, so the range gets its one unit by lowering the minimum;
    // adding 1 to the maximum would overflow.
    P->SetRange(INT32_MAX, INT32_MAX, 0, 1, 0);
    EXPECT_EQ(P->RangeMinX(), INT32_MAX - 1);
    EXPECT_EQ(P->RangeMaxX(), INT32_MAX);
  }
  {
    SCOPED_TRACE("a window narrower than the inner width is widened; the same window again fires nothing");
    TRangeLog Log;
    auto P = NewPanel(&Log);
    // 100 inner columns need at least 100 units, so 10 to 20 grows to 10 to 110.
    P->SetDisplayX(10, 20);
    EXPECT_EQ(P->DispMinX(), 10);
    EXPECT_EQ(P->DispMaxX(), 110);
    // Widening gives 950 to 1050, beyond the range's end at 1000, so the window moves left to 900
    // to 1000 and keeps its width.
    P->SetDisplayX(950, 960);
    EXPECT_EQ(P->DispMinX(), 900);
    EXPECT_EQ(P->DispMaxX(), 1000);
    ASSERT_EQ(Log.Windows.size(), 2u);
    EXPECT_EQ(Log.Windows[1], std::make_pair(900, 1000));
    P->SetDisplayX(900, 1000);
    EXPECT_EQ(Log.Windows.size(), 2u);
    P->SetRange(0, 50, 0, 1000, 500);
    EXPECT_EQ(P->DispMinX(), 0) << "a range smaller than the inner width is shown whole";
    EXPECT_EQ(P->DispMaxX(), 50);
  }
  {
    SCOPED_TRACE("grid widths of zero and below store 1");
    auto P = NewPanel();
    P->SetGridWidthX(0);
    EXPECT_EQ(P->GridWidthX(), 1.0f);
    P->SetGridWidthY(-3);
    EXPECT_EQ(P->GridWidthY(), 1.0f);
    P->SetGridWidthX(12.5f);
    EXPECT_EQ(P->GridWidthX(), 12.5f);
  }
  {
    SCOPED_TRACE("the position setters' clamps");
    auto P = NewPanel();
    P->SetUseMarkers(true);
    P->SetLocator(300);
    P->SetMarkerA(500);
    // The setters keep one unit between a marker and the locator: 300 - 1 for A, 300 + 1 for B. A
    // drag keeps one pixel's worth instead.
    EXPECT_EQ(P->MarkerA(), 299);
    P->SetMarkerB(100);
    EXPECT_EQ(P->MarkerB(), 301);
    P->SetMarkerA(200);
    P->SetMarkerB(400);
    P->SetLocator(900);
    EXPECT_EQ(P->Locator(), 400) << "the locator is corralled between A and B";
    P->SetLocator(-1);
    EXPECT_EQ(P->Locator(), 200);
    P->SetHelpLocator(-1000);
    EXPECT_EQ(P->HelpLocator(), -1000) << "the help locator is not clamped";
    P->SetCorralLocator(false);
    P->SetUseLocator(false);
    // With the locator out of use, B at 400 is the limit, and A stops one unit below it.
    P->SetMarkerA(600);
    EXPECT_EQ(P->MarkerA(), 399) << "without the locator, A stays below B";
  }
}

// Within one pixel's worth of units both ways, over windows of 1 to 10^9 units and at the
// ends of the 32-bit numbers.
TEST(MMMarkerPanel, PositionsAndPixelsMapBothWays) {
  auto P = NewPanel();
  const int64_t Widths[] = {1, 7, 99, 100, 1000, 12345, 1000000, 1000000000};
  // The last start is chosen so that the widest window ends exactly on INT32_MAX. Start and width
  // are added in 64 bits before they are narrowed.
  const int64_t Starts[] = {0, -5000, INT32_MIN, int64_t(INT32_MAX) - 1000000000};
  for (int64_t W : Widths)
    for (int64_t S : Starts) {
      SCOPED_TRACE("window " + std::to_string(S) + " + " + std::to_string(W));
      P->SetRange(int32_t(S), int32_t(S + W), 0, 1000, 500);
      P->SetDisplayX(int32_t(S), int32_t(S + W));
      ASSERT_EQ(P->DispMinX(), S);
      ASSERT_EQ(P->DispMaxX(), S + W);
      // 100 columns have 99 steps between them. For a width of 1000 this gives 1098 / 99 = 11, the
      // true 10.1 rounded up.
      const int64_t Unit = (W + 98) / 99;  // units per pixel, rounded up
      for (int64_t I = 0; I <= 20; ++I) {
        const int32_t Pos = int32_t(S + W * I / 20);
        const int32_t X = P->PosToPixel(Pos);
        ASSERT_GE(X, 1);
        ASSERT_LE(X, 100);
        EXPECT_LE(std::llabs(int64_t(P->PixelToPos(X)) - Pos), Unit) << "position " << Pos;
      }
      // Below 99 units there are fewer positions than columns, so several columns share one
      // position and cannot all map back to themselves.
      if (W >= 99) {
        for (int32_t X = 1; X <= 100; ++X) EXPECT_EQ(P->PosToPixel(P->PixelToPos(X)), X) << "column " << X;
      }
    }
  // This window is 2^32 - 1 units wide, more than a 32-bit signed difference can hold.
  P->SetRange(INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, 0);
  P->SetDisplay(INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX);
  EXPECT_EQ(P->PosToPixel(INT32_MIN), 1);
  EXPECT_EQ(P->PosToPixel(INT32_MAX), 100);
  // Y runs upwards: the smallest value is on the bottom inner row, 40, and the largest on row 1.
  EXPECT_EQ(P->PosToPixelY(INT32_MIN), 40);
  EXPECT_EQ(P->PosToPixelY(INT32_MAX), 1);
  EXPECT_EQ(P->PixelToPos(100), INT32_MAX);
  EXPECT_EQ(P->PixelToPos(-1000000), INT32_MIN) << "far columns stay inside the numbers";
  P->SetDisplayX(0, 1000);
  // Unclamped, INT32_MAX would lie more than 212 million columns to the right of a window of 1000
  // units. The clamped mapping stops at 16384 either way.
  EXPECT_EQ(P->PosToPixelClamped(INT32_MAX), 16384);
  EXPECT_EQ(P->PosToPixelClamped(INT32_MIN), -16384);
}

// A panel of one inner pixel or less divides by nothing: every position lies on its first
// inner column (row), every column (row) on the window's start.
TEST(MMMarkerPanel, TinyPanelsMapEverythingToTheirFirstInnerPixel) {
  auto P = NewPanel();
  for (int32_t W : {0, 1, 2, 3})
    for (int32_t H : {0, 1, 2, 3}) {
      SCOPED_TRACE(std::to_string(W) + " x " + std::to_string(H));
      P->SetBounds(0, 0, W, H);
      for (int32_t Pos : {0, 500, 1000, INT32_MAX}) {
        EXPECT_EQ(P->PosToPixel(Pos), 1);
        // The bottom inner row is H - 2, so a height of 3 gives row 1, and heights below 2 give
        // negative rows.
        EXPECT_EQ(P->PosToPixelY(Pos), H - 2);
      }
      for (int32_t X : {-5, 0, 1, 7}) {
        EXPECT_EQ(P->PixelToPos(X), P->DispMinX());
        EXPECT_EQ(P->PixelToPosY(X), P->DispMinY());
      }
      P->SetDisplayX(3, 3);
      EXPECT_GT(P->DispMaxX(), P->DispMinX()) << "a window is never empty";
      int32_t Pos = 0;
      // The snapping and scrolling calls have no expected value: at these sizes, where the number
      // of steps can be zero or less, they only have to return.
      P->SetSnapToGrid(true);
      P->SnapX(1, Pos);
      P->ScrollToPos(999);
    }
}

// ---------------------------------------------------------------------------------
// Pictures.

constexpr TColor Back = TColor(0x404040);

class MarkerPanelPicture : public FormFixture {
 protected:
  void SetUp() override {
    FormFixture::SetUp();
    // A fatal assertion in the base SetUp leaves that function only, so this one still runs and
    // must stop by itself when there is no form.
    if (!Form) return;
    Panel = new TMMMarkerPanel(Form);
    Panel->SetParent(Form);
    Panel->SetBounds(10, 10, 102, 42);
    Panel->SetColor(Back);
    Panel->SetGridColor(clYellow);
  }
  uint32_t Px(const mmwindows::TImage& I, int32_t X, int32_t Y) { return At(I, Panel, X, Y); }
  // The columns of a row that hold the colour.
  std::vector<int32_t> ColumnsOf(const mmwindows::TImage& I, int32_t Y, uint32_t Colour) {
    std::vector<int32_t> Found;
    for (int32_t X = 0; X < Panel->Width(); ++X)
      if (Px(I, X, Y) == Colour) Found.push_back(X);
    return Found;
  }
  TMMMarkerPanel* Panel = nullptr;
};

TEST_F(MarkerPanelPicture, TheGridDrawsItsDottedLinesWhereTheWindowPutsThem) {
  Panel->SetUseLocator(false);
  Panel->SetDrawGridX(true);
  Panel->SetGridWidthX(250);
  auto I = Picture();
  // The columns are 1 + position * 99 / 1000, rounded: 24.75 gives 26, 49.5 goes to the even 50
  // and gives 51, 74.25 gives 75.
  EXPECT_EQ(ColumnsOf(I, 1, 0xFFFF00), (std::vector<int32_t>{26, 51, 75})) << "250, 500 (49.5 to even) and 750";
  // Dots fall on rows 1, 4, 7 and so on up to 37. Row 40 would be next in the pattern, but the run
  // stops before it.
  for (int32_t Y = 1; Y < 40; ++Y) EXPECT_EQ(Px(I, 26, Y) == 0xFFFF00, (Y - 1) % 3 == 0) << "row " << Y;
  EXPECT_NE(Px(I, 26, 40), 0xFFFF00u) << "the bottom row ends the dotted run";

  // A fractional width: the first line above the window's start, then every width.
  Panel->SetDisplayX(10, 110);
  Panel->SetGridWidthX(33.3f);
  I = Picture();
  // The lines at 33.3, 66.6 and 99.9 lose their fractions before mapping. For 66 that is 1 + 56 *
  // 99 / 100 = 56.44, column 56; a rounded 67 would land on 57.
  EXPECT_EQ(ColumnsOf(I, 1, 0xFFFF00), (std::vector<int32_t>{24, 56, 89})) << "33, 66 and 99";

  Panel->SetGridWidthX(1);
  I = Picture();
  EXPECT_TRUE(ColumnsOf(I, 1, 0xFFFF00).empty()) << "more lines than half the pixels: none at all";

  Panel->SetDrawGridX(false);
  Panel->SetDisplayX(0, 1000);
  Panel->SetDrawGridY(true);
  Panel->SetGridWidthY(250);
  I = Picture();
  std::vector<int32_t> Rows;
  for (int32_t Y = 0; Y < 42; ++Y)
    if (Px(I, 1, Y) == 0xFFFF00) Rows.push_back(Y);
  // 40 inner rows have 39 steps: 250 gives 9.75, rounded to 10 and drawn on row 11; 500 gives
  // 19.5, to the even 20 and row 21; 750 gives 29.25 and row 30.
  EXPECT_EQ(Rows, (std::vector<int32_t>{11, 21, 30})) << "rows counted down from the top inner row";
  EXPECT_EQ(ColumnsOf(I, 21, 0xFFFF00).size(), 33u) << "every third pixel of columns 1 to 99";
}

// The grips of each marker kind, as pixels relative to the marker's column X and the top
// inner row T: the head, then the stem down to the bottom edge, then the black bits.
struct TGrip {
  std::set<std::pair<int32_t, int32_t>> Colour;  // (dx, row)
  std::set<std::pair<int32_t, int32_t>> Black;
};

// Builds the expected shape independently of the panel's drawing code. Kind 0 is a triangle
// pointing down, 1 and 2 are flags to the right and left of the stem, and the others are a block
// with a pointed foot, from 4 on with black bits inside.
TGrip GripOf(int32_t Kind, int32_t T, int32_t Height) {
  TGrip G;
  auto Row = [&](std::set<std::pair<int32_t, int32_t>>& S, int32_t Y, int32_t A, int32_t B) {
    for (int32_t D = A; D <= B; ++D) S.insert({D, Y});
  };
  auto Stem = [&](int32_t From) {
    for (int32_t Y = From; Y < Height; ++Y) G.Colour.insert({0, Y});
  };
  const int32_t Flag[7] = {1, 2, 3, 4, 3, 2, 1};
  switch (Kind) {
    case 0:
      Row(G.Colour, T + 5, -4, 4);
      Row(G.Colour, T + 6, -3, 3);
      Row(G.Colour, T + 7, -2, 2);
      Row(G.Colour, T + 8, -1, 1);
      Stem(T + 9);
      break;
    case 1:
    case 2:
      // Column 0 belongs to the stem, so the flags start beside it. In the widest row, R = 3, kind
      // 1 covers 1 to 4 and kind 2 covers -4 to -1.
      for (int32_t R = 0; R < 7; ++R) Row(G.Colour, T + 2 + R, Kind == 1 ? 1 : -Flag[R], Kind == 1 ? Flag[R] : -1);
      Stem(T + 1);
      break;
    default:
      for (int32_t R = 2; R <= 6; ++R) Row(G.Colour, T + R, -3, 3);
      Row(G.Colour, T + 7, -2, 2);
      Row(G.Colour, T + 8, -1, 1);
      Stem(T + 9);
      if (Kind >= 4) {
        Row(G.Black, T + 3, -1, 1);
        const int32_t D = Kind == 4 ? 0 : Kind == 5 ? -1 : 1;
        for (int32_t Y = T + 4; Y <= (Kind == 4 ? T + 6 : T + 5); ++Y) G.Black.insert({D, Y});
        // The two sets must not overlap: the comparison looks in Colour first and would expect the
        // marker's colour on a black pixel.
        for (auto& B : G.Black) G.Colour.erase(B);
      }
      break;
  }
  return G;
}

TEST_F(MarkerPanelPicture, EveryGripKindIsDrawnPixelForPixel) {
  TMMMarkerList List;
  auto AddMarker = [&](int32_t Offset, uint32_t Id, uint32_t Next) {
    TMarkerRecord M{};
    M.ID = Id;
    M.NextID = Next;
    M.Offset = Offset;
    M.Visible = true;
    M.Color = 0x00FFFF;
    List.AddMarker(M);
  };
  // On 300 inner columns, markers 50 units apart stand about 15 columns from each other, so a
  // probe of 5 columns either way meets one grip at a time.
  Panel->SetBounds(10, 10, 302, 42);
  Panel->SetUseLocator(false);
  // Taken before any marker shows, this picture supplies the background that XOR drawing combines
  // with and that pixels outside a grip must still have.
  const auto Plain = Picture();
  Panel->SetUseLocator(true);
  Panel->SetDrawGriff(true);
  Panel->SetUseMarkers(true);
  Panel->SetCorralLocator(false);
  for (bool Solid : {false, true}) {
    SCOPED_TRACE(Solid ? "solid" : "XOR");
    Panel->SetDrawSolid(Solid);
    Panel->SetMarkerA(100);
    Panel->SetMarkerB(200);
    Panel->SetLocator(150);
    Panel->SetHelpLocator(250);
    // The list outlives the first pass and is filled once; a second filling would add duplicate
    // markers at the same offsets.
    if (List.Count() == 0) {
      AddMarker(400, 1, 0);
      // NextID selects the grip: 0 gives kind 4, a link from 2 to 3 gives kind 5, and the link
      // back from 3 to 2 gives kind 6.
      AddMarker(550, 2, 3);
      AddMarker(700, 3, 2);
      Panel->SetMarkerList(&List);
    }
    auto I = Picture();
    struct TCase {
      int32_t Pos, Kind;
      TColor Colour;
      bool Xor;
    };
    // The solid setting changes the locator, A and B. The help locator is drawn in XOR and the
    // list's markers in plain colour in both passes.
    const TCase Cases[] = {{150, 0, clLime, !Solid}, {100, 1, clRed, !Solid},   {200, 2, clRed, !Solid},
                           {250, 3, clSilver, true}, {400, 4, clYellow, false}, {550, 5, clYellow, false},
                           {700, 6, clYellow, false}};
    for (const TCase& C : Cases) {
      SCOPED_TRACE("kind " + std::to_string(C.Kind));
      const int32_t X = Panel->PosToPixel(C.Pos);
      const TGrip G = GripOf(C.Kind, 1, 42);
      const uint32_t Colour = vcltest::Rgb(C.Colour);
      // The widest grip reaches 4 columns, so probing 5 also catches a pixel drawn too far out.
      // The rows include the bevel's top and bottom.
      for (int32_t D = -5; D <= 5; ++D)
        for (int32_t Y = 0; Y < 42; ++Y) {
          const uint32_t Base = Px(Plain, X + D, Y);
          const uint32_t Want = G.Colour.count({D, Y})  ? (C.Xor ? Colour ^ Base : Colour)
                                : G.Black.count({D, Y}) ? 0
                                                        : Base;
          ASSERT_EQ(Px(I, X + D, Y), Want) << "pixel " << D << ", " << Y;
        }
    }
  }
}

TEST_F(MarkerPanelPicture, ASetterRedrawsOnlyItsOwnMarker) {
  Panel->SetDrawGridX(true);
  Panel->SetUseMarkers(true);
  Panel->SetMarkerA(100);
  Panel->SetMarkerB(900);
  Panel->SetLocator(300);
  for (bool Solid : {false, true})
    for (bool Grips : {false, true}) {
      SCOPED_TRACE(std::string(Solid ? "solid" : "XOR") + (Grips ? " with grips" : ""));
      Panel->SetDrawSolid(Solid);
      Panel->SetDrawGriff(Grips);
      Panel->SetLocator(300);
      const auto Before = Picture();
      const int32_t Old = Panel->PosToPixel(300), New = Panel->PosToPixel(600);
      Panel->SetLocator(600);
      auto After = Picture();
      // The locator's grip is 4 columns wide on each side of its stem; without grips the stem's
      // own column is all that may change.
      const int32_t Reach = Grips ? 4 : 0;
      for (int32_t X = 0; X < Panel->Width(); ++X)
        for (int32_t Y = 0; Y < Panel->Height(); ++Y) {
          const bool Near = std::abs(X - Old) <= Reach || std::abs(X - New) <= Reach;
          if (!Near) {
            ASSERT_EQ(Px(After, X, Y), Px(Before, X, Y)) << X << ", " << Y;
          }
        }
      // Row 30 lies below the grip's head and between the grid's dots, so the stem is seen there
      // over the plain panel colour.
      EXPECT_EQ(Px(After, New, 30), vcltest::Rgb(clLime) ^ (Solid ? 0 : 0x404040u));
      // Back again: the old picture exactly, grid dots included.
      Panel->SetLocator(300);
      After = Picture();
      EXPECT_EQ(ctltest::FormFixture::At(After, Panel, Old, 30), Px(Before, Old, 30));
      // Compares the whole form, which also catches grid dots or neighbouring markers that the
      // erasing failed to put back.
      EXPECT_EQ(vcltest::Picture(Form).Pixels, Before.Pixels);
    }
}

TEST_F(MarkerPanelPicture, MarkersOutsideTheInnerAreaAreNotDrawn) {
  Panel->SetUseMarkers(true);
  Panel->SetCorralLocator(false);
  Panel->SetMarkerA(500);
  auto I = Picture();
  EXPECT_TRUE(ColumnsOf(I, 20, vcltest::Rgb(clRed) ^ 0x404040u).empty())
      << "A is held left of B's column, and B is -1: its column 0 is outside";
  Panel->SetMarkerB(700);
  Panel->SetLocator(5000);
  I = Picture();
  EXPECT_EQ(ColumnsOf(I, 20, vcltest::Rgb(clRed) ^ 0x404040u).size(), 1u) << "B's setter draws only B";
  Panel->Invalidate();
  I = Picture();
  // A was not set again, so its second red column shows that the position 500 had been kept. A
  // full repaint is needed to draw it once B stands to its right.
  EXPECT_EQ(ColumnsOf(I, 20, vcltest::Rgb(clRed) ^ 0x404040u).size(), 2u);
  EXPECT_TRUE(ColumnsOf(I, 20, vcltest::Rgb(clLime) ^ 0x404040u).empty());
  // Drawn nowhere, it has nothing to erase when it comes back.
  Panel->SetLocator(400);
  I = Picture();
  EXPECT_EQ(ColumnsOf(I, 20, vcltest::Rgb(clLime) ^ 0x404040u), std::vector<int32_t>{Panel->PosToPixel(400)});
}

TEST_F(MarkerPanelPicture, PanelsFromNothingToLargePaintWithoutFault) {
  Panel->SetDrawGridX(true);
  Panel->SetDrawGridY(true);
  Panel->SetDrawGriff(true);
  Panel->SetUseMarkers(true);
  Panel->SetMarkerA(10);
  Panel->SetMarkerB(20);
  Panel->SetLocator(15);
  // A panel of no size leaves the bare form, the reference for every pixel outside the panel in
  // the loop below.
  Panel->SetBounds(10, 10, 0, 0);
  const auto Without = Picture();
  for (auto [W, H] : {std::pair{0, 0}, {1, 1}, {2, 2}, {5, 3}, {4096, 2160}}) {
    SCOPED_TRACE(testing::Message() << W << " x " << H);
    Panel->SetBounds(10, 10, W, H);
    // Switching the mode at each size lets the sizes alternate between solid and XOR drawing.
    Panel->SetDrawSolid(!Panel->DrawSolid());
    Panel->Repaint();
    // The value has to change for the setter to have a marker to move. 15 and 16 both lie between
    // A at 10 and B at 20, so neither is clamped.
    Panel->SetLocator(Panel->Locator() == 15 ? 16 : 15);
    // Two pictures of the same panel, without and with the locator, so that a difference in its
    // column can come from the locator alone.
    Panel->SetUseLocator(false);
    const auto Plain = Picture();
    Panel->SetUseLocator(true);
    const auto I = Picture();
    ASSERT_EQ(I.Width, Without.Width);
    // Nothing is drawn outside the panel.
    int32_t Outside = 0;
    for (int32_t Y = 0; Y < I.Height; ++Y)
      for (int32_t X = 0; X < I.Width; ++X)
        if ((X < 10 || Y < 10 || X >= 10 + W || Y >= 10 + H) && I.At(X, Y) != Without.At(X, Y)) ++Outside;
    EXPECT_EQ(Outside, 0);
    // Where it has room beside the markers, the locator shows in its column.
    if (W > 100) {
      const int32_t X = Panel->PosToPixel(Panel->Locator());
      // The form is lower than the largest panel, so the probe takes the middle of the part of the
      // panel that the picture contains.
      const int32_t Y = std::min(H, I.Height - 10) / 2;
      EXPECT_NE(Px(I, X, Y), Px(Plain, X, Y)) << "the locator at column " << X;
    }
  }
}

}  // namespace
