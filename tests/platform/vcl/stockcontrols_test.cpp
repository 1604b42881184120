// The stock controls that dialogs are built of: page controls and tab sheets, spin
// edits and up-down controls, check list boxes, speed buttons, group boxes and radio
// groups, driven through the presentation's input on the headless presentation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VclTestSupport.h"
#include "base/Clock.h"
#include "vcl/Buttons.h"
#include "vcl/CheckLst.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Spin.h"
#include "vcl/StdCtrls.h"

using vcltest::Pump;

namespace {

struct TStockEvents {
  std::vector<std::string> Log;
  bool Allow = true;
  void Changing(TObject*, bool& AllowChange) {
    Log.push_back("changing");
    AllowChange = Allow;
  }
  void Change(TObject*) { Log.push_back("change"); }
  void Click(TObject* Sender) { Log.push_back("click " + static_cast<TComponent*>(Sender)->Name()); }
  void ClickCheck(TObject*) { Log.push_back("check"); }
  void UpDownClick(TObject*, TUDBtnType Button) { Log.push_back(Button == btNext ? "next" : "prev"); }
  void Up(TObject*) { Log.push_back("up"); }
};

class StockControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vcltest::StartPresentationOnce("headless"));
    Form = new TForm(nullptr);
    Form->SetBorderStyle(bsNone);
    Form->SetBounds(100, 100, 400, 300);
    Form->Show();
    Pump();
  }
  void TearDown() override {
    Form->Free();
    Pump();
  }
  void Send(mmpresent::TEventKind Kind, int32_t X, int32_t Y, uint32_t Modifiers = 0) {
    vcltest::Input(Form->Handle(), Kind, X, Y, Modifiers);
  }
  // A click at a point of the form's client area.
  void Click(int32_t X, int32_t Y) {
    Send(mmpresent::TEventKind::MouseDown, X, Y, mmpresent::pmLeft);
    Send(mmpresent::TEventKind::MouseUp, X, Y);
  }
  // A click at a point of a control's client area.
  void ClickOn(TControl* Control, int32_t X, int32_t Y) {
    TPoint p = Form->ScreenToClient(Control->ClientToScreen(TPoint{X, Y}));
    Click(p.x, p.y);
  }
  // A key through the application's loop, which gives the dialog keys their meaning.
  void Key(uint32_t Vk, const std::string& Text = "", uint32_t Modifiers = 0) {
    vcltest::QueueKeyStroke(Form->Handle(), Vk, Text, Modifiers);
    Application->ProcessMessages();
    Pump();
  }
  TForm* Form = nullptr;
};

TEST_F(StockControlsTest, APageControlChangesPagesByTabsAndKeysAsTheUserAsks) {
  TStockEvents ev;
  auto* pages = new TPageControl(Form);
  pages->SetParent(Form);
  pages->SetBounds(10, 10, 300, 200);
  pages->OnChanging = TTabChangingEvent(&ev, &TStockEvents::Changing);
  pages->OnChange = TNotifyEvent(&ev, &TStockEvents::Change);
  std::vector<TTabSheet*> sheets;
  for (const char* caption : {"Preferences", "Remote", "Audio I/O", "Users"}) {
    auto* sheet = new TTabSheet(Form);
    sheet->SetCaption(caption);
    sheet->SetPageControl(pages);
    sheets.push_back(sheet);
  }
  // A sheet handed to the page control as its parent is one of its pages too.
  auto* last = new TTabSheet(Form);
  last->SetCaption("Server");
  last->SetParent(pages);
  sheets.push_back(last);
  sheets[1]->SetTabVisible(false);
  auto* edit = new TEdit(Form);
  edit->SetParent(sheets[0]);
  auto* other = new TEdit(Form);
  other->SetParent(sheets[2]);
  Pump();

  ASSERT_EQ(pages->PageCount(), 5);
  EXPECT_EQ(pages->ActivePage(), sheets[0]) << "the first page with a tab is shown";
  EXPECT_EQ(sheets[2]->TabIndex(), 1);
  EXPECT_EQ(sheets[1]->TabIndex(), -1);
  EXPECT_EQ(sheets[4]->PageIndex(), 4);
  EXPECT_TRUE(sheets[0]->Visible());
  EXPECT_FALSE(sheets[2]->Visible());
  // The active page fills the display area.
  TRect display = pages->DisplayRect();
  EXPECT_EQ(sheets[0]->BoundsRect(), display);
  EXPECT_GT(display.top, 10);

  // A click on the second tab shown: the third page.
  TRect tab = pages->TabRect(1);
  ClickOn(pages, (tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2);
  EXPECT_EQ(pages->ActivePage(), sheets[2]);
  EXPECT_EQ(ev.Log, (std::vector<std::string>{"changing", "change"}));
  EXPECT_FALSE(sheets[0]->Visible());
  EXPECT_TRUE(pages->Focused());
  // A refusal keeps the page.
  ev.Log.clear();
  ev.Allow = false;
  tab = pages->TabRect(0);
  ClickOn(pages, tab.left + 3, tab.top + 3);
  EXPECT_EQ(pages->ActivePage(), sheets[2]);
  EXPECT_EQ(ev.Log, (std::vector<std::string>{"changing"}));
  ev.Allow = true;
  // The arrows while the control has the focus, skipping the page without a tab.
  ev.Log.clear();
  Key(VK_LEFT);
  EXPECT_EQ(pages->ActivePage(), sheets[0]);
  Key(VK_LEFT);
  EXPECT_EQ(pages->ActivePage(), sheets[4]) << "round to the last";
  // Ctrl + Tab from a control on a page; the focus leaves the page that goes.
  pages->SetActivePage(sheets[0]);
  EXPECT_EQ(ev.Log, (std::vector<std::string>{"changing", "change", "changing", "change"})) << "code fires nothing";
  edit->SetFocus();
  Pump();
  Key(VK_TAB, "", mmpresent::pmControl);
  EXPECT_EQ(pages->ActivePage(), sheets[2]);
  EXPECT_FALSE(edit->Focused());
  Key(VK_TAB, "", mmpresent::pmControl | mmpresent::pmShift);
  EXPECT_EQ(pages->ActivePage(), sheets[0]);
  // Plain Tab still moves the focus, not the page.
  edit->SetFocus();
  Pump();
  Key(VK_TAB);
  EXPECT_EQ(pages->ActivePage(), sheets[0]);
  // Hiding the shown page's tab shows the next page with a tab.
  sheets[0]->SetTabVisible(false);
  EXPECT_EQ(pages->ActivePage(), sheets[2]);
  EXPECT_EQ(sheets[2]->TabIndex(), 0);
  // A page freed leaves the control.
  delete sheets[2];
  EXPECT_EQ(pages->PageCount(), 4);
  EXPECT_EQ(pages->ActivePage(), sheets[3]);
}

TEST_F(StockControlsTest, APageControlShowsTheActivePageOnly) {
  auto* pages = new TPageControl(Form);
  pages->SetParent(Form);
  pages->SetBounds(0, 0, 300, 200);
  TTabSheet* sheets[2];
  TPanel* marks[2];
  for (int i = 0; i < 2; ++i) {
    sheets[i] = new TTabSheet(Form);
    sheets[i]->SetCaption(i ? "Two" : "One");
    sheets[i]->SetPageControl(pages);
    marks[i] = new TPanel(Form);
    marks[i]->SetParent(sheets[i]);
    marks[i]->SetBevelOuter(bvNone);
    marks[i]->SetBounds(10 + 50 * i, 10, 20, 20);
    marks[i]->SetColor(i ? clRed : clBlue);
  }
  TRect d = pages->DisplayRect();
  auto picture = vcltest::Picture(pages);
  EXPECT_EQ(picture.At(d.left + 20, d.top + 20), vcltest::Rgb(clBlue));
  EXPECT_EQ(picture.At(d.left + 70, d.top + 20), vcltest::Rgb(clBtnFace));
  pages->SetActivePageIndex(1);
  picture = vcltest::Picture(pages);
  EXPECT_EQ(picture.At(d.left + 20, d.top + 20), vcltest::Rgb(clBtnFace));
  EXPECT_EQ(picture.At(d.left + 70, d.top + 20), vcltest::Rgb(clRed));
  // The body's frame: light at its left edge below the tabs.
  EXPECT_EQ(picture.At(0, d.top + 40), vcltest::Rgb(clBtnHighlight));
}

TEST_F(StockControlsTest, ASpinEditStepsWithinItsLimitsAndKeepsToNumbers) {
  TVirtualClock clock;
  auto* spin = new TSpinEdit(Form);
  spin->SetParent(Form);
  spin->SetBounds(10, 10, 100, 24);
  spin->SetMinValue(1);
  spin->SetMaxValue(13);
  spin->SetValue(20);
  EXPECT_EQ(spin->Text(), "13");
  spin->SetValue(-4);
  EXPECT_EQ(spin->Value(), 1);
  spin->SetFocus();
  Pump();
  Key(VK_UP);
  Key(VK_UP);
  EXPECT_EQ(spin->Value(), 3);
  Key(VK_DOWN);
  EXPECT_EQ(spin->Value(), 2);
  // Letters are not taken; digits are.
  spin->SelectAll();
  Key('X', "x");
  EXPECT_EQ(spin->Text(), "2");
  Key('7', "7");
  EXPECT_EQ(spin->Value(), 7);
  // The buttons: a press steps at once and repeats while held.
  TSpinButton* button = spin->Button();
  TPoint up = Form->ScreenToClient(button->ClientToScreen(TPoint{5, 2}));
  Send(mmpresent::TEventKind::MouseDown, up.x, up.y, mmpresent::pmLeft);
  EXPECT_EQ(spin->Value(), 8);
  EXPECT_EQ(button->Pressed(), 1);
  clock.Advance(450);  // the first repeat
  Pump();
  EXPECT_EQ(spin->Value(), 9);
  for (int i = 0; i < 2; ++i) {  // two more, 100 ms apart
    clock.Advance(100);
    Pump();
  }
  EXPECT_EQ(spin->Value(), 11);
  Send(mmpresent::TEventKind::MouseUp, up.x, up.y);
  clock.Advance(500);
  Pump();
  EXPECT_EQ(spin->Value(), 11) << "no repeat after the release";
  TPoint down = Form->ScreenToClient(button->ClientToScreen(TPoint{5, button->Height() - 3}));
  Click(down.x, down.y);
  EXPECT_EQ(spin->Value(), 10);
  // Leaving with a number out of range, or none, puts it in range.
  spin->SetText("99");
  auto* next = new TEdit(Form);
  next->SetParent(Form);
  next->SetTop(50);
  next->SetFocus();
  Pump();
  EXPECT_EQ(spin->Text(), "13");
  spin->SetText("");
  spin->SetFocus();
  next->SetFocus();
  Pump();
  EXPECT_EQ(spin->Text(), "1");
  // Equal limits are no limits.
  spin->SetMaxValue(0);
  spin->SetMinValue(0);
  spin->SetValue(-2147483647 - 1);
  spin->Button()->OnDownClick(spin->Button());
  EXPECT_EQ(spin->Value(), -2147483647 - 1) << "no wrap below the smallest number";
}

TEST_F(StockControlsTest, AnUpDownStepsItsPositionAndShowsItInItsAssociate) {
  TStockEvents ev;
  auto* edit = new TEdit(Form);
  edit->SetParent(Form);
  edit->SetBounds(10, 10, 80, 24);
  auto* ud = new TUpDown(Form);
  ud->SetParent(Form);
  ud->SetMin(0);
  ud->SetMax(1500);
  ud->SetIncrement(700);
  ud->SetPosition(100);
  ud->SetAssociate(edit);
  ud->OnClick = TUDClickEvent(&ev, &TStockEvents::UpDownClick);
  ud->OnChanging = TUDChangingEvent(&ev, &TStockEvents::Changing);
  EXPECT_EQ(ud->Left(), 90);
  EXPECT_EQ(ud->Top(), 10);
  EXPECT_EQ(ud->Height(), 24);
  EXPECT_EQ(edit->Text(), "100");
  ClickOn(ud, 5, 3);
  ClickOn(ud, 5, 3);
  EXPECT_EQ(edit->Text(), "1,500");
  ClickOn(ud, 5, 3);
  EXPECT_EQ(ud->Position(), 1500) << "stays at the end";
  ud->SetWrap(true);
  ClickOn(ud, 5, 3);
  EXPECT_EQ(ud->Position(), 0) << "round to the other end";
  ClickOn(ud, 5, ud->Height() - 3);
  EXPECT_EQ(ud->Position(), 1500);
  EXPECT_EQ(ev.Log, (std::vector<std::string>{"changing", "next", "changing", "next", "changing", "next", "changing",
                                              "next", "changing", "prev"}));
  // The associate's arrow keys step; a refusal keeps the position.
  ud->SetWrap(false);
  ud->SetThousands(false);
  edit->SetFocus();
  Pump();
  Key(VK_DOWN);
  EXPECT_EQ(edit->Text(), "800");
  ev.Allow = false;
  Key(VK_DOWN);
  EXPECT_EQ(ud->Position(), 800);
  // The associate going away leaves the control working.
  edit->Free();
  ev.Allow = true;
  ClickOn(ud, 5, 3);
  EXPECT_EQ(ud->Position(), 1500);
}

TEST_F(StockControlsTest, ACheckListBoxTurnsItsBoxesByMouseAndSpace) {
  TStockEvents ev;
  auto* list = new TCheckListBox(Form);
  list->SetParent(Form);
  list->SetBounds(10, 10, 150, 120);
  for (const char* item : {"one", "two", "three"}) list->Items()->Add(item);
  list->OnClickCheck = TNotifyEvent(&ev, &TStockEvents::ClickCheck);
  list->SetChecked(2, true);
  EXPECT_TRUE(list->Checked(2));
  EXPECT_TRUE(ev.Log.empty()) << "code fires nothing";
  Pump();
  TRect r0 = list->ItemRect(0);
  TRect r1 = list->ItemRect(1);
  ClickOn(list, r0.left + 5, (r0.top + r0.bottom) / 2);
  EXPECT_TRUE(list->Checked(0));
  EXPECT_EQ(ev.Log, (std::vector<std::string>{"check"}));
  // A click on the text selects without turning.
  ClickOn(list, r1.left + 60, (r1.top + r1.bottom) / 2);
  EXPECT_EQ(list->ItemIndex(), 1);
  EXPECT_FALSE(list->Checked(1));
  Key(VK_SPACE, " ");
  EXPECT_TRUE(list->Checked(1));
  // Grayed comes between checked and unchecked when allowed.
  list->SetAllowGrayed(true);
  Key(VK_SPACE, " ");
  EXPECT_EQ(list->State(1), cbGrayed);
  Key(VK_SPACE, " ");
  EXPECT_EQ(list->State(1), cbUnchecked);
  // A disabled item cannot be turned.
  list->SetItemEnabled(0, false);
  ClickOn(list, r0.left + 5, (r0.top + r0.bottom) / 2);
  EXPECT_TRUE(list->Checked(0));
  // The box shows: a checked item's mark is dark inside its box, an empty box is not.
  auto picture = vcltest::Picture(list);
  auto darkIn = [&](const TRect& R) {
    int dark = 0;
    for (int32_t y = R.top + 3; y < R.bottom - 3; ++y)
      for (int32_t x = R.left + 5; x < R.left + 12; ++x)
        if ((picture.At(x, y) & 0xFFFFFF) == 0) ++dark;
    return dark;
  };
  TRect r2 = list->ItemRect(2);
  EXPECT_GT(darkIn(r2), 3);
  EXPECT_EQ(darkIn(r1), 0);
  // Items removed take their states with them; new ones start unchecked.
  list->Items()->Delete(2);
  list->Items()->Add("four");
  EXPECT_FALSE(list->Checked(2));
  EXPECT_EQ(ev.Log.size(), 4u);
}

TEST_F(StockControlsTest, SpeedButtonsOfAGroupKeepOneDown) {
  TStockEvents ev;
  TSpeedButton* b[3];
  for (int i = 0; i < 3; ++i) {
    b[i] = new TSpeedButton(Form);
    b[i]->SetName("b" + std::to_string(i));
    b[i]->SetParent(Form);
    b[i]->SetBounds(10 + 30 * i, 10, 25, 25);
    b[i]->SetGroupIndex(1);
    b[i]->OnClick = TNotifyEvent(&ev, &TStockEvents::Click);
  }
  auto* plain = new TSpeedButton(Form);
  plain->SetName("plain");
  plain->SetParent(Form);
  plain->SetBounds(200, 10, 25, 25);
  plain->OnClick = TNotifyEvent(&ev, &TStockEvents::Click);
  b[0]->SetDown(true);
  EXPECT_TRUE(ev.Log.empty());
  Click(45, 20);
  EXPECT_FALSE(b[0]->Down());
  EXPECT_TRUE(b[1]->Down());
  Click(45, 20);
  EXPECT_TRUE(b[1]->Down()) << "the one down stays down";
  // With AllowAllUp (for the whole group) it goes up again.
  b[2]->SetAllowAllUp(true);
  Click(45, 20);
  EXPECT_FALSE(b[1]->Down());
  // A press dragged off the button and let go there is no click.
  Send(mmpresent::TEventKind::MouseDown, 75, 20, mmpresent::pmLeft);
  EXPECT_EQ(b[2]->State(), bsDown);
  Send(mmpresent::TEventKind::MouseMove, 150, 100, mmpresent::pmLeft);
  EXPECT_EQ(b[2]->State(), bsUp);
  Send(mmpresent::TEventKind::MouseUp, 150, 100);
  EXPECT_FALSE(b[2]->Down());
  // Outside a group a button never stays down.
  plain->SetDown(true);
  Click(210, 20);
  EXPECT_FALSE(plain->Down());
  EXPECT_EQ(ev.Log, (std::vector<std::string>{"click b1", "click b1", "click b1", "click plain"}));
  // A pressed button draws its face one pixel further in: the frame's top line is dark.
  Send(mmpresent::TEventKind::MouseDown, 210, 20, mmpresent::pmLeft);
  auto pressed = vcltest::Picture(Form);
  EXPECT_EQ(pressed.At(212, 10), vcltest::Rgb(clBtnShadow));
  Send(mmpresent::TEventKind::MouseUp, 210, 20);
  auto raised = vcltest::Picture(Form);
  EXPECT_EQ(raised.At(212, 10), vcltest::Rgb(clBtnHighlight));
}

TEST_F(StockControlsTest, ASpeedButtonDrawsItsGlyphRightOfItsCaption) {
  auto* b = new TSpeedButton(Form);
  b->SetParent(Form);
  b->SetBounds(10, 10, 80, 24);
  b->SetCaption("Ab");
  b->SetLayout(blGlyphRight);
  b->SetMargin(4);
  TBitmap glyph;
  glyph.SetSize(8, 8);
  glyph.Canvas()->Brush()->SetColor(clFuchsia);  // the see-through colour (bottom left)
  glyph.Canvas()->FillRect(TRect{0, 0, 8, 8});
  glyph.Canvas()->Brush()->SetColor(clGreen);
  glyph.Canvas()->FillRect(TRect{2, 0, 6, 4});
  b->SetGlyph(&glyph);
  auto picture = vcltest::Picture(Form);
  // The glyph's right edge is 4 pixels in from the button's: x 78..85, y 18..25.
  EXPECT_EQ(picture.At(10 + 80 - 4 - 8 + 3, 10 + 8 + 1), vcltest::Rgb(clGreen));
  EXPECT_EQ(picture.At(10 + 80 - 4 - 8 + 3, 10 + 8 + 6), vcltest::Rgb(clBtnFace)) << "see-through";
}

TEST_F(StockControlsTest, AGroupBoxHoldsItsControlsInsideItsFrame) {
  auto* box = new TGroupBox(Form);
  box->SetParent(Form);
  box->SetBounds(10, 10, 200, 120);
  box->SetCaption("Internet Options");
  auto* fill = new TPanel(Form);
  fill->SetParent(box);
  fill->SetAlign(alClient);
  TRect inner = fill->BoundsRect();
  EXPECT_GT(inner.top, 10);
  EXPECT_GE(inner.left, 2);
  EXPECT_LE(inner.right, 198);
  fill->Free();
  auto picture = vcltest::Picture(box);
  // The etched frame: a shadow line with a highlight line inside it, on the left edge.
  EXPECT_EQ(picture.At(0, 60), vcltest::Rgb(clBtnShadow));
  EXPECT_EQ(picture.At(1, 60), vcltest::Rgb(clBtnHighlight));
  // The caption interrupts the top line.
  int32_t top = -1;
  for (int32_t y = 0; y < 20 && top < 0; ++y)
    if (picture.At(100, y) == vcltest::Rgb(clBtnShadow)) top = y;
  ASSERT_GT(top, 0);
  bool textOverLine = false;
  for (int32_t x = 8; x < 40; ++x) textOverLine |= picture.At(x, top) != vcltest::Rgb(clBtnShadow);
  EXPECT_TRUE(textOverLine);
}

TEST_F(StockControlsTest, ARadioGroupChecksOneItemAndReportsTheUsersChoice) {
  TStockEvents ev;
  auto* group = new TRadioGroup(Form);
  group->SetName("group");
  group->SetParent(Form);
  group->SetBounds(10, 10, 200, 100);
  group->SetColumns(2);
  for (const char* item : {"none", "low", "normal", "high"}) group->Items()->Add(item);
  group->OnClick = TNotifyEvent(&ev, &TStockEvents::Click);
  ASSERT_EQ(group->ButtonCount(), 4);
  // Two columns, filled top-down.
  EXPECT_EQ(group->Buttons(0)->Left(), group->Buttons(1)->Left());
  EXPECT_GT(group->Buttons(2)->Left(), group->Buttons(1)->Left());
  EXPECT_GT(group->Buttons(1)->Top(), group->Buttons(0)->Top());
  group->SetItemIndex(3);
  EXPECT_TRUE(group->Buttons(3)->Checked());
  EXPECT_TRUE(ev.Log.empty()) << "code fires nothing";
  ClickOn(group->Buttons(1), 5, group->Buttons(1)->Height() / 2);
  EXPECT_EQ(group->ItemIndex(), 1);
  EXPECT_FALSE(group->Buttons(3)->Checked());
  EXPECT_EQ(ev.Log, (std::vector<std::string>{"click group"}));
  group->SetItemIndex(7);
  EXPECT_EQ(group->ItemIndex(), -1);
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(group->Buttons(i)->Checked());
  group->Items()->Delete(0);
  EXPECT_EQ(group->ButtonCount(), 3);
  EXPECT_EQ(group->Buttons(0)->Caption(), "low");
}

}  // namespace
