#pragma once
// The encoder front end behind the encoder exports: the handle with its defaults, the
// choice between the two engines, the conversion of the caller's PCM into engine B's
// float frames, the resampler in front of engine B, the list of offered formats, the
// format and settings calls, and the seek table of variable bit rate.
#include <cstdint>

#include "EncBEncoder.h"
#include "Mp3Resampler.h"
#include "Quillet.h"
#include "VbriWriter.h"
#include "enca/wrap/encifc.h"

enum class Mp3Engine { None, A, B };

struct Mp3EngineChoice {
  Mp3Engine Engine = Mp3Engine::None;  // None: the set-up fails
  bool Resampler = false;
  bool Downmix = false;  // the front end mixes two input channels to one before resampling
};

// Which engine runs for a pair of rates, the mode, the VBR quality, the bit rate and the
// channels.
Mp3EngineChoice ChooseEncoderEngine(uint32_t InRate, uint32_t OutRate, uint32_t Mode, uint32_t VbrQuality,
                                    uint32_t Bitrate, uint32_t InChannels, uint32_t OutChannels);

// The default bit rate of an input: per channel by rate, 0 for a rate outside the nine.
uint32_t DefaultBitrate(uint32_t Rate, uint32_t Channels);

struct mp3_Encoder {
  EncoderInputFormat AInput{};
  EncoderOutputFormat AOutput{};
  EncoderA* A = nullptr;
  EncoderConfig* AConfig = nullptr;
  uint32_t Mode = 0;
  EncBEncoder* B = nullptr;
  EncBInfo BInfo{};
  float* Frame = nullptr;
  int32_t Fill = 0, FrameLength = 0;
  bool Flush = false;
  VbriWriter* Vbri = nullptr;
  uint32_t BytesEmitted = 0;
  mp3_EncoderSettings Settings{};
  uint32_t InRate = 0, InChannels = 0;
  uint32_t OutRate = 0, OutChannels = 0, Bitrate = 0;
  bool ResamplerOn = false, Downmix = false;
  // Values taken into the resampler and moved out of it: a flush passes on the resampled
  // input and the filter's delay, and nothing of the zeros behind them.
  uint64_t ResamplerIn = 0, ResamplerOut = 0;
  Mp3Resampler Resampler;
  mp3_EncoderFormatList Formats{};
};

mp3_Encoder* EncoderOpen(uint32_t Rate, uint32_t Channels, uint32_t Mode);
int32_t EncoderEncode(mp3_Encoder* Encoder, const void* Input, int32_t Length, int32_t* Consumed, void* Output,
                      int32_t Size);
mp3_EncoderFormatList* EncoderGetFormats(mp3_Encoder* Encoder);
int32_t EncoderSetFormat(mp3_Encoder* Encoder, const mp3_EncoderFormat* Format);
mp3_EncoderSettings* EncoderGetSettings(mp3_Encoder* Encoder);
int32_t EncoderSetSettings(mp3_Encoder* Encoder, const mp3_EncoderSettings* Settings);
int32_t EncoderClose(mp3_Encoder* Encoder);

bool EncoderInit(mp3_Encoder* Encoder);
void EncoderTeardown(mp3_Encoder* Encoder);

// Writes 0x00630011 to LibraryVersion (when given); 0 when the client's version is the
// same, else 3.
int32_t CheckFrontEndVersion(uint32_t ClientVersion, uint32_t* LibraryVersion);
// The VBRI header frame for a handle with variable bit rate: its size, written when
// Length holds it; 0 without a seek table.
int32_t VbriWriteHeader(const mp3_Encoder* Encoder, uint8_t* Buffer, int32_t Length);
