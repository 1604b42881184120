/*
 * Keeps the link between an observable and its observers consistent on both sides: the list and
 * the observer's back pointer change together, and either destructor unhooks the other, so neither
 * is left with a dangling pointer.
 */
#include "MMObsrv.h"

#include <algorithm>

MM_IMPLEMENT_CLASS(TMMObserver)
MM_IMPLEMENT_CLASS(TMMObservable)

TMMObserver::~TMMObserver() {
  if (FObservable) FObservable->RemoveObserver(this);
}

void TMMObserver::Notify(void* Data) {
  if (FLockCount <= 0) DoNotify(Data);
}

void TMMObserver::DoNotify(void* Data) {
  if (OnNotify) OnNotify(this, Data);
}

TMMObservable::~TMMObservable() {
  // Only the back pointers are cleared: RemoveObserver would erase from the list being walked.
  for (TMMObserver* o : FObservers) o->FObservable = nullptr;
  FObservers.clear();
}

void TMMObservable::AddObserver(TMMObserver* Observer) {
  if (!Observer) return;
  // Adding an attached observer again moves it to the end, so it is not listed twice.
  if (Observer->FObservable) Observer->FObservable->RemoveObserver(Observer);
  FObservers.push_back(Observer);
  Observer->FObservable = this;
}

void TMMObservable::RemoveObserver(TMMObserver* Observer) {
  if (!Observer || Observer->FObservable != this) return;
  auto it = std::find(FObservers.begin(), FObservers.end(), Observer);
  if (it != FObservers.end()) FObservers.erase(it);
  Observer->FObservable = nullptr;
}

void TMMObservable::NotifyObservers(void* Data) {
  for (size_t i = FObservers.size(); i-- > 0;) {
    if (i >= FObservers.size()) continue;  // an observer detached others meanwhile
    FObservers[i]->Notify(Data);
  }
}
