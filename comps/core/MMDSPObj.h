#pragma once
// The audio chain: components joined by their Input and Output links into a doubly
// linked list, along which the wave format travels toward the sink, notifications
// (opened, started, stopped, ...) are spread by the sound components that drive the
// chain, and buffers of audio are pushed downstream (BufferReady) or pulled from
// upstream (BufferLoad).
//
// The links, the format and the flags carry no lock: the component that drives a chain
// serialises its own calls. Components are made and freed on the main thread; events
// that must reach the user interface from a worker thread go through
// SynchronizeDSPCall.
#include <cstdint>
#include <string>

#include "MMObj.h"
#include "rtl/Delegate.h"
#include "winmm/MMSystem.h"

// ---------------------------------------------------------------------------------
// The chain's buffer header: the platform's wave header followed by the chain's words.
// The header and its data belong to the component that starts the transfer (the sink
// for a pull, the device for a push); the components on the way work on the data in
// place and never free it.
struct TMMWaveHdr : WAVEHDR {
  // Free for the device layer of the driving component, like WAVEHDR::reserved.
  DWORD_PTR reserved2;
  DWORD_PTR reserved3;
  // Another header carrying the same moment's audio; nil when there is none.
  TMMWaveHdr* LinkedHdr;
  // 0 or -1: the sink asks the source to wrap to its start at the end.
  int32_t LoopRequest;
  // Loops wanted; 0 means without end.
  int32_t LoopCount;
  // Counted down by the source at each wrap while LoopCount is above 0; the sink carries
  // it from buffer to buffer.
  int32_t LoopsLeft;
  // 0 or -1: the source wrapped while filling this buffer.
  int32_t Looped;
};
using PWaveHdr = TMMWaveHdr*;
// The size a device allocates for one header.
inline constexpr int32_t WaveHdrBytes = int32_t(sizeof(TMMWaveHdr));

// A component that pulls its input through a header of its own carries the loop words
// of the header it serves: into its header before the pull, and back after it.
inline void LoopFieldsToInner(TMMWaveHdr& Inner, const TMMWaveHdr& Outer) {
  Inner.LoopRequest = Outer.LoopRequest;
  Inner.LoopCount = Outer.LoopCount;
  Inner.LoopsLeft = Outer.LoopsLeft;
  Inner.Looped = Outer.Looped;
}
inline void LoopFieldsToOuter(TMMWaveHdr& Outer, const TMMWaveHdr& Inner) {
  Outer.LoopsLeft = Inner.LoopsLeft;
  Outer.Looped = Inner.Looped;
}

// How a device component handles its buffer-done notices.
enum TMMCBMode { cmWindow, cmCallback, cmThread };

class TMMDSPComponent;

using TMMBufferEvent = TDelegate<void(TObject* Sender, PWaveHdr lpWaveHdr)>;
using TMMBufferLoadEvent = TDelegate<void(TObject* Sender, PWaveHdr lpWaveHdr, bool& MoreBuffers)>;

// The byte counts of the queues that buffer a chain's audio (ring buffer, format
// converter); the equaliser sizes its engine to hold the larger of them. 65536 each
// at start.
extern int32_t QueueBufferSizes[2];

// The longest partner property name a link keeps.
inline constexpr size_t MaxLinkPropName = 20;

// ---------------------------------------------------------------------------------

class TMMCustomDSPComponent : public TMMNonVisualComponent {
  MM_DECLARE_CLASS(TMMCustomDSPComponent, TMMNonVisualComponent)
 public:
  explicit TMMCustomDSPComponent(TComponent* AOwner) : TMMNonVisualComponent(AOwner) {}
};

// A link of the chain. The descendants publish Input, Output, BufferSize and the buffer
// events where they have that side or event.
class TMMDSPComponent : public TMMCustomDSPComponent {
  MM_DECLARE_CLASS(TMMDSPComponent, TMMCustomDSPComponent)
 public:
  explicit TMMDSPComponent(TComponent* AOwner);
  // Unlinks from both neighbours and drops the format in BeforeDestruction, where the
  // descendants' overrides still run; the destructor does it again for a component
  // deleted without Free, and leaves the component list.
  ~TMMDSPComponent() override;
  void BeforeDestruction() override;

  // Pulls the input's format, or else pushes this component's format to the output;
  // nothing while loading, reading or being destroyed.
  virtual void UpdateFormat();
  // Drops a back-reference that a relink made stale.
  virtual void VerifyLink(TMMDSPComponent* Sender, bool IsInput, const std::string& PropName);
  virtual void SetInput(TMMDSPComponent* Value);
  virtual TMMDSPComponent* GetInput();
  virtual void SetOutput(TMMDSPComponent* Value);
  virtual TMMDSPComponent* GetOutput();
  // Keeps a copy of Format (stopping first when started) unless it is the one held, then
  // hands the held format to the output.
  virtual void SetPWaveFormat(const WAVEFORMATEX* Format);
  virtual WAVEFORMATEX* GetPWaveFormat();
  // The real buffer size while open, else BufferSize.
  virtual int32_t GetBufferSize();
  virtual void SetBufferSize(int32_t Value);
  // A format arriving from upstream; converters override it to derive their own.
  virtual void SetInputFormat(const WAVEFORMATEX* Format);

  // The notifications.
  virtual void Opened();
  virtual void Closed();
  virtual void Started();
  virtual void Paused();
  virtual void Restarted();
  virtual void Stopped();
  // The stream has jumped: components that hold audio or filter state drop it.
  virtual void Reset();
  // A spare notification that the sound components pass along like the others.
  virtual void ChainSpare();

  // Push: OnBufferReady, then the output's BufferReady.
  virtual void BufferReady(PWaveHdr lpWaveHdr);
  // Pull: OnBufferLoad, the input's BufferLoad, then OnBufferFilled when bytes came.
  virtual void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers);

  // Store one side of a link without any other effect (the name cut to 20 bytes).
  virtual void SetInputLink(TMMDSPComponent* Component, const std::string& PropName);
  virtual void SetOutputLink(TMMDSPComponent* Component, const std::string& PropName);
  // The type and loop tests of a link: a component can never be its own upstream.
  virtual bool CanSetInput(TComponent* Component);
  virtual bool CanSetOutput(TComponent* Component);

  TMMDSPComponent* Input() { return GetInput(); }
  TMMDSPComponent* Output() { return GetOutput(); }
  WAVEFORMATEX* PWaveFormat() { return GetPWaveFormat(); }
  int32_t BufferSize() { return GetBufferSize(); }

  bool IsOpen() const { return FOpen; }
  bool IsStarted() const { return FStarted; }
  bool IsPaused() const { return FPaused; }
  // The partner properties that point back here: "Output" for the input, "Input" for
  // the output; empty when unlinked.
  const std::string& InputPropName() const { return FInputProp; }
  const std::string& OutputPropName() const { return FOutputProp; }

  // Let a side be linked although the component publishes no property for it; set
  // around the links of private chains built in code.
  bool InputAllowed() const { return FInputAllowed; }
  void SetInputAllowed(bool Value) { FInputAllowed = Value; }
  bool OutputAllowed() const { return FOutputAllowed; }
  void SetOutputAllowed(bool Value) { FOutputAllowed = Value; }

  TMMBufferEvent OnBufferReady;
  TMMBufferLoadEvent OnBufferLoad;
  TMMBufferEvent OnBufferFilled;

 protected:
  // Sends the streamed format down the chain once loading is over.
  void Loaded() override;
  // A neighbour being removed is unlinked.
  void Notification(TComponent* AComponent, TOperation Operation) override;
  // Loading, reading or being destroyed: no format travels.
  bool Quiet() const;

  TMMDSPComponent* FInput = nullptr;
  TMMDSPComponent* FOutput = nullptr;
  WAVEFORMATEX* FPWaveFormat = nullptr;
  int32_t FBufferSize = 2048;
  int32_t FRealBufferSize = 2048;
  bool FOpen = false;
  bool FStarted = false;
  bool FPaused = false;
  bool FInputAllowed = false;
  bool FOutputAllowed = false;
  std::string FInputProp;
  std::string FOutputProp;

 private:
  void Unlink();
};

// Calls VerifyLink (Sender, IsInput, PropName) on every chain component, in the order
// in which they were made.
void BroadcastLinkChange(TMMDSPComponent* Sender, bool IsInput, const std::string& PropName);

// ---------------------------------------------------------------------------------
// Worker threads of the chain.

// A worker thread that serves a chain component (wave input, queue, plug-in, output
// device, trigger). It is made suspended and is known to SynchronizeDSPCall from its
// construction to its destruction.
class TMMDSPThread : public TMMThreadEx {
  MM_DECLARE_CLASS(TMMDSPThread, TMMThreadEx)
 public:
  explicit TMMDSPThread(TMMDSPComponent* Component);
  ~TMMDSPThread() override;

  TMMDSPComponent* Component() const { return FComponent; }

 protected:
  TMMDSPComponent* FComponent;
};

// The thread a sound component's callbacks run on (wave output and input, trigger): an
// answer event the thread sets when it is ready and again when it ends, a stop event, and
// one more event of the component's own. The start waits for the first answer, the stop
// for the last; the thread frees itself once it has answered.
class TMMCallbackThread {
 public:
  enum TExtra { exNone, exAuto, exManual };
  ~TMMCallbackThread() { Close(); }
  // Makes the events, then starts Thread (made suspended, freed by itself) and waits at
  // most Ms for its answer; false when none came.
  bool Start(TMMDSPThread* Thread, DWORD Ms, TExtra Extra);
  // Asks the thread to end and waits at most 5000 ms for its answer; then closes.
  void Stop();
  // Forgets the thread and closes the events (the owner's, or a failed thread's last act).
  void Close();
  HANDLE Answer() const { return FAnswer; }
  HANDLE StopEvent() const { return FStop; }
  HANDLE Extra() const { return FExtra; }
  TMMDSPThread* Thread() const { return FThread; }
  DWORD ThreadId() const { return FThreadId; }

 private:
  HANDLE FAnswer = nullptr;
  HANDLE FStop = nullptr;
  HANDLE FExtra = nullptr;
  TMMDSPThread* FThread = nullptr;
  DWORD FThreadId = 0;
};

using TMMDSPProc = TDelegate<void(TComponent* Component)>;

// Runs Proc(Component) on the main thread when the caller is one of the DSP threads,
// which waits until the main thread has run it; everywhere else it runs at once. The
// chain components fire their events through it.
void SynchronizeDSPCall(const TMMDSPProc& Proc, TComponent* Component);

// ---------------------------------------------------------------------------------

// The chain end that hands audio and notices to code.
class TMMDSPInterface : public TMMDSPComponent {
  MM_DECLARE_CLASS(TMMDSPInterface, TMMDSPComponent)
 public:
  explicit TMMDSPInterface(TComponent* AOwner) : TMMDSPComponent(AOwner) {}

  // Each runs the inherited operation, then fires its event, when the state allows it.
  void Opened() override;
  void Closed() override;
  void Started() override;
  void Paused() override;
  void Restarted() override;
  void Stopped() override;

  TNotifyEvent OnOpen;
  TNotifyEvent OnStart;
  TNotifyEvent OnPause;
  TNotifyEvent OnRestart;
  TNotifyEvent OnStop;
  TNotifyEvent OnClose;
};

// ---------------------------------------------------------------------------------

// The base of the components that drive a chain from a device or a thread. Its
// notifications walk the segment of the chain between it and the neighbouring sound
// components: upstream up to the previous one and downstream up to the next one.
class TMMCustomSoundComponent : public TMMDSPComponent {
  MM_DECLARE_CLASS(TMMCustomSoundComponent, TMMDSPComponent)
 public:
  explicit TMMCustomSoundComponent(TComponent* AOwner) : TMMDSPComponent(AOwner) {}

  virtual void SetNumBuffers(int32_t Value) = 0;
  virtual int32_t GetNumBuffers() = 0;
  virtual void SetDeviceID(TMMDeviceId Value) = 0;
  virtual TMMDeviceId GetDeviceID() = 0;
  virtual void SetProductName(const std::string& Value) = 0;
  virtual std::string GetProductName() = 0;
  virtual void SetCallBackMode(TMMCBMode Value) = 0;
  virtual TMMCBMode GetCallBackMode() = 0;

  // Opened, Started, Paused, Restarted, Reset, ChainSpare: from the head of the segment
  // down to the next sound component (which gets the notice too), this one skipped,
  // then this one. Opened first gives every component on the way this one's buffer size.
  void Opened() override;
  void Started() override;
  void Paused() override;
  void Restarted() override;
  void Reset() override;
  void ChainSpare() override;
  // Closed, Stopped: the next sound component downstream first, then the segment from
  // its head up to (not including) the next sound component, then this one.
  void Closed() override;
  void Stopped() override;

  // Set by Opened when another sound component lies upstream, so that this one is fed
  // by pushed buffers.
  bool UpstreamSound() const { return FUpstreamSound; }

 protected:
  bool FUpstreamSound = false;

 private:
  using TNotice = void (TMMDSPComponent::*)();
  // The start of this component's segment: the component without input, or this one
  // when another sound component lies upstream.
  TMMDSPComponent* FindHead(bool MarkUpstream);
  void WalkDown(TNotice Notice, bool Opening);
  void WalkBack(TNotice Notice);
};
