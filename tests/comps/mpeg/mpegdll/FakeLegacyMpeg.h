#pragma once
// What the test library of the legacy decoder kind records, per loaded copy. The library
// stands in for the legacy layer III libraries ("mpeg..." names) and the layer II
// conversion library ("Func0", "Func10".."Func23"), which cannot run here.
#include <cstdint>

struct TFakeLegacyState {
  // Layer III entry points.
  int32_t Inits, Opens, Closes, Dones, Frames;
  uint32_t LastMono;
  int32_t Buffered;  // bytes fed and not yet decoded
  int32_t EndOfInput;
  void* LastRecord;
  // Layer II entry points.
  int32_t LibInits, News, Deletes, Analyses, Transforms;
};
using TFakeLegacyStateProc = TFakeLegacyState* (*)();

// The fake layer II stream: frames of FakeL2FrameBytes bytes, each starting 0xFF 0xFD,
// byte 2 the mode; each decodes to FakeL2FrameOut bytes of its own byte 3.
constexpr int32_t FakeL2FrameBytes = 8;
constexpr int32_t FakeL2FrameOut = 16;
