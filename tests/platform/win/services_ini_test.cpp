/*
 * Tests INI files through two doors to the same data: the Win32 profile functions and the classes
 * TIniFile and TMemIniFile. The tests write a file byte for byte, read or change it through either
 * door, and compare the whole text afterwards, so comments, order and line ends are covered too.
 * TIniFile's changes reach the disk with the call that makes them, while TMemIniFile holds its
 * changes until UpdateFile. Failures show up as a false result with an error code in the functions
 * and as an EIniFileException in TIniFile.
 */
#include <sys/stat.h>

#include <filesystem>

#include "services_support.h"
#include "win/Files.h"
#include "win/IniFiles.h"
#include "win/SysInfo.h"

namespace {

class IniTest : public TServicesTest {
 protected:
  // Only the path is set here, which works because the base class with FFolder is built first.
  // Each test writes the file itself.
  std::string FFile = FFolder / "MMDriver.ini";

  std::string Read(const char* Section, const char* Key, const char* Default = "dflt") {
    char buffer[256];
    GetPrivateProfileString(Section, Key, Default, buffer, sizeof(buffer), FFile.c_str());
    return buffer;
  }
  // A null Section lists the sections, and a Section lists its keys. The names come back in one
  // buffer, each ended by a zero: after "BufferSize" at 0 the next one starts at 10 + 1 = 11. A
  // small Size lets a test see how the list is cut.
  std::vector<std::string> List(const char* Section, DWORD Size = 256) {
    std::vector<char> buffer(Size);
    DWORD n = GetPrivateProfileString(Section, nullptr, "", buffer.data(), Size, FFile.c_str());
    std::vector<std::string> items;
    for (DWORD at = 0; at < n; at += DWORD(items.back().size() + 1)) items.emplace_back(buffer.data() + at);
    return items;
  }
};

// Holds the awkward cases on purpose: a section that appears twice in different case, blanks
// around "=", comments between keys, both kinds of quotes and CRLF line ends.
const char* Sample =
    "; buffer settings per driver\r\n"
    "[Tollimar.DS.NT]\r\n"
    "BufferSize = 8192\r\n"
    "; two buffers are too few here\r\n"
    "NumBuffers=4\r\n"
    "\r\n"
    "[tollimar.ds.nt]\r\n"
    "BufferSize=1\r\n"
    "[Quoted]\r\n"
    "Name=\"  spaced  \"\r\n"
    "Other='x'\r\n";

TEST_F(IniTest, ReadsNamesIgnoringCaseTheFirstOfEqualNamesCounting) {
  WriteWholeFile(FFile, Sample);
  // The second section of that name has BufferSize=1; getting 8192 shows that the first one
  // counts.
  EXPECT_EQ(Read("TOLLIMAR.ds.NT", "buffersize"), "8192");
  EXPECT_EQ(Read("Tollimar.DS.NT", "WriteDirect"), "dflt");
  // A default loses its trailing blanks but keeps the leading ones.
  EXPECT_EQ(Read("Missing", "x", "  trailing  "), "  trailing");
  // One pair of quotes is taken off, and the blanks they protected stay.
  EXPECT_EQ(Read("Quoted", "Name"), "  spaced  ");
  EXPECT_EQ(Read("Quoted", "Other"), "x");
  EXPECT_EQ(List(nullptr), (std::vector<std::string>{"Tollimar.DS.NT", "Quoted"}));
  EXPECT_EQ(List("tollimar.ds.nt"), (std::vector<std::string>{"BufferSize", "NumBuffers"}));
  // Lists cut to a small buffer still end with two zeros.
  std::vector<std::string> cut = List(nullptr, 10);
  // Of the 10 characters two are kept for the closing zeros, which leaves the 8 of "Tollimar" from
  // "Tollimar.DS.NT".
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0], "Tollimar");

  TIniFile ini(FFile);
  TStringList keys;
  ini.ReadSectionValues("Tollimar.DS.NT", &keys);
  EXPECT_EQ(keys.Count(), 2);
  EXPECT_EQ(keys.Strings(0), "BufferSize=8192");
  EXPECT_TRUE(ini.SectionExists("QUOTED"));
  EXPECT_TRUE(ini.ValueExists("quoted", "OTHER"));
  EXPECT_FALSE(ini.ValueExists("quoted", "third"));
  // TMemIniFile gives values as they stand.
  TMemIniFile mem(FFile);
  // The same key read through the profile functions comes back without its quotes.
  EXPECT_EQ(mem.ReadString("Quoted", "Name", ""), "\"  spaced  \"");
  EXPECT_EQ(mem.ReadInteger("TOLLIMAR.DS.NT", "NumBuffers", 0), 4);
}

TEST_F(IniTest, ReadsIntegersAsTheOriginalDoes) {
  // The last line repeats "hex" in capitals with the value 255, so reading 31 again shows that the
  // first of equal names wins.
  WriteWholeFile(FFile, "[N]\nhex=0x1F\ndollar=$1F\ndec=31\nneg=-5\nlead=12abc\ntext=abc\nempty=\nHEX=0XfF\n");
  // The two readers differ on bad numbers. TIniFile wants the whole value to be a number and
  // otherwise gives the default, so "12abc" is 7. The profile function takes the leading digits,
  // 12, and gives 0 when there are none; its default serves only a missing key.
  struct {
    const char* Key;
    int32_t Ini;   // TIniFile.ReadInteger with default 7
    UINT Profile;  // GetPrivateProfileInt with default 7
  } cases[] = {
      {"hex", 31, 31}, {"dollar", 31, 0}, {"dec", 31, 31}, {"neg", -5, 0},
      {"lead", 7, 12}, {"text", 7, 0},    {"empty", 7, 0}, {"missing", 7, 7},
  };
  TIniFile ini(FFile);
  for (auto& c : cases) {
    EXPECT_EQ(ini.ReadInteger("N", c.Key, 7), c.Ini) << c.Key;
    EXPECT_EQ(GetPrivateProfileInt("n", c.Key, 7, FFile.c_str()), c.Profile) << c.Key;
  }
  // Any number other than 0 is true, here 31. Text that is no number gives the default, as does a
  // missing key.
  EXPECT_TRUE(ini.ReadBool("N", "dec", false));
  EXPECT_FALSE(ini.ReadBool("N", "text", false));
  EXPECT_TRUE(ini.ReadBool("N", "missing", true));
}

TEST_F(IniTest, WritesChangeOnlyTheirLinesAndKeepOrderAndComments) {
  WriteWholeFile(FFile, Sample);
  TIniFile ini(FFile);
  // The edit goes to the first matching section. The line is written anew, without the blanks
  // around "=".
  ini.WriteInteger("tollimar.ds.nt", "buffersize", 16384);  // the name keeps its case
  ini.WriteBool("Tollimar.DS.NT", "WriteDirect", true);     // after the last key of its section
  ini.WriteString("Quoted", "Name", "plain");
  ini.WriteString("New", "Key", "value");  // a new section at the end
  ini.DeleteKey("Quoted", "Other");
  // Deleting a key that is not there must change nothing and raise no error.
  ini.DeleteKey("Quoted", "NotThere");
  // The added lines end in CRLF like the rest of the file, the new key stands before the blank
  // line that closes its section, and the new section is set off by a blank line.
  EXPECT_EQ(ReadWholeFile(FFile),
            "; buffer settings per driver\r\n"
            "[Tollimar.DS.NT]\r\n"
            "BufferSize=16384\r\n"
            "; two buffers are too few here\r\n"
            "NumBuffers=4\r\n"
            "WriteDirect=1\r\n"
            "\r\n"
            "[tollimar.ds.nt]\r\n"
            "BufferSize=1\r\n"
            "[Quoted]\r\n"
            "Name=plain\r\n"
            "\r\n"
            "[New]\r\n"
            "Key=value\r\n");
  ini.EraseSection("QUOTED");
  EXPECT_FALSE(ini.SectionExists("Quoted"));
  EXPECT_EQ(Read("New", "Key"), "value");

  // A new file, written line by line.
  std::string fresh = FFolder / "fresh.ini";
  EXPECT_TRUE(WritePrivateProfileString("A", "x", "1", fresh.c_str()));
  EXPECT_TRUE(WritePrivateProfileString("B", "y", "2", fresh.c_str()));
  EXPECT_TRUE(WritePrivateProfileString("A", "z", "3", fresh.c_str()));
  // A new file gets plain line feeds. The key z joins x in [A] although [B] was written in
  // between.
  EXPECT_EQ(ReadWholeFile(fresh), "[A]\nx=1\nz=3\n\n[B]\ny=2\n");
}

TEST_F(IniTest, RewritesAtOnceAndRefusesWhatWouldHarmTheFile) {
  WriteWholeFile(FFile, Sample);
  struct stat before, after;
  stat(FFile.c_str(), &before);
  ASSERT_TRUE(WritePrivateProfileString("Tollimar.DS.NT", "NumBuffers", "8", FFile.c_str()));
  stat(FFile.c_str(), &after);
  // A new file took the old one's place: the old one was never cut short.
  EXPECT_NE(before.st_ino, after.st_ino);
  // The mode has to be carried over to the new file, or a write would change who may read the
  // settings.
  EXPECT_EQ(after.st_mode & 0777, before.st_mode & 0777);
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(FFolder.Path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1);

  // A line break would add lines of its own; a read-only file stays as it is.
  EXPECT_FALSE(WritePrivateProfileString("Tollimar.DS.NT", "Key", "a\r\n[Injected]", FFile.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  std::string text = ReadWholeFile(FFile);
  // Replacing a file needs only write permission on its folder, so the system would not stop it;
  // the writer itself has to respect the read-only mode.
  chmod(FFile.c_str(), 0444);
  EXPECT_FALSE(WritePrivateProfileString("Tollimar.DS.NT", "NumBuffers", "9", FFile.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  TIniFile ini(FFile);
  try {
    ini.WriteInteger("Tollimar.DS.NT", "NumBuffers", 9);
    ADD_FAILURE() << "no exception";
  } catch (const EIniFileException& e) {
    EXPECT_EQ(e.Message(), "Unable to write to " + FFile);
  }
  EXPECT_EQ(ReadWholeFile(FFile), text);
}

TEST_F(IniTest, ADamagedFileReadsAsDefaultsAndIsKeptWhenWrittenAnew) {
  // The zero bytes mark the file as damaged, and then the whole file is distrusted: even the
  // readable BufferSize=8192 gives way to the default 4096.
  std::string damaged = std::string("[Tollimar.DS.NT]\nBufferSize=8192\n") + std::string(4, '\0') + "\x01\x02";
  WriteWholeFile(FFile, damaged);
  TIniFile ini(FFile);
  EXPECT_EQ(ini.ReadInteger("Tollimar.DS.NT", "BufferSize", 4096), 4096);
  EXPECT_EQ(GetPrivateProfileInt("Tollimar.DS.NT", "BufferSize", 4096, FFile.c_str()), 4096u);
  ASSERT_EQ(FLog.size(), 1u);  // one report, however often it is read
  EXPECT_NE(FLog[0].find("damaged"), std::string::npos);

  // The new file starts empty, so the old BufferSize is not carried over; the damaged text
  // survives only in the copy looked for below.
  ini.WriteInteger("Tollimar.DS.NT", "NumBuffers", 3);
  EXPECT_EQ(ReadWholeFile(FFile), "[Tollimar.DS.NT]\nNumBuffers=3\n");
  // The copy's name starts with the file's own name and ".damaged-"; what follows is left open, so
  // the test compares only the beginning.
  int kept = 0;
  for (auto& e : std::filesystem::directory_iterator(FFolder.Path()))
    if (e.path().filename().string().rfind("MMDriver.ini.damaged-", 0) == 0) {
      ++kept;
      EXPECT_EQ(ReadWholeFile(e.path().string()), damaged);
    }
  EXPECT_EQ(kept, 1);

  // A folder where the file should be cannot be read: defaults, and writing fails.
  std::string folder = FFolder / "folder.ini";
  std::filesystem::create_directory(folder);
  TIniFile unreadable(folder);
  EXPECT_EQ(unreadable.ReadString("A", "b", "default"), "default");
  EXPECT_THROW(unreadable.WriteString("A", "b", "c"), EIniFileException);
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST_F(IniTest, ReadsWindows1252FilesAndWritesThemBackAsUtf8) {
  // The byte FC is ü in Windows-1252 and is not valid UTF-8, which is how the two can be told
  // apart.
  WriteWholeFile(FFile, "[Genres]\nG1=M\xFCller Schlager\n");
  TIniFile ini(FFile);
  EXPECT_EQ(ini.ReadString("GENRES", "g1", ""), "M\xC3\xBCller Schlager");
  // The file has one encoding, so adding G2 also turns the untouched G1 line into UTF-8.
  ini.WriteString("Genres", "G2", "Caf\xC3\xA9");
  EXPECT_EQ(ReadWholeFile(FFile), "[Genres]\nG1=M\xC3\xBCller Schlager\nG2=Caf\xC3\xA9\n");
}

// A bare name is put into the Windows folder and its letters are made capitals, so "system.ini"
// and "System.Ini" lead to the same file even where the file system minds case.
TEST_F(IniTest, ANameWithoutAFolderIsAFileOfTheWindowsFolder) {
  EXPECT_TRUE(WritePrivateProfileString("Boot", "Shell", "explorer.exe", "SYSTEM.INI"));
  EXPECT_TRUE(std::filesystem::exists(WindowsFolder() + "/SYSTEM.INI"));
  char buffer[64];
  GetPrivateProfileString("boot", "shell", "", buffer, sizeof(buffer), "system.ini");
  EXPECT_STREQ(buffer, "explorer.exe");
  EXPECT_EQ(ProfileFilePath("System.Ini"), WindowsFolder() + "/SYSTEM.INI");
}

TEST_F(IniTest, AMemoryFileWritesOnlyOnUpdate) {
  WriteWholeFile(FFile, Sample);
  {
    TMemIniFile mem(FFile);
    mem.WriteInteger("Tollimar.DS.NT", "NumBuffers", 6);
    mem.EraseSection("Quoted");
    // The disk still holds the old text, while the object itself already answers with the new
    // value.
    EXPECT_EQ(ReadWholeFile(FFile), Sample);
    EXPECT_EQ(mem.ReadInteger("Tollimar.DS.NT", "NumBuffers", 0), 6);
    mem.UpdateFile();
  }
  EXPECT_EQ(Read("Tollimar.DS.NT", "NumBuffers"), "6");
  EXPECT_EQ(Read("Quoted", "Name"), "dflt");
  {
    TMemIniFile mem(FFile);
    // The object goes out of scope without UpdateFile, so the 9 is lost and the file keeps the 6
    // from before.
    mem.WriteInteger("Tollimar.DS.NT", "NumBuffers", 9);
  }
  EXPECT_EQ(Read("Tollimar.DS.NT", "NumBuffers"), "6");
}

}  // namespace
