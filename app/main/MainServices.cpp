// The window as the command server and the hardware form see it: deck state, sliders
// and buttons by name, the deck setters, the pitch switches, bends and tempo matching,
// the pitch read-out with its remote mirror, and the list operations.
#include <algorithm>
#include <cmath>
#include <string>

#include "HW.h"
#include "Main.h"
#include "MainListsPane.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMBmpLED.h"
#include "controls/MMCtrl.h"
#include "controls/MMLstBox.h"
#include "engine/MMEngine.h"
#include "rtl/SysUtils.h"
#include "titles/Localize.h"
#include "titles/Settings.h"
#include "titles/TitleInfo.h"
#include "vcl/Forms.h"
#include "win/Log.h"

namespace {

bool SysDeleteFile(const std::string& Path) { return DeleteFile(Path); }

}  // namespace

TDeckState TMainForm::DeckState(int32_t Deck) {
  return Deck >= 0 && Deck < DeckCount ? Desk->Decks[Deck]->State() : TDeckState();
}

void TMainForm::DeckFadeOut(int32_t Deck, int32_t Ms) {
  if (Deck >= 0 && Deck < DeckCount) Desk->Decks[Deck]->FadeOut(Ms);
}

bool TMainForm::SliderRange(const std::string& Name, int32_t& Min, int32_t& Max) {
  TMMBitmapSlider* S = Slider(Name);
  if (!S) return false;
  Min = S->MinValue();
  Max = S->MaxValue();
  return true;
}

int32_t TMainForm::SliderPosition(const std::string& Name) {
  TMMBitmapSlider* S = Slider(Name);
  return S ? S->Position() : 0;
}

void TMainForm::SetSliderPosition(const std::string& Name, int32_t Position) {
  if (TMMBitmapSlider* S = Slider(Name)) S->SetPosition(std::clamp(Position, S->MinValue(), S->MaxValue()));
}

int32_t TMainForm::ButtonState(const std::string& Name) {
  auto* B = dynamic_cast<TMMBitmapButton*>(FindComponent(Name));
  return B ? Tag2(B) : 0;
}

void TMainForm::SetButtonDown(const std::string& Name, bool Down) {
  if (auto* B = dynamic_cast<TMMBitmapButton*>(FindComponent(Name))) B->SetDown(Down);
}

bool TMainForm::StateLamp(const std::string& Name, int32_t& Lamp, int32_t& State) {
  auto* Image = dynamic_cast<TMMBitmapListImage*>(FindComponent(Name));
  if (!Image) return false;
  Lamp = Tag2(Image);
  State = Image->GlyphIndex();
  return true;
}

bool TMainForm::FocusedListLine(int32_t& List, int32_t& Index) {
  if (!ListsPane) return false;
  const HWND Focus = GetFocus();
  TWinControl* C = Focus ? TWinControl::FindControl(Focus) : nullptr;
  for (int32_t L = liDeck1; L <= liFileList; ++L) {
    TMMListBox* Box = ListsPane->Box(L);
    if (!Box || static_cast<TWinControl*>(Box) != C) continue;
    List = L;
    Index = Box->ItemIndex();
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------
// Deck setters.

void TMainForm::SetTimeMode(int32_t Deck, int32_t Mode) {
  if (Deck >= 0 && Deck < DeckCount) Desk->Decks[Deck]->SetTimeMode(Mode);
}

void TMainForm::btnTimeClick(TObject* Sender) {
  TMainHandler H(this);
  auto* C = dynamic_cast<TComponent*>(Sender);
  if (!H.Acts || !C) return;
  const int32_t Deck = int32_t(C->Tag());
  if (Deck < 0 || Deck >= DeckCount) return;
  SetTimeMode(Deck, !Desk->Decks[Deck]->View().TimeMode);
}

void TMainForm::SetShuffle(int32_t Deck, int32_t Value) { SetShuffle(Deck, Value != 0); }

// A deck's switch: its field, its button's state and the remote units' symbol.
void TMainForm::SetDeckSwitch(int32_t Deck, uint8_t TDeckView::*Field, TMMBitmapButton* TDeckView::*Button,
                              int32_t Value, void (TMainForm::*Remote)(int32_t, bool)) {
  if (Deck < 0 || Deck >= DeckCount) return;
  TDeckView& P = Desk->Decks[Deck]->View();
  P.*Field = Value ? 1 : 0;
  if (TMMBitmapButton* B = P.*Button) {
    SetTag2(B, P.*Field);
    B->Invalidate();
  }
  (this->*Remote)(Deck, true);
}

void TMainForm::SetLoopPlay(int32_t Deck, int32_t Value) {
  SetDeckSwitch(Deck, &TDeckView::LoopPlay, &TDeckView::btnLoop, Value, &TMainForm::RemoteShowLoop);
}

void TMainForm::SetSinglePlay(int32_t Deck, int32_t Value) {
  SetDeckSwitch(Deck, &TDeckView::SinglePlay, &TDeckView::btnSinglePlay, Value, &TMainForm::RemoteShowSinglePlay);
}

bool TMainForm::WaitList() { return AppSettings.ShowWaitList; }

bool TMainForm::EngineOpened() {
  TVIRurerEngine* E = Desk->Mixer->SamplerEngine;
  return E && E->GetOpened();
}

// ---------------------------------------------------------------------------------
// Lists.

void TMainForm::ClearList(int32_t List) {
  if (TStrings* L = GetListBox(List)) L->Clear();
  RefreshList(List);
}

void TMainForm::RemoveListLine(int32_t List, int32_t Index, bool DeleteFile) {
  TStrings* L = GetListBox(List);
  if (!L || Index < 0 || Index >= L->Count()) return;
  const std::string Path = ListLineFileName(L->Strings(Index));
  DeleteListLine(List, Index);
  // A file a deck holds stays on the disk.
  bool Held = false;
  for (int32_t D = 0; D < DeckCount; ++D)
    Held =
        Held || (!Desk->Decks[D]->View().FileLine.empty() && ListLineFileName(Desk->Decks[D]->View().FileLine) == Path);
  if (DeleteFile && !Held && !Path.empty()) SysDeleteFile(Path);
  RefreshList(List);
}

void TMainForm::CopyListLines(int32_t FromList, int32_t FromIndex, int32_t ToList, int32_t ToIndex) {
  TStrings* From = GetListBox(FromList);
  TStrings* To = GetListBox(ToList);
  if (!From || !To || FromIndex < 0 || FromIndex >= From->Count()) return;
  const std::string Line = From->Strings(FromIndex);
  To->Insert(std::clamp(ToIndex, 0, To->Count()), Line);
  RefreshList(ToList);
}

void TMainForm::MoveListLine(int32_t List, int32_t FromIndex, int32_t ToIndex) {
  TStrings* L = GetListBox(List);
  if (!L || FromIndex < 0 || FromIndex >= L->Count()) return;
  L->Move(FromIndex, std::clamp(ToIndex, 0, L->Count() - 1));
  RefreshList(List);
}

// A deck list in a new order when its deck shuffles (a list just loaded: nothing kept first).
void TMainForm::ShufflePlayList(int32_t Deck) { ShuffleList(Deck, false); }

// ---------------------------------------------------------------------------------
// Pitch: the switches, the read-out and its remote mirror.

void TMainForm::SetPitchOn(int32_t Deck, bool Value) {
  if (Deck >= 0 && Deck < DeckCount) Desk->Decks[Deck]->SetPitchOn(Value);
}

void TMainForm::SetPitchMode(int32_t Deck, int32_t Mode, bool Update) {
  TMainHandler H(this);
  if (H.Acts && Deck >= 0 && Deck < DeckCount) Desk->Decks[Deck]->SetPitchMode(Mode, Update);
}

void TMainForm::CancelPitchDiff(int32_t Deck) {
  if (Deck >= 0 && Deck < DeckCount) Desk->Decks[Deck]->CancelPitchDiff();
}

// The function buttons' hints follow the function chosen for their letter and, for the
// pitch range, the deck's mode; the buttons come with the window's dressing.
void TMainForm::UpdatePitchRangeCaptions() {
  static constexpr int32_t FunctionTexts[2][3] = {{3057, 3058, 3114}, {3116, 3117, 3118}};
  for (int32_t D = 0; D < 2; ++D) {
    const char* Names[3] = {"btn_A", "btn_B", "btn_C"};
    for (int32_t K = 0; K < 3; ++K) {
      auto* B = dynamic_cast<TControl*>(FindComponent(Names[K] + std::to_string(D + 1)));
      if (!B) continue;
      const int32_t F = Desk->FunctionButtons->ButtonFunction[K];
      if (F == 1 || F == 2) {
        B->SetHint(LoadLangStr(FunctionTexts[F - 1][K]));
      } else {
        const bool Tempo = Desk->Decks[D]->View().TempoMode != 0;
        const int32_t Range = Tempo ? 4 * (K + 1) : 8 * (K + 1);
        B->SetHint(LoadLangStr(Tempo ? 3027 : 3028) + " +/- " + std::to_string(Range) + "%");
      }
    }
  }
}

void TMainForm::SetBPMDisplay(int32_t Deck, int32_t Value) {
  if (Deck >= 0 && Deck < DeckCount) Desk->Decks[Deck]->SetBPMDisplay(Value);
}

void TMainForm::RemoteShowPitchValue(int32_t Deck, bool OnlyConnected) {
  TDeckView& P = Desk->Decks[Deck]->View();
  TVIRurerFileChannel* C = Desk->Decks[Deck]->Channel();
  Desk->Mirror->ShowPitchValue(Deck, true, C ? (P.TempoMode ? C->Tempo() : C->Pitch()) : 0, true, !P.PitchDiffMode,
                               OnlyConnected);
}

void TMainForm::RemoteShowPitch(int32_t Deck, bool OnlyConnected, int32_t Value) {
  Desk->Mirror->ShowPitch(Deck, Desk->Decks[Deck]->View().RemotePitch > -9999, Value * 0.1, OnlyConnected);
}

void TMainForm::RemoteShowBPM(int32_t Deck, bool OnlyConnected) {
  Desk->Mirror->ShowBPM(Deck, Desk->Decks[Deck]->Channel() && !Desk->Decks[Deck]->Empty(), -1, OnlyConnected);
}

void TMainForm::RemoteShowTitle(int32_t Deck, bool OnlyConnected) { RemoteShowTitle(Deck, false, OnlyConnected); }
