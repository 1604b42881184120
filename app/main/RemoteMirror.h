#pragma once
// Mirroring of the decks' state to the remote units: the title line, the time and track
// read-outs, the pitch and tempo read-outs, the play modes, the wheel and list modes and
// the lamps, each sent to the hardware form when it changes. Only decks 0 and 1 have a
// place on a remote unit; the ripper's player (2) mirrors nothing.
//
// The display thread calls the time and pitch sends while the main thread calls the
// others; the caches are atomic and the hardware form serialises the sends.
#include <atomic>
#include <cstdint>
#include <string>

// What a deck shows, as the mirror reads it: cheap values, copied on each send.
struct TRemoteDeckView {
  // The deck holds a title; it plays (not paused, not scanning); its channel scans.
  bool Open = false;
  bool Plays = false;
  bool SeekMode = false;
  // The time read-out shows the remaining time.
  bool TimeMode = false;
  bool PitchOn = false;
  bool PitchDiffMode = false;
  // 0 pitch mode, 1 tempo mode; the ranges in steps of 4 %.
  int32_t TempoMode = 0;
  int32_t PitchScale = 2;
  int32_t TempoScale = 2;
  // The pitch slider's position in tenths against the pitch (-80 is +8 %); 0 without one.
  int32_t PitchSliderPosition = 0;
  // The channel's pitch (tempo in tempo mode) in percent; 0 without a channel. The
  // remote units' own pitch value is shown.
  double ChannelPitch = 0;
  bool RemotePitchShown = false;
  bool Shuffle = false;
  bool SinglePlay = false;
  bool LoopPlay = false;
  bool BrakeMode = false;
  // The remote's display-mode cycle (0 shows the modes), the wheel mode 1..3, the list
  // navigation mode and its entry (-1 none).
  int32_t RemoteDisplayMode = 0;
  int32_t WheelMode = 1;
  bool RemoteTrackMode = false;
  int32_t RemoteListPos = -1;
  bool TitleVisible = true;
  // The preload gauge's progress, -1 without a gauge.
  int32_t Preload = -1;
  // The position slider: present, enabled, position and maximum.
  bool HasPosSlider = false;
  bool PosSliderEnabled = false;
  int32_t PosSliderPosition = 0;
  int32_t PosSliderMax = 0;
};

// What the mirror needs of the main window.
class TRemoteMirrorHost {
 public:
  virtual ~TRemoteMirrorHost() = default;
  virtual TRemoteDeckView RemoteDeckView(int32_t Deck) = 0;
  // The time and the track number read back from their digits; -1 when none is shown.
  virtual int32_t ShownTime(int32_t Deck) = 0;
  virtual int32_t ShownTrackNumber(int32_t Deck) = 0;
  // The title line's text.
  virtual std::string TitleText(int32_t Deck) = 0;
  // The title's tempo (0 unknown).
  virtual double PlayerBPM(int32_t Deck) = 0;
};

class TRemoteMirror {
 public:
  explicit TRemoteMirror(TRemoteMirrorHost& Host) : FHost(Host) {}
  TRemoteMirror(const TRemoteMirror&) = delete;
  TRemoteMirror& operator=(const TRemoteMirror&) = delete;

  // A hardware form exists, and (with OnlyConnected) some unit is connected. Every send
  // below does nothing otherwise; OnlyConnected is the last argument of each.
  static bool Reachable(bool OnlyConnected);
  static bool Connected() { return Reachable(true); }

  void ShowTitle(int32_t Deck, bool Restart, bool OnlyConnected);
  void ShowPreload(int32_t Deck, bool OnlyConnected);
  void ShowTimeMode(int32_t Deck, bool OnlyConnected);
  void ShowPitchMode(int32_t Deck, bool OnlyConnected);
  void ShowShuffle(int32_t Deck, bool OnlyConnected);
  void ShowSinglePlay(int32_t Deck, bool OnlyConnected);
  void ShowLoop(int32_t Deck, bool OnlyConnected);
  void ShowBrakeMode(int32_t Deck, bool Blink, bool OnlyConnected);
  void ShowWheelMode(int32_t Deck, bool OnlyConnected);
  void ShowListPosition(int32_t Deck, bool OnlyConnected);
  // The pitch read-out's text: "DIFF: ", "TEMPO " or "PITCH " with the value in percent.
  void ShowPitch(int32_t Deck, bool Flag, double Value, bool OnlyConnected);
  // The pitch value (Value in percent) and the text, the text only when it changed
  // unless Force.
  void ShowPitchValue(int32_t Deck, bool Force, double Value, bool SendValue, bool SendText, bool OnlyConnected);
  // The deck's own: its channel's pitch value with the text (not in difference mode), a
  // remote pitch value in tenths, its tempo.
  void ShowDeckPitch(int32_t Deck, bool OnlyConnected);
  void ShowRemotePitch(int32_t Deck, int32_t Tenths, bool OnlyConnected);
  void ShowDeckBPM(int32_t Deck, bool OnlyConnected);
  // The next pitch text is sent even when it looks unchanged.
  void ForgetPitch(int32_t Deck);
  // A negative BPM is the deck's own, moved by the pitch when it is on.
  void ShowBPM(int32_t Deck, bool Open, double BPM, bool OnlyConnected);
  void ShowTime(int32_t Deck, bool Playing, bool Resume, bool OnlyConnected);
  void ShowPosition(int32_t Deck, bool OnlyConnected);
  void ShowTrackNumber(int32_t Deck, bool OnlyConnected);
  // A numbered lamp (the lamp images carry theirs in Tag2); to connected units only.
  void SetLamp(int32_t Lamp, int32_t State, bool Blink);
  // The symbol of a remote display mode (1 continuous, 2 single play, 3 shuffle, 4 loop
  // play): blinking while chosen, else the deck's own state.
  void ShowDisplayModeSymbol(int32_t Deck, int32_t Mode, bool Blink);
  // Sends what the units buffered.
  void Flush();

 private:
  TRemoteMirrorHost& FHost;
  // The pitch text last sent per deck: its tenths and the mode it was sent in.
  std::atomic<int32_t> FLastPitch[2] = {-1000, -1000};
  std::atomic<int32_t> FLastPitchMode[2] = {-1, -1};
};
