#pragma once
// Engine B: the self-contained layer III encoder for variable bit rate and for constant
// bit rate behind the front end's own resampler. One granule of 576 sample frames per
// call, float samples on the 16-bit scale; complete frames out.
#include <cstdint>

struct EncBParams {
  uint32_t Rate;
  uint32_t Bitrate;         // total bit/s; ignored with variable bit rate
  uint32_t InputChannels;   // 1 or 2
  uint32_t OutputChannels;  // 1 or 2, not above the input (2 in, 1 out downmixes)
  float Lowpass;            // Hz; 0 = automatic
  uint32_t NoIntensity;
  uint32_t Vbr;
  uint32_t Quality;  // 0..100 with variable bit rate
  uint32_t FullRegionSearch;
  uint32_t PaddingMode;  // 0 as needed, 1 never, 2 always
  uint32_t Crc;
  uint32_t Private, Copyright, Original;
};

struct EncBInfo {
  float Lowpass;
  uint32_t Delay;        // samples, always 1201
  uint32_t MinOutput;    // bytes an encode call needs
  uint32_t CycleFrames;  // frames of one bit-rate cycle
  uint32_t CycleBytes;
};

enum : int32_t { ENCB_OK = 0, ENCB_BAD_COUNT = 1, ENCB_SMALL_OUTPUT = 2 };

struct EncBEncoder;

// 0 and the new encoder, or 1 and null when a check fails or memory runs out.
int32_t EncBOpen(EncBEncoder** Encoder, const EncBParams* Params);
// Count values (sample frames x input channels, at most one granule); 0 flushes. Never
// writes past Capacity: a frame that does not fit stays queued for the next call.
int32_t EncBEncode(EncBEncoder* Encoder, const float* Samples, int32_t Count, uint8_t* Output, int32_t Capacity,
                   int32_t* Written);
int32_t EncBGetInfo(const EncBEncoder* Encoder, EncBInfo* Info);
// The byte sizes of the frames the last encode call emitted: a count, then the sizes.
const uint32_t* EncBGetFrameSizes(const EncBEncoder* Encoder);
void EncBClose(EncBEncoder* Encoder);
