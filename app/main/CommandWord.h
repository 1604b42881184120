#pragma once
// The command word of the keyboard and the remote units, and the remote units' own state
// of a deck (decks 1 and 2).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Bits 0-15 the key code (a virtual-key code or a remote-only code 1000-1030), bits
// 16-23 the modifier (17 deck 1, 16 deck 2, 18 deck 3, else global), bits 24-31 2 down
// or 1 up.
inline constexpr uint32_t CommandDown = 2, CommandUp = 1;
inline constexpr uint32_t MakeCommand(uint32_t Kind, uint32_t Modifier, uint32_t Key) {
  return (Kind << 24) | ((Modifier & 0xFF) << 16) | (Key & 0xFFFF);
}
inline constexpr uint32_t CommandKey(uint32_t Word) { return Word & 0xFFFF; }
inline constexpr uint32_t CommandModifier(uint32_t Word) { return (Word >> 16) & 0xFF; }
inline constexpr uint32_t CommandKind(uint32_t Word) { return Word >> 24; }
// The deck number 1-3 of a modifier byte; 0 global.
inline constexpr int32_t CommandDeck(uint32_t Modifier) {
  return Modifier == 17 ? 1 : Modifier == 16 ? 2 : Modifier == 18 ? 3 : 0;
}
// The pitch-slider key's step after Held ms of auto-repeat: one rise per press at most.
int32_t NextSliderKeyStep(int32_t Step, uint32_t Held);
// The fade preset after the one a curve matches: -1 (the default curve or none) gives 0,
// 5 wraps to 0.
int32_t NextFadePresetIndex(int32_t Found);
// The wheel mode a toggle of the browse key Which (2 or 3) gives from Mode.
int32_t ToggledWheelMode(int32_t Mode, int32_t Which);

struct TDeckRemoteState {
  // The jog wheel seeks by beats (1014 went down while scanning in seek mode).
  uint8_t BeatSeek = 0;
  // Time of the last wheel-mode change or browse move; 0 none.
  uint32_t WheelModeTime = 0;
  // The load key 1022: pressed, a wheel or encoder turned meanwhile, the last release.
  uint8_t LoadKeyDown = 0, LoadKeyTurned = 0;
  uint32_t LoadKeyTime = 0;
  // The cue-list entry chosen with the track encoder while 1022 is held; -1 none.
  int32_t CueSelect = -1;
  // The press time of 1014 in a browse mode; 0 none.
  uint32_t TrackKeyTime = 0;
  // Jog steps gathered before a stopped deck starts to scan.
  int32_t JogSteps = 0;
  // The search wheel's minute-jump run: time of the last jump (0 none) and direction.
  uint32_t MinuteJumpTime = 0;
  int32_t MinuteJumpDir = 0;
  // The title line shows a browsed item since BrowseTime.
  uint8_t BrowseShown = 0;
  uint32_t BrowseTime = 0;
};

// One item of a group tree as the remote units browse it: its parent's index (-1 at the
// top), whether it is expanded, and its text.
struct TBrowseTreeItem {
  int32_t Parent = -1;
  bool Expanded = false;
  std::string Text;
};

// The group tree on show (the archive groups or the play-list folders), as the remote
// browse moves through it. The group views provide it.
class TBrowseTree {
 public:
  virtual ~TBrowseTree() = default;
  virtual std::vector<TBrowseTreeItem> Items() = 0;
  // -1 when nothing is selected.
  virtual int32_t Selected() = 0;
  virtual void Select(int32_t Index) = 0;
  virtual void SetExpanded(int32_t Index, bool Expanded) = 0;
};

// From Selected, |Step| visible items in the direction of Step (an item inside a collapsed
// parent is passed over); held at the ends, or going round with Wrap. 0-based; -1 for an
// empty tree.
int32_t NextGroupIndex(const std::vector<TBrowseTreeItem>& Items, int32_t Selected, int32_t Step, bool Wrap);
// Node is Item or one of Item's ancestors.
bool IsInSubtree(const std::vector<TBrowseTreeItem>& Items, int32_t Node, int32_t Item);

// The remote wheels' tables, by the magnitude of a step count (beyond 6 as 6).
int32_t GroupBrowseInterval(int32_t Steps);
int32_t SearchSpeed(int32_t Steps);
// The pitch encoder's move of the pitch slider in tenths for a deck range in percent.
int32_t PitchEncoderTenths(int32_t Steps, int32_t RangePercent);
// The jog wheel's nudge target in percent from the channel's pitch.
double NudgeTarget(int32_t Steps, double Pitch, int32_t PitchScale);
// The frames a scan moves for a jog turn, and the loop-length factor of a turn.
int32_t JogSeekFrames(int32_t Steps);
int32_t JogLoopFactor(int32_t Steps);
// The file-list step of a jog turn while browsing.
int32_t JogBrowseStep(int32_t Steps);

// The fade-time control's presets over the fade points (out start, out end, in start, in
// end): the preset a curve matches (-1 the default curve or none), and a preset's points
// (an index outside 0..5 the default curve's, false).
int32_t FadePresetOfPoints(const int32_t Points[4]);
bool FadePresetPoints(int32_t Index, int32_t Points[4]);
