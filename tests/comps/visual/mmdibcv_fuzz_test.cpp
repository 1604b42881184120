// Seeded random calls of the direct DIB routines on canvases of random sizes at both
// depths, with coordinates up to +-2^31 and radii up to +-32767: under the address
// sanitizer any write outside the pixel buffer (or read outside a source) stops the run,
// and a line, rectangle or pixel that lies wholly off the canvas changes no pixel.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <random>
#include <vector>

#include "visual/MMDIBCv.h"

namespace {

TEST(MMDIBFuzz, RandomRoutinesOnRandomCanvases) {
  std::mt19937 Rng(18);
  auto Coord = [&Rng]() -> int32_t {
    switch (Rng() % 5) {
      case 0: return int32_t(Rng());  // anywhere in 32 bits
      case 1: return int32_t(Rng() % 70000) - 35000;
      default: return int32_t(Rng() % 60) - 10;
    }
  };
  const int32_t Sizes[][2] = {{0, 0}, {-5, 7}, {1, 1}, {4, 10}, {5, 3}, {33, 17}, {3000, 3}, {7, 0}};
  TObjectPtr<TMMDIBGraphicControl> Owner(new TMMDIBGraphicControl(nullptr));
  TMMDIBCanvas* C = Owner->DIBCanvas();
  // Every pixel, in order.
  auto Pixels = [C] {
    std::vector<int32_t> P;
    for (int32_t Y = 0; Y < C->Height(); ++Y)
      for (int32_t X = 0; X < C->Width(); ++X) P.push_back(C->DIBGetPixel(X, Y));
    return P;
  };
  // Whether the spans X1..X2 and Y1..Y2 both lie off one side of the canvas.
  auto Off = [C](int64_t X1, int64_t Y1, int64_t X2, int64_t Y2) {
    return (X1 < 0 && X2 < 0) || (Y1 < 0 && Y2 < 0) || (X1 >= C->Width() && X2 >= C->Width()) ||
           (Y1 >= C->Height() && Y2 >= C->Height());
  };
  for (int32_t Bits : {8, 24}) {
    C->SetBitsPerPixel(Bits);
    for (auto& S : Sizes) {
      C->SetBounds(0, 0, S[0], S[1]);
      C->BeginDraw();
      C->SetDrawIndex(Rng());
      for (int Call = 0; Call < 400; ++Call) {
        int32_t A = Coord(), B = Coord(), X = Coord(), Y = Coord();
        const int Kind = int(Rng() % 18);
        // Outside the canvas each of these draws nothing.
        const bool Clipped = (Kind == 0 && Off(A, B, X, Y)) || (Kind == 3 && Off(A, X, B, X)) ||
                             (Kind == 6 && Off(A, B, A, X)) || (Kind == 10 && Off(A, B, X, Y));
        const std::vector<int32_t> Before = Clipped ? Pixels() : std::vector<int32_t>();
        switch (Kind) {
          case 0: C->DIBLine(A, B, X, Y); break;
          case 1: C->DIBXorLine(A, B, X, Y); break;
          case 2:
            C->DIBMoveTo(A, B);
            C->DIBLineTo(X, Y);
            break;
          case 3: C->DIBHLine(A, B, X); break;
          case 4: C->DIBHLineDashed(A, B, X); break;
          case 5: C->DIBHLineDotted(A, B, X, Y); break;
          case 6: C->DIBVLine(A, B, X); break;
          case 7: C->DIBVLineDashed(A, B, X); break;
          case 8: C->DIBVLineDotted(A, B, X, Y); break;
          case 9: C->DIBVLineXorNot(A, B, X); break;
          case 10: C->DIBFillRect(TRect{A, B, X, Y}); break;
          case 11: C->DIBFillRectLines(TRect{A, B, X, Y}, int32_t(Rng() % 3)); break;
          case 12: C->DIBInvertRect(TRect{A, B, X, Y}); break;
          case 13: C->DIBFrameRect(A, B, X, Y); break;
          case 14: {
            int32_t Count = int32_t(Rng() % 40);
            std::unique_ptr<uint8_t[]> Source(new uint8_t[size_t(Count) + 1]);
            C->DIBVLinePixels(A, B, Source.get(), Count);
            break;
          }
          case 15: C->DIBCopyRect(C->Surface(), A, B, X, Y, Coord(), Coord()); break;
          case 16:
            if (Call % 8 == 0) C->DIBArc(A, B, X, Y, int32_t(Rng() % 65536) - 32768, int32_t(Rng() % 65536) - 32768);
            break;
          default:
            if (Call % 8 == 0) C->DIBEllipse(A, B, int32_t(Rng() % 65536) - 32768, int32_t(Rng() % 65536) - 32768);
            break;
        }
        if (Clipped) {
          ASSERT_EQ(Pixels(), Before) << "call " << Call << " kind " << Kind;
        }
        const bool PixelOff = Off(X, Y, X, Y);
        const std::vector<int32_t> BeforePixel = PixelOff ? Pixels() : std::vector<int32_t>();
        C->DIBSetPixel(X, Y, Rng());
        if (PixelOff) {
          ASSERT_EQ(Pixels(), BeforePixel) << "pixel " << X << "," << Y;
        }
        (void)C->DIBGetPixel(A, B);
      }
      C->DIBClear();
      C->EndDraw();
    }
  }
}

}  // namespace
