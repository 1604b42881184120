// "MMListBox": the messages at both numbers, directory listings, the order of sorted
// and directory items, searches, selection, notifications, scrolling by wheel and
// auto-scroll, allocation failures and the pictures.
#include <filesystem>
#include <fstream>

#include "FarrowinTestSupport.h"
#include "TestFolder.h"
#include "base/Clock.h"
#include "win/Heap.h"

namespace farrowintest {
namespace {

using K = mmpresent::TEventKind;

class ListBoxTest : public TFarrowinTest {};

// A script of documented list-box behaviour; the answers it collects.
std::vector<LRESULT> Script(HWND H, UINT Base) {
  std::vector<LRESULT> r;
  auto send = [&](UINT Msg, WPARAM W, LPARAM L) {
    r.push_back(SendMessage(H, Msg + Base, W, L));
    return r.back();
  };
  auto text = [](const char* T) { return reinterpret_cast<LPARAM>(T); };
  send(LB_ADDSTRING, 0, text("pear"));
  send(LB_ADDSTRING, 0, text("Apple"));
  send(LB_INSERTSTRING, 1, text("fig"));
  send(LB_ADDSTRING, 0, text("[dir]"));
  send(LB_GETCOUNT, 0, 0);
  char buffer[64] = {};
  send(LB_GETTEXT, 0, reinterpret_cast<LPARAM>(buffer));
  r.push_back(std::string(buffer) == "Apple");
  send(LB_GETTEXTLEN, 2, 0);
  send(LB_FINDSTRING, WPARAM(-1), text("f"));
  send(LB_FINDSTRINGEXACT, WPARAM(-1), text("PEAR"));
  send(LB_SELECTSTRING, WPARAM(-1), text("pe"));
  send(LB_GETCURSEL, 0, 0);
  send(LB_SETCURSEL, 1, 0);
  send(LB_GETSEL, 1, 0);
  send(LB_GETSELCOUNT, 0, 0);
  int items[4] = {};
  send(LB_GETSELITEMS, 4, reinterpret_cast<LPARAM>(items));
  send(LB_SELITEMRANGE, TRUE, MAKELPARAM(0, 1));
  send(LB_SELITEMRANGEEX, 0, 1);
  send(LB_SETSEL, TRUE, 0);
  send(LB_SETITEMDATA, 2, 1234);
  send(LB_GETITEMDATA, 2, 0);
  send(LB_SETITEMHEIGHT, 0, MAKELPARAM(20, 0));
  send(LB_GETITEMHEIGHT, 0, 0);
  RECT rc{};
  send(LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&rc));
  r.push_back(rc.top);
  r.push_back(rc.bottom);
  send(LB_SETCOLUMNWIDTH, 80, 0);
  send(LB_SETCARETINDEX, 3, 0);
  send(LB_GETCARETINDEX, 0, 0);
  send(LB_SETTOPINDEX, 1, 0);
  send(LB_GETTOPINDEX, 0, 0);
  send(LB_ITEMFROMPOINT, 0, MAKELPARAM(5, 45));
  send(LB_ITEMFROMPOINT, 0, MAKELPARAM(5, 1000));
  send(LB_DELETESTRING, 0, 0);
  send(LB_DELETESTRING, 9, 0);
  send(LB_SETCOUNT, 10, 0);
  send(LB_RESETCONTENT, 0, 0);
  send(LB_GETCOUNT, 0, 0);
  return r;
}

TEST_F(ListBoxTest, EveryMessageWorksAtItsAliasExceptTheStandardOnlyOnes) {
  HWND a = List(LBS_NOTIFY | WS_VSCROLL, 200, 160);
  HWND b = List(LBS_NOTIFY | WS_VSCROLL, 200, 160);
  const std::vector<LRESULT> standard = Script(a, 0);
  EXPECT_EQ(Script(b, AliasOffset), standard);
  EXPECT_EQ(standard[0], 0);  // the first add
  EXPECT_EQ(standard[4], 4);  // four items

  // The standard-only messages do nothing at their alias: the default procedure answers.
  HWND c = List(WS_HSCROLL | LBS_USETABSTOPS | LBS_MULTIPLESEL);
  Add(c, "x");
  Add(c, "y");
  struct TRow {
    UINT Msg;
    WPARAM W;
    LPARAM L;
    LRESULT Standard;
  };
  const TRow rows[] = {
      {LB_SETTABSTOPS, 0, 0, TRUE}, {LB_SETHORIZONTALEXTENT, 500, 0, 0}, {LB_GETHORIZONTALEXTENT, 0, 0, 500},
      {LB_SETANCHORINDEX, 1, 0, 0}, {LB_GETANCHORINDEX, 0, 0, 1},        {LB_CARETON, 0, 0, 0},
      {LB_CARETOFF, 0, 0, 0},       {LB_SETLOCALE, 0x407, 0, 0},         {LB_GETLOCALE, 0, 0, 0x407},
      {LB_INITSTORAGE, 20, 0, 48}};
  for (const TRow& row : rows) {
    EXPECT_EQ(SendMessage(c, row.Msg + AliasOffset, row.W, row.L), 0) << std::hex << row.Msg;
    EXPECT_EQ(SendMessage(c, row.Msg, row.W, row.L), row.Standard) << std::hex << row.Msg;
  }
  // 98Dh is no list-box message: nothing is listed.
  EXPECT_EQ(SendMessage(c, LB_DIR + AliasOffset, DDL_DRIVES, reinterpret_cast<LPARAM>("")), 0);
  EXPECT_EQ(SendMessage(c, LB_GETCOUNT, 0, 0), 2);
  // 980h adds like 180h.
  EXPECT_EQ(SendMessage(c, LB_ADDSTRING + AliasOffset, 0, reinterpret_cast<LPARAM>("z")), 2);
  EXPECT_EQ(Text(c, 2), "z");
}

// Where the library decides nothing else, it answers as the platform's list box does.
TEST_F(ListBoxTest, ThePlatformsListBoxAnswersTheScriptAlike) {
  HWND standard = List(LBS_NOTIFY | WS_VSCROLL, 200, 160, 0, "LISTBOX");
  HWND ours = List(LBS_NOTIFY | WS_VSCROLL, 200, 160);
  const std::vector<LRESULT> expected = Script(standard, 0);
  Owner.Log.clear();
  EXPECT_EQ(Script(ours, 0), expected);
}

TEST_F(ListBoxTest, DirectoryListingsOrderNamesFoldersAndDrives) {
  const auto folder = MakeTestFolder("farrowin-dir-");
  std::filesystem::create_directories(folder / "Sub");
  std::filesystem::create_directories(folder / "alpha");
  for (const char* name : {"b.txt", "A.TXT", "c.wav", ".hidden", "ro"}) std::ofstream(folder / name) << "x";
  std::filesystem::permissions(folder / "ro", std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  const std::string spec = (folder / "*").string();

  HWND h = List(LBS_SORT);
  Add(h, "middle");
  const LRESULT last = SendMessage(h, LB_DIR, DDL_DIRECTORY | DDL_DRIVES, reinterpret_cast<LPARAM>(spec.c_str()));
  std::vector<std::string> expected = {".hidden", "A.TXT", "b.txt",   "c.wav", "middle",
                                       "ro",      "[..]",  "[alpha]", "[Sub]"};
  for (char c = 'a'; c <= 'z'; ++c) expected.push_back(std::string("[-") + c + "-]");
  EXPECT_EQ(Texts(h), expected);
  EXPECT_EQ(last, LRESULT(expected.size() - 1));

  // Exclusive: only files whose attributes match exactly; no folders without DDL_DIRECTORY.
  HWND x = List(0);
  SendMessage(x, LB_DIR, DDL_EXCLUSIVE | DDL_READONLY | DDL_ARCHIVE, reinterpret_cast<LPARAM>(spec.c_str()));
  EXPECT_EQ(Texts(x), (std::vector<std::string>{"ro"}));
  SendMessage(x, LB_RESETCONTENT, 0, 0);
  SendMessage(x, LB_DIR, DDL_EXCLUSIVE | DDL_HIDDEN | DDL_ARCHIVE, reinterpret_cast<LPARAM>(spec.c_str()));
  EXPECT_EQ(Texts(x), (std::vector<std::string>{".hidden"}));
  // A folder that cannot be read fails; a pattern matching nothing lists nothing.
  const std::string missing = (folder / "none" / "*").string();
  EXPECT_EQ(SendMessage(x, LB_DIR, 0, reinterpret_cast<LPARAM>(missing.c_str())), LB_ERR);
  std::filesystem::permissions(folder / "ro", std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
  std::filesystem::remove_all(folder);
}

TEST_F(ListBoxTest, SortedListsAndSearchesFoldCaseAndWrap) {
  HWND h = List(LBS_SORT);
  for (const char* t : {"delta", "Bravo", "alpha", "\xC3\x84rger", "charlie", "[docs]", "[-c-]"}) Add(h, t);
  // "Ä" sorts with "A", as the run-time library compares.
  EXPECT_EQ(Texts(h),
            (std::vector<std::string>{"[-c-]", "[docs]", "alpha", "\xC3\x84rger", "Bravo", "charlie", "delta"}));
  auto find = [&](int Start, const char* T, UINT Msg = LB_FINDSTRING) {
    return SendMessage(h, Msg, WPARAM(Start), reinterpret_cast<LPARAM>(T));
  };
  EXPECT_EQ(find(-1, "B"), 4);
  EXPECT_EQ(find(4, "b"), 4);          // wraps round to itself
  EXPECT_EQ(find(4, "a"), 2);          // wraps to the start
  EXPECT_EQ(find(-1, "do"), 1);        // the folder's name
  EXPECT_EQ(find(-1, "c"), 0);         // the drive letter
  EXPECT_EQ(find(-1, "\xC3\xA4"), 3);  // "ä" finds "Ärger"
  EXPECT_EQ(find(-1, "CHARLIE", LB_FINDSTRINGEXACT), 5);
  EXPECT_EQ(find(-1, "charl", LB_FINDSTRINGEXACT), LB_ERR);
  EXPECT_EQ(find(-1, "zz"), LB_ERR);

  // Owner-draw lists without strings are sorted by the owner and searched by their data.
  HWND o = List(LBS_SORT | LBS_OWNERDRAWFIXED);
  for (LPARAM d : {30, 10, 20}) SendMessage(o, LB_ADDSTRING, 0, d);
  EXPECT_EQ(SendMessage(o, LB_GETITEMDATA, 0, 0), 10);
  EXPECT_EQ(SendMessage(o, LB_GETITEMDATA, 2, 0), 30);
  EXPECT_GE(Owner.CountOf(WM_COMPAREITEM), 2u);
  EXPECT_EQ(SendMessage(o, LB_FINDSTRING, WPARAM(-1), 20), 1);
  EXPECT_EQ(SendMessage(o, LB_FINDSTRINGEXACT, WPARAM(-1), 30), 2);
}

TEST_F(ListBoxTest, StylesAndSelectionRules) {
  HWND bordered = List(WS_BORDER);
  EXPECT_FALSE(GetWindowLong(bordered, GWL_STYLE) & WS_BORDER);
  EXPECT_TRUE(GetWindowLong(bordered, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);

  HWND extended = List(LBS_EXTENDEDSEL);
  Add(extended, "a");
  Add(extended, "b");
  EXPECT_EQ(SendMessage(extended, LB_SETCURSEL, 0, 0), LB_ERR);
  EXPECT_EQ(SendMessage(extended, LB_GETCURSEL, 0, 0), 0);  // the caret item
  EXPECT_EQ(SendMessage(extended, LB_SETSEL, TRUE, 1), 0);
  EXPECT_EQ(SendMessage(extended, LB_GETSELCOUNT, 0, 0), 1);

  HWND single = List(0);
  EXPECT_EQ(SendMessage(single, LB_GETCURSEL, 0, 0), LB_ERR);  // empty
  Add(single, "a");
  Add(single, "b");
  EXPECT_EQ(SendMessage(single, LB_SETCURSEL, 5, 0), LB_ERR);  // outside: no selection
  EXPECT_EQ(SendMessage(single, LB_GETCURSEL, 0, 0), LB_ERR);
  EXPECT_EQ(SendMessage(single, LB_SETCURSEL, 1, 0), 1);
  EXPECT_EQ(SendMessage(single, LB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(SendMessage(single, LB_SETSEL, TRUE, 0), LB_ERR);
  EXPECT_EQ(SendMessage(single, LB_GETSELCOUNT, 0, 0), LB_ERR);
  // An insertion before the selection moves it; deleting it removes it.
  SendMessage(single, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>("first"));
  EXPECT_EQ(SendMessage(single, LB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(SendMessage(single, LB_DELETESTRING, 2, 0), 2);
  EXPECT_EQ(SendMessage(single, LB_GETCURSEL, 0, 0), LB_ERR);

  // LB_SETCOUNT only for owner-draw lists without strings (the no-data style among them).
  EXPECT_EQ(SendMessage(single, LB_SETCOUNT, 10, 0), LB_ERR);
  HWND nodata = List(LBS_NODATA | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS);
  EXPECT_EQ(SendMessage(nodata, LB_SETCOUNT, 5000, 0), 0);
  EXPECT_EQ(SendMessage(nodata, LB_GETCOUNT, 0, 0), 5000);
  EXPECT_EQ(SendMessage(nodata, LB_SETCOUNT, 3, 0), 0);
  EXPECT_EQ(SendMessage(nodata, LB_GETCOUNT, 0, 0), 3);
}

TEST_F(ListBoxTest, TheItemArrayGrowsAndShrinksBySixteen) {
  HWND h = List(0);
  auto* state = ListStateOf(h);
  ASSERT_NE(state, nullptr);
  auto slots = [&] { return state->Items ? HeapSize(state->Heap, 0, state->Items) / sizeof(TListBoxItem) : 0; };
  Add(h, "0");
  EXPECT_EQ(slots(), 16u);
  for (int i = 1; i < 17; ++i) Add(h, "x");
  EXPECT_EQ(slots(), 32u);
  for (int i = 17; i < 64; ++i) Add(h, "x");
  EXPECT_EQ(slots(), 64u);
  // 64 items in 64 slots: 32 deletions leave 32 free, the 33rd makes it 33 and gives back 16.
  for (int i = 0; i < 32; ++i) SendMessage(h, LB_DELETESTRING, 0, 0);
  EXPECT_EQ(slots(), 64u);
  SendMessage(h, LB_DELETESTRING, 0, 0);
  EXPECT_EQ(slots(), 48u);
  EXPECT_EQ(SendMessage(h, LB_INITSTORAGE, 5, 0), 64);  // 5 more, rounded up to 16
  EXPECT_EQ(SendMessage(h, LB_INITSTORAGE, WPARAM(1u << 31), 0), LB_ERRSPACE);
  EXPECT_EQ(slots(), 64u);
  // A count set lower gives back all but two steps beyond it at once, also from millions of
  // items (one reallocation, not one a step).
  HWND nodata = List(LBS_NODATA | LBS_OWNERDRAWFIXED);
  auto* data = ListStateOf(nodata);
  auto dataSlots = [&] { return HeapSize(data->Heap, 0, data->Items) / sizeof(TListBoxItem); };
  struct {
    WPARAM From, To;
    size_t Slots;
  } counts[] = {{5000, 3, 32}, {5000, 4990, 5008}, {5000, 4976, 5008}, {5000, 4975, 4992}, {4000000, 0, 32}};
  for (const auto& c : counts) {
    ASSERT_EQ(SendMessage(nodata, LB_SETCOUNT, c.From, 0), 0);
    ASSERT_EQ(SendMessage(nodata, LB_SETCOUNT, c.To, 0), 0);
    EXPECT_EQ(dataSlots(), c.Slots) << c.From << " to " << c.To;
  }
}

TEST_F(ListBoxTest, AllocationFailuresAnswerErrSpaceAndLeaveTheList) {
  HWND h = List(LBS_NOTIFY);
  for (int i = 0; i < 16; ++i) Add(h, "kept");
  // Each allocation of an add fails in turn (the array's growth, then the text).
  for (int allowed = 0;; ++allowed) {
    Owner.Log.clear();
    mmheap::SetAllocationFailure(allowed);
    const LRESULT r = Add(h, "new");
    mmheap::SetAllocationFailure(-1);
    if (r >= 0) {
      EXPECT_GE(allowed, 2);
      break;
    }
    EXPECT_EQ(r, LB_ERRSPACE);
    EXPECT_EQ(Owner.Codes(), (std::vector<WORD>{LBN_ERRSPACE}));
    EXPECT_EQ(SendMessage(h, LB_GETCOUNT, 0, 0), 16);
    ASSERT_LT(allowed, 10);
  }
  EXPECT_EQ(Text(h, 16), "new");
  // Creation fails cleanly when the state or the heap cannot be had.
  for (int allowed = 0; allowed < 2; ++allowed) {
    mmheap::SetAllocationFailure(allowed);
    EXPECT_EQ(CreateWindowEx(0, ListBoxClassName, "", WS_CHILD, 0, 0, 10, 10, Parent, nullptr, nullptr, nullptr),
              nullptr);
    mmheap::SetAllocationFailure(-1);
  }
}

TEST_F(ListBoxTest, TheWheelMovesTheTopItemByWholeNotches) {
  // 32 pixels with 16-pixel items: a page of 2; the system gives 3 wheel lines.
  HWND h = List(LBS_NOINTEGRALHEIGHT, 100, 32);
  SendMessage(h, LB_SETITEMHEIGHT, 0, MAKELPARAM(16, 0));
  for (int i = 0; i < 20; ++i) Add(h, "x");
  struct TRow {
    int Delta;
    WPARAM Keys;
    LRESULT Top;
  } rows[] = {{-119, 0, 0}, {-240, 0, 4}, {120, 0, 2}, {-240, MK_SHIFT, 2}, {-240, MK_CONTROL, 2}, {360, 0, 0}};
  for (const TRow& row : rows) {
    SendMessage(h, WM_MOUSEWHEEL, MAKEWPARAM(WORD(row.Keys), WORD(int16_t(row.Delta))), 0);
    EXPECT_EQ(SendMessage(h, LB_GETTOPINDEX, 0, 0), row.Top) << row.Delta;
  }
}

TEST_F(ListBoxTest, MouseSelectionAndNotificationsReachTheOwnerInOrder) {
  HWND h = List(LBS_NOTIFY | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS, 200, 160, WS_EX_DRAGDETECT);
  for (const char* t : {"a", "b", "c"}) Add(h, t);
  SendMessage(h, LB_SETITEMDATA, 2, 99);
  const LRESULT height = SendMessage(h, LB_GETITEMHEIGHT, 0, 0);
  ASSERT_GT(height, 0);
  Owner.Log.clear();
  // A press on item 1 (the list sits at 10,10 in the parent) without a drag.
  Click(20, 10 + int(height) + 2);
  EXPECT_EQ(SendMessage(h, LB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(GetFocus(), h);
  std::vector<UINT> kinds;
  for (const auto& m : Owner.Log)
    if (m.Msg == WM_COMMAND || m.Msg == WM_LBTRACKPOINT || m.Msg == WM_BEGINDRAG)
      kinds.push_back(m.Msg == WM_COMMAND ? m.Code : m.Msg);
  EXPECT_EQ(kinds, (std::vector<UINT>{LBN_SETFOCUS, WM_LBTRACKPOINT, LBN_SELCHANGE}));

  // A press followed by a move beyond the drag box starts a drag.
  Owner.Log.clear();
  Mouse(K::MouseDown, 20, 12, mmpresent::pmLeft, mmpresent::pmLeft);
  Mouse(K::MouseMove, 40, 12, 0, mmpresent::pmLeft);
  Mouse(K::MouseUp, 40, 12, mmpresent::pmLeft, 0);
  vcltest::Pump();
  EXPECT_EQ(Owner.CountOf(WM_BEGINDRAG), 1u);
  EXPECT_EQ(SendMessage(h, LB_GETCURSEL, 0, 0), 0);

  // Deleting sends WM_DELETEITEM for owner-draw lists; losing the focus notifies.
  Owner.Log.clear();
  SendMessage(h, LB_DELETESTRING, 2, 0);
  ASSERT_EQ(Owner.CountOf(WM_DELETEITEM), 1u);
  SetFocus(Parent);
  EXPECT_EQ(Owner.Codes(), (std::vector<WORD>{LBN_KILLFOCUS}));
  EXPECT_EQ(SendMessage(h, WM_DROPFILES, 5, 6), 77);  // passed on to the owner

  // A double click notifies with LBS_NOTIFY.
  Owner.Log.clear();
  Click(20, 12);
  Click(20, 12);
  const auto codes = Owner.Codes();
  EXPECT_NE(std::find(codes.begin(), codes.end(), LBN_DBLCLK), codes.end());
}

TEST_F(ListBoxTest, ExtendedSelectionByMouseAndKeys) {
  HWND h = List(LBS_EXTENDEDSEL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, 200, 160);
  SendMessage(h, LB_SETITEMHEIGHT, 0, MAKELPARAM(16, 0));
  for (int i = 0; i < 8; ++i) Add(h, "x");
  auto selected = [&] {
    std::vector<int> items(8);
    items.resize(size_t(SendMessage(h, LB_GETSELITEMS, 8, reinterpret_cast<LPARAM>(items.data()))));
    return items;
  };
  Click(20, 10 + 16 + 2);  // item 1
  Click(20, 10 + 3 * 16 + 2, mmpresent::pmShift);
  EXPECT_EQ(selected(), (std::vector<int>{1, 2, 3}));
  Click(20, 10 + 5 * 16 + 2, mmpresent::pmControl);
  EXPECT_EQ(selected(), (std::vector<int>{1, 2, 3, 5}));
  Key(VK_DOWN, mmpresent::pmShift);
  EXPECT_EQ(selected(), (std::vector<int>{5, 6}));
  Key(VK_HOME);
  EXPECT_EQ(selected(), (std::vector<int>{0}));
  Key(VK_END);
  EXPECT_EQ(selected(), (std::vector<int>{7}));
  EXPECT_EQ(SendMessage(h, LB_GETCARETINDEX, 0, 0), 7);
}

TEST_F(ListBoxTest, AutoScrollMovesOneItemPerTickWhileTheButtonIsHeldOutside) {
  TVirtualClock clock(-1, false);
  HWND h = List(LBS_NOINTEGRALHEIGHT, 200, 64);
  SendMessage(h, LB_SETITEMHEIGHT, 0, MAKELPARAM(16, 0));
  for (int i = 0; i < 20; ++i) Add(h, "x");
  Mouse(K::MouseDown, 20, 12, mmpresent::pmLeft, mmpresent::pmLeft);
  vcltest::Pump();
  Mouse(K::MouseMove, 20, 100, 0, mmpresent::pmLeft);  // below the list
  vcltest::Pump();
  EXPECT_EQ(SendMessage(h, LB_GETCURSEL, 0, 0), 0);
  for (int tick = 1; tick <= 5; ++tick) {
    clock.Advance(50);
    vcltest::Pump();
    EXPECT_EQ(SendMessage(h, LB_GETCURSEL, 0, 0), tick);
  }
  EXPECT_EQ(SendMessage(h, LB_GETTOPINDEX, 0, 0), 2);
  Mouse(K::MouseUp, 20, 100, mmpresent::pmLeft, 0);
  vcltest::Pump();
  clock.Advance(200);
  vcltest::Pump();
  EXPECT_EQ(SendMessage(h, LB_GETCURSEL, 0, 0), 5);
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(ListBoxTest, PicturesShowSelectionFocusAndBackground) {
  HWND h = List(LBS_NOINTEGRALHEIGHT, 100, 80);
  SendMessage(h, LB_SETITEMHEIGHT, 0, MAKELPARAM(16, 0));
  for (const char* t : {"one", "two", "three"}) Add(h, t);
  SendMessage(h, LB_SETCURSEL, 1, 0);
  SetFocus(h);
  vcltest::Pump();
  auto image = mmwindows::CaptureWindow(h);
  ASSERT_EQ(image.Width, 100);
  const uint32_t window = vcltest::Rgb(clWindow), highlight = vcltest::Rgb(clHighlight);
  EXPECT_EQ(image.At(90, 2), window);          // item 0 (no text that far right)
  EXPECT_EQ(image.At(90, 16 + 8), highlight);  // item 1, selected
  EXPECT_EQ(image.At(90, 70), window);         // below the items
  // The dotted focus frame on the caret item's edge.
  bool dotted = false;
  for (int x = 0; x < 100; ++x) dotted |= image.At(x, 16) != highlight;
  EXPECT_TRUE(dotted);
  // The owner's brush paints the empty space.
  Owner.Brush = CreateSolidBrush(RGB(0, 128, 0));
  InvalidateRect(h, nullptr, TRUE);
  vcltest::Pump();
  image = mmwindows::CaptureWindow(h);
  EXPECT_EQ(image.At(50, 70), 0x008000u);
  Owner.Brush = nullptr;
}

}  // namespace
}  // namespace farrowintest
