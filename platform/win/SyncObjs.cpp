/*
 * Wraps platform events and critical sections in run-time library classes: a constructor makes the
 * kernel object or section, the methods pass straight on to the functions of win/Sync.h, and the
 * destructor closes or deletes it.
 */
#include "win/SyncObjs.h"

MM_IMPLEMENT_CLASS(TSynchroObject)
MM_IMPLEMENT_CLASS(THandleObject)
MM_IMPLEMENT_CLASS(TEvent)
MM_IMPLEMENT_CLASS(TSimpleEvent)
MM_IMPLEMENT_CLASS(TCriticalSection)

THandleObject::~THandleObject() {
  if (FHandle) CloseHandle(FHandle);
}

TWaitResult THandleObject::WaitFor(DWORD Timeout) {
  switch (WaitForSingleObject(FHandle, Timeout)) {
    case WAIT_OBJECT_0: return wrSignaled;
    case WAIT_ABANDONED: return wrAbandoned;
    case WAIT_TIMEOUT: return wrTimeout;
  }
  // Read at once, before another platform call can replace the error code.
  FLastError = int32_t(GetLastError());
  return wrError;
}

TEvent::TEvent(SECURITY_ATTRIBUTES* EventAttributes, bool ManualReset, bool InitialState, const std::string& Name) {
  FHandle = CreateEvent(EventAttributes, ManualReset, InitialState, Name.empty() ? nullptr : Name.c_str());
}

// The leading :: picks the platform function; without it the name would find this method.
void TEvent::SetEvent() { ::SetEvent(FHandle); }

void TEvent::ResetEvent() { ::ResetEvent(FHandle); }

TSimpleEvent::TSimpleEvent() : TEvent(nullptr, true, false, "") {}

TCriticalSection::TCriticalSection() { InitializeCriticalSection(&FSection); }

TCriticalSection::~TCriticalSection() { DeleteCriticalSection(&FSection); }

void TCriticalSection::Acquire() { EnterCriticalSection(&FSection); }

void TCriticalSection::Release() { LeaveCriticalSection(&FSection); }

bool TCriticalSection::TryEnter() { return TryEnterCriticalSection(&FSection) != FALSE; }
