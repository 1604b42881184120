#pragma once
// Shared by the disc analysis tests: a simulated disc of three audio tracks (index 0
// pregaps of their own, an index 2) and a mode-1 track behind a generated pregap, with a
// catalog, ISRCs and CD-TEXT; the binary file of the disc is also the image a copy of it
// reads.
#include <string>

#include "DriveTestSupport.h"
#include "LayoutFiles.h"
#include "devices/CDSector.h"

namespace analysistest {

// The mode-1 track's start: 2250 blocks of audio, then its 225-block pregap.
inline constexpr int32_t DataStart = 2475;
inline constexpr int32_t LeadOut = DataStart + 600;

inline void MakeDisc(const std::string& Folder) {
  std::string bin = layoutfiles::Noise(size_t(2250) * 2352, 5);
  uint8_t sector[CDSectorSize];
  const std::string data = layoutfiles::Noise(600 * 2048, 6);
  for (int32_t i = 0; i < 600; ++i) {
    BuildSector(sector, stMode1, DataStart + i, nullptr, reinterpret_cast<const uint8_t*>(data.data()) + i * 2048,
                false, false, false);
    bin.append(reinterpret_cast<const char*>(sector), CDSectorSize);
  }
  WriteWholeFile(Folder + "/disc.bin", bin);
  WriteWholeFile(Folder + "/disc.cue",
                 "CATALOG 0731452345678\n"
                 "TITLE \"Disc\"\n"
                 "FILE \"disc.bin\" BINARY\n"
                 "  TRACK 01 AUDIO\n"
                 "    TITLE \"One\"\n"
                 "    ISRC USABC2400001\n"
                 "    INDEX 01 00:00:00\n"
                 "  TRACK 02 AUDIO\n"
                 "    FLAGS DCP\n"
                 "    INDEX 00 00:10:00\n"
                 "    INDEX 01 00:12:00\n"
                 "    INDEX 02 00:15:00\n"
                 "  TRACK 03 AUDIO\n"
                 "    INDEX 00 00:21:00\n"
                 "    INDEX 01 00:22:00\n"
                 "  TRACK 04 MODE1/2352\n"
                 "    PREGAP 00:03:00\n"
                 "    INDEX 01 00:30:00\n");
}

}  // namespace analysistest
