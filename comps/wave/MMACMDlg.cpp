/*
 * Gives a program the ACM's figures, its format tags and formats, and format suggestions. The
 * constructor checks library and version, reads the metrics and allocates the format and filter
 * buffers; FACMPresent then guards the methods that call the ACM, whose entry points may be
 * unbound without it. Enumerations reach the program's event handlers through two callbacks that
 * receive the component as their instance value. FFormat is both the template for a suggestion and
 * the place of its result.
 */
#include "MMACMDlg.h"

#include <algorithm>
#include <cstring>

#include "MMACM.h"
#include "MMWave.h"
#include "core/MMUtils.h"
#include "core/MMWavFmt.h"
#include "rtl/SysUtils.h"
#include "rtl/TypInfo.h"
#include "win/Windows.h"

MM_IMPLEMENT_CLASS_PUBLISHED(TMMACM, P) {
  P.Boolean("ACMPresent", &TMMACM::ACMPresent, &TMMACM::SetReadOnlyFlag);
  P.Integer("NumDrivers", &TMMACM::NumDrivers, &TMMACM::SetReadOnlyValue);
  P.Integer("NumCodecs", &TMMACM::NumCodecs, &TMMACM::SetReadOnlyValue);
  P.Integer("NumConverters", &TMMACM::NumConverters, &TMMACM::SetReadOnlyValue);
  P.Integer("NumFilters", &TMMACM::NumFilters, &TMMACM::SetReadOnlyValue);
  P.Enum("EnumFormats", &TMMACM::GetEnumFormats, &TMMACM::SetEnumFormats,
         {"efAll", "efInput", "efOutput", "efConvert", "efSuggest", "efRestrict"}, "TMMACMEnumFormats")
      .Default(efAll);
  P.String("Title", &TMMACM::Title, &TMMACM::SetTitle);
}

namespace {

// Continue starts as false, so the enumeration ends after the first tag unless a handler is set
// and asks for more.
BOOL FormatTagCallback(HACMDRIVERID, LPACMFORMATTAGDETAILSA Details, DWORD_PTR Instance, DWORD) {
  auto* Self = reinterpret_cast<TMMACM*>(Instance);
  bool Continue = false;
  if (Self->OnCodecEnum) Self->OnCodecEnum(Self, int32_t(Details->dwFormatTag), Details->szFormatTag, Continue);
  return Continue ? TRUE : FALSE;
}

// The format handed to the handler lies in the temporary buffer of EnumFormats, which is freed
// when the enumeration ends; a handler that keeps it must copy it.
BOOL FormatCallback(HACMDRIVERID, LPACMFORMATDETAILSA Details, DWORD_PTR Instance, DWORD) {
  auto* Self = reinterpret_cast<TMMACM*>(Instance);
  bool Continue = false;
  if (Self->OnFormatEnum) Self->OnFormatEnum(Self, Details->pwfx, Details->szFormat, Continue);
  return Continue ? TRUE : FALSE;
}

// Asks for the figure of the whole system (null object) and gives 0 on failure. It needs
// acmMetrics bound, so the constructor calls it only after the version test.
DWORD Metric(UINT Which) {
  DWORD Value = 0;
  if (acmMetrics(nullptr, Which, &Value) != MMSYSERR_NOERROR) Value = 0;
  return Value;
}

void Inform(const std::string& Text) { MessageBox(nullptr, Text.c_str(), nullptr, MB_OK | MB_ICONINFORMATION); }

}  // namespace

TMMACM::TMMACM(TComponent* AOwner) : TComponent(AOwner) {
  FTitle = LoadLibStr(20);
  // This read may be the one that loads the library. Both early returns leave FACMPresent false
  // and the buffers unallocated.
  if (!ACMLoaded) {
    Inform(LoadLibStr(21));
    return;
  }
  FVersion = acmGetVersion();
  const uint32_t High = FVersion >> 16;
  if (High < 0x0200) {
    // The high word holds major and minor version in its two bytes: 0x0132 is shown as 1 and 50.
    Inform(::Format(LoadLibStr(22), int32_t(High >> 8), int32_t(High & 0xFF)));
    return;
  }
  FACMPresent = true;
  FNumDrivers = int32_t(Metric(ACM_METRIC_COUNT_DRIVERS));
  FNumCodecs = int32_t(Metric(ACM_METRIC_COUNT_CODECS));
  FNumConverters = int32_t(Metric(ACM_METRIC_COUNT_CONVERTERS));
  FNumFilters = int32_t(Metric(ACM_METRIC_COUNT_FILTERS));
  // Room for a plain WAVEFORMATEX is kept even when the metric fails and gives 0.
  FMaxFormatSize = std::max<int32_t>(int32_t(Metric(ACM_METRIC_MAX_SIZE_FORMAT)), sizeof(WAVEFORMATEX));
  FMaxFilterSize = int32_t(Metric(ACM_METRIC_MAX_SIZE_FILTER));
  FFormat = static_cast<WAVEFORMATEX*>(GlobalBlockAlloc(uint32_t(FMaxFormatSize)));
  if (FMaxFilterSize > 0) FFilter = GlobalBlockAlloc(uint32_t(FMaxFilterSize));
}

TMMACM::~TMMACM() {
  GlobalBlockFree(FFormat);
  GlobalBlockFree(FFilter);
}

void TMMACM::SetFormat(const WAVEFORMATEX* Format) {
  // FFormat is null when the constructor found no usable ACM; the call then does nothing.
  if (!FFormat || !Format) return;
  const int32_t Size = WaveFormatSize(Format);
  // The buffer only grows, and FMaxFormatSize grows with it, because EnumFormats and SuggestFormat
  // tell the ACM this size.
  if (Size > FMaxFormatSize) {
    FMaxFormatSize = Size;
    GlobalBlockRenew(FFormat, uint32_t(Size));
  }
  std::memcpy(FFormat, Format, size_t(Size));
}

bool TMMACM::EnumFormatTags() {
  if (!FACMPresent) return false;
  ACMFORMATTAGDETAILSA Details{};
  Details.cbStruct = sizeof Details;
  MMRESULT Result = acmFormatTagEnumA(nullptr, &Details, FormatTagCallback, DWORD_PTR(this), 0);
  // A failed enumeration is run once more, so the handler can receive the same tags again.
  if (Result != MMSYSERR_NOERROR) Result = acmFormatTagEnumA(nullptr, &Details, FormatTagCallback, DWORD_PTR(this), 0);
  return Result == MMSYSERR_NOERROR;
}

bool TMMACM::EnumFormats(int32_t FormatTag) {
  if (!FACMPresent) return false;
  ACMFORMATDETAILSA Details{};
  Details.cbStruct = sizeof Details;
  // A buffer of its own, because the ACM writes each format into it and would overwrite the
  // template in FFormat.
  auto* Buffer = static_cast<WAVEFORMATEX*>(GlobalBlockAlloc(uint32_t(FMaxFormatSize)));
  Buffer->wFormatTag = WORD(FormatTag);
  Details.dwFormatTag = DWORD(FormatTag);
  Details.pwfx = Buffer;
  Details.cbwfx = DWORD(FMaxFormatSize);
  // This flag limits the enumeration to the tag stored in the buffer; efInput and efOutput narrow
  // it further to formats the wave input or output devices support.
  DWORD Flags = ACM_FORMATENUMF_WFORMATTAG;
  if (FEnumFormats == efInput) Flags |= ACM_FORMATENUMF_INPUT;
  if (FEnumFormats == efOutput) Flags |= ACM_FORMATENUMF_OUTPUT;
  const MMRESULT Result = acmFormatEnumA(nullptr, &Details, FormatCallback, DWORD_PTR(this), Flags);
  GlobalBlockFree(Buffer);
  return Result == MMSYSERR_NOERROR;
}

// Published interface: the programs do not call it.
bool TMMACM::SuggestFormat(const WAVEFORMATEX* Source, DWORD Flags) {
  if (!FACMPresent || !Source) return false;
  // The buffer must hold Source too, since Source is copied into it when the ACM has no
  // suggestion.
  const int32_t N = std::max(FMaxFormatSize, WaveFormatSize(Source));
  if (N > FMaxFormatSize) {
    // The template survives the larger buffer.
    auto* Bigger = static_cast<WAVEFORMATEX*>(GlobalBlockAlloc(uint32_t(N)));
    std::memcpy(Bigger, FFormat, size_t(FMaxFormatSize));
    GlobalBlockFree(FFormat);
    FFormat = Bigger;
    FMaxFormatSize = N;
  }
  // On failure the result is Source itself and the method still returns true, so true does not
  // mean that a suggestion was found.
  if (acmFormatSuggest(nullptr, const_cast<WAVEFORMATEX*>(Source), FFormat, DWORD(N), Flags) != MMSYSERR_NOERROR)
    std::memcpy(FFormat, Source, size_t(WaveFormatSize(Source)));
  return true;
}

// Published property: the programs do not use it.
void TMMACM::SetSource(TMMCustomWaveFile* Value) {
  if (Value == FSource) return;
  // The source is not owned. The notification is moved from the old file to the new one, so that
  // Notification can clear FSource when the file is destroyed first.
  if (FSource) FSource->RemoveFreeNotification(this);
  FSource = Value;
  if (FSource) FSource->FreeNotification(this);
}

void TMMACM::Notification(TComponent* AComponent, TOperation Operation) {
  inherited::Notification(AComponent, Operation);
  // Without this FSource would point to a destroyed object, and the next SetSource would call into
  // it.
  if (Operation == opRemove && AComponent == static_cast<TComponent*>(FSource)) FSource = nullptr;
}
