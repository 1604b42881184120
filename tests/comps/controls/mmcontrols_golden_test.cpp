// The editing panels' golden scenes on the headless presentation, pixel for pixel against
// the pictures in tests/data, and probes of pixels the test computes from the geometry.
// To write the pictures anew (after a deliberate change of the drawing):
//   MM_REGENERATE_GOLDEN=1 ctest --test-dir build -R comps_mmcontrols_golden$
#include <gtest/gtest.h>

#include <cstdlib>

#include "ControlsSceneSupport.h"
#include "platform/vcl/VclTestSupport.h"

namespace {

using mmcontrolsscene::TScene;

// Each test gets its picture from Check and then probes single pixels with At, so a wrong golden
// cannot hide a misplaced locator or marker.
class ControlsGolden : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no scene is built without its
  // presentation.
  void SetUp() override { ASSERT_TRUE(vcltest::StartPresentationOnce("headless")); }
  // The scene's picture, checked against (or written as) its golden.
  mmwindows::TImage Check(const std::string& Name, int32_t Bits, TForm* Form, TScene& S) {
    mmcontrolsscene::Build(Name, Form, S, Bits, Dir.Path());
    Form->Show();
    mmwindows::TImage Picture = vcltest::Picture(Form);
    const std::string Path = std::string(std::getenv("MM_TEST_DATA")) + "/" + mmcontrolsscene::GoldenName(Name, Bits);
    // Being set is enough, whatever the value. The picture is then written without a comparison,
    // but the caller's probes still test it.
    if (std::getenv("MM_REGENERATE_GOLDEN"))
      mmdibscene::SavePicture(Picture, Path);
    else
      EXPECT_EQ(mmdibscene::Difference(Picture, mmdibscene::LoadPicture(Path)), "");
    // A mismatch above is not fatal, so the probes run even when the golden differs.
    return Picture;
  }
  // X and Y count from the control's corner; adding Left and Top suits controls placed directly on
  // the form.
  static uint32_t At(const mmwindows::TImage& I, TControl* C, int32_t X, int32_t Y) {
    return I.At(C->Left() + X, C->Top() + Y);
  }
  ddtest::TFolder Dir;
  // Must stay below Dir: members are initialised in order of declaration, and this one needs the
  // folder's path.
  ddtest::TFixedPlacement Place{Dir.Path()};
};

TEST_F(ControlsGolden, Markers) {
  TObjectPtr<TForm> Form(new TForm(nullptr));
  TScene S;
  const auto I = Check("Markers", 24, Form.get(), S);
  TMMMarkerPanel* Xor = S.Panels[0];
  TMMMarkerPanel* Solid = S.Panels[1];
  // XOR with the grey ground: 0x00FF00 ^ 0x404040 = 0x40BF40.
  EXPECT_EQ(At(I, Xor, Xor->PosToPixel(450), 30), vcltest::Rgb(clLime) ^ 0x404040u) << "XOR locator";
  EXPECT_EQ(At(I, Solid, Solid->PosToPixel(450) - 4, 1 + 5), vcltest::Rgb(clLime)) << "solid locator head";
  EXPECT_EQ(At(I, Solid, Solid->PosToPixel(300) + 4, 1 + 5), vcltest::Rgb(clRed)) << "marker A's flag";
  EXPECT_EQ(At(I, Solid, Solid->PosToPixel(150), 1 + 3), 0u) << "a list marker's black bar";
}

TEST_F(ControlsGolden, Wave) {
  for (int32_t Bits : {8, 24}) {
    SCOPED_TRACE(std::to_string(Bits) + " bits");
    TObjectPtr<TForm> Form(new TForm(nullptr));
    TScene S;
    const auto I = Check("Wave", Bits, Form.get(), S);
    TMMWaveEditor* Spikes = S.Editors[1];
    TRect R;
    Spikes->GetInnerRect(R);
    // One row above the middle row; an inner rect from 1 to 121 gives 1 + 59 - 1 = 59.
    const int32_t Base = R.top + ((R.bottom - R.top) / 2 - 1) - 1;
    EXPECT_EQ(At(I, Spikes, Spikes->PosToPixel(8000), Base), vcltest::Rgb(clAqua)) << "inside the active range";
    EXPECT_EQ(At(I, Spikes, Spikes->PosToPixel(15000), Base), vcltest::Rgb(clTeal)) << "outside it";
    TMMWaveEditor* Lines = S.Editors[0];
    // Lime XOR red is 0xFFFF00; a locator painted over the selection would leave plain lime.
    EXPECT_EQ(At(I, Lines, Lines->PosToPixel(7000), 1), vcltest::Rgb(clLime) ^ vcltest::Rgb(clRed))
        << "the locator over the selection";
    EXPECT_EQ(At(I, Lines, Lines->PosToPixel(6000), 1), vcltest::Rgb(clRed)) << "the selection's dashed edge";
  }
}

TEST_F(ControlsGolden, Envelope) {
  for (int32_t Bits : {8, 24}) {
    SCOPED_TRACE(std::to_string(Bits) + " bits");
    TObjectPtr<TForm> Form(new TForm(nullptr));
    TScene S;
    const auto I = Check("Envelope", Bits, Form.get(), S);
    // One row per envelope, holding the colours of point 1 and then point 2.
    const uint32_t Want[3][2] = {{0xFFFFFF, 0xFF0000}, {0xFFFFFF, 0xFF0000}, {0x00FF00, 0xFF00FF}};
    for (int32_t K = 0; K < 3; ++K) {
      TMMEnvelope* E = S.Envelopes[K];
      for (int32_t P : {1, 2}) {
        const TMMEnvelopePoint* Pt = E->Points()->GetPoint(P);
        EXPECT_EQ(At(I, E, E->PosToPixel(Pt->X), E->PosToPixelY(Pt->Y)), Want[K][P == 2 ? 1 : 0])
            << "kind " << K << " point " << P;
      }
    }
  }
}

}  // namespace
