// The skin painter without the window: a window port and a host double hand it the skin's
// pictures, the second tags and the list mode. The clock takes the picture its second tag
// names at its own place there, and the clock's face over it, moved into the narrower
// panel's middle with two lists.
#include <gtest/gtest.h>

#include <memory>

#include "WindowPortDouble.h"
#include "main/SkinPainter.h"
#include "platform/vcl/VclTestSupport.h"
#include "titles/Settings.h"
#include "vcl/Forms.h"
#include "visual/MMBmpLst.h"
#include "visual/MMDIBCv.h"
#include "win/Windows.h"

namespace {

// A pixel's colour names its place and its picture: red = x, green = y, blue = picture.
TColor Code(int32_t X, int32_t Y, int32_t Picture) { return TColor(X | (Y << 8) | (Picture << 16)); }

class PainterHost : public TSkinPainterHost {
 public:
  explicit PainterHost(TComponent* Owner) : List(new TMMBitmapList(Owner)) {}
  ~PainterHost() override { Form->Free(); }
  PainterHost(const PainterHost&) = delete;
  PainterHost& operator=(const PainterHost&) = delete;
  TForm& Window() override { return *Form; }
  TMMBitmapList* SkinList() override { return List; }
  double ScaleX() override { return 1.0; }
  double ScaleY() override { return 1.0; }
  TDeckView& DeckView(int32_t Deck) override { return Views[Deck]; }
  std::vector<double> EQBandValues(int32_t) override { return {}; }

  TForm* Form = new TForm(nullptr);
  TMMBitmapList* List;
  TDeckView Views[DeckCount];
};

}  // namespace

TEST(SkinPainterRoom, TheClockDrawsItsFaceOverThePictureItsSecondTagNames) {
  if (!vcltest::StartPresentationOnce("headless")) GTEST_SKIP() << "the headless presentation is not in force";
  AppSettings = TAppSettings();
  maintest::TWindowPortDouble Window;
  auto OwnHost = std::make_unique<PainterHost>(Window.Owner);
  PainterHost& Host = *OwnHost;
  // Picture 7 the panel's, 131 the face; the face's corner colour is its see-through one.
  for (int32_t I = 0; I <= 131; ++I) {
    TBitmap B;
    const int32_t Size = I == 131 ? 16 : 64;
    B.SetSize(Size, Size);
    for (int32_t Y = 0; Y < Size; ++Y)
      for (int32_t X = 0; X < Size; ++X) B.Canvas()->SetPixels(X, Y, Code(X, Y, I));
    Host.List->Add(&B);
  }
  TSkinPainter Painter(Window, std::move(OwnHost));
  auto* Clock = Window.Make<TMMBitmapListImage>("Clock");
  Clock->SetBounds(5, 6, 30, 20);
  Window.SetTag2(Clock, 7);
  auto DIB = std::make_unique<TMMDIBCanvas>(Clock);
  DIB->SetBitsPerPixel(24);
  DIB->SetBounds(0, 0, 30, 20);
  auto Pixel = [&](int32_t X, int32_t Y) { return TColor(uint32_t(DIB->DIBGetPixel(X, Y)) & 0xFFFFFF); };
  const struct {
    bool WaitList;
    int32_t FaceX, FaceY;
  } Cases[] = {{false, 12, 4}, {true, 0, 0}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.WaitList ? "wait list" : "two lists");
    AppSettings.ShowWaitList = C.WaitList;
    DIB->BeginDraw();
    Painter.ClockClear(Clock, DIB.get(), TRect{0, 0, 30, 20});
    EXPECT_EQ(Pixel(29, 19), Code(34, 25, 7)) << "the panel's picture at the clock's place";
    EXPECT_EQ(Pixel(C.FaceX + 3, C.FaceY + 2), Code(3, 2, 131)) << "the face";
    EXPECT_EQ(Pixel(C.FaceX + 16, C.FaceY + 2), Code(C.FaceX + 21, C.FaceY + 8, 7)) << "beside the face";
    DIB->EndDraw();
  }
}
