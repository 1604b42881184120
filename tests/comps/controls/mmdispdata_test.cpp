// The display-data cache, names and placement, build and query, on wave files written by
// the test: ".SDD" names beside the audio or in the user's own temporary folder (by the
// mount's kind, the folder's rights and the free space a test gives it), the 25 open
// files, cancel at every step of both passes, validity by length and age, and every
// column the query gives against the entry or the samples it stands for.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <unistd.h>
#include <utime.h>
#include <csignal>

#include <cmath>

#include "DisplayDataSupport.h"
#include "base/Clock.h"
#include "controls/MMDispData.h"
#include "wave/MMPCMSup.h"

namespace {

using namespace ddtest;

// Frames of a tone whose level steps, so that every stretch has its own extremes.
std::vector<uint8_t> Tone(int64_t Frames, int32_t Channels, int32_t Bits, uint32_t Seed = 1) {
  std::vector<uint8_t> D;
  for (int64_t F = 0; F < Frames; ++F)
    for (int32_t C = 0; C < Channels; ++C) {
      // The level changes every 333 frames and differs by channel and seed, between 0.2 and about
      // 0.89. With seed 1, channel 0 starts at 0.2 + 0.7 * 1 / 97 = 0.21, and from frame 333 the
      // remainder is 63, giving 0.65.
      const double A = 0.2 + 0.7 * (((F / 333) * 7919 + C * 131 + Seed) % 97) / 97.0;
      const double V = A * std::sin(double(F) * (0.05 + 0.01 * C) + Seed);
      PushSample(D, V, Bits);
    }
  return D;
}

// Writes a PCM file of Tone samples. Another Seed changes the sound but not the length. A failed
// assertion here ends only this helper, not the test that called it.
void WriteWave(const std::string& Path, int64_t Frames, int32_t Channels = 2, int32_t Bits = 16, int32_t Rate = 44100,
               uint32_t Seed = 1) {
  WAVEFORMATEX F{};
  PcmMakeFormat(&F, Bits, Channels, Rate);
  const std::vector<uint8_t> D = Tone(Frames, Channels, Bits, Seed);
  ASSERT_EQ(WaveSaveBuffer(Path.c_str(), &F, D.data(), int32_t(D.size())), 0) << Path;
}

// Fixture that replaces the machine's drives with folders under Dir. Environment variables point
// the code at a made-up mount table, sysfs tree and temporary folder, so a test picks where data
// are placed just by choosing the folder of its audio file.
class DisplayData : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* Sub : {"fixed", "cd", "stick", "ram", "tmp", "sys/class/block/sdb"})
      std::filesystem::create_directories(Dir(Sub));
    // The stick is mounted from the partition sdb1, but the removable flag belongs to the whole
    // disk sdb.
    Write(Dir("sys/class/block/sdb/removable"), {'1', '\n'});
    // One line per kind of drive: a fixed ext4 disk, a read-only disc, a removable stick and a
    // memory file system. Only the first should take data beside the audio.
    const std::string Table = "/dev/sda1 " + Dir("fixed") + " ext4 rw 0 0\n/dev/sr0 " + Dir("cd") +
                              " iso9660 ro 0 0\n/dev/sdb1 " + Dir("stick") + " vfat rw 0 0\ntmpfs " + Dir("ram") +
                              " tmpfs rw 0 0\n";
    Write(Dir("mounts"), std::vector<uint8_t>(Table.begin(), Table.end()));
    setenv("MM_MOUNT_TABLE", Dir("mounts").c_str(), 1);
    setenv("MM_SYSFS_ROOT", Dir("sys").c_str(), 1);
    const char* T = getenv("TMPDIR");
    // Copied before setenv, which may invalidate the pointer getenv gave. An empty string stands
    // for a variable that was not set.
    SavedTmp = T ? T : "";
    setenv("TMPDIR", Dir("tmp").c_str(), 1);
    // The user's id is part of the folder name, and the slash at the end lets tests append a file
    // name directly.
    Temp = Dir("tmp") + "/tollimar-displaydata-" + std::to_string(getuid()) + "/";
  }
  void TearDown() override {
    // Done first, while the mount table and TMPDIR of the test are still in force.
    for (const std::string& Name : Used) RemoveDisplayData(Name);
    unsetenv("MM_MOUNT_TABLE");
    unsetenv("MM_SYSFS_ROOT");
    // Cleared here as well, because a failed assertion can end a test before its own unsetenv.
    unsetenv("MM_DISK_FREE");
    if (SavedTmp.empty())
      unsetenv("TMPDIR");
    else
      setenv("TMPDIR", SavedTmp.c_str(), 1);
  }
  // A wave of the file, its name kept for the clean-up.
  TObjectPtr<TMMEnhancedWave> Open(const std::string& Path) {
    TObjectPtr<TMMEnhancedWave> W(new TMMEnhancedWave);
    W->SetFileName(Path);
    // The name is taken back from the wave after SetFileName, so the clean-up uses the same key as
    // the cache.
    Used.push_back(W->FileName());
    return W;
  }
  TFolder Dir;
  std::string SavedTmp, Temp;
  std::vector<std::string> Used;
};

TEST_F(DisplayData, NamesKeepTheirCaseAndTheLastExtension) {
  // A ".wav" extension is dropped; another one lends up to three letters to the name, so Song.wav
  // and Song.mp3 in one folder get separate data. The folder a.mp3 shows that only the file's own
  // extension counts.
  struct TCase {
    const char* Audio;
    const char* Data;
  } Cases[] = {{"fixed/Song.wav", "fixed/Song.SDD"},
               {"fixed/Song.mp3", "fixed/Songmp3.SDD"},
               {"fixed/Live.WAV", "fixed/Live.SDD"},
               {"fixed/Song.flac", "fixed/Songfla.SDD"},
               {"fixed/a.mp3/Song.mp3", "fixed/a.mp3/Songmp3.SDD"},
               {"fixed/Mix", "fixed/Mix.SDD"}};
  for (const TCase& C : Cases) {
    std::filesystem::create_directories(std::filesystem::path(Dir(C.Audio)).parent_path());
    WriteWave(Dir(C.Audio), 3000);
    EXPECT_EQ(DisplayDataFileName(Dir(C.Audio)), Dir(C.Data)) << C.Audio;
  }
  EXPECT_EQ(DisplayDataFileName(""), "");
  EXPECT_EQ(GetDisplayDataFileName(""), "");
}

TEST_F(DisplayData, DataLieBesideTheAudioOnlyOnAFixedWritableRoomyDrive) {
  for (const char* Where : {"cd", "stick", "ram"}) {
    WriteWave(Dir(std::string(Where) + "/Song.wav"), 3000);
    EXPECT_EQ(DisplayDataFileName(Dir(std::string(Where) + "/Song.wav")), Temp + "Song.SDD") << Where;
  }
  struct stat St;
  // The final slash is cut off because lstat on a path ending in a slash would follow a link
  // instead of reporting on it.
  ASSERT_EQ(lstat(Temp.substr(0, Temp.size() - 1).c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0700u) << "the temporary folder is the user's alone";
  std::filesystem::create_directories(Dir("fixed/locked"));
  WriteWave(Dir("fixed/locked/Song.wav"), 3000);
  chmod(Dir("fixed/locked").c_str(), 0555);
  EXPECT_EQ(DisplayDataFileName(Dir("fixed/locked/Song.wav")), Temp + "Song.SDD");
  // Write permission is given back so that the folder's contents can be deleted afterwards.
  chmod(Dir("fixed/locked").c_str(), 0755);
  WriteWave(Dir("fixed/Full.wav"), 30000);
  // The line gives a mount point and the free space to assume there, 1000, which is too little for
  // the data of 30000 frames.
  const std::string Free = Dir("fixed") + " 1000\n";
  Write(Dir("free"), std::vector<uint8_t>(Free.begin(), Free.end()));
  setenv("MM_DISK_FREE", Dir("free").c_str(), 1);
  EXPECT_EQ(DisplayDataFileName(Dir("fixed/Full.wav")), Temp + "Full.SDD") << "too little room";
  unsetenv("MM_DISK_FREE");
  // With the override gone the same file goes beside its audio again, so the free space alone made
  // the difference.
  EXPECT_EQ(DisplayDataFileName(Dir("fixed/Full.wav")), Dir("fixed/Full.SDD"));
  // A name already in the temporary folder is taken from there.
  Write(Temp + "Full.SDD", {1, 2, 3});
  EXPECT_EQ(DisplayDataFileName(Dir("fixed/Full.wav")), Temp + "Full.SDD");
}

TEST_F(DisplayData, SameNamedFilesFromRemovableMediaShareOneFileAndRebuildIt) {
  std::filesystem::create_directories(Dir("cd/one"));
  std::filesystem::create_directories(Dir("cd/two"));
  WriteWave(Dir("cd/one/Song.wav"), 40000);
  // Both the length and the seed differ from the first file; the length, which the header records,
  // is enough to tell the two apart.
  WriteWave(Dir("cd/two/Song.wav"), 50000, 2, 16, 44100, 7);
  auto A = Open(Dir("cd/one/Song.wav"));
  auto B = Open(Dir("cd/two/Song.wav"));
  AddDisplayDataOfWave(A.get());
  AddDisplayDataOfWave(B.get());
  // On such media the name in the temporary folder carries nothing of the source folder, so both
  // waves lead to one file.
  EXPECT_EQ(GetDisplayDataFileName(A->FileName()), GetDisplayDataFileName(B->FileName()));
  UpdateDisplayData(A.get(), nullptr);
  EXPECT_TRUE(DisplayDataValid(A.get()));
  EXPECT_FALSE(DisplayDataValid(B.get())) << "the header tells the other file apart";
  // The second build overwrites the shared file, which is why the first wave's data turn stale in
  // the last check.
  UpdateDisplayData(B.get(), nullptr);
  EXPECT_TRUE(DisplayDataValid(B.get()));
  EXPECT_FALSE(DisplayDataValid(A.get()));
}

TEST_F(DisplayData, ChangesOfLengthOrAgeMakeTheDataStaleAndReleaseKeepsOrDeletes) {
  const std::string Song = Dir("fixed/Song.wav");
  WriteWave(Song, 44100);
  auto W = Open(Song);
  AddDisplayDataOfWave(W.get());
  // Adding only registers the file; nothing is valid until an update has built it.
  EXPECT_FALSE(DisplayDataValid(W.get()));
  UpdateDisplayData(W.get(), nullptr);
  ASSERT_TRUE(DisplayDataValid(W.get()));
  // Two seconds later, the same length: another age.
  struct stat St;
  stat(Song.c_str(), &St);
  // Only the modification time moves, so the frame count still matches and the age alone has to
  // make the data stale.
  utimbuf Times{St.st_atime, St.st_mtime + 2};
  utime(Song.c_str(), &Times);
  EXPECT_FALSE(DisplayDataValid(W.get()));
  UpdateDisplayData(W.get(), nullptr);
  EXPECT_TRUE(DisplayDataValid(W.get()));
  WriteWave(Song, 44101);
  // The name is cleared and set again so that the wave takes up the rewritten file, which is one
  // frame longer than the one the data were built from.
  W->SetFileName("");
  W->SetFileName(Song);
  EXPECT_FALSE(DisplayDataValid(W.get())) << "another length";
  UpdateDisplayData(W.get(), nullptr);
  EXPECT_TRUE(DisplayDataValid(W.get()));
  const std::string Data = GetDisplayDataFileName(Song);
  // False drops the cache entry but leaves the file on disk; true, further down, deletes the file
  // too.
  ReleaseDisplayData(Song, false);
  EXPECT_TRUE(FileExists(Data)) << "kept for a later run";
  EXPECT_EQ(FindDisplayData(Song), nullptr);
  AddDisplayData(Song);
  ReleaseDisplayData(Song, true);
  // Releasing a name that has no entry any more must do nothing, whichever flag is given.
  ReleaseDisplayData(Song, true);
  ReleaseDisplayData(Song, false);
  EXPECT_FALSE(FileExists(Data));
  EXPECT_EQ(FindDisplayData(Song), nullptr);
}

// Records the progress calls of a build and can cancel at a chosen one. Calls is at least 1 when
// compared, so the default CancelAt of -1 never cancels.
struct TCanceller {
  int32_t Calls = 0, CancelAt = -1;
  std::vector<int32_t> Percents;
  void Progress(TObject* Sender, int32_t Percent, bool& Cancel) {
    EXPECT_NE(dynamic_cast<TMMEnhancedWave*>(Sender), nullptr);
    Percents.push_back(Percent);
    // Counted before the comparison, so CancelAt = 1 stops the build at its very first report.
    if (++Calls == CancelAt) Cancel = true;
  }
};

TEST_F(DisplayData, ACancelAtAnyStepOfEitherPassLeavesNoFile) {
  const std::string Song = Dir("fixed/Song.wav");
  WriteWave(Song, 22050 * 3, 1, 8, 22050);
  auto W = Open(Song);
  AddDisplayDataOfWave(W.get());
  TCanceller All;
  // An undisturbed run first counts the reports; the loop below then cancels at each of them in
  // turn, the last one included.
  BuildDisplayData(W.get(), TMMGenerateEvent(&All, &TCanceller::Progress));
  ASSERT_TRUE(DisplayDataValid(W.get()));
  ASSERT_GT(All.Calls, 20);
  EXPECT_EQ(All.Percents.back(), 100);
  // The percentages must not fall back when the second pass starts, so both passes share one
  // scale.
  EXPECT_TRUE(std::is_sorted(All.Percents.begin(), All.Percents.end()));
  for (int32_t Step = 1; Step <= All.Calls; ++Step) {
    SCOPED_TRACE("cancelled at step " + std::to_string(Step));
    TCanceller One;
    One.CancelAt = Step;
    // A cancel ends the build quietly, whereas a build that fails raises EMMWaveError.
    EXPECT_NO_THROW(BuildDisplayData(W.get(), TMMGenerateEvent(&One, &TCanceller::Progress)));
    EXPECT_EQ(One.Calls, Step) << "no progress after the cancel";
    // At step 1 the finished file of the full run is still there, so a cancel must also leave no
    // older data behind.
    EXPECT_FALSE(FileExists(GetDisplayDataFileName(Song)));
    EXPECT_FALSE(DisplayDataValid(W.get()));
  }
}

TEST_F(DisplayData, TheTwentySixthFileClosesTheOneReadLeastRecently) {
  // A clock moved by hand gives every read its own time, so which file was read least recently
  // never depends on the speed of the machine.
  TVirtualClock Clock;
  std::vector<TObjectPtr<TMMEnhancedWave>> Waves;
  std::vector<int16_t> Items(64 * 4);
  for (int32_t I = 0; I < 26; ++I) {
    const std::string Name = Dir("fixed/f" + std::to_string(I) + ".wav");
    WriteWave(Name, 8000, 1, 16, 8000, uint32_t(I));
    Waves.push_back(Open(Name));
    AddDisplayDataOfWave(Waves.back().get());
    UpdateDisplayData(Waves.back().get(), nullptr);
  }
  // The builds may leave handles open, so the count is taken before the reads and allowed for
  // below.
  const int32_t OpenBefore = DisplayDataOpenCount();
  for (int32_t I = 0; I < 26; ++I) {
    Clock.Advance(1);
    ReadDisplayData(Waves[size_t(I)].get(), 0, 32, 0, 32, Items.data());
  }
  // 26 files are read but 25 handles may stay open, so the last read has to close one.
  EXPECT_EQ(DisplayDataOpenCount(), std::max(OpenBefore, 25));
  EXPECT_LT(FindDisplayData(Waves[0]->FileName())->Handle, 0) << "the first one read gave its handle up";
  EXPECT_GE(FindDisplayData(Waves[25]->FileName())->Handle, 0);
  // Now file 1 has the oldest read. Reopening file 0 must therefore close file 1, and the count
  // stays at 25.
  Clock.Advance(1);
  EXPECT_FALSE(ReadDisplayData(Waves[0].get(), 0, 32, 0, 32, Items.data()));
  EXPECT_GE(FindDisplayData(Waves[0]->FileName())->Handle, 0) << "read again, it opens again";
  EXPECT_LT(FindDisplayData(Waves[1]->FileName())->Handle, 0);
  EXPECT_EQ(DisplayDataOpenCount(), 25);
}

// The entry of the level a span reads, taken from the file by the test.
std::vector<int16_t> EntryOf(const std::vector<uint8_t>& Sdd, int64_t Entries, int64_t Index, int32_t G) {
  // A level of 2^L entries starts at entry 2^L after the header. With 512 entries, index 3 and 8
  // bytes each, the offset is 24 + 515 * 8 = 4144.
  const size_t At = size_t(24 + (Entries + Index) * G);
  std::vector<int16_t> E;
  for (int32_t K = 0; K < G / 2; ++K) E.push_back(int16_t(Le16(&Sdd[At + size_t(2 * K)])));
  // An item is left first, right first, left second, right second, so a mono entry is given to
  // both channels.
  if (G == 4) return {E[0], E[0], E[1], E[1]};
  return E;
}

TEST_F(DisplayData, EveryColumnIsTheEntryOrTheSamplesItStandsFor) {
  for (int32_t Channels : {1, 2}) {
    SCOPED_TRACE(std::to_string(Channels) + " channels");
    const std::string Song = Dir("fixed/cols" + std::to_string(Channels) + ".wav");
    const int64_t N = 12345;
    WriteWave(Song, N, Channels, 16, 8000);
    auto W = Open(Song);
    AddDisplayDataOfWave(W.get());
    UpdateDisplayData(W.get(), nullptr);
    ASSERT_TRUE(DisplayDataValid(W.get()));
    const std::vector<uint8_t> Sdd = Bytes(GetDisplayDataFileName(Song));
    const int32_t G = Channels == 2 ? 8 : 4;
    const int64_t Finest = int64_t(Le32(&Sdd[12])) / G;  // 2^h = 1024 for 1.54 s
    ASSERT_EQ(Finest, 1024);
    const TPcm Pcm = ReadRiff(Song);
    // The spans sit on both sides of the points where the level changes; 1024 is the last one the
    // finest level can serve, and 1025 the first that needs the audio.
    for (int32_t Span : {1, 2, 3, 100, 511, 1000, 1024, 1025, 5000}) {
      for (int32_t B : {-300, 0, 40}) {
        SCOPED_TRACE("span " + std::to_string(Span) + " from " + std::to_string(B));
        const int32_t X1 = -20, X2 = 350;
        // Filled with a pattern instead of zeros, so an item the query failed to write shows up as
        // a difference.
        std::vector<int16_t> Items(size_t(X2 - X1 + 20) * 4, 0x5555);
        const bool Audio = ReadDisplayData(W.get(), X1, X2, B, B + Span, Items.data());
        EXPECT_EQ(Audio, Span > 1024);
        for (int32_t K = X2 - X1; K < X2 - X1 + 20; ++K)
          for (int32_t J = 0; J < 4; ++J)
            ASSERT_EQ(Items[size_t(K * 4 + J)], 0) << "the items past the end are cleared";
        // The smallest power of two above Span, but no more than the finest level: 100 gives 128,
        // 511 gives 512, 1024 stays at 1024. The added half keeps an exact power from falling to
        // the exponent below through rounding.
        const int64_t Entries = std::min<int64_t>(int64_t(1) << (int32_t(std::log2(Span + 0.5)) + 1), Finest);
        int32_t Drawn = 0;
        for (int32_t X = X1; X < X2; ++X) {
          const int16_t* Item = &Items[size_t(X - X1) * 4];
          std::vector<int16_t> Want(4, 0);
          if (!Audio && Entries > 1) {
            // Entries is never less than Span here, so the column just left of B gives -1 or lower
            // instead of being truncated to 0: 1024 * -1 / 1000 = -1. Columns left of the picture
            // thus stay empty.
            const int64_t Index = Entries * (X - B) / Span;
            if (Index >= 0 && Index < Entries) Want = EntryOf(Sdd, Entries, Index, G);
          } else if (Audio && X >= B) {
            const int64_t F0 = std::min<int64_t>(int64_t(X - B) * N / Span, N);
            // At least one frame per column, and none past the end. With a span of 5000, column 10
            // of the picture covers frames 24 to 26, since 11 * 12345 / 5000 is 27.
            const int64_t F1 = std::min<int64_t>(std::max<int64_t>(int64_t(X + 1 - B) * N / Span, F0 + 1), N);
            if (F0 < N) {
              // For mono, Channels - 1 is 0, so both halves of the item repeat the same channel.
              const TExtremes L = Extremes(Pcm, F0, F1, 0), R = Extremes(Pcm, F0, F1, Channels - 1);
              Want = {L.First, R.First, L.Second, R.Second};
            }
          }
          ASSERT_EQ(std::vector<int16_t>(Item, Item + 4), Want) << "column " << X;
          Drawn += Want != std::vector<int16_t>(4, 0);
        }
        // The overlap of the picture with the queried columns, for example 100 for a span of 100
        // starting at 40, and 0 when the picture ends left of X1.
        const int32_t Shown = std::max(0, std::min(B + Span, X2) - std::max(B, X1));
        // Without this check, a test whose expected items were all zero would pass against an
        // empty picture.
        EXPECT_GE(Drawn, Shown / 2) << "columns with a picture";
      }
    }
    // Odd calls: nothing to read, nothing written outside the items.
    std::vector<int16_t> Items(40 * 4, 7);
    // An end before the start, an empty span and a missing wave are each answered with false; in
    // the first case the items also keep their old 7.
    EXPECT_FALSE(ReadDisplayData(W.get(), 10, 5, 0, 100, Items.data()));
    EXPECT_EQ(Items[0], 7);
    EXPECT_FALSE(ReadDisplayData(W.get(), 0, 10, 50, 50, Items.data()));
    EXPECT_FALSE(ReadDisplayData(nullptr, 0, 10, 0, 10, Items.data()));
  }
}

TEST_F(DisplayData, ReadingAMissingFileSaysSo) {
  const std::string Song = Dir("fixed/Gone.wav");
  WriteWave(Song, 20000);
  auto W = Open(Song);
  AddDisplayDataOfWave(W.get());
  UpdateDisplayData(W.get(), nullptr);
  std::vector<int16_t> Items(100 * 4);
  std::filesystem::remove(GetDisplayDataFileName(Song));
  // An open handle would still read a file that has been removed, so the entry is dropped and
  // added again to force a new open.
  ReleaseDisplayData(Song, false);
  AddDisplayData(Song);
  try {
    // This read may either return or throw; only the text of the error is fixed.
    ReadDisplayData(W.get(), 0, 80, 0, 80, Items.data());
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "Could not read Display Data");
  }
  std::filesystem::remove(Song);
  try {
    // 100000 columns for 20000 frames call for the samples themselves, so the missing audio file
    // must raise the error.
    ReadDisplayData(W.get(), 0, 80, 0, 100000, Items.data());
    FAIL() << "the audio file is gone";
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "Could not read Display Data");
  }
  // A directory and a dangling link where the file should be made: a clear error.
  const std::string Other = Dir("fixed/Dir.wav");
  WriteWave(Other, 20000);
  auto D = Open(Other);
  AddDisplayDataOfWave(D.get());
  // A directory cannot be replaced by the data file, so the build has to fail; the link below can
  // be.
  std::filesystem::create_directory(GetDisplayDataFileName(Other));
  EXPECT_THROW(BuildDisplayData(D.get(), nullptr), EMMWaveError);
  std::filesystem::remove(GetDisplayDataFileName(Other));
  std::filesystem::create_symlink(Dir("nowhere"), GetDisplayDataFileName(Other));
  BuildDisplayData(D.get(), nullptr);
  EXPECT_TRUE(DisplayDataValid(D.get())) << "the link is replaced, never followed";
  EXPECT_FALSE(std::filesystem::exists(Dir("nowhere")));
}

TEST_F(DisplayData, BrokenAndOddWaveFilesBuildOrAreRefusedClearly) {
  struct TCase {
    const char* Name;
    int64_t Frames;
    int32_t Channels, Bits, Rate;
    int32_t Trim;  // bytes cut from the end of the file
    bool Claim;    // the data chunk claims ten times what it holds
    bool Refused;
  } Cases[] = {{"claims.wav", 20000, 2, 16, 8000, 0, true, false},  {"cut.wav", 20000, 2, 16, 8000, 3, false, false},
               {"one.wav", 1, 2, 16, 8000, 0, false, true},         {"eight.wav", 20000, 1, 8, 8000, 0, false, false},
               {"four.wav", 20000, 4, 16, 8000, 0, false, true},    {"slow.wav", 20000, 1, 16, 4000, 0, false, false},
               {"fast.wav", 300000, 2, 16, 100000, 0, false, false}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Path = Dir(std::string("fixed/") + C.Name);
    WriteWave(Path, C.Frames, C.Channels, C.Bits, C.Rate);
    std::vector<uint8_t> D = Bytes(Path);
    if (C.Claim) {
      // Bytes 40 to 43 of the 44-byte header hold the size of the data chunk: 80000 for this file,
      // raised to 800000.
      const uint32_t Size = Le32(&D[40]) * 10;
      for (int32_t K = 0; K < 4; ++K) D[size_t(40 + K)] = uint8_t(Size >> (8 * K));
    }
    // Three bytes less leave the last stereo frame of four bytes incomplete.
    D.resize(D.size() - size_t(C.Trim));
    Write(Path, D);
    auto W = Open(Path);
    AddDisplayDataOfWave(W.get());
    if (C.Refused) {
      // A size of 0 tells a caller beforehand that the build will be refused, here for a single
      // frame and for four channels.
      EXPECT_EQ(DisplayDataSize(Path), 0);
      try {
        BuildDisplayData(W.get(), nullptr);
        // Unlike FAIL, this does not leave the test, so the remaining cases still run.
        ADD_FAILURE() << "refused";
      } catch (const EMMWaveError& E) {
        EXPECT_EQ(E.Message(), "Unable to create Display Data");
      }
      EXPECT_FALSE(FileExists(GetDisplayDataFileName(Path)));
      continue;
    }
    EXPECT_GT(DisplayDataSize(Path), 0);
    UpdateDisplayData(W.get(), nullptr);
    EXPECT_TRUE(DisplayDataValid(W.get()));
    std::vector<int16_t> Items(120 * 4);
    ReadDisplayData(W.get(), 0, 100, 0, 100, Items.data());
    // The first query is served by a level, this one by the audio file, so both ways of reading
    // meet the damaged file.
    ReadDisplayData(W.get(), 0, 100, 0, 10000000, Items.data());
  }
  // No frames at all: an empty wave, nothing to build.
  WriteWave(Dir("fixed/none.wav"), 1);
  std::vector<uint8_t> Empty = Bytes(Dir("fixed/none.wav"));
  // Only the header is kept; the loop then sets the RIFF size to 36 and the data size to 0, which
  // makes a well-formed wave without frames.
  Empty.resize(44);
  for (int32_t K = 0; K < 4; ++K) {
    Empty[size_t(4 + K)] = uint8_t(36 >> (8 * K));
    Empty[size_t(40 + K)] = 0;
  }
  Write(Dir("fixed/none.wav"), Empty);
  auto W = Open(Dir("fixed/none.wav"));
  // No frames means nothing to do and no error, while the single frame of one.wav is refused with
  // one.
  EXPECT_NO_THROW(BuildDisplayData(W.get(), nullptr));
  EXPECT_EQ(DisplayDataSize(Dir("fixed/none.wav")), 0);
}

TEST_F(DisplayData, AnAudioFileThatShrinksUnderAViewReadsShortAndIsRebuilt) {
  const std::string Song = Dir("fixed/Shrink.wav");
  WriteWave(Song, 40000, 2, 16, 8000);
  auto W = Open(Song);
  AddDisplayDataOfWave(W.get());
  UpdateDisplayData(W.get(), nullptr);
  ASSERT_TRUE(DisplayDataValid(W.get()));
  // The wave is not told of the change, so it goes on reckoning with 40000 frames while the file
  // holds only 9000.
  WriteWave(Song, 9000, 2, 16, 8000);
  // Eight frames a column: what lies beyond the 9000 frames left stays empty.
  std::vector<int16_t> Items(2020 * 4);
  EXPECT_TRUE(ReadDisplayData(W.get(), 0, 2000, 0, 5000, Items.data())) << "short reads, no fault";
  // 9000 frames at 8 a column fill 1125 columns, so everything from column 1200 on must be zero,
  // with some margin between the two checks.
  EXPECT_EQ(std::count(Items.begin() + 1200 * 4, Items.begin() + 2000 * 4, 0), 800 * 4);
  EXPECT_LT(std::count(Items.begin(), Items.begin() + 1000 * 4, 0), 100);
  W->SetFileName("");
  W->SetFileName(Song);
  EXPECT_FALSE(DisplayDataValid(W.get())) << "the file's new length";
  UpdateDisplayData(W.get(), nullptr);
  EXPECT_TRUE(DisplayDataValid(W.get()));
}

TEST_F(DisplayData, AFullDiskLeavesNoPartialFile) {
  const std::string Song = Dir("fixed/Long.wav");
  // Written before the limit is set, as the audio itself takes about 3.5 MB.
  WriteWave(Song, 44100 * 20);
  auto W = Open(Song);
  AddDisplayDataOfWave(W.get());
  // Files may not grow past 100 KB: the writes of the finest level fail as on a full disk.
  rlimit Old;
  getrlimit(RLIMIT_FSIZE, &Old);
  rlimit Small = Old;
  // Only the soft limit is lowered; the hard one stays, so the old value can be restored without
  // special rights.
  Small.rlim_cur = 100000;
  // By default this signal ends the process. When it is ignored, the write fails with an error
  // instead, which is what the build has to handle.
  auto OldSignal = std::signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &Small);
  try {
    BuildDisplayData(W.get(), nullptr);
    // FAIL would return at once and leave the whole process under the small limit.
    ADD_FAILURE() << "the build must fail";
  } catch (const EMMWaveError& E) {
    EXPECT_EQ(E.Message(), "Unable to create Display Data");
  }
  // The limit is lifted before the signal's old handling returns, so no write in between can end
  // the process.
  setrlimit(RLIMIT_FSIZE, &Old);
  std::signal(SIGXFSZ, OldSignal);
  EXPECT_FALSE(FileExists(GetDisplayDataFileName(Song))) << "the partial file is deleted";
}

}  // namespace
