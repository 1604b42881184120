// Linked into the test programs whose real-time callbacks are checked: the platform's
// checks are on from the start, and every allocation and release of memory through
// operator new and delete asks them first, so that a callback that allocates ends the
// program with a report instead of passing unnoticed.
#include <cstddef>
#include <cstdlib>
#include <new>

#include "base/RealTime.h"

namespace {

// The bool is there only to give the call an initializer to run in, so linking this file in is
// enough and no test has to switch the checks on itself.
[[maybe_unused]] const bool ChecksOn = [] {
  SetRealTimeChecks(true);
  return true;
}();

// Align 0 stands for the forms without an alignment. Failure leaves here only as an exception,
// which the nothrow forms turn into null.
void* Allocate(std::size_t Size, std::size_t Align = 0) {
  CheckRealTime("an allocation");
  // malloc(0) may return null, which the loop below would take for a lack of memory.
  if (Size == 0) Size = 1;
  for (;;) {
    // aligned_alloc is given a size rounded up to a multiple of the alignment: 100 bytes at 64
    // become 163 / 64 * 64 = 128.
    void* P = Align > alignof(std::max_align_t) ? std::aligned_alloc(Align, (Size + Align - 1) / Align * Align)
                                                : std::malloc(Size);
    if (P) return P;
    // The handler may free memory, throw, or remove itself; it is fetched anew on each round, so
    // removing it ends the loop with bad_alloc.
    std::new_handler Handler = std::get_new_handler();
    if (!Handler) throw std::bad_alloc();
    Handler();
  }
}

// free takes blocks from both malloc and aligned_alloc, so the delete forms can drop size and
// alignment. Null returns before the check and is never reported.
void Release(void* P) {
  if (!P) return;
  CheckRealTime("a release of memory");
  std::free(P);
}

}  // namespace

void* operator new(std::size_t Size) { return Allocate(Size); }
void* operator new[](std::size_t Size) { return Allocate(Size); }
void* operator new(std::size_t Size, std::align_val_t Align) { return Allocate(Size, std::size_t(Align)); }
void* operator new[](std::size_t Size, std::align_val_t Align) { return Allocate(Size, std::size_t(Align)); }
// Catches whatever a new handler throws as well as bad_alloc, since an exception leaving a
// noexcept function would terminate the program.
void* operator new(std::size_t Size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(Size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t Size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(Size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t Size, std::align_val_t Align, const std::nothrow_t&) noexcept {
  try {
    return Allocate(Size, std::size_t(Align));
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t Size, std::align_val_t Align, const std::nothrow_t&) noexcept {
  try {
    return Allocate(Size, std::size_t(Align));
  } catch (...) {
    return nullptr;
  }
}

void operator delete(void* P) noexcept { Release(P); }
void operator delete[](void* P) noexcept { Release(P); }
void operator delete(void* P, std::size_t) noexcept { Release(P); }
void operator delete[](void* P, std::size_t) noexcept { Release(P); }
void operator delete(void* P, std::align_val_t) noexcept { Release(P); }
void operator delete[](void* P, std::align_val_t) noexcept { Release(P); }
void operator delete(void* P, std::size_t, std::align_val_t) noexcept { Release(P); }
void operator delete[](void* P, std::size_t, std::align_val_t) noexcept { Release(P); }
void operator delete(void* P, const std::nothrow_t&) noexcept { Release(P); }
void operator delete[](void* P, const std::nothrow_t&) noexcept { Release(P); }
void operator delete(void* P, std::align_val_t, const std::nothrow_t&) noexcept { Release(P); }
void operator delete[](void* P, std::align_val_t, const std::nothrow_t&) noexcept { Release(P); }
