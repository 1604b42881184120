// Two worker threads draw frames into their own DIB controls through PaintDirect while
// the GUI thread repaints, resizes one control and switches the other's depth: the
// window's pictures only ever hold whole frames (and the thread sanitizer sees no race).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "comps/core/MMObjVisSupport.h"
#include "visual/MMDibCtrl.h"

using namespace mmobjvistest;

namespace {

// Static colours, exact at both depths.
const uint32_t Colours[6] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF};

struct TFrames {
  std::atomic<int32_t> Frame{0};
  std::atomic<int32_t> Drawn{0};
  void Clear(TObject*, TMMDIBCanvas* DIB, const TRect& R) {
    uint32_t C = Colours[Frame.load() % 6];
    // Drawn in pieces, so that a frame cut short would show two colours.
    DIB->SetDrawColorRGB(((C & 0xFF) << 16) | (C & 0xFF00) | (C >> 16));
    for (int32_t Y = 0; Y < R.bottom; Y += 7) DIB->DIBFillRect(TRect{0, Y, R.right, Y + 7});
    ++Drawn;
  }
};

class MMDIBControlThreads : public VisualFixture {
 protected:
  void SetUp() override { StartOn("headless"); }
};

TEST_F(MMDIBControlThreads, WorkersDrawWholeFramesWhileTheGuiRepaintsAndResizes) {
  TMMDIBControl* Controls[2];
  TFrames Frames[2];
  for (int I = 0; I < 2; ++I) {
    Controls[I] = new TMMDIBControl(Form);
    Controls[I]->SetParent(Form);
    Controls[I]->SetBounds(10 + 95 * I, 10, 80, 50);
    Controls[I]->OnClear = TMMDIBClear(&Frames[I], &TFrames::Clear);
  }
  vcltest::Pump();
  std::atomic<int32_t> Running{2};
  std::thread Workers[2];
  for (int I = 0; I < 2; ++I) {
    Workers[I] = std::thread([&, I] {
      for (int32_t K = 1; K <= 300; ++K) {
        Frames[I].Frame = K;
        Controls[I]->RedrawNow(true);
      }
      --Running;
    });
  }
  int32_t Checked = 0;
  for (int32_t Round = 0; Running.load() > 0 || Round < 5; ++Round) {
    Controls[0]->SetBounds(10, 10, Round % 2 ? 70 : 80, Round % 2 ? 44 : 50);
    Controls[1]->SetBitsPerPixel(Round % 2 ? 24 : 8);
    Form->Invalidate();
    vcltest::Pump();
    mmwindows::TImage Image = mmwindows::CaptureWindow(Form->Handle());
    // The inner area every size of the control covers.
    for (int I = 0; I < 2; ++I) {
      const int32_t X0 = 11 + 95 * I, Y0 = 11;
      const uint32_t First = Image.At(X0, Y0);
      bool Known = First == 0;
      for (uint32_t C : Colours) Known = Known || C == First;
      ASSERT_TRUE(Known) << "control " << I << " shows " << std::hex << First;
      for (int32_t Y = Y0; Y < Y0 + 42; ++Y)
        for (int32_t X = X0; X < X0 + 68; ++X)
          ASSERT_EQ(Image.At(X, Y), First) << "control " << I << " at " << X << "," << Y << ": a torn frame";
      ++Checked;
    }
    if (Round > 2000) break;
  }
  for (auto& W : Workers) W.join();
  EXPECT_GT(Checked, 0);
  EXPECT_GE(Frames[0].Drawn.load(), 300);
  EXPECT_GE(Frames[1].Drawn.load(), 300);
  // The last frames are in the window.
  vcltest::Pump();
  for (int I = 0; I < 2; ++I) {
    Controls[I]->RedrawNow(true);
    EXPECT_EQ(mmwindows::CaptureWindow(Form->Handle()).At(20 + 95 * I, 20), Colours[300 % 6]);
  }
}

}  // namespace
