// The driver latency dialog over a double of the kernel driver's two answers: the lists
// it shows, the registry values OK writes, and what Cancel puts back (also after
// "Default", which removes the stored values only on OK).
#include <gtest/gtest.h>

#include <cstring>

#include "app/titles/AppTestSupport.h"
#include "dialogs/Latency.h"
#include "platform/vcl/VclTestSupport.h"
#include "rtl/LittleEndian.h"
#include "win/Registry.h"

namespace {

// The double's drivers, as the kernel driver describes them.
struct TLatencyDouble {
  std::string File, Display;
  uint32_t Preload = 0, Block = 0, Dma = 0, IsrSupported = 0, IsrInUse = 0;
  bool Readable = true;
  // Lets a test fill all 20 bytes, or put a zero in the middle, which File is not meant for.
  std::string RawFile;  // when set: the file name field's 20 bytes as they stand
};
// Global because the driver source is a pair of plain function pointers that carry no state. SetUp
// refills it for each test, and a test that changes it must do so before it builds the form.
std::vector<TLatencyDouble> LatencyDrivers_;

int32_t DoubleCount() { return int32_t(LatencyDrivers_.size()); }

// Stands in for the driver's query: an index out of range or a driver marked unreadable gives
// false and leaves the buffer untouched. DoubleCount still counts unreadable drivers, so the
// dialog has to cope with a gap in the sequence.
bool DoubleInfo(int32_t N, void* Info308) {
  if (N < 0 || N >= int32_t(LatencyDrivers_.size()) || !LatencyDrivers_[size_t(N)].Readable) return false;
  const TLatencyDouble& d = LatencyDrivers_[size_t(N)];
  auto* r = static_cast<uint8_t*>(Info308);
  // The filler stays in the bytes no field below covers, 0 to 7 and 304 to 307, so code that
  // expects zeros there shows up.
  std::memset(r, 0xEE, 308);
  std::memset(r + 8, 0, 20);
  // A name of 20 bytes or more fills the field with no ending zero; the cut keeps it out of the
  // display name at 28.
  std::memcpy(r + 8, d.RawFile.empty() ? d.File.data() : d.RawFile.data(),
              std::min<size_t>(20, d.RawFile.empty() ? d.File.size() : d.RawFile.size()));
  std::memset(r + 28, 0, 256);
  // Not cut, so Display must stay within 256 bytes or it runs into the numbers from offset 284 on.
  std::memcpy(r + 28, d.Display.data(), d.Display.size());
  PutLE32(r + 284, d.Preload);
  PutLE32(r + 288, d.Block);
  PutLE32(r + 292, d.Dma);
  PutLE32(r + 296, d.IsrSupported);
  PutLE32(r + 300, d.IsrInUse);
  return true;
}

class LatencyDialog : public apptest::TAppTest {
 protected:
  void SetUp() override {
    apptest::TAppTest::SetUp();
    ASSERT_TRUE(vcltest::StartPresentationOnce("headless"));
    Saved = LatencyDrivers;
    LatencyDrivers = TLatencyDriverSource{&DoubleCount, &DoubleInfo};
    // Closing a dialog can move this, and a value left from an earlier test would open the next
    // dialog at another driver.
    LatencyLastDriver = 0;
    // The first card has a selectable count and ISR support; the second has neither, as its count
    // 20 lies above 15.
    LatencyDrivers_ = {{"card1.sys", "First Card", 4, 4096, 8192, 1, 0, true, {}},
                       {"card2.sys", "Second Card", 20, 4096, 4096, 0, 0, true, {}}};
  }
  void TearDown() override {
    LatencyDrivers = Saved;
    apptest::TAppTest::TearDown();
  }
  // A value of the driver's key: "-" when missing.
  static std::string Value(const std::string& File, const std::string& Name) {
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    // A missing key and a missing value both read as "-", so "-" alone does not prove that the key
    // is absent.
    if (!reg.OpenKeyReadOnly(LatencyDriverKey(File)) || !reg.ValueExists(Name)) return "-";
    return std::to_string(reg.ReadInteger(Name));
  }
  static void Put(const std::string& File, const std::string& Name, int32_t V) {
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    // Creates the key when missing. A failed assertion here leaves only Put, and the calling test
    // runs on.
    ASSERT_TRUE(reg.OpenKey(LatencyDriverKey(File), true));
    reg.WriteInteger(Name, V);
  }
  // Closes the dialog as its buttons do.
  static void CloseWith(TLatencyForm* F, TModalResult Result) {
    // Set before FormClose, whose outcome depends on it. No modal loop runs, so the form's state
    // can still be read afterwards.
    F->SetModalResult(Result);
    TCloseAction action = caHide;
    F->FormClose(F, action);
  }
  TLatencyDriverSource Saved;
};

TEST_F(LatencyDialog, TheCalculationAndTheRecordsLimits) {
  EXPECT_EQ(CalcLatency(2, 4096), 36);
  EXPECT_EQ(CalcLatency(15, 4096), 350);
  EXPECT_EQ(CalcLatency(0, 4096), -12) << "truncated toward zero";
  EXPECT_EQ(CalcLatency(3, 0), 0);
  uint8_t record[308] = {};
  TKernelHwDriverInfo info;
  struct {
    // The limit keeps Block times 15, the highest count, within int32_t: 143165576 * 15 =
    // 2147483640 fits, while 143165577 * 15 = 2147483655 does not.
    uint32_t Block;
    bool Readable;
  } const cases[] = {
      {0, true},           {4096, true},       {uint32_t(INT32_MAX / 15), true}, {uint32_t(INT32_MAX / 15 + 1), false},
      {0x7FFFFFFF, false}, {0xFFFFFFFF, false}};
  for (auto& c : cases) {
    PutLE32(record + 288, c.Block);
    EXPECT_EQ(ReadKernelHwDriverInfo(record, info), c.Readable) << c.Block;
  }
  // Names that fill their fields without an ending zero stop at the field's end.
  std::memset(record + 8, 'A', 20);
  std::memset(record + 28, 0xE4, 256);  // "ä" in Windows-1252
  // The loop above left a block size that is refused, which would hide the result for the names.
  PutLE32(record + 288, 4096);
  ASSERT_TRUE(ReadKernelHwDriverInfo(record, info));
  EXPECT_EQ(info.FileName, std::string(20, 'A'));
  // Each of the 256 bytes becomes two in UTF-8.
  EXPECT_EQ(info.DisplayName.size(), 512u);
}

TEST_F(LatencyDialog, TheListsShowTheDriversAndTheirLatencies) {
  // Placed between the two cards, so the second card is driver 2 but list entry 1.
  LatencyDrivers_.insert(LatencyDrivers_.begin() + 1, TLatencyDouble{"bad.sys", "Bad", 4, 4096, 0, 0, 0, false, {}});
  // The query succeeds for this one; its block size is what gets the record refused.
  LatencyDrivers_.push_back(TLatencyDouble{"huge.sys", "Huge", 2, 0x7FFFFFFF, 0, 0, 0, true, {}});
  TLatencyForm form(nullptr);
  ASSERT_EQ(form.comboDriver->Items()->Count(), 2) << "unreadable records are left out";
  EXPECT_EQ(form.comboDriver->Items()->Strings(0), "First Card (card1.sys)");
  EXPECT_EQ(form.comboDriver->Items()->Strings(1), "Second Card (card2.sys)");
  EXPECT_EQ(form.comboDriver->ItemIndex(), 0);
  // One entry for each count from 2 to 15, so the item index is the count minus 2.
  ASSERT_EQ(form.comboLatency->Items()->Count(), 14);
  EXPECT_EQ(form.comboLatency->Items()->Strings(0), " 36 ms");
  EXPECT_EQ(form.comboLatency->Items()->Strings(13), " 350 ms");
  EXPECT_EQ(form.comboLatency->ItemIndex(), 2) << "count 4";
  EXPECT_TRUE(form.ckbUseISR->Enabled());
  EXPECT_FALSE(form.ckbUseISR->Checked());
  // A count outside 2..15 selects nothing; no ISR support disables the box.
  form.comboDriver->SetItemIndex(1);
  form.comboDriverClick(&form);
  EXPECT_EQ(form.comboLatency->ItemIndex(), -1);
  EXPECT_FALSE(form.ckbUseISR->Enabled());
  CloseWith(&form, mrOk);
  // This is the position in the list, not the driver's number, which is 2 here because of the
  // unreadable record before it.
  EXPECT_EQ(LatencyLastDriver, 1);
  EXPECT_EQ(Value("card1.sys", "Preload"), "-") << "nothing chosen, nothing written";
  EXPECT_EQ(Value("card1.sys", "UseISR"), "0");
  EXPECT_FALSE(form.Changed);
  // The next opening starts at the driver last chosen.
  TLatencyForm again(nullptr);
  EXPECT_EQ(again.comboDriver->ItemIndex(), 1);
}

TEST_F(LatencyDialog, OkWritesTheChosenCountAndCancelPutsTheIsrModeBack) {
  {
    TLatencyForm form(nullptr);
    form.comboLatency->SetItemIndex(5);  // count 7
    form.comboLatencyClick(&form);
    EXPECT_TRUE(form.Changed);
    CloseWith(&form, mrOk);
    EXPECT_EQ(Value("card1.sys", "Preload"), "7");
    // The size is the one the double reports for this card.
    EXPECT_EQ(Value("card1.sys", "CurDMASize"), "8192");
  }
  {
    TLatencyForm form(nullptr);
    form.ckbUseISR->SetChecked(true);  // the box's click
    EXPECT_EQ(Value("card1.sys", "UseISR"), "1") << "written at once";
    CloseWith(&form, mrCancel);
    EXPECT_EQ(Value("card1.sys", "UseISR"), "0") << "put back";
    // The click also dropped the latency choice, but only OK would have removed the stored count.
    EXPECT_EQ(Value("card1.sys", "Preload"), "7");
  }
}

TEST_F(LatencyDialog, DefaultRemovesTheStoredValuesOnlyOnOk) {
  Put("card1.sys", "Preload", 9);
  Put("card1.sys", "CurDMASize", 1234);
  {
    TLatencyForm form(nullptr);
    form.btnDefaultClick(&form);
    // Index 2 is the reported count 4; the stored 9 would be index 7.
    EXPECT_EQ(form.comboLatency->ItemIndex(), 2) << "the driver's current latency";
    CloseWith(&form, mrCancel);
    EXPECT_EQ(Value("card1.sys", "Preload"), "9");
    EXPECT_EQ(Value("card1.sys", "CurDMASize"), "1234");
  }
  {
    TLatencyForm form(nullptr);
    form.btnDefaultClick(&form);
    // Default only notes the removal; FormClose carries it out and then sets Changed.
    EXPECT_FALSE(form.Changed);
    CloseWith(&form, mrOk);
    EXPECT_TRUE(form.Changed);
    EXPECT_EQ(Value("card1.sys", "Preload"), "-");
    EXPECT_EQ(Value("card1.sys", "CurDMASize"), "-");
  }
  {
    // A count chosen after Default is written.
    TLatencyForm form(nullptr);
    form.btnDefaultClick(&form);
    form.comboLatency->SetItemIndex(0);
    form.comboLatencyClick(&form);
    CloseWith(&form, mrOk);
    // The block before removed the value, so this 2 can only come from the new choice.
    EXPECT_EQ(Value("card1.sys", "Preload"), "2");
  }
}

// Switching the ISR mode goes back to the driver's own latency, as "Default" does: on OK
// the stored count and size are gone, on Cancel they stay.
TEST_F(LatencyDialog, TheIsrModeFallsBackToTheDefaultLatency) {
  for (TModalResult close : {mrCancel, mrOk}) {
    // Stored anew for each pass, so that both start from the same values.
    Put("card1.sys", "Preload", 9);
    Put("card1.sys", "CurDMASize", 1234);
    TLatencyForm form(nullptr);
    // Count 7 is chosen first to show that the switch discards it: neither ending stores a 7.
    form.comboLatency->SetItemIndex(5);
    form.comboLatencyClick(&form);
    form.ckbUseISR->SetChecked(true);
    EXPECT_EQ(form.comboLatency->ItemIndex(), 2) << "the driver's current latency";
    CloseWith(&form, close);
    const bool ok = close == mrOk;
    EXPECT_EQ(Value("card1.sys", "Preload"), ok ? "-" : "9") << ok;
    EXPECT_EQ(Value("card1.sys", "CurDMASize"), ok ? "-" : "1234") << ok;
    EXPECT_EQ(Value("card1.sys", "UseISR"), ok ? "1" : "0") << ok;
  }
}

TEST_F(LatencyDialog, WithoutDriversTheListsStayEmptyAndOkStoresNothing) {
  LatencyDrivers_.clear();
  TLatencyForm form(nullptr);
  EXPECT_EQ(form.comboDriver->Items()->Count(), 0);
  EXPECT_EQ(form.comboLatency->Items()->Count(), 0);
  // With no driver selected the click must do nothing, and OK must not create a key.
  form.btnDefaultClick(&form);
  CloseWith(&form, mrOk);
  EXPECT_FALSE(form.Changed);
  TRegistry reg;
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  EXPECT_FALSE(reg.KeyExists("Software\\Drennic\\Helvarn"));
}

TEST_F(LatencyDialog, EscapeAndCtrlBreakCancel) {
  for (WORD key : {WORD(VK_ESCAPE), WORD(VK_CANCEL)}) {
    TLatencyForm form(nullptr);
    // The handler takes the key by reference and sets it to 0, the VCL's sign that it has been
    // handled.
    WORD k = key;
    form.FormKeyDown(&form, k, TShiftState{});
    EXPECT_EQ(k, 0);
    EXPECT_EQ(form.ModalResult(), mrCancel);
  }
}

}  // namespace
