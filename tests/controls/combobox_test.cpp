// "MMComboBox" with its list "MMComboLBox": the drop height and side, the dropped width,
// the text of a drop-down list, the wheel, the messages it leaves to the default
// procedure, the notification sequences of mouse and keyboard, and the height rule.
#include "FarrowinTestSupport.h"

namespace farrowintest {
namespace {

using K = mmpresent::TEventKind;

class ComboBoxTest : public TFarrowinTest {
 protected:
  HWND Combo(DWORD Style, int X, int Y, int W, int H) {
    HWND h = CreateWindowEx(0, ComboBoxClassName, "", WS_CHILD | WS_VISIBLE | Style, X, Y, W, H, Parent,
                            reinterpret_cast<HMENU>(intptr_t(9)), nullptr, nullptr);
    EXPECT_NE(h, nullptr);
    return h;
  }
  static HWND ListOf(HWND Combo) { return ComboOfForTest(Combo)->List; }
  static TComboBoxState* ComboOfForTest(HWND Combo) {
    return reinterpret_cast<TComboBoxState*>(GetWindowLongPtr(Combo, GWLP_USERDATA));
  }
  static void AddItems(HWND H, std::initializer_list<const char*> Items) {
    for (const char* t : Items) SendMessage(H, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
  }
  std::vector<WORD> ComboCodes() const {
    std::vector<WORD> codes;
    for (const auto& m : Owner.Log)
      if (m.Msg == WM_COMMAND && LOWORD(m.W) == 9) codes.push_back(m.Code);
    return codes;
  }
};

// Where the library decides nothing else, it answers and notifies as the platform's combo
// box does.
TEST_F(ComboBoxTest, ThePlatformsComboBoxAnswersTheScriptAlike) {
  auto script = [&](const char* Class) {
    HWND h = CreateWindowEx(0, Class, "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | CBS_SORT, 10, 10, 120, 150, Parent,
                            reinterpret_cast<HMENU>(intptr_t(9)), nullptr, nullptr);
    EXPECT_NE(h, nullptr);
    std::vector<LRESULT> r;
    auto send = [&](UINT Msg, WPARAM W, LPARAM L) { r.push_back(SendMessage(h, Msg, W, L)); };
    for (const char* t : {"pear", "Apple", "fig"}) send(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
    send(CB_GETCOUNT, 0, 0);
    send(CB_GETCURSEL, 0, 0);
    send(CB_SETCURSEL, 2, 0);
    send(CB_SETCURSEL, 7, 0);
    send(CB_GETCURSEL, 0, 0);
    send(CB_GETLBTEXTLEN, 0, 0);
    send(CB_FINDSTRING, WPARAM(-1), reinterpret_cast<LPARAM>("F"));
    send(CB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>("APPLE"));
    send(CB_SELECTSTRING, WPARAM(-1), reinterpret_cast<LPARAM>("fi"));
    send(WM_GETTEXTLENGTH, 0, 0);
    send(CB_SETITEMDATA, 1, 42);
    send(CB_GETITEMDATA, 1, 0);
    Owner.Log.clear();
    send(CB_SHOWDROPDOWN, TRUE, 0);
    send(CB_GETDROPPEDSTATE, 0, 0);
    send(CB_SHOWDROPDOWN, FALSE, 0);
    send(CB_GETDROPPEDSTATE, 0, 0);
    // Closed by the message, not by Enter or a click: the library says cancel.
    const std::vector<WORD> codes = ComboCodes();
    r.push_back(codes.empty() ? 0 : 1000 + codes.front());
    send(CB_DELETESTRING, 0, 0);
    SendMessage(h, CB_RESETCONTENT, 0, 0);  // the library answers 1
    send(CB_GETCOUNT, 0, 0);
    DestroyWindow(h);
    return r;
  };
  const std::vector<LRESULT> expected = script("COMBOBOX");
  EXPECT_EQ(script(ComboBoxClassName), expected);
  EXPECT_EQ(ComboCodes(), (std::vector<WORD>{CBN_DROPDOWN, CBN_SELENDCANCEL, CBN_CLOSEUP}));
}

TEST_F(ComboBoxTest, TheListDropsAsHighAsItsItemsBelowOrAboveTheCombo) {
  Owner.MeasureHeight = 16;
  HWND h = Combo(CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS | WS_VSCROLL, 10, 10, 120, 200);
  AddItems(h, {"a", "b", "c"});
  EXPECT_EQ(SendMessage(h, CB_GETITEMHEIGHT, 0, 0), 16);
  EXPECT_EQ(SendMessage(h, CB_GETITEMHEIGHT, WPARAM(-1), 0), 22);  // the owner's 16 + 6
  RECT combo{};
  GetWindowRect(h, &combo);
  EXPECT_EQ(combo.bottom - combo.top, 22 + 4);  // the combo is only its selection field
  SendMessage(h, CB_SHOWDROPDOWN, TRUE, 0);
  EXPECT_EQ(SendMessage(h, CB_GETDROPPEDSTATE, 0, 0), 1);
  RECT list{};
  GetWindowRect(ListOf(h), &list);
  EXPECT_EQ(list.bottom - list.top, 50);  // 3 x 16 + 2
  EXPECT_EQ(list.top, combo.bottom);
  EXPECT_EQ(list.left, combo.left);
  EXPECT_TRUE(IsWindowVisible(ListOf(h)));
  SendMessage(h, CB_SHOWDROPDOWN, FALSE, 0);
  EXPECT_FALSE(IsWindowVisible(ListOf(h)));

  // Near the bottom of the screen the list opens above the combo.
  const int screen = GetSystemMetrics(SM_CYSCREEN);
  SetWindowPos(Parent, nullptr, 0, screen - 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  SendMessage(h, CB_SHOWDROPDOWN, TRUE, 0);
  GetWindowRect(h, &combo);
  GetWindowRect(ListOf(h), &list);
  EXPECT_EQ(list.bottom, combo.top);
  SendMessage(h, CB_SHOWDROPDOWN, FALSE, 0);

  // The dropped width: stored, yet the answer is -1.
  EXPECT_EQ(SendMessage(h, CB_SETDROPPEDWIDTH, 300, 0), CB_ERR);
  EXPECT_EQ(SendMessage(h, CB_GETDROPPEDWIDTH, 0, 0), 300);
  SendMessage(h, CB_SHOWDROPDOWN, TRUE, 0);
  GetWindowRect(ListOf(h), &list);
  EXPECT_EQ(list.right - list.left, 300);
  SendMessage(h, CB_SHOWDROPDOWN, FALSE, 0);

  // The height a caller gives is the height of the open list.
  SetWindowPos(h, nullptr, 0, 0, 120, 126, SWP_NOMOVE | SWP_NOZORDER);
  GetWindowRect(h, &combo);
  EXPECT_EQ(combo.bottom - combo.top, 26);
  SendMessage(h, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&list));
  EXPECT_EQ(list.bottom - list.top, 100);
}

TEST_F(ComboBoxTest, TextWheelAndAliases) {
  HWND h = Combo(CBS_DROPDOWNLIST, 10, 10, 120, 150);
  AddItems(h, {"abcdef", "second", "third"});
  EXPECT_EQ(SendMessage(h, WM_GETTEXTLENGTH, 0, 0), 0);
  EXPECT_EQ(SendMessage(h, CB_SETCURSEL, 0, 0), 0);
  char buffer[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
  EXPECT_EQ(SendMessage(h, WM_GETTEXT, 4, reinterpret_cast<LPARAM>(buffer)), 6);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(buffer[4], 'x');
  EXPECT_EQ(SendMessage(h, WM_GETTEXTLENGTH, 0, 0), 6);
  // Without an edit the edit's messages fail.
  EXPECT_EQ(SendMessage(h, CB_GETEDITSEL, 0, 0), CB_ERR);
  EXPECT_EQ(SendMessage(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("x")), CB_ERR);

  // The wheel moves the selection by one item per notch; Shift leaves it.
  SendMessage(h, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(int16_t(-120))), 0);
  EXPECT_EQ(SendMessage(h, CB_GETCURSEL, 0, 0), 1);
  SendMessage(h, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(int16_t(-240))), 0);
  EXPECT_EQ(SendMessage(h, CB_GETCURSEL, 0, 0), 2);
  SendMessage(h, WM_MOUSEWHEEL, MAKEWPARAM(MK_SHIFT, WORD(int16_t(120))), 0);
  SendMessage(h, WM_MOUSEWHEEL, MAKEWPARAM(0, 0), 0);
  EXPECT_EQ(SendMessage(h, CB_GETCURSEL, 0, 0), 2);
  SendMessage(h, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(int16_t(120))), 0);
  EXPECT_EQ(SendMessage(h, CB_GETCURSEL, 0, 0), 1);

  // The list-box aliases, CB_DIR and CB_SETTOPINDEX are the default procedure's.
  EXPECT_EQ(SendMessage(h, LB_ADDSTRING + AliasOffset, 0, reinterpret_cast<LPARAM>("x")), 0);
  EXPECT_EQ(SendMessage(h, LB_GETCOUNT + AliasOffset, 0, 0), 0);
  EXPECT_EQ(SendMessage(h, CB_DIR, DDL_DRIVES, reinterpret_cast<LPARAM>("")), 0);
  EXPECT_EQ(SendMessage(h, CB_GETCOUNT, 0, 0), 3);
}

TEST_F(ComboBoxTest, TheEditsChangesSelectTheListAndTheListFillsTheEdit) {
  HWND h = Combo(CBS_DROPDOWN | CBS_SORT, 10, 10, 140, 150);
  AddItems(h, {"two", "three", "one"});
  HWND edit = GetDlgItem(h, ComboEditId);
  ASSERT_NE(edit, nullptr);
  SetFocus(h);
  EXPECT_EQ(GetFocus(), edit);
  Owner.Log.clear();
  Key('T', 0, "t");
  Key('H', 0, "h");
  EXPECT_EQ(GetWindowText(edit), "th");
  EXPECT_EQ(SendMessage(h, CB_GETCURSEL, 0, 0), 1);  // "three", sorted after "one"
  const auto codes = ComboCodes();
  EXPECT_EQ(std::count(codes.begin(), codes.end(), CBN_EDITCHANGE), 2);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), CBN_EDITUPDATE), 2);
  // Dropping takes the matching item's whole text; a selection in the list replaces it.
  SendMessage(h, CB_SHOWDROPDOWN, TRUE, 0);
  EXPECT_EQ(GetWindowText(edit), "three");
  Key(VK_DOWN);
  EXPECT_EQ(GetWindowText(edit), "two");
  Key(VK_RETURN);
  EXPECT_EQ(SendMessage(h, CB_GETDROPPEDSTATE, 0, 0), 0);
  char text[16] = {};
  EXPECT_EQ(SendMessage(h, WM_GETTEXT, sizeof(text), reinterpret_cast<LPARAM>(text)), 3);
  EXPECT_STREQ(text, "two");
  EXPECT_EQ(SendMessage(h, CB_SETCURSEL, 0, 0), 0);
  EXPECT_EQ(GetWindowText(edit), "one");
}

TEST_F(ComboBoxTest, NotificationSequencesOfMouseAndKeyboard) {
  HWND h = Combo(CBS_DROPDOWNLIST, 10, 10, 120, 150);
  AddItems(h, {"one", "two", "three"});
  vcltest::Pump();
  Owner.Log.clear();
  // A press on the combo drops the list; a click on the second item selects and closes.
  Click(30, 15);
  EXPECT_EQ(SendMessage(h, CB_GETDROPPEDSTATE, 0, 0), 1);
  const LRESULT itemHeight = SendMessage(h, CB_GETITEMHEIGHT, 0, 0);
  RECT combo{}, list{}, parent{};
  GetWindowRect(h, &combo);
  GetWindowRect(ListOf(h), &list);
  GetWindowRect(Parent, &parent);
  // The list is a window of its own: the click goes to it through its capture.
  Click(30, int(list.top - parent.top) + int(itemHeight) + 3);
  EXPECT_EQ(SendMessage(h, CB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(SendMessage(h, CB_GETDROPPEDSTATE, 0, 0), 0);
  EXPECT_EQ(ComboCodes(), (std::vector<WORD>{CBN_SETFOCUS, CBN_DROPDOWN, CBN_SELENDOK, CBN_CLOSEUP, CBN_SELCHANGE}));

  // Alt + Down drops, Down moves without closing, Enter closes with OK.
  Owner.Log.clear();
  Key(VK_DOWN, mmpresent::pmAlt);
  EXPECT_EQ(SendMessage(h, CB_GETDROPPEDSTATE, 0, 0), 1);
  Key(VK_DOWN);
  EXPECT_EQ(SendMessage(h, CB_GETDROPPEDSTATE, 0, 0), 1);
  EXPECT_EQ(SendMessage(h, CB_GETCURSEL, 0, 0), 2);
  Key(VK_RETURN);
  EXPECT_EQ(SendMessage(h, CB_GETDROPPEDSTATE, 0, 0), 0);
  EXPECT_EQ(ComboCodes(), (std::vector<WORD>{CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP}));
  // F4 in the list drops; Escape closes with cancel.
  Owner.Log.clear();
  Key(VK_F4);
  EXPECT_EQ(SendMessage(h, CB_GETDROPPEDSTATE, 0, 0), 1);
  Key(VK_ESCAPE);
  EXPECT_EQ(SendMessage(h, CB_GETDROPPEDSTATE, 0, 0), 0);
  EXPECT_EQ(ComboCodes(), (std::vector<WORD>{CBN_DROPDOWN, CBN_SELENDCANCEL, CBN_CLOSEUP}));
  // Losing the focus closes an open list with cancel.
  SendMessage(h, CB_SHOWDROPDOWN, TRUE, 0);
  Owner.Log.clear();
  SetFocus(Parent);
  EXPECT_EQ(ComboCodes(), (std::vector<WORD>{CBN_SELENDCANCEL, CBN_CLOSEUP, CBN_KILLFOCUS}));
}

TEST_F(ComboBoxTest, OwnerDrawRecordsArriveAsTheCombosAndThePictureShowsTheSelection) {
  HWND h = Combo(CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED, 10, 10, 120, 150);
  for (LPARAM d : {11, 22}) SendMessage(h, CB_ADDSTRING, 0, d);
  SendMessage(h, CB_SETCURSEL, 1, 0);
  SetFocus(h);
  Owner.Log.clear();
  InvalidateRect(h, nullptr, TRUE);
  vcltest::Pump();
  bool sawField = false;
  for (const auto& m : Owner.Log)
    if (m.Msg == WM_DRAWITEM) {
      EXPECT_EQ(m.Item, 1u);
      EXPECT_EQ(m.Data, 22u);
      EXPECT_TRUE(m.State & ODS_FOCUS);
      sawField = true;
    }
  EXPECT_TRUE(sawField);
  // The owner fills a focused field in the highlight colour; the frame is a sunken edge.
  auto image = mmwindows::CaptureWindow(h);
  EXPECT_EQ(image.At(10, image.Height / 2), vcltest::Rgb(clHighlight));
  EXPECT_EQ(image.At(0, 0), vcltest::Rgb(clBtnShadow));
  Owner.Log.clear();
  SendMessage(h, CB_DELETESTRING, 0, 0);
  ASSERT_EQ(Owner.CountOf(WM_DELETEITEM), 1u);
  EXPECT_EQ(Owner.Log.back().Data, 11u);
}

}  // namespace
}  // namespace farrowintest
