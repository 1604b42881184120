#pragma once
// The kernel's interrupt level, one per thread, and the verifier of the calls made above
// PASSIVE_LEVEL. The level lives below the kernel and window layers because their own entry
// points (waits, critical sections, the registry, files) check it: a call that may block or
// that touches the registry or a file counts as a violation when the calling thread runs at
// DISPATCH_LEVEL. The kernel emulation (ntkernel/Wdm.h) raises and lowers the level.
#include <cstdint>
#include <string>

using KIRQL = uint8_t;

inline constexpr KIRQL PASSIVE_LEVEL = 0;
inline constexpr KIRQL APC_LEVEL = 1;
inline constexpr KIRQL DISPATCH_LEVEL = 2;

KIRQL KeGetCurrentIrql();
void KeRaiseIrql(KIRQL NewIrql, KIRQL* OldIrql);
void KeLowerIrql(KIRQL NewIrql);

// The verifier of calls at DISPATCH_LEVEL (built with MM_KERNEL_VERIFIER): pool
// allocations, waits with a time-out other than 0, registry and file calls, critical
// sections and mutexes, and C++ allocations where the program's operator new asks
// (NtkVerifyCall("operator new")). Each such call on a thread at DISPATCH_LEVEL counts.
bool NtkVerifierBuilt();
void NtkVerifyCall(const char* What);
uint64_t NtkVerifierViolations();
// The first violation counted since the last reset, "" when none.
std::string NtkVerifierFirstViolation();
void NtkVerifierReset();

// The check at the platform's own entry points; compiled in with MM_KERNEL_VERIFIER.
#ifdef MM_KERNEL_VERIFIER
#define MM_VERIFY_PASSIVE(What) NtkVerifyCall(What)
#else
#define MM_VERIFY_PASSIVE(What) ((void)0)
#endif
