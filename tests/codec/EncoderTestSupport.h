#pragma once
// Shared by the encoder's tests: an encoder handle bound through the exports, the encode
// and flush loop as the programs run it (with any split of the input), PCM made in the
// test, decoding through the decoder group, and the peer programs' runs.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Mp3Verifier.h"
#include "QuilletTestSupport.h"

struct TEncoder {
  HMP3ENCODER H = nullptr;
  TEncoder(uint32_t Rate, uint32_t Channels, uint32_t Mode = 0) { H = Quillet().EncoderOpen(Rate, Channels, Mode); }
  ~TEncoder() {
    if (H) Quillet().EncoderClose(H);
  }
  TEncoder(const TEncoder&) = delete;
  TEncoder& operator=(const TEncoder&) = delete;
  mp3_EncoderSettings& Settings() { return *Quillet().EncoderGetSettings(H); }
  bool SetFormat(uint32_t Rate, uint32_t Channels, uint32_t Bitrate) {
    const mp3_EncoderFormat f{Rate, Channels, Bitrate};
    return Quillet().EncoderSetFormat(H, &f) == 1;
  }
  bool Set(const std::function<void(mp3_EncoderSettings&)>& Change) {
    mp3_EncoderSettings s = Settings();
    Change(s);
    return Quillet().EncoderSetSettings(H, &s) == 1;
  }
};

// The next input piece in bytes, given what is left.
using TSplit = std::function<int32_t(int32_t Left)>;
inline TSplit WholeBuffers(int32_t Size = 8192) {
  return [Size](int32_t Left) { return std::min(Left, Size); };
}
inline TSplit RandomSplits(uint32_t Seed) {
  auto rng = std::make_shared<std::mt19937>(Seed);
  return [rng](int32_t Left) { return std::min(Left, int32_t(1 + (*rng)() % 5000)); };
}

// Feeds the input as the programs do, one call per piece of the split, each piece
// starting where the encoder stopped taking; then flushes until a call writes nothing.
// Fails the test on -1 or on calls that make no progress.
inline std::vector<uint8_t> EncodeAll(HMP3ENCODER H, const std::vector<uint8_t>& In,
                                      const TSplit& Split = WholeBuffers(), int32_t OutSize = 8192) {
  TQuillet& q = Quillet();
  std::vector<uint8_t> out(static_cast<size_t>(OutSize)), stream;
  size_t pos = 0;
  int stalls = 0;
  while (pos < In.size()) {
    const int32_t left = int32_t(std::min<size_t>(In.size() - pos, 1 << 30));
    // A piece is never shorter than a sample frame unless the input ends there.
    const int32_t n = std::max(Split(left), std::min(left, 8));
    int32_t consumed = -7;
    const int32_t w = q.Encode(H, In.data() + pos, n, &consumed, out.data(), OutSize);
    if (w < 0) {
      ADD_FAILURE() << "encode returned " << w << " at byte " << pos << " for " << n << " bytes";
      return stream;
    }
    stream.insert(stream.end(), out.begin(), out.begin() + w);
    pos += size_t(consumed);
    stalls = consumed || w ? 0 : stalls + 1;
    if (stalls > 16) {
      ADD_FAILURE() << "no progress at byte " << pos;
      return stream;
    }
  }
  for (int i = 0; i < 100000; ++i) {
    int32_t consumed = -7;
    const int32_t w = q.Encode(H, nullptr, 0, &consumed, out.data(), OutSize);
    EXPECT_EQ(consumed, 0);
    if (w < 0) {
      ADD_FAILURE() << "flush returned " << w;
      break;
    }
    if (w == 0) return stream;
    stream.insert(stream.end(), out.begin(), out.begin() + w);
  }
  ADD_FAILURE() << "the flush did not end";
  return stream;
}

// Interleaved 16-bit PCM: per channel a sum of sines (Hz, amplitude) plus noise.
inline std::vector<uint8_t> Pcm16(uint32_t Rate, uint32_t Channels, double Seconds,
                                  const std::function<double(uint32_t Ch, double T)>& Signal) {
  const size_t frames = size_t(Seconds * Rate);
  std::vector<uint8_t> b(frames * Channels * 2);
  for (size_t i = 0; i < frames; ++i)
    for (uint32_t c = 0; c < Channels; ++c) {
      const double v = std::clamp(std::round(Signal(c, double(i) / Rate)), -32768.0, 32767.0);
      const int16_t s = int16_t(v);
      std::memcpy(&b[(i * Channels + c) * 2], &s, 2);
    }
  return b;
}

inline std::vector<uint8_t> Floats(const std::vector<float>& v) {
  std::vector<uint8_t> b(v.size() * 4);
  std::memcpy(b.data(), v.data(), b.size());
  return b;
}

// Music-like material: two chords, noise and short bursts that force short blocks.
inline std::vector<uint8_t> TestMusic(uint32_t Rate, uint32_t Channels, double Seconds, uint32_t Seed = 1) {
  auto rng = std::make_shared<std::mt19937>(Seed);
  auto noise = std::make_shared<std::normal_distribution<double>>(0.0, 1.0);
  return Pcm16(Rate, Channels, Seconds, [=](uint32_t c, double t) {
    double v = 3000 * std::sin(2 * M_PI * 220 * t) + 2000 * std::sin(2 * M_PI * 330 * t + c) +
               1500 * std::sin(2 * M_PI * 1250 * t) + 800 * std::sin(2 * M_PI * (3000 + 500 * c) * t) +
               400 * (*noise)(*rng);
    const double inBurst = std::fmod(t, 0.37);
    if (inBurst < 0.01) v += 12000 * (*noise)(*rng);
    return v;
  });
}

// Decodes through the decoder group; every frame must decode with MP3S_OK.
inline std::vector<int16_t> DecodeOurs(const std::vector<uint8_t>& Stream, size_t* BadFrames = nullptr) {
  HMP3DECODER h = nullptr;
  EXPECT_EQ(Quillet().Open(&h, 0, 0, 0), S_OK_);
  TDecodeResult r = DecodeAll(h, Stream);
  Quillet().Close(h);
  size_t bad = 0;
  for (Mp3Status s : r.Statuses)
    if (s != S_OK_ && s != S_EOF) ++bad;
  if (BadFrames) *BadFrames = bad;
  std::vector<int16_t> pcm(r.Pcm.size() / 2);
  std::memcpy(pcm.data(), r.Pcm.data(), pcm.size() * 2);
  return pcm;
}

// 16-bit PCM bytes as samples.
inline std::vector<int16_t> Samples(const std::vector<uint8_t>& b) {
  std::vector<int16_t> s(b.size() / 2);
  std::memcpy(s.data(), b.data(), s.size() * 2);
  return s;
}

// Runs a shell command, its output discarded; whether it succeeded.
inline bool Shell(const std::string& Command) {
  return std::system(("( " + Command + " ) >/dev/null 2>&1").c_str()) == 0;
}

// What a shell command prints on its standard output; its exit status in *Status.
inline std::string Capture(const std::string& Command, int* Status = nullptr) {
  std::string out;
  FILE* p = ::popen(Command.c_str(), "r");
  if (!p) return "popen failed";
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int st = ::pclose(p);
  if (Status) *Status = st;
  return out;
}

// True when a peer's text speaks of a problem.
inline bool Complains(const std::string& Text) {
  std::string low(Text);
  for (char& c : low) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (const char* w : {"error", "warn", "note", "illegal", "bad", "fail"})
    if (low.find(w) != std::string::npos) return true;
  return false;
}

// ffmpeg decoding files with its strict checks, at the information level with each line's
// level shown: the lines of level error and above, and what its probe of each input found.
// One run takes many files (ffmpeg's start-up costs far more than decoding a second of
// audio, and ffprobe's as much again): each input has its own demuxer and decoder, so a run
// without errors clears every file; after a run with errors each file is run alone to tell
// which one they came from.
struct TFfmpeg {
  std::string Errors;
  int Status = -1;
  uint32_t Rate = 0, Channels = 0, Kbps = 0;
  double Duration = -1;  // seconds, to 10 ms
  std::string Log;       // the lines about this input
};

inline std::vector<TFfmpeg> Ffmpeg(const std::vector<std::filesystem::path>& Files) {
  std::vector<TFfmpeg> r(Files.size());
  if (Files.empty()) return r;
  std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel level+info";
  for (const std::filesystem::path& f : Files) cmd += " -err_detect crccheck+bitstream+buffer -i " + f.string();
  for (size_t i = 0; i < Files.size(); ++i) cmd += " -map " + std::to_string(i) + ":a -f null -";
  int status = -1;
  std::string log = Capture(cmd + " 2>&1", &status);
  std::replace(log.begin(), log.end(), '\r', '\n');  // the progress line
  std::string errors;
  std::istringstream in(log);
  std::string line;
  size_t current = Files.size();
  while (std::getline(in, line, '\n')) {
    for (const char* level : {"[error]", "[fatal]", "[panic]"})
      if (line.find(level) != std::string::npos) errors += line + "\n";
    size_t at;
    unsigned index = 0;
    if ((at = line.find("Input #")) != std::string::npos && std::sscanf(line.c_str() + at, "Input #%u,", &index) == 1)
      current = index;
    if (current >= Files.size()) continue;
    TFfmpeg& f = r[current];
    int h = 0, m = 0;
    double sec = 0;
    if ((at = line.find("Duration: ")) != std::string::npos && f.Duration < 0 &&
        std::sscanf(line.c_str() + at, "Duration: %d:%d:%lf", &h, &m, &sec) == 3)
      f.Duration = h * 3600.0 + m * 60.0 + sec;
    if ((at = line.find("Audio: mp3")) != std::string::npos && (at = line.find(", ", at)) != std::string::npos &&
        f.Rate == 0) {
      char layout[32] = {};
      unsigned rate = 0, kbps = 0;
      if (std::sscanf(line.c_str() + at, ", %u Hz, %31[^,], %*[^,], %u kb/s", &rate, layout, &kbps) >= 2) {
        f.Rate = rate;
        f.Kbps = kbps;
        f.Channels = std::string(layout) == "mono" ? 1 : std::string(layout) == "stereo" ? 2 : 0;
      }
    }
    f.Log += line + "\n";
    if (line.find("Stream mapping") != std::string::npos) current = Files.size();
  }
  for (size_t i = 0; i < Files.size(); ++i) {
    if (Files.size() > 1 && (!errors.empty() || status != 0)) {
      const TFfmpeg alone = Ffmpeg({Files[i]})[0];
      r[i].Errors = alone.Errors;
      r[i].Status = alone.Status;
    } else {
      r[i].Errors = errors;
      r[i].Status = status;
    }
  }
  return r;
}
