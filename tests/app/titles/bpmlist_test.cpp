// The tempo list.
#include <gtest/gtest.h>

#include <filesystem>

#include "AppTestSupport.h"
#include "TempoTestSupport.h"
#include "titles/TitleInfo.h"
#include "titles/bpmList.h"

namespace {

// Exercises the process-wide tempo list through its life: BPMListInit reads the files in
// LocalDataPath, BPMListLookup fills in a title's tempo, BPMListAdd stores one and BPMListDone
// writes the list back. Files have to be in place before BPMListInit, and running Done and Init
// again shows what really went through the disk. The list outlives a single test, so SetUp and
// TearDown both empty it.
class TempoList : public apptest::TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    BPMListClear();
  }
  void TearDown() override {
    BPMListClear();
    TAppTest::TearDown();
  }
  static TAudioFileInfo Title(const std::string& Artist, const std::string& Title, const std::string& Version,
                              float BPM = 0) {
    TAudioFileInfo info;
    info.Artist = Artist;
    info.Title = Title;
    info.Version = Version;
    info.BPM = BPM;
    return info;
  }
  // A tempo-list file of plain lines, scrambled as the system stores them.
  void WriteList(const std::string& Name, const std::vector<std::string>& Plain) {
    std::string bytes;
    // Each line is scrambled alone and the CR LF is added plain, so a reader has to tell real line
    // ends from scrambled bytes of the same value.
    for (const std::string& line : Plain) bytes += ScrambleBPMListLine(line) + "\r\n";
    WriteWholeFile(LocalDataPath + Name, bytes);
  }
};

TEST_F(TempoList, ScramblingIsItsOwnInverse) {
  // The expected values fit 201 minus the byte, with the order reversed: c (99) becomes 102, which
  // is f, and comes first. Byte 188 below gives 201 - 188 = 13, a CR.
  EXPECT_EQ(ScrambleBPMListLine("abc"), "fgh");
  EXPECT_EQ(ScrambleBPMListLine("fgh"), "abc");
  std::string every;
  for (int b = 0; b < 256; ++b) every += char(b);
  EXPECT_EQ(ScrambleBPMListLine(ScrambleBPMListLine(every)), every);
  EXPECT_EQ(ScrambleBPMListLine(std::string(1, char(188))), "\r");
}

TEST_F(TempoList, FilesAndLookups) {
  // Files as the system stores them (tests/data/app/tempo), scrambled: BPMList.csv holds
  // "ARTIST;SONG;EXTENDED;120.00", "A;B;C;127,5", "A;B;C;abc", an empty line,
  // "SHORT;99.50" and "OTHER;TUNE;;100.00"; BPMList.imp "other;tune;;101.25".
  apptest::CopyTestData("app/tempo", LocalDataPath);
  BPMListInit();
  // Three keys are left, ARTIST, SHORT and OTHER: the .imp line replaces OTHER's tempo instead of
  // adding a fourth.
  EXPECT_EQ(apptest::SavedTempoLines().size(), 3u) << "127,5 and letters are no tempo";
  TAudioFileInfo exact = Title("Other", "Tune", "");
  BPMListLookup(exact);
  EXPECT_FLOAT_EQ(exact.BPM, 101.25f) << "the .imp entry overrides the .csv one";
  TAudioFileInfo partial = Title("ARTIST", "Song (Radio Edit)", "");
  // The bracket does not count and the version need not match: ARTIST and SONG are enough to find
  // the entry stored as EXTENDED.
  BPMListLookup(partial);
  EXPECT_FLOAT_EQ(partial.BPM, 120);
  TAudioFileInfo cd = Title("ARTIST", "Track 05", "", 0);
  BPMListLookup(cd);
  EXPECT_EQ(cd.BPM, 0);
  BPMListAdd(Title("X", "Track 05", "", 99));
  BPMListAdd(Title("new", "one", "", 0));
  EXPECT_EQ(apptest::SavedTempoLines().size(), 3u) << "CD tracks and tempo 0 are not added";
  BPMListDone();
  BPMListInit();
  TAudioFileInfo again = Title("OTHER", "TUNE", "");
  BPMListLookup(again);
  EXPECT_FLOAT_EQ(again.BPM, 101.25f) << "the replaced tempo was written back";
  // The lookup above would also succeed if the .imp file were read again, so the .csv itself is
  // searched for the new line.
  EXPECT_NE(ReadWholeFile(LocalDataPath + "BPMList.csv").find(ScrambleBPMListLine("OTHER;TUNE;;101.25")),
            std::string::npos);
  BPMListDone();
}

TEST_F(TempoList, KeysWithLineEndBytesSurvive) {
  BPMListInit();
  // In UTF-8 these signs end in the bytes BC, BF and AF, so this form too holds CR, LF and Ctrl-Z
  // once scrambled.
  BPMListAdd(Title("¼ BAND", "¿QUÉ?", "¯", 128.5f));
  BPMListAdd(Title("PLAIN", "SONG", "", 90));
  BPMListDone();
  BPMListInit();
  TAudioFileInfo back = Title("¼ BAND", "¿QUÉ?", "¯");
  BPMListLookup(back);
  EXPECT_FLOAT_EQ(back.BPM, 128.5f);
  EXPECT_EQ(apptest::SavedTempoLines().size(), 2u);
  BPMListDone();
  // The Windows form, in Windows-1252: ¼ scrambles to CR, ¿ to LF, ¯ to Ctrl-Z.
  WriteList("BPMList.csv", {"\xBC;\xBF;\xAF;77.00"});
  BPMListInit();
  TAudioFileInfo old = Title("¼", "¿", "¯");
  BPMListLookup(old);
  EXPECT_FLOAT_EQ(old.BPM, 77);
  BPMListDone();
}

TEST_F(TempoList, AnEmptyListDeletesItsFileAndAnUnreadableOneIsKept) {
  WriteList("BPMList.csv", {"A;B;C;1.00"});
  BPMListInit();
  BPMListClear();
  BPMListDone();
  EXPECT_FALSE(std::filesystem::exists(LocalDataPath + "BPMList.csv"));

  // The path is free only because the empty list has deleted its file. The folder is empty, so a
  // plain delete could remove it: that it survives shows BPMListDone leaves an unreadable path
  // alone.
  std::filesystem::create_directories(LocalDataPath + "BPMList.csv");
  BPMListInit();
  BPMListAdd(Title("A", "B", "C", 100));
  BPMListDone();
  EXPECT_TRUE(std::filesystem::is_directory(LocalDataPath + "BPMList.csv"));
  EXPECT_TRUE(Logged("could not be read at start"));
}

// A title without artist and title is known by its file's name: one untitled title's
// tempo goes to no other untitled title, only to the same name met again (another folder,
// another format). Entries that older runs stored under the empty key stay in the file.
TEST_F(TempoList, UntitledTitlesAreKnownByTheirFilesName) {
  WriteList("BPMList.csv", {";;;99.00", "ART;SONG;;130.00"});
  BPMListInit();
  auto Untitled = [](const std::string& File, float BPM = 0) {
    TAudioFileInfo info = Title("", "", "", BPM);
    info.FileName = File;
    return info;
  };
  BPMListAdd(Untitled("/music/set/intro.wav", 120));
  BPMListAdd(Untitled("", 80));
  struct Case {
    TAudioFileInfo Info;
    float BPM;
    const char* What;
  } Cases[] = {
      {Untitled("/music/set/intro.wav"), 120, "the saved title"},
      {Untitled("/other/INTRO.mp3"), 120, "the same name elsewhere"},
      {Untitled("D:\\CD1\\INTRO.WAV"), 120, "a list path in the Windows form"},
      {Untitled("/music/set/outro.wav"), 0, "another untitled title"},
      {Untitled(""), 0, "no name at all"},
      {Title("ART", "SONG", ""), 130, "a named title"},
      {Title("NEW", "TUNE", ""), 0, "a named title never saved"},
  };
  for (Case& C : Cases) {
    BPMListLookup(C.Info);
    EXPECT_FLOAT_EQ(C.Info.BPM, C.BPM) << C.What;
  }
  // The file's two lines and INTRO make three; the 80 added without a name is not among them.
  EXPECT_EQ(apptest::SavedTempoLines().size(), 3u) << "nothing stored without a name";
  BPMListDone();
  BPMListInit();
  TAudioFileInfo again = Untitled("/x/intro.flac");
  BPMListLookup(again);
  EXPECT_FLOAT_EQ(again.BPM, 120) << "written and read back";
  EXPECT_EQ(apptest::SavedTempoLines().size(), 3u) << "the old empty key is kept";
  BPMListDone();
}

TEST_F(TempoList, StripBracketSuffix) {
  // Everything from the bracket on goes, the last semicolon included, and so does the space before
  // it.
  EXPECT_EQ(StripBracketSuffix("A;SONG (RADIO EDIT);"), "A;SONG");
  EXPECT_EQ(StripBracketSuffix("A;SONG(X)"), "A;SONG");
  EXPECT_EQ(StripBracketSuffix("PLAIN"), "PLAIN");
}

}  // namespace
