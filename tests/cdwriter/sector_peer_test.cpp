// The sector model against outside references: every sector of a video CD image made by
// vcdimager, a reference written here in python from ECMA-130 (with crcmod for the EDC),
// and crcmod's CRC-CCITT for CD-TEXT packs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "../TestFolder.h"
#include "devices/CDSector.h"

namespace {

namespace fs = std::filesystem;
using TBytes = std::vector<uint8_t>;

// A file that cannot be opened gives an empty vector rather than an error, so callers check the
// size before they use the bytes.
TBytes ReadAll(const fs::path& Path) {
  std::ifstream in(Path, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(in), {});
}

// The stream flushes and closes when it goes out of scope, so a command started after the return
// reads the whole file.
void WriteAll(const fs::path& Path, const TBytes& Data) {
  std::ofstream out(Path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(Data.data()), std::streamsize(Data.size()));
}

// Runs a command; its messages go nowhere unless the command redirects its output itself.
int SectorShell(const std::string& Command) { return std::system(("{ " + Command + "; } 2>/dev/null").c_str()); }

// Googletest makes a new fixture object for each test, so each one gets its own folder; TearDown
// removes it with the scripts, images and outputs inside.
class SectorPeer : public ::testing::Test {
 protected:
  void TearDown() override { fs::remove_all(FFolder); }
  fs::path FFolder = MakeTestFolder("brannock-sector-");
};

// Rebuilds each sector from its address, subheader and user data alone, then compares the result
// with what vcdimager wrote.
TEST_F(SectorPeer, EverySectorOfAVideoCdImage) {
  const fs::path mpeg = FFolder / "clip.mpg";
  // The lavfi sources generate one second of picture and tone, so the test needs no media file of
  // its own.
  ASSERT_EQ(SectorShell("ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc=size=352x288:rate=25 -f lavfi "
                        "-i sine=frequency=440 -t 1 -target pal-vcd " +
                        mpeg.string()),
            0);
  // The cd happens in the shell that std::system starts, so the relative names land in the test
  // folder and this process keeps its own working directory.
  ASSERT_EQ(
      SectorShell("cd " + FFolder.string() + " && vcdimager -t vcd2 -c image.cue -b image.bin clip.mpg >/dev/null"), 0);
  const TBytes image = ReadAll(FFolder / "image.bin");
  // Without this an empty image would skip the loop; the whole-sector check below keeps every read
  // inside the buffer.
  ASSERT_GT(image.size(), 100 * CDSectorSize);
  ASSERT_EQ(image.size() % CDSectorSize, 0u);

  int form1 = 0, form2 = 0;
  for (size_t i = 0; i < image.size() / CDSectorSize; ++i) {
    const uint8_t* sector = image.data() + i * CDSectorSize;
    const int32_t address = int32_t(i);  // the image starts at 00:02:00
    ASSERT_TRUE(IsMode2SectorAt(sector, address)) << i;
    // Byte 18 is the submode byte of the subheader, after file and channel number; its bit 0x20
    // marks form 2.
    const bool isForm2 = sector[18] & 0x20;
    CDSector built;
    if (isForm2) {
      ++form2;
      const bool hasEdc = GetStoredEdc(sector) != 0;
      BuildSector(built.Bytes, stMode2Form2, address, sector + 16, sector + 24, hasEdc, false, false);
    } else {
      ++form1;
      BuildSector(built.Bytes, stMode2Form1, address, sector + 16, sector + 24, false, false, false);
    }
    // All 2352 bytes count, including the sync, the header and the second subheader copy at 20,
    // which the builder was not given. The first mismatch ends the test instead of repeating for
    // every later sector.
    ASSERT_EQ(std::memcmp(built.Bytes, sector, CDSectorSize), 0) << "sector " << i << (isForm2 ? " form 2" : " form 1");
  }
  // Both branches must have run, or one form would pass without being tested.
  EXPECT_GT(form1, 10);
  EXPECT_GT(form2, 10);
}

// The reference: EDC by crcmod, P and Q parity by solving each code word's two parity
// check equations of ECMA-130 (sum of the symbols, and sum weighted by powers of alpha).
const char* ReferenceScript = R"PY(
import sys, crcmod
data = open(sys.argv[1], 'rb').read()
address = int(sys.argv[2])
exp = [0] * 512
log = [0] * 256
x = 1
for i in range(255):
    exp[i] = x
    log[x] = i
    x <<= 1
    if x & 0x100:
        x ^= 0x11D
for i in range(255, 512):
    exp[i] = exp[i - 255]
def mul(a, b):
    return 0 if a == 0 or b == 0 else exp[log[a] + log[b]]
def div(a, b):
    return 0 if a == 0 else exp[(log[a] - log[b]) % 255]
def bcd(v):
    return (v // 10) * 16 + v % 10
frames = address + 150
s = bytearray(2352)
s[0:12] = b'\x00' + b'\xff' * 10 + b'\x00'
s[12:15] = bytes([bcd(frames // 4500), bcd(frames // 75 % 60), bcd(frames % 75)])
s[15] = 1
s[16:2064] = data
edc = crcmod.mkCrcFun(0x18001801B, initCrc=0, rev=True, xorOut=0)(bytes(s[0:2064]))
s[2064:2068] = edc.to_bytes(4, 'little')
def solve(symbols, n):
    # symbols: the n - 2 data symbols; returns the two parity symbols.
    s0 = 0
    s1 = 0
    for i, v in enumerate(symbols):
        s0 ^= v
        s1 ^= mul(exp[(n - 1 - i) % 255], v)
    p = div(s0 ^ s1, exp[1] ^ 1)
    return p, s0 ^ p
def word(w, plane):
    return 12 + 2 * w + plane
for plane in range(2):
    for np_ in range(43):
        syms = [s[word(43 * mp + np_, plane)] for mp in range(24)]
        a, b = solve(syms, 26)
        s[word(43 * 24 + np_, plane)] = a
        s[word(43 * 25 + np_, plane)] = b
    for nq in range(26):
        syms = [s[word((44 * mq + 43 * nq) % 1118, plane)] for mq in range(43)]
        a, b = solve(syms, 45)
        s[word(1118 + nq, plane)] = a
        s[word(1144 + nq, plane)] = b
sys.stdout.buffer.write(bytes(s))
)PY";

TEST_F(SectorPeer, Mode1AgainstAnIndependentReference) {
  // The temporary stream closes at the end of this statement, so the script is complete before
  // python starts.
  std::ofstream(FFolder / "reference.py") << ReferenceScript;
  std::mt19937 rng(1);
  // With the 150 frames of offset the headers read 00:02:00, 00:02:01, 01:00:00 and 79:59:74: 4350
  // + 150 = 4500 is exactly one minute, and 359849 + 150 = 359999 is the last frame before minute
  // 80.
  for (int32_t address : {0, 1, 4350, 359849}) {
    for (bool zero : {true, false}) {
      TBytes data(2048, 0);
      if (!zero)
        for (auto& b : data) b = uint8_t(rng());
      WriteAll(FFolder / "data", data);
      const fs::path out = FFolder / "sector";
      ASSERT_EQ(SectorShell("/usr/bin/python3 " + (FFolder / "reference.py").string() + " " +
                            (FFolder / "data").string() + " " + std::to_string(address) + " > " + out.string()),
                0);
      const TBytes expected = ReadAll(out);
      // The comparison below reads CDSectorSize bytes from this vector, so a short output must
      // stop here.
      ASSERT_EQ(expected.size(), CDSectorSize);
      CDSector built;
      // Null data must build the same sector as the 2048 zero bytes the script was given. Mode 1
      // has no subheader, hence the other null.
      BuildSector(built.Bytes, stMode1, address, nullptr, zero ? nullptr : data.data(), false, false, false);
      EXPECT_EQ(std::memcmp(built.Bytes, expected.data(), CDSectorSize), 0) << address << (zero ? " zero" : " data");
    }
  }
}

TEST_F(SectorPeer, CdTextPackCrcIsCrcmodsCcitt) {
  std::mt19937 rng(3);
  // The table takes the polynomial without its top bit; crcmod wants it written out, so 0x1021
  // here is 0x11021 in the script.
  const TCrcTable table = MakeCrcTable(0x1021, 16, false);
  std::string packs;
  std::vector<uint32_t> ours;
  for (int i = 0; i < 8; ++i) {
    uint8_t pack[16];
    for (auto& b : pack) b = uint8_t(rng());
    // The first byte runs from 0x80 to 0x87, the range of CD-TEXT pack types; the other fifteen
    // stay random.
    pack[0] = uint8_t(0x80 + i);
    ours.push_back(Crc(table, pack, 16, 0, 0xFFFF, false, false));
    for (uint8_t b : pack) {
      char hex[3];
      // The padding matters: 0x0a must become "0a", since fromhex reads digits in pairs.
      std::snprintf(hex, sizeof(hex), "%02x", b);
      packs += hex;
    }
    // The space makes each pack its own argument, so the script prints its results in the order of
    // ours.
    packs += " ";
  }
  // crcmod's initial value is the register's XORed with the final value: register 0.
  const std::string script =
      "import sys, crcmod\n"
      "f = crcmod.mkCrcFun(0x11021, initCrc=0xFFFF, rev=False, xorOut=0xFFFF)\n"
      "print(' '.join(str(f(bytes.fromhex(p))) for p in sys.argv[1:]))\n";
  std::ofstream(FFolder / "crc.py") << script;
  const fs::path out = FFolder / "crcs";
  ASSERT_EQ(SectorShell("/usr/bin/python3 " + (FFolder / "crc.py").string() + " " + packs + " > " + out.string()), 0);
  std::ifstream in(out);
  for (uint32_t crc : ours) {
    // If the output runs short, the value compared is 0 and not an indeterminate one.
    uint32_t theirs = 0;
    in >> theirs;
    EXPECT_EQ(crc, theirs);
  }
}

}  // namespace
