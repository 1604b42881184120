// The file and folder helpers: folder records with and without long names, path tests,
// local times, the search path and the beep.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "../TestFolder.h"
#include "base/Clock.h"
#include "frame/FileHelpers.h"
#include "win/SysInfo.h"

namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture for each test, so each one gets its own folder from FFolder's
// initializer before its body runs, and TearDown removes it with everything Make put there.
class FileHelpersTest : public ::testing::Test {
 protected:
  // Runs even when an ASSERT ended the test early. Only one test makes locked.txt, so the error
  // for the missing file is ignored elsewhere.
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(FFolder / "locked.txt", fs::perms::owner_all, ignored);
    fs::remove_all(FFolder);
  }
  // The temporary stream closes at the end of the statement, so the file is complete on disk when
  // Make returns. Size 0 leaves an empty file.
  void Make(const std::string& Name, size_t Size) { std::ofstream(FFolder / Name) << std::string(Size, 'x'); }
  std::map<std::string, FileRecord> List(const std::string& Pattern, bool LongNames) {
    std::map<std::string, FileRecord> Result;
    // One record serves the whole search, so a field that FindNext failed to set would keep the
    // previous entry's value and show in the comparisons.
    FileRecord r;
    HANDLE search = FileHelpers::FindFirst((FFolder / Pattern).string(), r, LongNames);
    // A null handle means there is no first record, so the result is an empty map and there is no
    // search to close.
    if (!search) return Result;
    // FindFirst has already filled the first record, so it is stored before FindNext is asked for
    // another.
    do {
      if (r.ShortName != "." && r.ShortName != "..") Result[r.ShortName] = r;
    } while (FileHelpers::FindNext(search, r, LongNames));
    FileHelpers::FindClose(search);
    return Result;
  }
  fs::path FFolder = MakeTestFolder("brannock-files-");
};

TEST_F(FileHelpersTest, FolderRecordsWithAndWithoutLongNames) {
  // 196 letters and the extension make 200 characters, which must come back uncut in ShortName as
  // well.
  const std::string longName = std::string(196, 'n') + ".txt";
  Make("readme.txt", 10);
  Make("LONGFILENAME.TXT", 2048);
  Make("my file.txt", 0);
  Make(".profile", 5);
  Make("Makefile", 1);
  Make(longName, 3);
  Make("locked.txt", 7);
  fs::permissions(FFolder / "locked.txt", fs::perms::owner_read);
  fs::create_directory(FFolder / "SUB");

  // Long is false only for LONGFILENAME.TXT and SUB, which are all upper case without blanks.
  // Length does not decide it: LONGFILENAME has twelve characters before its dot.
  struct {
    std::string Name;
    uint32_t Size;
    int32_t Archive, Directory, Hidden, ReadOnly;
    bool Long;  // the long field holds the name when long names are asked for
  } expected[] = {
      {"readme.txt", 10, 1, 0, 0, 0, true}, {"LONGFILENAME.TXT", 2048, 1, 0, 0, 0, false},
      {"my file.txt", 0, 1, 0, 0, 0, true}, {".profile", 5, 1, 0, 1, 0, true},
      {"Makefile", 1, 1, 0, 0, 0, true},    {longName, 3, 1, 0, 0, 0, true},
      {"locked.txt", 7, 1, 0, 0, 1, true},  {"SUB", 0, 0, 1, 0, 0, false},
  };
  for (bool longNames : {false, true}) {
    // "*.*" is every name, also those without a dot.
    auto records = List("*.*", longNames);
    // Seven files and one folder make eight. With every expected name found below, an equal count
    // means that nothing else was listed.
    EXPECT_EQ(records.size(), std::size(expected));
    for (auto& e : expected) {
      // Must come before records[e.Name], which would insert an empty record for a missing name.
      ASSERT_TRUE(records.count(e.Name)) << e.Name;
      const FileRecord& r = records[e.Name];
      EXPECT_EQ(r.ShortName, e.Name);
      EXPECT_EQ(r.LongName, longNames && e.Long ? e.Name : "") << e.Name << " long names " << longNames;
      EXPECT_EQ(r.SizeLow, e.Size) << e.Name;
      EXPECT_EQ(r.SizeHigh, 0u) << e.Name;
      EXPECT_EQ(r.Archive, e.Archive) << e.Name;
      EXPECT_EQ(r.Directory, e.Directory) << e.Name;
      EXPECT_EQ(r.Hidden, e.Hidden) << e.Name;
      EXPECT_EQ(r.ReadOnly, e.ReadOnly) << e.Name;
      EXPECT_EQ(r.System, 0) << e.Name;
    }
  }
  // The five are readme.txt, LONGFILENAME.TXT, my file.txt, the 200-character name and locked.txt.
  EXPECT_EQ(List("*.TXT", false).size(), 5u);  // case ignored
  EXPECT_EQ(List("?EADME.*", false).size(), 1u);
  EXPECT_TRUE(List("*.wav", false).empty());
}

// The answer is 0 for nothing found, 1 for a file and 2 for a folder, and patterns are matched
// too. "*" covers both files and the folder here, and must answer 1.
TEST_F(FileHelpersTest, PathExists) {
  Make("a.txt", 1);
  Make("b.txt", 1);
  fs::create_directory(FFolder / "dir");
  struct {
    std::string Path;
    int32_t Expected;
  } cases[] = {
      {"none.txt", 0}, {"*.wav", 0}, {"a.txt", 1}, {"*.txt", 1}, {"dir", 2}, {"d?r", 2}, {"*", 1},
  };
  for (auto& c : cases) EXPECT_EQ(FileHelpers::PathExists((FFolder / c.Path).string()), c.Expected) << c.Path;
  EXPECT_EQ(FileHelpers::PathExists("/no/such/folder/x"), 0);
}

TEST_F(FileHelpersTest, LocalTimesUnderAFixedZone) {
  const char* saved = std::getenv("TZ");
  // Copied because setenv may invalidate the pointer from getenv. Later, saved is only tested for
  // null, which tells an unset TZ from an empty one.
  const std::string savedTz = saved ? saved : "";
  // POSIX zone strings count hours west of UTC, so -3 means three hours east. tzset makes the C
  // library take up the change.
  setenv("TZ", "<+03>-3", 1);
  tzset();
  Make("t.bin", 1);
  // 2021-06-15 22:30:45 UTC is 2021-06-16 01:30:45 three hours east.
  std::tm utc{};
  // tm_year counts from 1900 and tm_mon from 0, so 121 and 5 are June 2021. timegm reads the
  // fields as UTC whatever TZ says.
  utc.tm_year = 121;
  utc.tm_mon = 5;
  utc.tm_mday = 15;
  utc.tm_hour = 22;
  utc.tm_min = 30;
  utc.tm_sec = 45;
  // The two entries are the access and the modification time; 250000000 nanoseconds are the 250
  // milliseconds expected below.
  const timespec times[2] = {{timegm(&utc), 250000000}, {timegm(&utc), 250000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, (FFolder / "t.bin").c_str(), times, 0), 0);
  auto r = List("t.bin", false).at("t.bin");
  const DateTime expected{16, 6, 2021, 3, 1, 30, 45, 250};
  // utimensat sets no creation time, yet Created must show the same 2021 moment as the other two.
  for (const DateTime* d : {&r.Written, &r.Accessed, &r.Created}) {
    EXPECT_EQ(d->Day, expected.Day);
    EXPECT_EQ(d->Month, expected.Month);
    EXPECT_EQ(d->Year, expected.Year);
    EXPECT_EQ(d->DayOfWeek, expected.DayOfWeek);  // a Wednesday
    EXPECT_EQ(d->Hour, expected.Hour);
    EXPECT_EQ(d->Minute, expected.Minute);
    EXPECT_EQ(d->Second, expected.Second);
    EXPECT_EQ(d->Millisecond, expected.Millisecond);
  }
  DateTime now{}, date{}, time{};
  FileHelpers::CurrentDateTime(now);
  FileHelpers::CurrentDate(date);
  FileHelpers::CurrentTime(time);
  EXPECT_GE(now.Year, 2024);
  EXPECT_EQ(date.Hour, 0);  // only the date half
  EXPECT_EQ(time.Year, 0);  // only the time half
  if (saved)
    setenv("TZ", savedTz.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST_F(FileHelpersTest, CompareDateTime) {
  const DateTime a{1, 2, 2003, 6, 10, 20, 30, 400};
  struct {
    // A pointer to member lets each row choose the field to change, so one loop covers them all.
    uint16_t DateTime::*Field;
    int Delta;
    int32_t Expected;  // a compared with the changed copy
  } cases[] = {
      {&DateTime::Hour, 1, -1}, {&DateTime::Hour, -1, 1},        {&DateTime::Year, 1, -1},
      {&DateTime::Day, -1, 1},  {&DateTime::Millisecond, 1, -1}, {&DateTime::DayOfWeek, 1, 0},
  };
  for (auto& c : cases) {
    DateTime b = a;
    b.*c.Field = uint16_t(b.*c.Field + c.Delta);
    // With the hour raised from 10 to 11 the copy is later, so a compares as -1 and the swapped
    // call as 1. A changed DayOfWeek alone still compares as equal.
    EXPECT_EQ(FileHelpers::CompareDateTime(a, b), c.Expected);
    EXPECT_EQ(FileHelpers::CompareDateTime(b, a), -c.Expected);
  }
  EXPECT_EQ(FileHelpers::CompareDateTime(a, a), 0);
}

TEST_F(FileHelpersTest, FilesSearchPathAndFullPath) {
  // The folder's own name is built in, so a file elsewhere on the search path is unlikely to match
  // first.
  const std::string name = "brannock-search-" + FFolder.filename().string() + ".dat";
  Make(name, 4);
  // Kept so the current folder can be put back before TearDown deletes the one the test works in.
  const fs::path before = fs::current_path();
  fs::current_path(FFolder);
  EXPECT_EQ(FileHelpers::SearchFile(name), (FFolder / name).string());
  EXPECT_EQ(FileHelpers::SearchFile("brannock-no-such-file.dat"), "");
  char buffer[512];
  // No folder x was made, so the x/.. part has to be resolved from the text alone.
  EXPECT_EQ(FileHelpers::FullPath("x/../" + name, buffer, sizeof(buffer)), 1);
  EXPECT_EQ(std::string(buffer), (FFolder / name).string());
  EXPECT_EQ(FileHelpers::FullPath(name, buffer, 4), 0);  // does not fit
  fs::current_path(before);

  // Whole-block reads and writes, seeks and sizes.
  const std::string path = (FFolder / "block.bin").string();
  HANDLE w = FileHelpers::OpenForWrite(path);
  ASSERT_NE(w, nullptr);
  EXPECT_NE(FileHelpers::WriteBlock(w, "0123456789", 10), 0);
  FileHelpers::CloseFile(w);
  HANDLE r = FileHelpers::OpenForRead(path);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(FileHelpers::FileSize(r), 10u);
  char data[8] = {};
  EXPECT_EQ(FileHelpers::SeekFromStart(r, 4), 1);
  EXPECT_EQ(FileHelpers::ReadFully(r, data, 3), 1);
  EXPECT_EQ(std::string(data, 3), "456");
  // Reading three bytes from offset 4 leaves the position at 7.
  EXPECT_EQ(FileHelpers::Tell(r), 7);
  // Two bytes before the end of ten is offset 8, so the four-byte read below comes up short and
  // must answer 0.
  EXPECT_EQ(FileHelpers::SeekFromEnd(r, -2), 1);
  EXPECT_EQ(FileHelpers::ReadFully(r, data, 4), 0);  // only two bytes left
  // A seek that would land before the start of the file is refused.
  EXPECT_EQ(FileHelpers::SeekFromCurrent(r, -100), 0);
  FileHelpers::CloseFile(r);
  EXPECT_EQ(FileHelpers::OpenForRead((FFolder / "none").string()), nullptr);
  HANDLE u = FileHelpers::OpenForUpdate(path);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(FileHelpers::OpenForWrite(path), nullptr);  // not shared for writing
  FileHelpers::CloseFile(u);
  EXPECT_EQ(FileHelpers::DeleteFile(path), 1);
  // The first call removed the file, so the second finds nothing to delete.
  EXPECT_EQ(FileHelpers::DeleteFile(path), 0);
}

TEST(FileHelpersBeep, BeepsFourPairs) {
  TVirtualClock clock;
  // Empties the recorded list first, so that the count below covers only this call.
  ClearBeepRequests();
  const int64_t start = ClockNow();
  FileHelpers::BeepDone();
  const auto beeps = BeepRequests();
  ASSERT_EQ(beeps.size(), 8u);
  for (size_t i = 0; i < beeps.size(); ++i) {
    EXPECT_EQ(beeps[i].Frequency, i % 2 ? 880u : 440u) << i;
    EXPECT_EQ(beeps[i].Duration, 300u) << i;
  }
  // Eight tones of 300 milliseconds are 2400, and the factor of 1000000 turns them into the
  // clock's nanoseconds.
  EXPECT_GE(ClockNow() - start, int64_t(2400) * 1000000);  // the tones' length, on virtual time
}

}  // namespace
