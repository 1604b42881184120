#pragma once
// What the output drivers of the layer share in building their tables: the table's
// entries in order, each filled from the function named Slot<Entry> where the fill
// stands, and a name answered into the caller's room.
#include <algorithm>
#include <cstring>
#include <string>

#include "devices/Layer.h"

// The device entries, then the engine and buffer entries.
// clang-format off
#define MM_DRIVER_DEVICE_ENTRIES(X) \
  X(GetDriverName) X(GetDriverID) X(GetDeviceCount) X(GetDeviceName) X(GetDeviceLatency) X(Init) X(Create)
#define MM_DRIVER_BUFFER_ENTRIES(X)                                                                             \
  X(Free) X(SetLevel) X(GetCaps) X(Configure) X(CreateBuffer) X(FreeBuffer) X(BGetCaps) X(BGetStatus)           \
  X(BGetPosition) X(BSetPosition) X(BGetFormat) X(BSetFormat) X(BGetVolume) X(BSetVolume) X(BGetPan) X(BSetPan) \
  X(BGetFrequency) X(BSetFrequency) X(BGetDirection) X(BSetDirection) X(BLock) X(BUnlock) X(BPlay) X(BStop)     \
  X(BReset) X(BRestore) X(BSetNotification) X(BFreeNotification)
// clang-format on
#define MM_DRIVER_ENTRIES(X) MM_DRIVER_DEVICE_ENTRIES(X) MM_DRIVER_BUFFER_ENTRIES(X)

#define MM_DRIVER_SLOT(Entry) MmFilledTable.Entry = &Slot##Entry;
// Fills the Entries (one of the lists above) of Table from the Slot functions in scope.
#define MM_FILL_DRIVER_TABLE(Table, Entries)    \
  do {                                          \
    TSoundDriverTable& MmFilledTable = (Table); \
    Entries(MM_DRIVER_SLOT)                     \
  } while (0)

// A name into the caller's room of 256 bytes, cut at 255; nothing without a room. 0.
inline HRESULT DriverAnswerName(char* Text, const std::string& Name) {
  if (!Text) return 0;
  const size_t N = std::min<size_t>(Name.size(), 255);
  std::memcpy(Text, Name.data(), N);
  Text[N] = '\0';
  return 0;
}
