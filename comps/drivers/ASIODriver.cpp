/*
 * Plays the shared block mixer's output on ASIO cards. A card's callback reaches BufferSwitch with
 * its slot number, which walks the published engine list; each started engine of that slot mixes a
 * block into its accumulator and converts it into the half the card asks for. Calls from the other
 * side enter through the table's slots and go to the shared engine code by way of Kind. Both sides
 * meet in AsioCore, which holds the lock, the engine list and the pass counts. ASIODriverInit has
 * to run first, as it prepares the mixer, the resampler and the device lists.
 */
#include "ASIODriver.h"

#include <cstring>

#include "ASIO.h"
#include "BlockDrv.h"
#include "DrvSlots.h"
#include "Resampler.h"
#include "base/RealTime.h"
#include "core/MMUtils.h"
#include "wave/MMPCMSup.h"

TSoundDriverTable ASIODriverTable{};

namespace {

// Eight slots match the Callbacks array, the limit checked in OpenDevice and the core's fixed
// arrays of pass counts; raise them together.
TBlockDriverCore AsioCore(8);

void BufferSwitch(int32_t Slot, int32_t Index);

// The slot is part of the function's address, so a call without context still tells its card:
// BufferSwitchOn<3> calls BufferSwitch(3, Index).
template <int Slot>
void BufferSwitchOn(int32_t Index, int32_t) {
  BufferSwitch(Slot, Index);
}
// Only the buffer switch matters to the mixer: the driver's other calls are answered empty.
void RateChanged(double) {}
int32_t Message(int32_t, int32_t, void*, double*) { return 0; }
void* TimeInfo(void*, int32_t, int32_t) { return nullptr; }

// The callbacks carry no context: one set per driver slot.
TASIOCallbacks Callbacks[8] = {
    {&BufferSwitchOn<0>, &RateChanged, &Message, &TimeInfo}, {&BufferSwitchOn<1>, &RateChanged, &Message, &TimeInfo},
    {&BufferSwitchOn<2>, &RateChanged, &Message, &TimeInfo}, {&BufferSwitchOn<3>, &RateChanged, &Message, &TimeInfo},
    {&BufferSwitchOn<4>, &RateChanged, &Message, &TimeInfo}, {&BufferSwitchOn<5>, &RateChanged, &Message, &TimeInfo},
    {&BufferSwitchOn<6>, &RateChanged, &Message, &TimeInfo}, {&BufferSwitchOn<7>, &RateChanged, &Message, &TimeInfo},
};

class TSoundEngine : public TBlockEngine {
 public:
  using TBlockEngine::TBlockEngine;

  TASIOHandle Handle = nullptr;
  int32_t SampleType = 0;
  void* Blocks[4] = {};  // left and right of half 0, then of half 1
  bool OutputReady = false;

  // Writes the block into the half, in the card's type.
  void Pass(int32_t Half, bool Bookkeeping) {
    if (!BlockPass(Bookkeeping)) return;
    // BlockPass has already clipped the 32-bit sums in place, so the accumulator is read as 16-bit
    // pairs here. Half 1 takes Blocks[2] and Blocks[3].
    ASIOConvert(SampleType, Blocks[2 * Half], Blocks[2 * Half + 1], reinterpret_cast<const int16_t*>(Accumulator),
                BlockFrames);
  }

  HRESULT OpenDevice() override {
    TASIODevice* Device = ASIODevices->Items(DeviceIndex);
    DriverSlot = Device->Driver;
    if (DriverSlot >= 8) return HRESULT(0x8878000A);
    if (!ASIODevices->Open(DeviceIndex, Window, &Callbacks[DriverSlot])) return HRESULT(0x8878000A);
    TASIODriver* D = ASIODrivers->Items(DriverSlot);
    Handle = D->Handle;
    OutputReady = D->OutputReady;
    BlockFrames = D->BufferPreferred;
    SampleType = Device->SampleType;
    Blocks[0] = Device->Left.Buffers[0];
    Blocks[1] = Device->Right.Buffers[0];
    Blocks[2] = Device->Left.Buffers[1];
    Blocks[3] = Device->Right.Buffers[1];
    PcmMakeFormat(&Format, 16, 2, int32_t(D->SampleRate));
    try {
      // Two 32-bit sums per frame: 512 frames take 4096 bytes.
      Accumulator = static_cast<int32_t*>(GlobalBlockAlloc(uint32_t(BlockFrames) * 8));
    } catch (...) {
      // The device is open by now, but a failed OpenDevice leaves Opened false and ReleaseEngine
      // then skips CloseDevice, so it must be closed here.
      ASIODevices->Close(DeviceIndex);
      return HRESULT(0x8878000A);
    }
    return 0;
  }

  HRESULT StartDevice() override {
    // Set before the card starts, because BufferSwitch passes over engines whose Started is 0; a
    // failed start takes it back.
    Started = -1;
    // With nothing mixing yet, a countdown at 0 would make Pass leave the halves unwritten instead
    // of filling them with silence.
    SilenceCountdown = 32;
    // A card that already runs for another device calls this engine from now on; one that
    // does not gets both halves filled first.
    if (ASIODrivers->Items(DriverSlot)->StartCount == 0) {
      AsioCore.EnterPass(DriverSlot);
      Pass(0, false);
      Pass(1, false);
      AsioCore.LeavePass(DriverSlot);
    }
    if (!ASIODevices->Start(DeviceIndex)) {
      Started = 0;
      return HRESULT(0x8878001E);
    }
    return 0;
  }

  void CloseDevice() override { ASIODevices->Close(DeviceIndex); }

  int64_t DeviceSamplePosition() override { return ASIODevices->GetSamplePosition(DeviceIndex); }

  HRESULT Configure() override {
    if (Handle) ASIOControlPanel(Handle);
    return 0;
  }
};

// The card's thread: every started engine of the slot, then the ready notice.
void BufferSwitch(int32_t Slot, int32_t Index) {
  const TRealTimeScope RealTime;
  // The pass is entered before the list is loaded and left after the last engine is touched.
  // Retire relies on this to know whether a pass can still hold an old list.
  AsioCore.EnterPass(Slot);
  bool Ready = false;
  TASIOHandle Handle = nullptr;
  if (auto* Engines = AsioCore.Engines.load(std::memory_order_acquire))
    for (TBlockEngine* E : *Engines)
      if (E->DriverSlot == Slot && E->Started != 0) {
        auto* A = static_cast<TSoundEngine*>(E);
        A->Pass(Index & 1, true);
        Ready = A->OutputReady;
        Handle = A->Handle;
      }
  AsioCore.LeavePass(Slot);
  // Uses the copied handle, since an engine may be freed once the pass has been left.
  if (Ready) ASIOOutputReady(Handle);
}

TBlockEngine* NewEngine(int32_t Index) { return new TSoundEngine(&AsioCore, Index); }
// A missing list counts as 0 devices, so the index checks refuse a request before DeviceName
// touches the list.
int32_t DeviceCount() { return ASIODevices ? ASIODevices->Count() : 0; }
std::string DeviceName(int32_t Index) { return ASIODevices->Items(Index)->Name; }
const TBlockDriverKind Kind{&AsioCore, &ASIODriverTable, &DeviceCount, &DeviceName, &NewEngine};

HRESULT SlotGetDriverName(char* Text) { return DriverAnswerName(Text, "ASIO Driver"); }
HRESULT SlotGetDriverID(char* Text) { return DriverAnswerName(Text, "ASIO"); }
int32_t SlotGetDeviceCount() { return DeviceCount(); }
HRESULT SlotGetDeviceName(int32_t Index, char* Text) { return BlockDrvDeviceName(Kind, Index, Text); }
HRESULT SlotGetDeviceLatency(int32_t Index, int32_t, int32_t, int32_t* Latency) {
  if (Index < 0 || Index >= DeviceCount()) return E_INVALIDARG;
  std::lock_guard<std::recursive_mutex> Guard(AsioCore.Lock);
  if (Latency) *Latency = ASIODevices->GetLatency(Index);
  return 0;
}
// An ASIO device needs no preparing before Create.
HRESULT SlotInit(int32_t) { return 0; }
HRESULT SlotCreate(int32_t Index, int32_t, int32_t, BOOL, TSoundEngineCopy** Out) {
  return BlockDrvCreate(Kind, Index, Out);
}

}  // namespace

bool ASIODriverInit() {
  DrvMixInit();
  Resampler::ResamplerInit();
  ASIOUnitInit();
  // The table is filled in two parts, the device entries here and the engine and buffer entries by
  // BlockDrvFillTable, even when ASIOLoaded then answers false.
  MM_FILL_DRIVER_TABLE(ASIODriverTable, MM_DRIVER_DEVICE_ENTRIES);
  BlockDrvFillTable(ASIODriverTable);
  return ASIOLoaded();
}

void ASIODriverDone() { BlockDrvCloseAll(AsioCore); }
