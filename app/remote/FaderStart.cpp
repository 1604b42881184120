/*
 * Finds the fader-start device, keeps it open and turns its bytes into events. SetActive starts a
 * thread that waits for the driver's event and, in quiet seconds, sends an identify request or
 * tries to open the device. Received data is handed to the main thread, where ReadData cuts it
 * into messages and HandleMessage raises the events. FLock guards the device handle, which both
 * threads use.
 */
#include "remote/FaderStart.h"

#include <cstring>

#include "rtl/SysUtils.h"
#include "win/Log.h"
#include "win/Sync.h"
#include "win/Thread.h"

// The values are Target, Start, Stop and Pulse. The first two channels start decks 0 and 1, the
// other six start targets 4 to 9, which are pads 1 to 6.
TFaderChannelRec FaderStartChannels[8] = {{0, true, false, false}, {1, true, false, false}, {4, true, false, false},
                                          {5, true, false, false}, {6, true, false, false}, {7, true, false, false},
                                          {8, true, false, false}, {9, true, false, false}};

namespace {
const uint8_t Identify[7] = {0x50, 0x55, 0x53, 0x42, 0x49, 0x4F, 0xFF};
}

class TFadeThread : public TMMThreadEx {
 public:
  explicit TFadeThread(TMMFaderStart* Owner) : TMMThreadEx(true), FOwner(Owner) {}

 protected:
  void Execute() override {
    TMMFaderStart& f = *FOwner;
    // The stop event comes first because the wait reports the lowest signalled index, so stopping
    // wins over waiting data.
    HANDLE handles[2] = {f.FStopEvent, f.FDeviceEvent};
    while (f.FActive && !Terminated()) {
      DWORD r = WaitForMultipleObjects(2, handles, FALSE, 1000);
      if (r == WAIT_OBJECT_0) break;
      if (r == WAIT_OBJECT_0 + 1) {
        uint32_t status = 0;
        {
          // The main thread may close the handle at the same time, so it is tested and used under
          // the lock. The lock is released before Synchronize, because ReadData takes it on the
          // main thread.
          TMMSectionLock lock(&f.FLock);
          if (f.FHandle && f.FD2XX->FT_GetEventStatus) f.FD2XX->FT_GetEventStatus(f.FHandle, &status);
        }
        if (status & FT_EVENT_RXCHAR) Synchronize([&] { f.ReadData(); });
        continue;
      }
      // Once a second: a found device is asked again, a closed one is looked for.
      if (f.FFound && !f.SendIdentify()) Synchronize([&] { f.DoDeviceLost(); });
      if (!f.Opened()) f.OpenDevice();
    }
  }

 private:
  TMMFaderStart* FOwner;
};

TMMFaderStart::TMMFaderStart(TComponent* AOwner) : TMMNonVisualComponent(AOwner) {}

TMMFaderStart::~TMMFaderStart() { SetActive(false); }

bool TMMFaderStart::ListDevices(uint32_t Flags, std::string (&Texts)[5], int32_t& Count) {
  Count = 0;
  if (!FD2XX || !FD2XX->FT_ListDevices) return false;
  char storage[5][64] = {};
  // Five buffers and the null that ends the array: the driver fills no more.
  char* buffers[6] = {storage[0], storage[1], storage[2], storage[3], storage[4], nullptr};
  uint32_t n = 0;
  if (FD2XX->FT_ListDevices(buffers, &n, FT_LIST_ALL | Flags) != FT_OK) return false;
  // The driver may report more devices than there are buffers: 7 devices give a Count of 5.
  Count = int32_t(std::min<uint32_t>(n, 5));
  for (int32_t i = 0; i < Count; ++i) Texts[i] = std::string(storage[i], strnlen(storage[i], 64));
  return true;
}

int32_t TMMFaderStart::CountDevices() {
  // This can run before the device is active, so it loads the driver itself.
  if (!FD2XX) FD2XX = LoadD2XX();
  std::string texts[5];
  int32_t n, matching = 0;
  if (!ListDevices(FT_OPEN_BY_DESCRIPTION, texts, n)) return 0;
  for (int32_t i = 0; i < n; ++i) matching += SameText(texts[i], FaderStartDescription);
  return matching;
}

// DeviceId counts matching devices only, while the result indexes the whole list. With the
// descriptions other, match, match and DeviceId 1, the result is 2.
int32_t TMMFaderStart::FindDevice() {
  std::string texts[5];
  int32_t n;
  if (!ListDevices(FT_OPEN_BY_DESCRIPTION, texts, n)) return -1;
  for (int32_t i = 0, matching = 0; i < n; ++i)
    if (SameText(texts[i], FaderStartDescription) && matching++ == FDeviceId) return i;
  return -1;
}

void TMMFaderStart::SetActive(bool Value) {
  if (Value == FActive) return;
  if (!Value) {
    {
      // Closed and inactive at once, so the thread cannot open it again in between.
      TMMSectionLock lock(&FLock);
      // This must come before FActive is cleared, because CloseDevice does nothing on an inactive
      // object.
      CloseDevice();
      FActive = false;
    }
    if (FThread) {
      SetEvent(FStopEvent);
      FThread->WaitFor();
      delete FThread;
      FThread = nullptr;
    }
    // The thread waits on both events, so they are closed only after it has ended.
    CloseHandle(FDeviceEvent);
    CloseHandle(FStopEvent);
    FDeviceEvent = FStopEvent = nullptr;
    return;
  }
  if (!FD2XX) FD2XX = LoadD2XX();
  // DeviceId counts from 0, so id 1 needs two matching devices. Otherwise the object stays
  // inactive.
  if (!FD2XX || FDeviceId >= CountDevices()) return;
  FVersion.clear();
  FSerialNumber.clear();
  FDeviceEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  FStopEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  FThread = new TFadeThread(this);
  // Set before the thread starts, since its loop ends when FActive is false. The device itself is
  // opened by the thread after its first quiet second.
  FActive = true;
  FThread->Start();
}

bool TMMFaderStart::OpenDevice() {
  TMMSectionLock lock(&FLock);
  if (!FActive || FHandle) return FHandle != nullptr;
  int32_t index = FindDevice();
  if (index < 0) return false;
  std::string serials[5];
  int32_t n;
  // The index comes from the description list and is used in the serial number list. The bound
  // check covers a device unplugged between the two calls.
  if (!ListDevices(FT_OPEN_BY_SERIAL_NUMBER, serials, n) || index >= n) return false;
  FT_HANDLE h = nullptr;
  if (!FD2XX->FT_OpenEx || FD2XX->FT_OpenEx(serials[index].data(), FT_OPEN_BY_SERIAL_NUMBER, &h) != FT_OK || !h)
    return false;
  FSerialNumber = serials[index];
  FHandle = h;
  // Skips entries the library lacks and ignores the status, so a failed setting does not fail the
  // open.
  auto call = [](auto Fn, auto... Args) {
    if (Fn) Fn(Args...);
  };
  call(FD2XX->FT_SetTimeouts, h, 1u, 0u);
  call(FD2XX->FT_ResetDevice, h);
  call(FD2XX->FT_SetBaudRate, h, 31250u);
  call(FD2XX->FT_SetDataCharacteristics, h, uint8_t(8), uint8_t(0), uint8_t(0));
  call(FD2XX->FT_SetFlowControl, h, FT_FLOW_NONE, uint8_t(0x11), uint8_t(0x13));
  call(FD2XX->FT_Purge, h, FT_PURGE_RX);
  // The end byte 0xFF is made the event character, so the driver passes data on as soon as a
  // message is complete.
  call(FD2XX->FT_SetChars, h, uint8_t(0xFF), uint8_t(1), uint8_t(0), uint8_t(0));
  call(FD2XX->FT_SetEventNotification, h, FT_EVENT_RXCHAR | FT_EVENT_MODEM_STATUS, static_cast<void*>(FDeviceEvent));
  SendIdentify();
  return true;
}

void TMMFaderStart::CloseDevice() {
  TMMSectionLock lock(&FLock);
  if (!FActive || !FHandle) return;
  FVersion.clear();
  FSerialNumber.clear();
  FFound = false;
  if (FD2XX->FT_Purge) FD2XX->FT_Purge(FHandle, FT_PURGE_RX | FT_PURGE_TX);
  if (FD2XX->FT_SetEventNotification) FD2XX->FT_SetEventNotification(FHandle, 0, nullptr);
  if (FD2XX->FT_Close) FD2XX->FT_Close(FHandle);
  FHandle = nullptr;
  // Half a message from this connection must not be joined to the first bytes of the next.
  FLength = 0;
  FDiscarding = false;
}

bool TMMFaderStart::SendIdentify() {
  TMMSectionLock lock(&FLock);
  uint32_t written = 0;
  return FHandle && FD2XX->FT_Write && FD2XX->FT_Write(FHandle, Identify, sizeof Identify, &written) == FT_OK &&
         written == sizeof Identify;
}

void TMMFaderStart::ReadData() {
  if (!FActive) return;
  uint8_t buffer[4096];
  // The event resets itself after one wait, and one signal may stand for many bytes, so the queue
  // is read until empty. Handlers run outside the lock and may close the device, hence the handle
  // test on each pass.
  for (;;) {
    uint32_t queued = 0, got = 0;
    {
      TMMSectionLock lock(&FLock);
      if (!FHandle || !FD2XX->FT_GetQueueStatus || !FD2XX->FT_Read) return;
      if (FD2XX->FT_GetQueueStatus(FHandle, &queued) != FT_OK || queued == 0) return;
      if (FD2XX->FT_Read(FHandle, buffer, std::min<uint32_t>(queued, sizeof buffer), &got) != FT_OK || !got) return;
    }
    // 0xFF ends a message, and bytes from 250 to 254 are skipped without ending it.
    for (uint32_t i = 0; i < got; ++i) {
      const uint8_t b = buffer[i];
      if (b == 0xFF) {
        if (!FDiscarding) HandleMessage(FMessage, FLength);
        FLength = 0;
        FDiscarding = false;
      } else if (b >= 250 && b <= 254) {
      } else if (FLength < sizeof FMessage) {
        FMessage[FLength++] = b;
      } else {
        // Longer than any message: dropped up to its end.
        FDiscarding = true;
      }
    }
  }
}

void TMMFaderStart::HandleMessage(const uint8_t* M, size_t Length) {
  if (Length == 4 && M[0] == 0x90) {
    if (FFound) return;
    // The characters '1', '0' and '2' give "1.02". Later replies are ignored while the device
    // counts as found.
    FVersion = std::string(1, char(M[1])) + "." + char(M[2]) + char(M[3]);
    DoDeviceFound();
  } else if (Length == 2 && M[0] == 0x91) {
    const uint8_t c = M[1];
    // The low four bits are the channel with each even and odd pair swapped, and bit 7 is the
    // state. For example 0x81 gives 1 - 2 + 1 = 0 with state 1, and 0x02 gives 3 with state 0.
    DoCommand((c & 0x0F) - 2 * (c % 2) + 1, (c >> 7) & 1);
  }
}

void TMMFaderStart::DoDeviceFound() {
  FFound = true;
  if (OnDeviceFound) OnDeviceFound(this);
}

void TMMFaderStart::DoDeviceLost() {
  // Closed before the event, so the handler sees a closed device and the thread can look for it
  // again.
  CloseDevice();
  if (OnDeviceLost) OnDeviceLost(this);
}

void TMMFaderStart::DoCommand(int32_t Index, int32_t State) {
  if (OnCommand) OnCommand(this, Index, State);
}
