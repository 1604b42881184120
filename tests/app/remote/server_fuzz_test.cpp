// Hostile input to the command server: random and mutated lines and request heads
// straight into the interpreter, and hostile clients on loopback while a well-behaved
// client beside them is served throughout (real clock).
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "ServerFixture.h"
#include "app/titles/AppTestSupport.h"
#include "remote/Server.h"
#include "titles/Settings.h"

namespace {

using servertest::ServeWhile;
using servertest::TClient;

class ServerFuzz : public servertest::TServerTest {
 protected:
  void SetUp() override {
    TServerTest::SetUp();
    Main.State[0].Loaded = true;
    for (int i = 0; i < 3; ++i) Main.Lists[0]->Add("/m/" + std::to_string(i) + ".mp3|A|T|");
    Main.Groups = {"Music", "\tRock"};
  }
};

TEST_F(ServerFuzz, RandomAndMutatedLinesAndPaths) {
  std::mt19937 rng(45);
  const std::vector<std::string> seeds = {
      "PLAY1",         "LIST_GETTITLE1=-1", "LIST_COPY2=1,0,0",   "SETVOLUME_PLAYER1=50",
      "GETINFO1=3",    "LIST_MOVE1=0,2,1",  "SMP_LOAD3=C:/a.wav", "GETGROUPS",
      "JUMPTOTIME1=5", "SETCROSSFADE=-99",  "LIST_LOAD1=/x/../y", "RESULTS 1"};
  std::string verb, params, body;
  bool close;
  for (int round = 0; round < 20000; ++round) {
    std::string line = seeds[rng() % seeds.size()];
    int mutations = int(rng() % 6);
    for (int m = 0; m < mutations; ++m) {
      size_t at = line.empty() ? 0 : rng() % line.size();
      switch (rng() % 4) {
        case 0: line.insert(at, 1, char(rng())); break;
        case 1:
          if (!line.empty()) line.erase(at, 1);
          break;
        case 2:
          if (!line.empty()) line[at] = char(rng());
          break;
        case 3: line.insert(at, std::string(rng() % 40, "0123456789,=-/\\.%"[rng() % 17])); break;
      }
    }
    if (rng() % 50 == 0) line = std::string(rng() % 5000, char(rng()));
    TServerForm::SplitTelnetLine(line, verb, params);
    if (verb == "QUIT" || verb == "EXIT" || verb == "CLOSE") continue;
    std::string answer = Form->ExecuteTelnetLine(line, true, close);
    ASSERT_EQ(answer.substr(answer.size() - 2), "=>") << line;
    auto request = std::make_unique<THttpConnection>();
    request->Path = "/" + line;
    request->Headers = {{"Host", std::string(rng() % 3, char(rng()))}};
    THttpGetFlag flag = Form->RouteHttpRequest(*request, body);
    ASSERT_TRUE(flag == hgWillSendMySelf || flag == hgSendDoc || flag == hg404 || flag == hg403) << line;
    Main.Take();
  }
}

TEST_F(ServerFuzz, HostileClientsBesideAWellBehavedOne) {
  Form->StartServers();
  Form->HttpServer->HeadTimeoutMs = 1000;
  const int telnet = Form->TelnetServer->BoundPort(), http = Form->HttpServer->BoundPort();
  const TSocketServerBounds bounds = SocketServerBounds;
  SocketServerBounds.MaxClients = 40;
  std::vector<std::string> problems;
  ASSERT_TRUE(ServeWhile([&] {
    TClient good(telnet);
    good.ReadUntil("=>");
    auto check = [&](const char* When) {
      good.Send("GETCURTIME1\r\n");
      std::string a = good.ReadUntil("=>");
      if (a != "GETCURTIME1\r\n-1\r\n+OK\r\n=>") problems.push_back(std::string(When) + ": " + a);
    };
    {  // an overlong line: refused, the rest up to its end dropped, the next line served
      TClient c(telnet);
      c.ReadUntil("=>");
      c.Send(std::string(10000, 'A'));
      std::string a = c.ReadUntil("-ERR\r\n=>", 10000, true);
      c.Send("BBB\r\nGETPLAYSTATE1\r\n");
      a = c.ReadUntil("0\r\n+OK\r\n=>", 10000, true);
      if (a.find("0\r\n+OK\r\n=>") == std::string::npos) problems.push_back("after a long line: " + a.substr(0, 200));
    }
    check("long line");
    {  // binary bytes, NUL and telnet negotiation
      TClient c(telnet);
      c.ReadUntil("=>");
      std::string junk;
      for (int i = 0; i < 256; ++i) junk += char(i == 10 || i == 13 ? 0 : i);
      c.Send(junk + "\r\n" + std::string("\xff\xfd\x18\xff\xfb\x01PLAY1\r\n"));
      // Both lines answered (the server echoes each line before its answer).
      std::string a;
      for (size_t n = 0; n < 2;) {
        const std::string more = c.ReadUntil("\r\n=>", 10000, true);
        if (more.empty()) break;
        a += more;
        n = 0;
        for (size_t at = a.find("\r\n=>"); at != std::string::npos; at = a.find("\r\n=>", at + 1)) ++n;
      }
      if (a.find("-ERR\r\n=>") == std::string::npos) problems.push_back("binary: " + a.substr(0, 200));
    }
    check("binary");
    {  // a flood beyond the connection bound: the extra ones are told and let go
      std::vector<std::unique_ptr<TClient>> flood;
      for (int i = 0; i < 45; ++i) flood.push_back(std::make_unique<TClient>(telnet));
      int refused = 0, served = 0;
      for (auto& c : flood) {
        std::string a = c->ReadUntil("=>", 3000);
        refused += a == "-ERR\r\n";
        served += a == TServerForm::TelnetBanner();
      }
      if (refused < 5 || refused + served != 45)
        problems.push_back("flood: " + std::to_string(refused) + " refused, " + std::to_string(served) + " served");
    }
    check("flood");
    {  // half-open and slow clients: a head byte by byte, a head that never ends, a
       // client that never reads its answers
      TClient slow(http), silent(http), deaf(telnet, 4096);
      const std::string head = "GET /GETPLAYSTATE1 HTTP/1.0\r\n\r\n";
      for (char ch : head) {
        slow.Send(std::string(1, ch));
        usleep(2000);
      }
      std::string a = slow.ReadAll();
      if (a.substr(a.size() < 1 ? 0 : a.size() - 1) != "0") problems.push_back("slow head: " + a);
      silent.Send("GET /PLAY1 HTTP/1.0\r\n");
      deaf.ReadUntil("=>");
      std::string lines;
      for (int i = 0; i < 10000; ++i) lines += "HELP\r\n";
      bool letGo = false;
      for (int i = 0; i < 200 && !letGo; ++i)
        // Never read: the server lets the client go once too much is unsent.
        letGo = !deaf.Send(lines);
      if (!letGo) problems.push_back("a client that never reads was kept");
      check("slow clients");
      a = silent.ReadAll(5000);
      if (a.find("408") == std::string::npos) problems.push_back("unfinished head: " + a);
    }
    {  // an overlong request head
      std::string a = TClient::Get(http, "/x", "X-Big: " + std::string(9000, 'a') + "\r\n");
      if (a.find(" 431 ") == std::string::npos) problems.push_back("long head: " + a.substr(0, 100));
    }
    check("end");
    good.Send("quit\r\n");
    good.ReadAll();
  }));
  SocketServerBounds = bounds;
  for (const auto& p : problems) ADD_FAILURE() << p;
  WaitForNoClients();
}

}  // namespace
