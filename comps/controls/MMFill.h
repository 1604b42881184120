#pragma once
// The bitmap-filled panel: the skinned container of the main window and the dialogs. Its
// background is an entry of a bitmap list tiled over the client area, the plain colour,
// or what an OnFillPanel handler paints; the bevel and the caption are drawn over it. It
// watches its list, so that a skin reloaded in place repaints it with the same index.
//
// Threads: the GUI thread; the list's entry is drawn under its canvas lock, which the
// list's in-place reload also takes.
#include <cstdint>

#include "MMPanel.h"
#include "visual/MMBmpLst.h"

using TMMFillPanel = TDelegate<void(TObject* Sender, TCanvas* Canvas, TRect R)>;

class TMMPanelFill : public TMMPanel {
  MM_DECLARE_CLASS(TMMPanelFill, TMMPanel)
 public:
  explicit TMMPanelFill(TComponent* AOwner);
  ~TMMPanelFill() override;

  TMMBitmapList* BitmapList() const { return FBitmapList; }
  void SetBitmapList(TMMBitmapList* Value);
  int32_t BitmapIndex() const { return FBitmapIndex; }
  // Values below -1 are stored as -1.
  void SetBitmapIndex(int32_t Value);
  int32_t BitmapBackIndex() const { return FBitmapBackIndex; }
  void SetBitmapBackIndex(int32_t Value);
  // The inverse of the base panel's border fill: True leaves the bevel's border area to
  // the fill, False paints it in the bevel's border colour.
  bool FillBevel() const { return !TMMCustomPanel::FillBevel(); }
  void SetFillBevel(bool Value) { TMMCustomPanel::SetFillBevel(!Value); }

  bool HasBitmap() const;
  // The list's entry at BitmapIndex, or nil.
  TBitmap* GetBitmap() const;

  TMMFillPanel OnFillPanel;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void Paint() override;

 private:
  void BitmapListChanged(TObject* Sender, void* Data);
  // The fill paints the whole inner area itself: the panel's own background stays off.
  void NoBackground(TObject*, TCanvas*, const TRect&) {}

  int32_t FBitmapIndex = -1;
  int32_t FBitmapBackIndex = -1;
  TMMBitmapList* FBitmapList = nullptr;
  TMMObserver* FObserver = nullptr;
};
