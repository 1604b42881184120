/*
 * Lists the visualisation plug-ins of a folder, shows the modules of the chosen one and has FHost
 * run it. ScanPlugIns fills the list from the description cache, opening only libraries not yet
 * cached; choosing a row then reads that library's record into its TPlugInItem. FSelected merely
 * points at that record, so it has to be unloaded and cleared before the items are freed.
 * StartPlugIn passes a file name and module index to the host and notes them in AppSettings, from
 * which FormCreate restores the choice next time.
 */
#include "dialogs/Plugin.h"

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "controls/FoldrDlg.h"
#include "controls/MMSlider.h"
#include "displays/MMPlugIn.h"
#include "remote/TrayIcon.h"
#include "rtl/SysUtils.h"
#include "skins/Dialoge.h"
#include "titles/Global.h"
#include "titles/Localize.h"
#include "titles/Settings.h"
#include "win/Registry.h"

MM_IMPLEMENT_CLASS(TPlugInForm)

namespace {

#if defined(__x86_64__)
// The machine number a library's header must carry. A build for another processor stops at the
// #error below until its number is added here.
constexpr uint16_t PlugInMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t PlugInMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr uint16_t PlugInMachine = EM_386;
#else
#error "the machine of the plug-in libraries is not known"
#endif

constexpr const char* NoPlugInText = "(NONE)";

}  // namespace

// Reads just 20 bytes: the 16 identification bytes, then the type and machine fields of two bytes
// each. A file that is shorter or cannot be opened gives false.
bool IsNativeSharedObject(const std::string& Path) {
  std::ifstream file(Path, std::ios::binary);
  unsigned char head[EI_NIDENT + 4] = {};
  if (!file.read(reinterpret_cast<char*>(head), sizeof(head))) return false;
  if (std::memcmp(head, ELFMAG, SELFMAG) != 0) return false;
  const bool wide = sizeof(void*) == 8;
  if (head[EI_CLASS] != (wide ? ELFCLASS64 : ELFCLASS32)) return false;
  if (head[EI_DATA] != ELFDATA2LSB) return false;
  // Put together low byte first, which is right because the byte order was checked above: bytes 3
  // and 0 give 3, ET_DYN.
  const uint16_t type = uint16_t(head[EI_NIDENT] | head[EI_NIDENT + 1] << 8);
  const uint16_t machine = uint16_t(head[EI_NIDENT + 2] | head[EI_NIDENT + 3] << 8);
  return type == ET_DYN && machine == PlugInMachine;
}

std::string PlugInCacheKey() { return SettingsKey + "\\PlugIns"; }

TPlugInForm::TPlugInForm(TComponent* AOwner, TMMVISPlugin* Host, TForm** Reference)
    : TForm(AOwner), FHost(Host), FReference(Reference) {
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetCaption("Visualization PlugIn Setup");
  SetClientWidth(340);
  SetClientHeight(300);
  groupFolder = PlaceControl<TGroupBox>(this, this, "groupFolder", 8, 4, 324, 52);
  editPlugInPath = PlaceControl<TEdit>(groupFolder, this, "editPlugInPath", 8, 20, 220, 22);
  btnBrowse = PlaceControl<TButton>(groupFolder, this, "btnBrowse", 236, 19, 80, 24);
  groupPlugIn = PlaceControl<TGroupBox>(this, this, "groupPlugIn", 8, 60, 324, 200);
  comboPlugInVIS = PlaceControl<TListBox>(groupPlugIn, this, "comboPlugInVIS", 8, 18, 308, 100);
  comboModuleVIS = PlaceControl<TComboBox>(groupPlugIn, this, "comboModuleVIS", 8, 124, 308, 22);
  comboModuleVIS->SetStyle(csDropDownList);
  btnVISConfig = PlaceControl<TButton>(groupPlugIn, this, "btnVISConfig", 8, 154, 96, 25);
  btnVISStart = PlaceControl<TButton>(groupPlugIn, this, "btnVISStart", 114, 154, 96, 25);
  btnVISStop = PlaceControl<TButton>(groupPlugIn, this, "btnVISStop", 220, 154, 96, 25);
  sliderPriority = PlaceControl<TMMSlider>(this, this, "sliderPriority", 16, 268, 200, 24);
  sliderPriority->SetMinValue(0);
  sliderPriority->SetMaxValue(4);
  btnClose = PlaceControl<TButton>(this, this, "btnClose", 244, 268, 88, 25);
  TrayIcon = new TTrayIcon(this);
  TrayIcon->SetName("TrayIcon");
  TrayIcon->OnLeftBtnClick = TNotifyEvent(this, &TPlugInForm::TrayIconLeftBtnClick);
  comboPlugInVIS->OnClick = TNotifyEvent(this, &TPlugInForm::comboPlugInVISClick);
  comboPlugInVIS->OnDblClick = TNotifyEvent(this, &TPlugInForm::comboPlugInVISDblClick);
  comboModuleVIS->OnChange = TNotifyEvent(this, &TPlugInForm::comboModuleVISChange);
  btnVISConfig->OnClick = TNotifyEvent(this, &TPlugInForm::btnVISConfigClick);
  btnVISStart->OnClick = TNotifyEvent(this, &TPlugInForm::btnVISStartClick);
  btnVISStop->OnClick = TNotifyEvent(this, &TPlugInForm::btnVISStopClick);
  btnBrowse->OnClick = TNotifyEvent(this, &TPlugInForm::btnBrowseClick);
  editPlugInPath->OnExit = TNotifyEvent(this, &TPlugInForm::editPlugInPathExit);
  btnClose->OnClick = TNotifyEvent(this, &TPlugInForm::btnCloseClick);
  FormCreate(this);
  // Attached after FormCreate, so that restoring the saved position neither writes the setting
  // back nor calls the host.
  sliderPriority->OnChange = TNotifyEvent(this, &TPlugInForm::sliderPriorityChange);
}

TPlugInForm::~TPlugInForm() {
  // Done while the list box still exists, since FreeItems clears its rows too.
  FreeItems();
  // Cleared only if it still points here, so a pointer to another window is left alone.
  if (FReference && *FReference == this) *FReference = nullptr;
}

void TPlugInForm::LoadTexts() {
  SetCaption(LoadLangStr(6600));
  groupFolder->SetCaption(LoadLangStr(6601));
  groupPlugIn->SetCaption(LoadLangStr(6602));
  btnBrowse->SetCaption(LoadLangStr(2053));
  btnClose->SetCaption(LoadLangStr(1006));
  btnVISStart->SetCaption(LoadLangStr(6603));
  btnVISStop->SetCaption(LoadLangStr(6604));
  btnVISConfig->SetCaption(LoadLangStr(6605));
}

void TPlugInForm::FormCreate(TObject*) {
  LoadTexts();
  TrayIcon->SetHint(Caption());
  TrayIcon->SetEnabled(true);
  // The list has to be filled before the saved plug-in can be looked up in it.
  ScanPlugIns(PlugInPath);
  const std::string& current = AppSettings.VisPlugInFile;
  if (!current.empty()) {
    // Starts at 1 to pass over the "(NONE)" row. This restores what the window shows; it does not
    // start the plug-in.
    for (int32_t I = 1; I < comboPlugInVIS->Items()->Count(); ++I) {
      TPlugInItem* item = ItemAt(I);
      if (!item || item->FileName != current) continue;
      comboPlugInVIS->SetItemIndex(I);
      comboPlugInVISClick(this);
      // Must follow comboPlugInVISClick, which refills the modules and chooses module 0.
      comboModuleVIS->SetItemIndex(AppSettings.VisPlugInIndex);
      comboModuleVISChange(this);
      break;
    }
  }
  // A saved value outside the slider's range is pulled to the nearest end, so 9 becomes 4.
  sliderPriority->SetPosition(std::clamp<int32_t>(AppSettings.VisPlugInPriority, 0, 4));
}

// Null for an index outside the list, and also for the "(NONE)" row, which carries no item.
TPlugInItem* TPlugInForm::ItemAt(int32_t Index) {
  if (Index < 0 || Index >= comboPlugInVIS->Items()->Count()) return nullptr;
  return static_cast<TPlugInItem*>(comboPlugInVIS->Items()->Objects(Index));
}

// The order matters: the selected plug-in is unloaded while its record still exists, then records
// and items go. The rows hold bare pointers to those items, so they are cleared as well before
// anything reads them again.
void TPlugInForm::FreeItems() {
  if (FSelected) VISUnloadPlugIn(FSelected);
  FSelected = nullptr;
  for (TPlugInItem* item : FItems) {
    if (item->PlugIn) VISFreePlugIn(item->PlugIn);
    delete item;
  }
  FItems.clear();
  comboPlugInVIS->Items()->Clear();
}

// An empty description marks a library that is no plug-in and is dropped. Of several libraries
// with the same description, in any letter case, the first one added stays.
void TPlugInForm::AddItem(const std::string& Description, const std::string& FileName) {
  if (Description.empty()) return;
  for (TPlugInItem* item : FItems)
    if (SameText(item->Description, Description)) return;
  auto* item = new TPlugInItem;
  item->Description = Description;
  item->FileName = FileName;
  FItems.push_back(item);
  // Sorted as it is filled.
  TStrings* list = comboPlugInVIS->Items();
  // Finds the first row that sorts after the new text, so with Alpha and Gamma listed, Beta goes
  // in at row 1.
  int32_t at = 0;
  while (at < list->Count() && CompareText(list->Strings(at), Description) <= 0) ++at;
  list->InsertObject(at, Description, item);
}

void TPlugInForm::ScanPlugIns(const std::string& Folder) {
  FreeItems();
  editPlugInPath->SetText(Folder);
  comboModuleVIS->Items()->Clear();
  const TCursor cursor = Screen->Cursor();
  Screen->SetCursor(crHourGlass);
  std::vector<std::string> files;
  std::error_code error;
  // With the error code passed, a folder that cannot be opened gives no entries instead of an
  // exception, and the list ends up with just "(NONE)".
  for (const auto& entry : std::filesystem::directory_iterator(Folder.empty() ? "." : Folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0 && entry.is_regular_file(error))
      files.push_back(name);
  }
  // Directories come in no fixed order; sorting makes the library kept among equal descriptions
  // the one with the lowest file name.
  std::sort(files.begin(), files.end());
  TRegistry cache;
  cache.SetRootKey(HKEY_CURRENT_USER);
  // If the key cannot be opened the scan still works, but reads each library itself and saves
  // nothing.
  const bool cached = cache.OpenKey(PlugInCacheKey(), true);
  for (const std::string& name : files) {
    // Folder must already end in a delimiter, as ChangeFolder ensures: "viz/" and "a.so" give
    // "viz/a.so". The result is also the name of the cache value.
    const std::string path = Folder + name;
    if (cached && cache.ValueExists(path)) {
      AddItem(cache.ReadString(path), path);
    } else {
      std::string description;
      if (IsNativeSharedObject(path)) {
        PPlugInVIS plugIn = nullptr;
        // A library that fails to load counts as no plug-in, so that it neither ends the scan nor
        // leaves the hourglass cursor on.
        try {
          plugIn = VISReadPlugIn(path);
        } catch (const std::exception&) {
          plugIn = nullptr;
        }
        if (plugIn) {
          // Copied before the record is freed. The library is not kept from the scan; it is read
          // again when its row is chosen.
          description = plugIn->Description;
          AddItem(description, path);
          VISFreePlugIn(plugIn);
        }
      }
      // Written even when empty, so that the next scan need not examine this file again.
      if (cached) cache.WriteString(path, description);
    }
    // Lets the window handle its messages during a long scan.
    Application->ProcessMessages();
  }
  Screen->SetCursor(cursor);
  // Added after the sorted rows, so it takes row 0 whatever the descriptions are. The other
  // methods rely on that place.
  comboPlugInVIS->Items()->InsertObject(0, NoPlugInText, nullptr);
  comboPlugInVIS->SetItemIndex(0);
  comboPlugInVISClick(this);
}

// Unloads the previous choice before replacing it. A record is read at the first choice of its row
// and then stays with the item until FreeItems, so choosing the row again does not reopen the
// library. If reading fails, no modules are shown and the next choice tries again.
void TPlugInForm::comboPlugInVISClick(TObject*) {
  if (FSelected) VISUnloadPlugIn(FSelected);
  FSelected = nullptr;
  comboModuleVIS->Items()->Clear();
  const int32_t index = comboPlugInVIS->ItemIndex();
  if (TPlugInItem* item = index > 0 ? ItemAt(index) : nullptr) {
    if (!item->PlugIn) {
      try {
        item->PlugIn = VISReadPlugIn(item->FileName);
      } catch (const std::exception&) {
        item->PlugIn = nullptr;
      }
    }
    FSelected = item->PlugIn;
    if (FSelected) {
      for (int32_t I = 0; I < FSelected->ModuleCount; ++I)
        comboModuleVIS->Items()->Add(FSelected->Modules[I].Description);
      if (FSelected->ModuleCount > 0) comboModuleVIS->SetItemIndex(0);
    }
  }
  comboModuleVISChange(this);
}

void TPlugInForm::comboPlugInVISDblClick(TObject* Sender) { btnVISStartClick(Sender); }

void TPlugInForm::comboModuleVISChange(TObject*) { btnVISConfig->SetEnabled(FSelected && FSelected->ModuleCount > 0); }

void TPlugInForm::btnVISConfigClick(TObject*) {
  const int32_t module = comboModuleVIS->ItemIndex();
  if (!FSelected || module < 0 || module >= FSelected->ModuleCount) return;
  // Only a plug-in loaded here is unloaded afterwards, on the normal path and on an exception
  // alike; one that was already loaded stays so.
  const bool loadedHere = !FSelected->Loaded;
  if (loadedHere) {
    auto* main = dynamic_cast<TWinControl*>(Owner());
    // The main window serves as the plug-in's parent; this window stands in when the owner is no
    // window control.
    if (!VISLoadPlugIn(FSelected, main ? main->Handle() : Handle())) return;
  }
  try {
    VISConfigModule(&FSelected->Modules[module]);
  } catch (...) {
    if (loadedHere) VISUnloadPlugIn(FSelected);
    throw;
  }
  if (loadedHere) VISUnloadPlugIn(FSelected);
}

void TPlugInForm::btnVISStartClick(TObject*) {
  TPlugInItem* item = ItemAt(comboPlugInVIS->ItemIndex());
  if (comboPlugInVIS->ItemIndex() > 0 && item) {
    StartPlugIn(item->FileName, comboModuleVIS->ItemIndex());
    // Needed even after StartPlugIn, which reactivates the host only if a module was active
    // before.
    FHost->ActivateModule();
  } else {
    StartPlugIn("", 0);
  }
}

// An empty name frees the plug-in and clears the saved choice. The same file and module change
// nothing, the same file with another module switches just the module, and another file replaces
// the plug-in.
void TPlugInForm::StartPlugIn(const std::string& FileName, int32_t Module) {
  if (FileName.empty()) {
    FHost->FreePlugIn();
    AppSettings.VisPlugInFile.clear();
    AppSettings.VisPlugInIndex = 0;
    return;
  }
  const bool loaded = FHost->PlugInLoaded();
  const bool sameFile = loaded && FHost->FileName() == FileName;
  if (sameFile && FHost->ModuleIndex() == Module) return;
  // Read before the plug-in is freed or its module quit, since either would change the answer.
  const bool wasActive = FHost->ModuleActive();
  if (!sameFile) {
    FHost->FreePlugIn();
    AppSettings.VisPlugInFile = FileName;
    AppSettings.VisPlugInIndex = Module;
    if (FHost->SelectPlugIn(FileName)) {
      FHost->OpenPlugIn();
      FHost->SetModuleIndex(Module);
    }
  } else {
    // The running module is ended before the index moves to another one; the library itself stays
    // loaded.
    FHost->QuitModule();
    FHost->SetModuleIndex(Module);
    AppSettings.VisPlugInIndex = Module;
  }
  if (wasActive) FHost->ActivateModule();
}

void TPlugInForm::btnVISStopClick(TObject*) { FHost->QuitModule(); }

void TPlugInForm::sliderPriorityChange(TObject*) {
  const int32_t position = sliderPriority->Position();
  AppSettings.VisPlugInPriority = position;
  // Positions 0 to 4 become priorities 1 to 5, so the middle position 2 gives 3.
  FHost->SetPriority(TThreadPriority(position + 1));
}

void TPlugInForm::ChangeFolder(const std::string& Folder) {
  // Stored in the same form that editPlugInPathExit compares with, so "viz" and "viz/" count as
  // one folder.
  PlugInPath = IncludeTrailingPathDelimiter(Folder);
  ScanPlugIns(PlugInPath);
}

void TPlugInForm::btnBrowseClick(TObject*) {
  FoldrDlg::TFolderDialog dialog(this);
  dialog.SetTitle(LoadLangStr(2104));
  dialog.SetText(LoadLangStr(2104));
  auto options = dialog.Options();
  options.Exclude(FoldrDlg::bfScreenCenter);
  options.Include(FoldrDlg::bfParentCenter);
  dialog.SetOptions(options);
  dialog.SetDirectory(ExcludeTrailingPathDelimiter(editPlugInPath->Text()));
  if (dialog.Execute()) ChangeFolder(dialog.Directory());
}

void TPlugInForm::editPlugInPathExit(TObject*) {
  const std::string folder = IncludeTrailingPathDelimiter(editPlugInPath->Text());
  // Leaving the field without a change must not start another scan, which would also drop the
  // current choice.
  if (folder != PlugInPath) ChangeFolder(folder);
}

void TPlugInForm::btnCloseClick(TObject*) { Hide(); }

void TPlugInForm::TrayIconLeftBtnClick(TObject*) { Show(); }

// Main becomes the owner, so it frees this window, and it is the window that btnVISConfigClick
// hands to plug-ins.
TForm* NewPlugInForm(TForm* Main, TMMVISPlugin* Host, TForm** Reference) {
  return new TPlugInForm(Main, Host, Reference);
}
