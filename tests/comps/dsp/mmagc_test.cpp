/*
 * Feeds sines and single peaks through a gain control and checks the gains, meters and samples
 * that come back. Most tests take an instance from Started, since audio needs the format, the
 * curve, an open history and a start, in that order; Feed then changes the samples in place. Phase
 * belongs to the caller, so that a second Sine continues the first without a jump. The setter,
 * curve and preset tests pass no audio and compare the limited settings or the gain table itself.
 * Presets go through a registry folder made afresh for each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "core/MMAlloc.h"
#include "dsp/MMAGC.h"
#include "wave/MMPCMSup.h"
#include "win/RegIniFile.h"

namespace {

constexpr int Rate = 44100;

WAVEFORMATEX Format(int Channels, int Bits = 16) {
  WAVEFORMATEX f{};
  PcmMakeFormat(&f, Bits, Channels, Rate);
  return f;
}

using TAgcPtr = std::unique_ptr<TMMAGC, TObjectDeleter>;

// A gain control opened and started as the file channel does it.
TAgcPtr Started(int Channels, TMMAllocator* Allocator = nullptr) {
  TAgcPtr agc(new TMMAGC(nullptr));
  WAVEFORMATEX f = Format(Channels);
  agc->SetPWaveFormat(&f);
  agc->CalcGainTable();
  agc->OpenHistory(Allocator);
  agc->Start();
  return agc;
}

// Peak value, not RMS: -20 dBFS gives 3276.8 and -25 gives about 1842.7. Callers stay below 0
// dBFS, as a peak of 32768 does not fit in int16_t.
double Amplitude(double DbFs) { return 32768 * std::pow(10.0, DbFs / 20); }

// Seconds of a 1 kHz sine, the same on every channel; Phase carries on between calls.
std::vector<int16_t> Sine(double Seconds, int Channels, double Amp, size_t& Phase) {
  const size_t frames = size_t(Seconds * Rate);
  std::vector<int16_t> v(frames * size_t(Channels));
  // Phase counts frames, not samples, so mono and stereo tracks made from the same phase hold the
  // same value at each frame.
  for (size_t i = 0; i < frames; ++i, ++Phase)
    for (int c = 0; c < Channels; ++c)
      v[i * size_t(Channels) + size_t(c)] =
          int16_t(std::lround(Amp * std::sin(2 * M_PI * 1000 * double(Phase) / Rate)));
  return v;
}

// Through the control in write blocks of 4096 bytes, as the file channel passes them.
void Feed(TMMAGC* Agc, std::vector<int16_t>& Samples, bool MeterOnly = false) {
  // Sizes are in bytes, two per sample. The last call gets the remainder: 3 s of mono is 264600
  // bytes, which makes 64 full blocks and one of 2456.
  const int32_t total = int32_t(Samples.size() * 2);
  auto* p = reinterpret_cast<uint8_t*>(Samples.data());
  for (int32_t at = 0; at < total; at += 4096) Agc->ProcessBuffer(p + at, std::min(4096, total - at), MeterOnly);
}

double GainDb(const TMMAGC* Agc) { return 20 * std::log10(Agc->Gain()); }

TEST(AGC, SteadyLevelsSettleOnTheCurve) {
  // The target is -15 dBFS, and where the curve reaches it the gain is target minus level: 10 dB
  // at -25 and -10 dB at -5. At -50 the input is too quiet to be raised, and at -35 it gets 8.75
  // dB, less than the 20 dB that would reach the target.
  struct {
    double Level, Gain;
  } cases[] = {{-15, 0}, {-25, 10}, {-50, 0}, {-35, 8.75}, {-5, -10}};
  for (auto& c : cases)
    for (int channels : {1, 2}) {
      // A new instance for each case, because the gain reached in one would be the starting point
      // of the next.
      TAgcPtr agc = Started(channels);
      size_t phase = 0;
      std::vector<int16_t> s = Sine(3, channels, Amplitude(c.Level), phase);
      Feed(agc.get(), s);
      EXPECT_NEAR(GainDb(agc.get()), c.Gain, 0.2) << c.Level << " dBFS, channels " << channels;
    }
}

TEST(AGC, MonoAndStereoMeterAlike) {
  TAgcPtr mono = Started(1), stereo = Started(2);
  size_t p1 = 0, p2 = 0;
  std::vector<int16_t> m = Sine(1, 1, Amplitude(-25), p1), s = Sine(1, 2, Amplitude(-25), p2);
  Feed(mono.get(), m);
  Feed(stereo.get(), s);
  // Exact equality, although a 4096-byte call holds 2048 mono frames but only 1024 stereo ones:
  // the gain must not depend on how the calls cut the signal. Frame i of the mono track is s[2 *
  // i], the left sample of the stereo one.
  EXPECT_EQ(mono->Gain(), stereo->Gain());
  for (size_t i = 0; i < m.size(); i += 97) ASSERT_EQ(m[i], s[2 * i]) << i;
  // Mono blocks hold 882 frames, stereo blocks 441: once the level is steady, the
  // same moment reads alike.
  for (int kind = 0; kind < 4; ++kind)
    for (int32_t frame : {30000, 40000, 44000})
      EXPECT_NEAR(mono->GetMeter(kind, frame, true), stereo->GetMeter(kind, frame - frame % 882, true), 2)
          << kind << " " << frame;
}

TEST(AGC, MeterOnlyLeavesTheSamples) {
  TAgcPtr agc = Started(2);
  size_t phase = 0;
  std::vector<int16_t> s = Sine(1, 2, Amplitude(-25), phase), copy = s;
  // Only the copy is fed, which leaves s as the reference to compare with.
  Feed(agc.get(), copy, true);
  EXPECT_EQ(copy, s);
  EXPECT_EQ(agc->Gain(), 1.0f);
  // The history holds the levels: a sine of peak A reads about A in and out.
  EXPECT_NEAR(agc->GetMeter(0, 22050, true), Amplitude(-25), 40);
  EXPECT_NEAR(agc->GetMeter(1, 22050, true), Amplitude(-25), 40);
  // Kinds 2 and 3 read gains on a scale where 32768 is unity, so both rest there when nothing is
  // applied.
  EXPECT_EQ(agc->GetMeter(2, 22050, true), 32768);
  EXPECT_EQ(agc->GetMeter(3, 22050, true), 32768);
}

TEST(AGC, MetersAtRest) {
  TAgcPtr agc = Started(2);
  size_t phase = 0;
  std::vector<int16_t> s = Sine(1, 2, Amplitude(-5), phase);
  Feed(agc.get(), s);
  // A level of -5 dBFS is brought down by 10 dB, so the gain meter reads about 10362, a factor of
  // 0.316.
  EXPECT_NEAR(agc->GetMeter(2, 40000, true), 32768 * std::pow(10.0, -0.5), 100);
  // At rest the gain kinds 2 and 3 must read unity, not 0, which would look like full reduction.
  // The other kinds read 0. Frame 40000 lies inside the second that was fed, so an idle reading
  // there comes from the state and not from a lack of data.
  auto idle = [&](const char* When, bool Wanted = true, int32_t Frame = 40000) {
    for (int kind = 0; kind < 5; ++kind)
      EXPECT_EQ(agc->GetMeter(kind, Frame, Wanted), kind == 2 || kind == 3 ? 32768 : 0) << When << " " << kind;
  };
  idle("not wanted", false);
  idle("before the start", true, -1);
  agc->Paused();
  idle("paused");
  agc->Restarted();
  // Pausing hides the history but does not clear it: the same frame shows its reduced gain again
  // after the restart.
  EXPECT_LT(agc->GetMeter(2, 40000, true), 32768);
  agc->Stop();
  idle("stopped");
  agc->CloseHistory(nullptr);
  idle("closed");
}

TEST(AGC, BypassGlidesOrSnaps) {
  for (bool soft : {true, false}) {
    TAgcPtr agc = Started(2);
    agc->SetSoftBypass(soft);
    size_t phase = 0;
    std::vector<int16_t> s = Sine(2, 2, Amplitude(-25), phase);
    Feed(agc.get(), s);
    // The bypass has to start from a gain well away from unity, here 10 dB or a factor of 3.16, or
    // neither way of leaving it would show.
    ASSERT_NEAR(GainDb(agc.get()), 10, 0.2);
    agc->SetEnabled(false);
    // Without the soft bypass both gains are at unity as soon as SetEnabled returns, before
    // another buffer is processed.
    if (!soft) {
      EXPECT_EQ(agc->Gain(), 1.0f);
      EXPECT_EQ(agc->LimiterGain(), 1.0f);
      continue;
    }
    // Five time constants in six seconds: about 43 % of the way left after one.
    s = Sine(1, 2, Amplitude(-25), phase);
    Feed(agc.get(), s);
    // The linear distance from unity as a share of the distance at the start. With 0.43 of it
    // left, the gain is about 1.94.
    EXPECT_NEAR((agc->Gain() - 1) / (std::pow(10.0, 0.5) - 1), std::exp(-5.0 / 6), 0.03);
    // Nine seconds in all since the bypass. A pure exponential would still have about 0.0006 of
    // the way to go, so the exact 1.0f below needs the glide to end on unity and not just near it.
    s = Sine(8, 2, Amplitude(-25), phase);
    Feed(agc.get(), s);
    EXPECT_EQ(agc->Gain(), 1.0f);
    // Unity with nothing to do: the samples pass untouched.
    std::vector<int16_t> again = Sine(0.1, 2, Amplitude(-25), phase), copy = again;
    Feed(agc.get(), copy);
    EXPECT_EQ(copy, again);
  }
}

TEST(AGC, LimiterHoldsBothSignsAndRecovers) {
  TAgcPtr agc = Started(2);
  agc->SetLevels(0, 0);  // unity gain below 0 dBFS: only the limiter acts
  agc->SetLimiter(-6);
  size_t phase = 0;
  std::vector<int16_t> loud = Sine(0.5, 2, 30000, phase);
  Feed(agc.get(), loud);
  int top = 0, bottom = 0;
  for (int16_t v : loud) top = std::max<int>(top, v), bottom = std::min<int>(bottom, v);
  // -6 dBFS is 32768 * 10^(-6/20) = 16422.9, rounded to 16423. The extremes are taken over the
  // whole track from its first sample, so the very first peaks may not overshoot either.
  EXPECT_EQ(top, 16423);
  EXPECT_EQ(bottom, -16423);
  // 40 dB a second back up: 2 dB after 50 ms.
  const double h0 = 20 * std::log10(agc->LimiterGain());
  // The cast comes before the doubling, so that the buffer holds whole stereo frames. Silence
  // gives the limiter nothing to hold, and its gain can only recover.
  std::vector<int16_t> quiet(size_t(0.05 * Rate) * 2, 0);
  Feed(agc.get(), quiet);
  EXPECT_NEAR(20 * std::log10(agc->LimiterGain()) - h0, 2, 0.05);
  // Frame 10000 lies in the loud half second (22050 frames), so the meter must still show the
  // reduction of that moment after the gain has begun to recover. 16423 / 30000 is about 0.547,
  // just under the bound.
  EXPECT_LT(agc->GetMeter(3, 10000, true), 32768 * 0.56);

  // A negative peak alone drives it as a positive one does.
  TAgcPtr neg = Started(1);
  neg->SetLevels(0, 0);
  neg->SetLimiter(-6);
  std::vector<int16_t> dip(4410, 0);
  // A single sample with silence before it gives no warning in the past: the reduction has to
  // apply to the peak itself.
  dip[1000] = -30000;
  Feed(neg.get(), dip);
  EXPECT_EQ(dip[1000], -16423);
}

TEST(AGC, SettersLimit) {
  // One instance serves all the cases in turn, so their order matters: the case that sets NAN
  // expects the scope of 40 that the first case left behind. The first argument of SetLevels picks
  // threshold (0), target (1) or scope (2), and that of SetTimes attack (0) or release (1).
  TAgcPtr agc(new TMMAGC(nullptr));
  struct {
    const char* Name;
    std::function<void()> Set;
    std::function<double()> Get;
    double Want;
  } cases[] = {
      {"scope", [&] { agc->SetLevels(2, 50); }, [&] { return agc->Scope(); }, 40},
      {"threshold", [&] { agc->SetLevels(0, -200); }, [&] { return agc->Threshold(); }, -110},
      {"target", [&] { agc->SetLevels(1, 3); }, [&] { return agc->Target(); }, 0},
      {"attack", [&] { agc->SetTimes(0, 0); }, [&] { return agc->TimeAttack(); }, 1},
      {"release", [&] { agc->SetTimes(1, -5); }, [&] { return agc->TimeRelease(); }, 1},
      {"input", [&] { agc->SetInputGain(20); }, [&] { return agc->InputGain(); }, 12},
      {"output", [&] { agc->SetOutputGain(-300); }, [&] { return agc->OutputGain(); }, -110},
      {"limiter", [&] { agc->SetLimiter(-30); }, [&] { return agc->Limiter(); }, -18},
      {"limiter up", [&] { agc->SetLimiter(3); }, [&] { return agc->Limiter(); }, 0},
      {"not a number", [&] { agc->SetLevels(2, NAN); }, [&] { return agc->Scope(); }, 40},
      {"params",
       [&] {
         // Every value lies outside its range. In the order of the fields they become 12, -110, 0,
         // -110, 40, 1, 1 and -18, which add up to -184.
         agc->SetParams({60, -200, 5, -120, 99, 0, -3, -40});
       },
       [&] {
         return agc->InputGain() + agc->OutputGain() + agc->Threshold() + agc->Target() + agc->Scope() +
                agc->TimeAttack() + agc->TimeRelease() + agc->Limiter();
       },
       12 - 110 + 0 - 110 + 40 + 1 + 1 - 18},
  };
  for (auto& c : cases) {
    c.Set();
    EXPECT_EQ(c.Get(), c.Want) << c.Name;
  }
}

// The curve follows the levels it is worked out for: again after a curve set from outside,
// and after levels set back to what an earlier curve was made of.
TEST(AGC, TheCurveFollowsItsLevelsAndReplacesACurveSetFromOutside) {
  TAgcPtr agc(new TMMAGC(nullptr)), fresh(new TMMAGC(nullptr));
  // Copies the table, so that a curve taken earlier can still be compared once the control has
  // worked out another.
  auto curve = [](const TMMAGC* A) { return std::vector<float>(A->GainTable(), A->GainTable() + AGCTableSize); };
  agc->CalcGainTable();
  fresh->CalcGainTable();
  const std::vector<float> standard = curve(fresh.get());
  EXPECT_FLOAT_EQ(standard[0], 1) << "below the threshold";
  EXPECT_FLOAT_EQ(standard[AGCTableSize - 1], float(std::pow(10.0L, -15 * 0.05L))) << "full scale down to the target";
  const std::vector<float> flat(AGCTableSize, 0.5f);
  agc->SetGainTable(flat.data());
  EXPECT_EQ(curve(agc.get()), flat);
  // The levels have not changed since the last calculation. Skipping the work on that ground alone
  // would leave the flat curve in place.
  agc->CalcGainTable();
  EXPECT_EQ(curve(agc.get()), standard) << "the same levels again after a curve set from outside";
  // SetLevels has to renew the table by itself; no CalcGainTable follows here.
  agc->SetLevels(1, -6);
  EXPECT_NE(curve(agc.get()), standard);
  agc->SetLevels(1, -15);
  EXPECT_EQ(curve(agc.get()), standard);
}

TEST(AGC, FormatsItDoesNotProcessPassUntouched) {
  TAgcPtr agc(new TMMAGC(nullptr));
  WAVEFORMATEX adpcm = Format(2);
  adpcm.wFormatTag = 2;
  EXPECT_THROW(agc->SetPWaveFormat(&adpcm), EMMAGCError);
  // These two formats are accepted, unlike the ADPCM tag above, but the audio goes by unprocessed.
  // The samples are loud 16-bit stereo in both rounds, a signal the control would turn down in a
  // format it handles; only the unchanged bytes count.
  for (WAVEFORMATEX f : {Format(2, 8), Format(4)}) {
    agc->SetPWaveFormat(&f);
    agc->CalcGainTable();
    agc->OpenHistory(nullptr);
    agc->Start();
    size_t phase = 0;
    std::vector<int16_t> s = Sine(0.5, 2, 30000, phase), copy = s;
    Feed(agc.get(), copy);
    EXPECT_EQ(copy, s) << f.wBitsPerSample << " bits, " << f.nChannels << " channels";
    EXPECT_EQ(agc->GetMeter(0, 1000, true), 0);
    EXPECT_EQ(agc->GetMeter(2, 1000, true), 32768);
    agc->CloseHistory(nullptr);
  }
}

TEST(AGC, HistoryFromTheChannelsAllocator) {
  // Held by a plain pointer and released with Free after the inner scope, so that the gain control
  // is destroyed before the allocator its history came from.
  TMMAllocator* allocator = new TMMAllocator;
  {
    TAgcPtr agc = Started(2, allocator);
    size_t phase = 0;
    std::vector<int16_t> s = Sine(0.5, 2, Amplitude(-20), phase);
    Feed(agc.get(), s);
    EXPECT_GT(agc->GetMeter(0, 10000, true), 0);
    agc->CloseHistory(allocator);
    // Opened again on the same block, which the allocator hands back as it was left:
    // the history starts empty all the same.
    agc->OpenHistory(allocator);
    agc->Start();
    // The same frame read a level above 0 before the history was closed.
    EXPECT_EQ(agc->GetMeter(0, 10000, true), 0);
    agc->CloseHistory(allocator);
  }
  allocator->Free();
}

// Gives each test its own empty registry folder. The variable is set in SetUp, before the test
// body makes its TRegIniFile.
class AGCPresets : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so it needs a writable buffer and not a
    // literal.
    std::string pattern = (std::filesystem::temp_directory_path() / "mm-agc-XXXXXX").string();
    FFolder = mkdtemp(pattern.data());
    setenv("MM_REGISTRY_DIR", FFolder.c_str(), 1);
  }
  void TearDown() override {
    // The separator is a global that the test changes. Resetting it here keeps a comma from
    // reaching later tests, even if a test ends early.
    DecimalSeparator = '.';
    std::filesystem::remove_all(FFolder);
  }
  std::string FFolder;
};

TEST_F(AGCPresets, RoundTripAndLimits) {
  TRegIniFile ini("Software\\Drennic\\Tollimar\\AGC");
  TAgcPtr agc(new TMMAGC(nullptr));
  // All within the limits and exact in binary, so that the round trip can be compared with plain
  // equality.
  agc->SetParams({-3.5f, 2.25f, -50, -20, 10, 150, 700, -4.5f});
  agc->SetEnabled(false);
  DecimalSeparator = ',';
  agc->SaveToIni(&ini, "Voice");
  EXPECT_EQ(ini.ReadString("Voice", "InputGain", ""), "-3,5");
  // Saved with a comma and loaded with a point as the separator: a preset must survive a change of
  // locale between the two.
  DecimalSeparator = '.';
  TAgcPtr back(new TMMAGC(nullptr));
  back->LoadFromIni(&ini, "Voice");
  EXPECT_FALSE(back->Enabled());
  EXPECT_EQ(back->InputGain(), -3.5f);
  EXPECT_EQ(back->OutputGain(), 2.25f);
  EXPECT_EQ(back->Threshold(), -50);
  EXPECT_EQ(back->Target(), -20);
  EXPECT_EQ(back->Scope(), 10);
  EXPECT_EQ(back->TimeAttack(), 150);
  EXPECT_EQ(back->TimeRelease(), 700);
  EXPECT_EQ(back->Limiter(), -4.5f);

  // Beyond the limits: limited as the setters limit. No number: the setting stays.
  ini.WriteString("Wild", "InputGain", "60");
  ini.WriteString("Wild", "OutputGain", "-1e6");
  ini.WriteString("Wild", "Scope", "abc");
  ini.WriteString("Wild", "Threshold", "1e999");
  ini.WriteString("Wild", "Target", "nan");
  ini.WriteString("Wild", "Limiter", "-40");
  ini.WriteString("Wild", "Attack", "-7");
  ini.WriteString("Wild", "Release", "xyz");
  // Loaded over the settings of the round trip above, which is why the unreadable scope stays at
  // 10 and the release at 700. 1e999 overflows and counts as no number, while -1e6 is one and is
  // limited to -110.
  back->LoadFromIni(&ini, "Wild");
  EXPECT_EQ(back->InputGain(), 12);
  EXPECT_EQ(back->OutputGain(), -110);
  EXPECT_EQ(back->Scope(), 10);
  EXPECT_EQ(back->Threshold(), -50);
  EXPECT_EQ(back->Target(), -20);
  EXPECT_EQ(back->Limiter(), -18);
  EXPECT_EQ(back->TimeAttack(), 1);
  EXPECT_EQ(back->TimeRelease(), 700);
  // A missing section gives the defaults of the keys.
  back->LoadFromIni(&ini, "Absent");
  // A missing key does not keep the earlier value as an unreadable one does: the threshold goes
  // from -50 to the default.
  EXPECT_EQ(back->Threshold(), -42);
  EXPECT_EQ(back->InputGain(), 0);
}

}  // namespace
