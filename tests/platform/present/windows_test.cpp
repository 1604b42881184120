// The window layer on the headless presentation: window procedures replaced and
// chained, the paint cycle, input routing, geometry, and the composed picture with the
// XOR overlay of the screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Clock.h"
#include "platform/vcl/VclTestSupport.h"
#include "win/Log.h"

using vcltest::Pump;

namespace {

// Drives real windows on the headless presentation and compares what their procedures heard, or
// what was drawn, with exact expectations. The procedures append text entries to the shared Log,
// which names windows through the globals TopWnd, ChildA and ChildB. Input is injected as
// presentation events aimed at the top window, and nothing posted or injected reaches a procedure
// until Pump or a test's own loop runs. Drawing is checked by reading pixels from a window's
// surface or from the composed capture. The fixture clears Log and destroys the windows around
// each test, so a test has to use those globals for windows it wants cleaned up.
std::vector<std::string> Log;

// An empty result means the message is not recorded, so a message has to be listed here before it
// can show up in Log.
std::string Name(UINT Msg) {
  switch (Msg) {
    case WM_PAINT: return "paint";
    case WM_ERASEBKGND: return "erase";
    case WM_LBUTTONDOWN: return "ldown";
    case WM_LBUTTONDBLCLK: return "ldbl";
    case WM_LBUTTONUP: return "lup";
    case WM_MOUSEMOVE: return "move";
    case WM_KEYDOWN: return "keydown";
    case WM_KEYUP: return "keyup";
    case WM_CHAR: return "char";
    case WM_SYSKEYDOWN: return "syskeydown";
    case WM_SYSCHAR: return "syschar";
    case WM_USER: return "user";
    case WM_TIMER: return "timer";
    case WM_SETFOCUS: return "setfocus";
    case WM_KILLFOCUS: return "killfocus";
    case WM_CAPTURECHANGED: return "capturechanged";
  }
  return "";
}

HWND TopWnd = nullptr, ChildA = nullptr, ChildB = nullptr;
// Compares against the globals, which are assigned only once CreateWindowEx has returned, so a
// message recorded during creation is logged under "?".
std::string Who(HWND H) { return H == TopWnd ? "top" : H == ChildA ? "A" : H == ChildB ? "B" : "?"; }

// The update rectangle of the latest recorded paint, in client coordinates; it is overwritten by
// each one, whichever window it was for.
RECT LastPaint;

// Records the input and paint messages: "who:message:x,y" for mouse messages.
LRESULT RecordingProc(HWND H, UINT Msg, WPARAM W, LPARAM L) {
  std::string name = Name(Msg);
  if (Msg == WM_PAINT) {
    PAINTSTRUCT ps;
    // An erase that is due is sent from inside BeginPaint and re-enters this procedure, which is
    // why "erase" stands before "paint" in Log.
    BeginPaint(H, &ps);
    LastPaint = ps.rcPaint;
    Log.push_back(Who(H) + ":paint");
    EndPaint(H, &ps);
    return 0;
  }
  if (!name.empty()) {
    std::string entry = Who(H) + ":" + name;
    // The position is read as signed 16-bit words, because a captured mouse may be left of or
    // above the window. The last number is W, the buttons held, so a left press at (5, 5) in
    // ChildA reads "A:ldown:5,5:1".
    if (Msg >= WM_MOUSEFIRST && Msg <= WM_MOUSELAST)
      entry += ":" + std::to_string(int16_t(LOWORD(uintptr_t(L)))) + "," +
               std::to_string(int16_t(HIWORD(uintptr_t(L)))) + ":" + std::to_string(W);
    // This range covers both keys and characters, so the number is a virtual key in one entry and
    // a character code in another: 65 for keydown, 97 for the "a" it types.
    if ((Msg >= WM_KEYDOWN && Msg <= WM_SYSCHAR)) entry += ":" + std::to_string(W);
    Log.push_back(entry);
  }
  return DefVisualWindowProc(H, Msg, W, L);
}

// Answers a hundred messages from WM_USER on with 10 plus their offset, so the result alone shows
// that this procedure ran: WM_USER + 1 gives 11.
LRESULT BaseProc(HWND H, UINT Msg, WPARAM W, LPARAM L) {
  if (Msg >= WM_USER && Msg < WM_USER + 100) {
    Log.push_back("base " + std::to_string(Msg - WM_USER));
    return LRESULT(10 + Msg - WM_USER);
  }
  return DefVisualWindowProc(H, Msg, W, L);
}

WNDPROC OldProc = nullptr;

// Logs before it calls the old procedure, so "hook" precedes "base", and adds 100 to the result on
// the way back. Other messages pass through with their result unchanged.
LRESULT HookProc(HWND H, UINT Msg, WPARAM W, LPARAM L) {
  if (Msg >= WM_USER && Msg < WM_USER + 100) Log.push_back("hook " + std::to_string(Msg - WM_USER));
  LRESULT r = CallWindowProc(OldProc, H, Msg, W, L);
  return Msg >= WM_USER && Msg < WM_USER + 100 ? r + 100 : r;
}

void Register(const char* Name, WNDPROC Proc, UINT Style) {
  WNDCLASS cls{};
  cls.style = Style;
  cls.lpfnWndProc = Proc;
  cls.lpszClassName = Name;
  WNDCLASS existing;
  // Classes outlive a test while SetUp runs before each one, so a name that is already registered
  // is left as it is.
  if (!GetClassInfo(nullptr, Name, &existing)) {
    ASSERT_NE(RegisterClass(&cls), 0);
  }
}

class WindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vcltest::StartPresentationOnce("headless"));
    Register("TestRecording", RecordingProc, 0);
    Register("TestRecordingDbl", RecordingProc, CS_DBLCLKS);
    Register("TestBase", BaseProc, 0);
    Log.clear();
  }
  void TearDown() override {
    // Children go before their parents. IsWindow skips handles a test has already destroyed, since
    // the globals are not reset until the loop is over.
    for (HWND h : {ChildB, ChildA, TopWnd})
      if (h && IsWindow(h)) DestroyWindow(h);
    TopWnd = ChildA = ChildB = nullptr;
    ReleaseCapture();
    Pump();
  }
  // A 200x200 top-level window at (50, 50) with child A (CS_DBLCLKS) at (20, 30),
  // 100x100, holding the disabled child B at (10, 10), 20x20.
  void MakeTree() {
    TopWnd = CreateWindowEx(0, "TestRecording", "top", WS_POPUP | WS_VISIBLE, 50, 50, 200, 200, nullptr, nullptr,
                            nullptr, nullptr);
    ChildA = CreateWindowEx(0, "TestRecordingDbl", "A", WS_CHILD | WS_VISIBLE, 20, 30, 100, 100, TopWnd, nullptr,
                            nullptr, nullptr);
    ChildB = CreateWindowEx(0, "TestRecording", "B", WS_CHILD | WS_VISIBLE | WS_DISABLED, 10, 10, 20, 20, ChildA,
                            nullptr, nullptr, nullptr);
    ASSERT_TRUE(TopWnd && ChildA && ChildB);
    // Lets the focus change and first paints of the new windows happen now, then drops them from
    // Log, so a test starts with nothing pending.
    Pump();
    Log.clear();
  }
  // X and Y are relative to TopWnd, even when a child is meant to get the event; finding that
  // child is what the tests check. Pumping here means that each event is handled before the next
  // is injected.
  void Inject(mmpresent::TEventKind Kind, int32_t X, int32_t Y, uint32_t Button = 0, uint32_t Modifiers = 0) {
    mmpresent::TEvent e;
    e.Kind = Kind;
    e.Window = TopWnd;
    e.X = X;
    e.Y = Y;
    e.Button = Button;
    e.Modifiers = Modifiers;
    vcltest::Headless().Inject(e);
    Pump();
  }
};

TEST_F(WindowsTest, AReplacedProcedureChainsToTheOldOneInOrderAndRemovingItRestoresIt) {
  HWND h = CreateWindowEx(0, "TestBase", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(SendMessage(h, WM_USER + 1, 0, 0), 11);
  OldProc = reinterpret_cast<WNDPROC>(SetWindowLongPtr(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(HookProc)));
  EXPECT_EQ(OldProc, BaseProc);
  // 10 + 2 from BaseProc, plus the 100 HookProc adds: both procedures ran.
  EXPECT_EQ(SendMessage(h, WM_USER + 2, 0, 0), 112);
  PostMessage(h, WM_USER + 3, 0, 0);
  Pump();
  // Setting a procedure returns the one it replaces, here the hook, so the window is back to
  // BaseProc alone and the next result has no 100 in it.
  EXPECT_EQ(SetWindowLongPtr(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(OldProc)),
            reinterpret_cast<LONG_PTR>(HookProc));
  EXPECT_EQ(SendMessage(h, WM_USER + 4, 0, 0), 14);
  EXPECT_EQ(Log, (std::vector<std::string>{"base 1", "hook 2", "base 2", "hook 3", "base 3", "base 4"}));
  DestroyWindow(h);
}

TEST_F(WindowsTest, InvalidationsMergeIntoOnePaintThatOnlyVisibleWindowsGet) {
  TopWnd = CreateWindowEx(0, "TestRecording", "top", WS_POPUP, 0, 0, 100, 80, nullptr, nullptr, nullptr, nullptr);
  InvalidateRect(TopWnd, nullptr, TRUE);
  Pump();
  EXPECT_TRUE(Log.empty()) << "a hidden window is not painted";

  ShowWindow(TopWnd, SW_SHOW);  // also activates it, which gives it the focus
  Pump();
  EXPECT_EQ(Log, (std::vector<std::string>{"top:setfocus", "top:erase", "top:paint"}));
  EXPECT_EQ(LastPaint, (RECT{0, 0, 100, 80}));

  Log.clear();
  RECT a{10, 10, 20, 20}, b{30, 5, 40, 15};
  InvalidateRect(TopWnd, &a, FALSE);
  // One of the two invalidations asks for an erase, and that is enough for the merged paint to
  // have one.
  InvalidateRect(TopWnd, &b, TRUE);
  Pump();
  EXPECT_EQ(Log, (std::vector<std::string>{"top:erase", "top:paint"}));
  // The smallest rectangle around both: left 10 and bottom 20 come from a, top 5 and right 40 from
  // b.
  EXPECT_EQ(LastPaint, (RECT{10, 5, 40, 20}));
  EXPECT_FALSE(GetUpdateRect(TopWnd, nullptr, FALSE));

  // UpdateWindow paints at once what is due; nothing is left for the queue.
  Log.clear();
  InvalidateRect(TopWnd, &a, FALSE);
  UpdateWindow(TopWnd);
  // Checked before any Pump, which proves that UpdateWindow sent the paint itself. There is no
  // erase, because the invalidation passed FALSE.
  EXPECT_EQ(Log, (std::vector<std::string>{"top:paint"}));
  Pump();
  EXPECT_FALSE(GetUpdateRect(TopWnd, nullptr, FALSE));
  EXPECT_EQ(Log, (std::vector<std::string>{"top:paint"})) << "no second WM_PAINT follows";
}

TEST_F(WindowsTest, PaintComesAfterWhatIsPostedAndBeforeTimersAndStaysUntilValidated) {
  TVirtualClock clock;
  MakeTree();
  SetTimer(TopWnd, 1, 10, nullptr);
  // The timer is due exactly now, on virtual time, so it competes with the paints and the posted
  // message in the Pump below.
  clock.Advance(10);
  // The child is invalidated before its parent on purpose: the order in Log then cannot come from
  // the order of these calls.
  InvalidateRect(ChildA, nullptr, FALSE);
  InvalidateRect(TopWnd, nullptr, FALSE);
  PostMessage(ChildA, WM_USER, 0, 0);
  // Parents are painted before their children; the timer waits for both.
  Pump();
  EXPECT_EQ(Log, (std::vector<std::string>{"A:user", "top:paint", "A:paint", "top:timer"}));
  KillTimer(TopWnd, 1);

  // Painting is asked for, not queued: a filter for one window finds only its own, and
  // a WM_PAINT that is looked at without being painted comes again.
  Log.clear();
  InvalidateRect(ChildB, nullptr, FALSE);  // disabled, but visible: it is painted
  InvalidateRect(ChildA, nullptr, FALSE);
  MSG m;
  // PM_REMOVE does not take a WM_PAINT away; only validating the window does. Both children are
  // therefore still due when the queue is asked again.
  ASSERT_TRUE(PeekMessage(&m, ChildB, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_PAINT);
  EXPECT_EQ(m.hwnd, ChildB);
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.hwnd, ChildA);
  // The high word tells what is waiting now, whereas the low word tells what has arrived since the
  // last look.
  EXPECT_NE(HIWORD(GetQueueStatus(QS_PAINT)) & QS_PAINT, 0u);
  Pump();
  EXPECT_EQ(Log, (std::vector<std::string>{"A:paint", "B:paint"}));
  EXPECT_EQ(HIWORD(GetQueueStatus(QS_PAINT)) & QS_PAINT, 0u);
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));

  // Nothing for a hidden window, nor while its drawing is switched off.
  ShowWindow(ChildA, SW_HIDE);
  InvalidateRect(ChildA, nullptr, FALSE);
  // TopWnd stays visible, but its invalidation is held back until redrawing is switched on again;
  // the paint at the end shows that it was not lost.
  SendMessage(TopWnd, WM_SETREDRAW, FALSE, 0);
  InvalidateRect(TopWnd, nullptr, FALSE);
  Log.clear();
  Pump();
  EXPECT_TRUE(Log.empty());
  SendMessage(TopWnd, WM_SETREDRAW, TRUE, 0);
  Pump();
  EXPECT_EQ(Log, (std::vector<std::string>{"top:paint"}));
}

TEST_F(WindowsTest, APlainDefWindowProcErasesWithTheClassBrushAndValidates) {
  WNDCLASS cls{};
  cls.lpfnWndProc = DefWindowProc;
  // A class may give a system colour in place of a brush handle, as the colour's index plus 1; the
  // addition keeps index 0 distinct from no brush.
  cls.hbrBackground = reinterpret_cast<HBRUSH>(uintptr_t(COLOR_BTNSHADOW + 1));
  cls.lpszClassName = "TestPlainDefault";
  WNDCLASS existing;
  if (!GetClassInfo(nullptr, cls.lpszClassName, &existing)) {
    ASSERT_NE(RegisterClass(&cls), 0);
  }
  TopWnd = CreateWindowEx(0, "TestPlainDefault", "", WS_POPUP | WS_VISIBLE, 0, 0, 30, 20, nullptr, nullptr, nullptr,
                          nullptr);
  Pump();
  EXPECT_FALSE(GetUpdateRect(TopWnd, nullptr, FALSE));
  COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
  // A COLORREF keeps red in its lowest byte, while captured pixels have red in bits 16 to 23, so
  // the channels are put together again in the other order.
  uint32_t expected = (uint32_t(GetRValue(shadow)) << 16) | (uint32_t(GetGValue(shadow)) << 8) | GetBValue(shadow);
  // The last pixel of the 30x20 window, which shows that the erase reached the far corner.
  EXPECT_EQ(mmwindows::CaptureWindow(TopWnd).At(29, 19), expected);
}

TEST_F(WindowsTest, PaintingIsClippedToTheUpdateRegion) {
  TopWnd = CreateWindowEx(0, "TestBase", "", WS_POPUP | WS_VISIBLE, 0, 0, 40, 30, nullptr, nullptr, nullptr, nullptr);
  Pump();
  // Leaves nothing due, so that the update region of the next BeginPaint is part and nothing more.
  ValidateRect(TopWnd, nullptr);
  RECT part{5, 5, 15, 10};
  InvalidateRect(TopWnd, &part, FALSE);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(TopWnd, &ps);
  RECT all{0, 0, 40, 30};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  // Asks for the whole client area; only the clipping of the paint DC keeps the red inside part.
  FillRect(dc, &all, red);
  DeleteObject(red);
  EndPaint(TopWnd, &ps);
  auto surface = mmwindows::WindowSurface(TopWnd);
  // Right and bottom edges are exclusive: (5, 5) and (14, 9) are the first and last pixels of
  // part, while x = 15 and x = 4 lie just outside.
  EXPECT_EQ(surface->Pixel(5, 5), 0xFF0000u);
  EXPECT_EQ(surface->Pixel(14, 9), 0xFF0000u);
  EXPECT_NE(surface->Pixel(15, 9), 0xFF0000u);
  EXPECT_NE(surface->Pixel(4, 5), 0xFF0000u);
}

TEST_F(WindowsTest, MouseInputGoesToTheDeepestEnabledChildOrToTheCapture) {
  TVirtualClock clock;  // double clicks are timed: time stands still here
  MakeTree();
  using K = mmpresent::TEventKind;
  // ChildA starts at (20, 30), so (25, 35) arrives there as (5, 5). Its class has CS_DBLCLKS,
  // which turns the second press at this point into "ldbl".
  Inject(K::MouseDown, 25, 35, mmpresent::pmLeft, mmpresent::pmLeft);
  Inject(K::MouseUp, 25, 35, mmpresent::pmLeft, 0);
  Inject(K::MouseDown, 25, 35, mmpresent::pmLeft, mmpresent::pmLeft);
  // Over the disabled child B: its parent A gets the press.
  Inject(K::MouseDown, 35, 45, mmpresent::pmLeft, mmpresent::pmLeft);
  // The top window's class takes no double clicks: two presses.
  Inject(K::MouseDown, 150, 150, mmpresent::pmLeft, mmpresent::pmLeft);
  Inject(K::MouseDown, 150, 150, mmpresent::pmLeft, mmpresent::pmLeft);
  EXPECT_EQ(Log, (std::vector<std::string>{"A:ldown:5,5:1", "A:lup:5,5:0", "A:ldbl:5,5:1", "A:ldown:15,15:1",
                                           "top:ldown:150,150:1", "top:ldown:150,150:1"}));

  Log.clear();
  SetCapture(ChildA);
  // Far outside the 100x100 child, yet the capture sends it there: 190 - 20 = 170 and 190 - 30 =
  // 160.
  Inject(K::MouseMove, 190, 190, 0, 0);
  ReleaseCapture();
  // No Pump follows ReleaseCapture, so "capturechanged" must have been sent directly, not posted.
  EXPECT_EQ(Log, (std::vector<std::string>{"A:move:170,160:0", "A:capturechanged"}));
}

TEST_F(WindowsTest, KeysGoToTheFocusWindowWithTheirCharacters) {
  MakeTree();
  SetFocus(ChildA);
  mmpresent::TEvent e;
  e.Window = TopWnd;
  e.Kind = mmpresent::TEventKind::KeyDown;
  e.VirtualKey = 'A';
  e.Text = "a";
  vcltest::Headless().Inject(e);
  Pump();
  // The high bit of the 16-bit result means the key is down, which makes the signed value
  // negative.
  EXPECT_LT(GetKeyState('A'), 0);
  e.Kind = mmpresent::TEventKind::KeyUp;
  e.Text.clear();
  vcltest::Headless().Inject(e);
  Pump();
  EXPECT_GE(GetKeyState('A'), 0);
  EXPECT_EQ(Log, (std::vector<std::string>{"A:setfocus", "A:keydown:65", "A:char:97", "A:keyup:65"}));
  SetFocus(nullptr);
}

// The key table written whole: the keys' reads follow it, Scroll Lock's toggle among
// them, and a synthesised press flips that toggle from where the table left it.
TEST_F(WindowsTest, TheKeyboardStateTableIsWrittenWhole) {
  BYTE Saved[256];
  ASSERT_TRUE(GetKeyboardState(Saved));
  BYTE Table[256] = {};
  // In each entry bit 0x01 is the toggle and bit 0x80 means down, so Scroll Lock is on but
  // released and Shift is held.
  Table[VK_SCROLL] = 0x01;
  Table[VK_SHIFT] = 0x80;
  ASSERT_TRUE(SetKeyboardState(Table));
  EXPECT_EQ(GetKeyState(VK_SCROLL), 1) << "toggled, not down";
  EXPECT_LT(GetKeyState(VK_SHIFT), 0) << "down";
  EXPECT_LT(GetAsyncKeyState(VK_SHIFT), 0);
  BYTE Read[256];
  GetKeyboardState(Read);
  EXPECT_EQ(std::vector<BYTE>(Read, Read + 256), std::vector<BYTE>(Table, Table + 256));
  keybd_event(VK_SCROLL, 0x45, KEYEVENTF_EXTENDEDKEY, 0);
  keybd_event(VK_SCROLL, 0x45, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP, 0);
  EXPECT_EQ(GetKeyState(VK_SCROLL), 0) << "the press flipped the table's toggle";
  Table[VK_SCROLL] = 0x81;
  SetKeyboardState(Table);
  // Table value 0x81 reads back as 0x8001: the down bit moves to the top of the 16-bit result and
  // the toggle stays lowest. The cast avoids comparing a negative number.
  EXPECT_EQ(uint16_t(GetKeyState(VK_SCROLL)), 0x8001) << "down and toggled";
  EXPECT_FALSE(SetKeyboardState(nullptr));
  EXPECT_EQ(uint16_t(GetKeyState(VK_SCROLL)), 0x8001) << "no table changes nothing";
  // The key state belongs to no window, so destroying the windows would not put it back for the
  // tests that follow.
  SetKeyboardState(Saved);
}

TEST_F(WindowsTest, KeysTypeTheirCharactersOnlyThroughTranslateMessage) {
  MakeTree();
  SetFocus(ChildA);
  // Unlike Inject, this does not pump, so several keys can wait in the queue together.
  auto key = [](mmpresent::TEventKind Kind, uint32_t Vk, const char* Text, uint32_t Modifiers) {
    mmpresent::TEvent e;
    e.Window = TopWnd;
    e.Kind = Kind;
    e.VirtualKey = Vk;
    e.Text = Text;
    e.Modifiers = Modifiers;
    vcltest::Headless().Inject(e);
  };
  using K = mmpresent::TEventKind;
  struct TCase {
    uint32_t Vk;
    const char* Text;
    uint32_t Modifiers;
    std::vector<std::string> Log;
  };
  // The character comes from the text where there is some: the two UTF-8 bytes of the second case
  // make one character, 0xE9 or 233. With Control and no text, A gives 1. Alt turns the press into
  // its "sys" forms, but the release is injected without modifiers and stays a plain keyup.
  const TCase cases[] = {
      {'A', "a", 0, {"A:keydown:65", "A:char:97", "A:keyup:65"}},
      {'2', "\xC3\xA9", 0, {"A:keydown:50", "A:char:233", "A:keyup:50"}},  // the character, not the key
      {'A', "", mmpresent::pmControl, {"A:keydown:65", "A:char:1", "A:keyup:65"}},
      {'A', "a", mmpresent::pmAlt, {"A:syskeydown:65", "A:syschar:97", "A:keyup:65"}},
      {VK_SHIFT, "", mmpresent::pmShift, {"A:keydown:16", "A:keyup:16"}},
  };
  for (const TCase& c : cases) {
    Log.clear();
    // Both keys wait in the queue: the character comes between them.
    key(K::KeyDown, c.Vk, c.Text, c.Modifiers);
    key(K::KeyUp, c.Vk, "", 0);
    Pump();
    EXPECT_EQ(Log, c.Log) << c.Vk << " " << c.Text;
  }

  // A loop that dispatches without translating gets the keys alone.
  Log.clear();
  key(K::KeyDown, 'B', "b", 0);
  // Declared outside the loop because the key press it holds afterwards is handed to
  // TranslateMessage below.
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  EXPECT_EQ(Log, (std::vector<std::string>{"A:keydown:66"}));
  // Translating the key it took still types the character, ahead of later input.
  key(K::KeyUp, 'B', "", 0);
  EXPECT_TRUE(TranslateMessage(&m));
  Log.clear();
  Pump();
  EXPECT_EQ(Log, (std::vector<std::string>{"A:char:98", "A:keyup:66"}));
  MSG other{};
  other.message = WM_USER;
  EXPECT_FALSE(TranslateMessage(&other));
  SetFocus(nullptr);
}

TEST_F(WindowsTest, ClientCoordinatesMapThroughEveryParent) {
  MakeTree();
  POINT p{0, 0};
  ClientToScreen(ChildB, &p);
  // The origins add up through the parents: 50 + 20 + 10 = 80 and 50 + 30 + 10 = 90.
  EXPECT_EQ(p, (POINT{80, 90}));
  ScreenToClient(ChildA, &p);
  EXPECT_EQ(p, (POINT{10, 10}));
  POINT q{1, 2};
  MapWindowPoints(ChildB, TopWnd, &q, 1);
  // Through ChildA to TopWnd, without the screen: 1 + 10 + 20 = 31 and 2 + 10 + 30 = 42.
  EXPECT_EQ(q, (POINT{31, 42}));
  RECT r;
  GetWindowRect(ChildA, &r);
  EXPECT_EQ(r, (RECT{70, 80, 170, 180}));
  EXPECT_EQ(ChildWindowFromPoint(TopWnd, POINT{25, 35}), ChildA);
  // Just inside ChildA, which starts at (70, 80) on the screen, and short of ChildB at (80, 90).
  EXPECT_EQ(WindowFromPoint(POINT{75, 85}), ChildA);
  EXPECT_EQ(GetParent(ChildB), ChildA);
  EXPECT_EQ(GetAncestor(ChildB, GA_ROOT), TopWnd);
}

TEST_F(WindowsTest, ChildrenCoverTheirParentAndAnXorLineDrawnTwiceOnTheScreenLeavesNoTrace) {
  TopWnd =
      CreateWindowEx(0, "TestBase", "", WS_POPUP | WS_VISIBLE, 300, 200, 60, 40, nullptr, nullptr, nullptr, nullptr);
  ChildA = CreateWindowEx(0, "TestBase", "", WS_CHILD | WS_VISIBLE, 10, 10, 20, 20, TopWnd, nullptr, nullptr, nullptr);
  Pump();
  auto fill = [](HWND H, COLORREF C) {
    HDC dc = GetDC(H);
    RECT r;
    GetClientRect(H, &r);
    HBRUSH b = CreateSolidBrush(C);
    FillRect(dc, &r, b);
    DeleteObject(b);
    ReleaseDC(H, dc);
  };
  // This also fills the pixels ChildA covers; the check after the child is hidden depends on them
  // being blue.
  fill(TopWnd, RGB(0, 0, 255));
  fill(ChildA, RGB(255, 0, 0));
  auto image = mmwindows::CaptureWindow(TopWnd);
  EXPECT_EQ(image.At(5, 5), 0x0000FFu);
  EXPECT_EQ(image.At(15, 15), 0xFF0000u);

  // The screen DC: a white XOR line across row 20 of the window's client area.
  auto line = [] {
    HDC dc = GetDC(nullptr);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    HGDIOBJ old = SelectObject(dc, pen);
    SetROP2(dc, R2_XORPEN);
    // Screen coordinates: y 220 is row 20 of a window whose top is at 200, and x runs from 290 to
    // 400, past both sides of its 300 to 360.
    MoveToEx(dc, 290, 220, nullptr);
    LineTo(dc, 400, 220);
    SelectObject(dc, old);
    DeleteObject(pen);
    ReleaseDC(nullptr, dc);
  };
  line();
  image = mmwindows::CaptureWindow(TopWnd);
  // XOR with white inverts each channel: blue 0000FF becomes FFFF00, and the child's red FF0000
  // becomes 00FFFF. The line thus crosses parent and child alike.
  EXPECT_EQ(image.At(5, 20), 0xFFFF00u);
  EXPECT_EQ(image.At(15, 20), 0x00FFFFu);
  EXPECT_EQ(image.At(5, 19), 0x0000FFu);
  line();
  image = mmwindows::CaptureWindow(TopWnd);
  // A second XOR with the same white brings the original colours back in both windows.
  EXPECT_EQ(image.At(5, 20), 0x0000FFu);
  EXPECT_EQ(image.At(15, 20), 0xFF0000u);

  // Hiding the child shows the parent's own pixels beneath it; the presentation gets
  // the same picture.
  ShowWindow(ChildA, SW_HIDE);
  Pump();
  image = mmwindows::CaptureWindow(TopWnd);
  EXPECT_EQ(image.At(15, 15), 0x0000FFu);
  mmpresent::TFrame shown;
  ASSERT_TRUE(vcltest::Headless().Snapshot(TopWnd, shown));
  EXPECT_EQ(shown.Pixels, image.Pixels);
}

TEST_F(WindowsTest, MessageBoxIsLoggedAndAnsweredWithOkWithoutADisplay) {
  std::vector<std::string> lines;
  // The sink holds a reference to lines, so it has to be removed before lines goes out of scope.
  SetLogSink([&lines](const std::string& Line) { lines.push_back(Line); });
  EXPECT_EQ(MessageBox(nullptr, "Unable to open device", "Error", MB_OK | MB_ICONHAND), IDOK);
  SetLogSink(nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Unable to open device"), std::string::npos);
}

}  // namespace
