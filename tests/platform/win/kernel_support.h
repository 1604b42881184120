#pragma once
// Shared by the kernel tests: a wall-clock guard that ends a hung test (it never judges
// speed), and a fixture that runs each test on virtual time.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "win/Clock.h"

class TWatchdog {
 public:
  explicit TWatchdog(int Seconds = 120) {
    FThread = std::thread([this, Seconds] {
      std::unique_lock<std::mutex> lock(FLock);
      if (!FDone.wait_for(lock, std::chrono::seconds(Seconds), [this] { return FStop; })) {
        std::fprintf(stderr, "hung test stopped by the watchdog\n");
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
