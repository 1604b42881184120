// The ADPCM converter in a chain: what it publishes, what it delivers for PCM and for
// MS ADPCM of any block size, and how a stream that cannot be decoded ends: with no
// more data, never with the compressed bytes passed on as PCM.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "AudioFileTestSupport.h"
#include "core/MMWavFmt.h"
#include "wave/MMACMCvt.h"
#include "wave/MMADCvt.h"

using namespace audiotest;

namespace {

std::vector<uint8_t> Bytes(const WAVEFORMATEX& F) {
  std::vector<uint8_t> B(sizeof F);
  std::memcpy(B.data(), &F, sizeof F);
  return B;
}

std::vector<uint8_t> MsFormat(int Channels, int Rate) {
  const WAVEFORMATEX P = Pcm(16, Channels, Rate);
  std::vector<uint8_t> F(sizeof(TMsAdpcmWaveFormat));
  EXPECT_TRUE(MsAdpcmBuildFormat(&P, reinterpret_cast<WAVEFORMATEX*>(F.data()), 0, 0, 0));
  return F;
}

// Blocks of random nibbles behind valid headers; Bad names a block with predictor 7.
std::vector<uint8_t> MsBlocks(const std::vector<uint8_t>& Format, int Count, int Bad = -1) {
  const auto* F = reinterpret_cast<const WAVEFORMATEX*>(Format.data());
  std::mt19937 Rng(uint32_t(Count * 31 + F->nChannels));
  std::vector<uint8_t> D(size_t(F->nBlockAlign) * Count);
  for (auto& X : D) X = uint8_t(Rng());
  for (int K = 0; K < Count; ++K)
    for (int C = 0; C < F->nChannels; ++C) {
      uint8_t* B = D.data() + size_t(K) * F->nBlockAlign;
      B[C] = K == Bad ? 7 : uint8_t(K % 7);
      B[F->nChannels + 2 * C] = 16;
      B[F->nChannels + 2 * C + 1] = 0;
    }
  return D;
}

std::vector<uint8_t> Reference(const std::vector<uint8_t>& Format, const std::vector<uint8_t>& Data, int Bits) {
  const auto* F = reinterpret_cast<const WAVEFORMATEX*>(Format.data());
  const WAVEFORMATEX P = Pcm(Bits, F->nChannels, int32_t(F->nSamplesPerSec));
  std::vector<uint8_t> Out(size_t(MsAdpcmDecodedBytes(F, int32_t(Data.size()), Bits)));
  Out.resize(size_t(MsAdpcmDecode(F, &P, Data.data(), Out.data(), int32_t(Data.size()))));
  return Out;
}

TEST(ADPCMConverter, PcmPassesThroughWithItsFormat) {
  const WAVEFORMATEX F = Pcm(16, 2, 44100);
  const auto Data = Pattern16(5000, 2);
  TByteSource Source(Bytes(F), Data, 3000);
  TMMADPCMConverter Conv(nullptr);
  Conv.SetInput(&Source);
  EXPECT_TRUE(WaveFormatEqual(Conv.PWaveFormat(), &F));
  EXPECT_FALSE(Conv.NeedsDecoding());
  EXPECT_TRUE(Conv.CanConvert());
  OpenAndStart({&Source, &Conv});
  EXPECT_TRUE(PullAll(Conv, 3000).Data == Data);
}

// Any block size decodes as the decoder does it on the whole data, pulled through
// buffers smaller than a block (the rest comes with the next pull) or larger.
TEST(ADPCMConverter, MsAdpcmOfEveryBlockSizeAndBothDepths) {
  struct Case {
    int Channels, Rate, Piece, Pull;
    TMMBits Bits;
  } Cases[] = {{2, 44100, 3000, 700, b8Bit},
               {1, 8000, 256, 100000, b16Bit},
               {4, 96000, 5000, 1001, b16Bit},
               {2, 22050, 1, 4096, b16Bit}};
  for (const Case& C : Cases) {
    const auto Format = MsFormat(C.Channels, C.Rate);
    const auto Data = MsBlocks(Format, 5);
    TByteSource Source(Format, Data, C.Piece);
    TMMADPCMConverter Conv(nullptr);
    Conv.SetBitLength(C.Bits);
    Conv.SetInput(&Source);
    const int Bits = C.Bits == b8Bit ? 8 : 16;
    const WAVEFORMATEX Want = Pcm(Bits, C.Channels, C.Rate);
    EXPECT_TRUE(WaveFormatEqual(Conv.PWaveFormat(), &Want)) << C.Channels << "/" << C.Rate;
    OpenAndStart({&Source, &Conv});
    const TPulled P = PullAll(Conv, C.Pull);
    EXPECT_TRUE(P.Data == Reference(Format, Data, Bits)) << C.Channels << "/" << C.Rate;
    EXPECT_FALSE(P.LastMore);
  }
}

// A block that decodes to nothing ends the data there: what came before is delivered,
// then nothing more, also on later pulls. So does a tag-3 stream of three channels.
TEST(ADPCMConverter, UndecodableDataEndsTheStream) {
  const auto Format = MsFormat(1, 8000);
  const auto Data = MsBlocks(Format, 40, 10);
  TByteSource Source(Format, Data, 4096);
  TMMADPCMConverter Conv(nullptr);
  Conv.SetInput(&Source);
  OpenAndStart({&Source, &Conv});
  const TPulled P = PullAll(Conv, 2000);
  const auto Good = Reference(Format, std::vector<uint8_t>(Data.begin(), Data.begin() + 256 * 10), 16);
  // The call that met the bad block decodes none of the blocks it held.
  EXPECT_LE(P.Data.size(), Good.size());
  EXPECT_TRUE(std::equal(P.Data.begin(), P.Data.end(), Good.begin()));
  EXPECT_FALSE(P.LastMore);
  EXPECT_EQ(PullAll(Conv, 2000).Counts, std::vector<int32_t>{0});

  WAVEFORMATEX Three{3, 3, 8000, 12000, 3, 4, 0};
  TByteSource Source3(Bytes(Three), std::vector<uint8_t>(6000, 0x37));
  TMMADPCMConverter Conv3(nullptr);
  Conv3.SetInput(&Source3);
  const WAVEFORMATEX Want = Pcm(16, 3, 8000);
  EXPECT_TRUE(WaveFormatEqual(Conv3.PWaveFormat(), &Want));
  OpenAndStart({&Source3, &Conv3});
  const TPulled P3 = PullAll(Conv3, 2000);
  EXPECT_EQ(P3.Counts, std::vector<int32_t>{0});
  EXPECT_FALSE(P3.LastMore);
}

// After a reset the output still pending is dropped and decoding starts afresh.
TEST(ADPCMConverter, ResetDropsPendingOutput) {
  WAVEFORMATEX Sat{WAVE_FORMAT_ANTEX_ADPCME, 1, 8000, 4000, 1, 4, 0};
  std::vector<uint8_t> Data(8192);
  std::mt19937 Rng(3);
  for (auto& X : Data) X = uint8_t(Rng());
  TByteSource Source(Bytes(Sat), Data);
  TMMADPCMConverter Conv(nullptr);
  Conv.SetInput(&Source);
  OpenAndStart({&Source, &Conv});
  EXPECT_EQ(PullAll(Conv, 100, 1).Data.size(), 100u);  // 4096 bytes decoded, 100 taken
  Conv.Reset();
  // The next pull decodes the source's second half from a zero state.
  TADPCMState S{};
  std::vector<uint8_t> Expected(4096 * 4);
  ImaSatDecodeMono(S, 4096, Expected.data(), Data.data() + 4096);
  Expected.resize(1000);
  EXPECT_TRUE(PullAll(Conv, 1000, 1).Data == Expected);
}

// Tag 3 in today's files is IEEE floating point: it passes the ADPCM converter undecoded,
// and the PCM converter behind it turns it into 16-bit PCM, value for value.
TEST(ADPCMConverter, FloatingPointTagThreeBecomes16BitPcm) {
  TTempDir Dir;
  WAVEFORMATEX Float{3, 2, 44100, 44100 * 8, 8, 32, 0};
  // Steps of 1/256 of full scale: exact in 16 bits.
  std::vector<float> Values(8000 * 2);
  for (size_t I = 0; I < Values.size(); ++I) Values[I] = float(int(I % 509) - 254) / 256.0f;
  ASSERT_EQ(WaveSaveBuffer(Dir("float.wav").c_str(), &Float, reinterpret_cast<uint8_t*>(Values.data()),
                           int32_t(Values.size() * 4)),
            0);
  struct TUnfadedFile : TVIRurerFile {
    TUnfadedFile() : TVIRurerFile(nullptr) { SetFadesEnabled(false); }
  } File;
  File.OpenFile(Dir("float.wav"));
  EXPECT_FALSE(File.ADPCMConverter()->NeedsDecoding());
  EXPECT_EQ(File.ADPCMConverter()->PWaveFormat()->wFormatTag, 3);
  ASSERT_EQ(File.PWaveFormat()->wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(File.PWaveFormat()->wBitsPerSample, 16);
  const std::vector<int16_t> Got = Samples16(WithoutTail(Play(File)));
  ASSERT_EQ(Got.size(), Values.size());
  for (size_t I = 0; I < Values.size(); ++I) ASSERT_EQ(Got[I], int16_t(Values[I] * 32768.0f)) << I;
}

}  // namespace
