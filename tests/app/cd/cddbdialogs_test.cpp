// The CD database lookup's windows: the progress window's caption, gauge and Abort, and
// the match chooser's columns under the header sections, its resize, press and Cancel.
#include <gtest/gtest.h>

#include "app/cd/CDDBDialogProbes.h"
#include "base/Clock.h"
#include "cd/CDDBPro.h"
#include "cd/CDDBSel.h"
#include "cd/MMCDDB.h"
#include "controls/MMGauge.h"
#include "platform/vcl/VclTestSupport.h"

namespace {

using vcltest::Input;
using vcltest::Pump;
using Kind = mmpresent::TEventKind;

// These tests drive the lookup's progress window and match chooser with simulated input and
// compare state and drawn pixels. The windows find the client through a global that each test
// sets, and a modal dialog is operated by a script run from Application->OnIdle, since ShowModal
// returns only once a click has ended it. Client and script are locals of the test body, so
// TearDown clears both globals before it pumps messages again.
class CDDBDialogs : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(vcltest::StartPresentationOnce("headless")); }
  void TearDown() override {
    Application->OnIdle = nullptr;
    SetCDDBClient(nullptr);
    Pump();
  }
};

using cddbprobe::InForm;

TEST_F(CDDBDialogs, ProgressNamesTheServerRunsTheGaugeAndAbortsTheClient) {
  TVirtualClock clock;
  TMMCDDB client(nullptr);
  client.SetServer("cddb.example.org");
  SetCDDBClient(&client);
  // The form gets no client passed in: it takes the server name from the one set just above, so
  // that call has to come first.
  auto* form = new TCDDBProgress(nullptr);
  EXPECT_EQ(CDDBProgress, form);
  EXPECT_EQ(form->Caption(), "Connecting to  cddb.example.org");
  EXPECT_EQ(form->btnCancel->Caption(), "Abort");
  EXPECT_FALSE(form->Gauge->ShowText());
  form->Show();
  Pump();
  // 50 ms a step of 5; after 100 it starts again at 0.
  for (int32_t step = 1; step <= 21; ++step) {
    // Step 20 brings the gauge to 100 and step 21 back to 0, so the loop covers one full round
    // plus the wrap.
    clock.Advance(50);
    Pump();
    EXPECT_EQ(form->Gauge->Progress(), step <= 20 ? step * 5 : 0) << step;
  }
  form->Hide();
  // 500 ms would be ten steps, or 50 on the gauge, if the timer still ran.
  clock.Advance(500);
  Pump();
  EXPECT_EQ(form->Gauge->Progress(), 0) << "no steps while hidden";
  form->Show();
  for (int32_t step = 0; step < 10; ++step) {
    // Ten steps from 0 leave the gauge at 50.
    clock.Advance(50);
    Pump();
  }
  // Half the gauge's bar is drawn in its colour, the rest not.
  mmwindows::TImage shown = vcltest::Picture(form);
  TControl* g = form->Gauge;
  int32_t y = g->Top() + g->Height() / 2;
  // At 50 the colour ends in the middle, so samples at one and three quarters of the width lie
  // well clear of that edge.
  EXPECT_EQ(shown.At(g->Left() + g->Width() / 4, y), vcltest::Rgb(form->Gauge->ForeColor()));
  EXPECT_NE(shown.At(g->Left() + g->Width() * 3 / 4, y), vcltest::Rgb(form->Gauge->ForeColor()));

  EXPECT_FALSE(client.Aborted);
  TControl* b = form->btnCancel;
  Input(form->Handle(), Kind::MouseDown, b->Left() + 10, b->Top() + 10);
  Input(form->Handle(), Kind::MouseUp, b->Left() + 10, b->Top() + 10);
  EXPECT_TRUE(client.Aborted);
  EXPECT_FALSE(form->Visible());
  // Freeing the form also resets the global CDDBProgress, which the constructor had set.
  form->Free();
  EXPECT_EQ(CDDBProgress, nullptr);
}

TEST_F(CDDBDialogs, MatchColumnsAreClippedToTheHeaderSectionsAndFollowAResize) {
  TObjectPtr<TCDDBSelectDlg> d(cddbprobe::BuildColumns());
  d->Show();
  EXPECT_EQ(cddbprobe::ColumnFaults(vcltest::Picture(d.get()), d.get(), 200), "");
  // Dragging the first section's edge to 100 repaints the list at the new edge.
  cddbprobe::DragFirstEdge(d.get(), 100);
  EXPECT_EQ(d->Header->SectionWidth(0), 100);
  EXPECT_EQ(cddbprobe::ColumnFaults(vcltest::Picture(d.get()), d.get(), 100), "");
}

TEST_F(CDDBDialogs, APressOnARowChoosesItAndCancelChoosesNone) {
  struct TCase {
    const char* Name;
    // False clicks Cancel instead, and Row then has no effect.
    bool Press;
    int32_t Row;
    TModalResult Result;
    int32_t Index;
  } cases[] = {
      {"third row", true, 2, mrOk, 2},
      {"first row", true, 0, mrOk, 0},
      {"Cancel", false, 0, mrCancel, -1},
  };
  for (const TCase& c : cases) {
    auto* d = new TCDDBSelectDlg(nullptr);
    for (const char* row : {"Ann\tOne\trock\t01020304", "Bob\tTwo\tjazz\t05060708", "Cy\tThree\tmisc\t0a0b0c0d"})
      d->ListBox->Items()->Add(row);
    vcltest::TScript script;
    // Queued, not handled here: the dialog's own loop handles them.
    script.Steps = {[&] {
      // Rows are taken as 14 pixels high and hit in the middle: row 2 gives y = 2 * 14 + 7 = 35.
      TPoint p = InForm(d->ListBox, d, 20, c.Row * 14 + 7);
      if (!c.Press) p = Point(d->btnCancel->Left() + 10, d->btnCancel->Top() + 10);
      for (Kind k : {Kind::MouseDown, Kind::MouseUp}) {
        mmpresent::TEvent e;
        e.Kind = k;
        e.Window = d->Handle();
        e.X = p.x;
        e.Y = p.y;
        e.Button = mmpresent::pmLeft;
        vcltest::Headless().Inject(e);
      }
    }};
    Application->OnIdle = TIdleEvent(&script, &vcltest::TScript::Idle);
    EXPECT_EQ(d->Index, -1) << c.Name;
    EXPECT_EQ(d->ShowModal(), c.Result) << c.Name;
    EXPECT_EQ(d->Index, c.Index) << c.Name;
    Application->OnIdle = nullptr;
    // The dialog outlives ShowModal, which is why Index could still be read above.
    d->Free();
  }
}

TEST_F(CDDBDialogs, TheClientsChoiceAndStateGoThroughTheWindows) {
  TMMCDDB client(nullptr);
  SetCDDBClient(&client);
  auto* progress = new TCDDBProgress(nullptr);
  progress->Show();
  CDDBState("Querying...");
  EXPECT_EQ(progress->Label1->Caption(), "Querying...");
  const std::vector<TMMCDDBMatch> matches = {{"rock", "Ann / One", "One", "Ann", "01020304"},
                                             {"jazz", "Bob / Two", "Two", "Bob", "05060708"}};
  for (bool choose : {true, false}) {
    vcltest::TScript script;
    script.Steps = {[&] {
      TCDDBSelectDlg* d = nullptr;
      // CDDBSelectMatch creates the chooser itself, so the script has to look for it among the
      // screen's forms.
      for (int32_t i = 0; i < Screen->FormCount(); ++i)
        if (auto* f = dynamic_cast<TCDDBSelectDlg*>(Screen->Forms(i)); f && f->Visible()) d = f;
      ASSERT_NE(d, nullptr);
      EXPECT_FALSE(progress->Visible()) << "the progress window makes way";
      EXPECT_EQ(d->Caption(), "Inexact matches found");
      EXPECT_EQ(d->lblSite->Caption(), "Click the correct artist or abort.");
      EXPECT_EQ(d->Header->Sections()->Strings(0), "Title");
      EXPECT_EQ(d->Header->Sections()->Strings(1), "Album");
      EXPECT_EQ(d->Header->SectionWidth(0), d->Width() / 2);
      // A row is artist, album, category and disc id joined by tabs; the combined "Bob / Two" is
      // not part of it.
      EXPECT_EQ(d->ListBox->Items()->Strings(1), "Bob\tTwo\tjazz\t05060708");
      TPoint p = choose ? InForm(d->ListBox, d, 20, 14 + 7) : Point(d->btnCancel->Left() + 5, d->btnCancel->Top() + 5);
      Input(d->Handle(), Kind::MouseDown, p.x, p.y);
      Input(d->Handle(), Kind::MouseUp, p.x, p.y);
      // The click was handled inside the idle handler, so this empty message gives the modal loop
      // something to fetch and lets it see the result.
      PostMessage(d->Handle(), WM_NULL, 0, 0);
    }};
    Application->OnIdle = TIdleEvent(&script, &vcltest::TScript::Idle);
    int32_t index = -1;
    CDDBSelectMatch(matches, index);
    Application->OnIdle = nullptr;
    EXPECT_EQ(index, choose ? 1 : -1);
    EXPECT_EQ(progress->Visible(), choose) << "shown again only after a choice";
    // Each round must start with the window visible, or the script's check that it made way would
    // prove nothing.
    progress->Show();
  }
  progress->Free();
  CDDBState("no window");  // nothing to show it in
}

}  // namespace
