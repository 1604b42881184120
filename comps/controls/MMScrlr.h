#pragma once
// The text scroller: a block of text lines moved across a DIB horizontally, vertically or
// both, over a background bitmap or colour. The shared 25 ms timer ticks on its own
// thread and posts one message at a time to a hidden window of the control; the step
// runs on the thread that made the control and draws the frame at once. Start and end
// positions are symbolic placements (hidden left, flush left, centred, flush right, hidden
// right, or a user value); events tell when a pass begins, after each step and when it
// ends, and the end event decides whether the pass starts again.
//
// Threads: everything but the timer's callback runs on the thread that made the control
// (the main thread). The callback reads only atomics (the control's existence, Enabled,
// destruction and the ready flag) and posts.
#include <atomic>
#include <cstdint>

#include "devices/MMDSound.h"
#include "visual/MMDIBCv.h"

enum TMMHorizPos { hpLeftLeft, hpLeftRight, hpCenter, hpRightLeft, hpRightRight, hpUser };
enum TMMVertPos { vpTopTop, vpTopBottom, vpCenter, vpBottomTop, vpBottomBottom, vpUser };

using TMMEndNotifyEvent = TDelegate<void(TObject* Sender, bool& Reset)>;
using TMMDrawBackGround = TDelegate<void(TObject* Sender, TMMDIBCanvas* DIB, TRect Rect)>;

// The message a tick posts to the hidden window.
inline constexpr UINT MM_SCROLLTICK = 0x8001;  // WM_APP + 1

class TMMCustomScroller : public TMMDIBGraphicControl {
  MM_DECLARE_CLASS(TMMCustomScroller, TMMDIBGraphicControl)
 public:
  explicit TMMCustomScroller(TComponent* AOwner);
  // Removes the timer client first, then the pending ticks, so none reaches a freed control.
  ~TMMCustomScroller() override;

  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  void DrawBackGround() override;
  void WndProc(TMessage& Message) override;

  TStringList* Text() const { return FText; }
  void SetText(TStrings* Value) { FText->Assign(Value); }
  bool AutoScroll() const { return FAutoScroll; }
  void SetAutoScroll(bool Value);
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value);
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  int32_t ScrollSpeed() const { return FScrollSpeed; }
  // Milliseconds per step: at least 25, a multiple of 25.
  void SetScrollSpeed(int32_t Value);
  int32_t ScrollStepX() const { return FScrollStep[0]; }
  void SetScrollStepX(int32_t Value) { SetScrollStep(0, Value); }
  int32_t ScrollStepY() const { return FScrollStep[1]; }
  void SetScrollStepY(int32_t Value) { SetScrollStep(1, Value); }
  void SetScrollStep(int32_t Axis, int32_t Value);
  int32_t ScrollPosX() const { return FScrollPos[0]; }
  void SetScrollPosX(int32_t Value) { SetScrollPos(0, Value); }
  int32_t ScrollPosY() const { return FScrollPos[1]; }
  void SetScrollPosY(int32_t Value) { SetScrollPos(1, Value); }
  // Clamped into the axis's start .. max(start, end).
  void SetScrollPos(int32_t Axis, int32_t Value);
  TMMHorizPos HorizStart() const { return FHorizStart; }
  void SetHorizStart(TMMHorizPos Value);
  TMMHorizPos HorizEnd() const { return FHorizEnd; }
  void SetHorizEnd(TMMHorizPos Value);
  TMMVertPos VertStart() const { return FVertStart; }
  void SetVertStart(TMMVertPos Value);
  TMMVertPos VertEnd() const { return FVertEnd; }
  void SetVertEnd(TMMVertPos Value);
  // The positions the placements give; setting one makes the axis's placement a user one.
  int32_t StartPosX() const { return GetStartPos(0); }
  void SetStartPosX(int32_t Value) { SetStartPos(0, Value); }
  int32_t StartPosY() const { return GetStartPos(1); }
  void SetStartPosY(int32_t Value) { SetStartPos(1, Value); }
  int32_t EndPosX() const { return GetEndPos(0); }
  void SetEndPosX(int32_t Value) { SetEndPos(0, Value); }
  int32_t EndPosY() const { return GetEndPos(1); }
  void SetEndPosY(int32_t Value) { SetEndPos(1, Value); }
  int32_t GetStartPos(int32_t Axis) const;
  void SetStartPos(int32_t Axis, int32_t Value);
  int32_t GetEndPos(int32_t Axis) const;
  void SetEndPos(int32_t Axis, int32_t Value);
  // Puts each axis at its starting position (the end for a negative step).
  void ResetPositions();
  int32_t TextWidth() const { return FTextWidth; }
  int32_t TextHeight() const { return FTextHeight; }
  // The hidden window the ticks are posted to (for tests).
  HWND NotifyWindow() const { return FNotifyWnd; }

  TNotifyEvent OnBeginX;
  TNotifyEvent OnBeginY;
  TMMEndNotifyEvent OnEndX;
  TMMEndNotifyEvent OnEndY;
  TNotifyEvent OnStep;
  TMMDrawBackGround OnDrawBackGround;

 protected:
  void Loaded() override;
  void BevelChanged() override;
  void Paint() override;
  virtual void ScrollBegin(int32_t Axis);
  // True when the pass starts again.
  virtual bool ScrollEnd(int32_t Axis);
  virtual void ScrollStep();
  virtual void DoScrollBegin(int32_t Axis);
  virtual bool DoScrollEnd(int32_t Axis);
  virtual void DoScrollStep();
  void Step();
  void DrawFrame(bool Full);

 private:
  static void TimerTick(TMMTimerClient* Client, void* Owner);
  void ScrollerWndProc(TMessage& Message);
  void TextChanged(TObject* Sender);
  void UpdateTextMetrics();
  void UpdateLayout();
  void AdjustSize();
  void DrawText();
  bool Loading() const { return FComponentState.Contains(csLoading); }

  HWND FNotifyWnd = nullptr;
  DWORD FLastStepTime = 0;
  bool FAutoScroll = false;
  bool FLoadedAutoScroll = false;
  TMMTimerClient* FTimerClient = nullptr;
  int32_t FScrollSpeed = 100;
  int32_t FScrollStep[2] = {0, 0};
  int32_t FUserStart[2] = {0, 0};
  int32_t FUserEnd[2] = {0, 0};
  TMMHorizPos FHorizStart = hpCenter;
  TMMHorizPos FHorizEnd = hpCenter;
  TMMVertPos FVertStart = vpCenter;
  TMMVertPos FVertEnd = vpCenter;
  TStringList* FText = nullptr;
  int32_t FTextHeight = 0;
  int32_t FTextWidth = 0;
  bool FAutoSize = true;
  int32_t FScrollPos[2] = {0, 0};
  TAlignment FAlignment = taCenter;
  TRect FInnerRect{};
  bool FStepping = false;
  // What the timer's thread reads.
  std::atomic<bool> FReady{true};
  std::atomic<bool> FDestroying{false};
};

class TMMScroller : public TMMCustomScroller {
  MM_DECLARE_CLASS(TMMScroller, TMMCustomScroller)
 public:
  explicit TMMScroller(TComponent* AOwner) : TMMCustomScroller(AOwner) {}
};
