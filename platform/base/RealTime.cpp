#include "base/RealTime.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

thread_local int GDepth = 0;
std::atomic<bool> GChecks{false};

void Say(const char* Text) {
  // Nothing here may allocate: the report comes from operator new too.
  if (write(STDERR_FILENO, Text, std::strlen(Text)) < 0) return;
}

}  // namespace

TRealTimeScope::TRealTimeScope() { ++GDepth; }
TRealTimeScope::~TRealTimeScope() { --GDepth; }

bool InRealTime() { return GDepth > 0; }
void SetRealTimeChecks(bool On) { GChecks.store(On); }
bool RealTimeChecks() { return GChecks.load(std::memory_order_relaxed); }

void CheckRealTime(const char* What) {
  if (GDepth == 0 || !GChecks.load(std::memory_order_relaxed)) return;
  // Once: the abort's own work must not report again.
  GDepth = 0;
  Say("real-time rule broken: ");
  Say(What);
  Say(" inside a real-time callback\n");
  std::abort();
}
