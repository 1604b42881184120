#pragma once
// The simulated CD drives and the test-control interface. A simulated drive is an MMC
// drive that answers SCSI commands from a disc description (aspi/SimDisc.h); settings
// name them (aspi/CDDrives.h), and tests steer them here as a user would: tray, disc,
// read errors, commands that hang, and the log of command blocks each drive received.
//
// Settings of a drive, under HKCU "Software\Drennic\CDDrives\Simulated\<name>":
//   "Kind"           "reader" (default), "recorder" or "scripted"
//   "Vendor", "Product", "Revision"   the INQUIRY texts; a recorder records only under
//                    a product the recording library's drive tables list
//                    (cdwriter/models/DriveModelList.txt), and is named so by default
//   "PeripheralType" the INQUIRY type (default 5)
//   "AdapterId"      the simulated adapter's id in the host adapter inquiry ("ATAPI")
//   "Letter", "Target", "Lun"         the drive's letter and address when free
//   "Disc"           the cue sheet of the disc in the drive ("" for none)
//   "TrayOpen"       1: the tray starts open
//   "ReadyDelay"     ms of "becoming ready" (2/04/01) after a disc was loaded
//   "Jitter"         audio reads start up to this many stereo samples off
//   "BigEndian"      1: audio samples come byte-swapped
//   "Commands"       opcodes the drive refuses (5/20/00), hexadecimal, separated by
//                    blanks or commas; "43.4" refuses READ TOC format 4 and "43.4M" only
//                    its MSF form
//   "ReadErrors"     "LBA:count,...": reads covering the block fail that many times
//   "Speeds"         read speeds in KB/s ("706,1411,2822,5645")
//   "QFormat"        "binary" for formatted Q in binary in place of BCD
//   "Pace"           1: reads and writes take the time of the current speed
// A recorder also reads:
//   "Medium"         "CD-R" (default), "CD-RW" or "none"
//   "Capacity"       the last possible lead-out start, "79:59:74"
//   "LeadIn"         the lead-in start of the ATIP, "97:27:00"
//   "Output"         the folder of the recorded image
//                    ($XDG_DATA_HOME/tollimar/cdsim/<name>)
//   "WriteSpeeds"    write speeds in KB/s
//   "FlushDelay", "BlankDelay"  ms of 2/04/08 after SYNCHRONIZE CACHE and 2/04/07
//                    after BLANK with the immediate bit
// A scripted drive reads "Script", the file of its script (aspi/ScriptedDrive.h), and
//   "LetterByte"     the byte its get-device-type answer carries in place of its letter,
//                    as a broken ASPI manager would answer (0-255)
//
// Every wait of a simulated drive runs on the platform clock.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "aspi/ScsiTarget.h"

namespace aspi {

class TSimDisc;

// The product a recorder reports when its settings name none: a generic MMC recorder of
// the recording library's tables.
inline constexpr const char* SimRecorderProduct = "CRD-BP1900P";

struct TSimSettings {
  std::string Name;
  std::string Kind = "reader";
  std::string Vendor = "DRENNIC";
  std::string Product;
  std::string Revision = "1.00";
  int PeripheralType = 5;
  std::string AdapterId = "ATAPI";
  std::string Letter;
  int Target = -1;
  int Lun = -1;
  std::string Disc;
  bool TrayOpen = false;
  int ReadyDelay = 0;
  int Jitter = 0;
  bool BigEndian = false;
  std::string Commands;
  std::string ReadErrors;
  std::vector<int> Speeds = {706, 1411, 2822, 5645};
  bool BinaryQ = false;
  bool Pace = false;
  std::string Medium = "CD-R";
  std::string Capacity = "79:59:74";
  std::string LeadIn = "97:27:00";
  std::string Output;
  std::vector<int> WriteSpeeds = {706, 1411, 2822};
  int FlushDelay = 0;
  int BlankDelay = 0;
  std::string Script;
  int LetterByte = -1;
};

class TSimDrive : public TScsiTarget {
 public:
  explicit TSimDrive(const TSimSettings& Settings);
  ~TSimDrive() override;
  void Execute(TScsiRequest& Request) override;
  void WakeAborted() override;
  void ResetDevice() override;

  const TSimSettings& Settings() const { return FSettings; }
  const std::string& Name() const { return FSettings.Name; }

  // The tray as a user moves it (a locked tray still opens: the user pressed the button).
  void OpenTray();
  void CloseTray();
  bool TrayIsOpen() const;
  // Puts a disc into the drive (the tray closes) or takes it out; false with a log line
  // when the description cannot be read (the drive is then empty).
  bool InsertDisc(const std::string& CuePath);
  void RemoveDisc();
  bool HasDisc() const;
  std::shared_ptr<const TSimDisc> Disc() const;

  void SetJitter(int Samples);
  void SetBigEndian(bool On);
  void SetReadErrors(const std::string& Spec);
  void SetRefusedCommands(const std::string& Spec);
  // Commands with these opcodes wait until they are aborted.
  void SetHangingOpcodes(const std::vector<uint8_t>& Opcodes);
  // WRITE answers 2/04/08 this many times before it writes.
  void SetWriteBusy(int Times);
  // The device controls' CreateFile of the drive fails this many times (access denied).
  void SetRefusedOpens(int Times);
  // The access each CreateFile of the drive asked for, refused or not.
  std::vector<uint32_t> OpenLog() const;
  // Called by the device controls when the drive is opened: false when refused.
  bool NoteOpen(uint32_t Access);

  // The command blocks received, oldest first: the last CommandLogLimit of them (a
  // disc read through holds some 24 000).
  static constexpr size_t CommandLogLimit = 8192;
  std::vector<std::vector<uint8_t>> CommandLog() const;
  void ClearCommandLog();
  // How often the door was locked and unlocked (PREVENT/ALLOW), and whether it is.
  int PreventCount() const;
  int AllowCount() const;
  bool Locked() const;
  int ReadSpeed() const;
  // The recorder's image: the cue sheet in the Output folder.
  std::string ImageCuePath() const;

  struct TState;

 private:
  TSimSettings FSettings;
  std::unique_ptr<TState> FState;
};

// A simulated drive of the current list by name, null when there is none.
std::shared_ptr<TSimDrive> FindSimDrive(const std::string& Name);
// Reads the settings and sysfs again (aspi/CDDrives.h).
void ReenumerateCDDrives();

}  // namespace aspi
