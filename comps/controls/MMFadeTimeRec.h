#pragma once
// The cross-fade setting the fade-time control shows and a title record keeps: the fade
// time in milliseconds and four points in per mille of it.
#include <cstdint>

struct TMMFadeTimeRec {
  int32_t FadeTime = 0;      // ms
  int32_t FadeOutStart = 0;  // per mille of FadeTime
  int32_t FadeOutEnd = 0;
  int32_t FadeInStart = 0;
  int32_t FadeInEnd = 0;
};
