// Folder searches, full paths, file times in local time and the time zone.
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "services_support.h"
#include "win/Files.h"
#include "win/Time.h"

namespace {

class FindTest : public TServicesTest {};

// Gathers the names in the order the search delivers them, so callers can check the sorting as
// well. No match gives an empty list. At the end it also checks that the search says it ran out,
// stays at its end when asked again, and that its handle closes.
std::vector<std::string> Names(const std::string& Pattern) {
  std::vector<std::string> names;
  WIN32_FIND_DATA data;
  HANDLE h = FindFirstFile(Pattern.c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return names;
  do names.push_back(data.cFileName);
  while (FindNextFile(h, &data));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_FALSE(FindNextFile(h, &data));
  EXPECT_TRUE(FindClose(h));
  return names;
}

TEST_F(FindTest, PatternsOrderAndErrors) {
  // A folder of its own: the test's folder also holds the registry.
  const std::string folder = FFolder / "files";
  std::filesystem::create_directory(folder);
  // Created out of order, so a sorted list is the work of the search. Equal sizes of five bytes
  // serve the size check below.
  for (const char* name : {"b.TXT", "a.txt", "noext", "c.wav"}) WriteWholeFile(folder + "/" + name, "12345");
  std::filesystem::create_directory(folder + "/dir");
  // The pattern *.* also matches names without a dot, such as "dir" and "noext", and it lists the
  // two dot entries first. Letters in patterns match either case.
  EXPECT_EQ(Names(folder + "/*.*"), (std::vector<std::string>{".", "..", "a.txt", "b.TXT", "c.wav", "dir", "noext"}));
  EXPECT_EQ(Names(folder + "/*.txt"), (std::vector<std::string>{"a.txt", "b.TXT"}));
  EXPECT_EQ(Names(folder + "/?.t?t"), (std::vector<std::string>{"a.txt", "b.TXT"}));

  WIN32_FIND_DATA data;
  // A pattern without wildcards is a way to get one file's data.
  HANDLE h = FindFirstFile((folder + "/a.txt").c_str(), &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.nFileSizeLow, 5u);
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_STREQ(data.cAlternateFileName, "a.txt");
  FindClose(h);
  // A folder without a match and a missing folder give different errors; callers can tell them
  // apart.
  EXPECT_EQ(FindFirstFile((folder + "/*.mp3").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(FindFirstFile((folder + "/nodir/*").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // A value that no search returned must be refused without being used as a pointer.
  EXPECT_FALSE(FindClose(reinterpret_cast<HANDLE>(intptr_t(12345))));
}

// Attributes come from the entry itself: a leading dot means hidden, a missing owner write
// permission means read-only, and folders carry only the directory bit.
TEST_F(FindTest, AttributesFollowTheRunTimeLibrarysRule) {
  const std::string folder = FFolder / "attrs";
  std::filesystem::create_directory(folder);
  // With 31 characters the name does not fit the short-name field, which then stays empty; shorter
  // names are repeated there.
  const std::string longName = "a name longer than thirteen.txt";
  for (const std::string& name : {std::string(".hidden"), std::string("locked"), longName})
    WriteWholeFile(folder + "/" + name, "1");
  std::filesystem::permissions(folder + "/locked", std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  std::filesystem::create_directory(folder + "/sub");
  struct TRow {
    std::string Name;
    DWORD Attributes;
    std::string Short;
  };
  // The loop below walks the search and this table in step, so the rows must stand in the order in
  // which the search lists the names.
  const TRow rows[] = {{".", FILE_ATTRIBUTE_DIRECTORY, "."},
                       {"..", FILE_ATTRIBUTE_DIRECTORY, ".."},
                       {".hidden", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN, ".hidden"},
                       {longName, FILE_ATTRIBUTE_ARCHIVE, ""},
                       {"locked", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY, "locked"},
                       {"sub", FILE_ATTRIBUTE_DIRECTORY, "sub"}};
  WIN32_FIND_DATA data;
  HANDLE h = FindFirstFile((folder + "/*").c_str(), &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  for (const TRow& row : rows) {
    EXPECT_EQ(data.cFileName, row.Name);
    EXPECT_EQ(data.dwFileAttributes, row.Attributes) << row.Name;
    EXPECT_EQ(data.cAlternateFileName, row.Short) << row.Name;
    if (!FindNextFile(h, &data)) break;
  }
  FindClose(h);
}

TEST_F(FindTest, FullPathAndSearchPath) {
  char buffer[256];
  LPSTR part = nullptr;
  const std::string full = FFolder / "x.bin";
  const std::string relative = FFolder / "sub/../x.bin";
  // The folder "sub" is never created, so the ".." is resolved in the text of the path and not on
  // disk. The result is the length without the terminating zero.
  EXPECT_EQ(GetFullPathName(relative.c_str(), sizeof(buffer), buffer, &part), full.size());
  EXPECT_EQ(std::string(buffer), full);
  EXPECT_STREQ(part, "x.bin");
  // When the buffer is too small the result includes the terminating zero, one more than on
  // success; a caller compares it with the buffer size to notice.
  EXPECT_EQ(GetFullPathName(relative.c_str(), 4, buffer, nullptr), full.size() + 1);  // the size needed

  WriteWholeFile(FFolder / "tool.cfg", "");
  // Folders are separated by a colon, and one that does not exist is passed over. The extension is
  // added to the bare name "tool".
  const std::string folders = "/nonexistent:" + FFolder.Path();
  EXPECT_EQ(SearchPath(folders.c_str(), "tool", ".cfg", sizeof(buffer), buffer, nullptr),
            (FFolder / "tool.cfg").size());
  EXPECT_EQ(std::string(buffer), FFolder / "tool.cfg");
  EXPECT_EQ(SearchPath(folders.c_str(), "none", ".cfg", sizeof(buffer), buffer, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(FindTest, TimesAndZone) {
  const char* saved = std::getenv("TZ");
  const std::string savedTz = saved ? saved : "";
  // In this notation the sign is reversed: CET-1 lies one hour east of UTC, with summer time from
  // the last Sunday of March to the last of October. tzset makes the C library take the new value.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  // 2020-01-01 00:00:00 UTC in 100 ns since 1601.
  const uint64_t ticks = (uint64_t(1577836800) + 11644473600ULL) * 10000000ULL + 1234567;
  FILETIME utc{DWORD(ticks), DWORD(ticks >> 32)}, local;
  SYSTEMTIME s;
  ASSERT_TRUE(FileTimeToSystemTime(&utc, &s));
  EXPECT_EQ(s.wYear, 2020);
  EXPECT_EQ(s.wMonth, 1);
  EXPECT_EQ(s.wDay, 1);
  EXPECT_EQ(s.wDayOfWeek, 3);
  EXPECT_EQ(s.wHour, 0);
  EXPECT_EQ(s.wMilliseconds, 123);
  ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
  ASSERT_TRUE(FileTimeToSystemTime(&local, &s));
  EXPECT_EQ(s.wHour, 1);  // winter: one hour east
  // In July the zone's summer offset applies.
  const uint64_t july = (uint64_t(1593561600) + 11644473600ULL) * 10000000ULL;
  utc = {DWORD(july), DWORD(july >> 32)};
  ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
  ASSERT_TRUE(FileTimeToSystemTime(&local, &s));
  EXPECT_EQ(s.wHour, 2);

  TIME_ZONE_INFORMATION zone;
  // The result depends on the season in which the test runs, so it only has to differ from the
  // answer for a zone without summer time.
  EXPECT_NE(GetTimeZoneInformation(&zone), TIME_ZONE_ID_UNKNOWN);
  // The bias is what is added to local time to get UTC, in minutes, and is therefore negative east
  // of Greenwich.
  EXPECT_EQ(zone.Bias, -60);
  EXPECT_EQ(zone.DaylightBias, -60);
  EXPECT_EQ(zone.StandardName[0], 'C');
  setenv("TZ", "<+03>-3", 1);
  tzset();
  EXPECT_EQ(GetTimeZoneInformation(&zone), TIME_ZONE_ID_UNKNOWN);
  EXPECT_EQ(zone.Bias, -180);
  EXPECT_EQ(zone.DaylightBias, 0);
  // The top bit is set, so the time is 2^63 ticks or more, which the conversion refuses.
  const FILETIME tooLate{0, 0x80000000u};
  EXPECT_FALSE(FileTimeToSystemTime(&tooLate, &s));
  if (saved)
    setenv("TZ", savedTz.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace
