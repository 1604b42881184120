// The I/O manager of the kernel emulation: drivers loaded from their service keys, device
// objects and their stacks, symbolic links behind "\\.\<Name>", requests and their stack
// locations, power requests, the stub bus driver under root-enumerated devices, and the
// handles that reach a device through CreateFile and DeviceIoControl.
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "base/Handles.h"
#include "ntkernel/NtPrivate.h"
#include "ntkernel/Wdm.h"
#include "win/Devices.h"
#include "win/Library.h"
#include "win/Registry.h"
#include "win/Sync.h"

using namespace mmkernel;

namespace {

constexpr const char* ServicesKey = "SYSTEM\\CurrentControlSet\\Services\\";

// --- the records behind the objects ---------------------------------------------------------

struct TDeviceRecord {
  DEVICE_OBJECT* Object = nullptr;
  std::string Name;          // "" for an unnamed device
  std::string InstancePath;  // root-enumerated devices
  std::atomic<int> InFlight{0};
  std::atomic<bool> Deleted{false};
};

class TNtFile;

struct TDriverRecord {
  std::string Service;
  HMODULE Module = nullptr;
  DRIVER_OBJECT* Object = nullptr;
  DRIVER_EXTENSION Extension{};
  std::u16string DriverName;
  std::u16string RegistryPath;
  UNICODE_STRING RegistryPathString{};
  DEVICE_OBJECT* Pdo = nullptr;
  std::vector<std::weak_ptr<TNtFile>> Files;
  std::string PowerLog;
};

struct TIoState {
  std::mutex Lock;  // the tables below; never held while a driver runs
  std::map<DEVICE_OBJECT*, std::shared_ptr<TDeviceRecord>> Devices;
  std::map<std::string, std::string> Links;  // folded link name -> device name
  std::vector<std::shared_ptr<TDriverRecord>> Drivers;
  std::recursive_mutex LoadLock;  // loading and unloading, one at a time
  bool Windows98 = false;
  std::atomic<NTSTATUS> BusStatus{STATUS_SUCCESS};
  bool KernelStarted = false;
  bool ExitHooked = false;
  DRIVER_OBJECT* RootDriver = nullptr;
  std::string BusLog;
};

TIoState& Io() {
  static TIoState* S = new TIoState;
  return *S;
}

std::string Fold(std::string S) {
  for (char& C : S)
    if (C >= 'a' && C <= 'z') C = char(C - 32);
  return S;
}

std::shared_ptr<TDeviceRecord> RecordOf(DEVICE_OBJECT* D) {
  TIoState& S = Io();
  std::lock_guard<std::mutex> Guard(S.Lock);
  auto It = S.Devices.find(D);
  return It == S.Devices.end() ? nullptr : It->second;
}

DEVICE_OBJECT* TopOf(DEVICE_OBJECT* D) {
  while (D && D->AttachedDevice) D = D->AttachedDevice;
  return D;
}

std::shared_ptr<TDriverRecord> DriverOfObject(DRIVER_OBJECT* Object) {
  TIoState& S = Io();
  std::lock_guard<std::mutex> Guard(S.Lock);
  for (auto& D : S.Drivers)
    if (D->Object == Object) return D;
  return nullptr;
}

std::shared_ptr<TDriverRecord> FindDriver(const std::string& Service) {
  TIoState& S = Io();
  std::lock_guard<std::mutex> Guard(S.Lock);
  for (auto& D : S.Drivers)
    if (strcasecmp(D->Service.c_str(), Service.c_str()) == 0) return D;
  return nullptr;
}

// --- requests ------------------------------------------------------------------------------

// An IRP with what the I/O manager keeps beside it.
struct TIrpBox {
  IRP Irp;
  KEVENT Done;
  // A power request of PoRequestPowerIrp: called at completion, then the IRP is freed.
  PREQUEST_POWER_COMPLETE PowerDone = nullptr;
  PVOID PowerContext = nullptr;
  DEVICE_OBJECT* PowerTarget = nullptr;
  UCHAR PowerMinor = 0;
  POWER_STATE PowerState{};
};
static_assert(offsetof(TIrpBox, Irp) == 0, "the IRP comes first");

TIrpBox* BoxOf(IRP* Irp) { return reinterpret_cast<TIrpBox*>(Irp); }

void FinalComplete(IRP* Irp) {
  TIrpBox* Box = BoxOf(Irp);
  if (Box->PowerDone) {
    const PREQUEST_POWER_COMPLETE Done = Box->PowerDone;
    IO_STATUS_BLOCK Status = Irp->IoStatus;
    Done(Box->PowerTarget, Box->PowerMinor, Box->PowerState, Box->PowerContext, &Status);
    IoFreeIrp(Irp);
    return;
  }
  KeSetEvent(&Box->Done, 0, FALSE);
}

// Sends a new request to the top of a device's stack and waits until it has completed.
// Prepare fills the first stack location.
template <typename TPrepare>
NTSTATUS SendAndWait(DEVICE_OBJECT* Device, UCHAR Major, UCHAR Minor, TPrepare Prepare, ULONG_PTR* Information,
                     NTSTATUS Initial = STATUS_NOT_SUPPORTED, KIRQL Level = PASSIVE_LEVEL) {
  DEVICE_OBJECT* Top = TopOf(Device);
  IRP* Irp = IoAllocateIrp(Top->StackSize, FALSE);
  if (!Irp) return STATUS_INSUFFICIENT_RESOURCES;
  Irp->IoStatus.Status = Initial;
  IO_STACK_LOCATION* S = IoGetNextIrpStackLocation(Irp);
  S->MajorFunction = Major;
  S->MinorFunction = Minor;
  Prepare(Irp, S);
  NTSTATUS Status;
  {
    TIrqlScope Raised(Level);
    Status = IoCallDriver(Top, Irp);
  }
  if (Status == STATUS_PENDING) KeWaitForSingleObject(&BoxOf(Irp)->Done, Executive, KernelMode, FALSE, nullptr);
  const NTSTATUS Final = Irp->IoStatus.Status;
  if (Information) *Information = Irp->IoStatus.Information;
  IoFreeIrp(Irp);
  return Final;
}

// --- the stub bus driver -----------------------------------------------------------------------

NTSTATUS BusDispatch(DEVICE_OBJECT*, IRP* Irp) {
  IO_STACK_LOCATION* S = IoGetCurrentIrpStackLocation(Irp);
  const NTSTATUS Status = Io().BusStatus.load();
  {
    std::string Entry = S->MajorFunction == IRP_MJ_PNP ? "pnp:" + std::to_string(S->MinorFunction)
                        : S->MajorFunction == IRP_MJ_POWER
                            ? "power:" + std::to_string(S->MinorFunction) + ":" +
                                  std::to_string(int(S->Parameters.Power.Type)) + ":" +
                                  std::to_string(int(S->Parameters.Power.State.DeviceState)) + "@" +
                                  std::to_string(int(KeGetCurrentIrql()))
                            : "other:" + std::to_string(S->MajorFunction);
    std::lock_guard<std::mutex> Guard(Io().Lock);
    Io().BusLog += (Io().BusLog.empty() ? "" : ",") + Entry;
  }
  if (S->MajorFunction == IRP_MJ_PNP) {
    if (S->MinorFunction == IRP_MN_QUERY_CAPABILITIES && NT_SUCCESS(Status)) {
      DEVICE_CAPABILITIES* C = S->Parameters.DeviceCapabilities.Capabilities;
      if (C) {
        C->DeviceState[PowerSystemWorking] = PowerDeviceD0;
        for (int K = PowerSystemSleeping1; K < PowerSystemMaximum; ++K) C->DeviceState[K] = PowerDeviceD3;
        C->SystemWake = PowerSystemUnspecified;
        C->DeviceWake = PowerDeviceUnspecified;
      }
    }
    Irp->IoStatus.Status = Status;
  } else if (S->MajorFunction == IRP_MJ_POWER) {
    PoStartNextPowerIrp(Irp);
    Irp->IoStatus.Status = Status;
  } else {
    Irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
  }
  const NTSTATUS Result = Irp->IoStatus.Status;
  IoCompleteRequest(Irp, IO_NO_INCREMENT);
  return Result;
}

DRIVER_OBJECT* RootDriver() {
  TIoState& S = Io();
  std::lock_guard<std::mutex> Guard(S.Lock);
  if (!S.RootDriver) {
    auto* D = new DRIVER_OBJECT{};
    for (auto& F : D->MajorFunction) F = &BusDispatch;
    S.RootDriver = D;
  }
  return S.RootDriver;
}

// --- the handles of "\\.\<Name>" ------------------------------------------------------------------

class TNtFile : public TDeviceObject {
 public:
  explicit TNtFile(std::shared_ptr<TDeviceRecord> Device) : FDevice(std::move(Device)) {
    FFile.DeviceObject = FDevice->Object;
  }
  ~TNtFile() override { SendClose(); }

  // The create request; false (with the status) when the driver refuses.
  bool Open(NTSTATUS& Status) {
    Status = Send(IRP_MJ_CREATE, 0, nullptr, 0, nullptr, 0, nullptr);
    FOpen = NT_SUCCESS(Status);
    return FOpen;
  }

  BOOL Control(DWORD Code, const void* In, DWORD InSize, void* Out, DWORD OutSize, DWORD& Returned,
               DWORD& Error) override {
    Returned = 0;
    std::unique_lock<std::mutex> Guard(FLock);
    if (!FOpen) {
      Error = ERROR_INVALID_HANDLE;
      return FALSE;
    }
    Guard.unlock();
    ULONG_PTR Information = 0;
    const NTSTATUS Status = Send(IRP_MJ_DEVICE_CONTROL, Code, In, InSize, Out, OutSize, &Information);
    Returned = DWORD(Information);
    if (NT_SUCCESS(Status)) return TRUE;
    Error = DWORD(Status);
    return FALSE;
  }

  void Closing() override { SendCleanup(); }

  // The end of the process, or of the driver: the handle stays, the device is left.
  void ForceClose() {
    SendCleanup();
    SendClose();
  }

 private:
  NTSTATUS Send(UCHAR Major, DWORD Code, const void* In, DWORD InSize, void* Out, DWORD OutSize,
                ULONG_PTR* Information) {
    TDeviceRecord& D = *FDevice;
    D.InFlight.fetch_add(1);
    struct TLeave {
      TDeviceRecord& D;
      ~TLeave() { D.InFlight.fetch_sub(1); }
    } Leave{D};
    if (D.Deleted.load()) return STATUS_NO_SUCH_DEVICE;
    const DWORD Method = Code & 3;
    void* System = nullptr;
    if (Major == IRP_MJ_DEVICE_CONTROL && Method != METHOD_NEITHER && (InSize || OutSize)) {
      System = ExAllocatePoolWithTag(NonPagedPool, std::max(InSize, OutSize), PoolTag("IoSb"));
      if (!System) return STATUS_INSUFFICIENT_RESOURCES;
      std::memset(System, 0, std::max(InSize, OutSize));
      if (InSize) std::memcpy(System, In, InSize);
    }
    const NTSTATUS Status = SendAndWait(
        D.Object, Major, 0,
        [&](IRP* Irp, IO_STACK_LOCATION* S) {
          S->FileObject = &FFile;
          Irp->RequestorMode = UserMode;
          if (Major != IRP_MJ_DEVICE_CONTROL) return;
          S->Parameters.DeviceIoControl.IoControlCode = Code;
          S->Parameters.DeviceIoControl.InputBufferLength = InSize;
          S->Parameters.DeviceIoControl.OutputBufferLength = OutSize;
          if (Method == METHOD_NEITHER) {
            S->Parameters.DeviceIoControl.Type3InputBuffer = const_cast<void*>(In);
            Irp->UserBuffer = Out;
          } else {
            Irp->AssociatedIrp.SystemBuffer = System;
            Irp->UserBuffer = Out;
          }
        },
        Information, STATUS_SUCCESS);
    if (System) {
      if (Information && Out) std::memcpy(Out, System, std::min<size_t>(*Information, OutSize));
      ExFreePool(System);
    }
    return Status;
  }

  void SendCleanup() {
    std::lock_guard<std::mutex> Guard(FLock);
    if (!FOpen || FCleaned) return;
    FCleaned = true;
    Send(IRP_MJ_CLEANUP, 0, nullptr, 0, nullptr, 0, nullptr);
  }

  void SendClose() {
    std::lock_guard<std::mutex> Guard(FLock);
    if (!FOpen) return;
    FOpen = false;
    Send(IRP_MJ_CLOSE, 0, nullptr, 0, nullptr, 0, nullptr);
  }

  std::shared_ptr<TDeviceRecord> FDevice;
  FILE_OBJECT FFile{};
  std::mutex FLock;
  bool FOpen = false;
  bool FCleaned = false;
};

// The device a "\\.\<Name>" reaches: a link "\DosDevices\<Name>" or "\??\<Name>", or a device
// of that name.
std::shared_ptr<TDeviceRecord> DeviceOfDosName(const std::string& Name) {
  TIoState& S = Io();
  std::lock_guard<std::mutex> Guard(S.Lock);
  std::vector<std::string> Names = {"\\DOSDEVICES\\" + Fold(Name), "\\??\\" + Fold(Name)};
  for (const std::string& N : std::vector<std::string>(Names)) {
    auto L = S.Links.find(N);
    if (L != S.Links.end()) Names.push_back(L->second);
  }
  for (auto& [Object, Record] : S.Devices)
    if (!Record->Deleted && !Record->Name.empty())
      for (const std::string& N : Names)
        if (Fold(Record->Name) == N) return Record;
  return nullptr;
}

bool IsKernelDriverService(const std::string& Service) {
  TRegistry R(KEY_READ);
  R.SetRootKey(HKEY_LOCAL_MACHINE);
  return R.OpenKeyReadOnly(ServicesKey + Service) && R.ValueExists("ImagePath");
}

std::shared_ptr<TDeviceObject> OpenDosDevice(const std::string& Path, DWORD& Error) {
  const std::string Name = Path.substr(4);
  auto Device = DeviceOfDosName(Name);
  if (!Device && Name.find('\\') == std::string::npos && IsKernelDriverService(Name) && NT_SUCCESS(NtkLoadDriver(Name)))
    Device = DeviceOfDosName(Name);
  if (!Device) {
    Error = ERROR_FILE_NOT_FOUND;
    return nullptr;
  }
  auto File = std::make_shared<TNtFile>(Device);
  NTSTATUS Status = STATUS_SUCCESS;
  if (!File->Open(Status)) {
    Error = DWORD(Status);
    return nullptr;
  }
  auto Driver = DriverOfObject(Device->Object->DriverObject);
  if (Driver) {
    std::lock_guard<std::mutex> Guard(Io().Lock);
    Driver->Files.push_back(File);
  }
  return File;
}

const bool Registered = [] {
  RegisterDeviceNamespace("\\\\.\\", &OpenDosDevice);
  return true;
}();

// The real-time driver's service, as its installer writes it.
void InstallDrivers() {
  HKEY Key = nullptr;
  if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, (std::string(ServicesKey) + "Helvarn").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                     nullptr, &Key, nullptr) != ERROR_SUCCESS)
    return;
  const std::string Image = "System32\\drivers\\Helvarn.sys";
  RegSetValueEx(Key, "ImagePath", 0, REG_SZ, reinterpret_cast<const BYTE*>(Image.c_str()), DWORD(Image.size() + 1));
  const DWORD Type = 1, Start = 3, ErrorControl = 1;  // kernel driver, demand start
  RegSetValueEx(Key, "Type", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&Type), 4);
  RegSetValueEx(Key, "Start", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&Start), 4);
  RegSetValueEx(Key, "ErrorControl", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&ErrorControl), 4);
  RegCloseKey(Key);
}

const bool Installed = [] {
  RegisterMachineSetup(&InstallDrivers);
  return true;
}();

void UnloadAllAtExit() { NtkShutdown(); }

}  // namespace

// --- requests ------------------------------------------------------------------------------------

PIRP IoAllocateIrp(CCHAR StackSize, BOOLEAN) {
  if (StackSize < 1 || StackSize >= IrpMaximumStack) return nullptr;
  auto* Box = static_cast<TIrpBox*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(TIrpBox), PoolTag("Irp ")));
  if (!Box) return nullptr;
  std::memset(static_cast<void*>(Box), 0, sizeof(TIrpBox));
  KeInitializeEvent(&Box->Done, NotificationEvent, FALSE);
  IRP* Irp = &Box->Irp;
  Irp->Size = sizeof(IRP);
  Irp->StackCount = StackSize;
  Irp->CurrentLocation = CCHAR(StackSize + 1);
  Irp->CurrentStackLocation = &Irp->Stack[StackSize];
  return Irp;
}

void IoFreeIrp(PIRP Irp) { ExFreePool(Irp); }

void IoCopyCurrentIrpStackLocationToNext(PIRP Irp) {
  IO_STACK_LOCATION* Current = IoGetCurrentIrpStackLocation(Irp);
  IO_STACK_LOCATION* Next = IoGetNextIrpStackLocation(Irp);
  *Next = *Current;
  Next->CompletionRoutine = nullptr;
  Next->Context = nullptr;
  Next->Control = 0;
}

void IoSkipCurrentIrpStackLocation(PIRP Irp) {
  ++Irp->CurrentLocation;
  ++Irp->CurrentStackLocation;
}

void IoSetCompletionRoutine(PIRP Irp, PIO_COMPLETION_ROUTINE Routine, PVOID Context, BOOLEAN InvokeOnSuccess,
                            BOOLEAN InvokeOnError, BOOLEAN InvokeOnCancel) {
  IO_STACK_LOCATION* Next = IoGetNextIrpStackLocation(Irp);
  Next->CompletionRoutine = Routine;
  Next->Context = Context;
  Next->Control = UCHAR((InvokeOnSuccess ? SL_INVOKE_ON_SUCCESS : 0) | (InvokeOnError ? SL_INVOKE_ON_ERROR : 0) |
                        (InvokeOnCancel ? SL_INVOKE_ON_CANCEL : 0));
}

void IoMarkIrpPending(PIRP Irp) { IoGetCurrentIrpStackLocation(Irp)->Control |= SL_PENDING_RETURNED; }

NTSTATUS IoCallDriver(DEVICE_OBJECT* DeviceObject, PIRP Irp) {
  if (!DeviceObject || !Irp || Irp->CurrentLocation <= 1) {
    if (Irp) {
      Irp->IoStatus.Status = STATUS_INVALID_PARAMETER;
      FinalComplete(Irp);
    }
    return STATUS_INVALID_PARAMETER;
  }
  --Irp->CurrentLocation;
  --Irp->CurrentStackLocation;
  IO_STACK_LOCATION* S = Irp->CurrentStackLocation;
  S->DeviceObject = DeviceObject;
  const PDRIVER_DISPATCH Dispatch = DeviceObject->DriverObject->MajorFunction[S->MajorFunction];
  if (!Dispatch) {
    Irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
    IoCompleteRequest(Irp, IO_NO_INCREMENT);
    return STATUS_INVALID_DEVICE_REQUEST;
  }
  return Dispatch(DeviceObject, Irp);
}

void IoCompleteRequest(PIRP Irp, CCHAR) {
  for (;;) {
    const int Location = Irp->CurrentLocation;
    if (Location > Irp->StackCount) break;
    IO_STACK_LOCATION* S = &Irp->Stack[Location - 1];
    Irp->PendingReturned = (S->Control & SL_PENDING_RETURNED) ? TRUE : FALSE;
    ++Irp->CurrentLocation;
    ++Irp->CurrentStackLocation;
    DEVICE_OBJECT* Upper = Location < Irp->StackCount ? Irp->Stack[Location].DeviceObject : nullptr;
    const NTSTATUS Status = Irp->IoStatus.Status;
    const bool Invoke = S->CompletionRoutine && ((NT_SUCCESS(Status) && (S->Control & SL_INVOKE_ON_SUCCESS)) ||
                                                 (!NT_SUCCESS(Status) && (S->Control & SL_INVOKE_ON_ERROR)));
    if (Invoke) {
      if (S->CompletionRoutine(Upper, Irp, S->Context) == STATUS_MORE_PROCESSING_REQUIRED) return;
    } else if (Irp->PendingReturned && Location < Irp->StackCount) {
      IoMarkIrpPending(Irp);
    }
  }
  FinalComplete(Irp);
}

// --- devices --------------------------------------------------------------------------------------

NTSTATUS IoCreateDevice(DRIVER_OBJECT* DriverObject, ULONG DeviceExtensionSize, UNICODE_STRING* DeviceName,
                        DEVICE_TYPE DeviceType, ULONG DeviceCharacteristics, BOOLEAN, DEVICE_OBJECT** DeviceObject) {
  if (!DriverObject || !DeviceObject) return STATUS_INVALID_PARAMETER;
  *DeviceObject = nullptr;
  const std::string Name = NtkNarrow(DeviceName);
  TIoState& S = Io();
  {
    std::lock_guard<std::mutex> Guard(S.Lock);
    if (!Name.empty())
      for (auto& [Object, Record] : S.Devices)
        if (!Record->Deleted && Fold(Record->Name) == Fold(Name)) return STATUS_OBJECT_NAME_COLLISION;
  }
  const size_t Bytes = sizeof(DEVICE_OBJECT) + ((DeviceExtensionSize + 15u) & ~15u);
  auto* D = static_cast<DEVICE_OBJECT*>(ExAllocatePoolWithTag(NonPagedPool, Bytes, PoolTag("Devo")));
  if (!D) return STATUS_INSUFFICIENT_RESOURCES;
  std::memset(static_cast<void*>(D), 0, Bytes);
  D->Size = USHORT(sizeof(DEVICE_OBJECT) + DeviceExtensionSize);
  D->DriverObject = DriverObject;
  D->Flags = DO_DEVICE_INITIALIZING;
  D->Characteristics = DeviceCharacteristics;
  D->DeviceType = DeviceType;
  D->StackSize = 1;
  D->DeviceExtension = DeviceExtensionSize ? reinterpret_cast<uint8_t*>(D) + sizeof(DEVICE_OBJECT) : nullptr;
  auto Record = std::make_shared<TDeviceRecord>();
  Record->Object = D;
  Record->Name = Name;
  {
    std::lock_guard<std::mutex> Guard(S.Lock);
    S.Devices[D] = Record;
    D->NextDevice = DriverObject->DeviceObject;
    DriverObject->DeviceObject = D;
  }
  *DeviceObject = D;
  return STATUS_SUCCESS;
}

void IoDeleteDevice(DEVICE_OBJECT* DeviceObject) {
  auto Record = RecordOf(DeviceObject);
  if (!Record) return;
  Record->Deleted = true;
  // Requests that entered before the deletion still hold the object.
  while (Record->InFlight.load() > 0) Sleep(0);
  TIoState& S = Io();
  {
    std::lock_guard<std::mutex> Guard(S.Lock);
    S.Devices.erase(DeviceObject);
    for (auto It = S.Links.begin(); It != S.Links.end();)
      It = Fold(It->second) == Fold(Record->Name) && !Record->Name.empty() ? S.Links.erase(It) : std::next(It);
    if (DRIVER_OBJECT* Driver = DeviceObject->DriverObject) {
      DEVICE_OBJECT** Link = &Driver->DeviceObject;
      while (*Link && *Link != DeviceObject) Link = &(*Link)->NextDevice;
      if (*Link) *Link = DeviceObject->NextDevice;
    }
  }
  ExFreePool(DeviceObject);
}

NTSTATUS IoCreateSymbolicLink(UNICODE_STRING* SymbolicLinkName, UNICODE_STRING* DeviceName) {
  const std::string Link = Fold(NtkNarrow(SymbolicLinkName)), Device = NtkNarrow(DeviceName);
  if (Link.empty() || Device.empty()) return STATUS_INVALID_PARAMETER;
  TIoState& S = Io();
  std::lock_guard<std::mutex> Guard(S.Lock);
  if (S.Links.count(Link)) return STATUS_OBJECT_NAME_COLLISION;
  S.Links[Link] = Device;
  return STATUS_SUCCESS;
}

NTSTATUS IoDeleteSymbolicLink(UNICODE_STRING* SymbolicLinkName) {
  TIoState& S = Io();
  std::lock_guard<std::mutex> Guard(S.Lock);
  return S.Links.erase(Fold(NtkNarrow(SymbolicLinkName))) ? STATUS_SUCCESS : STATUS_OBJECT_NAME_NOT_FOUND;
}

DEVICE_OBJECT* IoAttachDeviceToDeviceStack(DEVICE_OBJECT* SourceDevice, DEVICE_OBJECT* TargetDevice) {
  if (!SourceDevice || !TargetDevice) return nullptr;
  TIoState& S = Io();
  std::lock_guard<std::mutex> Guard(S.Lock);
  DEVICE_OBJECT* Top = TopOf(TargetDevice);
  if (Top->StackSize + 1 >= IrpMaximumStack) return nullptr;
  Top->AttachedDevice = SourceDevice;
  SourceDevice->StackSize = CCHAR(Top->StackSize + 1);
  return Top;
}

void IoDetachDevice(DEVICE_OBJECT* TargetDevice) {
  if (!TargetDevice) return;
  TIoState& S = Io();
  std::lock_guard<std::mutex> Guard(S.Lock);
  TargetDevice->AttachedDevice = nullptr;
}

BOOLEAN IoIsWdmVersionAvailable(UCHAR MajorVersion, UCHAR MinorVersion) {
  // The NT family of the emulation offers WDM 1.10; Windows 98 offers 1.0.
  const unsigned Offered = Io().Windows98 ? 0x0100 : 0x0110;
  return (unsigned(MajorVersion) << 8 | MinorVersion) <= Offered ? TRUE : FALSE;
}

// --- power ------------------------------------------------------------------------------------------

void PoStartNextPowerIrp(PIRP) {}

NTSTATUS PoCallDriver(DEVICE_OBJECT* DeviceObject, PIRP Irp) { return IoCallDriver(DeviceObject, Irp); }

NTSTATUS PoRequestPowerIrp(DEVICE_OBJECT* DeviceObject, UCHAR MinorFunction, POWER_STATE PowerState,
                           PREQUEST_POWER_COMPLETE CompletionFunction, PVOID Context, PIRP* Irp) {
  if (!DeviceObject) return STATUS_INVALID_PARAMETER;
  DEVICE_OBJECT* Top = TopOf(DeviceObject);
  IRP* New = IoAllocateIrp(Top->StackSize, FALSE);
  if (!New) return STATUS_INSUFFICIENT_RESOURCES;
  TIrpBox* Box = BoxOf(New);
  Box->PowerDone =
      CompletionFunction ? CompletionFunction : [](DEVICE_OBJECT*, UCHAR, POWER_STATE, PVOID, IO_STATUS_BLOCK*) {};
  Box->PowerContext = Context;
  Box->PowerTarget = DeviceObject;
  Box->PowerMinor = MinorFunction;
  Box->PowerState = PowerState;
  New->IoStatus.Status = STATUS_NOT_SUPPORTED;
  IO_STACK_LOCATION* S = IoGetNextIrpStackLocation(New);
  S->MajorFunction = IRP_MJ_POWER;
  S->MinorFunction = MinorFunction;
  S->Parameters.Power.Type = DevicePowerState;
  S->Parameters.Power.State = PowerState;
  if (Irp) *Irp = New;
  IoCallDriver(Top, New);
  return STATUS_PENDING;
}

POWER_STATE PoSetPowerState(DEVICE_OBJECT* DeviceObject, POWER_STATE_TYPE Type, POWER_STATE State) {
  POWER_STATE Old{};
  Old.DeviceState = PowerDeviceD0;
  if (!DeviceObject) return Old;
  if (auto Driver = DriverOfObject(DeviceObject->DriverObject)) {
    std::lock_guard<std::mutex> Guard(Io().Lock);
    if (!Driver->PowerLog.empty()) Driver->PowerLog += ",";
    Driver->PowerLog += Type == DevicePowerState ? "D" + std::to_string(int(State.DeviceState) - 1)
                                                 : "S" + std::to_string(int(State.SystemState) - 1);
  }
  return Old;
}

// --- loading ------------------------------------------------------------------------------------------

DEVICE_OBJECT* NtkCreateRootDevice(const std::string& InstancePath) {
  DEVICE_OBJECT* Pdo = nullptr;
  if (!NT_SUCCESS(IoCreateDevice(RootDriver(), 0, nullptr, 0x22, 0, FALSE, &Pdo))) return nullptr;
  Pdo->Flags &= ~DO_DEVICE_INITIALIZING;
  if (auto Record = RecordOf(Pdo)) Record->InstancePath = InstancePath;
  return Pdo;
}

void NtkDeleteRootDevice(DEVICE_OBJECT* Pdo) { IoDeleteDevice(Pdo); }

namespace mmkernel {

std::string InstancePathOf(DEVICE_OBJECT* Pdo) {
  auto Record = RecordOf(Pdo);
  return Record ? Record->InstancePath : std::string();
}

}  // namespace mmkernel

NTSTATUS NtkLoadDriver(const std::string& Service) {
  TIoState& S = Io();
  std::lock_guard<std::recursive_mutex> Load(S.LoadLock);
  if (FindDriver(Service)) return STATUS_SUCCESS;
  std::string Image;
  {
    TRegistry R(KEY_READ);
    R.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!R.OpenKeyReadOnly(ServicesKey + Service)) return STATUS_OBJECT_NAME_NOT_FOUND;
    try {
      Image = R.ReadString("ImagePath");
    } catch (...) {
    }
  }
  const size_t Slash = Image.find_last_of("\\/");
  const std::string File = Slash == std::string::npos ? Image : Image.substr(Slash + 1);
  if (File.empty()) return STATUS_OBJECT_NAME_NOT_FOUND;
  auto D = std::make_shared<TDriverRecord>();
  D->Service = Service;
  D->Module = LoadLibrary(File.c_str());
  if (!D->Module) {
    NtkReport("the driver \"" + File + "\" of service " + Service + " cannot be loaded");
    return STATUS_OBJECT_NAME_NOT_FOUND;
  }
  const auto Entry = reinterpret_cast<PDRIVER_INITIALIZE>(GetProcAddress(D->Module, "DriverEntry"));
  if (!Entry) {
    FreeLibrary(D->Module);
    return STATUS_INVALID_PARAMETER;
  }
  D->Object = new DRIVER_OBJECT{};
  D->Object->DriverExtension = &D->Extension;
  D->Extension.DriverObject = D->Object;
  D->DriverName = NtkWiden("\\Driver\\" + Service);
  D->RegistryPath = NtkWiden("\\Registry\\Machine\\" + std::string(ServicesKey) + Service);
  RtlInitUnicodeString(&D->Object->DriverName, D->DriverName.c_str());
  RtlInitUnicodeString(&D->Extension.ServiceKeyName, D->DriverName.c_str() + 8);
  RtlInitUnicodeString(&D->RegistryPathString, D->RegistryPath.c_str());
  {
    std::lock_guard<std::mutex> Guard(S.Lock);
    S.Drivers.push_back(D);
  }
  auto Fail = [&](NTSTATUS Status) {
    {
      std::lock_guard<std::mutex> Guard(S.Lock);
      S.Drivers.erase(std::remove(S.Drivers.begin(), S.Drivers.end(), D), S.Drivers.end());
    }
    if (D->Pdo) NtkDeleteRootDevice(D->Pdo);
    delete D->Object;
    FreeLibrary(D->Module);
    return Status;
  };
  StartKernelThreads();
  NTSTATUS Status = Entry(D->Object, &D->RegistryPathString);
  if (!NT_SUCCESS(Status)) return Fail(Status);
  D->Pdo = NtkCreateRootDevice("ROOT\\LEGACY_" + Fold(Service) + "\\0000");
  if (!D->Pdo) {
    if (D->Object->DriverUnload) D->Object->DriverUnload(D->Object);
    return Fail(STATUS_INSUFFICIENT_RESOURCES);
  }
  Status = D->Extension.AddDevice ? D->Extension.AddDevice(D->Object, D->Pdo) : STATUS_SUCCESS;
  if (NT_SUCCESS(Status) && D->Pdo->AttachedDevice)
    Status = SendAndWait(
        D->Pdo, IRP_MJ_PNP, IRP_MN_START_DEVICE, [](IRP*, IO_STACK_LOCATION*) {}, nullptr);
  if (!NT_SUCCESS(Status)) {
    if (D->Pdo->AttachedDevice)
      SendAndWait(
          D->Pdo, IRP_MJ_PNP, IRP_MN_REMOVE_DEVICE, [](IRP*, IO_STACK_LOCATION*) {}, nullptr);
    if (D->Object->DriverUnload) D->Object->DriverUnload(D->Object);
    return Fail(Status);
  }
  bool First = false;
  {
    std::lock_guard<std::mutex> Guard(S.Lock);
    First = !S.KernelStarted;
    S.KernelStarted = true;
    if (!S.ExitHooked) {
      S.ExitHooked = true;
      std::atexit(&UnloadAllAtExit);
    }
  }
  if (First) GsifCardsKernelStarted();
  return STATUS_SUCCESS;
}

BOOLEAN NtkUnloadDriver(const std::string& Service) {
  TIoState& S = Io();
  std::lock_guard<std::recursive_mutex> Load(S.LoadLock);
  auto D = FindDriver(Service);
  if (!D) return FALSE;
  std::vector<std::shared_ptr<TNtFile>> Files;
  {
    std::lock_guard<std::mutex> Guard(S.Lock);
    for (auto& W : D->Files)
      if (auto F = W.lock()) Files.push_back(F);
    D->Files.clear();
  }
  for (auto& F : Files) F->ForceClose();
  if (D->Pdo && D->Pdo->AttachedDevice)
    SendAndWait(
        D->Pdo, IRP_MJ_PNP, IRP_MN_REMOVE_DEVICE, [](IRP*, IO_STACK_LOCATION*) {}, nullptr);
  // A request completed on a work item's thread may still be returning through the driver.
  NtkAwaitWorkItems(D->Object);
  if (D->Object->DriverUnload) D->Object->DriverUnload(D->Object);
  // Devices the driver left behind go with it.
  while (D->Object->DeviceObject) IoDeleteDevice(D->Object->DeviceObject);
  if (D->Pdo) NtkDeleteRootDevice(D->Pdo);
  {
    std::lock_guard<std::mutex> Guard(S.Lock);
    S.Drivers.erase(std::remove(S.Drivers.begin(), S.Drivers.end(), D), S.Drivers.end());
  }
  NtkAwaitWorkItems(D->Object);
  delete D->Object;
  D->Object = nullptr;
  FreeLibrary(D->Module);
  return TRUE;
}

bool NtkDriverLoaded(const std::string& Service) { return FindDriver(Service) != nullptr; }

NTSTATUS NtkSendPnp(const std::string& Service, UCHAR MinorFunction) {
  auto D = FindDriver(Service);
  if (!D || !D->Pdo) return STATUS_NO_SUCH_DEVICE;
  DEVICE_CAPABILITIES Caps{};
  Caps.Size = sizeof(Caps);
  Caps.Version = 1;
  return SendAndWait(
      D->Pdo, IRP_MJ_PNP, MinorFunction,
      [&](IRP*, IO_STACK_LOCATION* S) {
        if (MinorFunction == IRP_MN_QUERY_CAPABILITIES) S->Parameters.DeviceCapabilities.Capabilities = &Caps;
      },
      nullptr);
}

NTSTATUS NtkSendPower(const std::string& Service, UCHAR MinorFunction, POWER_STATE_TYPE Type, POWER_STATE State,
                      KIRQL Level) {
  auto D = FindDriver(Service);
  if (!D || !D->Pdo) return STATUS_NO_SUCH_DEVICE;
  return SendAndWait(
      D->Pdo, IRP_MJ_POWER, MinorFunction,
      [&](IRP*, IO_STACK_LOCATION* S) {
        S->Parameters.Power.Type = Type;
        S->Parameters.Power.State = State;
      },
      nullptr, STATUS_NOT_SUPPORTED, Level);
}

DEVICE_OBJECT* NtkTopDevice(const std::string& Service) {
  auto D = FindDriver(Service);
  return D && D->Pdo && D->Pdo->AttachedDevice ? TopOf(D->Pdo) : nullptr;
}

std::string NtkBusLog() {
  std::lock_guard<std::mutex> Guard(Io().Lock);
  std::string Log;
  Log.swap(Io().BusLog);
  return Log;
}

void NtkSetBusStatus(NTSTATUS Status) { Io().BusStatus = Status; }

std::string NtkPowerAnnouncements(const std::string& Service) {
  auto D = FindDriver(Service);
  if (!D) return std::string();
  std::lock_guard<std::mutex> Guard(Io().Lock);
  return D->PowerLog;
}

void NtkSetWindows98(bool On) { Io().Windows98 = On; }

void NtkShutdown() {
  TIoState& S = Io();
  std::lock_guard<std::recursive_mutex> Load(S.LoadLock);
  std::vector<std::string> Services;
  {
    std::lock_guard<std::mutex> Guard(S.Lock);
    for (auto& D : S.Drivers) Services.push_back(D->Service);
  }
  for (auto It = Services.rbegin(); It != Services.rend(); ++It) NtkUnloadDriver(*It);
  GsifCardsShutdown();
  std::lock_guard<std::mutex> Guard(S.Lock);
  S.KernelStarted = false;
  S.Windows98 = false;
  S.BusStatus = STATUS_SUCCESS;
}
