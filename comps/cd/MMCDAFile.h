#pragma once
// CD audio track files: the "Track01.cda" files the platform shows in a CD drive's root.
// The file is never read; the drive letter and the track number in the name select a
// drive and a track, and an owned CD reader delivers the track's audio into the chain.
#include <memory>
#include <string>

#include "cd/MMCDRead.h"
#include "wave/VIRurer.h"

// -1 unless the upper-cased name contains ".CDA", else CDATrackIndexOf.
int32_t CDATrackIndex(const std::string& Name);
// From the name without folder and extension, its sixth character on, one leading "0"
// dropped: n gives n - 1; -1 when it is not a positive number.
int32_t CDATrackIndexOf(const std::string& Name);

class TMMCDAFile : public TMMCustomFile {
  MM_DECLARE_CLASS(TMMCDAFile, TMMCustomFile)
 public:
  explicit TMMCDAFile(TComponent* AOwner);
  ~TMMCDAFile() override;

  static TVIRurerFileType GetFileType() { return ftCDA; }
  static bool CanOpenFile(const std::string& Name, TMMDecodeHookProc HookProc, void* HookData, uint8_t HookMode);
  static bool GetFileInfo(const std::string& Name, TVIRurerFileInfo& Info, bool Scan, TMMDecodeHookProc HookProc,
                          void* HookData, uint8_t HookMode);
  static std::string GetFilter() { return "Digital Audio File (*.cda)|*.cda"; }
  static std::string GetExtensions() { return "*.cda"; }

  int32_t GetBlockSize() override { return 2352; }
  bool GetEmpty() override { return FFileName.empty(); }
  int32_t GetTime() override;
  std::string GetFileName() override { return FFileName; }
  void SetFileName(const std::string& Value) override;
  void SetEnabled(bool Value) override;
  int32_t GetPosition() override;
  void SetPosition(int32_t Value) override;
  int32_t GetTimePosition() override { return GetPosition(); }
  void SetTimePosition(int32_t Value) override { SetPosition(Value); }
  void AbortRead() override;
  bool GetTagInfo(VIRurer::TTAGInfo& Tag) override;

  TMMCDReader* Reader() const { return FReader; }
  int32_t Track() const { return FTrack; }

 private:
  void Unload();

  std::string FFileName;
  int32_t FTrack = -1;
  bool FReading = false;
  TMMCDReader* FReader = nullptr;
  bool FDestroying = false;
};
