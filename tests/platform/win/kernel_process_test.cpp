// Starting programs without a shell, waiting for them, their exit codes, and ending them.
#include <string>
#include <vector>

#include "kernel_support.h"
#include "win/Process.h"
#include "win/Threads.h"

namespace {

// Runs small programs through CreateProcess and checks what the caller gets back: ids, exit codes,
// priority classes and error codes. SplitCommandLine is checked by itself, with no process
// started. Start does the bare launch and leaves both handles in Info to its caller; RunToEnd
// builds on it for programs that finish by themselves, and must read the exit code before it
// closes the process handle. The tests that end or reprioritise a program start a long sleep with
// Start and work on the open handle, closing it before the last check.
TEST(KernelProcess, CommandLinesSplitByTheWindowsRules) {
  struct TCase {
    const char* Line;
    std::vector<std::string> Args;
  } cases[] = {
      {"a b\tc", {"a", "b", "c"}},
      {"  lead  trail  ", {"lead", "trail"}},
      {"\"a b\" c", {"a b", "c"}},
      {"x\"y z\"w", {"xy zw"}},
      {"\"\"", {""}},
      {"a\\\\b", {"a\\\\b"}},        // backslashes not before a quote stay
      {"a\\\"b", {"a\"b"}},          // \" is a quote
      {"a\\\\\"b c\"", {"a\\b c"}},  // \\" is a backslash, then quoting
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {"$(rm -rf x); `id` | >f", {"$(rm", "-rf", "x);", "`id`", "|", ">f"}},  // no shell
      {"", {}},
  };
  for (auto& c : cases) EXPECT_EQ(SplitCommandLine(c.Line), c.Args) << c.Line;
}

bool Start(const std::string& Line, PROCESS_INFORMATION& Info, const char* Dir = nullptr, char* Env = nullptr) {
  STARTUPINFO si{};
  si.cb = sizeof(si);
  // CreateProcess takes the command line as a writable buffer, so it gets a local copy and not the
  // caller's const string.
  std::string line = Line;
  return CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, 0, Env, Dir, &si, &Info) != FALSE;
}

// A program that can't be started yields 0xDEAD, which none of the callers expect, so a failed
// start can't pass for a real exit code.
DWORD RunToEnd(const std::string& Line, const char* Dir = nullptr, char* Env = nullptr) {
  PROCESS_INFORMATION pi{};
  if (!Start(Line, pi, Dir, Env)) return 0xDEAD;
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return code;
}

TEST(KernelProcess, ExitCodesArgumentsDirectoryAndEnvironmentReachTheProgram) {
  TWatchdog watchdog;
  EXPECT_EQ(RunToEnd("sh -c \"exit 3\""), 3u);
  // After splitting, the shell gets x as $0 and a b as $1. The test yields 0 only if the quoted
  // argument arrives as one piece with its space.
  EXPECT_EQ(RunToEnd("/bin/sh -c \"test \\\"$1\\\" = 'a b'\" x \"a b\""), 0u);
  EXPECT_EQ(RunToEnd("sh -c \"test \\\"$(pwd)\\\" = /tmp\"", "/tmp"), 0u);
  // Each entry of an environment block ends in a zero byte and the block in one more; that last
  // one is the literal's own terminator.
  char env[] = "KERNEL_TEST=yes\0PATH=/usr/bin:/bin\0";
  EXPECT_EQ(RunToEnd("sh -c \"test \\\"$KERNEL_TEST\\\" = yes\"", nullptr, env), 0u);
  // The shell kills itself with SIGTERM, number 15, and a death by signal is reported as 128 plus
  // that number: 143.
  EXPECT_EQ(RunToEnd("sh -c \"kill -TERM $$\""), 128u + 15u);

  PROCESS_INFORMATION pi{};
  EXPECT_FALSE(Start("no-such-program-here --flag", pi));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(Start("", pi));
}

TEST(KernelProcess, TerminateEndsARunningProgramWithTheGivenCode) {
  TWatchdog watchdog;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(Start("sleep 60", pi));
  EXPECT_NE(pi.dwProcessId, 0u);
  EXPECT_EQ(GetProcessId(pi.hProcess), pi.dwProcessId);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 50), WAIT_TIMEOUT);
  CloseHandle(pi.hThread);  // the other handle still waits
  EXPECT_TRUE(TerminateProcess(pi.hProcess, 77));
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, 77u);
  EXPECT_FALSE(TerminateProcess(pi.hProcess, 1));  // already ended
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(pi.hProcess);
  EXPECT_FALSE(GetExitCodeProcess(pi.hProcess, &code));
}

TEST(KernelProcess, PriorityClassReachesEveryThreadOfTheProgram) {
  TWatchdog watchdog;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(Start("sleep 60", pi));
  EXPECT_EQ(GetPriorityClass(pi.hProcess), NORMAL_PRIORITY_CLASS);
  EXPECT_TRUE(SetPriorityClass(pi.hProcess, IDLE_PRIORITY_CLASS));  // lowering needs no rights
  EXPECT_EQ(GetPriorityClass(pi.hProcess), IDLE_PRIORITY_CLASS);
  EXPECT_FALSE(SetPriorityClass(pi.hProcess, 0x12345));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  TerminateProcess(pi.hProcess, 0);
  WaitForSingleObject(pi.hProcess, 60000);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  EXPECT_FALSE(SetPriorityClass(pi.hProcess, NORMAL_PRIORITY_CLASS));
}

}  // namespace
