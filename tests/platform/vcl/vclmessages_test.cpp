// The library's messages around the standard classes: a control over a subclassed
// standard window, the reflection of a child's notifications (CN_...), CM_ENTER and
// CM_EXIT, the wheel path, broadcasts, system colour changes, CM_HINTSHOW and the task
// windows disabled around a modal pop-up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VclTestSupport.h"
#include "base/Clock.h"
#include "vcl/ExtCtrls.h"
#include "win/StdControls.h"

using vcltest::Pump;

namespace {

// Shared by the classes below and compared as a whole, so the order of entries matters as much as
// their content. It outlives a single test, which is why SetUp empties it and the tests clear it
// between steps.
std::vector<std::string> Log;

// A control over the standard edit, as the library's edits are.
class TSubEdit : public TWinControl {
 public:
  explicit TSubEdit(TComponent* AOwner) : TWinControl(AOwner) { SetTabStop(true); }
  // Each message is logged before the inherited handling, so anything sent from within that
  // handling is logged after it. For CN_COMMAND the high word of WParam is the notification code,
  // e.g. 256 for EN_SETFOCUS.
  void WndProc(TMessage& M) override {
    if (M.Msg == CN_COMMAND) Log.push_back("cn_command " + std::to_string(HIWORD(M.WParam)));
    if (M.Msg == CM_ENTER) Log.push_back("enter");
    if (M.Msg == CM_EXIT) Log.push_back("exit");
    if (M.Msg == CM_SYSCOLORCHANGE) Log.push_back("syscolor");
    TWinControl::WndProc(M);
  }

 protected:
  // The inherited call comes first because it fills in Params; the class and the extra style are
  // then put on top of that.
  void CreateParams(TCreateParams& Params) override {
    TWinControl::CreateParams(Params);
    CreateSubClass(Params, "EDIT");
    Params.Style |= ES_AUTOHSCROLL;
  }
};

// A window-less control that answers the broadcast of its group and refuses hints.
class TGroupMember : public TGraphicControl {
 public:
  TGroupMember(TComponent* AOwner, int Id, bool Answer) : TGraphicControl(AOwner), FId(Id), FAnswer(Answer) {}
  // Both logged messages return without the inherited handling, so the Result set here is what the
  // sender sees.
  void WndProc(TMessage& M) override {
    if (M.Msg == CM_BUTTONPRESSED) {
      Log.push_back("pressed " + std::to_string(FId));
      // A non-zero result ends the broadcast; zero lets it go on to the next control.
      M.Result = FAnswer ? 1 : 0;
      return;
    }
    if (M.Msg == CM_HINTSHOW) {
      Log.push_back("hintshow");
      auto* info = reinterpret_cast<THintInfo*>(M.LParam);
      // LParam points at the sender's own record, so the new text reaches it. It is written even
      // when the hint is refused; only Result decides whether the hint appears.
      info->HintStr = "changed";
      M.Result = FRefuseHint ? 1 : 0;
      return;
    }
    TGraphicControl::WndProc(M);
  }
  bool FRefuseHint = false;

 private:
  int FId;
  bool FAnswer;
};

// Three answers to the wheel: Wheel handles it as Handle says, Up handles it for any sender, and
// Down only for Outer, so a step down on another control is left unhandled.
struct TWheelRecorder {
  bool Handle = false;
  void Wheel(TObject*, TShiftState, int32_t Delta, TPoint, bool& Handled) {
    Log.push_back("wheel " + std::to_string(Delta));
    Handled = Handle;
  }
  void Up(TObject* Sender, TShiftState, TPoint, bool& Handled) {
    Log.push_back(std::string(Sender == Outer ? "outer" : "inner") + " up");
    Handled = true;
  }
  void Down(TObject* Sender, TShiftState, TPoint, bool& Handled) {
    Log.push_back(std::string(Sender == Outer ? "outer" : "inner") + " down");
    Handled = Sender == Outer;
  }
  // Has to be set before the first step arrives, since a sender that differs from it is logged as
  // "inner".
  TObject* Outer = nullptr;
};

class VclMessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vcltest::StartPresentationOnce("headless"));
    Form = new TForm(nullptr);
    Form->SetBorderStyle(bsNone);
    Form->SetBounds(100, 100, 300, 200);
    Form->Show();
    Pump();
    // Showing the form comes first, so whatever it logs is dropped and a test starts with an empty
    // log.
    Log.clear();
  }
  void TearDown() override {
    Form->Free();
    Pump();
  }
  // The point (50, 20) is fixed, so tests place their control around it: the edits at (10, 10), 22
  // high and at least 100 wide, cover it.
  void Input(mmpresent::TEventKind Kind, uint32_t Vk, const std::string& Text, int32_t Wheel = 0) {
    vcltest::Input(Form->Handle(), Kind, 50, 20, 0, Vk, Text, Wheel);
  }
  TForm* Form = nullptr;
};

TEST_F(VclMessagesTest, AControlOverAStandardEditTypesAndHearsItsNotificationsReflected) {
  auto* edit = new TSubEdit(Form);
  edit->SetParent(Form);
  edit->SetBounds(10, 10, 150, 22);
  edit->SetFocus();
  Pump();
  EXPECT_EQ(Log, (std::vector<std::string>{"enter", "cn_command 256"})) << "EN_SETFOCUS";
  Log.clear();
  Input(mmpresent::TEventKind::KeyDown, 'A', "a");
  Input(mmpresent::TEventKind::KeyDown, 'B', "b");
  EXPECT_EQ(GetWindowText(edit->Handle()), "ab");
  // Each character gives two notifications, EN_UPDATE (1024) before the edit redraws and EN_CHANGE
  // (768) after it, hence four entries for two keys.
  EXPECT_EQ(Log, (std::vector<std::string>{"cn_command 1024", "cn_command 768", "cn_command 1024", "cn_command 768"}));
  // The standard class paints itself: the text is in the window's picture.
  auto image = mmwindows::CaptureWindow(edit->Handle());
  int ink = 0;
  for (uint32_t p : image.Pixels) ink += p == 0x000000;
  EXPECT_GT(ink, 5);
  Log.clear();
  Form->SetFocus();
  Pump();
  // Only the first entry is checked, so notifications that follow the exit, such as EN_KILLFOCUS,
  // do not matter.
  EXPECT_EQ(Log.front(), "exit");
  // A system colour change reaches the controls of the form.
  Log.clear();
  SendMessage(Form->Handle(), WM_SYSCOLORCHANGE, 0, 0);
  EXPECT_EQ(Log, (std::vector<std::string>{"syscolor"}));
}

TEST_F(VclMessagesTest, TheWheelStepsByWholeNotchesAndGoesToTheParentWhenUnhandled) {
  auto* panel = new TPanel(Form);
  panel->SetParent(Form);
  panel->SetBounds(0, 0, 200, 100);
  auto* inner = new TSubEdit(Form);
  inner->SetParent(panel);
  inner->SetBounds(10, 10, 100, 22);
  TWheelRecorder rec;
  rec.Outer = panel;
  inner->OnMouseWheelUp = TMouseWheelUpDownEvent(&rec, &TWheelRecorder::Up);
  inner->OnMouseWheelDown = TMouseWheelUpDownEvent(&rec, &TWheelRecorder::Down);
  panel->OnMouseWheelDown = TMouseWheelUpDownEvent(&rec, &TWheelRecorder::Down);
  inner->SetFocus();
  Pump();
  Log.clear();
  // 360 in one message: three steps; 60 and 60: one.
  Input(mmpresent::TEventKind::MouseWheel, 0, "", 360);
  EXPECT_EQ(Log, (std::vector<std::string>{"inner up", "inner up", "inner up"}));
  Log.clear();
  // Half a notch of 120: no step yet, but the 60 is kept, and the next 60 completes the notch.
  Input(mmpresent::TEventKind::MouseWheel, 0, "", 60);
  EXPECT_TRUE(Log.empty());
  Input(mmpresent::TEventKind::MouseWheel, 0, "", 60);
  EXPECT_EQ(Log, (std::vector<std::string>{"inner up"}));
  // Down is not handled by the inner control: the panel gets the notification.
  Log.clear();
  Input(mmpresent::TEventKind::MouseWheel, 0, "", -120);
  EXPECT_EQ(Log, (std::vector<std::string>{"inner down", "outer down"}));
  // OnMouseWheel handling it: no steps, the accumulator left alone.
  Log.clear();
  rec.Handle = true;
  inner->OnMouseWheel = TMouseWheelEvent(&rec, &TWheelRecorder::Wheel);
  // A whole notch would be a step up, but Wheel sets Handled first, so Up is not called and only
  // the raw delta is logged.
  Input(mmpresent::TEventKind::MouseWheel, 0, "", 120);
  EXPECT_EQ(Log, (std::vector<std::string>{"wheel 120"}));
}

TEST_F(VclMessagesTest, ABroadcastStopsAtTheFirstAnswerAndAHintCanBeRefused) {
  auto* a = new TGroupMember(Form, 1, false);
  auto* b = new TGroupMember(Form, 2, true);
  auto* c = new TGroupMember(Form, 3, false);
  for (auto* m : {a, b, c}) m->SetParent(Form);
  // Result starts at 0, so the 1 found after the broadcast can only be the second member's answer;
  // the third is not asked.
  TMessage msg{CM_BUTTONPRESSED, 5, 0, 0};
  Form->Broadcast(msg);
  EXPECT_EQ(msg.Result, 1);
  EXPECT_EQ(Log, (std::vector<std::string>{"pressed 1", "pressed 2"}));

  TVirtualClock clock;
  a->SetBounds(10, 10, 100, 50);
  a->SetHint("Original");
  a->SetShowHint(true);
  a->FRefuseHint = true;
  Log.clear();
  mmpresent::TEvent e;
  e.Kind = mmpresent::TEventKind::MouseMove;
  e.Window = Form->Handle();
  // (30, 30) lies inside the first member, which covers 10 to 110 across and 10 to 60 down.
  e.X = 30;
  e.Y = 30;
  vcltest::Headless().Inject(e);
  Pump();
  clock.Advance(600);
  Pump();
  EXPECT_EQ(Log, (std::vector<std::string>{"hintshow"}));
  // Passes whether no hint window was made or one exists but is hidden.
  EXPECT_TRUE(!Application->HintWindow() || !IsWindowVisible(Application->HintWindow()->Handle()));
  Application->CancelHint();
  a->FRefuseHint = false;
  // One pixel on, still over the same control, so this is a real move and the hint is asked for
  // again.
  e.X = 31;
  vcltest::Headless().Inject(e);
  Pump();
  clock.Advance(600);
  Pump();
  ASSERT_NE(Application->HintWindow(), nullptr);
  EXPECT_EQ(GetWindowText(Application->HintWindow()->Handle()), "changed");
  Application->CancelHint();
}

TEST_F(VclMessagesTest, TaskWindowsAreDisabledAroundAModalPopUpAndEnabledAgain) {
  auto* other = new TForm(nullptr);
  other->SetBounds(10, 10, 100, 100);
  other->Show();
  HWND popup =
      CreateWindowEx(0, WC_DIALOG, "", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
  Pump();
  // The pop-up must exist by now, as its handle names the one window to leave enabled. The list
  // returned is needed to enable the others again.
  TTaskWindowList* list = DisableTaskWindows(popup);
  EXPECT_FALSE(IsWindowEnabled(Form->Handle()));
  EXPECT_FALSE(IsWindowEnabled(other->Handle()));
  EXPECT_TRUE(IsWindowEnabled(popup));
  EnableTaskWindows(list);
  EXPECT_TRUE(IsWindowEnabled(Form->Handle()));
  EXPECT_TRUE(IsWindowEnabled(other->Handle()));
  // A null list has to be accepted too.
  EnableTaskWindows(nullptr);
  // The pop-up belongs to no form and the second form has no owner, so both are removed here;
  // TearDown frees only the fixture's form.
  DestroyWindow(popup);
  other->Free();
}

}  // namespace
