// The standard "BUTTON" and "STATIC" classes and the dialogs of the window layer, driven
// through the presentation's input on the headless presentation.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "VclTestSupport.h"
#include "win/StdControls.h"

using vcltest::Pump;
using vcltest::Sys;

namespace {

// Each WM_COMMAND that ParentProc or DialogProc receives, as text in order of arrival. It is
// shared by all the tests, so SetUp empties it, and the modal test empties it again for each case.
std::vector<std::string> Commands;
// Run by DialogProc on WM_INITDIALOG. SetUp resets it because a test may store a lambda that
// refers to its own locals, which must not be called after that test ends.
std::function<void(HWND)> OnInit;
// Filled by DialogProc just before it ends the dialog: by the time RunModalDialog returns, the
// check box is destroyed and can no longer be asked.
UINT CheckedAtEnd = 0;
// Starts as true, so expecting false also shows that DialogProc really stored a value.
bool OwnerEnabledAtEnd = true;

// The low word is the control's id and the high word its notification code, so "10:0" is a click
// (BN_CLICKED is 0) on control 10.
std::string CommandText(WPARAM W) { return std::to_string(LOWORD(W)) + ":" + std::to_string(HIWORD(W)); }

LRESULT ParentProc(HWND H, UINT Msg, WPARAM W, LPARAM L) {
  if (Msg == WM_COMMAND) Commands.push_back(CommandText(W));
  return DefVisualWindowProc(H, Msg, W, L);
}

// TRUE means the message was handled here; FALSE leaves it to the dialog's default handling. OK
// ends with 100 and Cancel with 200 rather than with their ids 1 and 2, so a test can tell that
// the result is the one given to EndDialog.
INT_PTR DialogProc(HWND Dlg, UINT Msg, WPARAM W, LPARAM) {
  switch (Msg) {
    case WM_INITDIALOG:
      if (OnInit) OnInit(Dlg);
      return TRUE;
    case WM_COMMAND:
      Commands.push_back(CommandText(W));
      if (LOWORD(W) == IDOK || LOWORD(W) == IDCANCEL) {
        // Both states are read before EndDialog, while the check box exists and the owner is still
        // expected to be disabled.
        CheckedAtEnd = IsDlgButtonChecked(Dlg, 10);
        OwnerEnabledAtEnd = IsWindowEnabled(GetWindow(Dlg, GW_OWNER)) != FALSE;
        EndDialog(Dlg, LOWORD(W) == IDOK ? 100 : 200);
      }
      return TRUE;
  }
  return FALSE;
}

class StdButtonsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vcltest::StartPresentationOnce("headless"));
    vcltest::RegisterTestClass("StdButtonsParent", ParentProc, 0, COLOR_BTNFACE);
    // A popup without a frame at 0,0: client, screen and captured image coordinates are the same,
    // so the tests use one set of numbers for all three.
    Top = CreateWindowEx(0, "StdButtonsParent", "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr, nullptr,
                         nullptr);
    Commands.clear();
    OnInit = nullptr;
  }
  void TearDown() override {
    // Destroying Top takes its children with it; the pump then handles what is still queued, so
    // that it doesn't reach the next test.
    if (IsWindow(Top)) DestroyWindow(Top);
    Pump();
  }
  // Creates a visible child of Parent, or of Top when none is given. For a child window the menu
  // argument carries the control's id. Creation order matters to the callers: it decides radio
  // groups and tab order.
  HWND Make(LPCSTR Class, LPCSTR Text, DWORD Style, int Id, int X, int Y, int W, int H, HWND Parent = nullptr) {
    HWND h = CreateWindowEx(0, Class, Text, WS_CHILD | WS_VISIBLE | Style, X, Y, W, H, Parent ? Parent : Top,
                            reinterpret_cast<HMENU>(intptr_t(Id)), nullptr, nullptr);
    EXPECT_NE(h, nullptr);
    return h;
  }
  // Queued without handling: a modal loop handles them.
  static void Send(HWND Window, mmpresent::TEventKind Kind, int32_t X, int32_t Y, uint32_t Vk = 0,
                   std::string Text = "", uint32_t Modifiers = 0) {
    mmpresent::TEvent e;
    e.Kind = Kind;
    e.Window = Window;
    e.X = X;
    e.Y = Y;
    e.Button = Kind == mmpresent::TEventKind::MouseMove ? 0 : mmpresent::pmLeft;
    // The left button counts as held on the press only. A release reports it as up, and a move
    // carries no button unless the caller passes it in Modifiers.
    e.Modifiers = Modifiers | (Kind == mmpresent::TEventKind::MouseDown ? mmpresent::pmLeft : 0);
    e.VirtualKey = Vk;
    e.Text = std::move(Text);
    vcltest::Headless().Inject(e);
  }
  // Queues press and release together, then handles both, so the outcome can be checked on return.
  void Click(int32_t X, int32_t Y) {
    Send(Top, mmpresent::TEventKind::MouseDown, X, Y);
    Send(Top, mmpresent::TEventKind::MouseUp, X, Y);
    Pump();
  }
  // Only the key down carries the text, so a character is typed once. Nothing is pumped here: the
  // caller pumps, or a modal loop takes the keys from the queue.
  static void Key(HWND Window, uint32_t Vk, std::string Text = "", uint32_t Modifiers = 0) {
    Send(Window, mmpresent::TEventKind::KeyDown, 0, 0, Vk, Text, Modifiers);
    Send(Window, mmpresent::TEventKind::KeyUp, 0, 0, Vk, "", Modifiers);
  }
  HWND Top = nullptr;
};

TEST_F(StdButtonsTest, ClicksCheckAndNotifyOnlyWhenReleasedOverTheButton) {
  HWND check = Make("BUTTON", "Check", BS_AUTOCHECKBOX | WS_TABSTOP, 10, 10, 10, 100, 20);
  HWND push = Make("BUTTON", "Push", BS_PUSHBUTTON | WS_TABSTOP, 11, 10, 40, 80, 24);
  Pump();
  // The point 20,20 lies in the check box, which covers 10 to 110 across and 10 to 30 down. A
  // second click turns the automatic box off again.
  Click(20, 20);
  EXPECT_EQ(SendMessage(check, BM_GETCHECK, 0, 0), LRESULT(BST_CHECKED));
  Click(20, 20);
  EXPECT_EQ(SendMessage(check, BM_GETCHECK, 0, 0), LRESULT(BST_UNCHECKED));
  // Pressed, moved off and released outside: no click, the button is up again.
  Send(Top, mmpresent::TEventKind::MouseDown, 20, 50);
  Pump();
  // Checked between press and release, since the pushed state exists only while the button is held
  // down over the control.
  EXPECT_EQ(SendMessage(push, BM_GETSTATE, 0, 0) & BST_PUSHED, LRESULT(BST_PUSHED));
  Send(Top, mmpresent::TEventKind::MouseMove, 200, 150);
  Send(Top, mmpresent::TEventKind::MouseUp, 200, 150);
  Pump();
  EXPECT_EQ(SendMessage(push, BM_GETSTATE, 0, 0) & BST_PUSHED, 0);
  // Space on the focused button, and BM_CLICK.
  EXPECT_EQ(GetFocus(), push);
  Key(Top, VK_SPACE, " ");
  Pump();
  SendMessage(push, BM_CLICK, 0, 0);
  // A disabled button ignores BM_CLICK, so this second one must add no command.
  EnableWindow(push, FALSE);
  SendMessage(push, BM_CLICK, 0, 0);
  // Two clicks on the check box, then Space and the first BM_CLICK on the push button. The
  // abandoned press and the disabled click are absent.
  EXPECT_EQ(Commands, (std::vector<std::string>{"10:0", "10:0", "11:0", "11:0"}));
  EXPECT_EQ(SendMessage(check, WM_GETDLGCODE, 0, 0), DLGC_BUTTON);
  EXPECT_EQ(SendMessage(push, WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON);
}

// WS_GROUP starts a group that runs to the next control with that style, in creation order: a, b
// and c are one group, d is another.
TEST_F(StdButtonsTest, AnAutomaticRadioButtonUnchecksTheOthersOfItsGroupOnly) {
  HWND a = Make("BUTTON", "A", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 1, 10, 10, 80, 20);
  HWND b = Make("BUTTON", "B", BS_AUTORADIOBUTTON, 2, 10, 30, 80, 20);
  HWND c = Make("BUTTON", "C", BS_AUTORADIOBUTTON, 3, 10, 50, 80, 20);
  HWND d = Make("BUTTON", "D", BS_AUTORADIOBUTTON | WS_GROUP, 4, 10, 70, 80, 20);
  // a and d are set by message, so each group has a checked button before the click. The click at
  // 20,40 falls on b, which covers 30 to 50 down.
  SendMessage(a, BM_SETCHECK, BST_CHECKED, 0);
  SendMessage(d, BM_SETCHECK, BST_CHECKED, 0);
  Pump();
  Click(20, 40);
  EXPECT_EQ(SendMessage(a, BM_GETCHECK, 0, 0), 0);
  EXPECT_EQ(SendMessage(b, BM_GETCHECK, 0, 0), 1);
  EXPECT_EQ(SendMessage(c, BM_GETCHECK, 0, 0), 0);
  EXPECT_EQ(SendMessage(d, BM_GETCHECK, 0, 0), 1) << "another group";
  // The checked one is its group's tab stop.
  EXPECT_NE(GetWindowLongPtr(b, GWL_STYLE) & WS_TABSTOP, 0);
  // The tab stop moved with the check: a was created with WS_TABSTOP and b without it.
  EXPECT_EQ(GetWindowLongPtr(a, GWL_STYLE) & WS_TABSTOP, 0);
  EXPECT_EQ(GetNextDlgGroupItem(Top, b, FALSE), c);
  EXPECT_EQ(GetNextDlgGroupItem(Top, c, FALSE), a) << "wrapping within the group";
  EXPECT_EQ(GetNextDlgGroupItem(Top, a, TRUE), c);
  EXPECT_EQ(GetNextDlgGroupItem(Top, d, FALSE), d) << "alone in its group";
  // Three states only where the style allows them.
  HWND three = Make("BUTTON", "3", BS_AUTO3STATE, 5, 150, 10, 80, 20);
  SendMessage(three, BM_SETCHECK, BST_INDETERMINATE, 0);
  EXPECT_EQ(SendMessage(three, BM_GETCHECK, 0, 0), LRESULT(BST_INDETERMINATE));
  // a has only two states, so the indeterminate value 2 is stored as plain checked, 1.
  SendMessage(a, BM_SETCHECK, BST_INDETERMINATE, 0);
  EXPECT_EQ(SendMessage(a, BM_GETCHECK, 0, 0), LRESULT(BST_CHECKED));
}

TEST_F(StdButtonsTest, ButtonsAndTextAreDrawnInTheClassicLook) {
  // The captions are empty so that no text covers the pixels sampled below.
  HWND push = Make("BUTTON", "", BS_DEFPUSHBUTTON, 1, 10, 10, 60, 24);
  HWND check = Make("BUTTON", "", BS_AUTOCHECKBOX, 2, 10, 50, 60, 20);
  HWND label = Make("STATIC", "Tolli&mar", SS_LEFT, 3, 100, 10, 120, 20);
  SendMessage(check, BM_SETCHECK, BST_CHECKED, 0);
  Pump();
  auto image = mmwindows::CaptureWindow(Top);
  EXPECT_EQ(image.At(10, 10), Sys(COLOR_WINDOWFRAME)) << "the default button's frame";
  EXPECT_EQ(image.At(11, 11), Sys(COLOR_BTNHIGHLIGHT));
  // The button covers 10 to 69 across and 10 to 33 down. Inside its one-pixel frame the last pixel
  // is therefore 68,32, where the dark shadow ends.
  EXPECT_EQ(image.At(68, 32), Sys(COLOR_3DDKSHADOW));
  EXPECT_EQ(image.At(40, 22), Sys(COLOR_BTNFACE));
  // The check box: a sunken 13-pixel square at the left, white inside, the tick in it.
  EXPECT_EQ(image.At(10, 53), Sys(COLOR_BTNSHADOW));
  EXPECT_EQ(image.At(12, 56), Sys(COLOR_WINDOW));
  int ticks = 0;
  for (int y = 55; y < 63; ++y)
    for (int x = 12; x < 21; ++x) ticks += image.At(x, y) == Sys(COLOR_WINDOWTEXT);
  // Only a minimum is asked for, so the tick's exact shape may change without breaking the test.
  EXPECT_GT(ticks, 8);
  EnableWindow(check, FALSE);
  Pump();
  image = mmwindows::CaptureWindow(Top);
  EXPECT_EQ(image.At(12, 56), Sys(COLOR_BTNFACE)) << "disabled";

  // The label's text is what DrawText draws with the dialog font, the accelerator underlined.
  auto scratch = std::make_shared<TGdiSurface>(120, 20);
  {
    std::lock_guard<std::mutex> guard(scratch->Lock());
    // The same colour as the parent's background, which lies behind the label's text. Any other
    // fill would make every background pixel differ.
    std::fill(scratch->Bits(), scratch->Bits() + 120 * 20, Sys(COLOR_BTNFACE));
  }
  HDC dc = CreateSurfaceDC(scratch);
  SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  // Without this the text would be drawn on boxes of the DC's background colour instead of on the
  // fill.
  SetBkMode(dc, TRANSPARENT);
  RECT r{0, 0, 120, 20};
  DrawText(dc, "Tolli&mar", -1, &r, DT_LEFT | DT_WORDBREAK | DT_EXPANDTABS);
  DeleteDC(dc);
  // Comparing alone would also pass if both pictures were blank, so the pixels that are not
  // background are counted too.
  int differ = 0, ink = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 120; ++x) {
      differ += image.At(100 + x, 10 + y) != scratch->At(x, y);
      ink += scratch->At(x, y) != Sys(COLOR_BTNFACE);
    }
  EXPECT_EQ(differ, 0);
  EXPECT_GT(ink, 20);
  (void)push;
  (void)label;
}

TEST_F(StdButtonsTest, DialogUnitsItemsAndTabOrder) {
  EXPECT_EQ(GetDialogBaseUnits(), MAKELONG(8, 16));
  RECT r{1, 2, 4, 8};
  // A horizontal unit is a quarter of the base width and a vertical one an eighth of the base
  // height: 1 * 8 / 4 = 2 and 2 * 16 / 8 = 4, so here every value doubles.
  MapDialogRect(Top, &r);
  EXPECT_EQ(r, (RECT{2, 4, 8, 16}));
  HWND a = Make("BUTTON", "a", BS_PUSHBUTTON | WS_TABSTOP, 1, 0, 0, 10, 10);
  HWND text = Make("STATIC", "t", 0, 2, 0, 20, 10, 10);
  HWND b = Make("BUTTON", "b", BS_PUSHBUTTON | WS_TABSTOP, 3, 0, 40, 10, 10);
  HWND c = Make("BUTTON", "c", BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED, 4, 0, 60, 10, 10);
  EXPECT_EQ(GetDlgItem(Top, 3), b);
  EXPECT_EQ(GetDlgItem(Top, 99), nullptr);
  EXPECT_EQ(GetDlgCtrlID(text), 2);
  // Without a starting control the search gives the first tab stop, or the last usable one when
  // going backwards. The static text has no WS_TABSTOP and c is disabled, so only a and b take
  // part.
  EXPECT_EQ(GetNextDlgTabItem(Top, nullptr, FALSE), a);
  EXPECT_EQ(GetNextDlgTabItem(Top, a, FALSE), b);
  EXPECT_EQ(GetNextDlgTabItem(Top, b, FALSE), a) << "past the disabled one, around";
  EXPECT_EQ(GetNextDlgTabItem(Top, a, TRUE), b);
  EXPECT_EQ(GetNextDlgTabItem(Top, nullptr, TRUE), b);
  EXPECT_TRUE(SetDlgItemText(Top, 2, "new"));
  char buffer[3];
  // Room for three holds two characters and the terminator; the count returned leaves the
  // terminator out.
  EXPECT_EQ(GetDlgItemText(Top, 2, buffer, 3), 2u);
  EXPECT_STREQ(buffer, "ne");
  (void)c;
}

TEST_F(StdButtonsTest, AModalDialogAnswersTheKeysAndEndsWithItsResult) {
  // One run of the dialog: the keys typed, then the expected result, commands in order, and state
  // of the check box at the end.
  struct TCase {
    std::vector<uint32_t> Keys;
    INT_PTR Result;
    std::vector<std::string> Commands;
    UINT Checked;
  };
  // Items: a check box (10), OK (1, default), Cancel (2). Tab moves from the check box to
  // OK, then Cancel; Space toggles; Enter clicks the focused push button, else OK.
  std::vector<TCase> cases{
      {{VK_RETURN}, 100, {"1:0"}, 0},
      {{VK_ESCAPE}, 200, {"2:0"}, 0},
      {{VK_SPACE, VK_RETURN}, 100, {"10:0", "1:0"}, 1},
      {{VK_TAB, VK_TAB, VK_RETURN}, 200, {"2:0"}, 0},
      {{VK_TAB, VK_TAB, VK_TAB, VK_SPACE, VK_RETURN}, 100, {"10:0", "1:0"}, 1},
  };
  for (auto& c : cases) {
    // Built anew for each case, because RunModalDialog destroys the dialog it ran.
    HWND dlg = CreateWindowEx(WS_EX_DLGMODALFRAME, WC_DIALOG, "Dialog", WS_POPUP | WS_CAPTION, 50, 50, 200, 120, Top,
                              nullptr, nullptr, nullptr);
    ASSERT_NE(dlg, nullptr);
    // Must be set before the dialog runs: WM_INITDIALOG arrives through this procedure, and that
    // is what queues the keys.
    SetWindowLongPtr(dlg, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(DialogProc));
    Make("BUTTON", "Check", BS_AUTOCHECKBOX | WS_TABSTOP, 10, 10, 10, 100, 20, dlg);
    Make("BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, IDOK, 10, 60, 60, 24, dlg);
    Make("BUTTON", "Cancel", BS_PUSHBUTTON | WS_TABSTOP, IDCANCEL, 80, 60, 60, 24, dlg);
    // Keys queued now wait until the modal loop takes them. In the last case three Tabs go round
    // from the check box back to it, Space checks it ("10:0"), and Enter falls to OK ("1:0")
    // because the focus is not on a push button.
    OnInit = [&](HWND Dlg) {
      for (uint32_t k : c.Keys) Key(Dlg, k, k == VK_SPACE ? " " : "");
    };
    Commands.clear();
    EXPECT_EQ(RunModalDialog(dlg, 0), c.Result);
    EXPECT_EQ(Commands, c.Commands);
    EXPECT_EQ(CheckedAtEnd, c.Checked);
    EXPECT_FALSE(OwnerEnabledAtEnd) << "the owner is disabled while the dialog runs";
    EXPECT_FALSE(IsWindow(dlg)) << "destroyed";
    EXPECT_TRUE(IsWindowEnabled(Top)) << "the owner enabled again";
  }
}

TEST_F(StdButtonsTest, ClosingADialogIsItsCancel) {
  HWND dlg =
      CreateWindowEx(0, WC_DIALOG, "Dialog", WS_POPUP | WS_CAPTION, 50, 50, 200, 120, Top, nullptr, nullptr, nullptr);
  SetWindowLongPtr(dlg, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(DialogProc));
  // Posted rather than sent, so the close is handled by the running loop and not while the dialog
  // is still being initialised.
  OnInit = [](HWND Dlg) { PostMessage(Dlg, WM_SYSCOMMAND, SC_CLOSE, 0); };
  EXPECT_EQ(RunModalDialog(dlg, 0), 200);
  // The dialog has no Cancel button at all: the command with id 2 comes from the dialog's own
  // handling of the close.
  EXPECT_EQ(Commands, (std::vector<std::string>{"2:0"}));
  // Without a dialog there is nothing to run, and -1 reports the failure at once.
  EXPECT_EQ(RunModalDialog(nullptr, 0), -1);
}

}  // namespace
