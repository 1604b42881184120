#pragma once
// The media player component (unit MPlayer), for the CD audio device only and without a
// visible face: it opens the MCI device and reports what its status items say. A
// device error raises EMCIDeviceError.
#include <cstdint>
#include <string>

#include "rtl/Classes.h"
#include "rtl/SysUtils.h"
#include "winmm/Mci.h"

MM_DECLARE_EXCEPTION(EMCIDeviceError, Exception);

// clang-format off
enum TMPDeviceTypes { dtAutoSelect, dtAVIVideo, dtCDAudio, dtDAT, dtDigitalVideo, dtMMMovie, dtOther, dtOverlay,
                      dtScanner, dtSequencer, dtVCR, dtVideodisc, dtWaveAudio };
// clang-format on
enum TMPModes { mpNotReady, mpStopped, mpPlaying, mpRecording, mpSeeking, mpPaused, mpOpen };
// clang-format off
enum TMPTimeFormats { tfMilliseconds, tfHMS, tfMSF, tfFrames, tfSMPTE24, tfSMPTE25, tfSMPTE30, tfSMPTE30Drop, tfBytes,
                      tfSamples, tfTMSF };
// clang-format on

class TMediaPlayer : public TComponent {
  MM_DECLARE_CLASS(TMediaPlayer, TComponent)
 public:
  explicit TMediaPlayer(TComponent* AOwner);
  ~TMediaPlayer() override;

  TMPDeviceTypes DeviceType() const { return FDeviceType; }
  void SetDeviceType(TMPDeviceTypes Value) { FDeviceType = Value; }
  const std::string& FileName() const { return FFileName; }
  void SetFileName(const std::string& Value) { FFileName = Value; }
  bool Shareable() const { return FShareable; }
  void SetShareable(bool Value) { FShareable = Value; }

  void Open();
  void Close();
  void Stop();
  // 0 while closed.
  MCIDEVICEID DeviceID() const { return FDeviceID; }
  TMPModes Mode() const;
  TMPTimeFormats TimeFormat() const { return FTimeFormat; }
  void SetTimeFormat(TMPTimeFormats Value);
  int32_t Tracks() const;
  // Packed in the current time format; tracks count from 1.
  int32_t TrackPosition(int32_t Track) const;
  int32_t TrackLength(int32_t Track) const;
  int32_t Length() const;
  int32_t Position() const;
  // The last MCI error (0 after success).
  MCIERROR Error() const { return FError; }

 private:
  DWORD_PTR StatusItem(DWORD Item, DWORD Track = 0, bool WithTrack = false) const;
  void Check(MCIERROR Error) const;

  TMPDeviceTypes FDeviceType = dtAutoSelect;
  std::string FFileName;
  bool FShareable = false;
  MCIDEVICEID FDeviceID = 0;
  TMPTimeFormats FTimeFormat = tfMilliseconds;
  mutable MCIERROR FError = 0;
};
