#pragma once
// A deck's queue of small display jobs: filled while a title loads, worked off by the
// deck's job timer on the main thread. Fixed size, lock-protected.
#include <cstdint>
#include <memory>

#include "win/SyncObjs.h"

struct TJob {
  int32_t Kind;
  int32_t Value1;
  int32_t Value2;
};

inline constexpr int32_t MaxJobs = 50;
inline constexpr const char* SToMuchJobs = "Error: To much jobs !!!";

class TJobList {
 public:
  TJobList();
  ~TJobList();
  TJobList(const TJobList&) = delete;
  TJobList& operator=(const TJobList&) = delete;

  // Raises "Error: To much jobs !!!" when 50 jobs are queued; the queue keeps them.
  void AddJob(int32_t Kind, int32_t Value1, int32_t Value2);
  // None when Index is not below Count. The caller holds the lock.
  TJob* GetJob(int32_t Index);
  void Clear();
  // Re-entrant for the thread that holds it.
  void Lock() { FLockSection->Enter(); }
  void Unlock() { FLockSection->Leave(); }
  void CheckFull();
  int32_t Count() const { return FCount; }

 private:
  TJob FJobs[MaxJobs] = {};
  int32_t FCount = 0;
  TObjectPtr<TCriticalSection> FLockSection;
};
