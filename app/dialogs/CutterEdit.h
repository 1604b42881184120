#pragma once
// The hand-off to the cutter (the wave editor): what the main window gives it, what it
// gives back, and the rules by which the values are taken back.
#include <cstdint>
#include <string>
#include <vector>

#include "titles/TitleInfo.h"

// What the cutter edits: the file, the play range in ms (end -1 to the file's end), the
// level and balance, the pitch in percent, the loop switch and the cue points.
struct TCutterEdit {
  std::string FileName;
  int32_t RangeStart = 0;
  int32_t RangeEnd = -1;
  int32_t Level = UnityVolume;
  int32_t Balance = 0;
  double Pitch = 0;
  bool Looping = false;
  TCueBlock Cues;
};

// A marker of the cutter's view: its position in ms and its kind (1 a cue point).
struct TCutterMarker {
  int32_t PositionMs = 0;
  int32_t Kind = 1;
};

// What a cutter run ends with: the modal result (1 OK, 2 cancel) and the values shown
// at its end; Tempo above 0 when it measured one.
struct TCutterOutcome {
  int32_t Result = 2;
  bool Looping = false;
  int32_t Level = UnityVolume;
  int32_t Balance = 0;
  double Pitch = 0;
  std::vector<TCutterMarker> Markers;
  int32_t PlayStart = 0;
  int32_t PlayEnd = 0;
  double Tempo = -1;
  // The largest sample magnitude (16-bit scale) the run's display data build found, the
  // title's normalisation peak; -1 when no build ran (the data were there already).
  int32_t Peak = -1;
};

// Takes the values of a confirmed run: the cue points from the markers in order (six at
// most; the selected one the last cue marker inside the play range), the range with its
// end at least 5 ms after its start.
void TakeCutterValues(const TCutterOutcome& Outcome, TCutterEdit& Edit);
// Fade lengths limited to half of the play range's time.
void LimitSampleFades(int32_t RangeMs, int32_t& FadeIn, int32_t& FadeOut);
// The cutter edits PCM, MPEG layer 3, and layer 2 when its decoder is there, with a
// known bit rate; never CD tracks.
bool CutterAcceptsTitle(int32_t Layer, int32_t BitRate, const std::string& FileName, bool Layer2Available);
// Whether the layer-2 decoder library binds; a library without its entry points counts
// as absent.
bool Layer2DecoderLoads();
