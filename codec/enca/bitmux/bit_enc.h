#pragma once
// The bitstream encoder: per granule the perceptual entropy and bit budget of each
// channel from the fill of the bit reservoir; per frame the header, CRC, side information
// and main data, multiplexed into byte-exact layer III frames whose main data may begin
// in earlier frames.
#include <cstdint>

#include "../psycommon/errorhnd.h"
#include "../psycommon/psyparam.h"

struct BitstreamEncoder;
struct CodChannel;
struct LoopKernel;

// HeaderMode: 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel.
ErrorRecord* CreateBitstreamEncoder(BitstreamEncoder** Out, int32_t Rate, int32_t Bitrate, int32_t Crc, int32_t Private,
                                    int32_t Copyright, int32_t Original, int32_t Emphasis, int32_t HeaderMode);
void DeleteBitstreamEncoder(BitstreamEncoder* Encoder);
// The bit-reservoir tuning of the long and short parameter sets; the encoder adapts its
// own copies of peMin and peMax while coding.
void SetBitReservoirTuning(BitstreamEncoder* Encoder, const CodParam& Long, const CodParam& Short);

// Once per granule, before the loop kernel. Budgets (granule-major) are set at the last
// granule of a frame. False when the encoder has fewer channels than given.
bool AdvanceBitstreamEncoder(BitstreamEncoder* Encoder, CodChannel* const* Channels, int32_t ChannelCount,
                             int32_t AncillaryBytes, int32_t* Budgets);
// Writes the frame the loop kernel finished (if any) and moves the completed frames out
// that fit whole into OutputSize bytes; the rest waits for the next call.
bool WriteBitstream(BitstreamEncoder* Encoder, const LoopKernel* Kernel, const uint8_t* Ancillary,
                    int32_t* BytesWritten, uint8_t* Output, int32_t OutputSize);
// Completes the frames still waiting for main data.
bool FlushBitstreamEncoder(BitstreamEncoder* Encoder, int32_t* BytesWritten, uint8_t* Output, int32_t OutputSize);
// Bytes of the complete frames still waiting to leave.
int32_t PendingOutputBytes(const BitstreamEncoder* Encoder);

// The bit-spend factor of a granule and the adaptation of the PE range (exposed for tests).
float BitSpendFactor(int32_t R, int32_t H, float Pe, CodParam* Long, CodParam* Short, int32_t BlockType);
void AdaptPeRange(float Pe, int32_t* PeMin, int32_t* PeMax, int32_t H, float Speed);
