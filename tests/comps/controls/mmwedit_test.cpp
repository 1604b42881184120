// The wave editor: loading and its two errors, the view the wave gives it, selections
// and the active range, and the picture probed pixel by pixel against the samples: the
// columns of both kinds in mono and stereo, the colours at the active range's edges and
// in cut regions, the separator, an envelope at half gain, the empty editor, a wide one.
#include <gtest/gtest.h>

#include "WaveEditorSupport.h"

namespace {

using namespace wetest;

// Checks the wave editor's state after loading and its drawing against the samples read back from
// the same file. Tests write a tone, load it, set ranges, cuts or an envelope, and take a picture;
// the helpers then work out from the samples which rows a column must fill and probe those pixels.
// The locator, the corral locator and the mid line are switched off where they could draw over the
// probed wave. Later tests hook the drawing and build events to raise, cancel, load or delete in
// the middle of the editor's work, and then check that the editors still work.
class WaveEditor : public EditorFixture {
 protected:
  // Every column's stroke covers the rows between its two extremes, in its colour.
  void ExpectColumns(const mmwindows::TImage& I, const TPcm& P, bool Stereo, uint32_t Colour, int32_t From,
                     int32_t To) {
    // Columns count from the inner rectangle's left edge, so R.left is added for each probe.
    TRect R;
    Ed->GetInnerRect(R);
    for (int32_t Channel = 0; Channel < (Stereo ? 2 : 1); ++Channel) {
      const auto B = Band(Channel, Stereo);
      int32_t Checked = 0;
      for (int32_t Col = From; Col < To; ++Col) {
        const TExtremes E = ColumnExtremes(P, Col, Channel);
        const int32_t Y1 = RowOf(B, E.First), Y2 = RowOf(B, E.Second);
        // The larger of the two rows is left out, and a column whose extremes share a row adds no
        // check. A wrong pixel ends this helper, not the test that called it.
        for (int32_t Y = std::min(Y1, Y2); Y < std::max(Y1, Y2); ++Y, ++Checked)
          ASSERT_EQ(At(I, Ed, R.left + Col, Y), Colour) << "channel " << Channel << " column " << Col << " row " << Y;
      }
      // Guards against passing on nothing: the strokes must average more than two rows a column,
      // so a nearly silent wave fails here.
      EXPECT_GT(Checked, (To - From) * 2);
    }
  }
};

TEST_F(WaveEditor, AFileShorterThanTheScreenIsRefusedAndLoadingSetsTheView) {
  WriteTone(Dir("short.wav"), 1000, 1);
  try {
    Load(Dir("short.wav"));
    // FAIL returns from the test and throws nothing, so the catch below cannot swallow it.
    FAIL();
  } catch (const EMMWaveEditError& E) {
    EXPECT_EQ(E.Message(), "File must contain at least " + std::to_string(GetSystemMetrics(SM_CXSCREEN)) + " Samples");
  }
  // A refused file leaves the editor with nothing to display although the wave still holds it. A
  // cancelled build, tested further down, empties the wave as well.
  EXPECT_EQ(Ed->DisplayFile(), "");
  EXPECT_FALSE(Ed->Wave()->IsEmpty()) << "the wave keeps the file";

  WriteTone(Dir("song.wav"), 16000, 2);
  TObjectPtr<TMMEnhancedWave> Source(new TMMEnhancedWave);
  Source->SetFileName(Dir("song.wav"));
  Source->SetPlayEnd(12000);
  Source->SetPlayStart(2000);
  Source->SetPosition(3000);
  Ed->SetWave(Source.get());
  EXPECT_EQ(Ed->DisplayFile(), Dir("song.wav"));
  EXPECT_EQ(Ed->RangeMaxX(), 16000);
  EXPECT_EQ(Ed->DispMaxX(), 16000);
  EXPECT_EQ(Ed->DispMinX(), 0);
  EXPECT_EQ(Ed->MarkerA(), 2000);
  EXPECT_EQ(Ed->Locator(), 5000) << "play start + position";
  EXPECT_EQ(Ed->MarkerB(), 12000);
  EXPECT_EQ(Ed->ActiveStart(), 2000);
  EXPECT_EQ(Ed->ActiveEnd(), 12000);
  EXPECT_TRUE(FileExists(GetDisplayDataFileName(Ed->DisplayFile())));
  // The name is derived from DisplayFile, which is empty after the next step, so it has to be kept
  // now.
  const std::string Data = GetDisplayDataFileName(Ed->DisplayFile());
  Ed->Wave()->SetFileName("");
  EXPECT_EQ(Ed->DisplayFile(), "");
  EXPECT_EQ(Ed->MarkerA(), -1);
  EXPECT_FALSE(FileExists(Data)) << "DeleteDisplayFile";
}

TEST_F(WaveEditor, SelectionsAndTheActiveRangeKeepTheirRules) {
  WriteTone(Dir("song.wav"), 16000, 1);
  Load(Dir("song.wav"));
  // Equal ends are no selection: both become -1 instead of marking an empty range at 3000.
  Ed->SetSelection(3000, 3000, true);
  EXPECT_EQ(Ed->SelStart(), -1);
  EXPECT_EQ(Ed->SelEnd(), -1);
  Ed->SetMarkerA(1000);
  Ed->SetMarkerB(9000);
  Ed->SetSelection(0, Ed->RangeMaxX(), true);
  EXPECT_EQ(Ed->SelStart(), 1000) << "corralled between A and B";
  EXPECT_EQ(Ed->SelEnd(), 9000);
  // The ends may come in either order; 7000 and 2000 are stored with 2000 as the start.
  Ed->SetSelection(7000, 2000, false);
  EXPECT_EQ(Ed->SelStart(), 2000);
  // An end past the wave is limited to 16000, while a start of -1 is kept as it is.
  Ed->SetActiveRange(-1, 99999, false);
  EXPECT_EQ(Ed->ActiveStart(), -1);
  EXPECT_EQ(Ed->ActiveEnd(), 16000);
}

TEST_F(WaveEditor, AnEmptyEditorDrawsBackgroundGridAndMidLine) {
  Ed->SetDrawGridX(true);
  Ed->SetGridColor(clYellow);
  Ed->SetUseLocator(false);
  auto I = Picture();
  TRect R;
  Ed->GetInnerRect(R);
  // The mid line's row, half the inner height below the top.
  const int32_t Mid = R.top + (R.bottom - R.top) / 2;
  int32_t Grid = 0, MidDots = 0, Other = 0;
  for (int32_t X = R.left; X < R.right; ++X)
    for (int32_t Y = R.top; Y < R.bottom; ++Y) {
      // Probed values have red in the high byte, so clYellow reads as 0xFFFF00.
      const uint32_t P = At(I, Ed, X, Y);
      if (Y == Mid && (X - R.left) % 3 == 0) {
        // A grid line may cross the mid line, so a dot counts in grey or in the grid's colour.
        // With 600 columns, the offsets 0, 3, 6 and so on up to 597 give 200 dots.
        MidDots += P == 0x808080 || P == 0xFFFF00;
      } else if (P == 0xFFFF00) {
        ++Grid;
      } else if (P != 0) {
        // Whatever is neither a dot, the grid nor black lands here, including stray pixels between
        // the dots of the mid row.
        ++Other;
      }
    }
  EXPECT_GT(Grid, 100);
  EXPECT_EQ(MidDots, 200) << "every third pixel of the row";
  EXPECT_EQ(Other, 0);
}

TEST_F(WaveEditor, TheColumnsAreTheSamplesExtremesInBothKinds) {
  for (int32_t Channels : {1, 2}) {
    SCOPED_TRACE(std::to_string(Channels) + " channels");
    const std::string Name = Dir("tone" + std::to_string(Channels) + ".wav");
    WriteTone(Name, 16000, Channels);
    Ed->SetDrawMidLine(false);
    Ed->SetUseLocator(false);
    Ed->SetCorralLocator(false);
    Load(Name);
    // The whole wave is made active, so one colour holds for all columns.
    Ed->SetActiveRange(0, 16000, true);
    const TPcm P = ReadRiff(Name);
    auto I = Picture();
    ExpectColumns(I, P, Channels == 2, vcltest::Rgb(clAqua), 2, 598);
    TRect R;
    Ed->GetInnerRect(R);
    if (Channels == 2) {
      const int32_t H = Band(0, true).H;
      EXPECT_EQ(At(I, Ed, 300, R.top + H), vcltest::Rgb(clBtnHighlight)) << "the separator";
      EXPECT_EQ(At(I, Ed, 300, R.top + H + 1), vcltest::Rgb(clBtnFace));
      EXPECT_EQ(At(I, Ed, 300, R.top + H + 2), vcltest::Rgb(clBtnShadow));
    }
    // Spikes: from the base up by the larger magnitude.
    Ed->SetKind(ekSpikes);
    I = Picture();
    for (int32_t Channel = 0; Channel < Channels; ++Channel) {
      const auto B = Band(Channel, Channels == 2);
      for (int32_t Col = 2; Col < 598; Col += 7) {
        const TExtremes E = ColumnExtremes(P, Col, Channel);
        // Widened before abs, so a sample of -32768 gives 32768 instead of overflowing 16 bits.
        const int32_t Mag = std::max(std::abs(int32_t(E.First)), std::abs(int32_t(E.Second)));
        // Full scale fills the band. With a band 100 rows high, a magnitude of 16384 gives 16384 *
        // 100 / 32767 = 50.
        const int32_t Hp = int32_t(int64_t(Mag) * B.H / 32767);
        // The upper or single channel stands on the bottom of its own band, the lower one on the
        // bottom of the inner rectangle.
        const int32_t Bottom = Channel == 0 ? B.Top + B.H : R.bottom;
        // A spike covers Hp + 1 rows, so silence still leaves one pixel on the base. With Bottom
        // 100 and Hp 50, rows 49 to 99 are coloured and row 48 is background.
        EXPECT_EQ(At(I, Ed, R.left + Col, Bottom - Hp - 1), vcltest::Rgb(clAqua)) << Col;
        EXPECT_EQ(At(I, Ed, R.left + Col, Bottom - 1), vcltest::Rgb(clAqua)) << Col;
        // Without this test a tall spike would send the probe above its band, into the separator
        // or the frame.
        if (Bottom - Hp - 2 >= B.Top) {
          EXPECT_EQ(At(I, Ed, R.left + Col, Bottom - Hp - 2), 0u) << Col;
        }
      }
    }
    // Back to lines and no file, so the stereo pass starts as the mono one did.
    Ed->SetKind(ekLines);
    Ed->Wave()->SetFileName("");
  }
}

TEST_F(WaveEditor, ColoursFollowTheActiveRangeAndTheCutRegions) {
  WriteTone(Dir("tone.wav"), 16000, 1);
  Ed->SetDrawMidLine(false);
  Ed->SetUseLocator(false);
  Ed->SetCorralLocator(false);
  TMMCutList Cuts;
  Load(Dir("tone.wav"));
  Ed->Wave()->SetCutList(&Cuts);
  Cuts.AddCut(TCutRegion{8000, 0, 1600, 0, 0});
  Ed->SetActiveRange(4000, 12000, true);
  const TPcm P = ReadRiff(Dir("tone.wav"));
  auto I = Picture();
  TRect R;
  Ed->GetInnerRect(R);
  // At about 27 samples a column, the active range runs from about column 150 to 450 and the cut
  // from about 300 to 360. The column checks leave small gaps at these borders, where rounding or
  // the region's outline decides the colour.
  const int32_t A = Ed->PosToPixel(4000) - R.left, B = Ed->PosToPixel(12000) - R.left;
  const int32_t C1 = Ed->PosToPixel(8000) - R.left, C2 = Ed->PosToPixel(9600) - R.left;
  ExpectColumns(I, P, false, vcltest::Rgb(clTeal), 2, A);
  ExpectColumns(I, P, false, vcltest::Rgb(clAqua), A + 1, C1 - 1);
  ExpectColumns(I, P, false, vcltest::Rgb(clTeal), C1 + 2, C2 - 1);  // inside the cut: inactive
  ExpectColumns(I, P, false, vcltest::Rgb(clAqua), C2 + 1, B);
  ExpectColumns(I, P, false, vcltest::Rgb(clTeal), B + 1, 598);
  // The region: its fill behind the wave, its dashed outline in front.
  int32_t Fill = 0;
  // Counts black pixels in a column five to the right of the cut's left edge, clear of the
  // outline's vertical side.
  for (int32_t Y = R.top; Y < R.bottom; ++Y) Fill += At(I, Ed, R.left + C1 + 5, Y) == 0;
  EXPECT_GT(Fill, 20) << "RegionColor (black) where the wave is not";
  EXPECT_EQ(At(I, Ed, R.left + C1, R.top), 0xC0C0C0u) << "RegionBorder dashes on the top row";
  EXPECT_EQ(At(I, Ed, R.left + C1 + 1, R.top), 0xC0C0C0u);
  EXPECT_EQ(At(I, Ed, R.left + C1 + 5, R.top), 0u);
  // At the active range's left edge: the first column of the upper channel counts as
  // inside when the range starts there.
  Ed->Wave()->SetCutList(nullptr);
  Ed->SetActiveRange(0, 16000, true);
  I = Picture();
  const TExtremes E0 = ColumnExtremes(P, 0, 0);
  const auto Bd = Band(0, false);
  // Probes the topmost pixel of column 0, the row of whichever extreme lies higher.
  EXPECT_EQ(At(I, Ed, R.left, std::min(RowOf(Bd, E0.First), RowOf(Bd, E0.Second))), vcltest::Rgb(clAqua));
}

TEST_F(WaveEditor, AnEnvelopeAtHalfGainHalvesTheWave) {
  WriteTone(Dir("tone.wav"), 16000, 1);
  Ed->SetDrawMidLine(false);
  Ed->SetUseLocator(false);
  Ed->SetCorralLocator(false);
  Load(Dir("tone.wav"));
  Ed->SetActiveRange(0, 16000, true);
  TObjectPtr<TMMEnvelope> Env(new TMMEnvelope(nullptr));
  Ed->SetEnvelope(Env.get());
  EXPECT_EQ(Env->RangeMaxX(), 16000);
  // Y is written straight into the points, so the envelope has to be told of the change afterwards
  // for the editor to follow it.
  for (int32_t I = 0; I < Env->PointCount(); ++I) Env->Points()->GetPoint(I)->Y = 8192;
  Env->NotifyChange();
  auto Pic = Picture();
  const TPcm P = ReadRiff(Dir("tone.wav"));
  const auto B = Band(0, false);
  TRect R;
  Ed->GetInnerRect(R);
  // Each column's half-height stroke is there; nothing of the wave reaches above the
  // highest half-height row.
  int32_t Highest = R.bottom;
  for (int32_t Col = 2; Col < 598; ++Col) {
    const TExtremes E = ColumnExtremes(P, Col, 0);
    // Halving rounds towards zero, so 16001 and -16001 become 8000 and -8000.
    const int32_t Y1 = RowOf(B, E.First / 2), Y2 = RowOf(B, E.Second / 2);
    // Rows count downwards, so the smallest row is the highest point that the halved wave reaches.
    Highest = std::min({Highest, Y1, Y2});
    // Extremes that fall on the same row leave no stroke to probe.
    if (Y1 != Y2) {
      EXPECT_EQ(At(Pic, Ed, R.left + Col, std::min(Y1, Y2)), vcltest::Rgb(clAqua)) << Col;
    }
  }
  for (int32_t Col = 0; Col < 600; ++Col)
    for (int32_t Y = R.top; Y < Highest; ++Y) ASSERT_NE(At(Pic, Ed, R.left + Col, Y), vcltest::Rgb(clAqua)) << Col;
  // Zero lies halfway down and half the amplitude covers half of the upper part. An inner height
  // of 100 would give about row 25, with 6 rows of tolerance.
  EXPECT_NEAR(Highest - R.top, (R.bottom - R.top) / 4, 6) << "a tone of nearly full scale reaches a quarter down";
  Env.reset();
  EXPECT_EQ(Ed->Envelope(), nullptr) << "a freed envelope is forgotten";
}

struct TBevelDrawer {
  bool Raise = false;
  int32_t Calls = 0;
  void Draw(TObject*, TMMDIBCanvas* DIB, const TRect& R) {
    ++Calls;
    // Thrown after the call is counted and before anything is drawn.
    if (Raise) throw Exception("bevel failed");
    DIB->SetDrawColor(clFuchsia);
    DIB->DIBFillRect(R);
  }
};

TEST_F(WaveEditor, TheSeparatorCanBeDrawnByItsOwnerAndARaisingHandlerFreesTheLock) {
  WriteTone(Dir("tone.wav"), 16000, 2);
  Load(Dir("tone.wav"));
  TBevelDrawer D;
  Ed->OnDrawBevel = TMMDrawBevelEvent(&D, &TBevelDrawer::Draw);
  auto I = Picture();
  TRect R;
  Ed->GetInnerRect(R);
  const int32_t H = Band(0, true).H;
  Ed->Repaint();
  I = Picture();
  EXPECT_GT(D.Calls, 0);
  // Without the handler, this row and the next have the button highlight and face colours.
  EXPECT_EQ(At(I, Ed, 300, R.top + H), 0xFF00FFu);
  EXPECT_EQ(At(I, Ed, 300, R.top + H + 1), 0xFF00FFu);
  D.Raise = true;
  // The handler's exception must reach the caller of Redraw, and the drawing lock must be released
  // on the way out.
  EXPECT_THROW(Ed->Redraw(), Exception);
  EXPECT_TRUE(ctltest::DrawingLockFree());
  // D is a local that still raises, so the editor must drop it before later paints.
  Ed->OnDrawBevel = nullptr;
}

struct TBuildWatch {
  int32_t CancelAt = -1, Calls = 0;
  std::function<void()> During;
  void Progress(TObject*, int32_t, bool& Cancel) {
    // Calls starts at 0 and is raised before the comparison, so the first report is number 1 and a
    // CancelAt of -1 cancels nothing.
    if (++Calls == CancelAt) Cancel = true;
    // Acts on the third report, when the build is under way. Calls is not reset between builds, so
    // During runs at most once for each watch.
    if (During && Calls == 3) During();
  }
};

TEST_F(WaveEditor, ACancelledBuildLeavesAnEmptyUsableEditor) {
  WriteTone(Dir("tone.wav"), 40000, 2);
  TBuildWatch W;
  W.CancelAt = 5;
  Ed->OnGenerate = TMMGenerateEvent(&W, &TBuildWatch::Progress);
  try {
    Load(Dir("tone.wav"));
    FAIL();
  } catch (const EMMWaveEditError& E) {
    EXPECT_EQ(E.Message(), "Unable to create Display Data");
  }
  EXPECT_TRUE(Ed->Wave()->IsEmpty()) << "the wave freed its file";
  EXPECT_EQ(Ed->DisplayFile(), "");
  EXPECT_EQ(Ed->MarkerB(), -1);
  // No display data for the file may be left behind, or the retry could pick up a half-built set.
  EXPECT_EQ(FindDisplayData(Dir("tone.wav")), nullptr);
  // The watch stays hooked and goes on counting, but can no longer cancel, so loading the same
  // file again must succeed.
  W.CancelAt = -1;
  Load(Dir("tone.wav"));
  EXPECT_EQ(Ed->DisplayFile(), Dir("tone.wav"));
}

TEST_F(WaveEditor, EditorsGoingOrLoadingTheSameFileDuringABuild) {
  WriteTone(Dir("tone.wav"), 40000, 2);
  auto* Second = new TMMWaveEditor(Form);
  Second->SetParent(Form);
  Second->SetBounds(10, 150, 402, 80);
  TBuildWatch W;
  // Runs inside Ed's build, so Second's wave gets its file while the other editor is still
  // loading.
  W.During = [&] { Second->Wave()->SetFileName(Dir("tone.wav")); };
  Ed->OnGenerate = TMMGenerateEvent(&W, &TBuildWatch::Progress);
  Load(Dir("tone.wav"));
  EXPECT_EQ(Ed->DisplayFile(), Dir("tone.wav"));
  EXPECT_EQ(Second->DisplayFile(), "") << "a change while another editor loads is ignored";
  // Second ignored the earlier change, so the name is cleared and set again now that no build is
  // running.
  Second->Wave()->SetFileName("");
  Second->Wave()->SetFileName(Dir("tone.wav"));
  EXPECT_EQ(Second->DisplayFile(), Dir("tone.wav"));
  // An editor freed while its build reports progress: the build stops, nothing faults.
  WriteTone(Dir("other.wav"), 40000, 2);
  TBuildWatch Gone;
  // Second is deleted from within its own build, while the SetFileName call below is still active.
  // The pointer must not be used after that call.
  Gone.During = [&] { delete Second; };
  Second->OnGenerate = TMMGenerateEvent(&Gone, &TBuildWatch::Progress);
  Second->Wave()->SetFileName(Dir("other.wav"));
  EXPECT_EQ(Gone.Calls, 3) << "cancelled at once";
  EXPECT_EQ(FindDisplayData(Dir("other.wav")), nullptr);
  // Ed still reports to W, whose During uses the deleted Second. Its count is already past 3, so
  // that step does not run again; resetting W.Calls here would break this.
  Load(Dir("other.wav"));
  EXPECT_EQ(Ed->DisplayFile(), Dir("other.wav"));
}

TEST_F(WaveEditor, AnEditorWiderThanTheOldColumnBufferDraws) {
  WriteTone(Dir("tone.wav"), 44100 * 3, 2, 44100);
  Form->SetBounds(0, 0, 3100, 200);
  // About 3000 columns share 132300 samples, some 44 each. The form is widened first so that the
  // editor fits in it.
  Ed->SetBounds(0, 0, 3002, 150);
  Load(Dir("tone.wav"));
  const TPcm P = ReadRiff(Dir("tone.wav"));
  auto I = Picture();
  TRect R;
  Ed->GetInnerRect(R);
  EXPECT_TRUE(Ed->DirectData()) << "finer than the finest level";
  // One column near each end and one in the middle, each probed at the top of its stroke in the
  // upper channel.
  for (int32_t Col : {5, 1500, 2990}) {
    const TExtremes E = ColumnExtremes(P, Col, 0);
    const auto B = Band(0, true);
    EXPECT_EQ(At(I, Ed, R.left + Col, std::min(RowOf(B, E.First), RowOf(B, E.Second))), vcltest::Rgb(clAqua)) << Col;
  }
}

}  // namespace
