#pragma once
// The ACM format chooser: a component without a window that describes the platform's
// Audio Compression Manager to the user interface: whether it is usable, its counts of
// drivers, codecs, converters and filters, its format tags and formats (through events),
// and the destination format it suggests for a source format. A missing or too old ACM
// is reported once, at creation, in an information box.
#include <cstdint>
#include <string>

#include "core/MMObj.h"
#include "winmm/MMSystem.h"

class TMMCustomWaveFile;

enum TMMACMEnumFormats { efAll, efInput, efOutput, efConvert, efSuggest, efRestrict };

using TMMACMCodecEnum =
    TDelegate<void(TObject* Sender, int32_t dwFormatTag, const std::string& Description, bool& Continue)>;
using TMMACMFormatEnum =
    TDelegate<void(TObject* Sender, PWAVEFORMATEX pwfx, const std::string& Description, bool& Continue)>;

class TMMACM : public TComponent {
  MM_DECLARE_CLASS(TMMACM, TComponent)
 public:
  explicit TMMACM(TComponent* AOwner);
  ~TMMACM() override;

  // Copies a wave format (18 bytes plus its extra size) into the format buffer: the
  // template whose restricted fields a suggestion keeps.
  void SetFormat(const WAVEFORMATEX* Format);
  // One OnCodecEnum per format tag while the handler asks for more.
  bool EnumFormatTags();
  // One OnFormatEnum per format of the tag, with the flags of EnumFormats.
  bool EnumFormats(int32_t FormatTag);
  // The destination the ACM suggests lands in the format buffer; a refused suggestion
  // leaves a copy of Source there. False without ACM or without a source.
  bool SuggestFormat(const WAVEFORMATEX* Source, DWORD Flags);

  bool ACMPresent() const { return FACMPresent; }
  uint32_t Version() const { return FVersion; }
  int32_t NumDrivers() const { return FNumDrivers; }
  int32_t NumCodecs() const { return FNumCodecs; }
  int32_t NumConverters() const { return FNumConverters; }
  int32_t NumFilters() const { return FNumFilters; }
  // The read-only properties ignore what is written.
  void SetReadOnlyValue(int32_t) {}
  void SetReadOnlyFlag(bool) {}
  int32_t MaxFormatSize() const { return FMaxFormatSize; }
  int32_t MaxFilterSize() const { return FMaxFilterSize; }
  WAVEFORMATEX* Format() const { return FFormat; }
  TMMACMEnumFormats GetEnumFormats() const { return FEnumFormats; }
  void SetEnumFormats(TMMACMEnumFormats Value) { FEnumFormats = Value; }
  const std::string& Title() const { return FTitle; }
  void SetTitle(const std::string& Value) { FTitle = Value; }
  TMMCustomWaveFile* Source() const { return FSource; }
  void SetSource(TMMCustomWaveFile* Value);

  TMMACMCodecEnum OnCodecEnum;
  TMMACMFormatEnum OnFormatEnum;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  bool FACMPresent = false;
  uint32_t FVersion = 0;
  int32_t FNumDrivers = 0;
  int32_t FNumCodecs = 0;
  int32_t FNumConverters = 0;
  int32_t FNumFilters = 0;
  int32_t FMaxFormatSize = 0;
  int32_t FMaxFilterSize = 0;
  TMMACMEnumFormats FEnumFormats = efAll;
  std::string FTitle;
  void* FFilter = nullptr;
  WAVEFORMATEX* FFormat = nullptr;
  TMMCustomWaveFile* FSource = nullptr;
};
