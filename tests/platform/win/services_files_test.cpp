/*
 * Drives the Win32 file calls on real files in the folder the fixture supplies and compares what
 * they report with what is on disk. The tests prepare files with native helpers, act through
 * handles, and then look at the result through ReadWholeFile, stat or std::filesystem, so the
 * calls under test do not vouch for themselves. GetLastError is read right after the call it
 * belongs to, because a later call may change it. Handles are closed before a file is opened again
 * or its final state is checked, since an open handle still restricts other opens, deletes and
 * moves.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "services_support.h"
#include "win/Files.h"
#include "win/Paths.h"
#include "win/Registry.h"
#include "win/Shared.h"

namespace {

class FilesTest : public TServicesTest {
 protected:
  // Name is taken relative to the test's folder, and an empty name means that folder itself. The
  // caller owns the returned handle. A Share of 0 makes the open exclusive, so a handle left open
  // would make a later Open of the same file fail.
  HANDLE Open(const std::string& Name, DWORD Access, DWORD Share, DWORD Disposition, DWORD Flags = 0) {
    return CreateFile((FFolder / Name).c_str(), Access, Share, nullptr, Disposition, Flags, nullptr);
  }
};

TEST_F(FilesTest, CreationDispositions) {
  WriteWholeFile(FFolder / "old", "content");
  // The rows run in order in one folder: "none" must stay missing throughout, and new1, new2 and
  // new3 are separate names because CREATE_NEW and the success code of the ALWAYS modes need a
  // file that is not there yet.
  struct {
    const char* Name;
    DWORD Disposition;
    DWORD Error;  // GetLastError after the call
    bool Opens;
    const char* After;  // the file's content afterwards, null when it does not exist
  } cases[] = {
      {"old", CREATE_NEW, ERROR_FILE_EXISTS, false, "content"},
      {"new1", CREATE_NEW, ERROR_SUCCESS, true, ""},
      {"old", OPEN_EXISTING, ERROR_SUCCESS, true, "content"},
      {"none", OPEN_EXISTING, ERROR_FILE_NOT_FOUND, false, nullptr},
      {"nodir/none", OPEN_EXISTING, ERROR_PATH_NOT_FOUND, false, nullptr},
      {"old", OPEN_ALWAYS, ERROR_ALREADY_EXISTS, true, "content"},
      {"new2", OPEN_ALWAYS, ERROR_SUCCESS, true, ""},
      {"old", TRUNCATE_EXISTING, ERROR_SUCCESS, true, ""},
      {"none", TRUNCATE_EXISTING, ERROR_FILE_NOT_FOUND, false, nullptr},
      {"old", CREATE_ALWAYS, ERROR_ALREADY_EXISTS, true, ""},
      {"new3", CREATE_ALWAYS, ERROR_SUCCESS, true, ""},
  };
  for (auto& c : cases) {
    // The truncating and CREATE_ALWAYS rows empty "old", so it gets its content back before each
    // row.
    WriteWholeFile(FFolder / "old", "content");
    HANDLE h = Open(c.Name, GENERIC_READ | GENERIC_WRITE, 0, c.Disposition);
    // The code is checked on success too: OPEN_ALWAYS and CREATE_ALWAYS open an existing file and
    // still report ERROR_ALREADY_EXISTS, while the other successful opens must set ERROR_SUCCESS
    // over whatever the row before left.
    EXPECT_EQ(GetLastError(), c.Error) << c.Name << " " << c.Disposition;
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.Opens) << c.Name << " " << c.Disposition;
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    if (c.After) {
      EXPECT_EQ(ReadWholeFile(FFolder / c.Name), c.After) << c.Name << " " << c.Disposition;
    } else {
      // A failed open must not leave an empty file behind.
      EXPECT_FALSE(std::filesystem::exists(FFolder / c.Name));
    }
  }
  // Folders open only for reading and with backup semantics.
  EXPECT_EQ(Open("", GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  HANDLE folder = Open("", GENERIC_READ, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  EXPECT_NE(folder, INVALID_HANDLE_VALUE);
  CloseHandle(folder);
}

// The folder's name is the given name, a dash and the user's number below TMPDIR: user 1000 asking
// for "views" gets views-1000.
TEST_F(FilesTest, APrivateTemporaryFolderIsTheUsersAloneAndNoLink) {
  const char* Saved = getenv("TMPDIR");
  // Copied into a string because setenv may invalidate the pointer that getenv returned.
  const std::string Old = Saved ? Saved : "";
  setenv("TMPDIR", FFolder.Path().c_str(), 1);
  const std::string Own = FFolder.Path() + "/views-" + std::to_string(getuid());
  EXPECT_EQ(PrivateTempFolder("views"), Own);
  struct stat St;
  // lstat looks at the entry itself, so a link to a suitable folder would not pass for the folder.
  ASSERT_EQ(lstat(Own.c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0700u);
  chmod(Own.c_str(), 0777);
  EXPECT_EQ(PrivateTempFolder("views"), Own) << "a folder opened to others is closed again";
  ASSERT_EQ(lstat(Own.c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0700u);
  std::filesystem::create_directories(FFolder / "elsewhere");
  // The link bears exactly the name that PrivateTempFolder builds for "linked", so the call meets
  // it instead of making a folder.
  std::filesystem::create_directory_symlink(FFolder / "elsewhere",
                                            FFolder.Path() + "/linked-" + std::to_string(getuid()));
  EXPECT_EQ(PrivateTempFolder("linked"), "") << "a link put in its place is refused";
  // A name with a slash would reach into another folder, and the answer is the same empty string
  // as for a refused link.
  EXPECT_EQ(PrivateTempFolder("a/b"), "");
  // A new file there is made exclusively: never through a link, dangling or not.
  std::filesystem::create_symlink(FFolder / "nowhere", Own + "/x.SDD");
  // The link's target does not exist, so a create that followed the link would make "nowhere"; the
  // check after it shows that this did not happen.
  EXPECT_EQ(CreateFile((Own + "/x.SDD").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_FALSE(std::filesystem::exists(FFolder / "nowhere"));
  // The environment belongs to the whole process. A variable that was not set is removed again,
  // since an empty TMPDIR is not the same as none.
  if (Saved)
    setenv("TMPDIR", Old.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

// One handle goes through small reads and writes, a position above 32 bits and a cut back to five
// bytes; the steps build on the position and size left by the ones before.
TEST_F(FilesTest, ReadsWritesAndSeeksBeyondFourGigabytes) {
  HANDLE h = Open("big", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(h, "hello world", 11, &done, nullptr));
  EXPECT_EQ(done, 11u);
  // The write left the position at 11. From 6 only the five bytes "world" remain, so a read of 16
  // succeeds with a count of 5, and the zeroed buffer supplies the end of the string.
  EXPECT_EQ(SetFilePointer(h, 6, nullptr, FILE_BEGIN), 6u);
  char text[16] = {};
  ASSERT_TRUE(ReadFile(h, text, sizeof(text), &done, nullptr));
  EXPECT_EQ(done, 5u);
  EXPECT_STREQ(text, "world");
  ASSERT_TRUE(ReadFile(h, text, sizeof(text), &done, nullptr));  // at the end: success, nothing read
  EXPECT_EQ(done, 0u);

  // 4 GiB + 16: the high part carries, the size too (the file is sparse).
  LONG high = 1;
  // The distance is high * 2^32 + low, here 4294967296 + 16. The low half comes back as the result
  // and the high half through the pointer.
  EXPECT_EQ(SetFilePointer(h, 16, &high, FILE_BEGIN), 16u);
  EXPECT_EQ(high, 1);
  // One byte at offset 4294967312 makes the size 4294967313, which GetFileSize splits into 1 and
  // 17.
  ASSERT_TRUE(WriteFile(h, "x", 1, &done, nullptr));
  DWORD sizeHigh = 0;
  EXPECT_EQ(GetFileSize(h, &sizeHigh), 17u);
  EXPECT_EQ(sizeHigh, 1u);
  LARGE_INTEGER size, distance, position;
  ASSERT_TRUE(GetFileSizeEx(h, &size));
  EXPECT_EQ(size.QuadPart, (int64_t(1) << 32) + 17);
  // One back from the end: 2^32 + 17 - 1 = 2^32 + 16, the offset of the "x".
  distance.QuadPart = -1;
  ASSERT_TRUE(SetFilePointerEx(h, distance, &position, FILE_END));
  EXPECT_EQ(position.QuadPart, (int64_t(1) << 32) + 16);
  // Without a high part the distance is a signed 32-bit number, so this asks for a position before
  // the start of the file.
  EXPECT_EQ(SetFilePointer(h, -100, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);

  // The end moves to the current position.
  EXPECT_EQ(SetFilePointer(h, 5, nullptr, FILE_BEGIN), 5u);
  // Cuts the file from over 4 GiB to the first five bytes of "hello world".
  ASSERT_TRUE(SetEndOfFile(h));
  EXPECT_TRUE(FlushFileBuffers(h));
  EXPECT_EQ(GetFileSize(h, nullptr), 5u);
  CloseHandle(h);
  EXPECT_EQ(ReadWholeFile(FFolder / "big"), "hello");

  h = Open("big", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  // The right to write comes from the access asked for at the open; the file's own permissions
  // would allow it.
  EXPECT_FALSE(WriteFile(h, "x", 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(SetEndOfFile(h));
  CloseHandle(h);
  // The old handle value must be recognised as closed and not be used as if it still named the
  // file.
  EXPECT_FALSE(ReadFile(h, text, 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Two opens get along only if each one's access is allowed by the other's share mode, so the check
// runs both ways. In the fourth row the first allows reading, but it holds write access that the
// second does not share.
TEST_F(FilesTest, ShareModesOfOpenHandlesAreHonoured) {
  WriteWholeFile(FFolder / "shared", "data");
  struct {
    DWORD FirstAccess, FirstShare, SecondAccess, SecondShare;
    bool SecondOpens;
  } cases[] = {
      {GENERIC_READ, 0, GENERIC_READ, FILE_SHARE_READ, false},
      {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true},
      {GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, FILE_SHARE_READ, false},
      {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, false},  // the second must share writing
      {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
      {GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_WRITE,
       FILE_SHARE_READ | FILE_SHARE_WRITE, true},
  };
  for (auto& c : cases) {
    HANDLE first = Open("shared", c.FirstAccess, c.FirstShare, OPEN_EXISTING);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    HANDLE second = Open("shared", c.SecondAccess, c.SecondShare, OPEN_EXISTING);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.SecondOpens) << c.FirstShare << " " << c.SecondShare;
    if (second == INVALID_HANDLE_VALUE) {
      // A refused second open leaves nothing to close; the first handle stays valid and is used
      // for the delete and move checks below.
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    } else {
      CloseHandle(second);
    }
    // Open without FILE_SHARE_DELETE: neither deleted nor moved away.
    EXPECT_FALSE(DeleteFile((FFolder / "shared").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(MoveFile((FFolder / "shared").c_str(), (FFolder / "moved").c_str()));
    // The file must be free before the next row, or this row's share mode would decide the next
    // row's first open.
    CloseHandle(first);
  }
  // Read and write access with nothing shared succeeds only if no open from the loop is still on
  // record.
  HANDLE reopened = Open("shared", GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
  EXPECT_NE(reopened, INVALID_HANDLE_VALUE);
  CloseHandle(reopened);

  // The file keeps its name while the handle is open and goes when that handle is closed, without
  // a call to DeleteFile.
  HANDLE temp = Open("temp", GENERIC_WRITE, FILE_SHARE_DELETE, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE);
  ASSERT_NE(temp, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(std::filesystem::exists(FFolder / "temp"));
  CloseHandle(temp);
  EXPECT_FALSE(std::filesystem::exists(FFolder / "temp"));
}

// The attribute is kept as the owner's write permission, so the test sets it through the Win32
// call and looks at the mode bits, then tries the ways a file could be changed or lost.
TEST_F(FilesTest, TheReadOnlyAttributeProtectsAFile) {
  std::string file = FFolder / "locked.txt";
  WriteWholeFile(file, "keep me");
  EXPECT_EQ(GetFileAttributes(file.c_str()), FILE_ATTRIBUTE_ARCHIVE);
  ASSERT_TRUE(SetFileAttributes(file.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributes(file.c_str()), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::owner_write,
            std::filesystem::perms::none);

  EXPECT_EQ(Open("locked.txt", GENERIC_WRITE, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // Asks only for reading, but CREATE_ALWAYS would empty the file, so the disposition has to be
  // refused as well.
  EXPECT_EQ(Open("locked.txt", GENERIC_READ, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_FALSE(DeleteFile(file.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  WriteWholeFile(FFolder / "other", "other");
  // Copying and replacing would change the content without an Open by the caller, so they need the
  // read-only check too; the text read back below shows that neither got through.
  EXPECT_FALSE(CopyFile((FFolder / "other").c_str(), file.c_str(), FALSE));
  EXPECT_FALSE(MoveFileEx((FFolder / "other").c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(ReadWholeFile(file), "keep me");
  HANDLE h = Open("locked.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);

  // FILE_ATTRIBUTE_NORMAL clears the read-only attribute, and the same DeleteFile that failed
  // above now succeeds.
  ASSERT_TRUE(SetFileAttributes(file.c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(DeleteFile(file.c_str()));
  EXPECT_EQ(GetFileAttributes(file.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // A folder reports the directory bit alone, without the archive bit that plain files carry.
  EXPECT_EQ(GetFileAttributes(FFolder.Path().c_str()), FILE_ATTRIBUTE_DIRECTORY);
  WriteWholeFile(FFolder / ".hidden", "");
  // The leading dot of the name is what makes a file hidden here; no attribute was set.
  EXPECT_EQ(GetFileAttributes((FFolder / ".hidden").c_str()), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN);
}

// An existing target is replaced only on request. The refusals differ: MoveFile reports
// ERROR_ALREADY_EXISTS, CopyFile reports ERROR_FILE_EXISTS.
TEST_F(FilesTest, MovingAndCopyingNeverLoseAFile) {
  std::string a = FFolder / "a", b = FFolder / "b", c = FFolder / "c";
  WriteWholeFile(a, "first");
  WriteWholeFile(b, "second");
  EXPECT_FALSE(MoveFile(a.c_str(), b.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(CopyFile(a.c_str(), b.c_str(), TRUE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_EQ(ReadWholeFile(a), "first");
  EXPECT_EQ(ReadWholeFile(b), "second");

  // The source is dated two days back, so an equal time on the copy must have been carried over
  // and cannot be the moment of copying.
  auto stamp = std::filesystem::last_write_time(a) - std::chrono::hours(48);
  std::filesystem::last_write_time(a, stamp);
  ASSERT_TRUE(CopyFile(a.c_str(), b.c_str(), FALSE));
  EXPECT_EQ(ReadWholeFile(b), "first");
  EXPECT_EQ(std::filesystem::last_write_time(b), stamp);
  ASSERT_TRUE(CopyFile(a.c_str(), c.c_str(), TRUE));
  // Emptying the target of a copy onto itself would destroy the source, so the call has to notice
  // that both are one file.
  EXPECT_FALSE(CopyFile(a.c_str(), a.c_str(), FALSE));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  // The target c exists already, and a missing source must leave it whole: its content travels
  // through the two moves below and is read at the end.
  EXPECT_FALSE(CopyFile((FFolder / "none").c_str(), c.c_str(), FALSE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  ASSERT_TRUE(MoveFileEx(c.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_FALSE(std::filesystem::exists(c));
  ASSERT_TRUE(MoveFile(b.c_str(), c.c_str()));
  EXPECT_EQ(ReadWholeFile(c), "first");
  // No temporary file is left behind.
  int entries = 0;
  // Only a and c remain, as b was moved to c; a leftover regular file would raise the count.
  for (auto& e : std::filesystem::directory_iterator(FFolder.Path())) entries += e.is_regular_file();
  EXPECT_EQ(entries, 2);
}

// The error tells which rule was broken: the name is taken, a parent is missing, the folder is not
// empty, or the call does not fit the kind of entry.
TEST_F(FilesTest, CreatesAndRemovesFolders) {
  std::string folder = FFolder / "music";
  ASSERT_TRUE(CreateDirectory(folder.c_str(), nullptr));
  EXPECT_FALSE(CreateDirectory(folder.c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // Only the last part of a path is created, so the missing a/b makes the call fail.
  EXPECT_FALSE(CreateDirectory((FFolder / "a/b/c").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  WriteWholeFile(folder + "/track.mp3", "");
  EXPECT_FALSE(RemoveDirectory(folder.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  EXPECT_FALSE(RemoveDirectory((folder + "/track.mp3").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  EXPECT_FALSE(DeleteFile(folder.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // The file has to go first, since RemoveDirectory takes only an empty folder.
  EXPECT_TRUE(DeleteFile((folder + "/track.mp3").c_str()));
  EXPECT_TRUE(RemoveDirectory(folder.c_str()));
}

// The map lives in the registry, one value per drive: the name is the letter, with or without a
// colon and in either case, and the data is the native folder.
TEST_F(FilesTest, WindowsPathsResolveThroughTheDriveMap) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, DriveMapKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  auto set = [&](const char* Name, const std::string& Folder) {
    // REG_SZ data counts its terminating zero, hence the size plus one.
    RegSetValueEx(key, Name, 0, REG_SZ, reinterpret_cast<const BYTE*>(Folder.c_str()), DWORD(Folder.size() + 1));
  };
  set("C", "/media/c");
  set("d:", "/srv/d/");
  set("M", "\\\\mnt\\music");
  RegCloseKey(key);
  // The drive is replaced by its folder and backslashes become slashes, in the folder too: M:\Pop
  // gives //mnt/music/Pop. One slash joins the two, whether the folder ends in one (D:) or the
  // path lacks one (d:Lists). An unmapped drive is simply dropped, and paths without a drive only
  // have their slashes turned.
  struct {
    const char* In;
    const char* Out;
  } cases[] = {
      {"C:\\Music\\Track 1.mp3", "/media/c/Music/Track 1.mp3"},
      {"c:/Music/a.wav", "/media/c/Music/a.wav"},
      {"D:\\", "/srv/d"},
      {"d:Lists\\x.lst", "/srv/d/Lists/x.lst"},
      {"M:\\Pop", "//mnt/music/Pop"},
      {"E:\\Unmapped\\x", "/Unmapped/x"},
      {"..\\Lists\\x.lst", "../Lists/x.lst"},
      {"/already/native", "/already/native"},
      {"C:", "/media/c"},
      {"", ""},
  };
  for (auto& c : cases) EXPECT_EQ(WinPathToNative(c.In), c.Out) << c.In;
}

// The answer is the path as spelled on disk, or an empty string. Two of the files differ only in
// case, so the test needs a file system that tells them apart.
TEST_F(FilesTest, NamesWhoseCaseDiffersAreFoundInTheirFolder) {
  WriteWholeFile(FFolder / "Scene.SCN", "x");
  WriteWholeFile(FFolder / "exact.scn", "y");
  WriteWholeFile(FFolder / "EXACT.scn", "z");
  EXPECT_EQ(FindFileIgnoringCase(FFolder / "scene.scn"), FFolder / "Scene.SCN");
  EXPECT_EQ(FindFileIgnoringCase(FFolder / "EXACT.scn"), FFolder / "EXACT.scn");
  // Both spellings match here; the capital E (0x45) sorts before the small e (0x65).
  EXPECT_EQ(FindFileIgnoringCase(FFolder / "Exact.SCN"), FFolder / "EXACT.scn");  // first in name order
  EXPECT_EQ(FindFileIgnoringCase(FFolder / "missing.scn"), "");
  EXPECT_EQ(FindFileIgnoringCase(FFolder / "nofolder/x"), "");
  // A file is no folder: neither "." below it nor a trailing "/" after it is found.
  EXPECT_EQ(FindFileIgnoringCase(FFolder / "scene.scn/."), "");
  EXPECT_EQ(FindFileIgnoringCase(FFolder / "scene.scn/"), "");
  // Letters outside ASCII fold as well, and ß is already a small letter and stays.
  EXPECT_EQ(FoldNameCase("Ärger ÜBER Straße"), "ärger über straße");
}

// A mapped file that another program cuts short or replaces: the view keeps reading,
// zeros past the new end, and never faults.
TEST_F(FilesTest, MappedViewSurvivesTruncation) {
  // Large enough to span many pages, and filled with letters so that a zero in the view can only
  // stand for a missing part of the file.
  std::string data(200000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = char('a' + i % 26);
  WriteWholeFile(FFolder / "mapped", data);
  HANDLE f = Open("mapped", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  // A size of 0 in both halves maps the file at its full length.
  HANDLE m = CreateFileMapping(f, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(CloseHandle(f)) << "the mapping keeps the file";
  auto* view = static_cast<const char*>(MapViewOfFile(m, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  // The view alone must now keep the data reachable, as both the file and the mapping handle are
  // closed.
  EXPECT_TRUE(CloseHandle(m));
  EXPECT_EQ(view[150000], data[150000]);
  ASSERT_EQ(truncate((FFolder / "mapped").c_str(), 5000), 0);
  EXPECT_EQ(view[10], data[10]);
  long sum = 0;
  // The new end at 5000 lies in the second page of 4096 bytes, so 8192 is the first page wholly
  // past it. In a plain mmap, touching such a page raises SIGBUS.
  for (size_t i = 8192; i < data.size(); ++i) sum += view[i];
  EXPECT_EQ(sum, 0) << "past the new end: zeros";
  // Replaced by another file: the view still reads the old one.
  WriteWholeFile(FFolder / "new", "x");
  std::filesystem::rename(FFolder / "new", FFolder / "mapped");
  EXPECT_EQ(view[20], data[20]);
  EXPECT_TRUE(UnmapViewOfFile(view));
  // The address is no longer a known view, so a second unmapping is refused.
  EXPECT_FALSE(UnmapViewOfFile(view));

  WriteWholeFile(FFolder / "empty", "");
  HANDLE e = Open("empty", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  // An empty file has nothing to map. The failure value here is null, not the INVALID_HANDLE_VALUE
  // that CreateFile gives.
  EXPECT_EQ(CreateFileMapping(e, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_INVALID);
  CloseHandle(e);
}

}  // namespace
