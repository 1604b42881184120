#pragma once
// A JACK server of the dummy driver for one test: a unique name, started without
// real-time scheduling, waited for until it answers, and stopped by its pid.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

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

class TJackServer {
 public:
  // Period frames at Rate; Playback physical playback ports (0: the driver's default).
  explicit TJackServer(int Period = 1024, int Rate = 44100, int Playback = 0) {
    static std::atomic<int> Count{0};
    FName = "mmtest-" + std::to_string(getpid()) + "-" + std::to_string(Count++);
    setenv("JACK_NO_START_SERVER", "1", 1);
    setenv("JACK_DEFAULT_SERVER", FName.c_str(), 1);
    std::vector<std::string> Args = {"jackd", "--no-realtime", "-n", FName, "-d", "dummy", "-r", std::to_string(Rate),
                                     "-p", std::to_string(Period)};
    if (Playback > 0) Args.insert(Args.end(), {"-P", std::to_string(Playback)});
    FPid = Spawn(Args);
    if (FPid > 0) FReady = WaitExit(Spawn({"jack_wait", "-s", FName, "-w", "-t", "10"})) == 0;
  }
  ~TJackServer() { Stop(); }
  void Stop() {
    if (FPid <= 0) return;
    kill(FPid, SIGTERM);
    WaitExit(FPid);
    FPid = -1;
  }
  bool Ready() const { return FReady; }
  const std::string& Name() const { return FName; }

 private:
  std::string FName;
  pid_t FPid = -1;
  bool FReady = false;
};

}  // namespace soundtest
