// Large INI files held in memory.
#include <gtest/gtest.h>

#include <filesystem>

#include "AppTestSupport.h"
#include "rtl/Classes.h"
#include "titles/MMBigIni.h"

namespace {

class BigIni : public apptest::TAppTest {};

// Copies the list into a vector so that one assertion compares count, order and text together, and
// a failure prints both sides.
std::vector<std::string> Lines(TStrings* S) {
  std::vector<std::string> v;
  for (int32_t i = 0; i < S->Count(); ++i) v.push_back(S->Strings(i));
  return v;
}

TEST_F(BigIni, TheDialect) {
  // The input mixes CRLF, LF and a lone CR as line ends. "lost=1" stands before the first header
  // and so belongs to no section; the \x1A line and the empty one must leave no trace in the
  // values of A.
  WriteWholeFile(Path("a.ini"),
                 "lost=1\r\n[A]\r\nx=1\r\n\x1A\r\n\r\n[B] \r\ny= 2 \nkeyonly\r[a]\r\nx=2\r\nz=3\r\n[C\r\n[]\r\nq=\r\n");
  TBigIniFile ini(Path("a.ini"));
  TStringList sections;
  ini.ReadSections(&sections);
  // "[C" lacks its closing bracket and opens no section; it falls among the dropped lines of the
  // second [a]. "[]" does open one, under an empty name.
  EXPECT_EQ(Lines(&sections), (std::vector<std::string>{"A", ""})) << "duplicate sections merged, the first kept";
  EXPECT_EQ(ini.ReadString("a", "x", "none"), "1");
  EXPECT_EQ(ini.ReadString("A", "z", "none"), "none") << "the later duplicate's lines are dropped";
  EXPECT_EQ(ini.ReadString("A", "lost", "none"), "none");
  // "[B] " has a blank after the bracket: an ordinary line of the section above.
  TStringList values;
  ini.ReadSectionValues("A", &values);
  EXPECT_EQ(Lines(&values), (std::vector<std::string>{"x=1", "[B] ", "y= 2 ", "keyonly"}));
  EXPECT_EQ(ini.ReadString("A", "Y", ""), " 2 ") << "keys ignore case, values are not trimmed";
  // A key that is present with nothing after "=" yields its empty value; the default "d" is for
  // absent keys.
  EXPECT_EQ(ini.ReadString("", "q", "d"), "");
  EXPECT_FALSE(ini.Modified()) << "opening clears the change a merge made";
}

TEST_F(BigIni, IntegersAndBooleans) {
  WriteWholeFile(Path("n.ini"),
                 "[N]\r\nhex=0x1F\r\ndollar=$1F\r\ndec=31\r\nword=abc\r\nbare=0x\r\nbig=4294967296\r\nb=7\r\n");
  TBigIniFile ini(Path("n.ini"));
  // Both hexadecimal prefixes are read: 0x1F and $1F are 16 + 15 = 31.
  for (const char* key : {"hex", "dollar", "dec"}) EXPECT_EQ(ini.ReadInteger("N", key, -1), 31) << key;
  // 4294967296 is 2^32, one more than 32 bits can hold; it gives the default instead of wrapping
  // round to 0. A prefix without digits counts as no number too.
  for (const char* key : {"word", "bare", "big", "missing"}) EXPECT_EQ(ini.ReadInteger("N", key, -1), -1) << key;
  // Any number but zero is meant to read as true, here 7, while text that is no number falls back
  // to the default.
  EXPECT_TRUE(ini.ReadBool("N", "b", false));
  EXPECT_FALSE(ini.ReadBool("N", "word", false));
}

TEST_F(BigIni, WritesOnlyWhatChanged) {
  WriteWholeFile(Path("w.ini"), "[S]\r\nk=v\r\n");
  // Taken before the file is opened, so that a rewrite with identical bytes would still show as a
  // newer time.
  auto before = std::filesystem::last_write_time(Path("w.ini"));
  {
    TBigIniFile ini(Path("w.ini"));
    ini.WriteString("S", "k", "v");
    EXPECT_FALSE(ini.Modified());
    ini.WriteString("", "", "");  // writes only when modified
  }
  EXPECT_EQ(std::filesystem::last_write_time(Path("w.ini")), before);
  {
    TBigIniFile ini(Path("w.ini"));
    // Values are compared with case, unlike keys: "v" to "V" is a change and must be saved.
    ini.WriteString("S", "k", "V");
    ini.WriteInteger("T", "n", -5);
    ini.WriteBool("T", "b", true);
    ini.WriteString("Empty", "k", "v");
    // Removing the last key keeps the section, so [Empty] is still written as a bare header.
    ini.DeleteKey("Empty", "k");
    // Deleting from a section that does not exist creates it, which is why [Nowhere] appears in
    // the expected text.
    ini.DeleteKey("Nowhere", "x");
  }
  // Sections come out in the order they were first named, each closed by an empty line, the last
  // one included.
  EXPECT_EQ(ReadWholeFile(Path("w.ini")),
            "[S]\r\nk=V\r\n\r\n[T]\r\nn=-5\r\nb=1\r\n\r\n[Empty]\r\n\r\n[Nowhere]\r\n\r\n");
  TBigIniFile ini(Path("w.ini"));
  ini.EraseSection("T");
  ini.WriteString("S", "", "x");  // an empty key erases the section
  TStringList sections;
  ini.ReadSections(&sections);
  EXPECT_EQ(Lines(&sections), (std::vector<std::string>{"Empty", "Nowhere"}));
}

TEST_F(BigIni, DuplicateSectionsAskTheHandler) {
  WriteWholeFile(Path("d.ini"), "[A]\r\nx=1\r\n[B]\r\ny=1\r\n[a]\r\nx=2\r\n[b]\r\ny=2\r\n");
  struct THandler {
    std::vector<std::string> Asked;
    // Called once for each repeated header with the lines of both sections. True keeps the earlier
    // lines, false the later ones; Name has the spelling of the first header, "A" and not "a".
    bool Ask(const std::string& Name, TStringList* Earlier, TStringList* Later) {
      Asked.push_back(Name + ":" + Earlier->Strings(0) + ">" + Later->Strings(0));
      return Name == "A";  // keep the first A, the later b
    }
  } handler;
  TBigIniFile ini("");
  // Set before LoadFromFile, because duplicates are settled while loading; a constructor given the
  // path would have loaded the file before a handler could be attached.
  ini.OnDuplicateSection = TDuplicateSectionEvent(&handler, &THandler::Ask);
  ini.LoadFromFile(Path("d.ini"));
  EXPECT_EQ(handler.Asked, (std::vector<std::string>{"A:x=1>x=2", "B:y=1>y=2"}));
  EXPECT_EQ(ini.ReadString("A", "x", ""), "1");
  EXPECT_EQ(ini.ReadString("B", "y", ""), "2");
}

TEST_F(BigIni, ReadOnlyFilesAreMadeWritableAndErrorsRaise) {
  WriteWholeFile(Path("ro.ini"), "[S]\r\nk=1\r\n");
  std::filesystem::permissions(Path("ro.ini"), std::filesystem::perms::owner_read);
  {
    TBigIniFile ini(Path("ro.ini"));
    ini.WriteString("S", "k", "2");
    ini.UpdateFile();
  }
  // The file is written anew from memory, hence the empty line at the end that the input did not
  // have.
  EXPECT_EQ(ReadWholeFile(Path("ro.ini")), "[S]\r\nk=2\r\n\r\n");

  std::filesystem::create_directories(Path("folder.ini"));
  try {
    // The constructor reads the file, so the error is raised here and FAIL is reached only if
    // opening a folder succeeds.
    TBigIniFile ini(Path("folder.ini"));
    FAIL() << "a folder is no INI file";
  } catch (const EInOutError& e) {
    EXPECT_NE(e.ErrorCode, 0);
  }
  // A file that does not exist opens as an empty one; the missing parent folder matters only when
  // writing. The object is destroyed while still modified, so a write that fails then must not
  // throw out of the destructor.
  TBigIniFile missing(Path("none/x.ini"));
  missing.WriteString("S", "k", "v");
  EXPECT_THROW(missing.UpdateFile(), EInOutError);
  EXPECT_TRUE(missing.Modified()) << "a failed write keeps the change";
}

TEST_F(BigIni, Windows1252FilesReadAsText) {
  // \xFC, \xDF and \xE4 are ü, ß and ä in Windows-1252. The literal is split because the "e" after
  // \xDF would otherwise be read as another hexadecimal digit.
  WriteWholeFile(Path("c.ini"),
                 "[Gr\xFC\xDF"
                 "e]\r\nk=\xE4\r\n");
  TBigIniFile ini(Path("c.ini"));
  // Ignoring case does not turn ß into SS: the names differ in length and stay different sections.
  EXPECT_EQ(ini.ReadString("GRÜSSE", "k", "?"), "?");
  EXPECT_EQ(ini.ReadString("grüße", "k", "?"), "ä");
}
}  // namespace
