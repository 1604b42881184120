/*
 * Lets the user choose a preload count and ISR mode for each listed driver and keeps the choices
 * in the registry. FormCreate reads the drivers through LatencyDrivers into FEntries, whose order
 * matches the driver list, and ShowDriver fills the controls from the selected entry. A latency
 * choice or a press of Default only marks the entry, while the ISR box writes to the registry at
 * once. FormClose then either stores the entries or restores the ISR modes that were changed.
 * ReadInfo asks the driver again each time, so an entry holds the user's choices and the opening
 * values, not the full description.
 */
#include "dialogs/Latency.h"

#include <algorithm>
#include <cstring>

#include "drivers/KrnlDriver.h"
#include "rtl/LittleEndian.h"
#include "rtl/SysUtils.h"
#include "rtl/Text.h"
#include "titles/Localize.h"
#include "win/Registry.h"

MM_IMPLEMENT_CLASS(TLatencyForm)

TLatencyDriverSource LatencyDrivers{&KrnlGetHWDriverCount, &KrnlGetHWDriverInfo};
int32_t LatencyLastDriver = 0;

namespace {

constexpr int32_t MinPreload = 2;
constexpr int32_t MaxPreload = 15;
// A driver that reports more drivers than any machine holds is not asked beyond these.
constexpr int32_t MaxListedDrivers = 1024;
const char* const DriverKeyBase = "Software\\Drennic\\Helvarn\\";

// A text field of the record: up to its first zero byte, or the whole field.
std::string RecordText(const uint8_t* Field, size_t Size) {
  const void* zero = std::memchr(Field, 0, Size);
  size_t length = zero ? size_t(static_cast<const uint8_t*>(zero) - Field) : Size;
  return Win1252ToUtf8(std::string_view(reinterpret_cast<const char*>(Field), length));
}

}  // namespace

// Record must hold at least 304 readable bytes, as the last field read starts at 300. Info is
// assigned only at the end, so a rejected record leaves it untouched.
bool ReadKernelHwDriverInfo(const uint8_t* Record, TKernelHwDriverInfo& Info) {
  TKernelHwDriverInfo info;
  info.FileName = RecordText(Record + 8, 20);
  info.DisplayName = RecordText(Record + 28, 256);
  info.Preload = int32_t(GetLE32(Record + 284));
  info.BlockSize = int32_t(GetLE32(Record + 288));
  info.CurDMASize = int32_t(GetLE32(Record + 292));
  info.IsrSupported = GetLE32(Record + 296) != 0;
  info.IsrInUse = GetLE32(Record + 300) != 0;
  // The product is formed in 64 bits so that the test itself cannot overflow. The largest block
  // size accepted is 143165576, and the limit lets ShowDriver narrow the latencies to 32 bits.
  if (info.BlockSize < 0 || int64_t(MaxPreload) * info.BlockSize > INT32_MAX) return false;
  Info = info;
  return true;
}

// Multiplying before dividing keeps the precision: 2 blocks of 4096 bytes give 6144 * 1040 /
// 176400, which is 36.
int64_t CalcLatency(int64_t Count, int64_t Size) { return (Count * Size - Size / 2) * 1040 / 176400; }

std::string LatencyDriverKey(const std::string& FileName) { return DriverKeyBase + FileName; }

TLatencyForm::TLatencyForm(TComponent* AOwner) : TForm(AOwner) {
  SetCaption("Driver Latency");
  SetBorderStyle(bsDialog);
  SetClientWidth(330);
  SetClientHeight(140);
  SetKeyPreview(true);
  auto place = [this](TControl* Control, int32_t X, int32_t Y, int32_t W, int32_t H) {
    Control->SetParent(this);
    Control->SetBounds(X, Y, W, H);
  };
  lblDriver = new TLabel(this);
  place(lblDriver, 10, 8, 200, 16);
  lblDriver->SetCaption("Driver:");
  comboDriver = new TComboBox(this);
  comboDriver->SetName("comboDriver");
  comboDriver->SetStyle(csDropDownList);
  place(comboDriver, 10, 26, 310, 24);
  comboDriver->OnChange = TNotifyEvent(this, &TLatencyForm::comboDriverClick);
  lblLatency = new TLabel(this);
  place(lblLatency, 10, 58, 150, 16);
  lblLatency->SetCaption("Latency:");
  comboLatency = new TComboBox(this);
  comboLatency->SetName("comboLatency");
  comboLatency->SetStyle(csDropDownList);
  place(comboLatency, 10, 76, 150, 24);
  comboLatency->OnChange = TNotifyEvent(this, &TLatencyForm::comboLatencyClick);
  ckbUseISR = new TCheckBox(this);
  ckbUseISR->SetName("ckbUseISR");
  place(ckbUseISR, 180, 78, 140, 20);
  ckbUseISR->SetCaption("ISR Mode");
  ckbUseISR->OnClick = TNotifyEvent(this, &TLatencyForm::ckbUseISRClick);
  btnDefault = new TButton(this);
  btnDefault->SetName("btnDefault");
  place(btnDefault, 10, 108, 90, 25);
  btnDefault->SetCaption("Default");
  btnDefault->OnClick = TNotifyEvent(this, &TLatencyForm::btnDefaultClick);
  btnOK = new TButton(this);
  btnOK->SetName("btnOK");
  place(btnOK, 140, 108, 85, 25);
  btnOK->SetCaption(LoadLangStr(1000));
  btnOK->SetDefault(true);
  btnOK->SetModalResult(mrOk);
  btnCancel = new TButton(this);
  btnCancel->SetName("btnCancel");
  place(btnCancel, 235, 108, 85, 25);
  btnCancel->SetCaption(LoadLangStr(1001));
  btnCancel->SetCancel(true);
  btnCancel->SetModalResult(mrCancel);
  OnClose = TCloseEvent(this, &TLatencyForm::FormClose);
  OnKeyDown = TKeyEvent(this, &TLatencyForm::FormKeyDown);
  // This has to come last, because it fills the controls created above.
  FormCreate(this);
}

TLatencyForm::~TLatencyForm() = default;

bool TLatencyForm::ReadInfo(const TLatencyDriverEntry& Entry, TKernelHwDriverInfo& Info) const {
  if (!LatencyDrivers.Info) return false;
  uint8_t record[KernelHwDriverInfoSize] = {};
  if (!LatencyDrivers.Info(Entry.Driver, record)) return false;
  return ReadKernelHwDriverInfo(record, Info);
}

// Works because FormCreate adds to FEntries and to the combo box together. With no line selected
// the index is -1 and the result is null, which the callers test for.
TLatencyForm::TLatencyDriverEntry* TLatencyForm::Selected() {
  int32_t index = comboDriver->ItemIndex();
  return index >= 0 && index < int32_t(FEntries.size()) ? &FEntries[size_t(index)] : nullptr;
}

void TLatencyForm::FormCreate(TObject*) {
  Changed = false;
  FEntries.clear();
  comboDriver->Items()->Clear();
  int32_t count = LatencyDrivers.Count ? std::min(LatencyDrivers.Count(), MaxListedDrivers) : 0;
  for (int32_t n = 0; n < count; ++n) {
    TLatencyDriverEntry entry;
    entry.Driver = n;
    TKernelHwDriverInfo info;
    if (!ReadInfo(entry, info)) continue;
    entry.Opening = info.Preload;
    entry.Isr = entry.IsrOpening = info.IsrInUse;
    FEntries.push_back(entry);
    comboDriver->Items()->Add(info.DisplayName + " (" + info.FileName + ")");
  }
  if (FEntries.empty()) return;
  // The remembered position may lie past the end if fewer drivers are listed this time, and then
  // the first is taken.
  int32_t index = LatencyLastDriver >= 0 && LatencyLastDriver < int32_t(FEntries.size()) ? LatencyLastDriver : 0;
  comboDriver->SetItemIndex(index);
  ShowDriver();
}

void TLatencyForm::comboDriverClick(TObject*) { ShowDriver(); }

void TLatencyForm::ShowDriver() {
  TLatencyDriverEntry* entry = Selected();
  TKernelHwDriverInfo info;
  if (!entry || !ReadInfo(*entry, info)) return;
  // Setting the check box below can fire its OnClick. The flag makes the click handlers return, so
  // that filling the controls does not count as a user's choice.
  FFilling = true;
  comboLatency->Items()->Clear();
  FLatencies.clear();
  for (int32_t count = MinPreload; count <= MaxPreload; ++count) {
    int64_t latency = CalcLatency(count, info.BlockSize);
    FLatencies.push_back(latency);
    comboLatency->Items()->Add(Format(" %d ms", {int32_t(latency)}));
  }
  int32_t select = -1;
  if (entry->Chosen == -1) {
    int64_t current = CalcLatency(info.Preload, info.BlockSize);
    auto it = std::find(FLatencies.begin(), FLatencies.end(), current);
    // A count outside 2..15 can still give a listed latency (a block size of 0 gives 0
    // for every count); only a count in the list selects.
    if (it != FLatencies.end() && info.Preload >= MinPreload && info.Preload <= MaxPreload)
      select = int32_t(it - FLatencies.begin());
  } else {
    select = entry->Chosen - MinPreload;
  }
  comboLatency->SetItemIndex(select);
  ckbUseISR->SetEnabled(info.IsrSupported);
  // The tick comes from the entry, not from info.IsrInUse, so a mode changed in this dialog still
  // shows after switching between drivers.
  ckbUseISR->SetChecked(info.IsrSupported && entry->Isr);
  FFilling = false;
}

void TLatencyForm::comboLatencyClick(TObject*) {
  TLatencyDriverEntry* entry = Selected();
  if (FFilling || !entry || comboLatency->ItemIndex() < 0) return;
  Changed = true;
  // Only noted here; Store writes it on OK.
  entry->Chosen = comboLatency->ItemIndex() + MinPreload;
}

void TLatencyForm::ckbUseISRClick(TObject*) {
  TLatencyDriverEntry* entry = Selected();
  if (FFilling || !entry) return;
  Changed = true;
  entry->Chosen = -1;
  entry->Isr = ckbUseISR->Checked();
  TKernelHwDriverInfo info;
  if (ReadInfo(*entry, info)) {
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    // Written before OK, so Restore has to put the opening mode back when the dialog is left any
    // other way.
    if (reg.OpenKey(LatencyDriverKey(info.FileName), true)) reg.WriteBool("UseISR", entry->Isr);
  }
  // The other mode wants the driver's own preload and DMA size again.
  btnDefaultClick(nullptr);
}

void TLatencyForm::btnDefaultClick(TObject*) {
  TLatencyDriverEntry* entry = Selected();
  TKernelHwDriverInfo info;
  if (!entry || !ReadInfo(*entry, info)) return;
  // Changed is not set here: Store sets it if a stored value is really deleted. The mark stays
  // even if a latency is picked afterwards.
  entry->RemoveStored = true;
  entry->Chosen = -1;
  ShowDriver();
}

// Goes through all entries, not just the selected one, since the user may have changed several
// drivers before OK.
void TLatencyForm::Store() {
  for (TLatencyDriverEntry& entry : FEntries) {
    TKernelHwDriverInfo info;
    if (!ReadInfo(entry, info)) continue;
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    std::string key = LatencyDriverKey(info.FileName);
    // Removal comes before the writes below, so a latency picked after Default is stored anew
    // instead of being deleted. The key is opened without creating it, as a missing key has
    // nothing to remove.
    if (entry.RemoveStored && reg.OpenKey(key, false)) {
      for (const char* name : {"Preload", "CurDMASize"})
        if (reg.ValueExists(name) && reg.DeleteValue(name)) Changed = true;
      reg.CloseKey();
    }
    if (!reg.OpenKey(key, true)) continue;
    if (entry.Chosen != -1) {
      reg.WriteInteger("Preload", entry.Chosen);
      // The DMA size the driver reports now is stored along with the chosen count.
      reg.WriteInteger("CurDMASize", info.CurDMASize);
    }
    reg.WriteBool("UseISR", entry.Isr);
  }
}

void TLatencyForm::Restore() {
  for (TLatencyDriverEntry& entry : FEntries) {
    TKernelHwDriverInfo info;
    // Entries whose mode is unchanged are skipped, so Cancel writes nothing for them.
    if (entry.Isr == entry.IsrOpening || !ReadInfo(entry, info)) continue;
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (reg.OpenKey(LatencyDriverKey(info.FileName), true)) reg.WriteBool("UseISR", entry.IsrOpening);
    entry.Isr = entry.IsrOpening;
  }
}

void TLatencyForm::FormClose(TObject*, TCloseAction&) {
  // Any result other than mrOk counts as a cancel.
  if (ModalResult() == mrOk)
    Store();
  else
    Restore();
  // This is the position in the list, not the driver's number, and it is kept after Cancel too.
  // With no drivers listed the old value stays.
  if (comboDriver->ItemIndex() >= 0) LatencyLastDriver = comboDriver->ItemIndex();
}

void TLatencyForm::FormKeyDown(TObject*, WORD& Key, TShiftState) {
  if (Key == VK_ESCAPE || Key == VK_CANCEL) {
    Key = 0;
    SetModalResult(mrCancel);
  }
}
