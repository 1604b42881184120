// CD-TEXT packs as built for a disc, read back into texts (also from hostile packs), in
// files, and as R-W symbols.
#include "layout/CDText.h"

#include <algorithm>
#include <cstdio>

#include "LayoutFiles.h"

namespace {

using namespace layoutfiles;

// Checks CD-TEXT packs in both directions. Texts put into a CDTextBuilder become 18-byte packs,
// which are compared with expected hex or read back through FromPacks or a file; hand-made packs
// go straight to the reader to show what it refuses and what it tolerates. Further tests cover the
// split into six-bit symbols and the printed dump. Failures are caught by ErrorText, which hands
// back the message and a code, 1 standing for success.
std::string Hex(const uint8_t* Bytes, size_t Count) {
  std::string Out;
  char Two[3];
  for (size_t I = 0; I < Count; ++I) {
    std::snprintf(Two, sizeof Two, "%02X", Bytes[I]);
    Out += Two;
  }
  return Out;
}

// A pack's first 16 bytes: header and payload (text padded with zeros).
std::string PackHex(const char* Header, const std::string& Payload) {
  // The header is given as eight hex digits. The resize also cuts a payload of more than 12 bytes.
  std::string P = Payload;
  P.resize(12, '\0');
  return Header + Hex(reinterpret_cast<const uint8_t*>(P.data()), 12);
}

// Packs of hand-made headers and payloads, with their CRCs.
std::vector<uint8_t> Packs(std::initializer_list<std::pair<std::array<uint8_t, 4>, std::string>> List) {
  std::vector<uint8_t> Out;
  for (const auto& [Header, Payload] : List) {
    // Zeroed first, so a payload shorter than 12 bytes is padded with zeros.
    uint8_t Pack[18] = {};
    std::memcpy(Pack, Header.data(), 4);
    std::memcpy(Pack + 4, Payload.data(), std::min<size_t>(12, Payload.size()));
    // Last, because the CRC covers the header and payload written above.
    SetCDTextPackCrc(Pack);
    Out.insert(Out.end(), Pack, Pack + 18);
  }
  return Out;
}

class CDTextTest : public TLayoutTest {};

TEST_F(CDTextTest, PacksOfTheWorkedExamples) {
  // Texts of one kind run on in one stream, each with a zero at its end. "Eleven Char" and its
  // zero fill pack 0, so track 1 starts pack 1. "Disco" and its zero take 6 bytes and leave 6 for
  // the track title; the next header thus gives position 6, and the following one 15, the highest
  // value, for the 18 characters gone before. The title's zero needs a pack of its own. Strings
  // with zeros inside need their explicit lengths.
  const struct {
    std::string DiscTitle, TrackTitle;
    std::vector<std::string> Packs;
  } cases[] = {
      {"Eleven Char",
       "",
       {PackHex("80000000", std::string("Eleven Char", 12)), PackHex("80010100", ""),
        PackHex("8F000200", std::string("\x01\x01\x01\0\x02", 5)),
        PackHex("8F010300", std::string("\0\0\0\0\0\0\0\x03\x04", 9)),
        PackHex("8F020400", std::string("\0\0\0\0\x09", 5))}},
      {"Disco",
       "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234",
       {PackHex("80000000", std::string("Disco\0ABCDEF", 12)), PackHex("80010106", "GHIJKLMNOPQR"),
        PackHex("8001020F", "STUVWXYZ1234"), PackHex("8001030F", ""),
        PackHex("8F000400", std::string("\x01\x01\x01\0\x04", 5)),
        PackHex("8F010500", std::string("\0\0\0\0\0\0\0\x03\x06", 9)),
        PackHex("8F020600", std::string("\0\0\0\0\x09", 5))}},
  };
  for (const auto& c : cases) {
    CDTextBuilder b;
    b.SetTrackCount(1);
    b.Entries[0].Texts[ctTitle] = c.DiscTitle;
    b.Entries[1].Texts[ctTitle] = c.TrackTitle;
    // Asked before building, CountPacks must already include the three closing 8F packs: 2 + 3 for
    // the first case, 4 + 3 for the second.
    EXPECT_EQ(b.CountPacks(), int32_t(c.Packs.size())) << c.DiscTitle;
    const std::vector<uint8_t> packs = b.BuildPacks();
    ASSERT_EQ(packs.size(), c.Packs.size() * 18) << c.DiscTitle;
    for (size_t k = 0; k < c.Packs.size(); ++k)
      EXPECT_EQ(Hex(&packs[k * 18], 16), c.Packs[k]) << c.DiscTitle << " pack " << k;
    EXPECT_TRUE(CheckCDTextCrcs(packs.data(), packs.size() / 18));
  }
  // No text: no packs.
  CDTextBuilder none;
  none.SetTrackCount(3);
  EXPECT_EQ(none.CountPacks(), 0);
  EXPECT_TRUE(none.BuildPacks().empty());
}

TEST_F(CDTextTest, EveryKindReadBackAndTheLimit) {
  CDTextBuilder b;
  b.SetTrackCount(3);
  const char* kinds[] = {"Title", "Performer", "Songwriter", "Composer", "Arranger", "Message", "USABC2400001"};
  for (int slot = 0; slot <= 3; ++slot)
    for (int k = 0; k < ctKinds; ++k) b.Entries[slot].Texts[k] = std::string(kinds[k]) + char('0' + slot);
  b.Entries[2].Texts[ctMessage].clear();  // an absent text between two others
  // Characters outside ASCII that the code page does have, so they must come back unchanged.
  b.Entries[1].Texts[ctTitle] = "Müller and café";
  b.DiscId = "XY-123";
  b.GenreCode = 7;
  b.GenreText = "Jazz fusion";
  const std::vector<uint8_t> packs = b.BuildPacks();
  ASSERT_EQ(int32_t(packs.size() / 18), b.CountPacks());
  auto back = CDTextBuilder::FromPacks(packs.data(), packs.size() / 18);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->FirstTrack, 1);
  EXPECT_EQ(back->LastTrack, 3);
  EXPECT_EQ(back->TrackCount, 3);
  for (int slot = 0; slot <= 3; ++slot)
    for (int k = 0; k < ctKinds; ++k)
      EXPECT_EQ(back->Entries[slot].Texts[k], b.Entries[slot].Texts[k]) << slot << " " << k;
  EXPECT_EQ(back->DiscId, "XY-123");
  EXPECT_EQ(back->GenreCode, 7);
  EXPECT_EQ(back->GenreText, "Jazz fusion");
  // A character the code page lacks comes back as "?".
  CDTextBuilder greek;
  greek.SetTrackCount(1);
  greek.Entries[0].Texts[ctTitle] = "Ωmega";
  const std::vector<uint8_t> g = greek.BuildPacks();
  EXPECT_EQ(CDTextBuilder::FromPacks(g.data(), g.size() / 18)->Entries[0].Texts[ctTitle], "?mega");
  // 253 packs of text fit, 254 do not.
  CDTextBuilder full;
  // 3035 characters and the final zero are 3036 bytes, exactly 253 packs. With the three closing
  // packs that makes 256, as many as a one-byte sequence number can tell apart. One more character
  // spills into a 254th pack, and BuildPacks fails with -316.
  full.Entries[0].Texts[ctTitle] = std::string(253 * 12 - 1, 'a');
  EXPECT_EQ(full.CountPacks(), 256);
  EXPECT_EQ(full.BuildPacks().size(), 256u * 18);
  full.Entries[0].Texts[ctTitle] += 'a';
  int32_t code = 0;
  const std::string text = ErrorText([&] { full.BuildPacks(); }, &code);
  EXPECT_EQ(code, -316) << text;
}

TEST_F(CDTextTest, HostilePacks) {
  using P = std::array<uint8_t, 4>;
  // Returns the code of the attempt, 1 if the packs were accepted. On refusal the builder handed
  // out is null, so the tests below assert the code before using it.
  auto read = [](const std::vector<uint8_t>& packs, std::unique_ptr<CDTextBuilder>* out = nullptr) {
    int32_t code = 0;
    std::unique_ptr<CDTextBuilder> b;
    ErrorText([&] { b = CDTextBuilder::FromPacks(packs.data(), packs.size() / 18); }, &code);
    if (out) *out = std::move(b);
    return code;
  };
  // Track 99 is the highest accepted and 100 is refused. In the first 8F pack, payload bytes 1 and
  // 2 are the first and last track: 5 and 2 are out of order, and hex 64 is 100.
  const struct {
    const char* Name;
    std::vector<uint8_t> Packs;
    int32_t Code;
  } refused[] = {
      {"unknown type", Packs({{P{0x90, 0, 0, 0}, "x"}}), -317},
      {"track 100", Packs({{P{0x80, 100, 0, 0}, "x"}}), -317},
      {"track 255", Packs({{P{0x81, 255, 0, 0}, "x"}}), -317},
      {"last below first", Packs({{P{0x8F, 0, 0, 0}, std::string("\x01\x05\x02", 3)}}), -317},
      {"last above 99", Packs({{P{0x8F, 0, 0, 0}, std::string("\x01\x01\x64", 3)}}), -317},
      {"track 99", Packs({{P{0x80, 99, 0, 0}, "x"}}), 1},
  };
  for (const auto& r : refused) EXPECT_EQ(read(r.Packs), r.Code) << r.Name;
  // A character position beyond what came before starts the text at the stream's start.
  std::unique_ptr<CDTextBuilder> b;
  // Position 15 claims 15 characters in earlier packs, but there are none, so reaching back that
  // far would leave the stream.
  ASSERT_EQ(read(Packs({{P{0x80, 0, 0, 15}, std::string("Title\0", 6)}}), &b), 1);
  EXPECT_EQ(b->Entries[0].Texts[ctTitle], "Title");
  // The position reaches back 15 characters with only 12 there, so the performer starts at the
  // stream's first byte, across the change of pack type, and takes in the title's 12 letters.
  ASSERT_EQ(read(Packs({{P{0x80, 0, 0, 0}, "ABCDEFGHIJKL"}, {P{0x81, 1, 1, 15}, std::string("xyz\0", 4)}}), &b), 1);
  EXPECT_EQ(b->Entries[1].Texts[ctPerformer], "ABCDEFGHIJKLxyz");
  // 255 packs of one text that never ends: the text ends with the stream.
  std::vector<uint8_t> endless;
  for (int k = 0; k < 255; ++k) {
    // The position counts the characters before the pack and stops at 15: 0, 12, 15, 15 and so on.
    const auto one = Packs({{P{0x80, 1, uint8_t(k), uint8_t(std::min(k * 12, 15))}, "abcdefghijkl"}});
    endless.insert(endless.end(), one.begin(), one.end());
  }
  ASSERT_EQ(read(endless, &b), 1);
  // 3060 characters: all payloads joined, although no zero was met.
  EXPECT_EQ(b->Entries[1].Texts[ctTitle].size(), 255u * 12);
  // The CRCs are the checker's business, not the reader's.
  std::vector<uint8_t> bad = Packs({{P{0x80, 0, 0, 0}, std::string("Disc\0", 5)}});
  // One flipped bit in the low CRC byte. FromPacks still accepts the pack, so a caller that cares
  // about damage must call CheckCDTextCrcs itself.
  bad[17] ^= 1;
  EXPECT_FALSE(CheckCDTextCrcs(bad.data(), 1));
  EXPECT_EQ(read(bad, &b), 1);
  EXPECT_EQ(b->Entries[0].Texts[ctTitle], "Disc");
}

TEST_F(CDTextTest, FilesOfEverySize) {
  CDTextBuilder b;
  b.SetTrackCount(2);
  b.Entries[0].Texts[ctTitle] = "Album";
  b.Entries[2].Texts[ctPerformer] = "Second performer";
  const std::string path = Path("disc.cdt");
  b.WriteFile(path);
  const std::vector<uint8_t> packs = b.BuildPacks();
  std::string written = ReadWholeFile(path);
  // The file is the bare packs and one zero byte, hence a length of 18n + 1.
  EXPECT_EQ(written, std::string(packs.begin(), packs.end()) + std::string(1, '\0'));
  auto back = CDTextBuilder::FromFile(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Entries[0].Texts[ctTitle], "Album");
  EXPECT_EQ(back->Entries[2].Texts[ctPerformer], "Second performer");
  // Sizes: 18n and 18n+1 with n from 1 to 255.
  const std::string pack(packs.begin(), packs.begin() + 18);
  auto repeat = [&](int n) {
    std::string s;
    for (int k = 0; k < n; ++k) s += pack;
    return s;
  };
  const struct {
    std::string Data;
    int32_t Code;
  } sizes[] = {
      {repeat(1), 1},
      {repeat(1) + "x", 1},
      {repeat(255) + "x", 1},
      {repeat(2) + "xy", -317},
      {repeat(256), -317},
      {std::string(), -317},
      {"x", -317},
      {repeat(1).substr(0, 17), -317},
  };
  for (const auto& s : sizes) {
    // The same path is overwritten in each round, replacing the file written by the builder.
    WriteWholeFile(path, s.Data);
    int32_t code = 0;
    const std::string text = ErrorText([&] { CDTextBuilder::FromFile(path); }, &code);
    EXPECT_EQ(code, s.Code) << s.Data.size() << " " << text;
  }
  int32_t code = 0;
  std::string text = ErrorText([&] { CDTextBuilder::FromFile(Path("none.cdt")); }, &code);
  EXPECT_EQ(code, -108);
  // The message must name the file, not just carry the code.
  EXPECT_NE(text.find("none.cdt"), std::string::npos) << text;
  text = ErrorText([&] { b.WriteFile(Path("no/such/folder/x.cdt")); }, &code);
  EXPECT_EQ(code, -109) << text;
}

TEST_F(CDTextTest, SymbolsOfThePacks) {
  // Every three bytes make four six-bit symbols, most significant bits first.
  uint8_t pack[18];
  // The sum passes 255 and wraps in the cast (k = 17 gives 349, stored as 93), which spreads the
  // values over the byte.
  for (int k = 0; k < 18; ++k) pack[k] = uint8_t(0x80 + k * 13);
  // One pack is 144 bits, so 24 symbols of six bits.
  uint8_t symbols[24];
  PacksToRWSymbols(pack, 1, symbols);
  std::string bits, expected;
  for (uint8_t b : pack)
    for (int k = 7; k >= 0; --k) bits += char('0' + ((b >> k) & 1));
  // The expected value is taken from the pack written out as a string of binary digits, so it does
  // not repeat the shifts under test. The check against 64 shows that the top two bits stay clear.
  for (int s = 0; s < 24; ++s) {
    EXPECT_LT(symbols[s], 64) << s;
    EXPECT_EQ(symbols[s], std::stoi(bits.substr(s * 6, 6), nullptr, 2)) << s;
  }
  // For 04 10 40 the bits regroup as 000001 000001 000001 000000, giving 1, 1, 1, 0.
  const struct {
    uint8_t In[3];
    uint8_t Out[4];
  } rows[] = {
      {{0xFF, 0xFF, 0xFF}, {63, 63, 63, 63}}, {{0x80, 0x00, 0x01}, {32, 0, 0, 1}}, {{0x04, 0x10, 0x40}, {1, 1, 1, 0}}};
  for (const auto& r : rows) {
    // The function takes whole packs, so the three bytes sit in a zeroed pack of 18 and only the
    // first four symbols are compared.
    uint8_t p[18] = {}, out[24];
    std::memcpy(p, r.In, 3);
    PacksToRWSymbols(p, 1, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(r.Out, r.Out + 4));
  }
}

// An entry copied to another track carries all its texts into the packs; the packs print
// as their head bytes, the text as characters and as numbers, and the CRC.
TEST_F(CDTextTest, ACopiedEntryAndThePrintedPacks) {
  CDTextBuilder b;
  b.SetTrackCount(3);
  b.Entries[0].Texts[ctTitle] = "Disc";
  b.Entries[1].Texts[ctTitle] = "One";
  b.Entries[1].Texts[ctPerformer] = "Band";
  // Comes after the texts of track 1 are set, since the copy takes what the entry holds at that
  // moment.
  b.CopyEntry(1, 3);
  b.CopyEntry(1, 100);  // no such slot: nothing
  const std::vector<uint8_t> packs = b.BuildPacks();
  auto back = CDTextBuilder::FromPacks(packs.data(), packs.size() / 18);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Entries[3].Texts[ctTitle], "One");
  EXPECT_EQ(back->Entries[3].Texts[ctPerformer], "Band");
  // Track 2 lies between two filled ones and must stay empty.
  EXPECT_EQ(back->Entries[2].Texts[ctTitle], "");
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  DumpCDTextPacks(packs.data(), packs.size() / 18, out);
  // The buffer and size of open_memstream are dependable only after a flush or close, so the
  // stream is closed before they are read. The buffer then belongs to the caller, who frees it.
  std::fclose(out);
  const std::string dump(text, size);
  std::free(text);
  // One line for each pack, the last one ended too.
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), std::ptrdiff_t(packs.size() / 18));
  // The first pack: the disc's title, then the track titles.
  EXPECT_EQ(dump.substr(0, 16), "80 00 00 00 Disc") << dump;
  char crc[16];
  // The stored CRC bytes, high byte first, as four hex digits at the end of the line.
  std::snprintf(crc, sizeof crc, " CRC=%04X\n", unsigned(packs[16]) << 8 | packs[17]);
  EXPECT_NE(dump.find(crc), std::string::npos);
  EXPECT_NE(dump.find(" 44 69 73 63 00"), std::string::npos) << "\"Disc\" and its end as numbers";
}

}  // namespace
