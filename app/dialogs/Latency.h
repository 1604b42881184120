#pragma once
// The driver latency dialog: for each sound-card driver the real-time kernel driver
// serves, how many DMA blocks it preloads (shown as a latency) and whether it runs in
// ISR mode. The choices go to the machine's registry under
// "Software\Drennic\Helvarn\<driver file>", where the kernel driver reads them when it
// prepares a device: "Preload" and "CurDMASize" (integers) on OK, "UseISR" (boolean)
// at once, put back by Cancel. "Default" removes "Preload" and "CurDMASize" on OK, so
// that Cancel leaves them too.
#include <cstdint>
#include <string>
#include <vector>

#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

// A hardware driver's description, from the kernel driver's 308-byte record:
//   offset   8  driver file name, up to 20 bytes (zero-ended when shorter)
//           28  display name, up to 256 bytes (zero-ended when shorter)
//          284  current preload count      288  DMA block size in bytes
//          292  current DMA size           296  ISR mode supported (non-zero: yes)
//          300  ISR mode in use (non-zero: yes)
// all 32-bit little-endian; texts in Windows-1252.
inline constexpr int32_t KernelHwDriverInfoSize = 308;
struct TKernelHwDriverInfo {
  std::string FileName;
  std::string DisplayName;
  int32_t Preload = 0;
  int32_t BlockSize = 0;
  int32_t CurDMASize = 0;
  bool IsrSupported = false;
  bool IsrInUse = false;
};
// False for a record the dialog cannot use: a block size below 0, or one whose
// latencies (up to 15 blocks) do not fit 32 bits.
bool ReadKernelHwDriverInfo(const uint8_t* Record, TKernelHwDriverInfo& Info);

// The latency in milliseconds of Count blocks of Size bytes: (Count x Size - Size div 2)
// x 1040 div 176400, truncated toward zero; worked out in 64 bits.
int64_t CalcLatency(int64_t Count, int64_t Size);

// Where the dialog asks for the hardware drivers: the kernel binding; tests put a double
// of the driver's two answers here.
struct TLatencyDriverSource {
  int32_t (*Count)() = nullptr;
  bool (*Info)(int32_t N, void* Info308) = nullptr;
};
extern TLatencyDriverSource LatencyDrivers;

// The machine's registry key of a driver.
std::string LatencyDriverKey(const std::string& FileName);

class TLatencyForm : public TForm {
  MM_DECLARE_CLASS(TLatencyForm, TForm)
 public:
  explicit TLatencyForm(TComponent* AOwner);
  ~TLatencyForm() override;

  TLabel* lblDriver = nullptr;
  TComboBox* comboDriver = nullptr;
  TLabel* lblLatency = nullptr;
  TComboBox* comboLatency = nullptr;
  TCheckBox* ckbUseISR = nullptr;
  TButton* btnOK = nullptr;
  TButton* btnCancel = nullptr;
  TButton* btnDefault = nullptr;

  // Set when a choice needs the engines re-opened; the caller reads it after OK.
  bool Changed = false;

  void FormCreate(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void FormKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
  void comboDriverClick(TObject* Sender);
  void comboLatencyClick(TObject* Sender);
  void ckbUseISRClick(TObject* Sender);
  void btnDefaultClick(TObject* Sender);

  // One entry per listed driver, in list order.
  struct TLatencyDriverEntry {
    int32_t Driver = 0;   // the kernel driver's index
    int32_t Chosen = -1;  // the preload count chosen, -1 none
    int32_t Opening = 0;  // the preload count at opening
    bool Isr = false;
    bool IsrOpening = false;
    bool RemoveStored = false;  // "Default": remove the stored count and size on OK
  };
  const std::vector<TLatencyDriverEntry>& Entries() const { return FEntries; }
  // The latency (ms) each line of the latency list stands for.
  const std::vector<int64_t>& Latencies() const { return FLatencies; }

 private:
  bool ReadInfo(const TLatencyDriverEntry& Entry, TKernelHwDriverInfo& Info) const;
  TLatencyDriverEntry* Selected();
  void ShowDriver();
  void Store();
  void Restore();

  std::vector<TLatencyDriverEntry> FEntries;
  std::vector<int64_t> FLatencies;
  bool FFilling = false;
};

// The driver selected when the dialog last closed (0 at start, not saved).
extern int32_t LatencyLastDriver;
