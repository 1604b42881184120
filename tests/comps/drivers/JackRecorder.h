#pragma once
// A JACK client of the tests that records what other clients' output ports play: one
// input port per source, float samples kept as they arrive (room made before it starts).
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

namespace blockdrvtest {

class TJackRecorder {
 public:
  TJackRecorder(const std::vector<std::string>& Sources, size_t MaxFrames) : FSources(Sources) {
    FClient = jack_client_open("mmtest-recorder", JackNoStartServer, nullptr);
    if (!FClient) return;
    for (size_t I = 0; I < Sources.size(); ++I) {
      FPorts.push_back(jack_port_register(FClient, ("in_" + std::to_string(I + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                          JackPortIsInput, 0));
      FData.emplace_back(MaxFrames, 0.0f);
    }
    jack_set_process_callback(FClient, &Process, this);
  }
  ~TJackRecorder() {
    if (FClient) jack_client_close(FClient);
  }
  bool Ready() const { return FClient != nullptr; }
  // Connects to the sources and records until Stop.
  bool Start() {
    if (!FClient || jack_activate(FClient) != 0) return false;
    for (size_t I = 0; I < FSources.size(); ++I)
      if (jack_connect(FClient, FSources[I].c_str(), jack_port_name(FPorts[I])) != 0) return false;
    return true;
  }
  void Stop() {
    if (FClient) jack_deactivate(FClient);
  }
  size_t Frames() const { return FFrames.load(); }
  // Channels 0 and 1 interleaved as 16-bit samples, from the first frame with sound on.
  std::vector<int16_t> Heard(float Scale = 32768.0f) const {
    const auto L = Samples(0, Scale), R = Samples(1, Scale);
    size_t First = 0;
    while (First < L.size() && L[First] == 0 && R[First] == 0) ++First;
    std::vector<int16_t> H;
    for (size_t K = First; K < L.size(); ++K) {
      H.push_back(int16_t(L[K]));
      H.push_back(int16_t(R[K]));
    }
    return H;
  }
  // Channel I as 16-bit samples at full scale Scale (32768 for ASIO, 32767 for EASI).
  std::vector<int32_t> Samples(size_t I, float Scale) const {
    std::vector<int32_t> S(Frames());
    for (size_t K = 0; K < S.size(); ++K) S[K] = int32_t(std::lrint(FData[I][K] * Scale));
    return S;
  }

 private:
  static int Process(jack_nframes_t N, void* Self) {
    auto* R = static_cast<TJackRecorder*>(Self);
    const size_t At = R->FFrames.load();
    const size_t Take = std::min<size_t>(N, R->FData[0].size() - At);
    for (size_t I = 0; I < R->FPorts.size(); ++I) {
      const auto* In = static_cast<const float*>(jack_port_get_buffer(R->FPorts[I], N));
      std::copy(In, In + Take, R->FData[I].begin() + std::ptrdiff_t(At));
    }
    R->FFrames.store(At + Take);
    return 0;
  }

  std::vector<std::string> FSources;
  jack_client_t* FClient = nullptr;
  std::vector<jack_port_t*> FPorts;
  std::vector<std::vector<float>> FData;
  std::atomic<size_t> FFrames{0};
};

// Whether 4096 frames of what was heard (interleaved stereo) are in Ref bit for bit, at one of
// the sample offsets From. A loaded machine may miss a JACK cycle now and then, so several
// windows get a chance.
inline bool BitForBit(const std::vector<int16_t>& Ref, const std::vector<int16_t>& Heard,
                      std::initializer_list<size_t> From = {4096 * 2, 16384 * 2, 32768 * 2}) {
  const size_t Length = 4096 * 2;
  for (size_t At : From) {
    if (Heard.size() < At + Length) break;
    auto Found = std::search(Ref.begin(), Ref.end(), Heard.begin() + std::ptrdiff_t(At),
                             Heard.begin() + std::ptrdiff_t(At) + 512);
    if (Found != Ref.end() && size_t(Ref.end() - Found) >= Length &&
        std::equal(Heard.begin() + std::ptrdiff_t(At), Heard.begin() + std::ptrdiff_t(At + Length), Found))
      return true;
  }
  return false;
}

}  // namespace blockdrvtest
