#pragma once
// A second program of the tests between processes: started with arguments, waited for
// with a guard against hanging, killed when the test leaves it running.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace apptest {

class TChildProcess {
 public:
  TChildProcess(const std::string& Program, std::vector<std::string> Args, const std::string& Stdout = "") {
    Args.insert(Args.begin(), Program);
    std::vector<char*> argv;
    for (auto& a : Args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!Stdout.empty())
      posix_spawn_file_actions_addopen(&actions, 1, Stdout.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A busy machine can refuse a new process for a moment: try again before giving up.
    for (int attempt = 0; attempt < 50; ++attempt) {
      FError = posix_spawn(&FPid, argv[0], &actions, nullptr, argv.data(), environ);
      if (FError != EAGAIN) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (FError != 0) FPid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~TChildProcess() { Kill(); }
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;
  // Why it is not running: whether it started, and how it ended.
  std::string State() {
    if (FPid < 0) return std::string("not started: ") + std::strerror(FError);
    if (!Reaped()) return "running";
    if (WIFEXITED(FStatus)) return "ended with " + std::to_string(WEXITSTATUS(FStatus));
    return "killed by signal " + std::to_string(WTERMSIG(FStatus));
  }
  // Whether it has not ended yet.
  bool Running() { return !Reaped(); }
  // The exit code, or -1 when it did not end within the time.
  int Wait(int Seconds = 30) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
    while (!Reaped() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return FDone && WIFEXITED(FStatus) ? WEXITSTATUS(FStatus) : -1;
  }
  // Ends it at once with SIGKILL, as a crash would.
  void Kill() {
    if (FPid > 0 && !FDone) {
      kill(FPid, SIGKILL);
      waitpid(FPid, nullptr, 0);
      FDone = true;
    }
  }
  pid_t Pid() const { return FPid; }

 private:
  bool Reaped() {
    if (!FDone && FPid > 0 && waitpid(FPid, &FStatus, WNOHANG) == FPid) FDone = true;
    return FDone;
  }

  pid_t FPid = -1;
  int FError = 0;
  bool FDone = false;
  int FStatus = 0;
};

template <typename F>
bool WaitFor(F Condition, int Seconds = 20) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (Condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace apptest
