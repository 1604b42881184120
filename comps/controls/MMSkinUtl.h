#pragma once
// What the skinned controls share: double buffers whose lower half keeps the picture under
// the control, text drawn the way a disabled control draws it, and the thread that may
// repaint through the window's paint cycle.
#include <cstdint>
#include <mutex>
#include <string>
#include <type_traits>

#include "vcl/Graphics.h"

// A setter's store under the control's state lock; the control is invalidated (outside the
// lock) only when the value changed.
template <typename TSelf, typename T>
void StoreAndInvalidate(TSelf* Self, std::recursive_mutex& Lock, T& Field, const std::type_identity_t<T>& Value) {
  {
    std::lock_guard<std::recursive_mutex> G(Lock);
    if (Field == Value) return;
    Field = Value;
  }
  Self->Invalidate();
}

// True on the thread that owns the windows (the main thread).
bool OnMainThread();

// A bitmap of W x 2 * H; nil when it would be larger than the platform's largest bitmap
// (the control then draws straight onto its canvas) or has no size.
TBitmap* NewDoubleBuffer(int32_t W, int32_t H);
// Frees Buffer and makes it anew for the size (nil when it does not fit).
void RenewDoubleBuffer(TBitmap*& Buffer, int32_t W, int32_t H);
// Copies the control's picture (what its canvas shows at (0, 0, W, H)) into the lower half.
void SaveBackground(TCanvas* Canvas, TBitmap* Buffer, int32_t W, int32_t H);
// The lower half copied to the upper half: a fresh frame over the saved background.
void StartFrame(TBitmap* Buffer, int32_t W, int32_t H);
// The upper half drawn at (0, 0) of Canvas (the lower half falls outside the control).
void ShowFrame(TCanvas* Canvas, TBitmap* Buffer, int32_t W, int32_t H);

// DrawText in the canvas's font with Color; disabled: once in the highlight colour one
// pixel down and right, then in the shadow colour in place. The brush is left clear.
void DrawControlText(TCanvas* Canvas, const std::string& Text, TRect R, UINT Flags, bool Enabled, TColor Color);
