// Cue memory and loops of decks 1 and 2: the cue-point images with their store and clear
// modes, the A-B loop of the remote loop keys with its two captures, the loop read-out
// and the remote's cue and loop lamps.
#include <algorithm>
#include <cmath>

#include "HW.h"
#include "Main.h"
#include "controls/MMBmpEx.h"
#include "controls/MMLEDLbl.h"
#include "core/MMWavFmt.h"
#include "engine/MMEngine.h"
#include "titles/Id3Extra.h"
#include "titles/Settings.h"
#include "winmm/MMTimer.h"

namespace {

constexpr int32_t LoopA = 6, LoopB = 7;
// A loop shorter than this is not taken.
constexpr int32_t MinLoopBytes = 19200;

// The cue-memory images' rows.
int32_t Row(TMMBitmapListImageEx* I) { return I ? I->GlyphIndex() : 0; }
void SetRow(TMMBitmapListImageEx* I, int32_t R) {
  if (I) I->SetGlyphIndex(R);
}

bool SlotSet(const TMMCueMemory& S) { return CueMemHoldsData(S); }
int32_t SlotPoint(const TMMCueMemory& S) { return S.Header.Position + S.Header.Offset; }

// The remote lamps of a deck: store mode, the six cue points, loop in, loop out, loop.
int32_t LampBase(int32_t Deck) { return Deck == 0 ? 8 : 20; }

}  // namespace

bool TMainForm::SameTitleOnDecks() {
  return !Players[0].FileLine.empty() && !Players[1].FileLine.empty() &&
         SameListPath(ListLineFileName(Players[0].FileLine), ListLineFileName(Players[1].FileLine));
}

bool TMainForm::TakeCueSlot(int32_t Deck, int32_t Slot) {
  TVIRurerFileChannel* C = Players[Deck].AudioPlayer;
  TMMCueMemory& S = Players[Deck].CueSlots[Slot];
  if (!CueMemHoldsData(S) || C->CueBlockBytes() <= 0) return false;
  try {
    C->LoadCueMemory(&S);
  } catch (Exception&) {
    return false;
  }
  return true;
}

void TMainForm::StandStill(int32_t Deck, bool ClearLoop) {
  TVIRurerFileChannel* C = Players[Deck].AudioPlayer;
  TMMCuePoint Here{};
  C->GetPositionRecord(Here);
  C->JumpToCuePoint(Here, ClearLoop);
}

void TMainForm::SaveCueBufferToLoopB(int32_t Deck) {
  TControlerRec& P = Players[Deck];
  CueMemClear(&P.CueSlots[LoopB]);
  P.AudioPlayer->CueMemLoadFromChannelBuffers(&P.CueSlots[LoopB]);
}

void TMainForm::PutBackLoopB(int32_t Deck) {
  TControlerRec& P = Players[Deck];
  if (!P.LoopBLoaded) return;
  TakeCueSlot(Deck, LoopB);
  P.LoopBLoaded = 0;
}

void TMainForm::UpdateCueLamps(int32_t Deck, bool OnlyConnected) {
  if (Deck > 1) return;
  ShowCuePointLamps(Deck, false);
  if (!HWForm || (OnlyConnected && !HWForm->RemoteConnected())) return;
  TControlerRec& P = Players[Deck];
  const int32_t Base = LampBase(Deck);
  HWForm->SetLampState(Base, std::min(Row(P.ImgCueMem), 1));
  for (int32_t K = 0; K < 6; ++K) {
    const TMMCueMemory& S = P.CueSlots[K];
    const int32_t V = !SlotSet(S) ? 0 : S.LoopLength > 0 ? 2 : 1;
    HWForm->SetLamp(Base + 1 + K, V, V == 2 && K == P.LastCueSlot);
  }
}

void TMainForm::RemoteShowLoopState(int32_t Deck, bool OnlyConnected) {
  if (Deck > 1 || !HWForm || (OnlyConnected && !HWForm->RemoteConnected())) return;
  TControlerRec& P = Players[Deck];
  const int32_t In = LampBase(Deck) + 7, Out = In + 1, Loop = In + 2;
  const TMMCueMemory& A = P.CueSlots[LoopA];
  if (!SlotSet(A)) {
    for (int32_t L : {In, Out, Loop}) HWForm->SetLamp(L, 0, false);
    return;
  }
  HWForm->SetLamp(In, 1, P.LoopInPending);
  if (A.LoopLength > 0) {
    HWForm->SetLamp(Out, 1, P.LoopOutPending);
    HWForm->SetLamp(Loop, P.LoopPlaying ? 2 : 1, false);
  } else {
    HWForm->SetLamp(Out, 0, false);
    HWForm->SetLamp(Loop, 0, false);
  }
}

std::string TMainForm::TitleTextAt(int32_t Deck, int32_t Ms) {
  TControlerRec& P = Players[Deck];
  const int32_t Track = TrackNumberAt(Deck, Ms);
  if (Track >= 0 && !P.TrackList.empty()) {
    std::vector<TTrackListEntry> E = TrackListEntries(P.TrackList);
    if (Track < int32_t(E.size()) && E[size_t(Track)].StartMs <= Ms) {
      const TTrackListEntry& T = E[size_t(Track)];
      std::string S = std::to_string(T.Index + 1) + "." + T.Artist + " - " + T.Title;
      if (!T.Version.empty()) S += " (" + T.Version + ")";
      return S;
    }
  }
  return ListLineTitleText(P.FileLine);
}

std::string ListLineTitleText(const std::string& Line) {
  if (Line.empty()) return "";
  const std::string Artist = ListLineArtist(Line), Title = ListLineTitle(Line), Version = ListLineVersion(Line);
  if (Artist.empty() && Title.empty()) return ListLineFileName(Line);
  std::string S = !Artist.empty() && !Title.empty() ? Artist + " - " + Title : Artist.empty() ? Title : Artist;
  if (!Version.empty()) S += " (" + Version + ")";
  return S;
}

void TMainForm::SetTitleText(int32_t Deck, const std::string& Text) {
  TControlerRec& P = Players[Deck];
  if (P.Opening) return;
  {
    std::lock_guard<std::mutex> G(FTitleLock);
    P.TitleText = NormalizeTitleText(Text);
  }
  TMMLEDLABEL* L = P.ScrollLabel;
  if (!L) return;
  // The text comes in from the right when it scrolls; until then it is parked with its
  // start at the left edge, so the line shows the title.
  L->SetAutoScroll(false);
  L->SetCaption(P.TitleText.empty() ? "" : std::string(size_t(L->NumChars() + 1), ' ') + P.TitleText);
  if (!P.TitleText.empty()) L->SetCurrentStep(L->NumChars() + 1);
}

std::string TMainForm::TitleText(int32_t Deck) {
  std::lock_guard<std::mutex> G(FTitleLock);
  return Players[Deck].TitleText;
}

void TMainForm::ShowLoopState(int32_t Deck, int32_t Ms) {
  TControlerRec& P = Players[Deck];
  if (Ms < 0) return;
  std::string Text = P.LoopInPending    ? "MOVING -> A"
                     : P.LoopOutPending ? "MOVING -> B"
                     : P.LoopPlaying    ? "LOOP A <-> B"
                                        : TitleTextAt(Deck, Ms);
  Text = NormalizeTitleText(Text);
  if (Text != TitleText(Deck)) SetTitleText(Deck, Text);
}

// Shows a loop text that later title updates leave alone.
void TMainForm::HoldTitleText(int32_t Deck, const std::string& Text) {
  TControlerRec& P = Players[Deck];
  P.Opening = 0;
  SetTitleText(Deck, Text);
  P.Opening = 1;
}

// ---------------------------------------------------------------------------------
// The cue-point images.

void TMainForm::imgCueMemMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  const int32_t D = DeckOf(Sender);
  if (D < 0 || D > 1 || Button != mbLeft || DeckEmpty(D)) return;
  TControlerRec& P = Players[D];
  if (Row(P.ImgCueMem) == 1) {
    SetRow(P.ImgCueMem, 0);
    SetRow(P.ImgCueClear, 0);
    P.CueArmTime = 0;
  } else {
    SetRow(P.ImgCueClear, 0);
    SetRow(P.ImgCueMem, 1);
    P.CueArmTime = std::max<uint32_t>(timeGetTime(), 1);
  }
  UpdateCueLamps(D, true);
  if (HWForm) HWForm->FlushRemotes();
}

void TMainForm::imgCueMemMouseUp(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  const int32_t D = DeckOf(Sender);
  if (D < 0 || D > 1 || Button != mbLeft || DeckEmpty(D)) return;
  TControlerRec& P = Players[D];
  // Held for more than two seconds: every point goes.
  if (P.CueArmTime == 0 || uint32_t(timeGetTime() - P.CueArmTime) <= 2000) return;
  P.CueArmTime = 0;
  SetRow(P.ImgCueMem, 0);
  SetRow(P.ImgCueClear, 0);
  CueMemClearAll(P.CueSlots, 6);
  if (SameTitleOnDecks()) {
    CueMemClearAll(Players[1 - D].CueSlots, 6);
    UpdateCueLamps(1 - D, true);
  }
  if (!P.LoopPlaying && !P.LoopInPending && !P.LoopOutPending) ClearLoop(D);
  UpdateCueLamps(D, true);
  if (HWForm) HWForm->FlushRemotes();
}

void TMainForm::imgCueClearMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  const int32_t D = DeckOf(Sender);
  if (D < 0 || D > 1 || Button != mbLeft || DeckEmpty(D)) return;
  TControlerRec& P = Players[D];
  CancelLoopCapture(D);
  if (Row(P.ImgCueClear) == 1) {
    SetRow(P.ImgCueMem, 0);
    SetRow(P.ImgCueClear, 0);
    P.CueArmTime = 0;
  } else {
    SetRow(P.ImgCueMem, 0);
    SetRow(P.ImgCueClear, 1);
    P.CueArmTime = std::max<uint32_t>(timeGetTime(), 1);
  }
  UpdateCueLamps(D, true);
  if (HWForm) HWForm->FlushRemotes();
}

void TMainForm::imgCuePtMouseDown(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  const int32_t D = DeckOf(Sender);
  if (D < 0 || D > 1 || Button != mbLeft || DeckEmpty(D)) return;
  auto* Image = dynamic_cast<TMMBitmapListImageEx*>(Sender);
  const int32_t K = Image ? Tag2(Image) : -1;
  if (K < 0 || K > 5) return;
  TControlerRec& P = Players[D];
  TVIRurerFileChannel* C = P.AudioPlayer;
  CancelLoopCapture(D);
  auto Disarm = [&] {
    SetRow(P.ImgCueMem, 0);
    SetRow(P.ImgCueClear, 0);
    P.CueArmTime = 0;
  };
  auto StopWhereItStands = [&] {
    if (C->SeekMode()) StandStill(D, false);
  };
  const bool Other = SameTitleOnDecks();
  if (Row(P.ImgCueClear) == 1) {
    if (Row(Image) != 0) {
      CueMemClear(&P.CueSlots[K]);
      if (Other) {
        CueMemClear(&Players[1 - D].CueSlots[K]);
        UpdateCueLamps(1 - D, true);
      }
      P.CueArmTime = std::max<uint32_t>(timeGetTime(), 1);
    } else {
      Disarm();
    }
  } else if (Row(P.ImgCueMem) == 1) {
    StopWhereItStands();
    CueMemClear(&P.CueSlots[K]);
    if (!C->LoopActive() && DeckPlays(D)) {
      // Tapped in while the title plays: the store mode stays for the next point.
      int32_t At = int32_t(C->GetPositionBytes());
      CueMemLoadFromChannel(C, At, &P.CueSlots[K]);
      P.CueArmTime = std::max<uint32_t>(timeGetTime(), 1);
    } else {
      C->CueMemLoadFromChannelBuffers(&P.CueSlots[K]);
      Disarm();
    }
    if (Other) {
      CueMemCopy(&P.CueSlots[K], &Players[1 - D].CueSlots[K]);
      UpdateCueLamps(1 - D, true);
    }
  } else if (Row(Image) != 0 && SlotSet(P.CueSlots[K])) {
    EndAutoPlayFor(D);
    P.LastCueSlot = -1;
    StopWhereItStands();
    const bool WithLoop = P.CueSlots[K].LoopLength > 0;
    struct TLoopBusy {
      TControlerRec& P;
      ~TLoopBusy() { P.LoopBusy = 0; }
    } Busy{P};
    if (WithLoop) {
      P.LoopBusy = 1;
      if (!P.LoopBLoaded) {
        SaveCueBufferToLoopB(D);
        P.LoopBLoaded = 1;
      }
    } else {
      P.LoopBLoaded = 0;
    }
    P.CueJumping = 1;
    EndBrake(D);
    const bool Play = AppSettings.CueMemDirectStart || DeckPlays(D);
    CueTo(D, nullptr, &P.CueSlots[K], Play, Play, false);
    if (WithLoop) {
      CueMemClear(&P.CueSlots[LoopA]);
      CueMemCopy(&P.CueSlots[K], &P.CueSlots[LoopA]);
      if (DeckPlays(D)) C->StartLoop(true);
    }
    P.CueJumping = 0;
    if (HWForm) HWForm->ShowLoopEndMark(D, false, false);
    P.LoopPlaying = C->LoopActive() && DeckPlays(D);
    if (P.LoopPlaying) {
      if (HWForm) HWForm->ShowLoopStartMark(D, true, false);
      HoldTitleText(D, "LOOP A<->B");
    } else {
      ShowLoopState(D, C->GetPositionTime());
    }
    P.LastCueSlot = K;
    RemoteShowLoopState(D, true);
  } else {
    Disarm();
  }
  UpdateCueLamps(D, true);
  if (HWForm) HWForm->FlushRemotes();
}

// ---------------------------------------------------------------------------------
// The loop keys.

bool TMainForm::LoopKeysAct(int32_t Deck) {
  return Deck >= 0 && Deck < 2 && HWForm && HWForm->RemoteConnected() && !DeckEmpty(Deck);
}

void TMainForm::StartLoopAtA(int32_t Deck) {
  TControlerRec& P = Players[Deck];
  TVIRurerFileChannel* C = P.AudioPlayer;
  P.LoopBusy = 1;
  EndBrake(Deck);
  CueTo(Deck, nullptr, &P.CueSlots[LoopA], true, true, false);
  if (P.CueSlots[LoopA].LoopLength > 0 && DeckPlays(Deck) && !C->LoopActive()) C->StartLoop(true);
  P.LoopBusy = 0;
  if (HWForm) HWForm->ShowLoopEndMark(Deck, false, false);
  const int32_t Loop = LampBase(Deck) + 9;
  P.LoopPlaying = C->LoopActive();
  if (P.LoopPlaying) {
    HoldTitleText(Deck, "LOOP A <-> B");
    if (HWForm) {
      HWForm->ShowLoopStartMark(Deck, true, false);
      HWForm->SetLamp(Loop, 2, false);
    }
  } else if (HWForm) {
    HWForm->ShowLoopStartMark(Deck, false, false);
    HWForm->SetLamp(Loop, 1, false);
  }
}

void TMainForm::LoopIn(int32_t Deck) {
  if (!LoopKeysAct(Deck)) return;
  EndAutoPlayFor(Deck);
  TControlerRec& P = Players[Deck];
  TVIRurerFileChannel* C = P.AudioPlayer;
  const int32_t In = LampBase(Deck) + 7;
  if (!DeckPlays(Deck) || P.LoopInPending || P.LoopOutPending) {
    if (P.LoopInPending)
      SetLoopInCapture(Deck, false);
    else if ((!C->GetPlaying() && !C->Paused()) || C->SeekMode())
      SetLoopInCapture(Deck, true);
    return;
  }
  if (!C->LoopActive()) {
    HWForm->ShowLoopStartMark(Deck, false, false);
    HWForm->ShowLoopEndMark(Deck, true, false);
    HWForm->SetLamp(In, 1, false);
    HWForm->SetLamp(In + 1, 0, false);
    HWForm->SetLamp(In + 2, 0, false);
    CueMemClear(&P.CueSlots[LoopA]);
    int32_t At = int32_t(C->GetPositionBytes());
    if (!CueMemLoadFromChannel(C, At, &P.CueSlots[LoopA])) HWForm->SetLamp(In, 0, false);
  } else if (SlotSet(P.CueSlots[LoopA])) {
    StartLoopAtA(Deck);
  }
}

int32_t FourBeatLoopBytes(int32_t BlockAlign, int32_t SampleRate, double BPM) {
  if (BPM <= 0) return 0;
  return BlockAlign * int32_t(std::nearbyint(SampleRate * 60.0 / BPM * 4));
}

void TMainForm::LoopOut(int32_t Deck) {
  if (!LoopKeysAct(Deck)) return;
  EndAutoPlayFor(Deck);
  TControlerRec& P = Players[Deck];
  TVIRurerFileChannel* C = P.AudioPlayer;
  TMMCueMemory& A = P.CueSlots[LoopA];
  if (!DeckPlays(Deck) || P.LoopInPending || P.LoopOutPending) {
    if (P.LoopInPending) {
      const double BPM = PlayerBPM(Deck);
      if (A.LoopLength <= 0 && BPM > 0) {
        SetLoopInCapture(Deck, false);
        const WAVEFORMATEX* F = C->GetPWaveFormat();
        if (F) A.LoopLength = FourBeatLoopBytes(F->nBlockAlign, int32_t(F->nSamplesPerSec), BPM);
      }
      if (A.LoopLength > 0) {
        if (P.LoopInPending) SetLoopInCapture(Deck, false);
        SetLoopOutCapture(Deck, true);
      }
    } else if (P.LoopOutPending) {
      SetLoopOutCapture(Deck, false);
    } else if (DeckStopped(Deck) && A.LoopLength > 0) {
      SetLoopOutCapture(Deck, true);
    }
    return;
  }
  if (!SlotSet(A)) return;
  int32_t Length = int32_t(C->GetPositionBytes()) - SlotPoint(A);
  // While the loop plays B can only move nearer.
  if (C->LoopActive()) Length = std::min(Length, A.LoopLength);
  if (Length < MinLoopBytes || Length == A.LoopLength) return;
  A.LoopLength = Length;
  if (C->LoopActive()) {
    C->SetLoopLength(Length);
    StartLoopAtA(Deck);
    P.LoopPlaying = 1;
  } else {
    HWForm->ShowLoopEndMark(Deck, false, false);
    HWForm->SetLamp(LampBase(Deck) + 8, 1, false);
    Reloop(Deck);
  }
}

void TMainForm::Reloop(int32_t Deck) {
  if (!LoopKeysAct(Deck)) return;
  EndAutoPlayFor(Deck);
  TControlerRec& P = Players[Deck];
  TVIRurerFileChannel* C = P.AudioPlayer;
  TMMCueMemory& A = P.CueSlots[LoopA];
  const int32_t Out = LampBase(Deck) + 8;
  if (C->LoopActive() && P.LoopPlaying && !P.LoopInPending) {
    if (P.LoopOutPending) {
      A.LoopLength = C->GetLoopLength();
      P.LoopOutPending = 0;
      P.PlayPosition = INT32_MAX;
      ShowTime(Deck, C->GetPositionTime(), true);
      P.Opening = 0;
      ShowLoopState(Deck, C->GetPositionTime());
    }
    // A playing deck plays out through B and goes on; otherwise the loop goes at once.
    C->EndLoop(!(C->GetPlaying() && !C->Paused() && !C->SeekMode()));
    HWForm->ShowLoopStartMark(Deck, true, true);
    HWForm->SetLamp(Out, 1, false);
    HWForm->SetLamp(Out + 1, 2, true);
    return;
  }
  if (!SlotSet(A) || A.LoopLength <= 0 || C->LoopActive()) return;
  if (P.LoopInPending) {
    SetLoopInCapture(Deck, false);
    if (A.LoopLength <= 0) return;
  }
  if (C->SeekMode()) C->SetSeekMode(false);
  if (!P.LoopBLoaded) {
    SaveCueBufferToLoopB(Deck);
    P.LoopBLoaded = 1;
  }
  StartLoopAtA(Deck);
}

void TMainForm::ClearLoop(int32_t Deck) {
  TControlerRec& P = Players[Deck];
  CueMemClear(&P.CueSlots[LoopA]);
  if (P.AudioPlayer) P.AudioPlayer->EndLoop(true);
  if (Deck < 2 && HWForm && HWForm->RemoteConnected()) {
    HWForm->ShowLoopStartMark(Deck, false, false);
    HWForm->ShowLoopEndMark(Deck, false, false);
    for (int32_t L = 7; L <= 9; ++L) HWForm->SetLamp(LampBase(Deck) + L, 0, false);
  }
}

void TMainForm::CaptureRedraw(int32_t Deck) {
  TControlerRec& P = Players[Deck];
  const int32_t Ms = DeckEmpty(Deck) ? -1 : P.AudioPlayer->GetPositionTime();
  P.DisplayHold = 1;
  if (Ms >= 0) ShowTime(Deck, Ms, true);
  P.DisplayHold = 0;
  P.Opening = 0;
  ShowLoopState(Deck, Ms);
  RemoteShowLoopState(Deck, true);
  UpdateCueLamps(Deck, true);
}

void TMainForm::SetLoopInCapture(int32_t Deck, bool On) {
  TControlerRec& P = Players[Deck];
  TVIRurerFileChannel* C = P.AudioPlayer;
  TMMCueMemory& A = P.CueSlots[LoopA];
  const int32_t In = LampBase(Deck) + 7;
  if (On) {
    if (P.LoopInPending || C->Paused()) return;
    if (!C->SeekMode()) {
      SaveCueBufferToLoopB(Deck);
      SetLampGlyph(P.ledCueState, 0, false, true);
      if (!TakeCueSlot(Deck, LoopA)) return;
      EndBrake(Deck);
      if (TimeDigitsOff(Deck)) ShowTimeDigits(Deck, true, false, 0x00FF00);
      HWForm->ShowLoopEndMark(Deck, false, false);
      HWForm->ShowLoopStartMark(Deck, false, false);
      HWForm->SetLamp(In, 1, true);
      HWForm->SetLamp(In + 2, A.LoopLength > 0 ? 1 : 0, false);
      ShowTime(Deck, C->GetPositionTime(), true);
      C->SetSeekMode(true);
      P.LoopBLoaded = 1;
    } else {
      A.LoopLength = 0;
      HWForm->SetLamp(In, 1, true);
      HWForm->SetLamp(In + 1, 0, false);
      HWForm->SetLamp(In + 2, 0, false);
    }
    SetLampGlyph(P.ledPlayState, 0, false, true);
    P.PlayStartTime = -1;
    P.LoopInPending = 1;
    HoldTitleText(Deck, "MOVING -> A");
    UpdateCueLamps(Deck, true);
    return;
  }
  if (!P.LoopInPending) return;
  if (P.LoopBLoaded) {
    StandStill(Deck, true);
  } else {
    CueAtPosition(Deck, nullptr, false, false, true);
  }
  P.LoopInPending = 0;
  // B stays where it was in the title.
  const bool HadB = SlotSet(A) && A.LoopLength > 0;
  const int32_t B = HadB ? SlotPoint(A) + A.LoopLength : 0;
  CueMemClear(&A);
  C->CueMemLoadFromChannelBuffers(&A);
  if (HadB && SlotSet(A)) {
    const int32_t Length = B - SlotPoint(A);
    if (Length > 0) A.LoopLength = Length;
  }
  if (P.LoopBLoaded) {
    P.LoopBLoaded = 0;
    CueTo(Deck, nullptr, &P.CueSlots[LoopB], false, false, false);
  }
  CaptureRedraw(Deck);
}

void TMainForm::SetLoopOutCapture(int32_t Deck, bool On) {
  TControlerRec& P = Players[Deck];
  TVIRurerFileChannel* C = P.AudioPlayer;
  TMMCueMemory& A = P.CueSlots[LoopA];
  if (On) {
    if (P.LoopOutPending || !DeckStopped(Deck) || !SlotSet(A) || A.LoopLength < 1) return;
    SaveCueBufferToLoopB(Deck);
    if (!TakeCueSlot(Deck, LoopA)) return;
    P.LoopOutPending = 1;
    P.LastShownTime = -1;
    SetLampGlyph(P.ledCueState, 0, false, true);
    EndBrake(Deck);
    if (TimeDigitsOff(Deck)) ShowTimeDigits(Deck, true, false, 0x00FF00);
    P.LoopBLoaded = 1;
    ShowTimeValue(Deck, WaveBytesToMs(C->GetPWaveFormat(), C->GetLoopLength()), true);
    CuePlay(Deck, false, false);
    if (DeckPlays(Deck) && !C->LoopActive()) C->StartLoop(true);
    const int32_t Out = LampBase(Deck) + 8;
    HWForm->ShowLoopEndMark(Deck, false, false);
    HWForm->ShowLoopStartMark(Deck, true, false);
    P.LoopPlaying = 1;
    HWForm->SetLamp(Out, 1, true);
    HWForm->SetLamp(Out + 1, 2, false);
    HoldTitleText(Deck, "MOVING -> B");
    UpdateCueLamps(Deck, true);
    return;
  }
  if (!P.LoopOutPending) return;
  A.LoopLength = C->GetLoopLength();
  P.LoopOutPending = 0;
  CueAtPosition(Deck, nullptr, false, false, false);
  if (P.LoopBLoaded) {
    P.LoopBLoaded = 0;
    CueTo(Deck, nullptr, &P.CueSlots[LoopB], false, false, false);
  }
  CaptureRedraw(Deck);
}

void TMainForm::CancelLoopCapture(int32_t Deck) {
  TControlerRec& P = Players[Deck];
  TVIRurerFileChannel* C = P.AudioPlayer;
  if (P.LoopInPending) {
    if (C && C->SeekMode()) StandStill(Deck, false);
    P.LoopInPending = 0;
    if (!DeckEmpty(Deck)) {
      PutBackLoopB(Deck);
      CueAtPosition(Deck, nullptr, false, false, false);
      CaptureRedraw(Deck);
    }
  } else if (P.LoopOutPending) {
    P.LoopOutPending = 0;
    if (!DeckEmpty(Deck)) {
      CueAtPosition(Deck, nullptr, false, false, false);
      PutBackLoopB(Deck);
      CueAtPosition(Deck, nullptr, false, false, false);
      CaptureRedraw(Deck);
    }
  }
}

void TMainForm::AudioPlayerLoopDone(TObject* Sender) {
  const int32_t D = DeckOf(Sender);
  if (D < 0) return;
  TControlerRec& P = Players[D];
  if (!P.LoopPlaying) return;
  P.LoopPlaying = 0;
  P.LastCueSlot = -1;
  if (!DeckEmpty(D)) ShowTime(D, P.AudioPlayer->GetPositionTime(), true);
  RemoteShowTime(D, DeckPlays(D) && !P.PosDragging, P.ResumePlay, true);
  if (P.LoopBusy) return;
  PutBackLoopB(D);
  if (D < 2 && HWForm && HWForm->RemoteConnected()) {
    HWForm->ShowLoopStartMark(D, false, false);
    HWForm->SetLamp(LampBase(D) + 9, SlotSet(P.CueSlots[LoopA]) ? 1 : 0, false);
    UpdateCueLamps(D, true);
  }
  P.Opening = 0;
  if (!P.CueJumping && !DeckEmpty(D)) ShowLoopState(D, P.AudioPlayer->GetPositionTime());
}

std::string TMainForm::LoopSamplerLine(int32_t Deck) {
  TControlerRec& P = Players[Deck];
  const TMMCueMemory& A = P.CueSlots[LoopA];
  if (!SlotSet(A) || A.LoopLength <= 0 || DeckEmpty(Deck)) return "";
  const WAVEFORMATEX* F = P.AudioPlayer->GetPWaveFormat();
  TAudioFileInfo Info;
  ListLineToFileInfo(P.FileLine, Info);
  Info.StartPos += WaveBytesToMs(F, SlotPoint(A));
  Info.EndPos = Info.StartPos + WaveBytesToMs(F, A.LoopLength);
  return FileInfoToListLine(Info);
}
