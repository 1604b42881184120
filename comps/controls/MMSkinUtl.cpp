/*
 * Keeps a bitmap twice the control's height: SaveBackground fills the lower half, StartFrame
 * copies it up before a frame is drawn, and ShowFrame puts the upper half on the canvas. These
 * three do nothing without a buffer.
 */
#include "MMSkinUtl.h"

#include "win/Threads.h"

bool OnMainThread() { return GetCurrentThreadId() == MainThreadID; }

namespace {

// The platform's largest bitmap.
constexpr int64_t MaxBufferPixels = int64_t(1) << 28;

}  // namespace

TBitmap* NewDoubleBuffer(int32_t W, int32_t H) {
  // Widened to 64 bits first, since W * 2 * H can exceed 32 bits.
  if (W <= 0 || H <= 0 || int64_t(W) * 2 * H > MaxBufferPixels) return nullptr;
  auto* B = new TBitmap;
  B->SetSize(W, 2 * H);
  return B;
}

void RenewDoubleBuffer(TBitmap*& Buffer, int32_t W, int32_t H) {
  delete Buffer;
  // Cleared before allocating, so that an exception does not leave the caller pointing at a freed
  // bitmap.
  Buffer = nullptr;
  Buffer = NewDoubleBuffer(W, H);
}

void SaveBackground(TCanvas* Canvas, TBitmap* Buffer, int32_t W, int32_t H) {
  if (!Buffer) return;
  Buffer->Canvas()->SetCopyMode(cmSrcCopy);
  Buffer->Canvas()->CopyRect(TRect{0, H, W, 2 * H}, Canvas, TRect{0, 0, W, H});
}

void StartFrame(TBitmap* Buffer, int32_t W, int32_t H) {
  if (!Buffer) return;
  TCanvas* C = Buffer->Canvas();
  C->SetCopyMode(cmSrcCopy);
  C->CopyRect(TRect{0, 0, W, H}, C, TRect{0, H, W, 2 * H});
}

void ShowFrame(TCanvas* Canvas, TBitmap* Buffer, int32_t W, int32_t H) {
  if (!Buffer) return;
  Canvas->SetCopyMode(cmSrcCopy);
  Canvas->CopyRect(TRect{0, 0, W, H}, Buffer->Canvas(), TRect{0, 0, W, H});
}

void DrawControlText(TCanvas* Canvas, const std::string& Text, TRect R, UINT Flags, bool Enabled, TColor Color) {
  Canvas->Brush()->SetStyle(bsClear);
  if (!Enabled) {
    RECT Shifted{R.left + 1, R.top + 1, R.right + 1, R.bottom + 1};
    Canvas->Font()->SetColor(clBtnHighlight);
    // Drawn first, so the text in place covers the highlight where they overlap.
    DrawText(Canvas->Handle(), Text.c_str(), int32_t(Text.size()), &Shifted, Flags);
    Color = clBtnShadow;
  }
  Canvas->Font()->SetColor(Color);
  RECT Place = R;
  DrawText(Canvas->Handle(), Text.c_str(), int32_t(Text.size()), &Place, Flags);
}
