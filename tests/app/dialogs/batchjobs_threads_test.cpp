// The decode and normalise batches with Cancel pressed at every buffer of a run: the
// trigger's thread pulls and measures while the main thread takes the progress and
// cancels. Each run ends as cancelled, leaves a file of the target's name whole, no
// temporary behind, and the record of the cancelled title untouched.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "RegionTestSupport.h"
#include "base/Clock.h"
#include "core/MMUtils.h"
#include "dialogs/Decode.h"
#include "dialogs/Normalize.h"
#include "platform/win/kernel_support.h"
#include "reg/VIRurerReg.h"
#include "titles/TitleInfo.h"
#include "wave/VIRurer.h"

namespace {

std::string BatchLine(const std::string& Path) {
  TAudioFileInfo info;
  InitFileInfo(info);
  info.FileName = Path;
  return FileInfoToListLine(info);
}

class BatchJobsThreads : public apptest::TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    RegisterAudioFileClasses();
    Source = Path("in.wav");
    regiontest::WriteWav(Source, 6 * BatchBlockBytes / 4 + 4410);  // six blocks and a bit
  }
  // Runs the job on virtual time, cancelling at its Cancel-th progress report. The job's
  // thread runs in real time: on a busy machine it may be held off the processor for a
  // while, so the wait is bounded by the clock on the wall, and gives the thread room.
  int32_t RunCancelling(TBatchJob& Job, int32_t Cancel, int32_t& Reports) {
    Reports = 0;
    Job.OnProgress = [&](int32_t) {
      if (++Reports == Cancel) Job.Cancel();
    };
    Job.Start();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (Job.ModalResult() == 0 && std::chrono::steady_clock::now() < until) {
      DelayMs(10, true);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return Job.ModalResult();
  }
  TWatchdog FWatchdog{600};
  TVirtualClock FClock;
  std::string Source;
};

TEST_F(BatchJobsThreads, DecodeCancelledAtEveryBuffer) {
  const std::string out = Path("Out");
  WriteWholeFile(out + "/in.wav", "kept");
  int32_t full = 0;
  for (int32_t cancel = 2;; ++cancel) {
    TDecodeJob job(nullptr);
    job.Folder = out;
    job.Lines = {BatchLine(Source)};
    int32_t reports = 0;
    const int32_t result = RunCancelling(job, cancel, reports);
    if (reports < cancel) {  // the run ended before this report: every buffer was tried
      full = reports;
      EXPECT_EQ(result, mrBatchDone);
      break;
    }
    EXPECT_EQ(result, mrBatchFailed) << cancel;
    EXPECT_EQ(ReadWholeFile(out + "/in.wav"), "kept") << cancel;
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(out)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"in.wav"}) << cancel;
  }
  EXPECT_GT(full, 5);
}

TEST_F(BatchJobsThreads, NormaliseCancelledAtEveryBuffer) {
  for (int32_t cancel = 2;; ++cancel) {
    TLevelStats first, second;
    TNormalizeJob job(nullptr);
    job.Lines = {BatchLine(Source), BatchLine(Source)};
    job.Stats = {&first, &second};
    int32_t reports = 0;
    const int32_t result = RunCancelling(job, cancel, reports);
    if (reports < cancel) {
      EXPECT_EQ(result, mrBatchDone);
      EXPECT_NE(second.Peak, -1);
      break;
    }
    EXPECT_EQ(result, mrBatchFailed) << cancel;
    EXPECT_EQ(second.Peak, -1) << cancel << ": the cancelled title keeps its record";
  }
}

}  // namespace
