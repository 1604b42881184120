#include "MMObj.h"

#include "win/Resources.h"

MM_IMPLEMENT_CLASS(TMMCriticalSection)
MM_IMPLEMENT_CLASS(TMMThreadEx)
MM_IMPLEMENT_CLASS(TMMObject)
MM_IMPLEMENT_CLASS(TMMComponent)
MM_IMPLEMENT_CLASS(TMMNonVisualComponent)

// ---------------------------------------------------------------------------------
// TMMCriticalSection

void TMMCriticalSection::Acquire() {
  FHolderCount.fetch_add(1);
  TCriticalSection::Acquire();
}

void TMMCriticalSection::Release() {
  TCriticalSection::Release();
  FHolderCount.fetch_sub(1);
}

bool TMMCriticalSection::TryEnter() {
  if (FHolderCount.load() != 0) return false;
  // A thread may take the section between the test and the entry: the entry is a
  // try as well, so that this call stays non-blocking whatever happens meanwhile.
  FHolderCount.fetch_add(1);
  if (TCriticalSection::TryEnter()) return true;
  FHolderCount.fetch_sub(1);
  return false;
}

// ---------------------------------------------------------------------------------
// TMMThreadEx

namespace {

const int PriorityValues[] = {THREAD_PRIORITY_IDLE,         THREAD_PRIORITY_LOWEST,       THREAD_PRIORITY_BELOW_NORMAL,
                              THREAD_PRIORITY_NORMAL,       THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_HIGHEST,
                              THREAD_PRIORITY_TIME_CRITICAL};

}  // namespace

bool TMMThreadEx::SetPriorityIndex(TThreadPriority Priority) {
  return SetThreadPriority(Handle(), PriorityValues[Priority]) != FALSE;
}

// ---------------------------------------------------------------------------------
// TMMObject

void TMMObject::BeginUpdate() {
  if (FUpdateCount == 0) DoChange(true);
  ++FUpdateCount;
}

void TMMObject::EndUpdate() {
  if (--FUpdateCount == 0) DoChange(false);
}

void TMMObject::DoChange(bool AChanging) {
  if (AChanging)
    Changing();
  else
    Changed();
}

void TMMObject::Changing() {
  if (FUpdateCount == 0 && OnChanging) OnChanging(this);
}

void TMMObject::Changed() {
  if (FUpdateCount == 0 && OnChange) OnChange(this);
}

// ---------------------------------------------------------------------------------
// TMMComponent

void TMMComponent::ChangeDesigning(bool Value) {
  if (Value != ComponentState().Contains(csDesigning)) SetDesigning(Value);
}

void TMMComponent::SetDesigning(bool Value) { TComponent::SetDesigning(Value); }

// ---------------------------------------------------------------------------------
// Message texts.

std::string LoadLibStr(uint16_t Index) { return LoadString(HInstance(), 28000u + Index); }

// ---------------------------------------------------------------------------------
// Device numbers.

namespace {

const TIdentMapEntry DeviceIds[] = {{InvalidId, "InvalidId"}, {MapperId, "MapperId"}};

// The idents are registered once per process; a module that registered them takes
// them away again when it goes, so that no converter of an unloaded module stays.
struct TDeviceIdRegistration {
  bool Registered = false;
  TDeviceIdRegistration() {
    if (!FindIdentToInt("TMMDeviceId")) {
      RegisterIntegerConsts("TMMDeviceId", IdentToDeviceId, DeviceIdToIdent);
      Registered = true;
    }
  }
  ~TDeviceIdRegistration() {
    if (Registered && FindIdentToInt("TMMDeviceId") == &IdentToDeviceId) UnRegisterIntegerConsts("TMMDeviceId");
  }
} DeviceIdRegistration;

}  // namespace

bool DeviceIdToIdent(int32_t Value, std::string& Ident) { return IntToIdent(Value, Ident, DeviceIds); }

bool IdentToDeviceId(const std::string& Ident, int32_t& Value) { return IdentToInt(Ident, Value, DeviceIds); }
