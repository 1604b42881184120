// The enhanced wave against lame, twolame and ffmpeg: MPEG files open raw and deliver
// PCM at the file's rate; their length, positions and samples match ffmpeg's decoding
// (constant and variable bit rates, mono, and files behind a large ID3v2 tag, which no
// longer count as audio); layer 1 and broken files are refused or read without fault;
// the envelope, the rate conversions of positions and the play fades across a gap.
#include <gtest/gtest.h>

#include <cmath>

#include "DisplayDataSupport.h"
#include "comps/mpeg/Layer1Encoder.h"
#include "controls/MMEnhWav.h"
#include "wave/MMPCMSup.h"

namespace {

using namespace ddtest;

class EnhancedWavePeer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Dir = new TFolder;
    // A minute of two tones, silent around a click at 55 s (the positions' witness).
    ASSERT_TRUE(Shell("sox -n -r 44100 -c 2 -b 16 '" + (*Dir)("tones.wav") + "' synth 60 sine 440 sine 660 vol 0.5"));
    std::vector<int16_t> S(size_t(44100) * 60 * 2, 0);
    for (size_t F = 0; F < 44100 * 60; ++F) {
      const double T = double(F) / 44100;
      const int16_t V = int16_t(6000 * std::sin(2 * M_PI * 300 * T));
      S[2 * F] = S[2 * F + 1] = (T > 54.5 && T < 55.5) ? 0 : V;
    }
    S[size_t(ClickAt) * 2] = S[size_t(ClickAt) * 2 + 1] = 30000;
    ASSERT_TRUE(WavFromSamples((*Dir)("click.wav"), S, 2, 44100));
    ASSERT_TRUE(Shell("lame -S -b 128 '" + (*Dir)("click.wav") + "' '" + (*Dir)("cbr.mp3") + "'"));
    ASSERT_TRUE(Shell("lame -S -V 2 '" + (*Dir)("click.wav") + "' '" + (*Dir)("vbr.mp3") + "'"));
    ASSERT_TRUE(
        Shell("lame -S -m m --resample 22.05 -b 64 '" + (*Dir)("tones.wav") + "' '" + (*Dir)("mono.mp3") + "'"));
    ASSERT_TRUE(Shell("convert -size 160x160 plasma:fractal '" + (*Dir)("cover.jpg") + "'"));
    ASSERT_TRUE(Shell("lame -S -b 128 --ti '" + (*Dir)("cover.jpg") + "' '" + (*Dir)("click.wav") + "' '" +
                      (*Dir)("covered.mp3") + "'"));
    ASSERT_TRUE(Shell("twolame --quiet -b 192 '" + (*Dir)("tones.wav") + "' '" + (*Dir)("layer2.mp2") + "'"));
    // A tag of a megabyte in front of the constant-rate file.
    std::vector<uint8_t> Tagged = {'I', 'D', '3', 3, 0, 0, 0x00, 0x40, 0x00, 0x00};
    Tagged.resize(10 + (1 << 20), 0);
    const std::vector<uint8_t> Cbr = Bytes((*Dir)("cbr.mp3"));
    Tagged.insert(Tagged.end(), Cbr.begin(), Cbr.end());
    Write((*Dir)("tagged.mp3"), Tagged);
  }
  static void TearDownTestSuite() {
    delete Dir;
    Dir = nullptr;
  }
  static constexpr int32_t ClickAt = 44100 * 55;
  static TFolder* Dir;
};
TFolder* EnhancedWavePeer::Dir = nullptr;

// Where the loudest sample of the left channel lies.
int64_t LoudestAt(const std::vector<int16_t>& S, int32_t Channels) {
  int64_t Best = 0;
  for (size_t I = 0; I < S.size(); I += size_t(Channels))
    if (std::abs(S[I]) > std::abs(S[size_t(Best) * Channels])) Best = int64_t(I) / Channels;
  return Best;
}

// Reads frames of 16-bit PCM from the wave's play data.
std::vector<int16_t> Read(TMMEnhancedWave& W, int64_t Frames, int32_t Channels) {
  std::vector<int16_t> S(size_t(Frames * Channels));
  int64_t Got = 0;
  const int64_t Want = int64_t(S.size()) * 2;
  while (Got < Want) {
    const int32_t N = W.ReadPlayData(reinterpret_cast<uint8_t*>(S.data()) + Got, int32_t(Want - Got));
    if (N <= 0) break;
    Got += N;
  }
  S.resize(size_t(Got / 2));
  return S;
}

TEST_F(EnhancedWavePeer, MpegFilesOpenRawAndMatchTheirDecodedLength) {
  struct TCase {
    const char* Name;
    WORD Tag;
    int32_t Channels, Rate;
  } Cases[] = {{"cbr.mp3", 0x55, 2, 44100},     {"vbr.mp3", 0x55, 2, 44100},    {"mono.mp3", 0x55, 1, 22050},
               {"covered.mp3", 0x55, 2, 44100}, {"tagged.mp3", 0x55, 2, 44100}, {"layer2.mp2", 0x50, 2, 44100}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TObjectPtr<TMMEnhancedWave> W(new TMMEnhancedWave);
    W->SetFileName((*Dir)(C.Name));
    ASSERT_NE(W->GetDataFormat(), nullptr);
    EXPECT_EQ(W->GetDataFormat()->wFormatTag, C.Tag);
    EXPECT_EQ(W->GetDataFormat()->nChannels, C.Channels);
    EXPECT_EQ(W->GetPWaveFormat()->wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(W->GetPWaveFormat()->wBitsPerSample, 16);
    EXPECT_EQ(W->GetSampleRate(), C.Rate);
    EXPECT_EQ(W->FileName(), (*Dir)(C.Name));
    const TPcm Peer = DecodeMp3((*Dir)(C.Name), C.Channels);
    ASSERT_GT(Peer.Frames(), 0);
    EXPECT_LE(std::llabs(int64_t(W->GetDataSize()) - Peer.Frames()), 1152) << "ffmpeg's " << Peer.Frames();
    // Two unity points span the file.
    ASSERT_EQ(W->EnvelopeFades()->Count(), 2);
    EXPECT_EQ(W->EnvelopeFades()->GetFade(0).Position, 0);
    EXPECT_EQ(W->EnvelopeFades()->GetFade(1).Position, W->GetDataSize());
    EXPECT_EQ(W->EnvelopeFades()->GetFade(1).Gain, 16384);
  }
}

// The click at 55 s is where the decoder puts it: positions follow the exact byte rate
// and no tag counts as audio.
TEST_F(EnhancedWavePeer, APositionReachesItsSampleAlsoLateAndBehindATag) {
  const TPcm Peer = DecodeMp3((*Dir)("cbr.mp3"), 2);
  const int64_t Click = LoudestAt(Peer.Samples, 2);
  ASSERT_NEAR(double(Click), double(ClickAt) + 1105, 1152) << "the peer's delays";
  for (const char* Name : {"cbr.mp3", "tagged.mp3", "covered.mp3"}) {
    SCOPED_TRACE(Name);
    TObjectPtr<TMMEnhancedWave> W(new TMMEnhancedWave);
    W->SetFileName((*Dir)(Name));
    W->OpenFile();
    W->SetPosition(int32_t(Click - 2304));
    const std::vector<int16_t> S = Read(*W, 6 * 1152, 2);
    ASSERT_GT(S.size(), 4u * 1152 * 2);
    EXPECT_NEAR(double(LoudestAt(S, 2)), 2304, 1152) << "at most a frame early or late";
    W->CloseFile();
  }
}

TEST_F(EnhancedWavePeer, ThePcmIsFfmpegsWithinTheDecodersRounding) {
  for (const char* Name : {"cbr.mp3", "mono.mp3"}) {
    SCOPED_TRACE(Name);
    TObjectPtr<TMMEnhancedWave> W(new TMMEnhancedWave);
    W->SetFileName((*Dir)(Name));
    const int32_t Ch = W->GetPWaveFormat()->nChannels;
    W->OpenFile();
    const std::vector<int16_t> Ours = Read(*W, W->GetDataSize() + 4608, Ch);
    W->CloseFile();
    const TPcm Peer = DecodeMp3((*Dir)(Name), Ch);
    EXPECT_LE(std::llabs(int64_t(Ours.size() / Ch) - Peer.Frames()), 1152);
    // Aligned by at most a frame over a stretch of a second in the middle.
    const int64_t From = Peer.Frames() / 2, Len = W->GetSampleRate();
    int64_t BestShift = 0;
    double BestErr = 1e300;
    for (int64_t Shift = -1152; Shift <= 1152; ++Shift) {
      double Err = 0;
      for (int64_t F = From; F < From + Len; F += 37)
        Err += std::abs(double(Ours[size_t((F + Shift) * Ch)]) - Peer.At(F, 0));
      if (Err < BestErr) {
        BestErr = Err;
        BestShift = Shift;
      }
    }
    int32_t Worst = 0;
    for (int64_t F = From; F < From + Len; ++F)
      for (int32_t C = 0; C < Ch; ++C)
        Worst = std::max(Worst, std::abs(Ours[size_t((F + BestShift) * Ch + C)] - Peer.At(F, C)));
    EXPECT_LE(Worst, 4) << "shift " << BestShift;
  }
}

TEST_F(EnhancedWavePeer, RefusedAndBrokenFilesFailCleanly) {
  {
    SCOPED_TRACE("layer 1");
    std::vector<int16_t> Pcm(44100 * 2, 0);
    for (size_t I = 0; I < Pcm.size(); ++I) Pcm[I] = int16_t(8000 * std::sin(double(I) / 20));
    Write((*Dir)("layer1.mp1"), Layer1Enc::Encode(Pcm, Layer1Enc::TOptions{44100, 10, 0}));
    TObjectPtr<TMMEnhancedWave> W(new TMMEnhancedWave);
    try {
      W->SetFileName((*Dir)("layer1.mp1"));
      FAIL();
    } catch (const Exception& E) {
      EXPECT_EQ(E.Message(), "This is not a valid Audiofile");
    }
    EXPECT_TRUE(W->IsEmpty());
  }
  {
    SCOPED_TRACE("names that lie");
    std::filesystem::copy_file((*Dir)("tones.wav"), (*Dir)("wave.mp3"));
    std::filesystem::copy_file((*Dir)("cbr.mp3"), (*Dir)("mpeg.wav"));
    TObjectPtr<TMMEnhancedWave> W(new TMMEnhancedWave);
    W->SetFileName((*Dir)("wave.mp3"));
    EXPECT_EQ(W->GetDataFormat()->wFormatTag, WAVE_FORMAT_PCM);
    W->SetFileName((*Dir)("mpeg.wav"));
    EXPECT_EQ(W->GetDataFormat()->wFormatTag, 0x55);
  }
  {
    SCOPED_TRACE("layer 2");
    TObjectPtr<TMMEnhancedWave> W(new TMMEnhancedWave);
    W->SetFileName((*Dir)("layer2.mp2"));
    W->OpenFile();
    std::vector<uint8_t> Buf(65536);
    W->ReadPlayData(Buf.data(), int32_t(Buf.size()));
    W->CloseFile();
  }
  // Cut inside a frame, garbage after a sync word, and variable rates without an
  // information frame: whatever opens reads to its end without fault.
  const std::vector<uint8_t> Cbr = Bytes((*Dir)("cbr.mp3"));
  Write((*Dir)("cut.mp3"), std::vector<uint8_t>(Cbr.begin(), Cbr.begin() + Cbr.size() / 3 + 211));
  std::vector<uint8_t> Garbage = {0xFF, 0xFB, 0x90, 0x64};
  for (int32_t I = 0; I < 50000; ++I) Garbage.push_back(uint8_t(I * 7919 >> 3));
  Write((*Dir)("garbage.mp3"), Garbage);
  ASSERT_TRUE(Shell("lame -S -V 2 -t '" + (*Dir)("click.wav") + "' '" + (*Dir)("noinfo.mp3") + "'"));
  std::vector<uint8_t> Free = {0xFF, 0xFB, 0x04, 0x64};
  Free.resize(20000, 0x55);
  Write((*Dir)("free.mp3"), Free);
  for (const char* Name : {"cut.mp3", "garbage.mp3", "noinfo.mp3", "free.mp3"}) {
    SCOPED_TRACE(Name);
    TObjectPtr<TMMEnhancedWave> W(new TMMEnhancedWave);
    try {
      W->SetFileName((*Dir)(Name));
    } catch (const Exception&) {
      EXPECT_TRUE(W->IsEmpty());
      continue;
    }
    W->OpenFile();
    const std::vector<int16_t> S = Read(*W, int64_t(W->GetDataSize()) + 100000, 2);
    EXPECT_LE(int64_t(S.size() / 2), int64_t(W->GetDataSize()) + 4608);
    W->CloseFile();
  }
}

TEST_F(EnhancedWavePeer, PositionsConvertBetweenRatesAndFadesFollowThePlayList) {
  TObjectPtr<TMMEnhancedWave> W(new TMMEnhancedWave);
  W->SetFileName((*Dir)("tones.wav"));
  WAVEFORMATEX Half{};
  PcmMakeFormat(&Half, 16, 2, 22050);
  W->SetAutoFormat(false);
  W->SetOutputFormat(&Half);
  for (int32_t N : {0, 1, 2, 3, 999, 44101, 2646000}) {
    const int32_t Out = W->SamplesToFormat(N);
    EXPECT_EQ(Out, int32_t(std::nearbyint(N / 2.0)));
    EXPECT_LE(std::abs(W->FormatToSamples(Out) - N), 1) << N;
  }
  W->SetAutoFormat(true);
  W->SetOutputFormat(nullptr);
  EXPECT_EQ(W->GetSampleRate(), 44100);

  // Two play regions with a gap: each framed by points at its start and end, the second
  // shifted left by the gap, then gain 0 at the end of the data.
  TMMCutList Cuts;
  Cuts.AddCut(TCutRegion{1000, 0, 500, 0, 0});
  TMMFadeList Env;
  Env.Add(TFadePoint{0, 16384, 0, 0, 0});
  Env.Add(TFadePoint{1200, 0, 0, 0, 0});
  Env.Add(TFadePoint{2000, 8192, 0, 0, 0});
  Env.Add(TFadePoint{W->GetDataSize(), 16384, 0, 0, 0});
  W->SetFades(&Env);
  W->SetCutList(&Cuts);
  W->SetPlayEnd(3000);
  W->OpenFile();
  TMMFadeList* P = W->PlayFadeList();
  std::vector<std::pair<int32_t, int32_t>> Points;
  for (int32_t I = 0; I < P->Count(); ++I) Points.emplace_back(P->GetFade(I).Position / 4, P->GetFade(I).Gain);
  const int32_t G1000 = 16384 - 16384 * 1000 / 1200, G1500 = 8192 * 300 / 800;
  EXPECT_EQ(
      Points,
      (std::vector<std::pair<int32_t, int32_t>>{
          {0, 16384}, {999, G1000}, {1000, G1500}, {1500, 8192}, {2499, Env.GetGainAt(3000)}, {W->GetDataSize(), 0}}));
  W->CloseFile();
}

TEST_F(EnhancedWavePeer, TheFileComponentTakesItsEnvelopeAndKeepsItWhenTheControlGoes) {
  TObjectPtr<TMMEnhancedWaveFile> File(new TMMEnhancedWaveFile(nullptr));
  auto* Env = new TMMEnvelope(nullptr);
  File->SetEnvelope(Env);
  File->SetFileName((*Dir)("tones.wav"));
  const int32_t N = File->EnhancedWave()->GetDataSize();
  EXPECT_EQ(Env->RangeMaxX(), N);
  EXPECT_EQ(Env->RangeMaxY(), 32768);
  TMMEnvelopePoint Point;
  Point.SetPoint(N / 2, 4096, false);
  Env->InsertPoint(&Point, false);
  TMMFadeList* F = File->EnhancedWave()->EnvelopeFades();
  ASSERT_EQ(F->Count(), 3);
  EXPECT_EQ(F->GetFade(1).Position, N / 2);
  EXPECT_EQ(F->GetFade(1).Gain, 4096);
  delete Env;
  EXPECT_EQ(File->Envelope(), nullptr);
  EXPECT_EQ(F->Count(), 3) << "the fades keep the last copied points";
}

}  // namespace
