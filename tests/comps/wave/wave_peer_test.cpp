// The wave layer against sox, soxi, ffmpeg and ffprobe: files the peers make are read
// with the right format, length, audio and INFO texts; files our RIFF layer writes are
// reported alike by the peers; the gain and bit-depth kernels agree with sox (without
// dither) within one step of the target depth. Fixtures are made at test time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../../TestFiles.h"
#include "TestFolder.h"
#include "core/MMUtils.h"
#include "wave/MMPCMSup.h"
#include "wave/MMRiff.h"
#include "wave/MMWaveIO.h"

namespace {

namespace fs = std::filesystem;

constexpr FOURCC kWave = mmioFOURCC('W', 'A', 'V', 'E');

// The parentheses run the command in a subshell, so the outer redirection silences every part of
// it, while a redirection inside the command still wins for its own output. Output relies on that
// to catch standard output in a file. Any exit status other than zero counts as failure.
bool Shell(const std::string& Command) { return std::system(("( " + Command + " ) >/dev/null 2>&1").c_str()) == 0; }

class WavePeer : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Each program is looked up once for the whole suite, through the shell's own "command -v",
    // and the result is kept in FHave for Missing to consult.
    for (const char* p : {"sox", "soxi", "ffmpeg", "ffprobe"}) FHave[p] = Shell(std::string("command -v ") + p);
    FDir = MakeTestFolder("wave_peer_");
    fs::create_directories(FDir);
  }
  static void TearDownTestSuite() {
    // With an error code, remove_all reports a failed deletion there instead of throwing out of
    // the suite's tear-down.
    std::error_code ec;
    fs::remove_all(FDir, ec);
  }

  // Empty when every program is present, else the skip message.
  static std::string Missing(std::initializer_list<const char*> Programs) {
    // Stops at the first absent program. FHave[p] inserts false for an unknown name, so a program
    // that SetUpTestSuite does not probe counts as missing and its test is skipped; a new peer has
    // to be added to the list there too.
    for (const char* p : Programs)
      if (!FHave[p]) return std::string(p) + " is missing: run scripts/setup";
    return {};
  }

  static fs::path Path(const std::string& Name) { return FDir / Name; }

  // The standard output of a command; the test fails when the command does.
  static std::string Output(const std::string& Command) {
    // One scratch file serves every call, so the text is read back before the next command
    // overwrites it. A failing command marks the test as failed but does not stop it; whatever the
    // file holds is still returned.
    fs::path out = Path("out.txt");
    EXPECT_TRUE(Shell(Command + " > " + out.string())) << Command;
    auto b = ReadFileBytes(out);
    std::string s(b.begin(), b.end());
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }

  // "key=value" lines, as ffprobe prints them with -of default=noprint_wrappers=1.
  static std::map<std::string, std::string> KeyValues(const std::string& Text) {
    std::map<std::string, std::string> m;
    std::istringstream in(Text);
    for (std::string line; std::getline(in, line);) {
      // Splitting at the first equals sign keeps later ones in the value: "TAG:comment=a=b" gives
      // the key "TAG:comment" and the value "a=b". Lines without the sign are dropped, and a
      // repeated key keeps its last value.
      size_t eq = line.find('=');
      if (eq != std::string::npos) m[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return m;
  }

  // The audio bytes as sox decodes them (same encoding, no header).
  static std::vector<uint8_t> SoxRaw(const fs::path& Wav) {
    // The raw file is shared by all callers and replaced on each call, so the bytes are returned
    // as a copy. The option -D turns dithering off; random noise in the reference would spoil a
    // byte-for-byte comparison.
    fs::path raw = Path("ref.raw");
    EXPECT_TRUE(Shell("sox -D " + Wav.string() + " -t raw " + raw.string())) << Wav;
    return ReadFileBytes(raw);
  }

  // Everything our reader delivers, read in uneven pieces.
  static std::vector<uint8_t> ReadAudio(TWaveFileBlock* Block) {
    EXPECT_EQ(WaveReopenFile(Block), 0);
    // The 64 spare bytes let a reader that runs slightly past the data, for example into a pad
    // byte, show up as a wrong size in the comparison. Near the end a request of 1000 exceeds what
    // is left, so the loop counts on WaveReadData to deliver just the remainder: 4936 bytes end
    // with a piece of at most 936.
    std::vector<uint8_t> all(Block->DataBytes + 64);
    size_t total = 0;
    int32_t n;
    while ((n = WaveReadData(Block, all.data() + total, 1000)) > 0) total += size_t(n);
    // A negative result ends the loop like the end of the data does, so a read error appears to
    // the caller as a vector that is too short.
    all.resize(total);
    return all;
  }

  static std::string Info(TWaveFileBlock* Block, const char* Id) {
    // Id is indexed up to its fourth character, so it must have at least four. A field the file
    // does not carry is expected to come back as an empty text.
    return InfoFieldGetText(Block->InfoList, InfoListFind(Block->InfoList, mmioFOURCC(Id[0], Id[1], Id[2], Id[3])));
  }

  static char* Text(const std::string& S) {
    // One byte more than the text is requested but not written here, so the terminating zero has
    // to come from the block as allocated. The block is handed on to an INFO field or a DISP item,
    // and the tests do not free it themselves.
    auto* p = static_cast<char*>(GlobalBlockAlloc(uint32_t(S.size() + 1)));
    std::memcpy(p, S.data(), S.size());
    return p;
  }

  // Static, because googletest builds a new fixture object for each test while these values are
  // set once for the suite.
  static std::map<std::string, bool> FHave;
  static fs::path FDir;
};

std::map<std::string, bool> WavePeer::FHave;
fs::path WavePeer::FDir;

// sox writes plain PCM records for 8 and 16 bits in one or two channels. An odd sample
// count of 8-bit mono leaves a pad byte behind the data, which must not be read as audio.
TEST_F(WavePeer, SoxFilesOpenWithFormatLengthAndAudio) {
  if (auto m = Missing({"sox"}); !m.empty()) GTEST_SKIP() << m;
  struct Case {
    int bits, channels, rate, frames;
  } cases[] = {{8, 1, 22050, 1001},  {8, 2, 32000, 700},  {16, 1, 44100, 2205},
               {16, 2, 48000, 1234}, {8, 1, 96000, 4801}, {16, 2, 96000, 3000}};
  for (const Case& c : cases) {
    const std::string what =
        std::to_string(c.bits) + " bit, " + std::to_string(c.channels) + " ch, " + std::to_string(c.rate) + " Hz";
    fs::path wav = Path("sox.wav");
    // The length carries the suffix "s", which counts samples rather than seconds, so the frame
    // count is exact at every rate.
    ASSERT_TRUE(Shell("sox -D -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) + " -n -b " +
                      std::to_string(c.bits) + " " + wav.string() + " synth " + std::to_string(c.frames) +
                      "s sine 300-3000 sine 1234"))
        << what;
    TWaveFileBlock* b = nullptr;
    ASSERT_EQ(WaveOpenFile(b, wav.string().c_str(), kWave, WAVE_SRC_FILE), 0) << what;
    const WAVEFORMATEX& f = b->Format;
    // Bytes per frame, from which the other sizes follow: 16 bits in two channels give 4, so 48000
    // Hz means 192000 bytes per second and 1234 frames mean 4936 data bytes. For 8-bit mono, 1001
    // frames must give 1001, without the pad byte.
    const uint32_t align = uint32_t(c.channels * c.bits / 8);
    EXPECT_EQ(f.wFormatTag, WAVE_FORMAT_PCM) << what;
    EXPECT_EQ(f.nChannels, c.channels) << what;
    EXPECT_EQ(f.nSamplesPerSec, uint32_t(c.rate)) << what;
    EXPECT_EQ(f.wBitsPerSample, c.bits) << what;
    EXPECT_EQ(f.nBlockAlign, align) << what;
    EXPECT_EQ(f.nAvgBytesPerSec, align * uint32_t(c.rate)) << what;
    EXPECT_EQ(b->Samples, uint32_t(c.frames)) << what;
    EXPECT_EQ(b->DataBytes, uint32_t(c.frames) * align) << what;
    EXPECT_EQ(ReadAudio(b), SoxRaw(wav)) << what;
    WaveCloseFile(b);
  }
}

// The extensible record keeps its 40 bytes: ffmpeg writes it above 48 kHz, sox for more
// than two channels (with a fact chunk).
TEST_F(WavePeer, ExtensibleFilesFromBothPeers) {
  if (auto m = Missing({"sox", "ffmpeg"}); !m.empty()) GTEST_SKIP() << m;
  struct Case {
    const char* what;
    const char* make;
    int channels, rate, frames;
    // One bit per speaker position, so the number of set bits matches the channel count: 3 sets
    // two bits for stereo, 33h sets four.
    uint32_t mask;
  } cases[] = {
      {"ffmpeg 96 kHz stereo",
       "ffmpeg -v error -y -f lavfi -i sine=f=440:r=96000 -ac 2 -c:a pcm_s16le -t 0.05 -bitexact OUT", 2, 96000, 4800,
       3},
      {"sox four channels", "sox -D -r 44100 -c 4 -n -b 16 -e signed OUT synth 999s sine 440", 4, 44100, 999, 0x33},
  };
  for (const Case& c : cases) {
    fs::path wav = Path("ext.wav");
    std::string make = c.make;
    // OUT marks where the output path goes. Each command must contain it, since replace throws
    // when find comes back without a position.
    make.replace(make.find("OUT"), 3, wav.string());
    ASSERT_TRUE(Shell(make)) << c.what;
    TWaveFileBlock* b = nullptr;
    ASSERT_EQ(WaveOpenFile(b, wav.string().c_str(), kWave, WAVE_SRC_FILE), 0) << c.what;
    // The block declares its format as the short record, and the extension is read from the bytes
    // behind it. This holds because the reader keeps the full record: 18 bytes plus the 22 that
    // cbSize announces make 40.
    const auto* x = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(&b->Format);
    EXPECT_EQ(x->Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE) << c.what;
    EXPECT_EQ(x->Format.cbSize, 22) << c.what;
    EXPECT_EQ(x->Format.nChannels, c.channels) << c.what;
    EXPECT_EQ(x->Format.nSamplesPerSec, uint32_t(c.rate)) << c.what;
    EXPECT_EQ(x->Format.nBlockAlign, 2 * c.channels) << c.what;
    EXPECT_EQ(x->Samples.wValidBitsPerSample, 16) << c.what;
    EXPECT_EQ(x->dwChannelMask, c.mask) << c.what;
    EXPECT_TRUE(x->SubFormat == KSDATAFORMAT_SUBTYPE_PCM) << c.what;
    EXPECT_EQ(b->Samples, uint32_t(c.frames)) << c.what;
    EXPECT_EQ(ReadAudio(b), SoxRaw(wav)) << c.what;
    WaveCloseFile(b);
  }
}

// ffmpeg's -metadata tags land in LIST INFO; odd text lengths get pad bytes; UTF-8 stays.
TEST_F(WavePeer, FfmpegTagsAreReadFromListInfo) {
  if (auto m = Missing({"ffmpeg"}); !m.empty()) GTEST_SKIP() << m;
  fs::path wav = Path("tags.wav");
  ASSERT_TRUE(
      Shell("ffmpeg -v error -y -f lavfi -i sine=f=440:r=22050 -t 0.1 -ac 1 -c:a pcm_u8 "
            "-metadata title='Song Title' -metadata artist='K\xC3\xA4the' -metadata comment='odd' "
            "-metadata genre=Jazz -metadata date=2001 -metadata copyright='(c) us' "
            "-metadata album='The Album' " +
            wav.string()));
  TWaveFileBlock* b = nullptr;
  ASSERT_EQ(WaveOpenFile(b, wav.string().c_str(), kWave, WAVE_SRC_FILE), 0);
  EXPECT_EQ(b->Format.wBitsPerSample, 8);
  // 0.1 seconds at 22050 Hz.
  EXPECT_EQ(b->Samples, 2205u);
  // Pairs each INFO id with the text given to ffmpeg above. IENG was never set, so it checks that
  // an absent field reads as empty.
  const std::pair<const char*, const char*> tags[] = {
      {"INAM", "Song Title"}, {"IART", "K\xC3\xA4the"}, {"ICMT", "odd"},       {"IGNR", "Jazz"},
      {"ICRD", "2001"},       {"ICOP", "(c) us"},       {"IPRD", "The Album"}, {"IENG", ""}};
  for (auto [id, text] : tags) EXPECT_EQ(Info(b, id), text) << id;
  // The text varies with the installed ffmpeg, so the test asks just for its presence.
  EXPECT_FALSE(Info(b, "ISFT").empty());  // ffmpeg names itself
  WaveCloseFile(b);
}

// Files our layer writes, with INFO texts and a DISP text, as the peers see them; the
// DISP text survives a write and a read.
TEST_F(WavePeer, OurFilesAsPeersSeeThem) {
  if (auto m = Missing({"sox", "soxi", "ffprobe"}); !m.empty()) GTEST_SKIP() << m;
  struct Case {
    int bits, channels, rate, frames;
  } cases[] = {{8, 1, 22050, 2205}, {16, 2, 44100, 4410}, {16, 1, 96000, 1001}, {8, 2, 48000, 777}};
  const std::pair<const char*, const char*> tags[] = {
      {"INAM", "Title \xC3\xA4"}, {"IART", "Artist"}, {"ICMT", "Comment"}, {"IGNR", "Rock"}, {"ICRD", "1999"}};
  // The same texts as in tags, under the names ffprobe gives them; its default output puts "TAG:"
  // before each. The two tables must be changed together.
  const std::map<std::string, std::string> probeTags = {{"TAG:title", "Title \xC3\xA4"},
                                                        {"TAG:artist", "Artist"},
                                                        {"TAG:comment", "Comment"},
                                                        {"TAG:genre", "Rock"},
                                                        {"TAG:date", "1999"}};
  for (const Case& c : cases) {
    const std::string what =
        std::to_string(c.bits) + " bit, " + std::to_string(c.channels) + " ch, " + std::to_string(c.rate) + " Hz";
    fs::path wav = Path("ours.wav");
    WAVEFORMATEX fmt{};
    PcmMakeFormat(&fmt, c.bits, c.channels, c.rate);
    TWaveFileBlock* b = nullptr;
    ASSERT_EQ(WaveCreateBlock(b, &fmt), 0);
    for (auto [id, text] : tags)
      InfoFieldSetText(b->InfoList, InfoListFind(b->InfoList, mmioFOURCC(id[0], id[1], id[2], id[3])), 1, Text(text),
                       0);
    // Texts and the DISP item are attached before WaveCreateFile, so they are in place whenever
    // the layer writes them. Kind 1 is the clipboard's plain text format.
    auto* disp = static_cast<TRiffDispItem*>(GlobalBlockAlloc(sizeof(TRiffDispItem)));
    disp->Kind = 1;
    disp->Data = Text("Shown text");
    b->DispList->First = disp;
    ASSERT_EQ(WaveCreateFile(b, wav.string().c_str()), 0) << what;
    std::vector<uint8_t> audio(size_t(c.frames) * fmt.nBlockAlign);
    // The step between neighbours varies (0, 7, 14, 22, 29), so a lost, repeated or shifted piece
    // changes the bytes that sox decodes.
    for (size_t i = 0; i < audio.size(); ++i) audio[i] = uint8_t(i * 7 + i / 3);
    // Written in pieces that do not fall on frame bounds.
    for (size_t at = 0; at < audio.size();) {
      // With 4 bytes per frame, the first piece of 333 ends one byte into the 84th frame. The
      // 17640 bytes of the 44100 Hz case take 52 full pieces and a last one of 324.
      int32_t n = int32_t(std::min<size_t>(333, audio.size() - at));
      ASSERT_EQ(WaveWriteData(b, audio.data() + at, n), n) << what;
      at += size_t(n);
    }
    // The file is finished and closed before any peer looks at it, so they see its final sizes.
    ASSERT_EQ(WaveFinishFile(b), 0) << what;
    WaveCloseFile(b);

    EXPECT_EQ(Output("soxi -t " + wav.string()), "wav") << what;
    EXPECT_EQ(Output("soxi -r " + wav.string()), std::to_string(c.rate)) << what;
    EXPECT_EQ(Output("soxi -c " + wav.string()), std::to_string(c.channels)) << what;
    EXPECT_EQ(Output("soxi -b " + wav.string()), std::to_string(c.bits)) << what;
    EXPECT_EQ(Output("soxi -s " + wav.string()), std::to_string(c.frames)) << what;
    EXPECT_EQ(SoxRaw(wav), audio) << what;

    auto probe =
        KeyValues(Output("ffprobe -v error -show_entries "
                         "stream=codec_name,sample_rate,channels,bits_per_sample,duration_ts:format_tags "
                         "-of default=noprint_wrappers=1 " +
                         wav.string()));
    // Wave files store 8-bit samples unsigned and 16-bit samples signed, low byte first.
    EXPECT_EQ(probe["codec_name"], c.bits == 8 ? "pcm_u8" : "pcm_s16le") << what;
    EXPECT_EQ(probe["sample_rate"], std::to_string(c.rate)) << what;
    EXPECT_EQ(probe["channels"], std::to_string(c.channels)) << what;
    EXPECT_EQ(probe["bits_per_sample"], std::to_string(c.bits)) << what;
    // ffprobe counts a wave stream's duration in units of one sample period, so this equals the
    // frame count.
    EXPECT_EQ(probe["duration_ts"], std::to_string(c.frames)) << what;
    // A tag that ffprobe did not print yields an empty string from the map and fails as a text
    // difference.
    for (const auto& [key, text] : probeTags) EXPECT_EQ(probe[key], text) << what << " " << key;

    TWaveFileBlock* r = nullptr;
    ASSERT_EQ(WaveOpenFile(r, wav.string().c_str(), kWave, WAVE_SRC_FILE), 0) << what;
    EXPECT_EQ(r->Samples, uint32_t(c.frames)) << what;
    for (auto [id, text] : tags) EXPECT_EQ(Info(r, id), text) << what << " " << id;
    ASSERT_NE(r->DispList->First, nullptr) << what;
    EXPECT_EQ(r->DispList->First->Kind, 1u) << what;
    // The writer was given the text in Data, but after reading it is taken from RawData. It is
    // compared before the block is closed.
    const char* shown = static_cast<const char*>(r->DispList->First->RawData);
    ASSERT_NE(shown, nullptr) << what;
    EXPECT_STREQ(shown, "Shown text") << what;
    WaveCloseFile(r);
  }
}

// A generated signal (a sweep, a tone and noise, loud enough to clip at the larger gains).
fs::path MakeSignal(const fs::path& Wav, int Bits, int Channels) {
  // The last effect normalises the peak to 0.5 dB below full scale, so a gain above about 1.06 on
  // a channel reaching that peak must clip.
  EXPECT_TRUE(Shell("sox -D -r 44100 -c " + std::to_string(Channels) + " -n -b " + std::to_string(Bits) + " " +
                    Wav.string() + " synth 0.2 sine 50-15000 sine 441 whitenoise gain -n -0.5"));
  return Wav;
}

int MaxDifference(const std::vector<uint8_t>& A, const std::vector<uint8_t>& B, int Bits) {
  // A size difference is reported here, and the loops then stop at the shorter buffer.
  EXPECT_EQ(A.size(), B.size());
  int worst = 0;
  if (Bits == 8) {
    for (size_t i = 0; i < std::min(A.size(), B.size()); ++i) worst = std::max(worst, std::abs(int(A[i]) - int(B[i])));
  } else {
    for (size_t i = 0; i + 1 < std::min(A.size(), B.size()); i += 2) {
      // The two bytes are joined low byte first and read as signed before comparing. FF FF against
      // 00 00 is -1 against 0, a difference of 1, where comparing single bytes would give 255.
      int a = int16_t(A[i] | (A[i + 1] << 8)), b = int16_t(B[i] | (B[i + 1] << 8));
      worst = std::max(worst, std::abs(a - b));
    }
  }
  return worst;
}

// Q14 gains written as exact decimal factors for sox's vol effect; mono uses the left
// gain, stereo both, so a cut on one side and a boost that clips on the other are seen.
TEST_F(WavePeer, GainAgreesWithSox) {
  if (auto m = Missing({"sox"}); !m.empty()) GTEST_SKIP() << m;
  struct Case {
    int bits, channels, left, right;
  } cases[] = {{16, 1, 8192, 8192}, {16, 1, 11585, 11585}, {16, 2, 5000, 24576},
               {8, 1, 8192, 8192},  {8, 2, 11585, 20000},  {8, 2, 16384, 1}};
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.bits) + " bit, " + std::to_string(c.channels) + " ch, gains " +
                             std::to_string(c.left) + "/" + std::to_string(c.right);
    fs::path in = MakeSignal(Path("gain_in.wav"), c.bits, c.channels);
    auto factor = [](int g) {
      std::ostringstream s;
      s.precision(17);
      // Division by 16384 gives a finite decimal, and 17 digits are enough to write it without
      // loss: 11585 becomes 0.70709228515625.
      s << double(g) / 16384.0;
      return s.str();
    };
    fs::path ref = Path("gain_ref.wav");
    // The vol effect has one factor for all channels, so stereo goes through remix, which builds
    // each output channel from its own input and factor: 5000/24576 becomes "remix 1v0.30517578125
    // 2v1.5".
    std::string effect =
        c.channels == 1 ? "vol " + factor(c.left) : "remix 1v" + factor(c.left) + " 2v" + factor(c.right);
    ASSERT_TRUE(Shell("sox -D " + in.string() + " " + ref.string() + " " + effect)) << what;

    TWaveFileBlock* b = nullptr;
    ASSERT_EQ(WaveOpenFile(b, in.string().c_str(), kWave, WAVE_SRC_FILE), 0) << what;
    auto data = ReadAudio(b);
    // The gain is applied in place, so data holds the result afterwards and the return value tells
    // whether a sample was clipped.
    const bool clipped = PcmApplyGain(&b->Format, data.data(), int32_t(data.size()), c.left, c.right);
    WaveCloseFile(b);
    // Looking at the right gain is enough because no case has a left gain above 16384, which is a
    // factor of one, and the mono cases repeat the left gain on the right. A case that boosts the
    // left channel alone needs another condition.
    EXPECT_EQ(clipped, c.right > 16384) << what;
    EXPECT_LE(MaxDifference(data, SoxRaw(ref), c.bits), 1) << what;
  }
}

TEST_F(WavePeer, BitConversionsAgreeWithSox) {
  if (auto m = Missing({"sox"}); !m.empty()) GTEST_SKIP() << m;
  for (int from : {8, 16}) {
    // Turns 8 into 16 and 16 into 8, so both directions run through the same body.
    const int to = 24 - from;
    for (int channels : {1, 2}) {
      const std::string what =
          std::to_string(from) + " to " + std::to_string(to) + " bit, " + std::to_string(channels) + " ch";
      fs::path in = MakeSignal(Path("bits_in.wav"), from, channels), ref = Path("bits_ref.wav");
      ASSERT_TRUE(Shell("sox -D " + in.string() + " -b " + std::to_string(to) + " " + ref.string())) << what;
      TWaveFileBlock* b = nullptr;
      ASSERT_EQ(WaveOpenFile(b, in.string().c_str(), kWave, WAVE_SRC_FILE), 0) << what;
      auto src = ReadAudio(b);
      WaveCloseFile(b);
      // Twice the source is exactly what widening needs and more than narrowing does; the resize
      // below cuts it to the bytes written.
      std::vector<uint8_t> dst(src.size() * 2);
      const int32_t n = PcmConvertBits(to, dst.data(), from, src.data(), int32_t(src.size()));
      // 0.2 seconds are 8820 frames, so 8-bit mono grows from 8820 to 17640 bytes and 16-bit
      // stereo shrinks from 35280 to 17640. A negative result turns into a huge size here and
      // stops the test before the resize.
      ASSERT_EQ(size_t(n), from == 8 ? src.size() * 2 : src.size() / 2) << what;
      dst.resize(size_t(n));
      // One step leaves room for a different rounding of the dropped bits when going down to 8.
      EXPECT_LE(MaxDifference(dst, SoxRaw(ref), to), 1) << what;
    }
  }
}

}  // namespace
