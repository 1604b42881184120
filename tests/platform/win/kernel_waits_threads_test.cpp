// Events, semaphores, mutexes, the waits on them, critical sections and interlocked calls.
#include <atomic>

#include "kernel_support.h"
#include "win/Sync.h"
#include "win/Threads.h"

namespace {

using WaitsTest = VirtualTimeTest;

// All three events start signalled. The first wait takes autoA and returns index 0, the second
// finds it used up and takes autoB, and the later ones fall through to the manual event at index
// 2.
TEST_F(WaitsTest, WaitAnyTakesTheFirstSignalledInArrayOrderAndConsumesOnlyIt) {
  HANDLE autoA = CreateEvent(nullptr, FALSE, TRUE, nullptr);
  HANDLE autoB = CreateEvent(nullptr, FALSE, TRUE, nullptr);
  HANDLE manual = CreateEvent(nullptr, TRUE, TRUE, nullptr);
  HANDLE list[] = {autoA, autoB, manual};
  EXPECT_EQ(WaitForMultipleObjects(3, list, FALSE, 0), WAIT_OBJECT_0 + 0);
  EXPECT_EQ(WaitForMultipleObjects(3, list, FALSE, 0), WAIT_OBJECT_0 + 1);
  // A manual-reset event stays signalled for every wait.
  EXPECT_EQ(WaitForMultipleObjects(3, list, FALSE, 0), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects(3, list, FALSE, 0), WAIT_OBJECT_0 + 2);
  ResetEvent(manual);
  // Both automatic events were consumed and the manual one was reset, so nothing is left to end
  // the wait before its timeout.
  EXPECT_EQ(WaitForMultipleObjects(3, list, FALSE, 100), WAIT_TIMEOUT);
  for (HANDLE h : list) CloseHandle(h);
}

TEST_F(WaitsTest, WaitAllNeedsAllAtOnceAndConsumesNothingUntilThen) {
  HANDLE a = CreateEvent(nullptr, FALSE, TRUE, nullptr);
  HANDLE b = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  HANDLE list[] = {a, b};
  int64_t t0 = ClockNow();
  // Only a is signalled, so the wait runs its full time and must leave a as it was.
  EXPECT_EQ(WaitForMultipleObjects(2, list, TRUE, 1000), WAIT_TIMEOUT);
  EXPECT_EQ(ClockNow() - t0, 1000 * int64_t(1000000));
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);  // still signalled: not taken
  // The single wait just above consumed a, so it has to be set again along with b.
  SetEvent(a);
  SetEvent(b);
  EXPECT_EQ(WaitForMultipleObjects(2, list, TRUE, 0), WAIT_OBJECT_0);
  // The successful wait for both reset both events in one go.
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);
  // The same handle twice in a wait for all is refused as a bad parameter, even with a zero
  // timeout.
  HANDLE twice[] = {a, a};
  EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  CloseHandle(a);
  CloseHandle(b);
}

TEST_F(WaitsTest, AutoResetEventReleasesOneWaiterPerSignal) {
  // Static because the waiter is a lambda without captures, as a thread routine must be.
  static HANDLE event, done;
  static std::atomic<int> woken{0};
  event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  // Counts waiters that have finished, whether they were woken or timed out, so at most three of
  // its ten places are used.
  done = CreateSemaphore(nullptr, 0, 10, nullptr);
  woken = 0;
  auto waiter = [](LPVOID) -> DWORD {
    if (WaitForSingleObject(event, 10000) == WAIT_OBJECT_0) ++woken;
    // Released after woken is raised, so once the test gets past done, the count already includes
    // that waiter.
    ReleaseSemaphore(done, 1, nullptr);
    return 0;
  };
  HANDLE t[3];
  for (auto& h : t) h = CreateThread(nullptr, 0, waiter, nullptr, 0, nullptr);
  Sleep(10);  // all three wait now
  SetEvent(event);
  EXPECT_EQ(WaitForSingleObject(done, 5000), WAIT_OBJECT_0);
  // Gives a second waiter, if the one signal had wrongly released it, time to show up in the
  // count.
  Sleep(100);
  EXPECT_EQ(woken.load(), 1);
  SetEvent(event);
  EXPECT_EQ(WaitForSingleObject(done, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(woken.load(), 2);
  // The last waiter times out at its deadline.
  EXPECT_EQ(WaitForMultipleObjects(3, t, TRUE, 60000), WAIT_OBJECT_0);
  // The third waiter gave up after its own 10000 ms, well within the 60000 ms allowed here, and so
  // didn't raise the count.
  EXPECT_EQ(woken.load(), 2);
  for (auto h : t) CloseHandle(h);
  // Setting a set event adds nothing.
  SetEvent(event);
  SetEvent(event);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  CloseHandle(event);
  CloseHandle(done);
}

TEST_F(WaitsTest, SemaphoreCountsAndRefusesToPassItsMaximum) {
  HANDLE s = CreateSemaphore(nullptr, 1, 2, nullptr);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
  LONG previous = -1;
  // The count goes from 0 to 2, its maximum, and previous receives the value before the release.
  EXPECT_TRUE(ReleaseSemaphore(s, 2, &previous));
  EXPECT_EQ(previous, 0);
  // 2 + 1 would pass the maximum of 2, so the release is refused. A release of 0 and an initial
  // count above the maximum are refused too.
  EXPECT_FALSE(ReleaseSemaphore(s, 1, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
  EXPECT_FALSE(ReleaseSemaphore(s, 0, nullptr));
  EXPECT_EQ(CreateSemaphore(nullptr, 3, 2, nullptr), nullptr);
  CloseHandle(s);
}

TEST_F(WaitsTest, MutexIsRecursiveOwnedAndAbandonedWhenItsOwnerEnds) {
  static HANDLE mutex;
  mutex = CreateMutex(nullptr, FALSE, nullptr);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);  // recursive
  // The result of the wait becomes the thread's exit code, which is how the test reads it.
  auto tryTake = [](LPVOID) -> DWORD { return WaitForSingleObject(mutex, 50); };
  HANDLE t = CreateThread(nullptr, 0, tryTake, nullptr, 0, nullptr);
  WaitForSingleObject(t, INFINITE);
  DWORD code = 0;
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, WAIT_TIMEOUT);
  CloseHandle(t);
  // Two waits took the mutex twice, so two releases free it and a third finds this thread no
  // longer the owner.
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_FALSE(ReleaseMutex(mutex));
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);

  // Takes the mutex and ends without releasing it, which is what makes the next wait report
  // WAIT_ABANDONED.
  auto takeAndQuit = [](LPVOID) -> DWORD { return WaitForSingleObject(mutex, 0); };
  t = CreateThread(nullptr, 0, takeAndQuit, nullptr, 0, nullptr);
  WaitForSingleObject(t, INFINITE);
  CloseHandle(t);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(mutex));  // taken over by this thread all the same
  CloseHandle(mutex);
}

TEST_F(WaitsTest, ClosedHandlesFailCleanly) {
  HANDLE e = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  CloseHandle(e);
  // Fails because the handle is closed; the 1000 ms are no reason to return WAIT_TIMEOUT here.
  EXPECT_EQ(WaitForSingleObject(e, 1000), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(SetEvent(e));
  EXPECT_FALSE(CloseHandle(e));

  // Closing the last handle while another thread waits on it ends that wait.
  static HANDLE waited;
  waited = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  auto waiter = [](LPVOID) -> DWORD { return WaitForSingleObject(waited, INFINITE); };
  HANDLE t = CreateThread(nullptr, 0, waiter, nullptr, 0, nullptr);
  // Lets the other thread get into its endless wait first, so that the close meets a waiter and
  // not just a handle already closed.
  Sleep(10);
  CloseHandle(waited);
  EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, WAIT_FAILED);
  CloseHandle(t);
}

// Each call sets ping and waits for pong, while the other thread does the reverse. Both events
// reset themselves, so every one of the five rounds needs a fresh signal from each side.
TEST_F(WaitsTest, SignalObjectAndWaitHandsOverInOneStep) {
  static HANDLE ping, pong;
  ping = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  pong = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  auto echo = [](LPVOID) -> DWORD {
    for (int i = 0; i < 5; ++i) {
      // A missed ping ends the thread with 1, so exit code 0 proves that all five arrived.
      if (WaitForSingleObject(ping, 1000) != WAIT_OBJECT_0) return 1;
      SetEvent(pong);
    }
    return 0;
  };
  HANDLE t = CreateThread(nullptr, 0, echo, nullptr, 0, nullptr);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(SignalObjectAndWait(ping, pong, 1000, FALSE), WAIT_OBJECT_0);
  WaitForSingleObject(t, INFINITE);
  DWORD code = 9;
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, 0u);
  HANDLE mutex = CreateMutex(nullptr, FALSE, nullptr);
  // Releasing a mutex this thread doesn't own fails, so the call reports that error and not a
  // timeout on pong.
  EXPECT_EQ(SignalObjectAndWait(mutex, pong, 0, FALSE), WAIT_FAILED);  // not the owner
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  for (HANDLE h : {t, ping, pong, mutex}) CloseHandle(h);
}

struct TShared {
  CRITICAL_SECTION Section;
  // Plain and not atomic: Section alone guards it, and the test reads it after all four threads
  // have ended.
  int64_t Counter = 0;
  std::atomic<int> TryFailures{0};
};

DWORD Increment(LPVOID P) {
  auto* s = static_cast<TShared*>(P);
  for (int i = 0; i < 20000; ++i) {
    EnterCriticalSection(&s->Section);
    // The second entry by the same thread must not block, and each entry needs its own Leave, or
    // the other threads would stay locked out.
    EnterCriticalSection(&s->Section);  // recursive
    ++s->Counter;
    LeaveCriticalSection(&s->Section);
    LeaveCriticalSection(&s->Section);
  }
  return 0;
}

// Uses its own watchdog and not the virtual-time fixture: four threads contend for one section,
// and a lost update would show in the sum.
TEST(KernelCriticalSection, RecursiveExclusiveAndTryEnterNeverBlocks) {
  TWatchdog watchdog;
  TShared s;
  InitializeCriticalSection(&s.Section);
  HANDLE t[4];
  for (auto& h : t) h = CreateThread(nullptr, 0, Increment, &s, 0, nullptr);
  EXPECT_EQ(WaitForMultipleObjects(4, t, TRUE, INFINITE), WAIT_OBJECT_0);
  // Four threads times 20000 passes, each adding one.
  EXPECT_EQ(s.Counter, 80000);
  for (auto h : t) CloseHandle(h);

  EnterCriticalSection(&s.Section);
  auto tryIt = [](LPVOID P) -> DWORD {
    auto* shared = static_cast<TShared*>(P);
    return TryEnterCriticalSection(&shared->Section) ? 1 : 0;
  };
  HANDLE other = CreateThread(nullptr, 0, tryIt, &s, 0, nullptr);
  WaitForSingleObject(other, INFINITE);
  // Neither of the two values the thread can return, so the 0 checked below must have come from
  // it.
  DWORD code = 9;
  GetExitCodeThread(other, &code);
  EXPECT_EQ(code, 0u);  // held here: the try fails at once
  CloseHandle(other);
  EXPECT_TRUE(TryEnterCriticalSection(&s.Section));  // the owner may enter again
  // One Leave for the Enter above and one for the successful try.
  LeaveCriticalSection(&s.Section);
  LeaveCriticalSection(&s.Section);
  DeleteCriticalSection(&s.Section);
}

// Increment and decrement return the new value, the exchanging calls the previous one. The value
// goes 5, 6, 5, 9, 12, stays at 12 when the comparison fails, and ends at 1.
TEST(KernelInterlocked, ReturnsNewOrPreviousValueAsTheOriginalDoes) {
  volatile LONG v = 5;
  EXPECT_EQ(InterlockedIncrement(&v), 6);
  EXPECT_EQ(InterlockedDecrement(&v), 5);
  EXPECT_EQ(InterlockedExchange(&v, 9), 5);
  EXPECT_EQ(InterlockedExchangeAdd(&v, 3), 9);
  EXPECT_EQ(v, 12);
  // The last argument is the value to compare with: 7 isn't 12, so nothing is stored and the
  // current value comes back.
  EXPECT_EQ(InterlockedCompareExchange(&v, 1, 7), 12);  // no match: unchanged
  EXPECT_EQ(InterlockedCompareExchange(&v, 1, 12), 12);
  EXPECT_EQ(v, 1);
  // The largest signed 32-bit value, so the increment shows that the carry goes into the upper
  // half.
  volatile LONGLONG w = 0x7FFFFFFF;
  EXPECT_EQ(InterlockedIncrement64(&w), 0x80000000LL);
  int a = 0, b = 0;
  void* volatile p = &a;
  // The pointer holds the address of a, so the comparison matches and b takes its place; the
  // exchange below then returns b's address.
  EXPECT_EQ(InterlockedCompareExchangePointer(&p, &b, &a), &a);
  EXPECT_EQ(InterlockedExchangePointer(&p, nullptr), &b);
}

}  // namespace
