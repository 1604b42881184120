// What the binary file keeps of a file whose writing ends early: a discarded file (a
// cancelled export) leaves no file and an old one byte for byte, raw and as a wave; on a
// full disk, kpAlways keeps what was written over the file it replaces (as a complete
// wave file), and kpNever keeps nothing, not even where no file was before.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "../../TestFiles.h"
#include "TestChild.h"
#include "TestFolder.h"
#include "devices/BinFile.h"
#include "wave/MMPCMSup.h"
#include "wave/MMWave.h"

namespace {

namespace fs = std::filesystem;

uint32_t BinPartialLe32(const std::string& S, size_t At) {
  return uint32_t(uint8_t(S[At])) | uint32_t(uint8_t(S[At + 1])) << 8 | uint32_t(uint8_t(S[At + 2])) << 16 |
         uint32_t(uint8_t(S[At + 3])) << 24;
}

size_t BinPartialFileCount(const std::string& Folder) {
  size_t N = 0;
  for ([[maybe_unused]] const auto& E : fs::directory_iterator(Folder)) ++N;
  return N;
}

// A binary file fed 16-bit stereo blocks as a chain feeds it.
class TBinPartialWriter {
 public:
  TBinPartialWriter(const std::string& Target, TMMFileType Type, TMMKeepPartial Keep) {
    PcmMakeFormat(&FFormat, 16, 2, 44100);
    FSource.SetPWaveFormat(&FFormat);
    FSource.SetOutput(&File);
    File.SetFileType(Type);
    File.SetKeepPartial(Keep);
    File.SetFileName(Target);
    File.Opened();
    File.Started();
  }
  ~TBinPartialWriter() { FSource.SetOutput(nullptr); }
  // False once the file has closed itself (a failed write).
  bool Write(char Fill) {
    std::vector<char> Block(16384, Fill);
    TMMWaveHdr H{};
    H.lpData = Block.data();
    H.dwBufferLength = H.dwBytesRecorded = DWORD(Block.size());
    File.BufferReady(&H);
    return File.FileOpen();
  }
  TMMBinaryFile File{nullptr};

 private:
  WAVEFORMATEX FFormat{};
  TMMWaveFile FSource{nullptr};
};

class BinaryFilePartial : public testing::Test {
 protected:
  void TearDown() override { fs::remove_all(FFolder); }
  std::string FFolder = MakeTestFolder("mm-binpartial-");
};

TEST_F(BinaryFilePartial, ADiscardedFileLeavesNoFileAndTheOldOneAsItWas) {
  for (TMMFileType Type : {ftRAW, ftWAV}) {
    for (bool Old : {false, true}) {
      SCOPED_TRACE(std::string(Type == ftRAW ? "raw" : "wave") + (Old ? ", over an old file" : ", new"));
      const std::string Target = FFolder + "/x.out";
      if (Old) std::ofstream(Target, std::ios::binary) << std::string(70000, 'o');
      const std::string Before = ReadWholeFile(Target);
      {
        TBinPartialWriter W(Target, Type, kpNewFile);
        for (int I = 0; I < 5; ++I) ASSERT_TRUE(W.Write(char(I)));
        W.File.Discard();
        ASSERT_TRUE(W.Write(9)) << "a discarded file takes data until it closes";
        W.File.Closed();
      }
      EXPECT_EQ(fs::exists(Target), Old);
      if (Old) {
        EXPECT_TRUE(ReadWholeFile(Target) == Before) << "the old file, byte for byte";
      }
      EXPECT_EQ(BinPartialFileCount(FFolder), Old ? 1u : 0u) << "no temporary left";
      // The next file of the component is written again.
      {
        TBinPartialWriter W(Target, Type, kpNewFile);
        ASSERT_TRUE(W.Write(7));
        W.File.Closed();
      }
      EXPECT_NE(ReadWholeFile(Target).find(std::string(16384, 7)), std::string::npos);
      fs::remove(Target);
    }
  }
}

TEST_F(BinaryFilePartial, OnAFullDiskKeepAlwaysKeepsTheTakeAndKeepNeverNothing) {
  if (TestChildRole() == "disk") {
    // The folder is a file system of 1 MiB here.
    const std::string Folder = TestChildFolder();
    ASSERT_LE(fs::space(Folder).capacity, 1u << 20);
    for (TMMFileType Type : {ftRAW, ftWAV}) {
      for (TMMKeepPartial Keep : {kpAlways, kpNever}) {
        for (bool Old : {false, true}) {
          SCOPED_TRACE(std::string(Type == ftRAW ? "raw" : "wave") + (Keep == kpAlways ? ", always" : ", never") +
                       (Old ? ", over an (empty) reserved file" : ", new"));
          const std::string Target = Folder + "/take.out";
          if (Old) std::ofstream(Target, std::ios::binary).flush();
          int Written = 0;
          {
            TBinPartialWriter W(Target, Type, Keep);
            while (Written < 200 && W.Write(char(1 + Written % 100))) ++Written;
            W.File.Closed();
            EXPECT_TRUE(W.File.CloseFailed());
          }
          ASSERT_LT(Written, 200) << "the disk filled";
          ASSERT_GT(Written, 20);
          if (Keep == kpNever) {
            EXPECT_EQ(fs::exists(Target), Old);
            if (Old) {
              EXPECT_EQ(fs::file_size(Target), 0u) << "the old file as it was";
            }
          } else {
            const std::string Take = ReadWholeFile(Target);
            const size_t Data = Type == ftRAW ? 0 : Take.find("data");
            ASSERT_NE(Data, std::string::npos);
            const size_t Start = Type == ftRAW ? 0 : Data + 8;
            EXPECT_EQ(Take.size() - Start, size_t(Written) * 16384) << "every block written before the disk filled";
            EXPECT_EQ(Take.substr(Take.size() - 16384), std::string(16384, char(Written % 100)));
            if (Type == ftWAV) {
              EXPECT_EQ(Take.compare(0, 4, "RIFF"), 0);
              EXPECT_EQ(BinPartialLe32(Take, 4), Take.size() - 8) << "the wave's header is complete";
              EXPECT_EQ(BinPartialLe32(Take, Data + 4), size_t(Written) * 16384);
            }
          }
          EXPECT_EQ(BinPartialFileCount(Folder), fs::exists(Target) ? 1u : 0u) << "no temporary left";
          fs::remove(Target);
        }
      }
    }
    return;
  }
  EXPECT_EQ(WaitTestChild(StartTestChild("disk", FFolder, 1 << 20)), 0);
}

}  // namespace
