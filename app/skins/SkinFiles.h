#pragma once
// The bitmap-list files a skin holds and how many entries each window draws from
// (its highest bitmap index + 1). The skin generator draws at least these, and the
// skin loader refuses a skin whose file of a program's window has fewer.
#include <cstdint>
#include <string>

struct TSkinFileNeed {
  const char* FileName;
  int32_t Entries;
};

inline constexpr TSkinFileNeed SkinFileNeeds[] = {
    {"dialog.bml", 10},  // the skinned dialog: background, four title strips, close and dialog button
    {"Player.bml", 36},  {"open.bml", 11},  // the skinned file dialog: background, buttons, title strips, check boxes
    {"folder.bml", 7},                      // the folder picker: background, title strip, buttons, LEDs
    {"loop.bml", 17},     // the loop sampler: background, title, eight buttons, digits, gauge, lamps, signs, corner
    {"sampler.bml", 8},   // the sample editor: background, buttons, play states, LEDs
    {"Info.bml", 6},      // the title editor: background, two title strips, close and dialog button, check box
    {"BPMCount.bml", 6},  // the tempo counter: background, title strip, buttons, lamps
    {"about.bml", 8},     // the about box: pictures, title strip, close button, logos, OK
    {"cutter.bml", 18},   // the cutter: cue list symbol, title strip, close button, symbols, button faces
    {"cdcopy.bml", 3},    // the ripper's copy dialog: background, title strip, close button
    {"preset.bml", 4},    // the equaliser preset chooser: background, title strip, buttons  // the stand-alone player's
                          // window (its layout table's pictures)
};

// The entries a file needs; 0 for a file the table does not name.
inline int32_t SkinFileEntriesNeeded(const std::string& FileName) {
  for (const TSkinFileNeed& N : SkinFileNeeds) {
    const std::string A = N.FileName;
    if (A.size() != FileName.size()) continue;
    bool Same = true;
    for (size_t I = 0; I < A.size() && Same; ++I) {
      auto Lower = [](char C) { return C >= 'A' && C <= 'Z' ? char(C + 32) : C; };
      Same = Lower(A[I]) == Lower(FileName[I]);
    }
    if (Same) return N.Entries;
  }
  return 0;
}
