#pragma once
// The committed default skin as the skinned controls' tests use it: the list of the
// skinned controls beside the test programs (SKINS/Rudurerudo/controls.bml), its entries
// by name, and pictures a test draws itself for the shapes the skin does not hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "visual/MMBmpLst.h"
#include "win/Library.h"

namespace skin {

// The entries of controls.bml (its table, controls.txt, lists them).
enum : int32_t {
  PanelTile = 0,
  Button4 = 1,
  Button3 = 2,
  Button2 = 3,
  Icon = 4,
  Switch = 5,
  TrackLong = 6,
  TrackShort = 7,
  FaderLong = 8,
  FaderShort = 9,
  Thumb = 10,
  FaderCap = 11,
  Digits = 12,
  LabelFont = 13,
  CheckBox = 14,
  Grid = 15,
  Dial = 16,
  ScrollerBack = 17,
};

inline std::string SkinFolder() {
  return (std::filesystem::path(GetModuleFileName(nullptr)).parent_path() / "SKINS/Rudurerudo").string();
}

// The skin's list, owned by Owner.
inline TMMBitmapList* LoadSkin(TComponent* Owner) {
  auto* List = new TMMBitmapList(Owner);
  List->LoadFromFile(SkinFolder() + "/controls.bml");
  return List;
}

// A picture of a size, filled with one colour, the bottom-left pixel in another.
inline void Solid(TBitmap& B, int32_t W, int32_t H, TColor Fill, TColor Corner = clNone) {
  B.SetPixelFormat(pf24bit);
  B.SetSize(W, H);
  if (W <= 0 || H <= 0) return;
  B.Canvas()->Brush()->SetColor(Fill);
  B.Canvas()->FillRect(TRect{0, 0, W, H});
  if (Corner != clNone) B.Canvas()->SetPixels(0, H - 1, Corner);
}

// The colour of an entry's pixel, as the pictures hold it (0x00RRGGBB).
inline uint32_t EntryPixel(TMMBitmapList* List, int32_t Index, int32_t X, int32_t Y) {
  TColor C = List->GetBitmap(Index)->Canvas()->Pixels(X, Y);
  return (uint32_t(C & 0xFF) << 16) | (uint32_t(C) & 0xFF00) | ((uint32_t(C) >> 16) & 0xFF);
}

}  // namespace skin
