// Recording over an existing file: the recorders (the wave file component and the binary
// file, raw and as a wave) write beside it, so a recording killed midway or stopped by a
// full disk leaves the old file byte for byte; a finished one replaces it, and the
// temporary file a killed one left goes with the next recording of that name.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include "../../TestFiles.h"
#include "TestChild.h"
#include "TestFolder.h"
#include "devices/BinFile.h"
#include "wave/MMPCMSup.h"
#include "wave/MMWave.h"
#include "wave/MMWaveIO.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Names(const std::string& Folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(Folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// An old recording (the wave component takes only a wave file as its file): its bytes.
std::string WriteOldFile(const std::string& Path) {
  std::mt19937 random(5);
  std::string data(60000, '\0');
  for (char& c : data) c = char(random());
  WAVEFORMATEX format{};
  PcmMakeFormat(&format, 16, 2, 44100);
  if (WaveSaveBuffer(Path.c_str(), &format, data.data(), int32_t(data.size())) != 0) return std::string();
  return ReadWholeFile(Path);
}

// A recorder fed block by block, as the chain feeds it.
class TRecorder {
 public:
  virtual ~TRecorder() = default;
  // False once the recorder has closed itself (a failed write).
  virtual bool Write(std::vector<char>& Block) = 0;
  virtual void Finish() = 0;

 protected:
  TRecorder() {
    PcmMakeFormat(&FFormat, 16, 2, 44100);
    FSource.SetPWaveFormat(&FFormat);
  }
  static void Deliver(TMMDSPComponent& Sink, std::vector<char>& Block) {
    TMMWaveHdr H{};
    H.lpData = Block.data();
    H.dwBufferLength = DWORD(Block.size());
    H.dwBytesRecorded = DWORD(Block.size());
    Sink.BufferReady(&H);
  }

  WAVEFORMATEX FFormat{};
  TMMWaveFile FSource{nullptr};
};

class TWaveRecorder : public TRecorder {
 public:
  explicit TWaveRecorder(const std::string& Target) {
    FSink.SetInput(&FSource);
    FSink.Wave()->SetFileMustExist(false);
    FSink.Wave()->SetFileName(Target);
    FSink.Opened();
    FSink.Started();
  }
  bool Write(std::vector<char>& Block) override {
    Deliver(FSink, Block);
    return FSink.Wave()->WaveBlock() && FSink.Wave()->WaveBlock()->Handle;
  }
  void Finish() override { FSink.Closed(); }

 private:
  TMMWaveFile FSink{nullptr};
};

class TBinaryRecorder : public TRecorder {
 public:
  TBinaryRecorder(const std::string& Target, TMMFileType Type) {
    FSource.SetOutput(&FFile);
    FFile.SetFileType(Type);
    FFile.SetFileName(Target);
    FFile.Opened();
    FFile.Started();
  }
  ~TBinaryRecorder() override { FSource.SetOutput(nullptr); }
  bool Write(std::vector<char>& Block) override {
    Deliver(FFile, Block);
    return FFile.FileOpen();
  }
  void Finish() override { FFile.Closed(); }

 private:
  TMMBinaryFile FFile{nullptr};
};

const char* const Kinds[] = {"wave file", "binary raw", "binary wave"};

std::unique_ptr<TRecorder> StartRecorder(const std::string& Kind, const std::string& Target) {
  if (Kind == "wave file") return std::make_unique<TWaveRecorder>(Target);
  return std::make_unique<TBinaryRecorder>(Target, Kind == "binary raw" ? ftRAW : ftWAV);
}

std::string Target(const std::string& Folder, const std::string& Kind) {
  std::string name = Kind;
  std::replace(name.begin(), name.end(), ' ', '-');
  return Folder + "/" + name + ".rec";
}

class Recording : public testing::Test {
 protected:
  void TearDown() override { fs::remove_all(FFolder); }
  std::string FFolder = MakeTestFolder("mm-recording-");
};

TEST_F(Recording, KilledMidwayTheOldFileStaysAndItsTemporaryGoesNextTime) {
  const std::string role = TestChildRole();
  if (role.rfind("record:", 0) == 0) {
    // Records a while and waits to be killed in the middle of its recording; the mark
    // says that the data has gone out. An orphan ends itself.
    alarm(600);
    std::unique_ptr<TRecorder> recorder = StartRecorder(role.substr(7), Target(TestChildFolder(), role.substr(7)));
    std::vector<char> block(16384, 3);
    for (int i = 0; i < 20; ++i)
      if (!recorder->Write(block)) _exit(3);
    std::ofstream(TestChildFolder() + "/started");
    for (;;) pause();
  }
  for (const char* kind : Kinds) {
    const std::string target = Target(FFolder, kind);
    const std::string old = WriteOldFile(target);
    ASSERT_FALSE(old.empty());
    TTestChild child = StartTestChild(std::string("record:") + kind, FFolder);
    // Real time only guards a hung child here: the child itself says when it is midway.
    for (int i = 0; i < 6000 && !fs::exists(FFolder + "/started") && waitpid(child.Pid, nullptr, WNOHANG) == 0; ++i)
      usleep(10000);
    ASSERT_TRUE(fs::exists(FFolder + "/started")) << kind;
    kill(child.Pid, SIGKILL);
    EXPECT_EQ(WaitTestChild(child), 128 + SIGKILL) << kind;
    fs::remove(FFolder + "/started");
    EXPECT_TRUE(ReadWholeFile(target) == old) << kind << ": the old file, byte for byte";
    ASSERT_EQ(Names(FFolder).size(), 2u) << kind << ": the killed recording's temporary file";

    std::unique_ptr<TRecorder> recorder = StartRecorder(kind, target);
    std::vector<char> block(4000, 9);
    EXPECT_TRUE(recorder->Write(block)) << kind;
    recorder->Finish();
    EXPECT_EQ(Names(FFolder), std::vector<std::string>{fs::path(target).filename()}) << kind;
    const std::string now = ReadWholeFile(target);
    EXPECT_LT(now.size(), old.size()) << kind;
    EXPECT_NE(now.find(std::string(4000, 9)), std::string::npos) << kind << ": the new recording replaced it";
    fs::remove(target);
  }
}

TEST_F(Recording, StoppedByAFullDiskTheOldFileStays) {
  if (TestChildRole() == "disk") {
    // Here the folder is a file system of 1 MiB.
    const std::string folder = TestChildFolder();
    ASSERT_LE(fs::space(folder).capacity, 1u << 20) << "a small disk of its own";
    for (const char* kind : Kinds) {
      const std::string target = Target(folder, kind);
      const std::string old = WriteOldFile(target);
      ASSERT_FALSE(old.empty());
      std::unique_ptr<TRecorder> recorder = StartRecorder(kind, target);
      std::vector<char> block(16384, 5);
      int written = 0;
      while (written < 200 && recorder->Write(block)) ++written;
      EXPECT_LT(written, 200) << kind << ": the disk filled";
      recorder->Finish();
      EXPECT_TRUE(ReadWholeFile(target) == old) << kind << ": the old file, byte for byte";
      EXPECT_EQ(Names(folder), std::vector<std::string>{fs::path(target).filename()}) << kind;
      fs::remove(target);
    }
    // Without an old file, what was recorded before the disk filled is kept.
    const std::string fresh = Target(folder, "binary raw");
    std::unique_ptr<TRecorder> recorder = StartRecorder("binary raw", fresh);
    std::vector<char> block(16384, 6);
    for (int i = 0; i < 200 && recorder->Write(block); ++i) {
    }
    recorder->Finish();
    EXPECT_GT(fs::file_size(fresh), 16384u * 10);
    return;
  }
  EXPECT_EQ(WaitTestChild(StartTestChild("disk", FFolder, 1 << 20)), 0);
}

}  // namespace
