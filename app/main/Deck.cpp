// The deck object: its binding to the window's components, its state, and its read-outs
// (time and track digits with their read-back for the remote units, the title line, the
// played-title rule).
#include "Deck.h"
#include "Desk.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "DeckEvents.h"
#include "HW.h"
#include "controls/MMBmpEx.h"
#include "controls/MMBmpLED.h"
#include "controls/MMCtrl.h"
#include "controls/MMEGauge.h"
#include "controls/MMLEDLbl.h"
#include "core/MMHTimer.h"
#include "engine/MMEngine.h"
#include "remote/MainServices.h"
#include "titles/Id3Extra.h"
#include "titles/TitleInfo.h"
#include "vcl/ExtCtrls.h"
#include "winmm/MMTimer.h"

namespace {

// A digit as the remote units read it: blank when hidden, "-" when dark, else its digit.
char DigitChar(TMMBitmapLEDDigit* D) {
  // Visibility is tested before the enabled state, so a digit that is both hidden and dark reads
  // as a blank. A missing digit reads as a blank too.
  if (!D || !D->Visible()) return ' ';
  if (!D->DigitEnabled()) return '-';
  // Gives a digit character only for values 0 to 9.
  return char('0' + D->Value());
}

// Blanks and dashes count as 0, so a caller that must tell "nothing shown" from zero has to test
// the characters first.
int32_t DigitOf(char C) { return C >= '0' && C <= '9' ? C - '0' : 0; }

// The ten's digit a units digit passes its tens to.
TMMBitmapLEDDigit* TensOf(TMMBitmapLEDDigit* Units) {
  // Nil when nothing is linked or the linked object is of another class. Bind makes the links for
  // minutes, seconds and hundredths.
  return Units ? dynamic_cast<TMMBitmapLEDDigit*>(Units->Connect()) : nullptr;
}

}  // namespace

bool IsRegularFile(const std::string& Path) {
  std::error_code E;
  // The error_code overload makes a missing path or a failed lookup give false instead of
  // throwing.
  return std::filesystem::is_regular_file(Path, E);
}

std::string TitleFileName(const std::string& Path) {
  // Both separators count, so "a\b/c.mp3" gives "c.mp3"; a path that ends in a separator gives an
  // empty string.
  const size_t P = Path.find_last_of("/\\");
  return P == std::string::npos ? Path : Path.substr(P + 1);
}

std::string NormalizeTitleText(const std::string& Text) {
  std::string R;
  R.reserve(Text.size());
  for (size_t I = 0; I < Text.size(); ++I) {
    // U+00B4 is the byte pair C2 B4 in UTF-8. The casts matter because char may be signed and
    // would then never equal 0xC2. The length test keeps the look-ahead inside the string, and a
    // lone C2 at the end is copied as it is.
    if (uint8_t(Text[I]) == 0xC2 && I + 1 < Text.size() && uint8_t(Text[I + 1]) == 0xB4) {
      R += '\'';
      ++I;
    } else {
      R += Text[I];
    }
  }
  return R;
}

bool PlayedLongEnough(int32_t PlayedMs, int32_t RangeLength) {
  // All three conditions must hold for a title not to count. 45000 ms of a 200000 ms title is too
  // short; 45000 ms of 45500 counts, as 44500 is below it; a 60000 ms title counts after any time.
  // Exactly 60000 ms of a long title is still too short.
  bool Short = PlayedMs <= 60000 && RangeLength - 1000 >= PlayedMs && RangeLength >= 61000;
  return !Short;
}

std::string ListLineTitleText(const std::string& Line) {
  if (Line.empty()) return "";
  const std::string Artist = ListLineArtist(Line), Title = ListLineTitle(Line), Version = ListLineVersion(Line);
  // The file name stands alone: a version is not added to it.
  if (Artist.empty() && Title.empty()) return ListLineFileName(Line);
  // Artist "A", title "T" and version "V" give "A - T (V)"; without a title the result is "A (V)".
  std::string S = !Artist.empty() && !Title.empty() ? Artist + " - " + Title : Artist.empty() ? Title : Artist;
  if (!Version.empty()) S += " (" + Version + ")";
  return S;
}

// ---------------------------------------------------------------------------------

TDeck::TDeck(TWindowPort& Window, TDeckHost& Host, TDesk& Desk, int32_t Index)
    : FWindow(Window), FHost(Host), FDesk(Desk), FIndex(Index) {
  // Touches only the record, so it can run before Bind has found any component.
  ClearCueMemory();
}

void TDeck::ClearCueMemory() {
  CueMemClearAll(FRec.CueSlots, 6);
  CueMemClearAll(&FRec.CueSlots[6], 1);
  CueMemClearAll(&FRec.CueSlots[7], 1);
}

// Only for decks 0 and 1, which give each other; index 2 would give -1.
TDeck& TDeck::Peer() { return *FDesk.Decks[1 - FIndex]; }

void TDeck::Bind(TVIRurerEngine* Engine) {
  TControlerRec& P = FRec;
  // Component names count decks from 1, so deck index 0 binds "AudioPlayer1".
  const std::string n = std::to_string(FIndex + 1);
  // A name the window lacks leaves the field nil.
  auto Find = [&](const std::string& Name) { return FWindow.MainComponent(Name); };
  // The class to look for comes from the field's own type. A component of that name but of another
  // class also leaves the field nil, so every later use has to allow for nil.
  auto As = [&]<typename C>(C*& Field, const std::string& Name) { Field = dynamic_cast<C*>(Find(Name)); };
  As(P.AudioPlayer, "AudioPlayer" + n);
  As(P.AudioSampler, "AudioSampler" + n);
  As(P.ledPlayState, "ledPlayState" + n);
  As(P.ledCueState, "ledCueState" + n);
  As(P.ledPitch, "ledPitch" + n);
  As(P.ledPreload, "ledPreload" + n);
  As(P.ledSeparator, "ledSeparator" + n);
  As(P.ledPoint, "ledPoint" + n);
  As(P.ledPitchSign, "ledPitchSign" + n);
  As(P.ledPitchPoint, "ledPitchPoint" + n);
  // The deck number comes first, then the digit's place counted from the right: deck 2 has its
  // hundredths' units in "ledMSec21" and their tens in "ledMSec22".
  As(P.ledMSec1, "ledMSec" + n + "1");
  As(P.ledMSec2, "ledMSec" + n + "2");
  // Seconds and minutes keep only their units digit in the record; their tens are reached through
  // TensOf.
  As(P.ledSec, "ledSec" + n + "1");
  As(P.ledMin, "ledMin" + n + "1");
  As(P.ledTrack, "ledTrack" + n + "1");
  As(P.ledTrackTens, "ledTrack" + n + "2");
  As(P.ledTrackHundreds, "ledTrack" + n + "3");
  As(P.ledPitch1, "ledPitch" + n + "1");
  As(P.ledPitch2, "ledPitch" + n + "2");
  As(P.ledPitch3, "ledPitch" + n + "3");
  As(P.ledFadeVolume, "ledFadeVolume" + n);
  As(P.ledBeat, "ledBeat" + n);
  As(P.PosSlider, "PosSlider" + n);
  As(P.PitchSlider, "PitchSlider" + n);
  As(P.VolumeSlider, "VolumeSlider" + n);
  As(P.PanningSlider, "PanningSlider" + n);
  As(P.btnPlay, "btnPlay" + n);
  As(P.btnCue, "btnCue" + n);
  As(P.btnCuePlay, "btnCuePlay" + n);
  As(P.btnPitchTempo, "btnPitchTempo" + n);
  As(P.btnSinglePlay, "btnSinglePlay" + n);
  As(P.btnLoop, "btnLoop" + n);
  As(P.btnShuffle, "btnShuffle" + n);
  As(P.btnTrackForward, "btnTrackForward" + n);
  As(P.btnTrackBackward, "btnTrackBackward" + n);
  As(P.btnSeekForward, "btnSeekForward" + n);
  As(P.btnSeekBackward, "btnSeekBackward" + n);
  As(P.ScrollLabel, "ScrollLabel" + n);
  As(P.ImgElapsed, "imgElapsed" + n);
  As(P.ImgRemaining, "imgRemaining" + n);
  As(P.ImgPitch, "ImgPitch" + n);
  As(P.ImgTempo, "ImgTempo" + n);
  if (FIndex < 2) {
    As(P.ImgCueMem, "ImgCueMem" + n);
    As(P.ImgCueClear, "ImgCueClear" + n);
    for (int32_t K = 0; K < 6; ++K) As(P.ImgCuePt[K], "ImgCuePt" + n + std::to_string(K + 1));
  }
  // Minutes, seconds and hundredths pass their tens to the digit on their left.
  for (const char* Name : {"ledMin", "ledSec", "ledMSec"}) {
    auto* Units = dynamic_cast<TMMBitmapLEDDigit*>(Find(Name + n + "1"));
    auto* Tens = dynamic_cast<TMMBitmapLEDDigit*>(Find(Name + n + "2"));
    if (!Units || !Tens) continue;
    Units->SetConnect(Tens);
    // With the cascade on, ShowTimeValue can hand a units digit a whole value such as 47.
    Units->SetCascadeValues(true);
  }
  // Without a tens digit of its own name, the one linked to the units digit is taken;
  // ShowTrackNumber shows nothing unless it has all three.
  if (!P.ledTrackTens) P.ledTrackTens = TensOf(P.ledTrack);
  if (P.AudioPlayer && Engine) P.AudioPlayer->SetEngine(Engine);
  // A deck measures the tempo of what it plays: its read-out, tempo matching and the
  // stored tempo of a title take it.
  if (P.AudioPlayer) P.AudioPlayer->SetUseBPM(true);
  if (P.AudioSampler && Engine) P.AudioSampler->SetEngine(Engine);
  // Puts the deck back on its own index cell, also if it was on the shared one.
  P.ListIndexRef = &P.ListIndex;
}

template <TDeckEvent E>
void TDeck::Forward(TObject*) {
  // The event is a template argument because a notify event passes only its sender; each instance
  // is a handler for one event, and the deck is told by its index.
  FEvents->Raise(FIndex, E);
}

void TDeck::BindEvents(TDeckEventForwarder& Events, TComponent* Owner) {
  TControlerRec& P = FRec;
  TVIRurerFileChannel* C = P.AudioPlayer;
  // Bind has to run first: without a player channel no handler is attached, and the timers and
  // FEvents stay nil.
  if (!C) return;
  // Set before the handlers are attached, as Forward uses it without a test.
  FEvents = &Events;
  C->SetTag(FIndex);
  // Decks 1 and 2 keep a block of audio at their cue point: cue points and loops play from it.
  C->SetUseCueMem(FIndex < 2);
  // These four call the deck directly, without the forwarder.
  C->OnChange = TNotifyEvent(this, &TDeck::AudioPlayerChange);
  C->OnPlayEnd = TNotifyEvent(this, &TDeck::AudioPlayerPlayEnd);
  C->OnSeeking = TNotifyEvent(this, &TDeck::AudioPlayerSeeking);
  C->OnSeekDone = TNotifyEvent(this, &TDeck::AudioPlayerSeekDone);
  // Raised on the channel's threads: handed to the main thread.
  C->OnPitchToDone = TNotifyEvent(this, &TDeck::Forward<TDeckEvent::PitchToDone>);
  if (FIndex < 2) C->OnFadeToDone = TNotifyEvent(this, &TDeck::Forward<TDeckEvent::FadeToDone>);
  C->OnLoopDone = TNotifyEvent(this, &TDeck::Forward<TDeckEvent::LoopDone>);
  C->OnDropOut = TNotifyEvent(this, &TDeck::Forward<TDeckEvent::DropOut>);
  C->OnSeekMode = TNotifyEvent(this, &TDeck::Forward<TDeckEvent::SeekMode>);
  C->OnLoading = TNotifyEvent(this, &TDeck::Forward<TDeckEvent::Loading>);
  P.JobTimer = new TMMHiTimer(Owner);
  P.JobTimer->SetTag(FIndex);
  // Each of the three timers is made disabled, so none fires until an operation of the deck starts
  // it.
  P.JobTimer->SetEnabled(false);
  P.JobTimer->SetCallBackMode(cmThread);
  P.JobTimer->SetSynchronize(true);
  P.JobTimer->SetInterval(200);
  P.JobTimer->SetOnTimer(TNotifyEvent(this, &TDeck::JobTimerTimer));
  P.SeekStepTimer = new TTimer(Owner);
  P.SeekStepTimer->SetTag(FIndex);
  P.SeekStepTimer->SetEnabled(false);
  P.SeekStepTimer->SetInterval(500);
  P.SeekStepTimer->SetOnTimer(TNotifyEvent(this, &TDeck::SeekStepTimerTimer));
  P.SeekTrackTimer = new TTimer(Owner);
  P.SeekTrackTimer->SetTag(FIndex);
  P.SeekTrackTimer->SetEnabled(false);
  P.SeekTrackTimer->SetInterval(200);
  P.SeekTrackTimer->SetOnTimer(TNotifyEvent(this, &TDeck::SeekTrackTimerTimer));
}

TDeckState TDeck::State() {
  TDeckState S;
  const TControlerRec& P = FRec;
  S.PitchOn = P.PitchOn;
  S.TempoMode = P.TempoMode;
  S.TimeMode = P.TimeMode;
  S.BPMMode = P.BPMMode;
  S.PitchScale = P.PitchScale;
  S.TempoScale = P.TempoScale;
  S.Shuffle = P.Shuffle;
  S.LoopPlay = P.LoopPlay;
  S.SinglePlay = P.SinglePlay;
  S.FileLine = P.FileLine;
  TVIRurerFileChannel* C = P.AudioPlayer;
  // The modes above are filled in even without a channel; the transport values then keep the
  // defaults of TDeckState.
  if (!C) return S;
  S.Muted = C->Muted();
  // An empty deck still reports its mute state, but no position, length or format.
  if (Empty()) return S;
  S.Loaded = true;
  S.Playing = C->GetPlaying();
  S.Paused = C->Paused();
  // A title heard only while the cue button is held.
  S.CuePlaying = S.Playing && P.CueDownTime != 0;
  S.RangeLength = C->GetRangeLength();
  S.PositionTime = C->GetPositionTime();
  S.SampleRate = C->GetSampleRate();
  S.BitRate = C->GetBitRate();
  S.Channels = C->GetChannels();
  return S;
}

bool TDeck::Empty() {
  TVIRurerFileChannel* C = FRec.AudioPlayer;
  // A deck without a channel counts as empty, so code that has seen Empty() return false may use
  // AudioPlayer without a nil test.
  return !C || C->IsEmpty();
}

bool TDeck::Plays() {
  TVIRurerFileChannel* C = FRec.AudioPlayer;
  // Not the opposite of Stopped: a paused or scanning deck is neither.
  return C && !C->IsEmpty() && C->GetPlaying() && !C->Paused() && !C->SeekMode();
}

bool TDeck::Stopped() {
  TVIRurerFileChannel* C = FRec.AudioPlayer;
  return !C || (!C->GetPlaying() && !C->Paused() && !C->SeekMode());
}

// Needs BindLists to have run, as FLists is used without a test.
int32_t TDeck::ListNumber() { return FLists->DeckListNumber(FIndex); }

TStrings* TDeck::List() { return FLists->GetListBox(ListNumber()); }

// ---------------------------------------------------------------------------------
// Read-outs.

void TDeck::ShowTimeValue(int32_t Ms, bool Send) {
  TControlerRec& P = FRec;
  int32_t Minutes = 0, Seconds = 0, Hundredths = 0;
  // 83456 ms gives 1 minute, 23 seconds and 45 hundredths. Zero and negative times show all zeros.
  if (Ms > 0) {
    Minutes = Ms / 60000;
    Seconds = (Ms / 1000) % 60;
    Hundredths = (Ms % 1000) / 10;
  }
  if (P.ledMin) P.ledMin->SetValue(Minutes);
  if (P.ledSec) P.ledSec->SetValue(Seconds);
  if (P.ledMSec1) P.ledMSec1->SetValue(Hundredths);
  // The mirror is told only when the value differs from the last one sent this way. Calls with
  // Send false leave LastShownTime alone.
  if (Send && Ms != P.LastShownTime) {
    P.LastShownTime = Ms;
    FDesk.Mirror->ShowTime(FIndex, false, false, true);
  }
}

void TDeck::ShowTime(int32_t Ms, bool Send) {
  TControlerRec& P = FRec;
  // While the loop-out capture runs the digits show the loop's length.
  if (P.LoopOutPending) return;
  TVIRurerFileChannel* C = P.AudioPlayer;
  // Remaining time: at 83456 ms of 200000 the digits show 116544 ms. A position past the end shows
  // 0, not a negative time.
  if (P.TimeMode && C) Ms = std::max(C->GetRangeLength() - Ms, 0);
  // Send is false here because the mirror is told below, under other conditions.
  ShowTimeValue(Ms, false);
  bool Wrap = C && C->LoopActive() && Ms < P.PlayPosition && C->GetPlaying();
  // Send counts only while the channel scans; a drag of the slider, a display hold or a loop wrap
  // informs the mirror whatever Send says.
  if ((Send && C && C->SeekMode()) || P.PosDragging || P.DisplayHold || Wrap)
    FDesk.Mirror->ShowTime(FIndex, Wrap, P.ResumePlay, true);
}

int32_t TDeck::ShownTime() {
  TControlerRec& P = FRec;
  char MinTens = DigitChar(TensOf(P.ledMin)), MinUnits = DigitChar(P.ledMin);
  // Only the minutes decide whether a time is shown. Dark digits are not blanks: they pass this
  // test and count as 0.
  if (MinTens == ' ' || MinUnits == ' ') return -1;
  // The digits hold hundredths, so the last millisecond figure is lost: 83456 ms shown reads back
  // as 83450.
  return DigitOf(MinTens) * 600000 + DigitOf(MinUnits) * 60000 + DigitOf(DigitChar(TensOf(P.ledSec))) * 10000 +
         DigitOf(DigitChar(P.ledSec)) * 1000 + DigitOf(DigitChar(TensOf(P.ledMSec1))) * 100 +
         DigitOf(DigitChar(P.ledMSec1)) * 10;
}

void TDeck::ShowTrackNumber(int32_t Number) {
  TControlerRec& P = FRec;
  // While a list line is being removed the old number stays, on the deck and on the mirror.
  if (P.RemovingLine) return;
  TMMBitmapLEDDigit *Units = P.ledTrack, *Tens = P.ledTrackTens, *Hundreds = P.ledTrackHundreds;
  if (!Units || !Tens || !Hundreds) return;
  // No track: the digits go dark, which ShownTrackNumber reads back as -1.
  if (Number <= 0) {
    for (TMMBitmapLEDDigit* D : {Hundreds, Tens, Units}) D->SetDigitEnabled(false);
    Tens->SetVisible(true);
    Units->SetVisible(true);
  } else {
    // Three digits hold the number: anything above shows its last three.
    Number %= 1000;
    for (TMMBitmapLEDDigit* D : {Hundreds, Tens, Units}) D->SetDigitEnabled(true);
    // The tens digit is always shown and the hundreds only when needed: 7 shows as 07, and 1234 as
    // 234.
    Hundreds->SetVisible(Number >= 100);
    Tens->SetVisible(true);
    Units->SetVisible(true);
    Hundreds->SetValue(Number / 100);
    Tens->SetValue((Number / 10) % 10);
    Units->SetValue(Number % 10);
  }
  FDesk.Mirror->ShowTrackNumber(FIndex, true);
}

int32_t TDeck::ShownTrackNumber() {
  TControlerRec& P = FRec;
  char U = DigitChar(P.ledTrack), T = DigitChar(P.ledTrackTens), H = DigitChar(P.ledTrackHundreds);
  // A dark digit in any place means no number, while a blank matters only in the units: hidden
  // hundreds count as 0, so " 07" gives 7.
  if (U == '-' || T == '-' || H == '-' || U == ' ') return -1;
  return DigitOf(H) * 100 + DigitOf(T) * 10 + DigitOf(U);
}

void TDeck::ShowTimeDigits(bool Visible, bool Resume, uint32_t Colour) {
  TControlerRec& P = FRec;
  // Glyph set 1 is the red one, chosen for exactly this colour value; TimeDigitsOff recognises it
  // by its index.
  const int32_t Set = Colour == 0x0000FF ? 1 : 0;
  for (TMMBitmapLEDDigit* D : {P.ledMin, P.ledSec, P.ledMSec1, P.ledSeparator, P.ledPoint}) {
    if (!D) continue;
    for (auto* X : {D, TensOf(D)}) {
      if (!X) continue;
      X->SetVisible(Visible);
      X->SetGlyphIndex(Set);
    }
  }
  // Stored before the call below, which sends this flag to the remote units.
  P.ResumePlay = Resume;
  RemoteShowTime(true);
}

bool TDeck::TimeDigitsOff() {
  TMMBitmapLEDDigit* D = FRec.ledMin;
  // The minutes digit stands for the whole read-out, as ShowTimeDigits sets all of them alike.
  // Without that digit the answer is false.
  return D && (!D->Visible() || D->GlyphIndex() == 1);
}

void TDeck::ShowPitchDigits(bool Visible) {
  TControlerRec& P = FRec;
  for (TMMBitmapLEDDigit* D : {P.ledPitch1, P.ledPitch2, P.ledPitch3, P.ledPitchSign, P.ledPitchPoint})
    if (D) D->SetVisible(Visible);
  // The digits show the deck's value at once: the title's tempo, or none.
  ShowPitchValue(SliderPercent());
}

void TDeck::SetTitleVisible(bool On) {
  TControlerRec& P = FRec;
  if (bool(P.TitleVisible) == On) return;
  // Kept even when the window has no title label.
  P.TitleVisible = On;
  if (P.ScrollLabel) P.ScrollLabel->SetVisible(On);
}

void TDeck::RemoteShowTime(bool OnlyConnected) {
  TControlerRec& P = FRec;
  // A drag or a loop-out capture is reported as not playing, though the channel may play on; the
  // capture also holds back the resume flag.
  FDesk.Mirror->ShowTime(FIndex, Plays() && !P.PosDragging && !P.LoopOutPending, P.ResumePlay && !P.LoopOutPending,
                         OnlyConnected);
}

void TDeck::MarkTitlePlayed() {
  TControlerRec& P = FRec;
  const int32_t Start = P.PlayStartTime;
  // Cleared before any test, so one play start is counted at most once: a second call returns on
  // the -1.
  P.PlayStartTime = -1;
  if (Start == -1 || P.FileLine.empty() || !P.AudioPlayer) return;
  // Unsigned subtraction stays right when timeGetTime wraps: a start of 0xFFFFFF00 and a present
  // time of 0x100 give 512 ms.
  const int32_t Played = int32_t(timeGetTime() - uint32_t(Start));
  if (!PlayedLongEnough(Played, P.AudioPlayer->GetRangeLength())) return;
  // Subscribers run at once, in the order they subscribed, and get a reference to the deck's own
  // line; one that changes FileLine changes what the next one sees.
  for (const std::function<void(int32_t, const std::string&)>& Subscriber : FPlayed) Subscriber(FIndex, P.FileLine);
}

std::string TDeck::TitleTextAt(int32_t Ms) {
  TControlerRec& P = FRec;
  const int32_t Track = TrackNumberAt(Ms);
  if (Track >= 0 && !P.TrackList.empty()) {
    std::vector<TTrackListEntry> E = TrackListEntries(P.TrackList);
    // An entry is used only if it exists and has already begun at Ms; otherwise the list line's
    // text is shown.
    if (Track < int32_t(E.size()) && E[size_t(Track)].StartMs <= Ms) {
      const TTrackListEntry& T = E[size_t(Track)];
      // Entries are numbered from 1 on screen: Index 1 gives "2.Artist - Title".
      std::string S = std::to_string(T.Index + 1) + "." + T.Artist + " - " + T.Title;
      if (!T.Version.empty()) S += " (" + T.Version + ")";
      return S;
    }
  }
  return ListLineTitleText(P.FileLine);
}

void TDeck::SetTitleText(const std::string& Text) {
  TControlerRec& P = FRec;
  // While Opening is set the text is dropped, not kept for later.
  if (P.Opening) return;
  std::string Shown;
  {
    // The lock covers only the stored text. The label below works from a copy, so a thread calling
    // TitleText never waits for the label.
    std::lock_guard<std::mutex> G(FTitleLock);
    P.TitleText = NormalizeTitleText(Text);
    Shown = P.TitleText;
  }
  TMMLEDLABEL* L = P.ScrollLabel;
  if (!L) return;
  // The text comes in from the right when it scrolls; until then it is parked with its
  // start at the left edge, so the line shows the title.
  L->SetAutoScroll(false);
  // A label of 20 characters gets 21 spaces before the text, and step 21 then puts the text's
  // start at the left edge. Both numbers have to change together.
  L->SetCaption(Shown.empty() ? "" : std::string(size_t(L->NumChars() + 1), ' ') + Shown);
  if (!Shown.empty()) L->SetCurrentStep(L->NumChars() + 1);
}

std::string TDeck::TitleText() {
  std::lock_guard<std::mutex> G(FTitleLock);
  return FRec.TitleText;
}

void TDeck::ShowLoopState(int32_t Ms) {
  TControlerRec& P = FRec;
  if (Ms < 0) return;
  // The order is the priority: a capture under way hides the text of a playing loop, and either
  // hides the title.
  std::string Text = P.LoopInPending    ? "MOVING -> A"
                     : P.LoopOutPending ? "MOVING -> B"
                     : P.LoopPlaying    ? "LOOP A <-> B"
                                        : TitleTextAt(Ms);
  // SetTitleText stores normalized text, so the comparison needs the same form. Otherwise a title
  // with an acute accent would differ on every call and have its label set again each time.
  Text = NormalizeTitleText(Text);
  if (Text != TitleText()) SetTitleText(Text);
}

// Shows a loop text that later title updates leave alone.
void TDeck::HoldTitleText(const std::string& Text) {
  // Opening is lifted first because SetTitleText ignores its text while it is set; set again
  // afterwards, it shuts out later updates, those of ShowLoopState included.
  FRec.Opening = 0;
  SetTitleText(Text);
  FRec.Opening = 1;
}

void TDeck::SetTimeMode(int32_t Mode) {
  TControlerRec& P = FRec;
  P.TimeMode = Mode ? 1 : 0;
  if (P.ImgRemaining) P.ImgRemaining->SetVisible(P.TimeMode);
  if (P.ImgElapsed) P.ImgElapsed->SetVisible(!P.TimeMode);
  // Redraws at once, so the digits change to the new mode without waiting for the next position
  // update.
  if (!Empty()) ShowTime(P.AudioPlayer->GetPositionTime(), true);
  FDesk.Mirror->ShowTimeMode(FIndex, true);
}
