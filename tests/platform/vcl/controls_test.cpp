// Controls on the headless presentation: clicks reach window-less controls, panels keep
// aligned children inside their frame, forms close, hints come and go on time.
#include <gtest/gtest.h>

#include <initializer_list>
#include <set>

#include "VclTestSupport.h"
#include "base/Clock.h"
#include "vcl/ExtCtrls.h"

using vcltest::Pump;

namespace {

// Drives controls on a form by injecting presentation events and checks what comes out: handler
// logs, bounds, captured pixels and window state. Input goes in through Mouse() or an event the
// test builds itself, and the queue is run before the result is looked at. Handlers append to a
// TRecorder on the test's own stack, so the application-wide events are set back to nullptr before
// such a test returns. The hint tests also hold a virtual clock: they advance it first and pump
// afterwards, and only then look at the hint window.
class ControlsTest : public vcltest::FormTest {
 protected:
  // The position is relative to the form, because the event names the form's window even when a
  // child lies under the point. Modifiers are the buttons held after the event: a press passes
  // pmLeft, a release passes 0. The pump at the end delivers the messages, so a caller can check
  // its log right after the call.
  void Mouse(mmpresent::TEventKind Kind, int32_t X, int32_t Y, uint32_t Modifiers) {
    mmpresent::TEvent e;
    e.Kind = Kind;
    e.Window = Form->Handle();
    e.X = X;
    e.Y = Y;
    e.Button = mmpresent::pmLeft;
    e.Modifiers = Modifiers;
    vcltest::Headless().Inject(e);
    Pump();
  }
  // A panel at (10, 10), 100 by 50, on the form.
  TPanel* AddPanel() {
    auto* panel = new TPanel(Form);
    panel->SetParent(Form);
    panel->SetBounds(10, 10, 100, 50);
    return panel;
  }
};

struct TRecorder {
  std::vector<std::string> Log;
  void Click(TObject*) { Log.push_back("click"); }
  // Only a shift state that contains the left button adds " left", so the log line also proves
  // that a press counts its own button as held.
  void Down(TObject*, TMouseButton, TShiftState Shift, int32_t X, int32_t Y) {
    Log.push_back("down " + std::to_string(X) + "," + std::to_string(Y) + (Shift.Contains(ssLeft) ? " left" : ""));
  }
  void Up(TObject*, TMouseButton, TShiftState, int32_t X, int32_t Y) {
    Log.push_back("up " + std::to_string(X) + "," + std::to_string(Y));
  }
  // Reads the application's hint while the event runs, so the new text has to be in place before
  // OnHint is called.
  void Hint(TObject*) { Log.push_back("hint " + Application->Hint()); }
};

TEST_F(ControlsTest, AWindowlessControlGetsItsMouseMessagesAndClicks) {
  TRecorder rec;
  auto* panel = new TPanel(Form);
  panel->SetParent(Form);
  panel->SetBounds(10, 10, 200, 100);
  auto* graphic = new TGraphicControl(Form);
  graphic->SetParent(panel);
  graphic->SetBounds(50, 20, 40, 30);
  graphic->OnClick = TNotifyEvent(&rec, &TRecorder::Click);
  graphic->OnMouseDown = TMouseEvent(&rec, &TRecorder::Down);
  graphic->OnMouseUp = TMouseEvent(&rec, &TRecorder::Up);
  using K = mmpresent::TEventKind;
  // Form point (65, 35) less the panel's (10, 10) and the graphic's (50, 20) leaves (5, 5), the
  // position the handlers log.
  Mouse(K::MouseDown, 10 + 55, 10 + 25, mmpresent::pmLeft);
  Mouse(K::MouseUp, 10 + 55, 10 + 25, 0);
  // Pressed inside and let go outside: the capture brings the release, but no click.
  Mouse(K::MouseDown, 10 + 55, 10 + 25, mmpresent::pmLeft);
  // Form point (160, 90) is (100, 60) for the graphic. That is outside its 40 by 30, yet the
  // release is still told in the graphic's own coordinates.
  Mouse(K::MouseUp, 10 + 150, 10 + 80, 0);
  // The click comes before the release event, as the original library has it.
  EXPECT_EQ(rec.Log, (std::vector<std::string>{"down 5,5 left", "click", "up 5,5", "down 5,5 left", "up 100,60"}));
  // The release must also end the capture, or later mouse input would keep going to the window
  // that holds it.
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(ControlsTest, APanelAlignsItsChildrenInsideItsFrame) {
  auto* panel = new TPanel(Form);
  panel->SetParent(Form);
  panel->SetAlign(alClient);
  EXPECT_EQ(panel->BoundsRect(), (TRect{0, 0, 300, 200}));
  panel->SetBevelOuter(bvRaised);
  panel->SetBevelInner(bvLowered);
  panel->SetBevelWidth(2);
  // The frame is outer bevel, border and inner bevel: 2 + 3 + 2 = 7 pixels on each side. Of the
  // 300 by 200 panel that leaves 7 to 293 across and 7 to 193 down for the children.
  panel->SetBorderWidth(3);
  auto* top = new TPanel(Form);
  top->SetParent(panel);
  top->SetHeight(20);
  top->SetAlign(alTop);
  auto* rest = new TPanel(Form);
  rest->SetParent(panel);
  rest->SetAlign(alClient);
  // The top strip is placed first: from y = 7 with a height of 20 it ends at 27, and the
  // client-aligned panel gets what is left below it.
  EXPECT_EQ(top->BoundsRect(), (TRect{7, 7, 293, 27}));
  EXPECT_EQ(rest->BoundsRect(), (TRect{7, 27, 293, 193}));
  // The form grows: everything follows.
  Form->SetBounds(200, 100, 400, 300);
  // 400 by 300 less 7 on each side gives 393 and 293. The top stays at 27 because the strip above
  // keeps its height of 20.
  EXPECT_EQ(rest->BoundsRect(), (TRect{7, 27, 393, 293}));
  // And the panel's pixels: raised outer ring (white top-left, grey bottom-right).
  auto image = vcltest::Picture(Form);
  EXPECT_EQ(image.At(0, 150), vcltest::Rgb(clBtnHighlight));
  EXPECT_EQ(image.At(399, 150), vcltest::Rgb(clBtnShadow));
  // The outer ring is 2 wide and covers x = 0 and 1, so x = 2 is the first column of the border,
  // in the plain face colour.
  EXPECT_EQ(image.At(2, 150), vcltest::Rgb(clBtnFace));
}

// The colours inside a rectangle of a picture, and the bounding box of one of them.
struct TColours {
  std::set<uint32_t> Seen;
  // Starts inside out, so that the first matching pixel sets all four sides. Without a match it
  // stays that way, and scanning it visits no pixel at all.
  RECT Box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
};
// Right and bottom are exclusive both in R and in the returned box, so a box can be passed
// straight back in as R. Seen takes each colour found; Boxed only decides which pixels widen the
// box. Matches at (3, 4) and (6, 5), for example, give the box 3, 4, 7, 6.
TColours ColoursIn(const mmwindows::TImage& Image, RECT R, uint32_t Boxed) {
  TColours c;
  for (int32_t y = R.top; y < R.bottom; ++y)
    for (int32_t x = R.left; x < R.right; ++x) {
      uint32_t p = Image.At(x, y);
      c.Seen.insert(p);
      if (p != Boxed) continue;
      c.Box = RECT{std::min<LONG>(c.Box.left, x), std::min<LONG>(c.Box.top, y), std::max<LONG>(c.Box.right, x + 1),
                   std::max<LONG>(c.Box.bottom, y + 1)};
    }
  return c;
}

TEST_F(ControlsTest, CaptionsAndHintsDrawTheirTextInTheirFontColourOnTheirBackground) {
  auto* panel = new TPanel(Form);
  panel->SetParent(Form);
  panel->SetBounds(10, 10, 120, 40);
  // Without a bevel the scanned rectangle holds background and text alone. The check below wants
  // exactly two colours, so a frame line or a blended glyph edge would fail it as a third.
  panel->SetBevelOuter(bvNone);
  panel->SetCaption("WWW");
  panel->Font()->SetColor(clRed);
  auto image = vcltest::Picture(Form);
  auto colours = ColoursIn(image, RECT{10, 10, 130, 50}, vcltest::Rgb(clRed));
  EXPECT_EQ(colours.Seen, (std::set<uint32_t>{vcltest::Rgb(clBtnFace), vcltest::Rgb(clRed)}));

  auto* hint = new THintWindow(Form);
  hint->ActivateHint(Point(20, 20), "WWW");
  image = vcltest::Picture(hint);
  ASSERT_GT(image.Width, 2);
  // Leaves out the outermost pixel on each side, so that only the text and its background are
  // compared. The width check before it makes sure that something is left between the margins.
  RECT inner{1, 1, image.Width - 1, image.Height - 1};
  uint32_t ink = vcltest::Rgb(clInfoText), paper = vcltest::Rgb(clInfoBk);
  colours = ColoursIn(image, inner, ink);
  EXPECT_EQ(colours.Seen, (std::set<uint32_t>{ink, paper}));
  // The background shows between the glyphs: the text's cell is not filled.
  EXPECT_EQ(ColoursIn(image, colours.Box, ink).Seen, (std::set<uint32_t>{ink, paper}));
  hint->Free();
}

TEST_F(ControlsTest, ACanvasDrawsOnTheNewWindowAfterItsControlsWindowIsMadeAgain) {
  auto* panel = new TPanel(Form);
  panel->SetParent(Form);
  panel->SetBounds(10, 10, 50, 30);
  Pump();
  auto fill = [panel] {
    TCanvas* canvas = panel->Canvas();
    canvas->Lock();
    canvas->Brush()->SetColor(clLime);
    canvas->FillRect(Rect(0, 0, 5, 5));
    canvas->Unlock();
  };
  fill();  // the canvas holds a context on the panel's window now
  HWND old = panel->Handle();
  panel->SetBorderStyle(bsSingle);
  // A new handle is the condition for the rest: if the window had stayed the same, the second fill
  // would say nothing about a context on an old window.
  ASSERT_NE(panel->Handle(), old);
  fill();  // before any paint of the new window
  // The panel stands at 10 and its border takes one pixel, so its client area starts at 11. The
  // point is (2, 2) on the canvas, inside the 5 by 5 square.
  EXPECT_EQ(mmwindows::CaptureWindow(Form->Handle()).At(11 + 2, 11 + 2), vcltest::Rgb(clLime));
}

TEST_F(ControlsTest, AHintShowsAfterThePauseAndGoesAfterTheHidePause) {
  // Takes over the time before the first mouse move, so that the pause and the hide pause pass
  // only through Advance().
  TVirtualClock clock;
  TRecorder rec;
  Application->OnHint = TNotifyEvent(&rec, &TRecorder::Hint);
  TPanel* panel = AddPanel();
  // The bar splits the hint. The long part after it goes to OnHint as soon as the mouse arrives,
  // the short part before it is the text of the window that comes after the pause.
  panel->SetHint("Gain|Sets the gain of the deck");
  panel->SetShowHint(true);
  Mouse(mmpresent::TEventKind::MouseMove, 30, 30, 0);
  EXPECT_EQ(rec.Log, (std::vector<std::string>{"hint Sets the gain of the deck"}));
  // 400 ms is still inside the pause, the 600 reached further down is past it. Until then the hint
  // window may be missing or hidden, and both count as not shown.
  clock.Advance(400);
  Pump();
  EXPECT_TRUE(!Application->HintWindow() || !IsWindowVisible(Application->HintWindow()->Handle()));
  clock.Advance(200);
  Pump();
  ASSERT_NE(Application->HintWindow(), nullptr);
  HWND hint = Application->HintWindow()->Handle();
  EXPECT_TRUE(IsWindowVisible(hint));
  EXPECT_EQ(GetWindowText(hint), "Gain");
  clock.Advance(2600);
  Pump();
  EXPECT_FALSE(IsWindowVisible(hint));
  // The event lets go of rec before the hint is cancelled, so that cancelling cannot log into it
  // and nothing points at it once the test returns.
  Application->OnHint = nullptr;
  Application->CancelHint();
}

TEST_F(ControlsTest, TheShowHintHookChangesOrRefusesAHintTheControlAllowed) {
  TVirtualClock clock;
  TPanel* panel = AddPanel();
  panel->SetHint("Gain|Sets the gain of the deck");
  panel->SetShowHint(true);
  struct THook {
    bool Refuse = false;
    std::vector<std::string> Seen;
    // Logs its arguments before it changes them. The text, the permission and the info are
    // references, so what is written here is what the application goes on with.
    void ShowHint(std::string& HintStr, bool& CanShow, THintInfo& Info) {
      Seen.push_back(HintStr + " " + std::to_string(Info.CursorPos.x) + "," + std::to_string(Info.CursorPos.y) + " " +
                     std::to_string(Info.HideTimeout) + (Info.HintControl ? " control" : ""));
      if (Refuse) {
        CanShow = false;
        return;
      }
      HintStr = "Volume";
      Info.HintPos.x += 7;
      Info.HideTimeout = 5000;
    }
  } hook;
  Application->OnShowHint = TShowHintEvent(&hook, &THook::ShowHint);
  struct TCase {
    bool Refuse;
    int32_t X;
  };
  // The cases point at different places, so the second move is a real one. The logged x is c.X
  // less the panel's 10: 20 in the first case, 30 in the second.
  for (const TCase& c : {TCase{true, 30}, TCase{false, 40}}) {
    SCOPED_TRACE(c.Refuse ? "refused" : "changed");
    // Ends what the case before left behind, so that the next move starts a hint with a pause of
    // its own.
    Application->CancelHint();
    hook.Refuse = c.Refuse;
    hook.Seen.clear();
    Mouse(mmpresent::TEventKind::MouseMove, c.X, 30, 0);
    clock.Advance(600);
    Pump();
    // The hook hears the control's short hint and the place of the pointer in the control.
    EXPECT_EQ(hook.Seen, (std::vector<std::string>{"Gain " + std::to_string(c.X - 10) + ",20 2500 control"}));
    THintWindow* window = Application->HintWindow();
    if (c.Refuse) {
      // A refusal may leave no window, a hint window without a handle, or a hidden one.
      // HandleAllocated() is asked first because Handle() would make the missing window.
      EXPECT_TRUE(!window || !window->HandleAllocated() || !IsWindowVisible(window->Handle()));
      continue;
    }
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(IsWindowVisible(window->Handle()));
    EXPECT_EQ(GetWindowText(window->Handle()), "Volume");
    POINT cursor;
    GetCursorPos(&cursor);
    RECT r;
    GetWindowRect(window->Handle(), &r);
    // The hook added 7 to the place it was given, so the proposed x was the cursor's own.
    EXPECT_EQ(r.left, cursor.x + 7);
    // The hook's hide timeout, not the application's 2500 ms.
    clock.Advance(2600);
    Pump();
    EXPECT_TRUE(IsWindowVisible(window->Handle()));
    // Together with the 2600 before, 5100 ms have passed since the hint came up, just over the
    // hook's 5000.
    clock.Advance(2500);
    Pump();
    EXPECT_FALSE(IsWindowVisible(window->Handle()));
  }
  Application->OnShowHint = nullptr;
  Application->CancelHint();
}

TEST_F(ControlsTest, TheMessageHookSeesQueuedMessagesFirstAndMayKeepThemFromTheirWindow) {
  TRecorder rec;
  TPanel* panel = AddPanel();
  panel->OnMouseDown = TMouseEvent(&rec, &TRecorder::Down);
  struct THook {
    // Points at the recorder's log, so that hook and control write into one list and the order
    // between them can be checked.
    std::vector<std::string>* Log;
    HWND Panel;
    bool Keep = false;
    void Message(MSG& Msg, bool& Handled) {
      // The second press lands on the same spot soon after the first and may arrive as a double
      // click, so either message counts as a press.
      if (Msg.message == WM_LBUTTONDOWN || Msg.message == WM_LBUTTONDBLCLK) {
        Log->push_back(std::string("hook down") + (Msg.hwnd == Panel ? " on panel" : ""));
        Handled = Keep;
      }
      if (Msg.message == WM_USER + 77) {
        Log->push_back("hook user " + std::to_string(Msg.wParam));
        Handled = Keep;
      }
    }
  } hook{&rec.Log, panel->Handle()};
  Application->OnMessage = TMessageEvent(&hook, &THook::Message);
  auto press = [&] {
    mmpresent::TEvent e;
    e.Kind = mmpresent::TEventKind::MouseDown;
    e.Window = Form->Handle();
    e.X = 20;
    e.Y = 20;
    e.Button = mmpresent::pmLeft;
    e.Modifiers = mmpresent::pmLeft;
    vcltest::Headless().Inject(e);
    e.Kind = mmpresent::TEventKind::MouseUp;
    e.Modifiers = 0;
    vcltest::Headless().Inject(e);
    Application->ProcessMessages();
    // Posted, so it passes through the queue and the hook sees it. The 5 is the wParam that shows
    // up in the log as "hook user 5".
    PostMessage(Form->Handle(), WM_USER + 77, 5, 0);
    Application->ProcessMessages();
  };
  press();
  EXPECT_EQ(rec.Log, (std::vector<std::string>{"hook down on panel", "down 10,10 left", "hook user 5"}));
  rec.Log.clear();
  // From here on the hook marks both messages as handled, so the same input must no longer produce
  // the panel's "down 10,10 left".
  hook.Keep = true;
  press();
  EXPECT_EQ(rec.Log, (std::vector<std::string>{"hook down on panel", "hook user 5"}));
  EXPECT_EQ(Form->Perform(WM_USER + 78, 0, 0), 0) << "sent messages do not pass the hook";
  EXPECT_EQ(rec.Log.size(), 2u);
  Application->OnMessage = nullptr;
}

TEST_F(ControlsTest, ClosingAFormAsksAndHides) {
  bool allow = false;
  struct TAsk {
    bool* Allow;
    // Reads the flag through the pointer on each call, so the same handler refuses the first close
    // and allows the second.
    void Query(TObject*, bool& CanClose) { CanClose = *Allow; }
  } ask{&allow};
  Form->OnCloseQuery = TCloseQueryEvent(&ask, &TAsk::Query);
  mmpresent::TEvent close;
  close.Kind = mmpresent::TEventKind::Close;
  close.Window = Form->Handle();
  vcltest::Headless().Inject(close);
  Pump();
  EXPECT_TRUE(Form->Visible());
  allow = true;
  vcltest::Headless().Inject(close);
  Pump();
  EXPECT_FALSE(Form->Visible());
  // Closing only hides: the form and its handle still exist afterwards and can be asked.
  EXPECT_FALSE(IsWindowVisible(Form->Handle()));
}

}  // namespace

TEST_F(ControlsTest, AChildAskedForItsWindowFirstGetsOneWindowUnderItsNewParent) {
  auto* form = new TForm(nullptr);
  auto* panel = new TPanel(form);
  panel->SetParent(form);
  auto* inner = new TPanel(form);
  inner->SetParent(panel);
  // Neither the form nor the panel has a window yet: asking for the inner one makes all three.
  HWND innerWindow = inner->Handle();
  HWND panelWindow = panel->Handle();
  ASSERT_TRUE(IsWindow(innerWindow));
  EXPECT_EQ(GetParent(innerWindow), panelWindow);
  EXPECT_EQ(GetParent(panelWindow), form->Handle());
  // One window each: no second one left behind under a parent.
  auto children = [](HWND Parent) {
    std::vector<HWND> found;
    // Visits direct children only, so each level is compared on its own and a stray second window
    // would make the list longer.
    for (HWND w = GetWindow(Parent, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) found.push_back(w);
    return found;
  };
  EXPECT_EQ(children(form->Handle()), std::vector<HWND>{panelWindow});
  EXPECT_EQ(children(panelWindow), std::vector<HWND>{innerWindow});
  // Both panels are owned by the form and go with it, so the handle kept from before must stop
  // naming a window.
  form->Free();
  Pump();
  EXPECT_FALSE(IsWindow(innerWindow));
}

TEST_F(ControlsTest, ACentredFormKnowsWhereItsWindowIs) {
  auto* form = new TForm(nullptr);
  form->SetBorderStyle(bsNone);
  form->SetBounds(0, 0, 200, 100);
  form->SetPosition(poScreenCenter);
  HWND window = form->Handle();
  RECT r;
  GetWindowRect(window, &r);
  // The bounds were set to 0, 0 before. Once the window exists, the form must have taken over the
  // centred place.
  EXPECT_EQ(form->Left(), r.left);
  EXPECT_EQ(form->Top(), r.top);
  EXPECT_EQ(r.left, (Screen->Width() - 200) / 2);
  // Moved by its own bounds from there, the window follows.
  form->SetBounds(form->Left() + 5, form->Top() + 7, 200, 100);
  GetWindowRect(window, &r);
  // The move was built from Left() and Top(). Had they still been 0, the window would stand at 5,
  // 7 instead of 5 and 7 beyond the centre.
  EXPECT_EQ(r.left, (Screen->Width() - 200) / 2 + 5);
  EXPECT_EQ(r.top, (Screen->Height() - 100) / 2 + 7);
  form->Free();
  Pump();
}

TEST_F(ControlsTest, AClientSizeSetBeforeTheWindowExistsIsTheClientSizeItsWindowHas) {
  for (TFormBorderStyle style :
       std::initializer_list<TFormBorderStyle>{bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin}) {
    SCOPED_TRACE(int(style));
    // The two forms differ only in the order of steps: one gets its client size without a window,
    // the other makes its window first.
    auto* before = new TForm(nullptr);
    auto* after = new TForm(nullptr);
    before->SetBorderStyle(style);
    after->SetBorderStyle(style);
    before->SetClientWidth(300);
    before->SetClientHeight(190);
    EXPECT_EQ(before->ClientWidth(), 300);
    EXPECT_EQ(before->ClientHeight(), 190);
    after->HandleNeeded();
    after->SetClientWidth(300);
    after->SetClientHeight(190);
    before->Show();
    after->Show();
    Pump();
    for (TForm* form : {before, after}) {
      RECT client;
      GetClientRect(form->Handle(), &client);
      EXPECT_EQ(client.right, 300);
      EXPECT_EQ(client.bottom, 190);
      EXPECT_EQ(form->ClientWidth(), 300);
    }
    // The window around it is the same size whichever came first.
    EXPECT_EQ(before->Width(), after->Width());
    EXPECT_EQ(before->Height(), after->Height());
    // Only the borderless form is as high as its client area. Any other style must add to the 190,
    // which shows that its frame was counted.
    EXPECT_EQ(style == bsNone, before->Height() == 190);
    before->Free();
    after->Free();
    Pump();
  }
}

TEST_F(ControlsTest, TheMainFormBecomesAnIconWithTheApplicationAndComesBackWithIt) {
  // The main form belongs to the whole application, so it is kept here and put back further down.
  TCustomForm* mainForm = Application->MainForm();
  Application->SetMainForm(Form);
  HWND window = Form->Handle();
  // Asks the presentation rather than the window functions, so it tells what the desktop would
  // show. A window the presentation does not know counts as no icon.
  auto iconOnTheDesktop = [&] {
    mmpresent::THeadlessPresentation::TWindowState state;
    return vcltest::Headless().Window(window, state) && state.Visible && state.Iconic;
  };
  // Plays the desktop's side of the change: X carries the new state, 1 for an icon and 0 for a
  // normal window.
  auto desktop = [&](bool Iconic) {
    mmpresent::TEvent e;
    e.Kind = mmpresent::TEventKind::Iconic;
    e.Window = window;
    e.X = Iconic ? 1 : 0;
    vcltest::Headless().Inject(e);
    Pump();
  };

  // The program's own minimise (a button of its drawn title bar) and restore (a second copy
  // handing over its files).
  Application->Minimize();
  Pump();
  EXPECT_TRUE(IsIconic(window));
  EXPECT_TRUE(iconOnTheDesktop()) << "shown, as an icon";
  Application->Restore();
  Pump();
  EXPECT_FALSE(IsIconic(window));
  EXPECT_FALSE(iconOnTheDesktop());

  // The desktop's: the application follows, so its own minimise works again afterwards.
  desktop(true);
  EXPECT_TRUE(Application->Minimized());
  EXPECT_TRUE(IsIconic(window));
  desktop(false);
  EXPECT_FALSE(Application->Minimized());
  EXPECT_FALSE(IsIconic(window));
  EXPECT_EQ(GetActiveWindow(), window);
  Application->Minimize();
  Pump();
  EXPECT_TRUE(iconOnTheDesktop());
  Application->Restore();
  Pump();

  // Another form made an icon by the desktop is that form alone.
  Application->SetMainForm(mainForm);
  desktop(true);
  EXPECT_TRUE(IsIconic(window));
  EXPECT_FALSE(Application->Minimized());
  desktop(false);
  EXPECT_FALSE(IsIconic(window));
}
