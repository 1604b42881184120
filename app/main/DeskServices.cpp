// The command server's and the hardware form's view of the program: deck state, sliders
// and buttons by name, the deck setters, the pitch switches with their remote mirror, the
// list operations and the pads, each reaching the desk's room that does the work.
#include "DeskServices.h"

#include <algorithm>
#include <string>

#include "Desk.h"
#include "WindowPort.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMBmpLED.h"
#include "controls/MMCtrl.h"
#include "controls/MMLstBox.h"
#include "engine/MMEngine.h"
#include "lists/ListHost.h"
#include "lists/ListsPane.h"
#include "lists/MainLists.h"
#include "rtl/SysUtils.h"
#include "titles/Settings.h"
#include "titles/TitleInfo.h"
#include "vcl/Forms.h"

namespace {

// Gives the file-deleting call a second name. Inside RemoveListLine the bool parameter DeleteFile
// hides the function of that name, so the call has to go through this wrapper, where the name
// still means the function.
bool SysDeleteFile(const std::string& Path) { return DeleteFile(Path); }

// Deck numbers count from 0, while the window's control names count from 1. The setters that use
// this test drop a number outside the range without any report.
bool IsDeck(int32_t Deck) { return Deck >= 0 && Deck < DeckCount; }

// The deck of a deck's control (its Tag); -1 for another control.
int32_t DeckOf(TObject* Sender) {
  // A null Sender, or one that is no component, makes the cast null and gives -1. A component
  // whose Tag is outside the decks, such as 7, gives -1 as well, so callers need only test for a
  // result of 0 or more.
  auto* C = dynamic_cast<TComponent*>(Sender);
  const int32_t Deck = C ? int32_t(C->Tag()) : -1;
  return IsDeck(Deck) ? Deck : -1;
}

}  // namespace

// Returns a reference, so there is no empty answer for a wrong number: the caller must pass a deck
// from 0 to DeckCount - 1.
TDeckView& TDeskServices::Controler(int32_t Deck) { return FDesk.Decks[Deck]->View(); }

// Unlike Controler this accepts any number; one outside the decks gets a default-constructed
// state.
TDeckState TDeskServices::DeckState(int32_t Deck) { return IsDeck(Deck) ? FDesk.Decks[Deck]->State() : TDeckState(); }

void TDeskServices::DeckFadeOut(int32_t Deck, int32_t Ms) {
  if (IsDeck(Deck)) FDesk.Decks[Deck]->FadeOut(Ms);
}

// The deck number is used as an index unchecked, so it must be a valid one.
double TDeskServices::PlayerBPM(int32_t Deck) { return FDesk.Decks[Deck]->BPM(); }

// ---------------------------------------------------------------------------------
// The window's controls by name.

TComponent* TDeskServices::MainComponent(const std::string& Name) { return FPort.MainComponent(Name); }

// Null both when no control has the name and when the control is of another class, so one test by
// the caller covers both cases.
TMMBitmapSlider* TDeskServices::Slider(const std::string& Name) {
  return dynamic_cast<TMMBitmapSlider*>(FPort.MainComponent(Name));
}

// On false, Min and Max keep what the caller had in them; they are written only once the slider is
// found.
bool TDeskServices::SliderRange(const std::string& Name, int32_t& Min, int32_t& Max) {
  TMMBitmapSlider* S = Slider(Name);
  if (!S) return false;
  Min = S->MinValue();
  Max = S->MaxValue();
  return true;
}

int32_t TDeskServices::SliderPosition(const std::string& Name) { return FPort.SliderPosition(Name); }

void TDeskServices::SetSliderPosition(const std::string& Name, int32_t Position) {
  FPort.SetSliderPosition(Name, Position);
}

// A missing button, or a name that belongs to another kind of control, reads as 0, the same answer
// as a button whose second tag is 0.
int32_t TDeskServices::ButtonState(const std::string& Name) {
  auto* B = dynamic_cast<TMMBitmapButton*>(FPort.MainComponent(Name));
  return B ? FPort.Tag2(B) : 0;
}

// An unknown name is passed over silently. This sets only the button's down position; ButtonState
// reads the second tag, which is not written here.
void TDeskServices::SetButtonDown(const std::string& Name, bool Down) {
  if (auto* B = dynamic_cast<TMMBitmapButton*>(FPort.MainComponent(Name))) B->SetDown(Down);
}

// Lamp takes the image's second tag and State the index of the glyph it shows now. Both are left
// untouched when the name is not a lamp image.
bool TDeskServices::StateLamp(const std::string& Name, int32_t& Lamp, int32_t& State) {
  auto* Image = dynamic_cast<TMMBitmapListImage*>(FPort.MainComponent(Name));
  if (!Image) return false;
  Lamp = FPort.Tag2(Image);
  State = Image->GlyphIndex();
  return true;
}

// ---------------------------------------------------------------------------------
// The key map and the mirror.

bool TDeskServices::ExecuteCommand(uint32_t Command) { return FDesk.Commands->Execute(Command); }
void TDeskServices::SetHeldCommand(uint32_t Command) { FDesk.Commands->HeldCommand = int32_t(Command); }

// The calls from here to RemoteShowPitch pass the deck number on without a range check, so the
// caller must hold a valid one. Time, loop state and cue lamps go through the deck itself; the
// rest go straight to the mirror. OnlyConnected is handed on unchanged in each.
void TDeskServices::RemoteShowTime(int32_t Deck, bool OnlyConnected) {
  FDesk.Decks[Deck]->RemoteShowTime(OnlyConnected);
}
void TDeskServices::RemoteShowPitchValue(int32_t Deck, bool OnlyConnected) {
  FDesk.Mirror->ShowDeckPitch(Deck, OnlyConnected);
}
void TDeskServices::RemoteShowBPM(int32_t Deck, bool OnlyConnected) { FDesk.Mirror->ShowDeckBPM(Deck, OnlyConnected); }
void TDeskServices::RemoteShowTrackNumber(int32_t Deck, bool OnlyConnected) {
  FDesk.Mirror->ShowTrackNumber(Deck, OnlyConnected);
}
void TDeskServices::RemoteShowListPosition(int32_t Deck, bool OnlyConnected) {
  FDesk.Mirror->ShowListPosition(Deck, OnlyConnected);
}
void TDeskServices::RemoteShowPitchMode(int32_t Deck, bool OnlyConnected) {
  FDesk.Mirror->ShowPitchMode(Deck, OnlyConnected);
}
void TDeskServices::RemoteShowPosition(int32_t Deck, bool OnlyConnected) {
  FDesk.Mirror->ShowPosition(Deck, OnlyConnected);
}
void TDeskServices::RemoteShowWheelMode(int32_t Deck, bool OnlyConnected) {
  FDesk.Mirror->ShowWheelMode(Deck, OnlyConnected);
}
void TDeskServices::RemoteShowTitle(int32_t Deck, bool OnlyConnected) {
  FDesk.Mirror->ShowTitle(Deck, false, OnlyConnected);
}
void TDeskServices::RemoteShowPreload(int32_t Deck, bool OnlyConnected) {
  FDesk.Mirror->ShowPreload(Deck, OnlyConnected);
}
void TDeskServices::RemoteShowTimeMode(int32_t Deck, bool OnlyConnected) {
  FDesk.Mirror->ShowTimeMode(Deck, OnlyConnected);
}
void TDeskServices::RemoteShowLoopState(int32_t Deck, bool OnlyConnected) {
  FDesk.Decks[Deck]->RemoteShowLoopState(OnlyConnected);
}
void TDeskServices::UpdateCueLamps(int32_t Deck, bool OnlyConnected) {
  FDesk.Decks[Deck]->UpdateCueLamps(OnlyConnected);
}
void TDeskServices::RemoteShowShuffle(int32_t Deck, bool OnlyConnected) {
  FDesk.Mirror->ShowShuffle(Deck, OnlyConnected);
}
void TDeskServices::RemoteShowSinglePlay(int32_t Deck, bool OnlyConnected) {
  FDesk.Mirror->ShowSinglePlay(Deck, OnlyConnected);
}
void TDeskServices::RemoteShowLoop(int32_t Deck, bool OnlyConnected) { FDesk.Mirror->ShowLoop(Deck, OnlyConnected); }
void TDeskServices::RemoteShowBrakeMode(int32_t Deck, bool OnlyConnected) {
  FDesk.Mirror->ShowBrakeMode(Deck, false, OnlyConnected);
}
// The mirror takes Value before OnlyConnected, the reverse of this method's order. An int and a
// bool convert to each other silently, so swapping them would still compile.
void TDeskServices::RemoteShowPitch(int32_t Deck, bool OnlyConnected, int32_t Value) {
  FDesk.Mirror->ShowRemotePitch(Deck, Value, OnlyConnected);
}

void TDeskServices::CancelPitchDiff(int32_t Deck) {
  if (IsDeck(Deck)) FDesk.Decks[Deck]->CancelPitchDiff();
}

void TDeskServices::UpdatePitchRangeCaptions() { FPort.UpdatePitchRangeCaptions(); }

// The deck comes from the slider's Tag, and a sender that belongs to no deck is ignored. The
// sender is handed on, so the deck's own handler works with the same slider.
void TDeskServices::PosSliderTrack(TObject* Sender) {
  if (const int32_t D = DeckOf(Sender); D >= 0) FDesk.Decks[D]->PosSliderTrack(Sender);
}

void TDeskServices::PosSliderTrackEnd(TObject* Sender) {
  if (const int32_t D = DeckOf(Sender); D >= 0) FDesk.Decks[D]->PosSliderTrackEnd(Sender);
}

void TDeskServices::btnStartFadeClick(TObject*) { FDesk.Auto->StartFade(); }

// ---------------------------------------------------------------------------------
// Deck setters.

void TDeskServices::SetTimeMode(int32_t Deck, int32_t Mode) {
  if (IsDeck(Deck)) FDesk.Decks[Deck]->SetTimeMode(Mode);
}

// Any value but 0 switches the mode on, so 1, 2 and -1 all count as on. The same holds for
// SetLoopPlay and SetSinglePlay; all three go to automatic play and not to the deck object.
void TDeskServices::SetShuffle(int32_t Deck, int32_t Value) { FDesk.Auto->SetShuffle(Deck, Value != 0); }

void TDeskServices::SetLoopPlay(int32_t Deck, int32_t Value) { FDesk.Auto->SetLoopPlay(Deck, Value != 0); }
void TDeskServices::SetSinglePlay(int32_t Deck, int32_t Value) { FDesk.Auto->SetSinglePlay(Deck, Value != 0); }

void TDeskServices::SetPitchOn(int32_t Deck, bool Value) {
  if (IsDeck(Deck)) FDesk.Decks[Deck]->SetPitchOn(Value);
}

// The handler object must stay a named local: it then lives until the deck's SetPitchMode has
// returned. When its Acts is false, the call changes nothing, even for a valid deck.
void TDeskServices::SetPitchMode(int32_t Deck, int32_t Mode, bool Update) {
  TWindowHandler H(FPort);
  if (H.Acts && IsDeck(Deck)) FDesk.Decks[Deck]->SetPitchMode(Mode, Update);
}

void TDeskServices::SetBPMDisplay(int32_t Deck, int32_t Value) {
  if (IsDeck(Deck)) FDesk.Decks[Deck]->SetBPMDisplay(Value);
}

void TDeskServices::SetAutoPlayMode(bool On, bool Single) { FDesk.Auto->SetAutoPlayMode(On, Single); }
void TDeskServices::SetFadeTime(int32_t Ms) { FDesk.Mixer->SetFadeTime(Ms); }
void TDeskServices::SetFadePreset(int32_t Preset) { FDesk.Auto->SetFadePreset(Preset); }
void TDeskServices::SetMuted(int32_t Channel, bool Value) { FDesk.Mixer->SetMuted(Channel, Value); }
bool TDeskServices::AutoPlayMode() { return FDesk.Auto->AutoPilot; }
// Answers from the stored setting, while SetWaitList goes to the window.
bool TDeskServices::WaitList() { return AppSettings.ShowWaitList; }
bool TDeskServices::ExclusiveSampler() { return FDesk.Pads->SinglePlay(); }

// ---------------------------------------------------------------------------------
// Lists.

void TDeskServices::ClearList(int32_t List) {
  // The refresh runs even when the window has no such list, so only the clearing depends on the
  // pointer.
  if (TStrings* L = FWindow.GetListBox(List)) L->Clear();
  FWindow.RefreshList(List);
}

// Removes the line first, then deletes its file if that was asked for and no deck has it loaded.
// An index outside the list ends the call before anything is changed.
void TDeskServices::RemoveListLine(int32_t List, int32_t Index, bool DeleteFile) {
  TStrings* L = FWindow.GetListBox(List);
  if (!L || Index < 0 || Index >= L->Count()) return;
  // The path is copied out before the line is deleted, because afterwards the same index names the
  // next line or none at all.
  const std::string Path = ListLineFileName(L->Strings(Index));
  FWindow.DeleteListLine(List, Index);
  // A file a deck holds stays on the disk.
  bool Held = false;
  // Decks are compared by the file name taken from their line, not by the whole line, so two lines
  // that differ in other parts still count as the same file. A deck with an empty line holds
  // nothing.
  for (int32_t D = 0; D < DeckCount; ++D)
    Held =
        Held || (!FDesk.Decks[D]->View().FileLine.empty() && ListLineFileName(FDesk.Decks[D]->View().FileLine) == Path);
  // Three conditions must hold together: the caller wants the file gone, no deck holds it, and the
  // line really named a file.
  if (DeleteFile && !Held && !Path.empty()) SysDeleteFile(Path);
  FWindow.RefreshList(List);
}

void TDeskServices::CopyListLines(int32_t FromList, int32_t FromIndex, int32_t ToList, int32_t ToIndex) {
  TStrings* From = FWindow.GetListBox(FromList);
  TStrings* To = FWindow.GetListBox(ToList);
  if (!From || !To || FromIndex < 0 || FromIndex >= From->Count()) return;
  // A copy, not a reference: both numbers may name the same list, and the insertion would then
  // move the strings about while the source is being read.
  const std::string Line = From->Strings(FromIndex);
  // The upper bound is Count itself, so that a line can be added at the end. With 5 lines, a
  // target of 9 becomes 5 and one of -3 becomes 0.
  To->Insert(std::clamp(ToIndex, 0, To->Count()), Line);
  FWindow.RefreshList(ToList);
}

void TDeskServices::MoveListLine(int32_t List, int32_t FromIndex, int32_t ToIndex) {
  TStrings* L = FWindow.GetListBox(List);
  if (!L || FromIndex < 0 || FromIndex >= L->Count()) return;
  // Here the last valid target is Count - 1, because a move adds no line: with 5 lines, 9 becomes
  // 4. The test above has already ruled out an empty list, which would give clamp an upper bound
  // below its lower one.
  L->Move(FromIndex, std::clamp(ToIndex, 0, L->Count() - 1));
  FWindow.RefreshList(List);
}

void TDeskServices::ShufflePlayList(int32_t Deck) {
  if (TListsPane* Pane = FWindow.ListsView()) Pane->Lists().ShufflePlayList(Deck, false);
}

bool TDeskServices::LoadPlayer(int32_t Deck, int32_t Index) { return FDesk.Decks[Deck]->Load(Index); }

// -1 stands for no lists' pane.
int32_t TDeskServices::GetActiveGroupTree() {
  TListsPane* Pane = FWindow.ListsView();
  return Pane ? Pane->ActiveGroupTree() : -1;
}

std::vector<std::string> TDeskServices::GroupTreeLines(int32_t Tree) {
  TListsPane* Pane = FWindow.ListsView();
  return Pane ? Pane->TreeLines(Tree) : std::vector<std::string>();
}

void TDeskServices::ShowGroupByName(int32_t Tree, const std::string& Name) {
  if (TListsPane* Pane = FWindow.ListsView()) Pane->Lists().ShowGroupByName(Tree, Name);
}

// Finds the list box by comparing the focused control with each of the pane's boxes in turn. List
// and Index are written only on a match; Index is the box's own ItemIndex, which can be -1 when
// nothing is selected.
bool TDeskServices::FocusedListLine(int32_t& List, int32_t& Index) {
  TListsPane* Pane = FWindow.ListsView();
  if (!Pane) return false;
  const HWND Focus = GetFocus();
  TWinControl* C = Focus ? TWinControl::FindControl(Focus) : nullptr;
  for (int32_t L = liDeck1; L <= liFileList; ++L) {
    TMMListBox* Box = Pane->Box(L);
    // The test for a null box must come first: with no focused control C is null too, and a
    // missing box would otherwise match it.
    if (!Box || static_cast<TWinControl*>(Box) != C) continue;
    List = L;
    Index = Box->ItemIndex();
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------
// The pads and the monitor.

bool TDeskServices::EngineOpened() {
  // Asks only the sampler's engine; without one the answer is false.
  TVIRurerEngine* E = FDesk.Mixer->SamplerEngine;
  return E && E->GetOpened();
}

bool TDeskServices::PadLoaded(int32_t Pad) { return FDesk.Pads->PadLoaded(Pad); }
bool TDeskServices::PadPlaying(int32_t Pad) { return FDesk.Pads->PadPlaying(Pad); }
void TDeskServices::PadPlay(int32_t Pad) { FDesk.Pads->PadPlay(Pad); }
void TDeskServices::PadStop(int32_t Pad) { FDesk.Pads->PadStop(Pad); }
void TDeskServices::PadSetPosition(int32_t Pad, int32_t Ms) { FDesk.Pads->PadSetPosition(Pad, Ms); }
bool TDeskServices::PadLooping(int32_t Pad) { return FDesk.Pads->PadLooping(Pad); }
void TDeskServices::SetPadLooping(int32_t Pad, bool Value) { FDesk.Pads->SetPadLooping(Pad, Value); }
void TDeskServices::SetPadButtonDown(int32_t Pad, bool Down) { FDesk.Pads->SetPadButtonDown(Pad, Down); }
void TDeskServices::ClearSamplerPad(int32_t Pad) { FDesk.Pads->ClearSamplerPad(Pad); }

bool TDeskServices::LoadSamplerPad(int32_t Pad, const std::string& ListLine, int32_t Flags) {
  // Only the lowest bit counts: Flags of 1 or 3 pass true, 0 or 2 pass false.
  return FDesk.Pads->LoadSamplerPad(Pad, ListLine, (Flags & 1) != 0, true);
}

bool TDeskServices::StopAllSamplerPads() { return FDesk.Pads->StopAllSamplerPads(); }
void TDeskServices::StopMonitor() { FDesk.Monitor->Stop(); }
void TDeskServices::PlayInMonitor(int32_t List, int32_t Index) { FDesk.Monitor->Start(List, Index); }
bool TDeskServices::MonitorPlaying() { return FDesk.Monitor->Playing(); }
