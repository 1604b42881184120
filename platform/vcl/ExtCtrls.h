#pragma once
// Panels: a windowed control with a bevelled frame, a border and a caption, whose
// aligned children stay inside the frame. Radio groups. A paint box that its owner draws.
// The non-visual timer of the main thread.
#include <vector>

#include "vcl/Controls.h"
#include "vcl/StdCtrls.h"
#include "win/Messages.h"

enum TPanelBevel : uint8_t { bvNone, bvLowered, bvRaised };
using TBevelWidth = int32_t;   // 1 and up
using TBorderWidth = int32_t;  // 0 and up

class TCustomPanel : public TCustomControl {
  MM_DECLARE_CLASS(TCustomPanel, TCustomControl)
 public:
  explicit TCustomPanel(TComponent* AOwner);

  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  TPanelBevel BevelInner() const { return FBevelInner; }
  void SetBevelInner(TPanelBevel Value);
  TPanelBevel BevelOuter() const { return FBevelOuter; }
  void SetBevelOuter(TPanelBevel Value);
  TBevelWidth BevelWidth() const { return FBevelWidth; }
  void SetBevelWidth(TBevelWidth Value);
  TBorderWidth BorderWidth() const { return FBorderWidth; }
  void SetBorderWidth(TBorderWidth Value);
  TBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TBorderStyle Value);
  bool FullRepaint() const { return FFullRepaint; }
  void SetFullRepaint(bool Value) { FFullRepaint = Value; }

 protected:
  void CreateParams(TCreateParams& Params) override;
  void AlignControls(TControl* AControl, TRect& Rect) override;
  void Paint() override;
  // The caption on one text line centred vertically in Rect, aligned by Alignment, in
  // the panel's font over a clear brush.
  void PaintCaption(TRect Rect);
  void WndProc(TMessage& Message) override;
  // Redraws and realigns after a change of the frame.
  void FrameChanged();

  TAlignment FAlignment = taCenter;
  TPanelBevel FBevelInner = bvNone;
  TPanelBevel FBevelOuter = bvRaised;
  TBevelWidth FBevelWidth = 1;
  TBorderWidth FBorderWidth = 0;
  TBorderStyle FBorderStyle = bsNone;
  bool FFullRepaint = true;
};

class TPanel : public TCustomPanel {
  MM_DECLARE_CLASS(TPanel, TCustomPanel)
 public:
  explicit TPanel(TComponent* AOwner) : TCustomPanel(AOwner) {}
};

// A group box with one radio button per line of Items, in Columns columns (filled
// top-down); ItemIndex is the checked one (-1: none). A click on a button sets ItemIndex
// and fires OnClick; setting ItemIndex in code fires nothing.
class TCustomRadioGroup : public TCustomGroupBox {
  MM_DECLARE_CLASS(TCustomRadioGroup, TCustomGroupBox)
 public:
  explicit TCustomRadioGroup(TComponent* AOwner);
  ~TCustomRadioGroup() override;

  TStrings* Items() const { return FItems; }
  void SetItems(TStrings* Value) { FItems->Assign(Value); }
  int32_t ItemIndex() const { return FItemIndex; }
  void SetItemIndex(int32_t Value);
  int32_t Columns() const { return FColumns; }
  void SetColumns(int32_t Value);
  int32_t ButtonCount() const { return int32_t(FButtons.size()); }
  TRadioButton* Buttons(int32_t Index) const { return FButtons[size_t(Index)]; }
  void WndProc(TMessage& Message) override;

 protected:
  void Resize() override;

 private:
  void ItemsChanged(TObject* Sender);
  void ButtonClick(TObject* Sender);
  void ArrangeButtons();

  TStringList* FItems;
  std::vector<TRadioButton*> FButtons;
  int32_t FItemIndex = -1;
  int32_t FColumns = 1;
  bool FUpdating = false;
};

class TRadioGroup : public TCustomRadioGroup {
  MM_DECLARE_CLASS(TRadioGroup, TCustomRadioGroup)
 public:
  explicit TRadioGroup(TComponent* AOwner) : TCustomRadioGroup(AOwner) {}
};

// A window-less area its owner paints (OnPaint) on its canvas.
class TPaintBox : public TGraphicControl {
  MM_DECLARE_CLASS(TPaintBox, TGraphicControl)
 public:
  explicit TPaintBox(TComponent* AOwner);

  TNotifyEvent OnPaint;

 protected:
  void Paint() override;
};

// A timer that fires OnTimer every Interval ms on the thread that made it (through a
// hidden window's WM_TIMER). It runs while Enabled, Interval > 0 and OnTimer is set.
class TTimer : public TComponent {
  MM_DECLARE_CLASS(TTimer, TComponent)
 public:
  explicit TTimer(TComponent* AOwner);
  ~TTimer() override;

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  uint32_t Interval() const { return FInterval; }
  void SetInterval(uint32_t Value);
  void SetOnTimer(const TNotifyEvent& Value);

  TNotifyEvent OnTimer;

 private:
  void UpdateTimer();
  void WndProc(TMessage& Message);

  bool FEnabled = true;
  uint32_t FInterval = 1000;
  HWND FWindowHandle = nullptr;
};
