#pragma once
// A drop-down list whose items the user ticks: a read-only edit shows the ticked items
// joined by ",", the button beside it opens a borderless window with a check list box.
// The list export window chooses its shown columns with it.
#include <cstdint>
#include <string>

#include "rtl/Classes.h"
#include "vcl/Buttons.h"
#include "vcl/CheckLst.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/StdWinCtrls.h"

enum TCHBQuoteStyle : int32_t { qsNone, qsSingle, qsDouble };

// The longest text the edit holds.
inline constexpr int32_t CheckComboMaxText = 255;

// The edit's text after ticking Item: Item alone when Text is empty, Text unchanged when
// Item already is one of its entries, else Text + "," + Item. Fits is false (and Text
// comes back unchanged) when the result would reach 256 characters.
std::string CheckComboAddText(const std::string& Text, const std::string& Item, bool& Fits);
// The edit's text after unticking Item: its own entry cut out with the "," behind it, a
// "," left at the end dropped. Entries that merely hold Item's text stay.
std::string CheckComboRemoveText(const std::string& Text, const std::string& Item);

class TCheckedComboBox : public TCustomPanel {
  MM_DECLARE_CLASS(TCheckedComboBox, TCustomPanel)
 public:
  explicit TCheckedComboBox(TComponent* AOwner);
  ~TCheckedComboBox() override;

  TStrings* Items() const { return FItems; }
  void SetItems(TStrings* Value) { FItems->Assign(Value); }
  const std::string& CapSelectAll() const { return FCapSelectAll; }
  void SetCapSelectAll(const std::string& Value) { FCapSelectAll = Value; }
  const std::string& CapDeSelectAll() const { return FCapDeSelectAll; }
  void SetCapDeSelectAll(const std::string& Value) { FCapDeSelectAll = Value; }
  TColor NotFocusColor() const { return FNotFocusColor; }
  bool Sorted() const { return FItems->Sorted(); }
  void SetSorted(bool Value) { FItems->SetSorted(Value); }
  TCHBQuoteStyle QuoteStyle() const { return FQuoteStyle; }
  void SetQuoteStyle(TCHBQuoteStyle Value) { FQuoteStyle = Value; }
  int32_t Columns() const { return FColumns; }
  void SetColumns(int32_t Value) { FColumns = Value; }
  int32_t DropDownLines() const { return FDropDownLines; }
  // Only 6 to 12 are taken.
  void SetDropDownLines(int32_t Value);

  // The ticked items as the edit shows them.
  std::string Text() const;
  // False for an index at or beyond the item count.
  bool Checked(int32_t Index) const;
  void SetChecked(int32_t Index, bool Value);

  void DropDown();
  void CloseUp();
  void ItemClicked();
  bool DroppedDown() const;
  void AdjustHeight();
  void SetEnabled(bool Value) override;

  TNotifyEvent OnChange;

  TEdit* FEdit = nullptr;
  TSpeedButton* FButton = nullptr;
  TForm* FDropDownForm = nullptr;
  TCheckListBox* FListBox = nullptr;

 protected:
  void Resize() override;
  void CreateWnd() override;
  void WndProc(TMessage& Message) override;

 private:
  void ItemsChanged(TObject* Sender);
  void ButtonClick(TObject* Sender);
  void ListBoxClickCheck(TObject* Sender);
  void DropDownDeactivate(TObject* Sender);
  void ListBoxKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
  void EditEnter(TObject* Sender);
  void EditExit(TObject* Sender);
  void LayoutParts();
  // Adds Item to the edit's text; false (with the message) when there is no room.
  bool AddItemText(const std::string& Item);
  void RemoveItemText(const std::string& Item);
  void Changed() override;

  TStringList* FItems;
  std::string FCapSelectAll = "&Select All";
  std::string FCapDeSelectAll = "&DeSelect All";
  TColor FNotFocusColor = clWhite;
  TCHBQuoteStyle FQuoteStyle = qsNone;
  int32_t FColumns = 0;
  int32_t FDropDownLines = 6;
};
