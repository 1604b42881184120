// The list box's highlight rows, their font colours and the top row set from a worker
// thread (the player's timer marks the title now playing) while the GUI thread paints
// and turns the wheel: no race, and the last values hold.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "controls/MMLstBox.h"
#include "platform/vcl/VclTestSupport.h"

namespace {

TEST(MMListBoxThreads, AWorkerMarksRowsWhileTheWindowPaints) {
  ASSERT_TRUE(vcltest::StartPresentationOnce("headless"));
  TObjectPtr<TForm> Form(new TForm(nullptr));
  Form->SetBorderStyle(bsNone);
  Form->SetBounds(30, 30, 240, 200);
  auto* L = new TMMListBox(Form.get());
  L->SetParent(Form.get());
  L->SetBounds(8, 8, 220, 180);
  L->SetStyle(lbOwnerDrawFixed);
  TStringList Titles;
  for (int I = 0; I < 100; ++I) Titles.Add("Title " + std::to_string(I));
  L->Items()->AddStrings(&Titles);
  Form->Show();
  vcltest::Pump();
  std::atomic<bool> Done{false};
  std::thread Worker([&] {
    for (int I = 0; I < 300; ++I) {
      L->SetHighLightIndex(I % 3, I % 100);
      L->SetHighLightFontColors(I % 3, TColor(I));
      L->SetTopIndex(I % 80);
    }
    Done = true;
  });
  while (!Done) {
    L->Invalidate();
    vcltest::Pump();
    L->Perform(CM_MOUSEWHEEL, MAKEWPARAM(0, WORD(int16_t(120))), 0);
    std::this_thread::yield();
  }
  Worker.join();
  vcltest::Pump();
  EXPECT_EQ(L->HighLightIndex(0), 297 % 100);
  EXPECT_EQ(L->HighLightIndex(2), 299 % 100);
  EXPECT_EQ(L->HighLightFontColors(2), TColor(299));
  EXPECT_EQ(L->TopIndex(), 299 % 80);
}

}  // namespace
