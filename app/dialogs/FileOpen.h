#pragma once
// The skinned file dialogs: the components callers create and execute (TMMPTOpenDlg,
// TMMPTSaveDlg) and the window behind them (TMMPTFrmOpenDlg), drawn from the skin's
// "open.bml". The components keep the user's favourite folders under the settings key +
// "\Favorites".
//
// Paths are native: CombinePath joins with "/", and names typed in Windows form ("D:",
// "D:\x", "\x") resolve through the drive map.
//
// Threads: the main thread.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vcl/Forms.h"
#include "vcl/ImgList.h"
#include "vcl/Menus.h"
#include "vcl/PTShell.h"
#include "vcl/StdCtrls.h"
#include "vcl/StdWinCtrls.h"

class TMMBitmapList;
class TMMBitmapListImage;
class TMMBitmapButton;
class TMMLabelEx;

enum TMMPTOpenOption {
  ptofAllowMultiselect,
  ptofCreatePrompt,
  ptofExtensionDifferent,
  ptofFileMustExist,
  ptofHideReadOnly,
  ptofNoChangeDir,
  ptofNoDereferenceLinks,
  ptofNoReadOnlyReturn,
  ptofNoTestFileCreate,
  ptofNoValidate,
  ptofOverwritePrompt,
  ptofReadOnly,
  ptofPathMustExist,
  ptofShareAware,
  ptofShowHelp,
  ptofAllowTree,
  ptofShowTree,
  ptofShowHints,
  ptofHideFoldersInListWhenTreeVisible,
  ptofOleDrag,
  ptofOleDrop,
  ptofShowHidden
};
using TMMPTOpenOptions = TSet<TMMPTOpenOption>;
inline constexpr uint32_t DefaultMMPTOpenOptions = 3833872;

using THelpContext = int32_t;
using THelpEvent = TDelegate<bool(uint16_t Command, int32_t Data, bool& CallHelp)>;

// The names of a typed text: quoted names to the next double quote, unquoted ones to the
// next double quote (blanks included), each with trailing blanks and control characters
// removed, empty ones dropped.
std::vector<std::string> ParseQuotedNames(const std::string& Text);
// A name typed in the folder Base, as a full native path ("" for an empty name).
std::string CombinePath(const std::string& Base, const std::string& Name);
// Whether a typed text may name files: no "<", ">" or "|", and no doubled "/" after the
// first two characters.
bool IsValidFileName(const std::string& Text);
// Whether ".ext" (with its dot) is a registered file type: a key of that name under
// HKEY_CLASSES_ROOT, or a glob the system's MIME database knows.
bool IsRegisteredFileType(const std::string& Ext);
// The default-extension rule on a single typed name. With DefaultExt: no extension gets
// "." + DefaultExt, a registered one is kept (ExtensionDifferent set), any other is
// replaced. Without: a typed extension is kept (ExtensionDifferent set); a name without
// one gets the pattern's extension unless that holds a wildcard.
std::string ApplyDefaultExt(const std::string& Path, const std::string& DefaultExt, const std::string& Pattern,
                            bool& ExtensionDifferent);

class TMMPTFileDlg;

// The window of one execution.
class TMMPTFrmOpenDlg : public TForm {
  MM_DECLARE_CLASS(TMMPTFrmOpenDlg, TForm)
 public:
  explicit TMMPTFrmOpenDlg(TComponent* AOwner);
  ~TMMPTFrmOpenDlg() override;

  TMMBitmapList* openBMPList = nullptr;
  TMMBitmapListImage* imgBackground = nullptr;
  TMMBitmapListImage* imgTitleBar = nullptr;
  TMMBitmapButton* btnClose = nullptr;
  TMMBitmapButton* btnUp = nullptr;
  TMMBitmapButton* btnNewFolder = nullptr;
  TMMBitmapButton* btnList = nullptr;
  TMMBitmapButton* btnDetails = nullptr;
  TMMBitmapButton* btnOK = nullptr;
  TMMBitmapButton* btnCancel = nullptr;
  TMMBitmapButton* btnAddFavorite = nullptr;
  TMMLabelEx* lblLookIn = nullptr;
  TMMLabelEx* lblFileName = nullptr;
  TMMLabelEx* lblFileType = nullptr;
  TMMLabelEx* lblFavorites = nullptr;
  TPTShellCombo* PTShellCombo1 = nullptr;
  TPTShellList* PTShellList1 = nullptr;
  TEdit* FileNameEdit = nullptr;
  TPTCombobox* FileTypesCbx = nullptr;
  TPTCombobox* FavoritesCbx = nullptr;
  TPopupMenu* FavoritesPopup = nullptr;
  TMenuItem* miClear = nullptr;
  TMenuItem* miShowFullPath = nullptr;
  TImageList* CheckImages = nullptr;

  TMMPTFileDlg* Dialog = nullptr;
  TNotifyEvent OnFormShow, OnFormClose, OnTypeChanged, OnFolderChanged, OnSelectionChanged;
  THelpEvent OnHelp;

  // Message boxes with the window's caption; replaced by tests. Answers IDOK, IDYES, IDNO.
  std::function<int32_t(const std::string& Text, UINT Type)> MessageHook;

  void SetFileName(const std::string& Value);
  std::string GetFileName();
  const std::vector<std::string>& Results() const { return FResults; }
  int32_t FilterIndex();
  void SetFilterIndex(int32_t Value);
  void SetFilter(const std::string& Value);
  // The pattern of a 1-based file type, "" when there is none.
  std::string FilterPattern(int32_t Index) const;
  TMMPTOpenOptions Options() const { return FOptions; }
  void SetOptions(TMMPTOpenOptions Value);
  void SetInitialDir(const std::string& Value) { FInitialDir = Value; }
  void SetDefaultExt(const std::string& Value) { FDefaultExt = Value; }
  bool ShowFullPath() const { return FShowFullPath; }
  void SetShowFullPath(bool Value);
  void SetFavorites(const std::vector<std::string>& Value);
  std::vector<std::string> Favorites() const { return FFavorites; }
  std::string Folder() const { return PTShellList1->Folder(); }
  const std::string& FileMask() const { return FFileMask; }
  void SetFileMask(const std::string& Mask);
  // Removes the list's check boxes.
  void RemoveCheckBoxes();

  void ApplySkin();
  void LoadLanguageTexts();
  // The close query's work for OK: true when the window may close with its results.
  bool CanCloseWithOK();
  // Validates a typed text into the results; false keeps the window open.
  bool ValidateFileNames(const std::string& Text);
  bool CheckFileRules(const std::string& Path);

  void FormShow(TObject* Sender);
  void FormHide(TObject* Sender);
  void FormKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
  void btnOKClick(TObject* Sender);
  void btnCancelClick(TObject* Sender);
  void btnUpClick(TObject* Sender);
  void btnNewFolderClick(TObject* Sender);
  void ViewBtnClick(TObject* Sender);
  void btnAddFavoriteClick(TObject* Sender);
  void PTShellList1Change(TObject* Sender);
  void PTShellList1FolderChanged(TObject* Sender);
  void PTShellList1OpenFile(TObject* Sender);
  void FileNameEditChange(TObject* Sender);
  void FileTypesCbxSelEndOk(TObject* Sender);
  void FavoritesCbxClick(TObject* Sender);
  void FavoritesCbxDrawItem(TWinControl* Control, int32_t Index, TRect Rect, TOwnerDrawState State);
  void miClearClick(TObject* Sender);
  void miShowFullPathClick(TObject* Sender);

 private:
  int32_t Ask(const std::string& Text, UINT Type);
  void FillFavorites(int32_t Select);
  void FolderNamesToEdit();
  bool OpenIfFolder(const std::string& Path);
  void AddCheckedItems();
  bool FolderExists(const std::string& Path) const;

  TMMPTOpenOptions FOptions = TMMPTOpenOptions::FromBits(DefaultMMPTOpenOptions);
  std::string FDefaultExt;
  std::string FInitialDir;
  std::string FFilter;
  std::vector<std::string> FPatterns;
  std::string FFileMask;
  std::vector<std::string> FResults;
  std::vector<std::string> FFavorites;
  bool FShown = false;
  bool FNamesFromList = false;
  bool FShowFullPath = false;
  bool FSettingName = false;
};

// The size and state of the dialog's window and the guard around its execution.
class TMMPTDialog : public TComponent {
  MM_DECLARE_CLASS(TMMPTDialog, TComponent)
 public:
  explicit TMMPTDialog(TComponent* AOwner) : TComponent(AOwner) {}

  // Runs the dialog; true on OK. Raises Exception("<class> already executing") when it
  // runs already.
  bool Execute();
  bool Executing() const { return FBusy; }

  int32_t FormWidth = -1;
  int32_t FormHeight = -1;
  uint8_t FormWindowState = 0;  // 0 normal, 1 minimised, 2 maximised
  TNotifyEvent OnInitialized;

  // The form data stored with the component: width and height (4 bytes each), the window
  // state (1 byte); the file dialog appends the tree switch (1 byte) and a 32-bit value.
  virtual void ReadData(TStream* Stream);
  virtual void WriteData(TStream* Stream);

 protected:
  virtual bool DoExecute() = 0;
  void DefineProperties(TFiler* Filer) override;

 private:
  bool FBusy = false;
};

class TMMPTFileDlg : public TMMPTDialog {
  MM_DECLARE_CLASS(TMMPTFileDlg, TMMPTDialog)
 public:
  explicit TMMPTFileDlg(TComponent* AOwner);
  ~TMMPTFileDlg() override;

  std::string Title;
  std::string InitialDir;
  std::string DefaultExt;
  THelpContext HelpContext = 0;
  int32_t MaxFavoriteCount = 10;
  bool ShowFullFavoritePath = false;
  std::vector<std::string> HistoryList;
  std::vector<std::string> Files;
  std::string LastFolder;

  TNotifyEvent OnFormShow, OnFormClose, OnFolderChanged, OnSelectionChanged, OnTypeChanged;
  THelpEvent OnHelp;
  // Kept for the window's tree and combo, which this window does not have.
  TNotifyEvent OnAddListItem, OnAddTreeItem, OnAddComboItem;

  TMMPTOpenOptions Options() const { return FOptions; }
  void SetOptions(TMMPTOpenOptions Value);
  const std::string& Filter() const { return FFilter; }
  void SetFilter(const std::string& Value);
  int32_t FilterIndex();
  void SetFilterIndex(int32_t Value);
  std::string GetFileName();
  void SetFileName(const std::string& Value);
  const std::vector<std::string>& Favorites() const { return FFavorites; }
  void SetFavorites(const std::vector<std::string>& Value);
  // The window while the dialog runs, else nil.
  TMMPTFrmOpenDlg* Form() const { return FForm; }

  // Puts a folder into a favourites list: ignored when empty; a trailing "/" dropped; the
  // same folder (ignoring case) removed; the list cut below MaxFavoriteCount; then at the
  // top, or at the end.
  void AddFavorite(std::vector<std::string>& List, const std::string& Folder, bool AtTop) const;
  void LoadFavorites();
  void SaveFavorites();

  // Called with the window before it is shown (tests drive it from here).
  std::function<void(TMMPTFrmOpenDlg* Form)> OnWindowReady;

 protected:
  bool DoExecute() override;
  virtual void InitForm(TMMPTFrmOpenDlg* Form);
  void ReadForm(TMMPTFrmOpenDlg* Form);

 public:
  void WriteData(TStream* Stream) override;
  void ReadData(TStream* Stream) override;

 private:
  TMMPTOpenOptions FOptions;
  std::string FFilter;
  int32_t FFilterIndex = 1;
  int32_t FStreamed = -1;  // stored with the component, used nowhere else
  std::vector<std::string> FFavorites;
  TMMPTFrmOpenDlg* FForm = nullptr;
};

class TMMPTCustomOpenDlg : public TMMPTFileDlg {
  MM_DECLARE_CLASS(TMMPTCustomOpenDlg, TMMPTFileDlg)
 public:
  explicit TMMPTCustomOpenDlg(TComponent* AOwner);

 protected:
  void InitForm(TMMPTFrmOpenDlg* Form) override;
};

class TMMPTCustomSaveDlg : public TMMPTFileDlg {
  MM_DECLARE_CLASS(TMMPTCustomSaveDlg, TMMPTFileDlg)
 public:
  explicit TMMPTCustomSaveDlg(TComponent* AOwner);

 protected:
  void InitForm(TMMPTFrmOpenDlg* Form) override;
};

class TMMPTOpenDlg : public TMMPTCustomOpenDlg {
  MM_DECLARE_CLASS(TMMPTOpenDlg, TMMPTCustomOpenDlg)
 public:
  explicit TMMPTOpenDlg(TComponent* AOwner) : TMMPTCustomOpenDlg(AOwner) {}
};

class TMMPTSaveDlg : public TMMPTCustomSaveDlg {
  MM_DECLARE_CLASS(TMMPTSaveDlg, TMMPTCustomSaveDlg)
 public:
  explicit TMMPTSaveDlg(TComponent* AOwner) : TMMPTCustomSaveDlg(AOwner) {}
};
