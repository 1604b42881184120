#pragma once
// CD information from the CD player's database: watches an audio CD through a media
// player opened on the CD audio device by its owner, and when a disc is ready looks up
// its artist, title and track names in "cdplayer.ini" (by default in the Windows folder).
// It only reads the file; no CD player writes one here, so it is read when a user puts
// one there.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/MMObj.h"
#include "rtl/Classes.h"
#include "vcl/ExtCtrls.h"
#include "vcl/MPlayer.h"
#include "win/IniFiles.h"

class TMMCDInfo : public TMMNonVisualComponent {
  MM_DECLARE_CLASS(TMMCDInfo, TMMNonVisualComponent)
 public:
  explicit TMMCDInfo(TComponent* AOwner);
  ~TMMCDInfo() override;

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  int32_t Interval() const { return FInterval; }
  void SetInterval(int32_t Value);
  TMediaPlayer* Player() const { return FPlayer; }
  void SetPlayer(TMediaPlayer* Value);
  const std::string& IniFile() const { return FIniFile; }
  void SetIniFile(const std::string& Value);
  // A stored property with no value of its own: reads empty, drops what is written.
  std::string ProductName() const { return ""; }
  void SetProductName(const std::string&) {}

  const std::string& DiscKey() const { return FDiscKey; }
  void SetDiscID(const std::string& Key);
  const std::string& GetArtist() const { return FArtist; }
  const std::string& GetTitle() const { return FTitle; }
  TStringList* GetTrackTitles() const { return FTrackNames.get(); }
  int32_t TrackCount() const { return FTrackCount; }
  const std::vector<uint8_t>& PlayOrder() const { return FPlayOrder; }

  bool IsAudioDisc();
  void CalcDiscID();
  void ResetTitles();
  void LoadDiscInfo();
  void SetPlayCount(int32_t Count);
  // One poll, as the timer does it.
  void PollTimer(TObject* Sender);

  TNotifyEvent OnTimer;
  TNotifyEvent OnReady;
  TNotifyEvent OnDoorOpen;
  TNotifyEvent OnDoorClose;

 protected:
  virtual void DoReady();
  virtual void DoDoorOpen();
  virtual void DoDoorClose();
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  bool PlayerOpen() const;

  bool FEnabled = true;
  int32_t FInterval = 500;
  TMediaPlayer* FPlayer = nullptr;
  std::string FIniFile;
  std::string FDiscKey;
  std::string FArtist, FTitle;
  int32_t FTrackCount = 0;
  std::unique_ptr<TStringList> FTrackNames;
  std::vector<uint8_t> FPlayOrder;
  bool FReload = true;
  bool FDoorOpen = false;
  std::unique_ptr<TMemIniFile> FIni;
  std::unique_ptr<TTimer> FTimer;
};
