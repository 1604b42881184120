// The remote units' wheels and encoders, their wheel modes and the browse of the lists and
// the group trees they make.
#include "RemoteWheels.h"

#include <algorithm>
#include <cmath>

#include "Deck.h"
#include "controls/MMBmpEx.h"
#include "controls/MMCtrl.h"
#include "core/MMWavFmt.h"
#include "engine/MMEngine.h"
#include "remote/MainServices.h"
#include "titles/Id3Extra.h"
#include "titles/Settings.h"
#include "vcl/ExtCtrls.h"
#include "winmm/MMTimer.h"

namespace {

// Step counts far beyond any wheel's count the same; keeps the arithmetic in range.
int32_t Steps(int32_t A) { return std::clamp(A, -100000, 100000); }
int32_t Sign(int32_t A) { return A > 0 ? 1 : A < 0 ? -1 : 0; }
// Zero means "no time" in the stamps, so a clock reading of 0 is stored as 1.
uint32_t Stamp() { return std::max<uint32_t>(timeGetTime(), 1); }
// The unsigned difference stays right when the millisecond clock wraps to 0, which it does after
// about 49.7 days.
uint32_t WheelSince(uint32_t Stamp) { return uint32_t(timeGetTime() - Stamp); }

// An item shows only when each of its ancestors is expanded; its own state does not matter. The
// guard ends the walk if the parent links form a ring.
bool Visible(const std::vector<TBrowseTreeItem>& Items, int32_t I) {
  for (int32_t P = Items[size_t(I)].Parent, Guard = 0; P >= 0 && P < int32_t(Items.size()) && Guard < 10000;
       P = Items[size_t(P)].Parent, ++Guard)
    if (!Items[size_t(P)].Expanded) return false;
  return true;
}

}  // namespace

// Choosing the mode already set goes back to 1: mode 2 with Which 2 gives 1, mode 3 with Which 2
// gives 2.
int32_t ToggledWheelMode(int32_t Mode, int32_t Which) {
  if (Which != 2 && Which != 3) return Mode;
  return Mode == Which ? 1 : Which;
}

// Milliseconds between repeated group steps: a count of 3 gives 250, and 6 or more gives 25. The 0
// for a count of 1 never reaches the timer, because the search wheel takes single steps itself.
int32_t GroupBrowseInterval(int32_t A) {
  static const int32_t T[6] = {0, 500, 250, 100, 50, 25};
  return T[std::clamp(std::abs(Steps(A)), 1, 6) - 1];
}

int32_t SearchSpeed(int32_t A) {
  static const int32_t T[6] = {50, 100, 200, 350, 500, 500};
  return T[std::clamp(std::abs(Steps(A)), 1, 6) - 1];
}

// One or two steps count 0.1 %, three or more 0.9 %, doubled for a range above 8 and quadrupled
// above 16. With A = -3 and a range of 12 that is 0.9 * 2 = 1.8 %, returned as -18.
int32_t PitchEncoderTenths(int32_t A, int32_t RangePercent) {
  const int32_t M = std::min(std::abs(Steps(A)), 3);
  if (M == 0) return 0;
  double X = M == 3 ? 0.9 : 0.1;
  if (RangePercent > 16)
    X *= 4;
  else if (RangePercent > 8)
    X *= 2;
  return Sign(A) * int32_t(std::lround(X * 10));
}

// Each step is worth 1.2, with 4 more once the pitch is within 2 of the top of its range. At scale
// 2 the limit is 8 - 2 = 6, so pitch 7 and three steps give 3.6 + 4 = 7.6. The result stays within
// 50 either way.
double NudgeTarget(int32_t A, double Pitch, int32_t PitchScale) {
  double T = 1.2 * Steps(A);
  if (Pitch >= PitchScale * 4 - 2) T += 4;
  if (std::fabs(T) > 50) T = Sign(A) * 50.0;
  return T;
}

// The factor applies to the whole count, so the result leaps at each limit: 30 gives 30, 31 gives
// 155, 41 gives 410 and 51 gives 1020. The sign of A is kept.
int32_t JogSeekFrames(int32_t A) {
  A = Steps(A);
  const int32_t M = std::abs(A);
  return M > 50 ? 20 * A : M > 40 ? 10 * A : M > 30 ? 5 * A : A;
}

int32_t JogLoopFactor(int32_t A) {
  A = Steps(A);
  const int32_t M = std::abs(A);
  return M <= 2 ? A : M <= 10 ? 2 * A : M <= 20 ? 4 * A : M <= 30 ? 6 * A : M <= 40 ? 10 * A : 20 * A;
}

// Up to five steps move a single line, for fine control; after that 6 moves 6 lines, 16 moves 32
// and 26 moves 104.
int32_t JogBrowseStep(int32_t A) {
  A = Steps(A);
  const int32_t M = std::abs(A);
  return M >= 26 ? 4 * A : M >= 16 ? 2 * A : M > 5 ? A : Sign(A);
}

// Moves one visible item per step, passing over those in closed groups: from a closed group at 0
// whose child is 1, one step lands on 2. A selection of -1 counts as item 0, and an empty tree
// returns -1.
int32_t NextGroupIndex(const std::vector<TBrowseTreeItem>& Items, int32_t Selected, int32_t Step, bool Wrap) {
  const int32_t Count = int32_t(Items.size());
  if (Count == 0) return -1;
  int32_t I = std::clamp(Selected, 0, Count - 1);
  const int32_t Dir = Sign(Step);
  // More steps than items come back round or stay at an end all the same.
  const int32_t N = std::min(std::abs(Steps(Step)), Count * 2);
  for (int32_t K = 0; K < N; ++K) {
    int32_t J = I;
    for (int32_t Tries = 0; Tries < Count; ++Tries) {
      J += Dir;
      if (J < 0 || J >= Count) {
        // Past the end without Wrap, the item goes back to where this step began, so a hidden last
        // item is never chosen.
        if (!Wrap) {
          J = I;
          break;
        }
        J = (J + Count) % Count;
      }
      if (Visible(Items, J)) break;
    }
    I = J;
  }
  return I;
}

// Climbs from Item through its parents. A node counts as part of its own subtree, which keeps a
// group open while it is itself selected.
bool IsInSubtree(const std::vector<TBrowseTreeItem>& Items, int32_t Node, int32_t Item) {
  for (int32_t I = Item, Guard = 0; I >= 0 && I < int32_t(Items.size()) && Guard < 10000;
       I = Items[size_t(I)].Parent, ++Guard)
    if (I == Node) return true;
  return false;
}

// ---------------------------------------------------------------------------------

TRemoteWheels::TRemoteWheels(TWindowPort& Window, TRemoteWheelsHost& Host) : FWindow(Window), FHost(Host) {}

TRemoteWheels::~TRemoteWheels() = default;

// Must run before a wheel is turned in a browse mode, since the search wheel uses WheelTimer
// unchecked once there is a tree. The 50 ms are only a start value; the wheel sets its own
// interval before enabling the timer.
void TRemoteWheels::Bind(TComponent* Owner, std::unique_ptr<TBrowseTree> Tree) {
  WheelTimer = new TTimer(Owner);
  WheelTimer->SetName("WheelTimer");
  WheelTimer->SetEnabled(false);
  WheelTimer->SetInterval(50);
  WheelTimer->SetOnTimer(TNotifyEvent(this, &TRemoteWheels::WheelTimerTimer));
  BrowseTree = std::move(Tree);
}

bool TRemoteWheels::ComponentVisible(const std::string& Name) {
  auto* C = dynamic_cast<TControl*>(FWindow.MainComponent(Name));
  return C && C->Visible();
}

void TRemoteWheels::RemoteJogWheel(int32_t Deck, int32_t A) {
  if (Deck < 0 || Deck > 1) return;
  A = Steps(A);
  TDeckView& P = FHost.WheelDeck(Deck).View();
  TDeckRemoteState& R = Remote[Deck];
  if (P.WheelMode != 1) return BrowseFileList(Deck, A);
  TVIRurerFileChannel* C = FHost.WheelDeck(Deck).Channel();
  if (FHost.WheelDeck(Deck).Empty() || FHost.WheelDeck(Deck).Loading()) return;
  // The order of these checks is the priority: a loop that takes the steps comes first, then the
  // brake, and only then scanning or nudging.
  if (FHost.WheelDeck(Deck).WheelMovesLoop(true, A)) return;
  if (FHost.WheelDeck(Deck).JogBrake(A)) return;
  if (!FHost.WheelDeck(Deck).Plays()) {
    // While JogQuietTime is set, steps are swallowed and each one restarts the 1500 ms, so the
    // wheel must rest that long before it can scan a stopped deck.
    if (A == 0 || (P.JogQuietTime != 0 && WheelSince(P.JogQuietTime) <= 1500)) {
      if (P.JogQuietTime != 0) P.JogQuietTime = Stamp();
      R.JogSteps = 0;
      return;
    }
    P.JogQuietTime = 0;
    // Steps add up regardless of direction, so a slight touch does not start a scan: 1, -1, 1 and
    // 1 make the 4 that are needed. Once the channel is in seek mode each turn scans at once.
    R.JogSteps = int32_t(std::min<int64_t>(int64_t(R.JogSteps) + std::abs(A), 1000000));
    if (C->SeekMode() || R.JogSteps >= 4) FHost.WheelDeck(Deck).JogScan(A, R.BeatSeek);
    return;
  }
  FHost.WheelDeck(Deck).JogNudge(A);
}

void TRemoteWheels::BrowseFileList(int32_t Deck, int32_t A) {
  TDeckView& P = FHost.WheelDeck(Deck).View();
  TStrings* Files = FHost.GetListBox(3);
  if (!Files || Files->Count() == 0) return;
  try {
    const int32_t Old = FHost.ListSelectedIndex(3);
    const int32_t Count = Files->Count();
    // The clamp also covers a missing selection: with Old -1 and one step the first line is
    // chosen.
    const int32_t Index = Count == 1 ? 0 : std::clamp(Old + JogBrowseStep(A), 0, Count - 1);
    FHost.SelectListItem(3, Index);
    if (Index != Old) {
      P.Opening = 0;
      FHost.WheelDeck(Deck).SetTitleText((ListLineTitleText(Files->Strings(Index))));
      Remote[Deck].BrowseShown = 1;
    }
  } catch (const std::exception&) {
    // The selection stays where it was.
  }
  // The stamps are renewed even when the selection did not move, so turning against the end of the
  // list keeps the browse alive.
  FileBrowseTime = Stamp();
  Remote[Deck].WheelModeTime = Stamp();
  P.Opening = 1;
}

void TRemoteWheels::RemoteSearchWheel(int32_t Deck, int32_t A) {
  if (Deck < 0 || Deck > 1) return;
  A = Steps(A);
  TDeckView& P = FHost.WheelDeck(Deck).View();
  TDeckRemoteState& R = Remote[Deck];
  if (P.WheelMode != 1) {
    if (!BrowseTree || BrowseTree->Items().empty()) return;
    if (A == 0) {
      WheelTimer->SetEnabled(false);
    } else if (std::abs(A) == 1) {
      // A single step while the repeat runs only stops it; the next one moves by one group.
      if (WheelTimer->Enabled())
        WheelTimer->SetEnabled(false);
      else
        GroupBrowse(Deck, Sign(A));
    } else {
      // The tag packs direction and deck into one number: deck 1 going back is -2. The added 1
      // lets deck 0 carry a sign, and WheelTimerTimer unpacks it.
      WheelTimer->SetTag(Sign(A) * (Deck + 1));
      WheelTimer->SetInterval(uint32_t(GroupBrowseInterval(A)));
      WheelTimer->SetEnabled(true);
    }
    return;
  }
  TVIRurerFileChannel* C = FHost.WheelDeck(Deck).Channel();
  if (FHost.WheelDeck(Deck).Empty() || FHost.WheelDeck(Deck).Loading()) return;
  if (FHost.WheelDeck(Deck).WheelMovesLoop(false, A)) return;
  FHost.WheelDeck(Deck).EndBrake();
  if (A == 0) {
    // Wheel released: after minute jumps EndMinuteJumps decides how the deck goes on, otherwise
    // the scan stops and a deck that was playing before it plays again.
    if (R.MinuteJumpTime != 0) {
      EndMinuteJumps(Deck);
    } else {
      C->StopSeekStep();
      if (P.WasPlaying && !FHost.WheelDeck(Deck).Plays()) FHost.WheelDeck(Deck).TogglePlay();
    }
    P.WasPlaying = 0;
    return;
  }
  // Noted before the scan changes the play state, then kept until the wheel returns to 0, where it
  // decides whether play resumes.
  if (!P.WasPlaying && R.MinuteJumpTime == 0) P.WasPlaying = FHost.WheelDeck(Deck).Plays();
  FHost.WheelDeck(Deck).LeaveAutoPlay();
  if (!FHost.WheelDeck(Deck).DriveReady()) return;
  if (std::abs(A) >= 6) {
    JumpMinute(Deck, Sign(A));
    return;
  }
  // This may itself put the channel into seek mode, so Entering is read only afterwards; otherwise
  // ScanStarts and ScanStarted could run twice.
  EndMinuteJumps(Deck);
  FWindow.SetLampGlyph(P.ledCueState, CueOff, false, true);
  const bool Entering = !C->SeekMode();
  if (Entering) {
    FHost.WheelDeck(Deck).ScanStarts();
    C->SetSeekMode(true);
  }
  P.PlayStartTime = -1;
  C->SetSeekSpeed(Sign(A) * SearchSpeed(A), false, true, false);
  if (Entering) FHost.WheelDeck(Deck).ScanStarted();
}

// Remote holds decks 0 and 1 only, so a jump on a higher deck leaves no stamp. The stamp is what
// tells the search wheel that jumps are under way.
bool TRemoteWheels::JumpMinute(int32_t Deck, int32_t K) {
  if (Deck < 0 || Deck >= DeckCount || !FHost.WheelDeck(Deck).JumpMinute(K)) return false;
  if (Deck < 2) {
    Remote[Deck].MinuteJumpDir = K;
    Remote[Deck].MinuteJumpTime = Stamp();
  }
  return true;
}

void TRemoteWheels::EndMinuteJumps(int32_t Deck) {
  if (Deck < 0 || Deck > 1 || Remote[Deck].MinuteJumpTime == 0) return;
  Remote[Deck].MinuteJumpTime = 0;
  TDeckView& P = FHost.WheelDeck(Deck).View();
  // Only a deck that plays now but was not noted as playing before goes over into seek mode; the
  // others carry on as they are.
  if (P.WasPlaying || !FHost.WheelDeck(Deck).Plays()) return;
  FHost.WheelDeck(Deck).ScanStarts();
  FHost.WheelDeck(Deck).Channel()->SetSeekMode(true);
  P.PlayStartTime = -1;
  FHost.WheelDeck(Deck).ScanStarted();
}

void TRemoteWheels::RemotePitchEncoder(int32_t Deck, int32_t A) {
  if (Deck >= 0 && Deck <= 1) FHost.WheelDeck(Deck).PitchEncoder(A);
}

void TRemoteWheels::RemoteTrackEncoder(int32_t Deck, int32_t A) {
  if (Deck < 0 || Deck > 1) return;
  A = Steps(A);
  TDeckView& P = FHost.WheelDeck(Deck).View();
  TDeckRemoteState& R = Remote[Deck];
  FHost.WheelDeck(Deck).CancelLoopCapture();
  if (R.LoadKeyDown) {
    // -1 means nothing is chosen yet, so the choice starts from the track at the slider's
    // position, or at 0 without a slider.
    if (R.CueSelect == -1)
      R.CueSelect = FHost.WheelDeck(Deck).TrackNumberAt((P.PosSlider ? P.PosSlider->Position() : 0));
    if (R.CueSelect >= 0) {
      const std::vector<TTrackListEntry> Entries = TrackListEntries(P.TrackList);
      const int32_t Count = int32_t(Entries.size());
      if (Count == 0) return;
      int32_t I = R.CueSelect + A;
      // Overshoot is not carried round: with 10 entries, 8 + 5 lands on 0, and 1 - 4 lands on 9.
      if (I >= Count) I = 0;
      if (I < 0) I = Count - 1;
      R.CueSelect = I;
      const TTrackListEntry& E = Entries[size_t(I)];
      std::string Text = !E.Artist.empty() && !E.Title.empty() ? E.Artist + " - " + E.Title
                         : E.Artist.empty()                    ? E.Title
                                                               : E.Artist;
      if (!E.Version.empty()) Text += " (" + E.Version + ")";
      P.Opening = 0;
      FHost.WheelDeck(Deck).SetTitleText(Text);
      P.Opening = 1;
      R.BrowseShown = 1;
      R.BrowseTime = Stamp();
    }
    return;
  }
  TStrings* L = FHost.GetListBox(FHost.DeckListNumber(Deck));
  if (!L || L->Count() <= 1) return;
  try {
    const int32_t List = FHost.DeckListNumber(Deck);
    const int32_t Old = FHost.ListSelectedIndex(List);
    const int32_t Step = R.LoadKeyDown && L->Count() > 10 ? 10 * A : A;
    R.LoadKeyTurned = 1;
    const int32_t Index = int32_t(std::clamp<int64_t>(int64_t(Old) + Step, 0, L->Count() - 1));
    FHost.SelectListItem(List, Index);
    if (Index != Old) {
      // A playing deck in list navigation mode shows the position on the remote unit; otherwise it
      // goes to the track read-out counted from 1, so index 4 shows as 5.
      if (P.RemoteTrackMode && FHost.WheelDeck(Deck).Plays()) {
        P.RemoteListPos = Index;
        FHost.RemoteShowListPosition(Deck);
      } else {
        FHost.WheelDeck(Deck).ShowTrackNumber((Index + 1));
      }
      R.BrowseTime = Stamp();
      P.Opening = 0;
      FHost.WheelDeck(Deck).SetTitleText((ListLineTitleText(L->Strings(Index))));
      P.Opening = 1;
      R.BrowseShown = 1;
    }
  } catch (const std::exception&) {
    // The selection stays where it was.
  }
}

void TRemoteWheels::GroupBrowse(int32_t Deck, int32_t Step) {
  if (Deck < 0 || Deck > 1 || !BrowseTree) return;
  TDeckView& P = FHost.WheelDeck(Deck).View();
  try {
    const std::vector<TBrowseTreeItem> Items = BrowseTree->Items();
    if (Items.empty()) return;
    const int32_t Old = BrowseTree->Selected();
    const int32_t I = NextGroupIndex(Items, Old, Step, false);
    // The group that the browse opened is closed before the selection moves out of it. Moving
    // among its own items leaves it open.
    if (BrowseExpandedNode >= 0 && BrowseExpandedNode < int32_t(Items.size()) &&
        !IsInSubtree(Items, BrowseExpandedNode, I))
      BrowseTree->SetExpanded(BrowseExpandedNode, false);
    BrowseTree->Select(I);
    if (I != Old) {
      P.Opening = 0;
      FHost.WheelDeck(Deck).SetTitleText((Items[size_t(I)].Text));
      Remote[Deck].BrowseShown = 1;
    }
  } catch (const std::exception&) {
    // The selection stays where it was.
  }
  GroupBrowseActive = 1;
  GroupBrowseTime = Stamp();
  Remote[Deck].WheelModeTime = Stamp();
  P.Opening = 1;
}

void TRemoteWheels::WheelTimerTimer(TObject*) {
  const int32_t Tag = WheelTimer->Tag();
  if (Tag == 0) return;
  GroupBrowse(std::abs(Tag) - 1, Sign(Tag));
}

// Both values refer to the tree as it was: an index kept over the change could open or close an
// unrelated group. A file list browse goes on.
void TRemoteWheels::ResetRemoteBrowse() {
  BrowseExpandedNode = -1;
  GroupBrowseTime = 0;
}

bool TRemoteWheels::RemoteBrowsePending() { return FileBrowseTime != 0 || GroupBrowseTime != 0; }

// The browse stamps are shared by both decks but the title line is each deck's own, so ending a
// browse fully takes a call for each deck. A deck out of range clears just the shared part.
void TRemoteWheels::ClearRemoteBrowse(int32_t Deck) {
  FileBrowseTime = 0;
  GroupBrowseTime = 0;
  GroupBrowseActive = 0;
  BrowseExpandedNode = -1;
  if (Deck < 0 || Deck > 1) return;
  TDeckRemoteState& R = Remote[Deck];
  R.BrowseTime = 0;
  // The title is written back only if a browse replaced it, read afresh for the current position.
  if (R.BrowseShown) {
    R.BrowseShown = 0;
    TDeckView& P = FHost.WheelDeck(Deck).View();
    P.Opening = 0;
    FHost.WheelDeck(Deck).SetTitleText(
        (FHost.WheelDeck(Deck).TitleTextAt((P.PosSlider ? P.PosSlider->Position() : 0))));
    FHost.ShowCurrentTitle(Deck, false);
    FHost.WheelDeck(Deck).ShowLoopState(P.PlayPosition);
  }
}

// ---------------------------------------------------------------------------------
// The wheel modes.

void TRemoteWheels::ToggleWheelMode(int32_t D, int32_t Which) {
  if (D < 0 || D > 1 || !FHost.RemoteConnected()) return;
  SetWheelMode(D, ToggledWheelMode(FHost.WheelDeck(D).View().WheelMode, Which));
}

void TRemoteWheels::SetWheelMode(int32_t D, int32_t Mode) {
  if (D < 0 || D > 1 || Mode < 1 || Mode > 3 || !FHost.RemoteConnected()) return;
  TDeckView& P = FHost.WheelDeck(D).View();
  if (Mode != 1) {
    if (!ComponentVisible("ExplorerPanel"))
      FireClick(FWindow.MainComponent(ComponentVisible("MixerPanel") ? "btnFiles3" : "btnFiles2"), false);
    FHost.ShowGroups(Mode == 2);
    Remote[D].WheelModeTime = std::max<uint32_t>(timeGetTime(), 1);
    TDeckView& O = FHost.WheelDeck(1 - D).View();
    // Both decks browse the one shown tree, so they cannot stay in different browse modes: if deck
    // 0 is in 2 and deck 1 enters 3, deck 0 goes to 3 too. A deck in mode 1 is left alone.
    if (O.WheelMode != 1 && O.WheelMode != Mode) {
      O.WheelMode = Mode;
      FHost.RemoteShowWheelMode(1 - D);
    }
  } else {
    // Asked once before the loop, because clearing the first deck already resets the shared stamps
    // and the second would then be missed.
    if (RemoteBrowsePending())
      for (int32_t K = 0; K < 2; ++K) ClearRemoteBrowse(K);
    Remote[D].WheelModeTime = 0;
  }
  P.WheelMode = Mode;
  FHost.RemoteShowWheelMode(D);
  FHost.FlushRemotes();
}

void TRemoteWheels::SetAllWheelModes(int32_t Mode) {
  if (!FHost.RemoteConnected()) return;
  SetWheelMode(0, Mode);
  SetWheelMode(1, Mode);
}

void TRemoteWheels::BrowseTimeouts() {
  if (FileBrowseTime != 0 && WheelSince(FileBrowseTime) >= 4000) {
    FileBrowseTime = 0;
    // This clears the group stamp as well, so the block below is skipped in the same tick.
    for (int32_t D = 0; D < 2; ++D) ClearRemoteBrowse(D);
  }
  if (GroupBrowseTime != 0) {
    const uint32_t Age = WheelSince(GroupBrowseTime);
    if (Age >= 4000) {
      GroupBrowseTime = 0;
      for (int32_t D = 0; D < 2; ++D) ClearRemoteBrowse(D);
    } else if (Age >= 1500 && BrowseTree) {
      const std::vector<TBrowseTreeItem> Items = BrowseTree->Items();
      const int32_t Sel = BrowseTree->Selected();
      const bool HasChildren =
          std::any_of(Items.begin(), Items.end(), [&](const TBrowseTreeItem& I) { return I.Parent == Sel; });
      // Only a closed group with children is opened and remembered, so one that was already open
      // is not closed when the browse leaves it.
      if (Sel >= 0 && Sel < int32_t(Items.size()) && HasChildren && !Items[size_t(Sel)].Expanded) {
        BrowseTree->SetExpanded(Sel, true);
        BrowseExpandedNode = Sel;
      }
    }
  }
}
