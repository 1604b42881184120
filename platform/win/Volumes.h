#pragma once
// Drives and volumes. A drive letter exists when the drive map (win/Paths.h) gives it
// a folder. A root is a drive ("C:", "C:\") or any native path; its type comes from
// the mount that holds its folder in the kernel's mount table: network file systems
// are remote, iso9660 and udf on an optical device are CD-ROM, tmpfs and ramfs RAM
// disks, a block device that sysfs marks removable is removable, the rest fixed.
//
// The volume's label and serial come from its file system (libblkid): the serial is
// the file system's 32-bit volume id where it has one (FAT, NTFS), else the first
// eight hexadecimal digits of its UUID.
//
// MM_MOUNT_TABLE names the mount table to read (default /proc/self/mounts) and
// MM_SYSFS_ROOT the sysfs folder (default /sys), so that tests can present
// removable, optical and network mounts.
#include <memory>
#include <string>

#include "base/WinTypes.h"

inline constexpr DWORD ERROR_NOT_READY = 21;

inline constexpr UINT DRIVE_UNKNOWN = 0;
inline constexpr UINT DRIVE_NO_ROOT_DIR = 1;
inline constexpr UINT DRIVE_REMOVABLE = 2;
inline constexpr UINT DRIVE_FIXED = 3;
inline constexpr UINT DRIVE_REMOTE = 4;
inline constexpr UINT DRIVE_CDROM = 5;
inline constexpr UINT DRIVE_RAMDISK = 6;

// Bit n for drive letter "A" + n: the drive map's letters and the viewed drives' letters.
DWORD GetLogicalDrives();
// "C:\", "D:\", ... each ended by a NUL, and a final NUL; the length without the final
// NUL, or the size needed (with it) when the buffer is too small.
DWORD GetLogicalDriveStrings(DWORD BufferLength, LPSTR Buffer);
DWORD GetLogicalDriveStringsA(DWORD BufferLength, LPSTR Buffer);
// The device behind a drive ("E:"): "\Device\CdRom<n>" for the CD drives of type 5 in
// scan order (their view, base/DriveViews.h). The characters stored, list terminators included; 0 with
// ERROR_FILE_NOT_FOUND for other names, ERROR_INSUFFICIENT_BUFFER when it does not fit.
DWORD QueryDosDevice(LPCSTR DeviceName, LPSTR TargetPath, DWORD Max);
DWORD QueryDosDeviceA(LPCSTR DeviceName, LPSTR TargetPath, DWORD Max);
UINT GetDriveType(LPCSTR RootPathName);
UINT GetDriveTypeA(LPCSTR RootPathName);
// FALSE (ERROR_PATH_NOT_FOUND) for a drive without a folder; a volume whose file
// system cannot be probed has an empty label and serial 0. A CD drive's root is
// CD-ROM with or without a disc; without one it has no volume (ERROR_NOT_READY), and an
// audio disc reads as "Audio CD" in "CDFS" with the disc key as its serial.
BOOL GetVolumeInformation(LPCSTR RootPathName, LPSTR VolumeNameBuffer, DWORD VolumeNameSize, DWORD* VolumeSerialNumber,
                          DWORD* MaximumComponentLength, DWORD* FileSystemFlags, LPSTR FileSystemNameBuffer,
                          DWORD FileSystemNameSize);
BOOL GetVolumeInformationA(LPCSTR RootPathName, LPSTR VolumeNameBuffer, DWORD VolumeNameSize, DWORD* VolumeSerialNumber,
                           DWORD* MaximumComponentLength, DWORD* FileSystemFlags, LPSTR FileSystemNameBuffer,
                           DWORD FileSystemNameSize);

// The drive letter whose folder is the longest prefix of a native path ('\0' when no
// mapped drive holds it), and the rest of the path below that folder (with a leading
// "/").
char DriveOfPath(const std::string& Path, std::string* Below = nullptr);

// Keeps a walk through folders on the music: each folder is entered once (its device
// and inode, whatever name or link leads to it), and folders on pseudo file systems
// (proc, sysfs, devices, control groups ...) or network file systems are not entered.
// The mount table is read once, when the walker is made.
class TFolderWalker {
 public:
  TFolderWalker();
  ~TFolderWalker();
  TFolderWalker(const TFolderWalker&) = delete;
  TFolderWalker& operator=(const TFolderWalker&) = delete;
  // True when the walk may enter the folder, which then counts as entered.
  bool Enter(const std::string& Folder);

 private:
  struct TState;
  std::unique_ptr<TState> FState;
};
