/*
 * Drives an MCI device through mciSendCommand, with FDeviceID as the handle and 0 meaning closed.
 * Open obtains the handle and applies the chosen time format, and the status methods then read one
 * value at a time through StatusItem. Results go through Check, which throws on an error, except
 * in Mode and the destructor.
 */
#include "vcl/MPlayer.h"

MM_IMPLEMENT_CLASS(TMediaPlayer)

TMediaPlayer::TMediaPlayer(TComponent* AOwner) : TComponent(AOwner) {}

TMediaPlayer::~TMediaPlayer() {
  // The result is not checked, because an exception leaving a destructor would end the program.
  if (FDeviceID) mciSendCommand(FDeviceID, MCI_CLOSE, 0, 0);
}

void TMediaPlayer::Check(MCIERROR Error) const {
  // Stored before the throw, so that Error() still tells the code to whoever catches it.
  FError = Error;
  if (Error) throw EMCIDeviceError("MCI device error " + std::to_string(Error));
}

void TMediaPlayer::Open() {
  if (FDeviceID) Close();
  MCI_OPEN_PARMS p{};
  DWORD flags = MCI_WAIT;
  if (FDeviceType == dtCDAudio) {
    // With MCI_OPEN_TYPE_ID this field carries a numeric device type instead of a pointer to a
    // name.
    p.lpstrDeviceType = reinterpret_cast<LPCSTR>(uintptr_t(MCI_DEVTYPE_CD_AUDIO));
    flags |= MCI_OPEN_TYPE | MCI_OPEN_TYPE_ID;
  } else if (FDeviceType == dtAutoSelect && !FFileName.empty()) {
    p.lpstrDeviceType = "cdaudio";
    flags |= MCI_OPEN_TYPE;
  }
  if (!FFileName.empty()) {
    p.lpstrElementName = FFileName.c_str();
    flags |= MCI_OPEN_ELEMENT;
  }
  if (FShareable) flags |= MCI_OPEN_SHAREABLE;
  Check(mciSendCommand(0, MCI_OPEN, flags, reinterpret_cast<DWORD_PTR>(&p)));
  // Reached only after success; a failed open leaves the handle at 0.
  FDeviceID = p.wDeviceID;
  // A format chosen while closed was only remembered, so it is sent to the device now.
  SetTimeFormat(FTimeFormat);
}

void TMediaPlayer::Close() {
  if (!FDeviceID) return;
  MCIDEVICEID id = FDeviceID;
  // Cleared before the command, so that even a failed close leaves the player closed and the
  // destructor does not close again.
  FDeviceID = 0;
  Check(mciSendCommand(id, MCI_CLOSE, MCI_WAIT, 0));
}

void TMediaPlayer::Stop() {
  MCI_GENERIC_PARMS p{};
  Check(mciSendCommand(FDeviceID, MCI_STOP, MCI_WAIT, reinterpret_cast<DWORD_PTR>(&p)));
}

void TMediaPlayer::SetTimeFormat(TMPTimeFormats Value) {
  FTimeFormat = Value;
  if (!FDeviceID) return;
  MCI_SET_PARMS p{};
  p.dwTimeFormat = Value == tfMSF ? MCI_FORMAT_MSF : Value == tfTMSF ? MCI_FORMAT_TMSF : MCI_FORMAT_MILLISECONDS;
  Check(mciSendCommand(FDeviceID, MCI_SET, MCI_WAIT | MCI_SET_TIME_FORMAT, reinterpret_cast<DWORD_PTR>(&p)));
}

DWORD_PTR TMediaPlayer::StatusItem(DWORD Item, DWORD Track, bool WithTrack) const {
  MCI_STATUS_PARMS p{};
  p.dwItem = Item;
  p.dwTrack = Track;
  // The device looks at dwTrack only when MCI_TRACK is given; otherwise the item refers to the
  // whole medium.
  Check(mciSendCommand(FDeviceID, MCI_STATUS, MCI_WAIT | MCI_STATUS_ITEM | (WithTrack ? MCI_TRACK : 0),
                       reinterpret_cast<DWORD_PTR>(&p)));
  return p.dwReturn;
}

TMPModes TMediaPlayer::Mode() const {
  MCI_STATUS_PARMS p{};
  p.dwItem = MCI_STATUS_MODE;
  FError = mciSendCommand(FDeviceID, MCI_STATUS, MCI_WAIT | MCI_STATUS_ITEM, reinterpret_cast<DWORD_PTR>(&p));
  if (FError) return mpNotReady;
  // The enum follows the order of the MCI mode codes, which run from 524: playing is 526, and 526
  // - 524 = 2 is mpPlaying. Codes outside the range count as not ready.
  return p.dwReturn >= MCI_MODE_NOT_READY && p.dwReturn <= MCI_MODE_OPEN ? TMPModes(p.dwReturn - MCI_MODE_NOT_READY)
                                                                         : mpNotReady;
}

int32_t TMediaPlayer::Tracks() const { return int32_t(StatusItem(MCI_STATUS_NUMBER_OF_TRACKS)); }
int32_t TMediaPlayer::TrackPosition(int32_t Track) const {
  // In tfMSF the minutes are in the lowest byte, then seconds, then frames: 2:30 and no frames is
  // 2 + 30 * 256 = 7682, so packed values cannot simply be subtracted.
  return int32_t(StatusItem(MCI_STATUS_POSITION, DWORD(Track), true));
}
int32_t TMediaPlayer::TrackLength(int32_t Track) const {
  return int32_t(StatusItem(MCI_STATUS_LENGTH, DWORD(Track), true));
}
int32_t TMediaPlayer::Length() const { return int32_t(StatusItem(MCI_STATUS_LENGTH)); }
int32_t TMediaPlayer::Position() const { return int32_t(StatusItem(MCI_STATUS_POSITION)); }
