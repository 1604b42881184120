/*
 * Runs one detached thread that polls the sockets of the registered watchers. Each pass asks every
 * watcher for its descriptors through Watch, waits, then calls Ready for those with events; Add
 * and Wake write to a pipe in the same poll to cut the wait short.
 */
#include "net/SocketPoller.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

TSocketPoller& TSocketPoller::Instance() {
  static TSocketPoller* P = new TSocketPoller;  // lives as long as the process
  return *P;
}

TSocketPoller::TSocketPoller() {
  if (pipe2(FWake, O_CLOEXEC | O_NONBLOCK) != 0) FWake[0] = FWake[1] = -1;
  std::thread([this] { Run(); }).detach();
}

void TSocketPoller::Add(std::shared_ptr<TSocketWatcher> Watcher) {
  {
    std::lock_guard<std::mutex> g(FLock);
    FWatchers.push_back(std::move(Watcher));
  }
  Wake();
}

void TSocketPoller::Wake() {
  char c = 1;
  // A full pipe makes this fail without losing the wake-up: the unread bytes already end the poll.
  ssize_t n = write(FWake[1], &c, 1);
  (void)n;
}

void TSocketPoller::Run() {
  for (;;) {
    std::vector<std::shared_ptr<TSocketWatcher>> watchers;
    {
      std::lock_guard<std::mutex> g(FLock);
      // The copy lets Add proceed during a slow Watch and keeps the watchers alive, since owners
      // and done hold raw pointers.
      watchers = FWatchers;
    }
    std::vector<pollfd> fds{{FWake[0], POLLIN, 0}};
    std::vector<uintptr_t> tags{0};
    std::vector<TSocketWatcher*> owners{nullptr};
    std::vector<TSocketWatcher*> done;
    for (auto& w : watchers) {
      if (!w->Watch(fds, tags)) done.push_back(w.get());
      // Keeps owners in step with fds: two descriptors added at size 1 give indexes 1 and 2 to
      // this watcher.
      owners.resize(fds.size(), w.get());
    }
    if (!done.empty()) {
      std::lock_guard<std::mutex> g(FLock);
      std::erase_if(FWatchers,
                    [&](const auto& W) { return std::find(done.begin(), done.end(), W.get()) != done.end(); });
    }
    if (poll(fds.data(), fds.size(), 1000) < 0) continue;
    if (fds[0].revents) {
      char buffer[64];
      while (read(FWake[0], buffer, sizeof buffer) > 0) {
      }
    }
    for (size_t i = 1; i < fds.size(); ++i)
      if (fds[i].revents) owners[i]->Ready(tags[i], fds[i].revents);
  }
}
