// Files written anew and put in place: what the replacement keeps of the old file (its
// links, mode and owner), what a crash or a full disk leaves, and the umask it leaves
// alone.
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <atomic>
#include <filesystem>
#include <random>

#include "TestChild.h"
#include "services_support.h"
#include "win/Files.h"
#include "win/IniFiles.h"

// Every umask call of the process passes here: the file writers must never open the
// window in which the mask is 0 and another thread's new file is world-writable.
std::atomic<int> UmaskZeroCalls{0};
extern "C" mode_t umask(mode_t Mask) {
  if (Mask == 0) ++UmaskZeroCalls;
  return mode_t(syscall(SYS_umask, Mask));
}

namespace {

std::vector<std::string> FolderNames(const std::string& Folder) {
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(Folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class Replace : public TServicesTest {
 protected:
  std::vector<std::string> Names() const { return FolderNames(FFolder.Path()); }
};

std::string RandomBytes(size_t Count, unsigned Seed) {
  std::mt19937 random(Seed);
  std::string data(Count, '\0');
  for (char& c : data) c = char(random());
  return data;
}

TEST_F(Replace, KeepsLinksModeAndOwner) {
  std::string real = FFolder / "real.lst", link = FFolder / "link.lst";
  WriteWholeFile(real, "old");
  chmod(real.c_str(), 0640);
  std::filesystem::create_symlink("real.lst", link);
  // The administrator's run of a user's file: it stays the user's.
  bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(real.c_str(), 4321, 4321), 0);
  }
  ASSERT_TRUE(ReplaceFileContents(link.c_str(), "new"));
  EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the link stays a link";
  EXPECT_EQ(ReadWholeFile(real), "new");
  struct stat st;
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4321u);
  }

  // A link to a file still to be made: the file appears where the link points.
  std::filesystem::create_symlink("later.lst", FFolder / "dangling.lst");
  ASSERT_TRUE(ReplaceFileContents((FFolder / "dangling.lst").c_str(), "made"));
  EXPECT_EQ(ReadWholeFile(FFolder / "later.lst"), "made");
  EXPECT_TRUE(std::filesystem::is_symlink(FFolder / "dangling.lst"));

  // A new file takes the umask, which nobody sets to 0 meanwhile.
  mode_t old = ::umask(027);
  UmaskZeroCalls = 0;
  ASSERT_TRUE(ReplaceFileContents((FFolder / "fresh.lst").c_str(), "x"));
  ASSERT_TRUE(WritePrivateProfileString("S", "K", "V", (FFolder / "fresh.ini").c_str()));
  ::umask(old);
  EXPECT_EQ(UmaskZeroCalls, 0);
  ASSERT_EQ(stat((FFolder / "fresh.lst").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ASSERT_EQ(stat((FFolder / "fresh.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"dangling.lst", "fresh.ini", "fresh.lst", "later.lst", "link.lst", "real.lst"}));
}

TEST_F(Replace, AWriterThatDiedLeavesTheOldFileAndItsTemporaryGoesNextTime) {
  if (TestChildRole() == "write") {
    // Dies with its new file half written.
    TFileReplacement file;
    if (!file.Begin(TestChildFolder() + "/data.bin") || !file.Write("partial", 7)) _exit(3);
    kill(getpid(), SIGKILL);
  }
  std::string path = FFolder / "data.bin";
  const std::string old = RandomBytes(5000, 7);
  WriteWholeFile(path, old);
  EXPECT_EQ(WaitTestChild(StartTestChild("write", FFolder.Path())), 128 + SIGKILL);
  EXPECT_EQ(ReadWholeFile(path), old);
  ASSERT_EQ(Names().size(), 2u) << "the dead writer's temporary file";

  // A writer still at work keeps its temporary file; the dead one's goes.
  TFileReplacement live;
  ASSERT_TRUE(live.Begin(path));
  ASSERT_TRUE(ReplaceFileContents(path.c_str(), "new"));
  EXPECT_EQ(ReadWholeFile(path), "new");
  EXPECT_EQ(Names(), (std::vector<std::string>{std::filesystem::path(live.TempName()).filename(), "data.bin"}));
  live.Abort();
  EXPECT_EQ(Names(), std::vector<std::string>{"data.bin"});
}

TEST_F(Replace, AFullDiskLeavesTheOldFileByteForByte) {
  if (TestChildRole() == "disk") {
    // Here the folder is a file system of 256 KiB.
    std::string folder = TestChildFolder(), path = folder + "/data.bin";
    const std::string old = RandomBytes(100000, 11);
    WriteWholeFile(path, old);
    ASSERT_EQ(ReadWholeFile(path), old);
    EXPECT_FALSE(ReplaceFileContents(path.c_str(), RandomBytes(200000, 12)));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    EXPECT_TRUE(ReadWholeFile(path) == old) << "the old file, byte for byte";
    EXPECT_EQ(FolderNames(folder), std::vector<std::string>{"data.bin"}) << "no partial file beside it";
    WriteWholeFile(folder + "/filler", std::string(100000, 'f'));
    TFileReplacement copy;
    EXPECT_FALSE(copy.BeginCopy(path, path));
    EXPECT_EQ(FolderNames(folder), (std::vector<std::string>{"data.bin", "filler"}));
    return;
  }
  EXPECT_EQ(WaitTestChild(StartTestChild("disk", FFolder.Path(), 256 << 10)), 0);
}

TEST_F(Replace, CopiesAndRefusals) {
  std::string a = FFolder / "a.txt", b = FFolder / "b.txt";
  WriteWholeFile(a, "alpha");
  chmod(a.c_str(), 0600);
  WriteWholeFile(b, "beta");
  // An edit starts from the old content; dropped, it leaves the file as it was.
  {
    TFileReplacement edit;
    ASSERT_TRUE(edit.BeginCopy(b, b));
    EXPECT_TRUE(edit.Replaces());
    ASSERT_TRUE(edit.Write("!", 1));
  }
  EXPECT_EQ(ReadWholeFile(b), "beta");
  TFileReplacement edit;
  ASSERT_TRUE(edit.BeginCopy(b, b));
  ASSERT_TRUE(edit.Write("!", 1));
  ASSERT_TRUE(edit.Commit());
  EXPECT_EQ(ReadWholeFile(b), "beta!");
  // A copy takes the source's mode; without replacing it refuses an existing name.
  ASSERT_TRUE(CopyFile(a.c_str(), (FFolder / "c.txt").c_str(), TRUE));
  struct stat st;
  ASSERT_EQ(stat((FFolder / "c.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(CopyFile(a.c_str(), b.c_str(), TRUE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_EQ(ReadWholeFile(b), "beta!");

  struct TCase {
    const char* Name;
    std::string Target;
    DWORD Error;
  } cases[] = {{"a folder", FFolder.Path(), ERROR_ACCESS_DENIED},
               {"a read-only file", FFolder / "ro.txt", ERROR_ACCESS_DENIED},
               {"a missing folder", FFolder / "none/x.txt", ERROR_PATH_NOT_FOUND},
               {"no name", "", ERROR_INVALID_PARAMETER}};
  WriteWholeFile(FFolder / "ro.txt", "ro");
  chmod((FFolder / "ro.txt").c_str(), 0444);
  for (const TCase& c : cases) {
    TFileReplacement file;
    EXPECT_FALSE(file.Begin(c.Target)) << c.Name;
    EXPECT_EQ(GetLastError(), c.Error) << c.Name;
  }
  EXPECT_EQ(ReadWholeFile(FFolder / "ro.txt"), "ro");
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "ro.txt"}));
}

}  // namespace
