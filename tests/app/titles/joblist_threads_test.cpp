// The deck's job queue.
#include <gtest/gtest.h>

#include <thread>

#include "titles/JobList.h"

namespace {

// Tests the job queue's limit of 50, its index checks and its lock, first from one thread and then
// with an adder running against a reader. AddJob throws when the queue is full and leaves the
// count as it was.
TEST(JobList, FiftyJobsAtMost) {
  TJobList jobs;
  for (int32_t i = 0; i < MaxJobs; ++i) jobs.AddJob(i, i * 2, i * 3);
  try {
    jobs.AddJob(99, 0, 0);
    FAIL() << "the 51st job is refused";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Error: To much jobs !!!");
  }
  EXPECT_EQ(jobs.Count(), 50);
  jobs.Lock();
  jobs.Lock();  // re-entrant
  // The third argument was i * 3, so 49 gives 147.
  EXPECT_EQ(jobs.GetJob(49)->Value2, 147);
  EXPECT_EQ(jobs.GetJob(jobs.Count()), nullptr);
  EXPECT_EQ(jobs.GetJob(-1), nullptr);
  jobs.Unlock();
  jobs.Unlock();
  jobs.Clear();
  EXPECT_EQ(jobs.Count(), 0);
  EXPECT_NO_THROW(jobs.CheckFull());
}

TEST(JobList, TheLockSerialisesAddersAndReaders) {
  TJobList jobs;
  std::thread adder([&] {
    for (int32_t i = 0; i < 1000; ++i) {
      try {
        jobs.AddJob(i, 0, 0);
      } catch (const Exception&) {
        jobs.Clear();
      }
    }
  });
  for (int32_t i = 0; i < 1000; ++i) {
    // Held over the whole loop, or a Clear by the adder between Count and GetJob could make a job
    // vanish.
    jobs.Lock();
    for (int32_t k = 0; k < jobs.Count(); ++k) ASSERT_NE(jobs.GetJob(k), nullptr);
    jobs.Unlock();
  }
  adder.join();
  EXPECT_LE(jobs.Count(), 50);
}

}  // namespace
