// Engine A's small pieces: the circular float buffer, the frame FIFO, the analysis window,
// the perceptual entropy estimate of a scalefactor band, the stable index sort and the
// quantiser's 3/4 power.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "enca/mathlib/aux_func.h"
#include "enca/psy/calcwindow.h"
#include "enca/psy/window.h"
#include "enca/psycommon/fifo_buf.h"

namespace {

std::string ContainersMessage(ErrorRecord* e) {
  char b[512] = {};
  GetEncoderErrorText(e, "%e", sizeof b, b);
  DeleteError(e);
  return b;
}

TEST(EncaContainers, CircularBuffer) {
  FloatModuleBuffer* b = CreateFloatModuleBuffer(5);
  ASSERT_NE(b, nullptr);
  const float a[] = {1, 2, 3, 4, 5, 6, 7};
  WriteFloatModuleBuffer(b, a, 3);
  WriteFloatModuleBuffer(b, a + 3, 4);  // wraps: the ring holds 6 7 3 4 5, write position 2
  EXPECT_EQ(b->WritePos, 2);
  float out[5] = {};
  // A delay of the whole size reads from the write position: the oldest sample first.
  ASSERT_TRUE(ReadFloatModuleBuffer(b, out, 5, 5));
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(out[i], 3 + i) << i;
  ASSERT_TRUE(ReadFloatModuleBuffer(b, out, 2, 2));
  EXPECT_EQ(out[0], 6);
  EXPECT_EQ(out[1], 7);
  EXPECT_EQ(b->WritePos, 2) << "reading moves nothing";
  // Delay or count beyond the size are refused and copy nothing.
  out[0] = -1;
  EXPECT_FALSE(ReadFloatModuleBuffer(b, out, 6, 1));
  EXPECT_FALSE(ReadFloatModuleBuffer(b, out, 1, 6));
  EXPECT_FALSE(ReadFloatModuleBuffer(b, out, 1, -1));
  EXPECT_EQ(out[0], -1);
  WriteZerosFloatModuleBuffer(b, 4);
  ASSERT_TRUE(ReadFloatModuleBuffer(b, out, 5, 5));
  const float want[] = {7, 0, 0, 0, 0};
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(out[i], want[i]) << i;
  // The read cursor walks on its own.
  ASSERT_TRUE(ReadNextFloatModuleBuffer(b, out, 4));
  ASSERT_TRUE(ReadNextFloatModuleBuffer(b, out, 3));
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 7);
  EXPECT_EQ(b->ReadPos, 2);
  DeleteFloatModuleBuffer(b);
  EXPECT_EQ(CreateFloatModuleBuffer(0), nullptr);
  DeleteFloatModuleBuffer(nullptr);
}

TEST(EncaContainers, FrameFifo) {
  FifoBuffer* f = nullptr;
  EXPECT_EQ(ContainersMessage(CreateFifoBuffer(&f, 0, 4)), "invalid function parameters");
  EXPECT_EQ(ContainersMessage(CreateFifoBuffer(&f, 3, 0)), "invalid function parameters");
  EXPECT_EQ(f, nullptr);
  ASSERT_EQ(CreateFifoBuffer(&f, 3, 2), nullptr);
  EXPECT_EQ(GetFifoBufferFrame(f, 0), nullptr);
  const float a[] = {1, 2}, b[] = {3, 4};
  EXPECT_EQ(PushFifoBuffer(f, a), 1);
  EXPECT_EQ(PushFifoBufferValue(f, 9), 1);
  EXPECT_EQ(GetFifoBufferFrame(f, 2), nullptr) << "i equal to the frames pushed";
  EXPECT_EQ(GetFifoBufferFrame(f, 0)[1], 9);
  EXPECT_EQ(GetFifoBufferFrame(f, 1)[0], 1);
  float* oldest = GetFifoBufferFrame(f, 1);
  EXPECT_EQ(PushFifoBuffer(f, b), 1);
  EXPECT_EQ(PushFifoBufferZero(f), 1);  // the frame {1, 2} is overwritten in place
  EXPECT_EQ(f->Pushed, 3);
  EXPECT_EQ(GetFifoBufferFrame(f, 0), oldest) << "the oldest frame's memory becomes the newest";
  EXPECT_EQ(GetFifoBufferFrame(f, 0)[0], 0);
  EXPECT_EQ(GetFifoBufferFrame(f, 1)[1], 4);
  EXPECT_EQ(GetFifoBufferFrame(f, 2)[0], 9);
  EXPECT_EQ(GetFifoBufferFrame(f, 3), nullptr);
  EXPECT_EQ(GetFifoBufferFrame(f, -1), nullptr);
  DeleteFifoBuffer(f);
  DeleteFifoBuffer(nullptr);
}

TEST(EncaContainers, AnalysisWindow) {
  float v[4] = {};
  ASSERT_EQ(CalculateWindow(v, 4, 0), 1);
  const double s1 = std::pow(std::sin(M_PI / 8), 2), s3 = std::pow(std::sin(3 * M_PI / 8), 2);
  EXPECT_FLOAT_EQ(v[0], float(s1));
  EXPECT_FLOAT_EQ(v[1], float(s3));
  EXPECT_FLOAT_EQ(v[2], float(s3));
  EXPECT_FLOAT_EQ(v[3], float(s1));
  float u[4] = {7, 7, 7, 7};
  EXPECT_EQ(CalculateWindow(u, 4, 1), 0) << "reported, not ended";
  EXPECT_EQ(u[0], 7);

  Window* w = nullptr;
  EXPECT_EQ(ContainersMessage(CreateWindow(&w, 3, 256)), "CalculateWindow() called with invalid window type");
  EXPECT_EQ(w, nullptr);
  ASSERT_EQ(CreateWindow(&w, 2, 4), nullptr);
  float frame[4] = {2, 2, 2, 2};
  ApplyWindow(w, frame);
  EXPECT_FLOAT_EQ(frame[0], float(2 * s1));
  EXPECT_FLOAT_EQ(frame[1], float(2 * s3));
  DeleteWindow(w);
}

TEST(EncaContainers, SfbPeEstimate) {
  float pe = -1;
  const float x[] = {4, 1, -8, 0.5f};
  // Width 4, threshold 16: r = x^2 / 4 = 4, 0.25, 16, 0.0625; the two above 1 give
  // (1 + 2/2) + (1 + 4/2).
  ASSERT_EQ(SfbPeEstimate(x, 16, 4, &pe), nullptr);
  EXPECT_FLOAT_EQ(pe, 5);
  // r capped at 1e9.
  const float big[] = {1e6f};
  ASSERT_EQ(SfbPeEstimate(big, 1, 1, &pe), nullptr);
  EXPECT_FLOAT_EQ(pe, float(1 + std::log2(1e9) / 2));
  EXPECT_EQ(ContainersMessage(SfbPeEstimate(x, 1.1754944e-38f, 4, &pe)), " threshold <= FLT_MIN");
  EXPECT_EQ(ContainersMessage(SfbPeEstimate(x, NAN, 4, &pe)), " threshold <= FLT_MIN");
  EXPECT_EQ(ContainersMessage(SfbPeEstimate(x, 1, 0, &pe)), " zero sfb width");
}

TEST(EncaContainers, SortIndicesByValue) {
  const float v[] = {3, 1, 2, 1, -5, 3};
  int32_t idx[6] = {};
  SortIndicesByValue(v, idx, 6);
  const int32_t want[] = {4, 1, 3, 2, 0, 5};  // ties keep their order
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(idx[i], want[i]) << i;
  SortIndicesByValue(v, idx, 0);
}

// The power must be the very float the double power rounds to, for every input: a sweep
// through the bit patterns of all finite floats of both signs, exact fourth powers, the
// subnormals and the ends of the range.
TEST(EncaContainers, AbsPow34IsTheRoundedPower) {
  std::vector<float> x;
  for (uint64_t u = 0; u < 0x7F800000u; u += 613) {
    float f;
    const uint32_t b = uint32_t(u);
    std::memcpy(&f, &b, sizeof f);
    x.push_back(f);
    x.push_back(-f);
  }
  for (int32_t t = 0; t <= 181; ++t) x.push_back(float(t) * float(t) * float(t) * float(t));
  const float lim = std::numeric_limits<float>::max(), tiny = std::numeric_limits<float>::denorm_min();
  for (float f : {0.0f, -0.0f, tiny, 1e-38f, 1.0f, 8191.0f, lim, -lim, std::numeric_limits<float>::infinity()})
    x.push_back(f);
  std::vector<float> y(x.size());
  AbsPow34(x.data(), y.data(), int32_t(x.size()));
  for (size_t i = 0; i < x.size(); ++i) {
    const float want = float(std::pow(std::fabs(double(x[i])), 0.75));
    ASSERT_EQ(std::memcmp(&y[i], &want, sizeof want), 0) << x[i] << ": " << y[i] << " against " << want;
  }
  EXPECT_EQ(y[x.size() - 9 + 4], 1.0f);
  const float nan = std::nanf("");
  float out = 0;
  AbsPow34(&nan, &out, 1);
  EXPECT_TRUE(std::isnan(out));
}

}  // namespace
