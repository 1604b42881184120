#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "dsp/MMBPM.h"
#include "wave/MMPCMSup.h"

namespace {

using TBpmPtr = std::unique_ptr<TMMBPM, TObjectDeleter>;

// Short 60 Hz bursts (50 ms) at the tempo, over light noise.
std::vector<int16_t> Bursts(double Bpm, double Seconds, int Rate = 44100) {
  const size_t period = size_t(std::lround(Rate * 60.0 / Bpm));
  std::mt19937 rng(1);
  std::uniform_int_distribution<int> noise(-300, 300);
  std::vector<int16_t> s(size_t(Rate * Seconds));
  for (size_t i = 0; i < s.size(); ++i) {
    const size_t ph = i % period;
    const double v = ph < size_t(Rate * 0.05) ? 20000 * std::sin(2 * M_PI * 60 * double(ph) / Rate) : 0;
    s[i] = int16_t(std::lround(v) + noise(rng));
  }
  return s;
}

// Feeds in calls of a tenth of a second; the readings after each second.
std::vector<double> Readings(TMMBPM* D, const std::vector<int16_t>& S, int Rate = 44100) {
  std::vector<double> r;
  const size_t call = size_t(Rate / 10);
  for (size_t at = 0; at < S.size(); at += call) {
    D->AddMonoData(S.data() + at, int32_t(std::min(call, S.size() - at) * 2));
    if ((at / call) % 10 == 9) r.push_back(D->GetBPM());
  }
  return r;
}

TEST(BPM, BurstTracksInTheirRanges) {
  struct {
    double Bpm;
    int Range, Rate;
    double Reads, From;  // the reading, and the second from which it holds
  } cases[] = {{120, 1, 44100, 120.0, 13},
               {120, 3, 44100, 240.1, 27},
               {140, 0, 44100, 69.8, 2},
               // At another rate the lags follow it: the same tempo reads alike.
               {120, 1, 48000, 120.0, 14}};
  for (auto& c : cases) {
    TBpmPtr d(new TMMBPM(c.Rate));
    d->SetBPMRange(c.Range);
    const std::vector<double> r = Readings(d.get(), Bursts(c.Bpm, 30, c.Rate), c.Rate);
    // About ten seconds to settle; then the last tenth moves by one at most.
    EXPECT_NEAR(r[9], c.Reads, 0.35) << c.Bpm << " range " << c.Range << " at " << c.Rate;
    for (size_t s = size_t(c.From); s < r.size(); ++s)
      EXPECT_NEAR(r[s], c.Reads, 0.1001) << c.Bpm << " range " << c.Range << " at " << c.Rate << ", second " << s + 1;
    EXPECT_DOUBLE_EQ(r.back(), c.Reads) << c.Bpm << " range " << c.Range << " at " << c.Rate;
  }
}

TEST(BPM, TheFirstTwoSeconds) {
  TBpmPtr d(new TMMBPM);
  const std::vector<int16_t> track = Bursts(120, 3);
  d->AddMonoData(track.data(), 88199 * 2);
  EXPECT_EQ(d->GetBPM(), 0);
  d->AddMonoData(track.data() + 88199, 2);
  EXPECT_GT(d->GetBPM(), 0);
  d->Reset();
  EXPECT_EQ(d->GetBPM(), 0);
}

// Nothing that beats has a tempo: silence, steady tones of any pitch and level (the
// 1024-sample blocks cut their periods, so their energy swings from block to block), and
// noise read 0 at every second, wherever the feeding starts.
TEST(BPM, SilenceSteadyTonesAndNoiseHaveNoTempo) {
  std::mt19937 rng(2);
  std::uniform_int_distribution<int> noise(-8000, 8000);
  std::vector<int16_t> hiss(44100 * 20);
  for (auto& v : hiss) v = int16_t(noise(rng));
  const std::vector<int16_t> silence(44100 * 20, 0);
  EXPECT_EQ(Readings(TBpmPtr(new TMMBPM).get(), silence), std::vector<double>(20, 0.0)) << "silence";
  EXPECT_EQ(Readings(TBpmPtr(new TMMBPM).get(), hiss), std::vector<double>(20, 0.0)) << "noise";
  for (double f : {50.0, 100.0, 220.0, 440.0, 1000.0, 3000.0})
    for (double level : {16000.0, 2000.0})
      for (int start : {0, 300, 777}) {
        std::vector<int16_t> tone(44100 * 20);
        for (size_t i = 0; i < tone.size(); ++i)
          tone[i] = int16_t(std::lround(level * std::sin(2 * M_PI * f * double(i + size_t(start)) / 44100)));
        EXPECT_EQ(Readings(TBpmPtr(new TMMBPM).get(), tone), std::vector<double>(20, 0.0))
            << f << " Hz at " << level << " from sample " << start;
      }
}

TEST(BPM, BlocksAcrossCalls) {
  // A block completed by a later call is analysed then: fed in runs of 1000 and 48
  // samples the track reads as fed in whole blocks.
  const std::vector<int16_t> track = Bursts(120, 3);
  TBpmPtr split(new TMMBPM), whole(new TMMBPM);
  for (size_t at = 0; at + 1048 <= track.size(); at += 1048) {
    split->AddMonoData(track.data() + at, 2000);
    split->AddMonoData(track.data() + at + 1000, 96);
  }
  whole->AddMonoData(track.data(), int32_t(track.size() / 1048 * 1048 * 2));
  EXPECT_EQ(split->Estimate(), whole->Estimate());
  // Odd and negative byte counts take whole samples only; stereo frames count once.
  TBpmPtr odd(new TMMBPM), stereo(new TMMBPM);
  std::vector<int16_t> frames(track.size() * 2);
  for (size_t i = 0; i < track.size(); ++i) frames[2 * i] = frames[2 * i + 1] = track[i];
  for (size_t at = 0; at + 1001 <= track.size(); at += 1001) {
    odd->AddMonoData(track.data() + at, 2003);
    odd->AddMonoData(track.data(), -50);
    stereo->AddStereoData(frames.data() + 2 * at, 4 * 1001 + 3);
  }
  EXPECT_EQ(odd->Estimate(), stereo->Estimate());
  EXPECT_EQ(odd->LowEnergy(), stereo->LowEnergy());
  EXPECT_NE(odd->Estimate(), 0);
}

TEST(BPM, HoldAndResume) {
  TBpmPtr d(new TMMBPM);
  const std::vector<int16_t> track = Bursts(120, 20);
  Readings(d.get(), track);
  const double before = d->GetBPM();
  ASSERT_DOUBLE_EQ(before, 120.0);
  d->Hold();
  d->Hold();
  std::vector<int16_t> silence(44100 * 3, 0);
  d->AddMonoData(silence.data(), int32_t(silence.size() * 2));
  EXPECT_DOUBLE_EQ(d->GetBPM(), before);
  d->Resume(2);
  EXPECT_DOUBLE_EQ(d->GetBPM(), before);
  d->Resume(2);
  // Counting starts again: the held value shows until two seconds of new audio.
  d->AddMonoData(silence.data(), 2 * 88199);
  EXPECT_DOUBLE_EQ(d->GetBPM(), before);
  d->AddMonoData(silence.data(), 2);
  EXPECT_DOUBLE_EQ(d->GetBPM(), d->Estimate() * 0.1);
}

TEST(BPM, RangesAndLags) {
  TBpmPtr d(new TMMBPM);
  struct {
    int Range, Lag;
  } cases[] = {{0, 26460}, {7, 26460}, {-1, 26460}, {2, 13230}, {3, 8820}, {1, 17640}, {4, 17640}};
  for (auto& c : cases) {
    d->SetBPMRange(c.Range);
    EXPECT_EQ(d->LagLimit(), c.Lag) << c.Range;
  }
}

TEST(BPM, BandFiltersForTheLamp) {
  TBpmPtr d(new TMMBPM);
  std::vector<int16_t> tone(1024), frames(2048), silence(1024, 0);
  for (size_t i = 0; i < tone.size(); ++i) {
    tone[i] = int16_t(std::lround(32767 * std::sin(2 * M_PI * 60 * double(i) / 44100)));
    frames[2 * i] = frames[2 * i + 1] = tone[i];
  }
  BPMFilterMono(d.get(), true, 1024, tone.data());
  EXPECT_GT(d->LowEnergy(), 8320255);
  const int32_t mono = d->LowEnergy();
  TBpmPtr s(new TMMBPM);
  BPMFilterStereo(s.get(), true, 1024, frames.data());
  EXPECT_EQ(s->LowEnergy(), mono);
  // Without clearing the energies add up; with it they start from 0.
  BPMFilterMono(d.get(), false, 1024, silence.data());
  EXPECT_GT(d->LowEnergy(), mono);
  TBpmPtr q(new TMMBPM);
  BPMFilterMono(q.get(), true, 1024, silence.data());
  EXPECT_EQ(q->LowEnergy(), 0);
  BPMFilterMono(nullptr, true, 1024, silence.data());
}

// Full-scale squares at the filters' resonance wrap as 32-bit arithmetic does, and
// keep the detector going.
TEST(BPM, FullScaleInputWraps) {
  for (int period : {2, 40, 734, 1470}) {
    TBpmPtr d(new TMMBPM);
    std::vector<int16_t> square(44100 * 4);
    for (size_t i = 0; i < square.size(); ++i) square[i] = (i / size_t(period)) % 2 ? 32767 : -32768;
    Readings(d.get(), square);
    const double bpm = d->GetBPM();
    EXPECT_TRUE(bpm == 0 || (bpm >= 50 && bpm <= 300)) << period << " " << bpm;
  }
}

TEST(BPM, CounterComponentFeedsTwoChannelsAtMost) {
  struct {
    int Channels;
    bool Counts;
  } cases[] = {{1, true}, {2, true}, {4, false}};
  for (auto& c : cases) {
    std::unique_ptr<TMMBPMCounter, TObjectDeleter> counter(new TMMBPMCounter(nullptr));
    WAVEFORMATEX f{};
    PcmMakeFormat(&f, 16, c.Channels, 44100);
    counter->SetPWaveFormat(&f);
    counter->Reset();
    const std::vector<int16_t> track = Bursts(120, 3);
    std::vector<int16_t> s(track.size() * size_t(c.Channels));
    for (size_t i = 0; i < s.size(); ++i) s[i] = track[i / size_t(c.Channels)];
    TMMWaveHdr hdr{};
    hdr.lpData = reinterpret_cast<char*>(s.data());
    hdr.dwBytesRecorded = DWORD(s.size() * 2);
    counter->BufferReady(&hdr);
    EXPECT_EQ(counter->GetBPM() > 0, c.Counts) << c.Channels;
  }
}

}  // namespace
