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

// The scroll of a label's caption (the bitmap label, the LED label): the character shown
// first (Current) and the one each pass starts from (Start), 0 to the caption's length,
// kept under the label's state lock.
struct TMMCaptionScroll {
  int32_t Start = 0;
  int32_t Current = 0;
  // Values below 0, above the caption's Length or equal are ignored (false).
  bool SetCurrent(int32_t Value, int32_t Length) {
    if (Value < 0 || Value == Current || Value > Length) return false;
    Current = Value;
    return true;
  }
  bool SetStart(int32_t Value, int32_t Length) {
    if (Value < 0 || Value == Start || Value > Length) return false;
    Start = Current = Value;
    return true;
  }
  // One step of a pass (Left: toward the caption's end).
  void Step(bool Left) { Current += Left ? 1 : -1; }
  // Whether the pass has reached its end; it then starts over when Again.
  bool Ended(bool Left, int32_t Length, bool Again) {
    const bool End = Left ? Current >= Length : Current <= 0;
    if (End && Again) Current = Start;
    return End;
  }
};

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
