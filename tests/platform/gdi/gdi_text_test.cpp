// Fonts and text: the stand-in fonts, metrics, and where DrawText and TextOut put
// their text (the geometry, not the glyph shapes).
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "gdi/Gdi.h"

namespace {

constexpr int32_t W = 200, H = 120;

struct TCanvasDC {
  HDC DC;
  HBITMAP Bmp;
  HGDIOBJ OldBmp;
  HFONT Font = nullptr;
  HGDIOBJ OldFont = nullptr;
  explicit TCanvasDC(const char* Face = "MS Sans Serif", int32_t Height = -11, int32_t Escapement = 0) {
    DC = CreateCompatibleDC(nullptr);
    Bmp = CreateBitmap(W, H, 1, 32, nullptr);
    OldBmp = SelectObject(DC, Bmp);
    Clear();
    Font = CreateFont(Height, 0, Escapement, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_TT_PRECIS, 0, 0, 0, Face);
    OldFont = SelectObject(DC, Font);
    SetBkMode(DC, TRANSPARENT);
  }
  ~TCanvasDC() {
    SelectObject(DC, OldFont);
    DeleteObject(Font);
    SelectObject(DC, OldBmp);
    DeleteObject(Bmp);
    DeleteDC(DC);
  }
  void Clear() { PatBlt(DC, 0, 0, W, H, WHITENESS); }
  // The bounding box of the pixels of one colour (empty when there are none).
  // The pixels as COLORREF values, read at once from the bitmap.
  std::vector<COLORREF> Pixels() const {
    auto S = GetBitmapSurface(Bmp);
    std::lock_guard<std::mutex> G(S->Lock());
    std::vector<COLORREF> V(size_t(W) * H);
    for (size_t I = 0; I < V.size(); ++I) {
      uint32_t P = S->Bits()[I];
      V[I] = RGB(BYTE(P >> 16), BYTE(P >> 8), BYTE(P));
    }
    return V;
  }
  RECT Box(COLORREF C = RGB(0, 0, 0)) const {
    RECT R{W, H, 0, 0};
    std::vector<COLORREF> V = Pixels();
    for (int32_t Y = 0; Y < H; ++Y)
      for (int32_t X = 0; X < W; ++X)
        if (V[size_t(Y) * W + X] == C) {
          R.left = std::min(R.left, X);
          R.top = std::min(R.top, Y);
          R.right = std::max(R.right, X + 1);
          R.bottom = std::max(R.bottom, Y + 1);
        }
    return R.left >= R.right ? RECT{} : R;
  }
  bool OnlyBlackAndWhite() const {
    for (COLORREF C : Pixels())
      if (C != 0 && C != RGB(255, 255, 255)) return false;
    return true;
  }
  SIZE Extent(const std::string& S) const {
    SIZE Sz;
    GetTextExtentPoint32(DC, S.data(), int32_t(S.size()), &Sz);
    return Sz;
  }
  TEXTMETRIC Metrics() const {
    TEXTMETRIC TM;
    GetTextMetrics(DC, &TM);
    return TM;
  }
};

TEST(GdiText, WindowsFacesMapToTheFreeStandIns) {
  struct TCase {
    const char* Face;
    bool Bold;
    const char* File;
  };
  const TCase Cases[] = {{"Arial", false, "LiberationSans-Regular"},
                         {"MS Sans Serif", true, "LiberationSans-Bold"},
                         {"Tahoma", false, "DejaVuSans.ttf"},
                         {"Small Fonts", false, "DejaVuSans.ttf"},
                         {"Courier New", false, "LiberationMono-Regular"}};
  for (const TCase& C : Cases)
    EXPECT_NE(GetFontFileForFace(C.Face, C.Bold, false).find(C.File), std::string::npos) << C.Face;
}

TEST(GdiText, MetricsFollowTheRequestedHeight) {
  // Negative: character height, the cell adds the internal leading.
  TCanvasDC A("Arial", -11);
  TEXTMETRIC TM = A.Metrics();
  EXPECT_EQ(TM.tmHeight, TM.tmAscent + TM.tmDescent);
  EXPECT_EQ(TM.tmInternalLeading, TM.tmHeight - 11);
  EXPECT_GT(TM.tmAveCharWidth, 0);
  EXPECT_EQ(A.Extent("W").cy, TM.tmHeight);
  // Positive: the cell height itself.
  TCanvasDC B("Arial", 16);
  EXPECT_EQ(B.Metrics().tmHeight, 16);
  // Advances add up; no kerning.
  EXPECT_EQ(A.Extent("WAWA").cx, 2 * A.Extent("WA").cx);
  EXPECT_EQ(A.Extent("").cx, 0);
}

TEST(GdiText, DrawTextPlacesSingleLinesByAlignment) {
  TCanvasDC T;
  const std::string S = "Hello";
  SIZE Sz = T.Extent(S);
  const RECT Area{20, 10, 180, 70};
  struct TCase {
    UINT Format;
    int32_t CellLeft;
  };
  const TCase Cases[] = {{DT_LEFT, Area.left},
                         {DT_CENTER, Area.left + (Area.right - Area.left - Sz.cx) / 2},
                         {DT_RIGHT, Area.right - Sz.cx}};
  const int32_t CellTop = Area.top + (Area.bottom - Area.top - Sz.cy) / 2;
  for (const TCase& C : Cases) {
    T.Clear();
    RECT R = Area;
    int32_t Result = DrawText(T.DC, S.data(), -1, &R, C.Format | DT_SINGLELINE | DT_VCENTER);
    EXPECT_EQ(Result, CellTop - Area.top + Sz.cy);
    RECT Ink = T.Box();
    ASSERT_FALSE(IsRectEmpty(&Ink));
    // The ink lies inside the text cell and fills most of its width.
    EXPECT_GE(Ink.left, C.CellLeft) << C.Format;
    EXPECT_LE(Ink.right, C.CellLeft + Sz.cx) << C.Format;
    EXPECT_GE(Ink.right - Ink.left, Sz.cx - 4) << C.Format;
    EXPECT_GE(Ink.top, CellTop);
    EXPECT_LE(Ink.bottom, CellTop + Sz.cy);
    EXPECT_TRUE(T.OnlyBlackAndWhite()) << "no smoothing";
  }
  // Without vertical centring the cell starts at the top.
  T.Clear();
  RECT R = Area;
  EXPECT_EQ(DrawText(T.DC, S.data(), -1, &R, DT_SINGLELINE), Sz.cy);
  EXPECT_GE(T.Box().top, Area.top);
  EXPECT_LT(T.Box().top, Area.top + Sz.cy / 2);
}

TEST(GdiText, DrawTextMeasuresBreaksExpandsAndClips) {
  TCanvasDC T;
  SIZE Sz = T.Extent("Hello");
  TEXTMETRIC TM = T.Metrics();
  RECT R{5, 5, 150, 5};
  EXPECT_EQ(DrawText(T.DC, "Hello", -1, &R, DT_CALCRECT | DT_SINGLELINE), Sz.cy);
  EXPECT_EQ(R, (RECT{5, 5, 5 + Sz.cx, 5 + Sz.cy}));
  RECT Ink = T.Box();
  EXPECT_TRUE(IsRectEmpty(&Ink)) << "measuring draws nothing";

  // Word breaks give one line per word when the words do not fit side by side; line
  // breaks in the text count as well.
  RECT N{0, 0, Sz.cx + 2, 0};
  EXPECT_EQ(DrawText(T.DC, "Hello Hello Hello", -1, &N, DT_CALCRECT | DT_WORDBREAK), 3 * Sz.cy);
  RECT L{0, 0, 150, 0};
  EXPECT_EQ(DrawText(T.DC, "a\r\nb\nc", -1, &L, DT_CALCRECT), 3 * Sz.cy);
  EXPECT_EQ(DrawText(T.DC, "a\r\nb\nc", -1, &L, DT_CALCRECT | DT_SINGLELINE), Sz.cy);

  // Tabs move to multiples of eight average character widths.
  RECT Tab{0, 0, 190, 0};
  DrawText(T.DC, "a\tb", -1, &Tab, DT_CALCRECT | DT_SINGLELINE | DT_EXPANDTABS);
  EXPECT_EQ(Tab.right, 8 * TM.tmAveCharWidth + T.Extent("b").cx);

  // "&" underlines the next character and takes no room; "&&" shows one.
  RECT P{0, 0, 190, 0};
  DrawText(T.DC, "&File", -1, &P, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(P.right, T.Extent("File").cx);
  DrawText(T.DC, "&&File", -1, &P, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(P.right, T.Extent("&File").cx);
  DrawText(T.DC, "&File", -1, &P, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  EXPECT_EQ(P.right, T.Extent("&File").cx);
  RECT Draw{10, 10, 190, 60};
  DrawText(T.DC, "F", -1, &Draw, DT_SINGLELINE);
  RECT Plain = T.Box();
  T.Clear();
  DrawText(T.DC, "&F", -1, &Draw, DT_SINGLELINE);
  RECT Marked = T.Box();
  EXPECT_EQ(Marked.top, Plain.top);
  EXPECT_GT(Marked.bottom, Plain.bottom) << "the underline lies below the letter";

  // Clipped to the rectangle unless DT_NOCLIP.
  T.Clear();
  RECT Small{10, 10, 20, 30};
  DrawText(T.DC, "Hello", -1, &Small, DT_SINGLELINE);
  EXPECT_LE(T.Box().right, 20);
  DrawText(T.DC, "Hello", -1, &Small, DT_SINGLELINE | DT_NOCLIP);
  EXPECT_GT(T.Box().right, 20);
}

TEST(GdiText, TextOutCellAndOpaqueBackground) {
  TCanvasDC T;
  SIZE Sz = T.Extent("Test");
  SetBkMode(T.DC, OPAQUE);
  SetBkColor(T.DC, RGB(0, 255, 0));
  TextOut(T.DC, 30, 40, "Test", 4);
  RECT Bk = T.Box(RGB(0, 255, 0));
  RECT Ink = T.Box();
  EXPECT_EQ(Bk, (RECT{30, 40, 30 + Sz.cx, 40 + Sz.cy}));
  RECT Both;
  UnionRect(&Both, &Bk, &Ink);
  EXPECT_EQ(Both, Bk) << "the glyphs stay inside their cell";
  // Right alignment ends the text at the reference point.
  T.Clear();
  SetTextAlign(T.DC, TA_RIGHT);
  TextOut(T.DC, 100, 40, "Test", 4);
  EXPECT_EQ(T.Box(RGB(0, 255, 0)), (RECT{100 - Sz.cx, 40, 100, 40 + Sz.cy}));
}

TEST(GdiText, RotatedTextOccupiesARotatedBox) {
  TCanvasDC Flat("Arial", -14);
  SIZE Sz = Flat.Extent("Rotated");
  TCanvasDC Up("Arial", -14, 900);
  SetBkMode(Up.DC, OPAQUE);
  SetBkColor(Up.DC, RGB(0, 0, 255));
  TextOut(Up.DC, 50, 100, "Rotated", 7);
  // Escapement 90 degrees: the text runs upwards from the reference point, and its
  // cell lies to the right of it.
  RECT Bk = Up.Box(RGB(0, 0, 255));
  EXPECT_EQ(Bk, (RECT{50, 100 - Sz.cx, 50 + Sz.cy, 100}));
  RECT Ink = Up.Box();
  ASSERT_FALSE(IsRectEmpty(&Ink));
  EXPECT_GT(Ink.bottom - Ink.top, Ink.right - Ink.left) << "taller than wide";
  EXPECT_GE(Ink.top, Bk.top);
  EXPECT_LE(Ink.bottom, Bk.bottom);
  // Its extent is measured along the baseline, as for flat text.
  EXPECT_EQ(Up.Extent("Rotated").cx, Sz.cx);
}

}  // namespace

TEST(GdiText, EndEllipsisCutsWhatDoesNotFit) {
  TCanvasDC C;
  const std::string Text = "Building Peaks and more";
  RECT Box{10, 10, 70, 40};
  // Measured: no wider than the box, and exactly the picture of some head of the text
  // with "..." after it.
  RECT M = Box;
  DrawText(C.DC, Text.c_str(), -1, &M, DT_SINGLELINE | DT_END_ELLIPSIS | DT_CALCRECT);
  EXPECT_LE(M.right - M.left, Box.right - Box.left);
  DrawText(C.DC, Text.c_str(), -1, &Box, DT_SINGLELINE | DT_END_ELLIPSIS);
  const std::vector<COLORREF> Shown = C.Pixels();
  bool Found = false;
  for (size_t K = 0; K < Text.size() && !Found; ++K) {
    C.Clear();
    RECT R = Box;
    std::string Head = Text.substr(0, K) + "...";
    DrawText(C.DC, Head.c_str(), -1, &R, DT_SINGLELINE);
    Found = C.Pixels() == Shown;
  }
  EXPECT_TRUE(Found);
  // A text that fits is left whole.
  C.Clear();
  RECT Wide{10, 10, 190, 40};
  DrawText(C.DC, Text.c_str(), -1, &Wide, DT_SINGLELINE | DT_END_ELLIPSIS);
  const std::vector<COLORREF> Whole = C.Pixels();
  C.Clear();
  Wide = RECT{10, 10, 190, 40};
  DrawText(C.DC, Text.c_str(), -1, &Wide, DT_SINGLELINE);
  EXPECT_EQ(C.Pixels(), Whole);
}

TEST(GdiText, LongTextsAreBrokenAndMeasuredInOnePass) {
  TCanvasDC C;
  // A title from a tag: a million characters with and without spaces.
  std::string Words;
  while (Words.size() < 1000000) Words += "word ";
  const std::string Solid(1000000, 'x');
  for (const std::string* Text : {static_cast<const std::string*>(&Words), &Solid}) {
    RECT R{0, 0, 180, 100};
    EXPECT_GT(DrawText(C.DC, Text->c_str(), int32_t(Text->size()), &R, DT_WORDBREAK | DT_END_ELLIPSIS | DT_CALCRECT),
              0);
    R = RECT{0, 0, 180, 100};
    EXPECT_GT(DrawText(C.DC, Text->c_str(), int32_t(Text->size()), &R, DT_SINGLELINE | DT_END_ELLIPSIS), 0);
  }
}
