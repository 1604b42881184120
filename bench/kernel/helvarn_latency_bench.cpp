// The real-time driver's latency on JACK: a JACK server of the dummy driver at 64 frames, a
// simulated card over it, and a JACK client of its own that listens to the card's first port.
// For Preload 2 and 3, in timer and in interrupt mode, a buffer holding an impulse is played 50
// times, each play once it has played out; reported is the time from the play request to the
// impulse's arrival at the port (median and 99th percentile, in JACK's frames), beside the
// latency that the driver reports.
#include <jack/jack.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "drivers/KrnlIoctl.h"
#include "ntkernel/Wdm.h"
#include "platform/sound/JackServer.h"
#include "win/Devices.h"
#include "win/Files.h"
#include "win/Registry.h"

namespace {

constexpr int Plays = 50;
// The impulse lies past the first block, which fades in.
constexpr int ImpulseFrame = 512;

void Write(HKEY Root, const std::string& Key, const char* Name, DWORD Value) {
  HKEY K = nullptr;
  RegCreateKeyEx(Root, Key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &K, nullptr);
  RegSetValueEx(K, Name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&Value), 4);
  RegCloseKey(K);
}

void Write(HKEY Root, const std::string& Key, const char* Name, const std::string& Value) {
  HKEY K = nullptr;
  RegCreateKeyEx(Root, Key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &K, nullptr);
  RegSetValueEx(K, Name, 0, REG_SZ, reinterpret_cast<const BYTE*>(Value.c_str()), DWORD(Value.size() + 1));
  RegCloseKey(K);
}

// A JACK client that notes when a sample above half scale first arrives after it is armed.
class TListener {
 public:
  explicit TListener(const std::string& Source) {
    FClient = jack_client_open("helvarn-latency", JackNoStartServer, nullptr);
    if (!FClient) return;
    FPort = jack_port_register(FClient, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(FClient, &Process, this);
    FReady = jack_activate(FClient) == 0 && jack_connect(FClient, Source.c_str(), jack_port_name(FPort)) == 0;
  }
  ~TListener() {
    if (FClient) jack_client_close(FClient);
  }
  bool Ready() const { return FReady; }
  // The server's frame counter now (estimated between its cycles).
  jack_nframes_t Now() const { return jack_frame_time(FClient); }
  void Arm() {
    FArrived = false;
    FArmed = true;
  }
  bool Arrived() const { return FArrived.load(); }
  // The frame at which the impulse arrived.
  jack_nframes_t Arrival() const { return FArrival.load(); }

 private:
  static int Process(jack_nframes_t N, void* Arg) {
    auto* Self = static_cast<TListener*>(Arg);
    const auto* In = static_cast<const float*>(jack_port_get_buffer(Self->FPort, N));
    if (!Self->FArmed.load()) return 0;
    const jack_nframes_t Start = jack_last_frame_time(Self->FClient);
    for (jack_nframes_t K = 0; K < N; ++K)
      if (In[K] > 0.5f) {
        Self->FArrival = Start + K;
        Self->FArrived = true;
        Self->FArmed = false;
        break;
      }
    return 0;
  }
  jack_client_t* FClient = nullptr;
  jack_port_t* FPort = nullptr;
  bool FReady = false;
  std::atomic<bool> FArmed{false};
  std::atomic<bool> FArrived{false};
  std::atomic<jack_nframes_t> FArrival{0};
};

DWORD Code(uint32_t N) { return KrnlIoctlCode(N); }

bool Call(HANDLE D, uint32_t N, const void* In, DWORD InSize, void* Out, DWORD OutSize) {
  DWORD R = 0;
  return DeviceIoControl(D, Code(N), const_cast<void*>(In), InSize, Out, OutSize, &R, nullptr);
}

void Measure(int Preload, bool Interrupt) {
  Write(HKEY_LOCAL_MACHINE, "Software\\Drennic\\Helvarn\\simgsif.sys", "Preload", DWORD(Preload));
  Write(HKEY_LOCAL_MACHINE, "Software\\Drennic\\Helvarn\\simgsif.sys", "UseISR", DWORD(Interrupt ? 1 : 0));
  HANDLE D = CreateFile("\\\\.\\Helvarn", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (D == INVALID_HANDLE_VALUE) {
    std::printf("the driver does not open\n");
    return;
  }
  const int32_t Flag = 0;
  Call(D, IOCTL_KERNEL_OPEN, &Flag, 4, nullptr, 0);
  uint32_t Device = 0, Reported = 0;
  Call(D, IOCTL_KERNEL_GET_DEVICE_LATENCY, &Device, 4, &Reported, 4);
  const TKernelCreateEngineIn EngineIn{0, 4, 4096, 1};
  uint32_t Engine = 0;
  Call(D, IOCTL_KERNEL_CREATE_ENGINE, &EngineIn, sizeof(EngineIn), &Engine, 4);
  const uint32_t Frames = 2048;
  std::vector<int16_t> Memory(Frames * 2 + 2, 0);
  for (int K = 0; K < 32; ++K) Memory[2 * (ImpulseFrame + K)] = Memory[2 * (ImpulseFrame + K) + 1] = 30000;
  WAVEFORMATEX F{WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
  DSBUFFERDESC Desc{sizeof(DSBUFFERDESC), 0, Frames * 4, 0, &F};
  const TKernelCreateBufferIn BufferIn{Engine, &Desc, Memory.data()};
  uint32_t Buffer = 0;
  Call(D, IOCTL_KERNEL_CREATE_BUFFER, &BufferIn, sizeof(BufferIn), &Buffer, 4);
  // The card runs (its output's JACK ports exist) before the first measurement.
  const TKernelPlayIn Warm{Buffer, 0, 0, 0};
  Call(D, IOCTL_KERNEL_BUFFER_PLAY, &Warm, sizeof(Warm), nullptr, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  TListener Listener(soundtest::Played(1));
  if (!Engine || !Buffer || !Listener.Ready()) {
    std::printf("Preload %d, %s mode: no engine, buffer or listener\n", Preload, Interrupt ? "interrupt" : "timer");
  } else {
    std::vector<double> Ms;
    for (int P = 0; P < Plays; ++P) {
      // The last play has played out; a pause of its own length before the next.
      DWORD Status = 1;
      for (int W = 0; W < 500 && Status != 0; ++W) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Call(D, IOCTL_KERNEL_BUFFER_GET_STATUS, &Buffer, 4, &Status, 4);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20 + P % 7));
      Listener.Arm();
      const jack_nframes_t Start = Listener.Now();
      const TKernelPlayIn In{Buffer, 0, 0, 0};
      Call(D, IOCTL_KERNEL_BUFFER_PLAY, &In, sizeof(In), nullptr, 0);
      for (int W = 0; W < 300 && !Listener.Arrived(); ++W) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (Listener.Arrived()) Ms.push_back(double(int32_t(Listener.Arrival() - Start) - ImpulseFrame) * 1000.0 / 44100);
    }
    std::sort(Ms.begin(), Ms.end());
    if (Ms.empty()) {
      std::printf("Preload %d, %s mode: the impulse never arrived\n", Preload, Interrupt ? "interrupt" : "timer");
    } else {
      const double Median = Ms[Ms.size() / 2];
      const double P99 = Ms[std::min(Ms.size() - 1, size_t(double(Ms.size()) * 0.99))];
      std::printf(
          "Preload %d, %-9s mode: play to port %6.2f ms median, %6.2f ms 99th percentile (%zu plays); "
          "the driver reports %u ms\n",
          Preload, Interrupt ? "interrupt" : "timer", Median, P99, Ms.size(), Reported);
    }
  }
  void* Client = nullptr;
  Call(D, IOCTL_KERNEL_FREE_BUFFER, &Buffer, 4, &Client, sizeof(Client));
  Call(D, IOCTL_KERNEL_FREE_ENGINE, &Engine, 4, nullptr, 0);
  CloseHandle(D);
  NtkShutdown();
}

}  // namespace

int main() {
  char Pattern[] = "/tmp/helvarn-latency-XXXXXX";
  const std::string Folder = mkdtemp(Pattern);
  setenv("MM_REGISTRY_DIR", (Folder + "/registry").c_str(), 1);
  {
    soundtest::TJackServer Jack(64, 44100, 2);
    if (!Jack.Ready()) {
      std::printf("jackd did not start\n");
      return 1;
    }
    const std::string Sound = "Software\\Drennic\\Sound";
    Write(HKEY_CURRENT_USER, Sound, "Output", std::string("portaudio"));
    Write(HKEY_CURRENT_USER, Sound, "OutputDevice", std::string("system"));
    const std::string Card = Sound + "\\GSIF\\0";
    Write(HKEY_CURRENT_USER, Card, "Name", std::string("Sim"));
    Write(HKEY_CURRENT_USER, Card, "File", std::string("simgsif.sys"));
    Write(HKEY_CURRENT_USER, Card, "Output", std::string("system"));
    Write(HKEY_CURRENT_USER, Card, "Channels", DWORD(2));
    Write(HKEY_CURRENT_USER, Card, "BlockFrames", DWORD(64));
    for (bool Interrupt : {false, true})
      for (int Preload : {2, 3}) Measure(Preload, Interrupt);
  }
  std::error_code Ignored;
  std::filesystem::remove_all(Folder, Ignored);
  return 0;
}
