// The drawn controls' golden scene on the headless presentation, pixel for pixel against
// the pictures in tests/data - the form, the combo box's dropped list and the colour
// button's pop-up - and beside each golden probes of pixels the controls' geometry
// decides. To write the pictures anew (after a deliberate change):
//   MM_REGENERATE_GOLDEN=1 ctest --test-dir build -R comps_mmdrawnscene_golden$
#include <gtest/gtest.h>

#include "DrawnSceneSupport.h"
#include "comps/visual/MMDibSceneSupport.h"
#include "platform/vcl/VclTestSupport.h"
#include "win/StdControls.h"

namespace {

using mmdibscene::AgainstGolden;
using vcltest::Rgb;

// A pixel of a window's picture at a point of a control's client area.
uint32_t At(const mmwindows::TImage& I, HWND Window, TControl* C, int32_t X, int32_t Y) {
  RECT W;
  GetWindowRect(Window, &W);
  const TPoint P = C->ClientToScreen(TPoint{X, Y});
  return I.At(P.x - W.left, P.y - W.top);
}

TEST(DrawnSceneGolden, TheFormTheDroppedListAndThePopUp) {
  ASSERT_TRUE(vcltest::StartPresentationOnce("headless"));
  TObjectPtr<TForm> Form(new TForm(nullptr));
  mmdrawnscene::TScene S;
  mmdrawnscene::Build(Form.get(), S);
  mmdrawnscene::Show(Form.get(), S);
  const mmwindows::TImage I = vcltest::Picture(Form.get());
  EXPECT_EQ(AgainstGolden(I, mmdrawnscene::GoldenName("form")), "");
  // The list box: the selected row in the selection colour to its right end, the others
  // in the list's colour.
  for (int32_t Row = 0; Row < 5; ++Row) {
    const TRect R = S.List->ItemRect(Row);
    EXPECT_EQ(At(I, Form->Handle(), S.List, R.right - 2, (R.top + R.bottom) / 2), Row == 1 ? Rgb(clNavy) : Rgb(clWhite))
        << "row " << Row;
  }

  // The dropped list: its own window, as wide as ListBoxWidth, the chosen item selected.
  SendMessage(S.Combo->Handle(), CB_SHOWDROPDOWN, TRUE, 0);
  const HWND List = FindWindow("ComboLBox", nullptr);
  ASSERT_NE(List, nullptr);
  vcltest::Pump();
  const mmwindows::TImage D = mmwindows::CaptureWindow(List);
  EXPECT_EQ(AgainstGolden(D, mmdrawnscene::GoldenName("dropped")), "");
  EXPECT_EQ(D.Width, 200);
  const int32_t Row = int32_t(SendMessage(S.Combo->Handle(), CB_GETITEMHEIGHT, 0, 0));
  ASSERT_GT(Row, 0);
  EXPECT_EQ(D.At(190, 1 + Row + Row / 2), Rgb(clHighlight)) << "the selected row across the widened list";
  EXPECT_EQ(D.At(190, 1 + Row / 2), Rgb(S.Combo->Color()));
  SendMessage(S.Combo->Handle(), CB_SHOWDROPDOWN, FALSE, 0);

  // The pop-up: every cell shows its palette colour at the middle of the points its hit
  // test gives.
  S.Colour->SetFocus();
  S.Colour->DropDown();
  TMMColorPopUp* Pop = S.Colour->PopUp();
  ASSERT_TRUE(Pop->Open());
  const mmwindows::TImage P = vcltest::Picture(Pop);
  EXPECT_EQ(AgainstGolden(P, mmdrawnscene::GoldenName("popup")), "");
  for (int32_t Index = 0; Index < TMMColorPopUp::PaletteSize; ++Index) {
    int64_t SumX = 0, SumY = 0, N = 0;
    for (int32_t Y = 0; Y < Pop->ClientHeight(); ++Y)
      for (int32_t X = 0; X < Pop->ClientWidth(); ++X)
        if (Pop->HitTest(X, Y) == Index) SumX += X, SumY += Y, ++N;
    ASSERT_GT(N, 0) << "cell " << Index;
    EXPECT_EQ(At(P, Pop->Handle(), Pop, int32_t(SumX / N), int32_t(SumY / N)), Rgb(Pop->Palette(Index)))
        << "cell " << Index;
  }
  Pop->CloseUp(false);
}

}  // namespace
