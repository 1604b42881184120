/*
 * Gives threads their message queues and the process one table of windows and classes, and carries
 * messages between them. A post joins the owner's queue and wakes that thread; GetMessage or
 * PeekMessage takes it out and DispatchMessage calls the window procedure. A send to another
 * thread waits in that queue's Sent list until the receiver serves it inside a wait or
 * PeekMessage, and the reply ends the sender's wait. Table, thread and queue locks are held one at
 * a time, and window procedures and installed hooks are called with none of them held, because
 * they may call back into this code.
 */
#include "win/Messages.h"

#include "win/Shared.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "win/Threads.h"

using namespace mmkernel;

namespace mmkernel {

// One cross-thread send. Sender and receiver share it by shared_ptr, so a sender that times out
// can leave while the receiver is still working on it; the late result is then written to memory
// that is still alive and read by nobody.
struct TSentMessage {
  HWND Hwnd = nullptr;
  UINT Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  // Under the receiving queue's lock.
  LRESULT Result = 0;
  // Set when the receiver takes the message out of Sent. From then on a sender that times out can
  // no longer withdraw it.
  bool Started = false;
  bool Done = false;
  std::shared_ptr<TThreadRecord> Sender;
};

struct TTimerEntry {
  HWND Hwnd = nullptr;
  UINT_PTR Id = 0;
  UINT Elapse = 0;
  TIMERPROC Proc = nullptr;
  // In nanoseconds on the scale of ClockNow, while Elapse is in milliseconds.
  int64_t Due = 0;
};

struct TPostedMessage {
  MSG Msg;
  LPARAM ExtraInfo = 0;
};

// Everything here is under Lock.
struct TMsgQueue {
  TKernelMutex Lock;
  bool Closed = false;  // the thread has ended
  std::deque<TPostedMessage> Posted;
  std::deque<std::shared_ptr<TSentMessage>> Sent;
  std::vector<TTimerEntry> Timers;
  // WM_QUIT is a flag and not a queue entry, so it comes out only after the posted messages that
  // match the filter, and the quota cannot keep it out.
  bool Quit = false;
  int QuitCode = 0;
  DWORD NewBits = 0;  // input that arrived since the last GetMessage/PeekMessage
  DWORD LastMessageTime = 0;
  // Messages with an extra word that were taken from the queue, newest last, until
  // TranslateMessage asks for their word.
  std::deque<TPostedMessage> Taken;
  // Paint requests counted, and the count that the last look finding nothing to paint saw.
  uint64_t PaintRequests = 0;
  // Compared with PaintRequests instead of clearing a flag, so a request that comes while the
  // paint hook runs is not lost: if the look began at 5 and the count is now 6, only 5 is recorded
  // and the next look asks again.
  uint64_t PaintSeen = 0;
};

}  // namespace mmkernel

namespace {

inline constexpr DWORD ERROR_INVALID_INDEX = 1413;
inline constexpr DWORD ERROR_TIMER_NOT_FOUND = 1402;
// As a filter it selects the messages that have no window, such as those from PostThreadMessage.
const HWND ThreadMessagesOnly = reinterpret_cast<HWND>(intptr_t(-1));
const char* const UtilWindowClass = "TUtilWindow";

// Under Lock (WindowLock()), with the kernel's fields of every window record.
struct TWindowTable {
  TKernelMutex Lock;
  std::map<uintptr_t, std::shared_ptr<TWindowRecord>> Windows;   // by handle = creation order
  std::map<std::string, std::shared_ptr<TWindowClass>> Classes;  // by upper-case name
  std::map<std::string, UINT> RegisteredMessages;
  // Shifted left by two with 2 added, 1 gives the handle 6 and 2 gives 10. Handles therefore grow
  // in order of creation, which MessagesThreadExit relies on.
  uintptr_t NextWindow = 1;
  // Becomes 0 after RegisterClass has given out 0xFFFF, and further classes are then refused
  // there.
  ATOM NextAtom = 0xC000;
  UINT NextMessage = 0xC000;
  TWindowRecordFactory Factory = nullptr;
  std::shared_ptr<TWindowRecord> Desktop;
  // Without the lock.
  std::atomic<UINT_PTR> NextTimerId{1};
  std::atomic<TDefWindowProcHook> DefHook{nullptr};
  std::atomic<TPaintHook> PaintHook{nullptr};
  std::atomic<TKeyTranslateHook> KeyHook{nullptr};
  std::atomic<TStandardClassesHook> ClassesHook{nullptr};
  std::once_flag ClassesOnce;
};

TWindowTable& Table() {
  static TWindowTable* table = new TWindowTable;  // outlives every static destructor
  return *table;
}

// Only the letters a to z are changed, so other bytes must match exactly, whatever the locale.
std::string UpperName(const char* Name) {
  std::string s(Name);
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

bool IsAtomName(LPCSTR Name) { return reinterpret_cast<uintptr_t>(Name) < 0x10000; }

std::shared_ptr<TWindowClass> FindClassLocked(LPCSTR Name) {
  if (!Name) return nullptr;
  auto& classes = Table().Classes;
  // An atom is a small number in place of a pointer, so it must be recognised before Name is read
  // as a string. Classes are keyed by name, hence the walk through them.
  if (IsAtomName(Name)) {
    ATOM atom = ATOM(reinterpret_cast<uintptr_t>(Name));
    for (auto& entry : classes)
      if (entry.second->Atom == atom) return entry.second;
    return nullptr;
  }
  auto it = classes.find(UpperName(Name));
  return it == classes.end() ? nullptr : it->second;
}

std::shared_ptr<TWindowRecord> DesktopLocked() {
  auto& desktop = Table().Desktop;
  if (!desktop) {
    // Made at the first request. It gets no class here, takes no part in broadcasts or
    // enumerations, and DestroyWindow refuses it.
    desktop = std::make_shared<TWindowRecord>();
    desktop->Handle = reinterpret_cast<HWND>((Table().NextWindow++ << 2) | 2);
    desktop->WndProc = DefWindowProc;
    Table().Windows[reinterpret_cast<uintptr_t>(desktop->Handle)] = desktop;
  }
  return desktop;
}

std::shared_ptr<TWindowRecord> FindWindowLocked(HWND Wnd) {
  auto& windows = Table().Windows;
  auto it = windows.find(reinterpret_cast<uintptr_t>(Wnd));
  return it == windows.end() ? nullptr : it->second;
}

// The thread that owns a window, or null (no such window, or its thread has ended).
std::shared_ptr<TThreadRecord> WindowOwner(HWND Wnd) {
  DWORD id;
  {
    TKernelGuard guard(Table().Lock);
    auto record = FindWindowLocked(Wnd);
    if (!record) return nullptr;
    id = record->ThreadId;
  }
  // Looked up after the table lock is released, so the thread may have ended in between; the
  // result is then null and callers treat the window as gone.
  return FindThread(id);
}

// The thread's queue, made by its first message call.
std::shared_ptr<TMsgQueue> QueueOf(TThreadRecord& Thread) {
  // Held across the test and the assignment, so two threads asking at once get the same queue.
  TKernelGuard guard(Thread.Lock);
  if (!Thread.Queue) Thread.Queue = std::make_shared<TMsgQueue>();
  return Thread.Queue;
}

// The thread's queue if it has made one, else null.
std::shared_ptr<TMsgQueue> ExistingQueue(TThreadRecord& Thread) {
  TKernelGuard guard(Thread.Lock);
  return Thread.Queue;
}

bool MatchWindow(HWND Filter, HWND Wnd) {
  if (!Filter) return true;
  if (Filter == ThreadMessagesOnly) return Wnd == nullptr;
  return Wnd == Filter;
}

bool MatchRange(UINT Min, UINT Max, UINT Msg) {
  // 0 and 0 means no filter. A range such as 0 to 5 is a real one and lets only those numbers
  // through.
  if (Min == 0 && Max == 0) return true;
  return Msg >= Min && Msg <= Max;
}

// The earliest due moment of the timers that a filter lets through.
int64_t NextTimerDueLocked(const TMsgQueue& Queue, HWND Filter, UINT Min, UINT Max) {
  // A filter that shuts WM_TIMER out gets no wake time from the timers, since TakeMessageLocked
  // would not hand their messages over anyway.
  if (!MatchRange(Min, Max, WM_TIMER)) return ClockInfinite;
  int64_t next = ClockInfinite;
  for (auto& t : Queue.Timers)
    if (MatchWindow(Filter, t.Hwnd) && t.Due < next) next = t.Due;
  return next;
}

// How many taken messages keep their extra word for TranslateMessage.
constexpr size_t TakenMemory = 16;

// Input messages: where a queue with input apart would keep them.
bool IsInputMessage(UINT Msg) {
  constexpr UINT KeyLast = 0x0109, MouseLast = 0x020D;
  return (Msg >= WM_KEYDOWN && Msg <= KeyLast) || (Msg >= WM_MOUSEMOVE && Msg <= MouseLast);
}

// Whether a look at the queue should ask the window layer for a window to paint:
// requests came since the last look that found nothing (LocalSeen: the caller's own
// looks under a window filter, which say nothing about the thread's other windows).
bool PaintDueLocked(const TMsgQueue& Queue, HWND Filter, UINT Min, UINT Max, uint64_t LocalSeen) {
  // Requests above both marks are new to this look. With PaintSeen 3, LocalSeen 5 and
  // PaintRequests 5 the answer is no, so a filtered look that already found nothing goes on to the
  // timers instead of asking again.
  return Queue.PaintRequests > std::max(Queue.PaintSeen, LocalSeen) && Filter != ThreadMessagesOnly &&
         MatchRange(Min, Max, WM_PAINT) && Table().PaintHook.load();
}

enum class TTake { Nothing, Message, Paint };

// One look at the queue in the order of the original platform: posted messages (input
// among them), WM_QUIT, then painting (the caller asks the window layer), then timers.
TTake TakeMessageLocked(TMsgQueue& Queue, MSG* Out, HWND Filter, UINT Min, UINT Max, bool Remove,
                        uint64_t PaintLocalSeen) {
  for (auto it = Queue.Posted.begin(); it != Queue.Posted.end(); ++it)
    if (MatchWindow(Filter, it->Msg.hwnd) && MatchRange(Min, Max, it->Msg.message)) {
      *Out = it->Msg;
      // Only messages with an extra word are remembered, the oldest dropped beyond 16, since
      // TranslateMessage looks for the word after the message has left the queue.
      if (Remove) {
        if (it->ExtraInfo) {
          Queue.Taken.push_back(*it);
          if (Queue.Taken.size() > TakenMemory) Queue.Taken.pop_front();
        }
        Queue.Posted.erase(it);
      }
      Queue.LastMessageTime = Out->time;
      return TTake::Message;
    }
  // The window filter is not applied to WM_QUIT, only the range; a range that leaves it out keeps
  // the flag set for a later look.
  if (Queue.Quit && MatchRange(Min, Max, WM_QUIT)) {
    *Out = MSG();
    Out->message = WM_QUIT;
    Out->wParam = WPARAM(intptr_t(Queue.QuitCode));
    Out->time = GetTickCount();
    if (Remove) Queue.Quit = false;
    return TTake::Message;
  }
  // Reported without writing Out, because the paint hook has to be asked for the window after the
  // lock is released.
  if (PaintDueLocked(Queue, Filter, Min, Max, PaintLocalSeen)) return TTake::Paint;
  if (MatchRange(Min, Max, WM_TIMER)) {
    int64_t now = ClockNow();
    TTimerEntry* due = nullptr;
    // Picks the timer that has been due longest, so a short timer cannot keep the others waiting.
    for (auto& t : Queue.Timers)
      if (MatchWindow(Filter, t.Hwnd) && t.Due <= now && (!due || t.Due < due->Due)) due = &t;
    if (due) {
      *Out = MSG();
      Out->hwnd = due->Hwnd;
      Out->message = WM_TIMER;
      Out->wParam = due->Id;
      Out->lParam = reinterpret_cast<LPARAM>(due->Proc);
      Out->time = GetTickCount();
      if (Remove) {
        // One WM_TIMER per expiry at most: a late queue does not get a burst.
        int64_t period = int64_t(due->Elapse) * 1000000;
        // With a 10 ms timer due at 100, a look at 105 sets 110 and keeps the rhythm. A look at
        // 145 would leave 110 in the past, so the next one is due at 155.
        due->Due += period;
        if (due->Due <= now) due->Due = now + period;
      }
      Queue.LastMessageTime = Out->time;
      return TTake::Message;
    }
  }
  return TTake::Nothing;
}

// Asks the window layer for a window of the calling thread to paint, without kernel
// locks. When there is none, the requests up to Seen are answered: for the whole thread
// when no window filter narrowed the look.
HWND FindPaint(TThreadRecord& Self, HWND Filter, uint64_t Seen) {
  TPaintHook hook = Table().PaintHook.load();
  HWND wnd = hook ? hook(Self.Id, Filter) : nullptr;
  // A look narrowed to one window proves nothing about the thread's others, so the shared mark
  // moves only without a filter, and max keeps it from ever going back.
  if (!wnd && !Filter) {
    auto queue = QueueOf(Self);
    TKernelGuard guard(queue->Lock);
    queue->PaintSeen = std::max(queue->PaintSeen, Seen);
  }
  return wnd;
}

// The WM_PAINT of the window that FindPaint names.
bool TakePaint(TThreadRecord& Self, MSG* Out, HWND Filter, uint64_t Seen) {
  HWND wnd = FindPaint(Self, Filter, Seen);
  if (!wnd) return false;
  auto queue = QueueOf(Self);
  TKernelGuard guard(queue->Lock);
  *Out = MSG();
  // Nothing is removed or counted as answered here: the same WM_PAINT can come back at each look
  // until the hook names no window.
  Out->hwnd = wnd;
  Out->message = WM_PAINT;
  Out->time = GetTickCount();
  queue->LastMessageTime = Out->time;
  return true;
}

// Calls a window's procedure on the calling thread; 0 for a window that is gone.
LRESULT CallWindow(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  WNDPROC proc;
  {
    // The procedure is copied under the lock and called after it is released, so it may send,
    // create or destroy windows itself.
    TKernelGuard guard(Table().Lock);
    auto record = FindWindowLocked(Wnd);
    if (!record) return 0;
    proc = record->WndProc;
  }
  return proc ? proc(Wnd, Msg, WParam, LParam) : 0;
}

// Handles one message sent from another thread, if any; true when it did.
bool ServeOneSent(TThreadRecord& Self) {
  auto queue = ExistingQueue(Self);
  if (!queue) return false;
  std::shared_ptr<TSentMessage> sent;
  {
    TKernelGuard guard(queue->Lock);
    if (queue->Sent.empty()) return false;
    sent = queue->Sent.front();
    queue->Sent.pop_front();
    if (queue->Sent.empty()) queue->NewBits &= ~QS_SENDMESSAGE;
    sent->Started = true;
  }
  // Replies from a destructor, so the sender is answered even if the window procedure throws, with
  // Result then still 0. Done is set before the sender is notified, or it could wake, see no
  // answer and sleep again.
  struct TReply {
    TSentMessage& Sent;
    TThreadRecord& Self;
    TMsgQueue& Queue;
    LRESULT Result = 0;
    ~TReply() {
      Self.SendStack.pop_back();
      {
        TKernelGuard guard(Queue.Lock);
        Sent.Result = Result;
        Sent.Done = true;
      }
      if (Sent.Sender) NotifyThread(*Sent.Sender);
    }
  } reply{*sent, Self, *queue};
  // Marks the innermost message as sent from another thread, which is what InSendMessage reads.
  Self.SendStack.push_back(true);
  reply.Result = CallWindow(sent->Hwnd, sent->Msg, sent->WParam, sent->LParam);
  return true;
}

void ServeAllSent(TThreadRecord& Self) {
  while (ServeOneSent(Self)) {
  }
}

// Wakes a thread whose queue got something; the main thread's event loop hears of it
// too. Without kernel locks.
void NotifyQueueOwner(TThreadRecord& Owner) {
  NotifyThread(Owner);
  if (Owner.IsMain) NotifyMainThreadWork();
}

// Ahead: in front of the input that waits (a translated character comes before the
// keys behind its own, as where posted messages and input are queued apart).
bool PostLocked(TMsgQueue& Queue, HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam, LPARAM ExtraInfo = 0,
                bool Ahead = false) {
  if (Queue.Posted.size() >= PostedMessageQuota) {
    SetLastError(ERROR_NOT_ENOUGH_QUOTA);
    return false;
  }
  TPostedMessage m;
  m.Msg.hwnd = Wnd;
  m.Msg.message = Msg;
  m.Msg.wParam = WParam;
  m.Msg.lParam = LParam;
  m.Msg.time = GetTickCount();
  m.ExtraInfo = ExtraInfo;
  auto at = Queue.Posted.end();
  // With an ordinary message A and a key B waiting, a character goes between them, giving A,
  // character, B. Without any input waiting it goes to the end.
  if (Ahead)
    at = std::find_if(Queue.Posted.begin(), Queue.Posted.end(),
                      [](const TPostedMessage& P) { return IsInputMessage(P.Msg.message); });
  Queue.Posted.insert(at, m);
  Queue.NewBits |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
  return true;
}

// Posts to a thread's queue and wakes the thread; false (with the error set) when the
// thread has no queue or has ended.
bool PostTo(TThreadRecord& Owner, HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam, LPARAM ExtraInfo, DWORD GoneError) {
  // A post does not create the queue of the target thread. GoneError lets window posts report a
  // bad window and thread posts a bad thread id.
  auto queue = ExistingQueue(Owner);
  if (!queue) {
    SetLastError(GoneError);
    return false;
  }
  {
    TKernelGuard guard(queue->Lock);
    if (queue->Closed) {
      SetLastError(GoneError);
      return false;
    }
    if (!PostLocked(*queue, Wnd, Msg, WParam, LParam, ExtraInfo)) return false;
  }
  NotifyQueueOwner(Owner);
  return true;
}

LRESULT UtilWndProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  TWndMethod method;
  {
    TKernelGuard guard(Table().Lock);
    // The method is still empty during WM_NCCREATE and WM_CREATE, because AllocateHWnd stores it
    // after the window exists; those messages get the default handling below.
    if (auto record = FindWindowLocked(Wnd)) method = record->Method;
  }
  if (!method) return DefWindowProc(Wnd, Msg, WParam, LParam);
  TMessage message;
  message.Msg = Msg;
  message.WParam = WParam;
  message.LParam = LParam;
  method(message);
  return message.Result;
}

// The wait of GetMessage: sent messages are handled, a matching message ends it, and so
// does a paint request (the caller then asks the window layer without the lock).
class TGetMessageHook : public TWaitHook {
 public:
  TGetMessageHook(TThreadRecord& Self, MSG* Out, HWND Filter, UINT Min, UINT Max, uint64_t PaintLocalSeen)
      : FSelf(Self),
        FQueue(QueueOf(Self)),
        FOut(Out),
        FFilter(Filter),
        FMin(Min),
        FMax(Max),
        FPaintLocalSeen(PaintLocalSeen) {}
  bool Serve() override { return ServeOneSent(FSelf); }
  bool Ready() override {
    TKernelGuard guard(FQueue->Lock);
    // Looking at the queue makes everything in it old, so a later WaitMessage sleeps until
    // something new arrives or a timer is due.
    FQueue->NewBits = 0;
    // Taken out at once: when the wait ends with a message, it is already in the caller's MSG.
    TTake take = TakeMessageLocked(*FQueue, FOut, FFilter, FMin, FMax, true, FPaintLocalSeen);
    FPaint = take == TTake::Paint;
    FPaintSeen = FQueue->PaintRequests;
    return take != TTake::Nothing;
  }
  int64_t WakeTime() override {
    TKernelGuard guard(FQueue->Lock);
    return NextTimerDueLocked(*FQueue, FFilter, FMin, FMax);
  }
  bool PumpsMessages() const override { return true; }
  bool Paint() const { return FPaint; }
  uint64_t PaintSeen() const { return FPaintSeen; }

 private:
  TThreadRecord& FSelf;
  std::shared_ptr<TMsgQueue> FQueue;
  MSG* FOut;
  HWND FFilter;
  UINT FMin, FMax;
  uint64_t FPaintLocalSeen;
  bool FPaint = false;
  uint64_t FPaintSeen = 0;
};

// The wait of WaitMessage and MsgWaitForMultipleObjects: new input of the given kinds.
class TInputHook : public TWaitHook {
 public:
  TInputHook(TThreadRecord& Self, DWORD Mask, bool AnyWaiting)
      : FSelf(Self), FQueue(QueueOf(Self)), FMask(Mask), FAny(AnyWaiting) {}
  bool Serve() override { return ServeOneSent(FSelf); }
  bool Ready() override {
    TKernelGuard guard(FQueue->Lock);
    auto& queue = *FQueue;
    // Timers set no bit in NewBits, so a due one is looked for directly in both modes.
    if ((FMask & QS_TIMER) && NextTimerDueLocked(queue, nullptr, 0, 0) <= ClockNow()) return true;
    // With AnyWaiting, messages left behind by an earlier look count too. Without it only NewBits
    // does: after a PeekMessage that left its message in the queue, the wait goes on until
    // something else arrives.
    if (FAny) {
      if ((FMask & (QS_POSTMESSAGE | QS_ALLPOSTMESSAGE)) && (!queue.Posted.empty() || queue.Quit)) return true;
      if ((FMask & QS_PAINT) && queue.PaintRequests > queue.PaintSeen) return true;
      return false;
    }
    return (queue.NewBits & FMask) != 0;
  }
  bool PumpsMessages() const override { return true; }
  int64_t WakeTime() override {
    if (!(FMask & QS_TIMER)) return ClockInfinite;
    TKernelGuard guard(FQueue->Lock);
    return NextTimerDueLocked(*FQueue, nullptr, 0, 0);
  }

 private:
  TThreadRecord& FSelf;
  std::shared_ptr<TMsgQueue> FQueue;
  DWORD FMask;
  bool FAny;
};

// The wait of a cross-thread SendMessage: the reply ends it; messages sent to the
// waiting thread are handled meanwhile.
class TSendHook : public TWaitHook {
 public:
  // Holds plain references; SendCore keeps the queue and the message alive through its own
  // pointers until the wait is over.
  TSendHook(TThreadRecord& Self, TMsgQueue& Target, TSentMessage& Sent) : FSelf(Self), FTarget(Target), FSent(Sent) {}
  bool Serve() override { return ServeOneSent(FSelf); }
  bool Ready() override {
    TKernelGuard guard(FTarget.Lock);
    return FSent.Done;
  }

 private:
  TThreadRecord& FSelf;
  TMsgQueue& FTarget;
  TSentMessage& FSent;
};

bool SendCore(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam, int64_t Deadline, LRESULT& Result) {
  TThreadRecord& self = CurrentThread();
  DWORD ownerId;
  {
    TKernelGuard guard(Table().Lock);
    auto record = FindWindowLocked(Wnd);
    if (!record) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      Result = 0;
      return false;
    }
    ownerId = record->ThreadId;
  }
  // Makes sure the sender has a queue of its own, so that messages sent to it during the wait can
  // be queued and served.
  QueueOf(self);
  auto owner = ownerId == self.Id ? nullptr : FindThread(ownerId);
  auto target = owner ? ExistingQueue(*owner) : nullptr;
  if (!target) {
    // Same thread (or a window without a thread, the desktop): a direct call.
    Result = CallWindow(Wnd, Msg, WParam, LParam);
    return true;
  }
  auto sent = std::make_shared<TSentMessage>();
  sent->Hwnd = Wnd;
  sent->Msg = Msg;
  sent->WParam = WParam;
  sent->LParam = LParam;
  sent->Sender = FindThread(self.Id);
  {
    TKernelGuard guard(target->Lock);
    // Tested under the same lock that MessagesThreadClose holds when it sets Closed, so a message
    // is either refused here or failed there and the sender is not left waiting.
    if (target->Closed) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      Result = 0;
      return false;
    }
    target->Sent.push_back(sent);
    target->NewBits |= QS_SENDMESSAGE;
  }
  NotifyQueueOwner(*owner);

  TSendHook hook(self, *target, *sent);
  DWORD wait = WaitCore(0, nullptr, false, Deadline, &hook);
  TKernelGuard guard(target->Lock);
  // Done is tested before the outcome of the wait, since the reply may arrive just as the time
  // runs out.
  if (sent->Done) {
    Result = sent->Result;
    return true;
  }
  // Timed out: withdraw the message unless the receiver is already on it.
  if (!sent->Started) {
    auto& pending = target->Sent;
    for (auto it = pending.begin(); it != pending.end(); ++it)
      if (*it == sent) {
        pending.erase(it);
        break;
      }
  }
  SetLastError(wait == WAIT_TIMEOUT ? ERROR_TIMEOUT : GetLastError());
  Result = 0;
  return false;
}

// Fails the messages sent to a window that is gone or to a thread that ended; under the
// queue's lock. The senders to wake are added to Wake.
void FailSentLocked(TMsgQueue& Queue, HWND Wnd, std::vector<std::shared_ptr<TThreadRecord>>& Wake) {
  // Done with a result of 0 looks to the sender like a normal reply. A message being served has
  // already left Sent and is answered by ServeOneSent.
  for (auto it = Queue.Sent.begin(); it != Queue.Sent.end();) {
    if (!Wnd || (*it)->Hwnd == Wnd) {
      (*it)->Done = true;
      (*it)->Result = 0;
      if ((*it)->Sender) Wake.push_back((*it)->Sender);
      it = Queue.Sent.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace

namespace mmkernel {

TKernelMutex& WindowLock() { return Table().Lock; }

void MessagesThreadExit(TThreadRecord& Thread) {
  std::vector<HWND> owned;
  {
    TKernelGuard guard(Table().Lock);
    for (auto& entry : Table().Windows)
      if (entry.second->ThreadId == Thread.Id) owned.push_back(entry.second->Handle);
  }
  // Newest first, so windows made inside others go before them. The handles were collected first
  // because DestroyWindow runs window procedures and takes the table lock; it accepts only the
  // owner, so this must run on the ending thread.
  for (auto it = owned.rbegin(); it != owned.rend(); ++it) DestroyWindow(*it);
}

void MessagesThreadClose(TThreadRecord& Thread) {
  auto queue = ExistingQueue(Thread);
  if (!queue) return;
  std::vector<std::shared_ptr<TThreadRecord>> wake;
  {
    TKernelGuard guard(queue->Lock);
    queue->Closed = true;
    FailSentLocked(*queue, nullptr, wake);
    queue->Posted.clear();
    queue->Taken.clear();
    queue->Timers.clear();
  }
  for (auto& sender : wake) NotifyThread(*sender);
}

}  // namespace mmkernel

// ---------------------------------------------------------------------------------
// Queues.

namespace {

// Whether the main thread's event loop is due a turn inside PeekMessage; the turn
// counts from now.
bool LoopTurnDue() {
  // Needs no lock because only the main thread gets as far as calling this: PeekMessage has no
  // loop object on other threads.
  static int64_t last = 0;  // the main thread's
  int64_t now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  if (now - last < 5 * 1000000) return false;
  last = now;
  return true;
}

BOOL PostCore(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, LPARAM ExtraInfo) {
  if (hWnd == HWND_BROADCAST) {
    std::vector<std::pair<HWND, DWORD>> targets;
    {
      TKernelGuard guard(Table().Lock);
      for (auto& entry : Table().Windows) {
        auto& record = entry.second;
        // Child windows and the desktop do not get broadcasts. The targets are copied so that
        // posting happens without the table lock.
        if (record->Parent || record == Table().Desktop) continue;
        targets.emplace_back(record->Handle, record->ThreadId);
      }
    }
    for (auto& [wnd, id] : targets)
      if (auto owner = FindThread(id)) PostTo(*owner, wnd, Msg, wParam, lParam, 0, ERROR_INVALID_WINDOW_HANDLE);
    return TRUE;
  }
  auto owner = WindowOwner(hWnd);
  if (!owner) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return PostTo(*owner, hWnd, Msg, wParam, lParam, ExtraInfo, ERROR_INVALID_WINDOW_HANDLE) ? TRUE : FALSE;
}

}  // namespace

BOOL PostMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (!hWnd) return PostThreadMessage(GetCurrentThreadId(), Msg, wParam, lParam);
  if (IsRemoteWindow(hWnd)) return RemotePostMessage(hWnd, Msg, wParam, lParam);
  return PostCore(hWnd, Msg, wParam, lParam, 0);
}

BOOL PostMessageWithExtraInfo(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, LPARAM ExtraInfo) {
  if (!hWnd || hWnd == HWND_BROADCAST) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return PostCore(hWnd, Msg, wParam, lParam, ExtraInfo);
}

BOOL PostThreadMessage(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
  TThreadRecord& self = CurrentThread();
  // Without this a thread could not post to itself before its first message call.
  if (idThread == self.Id) QueueOf(self);
  // A thread gets its queue with its first message call; until then posts fail.
  auto owner = FindThread(idThread);
  if (!owner) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  return PostTo(*owner, nullptr, Msg, wParam, lParam, 0, ERROR_INVALID_THREAD_ID) ? TRUE : FALSE;
}

void PostQuitMessage(int nExitCode) {
  auto& self = CurrentThread();
  auto queue = QueueOf(self);
  {
    TKernelGuard guard(queue->Lock);
    // A second call before WM_QUIT is taken only replaces the exit code, so one WM_QUIT comes out.
    queue->Quit = true;
    queue->QuitCode = nExitCode;
    queue->NewBits |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
  }
  if (self.IsMain) NotifyMainThreadWork();
}

LRESULT SendMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (IsRemoteWindow(hWnd)) {
    RemoteSendMessage(hWnd, Msg, wParam, lParam, result);
    return result;
  }
  SendCore(hWnd, Msg, wParam, lParam, ClockInfinite, result);
  return result;
}

LRESULT SendMessageTimeout(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT, UINT uTimeout,
                           DWORD_PTR* lpdwResult) {
  LRESULT result = 0;
  bool ok = SendCore(hWnd, Msg, wParam, lParam, ClockDeadline(uTimeout), result);
  if (lpdwResult) *lpdwResult = DWORD_PTR(result);
  return ok ? 1 : 0;
}

BOOL GetMessage(MSG* lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  if (!lpMsg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    // -1 counts as true in a plain while (GetMessage(...)) loop, so callers have to test for it.
    return -1;
  }
  if (hWnd && hWnd != ThreadMessagesOnly && !IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  TThreadRecord& self = CurrentThread();
  uint64_t paintLocalSeen = 0;
  for (;;) {
    TGetMessageHook hook(self, lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, paintLocalSeen);
    WaitCore(0, nullptr, false, ClockInfinite, &hook);
    if (!hook.Paint() || TakePaint(self, lpMsg, hWnd, hook.PaintSeen())) break;
    // The request turned out to have no window to paint. Raising the mark keeps the next wait from
    // ending on the same request at once, which would make this loop spin.
    paintLocalSeen = hook.PaintSeen();
  }
  return lpMsg->message == WM_QUIT ? 0 : 1;
}

BOOL PeekMessage(MSG* lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
  TThreadRecord& self = CurrentThread();
  CheckThreadSuspension();
  auto queue = QueueOf(self);
  // The main thread's event loop gets its turn when the queue runs dry, and at least
  // every few milliseconds while it does not.
  TMainThreadEventLoop* loop = self.IsMain ? MainThreadEventLoop() : nullptr;
  bool looped = false;
  if (loop && LoopTurnDue()) {
    loop->ProcessPending();
    looped = true;
  }
  // Sent messages are served before the queue is looked at, so whatever their handlers post can be
  // seen in this same call.
  ServeAllSent(self);
  uint64_t paintLocalSeen = 0;
  for (;;) {
    TTake take;
    uint64_t seen;
    {
      TKernelGuard guard(queue->Lock);
      queue->NewBits = 0;
      // Without a MSG the call still serves sent messages and marks the queue as looked at.
      if (!lpMsg) return FALSE;
      take = TakeMessageLocked(*queue, lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, (wRemoveMsg & PM_REMOVE) != 0,
                               paintLocalSeen);
      seen = queue->PaintRequests;
    }
    if (take == TTake::Message) return TRUE;
    if (take == TTake::Nothing) {
      // One more look follows the event loop's turn, as its work may have posted something; looped
      // limits that to once, so an empty queue cannot keep the call going round.
      if (!loop || looped) return FALSE;
      loop->ProcessPending();
      LoopTurnDue();
      looped = true;
      ServeAllSent(self);
      continue;
    }
    // WM_PAINT stays until the window is validated, whatever wRemoveMsg says.
    if (TakePaint(self, lpMsg, hWnd, seen)) return TRUE;
    // No window wanted painting, so the next round passes over these requests and gets to the
    // timers, which rank behind painting.
    paintLocalSeen = seen;
  }
}

BOOL TranslateMessage(const MSG* lpMsg) {
  if (!lpMsg) return FALSE;
  UINT msg = lpMsg->message;
  if (msg != WM_KEYDOWN && msg != WM_SYSKEYDOWN) return msg == WM_KEYUP || msg == WM_SYSKEYUP ? TRUE : FALSE;
  TThreadRecord& self = CurrentThread();
  auto queue = QueueOf(self);
  LPARAM extra = 0;
  {
    TKernelGuard guard(queue->Lock);
    auto& taken = queue->Taken;
    // Newest first and compared in all five fields, so that a repeated key gets its own word. The
    // word is used once and then dropped.
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
      const MSG& m = it->Msg;
      if (m.hwnd == lpMsg->hwnd && m.message == msg && m.wParam == lpMsg->wParam && m.lParam == lpMsg->lParam &&
          m.time == lpMsg->time) {
        extra = it->ExtraInfo;
        // A reverse iterator is stored one past its element; the base of the next one is the
        // forward iterator to the element itself.
        taken.erase(std::next(it).base());
        break;
      }
    }
  }
  TKeyTranslateHook hook = Table().KeyHook.load();
  UINT charMessage = 0;
  WPARAM ch = 0;
  // Key messages count as translated whether or not they type a character.
  if (!hook || !hook(*lpMsg, extra, charMessage, ch)) return TRUE;
  TKernelGuard guard(queue->Lock);
  // The calling thread owns this queue, so nobody has to be woken.
  PostLocked(*queue, lpMsg->hwnd, charMessage, ch, lpMsg->lParam, 0, true);
  return TRUE;
}

LRESULT DispatchMessage(const MSG* lpMsg) {
  if (!lpMsg) return 0;
  TThreadRecord& self = CurrentThread();
  if (lpMsg->message == WM_TIMER && lpMsg->lParam != 0) {
    // Only a procedure that SetTimer registered is called: a posted WM_TIMER cannot make
    // this thread jump to an arbitrary address.
    TIMERPROC proc = nullptr;
    {
      auto queue = QueueOf(self);
      TKernelGuard guard(queue->Lock);
      for (auto& t : queue->Timers)
        if (t.Hwnd == lpMsg->hwnd && t.Id == lpMsg->wParam && reinterpret_cast<LPARAM>(t.Proc) == lpMsg->lParam)
          proc = t.Proc;
    }
    // Called without the lock, so the procedure can set or kill timers. A timer killed after its
    // message was taken is no longer listed and is skipped.
    if (proc) proc(lpMsg->hwnd, WM_TIMER, lpMsg->wParam, GetTickCount());
    return 0;
  }
  if (!lpMsg->hwnd) return 0;
  {
    TKernelGuard guard(Table().Lock);
    auto record = FindWindowLocked(lpMsg->hwnd);
    // A thread can dispatch only to its own windows, and a window destroyed since the message was
    // taken is refused too.
    if (!record || record->ThreadId != self.Id) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
  }
  // A message dispatched from within a sent one gets false on top of true, so InSendMessage
  // answers for the inner message.
  self.SendStack.push_back(false);
  struct TPop {
    TThreadRecord& Self;
    ~TPop() { Self.SendStack.pop_back(); }
  } pop{self};
  return CallWindow(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

BOOL WaitMessage() {
  TThreadRecord& self = CurrentThread();
  TInputHook hook(self, QS_ALLINPUT, false);
  WaitCore(0, nullptr, false, ClockInfinite, &hook);
  return TRUE;
}

DWORD MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll, DWORD dwMilliseconds,
                                DWORD dwWakeMask) {
  return MsgWaitForMultipleObjectsEx(nCount, pHandles, dwMilliseconds, dwWakeMask, fWaitAll ? MWMO_WAITALL : 0);
}

DWORD MsgWaitForMultipleObjectsEx(DWORD nCount, const HANDLE* pHandles, DWORD dwMilliseconds, DWORD dwWakeMask,
                                  DWORD dwFlags) {
  // At most one handle fewer than MAXIMUM_WAIT_OBJECTS is accepted, as in Win32, where the result
  // after the last handle stands for input.
  if (nCount >= MAXIMUM_WAIT_OBJECTS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  TThreadRecord& self = CurrentThread();
  TInputHook hook(self, dwWakeMask, (dwFlags & MWMO_INPUTAVAILABLE) != 0);
  return WaitCore(nCount, pHandles, (dwFlags & MWMO_WAITALL) != 0, ClockDeadline(dwMilliseconds), &hook);
}

DWORD GetQueueStatus(UINT flags) {
  TThreadRecord& self = CurrentThread();
  auto queue = QueueOf(self);
  bool paint = false;
  if (flags & QS_PAINT) {
    uint64_t seen;
    bool due;
    {
      TKernelGuard guard(queue->Lock);
      seen = queue->PaintRequests;
      due = PaintDueLocked(*queue, nullptr, 0, 0, 0);
    }
    // The hook is asked only when requests are outstanding, and between the two locked parts,
    // since it must run without kernel locks.
    paint = due && FindPaint(self, nullptr, seen);
  }
  TKernelGuard guard(queue->Lock);
  DWORD present = 0;
  if (!queue->Posted.empty() || queue->Quit) present |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
  if (paint) present |= QS_PAINT;
  if (!queue->Sent.empty()) present |= QS_SENDMESSAGE;
  if (NextTimerDueLocked(*queue, nullptr, 0, 0) <= ClockNow()) present |= QS_TIMER;
  // Low word: what is new since the last look; high word: what is waiting now. A message that
  // PeekMessage left in the queue shows only in the high word.
  DWORD result = MAKELONG(WORD(queue->NewBits & flags), WORD(present & flags));
  queue->NewBits &= ~flags;
  return result;
}

BOOL InSendMessage() {
  auto& self = CurrentThread();
  return !self.SendStack.empty() && self.SendStack.back() ? TRUE : FALSE;
}

UINT RegisterWindowMessage(LPCSTR lpString) {
  if (!lpString || !*lpString) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string key = UpperName(lpString);
  {
    TKernelGuard guard(Table().Lock);
    auto it = Table().RegisteredMessages.find(key);
    if (it != Table().RegisteredMessages.end()) return it->second;
  }
  // The number every process of the user gives the name, when the shared table serves.
  UINT shared = SharedWindowMessage(lpString);
  TKernelGuard guard(Table().Lock);
  auto& table = Table();
  // Searched again because the lock was released for the shared lookup and another thread may have
  // registered the name meanwhile; the first number stored stays.
  auto it = table.RegisteredMessages.find(key);
  if (it != table.RegisteredMessages.end()) return it->second;
  if (shared) {
    table.RegisteredMessages[key] = shared;
    return shared;
  }
  if (table.NextMessage == 0) {  // all 16384 numbers are taken
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  UINT id = table.NextMessage;
  table.NextMessage = id == 0xFFFF ? 0 : id + 1;
  table.RegisteredMessages[key] = id;
  return id;
}

DWORD GetMessageTime() {
  auto queue = QueueOf(CurrentThread());
  TKernelGuard guard(queue->Lock);
  return queue->LastMessageTime;
}

// ---------------------------------------------------------------------------------
// Classes and windows.

ATOM RegisterClass(const WNDCLASS* lpWndClass) {
  if (!lpWndClass || !lpWndClass->lpszClassName || IsAtomName(lpWndClass->lpszClassName) ||
      !*lpWndClass->lpszClassName || lpWndClass->cbWndExtra < 0 || lpWndClass->cbClsExtra < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  TKernelGuard guard(Table().Lock);
  auto& table = Table();
  std::string key = UpperName(lpWndClass->lpszClassName);
  if (table.Classes.count(key)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  if (table.NextAtom == 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  auto cls = std::make_shared<TWindowClass>();
  cls->Name = lpWndClass->lpszClassName;
  cls->Info = *lpWndClass;
  // The caller's strings need not outlive the call, so the pointers are dropped and the name is
  // kept as a copy in Name.
  cls->Info.lpszClassName = nullptr;
  cls->Info.lpszMenuName = nullptr;
  cls->Atom = table.NextAtom;
  table.NextAtom = table.NextAtom == 0xFFFF ? 0 : table.NextAtom + 1;
  table.Classes[key] = cls;
  return cls->Atom;
}

BOOL UnregisterClass(LPCSTR lpClassName, HINSTANCE) {
  TKernelGuard guard(Table().Lock);
  auto cls = FindClassLocked(lpClassName);
  if (!cls) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  // CreateWindowEx raises the count and DestroyWindow lowers it, so a class cannot go while one of
  // its windows is listed.
  if (cls->Windows > 0) {
    SetLastError(ERROR_CLASS_HAS_WINDOWS);
    return FALSE;
  }
  Table().Classes.erase(UpperName(cls->Name.c_str()));
  return TRUE;
}

// Registers the standard classes at the first look for a class (not under the lock).
static void EnsureStandardClasses() {
  TStandardClassesHook hook = Table().ClassesHook.load();
  // Without a hook the flag is not used up, so a hook installed later still runs once.
  if (hook) std::call_once(Table().ClassesOnce, hook);
}

BOOL GetClassInfo(HINSTANCE, LPCSTR lpClassName, WNDCLASS* lpWndClass) {
  EnsureStandardClasses();
  TKernelGuard guard(Table().Lock);
  auto cls = FindClassLocked(lpClassName);
  if (!cls) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  if (lpWndClass) {
    *lpWndClass = cls->Info;
    // The caller's own pointer is handed back, be it a string or an atom, because the stored one
    // is null.
    lpWndClass->lpszClassName = lpClassName;
  }
  return TRUE;
}

HWND CreateWindowEx(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X, int Y, int nWidth,
                    int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam) {
  TThreadRecord& self = CurrentThread();
  std::shared_ptr<TWindowClass> cls;
  TWindowRecordFactory factory;
  EnsureStandardClasses();
  {
    TKernelGuard guard(Table().Lock);
    cls = FindClassLocked(lpClassName);
    factory = Table().Factory;
  }
  QueueOf(self);
  if (!cls) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return nullptr;
  }
  CREATESTRUCT create{lpParam, hInstance, hMenu,         hWndParent,   nHeight,     nWidth,
                      Y,       X,         LONG(dwStyle), lpWindowName, lpClassName, dwExStyle};
  // Runs without the table lock, so the factory may use the window calls itself.
  auto record = factory ? factory(create) : std::make_shared<TWindowRecord>();
  if (!record) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  HWND wnd;
  {
    TKernelGuard guard(Table().Lock);
    auto& table = Table();
    // Window handles are 2 modulo 4, kernel handles 0 modulo 4: the two never meet.
    wnd = reinterpret_cast<HWND>((table.NextWindow++ << 2) | 2);
    record->Handle = wnd;
    record->ThreadId = self.Id;
    record->Class = cls;
    record->WndProc = cls->Info.lpfnWndProc;
    record->Instance = hInstance;
    record->Parent = hWndParent;
    record->Menu = hMenu;
    record->Style = dwStyle;
    record->ExStyle = dwExStyle;
    record->Text = lpWindowName ? lpWindowName : "";
    record->Extra.assign(size_t(cls->Info.cbWndExtra), 0);
    ++cls->Windows;
    // Entered before WM_NCCREATE so that the procedure can already use its handle with the other
    // calls here.
    table.Windows[reinterpret_cast<uintptr_t>(wnd)] = record;
  }
  // Zero from WM_NCCREATE or -1 from WM_CREATE cancels the window. create lives on this stack, so
  // the procedure must copy what it wants to keep.
  if (!CallWindow(wnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create))) {
    DestroyWindow(wnd);
    return nullptr;
  }
  if (CallWindow(wnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    DestroyWindow(wnd);
    return nullptr;
  }
  // A top-level window can be found by the user's other processes.
  if (!hWndParent) EnsureWindowService();
  return wnd;
}

HWND CreateWindow(LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X, int Y, int nWidth, int nHeight,
                  HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam) {
  return CreateWindowEx(0, lpClassName, lpWindowName, dwStyle, X, Y, nWidth, nHeight, hWndParent, hMenu, hInstance,
                        lpParam);
}

BOOL DestroyWindow(HWND hWnd) {
  TThreadRecord& self = CurrentThread();
  std::shared_ptr<TWindowRecord> record;
  {
    TKernelGuard guard(Table().Lock);
    record = FindWindowLocked(hWnd);
    // The desktop has no class, and the cleanup below counts down the class of the window.
    if (!record || record == Table().Desktop) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    if (record->ThreadId != self.Id) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    // A DestroyWindow from inside WM_DESTROY ends here, so the messages and the cleanup happen
    // once.
    if (record->Destroying) return TRUE;
    record->Destroying = true;
  }
  // Cleans up after WM_NCDESTROY, also when a procedure throws. The window leaves the table first,
  // so that new posts and sends are refused, then its timers and messages leave the queue and
  // waiting senders get 0. Destroyed runs last, without locks.
  struct TRemove {
    TThreadRecord& Self;
    std::shared_ptr<TWindowRecord>& Record;
    ~TRemove() {
      HWND wnd;
      {
        TKernelGuard guard(Table().Lock);
        wnd = Record->Handle;
        Table().Windows.erase(reinterpret_cast<uintptr_t>(wnd));
        --Record->Class->Windows;
      }
      std::vector<std::shared_ptr<TThreadRecord>> wake;
      if (auto queue = ExistingQueue(Self)) {
        TKernelGuard guard(queue->Lock);
        auto& timers = queue->Timers;
        for (auto it = timers.begin(); it != timers.end();) it = it->Hwnd == wnd ? timers.erase(it) : it + 1;
        for (auto it = queue->Posted.begin(); it != queue->Posted.end();)
          it = it->Msg.hwnd == wnd ? queue->Posted.erase(it) : it + 1;
        FailSentLocked(*queue, wnd, wake);
      }
      for (auto& sender : wake) NotifyThread(*sender);
      Record->Destroyed();
    }
  } remove{self, record};
  CallWindow(hWnd, WM_DESTROY, 0, 0);
  CallWindow(hWnd, WM_NCDESTROY, 0, 0);
  return TRUE;
}

LRESULT DefWindowProc(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  // The hook comes first and may take over any message; returning false leaves it to the small set
  // below.
  if (TDefWindowProcHook hook = Table().DefHook.load()) {
    LRESULT result = 0;
    if (hook(hWnd, Msg, wParam, lParam, result)) return result;
  }
  switch (Msg) {
    // CreateWindowEx gives up on 0, so the default answer has to be TRUE.
    case WM_NCCREATE:
    case WM_QUERYENDSESSION: return TRUE;
    case WM_CLOSE: DestroyWindow(hWnd); return 0;
    case WM_SETTEXT: {
      TKernelGuard guard(Table().Lock);
      auto record = FindWindowLocked(hWnd);
      if (!record) return FALSE;
      record->Text = lParam ? reinterpret_cast<const char*>(lParam) : "";
      return TRUE;
    }
    case WM_GETTEXTLENGTH: {
      TKernelGuard guard(Table().Lock);
      auto record = FindWindowLocked(hWnd);
      return record ? LRESULT(record->Text.size()) : 0;
    }
    case WM_GETTEXT: {
      TKernelGuard guard(Table().Lock);
      auto record = FindWindowLocked(hWnd);
      if (!record || wParam == 0 || !lParam) return 0;
      // wParam counts the terminating zero: for Hello and 4 this copies 3 characters, adds the
      // zero and returns 3. A size of 0 was refused above, as 0 - 1 would wrap round.
      size_t n = std::min(record->Text.size(), size_t(wParam) - 1);
      std::memcpy(reinterpret_cast<char*>(lParam), record->Text.data(), n);
      reinterpret_cast<char*>(lParam)[n] = 0;
      return LRESULT(n);
    }
  }
  return 0;
}

LRESULT CallWindowProc(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return lpPrevWndFunc ? lpPrevWndFunc(hWnd, Msg, wParam, lParam) : 0;
}

BOOL IsWindow(HWND hWnd) {
  if (!hWnd) return FALSE;
  if (IsRemoteWindow(hWnd)) {
    TRemoteWindow info;
    return RemoteWindowInfo(hWnd, info) ? TRUE : FALSE;
  }
  TKernelGuard guard(Table().Lock);
  return FindWindowLocked(hWnd) ? TRUE : FALSE;
}

namespace {
// Reads or writes one window long; Write false only reads.
bool WindowLongLocked(TWindowRecord& R, int Index, size_t Size, bool Write, LONG_PTR& Value) {
  LONG_PTR old = 0;
  switch (Index) {
    case GWLP_WNDPROC:
      old = reinterpret_cast<LONG_PTR>(R.WndProc);
      if (Write) R.WndProc = reinterpret_cast<WNDPROC>(Value);
      break;
    case GWLP_HINSTANCE:
      old = reinterpret_cast<LONG_PTR>(R.Instance);
      if (Write) R.Instance = reinterpret_cast<HINSTANCE>(Value);
      break;
    case GWLP_HWNDPARENT:
      old = reinterpret_cast<LONG_PTR>(R.Parent);
      if (Write) R.Parent = reinterpret_cast<HWND>(Value);
      break;
    case GWLP_ID:
      old = reinterpret_cast<LONG_PTR>(R.Menu);
      if (Write) R.Menu = reinterpret_cast<HMENU>(Value);
      break;
    case GWL_STYLE:
      old = LONG_PTR(R.Style);
      if (Write) R.Style = DWORD(Value);
      break;
    case GWL_EXSTYLE:
      old = LONG_PTR(R.ExStyle);
      if (Write) R.ExStyle = DWORD(Value);
      break;
    case GWLP_USERDATA:
      old = R.UserData;
      if (Write) R.UserData = Value;
      break;
    default:
      // With 8 extra bytes a 4-byte value fits at index 4, as 4 + 4 = 8, but an 8-byte one does
      // not, as 12 > 8. Negative indices that name no field end here as well.
      if (Index < 0 || size_t(Index) + Size > R.Extra.size()) return false;
      if (Size == sizeof(LONG_PTR)) {
        std::memcpy(&old, &R.Extra[size_t(Index)], Size);
        if (Write) std::memcpy(&R.Extra[size_t(Index)], &Value, Size);
      } else {
        LONG small = 0;
        std::memcpy(&small, &R.Extra[size_t(Index)], Size);
        old = small;
        if (Write) {
          small = LONG(Value);
          std::memcpy(&R.Extra[size_t(Index)], &small, Size);
        }
      }
  }
  // Value goes in as the new value and comes out as the old one, so the same path serves the reads
  // and the writes.
  Value = old;
  return true;
}

LONG_PTR WindowLong(HWND hWnd, int nIndex, size_t Size, bool Write, LONG_PTR Value) {
  TKernelGuard guard(Table().Lock);
  auto record = FindWindowLocked(hWnd);
  if (!record) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (!WindowLongLocked(*record, nIndex, Size, Write, Value)) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  return Value;
}

bool IsPointerIndex(int nIndex) {
  // GWLP_ID and GWLP_USERDATA are not in the list, so the 32-bit forms accept them and work on the
  // value as a LONG.
  return nIndex == GWLP_WNDPROC || nIndex == GWLP_HINSTANCE || nIndex == GWLP_HWNDPARENT;
}
}  // namespace

LONG_PTR GetWindowLongPtr(HWND hWnd, int nIndex) { return WindowLong(hWnd, nIndex, sizeof(LONG_PTR), false, 0); }

LONG_PTR SetWindowLongPtr(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
  return WindowLong(hWnd, nIndex, sizeof(LONG_PTR), true, dwNewLong);
}

// The 32-bit forms refuse the indices that hold pointers, which would not fit.
LONG GetWindowLong(HWND hWnd, int nIndex) {
  if (IsPointerIndex(nIndex)) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  return LONG(WindowLong(hWnd, nIndex, sizeof(LONG), false, 0));
}

LONG SetWindowLong(HWND hWnd, int nIndex, LONG dwNewLong) {
  if (IsPointerIndex(nIndex)) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  return LONG(WindowLong(hWnd, nIndex, sizeof(LONG), true, dwNewLong));
}

DWORD GetWindowThreadProcessId(HWND hWnd, DWORD* lpdwProcessId) {
  TKernelGuard guard(Table().Lock);
  auto record = FindWindowLocked(hWnd);
  if (!record) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (lpdwProcessId) *lpdwProcessId = DWORD(getpid());
  return record->ThreadId;
}

BOOL EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam) {
  if (!lpEnumFunc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  struct TStop {
    WNDENUMPROC Func;
    LPARAM Param;
    bool Stopped = false;
  } stop{lpEnumFunc, lParam};
  EnumThisProcessWindows(
      [](HWND Wnd, LPARAM Data) {
        auto* s = reinterpret_cast<TStop*>(Data);
        // EnumThisProcessWindows returns TRUE even when the callback stops it, so Stopped is what
        // keeps the second part from running.
        if (!s->Func(Wnd, s->Param)) s->Stopped = true;
        return s->Stopped ? FALSE : TRUE;
      },
      reinterpret_cast<LPARAM>(&stop));
  // Then the windows of the user's other processes.
  if (!stop.Stopped)
    for (const TRemoteWindow& w : RemoteTopLevelWindows())
      if (!lpEnumFunc(w.Handle, lParam)) break;
  return TRUE;
}

BOOL EnumThisProcessWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam) {
  if (!lpEnumFunc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<HWND> topLevel;
  {
    TKernelGuard guard(Table().Lock);
    for (auto& entry : Table().Windows)
      if (!entry.second->Parent && entry.second != Table().Desktop && !entry.second->Destroying)
        topLevel.push_back(entry.second->Handle);
  }
  // Works on a copy without the lock; IsWindow skips a window that an earlier callback destroyed.
  for (HWND wnd : topLevel)
    if (IsWindow(wnd) && !lpEnumFunc(wnd, lParam)) break;
  return TRUE;
}

HWND GetDesktopWindow() {
  TKernelGuard guard(Table().Lock);
  return DesktopLocked()->Handle;
}

HWND AllocateHWnd(TWndMethod Method) {
  {
    TKernelGuard guard(Table().Lock);
    // Test and registration share one hold of the lock, so two threads cannot both add the class.
    if (!FindClassLocked(UtilWindowClass)) {
      auto cls = std::make_shared<TWindowClass>();
      cls->Name = UtilWindowClass;
      cls->Info.lpfnWndProc = UtilWndProc;
      cls->Atom = Table().NextAtom++;
      Table().Classes[UpperName(UtilWindowClass)] = cls;
    }
  }
  HWND wnd =
      CreateWindowEx(WS_EX_TOOLWINDOW, UtilWindowClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (!wnd) return nullptr;
  TKernelGuard guard(Table().Lock);
  if (auto record = FindWindowLocked(wnd)) record->Method = Method;
  return wnd;
}

void DeallocateHWnd(HWND Wnd) { DestroyWindow(Wnd); }

UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
  uElapse = std::clamp(uElapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
  TThreadRecord& self = CurrentThread();
  std::shared_ptr<TThreadRecord> owner = hWnd ? WindowOwner(hWnd) : FindThread(self.Id);
  if (!owner) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  auto queue = QueueOf(*owner);
  UINT_PTR id;
  {
    TKernelGuard guard(queue->Lock);
    // The same window and id mean the same timer: it is restarted with the new period and
    // procedure. Without a window, an id that is not found is replaced by a number of the timer's
    // own.
    TTimerEntry* entry = nullptr;
    for (auto& t : queue->Timers)
      if (t.Hwnd == hWnd && t.Id == nIDEvent) entry = &t;
    if (!entry) {
      queue->Timers.emplace_back();
      entry = &queue->Timers.back();
      entry->Hwnd = hWnd;
      if (hWnd) {
        entry->Id = nIDEvent;
      } else {
        entry->Id = Table().NextTimerId.fetch_add(1);
        if (entry->Id == 0) entry->Id = Table().NextTimerId.fetch_add(1);
      }
    }
    entry->Elapse = uElapse;
    entry->Proc = lpTimerFunc;
    entry->Due = ClockNow() + int64_t(uElapse) * 1000000;
    id = entry->Id;
  }
  // The owner may be asleep until a later moment, so it is woken to work out its wake time again.
  NotifyQueueOwner(*owner);
  // A window timer with id 0 still reports success.
  return id ? id : 1;
}

BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
  TThreadRecord& self = CurrentThread();
  std::shared_ptr<TThreadRecord> owner = hWnd ? WindowOwner(hWnd) : FindThread(self.Id);
  if (auto queue = owner ? ExistingQueue(*owner) : nullptr) {
    TKernelGuard guard(queue->Lock);
    auto& timers = queue->Timers;
    for (auto it = timers.begin(); it != timers.end(); ++it)
      if (it->Hwnd == hWnd && it->Id == uIDEvent) {
        // WM_TIMER is made from this list when the queue is looked at, so once the entry is gone
        // no further message comes from it.
        timers.erase(it);
        return TRUE;
      }
  }
  SetLastError(ERROR_TIMER_NOT_FOUND);
  return FALSE;
}

void SetDefWindowProcHook(TDefWindowProcHook Hook) { Table().DefHook.store(Hook); }

void SetPaintHook(TPaintHook Hook) { Table().PaintHook.store(Hook); }

void SetKeyTranslateHook(TKeyTranslateHook Hook) { Table().KeyHook.store(Hook); }

void SetStandardClassesHook(TStandardClassesHook Hook) { Table().ClassesHook.store(Hook); }

void WindowNeedsPaint(HWND hWnd) {
  auto owner = WindowOwner(hWnd);
  if (!owner) return;
  auto queue = QueueOf(*owner);
  {
    TKernelGuard guard(queue->Lock);
    ++queue->PaintRequests;
    queue->NewBits |= QS_PAINT;
  }
  NotifyQueueOwner(*owner);
}

void SetWindowRecordFactory(TWindowRecordFactory Factory) {
  TKernelGuard guard(Table().Lock);
  Table().Factory = Factory;
}

std::shared_ptr<TWindowRecord> FindWindowRecord(HWND hWnd) {
  TKernelGuard guard(Table().Lock);
  return FindWindowLocked(hWnd);
}

DWORD NextWindowTimerTimeout() {
  auto queue = ExistingQueue(CurrentThread());
  if (!queue) return INFINITE;
  int64_t due;
  {
    TKernelGuard guard(queue->Lock);
    due = NextTimerDueLocked(*queue, nullptr, 0, 0);
  }
  if (due == ClockInfinite) return INFINITE;
  // Rounded up to whole milliseconds, so the caller does not wake too early: 1.2 ms gives 2. The
  // cap at INFINITE - 1 keeps a very long wait from meaning no timer at all.
  int64_t ms = (due - ClockNow() + 999999) / 1000000;
  return ms <= 0 ? 0 : DWORD(std::min<int64_t>(ms, INFINITE - 1));
}
