/*
 * Holds the fixed table of the player window's controls and hands it out whole, in row order, or
 * one row at a time by name. A row may stop early, and the header's defaults then fill the rest:
 * "Spectrum1" ends after its height, so it has picture -1, no glyphs and no range. Places are
 * absolute window pixels and neighbours are fitted by hand: the minute digits at 226 and 236 are
 * 10 wide, so the colon starts at 246 and, being 6 wide, puts the seconds at 252. Moving one of
 * them means moving those after it too.
 */
#include "PlayerLayout.h"

#include <cstring>

namespace {

// clang-format off
const std::vector<TPlayerLayoutEntry> Table = {
  // class, name, left, top, width, height, bitmap, glyphs, min, max, thumb
  {"TVIRurerDriver", "AudioDriver", 0, 0, 0, 0},
  {"TVIRurerEngine", "PlayerEngine1", 0, 0, 0, 0},
  {"TVIRurerFileChannel", "AudioPlayer1", 0, 0, 0, 0},
  {"TMMBitmapListImage", "imgMain", 0, 0, PlayerWidth, PlayerHeight, ppBackground, 1},
  {"TMMBitmapListImage", "imageTitleBar", 0, 0, 272, 16, ppTitleBar, 2},
  {"TMMBitmapButton", "btnSystem", 274, 2, 14, 12, ppSystem, 4},
  {"TMMBitmapButton", "btnMinimize", 289, 2, 14, 12, ppMinimize, 4},
  {"TMMBitmapButton", "btnClose", 304, 2, 14, 12, ppClose, 4},
  {"TMMBitmapListImage", "imgResizeCorner", 308, 138, 12, 12},
  {"TMMBitmapListImage", "DragTargetPlayer1", 4, 18, 312, 128},
  {"TMMBitmapListImage", "imgTimeDragTarget1", 226, 20, 46, 8},
  {"TMMBitmapListImage", "imgPitchDragTarget1", 274, 20, 40, 8},
  // The visual area and its displays; the scrolling title shows in it.
  {"TMMBitmapListImage", "imageVisual1", 8, 20, 172, 56, ppVisual, 1},
  {"TMMBitmapListImage", "imageVisualMap1", 8, 20, 172, 56},
  {"TMMSpectrum", "Spectrum1", 8, 20, 172, 56},
  {"TMMOscope", "Oscope1", 8, 20, 172, 56},
  {"TMMLevel", "Level_L1", 12, 36, 164, 8},
  {"TMMLevel", "Level_R1", 12, 52, 164, 8},
  {"TMMLEDLABEL", "ScrollLabel1", 8, 41, 172, 13},
  // Read-outs: track, time, pitch; lamps.
  {"TMMBitmapListImage", "imgTrack1", 190, 20, 30, 7, ppTrackLabel, 1},
  {"TMMBitmapLEDDigit", "ledTrack13", 190, 30, 10, 21, ppDigits, 2},
  {"TMMBitmapLEDDigit", "ledTrack12", 200, 30, 10, 21, ppDigits, 2},
  {"TMMBitmapLEDDigit", "ledTrack11", 210, 30, 10, 21, ppDigits, 2},
  {"TMMBitmapListImage", "imgElapsed1", 226, 20, 42, 7, ppElapsed, 1},
  {"TMMBitmapListImage", "imgRemaining1", 226, 20, 42, 7, ppRemaining, 1},
  {"TMMBitmapLEDDigit", "ledMin12", 226, 30, 10, 21, ppDigits, 2},
  {"TMMBitmapLEDDigit", "ledMin11", 236, 30, 10, 21, ppDigits, 2},
  {"TMMBitmapListImage", "ledSeparator1", 246, 30, 6, 21, ppColon, 2},
  {"TMMBitmapLEDDigit", "ledSec12", 252, 30, 10, 21, ppDigits, 2},
  {"TMMBitmapLEDDigit", "ledSec11", 262, 30, 10, 21, ppDigits, 2},
  {"TMMBitmapListImage", "ledPoint1", 272, 30, 6, 21, ppPoint, 2},
  {"TMMBitmapLEDDigit", "ledMSec12", 278, 30, 10, 21, ppDigits, 2},
  {"TMMBitmapLEDDigit", "ledMSec11", 288, 30, 10, 21, ppDigits, 2},
  {"TMMBitmapListImage", "imgPitch1", 274, 20, 36, 7, ppPitchLabel, 3},
  {"TMMBitmapLEDDigit", "ledPitchSign1", 264, 54, 10, 21, ppDigits, 2},
  {"TMMBitmapLEDDigit", "ledPitch13", 274, 54, 10, 21, ppDigits, 2},
  {"TMMBitmapLEDDigit", "ledPitch12", 284, 54, 10, 21, ppDigits, 2},
  {"TMMBitmapListImage", "ledPitchPoint1", 294, 54, 6, 21, ppPoint, 2},
  {"TMMBitmapLEDDigit", "ledPitch11", 300, 54, 10, 21, ppDigits, 2},
  {"TMMBitmapListImage", "ledPlayState1", 190, 58, 12, 8, ppLamp, 4},
  {"TMMBitmapListImage", "ledCueState1", 206, 58, 12, 8, ppLamp, 4},
  {"TMMBitmapListImage", "ledPitch1", 222, 58, 12, 8, ppLamp, 4},
  {"TMMLEDGauge", "ledPreload1", 250, 54, 6, 24},
  // Sliders.
  {"TMMBitmapSlider", "PosSlider1", 8, 82, 280, 16, ppPosTrack, 1, 0, 100, ppPosThumb},
  {"TMMBitmapSlider", "PitchSlider1", 296, 80, 16, 64, ppPitchTrack, 1, -80, 80, ppPitchThumb},
  // Buttons.
  {"TMMBitmapButton", "btnPlay1", 8, 104, 28, 16, ppPlay, 4},
  {"TMMBitmapButton", "btnCue1", 38, 104, 28, 16, ppCue, 4},
  {"TMMBitmapButton", "btnCuePlay1", 68, 104, 28, 16, ppCuePlay, 4},
  {"TMMBitmapButton", "btnSeekBackward1", 100, 104, 28, 16, ppSeekBackward, 4},
  {"TMMBitmapButton", "btnSeekForward1", 130, 104, 28, 16, ppSeekForward, 4},
  {"TMMBitmapButton", "btnTrackBackward1", 162, 104, 28, 16, ppTrackBackward, 4},
  {"TMMBitmapButton", "btnTrackForward1", 192, 104, 28, 16, ppTrackForward, 4},
  {"TMMBitmapButton", "btnTime1", 224, 104, 28, 16, ppTime, 4},
  {"TMMBitmapButton", "btnPitch1", 254, 104, 34, 16, ppPitch, 4},
  {"TMMBitmapButton", "btnShuffle1", 8, 126, 28, 12, ppShuffle, 4},
  {"TMMBitmapButton", "btnLoop1", 38, 126, 28, 12, ppLoop, 4},
  {"TMMBitmapButton", "btnSinglePlay1", 68, 126, 28, 12, ppSinglePlay, 4},
  {"TMMBitmapButton", "btnPitchReset1", 162, 126, 34, 12, ppPitchReset, 4},
  {"TMMBitmapButton", "btnPitchBendDown1", 200, 126, 14, 12, ppBendDown, 4},
  {"TMMBitmapButton", "btnPitchBendUp1", 216, 126, 14, 12, ppBendUp, 4},
  {"TMMBitmapButton", "btn_A1", 236, 126, 14, 12, ppRangeA, 4},
  {"TMMBitmapButton", "btn_B1", 252, 126, 14, 12, ppRangeB, 4},
  {"TMMBitmapButton", "btn_C1", 268, 126, 14, 12, ppRangeC, 4},
};
// clang-format on

}  // namespace

// Gives a reference to the one constant table, so no rows are copied and it stays valid as long as
// the program runs. The table is built during static initialisation, so another file's static
// initialiser must not rely on it being there already.
const std::vector<TPlayerLayoutEntry>& PlayerLayoutTable() { return Table; }

// Compares names from the first row on and stops at the first match, so of two rows with the same
// name only the earlier could be found. The comparison is exact: "btnPlay1" is found, "btnplay1"
// is not. Name must be a valid string, as strcmp does not accept null.
const TPlayerLayoutEntry* PlayerLayoutEntry(const char* Name) {
  // The loop variable has to stay a reference: its address is returned and must point into the
  // table, not at a copy that ends with the loop.
  for (const TPlayerLayoutEntry& E : Table)
    if (std::strcmp(E.Name, Name) == 0) return &E;
  // An unknown name is an ordinary result, so callers test the pointer before they use it.
  return nullptr;
}
