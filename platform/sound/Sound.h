#pragma once
// The sound devices behind the multimedia stand-ins: the settings that choose a
// back-end, the lists of output and input devices, an output stream with its own mixer
// thread and ring, and capture streams.
//
// Back-ends: PortAudio for real cards (ALSA, JACK, PulseAudio through ALSA), a null
// device that takes the mixer's output at the clock's pace, a file device that writes
// every opened output as a WAV file, and virtual inputs (silence, a tone, a WAV file).
// The devices of PortAudio's JACK host are listed as PortAudio lists them, but play and
// record through a JACK client of our own, which a server that went away does not hold up.
// Only the files of this folder include PortAudio, ALSA or JACK headers.
//
// Settings live in HKCU "Software\Drennic\Sound" and are read whenever a list is built:
//   Output        "auto" (default), "portaudio", "null" or "file"
//   OutputDevice  a PortAudio device name; empty for its default
//   OutputFolder  the file device's folder
//   Channels      channels of the null and file devices, 2..8 (default 2)
//   PeriodMs      the mixer's period (default 10)
//   Inputs        virtual inputs separated by ";": "silence", "tone:<Hz>", "file:<path>",
//                 "mix:<output device>" (what a null or file device plays, as a sound
//                 card's loop-back input; "<name> (3+4)" takes that pair of its channels)
// A malformed value is logged and its default used.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/WinTypes.h"
#include "winmm/MMSystem.h"

namespace mmsound {

inline constexpr const char* SoundSettingsKey = "Software\\Drennic\\Sound";

enum class TBackend { Null, File, PortAudio };

struct TSoundSettings {
  TBackend Output = TBackend::Null;  // "auto" already resolved
  bool Auto = true;
  std::string OutputDevice;
  std::string OutputFolder;
  int Channels = 2;
  int PeriodMs = 10;
  std::vector<std::string> Inputs;  // validated entries; empty when the setting is missing
  bool InputsGiven = false;
};

// Reads (and validates) the settings; "auto" probes PortAudio's default output device.
TSoundSettings ReadSoundSettings();

struct TOutputDeviceInfo {
  std::string Name;
  TBackend Backend = TBackend::Null;
  int PaDevice = -1;       // PortAudio device index
  std::string JackClient;  // a device of PortAudio's JACK host: the server's client it stands for
  int Card = -1;           // the ALSA card behind it, or -1
  int MaxChannels = 2;
  int DefaultRate = 44100;
};

enum class TInputKind { Silence, Tone, File, PortAudio, Mix };

struct TInputDeviceInfo {
  std::string Name;  // at most 31 characters
  TInputKind Kind = TInputKind::Silence;
  int Card = -1;  // the ALSA card behind a PortAudio device, or -1
  double ToneHz = 0;
  std::string Path;           // file input; the output device's name of a mix input
  WAVEFORMATEX FileFormat{};  // file input: the only format it delivers
  uint32_t DataOffset = 0;    // file input: the data chunk
  uint32_t DataBytes = 0;
  int PaDevice = -1;
  std::string JackClient;  // a device of PortAudio's JACK host: the server's client it stands for
  int MaxChannels = 2;
};

// The name of the JACK clients that play and record on JACK devices: the program's.
// Their ports are named after the device's ports they feed or are fed by
// ("<name>:playback_1", "<name>:capture_1" ...); JACK adds "-01" ... to a name in use.
std::string JackClientName();

// How often the process's sound fell behind since the start: the over- and underruns the
// JACK server reported to its clients (each client hears of each one), and the device
// callbacks that found an output's ring short. Only while it moves may what a device
// played have lost or gained a period.
uint64_t SoundUnderrunCount();

// The output devices of the chosen back-end (the null device when it has none), then the
// file device, in a stable order.
std::vector<TOutputDeviceInfo> OutputDevices();
// The input devices: the configured virtual inputs, then PortAudio's capture devices
// when PortAudio is the back-end. Without an Inputs setting and without capture devices
// there is one "Silence" input. Then the mix input of each pair of channels of the null
// and file devices that the settings do not name. Unusable file inputs are left out,
// with a log line.
std::vector<TInputDeviceInfo> InputDevices();

// Whether an input device can deliver a PCM format (8 or 16 bits, 1 or 2 channels,
// 8000..96000 Hz; a file input only its own format).
bool InputAcceptsFormat(const TInputDeviceInfo& Device, const WAVEFORMATEX* Format);
// The standard format bits (WAVE_FORMAT_1M08 ...) the device delivers.
DWORD InputFormatBits(const TInputDeviceInfo& Device);

// ---------------------------------------------------------------------------------
// Output

// What the mixer thread renders. Render fills Frames frames of Channels interleaved
// floats (full scale 1.0), the output's frames FirstFrame onwards (counted as
// FramesPlayed counts them); Ticked runs after each pass of the mixer thread with the
// number of frames the device has taken, for work that follows the play position.
class TRenderSource {
 public:
  virtual ~TRenderSource() = default;
  virtual void Render(float* Out, int Frames, int Channels, uint64_t FirstFrame) = 0;
  virtual void Ticked(uint64_t FramesPlayed) = 0;
};

// A lock-free ring of interleaved float frames with one producer and one consumer.
class TFrameRing {
 public:
  TFrameRing(int CapacityFrames, int Channels);
  int Channels() const { return FChannels; }
  int Capacity() const { return FCapacity; }
  // Frames waiting; safe on either side.
  int Fill() const;
  // Producer: writes up to Frames frames; returns the frames written.
  int Write(const float* Data, int Frames);
  // Consumer: reads up to Frames frames; returns the frames read.
  int Read(float* Data, int Frames);
  void Clear();  // only while neither side runs

 private:
  std::vector<float> FData;
  int FCapacity;
  int FChannels;
  std::atomic<uint64_t> FWritten{0};
  std::atomic<uint64_t> FRead{0};
};

class TOutputBackend;

// One open output device: a back-end that takes frames from the ring at the device's
// pace, and a mixer thread (high priority) that keeps the ring between one and two
// periods ahead by calling the render source.
class TSoundOutput {
 public:
  // Opens the device at Rate (the device may run at another rate: Rate() tells) and
  // starts it; null with Error set on failure. PeriodFrames > 0 sets the mixer's period in
  // frames instead of the PeriodMs setting (a card that renders block by block).
  static std::unique_ptr<TSoundOutput> Open(const TOutputDeviceInfo& Device, int Rate, int Channels,
                                            TRenderSource* Source, std::string& Error, int PeriodFrames = 0);
  ~TSoundOutput();

  int Rate() const { return FRate; }
  int Channels() const { return FChannels; }
  int PeriodFrames() const { return FPeriod; }
  const TOutputDeviceInfo& Device() const { return FDevice; }
  // Frames the device has taken out of the ring, and frames rendered into it.
  uint64_t FramesPlayed() const;
  uint64_t FramesMixed() const { return FMixed.load(); }
  uint64_t Underruns() const;
  // Back-end statistics: callbacks made, and underflows reported by the back-end.
  uint64_t Callbacks() const;
  uint64_t BackendUnderflows() const;
  // The device went away (the server behind PortAudio stopped).
  bool Lost() const;
  // Opens the device again after a loss; true when it runs.
  bool Restore();
  // Restarts the device at a new rate (the file device starts its next file).
  bool SetRate(int Rate, int Channels, std::string& Error);

 private:
  TSoundOutput() = default;
  bool Start(std::string& Error);
  void Stop();
  static DWORD MixerThreadProc(LPVOID Self);
  void MixerLoop();
  void MixAhead(int Target);

  TOutputDeviceInfo FDevice;
  TRenderSource* FSource = nullptr;
  int FRate = 44100;
  int FRequestedRate = 44100;
  int FChannels = 2;
  int FRequestedChannels = 2;
  int FPeriod = 441;
  int FPeriodMs = 10;
  int FPeriodFrames = 0;  // > 0: the period asked for, in frames
  std::unique_ptr<TFrameRing> FRing;
  std::unique_ptr<TOutputBackend> FBackend;
  std::vector<float> FScratch;
  std::atomic<uint64_t> FMixed{0};
  uint64_t FPlayedBase = 0;  // frames played by earlier back-ends of this output
  HANDLE FThread = nullptr;
  HANDLE FStopEvent = nullptr;  // wakes the mixer thread in virtual time
  std::atomic<bool> FStopping{false};
  std::string FFolder;
};

// ---------------------------------------------------------------------------------
// Capture

class TInputBackend;

// One open capture stream in a fixed PCM format. Virtual inputs produce their bytes
// when asked, as many as the clock says are due since the start; the callback of
// PortAudio or of a JACK device converts into a ring that ReadAvailable empties.
class TSoundInput {
 public:
  static std::unique_ptr<TSoundInput> Open(const TInputDeviceInfo& Device, const WAVEFORMATEX& Format,
                                           std::string& Error);
  ~TSoundInput();
  // Starts and stops delivery; a stopped input delivers nothing and drops what the
  // device records meanwhile.
  void Start();
  void Stop();
  // Copies up to Bytes of what has arrived (whole frames); the bytes copied.
  int ReadAvailable(void* Data, int Bytes);
  // The reader's polling period.
  int PeriodMs() const { return FPeriodMs; }

 private:
  TSoundInput() = default;
  std::unique_ptr<TInputBackend> FBackend;
  int FPeriodMs = 10;
};

// ---------------------------------------------------------------------------------
// Card mixers

// One simple-mixer element of a card: what it offers on the playback and the capture
// side, and its items when it is an enumerated capture selector.
struct TMixerElement {
  std::string Name;
  bool PlaybackVolume = false;
  bool PlaybackSwitch = false;
  bool PlaybackMono = false;
  long PlaybackMin = 0;
  long PlaybackMax = 0;
  bool CaptureVolume = false;
  bool CaptureSwitch = false;
  bool CaptureMono = false;
  long CaptureMin = 0;
  long CaptureMax = 0;
  std::vector<std::string> CaptureItems;  // an enumerated capture selector
};

// The simple mixer of one card. Channel 0 is the left (or only) channel, 1 the right;
// a setter's channel -1 means every channel. The calls are made under the caller's lock.
class TCardMixer {
 public:
  virtual ~TCardMixer() = default;
  virtual int Card() const = 0;
  virtual std::string Name() const = 0;
  virtual const std::vector<TMixerElement>& Elements() const = 0;
  virtual bool GetVolume(size_t Element, bool Capture, int Channel, long& Value) = 0;
  virtual bool SetVolume(size_t Element, bool Capture, int Channel, long Value) = 0;
  virtual bool GetSwitch(size_t Element, bool Capture, int Channel, bool& On) = 0;
  virtual bool SetSwitch(size_t Element, bool Capture, int Channel, bool On) = 0;
  virtual bool GetItem(size_t Element, unsigned& Item) = 0;
  virtual bool SetItem(size_t Element, unsigned Item) = 0;
  // Changed runs on a thread of the mixer's own whenever anyone changes the card's
  // mixer; it must not call back into this object's watcher.
  virtual void Watch(std::function<void()> Changed) = 0;
};

// The mixers of the ALSA cards, in card order; empty without cards.
std::vector<std::unique_ptr<TCardMixer>> OpenCardMixers();

}  // namespace mmsound
