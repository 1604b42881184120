// Dragging between controls through the presentation's input: the threshold, the
// targets asked as the mouse passes, the drop, and the ways a drag is cancelled.
#include <gtest/gtest.h>

#include "VclTestSupport.h"
#include "vcl/ExtCtrls.h"

using vcltest::Pump;

namespace {

using K = mmpresent::TEventKind;

// Plays drags through injected input and compares the ordered log of what the source and the
// targets were told. A press on Source starts the drag, from its OnMouseDown handler or by its
// drag mode. Moves then ask the control under the mouse, and a release or a cancel ends with an
// entry for the source. The handlers share this one log, so it shows the order across controls,
// and Accept is the answer the targets give. Positions go in relative to the form and are logged
// relative to the control that was asked.
struct TDragLog {
  std::vector<std::string> Log;
  bool Accept = true;
  TControl* Source = nullptr;
  // A null object becomes "nil", which is how the end entry shows a drag that found no target.
  static std::string Name(TObject* O) {
    auto* c = dynamic_cast<TComponent*>(O);
    return c ? c->Name() : (O ? "object" : "nil");
  }
  void Start(TObject* Sender, TDragObject*&) { Log.push_back("start " + Name(Sender)); }
  void Over(TObject* Sender, TObject* Src, int32_t X, int32_t Y, TDragState State, bool& A) {
    // Indexed by the drag state, so the words must stand in the order of the enum's values.
    const char* states[] = {"enter", "leave", "move"};
    Log.push_back("over " + Name(Sender) + " " + states[State] + " " + std::to_string(X) + "," + std::to_string(Y) +
                  " from " + Name(Src));
    A = Accept;
  }
  void Drop(TObject* Sender, TObject* Src, int32_t X, int32_t Y) {
    Log.push_back("drop " + Name(Sender) + " " + std::to_string(X) + "," + std::to_string(Y) + " from " + Name(Src));
  }
  void End(TObject* Sender, TObject* Target, int32_t, int32_t) {
    Log.push_back("end " + Name(Sender) + " on " + Name(Target));
  }
  void Down(TObject* Sender, TMouseButton, TShiftState, int32_t, int32_t) {
    // With false the drag begins at the press, but no target is asked until the mouse has passed
    // the threshold.
    static_cast<TControl*>(Sender)->BeginDrag(false);
  }
};

class DragTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vcltest::StartPresentationOnce("headless"));
    Form = new TForm(nullptr);
    Form->SetBorderStyle(bsNone);
    Form->SetBounds(100, 100, 300, 200);
    Source = new TPanel(Form);
    Source->SetName("Source");
    Source->SetParent(Form);
    Source->SetBounds(10, 10, 80, 80);
    Target = new TPanel(Form);
    Target->SetName("Target");
    Target->SetParent(Form);
    Target->SetBounds(150, 10, 100, 100);
    Graphic = new TGraphicControl(Form);
    Graphic->SetName("Graphic");
    Graphic->SetParent(Target);
    // Inside Target at (150, 10) this covers 200 to 240 across and 60 to 100 down on the form, so
    // moving to (210, 70) reaches it at (10, 10).
    Graphic->SetBounds(50, 50, 40, 40);
    Source->OnStartDrag = TStartDragEvent(&Log, &TDragLog::Start);
    Source->OnEndDrag = TEndDragEvent(&Log, &TDragLog::End);
    Source->OnMouseDown = TMouseEvent(&Log, &TDragLog::Down);
    Source->SetDragCursor(crHandPoint);
    for (TControl* c : {static_cast<TControl*>(Target), static_cast<TControl*>(Graphic)}) {
      c->OnDragOver = TDragOverEvent(&Log, &TDragLog::Over);
      c->OnDragDrop = TDragDropEvent(&Log, &TDragLog::Drop);
    }
    Form->Show();
    Pump();
  }
  void TearDown() override {
    Form->Free();
    Pump();
  }
  // Button is the one that changes, Modifiers are those held. They differ when a second button
  // goes down during a drag.
  void Input(K Kind, int32_t X, int32_t Y, uint32_t Modifiers, uint32_t Button = mmpresent::pmLeft) {
    mmpresent::TEvent e;
    e.Kind = Kind;
    e.Window = Form->Handle();
    e.X = X;
    e.Y = Y;
    e.Button = Button;
    e.Modifiers = Modifiers;
    vcltest::Headless().Inject(e);
    Pump();
  }
  void Key(UINT VirtualKey) {
    mmpresent::TEvent e;
    e.Kind = K::KeyDown;
    e.Window = Form->Handle();
    e.VirtualKey = VirtualKey;
    vcltest::Headless().Inject(e);
    e.Kind = K::KeyUp;
    vcltest::Headless().Inject(e);
    Pump();
  }
  // Takes the cursor the presentation holds for the form's window, so the tests see what is shown
  // and not just the property that was set.
  HCURSOR ShownCursor() {
    mmpresent::THeadlessPresentation::TWindowState state;
    vcltest::Headless().Window(Form->Handle(), state);
    return state.Cursor;
  }
  TForm* Form = nullptr;
  TPanel* Source = nullptr;
  TPanel* Target = nullptr;
  TGraphicControl* Graphic = nullptr;
  TDragLog Log;
};

TEST_F(DragTest, ADragWaitsForItsThresholdThenAsksEachTargetAndDrops) {
  const uint32_t L = mmpresent::pmLeft;
  Input(K::MouseDown, 20, 20, L);
  EXPECT_TRUE(Source->Dragging());
  Input(K::MouseMove, 23, 24, L);  // inside the threshold: nothing asked yet
  EXPECT_EQ(Log.Log, std::vector<std::string>{"start Source"});
  // The first move past the threshold. Less Target's (150, 10) it is the 10,10 of the enter entry.
  Input(K::MouseMove, 160, 20, L);
  EXPECT_EQ(ShownCursor(), Screen->Cursors(crHandPoint));
  Input(K::MouseMove, 170, 30, L);
  Input(K::MouseMove, 210, 70, L);  // onto the window-less child
  // The drop is told at the place of the release, 15,15 in Graphic, with no further move entry
  // before it.
  Input(K::MouseUp, 215, 75, 0);
  EXPECT_EQ(Log.Log, (std::vector<std::string>{
                         "start Source", "over Target enter 10,10 from Source", "over Target move 20,20 from Source",
                         "over Target leave 60,60 from Source", "over Graphic enter 10,10 from Source",
                         "drop Graphic 15,15 from Source", "end Source on Graphic"}));
  EXPECT_FALSE(Source->Dragging());
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(DragTest, ARefusedOrCancelledDragEndsOnNothing) {
  const uint32_t L = mmpresent::pmLeft;
  struct TCase {
    const char* Name;
    bool Accept;
    int How;  // 0 release, 1 Escape, 2 right button, 3 EndDrag(false)
  } cases[] = {{"refused", false, 0}, {"escape", true, 1}, {"right button", true, 2}, {"ended in code", true, 3}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Log.Log.clear();
    Log.Accept = c.Accept;
    Input(K::MouseDown, 20, 20, L);
    Input(K::MouseMove, 170, 30, L);
    // The cursor follows the target's answer: the source's own drag cursor when it accepts, the
    // no-drop one when it refuses.
    EXPECT_EQ(ShownCursor(), Screen->Cursors(c.Accept ? crHandPoint : crNoDrop));
    if (c.How == 0) Input(K::MouseUp, 170, 30, 0);
    if (c.How == 1) Key(VK_ESCAPE);
    if (c.How == 2) Input(K::MouseDown, 170, 30, L | mmpresent::pmRight, mmpresent::pmRight);
    if (c.How == 3) Source->EndDrag(false);
    // All four ways end alike: the target is left and the source hears of no target. The plain
    // release is among them because a target that refused gets no drop.
    EXPECT_EQ(Log.Log, (std::vector<std::string>{"start Source", "over Target enter 20,20 from Source",
                                                 "over Target leave 20,20 from Source", "end Source on nil"}));
    EXPECT_FALSE(Source->Dragging());
    EXPECT_EQ(GetCapture(), nullptr);
    // Lets go of what is still held, the right button before the left, so that the next case
    // starts with no button down.
    if (c.How == 2) Input(K::MouseUp, 170, 30, L, mmpresent::pmRight);
    if (c.How != 0) Input(K::MouseUp, 170, 30, 0);
  }
}

TEST_F(DragTest, AnAutomaticControlDragsAtOnceAndAClickEndsOnNothing) {
  // Without this handler nothing calls BeginDrag(), so the drag below can only come from the
  // automatic mode.
  Source->OnMouseDown = nullptr;
  Source->SetDragMode(dmAutomatic);
  Input(K::MouseDown, 20, 20, mmpresent::pmLeft);
  EXPECT_TRUE(Source->Dragging());
  Input(K::MouseUp, 20, 20, 0);
  EXPECT_EQ(Log.Log, (std::vector<std::string>{"start Source", "end Source on nil"}));
  // A control freed while it is dragged takes its drag with it.
  Input(K::MouseDown, 20, 20, mmpresent::pmLeft);
  Source->Free();
  EXPECT_EQ(GetCapture(), nullptr);
  Input(K::MouseMove, 170, 30, mmpresent::pmLeft);
  Input(K::MouseUp, 170, 30, 0);
  // The two entries from before and one more start. Freeing the source logs no end, and the later
  // move over Target asks nothing.
  EXPECT_EQ(Log.Log.size(), 3u);
}

}  // namespace
