#pragma once
// One subject and any number of listeners: an observable notifies every attached
// observer; an observer belongs to at most one observable at a time.
#include <cstdint>
#include <vector>

#include "rtl/Delegate.h"
#include "rtl/System.h"

class TMMObservable;

using TMMObserverNotifyEvent = TDelegate<void(TObject* Sender, void* Data)>;

class TMMObserver : public TObject {
  MM_DECLARE_CLASS(TMMObserver, TObject)
 public:
  TMMObserver() = default;
  // Detaches from its observable first.
  ~TMMObserver() override;

  // Passes the notice on unless the observer is locked.
  virtual void Notify(void* Data);
  // A locked observer holds its notices back: Notify reads the count.
  void Lock() { ++FLockCount; }
  void Unlock() { --FLockCount; }
  bool IsLocked() const { return FLockCount != 0; }
  TMMObservable* Observable() const { return FObservable; }

  TMMObserverNotifyEvent OnNotify;

 protected:
  void DoNotify(void* Data);

 private:
  TMMObservable* FObservable = nullptr;
  int32_t FLockCount = 0;
  friend class TMMObservable;
};

class TMMObservable : public TObject {
  MM_DECLARE_CLASS(TMMObservable, TObject)
 public:
  TMMObservable() = default;
  // Detaches every observer without telling it.
  ~TMMObservable() override;

  // Moves Observer here from any observable it was attached to; nil is ignored.
  void AddObserver(TMMObserver* Observer);
  // Only an observer attached to this observable is removed.
  void RemoveObserver(TMMObserver* Observer);
  // From the last attached to the first, so that an observer may detach itself
  // while it is being notified.
  void NotifyObservers(void* Data);
  int32_t ObserverCount() const { return int32_t(FObservers.size()); }

 private:
  std::vector<TMMObserver*> FObservers;
};
