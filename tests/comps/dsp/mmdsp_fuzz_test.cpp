// A bounded, seeded fuzz of the signal processing: random, full-scale, DC and square
// signals in calls of random sizes (nothing, one byte, odd counts, beyond the buffer
// size) with random settings, through the filter engine, the equaliser, the gain
// control, the time stretch and the beat detector. Nothing may be written outside a
// buffer (guard words around each), and nothing may crash or hang.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "dsp/MMAGC.h"
#include "dsp/MMBPM.h"
#include "dsp/MMEQ.h"
#include "dsp/MMFFTFlt.h"
#include "dsp/MMTempo.h"
#include "wave/MMPCMSup.h"

namespace {

constexpr int16_t Guard = 0x5A5A;

// Source of all the random input. Every draw advances the one generator, so a fixed seed repeats a
// run with the same standard library, and adding or removing a draw shifts everything after it.
class TFuzz {
 public:
  explicit TFuzz(unsigned Seed) : FRng(Seed) {}

  // Both ends are included here; Float leaves out Hi.
  int Int(int Lo, int Hi) { return std::uniform_int_distribution<int>(Lo, Hi)(FRng); }
  float Float(float Lo, float Hi) { return std::uniform_real_distribution<float>(Lo, Hi)(FRng); }

  // Random, full-scale noise, DC or a square wave.
  std::vector<int16_t> Signal(size_t Count) {
    std::vector<int16_t> v(Count);
    const int kind = Int(0, 3);
    // Drawn whatever the kind, though only DC and the square wave use them. A period of at least 1
    // keeps the division below from dividing by zero.
    const int level = Int(0, 32767), period = Int(1, 500);
    for (size_t i = 0; i < Count; ++i) {
      switch (kind) {
        case 0: v[i] = int16_t(Int(-32768, 32767)); break;
        case 1: v[i] = int16_t(Int(0, 1) ? 32767 : -32768); break;
        case 2: v[i] = int16_t(level); break;
        // The low half is -level - 1, so a level of 32767 reaches -32768 and the wave spans the
        // full range without overflow.
        default: v[i] = int16_t((i / size_t(period)) % 2 ? level : -level - 1); break;
      }
    }
    return v;
  }

  // A call size in bytes: nothing, one byte, an odd count, or beyond Big.
  int32_t Bytes(int32_t Big) {
    // Five equally likely cases. For Big = 20000 the fourth gives 20001 to 80000 bytes, up to four
    // times the nominal size.
    switch (Int(0, 4)) {
      case 0: return 0;
      case 1: return 1;
      case 2: return 2 * Int(0, Big / 2) + 1;
      case 3: return Big + Int(1, 3 * Big);
      default: return Int(2, Big);
    }
  }

 private:
  std::mt19937 FRng;
};

// A buffer with guard words on both sides.
struct TGuarded {
  // Laid out as 8 guard words, the samples, then Room plus 8 more guard words. Room is filled with
  // the guard too, so that Intact can tell how far an output really went.
  std::vector<int16_t> Data;
  explicit TGuarded(const std::vector<int16_t>& Samples, size_t Room = 0) {
    Data.assign(8, Guard);
    Data.insert(Data.end(), Samples.begin(), Samples.end());
    Data.insert(Data.end(), Room + 8, Guard);
  }
  int16_t* Ptr() { return Data.data() + 8; }
  // Used counts words from Ptr(). With a Room of 100 and 30 words used, words 30 to 99 must still
  // hold the guard, as well as the 8 on either side.
  bool Intact(size_t Used) const {
    for (size_t i = 0; i < 8; ++i)
      if (Data[i] != Guard || Data[Data.size() - 1 - i] != Guard) return false;
    for (size_t i = 8 + Used; i < Data.size(); ++i)
      if (Data[i] != Guard) return false;
    return true;
  }
};

WAVEFORMATEX FuzzFormat(int Channels, int Rate = 44100) {
  WAVEFORMATEX f{};
  PcmMakeFormat(&f, 16, Channels, Rate);
  return f;
}

TEST(DspFuzz, FilterEngineAndEqualizer) {
  TFuzz fz(101);
  for (int round = 0; round < 40; ++round) {
    const int channels = fz.Int(1, 2);
    WAVEFORMATEX f = FuzzFormat(channels, fz.Int(4000, 100000));
    const int32_t bufferSize = fz.Int(1, 9000);
    // The engine and the equaliser get the same format and buffer size, but separate buffers,
    // settings and filter lengths.
    TFFTFilter* engine = FFTFilterCreate(&f, fz.Int(2, 5000), bufferSize);
    ASSERT_NE(engine, nullptr);
    std::unique_ptr<TMMEqualizer, TObjectDeleter> eq(new TMMEqualizer(nullptr));
    eq->SetPWaveFormat(&f);
    eq->SetBufferSize(bufferSize);
    eq->SetFFTLength(fz.Int(1, 6000));
    eq->OpenFilter();
    for (int call = 0; call < 12; ++call) {
      const float nyquist = float(f.nSamplesPerSec) / 2;
      // From below zero to three times the Nyquist frequency, and in either order, so bands may be
      // reversed or lie wholly out of range.
      const float f1 = fz.Float(-nyquist, 3 * nyquist), f2 = fz.Float(-nyquist, 3 * nyquist);
      const float gain = fz.Float(-120, 120);
      switch (fz.Int(0, 3)) {
        case 0: FFTFilterSetBand(engine, f1, f2, gain); break;
        case 1: FFTFilterSetWindow(engine, fz.Int(-2, 9)); break;
        case 2: eq->Filters()->Add(TMMEQFilter::CreateBand(f1, f2, gain)); break;
        default:
          // GetFilter(0) needs a filter in the list, which is empty until the case above has run
          // once.
          if (eq->Filters()->Count() > 0) eq->Filters()->GetFilter(0)->SetValue(fz.Int(0, 2), gain);
          eq->SetChannel(TMMChannel(fz.Int(0, 2)));
          break;
      }
      const int32_t bytes = fz.Bytes(bufferSize);
      // Rounded up to whole samples: 5 bytes take 3 samples, so the odd last byte still lies
      // inside the buffer.
      TGuarded a(fz.Signal(size_t(bytes + 1) / 2)), b(fz.Signal(size_t(bytes + 1) / 2));
      FFTFilterProcess(engine, TMMChannel(fz.Int(0, 2)), a.Ptr(), bytes);
      eq->ProcessBuffer(b.Ptr(), bytes);
      ASSERT_TRUE(a.Intact(size_t(bytes + 1) / 2)) << round << " " << call;
      ASSERT_TRUE(b.Intact(size_t(bytes + 1) / 2)) << round << " " << call;
      // A reset in the middle, with bands and window set, followed by five more calls on the same
      // engine.
      if (call == 6) FFTFilterReset(engine);
    }
    FFTFilterFree(engine);
  }
}

TEST(DspFuzz, GainControl) {
  TFuzz fz(202);
  for (int round = 0; round < 30; ++round) {
    std::unique_ptr<TMMAGC, TObjectDeleter> agc(new TMMAGC(nullptr));
    WAVEFORMATEX f = FuzzFormat(fz.Int(1, 2), fz.Int(4000, 100000));
    agc->SetPWaveFormat(&f);
    // Most draws fall outside the limits, so the setters' limiting is exercised along with the
    // processing that follows.
    agc->SetParams({fz.Float(-200, 200), fz.Float(-200, 200), fz.Float(-200, 200), fz.Float(-200, 200),
                    fz.Float(-200, 200), fz.Int(-100, 100000), fz.Int(-100, 100000), fz.Float(-200, 200)});
    agc->SetSoftBypass(fz.Int(0, 1));
    agc->OpenHistory(nullptr);
    agc->Start();
    for (int call = 0; call < 10; ++call) {
      if (fz.Int(0, 4) == 0) agc->SetEnabled(fz.Int(0, 1));
      const int32_t bytes = fz.Bytes(20000);
      TGuarded a(fz.Signal(size_t(bytes + 1) / 2));
      agc->ProcessBuffer(a.Ptr(), bytes, fz.Int(0, 3) == 0);
      ASSERT_TRUE(a.Intact(size_t(bytes + 1) / 2)) << round << " " << call;
      // Kinds and frames run past both ends: ten calls of at most 80000 bytes make no more than
      // 400000 mono frames. The readings are dropped, as only a crash would matter.
      for (int kind = -1; kind < 5; ++kind) agc->GetMeter(kind, fz.Int(-10, 1000000), true);
    }
  }
}

TEST(DspFuzz, TimeStretch) {
  TFuzz fz(303);
  for (int round = 0; round < 60; ++round) {
    WAVEFORMATEX f = FuzzFormat(fz.Int(1, 2));
    TMMTempoState* s = TempoCreate(&f);
    ASSERT_NE(s, nullptr);
    TempoSetTempo(s, fz.Float(-40, 40));
    // The state lives through all eight calls, so samples held back by one call can come out in a
    // later one.
    for (int call = 0; call < 8; ++call) {
      const int32_t want = fz.Bytes(20000);
      // The number of input bytes to read in order to get the wanted output, which the largest
      // size must cover.
      const int32_t read = TempoOutputSize(s, want);
      ASSERT_LE(read, TempoMaxOutputSize(s, want));
      // A full read, a short one, or an odd count.
      int32_t n = read;
      if (fz.Int(0, 2) == 0) n = fz.Int(0, std::max(read, 0));
      TGuarded in(fz.Signal(size_t(std::max(n, 0) + 1) / 2));
      // The output never exceeds what was asked (a full read) or the stretch of what
      // came (a short one).
      const size_t room = size_t(std::max(want, 0)) / 2 + size_t(std::max(n, 0)) / 2 * 100 / 84 + 8;
      // No samples, only room: every word behind the end of the output can then be checked against
      // the size TempoProcess returns.
      TGuarded out(std::vector<int16_t>(), room);
      const int32_t made = TempoProcess(s, in.Ptr(), out.Ptr(), n);
      // Has to come before the casts below, where a negative count would turn into a huge size_t.
      ASSERT_GE(made, 0);
      ASSERT_LE(size_t(made) / 2, room) << round << " " << call;
      ASSERT_TRUE(out.Intact(size_t(made + 1) / 2)) << round << " " << call;
      ASSERT_TRUE(in.Intact(size_t(std::max(n, 0) + 1) / 2));
    }
    TempoFree(s);
  }
}

TEST(DspFuzz, BeatDetector) {
  TFuzz fz(404);
  // One detector for all 300 calls, so holds, range changes and partly filled blocks pile up
  // across calls instead of starting clean.
  std::unique_ptr<TMMBPM, TObjectDeleter> d(new TMMBPM(fz.Int(4000, 100000)));
  for (int call = 0; call < 300; ++call) {
    // About one call in six passes a negative count. The buffer is sized by its absolute value,
    // and it needs no guard words because the detector takes it as const data.
    const int32_t bytes = fz.Bytes(40000) * (fz.Int(0, 5) == 0 ? -1 : 1);
    const std::vector<int16_t> s = fz.Signal(size_t(std::abs(bytes) + 1) / 2);
    if (fz.Int(0, 1))
      d->AddMonoData(s.data(), bytes);
    else
      d->AddStereoData(s.data(), bytes);
    switch (fz.Int(0, 9)) {
      case 0: d->Hold(); break;
      case 1: d->Resume(fz.Int(-2, 5)); break;
      case 2: d->SetBPMRange(fz.Int(-1, 4)); break;
      // The filters count samples or frames, not bytes. Halving the size for stereo drops an odd
      // last sample.
      case 3: BPMFilterMono(d.get(), fz.Int(0, 1), int32_t(s.size()), s.data()); break;
      case 4: BPMFilterStereo(d.get(), fz.Int(0, 1), int32_t(s.size() / 2), s.data()); break;
      default: break;
    }
    const double bpm = d->GetBPM();
    // 0 is a valid reading and means no tempo. The two bounds also catch a NaN, which fails every
    // comparison.
    ASSERT_GE(bpm, 0) << call;
    ASSERT_LT(bpm, 10000) << call;
  }
}

}  // namespace
