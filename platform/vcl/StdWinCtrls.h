#pragma once
// The library's controls over the standard window classes (part of the StdCtrls unit):
// edits over "Edit", combo boxes over "COMBOBOX", push buttons, check boxes and radio
// buttons over "BUTTON". Each subclasses its class (the class's procedure handles what
// the control leaves alone) and hears its window's notifications reflected (CN_COMMAND,
// CN_DRAWITEM, CN_MEASUREITEM). Their published properties go through the property
// stream. Main thread only.
#include <cstdint>
#include <string>

#include "rtl/Classes.h"
#include "vcl/Controls.h"
#include "vcl/StdCtrls.h"

// ---------------------------------------------------------------------------------
// Edits.

enum TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };

class TCustomEdit : public TWinControl {
  MM_DECLARE_CLASS(TCustomEdit, TWinControl)
 public:
  explicit TCustomEdit(TComponent* AOwner);

  bool AutoSelect() const { return FAutoSelect; }
  void SetAutoSelect(bool Value) { FAutoSelect = Value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  int32_t MaxLength() const { return FMaxLength; }
  void SetMaxLength(int32_t Value);
  TBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TBorderStyle Value);
  TEditCharCase CharCase() const { return FCharCase; }
  void SetCharCase(TEditCharCase Value);
  bool HideSelection() const { return FHideSelection; }
  void SetHideSelection(bool Value);
  // Shown for each character instead of it (0: the text itself); such a text is never
  // copied to the clipboard.
  char32_t PasswordChar() const { return FPasswordChar; }
  void SetPasswordChar(char32_t Value);
  // Characters, as the edit counts them.
  int32_t SelStart();
  void SetSelStart(int32_t Value);
  int32_t SelLength();
  void SetSelLength(int32_t Value);
  std::string SelText();
  void SetSelText(const std::string& Value);
  void SelectAll();
  void ClearSelection();
  void CopyToClipboard();
  void CutToClipboard();
  void PasteFromClipboard();
  void Clear() { SetText(""); }
  bool Modified();
  void SetModified(bool Value);

  TNotifyEvent OnChange;
  void WndProc(TMessage& Message) override;

 protected:
  void CreateParams(TCreateParams& Params) override;
  void CreateWnd() override;
  void DestroyWnd() override;
  std::string GetText() const override;
  virtual void Change();

  bool FAutoSelect = true;
  bool FReadOnly = false;
  int32_t FMaxLength = 0;
  TBorderStyle FBorderStyle = bsSingle;
  TEditCharCase FCharCase = ecNormal;
  bool FHideSelection = true;
  char32_t FPasswordChar = 0;
};

class TEdit : public TCustomEdit {
  MM_DECLARE_CLASS(TEdit, TCustomEdit)
 public:
  explicit TEdit(TComponent* AOwner) : TCustomEdit(AOwner) {}
};

// ---------------------------------------------------------------------------------
// Combo boxes.

enum TComboBoxStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };
// TOwnerDrawState and TDrawItemEvent: vcl/Controls.h.
using TMeasureItemEvent = TDelegate<void(TWinControl* Control, int32_t Index, int32_t& Height)>;

// The owner-draw state of a draw record's ODS_ flags.
TOwnerDrawState OwnerDrawState(UINT ItemState);

class TCustomComboBox;

// The items of a combo box: kept by the window while it exists (CB_ messages), by a
// string list meanwhile.
class TComboBoxStrings : public TStrings {
  MM_DECLARE_CLASS(TComboBoxStrings, TStrings)
 public:
  explicit TComboBoxStrings(TCustomComboBox* Owner) : FOwner(Owner) {}
  ~TComboBoxStrings() override;
  int32_t Add(const std::string& S) override;
  void Clear() override;
  void Delete(int32_t Index) override;
  void Insert(int32_t Index, const std::string& S) override;

 protected:
  std::string Get(int32_t Index) override;
  int32_t GetCount() override;
  TObject* GetObject(int32_t Index) override;
  void PutObject(int32_t Index, TObject* AObject) override;
  void SetUpdateState(bool Updating) override;

 private:
  friend class TCustomComboBox;
  TCustomComboBox* FOwner;
  TStringList* FSaved = nullptr;  // while there is no window
  TStringList* Saved();
};

class TCustomComboBox : public TWinControl {
  MM_DECLARE_CLASS(TCustomComboBox, TWinControl)
 public:
  explicit TCustomComboBox(TComponent* AOwner);
  ~TCustomComboBox() override;

  TComboBoxStyle Style() const { return FStyle; }
  void SetStyle(TComboBoxStyle Value);
  TStrings* Items() const { return FItems; }
  void SetItems(TStrings* Value) { FItems->Assign(Value); }
  int32_t ItemIndex();
  void SetItemIndex(int32_t Value);
  bool Sorted() const { return FSorted; }
  void SetSorted(bool Value);
  bool DroppedDown();
  void SetDroppedDown(bool Value);
  int32_t ItemHeight() const { return FItemHeight; }
  void SetItemHeight(int32_t Value);
  int32_t DropDownCount() const { return FDropDownCount; }
  void SetDropDownCount(int32_t Value) { FDropDownCount = Value; }
  int32_t MaxLength() const { return FMaxLength; }
  void SetMaxLength(int32_t Value);
  // The canvas owner drawing paints on (the draw record's device context).
  TCanvas* Canvas() const { return FCanvas; }

  TNotifyEvent OnChange;
  TNotifyEvent OnDropDown;
  TDrawItemEvent OnDrawItem;
  TMeasureItemEvent OnMeasureItem;
  void WndProc(TMessage& Message) override;

 protected:
  void CreateParams(TCreateParams& Params) override;
  void CreateWnd() override;
  void DestroyWnd() override;
  std::string GetText() const override;
  virtual void Change();
  // OnDrawItem, else the item's text on the canvas's brush.
  virtual void DrawItem(int32_t Index, TRect Rect, TOwnerDrawState State);
  virtual void MeasureItem(int32_t Index, int32_t& Height);

  TComboBoxStyle FStyle = csDropDown;
  TComboBoxStrings* FItems = nullptr;
  bool FSorted = false;
  int32_t FItemHeight = 16;
  int32_t FDropDownCount = 8;
  int32_t FMaxLength = 0;
  int32_t FSavedIndex = -1;  // while there is no window
  TCanvas* FCanvas = nullptr;

  friend class TComboBoxStrings;
};

class TComboBox : public TCustomComboBox {
  MM_DECLARE_CLASS(TComboBox, TCustomComboBox)
 public:
  explicit TComboBox(TComponent* AOwner) : TCustomComboBox(AOwner) {}
};

// ---------------------------------------------------------------------------------
// Buttons.

class TButtonControl : public TWinControl {
  MM_DECLARE_CLASS(TButtonControl, TWinControl)
 public:
  explicit TButtonControl(TComponent* AOwner);
  virtual bool Checked() { return false; }
  virtual void SetChecked(bool) {}

 protected:
  void CreateWnd() override;
};

class TButton : public TButtonControl {
  MM_DECLARE_CLASS(TButton, TButtonControl)
 public:
  explicit TButton(TComponent* AOwner);
  bool Default() const { return FDefault; }
  void SetDefault(bool Value);
  bool Cancel() const { return FCancel; }
  void SetCancel(bool Value) { FCancel = Value; }
  int32_t ModalResult() const { return FModalResult; }
  void SetModalResult(int32_t Value) { FModalResult = Value; }
  // The click: the form takes the button's modal result, then OnClick.
  void Click() override;
  void WndProc(TMessage& Message) override;

 protected:
  void CreateParams(TCreateParams& Params) override;

  bool FDefault = false;
  bool FCancel = false;
  int32_t FModalResult = 0;
};

class TCustomCheckBox : public TButtonControl {
  MM_DECLARE_CLASS(TCustomCheckBox, TButtonControl)
 public:
  explicit TCustomCheckBox(TComponent* AOwner);
  bool Checked() override { return State() == cbChecked; }
  void SetChecked(bool Value) override { SetState(Value ? cbChecked : cbUnchecked); }
  TCheckBoxState State();
  void SetState(TCheckBoxState Value);
  bool AllowGrayed() const { return FAllowGrayed; }
  void SetAllowGrayed(bool Value);
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  void WndProc(TMessage& Message) override;

 protected:
  void CreateParams(TCreateParams& Params) override;
  void CreateWnd() override;
  void DestroyWnd() override;

  TCheckBoxState FState = cbUnchecked;
  bool FAllowGrayed = false;
  TAlignment FAlignment = taRightJustify;
};

class TCheckBox : public TCustomCheckBox {
  MM_DECLARE_CLASS(TCheckBox, TCustomCheckBox)
 public:
  explicit TCheckBox(TComponent* AOwner) : TCustomCheckBox(AOwner) {}
};

class TRadioButton : public TButtonControl {
  MM_DECLARE_CLASS(TRadioButton, TButtonControl)
 public:
  explicit TRadioButton(TComponent* AOwner);
  bool Checked() override;
  void SetChecked(bool Value) override;
  void WndProc(TMessage& Message) override;

 protected:
  void CreateParams(TCreateParams& Params) override;
  void CreateWnd() override;
  void DestroyWnd() override;

  bool FChecked = false;
};
