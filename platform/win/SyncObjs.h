#pragma once
// The synchronisation classes of the run-time library: events and critical sections.
#include <string>

#include "rtl/System.h"
#include "win/Sync.h"

enum TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError };

class TSynchroObject : public TObject {
  MM_DECLARE_CLASS(TSynchroObject, TObject)
 public:
  virtual void Acquire() {}
  virtual void Release() {}
};

// A synchronisation object behind a kernel handle, closed with the object.
class THandleObject : public TSynchroObject {
  MM_DECLARE_CLASS(THandleObject, TSynchroObject)
 public:
  THandleObject() = default;
  ~THandleObject() override;
  // wrError keeps the system's error code in LastError.
  virtual TWaitResult WaitFor(DWORD Timeout);
  HANDLE Handle() const { return FHandle; }
  int32_t LastError() const { return FLastError; }

 protected:
  HANDLE FHandle = nullptr;
  int32_t FLastError = 0;
};

class TEvent : public THandleObject {
  MM_DECLARE_CLASS(TEvent, THandleObject)
 public:
  TEvent(SECURITY_ATTRIBUTES* EventAttributes, bool ManualReset, bool InitialState, const std::string& Name);
  void SetEvent();
  void ResetEvent();
};

// A manual-reset event, not signalled at first.
class TSimpleEvent : public TEvent {
  MM_DECLARE_CLASS(TSimpleEvent, TEvent)
 public:
  TSimpleEvent();
};

// A recursive lock. Enter and Leave go through the virtual Acquire and Release, so a
// derived class that counts in them sees every use.
class TCriticalSection : public TSynchroObject {
  MM_DECLARE_CLASS(TCriticalSection, TSynchroObject)
 public:
  TCriticalSection();
  ~TCriticalSection() override;
  void Acquire() override;
  void Release() override;
  // Enters when that is possible without waiting; never blocks.
  bool TryEnter();
  void Enter() { Acquire(); }
  void Leave() { Release(); }

 protected:
  CRITICAL_SECTION FSection;
};
