// The hand-off to the cutter through a double of its modal run: the values taken back
// (cue points, the 5 ms least range), the refusals, a cancelled run changing nothing (not
// even the tempo), and a pad's range edit limiting its fades.
#include "DeckTestSupport.h"
#include "app/dialogs/DialogTestSupport.h"
#include "controls/MMLblEx.h"
#include "dialogs/CutterEdit.h"
#include "dialogs/SampleEditor.h"
#include "main/SamplerPads.h"
#include "rtl/SysUtils.h"

TEST(MainEditorsRules, TakenBackValuesFadesAndRefusals) {
  TCutterOutcome O;
  O.Result = 1;
  O.PlayStart = 1000;
  O.PlayEnd = 1004;
  // Each marker is a position and a flag, 1 for a cue. All four are kept, but the index passes
  // over 500 and 5000 as outside the range and 1003 as no cue, which leaves 1002 at index 1.
  O.Markers = {{500, 1}, {1002, 1}, {1003, 0}, {5000, 1}};
  TCutterEdit E;
  TakeCutterValues(O, E);
  EXPECT_EQ(E.RangeStart, 1000);
  EXPECT_EQ(E.RangeEnd, 1005) << "a range of 4 ms is stored as start + 5";
  EXPECT_EQ(E.Cues.Count, 4);
  EXPECT_EQ(E.Cues.Index, 1) << "the last cue marker inside the range";
  EXPECT_EQ(E.Cues.Positions[3], 5000);
  O.Markers.assign(9, TCutterMarker{2000, 1});
  O.PlayEnd = 3000;
  TakeCutterValues(O, E);
  // At most six cue positions are taken from the nine markers, and the index stays within them.
  EXPECT_EQ(E.Cues.Count, 6);
  EXPECT_EQ(E.Cues.Index, 5);

  // Each fade is cut on its own to half the length: of 3000, a fade of 2000 becomes 1500 even
  // though 2000 + 500 would have fitted.
  int32_t In = 2000, Out = 500;
  LimitSampleFades(3000, In, Out);
  EXPECT_EQ(In, 1500);
  EXPECT_EQ(Out, 500);
  In = 2000, Out = 1800;
  LimitSampleFades(3000, In, Out);
  EXPECT_EQ(Out, 1500);

  // Layer 0 passes except for the .cda track, layer 3 needs a bit rate, layer 2 passes only with
  // Layer2 set, and layer 1 is refused even then.
  struct {
    int32_t Layer, BitRate;
    const char* File;
    bool Layer2, Accepted;
  } Rows[] = {{0, 0, "a.wav", false, true},           {3, 128, "a.mp3", false, true},  {3, 0, "a.mp3", false, false},
              {1, 128, "a.mp1", true, false},         {2, 128, "a.mp2", false, false}, {2, 128, "a.mp2", true, true},
              {0, 0, "D:\\Track01.cda", false, false}};
  for (const auto& R : Rows) EXPECT_EQ(CutterAcceptsTitle(R.Layer, R.BitRate, R.File, R.Layer2), R.Accepted) << R.File;
}

class MainEditors : public maintest::DeckFixture {};

TEST_F(MainEditors, ACancelledRunChangesNothingAndOKTakesEverything) {
  TAudioFileInfo Info;
  InitFileInfo(Info);
  Info.FileName = Title("t.wav", 3);
  Info.BPM = 120;
  Info.Volume = 1000;
  TCutterOutcome O;
  O.Tempo = 128;
  O.Level = 5000;
  O.Pitch = 2.5;
  O.PlayStart = 100;
  O.PlayEnd = 2000;
  // O is captured by reference and returned as a copy, so what the test sets in O between calls
  // decides the next run's outcome.
  Form->Editors->RunCutter = [&](const TCutterEdit& E) {
    EXPECT_EQ(E.Level, Info.Volume);
    return O;
  };
  O.Result = 2;
  EXPECT_FALSE(Form->Editors->OpenInCutter(Info));
  EXPECT_FLOAT_EQ(Info.BPM, 120) << "a cancelled run leaves the tempo";
  EXPECT_EQ(Info.Volume, 1000);
  EXPECT_EQ(Info.PeakLevel, -1) << "no display data were built";
  // Still a cancelled run, but with a peak: this is taken over without a confirmed result.
  O.Peak = 20000;
  EXPECT_FALSE(Form->Editors->OpenInCutter(Info));
  EXPECT_EQ(Info.PeakLevel, 20000) << "the peak found while the data were built is kept";
  O.Peak = -1;
  O.Result = 1;
  EXPECT_TRUE(Form->Editors->OpenInCutter(Info));
  EXPECT_FLOAT_EQ(Info.BPM, 128);
  EXPECT_EQ(Info.Volume, 5000);
  // The pitch is stored in tenths: 2.5 becomes 25.
  EXPECT_EQ(Info.Pitch, 25);
  EXPECT_EQ(Info.StartPos, 100);
  EXPECT_EQ(Info.EndPos, 2000);
  // CutterAcceptsTitle turns layer 1 down, so this false comes with a message.
  Info.Layer = 1;
  Info.BitRate = 128;
  EXPECT_FALSE(Form->Editors->OpenInCutter(Info));
  EXPECT_EQ(Messages.back(), "This filetype is currently not supported in the editor !");
}

TEST_F(MainEditors, APadsShorterRangeLimitsItsFades) {
  TAudioFileInfo I;
  InitFileInfo(I);
  I.FileName = Title("p.wav", 8);
  I.FadeIn = 2000;
  I.FadeOut = 1800;
  I.EntryID = 1;
  // The fades reach the pad inside the list line built from I.
  ASSERT_TRUE(Form->Desk->Pads->LoadSamplerPad(2, FileInfoToListLine(I), false, false));
  TCutterOutcome O;
  O.Result = 1;
  O.PlayStart = 1000;
  O.PlayEnd = 4000;
  O.Level = 100000;
  // Collects the range end that each run is offered, the cancelled one included, to show that the
  // second run starts from the first one's result.
  std::vector<int32_t> GivenEnds;
  Form->Editors->RunCutter = [&](const TCutterEdit& E) {
    GivenEnds.push_back(E.RangeEnd);
    return O;
  };
  Form->Editors->EditSample(2);
  TVIRurerFXChannel* C = Form->Desk->Pads->Pad(2).Channel;
  EXPECT_EQ(C->RangeStart(), 1000);
  EXPECT_EQ(C->RangeLength(), 3000);
  // The range is 3000 long, so both fades are cut to 1500: the first ends at 1500 and the second
  // begins at 3000 - 1500.
  EXPECT_EQ(C->LoopStart(), 1500);
  EXPECT_LE(C->LoopEnd(), 1500);
  EXPECT_EQ(Form->Desk->Pads->Pad(2).Volume, 100000);
  // Cancelled: nothing changes.
  O.Result = 2;
  // A level unlike the stored 100000, so that a value taken from the cancelled run would show.
  O.Level = 7;
  Form->Editors->EditSample(2);
  EXPECT_EQ(Form->Desk->Pads->Pad(2).Volume, 100000);
  EXPECT_EQ(GivenEnds, (std::vector<int32_t>{8000, 4000})) << "the file's end, then the edited range's";
  Form->Services->ClearSamplerPad(2);
}

// A pad edited from the open sample editor: its row shows the fades the shorter range left.
TEST_F(MainEditors, TheOpenSampleEditorShowsTheFadesAShorterRangeLeft) {
  TAudioFileInfo I;
  InitFileInfo(I);
  I.FileName = Title("f.wav", 8);
  I.FadeIn = 2000;
  I.FadeOut = 1800;
  I.EntryID = 1;
  ASSERT_TRUE(Form->Desk->Pads->LoadSamplerPad(2, FileInfoToListLine(I), false, false));
  TCutterOutcome O;
  O.Result = 1;
  O.PlayStart = 1000;
  O.PlayEnd = 2000;
  Form->Editors->RunCutter = [&](const TCutterEdit&) { return O; };
  dialogtest::UseProgramSkins();
  std::vector<std::string> Shown;
  // The steps are queued before OpenSampleEditor is called and run while its window is open; Close
  // at their end lets that call return.
  vcltest::Headless().Post([&] {
    TForm* Editor = nullptr;
    for (int32_t N = 0; N < Form->ComponentCount(); ++N)
      if (auto* E = dynamic_cast<TSampleEditor*>(Form->Components(N))) Editor = E;
    ASSERT_NE(Editor, nullptr);
    auto Caption = [&](const std::string& Name) {
      // The editor's rows count from 1, so pad 2 is row 3.
      auto* L = dynamic_cast<TMMLabelEx*>(Editor->FindComponent(Name + "3"));
      return L ? Trim(L->Caption()) : std::string("?");
    };
    auto Fades = [&] {
      // The two labels join to seconds and tenths: 1800 reads 1.8. The edited range is 1000 long,
      // so each fade drops to 500, shown as 0.5.
      Shown.push_back(Caption("labelFadeInSec") + "." + Caption("labelFadeInMSec") + " " + Caption("labelFadeOutSec") +
                      "." + Caption("labelFadeOutMSec"));
    };
    Fades();
    auto* Edit = dynamic_cast<TControl*>(Editor->FindComponent("btnEdit3"));
    ASSERT_NE(Edit, nullptr);
    Edit->OnClick(Edit);
    Fades();
    Editor->Close();
  });
  Form->Desk->Pads->OpenSampleEditor();
  EXPECT_EQ(Shown, (std::vector<std::string>{"2.0 1.8", "0.5 0.5"}));
  Form->Services->ClearSamplerPad(2);
}
