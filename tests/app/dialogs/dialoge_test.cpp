// The skinned dialog and the message helpers on virtual time: timed closing, the keys
// and buttons of each mode, the progress displays and their counters, the wait message
// held by Ctrl, and the windows disabled meanwhile.
#include <gtest/gtest.h>

#include "DialogTestSupport.h"
#include "base/Clock.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMEGauge.h"
#include "controls/MMLblEx.h"

namespace {

using namespace dialogtest;

using Dialogs = DialogTest;

// Runs Steps one per idle of the loop that is running.
struct TSteps : vcltest::TScript {
  // Hooks the application's idle event, so the steps run inside the modal loop that the tested
  // call starts. A step must answer the dialog, or that call would not come back. The handler is
  // bound to this object, which therefore has to live until the loop has ended; the tests declare
  // it in the same block, before the call.
  explicit TSteps(std::vector<std::function<void()>> S) {
    Steps = std::move(S);
    Application->OnIdle = TIdleEvent(static_cast<vcltest::TScript*>(this), &vcltest::TScript::Idle);
  }
};

// The elapsed time is measured around the blocking call. For 250 ms the accepted range is 250 to
// 400: never early, at most 150 late.
TEST_F(Dialogs, ATimedMessageClosesAfterItsTime) {
  TVirtualClock Clock;
  for (int32_t Ms : {3000, 250}) {
    const DWORD Start = GetTickCount();
    ShowTimedMessage("Saved", Ms);
    const DWORD Elapsed = GetTickCount() - Start;
    EXPECT_GE(Elapsed, DWORD(Ms));
    EXPECT_LE(Elapsed, DWORD(Ms + 150));
  }
  EXPECT_EQ(OpenDialog(), nullptr);
  // Two messages were shown, and the host was asked for one update per message.
  EXPECT_EQ(Host.Updates, 2);
  // With the gauge it runs along the time.
  int32_t Seen = -1;
  TObjectPtr<TTimer> Probe(new TTimer(nullptr));
  struct TProbe {
    int32_t* Seen;
    void Tick(TObject*) {
      // Keeps the first reading taken with the gauge visible. The start value -1 marks that
      // nothing was read yet, and it would also fail the lower bound below if no tick found the
      // gauge.
      if (TBMPDialog* D = OpenDialog(); D && *Seen < 0 && D->Gauge->Visible()) *Seen = D->Gauge->Progress();
    }
  } P{&Seen};
  Probe->SetInterval(1000);
  Probe->SetOnTimer(TNotifyEvent(&P, &TProbe::Tick));
  Probe->SetEnabled(true);
  ShowMessageDlg("Saved", 4000, true);
  Probe->SetEnabled(false);
  // The first tick comes at about 1000 of 4000 ms, a quarter of the way, so the gauge should stand
  // near 25.
  EXPECT_GE(Seen, 22);
  EXPECT_LE(Seen, 27);
}

TEST_F(Dialogs, AnUntimedMessageWaitsForOKEnterEscOrClose) {
  TVirtualClock Clock;
  const std::vector<std::pair<std::string, std::function<void(TBMPDialog*)>>> Ways = {
      {"Enter", [](TBMPDialog* D) { Key(D->Handle(), VK_RETURN); }},
      {"Esc", [](TBMPDialog* D) { Key(D->Handle(), VK_ESCAPE); }},
      {"cancel key", [](TBMPDialog* D) { Key(D->Handle(), VK_CANCEL); }},
      {"OK", [](TBMPDialog* D) { ClickOn(D, D->btnMain); }},
      {"close", [](TBMPDialog* D) { ClickOn(D, D->btnClose); }},
  };
  for (const auto& [Name, Answer] : Ways) {
    SCOPED_TRACE(Name);
    bool StillOpen = false;
    TObjectPtr<TTimer> Later(new TTimer(nullptr));
    // The timer event needs an object and a member function, so the answer and the flag travel in
    // this local struct. It lives on the stack beyond the blocking call, which is as long as the
    // timer needs it.
    struct TLater {
      bool* Open;
      std::function<void(TBMPDialog*)> Answer;
      TTimer* T;
      void Tick(TObject*) {
        // Switched off first, so that one answer is given even if answering runs the message loop
        // again.
        T->SetEnabled(false);
        TBMPDialog* D = OpenDialog();
        *Open = D != nullptr;
        if (D) Answer(D);
      }
    } L{&StillOpen, Answer, Later.get()};
    // Long after any timed close, the message is still there.
    Later->SetInterval(60000);
    Later->SetOnTimer(TNotifyEvent(&L, &TLater::Tick));
    Later->SetEnabled(true);
    // A time of 0 means no timed close: the call returns after the tick at 60000 ms has answered
    // the dialog.
    ShowTimedMessage("Press a key", 0);
    // Had the message closed by itself, the call would have returned before the tick and the flag
    // would still be false.
    EXPECT_TRUE(StillOpen);
    EXPECT_EQ(OpenDialog(), nullptr);
  }
}

// Enter and the Yes button confirm; Esc, the cancel key, No and the close button all count as a
// refusal. ConfirmDlg blocks, so the answer comes from an idle step while its loop runs.
TEST_F(Dialogs, QuestionKeysAndButtons) {
  struct TCase {
    const char* Name;
    std::function<void(TBMPDialog*)> Answer;
    bool Yes;
  };
  const TCase Cases[] = {
      {"Enter", [](TBMPDialog* D) { Key(D->Handle(), VK_RETURN); }, true},
      {"Yes", [](TBMPDialog* D) { ClickOn(D, D->btnMain); }, true},
      {"Esc", [](TBMPDialog* D) { Key(D->Handle(), VK_ESCAPE); }, false},
      {"cancel key", [](TBMPDialog* D) { Key(D->Handle(), VK_CANCEL); }, false},
      {"No", [](TBMPDialog* D) { ClickOn(D, D->btnAbort); }, false},
      {"close", [](TBMPDialog* D) { ClickOn(D, D->btnClose); }, false},
  };
  for (const TCase& C : Cases) {
    TSteps S({[&] {
      TBMPDialog* D = OpenDialog();
      // A failed assertion leaves the lambda here, not the test. It keeps the lines below from
      // using a null dialog.
      ASSERT_NE(D, nullptr);
      EXPECT_EQ(D->btnMain->Caption(), "Yes");
      EXPECT_EQ(D->btnAbort->Caption(), "No");
      EXPECT_EQ(D->imageTitleBar->BitmapIndex(), 2);
      C.Answer(D);
    }});
    EXPECT_EQ(ConfirmDlg("Delete?"), C.Yes) << C.Name;
  }
}

TEST_F(Dialogs, TheLabelPlacesOfEachRoutine) {
  // The two lengths sit on either side of the limit: 80 characters still count as short, 81 as
  // long. A long text moves the label up from 24 to 19 and makes it 46 high instead of 41, so the
  // bottom edge stays at 65. An untimed message keeps the lower place even with 81 characters.
  const std::string Long(81, 'x'), Short(80, 'x');
  struct TCase {
    const char* Name;
    std::function<void()> Show;
    int32_t Top, Height, Title;
  };
  TVirtualClock Clock;
  const TCase Cases[] = {
      {"long timed", [&] { ShowTimedMessage(Long, 3000); }, 19, 46, 1},
      {"short timed", [&] { ShowTimedMessage(Short, 3000); }, 24, 41, 1},
      {"long untimed", [&] { ShowTimedMessage(Long, 0); }, 24, 41, 1},
      {"long error", [&] { ShowErrorDlg(Long); }, 19, 46, 4},
      {"short error", [&] { ShowErrorDlg(Short); }, 24, 41, 4},
  };
  for (const TCase& C : Cases) {
    TSteps S({[&] {
      TBMPDialog* D = OpenDialog();
      ASSERT_NE(D, nullptr);
      EXPECT_EQ(D->Label2->Top(), C.Top) << C.Name;
      EXPECT_EQ(D->Label2->Height(), C.Height) << C.Name;
      EXPECT_EQ(D->imageTitleBar->BitmapIndex(), C.Title) << C.Name;
      EXPECT_EQ(D->ClientWidth(), 300);
      EXPECT_EQ(D->ClientHeight(), 100);
      // Ends the untimed and error dialogs, which would otherwise wait on, and cuts the timed ones
      // short.
      ClickOn(D, D->btnMain);
    }});
    C.Show();
  }
}

TEST_F(Dialogs, TextProgressShowsFileNamesAndEnterAborts) {
  TObjectPtr<TForm> Owner(new TForm(nullptr));
  Owner->Show();
  vcltest::Pump();
  // Unlike the message helpers, this returns with the dialog still open. The owner stays disabled
  // until EndProgress, while the dialog itself takes input.
  BeginProgress(Owner.get());
  ASSERT_NE(CurrentProgress, nullptr);
  TBMPDialog* D = CurrentProgress;
  EXPECT_FALSE(IsWindowEnabled(Owner->Handle()));
  EXPECT_TRUE(IsWindowEnabled(D->Handle()));
  // Starts as true so that the false afterwards shows that the call wrote it.
  bool Abort = true;
  ProgressText("/music/Rock/01 - Intro.mp3", Abort);
  EXPECT_FALSE(Abort);
  EXPECT_EQ(D->Label1->Caption(), "01 - Intro.mp3");
  // The folder part is cut after a backslash or a drive colon as well as after a slash, whatever
  // the platform: "D:track.cda" leaves "track.cda".
  ProgressText("C:\\Music\\Rock\\02.mp3", Abort);
  EXPECT_EQ(D->Label1->Caption(), "02.mp3");
  ProgressText("D:track.cda", Abort);
  EXPECT_EQ(D->Label1->Caption(), "track.cda");
  // The other kind's routines leave it alone.
  ProgressGauge(5, 10, "x", Abort);
  EndProgressGauge();
  BeginProgressGauge(Owner.get(), 10, true);
  // Beginning a gauge progress while a text progress is open makes no second dialog.
  EXPECT_EQ(CurrentProgress, D);
  // Enter in a text progress is the abort.
  Key(D->Handle(), VK_RETURN);
  vcltest::Pump();
  // The key press itself reports nothing to the caller; the abort is handed over by the next
  // ProgressText call through its reference parameter.
  ProgressText("/music/next.mp3", Abort);
  EXPECT_TRUE(Abort);
  EndProgress();
  EXPECT_EQ(CurrentProgress, nullptr);
  EXPECT_TRUE(IsWindowEnabled(Owner->Handle()));
  // Without a dialog every call does nothing.
  Abort = false;
  ProgressText("x", Abort);
  EndProgress();
  EXPECT_FALSE(Abort);
}

TEST_F(Dialogs, GaugeProgressCountsItsSteps) {
  TObjectPtr<TForm> Owner(new TForm(nullptr));
  Owner->Show();
  BeginProgressGauge(Owner.get(), 200, true);
  TBMPDialog* D = CurrentProgress;
  ASSERT_NE(D, nullptr);
  EXPECT_TRUE(D->Gauge->Visible());
  EXPECT_EQ(D->Gauge->Top(), 51);
  EXPECT_EQ(D->Label1->Top(), 29);
  EXPECT_TRUE(D->btnAbort->Visible());
  bool Abort = true;
  // A position of -1 means one step further, and a maximum of 0 keeps the 200 given at the start.
  // Fifty steps of 200 make 25 percent.
  for (int32_t I = 0; I < 50; ++I) ProgressGauge(-1, 0, "", Abort);
  EXPECT_FALSE(Abort);
  EXPECT_EQ(D->Gauge->Progress(), 25);
  // -1000 changes only the text; a maximum replaces the gauge's.
  ProgressGauge(-1000, 0, "Sorting", Abort);
  EXPECT_EQ(D->Label1->Caption(), "Sorting");
  EXPECT_EQ(D->Gauge->Progress(), 25);
  // The 60 takes the place of the 200, so position 30 reads as 50 percent; against the old maximum
  // it would be 15.
  ProgressGauge(30, 60, "", Abort);
  EXPECT_EQ(D->Gauge->Progress(), 50);
  EndProgress();  // the other kind: nothing
  EXPECT_EQ(CurrentProgress, D);
  ClickOn(D, D->btnClose);
  ProgressGauge(-1, 0, "", Abort);
  EXPECT_TRUE(Abort);
  // Remembered here because the dialogs before may have asked for updates too; the end of the
  // progress must add exactly one.
  const int32_t Updates = Host.Updates;
  EndProgressGauge();
  EXPECT_EQ(CurrentProgress, nullptr);
  EXPECT_EQ(Host.Updates, Updates + 1);
  EXPECT_GE(Host.Ends, 1);
  // Not abortable: neither Cancel nor the close button aborts.
  BeginProgressGauge(Owner.get(), 10, false);
  D = CurrentProgress;
  EXPECT_FALSE(D->btnAbort->Visible());
  EXPECT_FALSE(D->btnClose->Enabled());
  Key(D->Handle(), VK_ESCAPE);
  // Lets a pending key message reach the dialog before the abort state is read.
  vcltest::Pump();
  ProgressGauge(-1, 0, "", Abort);
  EXPECT_FALSE(Abort);
  EndProgressGauge();
}

TEST_F(Dialogs, TheWaitMessageStaysWhileCtrlIsHeldAndKeepsPainting) {
  TVirtualClock Clock;
  TObjectPtr<TForm> Owner(new TForm(nullptr));
  Owner->Show();
  vcltest::Pump();
  // Pressed without a release, so Ctrl counts as held until the watch lets it go. A negative
  // GetAsyncKeyState means that the key is down.
  Key(Owner->Handle(), VK_CONTROL);
  vcltest::Pump();
  ASSERT_LT(GetAsyncKeyState(VK_CONTROL), 0);
  // Looks at the waiting dialog twice, at about 2000 and 4000 ms, both later than its own 1000 ms.
  // The first look notes the paint count and changes the text, the second notes the count again
  // and releases Ctrl.
  struct TWatch {
    TForm* Owner;
    TTimer* T;
    int32_t Ticks = 0;
    uint64_t Presents[2] = {};
    bool OwnerEnabled = true;
    void Tick(TObject*) {
      TBMPDialog* D = OpenDialog();
      // A tick without a dialog is not counted, so two ticks prove that the message was open both
      // times.
      if (!D) return;
      mmpresent::THeadlessPresentation::TWindowState State;
      vcltest::Headless().Window(D->Handle(), State);
      if (Ticks == 0) {
        Presents[0] = State.Presents;
        OwnerEnabled = IsWindowEnabled(Owner->Handle());
        // The new text needs a repaint. The paint count can rise by the second look only if the
        // wait loop goes on handling paint messages.
        D->Label2->SetCaption("Still waiting");
      } else {
        Presents[1] = State.Presents;
        Key(Owner->Handle(), VK_CONTROL, false);
        T->SetEnabled(false);
      }
      ++Ticks;
    }
  };
  TObjectPtr<TTimer> T(new TTimer(nullptr));
  TWatch W{Owner.get(), T.get()};
  T->SetInterval(2000);
  T->SetOnTimer(TNotifyEvent(&W, &TWatch::Tick));
  T->SetEnabled(true);
  const DWORD Start = GetTickCount();
  ShowWaitMessage("Please wait", 1000);
  const DWORD Elapsed = GetTickCount() - Start;
  EXPECT_EQ(W.Ticks, 2);
  EXPECT_GT(W.Presents[1], W.Presents[0]);
  EXPECT_FALSE(W.OwnerEnabled);
  EXPECT_TRUE(IsWindowEnabled(Owner->Handle()));
  // Ctrl is released at about 4000 ms, so a shorter time would mean that the message closed while
  // the key was held. After the release it may stay for its 1000 ms at most, with 100 to spare.
  EXPECT_GE(Elapsed, 4000u);
  EXPECT_LE(Elapsed, 5100u);
  EXPECT_EQ(OpenDialog(), nullptr);
  // Without Ctrl it shows for its time only.
  const DWORD Again = GetTickCount();
  ShowWaitMessage("Please wait", 1000);
  EXPECT_LE(GetTickCount() - Again, 1100u);
}

TEST_F(Dialogs, TheInfoWindowAndTheTitleBarDrag) {
  // Returns at once with the window shown, and the caller owns it: the Free below closes it and
  // tells the host of the end.
  TBMPDialog* D = ShowInfoWindow("Reading the disc");
  EXPECT_TRUE(D->Visible());
  EXPECT_EQ(D->Label1->Caption(), "Reading the disc");
  EXPECT_EQ(D->Label1->Top(), 40);
  EXPECT_FALSE(D->Label2->Visible());
  EXPECT_FALSE(D->btnMain->Visible());
  EXPECT_EQ(D->imageTitleBar->BitmapIndex(), 4);
  D->imageMouseDown(D->imageTitleBar, mbLeft, TShiftState(), 3, 3);
  D->imageMouseMove(D->imageTitleBar, TShiftState(), 9, 3);
  D->imageMouseUp(D->imageTitleBar, mbLeft, TShiftState(), 9, 3);
  // The title bar handlers pass each mouse event on to the host, here one press, one move and one
  // release.
  EXPECT_EQ(Host.Downs + Host.Moves + Host.Ups, 3);
  D->Free();
  EXPECT_EQ(Host.Ends, 1);
}

TEST_F(Dialogs, AppMessageBoxNamesTheProductAndComesToTheFront) {
  // Boxes recorded earlier would upset the count of one below.
  vcltest::Headless().ClearMessageBoxes();
  EXPECT_EQ(AppMessageBox("Hello", MB_OK), IDOK);
  const auto Boxes = vcltest::Headless().MessageBoxes();
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Caption, ProductName);
  EXPECT_EQ(Boxes[0].Text, "Hello");
  // The caller passed MB_OK alone; the helper adds this flag.
  EXPECT_TRUE(Boxes[0].Type & MB_SETFOREGROUND);
}

}  // namespace
