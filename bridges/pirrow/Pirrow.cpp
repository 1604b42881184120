// Pirrow: the installed ASIO drivers behind plain C functions. A bridge handle holds one
// driver object; every forwarding export passes its arguments on unchanged and returns the
// driver's result, or fills its outputs and returns -1000 without a driver. ASIOConvert
// splits interleaved 16-bit stereo into the two channel buffers in the driver's type.
#include <cstring>
#include <new>

#include "DriverList.h"
#include "asio/Asio.h"

#define PIRROW_API extern "C" __attribute__((visibility("default")))

namespace {

// Also the answer to an index without an entry, a null output or a text that does not fit, so the
// code alone does not tell these cases apart.
constexpr int32_t NoDriver = ASIOErrNotPresent;

// Built on the first call and kept for the life of the process. All handles share its entries,
// including each entry's Object.
bridges::TDriverList& Drivers() {
  static bridges::TDriverList List("software\\asio");
  return List;
}

// Driver stays null until ASIOLoad succeeds, and Index means something only while Driver is set.
struct TASIOBridgeHandle {
  IASIO* Driver;  // counted: the handle's own reference
  int32_t Index;
};

// Folds a null handle and a handle without a driver into one null, so a non-null result also
// proves that H may be dereferenced.
IASIO* DriverOf(TASIOBridgeHandle* H) { return H ? H->Driver : nullptr; }

}  // namespace

PIRROW_API int32_t ASIOGetNumDevs() { return int32_t(Drivers().Entries().size()); }

PIRROW_API int32_t ASIOGetKeyName(int32_t Index, char* Buffer, int32_t Size) {
  const bridges::TDriverEntry* E = Drivers().Entry(Index);
  return E && bridges::CopyWhole(E->KeyName, Buffer, Size) ? 0 : NoDriver;
}

PIRROW_API int32_t ASIOGetDriverName(int32_t Index, char* Buffer, int32_t Size) {
  const bridges::TDriverEntry* E = Drivers().Entry(Index);
  if (!E || !Buffer || Size <= 0) return NoDriver;
  if (bridges::CopyWhole(E->DriverName, Buffer, Size)) return 0;
  // The dots and the terminator need 4 bytes. A smaller Size would make Size - 4 negative, which
  // turns into a huge size_t.
  if (Size < 4) return NoDriver;
  // With Size 10 at most 6 bytes of the name are kept; three dots and the terminator fill the
  // rest. With Size 4 only the dots remain.
  const std::string Cut = bridges::CutAtCharacter(E->DriverName, size_t(Size - 4)) + "...";
  std::memcpy(Buffer, Cut.c_str(), Cut.size() + 1);
  return 0;
}

PIRROW_API int32_t ASIOGetDriverPath(int32_t Index, char* Buffer, int32_t Size) {
  const bridges::TDriverEntry* E = Drivers().Entry(Index);
  if (!E || !Buffer || Size <= 0) return NoDriver;
  if (bridges::CopyWhole(E->ServerPath, Buffer, Size)) return 0;
  // Unlike the driver name, a path is not shortened: the caller gets an empty text and the failure
  // code. Size is at least 1 here, so the byte exists.
  Buffer[0] = '\0';
  return NoDriver;
}

PIRROW_API int32_t ASIOGetDriverCLSID(int32_t Index, CLSID* Clsid) {
  const bridges::TDriverEntry* E = Drivers().Entry(Index);
  if (!E || !Clsid) return NoDriver;
  *Clsid = E->ClassId;
  return 0;
}

// Undoes ASIOLoad by giving back up to two references, the list entry's and the handle's own. An
// empty handle counts as success.
PIRROW_API int32_t ASIOExit(TASIOBridgeHandle* H) {
  if (!H || !H->Driver) return 0;
  bridges::TDriverEntry* E = Drivers().Entry(H->Index);
  // The entry may have moved on: if handles A and B both load index 2, B's load replaces the
  // entry's object. A's exit then finds another pointer and must release only its own reference.
  if (E && E->Object == H->Driver) {
    E->Object = nullptr;
    H->Driver->Release();
  }
  H->Driver->Release();
  // The null makes a second exit harmless and lets the handle load again.
  H->Driver = nullptr;
  return 0;
}

// The result is 0 in every case. A failed allocation shows only as a null handle, which the other
// exports that take a handle accept.
PIRROW_API int32_t ASIOCreate(TASIOBridgeHandle** Handle) {
  if (Handle) *Handle = new (std::nothrow) TASIOBridgeHandle{nullptr, 0};
  return 0;
}

PIRROW_API int32_t ASIOFree(TASIOBridgeHandle** Handle) {
  if (!Handle || !*Handle) return 0;
  // The driver's references must go first, since the handle holds the only record of them. The
  // caller's pointer is nulled at the end, so freeing twice does nothing.
  ASIOExit(*Handle);
  delete *Handle;
  *Handle = nullptr;
  return 0;
}

PIRROW_API int32_t ASIOLoad(TASIOBridgeHandle* H, int32_t Index) {
  if (!H) return NoDriver;
  // A loaded handle keeps its driver and reports success whatever Index is given; switching
  // drivers takes an ASIOExit first.
  if (H->Driver) return 0;
  bridges::TDriverEntry* E = Drivers().Entry(Index);
  if (!E) return NoDriver;
  // Only the list's reference to an earlier object is dropped. A handle that still uses that
  // object keeps it alive through its own. If the creation below fails, the entry stays empty.
  if (E->Object) {
    E->Object->Release();
    E->Object = nullptr;
  }
  IASIO* Driver = nullptr;
  // The driver's interface id is its class id.
  if (CoCreateInstance(E->ClassId, nullptr, CLSCTX_INPROC_SERVER, E->ClassId, reinterpret_cast<void**>(&Driver)) !=
          S_OK ||
      !Driver)
    return NoDriver;
  // The reference from the creation goes to the list entry and AddRef makes a second one for the
  // handle, matching the two releases in ASIOExit.
  E->Object = Driver;
  Driver->AddRef();
  H->Driver = Driver;
  H->Index = Index;
  return 0;
}

PIRROW_API int32_t ASIOInit(TASIOBridgeHandle* H, TASIODriverInfo* Info) {
  // The defaults come first, so a call without a driver still returns a version and a name. When
  // Init fails, they stay beside the driver's error text.
  if (Info) {
    Info->DriverVersion = 0;
    std::strcpy(Info->Name, "No ASIO Driver");
  }
  IASIO* D = DriverOf(H);
  if (!D || !Info) return NoDriver;
  // The driver's Init answers non-zero for success, the reverse of this export's 0.
  if (D->Init(Info->SystemReference)) {
    std::strcpy(Info->ErrorMessage, "No ASIO Driver Error");
    // The driver writes into a zeroed local buffer whose last byte is then forced to 0, so the
    // name handed on ends within 32 bytes. The error text below is treated the same way with 124.
    char Name[32] = "";
    D->GetDriverName(Name);
    Name[31] = '\0';
    std::memcpy(Info->Name, Name, sizeof(Name));
    Info->DriverVersion = D->GetDriverVersion();
    return 0;
  }
  char Text[124] = "";
  D->GetErrorMessage(Text);
  Text[123] = '\0';
  std::memcpy(Info->ErrorMessage, Text, sizeof(Text));
  return NoDriver;
}

PIRROW_API int32_t ASIOStart(TASIOBridgeHandle* H) { return DriverOf(H) ? H->Driver->Start() : NoDriver; }
PIRROW_API int32_t ASIOStop(TASIOBridgeHandle* H) { return DriverOf(H) ? H->Driver->Stop() : NoDriver; }

PIRROW_API int32_t ASIOGetChannels(TASIOBridgeHandle* H, int32_t* Inputs, int32_t* Outputs) {
  if (DriverOf(H)) return H->Driver->GetChannels(Inputs, Outputs);
  if (Inputs) *Inputs = 0;
  if (Outputs) *Outputs = 0;
  return NoDriver;
}

PIRROW_API int32_t ASIOGetLatencies(TASIOBridgeHandle* H, int32_t* Input, int32_t* Output) {
  if (DriverOf(H)) return H->Driver->GetLatencies(Input, Output);
  if (Input) *Input = 0;
  if (Output) *Output = 0;
  return NoDriver;
}

PIRROW_API int32_t ASIOGetBufferSize(TASIOBridgeHandle* H, int32_t* Minimum, int32_t* Maximum, int32_t* Preferred,
                                     int32_t* Granularity) {
  if (DriverOf(H)) return H->Driver->GetBufferSize(Minimum, Maximum, Preferred, Granularity);
  for (int32_t* P : {Minimum, Maximum, Preferred, Granularity})
    if (P) *P = 0;
  return NoDriver;
}

PIRROW_API int32_t ASIOCanSampleRate(TASIOBridgeHandle* H, double Rate) {
  return DriverOf(H) ? H->Driver->CanSampleRate(Rate) : NoDriver;
}
// Without a driver Rate is left unwritten, so the result must be tested before it is read.
PIRROW_API int32_t ASIOGetSampleRate(TASIOBridgeHandle* H, double* Rate) {
  return DriverOf(H) ? H->Driver->GetSampleRate(Rate) : NoDriver;
}
PIRROW_API int32_t ASIOSetSampleRate(TASIOBridgeHandle* H, double Rate) {
  return DriverOf(H) ? H->Driver->SetSampleRate(Rate) : NoDriver;
}

PIRROW_API int32_t ASIOGetClockSources(TASIOBridgeHandle* H, TASIOClockSource* Clocks, int32_t* Count) {
  if (DriverOf(H)) return H->Driver->GetClockSources(Clocks, Count);
  if (Count) *Count = 0;
  return NoDriver;
}
PIRROW_API int32_t ASIOSetClockSource(TASIOBridgeHandle* H, int32_t Reference) {
  return DriverOf(H) ? H->Driver->SetClockSource(Reference) : NoDriver;
}

// As with the sample rate, neither output is written without a driver.
PIRROW_API int32_t ASIOGetSamplePosition(TASIOBridgeHandle* H, TASIOSamples* Position, TASIOSamples* TimeStamp) {
  return DriverOf(H) ? H->Driver->GetSamplePosition(Position, TimeStamp) : NoDriver;
}

PIRROW_API int32_t ASIOGetChannelInfo(TASIOBridgeHandle* H, TASIOChannelInfo* Info) {
  if (DriverOf(H)) return H->Driver->GetChannelInfo(Info);
  if (Info) {
    Info->ChannelGroup = -1;
    Info->SampleType = 0;
    std::strcpy(Info->Name, "None");
  }
  return NoDriver;
}

PIRROW_API int32_t ASIOCreateBuffers(TASIOBridgeHandle* H, TASIOBufferInfo* Infos, int32_t Count, int32_t BufferSize,
                                     TASIOCallbacks* Callbacks) {
  if (DriverOf(H)) return H->Driver->CreateBuffers(Infos, Count, BufferSize, Callbacks);
  // A null Infos or a Count of 0 or less clears nothing. Otherwise both buffer pointers of each
  // entry become null, so no old address is left for the caller to use.
  for (int32_t I = 0; Infos && I < Count; ++I) Infos[I].Buffers[0] = Infos[I].Buffers[1] = nullptr;
  return NoDriver;
}

PIRROW_API int32_t ASIODisposeBuffers(TASIOBridgeHandle* H) {
  return DriverOf(H) ? H->Driver->DisposeBuffers() : NoDriver;
}
PIRROW_API int32_t ASIOControlPanel(TASIOBridgeHandle* H) { return DriverOf(H) ? H->Driver->ControlPanel() : NoDriver; }
PIRROW_API int32_t ASIOFuture(TASIOBridgeHandle* H, int32_t Selector, void* Params) {
  return DriverOf(H) ? H->Driver->Future(Selector, Params) : NoDriver;
}
PIRROW_API int32_t ASIOOutputReady(TASIOBridgeHandle* H) { return DriverOf(H) ? H->Driver->OutputReady() : NoDriver; }

// Source must hold 2 * Frames values, and each output needs Frames times the 2, 3 or 4 bytes of
// the type. An unknown type writes nothing.
PIRROW_API void ASIOConvert(int32_t Type, void* Left, void* Right, const int16_t* Source, int32_t Frames) {
  if (!Left || !Right || !Source) return;
  uint8_t* Out[2] = {static_cast<uint8_t*>(Left), static_cast<uint8_t*>(Right)};
  // The bytes of each type, most significant first for 0-11, least significant first after.
  auto Put = [&](int Side, int32_t S) {
    const uint8_t Hi = uint8_t(uint16_t(S) >> 8), Lo = uint8_t(S);
    // A reference to the side's own write pointer: advancing P moves Out[Side], so the two
    // channels progress independently.
    uint8_t*& P = Out[Side];
    // For the sample 0x1234, type 1 writes 12 34 00 and type 17 writes 00 34 12.
    switch (Type) {
      case 0: P[0] = Hi, P[1] = Lo, P += 2; break;
      case 1: P[0] = Hi, P[1] = Lo, P[2] = 0, P += 3; break;
      case 2: P[0] = Hi, P[1] = Lo, P[2] = 0, P[3] = 0, P += 4; break;
      case 8: P[0] = 0, P[1] = 0, P[2] = Hi, P[3] = Lo, P += 4; break;  // upper bytes 0, not sign-extended
      case 11: P[0] = 0, P[1] = Hi, P[2] = Lo, P[3] = 0, P += 4; break;
      case 16: P[0] = Lo, P[1] = Hi, P += 2; break;
      case 17: P[0] = 0, P[1] = Lo, P[2] = Hi, P += 3; break;
      default: {
        int32_t V;
        switch (Type) {
          // Shifted as unsigned because S may be negative: 0x1234 becomes 0x12340000.
          case 18: V = int32_t(uint32_t(S) << 16); break;
          case 24: V = S; break;
          // Types 24 to 27 keep the sign and scale by 1, 4, 16 and 256. For -32768, type 25 gives
          // -131072, the lowest 18-bit value.
          case 25: V = S * 4; break;
          case 26: V = S * 16; break;
          case 27: V = S * 256; break;
          // Leaves only the lambda; the frame loop runs on without output.
          default: return;
        }
        // Copied bytewise because P need not be aligned for an int32_t. The bytes land in the
        // machine's own order, least significant first on a little-endian one.
        std::memcpy(P, &V, 4);
        P += 4;
      }
    }
  };
  for (int32_t F = 0; F < Frames; ++F) {
    Put(0, Source[2 * F]);
    Put(1, Source[2 * F + 1]);
  }
}
