#include "Driver.h"

#include <algorithm>
#include <new>

#include "Engine.h"
#include "GsifProxy.h"
#include "HwDriver.h"
#include "Settings.h"

THelvarnState* Helvarn = nullptr;

namespace {

constexpr const char* DeviceName = "\\DosDevices\\Helvarn";
constexpr const char* LegacyHostKey = "\\Registry\\Machine\\SYSTEM\\CurrentControlSet\\Enum\\Root\\LEGACY_NSTATION";

KernelDeviceExtension* ExtensionOf(DEVICE_OBJECT* D) { return static_cast<KernelDeviceExtension*>(D->DeviceExtension); }

// --- registry ---------------------------------------------------------------------

bool KeyExists(const char* Path) {
  WCHAR W[160] = {};
  KernelWidenAppend(W, 160, Path);
  KernelObjectName N(W);
  HANDLE Key = nullptr;
  if (!NT_SUCCESS(ZwOpenKey(&Key, KEY_READ, &N.Attributes))) return false;
  ZwClose(Key);
  return true;
}

// --- requests of the driver itself -----------------------------------------------------------------------

NTSTATUS RequestVersion(KernelRequest& R) {
  const ULONG V = KernelInterfaceVersion;
  RequestOutput(R, &V, 4);
  return STATUS_SUCCESS;
}

NTSTATUS RequestOpen(KernelRequest& R) {
  // The flag is read and has no further effect.
  (void)RequestInput<ULONG>(R);
  if (++Helvarn->ClientCount == 1) BuildHwDriverInfoList();
  return STATUS_SUCCESS;
}

NTSTATUS RequestClose(KernelRequest&) {
  if (Helvarn->ClientCount > 0) --Helvarn->ClientCount;
  return STATUS_SUCCESS;
}

NTSTATUS RequestDeviceCount(KernelRequest& R) {
  const ULONG N = HwDeviceCount();
  RequestOutput(R, &N, 4);
  return STATUS_SUCCESS;
}

NTSTATUS RequestDeviceName(KernelRequest& R) {
  const ULONG Index = RequestInput<ULONG>(R);
  if (R.OutputLength == 0 || !R.Output) ExRaiseStatus(STATUS_BUFFER_TOO_SMALL);
  ProbeForWrite(R.Output, R.OutputLength, 1);
  char Name[256];
  const bool Known = HwDeviceName(Index, Name, sizeof(Name));
  if (!Known) std::snprintf(Name, sizeof(Name), "Unknown Device");
  const size_t N = std::min<size_t>(std::strlen(Name), R.OutputLength - 1);
  std::memcpy(R.Output, Name, N);
  static_cast<char*>(R.Output)[N] = 0;
  R.BytesReturned = R.OutputLength;
  return Known ? STATUS_SUCCESS : ResultInvalidArg;
}

NTSTATUS RequestDeviceLatency(KernelRequest& R) {
  const ULONG Index = RequestInput<ULONG>(R);
  if (R.OutputLength < 4 || !R.Output) ExRaiseStatus(STATUS_BUFFER_TOO_SMALL);
  ProbeForWrite(R.Output, 4, 1);
  ULONG Latency = 0;
  const bool Known = HwDeviceLatency(Index, Latency);
  RequestOutput(R, &Latency, 4);
  return Known ? STATUS_SUCCESS : ResultInvalidArg;
}

NTSTATUS RequestHwDriverCount(KernelRequest& R) {
  if (!Helvarn->InfoList || !R.Output) return ResultInvalidArg;
  const ULONG N = HwDriverInfoCount();
  RequestOutput(R, &N, 4);
  return STATUS_SUCCESS;
}

NTSTATUS RequestHwDriverInfo(KernelRequest& R) {
  const ULONG Index = RequestInput<ULONG>(R);
  if (R.OutputLength < sizeof(KernelHwDriverInfo) || !R.Output) ExRaiseStatus(STATUS_BUFFER_TOO_SMALL);
  ProbeForWrite(R.Output, sizeof(KernelHwDriverInfo), 1);
  KernelHwDriverInfo Info{};
  const NTSTATUS S = HwDriverInfo(Index, Info);
  if (!NT_SUCCESS(S)) return S;
  RequestOutput(R, &Info, sizeof(Info));
  return STATUS_SUCCESS;
}

NTSTATUS RequestInitDevice(KernelRequest& R) { return HwInitDevice(RequestInput<ULONG>(R)); }

NTSTATUS RequestGetSettings(KernelRequest& R) {
  if (!R.Output) return STATUS_INVALID_PARAMETER;
  if (R.OutputLength < sizeof(KernelSettings)) ExRaiseStatus(STATUS_BUFFER_TOO_SMALL);
  // The block is written, the bytes returned stay 0.
  WriteThrough(R.Output, &Helvarn->Settings, sizeof(KernelSettings));
  return STATUS_SUCCESS;
}

NTSTATUS RequestSetSettings(KernelRequest& R) {
  if (!R.Input) return STATUS_INVALID_PARAMETER;
  Helvarn->Settings = RequestInput<KernelSettings>(R);
  SaveKernelSettings(&Helvarn->ServicePath, &Helvarn->Settings);
  return STATUS_SUCCESS;
}

using THandler = NTSTATUS (*)(KernelRequest&);

// The handlers of requests 1 to 37 (reserved: null).
const THandler Handlers[38] = {
    nullptr,
    &RequestVersion,
    &RequestOpen,
    &RequestClose,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    &RequestDeviceCount,
    &RequestDeviceName,
    &RequestDeviceLatency,
    &RequestCreateEngine,
    &RequestFreeEngine,
    &RequestCreateBuffer,
    &RequestFreeBuffer,
    &RequestBufferGetCaps,
    &RequestBufferGetStatus,
    &RequestBufferGetPosition,
    &RequestBufferSetPosition,
    &RequestBufferGetFormat,
    &RequestBufferGetVolume,
    &RequestBufferSetVolume,
    &RequestBufferGetPan,
    &RequestBufferSetPan,
    &RequestBufferGetFrequency,
    &RequestBufferSetFrequency,
    &RequestBufferLock,
    &RequestBufferUnlock,
    &RequestBufferPlay,
    &RequestBufferStop,
    &RequestHwDriverCount,
    &RequestHwDriverInfo,
    &RequestBufferReset,
    &RequestInitDevice,
    &RequestBufferGetDirection,
    &RequestBufferSetDirection,
    &RequestGetSettings,
    &RequestSetSettings,
};

// Runs a handler under the driver's lock and the guard: an exception ends the request with its
// status and no bytes.
NTSTATUS Guarded(THandler Handler, KernelRequest& R) {
  ExAcquireFastMutex(&Helvarn->Lock);
  NTSTATUS Status;
  try {
    Status = Handler(R);
  } catch (TNtStatusError& E) {
    Status = E.Status();
    R.BytesReturned = 0;
  } catch (std::bad_alloc&) {
    Status = STATUS_INSUFFICIENT_RESOURCES;
    R.BytesReturned = 0;
  } catch (...) {
    Status = STATUS_UNSUCCESSFUL;
    R.BytesReturned = 0;
  }
  ExReleaseFastMutex(&Helvarn->Lock);
  return Status;
}

// --- dispatch routines -------------------------------------------------------------------------------------

NTSTATUS DispatchCreate(DEVICE_OBJECT* Device, IRP* Irp) {
  KernelDeviceExtension* X = ExtensionOf(Device);
  NTSTATUS Status = STATUS_SUCCESS;
  if (!Helvarn->LegacyWdm) Status = KernelRemoveLockAcquire(&X->RemoveLock);
  if (NT_SUCCESS(Status)) X->OpenCount.fetch_add(1);
  return KernelCompleteRequest(Irp, Status, 0);
}

NTSTATUS DispatchClose(DEVICE_OBJECT* Device, IRP* Irp) {
  KernelDeviceExtension* X = ExtensionOf(Device);
  X->OpenCount.fetch_sub(1);
  if (!Helvarn->LegacyWdm) KernelRemoveLockRelease(&X->RemoveLock);
  return KernelCompleteRequest(Irp, STATUS_SUCCESS, 0);
}

NTSTATUS DispatchCleanup(DEVICE_OBJECT*, IRP* Irp) { return KernelCompleteRequest(Irp, STATUS_SUCCESS, 0); }

NTSTATUS DispatchDeviceControl(DEVICE_OBJECT* Device, IRP* Irp) {
  KernelDeviceExtension* X = ExtensionOf(Device);
  const NTSTATUS Locked = KernelRemoveLockAcquire(&X->RemoveLock);
  if (!NT_SUCCESS(Locked)) return KernelCompleteRequest(Irp, Locked, 0);
  IO_STACK_LOCATION* S = IoGetCurrentIrpStackLocation(Irp);
  const ULONG Code = S->Parameters.DeviceIoControl.IoControlCode;
  KernelRequest R{};
  if ((Code & 3) == METHOD_NEITHER) {
    R.Input = S->Parameters.DeviceIoControl.Type3InputBuffer;
    R.Output = Irp->UserBuffer;
  } else {
    R.Input = R.Output = Irp->AssociatedIrp.SystemBuffer;
  }
  R.InputLength = S->Parameters.DeviceIoControl.InputBufferLength;
  R.OutputLength = S->Parameters.DeviceIoControl.OutputBufferLength;
  const ULONG Function = (Code >> 2) & 0xFFF;
  NTSTATUS Status = STATUS_INVALID_DEVICE_REQUEST;
  if (Function == 0x800 + IOCTL_KERNEL_PING) {
    Status = STATUS_SUCCESS;
  } else if (Function == 0x800 + IOCTL_KERNEL_KS_ENABLE || Function == 0x800 + IOCTL_KERNEL_KS_DISABLE) {
    ExAcquireFastMutex(&Helvarn->Lock);
    Status = Function == 0x800 + IOCTL_KERNEL_KS_ENABLE ? KsEnable() : KsDisable();
    ExReleaseFastMutex(&Helvarn->Lock);
  } else if (Function >= 0x801 && Function <= 0x825 && Handlers[Function - 0x800]) {
    Status = Guarded(Handlers[Function - 0x800], R);
  }
  KernelRemoveLockRelease(&X->RemoveLock);
  return KernelCompleteRequest(Irp, Status, R.BytesReturned);
}

// --- Plug and Play ----------------------------------------------------------------------------------------

NTSTATUS PassDown(KernelDeviceExtension* X, IRP* Irp) {
  IoSkipCurrentIrpStackLocation(Irp);
  const NTSTATUS S = IoCallDriver(X->Lower, Irp);
  KernelRemoveLockRelease(&X->RemoveLock);
  return S;
}

NTSTATUS PassDownAndWait(KernelDeviceExtension* X, IRP* Irp, NTSTATUS& Status) {
  return Status = KernelForwardAndWait(X->Lower, Irp);
}

void Teardown(KernelDeviceExtension* X) {
  THelvarnState* H = Helvarn;
  ExAcquireFastMutex(&H->Lock);
  KsDisable();
  FreeAllEngines();
  KsFreeDevices();
  ExReleaseFastMutex(&H->Lock);
  StopGsifDiscovery();
  SaveKernelSettings(&H->ServicePath, &H->Settings);
  if (H->Watching) UnhookRegistryServices();
  H->Watching = 0;
  SnapshotFree(H->MixDrivers);
  SnapshotFree(H->MixKsDevices);
  KernelListDestroy(H->GsifRecords);
  KernelListDestroy(H->HwDrivers);
  KernelListDestroy(H->KsDevices);
  KernelListDestroy(H->InfoList);
  KernelListDestroy(H->Engines);
  H->GsifRecords = H->HwDrivers = H->KsDevices = H->InfoList = H->Engines = nullptr;
  KernelHandleTableDestroy(H->Handles);
  H->Handles = nullptr;
  ExFreePool(X->Name.Buffer);
  X->Name.Buffer = nullptr;
  IoDetachDevice(X->Lower);
  H->Device = nullptr;
  IoDeleteDevice(X->Self);
}

NTSTATUS DispatchPnp(DEVICE_OBJECT* Device, IRP* Irp) {
  KernelDeviceExtension* X = ExtensionOf(Device);
  const NTSTATUS Locked = KernelRemoveLockAcquire(&X->RemoveLock);
  if (!NT_SUCCESS(Locked)) return KernelCompleteRequest(Irp, Locked, 0);
  IO_STACK_LOCATION* S = IoGetCurrentIrpStackLocation(Irp);
  NTSTATUS Status = STATUS_SUCCESS;
  switch (S->MinorFunction) {
    case IRP_MN_START_DEVICE:
      if (NT_SUCCESS(PassDownAndWait(X, Irp, Status))) X->PnpState = PnpStarted;
      break;
    case IRP_MN_QUERY_REMOVE_DEVICE:
      if (Helvarn->LegacyWdm && X->PnpState == PnpStarted && X->OpenCount.load() > 0) {
        Status = STATUS_DEVICE_BUSY;
        break;
      }
      X->SavedPnpState = X->PnpState;
      X->PnpState = PnpRemovePending;
      return PassDown(X, Irp);
    case IRP_MN_REMOVE_DEVICE: {
      X->PnpState = PnpRemoved;
      IoSkipCurrentIrpStackLocation(Irp);
      Status = IoCallDriver(X->Lower, Irp);
      // The caller's hold and the first count: every request still running ends first.
      KernelRemoveLockReleaseAndWait(&X->RemoveLock);
      Teardown(X);
      return Status;
    }
    case IRP_MN_CANCEL_REMOVE_DEVICE:
      if (X->PnpState == PnpRemovePending) {
        if (NT_SUCCESS(PassDownAndWait(X, Irp, Status))) X->PnpState = X->SavedPnpState;
        break;
      }
      return PassDown(X, Irp);
    case IRP_MN_STOP_DEVICE: X->PnpState = PnpNotStarted; return PassDown(X, Irp);
    case IRP_MN_QUERY_STOP_DEVICE:
      if (X->PnpState == PnpStarted) X->PnpState = PnpStopPending;
      return PassDown(X, Irp);
    case IRP_MN_CANCEL_STOP_DEVICE:
      if (X->PnpState == PnpStopPending) {
        if (NT_SUCCESS(PassDownAndWait(X, Irp, Status))) X->PnpState = PnpStarted;
        break;
      }
      return PassDown(X, Irp);
    case IRP_MN_QUERY_CAPABILITIES: {
      DEVICE_CAPABILITIES* C = S->Parameters.DeviceCapabilities.Capabilities;
      if (!C || C->Version == 0) return PassDown(X, Irp);
      if (NT_SUCCESS(PassDownAndWait(X, Irp, Status))) X->Capabilities = *C;
      break;
    }
    case IRP_MN_SURPRISE_REMOVAL: X->PnpState = PnpSurpriseRemoved; return PassDown(X, Irp);
    default: return PassDown(X, Irp);
  }
  KernelCompleteRequest(Irp, Status, Irp->IoStatus.Information);
  KernelRemoveLockRelease(&X->RemoveLock);
  return Status;
}

// --- power --------------------------------------------------------------------------------------------------

// The stages of a power request: a system request to sleep asks the device first and then
// goes down; one to wake goes down first and then asks the device.
enum TPowerStage : LONG {
  StageSystemDeviceFirst,
  StageSystemPassAfter,
  StageSystemPassFirst,
  StageSystemDeviceAfter,
  StageDevice
};

struct TPowerContext {
  KernelDeviceExtension* X;
  IRP* Irp;
  LONG Stage;
  PIO_WORKITEM Work;
};

void FinishPower(TPowerContext* C, NTSTATUS Status) {
  KernelDeviceExtension* X = C->X;
  IRP* Irp = C->Irp;
  PoStartNextPowerIrp(Irp);
  if (C->Work) IoFreeWorkItem(C->Work);
  ExFreePool(C);
  KernelCompleteRequest(Irp, Status, Irp->IoStatus.Information);
  KernelRemoveLockRelease(&X->RemoveLock);
}

// D0 for the working state, else D3 (the capabilities' entry, but no less than D3).
DEVICE_POWER_STATE MappedDeviceState(SYSTEM_POWER_STATE S) {
  return S == PowerSystemWorking ? PowerDeviceD0 : PowerDeviceD3;
}

NTSTATUS PowerPassedDown(DEVICE_OBJECT*, IRP* Irp, PVOID Context);

void CallLower(DEVICE_OBJECT*, PVOID Context) {
  auto* C = static_cast<TPowerContext*>(Context);
  PoCallDriver(C->X->Lower, C->Irp);
}

// Passes the request down with a completion that goes on with the machine; on legacy WDM, from a
// work item when the level is raised.
void PassPowerDown(TPowerContext* C) {
  IoCopyCurrentIrpStackLocationToNext(C->Irp);
  IoSetCompletionRoutine(C->Irp, &PowerPassedDown, C, TRUE, TRUE, TRUE);
  if (Helvarn->LegacyWdm && KeGetCurrentIrql() > PASSIVE_LEVEL) {
    if (!C->Work) C->Work = IoAllocateWorkItem(C->X->Self);
    if (C->Work) {
      IoQueueWorkItem(C->Work, &CallLower, DelayedWorkQueue, C);
      return;
    }
  }
  PoCallDriver(C->X->Lower, C->Irp);
}

void DevicePowerDone(DEVICE_OBJECT*, UCHAR, POWER_STATE, PVOID Context, IO_STATUS_BLOCK* Io) {
  auto* C = static_cast<TPowerContext*>(Context);
  const NTSTATUS Status = Io ? Io->Status : STATUS_UNSUCCESSFUL;
  if (C->Stage == StageSystemDeviceFirst && NT_SUCCESS(Status)) {
    C->Stage = StageSystemPassAfter;
    PassPowerDown(C);
    return;
  }
  FinishPower(C, Status);
}

void RequestDevicePower(TPowerContext* C) {
  IO_STACK_LOCATION* S = IoGetCurrentIrpStackLocation(C->Irp);
  POWER_STATE P{};
  P.DeviceState = MappedDeviceState(S->Parameters.Power.State.SystemState);
  if (Helvarn->LegacyWdm && C->X->DevicePower == P.DeviceState) {
    IO_STATUS_BLOCK Ok{STATUS_SUCCESS, 0};
    DevicePowerDone(C->X->Self, S->MinorFunction, P, C, &Ok);
    return;
  }
  const NTSTATUS R = PoRequestPowerIrp(C->X->Physical, S->MinorFunction, P, &DevicePowerDone, C, nullptr);
  if (!NT_SUCCESS(R)) FinishPower(C, R);
}

NTSTATUS PowerPassedDown(DEVICE_OBJECT*, IRP* Irp, PVOID Context) {
  auto* C = static_cast<TPowerContext*>(Context);
  IO_STACK_LOCATION* S = IoGetCurrentIrpStackLocation(Irp);
  const NTSTATUS Status = Irp->IoStatus.Status;
  const bool Set = S->MinorFunction == IRP_MN_SET_POWER;
  if (C->Stage == StageDevice) {
    // Towards higher power the new state counts once the lower drivers have it.
    if (Set && NT_SUCCESS(Status) && S->Parameters.Power.State.DeviceState < C->X->DevicePower)
      C->X->DevicePower = S->Parameters.Power.State.DeviceState;
    FinishPower(C, Status);
  } else if (!NT_SUCCESS(Status)) {
    FinishPower(C, Status);
  } else {
    if (Set) C->X->SystemPower = S->Parameters.Power.State.SystemState;
    if (C->Stage == StageSystemPassFirst) {
      C->Stage = StageSystemDeviceAfter;
      RequestDevicePower(C);
    } else {
      FinishPower(C, Status);
    }
  }
  return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS DispatchPower(DEVICE_OBJECT* Device, IRP* Irp) {
  KernelDeviceExtension* X = ExtensionOf(Device);
  const NTSTATUS Locked = KernelRemoveLockAcquire(&X->RemoveLock);
  if (!NT_SUCCESS(Locked)) {
    PoStartNextPowerIrp(Irp);
    return KernelCompleteRequest(Irp, Locked, 0);
  }
  IO_STACK_LOCATION* S = IoGetCurrentIrpStackLocation(Irp);
  if (S->MinorFunction != IRP_MN_SET_POWER && S->MinorFunction != IRP_MN_QUERY_POWER) {
    PoStartNextPowerIrp(Irp);
    IoSkipCurrentIrpStackLocation(Irp);
    const NTSTATUS Status = PoCallDriver(X->Lower, Irp);
    KernelRemoveLockRelease(&X->RemoveLock);
    return Status;
  }
  auto* C = static_cast<TPowerContext*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(TPowerContext), TagWdm));
  if (!C) {
    PoStartNextPowerIrp(Irp);
    KernelCompleteRequest(Irp, STATUS_INSUFFICIENT_RESOURCES, 0);
    KernelRemoveLockRelease(&X->RemoveLock);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  C->X = X;
  C->Irp = Irp;
  C->Work = nullptr;
  IoMarkIrpPending(Irp);
  if (S->Parameters.Power.Type == SystemPowerState) {
    if (S->Parameters.Power.State.SystemState >= X->SystemPower) {
      // To sleep, or the same state: the device first.
      C->Stage = StageSystemDeviceFirst;
      RequestDevicePower(C);
    } else {
      C->Stage = StageSystemPassFirst;
      PassPowerDown(C);
    }
  } else {
    C->Stage = StageDevice;
    const DEVICE_POWER_STATE New = S->Parameters.Power.State.DeviceState;
    // Towards lower power the state counts at once.
    if (S->MinorFunction == IRP_MN_SET_POWER && New >= X->DevicePower) X->DevicePower = New;
    PassPowerDown(C);
  }
  return STATUS_PENDING;
}

// --- entry and add-device -------------------------------------------------------------------------------------

void DriverUnload(DRIVER_OBJECT*) {
  if (!Helvarn) return;
  ExFreePool(Helvarn->ServicePath.Buffer);
  Helvarn->~THelvarnState();
  ExFreePool(Helvarn);
  Helvarn = nullptr;
}

NTSTATUS AddDevice(DRIVER_OBJECT* Driver, DEVICE_OBJECT* Physical) {
  THelvarnState* H = Helvarn;
  WCHAR NameBuffer[32] = {};
  KernelWidenAppend(NameBuffer, 32, DeviceName);
  UNICODE_STRING Name;
  RtlInitUnicodeString(&Name, NameBuffer);
  DEVICE_OBJECT* Device = nullptr;
  NTSTATUS S = IoCreateDevice(Driver, sizeof(KernelDeviceExtension), &Name, KernelDeviceType, 0, FALSE, &Device);
  if (!NT_SUCCESS(S)) return S;
  auto* X = new (Device->DeviceExtension) KernelDeviceExtension();
  X->Self = Device;
  X->Physical = Physical;
  KernelRemoveLockInit(&X->RemoveLock);
  X->Name.Buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, Name.Length + 2u, TagWdm));
  auto Undo = [&](NTSTATUS Status) {
    ExFreePool(X->Name.Buffer);
    if (X->Lower) IoDetachDevice(X->Lower);
    IoDeleteDevice(Device);
    return Status;
  };
  if (!X->Name.Buffer) return Undo(STATUS_INSUFFICIENT_RESOURCES);
  std::memcpy(X->Name.Buffer, Name.Buffer, Name.Length + 2u);
  X->Name.Length = Name.Length;
  X->Name.MaximumLength = USHORT(Name.Length + 2);
  X->Lower = IoAttachDeviceToDeviceStack(Device, Physical);
  if (!X->Lower) return Undo(STATUS_DEVICE_REMOVED);
  Device->Flags |= DO_POWER_PAGABLE;
  X->PnpState = PnpNotStarted;
  X->DevicePower = PowerDeviceD0;
  X->SystemPower = PowerSystemWorking;
  POWER_STATE D0{};
  D0.DeviceState = PowerDeviceD0;
  PoSetPowerState(Device, DevicePowerState, D0);
  Device->Flags &= ~DO_DEVICE_INITIALIZING;
  H->Device = Device;
  if (KeyExists(LegacyHostKey)) {
    S = HookRegistryServices();
    if (!NT_SUCCESS(S)) {
      H->Device = nullptr;
      return Undo(S);
    }
    H->Watching = 1;
  }
  H->GsifRecords = KernelListCreate(sizeof(TGsifIfRecord));
  H->HwDrivers = KernelListCreate(sizeof(KernelHwDriver));
  H->KsDevices = KernelListCreate(sizeof(KernelKsDevice));
  H->InfoList = KernelListCreate(sizeof(KernelHwDriverInfo));
  H->Engines = KernelListCreate(sizeof(KernelEngine));
  H->Handles = KernelHandleTableCreate(8192);
  LoadKernelSettings(&H->ServicePath, &H->Settings);
  StartGsifDiscovery();
  return STATUS_SUCCESS;
}

}  // namespace

// --- the request plumbing ---------------------------------------------------------------------------------------

ULONG RequestHandle(const KernelRequest& R) {
  if (R.InputLength < 4) ExRaiseStatus(STATUS_INVALID_PARAMETER);
  return ULONG(uintptr_t(R.Input));
}

void RequestOutput(KernelRequest& R, const void* Data, ULONG Bytes) {
  if (R.OutputLength < Bytes || !R.Output) ExRaiseStatus(STATUS_BUFFER_TOO_SMALL);
  ProbeForWrite(R.Output, Bytes, 1);
  std::memcpy(R.Output, Data, Bytes);
  R.BytesReturned = Bytes;
}

void WriteThrough(void* Pointer, const void* Data, size_t Bytes) {
  if (!Pointer) return;
  ProbeForWrite(Pointer, Bytes, 1);
  std::memcpy(Pointer, Data, Bytes);
}

void ReadThrough(const void* Pointer, void* Data, size_t Bytes) {
  if (!Pointer) ExRaiseStatus(STATUS_ACCESS_VIOLATION);
  ProbeForRead(Pointer, Bytes, 1);
  std::memcpy(Data, Pointer, Bytes);
}

extern "C" __attribute__((visibility("default"))) NTSTATUS DriverEntry(DRIVER_OBJECT* Driver,
                                                                       UNICODE_STRING* RegistryPath) {
  if (!IoIsWdmVersionAvailable(1, 0)) return STATUS_UNSUCCESSFUL;
  void* Memory = ExAllocatePoolWithTag(NonPagedPool, sizeof(THelvarnState), TagWdm);
  if (!Memory) return STATUS_INSUFFICIENT_RESOURCES;
  std::memset(Memory, 0, sizeof(THelvarnState));
  THelvarnState* H = new (Memory) THelvarnState();
  H->LegacyWdm = !IoIsWdmVersionAvailable(1, 0x10);
  H->Driver = Driver;
  H->DeClick = 1;
  ExInitializeFastMutex(&H->Lock);
  const USHORT Length = RegistryPath ? RegistryPath->Length : 0;
  H->ServicePath.Buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, Length + 2u, TagWdm));
  if (!H->ServicePath.Buffer) {
    ExFreePool(H);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  if (Length) std::memcpy(H->ServicePath.Buffer, RegistryPath->Buffer, Length);
  H->ServicePath.Buffer[Length / 2] = 0;
  H->ServicePath.Length = Length;
  H->ServicePath.MaximumLength = USHORT(Length + 2);
  Helvarn = H;
  Driver->DriverUnload = &DriverUnload;
  Driver->DriverExtension->AddDevice = &AddDevice;
  Driver->MajorFunction[IRP_MJ_CREATE] = &DispatchCreate;
  Driver->MajorFunction[IRP_MJ_CLOSE] = &DispatchClose;
  Driver->MajorFunction[IRP_MJ_CLEANUP] = &DispatchCleanup;
  Driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = &DispatchDeviceControl;
  Driver->MajorFunction[IRP_MJ_POWER] = &DispatchPower;
  Driver->MajorFunction[IRP_MJ_PNP] = &DispatchPnp;
  return STATUS_SUCCESS;
}
