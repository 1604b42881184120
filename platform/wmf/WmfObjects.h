#pragma once
// The small objects the reader and the writer hand out: reference counting, media
// buffers, media properties and stream configurations.
#include <atomic>
#include <cstdint>
#include <vector>

#include "wmf/Wmf.h"

namespace wmf {

// Reference counting for a class that implements the interfaces it derives from; it
// starts with one reference, its creator's.
template <class... Interfaces>
class TComObject : public Interfaces... {
 public:
  ULONG AddRef() override { return FRefCount.fetch_add(1) + 1; }
  ULONG Release() override {
    const ULONG Count = FRefCount.fetch_sub(1) - 1;
    if (Count == 0) delete this;
    return Count;
  }
  ULONG RefCount() const { return FRefCount.load(); }

 protected:
  virtual ~TComObject() = default;

 private:
  std::atomic<ULONG> FRefCount{1};
};

// Hands out Object (already referenced) through an out-pointer.
template <class I>
HRESULT HandOut(I* Object, I** Out) {
  if (!Out) {
    Object->Release();
    return E_POINTER;
  }
  *Out = Object;
  return S_OK;
}

// A buffer of media data of a fixed capacity.
class TSampleBuffer final : public TComObject<INSSBuffer> {
 public:
  explicit TSampleBuffer(DWORD Capacity) : FData(Capacity) {}
  HRESULT QueryInterface(REFIID Riid, void** Object) override;
  HRESULT GetLength(DWORD* Length) override;
  // E_INVALIDARG above the capacity.
  HRESULT SetLength(DWORD Length) override;
  HRESULT GetMaxLength(DWORD* Length) override;
  HRESULT GetBuffer(BYTE** Buffer) override;
  HRESULT GetBufferAndLength(BYTE** Buffer, DWORD* Length) override;

  uint8_t* Data() { return FData.data(); }
  DWORD Length() const { return FLength; }
  DWORD Capacity() const { return DWORD(FData.size()); }
  // Grows the capacity to at least Bytes (the data is not kept).
  void Reserve(DWORD Bytes);

 private:
  std::vector<uint8_t> FData;
  DWORD FLength = 0;
};

// The media type of an input or an output: a major type and, for audio, a PCM format.
class TMediaProps final : public TComObject<IWMInputMediaProps, IWMOutputMediaProps> {
 public:
  TMediaProps(const GUID& MajorType, const WAVEFORMATEX* Format);
  HRESULT QueryInterface(REFIID Riid, void** Object) override;
  HRESULT GetType(GUID* Type) override;
  HRESULT GetMediaType(WM_MEDIA_TYPE* Type, DWORD* Size) override;
  // Takes an audio type of PCM with a wave format of at least 16 bytes; anything else
  // is NS_E_INVALID_INPUT_FORMAT.
  HRESULT SetMediaType(WM_MEDIA_TYPE* Type) override;

  bool HasFormat() const { return FHasFormat; }
  const WAVEFORMATEX& Format() const { return FFormat; }

 private:
  GUID FMajorType;
  bool FHasFormat = false;
  WAVEFORMATEX FFormat = {};
};

class TStreamConfig final : public TComObject<IWMStreamConfig> {
 public:
  TStreamConfig(const GUID& Type, WORD Number) : FType(Type), FNumber(Number) {}
  HRESULT QueryInterface(REFIID Riid, void** Object) override;
  HRESULT GetStreamType(GUID* Type) override;
  HRESULT GetStreamNumber(WORD* Number) override;

 private:
  GUID FType;
  WORD FNumber;
};

// The PCM wave format of Channels and Rate at Bits.
WAVEFORMATEX PcmFormat(int Bits, int Channels, int Rate);

// Silences FFmpeg's own messages once per process: failures come back as results.
void QuietFFmpeg();

}  // namespace wmf
