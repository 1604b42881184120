// Start and stop blocks with the mixed-block flag: only the lowest subbands change their
// window (to the normal one); the lines stay long, unreordered and fully alias-reduced.
// Checked against the plain model of the standard in Layer3MixedReference.h.
#include <cmath>

#include "Layer3MixedReference.h"
#include "QuilletTestSupport.h"

namespace {

TEST(QuilletMixedBlocks, StartAndStopMatchTheStandard) {
  const Layer3Ref::TStreamSpec specs[] = {
      {"MPEG-1 44100 Hz", 0, 0, 9}, {"MPEG-2 22050 Hz", 1, 0, 8}, {"MPEG-2.5 8000 Hz", 2, 2, 8}};
  for (const auto& s : specs) {
    SCOPED_TRACE(s.Name);
    HMP3DECODER h = nullptr;
    ASSERT_EQ(Quillet().Open(&h, 0, 0, 0), S_OK_);
    const TDecodeResult r = DecodeAll(h, Layer3Ref::Stream(s));
    Quillet().Close(h);
    const std::vector<double> ref = Layer3Ref::Decode();
    ASSERT_EQ(r.Pcm.size(), ref.size() * 2);
    EXPECT_EQ(r.Count(S_OK_), Layer3Ref::Granules().size() / (s.Version ? 1 : 2));
    int worst = 0;
    double peak = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
      int16_t ours;
      std::memcpy(&ours, &r.Pcm[2 * i], 2);
      const double want = std::clamp(std::nearbyint(ref[i] * 32768), -32768.0, 32767.0);
      worst = std::max(worst, int(std::fabs(ours - want)));
      peak = std::max(peak, std::fabs(want));
    }
    EXPECT_LE(worst, 1);
    EXPECT_GT(peak, 2000) << "the lines are loud enough to show a wrong window";
    EXPECT_LT(peak, 32767) << "and not clipped";
  }
}

}  // namespace
