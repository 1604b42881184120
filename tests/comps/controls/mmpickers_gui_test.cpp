// The combo box and the colour button as Qt shows them (offscreen platform): the
// pictures read back from Qt's windows equal the ones the window layer composes - the
// form with an owner-drawn combo box and a focused colour button, before and while the
// button's pop-up is open.
#include <gtest/gtest.h>

#include "controls/MMClrBtn.h"
#include "controls/MMCombo.h"
#include "platform/vcl/VclTestSupport.h"

namespace {

size_t PixelsApart(const mmwindows::TImage& A, const mmwindows::TImage& B) {
  if (A.Width != B.Width || A.Height != B.Height) return SIZE_MAX;
  size_t Differ = 0;
  for (size_t I = 0; I < A.Pixels.size(); ++I) Differ += A.Pixels[I] != B.Pixels[I];
  return Differ;
}

TEST(PickersQt, QtShowsWhatTheLayerComposes) {
  ASSERT_TRUE(vcltest::StartPresentationOnce("qt")) << "the Qt presentation did not start";
  TObjectPtr<TForm> Form(new TForm(nullptr));
  Form->SetBorderStyle(bsNone);
  Form->SetBounds(30, 30, 300, 200);
  Form->SetColor(TColor(0x303030));
  auto* Combo = new TMMComboBox(Form.get());
  Combo->SetParent(Form.get());
  Combo->SetBounds(10, 10, 120, 24);
  Combo->SetStyle(csOwnerDrawFixed);
  for (const char* T : {"red", "green", "blue"}) Combo->Items()->Add(T);
  Combo->SetItemIndex(1);
  Combo->SetListBoxWidth(200);
  auto* Button = new TMMColorButton(Form.get());
  Button->SetParent(Form.get());
  Button->SetLeft(150);
  Button->SetTop(10);
  Button->SetValue(clBlue);
  Button->SetFocusColor(clYellow);
  Form->Show();
  Combo->SetFocus();
  EXPECT_EQ(PixelsApart(vcltest::Shown(Form.get()), vcltest::Picture(Form.get())), 0u);

  Button->SetFocus();
  Button->DropDown();
  EXPECT_EQ(PixelsApart(vcltest::Shown(Form.get()), vcltest::Picture(Form.get())), 0u);
  Button->PopUp()->CloseUp(false);
}

}  // namespace
