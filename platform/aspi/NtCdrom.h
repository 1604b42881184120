#pragma once
// The NT family's CD-ROM class driver controls: CreateFile("\\.\E:") opens a CD drive by
// its letter, and DeviceIoControl sends these codes. They become READ TOC (format 0 in
// MSF), READ CD, PREVENT/ALLOW MEDIUM REMOVAL and START STOP UNIT on the drive's back-end,
// so real and simulated drives answer both transports alike.
#include <cstdint>

#include "win/Devices.h"

inline constexpr DWORD IOCTL_CDROM_BASE = 0x00000002;
inline constexpr DWORD METHOD_OUT_DIRECT = 2;
inline constexpr DWORD IOCTL_CDROM_READ_TOC = CTL_CODE(IOCTL_CDROM_BASE, 0x0000, METHOD_BUFFERED, FILE_READ_ACCESS);
inline constexpr DWORD IOCTL_CDROM_RAW_READ = CTL_CODE(IOCTL_CDROM_BASE, 0x000F, METHOD_OUT_DIRECT, FILE_READ_ACCESS);
inline constexpr DWORD IOCTL_CDROM_MEDIA_REMOVAL =
    CTL_CODE(IOCTL_CDROM_BASE, 0x0201, METHOD_BUFFERED, FILE_READ_ACCESS);
inline constexpr DWORD IOCTL_CDROM_EJECT_MEDIA = CTL_CODE(IOCTL_CDROM_BASE, 0x0202, METHOD_BUFFERED, FILE_READ_ACCESS);
inline constexpr DWORD IOCTL_CDROM_LOAD_MEDIA = CTL_CODE(IOCTL_CDROM_BASE, 0x0203, METHOD_BUFFERED, FILE_READ_ACCESS);

inline constexpr int MAXIMUM_NUMBER_TRACKS = 100;

struct TRACK_DATA {
  BYTE Reserved;
  BYTE ControlAdr;  // control in bits 0-3, ADR in bits 4-7
  BYTE TrackNumber;
  BYTE Reserved1;
  BYTE Address[4];  // 0, minute, second, frame
};

struct CDROM_TOC {
  BYTE Length[2];  // big-endian, not counting these two bytes
  BYTE FirstTrack;
  BYTE LastTrack;
  TRACK_DATA TrackData[MAXIMUM_NUMBER_TRACKS];
};

enum TRACK_MODE_TYPE : uint32_t { YellowMode2 = 0, XAForm2 = 1, CDDA = 2 };

struct RAW_READ_INFO {
  LARGE_INTEGER DiskOffset;  // block address * 2048
  DWORD SectorCount;
  TRACK_MODE_TYPE TrackMode;
};

struct PREVENT_MEDIA_REMOVAL {
  BYTE PreventMediaRemoval;
};

static_assert(sizeof(CDROM_TOC) == 804);
static_assert(sizeof(RAW_READ_INFO) == 16);
