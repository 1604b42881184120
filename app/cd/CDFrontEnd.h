#pragma once
// The program's CD glue: the engine's audio files lock a drive's door through a CD reader,
// the device controls replace ASPI when the settings ask for it, and the title layer gets
// its CD tracks (length, disc key, CD-Text) from a CD audio track file and the CD player's
// information file.
#include <memory>
#include <string>
#include <vector>

#include "titles/Settings.h"
#include "titles/TitleInfo.h"

class TMMCDAFile;
class TMMCDInfo;
class TMediaPlayer;

class TProgramCDTrackSource : public TCDTrackSource {
 public:
  TProgramCDTrackSource();
  ~TProgramCDTrackSource() override;
  bool OpenTrack(const std::string& Path, int32_t& Length) override;
  void Close() override;
  uint32_t DiscKey() override;
  bool ReadCDText(std::vector<TCDTextTitles>& Blocks) override;
  bool InfoSelectDisc(const std::string& HexKey) override;
  int32_t InfoTrackCount() override;
  std::string InfoTrackTitle(int32_t Index) override;
  std::string InfoDiscArtist() override;
  std::string InfoDiscTitle() override;
  std::string InfoCurrentDiscKey() override;

 private:
  std::unique_ptr<TMMCDAFile> FFile;
  std::unique_ptr<TMMCDInfo> FInfo;
};

// Done once at start, after the settings were read.
void InstallCDFrontEnd(const TAppSettings& Settings);
// Done before the program ends: the components go while their classes still exist.
void RemoveCDFrontEnd();
