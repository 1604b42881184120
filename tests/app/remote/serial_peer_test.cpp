// The serial link on a real terminal: one end of a socat pty pair as COM1, the test
// reading and writing the other end. Real clock: bytes in a pty are invisible to
// virtual time.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "RemoteTestSupport.h"
#include "core/MMUtils.h"
#include "remote/Serial.h"

namespace {

// Starts socat as a child process, maps COM1 to one end of its pty pair and keeps the other end
// open as a raw descriptor, so what one side writes the other must read.
class SerialPty : public apptest::TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    Socat = fork();
    if (Socat == 0) {
      const std::string a = "pty,raw,echo=0,link=" + Path("a"), b = "pty,raw,echo=0,link=" + Path("b");
      execlp("socat", "socat", a.c_str(), b.c_str(), (char*)nullptr);
      // Reached only if socat could not be started; _exit keeps the forked copy from running on
      // into the tests.
      _exit(127);
    }
    // socat makes the links some time after the fork, so poll for both, for up to about 5 s.
    for (int i = 0; i < 500 && !(std::filesystem::exists(Path("a")) && std::filesystem::exists(Path("b"))); ++i)
      usleep(10000);
    ASSERT_TRUE(std::filesystem::exists(Path("b"))) << "socat did not make its pty pair";
    // Non-blocking, so that ReadFar can poll and time out instead of hanging on a silent line.
    Far = open(Path("b").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(Far, 0);
    remotetest::MapPort(1, Path("a"));
  }
  void TearDown() override {
    // The port is closed while its pty still exists, before socat is stopped.
    Serial.reset();
    if (Far >= 0) close(Far);
    if (Socat > 0) {
      kill(Socat, SIGTERM);
      waitpid(Socat, nullptr, 0);
    }
    TAppTest::TearDown();
  }
  // Returns what has arrived after at most 300 reads, so a short result means a timeout; it can
  // also exceed Want, as one read takes up to 256 bytes.
  std::string ReadFar(size_t Want) {
    std::string got;
    char buffer[256];
    for (int i = 0; i < 300 && got.size() < Want; ++i) {
      ssize_t n = read(Far, buffer, sizeof buffer);
      if (n > 0)
        got.append(buffer, size_t(n));
      else
        usleep(10000);
    }
    return got;
  }

 public:
  void RxData(TObject*) {
    uint8_t b;
    while (Serial->ReadByte(b) == 1) Got += char(b);
  }

 protected:
  // The -1 values let TearDown skip whatever SetUp did not reach.
  pid_t Socat = -1;
  int Far = -1;
  std::unique_ptr<TSerial> Serial;
  std::string Got;
};

TEST_F(SerialPty, BytesMoveBothWaysAt19200And14400IsAccepted) {
  Serial = std::make_unique<TSerial>(nullptr);
  Serial->SetBaudrate(19200);
  Serial->SetDataBits(d8bit);
  Serial->SetNotifyErrors(neDialog);
  Serial->OnRxData = TNotifyEvent(static_cast<SerialPty*>(this), &SerialPty::RxData);
  Serial->SetActive(true);
  ASSERT_TRUE(Serial->Active());
  std::string block;
  // Every byte value once, so a terminal that translated or swallowed control characters would
  // show up.
  for (int i = 0; i < 256; ++i) block += char(i);
  Serial->SendBlock(block.data(), 256);
  Serial->SendBlock("end", 3);
  EXPECT_EQ(ReadFar(259), block + "end");

  ASSERT_EQ(write(Far, "from the unit\xff", 14), 14);
  for (int i = 0; i < 300 && Got.size() < 14; ++i) DelayMs(10, true);
  EXPECT_EQ(Got, "from the unit\xff");

  // A new rate on an active port closes and reopens it, so the link is tried again afterwards.
  Serial->SetBaudrate(14400);
  EXPECT_TRUE(Serial->Active());
  EXPECT_EQ(Serial->ErrorCode(), 0);
  Serial->SendBlock("again", 5);
  EXPECT_EQ(ReadFar(5), "again");
}

}  // namespace
