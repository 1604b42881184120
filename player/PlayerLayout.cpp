/*
 * Holds the player window's controls as one constant table of class, name, rectangle, picture and,
 * for sliders, range and thumb, and gives it out whole or one row at a time by name. Rows that
 * stop early leave the remaining fields to the entry type's defaults. Neighbouring rectangles have
 * to add up: the time read-out starts at 196, and its six digits of 10 and two separators of 6 end
 * at 196 + 60 + 12 = 268. Some rows share a place, such as the elapsed and remaining labels, so
 * the name is what tells rows apart.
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
  {"TMMBitmapButton", "btnSystem", 274, 2, 14, 12, ppSmallButton, 4},
  {"TMMBitmapButton", "btnMinimize", 289, 2, 14, 12, ppSmallButton, 4},
  {"TMMBitmapButton", "btnClose", 304, 2, 14, 12, ppSmallButton, 4},
  {"TMMBitmapListImage", "imgResizeCorner", 308, 138, 12, 12},
  {"TMMBitmapListImage", "DragTargetPlayer1", 4, 18, 312, 128},
  {"TMMBitmapListImage", "imgTimeDragTarget1", 160, 20, 90, 8},
  {"TMMBitmapListImage", "imgPitchDragTarget1", 256, 20, 58, 8},
  // The visual area and its displays.
  {"TMMBitmapListImage", "imageVisual1", 8, 20, 140, 40, ppVisual, 1},
  {"TMMBitmapListImage", "imageVisualMap1", 8, 20, 140, 40},
  {"TMMSpectrum", "Spectrum1", 8, 20, 140, 40},
  {"TMMOscope", "Oscope1", 8, 20, 140, 40},
  {"TMMLevel", "Level_L1", 12, 28, 132, 8},
  {"TMMLevel", "Level_R1", 12, 44, 132, 8},
  {"TMMLEDLABEL", "ScrollLabel1", 8, 64, 140, 13},
  // Read-outs: track, time, pitch; lamps.
  {"TMMBitmapListImage", "imgTrack1", 160, 20, 30, 7, ppTrackLabel, 1},
  {"TMMBitmapLEDDigit", "ledTrack13", 160, 30, 10, 21, ppDigits, 2},
  {"TMMBitmapLEDDigit", "ledTrack12", 170, 30, 10, 21, ppDigits, 2},
  {"TMMBitmapLEDDigit", "ledTrack11", 180, 30, 10, 21, ppDigits, 2},
  {"TMMBitmapListImage", "imgElapsed1", 196, 20, 42, 7, ppElapsed, 1},
  {"TMMBitmapListImage", "imgRemaining1", 196, 20, 42, 7, ppRemaining, 1},
  {"TMMBitmapLEDDigit", "ledMin12", 196, 30, 10, 21, ppDigits, 2},
  {"TMMBitmapLEDDigit", "ledMin11", 206, 30, 10, 21, ppDigits, 2},
  {"TMMBitmapListImage", "ledSeparator1", 216, 30, 6, 21, ppColon, 2},
  {"TMMBitmapLEDDigit", "ledSec12", 222, 30, 10, 21, ppDigits, 2},
  {"TMMBitmapLEDDigit", "ledSec11", 232, 30, 10, 21, ppDigits, 2},
  {"TMMBitmapListImage", "ledPoint1", 242, 30, 6, 21, ppPoint, 2},
  {"TMMBitmapLEDDigit", "ledMSec12", 248, 30, 10, 21, ppDigits, 2},
  {"TMMBitmapLEDDigit", "ledMSec11", 258, 30, 10, 21, ppDigits, 2},
  {"TMMBitmapListImage", "imgPitch1", 274, 20, 36, 7, ppPitchLabel, 3},
  {"TMMBitmapLEDDigit", "ledPitchSign1", 264, 54, 10, 21, ppDigits, 2},
  {"TMMBitmapLEDDigit", "ledPitch13", 274, 54, 10, 21, ppDigits, 2},
  {"TMMBitmapLEDDigit", "ledPitch12", 284, 54, 10, 21, ppDigits, 2},
  {"TMMBitmapListImage", "ledPitchPoint1", 294, 54, 6, 21, ppPoint, 2},
  {"TMMBitmapLEDDigit", "ledPitch11", 300, 54, 10, 21, ppDigits, 2},
  {"TMMBitmapListImage", "ledPlayState1", 160, 58, 12, 8, ppLamp, 4},
  {"TMMBitmapListImage", "ledCueState1", 176, 58, 12, 8, ppLamp, 4},
  {"TMMBitmapListImage", "ledPitch1", 192, 58, 12, 8, ppLamp, 4},
  {"TMMLEDGauge", "ledPreload1", 250, 54, 6, 24},
  // Sliders.
  {"TMMBitmapSlider", "PosSlider1", 8, 82, 280, 16, ppPosTrack, 1, 0, 100, ppPosThumb},
  {"TMMBitmapSlider", "PitchSlider1", 296, 80, 16, 64, ppPitchTrack, 1, -80, 80, ppPitchThumb},
  // Buttons.
  {"TMMBitmapButton", "btnPlay1", 8, 104, 28, 16, ppButton, 4},
  {"TMMBitmapButton", "btnCue1", 38, 104, 28, 16, ppButton, 4},
  {"TMMBitmapButton", "btnCuePlay1", 68, 104, 28, 16, ppButton, 4},
  {"TMMBitmapButton", "btnSeekBackward1", 102, 104, 28, 16, ppButton, 4},
  {"TMMBitmapButton", "btnSeekForward1", 132, 104, 28, 16, ppButton, 4},
  {"TMMBitmapButton", "btnTrackBackward1", 166, 104, 28, 16, ppButton, 4},
  {"TMMBitmapButton", "btnTrackForward1", 196, 104, 28, 16, ppButton, 4},
  {"TMMBitmapButton", "btnTime1", 230, 104, 28, 16, ppButton, 4},
  {"TMMBitmapButton", "btnPitch1", 260, 104, 28, 16, ppButton, 4},
  {"TMMBitmapButton", "btnShuffle1", 8, 126, 28, 12, ppSwitch, 4},
  {"TMMBitmapButton", "btnLoop1", 38, 126, 28, 12, ppSwitch, 4},
  {"TMMBitmapButton", "btnSinglePlay1", 68, 126, 28, 12, ppSwitch, 4},
  {"TMMBitmapButton", "btnPitchReset1", 166, 126, 28, 12, ppSwitch, 4},
  {"TMMBitmapButton", "btnPitchBendDown1", 200, 126, 14, 12, ppSmallButton, 4},
  {"TMMBitmapButton", "btnPitchBendUp1", 216, 126, 14, 12, ppSmallButton, 4},
  {"TMMBitmapButton", "btn_A1", 236, 126, 14, 12, ppSmallButton, 4},
  {"TMMBitmapButton", "btn_B1", 252, 126, 14, 12, ppSmallButton, 4},
  {"TMMBitmapButton", "btn_C1", 268, 126, 14, 12, ppSmallButton, 4},
};
// clang-format on

}  // namespace

// Hands out the table itself, not a copy, so the reference stays good until the program exits and
// the rows come in the order written above. The table is filled during static initialisation, so
// initialisers of globals in other files must not count on it being ready.
const std::vector<TPlayerLayoutEntry>& PlayerLayoutTable() { return Table; }

// Compares names exactly, case included, by walking the table from the top: "Level_R1" gives the
// row at 12, 44 with size 132 by 8, while "level_r1" gives null. Name must not be null, as strcmp
// would read through it. The result points into the constant table, so the caller may keep it but
// must not free it.
const TPlayerLayoutEntry* PlayerLayoutEntry(const char* Name) {
  for (const TPlayerLayoutEntry& E : Table)
    if (std::strcmp(E.Name, Name) == 0) return &E;
  // An unknown name is an ordinary outcome, so a caller has to test for null before using the row.
  return nullptr;
}
