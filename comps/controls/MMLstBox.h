#pragma once
// The list control of the title lists. It keeps its strings itself and tells its window
// only how many items there are (the no-data style: every visible item is drawn by the
// control), so a list of thousands of titles is filled with one count message. On top
// of a plain list box: selection, focus and disabled colours, three highlight items with
// their own font colours (the title now playing), a background event for the area
// without items, files dropped from the desktop, a veto over mouse presses, focus and
// list-change events, and wheel events in steps of 120 units.
//
// Where the control library Farrowin is loaded (the 9x family) the window is of its class
// "MMLISTBOX" and every list-box message the control sends carries 2048 more; otherwise
// the system's "LISTBOX" with the standard numbers.
//
// Threads: SetHighLightIndex, the highlight font colours and SetTopIndex may be called
// from any thread (the player's timer): they take the control's state lock, and their
// messages reach the window's thread as SendMessage does. Everything else runs on the
// GUI thread.
#include <array>
#include <cstdint>
#include <string>

#include "MMListUtl.h"
#include "rtl/Classes.h"
#include "rtl/Delegate.h"
#include "vcl/Controls.h"
#include "vcl/Graphics.h"
#include "vcl/ListBoxes.h"
#include "vcl/StdWinCtrls.h"

class TMMListBox;

enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

namespace MMLstBox {
// Paints the area of the list without items (the scroller's event of that name also
// hands a DIB).
using TMMDrawBackGround = TDelegate<void(TObject* Sender, TRect Rect)>;
}  // namespace MMLstBox

// Sees, and may change, the window's draw record before each item is drawn.
using TMMMeasureListItemEvent = TDelegate<void(TObject* Sender, DRAWITEMSTRUCT* DrawItemStruct)>;
using TMMAllowMouse = TDelegate<void(TObject* Sender, TMouseButton Button, int32_t X, int32_t Y, bool& AllowMouse)>;

// The list box's strings. Additions reach the window as add and insert messages, except
// while AddStrings runs: then the window hears the new count once at the end.
class TMMListBoxStrings : public TStringList {
  MM_DECLARE_CLASS(TMMListBoxStrings, TStringList)
 public:
  explicit TMMListBoxStrings(TMMListBox* AListBox) : FListBox(AListBox) {}

  int32_t AddObject(const std::string& S, TObject* AObject) override;
  void AddStrings(TStrings* Strings) override;
  void Clear() override;
  void Delete(int32_t Index) override;
  void Insert(int32_t Index, const std::string& S) override;
  void InsertObject(int32_t Index, const std::string& S, TObject* AObject);
  TMMListBox* ListBox() const { return FListBox; }
  bool Updating() const { return FUpdating; }

 protected:
  void Put(int32_t Index, const std::string& S) override;
  void PutObject(int32_t Index, TObject* AObject) override;
  void SetUpdateState(bool Updating) override;

 private:
  // A refused add or insert: the string list keeps the string.
  void Inserted(LRESULT Result);
  // Tells the window the count; a window that keeps its own items hears them all.
  void SendCount();

  TMMListBox* FListBox;
  bool FBulk = false;
  int32_t FOldCount = -1;
  bool FUpdating = false;

  friend class TMMListBox;
};

class TMMListBox : public TWinControl {
  MM_DECLARE_CLASS(TMMListBox, TWinControl)
 public:
  explicit TMMListBox(TComponent* AOwner);
  ~TMMListBox() override;

  TMMListBoxStrings* Items() const { return FItems; }
  void SetItems(TStrings* Value) { FItems->Assign(Value); }
  void Clear() { FItems->Clear(); }
  int32_t ItemIndex();
  void SetItemIndex(int32_t Value);
  int32_t SelCount();
  // Index -1 stands for every item when set.
  bool Selected(int32_t Index);
  void SetSelected(int32_t Index, bool Value);
  int32_t TopIndex();
  void SetTopIndex(int32_t Value);
  // The selected indexes (MultiSelect), else the current item if any; owned by the list box.
  TList* SelectedItems();
  // The item at a client point: with Existing False a point below the items gives Count;
  // -1 when there is none.
  int32_t ItemAtPos(TPoint Pos, bool Existing);
  // Count gives the rectangle just below the last item; beyond, the empty rectangle.
  TRect ItemRect(int32_t Index);
  TCanvas* Canvas() const { return FCanvas; }
  // 0 or 2048: added to the list-box messages sent to the window.
  int32_t MessageBase() const { return FMessageBase; }
  // Wheel turns not yet made into steps.
  int32_t WheelAccumulator() const { return FWheelAccumulator; }
  // LB_RESETCONTENT and LB_DELETESTRING (the strings send them).
  virtual void ResetContent();
  virtual void DeleteString(int32_t Index);

  // The three highlight items (Which 0..2; -1 none); the old and new rows are repainted.
  int32_t HighLightIndex(int32_t Which) const;
  void SetHighLightIndex(int32_t Which, int32_t Index);

  int32_t Tag2() const { return FTag2; }
  void SetTag2(int32_t Value) { FTag2 = Value; }
  TBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TBorderStyle Value) { SetRecreating(FBorderStyle, Value); }
  int32_t Columns() const { return FColumns; }
  void SetColumns(int32_t Value);
  bool ExtendedSelect() const { return FExtendedSelect; }
  void SetExtendedSelect(bool Value) { SetRecreating(FExtendedSelect, Value); }
  bool IntegralHeight() const { return FIntegralHeight; }
  void SetIntegralHeight(bool Value) { SetRecreating(FIntegralHeight, Value); }
  int32_t ItemHeight();
  void SetItemHeight(int32_t Value);
  bool MultiSelect() const { return FMultiSelect; }
  void SetMultiSelect(bool Value) { SetRecreating(FMultiSelect, Value); }
  // Only the window's sort style: the strings keep the order they are given.
  bool Sorted() const { return FSorted; }
  void SetSorted(bool Value) { SetRecreating(FSorted, Value); }
  TListBoxStyle Style() const { return FStyle; }
  void SetStyle(TListBoxStyle Value) { SetRecreating(FStyle, Value); }
  // Dialog units.
  int32_t TabWidth() const { return FTabWidth; }
  void SetTabWidth(int32_t Value);
  TScrollStyle ScrollBars() const { return FScrollBars; }
  void SetScrollBars(TScrollStyle Value) { SetRecreating(FScrollBars, Value); }
  bool Ctl3D() const { return FCtl3D; }
  void SetCtl3D(bool Value);
  bool ParentCtl3D() const { return FParentCtl3D; }
  void SetParentCtl3D(bool Value) { FParentCtl3D = Value; }
  bool FocusRect() const { return FFocusRect; }
  void SetFocusRect(bool Value);
  // Focus, selected, selected font and disabled colours: indexes 0..3.
  TColor Colors(int32_t Index) const;
  void SetColors(int32_t Index, TColor Value);
  TColor FocusColor() const { return Colors(0); }
  void SetFocusColor(TColor Value) { SetColors(0, Value); }
  TColor SelectedColor() const { return Colors(1); }
  void SetSelectedColor(TColor Value) { SetColors(1, Value); }
  TColor SelectedFontColor() const { return Colors(2); }
  void SetSelectedFontColor(TColor Value) { SetColors(2, Value); }
  TColor DisabledColor() const { return Colors(3); }
  void SetDisabledColor(TColor Value) { SetColors(3, Value); }
  // The font colours of highlight items 1, 2, 3: indexes 0..2.
  TColor HighLightFontColors(int32_t Index) const;
  void SetHighLightFontColors(int32_t Index, TColor Value);
  TColor HighLightFontColor() const { return HighLightFontColors(0); }
  void SetHighLightFontColor(TColor Value) { SetHighLightFontColors(0, Value); }
  TColor HighLight2FontColor() const { return HighLightFontColors(1); }
  void SetHighLight2FontColor(TColor Value) { SetHighLightFontColors(1, Value); }
  TColor HighLight3FontColor() const { return HighLightFontColors(2); }
  void SetHighLight3FontColor(TColor Value) { SetHighLightFontColors(2, Value); }
  // The window accepts files dropped from the desktop.
  bool DragAccept() const { return FDragAccept; }
  void SetDragAccept(bool Value);

  TNotifyEvent OnFocusChanged;
  TDrawItemEvent OnDrawItem;
  MMLstBox::TMMDrawBackGround OnDrawBackGround;
  TMeasureItemEvent OnMeasureItem;
  TNotifyEvent OnStartDrop;
  TNotifyEvent OnStopDrop;
  TMMFileDropEvent OnFileDrop;
  TMMMeasureListItemEvent OnMeasureListItem;
  TMMAllowMouse OnAllowMouse;
  // The strings changed, or are about to (Sender: the list box).
  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

  void WndProc(TMessage& Message) override;

 protected:
  virtual void DrawItem(int32_t Index, TRect Rect, TOwnerDrawState State);
  virtual void MeasureItem(int32_t Index, int32_t& Height);
  // Hands a wheel turn to the control itself as CM_MOUSEWHEEL; its answer.
  virtual LRESULT DoMouseWheelMsg(TShiftState Shift, int32_t WheelDelta, LPARAM Pos);
  // OnDrawBackGround; false when there is none (the caller fills).
  virtual bool DrawBackGround(TRect Rect);
  virtual void DoFocusChanged();
  void CreateParams(TCreateParams& Params) override;
  void CreateWnd() override;
  void DestroyWnd() override;
  void DragCanceled() override;

 private:
  template <typename T>
  void SetRecreating(T& Field, T Value) {
    if (Field == Value) return;
    Field = Value;
    RecreateWnd();
  }
  LRESULT Send(UINT Msg, WPARAM W, LPARAM L);
  void StringsChange(TObject*);
  void StringsChanging(TObject*);
  void SetColumnWidth();
  void RepaintItem(int32_t Index);
  bool AllowMouse(TMessage& Message);
  void LButtonDown(TMessage& Message);
  void PassOn(TMessage& Message);
  void DrawItemMessage(DRAWITEMSTRUCT& Item);

  TMMListBoxStrings* FItems = nullptr;
  TControlCanvas* FCanvas = nullptr;
  TBrush* FBrush = nullptr;
  TList* FSelectedItems = nullptr;
  int32_t FMessageBase = 0;
  std::array<int32_t, 3> FHighLight{-1, -1, -1};
  bool FHighLightRepaint = false;
  TStringList* FSaveItems = nullptr;
  int32_t FSaveTopIndex = 0;
  int32_t FSaveItemIndex = -1;

  int32_t FTag2 = 0;
  TBorderStyle FBorderStyle = bsSingle;
  int32_t FColumns = 0;
  bool FExtendedSelect = true;
  bool FIntegralHeight = false;
  int32_t FItemHeight = 16;
  bool FMultiSelect = false;
  bool FSorted = false;
  TListBoxStyle FStyle = lbStandard;
  int32_t FTabWidth = 0;
  TScrollStyle FScrollBars = ssBoth;
  bool FCtl3D = true;
  bool FParentCtl3D = true;
  bool FFocusRect = true;
  std::array<TColor, 4> FColors{clGray, clHighlight, clHighlightText, clGray};
  std::array<TColor, 3> FHighLightFontColors{clHighlightText, clHighlightText, clHighlightText};
  bool FDragAccept = false;
};
