// The library's exported surface: thin forwarders to the encoder front end and the
// decoder object, bound by ordinal through the ordinal table (mp3_GetVersion also by
// name). Nothing is thrown across it; a decoder handle that is not open (null, closed,
// made up) is answered with MP3S_E_HANDLE (Mp3Handles.h).
#include <cstdint>
#include <new>

#include "Mp3Decoder.h"
#include "Mp3Encoder.h"
#include "Mp3Handles.h"
#include "Mp3Status.h"
#include "Quillet.h"
#include "win/Library.h"

// C linkage keeps the symbol unmangled, so a look-up by plain name finds it, and default
// visibility exports it even from a build that hides symbols.
#define QUILLET_API extern "C" __attribute__((visibility("default")))

namespace {

// An encoder handle is the mp3_Encoder pointer itself, with no table look-up as for decoders: pass
// only what mp3_EncoderOpen returned, and nothing after mp3_EncoderClose.
inline mp3_Encoder* Enc(HMP3ENCODER h) { return static_cast<mp3_Encoder*>(h); }

HMP3ENCODER mp3_EncoderOpen(uint32_t SampleRate, uint32_t Channels, uint32_t Mode) {
  return EncoderOpen(SampleRate, Channels, Mode);
}

int32_t mp3_Encode(HMP3ENCODER Encoder, const void* Input, int32_t InputLength, int32_t* Consumed, void* Output,
                   int32_t OutputSize) {
  return EncoderEncode(Enc(Encoder), Input, InputLength, Consumed, Output, OutputSize);
}

mp3_EncoderFormatList* mp3_EncoderGetFormats(HMP3ENCODER Encoder) { return EncoderGetFormats(Enc(Encoder)); }

int32_t mp3_EncoderSetFormat(HMP3ENCODER Encoder, const mp3_EncoderFormat* Format) {
  return EncoderSetFormat(Enc(Encoder), Format);
}

mp3_EncoderSettings* mp3_EncoderGetSettings(HMP3ENCODER Encoder) { return EncoderGetSettings(Enc(Encoder)); }

int32_t mp3_EncoderSetSettings(HMP3ENCODER Encoder, const mp3_EncoderSettings* Settings) {
  return EncoderSetSettings(Enc(Encoder), Settings);
}

int32_t mp3_EncoderClose(HMP3ENCODER Encoder) { return EncoderClose(Enc(Encoder)); }

// Ring size for mp3_DecoderOpen, which passes no memory of its own to Create.
constexpr uint32_t OwnRingSize = 8192;
constexpr int32_t MinRingSize = 2048;
constexpr int32_t MaxRingSize = 65536;

using TDecoderPtr = std::shared_ptr<mp3_Decoder>;
// The shared pointer holds the decoder for the length of the calling function, so a close on
// another thread cannot destroy it in the middle of a call.
inline TDecoderPtr Dec(HMP3DECODER h) { return FindHandleAs<mp3_Decoder>(h, THandleKind::Decoder); }

// Both open calls end here. A null decoder, for whatever reason Create returned it, is answered as
// lack of memory, and the caller's handle is written only on success.
Mp3Status AddDecoder(HMP3DECODER* Decoder, mp3_Decoder* d) {
  if (!d) return MP3S_E_NOMEMORY;
  void* handle = AddHandle(THandleKind::Decoder, ShareDestroyable(d));
  if (!handle) return MP3S_E_NOMEMORY;
  *Decoder = handle;
  return MP3S_OK;
}

Mp3Status mp3_DecoderOpen(HMP3DECODER* Decoder, uint32_t RateShift, uint32_t EightBit, uint32_t Mono) {
  if (!Decoder) return MP3S_E_PARAMETER;
  return AddDecoder(Decoder, mp3_Decoder::Create(OwnRingSize, nullptr, RateShift, EightBit, Mono));
}

// Unlike mp3_DecoderOpen, this clears the handle before the other checks, so a failed open leaves
// null in it and not an old value.
Mp3Status mp3_DecoderOpenBuffer(HMP3DECODER* Decoder, void* Memory, int32_t Length, uint32_t RateShift,
                                uint32_t EightBit, uint32_t Mono) {
  if (!Decoder) return MP3S_E_PARAMETER;
  *Decoder = nullptr;
  // This lower bound also ends the halving below at 2048 or above. A Length of 10000 goes 65536,
  // 32768, 16384, 8192 and gets a ring of 8192; anything from 65536 up gets 65536. Being tested
  // first, a short Length with null memory gives MP3S_E_BUFFER.
  if (Length < MinRingSize) return MP3S_E_BUFFER;
  if (!Memory) return MP3S_E_PARAMETER;
  // The ring is a power of two: the largest one that fits the caller's memory.
  uint32_t size = MaxRingSize;
  while (int64_t(size) > Length) size >>= 1;
  return AddDecoder(Decoder, mp3_Decoder::Create(size, static_cast<uint8_t*>(Memory), RateShift, EightBit, Mono));
}

Mp3Status mp3_DecoderClose(HMP3DECODER Decoder) {
  // The kind must match as well, so a handle of another kind, or a second close, gives
  // MP3S_E_HANDLE.
  return RemoveHandle(Decoder, THandleKind::Decoder) ? MP3S_OK : MP3S_E_HANDLE;
}

Mp3Status mp3_DecoderReset(HMP3DECODER Decoder) {
  auto d = Dec(Decoder);
  if (!d) return MP3S_E_HANDLE;
  d->Reset();
  return MP3S_OK;
}

Mp3Status mp3_Decode(HMP3DECODER Decoder, void* Buffer, int32_t Size, int32_t* Written) {
  auto d = Dec(Decoder);
  if (!d) {
    // Decode is not reached here, so the count is zeroed to keep the caller from using a stale
    // one.
    if (Written) *Written = 0;
    return MP3S_E_HANDLE;
  }
  return d->Decode(Buffer, Size, Written);
}

Mp3Status mp3_DecoderFeed(HMP3DECODER Decoder, const void* Data, int32_t Length, int32_t* Accepted) {
  auto d = Dec(Decoder);
  if (!d) {
    if (Accepted) *Accepted = 0;
    return MP3S_E_HANDLE;
  }
  // The status is MP3S_OK whatever count Feed returns; a caller has to compare Accepted with
  // Length to see whether input is left to feed again.
  int32_t n = d->Feed(Data, Length);
  if (Accepted) *Accepted = n;
  return MP3S_OK;
}

Mp3Status mp3_DecoderGetFreeSpace(HMP3DECODER Decoder, int32_t* Free) {
  auto d = Dec(Decoder);
  if (!d) return MP3S_E_HANDLE;
  // The result pointer is optional: with null the call only tests the handle.
  if (Free) *Free = d->GetFreeSpace();
  return MP3S_OK;
}

Mp3Status mp3_DecoderGetBuffered(HMP3DECODER Decoder, int32_t* Buffered) {
  auto d = Dec(Decoder);
  if (!d) return MP3S_E_HANDLE;
  if (Buffered) *Buffered = d->GetBuffered();
  return MP3S_OK;
}

Mp3Status mp3_DecoderSetEndOfInput(HMP3DECODER Decoder) {
  auto d = Dec(Decoder);
  if (!d) return MP3S_E_HANDLE;
  d->SetEndOfInput();
  return MP3S_OK;
}

uint8_t mp3_DecoderIsEndOfStream(HMP3DECODER Decoder) {
  auto d = Dec(Decoder);
  // A handle that is not open answers 0, the same as a stream still running; the calls that return
  // a status tell the two apart.
  return d ? d->IsEndOfStream() : 0;
}

const char* mp3_GetStatusText(Mp3Status Status) { return mp3_StatusText(Status); }

}  // namespace

QUILLET_API uint32_t mp3_GetVersion() { return 1136; }

// The functions above have internal linkage, so this table is what makes them reachable from
// outside. The casts erase their types: a changed signature still compiles here, and callers bound
// by ordinal must be changed with it. The extern "C" also gives the const array external linkage,
// which a const at namespace scope otherwise lacks. The zero entry ends the table, since no count
// is exported.
QUILLET_API const TOrdinalEntry MMOrdinalTable[] = {
    {ORD_mp3_EncoderOpen, reinterpret_cast<const void*>(&mp3_EncoderOpen)},
    {ORD_mp3_Encode, reinterpret_cast<const void*>(&mp3_Encode)},
    {ORD_mp3_EncoderGetFormats, reinterpret_cast<const void*>(&mp3_EncoderGetFormats)},
    {ORD_mp3_EncoderSetFormat, reinterpret_cast<const void*>(&mp3_EncoderSetFormat)},
    {ORD_mp3_EncoderGetSettings, reinterpret_cast<const void*>(&mp3_EncoderGetSettings)},
    {ORD_mp3_EncoderSetSettings, reinterpret_cast<const void*>(&mp3_EncoderSetSettings)},
    {ORD_mp3_EncoderClose, reinterpret_cast<const void*>(&mp3_EncoderClose)},
    {ORD_mp3_DecoderOpen, reinterpret_cast<const void*>(&mp3_DecoderOpen)},
    {ORD_mp3_DecoderOpenBuffer, reinterpret_cast<const void*>(&mp3_DecoderOpenBuffer)},
    {ORD_mp3_DecoderClose, reinterpret_cast<const void*>(&mp3_DecoderClose)},
    {ORD_mp3_DecoderReset, reinterpret_cast<const void*>(&mp3_DecoderReset)},
    {ORD_mp3_Decode, reinterpret_cast<const void*>(&mp3_Decode)},
    {ORD_mp3_DecoderFeed, reinterpret_cast<const void*>(&mp3_DecoderFeed)},
    {ORD_mp3_DecoderGetFreeSpace, reinterpret_cast<const void*>(&mp3_DecoderGetFreeSpace)},
    {ORD_mp3_DecoderGetBuffered, reinterpret_cast<const void*>(&mp3_DecoderGetBuffered)},
    {ORD_mp3_DecoderSetEndOfInput, reinterpret_cast<const void*>(&mp3_DecoderSetEndOfInput)},
    {ORD_mp3_DecoderIsEndOfStream, reinterpret_cast<const void*>(&mp3_DecoderIsEndOfStream)},
    {ORD_mp3_GetStatusText, reinterpret_cast<const void*>(&mp3_GetStatusText)},
    {ORD_mp3_GetVersion, reinterpret_cast<const void*>(&mp3_GetVersion)},
    {0, nullptr},
};
