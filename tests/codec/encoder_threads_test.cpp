// Encoders share nothing: handles encoding at the same time on several threads, and an
// encoder in another process, give exactly the bytes one handle gives alone.
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "EncoderTestSupport.h"

namespace {

struct TJob {
  uint32_t InRate, Channels, Rate, OutChannels, Bitrate;
  std::vector<uint8_t> Pcm, Alone, Together;
};

std::vector<uint8_t> Encode(const TJob& j, const TSplit& Split) {
  TEncoder e(j.InRate, j.Channels, 0);
  EXPECT_TRUE(e.SetFormat(j.Rate, j.OutChannels, j.Bitrate));
  return EncodeAll(e.H, j.Pcm, Split);
}

TEST(EncoderThreads, HandlesOnSeveralThreadsGiveTheBytesOfOneAlone) {
  std::vector<TJob> jobs = {{44100, 2, 44100, 2, 128000, {}, {}, {}},
                            {44100, 2, 44100, 2, 128000, {}, {}, {}},
                            {48000, 2, 24000, 1, 48000, {}, {}, {}}};
  for (TJob& j : jobs) {
    j.Pcm = TestMusic(j.InRate, j.Channels, 0.6, j.Rate);
    j.Alone = Encode(j, WholeBuffers());
    ASSERT_FALSE(j.Alone.empty());
  }
  std::vector<std::thread> threads;
  for (size_t i = 0; i < jobs.size(); ++i)
    threads.emplace_back([&jobs, i] { jobs[i].Together = Encode(jobs[i], RandomSplits(uint32_t(i) + 11)); });
  for (std::thread& t : threads) t.join();
  for (const TJob& j : jobs) EXPECT_EQ(j.Together, j.Alone) << j.InRate << " -> " << j.Rate;
}

TEST(EncoderThreads, AnotherProcessGivesTheSameBytes) {
  TJob j{44100, 2, 22050, 2, 64000, TestMusic(44100, 2, 0.5), {}, {}};
  j.Alone = Encode(j, WholeBuffers());
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    const std::vector<uint8_t> b = Encode(j, RandomSplits(5));
    size_t done = 0;
    while (done < b.size()) {
      const ssize_t n = ::write(fds[1], b.data() + done, b.size() - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    ::_exit(done == b.size() ? 0 : 1);
  }
  ::close(fds[1]);
  std::vector<uint8_t> got;
  uint8_t buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.insert(got.end(), buf, buf + n);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(got, j.Alone);
}

}  // namespace
