// The remote units' jog and search wheels and their pitch and track encoders: scanning,
// beat seeking, nudges, minute jumps, pitch steps and browsing the lists and group trees.
#include <algorithm>
#include <cmath>

#include "CommandWord.h"
#include "HW.h"
#include "Main.h"
#include "MainListsPane.h"
#include "controls/MMBmpEx.h"
#include "controls/MMCtrl.h"
#include "controls/MMGroups.h"
#include "core/MMWavFmt.h"
#include "engine/MMEngine.h"
#include "titles/Id3Extra.h"
#include "titles/Settings.h"
#include "vcl/ExtCtrls.h"
#include "winmm/MMTimer.h"

namespace {

// Step counts far beyond any wheel's count the same; keeps the arithmetic in range.
int32_t Steps(int32_t A) { return std::clamp(A, -100000, 100000); }
int32_t Sign(int32_t A) { return A > 0 ? 1 : A < 0 ? -1 : 0; }
uint32_t Stamp() { return std::max<uint32_t>(timeGetTime(), 1); }
uint32_t WheelSince(uint32_t Stamp) { return uint32_t(timeGetTime() - Stamp); }

bool Visible(const std::vector<TBrowseTreeItem>& Items, int32_t I) {
  for (int32_t P = Items[size_t(I)].Parent, Guard = 0; P >= 0 && P < int32_t(Items.size()) && Guard < 10000;
       P = Items[size_t(P)].Parent, ++Guard)
    if (!Items[size_t(P)].Expanded) return false;
  return true;
}

// The group tree the window shows (the archive groups or the play-list folders), as the
// remote units browse it: the tree's items 1..n are the browse items 0..n-1.
class TShownGroupTree : public TBrowseTree {
 public:
  explicit TShownGroupTree(TMainForm& Form) : F(Form) {}
  std::vector<TBrowseTreeItem> Items() override {
    std::vector<TBrowseTreeItem> Items;
    TMMGroupList* T = Tree();
    if (!T) return Items;
    const int32_t Count = T->ItemCount();
    Items.reserve(size_t(Count));
    for (int32_t I = 1; I <= Count; ++I) {
      TOutlineNode* N = T->Items(I);
      TOutlineNode* Parent = N->Parent();
      const int32_t ParentIndex = Parent && Parent->Parent() ? Parent->Index() - 1 : -1;
      Items.push_back({ParentIndex, N->Expanded(), N->Text()});
    }
    return Items;
  }
  int32_t Selected() override {
    TMMGroupList* T = Tree();
    return T ? T->SelectedItem() - 1 : -1;
  }
  void Select(int32_t Index) override {
    TMMGroupList* T = Tree();
    if (!T || Index < 0 || Index >= T->ItemCount()) return;
    T->SetSelectedItem(Index + 1);
    T->Invalidate();
  }
  void SetExpanded(int32_t Index, bool Expanded) override {
    TMMGroupList* T = Tree();
    if (!T || Index < 0 || Index >= T->ItemCount()) return;
    T->Items(Index + 1)->SetExpanded(Expanded);
    T->UpdateRows();
    T->Invalidate();
  }

 private:
  TMMGroupList* Tree() { return F.ListsPane ? F.ListsPane->Tree(F.ListsPane->ActiveGroupTree()) : nullptr; }
  TMainForm& F;
};

}  // namespace

std::unique_ptr<TBrowseTree> MakeShownGroupTree(TMainForm& Form) { return std::make_unique<TShownGroupTree>(Form); }

int32_t GroupBrowseInterval(int32_t A) {
  static const int32_t T[6] = {0, 500, 250, 100, 50, 25};
  return T[std::clamp(std::abs(Steps(A)), 1, 6) - 1];
}

int32_t SearchSpeed(int32_t A) {
  static const int32_t T[6] = {50, 100, 200, 350, 500, 500};
  return T[std::clamp(std::abs(Steps(A)), 1, 6) - 1];
}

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

double NudgeTarget(int32_t A, double Pitch, int32_t PitchScale) {
  double T = 1.2 * Steps(A);
  if (Pitch >= PitchScale * 4 - 2) T += 4;
  if (std::fabs(T) > 50) T = Sign(A) * 50.0;
  return T;
}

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

int32_t JogBrowseStep(int32_t A) {
  A = Steps(A);
  const int32_t M = std::abs(A);
  return M >= 26 ? 4 * A : M >= 16 ? 2 * A : M > 5 ? A : Sign(A);
}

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

bool IsInSubtree(const std::vector<TBrowseTreeItem>& Items, int32_t Node, int32_t Item) {
  for (int32_t I = Item, Guard = 0; I >= 0 && I < int32_t(Items.size()) && Guard < 10000;
       I = Items[size_t(I)].Parent, ++Guard)
    if (I == Node) return true;
  return false;
}

// ---------------------------------------------------------------------------------

void TMainForm::RemoteJogWheel(int32_t Deck, int32_t A) {
  if (Deck < 0 || Deck > 1) return;
  A = Steps(A);
  TDeckView& P = Desk->Decks[Deck]->View();
  TDeckRemoteState& R = Remote[Deck];
  if (P.WheelMode != 1) return BrowseFileList(Deck, A);
  TVIRurerFileChannel* C = Desk->Decks[Deck]->Channel();
  if (Desk->Decks[Deck]->Empty() || Desk->Decks[Deck]->Loading()) return;
  if (Desk->Decks[Deck]->WheelMovesLoop(true, A)) return;
  if (Desk->Decks[Deck]->JogBrake(A)) return;
  if (!Desk->Decks[Deck]->Plays()) {
    if (A == 0 || (P.JogQuietTime != 0 && WheelSince(P.JogQuietTime) <= 1500)) {
      if (P.JogQuietTime != 0) P.JogQuietTime = Stamp();
      R.JogSteps = 0;
      return;
    }
    P.JogQuietTime = 0;
    R.JogSteps = int32_t(std::min<int64_t>(int64_t(R.JogSteps) + std::abs(A), 1000000));
    if (C->SeekMode() || R.JogSteps >= 4) Desk->Decks[Deck]->JogScan(A, R.BeatSeek);
    return;
  }
  Desk->Decks[Deck]->JogNudge(A);
}

void TMainForm::BrowseFileList(int32_t Deck, int32_t A) {
  TDeckView& P = Desk->Decks[Deck]->View();
  TStrings* Files = GetListBox(3);
  if (!Files || Files->Count() == 0) return;
  try {
    const int32_t Old = ListSelectedIndex(3);
    const int32_t Count = Files->Count();
    const int32_t Index = Count == 1 ? 0 : std::clamp(Old + JogBrowseStep(A), 0, Count - 1);
    SelectListItem(3, Index);
    if (Index != Old) {
      P.Opening = 0;
      Desk->Decks[Deck]->SetTitleText((ListLineTitleText(Files->Strings(Index))));
      Remote[Deck].BrowseShown = 1;
    }
  } catch (const std::exception&) {
    // The selection stays where it was.
  }
  FileBrowseTime = Stamp();
  Remote[Deck].WheelModeTime = Stamp();
  P.Opening = 1;
}

void TMainForm::RemoteSearchWheel(int32_t Deck, int32_t A) {
  if (Deck < 0 || Deck > 1) return;
  A = Steps(A);
  TDeckView& P = Desk->Decks[Deck]->View();
  TDeckRemoteState& R = Remote[Deck];
  if (P.WheelMode != 1) {
    if (!BrowseTree || BrowseTree->Items().empty()) return;
    if (A == 0) {
      WheelTimer->SetEnabled(false);
    } else if (std::abs(A) == 1) {
      if (WheelTimer->Enabled())
        WheelTimer->SetEnabled(false);
      else
        GroupBrowse(Deck, Sign(A));
    } else {
      WheelTimer->SetTag(Sign(A) * (Deck + 1));
      WheelTimer->SetInterval(uint32_t(GroupBrowseInterval(A)));
      WheelTimer->SetEnabled(true);
    }
    return;
  }
  TVIRurerFileChannel* C = Desk->Decks[Deck]->Channel();
  if (Desk->Decks[Deck]->Empty() || Desk->Decks[Deck]->Loading()) return;
  if (Desk->Decks[Deck]->WheelMovesLoop(false, A)) return;
  Desk->Decks[Deck]->EndBrake();
  if (A == 0) {
    if (R.MinuteJumpTime != 0) {
      EndMinuteJumps(Deck);
    } else {
      C->StopSeekStep();
      if (P.WasPlaying && !Desk->Decks[Deck]->Plays()) Desk->Decks[Deck]->TogglePlay();
    }
    P.WasPlaying = 0;
    return;
  }
  if (!P.WasPlaying && R.MinuteJumpTime == 0) P.WasPlaying = Desk->Decks[Deck]->Plays();
  Desk->Decks[Deck]->LeaveAutoPlay();
  if (!Desk->Decks[Deck]->DriveReady()) return;
  if (std::abs(A) >= 6) {
    JumpMinute(Deck, Sign(A));
    return;
  }
  EndMinuteJumps(Deck);
  SetLampGlyph(P.ledCueState, CueOff, false, true);
  const bool Entering = !C->SeekMode();
  if (Entering) {
    Desk->Decks[Deck]->ScanStarts();
    C->SetSeekMode(true);
  }
  P.PlayStartTime = -1;
  C->SetSeekSpeed(Sign(A) * SearchSpeed(A), false, true, false);
  if (Entering) Desk->Decks[Deck]->ScanStarted();
}

bool TMainForm::JumpMinute(int32_t Deck, int32_t K) {
  if (Deck < 0 || Deck >= DeckCount || !Desk->Decks[Deck]->JumpMinute(K)) return false;
  if (Deck < 2) {
    Remote[Deck].MinuteJumpDir = K;
    Remote[Deck].MinuteJumpTime = Stamp();
  }
  return true;
}

void TMainForm::EndMinuteJumps(int32_t Deck) {
  if (Deck < 0 || Deck > 1 || Remote[Deck].MinuteJumpTime == 0) return;
  Remote[Deck].MinuteJumpTime = 0;
  TDeckView& P = Desk->Decks[Deck]->View();
  if (P.WasPlaying || !Desk->Decks[Deck]->Plays()) return;
  Desk->Decks[Deck]->ScanStarts();
  Desk->Decks[Deck]->Channel()->SetSeekMode(true);
  P.PlayStartTime = -1;
  Desk->Decks[Deck]->ScanStarted();
}

void TMainForm::RemotePitchEncoder(int32_t Deck, int32_t A) {
  if (Deck >= 0 && Deck <= 1) Desk->Decks[Deck]->PitchEncoder(A);
}

void TMainForm::RemoteTrackEncoder(int32_t Deck, int32_t A) {
  if (Deck < 0 || Deck > 1) return;
  A = Steps(A);
  TDeckView& P = Desk->Decks[Deck]->View();
  TDeckRemoteState& R = Remote[Deck];
  Desk->Decks[Deck]->CancelLoopCapture();
  if (R.LoadKeyDown) {
    if (R.CueSelect == -1) R.CueSelect = Desk->Decks[Deck]->TrackNumberAt((P.PosSlider ? P.PosSlider->Position() : 0));
    if (R.CueSelect >= 0) {
      const std::vector<TTrackListEntry> Entries = TrackListEntries(P.TrackList);
      const int32_t Count = int32_t(Entries.size());
      if (Count == 0) return;
      int32_t I = R.CueSelect + A;
      if (I >= Count) I = 0;
      if (I < 0) I = Count - 1;
      R.CueSelect = I;
      const TTrackListEntry& E = Entries[size_t(I)];
      std::string Text = !E.Artist.empty() && !E.Title.empty() ? E.Artist + " - " + E.Title
                         : E.Artist.empty()                    ? E.Title
                                                               : E.Artist;
      if (!E.Version.empty()) Text += " (" + E.Version + ")";
      P.Opening = 0;
      Desk->Decks[Deck]->SetTitleText(Text);
      P.Opening = 1;
      R.BrowseShown = 1;
      R.BrowseTime = Stamp();
    }
    return;
  }
  TStrings* L = ListsPane->DeckList(Deck);
  if (!L || L->Count() <= 1) return;
  try {
    const int32_t List = DeckListNumber(Deck);
    const int32_t Old = ListSelectedIndex(List);
    const int32_t Step = R.LoadKeyDown && L->Count() > 10 ? 10 * A : A;
    R.LoadKeyTurned = 1;
    const int32_t Index = int32_t(std::clamp<int64_t>(int64_t(Old) + Step, 0, L->Count() - 1));
    SelectListItem(List, Index);
    if (Index != Old) {
      if (P.RemoteTrackMode && Desk->Decks[Deck]->Plays()) {
        P.RemoteListPos = Index;
        Desk->Mirror->ShowListPosition(Deck, true);
      } else {
        Desk->Decks[Deck]->ShowTrackNumber((Index + 1));
      }
      R.BrowseTime = Stamp();
      P.Opening = 0;
      Desk->Decks[Deck]->SetTitleText((ListLineTitleText(L->Strings(Index))));
      P.Opening = 1;
      R.BrowseShown = 1;
    }
  } catch (const std::exception&) {
    // The selection stays where it was.
  }
}

void TMainForm::GroupBrowse(int32_t Deck, int32_t Step) {
  if (Deck < 0 || Deck > 1 || !BrowseTree) return;
  TDeckView& P = Desk->Decks[Deck]->View();
  try {
    const std::vector<TBrowseTreeItem> Items = BrowseTree->Items();
    if (Items.empty()) return;
    const int32_t Old = BrowseTree->Selected();
    const int32_t I = NextGroupIndex(Items, Old, Step, false);
    if (BrowseExpandedNode >= 0 && BrowseExpandedNode < int32_t(Items.size()) &&
        !IsInSubtree(Items, BrowseExpandedNode, I))
      BrowseTree->SetExpanded(BrowseExpandedNode, false);
    BrowseTree->Select(I);
    if (I != Old) {
      P.Opening = 0;
      Desk->Decks[Deck]->SetTitleText((Items[size_t(I)].Text));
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

void TMainForm::WheelTimerTimer(TObject*) {
  const int32_t Tag = WheelTimer->Tag();
  if (Tag == 0) return;
  GroupBrowse(std::abs(Tag) - 1, Sign(Tag));
}

void TMainForm::ResetRemoteBrowse() {
  BrowseExpandedNode = -1;
  GroupBrowseTime = 0;
}

bool TMainForm::RemoteBrowsePending() { return FileBrowseTime != 0 || GroupBrowseTime != 0; }

void TMainForm::ClearRemoteBrowse(int32_t Deck) {
  FileBrowseTime = 0;
  GroupBrowseTime = 0;
  GroupBrowseActive = 0;
  BrowseExpandedNode = -1;
  if (Deck < 0 || Deck > 1) return;
  TDeckRemoteState& R = Remote[Deck];
  R.BrowseTime = 0;
  if (R.BrowseShown) {
    R.BrowseShown = 0;
    TDeckView& P = Desk->Decks[Deck]->View();
    P.Opening = 0;
    Desk->Decks[Deck]->SetTitleText((Desk->Decks[Deck]->TitleTextAt((P.PosSlider ? P.PosSlider->Position() : 0))));
    ShowCurrentTitle(Deck, false);
    Desk->Decks[Deck]->ShowLoopState(P.PlayPosition);
  }
}
