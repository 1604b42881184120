/*
 * Polls a media player on a timer and fills in the artist, title, track names and play order of
 * the audio CD in it. PollTimer drives everything: it turns changes of the player's mode into door
 * events, and while FReload is set it tests for an audio disc, computes the key with CalcDiscID,
 * reads that key's ini section with LoadDiscInfo and reports through DoReady. ResetTitles supplies
 * default texts, which stay wherever the ini file has no entry. At design time there is no timer,
 * name list or open ini file, so the methods test for these first.
 */
#include "cd/MMCDInfo.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "rtl/SysUtils.h"
#include "rtl/Text.h"
#include "rtl/TypInfo.h"
#include "win/SysInfo.h"
#include "winmm/Mci.h"

MM_IMPLEMENT_CLASS_PUBLISHED(TMMCDInfo, P) {
  P.Boolean("Enabled", &TMMCDInfo::Enabled, &TMMCDInfo::SetEnabled).Default(1);
  P.Integer("Interval", &TMMCDInfo::Interval, &TMMCDInfo::SetInterval).Default(500);
  P.Object("Player", &TMMCDInfo::Player, &TMMCDInfo::SetPlayer);
  P.String("IniFile", &TMMCDInfo::IniFile, &TMMCDInfo::SetIniFile);
  P.String("ProductName", &TMMCDInfo::ProductName, &TMMCDInfo::SetProductName).Stored(false);
}

namespace {

// The Windows folder with its trailing separator.
std::string WindowsFolderPath() {
  char folder[1024] = {};
  UINT n = GetWindowsDirectory(folder, sizeof folder);
  // When the buffer is too small, GetWindowsDirectory returns the size it needs instead of the
  // length written, so the minimum keeps the string inside the buffer.
  std::string f(folder, std::min<UINT>(n, sizeof folder));
  if (!f.empty() && f.back() != '/') f += '/';
  return f;
}

std::string Cut100(const std::string& Text) { return Utf8Length(Text) > 100 ? Utf8Copy(Text, 1, 100) : Text; }

}  // namespace

TMMCDInfo::TMMCDInfo(TComponent* AOwner) : TMMNonVisualComponent(AOwner) {
  FDiscKey = LoadLibStr(30);
  if (!ComponentState().Contains(csDesigning)) {
    FTrackNames = std::make_unique<TStringList>();
    FTimer = std::make_unique<TTimer>(nullptr);
    FTimer->SetInterval(uint32_t(FInterval));
    FTimer->SetOnTimer(TNotifyEvent(this, &TMMCDInfo::PollTimer));
    FTimer->SetEnabled(FEnabled);
  }
  // Comes last because SetIniFile ends in ResetTitles, which does nothing until FTrackNames
  // exists.
  SetIniFile(WindowsFolderPath() + "cdplayer.ini");
}

TMMCDInfo::~TMMCDInfo() {
  if (FTimer) FTimer->SetEnabled(false);
}

void TMMCDInfo::SetEnabled(bool Value) {
  FEnabled = Value;
  if (FTimer) FTimer->SetEnabled(Value);
}

void TMMCDInfo::SetInterval(int32_t Value) {
  FInterval = Value;
  // FInterval keeps the value as given, while the timer gets 0 for a negative one, as the cast
  // would turn it into a huge interval.
  if (FTimer) FTimer->SetInterval(uint32_t(std::max(0, Value)));
}

void TMMCDInfo::SetPlayer(TMediaPlayer* Value) {
  if (FPlayer == Value) return;
  if (FPlayer) FPlayer->RemoveFreeNotification(this);
  FPlayer = Value;
  if (FPlayer) FPlayer->FreeNotification(this);
}

void TMMCDInfo::Notification(TComponent* AComponent, TOperation Operation) {
  TMMNonVisualComponent::Notification(AComponent, Operation);
  // SetPlayer asked for this notice; without it PollTimer would go on using a destroyed player.
  if (Operation == opRemove && AComponent == FPlayer) FPlayer = nullptr;
}

void TMMCDInfo::SetIniFile(const std::string& Value) {
  std::string name = ExtractFileName(Value);
  if (Value == FIniFile || name.empty()) return;
  // A bare file name is placed in the Windows folder, and a name with a path is used as it stands.
  // The new file is not searched for the current disc here: the titles fall back to defaults until
  // LoadDiscInfo runs.
  FIniFile = ExtractFilePath(Value).empty() ? WindowsFolderPath() + name : Value;
  if (ComponentState().Contains(csDesigning)) return;
  FIni = std::make_unique<TMemIniFile>(FIniFile);
  ResetTitles();
}

void TMMCDInfo::SetDiscID(const std::string& Key) {
  if (Key.empty()) {
    FDiscKey = LoadLibStr(30);
  } else if (Key != FDiscKey) {
    FDiscKey = Key;
    LoadDiscInfo();
  }
}

bool TMMCDInfo::PlayerOpen() const { return FPlayer && FPlayer->DeviceID() != 0; }

bool TMMCDInfo::IsAudioDisc() {
  if (!PlayerOpen()) return false;
  MCI_STATUS_PARMS p{};
  p.dwItem = MCI_STATUS_MEDIA_PRESENT;
  if (mciSendCommand(FPlayer->DeviceID(), MCI_STATUS, MCI_STATUS_ITEM, reinterpret_cast<DWORD_PTR>(&p)) != 0 ||
      !p.dwReturn)
    return false;
  p = MCI_STATUS_PARMS{};
  p.dwItem = MCI_CDA_STATUS_TYPE_TRACK;
  // Only track 1 is asked for its type, so a disc whose first track is data does not count as
  // audio.
  p.dwTrack = 1;
  return mciSendCommand(FPlayer->DeviceID(), MCI_STATUS, MCI_STATUS_ITEM | MCI_TRACK,
                        reinterpret_cast<DWORD_PTR>(&p)) == 0 &&
         p.dwReturn == MCI_CDA_TRACK_AUDIO;
}

void TMMCDInfo::CalcDiscID() {
  if (!PlayerOpen()) return;
  TMPTimeFormats saved = FPlayer->TimeFormat();
  // The macros below unpack minute, second and frame, so positions must come in MSF form; the
  // player's own format is put back afterwards.
  FPlayer->SetTimeFormat(tfMSF);
  uint32_t sum = 0;
  int32_t tracks = FPlayer->Tracks();
  for (int32_t t = 1; t <= tracks; ++t) {
    uint32_t msf = uint32_t(FPlayer->TrackPosition(t));
    // Tracks at 0:02:00 and 3:10:20 give 512 + 199188 = 199700. With fewer than three tracks the
    // disc length in frames is added: 5:00:00 is 22500, making 222200 and the key "363f8".
    sum += MCI_MSF_MINUTE(msf) * 65536u + MCI_MSF_SECOND(msf) * 256u + MCI_MSF_FRAME(msf);
  }
  if (tracks < 3) {
    uint32_t length = uint32_t(FPlayer->Length());
    sum += MCI_MSF_MINUTE(length) * 4500u + MCI_MSF_SECOND(length) * 75u + MCI_MSF_FRAME(length);
  }
  FPlayer->SetTimeFormat(saved);
  // Lower-case hexadecimal, as the CD player writes its section names.
  char key[16];
  std::snprintf(key, sizeof key, "%x", unsigned(sum));
  FDiscKey = key;
}

void TMMCDInfo::SetPlayCount(int32_t Count) {
  if (Count == int32_t(FPlayOrder.size())) return;
  // A changed count sets every entry to 0, while an equal count returns above and keeps the order.
  FPlayOrder.assign(size_t(std::max(0, Count)), 0);
}

void TMMCDInfo::ResetTitles() {
  if (!FTrackNames) return;
  FArtist = LoadLibStr(31);
  FTitle = LoadLibStr(32);
  FTrackNames->Clear();
  if (PlayerOpen()) {
    FTrackCount = std::clamp(FPlayer->Tracks(), 0, 99);
    SetPlayCount(FTrackCount);
    for (int32_t i = 0; i < FTrackCount; ++i) {
      FTrackNames->Add(LoadLibStr(33) + " " + std::to_string(i + 1));
      FPlayOrder[size_t(i)] = uint8_t(i);
    }
  } else {
    FTrackCount = 0;
    SetPlayCount(0);
  }
}

void TMMCDInfo::LoadDiscInfo() {
  if (!FIni) return;
  // The defaults must be in place first, since the reads below pass them as fallbacks. An entry
  // type other than 1 leaves them standing.
  ResetTitles();
  if (FIni->ReadInteger(FDiscKey, "EntryType", 1) != 1) return;
  FArtist = Cut100(FIni->ReadString(FDiscKey, "artist", FArtist));
  FTitle = Cut100(FIni->ReadString(FDiscKey, "title", FTitle));
  // A CD holds at most 99 tracks: counts beyond that are a damaged entry.
  int32_t tracks = std::clamp(FIni->ReadInteger(FDiscKey, "numtracks", FTrackCount), 0, 99);
  // Names are collected apart because the fallbacks come from FTrackNames, which is cleared only
  // after the last read. The ini keys count from 0, the default names from 1.
  std::vector<std::string> names;
  for (int32_t i = 0; i < tracks; ++i) {
    std::string fallback =
        i < FTrackNames->Count() ? FTrackNames->Strings(i) : LoadLibStr(33) + " " + std::to_string(i + 1);
    names.push_back(FIni->ReadString(FDiscKey, std::to_string(i), fallback));
  }
  FTrackCount = tracks;
  FTrackNames->Clear();
  for (const std::string& n : names) FTrackNames->Add(n);
  int32_t plays = std::clamp(FIni->ReadInteger(FDiscKey, "numplay", int32_t(FPlayOrder.size())), 0, 99);
  SetPlayCount(plays);
  std::string order = FIni->ReadString(FDiscKey, "order", "");
  if (!order.empty()) {
    std::istringstream in(order);
    std::vector<std::string> words;
    std::string w;
    while (in >> w) words.push_back(w);
    // A missing or non-numeric word gives way to its own position: "2 x 0" with four plays and
    // five tracks becomes 2, 1, 0, 3.
    for (int32_t i = 0; i < plays; ++i) {
      std::string word = i < int32_t(words.size()) ? words[size_t(i)] : "";
      char* end = nullptr;
      long v = std::strtol(word.c_str(), &end, 10);
      bool number = !word.empty() && end && *end == '\0';
      FPlayOrder[size_t(i)] = uint8_t(!number || v < 0 || v > FTrackCount ? i : v);
    }
  }
}

void TMMCDInfo::DoReady() {
  FReload = false;
  if (OnReady) OnReady(this);
}

void TMMCDInfo::DoDoorOpen() {
  FDoorOpen = true;
  FReload = true;
  if (OnDoorOpen) OnDoorOpen(this);
}

void TMMCDInfo::DoDoorClose() {
  FDoorOpen = false;
  if (OnDoorClose) OnDoorClose(this);
}

void TMMCDInfo::PollTimer(TObject*) {
  if (PlayerOpen()) {
    bool open = FPlayer->Mode() == mpOpen;
    if (open && !FDoorOpen)
      DoDoorOpen();
    else if (!open && FDoorOpen)
      DoDoorClose();
    // FReload starts out true, so a disc already in the drive is found at the first poll. It stays
    // set until DoReady, so a drive without an audio disc is tested again at each poll.
    if (FReload) {
      if (IsAudioDisc()) {
        CalcDiscID();
        LoadDiscInfo();
        DoReady();
      } else {
        FDiscKey = LoadLibStr(30);
      }
    }
  }
  if (OnTimer) OnTimer(this);
}
