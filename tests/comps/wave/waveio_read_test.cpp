#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "RiffBuilder.h"
#include "core/MMUtils.h"
#include "core/MMWavFmt.h"
#include "wave/MMWaveIO.h"

using namespace std::string_literals;

namespace {

struct TOpened {
  int32_t Result;
  TWaveFileBlock* Block = nullptr;
  ~TOpened() {
    if (Block) WaveCloseFile(Block);
  }
};

TOpened* OpenMemory(std::vector<uint8_t>& image) {
  auto* o = new TOpened;
  o->Result = WaveOpenMemory(o->Block, image.data(), int32_t(image.size()));
  return o;
}

std::string Audio(size_t n, char first = 1) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char(first + i);
  return s;
}

// Every malformed source gives its code or opens with what is really there; none
// reads outside the image or loops (the address sanitizer run checks the first).
TEST(WaveRead, BadAndOddSources) {
  const std::string pcm16 = TRiffBuilder::Pcm(2, 44100, 16);
  const std::string pcm8 = TRiffBuilder::Pcm(1, 8000, 8);
  struct Case {
    const char* what;
    std::vector<uint8_t> image;
    int32_t result;
    uint32_t dataBytes;
  } cases[] = {
      {"plain", TRiffBuilder().Chunk("fmt ", pcm16).Chunk("data", Audio(400)).Riff(), 0, 400},
      {"not a RIFF", TRiffBuilder().Chunk("fmt ", pcm16).Bytes, 106, 0},
      {"form AVI asked as WAVE", TRiffBuilder().Chunk("fmt ", pcm16).Chunk("data", Audio(8)).Riff("AVI "), 106, 0},
      {"no fmt", TRiffBuilder().Chunk("data", Audio(8)).Riff(), 101, 0},
      {"empty RIFF", TRiffBuilder().Riff(), 101, 0},
      {"cut inside the header", std::vector<uint8_t>{'R', 'I', 'F', 'F', 4, 0}, 106, 0},
      {"cut inside fmt",
       [] {
         auto v = TRiffBuilder().Chunk("fmt ", TRiffBuilder::Pcm(2, 44100, 16)).Riff();
         v.resize(v.size() - 6);  // no bits per sample left
         return v;
       }(),
       101, 0},
      {"cut inside data",
       [] {
         auto v = TRiffBuilder().Chunk("fmt ", TRiffBuilder::Pcm(2, 44100, 16)).Chunk("data", Audio(400)).Riff();
         v.resize(v.size() - 103);  // 297 bytes left: 74 whole frames
         return v;
       }(),
       0, 296},
      {"no data chunk: the whole source counts", TRiffBuilder().Chunk("fmt ", pcm8).Riff(), 0, 12 + 8 + 16},
      {"declared data beyond the file", TRiffBuilder().Chunk("fmt ", pcm16).Chunk("data", Audio(40), 0xFFFFFFF0).Riff(),
       0, 40},
      {"declared data smaller than the bytes", TRiffBuilder().Chunk("fmt ", pcm16).Chunk("data", Audio(40), 20).Riff(),
       0, 20},
      {"pad byte and trailing bytes are not audio",
       TRiffBuilder().Chunk("fmt ", pcm8).Chunk("data", Audio(5)).Raw("JUNKJUNKJUNK").Riff(), 0, 5},
      {"odd size without a pad byte", TRiffBuilder().Chunk("fmt ", pcm8).Chunk("data", Audio(5), -1, false).Riff(), 0,
       5},
      // the walk skips a pad byte that is not there and misses the data chunk, so the
      // whole source counts, as for a file without one
      {"odd unknown chunk without pad before data",
       TRiffBuilder().Chunk("fmt ", pcm8).Chunk("junk", "abc", -1, false).Chunk("data", Audio(4)).Riff(), 0, 59},
      {"unknown chunks are skipped",
       TRiffBuilder()
           .Chunk("bext", Audio(9))
           .Chunk("fmt ", pcm8)
           .Chunk("LIST", "adtlxxxx")
           .Chunk("data", Audio(6))
           .Riff(),
       0, 6},
      {"zero-size chunks", TRiffBuilder().Chunk("zero", "").Chunk("fmt ", pcm8).Chunk("data", "").Riff(), 0, 0},
      {"absurd chunk size after the data",
       TRiffBuilder().Chunk("fmt ", pcm8).Chunk("data", Audio(6)).Raw("huge").U32(0xFFFFFFFF).Riff(), 0, 6},
      {"absurd chunk size before fmt",
       TRiffBuilder().Raw("huge").U32(0x7FFFFFFF).Chunk("fmt ", pcm8).Chunk("data", Audio(6)).Riff(), 101, 0},
      {"RIFF size larger than the file",
       TRiffBuilder().Chunk("fmt ", pcm8).Chunk("data", Audio(6)).Riff("WAVE", 0xFFFFFFFF), 0, 6},
      {"zero block alignment (not PCM)",
       TRiffBuilder().Chunk("fmt ", TRiffBuilder::Fmt(2, 1, 8000, 4000, 0, 4, 0)).Chunk("data", Audio(6)).Riff(), 101,
       0},
      {"zero sample rate", TRiffBuilder().Chunk("fmt ", TRiffBuilder::Pcm(1, 0, 16)).Chunk("data", Audio(6)).Riff(),
       101, 0},
      // Times are 32-bit counts of milliseconds: rates or lengths beyond them cannot play.
      {"float at rate FFFFFFFFh with a fact chunk",
       TRiffBuilder()
           .Chunk("fmt ", TRiffBuilder::Fmt(3, 1, 0xFFFFFFFF, 4, 4, 32, 0))
           .Chunk("fact", "\x02\x00\x00\x00"s)
           .Chunk("data", Audio(8))
           .Riff(),
       101, 0},
      {"byte rate beyond 31 bits",
       TRiffBuilder().Chunk("fmt ", TRiffBuilder::Fmt(3, 1, 8000, 0xFFFFFFFC, 4, 32, 0)).Chunk("data", Audio(8)).Riff(),
       101, 0},
      {"play length beyond 2^31 ms",
       TRiffBuilder().Chunk("fmt ", TRiffBuilder::Pcm(1, 1, 8)).Chunk("data", Audio(2147484)).Riff(), 101, 0},
      {"play length just inside 2^31 ms",
       TRiffBuilder().Chunk("fmt ", TRiffBuilder::Pcm(1, 1, 8)).Chunk("data", Audio(2147483)).Riff(), 0, 2147483},
      {"sub-byte PCM frame", TRiffBuilder().Chunk("fmt ", TRiffBuilder::Pcm(1, 8000, 4)).Chunk("data", Audio(6)).Riff(),
       101, 0},
      {"fmt of 4 bytes", TRiffBuilder().Chunk("fmt ", "\x01\x00\x02\x00"s).Chunk("data", Audio(6)).Riff(), 101, 0},
      {"INFO list whose sizes lie",
       TRiffBuilder().Chunk("fmt ", pcm8).Chunk("LIST", "INFOINAM\xff\xff\xff\x7fSong").Chunk("data", Audio(6)).Riff(),
       0, 6},
      {"DISP chunk of 2 bytes",
       TRiffBuilder().Chunk("fmt ", pcm8).Chunk("DISP", "\x01\x00"s).Chunk("data", Audio(6)).Riff(), 0, 6},
  };
  for (auto& c : cases) {
    std::unique_ptr<TOpened> o(OpenMemory(c.image));
    EXPECT_EQ(o->Result, c.result) << c.what;
    if (o->Result != 0) {
      EXPECT_EQ(o->Block, nullptr) << c.what;
      continue;
    }
    ASSERT_NE(o->Block, nullptr) << c.what;
    EXPECT_EQ(o->Block->DataBytes, c.dataBytes) << c.what;
    EXPECT_EQ(o->Block->Handle, nullptr) << c.what;
    // Without a data chunk there is no data chunk to enter: such a source is described
    // but cannot be read.
    if (o->Block->DataOffset == 0) {
      EXPECT_EQ(WaveReopenFile(o->Block), 106) << c.what;
      continue;
    }
    // Reading the whole range never yields more than the data.
    ASSERT_EQ(WaveReopenFile(o->Block), 0) << c.what;
    std::vector<char> buf(c.dataBytes + 64);
    int32_t total = 0, n;
    while ((n = WaveReadData(o->Block, buf.data() + total, 16)) > 0) total += n;
    EXPECT_EQ(uint32_t(total), c.dataBytes) << c.what;
  }
}

TEST(WaveRead, FormatRecordsAreNormalised) {
  // A 16-byte PCM fmt opens with cbSize 0; wrong alignment and byte rate are recomputed.
  auto image =
      TRiffBuilder().Chunk("fmt ", TRiffBuilder::Fmt(1, 2, 22050, 12345, 3, 16)).Chunk("data", Audio(40)).Riff();
  std::unique_ptr<TOpened> o(OpenMemory(image));
  ASSERT_EQ(o->Result, 0);
  const WAVEFORMATEX& f = o->Block->Format;
  EXPECT_EQ(int(f.cbSize), 0);
  EXPECT_EQ(int(f.nBlockAlign), 4);
  EXPECT_EQ(uint32_t(f.nAvgBytesPerSec), 88200u);
  EXPECT_EQ(o->Block->Samples, 10u);
  EXPECT_EQ(o->Block->EndSample, 10u);

  // The extensible form keeps its 40 bytes; its own alignment is used.
  TRiffBuilder ext;
  // clang-format off
  ext.U16(0xFFFE).U16(2).U32(48000).U32(192000).U16(4).U16(16).U16(22).U16(16).U32(3).U32(1).U16(0).U16(0x10)
      .U32(0xAA000080).U32(0x719B3800);
  // clang-format on
  auto image2 = TRiffBuilder().Chunk("fmt ", ext.Str()).Chunk("data", Audio(48)).Riff();
  std::unique_ptr<TOpened> o2(OpenMemory(image2));
  ASSERT_EQ(o2->Result, 0);
  EXPECT_EQ(int(o2->Block->Format.wFormatTag), 0xFFFE);
  EXPECT_EQ(int(o2->Block->Format.cbSize), 22);
  EXPECT_EQ(uint32_t(reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(&o2->Block->Format)->dwChannelMask), 3u);
  EXPECT_EQ(o2->Block->Samples, 12u);

  // A record claiming more extra bytes than its chunk held keeps only those there, so
  // that a copy sized by cbSize stays inside the block.
  for (uint32_t extraHeld : {0u, 2u}) {
    std::string fmt = TRiffBuilder::Fmt(2, 1, 8000, 4096, 256, 4, 0);
    fmt[16] = 32;  // cbSize 32
    fmt += std::string(extraHeld, '\x07');
    auto image3 = TRiffBuilder().Chunk("fmt ", fmt).Chunk("data", Audio(512)).Riff();
    std::unique_ptr<TOpened> o3(OpenMemory(image3));
    ASSERT_EQ(o3->Result, 0) << extraHeld;
    const WAVEFORMATEX& f3 = o3->Block->Format;
    EXPECT_EQ(uint32_t(f3.cbSize), extraHeld);
    EXPECT_LE(offsetof(TWaveFileBlock, Format) + size_t(WaveFormatSize(&f3)), size_t(o3->Block->Size));
    WAVEFORMATEX* copy = WaveFormatCopy(&f3);
    EXPECT_EQ(GlobalBlockSize(copy), 18u + extraHeld);
    void* p = copy;
    GlobalBlockFree(p);
  }
}

// A second fmt, data or fact chunk ends the scan: a LIST INFO behind it is not read.
TEST(WaveRead, SecondKeyChunkEndsTheScan) {
  const std::string pcm8 = TRiffBuilder::Pcm(1, 8000, 8);
  const std::string info = "INFOINAM\x05\x00\x00\x00Song\x00\x00"s;
  for (const char* second : {"fmt ", "data", "fact"}) {
    TRiffBuilder b;
    b.Chunk("fmt ", pcm8).Chunk("fact", "\x04\x00\x00\x00"s).Chunk("data", Audio(4));
    b.Chunk(second, std::string(second) == "fmt " ? pcm8 : "\x01\x00\x00\x00"s).Chunk("LIST", info);
    auto image = b.Riff();
    std::unique_ptr<TOpened> o(OpenMemory(image));
    ASSERT_EQ(o->Result, 0) << second;
    TRiffInfoField* f = InfoListFind(o->Block->InfoList, mmioFOURCC('I', 'N', 'A', 'M'));
    EXPECT_EQ(InfoFieldGetText(o->Block->InfoList, f), "") << second;
  }
  auto image = TRiffBuilder().Chunk("fmt ", pcm8).Chunk("data", Audio(4)).Chunk("LIST", info).Riff();
  std::unique_ptr<TOpened> o(OpenMemory(image));
  ASSERT_EQ(o->Result, 0);
  EXPECT_EQ(InfoFieldGetText(o->Block->InfoList, InfoListFind(o->Block->InfoList, mmioFOURCC('I', 'N', 'A', 'M'))),
            "Song");
}

// INFO walks and texts stay inside the list's payload; a second LIST INFO replaces the
// first without leaving offsets into it; DISP chunks of 4 bytes or less are skipped.
TEST(WaveRead, InfoAndDispLists) {
  const std::string pcm8 = TRiffBuilder::Pcm(1, 8000, 8);
  struct Case {
    const char* what;
    std::vector<std::string> lists;  // payloads after "INFO", one LIST chunk each
    const char* inam;
    const char* iart;
    // clang-format off
  } cases[] = {
      {"known and unknown ids", {"INAM\x05\x00\x00\x00Song\x00\x00IXYZ\x04\x00\x00\x00" "abc\x00"s}, "Song", ""},
      {"odd size and its pad byte", {"IART\x03\x00\x00\x00" "ab\x00\x00INAM\x05\x00\x00\x00Song\x00\x00"s}, "Song", "ab"},
      {"size past the payload", {"IART\x02\x00\x00\x00" "A\x00INAM\xff\xff\xff\x7fSong"s}, "Song", "A"},
      {"text without its zero", {"INAM\x04\x00\x00\x00SongIART\x04\x00\x00\x00" "Anna"s}, "Song", "Anna"},
      {"header cut short", {"INAM\x04\x00\x00\x00SongIART\x04\x00"s}, "Song", ""},
      {"second list", {"INAM\x04\x00\x00\x00OneXIART\x04\x00\x00\x00" "Art1"s, "INAM\x03\x00\x00\x00Two\x00"s}, "Two", ""},
  };
  // clang-format on
  for (auto& c : cases) {
    TRiffBuilder b;
    b.Chunk("fmt ", pcm8);
    for (auto& l : c.lists) b.Chunk("LIST", "INFO" + l);
    b.Chunk("data", Audio(4));
    auto image = b.Riff();
    std::unique_ptr<TOpened> o(OpenMemory(image));
    ASSERT_EQ(o->Result, 0) << c.what;
    TRiffInfoList* list = o->Block->InfoList;
    EXPECT_EQ(InfoFieldGetText(list, InfoListFind(list, mmioFOURCC('I', 'N', 'A', 'M'))), c.inam) << c.what;
    EXPECT_EQ(InfoFieldGetText(list, InfoListFind(list, mmioFOURCC('I', 'A', 'R', 'T'))), c.iart) << c.what;
  }

  // Setting a text: the file's own text or an empty one changes nothing; a new one is
  // taken with state 1, and the same again is released.
  auto image = TRiffBuilder()
                   .Chunk("fmt ", pcm8)
                   .Chunk("LIST", "INFOINAM\x05\x00\x00\x00Song\x00\x00"s)
                   .Chunk("DISP", "\x01\x00\x00\x00"s)
                   .Chunk("DISP", "\x02\x00\x00\x00xy"s)
                   .Chunk("data", Audio(4))
                   .Riff();
  std::unique_ptr<TOpened> o(OpenMemory(image));
  ASSERT_EQ(o->Result, 0);
  TRiffInfoList* list = o->Block->InfoList;
  TRiffInfoField* inam = InfoListFind(list, mmioFOURCC('I', 'N', 'A', 'M'));
  TRiffInfoField* iart = InfoListFind(list, mmioFOURCC('I', 'A', 'R', 'T'));
  auto text = [](const char* s) {
    auto* p = static_cast<char*>(GlobalBlockAlloc(uint32_t(std::strlen(s) + 1)));
    std::memcpy(p, s, std::strlen(s));
    return p;
  };
  InfoFieldSetText(list, inam, 1, text("Song"), 0);
  EXPECT_EQ(inam->Text, nullptr);
  EXPECT_EQ(inam->State, 0);
  InfoFieldSetText(list, iart, 1, text(""), 0);
  EXPECT_EQ(iart->Text, nullptr);
  InfoFieldSetText(list, inam, 1, text("New"), 0);
  char* taken = inam->Text;
  EXPECT_EQ(inam->State, 1);
  InfoFieldSetText(list, inam, 1, text("New"), 0);
  EXPECT_EQ(inam->Text, taken);
  EXPECT_EQ(InfoFieldGetText(list, inam), "New");

  // The 4-byte DISP is skipped; the kind 2 item is read.
  ASSERT_NE(o->Block->DispList->First, nullptr);
  EXPECT_EQ(o->Block->DispList->First->Kind, 2u);
  EXPECT_EQ(o->Block->DispList->First->Next, nullptr);

  // Written back: only table fields, and an all-empty list writes nothing.
  std::vector<char> out(256, '\0');
  MMIOINFO mem{};
  mem.fccIOProc = FOURCC_MEM;
  mem.pchBuffer = out.data();
  mem.cchBuffer = LONG(out.size());
  HMMIO h = mmioOpen(nullptr, &mem, MMIO_READWRITE);
  ASSERT_NE(h, nullptr);
  TRiffInfoList* empty = nullptr;
  ASSERT_EQ(InfoListCreate(empty), 0);
  EXPECT_EQ(InfoListWrite(h, empty), 0);
  EXPECT_EQ(mmioSeek(h, 0, SEEK_CUR), 0);
  InfoListFree(empty);
  EXPECT_EQ(empty, nullptr);
  EXPECT_EQ(InfoListWrite(h, list), 0);
  mmioClose(h, 0);
  EXPECT_EQ(std::string(out.data(), 24), "LIST\x10\x00\x00\x00INFOINAM\x04\x00\x00\x00New\x00"s);
}

TEST(WaveRead, SeekAndReadStayInRange) {
  auto image = TRiffBuilder().Chunk("fmt ", TRiffBuilder::Pcm(1, 8000, 16)).Chunk("data", Audio(1600)).Riff();
  std::unique_ptr<TOpened> o(OpenMemory(image));
  ASSERT_EQ(o->Result, 0);
  TWaveFileBlock* b = o->Block;
  char buf[1000];
  EXPECT_EQ(WaveReadData(b, buf, 10), -1);  // nothing open before reopening
  ASSERT_EQ(WaveReopenFile(b), 0);
  EXPECT_EQ(b->BytesLeft, 1600u);
  EXPECT_EQ(WaveSeek(b, -1), 106);
  ASSERT_EQ(WaveSeek(b, 5000), 0);  // beyond: the last sample
  EXPECT_EQ(b->CurrentSample, 799u);
  EXPECT_EQ(b->BytesLeft, 2u);
  ASSERT_EQ(WaveSeek(b, 500), 0);
  EXPECT_EQ(b->BytesLeft, 600u);
  EXPECT_EQ(WaveReadData(b, buf, 1000), 600);
  EXPECT_EQ(b->BytesLeft, 0u);
  EXPECT_EQ(b->CurrentSample, 800u);
  EXPECT_EQ(uint8_t(buf[0]), uint8_t(1 + 1000));
  EXPECT_EQ(WaveReadData(b, buf, 10), -1);

  // A narrower playable range bounds seeks and reads.
  b->StartSample = 100;
  b->EndSample = 200;
  ASSERT_EQ(WaveSeek(b, 0), 0);
  EXPECT_EQ(b->BytesLeft, 200u);
  EXPECT_EQ(WaveReadData(b, buf, 1000), 200);
  EXPECT_EQ(uint8_t(buf[0]), uint8_t(1 + 200));
  EXPECT_EQ(b->CurrentSample, 100u);
}

TEST(WaveRead, RawFilesWithAnExactByteRate) {
  // 100 000 bytes of 128 kbit/s data at 44100 Hz: the sample count needs a wide product.
  std::string name = ::testing::TempDir() + "raw_test.mp3";
  {
    FILE* f = std::fopen(name.c_str(), "wb");
    std::string data(100000, 'x');
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
  }
  WAVEFORMATEX fmt{};
  fmt.wFormatTag = 0x55;
  fmt.nChannels = 2;
  fmt.nSamplesPerSec = 44100;
  fmt.nAvgBytesPerSec = 16000;
  fmt.nBlockAlign = 1;
  TWaveFileBlock* b;
  ASSERT_EQ(WaveOpenRawFile(b, name.c_str(), 1000, &fmt), 0);
  EXPECT_EQ(b->Flags, WAVE_SRC_RAW);
  EXPECT_EQ(b->DataBytes, 99000u);
  b->ExactBytesPerSec = 16000;
  EXPECT_EQ(WaveBlockBytesToSamples(b, 100000), 275625u);
  EXPECT_EQ(WaveBlockSamplesToBytes(b, 275625), 100000u);
  ASSERT_EQ(WaveReopenFile(b), 0);
  char buf[16];
  EXPECT_EQ(WaveReadData(b, buf, 16), 16);
  EXPECT_EQ(WaveWriteData(b, buf, 16), -1);  // raw files are read only
  WaveCloseFile(b);
  EXPECT_EQ(b, nullptr);
  std::remove(name.c_str());
}

}  // namespace
