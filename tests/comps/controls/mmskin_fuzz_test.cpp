// A seeded fuzz of the skinned and LED controls: random bitmap lists (any size, 1, 4, 8
// and 24 bits) reloaded in place under the controls, and every control driven through
// random setters with the extremes of their types, texts of any shape, presses, moves and
// releases. Nothing may crash, hang, or write outside a buffer (the sanitizers watch).
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <random>

#include "ControlsTestSupport.h"
#include "MMSkinSceneSupport.h"

namespace {

using ctltest::FormFixture;

// Draws the random material the fuzz test runs on: numbers, sizes, texts and bitmap lists. Each
// draw goes through Pick and so through the one engine, which makes a run a single chain: adding,
// dropping or reordering a draw changes everything that follows it under the same seed.
class SkinFuzz : public FormFixture {
 protected:
  // Default seeded here; the test reseeds it at the top of each round, so a round does not depend
  // on how many draws the former one made.
  std::mt19937 Rng;
  // Both ends are included, so Pick(0, 3) == 0 is one chance in four and an array of 20 needs
  // Pick(0, 19). Lo must not exceed Hi. How the distribution maps the engine's output is up to the
  // standard library, so a seed replays the same steps only with the same library.
  int32_t Pick(int32_t Lo, int32_t Hi) { return std::uniform_int_distribution<int32_t>(Lo, Hi)(Rng); }
  // Mostly small, sometimes an edge or an extreme of the type.
  // clang-format off
  int32_t Number() {
    // The index below is written out as 0 to 19, so it has to change along with the number of
    // entries.
    static const int32_t Edges[] = {0, 1, -1, 2, 3, 9, 10, 100, 255, 256, 1000, -1000, INT32_MAX, INT32_MIN,
                                    INT32_MAX - 1, INT32_MIN + 1, 1 << 30, -(1 << 30), 65535, 32700};
    // clang-format on
    return Pick(0, 3) == 0 ? Edges[Pick(0, 19)] : Pick(-20, 300);
  }
  // Zero is among the sizes on purpose: bitmaps and controls without any width or height go
  // through the same paths as the others.
  int32_t Size() {
    static const int32_t Sizes[] = {0, 1, 2, 3, 5, 16, 31, 64, 200, 1000};
    return Sizes[Pick(0, 9)];
  }
  std::string Text() {
    // Cases 6 and 7 both fall to default, so a quarter of the texts are random bytes.
    switch (Pick(0, 7)) {
      case 0: return "";
      case 1: return std::string(size_t(Pick(1, 3000)), char(Pick(32, 126)));
      // Not valid UTF-8: two bytes that never occur in it, a lone continuation byte, and a lead
      // byte cut off at the end.
      case 2: return "\xFF\xFE\x80\xC3";
      // The explicit length keeps both zero bytes in the string; without it the text would end
      // after the "a".
      case 3: return std::string("a\0b\0", 4);
      case 4: return "\xF0\x9F\x98\x80 \xC3\x9F\xC3\xA4 &";
      case 5: return "&&&";
      default: {
        std::string S;
        // Starts at 1, as zero bytes inside a text are already covered by case 3. Values above 127
        // give stray lead and continuation bytes.
        for (int32_t K = Pick(0, 40); K > 0; --K) S += char(Pick(1, 255));
        return S;
      }
    }
  }
  // A list of random pictures at random depths.
  void Fill(TMMBitmapList* List, int32_t Count) {
    static const TPixelFormat Depths[] = {pf1bit, pf4bit, pf8bit, pf24bit};
    for (int32_t K = 0; K < Count; ++K) {
      TBitmap B;
      B.SetPixelFormat(Depths[Pick(0, 3)]);
      B.SetSize(Size(), Size());
      // An empty bitmap gets no drawing at all and is still added to the list below.
      for (int32_t R = 0; R < 4 && !B.Empty(); ++R) {
        B.Canvas()->Brush()->SetColor(TColor(Pick(0, 0xFFFFFF)));
        // X may equal the width and Y the height, and the rectangle reaches up to 40 pixels
        // further, so fills are also clipped partly or wholly at the right and bottom edges.
        const int32_t X = Pick(0, B.Width()), Y = Pick(0, B.Height());
        B.Canvas()->FillRect(TRect{X, Y, X + Pick(1, 40), Y + Pick(1, 40)});
      }
      List->Add(&B);
    }
  }
};

// Each seed builds a fresh panel with its controls, runs 250 randomly chosen operations on them,
// and tears the panel down before the next seed starts.
TEST_F(SkinFuzz, RandomListsSettersAndInput) {
  using mmskinscene::Place;
  for (uint32_t Seed : {1u, 2u, 3u}) {
    // Names the seed in every failure below, which together with the step and operation number is
    // enough to find the failing call.
    SCOPED_TRACE("seed " + std::to_string(Seed));
    Rng.seed(Seed);
    TObjectPtr<TMMBitmapList> List(new TMMBitmapList(nullptr));
    // The count may be 0, so the controls can start out on a list without bitmaps.
    Fill(List.get(), Pick(0, 6));
    auto* Panel = Place<TMMPanelFill>(Form, 0, 0, 400, 250);
    Panel->SetBitmapList(List.get());
    auto* Button = Place<TMMBitmapButton>(Panel, 10, 10, 40, 40);
    auto* Slider = Place<TMMBitmapSlider>(Panel, 60, 10, 120, 30);
    auto* Digit = Place<TMMBitmapLEDDigit>(Panel, 190, 10, 0, 0);
    auto* Label = Place<TMMBitmapLabel>(Panel, 210, 10, 0, 0);
    auto* Box = Place<TMMBitmapCheckBox>(Panel, 10, 60, 80, 20);
    auto* Grid = Place<TMMBitmapListImageEx>(Panel, 100, 60, 30, 20);
    auto* Gauge = Place<TMMLEDGauge>(Panel, 10, 90, 150, 15);
    auto* Percent = Place<TMMGauge>(Panel, 170, 90, 60, 40);
    auto* Scroll = Place<TMMScrollPanel>(Panel, 10, 140, 200, 18);
    auto* LED = Place<TMMLEDLABEL>(Panel, 10, 170, 0, 0);
    auto* Clock = Place<TMMClock>(Panel, 250, 90, 60, 60);
    auto* Scroller = Place<TMMScroller>(Panel, 250, 160, 100, 60);
    TMMCustomBitmapListControl* Skinned[] = {Button, Slider, Digit, Label, Box, Grid};
    for (auto* C : Skinned) C->SetBitmapList(List.get());
    // The panel stands last on purpose: Pick(0, 12) includes it for bounds and enabling, while
    // Pick(0, 11) leaves it out for drags and double clicks. A new control belongs before it, with
    // both limits raised.
    TControl* All[] = {Button, Slider, Digit, Label, Box, Grid, Gauge, Percent, Scroll, LED, Clock, Scroller, Panel};
    // The lambdas capture by reference and draw their arguments when run, so List->GetCount() is
    // the count after the latest reload. Indices from -3 to the count plus 2 cover negative ones
    // and ones past the end. The failure messages give an operation as its position in this list.
    const std::vector<std::function<void()>> Ops = {
        [&] { Skinned[Pick(0, 5)]->SetBitmapIndex(Pick(-3, List->GetCount() + 2)); },
        [&] { Panel->SetBitmapIndex(Pick(-3, List->GetCount() + 2)); },
        [&] {
          // Reloading through a stream swaps the contents while List stays the same object, so the
          // controls keep their list but may hold indices that the new contents no longer have.
          TObjectPtr<TMMBitmapList> Other(new TMMBitmapList(nullptr));
          Fill(Other.get(), Pick(0, 8));
          TMemoryStream S;
          Other->SaveToStream(&S);
          // Saving leaves the stream at its end; without the rewind the reload would find nothing
          // to read.
          S.SetPosition(0);
          List->ReloadFromStream(&S);
        },
        [&] { Button->SetNumGlyphs(Number()); },
        [&] { Button->SetButtonStyle(TMMButtonStyle(Pick(0, 7))); },
        [&] { Button->SetBorderWidth(Number()); },
        [&] { Button->SetDownIndentHoriz(Number()); },
        [&] { Button->SetSpacing(Number()); },
        [&] { Button->SetTextAlign(TMMTextAlign(Pick(0, 8))); },
        [&] { Button->SetWordWrap(Pick(0, 1)); },
        [&] { Button->SetCaption(Text()); },
        [&] { Button->SetDown(Pick(0, 1)); },
        [&] { Button->SetDoubleBuffer(Pick(0, 1)); },
        [&] { Button->SetAutoSize(Pick(0, 1)); },
        [&] { Slider->SetBitmapThumbIndex(Pick(-3, List->GetCount() + 2)); },
        [&] { Slider->SetRange(Number(), Number()); },
        [&] { Slider->SetPosition(Number()); },
        [&] { Slider->SetLogarithmic(Pick(0, 1)); },
        [&] { Slider->SetSensitivity(Number()); },
        [&] { Slider->SetMargin(Number()); },
        [&] { Slider->SetNumGlyphs(Number()); },
        [&] { Slider->SetNumThumbGlyphs(Number()); },
        [&] { Slider->SetOrientation(TMMOrientation(Pick(0, 1))); },
        [&] { Slider->SetZeroPosition(TMMZeroPosition(Pick(0, 1))); },
        [&] { Slider->SetAutoSize(Pick(0, 1)); },
        [&] { Digit->SetValue(Number()); },
        [&] { Digit->SetNumGlyphs(Number()); },
        [&] { Digit->SetGlyphIndex(Number()); },
        [&] { Label->SetCaption(Text()); },
        [&] { Label->SetCharSpace(Number()); },
        [&] { Label->SetNumChars(Number()); },
        [&] { Label->SetAutoSize(Pick(0, 1)); },
        [&] { Label->SetCurrentStep(Number()); },
        [&] { Box->SetNumGlyphs(Number()); },
        [&] { Box->SetMargin(Number()); },
        [&] { Box->SetAllowGrayed(Pick(0, 1)); },
        [&] { Box->SetState(TCheckBoxState(Pick(0, 2))); },
        [&] { Box->SetCaption(Text()); },
        [&] { Grid->SetNumGlyphs(Number()); },
        [&] { Grid->SetNumRows(Number()); },
        [&] { Grid->SetRowIndex(Number()); },
        [&] { Grid->SetGlyphIndex(Number()); },
        [&] { Grid->SetAutoSize(Pick(0, 1)); },
        [&] { Gauge->SetProgress(Number()); },
        [&] { Gauge->SetSpotWidth(Number()); },
        [&] { Gauge->SetSpotSpace(Number()); },
        [&] { Gauge->SetPoint1(Number()); },
        [&] { Gauge->SetKind(TMMLEDGaugeKind(Pick(0, 1))); },
        [&] { Percent->SetMinValue(Number()); },
        [&] { Percent->SetMaxValue(Number()); },
        [&] { Percent->SetProgress(Number()); },
        [&] { Percent->SetKind(TMMGaugeKind(Pick(0, 4))); },
        [&] { Percent->SetCaption(Text()); },
        [&] { Scroll->SetRange(Number(), Number()); },
        [&] { Scroll->SetSlider(Number(), Number()); },
        [&] { Scroll->SetLocator(Number()); },
        [&] { Scroll->SetKind(TMMScrollPanelKind(Pick(0, 1))); },
        [&] { LED->SetCaption(Text()); },
        [&] { LED->SetLEDSpace(Number()); },
        [&] { LED->SetNumChars(Number()); },
        [&] { LED->SetAutoSize(Pick(0, 1)); },
        [&] { LED->SetCurrentStep(Number()); },
        [&] { LED->SetAlignment(TAlignment(Pick(0, 2))); },
        [&] { LED->SetFontSize(TMMLEDFontSize(Pick(0, 2))); },
        [&] { LED->SetDoubleBuffer(Pick(0, 1)); },
        [&] { Clock->SetMarginX(Number()); },
        [&] { Clock->SetSecThickness(Pick(-5, 40)); },
        [&] { Clock->UpdateTime(); },
        [&] { Scroller->SetScrollStepX(Number()); },
        [&] { Scroller->SetScrollPosY(Number()); },
        [&] { Scroller->SetStartPosX(Number()); },
        [&] { Scroller->Text()->Add(Text()); },
        [&] {
          TControl* C = All[Pick(0, 12)];
          // Each side has one chance in four of being large, 4096 wide or 2160 high, drawn
          // separately, so very long and thin shapes such as 4096 by 0 occur too.
          C->SetBounds(C->Left(), C->Top(), Pick(0, 3) ? Size() : 4096, Pick(0, 3) ? Size() : 2160);
        },
        [&] { All[Pick(0, 12)]->SetEnabled(Pick(0, 3) != 0); },
        [&] {
          TControl* C = All[Pick(0, 11)];
          // The press may land up to 5 pixels outside the control, and the drag may end up to 60
          // pixels from it in either direction.
          const int32_t X = Pick(-5, C->Width() + 5), Y = Pick(-5, C->Height() + 5);
          Drag(C, X, Y, X + Pick(-60, 60), Y + Pick(-60, 60), Pick(0, 3) ? mmpresent::pmLeft : mmpresent::pmRight, 0,
               Pick(1, 3));
        },
        [&] { DoubleClick(All[Pick(0, 11)], Pick(0, 40), Pick(0, 20)); },
        [&] { Picture(); },
    };
    for (int32_t Step = 0; Step < 250; ++Step) {
      // The upper limit comes from the list itself, so a new operation is picked without any
      // change here.
      const size_t Op = size_t(Pick(0, int32_t(Ops.size()) - 1));
      Ops[Op]();
      // Whatever was set, the gauges show a share of their bar.
      ASSERT_GE(Percent->PercentDone(), 0) << "step " << Step << " op " << Op;
      ASSERT_LE(Percent->PercentDone(), 100) << "step " << Step << " op " << Op;
      // Checked after every step, not only after SetProgress, since SetProgress also receives
      // values such as INT32_MIN.
      ASSERT_GE(Gauge->Progress(), 0);
      ASSERT_LE(Gauge->Progress(), 100);
    }
    // Paints the state left by the last operations, which may not have included a picture.
    Picture();
    // The panel goes while List, a local of the loop body, is still alive; the controls were given
    // a plain pointer to it.
    Panel->Free();
    // After all the painting and the teardown the drawing lock must be obtainable; it is released
    // at once so that the next seed can draw.
    ASSERT_TRUE(DIBDrawingLock().TryEnter());
    DIBDrawingLock().Leave();
  }
}

}  // namespace
