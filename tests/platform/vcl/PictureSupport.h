#pragma once
// Golden pictures of windows: a window's picture as a 24-bit BMP file written by the
// platform bitmap, read back, and compared pixel by pixel.
#include <cstdio>
#include <mutex>
#include <string>

#include "vcl/Graphics.h"
#include "win/Windows.h"

namespace vcltest {

// A window's picture as a 24-bit BMP file written by the platform bitmap, and back.
inline void SavePicture(const mmwindows::TImage& Image, const std::string& Path) {
  TBitmap B;
  B.SetPixelFormat(pf24bit);
  B.SetSize(Image.Width, Image.Height);
  auto Surface = GetBitmapSurface(B.Handle());
  {
    std::lock_guard<std::mutex> G(Surface->Lock());
    std::copy(Image.Pixels.begin(), Image.Pixels.end(), Surface->Bits());
    Surface->Touch();
  }
  B.SaveToFile(Path);
}

inline mmwindows::TImage LoadPicture(const std::string& Path) {
  TBitmap B;
  B.LoadFromFile(Path);
  mmwindows::TImage Image;
  Image.Width = B.Width();
  Image.Height = B.Height();
  auto Surface = GetBitmapSurface(B.Handle());
  std::lock_guard<std::mutex> G(Surface->Lock());
  Image.Pixels.assign(Surface->Bits(), Surface->Bits() + size_t(Image.Width) * size_t(Image.Height));
  return Image;
}

// The first differing pixel as text, empty when the pictures are equal.
inline std::string Difference(const mmwindows::TImage& A, const mmwindows::TImage& B) {
  if (A.Width != B.Width || A.Height != B.Height)
    return "sizes " + std::to_string(A.Width) + "x" + std::to_string(A.Height) + " and " + std::to_string(B.Width) +
           "x" + std::to_string(B.Height);
  for (int32_t Y = 0; Y < A.Height; ++Y)
    for (int32_t X = 0; X < A.Width; ++X)
      if (A.At(X, Y) != B.At(X, Y)) {
        char Text[96];
        std::snprintf(Text, sizeof Text, "(%d, %d): %06X and %06X", X, Y, A.At(X, Y), B.At(X, Y));
        return Text;
      }
  return {};
}

}  // namespace vcltest
