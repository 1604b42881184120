#pragma once
// The common dialogs: the base of dialog components (TCommonDialog), the colour dialog
// (TColorDialog), the open and save dialogs (TOpenDialog, TSaveDialog) and the font
// dialog (TFontDialog) over the desktop's choosers.
#include <cstdint>
#include <string>

#include "rtl/Classes.h"
#include "rtl/Delegate.h"
#include "vcl/Graphics.h"
#include "win/Messages.h"

// A dialog component: Execute runs it modally. A descendant that shows a window of the
// platform and subclasses it (FHandle, FDefWndProc) has its messages come to WndProc:
// WM_DESTROY fires OnClose and WM_NCDESTROY forgets the window.
class TCommonDialog : public TComponent {
  MM_DECLARE_CLASS(TCommonDialog, TComponent)
 public:
  explicit TCommonDialog(TComponent* AOwner) : TComponent(AOwner) {}
  // True when the user confirmed the dialog.
  virtual bool Execute() = 0;
  // The dialog's window while it is open, else null.
  HWND Handle() const { return FHandle; }

  TNotifyEvent OnShow;
  TNotifyEvent OnClose;

 protected:
  virtual void DoShow();
  virtual void DoClose();
  virtual void WndProc(TMessage& Message);
  // The replaced window procedure's answer.
  void DefaultHandler(TMessage& Message);

  HWND FHandle = nullptr;
  WNDPROC FDefWndProc = nullptr;
};

enum TColorDialogOption { cdFullOpen, cdPreventFullOpen, cdShowHelp, cdSolidColor, cdAnyColor };
using TColorDialogOptions = TSet<TColorDialogOption>;

// The colour dialog. CustomColors holds the sixteen custom colours as lines "ColorA" ..
// "ColorP" = six hexadecimal digits of the colour's value ($00BBGGRR); a missing or
// unreadable line is white. After OK, Color is the choice and every line is written.
class TColorDialog : public TCommonDialog {
  MM_DECLARE_CLASS(TColorDialog, TCommonDialog)
 public:
  explicit TColorDialog(TComponent* AOwner);
  ~TColorDialog() override;
  bool Execute() override;

  TColor Color() const { return FColor; }
  void SetColor(TColor Value) { FColor = Value; }
  TStrings* CustomColors() const { return FCustomColors; }
  void SetCustomColors(TStrings* Value) { FCustomColors->Assign(Value); }
  TColorDialogOptions Options() const { return FOptions; }
  void SetOptions(TColorDialogOptions Value) { FOptions = Value; }

 private:
  TColor FColor = clBlack;
  TStrings* FCustomColors;
  TColorDialogOptions FOptions;
};

enum TOpenOption {
  ofReadOnly,
  ofOverwritePrompt,
  ofHideReadOnly,
  ofNoChangeDir,
  ofShowHelp,
  ofNoValidate,
  ofAllowMultiSelect,
  ofExtensionDifferent,
  ofPathMustExist,
  ofFileMustExist,
  ofCreatePrompt,
  ofShareAware,
  ofNoReadOnlyReturn,
  ofNoTestFileCreate
};
using TOpenOptions = TSet<TOpenOption>;

// The open dialog. Filter holds pairs "description|patterns|..." (patterns separated by
// ";"); FilterIndex counts from 1. After OK, FileName is the (first) chosen path, Files
// every chosen path, FilterIndex the filter in force, and ofExtensionDifferent in
// Options tells whether the name's extension differs from DefaultExt.
class TOpenDialog : public TCommonDialog {
  MM_DECLARE_CLASS(TOpenDialog, TCommonDialog)
 public:
  explicit TOpenDialog(TComponent* AOwner);
  ~TOpenDialog() override;
  bool Execute() override;

  std::string DefaultExt() const { return FDefaultExt; }
  void SetDefaultExt(const std::string& Value) { FDefaultExt = Value; }
  std::string FileName() const { return FFileName; }
  void SetFileName(const std::string& Value) { FFileName = Value; }
  TStrings* Files() const { return FFiles; }
  std::string Filter() const { return FFilter; }
  void SetFilter(const std::string& Value) { FFilter = Value; }
  int32_t FilterIndex() const { return FFilterIndex; }
  void SetFilterIndex(int32_t Value) { FFilterIndex = Value; }
  std::string InitialDir() const { return FInitialDir; }
  void SetInitialDir(const std::string& Value) { FInitialDir = Value; }
  TOpenOptions Options() const { return FOptions; }
  void SetOptions(TOpenOptions Value) { FOptions = Value; }
  std::string Title() const { return FTitle; }
  void SetTitle(const std::string& Value) { FTitle = Value; }

 protected:
  bool DoExecute(bool Save);

 private:
  std::string FDefaultExt;
  std::string FFileName;
  TStrings* FFiles;
  std::string FFilter;
  int32_t FFilterIndex = 1;
  std::string FInitialDir;
  TOpenOptions FOptions{ofHideReadOnly};
  std::string FTitle;
};

// The save dialog: the open dialog asking for a name to write.
class TSaveDialog : public TOpenDialog {
  MM_DECLARE_CLASS(TSaveDialog, TOpenDialog)
 public:
  explicit TSaveDialog(TComponent* AOwner) : TOpenDialog(AOwner) {}
  bool Execute() override;
};

enum TFontDialogOption {
  fdAnsiOnly,
  fdTrueTypeOnly,
  fdEffects,
  fdFixedPitchOnly,
  fdForceFontExist,
  fdNoFaceSel,
  fdNoOEMFonts,
  fdNoSimulations,
  fdNoSizeSel,
  fdNoStyleSel,
  fdNoVectorFonts,
  fdShowHelp,
  fdWysiwyg,
  fdLimitSize,
  fdScalableOnly,
  fdApplyButton
};
using TFontDialogOptions = TSet<TFontDialogOption>;

// The font dialog: starts at Font; after OK, Font is the choice (its colour too with
// fdEffects).
class TFontDialog : public TCommonDialog {
  MM_DECLARE_CLASS(TFontDialog, TCommonDialog)
 public:
  explicit TFontDialog(TComponent* AOwner);
  ~TFontDialog() override;
  bool Execute() override;

  TFont* Font() const { return FFont; }
  void SetFont(TFont* Value) { FFont->Assign(Value); }
  TFontDialogOptions Options() const { return FOptions; }
  void SetOptions(TFontDialogOptions Value) { FOptions = Value; }

 private:
  TFont* FFont;
  TFontDialogOptions FOptions{fdEffects};
};

// The input box: a small form with the prompt, an edit holding Value, and OK and
// Cancel. True on OK, with Value the edit's text; Value stays as it was on Cancel.
bool InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value);
