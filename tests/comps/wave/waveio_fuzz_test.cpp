// A bounded, seeded fuzz of the wave reader: RIFF images of the formats the programs
// meet, with lists, markers and fact chunks, mutated byte by byte, cut short and given
// lying sizes. Every image opens or is refused with a code; an opened one is read,
// searched and copied inside its buffers (the address sanitizer watches), and the
// generic audio file describes the same image from disk or refuses it, never throwing.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "AudioFileTestSupport.h"
#include "RiffBuilder.h"
#include "core/MMUtils.h"
#include "wave/MMWaveIO.h"
#include "wave/VIRurer.h"

using namespace std::string_literals;

namespace wavefuzz {

std::vector<std::vector<uint8_t>> Seeds() {
  const std::string info =
      "INFOINAM\x05\x00\x00\x00Song\x00\x00IART\x03\x00\x00\x00"
      "ab\x00\x00"s;
  std::vector<std::vector<uint8_t>> seeds;
  seeds.push_back(TRiffBuilder()
                      .Chunk("fmt ", TRiffBuilder::Pcm(2, 44100, 16))
                      .Chunk("LIST", info)
                      .Chunk("DISP", "\x01\x00\x00\x00Title\x00"s)
                      .Chunk("data", std::string(400, '\x11'))
                      .Riff());
  seeds.push_back(TRiffBuilder()
                      .Chunk("fmt ", TRiffBuilder::Fmt(3, 1, 48000, 192000, 4, 32, 0))
                      .Chunk("fact", "\x40\x00\x00\x00"s)
                      .Chunk("data", std::string(256, '\x22'))
                      .Riff());
  seeds.push_back(TRiffBuilder()
                      .Chunk("fmt ", TRiffBuilder::Fmt(2, 1, 8000, 4096, 256, 4, 32) + std::string(32, '\x07'))
                      .Chunk("fact", "\x00\x02\x00\x00"s)
                      .Chunk("data", std::string(512, '\x33'))
                      .Chunk("LIST", info)
                      .Riff());
  seeds.push_back(TRiffBuilder().Chunk("fmt ", TRiffBuilder::Pcm(1, 8000, 8)).Chunk("data", "abcde").Riff());
  return seeds;
}

std::vector<uint8_t> Mutate(std::vector<uint8_t> Image, std::mt19937& Rng) {
  const int Edits = 1 + int(Rng() % 6);
  for (int E = 0; E < Edits && !Image.empty(); ++E) {
    const size_t At = Rng() % Image.size();
    switch (Rng() % 6) {
      case 5: {
        // A field of the format record (every seed has it first) at an edge value.
        static const uint32_t Edges[] = {0, 1, 2, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
        static const size_t Fields[] = {22, 24, 28, 32, 34};
        const size_t Field = Fields[Rng() % 5];
        const uint32_t Value = Rng() % 4 ? Edges[Rng() % 7] : uint32_t(Rng());
        for (size_t I = 0; I < (Field < 24 || Field >= 32 ? 2u : 4u) && Field + I < Image.size(); ++I)
          Image[Field + I] = uint8_t(Value >> (8 * I));
        break;
      }
      case 0: Image[At] = uint8_t(Rng()); break;
      case 1:  // a size or a rate that lies
        for (size_t I = At; I < std::min(Image.size(), At + 4); ++I) Image[I] = uint8_t(Rng() % 3 ? 0xFF : Rng());
        break;
      case 2: Image.resize(At); break;
      case 3: Image.insert(Image.begin() + long(At), size_t(Rng() % 12), uint8_t(Rng())); break;
      default: Image.erase(Image.begin() + long(At), Image.begin() + long(std::min(Image.size(), At + Rng() % 9)));
    }
  }
  return Image;
}

void Exercise(TWaveFileBlock* Block, std::mt19937& Rng) {
  for (const char* Id : {"INAM", "IART", "ICMT"})
    (void)InfoFieldGetText(Block->InfoList, InfoListFind(Block->InfoList, mmioFOURCC(Id[0], Id[1], Id[2], Id[3])));
  TWaveFileBlock* Copy = nullptr;
  if (WaveCreateBlock(Copy, &Block->Format) == 0) {
    WaveCopyInfo(Copy, Block);
    WaveCloseFile(Copy);
  }
  if (WaveReopenFile(Block) != 0) return;
  std::vector<char> Buffer(4096);
  for (int Step = 0; Step < 8; ++Step) {
    if (Rng() % 2) WaveSeek(Block, int64_t(Rng() % (uint64_t(Block->Samples) + 16)));
    const int32_t Asked = int32_t(Rng() % Buffer.size());
    const int32_t Read = WaveReadData(Block, Buffer.data(), Asked);
    ASSERT_LE(Read, Asked);
    if (Read <= 0) break;
  }
}

}  // namespace wavefuzz

TEST(WaveFuzz, MutatedImagesOpenOrAreRefused) {
  std::mt19937 Rng(20250117);
  const auto Images = wavefuzz::Seeds();
  for (int Round = 0; Round < 3000; ++Round) {
    auto Image = wavefuzz::Mutate(Images[Rng() % Images.size()], Rng);
    if (Image.empty()) continue;
    TWaveFileBlock* Block = nullptr;
    const int32_t Result = WaveOpenMemory(Block, Image.data(), int32_t(Image.size()));
    if (Result != 0) {
      ASSERT_EQ(Block, nullptr) << "round " << Round;
      continue;
    }
    ASSERT_NE(Block, nullptr) << "round " << Round;
    ASSERT_LE(Block->DataBytes, Image.size()) << "round " << Round;
    wavefuzz::Exercise(Block, Rng);
    WaveCloseFile(Block);
  }
}

TEST(WaveFuzz, TheAudioFileLayerNeverThrows) {
  audiotest::TTempDir Dir;
  std::mt19937 Rng(7);
  const auto Images = wavefuzz::Seeds();
  const std::string Path = Dir("fuzz.wav");
  for (int Round = 0; Round < 300; ++Round) {
    const auto Image = wavefuzz::Mutate(Images[Rng() % Images.size()], Rng);
    std::ofstream(Path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(Image.data()), std::streamsize(Image.size()));
    TVIRurerFileInfo Info;
    bool Described = false;
    ASSERT_NO_THROW(Described = AudioFileGetInfo(Path, Info, Round % 2 == 0)) << "round " << Round;
    if (Described) {
      EXPECT_GE(Info.Length, 0) << "round " << Round;
    }
  }
}
