// The CD-ROM class driver's controls on a drive opened as "\\.\E:".
#include <cctype>
#include <cstring>

#include "aspi/CDDrives.h"
#include "aspi/NtCdrom.h"
#include "aspi/SimDrives.h"
#include "win/Files.h"
#include "win/Library.h"

namespace aspi {

namespace {

// Turns each control code into one SCSI command block and runs it on the drive's target. Control
// builds the request with Setup, sends it with Run and copies back just the bytes the target
// reported as transferred. The shared pointer keeps the target alive for as long as the device is
// open.
class TCDDevice : public TDeviceObject {
 public:
  explicit TCDDevice(std::shared_ptr<TScsiTarget> Target) : FTarget(std::move(Target)) {}

  BOOL Control(DWORD Code, const void* In, DWORD InSize, void* Out, DWORD OutSize, DWORD& Returned,
               DWORD& Error) override {
    Returned = 0;
    switch (Code) {
      case IOCTL_CDROM_READ_TOC: {
        if (OutSize < 4) return Fail(Error, ERROR_INSUFFICIENT_BUFFER);
        TScsiRequest r;
        // The reply is capped at the full table of 804 bytes, hex 324, so the length bytes of the
        // command become 03 and 24. A smaller buffer gets a shortened table, down to the 4-byte
        // header.
        uint32_t length = std::min<DWORD>(OutSize, sizeof(CDROM_TOC));
        Setup(r, {0x43, 0x02, 0, 0, 0, 0, 0, uint8_t(length >> 8), uint8_t(length), 0}, length);
        if (!Run(r, Error)) return FALSE;
        if (r.Transferred) std::memcpy(Out, r.Data.data(), r.Transferred);
        Returned = r.Transferred;
        return TRUE;
      }
      case IOCTL_CDROM_RAW_READ: {
        if (InSize < sizeof(RAW_READ_INFO) || !In) return Fail(Error, ERROR_INVALID_PARAMETER);
        RAW_READ_INFO info;
        std::memcpy(&info, In, sizeof info);
        // The offset counts 2048-byte blocks although each sector returned takes 2352 bytes:
        // offset 40960 is block 20.
        int64_t lba = info.DiskOffset.QuadPart / 2048;
        // Multiplied in 64 bits, because a large sector count would wrap in 32 bits and pass the
        // size check below. The count must also fit the three length bytes of READ CD.
        uint64_t bytes = uint64_t(info.SectorCount) * 2352;
        if (bytes > OutSize || info.SectorCount > 0xFFFFFF) return Fail(Error, ERROR_INSUFFICIENT_BUFFER);
        // The sector type sits in bits 2-4: 1 for audio, 5 for mode 2 form 2, 3 for formless mode
        // 2. Audio asks for user data alone, which already fills 2352 bytes; the others need sync,
        // headers and error correction as well to reach that size.
        uint8_t type = info.TrackMode == CDDA ? 0x04 : info.TrackMode == XAForm2 ? 0x14 : 0x0C;
        uint8_t flags = info.TrackMode == CDDA ? 0x10 : 0xF8;
        TScsiRequest r;
        uint32_t n = info.SectorCount;
        Setup(r,
              {0xBE, type, uint8_t(lba >> 24), uint8_t(lba >> 16), uint8_t(lba >> 8), uint8_t(lba), uint8_t(n >> 16),
               uint8_t(n >> 8), uint8_t(n), flags, 0, 0},
              uint32_t(bytes));
        if (!Run(r, Error)) return FALSE;
        if (r.Transferred) std::memcpy(Out, r.Data.data(), r.Transferred);
        Returned = r.Transferred;
        return TRUE;
      }
      case IOCTL_CDROM_MEDIA_REMOVAL: {
        if (InSize < 1 || !In) return Fail(Error, ERROR_INVALID_PARAMETER);
        TScsiRequest r;
        Setup(r, {0x1E, 0, 0, 0, uint8_t(static_cast<const BYTE*>(In)[0] ? 1 : 0), 0}, 0);
        return Run(r, Error);
      }
      case IOCTL_CDROM_EJECT_MEDIA:
      case IOCTL_CDROM_LOAD_MEDIA: {
        TScsiRequest r;
        // Bit 1 moves the tray and bit 0 starts the disc, so 3 loads and 2 ejects.
        Setup(r, {0x1B, 0, 0, 0, uint8_t(Code == IOCTL_CDROM_LOAD_MEDIA ? 3 : 2), 0}, 0);
        return Run(r, Error);
      }
    }
    return Fail(Error, ERROR_INVALID_FUNCTION);
  }

 private:
  static BOOL Fail(DWORD& Error, DWORD Code) {
    Error = Code;
    return FALSE;
  }
  static void Setup(TScsiRequest& R, std::initializer_list<uint8_t> Cdb, uint32_t Length) {
    std::copy(Cdb.begin(), Cdb.end(), R.Cdb);
    R.CdbLength = int(Cdb.size());
    R.Direction = Length ? TScsiRequest::In : TScsiRequest::None;
    R.Data.assign(Length, 0);
  }
  // Succeeds only if target status, host status and the abort flag are all clear. Otherwise the
  // sense key, the low four bits of sense byte 2, picks the error; a key not listed, 0 included,
  // becomes 1117.
  bool Run(TScsiRequest& R, DWORD& Error) {
    FTarget->Execute(R);
    if (R.TargetStatus == 0 && R.HostStatus == 0 && !R.Aborted) return true;
    uint8_t key = R.Sense[2] & 0x0F;
    Error = key == 2   ? 21 /* ERROR_NOT_READY */
            : key == 3 ? ERROR_READ_FAULT
            : key == 5 ? ERROR_INVALID_FUNCTION
                       : 1117 /* ERROR_IO_DEVICE */;
    return false;
  }

  std::shared_ptr<TScsiTarget> FTarget;
};

std::shared_ptr<TDeviceObject> OpenCDDevice(const std::string& Path, DWORD& Error) {
  // "\\.\E:" and nothing after it.
  if (Path.size() != 6 || Path[5] != ':') return nullptr;
  char letter = char(std::toupper((unsigned char)Path[4]));
  TCDDrive drive;
  std::shared_ptr<TScsiTarget> target = CDDriveTargetOfLetter(letter);
  if (!target || !FindCDDrive(letter, drive)) {
    Error = ERROR_FILE_NOT_FOUND;
    return nullptr;
  }
  // A simulated drive can refuse the open, depending on the access asked for; real drives skip
  // this step.
  if (!drive.SimName.empty())
    if (auto sim = FindSimDrive(drive.SimName); sim && !sim->NoteOpen(DeviceOpenAccess())) {
      Error = ERROR_ACCESS_DENIED;
      return nullptr;
    }
  return std::make_shared<TCDDevice>(target);
}

}  // namespace

void RegisterCDDeviceNames(const std::vector<char>& Letters) {
  for (char c : Letters) RegisterDeviceNamespace(std::string("\\\\.\\") + c + ":", &OpenCDDevice);
}

}  // namespace aspi
