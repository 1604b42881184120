// The line server on loopback, on the real clock: clients are plain sockets of the test,
// served by the loop of the thread that made the server while the test pumps it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "net/WSocketServer.h"
#include "vcl/Forms.h"
#include "win/Messages.h"

namespace {

void Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
}

class TTestClient {
 public:
  explicit TTestClient(int Port) {
    Fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(Port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(Fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  ~TTestClient() { Close(); }
  void Close() {
    if (Fd >= 0) close(Fd);
    Fd = -1;
  }
  void Send(const std::string& Text) {
    pollfd p{Fd, POLLOUT, 0};
    poll(&p, 1, 2000);
    ASSERT_EQ(send(Fd, Text.data(), Text.size(), MSG_NOSIGNAL), ssize_t(Text.size()));
  }
  // Pumps the server's loop until Want bytes came (or the peer closed, or 5 s passed).
  std::string Receive(size_t Want) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (Got.size() < Want && !Eof && std::chrono::steady_clock::now() < end) {
      Pump();
      char buffer[4096];
      ssize_t n = recv(Fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) Got.append(buffer, size_t(n));
      if (n == 0) Eof = true;
      if (n < 0) usleep(1000);
    }
    std::string s = Got.substr(0, std::min(Want, Got.size()));
    Got.erase(0, s.size());
    return s;
  }
  int Fd = -1;
  std::string Got;
  bool Eof = false;
};

void PumpFor(int Ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
  while (std::chrono::steady_clock::now() < end) {
    Pump();
    usleep(1000);
  }
}

class LineServer : public ::testing::Test {
 public:
  void Connected(TObject*, TWSocketClient* Client, int32_t) {
    Client->LineMode = true;
    Client->LineEdit = true;
    Client->LineEcho = true;
    Client->OnDataAvailable = TDataAvailable(this, &LineServer::Data);
    Client->OnLineTooLong = TNotifyEvent(this, &LineServer::TooLong);
    Client->SendStr("=>");
  }
  void Disconnected(TObject*, TWSocketClient*, int32_t) { ++Disconnects; }
  void Data(TObject* Sender, int32_t) {
    auto* client = static_cast<TWSocketClient*>(Sender);
    std::string line = client->ReceiveStr();
    Lines.push_back(line);
    if (line == "quit\r\n") {
      client->SendStr("+BYE\r\n");
      client->Close();
      return;
    }
    client->SendStr("got " + line);
  }
  void TooLong(TObject* Sender) { static_cast<TWSocketClient*>(Sender)->SendStr("-ERR\r\n"); }

 protected:
  void SetUp() override {
    Saved = SocketServerBounds;
    Server.Addr = "127.0.0.1";
    Server.Port = "0";
    Server.OnClientConnect = TWSocketClientConnectEvent(this, &LineServer::Connected);
    Server.OnClientDisconnect = TWSocketClientConnectEvent(this, &LineServer::Disconnected);
    Server.Listen();
  }
  void TearDown() override {
    Server.Close();
    SocketServerBounds = Saved;
  }

  TSocketServerBounds Saved;
  TWSocketServer Server{nullptr};
  std::vector<std::string> Lines;
  int Disconnects = 0;
};

TEST_F(LineServer, LinesAreEditedEchoedAndAnswered) {
  TTestClient c(Server.BoundPort());
  EXPECT_EQ(c.Receive(2), "=>");
  c.Send("ab\bc\r\n");
  EXPECT_EQ(c.Receive(8 + 8), "ab\b \bc\r\ngot ac\r\n");
  // A line may arrive in pieces, and LF alone ends it too.
  c.Send("pl");
  PumpFor(30);
  c.Send("ay\n");
  EXPECT_EQ(c.Receive(4 + 2 + 10), "play\r\ngot play\r\n");
  c.Send("quit\r\n");
  EXPECT_EQ(c.Receive(12), "quit\r\n+BYE\r\n");
  c.Receive(1);
  EXPECT_TRUE(c.Eof);
  EXPECT_EQ(Disconnects, 1);
  EXPECT_EQ(Server.ClientCount(), 0);
  EXPECT_EQ(Lines, (std::vector<std::string>{"ac\r\n", "play\r\n", "quit\r\n"}));
}

TEST_F(LineServer, AnOverlongLineIsReportedAndDiscardedToItsEnd) {
  SocketServerBounds.MaxLine = 16;
  TTestClient c(Server.BoundPort());
  c.Receive(2);
  std::string big(40, 'x');
  big += "\r\nok\r\n";
  c.Send(big);
  // The echo up to the bound, the report, then the next line as usual.
  std::string all = c.Receive(17 + 6 + 2 + 2 + 2 + 8);
  const std::string expected = "xxxxxxxxxxxxxxxxx-ERR\r\n\r\nok\r\ngot ok\r\n";
  EXPECT_EQ(all, expected);
  EXPECT_EQ(Lines, (std::vector<std::string>{"ok\r\n"}));
}

TEST_F(LineServer, OneClientBeyondTheBoundIsToldAndLetGo) {
  SocketServerBounds.MaxClients = 2;
  TTestClient a(Server.BoundPort()), b(Server.BoundPort());
  EXPECT_EQ(a.Receive(2), "=>");
  EXPECT_EQ(b.Receive(2), "=>");
  TTestClient c(Server.BoundPort());
  EXPECT_EQ(c.Receive(100), "-ERR\r\n");
  EXPECT_TRUE(c.Eof);
  EXPECT_EQ(Server.ClientCount(), 2);
  a.Close();
  b.Close();
  for (int i = 0; i < 500 && Server.ClientCount() > 0; ++i) PumpFor(2);
  EXPECT_EQ(Server.ClientCount(), 0);
  EXPECT_EQ(Disconnects, 2);
}

// Clients that complete no line (idle, or a byte at a time) hold the server full; once
// they have done so for the idle bound, each newcomer takes the place of the one idle
// longest, who is told and let go. A client that sends lines keeps its place.
TEST_F(LineServer, IdleAndSlowClientsGiveWayToNewOnes) {
  SocketServerBounds.MaxClients = 4;
  SocketServerBounds.IdleMs = 300;
  TTestClient active(Server.BoundPort());
  ASSERT_EQ(active.Receive(2), "=>");
  std::vector<std::unique_ptr<TTestClient>> slow;
  for (int i = 0; i < 3; ++i) {
    slow.push_back(std::make_unique<TTestClient>(Server.BoundPort()));
    ASSERT_EQ(slow.back()->Receive(2), "=>");
  }
  // Before the bound a newcomer is still refused.
  TTestClient early(Server.BoundPort());
  EXPECT_EQ(early.Receive(100), "-ERR\r\n");
  for (int step = 0; step < 8; ++step) {
    for (auto& c : slow) c->Send("x");
    active.Send("ping\r\n");
    PumpFor(50);
  }
  EXPECT_EQ(Server.ClientCount(), 4);
  TTestClient late(Server.BoundPort());
  EXPECT_EQ(late.Receive(2), "=>");
  late.Send("hello\r\n");
  EXPECT_EQ(late.Receive(7 + 11), "hello\r\ngot hello\r\n");
  // The first slow client went, told why; the others and the active one stay.
  EXPECT_EQ(slow[0]->Receive(100), std::string(8, 'x') + "-ERR\r\n");
  EXPECT_TRUE(slow[0]->Eof);
  active.Receive(8 * 16);  // the pings' echoes and answers
  active.Send("still\r\n");
  EXPECT_EQ(active.Receive(7 + 11), "still\r\ngot still\r\n");
  EXPECT_FALSE(slow[1]->Eof);
  EXPECT_EQ(Server.ClientCount(), 4);
}

// A burst of clients larger than a small listen queue, before the server takes any: every
// one is connected at once by the kernel (a full queue would leave the latecomers to retry a
// second later), and each is then served.
TEST_F(LineServer, ABurstOfClientsIsConnectedWithoutWaiting) {
  constexpr int Burst = 300;
  std::vector<std::unique_ptr<TTestClient>> clients;
  for (int i = 0; i < Burst; ++i) clients.push_back(std::make_unique<TTestClient>(Server.BoundPort()));
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  int connected = 0;
  for (auto& c : clients) {
    pollfd p{c->Fd, POLLOUT, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    int error = -1;
    socklen_t length = sizeof error;
    if (poll(&p, 1, int(std::max<int64_t>(left.count(), 0))) == 1 &&
        getsockopt(c->Fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
      ++connected;
  }
  EXPECT_EQ(connected, Burst);
  SocketServerBounds.MaxClients = Burst;
  for (auto& c : clients) ASSERT_EQ(c->Receive(2), "=>");
  EXPECT_EQ(Server.ClientCount(), Burst);
}

TEST_F(LineServer, APortInUseOrUnknownIsRefusedWithItsReason) {
  TWSocketServer second(nullptr);
  second.Addr = "127.0.0.1";
  second.Port = std::to_string(Server.BoundPort());
  try {
    second.Listen();
    FAIL() << "listened twice on one port";
  } catch (const ESocketException& e) {
    EXPECT_NE(e.Message().find("Address already in use"), std::string::npos) << e.Message();
  }
  EXPECT_EQ(TWSocketServer::ResolvePort("8080"), 8080);
  EXPECT_EQ(TWSocketServer::ResolvePort("telnet"), 23);
  EXPECT_EQ(TWSocketServer::ResolvePort("http"), 80);
  EXPECT_EQ(TWSocketServer::ResolvePort("no-such-service"), -1);
  EXPECT_EQ(TWSocketServer::ResolvePort("70000"), -1);
}

}  // namespace
