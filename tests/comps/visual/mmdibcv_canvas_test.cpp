// The DIB canvas: its bitmap information and palette blocks, rebuilding rules, the
// errors, animated palette entries, and backgrounds stretched and tiled.
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "core/MMUtils.h"
#include "visual/MMDIB.h"
#include "visual/MMDIBCv.h"

namespace {

using TControlPtr = TObjectPtr<TMMDIBGraphicControl>;
// The raw canvas pointer a test takes from DIBCanvas() belongs to this control, so each test keeps
// the returned pointer in scope for as long as it draws.
TControlPtr MakeOwner() { return TControlPtr(new TMMDIBGraphicControl(nullptr)); }

TEST(MMDIB, SystemPaletteAndBitmapInfoBlocks) {
  LOGPALETTE* Pal = CreateSystemPalette();
  // sizeof(LOGPALETTE) is 8 because it already includes one entry; 256 more entries of 4 bytes
  // make 8 + 1024 = 1032.
  EXPECT_EQ(GlobalBlockSize(Pal), 1032u);
  EXPECT_EQ(Pal->palVersion, 0x300);
  EXPECT_EQ(Pal->palNumEntries, 256);
  struct TEntry {
    int32_t Index;
    BYTE R, G, B;
  };
  for (TEntry E :
       {TEntry{0, 0, 0, 0}, TEntry{1, 128, 0, 0}, TEntry{7, 192, 192, 192}, TEntry{8, 192, 220, 192},
        TEntry{9, 166, 202, 240}, TEntry{10, 0, 0, 0}, TEntry{245, 0, 0, 0}, TEntry{246, 255, 251, 240},
        TEntry{247, 160, 160, 164}, TEntry{249, 255, 0, 0}, TEntry{252, 0, 0, 255}, TEntry{255, 255, 255, 255}}) {
    const PALETTEENTRY& P = Pal->palPalEntry[E.Index];
    // PALETTEENTRY has no comparison of its own, so the four bytes are widened to int, which also
    // makes a failure print numbers instead of characters.
    EXPECT_EQ(std::vector<int>({P.peRed, P.peGreen, P.peBlue, P.peFlags}), std::vector<int>({E.R, E.G, E.B, 0}))
        << "entry " << E.Index;
  }
  GlobalBlockFree(Pal);

  struct TCase {
    int32_t Bits, Orientation, Width, Height;
    bool WithImage;
    int32_t WantBits, WantWidth, WantHeight;
    uint32_t ClrUsed, ImageSize;
  };
  // ImageSize is the row length rounded up to 4 bytes, times the rows: 5 pixels of 8 bits take 8
  // bytes, times 3 is 24; 9 pixels of 4 bits are 36 bits, so 8 bytes, times 2 is 16. A depth of 16
  // turns into 24, orientation -1 makes the height negative, and the 0 by -4 request ends as 1 x
  // 1. Without an image the size field stays 0.
  const TCase Cases[] = {
      {8, 1, 5, 3, false, 8, 5, 3, 256, 0},   {8, 1, 5, 3, true, 8, 5, 3, 256, 24}, {4, 1, 9, 2, true, 4, 9, 2, 16, 16},
      {24, -1, 3, 2, true, 24, 3, -2, 0, 24}, {16, 1, 1, 1, false, 24, 1, 1, 0, 0}, {1, 1, 0, -4, true, 1, 1, 1, 0, 4},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::to_string(C.Bits) + " bits, " + std::to_string(C.Width) + " x " + std::to_string(C.Height));
    BITMAPINFO* Info = CreateBitmapInfo(C.Bits, C.Orientation, C.Width, C.Height, C.WithImage);
    const BITMAPINFOHEADER& H = Info->bmiHeader;
    // The colour table takes 1024 bytes at each depth, even where ClrUsed is 0, so only the image
    // makes the block's size vary.
    EXPECT_EQ(GlobalBlockSize(Info), 40u + 1024u + C.ImageSize);
    EXPECT_EQ(H.biSize, 40u);
    EXPECT_EQ(H.biWidth, C.WantWidth);
    EXPECT_EQ(H.biHeight, C.WantHeight);
    EXPECT_EQ(H.biPlanes, 1);
    EXPECT_EQ(H.biBitCount, C.WantBits);
    EXPECT_EQ(H.biCompression, BI_RGB);
    EXPECT_EQ(H.biSizeImage, C.ImageSize);
    EXPECT_EQ(H.biClrUsed, C.ClrUsed);
    const auto* Slots = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(Info) + 40);
    for (uint32_t I = 0; I < 256; ++I) {
      // Used slots repeat the 16 standard colours, so slot 17 holds colour 1 again; slots from
      // ClrUsed up must be zero.
      RGBQUAD Want = I < C.ClrUsed ? DIBStandardColors[I % 16] : RGBQUAD{};
      ASSERT_EQ(std::memcmp(&Slots[I], &Want, 4), 0) << "slot " << I;
    }
    GlobalBlockFree(Info);
  }
  EXPECT_EQ(DIBStandardColors[9].rgbRed, 255);
  EXPECT_EQ(DIBStandardColors[4].rgbBlue, 128);
  // The formula rounds up to whole 32-bit words: 1 and 32 bits give 4 bytes, 33 bits give 8.
  for (int32_t B : {1, 8, 24, 32, 33}) EXPECT_EQ(DIBScanLineBytes(B), ((B + 31) / 32) * 4);
}

TEST(MMDIBCanvas, NewCanvasesSizesAndDepths) {
  TControlPtr Owner = MakeOwner();
  TMMDIBCanvas* C = Owner->DIBCanvas();
  EXPECT_EQ(C->Width(), 1);
  EXPECT_EQ(C->Height(), 1);
  EXPECT_EQ(C->BitsPerPixel(), 8);
  ASSERT_NE(C->Surface(), nullptr) << "a 1 x 1 DIB exists at once";
  C->BeginDraw();
  C->SetDrawIndex(5);
  C->DIBSetPixel(0, 0, 5);
  C->DIBFillRect(TRect{0, 0, 1, 1});
  EXPECT_EQ(C->DIBGetPixel(0, 0), -1) << "the clip rectangle is empty until the first size change";
  // The memory is read directly because DIBGetPixel answers -1 for a clipped point and so can't
  // show whether one of the two writes above got through.
  EXPECT_EQ(C->Surface()[0], 0);
  C->EndDraw();

  C->SetBounds(0, 0, 10, 6);
  C->BeginDraw();
  C->DIBSetPixel(2, 2, 9);
  // Kept only to compare addresses later; an equal address together with the surviving 9 at (2, 2)
  // shows that the DIB was not replaced.
  uint8_t* Pixels = C->Surface();
  C->EndDraw();
  C->SetBounds(100, 100, 10, 6);  // the position is ignored
  C->BeginDraw();
  EXPECT_EQ(C->Surface(), Pixels) << "the same size does not rebuild";
  EXPECT_EQ(C->DIBGetPixel(2, 2), 9);
  C->EndDraw();
  C->SetPaletteMapped(true);
  C->BeginDraw();
  EXPECT_EQ(C->DIBGetPixel(2, 2), 9) << "PaletteMapped alone does not rebuild";
  C->EndDraw();
  // Rows of 10 and of 11 pixels both take 12 bytes at 8 bits, yet the new width still has to give
  // a fresh, black DIB.
  C->SetWidth(11);
  C->BeginDraw();
  EXPECT_EQ(C->DIBGetPixel(2, 2), 0) << "a new size starts black";
  EXPECT_EQ(C->DIBGetPixel(10, 5), 0);
  C->EndDraw();

  try {
    C->SetBitsPerPixel(16);
    FAIL();
  } catch (const EMMDIBError& E) {
    EXPECT_STREQ(E.what(), "Bitlength not supported yet");
  }
  // The refused 16 must leave the old depth in force.
  EXPECT_EQ(C->BitsPerPixel(), 8);
  C->SetBitsPerPixel(24);
  C->BeginDraw();
  C->SetDrawColor(clRed);
  C->DIBSetPixel(0, 0, C->NearestColor(clLime));
  // The end column is left out, so this run from 1 to 2 draws the single pixel (1, 0).
  C->DIBHLine(1, 2, 0);
  // DIBGetPixel gives red in the lowest byte, hence 0x00FF00 for lime and 0x0000FF for red.
  EXPECT_EQ(C->DIBGetPixel(0, 0), 0x00FF00);
  EXPECT_EQ(C->DIBGetPixel(1, 0), 0x0000FF);
  C->EndDraw();
}

TEST(MMDIBCanvas, RebuildingInsideAFrameIsRefused) {
  TControlPtr Owner = MakeOwner();
  TMMDIBCanvas* C = Owner->DIBCanvas();
  C->SetBounds(0, 0, 8, 8);
  TBitmap Back;
  Back.SetSize(2, 2);
  // LOGPALETTE declares just one entry, so the room for 256 is laid out by hand: a 4-byte header
  // and then 4 bytes an entry, aligned for the cast below.
  alignas(LOGPALETTE) uint8_t Block[4 + 256 * 4] = {};
  auto* Custom = reinterpret_cast<LOGPALETTE*>(Block);
  Custom->palVersion = 0x300;
  Custom->palNumEntries = 256;
  struct TCase {
    const char* What;
    std::function<void()> Set;
  };
  // Each of these setters needs a new DIB or palette, which must not happen while a frame holds
  // the current one. The lambdas capture by reference and run later, inside the bracket.
  const TCase Cases[] = {
      {"depth", [&] { C->SetBitsPerPixel(24); }},
      {"palette realising", [&] { C->SetPaletteRealize(true); }},
      {"custom palette", [&] { C->SetCustomPalette(Custom); }},
      {"animated count", [&] { C->SetAnimatedCount(4); }},
      {"background", [&] { C->SetBackGroundBitmap(&Back); }},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.What);
    // Every case opens and closes its own frame. The error is caught before EndDraw, so a refused
    // call still leaves the bracket balanced for the next case.
    C->BeginDraw();
    try {
      Case.Set();
      ADD_FAILURE() << "no error";
    } catch (const EMMDIBError& E) {
      EXPECT_STREQ(E.what(), "TMMDIBGraphicControl: Attempt to create new DIB while initialized for drawing");
    }
    C->EndDraw();
  }
  EXPECT_EQ(C->BitsPerPixel(), 8) << "the refused depth is not kept";
  // With a background, the stretch switch rebuilds too; outside a frame all of it works.
  C->SetBackGroundBitmap(&Back);
  C->BeginDraw();
  EXPECT_THROW(C->SetStretchBackGround(false), EMMDIBError);
  C->EndDraw();
  // The very call refused two lines up goes through once the frame is closed.
  C->SetStretchBackGround(false);
  C->SetBitsPerPixel(24);
  EXPECT_EQ(C->BitsPerPixel(), 24);
}

TEST(MMDIBCanvas, AnimatedEntriesTheirPlaceholdersAndTheColourTable) {
  TControlPtr Owner = MakeOwner();
  TMMDIBCanvas* C = Owner->DIBCanvas();
  C->SetAnimatedCount(236);
  // The animated block ends at entry 246, so it starts at 247 minus the count: 11 for 236 entries,
  // 244 for 3.
  EXPECT_EQ(C->AnimatedIndex(0), 11);
  EXPECT_EQ(C->GetAnimatedCount(), 236);
  try {
    C->SetAnimatedCount(237);
    FAIL();
  } catch (const EMMDIBError& E) {
    EXPECT_STREQ(E.what(), "Invalid count of animated colors");
  }
  EXPECT_THROW(C->SetAnimatedCount(-1), EMMDIBError);
  // With 236 entries the valid indexes are 0 to 235, so 236 is the first one past the end.
  EXPECT_THROW(C->SetAnimatedColor(236, clRed), EMMDIBError);

  // Placeholders: the smallest values no entry holds. A custom palette whose entry 10
  // holds red 1 pushes them up by one.
  alignas(LOGPALETTE) uint8_t Block[4 + 256 * 4] = {};
  auto* Custom = reinterpret_cast<LOGPALETTE*>(Block);
  Custom->palVersion = 0x300;
  // Eleven entries make entry 10 the last one the palette supplies, and the first above the ten
  // low static colours.
  Custom->palNumEntries = 11;
  Custom->palPalEntry[10] = PALETTEENTRY{1, 0, 0, 0};
  struct TCase {
    const char* What;
    const LOGPALETTE* Palette;
    std::vector<int> Red;  // of entries 244, 245, 246
  };
  for (const TCase& Case : {TCase{"system colours", nullptr, {1, 2, 3}}, TCase{"custom", Custom, {2, 3, 4}}}) {
    SCOPED_TRACE(Case.What);
    C->SetCustomPalette(Case.Palette);
    C->SetAnimatedCount(3);
    EXPECT_EQ(C->AnimatedIndex(0), 244);
    PALETTEENTRY E[256];
    ASSERT_EQ(GetPaletteEntries(C->Palette(), 0, 256, E), 256u);
    for (int I = 0; I < 3; ++I) {
      EXPECT_EQ(E[244 + I].peRed, Case.Red[size_t(I)]);
      EXPECT_EQ(E[244 + I].peFlags, PC_RESERVED);
    }
    // In the palette, entry 10 has the flag only when a custom palette supplies it; the colour
    // table checked below has it in both cases.
    EXPECT_EQ(E[10].peFlags, Case.Palette ? PC_NOCOLLAPSE : 0);
    RGBQUAD Q[256];
    ASSERT_EQ(GetDIBColorTable(C->Handle(), 0, 256, Q), 256u);
    EXPECT_EQ(Q[9].rgbReserved, 0);
    EXPECT_EQ(Q[10].rgbReserved, PC_NOCOLLAPSE);
    EXPECT_EQ(Q[243].rgbReserved, PC_NOCOLLAPSE);
    EXPECT_EQ(Q[244].rgbReserved, 0) << "animated slots carry no flag";
    EXPECT_EQ(Q[244].rgbRed, Case.Red[0]);
    // Entry 247 comes right after the animated block and must still hold its static colour, whose
    // red is 160.
    EXPECT_EQ(Q[247].rgbRed, 160);
    // Dropping the animated entries lets the next case set its palette and build its placeholders
    // from the start.
    C->SetAnimatedCount(0);
  }
  // Block is declared after Owner and is destroyed first, so the canvas goes back to the system
  // colours while the block still exists.
  C->SetCustomPalette(nullptr);
}

// Blits the canvas into a 32-bit surface and gives the colour of its (0, 0).
uint32_t Shown(TMMDIBCanvas* C) {
  // The surface is shared with the DC, so this pointer keeps its pixels readable after DeleteDC.
  auto Window = std::make_shared<TGdiSurface>(4, 4);
  HDC DC = CreateSurfaceDC(Window);
  C->BeginDraw();
  C->BlitTo(DC, TRect{0, 0, 4, 4}, 0, 0);
  C->EndDraw();
  DeleteDC(DC);
  // Surface pixels have red in the high byte, 0xFF0000 for red, the reverse of what DIBGetPixel
  // gives.
  return Window->Pixel(0, 0);
}

TEST(MMDIBCanvas, AnimatedColoursShowAtTheNextBlitAndBatchesAtTheirEnd) {
  TControlPtr Owner = MakeOwner();
  TMMDIBCanvas* C = Owner->DIBCanvas();
  C->SetBounds(0, 0, 4, 4);
  C->SetPaletteRealize(true);
  C->SetAnimatedCount(2);
  C->BeginDraw();
  // The pixels hold the index of animated entry 1 and are not drawn again, so each later change of
  // the shown colour comes from the colour table alone.
  C->SetDrawIndex(uint32_t(C->AnimatedIndex(1)));
  C->DIBClear();
  C->EndDraw();
  C->SetAnimatedColor(1, clRed);
  EXPECT_EQ(Shown(C), 0xFF0000u);
  // Two begins need two ends: the first EndAnimate must not yet release the new colour.
  C->BeginAnimate();
  C->BeginAnimate();
  C->SetAnimatedColor(1, clBlue);
  EXPECT_EQ(Shown(C), 0xFF0000u) << "inside the batch the old colour stays";
  C->EndAnimate();
  EXPECT_EQ(Shown(C), 0xFF0000u) << "until the outermost end";
  C->EndAnimate();
  EXPECT_EQ(Shown(C), 0x0000FFu);
  PALETTEENTRY E;
  GetPaletteEntries(C->Palette(), UINT(C->AnimatedIndex(1)), 1, &E);
  EXPECT_EQ(E.peBlue, 255) << "the palette follows";
}

TEST(MMDIBCanvas, BackgroundsStretchedAndTiledAtBothDepths) {
  // A 2 x 2 picture of four static colours, so that 8 bits show them exactly.
  TBitmap Back;
  Back.SetPixelFormat(pf24bit);
  Back.SetSize(2, 2);
  const TColor Colours[4] = {clRed, clLime, clBlue, clWhite};
  for (int I = 0; I < 4; ++I) Back.Canvas()->SetPixels(I % 2, I / 2, Colours[I]);
  for (int32_t Bits : {8, 24}) {
    for (bool Stretch : {true, false}) {
      SCOPED_TRACE(std::to_string(Bits) + " bits, " + (Stretch ? "stretched" : "tiled"));
      TControlPtr Owner = MakeOwner();
      TMMDIBCanvas* C = Owner->DIBCanvas();
      C->SetBitsPerPixel(Bits);
      C->SetBounds(0, 0, 4, 4);
      C->SetStretchBackGround(Stretch);
      C->SetBackGroundBitmap(&Back);
      ASSERT_NE(C->BackGroundSurface(), nullptr);
      C->BeginDraw();
      C->DIBCopyRect(C->BackGroundSurface(), 0, 0, 4, 4, 0, 0);
      for (int32_t Y = 0; Y < 4; ++Y)
        for (int32_t X = 0; X < 4; ++X) {
          // Stretching doubles each source pixel, tiling repeats the picture. At (3, 1) the
          // stretched source is 0 * 2 + 1 = 1, lime, and the tiled one 1 * 2 + 1 = 3, white.
          int32_t I = Stretch ? (Y / 2) * 2 + X / 2 : (Y % 2) * 2 + X % 2;
          // NearestColor answers in the canvas's own terms, an index at 8 bits and a colour at 24,
          // so one comparison serves both depths.
          EXPECT_EQ(uint32_t(C->DIBGetPixel(X, Y)), C->NearestColor(Colours[I])) << X << "," << Y;
        }
      C->EndDraw();
      C->SetBackGroundBitmap(nullptr);
      EXPECT_EQ(C->BackGroundSurface(), nullptr);
    }
  }
}

TEST(MMDIBCanvas, BackgroundPalettesAreReadOnlyAsFarAsTheyGo) {
  // A 4-bit picture has 16 table entries: entries 10 to 15 reach the canvas's palette,
  // the others stay 0; 24 and 32 bits have none.
  TBitmap Four;
  Four.SetPixelFormat(pf4bit);
  Four.SetSize(4, 4);
  for (int I = 0; I < 16; ++I) Four.Canvas()->SetPixels(I % 4, I / 4, TColor(0x010101 * (I * 16 + 3)));
  TMemoryStream S;
  Four.SaveToStream(&S);
  // Saving leaves the stream at its end, so it has to be rewound before loading.
  S.SetPosition(0);
  TBitmap Loaded;
  Loaded.LoadFromStream(&S);
  for (TBitmap* B : {&Loaded}) {
    TControlPtr Owner = MakeOwner();
    TMMDIBCanvas* C = Owner->DIBCanvas();
    C->SetBackGroundBitmap(B);
    PALETTEENTRY E[256];
    ASSERT_EQ(GetPaletteEntries(C->Palette(), 0, 256, E), 256u);
    // Entry 10 was drawn as the grey 10 * 16 + 3 = 163; entry 16 is the first one the 4-bit table
    // doesn't have.
    EXPECT_EQ(E[10].peRed, 10 * 16 + 3);
    EXPECT_EQ(E[15].peRed, 15 * 16 + 3);
    EXPECT_EQ(E[16].peRed, 0);
    EXPECT_EQ(E[244].peRed, 0);
  }
  for (TPixelFormat F : {pf24bit, pf32bit}) {
    TBitmap Deep;
    Deep.SetPixelFormat(F);
    Deep.SetSize(3, 3);
    TControlPtr Owner = MakeOwner();
    TMMDIBCanvas* C = Owner->DIBCanvas();
    C->SetBackGroundBitmap(&Deep);
    PALETTEENTRY E[256];
    ASSERT_EQ(GetPaletteEntries(C->Palette(), 0, 256, E), 256u);
    EXPECT_EQ(E[100].peRed, 0);
    // The static entries are still filled in when the picture brings no colour table: entry 9 has
    // red 166.
    EXPECT_EQ(E[9].peRed, 166);
  }
}

TEST(MMDIBCanvas, ASizeWithoutADibRaisesAndTheCanvasRecovers) {
  TControlPtr Owner = MakeOwner();
  TMMDIBCanvas* C = Owner->DIBCanvas();
  // At 8 bits this asks for 2^40 bytes. SetBounds only records the size; the failure comes when
  // BeginDraw builds the DIB.
  C->SetBounds(0, 0, 1 << 20, 1 << 20);
  EXPECT_THROW(C->BeginDraw(), EMMDIBError);
  // The lock is free again: another thread's frame goes through.
  auto Other = std::async(std::launch::async, [] {
    TControlPtr O = MakeOwner();
    O->DIBCanvas()->SetBounds(0, 0, 2, 2);
    O->DIBCanvas()->BeginDraw();
    O->DIBCanvas()->EndDraw();
    return true;
  });
  // If the lock were still held, get() would wait for ever, so the failure would show as a hang
  // and not as a false result.
  EXPECT_TRUE(Other.get());
  C->SetBounds(0, 0, 16, 16);
  C->BeginDraw();
  C->SetDrawIndex(3);
  C->DIBSetPixel(15, 15, 3);
  // (15, 15) is the last pixel of the new size, so the whole canvas is usable again.
  EXPECT_EQ(C->DIBGetPixel(15, 15), 3);
  C->EndDraw();
}

}  // namespace
