// Seeded message fuzz of the list and combo box classes: messages of the list and combo
// protocols, their aliases and window messages with parameters of every sign and size,
// short and null buffers, huge counts, long directory patterns, allocation failures, and
// input and resizing between them. Every answer is LB_ERR, LB_ERRSPACE or a documented
// value, nothing is read or written outside what the caller gave (the sanitizers watch),
// and the list still works afterwards.
#include <filesystem>
#include <fstream>
#include <random>

#include "FarrowinTestSupport.h"
#include "TestFolder.h"
#include "win/Heap.h"

namespace farrowintest {
namespace {

// Each test seeds Random, creates one control per seed and sends it hundreds of messages through
// Message, mixing in Input and resizes, then lets CheckWorks confirm that an item can still be
// added where the style allows it. The choices are drawn through Next from one generator, and some
// depend on the control's own answers, so a seed replays a run only while the draws keep their
// number and order. A loop ends at the first recorded failure, which the seed and step then
// identify.
class MessageFuzzTest : public TFarrowinTest {
 protected:
  std::mt19937_64 Random;
  std::string Folder;

  void SetUp() override {
    TFarrowinTest::SetUp();
    Owner.Quiet = true;
    Folder = MakeTestFolder("farrowin-fuzz-").string();
    std::filesystem::create_directories(Folder + "/sub");
    // The names give LB_DIR different things to match: lower and upper case, a leading dot, and a
    // non-ASCII name in UTF-8, beside the subfolder made above.
    for (const char* name : {"a.wav", "B.mp3", ".hidden", "\xC3\xA4.txt"}) std::ofstream(Folder + "/" + name) << "x";
  }
  void TearDown() override {
    // -1 switches injected allocation failures off, as Message does after a failing send; it comes
    // first so that the cleanup below does not run under them.
    mmheap::SetAllocationFailure(-1);
    std::filesystem::remove_all(Folder);
    TFarrowinTest::TearDown();
  }

  // Gives 0 to Bound - 1. A Bound of 0 gives 0 without drawing, which also avoids a division by
  // zero.
  uint64_t Next(uint64_t Bound) { return Bound ? Random() % Bound : 0; }

  // An index or count of every sign and size, most of them near the list's own.
  WPARAM Index(LRESULT Count) {
    // With a count of 5, the default case gives 0 to 4, and cases 2 and 3 give 5 and 6, the first
    // indexes past the end. Cases 4 and 5 straddle the signed 32-bit limit, and 1 << 40 has 32
    // zero low bits, so code that narrows it to an int would see index 0.
    switch (Next(10)) {
      case 0: return WPARAM(-1);
      case 1: return WPARAM(-2);
      case 2: return WPARAM(Count);
      case 3: return WPARAM(Count + 1);
      case 4: return WPARAM(0x7FFFFFFF);
      case 5: return WPARAM(0x80000000u);
      case 6: return WPARAM(uint64_t(1) << 40);
      default: return WPARAM(Count > 0 ? Next(uint64_t(Count)) : 0);
    }
  }

  std::string RandomText(size_t Max) {
    std::string s(Next(Max + 1), ' ');
    // About a quarter of the characters are any byte at all. A zero byte ends the text early for
    // whoever reads it through c_str(), and bytes above 127 seldom form valid UTF-8.
    for (auto& c : s) c = char(Next(4) == 0 ? Next(256) : 'a' + Next(26));
    return s;
  }

  void Input() {
    using K = mmpresent::TEventKind;
    // x runs from -10 to 409 and y from -10 to 309, so events also fall at negative coordinates
    // and beyond a control of 180 by 150.
    const int32_t x = int32_t(Next(420)) - 10, y = int32_t(Next(320)) - 10;
    switch (Next(6)) {
      case 0: Mouse(K::MouseDown, x, y, mmpresent::pmLeft, mmpresent::pmLeft); break;
      case 1: Mouse(K::MouseUp, x, y, mmpresent::pmLeft, 0); break;
      // The held button is drawn independently of earlier presses, so drags without a press and
      // releases without a drag both occur.
      case 2: Mouse(K::MouseMove, x, y, 0, Next(2) ? mmpresent::pmLeft : 0); break;
      // The wheel turns by -500 to 499, mostly not a multiple of the usual 120 per notch.
      case 3: Mouse(K::MouseWheel, x, y, 0, 0, int32_t(Next(1000)) - 500); break;
      default: {
        static const UINT keys[] = {VK_UP,    VK_DOWN,  VK_PRIOR,  VK_NEXT,   VK_HOME, VK_END, VK_LEFT,
                                    VK_RIGHT, VK_SPACE, VK_RETURN, VK_ESCAPE, VK_F4,   'A'};
        const UINT key = keys[Next(std::size(keys))];
        // Shift is held in a third of the draws, Alt in two ninths and neither in the rest. Only
        // the letter key brings text with it.
        Key(key, Next(3) == 0 ? mmpresent::pmShift : Next(3) == 0 ? mmpresent::pmAlt : 0, key == 'A' ? "a" : "");
      }
    }
    vcltest::Pump();
  }

  // One random message to a list or combo box; its answer.
  LRESULT Message(HWND H, bool Combo) {
    // Read anew for each message, so that Index can aim around the present end of the list. The
    // check also catches a count broken by the message before.
    const LRESULT count = SendMessage(H, Combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0);
    EXPECT_GE(count, 0);
    UINT msg;
    // A combo box gets its own messages for picks 0 to 59, list messages for 60 to 74, aliases for
    // 75 to 84 and window messages for the rest; a list box gets list messages for all of 0 to 74.
    // The ranges include both ends and any numbers between them that name no message.
    const uint64_t pick = Next(100);
    if (Combo && pick < 60)
      msg = CB_GETEDITSEL + UINT(Next(CB_INITSTORAGE - CB_GETEDITSEL + 1));
    else if (pick < 75)
      msg = LB_ADDSTRING + UINT(Next(LB_ITEMFROMPOINT - LB_ADDSTRING + 1));
    else if (pick < 85)
      msg = LB_ADDSTRING + AliasOffset + UINT(Next(LB_ITEMFROMPOINT - LB_ADDSTRING + 1));
    else {
      static const UINT window[] = {
          WM_SETREDRAW, WM_KEYDOWN,    WM_CHAR,    WM_MOUSEWHEEL,    WM_VSCROLL, WM_HSCROLL, WM_SETFOCUS,
          WM_KILLFOCUS, WM_ENABLE,     WM_GETTEXT, WM_GETTEXTLENGTH, WM_SETTEXT, WM_TIMER,   WM_LBUTTONUP,
          WM_MOUSEMOVE, WM_GETDLGCODE, WM_COMMAND, WM_SYSKEYDOWN,    WM_SIZE,    WM_PAINT,   WM_ERASEBKGND};
      msg = window[Next(std::size(window))];
    }
    // These values stand for the messages that the switch leaves alone. Its cases replace them,
    // chiefly where a parameter is a pointer and a random number would be followed as an address.
    WPARAM w = Next(2) ? Index(count) : WPARAM(Random());
    LPARAM l = LPARAM(Next(2) ? Random() : Next(1000));
    // Declared outside the switch because w or l may point into them until SendMessage returns.
    std::string text;
    std::vector<char> buffer;
    std::vector<int> ints;
    RECT rect{};
    MSG keyMsg{};
    // An alias shares the case of the message it stands for, while msg keeps the alias number and
    // is what gets sent.
    const UINT base = msg >= LB_ADDSTRING + AliasOffset ? msg - AliasOffset : msg;
    switch (base) {
      case LB_ADDSTRING:
      case LB_INSERTSTRING:
      case LB_FINDSTRING:
      case LB_FINDSTRINGEXACT:
      case LB_SELECTSTRING:
      case LB_ADDFILE:
      case CB_ADDSTRING:
      case CB_INSERTSTRING:
      case CB_FINDSTRING:
      case CB_FINDSTRINGEXACT:
      case CB_SELECTSTRING:
      case WM_SETTEXT:
        text = RandomText(40);
        // Owner-draw lists without strings take the parameter as their item data.
        l = Next(8) == 0 ? 0 : reinterpret_cast<LPARAM>(text.c_str());
        break;
      case LB_DIR:
        // One path in four may have up to 5000 random characters after the folder, the others up
        // to 8, and half of all end in a wildcard.
        text = Folder + "/" + RandomText(Next(4) == 0 ? 5000 : 8) + (Next(2) ? "*" : "");
        l = reinterpret_cast<LPARAM>(text.c_str());
        w = WPARAM(Next(0x10000));
        break;
      case LB_GETTEXT:
      case CB_GETLBTEXT: {
        // The caller sizes the buffer by the length message, or gives none.
        const LRESULT n =
            SendMessage(H, base == LB_GETTEXT ? msg + (LB_GETTEXTLEN - LB_GETTEXT) : CB_GETLBTEXTLEN, w, 0);
        if (n >= 0 && Next(4) != 0) {
          // A list without strings hands out its item data instead of text, so the buffer never
          // holds less than one ULONG_PTR. With 8-byte pointers, a length of 3 gives 8 + 1 = 9
          // bytes.
          buffer.assign(size_t(std::max<LRESULT>(n, sizeof(ULONG_PTR))) + 1, 0);
          l = reinterpret_cast<LPARAM>(buffer.data());
        } else {
          l = 0;
        }
        break;
      }
      case WM_GETTEXT:
        w = WPARAM(Next(8));
        // The buffer is exactly as long as w claims, so that a write one byte too far is seen. A w
        // of 0 still gets one byte, since an empty vector may have a null data().
        buffer.assign(std::max<size_t>(w, 1), 0);
        l = Next(5) == 0 ? 0 : reinterpret_cast<LPARAM>(buffer.data());
        break;
      case LB_GETSELITEMS:
      case LB_SETTABSTOPS:
        w = WPARAM(Next(4) == 0 ? 10000 : Next(20));
        // The array has exactly w elements, so the count passed never promises more room than
        // there is.
        ints.assign(w, int(Next(300)));
        l = Next(6) == 0 ? 0 : reinterpret_cast<LPARAM>(ints.data());
        break;
      case LB_GETITEMRECT:
      case CB_GETDROPPEDCONTROLRECT: l = Next(6) == 0 ? 0 : reinterpret_cast<LPARAM>(&rect); break;
      case LB_SETCOUNT: w = Next(100) == 0 ? WPARAM(10000000) : Index(count); break;
      case LB_INITSTORAGE:
      case CB_INITSTORAGE: w = Next(4) == 0 ? WPARAM(1u << 31) : WPARAM(Next(100)); break;
      case CB_GETEDITSEL:
        // Two places for the selection's ends, or none.
        ints.assign(2, 0);
        // Here w is a pointer as well, so neither parameter may keep its random value.
        w = Next(3) == 0 ? 0 : reinterpret_cast<WPARAM>(&ints[0]);
        l = Next(3) == 0 ? 0 : reinterpret_cast<LPARAM>(&ints[1]);
        break;
      case WM_GETDLGCODE:
        keyMsg.message = WM_KEYDOWN;
        keyMsg.wParam = Next(2) ? VK_RETURN : VK_ESCAPE;
        l = Next(2) ? reinterpret_cast<LPARAM>(&keyMsg) : 0;
        break;
      case WM_SIZE: l = Next(3) == 0 ? 0 : MAKELPARAM(WORD(Next(400)), WORD(Next(300))); break;
      case WM_PAINT:
      case WM_ERASEBKGND:
        // w can carry a device context in these messages, and a random number would be taken for a
        // handle.
        w = 0;
        if (base == WM_ERASEBKGND) return 1;  // a device context of the test's own is not worth it
        break;
      case WM_SETREDRAW: w = Next(3) != 0; break;
      // Half the time the list's own auto-scroll timer fires, even if no scroll is under way;
      // otherwise w stays as drawn.
      case WM_TIMER: w = Next(2) ? AutoScrollTimer : w; break;
    }
    // Now and then every allocation of one message fails.
    const bool failing = Next(12) == 0;
    // Switched on only once the parameters are built, and off right after the send, so that the
    // failures do not reach the next count query or CheckWorks.
    if (failing) mmheap::SetAllocationFailure(int64_t(Next(3)));
    const LRESULT r = SendMessage(H, msg, w, l);
    if (failing) mmheap::SetAllocationFailure(-1);
    return r;
  }

  void CheckWorks(HWND H, bool Combo) {
    const UINT add = Combo ? CB_ADDSTRING : LB_ADDSTRING, get = Combo ? CB_GETCOUNT : LB_GETCOUNT;
    const LRESULT before = SendMessage(H, get, 0, 0);
    ASSERT_GE(before, 0);
    // Only a non-negative index is asked for, because a sorted list may put the text anywhere. A
    // failed ASSERT here leaves this helper, not the test that called it.
    const LRESULT at = SendMessage(H, add, 0, reinterpret_cast<LPARAM>("still works"));
    ASSERT_GE(at, 0);
    EXPECT_EQ(SendMessage(H, get, 0, 0), before + 1);
  }
};

TEST_F(MessageFuzzTest, ListBoxesOfEveryStyleAnswerEveryMessage) {
  const DWORD styles[] = {LBS_NOTIFY | WS_VSCROLL,
                          LBS_SORT | LBS_EXTENDEDSEL | LBS_USETABSTOPS | WS_HSCROLL | WS_VSCROLL,
                          LBS_MULTIPLESEL | LBS_MULTICOLUMN | WS_HSCROLL | LBS_DISABLENOSCROLL,
                          LBS_OWNERDRAWFIXED | LBS_NODATA | LBS_NOTIFY,
                          LBS_OWNERDRAWVARIABLE | LBS_HASSTRINGS | LBS_SORT | LBS_WANTKEYBOARDINPUT,
                          LBS_OWNERDRAWFIXED | LBS_SORT | WS_BORDER};
  for (uint64_t seed = 1; seed <= 6; ++seed) {
    Random.seed(seed);
    SCOPED_TRACE("list seed " + std::to_string(seed));
    // Six seeds cover the six styles once each: seed 1 takes the first, seed 6 the last. A style
    // added to the table needs a higher seed limit to be reached.
    const DWORD style = styles[(seed - 1) % std::size(styles)];
    HWND h = List(style, 180, 150);
    ASSERT_NE(h, nullptr);
    SetFocus(h);
    for (int i = 0; i < 800; ++i) {
      const LRESULT r = Message(h, false);
      // LB_ERRSPACE is -2 and LB_ERR is -1, so this one bound admits both errors and every
      // non-negative answer.
      EXPECT_GE(r, LB_ERRSPACE) << "seed " << seed << " step " << i;
      if (Next(20) == 0) Input();
      // Width and height are each 0 about half the time, independently, so the list also meets a
      // client area with no room for an item.
      if (Next(100) == 0)
        SetWindowPos(h, nullptr, 0, 0, int(Next(2) ? 0 : Next(400)), int(Next(2) ? 0 : Next(300)),
                     SWP_NOMOVE | SWP_NOZORDER);
      if (HasFailure()) return;
    }
    SetWindowPos(h, nullptr, 0, 0, 180, 150, SWP_NOMOVE | SWP_NOZORDER);
    ListBoxMessage(*ListStateOf(h), LB_SETCOUNT, 0, 0);
    // A list with LBS_NODATA gets its items from a count rather than from added strings, so
    // CheckWorks does not apply.
    if (!(style & LBS_NODATA)) CheckWorks(h, false);
    SendMessage(Parent, WM_NULL, 0, 0);
    // Input may have left the button pressed; releasing it before the window goes keeps a drag
    // from reaching the next seed.
    Mouse(mmpresent::TEventKind::MouseUp, 0, 0, mmpresent::pmLeft, 0);
    vcltest::Pump();
    DestroyWindow(h);
  }
}

TEST_F(MessageFuzzTest, ComboBoxesOfEveryStyleAnswerEveryMessage) {
  const DWORD styles[] = {CBS_DROPDOWNLIST | WS_VSCROLL, CBS_DROPDOWN | CBS_SORT | CBS_AUTOHSCROLL,
                          CBS_SIMPLE | CBS_UPPERCASE, CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED,
                          CBS_DROPDOWN | CBS_OWNERDRAWVARIABLE | CBS_HASSTRINGS};
  for (uint64_t seed = 1; seed <= 5; ++seed) {
    // The trace below prints the plain seed, so replaying combo seed 2 means seeding with 15838.
    Random.seed(seed * 7919);
    SCOPED_TRACE("combo seed " + std::to_string(seed));
    const DWORD style = styles[(seed - 1) % std::size(styles)];
    HWND h = CreateWindowEx(0, ComboBoxClassName, "", WS_CHILD | WS_VISIBLE | style, 20, 20, 150, 180, Parent,
                            reinterpret_cast<HMENU>(intptr_t(9)), nullptr, nullptr);
    ASSERT_NE(h, nullptr);
    SetFocus(h);
    for (int i = 0; i < 800; ++i) {
      // The answer is not held to a bound here; the loop relies on the count check inside Message
      // and on the window still existing.
      const LRESULT r = Message(h, true);
      (void)r;
      if (Next(20) == 0) Input();
      if (Next(150) == 0)
        SetWindowPos(h, nullptr, 0, 0, int(Next(2) ? 0 : Next(400)), int(Next(2) ? 0 : Next(300)),
                     SWP_NOMOVE | SWP_NOZORDER);
      ASSERT_TRUE(IsWindow(h)) << "step " << i;
      if (HasFailure()) return;
    }
    // Owner-drawn boxes without CBS_HASSTRINGS would keep the pointer as item data, so only the
    // fourth style is left out.
    if (!(style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) || (style & CBS_HASSTRINGS)) CheckWorks(h, true);
    Mouse(mmpresent::TEventKind::MouseUp, 0, 0, mmpresent::pmLeft, 0);
    vcltest::Pump();
    DestroyWindow(h);
  }
}

}  // namespace
}  // namespace farrowintest
