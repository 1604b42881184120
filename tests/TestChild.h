#pragma once
// The running test again in a child process of the same test program: only that test
// runs there, with a role the test chooses and a folder of the parent's, so that a test
// can kill its child midway or give it a small disk. In the child, TestChildRole() and
// TestChildFolder() give them; GoogleTest's verdict there is the child's exit status.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

inline std::string TestChildRole() {
  const char* role = std::getenv("MM_TEST_CHILD");
  return role ? role : "";
}

inline std::string TestChildFolder() {
  const char* folder = std::getenv("MM_TEST_CHILD_FOLDER");
  return folder ? folder : "";
}

struct TTestChild {
  pid_t Pid = -1;
  std::string Temp;  // the child's own temporary folder, removed when it is waited for
};

// DiskBytes > 0: the child runs in a mount namespace of its own in which Folder is a
// fresh file system of that size (util-linux's unshare; a user namespace makes it work
// without root).
inline TTestChild StartTestChild(const std::string& Role, const std::string& Folder, size_t DiskBytes = 0) {
  TTestChild child;
  std::string pattern = (std::filesystem::temp_directory_path() / "mm-child-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return child;
  child.Temp = pattern;
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return child;
  self[n] = '\0';
  std::vector<std::string> args;
  if (DiskBytes > 0) {
    args = {"unshare",
            "--user",
            "--map-root-user",
            "--mount",
            "--propagation",
            "private",
            "sh",
            "-c",
            "mount -t tmpfs -o size=" + std::to_string(DiskBytes) + " tmpfs \"$0\" && exec \"$@\"",
            Folder};
  }
  args.insert(args.end(), {self, filter, "--gtest_color=no"});
  child.Pid = fork();
  if (child.Pid != 0) return child;
  setenv("MM_TEST_CHILD", Role.c_str(), 1);
  setenv("MM_TEST_CHILD_FOLDER", Folder.c_str(), 1);
  // What the child's fixture makes for itself goes with the parent's cleaning.
  setenv("TMPDIR", child.Temp.c_str(), 1);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

// The child's exit status; a signal that ended it counts as 128 + its number.
inline int WaitTestChild(const TTestChild& Child) {
  if (Child.Pid < 0) return -1;
  int status = 0;
  while (waitpid(Child.Pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  std::error_code ignored;
  std::filesystem::remove_all(Child.Temp, ignored);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
