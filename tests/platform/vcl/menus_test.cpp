// The pop-up menu on the headless presentation: its window at the screen point, items
// chosen by a click or by the keys while Popup waits, Escape and a press outside, and
// the automatic pop-up on a right click.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "VclTestSupport.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Menus.h"

using vcltest::Pump;

namespace {

using vcltest::TScript;

class MenusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vcltest::StartPresentationOnce("headless"));
    Menu = new TPopupMenu(nullptr);
    for (const char* Caption : {"Cut", "-", "Copy", "Paste"}) {
      auto* Item = new TMenuItem(Menu);
      Item->SetCaption(Caption);
      Item->OnClick = TNotifyEvent(this, &MenusTest::Clicked);
      Menu->Items()->Add(Item);
    }
    Menu->Items()->Items(3)->SetEnabled(false);
    Application->OnIdle = TIdleEvent(&Script, &TScript::Idle);
  }
  void TearDown() override {
    Application->OnIdle = nullptr;
    delete Menu;
    Pump();
  }

 public:
  void Clicked(TObject* Sender) { Log.push_back(static_cast<TMenuItem*>(Sender)->Caption()); }

 protected:
  // Input to the menu's window at a point of its client area.
  void Mouse(mmpresent::TEventKind Kind, int32_t X, int32_t Y, uint32_t Button = mmpresent::pmLeft) {
    mmpresent::TEvent E;
    E.Kind = Kind;
    E.Window = Menu->Window();
    E.X = X;
    E.Y = Y;
    E.Button = Button;
    E.Modifiers = Kind == mmpresent::TEventKind::MouseDown ? Button : 0;
    vcltest::Headless().Inject(E);
  }
  // A key typed into a window: the menu's own by default.
  void Key(WORD Code, HWND Window = nullptr) {
    mmpresent::TEvent E;
    E.Kind = mmpresent::TEventKind::KeyDown;
    E.Window = Window ? Window : Menu->Window();
    E.VirtualKey = Code;
    vcltest::Headless().Inject(E);
  }
  // The screen rectangle of the menu's window as the presentation shows it.
  RECT Shown() {
    mmpresent::THeadlessPresentation::TWindowState State;
    EXPECT_TRUE(vcltest::Headless().Window(Menu->Window(), State));
    EXPECT_TRUE(State.Visible);
    EXPECT_TRUE(State.Params.Popup);
    return State.Params.Client;
  }

  TPopupMenu* Menu = nullptr;
  TScript Script;
  std::vector<std::string> Log;
};

using K = mmpresent::TEventKind;

TEST_F(MenusTest, AClickOnAnItemChoosesItBeforePopupReturns) {
  RECT At{};
  Script.Steps = {[&] { At = Shown(); }, [&] { Mouse(K::MouseMove, 30, 1 + 19 + 8 + 5); },
                  [&] {
                    // The highlighted item shows in the highlight colour.
                    EXPECT_EQ(vcltest::Picture(TWinControl::FindControl(Menu->Window())).At(10, 1 + 19 + 8 + 5),
                              vcltest::Rgb(clHighlight));
                    Mouse(K::MouseDown, 30, 1 + 19 + 8 + 5);
                  },
                  [&] { Mouse(K::MouseUp, 30, 1 + 19 + 8 + 5); }};
  Menu->Popup(300, 200);
  EXPECT_EQ(At.left, 300);
  EXPECT_EQ(At.top, 200);
  EXPECT_EQ(Log, std::vector<std::string>{"Copy"});
  EXPECT_EQ(Menu->Window(), nullptr);
  EXPECT_EQ(GetCapture(), nullptr);
}

// Checking a radio item unchecks the radio items of its group beside it, no others; a
// checked radio item shows a dot in its check column.
TEST_F(MenusTest, RadioItemsOfAGroupTakeTurnsAndShowADot) {
  TPopupMenu Radio(nullptr);
  auto Add = [&](const char* Caption, bool IsRadio, uint8_t Group) {
    auto* Item = new TMenuItem(&Radio);
    Item->SetCaption(Caption);
    Item->SetRadioItem(IsRadio);
    Item->SetGroupIndex(Group);
    Radio.Items()->Add(Item);
    Item->SetChecked(true);
    return Item;
  };
  TMenuItem* A = Add("A", true, 0);
  TMenuItem* Other = Add("Other group", true, 1);
  TMenuItem* Plain = Add("Plain", false, 0);
  TMenuItem* B = Add("B", true, 0);
  EXPECT_FALSE(A->Checked());
  EXPECT_TRUE(B->Checked());
  EXPECT_TRUE(Other->Checked());
  EXPECT_TRUE(Plain->Checked());
  B->SetChecked(false);
  EXPECT_FALSE(A->Checked()) << "unchecking checks no other";
  A->SetChecked(true);
  mmwindows::TImage Frame;
  Script.Steps = {[&] {
    Frame = vcltest::Picture(TWinControl::FindControl(Radio.Window()));
    Key(VK_ESCAPE, Radio.Window());
  }};
  Radio.Popup(10, 10);
  ASSERT_GT(Frame.Height, 4 * 19);
  EXPECT_EQ(Frame.At(9, 1 + 9), vcltest::Rgb(clMenuText)) << "A's dot";
  EXPECT_EQ(Frame.At(9, 1 + 3 * 19 + 9), vcltest::Rgb(clMenu)) << "B unchecked";
}

// An item with items of its own opens them as a submenu beside it, by the pointer or by
// the keys; a leaf of a submenu is chosen as any item, Left and Escape close a submenu.
TEST_F(MenusTest, SubmenusOpenBesideTheirItem) {
  TPopupMenu Nested(nullptr);
  auto Add = [&](TMenuItem* Parent, const char* Caption) {
    auto* Item = new TMenuItem(&Nested);
    Item->SetCaption(Caption);
    Item->OnClick = TNotifyEvent(static_cast<MenusTest*>(this), &MenusTest::Clicked);
    Parent->Add(Item);
    return Item;
  };
  TMenuItem* File = Add(Nested.Items(), "File");
  Add(File, "Open");
  Add(Add(File, "Recent"), "a.txt");
  Add(Nested.Items(), "Quit");
  auto Width = [&] { return TWinControl::FindControl(Nested.Window())->Width(); };
  auto Move = [&](K Kind, int32_t X, int32_t Y) {
    mmpresent::TEvent E;
    E.Kind = Kind;
    E.Window = Nested.Window();
    E.X = X;
    E.Y = Y;
    E.Button = mmpresent::pmLeft;
    vcltest::Headless().Inject(E);
  };
  // A menu left open by a fault closes after the script, so the checks tell.
  auto Run = [&](std::vector<std::function<void()>> Steps) {
    for (int32_t I = 0; I < 3; ++I) Steps.push_back([&] { Key(VK_ESCAPE, Nested.Window()); });
    Script = TScript{Steps};
    Nested.Popup(100, 100);
  };
  // The pointer: over File its submenu opens to the right; "Open" is its first row.
  Run({[&] { Move(K::MouseMove, 10, 8); }, [&] { Move(K::MouseMove, Width() + 10, 8); },
       [&] { Move(K::MouseUp, Width() + 10, 8); }});
  EXPECT_EQ(Log, std::vector<std::string>{"Open"});
  EXPECT_EQ(Nested.Window(), nullptr);
  // The pointer back on Quit closes the submenu once it rests there a moment, and a
  // release there chooses Quit.
  const auto Rest = [] { std::this_thread::sleep_for(std::chrono::milliseconds(500)); };
  Log.clear();
  Run({[&] { Move(K::MouseMove, 10, 8); }, [&] { Move(K::MouseMove, 10, 1 + 19 + 8); }, Rest, [] {},
       [&] { Move(K::MouseUp, Width() + 10, 8); }, [&] { Move(K::MouseUp, 10, 1 + 19 + 8); }});
  EXPECT_EQ(Log, std::vector<std::string>{"Quit"}) << "the closed submenu took no release";
  // On its way into the submenu the pointer crosses Quit: the submenu stays, also after
  // the moment, and "Open" is chosen (a busy machine shows the submenu all along).
  Log.clear();
  Run({[&] { Move(K::MouseMove, 10, 8); }, [&] { Move(K::MouseMove, 30, 1 + 19 + 2); },
       [&] { Move(K::MouseMove, Width() + 10, 8); }, Rest, [] {}, [&] { Move(K::MouseUp, Width() + 10, 8); }});
  EXPECT_EQ(Log, std::vector<std::string>{"Open"}) << "the submenu closed under the pointer";
  // The keys, two levels down.
  struct Case {
    std::vector<WORD> Keys;
    std::vector<std::string> Chosen;
  } Cases[] = {
      {{VK_DOWN, VK_RIGHT, VK_DOWN, VK_RIGHT, VK_RETURN}, {"a.txt"}},
      {{VK_DOWN, VK_RETURN, VK_RETURN}, {"Open"}},
      {{VK_DOWN, VK_RIGHT, VK_LEFT, VK_DOWN, VK_RETURN}, {"Quit"}},
      {{VK_DOWN, VK_RIGHT, VK_ESCAPE, VK_ESCAPE}, {}},
  };
  for (const Case& C : Cases) {
    Log.clear();
    std::vector<std::function<void()>> Steps;
    for (WORD Code : C.Keys) Steps.push_back([&, Code] { Key(Code, Nested.Window()); });
    Run(Steps);
    EXPECT_EQ(Log, C.Chosen) << C.Keys.size();
    EXPECT_EQ(Nested.Window(), nullptr);
  }
}

// An item's "&" marks its access key: the letter after it is underlined, the "&" itself
// is not drawn.
TEST_F(MenusTest, AnAmpersandUnderlinesTheNextLetter) {
  auto Drawn = [&](const char* Caption) {
    TPopupMenu One(nullptr);
    auto* Item = new TMenuItem(&One);
    Item->SetCaption(Caption);
    One.Items()->Add(Item);
    mmwindows::TImage Frame;
    Script = TScript{{[&] {
                        Frame = vcltest::Picture(TWinControl::FindControl(One.Window()));
                        Key(VK_ESCAPE, One.Window());
                      },
                      [&] { Key(VK_ESCAPE, One.Window()); }}};
    One.Popup(10, 10);
    return Frame;
  };
  const mmwindows::TImage Marked = Drawn("&Cut"), Plain = Drawn("Cut");
  ASSERT_GT(Plain.Height, 15);
  std::set<int32_t> Rows;
  for (int32_t Y = 1; Y < Plain.Height - 1; ++Y)
    for (int32_t X = 1; X < 50; ++X)
      if (Marked.At(X, Y) != Plain.At(X, Y)) Rows.insert(Y);
  EXPECT_FALSE(Rows.empty()) << "no underline";
  EXPECT_LE(Rows.size(), 2u) << "only the underline differs from the plain caption";
}

// A cool menu draws its expand item (the 0x40000 Tag bit) as a double down-arrow in the
// middle of the row, not its caption; the same caption on a plain cool item is text at
// the left.
TEST_F(MenusTest, TheExpandItemShowsACentredDoubleArrow) {
  auto Drawn = [&](int32_t Tag) {
    TCoolMenu One(nullptr);
    for (const char* Caption : {"Copy", "XYZ"}) {
      auto* Item = new TCoolMenuItem(&One);
      Item->SetCaption(Caption);
      One.Items()->Add(Item);
    }
    One.Items()->Items(1)->SetTag(Tag);
    mmwindows::TImage Frame;
    Script = TScript{{[&] {
      Frame = vcltest::Picture(TWinControl::FindControl(One.Window()));
      Key(VK_ESCAPE, One.Window());
    }}};
    One.Popup(10, 10);
    // The ink of the second row.
    std::vector<std::pair<int32_t, int32_t>> Ink;
    for (int32_t Y = 1 + 19; Y < 1 + 2 * 19 && Y < Frame.Height; ++Y)
      for (int32_t X = 2; X < Frame.Width - 2; ++X)
        if (Frame.At(X, Y) != vcltest::Rgb(clMenu)) Ink.push_back({X, Y});
    return std::make_pair(Frame.Width, Ink);
  };
  const auto [Width, Mark] = Drawn(MenuTagExpand);
  ASSERT_FALSE(Mark.empty()) << "no mark";
  int32_t L = Width, R = -1, T = 1 << 20, B = -1;
  for (const auto& [X, Y] : Mark) {
    L = std::min(L, X), R = std::max(R, X);
    T = std::min(T, Y), B = std::max(B, Y);
  }
  EXPECT_LE(std::abs(L + R - (Width - 1)), 1) << "centred across the row: " << L << ".." << R << " of " << Width;
  EXPECT_EQ(R - L + 1, 7);
  EXPECT_LE(std::abs(T + B - (2 * 1 + 3 * 19 - 1)), 1) << "centred in the row: " << T << ".." << B;
  // Down the middle column the two arrows' points show as two strokes.
  std::vector<int32_t> Column;
  for (const auto& [X, Y] : Mark)
    if (X == (L + R) / 2) Column.push_back(Y);
  std::sort(Column.begin(), Column.end());
  int32_t Strokes = Column.empty() ? 0 : 1;
  for (size_t I = 1; I < Column.size(); ++I)
    if (Column[I] != Column[I - 1] + 1) ++Strokes;
  EXPECT_EQ(Strokes, 2);
  // Without the bit the caption is text at the left.
  const auto [PlainWidth, Text] = Drawn(0);
  ASSERT_FALSE(Text.empty());
  int32_t TextLeft = PlainWidth;
  for (const auto& [X, Y] : Text) TextLeft = std::min(TextLeft, X);
  EXPECT_LE(TextLeft, 1 + 20 + 2) << "the caption starts at the text column";
  EXPECT_LT(TextLeft, L);
  // A negative Tag is the item's own value, not a mark: its caption shows.
  const auto [OwnWidth, OwnText] = Drawn(-1);
  ASSERT_FALSE(OwnText.empty());
  int32_t OwnLeft = OwnWidth;
  for (const auto& [X, Y] : OwnText) OwnLeft = std::min(OwnLeft, X);
  EXPECT_EQ(OwnLeft, TextLeft);
}

// A cool item's picture stands left of its caption, its see-through colour showing the
// row; a picture taller than the row is shrunk into it and pushes the caption right.
TEST_F(MenusTest, ACoolItemsPictureStandsLeftOfItsCaption) {
  struct TDrawn {
    int32_t L = 1 << 20, R = -1, T = 1 << 20, B = -1;  // the red square's bounds
    int32_t TextLeft = 1 << 20;
    bool KeyShows = false;
  };
  auto Drawn = [&](int32_t Size) {
    TCoolMenu One(nullptr);
    auto* Item = new TCoolMenuItem(&One);
    Item->SetCaption("Fade");
    One.Items()->Add(Item);
    TBitmap Picture;
    Picture.SetSize(Size, Size);
    Picture.Canvas()->Brush()->SetColor(clFuchsia);
    Picture.Canvas()->FillRect(TRect{0, 0, Size, Size});
    Picture.Canvas()->Brush()->SetColor(clRed);
    Picture.Canvas()->FillRect(TRect{Size / 4, Size / 4, Size - Size / 4, Size - Size / 4});
    Picture.SetTransparent(true);
    Item->SetBitmap(&Picture);
    mmwindows::TImage Frame;
    Script = TScript{{[&] {
      Frame = vcltest::Picture(TWinControl::FindControl(One.Window()));
      Key(VK_ESCAPE, One.Window());
    }}};
    One.Popup(10, 10);
    TDrawn D;
    for (int32_t Y = 1; Y < std::min(Frame.Height - 1, 20); ++Y)
      for (int32_t X = 1; X < Frame.Width - 1; ++X) {
        const uint32_t P = Frame.At(X, Y);
        if (P == vcltest::Rgb(clFuchsia)) D.KeyShows = true;
        if (P == vcltest::Rgb(clRed)) {
          D.L = std::min(D.L, X), D.R = std::max(D.R, X), D.T = std::min(D.T, Y), D.B = std::max(D.B, Y);
        } else if (P != vcltest::Rgb(clMenu)) {
          D.TextLeft = std::min(D.TextLeft, X);
        }
      }
    return D;
  };
  const TDrawn Small = Drawn(16);
  EXPECT_FALSE(Small.KeyShows) << "the see-through colour shows the row";
  EXPECT_EQ(Small.L, 1 + 2 + 4);
  EXPECT_EQ(Small.R, 1 + 2 + 11);
  EXPECT_EQ(Small.T, 1 + 1 + 4) << "centred in the row";
  EXPECT_EQ(Small.B, 1 + 1 + 11);
  EXPECT_GE(Small.TextLeft, 1 + 20) << "the caption in the text column";
  const TDrawn Tall = Drawn(34);
  EXPECT_FALSE(Tall.KeyShows);
  EXPECT_GE(Tall.T, 1 + 1) << "shrunk into the row";
  EXPECT_LE(Tall.B, 1 + 17);
  EXPECT_GT(Tall.R - Tall.L, 6);
  EXPECT_GE(Tall.TextLeft, 1 + 2 + 17 + 4) << "the caption past the picture";
  EXPECT_GT(Tall.TextLeft, Tall.R);
}

TEST_F(MenusTest, KeysChooseEscapeAndAPressOutsideClose) {
  Script.Steps = {[&] { Key(VK_DOWN); }, [&] { Key(VK_DOWN); }, [&] { Key(VK_RETURN); }};
  Menu->Popup(10, 10);
  EXPECT_EQ(Log, std::vector<std::string>{"Copy"}) << "the line and the disabled item are passed over";
  Log.clear();
  Script = TScript{{[&] { Key(VK_ESCAPE); }}};
  Menu->Popup(10, 10);
  Script = TScript{{[&] { Mouse(K::MouseDown, -40, 5); }}};
  Menu->Popup(10, 10);
  Script = TScript{{[&] { Mouse(K::MouseUp, 30, 1 + 19 + 8 + 19 + 5); }, [&] { Key(VK_ESCAPE); }}};
  Menu->Popup(10, 10);
  EXPECT_TRUE(Log.empty()) << "a disabled item is not chosen";
  // Near the screen's corner the menu stays on the screen.
  RECT At{};
  Script = TScript{{[&] { At = Shown(); }, [&] { Key(VK_ESCAPE); }}};
  Menu->Popup(100000, 100000);
  const RECT Screen = mmpresent::Presentation().ScreenRect();
  EXPECT_LE(At.right, Screen.right);
  EXPECT_LE(At.bottom, Screen.bottom);
}

TEST_F(MenusTest, AControlPopsItsMenuUpOnARightClick) {
  TObjectPtr<TForm> Form(new TForm(nullptr));
  Form->SetBorderStyle(bsNone);
  Form->SetBounds(50, 50, 200, 100);
  auto* Panel = new TPanel(Form.get());
  Panel->SetParent(Form.get());
  Panel->SetBounds(0, 0, 200, 100);
  Panel->SetPopupMenu(Menu);
  Form->Show();
  Pump();
  const auto RightClick = [&] {
    for (auto Kind : {K::MouseDown, K::MouseUp}) {
      mmpresent::TEvent E;
      E.Kind = Kind;
      E.Window = Form->Handle();
      E.X = 20;
      E.Y = 30;
      E.Button = mmpresent::pmRight;
      E.Modifiers = Kind == K::MouseDown ? mmpresent::pmRight : 0;
      vcltest::Headless().Inject(E);
      Pump();
    }
  };
  // Escape typed into the form, where a real display sends it, closes the menu.
  RECT At{};
  bool ClosedByTheFormsKey = true;
  Script.Steps = {[&] { At = Shown(); }, [&] { Key(VK_ESCAPE, Form->Handle()); },
                  [&] {
                    if (!Menu->Window()) return;
                    ClosedByTheFormsKey = false;
                    Key(VK_ESCAPE);
                  }};
  RightClick();
  EXPECT_TRUE(ClosedByTheFormsKey);
  EXPECT_EQ(At.left, 70);
  EXPECT_EQ(At.top, 80);
  EXPECT_EQ(Menu->PopupComponent(), Panel);
  Menu->SetAutoPopup(false);
  Script = TScript{};
  RightClick();
  EXPECT_EQ(Menu->Window(), nullptr);
  Form.reset();
  EXPECT_EQ(Menu->PopupComponent(), nullptr) << "a control that goes is forgotten";
}

// A control without a menu of its own opens the nearest parent's, windowed or drawn, up
// to its form; the control clicked is the menu's pop-up component.
TEST_F(MenusTest, ARightClickOpensTheNearestParentsMenu) {
  auto Form = std::make_unique<TForm>(nullptr);
  Form->SetBorderStyle(bsNone);
  Form->SetBounds(50, 50, 300, 100);
  auto* Outer = new TPanel(Form.get());
  Outer->SetParent(Form.get());
  Outer->SetBounds(0, 0, 200, 100);
  Outer->SetPopupMenu(Menu);
  auto* Inner = new TPanel(Form.get());
  Inner->SetParent(Outer);
  Inner->SetBounds(10, 10, 120, 80);
  auto* Box = new TPaintBox(Form.get());
  Box->SetParent(Inner);
  Box->SetBounds(10, 10, 40, 40);
  auto* Beside = new TPanel(Form.get());
  Beside->SetParent(Form.get());
  Beside->SetBounds(200, 0, 100, 100);
  Form->Show();
  Pump();
  // A right click at a point of a window's client area; the menu that came up, if any.
  const auto RightClick = [&](TWinControl* Window, int32_t X, int32_t Y, TPopupMenu* Expected) {
    bool Opened = false;
    for (auto Kind : {K::MouseDown, K::MouseUp}) {
      // The menu comes up on the release: the next idle time is inside it.
      if (Kind == K::MouseUp)
        Script = TScript{{[&] {
          Opened = Expected->Window() != nullptr;
          if (Opened) Key(VK_ESCAPE, Expected->Window());
        }}};
      mmpresent::TEvent E;
      E.Kind = Kind;
      E.Window = Window->Handle();
      E.X = X;
      E.Y = Y;
      E.Button = mmpresent::pmRight;
      E.Modifiers = Kind == K::MouseDown ? mmpresent::pmRight : 0;
      vcltest::Headless().Inject(E);
      Pump();
    }
    return Opened;
  };
  struct Case {
    const char* Name;
    TWinControl* Window;
    int32_t X, Y;
    TComponent* Component;
  } Cases[] = {
      {"a drawn control two parents down", Inner, 20, 20, Box},
      {"a panel inside the menu's panel", Inner, 90, 60, Inner},
      {"the menu's own panel", Outer, 150, 50, Outer},
  };
  for (const Case& C : Cases) {
    Menu->SetPopupComponent(nullptr);
    EXPECT_TRUE(RightClick(C.Window, C.X, C.Y, Menu)) << C.Name;
    EXPECT_EQ(Menu->PopupComponent(), C.Component) << C.Name;
  }
  EXPECT_FALSE(RightClick(Beside, 20, 20, Menu)) << "no parent with a menu";
  // The form's own menu serves the controls that have no nearer one.
  auto* FormMenu = new TPopupMenu(Form.get());
  auto* FormItem = new TMenuItem(FormMenu);
  FormItem->SetCaption("Close");
  FormMenu->Items()->Add(FormItem);
  Form->SetPopupMenu(FormMenu);
  EXPECT_TRUE(RightClick(Beside, 20, 20, FormMenu));
  EXPECT_EQ(FormMenu->PopupComponent(), Beside);
  EXPECT_TRUE(RightClick(Inner, 20, 20, Menu)) << "the nearest parent's";
  // A control's own menu that does not pop up by itself opens nothing, not a parent's.
  auto* Own = new TPopupMenu(Form.get());
  Own->SetAutoPopup(false);
  Inner->SetPopupMenu(Own);
  EXPECT_FALSE(RightClick(Inner, 20, 20, Menu));
  EXPECT_EQ(Own->Window(), nullptr);
  Inner->SetPopupMenu(nullptr);
}

}  // namespace

namespace {
// Counts a timer's ticks; closes the open menu with Escape once the wait is over.
struct TTicking {
  int Ticks = 0;
  std::chrono::steady_clock::time_point Until;
  std::function<void()> Close;
  void Tick(TObject*) { ++Ticks; }
  void Idle(TObject*, bool& Done) {
    Done = false;
    if (std::chrono::steady_clock::now() < Until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return;
    }
    if (Close) std::exchange(Close, nullptr)();
    Done = true;
  }
};
}  // namespace

TEST_F(MenusTest, TimersKeepFiringWhileTheMenuIsOpen) {
  TTicking Open;
  TTimer Timer(nullptr);
  Timer.SetInterval(10);
  Timer.SetOnTimer(TNotifyEvent(&Open, &TTicking::Tick));
  Open.Until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  Open.Close = [&] { Key(VK_ESCAPE); };
  Application->OnIdle = TIdleEvent(&Open, &TTicking::Idle);
  Menu->Popup(10, 10);
  EXPECT_EQ(Menu->Window(), nullptr);
  // 30 periods passed: most of them must have ticked, through the menu's own loop.
  EXPECT_GE(Open.Ticks, 10) << "the timer stood still while the menu was open";
}
