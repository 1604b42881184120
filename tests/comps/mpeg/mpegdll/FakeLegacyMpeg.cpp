// A test library of the legacy MPEG decoder kind: the six "mpeg..." entry points of a
// layer III library and the "Func" entry points of a layer II conversion library. Each
// loaded copy has its own state, as each private copy of a real one would.
#include <algorithm>
#include <cstring>

#include "FakeLegacyMpeg.h"
#include "mpeg/dll/L2DecDLL.h"

// Keeps one record of calls per loaded library and does just enough decoding for a test to follow
// bytes in and frames out. The layer III functions hold only a count of bytes: feeding raises it,
// a frame takes 100 off, opening clears it. The layer II functions keep their results in the
// object that Func10 makes and Func11 deletes. FakeState hands the record to the test, which looks
// it up by name, so the exports need C linkage.
#define FAKE_API extern "C" __attribute__((visibility("default")))

namespace {
TFakeLegacyState State;
struct TConv {
  int32_t Used = 0, Made = 0;
};
}  // namespace

FAKE_API TFakeLegacyState* FakeState() { return &State; }

FAKE_API int32_t mpegInit(void* Record) {
  ++State.Inits;
  State.LastRecord = Record;
  return 0;
}

FAKE_API int32_t mpegOpen(void*, const char* Name, uint32_t Mono) {
  ++State.Opens;
  State.LastMono = Mono;
  // A reopened decoder starts with no input and no end flag, while the counters run on across a
  // close and open.
  State.Buffered = 0;
  State.EndOfInput = 0;
  return std::strcmp(Name, "external://") == 0 ? 0 : 2;
}

// Every 100 bytes fed give one frame of 400 bytes of their value 1.
FAKE_API uint32_t mpegGetFrame(void*, void* Dest, int32_t Size, int32_t* Written, void*) {
  *Written = 0;
  // With 250 bytes fed, two frames come out; the 50 left give need-data, or EOF once the end was
  // signalled.
  if (State.Buffered < 100) return State.EndOfInput ? L3_SYNC_EOF : L3_SYNC_NEED_DATA;
  const int32_t n = std::min(Size, 400);
  std::memset(Dest, 1, size_t(n));
  *Written = n;
  State.Buffered -= 100;
  ++State.Frames;
  return 0;
}

FAKE_API int32_t mpegCommand(void*, uint32_t Command, const void*, int32_t Length, int32_t* Result) {
  if (Command == MPEG_CMD_FEED) {
    // Takes only what fits: with 4000 bytes held, a feed of 200 is accepted as 96.
    const int32_t n = std::min(Length, 4096 - State.Buffered);
    State.Buffered += n;
    *Result = n;
  } else if (Command == MPEG_CMD_GET_FREE_SPACE) {
    *Result = 4096 - State.Buffered;
  } else if (Command == MPEG_CMD_END_OF_INPUT) {
    State.EndOfInput = 1;
  }
  return 0;
}

FAKE_API int32_t mpegClose(void*) {
  ++State.Closes;
  return 0;
}

FAKE_API int32_t mpegDone(void*) {
  ++State.Dones;
  return 0;
}

FAKE_API int32_t Func0(void*) {
  ++State.LibInits;
  return 1;
}
FAKE_API void* Func10() {
  ++State.News;
  return new TConv;
}
FAKE_API int32_t Func11(void* Mpeg) {
  ++State.Deletes;
  delete static_cast<TConv*>(Mpeg);
  return 0;
}
FAKE_API int32_t Func12(void*, const void* Data, int32_t Length, TL2StreamDesc* Desc) {
  ++State.Analyses;
  const auto* p = static_cast<const uint8_t*>(Data);
  // The length is tested first, so p[0] to p[2] lie within the data.
  if (Length < 3 || p[0] != 0xFF || p[1] != 0xFD) return 1;
  *Desc = TL2StreamDesc();
  Desc->Version = 1;
  Desc->Layer = 2;
  Desc->SampleRate = 44100;
  Desc->Mode = p[2];
  Desc->FrameLength = FakeL2FrameBytes;
  return 0;
}
FAKE_API int32_t Func13(void*, const TL2StreamDesc*) { return 0; }
FAKE_API int32_t Func14(void*, TL2StreamDesc*) { return 0; }
FAKE_API int32_t Func15(void*, int32_t, int32_t, int32_t) { return 0; }
FAKE_API int32_t Func16(void*, int32_t*, int32_t*, int32_t*) { return 0; }
FAKE_API int32_t Func17(void*) { return FakeL2FrameBytes; }
FAKE_API int32_t Func18(void*) { return 0; }
FAKE_API int32_t Func19(void* Mpeg, const void* Source, int32_t Length, void* Dest, int32_t DestLength) {
  ++State.Transforms;
  auto* c = static_cast<TConv*>(Mpeg);
  const auto* p = static_cast<const uint8_t*>(Source);
  // Cleared before the checks, so after a refused call Func21 and Func22 report 0, not the
  // previous frame's counts.
  c->Used = c->Made = 0;
  if (Length < FakeL2FrameBytes || p[0] != 0xFF || p[1] != 0xFD || DestLength < FakeL2FrameOut) return 1;
  std::memset(Dest, p[3], FakeL2FrameOut);
  c->Used = FakeL2FrameBytes;
  c->Made = FakeL2FrameOut;
  return 0;
}
FAKE_API int32_t Func20(void*) { return 0; }
FAKE_API int32_t Func21(void* Mpeg) { return static_cast<TConv*>(Mpeg)->Used; }
FAKE_API int32_t Func22(void* Mpeg) { return static_cast<TConv*>(Mpeg)->Made; }
FAKE_API const char* Func23(int32_t) { return "fake"; }
