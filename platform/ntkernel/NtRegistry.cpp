// The kernel's registry services over HKEY_LOCAL_MACHINE of the platform registry, the
// registry callbacks that observe them, and ZwCreateFile for files and devices.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "base/Handles.h"
#include "ntkernel/NtPrivate.h"
#include "ntkernel/Wdm.h"
#include "win/Devices.h"
#include "win/Files.h"
#include "win/Log.h"
#include "win/Paths.h"
#include "win/Registry.h"
#include "win/SysInfo.h"

namespace mmkernel {

// Carries out the kernel's key, value and file calls on the platform's own registry and file
// functions. A name is resolved to a platform key, file or device, and the resulting handle is
// wrapped in a reference-counted object that owns it, so later calls get from a kernel handle back
// to the platform one. Opening, creating and closing keys, and setting REG_DWORD values, are
// bracketed by a round of callbacks before and one after. Those rounds work on a shared list under
// one lock, with per-thread state that silences them or marks the callback now running.
const char* const DeviceClassesPath = "\\Registry\\Machine\\System\\CurrentControlSet\\Control\\DeviceClasses";

// Braces, 32 lower-case hex digits and four hyphens make 38 characters, which fit the 40 bytes
// with the ending zero. GUID_DEVICE_INTERFACE_ARRIVAL gives
// "{cb3a4004-46f0-11d0-b08f-00609713053f}".
std::string GuidKeyName(const GUID& G) {
  char S[40];
  std::snprintf(S, sizeof(S), "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", unsigned(G.Data1), G.Data2, G.Data3,
                G.Data4[0], G.Data4[1], G.Data4[2], G.Data4[3], G.Data4[4], G.Data4[5], G.Data4[6], G.Data4[7]);
  return S;
}

void NtkReport(const std::string& Text) { LogMessage("Kernel: " + Text); }

}  // namespace mmkernel

using namespace mmkernel;

namespace {

// Owns the platform key: it is closed when the last reference to this object goes, so a call that
// holds a reference can go on using the key.
class TZwKey : public TKernelObject {
 public:
  explicit TZwKey(HKEY Key) : FKey(Key) {}
  ~TZwKey() override {
    if (FKey) RegCloseKey(FKey);
  }
  HKEY Key() const { return FKey; }

 private:
  HKEY FKey;
};

// Owns the platform handle of a file or a device. The Device flag tells the two apart for
// NtkDeviceHandleOf, which gives out device handles only.
class TZwFile : public TKernelObject {
 public:
  TZwFile(HANDLE Handle, bool Device) : FHandle(Handle), FDevice(Device) {}
  ~TZwFile() override {
    if (FHandle && FHandle != INVALID_HANDLE_VALUE) CloseHandle(FHandle);
  }
  HANDLE Handle() const { return FHandle; }
  bool Device() const { return FDevice; }

 private:
  HANDLE FHandle;
  bool FDevice;
};

bool StartsWithNoCase(const std::string& S, const std::string& Prefix) {
  return S.size() >= Prefix.size() && strncasecmp(S.c_str(), Prefix.c_str(), Prefix.size()) == 0;
}

// --- callbacks --------------------------------------------------------------------------------

struct TRegCallback {
  EX_CALLBACK_FUNCTION Function = nullptr;
  PVOID Context = nullptr;
  int64_t Cookie = 0;
  int Active = 0;     // calls running, under the list's lock
  bool Gone = false;  // unregistered
  KEVENT Idle{};      // set when Active falls to 0 after Gone
};

struct TRegCallbacks {
  std::mutex Lock;
  std::vector<std::shared_ptr<TRegCallback>> List;
  int64_t NextCookie = 1;
};

// The list is allocated once and never destroyed, so calls made while the process shuts down still
// find it.
TRegCallbacks& Callbacks() {
  static TRegCallbacks* C = new TRegCallbacks;
  return *C;
}

// Depth of nested unobserved sections on this thread; while it is above 0, Notify returns success
// without calling anyone.
thread_local int Unobserved = 0;
// The callback this thread is inside, or null. CmUnregisterCallback uses it to recognise a
// callback that removes itself.
thread_local const TRegCallback* Running = nullptr;

// Calls every callback with one notification; the first failure ends the round and is
// returned (a bypass included).
NTSTATUS Notify(REG_NOTIFY_CLASS Class, void* Info) {
  if (Unobserved > 0) return STATUS_SUCCESS;
  // The round works on a copy and runs callbacks without the lock, which is not recursive: a
  // callback may itself use the registry, register or unregister. One registered during the round
  // is first called in a later round.
  std::vector<std::shared_ptr<TRegCallback>> Now;
  {
    TRegCallbacks& C = Callbacks();
    std::lock_guard<std::mutex> Guard(C.Lock);
    if (C.List.empty()) return STATUS_SUCCESS;
    Now = C.List;
  }
  NTSTATUS Result = STATUS_SUCCESS;
  for (auto& CB : Now) {
    {
      std::lock_guard<std::mutex> Guard(Callbacks().Lock);
      // Gone is tested and Active raised under one lock. An unregistering thread therefore either
      // sees this call counted and waits for it, or has set Gone first and the call is skipped.
      if (CB->Gone) continue;
      ++CB->Active;
    }
    // Rounds nest when a callback calls the registry, so the outer value is kept and put back
    // afterwards.
    const TRegCallback* Outer = Running;
    Running = CB.get();
    NTSTATUS S = STATUS_SUCCESS;
    try {
      S = CB->Function(CB->Context, reinterpret_cast<PVOID>(uintptr_t(Class)), Info);
    } catch (...) {
      // S is still STATUS_SUCCESS here, so a callback that throws neither blocks the operation nor
      // ends the round.
      NtkReport("a registry callback raised an exception; the call goes on");
    }
    Running = Outer;
    {
      std::lock_guard<std::mutex> Guard(Callbacks().Lock);
      // The last call to leave a removed callback wakes the thread waiting in
      // CmUnregisterCallback.
      if (--CB->Active == 0 && CB->Gone) KeSetEvent(&CB->Idle, 0, FALSE);
    }
    if (!NT_SUCCESS(S) && NT_SUCCESS(Result)) {
      Result = S;
      break;
    }
  }
  return Result;
}

// --- names -------------------------------------------------------------------------------------

// The platform key that an object name reaches: HKLM and the rest of a full name, or the key
// of RootDirectory and the relative name.
bool ResolveKeyName(OBJECT_ATTRIBUTES* A, HKEY& Base, std::string& Rest, NTSTATUS& Status) {
  if (!A || !A->ObjectName) {
    Status = STATUS_INVALID_PARAMETER;
    return false;
  }
  const std::string Name = NtkNarrow(A->ObjectName);
  if (A->RootDirectory) {
    auto Key = ReferenceHandleAs<TZwKey>(A->RootDirectory);
    if (!Key) {
      Status = STATUS_INVALID_HANDLE;
      return false;
    }
    Base = Key->Key();
    Rest = Name;
    return true;
  }
  const std::string Machine = "\\Registry\\Machine";
  // The prefix must end at a separator or at the end of the name: "\Registry\Machine\System"
  // passes, "\Registry\MachineX" does not.
  if (!StartsWithNoCase(Name, Machine) || (Name.size() > Machine.size() && Name[Machine.size()] != '\\')) {
    Status = STATUS_OBJECT_NAME_NOT_FOUND;
    return false;
  }
  Base = HKEY_LOCAL_MACHINE;
  // The prefix has 17 characters, so the rest starts at 18, past the separator:
  // "\Registry\Machine\System" leaves "System". The bare prefix leaves an empty rest, which stands
  // for the root key itself.
  Rest = Name.size() > Machine.size() ? Name.substr(Machine.size() + 1) : std::string();
  return true;
}

// Shared body of ZwOpenKey and ZwCreateKey. The access mask of the caller is not passed on; keys
// are opened with KEY_ALL_ACCESS.
NTSTATUS OpenOrCreate(HANDLE* KeyHandle, OBJECT_ATTRIBUTES* A, bool Create, ULONG* Disposition) {
  MM_VERIFY_PASSIVE(Create ? "ZwCreateKey" : "ZwOpenKey");
  if (!KeyHandle) return STATUS_INVALID_PARAMETER;
  *KeyHandle = nullptr;
  // Callbacks run before the attributes are checked, so a null A has to be tolerated here. The
  // same record serves both rounds, with Handle and Status filled in for the second.
  REG_OPEN_KEY_INFORMATION Info{A ? A->RootDirectory : nullptr, A ? A->ObjectName : nullptr, nullptr, 0};
  NTSTATUS Status = Notify(Create ? RegNtPreCreateKey : RegNtPreOpenKey, &Info);
  // A refusal ends the call before the registry is touched, and no post round follows.
  if (!NT_SUCCESS(Status)) return Status;
  HKEY Base = nullptr;
  std::string Rest;
  if (ResolveKeyName(A, Base, Rest, Status)) {
    HKEY Key = nullptr;
    DWORD Disp = 0;
    const LONG R = Create ? RegCreateKeyEx(Base, Rest.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &Key, &Disp)
                          : RegOpenKeyEx(Base, Rest.c_str(), 0, KEY_ALL_ACCESS, &Key);
    if (R == ERROR_SUCCESS) {
      *KeyHandle = CreateHandle(std::make_shared<TZwKey>(Key));
      if (Disposition) *Disposition = Disp;
      Status = STATUS_SUCCESS;
    } else {
      Status = R == LONG(ERROR_FILE_NOT_FOUND) ? STATUS_OBJECT_NAME_NOT_FOUND : STATUS_UNSUCCESSFUL;
    }
  }
  // The post round also runs when the name or the open failed; callbacks then see a null handle
  // and the failing status. Its result is ignored, as the operation is already done.
  Info.Handle = *KeyHandle;
  Info.Status = Status;
  Notify(Create ? RegNtPostCreateKey : RegNtPostOpenKey, &Info);
  return Status;
}

}  // namespace

NTSTATUS ZwOpenKey(HANDLE* KeyHandle, ACCESS_MASK, OBJECT_ATTRIBUTES* ObjectAttributes) {
  return OpenOrCreate(KeyHandle, ObjectAttributes, false, nullptr);
}

NTSTATUS ZwCreateKey(HANDLE* KeyHandle, ACCESS_MASK, OBJECT_ATTRIBUTES* ObjectAttributes, ULONG, UNICODE_STRING*, ULONG,
                     ULONG* Disposition) {
  return OpenOrCreate(KeyHandle, ObjectAttributes, true, Disposition);
}

// Callbacks do not observe queries. ResultLength is cleared first and gets the full size once the
// value has been read, even if the buffer is then too small.
NTSTATUS ZwQueryValueKey(HANDLE KeyHandle, UNICODE_STRING* ValueName, KEY_VALUE_INFORMATION_CLASS Class,
                         PVOID KeyValueInformation, ULONG Length, ULONG* ResultLength) {
  MM_VERIFY_PASSIVE("ZwQueryValueKey");
  if (ResultLength) *ResultLength = 0;
  auto Key = ReferenceHandleAs<TZwKey>(KeyHandle);
  if (!Key) return STATUS_INVALID_HANDLE;
  if (Class != KeyValueFullInformation) return STATUS_INVALID_PARAMETER;
  const std::string Name = NtkNarrow(ValueName);
  // The first read asks only for type and size, the second fetches the data into a buffer of that
  // size.
  DWORD Type = 0, Size = 0;
  if (RegQueryValueEx(Key->Key(), Name.c_str(), nullptr, &Type, nullptr, &Size) != ERROR_SUCCESS)
    return STATUS_OBJECT_NAME_NOT_FOUND;
  std::vector<BYTE> Data(Size);
  if (Size && RegQueryValueEx(Key->Key(), Name.c_str(), nullptr, &Type, Data.data(), &Size) != ERROR_SUCCESS)
    return STATUS_OBJECT_NAME_NOT_FOUND;
  if (Type == REG_SZ || Type == REG_EXPAND_SZ) {
    // The kernel sees text values as wide strings, their end included.
    const std::string Text(reinterpret_cast<const char*>(Data.data()),
                           strnlen(reinterpret_cast<const char*>(Data.data()), Size));
    const std::u16string Wide = NtkWiden(Text) + u'\0';
    // Two bytes per wide character, the zero included: a stored "abc" is reported as 8 bytes, and
    // an empty text as 2.
    Size = DWORD(Wide.size() * 2);
    Data.assign(reinterpret_cast<const BYTE*>(Wide.data()), reinterpret_cast<const BYTE*>(Wide.data()) + Size);
  }
  const ULONG NameBytes = ValueName ? ValueName->Length : 0;
  // The data follows the name directly. For a REG_DWORD named "Start" the name takes 10 bytes, so
  // the data begins at 20 + 10 = 30 and the whole is 34 bytes.
  const ULONG Header = KeyValueFullInformationHeader + NameBytes;
  const ULONG Whole = Header + Size;
  if (ResultLength) *ResultLength = Whole;
  // With the 34-byte example, a Length of 29 writes nothing, while 30 to 33 gets the header and
  // name but no data and ends in STATUS_BUFFER_OVERFLOW.
  if (!KeyValueInformation || Length < Header) return STATUS_BUFFER_TOO_SMALL;
  auto* Out = static_cast<uint8_t*>(KeyValueInformation);
  // The five words fill the 20-byte header in the field order of KEY_VALUE_FULL_INFORMATION: title
  // index, type, data offset, data length, name length.
  const ULONG Words[5] = {0, Type, Header, Size, NameBytes};
  std::memcpy(Out, Words, sizeof(Words));
  if (NameBytes) std::memcpy(Out + KeyValueFullInformationHeader, ValueName->Buffer, NameBytes);
  if (Length < Whole) return STATUS_BUFFER_OVERFLOW;
  if (Size) std::memcpy(Out + Header, Data.data(), Size);
  return STATUS_SUCCESS;
}

NTSTATUS ZwSetValueKey(HANDLE KeyHandle, UNICODE_STRING* ValueName, ULONG TitleIndex, ULONG Type, PVOID Data,
                       ULONG DataSize) {
  MM_VERIFY_PASSIVE("ZwSetValueKey");
  // Only REG_DWORD writes reach the callbacks; other types go straight to the registry.
  const bool Observed = Type == REG_DWORD;
  REG_SET_VALUE_KEY_INFORMATION Info{KeyHandle, ValueName, TitleIndex, Type, Data, DataSize, 0};
  if (Observed) {
    const NTSTATUS Pre = Notify(RegNtPreSetValueKey, &Info);
    // The callback has answered the write itself: the key handle is not even looked up, and no
    // post round follows.
    if (Pre == STATUS_CALLBACK_BYPASS) return STATUS_SUCCESS;
    if (!NT_SUCCESS(Pre)) return Pre;
  }
  NTSTATUS Status = STATUS_SUCCESS;
  auto Key = ReferenceHandleAs<TZwKey>(KeyHandle);
  if (!Key) {
    Status = STATUS_INVALID_HANDLE;
  } else if (DataSize && !Data) {
    Status = STATUS_INVALID_PARAMETER;
  } else {
    const std::string Name = NtkNarrow(ValueName);
    std::string Text;
    if ((Type == REG_SZ || Type == REG_EXPAND_SZ) && Data) {
      // Wide text from the kernel, kept as the platform keeps text.
      UNICODE_STRING U{USHORT(DataSize & ~1u), USHORT(DataSize & ~1u), static_cast<PWSTR>(Data)};
      Text = NtkNarrow(&U);
      // The text is cut at its first zero, and the size then counts one ending zero: wide "ab"
      // with its terminator, 6 bytes, is stored as 3. Text must outlive the write, since Data now
      // points into it.
      Text.resize(strnlen(Text.c_str(), Text.size()));
      Data = Text.data();
      DataSize = ULONG(Text.size() + 1);
    }
    if (RegSetValueEx(Key->Key(), Name.c_str(), 0, Type, static_cast<const BYTE*>(Data), DataSize) != ERROR_SUCCESS)
      Status = STATUS_UNSUCCESSFUL;
  }
  if (Observed) {
    Info.Status = Status;
    Notify(RegNtPostSetValueKey, &Info);
  }
  return Status;
}

// Serves keys and other kernel objects alike; only keys are checked for the interrupt level and
// announced to callbacks.
NTSTATUS ZwClose(HANDLE Handle) {
  auto Object = ReferenceHandle(Handle);
  if (!Object) return STATUS_INVALID_HANDLE;
  const bool IsKey = dynamic_cast<TZwKey*>(Object.get()) != nullptr;
  if (IsKey) MM_VERIFY_PASSIVE("ZwClose");
  REG_KEY_HANDLE_CLOSE_INFORMATION Info{Handle};
  // The result is ignored, so a callback cannot prevent the close.
  if (IsKey) Notify(RegNtPreKeyHandleClose, &Info);
  // Drops this function's own reference, which would otherwise keep the key open through the post
  // round.
  Object.reset();
  CloseHandle(Handle);
  // By now the handle in Info is only a number to match against the one seen in the pre round; it
  // no longer opens the key.
  if (IsKey) Notify(RegNtPostKeyHandleClose, &Info);
  return STATUS_SUCCESS;
}

// The callback can be called as soon as the lock is released, so Context must be ready beforehand.
// Cookies count up from 1 and are not reused; registering the same function twice makes two
// entries.
NTSTATUS CmRegisterCallback(EX_CALLBACK_FUNCTION Function, PVOID Context, LARGE_INTEGER* Cookie) {
  if (!Function || !Cookie) return STATUS_INVALID_PARAMETER;
  auto CB = std::make_shared<TRegCallback>();
  CB->Function = Function;
  CB->Context = Context;
  KeInitializeEvent(&CB->Idle, NotificationEvent, FALSE);
  TRegCallbacks& C = Callbacks();
  std::lock_guard<std::mutex> Guard(C.Lock);
  CB->Cookie = C.NextCookie++;
  Cookie->QuadPart = CB->Cookie;
  C.List.push_back(CB);
  return STATUS_SUCCESS;
}

// Taking the entry off the list and setting Gone stops new calls; the wait then covers those
// already running. An unknown or already removed cookie gives STATUS_INVALID_PARAMETER.
NTSTATUS CmUnregisterCallback(LARGE_INTEGER Cookie) {
  std::shared_ptr<TRegCallback> CB;
  bool Wait = false;
  {
    TRegCallbacks& C = Callbacks();
    std::lock_guard<std::mutex> Guard(C.Lock);
    for (size_t I = 0; I < C.List.size(); ++I)
      if (C.List[I]->Cookie == Cookie.QuadPart) {
        CB = C.List[I];
        C.List.erase(C.List.begin() + std::ptrdiff_t(I));
        break;
      }
    if (!CB) return STATUS_INVALID_PARAMETER;
    CB->Gone = true;
    // From inside its own call it cannot wait for that call.
    Wait = CB->Active > (Running == CB.get() ? 1 : 0);
  }
  // The wait happens outside the lock, because the running calls need it to lower Active and set
  // Idle.
  if (Wait && Running != CB.get()) KeWaitForSingleObject(&CB->Idle, Executive, KernelMode, FALSE, nullptr);
  return STATUS_SUCCESS;
}

// Sections nest per thread; each begin needs its own end on the same thread. A surplus end is
// ignored, so the depth never goes below 0.
void CmBeginUnobservedCalls() { ++Unobserved; }
void CmEndUnobservedCalls() {
  if (Unobserved > 0) --Unobserved;
}

// --- files -----------------------------------------------------------------------------------------

NTSTATUS ZwCreateFile(HANDLE* FileHandle, ACCESS_MASK DesiredAccess, OBJECT_ATTRIBUTES* A, IO_STATUS_BLOCK* Io,
                      LARGE_INTEGER*, ULONG, ULONG, ULONG CreateDisposition, ULONG, PVOID, ULONG) {
  MM_VERIFY_PASSIVE("ZwCreateFile");
  if (!FileHandle || !A || !A->ObjectName) return STATUS_INVALID_PARAMETER;
  *FileHandle = nullptr;
  if (CreateDisposition != FILE_OPEN) return STATUS_NOT_SUPPORTED;
  const std::string Name = NtkNarrow(A->ObjectName);
  NTSTATUS Status = STATUS_OBJECT_NAME_NOT_FOUND;
  for (const char* Prefix : {"\\??\\", "\\DosDevices\\"}) {
    if (!StartsWithNoCase(Name, Prefix)) continue;
    const HANDLE H = OpenDevicePath("\\\\?\\" + Name.substr(std::strlen(Prefix)));
    if (H != INVALID_HANDLE_VALUE) {
      *FileHandle = CreateHandle(std::make_shared<TZwFile>(H, true));
      Status = STATUS_SUCCESS;
    }
    if (Io) Io->Status = Status;
    return Status;
  }
  const std::string Root = "\\SystemRoot\\";
  if (StartsWithNoCase(Name, Root)) {
    // Windows' file names ignore case: an exact match first, else one that differs in case.
    std::string Path = WindowsFolder() + "/" + WinPathToNative(Name.substr(Root.size()));
    const std::string Found = FindFileIgnoringCase(Path);
    if (!Found.empty()) Path = Found;
    // Write access is requested only if GENERIC_WRITE itself is set; other access bits lead to a
    // read-only open.
    const DWORD Access = DesiredAccess & (GENERIC_WRITE) ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    const HANDLE H = CreateFile(Path.c_str(), Access, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (H != INVALID_HANDLE_VALUE) {
      *FileHandle = CreateHandle(std::make_shared<TZwFile>(H, false));
      Status = STATUS_SUCCESS;
    }
  }
  if (Io) Io->Status = Status;
  return Status;
}

namespace mmkernel {

// The new handle takes over DeviceHandle, which is closed along with the wrapper; the caller must
// not close it separately.
HANDLE WrapDeviceHandle(HANDLE DeviceHandle) { return CreateHandle(std::make_shared<TZwFile>(DeviceHandle, true)); }

}  // namespace mmkernel

// The result stays owned by the file object, so it is usable only while FileHandle is open and
// must not be closed by the caller.
HANDLE NtkDeviceHandleOf(HANDLE FileHandle) {
  auto F = ReferenceHandleAs<TZwFile>(FileHandle);
  return F && F->Device() ? F->Handle() : nullptr;
}
