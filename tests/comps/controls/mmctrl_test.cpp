// The bitmap slider: the thumb's place and the travel in every orientation and zero
// position, the logarithmic scale, clicks and drags through the presentation's input with
// their events, the zero span, tiled and whole tracks probed against the skin, the thumb
// cursor, and skin entries of odd shapes.
#include <gtest/gtest.h>

#include "ControlsTestSupport.h"
#include "SkinSupport.h"
#include "controls/MMCtrl.h"

namespace {

using ctltest::FormFixture;
using vcltest::Rgb;

class SliderTest : public FormFixture {
 protected:
  void SetUp() override {
    FormFixture::SetUp();
    Skin = skin::LoadSkin(Form);
  }
  // A horizontal slider of 200 x 40 over the skin's long track with the 20 x 16 thumb.
  TMMBitmapSlider* NewSlider(TMMOrientation O = orHorizontal, int32_t W = 200, int32_t H = 40) {
    auto* S = new TMMBitmapSlider(Form);
    S->SetParent(Form);
    S->SetBounds(10, 10, W, H);
    S->SetBitmapList(Skin);
    S->SetOrientation(O);
    S->SetBitmapIndex(O == orHorizontal ? skin::TrackLong : skin::FaderLong);
    S->SetBitmapThumbIndex(O == orHorizontal ? skin::Thumb : skin::FaderCap);
    S->SetNumThumbGlyphs(3);
    return S;
  }
  TMMBitmapList* Skin = nullptr;
};

struct TEvents {
  ctltest::TEventLog Log;
  void Change(TObject*) { Log.Add("change"); }
  void Track(TObject*) { Log.Add("track"); }
  void TrackEnd(TObject*) { Log.Add("end"); }
  void Attach(TMMBitmapSlider* S) {
    S->OnChange = TNotifyEvent(this, &TEvents::Change);
    S->OnTrack = TNotifyEvent(this, &TEvents::Track);
    S->OnTrackEnd = TNotifyEvent(this, &TEvents::TrackEnd);
  }
};

TEST_F(SliderTest, TheThumbTravelsBetweenTheMargins) {
  TMMBitmapSlider* S = NewSlider();
  ASSERT_EQ(S->ThumbWidth(), 20);
  ASSERT_EQ(S->ThumbHeight(), 16);
  S->SetPosition(5);
  // Round(176 / 10 * 5) + 2 = 90.
  EXPECT_EQ(S->ThumbRect(), (TRect{90, 12, 110, 28}));
  S->SetPosition(2);
  EXPECT_EQ(S->ThumbRect().left, 37);  // Round(35.2) + 2
  S->SetZeroPosition(zpTopRight);
  EXPECT_EQ(S->ThumbRect().left, 200 - 35 - 20 - 2);
  S->SetThumbMargin(9);
  EXPECT_EQ(S->ThumbMargin(), 5);
  EXPECT_EQ(S->ThumbRect().left, 143 + 5);
  S->SetMargin(-1);
  EXPECT_EQ(S->Margin(), 0);
  S->SetMargin(40);
  EXPECT_EQ(S->Margin(), 25);
  // Vertical: the thumb rises from the bottom.
  TMMBitmapSlider* V = NewSlider(orVertical, 40, 200);
  ASSERT_EQ(V->ThumbHeight(), 14);
  V->SetPosition(10);
  EXPECT_EQ(V->ThumbRect(), (TRect{6, 2, 34, 16}));
  V->SetPosition(0);
  EXPECT_EQ(V->ThumbRect().top, 200 - 14 - 2);
  V->SetZeroPosition(zpTopRight);
  EXPECT_EQ(V->ThumbRect().top, 2);
}

TEST_F(SliderTest, TheLogarithmicScaleAndTheClamps) {
  TObjectPtr<TMMBitmapSlider> S(new TMMBitmapSlider(nullptr));
  S->SetRange(0, 100);
  S->SetLogarithmic(true);
  S->SetPosition(50);
  // Round(100 * (20 * log10(0.5) + 24) / 24) = 75.
  EXPECT_EQ(S->InternalPosition(), 75);
  EXPECT_EQ(S->Position(), 50);
  S->SetPosition(0);
  EXPECT_EQ(S->InternalPosition(), 0);
  S->SetPosition(-40);  // no logarithm of a negative ratio: the scale's bottom
  EXPECT_EQ(S->InternalPosition(), 0);
  S->SetPosition(INT32_MIN);
  EXPECT_EQ(S->InternalPosition(), 0);
  S->SetPosition(INT32_MAX);
  EXPECT_EQ(S->Position(), 100);
  struct {
    int32_t Set, Stored;
  } Sens[] = {{-200, -96}, {-5, -10}, {INT32_MIN, -96}, {INT32_MAX, -10}, {-24, -24}};
  for (const auto& C : Sens) {
    S->SetSensitivity(C.Set);
    EXPECT_EQ(S->Sensitivity(), C.Stored) << C.Set;
  }
  // Logarithmic needs a range of at least one.
  TObjectPtr<TMMBitmapSlider> Z(new TMMBitmapSlider(nullptr));
  Z->SetRange(0, 0);
  EXPECT_EQ(Z->MaxValue(), 0);
  Z->SetLogarithmic(true);
  EXPECT_EQ(Z->MaxValue(), 1);
  Z->SetRange(5, 2);
  EXPECT_EQ(Z->MaxValue(), 6);
  // Far from 0 the power overflows single precision: the scale's top, no error.
  Z->SetRange(1000, 1001);
  Z->SetPosition(1001);
  EXPECT_EQ(Z->Position(), 1001);
  // Nearer, it stays finite but grows past any whole number: the top too.
  Z->SetSensitivity(-10);
  Z->SetRange(5000, 5100);
  Z->SetPosition(5100);
  EXPECT_EQ(Z->Position(), 5100);
  // A linear range below its minimum is raised to it; positions stay inside.
  Z->SetLogarithmic(false);
  Z->SetRange(INT32_MIN, INT32_MAX);
  Z->SetPosition(INT32_MAX);
  EXPECT_EQ(Z->Position(), INT32_MAX);
  Z->SetRange(10, 3);
  EXPECT_EQ(Z->MaxValue(), 10);
  EXPECT_EQ(Z->Position(), 10);
}

TEST_F(SliderTest, AClickMovesTheThumbThereWithItsEvents) {
  TMMBitmapSlider* S = NewSlider();
  TEvents E;
  E.Attach(S);
  Picture();
  // Away from the thumb (at 0): the click's span leaves the margins out.
  Press(S, 100, 20);
  EXPECT_EQ(S->Position(), 5);  // (100 - 10) / 180
  EXPECT_EQ(E.Log.Joined(), "change track");
  Release(S, 100, 20);
  EXPECT_EQ(E.Log.Joined(), "change track end");
  S->SetZeroPosition(zpTopRight);
  Click(S, 10 + 36, 20);  // 36 / 180 from the right end's zero
  EXPECT_EQ(S->Position(), 8);
}

TEST_F(SliderTest, DragsMoveByTheirDeltaInEveryOrientation) {
  struct {
    TMMOrientation O;
    TMMZeroPosition Z;
    int32_t DX, DY, Delta;  // the drag and the change of position (travel 176 for 10)
  } Cases[] = {{orHorizontal, zpBottomLeft, 53, 0, 3},
               {orHorizontal, zpTopRight, 53, 0, -3},
               {orVertical, zpBottomLeft, 0, -53, 3},
               {orVertical, zpTopRight, 0, -53, -3}};
  for (const auto& C : Cases) {
    SCOPED_TRACE("orientation " + std::to_string(C.O) + ", zero " + std::to_string(C.Z));
    TMMBitmapSlider* S = C.O == orHorizontal ? NewSlider() : NewSlider(orVertical, 40, 200);
    if (C.O == orVertical) S->SetBitmapThumbIndex(skin::Thumb);  // 16 high: a travel of 200 - 16 - 4
    S->SetZeroPosition(C.Z);
    S->SetPosition(5);
    TEvents E;
    E.Attach(S);
    const TRect T = S->ThumbRect();
    const int32_t X = (T.left + T.right) / 2, Y = (T.top + T.bottom) / 2;
    Drag(S, X, Y, X + C.DX, Y + C.DY);
    // Round(53 * 10 / 176) and Round(53 * 10 / 180) are both 3.
    EXPECT_EQ(S->Position(), 5 + C.Delta);
    EXPECT_EQ(E.Log.Items.front(), "track");
    EXPECT_EQ(E.Log.Items.back(), "end");
    S->Free();
  }
}

TEST_F(SliderTest, WithNoTravelClicksAndDragsKeepThePosition) {
  TMMBitmapSlider* S = NewSlider(orHorizontal, 20, 40);  // as wide as the thumb
  S->SetPosition(4);
  TEvents E;
  E.Attach(S);
  Click(S, 15, 20);
  Drag(S, 10, 20, 19, 20);
  Click(S, 2, 20);
  EXPECT_EQ(S->Position(), 4);
  EXPECT_EQ(E.Log.Joined(), "track end track end track end");
  TMMBitmapSlider* V = NewSlider(orVertical, 40, 10);  // shorter than its cap
  V->SetPosition(6);
  Click(V, 20, 5);
  Drag(V, 20, 5, 20, 0);
  EXPECT_EQ(V->Position(), 6);
}

TEST_F(SliderTest, ShortTracksAreTiledAndLongOnesDrawnOnce) {
  // The skin's pixels where a track glyph is not transparent.
  auto Opaque = [&](int32_t Index, int32_t X, int32_t Y) { return skin::EntryPixel(Skin, Index, X, Y) != 0xFF00FF; };
  TMMBitmapSlider* H = NewSlider(orHorizontal, 200, 40);
  H->SetBitmapThumbIndex(-1);
  H->SetBitmapIndex(skin::TrackShort);  // 40 wide: pieces of 38, then of 34 from column 4
  mmwindows::TImage I = Picture();
  int32_t Checked = 0;
  for (int32_t X = 0; X < 200; ++X)
    for (int32_t Y = 0; Y < 12; ++Y) {
      const int32_t GX = X < 38 ? X : 4 + (X - 38) % 34;
      if (!Opaque(skin::TrackShort, GX, Y)) continue;
      ++Checked;
      ASSERT_EQ(At(I, H, X, Y), skin::EntryPixel(Skin, skin::TrackShort, GX, Y)) << X << "," << Y;
    }
  EXPECT_GT(Checked, 600);
  TMMBitmapSlider* V = NewSlider(orVertical, 40, 200);
  V->SetBounds(220, 10, 40, 200);
  V->SetBitmapThumbIndex(-1);
  V->SetBitmapIndex(skin::FaderShort);  // 40 high: pieces of 38, then of 36 from row 2
  I = Picture();
  for (int32_t Y = 0; Y < 200; ++Y)
    for (int32_t X = 0; X < 12; ++X) {
      const int32_t GY = Y < 38 ? Y : 2 + (Y - 38) % 36;
      if (Opaque(skin::FaderShort, X, GY)) {
        ASSERT_EQ(At(I, V, X, Y), skin::EntryPixel(Skin, skin::FaderShort, X, GY)) << X << "," << Y;
      }
    }
  V->SetBitmapIndex(skin::FaderLong);
  I = Picture();
  for (int32_t Y = 0; Y < 200; ++Y)
    for (int32_t X = 0; X < 12; ++X) {
      if (Opaque(skin::FaderLong, X, Y)) {
        ASSERT_EQ(At(I, V, X, Y), skin::EntryPixel(Skin, skin::FaderLong, X, Y));
      }
    }
}

TEST_F(SliderTest, TheThumbCursorAndTheDraggedGlyph) {
  TMMBitmapSlider* S = NewSlider();
  S->SetThumbCursor(crSizeWE);
  Picture();
  auto Shown = [&] {
    mmpresent::THeadlessPresentation::TWindowState State;
    vcltest::Headless().Window(Form->Handle(), State);
    return State.Cursor;
  };
  const TRect T = S->ThumbRect();
  Move(S, T.left + 5, 20, 0);
  EXPECT_EQ(Shown(), Screen->Cursors(crSizeWE));
  S->SetHandCursor(true);
  Move(S, T.left + 6, 20, 0);
  EXPECT_EQ(Shown(), Screen->Cursors(crHandLib));
  Move(S, 150, 20, 0);
  EXPECT_EQ(Shown(), Screen->Cursors(crDefault));
  // While dragged the thumb shows its third glyph.
  Press(S, T.left + 5, 20);
  mmwindows::TImage I = Picture();
  EXPECT_EQ(At(I, S, T.left + 10, T.top + 8), skin::EntryPixel(Skin, skin::Thumb, 40 + 10, 8));
  Release(S, T.left + 5, 20);
  I = Picture();
  EXPECT_EQ(At(I, S, T.left + 10, T.top + 8), skin::EntryPixel(Skin, skin::Thumb, 10, 8));
}

TEST_F(SliderTest, SkinEntriesOfAnyShape) {
  TObjectPtr<TMMBitmapList> List(new TMMBitmapList(nullptr));
  const std::pair<int32_t, int32_t> Sizes[] = {{0, 0}, {1, 1}, {1, 1000}, {1000, 1}, {5, 5}, {600, 300}, {6, 7}};
  for (auto [W, H] : Sizes) {
    TBitmap B;
    skin::Solid(B, W, H, clLime, clFuchsia);
    List->Add(&B);
  }
  TMMBitmapSlider* S = NewSlider();
  S->SetBitmapList(List.get());
  for (int32_t Track = -3; Track <= 8; ++Track)
    for (int32_t Thumb : {-2, 0, 5, 6, 9}) {
      S->SetBitmapIndex(Track);
      S->SetBitmapThumbIndex(Thumb);
      for (TMMOrientation O : {orHorizontal, orVertical}) {
        S->SetOrientation(O);
        S->SetNumGlyphs(3);
        S->SetPosition(7);
        Picture();
        Click(S, 30, 30);
      }
    }
  // A thumb larger than 255 pixels counts as 255.
  S->SetBitmapThumbIndex(5);
  S->SetNumThumbGlyphs(1);
  EXPECT_EQ(S->ThumbWidth(), 255);
  EXPECT_EQ(S->ThumbHeight(), 255);
  S->SetAutoSize(true);
  S->SetBitmapIndex(1);
  Picture();
  S->SetBounds(10, 10, 4096, 2160);
  S->SetAutoSize(false);
  S->SetBounds(10, 10, 4096, 2160);
  S->SetPosition(3);
  Picture();
}

}  // namespace
