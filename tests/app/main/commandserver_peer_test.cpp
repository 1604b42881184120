// The command server of the real program: the mixing program runs on a virtual display with
// the server switched on in its settings and the file device as its sound output; a
// telnet client (Python's sockets) and curl load a title, play it, set volumes and ask
// for the state, and the program closed by a command has stored what they changed and
// played the title into the file device.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/titles/AppTestSupport.h"
#include "app/titles/ChildProcess.h"
#include "app/titles/LongPlayList.h"
#include "aspi/CDDrives.h"
#include "platform/sound/SoundTestSupport.h"
#include "titles/Archive.h"
#include "titles/Global.h"
#include "titles/TitleInfo.h"
#include "win/Paths.h"
#include "win/RegIniFile.h"
#include "win/Registry.h"

namespace {

// The program and the telnet client script, named by CTest.
const char* const TollimarProgram = std::getenv("MM_TOLLIMAR") ? std::getenv("MM_TOLLIMAR") : "";
const char* const TelnetClient = std::getenv("MM_TELNET_CLIENT") ? std::getenv("MM_TELNET_CLIENT") : "";
const char* const CommandBurst = std::getenv("MM_COMMAND_BURST") ? std::getenv("MM_COMMAND_BURST") : "";
const char* const WindowProbe = std::getenv("MM_WINDOW_PROBE") ? std::getenv("MM_WINDOW_PROBE") : "";

// A port the kernel gives out on loopback, free when asked.
int LoopbackPort() {
  const int Fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int Port = 0;
  if (bind(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A) == 0) {
    socklen_t Len = sizeof A;
    getsockname(Fd, reinterpret_cast<sockaddr*>(&A), &Len);
    Port = ntohs(A.sin_port);
  }
  close(Fd);
  return Port;
}

// Lines of a command's output.
std::vector<std::string> OutputLines(const std::string& Text) {
  std::vector<std::string> Lines;
  std::istringstream In(Text);
  for (std::string L; std::getline(In, L);) Lines.push_back(L);
  return Lines;
}

class CommandServerProgram : public soundtest::TSoundTest {
 protected:
  void SetUp() override {
    soundtest::TSoundTest::SetUp();
    for (const char* Tool : {"Xvfb", "curl", "sox"})
      if (apptest::Output(std::string("command -v ") + Tool).empty()) GTEST_SKIP() << Tool << " is missing";
    ASSERT_TRUE(*TollimarProgram) << "MM_TOLLIMAR names the program; run through CTest";
    ASSERT_TRUE(std::getenv("MM_TEST_DATA")) << "MM_TEST_DATA names the test data; run through CTest";
    UseFileDevice(2);
    const std::string Root = FFolder.Path();
    for (const char* Sub : {"share", "run"}) std::filesystem::create_directories(Root + "/" + Sub);
    // The program's own data and runtime folders: no other run counts as a running copy.
    setenv("XDG_DATA_HOME", (Root + "/share").c_str(), 1);
    setenv("MM_RUNTIME_DIR", (Root + "/run").c_str(), 1);
    unsetenv("MM_PRESENTATION");
    unsetenv("QT_QPA_PLATFORM");
    Telnet = LoopbackPort();
    Http = LoopbackPort();
    ASSERT_NE(Telnet, Http);
    TRegIniFile Ini(FixedSettingsKey);
    // A program set up before: the questions of a first start (the default player, the
    // skin's pictures) are not asked.
    Ini.WriteBool("General", "CheckDefaultPlayer", false);
    Ini.WriteBool("General", "FirstRun", false);
    Ini.WriteBool("Server", "ServerEnabled", true);
    Ini.WriteString("Server", "TelenetPort", std::to_string(Telnet));
    Ini.WriteString("Server", "HttpPort", std::to_string(Http));
  }
  void TearDown() override {
    // A test that stopped half-way still lets the program end on its own: killing the
    // display's wrapper would leave the program and its X server behind.
    if (Program && Program->Running()) {
      Get("/CLOSE");
      Program->Wait(30);
    }
    Program.reset();
    soundtest::TSoundTest::TearDown();
  }
  void Start() {
    // Its log lines (standard error) go to the same file as its output.
    Program = std::make_unique<apptest::TChildProcess>(
        "/bin/bash",
        std::vector<std::string>{"-c", "exec \"$MM_TEST_DATA/../xvfb_run.sh\" -s '-screen 0 1280x1024x24' \"$0\" 2>&1",
                                 TollimarProgram},
        std::string(FFolder / "program.out"));
  }
  // Started on a screen that keeps the 800 layout, beside a watcher that clicks the
  // window's close button once the file CloseFlag() appears and answers Yes (Return) to
  // the question that follows, as the window tests do.
  void StartWithCloseButton() {
    const char* const Watcher =
        "\"$0\" 2>&1 & p=$!\n"
        "while kill -0 $p 2>/dev/null; do\n"
        "  if [ -f \"$1\" ]; then\n"
        "    rm -f \"$1\"\n"
        "    read -r x y w h < <(\"$2\" rect btnClose)\n"
        "    w_=$(xdotool search --name '^Korvana 4.8$' | head -1)\n"
        "    xdotool mousemove --window \"$w_\" $((x + w / 2)) $((y + h / 2)) click 1\n"
        "    . \"$MM_TEST_DATA/../app/x11_desktop.sh\"; answer_question $p Return\n"
        "  fi\n"
        "  sleep 0.05\n"
        "done\n"
        "wait $p";
    Program = std::make_unique<apptest::TChildProcess>(
        "/bin/bash",
        std::vector<std::string>{std::string(std::getenv("MM_TEST_DATA")) + "/../xvfb_run.sh", "-s",
                                 "-screen 0 1000x720x24", "/bin/bash", "-c", Watcher, TollimarProgram, CloseFlag(),
                                 WindowProbe},
        std::string(FFolder / "program.out"));
  }
  std::string CloseFlag() { return FFolder / "close-now"; }
  // curl's body of a path on the HTTP server; Extra are more curl arguments.
  std::string Get(const std::string& Path, const std::string& Extra = "") {
    return apptest::Output("curl -s --max-time 10 " + Extra + " " +
                           apptest::Quote("http://127.0.0.1:" + std::to_string(Http) + Path));
  }
  int Status(const std::string& Path, const std::string& Extra) {
    return std::atoi(Get(Path, "-o /dev/null -w '%{http_code}' " + Extra).c_str());
  }
  // The replies to telnet lines, one each, CR LF shown as "|"; the banner first.
  std::vector<std::string> TelnetReplies(const std::vector<std::string>& Lines) {
    std::string Command = "/usr/bin/python3 " + apptest::Quote(TelnetClient) + " " + std::to_string(Telnet);
    for (const std::string& L : Lines) Command += " " + apptest::Quote(L);
    return OutputLines(apptest::Output(Command + " 2>&1"));
  }
  // Waits until the HTTP server answers, or the program has ended or the time is up.
  bool ServerUp(int Seconds) {
    const auto End = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
    while (std::chrono::steady_clock::now() < End && Program->Running()) {
      if (!Get("/GETVERSION").empty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
  }
  std::string ProgramLog() {
    std::ifstream In(FFolder / "program.out");
    std::stringstream S;
    S << In.rdbuf();
    return S.str();
  }

  int Telnet = 0, Http = 0;
  std::unique_ptr<apptest::TChildProcess> Program;
};

TEST_F(CommandServerProgram, TelnetAndHttpClientsDriveTheRunningProgram) {
  // Drive C: is a folder of the test's; the titles lie in its "Music" folder.
  std::filesystem::create_directories(FFolder / "c/Music");
  {
    TRegistry Reg;
    Reg.SetRootKey(HKEY_CURRENT_USER);
    ASSERT_TRUE(Reg.OpenKey(std::string("\\") + DriveMapKey, true));
    Reg.WriteString("C", FFolder / "c");
  }
  const std::string Title = FFolder / "c/Music/a b.wav";
  for (const std::string& T : {Title, FFolder / "c/Music/second.wav"})
    ASSERT_EQ(
        std::system(
            ("sox -n -r 44100 -b 16 -c 2 " + apptest::Quote(T) + " synth 20 sine 1000 vol 0.5 2>/dev/null").c_str()),
        0);
  // The archive the program reads at start: ROCK with its sub-group LIVE & LOUD, and POP
  // holding the second title.
  {
    TArchive Archive;
    Archive.FindOrAddGroup("ROCK")->Add(MakeListLine(Title));
    Archive.FindOrAddSubGroup(1, "LIVE & LOUD");
    Archive.FindOrAddGroup("POP")->Add(MakeListLine(FFolder / "c/Music/second.wav"));
    const std::string Data = FFolder / "share/tollimar/DATA/";
    std::filesystem::create_directories(Data);
    ASSERT_TRUE(Archive.SaveArchive(Data, false));
  }
  Start();
  ASSERT_TRUE(ServerUp(90)) << Program->State() << "\n" << ProgramLog();
  // Both servers listen on loopback only.
  const std::string Log = ProgramLog();
  EXPECT_NE(Log.find("telnet on 127.0.0.1:" + std::to_string(Telnet)), std::string::npos) << Log;
  EXPECT_NE(Log.find("HTTP on 127.0.0.1:" + std::to_string(Http)), std::string::npos) << Log;
  // The version of the program's own version record.
  EXPECT_EQ(Get("/GETVERSION"), "4.8.0.0");

  // Telnet: load the title into player 1 and play it; a fourth player does not exist.
  const std::vector<std::string> Replies =
      TelnetReplies({"GETPLAYSTATE1", "PLAYER_LOADFILE1=" + Title, "GETPLAYTIME1", "play1", "GETPLAYSTATE1",
                     "SETVOLUME_PLAYER1=40", "GETVOLUME_PLAYER1", "PLAY4", "quit"});
  ASSERT_EQ(Replies.size(), 10u) << ::testing::PrintToString(Replies);
  EXPECT_NE(Replies[0].find("********"), std::string::npos) << "the banner";
  auto Answer = [&](size_t I, const std::string& Expected) {
    EXPECT_NE(Replies[I].find(Expected), std::string::npos) << I << ": " << Replies[I];
  };
  Answer(1, "|0|+OK|=>");
  Answer(2, "|+OK|=>");
  Answer(3, "|20000|+OK|=>");
  Answer(4, "|+OK|=>");
  Answer(5, "|1|+OK|=>");
  Answer(6, "|+OK|=>");
  Answer(7, "|40|+OK|=>");
  Answer(8, "|-ERR|=>");
  Answer(9, "+BYE|");

  // HTTP: the deck plays on, a jump moves it, the master volume is set.
  EXPECT_EQ(Get("/GETPLAYSTATE1"), "1");
  EXPECT_EQ(Get("/JUMPTOTIME1=8000"), "1");
  const int Position = std::atoi(Get("/GETCURTIME1").c_str());
  EXPECT_GE(Position, 8000);
  EXPECT_LT(Position, 12000);
  EXPECT_EQ(Get("/SETVOLUME_MASTER=50"), "1");
  EXPECT_EQ(Get("/GETVOLUME_MASTER"), "50");
  EXPECT_EQ(Get("/LIST_GETCOUNT1"), "1");
  EXPECT_EQ(Get("/LIST_GETFILE1=0"), Title + "<br>");
  // Lists by Windows paths on the mapped drive: a second line, not the same file twice, every
  // title at once, a list file saved from one deck's list and loaded into the other's.
  EXPECT_EQ(Get("/LIST_ADDFILE1=C:/Music/second.wav"), "1");
  EXPECT_EQ(Get("/LIST_ADDFILE1=C:/Music/a%20b.wav"), "0");
  EXPECT_EQ(Get("/LIST_GETCOUNT1"), "2");
  // Titles made from file names are upper case.
  EXPECT_EQ(Get("/LIST_GETTITLE1"), "A B<br>SECOND<br><br>");
  const std::string Lists = FFolder / "share/tollimar/DATA";
  EXPECT_EQ(Get("/LIST_SAVE1=" + Lists + "/both.m3u"), "1");
  EXPECT_EQ(Get("/LIST_LOAD2=" + Lists + "/both.m3u"), "1");
  EXPECT_EQ(Get("/LIST_GETFILE2"), Get("/LIST_GETFILE1"));
  // Other files of the user are neither written nor read, over telnet or HTTP: a list
  // saved over the shell's start file, an emptied list over a document, a list of another
  // folder, a sample bank over a document.
  const std::string Home = FFolder / "home";
  std::filesystem::create_directories(Home);
  const std::string Kept = "# the user's own\n";
  for (const char* F : {"/.bashrc", "/important.txt", "/other.m3u"}) {
    std::ofstream(Home + F) << Kept;
  }
  std::ofstream(Home + "/other.m3u", std::ios::app) << Title << "\n";
  const std::vector<std::string> Refused =
      TelnetReplies({"LIST_SAVE1=" + Home + "/.bashrc", "LIST_CLEAR2", "LIST_SAVE2 " + Home + "/important.txt",
                     "LIST_LOAD2=" + Home + "/other.m3u", "SMP_FREE_BANK=" + Home + "/important.txt", "quit"});
  ASSERT_EQ(Refused.size(), 7u) << ::testing::PrintToString(Refused);
  for (size_t I : {1, 3, 4, 5}) EXPECT_NE(Refused[I].find("|-ERR|=>"), std::string::npos) << I << ": " << Refused[I];
  EXPECT_EQ(Get("/LIST_SAVE1=" + Home + "/important.txt"), "0");
  EXPECT_EQ(Get("/LIST_SAVE1=" + Lists + "/../../../home/important.txt"), "0");
  for (const char* F : {"/.bashrc", "/important.txt"}) {
    std::ifstream In(Home + F);
    std::stringstream Text;
    Text << In.rdbuf();
    EXPECT_EQ(Text.str(), Kept) << F;
  }
  EXPECT_EQ(Get("/LIST_GETCOUNT2"), "0") << "the refused list was not read";
  EXPECT_EQ(Get("/LIST_LOAD2=" + Lists + "/both.m3u"), "1");
  // A drive the map does not know, or a step out of the folder, names no file.
  EXPECT_EQ(Get("/LIST_ADDFILE1=Q:/Music/second.wav"), "0");
  EXPECT_EQ(Get("/LIST_ADDFILE1=C:/Music/../../../etc/hostname"), "0");
  EXPECT_EQ(Get("/LIST_GETCOUNT1"), "2");
  // The shown tree's nodes, the sub-group indented; a node chosen by name fills the file
  // list (list 4); an unknown name changes nothing.
  EXPECT_EQ(Get("/GETGROUPS"), "ROCK<br>&nbsp;&nbsp;&nbsp;&nbsp;LIVE &amp; LOUD<br>POP<br><br>");
  EXPECT_EQ(Get("/LIST_GETFILE4"), Title + "<br><br>");
  EXPECT_EQ(Get("/SELECTGROUP=pop"), "1");
  EXPECT_EQ(Get("/LIST_GETFILE4"), std::string(FFolder / "c/Music/second.wav") + "<br><br>");
  EXPECT_EQ(Get("/SELECTGROUP=jazz"), "1");
  EXPECT_EQ(Get("/LIST_GETCOUNT4"), "1");
  // A page of another site, or a request for another host name, commands nothing.
  EXPECT_EQ(Status("/PAUSE1", "-H 'Sec-Fetch-Site: cross-site'"), 403);
  EXPECT_EQ(Status("/PAUSE1", "-H 'Origin: http://evil.example'"), 403);
  EXPECT_EQ(Status("/PAUSE1", "-H 'Host: evil.example'"), 403);
  EXPECT_EQ(Get("/GETPLAYSTATE1"), "1") << "still playing";
  // Stopped, moved and started: the deck plays on from the place it was moved to.
  EXPECT_EQ(Get("/STOP1"), "1");
  EXPECT_EQ(Get("/JUMPTOTIME1=5000"), "1");
  EXPECT_EQ(Get("/PLAY1"), "1");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(Get("/GETPLAYSTATE1"), "1");
  const int Moved = std::atoi(Get("/GETCURTIME1").c_str());
  EXPECT_GT(Moved, 5700) << "the position follows the sound";
  EXPECT_LT(Moved, 9000);
  std::this_thread::sleep_for(std::chrono::seconds(1));

  // CLOSE ends the program without asking; it stores the volumes the clients set and the
  // deck's list, and the file device holds the tone it played.
  Get("/CLOSE");
  EXPECT_EQ(Program->Wait(60), 0) << Program->State() << "\n" << ProgramLog();
  TRegIniFile Ini(FixedSettingsKey);
  // The volume sliders run from 0 to 327680: 40 and 50 of 100.
  EXPECT_EQ(Ini.ReadInteger("Player1", "Volume", -1), 131072);
  EXPECT_EQ(Ini.ReadInteger("General", "MasterVolume", -1), 163840);
  const soundtest::TWave Out = soundtest::LargestWave(FFolder / "out");
  ASSERT_GT(Out.Frames(), 44100) << "the file device received the deck";
  int32_t Peak = 0;
  for (int16_t S : Out.Samples) Peak = std::max<int32_t>(Peak, std::abs(S));
  EXPECT_GT(Peak, 3000);
}

// Commands keep arriving from eight clients while the window closes, by the CLOSE command
// over HTTP, by the same command over telnet and by the window's close button; among them
// loads, starts and stops of deck 2 and volume settings. The program ends well within the
// time, every command gets its whole answer or a closed connection, and the settings are
// stored, those the clients changed included.
TEST_F(CommandServerProgram, CommandsArrivingWhileTheWindowClosesGetAnAnswerOrAClosedConnection) {
  ASSERT_TRUE(*CommandBurst && *WindowProbe) << "run through CTest";
  const std::string Title = FFolder / "tone.wav";
  ASSERT_EQ(
      std::system(
          ("sox -n -r 44100 -b 16 -c 2 " + apptest::Quote(Title) + " synth 20 sine 1000 vol 0.5 2>/dev/null").c_str()),
      0);
  for (const char* Close : {"http", "telnet", "button"}) {
    SCOPED_TRACE(Close);
    {
      TRegIniFile Ini(FixedSettingsKey);
      Ini.WriteInteger("Player1", "Volume", 0);
      Ini.WriteInteger("Player2", "Volume", 0);
      Ini.WriteInteger("General", "MasterVolume", 0);
    }
    if (std::string(Close) == "button")
      StartWithCloseButton();
    else
      Start();
    ASSERT_TRUE(ServerUp(90)) << Program->State() << "\n" << ProgramLog();
    // From the second round on the deck has its title from the list it kept.
    Get("/PLAYER_LOADFILE1=" + Title);
    ASSERT_EQ(Get("/PLAY1"), "1");
    ASSERT_EQ(Get("/SETVOLUME_PLAYER1=40"), "1");
    std::string Burst;
    std::thread Clients([&] {
      Burst = apptest::Output("/usr/bin/python3 " + apptest::Quote(CommandBurst) + " " + std::to_string(Telnet) + " " +
                              std::to_string(Http) + " 45 " + apptest::Quote(Title) + " 2>&1; echo exit $?");
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    if (std::string(Close) == "http") {
      Get("/CLOSE");
    } else if (std::string(Close) == "telnet") {
      TelnetReplies({"CLOSE"});
    } else {
      std::ofstream(CloseFlag()) << "\n";
    }
    const int Exit = Program->Wait(60);
    Clients.join();
    EXPECT_EQ(Exit, 0) << Program->State() << "\n" << ProgramLog();
    // The clients were answered while the program ran, and none waited in vain.
    EXPECT_NE(Burst.find("exit 0"), std::string::npos) << Burst;
    EXPECT_EQ(Burst.find("answers 0 "), std::string::npos) << Burst;
    EXPECT_NE(Burst.find("refused 8 "), std::string::npos) << "every client saw the server gone: " << Burst;
    TRegIniFile Ini(FixedSettingsKey);
    EXPECT_EQ(Ini.ReadInteger("Player1", "Volume", -1), 131072);
    EXPECT_EQ(Ini.ReadInteger("Player2", "Volume", -1), 229376) << "70 of 100, set by the clients";
    EXPECT_EQ(Ini.ReadInteger("General", "MasterVolume", -1), 196608) << "60 of 100, set by the clients";
    std::printf("%s: %s", Close, Burst.c_str());
    Program.reset();
  }
}

// Titles that are not plain files, named by a client: a track of the disc in a simulated CD
// drive loads like any title, listed under the drive's folder, and plays (its medium found
// in the drive it is in); a FIFO named like a title is refused, and the server answers on.
// A play list of 100 000 lines, as other players write it and in the program's own
// format, loads over the command server from the data folder within seconds: the titles are listed at once
// and their headers read in the background, the server answering meanwhile. Once read,
// every title shows its own time, in the order of the list, and the lines that spell a
// listed file another way are gone. 20 000 titles: hard links to 300 files of 1 to 5 s.
TEST_F(CommandServerProgram, AHundredThousandLineListLoadsWithinSeconds) {
  // The titles lie on the mapped drive C:, the lists' lines name them by native paths.
  const std::string Music = FFolder / "c/music";
  {
    TRegistry Reg;
    Reg.SetRootKey(HKEY_CURRENT_USER);
    ASSERT_TRUE(Reg.OpenKey(std::string("\\") + DriveMapKey, true));
    Reg.WriteString("C", FFolder / "c");
  }
  ASSERT_TRUE(longlist::Make(Music));
  // A client loads lists of the program's data folder only.
  const std::string Data = FFolder / "share/tollimar/DATA";
  std::filesystem::create_directories(Data);
  for (const char* List : {"/long.m3u", "/long.lst"}) std::filesystem::rename(Music + List, Data + List);
  using longlist::Lines, longlist::Titles;
  std::vector<std::string> Times;
  for (int T = 0; T < Titles; ++T) Times.push_back("0:0" + std::to_string(longlist::Seconds(T)) + "<br>");
  Start();
  ASSERT_TRUE(ServerUp(90)) << Program->State() << "\n" << ProgramLog();
  for (const char* List : {"long.m3u", "long.lst"}) {
    SCOPED_TRACE(List);
    const auto Before = std::chrono::steady_clock::now();
    EXPECT_EQ(Get("/LIST_LOAD1=" + Data + "/" + List), "1");
    const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Before).count();
    EXPECT_LT(Seconds, 5.0) << "a busy machine's margin over one or two seconds";
    std::printf("%s: %d lines loaded in %.2f s\n", List, Lines, Seconds);
    EXPECT_EQ(Get("/LIST_GETCOUNT1"), std::to_string(Titles));
    // The server answers while the headers are read (some 10 s here): the median of five
    // questions, with a busy machine's margin.
    std::vector<double> Answers;
    for (int Ask = 0; Ask < 5; ++Ask) {
      const auto Asked = std::chrono::steady_clock::now();
      EXPECT_EQ(Get("/GETVERSION"), "4.8.0.0");
      Answers.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - Asked).count());
    }
    std::sort(Answers.begin(), Answers.end());
    EXPECT_LT(Answers[2], 2.0);
    // The empty deck takes the list's first title meanwhile (read on the spot then): the
    // list holds the titles after it.
    std::string Shown, Expected;
    int Listed = 0;
    for (int Try = 0; Try < 600; ++Try) {
      Listed = std::atoi(Get("/LIST_GETCOUNT1").c_str());
      Expected.clear();
      for (int T = Titles - Listed; T >= 0 && T < Titles; ++T) Expected += Times[size_t(T)];
      if ((Shown = Get("/LIST_GETTIME1")) == Expected + "<br>") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    Expected += "<br>";
    EXPECT_GE(Listed, Titles - 1);
    const size_t Differs =
        std::mismatch(Shown.begin(), Shown.end(), Expected.begin(), Expected.end()).first - Shown.begin();
    EXPECT_TRUE(Shown == Expected) << "every title's time once its header is read; from " << Differs << ": "
                                   << Shown.substr(Differs > 20 ? Differs - 20 : 0, 80) << " for "
                                   << Expected.substr(Differs > 20 ? Differs - 20 : 0, 80);
    std::printf("%s: every header in place after %.1f s\n", List,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - Before).count());
    std::vector<std::string> Paths;
    const std::string Text = Get("/LIST_GETFILE1");
    for (size_t At = 0, Br; (Br = Text.find("<br>", At)) != std::string::npos && Br > At; At = Br + 4)
      Paths.push_back(Text.substr(At, Br - At));
    ASSERT_EQ(Paths.size(), size_t(Listed));
    for (int T : {Titles - Listed, 299, 12345, Titles - 1})
      EXPECT_EQ(Paths[size_t(T - (Titles - Listed))], Music + "/t" + std::to_string(T) + ".wav");
  }
  Get("/CLOSE");
  EXPECT_EQ(Program->Wait(120), 0) << Program->State() << "\n" << ProgramLog();
}

// A deck list of 100 000 lines kept from the last run, of MP3 titles named by their paths
// (some missing, some spelled in another case, a few files holding no sound first): the
// program starts with the list there at once and reads the titles' headers behind it, the
// server answering meanwhile, and the deck takes back the title it held. Closed while the
// headers are still read, the program ends, and its deck list holds every title in order
// and where the deck's title stands.
TEST_F(CommandServerProgram, ALongDeckListIsReadBehindTheServerAndKeptWholeAtClose) {
  const std::string Music = FFolder / "music";
  std::filesystem::create_directories(Music);
  for (int Seconds : {1, 4}) {
    const std::string Name = Music + "/s" + std::to_string(Seconds);
    ASSERT_EQ(std::system(("sox -n -r 22050 -c 1 " + apptest::Quote(Name + ".wav") + " synth " +
                           std::to_string(Seconds) + " sine 440 2>/dev/null && lame --quiet " +
                           apptest::Quote(Name + ".wav") + " " + apptest::Quote(Name + ".mp3"))
                              .c_str()),
              0);
  }
  constexpr int Lines = 100000, Held = 60000, Junk = 1000;
  std::string List;
  for (int J = 0; J < Junk; ++J) {
    std::ofstream(Music + "/junk" + std::to_string(J) + ".mp3") << "no sound in here\n";
    List += Music + "/junk" + std::to_string(J) + ".mp3\r\n";
  }
  std::vector<std::string> Titles;
  int Reload = -1;
  for (int L = 0; L < Lines; ++L) {
    const std::string Title = Music + "/t" + std::to_string(L) + ".mp3";
    if (L % 20 == 7) {
      List += Music + "/gone" + std::to_string(L) + ".mp3\r\n";
      continue;
    }
    // A file takes some 65 000 links: each 50 000 titles link to a copy of their own.
    const std::string Copy = Music + "/s1-" + std::to_string(L / 50000) + ".mp3";
    if (!std::filesystem::exists(Copy)) std::filesystem::copy_file(Music + "/s1.mp3", Copy);
    std::filesystem::create_hard_link(L == Held ? Music + "/s4.mp3" : Copy, Title);
    // The deck's line as the list was saved: the files missing now are not listed.
    if (L == Held) Reload = Junk + int(Titles.size());
    Titles.push_back(Title);
    List += (L % 20 == 13 ? Music + "/T" + std::to_string(L) + ".MP3" : Title) + "\r\n";
  }
  const std::string Data = FFolder / "share/tollimar/DATA";
  std::filesystem::create_directories(Data);
  std::ofstream(Data + "/PLAYERA.LST") << List;
  TRegIniFile(FixedSettingsKey).WriteInteger("Player1", "ReloadIndex", Reload);
  // The time of the list's last title: "0:00" until its header is read.
  auto LastTime = [&] {
    const std::string Times = Get("/LIST_GETTIME1");
    const size_t End = Times.rfind("<br><br>");
    if (End == std::string::npos || End == 0) return Times;
    const size_t From = Times.rfind("<br>", End - 1), Begin = From == std::string::npos ? 0 : From + 4;
    return Times.substr(Begin, End - Begin);
  };
  Start();
  ASSERT_TRUE(ServerUp(300)) << Program->State() << "\n" << ProgramLog();
  EXPECT_EQ(LastTime(), "0:00") << "the server answers before the list is read";
  int Length = 0;
  for (int Try = 0; Try < 150 && Length <= 0; ++Try) {
    Length = std::atoi(Get("/GETPLAYTIME1").c_str());
    if (Length <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_GT(Length, 3000) << "the 4 s title the deck held";
  EXPECT_EQ(LastTime(), "0:00") << "closed while the list is read";
  const auto Asked = std::chrono::steady_clock::now();
  Get("/CLOSE");
  EXPECT_EQ(Program->Wait(300), 0) << Program->State() << "\n" << ProgramLog();
  std::printf("closed in %.1f s\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - Asked).count());
  // Titles still unread are kept by their paths; the files holding no sound may be.
  std::ifstream In(Data + "/PLAYERA.LST");
  std::vector<std::string> Saved, Kept;
  for (std::string Line; std::getline(In, Line);) {
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    Saved.push_back(Line.find("|TAG|") == std::string::npos ? Line : ListLineFileName(Line));
    if (Saved.back().find("/junk") == std::string::npos) Kept.push_back(Saved.back());
  }
  EXPECT_TRUE(Kept == Titles) << Kept.size() << " of " << Titles.size() << " titles";
  const int Stored = TRegIniFile(FixedSettingsKey).ReadInteger("Player1", "ReloadIndex", -1);
  ASSERT_TRUE(Stored >= 0 && Stored < int(Saved.size())) << Stored;
  EXPECT_EQ(Saved[size_t(Stored)], Music + "/t" + std::to_string(Held) + ".mp3");
}

TEST_F(CommandServerProgram, ACDTrackLoadsAndPlaysAndAFifoIsRefused) {
  std::filesystem::create_directories(FFolder / "c/Music");
  {
    TRegistry Reg;
    Reg.SetRootKey(HKEY_CURRENT_USER);
    ASSERT_TRUE(Reg.OpenKey(std::string("\\") + DriveMapKey, true));
    Reg.WriteString("C", FFolder / "c");
  }
  const std::string Fifo = FFolder / "c/Music/pipe.mp3";
  ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
  // A disc of two audio tracks of 4 s each in drive E:, and no real drive.
  ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 -e signed-integer -L -t raw " +
                         apptest::Quote(FFolder / "disc.bin") + " synth 8 sine 1000 vol 0.5 2>/dev/null")
                            .c_str()),
            0);
  std::ofstream(FFolder / "disc.cue") << "FILE \"disc.bin\" BINARY\n"
                                         "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                         "  TRACK 02 AUDIO\n    INDEX 01 00:04:00\n";
  {
    TRegistry Reg;
    Reg.SetRootKey(HKEY_CURRENT_USER);
    ASSERT_TRUE(Reg.OpenKey(std::string("\\") + aspi::CDDrivesKey, true));
    Reg.WriteInteger("RealDrives", 0);
    ASSERT_TRUE(Reg.OpenKey(std::string("\\") + aspi::CDDrivesKey + "\\Simulated\\Sim", true));
    Reg.WriteString("Kind", "reader");
    Reg.WriteString("Disc", FFolder / "disc.cue");
    Reg.WriteString("Letter", "E");
  }
  Start();
  ASSERT_TRUE(ServerUp(90)) << Program->State() << "\n" << ProgramLog();
  EXPECT_EQ(Get("/PLAYER_LOADFILE1=C:/Music/pipe.mp3"), "0");
  EXPECT_EQ(Get("/GETVERSION"), "4.8.0.0") << "the server answers on";
  EXPECT_EQ(Get("/LIST_GETCOUNT1"), "0");
  EXPECT_EQ(Get("/PLAYER_LOADFILE1=E:\\Track02.cda"), "1");
  // Listed under the drive's folder, which the program keeps in its runtime folder.
  EXPECT_EQ(Get("/LIST_GETFILE1"), std::string(FFolder / "run/cd/E/Track02.cda") + "<br><br>");
  EXPECT_EQ(Get("/GETPLAYTIME1"), "4000");
  EXPECT_EQ(Get("/PLAY1"), "1");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(Get("/GETPLAYSTATE1"), "1");
  Get("/CLOSE");
  EXPECT_EQ(Program->Wait(60), 0) << Program->State() << "\n" << ProgramLog();
  EXPECT_EQ(ProgramLog().find("Load Error"), std::string::npos) << ProgramLog();
  const soundtest::TWave Out = soundtest::LargestWave(FFolder / "out");
  int32_t Peak = 0;
  for (int16_t S : Out.Samples) Peak = std::max<int32_t>(Peak, std::abs(S));
  EXPECT_GT(Peak, 3000) << "the track was heard";
}

}  // namespace
