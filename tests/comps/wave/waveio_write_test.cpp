#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../../TestFiles.h"
#include "RiffBuilder.h"
#include "core/MMUtils.h"
#include "visual/MMDIB.h"
#include "wave/MMPCMSup.h"
#include "wave/MMWaveIO.h"

using namespace std::string_literals;

namespace {

std::string TempName(const char* name) { return ::testing::TempDir() + name; }

char* Text(const std::string& s) {
  auto* p = static_cast<char*>(GlobalBlockAlloc(uint32_t(s.size() + 1)));
  std::memcpy(p, s.data(), s.size());
  return p;
}

void SetInfo(TWaveFileBlock* b, const char* id, const std::string& text) {
  InfoFieldSetText(b->InfoList, InfoListFind(b->InfoList, mmioFOURCC(id[0], id[1], id[2], id[3])), 1, Text(text), 0);
}

std::string GetInfo(TWaveFileBlock* b, const char* id) {
  return InfoFieldGetText(b->InfoList, InfoListFind(b->InfoList, mmioFOURCC(id[0], id[1], id[2], id[3])));
}

// INFO texts go out in table order whatever order they were set in; a DISP text and
// bitmap survive, a DISP of another kind is kept in memory but not written; a non-PCM
// format gets its fact chunk.
TEST(WaveWrite, FinishWritesFactDispAndInfoInOrder) {
  std::string name = TempName("write_info.wav");
  WAVEFORMATEX fmt{};
  PcmMakeFormat(&fmt, 16, 2, 44100);
  TWaveFileBlock* b;
  ASSERT_EQ(WaveCreateBlock(b, &fmt), 0);
  SetInfo(b, "INAM", "Song");
  SetInfo(b, "IART", "Artist \xC3\xA4");
  SetInfo(b, "ICMT", "odd");
  auto* disp = static_cast<TRiffDispItem*>(GlobalBlockAlloc(sizeof(TRiffDispItem)));
  disp->Kind = 1;
  disp->Data = Text("Shown");
  b->DispList->First = disp;
  auto* other = static_cast<TRiffDispItem*>(GlobalBlockAlloc(sizeof(TRiffDispItem)));
  other->Kind = 2;
  other->Data = Text("kept");
  disp->Next = other;
  ASSERT_EQ(WaveCreateFile(b, name.c_str()), 0);
  std::vector<char> audio(4000, 3);
  EXPECT_EQ(WaveWriteData(b, audio.data(), 4000), 4000);
  EXPECT_EQ(b->Samples, 1000u);
  ASSERT_EQ(WaveFinishFile(b), 0);
  EXPECT_EQ(b->Handle, nullptr);
  WaveCloseFile(b);

  auto bytes = ReadFileBytes(name);
  std::string file(bytes.begin(), bytes.end());
  const size_t iart = file.find("IART"), icmt = file.find("ICMT"), inam = file.find("INAM");
  ASSERT_NE(inam, std::string::npos);
  EXPECT_LT(iart, icmt);
  EXPECT_LT(icmt, inam);
  EXPECT_EQ(file.find("kept"), std::string::npos);
  EXPECT_EQ(file.find("fact"), std::string::npos);  // PCM: no fact chunk
  EXPECT_EQ(file.size() % 2, 0u);

  TWaveFileBlock* r;
  ASSERT_EQ(WaveOpenFile(r, name.c_str(), mmioFOURCC('W', 'A', 'V', 'E'), WAVE_SRC_FILE), 0);
  EXPECT_EQ(r->DataBytes, 4000u);
  EXPECT_EQ(GetInfo(r, "INAM"), "Song");
  EXPECT_EQ(GetInfo(r, "IART"), "Artist \xC3\xA4");
  EXPECT_EQ(GetInfo(r, "ICMT"), "odd");
  ASSERT_NE(r->DispList->First, nullptr);
  EXPECT_EQ(r->DispList->First->Kind, 1u);
  EXPECT_STREQ(static_cast<char*>(r->DispList->First->RawData), "Shown");
  EXPECT_EQ(r->DispList->First->Next, nullptr);

  // Copied to a new block and written again: the same fields, in table order.
  std::string copyName = TempName("write_copy.wav");
  WAVEFORMATEX adpcm{};
  adpcm.wFormatTag = WAVE_FORMAT_ADPCM;
  adpcm.nChannels = 1;
  adpcm.nSamplesPerSec = 8000;
  adpcm.nAvgBytesPerSec = 4000;
  adpcm.nBlockAlign = 256;
  adpcm.wBitsPerSample = 4;
  TWaveFileBlock* c;
  ASSERT_EQ(WaveCreateBlock(c, &adpcm), 0);
  ASSERT_EQ(WaveCopyInfo(c, r), 0);
  ASSERT_EQ(WaveCreateFile(c, copyName.c_str()), 0);
  std::vector<char> blocks(512, 7);
  EXPECT_EQ(WaveWriteData(c, blocks.data(), 512), 512);
  ASSERT_EQ(WaveFinishFile(c), 0);
  WaveCloseFile(c);
  WaveCloseFile(r);
  auto copied = ReadFileBytes(copyName);
  std::string cfile(copied.begin(), copied.end());
  EXPECT_NE(cfile.find("fact\x04\x00\x00\x00\x00\x04\x00\x00"s), std::string::npos);  // 1024 samples
  EXPECT_LT(cfile.find("IART"), cfile.find("INAM"));
  EXPECT_NE(cfile.find("Shown"), std::string::npos);
  std::remove(name.c_str());
  std::remove(copyName.c_str());
}

TEST(WaveWrite, RewritingAnExistingFileKeepsItsSizesRight) {
  std::string name = TempName("rewrite.wav");
  WAVEFORMATEX fmt{};
  PcmMakeFormat(&fmt, 8, 1, 8000);
  std::vector<char> audio(101, 9);
  ASSERT_EQ(WaveSaveBuffer(name.c_str(), &fmt, audio.data(), 101), 0);
  const auto old = ReadFileBytes(name);
  TWaveFileBlock* b;
  ASSERT_EQ(WaveOpenFile(b, name.c_str(), mmioFOURCC('W', 'A', 'V', 'E'), WAVE_SRC_FILE), 0);
  EXPECT_EQ(b->DataBytes, 101u);  // the pad byte is not audio
  // Opened to be read (played), the file takes no write.
  ASSERT_EQ(WaveReopenFile(b), 0);
  EXPECT_EQ(WaveWriteData(b, "abcdef", 6), -1);
  ASSERT_EQ(WaveFinishFile(b), 0);
  EXPECT_EQ(ReadFileBytes(name), old);
  // Opened for writing, the changes reach the file when it is finished, not before;
  // closed unfinished, they never do.
  for (bool finish : {false, true}) {
    ASSERT_EQ(WaveReopenForWriting(b), 0) << finish;
    ASSERT_EQ(WaveSeek(b, 100), 0);
    EXPECT_EQ(WaveWriteData(b, "abcdef", 6), 6);  // grows the data past its old end
    EXPECT_EQ(b->DataBytes, 106u);
    EXPECT_EQ(ReadFileBytes(name), old);
    if (!finish) {
      WaveCloseFile(b);
      EXPECT_EQ(ReadFileBytes(name), old);
      ASSERT_EQ(WaveOpenFile(b, name.c_str(), mmioFOURCC('W', 'A', 'V', 'E'), WAVE_SRC_FILE), 0);
    }
  }
  ASSERT_EQ(WaveFinishFile(b), 0);
  WaveCloseFile(b);
  ASSERT_EQ(WaveOpenFile(b, name.c_str(), mmioFOURCC('W', 'A', 'V', 'E'), WAVE_SRC_FILE), 0);
  EXPECT_EQ(b->DataBytes, 106u);
  EXPECT_EQ(b->RiffChunk.cksize, ReadFileBytes(name).size() - 8);
  WaveCloseFile(b);
  std::remove(name.c_str());
}

TEST(WaveWrite, RefusalsAndTemporaryNames) {
  std::string name = TempName("empty.wav");
  WAVEFORMATEX fmt{};
  PcmMakeFormat(&fmt, 16, 1, 8000);
  EXPECT_EQ(WaveSaveBuffer(name.c_str(), &fmt, "", 0), 106);
  EXPECT_FALSE(WaveFileExists(name.c_str()));
  // A failed save over a file leaves it.
  std::ofstream(name) << "old";
  EXPECT_EQ(WaveSaveBuffer(name.c_str(), &fmt, "", 0), 106);
  EXPECT_EQ(ReadFileBytes(name), (std::vector<uint8_t>{'o', 'l', 'd'}));
  std::remove(name.c_str());

  // Past 4 GiB the writer refuses instead of wrapping the 32-bit sizes.
  std::string big = TempName("big.wav");
  TWaveFileBlock* b;
  ASSERT_EQ(WaveCreateBlock(b, &fmt), 0);
  ASSERT_EQ(WaveCreateFile(b, big.c_str()), 0);
  ASSERT_EQ(mmioSeek64(b->Handle, 0xFFFFFF00ll, SEEK_SET), 0xFFFFFF00ll);
  EXPECT_EQ(WaveWriteData(b, std::string(512, 'x').data(), 512), -1);
  EXPECT_EQ(WaveWriteData(b, "xy", 2), 2);
  WaveCloseFile(b);
  std::remove(big.c_str());

  // Temporary names never take an existing file's name and never delete one.
  std::string folder = ::testing::TempDir();
  std::vector<std::string> made;
  for (int i = 0; i < 20; ++i) {
    char buf[260] = {};
    std::snprintf(buf, sizeof buf, "%s", (folder + "anything.wav").c_str());
    ASSERT_TRUE(WaveTempFileName(buf));
    EXPECT_FALSE(WaveFileExists(buf));
    EXPECT_EQ(std::string(buf).rfind(folder, 0), 0u);
    std::fclose(std::fopen(buf, "wb"));  // the caller takes the name
    made.push_back(buf);
  }
  for (size_t i = 0; i < made.size(); ++i) {
    EXPECT_TRUE(WaveFileExists(made[i].c_str()));
    for (size_t k = 0; k < i; ++k) EXPECT_NE(made[i], made[k]);
    std::remove(made[i].c_str());
  }
  char empty[260] = {};
  EXPECT_TRUE(WaveTempFileName(empty));
  EXPECT_NE(std::string(empty).find("/w"), std::string::npos);
}

TEST(WaveWrite, DibTotalSize) {
  uint8_t header[40] = {40};
  header[20] = 0x10;  // image size 16
  header[32] = 2;     // two colours
  EXPECT_EQ(DIBTotalSize(header), 40u + 16u + 8u);
}

}  // namespace
