#pragma once
// What the analysers and the oscilloscope share as controls: the display's own lock,
// the readout that follows the mouse while the left button is held (a box with a text
// drawn over the picture, the area under it saved and put back), and the column range
// chosen with the right button. Each display gives its text, its drawing area and the
// offset of the DIB in the control.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "MMDispUtl.h"
#include "core/MMObj.h"
#include "rtl/TypInfo.h"
#include "visual/MMDIBCv.h"

using TMMDisplaySelect = TDelegate<void(TObject* Sender, int32_t Min, int32_t Max)>;

class TMMDisplayControl : public TMMDIBGraphicControl, protected TMMColumnSelection::THost {
  MM_DECLARE_CLASS(TMMDisplayControl, TMMDIBGraphicControl)
 public:
  explicit TMMDisplayControl(TComponent* AOwner) : TMMDIBGraphicControl(AOwner) {}
  void WndProc(TMessage& Message) override;

  bool ShowInfo() const { return FShowInfo; }
  void SetShowInfo(bool Value) { FShowInfo = Value; }
  // A readout is shown: the display stands still.
  bool InfoMode() const { return FInfoMode.load(std::memory_order_relaxed); }
  bool Locked() const { return FLocked; }
  void SetLocked(bool Value) { FLocked = Value; }
  bool UseSelection() const { return FUseSelection; }
  void SetUseSelection(bool Value) { FUseSelection = Value; }

  // Stores a range (clamped, swapped, removed when empty); Redraw repaints on a change.
  void SetSelection(int32_t Start, int32_t End, bool Redraw);
  int32_t SelStart() const { return FSel.SelStart; }
  int32_t SelEnd() const { return FSel.SelEnd; }
  int32_t LocatorColumn() const { return FSel.Locator; }

  TMMDisplaySelect OnSelecting;
  TMMDisplaySelect OnSelectEnd;

 protected:
  // The readout's text at a client point inside the drawing area.
  virtual std::string InfoText(int32_t X, int32_t Y) const = 0;
  // The drawing area in client coordinates; the DIB has its size.
  virtual TRect InfoArea() const = 0;
  // What the DIB's left edge lies right of the area's: the scale beside it.
  virtual int32_t InfoScaleWidth() const = 0;
  // Whether the readout starts from the pixels now on the screen.
  virtual bool InfoFromScreen() const { return true; }
  // Drawn after each readout frame.
  virtual void AfterInfo() {}
  // Whether the display has a column range at all, and whether a right-button drag may
  // change it now.
  virtual bool Selects() const { return true; }
  virtual bool SelectionWanted() const { return Selects() && FUseSelection && !FLocked; }

  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void Selecting(int32_t Min, int32_t Max) override;
  void SelectEnd(int32_t Min, int32_t Max) override;
  // Ends a readout in progress as its button-up would, without holding the lock.
  void EndInfoNow();
  // ResetData's frame: the readout ended, Clear run under the lock, a repaint.
  template <typename F>
  void ResetWith(F&& Clear) {
    EndInfoNow();
    {
      std::lock_guard G(FLock);
      Clear();
    }
    RepaintNow();
  }
  // The display's layout after a change of the bevel, the size or the scales; run
  // under the lock before the bevel's own handling.
  virtual void LayoutDisplay() {}
  void BevelChanged() override;
  // The client area less the amplitude scales at both sides (32 pixels each) and the
  // scale below (40 pixels).
  TRect ClientLessScales(bool SideScales, bool BottomScale);
  // A repaint at once on the control's thread, else at the next paint.
  void RepaintNow();
  // The range on the DIB: filled with Colour (Invert: XORed with it), or framed by
  // dashed lines.
  void DrawSelection(TMMDIBCanvas* DIB, bool Filled, bool Invert, TColor Colour);
  // Moves what the window shows of the drawing area one pixel left, but for the bar
  // of BarWidth at its right edge.
  void ScrollAreaLeft(int32_t BarWidth);
  // Moves the picture one column left: on the window (Accelerate, as ScrollAreaLeft) or
  // in the DIB of Columns × Rows.
  void ShiftPictureLeft(TMMDIBCanvas* DIB, bool Accelerate, int32_t BarWidth, int32_t Columns, int32_t Rows);
  bool Designing() const { return FComponentState.Contains(csDesigning); }

  mutable std::recursive_mutex FLock;
  TMMColumnSelection FSel;

 private:
  void DrawInfo(int32_t X, int32_t Y);
  void EndInfo();

  bool FShowInfo = true;
  bool FLocked = false;
  bool FUseSelection = false;
  std::atomic<bool> FInfoMode{false};
  bool FSavedShowHint = false;
  TMMReadoutSave FSave;
};

// The PCM layout a display reads its blocks in, published alike by every display.
template <typename T>
void PublishPCMLayout(TPublisher<T>& P) {
  P.Enum("BitLength", &T::BitLength, &T::SetBitLength, {"b8Bit", "b16Bit"}, "TMMBits").Default(b8Bit);
  P.Enum("Channel", &T::Channel, &T::SetChannel, {"chBoth", "chLeft", "chRight"}, "TMMChannel").Default(chBoth);
  P.Enum("Mode", &T::Mode, &T::SetMode, {"mMono", "mStereo", "mMultiChannel"}, "TMMMode").Default(mMono);
}

// The readout and selection switches of a display control.
template <typename T>
void PublishReadoutSwitches(TPublisher<T>& P, bool Selection) {
  P.Boolean("ShowInfo", &T::ShowInfo, &T::SetShowInfo).Default(true);
  if (!Selection) return;
  P.Boolean("Locked", &T::Locked, &T::SetLocked).Default(false);
  P.Boolean("UseSelection", &T::UseSelection, &T::SetUseSelection).Default(false);
}

// The setters of the PCM layout (BitLength, Channel, Mode): each stores the value under
// the display's lock, sizes the block again (CalcBufferBytes) and then runs After.
#define MM_DISPLAY_PCM_SETTER(Class, Name, Field, Type, After) \
  void Class::Set##Name(Type Value) {                          \
    if (Value == Field) return;                                \
    std::lock_guard G(FLock);                                  \
    Field = Value;                                             \
    CalcBufferBytes();                                         \
    After;                                                     \
  }
#define MM_DISPLAY_PCM_SETTERS(Class, After)                          \
  MM_DISPLAY_PCM_SETTER(Class, BitLength, FBitLength, TMMBits, After) \
  MM_DISPLAY_PCM_SETTER(Class, Channel, FChannel, TMMChannel, After)  \
  MM_DISPLAY_PCM_SETTER(Class, Mode, FMode, TMMMode, After)
