// The driver's settings: the rule table of the device values, the switches, and the clients'
// block kept in the service key across a restart.
#include "Settings.h"
#include "KernelTestSupport.h"

using namespace kerneltest;

namespace {

// The tests write and read this key directly, so the path has to match the one the driver uses for
// its own service.
constexpr const char* ServiceKey = "SYSTEM\\CurrentControlSet\\Services\\Helvarn";

class KernelSettingsTest : public TKernelTest {};

TEST_F(KernelSettingsTest, TheDeviceRules) {
  // clang-format off
  struct Case {
    const char* Name;
    // The name picks both the registry key and any rules special to that driver, so rows with the
    // same values can expect different results.
    const char* File;
    // Written to the device's key before the settings are read. A name left out of the list is a
    // missing value, which is a case of its own.
    std::vector<std::pair<const char*, DWORD>> Values;
    bool Ks, Gsif, Direct;
    // Without a usable stored value the expected Preload is 3 for direct and 5 for not direct. For
    // hdsp.sys a stored 5 becomes 4, and a stored 1 gives the default 5. A stored 4 is dropped for
    // the default 3 when DMASize 384 differs from CurDMASize 512, but kept when both are 384.
    ULONG Preload;
    // For a device not flagged GSIF and for kernel streaming the stored values do not count:
    // UseISR 1 and UsePos 0 come out as 0 and 1 in the first case, and a stored UseISR 0 comes out
    // as 1 in the second.
    LONG UseISR, UsePos;
    ULONG DMASize;
  } Cases[] = {
      {"defaults, direct", "simgsif.sys", {}, false, true, true, 3, 1, -1, 512},
      {"defaults, not direct", "simgsif.sys", {}, false, true, false, 5, 1, -1, 512},
      {"hdsp even Preload, UsePos missing", "hdsp.sys", {{"Preload", 5}}, false, true, true, 4, 1, 0, 512},
      {"hdsp Preload 1", "hdsp.sys", {{"Preload", 1}}, false, true, false, 5, 1, 0, 512},
      {"hwsys with UsePos", "hwsys.sys", {{"Preload", 4}, {"UsePos", 1}, {"UseISR", 0}}, false, true, true, 4, 0, 1, 512},
      {"names compare with case", "HDSP.sys", {{"Preload", 5}}, false, true, true, 5, 1, -1, 512},
      {"digi96 without Preload", "digi96.sys", {}, false, true, false, 2, 1, -1, 512},
      {"WboxWdm without UseISR", "WboxWdm.sys", {}, false, true, true, 3, 0, -1, 512},
      {"another block size", "simgsif.sys", {{"Preload", 4}, {"DMASize", 384}, {"CurDMASize", 512}}, false, true,
       true, 3, 1, -1, 384},
      {"the same block size", "simgsif.sys", {{"Preload", 4}, {"DMASize", 384}, {"CurDMASize", 384}}, false, true,
       true, 4, 1, -1, 384},
      {"not flagged GSIF", "simgsif.sys", {{"UseISR", 1}, {"UsePos", 0}}, false, false, true, 3, 0, 1, 512},
      {"kernel streaming", "simgsif.sys", {{"Preload", 9}, {"UseISR", 0}}, true, false, false, 5, 1, 1, 512},
  };
  // clang-format on
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TRegistry R;
    R.SetRootKey(HKEY_LOCAL_MACHINE);
    // Many rows share simgsif.sys, so the key is removed first. Otherwise the DMASize of 384 from
    // "the same block size" would reach the next row, which expects 512.
    R.DeleteKey(DeviceKey(C.File));
    for (const auto& [Name, V] : C.Values) WriteDword(HKEY_LOCAL_MACHINE, DeviceKey(C.File), Name, V);
    const TDeviceSettings S = ReadDeviceSettings(C.Ks, C.Gsif, C.File, C.Direct);
    EXPECT_EQ(S.Preload, C.Preload);
    EXPECT_EQ(S.UseISR, C.UseISR);
    EXPECT_EQ(S.UsePos, C.UsePos);
    EXPECT_EQ(S.DMASize, C.DMASize);
    EXPECT_NE(S.HasPos, 0);
  }
  // A value of another type counts as missing; reading created the device's key.
  WriteText(HKEY_LOCAL_MACHINE, DeviceKey("text.sys"), "Preload", "7");
  EXPECT_EQ(ReadDeviceSettings(false, true, "text.sys", true).Preload, 3u);
  // Called only for its side effect of creating the key, which is checked next.
  ReadDeviceSettings(false, true, "new.sys", true);
  TRegistry R(KEY_READ);
  R.SetRootKey(HKEY_LOCAL_MACHINE);
  EXPECT_TRUE(R.KeyExists(DeviceKey("new.sys")));
  // The switches: missing gives the default, any non-zero counts as on.
  EXPECT_TRUE(ReadKernelSwitch("HQMode", true));
  // Each stored value contradicts the default passed when it is read, 0 against true and 7 against
  // false, so the result can only come from the registry.
  WriteDword(HKEY_LOCAL_MACHINE, "Software\\Drennic\\Helvarn", "HQMode", 0);
  WriteDword(HKEY_LOCAL_MACHINE, "Software\\Drennic\\Helvarn", "HQResampling", 7);
  EXPECT_FALSE(ReadKernelSwitch("HQMode", true));
  EXPECT_TRUE(ReadKernelSwitch("HQResampling", false));
}

TEST_F(KernelSettingsTest, TheClientsBlockSurvivesARestart) {
  struct Case {
    const char* Name;
    int64_t Version;  // -1: none
  } Cases[] = {{"no Version", -1}, {"Version 1151", 1151}};
  // If this block were accepted, the first word would read 0x04030201, so the zeros expected below
  // show that it was discarded.
  const uint8_t Bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    HKEY K = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, ServiceKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &K, nullptr), 0);
    RegSetValueEx(K, "Settings", 0, REG_BINARY, Bytes, 16);
    if (C.Version >= 0) {
      const DWORD V = DWORD(C.Version);
      RegSetValueEx(K, "Version", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&V), 4);
    } else {
      // Deleted and not merely left unwritten, so that no earlier Version can vouch for the block.
      RegDeleteValue(K, "Version");
    }
    RegCloseKey(K);
    ASSERT_NE(OpenDevice(), nullptr);
    // The nines must be overwritten: a discarded block is answered with zeros and success, not
    // with an untouched output.
    KernelSettings Read{{9, 9, 9, 9}};
    DWORD Returned = 7;
    EXPECT_EQ(Call(IOCTL_KERNEL_GET_SETTINGS, nullptr, 0, &Read, sizeof(Read), &Returned), 0);
    EXPECT_EQ(Read.Words[0], 0u);
    EXPECT_EQ(Read.Words[3], 0u);
    EXPECT_EQ(Returned, 0u) << "the bytes returned stay 0";
    CloseDevice();
    NtkShutdown();
  }
  ASSERT_NE(OpenDevice(), nullptr);
  const KernelSettings Block{{0x11111111, 0x22222222, 0x33333333, 0x44444444}};
  EXPECT_EQ(Call(IOCTL_KERNEL_SET_SETTINGS, &Block, sizeof(Block), nullptr, 0), 0);
  // Version is stored along with the block. It is what lets the next load accept the settings,
  // since the cases above lose theirs without it or with 1151.
  EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, ServiceKey, "Version"), 1152) << "stored at once";
  EXPECT_EQ(Call(IOCTL_KERNEL_GET_SETTINGS, nullptr, 0, nullptr, 0), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Call(IOCTL_KERNEL_SET_SETTINGS, nullptr, 0, nullptr, 0), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Call(IOCTL_KERNEL_SET_SETTINGS, &Block, 8, nullptr, 0), STATUS_INVALID_PARAMETER) << "too short";
  // An emulated restart.
  CloseDevice();
  // The handle is closed before the driver is unloaded. After that the driver's memory is gone, so
  // the block read below must come from the registry.
  ASSERT_TRUE(NtkUnloadDriver("Helvarn"));
  ASSERT_NE(OpenDevice(), nullptr);
  KernelSettings Read{};
  EXPECT_EQ(Call(IOCTL_KERNEL_GET_SETTINGS, nullptr, 0, &Read, sizeof(Read)), 0);
  EXPECT_EQ(std::memcmp(&Read, &Block, 16), 0);
}

}  // namespace
