// Pixels, mix modes, raster operations, colour conversion, clipping and shapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "base/Handles.h"
#include "gdi/Gdi.h"

namespace {

// A memory DC with its own bitmap, freed at the end of the test.
struct TRasterDC {
  HDC DC = nullptr;
  HBITMAP Bmp = nullptr;
  HGDIOBJ Old = nullptr;
  TRasterDC(int32_t W, int32_t H, bool Mono = false) {
    DC = CreateCompatibleDC(nullptr);
    Bmp = CreateBitmap(W, H, 1, Mono ? 1 : 32, nullptr);
    Old = SelectObject(DC, Bmp);
  }
  ~TRasterDC() {
    SelectObject(DC, Old);
    DeleteObject(Bmp);
    DeleteDC(DC);
  }
  void Fill(COLORREF C) {
    HBRUSH B = CreateSolidBrush(C);
    RECT R{0, 0, 1000, 1000};
    FillRect(DC, &R, B);
    DeleteObject(B);
  }
  std::vector<COLORREF> Snapshot(int32_t W, int32_t H) const {
    std::vector<COLORREF> V;
    for (int32_t Y = 0; Y < H; ++Y)
      for (int32_t X = 0; X < W; ++X) V.push_back(GetPixel(DC, X, Y));
    return V;
  }
};

TEST(GdiRaster, TernaryOperationsFollowTheirTruthTables) {
  // With pattern F0, source CC and destination AA in every byte, each bit position
  // holds one (pattern, source, destination) combination, so the result of any
  // operation is its truth table repeated in red, green and blue.
  struct TCase {
    DWORD Rop;
    uint8_t Table;
  };
  const TCase Cases[] = {{SRCCOPY, 0xCC},   {SRCAND, 0x88},     {SRCPAINT, 0xEE},   {SRCINVERT, 0x66},
                         {SRCERASE, 0x44},  {NOTSRCCOPY, 0x33}, {MERGEPAINT, 0xBB}, {DSTINVERT, 0x55},
                         {DSPDxax, 0xE2},   {BLACKNESS, 0x00},  {WHITENESS, 0xFF},  {PATCOPY, 0xF0},
                         {PATINVERT, 0x5A}, {MERGECOPY, 0xC0},  {0x00B8074A, 0xB8}};
  TRasterDC Src(2, 2), Dst(2, 2);
  Src.Fill(RGB(0xCC, 0xCC, 0xCC));
  HBRUSH Pattern = CreateSolidBrush(RGB(0xF0, 0xF0, 0xF0));
  HGDIOBJ OldBrush = SelectObject(Dst.DC, Pattern);
  for (const TCase& C : Cases) {
    Dst.Fill(RGB(0xAA, 0xAA, 0xAA));
    ASSERT_TRUE(BitBlt(Dst.DC, 0, 0, 2, 2, Src.DC, 0, 0, C.Rop));
    EXPECT_EQ(GetPixel(Dst.DC, 1, 1), RGB(C.Table, C.Table, C.Table)) << std::hex << C.Rop;
  }
  SelectObject(Dst.DC, OldBrush);
  DeleteObject(Pattern);
}

TEST(GdiRaster, XorLineDrawnTwiceRestoresThePicture) {
  TRasterDC D(40, 30);
  // A background with different values everywhere.
  for (int32_t Y = 0; Y < 30; ++Y)
    for (int32_t X = 0; X < 40; ++X) SetPixel(D.DC, X, Y, RGB(X * 6, Y * 8, (X * Y) & 255));
  std::vector<COLORREF> Before = D.Snapshot(40, 30);
  for (int32_t Width : {1, 3}) {
    HPEN Pen = CreatePen(PS_SOLID, Width, RGB(0x5A, 0xC3, 0x0F));
    HGDIOBJ Old = SelectObject(D.DC, Pen);
    SetROP2(D.DC, R2_XORPEN);
    POINT Pts[4] = {{2, 3}, {35, 27}, {35, 2}, {5, 20}};
    // Once as a polyline, once as separate lines (their joints overlap for a wide pen,
    // so each form is undone by itself).
    for (int Pass = 0; Pass < 2; ++Pass) {
      Polyline(D.DC, Pts, 4);
      if (Pass == 0) {
        EXPECT_NE(D.Snapshot(40, 30), Before) << "the line must show";
      }
    }
    EXPECT_EQ(D.Snapshot(40, 30), Before) << "polyline, pen width " << Width;
    for (int Pass = 0; Pass < 2; ++Pass) {
      MoveToEx(D.DC, 2, 3, nullptr);
      for (int I = 1; I < 4; ++I) LineTo(D.DC, Pts[I].x, Pts[I].y);
    }
    EXPECT_EQ(D.Snapshot(40, 30), Before) << "lines, pen width " << Width;
    SelectObject(D.DC, Old);
    DeleteObject(Pen);
  }
}

TEST(GdiRaster, TheFocusFrameInvertsEverySecondBorderPixelAndGoesAgain) {
  TRasterDC D(20, 12);
  D.Fill(RGB(0x20, 0x40, 0x60));
  const std::vector<COLORREF> Before = D.Snapshot(20, 12);
  for (RECT R : {RECT{2, 3, 15, 9}, RECT{15, 9, 2, 3}, RECT{5, 5, 6, 11}, RECT{4, 4, 4, 8}}) {
    ASSERT_TRUE(DrawFocusRect(D.DC, &R));
    RECT N{std::min(R.left, R.right), std::min(R.top, R.bottom), std::max(R.left, R.right), std::max(R.top, R.bottom)};
    for (int32_t Y = 0; Y < 12; ++Y)
      for (int32_t X = 0; X < 20; ++X) {
        const bool Border = N.left < N.right && X >= N.left && X < N.right && Y >= N.top && Y < N.bottom &&
                            (X == N.left || X == N.right - 1 || Y == N.top || Y == N.bottom - 1);
        const COLORREF Want = Border && (X + Y) % 2 == 0 ? RGB(0xDF, 0xBF, 0x9F) : RGB(0x20, 0x40, 0x60);
        ASSERT_EQ(GetPixel(D.DC, X, Y), Want) << X << ", " << Y;
      }
    DrawFocusRect(D.DC, &R);
    EXPECT_EQ(D.Snapshot(20, 12), Before);
  }
}

TEST(GdiRaster, LinesLeaveOutTheirEndPointAndPensDrawTheirStyle) {
  TRasterDC D(30, 5);
  D.Fill(RGB(255, 255, 255));
  MoveToEx(D.DC, 0, 1, nullptr);
  LineTo(D.DC, 10, 1);
  EXPECT_EQ(GetPixel(D.DC, 0, 1), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(D.DC, 9, 1), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(D.DC, 10, 1), RGB(255, 255, 255));
  POINT Pos;
  GetCurrentPositionEx(D.DC, &Pos);
  EXPECT_EQ(Pos, (POINT{10, 1}));

  // A dotted pen: three on, three off; the gaps take the background colour when opaque.
  HPEN Dot = CreatePen(PS_DOT, 1, RGB(255, 0, 0));
  HGDIOBJ Old = SelectObject(D.DC, Dot);
  SetBkColor(D.DC, RGB(0, 0, 255));
  MoveToEx(D.DC, 0, 3, nullptr);
  LineTo(D.DC, 12, 3);
  SetBkMode(D.DC, TRANSPARENT);
  MoveToEx(D.DC, 0, 4, nullptr);
  LineTo(D.DC, 12, 4);
  for (int32_t X = 0; X < 12; ++X) {
    bool On = (X / 3) % 2 == 0;
    EXPECT_EQ(GetPixel(D.DC, X, 3), On ? RGB(255, 0, 0) : RGB(0, 0, 255)) << X;
    EXPECT_EQ(GetPixel(D.DC, X, 4), On ? RGB(255, 0, 0) : RGB(255, 255, 255)) << X;
  }
  SelectObject(D.DC, Old);
  DeleteObject(Dot);
}

TEST(GdiRaster, RectanglesFillsAndFrames) {
  TRasterDC D(12, 12);
  D.Fill(RGB(255, 255, 255));
  HBRUSH Red = CreateSolidBrush(RGB(255, 0, 0));
  HGDIOBJ Old = SelectObject(D.DC, Red);
  Rectangle(D.DC, 1, 1, 6, 5);  // outline in black, inside red; right and bottom excluded
  EXPECT_EQ(GetPixel(D.DC, 1, 1), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(D.DC, 5, 4), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(D.DC, 6, 4), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(D.DC, 5, 5), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(D.DC, 2, 2), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(D.DC, 4, 3), RGB(255, 0, 0));

  RECT R{7, 7, 10, 11};
  FillRect(D.DC, &R, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(GetPixel(D.DC, 9, 10), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(D.DC, 10, 10), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(D.DC, 9, 11), RGB(255, 255, 255));
  FrameRect(D.DC, &R, Red);
  EXPECT_EQ(GetPixel(D.DC, 7, 7), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(D.DC, 9, 10), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(D.DC, 8, 8), RGB(0, 0, 0));
  // A system colour index + 1 stands for that colour's brush.
  RECT One{0, 11, 1, 12};
  FillRect(D.DC, &One, reinterpret_cast<HBRUSH>(uintptr_t(COLOR_BTNSHADOW + 1)));
  EXPECT_EQ(GetPixel(D.DC, 0, 11), GetSysColor(COLOR_BTNSHADOW));
  SelectObject(D.DC, Old);
  DeleteObject(Red);
}

TEST(GdiRaster, MonochromeAndColourMeetThroughTheDCColours) {
  TRasterDC Colour(4, 1), Mono(4, 1, true);
  const COLORREF Px[4] = {RGB(10, 20, 30), RGB(255, 255, 255), RGB(10, 20, 30), RGB(0, 0, 0)};
  for (int32_t X = 0; X < 4; ++X) SetPixel(Colour.DC, X, 0, Px[X]);
  // Colour to monochrome: the source's background colour becomes 1 (white).
  SetBkColor(Colour.DC, RGB(10, 20, 30));
  BitBlt(Mono.DC, 0, 0, 4, 1, Colour.DC, 0, 0, SRCCOPY);
  EXPECT_EQ(Mono.Snapshot(4, 1), (std::vector<COLORREF>{RGB(255, 255, 255), 0, RGB(255, 255, 255), 0}));
  // Monochrome to colour: 0 takes the destination's text colour, 1 its background.
  TRasterDC Out(4, 1);
  SetTextColor(Out.DC, RGB(1, 2, 3));
  SetBkColor(Out.DC, RGB(200, 100, 50));
  BitBlt(Out.DC, 0, 0, 4, 1, Mono.DC, 0, 0, SRCCOPY);
  EXPECT_EQ(Out.Snapshot(4, 1),
            (std::vector<COLORREF>{RGB(200, 100, 50), RGB(1, 2, 3), RGB(200, 100, 50), RGB(1, 2, 3)}));
  // Colours drawn on a monochrome bitmap become black or white by their lightness.
  EXPECT_EQ(SetPixel(Mono.DC, 0, 0, RGB(200, 200, 0)), RGB(255, 255, 255));
  EXPECT_EQ(SetPixel(Mono.DC, 1, 0, RGB(0, 0, 200)), RGB(0, 0, 0));
  // A memory DC starts with a monochrome bitmap, and a compatible bitmap follows it.
  HDC Fresh = CreateCompatibleDC(nullptr);
  HBITMAP B = CreateCompatibleBitmap(Fresh, 3, 3);
  BITMAP Info;
  ASSERT_EQ(GetObject(B, sizeof(Info), &Info), int32_t(sizeof(Info)));
  EXPECT_EQ(Info.bmBitsPixel, 1);
  DeleteObject(B);
  B = CreateCompatibleBitmap(Colour.DC, 3, 3);
  GetObject(B, sizeof(Info), &Info);
  EXPECT_EQ(Info.bmBitsPixel, 32);
  DeleteObject(B);
  DeleteDC(Fresh);
}

TEST(GdiRaster, StretchAndMirror) {
  TRasterDC Src(2, 1), Dst(4, 2);
  SetPixel(Src.DC, 0, 0, RGB(255, 0, 0));
  SetPixel(Src.DC, 1, 0, RGB(0, 0, 255));
  StretchBlt(Dst.DC, 0, 0, 4, 2, Src.DC, 0, 0, 2, 1, SRCCOPY);
  EXPECT_EQ(Dst.Snapshot(4, 2),
            (std::vector<COLORREF>{RGB(255, 0, 0), RGB(255, 0, 0), RGB(0, 0, 255), RGB(0, 0, 255), RGB(255, 0, 0),
                                   RGB(255, 0, 0), RGB(0, 0, 255), RGB(0, 0, 255)}));
  // A negative destination width mirrors.
  StretchBlt(Dst.DC, 4, 0, -4, 1, Src.DC, 0, 0, 2, 1, SRCCOPY);
  EXPECT_EQ(GetPixel(Dst.DC, 0, 0), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(Dst.DC, 3, 0), RGB(255, 0, 0));
  // A blit within one bitmap reads the picture as it was.
  BitBlt(Dst.DC, 1, 1, 3, 1, Dst.DC, 0, 1, SRCCOPY);
  EXPECT_EQ(GetPixel(Dst.DC, 1, 1), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(Dst.DC, 2, 1), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(Dst.DC, 3, 1), RGB(0, 0, 255));
  // Where the source rectangle leaves its bitmap, the destination stays as it was.
  TRasterDC Out(3, 1);
  Out.Fill(RGB(0, 255, 0));
  BitBlt(Out.DC, 0, 0, 3, 1, Src.DC, -1, 0, SRCCOPY);
  EXPECT_EQ(Out.Snapshot(3, 1), (std::vector<COLORREF>{RGB(0, 255, 0), RGB(255, 0, 0), RGB(0, 0, 255)}));
}

TEST(GdiRaster, WindowOriginClipAndSavedState) {
  TRasterDC D(10, 10);
  D.Fill(RGB(255, 255, 255));
  ASSERT_EQ(SaveDC(D.DC), 1);
  SetWindowOrgEx(D.DC, 2, 3, nullptr);  // logical (2, 3) is device (0, 0)
  EXPECT_EQ(IntersectClipRect(D.DC, 2, 3, 6, 7), SIMPLEREGION);
  RECT Box;
  GetClipBox(D.DC, &Box);
  EXPECT_EQ(Box, (RECT{2, 3, 6, 7}));
  RECT All{0, 0, 20, 20};
  FillRect(D.DC, &All, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(GetPixel(D.DC, 2, 3), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(D.DC, 5, 6), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(D.DC, 6, 6), CLR_INVALID) << "outside the clip";
  ASSERT_TRUE(RestoreDC(D.DC, -1));
  EXPECT_EQ(GetPixel(D.DC, 0, 0), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(D.DC, 3, 3), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(D.DC, 4, 4), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(D.DC, 0, 4), RGB(255, 255, 255));
  // A clip region is in device coordinates; a null region removes it.
  HRGN Rgn = CreateRectRgn(5, 5, 7, 7);
  SelectClipRgn(D.DC, Rgn);
  EXPECT_EQ(GetPixel(D.DC, 4, 4), CLR_INVALID);
  EXPECT_FALSE(PtVisible(D.DC, 7, 5));
  SelectClipRgn(D.DC, nullptr);
  EXPECT_TRUE(PtVisible(D.DC, 7, 5));
  DeleteObject(Rgn);
}

TEST(GdiRaster, SurfaceDCsDrawAtTheirOriginWithinTheirVisiblePart) {
  auto Surface = std::make_shared<TGdiSurface>(20, 10);
  HDC DC = CreateSurfaceDC(Surface, POINT{5, 2}, RECT{5, 2, 10, 6});
  RECT R{0, 0, 100, 100};
  FillRect(DC, &R, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  EXPECT_EQ(Surface->Pixel(5, 2), 0xFFFFFFu);
  EXPECT_EQ(Surface->Pixel(9, 5), 0xFFFFFFu);
  EXPECT_EQ(Surface->Pixel(10, 5), 0u);
  EXPECT_EQ(Surface->Pixel(4, 2), 0u);
  // Red is 0x00FF0000 in the surface's pixel order.
  SetPixel(DC, 1, 1, RGB(255, 0, 0));
  EXPECT_EQ(Surface->Pixel(6, 3), 0xFF0000u);
  DeleteDC(DC);
}

TEST(GdiRaster, BadHandlesFailCleanly) {
  HDC Bogus = reinterpret_cast<HDC>(uintptr_t(0x7777770));
  EXPECT_EQ(GetPixel(Bogus, 0, 0), CLR_INVALID);
  EXPECT_FALSE(BitBlt(Bogus, 0, 0, 1, 1, Bogus, 0, 0, SRCCOPY));
  EXPECT_EQ(SelectObject(Bogus, GetStockObject(BLACK_PEN)), nullptr);
  EXPECT_FALSE(DeleteDC(Bogus));
  EXPECT_EQ(CreateBitmap(4, 4, 1, 7, nullptr), nullptr);
  // Stock objects survive DeleteObject.
  EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(GetObjectType(GetStockObject(BLACK_BRUSH)), OBJ_BRUSH);
  // An object deleted while selected keeps working in that DC until replaced.
  TRasterDC D(2, 2);
  HBRUSH B = CreateSolidBrush(RGB(0, 255, 0));
  HGDIOBJ Old = SelectObject(D.DC, B);
  DeleteObject(B);
  PatBlt(D.DC, 0, 0, 2, 2, PATCOPY);
  EXPECT_EQ(GetPixel(D.DC, 1, 1), RGB(0, 255, 0));
  SelectObject(D.DC, Old);
}

TEST(GdiRaster, FarCoordinatesDrawOnlyWhatShowsAndHugeBitmapsAreRefused) {
  TRasterDC D(10, 10);
  D.Fill(RGB(255, 255, 255));
  // A line across the whole coordinate range still crosses the bitmap where it should.
  MoveToEx(D.DC, -2000000000, 5, nullptr);
  LineTo(D.DC, 2000000000, 5);
  EXPECT_EQ(GetPixel(D.DC, 0, 5), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(D.DC, 9, 5), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(D.DC, 9, 4), RGB(255, 255, 255));
  // A huge rectangle: only its left edge lies on the bitmap, dotted as it would be.
  HPEN Dot = CreatePen(PS_DOT, 1, RGB(255, 0, 0));
  HGDIOBJ Old = SelectObject(D.DC, Dot);
  SelectObject(D.DC, GetStockObject(NULL_BRUSH));
  SetBkMode(D.DC, TRANSPARENT);
  Rectangle(D.DC, 2, -1999999999, 2000000000, 2000000000);
  int32_t Red = 0;
  for (int32_t Y = 0; Y < 10; ++Y) Red += GetPixel(D.DC, 2, Y) == RGB(255, 0, 0);
  EXPECT_GE(Red, 3);
  EXPECT_LE(Red, 7);
  SelectObject(D.DC, Old);
  DeleteObject(Dot);
  // A stretch from an enormous source rectangle reads only what exists.
  TRasterDC Src(2, 2);
  Src.Fill(RGB(0, 0, 255));
  EXPECT_TRUE(StretchBlt(D.DC, 0, 0, 10, 10, Src.DC, 0, 0, 2000000000, 2000000000, SRCCOPY));
  EXPECT_EQ(GetPixel(D.DC, 0, 0), RGB(0, 0, 255));
  EXPECT_EQ(CreateBitmap(1 << 20, 1 << 20, 1, 32, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(8));  // not enough memory
}

}  // namespace
