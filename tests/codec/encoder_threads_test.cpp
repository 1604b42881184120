// Encoders share nothing: handles encoding at the same time on several threads, and an
// encoder in another process, give exactly the bytes one handle gives alone.
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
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
  // Engine B twice and once with the resampler; engine A at two rate pairs outside the
  // simple ratios.
  std::vector<TJob> jobs = {{44100, 2, 44100, 2, 128000, {}, {}, {}},
                            {44100, 2, 44100, 2, 128000, {}, {}, {}},
                            {48000, 2, 24000, 1, 48000, {}, {}, {}},
                            {48000, 2, 44100, 2, 128000, {}, {}, {}},
                            {44100, 2, 32000, 2, 96000, {}, {}, {}}};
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

// Two engine-A encoders and an engine-B encoder fed in turns on one thread, with a third
// engine-A encoder made and fed in the middle: each stream is the one it gives alone.
TEST(EncoderThreads, InterleavedHandlesOnOneThread) {
  std::vector<TJob> jobs = {{48000, 2, 44100, 2, 128000, {}, {}, {}},
                            {44100, 1, 32000, 1, 64000, {}, {}, {}},
                            {44100, 2, 44100, 2, 128000, {}, {}, {}}};
  std::vector<std::unique_ptr<TEncoder>> enc;
  std::vector<size_t> at(jobs.size(), 0);
  for (TJob& j : jobs) {
    j.Pcm = TestMusic(j.InRate, j.Channels, 0.5, j.Rate + 1);
    j.Alone = Encode(j, WholeBuffers());
    enc.push_back(std::make_unique<TEncoder>(j.InRate, j.Channels, 0));
    ASSERT_TRUE(enc.back()->SetFormat(j.Rate, j.OutChannels, j.Bitrate));
  }
  std::vector<uint8_t> out(8192);
  bool busy = true;
  for (int round = 0; busy; ++round) {
    busy = false;
    if (round == 5) {
      TJob extra{44100, 2, 24000, 2, 64000, TestMusic(44100, 2, 0.2), {}, {}};
      EXPECT_FALSE(Encode(extra, WholeBuffers()).empty());
    }
    for (size_t i = 0; i < jobs.size(); ++i) {
      TJob& j = jobs[i];
      const int32_t left = int32_t(j.Pcm.size() - at[i]);
      int32_t c = 0;
      const int32_t w = Quillet().Encode(enc[i]->H, left ? j.Pcm.data() + at[i] : nullptr, std::min(left, 3000), &c,
                                         out.data(), 8192);
      if (w > 0) j.Together.insert(j.Together.end(), out.begin(), out.begin() + w);
      at[i] += size_t(c);
      busy = busy || left > 0 || w > 0;
    }
  }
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
