#pragma once
// The verifier's check at the platform's own entry points: a call that may block or that
// touches the registry or a file counts as a violation when the calling thread runs at
// DISPATCH_LEVEL. The kernel layer defines the check (ntkernel/Wdm.h); compiled in with
// MM_KERNEL_VERIFIER.
void NtkVerifyCall(const char* What);
#ifdef MM_KERNEL_VERIFIER
#define MM_VERIFY_PASSIVE(What) NtkVerifyCall(What)
#else
#define MM_VERIFY_PASSIVE(What) ((void)0)
#endif
