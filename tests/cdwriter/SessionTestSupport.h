#pragma once
// Shared by the session import tests: discs of the simulated drives made from 2048-byte
// images (mode-1 sectors of 2352 bytes in one bin, sessions at given starts), and the
// images read back from what a recorder wrote.
#include <map>
#include <string>
#include <vector>

#include "LayoutFiles.h"
#include "devices/CDSector.h"
#include "frame/MsgVec.h"

namespace sessiontest {

using namespace layoutfiles;

inline std::string Msf(int32_t Blocks) {
  char T[16];
  std::snprintf(T, sizeof T, "%02d:%02d:%02d", Blocks / 4500, Blocks / 75 % 60, Blocks % 75);
  return T;
}

// A disc of data sessions: each a 2048-byte image written at its start address, the
// blocks between them zeros. Appendable: the last session is closed but takes another.
inline void MakeDisc(const std::string& Base, const std::vector<std::pair<int32_t, std::string>>& Sessions,
                     bool Appendable) {
  std::ofstream Bin(Base + ".bin", std::ios::binary | std::ios::trunc);
  int32_t At = 0;
  uint8_t Sector[CDSectorSize];
  std::string Cue = "FILE \"" + fs::path(Base).filename().string() + ".bin\" BINARY\n";
  for (size_t S = 0; S < Sessions.size(); ++S) {
    const auto& [Start, Image] = Sessions[S];
    for (; At < Start; ++At) Bin.write(std::string(CDSectorSize, '\0').data(), CDSectorSize);
    for (size_t I = 0; I < Image.size() / 2048; ++I, ++At) {
      BuildSector(Sector, stMode1, At, nullptr, reinterpret_cast<const uint8_t*>(Image.data()) + I * 2048, false, false,
                  false);
      Bin.write(reinterpret_cast<const char*>(Sector), CDSectorSize);
    }
    if (S > 0) Cue += "REM SESSION " + std::to_string(S + 1) + "\n";
    Cue += "  TRACK " + std::to_string(S + 1) + " MODE1/2352\n    INDEX 01 " + Msf(Start) + "\n";
  }
  if (Appendable) Cue += "REM APPENDABLE\n";
  Bin.close();
  WriteWholeFile(Base + ".cue", Cue);
}

// The 2048-byte user data of every block of a bin of 2352-byte sectors, mode 1 or 2
// (zeros where a block holds no data sector): the disc as isoinfo -T reads it.
inline std::string UserData(const std::string& Bin) {
  std::string Out;
  for (size_t At = 0; At + CDSectorSize <= Bin.size(); At += CDSectorSize) {
    const uint8_t Mode = uint8_t(Bin[At + 15]);
    const bool Sync = Bin.compare(At, 12, reinterpret_cast<const char*>(SectorSyncPattern), 12) == 0;
    Out += Sync && (Mode == 1 || Mode == 2) ? Bin.substr(At + (Mode == 1 ? 16 : 24), 2048) : std::string(2048, '\0');
  }
  return Out;
}

}  // namespace sessiontest
