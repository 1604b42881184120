#pragma once
// What the ASPI and pass-through stand-ins send a command to: a real drive through
// SG_IO, a simulated drive or a scripted one. A request carries its own buffer, so that a
// caller whose request was aborted never sees the device write into its memory.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace aspi {

struct TScsiRequest {
  enum TDirection { None, In, Out };
  uint8_t Cdb[16] = {};
  int CdbLength = 0;
  TDirection Direction = None;
  std::vector<uint8_t> Data;  // data out as sent, data in as answered (sized to the request)
  // The answer.
  uint32_t Transferred = 0;  // data-in bytes the device filled (the rest reads as zeros)
  uint8_t TargetStatus = 0;  // SCSI status byte
  uint8_t HostStatus = 0;    // ASPI host adapter status
  bool Aborted = false;      // the command ended because it was aborted
  uint8_t Sense[32] = {};
  int SenseLength = 0;
  // Set by an abort from another thread; a device that waits looks at it.
  std::atomic<bool> AbortRequested{false};

  uint8_t Opcode() const { return Cdb[0]; }
  // CHECK CONDITION with fixed-format sense.
  void Check(uint8_t Key, uint8_t Asc, uint8_t Ascq);
  void Good(uint32_t Bytes) {
    Transferred = Bytes;
    TargetStatus = 0;
  }
};

class TScsiTarget {
 public:
  virtual ~TScsiTarget() = default;
  virtual void Execute(TScsiRequest& Request) = 0;
  // Releases a command that waits for an abort (a request's AbortRequested is already set).
  virtual void WakeAborted() {}
  // SRB 4: back to the start state (a real drive is left alone).
  virtual void ResetDevice() {}
};

// The largest transfer the simulated drives take in one command.
inline constexpr uint32_t SimMaxTransfer = 1024 * 1024;

}  // namespace aspi
