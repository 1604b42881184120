// Drives, volumes, whole-file writes and paths resolved in every component.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>

#include "services_support.h"
#include "win/Files.h"
#include "win/Memory.h"
#include "win/Paths.h"
#include "win/Registry.h"
#include "win/SysInfo.h"
#include "win/Volumes.h"

namespace {

// Runs the Windows-style drive, volume, whole-file, memory and locale calls on a POSIX host whose
// surroundings the tests build themselves. Map writes a letter and its folder to the registry key
// named by DriveMapKey, and the drive and path calls are then asked what they make of it. A mount
// table and a sysfs tree written under FFolder stand in for the machine's own once two environment
// variables name them. Those variables belong to the process and not to the fixture, so TearDown
// removes them before the base class cleans up.
class Volumes : public TServicesTest {
 protected:
  void TearDown() override {
    unsetenv("MM_MOUNT_TABLE");
    unsetenv("MM_SYSFS_ROOT");
    TServicesTest::TearDown();
  }
  // A second call with the same letter overwrites the value, which is how the tests move a drive.
  // The ASSERT inside leaves only this helper, so the calling test carries on after a failure
  // here.
  void Map(char Letter, const std::string& Folder) {
    std::filesystem::create_directories(Folder);
    std::string name(1, Letter);
    HKEY key;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, DriveMapKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The length of a REG_SZ value counts its terminating zero, hence the one added to the
    // folder's size.
    RegSetValueEx(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(Folder.c_str()),
                  DWORD(Folder.size() + 1));
    RegCloseKey(key);
  }
};

TEST_F(Volumes, DriveTypesComeFromTheMountTable) {
  std::string root = FFolder.Path();
  Map('C', root + "/c");
  Map('E', root + "/stick");
  Map('F', root + "/cd");
  Map('N', root + "/nfs");
  Map('S', root + "/smb");
  Map('R', root + "/ram");
  // C has no line of its own and falls under the ext4 root, so it counts as fixed. The stick is
  // mounted from the partition sdb1, while the removable flag is written below for the whole disk
  // sdb.
  WriteWholeFile(FFolder / "mounts",
                 "/dev/sda1 / ext4 rw 0 0\n"
                 // clang-format off
                 "/dev/sdb1 " + root + "/stick vfat rw 0 0\n"
                 "/dev/sr0 " + root + "/cd iso9660 ro 0 0\n"
                 "server:/music " + root + "/nfs nfs4 rw 0 0\n"
                 "//host/share " + root + "/smb cifs rw 0 0\n"
                 "tmpfs " + root + "/ram tmpfs rw 0 0\n");
  // clang-format on
  std::filesystem::create_directories(FFolder / "sys/class/block/sdb");
  WriteWholeFile(FFolder / "sys/class/block/sdb/removable", "1\n");
  setenv("MM_MOUNT_TABLE", (FFolder / "mounts").c_str(), 1);
  setenv("MM_SYSFS_ROOT", (FFolder / "sys").c_str(), 1);
  struct {
    const char* Root;
    UINT Type;
  } cases[] = {{"C:\\", DRIVE_FIXED}, {"E:", DRIVE_REMOVABLE}, {"F:\\", DRIVE_CDROM},    {"N:", DRIVE_REMOTE},
               {"S:", DRIVE_REMOTE},  {"R:", DRIVE_RAMDISK},   {"Q:", DRIVE_NO_ROOT_DIR}};
  for (auto& c : cases) EXPECT_EQ(GetDriveType(c.Root), c.Type) << c.Root;
  // The answer depends on the folder being there: the same path gives DRIVE_NO_ROOT_DIR now and,
  // once created, the type of the nfs4 mount above it.
  EXPECT_EQ(GetDriveType((root + "/nfs/sub").c_str()), UINT(DRIVE_NO_ROOT_DIR)) << "a missing folder";
  std::filesystem::create_directories(root + "/nfs/sub");
  EXPECT_EQ(GetDriveType((root + "/nfs/sub").c_str()), DRIVE_REMOTE);
  DWORD drives = GetLogicalDrives();
  // Bit 0 is A, so C, E, F, N, R and S are bits 2, 4, 5, 13, 17 and 18; together they make
  // 0x62034. The unmapped Q adds nothing.
  EXPECT_EQ(drives, DWORD(1 << 2 | 1 << 4 | 1 << 5 | 1 << 13 | 1 << 17 | 1 << 18));
  std::string below;
  // The remainder keeps its leading slash, so it can be appended directly to a drive letter and
  // colon.
  EXPECT_EQ(DriveOfPath(root + "/stick/Music/a.mp3", &below), 'E');
  EXPECT_EQ(below, "/Music/a.mp3");
  EXPECT_EQ(DriveOfPath("/elsewhere/a.mp3"), '\0');
}

// The drive map is asked for at every path turned into a drive; what is committed to the
// settings, by this process or by another copy of the program, is seen at the next question.
TEST_F(Volumes, TheDriveMapFollowsEveryCommitToTheSettings) {
  const std::string root = FFolder.Path();
  Map('C', root + "/a");
  EXPECT_EQ(MappedDriveFolder('C'), root + "/a");
  Map('C', root + "/b");
  EXPECT_EQ(MappedDriveFolder('c'), root + "/b");
  EXPECT_EQ(WinPathToNative("C:\\x.mp3"), root + "/b/x.mp3");
  const std::string database = RegistryFolder() + "/hkcu.db";
  // Commits from a second process, which bypasses this process's registry calls. The arguments are
  // the database, the statement and the folder root/c; a question mark in the statement is bound
  // to that folder plus one zero byte, the same form Map stores. The result is 0 when python3
  // succeeds.
  auto other = [&](const std::string& Sql) {
    return std::system(("python3 -c \"import sqlite3,sys; d=sqlite3.connect(sys.argv[1]); d.execute(sys.argv[2], "
                        "(sys.argv[3].encode() + bytes(1),) if '?' in sys.argv[2] else ()); d.commit()\" '" +
                        database + "' \"" + Sql + "\" '" + root + "/c'")
                           .c_str());
  };
  ASSERT_EQ(other("UPDATE vals SET data = ? WHERE fold = 'c'"), 0);
  EXPECT_EQ(MappedDriveFolder('C'), root + "/c");
  // Nothing created root/c on disk, so this match goes by the mapped path alone.
  EXPECT_EQ(DriveOfPath(root + "/c/Music/a.mp3"), 'C');
  ASSERT_EQ(other("DELETE FROM vals WHERE fold = 'c'"), 0);
  EXPECT_EQ(MappedDriveFolder('C'), "");
  EXPECT_TRUE(DriveMapDrives().empty());
}

TEST_F(Volumes, TheMachinesOwnTable) {
  // The real mount table is read here, so the test asks only that the root has some type.
  EXPECT_NE(GetDriveType("/"), DRIVE_NO_ROOT_DIR);
  char label[64];
  DWORD serial = 7;
  EXPECT_TRUE(GetVolumeInformation("/", label, sizeof label, &serial, nullptr, nullptr, nullptr, 0));
  EXPECT_FALSE(GetVolumeInformation("Q:", label, sizeof label, &serial, nullptr, nullptr, nullptr, 0));
}

TEST_F(Volumes, PathsResolveInEveryComponent) {
  std::filesystem::create_directories(FFolder / "Music/Pop");
  std::filesystem::create_directories(FFolder / "MUSIC");
  WriteWholeFile(FFolder / "Music/Pop/Night Train.mp3", "x");
  WriteWholeFile(FFolder / "MUSIC/a.mp3", "x");
  // Neither folder is spelled music, and a.mp3 lies only in MUSIC, so the search must go on to the
  // second matching folder if the first lacks the file.
  EXPECT_EQ(FindFileIgnoringCase(FFolder / "music/a.MP3"), FFolder / "MUSIC/a.mp3");
  EXPECT_EQ(FindFileIgnoringCase(FFolder / "MUSIC/POP/NIGHT TRAIN.MP3"), FFolder / "Music/Pop/Night Train.mp3")
      << "the exact MUSIC is tried first, then the other spelling";
  EXPECT_EQ(FindFileIgnoringCase(FFolder / "music/POP/night train.MP3"), FFolder / "Music/Pop/Night Train.mp3");
  EXPECT_EQ(FindFileIgnoringCase(FFolder / "Music/Pop/none.mp3"), "");
}

// A file read whole is a regular file within its limit: a FIFO, a device or a file
// without end gives an error at once instead of a hang or all of the memory.
TEST_F(Volumes, WholeFileReadsRefuseWhatHasNoEnd) {
  const std::string fifo = FFolder / "list.m3u";
  // Opening a FIFO for reading normally blocks until a writer comes, and none ever does here.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string big = FFolder / "big.lst";
  WriteWholeFile(big, std::string(5000, 'x'));
  struct TCase {
    std::string Path;
    uint64_t Limit;
    DWORD Error;
  } cases[] = {{fifo, DefaultFileContentsLimit, ERROR_BAD_FILE_TYPE},
               {"/dev/zero", DefaultFileContentsLimit, ERROR_BAD_FILE_TYPE},
               {FFolder.Path(), DefaultFileContentsLimit, ERROR_ACCESS_DENIED},
               {big, 4999, ERROR_FILE_TOO_LARGE}};
  for (const TCase& c : cases) {
    // Starts non-empty so that a failed read is seen to clear the buffer.
    std::string data = "old";
    EXPECT_FALSE(ReadFileContents(c.Path.c_str(), data, c.Limit)) << c.Path;
    EXPECT_EQ(GetLastError(), c.Error) << c.Path;
    EXPECT_TRUE(data.empty()) << c.Path;
  }
  std::string data;
  // The limit is inclusive: 5000 bytes pass at 5000 and were refused at 4999.
  ASSERT_TRUE(ReadFileContents(big.c_str(), data, 5000));
  EXPECT_EQ(data.size(), 5000u);
}

TEST_F(Volumes, WholeFileWritesNeverLeaveHalfAFile) {
  std::string path = FFolder / "list.lst";
  ASSERT_TRUE(ReplaceFileContents(path.c_str(), "old"));
  std::string data;
  ASSERT_TRUE(ReadFileContents(path.c_str(), data));
  EXPECT_EQ(data, "old");
  EXPECT_FALSE(ReadFileContents(FFolder.Path().c_str(), data));
  EXPECT_FALSE(ReplaceFileContents(FFolder.Path().c_str(), "x"));
  // A child whose file-size limit stops the write part-way.
  pid_t child = fork();
  if (child == 0) {
    // The default action of SIGXFSZ kills the process; ignored, the write past the limit fails
    // with an error that the function can report.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{100, 100};
    setrlimit(RLIMIT_FSIZE, &limit);
    // The code is turned round: 0 means the replacement reported failure. _exit skips the exit
    // handlers inherited from the parent's test run.
    _exit(ReplaceFileContents(path.c_str(), std::string(10000, 'n')) ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write is reported";
  EXPECT_EQ(ReadWholeFile(path), "old");
  int files = 0;
  for (auto& entry : std::filesystem::directory_iterator(FFolder.Path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 1) << "no partial file is left beside it";
  // Replacing a file by rename needs write permission on the folder, not on the file, yet a
  // read-only target must still be refused.
  std::filesystem::permissions(path, std::filesystem::perms::owner_read);
  EXPECT_FALSE(ReplaceFileContents(path.c_str(), "new"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(Volumes, MemoryAndLanguageNames) {
  MEMORYSTATUS status;
  GlobalMemoryStatus(&status);
  EXPECT_GT(status.dwTotalPhys, SIZE_T(16) << 20);
  struct {
    const char* Lang;
    const char* Abbreviation;
  } cases[] = {{"de_DE.UTF-8", "DEU"}, {"de_CH.UTF-8", "DES"}, {"en_US.UTF-8", "ENU"}, {"en_GB.UTF-8", "ENG"},
               {"fr_FR.UTF-8", "FRA"}, {"es_ES.UTF-8", "ESN"}, {"it_IT.UTF-8", "ITA"}, {"nl_NL.UTF-8", "NLD"}};
  std::string saved = getenv("LANG") ? getenv("LANG") : "";
  for (auto& c : cases) {
    setenv("LANG", c.Lang, 1);
    // LC_ALL outranks LANG in POSIX, so both are set and a value inherited from the machine cannot
    // decide the result.
    setenv("LC_ALL", c.Lang, 1);
    char name[8] = {};
    EXPECT_GT(GetLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_SABBREVLANGNAME, name, sizeof name), 0);
    EXPECT_STREQ(name, c.Abbreviation) << c.Lang;
  }
  unsetenv("LC_ALL");
  setenv("LANG", saved.c_str(), 1);
}

}  // namespace
