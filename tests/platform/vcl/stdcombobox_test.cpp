// The standard "COMBOBOX" class with its drop-down list: dropping by click, F4 and
// Alt + Down, choosing with the mouse and the keys, the wheel, the list's handle in
// WM_CTLCOLORLISTBOX and a wider list, the drop-down style's edit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VclTestSupport.h"
#include "base/Clock.h"
#include "win/StdControls.h"

using vcltest::Pump;

namespace {

// The combo box's notifications by name, in order of arrival. Tests clear it between steps, so
// each expected list covers only what follows the last clear.
std::vector<std::string> ComboEvents;
// The list window named in the latest WM_CTLCOLORLISTBOX; null until a list has asked for its
// colours.
HWND SeenList = nullptr;
// The width the parent forces on the list, or 0 to leave it alone.
int WidenTo = 0;

// Notes the combo box's notifications and the list's handle, then lets the default procedure
// answer, so the colour request still gets its usual brush.
LRESULT ComboParentProc(HWND H, UINT Msg, WPARAM W, LPARAM L) {
  if (Msg == WM_COMMAND) {
    // Indexed by notification code: CBN_SELCHANGE is 1 and CBN_SELENDCANCEL is 10, so the order of
    // the names must not change.
    static const char* names[] = {"?",          "selchange", "dblclk",  "setfocus", "killfocus",   "editchange",
                                  "editupdate", "dropdown",  "closeup", "selendok", "selendcancel"};
    WORD code = HIWORD(W);
    // The code is an unsigned word, so a negative one such as CBN_ERRSPACE becomes large and is
    // skipped instead of reading past the array.
    if (code <= 10) ComboEvents.push_back(names[code]);
  }
  if (Msg == WM_CTLCOLORLISTBOX) {
    // As a wider list does it: the list's window is moved where it is, wider.
    SeenList = reinterpret_cast<HWND>(L);
    RECT r;
    GetWindowRect(SeenList, &r);
    // Moving the window can make it ask for its colours again. Comparing the width first stops
    // that from going round without end.
    if (WidenTo && r.right - r.left != WidenTo) MoveWindow(SeenList, r.left, r.top, WidenTo, r.bottom - r.top, TRUE);
  }
  return DefVisualWindowProc(H, Msg, W, L);
}

class StdComboBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vcltest::StartPresentationOnce("headless"));
    vcltest::RegisterTestClass("StdComboParent", ComboParentProc);
    Top = CreateWindowEx(0, "StdComboParent", "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 300, nullptr, nullptr, nullptr,
                         nullptr);
    // Cleared after the window is made, so nothing from the creation is counted.
    ComboEvents.clear();
    SeenList = nullptr;
    WidenTo = 0;
  }
  void TearDown() override {
    DestroyWindow(Top);
    Pump();
  }
  // The height of 200 includes the dropped list, not only the field. The items keep the order in
  // which they are added, red being 0 and cyan 3, as long as Style does not ask for sorting.
  // Events from the filling are dropped before the handle is returned.
  HWND MakeCombo(DWORD Style) {
    HWND h = CreateWindowEx(0, "COMBOBOX", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | Style, 10, 10, 120, 200, Top,
                            reinterpret_cast<HMENU>(intptr_t(3)), nullptr, nullptr);
    EXPECT_NE(h, nullptr);
    for (const char* t : {"red", "green", "blue", "cyan"}) SendMessage(h, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
    Pump();
    ComboEvents.clear();
    return h;
  }
  // Everything is addressed to Top, with positions in its client area; it stands at 0,0, so these
  // are screen positions as well. As with a real mouse, the left button is held during a press and
  // not on the release.
  void Send(mmpresent::TEventKind Kind, int32_t X, int32_t Y, uint32_t Vk = 0, uint32_t Modifiers = 0,
            int32_t Wheel = 0) {
    vcltest::Input(Top, Kind, X, Y, Modifiers | (Kind == mmpresent::TEventKind::MouseDown ? mmpresent::pmLeft : 0), Vk,
                   "", Wheel);
  }
  void Click(int32_t X, int32_t Y) {
    Send(mmpresent::TEventKind::MouseDown, X, Y);
    Send(mmpresent::TEventKind::MouseUp, X, Y);
  }
  // The keys go to Top, so the control meant to get them must have the focus first.
  void Key(uint32_t Vk, uint32_t Modifiers = 0) {
    Send(mmpresent::TEventKind::KeyDown, 0, 0, Vk, Modifiers);
    Send(mmpresent::TEventKind::KeyUp, 0, 0, Vk, Modifiers);
  }
  HWND Top = nullptr;
};

TEST_F(StdComboBoxTest, AClickDropsTheListAndAClickOnAnItemChoosesIt) {
  // Time moves only when the test advances it, which sets the clicks apart without waiting.
  TVirtualClock clock;
  HWND combo = MakeCombo(CBS_DROPDOWNLIST);
  RECT w;
  GetWindowRect(combo, &w);
  // Measured rather than assumed, since the field's height follows from its font and not from the
  // 200 asked for.
  int32_t field = w.bottom - w.top;
  EXPECT_LT(field, 40) << "the window is as high as its field";
  // The scroll bar style is the list's: the field's client area is the whole window.
  RECT client;
  GetClientRect(combo, &client);
  EXPECT_EQ(client.right, w.right - w.left);
  EXPECT_EQ(GetWindowLongPtr(combo, GWL_STYLE) & LONG_PTR(WS_VSCROLL), 0);
  Click(50, 15);
  EXPECT_TRUE(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_EQ(ComboEvents, (std::vector<std::string>{"dropdown"}));
  // The list asks for its colours when it paints, so SeenList is filled only after the queue is
  // handled.
  Pump();
  ASSERT_NE(SeenList, nullptr) << "the list asked for its colours with its own handle";
  char name[32] = {};
  GetClassName(SeenList, name, 32);
  EXPECT_STREQ(name, "ComboLBox");
  EXPECT_TRUE(IsWindowVisible(SeenList));
  RECT list;
  GetWindowRect(SeenList, &list);
  EXPECT_EQ(list.top, w.bottom) << "below the field";
  EXPECT_EQ(list.right - list.left, 120);
  // The third item, a row and a half into the list.
  int32_t h = int32_t(SendMessage(combo, CB_GETITEMHEIGHT, 0, 0));
  clock.Advance(1000);
  // The middle of item 2. With rows 16 high, for example, this is 2 * 16 + 8 = 40 below the top of
  // the list.
  Click(50, list.top + 2 * h + h / 2);
  EXPECT_FALSE(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_FALSE(IsWindowVisible(SeenList));
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(GetWindowText(combo), "blue");
  // The choice is confirmed first, then the list closes, and only then is the change reported.
  EXPECT_EQ(ComboEvents, (std::vector<std::string>{"dropdown", "selendok", "closeup", "selchange"}));
  // A press outside closes it without a choice.
  ComboEvents.clear();
  clock.Advance(1000);
  Click(50, 15);
  clock.Advance(1000);
  // The list is 120 wide from x = 10, so 250 is well outside it. The earlier choice stays, and no
  // "selchange" is sent.
  Click(250, 250);
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(ComboEvents, (std::vector<std::string>{"dropdown", "selendcancel", "closeup"}));
}

TEST_F(StdComboBoxTest, KeysDropChooseAndCancelAndTheWheelStepsOneItem) {
  HWND combo = MakeCombo(CBS_DROPDOWNLIST);
  SetFocus(combo);
  // Taking the focus is itself notified, and that event is not part of what is tested.
  ComboEvents.clear();
  // With the list closed and nothing chosen yet, Down takes the first item and reports it at once.
  Key(VK_DOWN);
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 0);
  Key(VK_F1 + 3);  // F4
  EXPECT_TRUE(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0));
  // In the open list these two move from item 0 to item 2 without a "selchange"; Escape then
  // returns to 0.
  Key(VK_DOWN);
  Key(VK_DOWN);
  Key(VK_ESCAPE);
  EXPECT_FALSE(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 0) << "Escape takes the choice back";
  Key(VK_DOWN, mmpresent::pmAlt);
  EXPECT_TRUE(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0));
  Key(VK_DOWN);
  Key(VK_RETURN);
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 1);
  // The first "selchange" is from Down on the closed box, the next three from F4 and Escape, the
  // last four from Alt + Down and Enter.
  EXPECT_EQ(ComboEvents, (std::vector<std::string>{"selchange", "dropdown", "selendcancel", "closeup", "dropdown",
                                                   "selendok", "closeup", "selchange"}));
  // The wheel: one item a turn of any size.
  ComboEvents.clear();
  // -360 is three notches of 120, yet the choice moves by one only, from 1 to 2. A positive turn
  // goes back.
  Send(mmpresent::TEventKind::MouseWheel, 50, 15, 0, 0, -360);
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 2);
  Send(mmpresent::TEventKind::MouseWheel, 50, 15, 0, 0, 120);
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(ComboEvents, (std::vector<std::string>{"selchange", "selchange"}));
}

TEST_F(StdComboBoxTest, TheParentMayWidenTheListItMeetsInItsColourRequest) {
  HWND combo = MakeCombo(CBS_DROPDOWNLIST);
  // Set before the list drops, because the parent acts on it in the colour request that comes with
  // the painting.
  WidenTo = 300;
  SendMessage(combo, CB_SHOWDROPDOWN, TRUE, 0);
  Pump();
  ASSERT_NE(SeenList, nullptr);
  RECT list;
  GetWindowRect(SeenList, &list);
  EXPECT_EQ(list.right - list.left, 300);
  // The list box inside follows: its frame reaches the new right edge.
  HWND inner = GetWindow(SeenList, GW_CHILD);
  RECT r;
  GetWindowRect(inner, &r);
  EXPECT_EQ(r.right - r.left, 300);
  SendMessage(combo, CB_SHOWDROPDOWN, FALSE, 0);
  // CB_SETDROPPEDWIDTH makes it so without the parent.
  WidenTo = 0;
  EXPECT_EQ(SendMessage(combo, CB_SETDROPPEDWIDTH, 200, 0), 200);
  // A refused width must leave the stored 200 in force, which the next drop shows.
  EXPECT_EQ(SendMessage(combo, CB_SETDROPPEDWIDTH, WPARAM(-1), 0), CB_ERR);
  SendMessage(combo, CB_SHOWDROPDOWN, TRUE, 0);
  GetWindowRect(SeenList, &list);
  EXPECT_EQ(list.right - list.left, 200);
}

TEST_F(StdComboBoxTest, TheDropDownStyleKeepsItsTextInAnEdit) {
  HWND combo = MakeCombo(CBS_DROPDOWN | CBS_AUTOHSCROLL);
  // 1001 is the id the combo box gives its edit.
  HWND edit = GetDlgItem(combo, 1001);
  ASSERT_NE(edit, nullptr);
  char name[16] = {};
  GetClassName(edit, name, 16);
  EXPECT_STREQ(name, "Edit");
  SendMessage(combo, CB_SETCURSEL, 1, 0);
  EXPECT_EQ(GetWindowText(combo), "green");
  SetFocus(combo);
  // The combo box hands the focus on, so typed keys go straight to the edit.
  EXPECT_EQ(GetFocus(), edit);
  ComboEvents.clear();
  vcltest::Input(Top, mmpresent::TEventKind::KeyDown, 0, 0, 0, 'X', "x");
  // The typed letter replaces "green" as a whole, so the text was selected when it arrived.
  // "editupdate" comes before "editchange".
  EXPECT_EQ(GetWindowText(combo), "x");
  EXPECT_EQ(ComboEvents, (std::vector<std::string>{"editupdate", "editchange"}));
  // The keys for the list reach the combo box through its edit.
  Key(VK_F1 + 3);
  EXPECT_TRUE(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0));
  Key(VK_ESCAPE);
  EXPECT_FALSE(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0));
  // Bad arguments.
  EXPECT_EQ(SendMessage(combo, CB_GETLBTEXTLEN, 99, 0), CB_ERR);
  EXPECT_EQ(SendMessage(combo, CB_SETCURSEL, 99, 0), CB_ERR);
  EXPECT_EQ(SendMessage(combo, CB_DELETESTRING, WPARAM(-5), 0), CB_ERR);
  EXPECT_EQ(SendMessage(combo, CB_GETCOUNT, 0, 0), 4);
}

}  // namespace
