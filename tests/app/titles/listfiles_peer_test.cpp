// List files: our own, and foreign play lists; played by another tool.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "AppTestSupport.h"
#include "rtl/Classes.h"
#include "rtl/Text.h"
#include "titles/Global.h"
#include "titles/TitleInfo.h"
#include "titles/bpmList.h"
#include "win/Paths.h"
#include "win/Registry.h"

namespace {

using apptest::Quote;

std::string Line(const std::string& Path, int32_t Version = 10, const std::string& Label = "") {
  TAudioFileInfo info;
  info.FileName = Path;
  info.Title = ExtractFileName(Path);
  info.LineVersion = Version;
  info.MediaLabel = Label;
  info.Length = 1000;
  info.EntryID = -1;
  return FileInfoToListLine(info);
}

std::vector<std::string> Paths(TStrings* L) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < L->Count(); ++i) out.push_back(ListLineFileName(L->Strings(i)));
  return out;
}

class ListFiles : public apptest::TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    BPMListClear();
    Music = Folder + "/Music/";
    std::filesystem::create_directories(Music + "Sub");
    for (const char* name : {"a.wav", "b.wav", "Sub/c.wav"})
      ASSERT_EQ(apptest::Run("sox -n -r 8000 -c 1 " + Quote(Music + name) + " synth 0.2 sine 440 2>/dev/null"), 0);
  }
  std::string Music;
};

TEST_F(ListFiles, ForeignPlayLists) {
  // Play lists of other tools (tests/data/app/lists): extended M3U with a Windows
  // relative path and a URL; a byte order mark, LF and paths climbing out; standard PLS;
  // CR alone with upper-case names; UTF-8 ".m3u8"; a NUL byte inside a line.
  struct {
    const char* Name;
    std::vector<std::string> Found;
    int32_t Missing;
  } cases[] = {
      {"ext.m3u", {"a.wav", "Sub/c.wav"}, 1}, {"lf.m3u", {"b.wav", "a.wav"}, 1}, {"pls.pls", {"a.wav", "Sub/c.wav"}, 0},
      {"cr.txt", {"a.wav", "Sub/c.wav"}, 0},  {"u8.m3u8", {"b.wav"}, 1},         {"nul.m3u", {"b.wav"}, 1},
  };
  apptest::CopyTestData("app/lists", Music);
  for (auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TStringList list;
    int32_t missing = 0;
    LoadListFile(&list, Music + c.Name, false, missing, true);
    std::vector<std::string> expected;
    for (auto& f : c.Found) expected.push_back(Music + f);
    EXPECT_EQ(Paths(&list), expected);
    EXPECT_EQ(missing, c.Missing);
  }
  TStringList list;
  int32_t missing = 0;
  EXPECT_FALSE(LoadListFile(&list, Music + "none.m3u", false, missing, true));
  EXPECT_FALSE(LoadListFile(&list, Music + "Sub", false, missing, true));
  WriteWholeFile(Music + "long.m3u", std::string(100000, 'x') + "\n");
  EXPECT_FALSE(LoadListFile(&list, Music + "long.m3u", false, missing, true));
  EXPECT_EQ(std::filesystem::current_path().string().find(Music), std::string::npos) << "the current folder stays";
}

// A title in a folder whose name holds a play list's header ("[Playlist] Summer"), or
// named "NumberOfEntries=...", is a title like any other: in the program's own lists
// (read as the archive reads them too), in M3U and in PLS lists.
TEST_F(ListFiles, TitlesNamedLikeAListHeaderAreKept) {
  const std::string title = Music + "[Playlist] Summer/NumberOfEntries=2.wav";
  std::filesystem::create_directories(Music + "[Playlist] Summer");
  std::filesystem::copy_file(Music + "a.wav", title);
  WriteWholeFile(Music + "own.lst", Line(title) + "\r\n");
  WriteWholeFile(Music + "paths.m3u", "#EXTM3U\n" + title + "\n");
  WriteWholeFile(Music + "pls.pls", "[playlist]\nFile1=" + title + "\nNumberOfEntries=1\nVersion=2\n");
  for (const auto& [name, archive] :
       {std::pair{"own.lst", false}, {"own.lst", true}, {"paths.m3u", false}, {"pls.pls", false}}) {
    SCOPED_TRACE(std::string(name) + (archive ? " as the archive" : ""));
    TStringList list;
    int32_t missing = 0;
    EXPECT_TRUE(LoadListFile(&list, Music + name, archive, missing, true));
    EXPECT_EQ(Paths(&list), std::vector<std::string>{title});
    EXPECT_EQ(missing, 0);
  }
}

// A long foreign list: one file spelled many ways is listed once, thousands of titles
// load without comparing each with all before it, and a list that links to a device
// is refused instead of read without end.
TEST_F(ListFiles, LongListsAndHostileSpellings) {
  constexpr int kTitles = 20000;
  std::string m3u;
  for (int i = 0; i < kTitles; ++i) {
    const std::string name = Music + "t" + std::to_string(i) + ".wav";
    std::filesystem::create_hard_link(Music + "a.wav", name);
    m3u += name + "\n";
  }
  std::filesystem::create_symlink(Music + "b.wav", Music + "link.wav");
  for (const std::string& spelling : {Music + "b.wav", "/proc/self/root" + Music + "b.wav", Music + "./b.wav",
                                      Music + "Sub/../b.wav", Music + "/b.wav", Music + "link.wav"})
    m3u += spelling + "\n";
  WriteWholeFile(Music + "long.m3u", m3u);
  TStringList list;
  int32_t missing = 0;
  ASSERT_TRUE(LoadListFile(&list, Music + "long.m3u", false, missing, true));
  EXPECT_EQ(list.Count(), kTitles + 1);
  // Loaded again into the same list, nothing is added twice.
  LoadListFile(&list, Music + "long.m3u", false, missing, true);
  EXPECT_EQ(list.Count(), kTitles + 1);

  std::filesystem::create_symlink("/dev/zero", Music + "zero.m3u");
  TStringList none;
  EXPECT_FALSE(LoadListFile(&none, Music + "zero.m3u", false, missing, true));
  EXPECT_EQ(none.Count(), 0);
}

// Counts the openings of one folder itself (not of the files in it) while it lives; the
// kernel reports them, read on a thread of its own so that no event is lost.
class TFolderOpenings {
 public:
  explicit TFolderOpenings(const std::string& Folder) {
    Fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    inotify_add_watch(Fd, Folder.c_str(), IN_OPEN);
    Reader = std::thread([this] {
      alignas(inotify_event) char buffer[65536];
      for (bool last = false;;) {
        pollfd p{Fd, POLLIN, 0};
        if (poll(&p, 1, 20) == 0 && last) return;
        last = Stop.load();
        for (ssize_t n; (n = read(Fd, buffer, sizeof buffer)) > 0;)
          for (char* at = buffer; at < buffer + n;) {
            auto* e = reinterpret_cast<inotify_event*>(at);
            if ((e->mask & IN_ISDIR) && e->len == 0) ++Count;
            at += sizeof(inotify_event) + e->len;
          }
      }
    });
  }
  // The openings counted once every event has been read.
  int Finish() {
    Stop = true;
    Reader.join();
    close(Fd);
    return Count;
  }

 private:
  int Fd = -1;
  std::atomic<bool> Stop{false};
  std::atomic<int> Count{0};
  std::thread Reader;
};

// Entries spelled in another case, and entries whose files are gone, in lists of both
// kinds: each folder is read once per list, not once per entry (a folder of many files
// read for each of many entries froze the program for minutes).
TEST_F(ListFiles, OtherSpellingsAndMissingEntriesReadEachFolderOnce) {
  constexpr int kFiles = 3000, kEntries = 1500;
  const std::string big = Folder + "/Big/";
  std::filesystem::create_directories(big);
  auto name = [](const char* Stem, int I) {
    char text[32];
    std::snprintf(text, sizeof text, "%s %04d.wav", Stem, I);
    return std::string(text);
  };
  for (int i = 0; i < kFiles; ++i) std::filesystem::create_hard_link(Music + "a.wav", big + name("Track", i));
  std::string m3u, own;
  for (int i = 0; i < kEntries; ++i) {
    m3u += big + UpperCase(name("Track", i)) + "\n" + big + name("Gone", i) + "\n";
    own += Line(big + name("Lost", i)) + "\r\n";
  }
  WriteWholeFile(Folder + "/spelled.m3u", m3u);
  WriteWholeFile(Folder + "/lost.lst", own);
  // A title missing from its folder is looked for in the music folder too.
  const std::string savedMusic = MP3Path;
  MP3Path = big;

  TStringList list;
  int32_t missing = 0;
  TFolderOpenings spelled(big);
  ASSERT_TRUE(LoadListFile(&list, Folder + "/spelled.m3u", false, missing, true));
  EXPECT_LE(spelled.Finish(), 2);
  ASSERT_EQ(list.Count(), kEntries);
  EXPECT_EQ(ListLineFileName(list.Strings(7)), big + name("Track", 7));
  EXPECT_EQ(missing, kEntries);

  TStringList lost;
  missing = 0;
  TFolderOpenings located(big);
  LoadListFile(&lost, Folder + "/lost.lst", false, missing, false);
  EXPECT_LE(located.Finish(), 2);
  EXPECT_EQ(lost.Count(), 0);
  EXPECT_EQ(missing, kEntries);
  MP3Path = savedMusic;
}

// MPEG titles: reading each one's header looks for its seek table under any spelling, and
// a folder of many titles is read once for the list, not once per title.
TEST_F(ListFiles, MpegTitlesReadTheirFolderOnce) {
  constexpr int kTitles = 400;
  const std::string crate = Folder + "/Crate/";
  std::filesystem::create_directories(crate);
  ASSERT_EQ(apptest::Run("sox -n -r 44100 -c 2 " + Quote(crate + "0.mp3") + " synth 0.5 sine 440 2>/dev/null"), 0);
  std::string m3u = crate + "0.mp3\n";
  for (int i = 1; i < kTitles; ++i) {
    const std::string name = crate + std::to_string(i) + ".mp3";
    std::filesystem::copy_file(crate + "0.mp3", name);
    m3u += name + "\n";
  }
  WriteWholeFile(Folder + "/crate.m3u", m3u);
  TStringList list;
  int32_t missing = 0;
  TFolderOpenings openings(crate);
  const bool loaded = LoadListFile(&list, Folder + "/crate.m3u", false, missing, true);
  EXPECT_LE(openings.Finish(), 2);
  ASSERT_TRUE(loaded);
  ASSERT_EQ(list.Count(), kTitles);
  TAudioFileInfo info;
  ListLineToFileInfo(list.Strings(kTitles - 1), info);
  EXPECT_GT(info.Length, 400) << list.Strings(kTitles - 1);
  // Read in the background, by the workers and by a save that waits for them: each
  // reader reads the folder once, not once per title.
  TStringList filled;
  TFolderOpenings background(crate);
  {
    TListFill fill(&filled);
    ASSERT_TRUE(LoadListFile(&filled, Folder + "/crate.m3u", false, missing, true));
  }
  ASSERT_TRUE(SaveListFile(&filled, Folder + "/saved.lst"));
  EXPECT_LE(background.Finish(), 8);
  ListLineToFileInfo(filled.Strings(kTitles - 1), info);
  EXPECT_GT(info.Length, 400) << filled.Strings(kTitles - 1);
}

// A list loaded as the window and the command server load it: each title listed at once
// under its path, its header read in the background. Once read, the list holds what
// reading every header on the spot gives (the entry ids, new at each reading, aside), and
// what is saved meanwhile is what the finished list saves.
TEST_F(ListFiles, ListsFilledInTheBackgroundHoldWhatReadingOnTheSpotGives) {
  ASSERT_EQ(apptest::Run("sox -n -r 8000 -c 1 " + Quote(Music + "Long One.wav") + " synth 1.5 sine 300 2>/dev/null"),
            0);
  WriteWholeFile(Music + "notes.wav", "no sound in here\n");
  std::filesystem::create_directories(Music + "dir.wav");
  ASSERT_EQ(mkfifo((Music + "pipe.wav").c_str(), 0600), 0);
  std::filesystem::create_symlink(Music + "b.wav", Music + "link.wav");
  const std::vector<std::string> entries = {Music + "Long One.wav",
                                            Music + "notes.wav",
                                            "a.wav",
                                            Music + "missing.wav",
                                            Music + "./Long One.wav",
                                            Music + "link.wav",
                                            "Sub/c.wav",
                                            Music + "dir.wav",
                                            Music + "pipe.wav",
                                            "/proc/self/root" + Music + "a.wav",
                                            Music + "b.wav"};
  std::string m3u, lst;
  for (const std::string& e : entries) {
    m3u += e + "\r\n";
    lst += Line(e[0] == '/' ? e : Music + e) + "\r\n";
  }
  WriteWholeFile(Music + "mixed.m3u", m3u);
  WriteWholeFile(Music + "mixed.lst", lst);
  auto withoutIds = [](TStrings* L) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < L->Count(); ++i) {
      TAudioFileInfo info;
      ListLineToFileInfo(L->Strings(i), info);
      info.EntryID = 0;
      out.push_back(FileInfoToListLine(info));
    }
    return out;
  };
  for (const char* name : {"mixed.m3u", "mixed.lst"}) {
    SCOPED_TRACE(name);
    TStringList onTheSpot, filled, saved, moved, kept;
    int32_t missingOnTheSpot = 0, missing = 0;
    ASSERT_TRUE(LoadListFile(&onTheSpot, Music + name, false, missingOnTheSpot, true));
    ASSERT_EQ(Paths(&onTheSpot), (std::vector<std::string>{Music + "Long One.wav", Music + "a.wav", Music + "link.wav",
                                                           Music + "Sub/c.wav"}));
    for (TStringList* list : {&filled, &saved, &moved, &kept}) {
      TListFill fill(list);
      ASSERT_TRUE(LoadListFile(list, Music + name, false, missing, true));
    }
    // The window reads into a list of its own and hands the lines to the deck's list,
    // behind the line that list holds.
    TStringList handed;
    handed.Add(Line(Music + "b.wav"));
    {
      TStringList scratch;
      {
        TListFill fill(&scratch);
        ASSERT_TRUE(LoadListFile(&scratch, Music + name, false, missing, true));
      }
      handed.AddStrings(&scratch);
      MoveListFill(&scratch, &handed, 1);
    }
    // The text and the pipe are found out by reading them: until then they are listed.
    for (TStringList* list : {&filled, &saved, &moved}) EXPECT_EQ(list->Count(), 6);
    EXPECT_EQ(handed.Count(), 1 + 6);
    EXPECT_EQ(ListLineTitle(filled.Strings(0)), "LONG ONE") << "named from the file until read";
    EXPECT_EQ(ListLineLength(filled.Strings(0)), 0);
    // Lines moved and removed meanwhile: each read line still finds its own. The first
    // changes place with the pipe's, the text's is removed.
    moved.Exchange(0, moved.Count() - 1);
    moved.Delete(1);
    // Saved at the program's end before the reading ends: each title still unread is
    // kept by its path, and the start that loads the list reads it then.
    ASSERT_TRUE(SaveListFile(&kept, Music + "kept.lst", false));
    // Saved before the reading ends: the save waits for what is left of its list.
    ASSERT_TRUE(SaveListFile(&saved, Music + "saved.lst"));
    ASSERT_TRUE(WaitListFill(30000));
    EXPECT_EQ(withoutIds(&filled), withoutIds(&onTheSpot));
    EXPECT_EQ(withoutIds(&saved), withoutIds(&onTheSpot));
    TStringList reread;
    std::string bytes = ReadWholeFile(Music + "saved.lst");
    ASSERT_TRUE(LoadListFile(&reread, Music + "saved.lst", false, missing, false));
    EXPECT_EQ(withoutIds(&reread), withoutIds(&onTheSpot));
    TStringList restarted;
    {
      TListFill fill(&restarted);
      ASSERT_TRUE(LoadListFile(&restarted, Music + "kept.lst", false, missing, false));
    }
    ASSERT_TRUE(WaitListFill(30000));
    EXPECT_EQ(withoutIds(&restarted), withoutIds(&onTheSpot));
    std::vector<std::string> expectMoved = withoutIds(&onTheSpot);
    std::rotate(expectMoved.begin(), expectMoved.begin() + 1, expectMoved.end());
    EXPECT_EQ(withoutIds(&moved), expectMoved);
    std::vector<std::string> expectHanded = withoutIds(&onTheSpot);
    expectHanded.insert(expectHanded.begin(), withoutIds(&handed).front());
    EXPECT_EQ(withoutIds(&handed), expectHanded);
    // Entry ids stay those the lines were listed with.
    for (int32_t i = 0; i < filled.Count(); ++i) EXPECT_NE(ListLineEntryID(filled.Strings(i)), -1);
  }
  // A list that goes away before its titles are read is left alone.
  {
    auto gone = std::make_unique<TStringList>();
    int32_t missing = 0;
    {
      TListFill fill(gone.get());
      LoadListFile(gone.get(), Music + "mixed.m3u", false, missing, true);
    }
    CancelListFill(gone.get());
    gone.reset();
    EXPECT_TRUE(WaitListFill(30000));
  }
}

TEST_F(ListFiles, OwnListsInArchiveAndUserMode) {
  // A line written on Windows: Windows form, upper case, Windows-1252.

  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\" + std::string(DriveMapKey), true));
    reg.WriteString("C", Folder);
  }
  std::string old = Utf8ToWin1252(Line("C:\\MUSIC\\A.WAV"));
  WriteWholeFile(Music + "own.lst", old + "\r\n" + Line(Music + "gone.wav") + "\r\n" +
                                        Line(Music + "gone.wav", 10, "MY CD") + "\r\n" + Line(Music + "b.wav", 11) +
                                        "\r\n" + Line(Music + "b.wav", 8) + "\r\n" + Music + "Sub/c.wav\r\n");
  struct {
    bool Archive, Check;
    int32_t Taken, Missing;
  } modes[] = {{true, false, 4, 2}, {true, true, 3, 3}, {false, false, 4, 2}, {false, true, 3, 3}};
  for (auto& m : modes) {
    TStringList list;
    int32_t missing = 0;
    LoadListFile(&list, Music + "own.lst", m.Archive, missing, m.Check);
    EXPECT_EQ(list.Count(), m.Taken) << m.Archive << m.Check;
    EXPECT_EQ(missing, m.Missing) << m.Archive << m.Check;
    if (list.Count() > 0) {
      EXPECT_EQ(ListLineFileName(list.Strings(0)), Music + "a.wav");
    }
  }
  TStringList list;
  int32_t missing = 0;
  LoadListFile(&list, Music + "own.lst", true, missing, false);
  AssignEntryIds(&list);
  for (int32_t i = 0; i < list.Count(); ++i) EXPECT_NE(ListLineEntryID(list.Strings(i)), -1);
  ASSERT_TRUE(SaveListFile(&list, Music + "copy.lst"));
  TStringList back;
  LoadListFile(&back, Music + "copy.lst", true, missing, false);
  ASSERT_TRUE(SaveListFile(&back, Music + "again.lst"));
  EXPECT_EQ(ReadWholeFile(Music + "again.lst"), ReadWholeFile(Music + "copy.lst")) << ".LST round-trips byte for byte";
  ASSERT_TRUE(SaveListFile(&list, Music + "paths.txt"));
  EXPECT_EQ(ReadWholeFile(Music + "paths.txt").substr(0, Music.size() + 7), Music + "a.wav\r\n");
  TStringList empty;
  EXPECT_FALSE(SaveListFile(&empty, Music + "copy.lst"));
  EXPECT_FALSE(std::filesystem::exists(Music + "copy.lst")) << "an empty list deletes its file";
}

TEST_F(ListFiles, OurPlayListsPlayInAnotherPlayer) {
  for (const char* name : {"a.mp3", "b.mp3"})
    ASSERT_EQ(apptest::Run("lame --quiet " + Quote(Music + "a.wav") + " " + Quote(Music + name)), 0);
  TStringList list;
  list.Add(Line(Music + "a.mp3"));
  list.Add(Line(Music + "b.mp3"));
  for (const char* name : {"list.m3u", "list.m3u8", "list.pls"}) {
    ASSERT_TRUE(SaveListFile(&list, Music + name));
    std::string out = apptest::Output("mpg123 -t -v -@ " + Quote(Music + name) + " 2>&1");
    EXPECT_NE(out.find("a.mp3"), std::string::npos) << name << out;
    EXPECT_NE(out.find("b.mp3"), std::string::npos) << name << out;
  }
  EXPECT_EQ(ReadWholeFile(Music + "list.pls"),
            "[playlist]\r\nFile1=" + Music + "a.mp3\r\nFile2=" + Music + "b.mp3\r\nNumberOfEntries=2\r\nVersion=2\r\n");
}

TEST_F(ListFiles, AFailedSaveKeepsTheOldList) {
  TStringList list;
  for (int i = 0; i < 2000; ++i) list.Add(Line(Music + "a.wav"));
  WriteWholeFile(Music + "keep.lst", "old\r\n");
  pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(SaveListFile(&list, Music + "keep.lst") ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a failed save answers false";
  EXPECT_EQ(ReadWholeFile(Music + "keep.lst"), "old\r\n");
}

}  // namespace
