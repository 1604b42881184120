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
  // 8-bit unsigned PCM; 16-, 24- or 32-bit signed little-endian PCM; or, with Float,
  // 32-bit IEEE floats (full scale 1.0).
  const uint8_t* Data = nullptr;
  uint32_t Frames = 0;  // frames in Data
  int Channels = 2;
  int Bits = 16;
  bool Float = false;
  bool Looping = false;
  double Pos = 0;         // the next frame to mix, in [0, Frames)
  double Step = 1;        // source frames per output frame
  double TargetStep = 1;  // where Step glides to
  double StepDelta = 0;   // glide per output frame
  float GainLeft = 1;     // applied to source channel 0 (and mono), and channel 1
  float GainRight = 1;
  bool Ended = false;  // a one-shot source reached its end
  double Total = 0;    // source frames advanced since the start, wraps not taken off
  // A source placed in space: its channels are heard as one, on each output channel
  // with that channel's gain (GainLeft and GainRight are then not used).
  bool Spread = false;
  float Gains[8] = {};
};

// The frames over which a change of rate glides.
inline constexpr int GlideFrames = 512;
// The resampler's reach beyond the current frame: it reads this many frames ahead.
inline constexpr int ResamplerLookAhead = 8;

// Sets a new target rate, to be reached within GlideFrames output frames.
void SetMixStep(TMixSource& S, double Step);
// Adds Frames output frames of S to Out (OutChannels interleaved floats): mono goes to
// both front channels, stereo to the front pair, more channels channel for channel; a
// spread source to every channel with its gain.
// Returns the frames produced; fewer when a one-shot source ends (Ended is then set).
int MixSource(TMixSource& S, float* Out, int Frames, int OutChannels);
// Whether the next frames of S take the exact frame-for-frame path.
bool MixIsDirect(const TMixSource& S);

// The gain of a volume in hundredths of a decibel (-10000 and below: silence).
float VolumeGain(int32_t Centibels);
// The two side gains of a volume and a pan: the side away from the pan is lowered by
// |Pan| hundredths of a decibel on top of the volume.
void SideGains(int32_t Volume, int32_t Pan, float& Left, float& Right);

// Where the speaker of each output channel stands, in the channel order of the
// extensible format (the speakers of a device of that many channels): degrees from
// straight ahead, negative to the left; the low-frequency channel and channels past
// the eighth stand nowhere.
struct TSpeaker {
  bool Placed;
  double Azimuth;
};
TSpeaker SpeakerOf(int Channel, int Channels);

// A source at (X, Y, Z) from a listener at the origin who faces +Z with +X to the right
// and +Y up. Distance: full level up to MinDistance, then MinDistance / distance, which
// stops falling at MaxDistance. Direction: between the two speakers beside it, at
// constant power; where the speakers are all in front (stereo), a source behind is heard
// where its mirror image in front would be.
struct TPlacement {
  double X = 0, Y = 0, Z = 0;
  double MinDistance = 1, MaxDistance = 1e9;
  // The sound cone: full level within InsideAngle (degrees, whole width) of where the
  // source points, OutsideVolume (hundredths of a decibel) beyond OutsideAngle, in
  // between a glide of decibels; a 360-degree cone has no effect.
  double ConeX = 0, ConeY = 0, ConeZ = 1;
  double InsideAngle = 360, OutsideAngle = 360;
  int32_t OutsideVolume = 0;
  bool Centred = false;  // placement off: at the listener, full level
};
// Fills Gains[0 .. OutChannels) (at most 8) with the gain of a placed source of the
// given volume on each output channel.
void PlacementGains(const TPlacement& P, int32_t Volume, int OutChannels, float* Gains);

// The gains over a device's whole mix (its primary buffer's volume and pan), applied
// at once. Left-side speakers take Left, right-side ones Right, the centre and
// the low-frequency channel the volume alone; a mono mix the volume alone.
struct TMixGains {
  float Left = 1;
  float Right = 1;
  float Volume = 1;
  bool Unity() const { return Left == 1.0f && Right == 1.0f && Volume == 1.0f; }
};
TMixGains MixGainsOf(int32_t Volume, int32_t Pan);
// Scales a mixed block of Frames frames of Channels interleaved floats; unity leaves
// every value as it was.
void ScaleMix(float* Out, int Frames, int Channels, const TMixGains& G);

}  // namespace dsound
