// The LED digit and the bitmap label: cells copied from the skin, blank zeros, the cascade
// of digits and its refused loops, the cell size forced on the bounds, the label's
// character map probed cell by cell against the skin's font, its sizes, its scrolling on
// virtual time, and fonts and texts of odd shapes.
#include <gtest/gtest.h>

#include <memory>

#include "ControlsTestSupport.h"
#include "SkinSupport.h"
#include "base/Clock.h"
#include "comps/core/MMTimerTestSupport.h"
#include "controls/MMBmpLED.h"
#include "rtl/Text.h"

namespace {

using ctltest::FormFixture;

class LEDDigitTest : public FormFixture {
 protected:
  void SetUp() override {
    FormFixture::SetUp();
    Skin = skin::LoadSkin(Form);
  }
  TMMBitmapLEDDigit* NewDigit(int32_t X) {
    auto* D = new TMMBitmapLEDDigit(Form);
    D->SetParent(Form);
    D->SetBounds(X, 10, 0, 0);
    D->SetBitmapList(Skin);
    D->SetNumGlyphs(2);
    D->SetBitmapIndex(skin::Digits);
    return D;
  }
  // Whether the digit shows the skin's cell (column, row) of 10 x 21.
  bool Shows(const mmwindows::TImage& I, TMMBitmapLEDDigit* D, int32_t Column, int32_t Row) {
    for (int32_t Y = 0; Y < 21; ++Y)
      for (int32_t X = 0; X < 10; ++X)
        if (At(I, D, X, Y) != skin::EntryPixel(Skin, skin::Digits, Column * 10 + X, Row * 21 + Y)) return false;
    return true;
  }
  TMMBitmapList* Skin = nullptr;
};

TEST_F(LEDDigitTest, DigitsShowTheirCellsAndBlankZeros) {
  TMMBitmapLEDDigit* D = NewDigit(10);
  EXPECT_EQ(D->Width(), 10);
  EXPECT_EQ(D->Height(), 21);
  D->SetBounds(10, 10, 50, 50);  // the cell size whatever is asked
  EXPECT_EQ(D->Width(), 10);
  EXPECT_EQ(D->Height(), 21);
  EXPECT_TRUE(Shows(Picture(), D, 1, 0));  // 0: column 1
  D->SetZeroBlank(true);
  EXPECT_TRUE(Shows(Picture(), D, 0, 0));
  D->SetValue(12);  // no Connect: the units
  EXPECT_EQ(D->Value(), 2);
  EXPECT_TRUE(Shows(Picture(), D, 3, 0));
  D->SetGlyphIndex(1);
  EXPECT_TRUE(Shows(Picture(), D, 3, 1));
  D->SetGlyphIndex(7);
  EXPECT_EQ(D->GlyphIndex(), 1);
  D->SetMaxValue(5);
  D->SetValue(7);  // outside the range: the digit stays
  EXPECT_EQ(D->Value(), 2);
  D->SetMaxValue(12);  // outside 0..9: ignored
  EXPECT_EQ(D->MaxValue(), 5);
  D->SetMinValue(4);  // the digit is raised to the minimum
  EXPECT_EQ(D->Value(), 4);
  D->SetDigitEnabled(false);
  EXPECT_TRUE(Shows(Picture(), D, 0, 1));
  for (int32_t V : {-1, -12, INT32_MIN, INT32_MAX}) D->SetValue(V);
}

TEST_F(LEDDigitTest, CascadedDigitsShareOneValueAndRefuseLoops) {
  TMMBitmapLEDDigit* Digits[4];
  for (int32_t K = 0; K < 4; ++K) {
    Digits[K] = NewDigit(100 - 12 * K);  // units on the right
    Digits[K]->SetCascadeValues(true);
    if (K > 0) Digits[K - 1]->SetConnect(Digits[K]);
  }
  Digits[3]->SetZeroBlank(true);
  Digits[0]->SetValue(345);
  EXPECT_EQ(Digits[0]->Value(), 5);
  EXPECT_EQ(Digits[1]->Value(), 4);
  EXPECT_EQ(Digits[2]->Value(), 3);
  EXPECT_EQ(Digits[3]->Value(), 0);
  mmwindows::TImage I = Picture();
  EXPECT_TRUE(Shows(I, Digits[0], 6, 0));
  EXPECT_TRUE(Shows(I, Digits[1], 5, 0));
  EXPECT_TRUE(Shows(I, Digits[2], 4, 0));
  EXPECT_TRUE(Shows(I, Digits[3], 0, 0));
  // B after A, then A after B: refused; so is a digit after itself.
  Digits[3]->SetConnect(Digits[0]);
  EXPECT_EQ(Digits[3]->Connect(), nullptr);
  Digits[2]->SetConnect(Digits[2]);
  EXPECT_EQ(Digits[2]->Connect(), Digits[3]);
  // A digit that goes away is let go.
  Digits[3]->Free();
  EXPECT_EQ(Digits[2]->Connect(), nullptr);
  Digits[0]->SetValue(987);
  EXPECT_EQ(Digits[2]->Value(), 9);
}

struct TCells {
  TRect Src{};
  int32_t Calls = 0;
  void Paint(TObject*, TCanvas*, TRect, TRect S) {
    ++Calls;
    Src = S;
  }
};

TEST_F(LEDDigitTest, TheOwnersPaintAndStripsOfOddShapes) {
  TMMBitmapLEDDigit* D = NewDigit(10);
  TCells Cells;
  D->OnPaint = TMMPaintImage(&Cells, &TCells::Paint);
  D->SetValue(7);
  EXPECT_EQ(Cells.Src, (TRect{80, 0, 90, 21}));
  TObjectPtr<TMMBitmapList> List(new TMMBitmapList(nullptr));
  for (auto [W, H] : {std::pair{0, 0}, std::pair{10, 42}, std::pair{1, 1}, std::pair{1000, 1}}) {
    TBitmap B;
    skin::Solid(B, W, H, clRed);
    List->Add(&B);
  }
  D->OnPaint = TMMPaintImage();
  D->SetBitmapList(List.get());
  for (int32_t I = -2; I < 6; ++I) {
    D->SetBitmapIndex(I);
    D->SetValue((I + 10) % 10);
    Picture();
  }
}

// ---------------------------------------------------------------------------------
// The bitmap label.

class BitmapLabelTest : public LEDDigitTest {
 protected:
  TMMBitmapLabel* NewLabel(TMMBitmapList* List, int32_t Index, const std::string& Caption) {
    auto* L = new TMMBitmapLabel(Form);
    L->SetParent(Form);
    L->SetBounds(10, 50, 0, 0);
    L->SetBitmapList(List);
    L->SetBitmapIndex(Index);
    L->SetCaption(Caption);
    return L;
  }
  // Whether the label's character I shows the font cell K.
  bool ShowsCell(const mmwindows::TImage& Img, TMMBitmapLabel* L, int32_t I, int32_t K) {
    const int32_t CW = L->CellWidth(), CH = L->CellHeight(), Pitch = CW + L->CharSpace();
    for (int32_t Y = 0; Y < CH; ++Y)
      for (int32_t X = 0; X < CW; ++X)
        if (At(Img, L, I * Pitch + X, Y) != skin::EntryPixel(Skin, skin::LabelFont, K % 31 * CW + X, K / 31 * CH + Y))
          return false;
    return true;
  }
};

TEST_F(BitmapLabelTest, TheCharacterMap) {
  struct {
    uint32_t Char;
    int32_t Cell;
  } Cases[] = {{'A', 0},   {'Z', 25},  {'h', 7},   {'"', 26},    {'@', 27},     {'0', 31},  {'9', 40},
               {'.', 42},  {':', 43},  {'(', 44},  {')', 45},    {'-', 46},     {'\'', 47}, {'!', 48},
               {'_', 49},  {'+', 50},  {'\\', 51}, {'/', 52},    {'[', 53},     {']', 54},  {'^', 55},
               {'&', 56},  {'%', 57},  {',', 58},  {'=', 59},    {'$', 60},     {'#', 61},  {0xDC, 62},
               {0xFC, 62}, {0xD6, 63}, {0xF6, 63}, {0xC4, 64},   {0xE4, 64},    {'?', 65},  {'*', 66},
               {' ', 92},  {0xDF, 92}, {'~', 92},  {0x20AC, 92}, {0x1F600, 92}, {0, 92},    {0xFFFD, 92}};
  for (const auto& C : Cases) EXPECT_EQ(BitmapLabelCell(C.Char), C.Cell) << C.Char;
  // Every character of the Western code page, drawn, shows the cell the map gives it.
  std::string All;
  for (int32_t Code = 32; Code < 256; ++Code) AppendUtf8(All, Win1252ToCodePoint(uint8_t(Code)));
  TMMBitmapLabel* L = NewLabel(Skin, skin::LabelFont, "");
  L->SetAutoSize(false);
  L->SetBounds(0, 50, 8 * 40, 11);
  ASSERT_EQ(L->NumChars(), 40);
  for (int32_t Start = 0; Start < 224; Start += 40) {
    L->SetCaption(Utf8Copy(All, Start + 1, 40));
    mmwindows::TImage I = Picture();
    for (int32_t K = 0; K < 40 && Start + K < 224; ++K) {
      const uint32_t C = Utf8CodePointAt(All, Start + K + 1);
      EXPECT_TRUE(ShowsCell(I, L, K, BitmapLabelCell(C))) << "code " << Start + K + 32;
    }
  }
}

TEST_F(BitmapLabelTest, HelloAndTheSizes) {
  TMMBitmapLabel* L = NewLabel(Skin, skin::LabelFont, "Hello");
  EXPECT_EQ(L->NumChars(), 5);
  EXPECT_EQ(L->Width(), 40);
  EXPECT_EQ(L->Height(), 11);
  mmwindows::TImage I = Picture();
  const int32_t Want[] = {7, 4, 11, 11, 14};
  for (int32_t K = 0; K < 5; ++K) EXPECT_TRUE(ShowsCell(I, L, K, Want[K])) << K;
  L->SetCaption("a \xC3\x9F");  // a space and a sharp s: the blank cell
  I = Picture();
  EXPECT_TRUE(ShowsCell(I, L, 1, 92));
  EXPECT_TRUE(ShowsCell(I, L, 2, 92));
  // A font of 10-pixel cells: 58 pixels with 2 between the cells hold 5 characters.
  TObjectPtr<TMMBitmapList> List(new TMMBitmapList(nullptr));
  TBitmap Font;
  skin::Solid(Font, 310, 30, clWhite);
  List->Add(&Font);
  TMMBitmapLabel* M = NewLabel(List.get(), 0, "ABCDEFGHIJ");
  M->SetAutoSize(false);
  M->SetCharSpace(2);
  M->SetCharSpace(-4);  // ignored
  EXPECT_EQ(M->CharSpace(), 2);
  M->SetBounds(10, 80, 58, 5);
  EXPECT_EQ(M->NumChars(), 5);
  EXPECT_EQ(M->Width(), 58);
  EXPECT_EQ(M->Height(), 10);
  EXPECT_EQ(M->ShownText(), "ABCDE");
  M->SetCurrentStep(3);
  EXPECT_EQ(M->ShownText(), "DEFGH");
  M->SetCurrentStep(11);  // beyond the caption: ignored
  EXPECT_EQ(M->CurrentStep(), 3);
  M->SetCurrentStep(8);
  EXPECT_EQ(M->ShownText(), "IJ   ");
}

TEST_F(BitmapLabelTest, ScrollingOnVirtualTime) {
  vcltest::Pump();
  TVirtualClock Clock;
  TMMBitmapLabel* L = NewLabel(Skin, skin::LabelFont, "TWENTY CHARACTERS...");
  ASSERT_EQ(Utf8Length(L->Caption()), 20);
  L->SetAutoSize(false);
  L->SetBounds(10, 50, 80, 11);
  ctltest::TEventLog Log;
  struct TEvents {
    ctltest::TEventLog* Log;
    TMMBitmapLabel* L;
    void Begin(TObject*) { Log->Add("begin"); }
    void Step(TObject*) { Log->Add(std::to_string(L->CurrentStep())); }
    void End(TObject*) { Log->Add("end " + std::to_string(L->CurrentStep())); }
  } E{&Log, L};
  L->OnBegin = TNotifyEvent(&E, &TEvents::Begin);
  L->OnStep = TNotifyEvent(&E, &TEvents::Step);
  L->OnEnd = TNotifyEvent(&E, &TEvents::End);
  L->SetAutoScroll(true);
  timertest::RunFor(19 * 100 + 50);
  // Begin, then 19 steps.
  ASSERT_EQ(Log.Items.size(), 20u);
  EXPECT_EQ(Log.Items.front(), "begin");
  EXPECT_EQ(Log.Items[1], "1");
  EXPECT_EQ(Log.Items.back(), "19");
  timertest::RunFor(100);
  EXPECT_EQ(Log.Items.back(), "end 0");  // and again from the start step
  timertest::RunFor(100);
  EXPECT_EQ(Log.Items.back(), "1");
  L->SetAutoScroll(false);
  const size_t Count = Log.Items.size();
  timertest::RunFor(500);
  EXPECT_EQ(Log.Items.size(), Count);
  // From a start step of 3: a pass of 17 steps.
  L->SetStartStep(3);
  Log.Clear();
  L->SetAutoScroll(true);
  timertest::RunFor(17 * 100 + 50);
  EXPECT_EQ(Log.Joined(), "begin 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 end 3");
  L->SetAutoScroll(false);
  L->Free();
}

TEST_F(BitmapLabelTest, OddFontsAndTexts) {
  TObjectPtr<TMMBitmapList> List(new TMMBitmapList(nullptr));
  for (auto [W, H] : {std::pair{30, 30}, std::pair{100, 2}, std::pair{0, 0}, std::pair{1, 1000}, std::pair{1000, 1}}) {
    TBitmap B;
    skin::Solid(B, W, H, clWhite);
    List->Add(&B);
  }
  TMMBitmapLabel* L = NewLabel(List.get(), 0, "ABC");
  // Cells of no width: no characters shown, no division by zero.
  L->SetAutoSize(false);
  L->SetBounds(10, 50, 58, 5);
  EXPECT_EQ(L->NumChars(), 0);
  const std::string Texts[] = {
      "", std::string(1000000, 'W'), "\xFF\xFE\xC3", std::string("a\0b", 3), "\xF0\x9F\x98\x80 smile", "&", "&&"};
  for (int32_t I = -3; I < 7; ++I) {
    L->SetBitmapIndex(I);
    for (bool Auto : {false, true}) {
      L->SetAutoSize(Auto);
      for (const std::string& T : Texts) {
        L->SetCaption(T);
        L->SetCurrentStep(2);
        Picture();
      }
    }
  }
  L->SetBitmapList(Skin);
  L->SetBitmapIndex(skin::LabelFont);
  L->SetAutoSize(true);
  L->SetCaption(std::string(1000000, 'W'));  // eight million pixels wide: what fits shows
  EXPECT_EQ(L->Width(), 8000000);
  L->SetCurrentStep(999990);
  Picture();
  L->SetNumChars(-5);
  L->SetAutoSize(false);
  L->SetNumChars(-5);
  EXPECT_EQ(L->NumChars(), 0);
}

}  // namespace
