#pragma once
// A JACK server of the dummy driver for one test: a unique name, started without
// real-time scheduling, waited for until it answers, and stopped by its pid.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "SoundTestSupport.h"
#include "sound/Sound.h"

extern char** environ;

namespace soundtest {

// Runs a program with arguments; its pid, or -1.
inline pid_t Spawn(const std::vector<std::string>& Args, const std::string& Log = "/dev/null") {
  std::vector<char*> Argv;
  for (const auto& A : Args) Argv.push_back(const_cast<char*>(A.c_str()));
  Argv.push_back(nullptr);
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addopen(&Actions, 1, Log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_addopen(&Actions, 2, Log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  pid_t Pid = -1;
  if (posix_spawnp(&Pid, Argv[0], &Actions, nullptr, Argv.data(), environ) != 0) Pid = -1;
  posix_spawn_file_actions_destroy(&Actions);
  return Pid;
}

inline int WaitExit(pid_t Pid) {
  int Status = 0;
  if (waitpid(Pid, &Status, 0) != Pid) return -1;
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

// The port of the process's output client that feeds the server's playback_<N>.
inline std::string Played(int N) { return mmsound::JackClientName() + ":playback_" + std::to_string(N); }

// Whether a stereo recording of the server's playback ports holds Played (interleaved
// samples, within 1) from its first sound on; "" when it does, else what differs. Sample for
// sample; a period lost on a busy machine is forgiven only when it was counted (Lost: the
// device's ring ran short, or the server reported an over- or underrun): after such a loss
// the comparison picks up again where the sound goes on, whole periods of the server later
// or earlier, silence skipped, once per loss.
inline std::string RecordingHolds(const TWave& W, const std::vector<int16_t>& Played, uint64_t Lost,
                                  size_t Period = 1024) {
  if (W.Channels != 2) return "the recording has " + std::to_string(W.Channels) + " channels";
  size_t At = 0;
  while (At < W.Samples.size() && W.Samples[At] == 0) ++At;
  At -= At % 2;
  auto Same = [&](size_t Rec, size_t K, size_t N) {
    for (size_t I = 0; I < N && K + I < Played.size(); ++I)
      if (Rec + I >= W.Samples.size() || std::abs(W.Samples[Rec + I] - Played[K + I]) > 1) return false;
    return true;
  };
  uint64_t Slips = 0;
  for (size_t K = 0; K < Played.size();) {
    if (At >= W.Samples.size()) return "the recording holds less than what was played";
    if (Same(At, K, 1)) {
      ++At, ++K;
      continue;
    }
    const size_t Differs = K;
    const int16_t Heard = W.Samples[At];
    bool Found = false;
    size_t Quiet = At;
    while (Quiet < W.Samples.size() && W.Samples[Quiet] == 0) ++Quiet;
    for (size_t From : {At, Quiet - (Quiet - At) % 2})
      for (long Shift : {0L, 1L, -1L, 2L, -2L, 3L, -3L, 4L, -4L}) {
        const long NewK = long(K) + Shift * long(2 * Period);
        if (Found || NewK < 0 || size_t(NewK) >= Played.size() || !Same(From, size_t(NewK), 2 * 512)) continue;
        At = From, K = size_t(NewK), Found = true;
      }
    if (!Found || ++Slips > Lost)
      return "sample " + std::to_string(Differs) + " differs (" + std::to_string(Heard) + " for " +
             std::to_string(Played[Differs]) + ") after " + std::to_string(Slips) + " slips and " +
             std::to_string(Lost) + " counted losses";
  }
  return "";
}

class TJackServer {
 public:
  // Period frames at Rate; Playback physical playback ports (0: the driver's default).
  explicit TJackServer(int Period = 1024, int Rate = 44100, int Playback = 0) {
    static std::atomic<int> Count{0};
    FName = "mmtest-" + std::to_string(getpid()) + "-" + std::to_string(Count++);
    // JACK keeps what all servers of a user share under /dev/shm, and two servers running at
    // once break each other's clients, names apart: one test's server runs at a time on the
    // machine, whichever test run it belongs to. The lock goes with the process if it dies.
    FLock =
        open(("/tmp/mmtest-jack-" + std::to_string(getuid()) + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (FLock >= 0) flock(FLock, LOCK_EX);
    setenv("JACK_NO_START_SERVER", "1", 1);
    setenv("JACK_DEFAULT_SERVER", FName.c_str(), 1);
    std::vector<std::string> Args = {
        "jackd", "--no-realtime", "-n", FName, "-d", "dummy", "-r", std::to_string(Rate), "-p", std::to_string(Period)};
    if (Playback > 0) Args.insert(Args.end(), {"-P", std::to_string(Playback)});
    FPid = Spawn(Args);
    if (FPid > 0) FReady = WaitExit(Spawn({"jack_wait", "-s", FName, "-w", "-t", "10"})) == 0;
  }
  ~TJackServer() { Stop(); }
  void Stop() {
    if (FPid > 0) {
      kill(FPid, SIGTERM);
      WaitExit(FPid);
      FPid = -1;
    }
    if (FLock >= 0) close(FLock);
    FLock = -1;
  }
  bool Ready() const { return FReady; }
  const std::string& Name() const { return FName; }

 private:
  std::string FName;
  pid_t FPid = -1;
  int FLock = -1;
  bool FReady = false;
};

}  // namespace soundtest
