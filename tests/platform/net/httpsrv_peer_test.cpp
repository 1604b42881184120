// The HTTP server on loopback against curl, on the real clock: curl runs on a thread of
// the test while the test's loop serves it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../../TestFolder.h"
#include "net/HttpSrv.h"
#include "win/Messages.h"

namespace {

// Dispatches what is queued and returns at once when nothing is, so callers repeat it with a short
// sleep between rounds.
void Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
}

class HttpServer : public ::testing::Test {
 public:
  // Called while the test's own thread pumps, so Seen needs no lock. Each request is recorded
  // first. Only /MINE sets hgWillSendMySelf and answers here; other paths leave Flags alone and
  // the server goes on to look for a document.
  void Get(TObject*, THttpConnection* Client, THttpGetFlag& Flags) {
    Seen.push_back(Client->Method + " " + Client->Path + " " + Client->Params);
    if (Client->Path == "/MINE") {
      Flags = hgWillSendMySelf;
      Client->AnswerString("200 OK", "text/html", "", "mine " + Client->RequestHeader("x-test"));
    }
  }

 protected:
  void SetUp() override {
    Folder = MakeTestFolder("mm-http").string();
    std::filesystem::create_directories(Folder + "/WEB/sub");
    Write(Folder + "/WEB/index.html", "<html>welcome</html>");
    // Every byte value once, NUL, CR and LF included, so a text conversion or a copy that stops at
    // NUL would show.
    std::string binary;
    for (int i = 0; i < 256; ++i) binary += char(i);
    Write(Folder + "/WEB/sub/data.bin", binary);
    Write(Folder + "/secret.txt", "secret");
    // The link lies inside the served folder but its target does not, so a check of the path's
    // text alone would let it through.
    std::filesystem::create_symlink(Folder + "/secret.txt", Folder + "/WEB/link.txt");
    Server.Addr = "127.0.0.1";
    // Port 0 lets the system pick a free one; Url therefore asks BoundPort, which needs the server
    // started.
    Server.Port = "0";
    Server.DocDir = Folder + "/WEB";
    Server.OnGetDocument = THttpGetEvent(this, &HttpServer::Get);
    Server.Start();
  }
  void TearDown() override {
    Server.Stop();
    std::filesystem::remove_all(Folder);
  }
  static void Write(const std::string& Path, const std::string& Bytes) {
    std::ofstream(Path, std::ios::binary) << Bytes;
  }
  // Runs a shell command on a thread while the server is served; its output.
  std::string Run(const std::string& Command) {
    // Written by the thread and polled by the loop, hence atomic; out is a plain string because it
    // is read only after the join.
    std::atomic<bool> done{false};
    std::string out;
    std::thread t([&] {
      FILE* p = popen(Command.c_str(), "r");
      char buffer[4096];
      size_t n;
      while (p && (n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
      if (p) pclose(p);
      done = true;
    });
    // The limit ends only the pumping. The join still waits for the command, so curl's own
    // --max-time is what keeps a stuck request from hanging the test.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && std::chrono::steady_clock::now() < end) {
      Pump();
      usleep(1000);
    }
    t.join();
    return out;
  }
  std::string Url(const std::string& Path) { return "http://127.0.0.1:" + std::to_string(Server.BoundPort()) + Path; }
  // --path-as-is stops curl from resolving "/../" itself before sending. Extra goes into the shell
  // command unquoted, so callers quote their own values.
  std::string Status(const std::string& Path, const std::string& Extra = "") {
    return Run("curl -s -o /dev/null -w '%{http_code}' --max-time 10 --path-as-is " + Extra + " '" + Url(Path) + "'");
  }

  std::string Folder;
  THttpServer Server{nullptr};
  std::vector<std::string> Seen;
};

TEST_F(HttpServer, DocumentsAreServedByteForByte) {
  // cmp prints nothing for equal input, so "same" appears only if it succeeds.
  EXPECT_EQ(Run("curl -s --max-time 10 '" + Url("/sub/data.bin") + "' | cmp - '" + Folder +
                "/WEB/sub/data.bin' && echo same"),
            "same\n");
  EXPECT_EQ(Run("curl -s --max-time 10 '" + Url("/") + "'"), "<html>welcome</html>");
  std::string head = Run("curl -si --max-time 10 '" + Url("/index.html?x=1") + "'");
  EXPECT_EQ(head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << head;
  EXPECT_NE(head.find("Content-Type: text/html\r\n"), std::string::npos);
  // <html>welcome</html> is 6 + 7 + 7 = 20 bytes.
  EXPECT_NE(head.find("Content-Length: 20\r\n"), std::string::npos);
  EXPECT_EQ(Seen.back(), "GET /index.html x=1");
  EXPECT_EQ(Server.ClientCount(), 0);  // every answer closes its connection
}

TEST_F(HttpServer, PathsLeavingTheFolderAreNotFound) {
  // By climbing directly, climbing from a subfolder, a link, a missing file, a folder without an
  // index page, and dots written as percent escapes.
  for (const char* path :
       {"/../secret.txt", "/sub/../../secret.txt", "/link.txt", "/nothing", "/sub/", "/%2e%2e/secret.txt"})
    EXPECT_EQ(Status(path), "404") << path;
}

TEST_F(HttpServer, OwnAnswersCarryTheRequestVersionAndOtherMethodsAre501) {
  std::string a = Run("curl -si --http1.0 -H 'X-Test: yes' --max-time 10 '" + Url("/MINE") + "'");
  EXPECT_EQ(a.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << a;
  // The handler asks for "x-test" while curl sends "X-Test": the lookup ignores case.
  EXPECT_EQ(a.substr(a.size() - 8), "mine yes");
  size_t before = Seen.size();
  EXPECT_EQ(Status("/MINE", "-X POST"), "501");
  EXPECT_EQ(Status("/MINE", "-I"), "501");
  EXPECT_EQ(Seen.size(), before);  // the handler never saw them
}

TEST_F(HttpServer, OverlongAndSlowHeadsAreRefused) {
  std::string big(9000, 'a');
  EXPECT_EQ(Status("/", "-H 'X-Big: " + big + "'"), "431");
  // A head that never ends: answered 408 once the time is up.
  Server.HeadTimeoutMs = 300;
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(Server.BoundPort()));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // 16 bytes of request line and 7 of an unfinished header, with no blank line to end the head.
  ASSERT_EQ(send(fd, "GET / HTTP/1.1\r\nHost: x", 23, 0), 23);
  std::string got;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (got.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < end) {
    Pump();
    char buffer[512];
    // The server runs on this same thread, so a blocking read would stop the pumping that has to
    // produce the answer.
    ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) got.append(buffer, size_t(n));
    usleep(2000);
  }
  close(fd);
  // The head never ended, so its version is unknown: the answer is 1.0.
  EXPECT_EQ(got.rfind("HTTP/1.0 408", 0), 0u) << got;
}

}  // namespace
