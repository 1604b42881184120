// What track files hold, from files built byte by byte (odd chunks, hostile sizes, the
// formats a CD cannot take), the blocks of generated gaps and the sub-channel helpers.
#include "layout/TrackSource.h"

#include <cstdio>
#include <functional>

#include "LayoutFiles.h"
#include "devices/CDSector.h"
#include "frame/FileHelpers.h"

namespace {

using namespace layoutfiles;

// IFF chunks are big-endian.
struct TIffBuilder {
  // Holds the chunks only. Form puts the FORM head in front, so chunks can be added in any order,
  // wrong ones included.
  std::string Bytes;
  // The highest byte goes first: 4000 (0FA0h) becomes 00 00 0F A0.
  static std::string BE32(uint32_t V) { return {char(V >> 24), char(V >> 16), char(V >> 8), char(V)}; }
  // The size field counts the data without the pad byte, as IFF has it: "abc" is written with size
  // 3 but takes 8 + 3 + 1 = 12 bytes. Returning the builder lets calls be chained.
  TIffBuilder& Chunk(const std::string& Id, const std::string& Data, bool Pad = true) {
    Bytes += Id + BE32(uint32_t(Data.size())) + Data;
    if (Pad && (Data.size() & 1)) Bytes += '\0';
    return *this;
  }
  // 18 bytes: the channels, a sample count of 1000, the bits and the 10-byte rate. 1000 matches
  // the 4000 bytes of samples used below at 4 bytes per stereo sample.
  static std::string Comm(uint16_t Channels, uint16_t Bits, const std::string& Rate) {
    return std::string{char(Channels >> 8), char(Channels)} + BE32(1000) + std::string{char(Bits >> 8), char(Bits)} +
           Rate;
  }
  // A negative Declared means the true size, which counts the 4-byte type along with the chunks
  // but not the FORM id and size field. Any other value is written as given, to make a file that
  // lies about its size.
  std::vector<uint8_t> Form(const std::string& Type = "AIFF", int64_t Declared = -1) const {
    const std::string F = "FORM" + BE32(Declared < 0 ? uint32_t(Bytes.size() + 4) : uint32_t(Declared)) + Type + Bytes;
    return std::vector<uint8_t>(F.begin(), F.end());
  }
};

// An 80-bit extended float: the exponent 400Eh less the bias 16383 is 15, so the top mantissa word
// AC44h reads directly as 44100. The length 10 is given because the constructor would otherwise
// stop at the first zero byte.
const std::string Rate44100("\x40\x0E\xAC\x44\0\0\0\0\0\0", 10);
const std::string Rate48000("\x40\x0E\xBB\x80\0\0\0\0\0\0", 10);

class TrackSourceTest : public TLayoutTest {};

TEST_F(TrackSourceTest, WhatTrackFilesHold) {
  // 1000 stereo samples of 16 bits. The length is a multiple of 4, so no row fails because of a
  // broken sample.
  const std::string samples(4000, '\x11');
  const std::string pcm = TRiffBuilder::Pcm(2, 44100, 16);
  // Writes the chunks in the order listed, which lets a row put data ahead of fmt. Declared
  // replaces the size in the RIFF head when it is given.
  auto wave = [&](std::initializer_list<std::pair<std::string, std::string>> Chunks, int64_t Declared = -1) {
    TRiffBuilder b;
    for (const auto& [Id, Data] : Chunks) b.Chunk(Id, Data);
    return b.Riff("WAVE", Declared);
  };
  TRiffBuilder unpadded;
  // Five bytes with no pad byte after them: a reader that steps to even offsets looks for fmt one
  // byte too late and finds no valid chunk.
  unpadded.Chunk("LIST", "INFOx", -1, false).Chunk("fmt ", pcm).Chunk("data", samples);
  TRiffBuilder huge, huge_data;
  // The JUNK data starts at 44. Adding FFFFFFF7h and the pad byte gives 2^32 + 36, which in 32
  // bits is 36, the start of the JUNK chunk itself. A walk in 32-bit arithmetic would come back to
  // it for ever.
  huge.Chunk("fmt ", pcm).Chunk("JUNK", "", 0xFFFFFFF7).Chunk("data", samples);
  // Here 44 + FFFFFFF0h wraps to 28 in 32 bits, which would look like an end inside the file.
  huge_data.Chunk("fmt ", pcm).Chunk("data", samples, 0xFFFFFFF0);
  TRiffBuilder truncated;
  // The size field says 4002 while 4000 bytes follow, so the file ends two bytes early.
  truncated.Chunk("fmt ", pcm).Chunk("data", samples, samples.size() + 2);
  const std::string comm = TIffBuilder::Comm(2, 16, Rate44100);
  // SSND data begins with two 4-byte fields, offset and block size, zero here. The samples so
  // start 16 bytes into the chunk: 12 + 26 + 16 = 54.
  const std::string ssnd = std::string(8, '\0') + samples;
  // Offsets follow from the chunks ahead of the data. The plain file has 44; a 9-byte LIST adds 8
  // + 9 + 1 = 18 and gives 62, and a 3-byte chunk adds 12 and gives 56. The fmt rows sit on both
  // sides of the accepted sizes: 18 and 80 pass, 15 and 81 do not. A RIFF size past the end of the
  // file is refused, one that is too small is ignored.
  const struct {
    const char* Name;
    std::vector<uint8_t> File;
    uint8_t Type;
    int32_t Code;
    uint32_t Offset, Length;
  } rows[] = {
      {"wave", wave({{"fmt ", pcm}, {"data", samples}}), tfWave, 1, 44, 4000},
      {"odd LIST padded", wave({{"LIST", "INFOISFTx"}, {"fmt ", pcm}, {"data", samples}}), tfWave, 1, 62, 4000},
      {"odd chunk between", wave({{"fmt ", pcm}, {"id3 ", "abc"}, {"data", samples}}), tfWave, 1, 56, 4000},
      {"odd chunk not padded", unpadded.Riff(), tfWave, -117, 0, 0},
      {"fmt of 18", wave({{"fmt ", TRiffBuilder::Fmt(1, 2, 44100, 176400, 4, 16, 0)}, {"data", samples}}), tfWave, 1,
       46, 4000},
      {"fmt of 80", wave({{"fmt ", TRiffBuilder::Fmt(1, 2, 44100, 176400, 4, 16, 62)}, {"data", samples}}), tfWave, 1,
       108, 4000},
      {"fmt of 15", wave({{"fmt ", pcm.substr(0, 15)}, {"data", samples}}), tfWave, -117, 0, 0},
      {"fmt of 81", wave({{"fmt ", TRiffBuilder::Fmt(1, 2, 44100, 176400, 4, 16, 63)}, {"data", samples}}), tfWave,
       -117, 0, 0},
      {"data before fmt", wave({{"data", samples}, {"fmt ", pcm}}), tfWave, -117, 0, 0},
      {"no data", wave({{"fmt ", pcm}}), tfWave, -117, 0, 0},
      {"RIFF beyond the file", wave({{"fmt ", pcm}, {"data", samples}}, 5000), tfWave, -117, 0, 0},
      {"RIFF short of the file", wave({{"fmt ", pcm}, {"data", samples}}, 100), tfWave, 1, 44, 4000},
      {"chunk size near 2^32", huge.Riff(), tfWave, -117, 0, 0},
      {"data size near 2^32", huge_data.Riff(), tfWave, -117, 0, 0},
      {"data truncated", truncated.Riff(), tfWave, -117, 0, 0},
      {"extensible", wave({{"fmt ", TRiffBuilder::Fmt(0xFFFE, 2, 44100, 176400, 4, 16, 22)}, {"data", samples}}),
       tfWave, -117, 0, 0},
      {"48 kHz", wave({{"fmt ", TRiffBuilder::Pcm(2, 48000, 16)}, {"data", samples}}), tfWave, -117, 0, 0},
      {"mono", wave({{"fmt ", TRiffBuilder::Pcm(1, 44100, 16)}, {"data", samples}}), tfWave, -117, 0, 0},
      {"24-bit", wave({{"fmt ", TRiffBuilder::Pcm(2, 44100, 24)}, {"data", samples}}), tfWave, -117, 0, 0},
      {"not RIFF", {'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, tfWave, -117, 0, 0},
      {"aiff", TIffBuilder().Chunk("COMM", comm).Chunk("SSND", ssnd).Form(), tfAiff, 1, 54, 4000},
      {"aiff odd NAME", TIffBuilder().Chunk("NAME", "abc").Chunk("COMM", comm).Chunk("SSND", ssnd).Form(), tfAiff, 1,
       66, 4000},
      {"aiff ssnd first", TIffBuilder().Chunk("SSND", ssnd).Chunk("COMM", comm).Form(), tfAiff, -118, 0, 0},
      {"aiff 48 kHz", TIffBuilder().Chunk("COMM", TIffBuilder::Comm(2, 16, Rate48000)).Chunk("SSND", ssnd).Form(),
       tfAiff, -118, 0, 0},
      {"aiff mono", TIffBuilder().Chunk("COMM", TIffBuilder::Comm(1, 16, Rate44100)).Chunk("SSND", ssnd).Form(), tfAiff,
       -118, 0, 0},
      {"aiff-c", TIffBuilder().Chunk("COMM", comm + "NONE").Chunk("SSND", ssnd).Form("AIFC"), tfAiff, -118, 0, 0},
      {"aiff FORM beyond", TIffBuilder().Chunk("COMM", comm).Chunk("SSND", ssnd).Form("AIFF", 9000), tfAiff, -118, 0,
       0},
      {"binary", std::vector<uint8_t>(5000, 7), tfBinary, 1, 0, 5000},
      {"motorola", std::vector<uint8_t>(4, 7), tfMotorola, 1, 0, 4},
      {"empty binary", {}, tfBinary, 1, 0, 0},
  };
  for (const auto& r : rows) {
    // All rows share one name without an extension, so only the type passed in decides how the
    // bytes are read.
    WriteWholeFile(Path("track"), r.File);
    // 99 is no expected result, so a success that leaves either value unset shows up.
    uint32_t offset = 99, length = 99;
    EXPECT_EQ(ProbeTrackFile(Path("track"), r.Type, offset, length), r.Code) << r.Name;
    // After a refusal the offset and length are not checked, so the test promises nothing about
    // them.
    if (r.Code == 1) {
      EXPECT_EQ(offset, r.Offset) << r.Name;
      EXPECT_EQ(length, r.Length) << r.Name;
    }
  }
  uint32_t offset, length;
  EXPECT_EQ(ProbeTrackFile(Path("none.wav"), tfWave, offset, length), -110);
  fs::create_directory(Path("folder.bin"));
  EXPECT_EQ(ProbeTrackFile(Path("folder.bin"), tfBinary, offset, length), -110);
  // Files of 4 GiB and more are refused from their whole size, without being read.
  Sparse(Path("big.bin"), (uint64_t(1) << 32) - 2352);
  EXPECT_EQ(ProbeTrackFile(Path("big.bin"), tfBinary, offset, length), 1);
  // 2^32 - 2352 = 4294964944, which still fits the 32-bit length.
  EXPECT_EQ(length, 0xFFFFFFFFu - 2351);
  // Cut to 32 bits these sizes would be 0 and 2352, and both would pass for small valid files. The
  // check must therefore come before the size is narrowed.
  for (const uint64_t size : {uint64_t(1) << 32, (uint64_t(1) << 32) + 2352}) {
    Sparse(Path("big.bin"), size);
    EXPECT_EQ(ProbeTrackFile(Path("big.bin"), tfBinary, offset, length), -155) << size;
    EXPECT_EQ(ProbeTrackFile(Path("big.bin"), tfMotorola, offset, length), -155) << size;
  }
}

TEST_F(TrackSourceTest, HeadersExtensionsAndTheFileSource) {
  uint8_t wave[44], aiff[54];
  MakeWaveHeader(wave, 176400);
  MakeAiffHeader(aiff, 176400);
  uint32_t offset = 0, length = 0;
  // The probe gets the header bytes and the file size separately, so no sample data is needed
  // here. The size must still cover the 176400 bytes the header announces.
  EXPECT_EQ(ProbeWave(wave, sizeof wave, sizeof wave + 176400, offset, length), 1);
  EXPECT_EQ(offset, 44u);
  EXPECT_EQ(length, 176400u);
  EXPECT_EQ(ProbeAiff(aiff, sizeof aiff, sizeof aiff + 176400, offset, length), 1);
  EXPECT_EQ(offset, 54u);
  EXPECT_EQ(length, 176400u);
  // Default comes back only when the name has no extension at all. An unknown extension gives 0
  // when Strict and tfBinary otherwise. Case doesn't matter, and a dot in a folder name is no
  // extension, with either kind of slash.
  const struct {
    const char* Name;
    uint8_t Default;
    bool Strict;
    uint8_t Type;
  } names[] = {
      {"a.wav", 0, true, tfWave},    {"A.Aif", 0, true, tfAiff},         {"x.bin", 0, true, tfBinary},
      {"x.CDG", 0, true, tfBinary},  {"x.mot", 0, true, tfMotorola},     {"song.mp3", 0, true, tfMp3},
      {"x.ogg", 9, true, 0},         {"x.ogg", 9, false, tfBinary},      {"noext", 9, true, 9},
      {"dir.wav/noext", 5, true, 5}, {"C:\\music.d\\track", 4, true, 4}, {"a.b.wav", 0, true, tfWave},
  };
  for (const auto& n : names) EXPECT_EQ(AudioTypeFromExtension(n.Name, n.Default, n.Strict), n.Type) << n.Name;
  // The file source starts at the data offset and reads whole counts only.
  WriteWholeFile(Path("data.wav"), CdWave(8, true));
  ASSERT_EQ(ProbeTrackFile(Path("data.wav"), tfWave, offset, length), 1);
  // The probed header is kept and known letters follow it, so a source starting at a wrong offset
  // would return other bytes.
  WriteWholeFile(Path("data.wav"), ReadWholeFile(Path("data.wav")).substr(0, offset) + "ABCDEFGH");
  auto source = CreateTrackSource(Path("data.wav"), tfWave, offset, length);
  // The ninth byte stays zero and ends the text for the string comparison.
  char got[9] = {};
  EXPECT_EQ(source->Read(got, 8), 1);
  EXPECT_STREQ(got, "ABCDEFGH");
  // All 8 bytes are used up, so even one more is refused with 0 rather than an error.
  EXPECT_EQ(source->Read(got, 1), 0);
  int32_t code = 0;
  // A missing file is reported when the source is created, not at the first read.
  ErrorText([&] { CreateTrackSource(Path("gone.wav"), tfWave, 0, 0); }, &code);
  EXPECT_EQ(code, -108);
}

TEST_F(TrackSourceTest, GapBlocksAndSubchannel) {
  // A data gap is the sector model's empty sector at its address.
  CDSector empty;
  BuildSector(empty.Bytes, stMode1, 1000, nullptr, nullptr, false, false, false);
  // Filled with AAh, so a byte the call leaves unwritten can't pass for a zero.
  std::vector<uint8_t> block(2352, 0xAA);
  MakeGapBlock(block.data(), 1, 2352, 1000, false);
  EXPECT_EQ(std::memcmp(block.data(), empty.Bytes, 2352), 0);
  // 2340 bytes are the same sector without its 12-byte sync pattern, hence the comparison from
  // byte 12.
  MakeGapBlock(block.data(), 1, 2340, 1000, false);
  EXPECT_EQ(std::memcmp(block.data(), empty.Bytes + 12, 2340), 0);
  // Audio blocks and blocks of 2048 bytes of user data have no header to carry an address, so a
  // gap is plain zeros whatever the address.
  for (const auto& [mode, size] : {std::pair{0, 2352}, std::pair{1, 2048}, std::pair{2, 2048}}) {
    // Filled again each time, because the previous call left zeros that would hide a missing
    // write.
    std::fill(block.begin(), block.end(), 0xAA);
    MakeGapBlock(block.data(), uint8_t(mode), uint32_t(size), 1000, false);
    EXPECT_TRUE(std::all_of(block.begin(), block.begin() + size, [](uint8_t b) { return b == 0; })) << mode;
  }
  int32_t code = 0;
  // 2000 is no block size of mode 1, and the call must raise an error rather than fill a part.
  ErrorText([&] { MakeGapBlock(block.data(), 1, 2000, 1000, false); }, &code);
  EXPECT_EQ(code, -102);
  // Q sub-channel times to BCD, the rest as it was.
  std::vector<uint8_t> raw(2368 * 2, 0);
  // Decimal 12 must become 12h, 59 become 59h and 99 become 99h. The first byte and the bytes ABh
  // and CDh must come through unchanged.
  const uint8_t q[16] = {0x01, 12, 1, 0, 59, 74, 0, 99, 2, 3, 0xAB, 0xCD, 0, 0, 0, 0};
  std::memcpy(&raw[2352], q, 16);
  // The second copy sits one block of 2352 + 16 bytes further on, so converting only the first
  // block or stepping by 2352 would fail.
  std::memcpy(&raw[2368 + 2352], q, 16);
  QToBCD(raw.data(), 2);
  const uint8_t bcd[16] = {0x01, 0x12, 0x01, 0x00, 0x59, 0x74, 0, 0x99, 0x02, 0x03, 0xAB, 0xCD, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(&raw[2352], bcd, 16), 0);
  EXPECT_EQ(std::memcmp(&raw[2368 + 2352], bcd, 16), 0);
  // Q bits most significant first in bit 6, P in bit 7 of every byte.
  uint8_t q16[16] = {0x41, 0x01, 0x01, 0, 0, 0, 0, 0, 2, 0, 0x12, 0x34, 0, 0, 0, 0x80};
  uint8_t sub[96];
  PQToSubcode96(q16, sub);
  // Output byte i carries bit 7 - i % 8 of input byte i / 8: i = 9 takes bit 6 of the second byte.
  // The 96 outputs use up the first 12 input bytes.
  for (int i = 0; i < 96; ++i) {
    EXPECT_EQ(sub[i] & 0x80, 0x80) << i;
    EXPECT_EQ((sub[i] >> 6) & 1, (q16[i / 8] >> (7 - i % 8)) & 1) << i;
    EXPECT_EQ(sub[i] & 0x3F, 0) << i;
  }
  // The last input byte held the P flag in its top bit. With it cleared, a set Q bit gives 40h
  // alone instead of C0h.
  q16[15] = 0;
  PQToSubcode96(q16, sub);
  EXPECT_EQ(sub[1], 0x40);  // 0x41: the second bit
  EXPECT_EQ(sub[0], 0x00);
}

// The library's shared helpers, each against what it promises.
TEST_F(TrackSourceTest, TheSharedHelpers) {
  // Blocks of a 64-bit size: the low part rounded up, and for the high part as many
  // blocks as 4 GiB holds (2^32 - 1 divided down, plus one).
  const struct {
    // For unit 2048 the high part counts (2^32 - 1) / 2048 + 1 = 2097152 blocks, and for 2352 it
    // is 1826091 + 1. With unit 1 the same sum is 2^32, which wraps to 0 and leaves only the 5 of
    // the low part.
    uint32_t Low, High, Unit, Blocks;
  } sizes[] = {{0, 0, 2048, 0},       {1, 0, 2048, 1},        {2048, 0, 2048, 1},        {2049, 0, 2048, 2},
               {0, 1, 2048, 2097152}, {10, 1, 2048, 2097153}, {0, 2, 2352, 2 * 1826092}, {5, 1, 1, 5}};
  for (const auto& c : sizes)
    EXPECT_EQ(BlocksOf64(c.Low, c.High, c.Unit), c.Blocks) << c.Low << " " << c.High << " " << c.Unit;
  const struct {
    const char *Path, *Extension;
    bool Force;
    const char* Want;
  } names[] = {{"image", ".iso", false, "image.iso"},
               {"image.bin", ".iso", false, "image.bin"},
               {"image.bin", ".iso", true, "image.iso"},
               {"a.b/image", ".cue", false, "a.b/image.cue"},
               {"a.b/image.x.y", ".cue", true, "a.b/image.x.cue"}};
  // Without Force an extension is added only where there is none. With it only the last one is
  // replaced, so image.x.y keeps its .x, and the dot in the folder a.b is never taken for one.
  for (const auto& n : names) EXPECT_EQ(DefaultExtension(n.Path, n.Extension, n.Force), n.Want) << n.Path;
  // Byte order of every 32-bit word; a short tail stays.
  uint8_t words[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // Ten bytes are two whole words and a tail of two, so 9 and 10 keep their places.
  SwapBytes32(words, sizeof words);
  EXPECT_EQ(std::vector<uint8_t>(words, words + 10), (std::vector<uint8_t>{4, 3, 2, 1, 8, 7, 6, 5, 9, 10}));
  // The little-endian 32-bit words summed, wrapping; a short tail not counted.
  const uint8_t sum[] = {0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 0x10, 0, 0, 1, 0x77};
  // FFFFFFFFh + 2 wraps to 1, and adding 01000010h gives 01000011h. The last byte, 77h, is outside
  // any whole word.
  EXPECT_EQ(WordSum32(sum, sizeof sum), 0x01000011u);
  // A random number in the range, both ends reached; a range the wrong way round gives its start.
  bool low = false, high = false;
  // The range has six values, so an even draw would practically never miss an end in 2000 tries. A
  // range that leaves out its upper end would fail here.
  for (int i = 0; i < 2000; ++i) {
    const int32_t r = RandomInRange(-2, 3);
    ASSERT_GE(r, -2);
    ASSERT_LE(r, 3);
    low = low || r == -2;
    high = high || r == 3;
  }
  EXPECT_TRUE(low && high);
  EXPECT_EQ(RandomInRange(7, 7), 7);
  EXPECT_EQ(RandomInRange(9, 1), 9);
  // The dumps, as text.
  auto dumped = [](const std::function<void(FILE*)>& Dump) {
    char* text = nullptr;
    size_t size = 0;
    // The dumps write to a FILE, so a memory stream catches their text without a file on disk.
    FILE* out = open_memstream(&text, &size);
    Dump(out);
    // The stream must be closed before the text is copied: the buffer and its size are only set on
    // a flush or close. The buffer then belongs to the caller, hence the free below.
    std::fclose(out);
    std::string s(text, size);
    std::free(text);
    return s;
  };
  const uint8_t bytes[] = {0x00, 0xAB, 0x7F};
  EXPECT_EQ(dumped([&](FILE* F) { DumpBytes(F, bytes, 3); }), "00h ABh 7Fh ");
  std::vector<uint8_t> sector(2352);
  // Each byte holds its own position modulo 256, so a dump starting at the wrong place shows other
  // values.
  for (size_t i = 0; i < sector.size(); ++i) sector[i] = uint8_t(i);
  const std::string ecc = dumped([&](FILE* F) { DumpEcc(F, sector.data()); });
  std::string want = "ECC       :";
  // The error correction bytes of a sector start at 12 + 4 + 2048 + 4 + 8 = 2076 and run for 276
  // bytes to its end. Position 2076 holds 1Ch, the first value expected. With 24 bytes a line this
  // makes 11 full lines and one of 12.
  for (int i = 0; i < 276; ++i) {
    char item[8];
    std::snprintf(item, sizeof item, i % 24 == 0 ? "\n%02X " : "%02X ", unsigned(uint8_t(2076 + i)));
    want += item;
  }
  EXPECT_EQ(ecc, want);
}

// Gap blocks written to a file: zeros for audio, the gap sectors at their addresses for
// data, and an error when the file cannot take them.
TEST_F(TrackSourceTest, GapBlocksWrittenToAFile) {
  const struct {
    uint8_t Mode;
    uint32_t Size, Count;
  } cases[] = {{0, 2352, 30}, {1, 2048, 40}, {1, 2352, 3}, {2, 2352, 2}};
  // Every case writes the same file name. The third writes only 3 * 2352 = 7056 bytes after a file
  // of 81920, so the exact size check also shows that opening for writing drops the old content.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Mode) + " " + std::to_string(c.Size));
    const std::string name = Path("gap.bin");
    HANDLE file = FileHelpers::OpenForWrite(name);
    ASSERT_TRUE(file);
    EXPECT_EQ(WriteGapBlocks(file, c.Mode, c.Size, 500, c.Count), 1);
    // Closed before reading back, so the file is complete when its size and bytes are checked.
    FileHelpers::CloseFile(file);
    const std::string got = ReadWholeFile(name);
    // An assertion, since the substr calls below would throw on a file that is too short.
    ASSERT_EQ(got.size(), size_t(c.Size) * c.Count);
    for (uint32_t i = 0; i < c.Count; ++i) {
      std::vector<uint8_t> block(c.Size);
      // The block number is added to the start address 500. Full mode 1 sectors carry their
      // address, so a writer that repeated the first sector would differ from block 1 on.
      MakeGapBlock(block.data(), c.Mode, c.Size, int32_t(500 + i), false);
      EXPECT_EQ(got.substr(size_t(i) * c.Size, c.Size), std::string(block.begin(), block.end())) << i;
    }
  }
}

}  // namespace
