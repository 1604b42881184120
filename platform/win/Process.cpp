/*
 * Starts programs with posix_spawn and hands out Windows-style handles to them. CreateProcess
 * splits the command line, spawns the child and shares one process object between two handles and
 * a detached reaper thread. The reaper waits for the child's end, turns its wait status into an
 * exit code and stores that under FLock, where GetExitCodeProcess finds it. TerminateProcess
 * leaves its code in the same object before it kills. The priority functions turn a handle into a
 * pid and map priority classes to niceness.
 */
#include "win/Process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>

#include "win/Threads.h"

extern char** environ;

using namespace mmkernel;

namespace {

inline constexpr DWORD ErrorBadExeFormat = 193;
const HANDLE CurrentProcessPseudoHandle = reinterpret_cast<HANDLE>(intptr_t(-1));

// A started program; signalled when it has ended. CreateProcess hands out two handles
// to it, so it counts them and fails waits only when the last one is closed.
class TProcessObject : public TWaitableObject {
 public:
  bool SignalledLocked(const TThreadRecord&) const override { return FExited; }
  void Closing() override {
    TKernelGuard guard(FLock);
    if (--FHandles > 0) return;
    FClosed = true;
    WakeWaitersLocked();
  }
  pid_t FPid = 0;
  int FHandles = 2;
  // Under FLock.
  bool FExited = false;
  DWORD FExitCode = STILL_ACTIVE;
  // Under FReapLock: the pid stays ours until it is reaped, and reaping and killing
  // exclude each other, so a signal never reaches a recycled pid.
  std::mutex FReapLock;
  bool FTerminated = false;
  UINT FTerminateCode = 0;
};

// Runs on a detached thread, one per child. Its shared pointer keeps the object alive after both
// handles are closed, so the child is still reaped and leaves no zombie.
void Reap(std::shared_ptr<TProcessObject> Process) {
  siginfo_t info;
  std::memset(&info, 0, sizeof(info));
  // Wait without reaping first, so that TerminateProcess can still signal the pid safely.
  while (waitid(P_PID, id_t(Process->FPid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  DWORD code = 0;
  {
    std::lock_guard<std::mutex> reap(Process->FReapLock);
    int status = 0;
    pid_t result;
    do result = waitpid(Process->FPid, &status, 0);
    while (result < 0 && errno == EINTR);
    if (result == Process->FPid) {
      // An exit with 3 gives 3 and signal 11 gives 139. SIGKILL gives the requested code after
      // TerminateProcess and 137 otherwise; a child that exited by itself before the kill keeps
      // its own code.
      if (WIFEXITED(status))
        code = DWORD(WEXITSTATUS(status));
      else if (WIFSIGNALED(status))
        code = (Process->FTerminated && WTERMSIG(status) == SIGKILL) ? Process->FTerminateCode
                                                                     : DWORD(128 + WTERMSIG(status));
    } else if (Process->FTerminated) {
      code = Process->FTerminateCode;  // someone else reaped it
    }
  }
  TKernelGuard guard(Process->FLock);
  Process->FExited = true;
  Process->FExitCode = code;
  Process->WakeWaitersLocked();
}

DWORD ProcessErrorFromErrno(int Error) {
  switch (Error) {
    case ENOENT:
    case ENOTDIR: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case ENOEXEC: return ErrorBadExeFormat;
    case ENOMEM:
    case EAGAIN: return ERROR_NOT_ENOUGH_MEMORY;
  }
  return ERROR_INVALID_PARAMETER;
}

}  // namespace

// Each outer round yields one argument. For example, prog "a b" "" gives prog, a b and an empty
// argument, since a pair of quotes alone still starts one.
std::vector<std::string> SplitCommandLine(const std::string& CommandLine) {
  std::vector<std::string> args;
  size_t i = 0, n = CommandLine.size();
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  for (;;) {
    while (i < n && space(CommandLine[i])) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n && (quoted || !space(CommandLine[i]))) {
      char c = CommandLine[i];
      if (c == '\\') {
        size_t slashes = 0;
        while (i < n && CommandLine[i] == '\\') {
          ++slashes;
          ++i;
        }
        if (i < n && CommandLine[i] == '"') {
          // Each pair of backslashes before a quote gives one backslash, and an odd one makes the
          // quote literal: three and a quote give one backslash and a quote character.
          arg.append(slashes / 2, '\\');
          if (slashes % 2 == 1) {
            arg += '"';
            ++i;
          }
          // An even count leaves the quote to the quote rule below.
        } else {
          arg.append(slashes, '\\');
        }
        continue;
      }
      if (c == '"') {
        if (quoted && i + 1 < n && CommandLine[i + 1] == '"') {
          arg += '"';  // "" inside quotes is a literal quote
          i += 2;
          continue;
        }
        // The quote itself is dropped. One left open makes the rest of the line, spaces included,
        // part of this argument.
        quoted = !quoted;
        ++i;
        continue;
      }
      arg += c;
      ++i;
    }
    args.push_back(arg);
  }
  return args;
}

BOOL CreateProcess(LPCSTR lpApplicationName, LPSTR lpCommandLine, SECURITY_ATTRIBUTES*, SECURITY_ATTRIBUTES*, BOOL,
                   DWORD, LPVOID lpEnvironment, LPCSTR lpCurrentDirectory, STARTUPINFO*,
                   PROCESS_INFORMATION* lpProcessInformation) {
  std::vector<std::string> args = SplitCommandLine(lpCommandLine ? lpCommandLine : "");
  std::string program;
  if (lpApplicationName && *lpApplicationName) {
    program = lpApplicationName;
    if (args.empty()) args.push_back(program);
  } else if (!args.empty()) {
    program = args[0];
  }
  if (program.empty() || !lpProcessInformation) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // These pointers lead into the strings of args, which must not change until the spawn has
  // returned.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<char*> envp;
  char** env = environ;
  if (lpEnvironment) {
    // The empty string ends the block: A=1, zero, B=2, zero, zero gives two entries. Without a
    // block the child gets this process's environment.
    for (char* p = static_cast<char*>(lpEnvironment); *p; p += std::strlen(p) + 1) envp.push_back(p);
    envp.push_back(nullptr);
    env = envp.data();
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The change of folder happens in the child before the program is executed, so a relative
  // program path with a slash is looked up from there.
  if (lpCurrentDirectory && *lpCurrentDirectory) posix_spawn_file_actions_addchdir_np(&actions, lpCurrentDirectory);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // Blocked and ignored signals survive an exec, so the child would otherwise inherit those of the
  // calling thread and process.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  int error = program.find('/') == std::string::npos
                  ? posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), env)
                  : posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), env);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (error != 0) {
    SetLastError(ProcessErrorFromErrno(error));
    return FALSE;
  }

  auto process = std::make_shared<TProcessObject>();
  process->FPid = pid;
  if (!StartDetachedThread([process] { Reap(process); }))
    throw std::system_error(EAGAIN, std::generic_category(), "no thread to reap the process");
  // Two handles are made because FHandles starts at 2; the numbers must agree, or Closing ends
  // waits too early or not at all.
  lpProcessInformation->hProcess = CreateHandle(process);
  lpProcessInformation->hThread = CreateHandle(process);
  lpProcessInformation->dwProcessId = DWORD(pid);
  lpProcessInformation->dwThreadId = DWORD(pid);
  return TRUE;
}

BOOL GetExitCodeProcess(HANDLE hProcess, DWORD* lpExitCode) {
  if (!lpExitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (hProcess == CurrentProcessPseudoHandle) {
    *lpExitCode = STILL_ACTIVE;
    return TRUE;
  }
  auto process = ReferenceHandleAs<TProcessObject>(hProcess);
  if (!process) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  TKernelGuard guard(process->FLock);
  *lpExitCode = process->FExitCode;
  return TRUE;
}

BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode) {
  auto process = ReferenceHandleAs<TProcessObject>(hProcess);
  if (!process) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // FReapLock is taken before FLock. Reap holds the two one after the other, not nested, so the
  // order cannot deadlock.
  std::lock_guard<std::mutex> reap(process->FReapLock);
  {
    TKernelGuard guard(process->FLock);
    if (process->FExited) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
  }
  // With several calls before the child is reaped, the first code counts.
  if (!process->FTerminated) {
    process->FTerminated = true;
    process->FTerminateCode = uExitCode;
  }
  kill(process->FPid, SIGKILL);
  return TRUE;
}

// 0 means failure, which the priority functions rely on. The pid stays readable after the process
// has ended.
DWORD GetProcessId(HANDLE Process) {
  if (Process == CurrentProcessPseudoHandle) return GetCurrentProcessId();
  auto process = ReferenceHandleAs<TProcessObject>(Process);
  if (!process) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return DWORD(process->FPid);
}

DWORD GetCurrentProcessId() { return DWORD(getpid()); }

namespace {
const std::map<DWORD, int>& PriorityClassNice() {
  static const std::map<DWORD, int> table = {{IDLE_PRIORITY_CLASS, 19},  {BELOW_NORMAL_PRIORITY_CLASS, 5},
                                             {NORMAL_PRIORITY_CLASS, 0}, {ABOVE_NORMAL_PRIORITY_CLASS, -5},
                                             {HIGH_PRIORITY_CLASS, -10}, {REALTIME_PRIORITY_CLASS, -20}};
  return table;
}
}  // namespace

BOOL SetPriorityClass(HANDLE hProcess, DWORD dwPriorityClass) {
  auto nice = PriorityClassNice().find(dwPriorityClass);
  pid_t pid = pid_t(GetProcessId(hProcess));
  if (nice == PriorityClassNice().end() || pid == 0) {
    SetLastError(pid == 0 ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Niceness belongs to each thread on Linux: set it on every thread of the process.
  std::error_code error;
  bool any = false, refused = false;
  // With the error argument, a process that is gone yields an empty listing instead of an
  // exception, which ends below as ERROR_ACCESS_DENIED.
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    id_t tid = id_t(std::strtol(task.path().filename().c_str(), nullptr, 10));
    // ESRCH means that the thread ended after it was listed, which is no refusal.
    if (setpriority(PRIO_PROCESS, tid, nice->second) == 0)
      any = true;
    else if (errno != ESRCH)
      refused = true;
  }
  if (!any || refused) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}

DWORD GetPriorityClass(HANDLE hProcess) {
  pid_t pid = pid_t(GetProcessId(hProcess));
  if (pid == 0) return 0;
  // -1 is also a valid niceness, so only errno, cleared beforehand, tells an error.
  errno = 0;
  int nice = getpriority(PRIO_PROCESS, id_t(pid));
  if (nice == -1 && errno != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  // The class whose niceness is nearest.
  DWORD best = NORMAL_PRIORITY_CLASS;
  // 100 exceeds every possible distance (at most 39). Niceness 10 is 9 from 19 and 5 from 5, so it
  // gives BELOW_NORMAL_PRIORITY_CLASS; on a tie the class with the smaller number wins, as the map
  // lists it first.
  int bestDistance = 100;
  for (const auto& [cls, value] : PriorityClassNice()) {
    if (std::abs(value - nice) < bestDistance) {
      bestDistance = std::abs(value - nice);
      best = cls;
    }
  }
  return best;
}

HANDLE GetCurrentProcess() { return CurrentProcessPseudoHandle; }
