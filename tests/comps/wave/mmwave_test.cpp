// The wave file object (play list, reading along it, positions, saving) and the wave
// file component as source and sink, on files written by the wave layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "AudioFileTestSupport.h"
#include "core/MMUtils.h"
#include "wave/MMWave.h"

using namespace audiotest;

namespace {

// From and To are frame numbers with To excluded. Both must lie inside Data, as nothing is checked
// here.
std::vector<uint8_t> Frames(const std::vector<uint8_t>& Data, int32_t From, int32_t To, int32_t FrameBytes) {
  return std::vector<uint8_t>(Data.begin() + From * FrameBytes, Data.begin() + To * FrameBytes);
}

std::vector<uint8_t> ReadPlay(TMMWave& Wave, int32_t Chunk = 1000) {
  std::vector<uint8_t> All, Buf(static_cast<size_t>(Chunk));
  // A result of 0 or less ends the loop. Only the first N bytes are taken, because a block may be
  // shorter than Chunk.
  for (int32_t N; (N = Wave.ReadPlayData(Buf.data(), Chunk)) > 0;) All.insert(All.end(), Buf.begin(), Buf.begin() + N);
  return All;
}

std::vector<std::string> FolderNames(const fs::path& Folder) {
  std::vector<std::string> Names;
  for (const auto& E : fs::directory_iterator(Folder)) Names.push_back(E.path().filename().string());
  // The directory iterator promises no order, so the names are sorted before they are compared
  // with a fixed list.
  std::sort(Names.begin(), Names.end());
  return Names;
}

class WaveObject : public testing::Test {
 protected:
  void SetUp() override {
    // 6000 mono frames of 16 bits make 12000 bytes. The fixture is built anew for each test, so
    // changes to src.wav do not carry over.
    Data = Pattern16(6000, 1);
    WriteWave(Dir("src.wav"), Pcm(16, 1, 8000), Data);
  }
  TTempDir Dir;
  std::vector<uint8_t> Data;
};

TEST_F(WaveObject, PlayRangeMinusCutsIsWhatIsRead) {
  TMMWave Wave;
  Wave.SetFileName(Dir("src.wav"));
  TMMCutList Cuts;
  Cuts.AddCut(TCutRegion{2000, 0, 1000, 0, 0});
  Wave.SetCutList(&Cuts);
  Wave.SetPlayEnd(5000);
  Wave.SetPlayStart(1000);
  // The range 1000 to 5000 less the cut 2000 to 3000 leaves 1000 to 2000 and 3000 to 5000. That is
  // 3000 samples, and the second region's 2000 samples take 4000 bytes.
  ASSERT_EQ(Wave.PlayList()->Count(), 2);
  EXPECT_EQ(Wave.PlayList()->GetCut(0).Start, 1000);
  EXPECT_EQ(Wave.PlayList()->GetCut(1).Start, 3000);
  EXPECT_EQ(Wave.PlayList()->GetCut(1).LengthBytes, 4000);
  EXPECT_EQ(Wave.GetPlaySamples(), 3000);
  Wave.OpenFile();
  auto Expected = Frames(Data, 1000, 2000, 2);
  const auto Second = Frames(Data, 3000, 5000, 2);
  Expected.insert(Expected.end(), Second.begin(), Second.end());
  EXPECT_TRUE(ReadPlay(Wave) == Expected);
  // The end: one block of four zero bytes, then nothing.
  uint8_t Buf[16];
  std::memset(Buf, 0x55, sizeof Buf);
  EXPECT_EQ(Wave.ReadPlayData(Buf, 16), -1);
  // A position along the play list: 1500 lies 500 frames into the second region.
  Wave.SetPosition(1500);
  EXPECT_EQ(Wave.GetPosition(), 1500);
  std::vector<uint8_t> Part(200);
  ASSERT_EQ(Wave.ReadPlayData(Part.data(), 200), 200);
  // The first region uses up 1000 of the 1500 samples, so reading starts at source sample 3000 +
  // 500. The 200 bytes are 100 samples, ending before 3600.
  EXPECT_TRUE(Part == Frames(Data, 3500, 3600, 2));
  Wave.CloseFile();

  // A cut over the whole range leaves one empty region, read as the end block.
  TMMCutList All;
  All.AddCut(TCutRegion{0, 0, 6000, 0, 0});
  Wave.SetCutList(&All);
  ASSERT_EQ(Wave.PlayList()->Count(), 1);
  EXPECT_EQ(Wave.PlayList()->GetCut(0).Length, 0);
  Wave.OpenFile();
  EXPECT_EQ(Wave.ReadPlayData(Buf, 16), -1);
  Wave.CloseFile();

  // Data that the file no longer holds ends with one block of four zero bytes.
  WriteWave(Dir("big.wav"), Pcm(16, 1, 8000), Pattern16(100000, 1));
  TMMWave Big;
  Big.SetFileName(Dir("big.wav"));
  Big.OpenFile();
  ASSERT_EQ(Big.ReadPlayData(Buf, 16), 16);
  fs::resize_file(Dir("big.wav"), 1000);
  std::vector<int32_t> Results;
  std::vector<uint8_t> Rest(20000);
  // The loop runs until a result is 0 or less, and the limit of 100 stops a reader that never
  // reports its end. Rest is checked afterwards, so it must still hold the four zero bytes after
  // the call that returned -1.
  for (int32_t N = 1; N > 0 && Results.size() < 100;) Results.push_back(N = Big.ReadPlayData(Rest.data(), 20000));
  ASSERT_GE(Results.size(), 2u);
  EXPECT_EQ(Results[Results.size() - 2], 4);
  EXPECT_EQ(Results.back(), -1);
  EXPECT_EQ(std::vector<uint8_t>(Rest.begin(), Rest.begin() + 4), std::vector<uint8_t>(4, 0));
  // The position ends at the full 100000 samples although the file was cut to 1000 bytes.
  EXPECT_EQ(Big.GetPosition(), 100000);
}

TEST_F(WaveObject, RangeClampsUnitsAndSettings) {
  TMMWave Wave;
  EXPECT_EQ(Wave.GetPosition(), -1);
  EXPECT_EQ(Wave.GetPlayStart(), -1);
  EXPECT_EQ(Wave.GetSampleRate(), 11025);
  EXPECT_EQ(Wave.GetFormatString(), "Unknown");
  Wave.SetIOBufferSize(100);
  EXPECT_EQ(Wave.IOBufferSize(), 8192);
  Wave.SetFileName(Dir("src.wav"));
  EXPECT_EQ(Wave.GetDataSize(), 6000);
  EXPECT_EQ(Wave.GetFormatString(), "PCM");
  EXPECT_EQ(Wave.GetMode(), mMono);
  EXPECT_EQ(Wave.GetBitLength(), 16);
  Wave.SetPlayEnd(99999);
  EXPECT_EQ(Wave.GetPlayEnd(), 6000);
  Wave.SetPlayEnd(3000);
  Wave.SetPlayStart(4000);
  // A start beyond the end is pulled back to the end, here from 4000 to 3000; the end itself was
  // limited to the 6000 samples of the file.
  EXPECT_EQ(Wave.GetPlayStart(), 3000);
  Wave.SetPlayStart(-5);
  EXPECT_EQ(Wave.GetPlayStart(), 0);
  Wave.SetTimeFormat(tfMillisecond);
  // 6000 samples at 8000 Hz last 750 ms. Positions set after this are in milliseconds too.
  EXPECT_EQ(Wave.GetDataSize(), 750);
  Wave.OpenFile();
  Wave.SetPosition(100);
  EXPECT_EQ(Wave.GetPosition(), 100);
  // The fade setting is refused while the file is open; the same call succeeds after CloseFile.
  EXPECT_THROW(Wave.SetIgnoreFades(true), EMMWaveError);
  Wave.CloseFile();
  Wave.SetIgnoreFades(true);
  EXPECT_TRUE(Wave.IgnoreFades());
}

TEST_F(WaveObject, NamesReloadsAndMissingFiles) {
  TMMWave Wave;
  int Changes = 0;
  struct TCount {
    int* N;
    void Hit(TObject*) { ++*N; }
  } Count{&Changes};
  Wave.OnChange = TNotifyEvent(&Count, &TCount::Hit);
  Wave.SetFileName(Dir("src.wav"));
  EXPECT_EQ(Changes, 1);
  Wave.SetFileName(Dir("src.wav"));
  // Setting the same name with the file unchanged raises no second change event.
  EXPECT_EQ(Changes, 1);
  // The file grew: the same name loads again.
  WriteWave(Dir("src.wav"), Pcm(16, 1, 8000), Pattern16(7000, 1));
  Wave.SetFileName(Dir("src.wav"));
  EXPECT_EQ(Changes, 2);
  EXPECT_EQ(Wave.GetDataSize(), 7000);
  try {
    Wave.SetFileName(Dir("missing.wav"));
    ADD_FAILURE();
  } catch (const EMMWaveError& E) {
    EXPECT_STREQ(E.what(), "Error reading wave file");
  }
  EXPECT_TRUE(Wave.IsEmpty());
  // A bare RIFF header: its size of 4 covers just the WAVE tag, with no format or data chunk
  // behind it, so loading must fail.
  WriteWholeFile(Dir("bad.wav"), std::vector<uint8_t>{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'});
  EXPECT_THROW(Wave.SetFileName(Dir("bad.wav")), EMMWaveError);
  Wave.SetFileMustExist(false);
  Wave.SetFileName(Dir("new.wav"));
  EXPECT_EQ(Wave.FileName(), Dir("new.wav"));
  EXPECT_TRUE(Wave.IsEmpty());
  EXPECT_EQ(Wave.GetPWaveFormat(), nullptr);
  Wave.SetFileName("");
  EXPECT_EQ(Wave.FileName(), "");
}

class TCancel {
 public:
  explicit TCancel(int32_t At) : FAt(At) {}
  void Progress(TObject*, int32_t Cur, int32_t, bool& Cancel) {
    ++Calls;
    // Cancel is assigned on each call, so it is false until Cur reaches FAt.
    Cancel = Cur >= FAt;
  }
  int Calls = 0;

 private:
  int32_t FAt;
};

TEST_F(WaveObject, SavingReplacesTheTargetOrLeavesIt) {
  TMMWave Wave;
  // A long source, so that saving takes several blocks.
  const auto Long = Pattern16(40000, 1);
  WriteWave(Dir("long.wav"), Pcm(16, 1, 8000), Long);
  Wave.SetFileName(Dir("long.wav"));
  Wave.SetPlayStart(1000);
  Wave.SetPlayEnd(30000);
  WriteWholeFile(Dir("target.wav"), std::vector<uint8_t>{1, 2, 3});

  // Cancelled: the target as it was, no temporary file.
  TCancel Cancel(20000);
  Wave.OnProgress = TMMWaveProgress(&Cancel, &TCancel::Progress);
  try {
    Wave.SaveToFile(Dir("target.wav"));
    ADD_FAILURE();
  } catch (const EMMWaveError& E) {
    EXPECT_STREQ(E.what(), "Saving was aborted");
  }
  // The second report is the first to reach 20000, and no third one comes: saving stops at the
  // request.
  EXPECT_EQ(Cancel.Calls, 2);
  EXPECT_EQ(ReadFileBytes(Dir("target.wav")), (std::vector<uint8_t>{1, 2, 3}));
  // A leftover temporary file would show up as an extra name; src.wav comes from SetUp.
  EXPECT_EQ(FolderNames(Dir.Path()), (std::vector<std::string>{"long.wav", "src.wav", "target.wav"}));

  // Too little room on the disk: the same.
  Wave.OnProgress.Clear();
  // The free-space query is a replaceable function pointer shared by the program. For one save it
  // reports 1000 free bytes, while the play range needs 29000 samples or 58000 bytes. EXPECT_THROW
  // catches the exception, so the real function is put back before the later saves that must
  // succeed.
  const TGetDiskFreeSpaceEx Real = GetDiskFreeSpaceExProc;
  GetDiskFreeSpaceExProc = [](LPCSTR, ULARGE_INTEGER* Free, ULARGE_INTEGER* Total, ULARGE_INTEGER* AllFree) -> BOOL {
    Free->QuadPart = 1000;
    Total->QuadPart = 1 << 30;
    AllFree->QuadPart = 1000;
    return TRUE;
  };
  EXPECT_THROW(Wave.SaveToFile(Dir("target.wav")), EMMWaveError);
  GetDiskFreeSpaceExProc = Real;
  EXPECT_EQ(ReadFileBytes(Dir("target.wav")), (std::vector<uint8_t>{1, 2, 3}));

  // A rename that cannot happen (the name is a folder) leaves what was there.
  fs::create_directory(Dir("folder.wav"));
  // A file inside the folder shows that a failed save does not remove what the folder holds.
  WriteWholeFile(Dir("folder.wav/keep"), std::vector<uint8_t>{9});
  try {
    Wave.SaveToFile(Dir("folder.wav"));
    ADD_FAILURE();
  } catch (const EMMWaveError& E) {
    EXPECT_STREQ(E.what(), "Unable to save wave file");
  }
  EXPECT_EQ(ReadFileBytes(Dir("folder.wav/keep")), std::vector<uint8_t>{9});
  EXPECT_EQ(FolderNames(Dir.Path()), (std::vector<std::string>{"folder.wav", "long.wav", "src.wav", "target.wav"}));

  // Saved: the play range, replacing the target; also over the source itself.
  Wave.SaveToFile(Dir("target.wav"));
  TMMWave Saved;
  Saved.SetFileName(Dir("target.wav"));
  EXPECT_EQ(Saved.GetDataSize(), 29000);
  Saved.OpenFile();
  EXPECT_TRUE(ReadPlay(Saved) == Frames(Long, 1000, 30000, 2));
  Wave.SaveToFile(Dir("long.wav"));
  // The wave still describes the file as it was before being overwritten, so it is dropped and
  // loaded again; the new file has only the saved 29000 samples.
  Wave.FreeWave();
  Wave.SetFileName(Dir("long.wav"));
  EXPECT_EQ(Wave.GetDataSize(), 29000);
  EXPECT_THROW(TMMWave().SaveToFile(Dir("x.wav")), EMMWaveError);
}

// The component as a source: an empty wave delivers nothing, a disabled one silence of
// its format, a looping one starts again as often as the pull asks.
TEST_F(WaveObject, ComponentAsSource) {
  TMMWaveFile Source(nullptr);
  std::vector<uint8_t> Buf(1000, 0x55);
  TMMWaveHdr H{};
  H.lpData = reinterpret_cast<LPSTR>(Buf.data());
  H.dwBufferLength = DWORD(Buf.size());
  bool More = false;
  Source.Opened();
  Source.Started();
  Source.BufferLoad(&H, More);
  EXPECT_EQ(H.dwBytesRecorded, 0u);
  EXPECT_FALSE(More);
  Source.Closed();

  WriteWave(Dir("eight.wav"), Pcm(8, 1, 8000), std::vector<uint8_t>(800, 77));
  // Silence is 128 in unsigned 8-bit PCM and 0 in signed 16-bit. Buf still holds 128 from the
  // first round when the second begins, so the zeros must come from the new load, just as More is
  // reset to prove that the call sets it.
  for (const auto& [Name, Silence] : {std::pair{"eight.wav", 128}, std::pair{"src.wav", 0}}) {
    TMMWaveFile File(nullptr);
    File.SetFileName(Dir(Name));
    File.SetEnabled(false);
    File.Opened();
    File.Started();
    More = false;
    File.BufferLoad(&H, More);
    EXPECT_EQ(H.dwBytesRecorded, Buf.size()) << Name;
    EXPECT_TRUE(More) << Name;
    EXPECT_EQ(Buf, std::vector<uint8_t>(Buf.size(), uint8_t(Silence))) << Name;
    File.Closed();
  }

  TMMWaveFile Loop(nullptr);
  Loop.SetFileName(Dir("src.wav"));
  int Loops = 0;
  struct TCount {
    int* N;
    void Hit(TObject*) { ++*N; }
  } Count{&Loops};
  Loop.OnLooping = TNotifyEvent(&Count, &TCount::Hit);
  Loop.Opened();
  Loop.Started();
  H.LoopRequest = -1;
  H.LoopCount = 0;
  int64_t Total = 0;
  for (int I = 0; I < 200; ++I) {
    More = false;
    Loop.BufferLoad(&H, More);
    Total += H.dwBytesRecorded;
    ASSERT_TRUE(More);
  }
  Loop.Closed();
  // 200 pulls of 1000 bytes add up to 200000 only if none comes back short where the file starts
  // again. With 12000 bytes per pass that is 16 full passes and 8000 bytes of the next, hence 16
  // loop events.
  EXPECT_EQ(Total, 200000);
  EXPECT_EQ(Loops, 200000 / 12000);
}

// The component as a sink: a chain that never delivers leaves four zero bytes; a file
// of the same format takes appended data, one of another format is refused untouched.
TEST_F(WaveObject, ComponentAsSink) {
  // Runs a whole chain by hand: the source is opened and started before the sink, and loading from
  // the sink alone pulls the source's data through and writes it. It stops when More stays false,
  // or after 100 pulls of 3000 bytes. Overwrite chooses between replacing the target and appending
  // to it.
  auto Record = [&](const std::string& Target, const std::string& From, bool Overwrite) {
    TMMWaveFile Source(nullptr);
    Source.SetFileName(From);
    TMMWaveFile Sink(nullptr);
    Sink.SetInput(&Source);
    Sink.Wave()->SetFileMustExist(false);
    Sink.Wave()->SetFileName(Target);
    Sink.SetOverwriteExisting(Overwrite);
    Source.Opened();
    Sink.Opened();
    Source.Started();
    Sink.Started();
    std::vector<uint8_t> Buf(3000);
    for (int I = 0; I < 100; ++I) {
      TMMWaveHdr H{};
      H.lpData = reinterpret_cast<LPSTR>(Buf.data());
      H.dwBufferLength = DWORD(Buf.size());
      bool More = false;
      Sink.BufferLoad(&H, More);
      if (!More) break;
    }
    Sink.Closed();
    Source.Closed();
  };
  // Nothing delivered: the source is empty but has a format.
  {
    TMMWaveFile Source(nullptr);
    TMMWaveFile Sink(nullptr);
    const WAVEFORMATEX F = Pcm(16, 2, 44100);
    Source.SetPWaveFormat(&F);
    Sink.SetInput(&Source);
    Sink.Wave()->SetFileMustExist(false);
    Sink.Wave()->SetFileName(Dir("none.wav"));
    Sink.Opened();
    Sink.Started();
    Sink.Closed();
    TMMWave Check;
    Check.SetFileName(Dir("none.wav"));
    ASSERT_NE(Check.WaveBlock(), nullptr);
    // Four bytes are exactly one frame of 16-bit stereo, so the file still holds a whole frame.
    EXPECT_EQ(Check.WaveBlock()->DataBytes, 4u);
    Check.OpenFile();
    EXPECT_EQ(ReadPlay(Check), std::vector<uint8_t>(4, 0));
  }
  Record(Dir("copy.wav"), Dir("src.wav"), true);
  Record(Dir("copy.wav"), Dir("src.wav"), false);
  TMMWave Copy;
  Copy.SetFileName(Dir("copy.wav"));
  // The first run writes 6000 samples and the second, without overwriting, adds 6000 more.
  EXPECT_EQ(Copy.GetDataSize(), 12000);
  Copy.OpenFile();
  auto Twice = Data;
  Twice.insert(Twice.end(), Data.begin(), Data.end());
  EXPECT_TRUE(ReadPlay(Copy) == Twice);
  Copy.CloseFile();

  WriteWave(Dir("stereo.wav"), Pcm(16, 2, 8000), Pattern16(100, 2));
  const auto Before = ReadFileBytes(Dir("copy.wav"));
  try {
    Record(Dir("copy.wav"), Dir("stereo.wav"), false);
    ADD_FAILURE();
  } catch (const EMMWaveError& E) {
    EXPECT_STREQ(E.what(), "Unable to open wave file");
  }
  // The whole file is compared, header included, so the refusal must come before anything is
  // written.
  EXPECT_EQ(ReadFileBytes(Dir("copy.wav")), Before);
}

}  // namespace
