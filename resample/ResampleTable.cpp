#include "ResampleTable.h"

namespace resample {

namespace {

constexpr Table Generated = MakeCoefficients();

constexpr bool PhaseSumsNearUnity(const Table& Coef) {
  for (int32_t P = 0; P < EntriesPerFrame; ++P) {
    const int32_t Sum = PhaseSum(Coef, P);
    if (Sum < 32768 - PhaseSumTolerance || Sum > 32768 + PhaseSumTolerance) return false;
  }
  return true;
}
// A constant input must come out at the same level whatever its fraction of a frame.
static_assert(PhaseSumsNearUnity(Generated));

}  // namespace

constinit const Table Coefficients = Generated;
constinit const Table Deltas = MakeDeltas(Generated);

}  // namespace resample
