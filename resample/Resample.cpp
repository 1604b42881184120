#include "Resample.h"

#include <new>

#include "ResampleCore.h"
#include "ResampleTable.h"

namespace {

// One context per ring. The fields a call writes are copies of its arguments: nothing carries
// from one call to the next.
struct ResampleContext {
  virtual ~ResampleContext() = default;
  const int16_t* Coefficients = resample::Coefficients.data();
  const int16_t* Deltas = resample::Deltas.data();
  int32_t WingLength = resample::WingLength;
  int32_t FilterStep = 0;  // table step per input frame, in 1/128 entries
  int32_t Channels = 0;
  int32_t Direction = 1;
  int32_t RingLength = 0;
  int64_t Position = 0;
};

}  // namespace

RESAMPLE_API int32_t ResampleCreateInstance(void** Context, int32_t RingFrames) {
  if (!Context) return RESAMPLE_ERR_NOMEM;
  ResampleContext* C = new (std::nothrow) ResampleContext;
  if (!C) return RESAMPLE_ERR_NOMEM;
  C->RingLength = RingFrames;
  *Context = C;
  return 0;
}

RESAMPLE_API int32_t ResampleProcess(void* Context, const int16_t* Ring, int64_t* Position, int32_t* Out, int32_t Step,
                                     int32_t Direction, int32_t Channels) {
  auto* C = static_cast<ResampleContext*>(Context);
  if (!C || !Position) return 0;
  const int64_t Pos = *Position;
  C->Channels = Channels;
  C->Direction = Direction == 1 ? 1 : -1;
  C->Position = Pos;
  C->FilterStep = resample::Interpolate(Ring, C->RingLength, Pos, Step, Channels, Out);
  return 0;
}

RESAMPLE_API int32_t ResampleDestroyInstance(void* Context) {
  delete static_cast<ResampleContext*>(Context);
  return 0;
}
