// The JACK block device: a client of the running server with one output port per physical
// playback port. The process callback hands the driver the port buffers; it takes no
// lock and allocates nothing (the pointer table is made before activation).
#include <jack/jack.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "sound/BlockDevice.h"
#include "win/Log.h"
#include "win/Threads.h"

namespace mmsound {

namespace {

// libjack's own messages go to the log, not to the terminal.
void JackMessage(const char* Text) { LogMessage(std::string("JACK: ") + Text); }

class TJackBlockDevice : public TBlockDevice {
 public:
  ~TJackBlockDevice() override {
    Stop();
    if (FClient) jack_client_close(FClient);
  }

  bool Open(const std::string& ClientName, std::string& Error) {
    static std::once_flag Quiet;
    std::call_once(Quiet, [] {
      jack_set_error_function(&JackMessage);
      jack_set_info_function(&JackMessage);
    });
    jack_status_t Status{};
    FClient = jack_client_open(ClientName.c_str(), JackNoStartServer, &Status);
    if (!FClient) {
      Error = (Status & JackServerFailed) ? "no JACK server is running" : "the JACK server refused the client";
      return false;
    }
    FRate = int(jack_get_sample_rate(FClient));
    FPeriod.store(int(jack_get_buffer_size(FClient)));
    const char** Ports = jack_get_ports(FClient, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput);
    for (size_t I = 0; Ports && Ports[I]; ++I) {
      FTargets.push_back(Ports[I]);
      const char* Colon = std::strchr(Ports[I], ':');
      FNames.push_back(Colon ? Colon + 1 : Ports[I]);
    }
    if (Ports) jack_free(Ports);
    jack_set_process_callback(FClient, &Process, this);
    jack_set_buffer_size_callback(FClient, &BufferSize, this);
    jack_set_thread_init_callback(FClient, &ThreadInit, this);
    jack_on_shutdown(FClient, &Shutdown, this);
    for (const std::string& Name : FNames) {
      jack_port_t* P = jack_port_register(FClient, Name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
      if (!P) {
        Error = "the JACK client cannot register its port \"" + Name + "\"";
        return false;
      }
      FPorts.push_back(P);
    }
    FBuffers.assign(FPorts.size(), nullptr);
    return true;
  }

  int Rate() const override { return FRate; }
  std::vector<int> Rates() const override { return {FRate}; }
  bool SetRate(int Rate, std::string& Error) override {
    if (Rate == FRate) return true;
    Error = "the JACK server runs at " + std::to_string(FRate) + " Hz";
    return false;
  }
  int BlockFrames() const override { return FPeriod.load(); }
  const std::vector<std::string>& ChannelNames() const override { return FNames; }
  bool Lost() const override { return FLost.load(); }

  bool Start(TBlockProc Block, void* Context, std::string& Error) override {
    if (FActive) return true;
    if (FLost.load()) {
      Error = "the JACK server has gone away";
      return false;
    }
    FBlock = Block;
    FContext = Context;
    FFrames.store(0);
    if (jack_activate(FClient) != 0) {
      Error = "the JACK client cannot be activated";
      return false;
    }
    FActive = true;
    for (size_t I = 0; I < FPorts.size(); ++I)
      jack_connect(FClient, jack_port_name(FPorts[I]), FTargets[I].c_str());
    return true;
  }

  void Stop() override {
    if (!FActive) return;
    FActive = false;
    // Once deactivated, the process callback has ended; a server that went away has
    // no callback left to wait for.
    if (!FLost.load()) jack_deactivate(FClient);
  }

 private:
  static int Process(jack_nframes_t Frames, void* Self) {
    auto* D = static_cast<TJackBlockDevice*>(Self);
    for (size_t I = 0; I < D->FPorts.size(); ++I)
      D->FBuffers[I] = static_cast<float*>(jack_port_get_buffer(D->FPorts[I], Frames));
    D->FBlock(D->FContext, D->FBuffers.data(), int(Frames));
    D->FFrames.fetch_add(Frames, std::memory_order_release);
    return 0;
  }
  static int BufferSize(jack_nframes_t Frames, void* Self) {
    static_cast<TJackBlockDevice*>(Self)->FPeriod.store(int(Frames));
    return 0;
  }
  // Before the first cycle, outside real time: the thread gets its platform record now,
  // so that the driver's host can set its priority later without allocating.
  static void ThreadInit(void*) { GetCurrentThreadId(); }
  static void Shutdown(void* Self) { static_cast<TJackBlockDevice*>(Self)->FLost.store(true); }

  jack_client_t* FClient = nullptr;
  int FRate = 0;
  std::atomic<int> FPeriod{0};
  std::vector<std::string> FNames;
  std::vector<std::string> FTargets;
  std::vector<jack_port_t*> FPorts;
  std::vector<float*> FBuffers;
  TBlockProc FBlock = nullptr;
  void* FContext = nullptr;
  bool FActive = false;
  std::atomic<bool> FLost{false};
};

}  // namespace

std::unique_ptr<TBlockDevice> OpenJackBlockDevice(const std::string& ClientName, std::string& Error) {
  auto D = std::make_unique<TJackBlockDevice>();
  if (!D->Open(ClientName, Error)) {
    LogMessage("JACK: " + Error);
    return nullptr;
  }
  return D;
}

}  // namespace mmsound
