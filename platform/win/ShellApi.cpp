#include "win/ShellApi.h"

#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

extern char** environ;

namespace {

HINSTANCE Result(intptr_t Code) { return reinterpret_cast<HINSTANCE>(Code); }

}  // namespace

HINSTANCE ShellExecute(HWND, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters, LPCSTR, int) {
  if (lpOperation && *lpOperation && strcasecmp(lpOperation, "open") != 0) return Result(SE_ERR_NOASSOC);
  if (!lpFile || !*lpFile) return Result(2);
  if (const char* record = std::getenv("MM_SHELL_RECORD"); record && *record) {
    std::ofstream(record, std::ios::app) << (lpOperation ? lpOperation : "") << '\t' << lpFile << '\t'
                                         << (lpParameters ? lpParameters : "") << '\n';
    return Result(42);
  }
  pid_t child;
  const char* argv[] = {"xdg-open", lpFile, nullptr};
  if (posix_spawnp(&child, "xdg-open", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return Result(2);
  // The caller never waits for the desktop: the opener is reaped aside.
  std::thread([child] {
    int status = 0;
    waitpid(child, &status, 0);
  }).detach();
  return Result(42);
}

HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters, LPCSTR lpDirectory,
                        int nShowCmd) {
  return ShellExecute(hwnd, lpOperation, lpFile, lpParameters, lpDirectory, nShowCmd);
}
