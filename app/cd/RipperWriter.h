#pragma once
// The writer machinery of the ripper window: each long library call runs on a writer
// thread of its own while the window thread keeps handling messages, and the library's
// events become what the recording progress window shows.
//
// Events other than the seven progress events are sent to the window thread and handled
// there. The progress events (12, 15, 18, 21, 26, 33, 41) only update the counters on the
// writer thread, which then posts at most one "progress changed" message; the window
// thread applies the latest state. So the progress window is touched only on its thread.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "cd/Writer.h"
#include "win/Messages.h"

// The progress counters of a run: the current track, the blocks of the current track (or
// step) and how many are done, the blocks of the whole disc and how many are done.
struct TWriterCounters {
  int32_t Track = 0;
  int32_t TrackBlocks = 0;
  int32_t TrackDone = 0;
  int32_t DiscBlocks = 0;
  int32_t DiscDone = 0;
};

enum class TWriterLayout {
  Keep,      // the window keeps its layout
  Small,     // one centred message, no gauges
  OneLine,   // message 1 with gauge 1
  TwoLines,  // both messages with their gauges
};

// What an event asks of the progress window.
struct TWriterProgressView {
  bool Changed = false;  // false: nothing to show or hide
  bool Hide = false;     // the window is hidden (after what else is shown)
  std::string Caption, Message1, Message2;
  bool TwoLines = false;
  bool Gauges = false;
  bool LaidOut = false;  // the layout is set up again
  bool Animate = false;
  int32_t Gauge1 = -1, Gauge2 = -1;  // -1: left as it is
  TWriterLayout Layout = TWriterLayout::Keep;
};

// The mapping of one event to the progress window; updates Counters. CloseSession is the
// "CDWCloseSession" setting (after an ISO image the window stays for the closing).
TWriterProgressView HandleWriterEvent(int32_t Event, const intptr_t* Values, int32_t ValueCount,
                                      TWriterCounters& Counters, bool CloseSession);
// Whether an event is one of the seven progress events.
bool IsWriterProgressEvent(int32_t Event);

// The disc status line and writer-mode buttons: "Write CD" (copy), "Test Write" (follows
// it) and "Erase CD". Status: the recorder's answer, none when there is no recorder or the
// query failed. Flags: disc-at-once (2) and track-at-once (1) of the recorder.
struct TDiscStatusView {
  std::string Text;
  bool WriteEnabled = false, TestEnabled = false, EraseEnabled = false;
};
TDiscStatusView DiscStatusView(const DiscStatusRecord* Status, bool DiscAtOnce, bool TrackAtOnce, bool AudioMode,
                               int32_t ListCount);

// The disc-usage gauge: an audio disc's running time (at most 79:59.999) as a block address
// over 333000 blocks; a data disc's bytes (imported session included, at most 681574400).
int32_t AudioUsagePercent(int64_t RunningMs);
int32_t DataUsagePercent(int64_t Bytes);
// The running time of an audio list: the files' lengths, 2 seconds before the first, and
// GapSize div 75 seconds before each further one when GapSize is above 0.
int64_t AudioRunningMs(const std::vector<int32_t>& LengthsMs, int32_t GapSize);

// Where the progress goes (the recording progress window on the window thread).
class TWriterProgressSink {
 public:
  virtual ~TWriterProgressSink() = default;
  virtual void ShowWriterProgress(const TWriterProgressView& View) = 0;
  virtual void HideWriterProgress() = 0;
};

// The operation codes of the writer thread.
enum TWriterOperationCode : int32_t {
  woEraseDisc = 1,
  woCreateCueSheet = 3,
  woRecordDiscAtOnce = 5,
  woRecordISO9660 = 6,
  woImportSession = 7,
};

// The four values of the ISO 9660 operation.
struct TISOOperation {
  DirTree* Tree = nullptr;
  ISOParameters* Parameters = nullptr;
  WriteOptions* Options = nullptr;
  int32_t Mode2 = 0;
};

// Runs library calls on a writer thread, one at a time, and turns the events of the
// library into progress shown on the thread that made the runner.
class TWriterRunner {
 public:
  explicit TWriterRunner(TWriterProgressSink* Sink);
  ~TWriterRunner();
  TWriterRunner(const TWriterRunner&) = delete;
  TWriterRunner& operator=(const TWriterRunner&) = delete;

  // Argument: the device, or the cue sheet's path for woCreateCueSheet. Record: the
  // DAORecord, the TISOOperation, or the Joliet flag for woImportSession, whose tree
  // comes back in InOut. 0 when the thread could not start.
  intptr_t Run(int32_t Code, intptr_t Argument, intptr_t& InOut, intptr_t Record);
  // True from the start of Run to its end; the disc status leaves the library alone then.
  bool Running() const { return FRunning; }
  void SetCloseSession(bool Value) { FCloseSession = Value; }
  // The disc's block total for gauge 2, and its done count set back to 0.
  void StartDisc(int32_t Blocks);
  // The progress window's Cancel: the library ends the running call with -100.
  void Abort();
  // Progress still queued from the run is dropped with it: it must not show the window again.
  void HideProgress();

  // The library's event callback (registered by the runner with itself as user value).
  static int32_t EventCallback(intptr_t UserValue, CDREventRecord* Event);

 private:
  struct TOperation {
    int32_t Code;
    intptr_t Argument, Record, InOut;
    intptr_t Result;
  };
  static DWORD ThreadProc(LPVOID Parameter);
  // Registers the event callback and the abort event with the library, when it is loaded.
  void Bind();
  void WindowMethod(TMessage& Message);
  int32_t HandleEvent(const CDREventRecord& Event);
  void ApplyProgress();

  TWriterProgressSink* FSink;
  HWND FWindow = nullptr;
  HANDLE FAbortEvent = nullptr;
  mutable std::mutex FLock;  // the counters and the latest progress view
  TWriterCounters FCounters;
  TWriterProgressView FPending;
  std::atomic<bool> FProgressPosted{false};
  std::atomic<bool> FRunning{false};
  bool FCloseSession = false;
};

// The window messages of the runner's window.
inline constexpr UINT WM_WRITEREVENT = WM_USER + 100;     // 1124: an event, in LParam
inline constexpr UINT WM_WRITERPROGRESS = WM_USER + 101;  // the counters changed
