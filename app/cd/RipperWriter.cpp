// The writer machinery of the ripper window.
#include "cd/RipperWriter.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "titles/Localize.h"
#include "vcl/Forms.h"
#include "win/Sync.h"
#include "win/Threads.h"
#include "win/Windows.h"

namespace {

// Done x 100 / Total, at most 100; 0 while there is no total.
int32_t Percent(int64_t Done, int64_t Total) {
  if (Total <= 0) return 0;
  // Truncated, so 299 of 300 gives 99 and the gauge is full only when every block is done; 310 of
  // 300 is held at 100.
  return int32_t(std::clamp<int64_t>(Done * 100 / Total, 0, 100));
}

int32_t Value(const intptr_t* Values, int32_t Count, int32_t Index) {
  return Values && Index < Count ? int32_t(Values[Index]) : 0;
}

}  // namespace

// These events take the posted path in EventCallback, and ApplyProgress only shows a view and does
// not look at Hide. An event that hides the window must therefore stay off this list. 12, 15, 18
// and 41 have no case in HandleWriterEvent and change nothing.
bool IsWriterProgressEvent(int32_t Event) {
  switch (Event) {
    case 12:
    case 15:
    case 18:
    case 21:
    case 26:
    case 33:
    case 41: return true;
  }
  return false;
}

// Works on the counters and returns a description without touching a window, so it can run on
// either thread. Callers hold FLock, as C is shared between them. An event without a case gives a
// view with Changed false.
TWriterProgressView HandleWriterEvent(int32_t Event, const intptr_t* Values, int32_t ValueCount, TWriterCounters& C,
                                      bool CloseSession) {
  TWriterProgressView v;
  const int32_t first = Value(Values, ValueCount, 0), second = Value(Values, ValueCount, 1);
  const std::string status = LoadLangStr(6702);
  auto recording = [&] {
    v.Changed = true;
    v.Caption = LoadLangStr(6707);
  };
  auto small = [&](int32_t Message, bool Animate) {
    v.Changed = true;
    v.Caption = LoadLangStr(6700);
    v.Message1 = LoadLangStr(Message);
    v.Layout = TWriterLayout::Small;
    v.LaidOut = true;
    v.Animate = Animate;
  };
  auto twoLines = [&] {
    v.TwoLines = true;
    v.Gauges = true;
    v.Message2 = status;
  };
  switch (Event) {
    case 2:
      recording();
      v.Message1 = LoadLangStr(6711);
      v.Gauges = true;
      v.Gauge1 = 100;
      break;
    case 3:
    case 5:
    case 42:
    case 44:
      // No caption is set: HandleEvent then skips the showing and only hides.
      v.Changed = true;
      v.Hide = true;
      break;
    case 4: small(6704, true); break;
    case 20:
      C.TrackBlocks = second;
      C.TrackDone = 0;
      recording();
      twoLines();
      v.Message1 = FormatLangStr(6708, 0, C.TrackBlocks);
      v.Gauge1 = 0;
      v.Gauge2 = 0;
      v.Layout = TWriterLayout::TwoLines;
      v.LaidOut = true;
      break;
    case 21:
    case 26:
      // The second value is an increment, not a total. With 300 blocks in the track, 3000 on the
      // disc and 600 of those done before the track, a step of 75 sets gauge 1 to 25 and gauge 2
      // to 22 (675 of 3000).
      C.TrackDone += second;
      C.DiscDone += second;
      recording();
      twoLines();
      v.Message1 = Event == 21 && first == 2 ? FormatLangStr(6708, C.TrackDone, C.TrackBlocks)
                                             : FormatLangStr(6709, C.Track, C.TrackDone, C.TrackBlocks);
      v.Gauge1 = Percent(C.TrackDone, C.TrackBlocks);
      v.Gauge2 = Percent(C.DiscDone, C.DiscBlocks);
      break;
    case 25:
      C.Track = first;
      C.TrackBlocks = second;
      C.TrackDone = 0;
      recording();
      twoLines();
      v.Message1 = FormatLangStr(6709, C.Track, 0, C.TrackBlocks);
      v.Gauge1 = 0;
      // The disc count runs on over the tracks; only StartDisc sets it back.
      v.Gauge2 = Percent(C.DiscDone, C.DiscBlocks);
      v.Layout = TWriterLayout::TwoLines;
      v.LaidOut = true;
      break;
    case 30:
    case 31:
      recording();
      twoLines();
      v.Message1 = LoadLangStr(6710);
      v.Gauge1 = 100;
      if (Event == 31) {
        v.Gauge2 = 100;
        v.Hide = true;
      }
      break;
    case 32:
      // Events 32 and 33 carry their blocks in the first value and leave the disc counters and
      // gauge 2 alone.
      C.TrackBlocks = first;
      C.TrackDone = 0;
      recording();
      v.Gauges = true;
      v.Message1 = FormatLangStr(13405, 0, C.TrackBlocks);
      v.Gauge1 = 0;
      v.Layout = TWriterLayout::OneLine;
      v.LaidOut = true;
      break;
    case 33:
      C.TrackDone += first;
      recording();
      v.Gauges = true;
      v.Message1 = status + FormatLangStr(6703, C.TrackDone, C.TrackBlocks);
      v.Gauge1 = Percent(C.TrackDone, C.TrackBlocks);
      break;
    case 34:
      recording();
      v.Gauges = true;
      v.Message1 = status + FormatLangStr(6703, C.TrackBlocks, C.TrackBlocks);
      v.Gauge1 = 100;
      v.Hide = !CloseSession;
      break;
    case 40: small(6706, false); break;
    case 43: small(6705, false); break;
  }
  return v;
}

TDiscStatusView DiscStatusView(const DiscStatusRecord* Status, bool DiscAtOnce, bool TrackAtOnce, bool AudioMode,
                               int32_t ListCount) {
  TDiscStatusView v;
  // Without an answer all three buttons keep their default, disabled.
  if (!Status) {
    v.Text = LoadLangStr(6749);
    return v;
  }
  if (Status->DiscState == 0 || Status->DiscState == 1) {
    v.Text = LoadLangStr(Status->LastSessionState != 0 ? 6746 : 6745);
    if (Status->DiscType == 1) v.Text += " " + LoadLangStr(6748);
  } else if (Status->DiscState == 2) {
    v.Text = LoadLangStr(6747);
  } else {
    v.Text = LoadLangStr(6744);
  }
  v.EraseEnabled = Status->DiscType == 1;
  // An audio list goes by the last session's state alone, a data list by the disc's state; either
  // needs at least one entry.
  if (AudioMode)
    v.WriteEnabled = DiscAtOnce && Status->LastSessionState == 0 && ListCount > 0;
  else
    v.WriteEnabled = TrackAtOnce && (Status->DiscState == 0 || Status->DiscState == 1) && ListCount > 0;
  v.TestEnabled = v.WriteEnabled;
  return v;
}

int32_t AudioUsagePercent(int64_t RunningMs) {
  constexpr int64_t Longest = 4799999;  // 79:59.999
  const int64_t ms = std::clamp<int64_t>(RunningMs, 0, Longest);
  // Whole frames, so the longest time is 79:59:74 and never a frame 75.
  const int64_t frames = ms * 75 / 1000;
  // The first 150 frames (2 seconds) lie before block 0. 74:02 is 333150 frames, so block 333000
  // and 100 percent; the longest time gives 359849 and 108, so the result can pass 100. A time of
  // 0 gives -150, which the division truncates to 0.
  const int64_t address = frames - 150;
  return int32_t(address * 100 / 333000);
}

int32_t DataUsagePercent(int64_t Bytes) {
  constexpr int64_t Capacity = 681574400;
  const int64_t bytes = std::clamp<int64_t>(Bytes, 0, Capacity);
  // Rounded to nearest, unlike the audio gauge: 3407872 bytes are 0.5 percent and give 1.
  return int32_t(std::llround(double(bytes) * 100.0 / double(Capacity)));
}

int64_t AudioRunningMs(const std::vector<int32_t>& LengthsMs, int32_t GapSize) {
  int64_t ms = 0;
  for (size_t i = 0; i < LengthsMs.size(); ++i) {
    ms += LengthsMs[i];
    // The gap is cut to whole seconds: 150 gives 2000 ms, 100 gives 1000, and below 75 nothing.
    // Files of 180000 and 240000 ms with a gap of 150 run 424000 ms.
    ms += i == 0 ? 2000 : GapSize > 0 ? int64_t(GapSize / 75) * 1000 : 0;
  }
  return ms;
}

TWriterRunner::TWriterRunner(TWriterProgressSink* Sink) : FSink(Sink) {
  FWindow = AllocateHWnd(TWndMethod(this, &TWriterRunner::WindowMethod));
  FAbortEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  Bind();
}

void TWriterRunner::Bind() {
  if (!WriterLibLoaded) return;
  brannock::CDR_EventRegisterCallback(&TWriterRunner::EventCallback, reinterpret_cast<intptr_t>(this));
  brannock::CDR_RegisterAbortEvent(FAbortEvent);
}

TWriterRunner::~TWriterRunner() {
  if (WriterLibLoaded) {
    // The library must let go of the event and of this object before either is destroyed.
    brannock::CDR_UnregisterAbortEvent();
    brannock::CDR_EventUnregisterCallback();
  }
  CloseHandle(FAbortEvent);
  DeallocateHWnd(FWindow);
}

void TWriterRunner::Abort() { SetEvent(FAbortEvent); }

void TWriterRunner::StartDisc(int32_t Blocks) {
  // The writer thread adds to the same counters. Those of the track need no reset here, since
  // events 20, 25 and 32 set them.
  std::lock_guard<std::mutex> g(FLock);
  FCounters.DiscBlocks = Blocks;
  FCounters.DiscDone = 0;
}

int32_t TWriterRunner::EventCallback(intptr_t UserValue, CDREventRecord* Event) {
  auto* self = reinterpret_cast<TWriterRunner*>(UserValue);
  if (!self || !Event) return 0;
  if (IsWriterProgressEvent(Event->Event)) {
    {
      std::lock_guard<std::mutex> g(self->FLock);
      TWriterProgressView v =
          HandleWriterEvent(Event->Event, Event->Values, Event->ValueCount, self->FCounters, self->FCloseSession);
      // An event that changes nothing must not wipe a view the window thread has yet to show.
      if (v.Changed) self->FPending = v;
    }
    // One message at a time: the window thread shows the latest state when it comes.
    if (!self->FProgressPosted.exchange(true)) PostMessage(self->FWindow, WM_WRITERPROGRESS, 0, 0);
    return 1;
  }
  // Blocks the writer thread until HandleEvent has returned, so the record stays valid meanwhile.
  // FLock must not be held here, as HandleEvent takes it on the other thread.
  return int32_t(SendMessage(self->FWindow, WM_WRITEREVENT, 0, reinterpret_cast<LPARAM>(Event)));
}

int32_t TWriterRunner::HandleEvent(const CDREventRecord& Event) {
  TWriterProgressView v;
  {
    std::lock_guard<std::mutex> g(FLock);
    v = HandleWriterEvent(Event.Event, Event.Values, Event.ValueCount, FCounters, FCloseSession);
    // Progress that came before the window was hidden, still queued, must not show it again.
    if (v.Hide) FPending = TWriterProgressView();
  }
  // The sink is called after the lock is released: FLock is not recursive, and a sink that called
  // StartDisc or HideProgress under it would deadlock.
  if (FSink && v.Changed) {
    if (!v.Caption.empty()) FSink->ShowWriterProgress(v);
    if (v.Hide) FSink->HideWriterProgress();
  }
  return 1;
}

void TWriterRunner::ApplyProgress() {
  // Cleared before the view is taken. The other way round, an event between the two steps would
  // find the flag set, post nothing and leave its view waiting.
  FProgressPosted = false;
  TWriterProgressView v;
  {
    // Each view is shown once: the message that was posted for it may still come after the
    // run has applied it and hidden the window.
    std::lock_guard<std::mutex> g(FLock);
    v = std::exchange(FPending, TWriterProgressView());
  }
  if (FSink && v.Changed) FSink->ShowWriterProgress(v);
}

void TWriterRunner::HideProgress() {
  {
    std::lock_guard<std::mutex> g(FLock);
    FPending = TWriterProgressView();
  }
  if (FSink) FSink->HideWriterProgress();
}

void TWriterRunner::WindowMethod(TMessage& M) {
  switch (M.Msg) {
    case WM_WRITEREVENT: M.Result = HandleEvent(*reinterpret_cast<const CDREventRecord*>(M.LParam)); return;
    case WM_WRITERPROGRESS: ApplyProgress(); return;
  }
  M.Result = DefWindowProc(FWindow, M.Msg, M.WParam, M.LParam);
}

DWORD TWriterRunner::ThreadProc(LPVOID Parameter) {
  auto* op = static_cast<TOperation*>(Parameter);
  MSG msg;
  PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's message queue
  op->Result = 0;
  // Meaningful only for the codes that take a device; woCreateCueSheet reads the same Argument as
  // a path.
  const auto device = reinterpret_cast<CDRDEVICE>(op->Argument);
  switch (op->Code) {
    case woEraseDisc: op->Result = brannock::CDWriter_EraseDisc(device, 0); break;
    case woCreateCueSheet:
      op->Result =
          reinterpret_cast<intptr_t>(brannock::CueSheet_CreateFile(reinterpret_cast<const char*>(op->Argument), -1));
      break;
    case woRecordDiscAtOnce:
      op->Result = brannock::CDWriter_RecordDiscAtOnce(device, reinterpret_cast<DAORecord*>(op->Record));
      break;
    case woRecordISO9660: {
      auto* iso = reinterpret_cast<TISOOperation*>(op->Record);
      op->Result = brannock::CDWriter_RecordISO9660Disc(device, iso->Tree, iso->Parameters, iso->Options, iso->Mode2);
      break;
    }
    case woImportSession: {
      DirTree* tree = nullptr;
      op->Result = brannock::CDWriter_ImportLastSession(device, int32_t(op->Record), nullptr, &tree);
      // The tree is handed back as a pointer in InOut, and stays null if the library sets none.
      op->InOut = reinterpret_cast<intptr_t>(tree);
      break;
    }
  }
  return 0;
}

intptr_t TWriterRunner::Run(int32_t Code, intptr_t Argument, intptr_t& InOut, intptr_t Record) {
  // ProcessMessages below can lead back here during a run; that second call returns 0 and leaves
  // InOut alone.
  if (!WriterLibLoaded || FRunning) return 0;
  FRunning = true;
  // The library may have been loaded after this runner was made (the ripper window loads
  // it once it exists): its events and Cancel reach this run in any case.
  Bind();
  HWND active = GetActiveWindow();
  TTaskWindowList* disabled = DisableTaskWindows(nullptr);
  // Fields go in declaration order: Record before InOut. Only woImportSession writes InOut, so
  // with the other codes the caller gets its own value back.
  TOperation op{Code, Argument, Record, InOut, 0};
  try {
    HANDLE thread = CreateThread(nullptr, 0, &TWriterRunner::ThreadProc, &op, 0, nullptr);
    if (thread) {
      // Messages the writer thread sends are served at once; the rest between the steps.
      for (DWORD r; (r = MsgWaitForMultipleObjects(1, &thread, FALSE, 100, QS_ALLINPUT)) != WAIT_OBJECT_0;) {
        if (r == WAIT_FAILED) {
          // The operation record lives here: never leave before the thread has ended.
          WaitForSingleObject(thread, INFINITE);
          break;
        }
        Application->ProcessMessages();
      }
      CloseHandle(thread);
    }
  } catch (...) {
    EnableTaskWindows(disabled);
    if (active) SetActiveWindow(active);
    FRunning = false;
    throw;
  }
  EnableTaskWindows(disabled);
  if (active) SetActiveWindow(active);
  // A progress message still queued is applied before the run reports.
  if (FProgressPosted) ApplyProgress();
  FRunning = false;
  InOut = op.InOut;
  return op.Result;
}
