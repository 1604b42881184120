/*
 * Runs the titles one entry at a time, driven by the trigger's events. Start enters RunFrom, which
 * starts an entry and returns; when the trigger stops it is closed, and TriggerClose either calls
 * RunFrom for the next index or ends the batch through Finish. FRunning decides whether a close
 * event counts, so it is set before the trigger starts and cleared before a close that must not
 * advance the batch.
 */
#include "BatchJob.h"

#include "devices/MMTrigg.h"
#include "engine/MMEngine.h"
#include "rtl/SysUtils.h"
#include "titles/TitleInfo.h"
#include "vcl/ExtCtrls.h"

namespace {

// A block's progress: WParam the percentage, LParam the entry's number.
constexpr UINT WM_BATCHPROGRESS = WM_USER + 1;

}  // namespace

TBatchJob::TBatchJob(TComponent* AOwner) : TComponent(AOwner) {
  AudioFile = new TMMEnhancedAudioFile(this);
  Trigger = new TMMTrigger(this);
  ErrorTimer = new TTimer(this);
  ErrorTimer->SetEnabled(false);
  ErrorTimer->SetInterval(1000);
  ErrorTimer->OnTimer = TNotifyEvent(this, &TBatchJob::ErrorTimerTimer);
  FWindow = AllocateHWnd(TWndMethod(this, &TBatchJob::WndProc));
  AudioFile->SetOutput(Trigger);
  Trigger->SetBufferSize(BatchBlockBytes);
  Trigger->OnBufferReady = TMMBufferEvent(this, &TBatchJob::TriggerBufferReady);
  Trigger->OnStop = TNotifyEvent(this, &TBatchJob::TriggerStop);
  Trigger->OnClose = TNotifyEvent(this, &TBatchJob::TriggerClose);
}

TBatchJob::~TBatchJob() {
  Abort();
  Trigger->OnBufferReady.Clear();
  AudioFile->SetOutput(nullptr);
  DeallocateHWnd(FWindow);
}

// OnClose is detached first because TriggerClose would call EntryClosed, which is pure virtual
// here and has no override left once the base destructor runs.
void TBatchJob::Abort() {
  // A batch ended with its window: the current entry is cancelled.
  Trigger->OnClose.Clear();
  if (FRunning) {
    FCancelled = true;
    FRunning = false;
    Trigger->Close();
  }
}

void TBatchJob::Start() {
  FCancelled = false;
  FModalResult = 0;
  BatchStarting();
  if (Lines.empty())
    Finish(mrBatchDone);
  else
    RunFrom(0);
}

void TBatchJob::RunFrom(int32_t Index) {
  for (FIndex = Index; FIndex < int32_t(Lines.size()); ++FIndex) {
    try {
      TAudioFileInfo info;
      ListLineToFileInfo(Lines[size_t(FIndex)], info);
      const std::string source = LocateAudioFile(info.FileName);
      AudioFile->SetFileName(source);
      if (OnProgress) OnProgress(0);
      if (OnTitle) OnTitle(ExtractFileName(source));
      if (!PrepareEntry(FIndex, source)) continue;
      FRunning = true;
      // The new number makes progress messages still queued from earlier entries stale, and
      // WndProc drops them.
      ++FEntry;
      Trigger->Start();
      return;
    } catch (const std::exception&) {
      // Cleared before closing, so that TriggerClose ignores this close and the loop itself moves
      // on to the next entry.
      FRunning = false;
      Trigger->Close();
      EntryAbandoned();
    }
  }
  // Nothing could be started: no trigger event will end the batch.
  ErrorTimer->SetEnabled(true);
}

void TBatchJob::Cancel() {
  FCancelled = true;
  if (FRunning) Trigger->Close();
}

void TBatchJob::TriggerBufferReady(TObject*, PWaveHdr Header) {
  EntryBuffer(Header);
  // The position read here, on the thread that moves it.
  const int32_t length = AudioFile->PlayLength();
  // A length of zero or less posts nothing, which also avoids dividing by zero. The product is
  // taken in 64 bits, since a position of 30,000,000 times 100 exceeds the 32-bit range. Position
  // 50,000 of 200,000 posts 25.
  if (length > 0)
    PostMessage(FWindow, WM_BATCHPROGRESS, WPARAM(int64_t(AudioFile->GetPosition()) * 100 / length),
                LPARAM(FEntry.load()));
}

void TBatchJob::WndProc(TMessage& Message) {
  if (Message.Msg != WM_BATCHPROGRESS) {
    Message.Result = DefWindowProc(FWindow, Message.Msg, Message.WParam, Message.LParam);
    return;
  }
  if (FRunning && int32_t(Message.LParam) == FEntry.load() && OnProgress) OnProgress(int32_t(Message.WParam));
}

void TBatchJob::TriggerStop(TObject*) { Trigger->Close(); }

void TBatchJob::TriggerClose(TObject*) {
  if (!FRunning) return;
  FRunning = false;
  const bool ok = EntryClosed();
  AudioFile->FreeFile();
  if (!ok || FCancelled) {
    EntryAbandoned();
    Finish(mrBatchFailed);
  } else if (FIndex + 1 < int32_t(Lines.size())) {
    RunFrom(FIndex + 1);
  } else {
    Finish(mrBatchDone);
  }
}

void TBatchJob::ErrorTimerTimer(TObject*) {
  // The timer would fire again every second, so it is stopped before the batch ends.
  ErrorTimer->SetEnabled(false);
  if (OnProgress) OnProgress(100);
  Finish(NothingStartedResult());
}

void TBatchJob::Finish(int32_t Result) {
  FModalResult = Result;
  if (OnFinished) OnFinished(Result);
}
