/*
 * Runs SCSI command blocks on one drive through the ASPI layer and turns each outcome into a
 * single number, 1 for success. The command builders lay out a CDB and hand it to Execute, which
 * fills the request block, sends it, waits, retries busy answers and records failures; Checked can
 * then turn a bad code into an exception. A device owns a single request block, completion event
 * and transfer buffer, so it can run only one command at a time. The sense accessors read that
 * same block, so they describe the latest command and must be asked before the next one is sent.
 */
#include "frame/ASPIDevice.h"

#include <atomic>
#include <cstring>

#include "base/Clock.h"
#include "frame/ASPIManager.h"
#include "frame/MsgVec.h"
#include "win/Memory.h"
#include "win/Sync.h"

namespace {

struct TOpcodeName {
  uint8_t Opcode;
  const char* Name;
};

// clang-format off
const TOpcodeName OpcodeNames[] = {
    {0x00, "TEST UNIT READY"}, {0x01, "REZERO UNIT"}, {0x03, "REQUEST SENSE"}, {0x04, "FORMAT UNIT"},
    {0x08, "READ 6"}, {0x0A, "WRITE 6"}, {0x0B, "SEEK 6"}, {0x0D, "NO OPERATION"}, {0x12, "INQUIRY"},
    {0x15, "MODE SELECT 6"}, {0x16, "RESERVE"}, {0x17, "RELEASE"}, {0x18, "COPY"}, {0x1A, "MODE SENSE 6"},
    {0x1B, "START STOP UNIT"}, {0x1C, "RECEIVE DIAGNOSTICS"}, {0x1D, "SEND DIAGNOSTICS"},
    {0x1E, "PREVENT/ALLOW MEDIUM REMOVAL"}, {0x23, "READ FORMAT CAPACITIES"}, {0x25, "READ CAPACITY"},
    {0x28, "READ 10"}, {0x2A, "WRITE 10"}, {0x2B, "SEEK 10"}, {0x2E, "WRITE AND VERIFY"}, {0x2F, "VERIFY 10"},
    {0x33, "SET LIMITS 10"}, {0x34, "PREFETCH"}, {0x35, "SYNCHRONIZE CACHE"}, {0x3B, "WRITE BUFFER"},
    {0x3C, "READ BUFFER"}, {0x42, "READ SUBCHANNEL"}, {0x43, "READ TOC"}, {0x44, "READ HEADER"},
    {0x45, "PLAY AUDIO 10"}, {0x46, "GET CONFIGURATION"}, {0x47, "PLAY AUDIO MSF"}, {0x48, "PLAY TRACK/INDEX"},
    {0x49, "PLAY TRACK RELATIVE 10"}, {0x4B, "PAUSE/RESUME"}, {0x4E, "STOP PLAY/SCAN"},
    {0x51, "READ DISC INFORMATION"}, {0x52, "READ TRACK INFORMATION"}, {0x53, "RESERVE TRACK"},
    {0x54, "SEND OPC INFORMATION"}, {0x55, "MODE SELECT 10"}, {0x56, "RESERVE 10"}, {0x57, "RELEASE 10"},
    {0x58, "REPAIR TRACK"}, {0x59, "READ MASTER CUE"}, {0x5A, "MODE SENSE 10"}, {0x5B, "CLOSE TRACK/SESSION"},
    {0x5C, "READ BUFFER CAPACITY"}, {0x5D, "SEND CUE SHEET"}, {0xA0, "REPORT LUNS"}, {0xA1, "BLANK"},
    {0xA2, "SEND EVENT"}, {0xA3, "SEND KEY"}, {0xA4, "REPORT KEY"}, {0xA5, "PLAY AUDIO 12"},
    {0xA6, "EXCHANGE MEDIUM"}, {0xA7, "SET READ AHEAD"}, {0xA8, "READ 12"}, {0xA9, "PLAY TRACK RELATIVE 12"},
    {0xAC, "GET PERFORMANCE"}, {0xAD, "READ DVD STRUCTURE"}, {0xB3, "SET LIMITS 12"}, {0xB6, "SET STREAMING"},
    {0xB9, "READ CD MSF"}, {0xBA, "SCAN CD"}, {0xBB, "SET CD SPEED"}, {0xBC, "PLAY CD"},
    {0xBD, "MECHANISM STATUS"}, {0xBE, "READ CD"}, {0xBF, "SEND DVD STRUCTURE"}, {0xD8, "READ CDDA"},
    {0xD9, "READ CDDA MSF"},
};
// clang-format on

}  // namespace

// A field of blanks only gives an empty string, because First then runs up to N. Bytes are
// compared unsigned, so characters above 127 are kept.
std::string TrimmedIdentification(const uint8_t* Field, size_t Width) {
  size_t N = 0;
  while (N < Width && Field[N]) ++N;
  size_t First = 0;
  while (First < N && Field[First] <= 32) ++First;
  while (N > First && Field[N - 1] <= 32) --N;
  return std::string(reinterpret_cast<const char*>(Field) + First, N - First);
}

bool SameTextIgnoringCase(const char* A, const char* B) {
  for (; *A && *B; ++A, ++B) {
    char X = *A, Y = *B;
    // Only a-z is folded, by the fixed distance of 32, so the result does not depend on the
    // locale.
    if (X >= 'a' && X <= 'z') X = char(X - 32);
    if (Y >= 'a' && Y <= 'z') Y = char(Y - 32);
    if (X != Y) return false;
  }
  // The loop ends at the first terminator, so this holds only when both texts end together: "CD"
  // against "CD-R" compares 0 with '-' and fails.
  return *A == *B;
}

// A linear search, so the table needs no particular order; the returned text is a literal and is
// never freed.
const char* OpcodeName(uint8_t Opcode) {
  for (const TOpcodeName& N : OpcodeNames)
    if (N.Opcode == Opcode) return N.Name;
  return "UNKNOWN";
}

ASPIDevice::ASPIDevice(const DeviceIdentity& Identity)
    : FDriveLetter(Identity.DriveLetter),
      FModelId(Identity.ModelId),
      FDeviceType(Identity.DeviceType),
      FAdapter(Identity.Adapter),
      FTarget(Identity.Target),
      FLun(Identity.Lun) {
  // Copies 8, 16 and 4 characters; the last byte of each member keeps its zero initialiser, so the
  // texts are terminated even when the identity fills the whole field.
  std::memcpy(FVendor, Identity.Vendor, sizeof(FVendor) - 1);
  std::memcpy(FProduct, Identity.Product, sizeof(FProduct) - 1);
  std::memcpy(FRevision, Identity.Revision, sizeof(FRevision) - 1);
  // A manual-reset event, not signalled at first: a wait does not clear it, so Execute resets it
  // itself. If creation fails the handle stays null and Execute answers -102 without sending.
  FCompletion = CreateEvent(nullptr, TRUE, FALSE, nullptr);
}

ASPIDevice::~ASPIDevice() {
  if (FCompletion) CloseHandle(FCompletion);
  // The buffer came from GlobalAlloc with GMEM_FIXED, where the handle and the pointer are the
  // same value, so the cast back is valid.
  if (FTransferBuffer) GlobalFree(reinterpret_cast<HGLOBAL>(FTransferBuffer));
}

// Local refusals (-102, -103) skip the sending but still run through the bookkeeping at the end,
// so they are remembered and traced like a drive's own errors. The call blocks until the command
// ends, fails or times out.
int32_t ASPIDevice::Execute(uint8_t Command, uint32_t Flags, const uint8_t* Cdb, uint8_t CdbLength, void* Buffer,
                            uint32_t BufferLength) {
  TraceCommand(Cdb, CdbLength);
  // Also wipes the sense data of the command before, so that a request refused before sending
  // shows sense key 0 and not an old one.
  std::memset(&FRequest, 0, sizeof(FRequest));
  FRequest.SRB_Cmd = Command;
  // Only the low byte belongs to ASPI. efNoTimeout (256) and efCallerBuffer (512) lie above it,
  // are meant for this method alone and are cut off by the mask.
  FRequest.SRB_Flags = uint8_t((Flags & 0xFF) | SRB_EVENT_NOTIFY);
  FRequest.SRB_HaId = FAdapter;
  FRequest.SRB_Target = FTarget;
  FRequest.SRB_Lun = FLun;
  FRequest.SRB_SenseLen = ASPI_SENSE_AREA;
  FRequest.SRB_CDBLen = CdbLength;
  int32_t Result = 1;
  // Checked before the copy, as a longer block would run past CDBByte.
  if (CdbLength > sizeof(FRequest.CDBByte))
    Result = -102;
  else
    std::memcpy(FRequest.CDBByte, Cdb, CdbLength);
  // With efCallerBuffer the ASPI layer works directly on the caller's memory; otherwise the data
  // passes through the device's own buffer.
  const bool ThroughBuffer = Buffer && BufferLength && !(Flags & efCallerBuffer);
  if (Result == 1 && Buffer && BufferLength) {
    if (!ThroughBuffer) {
      FRequest.SRB_BufPointer = static_cast<BYTE*>(Buffer);
    } else if (BufferLength > TransferLimit) {
      // Larger transfers must use the caller's buffer.
      Result = -102;
    } else {
      // Allocated at the first transfer that needs it, at the full limit, so later commands of any
      // permitted size reuse it; it lives until the destructor.
      if (!FTransferBuffer) FTransferBuffer = reinterpret_cast<uint8_t*>(GlobalAlloc(GMEM_FIXED, TransferLimit));
      if (!FTransferBuffer)
        Result = -103;
      else {
        // Outgoing data must be in the buffer before the request is sent; incoming data is copied
        // back after success.
        if (Flags & efDataOut) std::memcpy(FTransferBuffer, Buffer, BufferLength);
        FRequest.SRB_BufPointer = FTransferBuffer;
      }
    }
    FRequest.SRB_BufLen = BufferLength;
  }
  if (Result == 1 && !FCompletion) Result = -102;
  if (Result == 1) {
    // Sends the same request up to ten times. The busy answers are sense key 9 (-45), target busy
    // (-35) and ASPI busy (-15); after the tenth attempt the busy code itself is returned.
    for (int Attempt = 1;; ++Attempt) {
      // Must come before the send: a reset after it could wipe out the signal of a command that
      // finished at once.
      ResetEvent(FCompletion);
      FRequest.SRB_PostProc = FCompletion;
      ASPISendCommand(&FRequest);
      ++FCommandsSent;
      // The event may also carry the late signal of the command before (its status was
      // seen before the manager signalled): only the request's own status ends the wait.
      const DWORD Start = GetTickCount();
      // Stays 0 when the request ended by itself; otherwise it holds the reason the wait was given
      // up, and the status is then not decoded.
      int32_t Failed = 0;
      while (RequestStatus() == SS_PENDING) {
        DWORD Left = INFINITE;
        if (!(Flags & efNoTimeout)) {
          // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to
          // 0x00000100 is 0x200, or 512 ms. Start is taken anew for each attempt, so the limit
          // holds per attempt and not for the whole call.
          const DWORD Waited = GetTickCount() - Start;
          Left = Waited < CommandTimeoutMs ? CommandTimeoutMs - Waited : 0;
        }
        // With no time left the wait is skipped and counted as a time-out; the loop condition has
        // just seen the request still pending.
        const DWORD Wait = Left == 0 ? WAIT_TIMEOUT : WaitForSingleObject(FCompletion, Left);
        if (Wait == WAIT_TIMEOUT) {
          AbortRequest();
          Failed = -21;
          break;
        }
        if (Wait != WAIT_OBJECT_0) {
          Failed = -22;
          break;
        }
        // A signal not meant for this request: the status is looked at again after the
        // reset, so that the request's own signal cannot be lost.
        if (RequestStatus() == SS_PENDING) ResetEvent(FCompletion);
      }
      // A time-out (-21) or a failed wait (-22) is final and is not retried.
      if (Failed != 0) {
        Result = Failed;
        break;
      }
      Result = StatusToCode();
      if ((Result == -45 || Result == -35 || Result == -15) && Attempt < 10) {
        Sleep(100);
        continue;
      }
      break;
    }
  }
  // Only a successful read reaches the caller's buffer; after a failure through the own buffer it
  // keeps its former content. The full BufferLength is copied.
  if (Result == 1 && ThroughBuffer && (Flags & efDataIn)) std::memcpy(Buffer, FTransferBuffer, BufferLength);
  // FLastStatus follows each command, while FLastError and FLastFailure change only on failure and
  // so survive later successes.
  FLastStatus = Result;
  if (Result != 1) {
    FLastError = Result;
    FLastFailure[0] = RequestStatus();
    FLastFailure[1] = FRequest.SRB_HaStat;
    FLastFailure[2] = FRequest.SRB_TargStat;
    FLastFailure[3] = SenseKey();
    FLastFailure[4] = AdditionalSenseCode();
    FLastFailure[5] = AdditionalSenseQualifier();
  }
  TraceStatus();
  return Result;
}

// Sends a second request block that points to FRequest. The result is true only if the abort
// request already shows SS_COMP when the send call returns; Execute does not use it.
bool ASPIDevice::AbortRequest() {
  SRB_Abort Abort{};
  Abort.SRB_Cmd = SC_ABORT_SRB;
  Abort.SRB_HaId = FAdapter;
  Abort.SRB_ToAbort = &FRequest;
  ASPISendCommand(&Abort);
  return Abort.SRB_Status == SS_COMP;
}

namespace {

// The ASPI layer completes a request from its own thread.
BYTE LoadStatus(const SRB_ExecSCSICmd& Request) {
  // Acquire order keeps later reads of the sense data and the other status bytes from moving ahead
  // of this read. The const_cast only satisfies atomic_ref; nothing is written.
  return std::atomic_ref<BYTE>(const_cast<BYTE&>(Request.SRB_Status)).load(std::memory_order_acquire);
}

}  // namespace

BYTE ASPIDevice::RequestStatus() const { return LoadStatus(FRequest); }

// Decodes in stages: the ASPI status decides alone unless it is SS_ERR, then the target status,
// and below that the host adapter status or the sense key. A request that is still pending falls
// to the default, -20.
int32_t ASPIDevice::StatusToCode(const SRB_ExecSCSICmd& Request) {
  const uint8_t SenseByte2 = Request.SenseArea[2];
  switch (LoadStatus(Request)) {
    case SS_COMP: return 1;
    case SS_ABORTED: return -5;
    case SS_ABORT_FAIL: return -6;
    case SS_ERR: break;
    case SS_INVALID_CMD: return -7;
    case SS_INVALID_HA: return -8;
    case SS_NO_DEVICE: return -9;
    case SS_INVALID_SRB: return -10;
    case SS_BUFFER_ALIGN: return -11;
    case SS_ILLEGAL_MODE: return -12;
    case SS_NO_ASPI: return -13;
    case SS_FAILED_INIT: return -14;
    case SS_ASPI_IS_BUSY: return -15;
    case SS_BUFFER_TO_BIG: return -16;
    case SS_MISMATCHED_COMPONENTS: return -17;
    case SS_NO_ADAPTERS: return -18;
    case SS_INSUFFICIENT_RESOURCES: return -19;
    default: return -20;
  }
  switch (Request.SRB_TargStat) {
    case STATUS_GOOD:
      // The target reports no trouble, so the cause of SS_ERR is looked for in the host adapter
      // status; if that is 0 too, the result is the general -20.
      switch (Request.SRB_HaStat) {
        case 0x00: return -20;
        case 0x09: return -24;
        case 0x0B: return -25;
        case 0x0D: return -26;
        case 0x0E: return -27;
        case 0x0F: return -28;
        case 0x10: return -29;
        case 0x11: return -30;
        case 0x12: return 1;  // over- or underrun: the ASPI layer zero-fills what was not transferred
        case 0x13: return -32;
        case 0x14: return -33;
        default: return -34;
      }
    case STATUS_CHKCOND:
      // The low four bits are the sense key; bit 0x40 of the same byte is the end-of-medium flag.
      // So 0x47 gives key 7 and -48, and 0x07 gives -49. With a key not listed here the flag alone
      // decides: 0x40 gives -48, 0x00 gives 1.
      switch (SenseByte2 & 0x0F) {
        case 1: return 1;  // recovered
        case 2: return -39;
        case 3: return -40;
        case 4: return -41;
        case 5: return -42;
        case 6: return -43;
        case 7:   // data protect
        case 14:  // miscompare
          // A refused write or a failed verify is no success.
          return (SenseByte2 & 0x40) ? -48 : -49;
        case 8: return -44;
        case 9: return -45;
        case 11: return -46;
        case 13: return -47;
        default: return (SenseByte2 & 0x40) ? -48 : 1;
      }
    case STATUS_BUSY: return -35;
    case STATUS_RESCONF: return -36;
    default: return -37;
  }
}

// The temporary device has only an address, with empty texts and no drive letter, so an address
// can be asked before a device object exists for it.
int32_t ASPIDevice::InquiryAt(uint8_t Adapter, uint8_t Target, uint8_t Lun, uint8_t Out[36], uint8_t* SenseOut,
                              bool Raise) {
  DeviceIdentity Identity{};
  Identity.Adapter = Adapter;
  Identity.Target = Target;
  Identity.Lun = Lun;
  ASPIDevice Temporary(Identity);
  const int32_t Result = Temporary.Inquiry(Out);
  // Copied before Checked, which may throw, and before the temporary device and its request block
  // are gone. SenseOut must have room for ASPI_SENSE_AREA bytes.
  if (SenseOut) std::memcpy(SenseOut, Temporary.FRequest.SenseArea, ASPI_SENSE_AREA);
  return Temporary.Checked(Result, "INQUIRY", Raise);
}

// Rounds counts the repetitions, not the first try: with 5, up to six commands and five pauses of
// a second. Any sense other than 2/04 ends the wait at once, and Rounds of 0 asks just once.
int32_t ASPIDevice::WaitUntilReady(int32_t Rounds) {
  int32_t Result = TestUnitReady();
  for (int32_t Round = 0; Result != 1 && Round < Rounds && SenseIs(2, 4); ++Round) {
    Sleep(1000);
    Result = TestUnitReady();
  }
  return Result;
}

// Reports the failure that Execute stored, not a code handed in, so it belongs right after the
// failed command, before another one on this device overwrites the record.
void ASPIDevice::RaiseCommandFailure(const char* PrintedName) const {
  const uint8_t* S = FLastFailure;
  ThrowMsgVec(-105, {PrintedName, FAdapter, FTarget, FLun}, FLastError, {S[0], S[1], S[2], S[3], S[4], S[5]});
}

int32_t ASPIDevice::Checked(int32_t Code, const char* PrintedName, bool Raise) const {
  if (Code != 1 && Raise) RaiseCommandFailure(PrintedName);
  return Code;
}

// ---------------------------------------------------------------------------------
// Command builders.

int32_t ASPIDevice::Inquiry(uint8_t Out[36]) {
  // Byte 4 is the allocation length and must agree with the 36 bytes of Out.
  const uint8_t Cdb[6] = {0x12, LunBits(), 0, 0, 36, 0};
  return Execute(SC_EXEC_SCSI_CMD, efDataIn, Cdb, 6, Out, 36);
}

// Transfers no data; the answer is the result code together with the sense left in the request
// block.
int32_t ASPIDevice::TestUnitReady() {
  const uint8_t Cdb[6] = {0x00, LunBits(), 0, 0, 0, 0};
  return Execute(SC_EXEC_SCSI_CMD, 0, Cdb, 6, nullptr, 0);
}

int32_t ASPIDevice::RezeroUnit() {
  const uint8_t Cdb[6] = {0x01, LunBits(), 0, 0, 0, 0};
  return Execute(SC_EXEC_SCSI_CMD, 0, Cdb, 6, nullptr, 0);
}

int32_t ASPIDevice::StartStopUnit(bool Start, bool LoadEject, bool Immediate) {
  // Byte 4 holds Start in bit 0 and LoadEject in bit 1: 2 stops and ejects, 3 loads and starts.
  // Immediate lets the drive answer before the movement is done.
  const uint8_t Cdb[6] = {0x1B, uint8_t(LunBits() | (Immediate ? 1 : 0)),       0,
                          0,    uint8_t((Start ? 1 : 0) | (LoadEject ? 2 : 0)), 0};
  return Execute(SC_EXEC_SCSI_CMD, 0, Cdb, 6, nullptr, 0);
}

int32_t ASPIDevice::PreventAllow(bool Prevent) {
  const uint8_t Cdb[6] = {0x1E, LunBits(), 0, 0, uint8_t(Prevent ? 1 : 0), 0};
  return Execute(SC_EXEC_SCSI_CMD, 0, Cdb, 6, nullptr, 0);
}

int32_t ASPIDevice::ModeSelect6(const uint8_t* Data, uint8_t Length, bool PageFormat) {
  const uint8_t Cdb[6] = {0x15, uint8_t(LunBits() | (PageFormat ? 0x10 : 0)), 0, 0, Length, 0};
  // The const_cast only fits Execute's signature; with efDataOut and no efCallerBuffer the data is
  // just copied into the device's buffer.
  return Execute(SC_EXEC_SCSI_CMD, efDataOut, Cdb, 6, const_cast<uint8_t*>(Data), Length);
}

int32_t ASPIDevice::ModeSelect10(const uint8_t* Data, uint16_t Length, bool PageFormat) {
  // The bytes not listed are zero; the list length goes to bytes 7 and 8, high byte first.
  uint8_t Cdb[10] = {0x55, uint8_t(LunBits() | (PageFormat ? 0x10 : 0))};
  PutBE16(Cdb + 7, Length);
  return Execute(SC_EXEC_SCSI_CMD, efDataOut, Cdb, 10, const_cast<uint8_t*>(Data), Length);
}

namespace {

// Lays out a MODE SENSE answer for the caller: its header (HeaderSize bytes, already
// written to Out), the block descriptor when asked, then the page bytes that fit.
int32_t CopyModeAnswer(const uint8_t* Answer, uint32_t Total, uint32_t AnswerHeader, uint32_t DescriptorLength,
                       uint8_t* Out, uint32_t Length, uint32_t OutHeader, bool BlockDescriptor) {
  // Example: header 8, descriptor 8 and Total 28 put the page at 16 with 12 bytes. If the
  // descriptor is asked and Length is 24, Pos becomes 16 and only 8 page bytes are copied.
  const uint32_t PageStart = AnswerHeader + DescriptorLength;
  // The page's own two-byte header must be there.
  if (PageStart + 2 > Total) return 0;
  uint32_t Pos = OutHeader;
  if (BlockDescriptor) {
    // Just the first 8 descriptor bytes are handed on; a longer descriptor is still skipped in
    // full, since PageStart counts its announced length.
    if (DescriptorLength < 8 || Length < Pos + 8) return 0;
    std::memcpy(Out + Pos, Answer + AnswerHeader, 8);
    Pos += 8;
  }
  if (Pos < Length) std::memcpy(Out + Pos, Answer + PageStart, std::min(Total - PageStart, Length - Pos));
  return 1;
}

}  // namespace

int32_t ASPIDevice::ModeSense6(uint8_t Page, uint8_t PageControl, uint8_t* Out, uint32_t Length, bool BlockDescriptor) {
  // The answer is read into a local buffer because the place of the page is known only after the
  // header has told the descriptor's length.
  uint8_t Answer[204] = {};
  // PageControl goes to bits 6-7 and the page code to bits 0-5: control 2 with page 0x2A gives
  // 0xAA.
  const uint8_t Cdb[6] = {0x1A, LunBits(), uint8_t((PageControl & 3) << 6 | (Page & 0x3F)), 0, sizeof(Answer), 0};
  const int32_t Result = Execute(SC_EXEC_SCSI_CMD, efDataIn, Cdb, 6, Answer, sizeof(Answer));
  if (Result != 1) return Result;
  // Out is left untouched when the command fails or when Length cannot hold the header.
  if (Length < 4) return 0;
  std::memset(Out, 0, Length);
  // The length byte does not count itself, hence the 1. The limit keeps a drive that announces
  // more than was asked for from causing reads past Answer.
  const uint32_t Total = std::min<uint32_t>(Answer[0] + 1u, sizeof(Answer));
  std::memcpy(Out, Answer, 4);
  // Without the descriptor the page follows the header directly, so the header must announce a
  // descriptor of length 0.
  if (!BlockDescriptor) Out[3] = 0;
  return CopyModeAnswer(Answer, Total, 4, Answer[3], Out, Length, 4, BlockDescriptor);
}

int32_t ASPIDevice::ModeSense10(uint8_t Page, uint8_t PageControl, uint8_t* Out, uint32_t Length,
                                bool BlockDescriptor) {
  // The caller gets the 8-byte header layout whichever header the drive used, so callers need not
  // tell the two apart.
  uint8_t Answer[512] = {};
  uint8_t Cdb[10] = {0x5A, LunBits(), uint8_t((PageControl & 3) << 6 | (Page & 0x3F))};
  PutBE16(Cdb + 7, sizeof(Answer));
  const int32_t Result = Execute(SC_EXEC_SCSI_CMD, efDataIn, Cdb, 10, Answer, sizeof(Answer));
  if (Result != 1) return Result;
  if (Length < 8) return 0;
  std::memset(Out, 0, Length);
  // Some drives answer with the 6-byte header: a 10-byte header starts with the high
  // byte of its length, which is below 3 for any answer that fits.
  uint32_t Total, HeaderSize, DescriptorLength;
  if (Answer[0] < 3) {
    // The two-byte length does not count itself: 0x001A means 28 bytes in all. In the short form
    // below, the same 28 bytes are announced as 0x1B.
    Total = std::min<uint32_t>(GetBE16(Answer) + 2, sizeof(Answer));
    HeaderSize = 8;
    DescriptorLength = GetBE16(Answer + 6);
    // Medium type and device-specific parameter stand at bytes 2 and 3 here, but at 1 and 2 in the
    // short header.
    Out[2] = Answer[2];
    Out[3] = Answer[3];
  } else {
    Total = std::min<uint32_t>(Answer[0] + 1u, sizeof(Answer));
    HeaderSize = 4;
    DescriptorLength = Answer[3];
    Out[2] = Answer[1];
    Out[3] = Answer[2];
  }
  const uint32_t PageStart = HeaderSize + DescriptorLength;
  const uint32_t OutDescriptor = BlockDescriptor ? 8 : 0;
  // The length is computed anew for the layout handed out; 6 is the rest of the header after the
  // length field. With 12 page bytes it is 18, or 26 with the descriptor. It tells the full size
  // even if Length cuts the page short.
  PutBE16(Out, PageStart <= Total ? 6 + OutDescriptor + (Total - PageStart) : 6 + OutDescriptor);
  PutBE16(Out + 6, OutDescriptor);
  return CopyModeAnswer(Answer, Total, HeaderSize, DescriptorLength, Out, Length, 8, BlockDescriptor);
}

int32_t ASPIDevice::ReadCapacity(uint32_t& LastAddress, uint32_t& BlockLength) {
  uint8_t Answer[8] = {};
  const uint8_t Cdb[10] = {0x25, LunBits()};
  const int32_t Result = Execute(SC_EXEC_SCSI_CMD, efDataIn, Cdb, 10, Answer, sizeof(Answer));
  // Both outputs are zero after a failure. The drive gives the address of the last block, so the
  // number of blocks is one more.
  LastAddress = Result == 1 ? GetBE32(Answer) : 0;
  BlockLength = Result == 1 ? GetBE32(Answer + 4) : 0;
  return Result;
}

int32_t ASPIDevice::Read10(void* Buffer, uint32_t Address, uint16_t Count, uint32_t BlockLength) {
  uint8_t Cdb[10] = {0x28, LunBits()};
  PutBE32(Cdb + 2, Address);
  PutBE16(Cdb + 7, Count);
  // efCallerBuffer lifts the TransferLimit: 32 blocks of 2048 bytes are 65536, already more than
  // the 65000 of the device's buffer. Buffer must hold Count * BlockLength bytes.
  return Execute(SC_EXEC_SCSI_CMD, efDataIn | efCallerBuffer, Cdb, 10, Buffer, uint32_t(Count) * BlockLength);
}

int32_t ASPIDevice::Write10(const void* Buffer, uint32_t Address, uint16_t Count, uint32_t BlockLength) {
  uint8_t Cdb[10] = {0x2A, LunBits()};
  PutBE32(Cdb + 2, Address);
  PutBE16(Cdb + 7, Count);
  // The drive's data comes straight from the caller's memory, so Buffer must stay valid and
  // unchanged until the call returns.
  return Execute(SC_EXEC_SCSI_CMD, efDataOut | efCallerBuffer, Cdb, 10, const_cast<void*>(Buffer),
                 uint32_t(Count) * BlockLength);
}

int32_t ASPIDevice::SynchronizeCache(bool Immediate) {
  // Address and count stay zero, which means the whole medium. Bit 1 asks for an answer before the
  // flush is done; without it the flush has to finish within CommandTimeoutMs.
  const uint8_t Cdb[10] = {0x35, uint8_t(LunBits() | (Immediate ? 2 : 0))};
  return Execute(SC_EXEC_SCSI_CMD, 0, Cdb, 10, nullptr, 0);
}

// Both values are passed on unchecked, high byte first, in bytes 2-5 and 6-9.
int32_t ASPIDevice::SetLimits12(uint32_t First, uint32_t Second) {
  uint8_t Cdb[12] = {0xB3, LunBits()};
  PutBE32(Cdb + 2, First);
  PutBE32(Cdb + 6, Second);
  return Execute(SC_EXEC_SCSI_CMD, 0, Cdb, 12, nullptr, 0);
}

int32_t ASPIDevice::Blank(uint8_t BlankType, bool Immediate, uint32_t StartAddress) {
  uint8_t Cdb[12] = {0xA1, uint8_t((BlankType & 7) | (Immediate ? 0x10 : 0))};
  PutBE32(Cdb + 2, StartAddress);
  // Blanking can outlast CommandTimeoutMs, so the wait has no limit; without Immediate the calling
  // thread stays blocked until the drive is done.
  return Execute(SC_EXEC_SCSI_CMD, efNoTimeout, Cdb, 12, nullptr, 0);
}

int32_t ASPIDevice::FormatUnit(uint8_t FormatCode, const uint8_t* Parameters, uint16_t Length) {
  // Bit 0x10 announces that a parameter list follows. The CDB has no field for the list's size, so
  // Length goes only into the request block.
  const uint8_t Cdb[6] = {0x04, uint8_t(LunBits() | 0x10 | (FormatCode & 7)), 0, 0, 0, 0};
  return Execute(SC_EXEC_SCSI_CMD, efDataOut | efNoTimeout, Cdb, 6, const_cast<uint8_t*>(Parameters), Length);
}

int32_t ASPIDevice::ReadFormatCapacities(uint8_t* Out, uint16_t Length) {
  uint8_t Cdb[10] = {0x23};
  // Length serves as both allocation length and buffer size. It goes through the device's buffer,
  // so values above 65000 are refused with -102.
  PutBE16(Cdb + 7, Length);
  return Execute(SC_EXEC_SCSI_CMD, efDataIn, Cdb, 10, Out, Length);
}

// ---------------------------------------------------------------------------------
// Mode pages, 6-byte forms.

int32_t ASPIDevice::DoSetErrorRecovery(uint8_t RecoveryParameter, uint8_t ReadRetryCount) {
  // Four header bytes with no block descriptor, then page 0x01 with its length of 6: 4 + 2 + 6 =
  // 12 bytes.
  const uint8_t List[12] = {0, 0, 0, 0, 0x01, 0x06, RecoveryParameter, ReadRetryCount, 0, 0, 0, 0};
  return ModeSelect6(List, sizeof(List), true);
}

int32_t ASPIDevice::DoSetBlockDescriptor(uint8_t DensityCode, uint32_t BlockLength, uint32_t BlockCount) {
  // Header byte 3 announces the 8-byte descriptor that fills the rest of the list. No page
  // follows, so PageFormat is false.
  uint8_t List[12] = {0, 0, 0, 8, DensityCode};
  // Count and length are 24-bit fields, so both values must fit in 24 bits; a block length of 2048
  // becomes 00 08 00.
  PutBE24(List + 5, BlockCount);
  PutBE24(List + 9, BlockLength);
  return ModeSelect6(List, sizeof(List), false);
}

// Reads the current page, changes one field and writes it back, so that the drive's other settings
// on the page survive. Any result but 1 from the read, including 0, is returned without writing.
int32_t ASPIDevice::DoSetInactivityTimer(uint8_t Multiplier) {
  uint8_t Data[12] = {};
  int32_t Result = ModeSense6(0x0D, 0, Data, sizeof(Data), false);
  if (Result != 1) return Result;
  // The length byte is filled by MODE SENSE but reserved in MODE SELECT, so it must go back as
  // zero.
  Data[0] = 0;
  // The page starts after the 4-byte header, and its byte 3 holds the multiplier in the low half.
  // 0x35 with Multiplier 0x0A becomes 0x3A; bits of Multiplier above 15 are dropped.
  Data[4 + 3] = uint8_t((Data[4 + 3] & 0xF0) | (Multiplier & 0x0F));
  return ModeSelect6(Data, sizeof(Data), true);
}

// ---------------------------------------------------------------------------------
// Trace.

void ASPIDevice::TraceCommand(const uint8_t* Cdb, uint8_t CdbLength) const {
  std::FILE* Trace = ASPIManager().Trace;
  if (!Trace) return;
  // An empty block is looked up as 0xFF, which is not in the table and prints "UNKNOWN", so Cdb[0]
  // is not read.
  std::fprintf(Trace, "%u:%u:%u - %s\n", unsigned(FAdapter), unsigned(FTarget), unsigned(FLun),
               OpcodeName(CdbLength ? Cdb[0] : 0xFF));
  std::fprintf(Trace, "  CDB Contents: ");
  for (uint8_t I = 0; I < CdbLength; ++I) std::fprintf(Trace, "%02X ", unsigned(Cdb[I]));
  std::fprintf(Trace, "\n");
  // Flushed before the command is sent, so the trace still shows it if the program hangs or dies
  // during the command.
  std::fflush(Trace);
}

// Called once per Execute, after the retries, so it shows the state of the last attempt only.
void ASPIDevice::TraceStatus() const {
  std::FILE* Trace = ASPIManager().Trace;
  if (!Trace) return;
  std::fprintf(Trace, "  ASPI Status : %02Xh %02Xh %02Xh %02Xh %02Xh %02Xh\n\n", unsigned(RequestStatus()),
               unsigned(FRequest.SRB_HaStat), unsigned(FRequest.SRB_TargStat), unsigned(SenseKey()),
               unsigned(AdditionalSenseCode()), unsigned(AdditionalSenseQualifier()));
  std::fflush(Trace);
}
