// Bitmap resources made into bitmaps.
#include <cstring>
#include <vector>

#include "gdi/Gdi.h"
#include "win/Resources.h"

// The resource holds a DIB without its file header: info header, palette, then rows. Each part is
// checked against the resource's size before it is copied into a new DIB section, so the bitmap no
// longer needs the resource afterwards. Anything but an uncompressed 8-bit or 24-bit image gives
// null.
HBITMAP LoadBitmap(HINSTANCE Instance, LPCSTR Name) {
  HINSTANCE module = Instance ? Instance : HInstance();
  HRSRC info = FindResource(module, Name, RT_BITMAP);
  if (!info) return nullptr;
  auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(module, info)));
  DWORD size = SizeofResource(module, info);
  BITMAPINFOHEADER header;
  if (!data || size < sizeof(header)) return nullptr;
  std::memcpy(&header, data, sizeof(header));
  if (header.biSize < sizeof(header) || header.biCompression != 0 || header.biWidth <= 0 || header.biHeight == 0 ||
      (header.biBitCount != 8 && header.biBitCount != 24) || header.biWidth > 0x8000 || header.biHeight > 0x8000 ||
      header.biHeight < -0x8000)
    return nullptr;
  size_t colours = header.biBitCount == 8 ? (header.biClrUsed ? header.biClrUsed : 256) : 0;
  if (colours > 256) return nullptr;
  // Rows are padded to whole 32-bit words: 5 pixels of 24 bits make 120 bits, which take (120 +
  // 31) / 32 * 4 = 16 bytes.
  size_t stride = (size_t(header.biWidth) * header.biBitCount + 31) / 32 * 4;
  size_t rows = size_t(header.biHeight < 0 ? -int64_t(header.biHeight) : header.biHeight);
  size_t bitsAt = header.biSize + colours * 4;
  if (size < bitsAt || size - bitsAt < stride * rows) return nullptr;
  std::vector<uint8_t> infoBytes(sizeof(BITMAPINFOHEADER) + 256 * 4);
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biClrUsed = DWORD(colours);
  std::memcpy(infoBytes.data(), &header, sizeof(header));
  // biSize was overwritten above, so the palette's place is worked out from bitsAt, which still
  // reflects the header size stored in the resource.
  std::memcpy(infoBytes.data() + sizeof(header), data + (bitsAt - colours * 4), colours * 4);
  void* bits = nullptr;
  HBITMAP bitmap =
      CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(infoBytes.data()), DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap || !bits) return bitmap;
  std::memcpy(bits, data + bitsAt, stride * rows);
  return bitmap;
}

HBITMAP LoadBitmapA(HINSTANCE Instance, LPCSTR Name) { return LoadBitmap(Instance, Name); }
