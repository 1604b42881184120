#pragma once
// The library's list box over the standard "LISTBOX" class (part of the StdCtrls unit):
// strings, or items the owner draws at a fixed height. The items are kept in a string
// list; the window gets them again whenever the list changes. Main thread only.
#include <cstdint>

#include "rtl/Classes.h"
#include "vcl/Controls.h"
#include "vcl/StdWinCtrls.h"

// lbOwnerDrawVariable serves list boxes that measure each item (the owner-drawn list
// box of the component set); TListBox takes it as lbStandard.
enum TListBoxStyle { lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable };

class TCustomListBox : public TWinControl {
  MM_DECLARE_CLASS(TCustomListBox, TWinControl)
 public:
  explicit TCustomListBox(TComponent* AOwner);
  ~TCustomListBox() override;

  TStrings* Items() const { return FItems; }
  void SetItems(TStrings* Value) { FItems->Assign(Value); }
  TListBoxStyle Style() const { return FStyle; }
  void SetStyle(TListBoxStyle Value);
  int32_t ItemHeight() const { return FItemHeight; }
  void SetItemHeight(int32_t Value);
  int32_t ItemIndex();
  void SetItemIndex(int32_t Value);
  // The item under a point of the client area; outside the items -1, or the item count
  // when Existing is false.
  int32_t ItemAtPos(TPoint Pos, bool Existing);
  TRect ItemRect(int32_t Index);
  // The canvas owner drawing paints on (the draw record's device context).
  TCanvas* Canvas() const { return FCanvas; }

  TDrawItemEvent OnDrawItem;
  void WndProc(TMessage& Message) override;

 protected:
  void CreateParams(TCreateParams& Params) override;
  void CreateWnd() override;
  void DestroyWnd() override;
  // OnDrawItem, else the item's text on the canvas's brush.
  virtual void DrawItem(int32_t Index, TRect Rect, TOwnerDrawState State);
  // The items changed: the window gets them again.
  virtual void ItemsChanged(TObject* Sender);

 private:
  void FillWindow();

  TStringList* FItems = nullptr;
  TListBoxStyle FStyle = lbStandard;
  int32_t FItemHeight = 16;
  int32_t FSavedIndex = -1;  // while there is no window
  TCanvas* FCanvas = nullptr;
};

class TListBox : public TCustomListBox {
  MM_DECLARE_CLASS(TListBox, TCustomListBox)
 public:
  explicit TListBox(TComponent* AOwner) : TCustomListBox(AOwner) {}
};
