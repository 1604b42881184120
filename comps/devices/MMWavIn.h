#pragma once
// Wave input: records PCM from a wave input device and pushes every filled buffer into
// its chain (the output's BufferReady). A ring of buffers stays queued at the device;
// the device's buffer-done notices are handled on the main thread (cmWindow, through a
// hidden window), in the device's callback (cmCallback, where the system allows it) or
// in a recording thread of the component's own (cmThread). A stop asked for inside a
// buffer handler is completed by a message to the hidden window after the handler.
//
// Make, open, start, stop and free the component on the main thread.
#include <atomic>
#include <cstdint>
#include <string>

#include "RunState.h"
#include "core/MMAlloc.h"
#include "core/MMDSPObj.h"
#include "core/MMObj.h"
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"
#include "win/Messages.h"
#include "winmm/MMDevices.h"

MM_DECLARE_EXCEPTION(EMMWaveInError, Exception);

// The wave input functions a component calls; BindApi fills them.
struct TWaveInApi {
  UINT (*GetNumDevs)();
  MMRESULT (*GetDevCaps)(UINT_PTR, LPWAVEINCAPS, UINT);
  MMRESULT (*GetErrorText)(MMRESULT, LPSTR, UINT);
  MMRESULT (*Open)(LPHWAVEIN, UINT, LPCWAVEFORMATEX, DWORD_PTR, DWORD_PTR, DWORD);
  MMRESULT (*Close)(HWAVEIN);
  MMRESULT (*PrepareHeader)(HWAVEIN, LPWAVEHDR, UINT);
  MMRESULT (*UnprepareHeader)(HWAVEIN, LPWAVEHDR, UINT);
  MMRESULT (*AddBuffer)(HWAVEIN, LPWAVEHDR, UINT);
  MMRESULT (*Start)(HWAVEIN);
  MMRESULT (*Stop)(HWAVEIN);
  MMRESULT (*Reset)(HWAVEIN);
  MMRESULT (*GetPosition)(HWAVEIN, LPMMTIME, UINT);
  MMRESULT (*GetID)(HWAVEIN, UINT*);
};
// The system's functions.
void BindWaveInApi(TWaveInApi& Api);

// A stop asked for inside a buffer handler comes back as this message.
inline constexpr UINT MM_WAVEIN_STOP = WM_APP + 2;

class TMMCustomWaveIn;

class TMMWaveInThread : public TMMDSPThread {
  MM_DECLARE_CLASS(TMMWaveInThread, TMMDSPThread)
 public:
  explicit TMMWaveInThread(TMMCustomWaveIn* WaveIn);

 protected:
  void Execute() override;

 private:
  TMMCustomWaveIn* FWaveIn;
};

class TMMCustomWaveIn : public TMMCustomSoundComponent, private TMMDeviceRunState {
  MM_DECLARE_CLASS(TMMCustomWaveIn, TMMCustomSoundComponent)
 public:
  explicit TMMCustomWaveIn(TComponent* AOwner);
  ~TMMCustomWaveIn() override;

  // The sound component's accessors.
  void SetNumBuffers(int32_t Value) override;
  int32_t GetNumBuffers() override { return FNumBuffers; }
  void SetDeviceID(TMMDeviceId Value) override;
  TMMDeviceId GetDeviceID() override { return FDeviceID; }
  // The device's name is read-only: written values are dropped.
  void SetProductName(const std::string&) override {}
  std::string GetProductName() override { return FProductName; }
  void SetCallBackMode(TMMCBMode Value) override;
  TMMCBMode GetCallBackMode() override { return FCallBackMode; }

  virtual void Error(const std::string& Text);
  virtual void Open();
  virtual void Close();
  virtual void Start();
  virtual void Pause();
  virtual void Restart();
  virtual void Stop();

  void SetPWaveFormat(const WAVEFORMATEX* Format) override;
  int32_t GetBufferSize() override;
  void SetBufferSize(int32_t Value) override;
  void Opened() override;
  void Closed() override;
  void Started() override;
  void Paused() override;
  void Restarted() override;
  void Stopped() override;
  void BufferReady(PWaveHdr lpWaveHdr) override;

  TMMMode Mode() const;
  void SetMode(TMMMode Value);
  int32_t Channels() const { return FChannels; }
  void SetChannels(int32_t Value);
  TMMBits BitLength() const { return FBitLength; }
  void SetBitLength(TMMBits Value);
  int32_t SampleRate() const { return FSampleRate; }
  void SetSampleRate(int32_t Value);
  TMMTimeFormats TimeFormat() const { return FTimeFormat; }
  void SetTimeFormat(TMMTimeFormats Value);
  int32_t MaxRecordTime() const { return FMaxRecordTime; }
  void SetMaxRecordTime(int32_t Value);
  TThreadPriority Priority() const { return FPriority; }
  void SetPriority(TThreadPriority Value);
  int32_t NumDevs() const { return FNumDevs; }
  HWAVEIN Handle() const { return FHandle.load(); }

  bool IsOpen() const { return State() & StOpen; }
  bool IsStarted() const { return State() & StStarted; }
  bool IsPaused() const { return State() & StPaused; }
  bool IsClosed() const { return State() & StClosed; }
  // The recording position in TimeFormat units, limited to MaxRecordTime.
  int32_t GetPositionValue();
  int64_t GetPosition64();
  // The device's sample position, 0 unless open.
  int64_t GetSamplePosition();
  bool CanRecordFormat(TMMDeviceId Id, const WAVEFORMATEX* Format);
  // The byte limit of MaxRecordTime (MaxInt without one).
  int32_t MaxBytes() const { return FMaxBytes; }

  TNotifyEvent OnError;
  TNotifyEvent OnOpen;
  TNotifyEvent OnStart;
  TNotifyEvent OnPause;
  TNotifyEvent OnRestart;
  TNotifyEvent OnStop;
  TNotifyEvent OnClose;

 protected:
  // Makes the function table, the device count, the format, the device and the window;
  // the most derived constructor calls it, after which BindApi has its own override.
  void Initialize();
  virtual void BindApi() = 0;
  TWaveInApi FApi{};

 private:
  friend class TMMWaveInThread;
  bool Destroying() const { return ComponentState().Contains(csDestroying); }
  void CheckClosed();
  std::string GetErrorText(MMRESULT Result);
  void Check(MMRESULT Result, const char* Prefix);
  void BuildFormat();
  void ComputeMaxBytes();
  void AllocBuffers();
  void PrepareHeaders();
  void UnprepareHeaders();
  void FreeBuffers();
  void AddBuffer(PWaveHdr Buffer);
  void BufferDone(PWaveHdr Buffer);
  void StartThread();
  void StopThread();
  bool WaitQueueEmpty();
  void WndProc(TMessage& Message);
  static void WaveInCallback(HWAVEIN Device, UINT Msg, DWORD_PTR Instance, DWORD_PTR Param1, DWORD_PTR Param2);
  void Notice(UINT Msg, PWaveHdr Header);

  HWND FWindow = nullptr;
  TThreadPriority FPriority = tpHigher;
  TMMDeviceId FDeviceID = 0;
  std::atomic<HWAVEIN> FHandle{nullptr};
  PWaveHdr FBuffers[4096] = {};
  int32_t FNextIndex = 0;
  TMMCBMode FCallBackMode = cmWindow;
  int32_t FNumDevs = 0;
  std::string FProductName;
  std::atomic<bool> FStopPosted{false};
  std::atomic<int64_t> FDelivered{0};
  std::atomic<int64_t> FLastPosition{0};
  std::atomic<int64_t> FWrapCount{0};
  std::atomic<int64_t> FWrapBase{0};
  int32_t FNumBuffers = 10;
  TMMTimeFormats FTimeFormat = tfByte;
  WAVEFORMATEX FFormat{};
  int32_t FChannels = 1;
  TMMBits FBitLength = b8Bit;
  int32_t FSampleRate = 11025;
  int32_t FMaxRecordTime = -1;
  std::atomic<int32_t> FMaxBytes{0x7FFFFFFF};
  TMMAllocator* FAllocator = nullptr;
  TMMCriticalSection FLock;
  TMMCallbackThread FCallback;
};

class TMMWaveIn : public TMMCustomWaveIn {
  MM_DECLARE_CLASS(TMMWaveIn, TMMCustomWaveIn)
 public:
  explicit TMMWaveIn(TComponent* AOwner);

 protected:
  void BindApi() override;
};

// The product name of a wave input device; false when its capabilities cannot be read.
bool GetWaveInDeviceName(TMMDeviceId Id, std::string& Name);
// The names of the wave input devices whose capabilities can be read, each with its id
// as object, in id order; built on first use.
TStrings* WaveInDevices();
void BuildWaveInDeviceList();
