#pragma once
// The roots of the multimedia component set: the lock class and the worker-thread base,
// the persistent object with update counting and change events, the bases of the
// components that are not controls, the lookup of the set's message texts, and the
// device number type with its stored names.
#include <atomic>
#include <cstdint>
#include <string>

#include "rtl/Classes.h"
#include "rtl/Delegate.h"
#include "win/SyncObjs.h"
#include "win/Thread.h"

// ---------------------------------------------------------------------------------
// Threads and locks.

// The lock class of the component set: a recursive critical section that counts the
// threads holding it or waiting for it.
class TMMCriticalSection : public TCriticalSection {
  MM_DECLARE_CLASS(TMMCriticalSection, TCriticalSection)
 public:
  TMMCriticalSection() = default;
  void Acquire() override;
  void Release() override;
  // Enters only when no thread holds or waits for the section (the calling thread
  // included), and never waits: when another thread takes the section in the meantime
  // the result is false.
  bool TryEnter();
  int32_t HolderCount() const { return FHolderCount.load(); }
  // So that std::lock_guard can hold it for a scope.
  void lock() { Acquire(); }
  void unlock() { Release(); }
  bool try_lock() { return TryEnter(); }

 private:
  std::atomic<int32_t> FHolderCount{0};
};

// Holds a section for a scope.
class TMMSectionLock {
 public:
  explicit TMMSectionLock(TCriticalSection* Section) : FSection(Section) { FSection->Enter(); }
  ~TMMSectionLock() { FSection->Leave(); }
  TMMSectionLock(const TMMSectionLock&) = delete;
  TMMSectionLock& operator=(const TMMSectionLock&) = delete;

 private:
  TCriticalSection* FSection;
};

// The base class of every worker thread of the set.
class TMMThreadEx : public TThread {
  MM_DECLARE_CLASS(TMMThreadEx, TThread)
 public:
  using TThread::TThread;
  // Sets the thread's system priority to the value of Priority (-15, -2, -1, 0, 1, 2,
  // 15 from tpIdle to tpTimeCritical); true when the system accepted it.
  bool SetPriorityIndex(TThreadPriority Priority);
};

// ---------------------------------------------------------------------------------
// Change notification.

// A persistent object that reports changes. An update bracket (BeginUpdate ..
// EndUpdate, nested to any depth) yields one OnChanging at its opening and one
// OnChange at its closing; changes inside it fire nothing. A single change outside a
// bracket fires OnChange only. Events run on the caller's thread, without a lock.
class TMMObject : public TPersistent {
  MM_DECLARE_CLASS(TMMObject, TPersistent)
 public:
  void BeginUpdate();
  void EndUpdate();

  TNotifyEvent OnChanging;
  TNotifyEvent OnChange;

 protected:
  // True calls Changing, False calls Changed.
  virtual void DoChange(bool AChanging);
  // Fire their events only outside an update bracket.
  virtual void Changing();
  virtual void Changed();

  int32_t FUpdateCount = 0;
};

// ---------------------------------------------------------------------------------
// Components that are not controls.

class TMMComponent : public TComponent {
  MM_DECLARE_CLASS(TMMComponent, TComponent)
 public:
  explicit TMMComponent(TComponent* AOwner) : TComponent(AOwner) {}
  // Switches the designing state (a run-time designer puts components into design
  // mode this way); SetDesigning runs only when the state really changes.
  virtual void ChangeDesigning(bool Value);

 protected:
  virtual void SetDesigning(bool Value);
};

// The base of every component of the set that is not a control.
class TMMNonVisualComponent : public TMMComponent {
  MM_DECLARE_CLASS(TMMNonVisualComponent, TMMComponent)
 public:
  explicit TMMNonVisualComponent(TComponent* AOwner) : TMMComponent(AOwner) {}
};

// ---------------------------------------------------------------------------------
// Message texts.

// The text of string resource 28000 + Index of the set's string table; empty when
// there is none.
std::string LoadLibStr(uint16_t Index);

// ---------------------------------------------------------------------------------
// PCM properties of the chain components and the displays. Every mode but mMono is
// read as two interleaved channels; chRight on mono data means channel 0.

enum TMMBits { b8Bit, b16Bit };
enum TMMMode { mMono, mStereo, mMultiChannel };
enum TMMChannel { chBoth, chLeft, chRight };

// ---------------------------------------------------------------------------------
// Device numbers.

using TMMDeviceId = int32_t;
inline constexpr TMMDeviceId InvalidId = -2;
inline constexpr TMMDeviceId MapperId = -1;

// The stored names of the two named device numbers ("InvalidId", "MapperId"); any other
// value is stored as its number. Names are read without regard to case.
bool DeviceIdToIdent(int32_t Value, std::string& Ident);
bool IdentToDeviceId(const std::string& Ident, int32_t& Value);

// ---------------------------------------------------------------------------------
// Shared types of the audio components.

// The unit of a position or length.
enum TMMTimeFormats : uint8_t { tfMillisecond, tfByte, tfSample };

// An error while audio flows; a handler that sets Handled keeps it from being raised.
using TMMErrorEvent = TDelegate<void(TObject* Sender, bool& Handled)>;
