#include "BatchJob.h"

#include "devices/MMTrigg.h"
#include "engine/MMEngine.h"
#include "rtl/SysUtils.h"
#include "titles/TitleInfo.h"
#include "vcl/ExtCtrls.h"

TBatchJob::TBatchJob(TComponent* AOwner) : TComponent(AOwner) {
  AudioFile = new TMMEnhancedAudioFile(this);
  Trigger = new TMMTrigger(this);
  ErrorTimer = new TTimer(this);
  ErrorTimer->SetEnabled(false);
  ErrorTimer->SetInterval(1000);
  ErrorTimer->OnTimer = TNotifyEvent(this, &TBatchJob::ErrorTimerTimer);
  AudioFile->SetOutput(Trigger);
  Trigger->SetBufferSize(4096);
  Trigger->OnBufferReady = TMMBufferEvent(this, &TBatchJob::TriggerBufferReady);
  Trigger->OnStop = TNotifyEvent(this, &TBatchJob::TriggerStop);
  Trigger->OnClose = TNotifyEvent(this, &TBatchJob::TriggerClose);
}

TBatchJob::~TBatchJob() {
  Abort();
  Trigger->OnBufferReady.Clear();
  AudioFile->SetOutput(nullptr);
}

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
      Trigger->Start();
      return;
    } catch (const std::exception&) {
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
  Trigger->SynchronizeCall(TMMDSPProc(this, &TBatchJob::ProgressProc), this);
}

void TBatchJob::ProgressProc(TComponent*) {
  const int32_t length = AudioFile->PlayLength();
  if (OnProgress && length > 0) OnProgress(int32_t(int64_t(AudioFile->GetPosition()) * 100 / length));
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
  ErrorTimer->SetEnabled(false);
  if (OnProgress) OnProgress(100);
  Finish(NothingStartedResult());
}

void TBatchJob::Finish(int32_t Result) {
  FModalResult = Result;
  if (OnFinished) OnFinished(Result);
}
