// The direct DIB routines pixel for pixel at 8 and 24 bits, read back through
// DIBGetPixel and through the raw memory (bottom-up rows, blue-green-red bytes, row
// padding untouched).
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "visual/MMDIBCv.h"

namespace {

using TPoints = std::set<std::pair<int32_t, int32_t>>;

// X1 is included here, while the DIB routines leave their end out: DIBHLine(7, 2, 1) is matched by
// Run(1, 2, 6). With a step of 2, 0 to 8 gives 0, 2, 4, 6, 8.
TPoints Run(int32_t Y, int32_t X0, int32_t X1, int32_t Step = 1) {
  TPoints P;
  for (int32_t X = X0; X <= X1; X += Step) P.insert({X, Y});
  return P;
}
TPoints Column(int32_t X, int32_t Y0, int32_t Y1) {
  TPoints P;
  for (int32_t Y = Y0; Y <= Y1; ++Y) P.insert({X, Y});
  return P;
}
// Shared points, such as the corners of a frame built from runs and columns, collapse in the set.
TPoints Join(std::initializer_list<TPoints> Parts) {
  TPoints P;
  for (const TPoints& Q : Parts) P.insert(Q.begin(), Q.end());
  return P;
}
// Y grows downwards, so the offset (2, -1) about (5, 5) is the point (7, 4), above the centre.
TPoints Shift(const std::vector<std::pair<int32_t, int32_t>>& Offsets, int32_t X, int32_t Y) {
  TPoints P;
  for (auto [DX, DY] : Offsets) P.insert({X + DX, Y + DY});
  return P;
}

// A canvas of one depth inside its drawing bracket, every byte of it 0xEE at first.
class TDrawing {
 public:
  TDrawing(int32_t W, int32_t H, int32_t Bits) : FOwner(new TMMDIBGraphicControl(nullptr)), W(W), H(H), Bits(Bits) {
    C = FOwner->DIBCanvas();
    // Depth and size come before BeginDraw because a rebuild inside a frame raises an error.
    C->SetBitsPerPixel(Bits);
    C->SetBounds(0, 0, W, H);
    C->BeginDraw();
    // The row length in bytes, rounded up to a multiple of 4: 5 pixels take 8 bytes at 8 bits and
    // 16 at 24 bits.
    Stride = (W * Bits / 8 + 3) & ~3;
    std::memset(C->Surface(), 0xEE, size_t(Stride) * size_t(H));
    C->SetDrawIndex(Bits == 8 ? 0x12 : 0x123456);
  }
  // The frame is closed here, before the members go, so FOwner still holds the control. It also
  // runs when a failed assertion leaves a test early.
  ~TDrawing() { C->EndDraw(); }
  uint32_t Mask() const { return Bits == 8 ? 0xFF : 0xFFFFFF; }
  uint32_t Color() const { return Bits == 8 ? 0x12 : 0x123456; }
  uint32_t Background() const { return 0xEEEEEE & Mask(); }
  // The value at (X, Y) read from memory: red lowest, as DIBGetPixel gives it.
  uint32_t Memory(int32_t X, int32_t Y) const {
    // Rows are stored bottom-up: on 12 rows, Y = 0 is the last row in memory, row 11.
    const uint8_t* P = C->Surface() + size_t(H - 1 - Y) * Stride + size_t(X) * (Bits / 8);
    return Bits == 8 ? P[0] : uint32_t(P[2]) | (uint32_t(P[1]) << 8) | (uint32_t(P[0]) << 16);
  }
  // Checks both directions: the listed points hold Value and all other points still hold the
  // background, so a stray pixel fails as surely as a missing one.
  void Expect(const TPoints& Drawn, uint32_t Value, const std::string& What) const {
    for (int32_t Y = 0; Y < H; ++Y)
      for (int32_t X = 0; X < W; ++X) {
        // The mask drops the bits above the depth, which the complement in an xor-not value sets.
        uint32_t Want = Drawn.count({X, Y}) ? Value & Mask() : Background();
        ASSERT_EQ(uint32_t(C->DIBGetPixel(X, Y)), Want) << What << " at " << X << "," << Y;
        ASSERT_EQ(Memory(X, Y), Want) << What << " in memory at " << X << "," << Y;
      }
    // Padding exists only where the row doesn't fill its stride. Rows 20 pixels wide have none at
    // either depth; a row of 3 pixels at 24 bits has 9 bytes of data and 3 of padding.
    for (int32_t R = 0; R < H; ++R)
      for (int32_t B = W * Bits / 8; B < Stride; ++B)
        ASSERT_EQ(C->Surface()[size_t(R) * Stride + size_t(B)], 0xEE) << What << ": padding of row " << R;
  }

  TObjectPtr<TMMDIBGraphicControl> FOwner;
  TMMDIBCanvas* C = nullptr;
  int32_t W, H, Bits, Stride = 0;
};

// How a routine combines the draw colour with what is there: replace it, xor with the colour, or
// xor with the colour's complement.
enum TKind { kSet, kXor, kXorNot };

struct TCase {
  const char* What;
  std::function<void(TMMDIBCanvas&)> Draw;
  // The exact set of changed points; an empty set means that the call must draw nothing.
  TPoints Drawn;
  TKind Kind = kSet;
};

// On a 20 x 12 canvas.
std::vector<TCase> Cases() {
  // Horizontal and vertical lines leave out the larger end whichever way they are drawn: 10 to 0
  // still covers 0 to 9. The slanted lines leave out their end point. Dashes are 4 on and 4 off,
  // so a length of 10 gives 0 to 3 and 8 to 9. A dotted step is the gap between dots: step 2 from
  // 1 to 9 gives 1, 4, 7. Arc angles run counter-clockwise from the right, so 0 to 90 is the
  // upper-right quarter.
  return {
      {"line left to right", [](TMMDIBCanvas& C) { C.DIBLine(0, 0, 10, 0); }, Run(0, 0, 9)},
      {"line right to left", [](TMMDIBCanvas& C) { C.DIBLine(10, 0, 0, 0); }, Run(0, 0, 9)},
      {"a point", [](TMMDIBCanvas& C) { C.DIBLine(5, 5, 5, 5); }, {}},
      {"steep line",
       [](TMMDIBCanvas& C) { C.DIBLine(0, 0, 4, 10); },
       {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}, {2, 5}, {2, 6}, {3, 7}, {3, 8}, {4, 9}}},
      {"a tie is x-major", [](TMMDIBCanvas& C) { C.DIBLine(0, 3, 3, 0); }, {{0, 3}, {1, 2}, {2, 1}}},
      {"horizontal beyond the right edge", [](TMMDIBCanvas& C) { C.DIBLine(0, 2, 50, 2); }, Run(2, 0, 19)},
      {"vertical beyond the bottom", [](TMMDIBCanvas& C) { C.DIBLine(3, 0, 3, 40); }, Column(3, 0, 10)},
      {"vertical upwards", [](TMMDIBCanvas& C) { C.DIBLine(3, 5, 3, 2); }, Column(3, 2, 4)},
      {"a line wholly outside", [](TMMDIBCanvas& C) { C.DIBLine(-5, -1, 30, -1); }, {}},
      {"move and line to",
       [](TMMDIBCanvas& C) {
         // Each DIBLineTo starts at the previous end and leaves out its own, so the corner (4, 1)
         // comes from the second line and (4, 3) stays undrawn.
         C.DIBMoveTo(1, 1);
         C.DIBLineTo(4, 1);
         C.DIBLineTo(4, 3);
       },
       Join({Run(1, 1, 3), Column(4, 1, 2)})},
      {"xor line", [](TMMDIBCanvas& C) { C.DIBXorLine(2, 4, 6, 4); }, Run(4, 2, 5), kXorNot},
      {"horizontal run", [](TMMDIBCanvas& C) { C.DIBHLine(7, 2, 1); }, Run(1, 2, 6)},
      {"run clipped on both sides", [](TMMDIBCanvas& C) { C.DIBHLine(-3, 25, 11); }, Run(11, 0, 19)},
      {"run on the bottom edge row", [](TMMDIBCanvas& C) { C.DIBHLine(0, 5, 12); }, {}},
      {"dashes of 10", [](TMMDIBCanvas& C) { C.DIBHLineDashed(0, 10, 0); }, Join({Run(0, 0, 3), Run(0, 8, 9)})},
      {"dashes under 4 draw nothing", [](TMMDIBCanvas& C) { C.DIBHLineDashed(0, 3, 0); }, {}},
      {"dash phase starts at the clip", [](TMMDIBCanvas& C) { C.DIBHLineDashed(-2, 8, 0); }, Run(0, 0, 3)},
      {"vertical dashes of 3", [](TMMDIBCanvas& C) { C.DIBVLineDashed(2, 0, 3); }, Column(2, 0, 2)},
      {"vertical dashes of 11", [](TMMDIBCanvas& C) { C.DIBVLineDashed(2, 11, 0); },
       Join({Column(2, 0, 3), Column(2, 8, 10)})},
      {"dotted, step 0 taken as 1", [](TMMDIBCanvas& C) { C.DIBHLineDotted(0, 10, 1, 0); }, Run(1, 0, 8, 2)},
      {"dotted, step 2", [](TMMDIBCanvas& C) { C.DIBHLineDotted(1, 9, 1, 2); }, Run(1, 1, 7, 3)},
      {"vertical dotted", [](TMMDIBCanvas& C) { C.DIBVLineDotted(5, 0, 12, 3); }, {{5, 0}, {5, 4}, {5, 8}}},
      {"vertical run", [](TMMDIBCanvas& C) { C.DIBVLine(19, 3, -2); }, Column(19, 0, 2)},
      {"vertical run right of the clip", [](TMMDIBCanvas& C) { C.DIBVLine(20, 0, 5); }, {}},
      {"vertical xor", [](TMMDIBCanvas& C) { C.DIBVLineXor(1, 1, 4); }, Column(1, 1, 3), kXor},
      {"vertical xor-not", [](TMMDIBCanvas& C) { C.DIBVLineXorNot(1, 1, 4); }, Column(1, 1, 3), kXorNot},
      {"frame of one pixel", [](TMMDIBCanvas& C) { C.DIBFrameRect(0, 0, 1, 1); }, {{0, 0}}},
      // clang-format off
      {"frame", [](TMMDIBCanvas& C) { C.DIBFrameRect(1, 1, 5, 4); },
       Join({Run(1, 1, 4), Run(3, 1, 4), Column(1, 1, 3), Column(4, 1, 3)})},
      {"fill, corners in any order", [](TMMDIBCanvas& C) { C.DIBFillRect(TRect{5, 3, 2, 1}); },
       Join({Run(1, 2, 4), Run(2, 2, 4)})},
      {"fill clipped", [](TMMDIBCanvas& C) { C.DIBFillRect(TRect{18, 10, 30, 30}); }, Join({Run(10, 18, 19), Run(11, 18, 19)})},
      {"fill starting on the right edge", [](TMMDIBCanvas& C) { C.DIBFillRect(TRect{20, 0, 25, 5}); }, {}},
      {"invert", [](TMMDIBCanvas& C) { C.DIBInvertRect(TRect{0, 0, 2, 1}); }, Run(0, 0, 1), kXor},
      {"interlaced fill", [](TMMDIBCanvas& C) { C.DIBFillRectLines(TRect{0, 0, 5, 3}, 1); },
       {{0, 0}, {2, 0}, {4, 0}, {0, 2}, {2, 2}, {4, 2}}},
      {"interlace 2 fills all", [](TMMDIBCanvas& C) { C.DIBFillRectLines(TRect{0, 0, 5, 3}, 2); },
       Join({Run(0, 0, 4), Run(1, 0, 4), Run(2, 0, 4)})},
      {"interlace aligned to the clipped corner", [](TMMDIBCanvas& C) { C.DIBFillRectLines(TRect{-1, -1, 3, 2}, 1); },
       {{0, 0}, {2, 0}}},
      {"set pixel", [](TMMDIBCanvas& C) {
         // The value is an index or a colour depending on the depth and equals Color(), so the
         // case can be checked as a plain set.
         C.DIBSetPixel(3, 3, C.BitsPerPixel() == 8 ? 0x12 : 0x123456);
         // clang-format on
         C.DIBSetPixel(20, 3, 0);
         // Rows fill their stride here, so an unclipped x of -1 would land on (19, 4), and the x
         // of 20 above on (0, 2). Writing 0 over the 0xEE background would make either visible.
         C.DIBSetPixel(-1, 3, 0);
       },
       {{3, 3}}},
      {"filled ellipse of radii 3 and 2: rows Y - 2 .. Y + 2, widest on Y",
       [](TMMDIBCanvas& C) { C.DIBEllipse(10, 8, 3, 2); },
       Join({Run(6, 9, 11), Run(7, 8, 12), Run(8, 7, 13), Run(9, 8, 12), Run(10, 9, 11)})},
      {"arc of a quarter", [](TMMDIBCanvas& C) { C.DIBArc(5, 5, 0, 90, 2, 2); },
       Shift({{2, 0}, {2, -1}, {1, -2}, {0, -2}}, 5, 5)},
      {"arc wrapping through 0", [](TMMDIBCanvas& C) { C.DIBArc(5, 5, 270, 90, 2, 2); },
       Shift({{0, -2}, {1, -2}, {2, -1}, {2, 0}, {2, 1}, {1, 2}, {0, 2}}, 5, 5)},
      {"arc with equal angles", [](TMMDIBCanvas& C) { C.DIBArc(5, 5, 30, 30, 2, 2); }, {}},
      {"arc of one degree: its end point", [](TMMDIBCanvas& C) { C.DIBArc(5, 5, 89, 90, 2, 2); }, {{5, 3}}},
      {"arc of no radius", [](TMMDIBCanvas& C) { C.DIBArc(5, 5, 0, 90, 0, 2); }, {}},
  };
}

TEST(MMDIBRoutines, EveryPixelTableAtBothDepths) {
  for (int32_t Bits : {8, 24}) {
    for (const TCase& Case : Cases()) {
      SCOPED_TRACE(std::string(Case.What) + " at " + std::to_string(Bits) + " bits");
      // A fresh canvas for each case, because the xor results depend on the untouched background.
      TDrawing D(20, 12, Bits);
      Case.Draw(*D.C);
      // At 8 bits the three values are 0x12, 0xEE ^ 0x12 = 0xFC, and the complement of that, 0x03.
      uint32_t Value = Case.Kind == kSet   ? D.Color()
                       : Case.Kind == kXor ? D.Background() ^ D.Color()
                                           : D.Background() ^ ~D.Color();
      D.Expect(Case.Drawn, Value, Case.What);
    }
  }
}

TEST(MMDIBRoutines, ClearCopyAndColumnsOfIndexes) {
  for (int32_t Bits : {8, 24}) {
    SCOPED_TRACE(std::to_string(Bits) + " bits");
    {
      TDrawing D(5, 3, Bits);
      D.C->DIBClear();
      // At 8 bits every byte, padding included, takes the colour; at 24 bits the padding stays.
      for (int32_t I = 0; I < D.Stride * 3; ++I) {
        bool Padding = I % D.Stride >= 5 * Bits / 8;
        // Blue is stored first and is the high byte of the value, so the three bytes of a pixel
        // are 0x12, 0x34, 0x56. At 24 bits the row has 15 bytes of colour and one of padding.
        uint8_t Want = Bits == 8 ? 0x12 : Padding ? 0xEE : uint8_t(0x123456 >> (8 * (2 - (I % D.Stride) % 3)));
        ASSERT_EQ(D.C->Surface()[I], Want) << I;
      }
    }
    {
      // A block moved one to the right within the DIB itself: no smearing.
      TDrawing D(6, 2, Bits);
      for (int32_t X = 0; X < 6; ++X) D.C->DIBSetPixel(X, 0, uint32_t(X + 1));
      // Source and target overlap. The row 1 2 3 4 5 6 must become 1 1 2 3 4 5; a plain copy from
      // left to right would carry the first 1 across the whole row.
      D.C->DIBCopyRect(D.C->Surface(), 1, 0, 5, 1, 0, 0);
      for (int32_t X = 0; X < 6; ++X) EXPECT_EQ(D.C->DIBGetPixel(X, 0), X == 0 ? 1 : X) << X;
      D.C->DIBCopyRect(D.C->Surface(), 0, 1, 6, 1, 0, 0);  // one row down
      for (int32_t X = 0; X < 6; ++X) EXPECT_EQ(D.C->DIBGetPixel(X, 1), D.C->DIBGetPixel(X, 0)) << X;
    }
    {
      TDrawing D(3, 4, Bits);
      const uint8_t Source[5] = {1, 2, 3, 4, 5};
      // The call asks for rows -2 to 2, of which three are visible. Bytes 1, 2, 3 land on rows 0
      // to 2, bytes 4 and 5 go unused, and row 3 keeps its 0xEE.
      D.C->DIBVLinePixels(1, -2, Source, 5);
      TPoints None;
      if (Bits == 24) {
        D.Expect(None, 0, "no columns of indexes at 24 bits");
      } else {
        // The first byte goes to the first visible row.
        for (int32_t Y = 0; Y < 4; ++Y) EXPECT_EQ(D.C->DIBGetPixel(1, Y), Y < 3 ? Y + 1 : 0xEE) << Y;
      }
    }
  }
}

TEST(MMDIBRoutines, NothingIsWrittenOutsideTheClipRectangle) {
  // A steep line ending on the right edge reaches x = R in the clipping's terms; on a
  // DIB whose rows fill their stride that column is the next row, or past the buffer.
  for (int32_t Bits : {8, 24}) {
    SCOPED_TRACE(std::to_string(Bits) + " bits");
    // Four pixels take 4 or 12 bytes, both whole strides, so there is no padding to absorb a write
    // at x = 4.
    TDrawing D(4, 10, Bits);
    D.C->DIBLine(2, 9, 4, 0);
    D.C->DIBLine(3, 0, 4, 9);
    D.C->DIBXorLine(2, 5, 4, -30);
    // A write at x = 4 would appear at x = 0 of the row above. The lines themselves stay at x = 2
    // and beyond, so columns 0 and 1 must be untouched.
    for (int32_t Y = 0; Y < 10; ++Y)
      for (int32_t X = 0; X < 2; ++X) EXPECT_EQ(D.Memory(X, Y), D.Background()) << X << "," << Y;
    EXPECT_EQ(D.C->DIBGetPixel(2, 9), int32_t(D.Color()));
  }
  // Coordinates far beyond 16 bits are clipped in wide arithmetic.
  TDrawing D(10, 10, 8);
  // The difference between these ends is 2^32 - 1, which a 32-bit int can't hold.
  D.C->DIBLine(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
  D.C->DIBLine(-100000, 5, 100000, 5);
  D.C->DIBHLine(INT_MIN, INT_MAX, 2);
  // With a step of INT_MAX, even the distance to the next dot, step + 1, leaves 32 bits.
  D.C->DIBVLineDotted(1, INT_MIN, INT_MAX, INT_MAX);
  EXPECT_EQ(D.C->DIBGetPixel(9, 5), 0x12);
  EXPECT_EQ(D.C->DIBGetPixel(0, 2), 0x12);
  EXPECT_EQ(D.C->DIBGetPixel(5, 5), 0x12);
}

TEST(MMDIBRoutines, LargeArcsKeepTheirQuadrants) {
  // Radii beyond 999 (and beyond 6553, where 100 m^2 leaves 32 bits): the visible part
  // of a huge circle's right edge.
  for (int32_t R : {1500, 7000, 32767}) {
    SCOPED_TRACE("radius " + std::to_string(R));
    TDrawing D(20, 40, 8);
    // Puts the circle's right edge at x = 15 for each radius; for 1500 the centre is at -1485.
    int32_t CX = 15 - R;
    D.C->DIBArc(CX, 20, 0, 90, R, R);
    int32_t Upper = 0, Lower = 0;
    for (int32_t Y = 0; Y < 40; ++Y)
      for (int32_t X = 0; X < 20; ++X)
        if (D.C->DIBGetPixel(X, Y) == 0x12) (Y <= 20 ? Upper : Lower)++;
    EXPECT_GT(Upper, 0);
    EXPECT_EQ(Lower, 0) << "the upper-right quarter only";
    D.C->DIBArc(CX, 20, 270, 90, R, R);
    Lower = 0;
    // The pixels of the first arc are still on the canvas, so only the rows below the centre are
    // counted for the second.
    for (int32_t Y = 21; Y < 40; ++Y)
      for (int32_t X = 0; X < 20; ++X) Lower += D.C->DIBGetPixel(X, Y) == 0x12;
    EXPECT_GT(Lower, 0) << "the right half";
  }
}

TEST(MMDIBRoutines, OutsideABracketTheyDoNothing) {
  TObjectPtr<TMMDIBGraphicControl> Owner(new TMMDIBGraphicControl(nullptr));
  TMMDIBCanvas* C = Owner->DIBCanvas();
  C->SetBounds(0, 0, 4, 4);
  C->BeginDraw();
  C->SetDrawIndex(7);
  C->DIBClear();
  C->EndDraw();
  // The canvas holds 7 everywhere. If this fill or the pixel of 9 got through, the read in the
  // second frame would not give 7.
  C->DIBFillRect(TRect{0, 0, 4, 4});
  C->DIBSetPixel(1, 1, 9);
  // Reading is refused outside the bracket too, with the same -1 as for a clipped point.
  EXPECT_EQ(C->DIBGetPixel(1, 1), -1);
  C->BeginDraw();
  EXPECT_EQ(C->DIBGetPixel(1, 1), 7);
  C->EndDraw();
}

}  // namespace
