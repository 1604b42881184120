/*
 * Checks what the process learns about its surroundings: system version, processor, temporary
 * names, folders, disk space, locale and command line. Several tests set an environment variable
 * such as TMPDIR, LC_ALL or MM_DISK_FREE, call the function and compare the answer. These
 * variables belong to the whole process, so the tests put them back or remove them when done. The
 * Windows folder follows the registry folder that the fixture sets up for each test. For many
 * failing calls GetLastError is read right after the call, before another one can change it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>

#include "services_support.h"
#include "win/Files.h"
#include "win/Library.h"
#include "win/SysInfo.h"

namespace {

class SysInfoTest : public TServicesTest {};

TEST_F(SysInfoTest, ReportsTheNtFamilyVersion51Build2600) {
  OSVERSIONINFO v{};
  v.dwOSVersionInfoSize = sizeof(v);
  // The size field tells GetVersionEx which structure it was given. Five 32-bit fields and 128
  // characters make 148 bytes; the extended form adds 8 for 156.
  ASSERT_EQ(sizeof(v), 148u);
  ASSERT_TRUE(GetVersionExA(&v));
  EXPECT_EQ(v.dwPlatformId, VER_PLATFORM_WIN32_NT);
  EXPECT_EQ(v.dwMajorVersion, 5u);
  EXPECT_EQ(v.dwMinorVersion, 1u);
  EXPECT_EQ(v.dwBuildNumber, 2600u);
  OSVERSIONINFOEX ex{};
  ex.dwOSVersionInfoSize = sizeof(ex);
  ASSERT_EQ(sizeof(ex), 156u);
  ASSERT_TRUE(GetVersionEx(&ex));
  EXPECT_EQ(ex.dwMinorVersion, 1u);
  EXPECT_EQ(ex.wProductType, VER_NT_WORKSTATION);
  // Matches neither structure, so the call has to refuse it.
  v.dwOSVersionInfoSize = 100;
  EXPECT_FALSE(GetVersionEx(&v));
  // The same version packed into one number: the high word 0x0A28 is build 2600, the lowest byte
  // the major version 5 and the byte above it the minor version 1.
  EXPECT_EQ(GetVersion(), 0x0A280105u);
}

TEST_F(SysInfoTest, IdentifiesTheProcessor) {
  uint32_t r[4];
#if defined(__x86_64__)
  ASSERT_TRUE(CpuIdAvailable());
  ASSERT_TRUE(CpuId(0, r));
  EXPECT_GE(r[0], 1u);  // highest leaf
  ASSERT_TRUE(CpuId(1, r));
  EXPECT_NE(r[3] & (1u << 23), 0u);  // every x86-64 processor has MMX
  // A leaf far above the highest one reported has to be refused.
  EXPECT_FALSE(CpuId(0x7FFFFFF0u, r));
  uint64_t first = ReadTimeStampCounter();
  EXPECT_GT(ReadTimeStampCounter(), first);
#else
  EXPECT_FALSE(CpuIdAvailable());
  EXPECT_FALSE(CpuId(1, r));
  EXPECT_EQ(ReadTimeStampCounter(), 0u);
#endif
}

TEST_F(SysInfoTest, TemporaryFileNamesNeverTakeAnExistingFile) {
  char name[MAX_PATH];
  // With a number of its own, only the name is made: prefix cut to three characters.
  EXPECT_EQ(GetTempFileName(FFolder.Path().c_str(), "wavefile", 0x1A, name), 0x1Au);
  EXPECT_EQ(std::string(name), FFolder / "wav1A.tmp");
  EXPECT_FALSE(std::filesystem::exists(name));

  // Every number but one taken: the free one is chosen, created, and then none is left.
  std::string folder = FFolder / "full";
  std::filesystem::create_directory(folder);
  const UINT freeNumber = 0xBEEF;
  // The numbers in the names have 16 bits. 0 is left out, since passing it asks the function to
  // choose a number.
  for (UINT n = 1; n <= 0xFFFF; ++n) {
    if (n == freeNumber) continue;
    char file[64];
    std::snprintf(file, sizeof(file), "/w%X.tmp", n);
    int fd = open((folder + file).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // Fifteen files, from number 4096 to 61440, get some content, so that a later check can tell
    // whether the search for a free name emptied an existing file.
    if (n % 4096 == 0) {
      ASSERT_EQ(write(fd, "keep", 4), 4);
    }
    close(fd);
  }
  EXPECT_EQ(GetTempFileName(folder.c_str(), "w", 0, name), freeNumber);
  EXPECT_EQ(std::string(name), folder + "/wBEEF.tmp");
  EXPECT_EQ(std::filesystem::file_size(name), 0u);
  // The call before created the file for the last free number, so the same request now fails.
  EXPECT_EQ(GetTempFileName(folder.c_str(), "w", 0, name), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  for (UINT n = 4096; n <= 0xF000; n += 4096) {
    char file[64];
    std::snprintf(file, sizeof(file), "/w%X.tmp", n);
    EXPECT_EQ(ReadWholeFile(folder + file), "keep") << file;
  }

  // Fresh names are distinct; bad folders fail.
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    ASSERT_NE(GetTempFileName(FFolder.Path().c_str(), "mm", 0, name), 0u);
    // insert reports false for a name already in the set.
    EXPECT_TRUE(seen.insert(name).second);
  }
  EXPECT_EQ(GetTempFileName((FFolder / "missing").c_str(), "w", 0, name), 0u);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // 300 characters are more than a path of MAX_PATH can hold, which is a different error from a
  // missing folder.
  EXPECT_EQ(GetTempFileName(std::string(300, 'x').c_str(), "w", 0, name), 0u);
  EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
}

TEST_F(SysInfoTest, TextResultsFollowTheBufferRules) {
  setenv("TMPDIR", FFolder.Path().c_str(), 1);
  char buffer[MAX_PATH];
  // TMPDIR is set without a slash at its end, and the result has to add one.
  std::string expected = FFolder.Path() + "/";
  EXPECT_EQ(GetTempPath(sizeof(buffer), buffer), DWORD(expected.size()));
  EXPECT_EQ(std::string(buffer), expected);
  // When the text fits, the result is its length without the terminator. When it does not, the
  // result is the size needed, terminator included.
  EXPECT_EQ(GetTempPath(4, buffer), DWORD(expected.size() + 1));
  unsetenv("TMPDIR");
  EXPECT_EQ(GetTempPath(sizeof(buffer), buffer), 5u);
  EXPECT_STREQ(buffer, "/tmp/");

  EXPECT_EQ(GetWindowsDirectory(buffer, sizeof(buffer)), DWORD(WindowsFolder().size()));
  EXPECT_EQ(std::string(buffer), FFolder / "registry/windows");
  // 9 is the length of "/system32".
  EXPECT_EQ(GetSystemDirectory(buffer, sizeof(buffer)), DWORD(WindowsFolder().size() + 9));
  EXPECT_EQ(std::string(buffer), FFolder / "registry/windows/system32");

  setenv("MM_SERVICES_VALUE", "forty-two", 1);
  EXPECT_EQ(GetEnvironmentVariable("MM_SERVICES_VALUE", buffer, sizeof(buffer)), 9u);
  EXPECT_STREQ(buffer, "forty-two");
  // "forty-two" has 9 characters, so a buffer of 9 lacks room for the terminator and the answer is
  // 10.
  EXPECT_EQ(GetEnvironmentVariable("MM_SERVICES_VALUE", buffer, 9), 10u);
  EXPECT_EQ(GetEnvironmentVariable("MM_SERVICES_UNSET", buffer, sizeof(buffer)), 0u);
  EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);

  DWORD size = sizeof(buffer);
  ASSERT_TRUE(GetUserName(buffer, &size));
  EXPECT_EQ(size, std::strlen(buffer) + 1);
  DWORD small = 1;
  EXPECT_FALSE(GetUserName(buffer, &small));
  // The failed call has put the needed size into small.
  EXPECT_EQ(small, size);
  size = MAX_COMPUTERNAME_LENGTH + 1;
  ASSERT_TRUE(GetComputerName(buffer, &size));
  // Unlike GetUserName above, GetComputerName does not count the terminator in the size it
  // returns.
  EXPECT_EQ(size, std::strlen(buffer));
  EXPECT_LE(size, MAX_COMPUTERNAME_LENGTH);
  for (char* c = buffer; *c; ++c) EXPECT_FALSE(*c >= 'a' && *c <= 'z');
}

TEST_F(SysInfoTest, AsksTheFileSystemForDiskSpaceAlsoWhenBoundByName) {
  ULARGE_INTEGER available, total, free;
  ASSERT_TRUE(GetDiskFreeSpaceEx(FFolder.Path().c_str(), &available, &total, &free));
  EXPECT_GT(total.QuadPart, 0u);
  // Part of the free space may be reserved, so a caller can have less available than is free.
  EXPECT_LE(available.QuadPart, free.QuadPart);
  EXPECT_LE(free.QuadPart, total.QuadPart);
  EXPECT_FALSE(GetDiskFreeSpaceEx((FFolder / "missing/folder").c_str(), &available, &total, &free));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  DWORD sectors, bytes, freeClusters, clusters;
  ASSERT_TRUE(GetDiskFreeSpace(FFolder.Path().c_str(), &sectors, &bytes, &freeClusters, &clusters));
  EXPECT_EQ(bytes, 512u);
  EXPECT_LE(freeClusters, clusters);

  HMODULE kernel = LoadLibrary("kernel32.dll");
  ASSERT_NE(kernel, nullptr);
  // Looking the function up by name must give the same address as linking to it directly.
  EXPECT_EQ(GetProcAddress(kernel, "GetDiskFreeSpaceExA"), reinterpret_cast<FARPROC>(&GetDiskFreeSpaceExA));
  EXPECT_EQ(GetProcAddress(kernel, "GetDiskFreeSpaceA"), reinterpret_cast<FARPROC>(&GetDiskFreeSpaceA));
  EXPECT_TRUE(FreeLibrary(kernel));
}

TEST_F(SysInfoTest, ATestGivesFoldersTheirFreeSpace) {
  std::filesystem::create_directories(FFolder / "small/inner");
  std::filesystem::create_directories(FFolder / "smaller");
  // Each line holds a folder and its free bytes. small/inner lies in both listed folders and must
  // get 12, not 5000.
  WriteWholeFile(FFolder / "free", FFolder.Path() + "/small 5000\n" + FFolder.Path() + "/small/inner 12\n");
  setenv("MM_DISK_FREE", (FFolder / "free").c_str(), 1);
  ULARGE_INTEGER available, total, free;
  ASSERT_TRUE(GetDiskFreeSpaceEx((FFolder / "small").c_str(), &available, &total, &free));
  EXPECT_EQ(available.QuadPart, 5000u);
  EXPECT_EQ(free.QuadPart, 5000u);
  ASSERT_TRUE(GetDiskFreeSpaceEx((FFolder / "small/inner").c_str(), &available, &total, &free));
  EXPECT_EQ(available.QuadPart, 12u) << "the longest folder that holds it";
  ASSERT_TRUE(GetDiskFreeSpaceEx((FFolder / "smaller").c_str(), &available, &total, &free));
  EXPECT_GT(available.QuadPart, 5000u) << "a name that only begins alike is another folder";
  unsetenv("MM_DISK_FREE");
}

TEST_F(SysInfoTest, LocaleInformationComesFromTheEnvironment) {
  const char* savedAll = getenv("LC_ALL");
  // Copied because setenv below may invalidate the text getenv returned; savedAll is afterwards
  // only tested for null.
  std::string saved = savedAll ? savedAll : "";
  struct {
    const char* Locale;
    LCTYPE Type;
    const char* Expected;  // null: the call fails
  } cases[] = {
      {"de_DE.UTF-8", LOCALE_ICOUNTRY, "49"},
      {"de_DE.UTF-8", LOCALE_SISO639LANGNAME, "de"},
      {"de_AT@euro", LOCALE_ICOUNTRY, "43"},
      {"en_US", LOCALE_ICOUNTRY, "1"},
      {"fr_CA.UTF-8", LOCALE_SISO3166CTRYNAME, "CA"},
      {"nl_NL", LOCALE_IDEFAULTANSICODEPAGE, "1252"},
      {"xx_ZZ", LOCALE_ICOUNTRY, nullptr},
      {"C", LOCALE_ICOUNTRY, nullptr},
      {"POSIX", LOCALE_SISO639LANGNAME, nullptr},
      {"de_DE", 0x7777, nullptr},
  };
  for (auto& c : cases) {
    setenv("LC_ALL", c.Locale, 1);
    char buffer[16] = "unchanged";
    int result = GetLocaleInfo(LOCALE_SYSTEM_DEFAULT, c.Type, buffer, sizeof(buffer));
    if (c.Expected) {
      // The result counts the terminator, so "49" gives 3. Asking with no buffer and size 0 must
      // give the same number.
      EXPECT_EQ(result, int(std::strlen(c.Expected) + 1)) << c.Locale;
      EXPECT_STREQ(buffer, c.Expected) << c.Locale;
      EXPECT_EQ(GetLocaleInfo(LOCALE_SYSTEM_DEFAULT, c.Type, nullptr, 0), result) << c.Locale;
    } else {
      EXPECT_EQ(result, 0) << c.Locale;
    }
  }
  struct {
    const char* Locale;
    // The low ten bits are the language and the bits above them the variant: 0x0C07 is German (7)
    // with variant 3, Austria. Unknown locales fall back to 0x0409.
    LANGID Expected;
  } languages[] = {{"de_DE.UTF-8", 0x0407}, {"de_AT", 0x0C07}, {"en_GB", 0x0809}, {"en_US", 0x0409},
                   {"fr_CA", 0x0C0C},       {"pt_BR", 0x0416}, {"xx_ZZ", 0x0409}, {"C", 0x0409}};
  for (auto& l : languages) {
    setenv("LC_ALL", l.Locale, 1);
    EXPECT_EQ(GetUserDefaultLangID(), l.Expected) << l.Locale;
  }
  setenv("LC_ALL", "de_DE", 1);
  char tiny[2];
  // "49" needs three bytes with its terminator, one more than tiny has.
  EXPECT_EQ(GetLocaleInfo(LOCALE_SYSTEM_DEFAULT, LOCALE_ICOUNTRY, tiny, sizeof(tiny)), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  if (savedAll)
    setenv("LC_ALL", saved.c_str(), 1);
  else
    unsetenv("LC_ALL");
}

TEST_F(SysInfoTest, CommandLineIsTheProcessesOwn) {
  EXPECT_EQ(ParamStr(0), std::filesystem::read_symlink("/proc/self/exe").string());
  SetParams({"-R", "two words", ""});
  EXPECT_EQ(ParamCount(), 3);
  EXPECT_EQ(ParamStr(1), "-R");
  EXPECT_EQ(ParamStr(2), "two words");
  EXPECT_EQ(ParamStr(3), "");
  EXPECT_EQ(ParamStr(4), "");
  // An index out of range gives the same empty text as the real empty third argument; only
  // ParamCount tells them apart.
  EXPECT_EQ(ParamStr(-1), "");
  // Arguments that contain a space or are empty are quoted, so they remain visible as single
  // arguments.
  EXPECT_EQ(std::string(CmdLine()), ParamStr(0) + " -R \"two words\" \"\"");
  EXPECT_STREQ(GetCommandLine(), CmdLine());
}

}  // namespace
