// The own decoder through its handle interface against mpg123, ffmpeg and ffprobe on
// streams made by twolame, lame and ffmpeg at test time: PCM within 2 LSB of mpg123 -s
// and at 90 dB SNR or more against its float output truncated as the own decoder does,
// channel choices, stream information, seek tables, seeking, checksums, ID3v1 tags and
// the sources a name can give.
#include <iostream>
#include <map>
#include <sstream>

#include "MpegTestSupport.h"
#include "core/MMUtils.h"
#include "mpeg/MMMPEG.h"
#include "mpeg/MMMpegStream.h"
#include "mpeg/dll/QuilletDLL.h"
#include "mpegaudio/MpegAudioTables.h"
#include "mpegaudio/MpegHeader.h"
#include "win/Memory.h"

namespace {

using namespace MpegTest;

TFolder& DecoderDir() {
  static TFolder d;
  return d;
}

// The codec library for layer III, or the own decoder when it "is missing".
void UseCodec(bool Use) {
  static const std::string name = MP3DLLName;
  UnloadMP3DLL();
  MP3DLLName = Use ? name : "NoSuchCodec.dll";
}

fs::path Make(const std::string& Name, const std::string& Command) {
  const fs::path out = DecoderDir() / Name;
  if (!fs::exists(out)) {
    EXPECT_TRUE(Shell(Command + " " + out.string())) << Command;
  }
  return out;
}

fs::path TwoLame(uint32_t Rate, bool Mono, const std::string& Options, const std::string& Name) {
  return Make(Name + ".mp2", "twolame --quiet " + Options + " " + Signal(DecoderDir(), Rate, Mono ? 1 : 2).string());
}

fs::path Lame(uint32_t Rate, bool Mono, const std::string& Options, const std::string& Name) {
  return Make(Name + ".mp3", "lame --quiet " + Options + " " + Signal(DecoderDir(), Rate, Mono ? 1 : 2).string());
}

std::string Output(const std::string& Command) {
  const fs::path out = DecoderDir() / "out.txt";
  EXPECT_TRUE(Shell("( " + Command + " ) > " + out.string())) << Command;
  const std::vector<uint8_t> b = ReadFileBytes(out);
  return std::string(b.begin(), b.end());
}

// "key=value" lines of ffprobe.
std::map<std::string, std::string> Probe(const fs::path& File, const std::string& Entries) {
  std::map<std::string, std::string> m;
  std::istringstream in(
      Output("ffprobe -v error -count_frames -show_entries " + Entries + " -of default=nw=1 " + File.string()));
  std::string line;
  while (std::getline(in, line))
    if (line.find('=') != std::string::npos) m[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
  return m;
}

// Ours against mpg123 both ways; Options are mpg123's for the same channel choice.
void ExpectLikeMpg123(const fs::path& File, size_t FrameSamples, TChannelMode Mode = cmBoth,
                      const std::string& Options = "", bool Truncating = true) {
  const std::vector<int16_t> ours = Decode(File.string(), Mode);
  const TComparison s = Compare(ours, Mpg123(DecoderDir(), File, Options), FrameSamples);
  const TComparison t = Truncating ? Compare(ours, Mpg123Truncated(DecoderDir(), File, Options), FrameSamples) : s;
  std::cout << "  " << File.filename().string() << " " << Options << ": max " << s.MaxDiff
            << " LSB against mpg123 -s, SNR " << t.Snr << " dB"
            << (Truncating ? " against its truncated float output" : "") << "\n";
  EXPECT_LE(s.MaxDiff, 2);
  EXPECT_GE(t.Snr, 90);
}

TEST(MpegDecodePeer, Layer2FromTwolameAndFfmpeg) {
  struct TCase {
    uint32_t Rate;
    const char* Options;
  } cases[] = {
      {44100, "-b 192 -m j"}, {48000, "-b 384 -m s -p"}, {32000, "-b 64 -m m"},    {44100, "-b 32 -m m -p"},
      {48000, "-b 256 -m d"}, {32000, "-b 384 -m j"},    {22050, "-b 96 -m j"},    {24000, "-b 160 -m d -p"},
      {16000, "-b 8 -m m"},   {22050, "-b 160 -m s"},    {16000, "-b 64 -m j -p"}, {24000, "-b 32 -m m"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Rate) + " " + c.Options);
    const bool mono = std::strstr(c.Options, "-m m") != nullptr;
    const fs::path f = TwoLame(c.Rate, mono, c.Options, "l2_" + std::to_string(&c - cases));
    ExpectLikeMpg123(f, mono ? 1152 : 2304);
  }
  for (const char* codec : {"mp2", "mp2fixed"})
    for (uint32_t rate : {44100u, 48000u}) {
      SCOPED_TRACE(std::string(codec) + " " + std::to_string(rate));
      const fs::path f =
          Make("ff_" + std::string(codec) + std::to_string(rate) + ".mp2",
               "ffmpeg -v error -i " + Signal(DecoderDir(), rate).string() + " -c:a " + codec + " -b:a 192k");
      ExpectLikeMpg123(f, 2304);
    }
}

TEST(MpegDecodePeer, Layer3OnBothRoads) {
  struct TCase {
    uint32_t Rate;
    const char* Options;
  } cases[] = {
      {44100, "-b 128 -m j"},   {44100, "-b 320 -m s"},
      {44100, "-V 2"},          {44100, "-b 192 -m j -p --add-id3v2 --tt Title --ta Artist --tc Comment"},
      {48000, "-b 192 -m m"},   {32000, "-b 128 -m j"},
      {22050, "-b 64 -m j"},    {24000, "-b 160 -m s"},
      {16000, "-b 32 -m m -p"},
  };
  for (bool codec : {true, false}) {
    UseCodec(codec);
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::to_string(c.Rate) + " " + c.Options + (codec ? ", codec library" : ", own decoder"));
      const bool mono = std::strstr(c.Options, "-m m") != nullptr;
      const fs::path f = Lame(c.Rate, mono, c.Options, "l3_" + std::to_string(&c - cases));
      ExpectLikeMpg123(f, (c.Rate >= 32000 ? 1152 : 576) * (mono ? 1 : 2), cmBoth, "", !codec);
    }
  }
  UseCodec(true);
  // MPEG-2.5 (8, 11.025 and 12 kHz) is refused cleanly.
  for (uint32_t rate : {8000u, 11025u, 12000u}) {
    const fs::path f =
        Lame(rate, false, "-b 32 --resample " + std::to_string(rate / 1000.0), "l3_25_" + std::to_string(rate));
    HMPEG h = MpegCreate(false, nullptr, nullptr);
    EXPECT_EQ(MpegOpenFile(h, f.string()), MPEG_ERR_NOHEADER) << rate;
    EXPECT_TRUE(MpegIsEmpty(h));
    MpegFree(h);
    EXPECT_FALSE(MpegCanOpenFile(f.string(), nullptr, nullptr, false)) << rate;
  }
}

// Left, right and the down-mix on the own roads are the left and right channels and
// their mean of mpg123's stereo output (its own -1 and, for layers I and II, -m do not
// give those); on the codec road every choice but both gives the library's mono, which
// is mpg123's -m.
TEST(MpegDecodePeer, ChannelChoices) {
  const fs::path l2 = TwoLame(44100, false, "-b 192 -m s", "choice");
  const fs::path l3 = Lame(44100, false, "-b 192 -m j", "choice");
  for (const fs::path& f : {l2, l3}) {
    UseCodec(false);
    const std::vector<int16_t> stereo = Mpg123(DecoderDir(), f);
    for (TChannelMode mode : {cmLeft, cmRight, cmDownMix}) {
      SCOPED_TRACE(f.filename().string() + " choice " + std::to_string(int(mode)));
      std::vector<int16_t> ref(stereo.size() / 2);
      for (size_t i = 0; i < ref.size(); ++i) {
        const int l = stereo[2 * i], r = stereo[2 * i + 1];
        ref[i] = int16_t(mode == cmLeft ? l : mode == cmRight ? r : (l + r) / 2);
      }
      const TComparison c = Compare(Decode(f.string(), mode), ref, 1152);
      std::cout << "  " << f.filename().string() << " choice " << int(mode) << ": max " << c.MaxDiff << " LSB\n";
      EXPECT_LE(c.MaxDiff, 2);
    }
  }
  UseCodec(true);
  for (TChannelMode mode : {cmLeft, cmRight, cmDownMix}) ExpectLikeMpg123(l3, 1152, mode, "-m", false);
}

TEST(MpegDecodePeer, StreamInformation) {
  struct TCase {
    fs::path File;
    int32_t Version, Layer, Rate, Base, Kbps, BlockSize;
    bool Vbr;
  } cases[] = {
      {TwoLame(44100, false, "-b 192 -m j", "info_l2"), 1, 2, 44100, 44100, 192, 4608, false},
      {TwoLame(24000, true, "-b 64 -m m", "info_l2lsf"), 0, 2, 24000, 48000, 64, 2304, false},
      {Lame(48000, false, "-b 128 -m s", "info_l3"), 1, 3, 48000, 48000, 128, 4608, false},
      {Lame(22050, false, "-b 64 -m j", "info_l3lsf"), 0, 3, 22050, 44100, 64, 2304, false},
      {Lame(44100, false, "-V 2", "info_vbr"), 1, 3, 44100, 44100, 0, 4608, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File.filename().string());
    TMMMpeg m;
    m.SetFileName(c.File.string());
    const TMpegStreamInfo& i = m.Info();
    EXPECT_EQ(i.Version, c.Version);
    EXPECT_EQ(i.Layer, c.Layer);
    EXPECT_EQ(i.SampleRate, c.Rate);
    EXPECT_EQ(i.BaseRate, c.Base);
    EXPECT_EQ(i.BitRate, c.Kbps);
    EXPECT_EQ(m.GetBlockSize(), c.BlockSize);
    auto p = Probe(c.File, "stream=sample_rate,bit_rate,nb_read_frames,duration");
    EXPECT_EQ(std::to_string(i.SampleRate), p["sample_rate"]);
    if (!c.Vbr) {
      EXPECT_EQ(std::to_string(i.BitRate * 1000), p["bit_rate"]);
    }
    const double frames = std::stod(p["nb_read_frames"]), seconds = std::stod(p["duration"]);
    // A leading Xing or Info frame counts here and not for ffprobe.
    const bool xing = c.Layer == 3;
    if (c.Vbr) {
      EXPECT_EQ(i.Frames, int32_t(frames) + (xing ? 1 : 0)) << "scanned at open";
      EXPECT_NEAR(i.Length, seconds * 1000, i.FrameDuration + 1);
    } else {
      EXPECT_NEAR(i.Frames, frames + (xing ? 1 : 0), frames * 0.002 + 1) << "the estimate";
      EXPECT_NEAR(i.Length, seconds * 1000, seconds * 2 + i.FrameDuration);
    }
  }
}

// Frame sizes as ffprobe lists the packets.
std::vector<int32_t> PacketSizes(const fs::path& File) {
  std::vector<int32_t> sizes;
  std::istringstream in(Output("ffprobe -v error -show_entries packet=size -of csv=p=0 " + File.string()));
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) sizes.push_back(std::stoi(line));
  return sizes;
}

std::vector<int32_t> ReadScn(const fs::path& File) {
  const std::vector<uint8_t> b = ReadFileBytes(File);
  std::vector<int32_t> v(b.size() / 4);
  std::memcpy(v.data(), b.data(), v.size() * 4);
  return v;
}

TEST(MpegDecodePeer, SeekTables) {
  const fs::path vbr = Lame(44100, false, "-V 2", "scn_vbr"), scn = DecoderDir() / "scn_vbr.scn";
  fs::remove(scn);
  HMPEG h = MpegCreate(false, nullptr, nullptr);
  ASSERT_EQ(MpegOpenFile(h, vbr.string()), 0);
  TMpegStreamInfo scanned;
  ASSERT_EQ(MpegGetInfo(h, scanned), 0);
  EXPECT_EQ(scanned.BitRate, 0) << "a VBR file";
  EXPECT_FALSE(fs::exists(scn)) << "the scan at open writes nothing";
  ASSERT_EQ(MpegBuildSeekTable(h, true, nullptr, nullptr), 0);
  const std::vector<int32_t> table = ReadScn(scn);
  const std::vector<int32_t> packets = PacketSizes(vbr);
  ASSERT_EQ(table.size(), packets.size() + 2) << "length, the Xing frame, then every frame";
  EXPECT_EQ(table[0], scanned.Length);
  for (size_t i = 0; i < packets.size(); ++i) ASSERT_EQ(table[i + 2], packets[i]) << i;
  MpegFree(h);

  // Reopened, count and length come from the table: a table of other lengths shows it.
  std::vector<int32_t> edited = table;
  edited[0] = 12345;
  std::vector<uint8_t> bytes(edited.size() * 4);
  std::memcpy(bytes.data(), edited.data(), bytes.size());
  WriteWholeFile(scn, bytes);
  h = MpegCreate(false, nullptr, nullptr);
  ASSERT_EQ(MpegOpenFile(h, vbr.string()), 0);
  TMpegStreamInfo fromTable;
  ASSERT_EQ(MpegGetInfo(h, fromTable), 0);
  EXPECT_EQ(fromTable.Length, 12345);
  EXPECT_EQ(fromTable.Frames, int32_t(table.size()) - 1);
  EXPECT_EQ(MpegOpenFile(h, vbr.string()), 0) << "the same name does not reopen";
  MpegFree(h);

  // Short, odd-sized, stale or absurd tables are not used: the file is scanned again.
  const std::vector<uint8_t> good = ReadFileBytes(scn);
  std::vector<std::vector<uint8_t>> bad = {
      {1, 2}, std::vector<uint8_t>(good.begin(), good.end() - 2), std::vector<uint8_t>(good.begin(), good.begin() + 4)};
  std::vector<uint8_t> stale = good;
  stale[8] ^= 0x40;  // entry 0 no longer the first frame's length
  bad.push_back(stale);
  std::vector<uint8_t> absurd = good;
  absurd[good.size() - 3] = 0x7F;  // a length no frame can have
  bad.push_back(absurd);
  for (const auto& b : bad) {
    WriteWholeFile(scn, b);
    h = MpegCreate(false, nullptr, nullptr);
    ASSERT_EQ(MpegOpenFile(h, vbr.string()), 0);
    TMpegStreamInfo i;
    ASSERT_EQ(MpegGetInfo(h, i), 0);
    EXPECT_EQ(i.Frames, scanned.Frames) << b.size();
    EXPECT_EQ(i.Length, scanned.Length) << b.size();
    MpegFree(h);
  }

  // The file information with Scan writes the table once.
  fs::remove(scn);
  TMpegStreamInfo info;
  ASSERT_TRUE(MpegGetFileInfo(vbr.string(), info, true, false, nullptr, nullptr));
  ASSERT_TRUE(fs::exists(scn));
  const auto written = fs::last_write_time(scn);
  ASSERT_TRUE(MpegGetFileInfo(vbr.string(), info, true, false, nullptr, nullptr));
  EXPECT_EQ(fs::last_write_time(scn), written);
  EXPECT_EQ(info.BitRate, 0);
}

// From frame n on, the output equals mpg123 -k n (after its first decoded frame).
TEST(MpegDecodePeer, Seeking) {
  struct TCase {
    fs::path File;
    bool Codec;
  } cases[] = {{TwoLame(44100, false, "-b 192 -m j", "seek_l2"), false},
               {Lame(44100, false, "-b 128 -m j", "seek_l3"), true},
               {Lame(44100, false, "-b 128 -m j", "seek_l3"), false},
               {Lame(48000, false, "-b 192 -m s", "seek_l3_48"), false},
               {Lame(44100, false, "-V 2", "seek_vbr"), false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File.filename().string() + (c.Codec ? " codec" : " own"));
    UseCodec(c.Codec);
    TMMMpeg m;
    m.SetFileName(c.File.string());
    if (c.File.filename().string().find("vbr") != std::string::npos) m.BuildSeekTable(true, nullptr, nullptr);
    m.Start();
    const int32_t ms = 1000;
    m.SetTimePosition(ms);
    const int32_t frame = int32_t(std::lround(ms / m.Info().FrameDuration));
    std::vector<int16_t> ours(2304 * 20);
    int32_t got = 0;
    while (got < int32_t(ours.size() * 2)) {
      const int32_t n = m.Read(reinterpret_cast<uint8_t*>(ours.data()) + got, int32_t(ours.size() * 2) - got);
      if (n <= 4) break;
      got += n;
    }
    // The stream's decode from that frame on (our file counts the Xing frame as frame 0,
    // which mpg123 does not play).
    const bool xing = c.File.extension() == ".mp3";
    const std::vector<int16_t> all = Mpg123(DecoderDir(), c.File);
    const size_t from = size_t(frame - (xing ? 1 : 0)) * 2304;
    ASSERT_GT(all.size(), from + 2304 * 10);
    int worst = 0;
    for (size_t i = 2304; i < 2304 * 10; ++i) worst = std::max(worst, std::abs(ours[i] - all[from + i]));
    EXPECT_LE(worst, 2) << "from the second decoded frame on";
  }
  UseCodec(true);

  // At 48 kHz a seek computes the place of its frame and reads nothing before it.
  const fs::path f48 = Lame(48000, false, "-b 192 -m s", "seek_l3_48");
  MpegDec::TBitStream s(f48.string(), false, nullptr, nullptr, false, 0, -1, -1);
  MpegDec::THeader hd;
  ASSERT_TRUE(hd.ReadHeader(s, nullptr));
  ASSERT_TRUE(hd.SeekToFrame(s, 60));
  EXPECT_EQ(s.Position(), s.DataStart() + 60 * 576 + 576);
  EXPECT_EQ(hd.FrameTableCount(), 1) << "no frame between was read";

  // Past the last frame: clamped, at the end, and reads give 4 silent bytes each.
  HMPEG h = MpegCreate(false, nullptr, nullptr);
  ASSERT_EQ(MpegOpenFile(h, f48.string()), 0);
  ASSERT_EQ(MpegStart(h), 0);
  ASSERT_EQ(MpegSeek(h, 1000000), 0);
  EXPECT_TRUE(MpegIsEOF(h));
  TMpegStreamInfo i;
  MpegGetInfo(h, i);
  EXPECT_EQ(MpegGetPosition(h), i.Frames - 1);
  uint8_t buf[64];
  std::memset(buf, 0x55, sizeof buf);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(MpegRead(h, buf, sizeof buf), 4);
    EXPECT_EQ(buf[0] | buf[1] | buf[2] | buf[3], 0);
  }
  MpegFree(h);
}

// The checksum register after the protected bits equals the stored checksum; nothing
// compares them, so damaged checksums decode to the same PCM and damaged audio to the
// same length.
TEST(MpegDecodePeer, Checksums) {
  const fs::path f = TwoLame(44100, false, "-b 192 -m j -p", "crc");
  MpegDec::TBitStream s(f.string(), false, nullptr, nullptr, false, 0, -1, -1);
  MpegDec::THeader hd;
  int frames = 0;
  while (hd.ReadHeader(s, nullptr)) {
    ASSERT_NE(hd.Crc, nullptr);
    // The allocation and scale-factor selection bits are the protected ones.
    const MpegTables::TL2AllocTable& t = MpegTables::L2AllocTables[hd.AllocTable];
    const int32_t bound = hd.Mode == smJointStereo ? hd.IntensityBound : hd.Subbands;
    std::vector<uint32_t> alloc;
    for (int32_t sb = 0; sb < hd.Subbands; ++sb)
      for (int ch = 0; ch < (sb < bound ? 2 : 1); ++ch) {
        const uint32_t a = s.GetBits(t.Rows[sb].Nbal);
        hd.Crc->AddBits(a, t.Rows[sb].Nbal);
        alloc.push_back(a);
        if (sb >= bound) alloc.push_back(a);
      }
    for (uint32_t a : alloc)
      if (a) hd.Crc->AddBits(s.GetBits(2), 2);
    ASSERT_EQ(hd.Crc->Checksum(), hd.Checksum) << "frame " << frames;
    ++frames;
  }
  EXPECT_GT(frames, 50);

  std::vector<uint8_t> file = ReadFileBytes(f), flipped = file;
  for (size_t at = 0; at + 6 < flipped.size();) {
    if (flipped[at] != 0xFF || (flipped[at + 1] & 0xF0) != 0xF0) break;
    flipped[at + 4] ^= 0xFF;
    const uint32_t bri = flipped[at + 2] >> 4, pad = (flipped[at + 2] >> 1) & 1;
    static const int kbps[] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
    at += 144 * kbps[bri] * 1000 / 44100 + pad;
  }
  WriteWholeFile(DecoderDir() / "crc_flipped.mp2", flipped);
  EXPECT_EQ(Decode((DecoderDir() / "crc_flipped.mp2").string()), Decode(f.string()));

  const fs::path l3 = Lame(44100, false, "-b 128 -m j -p", "crc_l3");
  std::vector<uint8_t> damaged = ReadFileBytes(l3);
  for (size_t at = 3000; at < damaged.size(); at += 997) damaged[at] ^= 0x5A;
  WriteWholeFile(DecoderDir() / "crc_damaged.mp3", damaged);
  for (bool codec : {true, false}) {
    UseCodec(codec);
    EXPECT_EQ(Decode((DecoderDir() / "crc_damaged.mp3").string()).size(), Decode(l3.string()).size()) << codec;
  }
  UseCodec(true);
}

// Where each frame of a stream without tags starts.
std::vector<size_t> FrameStarts(const std::vector<uint8_t>& Data) {
  std::vector<size_t> at;
  MpegAudio::THeaderFields f;
  for (size_t p = 0; p + 4 <= Data.size();) {
    const uint32_t w = uint32_t(Data[p]) << 24 | uint32_t(Data[p + 1]) << 16 | uint32_t(Data[p + 2]) << 8 | Data[p + 3];
    if (!MpegAudio::ParseHeader(w, f)) break;
    at.push_back(p);
    p += f.FrameBytes();
  }
  return at;
}

// A frame whose header is broken, with a false header in its body that claims a frame
// long enough to swallow the next real header: the decoder takes up the next real frame
// and plays on as if the broken frame were not in the stream. The own decoders give
// exactly that stream's PCM; the codec library, which still holds the broken frame's
// bytes in its reservoir, decodes the frames whose main data reach back into them
// otherwise, and every later frame alike.
TEST(MpegDecodePeer, ResynchronisesAfterABrokenHeader) {
  struct TCase {
    fs::path File;
    bool Codec;
  } cases[] = {{TwoLame(44100, false, "-b 192 -m j", "sync_l2"), false},
               {TwoLame(48000, true, "-b 96 -m m", "sync_l2_mono"), false},
               {Lame(44100, false, "-b 128 -m j", "sync_l3"), false},
               {Lame(44100, false, "-b 128 -m j", "sync_l3"), true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File.filename().string() + (c.Codec ? " codec" : " own"));
    UseCodec(c.Codec);
    const std::vector<uint8_t> file = ReadFileBytes(c.File);
    const std::vector<size_t> starts = FrameStarts(file);
    ASSERT_GT(starts.size(), 40u);
    const size_t k = 20, at = starts[k];
    std::vector<uint8_t> broken = file, without = file;
    // The false header: the broken frame's own header with the highest bit rate.
    broken[at + 40] = file[at];
    broken[at + 41] = file[at + 1];
    broken[at + 42] = uint8_t((file[at + 2] & 0x0F) | 0xE0);
    broken[at + 43] = file[at + 3];
    std::memset(&broken[at], 0, 4);
    without.erase(without.begin() + std::ptrdiff_t(at), without.begin() + std::ptrdiff_t(starts[k + 1]));
    WriteWholeFile(DecoderDir() / "sync_broken.mp3", broken);
    WriteWholeFile(DecoderDir() / "sync_without.mp3", without);
    const std::vector<int16_t> ours = Decode((DecoderDir() / "sync_broken.mp3").string());
    const std::vector<int16_t> expected = Decode((DecoderDir() / "sync_without.mp3").string());
    ASSERT_EQ(ours.size(), expected.size());
    const size_t from = c.Codec ? (k + 3) * 2304 : 0;  // stereo frames of 1152 samples
    EXPECT_TRUE(std::equal(ours.begin() + std::ptrdiff_t(from), ours.end(), expected.begin() + std::ptrdiff_t(from)));
  }
  UseCodec(true);
}

TEST(MpegDecodePeer, TagsAndGenres) {
  const fs::path f = Lame(44100, false,
                          "-b 128 --id3v1-only --tt Titel --ta Künstler --tl Album --ty 1999 --tc Kommentar --tn 7 "
                          "--tg 84",
                          "tag");
  TMMMpeg m;
  m.SetFileName(f.string());
  VIRurer::TTAGInfo t;
  ASSERT_TRUE(m.GetTagInfo(t));
  EXPECT_EQ(t.Title, "Titel");
  EXPECT_EQ(t.Artist, "Künstler") << "read as Windows-1252";
  EXPECT_EQ(t.Album, "Album");
  EXPECT_EQ(t.Year, "1999");
  EXPECT_EQ(t.Comment, "Kommentar");
  EXPECT_EQ(t.Track, 7);
  EXPECT_EQ(t.Genre, 84);
  EXPECT_EQ(t.GenreName, "Fusion");

  std::vector<uint8_t> b = ReadFileBytes(f);
  b[b.size() - 1] = 200;
  WriteWholeFile(DecoderDir() / "tag200.mp3", b);
  TMMMpeg m2;
  m2.SetFileName((DecoderDir() / "tag200.mp3").string());
  ASSERT_TRUE(m2.GetTagInfo(t));
  EXPECT_EQ(t.Genre, 200);
  EXPECT_EQ(t.GenreName, "");

  // The genre names are lame's, but for the six places this table spells its own way.
  std::istringstream list(Output("lame --genre-list 2>&1"));
  std::map<int, std::string> lame;
  int index;
  std::string name;
  while (list >> index && std::getline(list, name)) lame[index] = name.substr(1);
  std::vector<int> differ;
  for (int g = 0; g < 126; ++g)
    if (lame[g] != MpegGenres[g]) differ.push_back(g);
  EXPECT_EQ(differ, (std::vector<int>{40, 64, 67, 81, 84, 123}));
  EXPECT_STREQ(MpegGenres[40], "Alt. Rock");
  EXPECT_STREQ(MpegGenres[123], "A capella");
}

TEST(MpegDecodePeer, Sources) {
  const fs::path f = TwoLame(32000, true, "-b 64 -m m", "src");
  const std::vector<uint8_t> audio = ReadFileBytes(f);
  const std::vector<int16_t> plain = Decode(f.string());
  // clang-format off
  auto id3 = [](uint32_t Size) {
    std::vector<uint8_t> t = {'I', 'D', '3', 3, 0, 0, uint8_t((Size >> 21) & 127), uint8_t((Size >> 14) & 127),
                              uint8_t((Size >> 7) & 127), uint8_t(Size & 127)};
    // clang-format on
    t.resize(10 + Size, 0);
    return t;
  };
  // Two ID3v2 tags in front.
  std::vector<uint8_t> tagged = id3(300), second = id3(5000);
  tagged.insert(tagged.end(), second.begin(), second.end());
  tagged.insert(tagged.end(), audio.begin(), audio.end());
  WriteWholeFile(DecoderDir() / "two_tags.mp2", tagged);
  EXPECT_EQ(Decode((DecoderDir() / "two_tags.mp2").string()), plain);
  // An executable is refused with its own text.
  std::vector<uint8_t> exe = {'M', 'Z', 'P'};
  exe.insert(exe.end(), audio.begin(), audio.end());
  WriteWholeFile(DecoderDir() / "program.mp2", exe);
  try {
    MpegDec::TBitStream s((DecoderDir() / "program.mp2").string(), false, nullptr, nullptr, false, 0, -1, -1);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Datei " + (DecoderDir() / "program.mp2").string() + " ist keine MP3 Datei");
  }
  // A first frame more than 16384 bytes after the data start is not found.
  std::vector<uint8_t> late(16385, 0);
  late.insert(late.end(), audio.begin(), audio.end());
  WriteWholeFile(DecoderDir() / "late.mp2", late);
  HMPEG h = MpegCreate(false, nullptr, nullptr);
  EXPECT_EQ(MpegOpenFile(h, (DecoderDir() / "late.mp2").string()), MPEG_ERR_NOHEADER);
  EXPECT_EQ(MpegOpenFile(h, (DecoderDir() / "missing.mp2").string()), MPEG_ERR_NOTFOUND);
  MpegFree(h);
  // A live global block, by its name; anything else names nothing.
  void* block = GlobalBlockAlloc(uint32_t(audio.size()));
  std::memcpy(block, audio.data(), audio.size());
  char name[32];
  std::snprintf(name, sizeof name, "POINTER://%08X", unsigned(GlobalBlockName(GlobalHandle(block))));
  EXPECT_EQ(Decode(name), plain);
  EXPECT_TRUE(MpegCanOpenFile(name, nullptr, nullptr, false));
  for (const std::string& bad : {std::string("POINTER://0000000G"), std::string("POINTER://12345678"),
                                 std::string("POINTER://1234"), std::string(name) + "x"}) {
    EXPECT_FALSE(MpegCanOpenFile(bad, nullptr, nullptr, false)) << bad;
    h = MpegCreate(false, nullptr, nullptr);
    EXPECT_EQ(MpegOpenFile(h, bad), MPEG_ERR_NOTFOUND) << bad;
    MpegFree(h);
  }
  GlobalBlockFree(block);
  EXPECT_FALSE(MpegCanOpenFile(name, nullptr, nullptr, false)) << "a freed block";
  // MPEG inside WAVE files: accepted by the probe, by the file class only in the player.
  for (const std::string& codec : {std::string("libmp3lame"), std::string("mp2")}) {
    const fs::path w = Make("in_" + codec + ".wav", "ffmpeg -v error -i " + Signal(DecoderDir(), 44100).string() +
                                                        " -c:a " + codec + " -f wav");
    EXPECT_TRUE(MpegCanOpenFile(w.string(), nullptr, nullptr, false)) << codec;
    EXPECT_FALSE(TMMMPEGFile::CanOpenFile(w.string(), nullptr, nullptr, 0)) << codec;
    SetMpegPlayerBuild(true);
    EXPECT_TRUE(TMMMPEGFile::CanOpenFile(w.string(), nullptr, nullptr, 0)) << codec;
    SetMpegPlayerBuild(false);
  }
  EXPECT_FALSE(MpegCanOpenFile(Signal(DecoderDir(), 44100).string(), nullptr, nullptr, false)) << "a PCM wave file";
  // A resource of type "MPA" of this program, and one it does not have.
  const std::vector<int16_t> resource = Decode("RESOURCE://tone");
  EXPECT_EQ(resource.size(), 6u * 1152) << "the stream's six frames";
  EXPECT_GT(*std::max_element(resource.begin(), resource.end()), 8000) << "a tone at -6 dB";
  EXPECT_TRUE(MpegCanOpenFile("RESOURCE://TONE", nullptr, nullptr, false));
  h = MpegCreate(false, nullptr, nullptr);
  EXPECT_EQ(MpegOpenFile(h, "RESOURCE://NOTHERE"), MPEG_ERR_NOTFOUND);
  MpegFree(h);
}

}  // namespace
