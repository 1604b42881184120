// The graphics classes: colours, fonts, canvas state, Frame3D rings and bitmaps.
#include <gtest/gtest.h>

#include <vector>

#include "vcl/Graphics.h"

namespace {

TEST(Graphics, SystemColoursResolveToTheClassicScheme) {
  struct TCase {
    TColor Color;
    int32_t Rgb;
  };
  // The expected values are laid out 0x00BBGGRR, so clHighlight's 0x800000 is a dark blue and
  // clRed's 0x0000FF has only its low byte set. clNone and clDefault are markers rather than
  // colours and must come back unchanged.
  const TCase Cases[] = {{clBtnFace, 0xC0C0C0},     {clBtnHighlight, 0xFFFFFF}, {clBtnShadow, 0x808080},
                         {clWindowFrame, 0x000000}, {clHighlight, 0x800000},    {clInfoBk, 0xE1FFFF},
                         {clRed, 0x0000FF},         {clNone, clNone},           {clDefault, clDefault}};
  for (const TCase& C : Cases) EXPECT_EQ(ColorToRGB(C.Color), C.Rgb) << std::hex << C.Color;
  // A system colour is the high bit plus a system colour index: -2147483635 is 0x8000000D, index
  // 13. The value is pinned because it is compared as a signed 32-bit number.
  EXPECT_EQ(clHighlight, -2147483635);
}

TEST(Graphics, FontSizeAndHeightAndChangeEvents) {
  TFont F;
  EXPECT_EQ(F.Name(), "MS Sans Serif");
  EXPECT_EQ(F.Size(), 8);
  F.SetSize(10);
  EXPECT_EQ(F.Height(), -13);  // 10 pt at 96 dpi is 13.33 pixels
  int Changes = 0;
  struct TCounter {
    int* N;
    void Hit(TObject*) { ++*N; }
  } Counter{&Changes};
  // Attached only after the first SetSize, so that change is not counted. From here the repeated
  // size adds nothing, and the style and the colour add one each, which makes the 2 expected
  // below.
  F.OnChange = TNotifyEvent(&Counter, &TCounter::Hit);
  F.SetSize(10);
  EXPECT_EQ(Changes, 0) << "an unchanged value fires nothing";
  F.SetStyle(TFontStyles{fsBold});
  F.SetColor(clRed);
  EXPECT_EQ(Changes, 2);
  TFont G;
  G.Assign(&F);
  EXPECT_EQ(G.Height(), -13);
  EXPECT_TRUE(G.Style().Contains(fsBold));
  LOGFONT L;
  // Reads the description back from the GDI font itself, which shows that the assigned style and
  // face reached the handle and not just the properties of G.
  ASSERT_GT(GetObject(G.Handle(), sizeof(L), &L), 0);
  EXPECT_EQ(L.lfWeight, FW_BOLD);
  EXPECT_STREQ(L.lfFaceName, "MS Sans Serif");
  TPen P;
  // A pen has no conversion from a font, so assigning between unrelated classes must throw instead
  // of being ignored.
  EXPECT_THROW(P.Assign(&F), EConvertError);
}

// A bitmap canvas filled with one colour.
std::unique_ptr<TBitmap> Filled(int32_t W, int32_t H, TColor C) {
  // The caller owns the bitmap and must keep it alive while it uses a pointer taken from Canvas().
  // The brush colour is set before FillRect because that call paints with the current brush.
  auto B = std::make_unique<TBitmap>();
  B->SetSize(W, H);
  B->Canvas()->Brush()->SetColor(C);
  B->Canvas()->FillRect(Rect(0, 0, W, H));
  return B;
}

TEST(Graphics, Frame3DDrawsRingsAndShrinksTheRectangle) {
  auto B = Filled(10, 8, clBlack);
  TRect R = Rect(0, 0, 10, 8);
  // R is passed by reference and comes back reduced by the width of 2 on each side: (0, 0, 10, 8)
  // becomes (2, 2, 8, 6).
  Frame3D(B->Canvas(), R, clWhite, clGray, 2);
  EXPECT_EQ(R, Rect(2, 2, 8, 6));
  TCanvas* C = B->Canvas();
  for (int32_t Ring = 0; Ring < 2; ++Ring) {
    // Right and bottom edges are exclusive, so the outer ring's last pixels are x = 9 and y = 7.
    // Ring 1 lies one pixel further in: left and top 1, right 8, bottom 6.
    int32_t L = Ring, T = Ring, Rt = 9 - Ring, Bt = 7 - Ring;
    EXPECT_EQ(C->Pixels(L, T), clWhite) << Ring;
    EXPECT_EQ(C->Pixels(L + 2, T), clWhite) << Ring;
    EXPECT_EQ(C->Pixels(L, T + 2), clWhite) << Ring;
    EXPECT_EQ(C->Pixels(Rt, T + 2), clGray) << Ring;
    EXPECT_EQ(C->Pixels(L + 2, Bt), clGray) << Ring;
    // The two corners that the bottom-right colour takes.
    EXPECT_EQ(C->Pixels(Rt, T), clGray) << Ring;
    EXPECT_EQ(C->Pixels(L, Bt), clGray) << Ring;
    EXPECT_EQ(C->Pixels(Rt, Bt), clGray) << Ring;
  }
  // Opposite corners of the shrunken rectangle, whose last pixel is (7, 5). Both keep the black
  // fill, so the frame is exactly two pixels thick.
  EXPECT_EQ(C->Pixels(2, 2), clBlack);
  EXPECT_EQ(C->Pixels(7, 5), clBlack);
}

TEST(Graphics, CanvasPenModeTextAndCopyMode) {
  auto B = Filled(20, 20, clWhite);
  TCanvas* C = B->Canvas();
  C->Pen()->SetMode(pmXor);
  C->Pen()->SetColor(clRed);
  C->MoveTo(0, 5);
  C->LineTo(20, 5);
  EXPECT_EQ(C->Pixels(3, 5), clAqua);  // white xor red
  // The pen moves to the end point even though x = 20 is already outside the 20 pixel wide bitmap;
  // LineTo itself does not draw its end point.
  EXPECT_EQ(C->PenPos(), Point(20, 5));
  C->Pen()->SetMode(pmCopy);
  // A clear brush leaves the cell behind the text alone.
  C->Brush()->SetStyle(bsClear);
  C->Font()->SetColor(clBlue);
  C->TextOut(1, 8, "I");
  bool Blue = false, Other = false;
  // The scan starts at the text's top, y = 8, which keeps the aqua line at y = 5 out of it. A
  // smoothed edge or a filled cell in another colour would set Other.
  for (int32_t Y = 8; Y < 8 + C->TextHeight("I"); ++Y)
    for (int32_t X = 1; X < 1 + C->TextWidth("I"); ++X) {
      TColor P = C->Pixels(X, Y);
      Blue |= P == clBlue;
      Other |= P != clBlue && P != clWhite;
    }
  EXPECT_TRUE(Blue);
  EXPECT_FALSE(Other);
  // CopyRect through the copy mode.
  auto Src = Filled(2, 2, clRed);
  C->SetCopyMode(cmSrcInvert);
  // The copy combines source and destination: red 0x0000FF xor white 0xFFFFFF gives 0xFFFF00,
  // which is aqua. The target area must still be white for this result.
  C->CopyRect(Rect(10, 10, 12, 12), Src->Canvas(), Rect(0, 0, 2, 2));
  EXPECT_EQ(C->Pixels(11, 11), clAqua);
  C->SetCopyMode(cmSrcCopy);
  // The 2 x 2 source covers x and y 14 to 15, so (15, 15) is its last pixel and (16, 16) is the
  // first one past it.
  C->Draw(14, 14, Src.get());
  EXPECT_EQ(C->Pixels(15, 15), clRed);
  EXPECT_EQ(C->Pixels(16, 16), clWhite);
  C->StretchDraw(Rect(0, 16, 4, 20), Src.get());
  EXPECT_EQ(C->Pixels(3, 19), clRed);
}

// What a raw text call on the canvas's handle drew: whether the text colour showed, and
// whether anything but it and the white page did.
struct TInk {
  bool Text = false, Other = false;
};
// Expects a page filled with white beforehand, and W and H no larger than the bitmap. Colours are
// compared exactly, so a blended shade between text and page counts as Other.
TInk InkOf(TCanvas* C, int32_t W, int32_t H, TColor Text) {
  TInk Ink;
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X) {
      TColor P = C->Pixels(X, Y);
      Ink.Text |= P == Text;
      Ink.Other |= P != Text && P != clWhite;
    }
  return Ink;
}

TEST(Graphics, TheCanvasHandleCarriesTheCanvasFontAndColours) {
  auto B = Filled(80, 40, clWhite);
  TCanvas* C = B->Canvas();
  // A negative height asks for the character height without the internal leading, so the cell
  // measured below must be at least 30 high.
  C->Font()->SetHeight(-30);
  C->Font()->SetColor(clRed);
  C->Brush()->SetStyle(bsClear);
  // Only raw calls on the handle: nothing of the canvas's own selects the font for them.
  HDC DC = C->Handle();
  SIZE Extent{};
  GetTextExtentPoint32(DC, "W", 1, &Extent);
  EXPECT_GE(Extent.cy, 30) << "the canvas's font, not the context's default one";
  TextOut(DC, 2, 2, "W", 1);
  TInk Ink = InkOf(C, 80, 40, clRed);
  EXPECT_TRUE(Ink.Text);
  EXPECT_FALSE(Ink.Other) << "a clear brush draws the text on a transparent background";

  // A change of the canvas's objects reaches the next handle; a solid brush fills the
  // text's cell with the brush colour.
  B = Filled(80, 40, clWhite);
  // The assignment above destroyed the first bitmap, so both the canvas pointer and the DC have to
  // be fetched again before use.
  C = B->Canvas();
  C->Font()->SetColor(clBlue);
  C->Brush()->SetColor(clLime);
  DC = C->Handle();
  TextOut(DC, 2, 2, "W", 1);
  // One pixel left of the text's start at x = 2: the opaque cell must not spill over its edge.
  EXPECT_EQ(C->Pixels(1, 2), clWhite);
  EXPECT_TRUE(InkOf(C, 80, 40, clBlue).Text);
  bool Lime = false;
  // Glyph pixels may cover part of this row just below the cell's top, so a single lime pixel
  // among the ten is enough.
  for (int32_t X = 2; X < 12; ++X) Lime |= C->Pixels(X, 3) == clLime;
  EXPECT_TRUE(Lime);
  C->Pen()->SetColor(clRed);
  // Handle() is called again after the pen change, since that is how the new pen gets into the DC
  // for raw drawing calls.
  MoveToEx(C->Handle(), 0, 39, nullptr);
  LineTo(C->Handle(), 80, 39);
  EXPECT_EQ(C->Pixels(40, 39), clRed);
}

TEST(Graphics, TransparentBitmapDrawingAndAutomaticTransparentColour) {
  auto Sprite = Filled(2, 2, clFuchsia);
  Sprite->Canvas()->SetPixels(1, 0, clNavy);
  EXPECT_EQ(Sprite->TransparentColor(), clFuchsia) << "the bottom-left pixel";
  Sprite->SetTransparent(true);
  auto Dst = Filled(3, 3, clLime);
  // Placed at (1, 1), the sprite's navy pixel (1, 0) lands on (2, 1). Its fuchsia pixels (0, 0)
  // and (1, 1) would land on (1, 1) and (2, 2), where the lime must show through.
  Dst->Canvas()->Draw(1, 1, Sprite.get());
  EXPECT_EQ(Dst->Canvas()->Pixels(2, 1), clNavy);
  EXPECT_EQ(Dst->Canvas()->Pixels(1, 1), clLime);
  EXPECT_EQ(Dst->Canvas()->Pixels(2, 2), clLime);
  Sprite->SetTransparentColor(clNavy);
  // Setting a colour explicitly also switches the mode to fixed, so the bottom-left pixel no
  // longer decides.
  EXPECT_EQ(Sprite->TransparentMode(), tmFixed);
  EXPECT_EQ(Sprite->TransparentColor(), clNavy);
}

TEST(Graphics, BitmapResizeKeepsPixelsAndMonochromeConverts) {
  auto B = Filled(2, 2, clRed);
  // Wider but lower: row 0 survives with its two red pixels, row 1 is dropped and column 2 is new.
  B->SetSize(3, 1);
  EXPECT_EQ(B->Canvas()->Pixels(1, 0), clRed);
  EXPECT_EQ(B->Canvas()->Pixels(2, 0), clWhite) << "new pixels are white";
  B->Canvas()->SetPixels(0, 0, clWhite);
  B->SetMonochrome(true);
  EXPECT_TRUE(B->Monochrome());
  EXPECT_EQ(B->Canvas()->Pixels(0, 0), clWhite);
  // With only two colours left, the red pixel becomes black while the white one stays white.
  EXPECT_EQ(B->Canvas()->Pixels(1, 0), clBlack);
  B->SetSize(0, 0);
  EXPECT_TRUE(B->Empty());
  EXPECT_EQ(B->Handle(), nullptr);
}

TEST(Graphics, BitmapFilesRoundTripAtEveryDepth) {
  const std::vector<TColor> Colours{clRed, clLime, clBlue, clWhite, clBlack, clTeal, clRed};
  for (TPixelFormat Format : {pf1bit, pf4bit, pf8bit, pf24bit, pf32bit}) {
    TBitmap B;
    B.SetPixelFormat(Format);
    // At 24 bits a row is 21 bytes padded to 24, at 8 bits 7 padded to 8, at 1 bit 1 padded to 4.
    B.SetSize(7, 3);  // odd widths exercise the row padding
    for (int32_t Y = 0; Y < 3; ++Y)
      for (int32_t X = 0; X < 7; ++X)
        B.Canvas()->SetPixels(X, Y, Format == pf1bit ? ((X + Y) % 2 ? clWhite : clBlack) : Colours[size_t(X)]);
    TMemoryStream S;
    B.SaveToStream(&S);
    // Saving leaves the position at the end of the stream, so it is rewound before loading.
    S.SetPosition(0);
    TBitmap C;
    C.LoadFromStream(&S);
    ASSERT_EQ(C.Width(), 7);
    ASSERT_EQ(C.Height(), 3);
    EXPECT_EQ(C.PixelFormat(), Format);
    for (int32_t Y = 0; Y < 3; ++Y)
      for (int32_t X = 0; X < 7; ++X)
        EXPECT_EQ(C.Canvas()->Pixels(X, Y), B.Canvas()->Pixels(X, Y)) << Format << " " << X << "," << Y;
  }
}

TEST(Graphics, DamagedBitmapFilesAreRejected) {
  TBitmap Good;
  Good.SetPixelFormat(pf8bit);
  Good.SetSize(4, 4);
  TMemoryStream Saved;
  Good.SaveToStream(&Saved);
  std::vector<uint8_t> Bytes(size_t(Saved.Size()));
  Saved.SetPosition(0);
  Saved.ReadBuffer(Bytes.data(), int32_t(Bytes.size()));
  // Each variant starts from an intact copy of the saved file, overwrites bytes from At on and
  // then cuts the result to Keep bytes; the default Keep cuts nothing. At plus the length of With
  // must stay within the file, as nothing checks it.
  auto Patched = [&](size_t At, std::vector<uint8_t> With, size_t Keep = SIZE_MAX) {
    std::vector<uint8_t> V = Bytes;
    for (size_t I = 0; I < With.size(); ++I) V[At + I] = With[I];
    if (Keep < V.size()) V.resize(Keep);
    return V;
  };
  const std::vector<std::vector<uint8_t>> Bad{
      Patched(0, {'X', 'M'}),                 // not a bitmap file
      Patched(28, {16, 0}),                   // 16 bits per pixel
      Patched(30, {1, 0, 0, 0}),              // run-length compressed
      Patched(18, {0xFF, 0xFF, 0xFF, 0x7F}),  // absurd width
      Patched(0, {}, Bytes.size() - 3),       // pixels cut short
      Patched(46, {0, 2, 0, 0}),              // more colours than 8 bits hold
  };
  for (size_t I = 0; I < Bad.size(); ++I) {
    TMemoryStream S;
    S.WriteBuffer(Bad[I].data(), int32_t(Bad[I].size()));
    S.SetPosition(0);
    TBitmap B;
    // Gives the bitmap a picture of its own, so that the width check after the throw can tell
    // whether the failed load touched it.
    B.SetSize(1, 1);
    EXPECT_THROW(B.LoadFromStream(&S), EInvalidGraphic) << I;
    EXPECT_EQ(B.Width(), 1) << "a failed load keeps the picture";
  }
}

// A 3 x 2 8-bit file whose table holds red twice (entries 0 and 2); the pixels use 2.
std::vector<uint8_t> EightBitFileWithTwinEntries() {
  // File header, info header, three table entries of 4 bytes and two rows of 3 pixels padded to 4
  // bytes: 74 bytes, with the pixels starting at 66.
  std::vector<uint8_t> F(14 + 40 + 3 * 4 + 2 * 4, 0);
  F[0] = 'B';
  F[1] = 'M';
  PutLE32(&F[2], uint32_t(F.size()));
  PutLE32(&F[10], 14 + 40 + 12);
  PutLE32(&F[14], 40);
  PutLE32(&F[18], 3);
  PutLE32(&F[22], 2);
  PutLE16(&F[26], 1);
  PutLE16(&F[28], 8);
  PutLE32(&F[46], 3);
  const uint8_t Table[12] = {0, 0, 255, 0, 0, 255, 0, 0, 0, 0, 255, 0};  // red, green, red
  std::copy(Table, Table + 12, &F[54]);
  // The fourth byte of each row is padding. On screen the top row is green, red, green and the
  // bottom row red, green, red.
  const uint8_t Rows[8] = {2, 1, 2, 0, 1, 2, 1, 0};  // bottom row first
  std::copy(Rows, Rows + 8, &F[66]);
  return F;
}

TEST(Graphics, BitmapsAsPackedDIBsInTheirOwnFormat) {
  std::vector<uint8_t> File = EightBitFileWithTwinEntries();
  TMemoryStream S;
  S.WriteBuffer(File.data(), int32_t(File.size()));
  S.SetPosition(0);
  TBitmap B;
  EXPECT_EQ(B.HandleType(), bmDDB);
  B.LoadFromStream(&S);
  EXPECT_EQ(B.HandleType(), bmDIB);
  DWORD InfoSize = 0, ImageSize = 0;
  GetDIBSizes(&B, InfoSize, ImageSize);
  // A packed DIB has no 14-byte file header, so its size is the 40-byte info header plus the
  // table, and field offsets are 14 lower than in the file: the bit count moves from 28 to 14.
  ASSERT_EQ(InfoSize, 40u + 12u);
  ASSERT_EQ(ImageSize, 8u);
  std::vector<uint8_t> Info(InfoSize), Bits(ImageSize);
  ASSERT_TRUE(GetDIB(&B, B.Palette(), Info.data(), Bits.data()));
  EXPECT_EQ(std::vector<uint8_t>(Info.begin() + 40, Info.end()),
            std::vector<uint8_t>(File.begin() + 54, File.begin() + 66));
  EXPECT_EQ(GetLE16(&Info[14]), 8);
  EXPECT_EQ(GetLE32(&Info[32]), 3u);
  EXPECT_EQ(Bits, std::vector<uint8_t>(File.begin() + 66, File.end())) << "the indexes as loaded";
  PALETTEENTRY E[3];
  ASSERT_EQ(GetPaletteEntries(B.Palette(), 0, 3, E), 3u);
  EXPECT_EQ(E[1].peGreen, 255);
  // Drawn on, the pixels take their colours' nearest entries: red is entry 0 again.
  B.Canvas()->SetPixels(2, 0, clLime);
  GetDIB(&B, nullptr, Info.data(), Bits.data());
  EXPECT_EQ(Bits, (std::vector<uint8_t>{0, 1, 0, 0, 1, 0, 1, 0}));

  int32_t Changes = 0;
  struct TCounter : TObject {
    int32_t* N;
    void Hit(TObject*) { ++*N; }
  } Counter;
  Counter.N = &Changes;
  B.OnChange = TNotifyEvent(&Counter, &TCounter::Hit);
  B.SetHandleType(bmDDB);
  // The second call changes nothing and must not fire, which is why one change is expected.
  B.SetHandleType(bmDDB);
  EXPECT_EQ(B.HandleType(), bmDDB);
  EXPECT_EQ(Changes, 1);
  EXPECT_EQ(B.Canvas()->Pixels(2, 0), clLime) << "the pixels stay";

  TBitmap Deep;
  Deep.SetPixelFormat(pf24bit);
  Deep.SetSize(3, 1);
  GetDIBSizes(&Deep, InfoSize, ImageSize);
  EXPECT_EQ(InfoSize, 40u);
  // Three pixels of 3 bytes are 9 bytes, padded to 12. At 24 bits there is no colour table, so the
  // info part is the bare header.
  EXPECT_EQ(ImageSize, 12u);
  EXPECT_EQ(Deep.Palette(), nullptr);
  TBitmap Empty;
  GetDIBSizes(&Empty, InfoSize, ImageSize);
  // Both sizes are overwritten with zero for an empty bitmap, not left at the values of the
  // previous call.
  EXPECT_EQ(InfoSize + ImageSize, 0u);
  EXPECT_FALSE(GetDIB(&Empty, nullptr, Info.data(), Bits.data()));
}

}  // namespace
