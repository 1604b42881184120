#pragma once
// The work shared by the batch dialogs (decode, normalise): a list of titles pulled one
// after the other through AudioFile -> Trigger (-> the job's sink), on the trigger's
// thread, with the progress, the title and the end reported on the main thread. The
// progress of each block is posted to the main thread: the trigger's thread never waits
// for it. A
// dialog's window shows what its job reports and ends with the job's ModalResult.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <atomic>

#include "core/MMDSPObj.h"
#include "rtl/Classes.h"
#include "win/Messages.h"

class TMMEnhancedAudioFile;
class TMMTrigger;
class TTimer;

// The bytes pulled at a time: a block of some seconds of sound (24 at CD quality), so
// that a title takes few transfers (the trigger rests a millisecond or more after each,
// longer on a busy machine: with blocks of a megabyte that rest took two thirds of the
// time) while one block, read or decoded, still ends within about a tenth of a second,
// where a cancel takes effect.
inline constexpr int32_t BatchBlockBytes = 4 * 1024 * 1024;

// ModalResult values of the batch dialogs.
inline constexpr int32_t mrBatchDone = 1;
inline constexpr int32_t mrBatchFailed = 2;

class TBatchJob : public TComponent {
 public:
  explicit TBatchJob(TComponent* AOwner);
  ~TBatchJob() override;

  // Set before Start: the titles as list lines.
  std::vector<std::string> Lines;

  // Starts at the first entry; an empty list ends at once as done.
  void Start();
  // Starts the first entry from Index on that can be started. When none can, the
  // error timer ends the batch shortly after.
  void RunFrom(int32_t Index);
  // Sets the cancel flag and closes the trigger; the batch ends as cancelled.
  void Cancel();
  // 0 while the batch runs.
  int32_t ModalResult() const { return FModalResult; }
  int32_t Index() const { return FIndex; }
  bool Running() const { return FRunning; }

  // On the main thread: the current title's file name, the gauge in percent, the end.
  std::function<void(const std::string& Name)> OnTitle;
  std::function<void(int32_t Percent)> OnProgress;
  std::function<void(int32_t ModalResult)> OnFinished;

  TMMEnhancedAudioFile* AudioFile = nullptr;
  TMMTrigger* Trigger = nullptr;
  TTimer* ErrorTimer = nullptr;

 protected:
  // Prepares entry Index after its title is set as the audio file's (Source); false
  // skips it. May raise, which skips it too.
  virtual bool PrepareEntry(int32_t Index, const std::string& Source) = 0;
  // Called on the trigger's thread with each buffer pulled.
  virtual void EntryBuffer(PWaveHdr) {}
  // The entry's trigger has closed; false ends the batch as failed.
  virtual bool EntryClosed() = 0;
  // An entry that failed to start, or the end of a cancelled one: undo what it began.
  virtual void EntryAbandoned() {}
  // What the error timer ends with.
  virtual int32_t NothingStartedResult() const = 0;
  // Clears the flags of a new batch.
  virtual void BatchStarting() {}
  void Finish(int32_t Result);
  // Ends a running entry as cancelled without reporting: for the job's end.
  void Abort();

  bool FCancelled = false;

 private:
  void TriggerBufferReady(TObject* Sender, PWaveHdr Header);
  void WndProc(TMessage& Message);
  void TriggerStop(TObject* Sender);
  void TriggerClose(TObject* Sender);
  void ErrorTimerTimer(TObject* Sender);

  int32_t FIndex = 0;
  bool FRunning = false;
  // Takes the progress posted by the trigger's thread; the entry's number tells a late
  // report of an earlier entry.
  HWND FWindow = nullptr;
  std::atomic<int32_t> FEntry{0};
  int32_t FModalResult = 0;
};
