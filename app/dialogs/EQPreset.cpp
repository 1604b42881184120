/*
 * Keeps the equaliser presets in memory and on disk, and runs the chooser window over them. The
 * record functions translate between file bytes and TEQPresetRecord, and TEQPresetList builds on
 * them while keeping its items sorted and free of duplicate names. The form reaches the list
 * through FHost and mirrors it row for row, so a row number is also a preset index. FMode decides
 * what a click and OK do. The equaliser state taken in FormCreate is what Cancel restores, and
 * LastEQPreset carries the last choice from one window to the next.
 */
#include "EQPreset.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <set>

#include "controls/MMBmpBtn.h"
#include "controls/MMLstBox.h"
#include "core/MMString.h"
#include "rtl/LittleEndian.h"
#include "rtl/SysUtils.h"
#include "rtl/Text.h"
#include "skins/Dialoge.h"
#include "skins/Skins.h"
#include "titles/Localize.h"
#include "visual/MMBmpLst.h"
#include "win/Files.h"
#include "win/Windows.h"

std::string LastEQPreset;

namespace {

constexpr int32_t kPreAmpOnOffset = 81;
constexpr int32_t kPreAmpStepOffset = 82;
constexpr int32_t kGainsOffset = 84;

// The one order of the list: the binary search in Store is valid only because LoadFromFile sorts
// with this same comparison.
bool NameBefore(const TEQPresetRecord& A, const TEQPresetRecord& B) { return AnsiCompareText(A.Name, B.Name) < 0; }

}  // namespace

TEQPresetRecord ReadEQPresetRecord(const uint8_t* Bytes) {
  TEQPresetRecord preset;
  const auto* name = reinterpret_cast<const char*>(Bytes);
  // The bounded length stops an unterminated 81-byte name from running on into the switch byte
  // that follows it.
  preset.Name = Win1252ToUtf8(std::string_view(name, strnlen(name, EQPresetNameBytes)));
  preset.PreAmpOn = Bytes[kPreAmpOnOffset];
  preset.PreAmpStep = Bytes[kPreAmpStepOffset];
  // The last gain starts at 84 + 4 * 13 = 136 and ends the record at 140. The cast to a signed
  // type brings back cuts: -3.5 dB is stored as -35, the bytes DD FF FF FF.
  for (int32_t i = 0; i < EQPresetBands; ++i) preset.Gains[size_t(i)] = int32_t(GetLE32(Bytes + kGainsOffset + 4 * i));
  return preset;
}

void WriteEQPresetRecord(const TEQPresetRecord& Preset, uint8_t* Bytes) {
  std::memset(Bytes, 0, EQPresetRecordSize);
  // Cut after the conversion, where each character is one byte; cutting the UTF-8 text could split
  // a character in two.
  const std::string name = Utf8ToWin1252(Preset.Name).substr(0, EQPresetNameBytes);
  std::memcpy(Bytes, name.data(), name.size());
  Bytes[kPreAmpOnOffset] = Preset.PreAmpOn;
  Bytes[kPreAmpStepOffset] = Preset.PreAmpStep;
  for (int32_t i = 0; i < EQPresetBands; ++i) PutLE32(Bytes + kGainsOffset + 4 * i, uint32_t(Preset.Gains[size_t(i)]));
}

int32_t EQGainToTenths(double Db) {
  // Limited before the conversion, since a value outside 32 bits can't be cast to int32_t with a
  // defined result. For example 3.25 dB becomes 32.5 and is stored as 32.
  const long double tenths = std::clamp<long double>((long double)Db * 10, INT32_MIN, INT32_MAX);
  return int32_t(Round(tenths));
}

int32_t TEQPresetList::IndexOf(const std::string& Name) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (AnsiSameText(FItems[i].Name, Name)) return int32_t(i);
  return -1;
}

int32_t TEQPresetList::Store(const TEQPresetRecord& Preset) {
  int32_t index = IndexOf(Preset.Name);
  // The old entry goes first, so the search below sees a list without it and the name can't appear
  // twice. Preset must not refer to an item of this list, because the erase would shift or destroy
  // it.
  if (index >= 0) FItems.erase(FItems.begin() + index);
  auto place = std::upper_bound(FItems.begin(), FItems.end(), Preset, NameBefore);
  return int32_t(FItems.insert(place, Preset) - FItems.begin());
}

void TEQPresetList::Delete(int32_t Index) {
  // An index outside the list, such as the -1 of IndexOf, is ignored.
  if (Index >= 0 && Index < Count()) FItems.erase(FItems.begin() + Index);
}

bool TEQPresetList::LoadFromFile(const std::string& Path) {
  std::string bytes;
  if (!ReadFileContents(Path.c_str(), bytes)) return false;
  std::vector<TEQPresetRecord> items;
  std::set<std::string> names;  // folded, so that a name in other case counts as listed
  // Only whole records are taken: a file of 300 bytes gives those at 0 and 140, and its last 20
  // bytes are left out. An empty file loads as an empty list.
  for (size_t at = 0; at + EQPresetRecordSize <= bytes.size(); at += EQPresetRecordSize) {
    TEQPresetRecord preset = ReadEQPresetRecord(reinterpret_cast<const uint8_t*>(bytes.data()) + at);
    // The insert fails for a key seen before, so the first record of a name wins.
    if (names.insert(AnsiCompareTextKey(preset.Name)).second) items.push_back(std::move(preset));
  }
  std::stable_sort(items.begin(), items.end(), NameBefore);
  FItems = std::move(items);
  return true;
}

bool TEQPresetList::SaveToFile(const std::string& Path) const {
  std::string bytes(FItems.size() * EQPresetRecordSize, '\0');
  for (size_t i = 0; i < FItems.size(); ++i)
    WriteEQPresetRecord(FItems[i], reinterpret_cast<uint8_t*>(bytes.data()) + i * EQPresetRecordSize);
  return ReplaceFileContents(Path.c_str(), bytes);
}

// ---------------------------------------------------------------------------------
// TEQPresetForm

MM_IMPLEMENT_CLASS(TEQPresetForm)

namespace {

constexpr int32_t kFormWidth = 220;
constexpr int32_t kListTop = 20;
constexpr int32_t kListHeight = 160;
constexpr int32_t kPanelHeight = 30;

}  // namespace

// Builds the controls and then calls FormCreate itself, which already asks the host for its
// presets and gains. Host must therefore be valid and ready before the form is made, and must
// outlive it.
TEQPresetForm::TEQPresetForm(TComponent* AOwner, TEQPresetHost* Host) : TForm(AOwner), FHost(Host) {
  SetBorderStyle(bsNone);
  SetPosition(poScreenCenter);
  // The form sees keys before the focused control does, so FormKeyDown gets Enter and Escape from
  // the list and the edit alike.
  SetKeyPreview(true);
  SetCaption("EQPreset");
  SetClientWidth(kFormWidth);
  presetBMPList = new TMMBitmapList(this);
  presetBMPList->SetName("presetBMPList");
  mainImage = PlaceControl<TMMBitmapListImage>(this, this, "mainImage", 0, 0, kFormWidth, 300);
  imageTitleBar = PlaceControl<TMMBitmapListImage>(this, this, "imageTitleBar", 0, 0, kFormWidth, 15);
  btnClose = PlaceControl<TMMBitmapButton>(this, this, "btnClose", kFormWidth - 14, 3, 9, 9);
  PresetList = PlaceControl<TMMListBox>(this, this, "PresetList", 10, kListTop, kFormWidth - 20, kListHeight);
  ClientEdit = PlaceControl<TPanel>(this, this, "ClientEdit", 0, kListTop + kListHeight, kFormWidth, kPanelHeight);
  editPreset = PlaceControl<TEdit>(ClientEdit, this, "editPreset", 10, 5, kFormWidth - 20, 20);
  ClientButtons = PlaceControl<TPanel>(this, this, "ClientButtons", 0, 0, kFormWidth, kPanelHeight + 4);
  btnOK = PlaceControl<TMMBitmapButton>(ClientButtons, this, "btnOK", 40, 6, 59, 22);
  btnCancel = PlaceControl<TMMBitmapButton>(ClientButtons, this, "btnCancel", 121, 6, 59, 22);
  for (TPanel* P : {ClientEdit, ClientButtons}) {
    P->SetBevelOuter(bvNone);
    P->SetCaption("");
    P->SetParentColor(true);
  }
  editPreset->SetMaxLength(EQPresetMaxTypedName);
  editPreset->SetText("Default");
  PresetList->SetStyle(lbOwnerDrawFixed);
  PresetList->SetItemHeight(14);
  mainImage->SetBitmapList(presetBMPList);
  mainImage->SetBitmapIndex(0);
  imageTitleBar->SetBitmapList(presetBMPList);
  imageTitleBar->SetBitmapIndex(1);
  btnClose->SetBitmapList(presetBMPList);
  btnClose->SetBitmapIndex(2);
  btnClose->SetNumGlyphs(3);
  for (TMMBitmapButton* B : {btnOK, btnCancel}) {
    B->SetBitmapList(presetBMPList);
    B->SetBitmapIndex(3);
    B->SetNumGlyphs(1);
  }
  HookTitleBarDrag(imageTitleBar);
  btnOK->OnClick = TNotifyEvent(this, &TEQPresetForm::btnOKClick);
  btnCancel->OnClick = TNotifyEvent(this, &TEQPresetForm::btnCloseClick);
  btnClose->OnClick = TNotifyEvent(this, &TEQPresetForm::btnCloseClick);
  PresetList->OnClick = TNotifyEvent(this, &TEQPresetForm::PresetListClick);
  PresetList->OnDrawItem = TDrawItemEvent(this, &TEQPresetForm::PresetListDrawItem);
  editPreset->OnKeyPress = TKeyPressEvent(this, &TEQPresetForm::editPresetKeyPress);
  OnCloseQuery = TCloseQueryEvent(this, &TEQPresetForm::FormCloseQuery);
  OnKeyDown = TKeyEvent(this, &TEQPresetForm::FormKeyDown);
  FormCreate(this);
}

// Changes looks only; rows, texts and mode stay as they are.
void TEQPresetForm::ApplySkin() {
  LoadSkinBitmapList(presetBMPList, "preset.bml");
  SetColor(BackColor);
  PresetList->SetColor(ListColor);
  PresetList->SetFocusColor(ListFocusColor);
  PresetList->SetSelectedColor(ListSelectedColor);
  PresetList->SetSelectedFontColor(ListSelectedFontColor);
  PresetList->Font()->SetColor(ListFontColor);
  PresetList->SetHighLightFontColors(0, ListFontColorHigh1);
  PresetList->SetHighLightFontColors(1, ListFontColorHigh2);
  PresetList->SetHighLightFontColors(2, ListFontColorHigh3);
  editPreset->SetColor(ListColor);
  editPreset->Font()->SetColor(ListFontColor);
  btnOK->Font()->SetColor(ButtonTextColor);
  btnCancel->Font()->SetColor(ButtonTextColor);
}

void TEQPresetForm::FormCreate(TObject*) {
  ApplySkin();
  btnCancel->SetCaption(LoadLangStr(1001));
  btnOK->SetCaption(LoadLangStr(4057));
  // A remembered name that has since left the list also gives -1; no line is then selected and the
  // edit keeps the "Default" of the constructor.
  const int32_t last = LastEQPreset.empty() ? -1 : FHost->EQPresets().IndexOf(LastEQPreset);
  FillList(last);
  if (last >= 0) editPreset->SetText(FHost->EQPresets().Preset(last).Name);
  // Taken before a click can preview a preset, so these are the values btnCloseClick puts back.
  FOpenGains = FHost->EQGains();
  FHost->EQPreAmp(FOpenPreAmpOn, FOpenPreAmpStep);
  FCancelled = false;
  SetMode(pmSave);
}

// Rows are added in list order and unfiltered, which lets the click and OK handlers use ItemIndex
// as a preset index. The selection is set last because clearing the rows drops it; -1 selects
// nothing.
void TEQPresetForm::FillList(int32_t Select) {
  TEQPresetList& list = FHost->EQPresets();
  PresetList->Items()->BeginUpdate();
  PresetList->Items()->Clear();
  for (int32_t i = 0; i < list.Count(); ++i) PresetList->Items()->Add(list.Preset(i).Name);
  PresetList->Items()->EndUpdate();
  PresetList->SetItemIndex(Select);
}

// Shows the name edit only for saving and moves the buttons up into its place otherwise. When
// saving, the buttons start at 20 + 160 + 30 = 210 and the window is 244 high; when loading or
// deleting, the figures are 180 and 214.
void TEQPresetForm::SetMode(int32_t Mode) {
  FMode = Mode;
  int32_t buttonsTop = kListTop + kListHeight;
  if (Mode == pmLoad || Mode == pmDelete) {
    btnOK->SetCaption(LoadLangStr(Mode == pmLoad ? 4056 : 4058));
    ClientEdit->SetVisible(false);
  } else {
    btnOK->SetCaption(LoadLangStr(4057));
    ClientEdit->SetVisible(true);
    buttonsTop += kPanelHeight;
  }
  ClientButtons->SetTop(buttonsTop);
  SetClientHeight(buttonsTop + ClientButtons->Height());
  mainImage->SetHeight(ClientHeight());
}

// Index must be valid, as Preset throws on one out of range. Used both for the preview on a click
// and for the final load.
void TEQPresetForm::ApplyPreset(int32_t Index) {
  const TEQPresetRecord& preset = FHost->EQPresets().Preset(Index);
  FHost->SetEQPreAmp(preset.PreAmpOn, preset.PreAmpStep);
  std::array<double, EQPresetBands> db{};
  // Dividing by 10.0 keeps the fraction, so 35 gives 3.5 dB; an integer division would give 3.
  for (int32_t i = 0; i < EQPresetBands; ++i) db[size_t(i)] = preset.Gains[size_t(i)] / 10.0;
  FHost->SetEQGains(db);
  // Tells btnCloseClick that there is something to put back.
  FPreviewed = true;
}

// A click previews the preset in load mode and offers its name for overwriting in save mode. In
// delete mode it only selects.
void TEQPresetForm::PresetListClick(TObject*) {
  const int32_t index = PresetList->ItemIndex();
  if (index < 0 || index >= FHost->EQPresets().Count()) return;
  if (FMode == pmLoad)
    ApplyPreset(index);
  else if (FMode == pmSave)
    editPreset->SetText(FHost->EQPresets().Preset(index).Name);
}

void TEQPresetForm::PresetListDrawItem(TWinControl*, int32_t Index, TRect Rect, TOwnerDrawState) {
  TCanvas* C = PresetList->Canvas();
  // Cleared before the index check, so a row without an item is still painted.
  C->FillRect(Rect);
  if (Index < 0 || Index >= PresetList->Items()->Count()) return;
  // Capitals are for display only; the items keep the spelling of the preset.
  const std::string text = UpperCaseUmlaut(PresetList->Items()->Strings(Index));
  RECT r = Rect;
  DrawText(C->Handle(), text.c_str(), -1, &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_LEFT);
}

void TEQPresetForm::btnOKClick(TObject*) {
  // The close rule is asked of the window as the user confirmed it: a delete leaves no
  // line selected, and the window must still close after it.
  bool canClose = true;
  FormCloseQuery(this, canClose);
  if (!canClose) return;
  TEQPresetList& list = FHost->EQPresets();
  const int32_t index = PresetList->ItemIndex();
  const bool selected = index >= 0 && index < list.Count();
  bool changed = false;
  if (FMode == pmSave) {
    const std::string name = editPreset->Text();
    if (!name.empty()) {
      TEQPresetRecord preset;
      preset.Name = name;
      // The values come from the host as they are now, not from the snapshot of FormCreate.
      FHost->EQPreAmp(preset.PreAmpOn, preset.PreAmpStep);
      const auto db = FHost->EQGains();
      for (int32_t i = 0; i < EQPresetBands; ++i) preset.Gains[size_t(i)] = EQGainToTenths(db[size_t(i)]);
      // A new name shifts the rows after it, so the list is refilled and the line Store reports is
      // selected.
      FillList(list.Store(preset));
      LastEQPreset = name;
      changed = true;
    }
  } else if (FMode == pmLoad && selected) {
    // FormCreate may have selected this line without a click, so the preset is applied here
    // whether or not it was previewed.
    ApplyPreset(index);
    LastEQPreset = list.Preset(index).Name;
  } else if (FMode == pmDelete && selected) {
    list.Delete(index);
    FillList(-1);
    LastEQPreset.clear();
    changed = true;
  }
  // The list is written back whole, so saves and deletes outlive the run.
  if (changed) list.SaveToFile(FHost->EQPresetFile());
  SetModalResult(mrOk);
}

void TEQPresetForm::btnCloseClick(TObject*) {
  // Set before the modal result, so that FormCloseQuery lets the window go even with no name typed
  // or no line selected.
  FCancelled = true;
  if (FPreviewed) {
    // Cancel puts back the equaliser a preview changed.
    FHost->SetEQPreAmp(FOpenPreAmpOn, FOpenPreAmpStep);
    FHost->SetEQGains(FOpenGains);
  }
  SetModalResult(mrCancel);
}

// Saving needs a name, loading and deleting need a selected line. btnOKClick calls this directly
// before it acts, so a refusal there leaves list, file and equaliser untouched.
void TEQPresetForm::FormCloseQuery(TObject*, bool& CanClose) {
  if (FCancelled) {
    CanClose = true;
    return;
  }
  if (FMode == pmSave)
    CanClose = !editPreset->Text().empty();
  else
    CanClose = PresetList->ItemIndex() >= 0 && PresetList->Items()->Count() > 0;
}

void TEQPresetForm::FormKeyDown(TObject*, WORD& Key, TShiftState Shift) {
  // Enter or Escape with a modifier held is left to the focused control.
  if (!Shift.Empty()) return;
  if (Key == VK_RETURN) {
    btnOKClick(this);
    Key = 0;
  } else if (Key == VK_ESCAPE || Key == VK_CANCEL) {
    btnCloseClick(this);
    Key = 0;
  }
}

void TEQPresetForm::editPresetKeyPress(TObject*, char& Key) {
  // FormKeyDown has dealt with Enter already; its character is dropped so that the edit doesn't
  // get a carriage return.
  if (Key == '\r') Key = 0;
}
