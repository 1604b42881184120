/*
 * Implements the lookups, copies and checks behind a media buffer, a media type and a stream
 * description, with a builder for PCM formats and a switch for FFmpeg's log. Results go out
 * through pointers that are checked for null first, and an interface obtained from QueryInterface
 * carries a reference that the caller must release. A media type keeps its PCM format by value and
 * lays it out behind the WM_MEDIA_TYPE on request. Nothing here locks, so only the reference
 * counts may change from several threads at once.
 */
#include "wmf/WmfObjects.h"

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <cstring>
#include <mutex>

namespace wmf {

namespace {

// The callers have already checked Object for null. The reference is taken before the pointer is
// stored, so the receiver owns what it reads.
template <class I>
HRESULT Answer(I* Interface, void** Object) {
  Interface->AddRef();
  *Object = Interface;
  return S_OK;
}

}  // namespace

HRESULT TSampleBuffer::QueryInterface(REFIID Riid, void** Object) {
  if (!Object) return E_POINTER;
  if (Riid == IID_IUnknown || Riid == IID_INSSBuffer) return Answer(static_cast<INSSBuffer*>(this), Object);
  *Object = nullptr;
  return E_NOINTERFACE;
}

HRESULT TSampleBuffer::GetLength(DWORD* Length) {
  if (!Length) return E_POINTER;
  *Length = FLength;
  return S_OK;
}

HRESULT TSampleBuffer::SetLength(DWORD Length) {
  // Only the count of used bytes changes: with a capacity of 4096, a length of 4096 is taken and
  // 4097 is refused.
  if (Length > FData.size()) return E_INVALIDARG;
  FLength = Length;
  return S_OK;
}

HRESULT TSampleBuffer::GetMaxLength(DWORD* Length) {
  if (!Length) return E_POINTER;
  *Length = DWORD(FData.size());
  return S_OK;
}

HRESULT TSampleBuffer::GetBuffer(BYTE** Buffer) {
  if (!Buffer) return E_POINTER;
  *Buffer = FData.data();
  return S_OK;
}

HRESULT TSampleBuffer::GetBufferAndLength(BYTE** Buffer, DWORD* Length) {
  if (!Buffer || !Length) return E_POINTER;
  *Buffer = FData.data();
  *Length = FLength;
  return S_OK;
}

void TSampleBuffer::Reserve(DWORD Bytes) {
  if (Bytes > FData.size()) FData.resize(Bytes);
}

// ---------------------------------------------------------------------------------

TMediaProps::TMediaProps(const GUID& MajorType, const WAVEFORMATEX* Format) : FMajorType(MajorType) {
  if (Format) {
    FFormat = *Format;
    FHasFormat = true;
  }
}

HRESULT TMediaProps::QueryInterface(REFIID Riid, void** Object) {
  if (!Object) return E_POINTER;
  // Both bases lead to IUnknown and IWMMediaProps, so one path is chosen for good: asking for
  // IUnknown must give the same pointer each time.
  if (Riid == IID_IUnknown || Riid == IID_IWMMediaProps || Riid == IID_IWMInputMediaProps)
    return Answer(static_cast<IWMInputMediaProps*>(this), Object);
  if (Riid == IID_IWMOutputMediaProps) return Answer(static_cast<IWMOutputMediaProps*>(this), Object);
  *Object = nullptr;
  return E_NOINTERFACE;
}

HRESULT TMediaProps::GetType(GUID* Type) {
  if (!Type) return E_POINTER;
  *Type = FMajorType;
  return S_OK;
}

HRESULT TMediaProps::GetMediaType(WM_MEDIA_TYPE* Type, DWORD* Size) {
  if (!Size) return E_POINTER;
  const DWORD FormatBytes = FHasFormat ? DWORD(sizeof(WAVEFORMATEX)) : 0;
  const DWORD Needed = DWORD(sizeof(WM_MEDIA_TYPE)) + FormatBytes;
  // A null Type asks for the size alone. The caller then comes back with a block of that size, and
  // a smaller one is refused with the size needed.
  if (!Type) {
    *Size = Needed;
    return S_OK;
  }
  if (*Size < Needed) {
    *Size = Needed;
    return ASF_E_BUFFERTOOSMALL;
  }
  WM_MEDIA_TYPE T = {};
  T.majortype = FMajorType;
  if (FHasFormat) {
    T.subtype = WMMEDIASUBTYPE_PCM;
    T.bFixedSizeSamples = TRUE;
    T.lSampleSize = FFormat.nBlockAlign;
    T.formattype = WMFORMAT_WaveFormatEx;
    T.cbFormat = FormatBytes;
    // The format lies directly behind the structure in the caller's block, so pbFormat is good
    // only while that block stays where it is.
    T.pbFormat = reinterpret_cast<BYTE*>(Type) + sizeof(WM_MEDIA_TYPE);
    std::memcpy(T.pbFormat, &FFormat, FormatBytes);
  }
  *Type = T;
  *Size = Needed;
  return S_OK;
}

HRESULT TMediaProps::SetMediaType(WM_MEDIA_TYPE* Type) {
  if (!Type) return E_POINTER;
  if (!(Type->majortype == WMMEDIATYPE_Audio) || !(Type->subtype == WMMEDIASUBTYPE_PCM) ||
      !(Type->formattype == WMFORMAT_WaveFormatEx) || !Type->pbFormat || Type->cbFormat < 16)
    return NS_E_INVALID_INPUT_FORMAT;
  WAVEFORMATEX F = {};
  std::memcpy(&F, Type->pbFormat, std::min<size_t>(Type->cbFormat, sizeof F));
  // A block shorter than the structure may bring no cbSize or only a part of it, so the field is
  // cleared.
  if (Type->cbFormat < sizeof F) F.cbSize = 0;
  if (F.wFormatTag != WAVE_FORMAT_PCM) return NS_E_INVALID_INPUT_FORMAT;
  FMajorType = WMMEDIATYPE_Audio;
  FFormat = F;
  FHasFormat = true;
  return S_OK;
}

// ---------------------------------------------------------------------------------

HRESULT TStreamConfig::QueryInterface(REFIID Riid, void** Object) {
  if (!Object) return E_POINTER;
  if (Riid == IID_IUnknown || Riid == IID_IWMStreamConfig) return Answer(static_cast<IWMStreamConfig*>(this), Object);
  *Object = nullptr;
  return E_NOINTERFACE;
}

HRESULT TStreamConfig::GetStreamType(GUID* Type) {
  if (!Type) return E_POINTER;
  *Type = FType;
  return S_OK;
}

HRESULT TStreamConfig::GetStreamNumber(WORD* Number) {
  if (!Number) return E_POINTER;
  *Number = FNumber;
  return S_OK;
}

// ---------------------------------------------------------------------------------

WAVEFORMATEX PcmFormat(int Bits, int Channels, int Rate) {
  WAVEFORMATEX F = {};
  F.wFormatTag = WAVE_FORMAT_PCM;
  F.nChannels = WORD(Channels);
  F.nSamplesPerSec = DWORD(Rate);
  F.wBitsPerSample = WORD(Bits);
  // For 16 bits, 2 channels and 44100 Hz this gives 2 * 16 / 8 = 4 bytes a frame, and 176400 bytes
  // a second below.
  F.nBlockAlign = WORD(Channels * Bits / 8);
  F.nAvgBytesPerSec = F.nSamplesPerSec * F.nBlockAlign;
  return F;
}

void QuietFFmpeg() {
  static std::once_flag Once;
  std::call_once(Once, [] { av_log_set_level(AV_LOG_QUIET); });
}

}  // namespace wmf
