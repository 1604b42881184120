// Cue memory and loops of decks 1 and 2: the cue-point images with their store and clear
// modes, the A-B loop of the remote loop keys with its two captures, the loop read-out
// and the remote's cue and loop lamps.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "CommandWord.h"
#include "Deck.h"
#include "Desk.h"
#include "HW.h"
#include "controls/MMBmpEx.h"
#include "controls/MMLEDLbl.h"
#include "core/MMWavFmt.h"
#include "engine/MMEngine.h"
#include "titles/Id3Extra.h"
#include "titles/Settings.h"
#include "titles/TitleInfo.h"
#include "winmm/MMTimer.h"

namespace {

// Slots 0 to 5 of CueSlots are the cue points; these two follow them. LoopA holds the loop's start
// and, in LoopLength, its length. LoopB is not point B, which is worked out as A's point plus
// LoopLength: it parks the player's cue buffer while a loop or a capture uses the player.
constexpr int32_t LoopA = 6, LoopB = 7;
// A loop shorter than this is not taken.
constexpr int32_t MinLoopBytes = 19200;

// The cue-memory images' rows.
int32_t Row(TMMBitmapListImageEx* I) { return I ? I->GlyphIndex() : 0; }
// A missing image reads as row 0 and ignores a set, so code that arms and disarms needs no null
// checks.
void SetRow(TMMBitmapListImageEx* I, int32_t R) {
  if (I) I->SetGlyphIndex(R);
}

bool SlotSet(const TMMCueMemory& S) { return CueMemHoldsData(S); }
int32_t SlotPoint(const TMMCueMemory& S) { return S.Header.Position + S.Header.Offset; }

// The remote lamps of a deck: store mode, the six cue points, loop in, loop out, loop.
int32_t LampBase(int32_t Deck) { return Deck == 0 ? 8 : 20; }

// Both decks hold the same file.
bool SameTitle(const TControlerRec& A, const TControlerRec& B) {
  // An empty line matches nothing, so two empty decks do not count as holding the same title.
  return !A.FileLine.empty() && !B.FileLine.empty() &&
         SameListPath(ListLineFileName(A.FileLine), ListLineFileName(B.FileLine));
}

}  // namespace

// Row 0 is an empty point, 1 a filled one, 2 the filled one the player stands on exactly. The
// whole position record is compared, so a near miss stays at 1. NoCurrentMark holds filled points
// at 1.
void TDeck::ShowCuePointLamps(bool NoCurrentMark) {
  if (FIndex > 1) return;
  TControlerRec& P = FRec;
  TMMCuePoint Here{-1000, 0, 0, 0};
  const bool Open = P.AudioPlayer && !P.AudioPlayer->IsEmpty();
  if (Open) P.AudioPlayer->GetPositionRecord(Here);
  for (int32_t K = 0; K < 6; ++K) {
    if (!P.ImgCuePt[K]) continue;
    int32_t Row = 0;
    if (CueMemHoldsData(P.CueSlots[K]))
      Row = !NoCurrentMark && Open && std::memcmp(&Here, &P.CueSlots[K].Header, sizeof Here) == 0 ? 2 : 1;
    P.ImgCuePt[K]->SetGlyphIndex(Row);
  }
}

// Loads a slot into the player. False means the slot is empty, the channel has no cue block or the
// load threw; the exception ends here, so callers that depend on the load must test the result.
// The player must exist.
bool TDeck::TakeCueSlot(int32_t Slot) {
  TVIRurerFileChannel* C = FRec.AudioPlayer;
  TMMCueMemory& S = FRec.CueSlots[Slot];
  if (!CueMemHoldsData(S) || C->CueBlockBytes() <= 0) return false;
  try {
    C->LoadCueMemory(&S);
  } catch (Exception&) {
    return false;
  }
  return true;
}

// Jumps to the very position the player reports, which keeps the place; ClearLoop is handed on to
// the jump.
void TDeck::StandStill(bool ClearLoop) {
  TVIRurerFileChannel* C = FRec.AudioPlayer;
  TMMCuePoint Here{};
  C->GetPositionRecord(Here);
  C->JumpToCuePoint(Here, ClearLoop);
}

// Only fills the slot. The caller sets LoopBLoaded, without which PutBackLoopB does nothing.
void TDeck::SaveCueBufferToLoopB() {
  TControlerRec& P = FRec;
  CueMemClear(&P.CueSlots[LoopB]);
  P.AudioPlayer->CueMemLoadFromChannelBuffers(&P.CueSlots[LoopB]);
}

// The flag falls even when the load fails, so a parked buffer is tried once.
void TDeck::PutBackLoopB() {
  TControlerRec& P = FRec;
  if (!P.LoopBLoaded) return;
  TakeCueSlot(LoopB);
  P.LoopBLoaded = 0;
}

// The images are redrawn in any case; OnlyConnected holds back just the remote's lamps.
void TDeck::UpdateCueLamps(bool OnlyConnected) {
  if (FIndex > 1) return;
  ShowCuePointLamps(false);
  if (!HWForm || (OnlyConnected && !HWForm->RemoteConnected())) return;
  TControlerRec& P = FRec;
  const int32_t Base = LampBase(FIndex);
  HWForm->SetLampState(Base, std::min(Row(P.ImgCueMem), 1));
  for (int32_t K = 0; K < 6; ++K) {
    const TMMCueMemory& S = P.CueSlots[K];
    // 0 is an empty point, 1 a plain one, 2 one with a loop. On deck 2 the third point (K = 2) is
    // lamp 20 + 1 + 2 = 23.
    const int32_t V = !SlotSet(S) ? 0 : S.LoopLength > 0 ? 2 : 1;
    HWForm->SetLamp(Base + 1 + K, V, V == 2 && K == P.LastCueSlot);
  }
}

void TDeck::RemoteShowLoopState(bool OnlyConnected) {
  if (FIndex > 1 || !HWForm || (OnlyConnected && !HWForm->RemoteConnected())) return;
  TControlerRec& P = FRec;
  // Lamps 15, 16 and 17 on deck 1, 27, 28 and 29 on deck 2. The other loop methods work out the
  // same numbers from LampBase plus 7, 8 and 9.
  const int32_t In = LampBase(FIndex) + 7, Out = In + 1, Loop = In + 2;
  const TMMCueMemory& A = P.CueSlots[LoopA];
  if (!SlotSet(A)) {
    for (int32_t L : {In, Out, Loop}) HWForm->SetLamp(L, 0, false);
    return;
  }
  HWForm->SetLamp(In, 1, P.LoopInPending);
  // A start without a length is a loop still waiting for B: only the loop-in lamp is lit.
  if (A.LoopLength > 0) {
    HWForm->SetLamp(Out, 1, P.LoopOutPending);
    HWForm->SetLamp(Loop, P.LoopPlaying ? 2 : 1, false);
  } else {
    HWForm->SetLamp(Out, 0, false);
    HWForm->SetLamp(Loop, 0, false);
  }
}

// ---------------------------------------------------------------------------------
// The cue-point images.

// Arms the memory (store) or clear image, disarming the other; pressed again, disarms both.
void TDeck::ToggleCueArm(TMMBitmapListImageEx* Armed, TMMBitmapListImageEx* Other) {
  TControlerRec& P = FRec;
  const bool WasArmed = Row(Armed) == 1;
  SetRow(Other, 0);
  SetRow(Armed, WasArmed ? 0 : 1);
  // Zero means that no time is running, so a clock that happens to read 0 is stored as 1.
  P.CueArmTime = WasArmed ? 0 : std::max<uint32_t>(timeGetTime(), 1);
  UpdateCueLamps(true);
  if (HWForm) HWForm->FlushRemotes();
}

void TDeck::imgCueMemMouseDown(TObject*, TMouseButton Button, TShiftState, int32_t, int32_t) {
  if (Button != mbLeft || FIndex > 1 || Empty()) return;
  ToggleCueArm(FRec.ImgCueMem, FRec.ImgCueClear);
}

// The press has already toggled the arm. If it disarmed, CueArmTime is 0 and the release does
// nothing; after a short press the arm stays. The unsigned difference survives the clock's wrap:
// armed at 4294967000 and released at 1800 gives 2096 ms.
void TDeck::imgCueMemMouseUp(TObject*, TMouseButton Button, TShiftState, int32_t, int32_t) {
  if (Button != mbLeft || FIndex > 1 || Empty()) return;
  TControlerRec& P = FRec;
  // Held for more than two seconds: every point goes.
  if (P.CueArmTime == 0 || uint32_t(timeGetTime() - P.CueArmTime) <= 2000) return;
  P.CueArmTime = 0;
  SetRow(P.ImgCueMem, 0);
  SetRow(P.ImgCueClear, 0);
  // Six slots only: loop A and the parked cue buffer are not cue points and stay.
  CueMemClearAll(P.CueSlots, 6);
  // Decks with the same file share their points, so each clear or store is carried over to the
  // other deck.
  if (SameTitle(FRec, Peer().FRec)) {
    CueMemClearAll(Peer().FRec.CueSlots, 6);
    Peer().UpdateCueLamps(true);
  }
  // A loop that plays or is being captured is left alone, since clearing A would take its start
  // away.
  if (!P.LoopPlaying && !P.LoopInPending && !P.LoopOutPending) ClearLoop();
  UpdateCueLamps(true);
  if (HWForm) HWForm->FlushRemotes();
}

void TDeck::imgCueClearMouseDown(TObject*, TMouseButton Button, TShiftState, int32_t, int32_t) {
  if (Button != mbLeft || FIndex > 1 || Empty()) return;
  CancelLoopCapture();
  ToggleCueArm(FRec.ImgCueClear, FRec.ImgCueMem);
}

// The point's number is the image's second tag.
void TDeck::imgCuePtMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  // The armed image decides what a press does: clear the point, store into it, or, with neither
  // armed, jump to it. Clear is tested first.
  auto* Pressed = dynamic_cast<TMMBitmapListImageEx*>(Sender);
  if (!Pressed || Button != mbLeft) return;
  const int32_t K = FWindow.Tag2(Pressed);
  if (FIndex > 1 || K < 0 || K > 5 || Empty()) return;
  TControlerRec& P = FRec;
  TMMBitmapListImageEx* Image = P.ImgCuePt[K];
  TVIRurerFileChannel* C = P.AudioPlayer;
  // Must come before the modes are acted on: a capture has the player's cue buffer in use, and
  // cancelling puts the parked one back.
  CancelLoopCapture();
  auto StopWhereItStands = [&] {
    if (C->SeekMode()) StandStill(false);
  };
  const bool Other = SameTitle(FRec, Peer().FRec);
  if (Row(P.ImgCueClear) == 1) {
    // A cleared point leaves the clear mode armed and restarts its time-out, so several can be
    // cleared in a row. Pressing an empty point leaves the mode.
    if (Row(Image) != 0) {
      CueMemClear(&P.CueSlots[K]);
      if (Other) {
        CueMemClear(&Peer().FRec.CueSlots[K]);
        Peer().UpdateCueLamps(true);
      }
      P.CueArmTime = std::max<uint32_t>(timeGetTime(), 1);
    } else {
      Disarm();
    }
  } else if (Row(P.ImgCueMem) == 1) {
    StopWhereItStands();
    CueMemClear(&P.CueSlots[K]);
    if (!C->LoopActive() && Plays()) {
      // Tapped in while the title plays: the store mode stays for the next point.
      int32_t At = int32_t(C->GetPositionBytes());
      CueMemLoadFromChannel(C, At, &P.CueSlots[K]);
      P.CueArmTime = std::max<uint32_t>(timeGetTime(), 1);
    } else {
      // On a standing deck, or while a loop runs, the point is taken from the buffers the channel
      // already holds, and storing ends after this one point.
      C->CueMemLoadFromChannelBuffers(&P.CueSlots[K]);
      Disarm();
    }
    if (Other) {
      // Runs after both ways of storing, so the other deck gets the finished slot.
      CueMemCopy(&P.CueSlots[K], &Peer().FRec.CueSlots[K]);
      Peer().UpdateCueLamps(true);
    }
  } else if (Row(Image) != 0 && SlotSet(P.CueSlots[K])) {
    FDesk.Auto->EndFor(FIndex);
    P.LastCueSlot = -1;
    StopWhereItStands();
    const bool WithLoop = P.CueSlots[K].LoopLength > 0;
    // The destructor drops LoopBusy on every way out, an exception included. A flag left standing
    // would keep AudioPlayerLoopDone from putting the parked buffer back.
    struct TLoopBusy {
      TControlerRec& P;
      ~TLoopBusy() { P.LoopBusy = 0; }
    } Busy{P};
    if (WithLoop) {
      P.LoopBusy = 1;
      // Parked only once: when going from one looped point to another, the buffer from before the
      // first loop is kept.
      if (!P.LoopBLoaded) {
        SaveCueBufferToLoopB();
        P.LoopBLoaded = 1;
      }
    } else {
      // A jump to a plain point gives up the parked buffer. Dropped before the jump, the flag
      // keeps an ending loop from loading the old cue over the new one.
      P.LoopBLoaded = 0;
    }
    // While this is set AudioPlayerLoopDone skips its loop read-out; this method shows the new
    // state itself further down.
    P.CueJumping = 1;
    EndBrake();
    const bool Play = AppSettings.CueMemDirectStart || Plays();
    CueTo(nullptr, &P.CueSlots[K], Play, Play, false);
    if (WithLoop) {
      // The point's loop becomes loop A, so that the loop keys work on it from here on.
      CueMemClear(&P.CueSlots[LoopA]);
      CueMemCopy(&P.CueSlots[K], &P.CueSlots[LoopA]);
      if (Plays()) C->StartLoop(true);
    }
    P.CueJumping = 0;
    if (HWForm) HWForm->ShowLoopEndMark(FIndex, false, false);
    P.LoopPlaying = C->LoopActive() && Plays();
    if (P.LoopPlaying) {
      if (HWForm) HWForm->ShowLoopStartMark(FIndex, true, false);
      HoldTitleText("LOOP A<->B");
    } else {
      ShowLoopState(C->GetPositionTime());
    }
    // Set last, because an ending loop resets it to -1 in AudioPlayerLoopDone.
    P.LastCueSlot = K;
    RemoteShowLoopState(true);
  } else {
    Disarm();
  }
  UpdateCueLamps(true);
  if (HWForm) HWForm->FlushRemotes();
}

// ---------------------------------------------------------------------------------
// The loop keys.

bool TDeck::LoopKeysAct() { return FIndex >= 0 && FIndex < 2 && HWForm && HWForm->RemoteConnected() && !Empty(); }

// Jumps to A, playing, and starts the loop if the jump has not. LoopBusy covers the jump so that a
// loop ending on the way does not put the parked buffer back. LoopPlaying is then read from the
// player, and the read-outs and lamps follow that.
void TDeck::StartLoopAtA() {
  TControlerRec& P = FRec;
  TVIRurerFileChannel* C = P.AudioPlayer;
  P.LoopBusy = 1;
  EndBrake();
  CueTo(nullptr, &P.CueSlots[LoopA], true, true, false);
  if (P.CueSlots[LoopA].LoopLength > 0 && Plays() && !C->LoopActive()) C->StartLoop(true);
  P.LoopBusy = 0;
  if (HWForm) HWForm->ShowLoopEndMark(FIndex, false, false);
  const int32_t Loop = LampBase(FIndex) + 9;
  P.LoopPlaying = C->LoopActive();
  if (P.LoopPlaying) {
    HoldTitleText("LOOP A <-> B");
    if (HWForm) {
      HWForm->ShowLoopStartMark(FIndex, true, false);
      HWForm->SetLamp(Loop, 2, false);
    }
  } else if (HWForm) {
    HWForm->ShowLoopStartMark(FIndex, false, false);
    HWForm->SetLamp(Loop, 1, false);
  }
}

void TDeck::LoopIn() {
  if (!LoopKeysAct()) return;
  FDesk.Auto->EndFor(FIndex);
  TControlerRec& P = FRec;
  TVIRurerFileChannel* C = P.AudioPlayer;
  const int32_t In = LampBase(FIndex) + 7;
  // On a standing or seeking deck the key opens the capture of A, and pressed again it closes it.
  // On a playing deck it sets A at once, or restarts a running loop from A.
  if (!Plays() || P.LoopInPending || P.LoopOutPending) {
    if (P.LoopInPending)
      SetLoopInCapture(false);
    else if ((!C->GetPlaying() && !C->Paused()) || C->SeekMode())
      SetLoopInCapture(true);
    return;
  }
  if (!C->LoopActive()) {
    HWForm->ShowLoopStartMark(FIndex, false, false);
    HWForm->ShowLoopEndMark(FIndex, true, false);
    HWForm->SetLamp(In, 1, false);
    HWForm->SetLamp(In + 1, 0, false);
    HWForm->SetLamp(In + 2, 0, false);
    // Setting a new A gives up the old loop, which is why the out and loop lamps went off above.
    CueMemClear(&P.CueSlots[LoopA]);
    int32_t At = int32_t(C->GetPositionBytes());
    if (!CueMemLoadFromChannel(C, At, &P.CueSlots[LoopA])) HWForm->SetLamp(In, 0, false);
  } else if (SlotSet(P.CueSlots[LoopA])) {
    StartLoopAtA();
  }
}

// Rounds to whole frames before multiplying, so the result stays a multiple of the block size. At
// 44100 Hz, 4 bytes a frame and 120 BPM: 88200 frames, 352800 bytes. No tempo gives 0.
int32_t FourBeatLoopBytes(int32_t BlockAlign, int32_t SampleRate, double BPM) {
  if (BPM <= 0) return 0;
  return BlockAlign * int32_t(std::nearbyint(SampleRate * 60.0 / BPM * 4));
}

void TDeck::LoopOut() {
  if (!LoopKeysAct()) return;
  FDesk.Auto->EndFor(FIndex);
  TControlerRec& P = FRec;
  TVIRurerFileChannel* C = P.AudioPlayer;
  TMMCueMemory& A = P.CueSlots[LoopA];
  if (!Plays() || P.LoopInPending || P.LoopOutPending) {
    // Loop-out during the capture of A goes straight on to that of B. If A has no length yet, four
    // beats are used; they are set after the first capture closes, because closing it rewrites
    // slot A.
    if (P.LoopInPending) {
      const double Tempo = BPM();
      if (A.LoopLength <= 0 && Tempo > 0) {
        SetLoopInCapture(false);
        const WAVEFORMATEX* F = C->GetPWaveFormat();
        if (F) A.LoopLength = FourBeatLoopBytes(F->nBlockAlign, int32_t(F->nSamplesPerSec), Tempo);
      }
      if (A.LoopLength > 0) {
        if (P.LoopInPending) SetLoopInCapture(false);
        SetLoopOutCapture(true);
      }
    } else if (P.LoopOutPending) {
      SetLoopOutCapture(false);
    } else if (Stopped() && A.LoopLength > 0) {
      SetLoopOutCapture(true);
    }
    return;
  }
  if (!SlotSet(A)) return;
  // With A at byte 400000 and playback at 500000 the length is 100000. Before A it is negative and
  // falls to the minimum test below.
  int32_t Length = int32_t(C->GetPositionBytes()) - SlotPoint(A);
  // While the loop plays B can only move nearer.
  if (C->LoopActive()) Length = std::min(Length, A.LoopLength);
  // An unchanged length also ends here, so in a running loop a press that would not shorten it
  // does nothing.
  if (Length < MinLoopBytes || Length == A.LoopLength) return;
  A.LoopLength = Length;
  if (C->LoopActive()) {
    C->SetLoopLength(Length);
    StartLoopAtA();
    P.LoopPlaying = 1;
  } else {
    HWForm->ShowLoopEndMark(FIndex, false, false);
    HWForm->SetLamp(LampBase(FIndex) + 8, 1, false);
    // No loop runs yet, so this starts it, parking the cue buffer first if that is not done.
    Reloop();
  }
}

// A toggle: leaves the loop that plays, or starts loop A if it has a length.
void TDeck::Reloop() {
  if (!LoopKeysAct()) return;
  FDesk.Auto->EndFor(FIndex);
  TControlerRec& P = FRec;
  TVIRurerFileChannel* C = P.AudioPlayer;
  TMMCueMemory& A = P.CueSlots[LoopA];
  const int32_t Out = LampBase(FIndex) + 8;
  if (C->LoopActive() && P.LoopPlaying && !P.LoopInPending) {
    // The player holds the length moved during the capture, so it is copied to A before the loop
    // ends.
    if (P.LoopOutPending) {
      A.LoopLength = C->GetLoopLength();
      P.LoopOutPending = 0;
      P.PlayPosition = INT32_MAX;
      ShowTime(C->GetPositionTime(), true);
      P.Opening = 0;
      ShowLoopState(C->GetPositionTime());
    }
    // A playing deck plays out through B and goes on; otherwise the loop goes at once.
    C->EndLoop(!(C->GetPlaying() && !C->Paused() && !C->SeekMode()));
    HWForm->ShowLoopStartMark(FIndex, true, true);
    HWForm->SetLamp(Out, 1, false);
    HWForm->SetLamp(Out + 1, 2, true);
    // LoopPlaying stays set: AudioPlayerLoopDone needs it to recognise the end, and clears it.
    return;
  }
  if (!SlotSet(A) || A.LoopLength <= 0 || C->LoopActive()) return;
  if (P.LoopInPending) {
    SetLoopInCapture(false);
    // Closing the capture can lose the length, when the new A lies at or behind the old B.
    if (A.LoopLength <= 0) return;
  }
  if (C->SeekMode()) C->SetSeekMode(false);
  if (!P.LoopBLoaded) {
    SaveCueBufferToLoopB();
    P.LoopBLoaded = 1;
  }
  StartLoopAtA();
}

// LoopPlaying is not touched here, so a loop that was playing is still wound up by
// AudioPlayerLoopDone.
void TDeck::ClearLoop() {
  TControlerRec& P = FRec;
  CueMemClear(&P.CueSlots[LoopA]);
  if (P.AudioPlayer) P.AudioPlayer->EndLoop(true);
  if (FIndex < 2 && HWForm && HWForm->RemoteConnected()) {
    HWForm->ShowLoopStartMark(FIndex, false, false);
    HWForm->ShowLoopEndMark(FIndex, false, false);
    for (int32_t L = 7; L <= 9; ++L) HWForm->SetLamp(LampBase(FIndex) + L, 0, false);
  }
}

// Shared ending of both captures. With no title the time is -1: no time is shown, and
// ShowLoopState gets the -1.
void TDeck::CaptureRedraw() {
  TControlerRec& P = FRec;
  const int32_t Ms = Empty() ? -1 : P.AudioPlayer->GetPositionTime();
  P.DisplayHold = 1;
  if (Ms >= 0) ShowTime(Ms, true);
  P.DisplayHold = 0;
  P.Opening = 0;
  ShowLoopState(Ms);
  RemoteShowLoopState(true);
  UpdateCueLamps(true);
}

// On lets the user seek a new A from the old one, or from the present place if the deck is already
// seeking. Off reads A from where the player stands and returns to the parked cue.
void TDeck::SetLoopInCapture(bool On) {
  TControlerRec& P = FRec;
  TVIRurerFileChannel* C = P.AudioPlayer;
  TMMCueMemory& A = P.CueSlots[LoopA];
  const int32_t In = LampBase(FIndex) + 7;
  if (On) {
    if (P.LoopInPending || C->Paused()) return;
    if (!C->SeekMode()) {
      SaveCueBufferToLoopB();
      FWindow.SetLampGlyph(P.ledCueState, 0, false, true);
      // Without a loadable A nothing is marked pending and LoopBLoaded keeps its value.
      if (!TakeCueSlot(LoopA)) return;
      EndBrake();
      if (TimeDigitsOff()) ShowTimeDigits(true, false, 0x00FF00);
      HWForm->ShowLoopEndMark(FIndex, false, false);
      HWForm->ShowLoopStartMark(FIndex, false, false);
      HWForm->SetLamp(In, 1, true);
      HWForm->SetLamp(In + 2, A.LoopLength > 0 ? 1 : 0, false);
      ShowTime(C->GetPositionTime(), true);
      C->SetSeekMode(true);
      P.LoopBLoaded = 1;
    } else {
      // Already seeking, so the old A is not visited and its length no longer applies. Nothing is
      // parked either, hence the second way of closing below.
      A.LoopLength = 0;
      HWForm->SetLamp(In, 1, true);
      HWForm->SetLamp(In + 1, 0, false);
      HWForm->SetLamp(In + 2, 0, false);
    }
    FWindow.SetLampGlyph(P.ledPlayState, 0, false, true);
    P.PlayStartTime = -1;
    P.LoopInPending = 1;
    HoldTitleText("MOVING -> A");
    UpdateCueLamps(true);
    return;
  }
  if (!P.LoopInPending) return;
  if (P.LoopBLoaded) {
    StandStill(true);
  } else {
    CueAtPosition(nullptr, false, false, true);
  }
  P.LoopInPending = 0;
  // B stays where it was in the title.
  const bool HadB = SlotSet(A) && A.LoopLength > 0;
  // Must be worked out before A is cleared. With A at 1000000 and length 400000, B is 1400000; a
  // new A at 1100000 gets length 300000, one at 1500000 would give -100000 and gets none from
  // here.
  const int32_t B = HadB ? SlotPoint(A) + A.LoopLength : 0;
  CueMemClear(&A);
  C->CueMemLoadFromChannelBuffers(&A);
  if (HadB && SlotSet(A)) {
    const int32_t Length = B - SlotPoint(A);
    if (Length > 0) A.LoopLength = Length;
  }
  if (P.LoopBLoaded) {
    P.LoopBLoaded = 0;
    CueTo(nullptr, &P.CueSlots[LoopB], false, false, false);
  }
  CaptureRedraw();
}

// On plays loop A while WheelMovesLoop changes its length in the player; off writes that length to
// A. It needs a stopped deck and an A with a length.
void TDeck::SetLoopOutCapture(bool On) {
  TControlerRec& P = FRec;
  TVIRurerFileChannel* C = P.AudioPlayer;
  TMMCueMemory& A = P.CueSlots[LoopA];
  if (On) {
    if (P.LoopOutPending || !Stopped() || !SlotSet(A) || A.LoopLength < 1) return;
    SaveCueBufferToLoopB();
    if (!TakeCueSlot(LoopA)) return;
    P.LoopOutPending = 1;
    P.LastShownTime = -1;
    FWindow.SetLampGlyph(P.ledCueState, 0, false, true);
    EndBrake();
    if (TimeDigitsOff()) ShowTimeDigits(true, false, 0x00FF00);
    P.LoopBLoaded = 1;
    ShowTimeValue(WaveBytesToMs(C->GetPWaveFormat(), C->GetLoopLength()), true);
    // The block stays the loop while B is sought.
    C->SetExtendCueBuffer(false);
    CuePlay(false, false);
    if (Plays() && !C->LoopActive()) C->StartLoop(true);
    const int32_t Out = LampBase(FIndex) + 8;
    HWForm->ShowLoopEndMark(FIndex, false, false);
    HWForm->ShowLoopStartMark(FIndex, true, false);
    P.LoopPlaying = 1;
    HWForm->SetLamp(Out, 1, true);
    HWForm->SetLamp(Out + 1, 2, false);
    HoldTitleText("MOVING -> B");
    UpdateCueLamps(true);
    return;
  }
  if (!P.LoopOutPending) return;
  // Read before the cue call below, while the player still has the captured loop.
  A.LoopLength = C->GetLoopLength();
  P.LoopOutPending = 0;
  CueAtPosition(nullptr, false, false, false);
  C->SetExtendCueBuffer(true);
  // Tested again because a loop ending in between may have put the buffer back through
  // AudioPlayerLoopDone, which drops the flag.
  if (P.LoopBLoaded) {
    P.LoopBLoaded = 0;
    CueTo(nullptr, &P.CueSlots[LoopB], false, false, false);
  }
  CaptureRedraw();
}

// Gives a capture up without writing slot A, so a length moved while seeking B is lost and A keeps
// its former one. On an empty deck only the pending flag falls.
void TDeck::CancelLoopCapture() {
  TControlerRec& P = FRec;
  TVIRurerFileChannel* C = P.AudioPlayer;
  if (P.LoopInPending) {
    if (C && C->SeekMode()) StandStill(false);
    P.LoopInPending = 0;
    if (!Empty()) {
      PutBackLoopB();
      CueAtPosition(nullptr, false, false, false);
      CaptureRedraw();
    }
  } else if (P.LoopOutPending) {
    P.LoopOutPending = 0;
    if (!Empty()) {
      CueAtPosition(nullptr, false, false, false);
      // Undoes the setting made when the capture of B began, before the parked buffer is loaded.
      C->SetExtendCueBuffer(true);
      PutBackLoopB();
      CueAtPosition(nullptr, false, false, false);
      CaptureRedraw();
    }
  }
}

// Runs the wind-up once per loop, as LoopPlaying is dropped first. With LoopBusy set, the method
// that is jumping looks after buffer, lamps and read-out itself, so this stops early.
void TDeck::AudioPlayerLoopDone(TObject*) {
  TControlerRec& P = FRec;
  if (!P.LoopPlaying) return;
  P.LoopPlaying = 0;
  P.LastCueSlot = -1;
  if (!Empty()) ShowTime(P.AudioPlayer->GetPositionTime(), true);
  FDesk.Mirror->ShowTime(FIndex, Plays() && !P.PosDragging, P.ResumePlay, true);
  if (P.LoopBusy) return;
  PutBackLoopB();
  if (FIndex < 2 && HWForm && HWForm->RemoteConnected()) {
    HWForm->ShowLoopStartMark(FIndex, false, false);
    // The lamp stays at 1 while A is stored, as the loop can be started again.
    HWForm->SetLamp(LampBase(FIndex) + 9, SlotSet(P.CueSlots[LoopA]) ? 1 : 0, false);
    UpdateCueLamps(true);
  }
  P.Opening = 0;
  if (!P.CueJumping && !Empty()) ShowLoopState(P.AudioPlayer->GetPositionTime());
}

// Makes a list line whose range is just the loop, or an empty string without one. At 176400 bytes
// a second, a title starting at 10000 ms, A at byte 882000, length 352800 and lead-in 125 give
// 15125 to 17125 ms.
std::string TDeck::LoopSamplerLine() {
  TControlerRec& P = FRec;
  const TMMCueMemory& A = P.CueSlots[LoopA];
  if (!SlotSet(A) || A.LoopLength <= 0 || Empty()) return "";
  const WAVEFORMATEX* F = P.AudioPlayer->GetPWaveFormat();
  TAudioFileInfo Info;
  ListLineToFileInfo(P.FileLine, Info);
  // Loop A starts 125 ms after its record's point when the record asks for the lead-in,
  // as the engine plays it.
  const int32_t LeadIn = A.Header.Exact != 0 && A.Header.Position > 0 ? 125 : 0;
  Info.StartPos += WaveBytesToMs(F, SlotPoint(A)) + LeadIn;
  Info.EndPos = Info.StartPos + WaveBytesToMs(F, A.LoopLength);
  return FileInfoToListLine(Info);
}

// ---------------------------------------------------------------------------------
// The remote unit's cue-memory key, which the point and loop keys combine with while it
// is held, and the time-outs of an armed memory and a held cue button.

bool TDeck::CueMemArmed() { return Row(FRec.ImgCueMem) == 1; }

void TDeck::EndCueMemArm() {
  SetRow(FRec.ImgCueMem, 0);
  FRec.CueArmTime = 0;
  UpdateCueLamps(true);
}

// Stamps the press so that CueMemKeyUp can tell a long hold from a short one; no image is armed
// yet.
void TDeck::CueMemKeyDown() {
  FRec.CueArmTime = timeGetTime();
  FRec.CueComboUsed = 0;
}

void TDeck::CuePointKey(int32_t Point, bool CueMemHeld) {
  TControlerRec& P = FRec;
  if (FIndex > 1 || Point < 0 || Point > 5) return;
  if (CueMemHeld) {
    // The held memory key makes the point key clear the point.
    if (P.ImgCueClear && Row(P.ImgCueClear) != 1) imgCueClearMouseDown(P.ImgCueClear, mbLeft, TShiftState(), 0, 0);
    // Left at 0 so that releasing the memory key still acts: CueMemKeyUp finds the clear mode
    // armed and toggles it off.
    P.CueComboUsed = 0;
  }
  if (P.ImgCuePt[Point]) imgCuePtMouseDown(P.ImgCuePt[Point], mbLeft, TShiftState(), 0, 0);
}

void TDeck::CueMemLoopKey() {
  TControlerRec& P = FRec;
  if (!P.LoopPlaying && !P.LoopInPending && !P.LoopOutPending) ClearLoop();
  // Makes the release of the memory key do nothing, so the combination does not also arm the store
  // mode.
  P.CueComboUsed = 1;
}

// Plays the mouse's part on release: ends an armed clear mode, clears all points after more than
// two seconds, or toggles the store mode after a short press.
void TDeck::CueMemKeyUp() {
  TControlerRec& P = FRec;
  if (FIndex > 1 || P.CueComboUsed) return;
  if (P.ImgCueClear && Row(P.ImgCueClear) == 1) {
    imgCueClearMouseDown(P.ImgCueClear, mbLeft, TShiftState(), 0, 0);
  } else if (!P.ImgCueMem) {
    return;
  } else if (P.CueArmTime > 0 && uint32_t(timeGetTime() - P.CueArmTime) > 2000) {
    imgCueMemMouseUp(P.ImgCueMem, mbLeft, TShiftState(), 0, 0);
  } else {
    imgCueMemMouseDown(P.ImgCueMem, mbLeft, TShiftState(), 0, 0);
  }
}

void TDeck::CueTimeouts() {
  TControlerRec& P = FRec;
  TVIRurerFileChannel* C = P.AudioPlayer;
  // Paused and seeking count as running too: they get the longer time-out and block the held cue
  // button.
  const bool Running = C && (C->GetPlaying() || C->Paused() || C->SeekMode());
  const auto Since = [](uint32_t Stamp) { return uint32_t(timeGetTime() - Stamp); };
  // An armed memory gives up after 5 s, after 25 s while the deck plays.
  const bool Armed = Row(P.ImgCueMem) == 1 || Row(P.ImgCueClear) == 1;
  // The stamp is renewed with each point stored in play or cleared, so the time counts from the
  // last one.
  if (P.CueArmTime != 0 && Armed && Since(P.CueArmTime) >= (Running ? 25000u : 5000u)) {
    P.CueArmTime = 0;
    SetRow(P.ImgCueMem, 0);
    SetRow(P.ImgCueClear, 0);
    UpdateCueLamps(true);
  }
  // The cue button held for a second on a stopped deck: to the title's start, and held
  // again there, back to where it was.
  if (P.CueDownTime != 0 && Since(P.CueDownTime) >= 1000 && !Empty() && !Running) {
    // Cleared so that one hold acts once.
    P.CueDownTime = 0;
    const WAVEFORMATEX* F = C->GetPWaveFormat();
    const int32_t Start = C->RangeStart();
    const int32_t Pos = C->GetPositionTime();
    TMMCuePoint To{};
    // Positions count from the range start. With the start at 30000 ms and the deck at 12000, the
    // first hold goes to 30000 and remembers 12000; the next, now at 0, goes to 42000.
    if (Pos > 0) {
      P.CueHoldPosition = Pos;
      To.Position = WaveMsToBytes(F, Start);
    } else {
      To.Position = WaveMsToBytes(F, Start + P.CueHoldPosition);
    }
    CueAtPosition(&To, false, false, true);
  }
}

// A remote wheel turned while the loop's end is being captured: the jog wheel moves the
// end a millisecond a step (more when turned fast), the search wheel four beats when
// turned fast.
bool TDeck::WheelMovesLoop(bool Jog, int32_t Steps) {
  // False leaves the wheel to the caller; true means it belongs to the capture, even when nothing
  // moved. The new length lives in the player only, until the capture closes.
  TControlerRec& P = FRec;
  TVIRurerFileChannel* C = P.AudioPlayer;
  if (!P.LoopOutPending || !P.LoopPlaying || !Plays()) return false;
  if (!C->LoopActive()) return true;
  if (Jog) {
    if (Steps != 0) C->SetLoopLength(C->GetLoopLength() + WaveMsToBytes(C->GetPWaveFormat(), 1) * JogLoopFactor(Steps));
    return true;
  }
  const double Tempo = BPM();
  // Slow turns of the search wheel, under six steps, are swallowed, as are all its turns without a
  // tempo.
  if (std::abs(Steps) < 6 || Tempo <= 0) return true;
  const WAVEFORMATEX* F = C->GetPWaveFormat();
  const int32_t B = FourBeatLoopBytes(F->nBlockAlign, int32_t(F->nSamplesPerSec), Tempo);
  // Shortening must leave more than 19200 bytes. With four beats at 352800, a loop of 705600
  // halves, but one of 360000 would leave 7200 and stays as it is.
  const int32_t L = C->GetLoopLength();
  if (Steps > 0)
    C->SetLoopLength(L + B);
  else if (L - B > 19200)
    C->SetLoopLength(L - B);
  return true;
}
