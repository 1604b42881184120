#pragma once
// What the drive-model classes share: their model's values, the firmware revision test,
// the bounded busy loop of the writes, and the mode page lists of the old command sets.
#include <cstdint>
#include <vector>

#include "base/Clock.h"
#include "devices/CDWriter.h"
#include "frame/MsgVec.h"
#include "models/DriveModelTables.h"
#include "win/Sync.h"

// The reader values, and for a recorder also the recorder values, of a model.
void ApplyReaderValues(CDRomDevice& Device, const TModelCapability& Capability);
void ApplyRecorderValues(CDWriter& Device, const TModelCapability& Capability);

// Whether the first four bytes of the device's INQUIRY revision compare, byte by byte,
// equal to or above From (a missing From: always).
bool RevisionFrom(const ASPIDevice& Device, const char* From);

// The speed index clamped to a highest index.
inline uint8_t Clamped(uint8_t Index, uint8_t Highest) { return Index > Highest ? Highest : Index; }

// How long a drive may answer busy to one write before the write fails.
inline constexpr uint32_t BusyWriteLimitMs = 120 * 1000;

// Sends the command again every 100 ms while the drive answers busy, polling the abort
// event (-100); after 120 s of busy answers the last code is returned.
template <class TSend, class TBusy>
int32_t RepeatWhileBusy(TSend&& Send, TBusy&& Busy) {
  const int64_t Deadline = ClockNow() + int64_t(BusyWriteLimitMs) * 1000000;
  for (;;) {
    const int32_t Result = Send();
    if (Result == 1 || !Busy(Result) || ClockNow() >= Deadline) return Result;
    CheckAbort();
    Sleep(100);
  }
}

// A MODE SELECT(6) parameter list: a zero 4-byte header, then the page code, the page
// length and the page bytes from byte 2 on.
std::vector<uint8_t> PageList6(uint8_t Page, std::initializer_list<uint8_t> PageBytes);
// The same with the block descriptor of command set B (density 0, block length 2048).
std::vector<uint8_t> PageList6WithDescriptor(uint8_t Page, std::initializer_list<uint8_t> PageBytes);
// MODE SELECT(6) with page format of such a list.
int32_t SelectPage6(ASPIDevice& Device, const std::vector<uint8_t>& List);
// Vendor page 0x20 for mode 2 tracks.
int32_t SelectMode2Page(ASPIDevice& Device);

// A 10- or 12-byte command block with the LUN in bits 5-7 of byte 1.
struct TCdb {
  uint8_t Bytes[12] = {};
  uint8_t Length;
  TCdb(const ASPIDevice& Device, uint8_t Opcode, uint8_t CdbLength = 10) : Length(CdbLength) {
    Bytes[0] = Opcode;
    Bytes[1] = uint8_t(Device.Lun() << 5);
  }
  uint8_t& operator[](int I) { return Bytes[I]; }
  int32_t Send(ASPIDevice& Device, uint32_t Flags = 0, void* Data = nullptr, uint32_t DataLength = 0) const {
    return Device.Execute(SC_EXEC_SCSI_CMD, Flags, Bytes, Length, Data, DataLength);
  }
};
