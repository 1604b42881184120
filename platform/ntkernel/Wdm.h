#pragma once
// The kernel's services as a driver of the WDM model sees them, run in user space inside
// the calling program's process: driver and device objects, requests with their stack
// locations, Plug and Play and power requests, pool memory counted per tag, memory
// descriptors over the caller's own memory, kernel events, timers and DPCs, work items,
// the registry under "\Registry\Machine" (HKLM of win/Registry.h) with callbacks that
// observe it, device-interface classes with their notifications, and an interrupt level
// per thread.
//
// A driver is a shared library named as the kernel names it ("Name.sys" is libname.so, found
// as LoadLibrary finds a library) exporting DriverEntry. Its service key is HKLM
// "SYSTEM\CurrentControlSet\Services\<Name>" (ImagePath, Start). The first CreateFile of
// "\\.\<Name>" in a process loads it: DriverEntry, then its add-device routine with a
// root-enumerated physical device object over a stub bus driver, then the start-device
// request; the symbolic link the driver makes under "\DosDevices" then leads the name to
// its device. Create, cleanup and close requests follow the handle; DeviceIoControl sends
// device-control requests on the calling thread (METHOD_NEITHER: the caller's addresses as
// they are; another transfer type: one system buffer for input and output). A negative
// completion status makes DeviceIoControl fail with that status as the last error. The
// driver stays until the process ends (handles closed, remove request, unload) or a test
// unloads it.
//
// Time comes from the process clock (base/Clock.h): timers, DPCs and kernel waits run on
// virtual time in tests. DPCs run on one thread of the process at the highest priority the
// system allows, hyper-critical work items on another; both, and the simulated cards'
// callbacks, run at DISPATCH_LEVEL.
//
// Guarded access to caller memory: ProbeForRead, ProbeForWrite and MmProbeAndLockPages ask
// the system whether a range is mapped with the access needed, without touching it, and
// raise TNtStatusError(STATUS_ACCESS_VIOLATION) when it is not; ExRaiseStatus raises any
// status. A driver catches it around the work on a request.
#include <atomic>
#include <cstdint>
#include <string>

#include "base/KernelLevel.h"  // the interrupt level and the verifier
#include "base/WinTypes.h"
#include "win/Com.h"
#include "win/Files.h"     // GENERIC_READ, GENERIC_WRITE
#include "win/Registry.h"  // REG_DWORD, KEY_READ ...

using NTSTATUS = int32_t;
using UCHAR = uint8_t;
using CHAR = char;
using CCHAR = int8_t;
using CSHORT = int16_t;
using BOOLEAN = uint8_t;
using KPROCESSOR_MODE = int8_t;
using KPRIORITY = int32_t;
using ACCESS_MASK = uint32_t;
using WCHAR = char16_t;
using PWSTR = WCHAR*;
using PCWSTR = const WCHAR*;
using PVOID = void*;
using DEVICE_TYPE = uint32_t;

inline constexpr bool NT_SUCCESS(NTSTATUS Status) { return Status >= 0; }

inline constexpr NTSTATUS STATUS_SUCCESS = 0;
inline constexpr NTSTATUS STATUS_TIMEOUT = 0x00000102;
inline constexpr NTSTATUS STATUS_PENDING = 0x00000103;
inline constexpr NTSTATUS STATUS_BUFFER_OVERFLOW = NTSTATUS(0x80000005);
inline constexpr NTSTATUS STATUS_DEVICE_BUSY = NTSTATUS(0x80000011);
inline constexpr NTSTATUS STATUS_UNSUCCESSFUL = NTSTATUS(0xC0000001);
inline constexpr NTSTATUS STATUS_NOT_IMPLEMENTED = NTSTATUS(0xC0000002);
inline constexpr NTSTATUS STATUS_ACCESS_VIOLATION = NTSTATUS(0xC0000005);
inline constexpr NTSTATUS STATUS_INVALID_HANDLE = NTSTATUS(0xC0000008);
inline constexpr NTSTATUS STATUS_INVALID_PARAMETER = NTSTATUS(0xC000000D);
inline constexpr NTSTATUS STATUS_NO_SUCH_DEVICE = NTSTATUS(0xC000000E);
inline constexpr NTSTATUS STATUS_INVALID_DEVICE_REQUEST = NTSTATUS(0xC0000010);
inline constexpr NTSTATUS STATUS_MORE_PROCESSING_REQUIRED = NTSTATUS(0xC0000016);
inline constexpr NTSTATUS STATUS_ACCESS_DENIED = NTSTATUS(0xC0000022);
inline constexpr NTSTATUS STATUS_BUFFER_TOO_SMALL = NTSTATUS(0xC0000023);
inline constexpr NTSTATUS STATUS_OBJECT_TYPE_MISMATCH = NTSTATUS(0xC0000024);
inline constexpr NTSTATUS STATUS_OBJECT_NAME_NOT_FOUND = NTSTATUS(0xC0000034);
inline constexpr NTSTATUS STATUS_OBJECT_NAME_COLLISION = NTSTATUS(0xC0000035);
inline constexpr NTSTATUS STATUS_DELETE_PENDING = NTSTATUS(0xC0000056);
inline constexpr NTSTATUS STATUS_INSUFFICIENT_RESOURCES = NTSTATUS(0xC000009A);
inline constexpr NTSTATUS STATUS_CANCELLED = NTSTATUS(0xC0000120);
inline constexpr NTSTATUS STATUS_INVALID_DEVICE_STATE = NTSTATUS(0xC0000184);
inline constexpr NTSTATUS STATUS_NOT_FOUND = NTSTATUS(0xC0000225);
inline constexpr NTSTATUS STATUS_NO_MATCH = NTSTATUS(0xC0000272);
inline constexpr NTSTATUS STATUS_NOT_SUPPORTED = NTSTATUS(0xC00000BB);
inline constexpr NTSTATUS STATUS_DEVICE_REMOVED = NTSTATUS(0xC00002B6);
inline constexpr NTSTATUS STATUS_CALLBACK_BYPASS = NTSTATUS(0xC0000503);

// --- the status exception of guarded access ---------------------------------------------------

class __attribute__((visibility("default"))) TNtStatusError {
 public:
  explicit TNtStatusError(NTSTATUS Status) : FStatus(Status) {}
  virtual ~TNtStatusError();
  NTSTATUS Status() const { return FStatus; }

 private:
  NTSTATUS FStatus;
};

[[noreturn]] void ExRaiseStatus(NTSTATUS Status);
// Raise STATUS_ACCESS_VIOLATION unless [Address, Address + Length) is mapped readable
// (writable); a length of 0 checks nothing. A misaligned address raises
// STATUS_DATATYPE_MISALIGNMENT's stand-in STATUS_ACCESS_VIOLATION as well.
void ProbeForRead(const volatile void* Address, size_t Length, ULONG Alignment);
void ProbeForWrite(volatile void* Address, size_t Length, ULONG Alignment);

// --- counted strings ----------------------------------------------------------------------------

struct UNICODE_STRING {
  USHORT Length;         // bytes, without a terminating zero
  USHORT MaximumLength;  // bytes of Buffer
  PWSTR Buffer;
};
using PUNICODE_STRING = UNICODE_STRING*;

void RtlInitUnicodeString(UNICODE_STRING* Destination, PCWSTR Source);
BOOLEAN RtlEqualUnicodeString(const UNICODE_STRING* A, const UNICODE_STRING* B, BOOLEAN CaseInsensitive);
// Text conversions for the platform and for tests (not part of the kernel's interface).
// Frees a string the kernel allocated (IoRegisterDeviceInterface).
void RtlFreeUnicodeString(UNICODE_STRING* String);
std::string NtkNarrow(const UNICODE_STRING* S);
std::u16string NtkWiden(const std::string& S);

// --- pool memory ---------------------------------------------------------------------------------

enum POOL_TYPE { NonPagedPool = 0, PagedPool = 1 };

// A tag as the pool shows it: the four characters in memory order.
inline constexpr ULONG PoolTag(const char (&T)[5]) {
  return ULONG(uint8_t(T[0])) | ULONG(uint8_t(T[1])) << 8 | ULONG(uint8_t(T[2])) << 16 | ULONG(uint8_t(T[3])) << 24;
}

// Null when no memory can be had. The memory is not cleared.
PVOID ExAllocatePoolWithTag(POOL_TYPE PoolType, size_t NumberOfBytes, ULONG Tag);
void ExFreePool(PVOID P);
void ExFreePoolWithTag(PVOID P, ULONG Tag);
// For tests: the allocations of a tag not yet freed, and a switch that makes the next
// allocations fail (Count allocations from now; 0 ends it).
int64_t NtkPoolAllocations(ULONG Tag);
void NtkFailPoolAllocations(int64_t AfterCount);

// --- memory descriptors ------------------------------------------------------------------------

enum LOCK_OPERATION { IoReadAccess = 0, IoWriteAccess = 1, IoModifyAccess = 2 };
inline constexpr KPROCESSOR_MODE KernelMode = 0;
inline constexpr KPROCESSOR_MODE UserMode = 1;
inline constexpr ULONG NormalPagePriority = 16;

struct MDL {
  MDL* Next;
  PVOID StartVa;
  ULONG ByteCount;
  ULONG MdlFlags;
  PVOID MappedSystemVa;
};
using PMDL = MDL*;
inline constexpr ULONG MDL_PAGES_LOCKED = 0x0002;
inline constexpr ULONG MDL_MAPPED_TO_SYSTEM_VA = 0x0001;

struct IRP;
PMDL IoAllocateMdl(PVOID VirtualAddress, ULONG Length, BOOLEAN SecondaryBuffer, BOOLEAN ChargeQuota, IRP* Irp);
// Raises STATUS_ACCESS_VIOLATION when the range is not mapped with the access asked for.
void MmProbeAndLockPages(PMDL Mdl, KPROCESSOR_MODE AccessMode, LOCK_OPERATION Operation);
// The caller's own address: its memory lives in the same process.
PVOID MmGetSystemAddressForMdlSafe(PMDL Mdl, ULONG Priority);
void MmUnlockPages(PMDL Mdl);
void IoFreeMdl(PMDL Mdl);

// --- kernel events, mutexes, waits ---------------------------------------------------------

enum EVENT_TYPE { NotificationEvent = 0, SynchronizationEvent = 1 };
enum KWAIT_REASON { Executive = 0 };

struct KEVENT {
  LONG Type;
  std::atomic<LONG> State;
};
using PKEVENT = KEVENT*;

void KeInitializeEvent(KEVENT* Event, EVENT_TYPE Type, BOOLEAN State);
// The previous state.
LONG KeSetEvent(KEVENT* Event, KPRIORITY Increment, BOOLEAN Wait);
LONG KeResetEvent(KEVENT* Event);
void KeClearEvent(KEVENT* Event);
LONG KeReadStateEvent(KEVENT* Event);
// Object is a KEVENT. Timeout: null waits for ever; negative is relative, in 100 ns units
// (an absolute time is taken as relative from 0). STATUS_SUCCESS or STATUS_TIMEOUT.
NTSTATUS KeWaitForSingleObject(PVOID Object, KWAIT_REASON WaitReason, KPROCESSOR_MODE WaitMode, BOOLEAN Alertable,
                               const LARGE_INTEGER* Timeout);
NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE WaitMode, BOOLEAN Alertable, const LARGE_INTEGER* Interval);

struct FAST_MUTEX {
  std::atomic<LONG> Count;
  KEVENT Event;
};
void ExInitializeFastMutex(FAST_MUTEX* Mutex);
void ExAcquireFastMutex(FAST_MUTEX* Mutex);
void ExReleaseFastMutex(FAST_MUTEX* Mutex);

// --- time ----------------------------------------------------------------------------------------

// The platform's 10 MHz counter.
LARGE_INTEGER KeQueryPerformanceCounter(LARGE_INTEGER* PerformanceFrequency);
// Recorded: each request with SetResolution adds one, each release removes one. Returns the
// resolution in force (100 ns units).
ULONG ExSetTimerResolution(ULONG DesiredTime, BOOLEAN SetResolution);
// For tests: requests in force and the last resolution asked for.
int32_t NtkTimerResolutionRequests();
ULONG NtkTimerResolutionAsked();

struct KFLOATING_SAVE {
  ULONG Reserved;
};
// Nothing to save: user space keeps the floating-point state per thread.
NTSTATUS KeSaveFloatingPointState(KFLOATING_SAVE* Save);
NTSTATUS KeRestoreFloatingPointState(KFLOATING_SAVE* Save);

// --- timers and DPCs -----------------------------------------------------------------------

struct KDPC;
using PKDEFERRED_ROUTINE = void (*)(KDPC* Dpc, PVOID DeferredContext, PVOID SystemArgument1, PVOID SystemArgument2);
// The link and state fields belong to the kernel (under its lock).
struct KDPC {
  PKDEFERRED_ROUTINE DeferredRoutine;
  PVOID DeferredContext;
  PVOID SystemArgument1;
  PVOID SystemArgument2;
  KDPC* Next;
  uint64_t Sequence;
  LONG Queued;
};
enum TIMER_TYPE { NotificationTimer = 0, SynchronizationTimer = 1 };
struct KTIMER {
  int64_t Due;     // on the process clock
  int64_t Period;  // ns; 0 for a one-shot timer
  KDPC* Dpc;
  KTIMER* Next;
  LONG Type;
  LONG Set;
};

void KeInitializeDpc(KDPC* Dpc, PKDEFERRED_ROUTINE Routine, PVOID Context);
BOOLEAN KeInsertQueueDpc(KDPC* Dpc, PVOID SystemArgument1, PVOID SystemArgument2);
BOOLEAN KeRemoveQueueDpc(KDPC* Dpc);
// Returns once every DPC queued or running when it was called has run.
void KeFlushQueuedDpcs();
void KeInitializeTimerEx(KTIMER* Timer, TIMER_TYPE Type);
// DueTime negative: relative, in 100 ns units. Period in ms (0: one shot). TRUE when the
// timer was already set.
BOOLEAN KeSetTimerEx(KTIMER* Timer, LARGE_INTEGER DueTime, LONG Period, KDPC* Dpc);
BOOLEAN KeCancelTimer(KTIMER* Timer);

// --- objects of the I/O manager ------------------------------------------------------------

struct DRIVER_OBJECT;
struct DEVICE_OBJECT;
struct FILE_OBJECT;

inline constexpr UCHAR IRP_MJ_CREATE = 0x00;
inline constexpr UCHAR IRP_MJ_CLOSE = 0x02;
inline constexpr UCHAR IRP_MJ_DEVICE_CONTROL = 0x0E;
inline constexpr UCHAR IRP_MJ_CLEANUP = 0x12;
inline constexpr UCHAR IRP_MJ_POWER = 0x16;
inline constexpr UCHAR IRP_MJ_PNP = 0x1B;
inline constexpr UCHAR IRP_MJ_MAXIMUM_FUNCTION = 0x1B;

inline constexpr UCHAR IRP_MN_START_DEVICE = 0x00;
inline constexpr UCHAR IRP_MN_QUERY_REMOVE_DEVICE = 0x01;
inline constexpr UCHAR IRP_MN_REMOVE_DEVICE = 0x02;
inline constexpr UCHAR IRP_MN_CANCEL_REMOVE_DEVICE = 0x03;
inline constexpr UCHAR IRP_MN_STOP_DEVICE = 0x04;
inline constexpr UCHAR IRP_MN_QUERY_STOP_DEVICE = 0x05;
inline constexpr UCHAR IRP_MN_CANCEL_STOP_DEVICE = 0x06;
inline constexpr UCHAR IRP_MN_QUERY_DEVICE_RELATIONS = 0x07;
inline constexpr UCHAR IRP_MN_QUERY_CAPABILITIES = 0x09;
inline constexpr UCHAR IRP_MN_SURPRISE_REMOVAL = 0x17;

inline constexpr UCHAR IRP_MN_WAIT_WAKE = 0x00;
inline constexpr UCHAR IRP_MN_POWER_SEQUENCE = 0x01;
inline constexpr UCHAR IRP_MN_SET_POWER = 0x02;
inline constexpr UCHAR IRP_MN_QUERY_POWER = 0x03;

enum SYSTEM_POWER_STATE {
  PowerSystemUnspecified = 0,
  PowerSystemWorking = 1,
  PowerSystemSleeping1 = 2,
  PowerSystemSleeping2 = 3,
  PowerSystemSleeping3 = 4,
  PowerSystemHibernate = 5,
  PowerSystemShutdown = 6,
  PowerSystemMaximum = 7
};
enum DEVICE_POWER_STATE {
  PowerDeviceUnspecified = 0,
  PowerDeviceD0 = 1,
  PowerDeviceD1 = 2,
  PowerDeviceD2 = 3,
  PowerDeviceD3 = 4,
  PowerDeviceMaximum = 5
};
enum POWER_STATE_TYPE { SystemPowerState = 0, DevicePowerState = 1 };
union POWER_STATE {
  SYSTEM_POWER_STATE SystemState;
  DEVICE_POWER_STATE DeviceState;
};

// The capabilities record that query-capabilities fills (64 bytes).
struct DEVICE_CAPABILITIES {
  USHORT Size;
  USHORT Version;
  ULONG Flags;
  ULONG Address;
  ULONG UINumber;
  DEVICE_POWER_STATE DeviceState[PowerSystemMaximum];
  SYSTEM_POWER_STATE SystemWake;
  DEVICE_POWER_STATE DeviceWake;
  ULONG D1Latency;
  ULONG D2Latency;
  ULONG D3Latency;
};
static_assert(sizeof(DEVICE_CAPABILITIES) == 64, "the capabilities record is 64 bytes");

struct IO_STATUS_BLOCK {
  NTSTATUS Status;
  ULONG_PTR Information;
};

using PIO_COMPLETION_ROUTINE = NTSTATUS (*)(DEVICE_OBJECT* DeviceObject, IRP* Irp, PVOID Context);

inline constexpr UCHAR SL_PENDING_RETURNED = 0x01;
inline constexpr UCHAR SL_INVOKE_ON_CANCEL = 0x20;
inline constexpr UCHAR SL_INVOKE_ON_SUCCESS = 0x40;
inline constexpr UCHAR SL_INVOKE_ON_ERROR = 0x80;

struct IO_STACK_LOCATION {
  UCHAR MajorFunction;
  UCHAR MinorFunction;
  UCHAR Flags;
  UCHAR Control;
  union {
    struct {
      ULONG OutputBufferLength;
      ULONG InputBufferLength;
      ULONG IoControlCode;
      PVOID Type3InputBuffer;
    } DeviceIoControl;
    struct {
      ULONG SystemContext;
      POWER_STATE_TYPE Type;
      POWER_STATE State;
      ULONG ShutdownType;
    } Power;
    struct {
      DEVICE_CAPABILITIES* Capabilities;
    } DeviceCapabilities;
    struct {
      PVOID Argument1;
      PVOID Argument2;
      PVOID Argument3;
      PVOID Argument4;
    } Others;
  } Parameters;
  DEVICE_OBJECT* DeviceObject;
  FILE_OBJECT* FileObject;
  PIO_COMPLETION_ROUTINE CompletionRoutine;
  PVOID Context;
};
using PIO_STACK_LOCATION = IO_STACK_LOCATION*;

inline constexpr CCHAR IrpMaximumStack = 8;

struct IRP {
  CSHORT Type;
  USHORT Size;
  IO_STATUS_BLOCK IoStatus;
  BOOLEAN PendingReturned;
  CCHAR StackCount;
  CCHAR CurrentLocation;  // 1 .. StackCount while a driver holds it
  KPROCESSOR_MODE RequestorMode;
  union {
    PVOID SystemBuffer;
  } AssociatedIrp;
  PVOID UserBuffer;
  IO_STACK_LOCATION* CurrentStackLocation;
  IO_STACK_LOCATION Stack[IrpMaximumStack];  // location K is Stack[K - 1]
};
using PIRP = IRP*;

struct FILE_OBJECT {
  CSHORT Type;
  CSHORT Size;
  DEVICE_OBJECT* DeviceObject;
  PVOID FsContext;
  PVOID FsContext2;
};

using PDRIVER_DISPATCH = NTSTATUS (*)(DEVICE_OBJECT* DeviceObject, IRP* Irp);
using PDRIVER_ADD_DEVICE = NTSTATUS (*)(DRIVER_OBJECT* DriverObject, DEVICE_OBJECT* PhysicalDeviceObject);
using PDRIVER_UNLOAD = void (*)(DRIVER_OBJECT* DriverObject);
using PDRIVER_INITIALIZE = NTSTATUS (*)(DRIVER_OBJECT* DriverObject, UNICODE_STRING* RegistryPath);

struct DRIVER_EXTENSION {
  DRIVER_OBJECT* DriverObject;
  PDRIVER_ADD_DEVICE AddDevice;
  UNICODE_STRING ServiceKeyName;
};

struct DRIVER_OBJECT {
  CSHORT Type;
  CSHORT Size;
  DEVICE_OBJECT* DeviceObject;
  ULONG Flags;
  DRIVER_EXTENSION* DriverExtension;
  UNICODE_STRING DriverName;
  PDRIVER_UNLOAD DriverUnload;
  PDRIVER_DISPATCH MajorFunction[IRP_MJ_MAXIMUM_FUNCTION + 1];
};

inline constexpr ULONG DO_BUFFERED_IO = 0x00000004;
inline constexpr ULONG DO_DIRECT_IO = 0x00000010;
inline constexpr ULONG DO_DEVICE_INITIALIZING = 0x00000080;
inline constexpr ULONG DO_POWER_PAGABLE = 0x00002000;

struct DEVICE_OBJECT {
  CSHORT Type;
  USHORT Size;
  LONG ReferenceCount;
  DRIVER_OBJECT* DriverObject;
  DEVICE_OBJECT* NextDevice;
  DEVICE_OBJECT* AttachedDevice;
  ULONG Flags;
  ULONG Characteristics;
  PVOID DeviceExtension;
  DEVICE_TYPE DeviceType;
  CCHAR StackSize;
};
using PDEVICE_OBJECT = DEVICE_OBJECT*;

NTSTATUS IoCreateDevice(DRIVER_OBJECT* DriverObject, ULONG DeviceExtensionSize, UNICODE_STRING* DeviceName,
                        DEVICE_TYPE DeviceType, ULONG DeviceCharacteristics, BOOLEAN Exclusive,
                        DEVICE_OBJECT** DeviceObject);
void IoDeleteDevice(DEVICE_OBJECT* DeviceObject);
// "\DosDevices\<Name>" (or "\??\<Name>") makes "\\.\<Name>" open the device.
NTSTATUS IoCreateSymbolicLink(UNICODE_STRING* SymbolicLinkName, UNICODE_STRING* DeviceName);
NTSTATUS IoDeleteSymbolicLink(UNICODE_STRING* SymbolicLinkName);
DEVICE_OBJECT* IoAttachDeviceToDeviceStack(DEVICE_OBJECT* SourceDevice, DEVICE_OBJECT* TargetDevice);
void IoDetachDevice(DEVICE_OBJECT* TargetDevice);
BOOLEAN IoIsWdmVersionAvailable(UCHAR MajorVersion, UCHAR MinorVersion);

PIRP IoAllocateIrp(CCHAR StackSize, BOOLEAN ChargeQuota);
void IoFreeIrp(PIRP Irp);
inline PIO_STACK_LOCATION IoGetCurrentIrpStackLocation(PIRP Irp) { return Irp->CurrentStackLocation; }
inline PIO_STACK_LOCATION IoGetNextIrpStackLocation(PIRP Irp) { return Irp->CurrentStackLocation - 1; }
void IoCopyCurrentIrpStackLocationToNext(PIRP Irp);
void IoSkipCurrentIrpStackLocation(PIRP Irp);
void IoSetCompletionRoutine(PIRP Irp, PIO_COMPLETION_ROUTINE Routine, PVOID Context, BOOLEAN InvokeOnSuccess,
                            BOOLEAN InvokeOnError, BOOLEAN InvokeOnCancel);
void IoMarkIrpPending(PIRP Irp);
NTSTATUS IoCallDriver(DEVICE_OBJECT* DeviceObject, PIRP Irp);
inline constexpr CCHAR IO_NO_INCREMENT = 0;
void IoCompleteRequest(PIRP Irp, CCHAR PriorityBoost);

// --- power --------------------------------------------------------------------------------------

using PREQUEST_POWER_COMPLETE = void (*)(DEVICE_OBJECT* DeviceObject, UCHAR MinorFunction, POWER_STATE PowerState,
                                         PVOID Context, IO_STATUS_BLOCK* IoStatus);
void PoStartNextPowerIrp(PIRP Irp);
NTSTATUS PoCallDriver(DEVICE_OBJECT* DeviceObject, PIRP Irp);
// Sends a power request to the top of the device's stack; Completion runs once the stack
// has answered (possibly before the call returns). STATUS_PENDING.
NTSTATUS PoRequestPowerIrp(DEVICE_OBJECT* DeviceObject, UCHAR MinorFunction, POWER_STATE PowerState,
                           PREQUEST_POWER_COMPLETE CompletionFunction, PVOID Context, PIRP* Irp);
POWER_STATE PoSetPowerState(DEVICE_OBJECT* DeviceObject, POWER_STATE_TYPE Type, POWER_STATE State);

// --- work items ---------------------------------------------------------------------------------

enum WORK_QUEUE_TYPE { CriticalWorkQueue = 0, DelayedWorkQueue = 1, HyperCriticalWorkQueue = 2 };
struct IO_WORKITEM;
using PIO_WORKITEM = IO_WORKITEM*;
using PIO_WORKITEM_ROUTINE = void (*)(DEVICE_OBJECT* DeviceObject, PVOID Context);
PIO_WORKITEM IoAllocateWorkItem(DEVICE_OBJECT* DeviceObject);
void IoFreeWorkItem(PIO_WORKITEM Item);
// A work item runs once per queueing; queueing it again before it ran is refused.
void IoQueueWorkItem(PIO_WORKITEM Item, PIO_WORKITEM_ROUTINE Routine, WORK_QUEUE_TYPE QueueType, PVOID Context);

// --- the registry ---------------------------------------------------------------------------------

inline constexpr ULONG OBJ_CASE_INSENSITIVE = 0x00000040;
inline constexpr ULONG OBJ_KERNEL_HANDLE = 0x00000200;

struct OBJECT_ATTRIBUTES {
  ULONG Length;
  HANDLE RootDirectory;
  UNICODE_STRING* ObjectName;
  ULONG Attributes;
  PVOID SecurityDescriptor;
  PVOID SecurityQualityOfService;
};
inline void InitializeObjectAttributes(OBJECT_ATTRIBUTES* P, UNICODE_STRING* Name, ULONG Attributes, HANDLE Root,
                                       PVOID Security) {
  P->Length = sizeof(OBJECT_ATTRIBUTES);
  P->RootDirectory = Root;
  P->ObjectName = Name;
  P->Attributes = Attributes;
  P->SecurityDescriptor = Security;
  P->SecurityQualityOfService = nullptr;
}

enum KEY_VALUE_INFORMATION_CLASS { KeyValueBasicInformation = 0, KeyValueFullInformation = 1 };

// Full value information: the header, the name (NameLength bytes, not terminated), the
// data at DataOffset.
struct KEY_VALUE_FULL_INFORMATION {
  ULONG TitleIndex;
  ULONG Type;
  ULONG DataOffset;
  ULONG DataLength;
  ULONG NameLength;
  WCHAR Name[1];
};
inline constexpr ULONG KeyValueFullInformationHeader = 20;

// Names are "\Registry\Machine\..." (HKEY_LOCAL_MACHINE) or relative to RootDirectory.
NTSTATUS ZwOpenKey(HANDLE* KeyHandle, ACCESS_MASK DesiredAccess, OBJECT_ATTRIBUTES* ObjectAttributes);
NTSTATUS ZwCreateKey(HANDLE* KeyHandle, ACCESS_MASK DesiredAccess, OBJECT_ATTRIBUTES* ObjectAttributes,
                     ULONG TitleIndex, UNICODE_STRING* Class, ULONG CreateOptions, ULONG* Disposition);
// STATUS_BUFFER_TOO_SMALL when even the header and name do not fit (ResultLength: the whole
// size), STATUS_BUFFER_OVERFLOW when the data does not.
NTSTATUS ZwQueryValueKey(HANDLE KeyHandle, UNICODE_STRING* ValueName, KEY_VALUE_INFORMATION_CLASS Class,
                         PVOID KeyValueInformation, ULONG Length, ULONG* ResultLength);
NTSTATUS ZwSetValueKey(HANDLE KeyHandle, UNICODE_STRING* ValueName, ULONG TitleIndex, ULONG Type, PVOID Data,
                       ULONG DataSize);
// Closes a key or a file handle of ZwCreateFile.
NTSTATUS ZwClose(HANDLE Handle);

// Files: "\SystemRoot\..." names a file under the Windows folder (win/SysInfo.h); "\??\..."
// and "\DosDevices\..." a device as CreateFile of "\\?\..." would open it. Only opening
// existing objects is offered.
inline constexpr ULONG FILE_OPEN = 0x00000001;
NTSTATUS ZwCreateFile(HANDLE* FileHandle, ACCESS_MASK DesiredAccess, OBJECT_ATTRIBUTES* ObjectAttributes,
                      IO_STATUS_BLOCK* IoStatusBlock, LARGE_INTEGER* AllocationSize, ULONG FileAttributes,
                      ULONG ShareAccess, ULONG CreateDisposition, ULONG CreateOptions, PVOID EaBuffer, ULONG EaLength);
// The user-side handle behind a device handle of ZwCreateFile (for the calls of
// ntkernel/Ks.h), null for another handle.
HANDLE NtkDeviceHandleOf(HANDLE FileHandle);

// Registry callbacks: called before and after the open, create, close and REG_DWORD
// set-value calls of every caller of the services above in the process. A pre-set
// callback that returns STATUS_CALLBACK_BYPASS answers the write itself: the caller is told
// success and nothing is written. A callback's owner calls the registry unobserved between
// CmBeginUnobservedCalls and CmEndUnobservedCalls (on its thread), which stands for the
// system's own services. CmUnregisterCallback returns once no call of the callback runs.
enum REG_NOTIFY_CLASS {
  RegNtPreSetValueKey = 1,
  RegNtPostSetValueKey = 2,
  RegNtPreOpenKey = 3,
  RegNtPostOpenKey = 4,
  RegNtPreCreateKey = 5,
  RegNtPostCreateKey = 6,
  RegNtPreKeyHandleClose = 7,
  RegNtPostKeyHandleClose = 8
};
struct REG_SET_VALUE_KEY_INFORMATION {
  HANDLE Object;  // the key handle
  UNICODE_STRING* ValueName;
  ULONG TitleIndex;
  ULONG Type;
  PVOID Data;
  ULONG DataSize;
  NTSTATUS Status;  // post only
};
struct REG_OPEN_KEY_INFORMATION {
  HANDLE RootDirectory;          // 0: the name is full
  UNICODE_STRING* CompleteName;  // as the caller gave it
  HANDLE Handle;                 // post only: the new key
  NTSTATUS Status;               // post only
};
struct REG_KEY_HANDLE_CLOSE_INFORMATION {
  HANDLE Object;
};
using EX_CALLBACK_FUNCTION = NTSTATUS (*)(PVOID CallbackContext, PVOID Argument1, PVOID Argument2);
NTSTATUS CmRegisterCallback(EX_CALLBACK_FUNCTION Function, PVOID Context, LARGE_INTEGER* Cookie);
NTSTATUS CmUnregisterCallback(LARGE_INTEGER Cookie);
void CmBeginUnobservedCalls();
void CmEndUnobservedCalls();

// --- Plug and Play: device-interface classes -------------------------------------------

inline constexpr GUID GUID_DEVICE_INTERFACE_ARRIVAL = {
    0xCB3A4004, 0x46F0, 0x11D0, {0xB0, 0x8F, 0x00, 0x60, 0x97, 0x13, 0x05, 0x3F}};
inline constexpr GUID GUID_DEVICE_INTERFACE_REMOVAL = {
    0xCB3A4005, 0x46F0, 0x11D0, {0xB0, 0x8F, 0x00, 0x60, 0x97, 0x13, 0x05, 0x3F}};

struct DEVICE_INTERFACE_CHANGE_NOTIFICATION {
  USHORT Version;
  USHORT Size;
  GUID Event;
  GUID InterfaceClassGuid;
  UNICODE_STRING* SymbolicLinkName;
};
enum IO_NOTIFICATION_EVENT_CATEGORY { EventCategoryDeviceInterfaceChange = 2 };
inline constexpr ULONG PNPNOTIFY_DEVICE_INTERFACE_INCLUDE_EXISTING_INTERFACES = 0x00000001;
using PDRIVER_NOTIFICATION_CALLBACK_ROUTINE = NTSTATUS (*)(PVOID NotificationStructure, PVOID Context);

// The interface of a physical device object; its link "\??\<instance path with # for \>#{class}".
// Its registry keys live under the class's key of "DeviceClasses" (in
// "\Registry\Machine\System\CurrentControlSet\Control"), in "<##?#...>\#", with "Device
// Parameters" and "Control".
NTSTATUS IoRegisterDeviceInterface(DEVICE_OBJECT* PhysicalDeviceObject, const GUID* InterfaceClassGuid,
                                   UNICODE_STRING* ReferenceString, UNICODE_STRING* SymbolicLinkName);
// Enabling writes "Linked" 1 into "Control" (the keys opened level by level through the
// observed services), then sends the arrival notifications; disabling writes 0, then the
// removal notifications.
NTSTATUS IoSetDeviceInterfaceState(UNICODE_STRING* SymbolicLinkName, BOOLEAN Enable);
// The enabled interfaces of the class: a pool block of zero-terminated links ended by an
// empty one, which the caller frees with ExFreePool.
NTSTATUS IoGetDeviceInterfaces(const GUID* InterfaceClassGuid, DEVICE_OBJECT* PhysicalDeviceObject, ULONG Flags,
                               PWSTR* SymbolicLinkList);
NTSTATUS IoRegisterPlugPlayNotification(IO_NOTIFICATION_EVENT_CATEGORY EventCategory, ULONG EventCategoryFlags,
                                        PVOID EventCategoryData, DRIVER_OBJECT* DriverObject,
                                        PDRIVER_NOTIFICATION_CALLBACK_ROUTINE CallbackRoutine, PVOID Context,
                                        PVOID* NotificationEntry);
// Returns once no notification of the entry runs (unless called from inside one).
NTSTATUS IoUnregisterPlugPlayNotification(PVOID NotificationEntry);
// Opens the interface's "Device Parameters" key.
NTSTATUS IoOpenDeviceInterfaceRegistryKey(UNICODE_STRING* SymbolicLinkName, ACCESS_MASK DesiredAccess,
                                          HANDLE* DeviceInterfaceKey);

// --- cookies: what the registry carries in place of a code or data address ---------------

enum NTK_COOKIE_KIND { NtkCookieFunction = 1, NtkCookieContext = 2 };
// A non-zero 32-bit value that stands for Target until it is withdrawn.
ULONG NtkPublishCookie(NTK_COOKIE_KIND Kind, const void* Target);
void NtkWithdrawCookie(ULONG Cookie);
// The target of a live cookie of that kind, null for any other value.
const void* NtkResolveCookie(ULONG Cookie, NTK_COOKIE_KIND Kind);

// --- for tests and for the platform's own drivers ------------------------------------------

// Loads a driver by its service name (its device made, started), as the first CreateFile of
// "\\.\<Name>" does. STATUS_SUCCESS when it is loaded (also when it already was).
NTSTATUS NtkLoadDriver(const std::string& Service);
// Closes the handles still open on the driver's devices (as the end of a process does), sends
// the remove request and unloads it. FALSE when it was not loaded.
BOOLEAN NtkUnloadDriver(const std::string& Service);
bool NtkDriverLoaded(const std::string& Service);
// Sends a Plug and Play request (minor function) or a power request to the top of the
// driver's device stack and waits for it to complete; the final status.
NTSTATUS NtkSendPnp(const std::string& Service, UCHAR MinorFunction);
// Level: the interrupt level the request is sent at (it is waited for at PASSIVE_LEVEL).
NTSTATUS NtkSendPower(const std::string& Service, UCHAR MinorFunction, POWER_STATE_TYPE Type, POWER_STATE State,
                      KIRQL Level = PASSIVE_LEVEL);
// The top of the driver's device stack (its own device object), null when it is not loaded.
DEVICE_OBJECT* NtkTopDevice(const std::string& Service);
// The requests the stub bus driver has seen since the last call, as "pnp:<minor>" and
// "power:<minor>:<type>:<state>@<interrupt level>", separated by ",".
std::string NtkBusLog();
// While held, the DPC thread runs no DPC (timers still expire); a periodic timer's ticks are
// not bunched up afterwards.
void NtkHoldDpcs(bool Hold);
// Returns once no work item of Driver's devices is queued or running (at most 5 s): a driver
// is unloaded only after its routines have returned.
void NtkAwaitWorkItems(DRIVER_OBJECT* Driver);
// Sends the arrival notification of an enabled interface once more.
void NtkRepeatInterfaceArrival(const std::string& Link);
// The stub bus driver under every root-enumerated device: it completes the requests it
// gets with this status (STATUS_SUCCESS by default). Its capabilities map S0 to D0 and the
// sleeping states to D3.
void NtkSetBusStatus(NTSTATUS Status);
// The power states a device announced with PoSetPowerState, in order.
std::string NtkPowerAnnouncements(const std::string& Service);
// Answers as Windows 98 does: WDM 1.10 missing.
void NtkSetWindows98(bool On);
// A root-enumerated physical device object of the stub bus (for the platform's simulated
// drivers); InstancePath like "ROOT\SIMGSIF\0000".
DEVICE_OBJECT* NtkCreateRootDevice(const std::string& InstancePath);
void NtkDeleteRootDevice(DEVICE_OBJECT* Pdo);
// Ends every loaded driver and every simulated card: a test's end.
void NtkShutdown();
