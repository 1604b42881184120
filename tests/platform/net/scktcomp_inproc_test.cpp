// The blocking client socket on the in-memory transport, on virtual time: bytes pass
// synchronously both ways, a wait for data that nothing answers takes no real time, and
// refusals and closes arrive as they do on a real socket.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "net/InProc.h"
#include "net/ScktComp.h"

namespace {

// Answers "OK" to a line that ends in LF, records everything.
class TEchoServer : public TInprocConnection {
 public:
  void Received(const std::string& Bytes) override {
    Got += Bytes;
    if (!Bytes.empty() && Bytes.back() == '\n') Send("OK " + Bytes);
  }
  std::string Got;
};

class Inproc : public ::testing::Test {
 public:
  void Failed(TObject*, TCustomWinSocket*, TErrorEvent Event, int32_t& Code) {
    Errors.push_back(Event);
    Code = 0;
  }
  void Closed(TObject*, TCustomWinSocket*) { ++Disconnects; }

 protected:
  void SetUp() override {
    InprocListen("radio", 8001, [this]() -> std::shared_ptr<TInprocConnection> {
      if (Refuse) return nullptr;
      Server = std::make_shared<TEchoServer>();
      return Server;
    });
    Client.SetClientType(ctBlocking);
    Client.SetHost("inproc:radio");
    Client.SetPort(8001);
    Client.OnError = TSocketErrorEvent(this, &Inproc::Failed);
    Client.OnDisconnect = TSocketNotifyEvent(this, &Inproc::Closed);
  }
  void TearDown() override { InprocUnlisten("radio", 8001); }
  std::string Receive() {
    char b[100];
    int32_t n = Client.Socket()->ReceiveBuf(b, sizeof b);
    return n > 0 ? std::string(b, size_t(n)) : n == 0 ? "" : "<closed>";
  }

  TVirtualClock Clock;
  TClientSocket Client{nullptr};
  std::shared_ptr<TEchoServer> Server;
  bool Refuse = false;
  std::vector<TErrorEvent> Errors;
  int Disconnects = 0;
};

TEST_F(Inproc, BytesPassBothWaysAtOnce) {
  Client.SetActive(true);
  ASSERT_TRUE(Client.Socket()->Connected());
  EXPECT_EQ(Client.Socket()->SendBuf("pass\n", 5), 5);
  EXPECT_EQ(Server->Got, "pass\n");
  EXPECT_TRUE(Client.Socket()->WaitForData(10000));
  EXPECT_EQ(Receive(), "OK pass\n");
  EXPECT_EQ(Receive(), "");
  // Nothing comes: ten seconds of virtual time pass at once.
  int64_t before = Clock.Now();
  EXPECT_FALSE(Client.Socket()->WaitForData(10000));
  EXPECT_EQ(Clock.Now() - before, 10000 * int64_t(1000000));
  auto server = Server;
  Client.SetActive(false);
  EXPECT_TRUE(server->ClientClosed());
  EXPECT_TRUE(Errors.empty());
}

TEST_F(Inproc, RefusalsAndClosesAreReported) {
  Refuse = true;
  Client.SetActive(true);
  EXPECT_FALSE(Client.Active());
  EXPECT_EQ(Errors, std::vector<TErrorEvent>{eeConnect});
  Client.SetPort(9);  // nobody listens
  Client.SetActive(true);
  EXPECT_EQ(Errors.size(), 2u);
  Refuse = false;
  Client.SetPort(8001);
  Client.SetActive(true);
  ASSERT_TRUE(Client.Active());
  Server->Send("bye");
  Server->Close();
  EXPECT_TRUE(Client.Socket()->WaitForData(0));
  EXPECT_EQ(Receive(), "bye");
  EXPECT_EQ(Receive(), "<closed>");
  EXPECT_EQ(Disconnects, 1);
  EXPECT_FALSE(Client.Active());
  // A send to a listener that has closed fails as a send error.
  Client.SetActive(true);
  Server->Close();
  EXPECT_EQ(Client.Socket()->SendBuf("x", 1), -1);
  EXPECT_EQ(Errors.back(), eeSend);
}

}  // namespace
