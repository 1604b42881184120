/*
 * Joins the input ring and the layer III frame decoder in one object. Bytes enter through Feed or
 * a reader, and both decode calls go through Step, which asks the ring for the next frame, decodes
 * it and refreshes the stream information.
 */
#include "Mp3Decoder.h"

#include <new>

mp3_Decoder* mp3_Decoder::Create(uint32_t RingSize, uint8_t* RingMemory, uint32_t RateShift, uint32_t EightBit,
                                 uint32_t Mono) {
  mp3_Decoder* d = new (std::nothrow) mp3_Decoder();
  if (!d) return nullptr;
  if (!d->FInput.Init(RingSize, RingMemory)) {
    delete d;
    return nullptr;
  }
  // Limited to two halvings, a quarter of the stream's rate.
  d->FRateShift = RateShift > 2 ? 2 : RateShift;
  d->FEightBit = EightBit ? 1 : 0;
  d->FMono = Mono ? 1 : 0;
  d->FFrame.Init(d->FRateShift, d->FEightBit, d->FMono);
  return d;
}

void mp3_Decoder::Destroy() { delete this; }

void mp3_Decoder::Reset() {
  FEndOfStream = false;
  FInput.Reset();
  FFrame.Reset();
}

int32_t mp3_Decoder::Feed(const void* Data, int32_t Length) {
  return FInput.Feed(static_cast<const uint8_t*>(Data), Length);
}

Mp3Status mp3_Decoder::Decode(void* Buffer, int32_t Size, int32_t* Written) {
  return Step(Buffer, Size, Written, false);
}

Mp3Status mp3_Decoder::DecodeFloat(void* Buffer, int32_t Size, int32_t* Written) {
  return Step(Buffer, Size, Written, true);
}

Mp3Status mp3_Decoder::Step(void* Buffer, int32_t Size, int32_t* Written, bool FloatOut) {
  if (Written) *Written = 0;
  Mp3Status s = FInput.NextFrame();
  if (Mp3Produced(s)) {
    // Without a buffer the frame is not decoded; the call still refreshes the stream information
    // and returns the status of NextFrame.
    if (Buffer) s = FFrame.DecodeFrame(FInput, Buffer, Size, Written, FloatOut);
    const mp3_FrameHeader& h = FInput.Header();
    FInfo.Layer = h.Layer;
    FInfo.Version = h.Version;
    FInfo.BitRate = h.BitRate;
    FInfo.BitrateIndex = h.BitrateIndex;
    FInfo.StreamChannels = h.Channels;
    FInfo.StreamSampleRate = h.SampleRate;
    FInfo.OutputChannels = FMono ? 1 : h.Channels;
    FInfo.OutputSampleRate = h.SampleRate >> FRateShift;
    FInfo.OutputBits = FEightBit ? 8 : 16;
    FInfo.FrameLength = h.FrameBits;
    FInfo.FrameDuration = h.FrameDuration;
    // Read from s after decoding, since DecodeFrame may have replaced the status of NextFrame.
    FInfo.CrcError = s == MP3S_I_CRC ? 1 : 0;
    FInfo.MainDataMissing = s == MP3S_I_MAINDATA ? 1 : 0;
    return s;
  }
  if (s == MP3S_W_SYNC_EOF) {
    FEndOfStream = true;
  } else if (s == MP3S_W_SYNC_LOST) {
    // What the frame decoder carries over belongs to frames before the gap.
    FFrame.Reset();
  }
  return s;
}
