// JACK clients of our own: the block device of the low-latency drivers, and the streams
// under the output and input devices that PortAudio lists on its JACK host. Each is one
// client with a port per port of the server it plays to or records from. Its process
// callback hands the port buffers to the block device's driver, fills them from an
// output's ring, or copies them into an input's ring; it takes no lock and allocates
// nothing (every table is made before activation).
//
// A server that stops calls the client's shutdown callback: the device is lost, and no
// cycle comes any more. Closing such a client returns at once (libjack only tears down
// its side), so a lost output is restored by closing its client and opening a new one on
// whatever server runs then.
#include <jack/jack.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>

#include "base/RealTime.h"
#include "sound/BlockDevice.h"
#include "sound/SoundPrivate.h"
#include "win/Log.h"
#include "win/Threads.h"

namespace mmsound {

namespace {

// libjack's messages on their way to the log. libjack may speak on a client's process
// thread, so a message takes one of a few fixed slots without an allocation or a lock;
// DrainJackMessages logs them in order, off the real-time threads. A message that finds
// every slot taken is counted, and the count logged.
class TMessageSlots {
 public:
  void Put(const char* Text) {
    if (!Text) return;
    const uint64_t Order = FNext.fetch_add(1, std::memory_order_relaxed);
    for (size_t I = 0; I < Count; ++I) {
      TSlot& S = FSlots[(Order + I) % Count];
      int Free = 0;
      if (!S.State.compare_exchange_strong(Free, Filling, std::memory_order_acquire)) continue;
      size_t N = 0;
      while (N < Room - 1 && Text[N]) ++N;
      // A cut text ends on a whole character.
      if (Text[N])
        while (N > 0 && (uint8_t(Text[N]) & 0xC0) == 0x80) --N;
      std::memcpy(S.Text, Text, N);
      S.Text[N] = '\0';
      S.Order = Order;
      S.State.store(Ready, std::memory_order_release);
      return;
    }
    FLost.fetch_add(1, std::memory_order_relaxed);
  }

  void Drain() {
    std::lock_guard<std::mutex> G(FDrainLock);
    std::vector<std::pair<uint64_t, std::string>> Taken;
    for (TSlot& S : FSlots)
      if (S.State.load(std::memory_order_acquire) == Ready) {
        Taken.emplace_back(S.Order, S.Text);
        S.State.store(0, std::memory_order_release);
      }
    std::sort(Taken.begin(), Taken.end());
    for (const auto& T : Taken) LogMessage("JACK: " + T.second);
    if (const uint64_t Lost = FLost.exchange(0)) LogMessage("JACK: " + std::to_string(Lost) + " messages were lost");
  }

 private:
  static constexpr size_t Count = 32;
  static constexpr size_t Room = 256;
  static constexpr int Filling = 1, Ready = 2;
  struct TSlot {
    std::atomic<int> State{0};
    uint64_t Order = 0;
    char Text[Room];
  };
  TSlot FSlots[Count];
  std::atomic<uint64_t> FNext{0};
  std::atomic<uint64_t> FLost{0};
  std::mutex FDrainLock;
};

// Made when the library loads: a first message on a process thread finds it made.
TMessageSlots Messages;

// The clients of the streams that are open: PortAudio sees them as devices of its JACK
// host, which they are not.
std::mutex StreamClientsLock;
std::vector<std::string> StreamClients;

// A port pattern (a regular expression) matching exactly the ports of one client.
std::string ClientPortsPattern(const std::string& Client) {
  std::string P = "^";
  for (char C : Client) {
    if (std::strchr("\\^$.|?*+()[]{}", C)) P += '\\';
    P += C;
  }
  return P + ":";
}

class TJackClient {
 public:
  // Runs for every cycle on the client's process thread with one buffer per port.
  using TProc = void (*)(void* Context, float* const* Buffers, int Frames);

  ~TJackClient() { Close(); }

  // Connects to the running server (never starting one) as ClientName and registers a
  // port for each of the server's audio ports that match Pattern (all when null) and
  // Flags, at most MaxPorts, named after them: an output port for each input port it
  // plays to, or with Capture an input port for each output port it records from.
  // Xruns, when given, counts the server's over- and underruns (SoundUnderrunCount counts
  // them for every client).
  bool Open(const std::string& ClientName, const char* Pattern, unsigned long Flags, bool Capture, size_t MaxPorts,
            std::atomic<uint64_t>* Xruns, std::string& Error) {
    jack_status_t Status{};
    {
      const TJackHush Quiet;
      FClient = jack_client_open(ClientName.c_str(), JackNoStartServer, &Status);
    }
    DrainJackMessages();
    if (!FClient) {
      Error = (Status & JackServerFailed) ? "no JACK server is running" : "the JACK server refused the client";
      return false;
    }
    FRate = int(jack_get_sample_rate(FClient));
    FPeriod.store(int(jack_get_buffer_size(FClient)));
    FCapture = Capture;
    const char** Ports = jack_get_ports(FClient, Pattern, JACK_DEFAULT_AUDIO_TYPE,
                                        Flags | (Capture ? JackPortIsOutput : JackPortIsInput));
    for (size_t I = 0; Ports && Ports[I] && FTargets.size() < MaxPorts; ++I) {
      FTargets.push_back(Ports[I]);
      const char* Colon = std::strchr(Ports[I], ':');
      FNames.push_back(Colon ? Colon + 1 : Ports[I]);
    }
    if (Ports) jack_free(Ports);
    FXruns = Xruns;
    jack_set_process_callback(FClient, &Process, this);
    jack_set_buffer_size_callback(FClient, &BufferSize, this);
    jack_set_thread_init_callback(FClient, &ThreadInit, this);
    jack_set_xrun_callback(FClient, &Xrun, this);
    jack_on_shutdown(FClient, &Shutdown, this);
    for (const std::string& Name : FNames) {
      jack_port_t* P = jack_port_register(FClient, Name.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                          Capture ? JackPortIsInput : JackPortIsOutput, 0);
      if (!P) {
        Error = "the JACK client cannot register its port \"" + Name + "\"";
        return false;
      }
      FPorts.push_back(P);
    }
    FBuffers.assign(FPorts.size(), nullptr);
    return true;
  }

  int Rate() const { return FRate; }
  int Period() const { return FPeriod.load(); }
  bool Active() const { return FActive; }
  const std::vector<std::string>& PortNames() const { return FNames; }
  bool Lost() const { return FLost.load(); }

  // Activates the client and connects its ports; Proc runs from the first cycle on until
  // Stop.
  bool Start(TProc Proc, void* Context, std::string& Error) {
    if (FActive) return true;
    if (FLost.load()) {
      Error = "the JACK server has gone away";
      return false;
    }
    FProc = Proc;
    FContext = Context;
    const int Activated = jack_activate(FClient);
    DrainJackMessages();
    if (Activated != 0) {
      Error = "the JACK client cannot be activated";
      return false;
    }
    FActive = true;
    for (size_t I = 0; I < FPorts.size(); ++I) {
      const std::string Ours = jack_port_name(FPorts[I]);
      const int E = FCapture ? jack_connect(FClient, FTargets[I].c_str(), Ours.c_str())
                             : jack_connect(FClient, Ours.c_str(), FTargets[I].c_str());
      if (E != 0 && E != EEXIST) LogMessage("JACK: " + Ours + " cannot be connected with " + FTargets[I]);
    }
    return true;
  }

  void Stop() {
    if (!FActive) return;
    FActive = false;
    // Once deactivated, the process callback has ended; a server that went away has
    // no callback left to wait for.
    if (!FLost.load()) jack_deactivate(FClient);
    DrainJackMessages();
  }

  // Closes the client; after a loss too, where it only tears down libjack's side.
  void Close() {
    Stop();
    if (!FClient) return;
    if (FStream) {
      std::lock_guard<std::mutex> G(StreamClientsLock);
      const std::string Name = jack_get_client_name(FClient);
      auto It = std::find(StreamClients.begin(), StreamClients.end(), Name);
      if (It != StreamClients.end()) StreamClients.erase(It);
    }
    jack_client_close(FClient);
    FClient = nullptr;
    DrainJackMessages();
  }

  // The client is a card's: its thread takes the audio priority when it starts.
  void RaiseThread() { FRaise = true; }

  // The client carries a stream: it is no device of the lists.
  void MarkStream() {
    std::lock_guard<std::mutex> G(StreamClientsLock);
    StreamClients.push_back(jack_get_client_name(FClient));
    FStream = true;
  }

 private:
  static int Process(jack_nframes_t Frames, void* Self) {
    const TRealTimeScope RealTime;
    auto* C = static_cast<TJackClient*>(Self);
    for (size_t I = 0; I < C->FPorts.size(); ++I)
      C->FBuffers[I] = static_cast<float*>(jack_port_get_buffer(C->FPorts[I], Frames));
    C->FProc(C->FContext, C->FBuffers.data(), int(Frames));
    return 0;
  }
  static int BufferSize(jack_nframes_t Frames, void* Self) {
    static_cast<TJackClient*>(Self)->FPeriod.store(int(Frames));
    return 0;
  }
  static int Xrun(void* Self) {
    AllUnderruns.fetch_add(1, std::memory_order_relaxed);
    if (auto* Count = static_cast<TJackClient*>(Self)->FXruns) Count->fetch_add(1, std::memory_order_relaxed);
    return 0;
  }
  // Before the first cycle, outside real time: the thread gets its platform record now
  // (the callbacks may ask for it), and the priority of a card's thread, unless the
  // server already runs it in real time.
  static void ThreadInit(void* Self) {
    GetCurrentThreadId();
    int Policy = SCHED_OTHER;
    sched_param Param{};
    if (static_cast<TJackClient*>(Self)->FRaise && pthread_getschedparam(pthread_self(), &Policy, &Param) == 0 &&
        Policy != SCHED_FIFO && Policy != SCHED_RR)
      RaiseToAudioPriority();
  }
  static void Shutdown(void* Self) { static_cast<TJackClient*>(Self)->FLost.store(true); }

  jack_client_t* FClient = nullptr;
  int FRate = 0;
  std::atomic<int> FPeriod{0};
  std::vector<std::string> FNames;
  std::vector<std::string> FTargets;
  std::vector<jack_port_t*> FPorts;
  std::vector<float*> FBuffers;
  TProc FProc = nullptr;
  void* FContext = nullptr;
  std::atomic<uint64_t>* FXruns = nullptr;
  bool FCapture = false;
  bool FRaise = false;
  bool FStream = false;
  bool FActive = false;
  std::atomic<bool> FLost{false};
};

// The block device: one port per physical playback port, blocks of the server's period.
class TJackBlockDevice : public TBlockDevice {
 public:
  ~TJackBlockDevice() override { FClient.Close(); }

  bool Open(const std::string& ClientName, std::string& Error) {
    FClient.RaiseThread();
    return FClient.Open(ClientName, nullptr, JackPortIsPhysical, false, SIZE_MAX, nullptr, Error);
  }

  int Rate() const override { return FClient.Rate(); }
  std::vector<int> Rates() const override { return {FClient.Rate()}; }
  bool SetRate(int Rate, std::string& Error) override {
    if (Rate == FClient.Rate()) return true;
    Error = "the JACK server runs at " + std::to_string(FClient.Rate()) + " Hz";
    return false;
  }
  int BlockFrames() const override { return FClient.Period(); }
  const std::vector<std::string>& ChannelNames() const override { return FClient.PortNames(); }
  bool Lost() const override { return FClient.Lost(); }

  bool Start(TBlockProc Block, void* Context, std::string& Error) override {
    if (FClient.Active()) return true;
    FBlock = Block;
    FContext = Context;
    FFrames.store(0);
    return FClient.Start(&Cycle, this, Error);
  }
  void Stop() override { FClient.Stop(); }

 private:
  static void Cycle(void* Self, float* const* Buffers, int Frames) {
    auto* D = static_cast<TJackBlockDevice*>(Self);
    D->FBlock(D->FContext, Buffers, Frames);
    D->FFrames.fetch_add(uint64_t(Frames), std::memory_order_release);
  }

  TJackClient FClient;
  TBlockProc FBlock = nullptr;
  void* FContext = nullptr;
};

// The stream under a JACK device: ports for the output's channels, connected to the
// device's (a client of the server, as PortAudio names it) input ports in order. Each
// cycle takes its frames out of the ring the output's mixer thread fills.
class TJackOutput : public TOutputBackend {
 public:
  explicit TJackOutput(TFrameRing* Ring) : TOutputBackend(Ring) {}
  ~TJackOutput() override { FClient.Close(); }

  bool Open(const TOutputDeviceInfo& Device, int& Rate, int Channels, std::string& Error) {
    if (!FClient.Open(JackClientName(), ClientPortsPattern(Device.JackClient).c_str(), 0, false, size_t(Channels),
                      &FUnderflows, Error))
      return false;
    FClient.MarkStream();
    if (FClient.PortNames().empty()) {
      Error = "the JACK server has no ports of \"" + Device.JackClient + "\"";
      return false;
    }
    // The server's rate; the mixer converts.
    Rate = FClient.Rate();
    FScratch.assign(size_t(ChunkFrames) * size_t(FRing->Channels()), 0.0f);
    return true;
  }

  bool Start(std::string& Error) override { return FClient.Start(&Cycle, this, Error); }
  // The client is closed with the back-end; the output opens a new one to restore.
  void Stop() override { FClient.Stop(); }
  bool Lost() const override { return FClient.Lost(); }
  // What is written now plays after the cycle under way.
  int LatencyFrames() const override { return FClient.Period(); }

 private:
  // The largest period a server runs with; a larger cycle is taken in pieces.
  static constexpr int ChunkFrames = 8192;

  static void Cycle(void* Self, float* const* Buffers, int Frames) {
    auto* O = static_cast<TJackOutput*>(Self);
    const size_t Channels = size_t(O->FRing->Channels());
    const size_t Ports = std::min(Channels, O->FClient.PortNames().size());
    for (int Done = 0; Done < Frames;) {
      const int N = std::min(Frames - Done, ChunkFrames);
      O->Pull(O->FScratch.data(), N);
      for (size_t P = 0; P < Ports; ++P) {
        float* Out = Buffers[P] + Done;
        const float* In = O->FScratch.data() + P;
        for (int K = 0; K < N; ++K) Out[K] = In[size_t(K) * Channels];
      }
      Done += N;
    }
  }

  TJackClient FClient;
  std::vector<float> FScratch;
};

// The stream under a JACK input device: ports for the format's channels, fed by the
// device's (a client of the server) output ports in order. Each cycle converts its frames
// to the format's PCM into the ring the reader empties; what does not fit is dropped.
class TJackInput : public TInputBackend {
 public:
  ~TJackInput() override { FClient.Close(); }

  bool Open(const TInputDeviceInfo& Device, const WAVEFORMATEX& F, std::string& Error) {
    if (!FClient.Open(JackClientName(), ClientPortsPattern(Device.JackClient).c_str(), 0, true, F.nChannels, nullptr,
                      Error))
      return false;
    FClient.MarkStream();
    if (FClient.PortNames().size() < F.nChannels) {
      Error = "\"" + Device.JackClient + "\" has fewer than " + std::to_string(F.nChannels) + " ports";
      return false;
    }
    if (FClient.Rate() != int(F.nSamplesPerSec)) {
      Error = "the JACK server runs at " + std::to_string(FClient.Rate()) + " Hz";
      return false;
    }
    FEight = F.wBitsPerSample == 8;
    FBlock = F.nBlockAlign;
    FRing = std::make_unique<TByteRing>(size_t(F.nAvgBytesPerSec) * 2);
    FScratch.assign(size_t(ChunkFrames) * FBlock, 0);
    return true;
  }

  void Start() override {
    if (FClient.Active()) return;
    FRing->Drop();
    std::string Error;
    if (!FClient.Start(&Cycle, this, Error)) LogMessage("JACK: " + Error);
  }
  void Stop() override { FClient.Stop(); }
  int ReadAvailable(uint8_t* Data, int Bytes) override {
    const size_t Whole = size_t(Bytes) / FBlock * FBlock;
    return int(FRing->Read(Data, Whole) / FBlock * FBlock);
  }

 private:
  static constexpr int ChunkFrames = 8192;

  static void Cycle(void* Self, float* const* Buffers, int Frames) {
    auto* In = static_cast<TJackInput*>(Self);
    const size_t Channels = In->FClient.PortNames().size();
    for (int Done = 0; Done < Frames;) {
      const int N = std::min(Frames - Done, ChunkFrames);
      uint8_t* Out = In->FScratch.data();
      for (int K = 0; K < N; ++K)
        for (size_t C = 0; C < Channels; ++C) {
          const float V = Buffers[C][Done + K];
          if (In->FEight) {
            *Out++ = uint8_t(std::clamp(std::nearbyint(V * 128.0f) + 128.0f, 0.0f, 255.0f));
          } else {
            const int16_t S = int16_t(std::clamp(std::nearbyint(V * 32768.0f), -32768.0f, 32767.0f));
            std::memcpy(Out, &S, 2);
            Out += 2;
          }
        }
      In->FRing->Write(In->FScratch.data(), size_t(N) * In->FBlock);
      Done += N;
    }
  }

  TJackClient FClient;
  bool FEight = false;
  size_t FBlock = 1;
  std::unique_ptr<TByteRing> FRing;
  std::vector<uint8_t> FScratch;
};

}  // namespace

namespace {
std::atomic<int> Hushes{0};
std::mutex ServerNoteLock;
int ServerNoted = -1;  // -1 not yet looked for, 0 none found, 1 found
}  // namespace

// libjack's own messages go to the log, not to the terminal.
void JackLibraryMessage(const char* Text) {
  if (Hushes.load(std::memory_order_acquire) == 0) Messages.Put(Text);
}

TJackHush::TJackHush() {
  Hushes.fetch_add(1, std::memory_order_acq_rel);
  // PortAudio may have put hooks of its own in place; ours go back every time.
  jack_set_error_function(&JackLibraryMessage);
  jack_set_info_function(&JackLibraryMessage);
}

TJackHush::~TJackHush() {
  jack_set_error_function(&JackLibraryMessage);
  jack_set_info_function(&JackLibraryMessage);
  Hushes.fetch_sub(1, std::memory_order_acq_rel);
}

void NoteJackServer(bool Running) {
  std::lock_guard<std::mutex> G(ServerNoteLock);
  if (!Running && ServerNoted != 0) LogMessage("JACK: no server is running; its devices are not listed");
  ServerNoted = Running ? 1 : 0;
}

void DrainJackMessages() { Messages.Drain(); }

bool IsStreamJackClient(const std::string& Name) {
  std::lock_guard<std::mutex> G(StreamClientsLock);
  return std::find(StreamClients.begin(), StreamClients.end(), Name) != StreamClients.end();
}

std::string JackClientName() {
  std::string Name = program_invocation_short_name;
  const size_t Max = size_t(jack_client_name_size()) - 1;
  if (Name.size() > Max) Name.resize(Max);
  return Name.empty() ? "sound" : Name;
}

std::unique_ptr<TBlockDevice> OpenJackBlockDevice(const std::string& ClientName, std::string& Error) {
  auto D = std::make_unique<TJackBlockDevice>();
  if (!D->Open(ClientName, Error)) {
    LogMessage("JACK: " + Error);
    return nullptr;
  }
  return D;
}

std::unique_ptr<TOutputBackend> JackOpenOutput(const TOutputDeviceInfo& Device, TFrameRing* Ring, int& Rate,
                                               int Channels, std::string& Error) {
  auto B = std::make_unique<TJackOutput>(Ring);
  if (!B->Open(Device, Rate, Channels, Error)) return nullptr;
  return B;
}

std::unique_ptr<TInputBackend> JackOpenInput(const TInputDeviceInfo& Device, const WAVEFORMATEX& Format,
                                             std::string& Error) {
  auto B = std::make_unique<TJackInput>();
  if (!B->Open(Device, Format, Error)) return nullptr;
  return B;
}

}  // namespace mmsound
