/*
 * Plays mixed sound through EASI cards, with the card's callback setting the pace. EASIDriverInit
 * fills the driver table, and the Create entry makes a TSoundEngine for one stereo device. Opening
 * that device ties it to its driver's slot and to one of four callbacks. Each callback runs a pass
 * for the started engines of its slot, and each pass puts a block into the card's transfer before
 * the transfer is reported done.
 */
#include "EASIDriver.h"

#include <cstring>

#include "BlockDrv.h"
#include "DrvSlots.h"
#include "EASI.h"
#include "Resampler.h"
#include "base/RealTime.h"
#include "core/MMUtils.h"
#include "wave/MMPCMSup.h"

TSoundDriverTable EASIDriverTable{};

namespace {

TBlockDriverCore EasiCore(4);

int32_t Transfer(int32_t Slot, int32_t Xfer);

template <int Slot>
int32_t TransferOn(int32_t Xfer) {
  return Transfer(Slot, Xfer);
}

// The callback carries no context: one per driver slot.
const TEASICallback Callbacks[4] = {&TransferOn<0>, &TransferOn<1>, &TransferOn<2>, &TransferOn<3>};

class TSoundEngine : public TBlockEngine {
 public:
  using TBlockEngine::TBlockEngine;

  TEASIHandle Handle = nullptr;
  TRelaxed<bool> Bookkeeping{false};

  // Bookkeeping is read afresh on each pass, so passes that arrive while StartDevice is still
  // preparing the card are told apart from later ones.
  void Pass(int32_t Xfer) {
    BlockPass(Bookkeeping);
    DrvMixEnd();
    // Also when nothing played: the transfer gets the block as it stands.
    EASIDevices->Transfer(DeviceIndex, Xfer, reinterpret_cast<const int16_t*>(Accumulator), BlockFrames);
  }

  HRESULT OpenDevice() override {
    DriverSlot = EASIDevices->Items(DeviceIndex)->Driver;
    // Callbacks has four entries, so a driver at index 4 or above has no callback to give and the
    // open fails.
    if (DriverSlot >= 4) return HRESULT(0x8878000A);
    if (!EASIDevices->Open(DeviceIndex, Callbacks[DriverSlot])) return HRESULT(0x8878000A);
    TEASIDriver* D = EASIDrivers->Items(DriverSlot);
    Handle = D->Handle;
    BlockFrames = D->TransferFrames;
    PcmMakeFormat(&Format, 16, 2, 44100);
    try {
      // Eight bytes a frame hold two 32-bit values, though Pass hands the memory on as 16-bit
      // stereo, four bytes a frame: 512 frames take 4096 bytes, of which the transfer reads 2048.
      Accumulator = static_cast<int32_t*>(GlobalBlockAlloc(uint32_t(BlockFrames) * 8));
    } catch (...) {
      // The device is already open here, so it has to be closed again when the block cannot be
      // had.
      EASIDevices->Close(DeviceIndex);
      return HRESULT(0x8878000A);
    }
    return 0;
  }

  HRESULT StartDevice() override {
    // Set before the card is prepared or started, because Transfer skips an engine whose Started
    // is 0 and would miss a callback that comes early.
    Started = -1;
    SilenceCountdown = 32;
    Bookkeeping = false;
    if (EASIDevices->Prepare(DeviceIndex)) {
      Bookkeeping = true;
      if (EASIDevices->Start(DeviceIndex)) return 0;
    }
    Started = 0;
    return HRESULT(0x8878001E);
  }

  void CloseDevice() override { EASIDevices->Close(DeviceIndex); }

  int64_t DeviceSamplePosition() override { return EASIDevices->GetSamplePosition(DeviceIndex); }

  HRESULT Configure() override {
    if (Handle) EASISetupDialog(Handle, 0);
    return 0;
  }
};

// The card's thread: every started engine of the slot, then the transfer is done.
int32_t Transfer(int32_t Slot, int32_t Xfer) {
  const TRealTimeScope RealTime;
  EasiCore.EnterPass(Slot);
  // The list is walked between EnterPass and LeavePass, and the acquire load makes the list's
  // contents visible to this thread.
  if (auto* Engines = EasiCore.Engines.load(std::memory_order_acquire))
    for (TBlockEngine* E : *Engines)
      if (E->DriverSlot == Slot && E->Started != 0) static_cast<TSoundEngine*>(E)->Pass(Xfer);
  EasiCore.LeavePass(Slot);
  // Comes after every engine's pass, so that the driver gets the transfer back with its samples
  // written.
  EASIDrivers->NotifyDone(Slot, Xfer);
  return 0;
}

TBlockEngine* NewEngine(int32_t Index) { return new TSoundEngine(&EasiCore, Index); }
int32_t DeviceCount() { return EASIDevices ? EASIDevices->Count() : 0; }
std::string DeviceName(int32_t Index) { return EASIDevices->Items(Index)->Name; }
const TBlockDriverKind Kind{&EasiCore, &EASIDriverTable, &DeviceCount, &DeviceName, &NewEngine};

HRESULT SlotGetDriverName(char* Text) { return DriverAnswerName(Text, "EASI Driver"); }
HRESULT SlotGetDriverID(char* Text) { return DriverAnswerName(Text, "EASI"); }
int32_t SlotGetDeviceCount() { return DeviceCount(); }
HRESULT SlotGetDeviceName(int32_t Index, char* Text) { return BlockDrvDeviceName(Kind, Index, Text); }
HRESULT SlotGetDeviceLatency(int32_t Index, int32_t, int32_t, int32_t* Latency) {
  if (Index < 0 || Index >= DeviceCount()) return E_INVALIDARG;
  if (Latency) *Latency = 0;
  return 0;
}
// An EASI device needs no preparing before Create.
HRESULT SlotInit(int32_t) { return 0; }
HRESULT SlotCreate(int32_t Index, int32_t, int32_t, BOOL, TSoundEngineCopy** Out) {
  return BlockDrvCreate(Kind, Index, Out);
}

}  // namespace

// The table is filled even when the bridge is not bound, and false then tells the caller so.
bool EASIDriverInit() {
  DrvMixInit();
  Resampler::ResamplerInit();
  EASIUnitInit();
  MM_FILL_DRIVER_TABLE(EASIDriverTable, MM_DRIVER_DEVICE_ENTRIES);
  BlockDrvFillTable(EASIDriverTable);
  return EASILoaded();
}

void EASIDriverDone() { BlockDrvCloseAll(EasiCore); }
