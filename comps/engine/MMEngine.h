#pragma once
// The playout engine of the decks. A driver selector picks one output driver of the
// driver layer (Layer.h); an engine is one opened device of that driver with its primary
// buffer, an optional clock, a hidden window that takes end-of-play and read-error
// messages from the channels' threads, and the monitor copies that mirror another
// engine's buffers on a second device. The channels (stream, sample and file channels)
// reach their driver buffers only through the engine's buffer operations, so that the
// monitor copies and the sound hook follow every step.
//
// Locks, outermost first: a file channel's play lock, its data lock, the engine's lock.
// Every wait for a worker thread's end is bounded by 5000 ms; what a thread touches
// after its wait (its events, its closing flag) is a block that the thread co-owns, so
// a thread that outlives the wait ends without touching freed memory.
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "CueFile.h"
#include "core/MMObj.h"
#include "devices/Layer.h"
#include "rtl/SysUtils.h"
#include "wave/VIRurer.h"
#include "win/Messages.h"
#include "win/Registry.h"
#include "winmm/MMTimer.h"

MM_DECLARE_EXCEPTION(EVIRurerEngineError, Exception);

// Posted to an engine's window by the channels' threads, with the channel in lParam.
inline constexpr UINT MM_ENGINE_PLAYEND = 0x8064;
inline constexpr UINT MM_ENGINE_ERROR = 0x8065;

enum TMMDSLevel { prNormal, prPriority, prExclusive };

class TTimer;
class TVIRurerEngine;

// ---------------------------------------------------------------------------------
// Process-wide settings of the engines and channels, changed by the program's options.

struct TMMEngineSettings {
  int32_t BufferLength = 1000;  // driver buffer of a file channel, ms
  int32_t LoadAhead = 5;        // load buffers of a file channel, seconds in all
  int32_t SampleLimit = 20000;  // longest sample of a sample channel, ms
  bool UseCueMem = true;
  bool UseTempo = true;
  bool UseBPM = true;
  bool SkipSilence = true;
  int32_t SilenceLevel = 104;  // sample magnitude
  int32_t MMEBufferSize = 8192, MMENumBuffers = 4, MMEWriteDirect = 1;
  int32_t KernelBufferSize = 8192, KernelNumBuffers = 2, KernelWriteDirect = 1;
  int32_t PlayPriority = 6;  // index into the priority table
  int32_t LoadPriority = 3;
};
extern TMMEngineSettings EngineSettings;
// The short name of the driver that the default driver selects.
extern std::string DefaultDriverShort;
// The folder of "MMDriver.ini"; empty: the program's folder. Tests point it elsewhere.
extern std::string EngineIniFolder;

// The edge ramp: 400 gains in Q15, 0 at entry 0 up to just below unity at entry 399.
extern int32_t EngineGainTable[400];
extern bool EngineEdgeRamp;
// Rising: frame k of the block is scaled by entry k; falling: the k-th frame from the
// end. Only 16-bit stereo blocks of at least 1600 bytes, and only with the switch on.
void EngineApplyRamp(const WAVEFORMATEX* Format, void* Block, int32_t Bytes, bool Rising);

// Peaks of a region pair (the larger magnitude per channel, 8-bit peaks widened), and
// the six level values of a channel from its peaks and gains.
void EngineRegionPeaks(const WAVEFORMATEX* Format, const void* P1, DWORD L1, const void* P2, DWORD L2, int32_t& Left,
                       int32_t& Right, bool& Found);
// Q14 gains of a volume (hundredths of a dB) and a pan (-10000..10000).
void EngineGains(int32_t Volume, int32_t Pan, int32_t& LeftGain, int32_t& RightGain);

// ---------------------------------------------------------------------------------
// What the engine asks of the channels that play through it.

class TMMEngineClient {
 public:
  virtual ~TMMEngineClient() = default;
  // Close (stream and sample channels) or Release (file channels).
  virtual void EngineClose() = 0;
  // Send the own volume and pan again (the engine's software volume changed).
  virtual void EngineApplyVolume() = 0;
  // Send the own pitch again (the engine's pitch changed).
  virtual void EngineApplyPitch() = 0;
  // The six level values.
  virtual void EngineLevels(int32_t Values[6]) = 0;
  // A message posted to the engine's window for this channel, on the main thread.
  virtual void EngineMessage(UINT Msg) = 0;
  // The sample channels' 250 ms end check; the file channels' refresh write.
  virtual void EngineTick() {}
  virtual void EngineRefresh() {}

 protected:
  // What every channel does with its engine. Self is the channel as a component.
  // Creation: raises as the engine does when DirectSound cannot be had, then makes the
  // channel a member of the live set.
  void ChannelCreated();
  // Destruction (after EngineClose): leaves the live set and the engine's notices.
  void ChannelDestroyed(TComponent* Self);
  // A new engine: the channel closes when it had one, then takes Value.
  void ChannelSetEngine(TComponent* Self, TVIRurerEngine* Value);
  // A component going away: when it is the engine, the channel closes and forgets it.
  void ChannelNotification(TComponent* AComponent, TOperation Operation);

  // Sends a volume and a pan (-100000: as it is) to the channel's buffers (null ones left
  // out), through the engine's mute and its software volume and pan where it has them.
  void SendVolumeAndPan(std::initializer_list<TSoundBufferHandle*> Buffers, int32_t Volume, int32_t Pan, bool Muted);
  // The volume (hundredths of a dB, -10000..0), pan (-10000..10000) and mute setters of the
  // sample and stream channels: Value kept in range into its field, and what it changes
  // sent to Buffer.
  enum TGain { gVolume, gPan, gMute };
  void ChangeGain(TGain Which, int32_t Value, int32_t& Volume, int32_t& Pan, bool& Muted, TSoundBufferHandle* Buffer);

  TVIRurerEngine* FEngine = nullptr;
  bool FDefaultEngine = false;  // the process-wide default engine, taken by Open
};

// Channels that the engine's window may act on. A channel is a member from its
// construction to its destruction, under a serial number of its own; messages for a
// channel that is gone are dropped, also when a new channel took its address.
void EngineChannelBorn(TMMEngineClient* Channel);
void EngineChannelDied(TMMEngineClient* Channel);
bool EngineChannelAlive(TMMEngineClient* Channel, WPARAM Serial);
// Posts Msg for Channel to an engine's window: lParam the channel, wParam its serial.
void EnginePostToChannel(HWND Window, UINT Msg, TMMEngineClient* Channel);

// What a worker thread co-owns with its owner: its events and its closing flag. The
// handles are closed when the last of the two lets go.
struct TMMThreadBlock {
  explicit TMMThreadBlock(int32_t Count, const bool* ManualReset);
  ~TMMThreadBlock();
  TMMThreadBlock(const TMMThreadBlock&) = delete;
  TMMThreadBlock& operator=(const TMMThreadBlock&) = delete;
  std::vector<HANDLE> Events;
  std::atomic<bool> Closing{false};
};

// Waits at most 5000 ms for Done; logs a time-out with the owner's name.
bool EngineWaitThreadEnd(HANDLE Done, const char* Who);

// ---------------------------------------------------------------------------------
// The driver's capabilities.

class TMMDSSoundCaps : public TMMObject {
  MM_DECLARE_CLASS(TMMDSSoundCaps, TMMObject)
 public:
  TMMDSSoundCaps();
  void Assign(const DSCAPS& Caps) { FCaps = Caps; }
  const DSCAPS& Caps() const { return FCaps; }

  bool ContinuousRate() const { return FCaps.dwFlags & 0x10; }
  bool EmulDriver() const { return FCaps.dwFlags & 0x20; }
  bool Certified() const { return FCaps.dwFlags & 0x40; }
  bool Primary16Bit() const { return FCaps.dwFlags & 0x8; }
  bool Primary8Bit() const { return FCaps.dwFlags & 0x4; }
  bool PrimaryMono() const { return FCaps.dwFlags & 0x1; }
  bool PrimaryStereo() const { return FCaps.dwFlags & 0x2; }
  bool Secondary16Bit() const { return FCaps.dwFlags & 0x800; }
  bool Secondary8Bit() const { return FCaps.dwFlags & 0x400; }
  bool SecondaryMono() const { return FCaps.dwFlags & 0x100; }
  bool SecondaryStereo() const { return FCaps.dwFlags & 0x200; }
  int32_t MinSecondarySampleRate() const { return int32_t(FCaps.dwMinSecondarySampleRate); }
  int32_t MaxSecondarySampleRate() const { return int32_t(FCaps.dwMaxSecondarySampleRate); }
  int32_t PrimaryBuffers() const { return int32_t(FCaps.dwPrimaryBuffers); }
  int32_t MaxHWMixingAllBuffers() const { return int32_t(FCaps.dwMaxHwMixingAllBuffers); }
  int32_t MaxHWMixingStaticBuffers() const { return int32_t(FCaps.dwMaxHwMixingStaticBuffers); }
  int32_t MaxHWMixingStreamingBuffers() const { return int32_t(FCaps.dwMaxHwMixingStreamingBuffers); }
  int32_t FreeHWMixingAllBuffers() const { return int32_t(FCaps.dwFreeHwMixingAllBuffers); }
  int32_t FreeHWMixingStaticBuffers() const { return int32_t(FCaps.dwFreeHwMixingStaticBuffers); }
  int32_t FreeHWMixingStreamingBuffers() const { return int32_t(FCaps.dwFreeHwMixingStreamingBuffers); }
  int32_t MaxHW3DAllBuffers() const { return int32_t(FCaps.dwMaxHw3DAllBuffers); }
  int32_t MaxHW3DStaticBuffers() const { return int32_t(FCaps.dwMaxHw3DStaticBuffers); }
  int32_t MaxHW3DStreamingBuffers() const { return int32_t(FCaps.dwMaxHw3DStreamingBuffers); }
  int32_t FreeHW3DAllBuffers() const { return int32_t(FCaps.dwFreeHw3DAllBuffers); }
  int32_t FreeHW3DStaticBuffers() const { return int32_t(FCaps.dwFreeHw3DStaticBuffers); }
  int32_t FreeHW3DStreamingBuffers() const { return int32_t(FCaps.dwFreeHw3DStreamingBuffers); }
  int32_t TotalHWMemBytes() const { return int32_t(FCaps.dwTotalHwMemBytes); }
  int32_t FreeHWMemBytes() const { return int32_t(FCaps.dwFreeHwMemBytes); }
  int32_t MaxContigFreeHWMemBytes() const { return int32_t(FCaps.dwMaxContigFreeHwMemBytes); }
  int32_t UnlockTransferRateHWBuffers() const { return int32_t(FCaps.dwUnlockTransferRateHwBuffers); }
  int32_t PlayCPUOverheadSWBuffers() const { return int32_t(FCaps.dwPlayCpuOverheadSwBuffers); }

 private:
  DSCAPS FCaps{};
};

// ---------------------------------------------------------------------------------
// The driver selector.

class TVIRurerDriver : public TMMNonVisualComponent {
  MM_DECLARE_CLASS(TVIRurerDriver, TMMNonVisualComponent)
 public:
  explicit TVIRurerDriver(TComponent* AOwner);
  ~TVIRurerDriver() override;

  int32_t GetDriverCount();
  std::string GetDriverName(int32_t N);
  int32_t GetDeviceCount();
  std::string GetDeviceName(int32_t N);

  int32_t DriverID() const { return FDriverID; }
  void SetDriverID(int32_t Value);
  const std::string& DriverName() const { return FDriverName; }
  void SetDriverName(const std::string& Value);
  const std::string& DriverShort() const { return FDriverShort; }
  void SetDriverShort(const std::string& Value);
  TSoundDriverTable* Table() const { return FTable; }

  void AddEngine(TVIRurerEngine* Engine);
  void RemoveEngine(TVIRurerEngine* Engine);
  int32_t EngineCount() const { return int32_t(FEngines.size()); }

 private:
  TSoundDriverTable* FTable = nullptr;
  std::vector<TVIRurerEngine*> FEngines;
  int32_t FDriverID = -1;
  std::string FDriverName;
  std::string FDriverShort;
};

TVIRurerDriver* GetDefaultDriver();
void ReleaseDefaultDriver(TVIRurerDriver* Driver);
TVIRurerEngine* GetDefaultEngine(TComponent* Owner);
void ReleaseDefaultEngine(TVIRurerEngine* Engine);
// The process-wide defaults (nil when none), for tests.
TVIRurerDriver* DefaultDriver();
TVIRurerEngine* DefaultEngine();

// ---------------------------------------------------------------------------------
// The engine.

// A buffer of another engine mirrored on this one.
struct TMMMonitorCopy {
  bool Audible;
  uint32_t BufferBytes;
  const WAVEFORMATEX* Format;
  TSoundBufferHandle* Source;
  TSoundBufferHandle* Copy;
};

struct TMMEngineClock;

class TVIRurerEngine : public TMMNonVisualComponent {
  MM_DECLARE_CLASS(TVIRurerEngine, TMMNonVisualComponent)
 public:
  explicit TVIRurerEngine(TComponent* AOwner);
  ~TVIRurerEngine() override;

  TVIRurerDriver* AudioDriver() const { return FAudioDriver; }
  void SetAudioDriver(TVIRurerDriver* Value);
  TVIRurerDriver* GetDriver();
  TSoundDriverTable* GetDriverTable();
  int32_t GetDeviceCount();
  std::string GetDeviceName(int32_t N);

  TMMDeviceId DeviceID() const { return FDeviceID; }
  void SetDeviceID(TMMDeviceId Value);
  const std::string& ProductName() const { return FProductName; }
  // The device's name is read-only: written values are dropped.
  void SetProductName(const std::string&) {}
  int32_t SampleRate() const { return FSampleRate; }
  void SetSampleRate(int32_t Value);
  TMMBits BitLength() const { return FBitLength; }
  void SetBitLength(TMMBits Value);
  TMMMode Mode() const { return FMode; }
  void SetMode(TMMMode Value);
  TMMDSLevel Level() const { return FLevel; }
  void SetLevel(TMMDSLevel Value);
  bool SoftwareVolume() const { return FSoftwareVolume; }
  void SetSoftwareVolume(bool Value);
  int32_t Volume() const { return FVolume; }
  void SetVolume(int32_t Value);
  int32_t Panning() const { return FPanning; }
  void SetPanning(int32_t Value);
  bool Muted() const { return FMuted; }
  void SetMuted(bool Value);
  double Pitch() const { return FPitch; }
  void SetPitch(double Value);
  bool EnablePosition() const { return FEnablePosition; }
  void SetEnablePosition(bool Value) { FEnablePosition = Value; }
  TVIRurerEngine* MonitorEngine() const { return FMonitorEngine; }
  void SetMonitorEngine(TVIRurerEngine* Value);
  float RateCorrection = 0;
  const WAVEFORMATEX& EngineFormat() const { return FFormat; }

  void Open() { DoOpen(true); }
  void Start() { DoStart(); }
  void Close();
  bool GetOpened() const { return FPrimary != nullptr; }
  bool Started() const { return FStarted; }
  void InitDevice();
  void ConfigureDriver(HWND Window);
  int32_t GetLatency();
  int64_t GetPlayPosition();
  TMMDSSoundCaps* GetCaps();
  // The capabilities are read-only: the getter refreshes them.
  void SetCaps(TMMDSSoundCaps*) {}
  void SetWindow(HWND Handle);
  HWND WindowHandle() const { return FWindow; }
  void GetLevels(int32_t& Left, int32_t& Right, int32_t& OutPeak, int32_t& OutRight, int32_t& OutLeft, int32_t& Peak);
  void RefreshFileChannels();
  // BufferSize, NumBuffers and WriteDirect of "MMDriver.ini" for this device and driver.
  void ReadDriverSettings(int32_t& BufferSize, int32_t& NumBuffers, int32_t& WriteDirect);

  // The three lists: stream, sample and file channels.
  void AddChannel(TMMEngineClient* Channel);
  void RemoveChannel(TMMEngineClient* Channel);
  void AddSampleChannel(TMMEngineClient* Channel);
  void RemoveSampleChannel(TMMEngineClient* Channel);
  void AddFileChannel(TMMEngineClient* Channel);
  void RemoveFileChannel(TMMEngineClient* Channel);
  void ReleaseChannels();
  int32_t ChannelCount() const { return int32_t(FChannels.size()); }
  int32_t SampleChannelCount() const { return int32_t(FSampleChannels.size()); }
  int32_t FileChannelCount() const { return int32_t(FFileChannels.size()); }

  virtual void WndProc(TMessage& Message);

  // The channels' road to their driver buffers.
  HRESULT CreateBuffer(const DSBUFFERDESC* Desc, TSoundBufferHandle*& Buffer, bool Audible);
  // A channel's buffer with position notifications at Points; where the driver gives
  // none (or refuses them), a periodic multimedia timer of PeriodMs at 1 ms resolution
  // calls Timer with User instead. Creation failures raise through DSCheck.
  void CreateNotifiedBuffer(DWORD Flags, int32_t Bytes, const WAVEFORMATEX* Format, bool Audible,
                            const std::vector<DSBPOSITIONNOTIFY>& Points, int32_t PeriodMs, LPTIMECALLBACK Timer,
                            DWORD_PTR User, TSoundBufferHandle*& Buffer, void*& Notify, UINT& TimerID);
  void FreeBuffer(TSoundBufferHandle*& Buffer);
  HRESULT PlayBuffer(TSoundBufferHandle* Buffer, DWORD Reserved, DWORD Priority, DWORD Flags);
  HRESULT SetBufferPosition(TSoundBufferHandle* Buffer, DWORD Pos);
  HRESULT SetBufferVolume(TSoundBufferHandle* Buffer, LONG Volume);
  HRESULT SetBufferPan(TSoundBufferHandle* Buffer, LONG Pan);
  HRESULT SetBufferFrequency(TSoundBufferHandle* Buffer, DWORD Hz);
  HRESULT SetBufferDirection(TSoundBufferHandle* Buffer, int32_t Direction);
  HRESULT StopBuffer(TSoundBufferHandle* Buffer);
  HRESULT ResetBuffer(TSoundBufferHandle* Buffer);
  void WriteMonitorCopy(TSoundBufferHandle* Buffer, DWORD Offset, DWORD Size, const void* Data);
  void NotifyBufferWritten(TSoundBufferHandle* Buffer);
  void SetMonitorAudible(TSoundBufferHandle* Buffer, bool On);

  // Monitor copies held by this engine for buffers of the engines it monitors.
  void AddMonitorCopy(const DSBUFFERDESC* Desc, TSoundBufferHandle* Source, bool Audible);
  void RemoveMonitorCopy(TSoundBufferHandle* Source);
  void FreeMonitorCopies();
  TMMMonitorCopy* FindMonitorCopy(TSoundBufferHandle* Source);
  int32_t MonitorCopyCount() const { return int32_t(FMonitorCopies.size()); }
  int32_t GetMonitorRateOffset();
  void GetMonitorLevels(int32_t& Left, int32_t& Right, int32_t& Peak);

  // The sample channels' end check (250 ms while samples play).
  void CheckSampleEnds(TObject* Sender);
  void SampleStarted();
  void SampleStopped();
  bool SampleTimerEnabled() const;

  TMMCriticalSection& Lock() { return *FLock; }
  TSoundEngineHandle Handle() const { return FHandle; }
  TSoundBufferHandle* PrimaryBuffer() const { return FPrimary; }
  HWND Window() const { return FWindowHandle; }

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void DoOpen(bool WithVolume);
  void DoStart();
  void UpdateFormat();
  void ApplySoftwareVolume();
  void SetPrimaryVolume();

 private:
  void ClockTick();

  TVIRurerDriver* FAudioDriver = nullptr;
  TVIRurerDriver* FDefaultDriver = nullptr;
  std::shared_ptr<TMMCriticalSection> FLock;
  TSoundEngineHandle FHandle = nullptr;
  TSoundBufferHandle* FPrimary = nullptr;
  TSoundBufferHandle* FClockBuffer = nullptr;
  void* FClockNotify = nullptr;
  std::vector<TMMMonitorCopy*> FMonitorCopies;
  TTimer* FSampleTimer = nullptr;
  int32_t FRunningSamples = 0;
  UINT FTimerID = 0;
  HWND FWindowHandle = nullptr;
  TMMDeviceId FDeviceID = 0;
  int32_t FSampleRate = 44100;
  TMMBits FBitLength = b16Bit;
  TMMMode FMode = mStereo;
  std::string FProductName;
  std::vector<TMMEngineClient*> FChannels;
  std::vector<TMMEngineClient*> FSampleChannels;
  std::vector<TMMEngineClient*> FFileChannels;
  TMMDSLevel FLevel = prPriority;
  TMMDSSoundCaps* FCaps = nullptr;
  bool FSoftwareVolume = false;
  int32_t FVolume = 0;
  int32_t FPanning = 0;
  bool FMuted = false;
  double FPitch = 0;
  bool FStarted = false;
  HWND FWindow = nullptr;
  WAVEFORMATEX FFormat{};
  bool FEnablePosition = false;
  std::shared_ptr<TMMEngineClock> FClock;
  TVIRurerEngine* FMonitorEngine = nullptr;

  friend class TMMEngineNotifyThread;
  friend void EngineClockTimer(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR);
};

// ---------------------------------------------------------------------------------
// The stream channel: a looping driver buffer of two halves that its owner fills through
// OnLoadData whenever the play cursor has left a half.

class TMMCriticalSection;
// The six level values of a channel's buffer (Left, Right, OutPeak, OutRight, OutLeft,
// Peak): the peaks of 8820 bytes at the play cursor after the channel's own volume and
// pan, and after those combined with the engine's software volume.
void ChannelBufferLevels(TVIRurerEngine* Engine, TMMCriticalSection& Lock, TSoundBufferHandle* Buffer,
                         const WAVEFORMATEX* Format, int32_t Volume, int32_t Pan, bool Muted, int32_t V[6]);
// Hands the six values in that order to the out parameters of a channel's GetLevels.
void SplitChannelLevels(const int32_t V[6], int32_t& Left, int32_t& Right, int32_t& OutPeak, int32_t& OutRight,
                        int32_t& OutLeft, int32_t& Peak);

using TMMLoadData = TDelegate<void(TObject* Sender, char* lpData, int32_t dwLength)>;

struct TMMStreamBlock;

class TVIRurerChannel : public TMMNonVisualComponent, public TMMEngineClient {
  MM_DECLARE_CLASS(TVIRurerChannel, TMMNonVisualComponent)
 public:
  explicit TVIRurerChannel(TComponent* AOwner);
  ~TVIRurerChannel() override;

  TVIRurerEngine* Engine() const { return FEngine; }
  void SetEngine(TVIRurerEngine* Value);
  int32_t BufferSize() const { return FBufferSize; }
  void SetBufferSize(int32_t Value) { FBufferSize = Value; }
  const WAVEFORMATEX* GetFormat() const { return reinterpret_cast<const WAVEFORMATEX*>(FFormat.data()); }
  void SetFormat(const WAVEFORMATEX* Format);
  bool Monitor() const { return FMonitor; }
  void SetMonitor(bool Value);
  int32_t Volume() const { return FVolume; }
  void SetVolume(int32_t Value) { ChangeGain(gVolume, Value, FVolume, FPanning, FMuted, FBuffer); }
  int32_t Panning() const { return FPanning; }
  void SetPanning(int32_t Value) { ChangeGain(gPan, Value, FVolume, FPanning, FMuted, FBuffer); }
  bool Muted() const { return FMuted; }
  void SetMuted(bool Value) { ChangeGain(gMute, Value, FVolume, FPanning, FMuted, FBuffer); }
  double Pitch() const { return FPitch; }
  void SetPitch(double Value);
  double Frequency() const { return FFrequency; }
  void SetFrequency(double Value);

  void Open();
  void Close();
  void Play();
  void Stop();
  void SetPosition(int32_t Ms);
  bool Playing() const { return FPlaying.load(); }
  bool Opened() const { return FBuffer != nullptr; }
  // True when the buffer refills through notifications, false on the timer.
  bool Notified() const { return FNotify != nullptr; }
  void GetLevels(int32_t& Left, int32_t& Right, int32_t& OutPeak, int32_t& OutRight, int32_t& OutLeft, int32_t& Peak);
  virtual void FillHalf(int32_t Index);
  TSoundBufferHandle* Buffer() const { return FBuffer; }

  TMMLoadData OnLoadData;

  // The engine's requests.
  void EngineClose() override { Close(); }
  void EngineApplyVolume() override { SetVolumeAndPan(FVolume, FPanning); }
  void EngineApplyPitch() override { SetPitch(FPitch); }
  void EngineLevels(int32_t V[6]) override { GetLevels(V[0], V[1], V[2], V[3], V[4], V[5]); }
  // The loop sampler posts nothing to the engine's window.
  void EngineMessage(UINT) override {}

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void SetVolumeAndPan(int32_t Volume, int32_t Pan);

 private:
  friend class TMMChannelNotiyThread;
  void NotifyStep();

  TMMCriticalSection FLock;
  TSoundBufferHandle* FBuffer = nullptr;
  void* FNotify = nullptr;
  int32_t FBufferSize = 4096;
  UINT FTimerID = 0;
  int32_t FVolume = 0;
  int32_t FPanning = 0;
  double FPitch = 0;
  double FFrequency = 44100;
  bool FMuted = false;
  std::atomic<bool> FPlaying{false};
  bool FMonitor = false;
  std::vector<uint8_t> FFormat;
  std::shared_ptr<TMMStreamBlock> FBlock;
  DWORD FThreadID = 0;
  int32_t FNextHalf = 0;
  int32_t FWritePos = 0;
};

// ---------------------------------------------------------------------------------
// The engine's audio file: it keeps the door of the CD drive that holds its title locked
// while the title is read.

// What the audio file uses of the CD reader.
class TMMCDDoor {
 public:
  virtual ~TMMCDDoor() = default;
  // The index of the CD drive with that letter, -1 when none.
  virtual int32_t IndexOfDriveLetter(char Letter) = 0;
  virtual void SetDeviceID(int32_t Index) = 0;
  // Nested per drive; the door opens again when the count returns to 0.
  virtual void LockMedia(bool Lock) = 0;
  virtual void DoneReading() = 0;
};
// Makes the CD reader of each engine audio file; nil (the start value) when the program
// reads no CDs.
extern TMMCDDoor* (*EngineCDReaderFactory)();
// The program's registry location of the CD drive settings.
extern HKEY EngineCDRootKey;
extern std::string EngineCDKeyPath;

class TMMEnhancedAudioFile : public TMMCustomAudioFile {
  MM_DECLARE_CLASS(TMMEnhancedAudioFile, TMMCustomAudioFile)
 public:
  explicit TMMEnhancedAudioFile(TComponent* AOwner);
  ~TMMEnhancedAudioFile() override;

  void SetFileName(const std::string& Value) override;
  void OpenChain(int32_t BufferSize) override;
  void CloseChain() override;
  void FreeFile() override;
  bool CDLocked() const { return FCDLocked; }

 protected:
  void UnlockDoor();

  bool FCDLocked = false;
  std::unique_ptr<TMMCDDoor> FCDReader;
};

// The engine's one spare file: it reads a block of any title into a cue-memory slot
// without disturbing the decks. One caller at a time, under its lock.
class TMMHelperFile : public TMMEnhancedAudioFile {
  MM_DECLARE_CLASS(TMMHelperFile, TMMEnhancedAudioFile)
 public:
  TMMHelperFile();
  void OpenAndStart();
  void StopAndClose();
};

// ---------------------------------------------------------------------------------
// The sample channel: the play range of its file (at most the sample length limit)
// decoded into one static driver buffer that plays once or looping, at any rate.

enum TMMDirection { dirForward, dirBackward };
using TMMLoadEvent = TDelegate<void(TObject* Sender, int32_t Bytes)>;
using TMMDecodeEvent = TDelegate<void(TObject* Sender, char* lpBuffer, int32_t dwLength)>;

class TVIRurerFXChannel : public TMMEnhancedAudioFile, public TMMEngineClient {
  MM_DECLARE_CLASS(TVIRurerFXChannel, TMMEnhancedAudioFile)
 public:
  explicit TVIRurerFXChannel(TComponent* AOwner);
  ~TVIRurerFXChannel() override;

  void SetFileName(const std::string& Value) override;
  TVIRurerEngine* Engine() const { return FEngine; }
  void SetEngine(TVIRurerEngine* Value);
  bool Monitor() const { return FMonitor; }
  void SetMonitor(bool Value);

  void SetRange(int32_t StartMs, int32_t LengthMs);
  void SetRangeStart(int32_t Ms) { SetRange(Ms, FRangeLength); }
  void SetRangeLength(int32_t Ms) { SetRange(FRangeStart, Ms); }
  int32_t RangeStart() const { return FRangeStart; }
  int32_t RangeLength() const { return FRangeLength; }
  int32_t GetRangeTime();
  void SetLoopStart(int32_t Ms);
  void SetLoopEnd(int32_t Ms);
  int32_t LoopStart() const { return FTrim1; }
  int32_t LoopEnd() const { return FTrim2; }

  void Open();
  void Close();
  void Play();
  void Stop();
  bool Opened() const { return FOpened; }
  bool Playing() const { return FPlaying; }
  // The play cursor in ms. (The file part's own positions keep the names GetPosition
  // and SetPosition.)
  void SetChannelPosition(int32_t Ms);
  int32_t GetChannelPosition();
  void GetLevels(int32_t& Left, int32_t& Right, int32_t& OutPeak, int32_t& OutRight, int32_t& OutLeft, int32_t& Peak);

  int32_t Volume() const { return FVolume; }
  void SetVolume(int32_t Value) { ChangeGain(gVolume, Value, FVolume, FPanning, FMuted, FBuffer); }
  int32_t Panning() const { return FPanning; }
  void SetPanning(int32_t Value) { ChangeGain(gPan, Value, FVolume, FPanning, FMuted, FBuffer); }
  bool Muted() const { return FMuted; }
  void SetMuted(bool Value) { ChangeGain(gMute, Value, FVolume, FPanning, FMuted, FBuffer); }
  double Pitch() const { return FPitch; }
  void SetPitch(double Value);
  double Frequency() const { return FFrequency; }
  void SetFrequency(double Value);
  TMMDirection Direction() const { return FDirection; }
  void SetDirection(TMMDirection Value);
  void SetLooping(bool Value);
  bool GetLooping();
  TSoundBufferHandle* Buffer() const { return FBuffer; }

  virtual void LoadSample();
  virtual void DoPlayEnd();

  TNotifyEvent OnChange;
  TNotifyEvent OnPlayEnd;
  TMMLoadEvent OnLoading;
  TMMDecodeEvent OnDecoding;

  void EngineClose() override { Close(); }
  void EngineApplyVolume() override { SetVolumeAndPan(FVolume, FPanning); }
  void EngineApplyPitch() override { SetPitch(FPitch); }
  void EngineLevels(int32_t V[6]) override { GetLevels(V[0], V[1], V[2], V[3], V[4], V[5]); }
  void EngineMessage(UINT Msg) override;
  void EngineTick() override;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void DoChange() override;
  void SetVolumeAndPan(int32_t Volume, int32_t Pan);

 private:
  TMMCriticalSection FLock;
  TSoundBufferHandle* FBuffer = nullptr;
  int32_t FVolume = 0;
  int32_t FPanning = 0;
  double FPitch = 0;
  double FFrequency = 44100;
  TMMDirection FDirection = dirForward;
  int32_t FRangeStart = 0;
  int32_t FRangeLength = -1;
  int32_t FTrim1 = 0;
  int32_t FTrim2 = 0;
  bool FMuted = false;
  bool FOpened = false;
  bool FLoading = false;
  bool FPlaying = false;
  bool FLooping = false;
  bool FMonitor = false;
};

// ---------------------------------------------------------------------------------
// The file channel (a deck): a load thread decodes ahead into five load buffers, a play
// thread keeps a looping driver buffer filled from them through normalisation,
// pre-amplification, equaliser and gain control, time stretch, and the glides. A second
// driver buffer loops a short snippet in seek mode; the cue block keeps the audio after
// the running start, for cue memory and loops.

class TMMEqualizer;
class TMMAGC;
class TMMBPM;
struct TMMTempoState;
class TMMAllocator;

// Where a start begins (TMMCuePoint, CueFile.h): all fields -1 mean none.
inline constexpr TMMCuePoint NoCuePoint{-1, -1, -1, -1};

using TMMBufferDoneEvent = TDelegate<void(TObject* Sender, int32_t Offset, char* lpData, int32_t dwLength)>;

struct TMMFileBlock;

class TVIRurerFileChannel;
// Fills Slot (its block from CueMemAllocator()) with the channel's title from Position
// (bytes of the title's format, from the channel's range start) through the helper file.
// Position becomes the position reached. Past the end the slot is short; any failure
// leaves it empty and gives False.
bool CueMemLoadFromChannel(TVIRurerFileChannel* Channel, int32_t& Position, TMMCueMemory* Slot);

//
// The channel and its two threads own it together. Freeing it (delete, Free, its owner's
// end) shuts it down at once: it leaves the engine, its owner and the components linked
// to it, and waits a bounded time for its threads. A thread that does not end (a read that
// hangs on a dead network share) keeps it, and the last of them frees it on the main
// thread when it ends, so that closing never hangs. A channel that is no heap object (a
// member, a local) cannot be left: its destructor waits for its threads.
class TVIRurerFileChannel : public TMMEnhancedAudioFile, public TMMEngineClient {
  MM_DECLARE_CLASS(TVIRurerFileChannel, TMMEnhancedAudioFile)
 public:
  explicit TVIRurerFileChannel(TComponent* AOwner);
  ~TVIRurerFileChannel() override;
  // Deletion through the channel's own operator: see above.
  void operator delete(TVIRurerFileChannel* Self, std::destroying_delete_t);

  void SetFileName(const std::string& Value) override;
  TVIRurerEngine* Engine() const { return FEngine; }
  void SetEngine(TVIRurerEngine* Value);
  bool Monitor() const { return FMonitor; }
  void SetMonitor(bool Value);
  TMMEqualizer* Equalizer() const { return FEqualizer; }
  void SetEqualizer(TMMEqualizer* Value);
  TMMAGC* AGC() const { return FAGC; }
  void SetAGC(TMMAGC* Value);
  double NormalizeGain() const { return FNormalizeGain; }
  void SetNormalizeGain(double Value) { FNormalizeGain = Value; }
  int32_t PreAmp() const { return FPreAmp; }
  void SetPreAmp(int32_t Value);
  bool UseTempo() const { return FUseTempo; }
  void SetUseTempo(bool Value) { FUseTempo = Value; }
  bool UseBPM() const { return FUseBPM; }
  void SetUseBPM(bool Value) { FUseBPM = Value; }
  bool UseSeek() const { return FUseSeek; }
  void SetUseSeek(bool Value) { FUseSeek = Value; }
  bool Looping() const { return FLooping; }
  void SetLooping(bool Value);
  int32_t LoopCount() const { return FLoopCount; }
  void SetLoopCount(int32_t Value);

  void Open();
  void Release();
  void Play() { DoPlay(true); }
  void DoPlay(bool WithPosition);
  void Pause();
  void Stop();
  void Preload();
  void PlayFrom(const TMMCuePoint& Record);
  bool GetPlaying();
  bool Paused() const { return FPaused.load(); }
  bool Opened() const { return FBuffer != nullptr; }
  int32_t GetLoadPercent();
  double GetBPM();
  void SetBPMRange(int32_t Index);
  void ResetBPM();
  void GetLevels(int32_t& Left, int32_t& Right, int32_t& OutPeak, int32_t& OutRight, int32_t& OutLeft, int32_t& Peak);
  // Copies up to Bytes of the output at the play position; the rest of Bytes is zeroed.
  // Returns the bytes copied (0 while the channel does not play).
  int32_t ReadOutputSamples(void* Buffer, int32_t Bytes);
  int32_t GetAGCValue(int32_t Kind, bool Flag);

  // Positions (bytes relative to the range start).
  int64_t GetPosition(bool InSeekMode);
  int64_t GetPositionBytes() { return GetPosition(FSeekMode.load()); }
  int32_t GetPositionTime();
  int32_t GetStartTime();
  int32_t GetPlayCursor();
  void SetRangeStart(int32_t Ms);
  void SetRangeEnd(int32_t Ms);
  int32_t RangeStart() const { return FRangeStart; }
  int32_t RangeEnd() const { return FRangeEnd; }
  int32_t GetRangeLength();
  void SeekTo(int32_t Ms);
  int32_t GetFilePos();
  void Seek(int32_t Ms);
  void GetPositionRecord(TMMCuePoint& Record);
  // Cue points: the deck is left stopped with its buffer prepared from the record; the
  // caller plays it.
  void JumpToCuePoint(const TMMCuePoint& Record, bool EndLoop);

  // Seek mode: a 160 ms snippet at the seek position loops in the seek buffer while the
  // user steps through the title; leaving it plays on from there.
  bool SeekMode() const { return FSeekMode.load(); }
  void SetSeekMode(bool On);
  // In seek mode (not stepping): moves the target N x 1152 bytes and returns False;
  // outside it enters seek mode, moves nothing and returns True.
  bool SeekFrames(int32_t N);
  bool SeekBeats(int32_t N, double BPM);
  // Steps Speed x 1152 bytes each time the snippet has played; only in seek mode.
  bool SetSeekSpeed(int32_t Speed, bool Accelerate, bool Continuous, bool Coarse);
  void StopSeekStep();
  bool Stepping() const { return FStepping.load(); }
  int64_t SeekPosition() const { return FSeekPos.load(); }
  int64_t SeekTarget() const { return FSeekTarget.load(); }
  int32_t SnippetBytes() const { return FSnippetBytes; }
  // In seek mode: the main buffer holds the audio from the seek position already.
  bool MainBufferReady() const { return FSeekMode.load() && !FPreparePending; }
  TSoundBufferHandle* SeekBuffer() const { return FSeekBuffer; }

  // Cue memory: a copy of the audio after the running start, kept so that a jump there
  // sounds at once, and loops over it.
  bool UseCueMem() const { return FUseCueMem; }
  void SetUseCueMem(bool Value) { FUseCueMem = Value; }
  // Stores the cue block in Slot (its block from CueMemAllocator()); False without one.
  bool CueMemLoadFromChannelBuffers(TMMCueMemory* Slot);
  // Takes Slot as the cue block; false, changing nothing, when it holds no data or the
  // channel keeps no block.
  bool LoadCueMemory(TMMCueMemory* Slot);
  // Takes Slot as the cue block and jumps to its record (left stopped and prepared);
  // EVIRurerEngineError when the slot holds no data.
  void JumpToCueMemory(TMMCueMemory* Slot);
  // While on (the default) a block taken at a start also takes what the loader reads
  // behind it; off, it holds the prepared driver buffer only.
  bool ExtendCueBuffer() const { return FExtendCueBuffer; }
  void SetExtendCueBuffer(bool Value) { FExtendCueBuffer = Value; }
  const TMMCuePoint& CueBlockRecord() const { return FCueRecord; }
  int32_t CueBlockBytes() const { return FCueBytes; }
  void StartLoop(bool KeepLoading);
  void EndLoop(bool Reset);
  void SetLoopLength(int32_t Bytes);
  int32_t GetLoopLength();
  bool LoopActive() const { return FLoopActive.load(); }

  // Speed and loudness.
  double Pitch() const { return FPitch; }
  void SetPitch(double Value);
  double BasePitch() const { return FBasePitch; }
  void SetBasePitch(double Value);
  double Frequency() const { return FFrequency; }
  void SetFrequency(double Value);
  double Tempo() const { return FTempo; }
  void SetTempo(double Value);
  int32_t Volume() const { return FVolume; }
  void SetVolume(int32_t Value);
  int32_t Panning() const { return FPanning; }
  void SetPanning(int32_t Value);
  bool Muted() const { return FMuted; }
  void SetMuted(bool Value);
  void PitchTo(int32_t Time, double Target);
  bool StepPitch(int32_t N);
  void FadeTo(int32_t Target, int32_t Time);
  bool GetFading();
  void FadeOutNow(int32_t Ms) override { FadeTo(-10000, Ms); }
  int32_t StretchedBytes(int32_t N);
  int32_t PitchTicks();
  int32_t FadeTicks();

  // The decode hook of this title, for another file that reads it.
  void HandDecodeHookTo(TMMCustomAudioFile& File) {
    File.SetDecodeHook(FHookProc, FHookData);
    File.SetDecodeHookMode(FHookMode);
  }

  // Sizes in force (for tests and displays).
  int32_t BufferBytes() const { return FBufferBytes; }
  int32_t WriteBlock() const { return FWriteBlock; }
  int32_t LoadBytes() const { return FLoadBytes; }
  int32_t DecodeChunk() const { return FDecodeChunk; }
  TSoundBufferHandle* Buffer() const { return FBuffer; }

  virtual void DoError();
  virtual void DoPlayEnd();
  virtual void DoSeeking();
  virtual void DoSeekDone();
  virtual void DoDropOut();
  virtual void DoLoopDone();
  virtual void DoBufferDone(int32_t Offset, char* lpData, int32_t dwLength);

  TNotifyEvent OnChange;
  TNotifyEvent OnPlayEnd;
  TNotifyEvent OnSeeking;
  TNotifyEvent OnSeekDone;
  TNotifyEvent OnDropOut;
  TNotifyEvent OnError;
  TNotifyEvent OnFadeToDone;
  TNotifyEvent OnPitchToDone;
  TNotifyEvent OnLoading;
  TNotifyEvent OnSeekMode;
  TNotifyEvent OnLoopDone;
  TMMBufferDoneEvent OnBufferDone;

  void EngineClose() override { Release(); }
  void EngineApplyVolume() override { SetVolumeAndPan(FVolume, FPanning); }
  void EngineApplyPitch() override { SetPitch(FPitch); }
  void EngineLevels(int32_t V[6]) override { GetLevels(V[0], V[1], V[2], V[3], V[4], V[5]); }
  void EngineMessage(UINT Msg) override;
  void EngineRefresh() override { WriteBuffer(true); }

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void DoChange() override;
  void SetVolumeAndPan(int32_t Volume, int32_t Pan);

 private:
  friend class TMMFileLoadThread;
  friend class TMMFileNotiyThread;
  struct TLoadBuffer {
    char* Data = nullptr;
    int32_t Capacity = 0;
    int32_t Loaded = 0;
    int32_t ReadPos = 0;
    int16_t State = 0;
    int16_t Refill = 0;
  };

  void LoadRound(TMMFileBlock& Block);
  // What the destructor does first, once: the channel leaves the engine and the
  // components it follows, and its threads are waited for a bounded time.
  void ShutDown();
  // A thread's end, after its last use of the channel.
  void LetGo();
  bool AwaitRoundEnd(const std::function<bool()>& Pending);
  static void FreeChannel(TVIRurerFileChannel* Self);
  void WriteBuffer(bool Refresh);
  // Plays the main buffer looping from where its cursor stands.
  HRESULT PlayMainBuffer();
  // The bytes the main buffer plays from FCursorTime to Now at its frequency (under the
  // data lock).
  double BytesRanSince(int64_t Now);
  bool GlideStep();
  int32_t ReadOutput(char* Buffer, int32_t Bytes);
  int32_t GetData(char* Buffer, int32_t Bytes);
  int32_t DecodeData(char* Buffer, int32_t Bytes, bool* MoreData = nullptr);
  int32_t ReadBlock(char* Buffer, int32_t Bytes, bool SkipSilence);
  void ProcessBlock(char* Block, int32_t Bytes);
  bool Prefill();
  void PrepareFromRecord(const TMMCuePoint& Record, int32_t Bytes, bool SkipSilence);
  void StartLoading();
  // Stops the loading and empties the load buffers; with Wait, first waits for a running
  // load round to end. False when the wait gave up with the round still running.
  bool ResetLoadBuffers(bool Wait = true);
  void EndLoadRound();
  bool AwaitChainClose();
  bool AwaitLoadThread();
  void StopDeck(bool WaitForRound);
  void OpenProcessors();
  void CloseProcessors();
  void ResetProcessors();
  void SetBothFrequencies(double Hz);
  void FinishStop();
  void StopFromThread();
  bool OnMainThread() const;
  void Post(UINT Msg);
  void ApplyRangeToFile();

  void EnterSeekMode();
  void LeaveSeekMode();
  void LoadSeekSnippet(int64_t Position, int64_t Offset, bool Align, bool Exact);
  void LoadSeekSnippetAt(int64_t Target);
  void ReadSnippets(int32_t Upto);
  void LoadSnippetsOnward(int64_t Target);
  void PlaySnippet();
  void SeekStep();
  int64_t SeekEnd();
  void SeekModeTimer(TObject* Sender);
  void PositionFileAt(int64_t Bytes);
  int32_t ReadDropping(int32_t Bytes);
  void CaptureCueBlock();
  bool CueBlockHolds(const TMMCuePoint& Record) const;
  int64_t RecordOrigin(const TMMCuePoint& Record);
  void ContinueAfterCueBlock();
  int32_t TakeFromCueBlock(char* Buffer, int32_t Bytes);
  int32_t ReadLoop(char* Buffer, int32_t Bytes, int64_t Out);
  bool LoadHeld() const { return FLoopActive.load() && !FKeepLoading.load(); }
  void GrowCueBlock();
  bool WriteDriver(TSoundBufferHandle* Buffer, const char* Data, int32_t Bytes);
  int32_t DecodeFile(char* Buffer, int32_t Bytes, bool* MoreData = nullptr);
  int32_t SnippetOffset() const { return int32_t(FSeekPos.load() - FSnippetPos); }

  TMMCriticalSection FDataLock;
  TMMCriticalSection FPlayLock;
  TSoundBufferHandle* FBuffer = nullptr;
  void* FNotify = nullptr;
  int32_t FBlocks = 0;
  int32_t FLastLength = -1;
  UINT FTimerID = 0;
  TMMCuePoint FRecord{0, 0, 0, 0};
  std::shared_ptr<TMMFileBlock> FBlock;
  TLoadBuffer FLoad[5];
  int32_t FLoadIndex = 0;
  std::atomic<bool> FPreload{true};
  std::atomic<bool> FLoadBusy{false};
  // The chain's close when Stop's wait for the running load round ran out: 1 left to the
  // load thread, which closes the chain when the round ends; 2 while it closes it; else 0.
  std::atomic<int> FChainClose{0};
  TMMTempoState* FTempoState = nullptr;
  char* FStretch = nullptr;
  int32_t FStretchSize = 0;
  // Title bytes a stretched prefill left in the stretch buffer for the cue block; -1 none.
  int32_t FPrefillTitleBytes = -1;
  TMMBPM* FBPM = nullptr;
  int32_t FBPMRange = 1;
  bool FUseTempo = true;
  bool FUseBPM = false;
  bool FUseSeek = true;
  int32_t FRangeStart = 0;
  int32_t FRangeEnd = -1;
  // Read by the status timer's thread while the play thread glides.
  std::atomic<int32_t> FVolume{0};
  std::atomic<int32_t> FPanning{0};
  std::atomic<bool> FMuted{false};
  std::atomic<double> FPitch{0};
  double FBasePitch = 0;
  std::atomic<double> FFrequency{44100};
  std::atomic<double> FTempo{0};
  // Glides, under the data lock.
  double FPitchTarget = 0, FPitchStart = 0, FPitchStep = 0;
  int32_t FPitchTicks = 0;
  int32_t FFadeTarget = 0;
  double FFadeGain = 0, FFadeStep = 0;
  int32_t FFadeTicks = 0;
  std::atomic<bool> FPlaying{false};
  std::atomic<bool> FPaused{false};
  std::atomic<bool> FSeekMode{false};
  std::atomic<bool> FStopping{false};
  std::atomic<bool> FLoadReady{false};
  // Above 0 while Release stops the channel: a play-end handler that the stop calls
  // starts nothing (it may set a new file, which releases again inside).
  int32_t FReleasing = 0;
  bool FLooping = false;
  int32_t FLoopCount = 0;
  int32_t FLoopsLeft = 0;
  // Byte counters, under the data lock.
  int32_t FBufferBytes = 0;
  int32_t FWriteBlock = 0;
  int32_t FLoadBytes = 0;
  int32_t FWritePos = 0;
  std::atomic<bool> FFinished{false};
  std::atomic<bool> FEndFound{false};
  std::atomic<bool> FFileDone{false};
  int32_t FLastCursor = 0;
  int64_t FCursorTime = 0;  // clock time of FLastCursor, or when the buffer last started
  int64_t FPlayed = 0;
  int64_t FWritten = 0;
  int64_t FWrittenAtEnd = 0;
  int64_t FSourcePlayed = 0;
  // Read by the status timer's thread while the main thread stops or seeks.
  std::atomic<int64_t> FPositionBase{0};
  DWORD FPlayThreadID = 0;
  DWORD FLoadThreadID = 0;
  std::atomic<bool> FReadError{false};
  std::atomic<bool> FStarved{false};
  bool FMonitor = false;
  TMMAGC* FAGC = nullptr;
  TMMEqualizer* FEqualizer = nullptr;
  double FNormalizeGain = 1.0;
  int32_t FPreAmp = 16384;
  TMMAllocator* FAllocator = nullptr;
  int32_t FDecodeChunk = 0;
  bool FChainOpen = false;
  bool FDropOuts = true;
  std::atomic<bool> FPreparePending{false};
  std::vector<std::shared_ptr<TMMFileBlock>> FLateBlocks;
  // What a thread that did not end may still use: freed with the channel.
  std::vector<std::function<void()>> FLateFrees;
  // The owner's hold and one per running thread.
  std::atomic<int> FHolds{1};
  bool FShutDown = false;
  bool FLeaving = false;
  // Set while no load round runs (manual): the waits for a round or for the close of the
  // file left to the load thread wait on it.
  HANDLE FRoundEnded = nullptr;
  // Decoded audio on its way into a driver buffer: filled without a lock, copied in under
  // the data lock (the status reader copies out of the same buffer).
  std::vector<char> FScratch;
  // The play thread's write block on its way into the driver buffer, the same way.
  std::vector<char> FBlockScratch;
  // Seek mode.
  TSoundBufferHandle* FSeekBuffer = nullptr;
  void* FSeekNotify = nullptr;
  UINT FSeekTimerID = 0;
  int32_t FSnippetBytes = 0;
  int32_t FDecodeBlock = 4;
  std::vector<char> FSnippet;  // eight snippets from FSnippetPos
  // Read by GetPositionRecord on the main thread while the play thread steps.
  std::atomic<int32_t> FSnippetLoaded{0};
  std::atomic<int64_t> FSnippetPos{0};
  int32_t FSnippetState = 0;  // 0 normal, 1 end reached, 2 start reached
  // Counts every positioning and decoding of the file; as it stood when the snippets were
  // read, the file still stands at their end.
  std::atomic<int64_t> FFileMoves{0};
  int64_t FSnippetMoves = -1;
  std::atomic<bool> FStepping{false};
  // Stepping: set on the main thread and read by the play thread, under the play lock.
  int32_t FSpeed = 1;
  int32_t FStepCount = 0;
  bool FAccelerate = false, FContinuous = false, FExactStep = false;
  std::atomic<int64_t> FSeekPos{0};
  std::atomic<int64_t> FSeekTarget{0};
  int64_t FSnippetTime = 0;
  TTimer* FSeekTimer = nullptr;
  // The cue block (under the data lock).
  bool FUseCueMem = false;
  char* FCue = nullptr;
  int32_t FCueSize = 0;
  int32_t FCueBytes = 0;
  TMMCuePoint FCueRecord{-1, -1, -1, -1};
  int64_t FCueOrigin = 0;  // title byte of the block's first byte
  int32_t FCueStart = 0;   // start offset kept with the slot
  int32_t FCueTake = -1;   // next block byte handed to the decoder; -1 none
  bool FCueFill = false;   // the first load buffer still grows the block
  bool FExtendCueBuffer = true;
  int32_t FCueLoad0 = 0;        // bytes of the first load buffer in the block
  std::vector<char> FHandOver;  // decoded after the hand-over match, handed out first
  int32_t FHandOverPos = 0;
  int32_t FLoopLength = 0;
  int32_t FLoopPending = 0;
  int32_t FLoopPos = 0;
  std::atomic<bool> FLoopActive{false};
  // While a loop plays: whether the load thread goes on filling its buffers.
  std::atomic<bool> FKeepLoading{true};
  int64_t FLoopTitle = 0;  // title byte of the loop's start
  // Where the output leaves the straight road through the title (a loop's turns): from
  // output byte Written on, output byte Written + n is title byte Title + n. Under the
  // data lock; the newest last.
  struct TPositionMark {
    int64_t Written;
    int64_t Title;
  };
  static constexpr int32_t PositionMarks = 64;
  TPositionMark FMarks[PositionMarks];
  int32_t FMarkCount = 0;
  void AddPositionMark(int64_t Written, int64_t Title);
  // The title byte of output byte Out by the marks; -1 when no mark lies before it.
  int64_t MarkedTitle(int64_t Out) const;
};
