/*
 * Exercises the equaliser component without an outside reference: limits and accepted formats,
 * band edits on the engine's gain table, sample processing, the binary band stream, registry
 * presets and the link to a spectrum display. TOpenEq gives a test an equaliser with a running
 * engine, while Sample gives an unopened one whose known values must survive a round trip or a
 * refused load. The fixture gives each test its own registry folder, catches log lines, and resets
 * the global decimal separator that the preset test changes. Engine tests either read the gain
 * table directly or compare whole sample buffers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "dsp/MMEQ.h"
#include "wave/MMPCMSup.h"
#include "win/Log.h"
#include "win/RegIniFile.h"

namespace {

// The argument order differs from PcmMakeFormat, which takes the bits before the channels.
WAVEFORMATEX EqFormat(int channels, int bits = 16, int rate = 44100) {
  WAVEFORMATEX f{};
  PcmMakeFormat(&f, bits, channels, rate);
  return f;
}

// The seed is fixed by the caller, so a failing comparison can be repeated with the same samples.
std::vector<int16_t> EqNoise(size_t Count, unsigned Seed) {
  std::mt19937 rng(Seed);
  std::uniform_int_distribution<int> u(-12000, 12000);
  std::vector<int16_t> v(Count);
  for (auto& x : v) x = int16_t(u(rng));
  return v;
}

// The gain table holds about twice the linear gain, hence the added 6: 0 dB is 10^(6/20) = 1.995,
// 6 dB is 3.981 and -6 dB is exactly 1.
float Db(float dB) { return float(std::pow(10.0, (double(dB) + 6) / 20)); }

// The engine's gain at Hz.
float GainAt(TFFTFilter* F, double Hz) { return F->Gains[int(Hz / (double(F->SampleRate) / F->Length))]; }

// An equaliser opened on a 16-bit stereo format by the file channel's calls.
struct TOpenEq {
  std::unique_ptr<TMMEqualizer, TObjectDeleter> Eq{new TMMEqualizer(nullptr)};
  // Sets format, buffer size and length before OpenFilter, so the engine is built once from all
  // three. Bands are left to the test, which adds them to an engine that is already running.
  explicit TOpenEq(int Channels = 2, int FFTLength = 1024) {
    WAVEFORMATEX f = EqFormat(Channels);
    Eq->SetPWaveFormat(&f);
    Eq->SetBufferSize(8192);
    Eq->SetFFTLength(FFTLength);
    Eq->OpenFilter();
  }
  TMMEqualizer* operator->() const { return Eq.get(); }
};

// A registry of the test's own.
class EqualizerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "mm-eq-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so it needs the string's own writable buffer.
    FFolder = mkdtemp(pattern.data());
    setenv("MM_REGISTRY_DIR", FFolder.c_str(), 1);
    // The sink captures this fixture, so TearDown has to remove it before the fixture is
    // destroyed.
    SetLogSink([this](const std::string& Line) { FLog.push_back(Line); });
    // A process-wide setting: it is put back here and in TearDown, so that a comma left by one
    // test cannot change how another reads or writes numbers.
    DecimalSeparator = '.';
  }
  void TearDown() override {
    SetLogSink({});
    DecimalSeparator = '.';
    std::filesystem::remove_all(FFolder);
  }
  std::string FFolder;
  std::vector<std::string> FLog;
};

// Lengths go down to a power of two, as 300 to 256 and 2047 to 1024, and not below 8. The property
// may exceed what the engine runs with: 5000 is kept as 4096 while the engine, with this buffer
// size, uses 1024. One equaliser takes all the values in turn, so the engine is fetched afresh
// after each change.
TEST_F(EqualizerTest, PropertyLimits) {
  TOpenEq eq;
  struct {
    int Set, Length, Engine;
  } lengths[] = {{300, 256, 256}, {5000, 4096, 1024}, {2, 8, 8}, {1024, 1024, 1024}, {2047, 1024, 1024}};
  for (auto& l : lengths) {
    eq->SetFFTLength(l.Set);
    EXPECT_EQ(eq->FFTLength(), l.Length) << l.Set;
    ASSERT_NE(eq->Engine(), nullptr);
    EXPECT_EQ(eq->Engine()->Length, l.Engine) << l.Set;
  }
  // Rates outside 4000 to 100000 are clamped to the nearer limit, not refused.
  eq->SetSampleRate(200000);
  EXPECT_EQ(eq->SampleRate(), 100000);
  eq->SetSampleRate(10);
  EXPECT_EQ(eq->SampleRate(), 4000);
}

TEST_F(EqualizerTest, FormatsItTakes) {
  std::unique_ptr<TMMEqualizer, TObjectDeleter> eq(new TMMEqualizer(nullptr));
  WAVEFORMATEX eight = EqFormat(2, 8), adpcm = EqFormat(2);
  // Tag 2 is ADPCM; the other fields stay those of 16-bit PCM, so the tag alone must cause the
  // refusal.
  adpcm.wFormatTag = 2;
  for (WAVEFORMATEX* f : {&eight, &adpcm}) {
    try {
      eq->SetPWaveFormat(f);
      // Reached only when nothing was thrown. It records the failure and lets the loop go on to
      // the next format.
      ADD_FAILURE() << "accepted";
    } catch (const EMMEqualizerError& e) {
      EXPECT_EQ(e.Message(), "Invalid WaveFormat");
    }
  }
  WAVEFORMATEX mono48 = EqFormat(1, 16, 48000);
  eq->SetPWaveFormat(&mono48);
  EXPECT_EQ(eq->SampleRate(), 48000);

  // Four channels are accepted and pass unfiltered: the engine keeps two channels only.
  WAVEFORMATEX quad = EqFormat(4);
  eq->SetPWaveFormat(&quad);
  eq->OpenFilter();
  EXPECT_FALSE(eq->Active());
  // A cut of 30 dB over nearly the whole range would plainly change the noise, so equal buffers
  // prove that nothing was filtered.
  eq->Filters()->Add(TMMEQFilter::CreateBand(0, 20000, -30));
  std::vector<int16_t> in = EqNoise(4 * 4096, 1), out = in;
  eq->ProcessBuffer(out.data(), int32_t(out.size() * 2));
  EXPECT_EQ(in, out);
}

TEST_F(EqualizerTest, BandsOnTheEngine) {
  TOpenEq eq;
  TMMEQFilterList* list = eq->Filters();
  list->Add(TMMEQFilter::CreateBand(500, 2000, 6));
  list->Add(TMMEQFilter::CreateBand(1000, 4000, -6));
  // Fetched once and used for all the checks below, which therefore rely on band edits changing
  // this engine in place.
  TFFTFilter* f = eq->Engine();
  // Where the bands overlap, the later one wins.
  EXPECT_FLOAT_EQ(GainAt(f, 700), Db(6));
  // 1500 Hz lies in both bands. With bins of 44100 / 1024 = 43.07 Hz it is read from bin 34.
  EXPECT_FLOAT_EQ(GainAt(f, 1500), Db(-6));
  EXPECT_FLOAT_EQ(GainAt(f, 3000), Db(-6));
  EXPECT_FLOAT_EQ(GainAt(f, 8000), Db(0));

  // Disabling a band returns its range to 0 dB at once.
  list->GetFilter(1)->SetEnabled(false);
  EXPECT_FLOAT_EQ(GainAt(f, 1500), Db(6));
  EXPECT_FLOAT_EQ(GainAt(f, 3000), Db(0));
  list->GetFilter(1)->SetEnabled(true);

  // Editing a band rebuilds the whole response: the bins it left go back to 0 dB, and
  // the earlier band does not take over the later band's range.
  list->GetFilter(0)->SetValue(0, 1200);
  EXPECT_FLOAT_EQ(GainAt(f, 700), Db(0));
  EXPECT_FLOAT_EQ(GainAt(f, 1500), Db(-6));
  // Value 2 is the gain. 1500 Hz is still inside the first band, but the second covers it too and
  // keeps its -6 dB.
  list->GetFilter(0)->SetValue(2, 9);
  EXPECT_FLOAT_EQ(GainAt(f, 1500), Db(-6));
  EXPECT_FLOAT_EQ(list->GetFilter(0)->Gain(), 9);
}

TEST_F(EqualizerTest, OneChannelFilteredInStereo) {
  for (TMMChannel mode : {chLeft, chRight}) {
    TOpenEq eq(2, 256);
    eq->SetChannel(mode);
    // The band spans the whole spectrum, so filtering that leaked into the other channel would
    // show at any frequency.
    eq->Filters()->Add(TMMEQFilter::CreateBand(0, 22050, -20));
    std::vector<int16_t> in = EqNoise(2 * 8192, 4), out = in;
    // 2048 samples are 1024 stereo frames, or 4096 bytes: four times the filter length on each
    // call.
    for (size_t at = 0; at < out.size(); at += 2048) eq->ProcessBuffer(out.data() + at, 4096);
    // Write blocks of whole engine blocks: the other channel comes back delayed by the
    // filter's 64 frames only.
    const size_t pass = mode == chLeft ? 1 : 0;
    // The first 64 frames are the silence the engine starts with; from then on the samples must
    // match exactly, with no rounding allowed.
    for (size_t t = 0; t < 8192; ++t) ASSERT_EQ(out[2 * t + pass], t < 64 ? 0 : in[2 * (t - 64) + pass]) << t;
  }
}

TEST_F(EqualizerTest, ProcessingSwitches) {
  TOpenEq eq(1, 256);
  int overflows = 0;
  // Counts events through the component's own method-pointer event type, which needs an object and
  // a member function rather than a lambda.
  struct TCounter {
    int* Count;
    void Overflow(TObject*) { ++*Count; }
  } counter{&overflows};
  eq->OnPcmOverflow = TNotifyEvent(&counter, &TCounter::Overflow);
  eq->Filters()->Add(TMMEQFilter::CreateBand(0, 22050, 12));
  std::vector<int16_t> loud(4096, 0);
  // A square wave that changes sign every 40 samples. Its peak of 30000 raised by 12 dB, about
  // four times, goes far past the 16-bit limit of 32767.
  for (size_t i = 0; i < loud.size(); ++i) loud[i] = (i / 40) % 2 ? 30000 : -30000;
  std::vector<int16_t> copy = loud;
  eq->SetEnabled(false);
  eq->ProcessBuffer(copy.data(), 8192);
  EXPECT_EQ(copy, loud);
  EXPECT_EQ(overflows, 0);
  eq->SetEnabled(true);
  eq->ProcessBuffer(copy.data(), 8192);
  EXPECT_NE(copy, loud);
  // One event for the whole call, although the loud signal exceeds the range throughout the
  // buffer.
  EXPECT_EQ(overflows, 1);

  // ResetFilter equals a fresh start; CloseFilter stops the processing.
  std::vector<int16_t> a = EqNoise(4096, 8), b = a;
  // Without the reset, the tail of the loud block still held in the engine would run into the
  // noise, and the result would differ from the fresh equaliser's.
  eq->ResetFilter();
  eq->ProcessBuffer(a.data(), 8192);
  TOpenEq fresh(1, 256);
  fresh->Filters()->Add(TMMEQFilter::CreateBand(0, 22050, 12));
  fresh->ProcessBuffer(b.data(), 8192);
  EXPECT_EQ(a, b);
  eq->CloseFilter();
  EXPECT_FALSE(eq->Active());
  EXPECT_EQ(eq->Engine(), nullptr);
  std::vector<int16_t> c = loud;
  eq->ProcessBuffer(c.data(), 8192);
  EXPECT_EQ(c, loud);
  // Both calls must also be harmless when the filter is already closed; there is nothing to
  // compare, they only have to return.
  eq->ResetFilter();
  eq->CloseFilter();
}

// The band stream, written and read back through the component's stored form.
std::vector<uint8_t> StreamOf(TMMEqualizer* Eq) {
  TMemoryStream s;
  Eq->Filters()->WriteData(&s);
  const auto* p = static_cast<const uint8_t*>(s.Memory());
  return std::vector<uint8_t>(p, p + s.Size());
}

// Errors from ReadData pass through to the caller, which is what the damaged-stream test catches.
void ReadInto(TMMEqualizer* Eq, const std::vector<uint8_t>& Bytes) {
  TMemoryStream s;
  // An empty vector's data pointer may be null, so nothing is written and the read starts on an
  // empty stream.
  if (!Bytes.empty()) s.WriteBuffer(Bytes.data(), int32_t(Bytes.size()));
  // Writing leaves the position at the end; without the rewind every read would find no data.
  s.SetPosition(0);
  Eq->Filters()->ReadData(&s);
}

// The band values are exact in binary (31.5, 4.5, -3.25), so tests can compare them with == even
// after a trip through text. The second band is disabled so that a lost flag shows up.
std::unique_ptr<TMMEqualizer, TObjectDeleter> Sample() {
  std::unique_ptr<TMMEqualizer, TObjectDeleter> eq(new TMMEqualizer(nullptr));
  eq->SetDescription("Rock");
  eq->SetFFTLength(512);
  eq->Filters()->Add(TMMEQFilter::CreateBand(31.5f, 63, 4.5f));
  eq->Filters()->Add(TMMEQFilter::CreateBand(8000, 16000, -3.25f));
  eq->Filters()->GetFilter(1)->SetEnabled(false);
  return eq;
}

TEST_F(EqualizerTest, BandStreamRoundTrip) {
  auto eq = Sample();
  const std::vector<uint8_t> bytes = StreamOf(eq.get());
  // "EQU\0", owns, description, length, count, then per band the class name and 13 bytes.
  ASSERT_EQ(bytes.size(), 4 + 1 + 4 + 4 + 4 + 2 + 2 * (1 + 11 + 13));
  // The length is given because the header contains zero bytes. Numbers are little-endian: 512
  // appears as 0, 2, 0, 0, and the two-byte band count follows at offset 17.
  EXPECT_EQ(std::memcmp(bytes.data(), "EQU\0\1\4\0\0\0Rock\0\2\0\0\2\0", 19), 0);
  std::unique_ptr<TMMEqualizer, TObjectDeleter> back(new TMMEqualizer(nullptr));
  ReadInto(back.get(), bytes);
  EXPECT_EQ(back->Description(), "Rock");
  EXPECT_EQ(back->FFTLength(), 512);
  ASSERT_EQ(back->Filters()->Count(), 2);
  EXPECT_EQ(back->Filters()->GetFilter(0)->F1(), 31.5f);
  EXPECT_EQ(back->Filters()->GetFilter(1)->Gain(), -3.25f);
  EXPECT_FALSE(back->Filters()->GetFilter(1)->Enabled());
  // Writing the copy again must give the same bytes, which also covers fields not compared one by
  // one above.
  EXPECT_EQ(StreamOf(back.get()), bytes);
}

TEST_F(EqualizerTest, DamagedBandStreams) {
  const std::vector<uint8_t> good = StreamOf(Sample().get());
  // Returns a changed copy and leaves the good stream alone; at() throws if an offset runs past
  // the end. Offsets used below: 5 description length, 17 band count, 20 first letter of the first
  // class name, 32 first float of that band.
  auto patched = [&](size_t At, std::vector<uint8_t> With) {
    std::vector<uint8_t> b = good;
    for (size_t i = 0; i < With.size(); ++i) b.at(At + i) = With[i];
    return b;
  };
  const uint8_t nan[4] = {0, 0, 0xC0, 0x7F};
  // A negative length reads as no description: the text is gone from this one.
  std::vector<uint8_t> negative = patched(5, {0xFF, 0xFF, 0xFF, 0xFF});
  // Removes the four bytes of "Rock"; left in place, they would be taken for the FFT length.
  negative.erase(negative.begin() + 9, negative.begin() + 13);
  struct {
    const char* Name;
    std::vector<uint8_t> Bytes;
    const char* Error;  // nullptr: reads without error
    int Bands;
  } cases[] = {
      {"wrong magic", patched(0, {'E', 'Q', 'X'}), "EStreamError", 0},
      {"negative description length", negative, nullptr, 2},
      {"description beyond the stream", patched(5, {0xFF, 0xFF, 0xFF, 0x7F}), "EReadError", 0},
      {"negative band count", patched(17, {0xFF, 0xFF}), nullptr, 0},
      {"unregistered class", patched(20, {'Z'}), "EClassNotFound", 0},
      {"band value not finite", patched(32, {nan[0], nan[1], nan[2], nan[3]}), "EStreamError", 0},
  };
  for (auto& c : cases) {
    std::unique_ptr<TMMEqualizer, TObjectDeleter> eq(new TMMEqualizer(nullptr));
    int changes = 0;
    struct TCounter {
      int* Count;
      void Change(TObject*) { ++*Count; }
    } counter{&changes};
    eq->OnChange = TNotifyEvent(&counter, &TCounter::Change);
    try {
      ReadInto(eq.get(), c.Bytes);
      EXPECT_EQ(c.Error, nullptr) << c.Name;
    } catch (const Exception& e) {
      ASSERT_NE(c.Error, nullptr) << c.Name << ": " << e.Message();
      EXPECT_STREQ(e.ClassName(), c.Error) << c.Name;
      if (std::string(c.Error) == "EStreamError") {
        EXPECT_EQ(e.Message(), "Invalid Object stream") << c.Name;
      }
    }
    // The band count is compared only for streams that read without error; the number given for
    // the failing ones is not checked.
    if (!c.Error) {
      EXPECT_EQ(eq->Filters()->Count(), c.Bands) << c.Name;
    }
    // The update bracket is closed: a new band reaches the equaliser.
    EXPECT_EQ(eq->Filters()->UpdateCount(), 0) << c.Name;
    // Reading may itself have reported changes, so the count restarts and the one new band must
    // give exactly one.
    changes = 0;
    eq->Filters()->Add(TMMEQFilter::CreateBand(100, 200, 3));
    EXPECT_EQ(changes, 1) << c.Name;
  }
  // Cut at every offset.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    std::unique_ptr<TMMEqualizer, TObjectDeleter> eq(new TMMEqualizer(nullptr));
    // Cut 0 is the empty stream, and a cut within the first four bytes counts as a short read, not
    // as a wrong magic.
    EXPECT_THROW(ReadInto(eq.get(), std::vector<uint8_t>(good.begin(), good.begin() + long(cut))), EReadError) << cut;
    EXPECT_EQ(eq->Filters()->UpdateCount(), 0) << cut;
  }
}

TEST_F(EqualizerTest, PresetsThroughTheRegistry) {
  auto eq = Sample();
  eq->SetSampleRate(44100);
  eq->SetWindow(fwBlackman);
  for (char separator : {',', '.'}) {
    SCOPED_TRACE(separator);
    {
      // The writing ini object lives only in this block, so it is destroyed before the section is
      // opened again for reading.
      DecimalSeparator = separator;
      TRegIniFile ini("Software\\Drennic\\Tollimar\\EQ");
      eq->SaveToIni(&ini, "Rock");
    }
    TRegIniFile ini("Software\\Drennic\\Tollimar\\EQ");
    EXPECT_EQ(ini.ReadString("Rock", "Band0 f1", ""), separator == ',' ? "31,5" : "31.5");
    // Each reader setting is tried on each stored form, so "31,5" must also load when the
    // separator is a point, and the reverse.
    for (char reading : {',', '.'}) {
      DecimalSeparator = reading;
      std::unique_ptr<TMMEqualizer, TObjectDeleter> back(new TMMEqualizer(nullptr));
      back->LoadFromIni(&ini, "Rock");
      EXPECT_EQ(back->Description(), "Rock");
      EXPECT_EQ(back->FFTLength(), 512);
      EXPECT_EQ(back->SampleRate(), 44100);
      EXPECT_EQ(back->Window(), fwBlackman);
      ASSERT_EQ(back->Filters()->Count(), 2);
      EXPECT_EQ(back->Filters()->GetFilter(0)->F1(), 31.5f);
      EXPECT_EQ(back->Filters()->GetFilter(1)->Gain(), -3.25f);
      EXPECT_FALSE(back->Filters()->GetFilter(1)->Enabled());
    }
  }
}

TEST_F(EqualizerTest, BadPresetsChangeNothing) {
  TRegIniFile ini("Software\\Drennic\\Tollimar\\EQ");
  // A null F1 writes no band values at all, only the length and the count.
  auto write = [&](const std::string& Section, int Bands, const char* F1) {
    ini.WriteInteger(Section, "FFTLen", 1024);
    ini.WriteInteger(Section, "Bands", Bands);
    if (F1) ini.WriteString(Section, "Band0 f1", F1);
  };
  write("Word", 1, "abc");
  write("Huge", 1, "1e999");
  // 1e300 is finite as a double but far beyond the largest float, about 3.4e38, while 1e999
  // overflows a double as well.
  write("Over", 1, "1e300");
  write("Nan", 1, "nan");
  write("TooMany", 40000, "100");
  write("Negative", -3, "100");
  write("Missing", 2, nullptr);
  // A section with bands but no FFT length is treated like an absent one: nothing is applied and
  // nothing is logged.
  ini.WriteInteger("NoLength", "Bands", 1);
  // For refused presets the 2 bands are Sample's own. "Missing" also ends with 2, so it is the
  // length (1024 against 512) and the description that tell a load from a refusal.
  struct {
    const char* Section;
    bool Applied;
    int Bands;
  } cases[] = {{"Word", false, 2},   {"Huge", false, 2},     {"Over", false, 2},
               {"Nan", false, 2},    {"TooMany", false, 2},  {"Negative", true, 0},
               {"Missing", true, 2}, {"NoLength", false, 2}, {"Absent", false, 2}};
  for (auto& c : cases) {
    auto eq = Sample();
    FLog.clear();
    eq->LoadFromIni(&ini, c.Section);
    EXPECT_EQ(eq->Filters()->Count(), c.Bands) << c.Section;
    EXPECT_EQ(eq->FFTLength(), c.Applied ? 1024 : 512) << c.Section;
    EXPECT_EQ(eq->Description(), c.Applied ? c.Section : "Rock") << c.Section;
    EXPECT_EQ(eq->Filters()->UpdateCount(), 0) << c.Section;
    const bool logged = !FLog.empty();
    const bool broken = !c.Applied && std::string(c.Section) != "NoLength" && std::string(c.Section) != "Absent";
    EXPECT_EQ(logged, broken) << c.Section;
  }
  // Missing band values read as 0 Hz and 0 dB, enabled.
  auto eq = Sample();
  eq->LoadFromIni(&ini, "Missing");
  EXPECT_EQ(eq->Filters()->GetFilter(1)->F2(), 0);
  // Sample's second band is disabled, so an enabled one here shows that the band was replaced and
  // not merely kept.
  EXPECT_TRUE(eq->Filters()->GetFilter(1)->Enabled());
}

// A spectrum display that asks for data as soon as it is reset and keeps what it gets.
class TSpectrumDouble : public TComponent, public TMMEQSpectrum {
 public:
  TSpectrumDouble() : TComponent(nullptr) {}
  TComponent* SpectrumComponent() override { return this; }
  void SetPCMWaveFormat(const WAVEFORMATEX* Format) override { FormatSet = *Format; }
  void SetWindow(TMMFFTWindow Value) override { Window = Value; }
  void SetOnNeedData(const TNotifyEvent& Value) override { OnNeedData = Value; }
  // Asks for data from inside the reset, so the equaliser must be ready to deliver it during its
  // own call.
  void ResetData() override {
    ++Resets;
    if (OnNeedData) OnNeedData(this);
  }
  int32_t BufferBytes() override { return 1024 * 2; }
  void RefreshPCMData(void* Data) override {
    // Takes a copy of the 1024 samples that BufferBytes announces, so the test can examine them
    // after the call has returned.
    Block.assign(static_cast<int16_t*>(Data), static_cast<int16_t*>(Data) + 1024);
  }

  WAVEFORMATEX FormatSet{};
  TMMFFTWindow Window = fwHamming;
  TNotifyEvent OnNeedData;
  int Resets = 0;
  std::vector<int16_t> Block;
};

TEST_F(EqualizerTest, ShowsItsResponseOnASpectrum) {
  std::unique_ptr<TMMEqualizer, TObjectDeleter> eq(new TMMEqualizer(nullptr));
  eq->SetSampleRate(44100);
  eq->SetFFTLength(1024);
  auto* spectrum = new TSpectrumDouble;
  eq->SetSpectrum(spectrum);
  // The double starts with fwHamming, so this proves the equaliser set the window; a tapered one
  // would distort the impulse response being shown.
  EXPECT_EQ(spectrum->Window, fwRectangular);
  EXPECT_EQ(spectrum->FormatSet.nSamplesPerSec, 44100u);
  EXPECT_EQ(spectrum->FormatSet.nChannels, 1);
  eq->Filters()->Add(TMMEQFilter::CreateBand(2000, 6000, -12));
  ASSERT_EQ(spectrum->Block.size(), 1024u);
  // The block is the impulse response: its spectrum is the band's gain.
  std::vector<float> data(spectrum->Block.begin(), spectrum->Block.end());
  // The order is the base-2 logarithm of the length: 2^10 = 1024. The transform works in place and
  // leaves each bin as a real and imaginary pair.
  TFFTRealSetup* r = FFTCreateReal(10);
  FFTReal(r, data.data());
  FFTFreeReal(r);
  auto level = [&](double Hz) {
    const size_t k = size_t(std::lround(Hz / (44100.0 / 1024)));
    // 0.99763 is 10^(6/20) / 2, the engine's actual gain at 0 dB; dividing by it makes an
    // untouched bin read 0.
    return 20 * std::log10(std::hypot(data[2 * k], data[2 * k + 1]) / (21500 * 0.99763));
  };
  EXPECT_NEAR(level(500), 0, 0.2);
  EXPECT_NEAR(level(4000), -12, 0.2);
  EXPECT_NEAR(level(12000), 0, 0.2);

  // Freeing the spectrum unlinks it; linking nil clears its handler.
  const int resets = spectrum->Resets;
  spectrum->Free();
  EXPECT_EQ(eq->Spectrum(), nullptr);
  // Adding a band refreshes a linked spectrum, so this would reach the freed object if the link
  // had survived.
  eq->Filters()->Add(TMMEQFilter::CreateBand(100, 200, 3));
  auto* other = new TSpectrumDouble;
  eq->SetSpectrum(other);
  eq->SetSpectrum(nullptr);
  EXPECT_FALSE(other->OnNeedData);
  // The displays are created without an owner, so the test frees them itself, this one after it
  // has been unlinked.
  other->Free();
  EXPECT_GT(resets, 0);
}

}  // namespace
