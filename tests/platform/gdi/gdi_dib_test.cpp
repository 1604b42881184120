// DIB sections in their Windows memory layout, their colour tables, packed DIBs drawn
// with StretchDIBits, and logical palettes on the true-colour display.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gdi/Gdi.h"

namespace {

// A BITMAPINFO with room for a full colour table.
struct TInfo {
  // The header has to stay first with the colours directly behind it, because Get() hands out this
  // object as a BITMAPINFO, whose colour table follows its header. 256 entries are as many as an
  // 8-bit pixel can index. The pointer from Get() is good only while the TInfo lives.
  BITMAPINFOHEADER Header;
  RGBQUAD Colors[256];
  BITMAPINFO* Get() { return reinterpret_cast<BITMAPINFO*>(this); }
};

// Builds an uncompressed header for any depth, with fields not named here left at zero. A negative
// H asks for rows stored top-down. Table may hold at most 256 colours, the room in Colors; an
// empty one leaves biClrUsed at 0.
TInfo MakeInfo(int32_t W, int32_t H, int32_t Bits, std::vector<COLORREF> Table = {}) {
  TInfo I{};
  I.Header.biSize = 40;
  I.Header.biWidth = W;
  I.Header.biHeight = H;
  I.Header.biPlanes = 1;
  I.Header.biBitCount = WORD(Bits);
  I.Header.biCompression = BI_RGB;
  I.Header.biClrUsed = DWORD(Table.size());
  // The two formats order their channels differently: an RGBQUAD starts with blue, while a
  // COLORREF keeps red in its low byte. Each channel is therefore taken out by name, and RGB(10,
  // 20, 30) becomes {30, 20, 10, 0}.
  for (size_t K = 0; K < Table.size(); ++K)
    I.Colors[K] = RGBQUAD{GetBValue(Table[K]), GetGValue(Table[K]), GetRValue(Table[K]), 0};
  return I;
}

// A memory DC with a DIB section selected.
struct TDib {
  HDC DC = CreateCompatibleDC(nullptr);
  HBITMAP Bmp = nullptr;
  HGDIOBJ Old = nullptr;
  // Points straight at the section's pixels, so the tests can compare what GDI drew with the raw
  // bytes. The memory belongs to Bmp and goes with it; nothing here frees it separately.
  uint8_t* Bits = nullptr;
  // Passes the header on as given and does not check the result. P starts as null, so a test can
  // look at Bits to see whether the section was made.
  TDib(int32_t W, int32_t H, int32_t Depth, std::vector<COLORREF> Table = {}) {
    TInfo I = MakeInfo(W, H, Depth, std::move(Table));
    void* P = nullptr;
    Bmp = CreateDIBSection(nullptr, I.Get(), DIB_RGB_COLORS, &P, nullptr, 0);
    Bits = static_cast<uint8_t*>(P);
    Old = SelectObject(DC, Bmp);
  }
  // The old bitmap goes back first, so that the section is no longer selected when it is deleted;
  // the DC goes last.
  ~TDib() {
    SelectObject(DC, Old);
    DeleteObject(Bmp);
    DeleteDC(DC);
  }
};

// Red stands at both 1 and 3, so storing red shows which of two equal entries the lookup picks.
const std::vector<COLORREF> Table4 = {RGB(0, 0, 0), RGB(255, 0, 0), RGB(0, 0, 255), RGB(255, 0, 0)};

// Rows are padded to a multiple of 4 bytes. Five pixels take 5 bytes at 8 bits, padded to 8, and
// 15 bytes at 24 bits, padded to 16.
TEST(GdiDib, PixelsLieBottomUpInPaddedRowsAtBothDepths) {
  struct TCase {
    int32_t Depth, Height;
    size_t Stride;
  };
  for (TCase C : {TCase{8, 3, 8}, TCase{24, 3, 16}, TCase{8, -3, 8}, TCase{24, -3, 16}}) {
    SCOPED_TRACE("depth " + std::to_string(C.Depth) + " height " + std::to_string(C.Height));
    TDib D(5, C.Height, C.Depth, Table4);
    ASSERT_NE(D.Bits, nullptr);
    BITMAP B;
    ASSERT_EQ(GetObject(D.Bmp, sizeof B, &B), int32_t(sizeof B));
    EXPECT_EQ(B.bmWidthBytes, LONG(C.Stride));
    EXPECT_EQ(B.bmBits, D.Bits);
    std::memset(D.Bits, 0xEE, C.Stride * 3);  // padding must keep this
    SetPixel(D.DC, 4, 0, RGB(255, 0, 0));
    // With a positive height the last row in memory is the top of the screen: row 2, which starts
    // at byte 16 for a stride of 8 and at byte 32 for a stride of 16. A negative height puts
    // screen row 0 first.
    size_t Row = C.Height > 0 ? 2 : 0;  // screen row 0
    uint8_t* P = D.Bits + Row * C.Stride;
    if (C.Depth == 8) {
      EXPECT_EQ(P[4], 1) << "an exact match, the lowest index of two";
      EXPECT_EQ(P[5], 0xEE);
    } else {
      // Pixel 4 starts at byte 4 * 3 = 12 and ends at 14; byte 15 is the row's single padding
      // byte.
      EXPECT_EQ(P[12], 0);  // blue, green, red
      EXPECT_EQ(P[13], 0);
      EXPECT_EQ(P[14], 255);
      EXPECT_EQ(P[15], 0xEE);
    }
    EXPECT_EQ(GetPixel(D.DC, 4, 0), RGB(255, 0, 0));
  }
}

TEST(GdiDib, EightBitColoursAreTheNearestEntryAndReadThroughTheTableOfTheMoment) {
  TDib D(4, 1, 8, {RGB(0, 0, 0), RGB(100, 100, 100), RGB(200, 200, 200), RGB(100, 100, 100)});
  struct TCase {
    COLORREF Color;
    uint8_t Index;
  };
  // 150 lies as far from 100 as from 200: the lower index wins.
  for (TCase C : {TCase{RGB(90, 90, 90), 1}, TCase{RGB(150, 150, 150), 1}, TCase{RGB(160, 150, 150), 2},
                  TCase{RGB(255, 255, 255), 2}, TCase{RGB(100, 100, 100), 1}}) {
    // For (160, 150, 150) the squared distance to entry 1 is 3600 + 2500 + 2500 = 8600 and to
    // entry 2 it is 1600 + 2500 + 2500 = 6600, so one channel moved by 10 is enough to break the
    // tie.
    SetPixel(D.DC, 0, 0, C.Color);
    EXPECT_EQ(D.Bits[0], C.Index) << std::hex << C.Color;
  }
  SetPixel(D.DC, 0, 0, RGB(200, 200, 200));
  RGBQUAD Green{0, 255, 0, 0};
  ASSERT_EQ(SetDIBColorTable(D.DC, 2, 1, &Green), 1u);
  EXPECT_EQ(D.Bits[0], 2) << "the pixels stay";
  EXPECT_EQ(GetPixel(D.DC, 0, 0), RGB(0, 255, 0)) << "a read sees the new table";
  RGBQUAD Back[256];
  // Asking for 300 entries must yield 256, which is also all that Back can hold. The section has a
  // full table although only four colours were given for it.
  ASSERT_EQ(GetDIBColorTable(D.DC, 0, 300, Back), 256u);
  EXPECT_EQ(Back[2].rgbGreen, 255);
  EXPECT_EQ(Back[1].rgbRed, 100);
}

TEST(GdiDib, RasterOperationsActOnTheStoredIndexes) {
  std::vector<COLORREF> Gray;
  for (int I = 0; I < 256; ++I) Gray.push_back(RGB(I, I, I));
  TDib D(2, 1, 8, Gray), S(2, 1, 8, Gray);
  D.Bits[0] = 0x0F;
  ASSERT_TRUE(PatBlt(D.DC, 0, 0, 2, 1, DSTINVERT));
  EXPECT_EQ(D.Bits[0], 0xF0);
  EXPECT_EQ(D.Bits[1], 0xFF);
  S.Bits[0] = 0x3C;
  S.Bits[1] = 0x01;
  ASSERT_TRUE(BitBlt(D.DC, 0, 0, 2, 1, S.DC, 0, 0, SRCINVERT));
  EXPECT_EQ(D.Bits[0], 0xF0 ^ 0x3C);
  EXPECT_EQ(D.Bits[1], 0xFE);
  ASSERT_TRUE(PatBlt(D.DC, 0, 0, 2, 1, BLACKNESS));
  EXPECT_EQ(D.Bits[0], 0);
}

TEST(GdiDib, GdiDrawingReachesTheSectionMemory) {
  TDib D(20, 10, 8, {RGB(0, 0, 0), RGB(255, 255, 255), RGB(255, 0, 0), RGB(0, 0, 255)});
  // Not in the table on purpose: the fill has to settle on entry 2, the pure red nearest to it.
  HBRUSH Red = CreateSolidBrush(RGB(250, 10, 10));
  RECT R{2, 1, 5, 3};
  FillRect(D.DC, &R, Red);
  HPEN Blue = CreatePen(PS_SOLID, 1, RGB(0, 0, 255));
  HGDIOBJ OldPen = SelectObject(D.DC, Blue);
  MoveToEx(D.DC, 0, 9, nullptr);
  LineTo(D.DC, 20, 9);
  SetTextColor(D.DC, RGB(255, 255, 255));
  // An opaque text cell would be filled with the background colour, white by default, and the
  // count of white pixels below would then pass without any glyph.
  SetBkMode(D.DC, TRANSPARENT);
  TextOut(D.DC, 8, 0, "I", 1);
  // The section is 10 rows high and stored bottom-up, so screen row Y is memory row 9 - Y. Its
  // 20-byte rows need no padding. At(2, 1) reads byte 8 * 20 + 2 = 162.
  auto At = [&](int X, int Y) { return D.Bits[size_t(9 - Y) * 20 + size_t(X)]; };
  EXPECT_EQ(At(2, 1), 2);
  EXPECT_EQ(At(4, 2), 2);
  EXPECT_EQ(At(5, 2), 0);
  EXPECT_EQ(At(0, 9), 3);
  EXPECT_EQ(At(19, 9), 3);
  int White = 0;
  for (int Y = 0; Y < 9; ++Y)
    for (int X = 8; X < 20; ++X) White += At(X, Y) == 1;
  EXPECT_GT(White, 0) << "the text is drawn in the entry of its colour";
  SelectObject(D.DC, OldPen);
  DeleteObject(Blue);
  DeleteObject(Red);
}

TEST(GdiDib, BlitsConvertThroughTheColourTableCurrentAtTheTime) {
  auto Window = std::make_shared<TGdiSurface>(6, 2);
  HDC WinDC = CreateSurfaceDC(Window);
  TDib Eight(3, 2, 8, {RGB(0, 0, 0), RGB(10, 20, 30)});
  TDib Deep(3, 2, 24);
  Eight.Bits[0] = 1;  // bottom-left
  SetPixel(Deep.DC, 2, 0, RGB(1, 2, 3));
  ASSERT_TRUE(BitBlt(WinDC, 0, 0, 3, 2, Eight.DC, 0, 0, SRCCOPY));
  ASSERT_TRUE(BitBlt(WinDC, 3, 0, 3, 2, Deep.DC, 0, 0, SRCCOPY));
  // Byte 0 is in the bottom row, hence y = 1. The surface keeps red in the high byte, so the entry
  // (10, 20, 30) arrives as 0x0A141E.
  EXPECT_EQ(Window->Pixel(0, 1), 0x0A141Eu);
  EXPECT_EQ(Window->Pixel(0, 0), 0u);
  EXPECT_EQ(Window->Pixel(5, 0), 0x010203u);
  RGBQUAD Yellow{0, 255, 255, 0};
  SetDIBColorTable(Eight.DC, 1, 1, &Yellow);
  EXPECT_EQ(Window->Pixel(0, 1), 0x0A141Eu) << "nothing shows before the next blit";
  BitBlt(WinDC, 0, 0, 3, 2, Eight.DC, 0, 0, SRCCOPY);
  EXPECT_EQ(Window->Pixel(0, 1), 0xFFFF00u);
  // And back: a window's colours into an 8-bit section become their nearest entries;
  // stretched, each destination pixel samples its nearest source pixel.
  ASSERT_TRUE(StretchBlt(Eight.DC, 0, 0, 3, 2, WinDC, 0, 0, 6, 2, SRCCOPY));
  EXPECT_EQ(Eight.Bits[3 + 1], 0) << "from the window's (2, 0): black";
  EXPECT_EQ(Eight.Bits[0], 1) << "from (0, 1): the yellow entry";
  ASSERT_TRUE(BitBlt(Deep.DC, 0, 0, 3, 2, Eight.DC, 0, 0, SRCCOPY));
  EXPECT_EQ(GetPixel(Deep.DC, 0, 1), RGB(255, 255, 0));
  DeleteDC(WinDC);
}

TEST(GdiDib, StretchDIBitsDrawsPackedBitmapsOfEveryDepth) {
  // A 2 x 2 picture, bottom-up: the top row red, blue; the bottom row white, green.
  const COLORREF Want[4] = {RGB(255, 0, 0), RGB(0, 0, 255), RGB(255, 255, 255), RGB(0, 255, 0)};
  // Listed in memory order, bottom row first, while Want goes from the top of the screen down.
  // Indexes 0, 1 are thus the bottom row and 2, 3 the top one.
  const std::vector<COLORREF> Pal = {RGB(255, 255, 255), RGB(0, 255, 0), RGB(255, 0, 0), RGB(0, 0, 255)};
  struct TCase {
    int32_t Bits;
    std::vector<uint8_t> Data;  // bottom row first, rows padded to 4 bytes
    std::vector<COLORREF> Table;
  };
  // At 4 bits the left pixel is the high half of the byte: 0x01 is index 0, then 1. At 24 bits two
  // pixels take 6 bytes, followed by 2 of padding; at 32 bits the rows come out even.
  const TCase Cases[] = {
      {4, {0x01, 0, 0, 0, 0x23, 0, 0, 0}, Pal},
      {8, {0, 1, 0, 0, 2, 3, 0, 0}, Pal},
      {24, {255, 255, 255, 0, 255, 0, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0}, {}},
      {32, {255, 255, 255, 0, 0, 255, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0}, {}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE("bits " + std::to_string(C.Bits));
    TInfo I = MakeInfo(2, 2, C.Bits, C.Table);
    TDib D(4, 4, 24);
    // The result counts source rows, 2, not the 4 rows drawn. Each source pixel covers a 2 x 2
    // block, so (3, 1) must show Want[0 * 2 + 1], blue.
    ASSERT_EQ(StretchDIBits(D.DC, 0, 0, 4, 4, 0, 0, 2, 2, C.Data.data(), I.Get(), DIB_RGB_COLORS, SRCCOPY), 2);
    for (int Y = 0; Y < 4; ++Y)
      for (int X = 0; X < 4; ++X) EXPECT_EQ(GetPixel(D.DC, X, Y), Want[(Y / 2) * 2 + X / 2]) << X << "," << Y;
  }
  // One bit: the bottom row white, green (the top row alike).
  TInfo Mono = MakeInfo(2, 2, 1, {RGB(255, 255, 255), RGB(0, 255, 0)});
  // The leftmost pixel is the highest bit: 0x40 is binary 01000000, which gives index 0 (white)
  // and then 1 (green).
  const uint8_t MonoData[8] = {0x40, 0, 0, 0, 0x40, 0, 0, 0};
  TDib D(2, 2, 24);
  ASSERT_EQ(StretchDIBits(D.DC, 0, 0, 2, 2, 0, 0, 2, 2, MonoData, Mono.Get(), DIB_RGB_COLORS, SRCCOPY), 2);
  EXPECT_EQ(GetPixel(D.DC, 0, 0), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(D.DC, 1, 0), RGB(0, 255, 0));
  // A source rectangle of a bottom-up DIB counts from its bottom row: (0, 0, 2, 1) is
  // the bottom row, drawn at the destination's top.
  TInfo Eight = MakeInfo(2, 2, 8, Pal);
  TDib One(2, 1, 24);
  ASSERT_EQ(StretchDIBits(One.DC, 0, 0, 2, 1, 0, 0, 2, 1, Cases[1].Data.data(), Eight.Get(), DIB_RGB_COLORS, SRCCOPY),
            1);
  EXPECT_EQ(GetPixel(One.DC, 0, 0), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(One.DC, 1, 0), RGB(0, 255, 0));
}

TEST(GdiDib, MalformedHeadersAreRefused) {
  uint8_t Data[64] = {};
  struct TCase {
    const char* What;
    int32_t W, H, Bits;
    DWORD Compression;
  };
  for (TCase C :
       {TCase{"16 bits", 2, 2, 16, BI_RGB}, TCase{"run-length", 2, 2, 8, 1}, TCase{"no width", 0, 2, 8, BI_RGB},
        TCase{"no height", 2, 0, 24, BI_RGB}, TCase{"absurd size", 1 << 20, 1 << 20, 24, BI_RGB}}) {
    SCOPED_TRACE(C.What);
    TInfo I = MakeInfo(C.W, C.H, C.Bits);
    I.Header.biCompression = C.Compression;
    // Starts as a non-null pointer, so finding null afterwards proves that the refusal itself
    // cleared it.
    void* Bits = &I;
    EXPECT_EQ(CreateDIBSection(nullptr, I.Get(), DIB_RGB_COLORS, &Bits, nullptr, 0), nullptr);
    EXPECT_EQ(Bits, nullptr);
    TDib D(2, 2, 24);
    // Leaves out just the absurd size, whose header describes far more pixels than the 64 bytes of
    // Data.
    if (C.Bits != 24 || C.Compression != BI_RGB || C.H == 0) {
      EXPECT_EQ(StretchDIBits(D.DC, 0, 0, 2, 2, 0, 0, 2, 2, Data, I.Get(), DIB_RGB_COLORS, SRCCOPY), 0);
    }
  }
  TInfo Colors = MakeInfo(2, 2, 8);
  // One more than an 8-bit pixel can index.
  Colors.Header.biClrUsed = 257;
  EXPECT_EQ(CreateDIBSection(nullptr, Colors.Get(), DIB_RGB_COLORS, nullptr, nullptr, 0), nullptr);
  TDib Deep(2, 2, 24);
  RGBQUAD Q[1];
  EXPECT_EQ(GetDIBColorTable(Deep.DC, 0, 1, Q), 0u) << "a 24-bit section has no colour table";
}

TEST(GdiPalette, EntriesNearestIndexAnimationAndSelection) {
  // LOGPALETTE declares a single entry, so the block supplies the room for four: 4 bytes of
  // version and count, then 4 entries of 4 bytes.
  alignas(LOGPALETTE) uint8_t Block[4 + 4 * 4] = {};
  auto* L = reinterpret_cast<LOGPALETTE*>(Block);
  L->palVersion = 0x300;
  L->palNumEntries = 4;
  PALETTEENTRY* E = L->palPalEntry;
  E[0] = {0, 0, 0, 0};
  // Entries 1 and 2 share a colour but not their flags. The nearest match must name the lower one,
  // and animating both must change just the reserved one.
  E[1] = {200, 0, 0, PC_RESERVED};
  E[2] = {200, 0, 0, PC_NOCOLLAPSE};
  E[3] = {0, 0, 200, 0};
  HPALETTE P = CreatePalette(L);
  ASSERT_NE(P, nullptr);
  EXPECT_EQ(GetObjectType(P), OBJ_PAL);
  EXPECT_EQ(GetPaletteEntries(P, 0, 0, nullptr), 4u);
  struct TCase {
    COLORREF Color;
    UINT Index;
  };
  // For (150, 0, 60) the squared distances are 6100 to entry 1, 26100 to black and 42100 to entry
  // 3.
  for (TCase C : {TCase{RGB(0, 0, 0), 0}, TCase{RGB(200, 0, 0), 1}, TCase{RGB(180, 10, 10), 1},
                  TCase{RGB(0, 0, 255), 3}, TCase{RGB(150, 0, 60), 1}})
    EXPECT_EQ(GetNearestPaletteIndex(P, C.Color), C.Index) << std::hex << C.Color;
  PALETTEENTRY New[2] = {{0, 255, 0, PC_RESERVED}, {0, 255, 0, PC_RESERVED}};
  EXPECT_TRUE(AnimatePalette(P, 1, 2, New));
  PALETTEENTRY Got[4];
  ASSERT_EQ(GetPaletteEntries(P, 0, 10, Got), 4u);
  EXPECT_EQ(Got[1].peGreen, 255) << "a reserved entry changes";
  EXPECT_EQ(Got[2].peRed, 200) << "an entry not reserved stays";
  HDC DC = CreateCompatibleDC(nullptr);
  HPALETTE Old = SelectPalette(DC, P, FALSE);
  EXPECT_EQ(Old, GetStockObject(DEFAULT_PALETTE));
  EXPECT_EQ(RealizePalette(DC), 0u);
  // Selecting the old palette returns P and frees it from the DC, so that it can be deleted below.
  EXPECT_EQ(SelectPalette(DC, Old, TRUE), P);
  EXPECT_FALSE(GetDeviceCaps(DC, RASTERCAPS) & RC_PALETTE);
  EXPECT_EQ(GetDeviceCaps(DC, NUMCOLORS), -1);
  EXPECT_EQ(GetSystemPaletteEntries(DC, 0, 256, Got), 0u);
  DeleteDC(DC);
  EXPECT_TRUE(DeleteObject(P));
  EXPECT_EQ(GetNearestPaletteIndex(P, 0), CLR_INVALID);
  L->palVersion = 0x200;
  EXPECT_EQ(CreatePalette(L), nullptr);
}

}  // namespace
