// The image generator's rules and limits, read from the bytes it writes: addresses, the
// boot image's test, names too long, volumes too large, files that vanish or shrink,
// imported entries, the events, an existing file and the abort.
#include "IsoTestSupport.h"
#include "rtl/LittleEndian.h"
#include "win/Sync.h"

namespace {

using namespace isotest;

// A directory record of an image: extent, size and identifier.
struct TRecord {
  uint32_t Extent, Size;
  std::string Name;
};
std::vector<TRecord> Records(const std::string& Image, uint32_t Extent) {
  std::vector<TRecord> Out;
  const uint8_t* D = reinterpret_cast<const uint8_t*>(Image.data()) + size_t(Extent) * 2048;
  const uint32_t Size = GetLE32(D + 10);
  for (uint32_t At = 0; At < Size;) {
    const uint8_t* R = D + At;
    if (R[0] == 0) {
      At = (At / 2048 + 1) * 2048;
      continue;
    }
    Out.push_back({GetLE32(R + 2), GetLE32(R + 10), std::string(reinterpret_cast<const char*>(R + 33), R[32])});
    At += R[0];
  }
  return Out;
}

class IsoImageTest : public TLayoutTest {};

TEST_F(IsoImageTest, AddressesOfASmallTree) {
  WriteWholeFile(Path("t/README"), "text");
  WriteWholeFile(Path("t/empty"), "");
  int32_t code = 0;
  Image(Path("t"), Parameters(0, false), Path("i.iso"), &code);
  ASSERT_EQ(code, 1);
  const std::string image = ReadWholeFile(Path("i.iso"));
  const uint8_t* pvd = reinterpret_cast<const uint8_t*>(image.data()) + 16 * 2048;
  // Descriptors at 16, 17 (the primary's copy) and the terminator at 18: the type-L path
  // table at 19, the type-M one at 20, the root at 21, then the file.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(pvd + 1), 5), "CD001");
  EXPECT_EQ(image.compare(17 * 2048, 2048, image, 16 * 2048, 2048), 0);
  EXPECT_EQ(uint8_t(image[18 * 2048]), 255);
  EXPECT_EQ(GetLE32(pvd + 140), 19u);
  EXPECT_EQ(GetLE32(pvd + 156 + 2), 21u);
  const auto root = Records(image, 21);
  ASSERT_EQ(root.size(), 4u);
  EXPECT_EQ(root[2].Name, "EMPTY.;1");
  EXPECT_EQ(root[2].Extent, 0u);  // an empty file takes no sector
  EXPECT_EQ(root[3].Name, "README.;1");
  EXPECT_EQ(root[3].Extent, 22u);
  EXPECT_EQ(image.size(), 23u * 2048);
  // Versions omitted: "README.".
  ISOParametersEx p = Parameters(0, false);
  p.OmitVersions = 1;
  Image(Path("t"), p, Path("o.iso"), &code);
  EXPECT_EQ(Records(ReadWholeFile(Path("o.iso")), 21)[3].Name, "README.");
  // With Joliet the first free address is 20, with the UDF bridge 257.
  Image(Path("t"), Parameters(0, true), Path("j.iso"), &code);
  EXPECT_EQ(GetLE32(reinterpret_cast<const uint8_t*>(ReadWholeFile(Path("j.iso")).data()) + 16 * 2048 + 140), 20u);
  Image(Path("t"), Parameters(1, true), Path("u.iso"), &code);
  EXPECT_EQ(GetLE32(reinterpret_cast<const uint8_t*>(ReadWholeFile(Path("u.iso")).data()) + 16 * 2048 + 140), 257u);
}

TEST_F(IsoImageTest, ImportedEntriesKeepTheirData) {
  WriteWholeFile(Path("t/new.txt"), "new");
  auto tree = TreeOf(Path("t"));
  DirEntry old;
  std::strcpy(old.ShortName, "OLD.TXT");
  old.Size = 10000;
  old.SourceAddress = 5000;
  old.Flags = defImported | defReadOnly;
  old.SourceFolder = tree->Intern("");
  tree->AddEntry(tree->Root, old);
  tree->Recount();
  ASSERT_EQ(WriteImageFile(*tree, Parameters(0, false), 0, Path("i.iso"), false, true), 1);
  const std::string image = ReadWholeFile(Path("i.iso"));
  const auto root = Records(image, 21);
  ASSERT_EQ(root.size(), 4u);
  EXPECT_EQ(root[2].Name, "NEW.TXT;1");
  EXPECT_EQ(root[2].Extent, 22u);
  EXPECT_EQ(root[3].Name, "OLD.TXT;1");
  EXPECT_EQ(root[3].Extent, 5000u);
  EXPECT_EQ(root[3].Size, 10000u);
  // Not emitted: the image ends after the new file.
  EXPECT_EQ(image.size(), 23u * 2048);
  EXPECT_EQ(tree->ImportedSectors, 5u);
  // A UDF partition after the old data cannot point back at it.
  int32_t code = 0;
  ErrorText([&] { WriteImageFile(*tree, Parameters(1, false), 0, Path("u.iso"), false, true); }, &code);
  EXPECT_EQ(code, -102);
}

TEST_F(IsoImageTest, BootImagesOfEverySize) {
  WriteWholeFile(Path("t/a.txt"), "a");
  Sparse(Path("1440k"), 1474560);
  Sparse(Path("1440k+1"), 1474561);
  Sparse(Path("zero"), 0);
  Sparse(Path("4k"), 4096);
  Sparse(Path("4k+1"), 4097);
  fs::create_directories(Path("folder"));
  const struct {
    std::string Image;
    int Emulation;
    int32_t Code;
  } rows[] = {{"1440k", 2, 1}, {"1440k+1", 2, -130}, {"1440k", 1, -130},  {"4k", 0, 1},         {"4k+1", 0, -130},
              {"4k", 4, 1},    {"zero", 0, -130},    {"folder", 0, -130}, {"missing", 0, -108}, {"4k", 5, -102}};
  for (const auto& r : rows) {
    ISOParametersEx p = Parameters(0, false);
    p.Bootable = 1;
    p.BootEmulation = uint8_t(r.Emulation);
    SetText(p.BootImage, sizeof(p.BootImage), Path(r.Image));
    int32_t code = 0;
    fs::remove(Path("b.iso"));
    Image(Path("t"), p, Path("b.iso"), &code);
    EXPECT_EQ(code, r.Code) << r.Image << " " << r.Emulation;
    // Nothing is written before the boot image passed its test.
    EXPECT_EQ(fs::exists(Path("b.iso")), r.Code == 1) << r.Image;
  }
}

TEST_F(IsoImageTest, LimitsAndBadInput) {
  // A Joliet folder name of 111 characters: -149, and nothing written.
  WriteWholeFile(Path("n/" + std::string(111, 'd') + "/f.txt"), "x");
  int32_t code = 0;
  Image(Path("n"), Parameters(0, true), Path("n.iso"), &code);
  EXPECT_EQ(code, -149);
  // The name follows on the second line, as much of it as the secondary text holds.
  const std::string text = GetLastErrorText(-149);
  EXPECT_EQ(text.substr(0, 53), "Filename is too long for ISO9660 directory record...\n");
  EXPECT_EQ(text.substr(53), std::string(text.size() - 53, 'd'));
  EXPECT_FALSE(fs::exists(Path("n.iso")));
  // A file name counts its "." and ";1": 108 characters and ".;1" make 111.
  WriteWholeFile(Path("f/" + std::string(108, 'f')), "x");
  Image(Path("f"), Parameters(0, true), Path("f.iso"), &code);
  EXPECT_EQ(code, -149);
  // A UDF name of 128 characters.
  WriteWholeFile(Path("u/" + std::string(128, 'u')), "x");
  Image(Path("u"), Parameters(2, false), Path("u.iso"), &code);
  EXPECT_EQ(code, -149);
  // Sparse files past 2097151 sectors: refused at the layout, never read.
  Sparse(Path("s/a"), 2200000000);
  Sparse(Path("s/b"), 2200000000);
  Image(Path("s"), Parameters(0, false), Path("s.iso"), &code);
  EXPECT_EQ(code, -155);
  EXPECT_FALSE(fs::exists(Path("s.iso")));
  // Modes the generator does not know.
  WriteWholeFile(Path("t/a.txt"), "a");
  ISOParametersEx p = Parameters(0, false);
  p.DateMode = 3;
  Image(Path("t"), p, Path("t.iso"), &code);
  EXPECT_EQ(code, -102);
  p = Parameters(3, false);
  Image(Path("t"), p, Path("t.iso"), &code);
  EXPECT_EQ(code, -102);
}

TEST_F(IsoImageTest, FilesThatVanishOrShrink) {
  WriteWholeFile(Path("t/a.txt"), std::string(5000, 'a'));
  WriteWholeFile(Path("t/b.txt"), std::string(5000, 'b'));
  WriteWholeFile(Path("t/c.txt"), std::string(5000, 'c'));
  // A file gone before the first sector: -108 naming it, nothing written.
  auto tree = TreeOf(Path("t"));
  fs::remove(Path("t/b.txt"));
  int32_t code = 0;
  const std::string text =
      ErrorText([&] { WriteImageFile(*tree, Parameters(0, false), 0, Path("v.iso"), false, true); }, &code);
  EXPECT_EQ(code, -108);
  EXPECT_EQ(text, "Unable to open file \"" + Path("t/b.txt") + "\"");
  EXPECT_FALSE(fs::exists(Path("v.iso")));
  // One that shrinks fails at its turn; one that grows is recorded at the tree's size.
  WriteWholeFile(Path("t/b.txt"), std::string(5000, 'b'));
  tree = TreeOf(Path("t"));
  WriteWholeFile(Path("t/a.txt"), std::string(9000, 'A'));
  WriteWholeFile(Path("t/c.txt"), std::string(10, 'c'));
  const std::string shrunk =
      ErrorText([&] { WriteImageFile(*tree, Parameters(0, false), 0, Path("v.iso"), false, true); }, &code);
  EXPECT_EQ(code, -112);
  EXPECT_EQ(shrunk, "Unexpected failure reading file (end-of-file?)\n" + Path("t/c.txt"));
  EXPECT_FALSE(fs::exists(Path("v.iso")));
  EXPECT_FALSE(fs::exists(Path("v.iso.new")));
  WriteWholeFile(Path("t/c.txt"), std::string(5000, 'c'));
  ASSERT_EQ(WriteImageFile(*tree, Parameters(0, false), 0, Path("v.iso"), false, true), 1);
  const std::string image = ReadWholeFile(Path("v.iso"));
  const auto root = Records(image, 21);
  EXPECT_EQ(root[2].Size, 5000u);
  EXPECT_EQ(image.substr(size_t(root[2].Extent) * 2048, 5000), std::string(5000, 'A'));
  EXPECT_EQ(image[size_t(root[2].Extent) * 2048 + 5000], '\0');
}

TEST_F(IsoImageTest, EventsExistingFilesAndTheAbort) {
  for (int i = 0; i < 3; ++i) WriteWholeFile(Path("t/f" + std::to_string(i)), Noise(100000, uint32_t(i)));
  auto tree = TreeOf(Path("t"));
  LogEvents();
  ASSERT_EQ(WriteImageFile(*tree, Parameters(0, true), 0, Path("e.iso"), false, true), 1);
  // 32 with the volume, batches of at most 31 sectors that add up, 38 and 39 around each
  // file with its path, 34 at the end.
  const auto& e = Events();
  ASSERT_GE(e.size(), 3u);
  EXPECT_EQ(e.front().Event, 32);
  EXPECT_EQ(e.back().Event, 34);
  uint32_t sectors = 0;
  std::vector<std::string> files;
  for (const TEvent& x : e) {
    if (x.Event == 33) {
      EXPECT_GE(x.Value0, 1);
      EXPECT_LE(x.Value0, 31);
      sectors += uint32_t(x.Value0);
    }
    if (x.Event == 38) files.push_back(x.Text);
    if (x.Event == 39) {
      EXPECT_EQ(x.Text, files.back());
    }
  }
  EXPECT_EQ(sectors, uint32_t(e.front().Value0));
  EXPECT_EQ(sectors * 2048, fs::file_size(Path("e.iso")));
  EXPECT_EQ(files, (std::vector<std::string>{Path("t/f0"), Path("t/f1"), Path("t/f2")}));

  // The file exists: event 45 asks, and 0 leaves it as it was.
  WriteWholeFile(Path("old.iso"), "keep me");
  Events().clear();
  EventAnswer() = 0;
  EXPECT_EQ(WriteImageFile(*tree, Parameters(0, true), 0, Path("old.iso"), false, false), 0);
  ASSERT_EQ(Events().size(), 1u);
  EXPECT_EQ(Events()[0].Event, 45);
  EXPECT_EQ(Events()[0].Text, Path("old.iso"));
  EXPECT_EQ(ReadWholeFile(Path("old.iso")), "keep me");
  EventAnswer() = 1;
  EXPECT_EQ(WriteImageFile(*tree, Parameters(0, true), 0, Path("old.iso"), false, false), 1);
  EXPECT_EQ(fs::file_size(Path("old.iso")), fs::file_size(Path("e.iso")));

  // The abort after the first batch: -100, and no partial file.
  HANDLE abort = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  SetAbortEvent(abort);
  static HANDLE Signal;
  Signal = abort;
  RegisterEventCallback(
      [](intptr_t, CDREventRecord* E) -> int32_t {
        if (E->Event == 33) SetEvent(Signal);
        return 1;
      },
      0);
  int32_t code = 0;
  ErrorText([&] { WriteImageFile(*tree, Parameters(0, true), 0, Path("abort.iso"), false, true); }, &code);
  EXPECT_EQ(code, -100);
  EXPECT_FALSE(fs::exists(Path("abort.iso")));
  EXPECT_FALSE(fs::exists(Path("abort.iso.new")));
  SetAbortEvent(nullptr);
  CloseHandle(abort);
}

TEST_F(IsoImageTest, TextsReadUpToTheirFieldsEnd) {
  WriteWholeFile(Path("t/a.txt"), "a");
  // A volume identifier that fills its field and more: the next field is not read into it.
  ISOParametersEx p = Parameters(0, true);
  std::memset(p.Texts.VolumeId, 'V', sizeof(p.Texts.VolumeId));
  std::memset(p.Texts.SystemId, 'S', sizeof(p.Texts.SystemId));
  int32_t code = 0;
  Image(Path("t"), p, Path("v.iso"), &code);
  ASSERT_EQ(code, 1);
  const std::string image = ReadWholeFile(Path("v.iso"));
  EXPECT_EQ(image.substr(16 * 2048 + 40, 32), std::string(32, 'V'));
  EXPECT_EQ(image.substr(16 * 2048 + 8, 32), std::string(32, 'S'));
  // The record of CDWriter_RecordISO9660Disc moves to the offsets of the other.
  ISOParameters c{};
  c.Joliet = 1;
  c.DateMode = 2;
  c.FixedDate = Date(2003, 4, 5, 6, 7, 8);
  c.BootLoadSegment = 1984;
  SetText(c.Texts.VolumeId, sizeof(c.Texts.VolumeId), "LABEL");
  SetText(c.JolietTexts.PublisherId, sizeof(c.JolietTexts.PublisherId), "PUB");
  const ISOParametersEx x = ToParametersEx(c);
  EXPECT_EQ(x.FileSystemMode, 0);
  EXPECT_EQ(x.Joliet, 1);
  EXPECT_EQ(x.DateMode, 2);
  EXPECT_EQ(x.FixedDate.Year, 2003);
  EXPECT_EQ(x.BootLoadSegment, 1984);
  EXPECT_STREQ(x.Texts.VolumeId, "LABEL");
  EXPECT_STREQ(x.JolietTexts.PublisherId, "PUB");
}

}  // namespace
