#pragma once
// The visualisation plug-in host: a chain end (Input only) that keeps a short history of
// the 16-bit PCM pushed into it, turns it into waveform and spectrum data, and hands
// these to a running plug-in module (MMPlgVis) and to OnData.
//
// Every plug-in call runs on the host's own thread, because plug-ins make windows and
// block. The main thread's calls (SelectPlugIn, OpenPlugIn, FreePlugIn, ActivateModule,
// QuitModule) post a command to that thread and wait for it while they keep handling
// the caller's messages, so a plug-in that sends to the parent window from its thread
// cannot deadlock against it. OnData runs on the main thread (through
// SynchronizeDSPCall); OnPlugInActivate and OnPlugInQuit arrive as posted messages on
// the main thread. OnOpen and OnClose run on the thread that drives the chain.
//
// Make, set up and free the component on the main thread; BufferReady comes from the
// chain's thread.
#include <atomic>
#include <cstdint>
#include <string>

#include "MMPlgVis.h"
#include "core/MMDSPObj.h"
#include "core/MMObj.h"
#include "dsp/MMFFT.h"
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"
#include "win/Messages.h"
#include "win/Thread.h"

MM_DECLARE_EXCEPTION(EMMPlugInError, Exception);

inline constexpr int32_t VISDataPoints = 576;
using TWaveFormData = int16_t[2][VISDataPoints];
using PWaveFormData = TWaveFormData*;
using TSpectrumData = int32_t[2][VISDataPoints];
using PSpectrumData = TSpectrumData*;

using TMMVISPlugInDataEvent = TDelegate<void(TObject* Sender, PWaveFormData lpWaveData, PSpectrumData lpSpectrumData)>;

// The thread's commands and the notices to the main thread.
inline constexpr UINT MM_VIS_WAKEUP = 1124;
inline constexpr UINT MM_VIS_SELECT = 1125;
inline constexpr UINT MM_VIS_OPEN = 1126;
inline constexpr UINT MM_VIS_FREE = 1127;
inline constexpr UINT MM_VIS_ACTIVATE = 1128;
inline constexpr UINT MM_VIS_QUIT = 1129;
inline constexpr UINT MM_VIS_ACTIVATED = 1130;
inline constexpr UINT MM_VIS_QUITTED = 1131;

class TMMVISPlugin;

class TMMPlugInThread : public TMMDSPThread {
  MM_DECLARE_CLASS(TMMPlugInThread, TMMDSPThread)
 public:
  explicit TMMPlugInThread(TMMVISPlugin* Host);

 protected:
  void Execute() override;

 private:
  TMMVISPlugin* FHost;
};

class TMMVISPlugin : public TMMDSPComponent {
  MM_DECLARE_CLASS(TMMVISPlugin, TMMDSPComponent)
  friend class TMMPlugInThread;

 public:
  explicit TMMVISPlugin(TComponent* AOwner);
  ~TMMVISPlugin() override;

  // Starts the plug-in system at the first call; true when the file is a plug-in.
  bool SelectPlugIn(const std::string& FileName);
  void OpenPlugIn();
  void FreePlugIn();
  // EMMPlugInError "Invalid Module index" without a plug-in or for an index outside
  // 0 … module count − 1.
  void SetModuleIndex(int32_t Index);
  int32_t ModuleIndex() const { return FSelected; }
  void ActivateModule();
  void QuitModule();
  bool PlugInLoaded() const;
  bool ModuleActive();
  // The thread renders now.
  void SignalData();
  // The record read by SelectPlugIn (nil when none); read it on the main thread while no
  // command runs.
  PPlugInVIS PlugIn() const { return FPlugIn; }
  std::string FileName() const { return FFileName; }

  int32_t Interval() const { return FInterval.load(); }
  void SetInterval(int32_t Value) { FInterval.store(Value); }
  bool Enabled() const { return FEnabled.load(); }
  void SetEnabled(bool Value);
  TThreadPriority Priority() const { return FPriority; }
  void SetPriority(TThreadPriority Value);
  const TMMVISPlugInDataEvent& OnData() const { return FOnData; }
  void SetOnData(const TMMVISPlugInDataEvent& Value);

  // The chain.
  void SetPWaveFormat(const WAVEFORMATEX* Format) override;
  void SetInputLink(TMMDSPComponent* Component, const std::string& PropName) override;
  void Opened() override;
  void Closed() override;
  void Started() override;
  void Stopped() override;
  void Paused() override;
  void Restarted() override;
  void BufferReady(PWaveHdr lpWaveHdr) override;

  TNotifyEvent OnOpen;
  TNotifyEvent OnClose;
  TNotifyEvent OnPlugInActivate;
  TNotifyEvent OnPlugInQuit;

 protected:
  // Leaving design takes the owner's window again as the modules' parent.
  void SetDesigning(bool Value) override;

 private:
  // The owner's window, unless designed.
  void TakeParentWindow();
  void StartPlugInSystem();
  void StopPlugInSystem();
  void WaitCommand(UINT Command);
  void PostWakeup();
  DWORD WaitInterval();
  void HandleCommand(UINT Command);
  void Render();
  void FireData(TComponent* Component);
  void WndProc(TMessage& Message);
  static void Notify(void* Data, int32_t Kind);
  PVISModule RunningModule() const;
  void EmptyHistory();

  // The owner's window, the modules' parent; read by the thread.
  std::atomic<HWND> FParentWnd{nullptr};
  HWND FUtilWnd = nullptr;
  bool FOpened = false;
  bool FStarted = false;
  bool FPaused = false;
  int32_t FSelected = 0;
  int32_t FRunning = 0;
  PPlugInVIS FPlugIn = nullptr;
  std::string FFileName;
  TFFTRealSetup* FFFT = nullptr;
  int32_t* FWindow = nullptr;
  uint8_t* FHistory = nullptr;
  int32_t FHistoryBytes = 0;
  int32_t FHistoryBlock = 0;  // the buffer size the history was made for
  int32_t FChannels = 2;
  int32_t FWavePos = 0;
  int32_t FSpectrumPos = 0;
  TWaveFormData FWaveData{};
  TSpectrumData FSpectrumData{};
  TMMPlugInThread* FThread = nullptr;
  DWORD FThreadId = 0;
  TMMCriticalSection FDataLock;
  TMMCriticalSection FRenderLock;
  HANDLE FReadyEvent = nullptr;
  HANDLE FTerminateEvent = nullptr;
  HANDLE FDoneEvent = nullptr;
  // Commands posted by callers and carried out by the thread, in order: a caller waits
  // until its own command is done, also when a command made from a handler that ran
  // during its wait took the done event.
  uint64_t FCommandsPosted = 0;
  std::atomic<uint64_t> FCommandsDone{0};
  HANDLE FDataEvent = nullptr;

  // Read by the thread when it computes its wait.
  std::atomic<int32_t> FInterval{-1};
  std::atomic<bool> FEnabled{true};
  std::atomic<bool> FHasInput{false};
  std::atomic<bool> FHasOnData{false};
  std::atomic<bool> FDestroying{false};
  TThreadPriority FPriority = tpNormal;
  TMMVISPlugInDataEvent FOnData;
};
