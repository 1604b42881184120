// The audio chain: links with format propagation, the loop and type tests, the real
// buffer size, push and pull, the interface's events and the sound components' chain
// walks, shown by a log of the calls every component receives.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/MMDSPObj.h"
#include "wave/MMPCMSup.h"

namespace {

std::vector<std::string> Log;

// Logs every notification it receives; publishes nothing.
class TLogBase : public TMMDSPComponent {
  MM_DECLARE_CLASS(TLogBase, TMMDSPComponent)
 public:
  explicit TLogBase(TComponent* AOwner) : TMMDSPComponent(AOwner) {}
  void Opened() override {
    Note("Opened");
    inherited::Opened();
  }
  void Closed() override {
    Note("Closed");
    inherited::Closed();
  }
  void Started() override {
    Note("Started");
    inherited::Started();
  }
  void Paused() override {
    Note("Paused");
    inherited::Paused();
  }
  void Restarted() override {
    Note("Restarted");
    inherited::Restarted();
  }
  void Stopped() override {
    Note("Stopped");
    inherited::Stopped();
  }
  void Reset() override {
    Note("Reset");
    inherited::Reset();
  }
  void ChainSpare() override {
    Note("ChainSpare");
    inherited::ChainSpare();
  }
  void BeginLoading() { FComponentState.Include(csLoading); }
  void EndLoading() { Loaded(); }

 private:
  void Note(const char* What) { Log.push_back(Name() + "." + What); }
};

// A processor with both sides published.
class TLogDSP : public TLogBase {
  MM_DECLARE_CLASS(TLogDSP, TLogBase)
 public:
  explicit TLogDSP(TComponent* AOwner) : TLogBase(AOwner) {}
};

// Publishes only its output (a file reader) or only its input (a writer).
class TLogSource : public TLogBase {
  MM_DECLARE_CLASS(TLogSource, TLogBase)
 public:
  explicit TLogSource(TComponent* AOwner) : TLogBase(AOwner) {}
  // Fills the header with a counting pattern while bytes are left.
  void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override {
    const uint32_t n = std::min(lpWaveHdr->dwBufferLength, Left);
    for (uint32_t i = 0; i < n; ++i) lpWaveHdr->lpData[i] = char(i);
    lpWaveHdr->dwBytesRecorded = n;
    Left -= n;
    MoreBuffers = Left > 0;
    Log.push_back(Name() + ".Load");
  }
  uint32_t Left = 0;
};
class TLogSink : public TLogBase {
  MM_DECLARE_CLASS(TLogSink, TLogBase)
 public:
  explicit TLogSink(TComponent* AOwner) : TLogBase(AOwner) {}
};

// A sound component: logs when its notification begins and when it has run.
class TLogSound : public TMMCustomSoundComponent {
  MM_DECLARE_CLASS(TLogSound, TMMCustomSoundComponent)
 public:
  explicit TLogSound(TComponent* AOwner) : TMMCustomSoundComponent(AOwner) {}
  void SetNumBuffers(int32_t) override {}
  int32_t GetNumBuffers() override { return 0; }
  void SetDeviceID(TMMDeviceId) override {}
  TMMDeviceId GetDeviceID() override { return 0; }
  void SetProductName(const std::string&) override {}
  std::string GetProductName() override { return {}; }
  void SetCallBackMode(TMMCBMode) override {}
  TMMCBMode GetCallBackMode() override { return cmWindow; }
  void Opened() override {
    Enter("Opened");
    inherited::Opened();
    Leave();
  }
  void Closed() override {
    Enter("Closed");
    inherited::Closed();
    Leave();
  }
  void Started() override {
    Enter("Started");
    inherited::Started();
    Leave();
  }
  void Paused() override {
    Enter("Paused");
    inherited::Paused();
    Leave();
  }
  void Restarted() override {
    Enter("Restarted");
    inherited::Restarted();
    Leave();
  }
  void Stopped() override {
    Enter("Stopped");
    inherited::Stopped();
    Leave();
  }
  void Reset() override {
    Enter("Reset");
    inherited::Reset();
    Leave();
  }
  void ChainSpare() override {
    Enter("ChainSpare");
    inherited::ChainSpare();
    Leave();
  }

 private:
  void Enter(const char* What) { Log.push_back(Name() + "." + What + " {"); }
  void Leave() { Log.push_back("} " + Name()); }
};

}  // namespace

MM_IMPLEMENT_CLASS(TLogBase)
MM_IMPLEMENT_CLASS_PUBLISHED(TLogDSP, P) {
  P.Object("Input", &TLogDSP::GetInput, &TLogDSP::SetInput);
  P.Object("Output", &TLogDSP::GetOutput, &TLogDSP::SetOutput);
}
MM_IMPLEMENT_CLASS_PUBLISHED(TLogSource, P) { P.Object("Output", &TLogSource::GetOutput, &TLogSource::SetOutput); }
MM_IMPLEMENT_CLASS_PUBLISHED(TLogSink, P) { P.Object("Input", &TLogSink::GetInput, &TLogSink::SetInput); }
MM_IMPLEMENT_CLASS_PUBLISHED(TLogSound, P) {
  P.Object("Input", &TLogSound::GetInput, &TLogSound::SetInput);
  P.Object("Output", &TLogSound::GetOutput, &TLogSound::SetOutput);
}

namespace {

using Lines = std::vector<std::string>;

// Receives the buffer events and the interface's notify events.
struct TRecorder {
  Lines Events;
  static std::string NameOf(TObject* Sender) { return static_cast<TComponent*>(Sender)->Name(); }
  void Ready(TObject* Sender, PWaveHdr) { Events.push_back(NameOf(Sender) + ".Ready"); }
  void Load(TObject* Sender, PWaveHdr, bool&) { Events.push_back(NameOf(Sender) + ".Load"); }
  void Filled(TObject* Sender, PWaveHdr h) {
    Events.push_back(NameOf(Sender) + ".Filled " + std::to_string(h->dwBytesRecorded));
  }
  void Open(TObject*) { Events.push_back("open"); }
  void Start(TObject*) { Events.push_back("start"); }
  void Pause(TObject*) { Events.push_back("pause"); }
  void Restart(TObject*) { Events.push_back("restart"); }
  void Stop(TObject*) { Events.push_back("stop"); }
  void Close(TObject*) { Events.push_back("close"); }
};

class DSPChain : public testing::Test {
 protected:
  void SetUp() override { Log.clear(); }

  template <class T>
  T* Make(const char* Name) {
    T* C = new T(&Owner);
    C->SetName(Name);
    return C;
  }
  // The log since the last call.
  static Lines Take() {
    Lines L;
    L.swap(Log);
    return L;
  }
  static WAVEFORMATEX Pcm(int Bits, int Channels, int Rate) {
    WAVEFORMATEX F{};
    PcmMakeFormat(&F, Bits, Channels, Rate);
    return F;
  }
  static bool SameFormat(WAVEFORMATEX* A, const WAVEFORMATEX& B) { return A && std::memcmp(A, &B, sizeof(B)) == 0; }

  TComponent Owner{nullptr};
};

TEST_F(DSPChain, LinkingBothWaysCarriesTheFormat) {
  auto* A = Make<TLogDSP>("A");
  auto* B = Make<TLogDSP>("B");
  auto* C = Make<TLogDSP>("C");
  auto* D = Make<TLogDSP>("D");
  const WAVEFORMATEX fa = Pcm(16, 2, 44100), fd = Pcm(8, 1, 22050);
  A->SetPWaveFormat(&fa);
  D->SetPWaveFormat(&fd);

  A->SetOutput(B);
  EXPECT_EQ(B->Input(), A);
  EXPECT_EQ(A->OutputPropName(), "Input");
  EXPECT_EQ(B->InputPropName(), "Output");
  EXPECT_TRUE(SameFormat(B->PWaveFormat(), fa));
  EXPECT_NE(B->PWaveFormat(), A->PWaveFormat());  // each keeps its own copy

  // The format runs down the whole chain, whichever side makes the link.
  C->SetInput(B);
  EXPECT_EQ(B->Output(), C);
  EXPECT_TRUE(SameFormat(C->PWaveFormat(), fa));

  // A relink drops the stale back-reference and brings the new input's format.
  B->SetInput(D);
  EXPECT_EQ(A->Output(), nullptr);
  EXPECT_EQ(A->OutputPropName(), "");
  EXPECT_EQ(D->Output(), B);
  EXPECT_TRUE(SameFormat(B->PWaveFormat(), fd));
  EXPECT_TRUE(SameFormat(C->PWaveFormat(), fd));

  // Taking D's output away from B to A: B, D's former output, drops its input.
  A->SetInput(D);
  EXPECT_EQ(B->Input(), nullptr);
  EXPECT_EQ(D->Output(), A);
  EXPECT_EQ(A->Input(), D);

  // Unlinking the input of the second component leaves it and the rest without format.
  D->SetOutput(B);
  ASSERT_EQ(B->Input(), D);
  ASSERT_NE(C->PWaveFormat(), nullptr);
  B->SetInput(nullptr);
  EXPECT_EQ(D->Output(), nullptr);
  EXPECT_EQ(B->PWaveFormat(), nullptr);
  EXPECT_EQ(C->PWaveFormat(), nullptr);
  EXPECT_TRUE(SameFormat(D->PWaveFormat(), fd));
}

TEST_F(DSPChain, LoopsAndWrongSidesAreRefused) {
  auto* A = Make<TLogDSP>("A");
  auto* B = Make<TLogDSP>("B");
  auto* C = Make<TLogDSP>("C");
  A->SetOutput(B);
  B->SetOutput(C);
  C->SetOutput(A);  // A is upstream of C
  EXPECT_EQ(C->Output(), nullptr);
  EXPECT_EQ(A->Input(), nullptr);
  A->SetInput(C);
  EXPECT_EQ(A->Input(), nullptr);
  A->SetInput(A);
  A->SetOutput(A);
  EXPECT_EQ(A->Input(), nullptr);
  EXPECT_EQ(A->Output(), B);
  TComponent Plain(nullptr);
  EXPECT_FALSE(A->CanSetInput(&Plain));
  EXPECT_FALSE(A->CanSetOutput(nullptr));

  // A side that the partner does not publish links only while it is allowed.
  auto* Src = Make<TLogSource>("Src");
  auto* Snk = Make<TLogSink>("Snk");
  C->SetOutput(Src);
  EXPECT_EQ(C->Output(), nullptr);
  Src->SetInputAllowed(true);
  C->SetOutput(Src);
  EXPECT_EQ(C->Output(), Src);
  EXPECT_EQ(Src->Input(), C);
  Src->SetInputAllowed(false);
  Snk->SetOutput(A);  // the partner's test is on A, which publishes Input
  EXPECT_EQ(A->Input(), Snk);
  A->SetInput(nullptr);
  A->SetInput(Snk);  // Snk publishes no Output
  EXPECT_EQ(A->Input(), nullptr);
}

TEST_F(DSPChain, PartnerNamesAreCutTo20Bytes) {
  auto* A = Make<TLogDSP>("A");
  A->SetInputLink(nullptr, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  EXPECT_EQ(A->InputPropName(), "ABCDEFGHIJKLMNOPQRST");
  // A character that would straddle the cut is left out whole.
  A->SetOutputLink(nullptr, std::string(19, 'x') + "\xC3\xA4yz");
  EXPECT_EQ(A->OutputPropName(), std::string(19, 'x'));
}

TEST_F(DSPChain, RemovedAndFreedComponentsUnlinkBothSides) {
  auto* A = Make<TLogDSP>("A");
  auto* B = Make<TLogDSP>("B");
  auto* C = Make<TLogDSP>("C");
  const WAVEFORMATEX f = Pcm(16, 2, 48000);
  A->SetPWaveFormat(&f);
  A->SetOutput(B);
  B->SetOutput(C);
  Owner.RemoveComponent(B);  // its neighbours hear of it through the owner
  EXPECT_EQ(A->Output(), nullptr);
  EXPECT_EQ(C->Input(), nullptr);
  EXPECT_EQ(C->PWaveFormat(), nullptr);
  EXPECT_EQ(B->Input(), nullptr);
  EXPECT_EQ(B->Output(), nullptr);
  B->Free();

  // Without an owner in common, freeing still leaves no neighbour pointing at it.
  TObjectPtr<TLogDSP> Lone(new TLogDSP(nullptr));
  A->SetOutput(Lone.get());
  Lone->SetOutput(C);
  ASSERT_TRUE(SameFormat(C->PWaveFormat(), f));
  Lone.reset();
  EXPECT_EQ(A->Output(), nullptr);
  EXPECT_EQ(C->Input(), nullptr);
  EXPECT_EQ(C->PWaveFormat(), nullptr);
  // And a component deleted without Free does the same.
  auto* Raw = new TLogDSP(nullptr);
  A->SetOutput(Raw);
  delete Raw;
  EXPECT_EQ(A->Output(), nullptr);
}

TEST_F(DSPChain, FormatsStopStartedComponentsAndWaitForLoading) {
  auto* A = Make<TLogDSP>("A");
  auto* B = Make<TLogDSP>("B");
  A->SetOutput(B);
  const WAVEFORMATEX f1 = Pcm(16, 2, 44100), f2 = Pcm(16, 1, 44100);
  A->SetPWaveFormat(&f1);
  B->Opened();
  B->Started();
  Take();
  A->SetPWaveFormat(&f2);
  EXPECT_EQ(Take(), (Lines{"B.Stopped"}));
  EXPECT_FALSE(B->IsStarted());
  EXPECT_TRUE(SameFormat(B->PWaveFormat(), f2));

  // A relink stops the component being relinked; so does a new buffer size.
  B->Started();
  auto* C = Make<TLogDSP>("C");
  B->SetOutput(C);
  EXPECT_FALSE(B->IsStarted());
  B->Started();
  B->SetBufferSize(1000);
  EXPECT_FALSE(B->IsStarted());
  B->SetBufferSize(1000);  // no change, no stop
  Take();

  // While loading nothing travels; Loaded sends the held format down.
  A->BeginLoading();
  A->SetPWaveFormat(&f1);
  EXPECT_TRUE(SameFormat(B->PWaveFormat(), f2));
  A->EndLoading();
  EXPECT_TRUE(SameFormat(B->PWaveFormat(), f1));
  EXPECT_TRUE(SameFormat(C->PWaveFormat(), f1));
}

TEST_F(DSPChain, RealBufferSizeWhileOpen) {
  struct Case {
    int32_t size;
    int align;  // -1: no format
    int32_t real;
  } cases[] = {{2050, 4, 2048}, {2, 4, 4},        {2048, 4, 2048}, {1001, 1, 1001},
               {1001, 2, 1000}, {2050, -1, 2050}, {2050, 0, 2050}};
  for (const Case& c : cases) {
    TLogDSP A(nullptr);
    WAVEFORMATEX f = Pcm(16, 2, 44100);
    if (c.align >= 0) {
      f.nBlockAlign = WORD(c.align);
      A.SetPWaveFormat(&f);
    }
    A.SetBufferSize(c.size);
    EXPECT_EQ(A.BufferSize(), c.size);
    A.Opened();
    EXPECT_EQ(A.BufferSize(), c.real) << c.size << " / " << c.align;
    A.Closed();
    EXPECT_EQ(A.BufferSize(), c.size);
  }
}

TEST_F(DSPChain, StatesOfOneComponent) {
  TLogDSP A(nullptr);
  A.Started();  // no effect while closed
  EXPECT_FALSE(A.IsStarted());
  A.Opened();
  A.Started();
  A.Paused();
  EXPECT_TRUE(A.IsPaused());
  A.Opened();  // already open: nothing changes
  EXPECT_TRUE(A.IsStarted());
  A.Restarted();
  EXPECT_FALSE(A.IsPaused());
  A.Paused();
  A.Stopped();
  EXPECT_FALSE(A.IsStarted());
  EXPECT_FALSE(A.IsPaused());
  EXPECT_TRUE(A.IsOpen());
  A.Closed();
  EXPECT_FALSE(A.IsOpen());
}

TEST_F(DSPChain, PushAndPull) {
  auto* Src = Make<TLogSource>("Src");
  auto* Mid = Make<TLogDSP>("Mid");
  auto* Snk = Make<TLogSink>("Snk");
  Src->SetOutput(Mid);
  Mid->SetOutput(Snk);
  TRecorder R;
  Lines& Events = R.Events;
  Mid->OnBufferReady = TMMBufferEvent(&R, &TRecorder::Ready);
  Snk->OnBufferReady = TMMBufferEvent(&R, &TRecorder::Ready);
  Mid->OnBufferLoad = TMMBufferLoadEvent(&R, &TRecorder::Load);
  Mid->OnBufferFilled = TMMBufferEvent(&R, &TRecorder::Filled);

  std::vector<char> data(100);
  TMMWaveHdr h{};
  h.lpData = data.data();
  h.dwBufferLength = 64;
  Src->BufferReady(&h);
  EXPECT_EQ(Events, (Lines{"Mid.Ready", "Snk.Ready"}));
  Events.clear();

  // Pull from the sink: the event, then the input, then the filled bytes.
  Src->Left = 100;
  bool More = false;
  Snk->BufferLoad(&h, More);
  EXPECT_EQ(Events, (Lines{"Mid.Load", "Mid.Filled 64"}));
  EXPECT_TRUE(More);
  EXPECT_EQ(h.dwBytesRecorded, 64u);
  EXPECT_EQ(data[63], char(63));
  Snk->BufferLoad(&h, More);
  EXPECT_FALSE(More);
  EXPECT_EQ(h.dwBytesRecorded, 36u);
  Events.clear();
  // An empty delivery fires no filled event; a count below zero is nothing too.
  Snk->BufferLoad(&h, More);
  EXPECT_EQ(h.dwBytesRecorded, 0u);
  h.dwBytesRecorded = DWORD(-1);
  Mid->SetInput(nullptr);
  Mid->BufferLoad(&h, More);
  EXPECT_EQ(Events, (Lines{"Mid.Load", "Mid.Load"}));

  // Without input and events the header and the flag stay as they were.
  TLogDSP Bare(nullptr);
  TMMWaveHdr Before = h;
  More = true;
  Bare.BufferLoad(&h, More);
  EXPECT_TRUE(More);
  EXPECT_EQ(std::memcmp(&Before, &h, sizeof(h)), 0);
}

TEST_F(DSPChain, InterfaceFiresItsEventsOncePerChange) {
  TMMDSPInterface I(nullptr);
  TRecorder R;
  I.OnOpen = TNotifyEvent(&R, &TRecorder::Open);
  I.OnStart = TNotifyEvent(&R, &TRecorder::Start);
  I.OnPause = TNotifyEvent(&R, &TRecorder::Pause);
  I.OnRestart = TNotifyEvent(&R, &TRecorder::Restart);
  I.OnStop = TNotifyEvent(&R, &TRecorder::Stop);
  I.OnClose = TNotifyEvent(&R, &TRecorder::Close);
  I.Started();  // closed: nothing
  I.Closed();
  I.Opened();
  I.Opened();
  I.Paused();  // not started: nothing
  I.Started();
  I.Started();
  I.Paused();
  I.Restarted();
  I.Stopped();
  I.Stopped();
  I.Closed();
  EXPECT_EQ(R.Events, (Lines{"open", "start", "pause", "restart", "stop", "close"}));
  EXPECT_TRUE(IsPublishedProp(&I, "Input"));
  EXPECT_TRUE(IsPublishedProp(&I, "Output"));
}

// File -> equaliser -> output device -> connector -> interface: opening the output
// opens the other four with its buffer size; it has no sound component upstream.
TEST_F(DSPChain, OneSoundComponentDrivesTheWholeChain) {
  auto* F = Make<TLogDSP>("File");
  auto* E = Make<TLogDSP>("Eq");
  auto* O = Make<TLogSound>("Out");
  auto* C = Make<TLogDSP>("Conn");
  auto* I = Make<TLogDSP>("Intf");
  const WAVEFORMATEX f = Pcm(16, 2, 44100);
  F->SetPWaveFormat(&f);
  F->SetOutput(E);
  E->SetOutput(O);
  O->SetOutput(C);
  C->SetOutput(I);
  ASSERT_TRUE(SameFormat(I->PWaveFormat(), f));
  O->SetBufferSize(4098);
  Take();

  O->Opened();
  EXPECT_EQ(Take(), (Lines{"Out.Opened {", "File.Opened", "Eq.Opened", "Conn.Opened", "Intf.Opened", "} Out"}));
  EXPECT_FALSE(O->UpstreamSound());
  for (TMMDSPComponent* X : std::vector<TMMDSPComponent*>{F, E, O, C, I}) {
    EXPECT_TRUE(X->IsOpen()) << X->Name();
    EXPECT_EQ(X->BufferSize(), 4096) << X->Name();
  }
  O->Started();
  EXPECT_EQ(Take(), (Lines{"Out.Started {", "File.Started", "Eq.Started", "Conn.Started", "Intf.Started", "} Out"}));
  for (auto [Walk, What] : {std::pair{&TMMDSPComponent::Paused, "Paused"},
                            {&TMMDSPComponent::Restarted, "Restarted"},
                            {&TMMDSPComponent::Reset, "Reset"},
                            {&TMMDSPComponent::ChainSpare, "ChainSpare"}}) {
    (O->*Walk)();
    const std::string w = What;
    EXPECT_EQ(Take(), (Lines{"Out." + w + " {", "File." + w, "Eq." + w, "Conn." + w, "Intf." + w, "} Out"}));
  }
  O->Stopped();
  EXPECT_EQ(Take(), (Lines{"Out.Stopped {", "File.Stopped", "Eq.Stopped", "Conn.Stopped", "Intf.Stopped", "} Out"}));
  O->Closed();
  EXPECT_EQ(Take(), (Lines{"Out.Closed {", "File.Closed", "Eq.Closed", "Conn.Closed", "Intf.Closed", "} Out"}));
  EXPECT_FALSE(F->IsOpen());
  EXPECT_FALSE(I->IsOpen());
}

// Wave input -> volume -> output device -> ring buffer: each sound component drives its
// own segment; the output, fed by the input, marks itself as such. Closing and stopping
// run from the far end back.
TEST_F(DSPChain, TwoSoundComponentsShareTheChain) {
  auto* In = Make<TLogSound>("In");
  auto* V = Make<TLogDSP>("Vol");
  auto* O = Make<TLogSound>("Out");
  auto* R = Make<TLogDSP>("Ring");
  In->SetOutput(V);
  V->SetOutput(O);
  O->SetOutput(R);
  In->SetBufferSize(1024);
  Take();

  In->Opened();
  EXPECT_EQ(Take(), (Lines{"In.Opened {", "Vol.Opened", "Out.Opened {", "Ring.Opened", "} Out", "} In"}));
  EXPECT_FALSE(In->UpstreamSound());
  EXPECT_TRUE(O->UpstreamSound());
  EXPECT_EQ(V->BufferSize(), 1024);
  EXPECT_EQ(O->BufferSize(), 1024);
  EXPECT_EQ(R->BufferSize(), 1024);

  In->Started();
  EXPECT_EQ(Take(), (Lines{"In.Started {", "Vol.Started", "Out.Started {", "Ring.Started", "} Out", "} In"}));
  EXPECT_TRUE(R->IsStarted());
  In->Stopped();
  EXPECT_EQ(Take(), (Lines{"In.Stopped {", "Out.Stopped {", "Ring.Stopped", "} Out", "Vol.Stopped", "} In"}));
  In->Closed();
  EXPECT_EQ(Take(), (Lines{"In.Closed {", "Out.Closed {", "Ring.Closed", "} Out", "Vol.Closed", "} In"}));
  EXPECT_FALSE(R->IsOpen());
  EXPECT_FALSE(V->IsOpen());

  // Opened from the far end, the output touches only its own segment.
  O->Opened();
  EXPECT_EQ(Take(), (Lines{"Out.Opened {", "Ring.Opened", "} Out"}));
  EXPECT_TRUE(O->UpstreamSound());
  EXPECT_FALSE(V->IsOpen());
  // With the input unlinked, the output's segment reaches back to the volume.
  V->SetInput(nullptr);
  Take();
  O->Closed();
  O->Opened();
  EXPECT_EQ(Take(), (Lines{"Out.Closed {", "Vol.Closed", "Ring.Closed", "} Out", "Out.Opened {", "Vol.Opened",
                           "Ring.Opened", "} Out"}));
  EXPECT_FALSE(O->UpstreamSound());
}

}  // namespace
