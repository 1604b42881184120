/*
 * Holds each thread's interrupt level and a process-wide record of calls made at DISPATCH_LEVEL or
 * above. The level needs no lock because it is thread-local; the count is atomic, and the first
 * call's name has a mutex.
 */
#include "base/KernelLevel.h"

#include <atomic>
#include <mutex>

namespace {

thread_local KIRQL ThreadIrql = PASSIVE_LEVEL;

struct TVerifier {
  std::atomic<uint64_t> Violations{0};
  std::mutex Lock;
  std::string First;
};

TVerifier& Verifier() {
  static TVerifier* V = new TVerifier;  // outlives every static destructor
  return *V;
}

}  // namespace

KIRQL KeGetCurrentIrql() { return ThreadIrql; }

void KeRaiseIrql(KIRQL NewIrql, KIRQL* OldIrql) {
  if (OldIrql) *OldIrql = ThreadIrql;
  // Only ever raises: asking for 1 at level 2 leaves 2, while OldIrql still receives 2 for the
  // later lowering.
  if (NewIrql > ThreadIrql) ThreadIrql = NewIrql;
}

void KeLowerIrql(KIRQL NewIrql) {
  if (NewIrql < ThreadIrql) ThreadIrql = NewIrql;
}

bool NtkVerifierBuilt() {
#ifdef MM_KERNEL_VERIFIER
  return true;
#else
  return false;
#endif
}

void NtkVerifyCall(const char* What) {
  if (ThreadIrql < DISPATCH_LEVEL) return;
  TVerifier& V = Verifier();
  if (V.Violations.fetch_add(1) == 0) {
    // The first one is kept for the report; the lock is the verifier's own, never a caller's.
    std::lock_guard<std::mutex> Guard(V.Lock);
    // Copied into a string, so What need not outlive the call.
    if (V.First.empty()) V.First = What ? What : "?";
  }
}

uint64_t NtkVerifierViolations() { return Verifier().Violations.load(); }

std::string NtkVerifierFirstViolation() {
  TVerifier& V = Verifier();
  std::lock_guard<std::mutex> Guard(V.Lock);
  return V.First;
}

void NtkVerifierReset() {
  TVerifier& V = Verifier();
  std::lock_guard<std::mutex> Guard(V.Lock);
  V.First.clear();
  V.Violations = 0;
}
