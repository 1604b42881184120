// The blocking client socket against a listener of the test on 127.0.0.1 (real clock):
// connect, send, wait for and receive an answer, the peer's close, a refused port and a
// host that cannot be resolved.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "net/ScktComp.h"

namespace {

class BlockingClient : public ::testing::Test {
 public:
  void Failed(TObject*, TCustomWinSocket*, TErrorEvent Event, int32_t& Code) {
    Errors.push_back(Event);
    Code = 0;  // handled: no exception
  }
  void Closed(TObject*, TCustomWinSocket*) { ++Disconnects; }

 protected:
  void SetUp() override {
    Client.SetClientType(ctBlocking);
    Client.SetHost("127.0.0.1");
    Client.OnError = TSocketErrorEvent(this, &BlockingClient::Failed);
    Client.OnDisconnect = TSocketNotifyEvent(this, &BlockingClient::Closed);
  }
  // A listener on a free port; its number.
  int Listen() {
    Listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(Listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(Listener, 1);
    socklen_t length = sizeof a;
    getsockname(Listener, reinterpret_cast<sockaddr*>(&a), &length);
    return ntohs(a.sin_port);
  }
  void TearDown() override {
    Client.SetActive(false);
    if (Listener >= 0) close(Listener);
  }

  TClientSocket Client{nullptr};
  int Listener = -1;
  std::vector<TErrorEvent> Errors;
  int Disconnects = 0;
};

TEST_F(BlockingClient, SendsWaitsReceivesAndSeesThePeerClose) {
  Client.SetPort(Listen());
  std::string heard;
  std::thread server([&] {
    int c = accept(Listener, nullptr, nullptr);
    char buffer[64];
    ssize_t n = recv(c, buffer, sizeof buffer, 0);
    if (n > 0) heard.assign(buffer, size_t(n));
    usleep(50000);  // the client waits for the answer meanwhile
    send(c, "OK2\n", 4, 0);
    usleep(50000);
    close(c);
  });
  Client.SetActive(true);
  ASSERT_TRUE(Client.Active());
  EXPECT_EQ(Client.Socket()->SendBuf("pass\n", 5), 5);
  char buffer[100];
  EXPECT_EQ(Client.Socket()->ReceiveBuf(buffer, 100), 0);  // nothing yet
  ASSERT_TRUE(Client.Socket()->WaitForData(5000));
  ASSERT_EQ(Client.Socket()->ReceiveBuf(buffer, 100), 4);
  EXPECT_EQ(std::string(buffer, 4), "OK2\n");
  ASSERT_TRUE(Client.Socket()->WaitForData(5000));
  EXPECT_EQ(Client.Socket()->ReceiveBuf(buffer, 100), -1);
  EXPECT_EQ(Disconnects, 1);
  EXPECT_FALSE(Client.Active());
  server.join();
  EXPECT_EQ(heard, "pass\n");
  EXPECT_TRUE(Errors.empty());
}

TEST_F(BlockingClient, ARefusedPortAndAnUnknownHostAreReportedByKind) {
  int port = Listen();
  close(Listener);
  Listener = -1;
  Client.SetPort(port);
  Client.SetActive(true);
  EXPECT_FALSE(Client.Active());
  Client.SetHost("no-such-host.invalid");
  Client.SetActive(true);
  EXPECT_FALSE(Client.Active());
  EXPECT_EQ(Errors, (std::vector<TErrorEvent>{eeConnect, eeLookup}));
  // Unhandled, the failure raises.
  Client.OnError = nullptr;
  EXPECT_THROW(Client.SetActive(true), ESocketError);
}

}  // namespace
