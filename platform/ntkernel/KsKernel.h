#pragma once
// Kernel streaming as a driver sees it: the filters of the kernel-streaming stand-in (Ks.h)
// opened with ZwCreateFile by their interface links, property requests sent to a file object,
// pins created on a filter handle, and write-stream requests on a pin.
//
// A pin streams once it runs: its write-stream requests play in order through an output of
// the filter's device (a TSoundOutput of the sound back-ends, in the pin's format), and each is
// completed once its last frame has played, on the output's thread at DISPATCH_LEVEL. A pin
// set to stop completes what is queued with STATUS_CANCELLED, at once. The audio-position
// property answers the bytes played and the bytes written since the pin last stopped.
#include "ntkernel/Ks.h"
#include "ntkernel/Wdm.h"

inline constexpr ULONG KSPROPERTY_PIN_DATAINTERSECTION = 4;
inline constexpr ULONG KSPROPERTY_AUDIO_POSITION = 5;
inline constexpr DWORD IOCTL_KS_WRITE_STREAM = CTL_CODE(FILE_DEVICE_KS, 4, METHOD_NEITHER, FILE_WRITE_ACCESS);

struct KSAUDIO_POSITION {
  ULONGLONG PlayOffset;
  ULONGLONG WriteOffset;
};

struct KSTIME {
  LONGLONG Time;
  ULONG Numerator;
  ULONG Denominator;
};

// One stream request's header: the data (DataUsed bytes at Data) that the pin plays.
struct KSSTREAM_HEADER {
  ULONG Size;
  ULONG TypeSpecificFlags;
  KSTIME PresentationTime;
  LONGLONG Duration;
  ULONG FrameExtent;
  ULONG DataUsed;
  PVOID Data;
  ULONG OptionsFlags;
  ULONG Reserved;
};

inline constexpr ULONG KSSTREAM_WRITE = 0;
inline constexpr ULONG KsInvokeOnSuccess = 1;
inline constexpr ULONG KsInvokeOnError = 2;
inline constexpr ULONG KsInvokeOnCancel = 4;

// An object behind a handle of ZwCreateFile or KsCreatePin: a FILE_OBJECT, referenced until
// ObDereferenceObject. Other handles give STATUS_OBJECT_TYPE_MISMATCH.
NTSTATUS ObReferenceObjectByHandle(HANDLE Handle, ACCESS_MASK DesiredAccess, PVOID ObjectType,
                                   KPROCESSOR_MODE AccessMode, PVOID* Object, PVOID HandleInformation);
void ObDereferenceObject(PVOID Object);
// The device object a file object was opened on (the stand-in's filters have none: null).
DEVICE_OBJECT* IoGetRelatedDeviceObject(FILE_OBJECT* FileObject);

// A property request (IOCTL_KS_PROPERTY) to a filter or pin: STATUS_BUFFER_OVERFLOW with the
// size needed when OutSize is 0, STATUS_BUFFER_TOO_SMALL when it is short, STATUS_NOT_FOUND for
// a property the object does not have.
NTSTATUS KsSynchronousIoControlDevice(FILE_OBJECT* FileObject, KPROCESSOR_MODE RequestorMode, ULONG IoControl,
                                      PVOID InBuffer, ULONG InSize, PVOID OutBuffer, ULONG OutSize,
                                      ULONG* BytesReturned);
// Connects a pin of the filter (the data format follows the connection record); the pin's
// handle is closed with ZwClose. STATUS_NO_MATCH for a format the filter does not take.
NTSTATUS KsCreatePin(HANDLE FilterHandle, KSPIN_CONNECT* Connect, ACCESS_MASK DesiredAccess, HANDLE* ConnectionHandle);
// Queues write-stream requests (Length bytes of headers) on a pin: STATUS_PENDING, then the
// completion routine with an IRP whose IoStatus tells how the request ended (IoStatusBlock is
// filled the same way). STATUS_INVALID_DEVICE_STATE on a stopped pin. Queueing allocates nothing
// and takes no lock of the caller's.
NTSTATUS KsStreamIo(FILE_OBJECT* FileObject, KEVENT* Event, PVOID PortContext, PIO_COMPLETION_ROUTINE CompletionRoutine,
                    PVOID CompletionContext, ULONG CompletionInvocationFlags, IO_STATUS_BLOCK* IoStatusBlock,
                    PVOID StreamHeaders, ULONG Length, ULONG Flags, KPROCESSOR_MODE RequestorMode);
