// Track files made by sox, ffmpeg and lame as the probe takes them, the MP3 source's
// samples against mpg123's, and the generated headers as ffprobe reads them.
#include "LayoutFiles.h"
#include "decoder/DecoderTestSupport.h"
#include "decoder/MpegScanner.h"
#include "layout/TrackSource.h"

namespace {

using namespace layoutfiles;

// Each test has sox, ffmpeg or lame make its files in the fixture's folder, probes them by bare
// name, then holds the offset, length and samples found against what a second tool reads from the
// same file. Since the helpers join the folder to the name, tests pass names, not paths.
class TrackSourcePeer : public TLayoutTest {
 protected:
  // Returns void because ASSERT_EQ needs that. A failed command leaves only this helper, and the
  // calling test goes on.
  void Run(const std::string& Command) {
    int code = 0;
    const std::string out = Shell("cd '" + FFolder + "' && " + Command + " 2>&1", &code);
    ASSERT_EQ(code, 0) << Command << "\n" << out;
  }
  // The samples of an audio file as 16-bit stereo raw bytes of the given byte order.
  std::string Raw(const std::string& Name, const char* Order) {
    // Every call overwrites raw.out. The bytes are returned by value, so the little-endian and
    // big-endian copies can be held side by side.
    Run(std::string("sox ") + Name + " -t raw -e signed -b 16 " + Order + " raw.out");
    return ReadWholeFile(Path("raw.out"));
  }
  int32_t Probe(const std::string& Name, uint8_t Type, uint32_t& Offset, uint32_t& Length) {
    return ProbeTrackFile(Path(Name), Type, Offset, Length);
  }
  // ffprobe decodes the stream to count its frames, and the csv form leaves a bare number for
  // std::stoi, which throws if no number was printed.
  int FfprobeFrames(const std::string& Name) {
    return std::stoi(
        Shell("ffprobe -v error -count_frames -select_streams a:0 -show_entries stream=nb_read_frames "
              "-of csv=p=0 '" +
              Path(Name) + "'"));
  }
  // Everything an MP3 source delivers for its data length.
  std::vector<uint8_t> Decoded(const std::string& Name, uint32_t Length, uint32_t* Silenced = nullptr) {
    auto source = CreateTrackSource(Path(Name), tfMp3, 0, Length);
    std::vector<uint8_t> out(Length);
    // 65000 is no multiple of a 4608-byte frame (14 frames and 488 bytes), so reads end inside
    // frames and the source must carry the rest over to the next call.
    for (uint32_t at = 0; at < Length; at += 65000)
      EXPECT_EQ(source->Read(&out[at], std::min(65000u, Length - at)), 1) << at;
    // The cast holds only because the source was created with tfMp3. The count is taken after the
    // last read, so it covers the whole length.
    if (Silenced) *Silenced = static_cast<MP3TrackSource&>(*source).FramesSilenced();
    return out;
  }
};

TEST_F(TrackSourcePeer, AudioFilesOfTheTools) {
  // Without dither (-D) the same samples come out of each conversion, which the byte-for-byte
  // comparisons below depend on.
  Run("sox -D -n -r 44100 -c 2 -b 16 a.wav synth 1 sine 440 sine 660");
  Run("sox -D a.wav a.aiff && sox -D a.wav -t aifc c.aiff");
  Run("ffmpeg -v error -i a.wav -metadata title=Odd -metadata artist=Someone b.wav");
  // Each of these files breaks just one rule of CD audio: the rate, the channel count or the
  // sample width.
  Run("sox -D a.wav -r 48000 r48.wav && sox -D a.wav -c 1 mono.wav && sox -D a.wav -b 24 b24.wav");
  Run("ffmpeg -v error -i a.wav -ar 48000 f48.wav");
  const std::string little = Raw("a.wav", "-L"), big = Raw("a.wav", "-B");
  // One second: 44100 samples of 2 channels at 2 bytes.
  ASSERT_EQ(little.size(), 176400u);
  // Samples is set only for files the probe accepts, in the byte order the file type stores:
  // little-endian for WAVE, big-endian for AIFF.
  const struct {
    const char* Name;
    uint8_t Type;
    int32_t Code;
    const std::string* Samples;
  } rows[] = {
      {"a.wav", tfWave, 1, &little},       {"b.wav", tfWave, 1, &little},      {"a.aiff", tfAiff, 1, &big},
      {"c.aiff", tfAiff, -118, nullptr},   {"r48.wav", tfWave, -117, nullptr}, {"f48.wav", tfWave, -117, nullptr},
      {"mono.wav", tfWave, -117, nullptr}, {"b24.wav", tfWave, -117, nullptr},
  };
  for (const auto& r : rows) {
    uint32_t offset = 0, length = 0;
    ASSERT_EQ(Probe(r.Name, r.Type, offset, length), r.Code) << r.Name;
    // A refused row has no Samples to dereference.
    if (r.Code != 1) continue;
    EXPECT_EQ(length, r.Samples->size()) << r.Name;
    // Compared inside EXPECT_TRUE, so a mismatch doesn't print 176400 binary bytes.
    EXPECT_TRUE(ReadWholeFile(Path(r.Name)).substr(offset, length) == *r.Samples) << r.Name << " at " << offset;
  }
  // ffmpeg's LIST chunk sits before the data.
  EXPECT_NE(ReadWholeFile(Path("b.wav")).substr(0, 200).find("LIST"), std::string::npos);
}

TEST_F(TrackSourcePeer, HeadersReadByFfprobe) {
  const std::string samples = Noise(176400, 4);
  // 44 is the 12-byte RIFF head, a 24-byte fmt chunk and the data chunk's 8-byte head. 54 is the
  // FORM head, a 26-byte COMM chunk and 16 bytes of SSND before the samples.
  uint8_t wave[44], aiff[54];
  MakeWaveHeader(wave, uint32_t(samples.size()));
  MakeAiffHeader(aiff, uint32_t(samples.size()));
  // AIFF samples are big-endian, so a swapped copy goes into that file. The original stays as it
  // was, because sox is asked for little-endian samples from both files.
  std::string swapped = samples;
  SwapBytes16(swapped.data(), swapped.size());
  WriteWholeFile(Path("h.wav"), std::string(reinterpret_cast<char*>(wave), 44) + samples);
  WriteWholeFile(Path("h.aiff"), std::string(reinterpret_cast<char*>(aiff), 54) + swapped);
  for (const char* name : {"h.wav", "h.aiff"}) {
    // For these files duration_ts counts samples per channel, so 176400 bytes at 4 bytes each must
    // show as 44100. A wrong length field in the header would change it.
    const std::string shown = Shell(
        "ffprobe -v error -count_packets -show_entries stream=sample_rate,channels,bits_per_sample,duration_ts "
        "-of default=nw=1 '" +
        Path(name) + "'");
    EXPECT_NE(shown.find("sample_rate=44100"), std::string::npos) << name << "\n" << shown;
    EXPECT_NE(shown.find("channels=2"), std::string::npos) << name << "\n" << shown;
    EXPECT_NE(shown.find("bits_per_sample=16"), std::string::npos) << name << "\n" << shown;
    EXPECT_NE(shown.find("duration_ts=44100"), std::string::npos) << name << "\n" << shown;
    // And sox gives the samples back.
    EXPECT_TRUE(Raw(name, "-L") == samples) << name;
  }
}

TEST_F(TrackSourcePeer, Mp3FilesOfLame) {
  Run("sox -D -n -r 44100 -c 2 -b 16 tone.wav synth 3 sine 300 sine 500 vol 0.5");
  // lame's -t leaves out the tag frame it would otherwise put first. The variable-rate file below
  // keeps it.
  Run("lame --quiet -t -b 160 tone.wav cbr.mp3");
  Run("lame --quiet -V 2 tone.wav vbr.mp3");
  Run("lame --quiet -t -b 128 --id3v2-only --tt Title --ta Artist tone.wav tagged.mp3");
  // The 22050 Hz file and the mono one are valid MP3, yet the probe must refuse them with the same
  // -119 as noise.
  Run("sox -D tone.wav -r 22050 t22.wav && lame --quiet -t t22.wav low.mp3");
  Run("sox -D tone.wav -c 1 mono.wav && lame --quiet -t -m m mono.wav mono.mp3");
  WriteWholeFile(Path("garbage.mp3"), Noise(20000, 9));
  // The offset starts at 9, so the zero expected below can only come from the probe.
  uint32_t offset = 9, length = 0;
  // Without a tag frame the frames are ffprobe's.
  for (const char* name : {"cbr.mp3", "tagged.mp3"}) {
    ASSERT_EQ(Probe(name, tfMp3, offset, length), 1) << name;
    EXPECT_EQ(offset, 0u);
    // The length is one frame less than the file holds: 100 frames would give 99 * 4608 = 456192
    // bytes.
    EXPECT_EQ(length, uint32_t(FfprobeFrames(name) - 1) * MP3FrameBytes) << name;
  }
  // The Xing frame counts as a frame of its own.
  MpegFileInfo info;
  ASSERT_EQ(ProbeMP3File(Path("vbr.mp3"), info), 1);
  ASSERT_EQ(Probe("vbr.mp3", tfMp3, offset, length), 1);
  EXPECT_EQ(length, uint32_t(info.Frames - 1) * MP3FrameBytes);
  // Not an equality, since ffprobe may leave the Xing frame out of its count.
  EXPECT_GE(info.Frames, FfprobeFrames("vbr.mp3"));
  for (const char* name : {"low.mp3", "mono.mp3", "garbage.mp3"})
    EXPECT_EQ(Probe(name, tfMp3, offset, length), -119) << name;

  // The source delivers the data length, as mpg123 decodes the stream.
  DecoderTest::TPeerFiles files("mm-ts-");
  for (const char* name : {"cbr.mp3", "vbr.mp3", "tagged.mp3"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(Probe(name, tfMp3, offset, length), 1);
    uint32_t silenced = 9;
    const std::vector<uint8_t> ours = Decoded(name, length, &silenced);
    EXPECT_EQ(silenced, 0u);
    const std::vector<uint8_t> file = ReadFileBytes(Path(name));
    const DecoderTest::TComparison c = DecoderTest::Compare(ours, files.Mpg123(Path(name)), MP3FrameBytes,
                                                            DecoderTest::LeadsWithTagFrame(file) ? MP3FrameBytes : 0);
    // Two decoders may round differently, so small differences are allowed as long as the
    // signal-to-noise ratio stays at 90 or more.
    EXPECT_LE(c.MaxDiff, 2);
    EXPECT_GE(c.Snr, 90.0);
  }
  // A spoilt frame is a frame of silence, and the stream goes on.
  std::vector<uint8_t> file = ReadFileBytes(Path("cbr.mp3"));
  const std::vector<size_t> at = DecoderTest::FrameOffsets(file);
  // The steps below index frames 20, 30 and 33, so a shorter stream must stop the test here.
  ASSERT_GT(at.size(), 40u);
  // The call also sets length anew, replacing the value left by tagged.mp3. The spoilt and the cut
  // file are both read with this length.
  const std::vector<uint8_t> clean = Decoded("cbr.mp3", length = uint32_t(at.size() - 1) * MP3FrameBytes);
  DecoderTest::SpoilBigValues(file, at[30]);
  WriteWholeFile(Path("spoilt.mp3"), file);
  uint32_t silenced = 0;
  const std::vector<uint8_t> ours = Decoded("spoilt.mp3", length, &silenced);
  EXPECT_EQ(silenced, 1u);
  // Frame k fills output bytes k * 4608 onwards, so the spoilt frame 30 lies at 138240 to 142847.
  EXPECT_TRUE(std::all_of(ours.begin() + 30 * 4608, ours.begin() + 31 * 4608, [](uint8_t b) { return b == 0; }));
  // Frames 31 and 32 are left out because MP3 decoding overlaps each frame with the one before.
  // From frame 33 on the output must match the clean decode exactly.
  EXPECT_TRUE(std::equal(ours.begin() + 33 * 4608, ours.end(), clean.begin() + 33 * 4608));
  // Cut mid-frame: the source runs out of file bytes before the length the scan gave.
  WriteWholeFile(Path("cut.mp3"), std::string(file.begin(), file.begin() + long(at[20] + 100)));
  int32_t code = 0;
  int32_t read = 1;
  ErrorText(
      [&] {
        auto source = CreateTrackSource(Path("cut.mp3"), tfMp3, 0, length);
        std::vector<uint8_t> buffer(4608);
        // Up to 40 frames are asked for, about twice what the cut file holds, so the loop must
        // meet the end. A plain result other than 1 would stop it too, but the test wants the
        // error -102.
        for (int k = 0; k < 40 && read == 1; ++k) read = source->Read(buffer.data(), 4608);
      },
      &code);
  EXPECT_EQ(code, -102);
}

}  // namespace
