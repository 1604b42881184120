// The recorder's take files: an unpredictable private temporary file that a planted link
// cannot take, the move over an existing file across file systems that keeps the old file
// until the new one is whole, the save loop, the voice-activated start raced by two
// threads, and the record-time read-out with its wrap.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <thread>

#include "TestFiles.h"
#include "main/RecorderTakes.h"
#include "platform/sound/SoundTestSupport.h"

TEST(MainRecorderFiles, TheTemporaryTakeIsPrivateUnpredictableAndNeverALink) {
  soundtest::TTempFolder Folder;
  std::set<std::string> Names;
  for (int K = 0; K < 50; ++K) {
    const std::string P = RecorderTempFile(Folder.Path());
    ASSERT_FALSE(P.empty());
    const std::string Name = std::filesystem::path(P).filename().string();
    EXPECT_EQ(Name[0], 'w') << Name;
    EXPECT_EQ(Name.size(), 21u) << Name;
    struct stat St {};
    ASSERT_EQ(::lstat(P.c_str(), &St), 0);
    EXPECT_TRUE(S_ISREG(St.st_mode));
    EXPECT_EQ(St.st_mode & 0777, 0600u) << Name;
    EXPECT_EQ(St.st_size, 0);
    Names.insert(Name);
  }
  EXPECT_EQ(Names.size(), 50u);
  // A folder not made yet is made (a first start's record folder); one that cannot be is
  // named with the reason.
  const std::string Made = RecorderTempFile(Folder / "DATA/FILES");
  EXPECT_EQ(std::filesystem::path(Made).parent_path(), std::filesystem::path(Folder / "DATA/FILES"));
  WriteWholeFile(Folder / "file", "x");
  std::string Failure;
  EXPECT_EQ(RecorderTempFile(Folder / "file", &Failure), "") << "a record folder that is a file";
  EXPECT_EQ(Failure.rfind(Folder / "file" + ": ", 0), 0u) << Failure;
  EXPECT_EQ(RecorderTempFile(Folder / "file/sub", &Failure), "");
  EXPECT_NE(Failure.find("sub: "), std::string::npos) << Failure;
  EXPECT_FALSE(RecorderTempFile("").empty()) << "the temporary folder";
}

TEST(MainRecorderFiles, ASaveReplacesAcrossFileSystemsAndLosesNothing) {
  if (!std::filesystem::is_directory("/dev/shm")) GTEST_SKIP() << "no tmpfs";
  soundtest::TTempFolder Disk;
  const std::string Shm = "/dev/shm/mm-rec-" + std::to_string(::getpid());
  std::filesystem::create_directories(Shm);
  const std::string Take = RecorderTempFile(Shm);
  ASSERT_FALSE(Take.empty());
  WriteWholeFile(Take, std::string(100000, 'n'));
  const std::string Target = Disk / "take1.wav";
  WriteWholeFile(Target, "old");
  ASSERT_TRUE(SaveRecordedTake(Take, Target));
  EXPECT_EQ(ReadWholeFile(Target), std::string(100000, 'n'));
  EXPECT_FALSE(std::filesystem::exists(Take));

  // A folder as the target fails and leaves both; the loop shows message 84, asks again,
  // and Cancel deletes the take.
  const std::string Take2 = RecorderTempFile(Shm);
  WriteWholeFile(Take2, "new");
  std::filesystem::create_directories(Disk / "dir.wav");
  std::vector<std::string> Shown;
  int Asked = 0;
  EXPECT_FALSE(SaveTakeLoop(
      Take2,
      [&](std::string& T) {
        T = Disk / "dir.wav";
        return ++Asked < 3;
      },
      [&](const std::string& Text) { Shown.push_back(Text); }));
  EXPECT_EQ(Asked, 3);
  EXPECT_EQ(Shown, (std::vector<std::string>{"Unable to save file !", "Unable to save file !"}));
  EXPECT_FALSE(std::filesystem::exists(Take2)) << "cancel deletes the take";
  EXPECT_TRUE(std::filesystem::is_directory(Disk / "dir.wav"));
  // A link at the chosen name is replaced, not followed.
  const std::string Take3 = RecorderTempFile(Shm);
  WriteWholeFile(Take3, "three");
  WriteWholeFile(Disk / "victim", "keep");
  std::filesystem::create_symlink(Disk / "victim", Disk / "link.wav");
  EXPECT_TRUE(SaveTakeLoop(
      Take3, [&](std::string& T) { return T = Disk / "link.wav", true; }, nullptr));
  EXPECT_EQ(ReadWholeFile(Disk / "victim"), "keep");
  EXPECT_EQ(ReadWholeFile(Disk / "link.wav"), "three");
  std::filesystem::remove_all(Shm);
}

TEST(MainRecorderVoice, TheThresholdAndOneWinnerOfARace) {
  std::atomic<bool> Recording{false};
  EXPECT_FALSE(VoiceStartsRecording(Recording, 3000, -3000));
  EXPECT_FALSE(Recording);
  EXPECT_TRUE(VoiceStartsRecording(Recording, 0, -3001));
  EXPECT_FALSE(VoiceStartsRecording(Recording, 32767, 32767)) << "already recording";
  EXPECT_FALSE(VoiceStartsRecording(Recording, -2147483647 - 1, 0));
  for (int Round = 0; Round < 200; ++Round) {
    std::atomic<bool> R{false};
    std::atomic<int> Winners{0};
    std::thread A([&] { Winners += VoiceStartsRecording(R, 5000, 0); });
    std::thread B([&] { Winners += VoiceStartsRecording(R, 0, 5000); });
    A.join();
    B.join();
    ASSERT_EQ(Winners, 1) << Round;
  }
}

TEST(MainRecorderTime, ReadOutAndWrap) {
  int64_t Wrap = 0;
  struct {
    int64_t T;
    const char *H, *M, *S, *Tenth;
    int64_t Wrap;
  } Rows[] = {{0, " 0", "00", "00", "0", 0},         {61234, " 0", "01", "01", "2", 0},
              {3723400, " 1", "02", "03", "4", 0},   {359999999, "99", "59", "59", "9", 0},
              {360000000, " 0", "00", "00", "0", 1}, {360000150, " 0", "00", "00", "1", 1}};
  for (const auto& R : Rows) {
    const TRecordTimeTexts T = RecordTimeTexts(R.T, Wrap);
    EXPECT_EQ(T.Hour, R.H) << R.T;
    EXPECT_EQ(T.Min, R.M) << R.T;
    EXPECT_EQ(T.Sec, R.S) << R.T;
    EXPECT_EQ(T.Tenth, R.Tenth) << R.T;
    EXPECT_EQ(Wrap, R.Wrap) << R.T;
  }
  // One wrap step per call, and no negative read-out.
  int64_t W = 0;
  RecordTimeTexts(3 * RecordTimeWrap + 5, W);
  EXPECT_EQ(W, 1);
  W = 0;
  EXPECT_EQ(RecordTimeTexts(-5, W).Sec, "00");
}
