// ACM conversion in stages and the converters built on it: the stages a conversion
// takes, the block size cap, input a stage keeps back, MPEG sources kept away from the
// ACM, one layer-2 conversion at a time, and the converters' formats, settings and the
// last data at the end of the input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "AudioFileTestSupport.h"
#include "core/MMWavFmt.h"
#include "mpeg/dll/L2DecDLL.h"
#include "rtl/SysUtils.h"
#include "wave/MMACM.h"
#include "wave/MMACMCvt.h"
#include "wave/MMACMSup.h"
#include "win/Library.h"

using namespace audiotest;

namespace {

// The format the ACM suggests of a tag for a source.
std::vector<uint8_t> Suggested(const WAVEFORMATEX& Source, WORD Tag) {
  std::vector<uint8_t> F(64);
  if (!ACMLoaded) {  // loads the ACM beside the program
    ADD_FAILURE() << "no ACM";
    return F;
  }
  reinterpret_cast<WAVEFORMATEX*>(F.data())->wFormatTag = Tag;
  EXPECT_EQ(acmFormatSuggest(nullptr, const_cast<WAVEFORMATEX*>(&Source), reinterpret_cast<WAVEFORMATEX*>(F.data()), 64,
                             ACM_FORMATSUGGESTF_WFORMATTAG),
            MMSYSERR_NOERROR);
  F.resize(size_t(WaveFormatSize(reinterpret_cast<WAVEFORMATEX*>(F.data()))));
  return F;
}

const WAVEFORMATEX* W(const std::vector<uint8_t>& B) { return reinterpret_cast<const WAVEFORMATEX*>(B.data()); }

TEST(ACMSupport, FormatsSuggestionsAndStages) {
  const WAVEFORMATEX Cd = Pcm(16, 2, 44100), Half16 = Pcm(16, 1, 22050), Half8 = Pcm(8, 1, 22050);
  EXPECT_TRUE(ACMFormatsDiffer(&Cd, nullptr));
  EXPECT_FALSE(ACMFormatsDiffer(&Cd, &Cd));
  WAVEFORMATEX D{};
  ACMSuggestPCMFormat(&Cd, D);
  EXPECT_TRUE(WaveFormatEqual(&D, &Cd));
  const auto Ima = Suggested(Cd, WAVE_FORMAT_IMA_ADPCM);
  ACMSuggestPCMFormat(W(Ima), D);
  EXPECT_TRUE(WaveFormatEqual(&D, &Cd));
  WAVEFORMATEX Gsm{0x31, 1, 8000, 1625, 65, 0, 0};
  ACMSuggestPCMFormat(&Gsm, D);
  EXPECT_EQ(D.wFormatTag, 0);

  // The converter changes the rate only at an unchanged depth: 16 to 8 bits at half the
  // rate runs in two stages, through the suggested 22050 Hz 16-bit mono.
  EXPECT_TRUE(ACMQueryConvert(&Cd, &Half8, true));
  TACMConvertState* S = ACMBeginConvert(&Cd, &Half8, nullptr, 8192, true);
  ASSERT_NE(S, nullptr);
  ASSERT_EQ(S->Stages.size(), 2u);
  EXPECT_EQ(S->BlockSize, 8192);
  HACMDRIVERID Id = nullptr;
  // The first stage ends at the intermediate format: its output is 16-bit mono.
  DWORD Out = 0;
  ASSERT_EQ(acmStreamSize(S->Stages[1]->Stream, 4, &Out, ACM_STREAMSIZEF_SOURCE), MMSYSERR_NOERROR);
  EXPECT_EQ(Out, 2u);
  (void)Id;
  ACMEndConvert(S);
  EXPECT_EQ(S, nullptr);
  // Equal rates and channels between PCM formats need no intermediate.
  S = ACMBeginConvert(&Half16, &Half8, nullptr, 8192, true);
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(S->Stages.size(), 1u);
  ACMEndConvert(S);
  EXPECT_FALSE(ACMQueryConvert(&Cd, &Gsm, true));
  EXPECT_EQ(ACMBeginConvert(&Cd, &Gsm, nullptr, 8192, true), nullptr);
}

// More bytes than the block size convert only a block; input a stage keeps back goes in
// front of the next call's input.
TEST(ACMSupport, BlockSizeAndInputKeptBack) {
  const WAVEFORMATEX Cd = Pcm(16, 2, 44100), Cd8 = Pcm(8, 2, 44100);
  TACMConvertState* S = ACMBeginConvert(&Cd, &Cd8, nullptr, 8190, true);
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(S->BlockSize, 8188);  // whole frames
  std::memset(S->SourceBuffer, 0, size_t(S->BlockSize));
  EXPECT_EQ(ACMDoConvert(S, 20000), 4094);
  ACMEndConvert(S);

  const auto Ima = Suggested(Cd, WAVE_FORMAT_IMA_ADPCM);
  std::vector<uint8_t> Data(4096);
  for (size_t I = 0; I < Data.size(); ++I) Data[I] = uint8_t(I * 37 + I / 7);
  for (size_t Block = 0; Block < Data.size(); Block += 2048)
    for (size_t C = 0; C < 2; ++C) {
      Data[Block + 4 * C + 2] = 30;  // a step index in range
      Data[Block + 4 * C + 3] = 0;
    }
  auto Decode = [&](std::initializer_list<int32_t> Pieces) {
    TACMConvertState* T = ACMBeginConvert(W(Ima), &Cd, nullptr, 8192, true);
    EXPECT_NE(T, nullptr);
    std::vector<uint8_t> All;
    size_t At = 0;
    for (int32_t N : Pieces) {
      std::memcpy(T->SourceBuffer, Data.data() + At, size_t(N));
      At += size_t(N);
      const int32_t R = ACMDoConvert(T, N);
      EXPECT_GE(R, 0);
      All.insert(All.end(), T->OutputBuffer, T->OutputBuffer + R);
    }
    ACMEndConvert(T);
    return All;
  };
  const auto Whole = Decode({4096});
  EXPECT_EQ(Whole.size(), 2u * 2041 * 4);
  EXPECT_EQ(Decode({3000, 1096}), Whole);
}

// An MPEG source decoded to its own rate and channels never has the ACM decode it.
TEST(ACMSupport, MpegSourcesTakeTheCodecLibrary) {
  static int Opened = 0;
  static TacmStreamOpen Real = acmStreamOpen;
  acmStreamOpen = [](LPHACMSTREAM P, HACMDRIVER H, LPWAVEFORMATEX S, LPWAVEFORMATEX D, LPWAVEFILTER F, DWORD_PTR C,
                     DWORD_PTR I, DWORD Flags) -> MMRESULT {
    if (S->wFormatTag == WAVE_FORMAT_MPEGLAYER3 && !(Flags & ACM_STREAMOPENF_QUERY)) ++Opened;
    return Real(P, H, S, D, F, C, I, Flags);
  };
  const WAVEFORMATEX Cd = Pcm(16, 2, 44100);
  const auto Mp3 = Suggested(Cd, WAVE_FORMAT_MPEGLAYER3);
  EXPECT_TRUE(ACMQueryConvert(W(Mp3), &Cd, true));
  TACMConvertState* S = ACMBeginConvert(W(Mp3), &Cd, nullptr, 8192, true);
  if (S) {
    EXPECT_TRUE(S->Layer3);
    EXPECT_TRUE(S->Stages.empty());
    ACMEndConvert(S);
  }
  EXPECT_EQ(Opened, 0);
  acmStreamOpen = Real;
}

// The layer-2 library is driven by one conversion at a time.
TEST(ACMSupport, OneLayerTwoConversionAtATime) {
  const std::string Legacy = ExtractFilePath(FindLibraryFile("Quillet.dll")) + "legacy";
  ASSERT_EQ(::setenv("MM_LIBRARY_PATH", Legacy.c_str(), 1), 0);
  L2Library.Name = "Arventa.DLL";
  L2Library.Tried = false;
  const WAVEFORMATEX Cd = Pcm(16, 2, 44100);
  const auto Mp2 = Suggested(Cd, WAVE_FORMAT_MPEG);
  TACMConvertState* First = ACMBeginConvert(W(Mp2), &Cd, nullptr, 8192, true);
  ASSERT_NE(First, nullptr) << "the test layer-2 library in " << Legacy;
  EXPECT_TRUE(First->Layer2);
  EXPECT_EQ(ACMBeginConvert(W(Mp2), &Cd, nullptr, 8192, true), nullptr);
  ACMEndConvert(First);
  TACMConvertState* Again = ACMBeginConvert(W(Mp2), &Cd, nullptr, 8192, true);
  EXPECT_NE(Again, nullptr);
  ACMEndConvert(Again);
  ::unsetenv("MM_LIBRARY_PATH");
}

// ---------------------------------------------------------------------------------

TEST(PCMConverter, SettingsAndAutomaticMode) {
  TMMPCMConverter Conv(nullptr);
  EXPECT_TRUE(Conv.AutoConvert());
  EXPECT_EQ(Conv.SampleRate(), 11025);
  EXPECT_EQ(Conv.BitLength(), b8Bit);
  EXPECT_EQ(Conv.Mode(), mMono);
  EXPECT_EQ(Conv.Required(), (TMMRequiredParams{rpBits, rpChannels, rpSampleRate}));
  Conv.SetSampleRate(96000);
  EXPECT_EQ(Conv.SampleRate(), 88200);
  Conv.SetSampleRate(10);
  EXPECT_EQ(Conv.SampleRate(), 8000);
  Conv.SetMode(mStereo);
  Conv.SetMode(mMultiChannel);
  EXPECT_EQ(Conv.Mode(), mStereo);
  WAVEFORMATEX Ima{WAVE_FORMAT_IMA_ADPCM, 2, 44100, 44251, 2048, 4, 0};
  try {
    Conv.SetPWaveFormat(&Ima);
    ADD_FAILURE();
  } catch (const EMMConverterError& E) {
    EXPECT_STREQ(E.what(), "Invalid WaveFormat");
  }

  // Automatic mode behind PCM: the data and the format pass unchanged.
  const WAVEFORMATEX Cd = Pcm(16, 2, 44100);
  const auto Data = Pattern16(10000, 2);
  TByteSource Source(&Cd, Data);
  TMMPCMConverter Auto(nullptr);
  Auto.SetInput(&Source);
  EXPECT_FALSE(Auto.NeedsConversion());
  EXPECT_TRUE(WaveFormatEqual(Auto.PWaveFormat(), &Cd));
  OpenAndStart({&Source, &Auto});
  EXPECT_TRUE(PullAll(Auto, 3000).Data == Data);
}

// A required rate and a two-stage depth change: the samples sox would give in number,
// and everything the codecs still hold delivered before the end is announced.
TEST(PCMConverter, RequiredRateAndTheLastData) {
  const WAVEFORMATEX Cd = Pcm(16, 2, 44100);
  std::vector<uint8_t> Sine(44100 * 4);
  for (int F = 0; F < 44100; ++F) {
    const int16_t S = int16_t(std::lround(10000 * std::sin(2 * M_PI * 1000 * F / 44100.0)));
    std::memcpy(&Sine[size_t(F) * 4], &S, 2);
    std::memcpy(&Sine[size_t(F) * 4 + 2], &S, 2);
  }
  struct Case {
    TMMRequiredParams Required;
    TMMBits Bits;
    TMMMode Mode;
    int32_t Stages, Align;
  } Cases[] = {{{rpSampleRate}, b8Bit, mMono, 1, 4}, {{rpBits, rpChannels, rpSampleRate}, b8Bit, mMono, 2, 1}};
  for (const Case& C : Cases) {
    TByteSource Source(&Cd, Sine);
    TMMPCMConverter Conv(nullptr);
    Conv.SetInput(&Source);
    Conv.SetBitLength(C.Bits);
    Conv.SetMode(C.Mode);
    Conv.SetSampleRate(22050);
    Conv.SetRequired(C.Required);
    Conv.SetAutoConvert(false);
    ASSERT_TRUE(Conv.CanConvert());
    EXPECT_EQ(Conv.PWaveFormat()->nSamplesPerSec, 22050u);
    EXPECT_EQ(Conv.PWaveFormat()->nBlockAlign, C.Align);
    OpenAndStart({&Source, &Conv});
    ASSERT_NE(Conv.Conversion(), nullptr);
    EXPECT_EQ(int32_t(Conv.Conversion()->Stages.size()), C.Stages);
    const TPulled P = PullAll(Conv, 5000);
    const auto& Out = P.Data;
    EXPECT_FALSE(P.LastMore);
    EXPECT_NEAR(double(Out.size()) / C.Align, 22050, 1);
    Conv.Closed();
  }
}

}  // namespace
