// The owner-drawn list box: its operations against the messages its window receives (a
// spy subclasses the window), the strings kept by the control with one count message for
// a bulk addition, the items kept across a new window, item rectangles and hit tests,
// the wheel's notches and the roll message, the mouse veto, automatic dragging, dropped
// files, the colours of selected, highlighted and disabled rows, the highlight repaint of
// single rows, and the control library's class under the 9x setting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ControlsTestSupport.h"
#include "controls/Farrowin.h"
#include "controls/MMLstBox.h"
#include "controls/MMMouse.h"
#include "rtl/Classes.h"
#include "rtl/TypInfo.h"
#include "win/Library.h"
#include "win/SysInfo.h"

namespace {

using ctltest::K;

// Every message the list box's window receives, with its answer.
struct TLbSpyRecord {
  UINT Msg;
  WPARAM W;
  LPARAM L;
  LRESULT Result;
};
std::vector<TLbSpyRecord> LbSpyLog;
WNDPROC LbSpyOld = nullptr;
// Set: the window refuses additions as a full list does.
bool LbSpyRefuse = false;

LRESULT LbSpyProc(HWND H, UINT Msg, WPARAM W, LPARAM L) {
  if (LbSpyRefuse && (Msg % 2048 == LB_ADDSTRING || Msg % 2048 == LB_INSERTSTRING)) {
    LbSpyLog.push_back({Msg, W, L, LB_ERRSPACE});
    return LB_ERRSPACE;
  }
  LRESULT r = CallWindowProc(LbSpyOld, H, Msg, W, L);
  LbSpyLog.push_back({Msg, W, L, r});
  return r;
}

class MMListBoxTest : public ctltest::FormFixture {
 protected:
  void SetUp() override {
    FormFixture::SetUp();
    LbSpyLog.clear();
    LbSpyRefuse = false;
    L = Make();
  }
  void TearDown() override {
    SetPlatformWindows98(false);
    FarrowinUnload();
    FormFixture::TearDown();
  }
  MMListBoxTest* Self() { return this; }
  TMMListBox* Make() {
    auto* l = new TMMListBox(Form);
    l->SetParent(Form);
    l->SetBounds(10, 10, 200, 164);  // a 196 x 160 client: ten rows
    l->SetScrollBars(ssNone);
    l->SetStyle(lbOwnerDrawFixed);
    l->SetColor(clWhite);
    l->Font()->SetColor(clBlack);
    l->OnDrawItem = TDrawItemEvent(Self(), &MMListBoxTest::Draw);
    l->OnStartDrop = TNotifyEvent(Self(), &MMListBoxTest::StartDrop);
    l->OnFileDrop = TMMFileDropEvent(Self(), &MMListBoxTest::FileDrop);
    l->OnStopDrop = TNotifyEvent(Self(), &MMListBoxTest::StopDrop);
    l->OnMouseWheelUp = TMouseWheelUpDownEvent(Self(), &MMListBoxTest::Up);
    l->OnMouseWheelDown = TMouseWheelUpDownEvent(Self(), &MMListBoxTest::Down);
    vcltest::Pump();
    return l;
  }
  // Subclasses the current window of the list box.
  void Spy() {
    LbSpyOld =
        reinterpret_cast<WNDPROC>(SetWindowLongPtr(L->Handle(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&LbSpyProc)));
    LbSpyLog.clear();
  }
  // The spied messages of one number (the list box's base added).
  std::vector<TLbSpyRecord> Sent(UINT Msg) const {
    std::vector<TLbSpyRecord> r;
    for (const auto& m : LbSpyLog)
      if (m.Msg == Msg) r.push_back(m);
    return r;
  }
  // The list-box and redraw messages in order, as "number:wparam".
  std::string ListMessages() const {
    std::string s;
    for (const auto& m : LbSpyLog) {
      UINT n = m.Msg >= 2048 ? m.Msg - 2048 : m.Msg;
      if ((n >= LB_ADDSTRING && n <= LB_SETCOUNT) || m.Msg == WM_SETREDRAW)
        s += (s.empty() ? "" : " ") + std::to_string(m.Msg) + ":" + std::to_string(int64_t(m.W));
    }
    return s;
  }
  void Fill(int32_t N) {
    TStringList S;
    for (int32_t I = 0; I < N; ++I) S.Add("Title " + std::to_string(I));
    L->Items()->AddStrings(&S);
    vcltest::Pump();
  }
  LRESULT WindowCount() { return SendMessage(L->Handle(), LB_GETCOUNT + L->MessageBase(), 0, 0); }

 public:
  void Draw(TWinControl*, int32_t Index, TRect Rect, TOwnerDrawState State) {
    TCanvas* c = L->Canvas();
    Drawn.push_back(Index);
    DrawFont.push_back(c->Font()->Color());
    DrawBrush.push_back(c->Brush()->Color());
    DrawState.push_back(State);
    c->FillRect(Rect);
  }
  void StartDrop(TObject*) { Log.Add("start"); }
  void FileDrop(TObject*, const std::string& Name) {
    Log.Add(Name.size() > 100 ? "long" : Name);
    Dropped.push_back(Name);
  }
  void StopDrop(TObject*) { Log.Add("stop"); }
  void Up(TObject*, TShiftState Shift, TPoint, bool&) {
    Log.Add("up");
    LastShift = Shift;
  }
  void Down(TObject*, TShiftState, TPoint, bool&) { Log.Add("down"); }
  void FocusChanged(TObject* Sender) {
    auto* c = static_cast<TMMListBox*>(Sender);
    Log.Add(std::string(c == L ? "list " : "other ") + (c->Focused() ? "focus" : "blur"));
  }
  void Wheel(TObject*, TShiftState, int32_t, TPoint, bool& Handled) { Handled = true; }
  void Refuse(TObject*, TMouseButton, int32_t, int32_t, bool& Allow) {
    Allow = false;
    Log.Add("veto");
  }
  void Background(TObject*, TRect R) {
    Log.Add("background " + std::to_string(R.right - R.left) + "x" + std::to_string(R.bottom - R.top));
    L->Canvas()->Brush()->SetColor(clTeal);
    L->Canvas()->FillRect(R);
  }
  void Changing(TObject* Sender) { Log.Add(Sender == L ? "changing" : "changing?"); }
  void Changed(TObject* Sender) { Log.Add(Sender == L ? "changed" : "changed?"); }
  void Clicked(TObject*) { Log.Add("click"); }
  void DoubleClicked(TObject*) { Log.Add("dblclick"); }
  void MouseDown(TObject*, TMouseButton, TShiftState, int32_t, int32_t) { Log.Add("mousedown"); }
  void StartDrag(TObject*, TDragObject*&) { Log.Add("startdrag"); }
  void Turn(int32_t Delta) {
    mmpresent::TEvent e;
    e.Kind = K::MouseWheel;
    e.Window = Form->Handle();
    e.X = 60;
    e.Y = 60;
    e.WheelDelta = Delta;
    vcltest::Headless().Inject(e);
    vcltest::Pump();
  }

  TMMListBox* L = nullptr;
  ctltest::TEventLog Log;
  std::vector<int32_t> Drawn;
  std::vector<TColor> DrawFont, DrawBrush;
  std::vector<TOwnerDrawState> DrawState;
  std::vector<std::string> Dropped;
  TShiftState LastShift;
};

TEST_F(MMListBoxTest, TheWindowIsTheSystemsListBoxWithTheStylesOfTheProperties) {
  L->SetScrollBars(ssBoth);
  Fill(30);  // enough for the vertical bar
  EXPECT_EQ(L->MessageBase(), 0);
  EXPECT_FALSE(ControlsDllLoaded());
  DWORD style = DWORD(GetWindowLongPtr(L->Handle(), GWL_STYLE));
  DWORD ex = DWORD(GetWindowLongPtr(L->Handle(), GWL_EXSTYLE));
  EXPECT_EQ(style & (LBS_NOTIFY | LBS_NODATA | LBS_OWNERDRAWFIXED | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_HSCROLL),
            DWORD(LBS_NOTIFY | LBS_NODATA | LBS_OWNERDRAWFIXED | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_HSCROLL));
  EXPECT_EQ(style & WS_BORDER, 0u) << "the sunken edge replaces the border";
  EXPECT_NE(ex & WS_EX_CLIENTEDGE, 0u);
  EXPECT_EQ(style & (LBS_SORT | LBS_MULTIPLESEL | LBS_EXTENDEDSEL | LBS_MULTICOLUMN | LBS_USETABSTOPS), 0u);
  // The system's own procedure answers behind the control's.
  WNDCLASS own;
  ASSERT_TRUE(GetClassInfo(nullptr, "LISTBOX", &own));
  EXPECT_EQ(CallWindowProc(own.lpfnWndProc, L->Handle(), LB_GETCOUNT, 0, 0), 30);

  struct TCase {
    const char* Name;
    std::function<void()> Set;
    DWORD On, Off, ExOn;
  } cases[] = {
      {"multi, extended", [&] { L->SetMultiSelect(true); }, LBS_EXTENDEDSEL, LBS_MULTIPLESEL, WS_EX_CLIENTEDGE},
      {"multi", [&] { L->SetExtendedSelect(false); }, LBS_MULTIPLESEL, LBS_EXTENDEDSEL, WS_EX_CLIENTEDGE},
      {"sorted, columns", [&] { L->SetSorted(true), L->SetColumns(2); }, LBS_SORT | LBS_MULTICOLUMN, 0,
       WS_EX_CLIENTEDGE},
      {"tabs, integral", [&] { L->SetTabWidth(-5), L->SetTabWidth(8), L->SetIntegralHeight(true); }, LBS_USETABSTOPS,
       LBS_NOINTEGRALHEIGHT, WS_EX_CLIENTEDGE},
      {"flat", [&] { L->SetCtl3D(false); }, WS_BORDER, 0, 0},
      {"no border, vertical", [&] { L->SetBorderStyle(bsNone), L->SetScrollBars(ssVertical); }, WS_VSCROLL,
       WS_BORDER | WS_HSCROLL, 0},
      {"variable", [&] { L->SetStyle(lbOwnerDrawVariable); }, LBS_OWNERDRAWVARIABLE, LBS_OWNERDRAWFIXED, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Set();
    style = DWORD(GetWindowLongPtr(L->Handle(), GWL_STYLE));
    ex = DWORD(GetWindowLongPtr(L->Handle(), GWL_EXSTYLE));
    EXPECT_EQ(style & c.On, c.On);
    EXPECT_EQ(style & c.Off, 0u);
    EXPECT_EQ(ex & WS_EX_CLIENTEDGE, c.ExOn);
  }
  EXPECT_EQ(L->TabWidth(), 8);
}

TEST_F(MMListBoxTest, ThePublishedPropertiesKeepTheirDefaultsAndTravelThroughTheStream) {
  // A new list box holds every declared default, so the stream leaves out exactly those.
  TObjectPtr<TMMListBox> Fresh(new TMMListBox(nullptr));
  for (PPropInfo Info : GetPropList(TMMListBox::StaticClass()))
    if (Info->HasDefault) {
      EXPECT_EQ(GetOrdProp(Fresh.get(), Info), Info->Default) << Info->Name;
    }
  for (const char* Name :
       {"Tag2", "Columns", "ExtendedSelect", "ItemHeight", "ScrollBars", "FocusColor", "DisabledColor",
        "HighLight3FontColor", "DragAccept", "Color", "ParentColor", "TabStop", "ImeMode", "ImeName"})
    EXPECT_TRUE(IsPublishedProp(Fresh.get(), Name)) << Name;
  EXPECT_FALSE(IsPublishedProp(Fresh.get(), "Items")) << "the strings are public, not published";

  L->SetTag2(7);
  L->SetColumns(3);
  L->SetExtendedSelect(false);
  L->SetMultiSelect(true);
  L->SetItemHeight(21);
  L->SetScrollBars(ssVertical);
  L->SetBorderStyle(bsNone);
  L->SetFocusRect(false);
  L->SetFocusColor(clRed);
  L->SetDisabledColor(clNavy);
  L->SetHighLight2FontColor(clLime);
  L->SetDragAccept(true);
  L->SetTabStop(false);
  L->SetImeMode(imHanguel);
  L->SetImeName("Korean Input System (IME 2000)");
  TMemoryStream Stream;
  Stream.WriteComponent(L);
  Stream.SetPosition(0);
  auto* Copy = new TMMListBox(Form);
  Stream.ReadComponent(Copy);
  for (PPropInfo Info : GetPropList(TMMListBox::StaticClass()))
    if (Info->Kind == tkInteger || Info->Kind == tkEnumeration) {
      EXPECT_EQ(GetOrdProp(Copy, Info), GetOrdProp(L, Info)) << Info->Name;
    }
  EXPECT_EQ(Copy->ImeMode(), imHanguel);
  EXPECT_EQ(Copy->ImeName(), "Korean Input System (IME 2000)");
  EXPECT_EQ(Fresh->ImeMode(), imDontCare);
  EXPECT_EQ(Fresh->ImeName(), "");
}

TEST_F(MMListBoxTest, AddStringsSendsOneCountAndLaterAdditionsReachTheWindow) {
  L->OnChanging = TNotifyEvent(Self(), &MMListBoxTest::Changing);
  L->OnChange = TNotifyEvent(Self(), &MMListBoxTest::Changed);
  Spy();
  Fill(5000);
  EXPECT_EQ(ListMessages(), "11:0 423:5000 11:1");
  EXPECT_EQ(WindowCount(), 5000);
  EXPECT_EQ(Log.Joined(), "changing changed");
  EXPECT_EQ(L->Items()->Strings(4999), "Title 4999");

  LbSpyLog.clear();
  Fill(0);
  EXPECT_EQ(ListMessages(), "11:0 11:1") << "an empty addition changes nothing";
  LbSpyLog.clear();
  Log.Clear();
  L->Items()->Add("last");
  L->Items()->Insert(0, "first");
  L->Items()->Delete(1);
  EXPECT_EQ(ListMessages(), "384:0 385:0 386:1");
  EXPECT_EQ(WindowCount(), 5001);
  EXPECT_EQ(Log.Joined(), "changing changed changing changed changing changed");

  // In an update the strings change, the window hears nothing until its end.
  LbSpyLog.clear();
  L->Items()->BeginUpdate();
  L->Items()->Add("in update");
  EXPECT_EQ(ListMessages(), "11:0 384:0");
  L->Items()->EndUpdate();
  EXPECT_EQ(ListMessages(), "11:0 384:0 11:1");

  LbSpyLog.clear();
  L->Items()->Clear();
  EXPECT_EQ(ListMessages(), "388:0");
  EXPECT_EQ(WindowCount(), 0);
}

TEST_F(MMListBoxTest, AnAdditionTheWindowRefusesIsAnErrorAndTheStringStays) {
  Spy();
  LbSpyRefuse = true;
  try {
    L->Items()->Add("full");
    FAIL() << "no error";
  } catch (const EOutOfResources& e) {
    EXPECT_STREQ(e.what(), "Unable to insert a line");
  }
  EXPECT_THROW(L->Items()->Insert(0, "full too"), EOutOfResources);
  EXPECT_EQ(L->Items()->Count(), 2);
}

TEST_F(MMListBoxTest, TheOperationsSpeakTheListBoxMessages) {
  Fill(30);
  Spy();
  // Single selection.
  EXPECT_EQ(L->ItemIndex(), -1);
  L->SetItemIndex(4);
  L->SetItemIndex(4);  // the same: nothing sent
  EXPECT_EQ(Sent(LB_SETCURSEL).size(), 1u);
  EXPECT_EQ(L->ItemIndex(), 4);
  EXPECT_TRUE(L->Selected(4));
  L->SetSelected(7, true);
  EXPECT_EQ(L->ItemIndex(), 7);
  L->SetSelected(7, false);
  EXPECT_EQ(L->ItemIndex(), -1);
  EXPECT_EQ(L->SelectedItems()->Count(), 0);
  L->SetItemIndex(2);
  ASSERT_EQ(L->SelectedItems()->Count(), 1);
  EXPECT_EQ(intptr_t(L->SelectedItems()->Items(0)), 2);
  try {
    L->Selected(-1);
    FAIL() << "no error";
  } catch (const EListError& e) {
    EXPECT_STREQ(e.what(), "List index out of bounds (-1)");
  }
  EXPECT_THROW(L->Selected(30), EListError);
  // The top row.
  LbSpyLog.clear();
  L->SetTopIndex(12);
  L->SetTopIndex(12);
  EXPECT_EQ(Sent(LB_SETTOPINDEX).size(), 1u);
  EXPECT_EQ(L->TopIndex(), 12);

  // Multiple selection: the caret moves, the old selection goes.
  L->SetMultiSelect(true);
  Spy();
  L->SetItemIndex(3);
  EXPECT_EQ(ListMessages(), "392:0 389:0 414:3 389:1");
  L->SetSelected(5, true);
  L->SetSelected(9, true);
  EXPECT_EQ(L->SelCount(), 3);
  std::vector<intptr_t> got;
  for (int32_t I = 0; I < L->SelectedItems()->Count(); ++I) got.push_back(intptr_t(L->SelectedItems()->Items(I)));
  EXPECT_EQ(got, (std::vector<intptr_t>{3, 5, 9}));
  EXPECT_THROW(L->SetSelected(30, true), EListError);
  // -1 as the current item clears the selection; it does not select every item.
  L->SetItemIndex(-1);
  EXPECT_EQ(L->SelCount(), 0);
  L->SetSelected(-1, true);
  EXPECT_EQ(L->SelCount(), 30);
  // During an update the window first learns the count.
  L->Items()->BeginUpdate();
  L->Items()->Add("new");
  LbSpyLog.clear();
  L->SetSelected(30, true);
  EXPECT_EQ(ListMessages(), "423:31 389:1");
  L->Items()->EndUpdate();
  EXPECT_EQ(L->SelCount(), 31);
}

TEST_F(MMListBoxTest, TheItemsSurviveANewWindow) {
  Fill(40);
  L->SetTopIndex(6);
  L->SetItemIndex(9);
  L->SetItemHeight(18);  // a new window
  EXPECT_EQ(WindowCount(), 40);
  EXPECT_EQ(L->TopIndex(), 6);
  EXPECT_EQ(L->ItemIndex(), 9);
  EXPECT_EQ(L->ItemRect(6).bottom - L->ItemRect(6).top, 18);
  L->SetItemHeight(0);  // refused
  EXPECT_EQ(L->ItemHeight(), 18);

  // Strings given before there is a window reach the window made later.
  auto* late = new TMMListBox(Form);
  late->Items()->Add("a");
  late->Items()->Add("b");
  EXPECT_EQ(late->ItemIndex(), -1) << "no parent: the list answers as an empty one";
  late->SetParent(Form);
  late->SetStyle(lbOwnerDrawFixed);
  EXPECT_EQ(SendMessage(late->Handle(), LB_GETCOUNT, 0, 0), 2);
}

// The standard style keeps strings in the window: a bulk addition hands it every string.
TEST_F(MMListBoxTest, TheStandardStyleGetsTheStringsOfABulkAddition) {
  L->SetStyle(lbStandard);
  Fill(12);
  EXPECT_EQ(WindowCount(), 12);
  char text[32] = {};
  SendMessage(L->Handle(), LB_GETTEXT, 11, reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ(text, "Title 11");
  L->SetSorted(true);  // a new window, sorted: the strings arrive again
  EXPECT_EQ(WindowCount(), 12);
  EXPECT_GT(L->ItemHeight(), 0);
}

TEST_F(MMListBoxTest, ItemRectanglesAndTheItemAtAPoint) {
  Fill(5);
  EXPECT_EQ(L->ItemRect(0), (TRect{0, 0, 196, 16}));
  EXPECT_EQ(L->ItemRect(4), (TRect{0, 64, 196, 80}));
  EXPECT_EQ(L->ItemRect(5), (TRect{0, 80, 196, 96})) << "just below the last item";
  EXPECT_EQ(L->ItemRect(6), (TRect{0, 0, 0, 0}));
  EXPECT_EQ(L->ItemAtPos(TPoint{20, 35}, true), 2);
  EXPECT_EQ(L->ItemAtPos(TPoint{20, 100}, true), -1);
  EXPECT_EQ(L->ItemAtPos(TPoint{20, 100}, false), 5);
  EXPECT_EQ(L->ItemAtPos(TPoint{20, 300}, false), -1) << "outside the client area";
  EXPECT_EQ(L->ItemAtPos(TPoint{-1, 5}, false), -1);
  L->Items()->Clear();
  EXPECT_EQ(L->ItemRect(0), (TRect{0, 0, 196, 16}));
  EXPECT_EQ(L->ItemAtPos(TPoint{20, 5}, false), 0);
}

TEST_F(MMListBoxTest, WheelTurnsBecomeStepsOfWholeNotches) {
  Fill(50);
  L->SetFocus();
  vcltest::Pump();
  struct TCase {
    std::vector<int32_t> Turns;
    std::string Steps;
    int32_t Left;
  } cases[] = {{{360}, "up up up", 0}, {{60, 60}, "up", 0}, {{-120}, "down", 0}, {{90}, "", 90}, {{-200}, "down", -80}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Steps);
    // Back to an empty accumulator.
    while (L->WheelAccumulator() != 0) Turn(-L->WheelAccumulator());
    Log.Clear();
    for (int32_t t : c.Turns) Turn(t);
    EXPECT_EQ(Log.Joined(), c.Steps);
    EXPECT_EQ(L->WheelAccumulator(), c.Left);
  }
  // A handler that takes the turn leaves the accumulator.
  L->OnMouseWheel = TMouseWheelEvent(Self(), &MMListBoxTest::Wheel);
  Log.Clear();
  Turn(240);
  EXPECT_EQ(Log.Joined(), "");
  EXPECT_EQ(L->WheelAccumulator(), -80);
}

// On the 9x family the wheel driver posts its roll message instead; it steps the same,
// with the keys held as the keyboard has them now.
TEST_F(MMListBoxTest, TheRollMessageStepsLikeTheWheel) {
  MMMouse::TMouse* saved = MMMouse::Mouse;
  SetPlatformWindows95(true);
  MMMouse::TMouse mouse;
  SetPlatformWindows95(false);
  ASSERT_NE(mouse.RollMessage, 0u);
  MMMouse::Mouse = &mouse;
  L->SetFocus();
  vcltest::Pump();
  // Shift pressed and let go: its toggle bit stays, but it is not held.
  vcltest::KeyStroke(Form->Handle(), VK_SHIFT);
  Log.Clear();
  PostMessage(L->Handle(), mouse.RollMessage, WPARAM(240), 0);
  vcltest::Pump();
  EXPECT_EQ(Log.Joined(), "up up");
  EXPECT_FALSE(LastShift.Contains(ssShift));
  vcltest::Input(Form->Handle(), K::KeyDown, 0, 0, mmpresent::pmShift, VK_SHIFT);
  PostMessage(L->Handle(), mouse.RollMessage, WPARAM(120), 0);
  vcltest::Pump();
  vcltest::Input(Form->Handle(), K::KeyUp, 0, 0, 0, VK_SHIFT);
  EXPECT_TRUE(LastShift.Contains(ssShift));
  MMMouse::Mouse = saved;
}

TEST_F(MMListBoxTest, ARefusedPressNeitherSelectsNorDrags) {
  Fill(10);
  L->SetDragMode(dmAutomatic);
  L->OnMouseDown = TMouseEvent(Self(), &MMListBoxTest::MouseDown);
  L->OnStartDrag = TStartDragEvent(Self(), &MMListBoxTest::StartDrag);
  L->OnAllowMouse = TMMAllowMouse(Self(), &MMListBoxTest::Refuse);
  Drag(L, 20, 40, 120, 120);
  EXPECT_EQ(L->ItemIndex(), -1);
  EXPECT_FALSE(L->Dragging());
  EXPECT_EQ(Log.Joined(), "veto");
  Log.Clear();
  Click(L, 20, 40, mmpresent::pmRight);
  EXPECT_EQ(Log.Joined(), "veto");
  // Allowed, the press selects and the drag starts once the mouse moves.
  L->OnAllowMouse = nullptr;
  Log.Clear();
  Press(L, 20, 40);
  EXPECT_EQ(L->ItemIndex(), 2);
  Move(L, 40, 80);
  EXPECT_TRUE(L->Dragging());
  Release(L, 40, 80);
  EXPECT_FALSE(L->Dragging());
  EXPECT_EQ(Log.Joined(), "mousedown startdrag");
}

TEST_F(MMListBoxTest, MultipleAndExtendedSelectionByTheMouse) {
  Fill(10);
  L->SetMultiSelect(true);
  L->OnClick = TNotifyEvent(Self(), &MMListBoxTest::Clicked);
  L->OnDblClick = TNotifyEvent(Self(), &MMListBoxTest::DoubleClicked);
  Click(L, 20, 20);                                           // item 1
  Click(L, 20, 56, mmpresent::pmLeft, mmpresent::pmShift);    // through item 3
  Click(L, 20, 88, mmpresent::pmLeft, mmpresent::pmControl);  // and item 5
  EXPECT_EQ(L->SelCount(), 4);
  EXPECT_TRUE(L->Selected(2));
  EXPECT_FALSE(L->Selected(4));
  EXPECT_EQ(Log.Joined(), "click click click");
  Log.Clear();
  DoubleClick(L, 20, 120);
  EXPECT_EQ(Log.Joined(), "click dblclick") << "one double click event";
  // Without extended selection every click toggles one item.
  L->SetExtendedSelect(false);
  L->SetSelected(-1, false);
  Click(L, 20, 20);
  Click(L, 20, 56);
  Click(L, 20, 20);
  EXPECT_EQ(L->SelCount(), 1);
  EXPECT_TRUE(L->Selected(3));
}

// A press on a selected item of a multiple selection drags the selection as it is; on
// another item (or with Shift) the window selects first.
TEST_F(MMListBoxTest, AutomaticDraggingKeepsASelectionPressedOn) {
  Fill(10);
  L->SetMultiSelect(true);
  L->SetDragMode(dmAutomatic);
  L->OnStartDrag = TStartDragEvent(Self(), &MMListBoxTest::StartDrag);
  L->SetSelected(1, true);
  L->SetSelected(2, true);
  Press(L, 20, 40);  // item 2, selected
  EXPECT_TRUE(L->Dragging());
  EXPECT_EQ(Log.Joined(), "startdrag");
  EXPECT_EQ(L->SelCount(), 2) << "the press did not reach the window";
  Move(L, 30, 90);
  // Dropped on nothing: the window ends its own tracking with a click where the mouse is.
  Release(L, 30, 90);
  EXPECT_FALSE(L->Dragging());
  EXPECT_EQ(L->SelCount(), 1);
  EXPECT_TRUE(L->Selected(5));
  // An unselected item: the window selects it, then the drag waits for the mouse.
  Press(L, 20, 120);
  EXPECT_TRUE(L->Dragging());
  EXPECT_EQ(L->SelCount(), 1);
  EXPECT_TRUE(L->Selected(7));
  Release(L, 20, 120);
  // Shift extends the selection and starts no drag.
  Press(L, 20, 88, mmpresent::pmLeft, mmpresent::pmShift);
  EXPECT_FALSE(L->Dragging());
  Release(L, 20, 88, mmpresent::pmLeft, mmpresent::pmShift);
  EXPECT_EQ(L->SelCount(), 3);
  // Escape cancels a drag; the window's own tracking ends with it.
  Press(L, 20, 100);
  Move(L, 40, 140);
  ASSERT_TRUE(L->Dragging());
  vcltest::KeyStroke(Form->Handle(), VK_ESCAPE);
  EXPECT_FALSE(L->Dragging());
  Release(L, 40, 140);
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(MMListBoxTest, DroppedFilesComeInOrderAndWhole) {
  L->SetDragAccept(true);
  L->SetItemHeight(20);  // the new window accepts files too
  std::string deep = "/" + std::string(4094, 'd');
  mmpresent::TEvent e;
  e.Kind = K::DropFiles;
  e.Window = Form->Handle();
  e.X = 60;
  e.Y = 60;
  struct TCase {
    std::vector<std::string> Files;
    std::string Log;
  } cases[] = {{{"/one.wav", deep, "/three.mp3"}, "start /one.wav long /three.mp3 stop"},
               {{}, ""},  // the desktop drops nothing
               {{"/bad\xff\xfe.wav", "/new\nline.mp3"}, "start /bad\xff\xfe.wav /new\nline.mp3 stop"}};
  for (const TCase& c : cases) {
    Log.Clear();
    Dropped.clear();
    e.Files = c.Files;
    vcltest::Headless().Inject(e);
    vcltest::Pump();
    EXPECT_EQ(Log.Joined(), c.Log);
  }
  std::vector<std::string> many;
  for (int I = 0; I < 10000; ++I) many.push_back("/f" + std::to_string(I));
  e.Files = many;
  Dropped.clear();
  vcltest::Headless().Inject(e);
  vcltest::Pump();
  EXPECT_EQ(Dropped, many);
  L->SetDragAccept(false);
  Log.Clear();
  vcltest::Headless().Inject(e);
  vcltest::Pump();
  EXPECT_EQ(Log.Joined(), "");
}

TEST_F(MMListBoxTest, FocusChangesAreTold) {
  auto* other = Make();
  other->SetTop(180);
  for (TMMListBox* c : {L, other}) c->OnFocusChanged = TNotifyEvent(Self(), &MMListBoxTest::FocusChanged);
  L->SetFocus();
  vcltest::Pump();
  other->SetFocus();
  vcltest::Pump();
  EXPECT_EQ(Log.Joined(), "list focus list blur other focus");
}

// The brush and font each row is drawn with: selection, highlights (the second before
// the first before the third), disabled.
TEST_F(MMListBoxTest, RowsTakeTheSelectionHighlightAndDisabledColours) {
  Fill(8);
  L->SetSelectedColor(clNavy);
  L->SetSelectedFontColor(clYellow);
  L->SetHighLightFontColor(clRed);
  L->SetHighLight2FontColor(clLime);
  L->SetHighLight3FontColor(clFuchsia);
  L->SetHighLightIndex(0, 1);
  L->SetHighLightIndex(1, 2);
  L->SetHighLightIndex(2, 3);
  L->SetItemIndex(1);
  L->SetFocus();
  Drawn.clear();
  DrawFont.clear();
  DrawBrush.clear();
  DrawState.clear();
  L->Repaint();
  ASSERT_EQ(Drawn, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(DrawBrush[0], clWhite);
  EXPECT_EQ(DrawFont[0], clBlack);
  EXPECT_EQ(DrawBrush[1], clNavy) << "selected and highlight 1";
  EXPECT_EQ(DrawFont[1], clRed);
  EXPECT_TRUE(DrawState[1].Contains(odSelected));
  EXPECT_TRUE(DrawState[1].Contains(odFocused));
  EXPECT_EQ(DrawFont[2], clLime);
  EXPECT_EQ(DrawFont[3], clFuchsia);
  // Highlights 1 and 2 on one row: the second wins.
  L->SetHighLightIndex(1, 1);
  Drawn.clear();
  DrawFont.clear();
  L->Repaint();
  EXPECT_EQ(DrawFont[1], clLime);
  // The dotted focus frame in FocusColor on the focused row.
  L->SetFocusColor(clRed);
  L->OnDrawItem = nullptr;  // the rows' own drawing: the brush filled
  mmwindows::TImage I = Picture();
  const int32_t x0 = L->ClientOrigin().x - Form->ClientOrigin().x, y0 = L->ClientOrigin().y - Form->ClientOrigin().y;
  EXPECT_EQ(I.At(x0 + 60, y0 + 16 + 8), vcltest::Rgb(clNavy));
  int32_t red = 0;
  for (int32_t x = 0; x < 196; ++x) red += I.At(x0 + x, y0 + 16) == vcltest::Rgb(clRed);
  EXPECT_GT(red, 40) << "dotted";
  EXPECT_LT(red, 160) << "dotted";
  L->SetFocusRect(false);
  I = Picture();
  red = 0;
  for (int32_t x = 0; x < 196; ++x) red += I.At(x0 + x, y0 + 16) == vcltest::Rgb(clRed);
  EXPECT_EQ(red, 0);
  // Disabled: the rows on DisabledColor.
  L->SetDisabledColor(clMaroon);
  L->SetEnabled(false);
  I = Picture();
  EXPECT_EQ(I.At(x0 + 150, y0 + 8), vcltest::Rgb(clMaroon));
}

TEST_F(MMListBoxTest, AHighlightRepaintsOnlyItsRows) {
  Fill(8);
  Drawn.clear();
  L->SetHighLightIndex(0, 3);
  EXPECT_EQ(Drawn, (std::vector<int32_t>{3}));
  Drawn.clear();
  L->SetHighLightIndex(0, 5);
  EXPECT_EQ(Drawn, (std::vector<int32_t>{3, 5}));
  Drawn.clear();
  L->SetHighLightIndex(0, 5);
  L->SetHighLightIndex(3, 1);  // no such slot
  EXPECT_EQ(Drawn, (std::vector<int32_t>{}));
  L->SetHighLightFontColor(clRed);
  EXPECT_EQ(Drawn, (std::vector<int32_t>{5}));
  Drawn.clear();
  L->SetHighLightIndex(0, -1);
  EXPECT_EQ(Drawn, (std::vector<int32_t>{5}));
  EXPECT_EQ(L->HighLightIndex(0), -1);
  // Any other paint draws every visible row.
  Drawn.clear();
  InvalidateRect(L->Handle(), nullptr, FALSE);
  vcltest::Pump();
  EXPECT_EQ(Drawn.size(), 8u);
}

TEST_F(MMListBoxTest, TheBackGroundEventPaintsAnEmptyList) {
  L->OnDrawBackGround = MMLstBox::TMMDrawBackGround(Self(), &MMListBoxTest::Background);
  L->Repaint();
  EXPECT_NE(Log.Joined().find("background 196x160"), std::string::npos) << Log.Joined();
  mmwindows::TImage I = Picture();
  EXPECT_EQ(At(I, L, 100, 100), vcltest::Rgb(clTeal));
}

// Under the 9x setting the binding loads the control library: its class makes the window
// and every message carries 2048 more; the picture is the one the system's class gives.
TEST_F(MMListBoxTest, TheControlLibrarysClassOnThe9xFamily) {
  L->OnDrawItem = nullptr;
  Fill(20);
  L->SetItemIndex(2);
  const mmwindows::TImage Nt = Picture();
  L->Free();
  SetPlatformWindows98(true);
  FarrowinLoad();
  ASSERT_TRUE(ControlsDllLoaded());
  L = Make();
  L->OnDrawItem = nullptr;
  EXPECT_EQ(L->MessageBase(), 2048);
  Spy();
  Fill(20);
  EXPECT_EQ(ListMessages(), "11:0 2471:20 11:1");
  L->SetItemIndex(2);
  EXPECT_EQ(L->ItemIndex(), 2);
  EXPECT_EQ(Sent(LB_SETCURSEL + 2048).size(), 1u);
  EXPECT_EQ(WindowCount(), 20);
  const mmwindows::TImage Nine = Picture();
  size_t differ = 0;
  for (size_t i = 0; i < Nine.Pixels.size(); ++i)
    if (Nine.Pixels[i] != Nt.Pixels[i] && differ++ < 5)
      ADD_FAILURE() << "differs at " << i % Nine.Width << "," << i / Nine.Width << std::hex << " " << Nine.Pixels[i]
                    << " " << Nt.Pixels[i];
  EXPECT_EQ(differ, 0u);
  // A window made while the library is loaded keeps its base.
  L->Items()->Add("x");
  EXPECT_EQ(Sent(LB_ADDSTRING + 2048).size(), 1u);
  L->Free();
  L = nullptr;

  // A library that registers no class: the window cannot be made.
  ASSERT_TRUE(UnregisterClass("MMListBox", nullptr));
  auto* broken = new TMMListBox(Form);
  EXPECT_THROW(broken->SetParent(Form), EOutOfResources);
  broken->Free();
  // At the end the library unregisters its classes and goes.
  FarrowinUnload();
  EXPECT_FALSE(ControlsDllLoaded());
  WNDCLASS cls;
  EXPECT_FALSE(GetClassInfo(nullptr, "MMComboBox", &cls));
}

}  // namespace
