// The recording progress window: its three layouts, the turning mark, Cancel, and the
// close requests it refuses.
#include <gtest/gtest.h>

#include "base/Clock.h"
#include "cd/WriterPrgress.h"
#include "controls/MMGauge.h"
#include "platform/vcl/VclTestSupport.h"

namespace {

using vcltest::Pump;

// Feeds writer events to the recording's progress window and checks its layout, texts, Cancel
// button and place on the screen. View turns an event number and its values into a view through
// HandleWriterEvent, and ShowWriterProgress puts that view on the window. Counters lasts for the
// whole test and carries figures from one event to the next, so the order of events matters. A
// plain form owns the window and frees it.
class WriterProgressWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vcltest::StartPresentationOnce("headless"));
    Owner = new TForm(nullptr);
    Owner->SetBounds(100, 100, 600, 500);
    Form = new TWriterProgress(Owner);
  }
  void TearDown() override {
    // Hiding stops the window's timer before the owner frees it.
    Form->HideWriterProgress();
    Owner->Free();  // and the window it owns
    Pump();
  }
  TWriterProgressView View(int32_t Event, std::vector<intptr_t> Values = {}) {
    return HandleWriterEvent(Event, Values.data(), int32_t(Values.size()), Counters, false);
  }
  TForm* Owner = nullptr;
  TWriterProgress* Form = nullptr;
  // The 20000 is the whole disc's block count, against which the second gauge is reckoned.
  TWriterCounters Counters{0, 0, 0, 20000, 0};
};

TEST_F(WriterProgressWindow, SmallOneLineAndTwoLineLayouts) {
  // The clock stands before the window is first shown, so the turning mark moves by Advance and
  // not by real time.
  TVirtualClock clock;
  Form->ShowWriterProgress(View(4));  // erasing
  Pump();
  EXPECT_TRUE(Form->Visible());
  EXPECT_EQ(Form->Height(), 75);
  EXPECT_EQ(Form->Caption(), "Operation In Progress");
  EXPECT_EQ(Form->lblMsg1->Caption(), "Erasing Disc... Please Wait...");
  EXPECT_EQ(Form->lblMsg1->Alignment(), taCenter);
  EXPECT_FALSE(Form->Gauge1->Visible());
  EXPECT_FALSE(Form->Gauge2->Visible());
  EXPECT_TRUE(Form->btnCancel->Visible());
  ASSERT_TRUE(Form->lblAnimate->Visible());
  // The mark already on show is read first, then one after every 100 ms: five readings pass
  // through the four marks and come back to the first.
  std::vector<std::string> marks{Form->lblAnimate->Caption()};
  for (int i = 0; i < 4; ++i) {
    clock.Advance(100);
    Pump();
    marks.push_back(Form->lblAnimate->Caption());
  }
  EXPECT_EQ(marks, (std::vector<std::string>{"|", "/", "--", "\\", "|"}));

  Form->ShowWriterProgress(View(25, {2, 1000}));  // a track begins
  // This event brings just the track and the blocks done; the 1000 in the message was kept from
  // the event before it.
  Form->ShowWriterProgress(View(26, {2, 400}));
  Pump();
  EXPECT_EQ(Form->Height(), 225);
  EXPECT_EQ(Form->btnCancel->Top(), 165);
  EXPECT_EQ(Form->lblMsg1->Caption(), "Writing Track 2 (400 of 1000)");
  EXPECT_EQ(Form->lblMsg1->Alignment(), taLeftJustify);
  EXPECT_TRUE(Form->Gauge2->Visible());
  // 400 of the track's 1000 blocks are 40%, and the same 400 of the disc's 20000 are 2%.
  EXPECT_EQ(Form->Gauge1->Progress(), 40);
  EXPECT_EQ(Form->lblProgress1->Caption(), "40% Complete");
  EXPECT_EQ(Form->lblProgress2->Caption(), "2% Complete");

  Form->ShowWriterProgress(View(32, {500}));  // an ISO image
  Pump();
  // The window loses 80 pixels with its second gauge and the button moves up by the same 80, so it
  // stays 60 above the bottom measure (225 - 165 and 145 - 85).
  EXPECT_EQ(Form->Height(), 145);
  EXPECT_EQ(Form->btnCancel->Top(), 85);
  EXPECT_FALSE(Form->Gauge2->Visible());
  EXPECT_FALSE(Form->lblMsg2->Visible());
  // The 40% of the track must not remain from the earlier layout.
  EXPECT_EQ(Form->lblProgress1->Caption(), "0% Complete");

  Form->HideWriterProgress();
  EXPECT_FALSE(Form->Visible());
  EXPECT_FALSE(Form->Timer->Enabled());
}

TEST_F(WriterProgressWindow, CancelAsksForTheAbortAndCloseRequestsAreRefused) {
  int aborts = 0;
  struct TCount {
    int* N;
    void Abort(TObject*) { ++*N; }
  } count{&aborts};
  // The event binds an object and its method, so count has to outlive the clicks below.
  Form->OnAbort = TNotifyEvent(&count, &TCount::Abort);
  Form->ShowWriterProgress(View(43));
  Pump();
  TControl* b = Form->btnCancel;
  vcltest::Input(Form->Handle(), mmpresent::TEventKind::MouseDown, b->Left() + 5, b->Top() + 5);
  vcltest::Input(Form->Handle(), mmpresent::TEventKind::MouseUp, b->Left() + 5, b->Top() + 5);
  EXPECT_EQ(aborts, 1);
  // Cancel just raises OnAbort; the window stays until HideWriterProgress is called.
  EXPECT_TRUE(Form->Visible());
  Form->Close();
  // The posted message is handled inside Pump, so both ways of closing have been tried before the
  // check.
  PostMessage(Form->Handle(), WM_CLOSE, 0, 0);
  Pump();
  EXPECT_TRUE(Form->Visible()) << "the close box and Alt+F4 do not close it";
}

TEST_F(WriterProgressWindow, CentredOverItsOwnerButNeverOffTheScreen) {
  // A hidden owner would be passed over when the window is centred.
  Owner->Show();
  Form->CenterOverOwner();
  EXPECT_EQ(Form->Left(), 100 + (600 - Form->Width()) / 2);
  EXPECT_EQ(Form->Top(), 100 + (500 - Form->Height()) / 2);
  // The furthest left and top at which the whole window still fits on the screen.
  const int32_t Right = Screen->Width() - Form->Width(), Bottom = Screen->Height() - Form->Height();
  struct Case {
    TRect Owner;
    int32_t Left, Top;
  } Cases[] = {
      {Bounds(-300, -200, 100, 100), 0, 0},
      {Bounds(Screen->Width() - 50, Screen->Height() - 20, 600, 500), Right, Bottom},
  };
  // An owner at -300 and 100 wide has its middle at -250, so the centred place is negative and is
  // held at 0; the second owner pushes the window past the far edges instead.
  for (const Case& C : Cases) {
    Owner->SetBoundsRect(C.Owner);
    Form->CenterOverOwner();
    EXPECT_EQ(Form->Left(), C.Left);
    EXPECT_EQ(Form->Top(), C.Top);
  }
}

// The CD panel's form is never shown (its controls stand in the main window): the window
// comes over the form that owns it, and over the screen's middle when none is shown.
TEST_F(WriterProgressWindow, CentredOverTheNearestShownOwner) {
  Owner->SetVisible(false);
  auto* Main = new TForm(nullptr);
  Main->SetBounds(200, 150, 700, 520);
  Main->Show();
  // Main owns Hidden, which owns Progress. Hidden's bounds lie elsewhere, so centring over it by
  // mistake would show in the numbers.
  auto* Hidden = new TForm(Main);
  Hidden->SetBounds(900, 700, 500, 400);
  auto* Progress = new TWriterProgress(Hidden);
  Progress->CenterOverOwner();
  EXPECT_EQ(Progress->Left(), 200 + (700 - Progress->Width()) / 2);
  EXPECT_EQ(Progress->Top(), 150 + (520 - Progress->Height()) / 2);
  // No form in the chain of owners is shown any more, which leaves the screen's middle.
  Main->Hide();
  Progress->CenterOverOwner();
  EXPECT_EQ(Progress->Left(), (Screen->Width() - Progress->Width()) / 2);
  EXPECT_EQ(Progress->Top(), (Screen->Height() - Progress->Height()) / 2);
  // Frees Hidden and Progress too, through the same chain.
  Main->Free();
  Pump();
}

}  // namespace
