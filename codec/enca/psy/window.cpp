/*
 * Builds a table of window values once, so that ApplyWindow only has to multiply a frame of at
 * least N floats in place.
 */
#include "window.h"

#include <cstddef>
#include <new>

#include "calcwindow.h"

ErrorRecord* CreateWindow(Window** Out, int32_t Type, int32_t N) {
  if (Out) *Out = nullptr;
  if (!Out || N < 1) return ENCA_ERROR("invalid function parameters");
  if (Type != 0 && Type != 2) return ENCA_ERROR("CalculateWindow() called with invalid window type");
  auto* w = new (std::nothrow) Window{nullptr, N};
  if (w) w->Values = new (std::nothrow) float[size_t(N)]();
  if (!w || !w->Values) {
    // Reached with a null w or null Values; DeleteWindow copes with both.
    DeleteWindow(w);
    return ENCA_ERROR("out of memory");
  }
  CalculateWindow(w->Values, N, Type);
  *Out = w;
  return nullptr;
}

void DeleteWindow(Window* W) {
  if (!W) return;
  delete[] W->Values;
  delete W;
}

void ApplyWindow(const Window* W, float* Frame) {
  const float* v = W->Values;
  for (int32_t i = 0, n = W->N; i < n; ++i) Frame[i] *= v[i];
}
