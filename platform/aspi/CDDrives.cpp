/*
 * Builds one list of CD drives, real ones from sysfs and simulated ones from the registry, and
 * gives them adapter numbers, addresses, letters and root folders. The first lookup enumerates;
 * ReenumerateCDDrives does it again. Lookups copy what they need under the list's lock, and drive
 * commands for disc contents run after it is released. Track files, volume data and the disc key
 * are worked out from the table of contents at each call. A drive view registered during static
 * initialisation leads file and volume calls to these functions.
 */
#include "aspi/CDDrives.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "aspi/ScriptedDrive.h"
#include "aspi/SgIo.h"
#include "aspi/SimDrives.h"
#include "base/DriveViews.h"
#include "win/Log.h"
#include "win/Paths.h"
#include "win/Registry.h"
#include "win/Shared.h"
#include "win/Volumes.h"

namespace aspi {

namespace {

// A drive as callers see it, plus what stays private to the list. Target takes the SCSI commands;
// Sim is set only for reader and recorder simulations and then points to the same object as
// Target.
struct TEntry {
  TCDDrive Drive;
  // Taken from a simulated drive's settings; empty for real drives, which get the next free
  // letter.
  std::string WantedLetter;
  std::shared_ptr<TScsiTarget> Target;
  std::shared_ptr<TSimDrive> Sim;
  // The folder that stands for the drive's letter: its mount point, or else a folder made by
  // OwnRoot. Empty for a drive without a letter.
  std::string Root;
};

// Everything here is guarded by Lock. It is recursive, so a thread that already holds it can enter
// ReadyList or a lookup again.
struct TList {
  std::recursive_mutex Lock;
  bool Ready = false;
  std::vector<TEntry> Drives;
  std::vector<TCDAdapter> Adapters;
};

TList& List() {
  static TList L;
  return L;
}

// The environment variable redirects all sysfs reads to another tree; an empty value counts as
// unset.
std::string SysfsRoot() {
  const char* root = std::getenv("MM_SYSFS_ROOT");
  return root && *root ? root : "/sys";
}

// A file that can't be opened gives an empty text, which callers turn into a default: atoi makes
// it 0, and AdapterIdOfHost makes it "ATAPI".
std::string ReadLine(const std::string& Path) {
  std::ifstream in(Path);
  std::string text;
  std::getline(in, text);
  while (!text.empty() && std::isspace((unsigned char)text.back())) text.pop_back();
  return text;
}

// Sorted because readdir promises no order, and the first block or generic name is the one
// RealDrives uses. A missing folder gives an empty list.
std::vector<std::string> Entries(const std::string& Folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(Folder.c_str())) {
    while (dirent* e = readdir(dir))
      if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// INQUIRY texts: printable, without trailing blanks.
std::string CleanText(const std::string& Text) {
  std::string out;
  // Control characters and bytes from 0x7F up become blanks, so the names can go into registry
  // paths and be widened byte by byte in PutUtf16.
  for (char c : Text) out += (unsigned char)c < 0x20 || (unsigned char)c >= 0x7F ? ' ' : c;
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Host drivers of parallel SCSI adapters keep their own name as the adapter id; every
// other host (libata, AHCI, USB storage) speaks MMC and is "ATAPI".
std::string AdapterIdOfHost(int Host) {
  std::string driver = ReadLine(SysfsRoot() + "/class/scsi_host/host" + std::to_string(Host) + "/proc_name");
  static const char* const parallel[] = {"aic7xxx", "aic79xx", "sym53c8xx", "mptspi",  "BusLogic", "advansys",
                                         "qla1280", "dc395x",  "initio",    "a100u2w", "3w-xxxx",  "ncr53c8xx"};
  // The whole driver name must match; an unreadable proc_name falls through to the default.
  for (const char* p : parallel)
    if (driver == p) return driver;
  return "ATAPI";
}

// A registry value as text or integer, with a fallback.
struct TSettingsKey {
  HKEY Key = nullptr;
  explicit TSettingsKey(const std::string& Path) {
    // With a null key every read returns its default, so a missing key needs no check by the
    // caller.
    if (RegOpenKeyEx(HKEY_CURRENT_USER, Path.c_str(), 0, KEY_READ, &Key) != ERROR_SUCCESS) Key = nullptr;
  }
  ~TSettingsKey() {
    if (Key) RegCloseKey(Key);
  }
  bool Raw(const char* Name, DWORD& Type, std::string& Data) const {
    if (!Key) return false;
    DWORD size = 0;
    // The first query fetches the size, the second the data; the string is then cut to the size
    // the second one reports.
    if (RegQueryValueEx(Key, Name, nullptr, &Type, nullptr, &size) != ERROR_SUCCESS) return false;
    Data.assign(size, '\0');
    if (RegQueryValueEx(Key, Name, nullptr, &Type, reinterpret_cast<BYTE*>(Data.data()), &size) != ERROR_SUCCESS)
      return false;
    Data.resize(size);
    return true;
  }
  // An integer value is given as decimal text, so a setting such as a letter or speed may be
  // stored as either type.
  std::string Text(const char* Name, const std::string& Default) const {
    DWORD type = 0;
    std::string data;
    if (!Raw(Name, type, data)) return Default;
    if (type == REG_DWORD && data.size() >= 4) {
      uint32_t v;
      std::memcpy(&v, data.data(), 4);
      return std::to_string(v);
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ) return Default;
    // Registry text may include its terminating null. The cut is at the first null; without one,
    // find returns npos and min keeps the whole text.
    data.resize(std::min(data.size(), data.find('\0')));
    return data;
  }
  // An integer value is read as signed, so 0xFFFFFFFF is -1. Text must be a decimal number to its
  // end: "12" is 12, while "12x" gives the default.
  int Integer(const char* Name, int Default) const {
    DWORD type = 0;
    std::string data;
    if (!Raw(Name, type, data)) return Default;
    if (type == REG_DWORD && data.size() >= 4) {
      int32_t v;
      std::memcpy(&v, data.data(), 4);
      return v;
    }
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
      data.resize(std::min(data.size(), data.find('\0')));
      char* end = nullptr;
      long v = std::strtol(data.c_str(), &end, 10);
      if (end && end != data.c_str() && *end == '\0') return int(v);
    }
    return Default;
  }
};

// Commas and blanks both separate. Reading stops at the first word that is not a number, and
// values below 1 are dropped: "4, 0, 8, x, 16" gives 4 and 8. With nothing left, the default list
// is used.
std::vector<int> ParseSpeeds(const std::string& Text, const std::vector<int>& Default) {
  std::vector<int> speeds;
  std::string t = Text;
  std::replace(t.begin(), t.end(), ',', ' ');
  std::istringstream in(t);
  int v;
  while (in >> v)
    if (v > 0) speeds.push_back(v);
  return speeds.empty() ? Default : speeds;
}

// The defaults of TSimSettings serve as fallbacks, so a key with no values still describes a
// usable drive.
TSimSettings ReadSimSettings(const std::string& Name) {
  TSettingsKey key(std::string(CDDrivesKey) + "\\Simulated\\" + Name);
  TSimSettings s;
  s.Name = Name;
  s.Kind = key.Text("Kind", s.Kind);
  if (s.Kind != "reader" && s.Kind != "recorder" && s.Kind != "scripted") {
    LogMessage("CD drive " + Name + ": kind \"" + s.Kind + "\" is not known; it reads");
    s.Kind = "reader";
  }
  s.Vendor = key.Text("Vendor", s.Vendor);
  s.Product = key.Text("Product", s.Product);
  s.Revision = key.Text("Revision", s.Revision);
  // The device type takes the low five bits of an INQUIRY's first byte; 0x25 becomes 5.
  s.PeripheralType = key.Integer("PeripheralType", s.PeripheralType) & 0x1F;
  s.AdapterId = key.Text("AdapterId", s.AdapterId);
  s.Letter = key.Text("Letter", "");
  // -1 means no wish: Enumerate then picks a free target, and a target without a LUN gets LUN 0.
  s.Target = key.Integer("Target", -1);
  s.Lun = key.Integer("Lun", -1);
  s.Disc = key.Text("Disc", "");
  s.TrayOpen = key.Integer("TrayOpen", 0) != 0;
  s.ReadyDelay = std::max(0, key.Integer("ReadyDelay", 0));
  s.Jitter = std::max(0, key.Integer("Jitter", 0));
  s.BigEndian = key.Integer("BigEndian", 0) != 0;
  s.Commands = key.Text("Commands", "");
  s.ReadErrors = key.Text("ReadErrors", "");
  s.Speeds = ParseSpeeds(key.Text("Speeds", ""), s.Speeds);
  s.BinaryQ = FoldNameCase(key.Text("QFormat", "")) == "binary";
  s.Pace = key.Integer("Pace", 0) != 0;
  s.Medium = key.Text("Medium", s.Medium);
  s.Capacity = key.Text("Capacity", s.Capacity);
  s.LeadIn = key.Text("LeadIn", s.LeadIn);
  s.Output = key.Text("Output", "");
  s.WriteSpeeds = ParseSpeeds(key.Text("WriteSpeeds", ""), s.WriteSpeeds);
  s.FlushDelay = std::max(0, key.Integer("FlushDelay", 0));
  s.BlankDelay = std::max(0, key.Integer("BlankDelay", 0));
  s.Script = key.Text("Script", "");
  // Read only for scripted drives, and held to -1 (use the real letter) or a byte value: 300
  // becomes 255.
  if (s.Kind == "scripted") s.LetterByte = std::clamp(key.Integer("LetterByte", -1), -1, 255);
  // Without an Output setting, the folder is under XDG_DATA_HOME, else under HOME's .local/share,
  // else under /tmp/.local/share, with the drive's name last so that drives don't share it.
  if (s.Output.empty()) {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string base =
        data && *data ? data : std::string(std::getenv("HOME") ? std::getenv("HOME") : "/tmp") + "/.local/share";
    s.Output = base + "/tollimar/cdsim/" + Name;
  }
  return s;
}

std::vector<std::string> SimulatedNames() {
  std::vector<std::string> names;
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, (std::string(CDDrivesKey) + "\\Simulated").c_str(), 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return names;
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD size = sizeof name;
    if (RegEnumKeyEx(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    // On return size holds the name's length without its null, so it has to be reset for each
    // call.
    names.emplace_back(name, size);
  }
  RegCloseKey(key);
  // Enumerate hands out targets in this order and the first to ask for an address gets it, so the
  // order must not depend on how the registry lists its keys.
  std::sort(names.begin(), names.end(),
            [](const std::string& A, const std::string& B) { return FoldNameCase(A) < FoldNameCase(B); });
  return names;
}

// Node is the device file that commands go to. Block is the block device looked up in the mount
// table, and is empty for type 8.
struct TRealDrive {
  int Host, Channel, Target, Lun, Type;
  std::string Vendor, Product, Revision, Node, Block;
  uint32_t MaxTransfer;
};

std::vector<TRealDrive> RealDrives() {
  std::vector<TRealDrive> drives;
  std::string base = SysfsRoot() + "/class/scsi_device";
  for (const std::string& name : Entries(base)) {
    TRealDrive d{};
    // Folder names are host:channel:target:lun, such as "2:0:0:0"; others are skipped.
    if (std::sscanf(name.c_str(), "%d:%d:%d:%d", &d.Host, &d.Channel, &d.Target, &d.Lun) != 4) continue;
    std::string dev = base + "/" + name + "/device";
    d.Type = std::atoi(ReadLine(dev + "/type").c_str());
    // SCSI device types: 4 is write-once, 5 is CD-ROM, 8 is a medium changer.
    if (d.Type != 4 && d.Type != 5 && d.Type != 8) continue;
    // Keeps addresses within 16 targets and 8 LUNs, the same range that Enumerate allows simulated
    // drives.
    if (d.Target > 15 || d.Lun > 7 || d.Target < 0 || d.Lun < 0) continue;
    d.Vendor = CleanText(ReadLine(dev + "/vendor"));
    d.Product = CleanText(ReadLine(dev + "/model"));
    d.Revision = CleanText(ReadLine(dev + "/rev"));
    std::vector<std::string> blocks = Entries(dev + "/block");
    std::vector<std::string> generics = Entries(dev + "/scsi_generic");
    // A changer has no block device, so it is reached through its generic node; the other types
    // use their block node.
    if (d.Type == 8) {
      if (generics.empty()) continue;
      d.Node = "/dev/" + generics.front();
    } else {
      if (blocks.empty()) continue;
      d.Node = "/dev/" + blocks.front();
      d.Block = d.Node;
    }
    uint32_t kb = 0;
    if (!blocks.empty())
      kb = uint32_t(std::atoi(ReadLine(dev + "/block/" + blocks.front() + "/queue/max_sectors_kb").c_str()));
    // At least 64 KiB, also when the queue limit can't be read and kb is 0. A limit of 128 gives
    // 131072 bytes.
    d.MaxTransfer = std::max<uint32_t>(kb * 1024, 64 * 1024);
    drives.push_back(d);
  }
  // Sorted by number, because the text order of Entries puts "10:0:0:0" before "2:0:0:0", and
  // adapter numbers follow this order.
  std::sort(drives.begin(), drives.end(), [](const TRealDrive& A, const TRealDrive& B) {
    return std::tie(A.Host, A.Channel, A.Target, A.Lun) < std::tie(B.Host, B.Channel, B.Target, B.Lun);
  });
  return drives;
}

std::string InstanceText(const std::string& Text) {
  std::string out = Text;
  std::replace(out.begin(), out.end(), ' ', '_');
  return out;
}

// Looks the device up in the mount table and returns its folder, or an empty text when it isn't
// mounted. With several mounts of one device the last line wins.
std::string MountFolderOf(const std::string& Device) {
  if (Device.empty()) return "";
  const char* table = std::getenv("MM_MOUNT_TABLE");
  std::ifstream in(table && *table ? table : "/proc/self/mounts");
  std::string line, found;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string dev, folder;
    if (!(f >> dev >> folder)) continue;
    if (dev != Device) continue;
    // "\040" and the other octal escapes of the mount table.
    std::string unescaped;
    for (size_t i = 0; i < folder.size(); ++i) {
      if (folder[i] == '\\' && i + 3 < folder.size() + 1 && i + 3 <= folder.size() - 0 &&
          std::isdigit((unsigned char)folder[i + 1])) {
        // Three octal digits make one byte: "\040" is 0 * 64 + 4 * 8 + 0 = 32, a blank. The loop's
        // own step then passes the fourth character of the escape.
        unescaped += char((folder[i + 1] - '0') * 64 + (folder[i + 2] - '0') * 8 + (folder[i + 3] - '0'));
        i += 3;
      } else {
        unescaped += folder[i];
      }
    }
    found = unescaped;
  }
  return found;
}

// Makes a private folder for a letter with no mount point. Folders that already exist are used
// again, as the results of mkdir are not looked at; without a runtime folder the root is empty.
std::string OwnRoot(char Letter) {
  std::string runtime = RuntimeFolder();
  if (runtime.empty()) return "";
  std::string cd = runtime + "/cd";
  mkdir(cd.c_str(), 0700);
  std::string root = cd + "/" + std::string(1, Letter);
  mkdir(root.c_str(), 0700);
  return root;
}

// A zero byte after each character makes UTF-16LE, which holds for the ASCII that CleanText leaves
// in drive names.
void PutUtf16(std::string& Out, const std::string& Text) {
  for (char c : Text) {
    Out += c;
    Out += '\0';
  }
}

// The naming keys of the NT family's CD-ROM class driver.
void WriteNamingKeys(const std::vector<TEntry>& Drives) {
  // Writes the keys for the present drives, then removes those of drives that are gone. It needs
  // final letters and instance paths, so Enumerate calls it after assigning both.
  const std::string enumBase = "SYSTEM\\CurrentControlSet\\Enum\\";
  std::set<std::string> current;
  HKEY mounted = nullptr;
  if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SYSTEM\\MountedDevices", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &mounted,
                     nullptr) != ERROR_SUCCESS)
    return;
  for (const TEntry& e : Drives) {
    const TCDDrive& d = e.Drive;
    if (!d.Letter) continue;
    std::string name = std::string("\\DosDevices\\") + d.Letter + ":";
    current.insert(FoldNameCase(name));
    std::string link = "\\??\\" + d.InstancePath + "#{53f5630d-b6bf-11d0-94f2-00a0c91efb8b}";
    for (size_t i = 4; i < link.size() - 39; ++i)
      if (link[i] == '\\' || link[i] == '/') link[i] = '#';
    std::string data;
    PutUtf16(data, link);
    RegSetValueEx(mounted, name.c_str(), 0, REG_BINARY, reinterpret_cast<const BYTE*>(data.data()), DWORD(data.size()));
    HKEY instance = nullptr;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, (enumBase + d.InstancePath).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                       &instance, nullptr) == ERROR_SUCCESS) {
      std::string friendly = d.Vendor + " " + d.Product + " SCSI CdRom Device";
      RegSetValueEx(instance, "FriendlyName", 0, REG_SZ, reinterpret_cast<const BYTE*>(friendly.c_str()),
                    DWORD(friendly.size() + 1));
      RegCloseKey(instance);
    }
  }
  // Values of drives that are gone: those that name a CD-ROM instance and no current letter.
  std::vector<std::string> stale;
  // Names are collected first and deleted after the loop, because deleting a value during the
  // enumeration would shift the indexes and skip some.
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD nameSize = sizeof name, type = 0, size = 0;
    // Only the name, type and size are asked for here; the data is fetched below for values that
    // may be stale.
    LONG r = RegEnumValue(mounted, i, name, &nameSize, nullptr, &type, nullptr, &size);
    if (r == ERROR_NO_MORE_ITEMS) break;
    if (r != ERROR_SUCCESS && r != ERROR_MORE_DATA) continue;
    std::string value(name, nameSize);
    if (value.rfind("\\DosDevices\\", 0) != 0 || current.count(FoldNameCase(value))) continue;
    std::string data(size, '\0');
    RegQueryValueEx(mounted, value.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    std::string narrow;
    // Every second byte is dropped, undoing PutUtf16, so the text can be searched. Values that
    // don't name a CD-ROM instance, such as those of disks, are kept.
    for (size_t k = 0; k < data.size(); k += 2) narrow += data[k];
    if (narrow.find("SCSI#CdRom&Ven_") != std::string::npos) stale.push_back(value);
  }
  for (const std::string& v : stale) RegDeleteValue(mounted, v.c_str());
  RegCloseKey(mounted);
  // Instance keys of gone drives.
  HKEY scsi = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, (enumBase + "SCSI").c_str(), 0, KEY_ALL_ACCESS, &scsi) == ERROR_SUCCESS) {
    std::set<std::string> keep;
    for (const TEntry& e : Drives) keep.insert(FoldNameCase(e.Drive.InstancePath));
    std::vector<std::pair<std::string, std::string>> gone;
    for (DWORD i = 0;; ++i) {
      char name[256];
      DWORD size = sizeof name;
      if (RegEnumKeyEx(scsi, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      std::string device(name, size);
      // Other SCSI devices share this branch and must not be touched.
      if (FoldNameCase(device).rfind("cdrom&ven_", 0) != 0) continue;
      HKEY dev = nullptr;
      if (RegOpenKeyEx(scsi, device.c_str(), 0, KEY_READ, &dev) != ERROR_SUCCESS) continue;
      for (DWORD j = 0;; ++j) {
        char inst[256];
        DWORD isize = sizeof inst;
        if (RegEnumKeyEx(dev, j, inst, &isize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        std::string path = "SCSI\\" + device + "\\" + std::string(inst, isize);
        if (!keep.count(FoldNameCase(path))) gone.emplace_back(device, std::string(inst, isize));
      }
      RegCloseKey(dev);
    }
    // Deleted after the enumeration for the same reason as the values above.
    for (auto& [device, inst] : gone) {
      HKEY dev = nullptr;
      if (RegOpenKeyEx(scsi, device.c_str(), 0, KEY_ALL_ACCESS, &dev) == ERROR_SUCCESS) {
        RegDeleteKey(dev, inst.c_str());
        DWORD subkeys = 0;
        RegQueryInfoKey(dev, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr);
        RegCloseKey(dev);
        // A device key may hold instances of several equal drives, so it goes only when the last
        // one is gone.
        if (subkeys == 0) RegDeleteKey(scsi, device.c_str());
      }
    }
    RegCloseKey(scsi);
  }
  // The class driver's list of its devices.
  RegDeleteKey(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\Cdrom\\Enum");
  // The key was deleted just before, so numbered values of a longer earlier list don't survive.
  HKEY list = nullptr;
  if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\Cdrom\\Enum", 0, nullptr, 0,
                     KEY_ALL_ACCESS, nullptr, &list, nullptr) == ERROR_SUCCESS) {
    int n = 0;
    for (const TEntry& e : Drives) {
      if (e.Drive.PeripheralType != 5) continue;
      std::string v = e.Drive.InstancePath;
      // Values are named "0", "1" and so on without gaps, counting only type 5 drives; Count then
      // holds their number.
      RegSetValueEx(list, std::to_string(n++).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                    DWORD(v.size() + 1));
    }
    DWORD count = DWORD(n);
    RegSetValueEx(list, "Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), 4);
    RegCloseKey(list);
  }
}

}  // namespace

void RegisterCDDeviceNames(const std::vector<char>& Letters);

namespace {

// Rebuilds the whole list; the caller holds L.Lock. The order matters: drives and addresses first,
// then instance paths, letters, roots and finally the registry keys and device names that depend
// on them.
void Enumerate(TList& L) {
  L.Drives.clear();
  L.Adapters.clear();
  TSettingsKey settings(CDDrivesKey);
  if (settings.Integer("RealDrives", 1) != 0) {
    std::map<std::pair<int, int>, int> adapters;
    for (const TRealDrive& r : RealDrives()) {
      auto key = std::make_pair(r.Host, r.Channel);
      // The drives arrive sorted by host and channel, so a new pair takes the next number, which
      // is also its index in L.Adapters.
      if (!adapters.count(key)) {
        int id = int(adapters.size());
        adapters[key] = id;
        L.Adapters.push_back({AdapterIdOfHost(r.Host), r.MaxTransfer, false});
      }
      TEntry e;
      e.Drive.Node = r.Node;
      e.Drive.BlockDevice = r.Block;
      e.Drive.Adapter = adapters[key];
      e.Drive.Target = r.Target;
      e.Drive.Lun = r.Lun;
      e.Drive.PeripheralType = r.Type;
      e.Drive.Vendor = r.Vendor;
      e.Drive.Product = r.Product;
      e.Drive.Revision = r.Revision;
      TCDAdapter& a = L.Adapters[size_t(e.Drive.Adapter)];
      // The adapter takes the smallest limit among its drives, as callers are told one limit per
      // adapter: drives of 128 KiB and 64 KiB give 64 KiB.
      a.MaxTransfer = std::min(a.MaxTransfer, r.MaxTransfer);
      e.Target = std::make_shared<TSgIoTarget>(r.Node);
      L.Drives.push_back(e);
    }
  }
  std::vector<std::string> names = SimulatedNames();
  if (!names.empty()) {
    // The simulated drives' adapter is pushed further down, after this number is given out; no
    // other adapter may be added in between.
    int adapter = int(L.Adapters.size());
    std::set<std::pair<int, int>> used;
    std::vector<TEntry> sims;
    std::string adapterId;
    for (const std::string& name : names) {
      TSimSettings s = ReadSimSettings(name);
      // All simulated drives share one adapter, so the first non-empty id in name order names it.
      if (adapterId.empty()) adapterId = s.AdapterId;
      TEntry e;
      e.Drive.SimName = name;
      e.WantedLetter = s.Letter;
      e.Drive.Adapter = adapter;
      e.Drive.PeripheralType = s.PeripheralType;
      if (s.Kind == "scripted") {
        auto scripted = std::make_shared<TScriptedDrive>(s);
        e.Target = scripted;
        e.Drive.LetterByte = s.LetterByte;
      } else {
        e.Sim = std::make_shared<TSimDrive>(s);
        e.Target = e.Sim;
        // The drive's own settings are read back, so the list shows the values the simulation
        // holds.
        s = e.Sim->Settings();
      }
      // INQUIRY has 8 bytes for the vendor, 16 for the product and 4 for the revision.
      e.Drive.Vendor = CleanText(s.Vendor.substr(0, 8));
      e.Drive.Product = CleanText(s.Product.substr(0, 16));
      e.Drive.Revision = CleanText(s.Revision.substr(0, 4));
      e.Drive.Target = s.Target;
      e.Drive.Lun = s.Target >= 0 && s.Lun < 0 ? 0 : s.Lun;
      // A wished address is kept if it is in range and not yet used, and the insert reserves it.
      // Otherwise the target falls back to -1 and a free one is given below.
      if (e.Drive.Target >= 0 && e.Drive.Target <= 15 && e.Drive.Lun >= 0 && e.Drive.Lun <= 7 &&
          used.insert({e.Drive.Target, e.Drive.Lun}).second) {
      } else {
        e.Drive.Target = -1;
      }
      sims.push_back(e);
    }
    // Runs after all wishes are recorded, so an automatic target can't take a wished one. With
    // targets 0 and 2 reserved at LUN 0, the next two drives get 1 and 3.
    int next = 0;
    for (TEntry& e : sims) {
      if (e.Drive.Target >= 0) continue;
      while (used.count({next, 0})) ++next;
      if (next > 15) {
        LogMessage("CD drive " + e.Drive.SimName + ": no free target; it is left out");
        continue;
      }
      e.Drive.Target = next;
      e.Drive.Lun = 0;
      used.insert({next, 0});
    }
    // Drives still at -1 found no free target among 0 to 15.
    sims.erase(std::remove_if(sims.begin(), sims.end(), [](const TEntry& e) { return e.Drive.Target < 0; }),
               sims.end());
    std::sort(sims.begin(), sims.end(), [](const TEntry& A, const TEntry& B) {
      return std::tie(A.Drive.Target, A.Drive.Lun) < std::tie(B.Drive.Target, B.Drive.Lun);
    });
    L.Adapters.push_back({adapterId.empty() ? "ATAPI" : adapterId, SimMaxTransfer, true});
    for (TEntry& e : sims) L.Drives.push_back(e);
  }
  // CD-ROM numbers and instance paths.
  int cdrom = 0;
  for (TEntry& e : L.Drives) {
    // Numbers run over real and simulated type 5 drives together, in list order; other types get
    // none.
    if (e.Drive.PeripheralType == 5) e.Drive.CdRomNumber = cdrom++;
    // Adapter, target and LUN at the end keep equal models apart: vendor "MAKER", product "CD 100"
    // at 1, 0, 0 gives "SCSI\CdRom&Ven_MAKER&Prod_CD_100\1&0&0".
    e.Drive.InstancePath = "SCSI\\CdRom&Ven_" + InstanceText(e.Drive.Vendor) + "&Prod_" +
                           InstanceText(e.Drive.Product) + "\\" + std::to_string(e.Drive.Adapter) + "&" +
                           std::to_string(e.Drive.Target) + "&" + std::to_string(e.Drive.Lun);
  }
  // Letters: the drive map's letters are taken; a drive's own letter wins when free.
  std::set<char> taken;
  for (auto& [letter, folder] : DriveMapDrives()) taken.insert(letter);
  // Wishes are served in a pass of their own, before the free letters are handed out, so a drive
  // without a wish can't take a letter another one asks for.
  for (TEntry& e : L.Drives) {
    if (e.Drive.PeripheralType != 4 && e.Drive.PeripheralType != 5) continue;
    const std::string& want = e.WantedLetter;
    if (want.empty()) continue;
    // Only the first character counts, so "e" and "E:" both ask for E; letters before D are not
    // given to CD drives.
    char letter = char(std::toupper((unsigned char)want[0]));
    if (letter >= 'D' && letter <= 'Z' && !taken.count(letter)) {
      e.Drive.Letter = letter;
      taken.insert(letter);
    } else {
      LogMessage("CD drive " + e.Drive.SimName + ": letter " + want + " is taken; the next free one is used");
    }
  }
  // Changers (type 8) get no letter. When D to Z are all taken, a drive stays without one and can
  // still be reached by its address.
  for (TEntry& e : L.Drives) {
    if ((e.Drive.PeripheralType != 4 && e.Drive.PeripheralType != 5) || e.Drive.Letter) continue;
    for (char c = 'D'; c <= 'Z'; ++c)
      if (!taken.count(c)) {
        e.Drive.Letter = c;
        taken.insert(c);
        break;
      }
  }
  for (TEntry& e : L.Drives) {
    if (!e.Drive.Letter) continue;
    // A simulated drive has no block device, so its lookup comes back empty and it gets a folder
    // of its own.
    e.Root = MountFolderOf(e.Drive.BlockDevice);
    if (e.Root.empty()) e.Root = OwnRoot(e.Drive.Letter);
  }
  WriteNamingKeys(L.Drives);
  std::vector<char> letters;
  for (const TEntry& e : L.Drives)
    if (e.Drive.Letter) letters.push_back(e.Drive.Letter);
  RegisterCDDeviceNames(letters);
  L.Ready = true;
}

// The lock is released on return, so each caller takes it again before reading the list.
TList& ReadyList() {
  TList& L = List();
  std::lock_guard<std::recursive_mutex> g(L.Lock);
  if (!L.Ready) Enumerate(L);
  return L;
}

// Sends one command to a drive on the calling thread.
bool Command(const std::shared_ptr<TScsiTarget>& Target, std::initializer_list<uint8_t> Cdb,
             std::vector<uint8_t>& Data) {
  // The size of Data on entry is the length asked for, and an empty one means a command without
  // data. On success it shrinks to the bytes transferred; on failure it is left as it was.
  if (!Target) return false;
  TScsiRequest r;
  std::copy(Cdb.begin(), Cdb.end(), r.Cdb);
  r.CdbLength = int(Cdb.size());
  r.Direction = Data.empty() ? TScsiRequest::None : TScsiRequest::In;
  r.Data.assign(Data.size(), 0);
  Target->Execute(r);
  if (r.TargetStatus != 0 || r.HostStatus != 0 || r.Aborted) return false;
  Data = r.Data;
  Data.resize(std::min<size_t>(Data.size(), r.Transferred));
  return true;
}

// A reader or recorder simulation is asked directly. Real and scripted drives get TEST UNIT READY,
// so a drive that answers with an error counts as empty.
bool DiscPresent(const TEntry& E) {
  if (E.Sim) return E.Sim->HasDisc();
  std::vector<uint8_t> none;
  return Command(E.Target, {0x00, 0, 0, 0, 0, 0}, none);
}

// The pointer leads into L.Drives and is good only while the caller holds the lock, since
// Enumerate clears that vector; callers copy the entry. Trailing slashes are ignored, but "/"
// itself is kept.
const TEntry* EntryOfRoot(TList& L, const std::string& Folder) {
  std::string f = Folder;
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  for (const TEntry& e : L.Drives)
    if (e.Drive.Letter && !e.Root.empty() && e.Root == f) return &e;
  return nullptr;
}

}  // namespace

// Makes new target objects. Those replaced live on as long as someone holds them, such as an
// execute SRB still in a worker's queue.
void ReenumerateCDDrives() {
  TList& L = List();
  std::lock_guard<std::recursive_mutex> g(L.Lock);
  Enumerate(L);
}

std::vector<TCDDrive> CDDriveList() {
  TList& L = ReadyList();
  std::lock_guard<std::recursive_mutex> g(L.Lock);
  std::vector<TCDDrive> drives;
  for (const TEntry& e : L.Drives) drives.push_back(e.Drive);
  return drives;
}

std::vector<TCDAdapter> CDAdapterList() {
  TList& L = ReadyList();
  std::lock_guard<std::recursive_mutex> g(L.Lock);
  // An adapter's index in this list is its number in TCDDrive and in an SRB.
  return L.Adapters;
}

// Letters are stored in upper case, so either case finds the drive. Drive is left unchanged when
// nothing matches.
bool FindCDDrive(char Letter, TCDDrive& Drive) {
  Letter = char(std::toupper((unsigned char)Letter));
  TList& L = ReadyList();
  std::lock_guard<std::recursive_mutex> g(L.Lock);
  for (const TEntry& e : L.Drives)
    if (e.Drive.Letter && e.Drive.Letter == Letter) {
      Drive = e.Drive;
      return true;
    }
  return false;
}

// Returns shared ownership, so a command can go on after the list is rebuilt; a null pointer means
// no drive at that address.
std::shared_ptr<TScsiTarget> CDDriveTarget(int Adapter, int Target, int Lun) {
  TList& L = ReadyList();
  std::lock_guard<std::recursive_mutex> g(L.Lock);
  for (const TEntry& e : L.Drives)
    if (e.Drive.Adapter == Adapter && e.Drive.Target == Target && e.Drive.Lun == Lun) return e.Target;
  return nullptr;
}

std::shared_ptr<TScsiTarget> CDDriveTargetOfLetter(char Letter) {
  Letter = char(std::toupper((unsigned char)Letter));
  TList& L = ReadyList();
  std::lock_guard<std::recursive_mutex> g(L.Lock);
  for (const TEntry& e : L.Drives)
    if (e.Drive.Letter && e.Drive.Letter == Letter) return e.Target;
  return nullptr;
}

std::shared_ptr<TSimDrive> FindSimDrive(const std::string& Name) {
  TList& L = ReadyList();
  std::lock_guard<std::recursive_mutex> g(L.Lock);
  for (const TEntry& e : L.Drives)
    if (e.Sim && FoldNameCase(e.Drive.SimName) == FoldNameCase(Name)) return e.Sim;
  return nullptr;
}

// Simulated drives with a name but no Sim are the scripted ones; a reader or recorder of that name
// isn't returned.
std::shared_ptr<TScriptedDrive> FindScriptedDrive(const std::string& Name) {
  TList& L = ReadyList();
  std::lock_guard<std::recursive_mutex> g(L.Lock);
  for (const TEntry& e : L.Drives)
    if (!e.Sim && !e.Drive.SimName.empty() && FoldNameCase(e.Drive.SimName) == FoldNameCase(Name))
      return std::dynamic_pointer_cast<TScriptedDrive>(e.Target);
  return nullptr;
}

std::vector<std::pair<char, std::string>> CDLetterRoots() {
  TList& L = ReadyList();
  std::lock_guard<std::recursive_mutex> g(L.Lock);
  std::vector<std::pair<char, std::string>> roots;
  for (const TEntry& e : L.Drives)
    if (e.Drive.Letter && !e.Root.empty()) roots.emplace_back(e.Drive.Letter, e.Root);
  return roots;
}

std::string CDLetterRoot(char Letter) {
  Letter = char(std::toupper((unsigned char)Letter));
  for (auto& [letter, root] : CDLetterRoots())
    if (letter == Letter) return root;
  return "";
}

// Adds each audio track's start, packed as minute * 65536 + second * 256 + frame at 75 frames a
// second. Discs with fewer than four tracks also add the end of the last track plus 1, to tell
// short discs apart. One audio track at frame 150 with 20000 frames: 0:02:00 packs to 512, and 512
// + 150 + 20000 + 1 = 20663.
uint32_t CDDiscKey(const std::vector<TCDKeyTrack>& Tracks) {
  if (Tracks.empty()) return 0;
  uint32_t key = 0;
  for (const TCDKeyTrack& t : Tracks)
    if (t.Audio) key += (t.StartFrames / 4500) * 65536 + ((t.StartFrames / 75) % 60) * 256 + t.StartFrames % 75;
  if (Tracks.size() < 4) key += Tracks.back().StartFrames + Tracks.back().LengthFrames + 1;
  return key;
}

namespace {

// Reads the table of contents and turns it into starts and lengths. Returns false when the drive
// doesn't answer or lists no track.
bool KeyTracksOf(const std::shared_ptr<TScsiTarget>& Target, std::vector<TCDKeyTrack>& Tracks) {
  Tracks.clear();
  // Room for a full table: a 4-byte header and 100 descriptors of 8 bytes, for 99 tracks and the
  // lead-out. The 0x03, 0x24 in the command is the same 804.
  std::vector<uint8_t> toc(804, 0);
  if (!Command(Target, {0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0}, toc) || toc.size() < 4) return false;
  // The length in the first two bytes doesn't count those bytes. A disc with one track reports 18,
  // so 20 bytes are valid and hold two descriptors.
  size_t length = std::min<size_t>(toc.size(), size_t((toc[0] << 8) | toc[1]) + 2);
  size_t count = length >= 4 ? (length - 4) / 8 : 0;
  // A track's length is the distance to the next descriptor's start, so the last descriptor,
  // normally the lead-out, is used only as an end.
  for (size_t i = 0; i + 1 < count && i < 99; ++i) {
    const uint8_t* d = &toc[4 + i * 8];
    const uint8_t* n = d + 8;
    int32_t start = int32_t((uint32_t(d[4]) << 24) | (d[5] << 16) | (d[6] << 8) | d[7]);
    int32_t next = int32_t((uint32_t(n[4]) << 24) | (n[5] << 16) | (n[6] << 8) | n[7]);
    if (d[2] == 0xAA) break;
    // The drive gives block addresses counted from the start of the program area; 150 frames (two
    // seconds) turn them into the disc times CDDiscKey expects. Bit 2 of the control field marks a
    // data track.
    Tracks.push_back({uint32_t(start + 150), uint32_t(std::max(0, next - start)), (d[1] & 0x04) == 0});
  }
  return !Tracks.empty();
}

}  // namespace

bool CDReadKeyTracks(char Letter, std::vector<TCDKeyTrack>& Tracks) {
  return KeyTracksOf(CDDriveTargetOfLetter(Letter), Tracks);
}

bool IsCDRoot(const std::string& Folder, bool* Present) {
  TList& L = ReadyList();
  std::shared_ptr<TScsiTarget> target;
  TEntry entry;
  {
    std::lock_guard<std::recursive_mutex> g(L.Lock);
    const TEntry* e = EntryOfRoot(L, Folder);
    if (!e) return false;
    entry = *e;
  }
  // Asked of the copy after the lock is released, because a drive may take its time to answer and
  // other lookups would wait.
  if (Present) *Present = DiscPresent(entry);
  return true;
}

// Lists one name for each audio track. Anything but a CD root with a readable disc gives an empty
// list.
std::vector<std::string> CDTrackFilesIn(const std::string& Folder) {
  std::vector<std::string> names;
  TList& L = ReadyList();
  TEntry entry;
  {
    std::lock_guard<std::recursive_mutex> g(L.Lock);
    const TEntry* e = EntryOfRoot(L, Folder);
    if (!e) return names;
    entry = *e;
  }
  std::vector<TCDKeyTrack> tracks;
  std::vector<uint8_t> toc(804, 0);
  if (!DiscPresent(entry) || !Command(entry.Target, {0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0}, toc)) return names;
  size_t length = toc.size() >= 2 ? std::min<size_t>(toc.size(), size_t((toc[0] << 8) | toc[1]) + 2) : 0;
  // Goes through whole descriptors only, and tells tracks by their number: the lead-out (0xAA) and
  // data tracks are skipped, so a disc with data on track 1 starts at Track02.cda.
  for (size_t at = 4; at + 8 <= length; at += 8) {
    int number = toc[at + 2];
    if (number == 0xAA || number < 1 || number > 99 || (toc[at + 1] & 0x04)) continue;
    char name[16];
    std::snprintf(name, sizeof name, "Track%02d.cda", number);
    names.emplace_back(name);
  }
  return names;
}

bool CDTrackFile(const std::string& NativePath, TCDTrackFile* File) {
  size_t slash = NativePath.rfind('/');
  if (slash == std::string::npos) return false;
  std::string folder = NativePath.substr(0, slash), name = NativePath.substr(slash + 1);
  // For a file right under the file system's root, the part before the slash is empty.
  if (folder.empty()) folder = "/";
  std::string folded = FoldNameCase(name);
  // "track", two characters and ".cda" make 11. Whether the two are digits of an existing audio
  // track is settled by the comparison with CDTrackFilesIn below.
  if (folded.size() != 11 || folded.rfind("track", 0) != 0 || folded.substr(7) != ".cda") return false;
  TList& L = ReadyList();
  TEntry entry;
  {
    std::lock_guard<std::recursive_mutex> g(L.Lock);
    const TEntry* e = EntryOfRoot(L, folder);
    if (!e) return false;
    entry = *e;
  }
  std::vector<std::string> names = CDTrackFilesIn(folder);
  auto it = std::find_if(names.begin(), names.end(), [&](const std::string& N) { return FoldNameCase(N) == folded; });
  if (it == names.end()) return false;
  // Without File the caller asks only whether the track exists, so the record isn't built.
  if (!File) return true;
  int number = std::atoi(folded.substr(5, 2).c_str());
  std::vector<TCDKeyTrack> tracks;
  KeyTracksOf(entry.Target, tracks);
  File->Letter = entry.Drive.Letter;
  File->Track = number;
  uint32_t start = 0, length = 0;
  std::vector<uint8_t> toc(804, 0);
  // The command names a starting track, so the first descriptor is this track and the second the
  // one after it, or the lead-out. Their addresses are at bytes 8 and 16.
  Command(entry.Target, {0x43, 0, 0, 0, 0, 0, uint8_t(number), 0x03, 0x24, 0}, toc);
  if (toc.size() >= 20) {
    start = (uint32_t(toc[8]) << 24) | (toc[9] << 16) | (toc[10] << 8) | toc[11];
    uint32_t next = (uint32_t(toc[16]) << 24) | (toc[17] << 16) | (toc[18] << 8) | toc[19];
    length = next > start ? next - start : 0;
  }
  // A RIFF file of type CDDA with one "fmt " chunk. The sizes count what follows them: 44 - 8 = 36
  // for the file and 44 - 20 = 24 for the chunk.
  uint8_t r[44] = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'C', 'D', 'D', 'A', 'f', 'm', 't', ' ', 24, 0, 0, 0, 1, 0};
  r[22] = uint8_t(number);
  uint32_t serial = CDDiscKey(tracks);
  auto le32 = [&](int At, uint32_t V) {
    // Low byte first, whatever the byte order of the machine.
    for (int i = 0; i < 4; ++i) r[At + i] = uint8_t(V >> (8 * i));
  };
  le32(24, serial);
  le32(28, start);
  le32(32, length);
  // The record holds the start twice: as a block address at 28, and here as frame, second and
  // minute with the 150 frames added. Address 0 gives 0, 2, 0. The length has no offset: 20000
  // frames give 50, 26, 4.
  uint32_t s = start + 150;
  r[36] = uint8_t(s % 75);
  r[37] = uint8_t((s / 75) % 60);
  r[38] = uint8_t(s / 4500);
  r[40] = uint8_t(length % 75);
  r[41] = uint8_t((length / 75) % 60);
  r[42] = uint8_t(length / 4500);
  File->Record.assign(reinterpret_cast<char*>(r), 44);
  return true;
}

namespace {

// A CD root's audio tracks, shown as files of their 44-byte records.
bool TrackFileView(const std::string& NativePath, std::string* Contents) {
  // An existence check needs no record, so the shorter path is taken.
  if (!Contents) return CDTrackFile(NativePath);
  TCDTrackFile track;
  if (!CDTrackFile(NativePath, &track)) return false;
  *Contents = track.Record;
  return true;
}

std::string CdRomDevice(char Letter) {
  TCDDrive drive;
  // A drive without a CD-ROM number, such as a changer, has no device name.
  if (!FindCDDrive(Letter, drive) || drive.CdRomNumber < 0) return std::string();
  return "\\Device\\CdRom" + std::to_string(drive.CdRomNumber);
}

// The CD letters, their roots and audio tracks, as the file and volume calls show them.
const bool DrivesShown = [] {
  // Runs during static initialisation and passes on function addresses only; the drives are
  // enumerated when one of those functions is first called.
  TDriveView view;
  view.DriveType = DRIVE_CDROM;
  view.Roots = &CDLetterRoots;
  view.IsRoot = &IsCDRoot;
  view.File = &TrackFileView;
  view.FilesIn = &CDTrackFilesIn;
  view.Volume = &CDAudioVolume;
  view.DeviceName = &CdRomDevice;
  RegisterDriveView(view);
  return true;
}();

}  // namespace

// Answers for a disc with at least one audio track. The outputs are written only on success.
bool CDAudioVolume(const std::string& Folder, std::string& Label, std::string& FileSystem, uint32_t& Serial) {
  TList& L = ReadyList();
  TEntry entry;
  {
    std::lock_guard<std::recursive_mutex> g(L.Lock);
    const TEntry* e = EntryOfRoot(L, Folder);
    if (!e) return false;
    entry = *e;
  }
  if (!DiscPresent(entry)) return false;
  std::vector<TCDKeyTrack> tracks;
  if (!KeyTracksOf(entry.Target, tracks)) return false;
  // A disc of data tracks alone is not an audio volume, whereas a mixed one is.
  if (std::none_of(tracks.begin(), tracks.end(), [](const TCDKeyTrack& t) { return t.Audio; })) return false;
  Label = "Audio CD";
  FileSystem = "CDFS";
  // The same key that CDTrackFile puts at byte 24 of its records, so volume and track files agree
  // on the disc.
  Serial = CDDiscKey(tracks);
  return true;
}

}  // namespace aspi
