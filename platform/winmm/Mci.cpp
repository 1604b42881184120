/*
 * Answers MCI commands for CD audio by questioning the drive with SCSI commands. mciSendCommand
 * passes MCI_OPEN to Open, which chooses a drive and files its settings under a new id in one
 * shared, locked table; later commands look that id up. Closing and setting finish under the lock,
 * while a status query works on a copy after the lock is released, so a slow drive does not hold
 * up other callers. Status checks the disc, reads its table of contents if the item needs it, and
 * packs times in the device's format.
 */
#include "winmm/Mci.h"

#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "aspi/CDDrives.h"
#include "aspi/ScsiTarget.h"

namespace {

struct TCDAudio {
  char Letter = 0;
  DWORD TimeFormat = MCI_FORMAT_MSF;
  std::string Alias;
};

// Lock guards both the map and Next. Ids count up from 1, and closing a device does not give its
// id to the next open.
struct TDevices {
  std::mutex Lock;
  std::map<MCIDEVICEID, TCDAudio> Open;
  MCIDEVICEID Next = 1;
};

TDevices& Devices() {
  static TDevices D;
  return D;
}

struct TTrack {
  int Number;
  bool Audio;
  int32_t Start;  // block address
  int32_t Length;
};

enum class TDisc { Ready, NoDisc, TrayOpen };

TDisc DiscState(const std::shared_ptr<aspi::TScsiTarget>& Target) {
  aspi::TScsiRequest r;
  r.CdbLength = 6;
  Target->Execute(r);
  if (r.TargetStatus == 0 && r.HostStatus == 0) return TDisc::Ready;
  // Sense bytes 12 and 13 are the additional code and qualifier; 3A/02 means no medium, tray open.
  // Other failures count as NoDisc, also a drive that is still spinning up.
  return r.Sense[12] == 0x3A && r.Sense[13] == 0x02 ? TDisc::TrayOpen : TDisc::NoDisc;
}

bool ReadToc(const std::shared_ptr<aspi::TScsiTarget>& Target, std::vector<TTrack>& Tracks, int32_t& LeadOut) {
  aspi::TScsiRequest r;
  // READ TOC with block addresses. The allocation length 0x0324 is 804 bytes: a 4-byte header and
  // 100 descriptors of 8, enough for 99 tracks and the lead-out.
  uint8_t cdb[10] = {0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0};
  std::memcpy(r.Cdb, cdb, 10);
  r.CdbLength = 10;
  r.Direction = aspi::TScsiRequest::In;
  r.Data.assign(804, 0);
  Target->Execute(r);
  if (r.TargetStatus != 0 || r.HostStatus != 0 || r.Transferred < 4) return false;
  // The length field leaves out its own two bytes, hence + 2: 12 tracks and a lead-out give 106,
  // so 108 bytes. The minimum keeps the loop within what was transferred.
  size_t length = std::min<size_t>(r.Transferred, size_t((r.Data[0] << 8) | r.Data[1]) + 2);
  std::vector<std::pair<int, int32_t>> starts;
  std::vector<bool> audio;
  for (size_t at = 4; at + 8 <= length; at += 8) {
    const uint8_t* d = &r.Data[at];
    int32_t lba = int32_t((uint32_t(d[4]) << 24) | (d[5] << 16) | (d[6] << 8) | d[7]);
    starts.emplace_back(d[2], lba);
    // Bit 2 of the control nibble marks a data track.
    audio.push_back(!(d[1] & 0x04));
  }
  Tracks.clear();
  // A track's length is the next start minus its own, so the last descriptor, the lead-out, only
  // closes the track before it. Starts 0 and 15000 with lead-out 40000 give 15000 and 25000.
  for (size_t i = 0; i + 1 < starts.size(); ++i) {
    if (starts[i].first == 0xAA) break;
    Tracks.push_back({starts[i].first, audio[i], starts[i].second, starts[i + 1].second - starts[i].second});
  }
  LeadOut = starts.empty() ? 0 : starts.back().second;
  return !Tracks.empty();
}

// Counts 75 frames to the second: 10000 frames are 2:13:25, packed as MSF 0x00190D02, or 133333
// ms, where + 37 rounds to the nearest. Track matters only for TMSF.
DWORD Pack(DWORD Format, int Track, int32_t Frames) {
  if (Frames < 0) Frames = 0;
  BYTE m = BYTE(Frames / 4500), s = BYTE((Frames / 75) % 60), f = BYTE(Frames % 75);
  switch (Format) {
    case MCI_FORMAT_MILLISECONDS: return DWORD((int64_t(Frames) * 1000 + 37) / 75);
    case MCI_FORMAT_TMSF: return DWORD(Track) | (DWORD(m) << 8) | (DWORD(s) << 16) | (DWORD(f) << 24);
  }
  return MCI_MAKE_MSF(m, s, f);
}

MCIERROR Status(const TCDAudio& Device, DWORD_PTR Flags, MCI_STATUS_PARMS* P) {
  if (!P || !(Flags & MCI_STATUS_ITEM)) return MCIERR_MISSING_PARAMETER;
  auto target = aspi::CDDriveTargetOfLetter(Device.Letter);
  if (!target) return MCIERR_HARDWARE;
  TDisc disc = DiscState(target);
  // These items need no table of contents, so they are answered before it is read and work with an
  // empty drive too.
  switch (P->dwItem) {
    case MCI_STATUS_MODE:
      P->dwReturn = disc == TDisc::Ready ? MCI_MODE_STOP : disc == TDisc::TrayOpen ? MCI_MODE_OPEN : MCI_MODE_NOT_READY;
      return 0;
    case MCI_STATUS_MEDIA_PRESENT: P->dwReturn = disc == TDisc::Ready; return 0;
    case MCI_STATUS_READY: P->dwReturn = disc == TDisc::Ready; return 0;
    case MCI_STATUS_TIME_FORMAT: P->dwReturn = Device.TimeFormat; return 0;
  }
  std::vector<TTrack> tracks;
  int32_t leadOut = 0;
  if (disc != TDisc::Ready || !ReadToc(target, tracks, leadOut)) return MCIERR_DEVICE_NOT_READY;
  const TTrack* track = nullptr;
  if (Flags & MCI_TRACK) {
    for (const TTrack& t : tracks)
      if (DWORD(t.Number) == P->dwTrack) track = &t;
    if (!track) return MCIERR_OUTOFRANGE;
  }
  switch (P->dwItem) {
    case MCI_STATUS_NUMBER_OF_TRACKS: P->dwReturn = tracks.size(); return 0;
    case MCI_STATUS_CURRENT_TRACK: P->dwReturn = DWORD(tracks.front().Number); return 0;
    // Block 0 lies two seconds into the disc, so 150 frames are added to get disc time. Without a
    // track the first one's start is given.
    case MCI_STATUS_POSITION:
      if (track)
        P->dwReturn = Pack(Device.TimeFormat, track->Number, track->Start + 150);
      else
        P->dwReturn = Pack(Device.TimeFormat, tracks.front().Number, tracks.front().Start + 150);
      // In TMSF a track's start is the track number with zero minute, second and frame, so the
      // packed disc time is replaced.
      if (Device.TimeFormat == MCI_FORMAT_TMSF) P->dwReturn = DWORD(track ? track->Number : tracks.front().Number);
      return 0;
    case MCI_STATUS_LENGTH:
      // A length belongs to no track, so a TMSF device gets it as MSF.
      if (track)
        P->dwReturn = Pack(Device.TimeFormat == MCI_FORMAT_TMSF ? MCI_FORMAT_MSF : Device.TimeFormat, 0, track->Length);
      else
        P->dwReturn = Pack(Device.TimeFormat == MCI_FORMAT_TMSF ? MCI_FORMAT_MSF : Device.TimeFormat, 0,
                           leadOut - tracks.front().Start);
      return 0;
    case MCI_CDA_STATUS_TYPE_TRACK:
      if (!track) return MCIERR_MISSING_PARAMETER;
      P->dwReturn = track->Audio ? MCI_CDA_TRACK_AUDIO : MCI_CDA_TRACK_OTHER;
      return 0;
  }
  return MCIERR_UNSUPPORTED_FUNCTION;
}

MCIERROR Open(DWORD_PTR Flags, MCI_OPEN_PARMS* P) {
  if (!P) return MCIERR_MISSING_PARAMETER;
  bool cd = false;
  // The type id sits in the low 16 bits of the pointer, so it must not be read as a string. This
  // test comes first because the flag decides what the pointer holds.
  if (Flags & MCI_OPEN_TYPE_ID)
    cd = (reinterpret_cast<uintptr_t>(P->lpstrDeviceType) & 0xFFFF) == MCI_DEVTYPE_CD_AUDIO;
  else if ((Flags & MCI_OPEN_TYPE) && P->lpstrDeviceType) {
    std::string type = P->lpstrDeviceType;
    for (char& c : type) c = char(std::tolower((unsigned char)c));
    cd = type == "cdaudio";
  }
  if (!cd) return MCIERR_INVALID_DEVICE_NAME;
  TCDAudio device;
  // Only the first character counts, so "d:" gives D. Without an element, the first listed drive
  // that has a letter is taken.
  if ((Flags & MCI_OPEN_ELEMENT) && P->lpstrElementName && P->lpstrElementName[0])
    device.Letter = char(std::toupper((unsigned char)P->lpstrElementName[0]));
  else
    for (const aspi::TCDDrive& d : aspi::CDDriveList())
      if (d.Letter) {
        device.Letter = d.Letter;
        break;
      }
  aspi::TCDDrive drive;
  if (!device.Letter || !aspi::FindCDDrive(device.Letter, drive)) return MCIERR_INVALID_DEVICE_NAME;
  if ((Flags & MCI_OPEN_ALIAS) && P->lpstrAlias) device.Alias = P->lpstrAlias;
  TDevices& d = Devices();
  std::lock_guard<std::mutex> g(d.Lock);
  P->wDeviceID = d.Next++;
  d.Open[P->wDeviceID] = device;
  return 0;
}

}  // namespace

MCIERROR mciSendCommand(MCIDEVICEID Device, UINT Message, DWORD_PTR Flags, DWORD_PTR Param) {
  // Handled before the lookup because no id exists yet, and outside the lock because Open takes
  // that non-recursive mutex itself.
  if (Message == MCI_OPEN) return Open(Flags, reinterpret_cast<MCI_OPEN_PARMS*>(Param));
  TDevices& d = Devices();
  TCDAudio device;
  {
    std::lock_guard<std::mutex> g(d.Lock);
    auto it = d.Open.find(Device);
    if (it == d.Open.end()) return MCIERR_INVALID_DEVICE_ID;
    if (Message == MCI_CLOSE) {
      d.Open.erase(it);
      return 0;
    }
    if (Message == MCI_SET) {
      auto* p = reinterpret_cast<MCI_SET_PARMS*>(Param);
      if (!(Flags & MCI_SET_TIME_FORMAT) || !p) return MCIERR_MISSING_PARAMETER;
      // Checked before it is stored, so Pack only ever meets these three formats.
      if (p->dwTimeFormat != MCI_FORMAT_MSF && p->dwTimeFormat != MCI_FORMAT_TMSF &&
          p->dwTimeFormat != MCI_FORMAT_MILLISECONDS)
        return MCIERR_BAD_TIME_FORMAT;
      it->second.TimeFormat = p->dwTimeFormat;
      return 0;
    }
    device = it->second;
  }
  switch (Message) {
    case MCI_STATUS: return Status(device, Flags, reinterpret_cast<MCI_STATUS_PARMS*>(Param));
    case MCI_STOP: return 0;  // nothing plays
  }
  // Reached only with an open id; MCI_PLAY on an unknown id has already been answered with
  // MCIERR_INVALID_DEVICE_ID.
  return MCIERR_UNSUPPORTED_FUNCTION;
}

MCIERROR mciSendCommandA(MCIDEVICEID Device, UINT Message, DWORD_PTR Flags, DWORD_PTR Param) {
  return mciSendCommand(Device, Message, Flags, Param);
}
