#pragma once
// The scripted drive: a simulated drive for byte-exact tests of command blocks. Its
// settings give its address, peripheral type, INQUIRY texts and the adapter id
// (aspi/SimDrives.h), and a script drives it: the file named by its "Script" setting, or
// rows handed over through SetScript.
//
// The script: one row per line, fields separated by ";", "#" starts a comment line:
//   cdb=43 02 00 00 00 00 01 03 24 00; in=00 12 01 01 ...; status=00
//   cdb=28 00 ?? ?? ?? ?? 00 00 01 00; out=any; status=02; sense=5/24/00; repeat=3
// cdb     the expected command block, hexadecimal bytes; "??" matches any byte
// out     the data-out bytes expected, or "any" (without it the command sends none)
// in      the data-in bytes to answer
// status  the SCSI status (hexadecimal, default 00); with 02 the "sense" key/ASC/ASCQ
// repeat  how many commands in a row the row may answer (default 1)
// A command that differs from the next expected row answers 5/20/00 and is marked in the
// record with both command blocks (and, for data out, where the data part); an INQUIRY
// that no row expects is answered from the settings. Rows left unused are marked when
// the record is read. A scripted drive's "LetterByte" setting is what its get-device-type
// answer carries in place of its letter (aspi/SimDrives.h).
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "aspi/ScsiTarget.h"
#include "aspi/SimDrives.h"

namespace aspi {

struct TScriptRow {
  std::vector<int> Cdb;  // -1 for a wildcard byte
  bool HasOut = false;
  bool AnyOut = false;
  std::vector<uint8_t> Out;
  std::vector<uint8_t> In;
  uint8_t Status = 0;
  uint8_t Sense[3] = {};
  int Repeat = 1;
};

bool ParseScript(const std::string& Text, std::vector<TScriptRow>& Rows, std::string& Error);

class TScriptedDrive : public TScsiTarget {
 public:
  explicit TScriptedDrive(const TSimSettings& Settings);
  void Execute(TScsiRequest& Request) override;
  const TSimSettings& Settings() const { return FSettings; }

  void SetScript(const std::vector<TScriptRow>& Rows);
  bool SetScriptText(const std::string& Text, std::string* Error = nullptr);
  // One line per command received ("12 00 00 00 38 00 -> row 1", "... UNEXPECTED, row 3
  // expects ..."), then a line per row left unused.
  std::vector<std::string> Record() const;

 private:
  TSimSettings FSettings;
  mutable std::mutex FLock;
  std::vector<TScriptRow> FRows;
  std::vector<int> FUsed;
  size_t FNext = 0;
  std::vector<std::string> FRecord;
};

std::shared_ptr<TScriptedDrive> FindScriptedDrive(const std::string& Name);

}  // namespace aspi
