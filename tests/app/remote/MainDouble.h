/*
 * Stands in for the main window so that the remote units can be tested without one. A test fills
 * the public fields, lets a unit call the services, and compares the text lines returned by Take
 * with the calls it expects. Queries answer from those fields and mostly leave no line; commands
 * add one. Most commands change nothing else, so a test that needs a new state afterwards sets it
 * itself; slider positions, clearing and moving list lines, and starting and stopping pads do take
 * effect. The sample bank has a separate double with its own log.
 */
#pragma once
// A recording double of the main window: deck state, sliders, lists and pads that a test
// sets, and every call the remote units make, one line each ("SetMuted 3 1",
// "btnPlayMouseDown btnPlay2", the handler the layout binds to the button pressed).
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "main/HWServices.h"
#include "rtl/Classes.h"
#include "titles/TitleInfo.h"

namespace remotetest {

// Owns the lists directly and the named components through one root component. There are three
// decks, four lists and nine pads, numbered from 0, while component and slider names number the
// decks from 1.
class TMainDouble : public THWServices {
 public:
  // The default range of 0 to 100 applies to a slider that comes into being by being asked for,
  // not to those the constructor sets up.
  struct TSlider {
    int32_t Min = 0, Max = 100, Position = 0;
  };

  // The root is created before the body runs, because the buttons and components made there take
  // it as their owner. In the table an empty third column means that the button has no handler for
  // its release.
  TMainDouble() : FRoot(new TComponent(nullptr)) {
    // The deck buttons with the handlers the window's layout binds to them.
    const char* Buttons[][3] = {{"btnPlay", "btnPlayMouseDown", ""},
                                {"btnCue", "btnCueMouseDown", "btnCueMouseUp"},
                                {"btnCuePlay", "btnCuePlayMouseDown", "btnCuePlayMouseUp"},
                                {"btnTrackBackward", "btnTrackBackwardMouseDown", "btnTrackMouseUp"},
                                {"btnTrackForward", "btnTrackForwardMouseDown", "btnTrackMouseUp"},
                                {"btnPitchBendDown", "btnPitchBendDownMouseDown", "btnPitchBendMouseUp"},
                                {"btnPitchBendUp", "btnPitchBendUpMouseDown", "btnPitchBendMouseUp"},
                                {"btnPitchTo", "btnPitchToMouseDown", ""},
                                {"btnSeekForward", "btnSeekForwardMouseDown", "btnSeekMouseUp"},
                                {"btnSeekBackward", "btnSeekBackwardMouseDown", "btnSeekMouseUp"}};
    for (int deck = 1; deck <= 3; ++deck) {
      // The name counts from 1 and the tag from 0: for deck 2 this makes btnCue2 with tag 1. The
      // pointer is not kept, as the root owns the button.
      for (const auto& b : Buttons) new TButton(this, b[0] + std::to_string(deck), deck - 1, b[1], b[2]);
      AddComponent("PosSlider" + std::to_string(deck), deck - 1);
    }
    // These belong to no deck, and their tag is 0 like that of the first deck's components.
    for (const char* name : {"btnStartFade", "btnClose", "btnMuteSampler", "btnMuteMonitor", "btnMuteMaster"})
      AddComponent(name, 0);
    for (int deck = 1; deck <= 3; ++deck) {
      // Sliders and components are separate stores. PosSlider1 to PosSlider3 are in both; the
      // other names have a range and a position but no component that MainComponent could find.
      Sliders["PosSlider" + std::to_string(deck)] = {0, 300000, 0};
      Sliders["PitchSlider" + std::to_string(deck)] = {-80, 80, 0};
      Sliders["VolumeSlider" + std::to_string(deck)] = {-6000, 0, 0};
    }
    Sliders["SliderFadeTime"] = {0, 20000, 5000};
    Sliders["SliderManualFade"] = {0, 1000, 500};
    // The four sound sliders start at the top of their range, 0, just like the decks' volume
    // sliders.
    for (const char* name : {"SampleVolume", "SamplePitch", "MonitorVolume", "MasterVolume"})
      Sliders[name] = {-6000, 0, 0};
    for (auto& list : Lists) list = std::make_unique<TStringList>();
  }
  ~TMainDouble() override {
    // As the window's list panes do: headers still read behind a list are not put into
    // it once it is gone.
    for (auto& list : Lists) CancelListFill(list.get());
    // Frees the buttons and components with their owner. The lists go later, as members, after the
    // loop above has cancelled their fills.
    delete FRoot;
  }

  // The root as owner is what makes the component findable by name in MainComponent and frees it
  // in the end.
  void AddComponent(const std::string& Name, int32_t Tag) {
    auto* c = new TComponent(FRoot);
    c->SetName(Name);
    c->SetTag(Tag);
  }
  // Every recorded call since the last Take, and forgets them.
  std::vector<std::string> Take() {
    // The swap hands over the lines and leaves Calls empty in one go, so a later Take starts with
    // the calls made after this one.
    std::vector<std::string> c;
    c.swap(Calls);
    return c;
  }

  // The decks' records, for the hardware form; the remote units see State.
  TDeckView Rec[3];
  // DeckState hands out a copy, so a unit cannot change these by accident. Controler, by contrast,
  // returns a reference into Rec, and changes made through it stay.
  TDeckState State[3];
  double BPM[3] = {0, 0, 0};
  std::map<std::string, TSlider> Sliders;
  // Read by ButtonState and set by the test alone: SetButtonDown is recorded but does not change
  // the value here.
  std::map<std::string, int32_t> Buttons;
  std::unique_ptr<TStringList> Lists[4];
  std::vector<std::string> Groups;
  // Auto and Wait do not follow SetAutoPlayMode and SetWaitList. Opened starts as true, so the
  // engine counts as open unless a test says otherwise.
  bool Auto = false, Wait = false, Opened = true;
  // The state images' lamps, the focused list box and the monitor.
  std::map<std::string, std::pair<int32_t, int32_t>> Lamps;
  // A list of -1 means that no list box has the focus.
  int32_t FocusList = -1, FocusIndex = -1;
  bool Monitor = false;
  // Indexed by pad number without a range check, so valid pads are 0 to 8. Playing follows PadPlay
  // and PadStop; Loaded and Looping change by the test's hand.
  bool Loaded[9] = {}, Playing[9] = {}, Looping[9] = {};
  // Concerns copying and moving lines, reading the group tree and showing a group. They throw
  // before recording, so a refused call leaves no line in Calls. Clearing and removing still work.
  bool FailLists = false;  // list operations raise, as a main window that refuses them
  std::vector<std::string> Calls;

  // THWServices
  TDeckView& Controler(int32_t Deck) override { return Rec[Deck]; }
  // TMainServices
  TDeckState DeckState(int32_t Deck) override { return State[Deck]; }
  // Gives a line such as "DeckFadeOut 1 500": the name, then the arguments in order, with single
  // spaces between.
  void DeckFadeOut(int32_t Deck, int32_t Ms) override { Call("DeckFadeOut", Deck, Ms); }
  double PlayerBPM(int32_t Deck) override { return BPM[Deck]; }
  TComponent* MainComponent(const std::string& Name) override { return FRoot->FindComponent(Name); }
  // For an unknown name Min and Max keep the caller's values, and the lookup adds nothing to the
  // map.
  bool SliderRange(const std::string& Name, int32_t& Min, int32_t& Max) override {
    auto it = Sliders.find(Name);
    if (it == Sliders.end()) return false;
    Min = it->second.Min, Max = it->second.Max;
    return true;
  }
  // Asking for an unknown name adds it with the default range and position 0. From then on
  // SliderRange knows that slider as well, so the order of the two calls matters for a misspelt
  // name.
  int32_t SliderPosition(const std::string& Name) override { return Sliders[Name].Position; }
  // Stores the position as given, without holding it inside Min and Max. The line is built by hand
  // because Call takes numbers for its arguments, not a slider's name.
  void SetSliderPosition(const std::string& Name, int32_t Position) override {
    Sliders[Name].Position = Position;
    Calls.push_back("SetSliderPosition " + Name + " " + std::to_string(Position));
  }
  int32_t ButtonState(const std::string& Name) override { return Buttons[Name]; }
  void SetButtonDown(const std::string& Name, bool Down) override { Call("SetButtonDown " + Name, Down); }
  void SetWaitCursor(bool On) override { Call("SetWaitCursor", On); }

  // Reports success for whatever command comes. The wider type keeps a command with its top bit
  // set positive in the recorded line.
  bool ExecuteCommand(uint32_t Command) override {
    Call("ExecuteCommand", int64_t(Command));
    return true;
  }
  void RemoteSearchWheel(int32_t Deck, int32_t Steps) override { Call("RemoteSearchWheel", Deck, Steps); }
  void RemoteJogWheel(int32_t Deck, int32_t Steps) override { Call("RemoteJogWheel", Deck, Steps); }
  void RemotePitchEncoder(int32_t Deck, int32_t Steps) override { Call("RemotePitchEncoder", Deck, Steps); }
  void RemoteTrackEncoder(int32_t Deck, int32_t Steps) override { Call("RemoteTrackEncoder", Deck, Steps); }
  // The flag C of this group of calls is recorded as 1 or 0, so RemoteShowTime for deck 2 with
  // true gives "RemoteShowTime 2 1".
  void RemoteShowTime(int32_t D, bool C) override { Call("RemoteShowTime", D, C); }
  void RemoteShowPitchValue(int32_t D, bool C) override { Call("RemoteShowPitchValue", D, C); }
  void RemoteShowBPM(int32_t D, bool C) override { Call("RemoteShowBPM", D, C); }
  void RemoteShowTrackNumber(int32_t D, bool C) override { Call("RemoteShowTrackNumber", D, C); }
  void RemoteShowListPosition(int32_t D, bool C) override { Call("RemoteShowListPosition", D, C); }
  void RemoteShowPitchMode(int32_t D, bool C) override { Call("RemoteShowPitchMode", D, C); }
  void RemoteShowPosition(int32_t D, bool C) override { Call("RemoteShowPosition", D, C); }
  void RemoteShowWheelMode(int32_t D, bool C) override { Call("RemoteShowWheelMode", D, C); }
  void RemoteShowTitle(int32_t D, bool C) override { Call("RemoteShowTitle", D, C); }
  void RemoteShowPreload(int32_t D, bool C) override { Call("RemoteShowPreload", D, C); }
  void RemoteShowTimeMode(int32_t D, bool C) override { Call("RemoteShowTimeMode", D, C); }
  void RemoteShowLoopState(int32_t D, bool C) override { Call("RemoteShowLoopState", D, C); }
  void UpdateCueLamps(int32_t D, bool C) override { Call("UpdateCueLamps", D, C); }
  void RemoteShowShuffle(int32_t D, bool C) override { Call("RemoteShowShuffle", D, C); }
  void RemoteShowSinglePlay(int32_t D, bool C) override { Call("RemoteShowSinglePlay", D, C); }
  void RemoteShowLoop(int32_t D, bool C) override { Call("RemoteShowLoop", D, C); }
  void RemoteShowBrakeMode(int32_t D, bool C) override { Call("RemoteShowBrakeMode", D, C); }
  void RemoteShowPitch(int32_t D, bool C, int32_t V) override { Call("RemoteShowPitch", D, C, V); }
  void CancelPitchDiff(int32_t D) override { Call("CancelPitchDiff", D); }
  void UpdatePitchRangeCaptions() override { Calls.push_back("UpdatePitchRangeCaptions"); }
  void SetHeldCommand(uint32_t C) override { Call("SetHeldCommand", int64_t(C)); }

  // The handlers that get a sender record the sender's name instead of numbers, since that tells
  // which deck's slider was meant.
  void PosSliderTrack(TObject* S) override { Sender("PosSliderTrack", S); }
  void PosSliderTrackEnd(TObject* S) override { Sender("PosSliderTrackEnd", S); }
  void btnStartFadeClick(TObject* S) override { Sender("btnStartFadeClick", S); }
  void btnCloseClick(TObject* S) override { Sender("btnCloseClick", S); }
  void SetConfirmClose(bool V) override { Call("SetConfirmClose", V); }

  // From here to SetMuted the setters just record. A unit that sets a mode and then reads
  // DeckState still sees the old value until the test changes State.
  void SetTimeMode(int32_t D, int32_t M) override { Call("SetTimeMode", D, M); }
  void SetShuffle(int32_t D, int32_t V) override { Call("SetShuffle", D, V); }
  void SetLoopPlay(int32_t D, int32_t V) override { Call("SetLoopPlay", D, V); }
  void SetSinglePlay(int32_t D, int32_t V) override { Call("SetSinglePlay", D, V); }
  void SetPitchOn(int32_t D, bool V) override { Call("SetPitchOn", D, V); }
  void SetPitchMode(int32_t D, int32_t M, bool U) override { Call("SetPitchMode", D, M, U); }
  void SetBPMDisplay(int32_t D, int32_t V) override { Call("SetBPMDisplay", D, V); }
  void SetAutoPlayMode(bool On, bool Single) override { Call("SetAutoPlayMode", On, Single); }
  void SetWaitList(bool On) override { Call("SetWaitList", On); }
  void SetFadeTime(int32_t Ms) override { Call("SetFadeTime", Ms); }
  void SetFadePreset(int32_t P) override { Call("SetFadePreset", P); }
  void SetMuted(int32_t C, bool V) override { Call("SetMuted", C, V); }
  bool AutoPlayMode() override { return Auto; }
  bool WaitList() override { return Wait; }
  bool ExclusiveSampler() override { return false; }
  int32_t TempoRangeUnit() override { return 5; }

  // Throws for an index outside 0 to 3, so tests can see how a unit deals with a bad list number.
  // The list stays owned by the double.
  TStrings* GetListBox(int32_t List) override {
    if (List < 0 || List > 3) throw std::out_of_range("list index");
    return Lists[List].get();
  }
  // Really empties the list after recording, so a unit that fills it again starts from nothing.
  // The index is not checked here.
  void ClearList(int32_t L) override {
    Call("ClearList", L);
    Lists[L]->Clear();
  }
  void RemoveListLine(int32_t L, int32_t I, bool D) override { Call("RemoveListLine", L, I, D); }
  void CopyListLines(int32_t FL, int32_t FI, int32_t TL, int32_t TI) override {
    if (FailLists) throw std::runtime_error("refused");
    // Called for its range check alone: a bad target list throws before the call is recorded. No
    // lines are copied, and the source list is not checked.
    GetListBox(TL);
    Call("CopyListLines", FL, FI, TL, TI);
  }
  void MoveListLine(int32_t L, int32_t F, int32_t T) override {
    if (FailLists) throw std::runtime_error("refused");
    Call("MoveListLine", L, F, T);
    // The text is copied out before the deletion. T counts in the list without the moved line:
    // with a, b, c, moving 0 to 2 leaves b, c and then puts a at the end.
    std::string line = Lists[L]->Strings(F);
    Lists[L]->Delete(F);
    Lists[L]->Insert(T, line);
  }
  void SelectListItem(int32_t L, int32_t I) override { Call("SelectListItem", L, I); }
  void RefreshList(int32_t L) override { Call("RefreshList", L); }
  void ShufflePlayList(int32_t D) override { Call("ShufflePlayList", D); }
  // The path must stand at the very start of the line and be followed by "|", so looking for
  // "/x/a.wav" does not find "/x/a.wav2|". With duplicates the first index wins; -1 means not
  // found. The search is not recorded.
  int32_t FindListLine(int32_t L, const std::string& Path) override {
    for (int32_t i = 0; i < Lists[L]->Count(); ++i)
      if (Lists[L]->Strings(i).rfind(Path + "|", 0) == 0) return i;
    return -1;
  }
  // Claims success even for an index the list does not have, and State stays unchanged.
  bool LoadPlayer(int32_t D, int32_t I) override {
    Call("LoadPlayer", D, I);
    return true;
  }
  int32_t GetActiveGroupTree() override { return 7; }
  // The same lines are returned for whatever tree number is asked.
  std::vector<std::string> GroupTreeLines(int32_t) override {
    if (FailLists) throw std::runtime_error("no tree");
    return Groups;
  }
  void ShowGroupByName(int32_t T, const std::string& N) override {
    if (FailLists) throw std::runtime_error("no tree");
    Calls.push_back("ShowGroupByName " + std::to_string(T) + " " + N);
  }

  bool EngineOpened() override { return Opened; }
  bool PadLoaded(int32_t P) override { return Loaded[P]; }
  bool PadPlaying(int32_t P) override { return Playing[P]; }
  // Sets Playing, so a unit that toggles a pad sees it as playing at its next look. PadLoaded is
  // not consulted.
  void PadPlay(int32_t P) override {
    Call("PadPlay", P);
    Playing[P] = true;
  }
  void PadStop(int32_t P) override {
    Call("PadStop", P);
    Playing[P] = false;
  }
  void PadSetPosition(int32_t P, int32_t Ms) override { Call("PadSetPosition", P, Ms); }
  bool PadLooping(int32_t P) override { return Looping[P]; }
  // Just recorded: PadLooping goes on answering from Looping as the test set it.
  void SetPadLooping(int32_t P, bool V) override { Call("SetPadLooping", P, V); }
  void SetPadButtonDown(int32_t P, bool D) override { Call("SetPadButtonDown", P, D); }
  void ClearSamplerPad(int32_t P) override { Call("ClearSamplerPad", P); }
  // Records the part of the list line before the first "|", so the tests need not repeat the
  // remaining fields. A line without "|" is recorded whole. Loaded is not set by it.
  bool LoadSamplerPad(int32_t P, const std::string& Line, int32_t F) override {
    Calls.push_back("LoadSamplerPad " + std::to_string(P) + " " + Line.substr(0, Line.find('|')) + " " +
                    std::to_string(F));
    return true;
  }
  // Returns false and leaves Playing as it is, so pads that were playing still count as playing.
  bool StopAllSamplerPads() override {
    Calls.push_back("StopAllSamplerPads");
    return false;
  }
  void StopMonitor() override { Calls.push_back("StopMonitor"); }
  void PlayInMonitor(int32_t L, int32_t I) override { Call("PlayInMonitor", L, I); }
  // The pair holds the lamp first and the state second. Without an entry for the name both outputs
  // stay as the caller had them.
  bool StateLamp(const std::string& Name, int32_t& Lamp, int32_t& State) override {
    auto it = Lamps.find(Name);
    if (it == Lamps.end()) return false;
    Lamp = it->second.first;
    State = it->second.second;
    return true;
  }
  // Writes both outputs even when it returns false, unlike StateLamp; the caller then finds -1 in
  // List.
  bool FocusedListLine(int32_t& List, int32_t& Index) override {
    List = FocusList;
    Index = FocusIndex;
    return FocusList >= 0;
  }
  bool MonitorPlaying() override { return Monitor; }

 private:
  // A deck button: a press records the handler bound to it by name, with the button.
  class TButton : public TControl {
   public:
    // Takes the root as owner. A handler is attached where the table names one, so btnPlay has no
    // OnMouseUp and its release leaves no line.
    TButton(TMainDouble* Main, const std::string& Name, int32_t Tag, std::string Down, std::string Up)
        : TControl(Main->FRoot), FMain(Main), FDown(std::move(Down)), FUp(std::move(Up)) {
      SetName(Name);
      SetTag(Tag);
      if (!FDown.empty()) OnMouseDown = TMouseEvent(this, &TButton::MouseDown);
      if (!FUp.empty()) OnMouseUp = TMouseEvent(this, &TButton::MouseUp);
    }
    // Mouse button, shift state and coordinates are dropped. Pressing btnCue2 gives
    // "btnCueMouseDown btnCue2".
    void MouseDown(TObject* S, TMouseButton, TShiftState, int32_t, int32_t) { FMain->Sender(FDown, S); }
    void MouseUp(TObject* S, TMouseButton, TShiftState, int32_t, int32_t) { FMain->Sender(FUp, S); }

   private:
    // Not owned. The double outlives its buttons, because its destructor deletes the root that
    // holds them.
    TMainDouble* FMain;
    std::string FDown, FUp;
  };
  // Appends the arguments from left to right, each converted to a 64-bit integer:
  // Call("SetPitchMode", 0, 2, true) gives "SetPitchMode 0 2 1". A fraction would be cut off.
  // Without arguments the line is just the name.
  template <typename... Ts>
  void Call(const std::string& Name, Ts... Args) {
    std::string line = Name;
    ((line += " " + std::to_string(int64_t(Args))), ...);
    Calls.push_back(line);
  }
  void Sender(const std::string& Name, TObject* S) {
    // A null sender and one that is no TComponent both end up as "nil" in the line.
    auto* c = dynamic_cast<TComponent*>(S);
    Calls.push_back(Name + " " + (c ? c->Name() : std::string("nil")));
  }
  TComponent* FRoot;
};

// The sample bank, recorded.
class TSampleBankDouble : public TSampleBank {
 public:
  // Reports success without touching a file, as saving does.
  bool LoadSampleBank(const std::string& F) override {
    Calls.push_back("LoadSampleBank " + F);
    return true;
  }
  bool SaveSampleBank(const std::string& F) override {
    Calls.push_back("SaveSampleBank " + F);
    return true;
  }
  void ClearSampleBank() override { Calls.push_back("ClearSampleBank"); }
  // A log apart from TMainDouble's: Take does not empty it, and the order between calls on the two
  // doubles cannot be read from them.
  std::vector<std::string> Calls;
};

}  // namespace remotetest
