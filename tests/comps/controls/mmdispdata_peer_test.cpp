// The ".SDD" pyramid of files made by sox and lame against the test's own oracle: the
// header byte for byte, the finest level entry for entry over the stretches
// Floor(i * N / W), every coarser level over the union of the stretches below it, at 8
// and 16 bits, mono and stereo, four rates and lengths that are no multiple of W; ramps,
// silence, the peak (which sox's stat confirms), MP3 data and compressed wave files.
#include <gtest/gtest.h>

#include <cmath>

#include "DisplayDataSupport.h"
#include "controls/MMDispData.h"

namespace {

using namespace ddtest;

// Fixture for tests that build a real ".SDD" file and compare its bytes with values worked out by
// the test itself. Each test makes its audio in Dir, passes it through Build, and leaves the
// clean-up to TearDown.
class DisplayDataPeer : public ::testing::Test {
 protected:
  // The placement is made before the test body runs, so the names that Build asks for already fall
  // under it.
  void SetUp() override { Place = std::make_unique<TFixedPlacement>(Dir.Path()); }
  void TearDown() override {
    // The entries go while the placement still stands; resetting Place first would leave the
    // removal to work under other rules than the build did.
    for (const std::string& Name : Used) RemoveDisplayData(Name);
    Place.reset();
  }
  // Builds the display data of a file and returns the ".SDD" bytes.
  std::vector<uint8_t> Build(TMMEnhancedWave& W, const std::string& Path) {
    W.SetFileName(Path);
    // Kept as the wave reports it, not as the caller wrote it, because this is the key the later
    // calls use.
    Used.push_back(W.FileName());
    // The entry has to be added before the update; the bytes are read from disk afterwards, so the
    // caller checks what was really written.
    AddDisplayDataOfWave(&W);
    UpdateDisplayData(&W, nullptr);
    EXPECT_TRUE(DisplayDataValid(&W));
    return Bytes(GetDisplayDataFileName(W.FileName()));
  }
  TFolder Dir;
  std::unique_ptr<TFixedPlacement> Place;
  std::vector<std::string> Used;
};

// Every level against the oracle's extremes over the frames each entry stands for.
void ExpectPyramid(const std::vector<uint8_t>& Sdd, const TPcm& P) {
  // An entry is two 16-bit extremes per channel, hence 4 bytes for mono and 8 for stereo.
  const int32_t Ch = P.Channels, G = Ch == 2 ? 8 : 4;
  const int64_t N = P.Frames();
  // Bytes 12 to 15 of the header hold the finest level's size in bytes, so W is its number of
  // entries: 262144 / 8 = 32768.
  const int64_t W = int64_t(Le32(&Sdd[12])) / G;
  const int32_t H = int32_t(std::log2(double(W)));
  ASSERT_EQ(int64_t(1) << H, W);
  // Level L has 2^L entries and starts at entry 2^L after the header. Entry 0 belongs to no level
  // and is the gap of G bytes; all levels together fill the entries up to 2W.
  ASSERT_EQ(int64_t(Sdd.size()), 24 + 2 * G * W);
  for (int32_t K = 24; K < 24 + G; ++K) ASSERT_EQ(Sdd[size_t(K)], 0) << "the gap";
  for (int32_t L = H; L >= 0; --L) {
    // The number of finest entries one entry of this level covers: 1 at level H, W at level 0.
    const int64_t Per = int64_t(1) << (H - L);
    for (int64_t J = 0; J < (int64_t(1) << L); ++J) {
      // Multiplying before dividing keeps each border equal to a border of the finest level, so a
      // coarse stretch is exactly the union of the finer ones, with no frame lost or counted
      // twice.
      const int64_t F0 = J * Per * N / W, F1 = (J + 1) * Per * N / W;
      const uint8_t* E = &Sdd[size_t(24 + ((int64_t(1) << L) + J) * G)];
      for (int32_t C = 0; C < Ch; ++C) {
        const TExtremes X = Extremes(P, F0, F1, C);
        // A stereo entry holds left first, right first, left second, right second, so channel 1
        // sits at bytes 2 and 6. A mono entry has its two values at bytes 0 and 2.
        const int16_t First = int16_t(Le16(E + (Ch == 2 ? 2 * C : 0)));
        const int16_t Second = int16_t(Le16(E + (Ch == 2 ? 4 + 2 * C : 2)));
        ASSERT_EQ(First, X.First) << "level " << L << " entry " << J << " channel " << C;
        ASSERT_EQ(Second, X.Second) << "level " << L << " entry " << J << " channel " << C;
      }
    }
  }
}

int32_t Peak(const TPcm& P) {
  int32_t M = 0;
  // Widened before taking the magnitude, because 32768, the magnitude of the lowest sample, does
  // not fit in 16 bits.
  for (int16_t S : P.Samples) M = std::max(M, std::abs(int32_t(S)));
  return M;
}

TEST_F(DisplayDataPeer, TheOneMinuteFileAndItsHeader) {
  ASSERT_TRUE(Shell("sox -n -r 44100 -c 2 -b 16 '" + Dir("one_min.wav") + "' synth 60 sine 440 sine 660"));
  TObjectPtr<TMMEnhancedWave> W(new TMMEnhancedWave);
  // Reset so that a peak left by an earlier build cannot pass for this one's.
  DisplayDataPeak = -1;
  const std::vector<uint8_t> Sdd = Build(*W, Dir("one_min.wav"));
  ASSERT_EQ(Sdd.size(), 24u + 524288u);
  const std::vector<uint8_t> Header = {0xD0, 0x07, 0,    0, 0xF0, 0x5F, 0x28, 0, 0, 0, 0, 0,
                                       0,    0,    0x04, 0, 1,    0,    0,    0, 0, 0, 0, 0};
  std::vector<uint8_t> Want = Header;
  const uint32_t Age = uint32_t(FileAge(W->FileName()));
  // The age differs from run to run, so its four bytes are patched in, lowest first; every other
  // header byte is fixed.
  for (int32_t K = 0; K < 4; ++K) Want[size_t(8 + K)] = uint8_t(Age >> (8 * K));
  EXPECT_EQ(std::vector<uint8_t>(Sdd.begin(), Sdd.begin() + 24), Want)
      << "2000, 2646000 frames, the age, 262144 finest bytes, resolution 1, 0";
  const TPcm P = ReadRiff(Dir("one_min.wav"));
  ASSERT_EQ(P.Frames(), 2646000);
  for (int64_t I = 0; I < 32768; ++I) {
    // 2646000 / 32768 is about 80.7, so floored borders give stretches of 80 or 81 frames: the
    // first ends at 80, the second at 161.
    const int64_t Frames = (I + 1) * 2646000 / 32768 - I * 2646000 / 32768;
    ASSERT_TRUE(Frames == 80 || Frames == 81) << I;
  }
  ExpectPyramid(Sdd, P);
  // The peak: the largest magnitude, as sox's stat sees it.
  EXPECT_EQ(DisplayDataPeak.load(), Peak(P));
  const std::string Stat = [&] {
    std::string Out;
    // The stat effect prints to stderr, hence the redirection. If the pipe cannot be opened the
    // text stays empty, each field reads as 0 and the comparison below fails.
    if (FILE* F = popen(("sox '" + Dir("one_min.wav") + "' -n stat 2>&1").c_str(), "r")) {
      char Buf[256];
      while (fgets(Buf, sizeof Buf, F)) Out += Buf;
      pclose(F);
    }
    return Out;
  }();
  // Finds the label, then the number after the next colon; atof skips the padding between them.
  auto Field = [&](const std::string& Name) {
    const size_t At = Stat.find(Name);
    return At == std::string::npos ? 0.0 : std::atof(Stat.c_str() + Stat.find(':', At) + 1);
  };
  // The amplitudes are fractions of full scale, so 32768 brings them to sample units. The minimum
  // is negated because the larger swing may be the downward one.
  const double Sox = std::max(Field("Maximum amplitude") * 32768, -Field("Minimum amplitude") * 32768);
  EXPECT_NEAR(DisplayDataPeak.load(), Sox, 1);
}

TEST_F(DisplayDataPeer, EveryLevelAtEveryFormat) {
  struct TCase {
    const char* Name;
    const char* Make;
  } Cases[] = {{"m8_22050.wav", "-r 22050 -c 1 -b 8 %s synth 7.3 sine 300 vol 0.9"},
               {"m16_48000.wav", "-r 48000 -c 1 -b 16 %s synth 5.5 sine 1000 vol 0.3"},
               {"s8_96000.wav", "-r 96000 -c 2 -b 8 %s synth 3.3 sine 200 sine 5000"},
               {"s16_22050.wav", "-r 22050 -c 2 -b 16 %s synth 4.1 pinknoise vol 0.5"},
               {"s16_44100.wav", "-r 44100 -c 2 -b 16 %s synth 2.7 whitenoise vol 0.7 tremolo 3 80"}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::string Make = C.Make;
    Make.replace(Make.find("%s"), 2, "'" + Dir(C.Name) + "'");
    ASSERT_TRUE(Shell("sox -D -n " + Make));
    TObjectPtr<TMMEnhancedWave> W(new TMMEnhancedWave);
    DisplayDataPeak = -1;
    const std::vector<uint8_t> Sdd = Build(*W, Dir(C.Name));
    const TPcm P = ReadRiff(Dir(C.Name));
    ASSERT_GT(P.Frames(), 0);
    // Guards the test's own input: with a whole number of frames per entry, a wrong rounding of
    // the borders would go unnoticed.
    ASSERT_NE(P.Frames() % int64_t(Le32(&Sdd[12]) / (P.Channels == 2 ? 8 : 4)), 0) << "no multiple of W";
    ExpectPyramid(Sdd, P);
    EXPECT_EQ(DisplayDataPeak.load(), Peak(P));
  }
}

TEST_F(DisplayDataPeer, RampsSilenceAndAnEarlyEnd) {
  std::vector<int16_t> Up(8000), Down(8000);
  for (int32_t I = 0; I < 8000; ++I) {
    // The climb of 7 a frame runs from -30000 to 25993, inside the 16-bit range, so the ramp never
    // wraps and its order in time is also its order in value.
    Up[size_t(I)] = int16_t(-30000 + I * 7);
    Down[size_t(I)] = int16_t(30000 - I * 7);
  }
  for (auto [Name, Samples, Rising] : {std::tuple{"up.wav", &Up, true}, std::tuple{"down.wav", &Down, false}}) {
    SCOPED_TRACE(Name);
    ASSERT_TRUE(WavFromSamples(Dir(Name), *Samples, 1, 8000));
    TObjectPtr<TMMEnhancedWave> W(new TMMEnhancedWave);
    const std::vector<uint8_t> Sdd = Build(*W, Dir(Name));
    const int64_t Wn = Le32(&Sdd[12]) / 4;
    for (int64_t J = 0; J < Wn; ++J) {
      const int16_t First = int16_t(Le16(&Sdd[size_t(24 + (Wn + J) * 4)]));
      const int16_t Second = int16_t(Le16(&Sdd[size_t(24 + (Wn + J) * 4 + 2)]));
      // The pair is stored in order of time, not as minimum and maximum. A rise therefore needs
      // First below Second, which also requires at least two frames in the entry.
      ASSERT_EQ(First < Second, Rising) << "entry " << J << ": the minimum first on a rise";
    }
  }
  ASSERT_TRUE(Shell("sox -D -n -r 8000 -c 1 -b 8 '" + Dir("silence.wav") + "' trim 0 2"));
  TObjectPtr<TMMEnhancedWave> S(new TMMEnhancedWave);
  const std::vector<uint8_t> Quiet = Build(*S, Dir("silence.wav"));
  // 8-bit wave files store silence as 128, so zeros here show that the samples are centred before
  // their extremes are taken. Dither is off, since its noise would break this.
  for (size_t K = 24; K < Quiet.size(); ++K) ASSERT_EQ(Quiet[K], 0) << K;
  // An MP3 cut inside a frame decodes to less than its length says: the rest of the
  // finest level stays zero, and the data are valid.
  ASSERT_TRUE(Shell("sox -n -r 44100 -c 2 '" + Dir("tone.wav") + "' synth 20 sine 440 vol 0.5"));
  ASSERT_TRUE(Shell("lame -S -b 128 '" + Dir("tone.wav") + "' '" + Dir("tone.mp3") + "'"));
  std::vector<uint8_t> Mp3 = Bytes(Dir("tone.mp3"));
  // At 128 kbit/s, 3000 bytes are roughly 0.19 s of the 20 s tone, enough to leave the end of the
  // finest level without samples.
  Mp3.resize(Mp3.size() - 3000);
  Write(Dir("short.mp3"), Mp3);
  TObjectPtr<TMMEnhancedWave> M(new TMMEnhancedWave);
  const std::vector<uint8_t> Cut = Build(*M, Dir("short.mp3"));
  ASSERT_GT(Cut.size(), 24u);
  const int64_t Wm = Le32(&Cut[12]) / 8;
  // The finest level starts at entry Wm, so its last entry is 2 * Wm - 1. The four bytes read are
  // the first extremes of both channels.
  EXPECT_EQ(Le32(&Cut[24 + size_t(Wm * 8) + size_t((Wm - 1) * 8)]), 0u) << "the last finest entry";
  EXPECT_NE(Le32(&Cut[24 + size_t(Wm * 8) + size_t(Wm / 2 * 8)]), 0u);
}

TEST_F(DisplayDataPeer, Mp3AndCompressedWaveFiles) {
  ASSERT_TRUE(Shell("sox -n -r 44100 -c 2 '" + Dir("tone.wav") + "' synth 30 sine 440 sine 550 vol 0.6"));
  ASSERT_TRUE(Shell("lame -S -b 128 '" + Dir("tone.wav") + "' '" + Dir("tone.mp3") + "'"));
  TObjectPtr<TMMEnhancedWave> M(new TMMEnhancedWave);
  DisplayDataPeak = -1;
  const std::vector<uint8_t> Sdd = Build(*M, Dir("tone.mp3"));
  const TPcm Peer = DecodeMp3(Dir("tone.mp3"), 2);
  EXPECT_NEAR(DisplayDataPeak.load(), Peak(Peer), 8) << "the decoders agree within their rounding";
  EXPECT_EQ(int64_t(Sdd.size()), 24 + 2 * int64_t(Le32(&Sdd[12])));
  // Decoded to its end: the finest level's last entries hold the tone too.
  const int64_t Wm = Le32(&Sdd[12]) / 8;
  for (int64_t J = Wm - 40; J < Wm - 8; ++J)
    EXPECT_GT(std::abs(int16_t(Le16(&Sdd[size_t(24 + (Wm + J) * 8)]))), 1000) << "entry " << J << " of " << Wm;
  // Finer than the finest level, the audio file itself is read: an MPEG file then gives
  // nothing to draw.
  std::vector<int16_t> Items(120 * 4, 0);
  // 30 s at 44100 are about 1.3 million frames, so 40000000 columns ask for far more detail than
  // any level holds. Items has 20 items beyond the 100 columns because the query clears that many
  // past the end.
  EXPECT_TRUE(ReadDisplayData(M.get(), 0, 100, 0, 40000000, Items.data()));
  EXPECT_EQ(std::count(Items.begin(), Items.end(), 0), int64_t(Items.size()));

  ASSERT_TRUE(Shell("sox -D '" + Dir("tone.wav") + "' -e ima-adpcm '" + Dir("ima.wav") + "'"));
  TObjectPtr<TMMEnhancedWave> A(new TMMEnhancedWave);
  const std::vector<uint8_t> Ima = Build(*A, Dir("ima.wav"));
  // The tag for IMA ADPCM shows that the file is still compressed, so the build had to decode it.
  EXPECT_EQ(A->GetDataFormat()->wFormatTag, 0x11);
  EXPECT_EQ(int64_t(Ima.size()), 24 + 2 * int64_t(Le32(&Ima[12])));
  EXPECT_GT(DisplayDataPeak.load(), 15000) << "decoded through the compression manager";
  // False means the picture came from the ".SDD" levels, which a compressed file has like any
  // other.
  EXPECT_FALSE(ReadDisplayData(A.get(), 0, 100, 0, 1000, Items.data()));
  EXPECT_NE(std::count(Items.begin(), Items.begin() + 400, 0), 400);
  // Items still holds the picture just read, so the zeros below also show that the query wipes old
  // contents when it has nothing to draw.
  EXPECT_TRUE(ReadDisplayData(A.get(), 0, 100, 0, 40000000, Items.data()));
  EXPECT_EQ(std::count(Items.begin(), Items.end(), 0), int64_t(Items.size()));
}

}  // namespace
