#pragma once
// Block devices for the low-latency drivers (platform/asio, platform/easi): a card that
// plays in blocks of a fixed size and asks, on its own thread, for each block just before
// it plays it. Two kinds:
//   - a JACK client: one output port per physical playback port of the running server
//     (named and connected like it), blocks of the server's period at the server's rate;
//   - a device over the sound back-ends' first output device (the null and file devices
//     on the process clock, or PortAudio), whose rate, accepted rates, block size and
//     channel count come from HKCU "Software\Drennic\Sound\Driver":
//       Rate          Hz (default 44100)
//       Rates         the accepted rates, separated by ";" (default: Rate)
//       BufferFrames  frames of a block (default 512)
//       Channels      output channels (default: the sound setting "Channels")
//     The values are passed on as they stand: the driver's host judges them.
//
// The block callback runs on the device's thread: it takes no lock, allocates nothing
// and never waits; it fills every channel's buffer (planar floats, full scale 1.0).
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mmsound {

inline constexpr const char* BlockDriverSettingsKey = "Software\\Drennic\\Sound\\Driver";

class TBlockDevice {
 public:
  using TBlockProc = void (*)(void* Context, float* const* Channels, int Frames);

  virtual ~TBlockDevice() = default;
  virtual int Rate() const = 0;
  // The rates the device can run at (the rate in force among them).
  virtual std::vector<int> Rates() const = 0;
  // False (and Error) for a rate the device cannot take.
  virtual bool SetRate(int Rate, std::string& Error) = 0;
  virtual int BlockFrames() const = 0;
  virtual const std::vector<std::string>& ChannelNames() const = 0;
  int Channels() const { return int(ChannelNames().size()); }
  // Starts the blocks: Block runs for every block on the device's thread until Stop has
  // returned. False with Error when the device does not start.
  virtual bool Start(TBlockProc Block, void* Context, std::string& Error) = 0;
  virtual void Stop() = 0;
  // The device went away (the JACK server stopped): no more blocks come.
  virtual bool Lost() const = 0;
  // Frames of the blocks played since the start.
  uint64_t FramesPlayed() const { return FFrames.load(std::memory_order_acquire); }

 protected:
  std::atomic<uint64_t> FFrames{0};
};

// A client of the running JACK server (never started here); null with a readable Error
// when no server runs.
std::unique_ptr<TBlockDevice> OpenJackBlockDevice(const std::string& ClientName, std::string& Error);
// The device over the sound back-ends, from its settings; null with Error when the
// settings give no usable device.
std::unique_ptr<TBlockDevice> OpenSoundBlockDevice(std::string& Error);

}  // namespace mmsound
