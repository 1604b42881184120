#pragma once
// Starting other programs and waiting for them.
//
// CreateProcess splits the command line into arguments by the Windows rules (quotes,
// backslashes before quotes) and starts the program directly, never through a shell.
// Without an application name the first argument names the program, searched on PATH
// when it holds no "/". The process handle is signalled when the program ends. The exit
// code of a program ended by a signal is 128 + the signal number, except after
// TerminateProcess, which sets the code it was given. A program runs in real time: on
// the virtual clock of tests, a timed wait for it ends on virtual time.
#include <string>
#include <vector>

#include "base/WinTypes.h"
#include "win/Sync.h"

struct STARTUPINFO {
  DWORD cb;
  LPSTR lpReserved;
  LPSTR lpDesktop;
  LPSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  BYTE* lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
};
using TStartupInfo = STARTUPINFO;

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};
using TProcessInformation = PROCESS_INFORMATION;

inline constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001;
inline constexpr DWORD NORMAL_PRIORITY_CLASS = 0x00000020;
inline constexpr WORD SW_HIDE = 0;
inline constexpr WORD SW_SHOWNORMAL = 1;
inline constexpr WORD SW_SHOW = 5;

// lpEnvironment, when given, is a block of "NAME=value" strings, each ending in a zero
// byte, closed by another zero byte. The handles returned in lpProcessInformation both
// stand for the process (the second for its main thread) and must be closed.
BOOL CreateProcess(LPCSTR lpApplicationName, LPSTR lpCommandLine, SECURITY_ATTRIBUTES* lpProcessAttributes,
                   SECURITY_ATTRIBUTES* lpThreadAttributes, BOOL bInheritHandles, DWORD dwCreationFlags,
                   LPVOID lpEnvironment, LPCSTR lpCurrentDirectory, STARTUPINFO* lpStartupInfo,
                   PROCESS_INFORMATION* lpProcessInformation);
// STILL_ACTIVE while the process runs.
BOOL GetExitCodeProcess(HANDLE hProcess, DWORD* lpExitCode);
// FALSE (ERROR_ACCESS_DENIED) when the process has already ended.
BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode);
DWORD GetProcessId(HANDLE Process);

// Priority classes. A class sets the scheduling niceness of every thread the process has
// at the time of the call; FALSE (ERROR_ACCESS_DENIED) when the system refuses it.
inline constexpr DWORD IDLE_PRIORITY_CLASS = 0x40;
inline constexpr DWORD BELOW_NORMAL_PRIORITY_CLASS = 0x4000;
inline constexpr DWORD ABOVE_NORMAL_PRIORITY_CLASS = 0x8000;
inline constexpr DWORD HIGH_PRIORITY_CLASS = 0x80;
inline constexpr DWORD REALTIME_PRIORITY_CLASS = 0x100;
BOOL SetPriorityClass(HANDLE hProcess, DWORD dwPriorityClass);
// 0 on failure.
DWORD GetPriorityClass(HANDLE hProcess);
DWORD GetCurrentProcessId();
HANDLE GetCurrentProcess();

// The argument split that CreateProcess uses.
std::vector<std::string> SplitCommandLine(const std::string& CommandLine);
