#pragma once
// The one thread that watches the sockets of the socket components (the client socket and
// the socket server). Before each wait it asks every watcher which sockets it wants to hear
// of, waits for them all with poll (and for a wake-up), and hands each watcher the events of
// its own sockets. A watcher's calls run on that thread; a component wakes the poller when
// what it wants changes (a new socket, a read armed again, data queued, a close). The poller
// does not hold the virtual clock back: it is not a platform thread.
#include <poll.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class TSocketWatcher {
 public:
  virtual ~TSocketWatcher() = default;
  // Adds the sockets to watch to Fds, each with a tag of the watcher's own in Tags. False
  // once the watcher is done: the poller then lets it go.
  virtual bool Watch(std::vector<pollfd>& Fds, std::vector<uintptr_t>& Tags) = 0;
  // The events of a watched socket, by its tag.
  virtual void Ready(uintptr_t Tag, short Events) = 0;
};

class TSocketPoller {
 public:
  static TSocketPoller& Instance();
  void Add(std::shared_ptr<TSocketWatcher> Watcher);
  void Wake();

 private:
  TSocketPoller();
  void Run();

  std::mutex FLock;
  std::vector<std::shared_ptr<TSocketWatcher>> FWatchers;
  int FWake[2] = {-1, -1};
};
