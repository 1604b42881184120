// The ADPCM decoders against sox and ffmpeg: MS ADPCM files of both tools play through
// the generic audio file exactly as the tools decode them, and the nibbles of IMA ADPCM
// blocks laid out as the headerless tag-51/518 stream decode to ffmpeg's samples.
#include <gtest/gtest.h>

#include <cstring>

#include "AudioFileTestSupport.h"
#include "wave/MMADPCM.h"
#include "wave/MMWaveIO.h"

using namespace audiotest;

namespace {

class AdpcmPeer : public testing::Test {
 protected:
  TTempDir Dir;
  // A two-tone source with some noise, so that every predictor pair gets used; the same
  // noise on every run. Its level keeps the step indices below those whose differences
  // exceed 32767, which the tag-51 table holds as 32767 and ffmpeg does not.
  std::string Source(int Channels, int Rate, double Seconds) {
    const std::string Path = Dir("src_" + std::to_string(Channels) + "_" + std::to_string(Rate) + ".wav");
    EXPECT_TRUE(Shell("sox -R -D -n -r " + std::to_string(Rate) + " -c " + std::to_string(Channels) + " -b 16 " + Path +
                      " synth " + std::to_string(Seconds) + " sine 440 sine 3001 pinknoise gain -10"));
    return Path;
  }
  std::vector<uint8_t> Decoded(const std::string& Command) {
    const std::string Raw = Dir("ref.raw");
    EXPECT_TRUE(Shell(Command + " > " + Raw)) << Command;
    return ReadFileBytes(Raw);
  }
};

TEST_F(AdpcmPeer, MsAdpcmFilesOfSoxAndFfmpegDecodeExactly) {
  struct Case {
    int Channels, Rate, BlockSize;  // 0: sox's encoder
  } Cases[] = {{1, 8000, 0},    {2, 22050, 0},    {2, 44100, 0},    {1, 48000, 0},
               {1, 11025, 256}, {2, 32000, 1024}, {2, 44100, 4096}, {1, 48000, 2048}};
  for (const Case& C : Cases) {
    const std::string Src = Source(C.Channels, C.Rate, 0.6);
    const std::string Ms = Dir("ms.wav");
    const std::string What = std::to_string(C.Channels) + " ch " + std::to_string(C.Rate) + " Hz " +
                             (C.BlockSize ? "ffmpeg block " + std::to_string(C.BlockSize) : "sox");
    if (C.BlockSize)
      ASSERT_TRUE(Shell("ffmpeg -v error -y -i " + Src + " -c:a adpcm_ms -block_size " + std::to_string(C.BlockSize) +
                        " " + Ms))
          << What;
    else
      ASSERT_TRUE(Shell("sox -D " + Src + " -e ms-adpcm " + Ms)) << What;
    TPlainAudioFile File;
    File.OpenFile(Ms);
    ASSERT_NE(File.PWaveFormat(), nullptr);
    EXPECT_EQ(File.PWaveFormat()->wFormatTag, WAVE_FORMAT_PCM) << What;
    const auto Data = WithoutTail(Play(File));
    const auto Sox = Decoded("sox -D " + Ms + " -t raw -e signed -b 16 -");
    EXPECT_EQ(Data.size(), Sox.size()) << What;
    EXPECT_TRUE(Data == Sox) << What << ": differs from sox";
    if (C.BlockSize) {
      EXPECT_TRUE(Data == Decoded("ffmpeg -v error -i " + Ms + " -f s16le -")) << What;
    }
  }
}

// The IMA ADPCM blocks of a file, channel by channel: each block's header state and
// its codes in order.
struct TImaBlock {
  int16_t Sample[2];
  int16_t Index[2];
  std::vector<uint8_t> Codes[2];
};

std::vector<TImaBlock> ImaBlocks(const std::string& Path, int& Channels) {
  TWaveFileBlock* B = nullptr;
  EXPECT_EQ(WaveOpenFile(B, Path.c_str(), mmioFOURCC('W', 'A', 'V', 'E'), WAVE_SRC_FILE), 0);
  if (!B) return {};
  EXPECT_EQ(B->Format.wFormatTag, WAVE_FORMAT_IMA_ADPCM);
  Channels = B->Format.nChannels;
  const int Align = B->Format.nBlockAlign;
  std::vector<uint8_t> Data(B->DataBytes);
  EXPECT_EQ(WaveReopenFile(B), 0);
  EXPECT_EQ(WaveReadData(B, Data.data(), int32_t(Data.size())), int32_t(Data.size()));
  WaveCloseFile(B);
  std::vector<TImaBlock> Blocks;
  for (size_t At = 0; At + size_t(Align) <= Data.size(); At += size_t(Align)) {
    const uint8_t* P = Data.data() + At;
    TImaBlock K{};
    for (int C = 0; C < Channels; ++C) {
      std::memcpy(&K.Sample[C], P + 4 * C, 2);
      K.Index[C] = P[4 * C + 2];
    }
    // Then groups of four bytes per channel, low nibble first.
    for (int Off = 4 * Channels; Off + 4 * Channels <= Align; Off += 4 * Channels)
      for (int C = 0; C < Channels; ++C)
        for (int I = 0; I < 4; ++I) {
          const uint8_t Byte = P[Off + 4 * C + I];
          K.Codes[C].push_back(Byte & 15);
          K.Codes[C].push_back(Byte >> 4);
        }
    Blocks.push_back(K);
  }
  return Blocks;
}

TEST_F(AdpcmPeer, ImaNibblesLaidOutAsTags51And518DecodeToFfmpegsSamples) {
  for (bool Sox : {true, false})
    for (int Ch : {1, 2}) {
      const std::string Src = Source(Ch, 22050, 0.4);
      const std::string Ima = Dir("ima.wav");
      ASSERT_TRUE(Shell(Sox ? "sox -D " + Src + " -e ima-adpcm " + Ima
                            : "ffmpeg -v error -y -i " + Src + " -c:a adpcm_ima_wav " + Ima));
      const auto Ref = Decoded("ffmpeg -v error -i " + Ima + " -f s16le -");
      int Channels = 0;
      const auto Blocks = ImaBlocks(Ima, Channels);
      ASSERT_EQ(Channels, Ch);
      std::vector<int16_t> Expected(Ref.size() / 2), Ours;
      std::memcpy(Expected.data(), Ref.data(), Ref.size());
      size_t At = 0;
      for (const TImaBlock& K : Blocks) {
        const size_t Codes = K.Codes[0].size();
        // The headerless layouts: mono high nibble first; stereo a byte per frame, left
        // in the high nibble, bytes in swapped pairs.
        std::vector<uint8_t> Stream;
        if (Ch == 1) {
          for (size_t I = 0; I + 1 < Codes; I += 2) Stream.push_back(uint8_t(K.Codes[0][I] << 4 | K.Codes[0][I + 1]));
        } else {
          std::vector<uint8_t> Logical;
          for (size_t I = 0; I < Codes; ++I) Logical.push_back(uint8_t(K.Codes[0][I] << 4 | K.Codes[1][I]));
          for (size_t I = 0; I + 1 < Logical.size(); I += 2) {
            Stream.push_back(Logical[I + 1]);
            Stream.push_back(Logical[I]);
          }
        }
        TADPCMState S{};
        for (int C = 0; C < Ch; ++C) {
          S.Channel[C].Sample = K.Sample[C];
          S.Channel[C].Index = K.Index[C];
        }
        std::vector<uint8_t> Out(Stream.size() * 4);
        Ch == 1 ? ImaSatDecodeMono(S, int32_t(Stream.size()), Out.data(), Stream.data())
                : ImaSatDecodeStereo(S, int32_t(Stream.size()), Out.data(), Stream.data());
        // ffmpeg gives the header's sample first, then the codes' samples.
        At += size_t(Ch);
        std::vector<int16_t> Samples(Out.size() / 2);
        std::memcpy(Samples.data(), Out.data(), Out.size());
        ASSERT_LE(At + Samples.size(), Expected.size());
        for (size_t I = 0; I < Samples.size(); ++I)
          ASSERT_EQ(Samples[I], Expected[At + I]) << (Sox ? "sox" : "ffmpeg") << " " << Ch << " ch, block sample " << I;
        At += Samples.size();
      }
      EXPECT_EQ(At, Expected.size());
    }
}

}  // namespace
