// The disc-at-once start: the MMC cue sheet as the drive receives it, two-part pregaps,
// the raw mode's Q sub-channel, and the vendor start with its table of contents.
#include <cstring>

#include "base/Clock.h"

#include "RecordingTestSupport.h"

namespace {

using namespace recordingtest;
using drivetest::Hex;
using drivetest::Raised;

std::vector<uint8_t> Bytes(std::initializer_list<int> Values) {
  std::vector<uint8_t> v;
  for (int x : Values) v.push_back(uint8_t(x));
  return v;
}

std::unique_ptr<layouttest::TLayout> ThreeAudioTracks() {
  std::vector<layouttest::TTrackSpec> tracks(3);
  for (auto& t : tracks) {
    t.Read = ClientRead;
    t.Length = 300;
  }
  tracks[1].Pregap = 150;
  tracks[1].Isrc = "USABC2400001";
  tracks[1].Dcp = true;
  tracks[2].Index0 = 75;
  tracks[2].Length = 225;
  auto layout = layouttest::Compile(tracks, "0731452345678");
  layouttest::SetPacks(*layout, layouttest::TitlePacks({"Disc", "One", "Two", "Three"}));
  return layout;
}

class DaoTest : public TRecordingTest {};

TEST_F(DaoTest, CueSheetAsTheDriveReceivesIt) {
  auto layout = ThreeAudioTracks();
  std::vector<uint8_t> expected = Bytes({
      0x02, '0',  '7',  '3',  '1', '4', '5', '2',  // catalog
      0x02, '3',  '4',  '5',  '6', '7', '8', 0,
      0x01, 0x00, 0x00, 0x41, 0,   0,   0,   0,  // lead-in, CD-TEXT in its R-W
      0x01, 0x01, 0x00, 0x00, 0,   0,   0,   0,  // track 1 index 0 at 00:00:00
      0x01, 0x01, 0x01, 0x00, 0,   0,   2,   0,
      0x23, 0x02, 'U',  'S',  'A', 'B', 'C', '2',  // track 2's ISRC, copy permitted
      0x23, 0x02, '4',  '0',  '0', '0', '0', '1',
      0x21, 0x02, 0x00, 0x00, 0,   0,   6,   0,  // its generated pregap
      0x21, 0x02, 0x01, 0x00, 0,   0,   8,   0,
      0x01, 0x03, 0x00, 0x00, 0,   0,   12,  0,  // track 3's pregap of its own data
      0x01, 0x03, 0x01, 0x00, 0,   0,   13,  0,
      0x01, 0xAA, 0x01, 0x01, 0,   0,   16,  0,  // lead-out
  });
  AddScripted("S");
  Start();
  Script("S", "cdb=5D 00 00 00 00 00 00 00 60 00; out=" + Hex(expected) + "\n");
  auto w = Make<CDWriter>("S", 4, 0x010C);
  EXPECT_EQ(w->SendCueSheet(*layout->Layout), 1);
  ExpectScriptDone("S");
  // Without CD-TEXT in the recorder the lead-in is plain audio.
  w->WriteFlags &= ~wfCDText;
  std::vector<uint8_t> sheet;
  ASSERT_EQ(w->BuildCueSheet(*layout->Layout, sheet), 1);
  EXPECT_EQ(sheet[16 + 3], 0x01);
  // A rejected sheet.
  EXPECT_EQ(w->SendCueSheet(*layout->Layout), -314);
}

TEST_F(DaoTest, TwoPartPregaps) {
  for (uint32_t pregap : {224u, 225u}) {
    std::vector<layouttest::TTrackSpec> tracks(2);
    tracks[0].Read = tracks[1].Read = ClientRead;
    tracks[0].Length = 300;
    tracks[1].Mode = 1;
    tracks[1].BlockSize = 2048;
    tracks[1].Length = 300;
    tracks[1].Pregap = pregap;
    auto layout = layouttest::Compile(tracks);
    EXPECT_EQ(layout->Disc->Tracks[1].FirstPartLength, 75u);
    DeviceIdentity id{};
    CDWriter w(id);
    std::vector<uint8_t> sheet;
    if (pregap == 224) {
      EXPECT_EQ(Raised([&] { w.BuildCueSheet(*layout->Layout, sheet); }), -315);
      continue;
    }
    ASSERT_EQ(w.BuildCueSheet(*layout->Layout, sheet), 1);
    // Lead-in, track 1 (two points), track 2's two index 0 entries, index 1, lead-out.
    ASSERT_EQ(sheet.size(), 7u * 8);
    const uint8_t* first = &sheet[3 * 8];
    const uint8_t* second = &sheet[4 * 8];
    EXPECT_EQ(Hex(std::vector<uint8_t>(first, first + 5)), "01 02 00 00 00");    // the audio track's form
    EXPECT_EQ(Hex(std::vector<uint8_t>(second, second + 5)), "41 02 00 10 00");  // then its own
    EXPECT_EQ(MSFToLBA(second[5], second[6], second[7]) - MSFToLBA(first[5], first[6], first[7]), 75);
  }
}

TEST_F(DaoTest, RawQSubchannel) {
  // Track 1 with the standard pregap, track 2 without index 0, track 3 with an index 0
  // of 75 blocks; the lead-in starts at 97:27:00.
  std::vector<layouttest::TTrackSpec> tracks(3);
  for (auto& t : tracks) {
    t.Read = ClientRead;
    t.Length = 300;
  }
  tracks[2].Index0 = 75;
  tracks[2].Length = 225;
  auto layout = layouttest::Compile(tracks);
  DeviceIdentity id{};
  CDWriter w(id);
  ASSERT_EQ(w.BuildRawTables(*layout->Layout, -11625), 1);
  struct {
    int32_t Address;
    const char* Q;  // control/ADR, track, index, relative time, 0, absolute time
    bool P;
  } cases[] = {
      {-150, "01 01 00 00 01 74 00 00 00 00", true},  // index 0 counts down
      {-1, "01 01 00 00 00 00 00 00 01 74", true},
      {0, "01 01 01 00 00 00 00 00 02 00", false},
      {149, "01 01 01 00 01 74 00 00 03 74", false},
      {150, "01 01 01 00 02 00 00 00 04 00", true},  // the two seconds before track 2
      {300, "01 02 01 00 00 00 00 00 06 00", false},
      {525, "01 02 01 00 03 00 00 00 09 00", true},  // 150 less track 3's own index 0
      {600, "01 03 00 00 00 74 00 00 10 00", true},
      {675, "01 03 01 00 00 00 00 00 11 00", false},
      {900, "01 AA 01 00 00 00 00 00 14 00", true},
      {1049, "01 AA 01 00 01 74 00 00 15 74", true},
  };
  for (auto& c : cases) {
    uint8_t q[16];
    ASSERT_TRUE(w.RawQ(c.Address, q)) << c.Address;
    EXPECT_EQ(Hex(std::vector<uint8_t>(q, q + 10)), c.Q) << c.Address;
    EXPECT_EQ(q[15], c.P ? 0x80 : 0) << c.Address;
  }
  // In the lead-out P toggles at every address divisible by 19 after 150 blocks.
  uint8_t q[16];
  bool p = true;
  for (int32_t a = 1050; a < 1200; ++a) {
    if (a % 19 == 0) p = !p;
    ASSERT_TRUE(w.RawQ(a, q));
    EXPECT_EQ(q[15], p ? 0x80 : 0) << a;
  }
  // The lead-in repeats the TOC (tracks 1-3, A0, A1, A2), three blocks per entry.
  const uint8_t points[] = {0x01, 0x02, 0x03, 0xA0, 0xA1, 0xA2, 0x01};
  for (int k = 0; k < 21; ++k) {
    ASSERT_TRUE(w.RawQ(-11625 + k, q));
    EXPECT_EQ(q[1], 0);
    EXPECT_EQ(q[2], points[k / 3 % 7 == 6 ? 6 : (k / 3) % 6]) << k;
    EXPECT_EQ(q[5], BinToBCD(uint32_t(k))) << k;
  }
  EXPECT_TRUE(w.RawQ(-11625 + 18, q));
  EXPECT_EQ(q[2], 0x01);
  EXPECT_FALSE(w.RawQ(-11626, q));
  EXPECT_FALSE(w.RawQ(900 + 6750, q));
  // Raw writing must start at the lead-in and run on; elsewhere nothing is sent.
  w.WriteMode = wmRaw;
  std::vector<uint8_t> block(2352);
  w.NextWriteAddress = -11000;
  EXPECT_EQ(Raised([&] { w.CheckedWrite(block.data(), 2352, 1); }), -102);
  EXPECT_EQ(w.CommandsSent(), 0u);
  EXPECT_EQ(Raised([&] { w.CheckedWrite(block.data(), 2048, 1); }), -102);
  // Tracks of other block lengths cannot be written raw.
  layout->Disc->Tracks[1].BlockSize = 2448;
  EXPECT_EQ(w.BuildRawTables(*layout->Layout, -11625), -314);
}

TEST_F(DaoTest, EventTwentyThreeCountsTheLeadOutPlusTwoSeconds) {
  AddRecorder("W");
  Start();
  std::vector<layouttest::TTrackSpec> tracks(1);
  tracks[0].Read = [](void* Buffer, uint32_t Count) -> int32_t {
    std::memset(Buffer, 0, Count);
    return 1;
  };
  tracks[0].Length = 10000;
  auto layout = layouttest::Compile(tracks);
  ASSERT_EQ(layout->Disc->LeadOutAddress, 10000);
  // The abort event is set as the recording begins.
  static HANDLE abort = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  ResetEvent(abort);
  SetAbortEvent(abort);
  RegisterEventCallback(
      [](intptr_t, CDREventRecord* E) -> int32_t {
        LogRecordingEvent(0, E);
        if (E->Event == 23) SetEvent(abort);
        return 1;
      },
      0);
  auto w = Writer("W");
  DAORecord record = layout->Record();
  record.Options.TestWrite = 1;
  EXPECT_EQ(Raised([&] { w->RecordDiscAtOnce(record); }), -100);
  SetAbortEvent(nullptr);
  int32_t total = 0;
  for (const TRecordingEvent& e : RecordingEvents())
    if (e.Event == 23) total = int32_t(e.Value0);
  EXPECT_EQ(total, 10150);
  EXPECT_STREQ(GetLastErrorText(-100), "");
}

TEST_F(DaoTest, BrokenLayoutsAndSourcesAreRefused) {
  AddScripted("S");
  Start();
  Script("S", "");
  auto w = Make<CDWriter>("S", 4, 0x010C);
  struct {
    const char* Name;
    void (*Break)(layouttest::TLayout&, DAORecord&);
  } cases[] = {
      {"points not ascending", [](layouttest::TLayout& L, DAORecord&) { L.Layout->CuePoints[2].Second = 1; }},
      {"too many points", [](layouttest::TLayout& L, DAORecord&) { L.Layout->CuePointCount = 1251; }},
      {"lead-out before the last point",
       [](layouttest::TLayout& L, DAORecord&) { std::swap(L.Layout->CuePoints[3], L.Layout->CuePoints[4]); }},
      {"track outside the disc", [](layouttest::TLayout& L, DAORecord&) { L.Files[2].TrackCount = 2; }},
      {"no files", [](layouttest::TLayout&, DAORecord& R) { R.FileCount = 0; }},
      {"no layout", [](layouttest::TLayout&, DAORecord& R) { R.Layout = nullptr; }},
  };
  for (auto& c : cases) {
    auto layout = ThreeAudioTracks();
    DAORecord record = layout->Record();
    c.Break(*layout, record);
    EXPECT_EQ(Raised([&] { w->RecordDiscAtOnce(record); }), -102) << c.Name;
  }
  // Refused before the disc was loaded, a cue sheet sent or a block written.
  for (const std::string& line : Record("S"))
    for (const char* opcode : {"1B", "5D", "2A"}) EXPECT_NE(line.rfind(opcode, 0), 0u) << line;
}

TEST_F(DaoTest, FailingClientsAndModelFiveHundred) {
  TVirtualClock clock;
  AddRecorder("W");
  Start();
  // A track-at-once record without a source, and a client that fails.
  auto w = Writer("W");
  TAORecord t{};
  t.Track.BlockSize = 2352;
  t.Track.Length = 300;
  t.DataLength = 300 * 2352;
  EXPECT_EQ(Raised([&] { w->RecordTrackAtOnce(t); }), -102);
  t.ReadFunction = [](void*, uint32_t) -> int32_t { return 0; };
  EXPECT_EQ(Raised([&] { w->RecordTrackAtOnce(t); }), -150);
  // The recorder of model 0500 writes the first pregap itself: the total leaves it out
  // and the first track begins without it.
  auto layout = ThreeAudioTracks();
  SetClient(std::string(900 * 2352, '\0'));
  for (auto& f : layout->Files) f.ReadFunction = ClientRead;
  auto special = Make<CDWriter>("W", 4, 0x0500);
  DAORecord record = layout->Record();
  record.Options.TestWrite = 1;
  RecordingEvents().clear();
  EXPECT_EQ(Raised([&] { special->RecordDiscAtOnce(record); }), 1);
  int32_t total = 0, pregaps = 0;
  for (const TRecordingEvent& e : RecordingEvents()) {
    if (e.Event == 23) total = int32_t(e.Value0);
    if (e.Event == 20 && e.Value0 == gpPregap) ++pregaps;
  }
  EXPECT_EQ(total, layout->Disc->LeadOutAddress + 150 - 150);
  EXPECT_EQ(pregaps, 1);  // only track 2's generated pregap
}

// A recorder class of a model that starts disc-at-once with the vendor commands.
class TVendorWriter : public CDWriter {
 public:
  using CDWriter::CDWriter;
  int32_t DoStartDAORecording(DAORecord& Record) override { return StartVendorDAORecording(Record); }
  int32_t DoFinishDAORecording(DAORecord& Record) override { return FinishVendorDAORecording(Record); }
  int32_t DoSetReadParameters(uint8_t Type, uint32_t Length) override {
    return RefuseReadParameters ? -42 : CDWriter::DoSetReadParameters(Type, Length);
  }
  bool RefuseReadParameters = false;
};

std::unique_ptr<layouttest::TLayout> TwoTracksForTheVendorToc() {
  std::vector<layouttest::TTrackSpec> tracks(2);
  tracks[0].Read = tracks[1].Read = ClientRead;
  tracks[0].Length = 300;
  tracks[0].Isrc = "USABC2400001";
  tracks[1].Index0 = 75;
  tracks[1].Length = 225;
  return layouttest::Compile(tracks, "0731452345678");
}

TEST_F(DaoTest, VendorTableOfContents) {
  auto layout = TwoTracksForTheVendorToc();
  std::vector<uint8_t> toc;
  ASSERT_TRUE(CDWriter::BuildVendorToc(*layout->Layout, toc));
  // Track 1 (ISRC: the first five characters less 48, the rest as nibbles) from index 1
  // to track 2's index 0; track 2 from its index 1 to the lead-out.
  EXPECT_EQ(Hex(toc),
            "00 14 80 25 23 11 12 13 24 00 00 10 00 00 00 00 00 00 01 2C "
            "00 14 00 00 00 00 00 00 00 00 00 00 00 00 01 77 00 00 02 58");
  layout->Disc->Tracks[1].BlockSize = 2448;
  EXPECT_FALSE(CDWriter::BuildVendorToc(*layout->Layout, toc));
}

TEST_F(DaoTest, VendorStartAndItsFailures) {
  AddScripted("S");
  Start();
  auto layout = TwoTracksForTheVendorToc();
  std::vector<uint8_t> toc;
  ASSERT_TRUE(CDWriter::BuildVendorToc(*layout->Layout, toc));
  std::string page = "05 32 01 04 08";
  for (int i = 5; i < 52; ++i) page += " 00";
  const std::string sense = "cdb=5A 00 05 00 00 00 00 02 00 00; in=00 3A 00 00 00 00 00 00 " + page + "\n";
  const std::string select = "cdb=55 10 00 00 00 00 00 00 3C 00; out=any\n";
  const std::string start = "cdb=BB 00 FF FF 02 C2 00 00 00 00 00 00\n" + sense + select;
  const std::string lengths = "cdb=EE 00 00 00 00 00 00 00 04 00; in=00 64 00 96\n";
  const std::string send = "cdb=ED 00 00 00 00 00 00 00 28 00; out=" + Hex(toc) + "\n";
  struct {
    const char* Name;
    std::string Script;
    bool RefuseRead;
    int32_t Result;
  } cases[] = {
      {"lengths refused", start + "cdb=EE 00 00 00 00 00 00 00 04 00; status=02; sense=5/20/00\n", false, -304},
      {"catalog refused", start + lengths + "cdb=5A 00 05 00 00 00 00 02 00 00; status=02; sense=5/24/00\n", false,
       -312},
      {"read parameters refused", start + lengths + sense + select, true, -303},
      {"TOC refused",
       start + lengths + sense + select + "cdb=ED 00 00 00 00 00 00 00 28 00; out=any; status=02; sense=5/24/00\n",
       false, -314},
      {"started",
       start + lengths + sense + select + send +
           "cdb=2A 00 FF FF FF 06 00 00 1B 00; out=any\ncdb=2A 00 ?? ?? ?? ?? 00 00 ?? 00; out=any; repeat=3\n",
       false, 1},
  };
  for (auto& c : cases) {
    Script("S", c.Script);
    auto w = Make<TVendorWriter>("S", 4, 0x0A00);
    w->RefuseReadParameters = c.RefuseRead;
    DAORecord record = layout->Record();
    record.Options.SpeedIndex = 2;
    record.Options.Progress = 0;
    EXPECT_EQ(w->DoStartDAORecording(record), c.Result) << c.Name;
    ExpectScriptDone("S");
    if (c.Result == 1) {
      EXPECT_EQ(w->VendorLeadIn, 100u);
      EXPECT_EQ(w->VendorLeadOut, 150u);
      EXPECT_EQ(w->NextWriteAddress, -150);
    }
  }
}

}  // namespace
