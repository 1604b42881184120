// The decks' state mirrored to the remote units.
#include "RemoteMirror.h"

#include <cmath>

#include "HW.h"
#include "rtl/SysUtils.h"

namespace {

// Decks 0 and 1 have a place on a unit.
bool Mirrored(int32_t Deck) { return Deck == 0 || Deck == 1; }

// Rounds to the nearest tenth instead of cutting, so a product that lands a hair below a whole
// number does not lose a unit: -3.5 gives -35.
int32_t Tenths(double Percent) { return int32_t(std::nearbyint(Percent * 10)); }

}  // namespace

// The form is tested before it is asked for a connection. The Show methods rely on this guard
// before they use HWForm; with OnlyConnected false the form gets the state even while no unit is
// connected.
bool TRemoteMirror::Reachable(bool OnlyConnected) { return HWForm && (!OnlyConnected || HWForm->RemoteConnected()); }

void TRemoteMirror::ShowTitle(int32_t Deck, bool Restart, bool OnlyConnected) {
  if (!Mirrored(Deck) || !Reachable(OnlyConnected)) return;
  // A hidden title is sent as empty text, which clears the line, and an empty text never carries
  // the restart flags.
  const std::string Text = FHost.RemoteDeckView(Deck).TitleVisible ? Trim(FHost.TitleText(Deck)) : "";
  HWForm->ShowText(Deck, Text, Restart && !Text.empty(), Restart && !Text.empty());
}

void TRemoteMirror::ShowPreload(int32_t Deck, bool OnlyConnected) {
  if (!Mirrored(Deck) || !Reachable(OnlyConnected)) return;
  const int32_t Progress = FHost.RemoteDeckView(Deck).Preload;
  // A negative progress means there is nothing to show and leaves the display as it is; 0 is still
  // sent.
  if (Progress >= 0) HWForm->ShowPreload(Deck, Progress);
}

void TRemoteMirror::ShowTimeMode(int32_t Deck, bool OnlyConnected) {
  if (!Mirrored(Deck) || !Reachable(OnlyConnected)) return;
  HWForm->ShowTimeMode(Deck, FHost.RemoteDeckView(Deck).TimeMode ? 1 : 2);
}

void TRemoteMirror::ShowPitchMode(int32_t Deck, bool OnlyConnected) {
  if (!Mirrored(Deck) || !Reachable(OnlyConnected)) return;
  const TRemoteDeckView V = FHost.RemoteDeckView(Deck);
  // Deck 1's lamp number is 12 above deck 0's, as with 19 and 31 in ShowBrakeMode.
  HWForm->SetLampState(Deck == 0 ? 18 : 30, V.TempoMode);
  HWForm->ShowPitchMode(Deck, V.PitchOn, V.PitchDiffMode, V.TempoMode + 1);
}

// The play-mode symbols give way to the display-mode cycle while it runs.
void TRemoteMirror::ShowShuffle(int32_t Deck, bool OnlyConnected) {
  if (!Mirrored(Deck) || !Reachable(OnlyConnected)) return;
  const TRemoteDeckView V = FHost.RemoteDeckView(Deck);
  if (V.RemoteDisplayMode == 0) HWForm->ShowShuffle(Deck, V.Shuffle, false);
}

void TRemoteMirror::ShowSinglePlay(int32_t Deck, bool OnlyConnected) {
  if (!Mirrored(Deck) || !Reachable(OnlyConnected)) return;
  const TRemoteDeckView V = FHost.RemoteDeckView(Deck);
  if (V.RemoteDisplayMode != 0) return;
  HWForm->ShowSinglePlay(Deck, V.SinglePlay, false);
  // The continuous mark is the inverse of single play, so both are sent together and exactly one
  // of them is lit.
  HWForm->ShowContinuousMark(Deck, !V.SinglePlay, false);
}

void TRemoteMirror::ShowLoop(int32_t Deck, bool OnlyConnected) {
  if (!Mirrored(Deck) || !Reachable(OnlyConnected)) return;
  const TRemoteDeckView V = FHost.RemoteDeckView(Deck);
  if (V.RemoteDisplayMode == 0) HWForm->ShowLoop(Deck, V.LoopPlay, false);
}

void TRemoteMirror::ShowBrakeMode(int32_t Deck, bool Blink, bool OnlyConnected) {
  if (!Mirrored(Deck) || !Reachable(OnlyConnected)) return;
  HWForm->SetLamp(Deck == 0 ? 19 : 31, FHost.RemoteDeckView(Deck).BrakeMode, Blink);
}

void TRemoteMirror::ShowWheelMode(int32_t Deck, bool OnlyConnected) {
  if (!Mirrored(Deck) || !Reachable(OnlyConnected)) return;
  HWForm->ShowWheelMode(Deck, FHost.RemoteDeckView(Deck).WheelMode);
}

void TRemoteMirror::ShowListPosition(int32_t Deck, bool OnlyConnected) {
  if (!Mirrored(Deck) || !Reachable(OnlyConnected)) return;
  const TRemoteDeckView V = FHost.RemoteDeckView(Deck);
  // List positions count from 0 and are shown from 1: position 0 goes out as 1. A deck that does
  // not play, or has no position, sends -1.
  const int32_t Pos = V.Plays && V.RemoteListPos != -1 ? V.RemoteListPos + 1 : -1;
  HWForm->ShowListPosition(Deck, V.RemoteTrackMode, Pos, false);
  HWForm->ShowTrackMode(Deck, V.RemoteTrackMode);
}

void TRemoteMirror::ShowPitch(int32_t Deck, bool Flag, double Value, bool OnlyConnected) {
  if (!Mirrored(Deck) || !Reachable(OnlyConnected)) return;
  const TRemoteDeckView V = FHost.RemoteDeckView(Deck);
  // The difference mode wins over tempo for the prefix, while the range below still follows the
  // tempo mode. The prefixes are all six characters long, so the value starts in the same column.
  const char* Prefix = V.PitchDiffMode ? "DIFF: " : V.TempoMode ? "TEMPO " : "PITCH ";
  const int32_t Range = V.TempoMode ? V.TempoScale * 4 : V.PitchScale * 4;
  HWForm->ShowPitch(Deck, Range, Prefix, Value, 0, Flag);
}

void TRemoteMirror::ShowPitchValue(int32_t Deck, bool Force, double Value, bool SendValue, bool SendText,
                                   bool OnlyConnected) {
  if (!Mirrored(Deck) || !Reachable(OnlyConnected)) return;
  const TRemoteDeckView V = FHost.RemoteDeckView(Deck);
  // The slider counts tenths of a percent against the sign shown: position 35 reads -3.5, and T is
  // then -35. With pitch off the text shows 0.
  const double S = V.PitchOn ? -(V.PitchSliderPosition * 0.1) : 0;
  const int32_t T = Tenths(S);
  // Unforced, the call goes on only when text is wanted and its tenths or the tempo mode differ
  // from the last text sent. The value is held back along with the text.
  if (!Force && (!SendText || (T == FLastPitch[Deck] && V.TempoMode == FLastPitchMode[Deck]))) return;
  if (SendValue) HWForm->ShowPitchValue(Deck, Tenths(Value));
  if (SendText) {
    ShowPitch(Deck, true, S, OnlyConnected);
    // Remembered only when text went out, so a forced call for the value alone does not hide a
    // later text change.
    FLastPitch[Deck] = T;
    FLastPitchMode[Deck] = V.TempoMode;
  }
}

void TRemoteMirror::ShowDeckPitch(int32_t Deck, bool OnlyConnected) {
  const TRemoteDeckView V = FHost.RemoteDeckView(Deck);
  // Forced, so the state goes out even when unchanged; in the difference mode only the value is
  // sent and the text is left alone.
  ShowPitchValue(Deck, true, V.ChannelPitch, true, !V.PitchDiffMode, OnlyConnected);
}

void TRemoteMirror::ShowRemotePitch(int32_t Deck, int32_t Tenths, bool OnlyConnected) {
  // Goes past the tenths remembered by ShowPitchValue. To bring the deck's own pitch text back
  // with the slider unmoved, a caller needs ForgetPitch or a forced call.
  ShowPitch(Deck, FHost.RemoteDeckView(Deck).RemotePitchShown, Tenths * 0.1, OnlyConnected);
}

void TRemoteMirror::ShowDeckBPM(int32_t Deck, bool OnlyConnected) {
  // -1 makes ShowBPM work out the deck's tempo itself.
  ShowBPM(Deck, FHost.RemoteDeckView(Deck).Open, -1, OnlyConnected);
}

void TRemoteMirror::ForgetPitch(int32_t Deck) {
  // Replaces the remembered tenths, so the next unforced ShowPitchValue sends its text although
  // the slider has not moved.
  if (Mirrored(Deck)) FLastPitch[Deck] = -1000;
}

void TRemoteMirror::ShowBPM(int32_t Deck, bool Open, double BPM, bool OnlyConnected) {
  if (!Mirrored(Deck) || !Reachable(OnlyConnected)) return;
  if (BPM < 0 && Open) {
    const TRemoteDeckView V = FHost.RemoteDeckView(Deck);
    BPM = FHost.PlayerBPM(Deck);
    // The track's tempo is scaled by the pitch: 120 BPM at slider position -50 becomes 120 * 1.05
    // = 126. A BPM passed in by the caller is sent unscaled.
    if (V.PitchOn && BPM > 0) BPM *= (100 - V.PitchSliderPosition * 0.1) * 0.01;
  }
  HWForm->ShowBPM(Deck, Open, float(BPM));
}

void TRemoteMirror::ShowTime(int32_t Deck, bool Playing, bool Resume, bool OnlyConnected) {
  if (!Mirrored(Deck) || !Reachable(OnlyConnected)) return;
  const TRemoteDeckView V = FHost.RemoteDeckView(Deck);
  // The form's order: deck, blink (a playing read-out counts on), time, suppress, cue bit
  // (seek mode), low bit (resume), mode bit (the time mode).
  HWForm->ShowTime(Deck, Playing, FHost.ShownTime(Deck), 0, V.SeekMode, Resume, V.TimeMode);
}

void TRemoteMirror::ShowPosition(int32_t Deck, bool OnlyConnected) {
  if (!Mirrored(Deck) || !Reachable(OnlyConnected)) return;
  const TRemoteDeckView V = FHost.RemoteDeckView(Deck);
  if (!V.HasPosSlider) return;
  // Multiplied as double, so a long track's position cannot overflow before the division; the test
  // for a maximum above 0 keeps out a division by zero. Position 300 of 1200 gives 25.
  const int32_t Percent = V.PosSliderEnabled && V.PosSliderMax > 0
                              ? int32_t(std::nearbyint(double(V.PosSliderPosition) * 100 / V.PosSliderMax))
                              : 0;
  HWForm->ShowPosition(Deck, V.PosSliderEnabled, Percent);
}

void TRemoteMirror::ShowTrackNumber(int32_t Deck, bool OnlyConnected) {
  if (!Mirrored(Deck) || !Reachable(OnlyConnected)) return;
  HWForm->ShowTrackNumber(Deck, true, FHost.ShownTrackNumber(Deck), 0);
}

void TRemoteMirror::SetLamp(int32_t Lamp, int32_t State, bool Blink) {
  // Takes the lamp number directly, so there is no deck to check.
  if (Connected()) HWForm->SetLamp(Lamp, State, Blink);
}

// Draws one step of the display-mode cycle, without the RemoteDisplayMode test that holds back
// ShowShuffle, ShowSinglePlay and ShowLoop during it. A blinking symbol is switched on even when
// its play mode is off, so the step can be seen; without Blink it returns to the deck's real
// state. Modes outside 1 to 4 send nothing.
void TRemoteMirror::ShowDisplayModeSymbol(int32_t Deck, int32_t Mode, bool Blink) {
  if (!Mirrored(Deck) || !Reachable(false)) return;
  const TRemoteDeckView V = FHost.RemoteDeckView(Deck);
  switch (Mode) {
    case 1: HWForm->ShowContinuousMark(Deck, Blink || !V.SinglePlay, Blink); break;
    case 2: HWForm->ShowSinglePlay(Deck, Blink || V.SinglePlay, Blink); break;
    case 3: HWForm->ShowShuffle(Deck, Blink || V.Shuffle, Blink); break;
    case 4: HWForm->ShowLoop(Deck, Blink || V.LoopPlay, Blink); break;
    default: break;
  }
}

void TRemoteMirror::Flush() {
  if (HWForm) HWForm->FlushRemotes();
}
