// The explorer: its picture's repeat and the lower place showing no empty band.
#include "PaintTestSupport.h"

class PaintExplorer : public PaintForm {};
class PaintExplorerLayouts : public PaintLayouts {};

TEST_F(PaintExplorer, ExplorerPictureRepeatsFromItsFifthRow) {
  auto* E = Get<TMMPanelFill>("ExplorerPanel");
  ASSERT_NE(E, nullptr);
  E->SetBounds(0, 0, 100, 130);
  auto* Row3 = dynamic_cast<TControl*>(Form->FindComponent("ButtonClientPanel3"));
  ASSERT_NE(Row3, nullptr);
  Row3->SetBounds(0, 0, 100, 20);
  E->SetBitmapList(List);
  E->SetBitmapIndex(0);  // 50 rows for 110 to cover
  Canvas(100, 130);
  Form->Painter->ExplorerPanelFillPanel(E, Target->Canvas(), TRect{0, 0, 100, 130});
  EXPECT_EQ(At(3, 49), PaintCode(3, 49, 1));
  EXPECT_EQ(At(3, 50), PaintCode(3, 5, 1));
  EXPECT_EQ(At(3, 95), PaintCode(3, 5, 1));
  EXPECT_EQ(At(3, 109), PaintCode(3, 19, 1));
  EXPECT_EQ(At(3, 110), TColor(0x00FFFF)) << "the button row's place is left to it";
}

namespace {

// The explorer and the lower place as they show at a layout, with the skin: in each of
// the lower place's states (mixer, ripper, enlarged explorer) no band of the window's
// plain colour shows there, and no two shown parts of the explorer lie over each other.
void PaintExplorerShowsOnAScreen(TMainForm* Form, int32_t Screen) {
  PaintSkinPath Skin;
  Form->mainBitmapList = nullptr;
  Form->TestScreenWidth = Screen;
  Form->ApplyLayout();
  Form->LoadSkin();
  Form->UserHasRight = [](int32_t) { return true; };
  Form->Show();
  auto* E = dynamic_cast<TWinControl*>(Form->FindComponent("ExplorerPanel"));
  auto* Lower = dynamic_cast<TControl*>(Form->FindComponent("LowerPanel"));
  ASSERT_TRUE(E && Lower);
  // The plain colours of the window and of the lower place's own panel, as pixels.
  auto Pixel = [](TColor Color) {
    const uint32_t C = uint32_t(ColorToRGB(Color));
    return (C & 0xFF) << 16 | (C & 0xFF00) | (C >> 16 & 0xFF);
  };
  const uint32_t Plain = Pixel(Form->Color()), LowerPlain = Pixel(Lower->Color());
  // The CD deck's panel stands at the left of the lower place.
  const struct {
    const char* What;
    std::function<void()> Show;
    const char* Panel;
  } States[] = {{"mixer", [&] { Form->Panels->ShowMixer(true); }, "LowerPanel"},
                {"ripper", [&] { Form->Panels->ShowRipper(true); }, "RipperPanel"},
                {"enlarged explorer", [&] { Form->Panels->ShowFiles(true); }, "LowerPanel"},
                {"mixer again", [&] { Form->Panels->ShowFiles(false); }, "LowerPanel"}};
  for (const auto& S : States) {
    SCOPED_TRACE(S.What);
    S.Show();
    const TRect Place = maintest::WindowPlace(dynamic_cast<TControl*>(Form->FindComponent(S.Panel)));
    const mmwindows::TImage Shown = vcltest::Shown(Form);
    int32_t PlainRows = 0;
    for (int32_t Y = Place.top; Y < std::min(Place.bottom, Shown.Height); ++Y) {
      int32_t N = 0;
      for (int32_t X = Place.left; X < std::min(Place.right, Shown.Width); ++X) {
        const uint32_t P = Shown.At(X, Y) & 0xFFFFFF;
        N += P == Plain || P == LowerPlain;
      }
      PlainRows += N > (Place.right - Place.left) / 2;
    }
    EXPECT_EQ(PlainRows, 0) << "rows of the lower place in a plain colour";
    // The explorer's parts, and the controls of its button row: the row holds every one of
    // them whole (the file list's status line too), none over another.
    auto* Row = dynamic_cast<TWinControl*>(Form->FindComponent("ButtonClientPanel3"));
    ASSERT_NE(Row, nullptr);
    for (TWinControl* Parent : {static_cast<TWinControl*>(E), Row})
      for (int32_t I = 0; I < Parent->ControlCount(); ++I) {
        TControl* A = Parent->Controls(I);
        if (!A->Visible()) continue;
        if (Parent == Row) {
          EXPECT_TRUE(A->Left() >= 0 && A->Left() + A->Width() <= Row->Width() && A->Top() >= 0 &&
                      A->Top() + A->Height() <= Row->Height())
              << A->Name() << " leaves the button row";
        }
        for (int32_t J = I + 1; J < Parent->ControlCount(); ++J) {
          TControl* B = Parent->Controls(J);
          if (!B->Visible()) continue;
          const bool Apart = A->Left() >= B->Left() + B->Width() || B->Left() >= A->Left() + A->Width() ||
                             A->Top() >= B->Top() + B->Height() || B->Top() >= A->Top() + A->Height();
          EXPECT_TRUE(Apart) << A->Name() << " overlaps " << B->Name();
        }
      }
  }
}

}  // namespace

TEST_P(PaintExplorerLayouts, TheExplorerAndTheLowerPlaceShowNoEmptyBand) {
  PaintExplorerShowsOnAScreen(Form, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Screens, PaintExplorerLayouts, PaintScreens, PaintScreenName);
