#pragma once
// Shared by the decoder framework's tests: files made by the peer programs, decoding the
// way the recording library's MP3 track source decodes (a streaming memory input fed 4096
// bytes whenever the decoder asks for more), the static-buffer decode, and comparison with
// a reference within the bars (2 LSB, SNR).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../../PeerTools.h"
#include "decoder/Decoder.h"
#include "decoder/MemoryInput.h"
#include "decoder/MpegCodec.h"

namespace DecoderTest {

namespace fs = std::filesystem;

using peertools::HavePeers;
using peertools::Samples16;
using peertools::Shell;

// Decoder settings of a run.
struct TSettings {
  int32_t ChannelMode = cmStereo;
  int32_t Downsample = dmNone;
  const int8_t* Equalizer = nullptr;
};

struct TDecoded {
  std::vector<uint8_t> Pcm;
  int32_t BadFrames = 0;    // answered decBadFrame (replaced by silence of the frame's size)
  int32_t OtherErrors = 0;  // anything but 0, decBadFrame, decNeedData and the end
  std::vector<FrameInfo> Frames;
};

// A Decoder with the library's codec and memory input registered, and its settings made.
struct TDecoder {
  Decoder* D = nullptr;
  TDecoder(const TSettings& S = {}) {
    EXPECT_EQ(Decoder_New(&D), decOk);
    EXPECT_GE(Decoder_RegisterCodecModule(D, &MpegCodec_Descriptor), 0);
    EXPECT_GE(Decoder_RegisterInputModule(D, &MemoryInput_Descriptor), 0);
    Decoder_SetChannels(D, S.ChannelMode);
    Decoder_SetDownsample(D, S.Downsample);
    if (S.Equalizer) Decoder_SetEqualizer(D, S.Equalizer);
  }
  ~TDecoder() { Decoder_Delete(D); }
  TDecoder(const TDecoder&) = delete;
  TDecoder& operator=(const TDecoder&) = delete;
};

// A byte vector registered as a memory block, and the static input name "size@name" of
// all of it; unregistered at the end.
struct TRegisteredBlock {
  uint32_t Name;
  std::string InputName;
  explicit TRegisteredBlock(const std::vector<uint8_t>& Bytes)
      : Name(MemoryInput_RegisterBlock(Bytes.data(), Bytes.size())) {
    char text[40];
    std::snprintf(text, sizeof text, "%zx@%x", Bytes.size(), Name);
    InputName = text;
  }
  ~TRegisteredBlock() { MemoryInput_UnregisterBlock(Name); }
  TRegisteredBlock(const TRegisteredBlock&) = delete;
  TRegisteredBlock& operator=(const TRegisteredBlock&) = delete;
};

// One frame into Out; a corrupt frame becomes silence of the size the codec announced.
inline bool Collect(Decoder* D, int32_t Result, uint8_t* Buffer, TDecoded& Out) {
  if (Result == decOk || Result == decBadFrame) {
    const FrameInfo& f = D->Frame;
    const size_t bytes = size_t(f.SamplesPerChannel) * size_t(f.Channels) * 2;
    if (Result == decBadFrame) {
      ++Out.BadFrames;
      std::memset(Buffer, 0, bytes);
    }
    Out.Pcm.insert(Out.Pcm.end(), Buffer, Buffer + bytes);
    Out.Frames.push_back(f);
    return true;
  }
  return false;
}

// As the MP3 track source: a streaming input with no name, 4096 bytes (or Feed) fed on
// every decNeedData, decoding into a 4608-byte buffer. Ends when the file is used up.
inline TDecoded DecodeStreaming(const std::vector<uint8_t>& File, const TSettings& S = {}, size_t Feed = 4096) {
  TDecoder d(S);
  TDecoded out;
  EXPECT_EQ(Decoder_InputNew(d.D, nullptr, -1), decOk);
  EXPECT_EQ(Decoder_InputOpen(d.D), decOk);
  std::vector<uint8_t> buffer(MpegCodecMaxOutputBytes);
  size_t fed = 0;
  for (size_t guard = 0; guard < File.size() * 4 + 100000; ++guard) {
    const int32_t r = Decoder_Decode(d.D, buffer.data());
    if (Collect(d.D, r, buffer.data(), out)) continue;
    if (r == decNeedData && fed < File.size()) {
      const size_t n = std::min(Feed, File.size() - fed);
      const int32_t taken =
          Decoder_InputSendMessage(d.D, miAppend, const_cast<uint8_t*>(File.data() + fed), int32_t(n));
      EXPECT_EQ(taken, int32_t(n));
      fed += n;
      continue;
    }
    if (r != decNeedData) ++out.OtherErrors;
    return out;
  }
  ADD_FAILURE() << "decoding did not end";
  return out;
}

// The same stream from a registered block through a static input ("size@name").
inline TDecoded DecodeStatic(const std::vector<uint8_t>& File, const TSettings& S = {}) {
  TDecoder d(S);
  TDecoded out;
  const TRegisteredBlock block(File);
  EXPECT_EQ(Decoder_InputNew(d.D, block.InputName.c_str(), -1), decOk);
  EXPECT_EQ(Decoder_InputOpen(d.D), decOk);
  std::vector<uint8_t> buffer(MpegCodecMaxOutputBytes);
  for (size_t guard = 0; guard < File.size() + 100; ++guard) {
    const int32_t r = Decoder_Decode(d.D, buffer.data());
    if (Collect(d.D, r, buffer.data(), out)) continue;
    if (r != decEndOfInput) ++out.OtherErrors;
    break;
  }
  return out;
}

using TComparison = peertools::TDistance;

// Whether the stream's first frame (after an ID3v2 tag) is a Xing or Info frame, which
// this decoder plays as one frame of silence and the reference does not play at all. In
// a CRC-protected frame the tag overlaps the side information: both decoders play it.
inline bool LeadsWithTagFrame(const std::vector<uint8_t>& File) {
  size_t at = File.size() >= 10 ? MpegCodec_Id3v2Size(File.data()) : 0;
  MpegAudio::THeaderFields h;
  if (at + 200 > File.size() ||
      !MpegCodec_ValidHeader(
          uint32_t(File[at]) << 24 | uint32_t(File[at + 1]) << 16 | uint32_t(File[at + 2]) << 8 | File[at + 3], h) ||
      h.HasCrc())
    return false;
  at += h.Version == MpegAudio::mvMpeg1 ? (h.Mode == 3 ? 21 : 36) : (h.Mode == 3 ? 13 : 21);
  return std::memcmp(&File[at], "Xing", 4) == 0 || std::memcmp(&File[at], "Info", 4) == 0;
}

// Ours against the reference: after the silent leading frame (LeadBytes, a tag frame),
// sample for sample within the bars. A streaming decode may end one frame early: the
// last frame waits for the header after it, which never comes.
inline TComparison Compare(const std::vector<uint8_t>& Ours, const std::vector<uint8_t>& Ref, size_t FrameBytes,
                           size_t LeadBytes = 0) {
  EXPECT_FALSE(Ref.empty());
  const size_t ours = Ours.size() - std::min(Ours.size(), LeadBytes);
  EXPECT_TRUE(ours == Ref.size() || ours + FrameBytes == Ref.size())
      << "ours " << Ours.size() << " bytes (" << LeadBytes << " leading), the reference " << Ref.size();
  EXPECT_TRUE(std::all_of(Ours.begin(), Ours.begin() + long(std::min(LeadBytes, Ours.size())), [](uint8_t b) {
    return b == 0;
  })) << "the leading frame is silent";
  const std::vector<int16_t> a = Samples16({Ours.end() - long(ours), Ours.end()}), b = Samples16(Ref);
  return peertools::Distance(a.data(), b.data(), std::min(a.size(), b.size()));
}

// The offsets of the frames of a stream without tags.
inline std::vector<size_t> FrameOffsets(const std::vector<uint8_t>& File) {
  std::vector<size_t> at;
  size_t p = 0;
  MpegAudio::THeaderFields h;
  while (p + 4 <= File.size() &&
         MpegCodec_ValidHeader(
             uint32_t(File[p]) << 24 | uint32_t(File[p + 1]) << 16 | uint32_t(File[p + 2]) << 8 | File[p + 3], h)) {
    at.push_back(p);
    p += h.FrameBytes();
  }
  return at;
}

// Makes the layer III frame at Offset (MPEG-1 stereo, no CRC) one that must be abandoned:
// big_values of its first granule's left channel becomes 400.
inline void SpoilBigValues(std::vector<uint8_t>& File, size_t Offset) {
  const size_t first = (Offset + 4) * 8 + 9 + 3 + 8 + 12;
  for (uint32_t i = 0; i < 9; ++i) {
    const size_t bit = first + i;
    const uint8_t mask = uint8_t(0x80 >> (bit % 8));
    if ((400u >> (8 - i)) & 1)
      File[bit / 8] |= mask;
    else
      File[bit / 8] &= uint8_t(~mask);
  }
}

// The files of a test program, with the source signal the decoder's tests encode.
class TPeerFiles : public peertools::TPeerFiles {
 public:
  using peertools::TPeerFiles::TPeerFiles;

  // Three seconds at Rate with energy across the band: sweeps, pink noise and noise bursts
  // whose attacks force short blocks. Channels 1 or 2 (the right channel differs).
  fs::path Source(uint32_t Rate, uint32_t Channels = 2, double Seconds = 3) {
    const std::string r = std::to_string(Rate), c = std::to_string(Channels), t = std::to_string(Seconds);
    fs::path wav = Path("src" + r + "_" + c + "_" + t + ".wav");
    if (fs::exists(wav)) return wav;
    const std::string nyq = std::to_string(Rate / 2 - Rate / 40);
    fs::path burst = Path("burst.wav"), sweep = Path("sweep.wav");
    EXPECT_TRUE(Shell("sox -R -n -r " + r + " -c 2 " + burst.string() +
                      " synth 0.02 whitenoise gain -3 pad 0.1 0.13 repeat " + std::to_string(int(Seconds / 0.25) + 1)));
    EXPECT_TRUE(Shell("sox -R -n -r " + r + " -c 2 " + sweep.string() + " synth " + t + " sine 30-" + nyq + " sine " +
                      nyq + "-100 pinknoise gain -9 channels 2"));
    EXPECT_TRUE(Shell("sox -R -m " + sweep.string() + " " + burst.string() + " -b 16 -c " + c + " " + wav.string() +
                      " trim 0 " + t));
    return wav;
  }
};

// The fixture of a peer test program: one folder for the files it makes, and a skip (which
// scripts/test counts as a failure) when a peer program is missing.
class TPeerTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { FFiles = new TPeerFiles("cdr_peer_"); }
  static void TearDownTestSuite() {
    delete FFiles;
    FFiles = nullptr;
  }
  // Programs: "lame mpg123 sox" and the like.
  void RequirePeers(const std::string& Programs) {
    if (!HavePeers(Programs)) GTEST_SKIP() << "one of " << Programs << " is missing: run scripts/setup";
  }
  static inline TPeerFiles* FFiles = nullptr;
};

}  // namespace DecoderTest
