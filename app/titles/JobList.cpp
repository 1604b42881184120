/*
 * Keeps jobs in a fixed array where the count marks the used part.
 */
#include "JobList.h"

#include "rtl/SysUtils.h"

TJobList::TJobList() : FLockSection(new TCriticalSection) {}

TJobList::~TJobList() = default;

void TJobList::CheckFull() {
  if (FCount >= MaxJobs) throw Exception(SToMuchJobs);
}

void TJobList::AddJob(int32_t Kind, int32_t Value1, int32_t Value2) {
  Lock();
  try {
    CheckFull();
  } catch (...) {
    // Without this release a full queue would stay locked after the exception.
    Unlock();
    throw;
  }
  // Clear resets only the count, so old slots are overwritten here.
  FJobs[FCount++] = TJob{Kind, Value1, Value2};
  Unlock();
}

TJob* TJobList::GetJob(int32_t Index) { return Index >= 0 && Index < FCount ? &FJobs[Index] : nullptr; }

void TJobList::Clear() {
  Lock();
  FCount = 0;
  Unlock();
}
