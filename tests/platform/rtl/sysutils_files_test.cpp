/*
 * Tests the file routines against a real file system: handles, error codes, folders, path parts,
 * attributes and searches. Tests that touch the disk work in a temporary folder made anew for each
 * of them and removed afterwards, while the path-part tests work on text alone. Failures come back
 * as -1, false or an error number, and GetLastError is read straight after the failing call,
 * before another call can replace the code. The search fixture builds on the plain one and adds a
 * fixed set of names.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "base/Handles.h"
#include "rtl/SysUtils.h"

namespace {

// Gives each test its own folder. Dir ends in "/", so tests append bare names to it.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char Template[] = "/tmp/sysutils_files_XXXXXX";
    ASSERT_NE(mkdtemp(Template), nullptr);
    Dir = std::string(Template) + "/";
  }
  // Write permission is given back first, because rm cannot remove entries from a read-only
  // folder, and a test that stops early may leave one behind.
  void TearDown() override { std::system(("chmod -R u+w '" + Dir + "' && rm -rf '" + Dir + "'").c_str()); }
  // The temporary stream closes at the end of the statement, so the content is on file before the
  // test goes on.
  void Touch(const std::string& Name, const std::string& Content = "x") { std::ofstream(Dir + Name) << Content; }
  std::string Dir;
};

TEST_F(Files, HandlesReadWriteAndSeekPast4GiB) {
  const std::string Name = Dir + "data.bin";
  const int32_t H = FileCreate(Name);
  ASSERT_GE(H, 0);
  EXPECT_EQ(FileWrite(H, "hello", 5), 5);
  // 5 * 2^30 is 5368709120, more than 32 bits can hold. The cast comes before the shift because
  // the shift would overflow an int.
  const int64_t Far = int64_t(5) << 30;
  // The last argument picks the origin: 0 is the start, 1 the current position and 2 the end. With
  // one byte written at Far the end is Far + 1, and one step back from there is Far again. An
  // unknown origin gives -1.
  EXPECT_EQ(FileSeek(H, Far, 0), Far);
  EXPECT_EQ(FileWrite(H, "!", 1), 1);
  EXPECT_EQ(FileSeek(H, 0, 2), Far + 1);
  EXPECT_EQ(FileSeek(H, -1, 1), Far);
  EXPECT_EQ(FileSeek(H, 0, 7), -1);
  FileClose(H);

  const int32_t R = FileOpen(Name, fmOpenRead | fmShareDenyNone);
  ASSERT_GE(R, 0);
  char Buffer[8] = {};
  EXPECT_EQ(FileRead(R, Buffer, 3), 3);
  EXPECT_EQ(std::string(Buffer, 3), "hel");
  EXPECT_EQ(FileWrite(R, "x", 1), -1);  // opened for reading only
  EXPECT_EQ(FileSeek(R, Far, 0), Far);
  EXPECT_EQ(FileRead(R, Buffer, 8), 1);  // short read at the end
  EXPECT_EQ(FileRead(R, Buffer, 8), 0);
  EXPECT_EQ(FileRead(R, Buffer, -1), -1);
  FileClose(R);
}

TEST_F(Files, OpenFailuresGiveTheOriginalErrorCodes) {
  // A missing file in an existing folder and a missing folder on the way give different error
  // codes.
  EXPECT_EQ(FileOpen(Dir + "missing", fmOpenRead), -1);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(FileOpen(Dir + "nodir/missing", fmOpenRead), -1);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(FileOpen(Dir, fmOpenRead), -1);  // a folder is no file
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(FileOpen(Dir + "x", 3), -1);
  EXPECT_EQ(FileCreate(Dir + "nodir/new"), -1);
}

TEST_F(Files, FoldersAndNames) {
  EXPECT_TRUE(ForceDirectories(Dir + "a/b/c/"));
  EXPECT_TRUE(DirectoryExists(Dir + "a/b/c"));
  EXPECT_TRUE(ForceDirectories(Dir + "a/b/c"));  // already there
  // FileExists is true for files only, so a folder of that name does not count.
  EXPECT_FALSE(FileExists(Dir + "a"));
  EXPECT_THROW(ForceDirectories(""), EInOutError);
  EXPECT_FALSE(CreateDir(Dir + "a"));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(RemoveDir(Dir + "a/b"));  // not empty
  EXPECT_TRUE(RemoveDir(Dir + "a/b/c"));

  // The current folder belongs to the whole process. It is put back at the end, since the test's
  // folder is about to be deleted and later tests would otherwise start inside it.
  const std::string Here = GetCurrentDir();
  ASSERT_TRUE(SetCurrentDir(Dir));
  EXPECT_EQ(GetCurrentDir() + "/", Dir);
  EXPECT_TRUE(ForceDirectories("rel/one"));  // relative to the current folder
  EXPECT_TRUE(DirectoryExists(Dir + "rel/one"));
  // The path is resolved as text: "x/.." cancels out although no folder x exists, and "."
  // disappears. A trailing "/" is kept, ".." at the root stays at the root, and an empty name
  // stays empty.
  EXPECT_EQ(ExpandFileName("x/../y/./z.wav"), Dir + "y/z.wav");
  EXPECT_EQ(ExpandFileName("sub/"), Dir + "sub/");
  EXPECT_EQ(ExpandFileName("/a//b/../../.."), "/");
  EXPECT_EQ(ExpandFileName(""), "");
  EXPECT_FALSE(SetCurrentDir(Dir + "missing"));
  ASSERT_TRUE(SetCurrentDir(Here));
}

TEST(FileNames, PartsOfAPath) {
  struct Case {
    const char* Name;
    const char* Path;
    const char* DirPart;
    const char* File;
    const char* Ext;
    const char* Drive;
  };
  // Only a dot in the last part starts an extension, so "a.b/noext" has none, while "x." has the
  // extension ".". The folder part loses its trailing "/" except at the root, and the drive is "/"
  // for absolute paths and empty for relative ones.
  const std::vector<Case> Cases = {
      {"/music/a.b/song.mp3", "/music/a.b/", "/music/a.b", "song.mp3", ".mp3", "/"},
      {"/music/a.b/noext", "/music/a.b/", "/music/a.b", "noext", "", "/"},
      {"/song", "/", "/", "song", "", "/"},
      {"rel/x.", "rel/", "rel", "x.", ".", ""},
      {"file.tar.gz", "", "", "file.tar.gz", ".gz", ""},
      {"dir\\name.wav", "", "", "dir\\name.wav", ".wav", ""},  // "\" is an ordinary character
      {"/d/", "/d/", "/d", "", "", "/"},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(ExtractFilePath(C.Name), C.Path) << C.Name;
    EXPECT_EQ(ExtractFileDir(C.Name), C.DirPart) << C.Name;
    EXPECT_EQ(ExtractFileName(C.Name), C.File) << C.Name;
    EXPECT_EQ(ExtractFileExt(C.Name), C.Ext) << C.Name;
    EXPECT_EQ(ExtractFileDrive(C.Name), C.Drive) << C.Name;
  }
  EXPECT_EQ(ChangeFileExt("/a.b/song.mp3", ".wav"), "/a.b/song.wav");
  // With no extension to replace the new one is appended; the dot in the folder name is left
  // alone.
  EXPECT_EQ(ChangeFileExt("/a.b/song", ".wav"), "/a.b/song.wav");
  EXPECT_EQ(ChangeFileExt("song.mp3", ""), "song");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
  EXPECT_EQ(IncludeTrailingBackslash("/a/"), "/a/");
  EXPECT_EQ(IncludeTrailingPathDelimiter(""), "/");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/a/"), "/a");
  EXPECT_EQ(ExcludeTrailingBackslash("/a"), "/a");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "/");  // the drive stays
}

TEST_F(Files, AttributesDeleteAndRename) {
  Touch("f.txt");
  Touch("g.txt");
  EXPECT_EQ(FileGetAttr(Dir + "f.txt"), 0);
  EXPECT_EQ(FileGetAttr(Dir + "missing"), -1);
  EXPECT_EQ(FileGetAttr(Dir) & faDirectory, faDirectory);
  EXPECT_EQ(FileSetAttr(Dir + "f.txt", faReadOnly), 0);
  EXPECT_TRUE(FileIsReadOnly(Dir + "f.txt"));
  // POSIX unlink looks at the folder's permissions and not the file's, so the refusal has to come
  // from DeleteFile itself.
  EXPECT_FALSE(DeleteFile(Dir + "f.txt"));  // read-only files are refused
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(FileSetAttr(Dir + "f.txt", 0), 0);
  EXPECT_FALSE(FileIsReadOnly(Dir + "f.txt"));
  EXPECT_NE(FileSetAttr(Dir + "missing", 0), 0);

  // POSIX rename would silently replace an existing target, so RenameFile has to refuse it on its
  // own.
  EXPECT_FALSE(RenameFile(Dir + "f.txt", Dir + "g.txt"));  // the target exists
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(RenameFile(Dir + "f.txt", Dir + "h.txt"));
  EXPECT_FALSE(FileExists(Dir + "f.txt"));
  EXPECT_TRUE(FileExists(Dir + "h.txt"));
  EXPECT_TRUE(DeleteFile(Dir + "h.txt"));
  EXPECT_FALSE(DeleteFile(Dir + "h.txt"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  ASSERT_TRUE(CreateDir(Dir + "d"));
  EXPECT_FALSE(DeleteFile(Dir + "d"));
  EXPECT_TRUE(DirectoryIsWritable(Dir + "d"));
  EXPECT_EQ(FileSetAttr(Dir + "d", faReadOnly), 0);
  EXPECT_FALSE(DirectoryIsWritable(Dir + "d")) << "a read-only folder, also for root";
  EXPECT_EQ(FileSetAttr(Dir + "d", 0), 0);
  EXPECT_FALSE(DirectoryIsWritable(Dir + "g.txt"));
  EXPECT_FALSE(DirectoryIsWritable(Dir + "missing"));

  const int32_t Age = FileAge(Dir + "g.txt");
  EXPECT_NE(Age, -1);
  // The year is stored as an offset from 1980 in the bits from 25 up: 2024 is 44, and 44 << 25
  // shifted back gives 44 again.
  EXPECT_GE((Age >> 25) + 1980, 2020);  // year field
  EXPECT_EQ(FileAge(Dir + "missing"), -1);
}

// Adds six files of five bytes each and one folder, with names mixing case, a missing extension, a
// leading dot and a non-ASCII letter.
class Find : public Files {
 protected:
  void SetUp() override {
    Files::SetUp();
    for (const char* Name : {"Song.MP3", "song2.mp3", "a.txt", "noext", ".hidden", "Äpfel.wav"}) Touch(Name, "12345");
    ASSERT_TRUE(CreateDir(Dir + "sub"));
  }
  // Collects the names a mask finds, in the order they are delivered. The mask must match at least
  // once: a search that finds nothing ends with 2 from FindFirst, not with the 18 expected here.
  std::vector<std::string> List(const std::string& Mask, int32_t Attr) {
    std::vector<std::string> Names;
    TSearchRec F;
    int32_t R = FindFirst(Dir + Mask, Attr, F);
    while (R == 0) {
      Names.push_back(F.Name);
      R = FindNext(F);
    }
    EXPECT_EQ(R, 18);  // no more files
    FindClose(F);
    return Names;
  }
  using Names = std::vector<std::string>;
};

TEST_F(Find, MasksIgnoreCaseAndAttributesFilter) {
  // The expected lists also fix the order, which ignores case: "a.txt" and "noext" come before
  // "Song.MP3".
  EXPECT_EQ(List("*.mp3", 0), (Names{"Song.MP3", "song2.mp3"}));
  EXPECT_EQ(List("S?NG*.Mp3", 0), (Names{"Song.MP3", "song2.mp3"}));
  EXPECT_EQ(List("s?ng.mp3", 0), (Names{"Song.MP3"}));
  EXPECT_EQ(List("äPFEL.*", 0), (Names{"Äpfel.wav"}));
  // "*.*" also matches names without a dot, while "*." matches only those. The hidden file is
  // absent because its attribute was not asked for.
  EXPECT_EQ(List("*.*", 0), (Names{"a.txt", "noext", "Song.MP3", "song2.mp3", "Äpfel.wav"}));
  EXPECT_EQ(List("*.", 0), (Names{"noext"}));
  // Asking for folders adds them to the ordinary files and does not replace these.
  EXPECT_EQ(List("*", faDirectory), (Names{".", "..", "a.txt", "noext", "Song.MP3", "song2.mp3", "sub", "Äpfel.wav"}));
  EXPECT_EQ(List("*", faAnyFile),
            (Names{".", "..", ".hidden", "a.txt", "noext", "Song.MP3", "song2.mp3", "sub", "Äpfel.wav"}));
  EXPECT_EQ(List("su*", faDirectory), (Names{"sub"}));
}

TEST_F(Find, RecordAndErrors) {
  TSearchRec F;
  ASSERT_EQ(FindFirst(Dir + "a.txt", faAnyFile, F), 0);
  EXPECT_EQ(F.Name, "a.txt");
  EXPECT_EQ(F.Size, 5);
  EXPECT_EQ(F.Attr, 0);
  EXPECT_EQ(F.Time, FileAge(Dir + "a.txt"));
  FindClose(F);
  ASSERT_EQ(FindFirst(Dir + "sub", faDirectory, F), 0);
  EXPECT_EQ(F.Attr, faDirectory);
  EXPECT_EQ(FindFirst(Dir + "sub", 0, F), 2);  // folders filtered out
  EXPECT_EQ(FindFirst(Dir + "*.xyz", faAnyFile, F), 2);
  EXPECT_EQ(FindFirst(Dir + "nodir/*", faAnyFile, F), 3);
  // The failed FindFirst before it left no open search to continue.
  EXPECT_EQ(FindNext(F), int32_t(ERROR_INVALID_HANDLE));
}

}  // namespace
