#pragma once
// Shared by the kernel tests: a wall-clock guard that ends a hung test (it never judges
// speed), and a fixture that runs each test on virtual time.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <sys/prctl.h>
#include <unistd.h>

#include "base/Clock.h"

class TWatchdog {
 public:
  explicit TWatchdog(int Seconds = 120) {
    FThread = std::thread([this, Seconds] {
      std::unique_lock<std::mutex> lock(FLock);
      if (!FDone.wait_for(lock, std::chrono::seconds(Seconds), [this] { return FStop; })) {
        std::fprintf(stderr, "hung test stopped by the watchdog; its threads stood here:\n");
        PrintStacks();
        std::abort();
      }
    });
  }
  ~TWatchdog() {
    {
      std::lock_guard<std::mutex> guard(FLock);
      FStop = true;
    }
    FDone.notify_all();
    FThread.join();
  }

 private:
  // Every thread's stack, from the debugger, on the test's error output.
  static void PrintStacks() {
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY);
    const std::string command =
        "gdb -batch -nx -p " + std::to_string(getpid()) + " -ex 'thread apply all bt' </dev/null 1>&2 2>/dev/null";
    std::fflush(stderr);
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "(no stacks: the debugger could not attach)\n");
  }

  std::mutex FLock;
  std::condition_variable FDone;
  bool FStop = false;
  std::thread FThread;
};

class VirtualTimeTest : public ::testing::Test {
 protected:
  TWatchdog FWatchdog;
  TVirtualClock FClock;
};

inline int64_t Ms(int64_t Ns) { return Ns / 1000000; }
