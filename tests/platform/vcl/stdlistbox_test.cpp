// The standard "LISTBOX" class: its items with and without strings, the no-data count,
// the selection modes through the presentation's input, scrolling, owner drawing and
// the messages' answers to bad arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VclTestSupport.h"
#include "base/Clock.h"
#include "win/StdControls.h"

using vcltest::Pump;
using vcltest::Sys;

namespace {

// Fills list boxes by message, works them with mouse, wheel and keys, and compares the answers,
// the parent's notifications and the painted rows. Each test gets a new top window whose
// procedure, ListParentProc, records what the list tells its parent: Events holds notifications
// and measure requests, Drawn the item numbers it was asked to paint. The procedure also answers
// measure requests from MeasuredHeight, so that value must be set before the list is created.
// Input enters through the top window, and double clicks depend on the time between presses, which
// the mouse test controls with a virtual clock.
std::vector<std::string> Events;
std::vector<UINT> Drawn;
// SetUp does not reset this height, so a test that depends on it sets its own value first.
UINT MeasuredHeight = 18;

LRESULT ListParentProc(HWND H, UINT Msg, WPARAM W, LPARAM L) {
  switch (Msg) {
    case WM_COMMAND:
      if (HIWORD(W) == LBN_SELCHANGE) Events.push_back("selchange");
      if (HIWORD(W) == LBN_DBLCLK) Events.push_back("dblclk");
      if (HIWORD(W) == LBN_ERRSPACE) Events.push_back("errspace");
      break;
    case WM_MEASUREITEM:
      reinterpret_cast<MEASUREITEMSTRUCT*>(L)->itemHeight = MeasuredHeight;
      Events.push_back("measure");
      // TRUE tells the sender that the message was handled and the height filled in.
      return TRUE;
    case WM_DRAWITEM: {
      auto* d = reinterpret_cast<DRAWITEMSTRUCT*>(L);
      Drawn.push_back(d->itemID);
      // The row is painted as a plain fill, with the colour showing whether the list passed the
      // selected state.
      FillRect(d->hDC, &d->rcItem, GetSysColorBrush((d->itemState & ODS_SELECTED) ? COLOR_HIGHLIGHT : COLOR_WINDOW));
      return TRUE;
    }
  }
  return DefVisualWindowProc(H, Msg, W, L);
}

class StdListBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vcltest::StartPresentationOnce("headless"));
    vcltest::RegisterTestClass("StdListParent", ListParentProc);
    Top = CreateWindowEx(0, "StdListParent", "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 300, nullptr, nullptr, nullptr,
                         nullptr);
    Events.clear();
    Drawn.clear();
  }
  void TearDown() override {
    DestroyWindow(Top);
    Pump();
  }
  // A list at (10, 10), 120 x 100 with a one-pixel border: its client area from (11, 11).
  HWND MakeList(DWORD Style, int Height = 100) {
    HWND h = CreateWindowEx(0, "LISTBOX", "", WS_CHILD | WS_VISIBLE | WS_BORDER | Style, 10, 10, 120, Height, Top,
                            reinterpret_cast<HMENU>(intptr_t(5)), nullptr, nullptr);
    EXPECT_NE(h, nullptr);
    Pump();
    // Whatever creation reported is dropped here. A test that wants to see the measure request has
    // to create its list itself.
    Events.clear();
    return h;
  }
  static void Add(HWND List, std::initializer_list<const char*> Texts) {
    for (const char* t : Texts) SendMessage(List, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
  }
  static std::string Text(HWND List, WPARAM Index) {
    char buffer[256] = {};
    // A length of 0 is a valid answer for an empty string, so only a negative result becomes
    // "<err>". The buffer limits the texts to 255 bytes.
    return SendMessage(List, LB_GETTEXT, Index, reinterpret_cast<LPARAM>(buffer)) >= 0 ? buffer : "<err>";
  }
  void Mouse(mmpresent::TEventKind Kind, int32_t X, int32_t Y, uint32_t Modifiers = 0) {
    // The button flag goes with the press alone. The move in a drag carries none unless the caller
    // adds it, so the list has to remember the press.
    vcltest::Input(Top, Kind, X, Y, Modifiers | (Kind == mmpresent::TEventKind::MouseDown ? mmpresent::pmLeft : 0));
  }
  void Click(int32_t X, int32_t Y, uint32_t Modifiers = 0) {
    Mouse(mmpresent::TEventKind::MouseDown, X, Y, Modifiers);
    Mouse(mmpresent::TEventKind::MouseUp, X, Y, Modifiers);
  }
  void Key(uint32_t Vk, uint32_t Modifiers = 0) { vcltest::KeyStroke(Top, Vk, "", Modifiers); }
  HWND Top = nullptr;
};

TEST_F(StdListBoxTest, StringsAreKeptSortedFoundAndRemoved) {
  HWND list = MakeList(LBS_SORT | LBS_NOTIFY);
  // Sorting without regard to case gives Apple, apple, banana, pear.
  Add(list, {"pear", "Apple", "banana", "apple"});
  EXPECT_EQ(SendMessage(list, LB_GETCOUNT, 0, 0), 4);
  EXPECT_EQ(Text(list, 0), "Apple");
  EXPECT_EQ(Text(list, 1), "apple") << "equals keep their order";
  EXPECT_EQ(Text(list, 3), "pear");
  EXPECT_EQ(SendMessage(list, LB_GETTEXTLEN, 2, 0), 6);
  // Prefix search from after the start, wrapping; exact search ignores case.
  EXPECT_EQ(SendMessage(list, LB_FINDSTRING, 0, reinterpret_cast<LPARAM>("AP")), 1);
  // The search starts after index 1, finds no match in "banana" and "pear", and wraps round to
  // "Apple" at 0. A start of -1, as below, begins at the first item.
  EXPECT_EQ(SendMessage(list, LB_FINDSTRING, 1, reinterpret_cast<LPARAM>("ap")), 0);
  EXPECT_EQ(SendMessage(list, LB_FINDSTRINGEXACT, -1, reinterpret_cast<LPARAM>("PEAR")), 3);
  EXPECT_EQ(SendMessage(list, LB_FINDSTRING, -1, reinterpret_cast<LPARAM>("kiwi")), LB_ERR);
  EXPECT_EQ(SendMessage(list, LB_INSERTSTRING, 1, reinterpret_cast<LPARAM>("zz")), 1) << "inserting does not sort";
  // The answer is the number of items left, so 5 becomes 4 and the sorted order from before the
  // insertion is back.
  EXPECT_EQ(SendMessage(list, LB_DELETESTRING, 1, 0), 4);
  EXPECT_TRUE(SendMessage(list, LB_SETITEMDATA, 2, 77));
  EXPECT_EQ(SendMessage(list, LB_GETITEMDATA, 2, 0), 77);
  EXPECT_EQ(SendMessage(list, LB_SETCOUNT, 10, 0), LB_ERR) << "a list with strings has no count of its own";
  // Bad indexes and buffers.
  for (WPARAM bad : {WPARAM(-1), WPARAM(4), WPARAM(INT32_MAX), WPARAM(INT64_MIN)}) {
    EXPECT_EQ(SendMessage(list, LB_GETTEXTLEN, bad, 0), LB_ERR);
    // This has to fail without removing anything, or the later rounds would run against a
    // different count.
    EXPECT_EQ(SendMessage(list, LB_DELETESTRING, bad, 0), LB_ERR);
    EXPECT_EQ(SendMessage(list, LB_GETSEL, bad, 0), LB_ERR);
    EXPECT_EQ(Text(list, bad), "<err>");
  }
  EXPECT_EQ(SendMessage(list, LB_GETTEXT, 0, 0), LB_ERR);
  EXPECT_EQ(SendMessage(list, LB_INSERTSTRING, 9, reinterpret_cast<LPARAM>("x")), LB_ERR);
  // The count asked for is 2 to the power 31, one more than a signed 32-bit number can hold.
  EXPECT_EQ(SendMessage(list, LB_INITSTORAGE, WPARAM(1) << 31, 0), LB_ERRSPACE);
  EXPECT_FALSE(SendMessage(list, LB_SETTABSTOPS, 1, 0)) << "no tab stops without the style";
  SendMessage(list, LB_RESETCONTENT, 0, 0);
  EXPECT_EQ(SendMessage(list, LB_GETCOUNT, 0, 0), 0);
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), LB_ERR);
}

TEST_F(StdListBoxTest, ANoDataListHoldsACountAndAsksItsParentToDrawEachRow) {
  MeasuredHeight = 20;
  // Created directly instead of through MakeList, which would discard the measure event. It has no
  // border either, so the whole 100 pixels are client area and hold five rows of 20.
  HWND list = CreateWindowEx(0, "LISTBOX", "",
                             WS_CHILD | WS_VISIBLE | LBS_NODATA | LBS_OWNERDRAWFIXED | LBS_NOTIFY | LBS_EXTENDEDSEL |
                                 WS_VSCROLL | LBS_NOINTEGRALHEIGHT,
                             10, 10, 120, 100, Top, reinterpret_cast<HMENU>(intptr_t(5)), nullptr, nullptr);
  EXPECT_EQ(Events, (std::vector<std::string>{"measure"}));
  EXPECT_EQ(SendMessage(list, LB_GETITEMHEIGHT, 0, 0), 20);
  EXPECT_EQ(SendMessage(list, LB_SETCOUNT, 5000, 0), 0);
  EXPECT_EQ(SendMessage(list, LB_GETCOUNT, 0, 0), 5000);
  // Painting waits for the pump, so the parent is asked to draw here and not during LB_SETCOUNT.
  Pump();
  // Five rows fit into the 100 pixels; the bar appeared for the rest.
  EXPECT_EQ(Drawn, (std::vector<UINT>{0, 1, 2, 3, 4}));
  SCROLLINFO si;
  si.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(list, SB_VERT, &si));
  EXPECT_EQ(si.nMax, 4999);
  EXPECT_EQ(si.nPage, 5u);
  RECT r;
  SendMessage(list, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&r));
  // Row 2 begins at 2 x 20 = 40 in client coordinates. The width of 120 less 16 for the scroll bar
  // gives 104.
  EXPECT_EQ(r, (RECT{0, 40, 104, 60}));
  // Scrolling by the bar moves the rows.
  SendMessage(list, WM_VSCROLL, SB_PAGEDOWN, 0);
  // A page moves by one row less than fits, 5 - 1 = 4, so the last row seen becomes the first.
  EXPECT_EQ(SendMessage(list, LB_GETTOPINDEX, 0, 0), 4);
  SendMessage(list, WM_VSCROLL, SB_BOTTOM, 0);
  // The last top row is 5000 - 5 = 4995, which leaves no empty space below the items.
  EXPECT_EQ(SendMessage(list, LB_GETTOPINDEX, 0, 0), 4995);
  Drawn.clear();
  Pump();
  EXPECT_EQ(Drawn, (std::vector<UINT>{4995, 4996, 4997, 4998, 4999}));
  // The count may grow to ten million and shrink again; the selection follows.
  SendMessage(list, LB_SETSEL, TRUE, 4999);
  EXPECT_EQ(SendMessage(list, LB_SETCOUNT, 10000000, 0), 0);
  EXPECT_EQ(SendMessage(list, LB_GETSELCOUNT, 0, 0), 1);
  EXPECT_EQ(SendMessage(list, LB_SETCOUNT, 3, 0), 0);
  // Item 4999 no longer exists among three, so its selection goes with it, and the top row returns
  // to 0.
  EXPECT_EQ(SendMessage(list, LB_GETSELCOUNT, 0, 0), 0);
  EXPECT_EQ(SendMessage(list, LB_GETTOPINDEX, 0, 0), 0);
  // With strings asked for, the no-data style is not taken.
  HWND strings = CreateWindowEx(0, "LISTBOX", "", WS_CHILD | LBS_NODATA | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS, 0, 0, 50,
                                50, Top, nullptr, nullptr, nullptr);
  EXPECT_EQ(SendMessage(strings, LB_SETCOUNT, 3, 0), LB_ERR);
  Add(strings, {"kept"});
  EXPECT_EQ(Text(strings, 0), "kept");
}

TEST_F(StdListBoxTest, TheSelectionModesFollowTheMouse) {
  TVirtualClock clock;
  // Items 16 pixels high (the dialog font): item i at y 11 + 16 i .. of the top window.
  HWND list = MakeList(LBS_EXTENDEDSEL | LBS_NOTIFY);
  Add(list, {"a", "b", "c", "d", "e"});
  // The height is asked for rather than assumed, so the clicks hit the middle of the rows whatever
  // the font gives.
  int32_t h = int32_t(SendMessage(list, LB_GETITEMHEIGHT, 0, 0));
  auto y = [&](int i) { return 11 + i * h + h / 2; };
  // The list is captured by reference, so after the variable is reassigned below this reads the
  // second list. An error answer is negative and counts as no items.
  auto selected = [&] {
    int32_t items[8];
    int32_t n = int32_t(SendMessage(list, LB_GETSELITEMS, 8, reinterpret_cast<LPARAM>(items)));
    return std::vector<int32_t>(items, items + std::max(n, 0));
  };
  Click(30, y(1));
  // Time passes between the clicks so that no two of them join into a double click.
  clock.Advance(1000);
  // The plain click on 1 set the anchor, so the shifted one takes 1 to 3. The Ctrl click after it
  // removes 2 alone, and the next plain click replaces everything with 4.
  Click(30, y(3), mmpresent::pmShift);
  EXPECT_EQ(selected(), (std::vector<int32_t>{1, 2, 3}));
  clock.Advance(1000);
  Click(30, y(2), mmpresent::pmControl);
  EXPECT_EQ(selected(), (std::vector<int32_t>{1, 3}));
  clock.Advance(1000);
  Click(30, y(4));
  EXPECT_EQ(selected(), (std::vector<int32_t>{4}));
  EXPECT_EQ(Events, (std::vector<std::string>{"selchange", "selchange", "selchange", "selchange"}));
  // A drag extends from the anchor; a double click is reported.
  clock.Advance(1000);
  Mouse(mmpresent::TEventKind::MouseDown, 30, y(0));
  Mouse(mmpresent::TEventKind::MouseMove, 30, y(2));
  Mouse(mmpresent::TEventKind::MouseUp, 30, y(2));
  EXPECT_EQ(selected(), (std::vector<int32_t>{0, 1, 2}));
  Events.clear();
  Click(30, y(2));
  // The clock stands still between these two clicks, which makes the second a double click.
  Click(30, y(2));
  EXPECT_EQ(Events.back(), "dblclk");
  EXPECT_EQ(SendMessage(list, LB_SETCURSEL, 1, 0), LB_ERR) << "not for a multiple selection";
  // The next list takes the same place in the window, so the first one must go before the clicks
  // reach it.
  DestroyWindow(list);

  // Multiple selection: a click toggles its item.
  list = MakeList(LBS_MULTIPLESEL);
  Add(list, {"a", "b", "c"});
  clock.Advance(1000);
  Click(30, y(0));
  clock.Advance(1000);
  Click(30, y(2));
  EXPECT_EQ(selected(), (std::vector<int32_t>{0, 2}));
  clock.Advance(1000);
  Click(30, y(0));
  EXPECT_EQ(selected(), (std::vector<int32_t>{2}));
}

TEST_F(StdListBoxTest, KeysMoveTheSelectionAndTheTopFollows) {
  HWND list = MakeList(LBS_NOTIFY | WS_VSCROLL);
  for (int i = 0; i < 30; ++i) Add(list, {std::to_string(100 + i).c_str()});
  SetFocus(list);
  Events.clear();
  // Nothing is selected at first, so Down chooses item 0 instead of moving on to 1.
  Key(VK_DOWN);
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 0);
  Key(VK_END);
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 29);
  int32_t top = int32_t(SendMessage(list, LB_GETTOPINDEX, 0, 0));
  // About six rows fit, so with item 29 in view the top is near 24. The bound is loose because the
  // row height comes from the font.
  EXPECT_GT(top, 20);
  Key(VK_HOME);
  EXPECT_EQ(SendMessage(list, LB_GETTOPINDEX, 0, 0), 0);
  Key(VK_NEXT);
  EXPECT_GT(SendMessage(list, LB_GETCURSEL, 0, 0), 3);
  // One notification for each of the four keys: Down, End, Home and Page Down.
  EXPECT_EQ(Events.size(), 4u);
  // LB_SETCURSEL moves it without a notification.
  Events.clear();
  EXPECT_EQ(SendMessage(list, LB_SETCURSEL, 5, 0), 5);
  EXPECT_EQ(SendMessage(list, LB_SETCURSEL, 99, 0), LB_ERR);
  // An index out of range not only fails but also removes the selection that was at 5.
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), LB_ERR);
  EXPECT_TRUE(Events.empty());
}

// The wheel scrolls the list under the pointer, never clicked, while an edit beside it
// holds the focus; over the edit it goes to the edit, and the list stays.
TEST_F(StdListBoxTest, TheWheelScrollsTheListUnderThePointer) {
  HWND list = MakeList(LBS_NOTIFY | WS_VSCROLL);
  for (int i = 0; i < 30; ++i) Add(list, {std::to_string(100 + i).c_str()});
  HWND edit = CreateWindowEx(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 150, 10, 100, 22, Top, nullptr, nullptr,
                             nullptr);
  SetFocus(edit);
  Pump();
  // The point lies within the list, which spans x 10 to 130, and -120 is one notch of the wheel
  // towards the end.
  vcltest::Input(Top, mmpresent::TEventKind::MouseWheel, 60, 50, 0, 0, "", -120);
  const LRESULT top = SendMessage(list, LB_GETTOPINDEX, 0, 0);
  EXPECT_GT(top, 0) << "the list under the pointer did not scroll";
  // The second point lies in the edit, which begins at x 150.
  vcltest::Input(Top, mmpresent::TEventKind::MouseWheel, 200, 20, 0, 0, "", -120);
  EXPECT_EQ(SendMessage(list, LB_GETTOPINDEX, 0, 0), top);
  EXPECT_EQ(GetFocus(), edit) << "the wheel moves no focus";
}

TEST_F(StdListBoxTest, SelectedItemsAndTheFocusAreDrawn) {
  HWND list = MakeList(0);
  Add(list, {"one", "two"});
  SendMessage(list, LB_SETCURSEL, 1, 0);
  SetFocus(list);
  Pump();
  auto image = mmwindows::CaptureWindow(Top);
  int32_t h = int32_t(SendMessage(list, LB_GETITEMHEIGHT, 0, 0));
  // The short texts end well before x 100, so this pixel shows the row's background and not a
  // glyph.
  EXPECT_EQ(image.At(100, 11 + h + h / 2), Sys(COLOR_HIGHLIGHT));
  EXPECT_EQ(image.At(100, 11 + h / 2), Sys(COLOR_WINDOW));
  EXPECT_EQ(image.At(100, 11 + 3 * h), Sys(COLOR_WINDOW)) << "below the items";
  // The focus frame: every second pixel of the selected row's border inverted.
  EXPECT_NE(image.At(11, 11 + h), image.At(12, 11 + h));
}

}  // namespace
