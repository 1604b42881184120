// The signal-processing components with their settings changed and their meters read
// on one thread while another processes: no races, and every block of the equaliser is
// filtered with a whole response, never with one half rebuilt.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "dsp/MMAGC.h"
#include "dsp/MMBPM.h"
#include "dsp/MMEQ.h"
#include "wave/MMPCMSup.h"

namespace {

constexpr int N = 256;

using TEqPtr = std::unique_ptr<TMMEqualizer, TObjectDeleter>;

TEqPtr OpenEqualizer() {
  TEqPtr eq(new TMMEqualizer(nullptr));
  WAVEFORMATEX f{};
  PcmMakeFormat(&f, 16, 1, 44100);
  eq->SetPWaveFormat(&f);
  eq->SetBufferSize(N * 2);
  eq->SetFFTLength(N);
  // Several bands, so that a rebuild of the response takes several designs.
  const float edges[7] = {100, 300, 800, 1500, 3000, 6000, 12000};
  for (int i = 0; i < 6; ++i) eq->Filters()->Add(TMMEQFilter::CreateBand(edges[i], edges[i + 1], 6 - 3 * float(i)));
  eq->OpenFilter();
  return eq;
}

// One block holding an impulse comes back as the response it was filtered with.
std::vector<int16_t> Impulse() {
  std::vector<int16_t> b(N, 0);
  b[0] = 16000;
  return b;
}

TEST(DspThreads, EqualizerBlocksSeeWholeResponses) {
  // The four settings the editing thread goes through, each filtered alone.
  const float gains[2] = {6, -12};
  const TMMFFTWindow windows[2] = {fwHamming, fwBlackman};
  std::vector<std::vector<int16_t>> responses;
  for (float g : gains)
    for (TMMFFTWindow w : windows) {
      TEqPtr eq = OpenEqualizer();
      eq->SetWindow(w);
      eq->Filters()->GetFilter(0)->SetValue(2, g);
      std::vector<int16_t> b = Impulse();
      eq->ProcessBuffer(b.data(), N * 2);
      responses.push_back(b);
    }

  TEqPtr eq = OpenEqualizer();
  std::atomic<bool> done{false};
  std::atomic<int> filtered{0};
  // The editor changes a setting about once per filtered block: editing flat out would keep
  // the response rebuilding and starve the filtering thread under a slow instrumented build.
  std::thread editor([&] {
    for (int i = 0; !done.load(); ++i) {
      eq->Filters()->GetFilter(0)->SetValue(2, gains[i % 2]);
      eq->SetWindow(windows[(i / 2) % 2]);
      for (int seen = filtered.load(); !done.load() && filtered.load() == seen;) std::this_thread::yield();
    }
  });
  int unknown = 0, blocks = 0;
  for (; blocks < 2000; ++blocks, ++filtered) {
    std::vector<int16_t> b = Impulse();
    eq->ProcessBuffer(b.data(), N * 2);
    bool known = false;
    for (const auto& r : responses) known = known || r == b;
    unknown += !known;
  }
  done = true;
  editor.join();
  EXPECT_EQ(unknown, 0) << "of " << blocks << " blocks";
}

TEST(DspThreads, GainControlSettingsAndMeters) {
  using TAgcPtr = std::unique_ptr<TMMAGC, TObjectDeleter>;
  TAgcPtr agc(new TMMAGC(nullptr)), other(new TMMAGC(nullptr));
  WAVEFORMATEX f{};
  PcmMakeFormat(&f, 16, 2, 44100);
  agc->SetPWaveFormat(&f);
  agc->CalcGainTable();
  agc->OpenHistory(nullptr);
  agc->Start();
  other->SetLevels(1, -20);
  other->CalcGainTable();
  std::atomic<bool> done{false};
  std::thread chain([&] {
    std::vector<int16_t> b(2048);
    for (int round = 0; !done.load(); ++round) {
      for (size_t i = 0; i < b.size(); ++i)
        b[i] = int16_t(8000 * std::sin(0.05 * double(i + size_t(round) * b.size())));
      agc->ProcessBuffer(b.data(), int32_t(b.size() * 2), round % 7 == 0);
    }
  });
  int64_t sum = 0;
  for (int i = 0; i < 60; ++i) {
    agc->SetLevels(i % 3, -float(i % 40));
    agc->SetTimes(i % 2, 1 + i % 50);
    agc->SetInputGain(float(i % 12));
    agc->SetLimiter(-float(i % 18));
    if (i % 10 == 0) agc->SetGainTable(other->GainTable());
    if (i % 25 == 0) agc->SetEnabled(i % 50 == 0);
    for (int kind = 0; kind < 4; ++kind) sum += agc->GetMeter(kind, i * 100, true);
  }
  done = true;
  chain.join();
  EXPECT_GT(sum, 0);
}

TEST(DspThreads, DetectorFedWhileRead) {
  // Bursts at 120 BPM, as stereo frames (the 60 Hz burst of 50 ms that starts each beat).
  auto Beat = [](int64_t Frame) {
    const int64_t Ph = Frame % 22050;
    return int16_t(Ph < 2205 ? std::lround(20000 * std::sin(2 * M_PI * 60 * double(Ph) / 44100)) : 0);
  };
  std::unique_ptr<TMMBPM, TObjectDeleter> d(new TMMBPM);
  d->SetBPMRange(1);
  std::atomic<bool> done{false};
  std::atomic<int> rounds{0};
  int64_t Frame = 0;
  auto Feed = [&] {
    std::vector<int16_t> b(4410 * 2);
    for (size_t i = 0; i < b.size(); i += 2, ++Frame) b[i] = b[i + 1] = Beat(Frame);
    d->AddStereoData(b.data(), int32_t(b.size() * 2));
  };
  std::thread feeder([&] {
    while (!done.load()) {
      Feed();
      ++rounds;
    }
  });
  // Whatever the reader meets half-way is a reading: none, or a tempo of some range.
  std::vector<double> Odd;
  for (int i = 0; i < 500 || rounds.load() < 100 || i % 20 != 0; ++i) {
    const double Bpm = d->GetBPM();
    if (!(Bpm == 0 || (Bpm >= 30 && Bpm <= 300))) Odd.push_back(Bpm);
    if (i % 20 == 0) d->Hold();
    if (i % 20 == 10) d->Resume(1);
    if (i % 100 == 50) d->SetBPMRange(i % 4);
  }
  done = true;
  feeder.join();
  EXPECT_TRUE(Odd.empty()) << Odd.size() << " readings outside any range, the first " << Odd.front();
  // Every Hold met its Resume, and the state the threads left counts on: twenty more
  // seconds in the first range find the tempo.
  d->SetBPMRange(1);
  for (int i = 0; i < 200; ++i) Feed();
  EXPECT_NEAR(d->GetBPM(), 120.0, 0.35);
}

}  // namespace
