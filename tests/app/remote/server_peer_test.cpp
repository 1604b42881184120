// The command server on loopback against socat and curl, and under load, on the real
// clock; the main window is the recording double.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "ServerFixture.h"
#include "app/titles/AppTestSupport.h"
#include "core/MMUtils.h"
#include "remote/Server.h"
#include "rtl/SysUtils.h"
#include "titles/Settings.h"
#include "win/SysInfo.h"

namespace {

using servertest::ServeWhile;
using servertest::TClient;

// Each test here talks to a telnet and an HTTP server that SetUp has started, through curl, socat
// or TClient sockets. The client side runs in a lambda handed to ServeWhile, which leaves its
// results in captured variables; these are checked once ServeWhile has returned. Deck state put
// into Main beforehand, such as a position of 1234, is what the commands then report, so an answer
// can be compared byte for byte. Main also records the calls that commands make, which shows
// whether a refused request had an effect.
class ServerPeer : public servertest::TServerTest {
 protected:
  void SetUp() override {
    TServerTest::SetUp();
    Form->StartServers();
    Telnet = Form->TelnetServer->BoundPort();
    Http = Form->HttpServer->BoundPort();
  }
  // A ServeWhile that returns false fails the test but does not leave this function, so the caller
  // still gets whatever output there was and its own comparison runs too.
  std::string Shell(const std::string& Command) {
    std::string out;
    EXPECT_TRUE(ServeWhile([&] { out = apptest::Output(Command); })) << Command;
    return out;
  }
  std::string Url(const std::string& Path) { return "http://127.0.0.1:" + std::to_string(Http) + Path; }
  // The body goes to /dev/null and only the status code is printed, so results compare as strings
  // such as "404". Without --path-as-is curl would fold "/../" itself and the server would never
  // see it. Extra is pasted in unquoted, so a header value with blanks needs its own quotes.
  std::string Status(const std::string& Path, const std::string& Extra = "") {
    return Shell("curl -s -o /dev/null -w '%{http_code}' --max-time 10 --path-as-is " + Extra + " '" + Url(Path) + "'");
  }

  int Telnet = 0, Http = 0;
};

TEST_F(ServerPeer, TelnetSessionThroughSocat) {
  // The shell's printf turns the escaped \r\n into real line ends and sends all seven lines in one
  // go. After that input ends, socat waits up to 5 seconds for the rest of the answers.
  std::string out = Shell(
      "printf 'play2\\r\\nRESULTS 0\\r\\nPLAY4\\r\\nRESULTS 1\\r\\nPLAY4\\r\\nHELP\\r\\nquit\\r\\n' | "
      "socat -t 5 - TCP:127.0.0.1:" +
      std::to_string(Telnet));
  // Each line is echoed before its answer. RESULTS 0 drops the +OK and -ERR lines from its own
  // answer onwards, so the first PLAY4, which names no deck, gets a bare prompt and the one after
  // RESULTS 1 gets -ERR.
  EXPECT_EQ(out, TServerForm::TelnetBanner() +
                     "play2\r\n+OK\r\n=>"
                     "RESULTS 0\r\n=>"
                     "PLAY4\r\n=>"
                     "RESULTS 1\r\n=>"
                     "PLAY4\r\n-ERR\r\n=>"
                     "HELP\r\nList of commands:\r\n    Exit      logoff from server\r\n"
                     "    Help      show this help screen\r\n+OK\r\n=>"
                     "quit\r\n+BYE\r\n");
  // The results setting is the server's, shared by every client.
  Shell("printf 'RESULTS 0\\r\\nquit\\r\\n' | socat -t 5 - TCP:127.0.0.1:" + std::to_string(Telnet));
  out = Shell("printf 'PLAY4\\r\\nquit\\r\\n' | socat -t 5 - TCP:127.0.0.1:" + std::to_string(Telnet));
  EXPECT_EQ(out, TServerForm::TelnetBanner() + "PLAY4\r\n=>quit\r\n+BYE\r\n");
  EXPECT_EQ(Form->TelnetServer->ClientCount(), 0);
}

TEST_F(ServerPeer, HttpRoutesThroughCurl) {
  std::string version = GetFileVersionStr(ParamStr(0));
  std::string a = Shell("curl -si --max-time 10 '" + Url("/GETVERSION") + "'");
  EXPECT_EQ(a.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << a;
  EXPECT_NE(a.find("Content-Type: text/html\r\n"), std::string::npos);
  // The body starts four characters after the start of the blank line. A version that is empty
  // arrives as "1", the body of a command that succeeded without a text.
  EXPECT_EQ(a.substr(a.find("\r\n\r\n") + 4), version.empty() ? "1" : version);
  for (const char* path : {"/../x", "/con/x", "/x/../../etc/passwd", "/x/.."}) EXPECT_EQ(Status(path), "404") << path;
  // The documents beside the program.
  const std::string doc = ExtractFilePath(ParamStr(0)) + "WEB/cmds.html";
  ASSERT_TRUE(FileExists(doc));
  // The word "same" is printed only when cmp finds no difference, so this proves the document
  // arrives byte for byte.
  EXPECT_EQ(Shell("curl -s --max-time 10 '" + Url("/cmds.html") + "' | cmp - '" + doc + "' && echo same"), "same\n");
  EXPECT_NE(Shell("curl -s --max-time 10 '" + Url("/time.htm") + "'").find("Time at server side:"), std::string::npos);
  EXPECT_NE(Shell("curl -s --max-time 10 '" + Url("/") + "'").find("href=\"cmds.html\""), std::string::npos);
  EXPECT_EQ(Shell("curl -s --http1.0 --max-time 10 '" + Url("/GETPLAYSTATE1") + "'"), "0");
  // Empties the record, so that the check after the two refused requests sees only what those
  // caused.
  Main.Take();
  EXPECT_EQ(Status("/SETAUTO1=1", "-H 'Sec-Fetch-Site: cross-site'"), "403");
  EXPECT_EQ(Status("/SETAUTO1=1", "-H 'Host: evil.example'"), "403");
  EXPECT_TRUE(Main.Take().empty());
  EXPECT_EQ(Status("/SETAUTO1=1"), "200");
  EXPECT_EQ(Main.Take(), (std::vector<std::string>{"SetAutoPlayMode 1 0"}));
  EXPECT_EQ(Status("/SETAUTO1=1", "-I"), "501");  // a HEAD runs nothing
  EXPECT_TRUE(Main.Take().empty());
}

TEST_F(ServerPeer, TwoHundredClientsAreAllServedAndFreed) {
  Main.State[0].Loaded = true;
  Main.State[0].PositionTime = 1234;
  std::mutex lock;
  std::vector<std::string> errors;
  // The clients fail on their own threads, hence the lock around the shared vector.
  auto fail = [&](const std::string& E) {
    std::lock_guard<std::mutex> g(lock);
    errors.push_back(E);
  };
  ASSERT_TRUE(ServeWhile([&] {
    std::vector<std::thread> clients;
    for (int i = 0; i < 100; ++i) {
      // The index is captured by value because the thread outlives the loop step. A wrong answer
      // ends just this client; the others carry on.
      clients.emplace_back([&, i] {
        TClient c(Telnet);
        if (!c.Ok) return fail("telnet connect");
        c.ReadUntil("=>");
        for (int r = 0; r < 20; ++r) {
          c.Send("GETCURTIME1\r\n");
          std::string a = c.ReadUntil("=>");
          if (a != "GETCURTIME1\r\n1234\r\n+OK\r\n=>") return fail("telnet " + std::to_string(i) + ": " + a);
        }
        c.Send("quit\r\n");
        c.ReadAll();
      });
      clients.emplace_back([&, i] {
        for (int r = 0; r < 20; ++r) {
          std::string a = TClient::Get(Http, "/GETCURTIME1");
          if (a.rfind("HTTP/1.1 200 OK\r\n", 0) != 0 || a.substr(a.size() - 4) != "1234")
            return fail("http " + std::to_string(i) + ": " + a);
        }
      });
    }
    // The threads use the lambda's captures and the error list, so all of them must end before the
    // lambda does.
    for (auto& t : clients) t.join();
  }));
  EXPECT_TRUE(errors.empty()) << errors.size() << " failed, first: " << errors.front();
  // Every client object is gone once they have left.
  WaitForNoClients();
}

// More slow telnet clients than the server holds, each sending a byte now and then and
// never a whole line: once they have held their places for the idle bound, a new client
// is let in and served all the same.
TEST_F(ServerPeer, SlowClientsDoNotLockOthersOut) {
  // The bounds are global, so the old ones are put back after the run for the tests that follow.
  const TSocketServerBounds saved = SocketServerBounds;
  SocketServerBounds.IdleMs = 1000;
  Main.State[0].Loaded = true;
  Main.State[0].PositionTime = 1234;
  std::string answer, refusedEarly;
  ASSERT_TRUE(ServeWhile([&] {
    std::vector<std::unique_ptr<TClient>> slow;
    for (int i = 0; i < SocketServerBounds.MaxClients + 44; ++i) slow.push_back(std::make_unique<TClient>(Telnet));
    for (int round = 0; round < 8; ++round) {
      // Eight rounds of 200 ms last at least 1.6 s, beyond the idle bound of 1 s. A byte arrives
      // well within that bound each time, so the clients are let go only if unfinished lines do
      // not count as activity.
      for (auto& c : slow)
        if (!c->Closed) c->Send("x");
      usleep(200000);
      // After two pauses, about 0.4 s, the places are still held, so this client must be turned
      // away.
      if (round == 1) refusedEarly = TClient(Telnet).ReadAll(2000);
    }
    TClient late(Telnet);
    late.ReadUntil("=>");
    late.Send("GETCURTIME1\r\n");
    answer = late.ReadUntil("=>");
  }));
  SocketServerBounds = saved;
  EXPECT_EQ(refusedEarly, "-ERR\r\n");
  EXPECT_EQ(answer, "GETCURTIME1\r\n1234\r\n+OK\r\n=>");
}

// A long list of other spellings loaded by one client: another client is answered within
// a few seconds all the same.
TEST_F(ServerPeer, AnotherClientIsAnsweredWhileALongListLoads) {
  Main.State[0].Loaded = true;
  Main.State[0].PositionTime = 1234;
  const std::string music = Folder + "/Music/";
  std::filesystem::create_directories(music);
  WriteWholeFile(music + "seed.wav", std::string(44, '\0'));
  constexpr int kFiles = 20000, kLines = 100000;
  for (int i = 0; i < kFiles; ++i)
    std::filesystem::create_hard_link(music + "seed.wav", music + "Title " + std::to_string(i) + ".wav");
  std::string list;
  // The entries differ from the names on disk in case, and each of the 20000 files is named five
  // times.
  for (int i = 0; i < kLines; ++i) list += music + "TITLE " + std::to_string(i % kFiles) + ".WAV\r\n";
  WriteWholeFile(PlayListPath + "long.m3u", list);
  std::string loaded, answer;
  double waited = 0;
  ASSERT_TRUE(ServeWhile(
      [&] {
        TClient loader(Telnet), other(Telnet);
        loader.ReadUntil("=>");
        other.ReadUntil("=>");
        loader.Send("LIST_LOAD1 " + PlayListPath + "long.m3u\r\n");
        // Gives the load time to reach the server first; otherwise the other client might be
        // answered before it begins.
        usleep(100000);
        const auto start = std::chrono::steady_clock::now();
        other.Send("GETCURTIME1\r\n");
        // This limit is well above the 10 seconds allowed below, so a late answer is measured
        // instead of cut off.
        answer = other.ReadUntil("=>", 60000);
        waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        loaded = loader.ReadUntil("=>", 120000);
      },
      std::chrono::seconds(180)));
  EXPECT_EQ(answer, "GETCURTIME1\r\n1234\r\n+OK\r\n=>");
  EXPECT_LT(waited, 10.0) << "the other client waited for the whole list";
  EXPECT_NE(loaded.find("+OK"), std::string::npos) << loaded;
}

}  // namespace
