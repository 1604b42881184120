// The skinned and LED controls set from a worker thread at 25 Hz on virtual time (the
// gauge's progress, cascaded digits, a bitmap label's caption, an LED label's step, a
// slider, a button's Down, the scroll panel's locator, the clock) while the GUI thread
// paints, resizes, reloads the skin in place, changes colours and fonts, presses and
// drags, and a scroller and a scrolling LED label tick. Every picture holds whole frames:
// each digit shows one cell, the bitmap label one caption. A second run frees the
// scroller and the labels while their ticks are pending. Run under the thread sanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>

#include "ControlsTestSupport.h"
#include "MMSkinSceneSupport.h"
#include "base/Clock.h"
#include "comps/core/MMTimerTestSupport.h"
#include "rtl/Text.h"
#include "win/Sync.h"
#include "win/Threads.h"

namespace {

using ctltest::FormFixture;

constexpr int32_t WorkerTicks = 60;

// A platform thread (so that virtual time waits for it) that runs Tick every 40 ms.
class TWorker {
 public:
  explicit TWorker(std::function<void(int32_t)> Tick) : FTick(std::move(Tick)) {
    FThread = CreateThread(nullptr, 0, &TWorker::Run, this, 0, nullptr);
  }
  ~TWorker() { Join(); }
  bool Done() const { return FDone.load(); }
  void Join() {
    while (FThread && !FDone.load()) timertest::RunFor(40);
    if (FThread) {
      WaitForSingleObject(FThread, INFINITE);
      CloseHandle(FThread);
      FThread = nullptr;
    }
  }

 private:
  static DWORD Run(LPVOID P) {
    auto* Self = static_cast<TWorker*>(P);
    for (int32_t K = 0; K < WorkerTicks; ++K) {
      Sleep(40);
      Self->FTick(K);
    }
    Self->FDone.store(true);
    return 0;
  }
  std::function<void(int32_t)> FTick;
  std::atomic<bool> FDone{false};
  HANDLE FThread = nullptr;
};

class SkinThreads : public FormFixture {
 protected:
  void SetUp() override {
    Clock = std::make_unique<TVirtualClock>();
    FormFixture::SetUp();
    Form->SetBounds(0, 0, 420, 300);
    Skin = skin::LoadSkin(Form);
    TMemoryStream Copy;
    Skin->SaveToStream(&Copy);
    SkinBytes.assign(static_cast<const char*>(Copy.Memory()), size_t(Copy.Size()));
  }
  void TearDown() override {
    FormFixture::TearDown();
    SetNowForTesting(-1);
    Clock.reset();
  }
  void ReloadSkin() {
    TMemoryStream S;
    S.WriteBuffer(SkinBytes.data(), int32_t(SkinBytes.size()));
    S.SetPosition(0);
    Skin->ReloadFromStream(&S);
  }
  std::unique_ptr<TVirtualClock> Clock;
  TMMBitmapList* Skin = nullptr;
  std::string SkinBytes;
};

TEST_F(SkinThreads, AWorkerSetsTheControlsWhileTheWindowChangesThem) {
  using mmskinscene::Place;
  auto* Gauge = Place<TMMLEDGauge>(Form, 4, 4, 200, 17);
  TMMBitmapLEDDigit* Digits[4];
  for (int32_t K = 0; K < 4; ++K) {
    Digits[K] = Place<TMMBitmapLEDDigit>(Form, 250 - 12 * K, 4, 0, 0);
    Digits[K]->SetBitmapList(Skin);
    Digits[K]->SetNumGlyphs(2);
    Digits[K]->SetBitmapIndex(skin::Digits);
    Digits[K]->SetCascadeValues(true);
    if (K > 0) Digits[K - 1]->SetConnect(Digits[K]);
  }
  auto* Label = Place<TMMBitmapLabel>(Form, 4, 30, 0, 0);
  Label->SetBitmapList(Skin);
  Label->SetBitmapIndex(skin::LabelFont);
  Label->SetAutoSize(false);
  Label->SetBounds(4, 30, 5 * 8, 11);
  auto* LED = Place<TMMLEDLABEL>(Form, 4, 50, 0, 0);
  LED->SetCaption("THE NIGHT SHIFT WITH RUDURERUDO");
  LED->SetAutoSize(false);
  LED->SetNumChars(8);
  auto* Scrolling = Place<TMMLEDLABEL>(Form, 200, 50, 0, 0);
  Scrolling->SetFontSize(fs11x13);
  Scrolling->SetCaption("NOW PLAYING: A TITLE FROM A TAG");
  Scrolling->SetAutoSize(false);
  Scrolling->SetNumChars(10);
  Scrolling->SetScrollSpeed(50);
  Scrolling->SetAutoScroll(true);
  auto* Slider = Place<TMMBitmapSlider>(Form, 4, 90, 200, 16);
  Slider->SetBitmapList(Skin);
  Slider->SetBitmapIndex(skin::TrackLong);
  Slider->SetBitmapThumbIndex(skin::Thumb);
  Slider->SetNumThumbGlyphs(3);
  Slider->SetRange(0, 100);
  auto* Button = Place<TMMBitmapButton>(Form, 220, 90, 48, 28);
  Button->SetBitmapList(Skin);
  Button->SetBitmapIndex(skin::Button4);
  Button->SetNumGlyphs(4);
  Button->SetDoubleBuffer(true);
  auto* Scroll = Place<TMMScrollPanel>(Form, 4, 130, 300, 18);
  auto* Clock = Place<TMMClock>(Form, 310, 130, 92, 92);
  Clock->SetBitsPerPixel(24);
  auto* Scroller = Place<TMMScroller>(Form, 4, 160, 200, 60);
  Scroller->Text()->Add("Rudurerudo");
  Scroller->SetHorizStart(hpLeftLeft);
  Scroller->SetHorizEnd(hpRightRight);
  Scroller->SetScrollStepX(2);
  Scroller->SetAutoScroll(true);
  auto* Box = Place<TMMBitmapCheckBox>(Form, 220, 130, 80, 18);
  Box->SetBitmapList(Skin);
  Box->SetBitmapIndex(skin::CheckBox);
  Box->SetCaption("Fonts");
  vcltest::Pump();

  std::set<std::string> Captions;
  for (int32_t K = 0; K < WorkerTicks; ++K) Captions.insert(Format("T%4.4d", {K}));
  SetNowForTesting(EncodeTime(23, 59, 58, 0));
  TWorker Worker([&](int32_t K) {
    Gauge->SetProgress(K * 7 % 101);
    Digits[0]->SetValue(K * 37 % 10000);
    Label->SetCaption(Format("T%4.4d", {K}));
    LED->SetCurrentStep(K % 20);
    Slider->SetPosition(K * 13 % 101);
    Button->SetDown(K % 2 == 0);
    Scroll->SetLocator(K * 17 % 1000);
    Clock->UpdateTime();
  });

  // Whether every digit shows one whole cell and the label one whole caption.
  auto WholeFrames = [&](const mmwindows::TImage& I) {
    for (TMMBitmapLEDDigit* D : Digits) {
      bool Found = false;
      for (int32_t Cell = 0; Cell < 22 && !Found; ++Cell) {
        bool Same = true;
        for (int32_t Y = 0; Y < 21 && Same; ++Y)
          for (int32_t X = 0; X < 10 && Same; ++X)
            Same = At(I, D, X, Y) == skin::EntryPixel(Skin, skin::Digits, Cell % 11 * 10 + X, Cell / 11 * 21 + Y);
        Found = Same;
      }
      if (!Found) return false;
    }
    std::string Shown;
    for (int32_t C = 0; C < 5; ++C) {
      char Char = '?';
      for (const char* Try = "T0123456789 "; *Try && Char == '?'; ++Try) {
        const int32_t K = BitmapLabelCell(uint8_t(*Try));
        bool Same = true;
        for (int32_t Y = 0; Y < 11 && Same; ++Y)
          for (int32_t X = 0; X < 8 && Same; ++X)
            Same =
                At(I, Label, C * 8 + X, Y) == skin::EntryPixel(Skin, skin::LabelFont, K % 31 * 8 + X, K / 31 * 11 + Y);
        if (Same) Char = *Try;
      }
      Shown += Char;
    }
    return Shown == "     " || Captions.count(Shown) != 0;
  };

  int32_t Pass = 0, Pictures = 0;
  while (!Worker.Done()) {
    timertest::RunFor(30);
    switch (Pass++ % 6) {
      case 0: Form->Invalidate(); break;
      case 1:
        Scroll->SetBounds(4, 130, 200 + Pass % 100, 18);
        Gauge->SetBounds(4, 4, 180 + Pass % 20, 17);
        break;
      case 2: ReloadSkin(); break;
      case 3:
        Gauge->SetColor(Pass % 2 ? clBlack : clNavy);
        LED->SetLEDColor(Pass % 2 ? clLime : clYellow);
        Box->Font()->SetSize(8 + Pass % 4);
        break;
      case 4:
        Drag(Slider, 30, 8, 120, 8);
        Click(Button, 10, 10);
        Drag(Scroll, 100, 9, 160, 9);
        break;
      default: break;
    }
    mmwindows::TImage I = Picture();
    ++Pictures;
    EXPECT_TRUE(WholeFrames(I)) << "pass " << Pass;
  }
  Worker.Join();
  EXPECT_GT(Pictures, 20);
  // The clock shows the second the worker last set: midnight passed.
  EXPECT_LT(Clock->ShownTime(), 3600);
  Scroller->SetAutoScroll(false);
  Scrolling->SetAutoScroll(false);
  ASSERT_TRUE(DIBDrawingLock().TryEnter());
  DIBDrawingLock().Leave();
}

TEST_F(SkinThreads, ScrollersAndLabelsFreedWithTheirTicksPending) {
  using mmskinscene::Place;
  for (int32_t Round = 0; Round < 3; ++Round) {
    const mmwindows::TImage Before = Picture();
    auto* Scroller = Place<TMMScroller>(Form, 4, 160, 200, 60);
    Scroller->Text()->Add("Rudurerudo");
    Scroller->SetHorizStart(hpLeftLeft);
    Scroller->SetHorizEnd(hpRightRight);
    Scroller->SetScrollStepX(1);
    Scroller->SetScrollSpeed(25);
    Scroller->SetAutoScroll(true);
    auto* LED = Place<TMMLEDLABEL>(Form, 4, 50, 0, 0);
    LED->SetCaption("SCROLLING");
    LED->SetScrollSpeed(25);
    LED->SetAutoScroll(true);
    auto* Label = Place<TMMBitmapLabel>(Form, 4, 30, 0, 0);
    Label->SetBitmapList(Skin);
    Label->SetBitmapIndex(skin::LabelFont);
    Label->SetCaption("SCROLLING");
    Label->SetScrollSpeed(25);
    Label->SetAutoScroll(true);
    timertest::RunFor(100);
    // Ticks posted and timers due, none handled yet.
    Clock->Advance(60 + Round * 13);
    Scroller->Free();
    LED->Free();
    Label->Free();
    timertest::RunFor(200);
    // The ticks that were pending painted nothing of the freed controls.
    const mmwindows::TImage After = Picture();
    EXPECT_TRUE(After.Pixels == Before.Pixels) << "round " << Round;
  }
}

}  // namespace
