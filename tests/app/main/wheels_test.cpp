// The remote units' wheels and encoders: their tables, scanning and beat seeking of a
// stopped deck, nudges, minute jumps, pitch steps and browsing lists and group trees.
#include <climits>

#include "DeckTestSupport.h"
#include "controls/MMGroups.h"
#include "lists/MainLists.h"
#include "main/CommandWord.h"
#include "main/MainListsPane.h"
#include "titles/Archive.h"
#include "titles/Id3Extra.h"

namespace {

using maintest::DeckFixture;

// These checks need no deck or window. The JogSeekFrames values show the gears: 30 steps still
// count one frame apiece, 35 count 5 apiece, 45 count 10 and 60 count 20, with the sign of the
// turn kept.
TEST(WheelTables, StepsScaleAsTheWheelsTurn) {
  EXPECT_EQ(JogSeekFrames(60), 1200);
  EXPECT_EQ(JogSeekFrames(-45), -450);
  EXPECT_EQ(JogSeekFrames(35), 175);
  EXPECT_EQ(JogSeekFrames(30), 30);
  struct {
    int32_t Steps;
    double Pitch;
    int32_t Scale;
    double Target;
  } Nudges[] = {{10, 5.9, 2, 12}, {10, 6, 2, 16}, {100, 0, 2, 50}, {-100, 0, 2, -50}, {40, 8, 2, 50}, {1, 0, 2, 1.2}};
  // At pitch 0 and 5.9 the target comes from the steps alone, 1.2 per step at scale 2, so 10 steps
  // at 5.9 give 12 and not 17.9. At pitch 6 the same turn gives 16. Targets stop at 50 in both
  // directions.
  for (auto& N : Nudges)
    EXPECT_DOUBLE_EQ(NudgeTarget(N.Steps, N.Pitch, N.Scale), N.Target) << N.Steps << " " << N.Pitch;
  struct {
    int32_t Steps, Range, Tenths;
  } Pitch[] = {{5, 8, 9}, {5, 24, 36}, {1, 8, 1}, {-2, 8, -1}, {3, 16, 18}, {-3, 8, -9}, {0, 8, 0}, {INT_MIN, 8, -9}};
  // One or two steps give a single tenth whatever their number. From three steps the amount
  // follows the range instead: 9 tenths at 8, 18 at 16, 36 at 24. INT_MIN has to give the same -9
  // as -3 does, although it cannot be negated.
  for (auto& P : Pitch) EXPECT_EQ(PitchEncoderTenths(P.Steps, P.Range), P.Tenths) << P.Steps << " " << P.Range;
  const int32_t Intervals[] = {0, 500, 250, 100, 50, 25, 25};
  // The array starts at index 0 while steps start at 1, hence A - 1. One step has interval 0, and
  // the interval shrinks with harder turns until it stays at 25 from six steps on.
  for (int32_t A = 1; A <= 7; ++A) EXPECT_EQ(GroupBrowseInterval(A), Intervals[A - 1]) << A;
  EXPECT_EQ(GroupBrowseInterval(9), 25) << "a group browse of 9 steps counts as 6";
  // The speed carries no direction: a turn of -3 gives a positive 200. The largest turn is capped
  // at 500.
  EXPECT_EQ(SearchSpeed(-3), 200);
  EXPECT_EQ(SearchSpeed(INT_MAX), 500);
  // The loop factor keeps the sign and grows faster than the turn: 2 steps count once, 5 count
  // double and 45 count twenty times, giving 900.
  EXPECT_EQ(JogLoopFactor(2), 2);
  EXPECT_EQ(JogLoopFactor(-5), -10);
  EXPECT_EQ(JogLoopFactor(45), 900);
  // Slow turns are reduced to a single line, so 3 steps browse 1. Faster ones count fully and then
  // multiply: 6 stays 6, 16 doubles to 32 and 26 becomes 4 * 26 = 104.
  EXPECT_EQ(JogBrowseStep(3), 1);
  EXPECT_EQ(JogBrowseStep(-6), -6);
  EXPECT_EQ(JogBrowseStep(16), 32);
  EXPECT_EQ(JogBrowseStep(26), 104);
  // INT_MIN has no positive counterpart and the gear factors would overflow int32_t on such turns.
  // The nudge must still end at its limit of 50, and the seek must not come out as 0, which would
  // swallow the turn.
  for (int32_t A : {INT_MAX, INT_MIN, INT_MIN + 1}) {
    EXPECT_EQ(std::abs(NudgeTarget(A, 0, 2)), 50);
    EXPECT_NE(JogSeekFrames(A), 0);
  }
}

TEST(WheelTables, GroupTreeSteps) {
  // 0 A (expanded) > 1 A1, 2 A2; 3 B (collapsed) > 4 B1; 5 C.
  std::vector<TBrowseTreeItem> T = {{-1, true, "A"},  {0, false, "A1"}, {0, false, "A2"},
                                    {-1, false, "B"}, {3, false, "B1"}, {-1, false, "C"}};
  // The first field of an item is its parent's index, -1 at the top level. Stepping counts visible
  // items, here 0, 1, 2, 3 and 5, so an index can move by more than the step.
  EXPECT_EQ(NextGroupIndex(T, 0, 1, false), 1);
  EXPECT_EQ(NextGroupIndex(T, 2, 1, false), 3);
  EXPECT_EQ(NextGroupIndex(T, 3, 1, false), 5) << "B1 inside collapsed B is passed over";
  EXPECT_EQ(NextGroupIndex(T, 5, 1, false), 5) << "held at the end";
  EXPECT_EQ(NextGroupIndex(T, 5, 1, true), 0) << "round with wrap";
  EXPECT_EQ(NextGroupIndex(T, 0, -1, true), 5);
  EXPECT_EQ(NextGroupIndex(T, 0, -3, false), 0);
  // Two steps back from C go over B to A2: 5, 3, 2. The hidden B1 does not count as a step.
  EXPECT_EQ(NextGroupIndex(T, 5, -2, false), 2);
  EXPECT_EQ(NextGroupIndex(T, 0, INT_MAX, false), 5);
  // With no items there is no valid index to hold on to, so the result is -1 even though the start
  // index was 0.
  EXPECT_EQ(NextGroupIndex({}, 0, 1, false), -1);
  // The second argument is the top of the subtree, the third the item looked for. From 4 the
  // parents run 4, 3, -1, so both 3 and 4 itself contain it, while 0 is never met.
  EXPECT_TRUE(IsInSubtree(T, 3, 4));
  EXPECT_TRUE(IsInSubtree(T, 4, 4));
  EXPECT_FALSE(IsInSubtree(T, 0, 4));
  // A parent loop in a damaged tree ends.
  std::vector<TBrowseTreeItem> Loop = {{1, true, "x"}, {0, true, "y"}};
  // Items 0 and 1 are each other's parents, and 5 is not in the tree, so the climb from 0 meets
  // neither its goal nor a -1. It has to stop by itself.
  EXPECT_FALSE(IsInSubtree(Loop, 5, 0));
}

class Wheels : public DeckFixture {
 protected:
  // Decks count from 0 here, as in the wheel calls.
  TVIRurerFileChannel* C(int32_t D) { return Form->Desk->Decks[D]->Channel(); }
  // Writes a title of the given length, puts it alone into the deck's list and loads it without
  // starting it. A BPM of 0 leaves the title without a tempo. The ASSERT inside leaves just this
  // helper when it fails, and the calling test goes on.
  void LoadDeck(int32_t D, double Seconds = 20, float BPM = 0) {
    TAudioFileInfo I;
    InitFileInfo(I);
    I.FileName = Title("w" + std::to_string(D) + ".wav", Seconds);
    I.EntryID = 1;
    I.BPM = BPM;
    SetList(D, {FileInfoToListLine(I)});
    ASSERT_TRUE(Form->Services->LoadPlayer(D, 0));
    Run(200);
  }
};

TEST_F(Wheels, JogScansAStoppedDeckAfterFourSteps) {
  LoadDeck(0);
  // The steps arrive one call at a time, so the wheel code has to add them up between calls; no
  // single call reaches the threshold.
  for (int32_t I = 0; I < 3; ++I) Form->RemoteJogWheel(0, 1);
  EXPECT_FALSE(C(0)->SeekMode()) << "three steps do nothing";
  Form->RemoteJogWheel(0, 1);
  EXPECT_TRUE(C(0)->SeekMode());
  EXPECT_EQ(Form->Desk->Decks[0]->View().PlayStartTime, -1);
  Run(300);
  // In seek mode every step moves; 60 steps move 1200 frames.
  const int64_t Before = C(0)->SeekTarget();
  Form->RemoteJogWheel(0, 1);
  // One step is one frame, and a frame is 1152 units of SeekTarget. In these units a second is
  // 176400, so a step is about 6.5 ms.
  EXPECT_EQ(C(0)->SeekTarget() - Before, 1152);
  Run(300);
  // The target is read afresh, so the difference covers just the next turn. Its 1200 frames are
  // about 7.8 seconds, which fit into the 20-second title.
  const int64_t Mid = C(0)->SeekTarget();
  Form->RemoteJogWheel(0, 60);
  EXPECT_EQ(C(0)->SeekTarget() - Mid, 1200 * 1152);
}

TEST_F(Wheels, JogSeeksBeatsWithBeatSeek) {
  LoadDeck(0, 20, 120);
  // Four steps in one call pass the same threshold as four single ones. BeatSeek is still off at
  // this point, so the entry into seek mode is the plain one.
  Form->RemoteJogWheel(0, 4);
  ASSERT_TRUE(C(0)->SeekMode());
  Run(300);
  Form->Wheels->Remote[0].BeatSeek = 1;
  const int64_t Before = C(0)->SeekTarget();
  Form->RemoteJogWheel(0, 1);
  // 4 beats at 120 BPM: two seconds.
  EXPECT_EQ(C(0)->SeekTarget() - Before, 2 * 176400);
}

TEST_F(Wheels, JogIsQuietAfterABrake) {
  LoadDeck(0);
  // Stamps the quiet period by hand instead of running a real brake.
  Form->Desk->Decks[0]->View().JogQuietTime = timeGetTime();
  Run(1000);
  Form->RemoteJogWheel(0, 10);
  EXPECT_FALSE(C(0)->SeekMode()) << "within 1500 ms the deck stays";
  Run(1000);
  // Now 2000 ms have passed since the stamp but 1000 ms since the refused turn. A period counted
  // from the stamp alone would already be over and let this turn through.
  Form->RemoteJogWheel(0, 10);
  EXPECT_FALSE(C(0)->SeekMode()) << "a turn in the quiet period renews it";
  // The second refused turn has renewed the period too, so the wait must exceed 1500 ms once more.
  Run(1600);
  Form->RemoteJogWheel(0, 10);
  EXPECT_TRUE(C(0)->SeekMode());
}

TEST_F(Wheels, JogNudgesAPlayingDeck) {
  LoadDeck(0);
  Form->Desk->Decks[0]->TogglePlay();
  Run(200);
  ASSERT_TRUE(Form->Desk->Decks[0]->Plays());
  // Scale 2 makes the nudges comparable with the NudgeTarget table: 10 steps from pitch 0 lead to
  // 12. The pitch is checked after 1500 ms, not straight after the turn.
  Form->Desk->Decks[0]->View().PitchScale = 2;
  Form->RemoteJogWheel(0, 10);
  Run(1500);
  EXPECT_NEAR(C(0)->Pitch(), 12, 0.01);
  EXPECT_EQ(Form->Desk->Decks[0]->View().BendActive, 1);
  Form->RemoteJogWheel(0, 0);
  EXPECT_NE(Form->Desk->Decks[0]->View().JogTime, 0u);
  // Sets the pitch to 6 directly, which puts the next nudge on the other side of the table's
  // change: 10 steps now lead to 16.
  C(0)->SetPitch(6);
  Form->RemoteJogWheel(0, 10);
  Run(1500);
  EXPECT_NEAR(C(0)->Pitch(), 16, 0.01);
  Form->RemoteJogWheel(0, INT_MAX);
  Run(1500);
  EXPECT_NEAR(C(0)->Pitch(), 50, 0.01);
}

TEST_F(Wheels, SearchWheelScansAndMinuteJumps) {
  // A long title at a low rate keeps the file small.
  const std::string Path = FFolder / "long.wav";
  // 150 seconds at 8000 Hz, 16 bit mono take about 2.4 MB. The length matters below: two whole
  // minutes fit, a third does not.
  ASSERT_EQ(std::system(("sox -n -r 8000 -b 16 -c 1 " + Path + " synth 150 sine 300 vol 0.3 2>/dev/null").c_str()), 0);
  SetList(1, {Line(Path)});
  ASSERT_TRUE(Form->Services->LoadPlayer(1, 0));
  Run(200);
  TDeckView& P = Form->Desk->Decks[1]->View();
  // A gentle turn scans.
  Form->RemoteSearchWheel(1, -3);
  EXPECT_TRUE(C(1)->SeekMode());
  Form->RemoteSearchWheel(1, 0);
  Run(300);
  // A hard turn jumps a minute and plays.
  Form->RemoteSearchWheel(1, 6);
  Run(200);
  EXPECT_TRUE(Form->Desk->Decks[1]->Plays());
  // The position is in milliseconds. The jump goes from the start to 60000, and as the deck plays
  // during the 200 ms wait, the check allows a second beyond it.
  EXPECT_GE(P.PosSlider->Position(), 60000);
  EXPECT_LT(P.PosSlider->Position(), 61000);
  EXPECT_NE(Form->Wheels->Remote[1].MinuteJumpTime, 0u);
  EXPECT_EQ(Form->Wheels->Remote[1].MinuteJumpDir, 1);
  EXPECT_TRUE(Form->Wheels->JumpMinute(1, 1));
  Run(100);
  EXPECT_GE(P.PosSlider->Position(), 120000);
  // Beyond the end: ten seconds before it.
  EXPECT_TRUE(Form->Wheels->JumpMinute(1, 1));
  // 120 s plus a minute is past the 150 s title, so the target becomes 150 - 10 = 140 s. No Run
  // lies between the jump and the check, as playing would move the slider.
  EXPECT_EQ(P.PosSlider->Position(), 140000);
  P.PosSlider->SetPosition(145000);
  EXPECT_FALSE(Form->Wheels->JumpMinute(1, 1)) << "ten seconds before the end lies before the position";
  EXPECT_EQ(P.PosSlider->Position(), 145000);
  // Five minutes back from 145 s would be negative; the jump is held at 0 and still counts as
  // done.
  EXPECT_TRUE(Form->Wheels->JumpMinute(1, -5));
  EXPECT_EQ(P.PosSlider->Position(), 0);
  // At rest the run ends.
  Form->RemoteSearchWheel(1, 0);
  EXPECT_EQ(Form->Wheels->Remote[1].MinuteJumpTime, 0u);
}

TEST_F(Wheels, PitchEncoderMovesTheSlider) {
  TDeckView& P = Form->Desk->Decks[0]->View();
  P.PitchScale = 2;
  Form->SetPitchRange(0);
  P.PitchSlider->SetPosition(0);
  Form->RemotePitchEncoder(0, 5);
  // The slider runs against the pitch: raising it by 9 tenths moves the slider down to -9. At
  // scale 6 the same number of steps is worth 36 tenths, and turning back moves the slider up.
  EXPECT_EQ(P.PitchSlider->Position(), -9) << "+0.9 %";
  P.PitchScale = 6;
  Form->SetPitchRange(0);
  P.PitchSlider->SetPosition(0);
  Form->RemotePitchEncoder(0, -5);
  EXPECT_EQ(P.PitchSlider->Position(), 36);
  // These calls have no expectation of their own; they must merely return for an extreme turn and
  // for deck numbers 2 and -1.
  Form->RemotePitchEncoder(0, INT_MIN);
  Form->RemotePitchEncoder(2, 5);
  Form->RemotePitchEncoder(-1, 5);
}

TEST_F(Wheels, TrackEncoderBrowsesTheDeckList) {
  SetList(0, {Line("/x/a.wav"), Line("/x/b.wav"), Line("/x/c.wav")});
  Form->SelectListItem(0, 0);
  Form->RemoteTrackEncoder(0, 1);
  EXPECT_EQ(Form->ListSelectedIndex(0), 1);
  // The list index counts from 0 and the shown track number from 1.
  EXPECT_EQ(Form->Desk->Decks[0]->ShownTrackNumber(), 2);
  EXPECT_EQ(Form->Wheels->Remote[0].BrowseShown, 1);
  EXPECT_EQ(Form->Wheels->Remote[0].LoadKeyTurned, 1);
  // Adding INT_MAX to the selected index 1 would overflow, so the step has to be limited before or
  // without the plain sum.
  Form->RemoteTrackEncoder(0, INT_MAX);
  EXPECT_EQ(Form->ListSelectedIndex(0), 2) << "held at the end";
  Form->RemoteTrackEncoder(0, INT_MIN);
  EXPECT_EQ(Form->ListSelectedIndex(0), 0);
}

TEST_F(Wheels, TrackEncoderWithTheLoadKeyStepsTheTrackListAndWraps) {
  LoadDeck(0);
  TStringList Titles;
  for (const char* T : {"One", "Two", "Three"}) Titles.Add(Line(std::string("/x/") + T + ".wav"));
  PTrackListBlock B = BuildTrackListBlock(&Titles, {150, 150 + 75 * 5, 150 + 75 * 10});
  ASSERT_TRUE(B);
  Form->Desk->Decks[0]->View().TrackList = *B;
  // Holds the load key down. Until the matching CommandUp below, the encoder moves CueSelect
  // through the deck's track list.
  Form->Desk->Commands->Execute((MakeCommand(CommandDown, 17, 1022)));
  std::vector<int32_t> Seen;
  for (int32_t A : {1, 1, 1, -1, -1}) {
    Form->RemoteTrackEncoder(0, A);
    Seen.push_back(Form->Wheels->Remote[0].CueSelect);
  }
  // The position lies in track 1 (index 1 of the list entries, 0 before the first).
  ASSERT_GE(Form->Wheels->Remote[0].CueSelect, 0);
  for (size_t I = 1; I < Seen.size(); ++I) EXPECT_NE(Seen[I], Seen[I - 1]);
  // Set by hand so that the wrap is tested from a known entry, wherever the five steps above
  // ended.
  Form->Wheels->Remote[0].CueSelect = 0;
  Form->RemoteTrackEncoder(0, -1);
  const int32_t Last = Form->Wheels->Remote[0].CueSelect;
  EXPECT_GT(Last, 0) << "below 0 wraps to the last entry";
  Form->RemoteTrackEncoder(0, 1);
  EXPECT_EQ(Form->Wheels->Remote[0].CueSelect, 0) << "past the last wraps to 0";
  // Releasing the key jumps there.
  Form->RemoteTrackEncoder(0, 1);
  // The time must be read before the key goes up, because the release sets CueSelect back to -1.
  const int32_t Want = Form->WindowCommands->CueListEntryTime(0, Form->Wheels->Remote[0].CueSelect);
  Form->Desk->Commands->Execute((MakeCommand(CommandUp, 17, 1022)));
  Run(200);
  EXPECT_EQ(Form->Desk->Decks[0]->View().PosSlider->Position(), Want);
  EXPECT_EQ(Form->Wheels->Remote[0].CueSelect, -1);
}

TEST_F(Wheels, BrowsingTheFileListAndTheShownGroupTree) {
  // The window's own group tree: ROCK with CLASSIC inside it, JAZZ and POP.
  TMainLists& L = Form->ListsPane->Lists();
  // The returned values are the tree indices used below. JAZZ is added after group 1 yet gets 3,
  // since CLASSIC inside ROCK already holds 2.
  ASSERT_EQ(L.AddGroup(liGroupList, 0, "rock"), 1);
  ASSERT_EQ(L.AddSubGroup(liGroupList, 1, "classic"), 2);
  ASSERT_EQ(L.AddGroup(liGroupList, 1, "jazz"), 3);
  ASSERT_EQ(L.AddGroup(liGroupList, 3, "pop"), 4);
  Form->Wheels->SetWheelMode(0, 2);
  TMMGroupList* Tree = Form->ListsPane->Tree(liGroupList);
  ASSERT_TRUE(Tree->Visible()) << "browsing shows the archive groups";
  Tree->SetSelectedItem(1);
  SetList(3, {Line("/x/a.wav"), Line("/x/b.wav")});
  Form->SelectListItem(3, 0);
  Form->RemoteJogWheel(0, 3);
  EXPECT_EQ(Form->ListSelectedIndex(3), 1);
  EXPECT_NE(Form->Wheels->FileBrowseTime, 0u);
  // The search wheel: one step at a time, harder turns through the timer.
  Form->RemoteSearchWheel(0, 1);
  EXPECT_EQ(Tree->SelectedItem(), 2);
  EXPECT_EQ(Form->Desk->Decks[0]->TitleText(), "CLASSIC");
  Form->RemoteSearchWheel(0, 9);
  EXPECT_TRUE(Form->Wheels->WheelTimer->Enabled());
  // Nine steps use the same 25 ms as six, as in the GroupBrowseInterval table.
  EXPECT_EQ(Form->Wheels->WheelTimer->Interval(), 25u);
  Run(60, 5);
  EXPECT_EQ(Tree->SelectedItem(), 4) << "held at the end";
  Form->RemoteSearchWheel(0, 0);
  EXPECT_FALSE(Form->Wheels->WheelTimer->Enabled());
  // An item outside the expanded node collapses it.
  Form->Wheels->BrowseExpandedNode = 0;
  Tree->SetSelectedItem(1);
  Form->RemoteSearchWheel(0, 1);
  EXPECT_TRUE(Tree->Items(1)->Expanded()) << "CLASSIC is inside ROCK";
  Form->RemoteSearchWheel(0, 1);
  // The step from CLASSIC to JAZZ leaves ROCK's subtree, so ROCK is closed behind the browse.
  EXPECT_FALSE(Tree->Items(1)->Expanded());
  EXPECT_EQ(Tree->SelectedItem(), 3);
  // The play-list folders when the other browse key is pressed.
  Form->Wheels->SetWheelMode(0, 3);
  EXPECT_TRUE(Form->ListsPane->Tree(liPlayLists)->Visible());
  EXPECT_FALSE(Tree->Visible());
}

// The mixer taking the explorer's place in the short window ends a group browse: the
// wheels go back to mode 1 and the deck shows its title again, not the browsed group.
TEST_F(Wheels, APanelInTheExplorersPlaceEndsTheBrowse) {
  Form->TallWindow = false;  // a layout whose explorer and mixer share the lower place
  Form->Panels->ShowMixer(false);
  ASSERT_TRUE(dynamic_cast<TControl*>(Form->FindComponent("ExplorerPanel"))->Visible());
  LoadDeck(0);
  // Kept before browsing, because the browse writes group names over the deck's title.
  const std::string Shown = Form->Desk->Decks[0]->TitleText();
  TMainLists& L = Form->ListsPane->Lists();
  ASSERT_EQ(L.AddGroup(liGroupList, 0, "rock"), 1);
  ASSERT_EQ(L.AddGroup(liGroupList, 1, "jazz"), 2);
  Form->Wheels->SetWheelMode(0, 2);
  Form->ListsPane->Tree(liGroupList)->SetSelectedItem(1);
  Form->RemoteSearchWheel(0, 1);
  ASSERT_EQ(Form->Desk->Decks[0]->TitleText(), "JAZZ");
  Form->Panels->btnMixerClick(Form->FindComponent("btnMixer"));
  EXPECT_TRUE(dynamic_cast<TControl*>(Form->FindComponent("MixerClientPanel"))->Visible());
  EXPECT_FALSE(dynamic_cast<TControl*>(Form->FindComponent("ExplorerPanel"))->Visible());
  EXPECT_EQ(Form->Desk->Decks[0]->View().WheelMode, 1);
  EXPECT_EQ(Form->Desk->Decks[0]->TitleText(), Shown) << "the browse ended with the mode";
  EXPECT_FALSE(Form->Wheels->RemoteBrowsePending());
}

}  // namespace
