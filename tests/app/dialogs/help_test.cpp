// The cutter's keyboard help: its measures at the screen's resolution, and any key or
// mouse press closing it without the key going further.
#include <gtest/gtest.h>

#include "dialogs/Help.h"
#include "platform/vcl/VclTestSupport.h"
#include "vcl/Menus.h"
#include "win/Windows.h"

namespace {

class CutterHelp : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(vcltest::StartPresentationOnce("headless")); }
  // The resolution belongs to the global Screen, so the 144 set by one test must not reach the
  // next.
  void TearDown() override { Screen->SetPixelsPerInch(96); }
};

// Finds the help among the screen's forms by its type. A hidden one does not count, so null means
// that no help is showing.
THelpForm* ShownHelp() {
  for (int32_t i = 0; i < Screen->FormCount(); ++i)
    if (auto* f = dynamic_cast<THelpForm*>(Screen->Forms(i)); f && f->Visible()) return f;
  return nullptr;
}

TEST_F(CutterHelp, TheWindowFollowsTheScreensResolution) {
  // The second row is the first times 144 / 96 = 1.5: 230 becomes 345, 190 becomes 285 and 70
  // becomes 105.
  for (auto [dpi, height, width, textColumn] : {std::tuple{96, 230, 190, 70}, std::tuple{144, 345, 285, 105}}) {
    Screen->SetPixelsPerInch(dpi);
    int32_t shownWidth = 0, shownHeight = 0, column = 0;
    // Posted before the call because ShowCutterHelp returns only once the window has closed. The
    // step runs inside that wait, copies the measures out while the form exists, and sends Escape
    // to end it.
    vcltest::Headless().Post([&] {
      THelpForm* help = ShownHelp();
      ASSERT_NE(help, nullptr);
      shownWidth = help->Width();
      shownHeight = help->Height();
      column = help->ScaleToScreen(70);
      vcltest::KeyStroke(help->Handle(), VK_ESCAPE);
    });
    ShowCutterHelp();
    EXPECT_EQ(shownHeight, height) << dpi;
    EXPECT_EQ(shownWidth, width) << dpi;
    EXPECT_EQ(column, textColumn) << dpi;
    EXPECT_EQ(ShownHelp(), nullptr);
  }
}

TEST_F(CutterHelp, AnyKeyOrMousePressClosesIt) {
  for (WORD key : {WORD(VK_ESCAPE), WORD(VK_F1), WORD(VK_SPACE), WORD('A')}) {
    THelpForm help(nullptr);
    // FormKeyDown takes the key by reference and sets it to 0 to swallow it, so it gets a copy and
    // the loop's value stays for the messages.
    WORD k = key;
    help.FormKeyDown(&help, k, TShiftState{});
    EXPECT_EQ(k, 0) << "the key goes no further: " << key;
    EXPECT_EQ(help.ModalResult(), mrCancel) << key;
  }
  for (TMouseButton button : {mbLeft, mbRight, mbMiddle}) {
    THelpForm help(nullptr);
    help.FormMouseDown(&help, button, TShiftState{}, 5, 5);
    EXPECT_EQ(help.ModalResult(), mrCancel);
  }
}

// The program's menu look reaches every cool item, nested ones too, leaves the image
// fields alone, and the open menu draws the selected item on navy, the others on the
// menu colour.
TEST_F(CutterHelp, TheMenuLookReachesEveryItemAndShowsWhenDrawn) {
  TCoolMenu menu(nullptr);
  auto add = [&](TMenuItem* Parent, const char* Caption) {
    auto* item = new TCoolMenuItem(&menu);
    item->SetCaption(Caption);
    Parent->Add(item);
    return item;
  };
  TCoolMenuItem* load = add(menu.Items(), "Load");
  // Set before the look is applied, so the checks at the end show that these two fields survive
  // it.
  load->Look.ImageIndex = 5;
  load->Look.SeparatorText = "files";
  TCoolMenuItem* sub = add(menu.Items(), "More");
  TCoolMenuItem* nested = add(sub, "Nested");
  // An ordinary item among the cool ones: ApplyMenuLook has to get past it without treating it as
  // a TCoolMenuItem.
  auto* plain = new TMenuItem(&menu);
  plain->SetCaption("Plain");
  menu.Items()->Add(plain);
  ApplyMenuLook(&menu);
  for (TCoolMenuItem* item : {load, sub, nested}) {
    SCOPED_TRACE(item->Caption());
    EXPECT_EQ(item->Font()->Name(), "Tahoma");
    EXPECT_EQ(item->Font()->Height(), -11);
    EXPECT_EQ(item->Font()->Style(), TFontStyles{fsBold});
    EXPECT_EQ(item->Look.NormColor, clMenu);
    EXPECT_EQ(item->Look.SelColor, TColor(0x800000));
    EXPECT_EQ(item->Look.SelTextColor, TColor(0xC0C0C0));
    EXPECT_EQ(item->Look.TrColor, TColor(0xC0C0C0));
    EXPECT_EQ(item->Look.TextAlign, 4);
    EXPECT_EQ(item->Look.Options, 0x410);
    EXPECT_EQ(item->Look.BevelStyle, bsBevelBoth);
  }
  EXPECT_EQ(load->Look.ImageIndex, 5);
  EXPECT_EQ(load->Look.SeparatorText, "files");

  // Drawn: "Load" selected by the pointer, "More" not.
  vcltest::TScript script;
  mmwindows::TImage frame;
  // The menu's window is asked for at the time of the call, since the steps run while the popup is
  // open.
  auto mouse = [&](mmpresent::TEventKind Kind, int32_t X, int32_t Y) {
    mmpresent::TEvent e;
    e.Kind = Kind;
    e.Window = menu.Window();
    e.X = X;
    e.Y = Y;
    e.Button = mmpresent::pmLeft;
    vcltest::Headless().Inject(e);
  };
  // The first step puts the pointer on the top item. The next takes the picture and then sends
  // Escape, without which Popup would not return.
  script.Steps = {[&] { mouse(mmpresent::TEventKind::MouseMove, 30, 8); },
                  [&] {
                    frame = vcltest::Picture(TWinControl::FindControl(menu.Window()));
                    mmpresent::TEvent e;
                    e.Kind = mmpresent::TEventKind::KeyDown;
                    e.Window = menu.Window();
                    e.VirtualKey = VK_ESCAPE;
                    vcltest::Headless().Inject(e);
                  }};
  Application->OnIdle = TIdleEvent(&script, &vcltest::TScript::Idle);
  menu.Popup(100, 100);
  // The script is a local, so the global handler must not keep pointing at it.
  Application->OnIdle = nullptr;
  // The frame stays empty if the second step never ran, and the pixels read below go down to y 23.
  ASSERT_GT(frame.Height, 30);
  EXPECT_EQ(frame.At(3, 3), vcltest::Rgb(TColor(0x800000))) << "the selected item";
  // 1 + 19 + 3 is y 23, which falls in the second item, while y 3 above is still in the first.
  EXPECT_EQ(frame.At(3, 1 + 19 + 3), vcltest::Rgb(clMenu)) << "an item not selected";
}

}  // namespace
