// Engine A's block switching: steps from silence to a loud signal in each short block of a
// granule, at 44100 and 22050 Hz, silence, a fall alone, and the modes read from the
// registry when a control is created.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "enca/psy/psy_chan.h"
#include "enca/psy/psy_conf.h"
#include "enca/psycommon/registry.h"

namespace {

// Silence, then loud noise from sample Step on (or loud noise, then silence).
std::vector<float> StepSignal(int32_t granules, int64_t step, bool fall = false) {
  std::mt19937 g(11);
  std::uniform_real_distribution<float> d(-12000, 12000);
  std::vector<float> x(size_t(576 * granules));
  for (size_t t = 0; t < x.size(); ++t) {
    const float v = d(g);
    x[t] = (int64_t(t) >= step) != fall ? v : 0.0f;
  }
  return x;
}

std::vector<int32_t> BlockTypes(float rate, const std::vector<float>& x) {
  PsyConf* conf = nullptr;
  PsyChannel* ch = nullptr;
  EXPECT_EQ(CreatePsyConf(&conf, rate, 64000, false), nullptr);
  EXPECT_EQ(CreatePsyChannel(&ch, conf), nullptr);
  std::vector<int32_t> types;
  for (size_t g = 0; g + 576 <= x.size(); g += 576) {
    AdvancePsyChannel(ch, x.data() + g);
    types.push_back(GetPsyChannelBlockType(ch));
  }
  DeletePsyChannel(ch);
  DeletePsyConf(conf);
  return types;
}

TEST(EncaBlockSwitch, StepsAndSilence) {
  // The short blocks of granule g (first sample s = 576 g) cover s - 304 .. s - 48,
  // s - 112 .. s + 144 and s + 80 .. s + 336. Each step lies where the block before it
  // sees nothing of the loud signal and the block itself mostly sees it.
  const int64_t s = 576 * 6;
  const struct {
    float Rate;
    int64_t Step;
    std::vector<int32_t> Types;  // granules 5 .. 10
  } rows[] = {
      // Block 0: start, short, stop, normal.
      {44100, s - 235, {0, 1, 2, 3, 0, 0}},
      // Block 1: its attack is carried into the next granule.
      {44100, s - 43, {0, 1, 2, 2, 3, 0}},
      // Block 2 at 22050 Hz counts only in the next granule.
      {22050, s + 149, {0, 0, 1, 2, 3, 0}},
      // Block 2 at 44100 Hz counts at once and is carried as well.
      {44100, s + 149, {0, 1, 2, 2, 3, 0}},
  };
  for (const auto& r : rows) {
    const std::vector<int32_t> t = BlockTypes(r.Rate, StepSignal(12, r.Step));
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(t[i], 0) << r.Rate << " " << r.Step << " " << i;
    for (size_t i = 0; i < r.Types.size(); ++i)
      EXPECT_EQ(t[5 + i], r.Types[i]) << r.Rate << " " << r.Step << " granule " << 5 + i;
    for (size_t i = 11; i < t.size(); ++i) EXPECT_EQ(t[i], 0) << "steady: " << i;
  }
  // Silence stays normal. A signal loud from the start is an attack on the zeros before it;
  // once that has passed, its fall to silence changes nothing.
  for (int32_t v : BlockTypes(44100, std::vector<float>(576 * 8, 0.0f))) EXPECT_EQ(v, 0);
  const std::vector<int32_t> fall = BlockTypes(44100, StepSignal(12, s - 235, true));
  EXPECT_EQ(fall[0], 1);
  for (size_t i = 4; i < fall.size(); ++i) EXPECT_EQ(fall[i], 0) << i;
}

TEST(EncaBlockSwitch, ModesFromTheRegistry) {
  const std::vector<float> x = StepSignal(10, 576 * 6 - 235);
  for (int32_t mode : {1, 2}) {
    ASSERT_EQ(PrmInit(), PRM_OK);
    ASSERT_EQ(PrmSetParam("blm", mode == 1 ? "1" : "2"), PRM_OK);
    const std::vector<int32_t> t = BlockTypes(44100, x);
    PrmDone();
    for (int32_t v : t) EXPECT_EQ(v, mode == 1 ? 0 : 2) << mode;
  }
  // Without the registry the control is automatic again.
  EXPECT_EQ(BlockTypes(44100, x)[6], 1);
}

TEST(EncaBlockSwitch, AgreedTypeIsFedBack) {
  PsyConf* conf = nullptr;
  PsyChannel* ch = nullptr;
  ASSERT_EQ(CreatePsyConf(&conf, 44100, 64000, false), nullptr);
  ASSERT_EQ(CreatePsyChannel(&ch, conf), nullptr);
  const std::vector<float> quiet(576, 0.0f);
  AdvancePsyChannel(ch, quiet.data());
  // The other channel had an attack: the pair agreed on a start block.
  SetPsyChannelBlockType(ch, 1);
  AdvancePsyChannel(ch, quiet.data());
  EXPECT_EQ(GetPsyChannelBlockType(ch), 1) << "a start block without attack is left as it is";
  SetPsyChannelBlockType(ch, 2);
  AdvancePsyChannel(ch, quiet.data());
  EXPECT_EQ(GetPsyChannelBlockType(ch), 3);
  AdvancePsyChannel(ch, quiet.data());
  EXPECT_EQ(GetPsyChannelBlockType(ch), 0);
  DeletePsyChannel(ch);
  DeletePsyConf(conf);
}

}  // namespace
