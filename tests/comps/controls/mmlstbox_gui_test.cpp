// The owner-drawn list box as Qt shows it (offscreen platform): twenty rows with a
// selection, two highlight rows and the focus frame; the picture read back from Qt's
// window equals the one the window layer composes, which the headless presentation holds.
#include <gtest/gtest.h>

#include "controls/MMLstBox.h"
#include "platform/vcl/VclTestSupport.h"

namespace {

TEST(MMListBoxQt, QtShowsWhatTheLayerComposes) {
  ASSERT_TRUE(vcltest::StartPresentationOnce("qt")) << "the Qt presentation did not start";
  TObjectPtr<TForm> Form(new TForm(nullptr));
  Form->SetBorderStyle(bsNone);
  Form->SetBounds(30, 30, 240, 200);
  Form->SetColor(TColor(0x303030));
  auto* L = new TMMListBox(Form.get());
  L->SetParent(Form.get());
  L->SetBounds(8, 8, 220, 180);
  L->SetStyle(lbOwnerDrawFixed);
  L->SetColor(clWhite);
  L->SetSelectedColor(clNavy);
  L->SetHighLightFontColor(clRed);
  L->SetHighLight2FontColor(clGreen);
  L->SetFocusColor(clRed);
  TStringList Titles;
  for (int I = 0; I < 20; ++I) Titles.Add("Title " + std::to_string(I));
  L->Items()->AddStrings(&Titles);
  L->SetItemIndex(3);
  L->SetHighLightIndex(0, 3);
  L->SetHighLightIndex(1, 6);
  Form->Show();
  L->SetFocus();
  const mmwindows::TImage Shown = vcltest::Shown(Form.get());
  const mmwindows::TImage Composed = vcltest::Picture(Form.get());
  ASSERT_EQ(Shown.Width, Composed.Width);
  ASSERT_EQ(Shown.Height, Composed.Height);
  size_t Differ = 0;
  for (size_t I = 0; I < Shown.Pixels.size(); ++I) Differ += Shown.Pixels[I] != Composed.Pixels[I];
  EXPECT_EQ(Differ, 0u);
  // The selected row is drawn on its colour.
  const int32_t Row = 3 * 16 + 8;
  EXPECT_EQ(Composed.At(L->Left() + 2 + 150, L->Top() + 2 + Row), vcltest::Rgb(clNavy));
}

}  // namespace
