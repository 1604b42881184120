#pragma once
// Real drives: each command goes to the drive's node through ioctl(SG_IO), with a bounce
// buffer of the request's own and a time-out chosen by opcode (60 minutes for BLANK,
// FORMAT UNIT, CLOSE TRACK/SESSION and SYNCHRONIZE CACHE, 10 minutes for the rest;
// callers' own shorter waits abort earlier).
#include <string>

#include "aspi/ScsiTarget.h"

namespace aspi {

// What SG_IO reported for one command.
struct TSgOutcome {
  int Errno = 0;       // of the ioctl itself
  uint8_t Status = 0;  // SCSI status byte
  uint16_t Host = 0;   // host byte (DID_...)
  int Residual = 0;    // bytes of data in the device did not transfer
};
// The kernel's outcome as the ASPI layer reports it (target and host adapter status,
// aborted, bytes transferred of Requested).
void MapSgOutcome(const TSgOutcome& Outcome, uint32_t Requested, TScsiRequest& Request);
// Milliseconds SG_IO waits for a command.
unsigned SgTimeoutMs(uint8_t Opcode);

class TSgIoTarget : public TScsiTarget {
 public:
  explicit TSgIoTarget(std::string Node) : FNode(std::move(Node)) {}
  void Execute(TScsiRequest& Request) override;
  const std::string& Node() const { return FNode; }

 private:
  std::string FNode;
};

}  // namespace aspi
