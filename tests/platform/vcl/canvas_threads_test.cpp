// A worker thread draws on a control's canvas and changes its colour while the main
// thread repaints the control and composes the window's picture.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "VclTestSupport.h"

namespace {

class TScope : public TCustomControl {
 public:
  explicit TScope(TComponent* AOwner) : TCustomControl(AOwner) {}
  std::atomic<int> Paints{0};

 protected:
  void Paint() override {
    FCanvas->Brush()->SetColor(Color());
    FCanvas->FillRect(ClientRect());
    ++Paints;
  }
};

TEST(CanvasThreads, AWorkerDrawsOnACanvasWhileTheMainThreadRepaints) {
  ASSERT_TRUE(vcltest::StartPresentationOnce("headless"));
  auto* form = new TForm(nullptr);
  form->SetBorderStyle(bsNone);
  form->SetBounds(0, 0, 160, 100);
  form->Show();
  auto* scope = new TScope(form);
  scope->SetParent(form);
  scope->SetBounds(20, 20, 100, 60);
  scope->SetColor(clBlue);
  vcltest::Pump();

  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < 300; ++i) {
      TCanvas* canvas = scope->Canvas();
      canvas->Lock();
      canvas->Brush()->SetColor(i % 2 ? clRed : clLime);
      canvas->FillRect(Rect(0, 0, 50, 60));
      canvas->Unlock();
      if (i % 50 == 0) scope->SetColor(i % 100 ? clBlue : clNavy);
      scope->Invalidate();
    }
    done = true;
  });
  int rounds = 0;
  while (!done || rounds < 10) {
    scope->Repaint();
    auto image = mmwindows::CaptureWindow(form->Handle());
    ASSERT_EQ(image.Width, 160);
    vcltest::Pump();
    ++rounds;
  }
  worker.join();
  EXPECT_GT(scope->Paints.load(), 0);

  // Once the worker is gone the last drawing stands until the next repaint.
  scope->SetColor(clBlue);
  scope->Repaint();
  TCanvas* canvas = scope->Canvas();
  canvas->Lock();
  canvas->Brush()->SetColor(clLime);
  canvas->FillRect(Rect(0, 0, 50, 60));
  canvas->Unlock();
  auto image = mmwindows::CaptureWindow(form->Handle());
  EXPECT_EQ(image.At(30, 30), vcltest::Rgb(clLime));
  EXPECT_EQ(image.At(100, 30), vcltest::Rgb(clBlue));
  form->Free();
  vcltest::Pump();
}

}  // namespace
