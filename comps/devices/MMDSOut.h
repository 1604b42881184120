#pragma once
// The DirectSound output component: plays the PCM of its chain through the wave-out
// layer (MMDSWave.h) on a driver of the driver layer. It pulls buffers from its Input,
// queues them at the layer, and when a buffer has been played pushes it on to its
// Output, refills it and queues it again. Looping of the source, volume, panning,
// playback rate and the play position. The end of the source, and a stop or close asked
// for inside a buffer handler, are completed by a message to the component's hidden
// window after the handler.
//
// Make, open, start, stop and free the component on the main thread.
#include <atomic>
#include <cstdint>
#include <string>

#include "Layer.h"
#include "MMDSWave.h"
#include "RunState.h"
#include "core/MMDSPObj.h"
#include "core/MMObj.h"
#include "rtl/SysUtils.h"
#include "win/Messages.h"

MM_DECLARE_EXCEPTION(EMMDSOutError, Exception);

// A stop asked for inside a buffer handler, or the end of the source.
inline constexpr UINT MM_DSOUT_STOP = WM_APP + 1;
// The layer's done message.
inline constexpr UINT MM_DSOUT_DONE = 957;

class TMMDSOut;

class TMMDSOutThread : public TMMDSPThread {
  MM_DECLARE_CLASS(TMMDSOutThread, TMMDSPThread)
 public:
  explicit TMMDSOutThread(TMMDSOut* Out);

 protected:
  void Execute() override;

 private:
  TMMDSOut* FOut;
};

class TMMDSOut : public TMMCustomSoundComponent, private TMMDeviceRunState {
  MM_DECLARE_CLASS(TMMDSOut, TMMCustomSoundComponent)
 public:
  explicit TMMDSOut(TComponent* AOwner);
  ~TMMDSOut() override;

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
  // Drops the queued audio and refills from the source's current position.
  virtual void Flush();
  virtual void Start();
  virtual void Pause();
  virtual void Restart();
  virtual void Stop();

  // The chain's notices run the operations, so a chain started from its other end
  // starts this output too.
  void Opened() override { Open(); }
  void Closed() override { Close(); }
  void Started() override { Start(); }
  void Paused() override { Pause(); }
  void Restarted() override { Restart(); }
  void Stopped() override { Stop(); }
  // Pushed buffers are not played.
  void BufferReady(PWaveHdr) override {}
  void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override;
  void SetPWaveFormat(const WAVEFORMATEX* Format) override;
  void SetBufferSize(int32_t Value) override;

  int32_t DriverID() const { return FDriverID; }
  void SetDriverID(int32_t Value);
  int32_t GetNumDevs();
  TMMTimeFormats TimeFormat() const { return FTimeFormat; }
  void SetTimeFormat(TMMTimeFormats Value) { FTimeFormat = Value; }
  bool Looping() const { return FLooping; }
  void SetLooping(bool Value);
  uint16_t LoopCount() const { return FLoopCount; }
  void SetLoopCount(uint16_t Value);
  // Hundredths of a decibel, -10000..0.
  int32_t Volume() const { return FVolume; }
  void SetVolume(int32_t Value);
  int32_t GetPanning();
  void SetPanning(int32_t Value);
  // Hz, at most 100000; 0 is the format's own rate.
  int32_t GetPlaybackRate();
  void SetPlaybackRate(int32_t Value);
  // Played since the start, in TimeFormat units.
  int32_t GetPosition();
  int64_t GetSamplePosition();

  bool IsOpen() const { return FState.load() & StOpen; }
  bool IsStarted() const { return FState.load() & StStarted; }
  bool IsPaused() const { return FState.load() & StPaused; }
  bool IsClosed() const { return FState.load() & StClosed; }
  HDSWAVEOUT Handle() const { return FHandle.load(); }
  int32_t BuffersInUse() const { return FInUse; }

  TNotifyEvent OnError;
  TNotifyEvent OnOpen;
  TNotifyEvent OnStart;
  TNotifyEvent OnPause;
  TNotifyEvent OnRestart;
  TNotifyEvent OnStop;
  TNotifyEvent OnClose;
  TNotifyEvent OnLooping;

 private:
  friend class TMMDSOutThread;
  bool Destroying() const { return ComponentState().Contains(csDestroying); }
  void CheckClosed();
  void Check(uint32_t Result, const char* Prefix, uint16_t Message);
  bool CanPlayFormat();
  PWaveHdr AllocBuffer();
  int32_t LoadBuffer(PWaveHdr Buffer);
  void WriteBuffer(PWaveHdr Buffer);
  void FreeBuffers();
  void UnprepareHeaders();
  void BufferDone();
  void StopDone();
  void CloseDone();
  int32_t Refill();
  void StartThread();
  void StopThread();
  void RemoveDoneMessages();
  void WndProc(TMessage& Message);
  static void DSOutCallback(HDSWAVEOUT Device, UINT Msg, DWORD_PTR Instance, DWORD_PTR Param1, DWORD_PTR Param2);

  TSoundDriverTable* FDriver = nullptr;
  int32_t FDriverID = -1;
  HWND FWindow = nullptr;
  TMMDeviceId FDeviceID = 0;
  std::atomic<HDSWAVEOUT> FHandle{nullptr};
  PWaveHdr FBuffers[500] = {};
  int32_t FNextIndex = 0;
  TMMCBMode FCallBackMode = cmWindow;
  std::string FProductName;
  bool FMoreBuffers = false;
  bool FLooping = false;
  uint16_t FLoopCount = 0;
  int32_t FLoopsLeft = 0;
  int64_t FLoopPosition = 0;
  int32_t FNumBuffers = 10;
  int64_t FPositionBase = 0;
  int32_t FInUse = 0;
  TMMTimeFormats FTimeFormat = tfByte;
  int32_t FVolume = 0;
  int32_t FPanning = 0;
  int32_t FPlaybackRate = 0;
  bool FRefillOnRestart = false;
  TMMCriticalSection FLock;
  TMMCallbackThread FCallback;
};
