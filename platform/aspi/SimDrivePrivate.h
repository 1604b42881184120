#pragma once
// Inside the simulated drive: its state, shared by the reader commands (SimDrive.cpp)
// and the recorder commands (SimRecorder.cpp).
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "aspi/SimDisc.h"
#include "aspi/SimDrives.h"
#include "base/WinTypes.h"

namespace aspi {

inline uint32_t GetBe32(const uint8_t* P) {
  return (uint32_t(P[0]) << 24) | (uint32_t(P[1]) << 16) | (uint32_t(P[2]) << 8) | P[3];
}
inline uint32_t GetBe24(const uint8_t* P) { return (uint32_t(P[0]) << 16) | (uint32_t(P[1]) << 8) | P[2]; }
inline uint16_t GetBe16(const uint8_t* P) { return uint16_t((P[0] << 8) | P[1]); }
inline void PutBe16(uint8_t* P, uint32_t V) {
  P[0] = uint8_t(V >> 8);
  P[1] = uint8_t(V);
}
inline void PutBe32(uint8_t* P, uint32_t V) {
  P[0] = uint8_t(V >> 24);
  P[1] = uint8_t(V >> 16);
  P[2] = uint8_t(V >> 8);
  P[3] = uint8_t(V);
}

// A track being recorded, or recorded on a disc that is still open.
struct TRecTrack {
  int Number = 1;
  int Session = 1;
  TSimMode Mode = TSimMode::Audio;
  uint8_t Flags = 0;
  std::string Isrc;
  int32_t PregapStart = 0;
  int32_t Start = 0;
  int32_t End = 0;  // the first block after what was written
  std::vector<TSimIndex> Indexes;
  bool Closed = false;
};

struct TRecorder {
  std::vector<TRecTrack> Tracks;
  int ClosedSessions = 0;         // sessions whose lead-out is written
  std::vector<int32_t> LeadOuts;  // of the closed sessions
  bool Finalised = false;         // a closed session that takes no further one
  int32_t Nwa = 0;                // next writable address
  bool Page5Set = false;
  uint8_t Page5[52] = {};
  std::vector<uint8_t> CueSheet;     // the last SEND CUE SHEET, 8-byte entries
  std::vector<uint8_t> LeadInPacks;  // CD-TEXT from the lead-in (session-at-once)
  std::string Catalog;
  std::string DiscText[SimTextKinds];
  std::vector<std::string> TrackText[SimTextKinds];
  int32_t RawLastLba = INT32_MIN;  // raw writing: the block the next write must start at
  int RawTrack = 0, RawIndex = 0;
  int WriteBusy = 0;
  int32_t TestNwa = INT32_MIN;  // next writable address of a test write
};

struct TSimDrive::TState {
  mutable std::mutex Lock;
  std::shared_ptr<TSimDisc> Disc;
  bool TrayOpen = false;
  int64_t ReadyAt = 0;    // clock ns: "becoming ready" until then
  int64_t BusyUntil = 0;  // clock ns: a long write or a blank in progress
  uint8_t BusyAscq = 0;   // 04/07 or 04/08
  bool Locked = false;
  int Prevents = 0, Allows = 0;
  int ReadSpeed = 0;
  int WriteSpeed = 0;
  int BlockLength = 2048;
  uint8_t Density = 0;
  int Jitter = 0;
  bool BigEndian = false;
  std::set<uint32_t> Refused;  // opcode << 16 | (format + 1) << 8 | msf-only
  std::map<int32_t, int> ReadErrors;
  std::set<uint8_t> Hanging;
  std::deque<std::vector<uint8_t>> Log;  // at most CommandLogLimit
  std::mt19937 Random{12345};
  int32_t HeadLba = 0;
  uint8_t LastSense[3] = {};
  HANDLE Wake = nullptr;  // auto-reset: an abort wants a waiting command back
  int RefusedOpens = 0;
  std::vector<uint32_t> Opens;
  TRecorder Rec;
  bool IsRecorder = false;
};

// Whether the drive refuses the command (by opcode, or READ TOC by format).
bool SimRefused(const TSimDrive::TState& S, const uint8_t* Cdb);
void ParseRefused(const std::string& Spec, std::set<uint32_t>& Refused);

// The recorder side: true when it handled the command.
bool RecorderExecute(TSimDrive& Drive, TSimDrive::TState& S, TScsiRequest& R);
// A recorder's disc after a restart: from its image in the Output folder.
void RecorderLoadImage(TSimDrive& Drive, TSimDrive::TState& S);
// The MODE SENSE page 5 of a recorder.
std::vector<uint8_t> RecorderPage5(const TSimDrive::TState& S);
bool RecorderModeSelectPage(TSimDrive::TState& S, const uint8_t* Page, size_t Length, TScsiRequest& R);
// The recorder's answers to READ TOC format 4, READ DISC and TRACK INFORMATION and
// READ CAPACITY (false: the reader's answer holds).
bool RecorderInformation(TSimDrive& Drive, TSimDrive::TState& S, TScsiRequest& R);

}  // namespace aspi
