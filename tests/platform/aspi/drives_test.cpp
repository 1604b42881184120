// The CD drive list: addresses, letters, the NT family's naming keys, and real drives
// found in a fake sysfs tree.
#include <algorithm>

#include "AspiTestSupport.h"
#include "win/Paths.h"
#include "win/Volumes.h"

using namespace cdtest;

namespace {

// Checks the CD drive list through the interfaces a Windows program would use: drive letters,
// device names, registry keys and the ASPI support call. Each test writes settings or a fake
// device tree, triggers a new enumeration, then compares the list and what was published from it.
// The registry helpers follow the chain from a letter to its device instance and on to the
// readable name, so a break at any link shows up as a wrong or empty name.
std::string ReadUtf16Value(HKEY Key, const std::string& Name) {
  DWORD type = 0, size = 0;
  if (RegQueryValueEx(Key, Name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return "";
  std::string data(size, '\0');
  RegQueryValueEx(Key, Name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
  std::string narrow;
  // Keeps the low byte of each little-endian UTF-16 unit, which is enough for ASCII text; an odd
  // last byte is ignored.
  for (size_t i = 0; i + 1 < data.size(); i += 2) narrow += data[i];
  return narrow;
}

std::string ReadString(HKEY Root, const std::string& Key, const std::string& Name) {
  HKEY k = nullptr;
  // A missing key and a missing value give different markers, so a test can tell which of the two
  // is gone.
  if (RegOpenKeyEx(Root, Key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return "<no key>";
  char buffer[1025] = {};
  // One byte less than the zeroed buffer is offered, so the text stays terminated even if the
  // stored value is not.
  DWORD size = sizeof buffer - 1, type = 0;
  LONG r = RegQueryValueEx(k, Name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(k);
  return r == ERROR_SUCCESS ? std::string(buffer) : "<no value>";
}

// The name the program's CD layer reads back from the keys: the MountedDevices
// link of a letter, cut and turned back into an instance path, then its FriendlyName
// without the class suffix.
std::string NameOfLetter(char Letter) {
  HKEY k = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SYSTEM\\MountedDevices", 0, KEY_READ, &k) != ERROR_SUCCESS) return "";
  std::string link = ReadUtf16Value(k, std::string("\\DosDevices\\") + Letter + ":");
  RegCloseKey(k);
  size_t at = link.find("\\??\\");
  if (at == std::string::npos) return "";
  std::string path = link.substr(at + 4, link.size() - 43);
  // A slash in a product name appears as # in the link, as in CD-R#RW. It has to be restored
  // before the next step, which turns each remaining # into a path separator and would otherwise
  // split the name in two.
  size_t rw = path.find("#RW");
  if (rw != std::string::npos) path[rw] = '/';
  std::replace(path.begin(), path.end(), '#', '\\');
  std::string friendly = ReadString(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Enum\\" + path, "FriendlyName");
  // A marker from ReadString lacks this suffix too, so a missing key or value ends as an empty
  // name.
  size_t suffix = friendly.find(" SCSI CdRom Device");
  return suffix == std::string::npos ? "" : friendly.substr(0, suffix);
}

}  // namespace

class CDDrivesTest : public TCDTest {};

TEST_F(CDDrivesTest, SettingsGiveAddressesLettersAndNamingKeys) {
  // The drive map holds D: and F:; "Gamma" asks for F: (taken), "Beta" for K: (free).
  std::filesystem::create_directories(Path("d-drive"));
  std::filesystem::create_directories(Path("f-drive"));
  SetString(HKEY_CURRENT_USER, DriveMapKey, "D", Path("d-drive"));
  SetString(HKEY_CURRENT_USER, DriveMapKey, "F", Path("f-drive"));
  // Alpha asks for no letter and gets E, the first one free after the mapped D.
  AddDrive("Alpha", {{"Vendor", "DRENNIC"}, {"Product", "CD-R/RW"}});
  AddDrive("Beta", {{"Letter", "K"}, {"Vendor", "TOSHIBA"}, {"Product", "DVD-ROM SD-M1912"}});
  // The Kind given here replaces the "reader" that AddDrive writes first. F is held by the drive
  // map, so Gamma is expected to land on G, the next free letter after Alpha's E and the mapped F.
  AddDrive("Gamma", {{"Letter", "F"}, {"Kind", "recorder"}, {"Vendor", "PLEXTOR"}, {"Product", "CD-R PX-W4012A"}});
  // New settings take effect with a fresh enumeration, so this must come after the last AddDrive
  // and before the list is read.
  aspi::ReenumerateCDDrives();

  std::vector<aspi::TCDDrive> drives = aspi::CDDriveList();
  ASSERT_EQ(drives.size(), 3u);
  struct TRow {
    const char* Name;
    char Letter;
    int Target;
    int CdRom;
    const char* Expected;
  } rows[] = {
      {"Alpha", 'E', 0, 0, "DRENNIC CD-R/RW"},
      {"Beta", 'K', 1, 1, "TOSHIBA DVD-ROM SD-M1912"},
      {"Gamma", 'G', 2, 2, "PLEXTOR CD-R PX-W4012A"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    aspi::TCDDrive d = DriveNamed(row.Name);
    EXPECT_EQ(d.Letter, row.Letter);
    EXPECT_EQ(d.Adapter, 0);
    EXPECT_EQ(d.Target, row.Target);
    EXPECT_EQ(d.CdRomNumber, row.CdRom);
    char root[] = {row.Letter, ':', '\\', 0};
    EXPECT_EQ(GetDriveType(root), DRIVE_CDROM);
    char device[64] = {};
    ASSERT_GT(QueryDosDevice(std::string({row.Letter, ':'}).c_str(), device, sizeof device), 0u);
    EXPECT_EQ(std::string(device), "\\Device\\CdRom" + std::to_string(row.CdRom));
    EXPECT_EQ(NameOfLetter(row.Letter), row.Expected);
  }
  // A refused letter must leave a trace in the log, not just be swapped silently.
  EXPECT_TRUE(std::any_of(FLog.begin(), FLog.end(),
                          [](const std::string& L) { return L.find("letter F") != std::string::npos; }));
  DWORD mask = GetLogicalDrives();
  // Bit 0 stands for A, so D is bit 3. H shows that unused letters stay clear.
  for (char c : std::string("DEFGK")) EXPECT_TRUE(mask & (1u << (c - 'A'))) << c;
  EXPECT_FALSE(mask & (1u << ('H' - 'A')));
  char strings[256] = {};
  DWORD length = GetLogicalDriveStrings(sizeof strings, strings);
  // Built with the returned length because the list has a zero byte after each root; a plain C
  // string would stop at the first.
  std::string list(strings, length);
  // The explicit length 4 makes the terminating zero part of the search, so the entry must end
  // right after the backslash.
  EXPECT_NE(list.find(std::string("E:\\\0", 4)), std::string::npos);
  EXPECT_NE(list.find(std::string("K:\\\0", 4)), std::string::npos);
  // The mapped folder keeps its letter and its type although Gamma asked for it.
  EXPECT_EQ(GetDriveType("F:\\"), DRIVE_FIXED);

  // The class driver's list names the instances in scan order.
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\Cdrom\\Enum", "1"),
            "SCSI\\CdRom&Ven_TOSHIBA&Prod_DVD-ROM_SD-M1912\\0&1&0");

  // A drive that goes away takes its keys along.
  RegDeleteKey(HKEY_CURRENT_USER, SimKey("Beta").c_str());
  aspi::ReenumerateCDDrives();
  EXPECT_EQ(NameOfLetter('K'), "");
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE,
                       "SYSTEM\\CurrentControlSet\\Enum\\SCSI\\CdRom&Ven_TOSHIBA&Prod_DVD-ROM_SD-M1912\\0&1&0",
                       "FriendlyName"),
            "<no key>");
  // Removing one drive must leave the keys and the letter of the others as they were.
  EXPECT_EQ(NameOfLetter('E'), "DRENNIC CD-R/RW");
}

TEST_F(CDDrivesTest, FakeSysfsListsTheOpticalDrivesAndTheChangerOnly) {
  std::string sys = Path("sys");
  // Builds one device entry in the layout of Linux sysfs. The address reads
  // host:channel:target:lun, and the type is the SCSI peripheral type: 0 is a disk, 5 an optical
  // drive, 8 a medium changer.
  auto device = [&](const std::string& Address, int Type, const std::string& Vendor, const std::string& Model,
                    const std::string& Block, const std::string& Generic) {
    std::string dev = sys + "/class/scsi_device/" + Address + "/device";
    std::filesystem::create_directories(dev);
    WriteWholeFile(dev + "/type", std::to_string(Type) + "\n");
    WriteWholeFile(dev + "/vendor", Vendor + "\n");
    WriteWholeFile(dev + "/model", Model + "\n");
    // The trailing space imitates the padding of SCSI text fields; the revision is expected back
    // without it.
    WriteWholeFile(dev + "/rev", "1.0 \n");
    // The changer has no block device, so it gets no queue folder and thus no transfer limit of
    // its own.
    if (!Block.empty()) {
      std::filesystem::create_directories(dev + "/block/" + Block + "/queue");
      WriteWholeFile(dev + "/block/" + Block + "/queue/max_sectors_kb", "120\n");
    }
    if (!Generic.empty()) std::filesystem::create_directories(dev + "/scsi_generic/" + Generic);
  };
  // The disk shares host 0 with nothing else, so that host must not show up as an adapter either.
  device("0:0:0:0", 0, "ATA", "Some Disk", "sda", "sg0");
  device("3:0:0:0", 5, "HL-DT-ST", "DVDRAM GH24NSD1", "sr0", "sg1");
  device("5:0:2:0", 8, "NSM", "CHANGER", "", "sg2");
  device("5:0:20:0", 5, "FAR", "TARGET", "sr9", "sg9");  // target 20 cannot be addressed
  std::filesystem::create_directories(sys + "/class/scsi_host/host3");
  WriteWholeFile(sys + "/class/scsi_host/host3/proc_name", "ahci\n");
  std::filesystem::create_directories(sys + "/class/scsi_host/host5");
  WriteWholeFile(sys + "/class/scsi_host/host5/proc_name", "aic7xxx\n");
  setenv("MM_SYSFS_ROOT", sys.c_str(), 1);
  SetInteger(HKEY_CURRENT_USER, aspi::CDDrivesKey, "RealDrives", 1);
  aspi::ReenumerateCDDrives();
  // The override covers this one scan; the lists read below must still hold its result.
  unsetenv("MM_SYSFS_ROOT");

  std::vector<aspi::TCDDrive> drives = aspi::CDDriveList();
  ASSERT_EQ(drives.size(), 2u);
  EXPECT_EQ(drives[0].Node, "/dev/sr0");
  EXPECT_EQ(drives[0].Adapter, 0);
  EXPECT_EQ(drives[0].Letter, 'D');
  EXPECT_EQ(drives[0].Vendor, "HL-DT-ST");
  EXPECT_EQ(drives[0].Revision, "1.0");
  // With no block device, the changer is reached through its generic node.
  EXPECT_EQ(drives[1].Node, "/dev/sg2");
  // Hosts 3 and 5 become adapters 0 and 1: adapters are numbered without gaps, while the target is
  // taken from the address 5:0:2:0.
  EXPECT_EQ(drives[1].Adapter, 1);
  EXPECT_EQ(drives[1].Target, 2);
  // Zero means no letter, since a changer is not a drive that can be opened by one.
  EXPECT_EQ(drives[1].Letter, 0);
  std::vector<aspi::TCDAdapter> adapters = aspi::CDAdapterList();
  ASSERT_EQ(adapters.size(), 2u);
  // The ahci host is shown under the name ATAPI, while the other adapter keeps its driver's name.
  EXPECT_EQ(adapters[0].Id, "ATAPI");
  // The kernel states the limit in KiB, so 120 becomes 122880 bytes.
  EXPECT_EQ(adapters[0].MaxTransfer, 120u * 1024);
  EXPECT_EQ(adapters[1].Id, "aic7xxx");
  EXPECT_EQ(adapters[1].MaxTransfer, 64u * 1024);  // at least 64 KiB
  // The high byte is the status SS_COMP (1), the low byte the number of adapters (2).
  EXPECT_EQ(aspi::GetASPI32SupportInfo(), 0x0102u);
}

TEST_F(CDDrivesTest, SettingsOfWrongTypesFallBackToDefaults) {
  // The values have the right names but unusable contents: text where a number belongs, a letter
  // that is none and an unknown kind. The drive must still be listed, with the first free letter,
  // target 0 and the optical type 5.
  AddDrive("Odd", {{"Target", "many"}, {"Letter", "#"}, {"PeripheralType", "x"}, {"Kind", "toaster"}});
  aspi::ReenumerateCDDrives();
  aspi::TCDDrive d = DriveNamed("Odd");
  EXPECT_EQ(d.Letter, 'D');
  EXPECT_EQ(d.Target, 0);
  EXPECT_EQ(d.PeripheralType, 5);
}
