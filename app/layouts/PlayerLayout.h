#pragma once
// The player window's component table: every control's class, name, place in the window,
// its entries in the skin's "Player.bml", its glyph count and its range. The window is made
// by walking it, and the skin generator draws "Player.bml" from the same rectangles, so
// the pictures and the places always agree.
#include <cstdint>
#include <vector>

struct TPlayerLayoutEntry {
  const char* Class;
  const char* Name;
  int32_t Left, Top, Width, Height;
  // The control's entry in "Player.bml"; -1 none (drawn by the program).
  int32_t BitmapIndex = -1;
  int32_t Glyphs = 0;
  // A range is set when Min < Max.
  int32_t Min = 0, Max = 0;
  // A slider's thumb entry.
  int32_t ThumbIndex = -1;
};

inline constexpr int32_t PlayerWidth = 320;
inline constexpr int32_t PlayerHeight = 150;

// The entries of "Player.bml". Every button has a face of its own, showing what it does;
// a push button's faces are normal, disabled, pressed and down, a switch's off, off
// pressed, on and on pressed.
enum TPlayerPicture : int32_t {
  ppBackground,  // the window, with the sunken fields of the displays
  ppTitleBar,    // two rows: active, inactive
  ppSystem,      // the title bar's buttons, 14 x 12
  ppMinimize,
  ppClose,
  ppDigits,   // 10 x 21 LED digits: blank, 0-9; normal and alternative colour
  ppLamp,     // 12 x 8: off, drop-out, intermediate, on
  ppColon,    // 6 x 21: normal and alternative colour
  ppPoint,    // 6 x 21: normal and alternative colour
  ppElapsed,  // read-out labels
  ppRemaining,
  ppPitchLabel,  // three: pitch, off, tempo
  ppTrackLabel,
  ppPosTrack,
  ppPitchTrack,
  ppPosThumb,  // normal, disabled, dragged
  ppPitchThumb,
  ppVisual,  // the visual area's background
  // The deck's buttons.
  ppPlay,
  ppCue,
  ppCuePlay,
  ppSeekBackward,
  ppSeekForward,
  ppTrackBackward,
  ppTrackForward,
  ppTime,
  ppPitch,
  ppShuffle,  // switches
  ppLoop,
  ppSinglePlay,
  ppPitchReset,
  ppBendDown,
  ppBendUp,
  ppRangeA,
  ppRangeB,
  ppRangeC,
  ppCount
};
// The entries the window draws from.
inline constexpr int32_t PlayerBitmapEntries = ppCount;

const std::vector<TPlayerLayoutEntry>& PlayerLayoutTable();
// The entry of a control by name; null when the table has none.
const TPlayerLayoutEntry* PlayerLayoutEntry(const char* Name);
