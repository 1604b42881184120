/*
 * Answers questions about drives and volumes from the drive map, the kernel's mount table, sysfs
 * and libblkid. A root is turned into a native folder and offered to the drive views first;
 * otherwise the mount with the longest matching folder gives the type, or the device to probe. The
 * mount table sits in a cache shared by all threads behind a lock, with the drive types worked out
 * as it is read. TFolderWalker keeps its own copy of the table and judges folders by that. The
 * calls ending in A only forward.
 */
#include "win/Volumes.h"

#include <blkid/blkid.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/DriveViews.h"
#include "base/Handles.h"
#include "win/Library.h"
#include "win/Paths.h"
#include "win/Registry.h"

namespace {

// Device and Folder are stored with their escapes resolved. Judged stays false for mounts read by
// way of the environment variables, whose type is then worked out at each question.
struct TMount {
  std::string Device;
  std::string Folder;
  std::string Type;
  bool Judged = false;  // DriveType holds the drive type of the mount (TypeOfMount)
  UINT DriveType = 0;
};

UINT JudgeMount(const TMount& M);

// "\040" and the other octal escapes of the mount table.
std::string Unescape(const std::string& Text) {
  std::string out;
  for (size_t i = 0; i < Text.size(); ++i) {
    // The last of the three digits must still lie inside the text, so a backslash near the end is
    // copied as it stands.
    if (Text[i] == '\\' && i + 3 < Text.size() + 0 && std::isdigit((unsigned char)Text[i + 1]) &&
        std::isdigit((unsigned char)Text[i + 2]) && std::isdigit((unsigned char)Text[i + 3])) {
      // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space.
      out += char((Text[i + 1] - '0') * 64 + (Text[i + 2] - '0') * 8 + (Text[i + 3] - '0'));
      i += 3;
    } else {
      out += Text[i];
    }
  }
  return out;
}

// Takes the first three fields of each line and ignores the rest; a line with fewer is dropped.
std::vector<TMount> ParseMounts(std::istream& In) {
  std::vector<TMount> mounts;
  std::string line;
  while (std::getline(In, line)) {
    std::istringstream fields(line);
    TMount m;
    if (fields >> m.Device >> m.Folder >> m.Type) {
      // Unescaping has to follow the split: a space inside a folder name would otherwise end the
      // field early.
      m.Device = Unescape(m.Device);
      m.Folder = Unescape(m.Folder);
      mounts.push_back(m);
    }
  }
  return mounts;
}

// The system's mount table as last read, each mount's drive type judged. A path's drive type
// is asked for each title a list reads, thousands a second; the table is read again only
// when the kernel marks the open table changed (a file system mounted or unmounted:
// POLLPRI), and at least once a second all the same, should a system not mark it. A table
// or a sysfs named by the environment (MM_MOUNT_TABLE, MM_SYSFS_ROOT) is read at each call.
struct TMountCache {
  std::mutex Lock;
  // Stays open between calls, since the kernel reports a change relative to what this open file
  // has already seen.
  int Fd = -1;
  // When the last successful read began; a failed read leaves it alone, so the table counts as
  // stale again once a second has passed.
  std::chrono::steady_clock::time_point Read;
  std::vector<TMount> Mounts;
};

// Returns a copy, so callers can go through the mounts without holding the lock.
std::vector<TMount> ReadMounts() {
  const char* table = std::getenv("MM_MOUNT_TABLE");
  const char* sysfs = std::getenv("MM_SYSFS_ROOT");
  if ((table && *table) || (sysfs && *sysfs)) {
    std::ifstream in(table && *table ? table : "/proc/self/mounts");
    return ParseMounts(in);
  }
  static TMountCache* cache = new TMountCache;  // outlives every static destructor
  std::lock_guard<std::mutex> guard(cache->Lock);
  const auto now = std::chrono::steady_clock::now();
  bool stale = cache->Fd < 0 || now - cache->Read >= std::chrono::seconds(1);
  // The first call opens the table and, with stale already set, goes on to read it. If the open
  // fails the result is empty and the next call tries again.
  if (cache->Fd < 0) cache->Fd = open("/proc/self/mounts", O_RDONLY | O_CLOEXEC);
  if (cache->Fd < 0) return {};
  pollfd changed{cache->Fd, POLLPRI, 0};
  // A timeout of 0 makes this a mere question that never waits.
  if (poll(&changed, 1, 0) > 0 && (changed.revents & (POLLPRI | POLLERR))) stale = true;
  if (!stale) return cache->Mounts;
  // A table that cannot be read to its end leaves the one read before in place.
  std::string text;
  char buffer[16384];
  // Starting at -1 makes a failed seek count as a failed read below; only a loop that ends with 0
  // has reached the end of the table.
  ssize_t n = -1;
  if (lseek(cache->Fd, 0, SEEK_SET) == 0)
    while ((n = read(cache->Fd, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
  if (n != 0) return cache->Mounts;
  std::istringstream in(text);
  cache->Mounts = ParseMounts(in);
  // Judging here, still under the lock, spares later questions the sysfs reads.
  for (TMount& m : cache->Mounts) {
    m.DriveType = JudgeMount(m);
    m.Judged = true;
  }
  cache->Read = now;
  return cache->Mounts;
}

// Whole path components must match: "/mnt/a" holds "/mnt/a" and "/mnt/a/b" but not "/mnt/ab". The
// root is a case of its own because no second slash follows its "/".
bool IsPrefixFolder(const std::string& Folder, const std::string& Path) {
  if (Folder == "/") return !Path.empty() && Path[0] == '/';
  return Path.compare(0, Folder.size(), Folder) == 0 && (Path.size() == Folder.size() || Path[Folder.size()] == '/');
}

// The mount that holds a native path: the last of the longest matching mount points.
bool MountOf(const std::string& Path, TMount& Found) {
  size_t best = 0;
  bool any = false;
  for (const TMount& m : ReadMounts()) {
    if (!IsPrefixFolder(m.Folder, Path)) continue;
    // With >= a later mount on the same folder wins, as it covers the earlier one.
    if (!any || m.Folder.size() >= best) {
      Found = m;
      best = m.Folder.size();
      any = true;
    }
  }
  return any;
}

// A variable that is set but empty counts as not set.
std::string SysfsRoot() {
  const char* root = std::getenv("MM_SYSFS_ROOT");
  return root && *root ? root : "/sys";
}

// Gives the first line without its newline, so a flag file compares equal to "1"; a file that
// cannot be opened gives "".
std::string ReadSmallFile(const std::string& Path) {
  std::ifstream in(Path);
  std::string text;
  std::getline(in, text);
  return text;
}

// The block device's name in sysfs ("sdb1") for a device path ("/dev/sdb1"); a mount of
// an image file is named by the file's name.
std::string BlockName(const std::string& Device) {
  if (Device.empty() || Device[0] != '/') return std::string();
  return Device.substr(Device.rfind('/') + 1);
}

// The whole disk of a partition ("sdb1" -> "sdb", "mmcblk0p1" -> "mmcblk0").
std::string DiskOf(const std::string& Name) {
  std::string disk = Name;
  while (!disk.empty() && std::isdigit((unsigned char)disk.back())) disk.pop_back();
  // The "p" goes only when a digit stands before it: "mmcblk0p1" becomes "mmcblk0p", then
  // "mmcblk0", while "sdp1" ends as "sdp".
  if (disk.size() > 1 && disk.back() == 'p' && std::isdigit((unsigned char)disk[disk.size() - 2])) disk.pop_back();
  return disk;
}

bool IsRemovableDevice(const std::string& Device) {
  std::string name = BlockName(Device);
  if (name.empty()) return false;
  std::string base = SysfsRoot() + "/class/block/";
  std::string flag = ReadSmallFile(base + name + "/removable");
  // A partition has no removable flag of its own in sysfs, so the whole disk is asked when the
  // first read comes back empty.
  if (flag.empty()) flag = ReadSmallFile(base + DiskOf(name) + "/removable");
  return flag == "1";
}

// Names starting with "sr" or "scd" are enough; for others the device type in sysfs decides.
bool IsOpticalDevice(const std::string& Device) {
  std::string name = BlockName(Device);
  if (name.empty()) return false;
  if (name.compare(0, 2, "sr") == 0 || name.compare(0, 3, "scd") == 0) return true;
  return ReadSmallFile(SysfsRoot() + "/class/block/" + name + "/device/type") == "5";
}

// The order matters: network and memory file systems are settled by type alone, and optical drives
// come before the removable test, which they could pass as well. An iso9660 image on a loop device
// is not optical and goes on to the last two cases.
UINT JudgeMount(const TMount& M) {
  static const char* const remote[] = {"nfs",        "nfs4", "cifs",  "smb3", "smbfs",     "fuse.sshfs",     "sshfs",
                                       "9p",         "afs",  "ncpfs", "ceph", "glusterfs", "fuse.glusterfs", "davfs",
                                       "fuse.davfs2"};
  for (const char* t : remote)
    if (M.Type == t) return DRIVE_REMOTE;
  if (M.Type == "tmpfs" || M.Type == "ramfs") return DRIVE_RAMDISK;
  if ((M.Type == "iso9660" || M.Type == "udf") && IsOpticalDevice(M.Device)) return DRIVE_CDROM;
  if (IsRemovableDevice(M.Device)) return DRIVE_REMOVABLE;
  return DRIVE_FIXED;
}

UINT TypeOfMount(const TMount& M) { return M.Judged ? M.DriveType : JudgeMount(M); }

// The native folder a root stands for; "" when it names an unmapped drive.
std::string RootFolder(LPCSTR RootPathName) {
  // No root given means the root of the native file system.
  if (!RootPathName || !*RootPathName) return "/";
  std::string root = RootPathName;
  // Accepts "C:", "C:\" and "C:/" as bare drives; "C:\Music" is longer and goes through the path
  // conversion, and "/mnt/x" stays as it is.
  bool drive = root.size() >= 2 && root[1] == ':' && std::isalpha((unsigned char)root[0]) &&
               (root.size() == 2 || ((root[2] == '\\' || root[2] == '/') && root.size() == 3));
  if (drive) return MappedDriveFolder(root[0]);
  if (root.find('\\') != std::string::npos) return WinPathToNative(root);
  return root;
}

// Label and serial of the file system on a device or image.
void ProbeVolume(const std::string& Device, std::string& Label, DWORD& Serial, std::string& FsType) {
  // The outputs are cleared first, so each failure below leaves an empty label and type and serial
  // 0.
  Label.clear();
  Serial = 0;
  FsType.clear();
  blkid_probe probe = blkid_new_probe_from_filename(Device.c_str());
  if (!probe) return;
  blkid_probe_enable_superblocks(probe, 1);
  blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID | BLKID_SUBLKS_TYPE);
  if (blkid_do_safeprobe(probe) == 0) {
    const char* value = nullptr;
    size_t len = 0;
    // The values found belong to the probe and are copied before it is freed.
    if (blkid_probe_lookup_value(probe, "LABEL", &value, &len) == 0 && value) Label = value;
    if (blkid_probe_lookup_value(probe, "TYPE", &value, &len) == 0 && value) FsType = value;
    if (blkid_probe_lookup_value(probe, "UUID", &value, &len) == 0 && value) {
      // Separators drop out: a FAT id "1234-ABCD" becomes "1234ABCD" and serial 0x1234ABCD. For
      // NTFS "0123456789ABCDEF" the serial is 0x89ABCDEF.
      std::string hex;
      for (const char* p = value; *p; ++p)
        if (std::isxdigit((unsigned char)*p)) hex += *p;
      // NTFS keeps a 64-bit serial whose low half is the volume id; FAT's is 32 bits.
      if (FsType == "ntfs" && hex.size() == 16) hex = hex.substr(8);
      if (hex.size() > 8) hex.resize(8);
      if (!hex.empty()) Serial = DWORD(std::strtoul(hex.c_str(), nullptr, 16));
    }
  }
  blkid_free_probe(probe);
}

// Cuts the text to fit and still ends it with a NUL. Size 0 must return first, or Size - 1 would
// wrap around.
void CopyText(const std::string& Text, LPSTR Buffer, DWORD Size) {
  if (!Buffer || Size == 0) return;
  size_t n = std::min<size_t>(Text.size(), Size - 1);
  std::memcpy(Buffer, Text.data(), n);
  Buffer[n] = '\0';
}

}  // namespace

DWORD GetLogicalDrives() {
  DWORD mask = 0;
  // Relies on the map's letters being capitals: "C" sets bit 2.
  for (auto& [letter, folder] : MappedDrives()) mask |= DWORD(1) << (letter - 'A');
  return mask;
}

DWORD GetLogicalDriveStrings(DWORD BufferLength, LPSTR Buffer) {
  std::string list;
  for (auto& [letter, folder] : MappedDrives()) {
    list += letter;
    list += std::string(":\\", 2);
    list += '\0';
  }
  // With C and D the list has 8 characters, so 9 are needed: a buffer of 9 returns 8, a smaller or
  // null one returns 9 and is left untouched.
  if (!Buffer || BufferLength < list.size() + 1) return DWORD(list.size() + 1);
  std::memcpy(Buffer, list.data(), list.size());
  Buffer[list.size()] = '\0';
  return DWORD(list.size());
}

DWORD GetLogicalDriveStringsA(DWORD BufferLength, LPSTR Buffer) { return GetLogicalDriveStrings(BufferLength, Buffer); }

DWORD QueryDosDevice(LPCSTR DeviceName, LPSTR TargetPath, DWORD Max) {
  std::string name = DeviceName ? DeviceName : "";
  std::string target = name.size() == 2 && name[1] == ':' ? ViewedDeviceName(name[0]) : "";
  if (target.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  // Two NULs follow the name, one for the string and one for the list: "\Device\CdRom0" has 14
  // characters and returns 16.
  if (!TargetPath || Max < target.size() + 2) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(TargetPath, target.data(), target.size());
  TargetPath[target.size()] = '\0';
  TargetPath[target.size() + 1] = '\0';
  return DWORD(target.size() + 2);
}

DWORD QueryDosDeviceA(LPCSTR DeviceName, LPSTR TargetPath, DWORD Max) {
  return QueryDosDevice(DeviceName, TargetPath, Max);
}

UINT GetDriveType(LPCSTR RootPathName) {
  std::string folder = RootFolder(RootPathName);
  if (folder.empty()) return DRIVE_NO_ROOT_DIR;
  UINT viewed = 0;
  // Asked before stat, so a viewed drive keeps its type whatever state its folder is in.
  if (ViewedRoot(folder, nullptr, &viewed)) return viewed;
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) return DRIVE_NO_ROOT_DIR;
  TMount mount;
  if (!MountOf(folder, mount)) return DRIVE_FIXED;
  return TypeOfMount(mount);
}

UINT GetDriveTypeA(LPCSTR RootPathName) { return GetDriveType(RootPathName); }

namespace {
// File systems that hold no music: the kernel's views and the mounts that stand for
// other machines.
bool IsUnwalkableMount(const TMount& M) {
  static const char* const pseudo[] = {"proc",    "sysfs",       "devtmpfs", "devpts",     "cgroup",
                                       "cgroup2", "securityfs",  "debugfs",  "tracefs",    "pstore",
                                       "bpf",     "configfs",    "fusectl",  "mqueue",     "hugetlbfs",
                                       "autofs",  "binfmt_misc", "efivarfs", "rpc_pipefs", "nsfs"};
  for (const char* t : pseudo)
    if (M.Type == t) return true;
  // RAM disks are not in the list above and may be walked.
  return TypeOfMount(M) == DRIVE_REMOTE;
}
}  // namespace

struct TFolderWalker::TState {
  std::vector<TMount> Mounts;
  // Device and inode together, since inode numbers repeat across file systems.
  std::set<std::pair<dev_t, ino_t>> Entered;
};

TFolderWalker::TFolderWalker() : FState(std::make_unique<TState>()) { FState->Mounts = ReadMounts(); }
// Defined here, where TState is complete, as unique_ptr needs for deleting it.
TFolderWalker::~TFolderWalker() = default;

// Since stat follows links, a link back to a folder already entered is refused, which ends cycles.
bool TFolderWalker::Enter(const std::string& Folder) {
  struct stat st;
  if (stat(Folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
  if (FState->Entered.count(id)) return false;
  // The mount is judged by where the folder really lies, so a link into /proc is caught.
  char* real = realpath(Folder.c_str(), nullptr);
  std::string path = real ? real : Folder;
  free(real);
  const TMount* found = nullptr;
  for (const TMount& m : FState->Mounts)
    if (IsPrefixFolder(m.Folder, path) && (!found || m.Folder.size() >= found->Folder.size())) found = &m;
  if (found && IsUnwalkableMount(*found)) return false;
  // Recorded only after the mount has passed; a refused folder does not count as entered.
  FState->Entered.insert(id);
  return true;
}

BOOL GetVolumeInformation(LPCSTR RootPathName, LPSTR VolumeNameBuffer, DWORD VolumeNameSize, DWORD* VolumeSerialNumber,
                          DWORD* MaximumComponentLength, DWORD* FileSystemFlags, LPSTR FileSystemNameBuffer,
                          DWORD FileSystemNameSize) {
  std::string folder = RootFolder(RootPathName);
  struct stat st;
  if (folder.empty() || stat(folder.c_str(), &st) != 0) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  std::string label, fsType;
  DWORD serial = 0;
  TMount mount;
  bool present = false;
  // A viewed drive without a medium fails here, before anything is probed. If the view has no
  // volume to describe, the mount is probed as for other roots.
  if (ViewedRoot(folder, &present)) {
    if (!present) {
      SetLastError(ERROR_NOT_READY);
      return FALSE;
    }
    uint32_t key = 0;
    if (ViewedVolume(folder, label, fsType, key)) {
      serial = key;
    } else if (MountOf(folder, mount)) {
      ProbeVolume(mount.Device, label, serial, fsType);
      if (fsType.empty()) fsType = mount.Type;
    }
  } else if (MountOf(folder, mount)) {
    ProbeVolume(mount.Device, label, serial, fsType);
    // When the probe finds nothing, as for a network mount, the mount table's type still names the
    // file system.
    if (fsType.empty()) fsType = mount.Type;
  }
  CopyText(label, VolumeNameBuffer, VolumeNameSize);
  if (VolumeSerialNumber) *VolumeSerialNumber = serial;
  if (MaximumComponentLength) *MaximumComponentLength = 255;
  if (FileSystemFlags) *FileSystemFlags = 0;
  CopyText(fsType, FileSystemNameBuffer, FileSystemNameSize);
  return TRUE;
}

BOOL GetVolumeInformationA(LPCSTR RootPathName, LPSTR VolumeNameBuffer, DWORD VolumeNameSize, DWORD* VolumeSerialNumber,
                           DWORD* MaximumComponentLength, DWORD* FileSystemFlags, LPSTR FileSystemNameBuffer,
                           DWORD FileSystemNameSize) {
  return GetVolumeInformation(RootPathName, VolumeNameBuffer, VolumeNameSize, VolumeSerialNumber,
                              MaximumComponentLength, FileSystemFlags, FileSystemNameBuffer, FileSystemNameSize);
}

char DriveOfPath(const std::string& Path, std::string* Below) {
  char best = '\0';
  size_t bestLength = 0;
  for (auto& [letter, folder] : MappedDrives()) {
    if (!IsPrefixFolder(folder, Path)) continue;
    // "/" counts as length 0, so other folders beat it and the path below it keeps its leading
    // slash.
    size_t length = folder == "/" ? 0 : folder.size();
    // Between letters with the same folder the first in the map stays. With C on "/" and D on
    // "/media/music", "/media/music/a.mp3" gives D and "/a.mp3".
    if (best == '\0' || length > bestLength) {
      best = letter;
      bestLength = length;
    }
  }
  if (Below) {
    *Below = best == '\0' ? Path : Path.substr(bestLength);
    // A path equal to the drive's folder leaves nothing over and becomes "/".
    if (Below->empty() || (*Below)[0] != '/') *Below = "/" + *Below;
  }
  return best;
}
