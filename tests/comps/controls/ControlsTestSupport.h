#pragma once
// A shown form for the editing panels, the input a user gives them through the
// presentation (presses, moves, releases, double clicks, keys held), and their picture.
// Shared by the tests of the controls folder.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/vcl/VclTestSupport.h"
#include "vcl/Forms.h"
#include "visual/MMDIBCv.h"
#include "win/Windows.h"

namespace ctltest {

using K = mmpresent::TEventKind;

// The mouse buttons, as the input carries them (the one pressed or released, those held).
constexpr uint32_t Left = mmpresent::pmLeft, Right = mmpresent::pmRight;

// A control's pixel, in its own coordinates, of its form's picture.
inline uint32_t At(const mmwindows::TImage& I, TControl* C, int32_t X, int32_t Y) {
  return I.At(C->Left() + X, C->Top() + Y);
}

// Whether another thread could take the process-wide drawing lock now.
inline bool DrawingLockFree() {
  bool Free = false;
  std::thread([&] {
    Free = DIBDrawingLock().TryEnter();
    if (Free) DIBDrawingLock().Leave();
  }).join();
  return Free;
}

class FormFixture : public ::testing::Test {
 protected:
  void SetUp() override { StartOn("headless"); }
  void StartOn(const char* Kind) {
    if (!vcltest::StartPresentationOnce(Kind)) GTEST_SKIP() << "the " << Kind << " presentation is not in force";
    Form = new TForm(nullptr);
    Form->SetBorderStyle(bsNone);
    Form->SetBounds(40, 30, 420, 260);
    Form->SetColor(TColor(0x202020));
    Form->Show();
    vcltest::Pump();
  }
  void TearDown() override {
    if (Form) Form->Free();
    Form = nullptr;
    ReleaseCapture();
    ClipCursor(nullptr);
    vcltest::Pump();
  }

  // Input at a point of a control, in its client coordinates.
  void Send(K Kind, TControl* C, int32_t X, int32_t Y, uint32_t Button, uint32_t Held) {
    const TPoint P = Form->ScreenToClient(C->ClientToScreen(TPoint{X, Y}));
    mmpresent::TEvent E;
    E.Kind = Kind;
    E.Window = Form->Handle();
    E.X = P.x;
    E.Y = P.y;
    E.Button = Button;
    E.Modifiers = Held;
    vcltest::Headless().Inject(E);
    vcltest::Pump();
  }
  void Press(TControl* C, int32_t X, int32_t Y, uint32_t Button = mmpresent::pmLeft, uint32_t Keys = 0) {
    Send(K::MouseDown, C, X, Y, Button, Button | Keys);
  }
  void Move(TControl* C, int32_t X, int32_t Y, uint32_t Held = mmpresent::pmLeft) {
    Send(K::MouseMove, C, X, Y, 0, Held);
  }
  void Release(TControl* C, int32_t X, int32_t Y, uint32_t Button = mmpresent::pmLeft, uint32_t Keys = 0) {
    Send(K::MouseUp, C, X, Y, Button, Keys);
  }
  // A press, moves in steps to the end point, and the release there.
  void Drag(TControl* C, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, uint32_t Button = mmpresent::pmLeft,
            uint32_t Keys = 0, int32_t Steps = 4) {
    Press(C, X1, Y1, Button, Keys);
    for (int32_t I = 1; I <= Steps; ++I) Move(C, X1 + (X2 - X1) * I / Steps, Y1 + (Y2 - Y1) * I / Steps, Button | Keys);
    Release(C, X2, Y2, Button, Keys);
  }
  void Click(TControl* C, int32_t X, int32_t Y, uint32_t Button = mmpresent::pmLeft, uint32_t Keys = 0) {
    Press(C, X, Y, Button, Keys);
    Release(C, X, Y, Button, Keys);
  }
  void DoubleClick(TControl* C, int32_t X, int32_t Y, uint32_t Keys = 0) {
    Click(C, X, Y, mmpresent::pmLeft, Keys);
    Click(C, X, Y, mmpresent::pmLeft, Keys);
  }

  // The form's picture, and a control's pixel in its own coordinates.
  mmwindows::TImage Picture() { return vcltest::Picture(Form); }
  static uint32_t At(const mmwindows::TImage& I, TControl* C, int32_t X, int32_t Y) { return ctltest::At(I, C, X, Y); }

  TForm* Form = nullptr;
};

// Events in the order they came, as text.
struct TEventLog {
  std::vector<std::string> Items;
  void Add(const std::string& S) { Items.push_back(S); }
  std::string Joined() const {
    std::string S;
    for (const std::string& I : Items) S += (S.empty() ? "" : " ") + I;
    return S;
  }
  void Clear() { Items.clear(); }
};

}  // namespace ctltest
