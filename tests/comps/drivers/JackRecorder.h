#pragma once
// A JACK client of the tests that records what other clients' output ports play: one
// input port per source, float samples kept as they arrive (room made before it starts),
// and the over- and underruns meanwhile: those the server reported to it, and those of
// the process's own devices. Only a recording with one may have lost or gained a period.
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "sound/Sound.h"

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
    jack_set_xrun_callback(FClient, &Xrun, this);
    FProcessXruns = mmsound::SoundUnderrunCount();
  }
  ~TJackRecorder() {
    if (FClient) jack_client_close(FClient);
  }
  bool Ready() const { return FClient != nullptr; }
  // Connects to the sources and records until Stop. It returns once the server's graph
  // holds the connections and two cycles have been recorded since: a busy server takes a
  // connection into its graph only at a later cycle, and the sources' first sound would
  // otherwise be lost to a recording that still hears nothing.
  bool Start() {
    if (!FClient || jack_activate(FClient) != 0) return false;
    for (size_t I = 0; I < FSources.size(); ++I)
      if (jack_connect(FClient, FSources[I].c_str(), jack_port_name(FPorts[I])) != 0) return false;
    const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const auto Connected = [&] {
      return std::all_of(FPorts.begin(), FPorts.end(), [](jack_port_t* P) { return jack_port_connected(P) > 0; });
    };
    while (!Connected())
      if (!Nap(Until)) return false;
    const size_t From = FFrames.load(), Cycle = jack_get_buffer_size(FClient);
    while (FFrames.load() < std::min(From + 2 * Cycle, FData[0].size()))
      if (!Nap(Until)) return false;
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
  // Over- and underruns since the recorder was made.
  uint64_t Xruns() const { return FXruns.load() + mmsound::SoundUnderrunCount() - FProcessXruns; }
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

  static bool Nap(std::chrono::steady_clock::time_point Until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return std::chrono::steady_clock::now() < Until;
  }

  static int Xrun(void* Self) {
    static_cast<TJackRecorder*>(Self)->FXruns.fetch_add(1);
    return 0;
  }

  std::vector<std::string> FSources;
  jack_client_t* FClient = nullptr;
  std::vector<jack_port_t*> FPorts;
  std::vector<std::vector<float>> FData;
  std::atomic<size_t> FFrames{0};
  std::atomic<uint64_t> FXruns{0};
  uint64_t FProcessXruns = 0;
};

// Whether what was heard (interleaved stereo, from its first sound on) is Ref bit for bit in
// windows of 4096 frames at the sample offsets From, each where the first window places it
// (and, when Origin is given, where Ref's sample Origin stands at Heard's first). Only a run
// in which an over- or underrun was counted (Forgiving) may have lost or gained a cycle:
// there one window found anywhere in Ref is enough.
inline bool BitForBit(const std::vector<int16_t>& Ref, const std::vector<int16_t>& Heard, bool Forgiving,
                      std::initializer_list<size_t> From = {4096 * 2, 16384 * 2, 32768 * 2}, int64_t Origin = -1) {
  const size_t Length = 4096 * 2;
  const auto Window = [&](size_t At) { return Heard.begin() + std::ptrdiff_t(At); };
  const auto Matches = [&](size_t At, std::ptrdiff_t InRef) {
    return InRef >= 0 && size_t(InRef) + Length <= Ref.size() &&
           std::equal(Window(At), Window(At + Length), Ref.begin() + InRef);
  };
  std::ptrdiff_t Offset = Origin >= 0 ? std::ptrdiff_t(Origin) : -1;
  for (size_t At : From) {
    if (Heard.size() < At + Length) return false;
    if (Forgiving || Offset < 0) {
      auto Found = std::search(Ref.begin(), Ref.end(), Window(At), Window(At) + 512);
      const std::ptrdiff_t InRef = Found - Ref.begin();
      if (Found != Ref.end() && Matches(At, InRef)) {
        if (Forgiving) return true;
        Offset = InRef - std::ptrdiff_t(At);
        continue;
      }
      if (Forgiving) continue;
      return false;
    }
    if (!Matches(At, Offset + std::ptrdiff_t(At))) return false;
  }
  return !Forgiving;
}

}  // namespace blockdrvtest
