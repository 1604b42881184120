// The recorder classes with DVD media handling: the medium by each step of its
// detection, the capacity by each of its sources, the DVD paths of track-at-once,
// closing and formatting, answers too short for their fields, and a CD-RW recorded
// exactly as by the generic recorder.
#include <filesystem>

#include "ModelTestSupport.h"
#include "base/Clock.h"

namespace {

using namespace modeltest;
using namespace recordingtest;
using drivetest::PageRows;
using drivetest::Raised;

const std::string Structure = "cdb=AD 00 00 00 00 00 00 00 08 04 00 00";
const std::string Formats = "cdb=23 00 00 00 00 00 00 00 FC 00";
const std::string Track1 = "cdb=52 01 00 00 00 01 00 00 1C 00";
const std::string Atip = "cdb=43 02 04 00 00 00 00 00 1C 00";
const std::string Fails = "; status=02; sense=2/3A/00\n";

std::string Book(int Type) {
  char b[8];
  std::snprintf(b, sizeof(b), "%02X", Type << 4);
  return Structure + "; in=08 02 00 00 " + b + " 02 01 0F\n";
}
// A track 1 of 2,295,104 blocks.
const std::string LargeTrack1 =
    Track1 + "; in=00 1A 01 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 23 05 40\n";
// The capacity list: the current capacity, then a descriptor of a format type.
std::string FormatList(const char* TypeByte, const char* Parameter = "00 00 00") {
  return Formats + "; in=00 00 00 10 00 22 3B E0 02 00 08 00 00 22 3B E0 " + TypeByte + " " + Parameter + "\n";
}
const std::string RewritableAtip = Atip + "; in=00 1A 00 00 80 00 40 00 61 2D 00 00 4F 3B 4A 00\n";

class DvdModelsTest : public TModelTest {
 protected:
  std::unique_ptr<TDvdRecorder> Dvd() { return Model<TDvdRecorder>("S", 0x0B01); }
};

TEST_F(DvdModelsTest, DiscTypeByEachStep) {
  const std::string noStructure = Structure + Fails, noFormats = Formats + Fails, noTrack = Track1 + Fails;
  struct {
    const char* Name;
    std::string Script;
    uint32_t Type;
  } cases[] = {
      {"book 0", Book(0), 11},
      {"book 1", Book(1), 8},
      {"book 2", Book(2), 4},
      {"book 3", Book(3), 5},
      {"book 8", Book(8), 6},
      {"book 9", Book(9), 7},
      {"format 15h", noStructure + FormatList("54"), 5},
      {"format 26h", noStructure + FormatList("98"), 7},
      {"large track 1", noStructure + noFormats + LargeTrack1, 6},
      {"CD-RW", noStructure + noFormats + noTrack + RewritableAtip, 1},
      {"neither", noStructure + noFormats + noTrack + Atip + Fails, 9},
      // An unknown book type goes on with the next steps.
      {"book 5", Book(5) + noFormats + noTrack + Atip + Fails, 9},
      // Answers shorter than their fields, or with list lengths out of range.
      {"short structure", Structure + "; in=00 01 00 00 20\n" + noFormats + noTrack + Atip + Fails, 9},
      {"list length 0", noStructure + Formats + "; in=00 00 00 00\n" + noTrack + Atip + Fails, 9},
      {"list length 7", noStructure + Formats + "; in=00 00 00 07 00 22 3B E0 02 00 08\n" + noTrack + Atip + Fails, 9},
      {"list length 255", noStructure + Formats + "; in=00 00 00 FF 00 22 3B E0 02 00 08 00\n" + noTrack + Atip + Fails,
       9},
      {"short track", noStructure + noFormats + Track1 + "; in=00 10 01 01\n" + Atip + Fails, 9},
  };
  ScriptedAlone("");
  for (auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Script("S", c.Script);
    uint32_t type = 0;
    EXPECT_EQ(Dvd()->DoGetDiscType(type), 1);
    EXPECT_EQ(type, c.Type);
    ExpectScriptDone("S");
  }
}

TEST_F(DvdModelsTest, MaximumCapacityByEachStep) {
  const std::string noAtip = Atip + Fails, noFormats = Formats + Fails, noTrack = Track1 + Fails;
  struct {
    const char* Name;
    std::string Script;
    uint32_t Capacity;
    int32_t Result;
  } cases[] = {
      {"ATIP", RewritableAtip, 359849, 1},
      {"format 26h", noAtip + FormatList("98"), 0x223BE0, 1},
      {"track 1", noAtip + FormatList("40") + LargeTrack1, 2295104, 1},
      {"current", noAtip + noFormats + noTrack + "cdb=25 00 00 00 00 00 00 00 00 00; in=00 00 27 0F 00 00 08 00\n",
       10000, 1},
      {"none", noAtip + noFormats + noTrack + "cdb=25 00 00 00 00 00 00 00 00 00" + Fails, 0, 0},
  };
  ScriptedAlone("");
  for (auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Script("S", c.Script);
    uint32_t capacity = 1;
    EXPECT_EQ(Dvd()->DoGetDiscMaximumCapacity(capacity), c.Result);
    EXPECT_EQ(capacity, c.Capacity);
    ExpectScriptDone("S");
  }
}

TEST_F(DvdModelsTest, TrackAtOnceAndClosing) {
  TVirtualClock clock;
  TAORecord t{};
  t.Track.Mode = 1;
  t.Track.BlockSize = 2048;
  t.Track.Length = 300;
  t.Track.Postgap = 50;
  t.SpeedIndex = 2;
  t.Progress = 1;
  const std::string speed = "cdb=BB 00 FF FF 02 C2 00 00 00 00 00 00\n";
  // DVD+RW: nothing to close, writing from address 0, no disc-at-once.
  ScriptedAlone(Book(9) + Book(9));
  auto w = Dvd();
  auto layout = ReferenceAudio();
  DAORecord record = layout->Record();
  EXPECT_EQ(w->DoStartDAORecording(record), -300);
  EXPECT_EQ(w->DoCloseSession(0, false), 1);
  int32_t address = -1;
  EXPECT_EQ(w->DoGetNextWritableAddress(0, address), 1);
  EXPECT_EQ(address, 0);
  ExpectScriptDone("S");

  // A DVD-RW that holds data: refused before anything is written.
  Script("S", Book(3) + "cdb=51 00 00 00 00 00 00 00 2A 00; in=00 20 0D 01 01 01 01 00\n");
  EXPECT_EQ(w->DoStartTAORecording(t), -301);
  ExpectScriptDone("S");

  // A blank DVD-R: speed, page 5 for session-at-once, the track reserved with its padding.
  Script("S", Book(2) + "cdb=51 00 00 00 00 00 00 00 2A 00; in=00 20 0C 01 01 01 01 00\n" + speed +
                  PageRows([](uint8_t* p) {
                    p[2] = 0x42;
                    p[3] = 4;
                    p[4] = 8;
                    p[7] = 0;
                    p[8] = 0;
                    std::memset(p + 10, 0, 5);
                    p[15] = 150;
                    std::memset(p + 16, 0, 32);
                  }) +
                  "cdb=53 00 00 00 00 00 00 01 5E 00\n"
                  // Its finish: flush with Immed, then the wait.
                  "cdb=35 02 00 00 00 00 00 00 00 00\n" +
                  DiscInfoScript);
  w->NextWriteAddress = 77;
  EXPECT_EQ(w->DoStartTAORecording(t), 1);
  EXPECT_EQ(w->NextWriteAddress, 0);
  RecordingEvents().clear();
  EXPECT_EQ(w->DoFinishTAORecording(t), 1);
  ASSERT_EQ(RecordingEvents().size(), 2u);
  EXPECT_EQ(RecordingEvents()[0].Event, 2);
  EXPECT_EQ(RecordingEvents()[0].Value0, 0);
  EXPECT_EQ(RecordingEvents()[1].Event, 3);
  EXPECT_EQ(w->DoCloseSession(0, false), 1);  // DVD-R: nothing to send
  ExpectScriptDone("S");

  // A DVD+R: no page 5, no reservation; its close is CLOSE function 5 with Immed.
  Script("S", Book(8) + speed + "cdb=5B 01 05 00 00 00 00 00 00 00\n" + DiscInfoScript);
  EXPECT_EQ(w->DoStartTAORecording(t), 1);
  EXPECT_EQ(w->DoCloseSession(0, false), 1);
  ExpectScriptDone("S");
}

TEST_F(DvdModelsTest, Formatting) {
  TVirtualClock clock;
  const std::string fixedPackets = PageRows([](uint8_t* p) {
    p[2] = 0x60;
    p[3] = 0x25;
    p[4] = 8;
    PutBE32(p + 10, 16);
  });
  struct {
    const char* Name;
    std::string Script;
    uint32_t Limit;
    int32_t Result;
  } cases[] = {
      // Format type 10h: fixed packets of 16 blocks first, then FORMAT UNIT.
      {"DVD-RW",
       Book(3) + FormatList("40", "00 00 10") + fixedPackets +
           "cdb=04 11 00 00 00 00; out=00 02 00 08 00 22 3B E0 40 00 00 10\n" + DiscInfoScript,
       0xFFFFFFFF, 1},
      // Type 0 is sent as 10h; a smaller limit wins.
      {"limited",
       Book(3) + FormatList("00") + fixedPackets + "cdb=04 11 00 00 00 00; out=00 02 00 08 00 01 86 A0 40 00 00 10\n" +
           DiscInfoScript,
       100000, 1},
      // DVD+RW: type 26h, no page 5.
      {"DVD+RW",
       Book(9) + FormatList("98") + "cdb=04 11 00 00 00 00; out=00 02 00 08 00 22 3B E0 98 00 00 00\n" + DiscInfoScript,
       0xFFFFFFFF, 1},
      {"one descriptor", Book(3) + Formats + "; in=00 00 00 08 00 22 3B E0 02 00 08 00\n", 0xFFFFFFFF, -302},
      {"no usable type", Book(3) + FormatList("54"), 0xFFFFFFFF, -302},
      {"DVD-R", Book(2), 0xFFFFFFFF, -302},
  };
  ScriptedAlone("");
  for (auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Script("S", c.Script);
    EXPECT_EQ(Dvd()->DoFormatDisc(c.Limit, 32), c.Result);
    ExpectScriptDone("S");
  }
}

TEST_F(DvdModelsTest, CdRwRecordedAsByTheGenericRecorder) {
  TVirtualClock clock;
  AddRecorder("D", {{"Medium", "CD-RW"}});
  AddRecorder("G", {{"Medium", "CD-RW"}});
  Start();
  const std::string audio(300 * 2352, '\x21');
  auto record = [&](CDWriter& w) {
    EXPECT_EQ(Raised([&] { w.EraseDisc(1, true); }), 1);
    SetClient(audio);
    TAORecord t{};
    t.Track.BlockSize = 2352;
    t.Track.Length = 300;
    t.DataLength = uint32_t(audio.size());
    t.ReadFunction = ClientRead;
    t.CloseSession = 1;
    EXPECT_EQ(Raised([&] { w.RecordTrackAtOnce(t); }), 1);
  };
  auto dvd = Model<TDvdRecorder>("D", 0x0D03);
  record(*dvd);
  EXPECT_EQ(dvd->CurrentDiscType, 1u);
  auto generic = Make<CDWriter>("G", 4, 0x010C);
  record(*generic);
  const std::string a = ImageOf("D"), b = ImageOf("G");
  EXPECT_EQ(ReadWholeFile(a + ".bin"), ReadWholeFile(b + ".bin"));
  EXPECT_FALSE(ReadWholeFile(a + ".bin").empty());
}

}  // namespace
