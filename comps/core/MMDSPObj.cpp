/*
 * Joins audio components into a chain by paired input and output pointers and moves formats, state
 * notices and buffers along it. Linking stores both halves of a pair, and cutting or replacing a
 * link is first broadcast to all living components so that a former partner lets go. A format set
 * on one component is copied there and handed to its output, and so on to the end. Sound
 * components spread state notices by walking their stretch of the chain; a notice reaching the
 * next sound component starts that one's own walk. A second, locked list of worker threads lets
 * event calls be moved to the main thread.
 */
#include "MMDSPObj.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "MMUtils.h"
#include "MMWavFmt.h"
#include "rtl/TypInfo.h"

int32_t QueueBufferSizes[2] = {65536, 65536};

MM_IMPLEMENT_CLASS(TMMCustomDSPComponent)
MM_IMPLEMENT_CLASS(TMMDSPComponent)
MM_IMPLEMENT_CLASS_PUBLISHED(TMMDSPInterface, P) {
  // The two names matter beyond publishing: links store "Input" and "Output" as text and look the
  // property up by it, so under another name CanSetInput, CanSetOutput and the stale-link test
  // would no longer find it.
  P.Object("Input", &TMMDSPInterface::GetInput, &TMMDSPInterface::SetInput);
  P.Object("Output", &TMMDSPInterface::GetOutput, &TMMDSPInterface::SetOutput);
}
MM_IMPLEMENT_CLASS(TMMCustomSoundComponent)
MM_IMPLEMENT_CLASS(TMMDSPThread)

namespace {

// Every chain component, in the order of construction. Made by the first and freed
// when the last leaves; used on the main thread only.
std::vector<TMMDSPComponent*>* ComponentList = nullptr;

void JoinList(TMMDSPComponent* Component) {
  if (!ComponentList) ComponentList = new std::vector<TMMDSPComponent*>;
  ComponentList->push_back(Component);
}

// Erasing in place keeps the others in construction order, the order in which BroadcastLinkChange
// calls them.
void LeaveList(TMMDSPComponent* Component) {
  if (!ComponentList) return;
  auto It = std::find(ComponentList->begin(), ComponentList->end(), Component);
  if (It != ComponentList->end()) ComponentList->erase(It);
  if (ComponentList->empty()) {
    delete ComponentList;
    ComponentList = nullptr;
  }
}

// At most MaxLinkPropName bytes, never cutting a character in two.
std::string CutPropName(const std::string& Name) {
  if (Name.size() <= MaxLinkPropName) return Name;
  // Name[Length] is the first byte to be dropped. While it is a UTF-8 continuation byte the cut
  // moves back: with a two-byte character at bytes 19 and 20, Name[20] is a continuation, Name[19]
  // is its lead byte, and 19 bytes are kept.
  size_t Length = MaxLinkPropName;
  while (Length > 0 && (uint8_t(Name[Length]) & 0xC0) == 0x80) --Length;
  return Name.substr(0, Length);
}

// Whether Other publishes an object property PropName that points to Target.
bool PropertyPointsTo(TMMDSPComponent* Other, const std::string& PropName, TMMDSPComponent* Target) {
  // The value is read live from the other component, so the answer is right only while that side
  // of the link is still set. This is why the setters broadcast before they clear anything.
  PPropInfo Info = GetPropInfo(Other, PropName);
  if (!Info || Info->Kind != tkClass || !Info->GetObj) return false;
  return GetObjectProp(Other, Info) == Target;
}

bool IsSound(TMMDSPComponent* Component) { return dynamic_cast<TMMCustomSoundComponent*>(Component) != nullptr; }

// Every DSP thread. Threads are made and freed on the main thread, but the list is
// searched from the threads themselves, so it has a lock.
std::mutex ThreadListLock;
std::vector<TMMDSPThread*>* ThreadList = nullptr;

}  // namespace

void BroadcastLinkChange(TMMDSPComponent* Sender, bool IsInput, const std::string& PropName) {
  if (!ComponentList) return;
  // By index: a component may leave or join the list while it is told.
  for (size_t I = 0; ComponentList && I < ComponentList->size(); ++I)
    (*ComponentList)[I]->VerifyLink(Sender, IsInput, PropName);
}

// ---------------------------------------------------------------------------------
// TMMDSPComponent

TMMDSPComponent::TMMDSPComponent(TComponent* AOwner) : TMMCustomDSPComponent(AOwner) { JoinList(this); }

void TMMDSPComponent::Unlink() {
  // The links go before the format. With FOutput already cleared, the null format set last has no
  // neighbour to travel to; the old output got its own null format from SetOutput.
  SetInput(nullptr);
  SetOutput(nullptr);
  SetPWaveFormat(nullptr);
  // The partners' link test looks for this component's published property: a side
  // linked while allowed without one, a stale link left by a relink of such a side, or
  // a component deleted without Free (its class already gone) escapes it. Nothing may
  // keep pointing at a freed component.
  if (!ComponentList) return;
  for (TMMDSPComponent* Other : *ComponentList) {
    if (Other->FInput == this) Other->SetInputLink(nullptr, "");
    if (Other->FOutput == this) Other->SetOutputLink(nullptr, "");
  }
}

void TMMDSPComponent::BeforeDestruction() {
  inherited::BeforeDestruction();
  Unlink();
}

TMMDSPComponent::~TMMDSPComponent() {
  Destroying();
  Unlink();
  GlobalBlockFree(FPWaveFormat);
  LeaveList(this);
}

bool TMMDSPComponent::Quiet() const {
  const TComponentState State = ComponentState();
  return State.Contains(csLoading) || State.Contains(csReading) || State.Contains(csDestroying);
}

void TMMDSPComponent::Loaded() {
  inherited::Loaded();
  // Passing the held pointer itself skips the copy in SetPWaveFormat and leaves only the hand-over
  // to the output, which was suppressed while loading.
  SetPWaveFormat(FPWaveFormat);
}

void TMMDSPComponent::Notification(TComponent* AComponent, TOperation Operation) {
  inherited::Notification(AComponent, Operation);
  if (Operation != opRemove || !AComponent) return;
  if (AComponent == static_cast<TComponent*>(FInput)) SetInput(nullptr);
  if (AComponent == static_cast<TComponent*>(FOutput)) SetOutput(nullptr);
}

void TMMDSPComponent::UpdateFormat() {
  if (Quiet()) return;
  // With an input one call is enough, because SetInputFormat stores the format and also passes it
  // on. Only a component without input has to push what it holds.
  if (FInput)
    SetInputFormat(FInput->GetPWaveFormat());
  else if (FOutput)
    FOutput->SetInputFormat(GetPWaveFormat());
}

// IsInput names the receiver's side, not the sender's: a component that cuts its output sends
// true, since it is the input of its partner. The link is dropped only if sender, property name
// and the sender's live property all agree.
void TMMDSPComponent::VerifyLink(TMMDSPComponent* Sender, bool IsInput, const std::string& PropName) {
  if (IsInput) {
    if (Sender && Sender == FInput && FInputProp == PropName && PropertyPointsTo(Sender, PropName, this))
      SetInputLink(nullptr, "");
  } else {
    if (Sender && Sender == FOutput && FOutputProp == PropName && PropertyPointsTo(Sender, PropName, this))
      SetOutputLink(nullptr, "");
  }
}

void TMMDSPComponent::SetInput(TMMDSPComponent* Value) {
  // A refused partner leaves the present link untouched and is not reported. Null skips the test,
  // so unlinking is always possible.
  if (Value == FInput || (Value && !CanSetInput(Value))) return;
  Stopped();
  if (FInput) {
    // Must come before SetInputLink: the old partner checks that this Input still points to it
    // before it clears its own output.
    BroadcastLinkChange(this, false, "Input");
    SetInputLink(nullptr, "");
    // The format came from the lost input, so this component drops it too, and the null travels on
    // through its output.
    SetInputFormat(nullptr);
  }
  if (!Value) return;
  // Frees Value from the component it fed until now. If A feeds B and C takes A as input, B finds
  // A as its input and A's Output still pointing to B, and clears its side before A is pointed at
  // C.
  BroadcastLinkChange(Value, true, "Output");
  SetInputLink(Value, "Output");
  // The partner's half is stored directly. Going through its SetOutput would start a second round
  // of stopping, broadcasting and linking.
  Value->SetOutputLink(this, "Input");
  UpdateFormat();
}

TMMDSPComponent* TMMDSPComponent::GetInput() { return FInput; }

void TMMDSPComponent::SetOutput(TMMDSPComponent* Value) {
  if (Value == FOutput || (Value && !CanSetOutput(Value))) return;
  Stopped();
  if (TMMDSPComponent* Old = FOutput) {
    BroadcastLinkChange(this, true, "Output");
    // Only the old output loses its format; this component keeps its own. The call needs the saved
    // pointer, since the broadcast has cut the back link but no format has travelled yet.
    Old->SetInputFormat(nullptr);
    SetOutputLink(nullptr, "");
  }
  if (!Value) return;
  BroadcastLinkChange(Value, false, "Input");
  SetOutputLink(Value, "Input");
  Value->SetInputLink(this, "Output");
  UpdateFormat();
}

TMMDSPComponent* TMMDSPComponent::GetOutput() { return FOutput; }

void TMMDSPComponent::SetPWaveFormat(const WAVEFORMATEX* Format) {
  // Pointers are compared, not contents: an equal format at another address still stops a started
  // component and is copied again.
  if (Format != FPWaveFormat) {
    if (FStarted) Stopped();
    // Copy before freeing: the new format may be read from anywhere, also from a
    // neighbour that the stop above touched.
    WAVEFORMATEX* Copy = WaveFormatCopy(Format);
    GlobalBlockFree(FPWaveFormat);
    FPWaveFormat = Copy;
  }
  // Runs even when nothing was replaced, so setting the held format again refreshes everything
  // downstream. The chain of calls ends at the component without output.
  if (!Quiet() && FOutput) FOutput->SetInputFormat(FPWaveFormat);
}

WAVEFORMATEX* TMMDSPComponent::GetPWaveFormat() { return FPWaveFormat; }

int32_t TMMDSPComponent::GetBufferSize() { return FOpen ? FRealBufferSize : FBufferSize; }

void TMMDSPComponent::SetBufferSize(int32_t Value) {
  // While open, a new size does not show in GetBufferSize, which returns the real size; that is
  // worked out again at the next Opened.
  if (Value == FBufferSize) return;
  if (FStarted) Stopped();
  FBufferSize = Value;
}

void TMMDSPComponent::SetInputFormat(const WAVEFORMATEX* Format) { SetPWaveFormat(Format); }

void TMMDSPComponent::Opened() {
  if (FOpen) return;
  // A format without block alignment counts as none: the size cannot be rounded to it.
  const int32_t Align = FPWaveFormat ? int32_t(FPWaveFormat->nBlockAlign) : 0;
  // Rounds down to whole sample blocks, but never to zero: 2048 bytes with an alignment of 6 give
  // 341 * 6 = 2046, and with an alignment of 4096 the division gives 0, so one block of 4096 is
  // used.
  if (Align > 0)
    FRealBufferSize = std::max(FBufferSize / Align * Align, Align);
  else
    FRealBufferSize = FBufferSize;
  FOpen = true;
  FStarted = false;
  FPaused = false;
}

// The started and paused flags stay as they are; the next Opened clears them.
void TMMDSPComponent::Closed() { FOpen = false; }

void TMMDSPComponent::Started() {
  if (FOpen && !FStarted) FStarted = true;
}

void TMMDSPComponent::Paused() { FPaused = true; }

void TMMDSPComponent::Restarted() { FPaused = false; }

void TMMDSPComponent::Stopped() {
  if (!FStarted) return;
  FStarted = false;
  FPaused = false;
}

// The stream jumped: a plain component holds no audio to drop.
void TMMDSPComponent::Reset() {}

// A spare notice passed along the chain; no component acts on it.
void TMMDSPComponent::ChainSpare() {}

void TMMDSPComponent::BufferReady(PWaveHdr lpWaveHdr) {
  if (OnBufferReady) OnBufferReady(this, lpWaveHdr);
  if (FOutput) FOutput->BufferReady(lpWaveHdr);
}

void TMMDSPComponent::BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) {
  if (OnBufferLoad) OnBufferLoad(this, lpWaveHdr, MoreBuffers);
  // The pull recurses to the source before anything is reported as filled, so OnBufferFilled fires
  // on the way back, from the source's side toward the sink, and each handler sees the data as its
  // upstream left it.
  if (FInput) FInput->BufferLoad(lpWaveHdr, MoreBuffers);
  // The count is read as signed: a source reports "nothing" as 0 or less.
  if (OnBufferFilled && int32_t(lpWaveHdr->dwBytesRecorded) > 0) OnBufferFilled(this, lpWaveHdr);
}

void TMMDSPComponent::SetInputLink(TMMDSPComponent* Component, const std::string& PropName) {
  FInput = Component;
  FInputProp = CutPropName(PropName);
}

void TMMDSPComponent::SetOutputLink(TMMDSPComponent* Component, const std::string& PropName) {
  FOutput = Component;
  FOutputProp = CutPropName(PropName);
}

bool TMMDSPComponent::CanSetInput(TComponent* Component) {
  auto* Other = dynamic_cast<TMMDSPComponent*>(Component);
  if (!Other || Other == this) return false;
  if (!IsPublishedProp(Other, "Output") && !Other->FOutputAllowed) return false;
  // Asks every component downstream in turn, each refusing itself. In a chain A, B, C, giving A
  // the input C passes A and B and fails at C, which prevents a ring that the walks along the
  // links would never leave.
  return FOutput ? FOutput->CanSetInput(Other) : true;
}

bool TMMDSPComponent::CanSetOutput(TComponent* Component) {
  auto* Other = dynamic_cast<TMMDSPComponent*>(Component);
  if (!Other || Other == this) return false;
  if (!IsPublishedProp(Other, "Input") && !Other->FInputAllowed) return false;
  return FInput ? FInput->CanSetOutput(Other) : true;
}

// ---------------------------------------------------------------------------------
// TMMDSPInterface

void TMMDSPInterface::Opened() {
  // The base class makes the same test but returns silently, so without this one a repeated notice
  // would fire OnOpen again.
  if (FOpen) return;
  inherited::Opened();
  if (OnOpen) OnOpen(this);
}

void TMMDSPInterface::Closed() {
  if (!FOpen) return;
  inherited::Closed();
  if (OnClose) OnClose(this);
}

void TMMDSPInterface::Started() {
  if (!FOpen || FStarted) return;
  inherited::Started();
  if (OnStart) OnStart(this);
}

void TMMDSPInterface::Paused() {
  if (!FStarted) return;
  inherited::Paused();
  if (OnPause) OnPause(this);
}

void TMMDSPInterface::Restarted() {
  if (!FStarted) return;
  inherited::Restarted();
  if (OnRestart) OnRestart(this);
}

void TMMDSPInterface::Stopped() {
  if (!FStarted) return;
  inherited::Stopped();
  if (OnStop) OnStop(this);
}

// ---------------------------------------------------------------------------------
// TMMCustomSoundComponent

TMMDSPComponent* TMMCustomSoundComponent::FindHead(bool MarkUpstream) {
  // With another sound component upstream the walk starts at this one, as the stretch between them
  // belongs to the other's walk. In S1, E, S2, F, where S1 and S2 are sound components, S1
  // notifies E and S2, while S2 notifies only F.
  TMMDSPComponent* Head = this;
  while (TMMDSPComponent* In = Head->GetInput()) {
    if (In != this && IsSound(In)) {
      if (MarkUpstream) FUpstreamSound = true;
      return this;
    }
    Head = In;
  }
  return Head;
}

void TMMCustomSoundComponent::WalkDown(TNotice Notice, bool Opening) {
  TMMDSPComponent* C = FindHead(Opening);
  bool PastSelf = false;
  while (C) {
    if (C == this) {
      PastSelf = true;
    } else {
      // Before this one, the head search guarantees no sound component.
      if (Opening) C->SetBufferSize(GetBufferSize());
      (C->*Notice)();
      // The next sound component gets the notice and then ends the walk: its own override carries
      // the notice further, and going on here would deliver it twice.
      if (PastSelf && IsSound(C)) break;
    }
    C = C->GetOutput();
  }
}

void TMMCustomSoundComponent::WalkBack(TNotice Notice) {
  // The next sound component runs its own WalkBack first, so in a chain of several the one
  // farthest downstream is finished before those that feed it.
  for (TMMDSPComponent* C = GetOutput(); C; C = C->GetOutput())
    if (IsSound(C)) {
      (C->*Notice)();
      break;
    }
  for (TMMDSPComponent* C = FindHead(false); C; C = C->GetOutput()) {
    if (C == this) continue;
    if (IsSound(C)) break;
    (C->*Notice)();
  }
}

void TMMCustomSoundComponent::Opened() {
  // FindHead only ever sets this flag, so an answer from an earlier opening has to be cleared
  // before the walk.
  FUpstreamSound = false;
  WalkDown(&TMMDSPComponent::Opened, true);
  // Opening itself last means that on a first opening the walk hands out the unrounded
  // FBufferSize, and each component rounds it to its own format.
  TMMDSPComponent::Opened();
}

void TMMCustomSoundComponent::Started() {
  WalkDown(&TMMDSPComponent::Started, false);
  TMMDSPComponent::Started();
}

void TMMCustomSoundComponent::Paused() {
  WalkDown(&TMMDSPComponent::Paused, false);
  TMMDSPComponent::Paused();
}

void TMMCustomSoundComponent::Restarted() {
  WalkDown(&TMMDSPComponent::Restarted, false);
  TMMDSPComponent::Restarted();
}

void TMMCustomSoundComponent::Reset() {
  WalkDown(&TMMDSPComponent::Reset, false);
  TMMDSPComponent::Reset();
}

void TMMCustomSoundComponent::ChainSpare() {
  WalkDown(&TMMDSPComponent::ChainSpare, false);
  TMMDSPComponent::ChainSpare();
}

void TMMCustomSoundComponent::Closed() {
  WalkBack(&TMMDSPComponent::Closed);
  TMMDSPComponent::Closed();
}

void TMMCustomSoundComponent::Stopped() {
  WalkBack(&TMMDSPComponent::Stopped);
  TMMDSPComponent::Stopped();
}

// ---------------------------------------------------------------------------------
// TMMDSPThread

bool TMMCallbackThread::Start(TMMDSPThread* Thread, DWORD Ms, TExtra Extra) {
  // Auto-reset, because the event serves twice: the wait in Start consumes the ready answer, so
  // the wait in Stop can only be met by the closing one.
  FAnswer = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  FStop = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  if (Extra != exNone) FExtra = CreateEvent(nullptr, Extra == exManual, FALSE, nullptr);
  FThread = Thread;
  // Set up while the thread is still suspended. Once resumed it may end and free itself, so its id
  // is read and kept beforehand.
  FThread->SetFreeOnTerminate(true);
  FThreadId = FThread->ThreadID();
  FThread->Resume();
  return WaitForSingleObject(FAnswer, Ms) == WAIT_OBJECT_0;
}

void TMMCallbackThread::Stop() {
  // FStop is null before Start and after Close, so a further Stop signals and waits for nothing.
  if (FStop) {
    SetEvent(FStop);
    WaitForSingleObject(FAnswer, 5000);
  }
  Close();
}

void TMMCallbackThread::Close() {
  FThread = nullptr;
  for (HANDLE* E : {&FAnswer, &FStop, &FExtra})
    if (*E) {
      // Each handle is cleared as it is closed, which lets the destructor call Close again after
      // Stop.
      CloseHandle(*E);
      *E = nullptr;
    }
}

TMMDSPThread::TMMDSPThread(TMMDSPComponent* Component) : TMMThreadEx(true), FComponent(Component) {
  // The thread enters the list before it can run, so its very first event call already finds it
  // there.
  std::lock_guard<std::mutex> Guard(ThreadListLock);
  if (!ThreadList) ThreadList = new std::vector<TMMDSPThread*>;
  ThreadList->push_back(this);
}

TMMDSPThread::~TMMDSPThread() {
  std::lock_guard<std::mutex> Guard(ThreadListLock);
  if (!ThreadList) return;
  auto It = std::find(ThreadList->begin(), ThreadList->end(), this);
  if (It != ThreadList->end()) ThreadList->erase(It);
  if (ThreadList->empty()) {
    delete ThreadList;
    ThreadList = nullptr;
  }
}

void SynchronizeDSPCall(const TMMDSPProc& Proc, TComponent* Component) {
  if (!Proc) return;
  TMMDSPThread* Thread = nullptr;
  const DWORD Current = GetCurrentThreadId();
  if (Current != MainThreadID) {
    // The lock covers only the search. Held across Synchronize it would deadlock as soon as the
    // main thread, running Proc, made or freed a DSP thread.
    std::lock_guard<std::mutex> Guard(ThreadListLock);
    if (ThreadList)
      for (TMMDSPThread* T : *ThreadList)
        if (T->ThreadID() == Current) {
          Thread = T;
          break;
        }
  }
  // The thread found is the caller itself, so it outlives the call.
  if (Thread)
    Thread->Synchronize([&Proc, Component] { Proc(Component); });
  else
    Proc(Component);
}
