// The gain control on level steps made by sox: the gain read from the meters closes
// each step with the attack and release times, in the exponential shape of its rates,
// and sox measures the same gain on the output.
#include <algorithm>
#include <cmath>
#include <memory>

#include "DspPeerSupport.h"
#include "dsp/MMAGC.h"

namespace {

using namespace dsp_peer;

class AGCPeer : public TPeerTest {};

constexpr int Rate = 44100, Attack = 200, Release = 500;

// The step between two steady gains at Step seconds: when 99 % of it is closed, and
// what is left of it after a fifth of the time, in linear gain. A reading is the lowest
// gain of its 10 ms block: a falling gain reaches it at the block's end, a rising one
// at its start.
struct TStep {
  double Closed99Ms;
  double LeftAtFifth;
};

TStep Measure(const std::vector<double>& GainDb, double Step, double TimeMs) {
  const size_t at = size_t(std::lround(Step * 100));
  const double from = std::pow(10, GainDb[at - 5] / 20), to = std::pow(10, GainDb[at + size_t(3 * TimeMs / 10)] / 20);
  const double shift = to < from ? 10 : 0;
  std::vector<double> ms, left;
  for (size_t b = at; b < at + size_t(2 * TimeMs / 10); ++b) {
    ms.push_back(double(b - at) * 10 + shift);
    left.push_back((std::pow(10, GainDb[b] / 20) - to) / (from - to));
  }
  auto when = [&](double Left) {
    for (size_t i = 1; i < ms.size(); ++i)
      if (left[i] <= Left) return ms[i - 1] + (ms[i] - ms[i - 1]) * (left[i - 1] - Left) / (left[i - 1] - left[i]);
    return -1.0;
  };
  auto value = [&](double Ms) {
    for (size_t i = 1; i < ms.size(); ++i)
      if (ms[i] >= Ms) return left[i - 1] + (left[i] - left[i - 1]) * (Ms - ms[i - 1]) / (ms[i] - ms[i - 1]);
    return -1.0;
  };
  return {when(0.01), value(TimeMs / 5)};
}

TEST_F(AGCPeer, LevelStepsCloseInTheirTimes) {
  const fs::path in = Path("steps.wav"), out = Path("steps-agc.wav");
  ASSERT_TRUE(Shell("sox -D -n -r 44100 -c 2 -b 16 " + Path("a.wav").string() + " synth 4 sine 1000 gain -30 && " +
                    "sox -D -n -r 44100 -c 2 -b 16 " + Path("b.wav").string() + " synth 4 sine 1000 gain -10 && " +
                    "sox -D -n -r 44100 -c 2 -b 16 " + Path("c.wav").string() + " synth 6 sine 1000 gain -30 && " +
                    "sox " + Path("a.wav").string() + " " + Path("b.wav").string() + " " + Path("c.wav").string() +
                    " " + in.string()));
  TWav wav = ReadWav(in);
  ASSERT_EQ(wav.Frames(), size_t(14 * Rate));

  std::unique_ptr<TMMAGC, TObjectDeleter> agc(new TMMAGC(nullptr));
  agc->SetPWaveFormat(&wav.Format);
  agc->SetTimes(0, Attack);
  agc->SetTimes(1, Release);
  agc->CalcGainTable();
  agc->OpenHistory(nullptr);
  agc->Start();
  // Write blocks of 4096 bytes; after each, the meters of the blocks it completed.
  std::vector<double> gainDb;
  const int32_t blockFrames = 441;
  for (size_t at = 0; at < wav.Samples.size(); at += 2048) {
    const int32_t bytes = int32_t(std::min<size_t>(2048, wav.Samples.size() - at) * 2);
    agc->ProcessBuffer(wav.Samples.data() + at, bytes, false);
    const int32_t done = int32_t((at * 2 + size_t(bytes)) / 4);
    while (int32_t(gainDb.size() + 1) * blockFrames <= done)
      gainDb.push_back(20 * std::log10(agc->GetMeter(2, int32_t(gainDb.size()) * blockFrames, true) / 32768.0));
  }
  WriteWav(out, wav.Format, wav.Samples);

  // −30 dBFS is lifted by 15 dB, −10 dBFS lowered by 5 dB.
  EXPECT_NEAR(gainDb[390], 15, 0.2);
  EXPECT_NEAR(gainDb[790], -5, 0.2);
  EXPECT_NEAR(gainDb[1390], 15, 0.2);
  // 99 % is closed within the time (the rates close it at 0.92 of it once the level
  // window has taken in the step), and about e^-1 of the step is left after a fifth.
  // The level window of 1000 frames (22.7 ms) holds the loud part for a while after a
  // fall: the release target settles about 20 ms late, which leaves 45.2 %.
  struct {
    const char* Name;
    double Step, TimeMs, MostLeft;
  } steps[] = {{"attack", 4, Attack, 0.45}, {"release", 8, Release, 0.46}};
  for (auto& s : steps) {
    const TStep r = Measure(gainDb, s.Step, s.TimeMs);
    std::printf("%s: 99 %% closed after %.0f ms (time %.0f ms), %.1f %% left after a fifth\n", s.Name, r.Closed99Ms,
                s.TimeMs, 100 * r.LeftAtFifth);
    EXPECT_GE(r.Closed99Ms, 0.85 * s.TimeMs) << s.Name;
    EXPECT_LE(r.Closed99Ms, 1.05 * s.TimeMs) << s.Name;
    EXPECT_GE(r.LeftAtFifth, 0.30) << s.Name;
    EXPECT_LE(r.LeftAtFifth, s.MostLeft) << s.Name;
  }

  // sox reads the same gains on the output: its peak level over 10 ms against the
  // input's lies within the meter readings around it.
  struct {
    double At, InputDb;
  } probes[] = {{3.9, -30}, {4.04, -10}, {5.0, -10}, {7.9, -10}, {8.1, -30}, {13.0, -30}};
  for (auto& p : probes) {
    const auto stats = SoxStats(out, "trim " + std::to_string(p.At) + " 0.01");
    const size_t b = size_t(std::lround(p.At * 100));
    const double lo = std::min({gainDb[b - 1], gainDb[b], gainDb[b + 1]});
    const double hi = std::max({gainDb[b - 1], gainDb[b], gainDb[b + 1]});
    const double sox = stats.at("Pk lev dB") - p.InputDb;
    EXPECT_GE(sox, lo - 0.3) << "at " << p.At << " s";
    EXPECT_LE(sox, hi + 0.3) << "at " << p.At << " s";
  }
}

}  // namespace
