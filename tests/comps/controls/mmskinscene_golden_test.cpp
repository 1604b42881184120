// The skinned and LED controls' golden scenes on the headless presentation, pixel for
// pixel against the pictures in tests/data, and beside each golden probes of pixels the
// controls' geometry decides. To write the pictures anew (after a deliberate change):
//   MM_REGENERATE_GOLDEN=1 ctest --test-dir build -R comps_mmskinscene_golden$
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "MMSkinSceneSupport.h"
#include "platform/vcl/VclTestSupport.h"

namespace {

using vcltest::Rgb;

// A control's pixel (in its client coordinates) of a form's picture.
uint32_t At(const mmwindows::TImage& I, TForm* Form, TControl* C, int32_t X, int32_t Y) {
  const TPoint P = C->ClientToScreen(TPoint{X, Y}), F = Form->ClientToScreen(TPoint{0, 0});
  return I.At(P.x - F.x, P.y - F.y);
}

using mmdibscene::AgainstGolden;

TEST(SkinSceneGolden, MetersAtBothDepths) {
  ASSERT_TRUE(vcltest::StartPresentationOnce("headless"));
  for (int32_t Bits : {8, 24}) {
    SCOPED_TRACE(std::to_string(Bits) + " bits");
    TObjectPtr<TForm> Form(new TForm(nullptr));
    mmskinscene::TMeters S;
    mmskinscene::BuildMeters(Form.get(), S, Bits);
    Form->Show();
    const mmwindows::TImage I = vcltest::Picture(Form.get());
    EXPECT_EQ(AgainstGolden(I, mmskinscene::GoldenName("meters", Bits)), "");
    // The gauge: 196 pixels of spots 3 wide with 1 between, 37 % of them lit.
    ASSERT_EQ(S.Gauge->Spots(), 49);
    for (int32_t N = 1; N <= 49; ++N) {
      const TRect R = S.Gauge->SpotRect(N);
      const uint32_t Want = N <= 18 ? Rgb(clAqua) : N <= 24 ? Rgb(clTeal) : N <= 41 ? Rgb(clTeal) : Rgb(clMaroon);
      EXPECT_EQ(At(I, Form.get(), S.Gauge, 1 + R.left + 1, 8), Want) << "spot " << N;
    }
    // The clock: the hour hand between 10 and 11, the minute hand just past 8 minutes.
    auto Hand = [&](double Degrees, int32_t D) {
      const double A = Degrees * 3.14159265358979323846 / 180;
      return At(I, Form.get(), S.Clock, 1 + 45 + int32_t(Round(std::sin(A) * D)),
                1 + 45 - int32_t(Round(std::cos(A) * D)));
    };
    EXPECT_EQ(Hand(10 * 30 + 8 * 0.5, 20), Rgb(clYellow));
    EXPECT_EQ(Hand(8 * 6, 30), Rgb(clWhite));
    EXPECT_EQ(Hand(30 * 6, 40), Rgb(clRed));
    // The pie's quarter: at 37 % the sector covers the upper right and part of the lower.
    EXPECT_EQ(At(I, Form.get(), S.Kinds[3], 1 + 40, 1 + 15), Rgb(clNavy));
    EXPECT_EQ(At(I, Form.get(), S.Kinds[3], 1 + 12, 1 + 15), Rgb(clWhite));
  }
}

TEST(SkinSceneGolden, SkinnedControls) {
  ASSERT_TRUE(vcltest::StartPresentationOnce("headless"));
  TObjectPtr<TForm> Form(new TForm(nullptr));
  mmskinscene::TSkinned S;
  mmskinscene::BuildSkinned(Form.get(), S);
  Form->Show();
  const mmwindows::TImage I = vcltest::Picture(Form.get());
  EXPECT_EQ(AgainstGolden(I, mmskinscene::GoldenName("skinned")), "");
  auto Entry = [&](int32_t Index, int32_t X, int32_t Y) { return skin::EntryPixel(S.Skin, Index, X, Y); };
  // The panel's tile in the bevel's border ring, from the panel's corner.
  EXPECT_EQ(At(I, Form.get(), S.Panel, 1, 100), Entry(skin::PanelTile, 1, 100 % 64));
  // The digits: blank, 3, 4, 5 in the green row.
  const int32_t Columns[4] = {6, 5, 4, 0};
  for (int32_t K = 0; K < 4; ++K)
    for (int32_t Y = 0; Y < 21; Y += 4)
      for (int32_t X = 0; X < 10; X += 3)
        EXPECT_EQ(At(I, Form.get(), S.Digits[K], X, Y), Entry(skin::Digits, Columns[K] * 10 + X, Y)) << "digit " << K;
  // Each lit digit reads as one digit.
  for (int32_t K = 0; K < 3; ++K) {
    const TPoint P = S.Digits[K]->ClientToScreen(TPoint{0, 0}), F = Form->ClientToScreen(TPoint{0, 0});
    const TRect Cell{P.x - F.x, P.y - F.y, P.x - F.x + S.Digits[K]->Width(), P.y - F.y + S.Digits[K]->Height()};
    EXPECT_EQ(vcltest::DigitFault(I, Cell), "") << "digit " << K;
  }
  // The slider's thumb where its rectangle says, in its first glyph.
  const TRect T = S.Slider->ThumbRect();
  EXPECT_EQ(At(I, Form.get(), S.Slider, T.left + 10, T.top + 8), Entry(skin::Thumb, 10, 8));
  // The grid's cell of row 1, column 1.
  EXPECT_EQ(At(I, Form.get(), S.Grid, 15, 10), Entry(skin::Grid, 30 + 15, 20 + 10));
  // The down button shows the pressed glyph of its three.
  EXPECT_EQ(At(I, Form.get(), S.Buttons[1], 24 + 1, 22 + 1), Entry(skin::Button3, 2 * 48 + 24, 22));
  // The scroll panel's locator: a column in XOR from the bevel to the bevel.
  const int32_t L = S.Scroll->ValueToPixel(700);
  EXPECT_EQ(At(I, Form.get(), S.Scroll, L, 9), Rgb(S.Scroll->Color()) ^ Rgb(clYellow));
}

}  // namespace
