/*
 * Builds the global memory blocks behind device-independent bitmaps: a 256-entry palette, and a
 * bitmap header with colour slots and optional room for pixels. DIBStaticColors feeds the palette
 * when the screen has none of its own to read, DIBStandardColors the colour slots of the header.
 * The finished blocks pass to the caller, who frees them.
 */
#include "MMDIB.h"

#include <algorithm>

#include "core/MMUtils.h"
#include "rtl/LittleEndian.h"
#include "rtl/SysUtils.h"
#include "win/Windows.h"

// An 8-bit block of CreateBitmapInfo without pixels gives 40 + 0 + 4 x 256 = 1064, its whole
// length; a 24-bit one gives 40, as its biClrUsed is 0.
uint32_t DIBTotalSize(const void* Header) {
  if (!Header) return 0;
  const auto* h = static_cast<const unsigned char*>(Header);
  // biSize at 0, biSizeImage at 20, biClrUsed at 32.
  return GetLE32(h) + GetLE32(h + 20) + 4 * GetLE32(h + 32);
}

const PALETTEENTRY DIBStaticColors[20] = {
    {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},   {0, 0, 128, 0},
    {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0}, {192, 220, 192, 0}, {166, 202, 240, 0},
    {255, 251, 240, 0}, {160, 160, 164, 0}, {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},
    {255, 255, 0, 0},   {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0}};

// The bytes run blue, green, red here, the reverse of DIBStaticColors: {0, 0, 128, 0} is dark red.
const RGBQUAD DIBStandardColors[16] = {{0, 0, 0, 0},       {0, 0, 128, 0},   {0, 128, 0, 0},   {0, 128, 128, 0},
                                       {128, 0, 0, 0},     {128, 0, 128, 0}, {128, 128, 0, 0}, {192, 192, 192, 0},
                                       {128, 128, 128, 0}, {0, 0, 255, 0},   {0, 255, 0, 0},   {0, 255, 255, 0},
                                       {255, 0, 0, 0},     {255, 0, 255, 0}, {255, 255, 0, 0}, {255, 255, 255, 0}};

LOGPALETTE* CreateSystemPalette() {
  auto* Pal = static_cast<LOGPALETTE*>(GlobalBlockAlloc(8 + 256 * 4));
  Pal->palVersion = 0x300;
  Pal->palNumEntries = 256;
  PALETTEENTRY* E = Pal->palPalEntry;
  HDC Screen = GetDC(nullptr);
  if ((GetDeviceCaps(Screen, RASTERCAPS) & RC_PALETTE) && GetDeviceCaps(Screen, NUMCOLORS) <= 256) {
    GetSystemPaletteEntries(Screen, 0, 10, E);
    GetSystemPaletteEntries(Screen, 246, 10, E + 246);
    for (int32_t I : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255}) E[I].peFlags = 0;
  } else {
    std::copy(DIBStaticColors, DIBStaticColors + 10, E);
    std::copy(DIBStaticColors + 10, DIBStaticColors + 20, E + 246);
  }
  ReleaseDC(nullptr, Screen);
  return Pal;
}

BITMAPINFO* CreateBitmapInfo(int32_t Bits, int32_t Orientation, int32_t Width, int32_t Height, bool WithImageSize) {
  Width = std::max(Width, 1);
  Height = std::max(Height, 1);
  if (Bits > 8 && Bits != 24) Bits = 24;
  // Rows are padded to 4 bytes: 5 pixels of 8 bits are 40 bits, and (40 + 31) / 32 x 4 = 8 bytes.
  // A size that does not fit 32 bits together with the 1064 bytes in front raises before the
  // narrowing cast.
  int64_t ImageSize = WithImageSize ? (int64_t(Width) * Bits + 31) / 32 * 4 * Height : 0;
  if (ImageSize > int64_t(UINT32_MAX) - 1064) throw EOutOfMemory(SOutOfMemory);
  auto* Info = static_cast<BITMAPINFO*>(GlobalBlockAlloc(uint32_t(40 + 1024 + ImageSize)));
  BITMAPINFOHEADER& H = Info->bmiHeader;
  H.biSize = 40;
  H.biWidth = Width;
  H.biHeight = Height * Orientation;
  H.biPlanes = 1;
  H.biBitCount = WORD(Bits);
  H.biCompression = BI_RGB;
  H.biSizeImage = uint32_t(ImageSize);
  H.biClrUsed = Bits == 4 ? 16 : Bits == 8 ? 256 : 0;
  auto* Colors = reinterpret_cast<RGBQUAD*>(reinterpret_cast<uint8_t*>(Info) + 40);
  for (uint32_t I = 0; I < H.biClrUsed; ++I) Colors[I] = DIBStandardColors[I % 16];
  return Info;
}
