#pragma once
// The SCSI device base: one unit found by the scan, with its request block, transfer
// buffer and completion event. It executes command blocks through the ASPI layer, waits
// for them with a time-out, retries busy answers, turns the status into the library's
// error codes, remembers the last failure, writes the trace, and builds the generic SCSI
// and MMC commands.
#include <cstdint>
#include <string>

#include "aspi/Aspi.h"
#include "base/WinTypes.h"
#include "rtl/BigEndian.h"

// Who a device is: filled by the device factory and copied by every constructor.
struct DeviceIdentity {
  uint8_t DeviceType;  // 0 other, 4 recorder, 5 CD-ROM reader, 8 disc transporter
  uint8_t Adapter;
  uint8_t Target;
  uint8_t Lun;
  uint16_t ModelId;
  char Vendor[9];
  char Product[17];
  char Revision[5];
  uint8_t DriveLetter;  // 'A'-'Z', or 0
};

// Execution flags.
inline constexpr uint32_t efDataIn = 8;
inline constexpr uint32_t efDataOut = 16;
inline constexpr uint32_t efNoTimeout = 256;
inline constexpr uint32_t efCallerBuffer = 512;

// The largest transfer through a device's own buffer.
inline constexpr uint32_t TransferLimit = 65000;
// How long a command may stay pending before it is aborted.
inline constexpr uint32_t CommandTimeoutMs = 480000;

// The printed name of an opcode in the trace ("UNKNOWN" for the others).
const char* OpcodeName(uint8_t Opcode);
// An identification text of INQUIRY or of a host adapter: at most Width characters up to
// a zero, without the leading and trailing characters up to code 32.
std::string TrimmedIdentification(const uint8_t* Field, size_t Width);
// Texts equal when the letters A-Z are compared ignoring case.
bool SameTextIgnoringCase(const char* A, const char* B);

class ASPIDevice {
 public:
  explicit ASPIDevice(const DeviceIdentity& Identity);
  // Slot 0: closes the completion event and frees the transfer buffer.
  virtual ~ASPIDevice();
  ASPIDevice(const ASPIDevice&) = delete;
  ASPIDevice& operator=(const ASPIDevice&) = delete;

  // Slots 1-3: mode pages with the 6-byte commands (the CD classes use the 10-byte ones).
  virtual int32_t DoSetErrorRecovery(uint8_t RecoveryParameter, uint8_t ReadRetryCount);
  virtual int32_t DoSetBlockDescriptor(uint8_t DensityCode, uint32_t BlockLength, uint32_t BlockCount);
  virtual int32_t DoSetInactivityTimer(uint8_t Multiplier);

  // Runs one command block (Command is always 2, the execute request): 1 or a code.
  int32_t Execute(uint8_t Command, uint32_t Flags, const uint8_t* Cdb, uint8_t CdbLength, void* Buffer,
                  uint32_t BufferLength);
  bool AbortRequest();
  // The result code of the request block's status and sense.
  int32_t StatusToCode() const { return StatusToCode(FRequest); }
  static int32_t StatusToCode(const SRB_ExecSCSICmd& Request);

  uint8_t SenseKey() const { return FRequest.SenseArea[2] & 0x0F; }
  uint8_t AdditionalSenseCode() const { return FRequest.SenseArea[12]; }
  uint8_t AdditionalSenseQualifier() const { return FRequest.SenseArea[13]; }
  bool SenseIs(uint8_t Key) const { return SenseKey() == Key; }
  bool SenseIs(uint8_t Key, uint8_t Asc) const { return SenseIs(Key) && AdditionalSenseCode() == Asc; }
  bool SenseIs(uint8_t Key, uint8_t Asc, uint8_t Ascq) const {
    return SenseIs(Key, Asc) && AdditionalSenseQualifier() == Ascq;
  }

  // INQUIRY through a temporary device at an address; raises -105 "INQUIRY" when asked.
  static int32_t InquiryAt(uint8_t Adapter, uint8_t Target, uint8_t Lun, uint8_t Out[36], uint8_t* SenseOut,
                           bool Raise);
  // TEST UNIT READY, repeated once a second up to Rounds times while the drive says it
  // is becoming ready (2/04); the code of the last one.
  int32_t WaitUntilReady(int32_t Rounds);

  // Command builders: 1 or a code.
  int32_t Inquiry(uint8_t Out[36]);
  int32_t TestUnitReady();
  int32_t RezeroUnit();
  int32_t StartStopUnit(bool Start, bool LoadEject, bool Immediate);
  int32_t PreventAllow(bool Prevent);
  int32_t ModeSelect6(const uint8_t* Data, uint8_t Length, bool PageFormat);
  int32_t ModeSelect10(const uint8_t* Data, uint16_t Length, bool PageFormat);
  // MODE SENSE: header (4 or 8 bytes), the block descriptor when asked, then the page
  // bytes that fit Length. 0 when a block descriptor is asked and there is none, or when
  // the answer does not hold what it announces.
  int32_t ModeSense6(uint8_t Page, uint8_t PageControl, uint8_t* Out, uint32_t Length, bool BlockDescriptor);
  int32_t ModeSense10(uint8_t Page, uint8_t PageControl, uint8_t* Out, uint32_t Length, bool BlockDescriptor);
  int32_t ReadCapacity(uint32_t& LastAddress, uint32_t& BlockLength);
  int32_t Read10(void* Buffer, uint32_t Address, uint16_t Count, uint32_t BlockLength);
  int32_t Write10(const void* Buffer, uint32_t Address, uint16_t Count, uint32_t BlockLength);
  int32_t SynchronizeCache(bool Immediate);
  int32_t SetLimits12(uint32_t First, uint32_t Second);
  int32_t Blank(uint8_t BlankType, bool Immediate, uint32_t StartAddress);
  int32_t FormatUnit(uint8_t FormatCode, const uint8_t* Parameters, uint16_t Length);
  int32_t ReadFormatCapacities(uint8_t* Out, uint16_t Length);

  // Checked wrappers: the code when it is 1 or Raise is clear, else -105 with the
  // printed name.
  int32_t Inquiry(uint8_t Out[36], bool Raise) { return Checked(Inquiry(Out), "INQUIRY", Raise); }
  int32_t TestUnitReady(bool Raise) { return Checked(TestUnitReady(), "TEST UNIT READY", Raise); }
  int32_t RezeroUnit(bool Raise) { return Checked(RezeroUnit(), "REZERO UNIT", Raise); }
  int32_t ModeSelect10(const uint8_t* Data, uint16_t Length, bool PageFormat, bool Raise) {
    return Checked(ModeSelect10(Data, Length, PageFormat), "MODE SELECT", Raise);
  }
  int32_t Read10(void* Buffer, uint32_t Address, uint16_t Count, uint32_t BlockLength, bool Raise) {
    return Checked(Read10(Buffer, Address, Count, BlockLength), "READ", Raise);
  }
  int32_t ReadCapacity(uint32_t& LastAddress, uint32_t& BlockLength, bool Raise) {
    return Checked(ReadCapacity(LastAddress, BlockLength), "READ CAPACITY", Raise);
  }
  int32_t SynchronizeCache(bool Immediate, bool Raise) {
    return Checked(SynchronizeCache(Immediate), "SYNCHRONIZE CACHE", Raise);
  }
  int32_t ReadFormatCapacities(uint8_t* Out, uint16_t Length, bool Raise) {
    return Checked(ReadFormatCapacities(Out, Length), "READ FORMAT CAPACITIES", Raise);
  }

  // Raises -105 with the printed name and the last failure as the secondary.
  [[noreturn]] void RaiseCommandFailure(const char* PrintedName) const;
  // The code when it is 1 or Raise is clear; otherwise RaiseCommandFailure.
  int32_t Checked(int32_t Code, const char* PrintedName, bool Raise) const;

  const char* VendorId() const { return FVendor; }
  const char* ProductId() const { return FProduct; }
  const char* Revision() const { return FRevision; }
  uint16_t ModelId() const { return FModelId; }
  uint8_t DeviceType() const { return FDeviceType; }
  uint8_t Adapter() const { return FAdapter; }
  uint8_t Target() const { return FTarget; }
  uint8_t Lun() const { return FLun; }
  uint8_t DriveLetter() const { return FDriveLetter; }
  uint32_t CommandsSent() const { return FCommandsSent; }
  int32_t LastStatus() const { return FLastStatus; }
  int32_t LastErrorCode() const { return FLastError; }
  // ASPI status, host adapter status, target status, sense key, ASC, ASCQ.
  const uint8_t* LastFailureStatus() const { return FLastFailure; }
  const SRB_ExecSCSICmd& Request() const { return FRequest; }

 protected:
  // The LUN in bits 5-7 of CDB byte 1, where the old SCSI-2 layout has it.
  uint8_t LunBits() const { return uint8_t(FLun << 5); }

 private:
  BYTE RequestStatus() const;
  void TraceCommand(const uint8_t* Cdb, uint8_t CdbLength) const;
  void TraceStatus() const;

  uint8_t* FTransferBuffer = nullptr;
  SRB_ExecSCSICmd FRequest{};
  HANDLE FCompletion = nullptr;
  char FVendor[9] = {};
  char FProduct[17] = {};
  char FRevision[5] = {};
  uint8_t FDriveLetter = 0;
  uint16_t FModelId = 0;
  uint8_t FDeviceType = 0;
  uint8_t FAdapter = 0, FTarget = 0, FLun = 0;
  uint32_t FCommandsSent = 0;
  int32_t FLastStatus = 1;
  int32_t FLastError = 0;
  uint8_t FLastFailure[6] = {};
};
