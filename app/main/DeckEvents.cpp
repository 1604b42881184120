/*
 * Events raised on the main thread run the handler directly; those from other threads are posted
 * to a hidden window, whose WndProc runs it later. A flag per deck and event, set by Raise and
 * cleared by WndProc, drops repeats while a message is queued, so the handler learns that
 * something happened, not how often.
 */
#include "DeckEvents.h"

#include "win/Threads.h"

namespace {

constexpr UINT WM_DECKEVENT = WM_APP + 39;

}  // namespace

TDeckEventForwarder::TDeckEventForwarder(THandler Handler) : FHandler(std::move(Handler)) {
  FWindow = AllocateHWnd(TWndMethod(this, &TDeckEventForwarder::WndProc));
}

TDeckEventForwarder::~TDeckEventForwarder() {
  if (FWindow) DeallocateHWnd(FWindow);
}

void TDeckEventForwarder::Raise(int32_t Deck, TDeckEvent Event) {
  if (Deck < 0 || Deck >= DeckCount || Event >= TDeckEvent::Count) return;
  if (GetCurrentThreadId() == MainThreadID) {
    FHandler(Deck, Event);
    return;
  }
  std::atomic<bool>& Pending = FPending[Deck][int32_t(Event)];
  if (Pending.exchange(true)) return;
  // A failed post takes the flag back, since no message will arrive to clear it and later events
  // of this kind would be dropped.
  if (!PostMessage(FWindow, WM_DECKEVENT, WPARAM(Deck), LPARAM(Event))) Pending = false;
}

void TDeckEventForwarder::WndProc(TMessage& Message) {
  if (Message.Msg != WM_DECKEVENT) {
    Message.Result = DefWindowProc(FWindow, Message.Msg, Message.WParam, Message.LParam);
    return;
  }
  int32_t Deck = int32_t(Message.WParam);
  auto Event = TDeckEvent(Message.LParam);
  if (Deck < 0 || Deck >= DeckCount || Event >= TDeckEvent::Count) return;
  // Cleared first: an event raised while the handler runs is delivered again.
  FPending[Deck][int32_t(Event)] = false;
  FHandler(Deck, Event);
}
