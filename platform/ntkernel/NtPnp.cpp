// Device-interface classes: registration, enabling and disabling with the "Linked" value
// written through the observed registry services, the lists of enabled interfaces, and the
// arrival and removal notifications, delivered on the thread that changed the interface.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "ntkernel/Ks.h"
#include "ntkernel/NtPrivate.h"
#include "ntkernel/Wdm.h"
#include "win/Registry.h"

using namespace mmkernel;

namespace {

// Keeps a process-wide table of device interfaces and notification registrations, and mirrors the
// interfaces' state into registry keys. Registering an interface adds it disabled; changing its
// state writes "Linked", then updates the flag, then runs the callbacks registered for its class
// on the calling thread. One mutex guards the table, the enabled flags and the delivery counts. It
// is not recursive, so it is released before registry writes, callbacks and waits, which may come
// back into this code. Shared pointers keep an entry alive for a thread still using it after its
// removal from the table.
struct TInterface {
  GUID Class{};
  std::string InstanceKey;  // "##?#ROOT#SIMGSIF#0000#{class}"
  std::string Reference;    // "#" + the reference string
  std::u16string Link;      // "\??\ROOT#SIMGSIF#0000#{class}"
  bool Enabled = false;
};

struct TRegistration {
  GUID Class{};
  PDRIVER_NOTIFICATION_CALLBACK_ROUTINE Callback = nullptr;
  PVOID Context = nullptr;
  // Number of callbacks now running for this registration, on all threads; changed only under the
  // table's lock.
  int Active = 0;
  // Set under the lock by unregistration; deliveries that had already picked this registration as
  // a target then skip it.
  bool Gone = false;
  // Signalled by the last running callback once Gone is set. As a notification event it stays
  // signalled, so a wait that starts late still returns.
  KEVENT Idle{};
};

struct TPnp {
  std::mutex Lock;
  std::vector<std::shared_ptr<TInterface>> Interfaces;
  std::vector<std::shared_ptr<TRegistration>> Registrations;
};

// Allocated once and never deleted, so the table and its lock remain usable while static objects
// are being destroyed at exit.
TPnp& Pnp() {
  static TPnp* P = new TPnp;
  return *P;
}

// The registration whose callback this thread is running, or null. Unregistration reads it to
// recognise a call from inside that same callback.
thread_local const TRegistration* Delivering = nullptr;

// Compares links in narrow form without regard to case, and returns null when none matches. Takes
// the table's lock, so the caller must not hold it.
std::shared_ptr<TInterface> FindInterface(const std::string& Link) {
  TPnp& P = Pnp();
  std::lock_guard<std::mutex> Guard(P.Lock);
  for (auto& I : P.Interfaces) {
    UNICODE_STRING U;
    RtlInitUnicodeString(&U, I->Link.c_str());
    if (strcasecmp(NtkNarrow(&U).c_str(), Link.c_str()) == 0) return I;
  }
  return nullptr;
}

// Notifies every registration of the interface's class, or just Only when given. The targets are
// copied under the lock and called without it, so a callback can register, unregister or change
// interfaces itself. Link and N live on this stack, so the notification is valid only during the
// callback.
void Deliver(const TInterface& I, bool Arrival, const std::shared_ptr<TRegistration>& Only = nullptr) {
  std::vector<std::shared_ptr<TRegistration>> Targets;
  {
    TPnp& P = Pnp();
    std::lock_guard<std::mutex> Guard(P.Lock);
    if (Only)
      Targets.push_back(Only);
    else
      for (auto& R : P.Registrations)
        if (R->Class == I.Class) Targets.push_back(R);
  }
  UNICODE_STRING Link;
  RtlInitUnicodeString(&Link, I.Link.c_str());
  DEVICE_INTERFACE_CHANGE_NOTIFICATION N{1, sizeof(DEVICE_INTERFACE_CHANGE_NOTIFICATION),
                                         Arrival ? GUID_DEVICE_INTERFACE_ARRIVAL : GUID_DEVICE_INTERFACE_REMOVAL,
                                         I.Class, &Link};
  for (auto& R : Targets) {
    {
      std::lock_guard<std::mutex> Guard(Pnp().Lock);
      // The check and the increment share one lock hold: unregistration either sees this delivery
      // counted or prevents it.
      if (R->Gone) continue;
      ++R->Active;
    }
    // Saved and restored because a callback may itself trigger a delivery, for example by enabling
    // another interface.
    const TRegistration* Outer = Delivering;
    Delivering = R.get();
    R->Callback(&N, R->Context);
    Delivering = Outer;
    std::lock_guard<std::mutex> Guard(Pnp().Lock);
    if (--R->Active == 0 && R->Gone) KeSetEvent(&R->Idle, 0, FALSE);
  }
}

// Opens the interface's keys level by level as the system does, each relative to the one
// above: the class root by its full name, the class, the instance, the reference key, then
// Last ("Control" or "Device Parameters"), created when missing. Handles[0..4]; false when a
// level cannot be had (the handles opened so far are closed).
bool OpenLevels(const TInterface& I, const char* Last, HANDLE Handles[5]) {
  const std::string Names[5] = {DeviceClassesPath, GuidKeyName(I.Class), I.InstanceKey, I.Reference, Last};
  for (int K = 0; K < 5; ++K) {
    const std::u16string W = NtkWiden(Names[K]);
    UNICODE_STRING U;
    RtlInitUnicodeString(&U, W.c_str());
    OBJECT_ATTRIBUTES A;
    // Only the class root has no parent handle; each later name is resolved against the key opened
    // just before it.
    InitializeObjectAttributes(&A, &U, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, K ? Handles[K - 1] : nullptr, nullptr);
    Handles[K] = nullptr;
    if (!NT_SUCCESS(ZwCreateKey(&Handles[K], KEY_ALL_ACCESS, &A, 0, nullptr, 0, nullptr))) {
      // The failed level holds no handle, so closing starts one below: a failure at K = 2 closes
      // Handles[1], then Handles[0].
      for (int J = K - 1; J >= 0; --J) ZwClose(Handles[J]);
      return false;
    }
  }
  return true;
}

void CloseLevels(HANDLE Handles[5]) {
  for (int K = 4; K >= 0; --K) ZwClose(Handles[K]);
}

}  // namespace

namespace mmkernel {

// Writes a REG_DWORD into one of the interface's keys through the observed services.
bool WriteInterfaceValue(const std::string& Link, const char* Key, const char* Name, ULONG Value) {
  auto I = FindInterface(Link);
  if (!I) return false;
  HANDLE H[5];
  if (!OpenLevels(*I, Key, H)) return false;
  const std::u16string W = NtkWiden(Name);
  UNICODE_STRING U;
  RtlInitUnicodeString(&U, W.c_str());
  const bool Ok = NT_SUCCESS(ZwSetValueKey(H[4], &U, 0, REG_DWORD, &Value, sizeof(Value)));
  CloseLevels(H);
  return Ok;
}

}  // namespace mmkernel

// Clearing the fields makes a second call on the same string do nothing.
void RtlFreeUnicodeString(UNICODE_STRING* String) {
  if (!String || !String->Buffer) return;
  ExFreePool(String->Buffer);
  String->Buffer = nullptr;
  String->Length = String->MaximumLength = 0;
}

// Registering the same device, class and reference again finds the existing entry, leaves its
// enabled state alone and returns the same link. The caller owns the returned buffer and releases
// it with RtlFreeUnicodeString.
NTSTATUS IoRegisterDeviceInterface(DEVICE_OBJECT* PhysicalDeviceObject, const GUID* InterfaceClassGuid,
                                   UNICODE_STRING* ReferenceString, UNICODE_STRING* SymbolicLinkName) {
  if (!InterfaceClassGuid || !SymbolicLinkName) return STATUS_INVALID_PARAMETER;
  std::string Instance = InstancePathOf(PhysicalDeviceObject);
  if (Instance.empty()) return STATUS_INVALID_DEVICE_REQUEST;
  // A key name cannot contain a backslash, so ROOT\SIMGSIF\0000 becomes ROOT#SIMGSIF#0000.
  std::replace(Instance.begin(), Instance.end(), '\\', '#');
  const std::string Guid = GuidKeyName(*InterfaceClassGuid);
  const std::string Reference = NtkNarrow(ReferenceString);
  // A reference string "wave" adds "\wave" to the link, while in the registry it becomes the
  // separate key "#wave" below the instance key. Without one the key is just "#".
  const std::string Link = "\\??\\" + Instance + "#" + Guid + (Reference.empty() ? "" : "\\" + Reference);
  std::shared_ptr<TInterface> I = FindInterface(Link);
  if (!I) {
    I = std::make_shared<TInterface>();
    I->Class = *InterfaceClassGuid;
    I->InstanceKey = "##?#" + Instance + "#" + Guid;
    I->Reference = "#" + Reference;
    I->Link = NtkWiden(Link);
    TPnp& P = Pnp();
    std::lock_guard<std::mutex> Guard(P.Lock);
    P.Interfaces.push_back(I);
  }
  // The keys exist from the registration on.
  HANDLE H[5];
  // Opening the levels creates the missing ones. A failure here does not fail the registration.
  if (OpenLevels(*I, "Device Parameters", H)) CloseLevels(H);
  const size_t Bytes = I->Link.size() * 2;
  auto* Buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, Bytes + 2, PoolTag("IoIf")));
  if (!Buffer) return STATUS_INSUFFICIENT_RESOURCES;
  // The two extra bytes carry the terminator, which MaximumLength counts and Length does not: a
  // link of 40 characters gives 80 and 82.
  std::memcpy(Buffer, I->Link.c_str(), Bytes + 2);
  SymbolicLinkName->Buffer = Buffer;
  SymbolicLinkName->Length = USHORT(Bytes);
  SymbolicLinkName->MaximumLength = USHORT(Bytes + 2);
  return STATUS_SUCCESS;
}

NTSTATUS IoSetDeviceInterfaceState(UNICODE_STRING* SymbolicLinkName, BOOLEAN Enable) {
  const std::string Link = NtkNarrow(SymbolicLinkName);
  auto I = FindInterface(Link);
  if (!I) return STATUS_OBJECT_NAME_NOT_FOUND;
  {
    std::lock_guard<std::mutex> Guard(Pnp().Lock);
    // Setting the state it already has succeeds without a registry write or a notification.
    if (I->Enabled == bool(Enable)) return STATUS_SUCCESS;
  }
  WriteInterfaceValue(Link, "Control", "Linked", Enable ? 1 : 0);
  {
    std::lock_guard<std::mutex> Guard(Pnp().Lock);
    I->Enabled = Enable;
  }
  // Runs after the flag is updated, so a callback that lists the interfaces sees the new state.
  Deliver(*I, Enable);
  return STATUS_SUCCESS;
}

// Returns a list in one pool block: each link ends with a null and one more null ends the list.
// Links "A" and "BC" take 6 characters, 12 bytes; with no interfaces the block holds a single
// null.
NTSTATUS IoGetDeviceInterfaces(const GUID* InterfaceClassGuid, DEVICE_OBJECT*, ULONG, PWSTR* SymbolicLinkList) {
  if (!InterfaceClassGuid || !SymbolicLinkList) return STATUS_INVALID_PARAMETER;
  std::u16string List;
  {
    TPnp& P = Pnp();
    std::lock_guard<std::mutex> Guard(P.Lock);
    for (auto& I : P.Interfaces)
      if (I->Enabled && I->Class == *InterfaceClassGuid) List += I->Link + u'\0';
  }
  for (const auto& [Link, Key] : KsInterfaceLinks(*InterfaceClassGuid)) List += NtkWiden(Link) + u'\0';
  List += u'\0';
  auto* Buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, List.size() * 2, PoolTag("IoIf")));
  if (!Buffer) return STATUS_INSUFFICIENT_RESOURCES;
  std::memcpy(Buffer, List.data(), List.size() * 2);
  *SymbolicLinkList = Buffer;
  return STATUS_SUCCESS;
}

// The entry handed back is the registration's address and is stored before the existing interfaces
// are delivered, so a callback can already use it when it is the caller's own variable.
NTSTATUS IoRegisterPlugPlayNotification(IO_NOTIFICATION_EVENT_CATEGORY EventCategory, ULONG Flags, PVOID EventData,
                                        DRIVER_OBJECT*, PDRIVER_NOTIFICATION_CALLBACK_ROUTINE CallbackRoutine,
                                        PVOID Context, PVOID* NotificationEntry) {
  if (EventCategory != EventCategoryDeviceInterfaceChange || !EventData || !CallbackRoutine || !NotificationEntry)
    return STATUS_INVALID_PARAMETER;
  auto R = std::make_shared<TRegistration>();
  R->Class = *static_cast<const GUID*>(EventData);
  R->Callback = CallbackRoutine;
  R->Context = Context;
  KeInitializeEvent(&R->Idle, NotificationEvent, FALSE);
  std::vector<std::shared_ptr<TInterface>> Existing;
  {
    TPnp& P = Pnp();
    std::lock_guard<std::mutex> Guard(P.Lock);
    // Adding the registration and collecting the enabled interfaces under one lock leaves no gap:
    // an interface enabled later finds the registration in the table.
    P.Registrations.push_back(R);
    if (Flags & PNPNOTIFY_DEVICE_INTERFACE_INCLUDE_EXISTING_INTERFACES)
      for (auto& I : P.Interfaces)
        if (I->Enabled && I->Class == R->Class) Existing.push_back(I);
  }
  *NotificationEntry = R.get();
  for (auto& I : Existing) Deliver(*I, true, R);
  return STATUS_SUCCESS;
}

// The entry is only compared with the table's pointers, not dereferenced, so an unknown one gives
// STATUS_INVALID_PARAMETER.
NTSTATUS IoUnregisterPlugPlayNotification(PVOID NotificationEntry) {
  std::shared_ptr<TRegistration> R;
  bool Wait = false;
  {
    TPnp& P = Pnp();
    std::lock_guard<std::mutex> Guard(P.Lock);
    for (size_t K = 0; K < P.Registrations.size(); ++K)
      if (P.Registrations[K].get() == NotificationEntry) {
        R = P.Registrations[K];
        P.Registrations.erase(P.Registrations.begin() + std::ptrdiff_t(K));
        break;
      }
    if (!R) return STATUS_INVALID_PARAMETER;
    R->Gone = true;
    Wait = R->Active > (Delivering == R.get() ? 1 : 0);
  }
  // Waits for callbacks running on other threads, after which the caller may release the context.
  // Inside the registration's own callback it must not wait, since the count drops only after that
  // callback returns.
  if (Wait && Delivering != R.get()) KeWaitForSingleObject(&R->Idle, Executive, KernelMode, FALSE, nullptr);
  return STATUS_SUCCESS;
}

// Opens with KEY_READ whatever access was asked for, and does not create a missing key. Links not
// in the table are looked up among the kernel-streaming filters, whose key paths are relative to
// HKLM and so get the "\Registry\Machine\" prefix.
NTSTATUS IoOpenDeviceInterfaceRegistryKey(UNICODE_STRING* SymbolicLinkName, ACCESS_MASK, HANDLE* DeviceInterfaceKey) {
  if (!DeviceInterfaceKey) return STATUS_INVALID_PARAMETER;
  *DeviceInterfaceKey = nullptr;
  const std::string Link = NtkNarrow(SymbolicLinkName);
  auto I = FindInterface(Link);
  std::string Key;
  if (I) {
    Key = std::string(DeviceClassesPath) + "\\" + GuidKeyName(I->Class) + "\\" + I->InstanceKey + "\\" + I->Reference +
          "\\Device Parameters";
  } else {
    // A filter of the kernel-streaming stand-in.
    for (const GUID* Class : {&KSCATEGORY_RENDER, &KSCATEGORY_AUDIO})
      for (const auto& [L, K] : KsInterfaceLinks(*Class))
        if (strcasecmp(L.c_str(), Link.c_str()) == 0) Key = "\\Registry\\Machine\\" + K;
    if (Key.empty()) return STATUS_OBJECT_NAME_NOT_FOUND;
  }
  const std::u16string Path = NtkWiden(Key);
  UNICODE_STRING U;
  RtlInitUnicodeString(&U, Path.c_str());
  OBJECT_ATTRIBUTES A;
  InitializeObjectAttributes(&A, &U, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
  return ZwOpenKey(DeviceInterfaceKey, KEY_READ, &A);
}

// For the platform's simulated drivers: forgets an interface (its keys stay, as on Windows).
namespace mmkernel {

// Sends no removal notification and leaves "Linked" as it is; a caller that needs those disables
// the interface first. An unknown link is ignored.
void ForgetInterface(const std::string& Link) {
  TPnp& P = Pnp();
  std::lock_guard<std::mutex> Guard(P.Lock);
  for (size_t K = 0; K < P.Interfaces.size(); ++K) {
    UNICODE_STRING U;
    RtlInitUnicodeString(&U, P.Interfaces[K]->Link.c_str());
    if (strcasecmp(NtkNarrow(&U).c_str(), Link.c_str()) == 0) {
      P.Interfaces.erase(P.Interfaces.begin() + std::ptrdiff_t(K));
      return;
    }
  }
}

}  // namespace mmkernel

// Sends the arrival again to all registrations of the class without touching the flag or the
// registry, which IoSetDeviceInterfaceState would not do for an interface already enabled. Unknown
// or disabled interfaces are ignored.
void NtkRepeatInterfaceArrival(const std::string& Link) {
  auto I = FindInterface(Link);
  if (!I) return;
  {
    std::lock_guard<std::mutex> Guard(Pnp().Lock);
    if (!I->Enabled) return;
  }
  Deliver(*I, true);
}
