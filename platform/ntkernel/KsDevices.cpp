// The kernel-streaming stand-in: the device interfaces of the render filters and the
// system-audio filter, their property answers, pins that stream through an output of their
// device, the registry values that the interface lists point to, and the kernel's side of it
// (KsKernel.h).
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ntkernel/Ks.h"
#include "ntkernel/KsKernel.h"
#include "ntkernel/NtPrivate.h"
#include "ntkernel/SetupApi.h"
#include "sound/Sound.h"
#include "win/Volumes.h"  // ERROR_NOT_READY

namespace {

using namespace mmsound;

// OpenRender is registered for this prefix and RenderPath builds its paths from it, so a change
// here moves both together.
const char* const RenderPrefix = "\\\\?\\root#media#";
// This path must begin with the prefix that Registered gives to OpenSystem, or opening it never
// reaches the comparison there.
const char* const SysAudioPath = "\\\\?\\root#system#0000#{a7c7a5b1-5af3-11d1-9ced-00a024bf0407}\\global";
// The kernel-streaming proxy, the class every filter interface names.
const char* const ProxyClsid = "{17CCA71B-ECD7-11D0-B908-00A0C9223196}";

// Comparing bytes is enough because a GUID is 4 + 2 + 2 + 8 = 16 bytes with no padding between its
// fields.
bool SameGuid(const GUID& A, const GUID& B) { return std::memcmp(&A, &B, sizeof(GUID)) == 0; }

// The text is 38 characters in lower-case hex, braces included, so it fits the 40-byte buffer with
// its terminator.
std::string GuidText(const GUID& G) {
  char S[40];
  std::snprintf(S, sizeof(S), "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", unsigned(G.Data1), G.Data2, G.Data3,
                G.Data4[0], G.Data4[1], G.Data4[2], G.Data4[3], G.Data4[4], G.Data4[5], G.Data4[6], G.Data4[7]);
  return S;
}

// Index 0 gives "\\?\root#media#0000#{65e8773e-...}\wave". The category in the path is the render
// one even when the device is listed under KSCATEGORY_AUDIO, so both lists name a device alike and
// OpenRender needs to know only this form.
std::string RenderPath(size_t Index) {
  char N[8];
  std::snprintf(N, sizeof(N), "%04u", unsigned(Index));
  return std::string(RenderPrefix) + N + "#" + GuidText(KSCATEGORY_RENDER) + "\\wave";
}

// The driver behind a device: an ALSA card's kernel module, else the back-end.
std::string ServiceOf(const TOutputDeviceInfo& D) {
  if (D.Card >= 0) {
    char Link[512];
    const std::string Path = "/sys/class/sound/card" + std::to_string(D.Card) + "/device/driver/module";
    // readlink does not terminate the text, so one byte of the buffer is held back for the
    // terminator written below.
    const ssize_t N = readlink(Path.c_str(), Link, sizeof(Link) - 1);
    if (N > 0) {
      Link[N] = '\0';
      // The last component of the link's target is the module's name: a target ending in
      // "/module/snd_hda_intel" gives "snd_hda_intel".
      const char* Slash = std::strrchr(Link, '/');
      return Slash ? Slash + 1 : Link;
    }
  }
  // A card whose link cannot be read ends up here too, so the result is never empty.
  switch (D.Backend) {
    case TBackend::PortAudio: return "portaudio";
    case TBackend::File: return "file";
    default: return "null";
  }
}

// The rates a device opens at: the clocked devices take any rate the DirectSound
// stand-in plays, a PortAudio device runs at its own.
void RatesOf(const TOutputDeviceInfo& D, ULONG& Min, ULONG& Max) {
  if (D.Backend == TBackend::PortAudio) {
    // With both limits equal, Accepts takes exactly this rate and Intersect can offer no other.
    Min = Max = ULONG(D.DefaultRate);
  } else {
    Min = 1000;
    Max = 192000;
  }
}

// One entry of an interface list. The same device has the same Path in the render and audio lists
// but a different Category, so its registry key differs between the two.
struct TInterface {
  std::string Path;
  std::string FriendlyName;
  std::string Service;
  std::string DriverKey;  // under the media class
  GUID Category;
  bool Render;
};

// The path becomes a single key name, so its backslashes, which separate keys in the registry,
// turn into '#': "\\?\root#media#0000" becomes "##?#root#media#0000". ListInterfaces writes under
// this key and SetupDiOpenDeviceInterfaceRegKey opens it, so both must take the name from here.
std::string InterfaceKey(const TInterface& I) {
  std::string Mangled = I.Path;
  for (char& C : Mangled)
    if (C == '\\') C = '#';
  return "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\" + GuidText(I.Category) + "\\" + Mangled +
         "\\#\\Device Parameters";
}

// A key that cannot be created is passed over silently; the listing still succeeds, only without
// that value.
void WriteText(HKEY Root, const std::string& KeyName, const char* Name, const std::string& Value) {
  HKEY Key = nullptr;
  if (RegCreateKeyEx(Root, KeyName.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &Key, nullptr) != ERROR_SUCCESS)
    return;
  // The stored size of a REG_SZ value counts the terminator, hence the one added.
  RegSetValueEx(Key, Name, 0, REG_SZ, reinterpret_cast<const BYTE*>(Value.c_str()), DWORD(Value.size() + 1));
  RegCloseKey(Key);
}

// A snapshot of the interfaces of one category.
class TDeviceInfoSet : public TKernelObject {
 public:
  GUID Category{};
  // SP_DEVICE_INTERFACE_DATA and SP_DEVINFO_DATA records refer to entries by position, so the list
  // must not change once the set's handle has been given out.
  std::vector<TInterface> Interfaces;
};

// Builds the entries of one category and refreshes their registry values. A category other than
// render, audio or system audio gives an empty list, not an error. The paths number the devices by
// their place in OutputDevices, and OpenRender looks the place up again in a fresh list, so a path
// means the same device only while that order holds.
std::vector<TInterface> ListInterfaces(const GUID& Category) {
  std::vector<TInterface> List;
  if (SameGuid(Category, KSCATEGORY_RENDER) || SameGuid(Category, KSCATEGORY_AUDIO)) {
    const std::vector<TOutputDeviceInfo> Devices = OutputDevices();
    for (size_t I = 0; I < Devices.size(); ++I) {
      TInterface F;
      F.Path = RenderPath(I);
      F.FriendlyName = Devices[I].Name;
      F.Service = ServiceOf(Devices[I]);
      char Key[16];
      std::snprintf(Key, sizeof(Key), "\\%04u", unsigned(I));
      F.DriverKey = GuidText(GUID_DEVCLASS_MEDIA) + Key;
      F.Category = Category;
      F.Render = true;
      List.push_back(F);
    }
  } else if (SameGuid(Category, KSCATEGORY_SYSAUDIO)) {
    TInterface F;
    F.Path = SysAudioPath;
    F.FriendlyName = "System Audio";
    F.Service = "sysaudio";
    F.DriverKey = GuidText(GUID_DEVCLASS_MEDIA) + "\\sysaudio";
    F.Category = Category;
    F.Render = false;
    List.push_back(F);
  }
  // The values are written on each listing, before the caller sees the entries, because
  // SetupDiOpenDeviceInterfaceRegKey only opens the key and does not create it.
  for (const TInterface& F : List) {
    WriteText(HKEY_LOCAL_MACHINE, InterfaceKey(F), "FriendlyName", F.FriendlyName);
    WriteText(HKEY_LOCAL_MACHINE, InterfaceKey(F), "CLSID", ProxyClsid);
    WriteText(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Class\\" + F.DriverKey, "Driver",
              F.Service + ".sys");
  }
  return List;
}

// Callers hold the returned pointer for the whole call, which keeps the set, and pointers into its
// list, alive even if the handle is closed meanwhile.
std::shared_ptr<TDeviceInfoSet> SetOf(HDEVINFO H) { return ReferenceHandleAs<TDeviceInfoSet>(H); }

BOOL Fail(DWORD Error) {
  SetLastError(Error);
  return FALSE;
}

// --- property answers ------------------------------------------------------------------------

// Copies an answer (ERROR_MORE_DATA is the registry's code); a buffer too small (or none) gets the size the answer
// needs.
BOOL Answer(const void* Data, DWORD Size, void* Out, DWORD OutSize, DWORD& Returned, DWORD& Error) {
  // The size is reported before the checks, so a failed call still tells the caller what to
  // allocate. Asking for a ULONG with a 2-byte buffer returns 4 and ERROR_INSUFFICIENT_BUFFER;
  // with no buffer it returns 4 and ERROR_MORE_DATA. Nothing is copied in part.
  Returned = Size;
  if (OutSize == 0) {
    Error = DWORD(ERROR_MORE_DATA);
    return FALSE;
  }
  if (OutSize < Size) {
    Error = ERROR_INSUFFICIENT_BUFFER;
    return FALSE;
  }
  std::memcpy(Out, Data, Size);
  return TRUE;
}

BOOL AnswerULong(ULONG V, void* Out, DWORD OutSize, DWORD& Returned, DWORD& Error) {
  return Answer(&V, sizeof(V), Out, OutSize, Returned, Error);
}

// A list answer: the header, then the items each on an 8-byte boundary.
BOOL AnswerItems(const std::vector<std::vector<uint8_t>>& Items, void* Out, DWORD OutSize, DWORD& Returned,
                 DWORD& Error) {
  // Space for the header comes first and is filled in last, when the total size and the count are
  // known.
  std::vector<uint8_t> B(sizeof(KSMULTIPLE_ITEM));
  for (const auto& I : Items) {
    B.insert(B.end(), I.begin(), I.end());
    // Padding is counted from the end of the header and also follows the last item. One 84-byte
    // audio range is padded to 88, so the answer has Size 96; an empty list is the 8-byte header
    // alone with a count of 0.
    B.resize(sizeof(KSMULTIPLE_ITEM) + KsAlign(ULONG(B.size() - sizeof(KSMULTIPLE_ITEM))), 0);
  }
  KSMULTIPLE_ITEM H{ULONG(B.size()), ULONG(Items.size())};
  std::memcpy(B.data(), &H, sizeof(H));
  return Answer(B.data(), DWORD(B.size()), Out, OutSize, Returned, Error);
}

template <typename T>
std::vector<uint8_t> Bytes(const T& V) {
  // This takes the object's memory as it is, so it suits only flat records without pointers or
  // owned storage.
  const auto* P = reinterpret_cast<const uint8_t*>(&V);
  return std::vector<uint8_t>(P, P + sizeof(T));
}

// A pin: its state, and while it runs an output of the filter's device that plays the queued
// write-stream requests in order. Requests complete once their last frame has played, on the
// output's thread at DISPATCH_LEVEL, with no lock of the pin held.
class TKsPinObject : public TDeviceObject, public TRenderSource {
 public:
  // Device and format are copied, so the pin keeps working after the filter it was made from has
  // been closed.
  TKsPinObject(const TOutputDeviceInfo& Device, const WAVEFORMATEX& Format) : FDevice(Device), FFormat(Format) {}
  // The output calls back into this object from its own thread, so it has to be gone before the
  // members are destroyed. Stopping also completes the requests still queued, as cancelled.
  ~TKsPinObject() override { SetState(KSSTATE_STOP); }

  // Handles two requests: reading the play position and reading or setting the state. The size is
  // checked before the request is copied out, and a request without the SET flag is treated as a
  // read.
  BOOL Control(DWORD Code, const void* In, DWORD InSize, void* Out, DWORD OutSize, DWORD& Returned,
               DWORD& Error) override {
    Returned = 0;
    if (Code != IOCTL_KS_PROPERTY) return (Error = ERROR_INVALID_FUNCTION), FALSE;
    if (InSize < sizeof(KSPROPERTY)) return (Error = ERROR_INVALID_PARAMETER), FALSE;
    KSPROPERTY P;
    std::memcpy(&P, In, sizeof(P));
    const bool Set = P.Flags & KSPROPERTY_TYPE_SET;
    if (SameGuid(P.Set, KSPROPSETID_Audio)) {
      if (P.Id != KSPROPERTY_AUDIO_POSITION || Set) return (Error = ERROR_NOT_FOUND), FALSE;
      const KSAUDIO_POSITION Position = PositionNow();
      return Answer(&Position, sizeof(Position), Out, OutSize, Returned, Error);
    }
    if (!SameGuid(P.Set, KSPROPSETID_Connection)) return (Error = ERROR_SET_NOT_FOUND), FALSE;
    if (P.Id != KSPROPERTY_CONNECTION_STATE) return (Error = ERROR_NOT_FOUND), FALSE;
    if (Set) {
      ULONG State = 0;
      // For a set request the output buffer carries the new value in, so it must hold a whole
      // ULONG.
      if (OutSize < sizeof(State) || !Out) return (Error = ERROR_INVALID_PARAMETER), FALSE;
      std::memcpy(&State, Out, sizeof(State));
      if (State > KSSTATE_RUN) return (Error = ERROR_INVALID_PARAMETER), FALSE;
      // SetState fails only when the device's output cannot be opened, and the pin then keeps its
      // earlier state.
      if (!SetState(State)) return (Error = ERROR_NOT_READY), FALSE;
      return TRUE;
    }
    ULONG State;
    {
      std::lock_guard<std::mutex> G(FLock);
      State = FState;
    }
    return AnswerULong(State, Out, OutSize, Returned, Error);
  }

  // Stop completes what is queued as cancelled and forgets the positions; run opens the
  // device's output. False when the output cannot be opened.
  bool SetState(ULONG State) {
    // Both locals outlive the locked block on purpose: the output is destroyed and the requests
    // are completed only after FLock is released.
    std::unique_ptr<TSoundOutput> Closed;
    std::vector<TRequest> Cancelled;
    {
      std::lock_guard<std::mutex> G(FLock);
      if (State == KSSTATE_STOP) {
        Closed = std::move(FOutput);
        // Takes the requests oldest first, across the end of the ring: with FHead 254 and FCount 3
        // these are slots 254, 255 and 0. Requests already rendered but not yet played are among
        // them and are cancelled too.
        for (int K = 0; K < FCount; ++K) Cancelled.push_back(FQueue[(FHead + K) % Capacity]);
        FHead = FCount = FRendered = 0;
        FOffset = 0;
        FPlayed = FWritten = 0;
      }
    }
    // The output's thread ends here (it may wait for this pin's lock in Render).
    Closed.reset();
    // Runs after the output's thread has ended, so Ticked cannot complete the same request a
    // second time.
    for (TRequest& R : Cancelled) Complete(R, STATUS_CANCELLED);
    if (State == KSSTATE_RUN) {
      bool Open;
      {
        std::lock_guard<std::mutex> G(FLock);
        // A paused pin keeps its output, which plays silence meanwhile, so going back to run
        // reuses it instead of opening the device again.
        Open = FOutput != nullptr;
      }
      if (!Open) {
        std::string Why;
        // Opened without FLock, since the new output's thread may call Render at once and Render
        // takes that lock. Until the state is set below, Render sees a pin that is not running and
        // delivers silence.
        auto Output =
            TSoundOutput::Open(FDevice, int(FFormat.nSamplesPerSec), FFormat.nChannels, this, Why, int(RequestFrames));
        if (!Output) {
          mmkernel::NtkReport("the kernel-streaming pin of \"" + FDevice.Name + "\" cannot play: " + Why);
          return false;
        }
        std::lock_guard<std::mutex> G(FLock);
        FOutput = std::move(Output);
      }
    }
    std::lock_guard<std::mutex> G(FLock);
    FState = State;
    return true;
  }

  // STATUS_PENDING means the request was accepted and will be completed later; with another status
  // nothing was stored and the routine is not called. Only the header's pointer is kept and the
  // samples are not copied, so header and data must stay valid and unchanged until completion.
  NTSTATUS Queue(KSSTREAM_HEADER* Header, PIO_COMPLETION_ROUTINE Routine, PVOID Context, ULONG Invoke,
                 IO_STATUS_BLOCK* Io) {
    std::lock_guard<std::mutex> G(FLock);
    // Acquire and pause accept requests, so a driver can fill the queue before it starts the pin.
    if (FState == KSSTATE_STOP) return STATUS_INVALID_DEVICE_STATE;
    if (FCount == Capacity) return STATUS_INSUFFICIENT_RESOURCES;
    // The first free slot follows the queued ones, wrapping at the end: FHead 250 with FCount 10
    // gives 260 % 256 = slot 4.
    TRequest& R = FQueue[(FHead + FCount) % Capacity];
    R.Header = Header;
    R.Routine = Routine;
    R.Context = Context;
    R.Invoke = Invoke;
    R.Io = Io;
    R.StartFrame = R.EndFrame = 0;
    ++FCount;
    FWritten += Header->DataUsed;
    return STATUS_PENDING;
  }

  // The output's thread: the queued data in order while the pin runs, silence otherwise.
  void Render(float* Out, int Frames, int Channels, uint64_t FirstFrame) override {
    // Silence comes first, so a pin that is not running, a queue that runs dry and output channels
    // the pin's format lacks need no further handling.
    std::fill(Out, Out + size_t(Frames) * size_t(Channels), 0.0f);
    std::lock_guard<std::mutex> G(FLock);
    if (FState != KSSTATE_RUN) return;
    const int Own = FFormat.nChannels, Align = FFormat.nBlockAlign;
    const int Bytes = FFormat.wBitsPerSample / 8;
    // K counts the output frames filled so far. The request to render next lies FRendered slots
    // after the head, because the slots before it have been handed over in full and only wait to
    // be played.
    for (int K = 0; K < Frames && FRendered < FCount;) {
      TRequest& R = FQueue[(FHead + FRendered) % Capacity];
      // A zero offset means that this request starts here. The frame is counted on the output's
      // own clock, the one Ticked reports.
      if (FOffset == 0) R.StartFrame = FirstFrame + uint64_t(K);
      const ULONG Used = R.Header->DataUsed;
      // Whole frames left in the request: 512 bytes used, 4 per frame and an offset of 128 leave
      // 96. The min keeps the unsigned subtraction from wrapping when the offset is beyond the
      // used size.
      const int Left = int((Used - std::min(Used, FOffset)) / ULONG(Align));
      const int Run = std::min(Left, Frames - K);
      const auto* Src = static_cast<const uint8_t*>(R.Header->Data) + FOffset;
      // 16-bit samples are signed and little-endian: bytes 00 C0 are -16384 and give -0.5. 8-bit
      // samples are unsigned around 128, so 192 gives 0.5. The source steps by the pin's block
      // size and the target by the output's channel count, which may differ.
      for (int F = 0; F < Run; ++F, Src += Align)
        for (int C = 0; C < std::min(Channels, Own); ++C) {
          const uint8_t* S = Src + C * Bytes;
          Out[size_t(K + F) * size_t(Channels) + size_t(C)] =
              Bytes == 2 ? float(int16_t(S[0] | S[1] << 8)) / 32768.0f : float(int(S[0]) - 128) / 128.0f;
        }
      K += Run;
      FOffset += ULONG(Run) * ULONG(Align);
      // Less than a whole frame is left, so the request is finished and stray bytes at its end are
      // dropped: 510 bytes at 4 per frame end at offset 508 after 127 frames. A request with no
      // data also finishes here without using a frame, so the loop moves past it.
      if (FOffset + ULONG(Align) > Used) {
        // Its last frame goes out with frame FirstFrame + K.
        R.EndFrame = FirstFrame + uint64_t(K);
        ++FRendered;
        FOffset = 0;
      }
    }
  }

  // After each pass: the requests whose last frame has played.
  void Ticked(uint64_t Played) override {
    // Stored without FLock and read by PositionNow, which is why the field is atomic.
    FPlayedFrames = Played;
    // Takes one request per round, so FLock is free while its completion routine runs. The routine
    // may queue another request on this pin, and that would deadlock if the lock were held.
    for (;;) {
      TRequest Done;
      {
        std::lock_guard<std::mutex> G(FLock);
        // EndFrame is meaningful only for rendered requests, so FRendered is checked first. A
        // request that starts at frame 1000 and has 128 frames ends at 1128 and completes once
        // Played reaches 1128; later requests end no earlier, so the search can stop at the first
        // unfinished one.
        if (FRendered == 0 || FQueue[FHead].EndFrame > Played) return;
        // Copied out because the slot can be filled again by Queue as soon as the lock is
        // released.
        Done = FQueue[FHead];
        FHead = (FHead + 1) % Capacity;
        --FCount;
        --FRendered;
        FPlayed += Done.Header->DataUsed;
      }
      mmkernel::TIrqlScope Level(DISPATCH_LEVEL);
      Complete(Done, STATUS_SUCCESS);
    }
  }

 private:
  // Frames of each output period: a request's worth, so that a few queued requests keep the
  // device fed.
  static constexpr ULONG RequestFrames = 128;
  // Slots in the request ring. With requests of 128 frames a full ring holds 32768 frames, about
  // 0.68 seconds at 48000 Hz; beyond that Queue refuses.
  static constexpr int Capacity = 256;

  // The pointers belong to whoever queued the request. StartFrame is set when rendering of it
  // begins and EndFrame, the frame just after its last one, when rendering is done.
  struct TRequest {
    KSSTREAM_HEADER* Header = nullptr;
    PIO_COMPLETION_ROUTINE Routine = nullptr;
    PVOID Context = nullptr;
    ULONG Invoke = 0;
    IO_STATUS_BLOCK* Io = nullptr;
    uint64_t StartFrame = 0;
    uint64_t EndFrame = 0;
  };

  // The IRP lives on this stack frame, so a completion routine may use it only until it returns.
  // DataUsed is read and the status block is filled before the routine runs, since the routine may
  // release or reuse the header.
  static void Complete(const TRequest& R, NTSTATUS Status) {
    IRP Irp{};
    Irp.IoStatus.Status = Status;
    Irp.IoStatus.Information = NT_SUCCESS(Status) ? R.Header->DataUsed : 0;
    if (R.Io) *R.Io = Irp.IoStatus;
    const ULONG When = Status == STATUS_SUCCESS     ? KsInvokeOnSuccess
                       : Status == STATUS_CANCELLED ? KsInvokeOnCancel
                                                    : KsInvokeOnError;
    // A request whose flags do not ask for this outcome ends without a call, and only the status
    // block shows its result.
    if (R.Routine && (R.Invoke & When)) R.Routine(nullptr, &Irp, R.Context);
  }

  // Offsets are in bytes since the last stop: what has finished playing and what has been queued.
  KSAUDIO_POSITION PositionNow() {
    std::lock_guard<std::mutex> G(FLock);
    KSAUDIO_POSITION P{FPlayed, FWritten};
    // The request playing now counts with the frames of it already played.
    if (FCount > 0 && (FRendered > 0 || FOffset > 0)) {
      const TRequest& R = FQueue[FHead];
      const uint64_t Played = FPlayedFrames.load();
      // With StartFrame 1000, 1050 frames played and 4 bytes per frame, 200 bytes of the head
      // request count as played. The min caps this at its data size, as the clock may pass its end
      // before Ticked takes it off the queue.
      if (Played > R.StartFrame)
        P.PlayOffset += std::min<uint64_t>((Played - R.StartFrame) * FFormat.nBlockAlign, R.Header->DataUsed);
    }
    return P;
  }

  const TOutputDeviceInfo FDevice;
  const WAVEFORMATEX FFormat;
  // Guards the state, the output pointer, the queue with its counters and offset, and the byte
  // positions. It is not recursive, so it must be free when completion routines run and when the
  // output is destroyed.
  std::mutex FLock;
  ULONG FState = KSSTATE_STOP;
  std::unique_ptr<TSoundOutput> FOutput;
  TRequest FQueue[Capacity];
  // From FHead on, the first FRendered slots wait to be played and the rest, up to FCount, wait to
  // be rendered, so FRendered never exceeds FCount. Ticked takes from the front and lowers both
  // counters together.
  int FHead = 0, FCount = 0, FRendered = 0;
  ULONG FOffset = 0;  // bytes of the request being rendered
  uint64_t FPlayed = 0, FWritten = 0;
  std::atomic<uint64_t> FPlayedFrames{0};
};

// Serves as a render filter or as the system-audio filter, chosen by the Render flag. Both fields
// are fixed at construction, so requests can run at the same time without a lock.
class TKsFilterObject : public TDeviceObject {
 public:
  TKsFilterObject(bool Render, const TOutputDeviceInfo& Device) : FRender(Render), FDevice(Device) {}

  BOOL Control(DWORD Code, const void* In, DWORD InSize, void* Out, DWORD OutSize, DWORD& Returned,
               DWORD& Error) override {
    Returned = 0;
    if (Code != IOCTL_KS_PROPERTY) return (Error = ERROR_INVALID_FUNCTION), FALSE;
    if (InSize < sizeof(KSPROPERTY)) return (Error = ERROR_INVALID_PARAMETER), FALSE;
    KSPROPERTY P;
    std::memcpy(&P, In, sizeof(P));
    const bool Set = P.Flags & KSPROPERTY_TYPE_SET;
    if (SameGuid(P.Set, KSPROPSETID_Pin)) {
      if (Set) return (Error = ERROR_INVALID_FUNCTION), FALSE;
      // The number of pins concerns the filter itself, so it is answered from the plain 24-byte
      // request, before the larger pin request is demanded.
      if (P.Id == KSPROPERTY_PIN_CTYPES) return AnswerULong(FRender ? 1 : 0, Out, OutSize, Returned, Error);
      if (InSize < sizeof(KSP_PIN)) return (Error = ERROR_INVALID_PARAMETER), FALSE;
      KSP_PIN Pin;
      std::memcpy(&Pin, In, sizeof(Pin));
      // Pin 0 of a render filter is the only pin there is; the system-audio filter reports none,
      // so pin requests to it end here.
      if (!FRender || Pin.PinId != 0) return (Error = ERROR_NOT_FOUND), FALSE;
      // The ranges offered by the caller follow the pin request in the input buffer. InSize was
      // checked above, so the subtraction cannot wrap.
      if (P.Id == KSPROPERTY_PIN_DATAINTERSECTION)
        return Intersect(static_cast<const uint8_t*>(In) + sizeof(KSP_PIN), InSize - DWORD(sizeof(KSP_PIN)), Out,
                         OutSize, Returned, Error);
      return PinProperty(P.Id, Out, OutSize, Returned, Error);
    }
    if (SameGuid(P.Set, KSPROPSETID_Topology)) {
      // No nodes, categories or connections are described.
      if (Set) return (Error = ERROR_INVALID_FUNCTION), FALSE;
      if (P.Id >= 1 && P.Id <= 3) return AnswerItems({}, Out, OutSize, Returned, Error);
      return (Error = ERROR_NOT_FOUND), FALSE;
    }
    if (SameGuid(P.Set, KSPROPSETID_Sysaudio) && !FRender) {
      if (P.Id == KSPROPERTY_SYSAUDIO_DEVICE_COUNT && !Set) return AnswerULong(0, Out, OutSize, Returned, Error);
      // No device to select or to name.
      return (Error = ERROR_INVALID_PARAMETER), FALSE;
    }
    // Tells a known set without properties here apart from an unknown set, although StatusOf later
    // turns both errors into the same status.
    if (SameGuid(P.Set, KSPROPSETID_Audio)) return (Error = ERROR_NOT_FOUND), FALSE;
    return (Error = ERROR_SET_NOT_FOUND), FALSE;
  }

  // Whether a pin connection asks for what the device opens.
  bool Accepts(const KSPIN_CONNECT& C, const KSDATAFORMAT_WAVEFORMATEX& F) const {
    if (!FRender || C.PinId != 0) return false;
    if (!SameGuid(C.Interface.Set, KSINTERFACESETID_Standard) || C.Interface.Id != KSINTERFACE_STANDARD_STREAMING)
      return false;
    if (!SameGuid(C.Medium.Set, KSMEDIUMSETID_Standard)) return false;
    if (!SameGuid(F.DataFormat.MajorFormat, KSDATAFORMAT_TYPE_AUDIO) ||
        !SameGuid(F.DataFormat.SubFormat, KSDATAFORMAT_SUBTYPE_PCM) ||
        !SameGuid(F.DataFormat.Specifier, KSDATAFORMAT_SPECIFIER_WAVEFORMATEX))
      return false;
    WAVEFORMATEX W{};
    // The wave format is stored as 18 raw bytes, so it is copied into a real structure before its
    // fields are read.
    std::memcpy(&W, F.WaveFormatEx, sizeof(F.WaveFormatEx));
    const KSDATARANGE_AUDIO R = Range();
    return W.nChannels >= 1 && W.nChannels <= R.MaximumChannels && W.wBitsPerSample >= R.MinimumBitsPerSample &&
           W.wBitsPerSample <= R.MaximumBitsPerSample && W.nSamplesPerSec >= R.MinimumSampleFrequency &&
           W.nSamplesPerSec <= R.MaximumSampleFrequency;
  }

  const TOutputDeviceInfo& Device() const { return FDevice; }

 private:
  // The one description of what the pin takes. The data range answer, Accepts and Intersect all
  // use it, so what is advertised and what is accepted cannot drift apart.
  KSDATARANGE_AUDIO Range() const {
    KSDATARANGE_AUDIO R{};
    R.DataRange.FormatSize = sizeof(KSDATARANGE_AUDIO);
    R.DataRange.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    R.DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    R.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    // A device that reports no channels is still offered as mono, so the range is never empty.
    R.MaximumChannels = ULONG(std::max(1, FDevice.MaxChannels));
    R.MinimumBitsPerSample = 8;
    R.MaximumBitsPerSample = 16;
    RatesOf(FDevice, R.MinimumSampleFrequency, R.MaximumSampleFrequency);
    return R;
  }

  // The data intersection: the first of the offered audio ranges that meets the pin's own gives
  // a PCM format within both, at the offered range's most channels, bits and rate.
  BOOL Intersect(const uint8_t* List, DWORD Size, void* Out, DWORD OutSize, DWORD& Returned, DWORD& Error) const {
    KSMULTIPLE_ITEM H{};
    if (Size < sizeof(H)) return (Error = ERROR_INVALID_PARAMETER), FALSE;
    std::memcpy(&H, List, sizeof(H));
    // The list may not claim more than the caller passed in; from here on H.Size is the limit for
    // reading items.
    if (H.Size > Size) return (Error = ERROR_INVALID_PARAMETER), FALSE;
    const KSDATARANGE_AUDIO Own = Range();
    ULONG At = sizeof(H);
    for (ULONG K = 0; K < H.Count && At + sizeof(KSDATARANGE) <= H.Size; ++K) {
      KSDATARANGE_AUDIO R{};
      std::memcpy(&R.DataRange, List + At, sizeof(KSDATARANGE));
      // An item counts for at least 64 bytes, so a FormatSize of 0 cannot hold the loop on the
      // same item.
      const ULONG Item = std::max<ULONG>(R.DataRange.FormatSize, sizeof(KSDATARANGE));
      // The audio fields are read only if the item claims them and they lie within the list.
      // Otherwise they stay zero, and the channel count of 0 rules the item out below.
      if (Item >= sizeof(R) && At + sizeof(R) <= H.Size) std::memcpy(&R, List + At, sizeof(R));
      At += KsAlign(Item);
      if (Item < sizeof(R) || !SameGuid(R.DataRange.MajorFormat, KSDATAFORMAT_TYPE_AUDIO) ||
          !SameGuid(R.DataRange.SubFormat, KSDATAFORMAT_SUBTYPE_PCM))
        continue;
      // An offer of up to 8 channels, 16 to 24 bits and 44100 to 96000 Hz against a stereo device
      // of 8 to 16 bits and 1000 to 192000 Hz gives 2 channels, 16 bits and 96000 Hz. Each maximum
      // must still reach the higher of the two minimums, or the ranges do not overlap.
      const ULONG Channels = std::min(R.MaximumChannels, Own.MaximumChannels);
      const ULONG Bits = std::min(R.MaximumBitsPerSample, Own.MaximumBitsPerSample);
      const ULONG Rate = std::min(R.MaximumSampleFrequency, Own.MaximumSampleFrequency);
      if (Channels == 0 || Bits < std::max(R.MinimumBitsPerSample, Own.MinimumBitsPerSample) ||
          Rate < std::max(R.MinimumSampleFrequency, Own.MinimumSampleFrequency))
        continue;
      KSDATAFORMAT_WAVEFORMATEX F{};
      F.DataFormat = Own.DataRange;
      F.DataFormat.FormatSize = sizeof(F);
      WAVEFORMATEX W{};
      W.wFormatTag = WAVE_FORMAT_PCM;
      W.nChannels = WORD(Channels);
      W.nSamplesPerSec = Rate;
      W.wBitsPerSample = WORD(Bits / 8 * 8);
      // For 2 channels of 16 bits this is 4 bytes per frame, and at 96000 Hz the line below gives
      // 384000 bytes per second.
      W.nBlockAlign = WORD(W.nChannels * W.wBitsPerSample / 8);
      W.nAvgBytesPerSec = W.nSamplesPerSec * W.nBlockAlign;
      std::memcpy(F.WaveFormatEx, &W, sizeof(F.WaveFormatEx));
      return Answer(&F, sizeof(F), Out, OutSize, Returned, Error);
    }
    return (Error = ERROR_NO_MATCH), FALSE;
  }

  BOOL PinProperty(ULONG Id, void* Out, DWORD OutSize, DWORD& Returned, DWORD& Error) const {
    switch (Id) {
      case KSPROPERTY_PIN_DATAFLOW: return AnswerULong(KSPIN_DATAFLOW_IN, Out, OutSize, Returned, Error);
      case KSPROPERTY_PIN_COMMUNICATION: return AnswerULong(KSPIN_COMMUNICATION_SINK, Out, OutSize, Returned, Error);
      case KSPROPERTY_PIN_CATEGORY: return Answer(&GUID_NULL, sizeof(GUID), Out, OutSize, Returned, Error);
      case KSPROPERTY_PIN_INTERFACES:
        return AnswerItems({Bytes(KSPIN_INTERFACE{KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_STREAMING, 0})}, Out,
                           OutSize, Returned, Error);
      case KSPROPERTY_PIN_MEDIUMS:
        return AnswerItems({Bytes(KSPIN_MEDIUM{KSMEDIUMSETID_Standard, KSMEDIUM_TYPE_ANYINSTANCE, 0})}, Out, OutSize,
                           Returned, Error);
      case KSPROPERTY_PIN_DATARANGES: return AnswerItems({Bytes(Range())}, Out, OutSize, Returned, Error);
      default: Error = ERROR_NOT_FOUND; return FALSE;
    }
  }

  const bool FRender;
  const TOutputDeviceInfo FDevice;
};

// Lists the devices anew and compares complete paths without regard to case, as Windows does for
// device names. The filter takes its own copy of the device's description.
std::shared_ptr<TDeviceObject> OpenRender(const std::string& Path, DWORD& Error) {
  const std::vector<TOutputDeviceInfo> Devices = OutputDevices();
  for (size_t I = 0; I < Devices.size(); ++I)
    if (strcasecmp(Path.c_str(), RenderPath(I).c_str()) == 0)
      return std::make_shared<TKsFilterObject>(true, Devices[I]);
  Error = ERROR_FILE_NOT_FOUND;
  return nullptr;
}

std::shared_ptr<TDeviceObject> OpenSystem(const std::string& Path, DWORD& Error) {
  if (strcasecmp(Path.c_str(), SysAudioPath) == 0) return std::make_shared<TKsFilterObject>(false, TOutputDeviceInfo{});
  Error = ERROR_FILE_NOT_FOUND;
  return nullptr;
}

// Runs while the program's static objects are set up, so both path prefixes are registered without
// a call from elsewhere.
const bool Registered = [] {
  RegisterDeviceNamespace(RenderPrefix, &OpenRender);
  RegisterDeviceNamespace("\\\\?\\root#system#", &OpenSystem);
  return true;
}();

}  // namespace

namespace ksuser {

DWORD KsCreatePin(HANDLE FilterHandle, const KSPIN_CONNECT* Connect, DWORD, HANDLE* ConnectionHandle) {
  // Set before the checks, so a failed call leaves an invalid handle rather than an old value.
  if (ConnectionHandle) *ConnectionHandle = INVALID_HANDLE_VALUE;
  if (!Connect || !ConnectionHandle) return ERROR_INVALID_PARAMETER;
  auto Filter = ReferenceHandleAs<TKsFilterObject>(FilterHandle);
  if (!Filter) return ERROR_INVALID_HANDLE;
  // The data format follows the connection record.
  KSDATAFORMAT_WAVEFORMATEX Format;
  // The caller must pass one block: the connection record with the 84-byte format directly behind
  // it. Nothing in the record states its length, so this is a precondition and not a check.
  std::memcpy(&Format, Connect + 1, sizeof(Format));
  if (!Filter->Accepts(*Connect, Format)) return ERROR_NO_MATCH;
  WAVEFORMATEX W{};
  std::memcpy(&W, Format.WaveFormatEx, sizeof(Format.WaveFormatEx));
  *ConnectionHandle = CreateHandle(std::make_shared<TKsPinObject>(Filter->Device(), W));
  return ERROR_SUCCESS;
}

}  // namespace ksuser

namespace setupapi {

HDEVINFO SetupDiGetClassDevsA(const GUID* ClassGuid, LPCSTR, HWND, DWORD Flags) {
  // Only the lists of device interfaces of one category are offered.
  if (!ClassGuid || !(Flags & DIGCF_DEVICEINTERFACE) || (Flags & DIGCF_ALLCLASSES)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto Set = std::make_shared<TDeviceInfoSet>();
  Set->Category = *ClassGuid;
  Set->Interfaces = ListInterfaces(*ClassGuid);
  return CreateHandle(Set);
}

// Checking the type first means that a handle of another kind is refused instead of being closed.
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) {
  if (!SetOf(DeviceInfoSet)) return Fail(ERROR_INVALID_HANDLE);
  return CloseHandle(DeviceInfoSet);
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, SP_DEVINFO_DATA*, const GUID* InterfaceClassGuid,
                                 DWORD MemberIndex, SP_DEVICE_INTERFACE_DATA* Data) {
  auto Set = SetOf(DeviceInfoSet);
  if (!Set) return Fail(ERROR_INVALID_HANDLE);
  if (!InterfaceClassGuid || !Data || Data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA))
    return Fail(ERROR_INVALID_PARAMETER);
  // A category other than the set's own looks like the end of the list, which ends a caller's
  // enumeration loop normally.
  if (!SameGuid(*InterfaceClassGuid, Set->Category) || MemberIndex >= Set->Interfaces.size())
    return Fail(DWORD(ERROR_NO_MORE_ITEMS));
  Data->InterfaceClassGuid = Set->Category;
  Data->Flags = SPINT_ACTIVE;
  // The position is stored plus one, so a record that was only zeroed is not mistaken for the
  // first entry; InterfaceOf takes the one off again.
  Data->Reserved = MemberIndex + 1;
  return TRUE;
}

namespace {

// The result points into the set's list, so the caller has to hold its reference to the set while
// using it.
const TInterface* InterfaceOf(const TDeviceInfoSet& Set, const SP_DEVICE_INTERFACE_DATA* Data) {
  if (!Data || Data->Reserved < 1 || Data->Reserved > Set.Interfaces.size()) return nullptr;
  return &Set.Interfaces[Data->Reserved - 1];
}

}  // namespace

BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO DeviceInfoSet, SP_DEVICE_INTERFACE_DATA* Data,
                                      SP_DEVICE_INTERFACE_DETAIL_DATA_A* Detail, DWORD DetailSize, DWORD* RequiredSize,
                                      SP_DEVINFO_DATA* DeviceInfoData) {
  auto Set = SetOf(DeviceInfoSet);
  if (!Set) return Fail(ERROR_INVALID_HANDLE);
  const TInterface* I = InterfaceOf(*Set, Data);
  if (!I) return Fail(ERROR_INVALID_PARAMETER);
  const DWORD Need = DWORD(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + I->Path.size() + 1);
  // The size and the device record are filled in before the detail buffer is examined, so a call
  // that only asks for the size gets both.
  if (RequiredSize) *RequiredSize = Need;
  if (DeviceInfoData) {
    if (DeviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA)) return Fail(ERROR_INVALID_USER_BUFFER);
    DeviceInfoData->ClassGuid = GUID_DEVCLASS_MEDIA;
    DeviceInfoData->DevInst = DWORD(Data->Reserved);
    DeviceInfoData->Reserved = Data->Reserved;
  }
  // No buffer and a size of 0 is the usual first call to learn the size; no buffer with a size is
  // a wrong call.
  if (!Detail) return Fail(DetailSize ? ERROR_INVALID_PARAMETER : ERROR_INSUFFICIENT_BUFFER);
  // This field holds the size of the fixed structure, not of the buffer: a 4-byte field and one
  // character make 5 when packed and 8 with 64-bit padding, and both kinds of caller are accepted.
  if (Detail->cbSize != 5 && Detail->cbSize != 8) return Fail(ERROR_INVALID_USER_BUFFER);
  if (DetailSize < Need) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(Detail->DevicePath, I->Path.c_str(), I->Path.size() + 1);
  return TRUE;
}

HKEY SetupDiOpenDeviceInterfaceRegKey(HDEVINFO DeviceInfoSet, SP_DEVICE_INTERFACE_DATA* Data, DWORD,
                                      REGSAM DesiredAccess) {
  // Failure is reported as INVALID_HANDLE_VALUE and not as a null key, so callers must compare
  // with that.
  HKEY Bad = reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE);
  auto Set = SetOf(DeviceInfoSet);
  if (!Set) return SetLastError(ERROR_INVALID_HANDLE), Bad;
  const TInterface* I = InterfaceOf(*Set, Data);
  if (!I) return SetLastError(ERROR_INVALID_PARAMETER), Bad;
  HKEY Key = nullptr;
  const LONG R = RegOpenKeyEx(HKEY_LOCAL_MACHINE, InterfaceKey(*I).c_str(), 0, DesiredAccess, &Key);
  if (R != ERROR_SUCCESS) return SetLastError(DWORD(R)), Bad;
  return Key;
}

BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO DeviceInfoSet, SP_DEVINFO_DATA* DeviceInfoData, DWORD Property,
                                       DWORD* PropertyRegDataType, BYTE* Buffer, DWORD BufferSize,
                                       DWORD* RequiredSize) {
  auto Set = SetOf(DeviceInfoSet);
  if (!Set) return Fail(ERROR_INVALID_HANDLE);
  if (!DeviceInfoData || DeviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA) || DeviceInfoData->Reserved < 1 ||
      DeviceInfoData->Reserved > Set->Interfaces.size())
    return Fail(ERROR_INVALID_PARAMETER);
  const TInterface& I = Set->Interfaces[DeviceInfoData->Reserved - 1];
  std::string Value;
  switch (Property) {
    case SPDRP_SERVICE: Value = I.Service; break;
    case SPDRP_DRIVER: Value = I.DriverKey; break;
    case SPDRP_DEVICEDESC:
    case SPDRP_FRIENDLYNAME: Value = I.FriendlyName; break;
    default: return Fail(ERROR_INVALID_DATA);
  }
  const DWORD Need = DWORD(Value.size() + 1);
  // Type and size are given before the buffer is checked, so a call without a buffer can be used
  // to learn them.
  if (PropertyRegDataType) *PropertyRegDataType = REG_SZ;
  if (RequiredSize) *RequiredSize = Need;
  if (!Buffer || BufferSize < Need) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(Buffer, Value.c_str(), Need);
  return TRUE;
}

BOOL SetupDiGetDeviceInterfaceAlias(HDEVINFO DeviceInfoSet, SP_DEVICE_INTERFACE_DATA* Data, const GUID* AliasGuid,
                                    SP_DEVICE_INTERFACE_DATA* Alias) {
  auto Set = SetOf(DeviceInfoSet);
  if (!Set) return Fail(ERROR_INVALID_HANDLE);
  const TInterface* I = InterfaceOf(*Set, Data);
  if (!I || !AliasGuid || !Alias || Alias->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA))
    return Fail(ERROR_INVALID_PARAMETER);
  // A render filter is also an audio filter; nothing else has an alias.
  const bool Has = I->Render && (SameGuid(*AliasGuid, KSCATEGORY_RENDER) || SameGuid(*AliasGuid, KSCATEGORY_AUDIO));
  if (!Has) return Fail(ERROR_NO_SUCH_INTERFACE_DEVICE);
  Alias->InterfaceClassGuid = *AliasGuid;
  Alias->Flags = SPINT_ACTIVE;
  // The alias keeps the position and changes only the category, so with the same set it leads to
  // the same entry.
  Alias->Reserved = Data->Reserved;
  return TRUE;
}

}  // namespace setupapi

// --- the kernel's side --------------------------------------------------------------------------

namespace mmkernel {

// Pairs the name a driver uses for each render interface with its registry key. Going through
// ListInterfaces also writes the values under those keys, so they exist by the time a driver reads
// them.
std::vector<std::pair<std::string, std::string>> KsInterfaceLinks(const GUID& Class) {
  std::vector<std::pair<std::string, std::string>> Links;
  for (const TInterface& I : ListInterfaces(Class)) {
    if (!I.Render) continue;
    // "\\?\..." as a driver names it: "\??\...".
    Links.emplace_back("\\??\\" + I.Path.substr(4), InterfaceKey(I));
  }
  return Links;
}

}  // namespace mmkernel

namespace {

// A filter or pin as a file object of the kernel: the object behind its handle, kept while
// referenced.
struct TKsFileObject {
  // Drivers hold a pointer to this member; its FsContext points back to the whole box, which is
  // how BoxOf finds it.
  FILE_OBJECT File{};
  std::shared_ptr<TDeviceObject> Object;
  std::atomic<int> References{1};
};

// Valid only for file objects made by ObReferenceObjectByHandle, which sets FsContext; a null
// pointer gives null.
TKsFileObject* BoxOf(FILE_OBJECT* F) { return F ? static_cast<TKsFileObject*>(F->FsContext) : nullptr; }

// Turns the Win32 codes that the property answers and KsCreatePin use into kernel statuses. Codes
// without a case, such as ERROR_INVALID_FUNCTION for a foreign control code, become
// STATUS_UNSUCCESSFUL.
NTSTATUS StatusOf(DWORD Error) {
  switch (Error) {
    case DWORD(ERROR_MORE_DATA): return STATUS_BUFFER_OVERFLOW;
    case ERROR_INSUFFICIENT_BUFFER: return STATUS_BUFFER_TOO_SMALL;
    case ERROR_NOT_FOUND:
    case ERROR_SET_NOT_FOUND: return STATUS_NOT_FOUND;
    case ERROR_NO_MATCH: return STATUS_NO_MATCH;
    case ERROR_INVALID_PARAMETER: return STATUS_INVALID_PARAMETER;
    case ERROR_INVALID_HANDLE: return STATUS_INVALID_HANDLE;
    case ERROR_NOT_READY: return STATUS_INVALID_DEVICE_STATE;
    default: return STATUS_UNSUCCESSFUL;
  }
}

}  // namespace

// Each call makes a new box with one reference, so two calls for one handle give two file objects,
// each needing its own ObDereferenceObject. The box shares ownership of the filter or pin, which
// therefore lives on after its handle is closed.
NTSTATUS ObReferenceObjectByHandle(HANDLE Handle, ACCESS_MASK, PVOID, KPROCESSOR_MODE, PVOID* Object, PVOID) {
  if (!Object) return STATUS_INVALID_PARAMETER;
  *Object = nullptr;
  const HANDLE User = NtkDeviceHandleOf(Handle);
  auto Device = User ? ReferenceHandleAs<TDeviceObject>(User) : nullptr;
  if (!Device) return STATUS_OBJECT_TYPE_MISMATCH;
  auto* Box = new TKsFileObject;
  Box->File.Type = 5;
  Box->File.Size = CSHORT(sizeof(FILE_OBJECT));
  Box->File.FsContext = Box;
  Box->Object = std::move(Device);
  *Object = &Box->File;
  return STATUS_SUCCESS;
}

// Deleting the box drops its share of the object. If that was the last one, a pin is destroyed
// here, which stops its output and completes queued requests as cancelled.
void ObDereferenceObject(PVOID Object) {
  TKsFileObject* Box = BoxOf(static_cast<FILE_OBJECT*>(Object));
  if (Box && --Box->References == 0) delete Box;
}

DEVICE_OBJECT* IoGetRelatedDeviceObject(FILE_OBJECT* FileObject) {
  return FileObject ? FileObject->DeviceObject : nullptr;
}

NTSTATUS KsSynchronousIoControlDevice(FILE_OBJECT* FileObject, KPROCESSOR_MODE, ULONG IoControl, PVOID InBuffer,
                                      ULONG InSize, PVOID OutBuffer, ULONG OutSize, ULONG* BytesReturned) {
  if (BytesReturned) *BytesReturned = 0;
  TKsFileObject* Box = BoxOf(FileObject);
  if (!Box) return STATUS_INVALID_PARAMETER;
  DWORD Returned = 0, Error = 0;
  const BOOL Ok = Box->Object->Control(IoControl, InBuffer, InSize, OutBuffer, OutSize, Returned, Error);
  // Copied on failure too, because a driver learns the needed size from a call that fails with
  // STATUS_BUFFER_OVERFLOW or STATUS_BUFFER_TOO_SMALL.
  if (BytesReturned) *BytesReturned = Returned;
  return Ok ? STATUS_SUCCESS : StatusOf(Error);
}

// Translates the driver's filter handle to the one the user-mode KsCreatePin knows, lets that do
// the checks and the creation, and wraps the new pin's handle for the driver.
NTSTATUS KsCreatePin(HANDLE FilterHandle, KSPIN_CONNECT* Connect, ACCESS_MASK DesiredAccess, HANDLE* ConnectionHandle) {
  MM_VERIFY_PASSIVE("KsCreatePin");
  if (!ConnectionHandle) return STATUS_INVALID_PARAMETER;
  *ConnectionHandle = nullptr;
  const HANDLE User = NtkDeviceHandleOf(FilterHandle);
  if (!User) return STATUS_INVALID_HANDLE;
  HANDLE Pin = INVALID_HANDLE_VALUE;
  const DWORD R = ksuser::KsCreatePin(User, Connect, DesiredAccess, &Pin);
  if (R != ERROR_SUCCESS) return R == ERROR_NO_MATCH ? STATUS_NO_MATCH : StatusOf(R);
  *ConnectionHandle = mmkernel::WrapDeviceHandle(Pin);
  return STATUS_SUCCESS;
}

NTSTATUS KsStreamIo(FILE_OBJECT* FileObject, KEVENT*, PVOID, PIO_COMPLETION_ROUTINE CompletionRoutine,
                    PVOID CompletionContext, ULONG CompletionInvocationFlags, IO_STATUS_BLOCK* IoStatusBlock,
                    PVOID StreamHeaders, ULONG Length, ULONG Flags, KPROCESSOR_MODE) {
  TKsFileObject* Box = BoxOf(FileObject);
  // The cast also turns away file objects of filters, which have no stream to write to.
  auto* Pin = Box ? dynamic_cast<TKsPinObject*>(Box->Object.get()) : nullptr;
  if (!Pin || !StreamHeaders || Flags != KSSTREAM_WRITE || Length < sizeof(KSSTREAM_HEADER))
    return STATUS_INVALID_PARAMETER;
  auto* H = static_cast<KSSTREAM_HEADER*>(StreamHeaders);
  NTSTATUS Status = STATUS_PENDING;
  // Each header becomes a request of its own with the same routine, context and status block, so
  // one call can lead to several completions. The loop ends at the first refusal and returns its
  // status, while headers queued before it stay queued and still complete. Bytes after the last
  // whole header are ignored.
  for (ULONG K = 0; K < Length / sizeof(KSSTREAM_HEADER) && Status == STATUS_PENDING; ++K)
    Status = Pin->Queue(H + K, CompletionRoutine, CompletionContext, CompletionInvocationFlags, IoStatusBlock);
  return Status;
}
