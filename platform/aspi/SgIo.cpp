/*
 * Runs a request on a drive through the Linux SG_IO ioctl and translates the kernel's report into
 * ASPI statuses. Each Execute opens the node, issues one command, closes the node and hands what
 * it gathered to MapSgOutcome, which also deals with a failed open or ioctl. No descriptor is kept
 * between commands, and sense bytes are copied last, apart from the mapping.
 */
#include "aspi/SgIo.h"

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "aspi/Aspi.h"

namespace aspi {

unsigned SgTimeoutMs(uint8_t Opcode) {
  switch (Opcode) {
    case 0xA1:  // BLANK
    case 0x04:  // FORMAT UNIT
    case 0x5B:  // CLOSE TRACK/SESSION
    case 0x35:  // SYNCHRONIZE CACHE
      return 60u * 60u * 1000u;
  }
  return 10u * 60u * 1000u;
}

// The answer is cleared first, so each early return below reports no data. The SCSI status is
// looked at only when the ioctl worked and the host byte is 0.
void MapSgOutcome(const TSgOutcome& O, uint32_t Requested, TScsiRequest& R) {
  R.TargetStatus = 0;
  R.HostStatus = 0;
  R.Aborted = false;
  R.Transferred = 0;
  if (O.Errno != 0) {
    R.HostStatus = HASTAT_PHASE_ERR;
    return;
  }
  switch (O.Host) {
    case 0x00: break;                                   // DID_OK
    case 0x01:                                          // DID_NO_CONNECT
    case 0x04: R.HostStatus = HASTAT_SEL_TO; return;    // DID_BAD_TARGET
    case 0x02: R.HostStatus = HASTAT_BUS_FREE; return;  // DID_BUS_BUSY
    case 0x03: R.HostStatus = HASTAT_TIMEOUT; return;   // DID_TIME_OUT
    case 0x05: R.Aborted = true; return;                // DID_ABORT
    case 0x06: R.HostStatus = HASTAT_PARITY_ERROR; return;
    case 0x08: R.HostStatus = HASTAT_BUS_RESET; return;
    default: R.HostStatus = HASTAT_PHASE_ERR; return;  // DID_ERROR and the rest
  }
  uint8_t status = O.Status & 0x3E;
  switch (status) {
    case 0x00: break;
    case 0x02: R.TargetStatus = STATUS_CHKCOND; break;
    case 0x08: R.TargetStatus = STATUS_BUSY; break;
    case 0x18: R.TargetStatus = STATUS_RESCONF; break;
    default: R.TargetStatus = status; break;
  }
  if (R.TargetStatus == 0) {
    // A short transfer completes; the rest of the caller's buffer reads as zeros.
    int residual = O.Residual < 0 ? 0 : O.Residual;
    // With 2048 bytes requested and a residual of 512, 1536 are reported; a residual above the
    // request gives 0 instead of wrapping round.
    R.Transferred = Requested > uint32_t(residual) ? Requested - uint32_t(residual) : 0;
  }
}

void TSgIoTarget::Execute(TScsiRequest& R) {
  TSgOutcome outcome;
  // O_NONBLOCK lets a CD drive be opened with no disc in it.
  int fd = open(FNode.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    outcome.Errno = errno;
    MapSgOutcome(outcome, 0, R);
    return;
  }
  sg_io_hdr_t io;
  std::memset(&io, 0, sizeof io);
  uint8_t sense[32] = {};
  io.interface_id = 'S';
  io.cmdp = R.Cdb;
  io.cmd_len = uint8_t(R.CdbLength > 0 ? R.CdbLength : 6);
  io.dxfer_direction = R.Direction == TScsiRequest::In    ? SG_DXFER_FROM_DEV
                       : R.Direction == TScsiRequest::Out ? SG_DXFER_TO_DEV
                                                          : SG_DXFER_NONE;
  if (R.Direction != TScsiRequest::None) {
    io.dxferp = R.Data.data();
    io.dxfer_len = unsigned(R.Data.size());
  }
  io.sbp = sense;
  io.mx_sb_len = sizeof sense;
  io.timeout = SgTimeoutMs(R.Cdb[0]);
  // errno is saved before close, which may overwrite it.
  if (ioctl(fd, SG_IO, &io) < 0) outcome.Errno = errno;
  close(fd);
  outcome.Status = io.status;
  outcome.Host = io.host_status;
  // For data out the residual is dropped, so a good command reports the full length.
  outcome.Residual = R.Direction == TScsiRequest::In ? io.resid : 0;
  MapSgOutcome(outcome, uint32_t(R.Data.size()), R);
  if (io.sb_len_wr > 0 && outcome.Errno == 0) {
    R.SenseLength = std::min<int>(io.sb_len_wr, int(sizeof R.Sense));
    std::memcpy(R.Sense, sense, size_t(R.SenseLength));
  }
}

}  // namespace aspi
