#pragma once
// Helpers of the CD reading tests: simulated drives with discs written byte by byte
// (noise audio, so that every stretch of a track is unique), on top of the platform's
// CD test support.
#include <random>

#include "../../platform/aspi/AspiTestSupport.h"
#include "core/MMUtils.h"

namespace cdtest {

inline std::string NoiseBlocks(int Blocks, uint32_t Seed) {
  std::mt19937 random(Seed);
  std::string data(size_t(Blocks) * 2352, '\0');
  for (size_t i = 0; i + 3 < data.size(); i += 4) {
    uint32_t v = random();
    std::memcpy(&data[i], &v, 4);
  }
  return data;
}

inline std::string MsfText(int32_t Blocks) {
  char t[16];
  std::snprintf(t, sizeof t, "%02d:%02d:%02d", Blocks / 4500, (Blocks / 75) % 60, Blocks % 75);
  return t;
}

// Bytes as "01 02 ..." (the scripted drive's notation).
inline std::string Hex(const std::vector<uint8_t>& Bytes) {
  std::string out;
  char b[4];
  for (size_t i = 0; i < Bytes.size(); ++i) {
    std::snprintf(b, sizeof b, i ? " %02X" : "%02X", Bytes[i]);
    out += b;
  }
  return out;
}

// A disc of audio tracks of the given block counts (and a data track when DataBlocks
// is above 0), written into Folder as Name.cue/.bin; the bin's bytes come back.
inline std::string MakeDisc(const std::string& Folder, const std::string& Name, const std::vector<int>& Tracks,
                            int DataBlocks = 0, const std::string& Extra = "",
                            const std::vector<std::string>& TrackExtra = {}) {
  std::string bin, cue = Extra + "FILE \"" + Name + ".bin\" BINARY\n";
  int32_t at = 0;
  for (size_t i = 0; i < Tracks.size(); ++i) {
    bin += NoiseBlocks(Tracks[i], uint32_t(i + 1));
    char head[32];
    std::snprintf(head, sizeof head, "  TRACK %02d AUDIO\n", int(i + 1));
    cue += head;
    if (i < TrackExtra.size()) cue += TrackExtra[i];
    cue += "    INDEX 01 " + MsfText(at) + "\n";
    at += Tracks[i];
  }
  if (DataBlocks > 0) {
    bin += std::string(size_t(DataBlocks) * 2352, '\0');
    char head[32];
    std::snprintf(head, sizeof head, "  TRACK %02d MODE1/2352\n", int(Tracks.size() + 1));
    cue += head + std::string("    INDEX 01 ") + MsfText(at) + "\n";
  }
  WriteWholeFile(Folder + "/" + Name + ".bin", bin);
  WriteWholeFile(Folder + "/" + Name + ".cue", cue);
  return bin;
}

}  // namespace cdtest
