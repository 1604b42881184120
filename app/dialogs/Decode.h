#pragma once
// The work of the decode dialog: each title of a list decoded into a WAV file of the
// target folder (Song.mp3 into "Out" gives "Out/Song.wav") through AudioFile -> Trigger
// -> WaveFile.
//
// Each WAV is written under a temporary name in the target folder and renamed over the
// target only when it is complete: a cancel or a write error removes the temporary and
// leaves a file of the target's name as it was.
#include <string>

#include "BatchJob.h"

class TMMWaveFile;

// The folder, a "/" when it has none, and the source's name with the extension ".wav".
std::string DecodeTargetName(const std::string& Folder, const std::string& Source);
// True when both names stand for one existing file (any spelling, any link).
bool SameFile(const std::string& A, const std::string& B);

class TDecodeJob : public TBatchJob {
 public:
  explicit TDecodeJob(TComponent* AOwner);
  ~TDecodeJob() override;

  // Set before Start.
  std::string Folder;
  TMMWaveFile* WaveFile = nullptr;
  // A write error ended the batch ("Can't write to file, disk full ?").
  bool WriteError() const { return FWriteError; }

 protected:
  void BatchStarting() override { FWriteError = false; }
  bool PrepareEntry(int32_t Index, const std::string& Source) override;
  bool EntryClosed() override;
  void EntryAbandoned() override;
  // Nothing done.
  int32_t NothingStartedResult() const override { return mrBatchFailed; }

 private:
  void WaveFileClose(TObject* Sender);

  bool FWriteError = false;
  std::string FTarget, FTemporary;
};
