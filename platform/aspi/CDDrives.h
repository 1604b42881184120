#pragma once
// The process's CD drives: one list, enumerated at the first CD call of the process (and
// again when ReenumerateCDDrives asks), read the same way by the program's CD layer and
// by the recording library.
//
// Real drives come from sysfs (/sys/class/scsi_device/H:C:T:L/device; MM_SYSFS_ROOT moves
// sysfs): peripheral types 4 (write-once), 5 (CD/DVD) and 8 (changer) only, a disk is
// never opened. The setting "RealDrives" (HKCU CDDrivesKey, integer, default 1) set to 0
// hides them all. Simulated drives come from the subkeys "Simulated\<name>", in name order
// (aspi/SimDrives.h lists their values).
//
// Addresses: each distinct (host, channel) of the real drives, ascending, is one host
// adapter 0, 1, ...; target and LUN are the kernel's (a target above 15 or a LUN above 7
// cannot be addressed and is left out). The simulated drives sit on one adapter after
// the real ones, targets 0, 1, ... in name order unless their settings give target and LUN.
//
// Letters, for drives of types 4 and 5: from D: upward, skipping every letter the drive
// map gives a folder; a drive's own "Letter" setting wins when that letter is free. The
// type-5 drives in address order are \Device\CdRom0, 1, ...
//
// A letter's root is the folder where the system mounted the drive's disc, else
// <runtime folder>/cd/<letter>, made empty. While an audio disc is in a drive its audio
// tracks show there as read-only files "Track01.cda" ... (CDTrackFile).
//
// Each enumeration writes the NT family's device-naming keys under HKEY_LOCAL_MACHINE
// ("SYSTEM\MountedDevices", "SYSTEM\CurrentControlSet\Enum\<instance>" and
// "SYSTEM\CurrentControlSet\Services\Cdrom\Enum") and removes what it wrote for drives
// that are gone.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "aspi/ScsiTarget.h"

namespace aspi {

inline constexpr const char* CDDrivesKey = "Software\\Drennic\\CDDrives";

struct TCDDrive {
  char Letter = 0;          // '\0' for a changer
  std::string Node;         // "/dev/sr0" (or "/dev/sgN" for a changer); "" when simulated
  std::string SimName;      // the simulated drive's name
  std::string BlockDevice;  // the device whose mount gives the root
  int Adapter = 0, Target = 0, Lun = 0;
  int PeripheralType = 5;
  std::string Vendor, Product, Revision;
  int CdRomNumber = -1;      // n of \Device\CdRom<n> (type 5 only)
  std::string InstancePath;  // "SCSI\CdRom&Ven_<vendor>&Prod_<product>\<a>&<t>&<l>"
  int LetterByte = -1;       // a scripted drive's answer to SRB 1 in place of its letter
};

struct TCDAdapter {
  std::string Id;            // the host adapter inquiry's adapter id
  uint32_t MaxTransfer = 0;  // bytes
  bool Simulated = false;
};

std::vector<TCDDrive> CDDriveList();
std::vector<TCDAdapter> CDAdapterList();
bool FindCDDrive(char Letter, TCDDrive& Drive);
// The device at an address, null when there is none.
std::shared_ptr<TScsiTarget> CDDriveTarget(int Adapter, int Target, int Lun);
std::shared_ptr<TScsiTarget> CDDriveTargetOfLetter(char Letter);

// The CD letters with their root folders.
std::vector<std::pair<char, std::string>> CDLetterRoots();
// The root folder of a CD letter, "" when the letter is not a CD drive's.
std::string CDLetterRoot(char Letter);

// The audio track files of the CD roots: whether a native path names one (the letter, the
// track's index in the TOC and the 44-byte record it reads as).
struct TCDTrackFile {
  char Letter = 0;
  int Track = 0;
  std::string Record;  // RIFF "CDDA"
};
bool CDTrackFile(const std::string& NativePath, TCDTrackFile* File = nullptr);
// The names "Track01.cda" ... in a folder that is a CD root with an audio disc.
std::vector<std::string> CDTrackFilesIn(const std::string& Folder);
// Whether a folder is the root of a CD letter, and whether a disc is in that drive.
bool IsCDRoot(const std::string& Folder, bool* DiscPresent = nullptr);
// The label, file system and serial of an audio disc's root ("Audio CD", "CDFS", the
// disc key); false for other roots.
bool CDAudioVolume(const std::string& Folder, std::string& Label, std::string& FileSystem, uint32_t& Serial);
// The disc key of a TOC, as the program's CD reader computes it: the sum over the audio
// tracks of minute * 65536 + second * 256 + frame of the start, plus for discs of fewer
// than 4 tracks the last track's start + length + 1 in frames.
struct TCDKeyTrack {
  uint32_t StartFrames;  // with the 150-frame offset
  uint32_t LengthFrames;
  bool Audio;
};
uint32_t CDDiscKey(const std::vector<TCDKeyTrack>& Tracks);
// The TOC of the disc in a drive as the key wants it (READ TOC format 0); false without
// a readable disc.
bool CDReadKeyTracks(char Letter, std::vector<TCDKeyTrack>& Tracks);

}  // namespace aspi
