#pragma once
// Shared by the audio-file tests: a temporary folder, outside programs, PCM patterns
// written as wave files, and reading a generic audio file to its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../../PeerTools.h"
#include "core/MMUtils.h"
#include "devices/MMTrigg.h"
#include "platform/win/kernel_support.h"
#include "wave/MMPCMSup.h"
#include "wave/MMWaveIO.h"
#include "wave/VIRurer.h"

namespace audiotest {

namespace fs = std::filesystem;

// A folder of its own for each test, removed with it.
class TTempDir {
 public:
  TTempDir() {
    char Template[] = "/tmp/audiofile_test_XXXXXX";
    FPath = ::mkdtemp(Template);
  }
  ~TTempDir() {
    std::error_code Ec;
    fs::permissions(FPath, fs::perms::owner_all, fs::perm_options::add, Ec);
    fs::remove_all(FPath, Ec);
  }
  std::string operator()(const std::string& Name) const { return (FPath / Name).string(); }
  const fs::path& Path() const { return FPath; }

 private:
  fs::path FPath;
};

// The file channel with its fades off: it plays the samples as they are decoded.
class TPlainAudioFile : public TVIRurerFile {
 public:
  TPlainAudioFile() : TVIRurerFile(nullptr) { SetFadesEnabled(false); }
};

// The file channel's switch, opened for the tests.
class TTestAudioFile : public TVIRurerFile {
 public:
  TTestAudioFile() : TVIRurerFile(nullptr) {}
  using TMMCustomAudioFile::SetFadesEnabled;
};

using peertools::Shell;

// The standard output of a command, without its last line break; empty on failure.
inline std::string Output(const std::string& Command) {
  std::string Result;
  if (FILE* P = ::popen(("( " + Command + " ) 2>/dev/null").c_str(), "r")) {
    char Buf[4096];
    size_t N;
    while ((N = std::fread(Buf, 1, sizeof Buf, P)) > 0) Result.append(Buf, N);
    ::pclose(P);
  }
  while (!Result.empty() && (Result.back() == '\n' || Result.back() == '\r')) Result.pop_back();
  return Result;
}

// Frames of 16-bit PCM whose every sample tells its frame and channel apart.
inline std::vector<uint8_t> Pattern16(int32_t Frames, int32_t Channels) {
  std::vector<uint8_t> Data(size_t(Frames) * Channels * 2);
  for (int32_t F = 0; F < Frames; ++F)
    for (int32_t C = 0; C < Channels; ++C) {
      const int16_t S = int16_t((F * 7 + C * 3001) % 30000 - 15000);
      Data[size_t(F * Channels + C) * 2] = uint8_t(S);
      Data[size_t(F * Channels + C) * 2 + 1] = uint8_t(uint16_t(S) >> 8);
    }
  return Data;
}

inline WAVEFORMATEX Pcm(int32_t Bits, int32_t Channels, int32_t Rate) {
  WAVEFORMATEX F{};
  PcmMakeFormat(&F, Bits, Channels, Rate);
  return F;
}

inline void WriteWave(const std::string& Path, const WAVEFORMATEX& Format, const std::vector<uint8_t>& Data) {
  ASSERT_EQ(WaveSaveBuffer(Path.c_str(), &Format, Data.data(), int32_t(Data.size())), 0) << Path;
}

// Everything a started audio file delivers, in blocks of BlockSize, and the lengths of
// the blocks in order.
struct TReadResult {
  std::vector<uint8_t> Data;
  std::vector<int32_t> Blocks;
};

inline TReadResult ReadAll(TMMCustomAudioFile& File, int32_t BlockSize = 65536, int32_t MaxBlocks = 100000) {
  TReadResult R;
  std::vector<uint8_t> Buf(static_cast<size_t>(BlockSize));
  for (int32_t I = 0; I < MaxBlocks; ++I) {
    bool More = false;
    const int32_t N = File.ReadData(Buf.data(), BlockSize, More);
    R.Blocks.push_back(N);
    if (N > 0) R.Data.insert(R.Data.end(), Buf.begin(), Buf.begin() + N);
    if (N <= 0) break;
  }
  return R;
}

// Opens, starts, reads to the end, stops and closes.
inline TReadResult Play(TMMCustomAudioFile& File, int32_t BlockSize = 65536) {
  File.OpenChain(BlockSize);
  File.StartChain();
  TReadResult R = ReadAll(File, BlockSize);
  File.StopChain();
  File.CloseChain();
  return R;
}

// A deck's load thread: reads the started file in 4096-byte blocks until stopped and
// counts what it got. Every block above the 4-byte end marker must be whole frames of
// 16-bit stereo.
class TLoadThread {
 public:
  explicit TLoadThread(TMMCustomAudioFile& File) : FThread([this, &File] { Run(File); }) {}
  ~TLoadThread() { Stop(); }
  void WaitForData() const {
    while (FDelivered == 0) std::this_thread::yield();
  }
  void Stop() {
    FStop = true;
    if (FThread.joinable()) FThread.join();
  }
  int64_t Delivered() const { return FDelivered; }

 private:
  void Run(TMMCustomAudioFile& File) {
    std::vector<uint8_t> Buf(4096);
    while (!FStop) {
      bool More = false;
      const int32_t N = File.ReadData(Buf.data(), int32_t(Buf.size()), More);
      if (N > 0) FDelivered += N;
      if (N > 4) {
        EXPECT_EQ(N % 4, 0);
      }
      if (N <= 0) std::this_thread::yield();
    }
  }
  std::atomic<bool> FStop{false};
  std::atomic<int64_t> FDelivered{0};
  std::thread FThread;  // last: it starts once the counters exist
};

// The delivered bytes without the 4-byte tail block that follows the data.
inline std::vector<uint8_t> WithoutTail(const TReadResult& R) {
  std::vector<uint8_t> D = R.Data;
  if (R.Blocks.size() >= 2 && R.Blocks[R.Blocks.size() - 2] == 4 && D.size() >= 4) D.resize(D.size() - 4);
  return D;
}

// A chain source of fixed bytes and format, delivered in pieces of at most Piece bytes.
class TByteSource : public TMMDSPComponent {
 public:
  TByteSource(const WAVEFORMATEX* Format, std::vector<uint8_t> Data, int32_t Piece = 1 << 30)
      : TMMDSPComponent(nullptr), FData(std::move(Data)), FPiece(Piece) {
    SetOutputAllowed(true);
    SetPWaveFormat(Format);
  }
  TByteSource(const std::vector<uint8_t>& Format, std::vector<uint8_t> Data, int32_t Piece = 1 << 30)
      : TByteSource(reinterpret_cast<const WAVEFORMATEX*>(Format.data()), std::move(Data), Piece) {}
  void BufferLoad(PWaveHdr H, bool& More) override {
    const size_t N = std::min({size_t(H->dwBufferLength), size_t(FPiece), FData.size() - FAt});
    if (N > 0) std::memcpy(H->lpData, FData.data() + FAt, N);
    FAt += N;
    H->dwBytesRecorded = DWORD(N);
    More = FAt < FData.size();
  }

 private:
  std::vector<uint8_t> FData;
  int32_t FPiece;
  size_t FAt = 0;
};

// Opens, then starts the components, in the order given (source first).
inline void OpenAndStart(std::initializer_list<TMMDSPComponent*> Chain) {
  for (TMMDSPComponent* C : Chain) C->Opened();
  for (TMMDSPComponent* C : Chain) C->Started();
}

// Everything a chain delivers at C, pulled in buffers of Size bytes until it says there
// is no more (or Max pulls); the count of every pull and the last "more".
struct TPulled {
  std::vector<uint8_t> Data;
  std::vector<int32_t> Counts;
  bool LastMore = true;
};

inline TPulled PullAll(TMMDSPComponent& C, int32_t Size, int32_t Max = 100000) {
  TPulled P;
  std::vector<uint8_t> Buf(static_cast<size_t>(Size));
  for (int32_t I = 0; I < Max; ++I) {
    TMMWaveHdr H{};
    H.lpData = reinterpret_cast<LPSTR>(Buf.data());
    H.dwBufferLength = DWORD(Size);
    bool More = false;
    C.BufferLoad(&H, More);
    P.Counts.push_back(int32_t(H.dwBytesRecorded));
    P.Data.insert(P.Data.end(), Buf.begin(), Buf.begin() + H.dwBytesRecorded);
    P.LastMore = More;
    if (!More) break;
  }
  return P;
}

// Set by the OnStop event it is given; Wait pumps messages on the (virtual) clock until
// it is set, for at most about Ms.
struct TStopFlag {
  bool Done = false;
  void Stopped(TObject*) { Done = true; }
  TNotifyEvent Event() { return TNotifyEvent(this, &TStopFlag::Stopped); }
  bool Wait(int32_t Ms = 1000000) {
    for (int32_t I = 0; I < Ms / 10 && !Done; ++I) DelayMs(10, true);
    return Done;
  }
};

// Runs a chain to its end with a trigger pulling at its last component, on virtual time,
// as the offline jobs run it; the trigger opens, starts, stops and closes the chain.
inline void RunTrigger(TMMDSPComponent& Last, int32_t BufferSize = 4096) {
  TWatchdog Watchdog;
  TVirtualClock Clock;
  TMMTrigger Trigger(nullptr);
  Last.SetOutput(&Trigger);
  Trigger.SetBufferSize(BufferSize);
  TStopFlag Stop;
  Trigger.OnStop = Stop.Event();
  Trigger.Start();
  EXPECT_TRUE(Stop.Wait());
  EXPECT_EQ(Trigger.State() & TMMTrigger::tsWriteFailure, 0u);
  Trigger.Close();
  Last.SetOutput(nullptr);
}

inline std::vector<int16_t> Samples16(const std::vector<uint8_t>& Bytes) {
  std::vector<int16_t> S(Bytes.size() / 2);
  std::memcpy(S.data(), Bytes.data(), S.size() * 2);
  return S;
}

// The signal-to-noise ratio in dB of Test against Reference, over their common length.
inline double Snr(const std::vector<int16_t>& Reference, const std::vector<int16_t>& Test, size_t Skip = 0) {
  double Signal = 0, Noise = 0;
  const size_t N = std::min(Reference.size(), Test.size());
  for (size_t I = Skip; I + Skip < N; ++I) {
    Signal += double(Reference[I]) * Reference[I];
    const double E = double(Reference[I]) - Test[I];
    Noise += E * E;
  }
  return 10 * std::log10(Signal / std::max(Noise, 1e-9));
}

// The ratio in dB of a sine of Hz (best amplitude and phase, fitted by least squares) to
// what is left of one channel of interleaved samples, leaving out Skip frames at each
// end: noise and distortion together.
inline double SineSnr(const std::vector<int16_t>& X, int32_t Channels, int32_t Channel, double Hz, double Rate,
                      size_t Skip) {
  const size_t Frames = X.size() / size_t(Channels);
  double Ss = 0, Sc = 0, Cc = 0, Xs = 0, Xc = 0;
  for (size_t F = Skip; F + Skip < Frames; ++F) {
    const double P = 2 * M_PI * Hz * double(F) / Rate, S = std::sin(P), C = std::cos(P);
    const double V = X[F * size_t(Channels) + size_t(Channel)];
    Ss += S * S;
    Sc += S * C;
    Cc += C * C;
    Xs += V * S;
    Xc += V * C;
  }
  const double Det = Ss * Cc - Sc * Sc;
  const double A = (Xs * Cc - Xc * Sc) / Det, B = (Xc * Ss - Xs * Sc) / Det;
  double Signal = 0, Noise = 0;
  for (size_t F = Skip; F + Skip < Frames; ++F) {
    const double P = 2 * M_PI * Hz * double(F) / Rate;
    const double Fit = A * std::sin(P) + B * std::cos(P);
    const double E = X[F * size_t(Channels) + size_t(Channel)] - Fit;
    Signal += Fit * Fit;
    Noise += E * E;
  }
  return 10 * std::log10(Signal / std::max(Noise, 1e-9));
}

}  // namespace audiotest
