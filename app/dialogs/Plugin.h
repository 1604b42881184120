#pragma once
// The visualisation plug-in set-up window: a folder of plug-in libraries, the plug-ins
// found there (their descriptions cached in the registry under the settings key +
// "\PlugIns", one value per library path, empty for a library that is no plug-in), the
// chosen plug-in's modules, Configure, Start and Stop, and the priority of the thread
// that feeds the plug-in host. Close only hides the window; a left click on its tray
// icon shows it again.
//
// Plug-ins are shared libraries: the folder's files ending in ".so" that are ELF shared
// objects of this machine's architecture. Anything else is cached as no plug-in without
// being opened.
#include <cstdint>
#include <string>
#include <vector>

#include "displays/MMPlgVis.h"
#include "vcl/Forms.h"
#include "vcl/ListBoxes.h"
#include "vcl/StdCtrls.h"
#include "vcl/StdWinCtrls.h"

class TMMVISPlugin;
class TMMSlider;
class TTrayIcon;

// True for an ELF shared object built for this machine.
bool IsNativeSharedObject(const std::string& Path);

// One listed plug-in: its description, its library and, once read, its record.
class TPlugInItem : public TObject {
 public:
  std::string Description;
  std::string FileName;
  PPlugInVIS PlugIn = nullptr;
};

class TPlugInForm : public TForm {
  MM_DECLARE_CLASS(TPlugInForm, TForm)
 public:
  // Host: the main window's plug-in host. Reference: the main window's pointer to this
  // window, cleared when the window goes.
  TPlugInForm(TComponent* AOwner, TMMVISPlugin* Host, TForm** Reference);
  ~TPlugInForm() override;

  TGroupBox* groupFolder = nullptr;
  TEdit* editPlugInPath = nullptr;
  TButton* btnBrowse = nullptr;
  TGroupBox* groupPlugIn = nullptr;
  TListBox* comboPlugInVIS = nullptr;
  TComboBox* comboModuleVIS = nullptr;
  TButton* btnVISConfig = nullptr;
  TButton* btnVISStart = nullptr;
  TButton* btnVISStop = nullptr;
  TMMSlider* sliderPriority = nullptr;
  TButton* btnClose = nullptr;
  TTrayIcon* TrayIcon = nullptr;

  void LoadTexts();
  void ScanPlugIns(const std::string& Folder);
  void FreeItems();
  void StartPlugIn(const std::string& FileName, int32_t Module);

  void FormCreate(TObject* Sender);
  void comboPlugInVISClick(TObject* Sender);
  void comboPlugInVISDblClick(TObject* Sender);
  void comboModuleVISChange(TObject* Sender);
  void btnVISConfigClick(TObject* Sender);
  void btnVISStartClick(TObject* Sender);
  void btnVISStopClick(TObject* Sender);
  void btnBrowseClick(TObject* Sender);
  void editPlugInPathExit(TObject* Sender);
  void sliderPriorityChange(TObject* Sender);
  void btnCloseClick(TObject* Sender);
  void TrayIconLeftBtnClick(TObject* Sender);

  // The plug-in chosen in the list (null for "(NONE)").
  PPlugInVIS SelectedPlugIn() const { return FSelected; }

 private:
  TPlugInItem* ItemAt(int32_t Index);
  void AddItem(const std::string& Description, const std::string& FileName);
  // A new folder: stored with a trailing "/" and scanned.
  void ChangeFolder(const std::string& Folder);

  TMMVISPlugin* FHost;
  TForm** FReference;
  std::vector<TPlugInItem*> FItems;
  PPlugInVIS FSelected = nullptr;
};

// The registry key of the description cache.
std::string PlugInCacheKey();
// The window for the main window, made when the visualisation recording format is chosen.
TForm* NewPlugInForm(TForm* Main, TMMVISPlugin* Host, TForm** Reference);
