// The lists' entry tools: the tempo counter and the wave editor on one entry, measuring
// levels for normalising (the list's entries and the whole group tree), and decoding the
// MP3 entries. A changed title reaches every list, tree and deck that holds it.
#include <gtest/gtest.h>

#include "ListsTestSupport.h"
#include "app/titles/AppTestSupport.h"
#include "titles/Settings.h"
#include "titles/users.h"

namespace {

// The window's tools as the tests answer them.
class TToolHost : public TRecordingListHost {
 public:
  // Media and TempoOk decide how far a tempo count gets. The tests switch them between clicks, so
  // one host plays the missing medium, the cancelled counter and the successful count.
  bool Media = true;
  bool TempoOk = true;
  float Tempo = 128;
  std::vector<std::string> Counted;
  bool CheckMediaPresent(TAudioFileInfo&) override { return Media; }
  // The call is recorded before the outcome is decided, so a cancelled count appears in Counted
  // too. Only a successful one writes the tempo into Info.
  bool CountTempo(TAudioFileInfo& Info) override {
    Counted.push_back(Info.FileName);
    if (TempoOk) Info.BPM = Tempo;
    return TempoOk;
  }
  std::vector<std::string> CutterRuns;
  // Sets fixed marks that differ from the 0 an unedited title has as its start, so a test can tell
  // an edited line by its start position alone.
  bool OpenInCutter(TAudioFileInfo& Info) override {
    CutterRuns.push_back(Info.FileName);
    Info.StartPos = 1500;
    Info.EndPos = 9000;
    return true;
  }
  std::vector<std::string> Measured;
  std::vector<TTitleLevels> Answers;
  // Answers are matched to the lines by position, up to the shorter of the two vectors. Entries
  // past the last answer keep what the caller put there, and an empty answer stands for a title
  // that could not be measured.
  void MeasureLevels(const std::vector<std::string>& Lines, std::vector<TTitleLevels>& Levels) override {
    Measured = Lines;
    for (size_t i = 0; i < Levels.size() && i < Answers.size(); ++i) Levels[i] = Answers[i];
  }
  std::vector<std::string> Decoded;
  std::string DecodeFolder;
  // File names pile up over several calls while the folder is overwritten, so a test that decodes
  // twice has to clear Decoded in between.
  void DecodeTitles(const std::vector<std::string>& Lines, const std::string& Folder) override {
    for (const std::string& l : Lines) Decoded.push_back(ListLineFileName(l));
    DecodeFolder = Folder;
  }
};

// Builds a list line the way the program does, through FileInfoToListLine. The level defaults of
// -1 mean not yet measured, which is what the normalising tests start from.
std::string Title(const std::string& Path, int32_t Length, const std::string& Type = "MP3", int32_t Peak = -1,
                  int32_t Average = -1, int32_t Silence = -1) {
  TAudioFileInfo info;
  info.FileName = Path;
  info.Length = Length;
  info.FileType = Type;
  info.PeakLevel = Peak;
  info.AverageLevel = Average;
  info.SilenceStart = Silence;
  return FileInfoToListLine(info);
}

// AppSettings is global and the normalising tool writes level ranges into it, so it is reset both
// before and after each test. Both tool rights are granted here, and a test that wants a refusal
// withdraws one itself.
class ListActionsTest : public apptest::TAppTest {
 protected:
  TToolHost Host;
  // Lists keeps working on Host, so Host must be declared first: it is then built before Lists and
  // destroyed after it.
  TMainLists Lists{Host};
  void SetUp() override {
    apptest::TAppTest::SetUp();
    AppSettings = TAppSettings();
    Host.Rights = {{urFileEditor, true}, {urTempoCounter, true}};
  }
  void TearDown() override {
    AppSettings = TAppSettings();
    apptest::TAppTest::TearDown();
  }
};

TEST_F(ListActionsTest, ACountedTempoReachesEveryCopyOfTheTitleAndNoOtherTitle) {
  // Both files are called 01.mp3 and differ only in their folder, so matching by bare file name
  // would change the wrong title.
  const std::string same = Title("/music/a/01.mp3", 200000), other = Title("/music/b/01.mp3", 90000);
  Host.FileList.Fill({same, other});
  Host.Deck1.Fill({other, same});
  Host.DeckLines[0] = same;
  TStringList* group = Host.Trees.FindOrAddGroup("ROCK");
  group->Add(same);
  group->Add(other);

  struct Case {
    const char* Name;
    bool Right, Media, Ok;
    bool Changes;
  };
  // The lines are not refilled between the cases, so the order matters: the three that must leave
  // the tempo at 0 come first, and the one that writes 128 comes last.
  const Case cases[] = {
      {"no right", false, true, true, false},
      {"medium missing", true, false, true, false},
      {"counter cancelled", true, true, false, false},
      {"counted", true, true, true, true},
  };
  for (const Case& c : cases) {
    Host.Rights[urTempoCounter] = c.Right;
    Host.Media = c.Media;
    Host.TempoOk = c.Ok;
    // Switched on again for each case, so that every round starts with a running monitor whatever
    // the round before did to it.
    Host.MonitorOn = true;
    Host.Calls.clear();
    Lists.menBPMCountClick(&Host.FileList, 0);
    const float want = c.Changes ? 128 : 0;
    EXPECT_EQ(ListLineBPM(Host.FileList.Lines.Strings(0)), want) << c.Name;
    EXPECT_EQ(ListLineBPM(Host.Deck1.Lines.Strings(1)), want) << c.Name << ": the deck list's copy";
    EXPECT_EQ(ListLineBPM(group->Strings(0)), want) << c.Name << ": the group's copy";
    EXPECT_EQ(ListLineBPM(Host.DeckLines[0]), want) << c.Name << ": the deck's title";
    EXPECT_EQ(ListLineBPM(Host.FileList.Lines.Strings(1)), 0) << c.Name << ": another title of the same name";
    EXPECT_EQ(ListLineBPM(group->Strings(1)), 0) << c.Name;
    const bool stopped = std::find(Host.Calls.begin(), Host.Calls.end(), "StopMonitor") != Host.Calls.end();
    // The expected value is the right alone, not the medium: with the medium missing the monitor
    // is stopped all the same, and only then is the count given up.
    EXPECT_EQ(stopped, c.Right) << c.Name << ": the monitor stops before the counter opens";
  }
  // The two runs are the cancelled and the successful case. The other two end before CountTempo is
  // called.
  EXPECT_EQ(Host.Counted.size(), 2u) << "the counter opens only with the right and the medium";
}

TEST_F(ListActionsTest, TheWaveEditorsChangesGoBackIntoTheListAndTheDeckLoadsThemAgain) {
  const std::string a = Title("/m/a.mp3", 60000), b = Title("/m/b.mp3", 60000);
  // Rows 0 and 1 are editable MP3 titles, row 2 is a CD track and row 3 a WMA file. The refusals
  // further down address them by these numbers.
  Host.Deck1.Fill({a, b, Title("/cd/Track01.cda", 60000, "CDA"), Title("/m/c.wma", 60000, "WMA")});
  Host.Deck1.Select({1});
  Host.DeckLines[0] = b;
  Lists.menEditFileClick(&Host.Deck1, 1);
  ASSERT_EQ(Host.CutterRuns.size(), 1u);
  EXPECT_EQ(ListLineStartPos(Host.Deck1.Lines.Strings(1)), 1500);
  EXPECT_EQ(ListLineEndPos(Host.Deck1.Lines.Strings(1)), 9000);
  EXPECT_EQ(Host.Deck1.SelectedIndexes(), std::vector<int32_t>{1}) << "the selection stays";
  EXPECT_NE(std::find(Host.Calls.begin(), Host.Calls.end(), "StopPlayer 0"), Host.Calls.end());
  ASSERT_FALSE(Host.Loaded.empty()) << "the deck that held it loads it again";
  // The line handed to the deck must already carry the new start, so the list entry has to be
  // rewritten before the deck loads it.
  EXPECT_EQ(ListLineStartPos(Host.Loaded.back().second), 1500);
  EXPECT_EQ(ListLineStartPos(Host.Deck1.Lines.Strings(0)), 0) << "other entries stay";

  // CD tracks, WMA files and users without the right get no editor.
  Host.CutterRuns.clear();
  Lists.menEditFileClick(&Host.Deck1, 2);
  Lists.menEditFileClick(&Host.Deck1, 3);
  // Row 0 is an ordinary MP3 title, so the missing right is the only reason left to refuse it.
  Host.Rights[urFileEditor] = false;
  Lists.menEditFileClick(&Host.Deck1, 0);
  Lists.menEditFileClick(&Host.Deck1, 7);
  EXPECT_TRUE(Host.CutterRuns.empty());
}

TEST_F(ListActionsTest, MeasuredLevelsReachTheListsUntilAnAbort) {
  // Only b comes with levels. It is also the title that gets the empty answer, which shows that a
  // failed measurement does not overwrite older values with -1.
  const std::string a = Title("/m/a.mp3", 200000), b = Title("/m/b.mp3", 200000, "MP3", 9000, 2000, 190000),
                    c = Title("/m/c.mp3", 200000);
  Host.FileList.Fill({a, b, c});
  Host.Deck2.Fill({c});
  Host.FileList.Select({0, 1, 2});
  // The first title measured, the second not, the third measured.
  Host.Answers = {{20000, 3000, 170000}, {}, {18000, 2500, 160000}};
  Lists.menListNormalizeClick(&Host.FileList, 0);
  ASSERT_EQ(Host.Measured.size(), 3u) << "the list's tool measures every selected title";
  EXPECT_EQ(ListLinePeakLevel(Host.FileList.Lines.Strings(0)), 20000);
  EXPECT_EQ(ListLineAverageLevel(Host.FileList.Lines.Strings(0)), 3000);
  EXPECT_EQ(ListLineSilenceStart(Host.FileList.Lines.Strings(0)), 170000);
  EXPECT_EQ(ListLinePeakLevel(Host.FileList.Lines.Strings(1)), 9000) << "a title not measured keeps its levels";
  EXPECT_EQ(ListLinePeakLevel(Host.Deck2.Lines.Strings(0)), 18000) << "the deck list's copy";
  // Progress is reported per updated title, not per selected one, so b has no step here. The abort
  // below relies on that count.
  EXPECT_EQ(Host.Progress, (std::vector<std::string>{"Updating: a.mp3", "Updating: c.mp3"}));
  EXPECT_EQ(Host.FileList.Updates, 0);

  // An abort keeps the levels taken before it.
  Host.FileList.Fill({a, b, c});
  Host.FileList.Select({0, 1, 2});
  // AbortAfter counts progress steps, so the steps of the first run must go. The first step is
  // then a's and the second c's, and the abort at step 2 leaves a with 20000 and c at -1.
  Host.Progress.clear();
  Host.AbortAfter = 2;
  Lists.menListNormalizeClick(&Host.FileList, 0);
  EXPECT_EQ(ListLinePeakLevel(Host.FileList.Lines.Strings(0)), 20000);
  EXPECT_EQ(ListLinePeakLevel(Host.FileList.Lines.Strings(2)), -1);
}

TEST_F(ListActionsTest, TheGroupTreesToolMeasuresOnlyUnmeasuredTitlesAndSetsTheRange) {
  // The 3-minute title without an average is measured again, the 50-second one is not.
  const std::string longer = Title("/m/long.mp3", 180000, "MP3", 20000, -1, 170000),
                    shorter = Title("/m/short.mp3", 50000, "MP3", 20000, -1, 40000),
                    fresh = Title("/m/new.mp3", 120000);
  TStringList* rock = Host.Trees.FindOrAddGroup("ROCK");
  rock->Add(longer);
  rock->Add(shorter);
  Host.Trees.FindOrAddGroup("POP")->Add(fresh);
  // Two answers for three titles, because the short one is never sent: the first goes to the long
  // title, the second to the new one.
  Host.Answers = {{21000, 4000, 171000}, {12000, 1000, 110000}};
  Lists.menGroupsNormalizeClick();
  EXPECT_EQ(Host.Measured, (std::vector<std::string>{longer, fresh}));
  // The range over the titles with a peak and an average, as they stand afterwards.
  EXPECT_EQ(AppSettings.MinLinPeak, 12000);
  EXPECT_EQ(AppSettings.MaxLinPeak, 21000);
  // The short title still has an average of -1. If it were counted, the minimum would be -1
  // instead of the new title's 1000.
  EXPECT_EQ(AppSettings.MinRmsPeak, 1000);
  EXPECT_EQ(AppSettings.MaxRmsPeak, 4000);
  EXPECT_TRUE(Host.Trees.ArchiveTreeStale);

  // Nothing measured: the empty range.
  Host.Trees.ClearGroupTree(liGroupTree, false);
  Host.Trees.FindOrAddGroup("EMPTY")->Add(Title("/m/x.mp3", 120000));
  // Without answers the title keeps its -1 levels, so no title can contribute to the range.
  Host.Answers.clear();
  Lists.menGroupsNormalizeClick();
  // An empty range has its minimum above its maximum, which no measured title could produce.
  EXPECT_EQ(AppSettings.MinRmsPeak, 32768);
  EXPECT_EQ(AppSettings.MaxRmsPeak, -32768);
  EXPECT_EQ(AppSettings.MinLinPeak, 32768);
  EXPECT_EQ(AppSettings.MaxLinPeak, -32768);
}

TEST_F(ListActionsTest, DecodingTakesTheMpegEntriesIntoTheChosenFolder) {
  // The MP2 entry shows that the filter takes more than the MP3 type, and the wave between the two
  // must drop out without disturbing their order.
  Host.FileList.Fill({Title("/m/a.mp3", 1000), Title("/m/b.wav", 1000, "WAV"), Title("/m/c.mp2", 1000, "MP2")});
  Host.FileList.Select({0, 1, 2});
  Host.DialogFolder = "/out";
  Host.DialogOk = false;
  Lists.menListDecodeMP3Click(&Host.FileList, 0);
  EXPECT_TRUE(Host.Decoded.empty()) << "Cancel decodes nothing";
  Host.DialogOk = true;
  Lists.menListDecodeMP3Click(&Host.FileList, 0);
  EXPECT_EQ(Host.Decoded, (std::vector<std::string>{"/m/a.mp3", "/m/c.mp2"}));
  // The dialog returned the folder without a closing slash. The tool adds it before passing the
  // folder on.
  EXPECT_EQ(Host.DecodeFolder, "/out/");
  // A wave entry alone: no folder is asked for.
  Host.Decoded.clear();
  Host.DialogFolder.clear();
  // With the selection empty, the command falls back to the row passed with the click, here the
  // wave in row 1.
  Host.FileList.Select({});
  Lists.menListDecodeMP3Click(&Host.FileList, 1);
  EXPECT_TRUE(Host.Decoded.empty());
}

}  // namespace
