// What controls hear besides mouse messages: the pointer entering and leaving them (also
// when it leaves the window), characters offered to captions' accelerators, and labels
// drawing their captions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VclTestSupport.h"
#include "vcl/ExtCtrls.h"
#include "vcl/StdCtrls.h"

using vcltest::Pump;
using K = mmpresent::TEventKind;

namespace {

// A window-less control that writes down what it hears.
class TListener : public TGraphicControl {
 public:
  TListener(TComponent* AOwner, std::vector<std::string>& Log, std::string Name, std::string Accel = "")
      : TGraphicControl(AOwner), FLog(Log), FName(std::move(Name)), FAccel(std::move(Accel)) {}
  void WndProc(TMessage& M) override {
    if (M.Msg == CM_MOUSEENTER) FLog.push_back("enter " + FName);
    if (M.Msg == CM_MOUSELEAVE) FLog.push_back("leave " + FName);
    if (M.Msg == CM_DIALOGCHAR && !FAccel.empty() && IsAccel(uint32_t(M.WParam), FAccel)) {
      FLog.push_back("accel " + FName);
      M.Result = 1;
      return;
    }
    TGraphicControl::WndProc(M);
  }

 private:
  std::vector<std::string>& FLog;
  std::string FName, FAccel;
};

class NotificationsTest : public vcltest::FormTest {
 protected:
  void Send(K Kind, int32_t X = 0, int32_t Y = 0) {
    mmpresent::TEvent E;
    E.Kind = Kind;
    E.Window = Form->Handle();
    E.X = X;
    E.Y = Y;
    vcltest::Headless().Inject(E);
    Pump();
  }
  void Key(uint32_t VirtualKey, const std::string& Text, uint32_t Modifiers) {
    for (K Kind : {K::KeyDown, K::KeyUp}) {
      mmpresent::TEvent E;
      E.Kind = Kind;
      E.Window = Form->Handle();
      E.VirtualKey = VirtualKey;
      E.Text = Kind == K::KeyDown ? Text : "";
      E.Modifiers = Modifiers;
      vcltest::Headless().Inject(E);
      Pump();
    }
  }
  std::vector<std::string> Log;
};

TEST_F(NotificationsTest, ThePointerEntersAndLeavesWindowlessControls) {
  auto* A = new TListener(Form, Log, "A");
  A->SetParent(Form);
  A->SetBounds(10, 10, 50, 50);
  auto* Panel = new TPanel(Form);
  Panel->SetParent(Form);
  Panel->SetBounds(100, 10, 150, 100);
  auto* B = new TListener(Form, Log, "B");
  B->SetParent(Panel);
  B->SetBounds(10, 10, 40, 40);
  Send(K::MouseMove, 5, 5);
  Send(K::MouseMove, 20, 20);
  Send(K::MouseMove, 30, 30);  // still over A: nothing new
  Send(K::MouseMove, 80, 20);
  Send(K::MouseMove, 115, 25);  // into the panel's window, over B
  Send(K::MouseMove, 200, 90);  // the panel itself
  Send(K::MouseMove, 115, 25);
  Send(K::MouseLeave);  // out of the top-level window
  EXPECT_EQ(Log, (std::vector<std::string>{"enter A", "leave A", "enter B", "leave B", "enter B", "leave B"}));
  // A control freed under the pointer hears nothing more, and nothing breaks.
  Log.clear();
  Send(K::MouseMove, 20, 20);
  A->Free();
  Send(K::MouseMove, 80, 20);
  EXPECT_EQ(Log, (std::vector<std::string>{"enter A"}));
}

TEST_F(NotificationsTest, AcceleratorsFollowASingleAmpersandWithoutCase) {
  struct {
    uint32_t Key;
    const char* Caption;
    bool Accel;
  } Cases[] = {
      {'o', "&Open", true},           {'O', "&open", true},   {'p', "&Open", false}, {'a', "Salt && &Pepper", false},
      {'p', "Salt && &Pepper", true}, {'&', "A && B", false}, {'x', "&", false},     {'x', "", false},
      {0xE4, "&\xC3\x84rger", true},  // a-umlaut against A-umlaut
      {'s', "Save&", false},
  };
  for (const auto& C : Cases) EXPECT_EQ(IsAccel(C.Key, C.Caption), C.Accel) << C.Caption << " / " << C.Key;
}

TEST_F(NotificationsTest, AFormOffersCharactersToItsControlsAccelerators) {
  auto* Panel = new TPanel(Form);
  Panel->SetParent(Form);
  Panel->SetBounds(100, 10, 150, 100);
  auto* Open = new TListener(Form, Log, "open", "&Open");
  Open->SetParent(Form);
  auto* Save = new TListener(Form, Log, "save", "&Save");
  Save->SetParent(Panel);  // nested controls hear it too
  auto* Again = new TListener(Form, Log, "again", "&Save as");
  Again->SetParent(Form);
  // Alt and the key, and the key alone while no focused control wants characters.
  Key('S', "s", mmpresent::pmAlt);
  Key('O', "o", 0);
  Key('X', "x", 0);
  EXPECT_EQ(Log, (std::vector<std::string>{"accel save", "accel open"}));
}

TEST_F(NotificationsTest, ALabelDrawsItsCaptionAsDrawTextDoes) {
  auto* L = new TLabel(Form);
  L->SetParent(Form);
  L->SetAutoSize(false);
  L->SetBounds(10, 10, 120, 60);
  L->SetColor(clYellow);
  L->Font()->SetColor(clBlue);
  L->SetCaption("&Label");
  // The same text drawn by the same call into a scratch bitmap of the label's size.
  auto Expected = [&](TTextLayout Layout, bool Enabled) {
    TBitmap B;
    B.SetSize(120, 60);
    TCanvas* C = B.Canvas();
    C->Brush()->SetColor(clYellow);
    C->FillRect(TRect{0, 0, 120, 60});
    C->Brush()->SetStyle(bsClear);
    C->Font()->Assign(L->Font());
    RECT Calc{0, 0, 120, 60};
    DrawText(C->Handle(), "&Label", -1, &Calc, DT_EXPANDTABS | DT_CALCRECT);
    RECT R{0, 0, 120, 60};
    int32_t Shift = Layout == tlBottom ? 60 - Calc.bottom : Layout == tlCenter ? (60 - Calc.bottom) / 2 : 0;
    OffsetRect(&R, 0, Shift);
    if (!Enabled) {
      OffsetRect(&R, 1, 1);
      C->Font()->SetColor(clBtnHighlight);
      DrawText(C->Handle(), "&Label", -1, &R, DT_EXPANDTABS);
      OffsetRect(&R, -1, -1);
      C->Font()->SetColor(clBtnShadow);
    }
    DrawText(C->Handle(), "&Label", -1, &R, DT_EXPANDTABS);
    std::vector<uint32_t> Px;
    for (int32_t Y = 0; Y < 60; ++Y)
      for (int32_t X = 0; X < 120; ++X) Px.push_back(vcltest::Rgb(C->Pixels(X, Y)));
    return Px;
  };
  auto Shown = [&] {
    mmwindows::TImage I = vcltest::Picture(Form);
    std::vector<uint32_t> Px;
    for (int32_t Y = 0; Y < 60; ++Y)
      for (int32_t X = 0; X < 120; ++X) Px.push_back(I.At(10 + X, 10 + Y));
    return Px;
  };
  for (TTextLayout Layout : {tlTop, tlCenter, tlBottom}) {
    L->SetLayout(Layout);
    EXPECT_EQ(Shown(), Expected(Layout, true)) << "layout " << Layout;
  }
  L->SetEnabled(false);
  EXPECT_EQ(Shown(), Expected(tlBottom, false));
  // A transparent label paints only its text: the form's colour shows around it.
  L->SetTransparent(true);
  EXPECT_FALSE(L->ControlStyle().Contains(csOpaque));
  EXPECT_EQ(vcltest::Picture(Form).At(10, 10), vcltest::Rgb(Form->Color()));
  // AutoSize fits the label to its text.
  L->SetAutoSize(true);
  TBitmap B;
  B.Canvas()->Font()->Assign(L->Font());
  RECT Calc{0, 0, 0, 0};
  DrawText(B.Canvas()->Handle(), "&Label", -1, &Calc, DT_EXPANDTABS | DT_CALCRECT);
  EXPECT_EQ(L->Width(), Calc.right);
  EXPECT_EQ(L->Height(), Calc.bottom);
}

}  // namespace
