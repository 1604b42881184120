#pragma once
// The measurement of the normalise tool: each buffer of a title adds to its statistics
// (the peaks, where the trailing silence begins, and the sums of the samples and of
// their squares per channel); after the title the results are its peak, the standard
// deviation of its samples and the start of its trailing silence.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "BatchJob.h"
#include "winmm/MMSystem.h"

// A title's results; -1 until measured.
struct TLevelStats {
  int32_t Peak = -1;
  int32_t Deviation = -1;
  int32_t SilenceStart = -1;  // ms
};

class TLevelStatistics {
 public:
  // Threshold: the largest sample magnitude that counts as silence ("SilenceLevel").
  explicit TLevelStatistics(int32_t Threshold) : FThreshold(Threshold) {}

  void Reset();
  // Adds one buffer; only 16-bit PCM counts. Stereo in whole frames, anything else
  // sample by sample as the left channel.
  void CalcStatistics(const WAVEFORMATEX* Format, const void* Data, int32_t Bytes);
  // The deviation only for titles longer than a minute (RangeLengthMs above 60000).
  TLevelStats Results(const WAVEFORMATEX* Format, int32_t RangeLengthMs) const;

  int32_t PeakLeft = 0, PeakRight = 0;  // the signed samples of largest magnitude
  int32_t SilenceStart = -1;            // frame index, -1 = none
  int64_t FrameCount = 0;
  long double SumLeft = 0, SumRight = 0, SquaresLeft = 0, SquaresRight = 0;

 private:
  int32_t FThreshold;
};

// The work of the normalise dialog: each title's level measured through AudioFile ->
// Trigger, its results written into the title's record. The silence threshold is the
// "SilenceLevel" setting when the job is made.
class TNormalizeJob : public TBatchJob {
 public:
  explicit TNormalizeJob(TComponent* AOwner);

  // Set before Start, one record per line (owned by the caller); a record keeps -1 for
  // a title that was not measured.
  std::vector<TLevelStats*> Stats;
  // The batch's percentage for lists of more than 9 titles ("%d %%"), on the main thread.
  std::function<void(const std::string& Text)> OnBatchPercent;

  TLevelStatistics Statistics;

 protected:
  void BatchStarting() override;
  bool PrepareEntry(int32_t Index, const std::string& Source) override;
  void EntryBuffer(PWaveHdr Header) override;
  bool EntryClosed() override;
  // Done: there is nothing to measure.
  int32_t NothingStartedResult() const override { return mrBatchDone; }

 private:
  void TriggerError(TObject* Sender);
  void TriggerErrorEx(TObject* Sender, bool& Handled);
  bool FError = false;
};
