// The last session of multisession discs made by xorriso, imported as isoinfo lists it,
// and a next session recorded over it on the simulated recorder: the old files taken
// over through the new directories without their data being copied.
#include <sstream>

#include "IsoTestSupport.h"
#include "RecordingTestSupport.h"
#include "SessionTestSupport.h"
#include "Xorriso.h"
#include "base/Clock.h"
#include "layout/SessionImport.h"

namespace {

using drivetest::Raised;
using layoutfiles::Shell;
namespace fs = std::filesystem;

struct TListed {
  uint64_t Size;
  uint32_t Extent;
  bool operator==(const TListed& O) const { return Size == O.Size && Extent == O.Extent; }
};

// isoinfo -l: the files with their sizes and extents, versions taken off.
std::map<std::string, TListed> Listed(const std::string& Listing) {
  std::map<std::string, TListed> Out;
  std::istringstream In(Listing);
  std::string Line, Folder;
  while (std::getline(In, Line)) {
    if (Line.rfind("Directory listing of ", 0) == 0) {
      Folder = Line.substr(21);
      continue;
    }
    const size_t Open = Line.find('['), Close = Line.find("]  ");
    if (Close == std::string::npos || Line[0] == 'd') continue;
    std::string Name = Line.substr(Close + 3);
    while (!Name.empty() && Name.back() == ' ') Name.pop_back();
    if (Name.find(';') != std::string::npos) Name.resize(Name.rfind(';'));
    std::istringstream Fields(Line), Extent(Line.substr(Open + 1));
    std::string Skip, Size;
    Fields >> Skip >> Skip >> Skip >> Skip >> Size;
    uint32_t E = 0;
    Extent >> E;
    Out[Folder + Name] = {std::stoull(Size), E};
  }
  return Out;
}

void TreeFiles(const DirNode* Node, const std::string& Folder, std::map<std::string, TListed>& Out) {
  for (const DirEntry* E = Node->FirstEntry; E; E = E->Next) {
    if (E->IsDirectory())
      TreeFiles(E->Node, Folder + E->Name() + "/", Out);
    else
      Out[Folder + E->Name()] = {E->Size, E->SourceAddress};
  }
}

class SessionImportPeer : public recordingtest::TRecordingTest {
 protected:
  void SetUp() override {
    recordingtest::TRecordingTest::SetUp();
    // Session 1, and a second one made by xorriso for the start the disc reports.
    WriteWholeFile(Path("s1/TRACK01.WAV"), isotest::Noise(10000, 1));
    WriteWholeFile(Path("s1/Old Notes.txt"), "first session\n");
    WriteWholeFile(Path("s1/dir/inner.bin"), isotest::Noise(3000, 2));
    MakeIso("-V VOL1 -publisher PUB1 s1", "s1.iso");
    sessiontest::MakeDisc(Path("one"), {{0, ReadWholeFile(Path("s1.iso"))}}, true);
    AddDrive("R", {{"Disc", Path("one.cue")}});
    Start();
    auto r = Make<CDRomDevice>("R");
    int32_t next = 0;
    ASSERT_EQ(r->GetNextSessionStart(next), 1);
    // The next session's track follows its two-second pregap.
    FNext = next + 150;
    ASSERT_GT(FNext, int32_t(fs::file_size(Path("s1.iso")) / 2048));
    ASPIShutdown();
    WriteWholeFile(Path("s2/New File.txt"), "second session\n");
    WriteWholeFile(Path("s2/dir/more.bin"), isotest::Noise(5000, 3));
    MakeIso("-C 0," + std::to_string(FNext) + " -M s1.iso -V VOL2 -publisher PUB2 s2", "s2.iso");
    FSessions = {{0, ReadWholeFile(Path("s1.iso"))}, {FNext, ReadWholeFile(Path("s2.iso"))}};
    // The disc as isoinfo reads it: every block's 2048 bytes.
    std::string whole = FSessions[0].second;
    whole.resize(size_t(FNext) * 2048, '\0');
    whole += FSessions[1].second;
    WriteWholeFile(Path("disc.iso"), whole);
  }
  void MakeIso(const std::string& Arguments, const std::string& Image) {
    std::string out;
    ASSERT_EQ(MakeIsoWithXorriso(FFolder, "-J " + Arguments, Image, &out), 0) << out;
  }
  std::string Isoinfo(const std::string& Arguments, int32_t Start, const char* Errors = " 2>&1") {
    return Shell("isoinfo " + Arguments + " -T " + std::to_string(Start) + " -i '" + Path("disc.iso") + "'" + Errors);
  }

  int32_t FNext = 0;
  std::vector<std::pair<int32_t, std::string>> FSessions;
};

TEST_F(SessionImportPeer, TheLastSessionAsIsoinfoListsIt) {
  for (const bool appendable : {false, true}) {
    SCOPED_TRACE(appendable ? "appendable" : "closed");
    sessiontest::MakeDisc(Path("two"), FSessions, appendable);
    AddDrive("R", {{"Disc", Path("two.cue")}});
    Start();
    auto r = Make<CDRomDevice>("R");
    for (const bool joliet : {false, true}) {
      SessionInfo info;
      layoutfiles::LogEvents();
      auto tree = ImportLastSession(*r, joliet, &info);
      ASSERT_TRUE(tree);
      EXPECT_EQ(layoutfiles::EventNumbers(), (std::vector<int32_t>{40, 42}));
      std::map<std::string, TListed> ours;
      TreeFiles(tree->Root, "/", ours);
      EXPECT_EQ(ours, Listed(Isoinfo(joliet ? "-l -J" : "-l", FNext)));
      // The version suffix is gone; the files are imported, with their data on the disc.
      EXPECT_EQ(ours.count(joliet ? "/TRACK01.WAV" : "/TRACK01.WAV"), 1u);
      EXPECT_EQ(tree->ImportedSectors, tree->AllSectors);
      EXPECT_EQ(tree->NewSectors, 0u);
      // After a Joliet import the 8.3 names are made again from the long names.
      if (joliet) {
        const DirEntry* e = FindEntry(tree->Root, "Old Notes.txt");
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->ShortName, "OLDNOT~1.TXT");
      }
      // The texts as isoinfo shows them, trimmed.
      const std::string d = Isoinfo("-d", FNext);
      EXPECT_NE(d.find("Volume id: VOL2\n"), std::string::npos) << d;
      EXPECT_STREQ(info.Texts.VolumeId, "VOL2");
      EXPECT_STREQ(info.Texts.PublisherId, "PUB2");
      EXPECT_STREQ(info.JolietTexts.VolumeId, "VOL2");
      EXPECT_STREQ(info.JolietTexts.PublisherId, "PUB2");
      EXPECT_STREQ(info.Texts.PreparerId, "");
      EXPECT_EQ(info.Joliet, 1);
      EXPECT_EQ(info.Boot, 0);
    }
    ASPIShutdown();
  }
}

TEST_F(SessionImportPeer, ANextSessionTakesTheOldFilesOver) {
  TVirtualClock clock;
  // The appendable disc in the recorder: its image in the recorder's folder.
  const std::string output = Path("data/tollimar/cdsim/W");
  fs::create_directories(output);
  sessiontest::MakeDisc(output + "/W", FSessions, true);
  AddRecorder("W");
  Start();
  auto w = Writer("W");
  SessionInfo info;
  auto tree = ImportLastSession(*w, true, &info);
  ASSERT_TRUE(tree);
  // A folder of new files merged in, and the whole recorded as the next session.
  WriteWholeFile(Path("s3/Third.txt"), "third session\n");
  WriteWholeFile(Path("s3/dir/newest.bin"), isotest::Noise(7000, 4));
  auto fresh = isotest::TreeOf(Path("s3"));
  MergeDirTree(*tree, *fresh, false, 0);
  ISOParametersEx p = isotest::Parameters(0, true, "VOL3");
  WriteOptions o{};
  o.CloseSession = 1;
  o.MultiSession = 1;
  ASSERT_EQ(Raised([&] { RecordCDFSDisc(*w, *tree, p, &o, false); }), 1);
  const int32_t third = w->TrackAddress;
  EXPECT_GT(third, FNext);
  WriteWholeFile(Path("disc.iso"), sessiontest::UserData(ReadWholeFile(ImageOf("W") + ".bin")));
  // Old and new files in the new directories.
  const auto listed = Listed(Isoinfo("-l -J", third));
  for (const char* name : {"/TRACK01.WAV", "/Old Notes.txt", "/dir/inner.bin", "/New File.txt", "/dir/more.bin",
                           "/Third.txt", "/dir/newest.bin"})
    EXPECT_EQ(listed.count(name), 1u) << name;
  // The old files' data stayed where it was, and reads back through the new session.
  EXPECT_LT(listed.at("/TRACK01.WAV").Extent, uint32_t(FNext));
  EXPECT_LT(listed.at("/dir/more.bin").Extent, uint32_t(third));
  EXPECT_GE(listed.at("/dir/newest.bin").Extent, uint32_t(third));
  for (const auto& [inside, source] :
       std::vector<std::pair<std::string, std::string>>{{"/TRACK01.WAV", "s1/TRACK01.WAV"},
                                                        {"/dir/more.bin", "s2/dir/more.bin"},
                                                        {"/dir/newest.bin", "s3/dir/newest.bin"}})
    EXPECT_TRUE(Isoinfo("-J -x '" + inside + ";1'", third, " 2>/dev/null") == ReadWholeFile(Path(source))) << inside;
}

}  // namespace
