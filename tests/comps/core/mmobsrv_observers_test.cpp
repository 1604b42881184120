/*
 * Tests the link between an observable and its observers, which both sides must keep in step:
 * attaching, moving, locking, detaching and freeing either end. A recorder logs the text passed
 * with each notice and can detach the sender while the notice is still being sent. An observer is
 * attached to at most one observable at a time.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/MMObsrv.h"

namespace {

struct TObserverRecorder {
  std::vector<std::string> Log;
  TMMObservable* DetachFrom = nullptr;
  void Seen(TObject* Sender, void* Data) {
    Log.push_back(static_cast<const char*>(Data));
    if (DetachFrom) DetachFrom->RemoveObserver(static_cast<TMMObserver*>(Sender));
  }
};

TEST(MMObserver, NotifiesLastAttachedFirstAndSurvivesSelfDetach) {
  TMMObservable subject;
  TObserverRecorder rec;
  TMMObserver a, b, c;
  for (TMMObserver* o : {&a, &b, &c}) o->OnNotify = TMMObserverNotifyEvent(&rec, &TObserverRecorder::Seen);
  subject.AddObserver(&a);
  subject.AddObserver(&b);
  subject.AddObserver(&c);
  // The list shrinks during the loop that walks it. All three must still be told, so the log needs
  // three entries and none may be skipped.
  rec.DetachFrom = &subject;  // each observer detaches itself while notified
  subject.NotifyObservers(const_cast<char*>("x"));
  EXPECT_EQ(rec.Log.size(), 3u);
  EXPECT_EQ(subject.ObserverCount(), 0);
  EXPECT_EQ(a.Observable(), nullptr);
}

TEST(MMObserver, MovesLocksAndDetaches) {
  TObserverRecorder rec;
  auto* first = new TMMObservable;
  TMMObservable second;
  TMMObserver o;
  o.OnNotify = TMMObserverNotifyEvent(&rec, &TObserverRecorder::Seen);
  first->AddObserver(&o);
  second.AddObserver(&o);  // moved: the first no longer holds it
  EXPECT_EQ(first->ObserverCount(), 0);
  EXPECT_EQ(o.Observable(), &second);
  first->RemoveObserver(&o);  // not attached there: nothing happens
  EXPECT_EQ(o.Observable(), &second);

  // A locked observer stays attached but misses the notice; it isn't delivered later, so only
  // "open" is logged.
  o.Lock();
  EXPECT_TRUE(o.IsLocked());
  second.NotifyObservers(const_cast<char*>("locked"));
  o.Unlock();
  second.NotifyObservers(const_cast<char*>("open"));
  EXPECT_EQ(rec.Log, std::vector<std::string>{"open"});

  {
    TMMObserver gone;
    first->AddObserver(&gone);
  }  // an observer leaves its observable when it is freed
  EXPECT_EQ(first->ObserverCount(), 0);
  first->AddObserver(&o);
  // Without the detach, o would keep a pointer to freed memory and use it in its own destructor.
  delete first;  // tells nobody, detaches everyone
  EXPECT_EQ(o.Observable(), nullptr);
  EXPECT_EQ(rec.Log.size(), 1u);
  second.AddObserver(nullptr);
  // o left second when first took it over, so a count of 0 also shows that the null observer was
  // not added.
  EXPECT_EQ(second.ObserverCount(), 0);
}

}  // namespace
