// Between the user's processes: the single-instance guard, the debug log window and
// the workstations of a shared data folder, each with real second processes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "AppTestSupport.h"
#include "ChildProcess.h"
#include "rtl/Classes.h"
#include "titles/Global.h"
#include "titles/MMBigIni.h"
#include "titles/MMDebug.h"
#include "titles/Notify.h"
#include "win/Shared.h"
#include "win/Sync.h"
#include "win/Windows.h"

namespace {

// The helper program with its arguments.
class TChild : public apptest::TChildProcess {
 public:
  explicit TChild(std::vector<std::string> Args, const std::string& Stdout = "")
      : TChildProcess(MM_APP_HELPER, std::move(Args), Stdout) {}
};

using apptest::WaitFor;

class Processes : public apptest::TAppTest {
 protected:
  // Environment variables are inherited when a child starts, so the runtime folder is set before
  // any test body runs. A folder of its own keeps the test's shared names apart from those of
  // other runs.
  void SetUp() override {
    TAppTest::SetUp();
    setenv("MM_RUNTIME_DIR", Path("run").c_str(), 1);
  }
  // The environment belongs to the whole test process and would leak into the next test. Clearing
  // all three here also covers tests that stop early at an ASSERT.
  void TearDown() override {
    unsetenv("MM_RUNTIME_DIR");
    unsetenv("MM_COMPUTER_NAME");
    unsetenv("MM_MOUNT_TABLE");
    TAppTest::TearDown();
  }
};

TEST_F(Processes, NamesAndAtomsAreShared) {
  HANDLE mine = CreateSemaphore(nullptr, 0, 1, "Shared Name");
  EXPECT_NE(GetLastError(), ERROR_ALREADY_EXISTS);
  // An existing name still returns a usable handle; only GetLastError tells the difference, so it
  // is read before another call can change it. The other spelling shows that case is ignored.
  HANDLE again = CreateSemaphore(nullptr, 0, 1, "shared name");
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS) << "one object per name in a process";
  CloseHandle(again);
  // Both handles have to be closed before the name is free again.
  CloseHandle(mine);
  HANDLE fresh = CreateSemaphore(nullptr, 0, 1, "Shared Name");
  EXPECT_NE(GetLastError(), ERROR_ALREADY_EXISTS) << "the name went with its last handle";
  CloseHandle(fresh);

  EXPECT_EQ(GlobalAddAtom(std::string(256, 'a').c_str()), 0) << "a longer name is refused, never cut";
  std::string umlauts;
  // 255 times "ä" makes 510 bytes in UTF-8, so the limit has to count characters and not bytes.
  for (int i = 0; i < 255; ++i) umlauts += "\xC3\xA4";
  ATOM wide = GlobalAddAtom(umlauts.c_str());
  ASSERT_GE(wide, 0xC000) << "255 characters of two bytes each are taken whole";
  char whole[600] = {};
  EXPECT_EQ(GlobalGetAtomName(wide, whole, sizeof whole), 510u);
  EXPECT_EQ(std::string(whole), umlauts);
  GlobalDeleteAtom(wide);
  std::string name(255, 'a');
  ATOM atom = GlobalAddAtom(name.c_str());
  // Atoms made from strings start at 0xC000; 0 means failure.
  ASSERT_GE(atom, 0xC000);
  char back[300] = {};
  EXPECT_EQ(GlobalGetAtomName(atom, back, sizeof back), 255u);
  // Adding the same name again returns the same atom and raises its count to two, hence the two
  // deletes below.
  EXPECT_EQ(GlobalAddAtom(std::string(255, 'A').c_str()), atom) << "names ignore case";
  EXPECT_EQ(GlobalFindAtom(std::string(255, 'a').c_str()), atom);
  GlobalDeleteAtom(atom);
  EXPECT_EQ(GlobalFindAtom(std::string(255, 'a').c_str()), atom) << "counted: one reference left";
  GlobalDeleteAtom(atom);
  EXPECT_EQ(GlobalFindAtom(std::string(255, 'a').c_str()), 0);
  // Both functions must give one number for one name, whatever its case, or processes would not
  // understand each other's messages.
  EXPECT_EQ(RegisterWindowMessage("MM_TEST_MESSAGE"), SharedWindowMessage("mm_test_message"));
}

TEST_F(Processes, ASecondCopyRestoresTheFirstAndEnds) {
  // The helper takes a title, "1" to start minimized, a delay before its window appears, and a
  // file where it notes FIRST and later WINDOW.
  TChild first({"instance", "Copy A", "1", "0", Path("a")});
  // Waiting for WINDOW makes sure that the second copy finds a window at once; the next test
  // covers the gap before it.
  ASSERT_TRUE(WaitFor([&] { return ReadWholeFile(Path("a")).find("WINDOW") != std::string::npos; }));
  HWND window = FindWindow("TApplication", "Copy A");
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(IsRemoteWindow(window));
  EXPECT_TRUE(IsIconic(window));
  TChild second({"instance", "Copy A", "0", "0", Path("b")});
  EXPECT_EQ(second.Wait(), 0);
  EXPECT_EQ(ReadWholeFile(Path("b")), "") << "the second copy never ran";
  // The window belongs to another process, so its state is polled instead of being expected at
  // once.
  EXPECT_TRUE(WaitFor([&] { return !IsIconic(window); })) << "the first copy was restored";
}

TEST_F(Processes, ASecondCopyWaitsForTheFirstCopysWindow) {
  // The delay of 1500 leaves a stretch in which the first copy holds the guard but has no window;
  // the second copy is started within it.
  TChild first({"instance", "Copy B", "1", "1500", Path("a")});
  ASSERT_TRUE(WaitFor([&] { return ReadWholeFile(Path("a")).find("FIRST") != std::string::npos; }));
  EXPECT_EQ(FindWindow("TApplication", "Copy B"), nullptr) << "no window yet";
  TChild second({"instance", "Copy B", "0", "0", Path("b")});
  EXPECT_EQ(second.Wait(), 0);
  EXPECT_EQ(ReadWholeFile(Path("b")), "");
  // Looked up without waiting: the second copy ends only after it has found this window.
  HWND window = FindWindow("TApplication", "Copy B");
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(WaitFor([&] { return !IsIconic(window); }));
}

TEST_F(Processes, PairsStartedTogetherHaveOneFirstCopy) {
  // A race shows only by chance, so it is tried twenty times, each with its own title and files so
  // that no round meets a copy from an earlier one.
  for (int pair = 0; pair < 20; ++pair) {
    std::string title = "Race " + std::to_string(pair), a = Path("ra" + std::to_string(pair)),
                b = Path("rb" + std::to_string(pair));
    TChild one({"instance", title, "0", "0", a});
    TChild two({"instance", title, "0", "0", b});
    ASSERT_TRUE(WaitFor([&] {
      return ReadWholeFile(a).find("FIRST") != std::string::npos || ReadWholeFile(b).find("FIRST") != std::string::npos;
    }));
    // The other copy finds the first copy's window and ends.
    bool oneFirst = ReadWholeFile(a).find("FIRST") != std::string::npos;
    // Only the losing copy is waited for, since the first one has no reason to end by itself.
    EXPECT_EQ((oneFirst ? two : one).Wait(), 0) << title;
    // Two bools that differ mean exactly one FIRST. Both files are read again after the loser has
    // ended, so a FIRST it wrote late would be noticed.
    EXPECT_NE(ReadWholeFile(a).find("FIRST") != std::string::npos, ReadWholeFile(b).find("FIRST") != std::string::npos)
        << title;
  }
}

TEST_F(Processes, DebugLinesReachTheDebugWindow) {
  DebugLevel = 0;
  // With no debug window the call has to return without waiting for a receiver.
  DebugLogLn(0, "nobody listens");
  TChild window({"debug", Path("debug.txt")});
  ASSERT_TRUE(WaitFor([] { return FindWindow("TDebugForm", nullptr) != nullptr; }))
      << "the debug window's process: " << window.State();
  DebugLogLn(0, "Button: 7");
  DebugLogLn(1, "above the level");
  // An atom carries at most 255 characters, so 300 are cut to 255 and the line end is lost.
  DebugLogLn(-2, std::string(300, 'x'));
  // 254 characters and CR LF make 256, one too many: the CR stays and the LF is cut. The "\n"
  // after it in the expected text belongs to the separator "\n--\n".
  DebugLogLn(0, std::string(254, 'y'));
  // Read without polling, because DebugLogLn returns only after the window has handled the line.
  std::string got = ReadWholeFile(Path("debug.txt"));
  EXPECT_EQ(got, "Button: 7\r\n\n--\n" + std::string(255, 'x') + "\n--\n" + std::string(254, 'y') + "\r\n--\n");
  EXPECT_EQ(GlobalFindAtom("Button: 7\r\n"), 0) << "the atom goes after the send";
}

TEST_F(Processes, WorkstationsOfASharedDataFolder) {
  std::string data = Path("share/DATA/");
  std::filesystem::create_directories(data);
  // The table lists the share as an nfs4 mount, which makes a folder of this machine count as one
  // on a server.
  WriteWholeFile(Path("mounts"), "/dev/sda1 / ext4 rw 0 0\nserver:/share " + Path("share") + " nfs4 rw 0 0\n");
  setenv("MM_MOUNT_TABLE", Path("mounts").c_str(), 1);
  // A client waits until a server has registered: once it says it waits, it has not
  // decided, and it goes on waiting.
  setenv("MM_COMPUTER_NAME", "CLIENT1", 1);
  setenv("MM_HELPER_WAITING", Path("client.waiting").c_str(), 1);
  TChild client({"notify", data}, Path("client.out"));
  // The child took its copy of the variable at the start; unset here, it does not reach the
  // children started later.
  unsetenv("MM_HELPER_WAITING");
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(Path("client.waiting")); }));
  EXPECT_TRUE(client.Running());
  // Redirecting the output may already have created the file, so an empty one is fine; any text
  // would mean that the client had decided.
  EXPECT_FALSE(std::filesystem::exists(Path("client.out")) && !ReadWholeFile(Path("client.out")).empty());
  {
    // The test plays the server by writing its entry. The block closes the file before the client
    // is waited for.
    TBigIniFile ini(data + "notify.dat");
    ini.WriteString("Server", "SERVER", DateTimeToStr(Now()));
  }
  EXPECT_EQ(client.Wait(), 0);
  EXPECT_EQ(ReadWholeFile(Path("client.out")), "client\n");
  // Three workstations registering at once are all there afterwards.
  std::vector<std::unique_ptr<TChild>> more;
  for (int i = 2; i <= 4; ++i) {
    // Set anew before each start, as a child keeps the name it inherited.
    setenv("MM_COMPUTER_NAME", ("CLIENT" + std::to_string(i)).c_str(), 1);
    more.push_back(std::make_unique<TChild>(std::vector<std::string>{"notify", data}, Path("c" + std::to_string(i))));
  }
  for (auto& c : more) EXPECT_EQ(c->Wait(), 0);
  TBigIniFile ini(data + "notify.dat");
  // Each registration rewrites the whole file, so reading and writing must form one step between
  // processes, or one client's entry would overwrite another's. CLIENT1 from above must have
  // survived as well.
  for (int i = 1; i <= 4; ++i) EXPECT_NE(ini.ReadString("Clients", "CLIENT" + std::to_string(i), ""), "") << i;
  // A client started with "N" where no server registered becomes the server.
  std::string other = Path("share/OTHER/");
  std::filesystem::create_directories(other);
  setenv("MM_COMPUTER_NAME", "CLIENTN", 1);
  TChild n({"notify", other, "/N"}, Path("n.out"));
  EXPECT_EQ(n.Wait(), 0);
  EXPECT_EQ(ReadWholeFile(Path("n.out")), "server\n");
}

TEST_F(Processes, ServerStampsAndClientChecks) {
  std::string data = DataPath;
  WriteWholeFile(data + "notify.dat", "[Clients]\r\nOLD=1\r\n[Update]\r\nOLD=2\r\n");
  setenv("MM_COMPUTER_NAME", "SERVER", 1);
  // Runs in the test process itself, without a mount table of its own, and takes the role of the
  // server.
  ASSERT_TRUE(NotifyInit());
  {
    TBigIniFile ini(data + "notify.dat");
    TStringList sections;
    ini.ReadSections(&sections);
    EXPECT_EQ(sections.Count(), 1) << "the server empties Clients and Update";
    EXPECT_NE(ini.ReadString("Server", "SERVER", ""), "");
  }
  NotifyMarkChanged();
  NotifyArchiveChanged();
  {
    TBigIniFile ini(data + "notify.dat");
    TDateTime stamp;
    EXPECT_TRUE(TryStrToDateTime(ini.ReadString("Update", "SERVER", ""), stamp)) << "stamped with date and time";
  }
  // Signing off removes the server's own entries, both the stamp and the registration.
  NotifyDone(true);
  {
    TBigIniFile ini(data + "notify.dat");
    EXPECT_EQ(ini.ReadString("Update", "SERVER", "none"), "none");
    EXPECT_EQ(ini.ReadString("Server", "SERVER", "none"), "none");
  }
  // A client: its own key is ignored, stamps count once, a stamp after midnight is later.
  WriteWholeFile(Path("mounts"),
                 "/dev/sda1 / ext4 rw 0 0\nserver:/x " + ExcludeTrailingPathDelimiter(data) + " cifs rw 0 0\n");
  setenv("MM_MOUNT_TABLE", Path("mounts").c_str(), 1);
  setenv("MM_COMPUTER_NAME", "CLIENT", 1);
  // CLIENT's own stamp lies far in the future: if it were counted, it would hide the server's
  // later ones. The server's stamp has only a time, as older files do.
  WriteWholeFile(data + "notify.dat",
                 "[Server]\r\nSERVER=1\r\n[Update]\r\nCLIENT=2099-01-01 00:00:00\r\nSERVER=23:59:00\r\n");
  ASSERT_TRUE(NotifyInit());
  {
    TBigIniFile ini(data + "notify.dat");
    EXPECT_NE(ini.ReadString("Clients", "CLIENT", ""), "") << "registered as a client";
  }
  EXPECT_TRUE(NotifyCheckUpdate()) << "an old stamp, a time alone, still reads";
  // The same stamp again is no news; the first call has remembered it.
  EXPECT_FALSE(NotifyCheckUpdate());
  {
    TBigIniFile ini(data + "notify.dat");
    // By the clock alone 00:01 comes before 23:59, so the date has to take part in the comparison.
    ini.WriteString("Update", "SERVER", "2024-01-02 00:01:00");
  }
  EXPECT_TRUE(NotifyCheckUpdate()) << "after midnight";
  EXPECT_FALSE(NotifyCheckUpdate());
  NotifyDone(false);
  // A damaged shared file: the coordination fails without harm.
  std::filesystem::remove(data + "notify.dat");
  // A folder in the file's place makes opening fail with EInOutError; NotifyInit has to turn that
  // into false and not let it escape.
  std::filesystem::create_directories(data + "notify.dat");
  setenv("MM_COMPUTER_NAME", "SERVER", 1);
  unsetenv("MM_MOUNT_TABLE");
  EXPECT_FALSE(NotifyInit());
}

}  // namespace
