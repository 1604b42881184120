// The USB serial driver library. Devices, in this order: real FTDI devices found through
// libftdi1, then stand-in devices named in HKCU "Software\Drennic\Serial\FTDI\<n>"
// ("Description", "SerialNumber", "Port" = a terminal path or a pair end), present while
// their port exists. libftdi1 has no event notification and no queue count, so a reader
// thread per real device fills a queue; a stand-in device is told of arrivals by its
// port at once. A stand-in records what it was set to under its key ("Current..."
// values), and fails the call named by its "Fail" value, for tests.
#include <libftdi1/ftdi.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "serial/Comm.h"
#include "win/Files.h"
#include "win/Registry.h"
#include "win/Sync.h"

// C linkage keeps the names unmangled, and default visibility exports them even from a library
// built with hidden symbols.
#define FT_EXPORT extern "C" __attribute__((visibility("default")))

using FT_HANDLE = void*;
using FT_STATUS = uint32_t;

namespace {

constexpr FT_STATUS FT_OK = 0;
constexpr FT_STATUS FT_INVALID_HANDLE = 1;
constexpr FT_STATUS FT_DEVICE_NOT_FOUND = 2;
constexpr FT_STATUS FT_DEVICE_NOT_OPENED = 3;
constexpr FT_STATUS FT_IO_ERROR = 4;
constexpr FT_STATUS FT_INVALID_PARAMETER = 6;
constexpr FT_STATUS FT_INVALID_ARGS = 16;
constexpr FT_STATUS FT_NOT_SUPPORTED = 17;

// These three choose what FT_ListDevices does and sit in the high bits, so they can be combined
// with the low FT_OPEN_BY_ bits that choose which text it returns.
constexpr uint32_t FT_LIST_NUMBER_ONLY = 0x80000000;
constexpr uint32_t FT_LIST_BY_INDEX = 0x40000000;
constexpr uint32_t FT_LIST_ALL = 0x20000000;
constexpr uint32_t FT_OPEN_BY_SERIAL_NUMBER = 1;
constexpr uint32_t FT_OPEN_BY_DESCRIPTION = 2;
constexpr uint32_t FT_EVENT_RXCHAR = 1;
constexpr uint32_t FT_EVENT_MODEM_STATUS = 2;
// Size of a caller's text buffer, terminator included. FT_ListDevices is given no length, so it
// relies on this figure for every copy.
constexpr size_t ListBufferSize = 64;

const char* const StandInKey = "Software\\Drennic\\Serial\\FTDI";

struct TDeviceInfo {
  bool Real = false;
  int RealIndex = 0;
  std::string Key;  // stand-in: its registry key
  std::string Description;
  std::string Serial;
  std::string Port;
};

// A failed query and a value that is not REG_SZ both give an empty string, so callers cannot tell
// them from an empty value. strnlen bounds the text by the stored size, because a registry string
// need not end in a null.
std::string ReadString(HKEY Key, const char* Name) {
  char buffer[1024];
  DWORD type = 0, size = sizeof buffer;
  if (RegQueryValueEx(Key, Name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return "";
  return std::string(buffer, strnlen(buffer, size));
}

// Opens an existing key and gives up silently if it cannot, so a record that cannot be written
// does not change the result of the FT_ call.
void WriteNumber(const std::string& KeyName, const char* Name, DWORD Value) {
  HKEY key;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, KeyName.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
  RegSetValueEx(key, Name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&Value), sizeof Value);
  RegCloseKey(key);
}

// Reads the registry on each call, so a test can set or clear "Fail" while the device is open. The
// value must equal the exported function's full name and can name one function at a time.
bool ShouldFail(const std::string& KeyName, const char* Call) {
  HKEY key;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, KeyName.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  bool fail = ReadString(key, "Fail") == Call;
  RegCloseKey(key);
  return fail;
}

std::vector<TDeviceInfo> StandIns() {
  std::vector<TDeviceInfo> list;
  HKEY root;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, StandInKey, 0, KEY_READ, &root) != ERROR_SUCCESS) return list;
  for (DWORD i = 0;; ++i) {
    char name[256];
    // Set again on each pass, since RegEnumKeyEx takes the buffer size in and hands the name's
    // length back in the same variable.
    DWORD size = sizeof name;
    if (RegEnumKeyEx(root, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY key;
    if (RegOpenKeyEx(root, name, 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
    TDeviceInfo d;
    d.Key = std::string(StandInKey) + "\\" + name;
    d.Description = ReadString(key, "Description");
    d.Serial = ReadString(key, "SerialNumber");
    d.Port = ReadString(key, "Port");
    RegCloseKey(key);
    if (!d.Port.empty() && mmserial::CommTargetPresent(d.Port)) list.push_back(d);
  }
  RegCloseKey(root);
  return list;
}

std::vector<TDeviceInfo> RealDevices() {
  std::vector<TDeviceInfo> list;
  ftdi_context* ctx = ftdi_new();
  if (!ctx) return list;
  ftdi_device_list* devices = nullptr;
  // Zero for both vendor and product asks libftdi for its default FTDI ids. The result is the
  // number found, or negative on error.
  if (ftdi_usb_find_all(ctx, &devices, 0, 0) > 0) {
    int index = 0;
    for (ftdi_device_list* d = devices; d; d = d->next, ++index) {
      char description[128] = "", serial[128] = "";
      // The result is not checked: a device whose strings cannot be read is still listed, so the
      // positions in this list keep matching RealIndex.
      ftdi_usb_get_strings(ctx, d->dev, nullptr, 0, description, sizeof description, serial, sizeof serial);
      TDeviceInfo info;
      info.Real = true;
      info.RealIndex = index;
      info.Description = description;
      info.Serial = serial;
      list.push_back(info);
    }
  }
  if (devices) ftdi_list_free(&devices);
  ftdi_free(ctx);
  return list;
}

std::vector<TDeviceInfo> AllDevices() {
  std::vector<TDeviceInfo> list = RealDevices();
  for (TDeviceInfo& d : StandIns()) list.push_back(std::move(d));
  return list;
}

struct TFtDevice {
  TDeviceInfo Info;
  HANDLE Comm = INVALID_HANDLE_VALUE;
  ftdi_context* Ctx = nullptr;
  std::thread Reader;
  // Atomic because FT_Close sets it on one thread while the reader tests it on another without
  // taking Lock.
  std::atomic<bool> Stop{false};
  std::mutex Lock;
  std::deque<uint8_t> Queue;  // real devices
  // The caller's event, set through FT_SetEventNotification. It is signalled here but not closed.
  HANDLE Event = nullptr;
  uint32_t NotifyMask = 0;
  uint32_t EventStatus = 0;
  uint32_t ReadTimeout = 0;
  DCB Dcb;

  void Notify(uint32_t Bits) {
    // Under Lock.
    Bits &= NotifyMask;
    // Events outside the mask are dropped, not kept for later: with a mask of 1, a modem change
    // (2) leaves EventStatus alone and signals nothing. Accepted bits pile up until they are read
    // by FT_GetEventStatus.
    if (!Bits) return;
    EventStatus |= Bits;
    if (Event) SetEvent(Event);
  }
};

// Guards the table and NextHandle. It is held for lookups and changes to the table, not while a
// device is being worked on.
std::mutex TableLock;
std::map<uintptr_t, std::shared_ptr<TFtDevice>>& Table() {
  static std::map<uintptr_t, std::shared_ptr<TFtDevice>> T;
  return T;
}
// Starts at 1 so that a null handle matches no entry, and counts up so that a closed handle's
// number is not passed on to the next device opened.
uintptr_t NextHandle = 1;

// Returns a shared reference, so the object outlives its table entry for as long as a call still
// uses it, and a long FT_Read does not hold up calls on other handles.
std::shared_ptr<TFtDevice> DeviceOf(FT_HANDLE Handle) {
  std::lock_guard<std::mutex> g(TableLock);
  auto it = Table().find(reinterpret_cast<uintptr_t>(Handle));
  return it == Table().end() ? nullptr : it->second;
}

// Builds the device completely before it enters the table, so a failure leaves no handle behind
// and *Handle untouched.
FT_STATUS OpenInfo(const TDeviceInfo& Info, FT_HANDLE* Handle) {
  if (!Handle) return FT_INVALID_PARAMETER;
  auto dev = std::make_shared<TFtDevice>();
  dev->Info = Info;
  if (Info.Real) {
    dev->Ctx = ftdi_new();
    if (!dev->Ctx) return FT_DEVICE_NOT_OPENED;
    // The kernel's serial driver lets go of the device on open.
    ftdi_set_interface(dev->Ctx, INTERFACE_ANY);
    ftdi_device_list* devices = nullptr;
    // Stays -1 if the position no longer exists. The bus has to be searched again because the list
    // RealDevices walked, and the device pointers in it, have been freed.
    int opened = -1;
    if (ftdi_usb_find_all(dev->Ctx, &devices, 0, 0) > 0) {
      int index = 0;
      for (ftdi_device_list* d = devices; d; d = d->next, ++index)
        if (index == Info.RealIndex) opened = ftdi_usb_open_dev(dev->Ctx, d->dev);
    }
    if (devices) ftdi_list_free(&devices);
    if (opened != 0) {
      ftdi_free(dev->Ctx);
      return FT_DEVICE_NOT_OPENED;
    }
    // The thread gets a plain pointer. That holds because FT_Close keeps its own reference until
    // the thread has been joined.
    TFtDevice* raw = dev.get();
    dev->Reader = std::thread([raw] {
      uint8_t buffer[512];
      while (!raw->Stop) {
        int n = ftdi_read_data(raw->Ctx, buffer, sizeof buffer);
        if (n > 0) {
          std::lock_guard<std::mutex> g(raw->Lock);
          raw->Queue.insert(raw->Queue.end(), buffer, buffer + n);
          // Notified after the bytes are in the queue and under the same lock, so a caller woken
          // by the event finds them there.
          raw->Notify(FT_EVENT_RXCHAR);
        } else {
          // No data means a 1 ms pause. An error, such as an unplugged device, means 50 ms, so
          // that a lasting failure does not keep a processor busy.
          std::this_thread::sleep_for(std::chrono::milliseconds(n < 0 ? 50 : 1));
        }
      }
    });
  } else {
    dev->Comm = mmserial::OpenCommTarget(Info.Port);
    if (dev->Comm == INVALID_HANDLE_VALUE) return FT_DEVICE_NOT_OPENED;
    TFtDevice* raw = dev.get();
    mmserial::SetCommNotify(dev->Comm, [raw](DWORD Events) {
      std::lock_guard<std::mutex> g(raw->Lock);
      if (Events & EV_RXCHAR) raw->Notify(FT_EVENT_RXCHAR);
      // Four separate line events fold into one bit; the caller asks FT_GetModemStatus which line
      // it was.
      if (Events & (EV_CTS | EV_DSR | EV_RLSD | EV_RING)) raw->Notify(FT_EVENT_MODEM_STATUS);
    });
  }
  std::lock_guard<std::mutex> g(TableLock);
  uintptr_t h = NextHandle++;
  Table()[h] = dev;
  *Handle = reinterpret_cast<FT_HANDLE>(h);
  return FT_OK;
}

// Runs a stand-in's set-up call: the failure its settings ask for, or the record.
FT_STATUS StandInSet(TFtDevice& Dev, const char* Call) {
  // Real devices pass straight through, so the set-up calls can use this without checking the
  // kind. Callers run it before changing Dcb or writing a "Current..." value, so a failure asked
  // for by a test leaves both as they were.
  if (!Dev.Info.Real && ShouldFail(Dev.Info.Key, Call)) return FT_IO_ERROR;
  return FT_OK;
}

// Sends the whole block each time, so settings add up: changing parity repeats the rate set
// earlier. Dcb begins with its defaults and not with the port's present settings. Real devices are
// set directly through libftdi.
FT_STATUS ApplyDcb(TFtDevice& Dev) {
  if (Dev.Info.Real) return FT_OK;
  return SetCommState(Dev.Comm, &Dev.Dcb) ? FT_OK : FT_IO_ERROR;
}

}  // namespace

// What the arguments mean depends on Flags. For a count, Arg1 points to a number. By index, Arg1
// is the index itself, not a pointer, and Arg2 a text buffer. For all, Arg1 is an array of buffers
// and Arg2 points to a number. The devices are enumerated afresh on each call.
FT_EXPORT FT_STATUS FT_ListDevices(void* Arg1, void* Arg2, uint32_t Flags) {
  std::vector<TDeviceInfo> devices = AllDevices();
  if (Flags & FT_LIST_NUMBER_ONLY) {
    if (!Arg1) return FT_INVALID_PARAMETER;
    *static_cast<uint32_t*>(Arg1) = uint32_t(devices.size());
    return FT_OK;
  }
  auto text = [&](const TDeviceInfo& d) { return (Flags & FT_OPEN_BY_DESCRIPTION) ? d.Description : d.Serial; };
  auto copy = [](char* Buffer, const std::string& Text) {
    // Leaves room for the terminator: a 100-character description is cut to 63 characters and a
    // null.
    size_t n = std::min(Text.size(), ListBufferSize - 1);
    std::memcpy(Buffer, Text.data(), n);
    Buffer[n] = 0;
  };
  if (Flags & FT_LIST_BY_INDEX) {
    uintptr_t index = reinterpret_cast<uintptr_t>(Arg1);
    if (!Arg2) return FT_INVALID_PARAMETER;
    if (index >= devices.size()) return FT_DEVICE_NOT_FOUND;
    copy(static_cast<char*>(Arg2), text(devices[index]));
    return FT_OK;
  }
  if (Flags & FT_LIST_ALL) {
    if (!Arg1 || !Arg2) return FT_INVALID_PARAMETER;
    // Never past the caller's array: it ends at its first null entry.
    char** buffers = static_cast<char**>(Arg1);
    size_t filled = 0;
    // The count stored afterwards is of devices found, not of buffers filled. With three devices
    // and an array of two buffers and a null, two are filled and 3 is stored. The null is needed
    // only when there are fewer buffers than devices.
    while (filled < devices.size() && buffers[filled]) {
      copy(buffers[filled], text(devices[filled]));
      ++filled;
    }
    *static_cast<uint32_t*>(Arg2) = uint32_t(devices.size());
    return FT_OK;
  }
  return FT_INVALID_ARGS;
}

// The index refers to the list as it is now, which may differ from an earlier FT_ListDevices if a
// device has come or gone.
FT_EXPORT FT_STATUS FT_Open(int32_t Device, FT_HANDLE* Handle) {
  std::vector<TDeviceInfo> devices = AllDevices();
  if (Device < 0 || size_t(Device) >= devices.size()) return FT_DEVICE_NOT_FOUND;
  return OpenInfo(devices[size_t(Device)], Handle);
}

FT_EXPORT FT_STATUS FT_OpenEx(void* Arg, uint32_t Flags, FT_HANDLE* Handle) {
  if (!Arg) return FT_INVALID_PARAMETER;
  const std::string wanted = static_cast<const char*>(Arg);
  for (const TDeviceInfo& d : AllDevices())
    if (((Flags & FT_OPEN_BY_SERIAL_NUMBER) && d.Serial == wanted) ||
        ((Flags & FT_OPEN_BY_DESCRIPTION) && d.Description == wanted))
      return OpenInfo(d, Handle);
  return FT_DEVICE_NOT_FOUND;
}

FT_EXPORT FT_STATUS FT_Close(FT_HANDLE Handle) {
  std::shared_ptr<TFtDevice> dev;
  {
    // The entry goes first, so later calls and a second close get FT_INVALID_HANDLE. The rest runs
    // outside TableLock, since joining the reader can take a while.
    std::lock_guard<std::mutex> g(TableLock);
    auto it = Table().find(reinterpret_cast<uintptr_t>(Handle));
    if (it == Table().end()) return FT_INVALID_HANDLE;
    dev = it->second;
    Table().erase(it);
  }
  if (dev->Info.Real) {
    dev->Stop = true;
    // The reader uses Ctx, so it must have ended before the context is closed and freed. The wait
    // lasts until its current read or pause is over.
    if (dev->Reader.joinable()) dev->Reader.join();
    ftdi_usb_close(dev->Ctx);
    ftdi_free(dev->Ctx);
  } else {
    // The callback holds a plain pointer to this device, so it is removed before the port is
    // closed and the device released.
    mmserial::SetCommNotify(dev->Comm, nullptr);
    CloseHandle(dev->Comm);
  }
  return FT_OK;
}

// Gathers bytes until Count is reached or the read timeout runs out. A timeout is still FT_OK, so
// the caller must look at *Returned to see a short read.
FT_EXPORT FT_STATUS FT_Read(FT_HANDLE Handle, void* Buffer, uint32_t Count, uint32_t* Returned) {
  auto dev = DeviceOf(Handle);
  if (!dev) return FT_INVALID_HANDLE;
  if (!Returned || (!Buffer && Count)) return FT_INVALID_PARAMETER;
  *Returned = 0;
  uint8_t* out = static_cast<uint8_t*>(Buffer);
  const int64_t deadline = ClockDeadline(dev->ReadTimeout);
  while (true) {
    if (dev->Info.Real) {
      // Held for one pass over the queue and released before the Sleep below, or the reader could
      // not add the bytes being waited for.
      std::lock_guard<std::mutex> g(dev->Lock);
      while (*Returned < Count && !dev->Queue.empty()) {
        out[(*Returned)++] = dev->Queue.front();
        dev->Queue.pop_front();
      }
    } else {
      DWORD n = 0;
      // Each pass asks for the rest only: with Count 10 and 4 bytes read so far, the next pass
      // asks for 6, placed at offset 4.
      if (!ReadFile(dev->Comm, out + *Returned, Count - *Returned, &n, nullptr)) return FT_IO_ERROR;
      *Returned += n;
    }
    // Tested after taking data, so bytes already waiting are delivered even if the deadline has
    // passed.
    if (*Returned >= Count || ClockNow() >= deadline) return FT_OK;
    Sleep(1);
  }
}

FT_EXPORT FT_STATUS FT_Write(FT_HANDLE Handle, const void* Buffer, uint32_t Count, uint32_t* Written) {
  auto dev = DeviceOf(Handle);
  if (!dev) return FT_INVALID_HANDLE;
  if (!Written || (!Buffer && Count)) return FT_INVALID_PARAMETER;
  *Written = 0;
  if (dev->Info.Real) {
    int n = ftdi_write_data(dev->Ctx, static_cast<const unsigned char*>(Buffer), int(Count));
    if (n < 0) return FT_IO_ERROR;
    *Written = uint32_t(n);
    return FT_OK;
  }
  // A stand-in whose port has gone is unplugged.
  if (!mmserial::CommTargetPresent(dev->Info.Port)) return FT_IO_ERROR;
  HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  OVERLAPPED ov{};
  ov.hEvent = event;
  DWORD n = 0;
  BOOL ok = WriteFile(dev->Comm, Buffer, Count, &n, &ov);
  // ERROR_IO_PENDING means the write is under way, not failed. Waiting here is required, because
  // the request uses ov, its event and the caller's buffer until it completes.
  if (!ok && GetLastError() == ERROR_IO_PENDING) ok = GetOverlappedResult(dev->Comm, &ov, &n, TRUE);
  CloseHandle(event);
  if (!ok) return FT_IO_ERROR;
  *Written = n;
  return FT_OK;
}

FT_EXPORT FT_STATUS FT_SetBaudRate(FT_HANDLE Handle, uint32_t Rate) {
  auto dev = DeviceOf(Handle);
  if (!dev) return FT_INVALID_HANDLE;
  if (FT_STATUS s = StandInSet(*dev, "FT_SetBaudRate")) return s;
  if (dev->Info.Real) return ftdi_set_baudrate(dev->Ctx, int(Rate)) == 0 ? FT_OK : FT_IO_ERROR;
  dev->Dcb.BaudRate = Rate;
  // Written before the port is asked, so the record shows the requested rate even when the port
  // refuses it.
  WriteNumber(dev->Info.Key, "CurrentBaudRate", Rate);
  return ApplyDcb(*dev);
}

FT_EXPORT FT_STATUS FT_SetDivisor(FT_HANDLE Handle, uint16_t) {
  return DeviceOf(Handle) ? FT_NOT_SUPPORTED : FT_INVALID_HANDLE;
}

FT_EXPORT FT_STATUS FT_SetDataCharacteristics(FT_HANDLE Handle, uint8_t WordLength, uint8_t StopBits, uint8_t Parity) {
  auto dev = DeviceOf(Handle);
  if (!dev) return FT_INVALID_HANDLE;
  if (FT_STATUS s = StandInSet(*dev, "FT_SetDataCharacteristics")) return s;
  // The accepted codes, stop bits 0 and 2 and parity 0 to 4, are the same numbers in the DCB, so
  // they are stored there without translation. The parity numbers also match libftdi's
  // enumeration, which allows the cast.
  if ((WordLength != 7 && WordLength != 8) || (StopBits != 0 && StopBits != 2) || Parity > 4)
    return FT_INVALID_PARAMETER;
  if (dev->Info.Real)
    return ftdi_set_line_property(dev->Ctx, WordLength == 7 ? BITS_7 : BITS_8, StopBits == 2 ? STOP_BIT_2 : STOP_BIT_1,
                                  ftdi_parity_type(Parity)) == 0
               ? FT_OK
               : FT_IO_ERROR;
  dev->Dcb.ByteSize = WordLength;
  dev->Dcb.StopBits = StopBits;
  dev->Dcb.Parity = Parity;
  WriteNumber(dev->Info.Key, "CurrentDataBits", WordLength);
  WriteNumber(dev->Info.Key, "CurrentStopBits", StopBits);
  WriteNumber(dev->Info.Key, "CurrentParity", Parity);
  return ApplyDcb(*dev);
}

FT_EXPORT FT_STATUS FT_SetFlowControl(FT_HANDLE Handle, uint16_t Flow, uint8_t Xon, uint8_t Xoff) {
  auto dev = DeviceOf(Handle);
  if (!dev) return FT_INVALID_HANDLE;
  if (FT_STATUS s = StandInSet(*dev, "FT_SetFlowControl")) return s;
  if (dev->Info.Real) return ftdi_setflowctrl(dev->Ctx, Flow) == 0 ? FT_OK : FT_IO_ERROR;
  // Clears the previous choice first: going from 0x400 to 0x100 must leave CTS flow alone, without
  // XON/XOFF. A value matching none of the three tests turns flow control off.
  dev->Dcb.Flags &= ~(DCB_fOutxCtsFlow | DCB_fOutxDsrFlow | DCB_fOutX | DCB_fInX);
  if (Flow == 0x100) dev->Dcb.Flags |= DCB_fOutxCtsFlow;
  if (Flow == 0x200) dev->Dcb.Flags |= DCB_fOutxDsrFlow;
  if (Flow == 0x400) dev->Dcb.Flags |= DCB_fOutX | DCB_fInX;
  dev->Dcb.XonChar = char(Xon);
  dev->Dcb.XoffChar = char(Xoff);
  WriteNumber(dev->Info.Key, "CurrentFlow", Flow);
  return ApplyDcb(*dev);
}

FT_EXPORT FT_STATUS FT_ResetDevice(FT_HANDLE Handle) {
  auto dev = DeviceOf(Handle);
  if (!dev) return FT_INVALID_HANDLE;
  if (FT_STATUS s = StandInSet(*dev, "FT_ResetDevice")) return s;
  if (dev->Info.Real) return ftdi_usb_reset(dev->Ctx) == 0 ? FT_OK : FT_IO_ERROR;
  return FT_OK;
}

namespace {
FT_STATUS Line(FT_HANDLE Handle, DWORD Function, int Dtr, int State) {
  auto dev = DeviceOf(Handle);
  if (!dev) return FT_INVALID_HANDLE;
  if (dev->Info.Real)
    return (Dtr ? ftdi_setdtr(dev->Ctx, State) : ftdi_setrts(dev->Ctx, State)) == 0 ? FT_OK : FT_IO_ERROR;
  return EscapeCommFunction(dev->Comm, Function) ? FT_OK : FT_IO_ERROR;
}
}  // namespace

FT_EXPORT FT_STATUS FT_SetDtr(FT_HANDLE Handle) { return Line(Handle, SETDTR, 1, 1); }
FT_EXPORT FT_STATUS FT_ClrDtr(FT_HANDLE Handle) { return Line(Handle, CLRDTR, 1, 0); }
FT_EXPORT FT_STATUS FT_SetRts(FT_HANDLE Handle) { return Line(Handle, SETRTS, 0, 1); }
FT_EXPORT FT_STATUS FT_ClrRts(FT_HANDLE Handle) { return Line(Handle, CLRRTS, 0, 0); }

FT_EXPORT FT_STATUS FT_GetModemStatus(FT_HANDLE Handle, uint32_t* Status) {
  auto dev = DeviceOf(Handle);
  if (!dev) return FT_INVALID_HANDLE;
  if (!Status) return FT_INVALID_PARAMETER;
  *Status = 0;
  if (dev->Info.Real) {
    // The mask keeps the upper half of the low byte, where CTS, DSR, ring and carrier sit at the
    // same positions as MS_CTS_ON to MS_RLSD_ON. Both kinds of device therefore report alike.
    unsigned short s = 0;
    if (ftdi_poll_modem_status(dev->Ctx, &s) != 0) return FT_IO_ERROR;
    *Status = s & 0xF0;
    return FT_OK;
  }
  DWORD s = 0;
  GetCommModemStatus(dev->Comm, &s);
  *Status = s;
  return FT_OK;
}

FT_EXPORT FT_STATUS FT_SetChars(FT_HANDLE Handle, uint8_t EventChar, uint8_t EventEnabled, uint8_t ErrorChar,
                                uint8_t ErrorEnabled) {
  auto dev = DeviceOf(Handle);
  if (!dev) return FT_INVALID_HANDLE;
  if (FT_STATUS s = StandInSet(*dev, "FT_SetChars")) return s;
  if (dev->Info.Real) {
    if (ftdi_set_event_char(dev->Ctx, EventChar, EventEnabled) != 0) return FT_IO_ERROR;
    return ftdi_set_error_char(dev->Ctx, ErrorChar, ErrorEnabled) == 0 ? FT_OK : FT_IO_ERROR;
  }
  // 0xFFFFFFFF lies outside the range of a byte, so "disabled" cannot be confused with an enabled
  // event character of 0.
  WriteNumber(dev->Info.Key, "CurrentEventChar", EventEnabled ? EventChar : 0xFFFFFFFF);
  return FT_OK;
}

FT_EXPORT FT_STATUS FT_Purge(FT_HANDLE Handle, uint32_t Mask) {
  auto dev = DeviceOf(Handle);
  if (!dev) return FT_INVALID_HANDLE;
  if (dev->Info.Real) {
    if (Mask & 1) {
      // Kept through the device flush as well, so the reader cannot append between emptying the
      // queue and flushing the device.
      std::lock_guard<std::mutex> g(dev->Lock);
      dev->Queue.clear();
      ftdi_tciflush(dev->Ctx);
    }
    if (Mask & 2) ftdi_tcoflush(dev->Ctx);
    return FT_OK;
  }
  PurgeComm(dev->Comm,
            ((Mask & 1) ? PURGE_RXCLEAR | PURGE_RXABORT : 0) | ((Mask & 2) ? PURGE_TXCLEAR | PURGE_TXABORT : 0));
  return FT_OK;
}

FT_EXPORT FT_STATUS FT_SetTimeouts(FT_HANDLE Handle, uint32_t ReadTimeout, uint32_t) {
  auto dev = DeviceOf(Handle);
  if (!dev) return FT_INVALID_HANDLE;
  if (FT_STATUS s = StandInSet(*dev, "FT_SetTimeouts")) return s;
  // FT_Read works out its deadline when it starts, so a new value applies from the next read. The
  // second timeout is accepted and ignored.
  dev->ReadTimeout = ReadTimeout;
  if (!dev->Info.Real) WriteNumber(dev->Info.Key, "CurrentReadTimeout", ReadTimeout);
  return FT_OK;
}

FT_EXPORT FT_STATUS FT_GetQueueStatus(FT_HANDLE Handle, uint32_t* RxBytes) {
  auto dev = DeviceOf(Handle);
  if (!dev) return FT_INVALID_HANDLE;
  if (!RxBytes) return FT_INVALID_PARAMETER;
  if (dev->Info.Real) {
    // For a real device the count covers what the reader thread has already queued, not bytes
    // still in the device.
    std::lock_guard<std::mutex> g(dev->Lock);
    *RxBytes = uint32_t(dev->Queue.size());
    return FT_OK;
  }
  COMSTAT stat;
  DWORD errors;
  if (!ClearCommError(dev->Comm, &errors, &stat)) return FT_IO_ERROR;
  *RxBytes = stat.cbInQue;
  return FT_OK;
}

FT_EXPORT FT_STATUS FT_SetEventNotification(FT_HANDLE Handle, uint32_t Mask, void* Param) {
  auto dev = DeviceOf(Handle);
  if (!dev) return FT_INVALID_HANDLE;
  std::lock_guard<std::mutex> g(dev->Lock);
  dev->NotifyMask = Mask;
  dev->Event = static_cast<HANDLE>(Param);
  // Starts clean, so events from an earlier registration are not reported. Bytes that arrived
  // before this call raise no event; the caller can find them with FT_GetQueueStatus.
  dev->EventStatus = 0;
  return FT_OK;
}

FT_EXPORT FT_STATUS FT_GetEventStatus(FT_HANDLE Handle, uint32_t* Status) {
  auto dev = DeviceOf(Handle);
  if (!dev) return FT_INVALID_HANDLE;
  if (!Status) return FT_INVALID_PARAMETER;
  std::lock_guard<std::mutex> g(dev->Lock);
  *Status = dev->EventStatus;
  // Read and cleared under one lock, so an event arriving in between cannot be lost.
  dev->EventStatus = 0;
  return FT_OK;
}

FT_EXPORT FT_STATUS FT_GetStatus(FT_HANDLE Handle, uint32_t* RxBytes, uint32_t* TxBytes, uint32_t* Events) {
  if (!RxBytes || !TxBytes || !Events) return FT_INVALID_PARAMETER;
  FT_STATUS s = FT_GetQueueStatus(Handle, RxBytes);
  if (s != FT_OK) return s;
  *TxBytes = 0;
  auto dev = DeviceOf(Handle);
  // Taken only after FT_GetQueueStatus has returned, since that takes the same non-recursive mutex
  // for a real device. The events are left in place here, unlike in FT_GetEventStatus, so polling
  // this does not consume them.
  std::lock_guard<std::mutex> g(dev->Lock);
  *Events = dev->EventStatus;
  return FT_OK;
}

FT_EXPORT FT_STATUS FT_SetBreakOn(FT_HANDLE Handle) {
  auto dev = DeviceOf(Handle);
  if (!dev) return FT_INVALID_HANDLE;
  if (dev->Info.Real)
    return ftdi_set_line_property2(dev->Ctx, BITS_8, STOP_BIT_1, NONE, BREAK_ON) == 0 ? FT_OK : FT_IO_ERROR;
  return EscapeCommFunction(dev->Comm, SETBREAK) ? FT_OK : FT_IO_ERROR;
}

FT_EXPORT FT_STATUS FT_SetBreakOff(FT_HANDLE Handle) {
  auto dev = DeviceOf(Handle);
  if (!dev) return FT_INVALID_HANDLE;
  if (dev->Info.Real)
    return ftdi_set_line_property2(dev->Ctx, BITS_8, STOP_BIT_1, NONE, BREAK_OFF) == 0 ? FT_OK : FT_IO_ERROR;
  return EscapeCommFunction(dev->Comm, CLRBREAK) ? FT_OK : FT_IO_ERROR;
}

FT_EXPORT FT_STATUS FT_SetWaitMask(FT_HANDLE Handle, uint32_t) {
  // The handle is still checked, so a closed one is reported as invalid and not as an unsupported
  // call.
  return DeviceOf(Handle) ? FT_NOT_SUPPORTED : FT_INVALID_HANDLE;
}
FT_EXPORT FT_STATUS FT_WaitOnMask(FT_HANDLE Handle, uint32_t*) {
  return DeviceOf(Handle) ? FT_NOT_SUPPORTED : FT_INVALID_HANDLE;
}
