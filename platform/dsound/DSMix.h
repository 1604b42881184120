#pragma once
// The software mixer's kernel: one source buffer mixed into a block of float frames,
// with gains and a playback rate that may change while it plays. A source at the
// device's rate, on a whole frame, is read frame for frame (so 0 dB at pan 0 comes out
// sample-exact); any other rate goes through a polyphase windowed-sinc resampler
// (16 taps, 256 phases interpolated linearly, Kaiser window) whose step glides to a new
// rate over a few milliseconds instead of jumping. No allocation, no lock.
#include <cstdint>

namespace dsound {

struct TMixSource {
  const uint8_t* Data = nullptr;  // 8-bit unsigned or 16-bit signed little-endian PCM
  uint32_t Frames = 0;            // frames in Data
  int Channels = 2;
  int Bits = 16;
  bool Looping = false;
  double Pos = 0;          // the next frame to mix, in [0, Frames)
  double Step = 1;         // source frames per output frame
  double TargetStep = 1;   // where Step glides to
  double StepDelta = 0;    // glide per output frame
  float GainLeft = 1;      // applied to source channel 0 (and mono), and channel 1
  float GainRight = 1;
  bool Ended = false;      // a one-shot source reached its end
  double Total = 0;        // source frames advanced since the start, wraps not taken off
};

// The frames over which a change of rate glides.
inline constexpr int GlideFrames = 512;
// The resampler's reach beyond the current frame: it reads this many frames ahead.
inline constexpr int ResamplerLookAhead = 8;

// Sets a new target rate, to be reached within GlideFrames output frames.
void SetMixStep(TMixSource& S, double Step);
// Adds Frames output frames of S to Out (OutChannels interleaved floats): mono goes to
// both front channels, stereo to the front pair, more channels channel for channel.
// Returns the frames produced; fewer when a one-shot source ends (Ended is then set).
int MixSource(TMixSource& S, float* Out, int Frames, int OutChannels);
// Whether the next frames of S take the exact frame-for-frame path.
bool MixIsDirect(const TMixSource& S);

}  // namespace dsound
