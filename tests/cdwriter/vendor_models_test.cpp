// The recorders of the pre-MMC command sets through a scripted drive: every command
// block and parameter list of their starts and finishes against golden images worked
// out by hand, the edge cases of each set, the bounded waits on virtual time, the
// operations they lack, hostile vendor answers and layouts at the limits.
#include <set>
#include <sstream>

#include "ModelTestSupport.h"
#include "base/Clock.h"

namespace {

using namespace modeltest;
using namespace recordingtest;
using drivetest::Hex;
using drivetest::Raised;

// A recorder class that counts the two operations the old command sets lack, so that a
// test sees the shared code never reaches them.
template <class T>
class TSpy : public T {
 public:
  using T::T;
  int32_t FlushCache(bool Progress) override {
    ++Flushes;
    return T::FlushCache(Progress);
  }
  int32_t SetBufferUnderrunProtection(bool On) override {
    ++Switches;
    return T::SetBufferUnderrunProtection(On);
  }
  int Flushes = 0, Switches = 0;
};

struct TSpied {
  std::unique_ptr<CDWriter> Writer;
  const int* Flushes;
  const int* Switches;
};

template <class T>
TSpied MakeSpy(const DeviceIdentity& Id, const TModelCapability& C) {
  auto spy = std::make_unique<TSpy<T>>(Id, C);
  TSpied s{nullptr, &spy->Flushes, &spy->Switches};
  s.Writer = std::move(spy);
  return s;
}

// The script of a golden section: without the line that marks the finish.
std::string ScriptOf(const std::string& Section) {
  std::istringstream in(Section);
  std::string line, out;
  while (std::getline(in, line))
    if (line != "--") out += line + "\n";
  return out;
}

// The rows before and after the finish mark.
std::pair<std::string, std::string> SplitAtFinish(const std::string& Section) {
  const size_t at = Section.find("--\n");
  return {Section.substr(0, at), Section.substr(at + 3)};
}

TAORecord TrackRecord(bool Audio) {
  TAORecord t{};
  t.Track.Mode = Audio ? 0 : 1;
  t.Track.BlockSize = Audio ? 2352 : 2048;
  t.Track.Length = 300;
  t.Track.TrackNumber = Audio ? 1 : 2;
  t.DataLength = 300 * t.Track.BlockSize;
  t.ReadFunction = ClientRead;
  t.SpeedIndex = 1;
  return t;
}

class VendorModelsTest : public TModelTest {
 protected:
  TSpied Spy(const std::string& Drive, uint16_t ModelId) {
    const aspi::TCDDrive d = cdtest::DriveNamed(Drive);
    DeviceIdentity id{};
    id.DeviceType = 4;
    id.Adapter = uint8_t(d.Adapter);
    id.Target = uint8_t(d.Target);
    id.Lun = uint8_t(d.Lun);
    id.ModelId = ModelId;
    std::memcpy(id.Revision, "1.00", 4);
    const TModelCapability& c = *FindModelCapability(ModelId);
    switch (c.Class) {
      case TModelClass::VendorSetC: return MakeSpy<TVendorSetC>(id, c);
      case TModelClass::VendorSetA: return MakeSpy<TVendorSetA>(id, c);
      case TModelClass::VendorSetB: return MakeSpy<TVendorSetB>(id, c);
      case TModelClass::Model0700: return MakeSpy<TModel0700>(id, c);
      default: return MakeSpy<TModel1300>(id, c);
    }
  }
};

TEST_F(VendorModelsTest, GoldenImagesOfEveryClass) {
  ScriptedAlone("");
  std::set<uint16_t> replayed;
  for (const char* file : {"setc.txt", "seta.txt", "setb.txt", "m0700.txt", "m1300.txt"}) {
    for (auto& [name, section] : GoldenSections(file)) {
      std::istringstream words(name);
      std::string scenario, model;
      words >> scenario;
      while (words >> model) {
        const uint16_t id = uint16_t(std::stoul(model, nullptr, 16));
        SCOPED_TRACE(std::string(file) + " " + scenario + " " + model);
        replayed.insert(id);
        Script("S", ScriptOf(section));
        TSpied spy = Spy("S", id);
        CDWriter& w = *spy.Writer;
        RecordingEvents().clear();
        if (scenario.rfind("tao-", 0) == 0) {
          const int32_t expected = id == 0x1000 ? -42 : 1;
          TAORecord t = TrackRecord(scenario == "tao-audio");
          w.WriteMode = wmTrackAtOnce;
          EXPECT_EQ(GuardCall([&] { return w.DoStartTAORecording(t); }), expected);
          EXPECT_EQ(GuardCall([&] { return w.DoFinishTAORecording(t); }), expected);
          // Set B numbers the track after the disc's last one; model 0700 takes the drive's.
          if (std::string(file) == "setb.txt") {
            EXPECT_EQ(t.Track.TrackNumber, scenario == "tao-audio" ? 4 : 1);
          }
          if (id == 0x0700) {
            EXPECT_EQ(t.Track.TrackNumber, scenario == "tao-audio" ? 5 : 2);
          }
        } else {
          auto layout =
              scenario == "dao-audio" ? ReferenceAudio() : ReferenceMixed(scenario == "dao-mixed" ? 225 : 224);
          DAORecord record = layout->Record();
          record.Options.SpeedIndex = 1;
          record.Options.Progress = id == 0x0700;
          w.WriteMode = (w.WriteFlags & wfRawOnly) ? wmRaw : wmDiscAtOnce;
          // Only the table of contents of set A knows no two-part pregap rule.
          const bool refused = scenario == "dao-mixed224" && std::string(file) != "seta.txt";
          const int32_t started = GuardCall([&] { return w.DoStartDAORecording(record); });
          EXPECT_EQ(started, refused ? -315 : 1);
          if (started == 1) {
            EXPECT_EQ(GuardCall([&] { return w.DoFinishDAORecording(record); }), 1);
          }
          if (id == 0x0500 && started == 1) {  // writing starts at 0
            EXPECT_EQ(w.NextWriteAddress, 0);
          }
          if (id == 0x0700 && started == 1) {
            EXPECT_EQ(EventSequence(), (std::vector<int32_t>{28, 29, 30, 31}));
          }
        }
        ExpectScriptDone("S");
        EXPECT_EQ(*spy.Switches, 0);
        // Set C's disc-at-once start flushes with its own page 22h; the others never.
        EXPECT_EQ(*spy.Flushes, id == 0x1000 || id == 0x1001 ? (scenario.rfind("dao", 0) == 0 ? 1 : 0) : 0);
      }
    }
  }
  EXPECT_EQ(replayed, (std::set<uint16_t>{0x1000, 0x1001, 0x0300, 0x0500, 0x0A00, 0x0A02, 0x0B00, 0x0E00, 0x0400,
                                          0x0403, 0x1101, 0x0700, 0x1300, 0x1301}));
}

TEST_F(VendorModelsTest, WholeTrackAtOnceRecordings) {
  // The load, the start and finish of the golden images, the track's writes and the end;
  // neither the flush nor the underrun switch is ever reached.
  struct {
    uint16_t Model;
    const char* File;
    const char* Section;
    std::string Writes;
  } cases[] = {
      {0x1001, "setc.txt", "tao-audio 1001",
       "cdb=E1 00 F8 10 00 00 00 00 00 00; out=any; repeat=11\ncdb=E1 00 1B 90 00 00 00 00 00 00; out=any\n"},
      {0x0300, "seta.txt", "tao-audio 0300 0A02",
       "cdb=2A 00 00 00 00 00 00 00 1B 00; out=any; repeat=11\ncdb=2A 00 00 00 00 00 00 00 03 00; out=any\n"},
      {0x0400, "setb.txt", "tao-audio 0400 0403 1101",
       "cdb=2A 00 ?? ?? ?? ?? 00 00 1B 80; out=any; repeat=11\ncdb=2A 00 00 00 36 7B 00 00 03 80; out=any\n"},
      {0x0700, "m0700.txt", "tao-audio 0700",
       "cdb=2A 00 00 00 00 00 00 00 1B 00; out=any; repeat=11\ncdb=2A 00 00 00 00 00 00 00 03 00; out=any\n"},
      {0x1300, "m1300.txt", "tao-audio 1300 1301",
       "cdb=2A 00 00 00 00 00 00 00 1B 00; out=any; repeat=11\ncdb=2A 00 00 00 00 00 00 00 03 00; out=any\n"},
  };
  TVirtualClock clock;
  ScriptedAlone("");
  const std::string load =
      "cdb=00 00 00 00 00 00\ncdb=1B 00 00 00 03 00\ncdb=00 00 00 00 00 00\ncdb=01 00 00 00 00 00\n";
  const std::string end = "cdb=1E 00 00 00 00 00\ncdb=00 00 00 00 00 00\n";
  for (auto& c : cases) {
    SCOPED_TRACE(c.Section);
    const auto [start, finish] = SplitAtFinish(GoldenSections(c.File).at(c.Section));
    Script("S", load + start + c.Writes + finish + end);
    TSpied spy = Spy("S", c.Model);
    SetClient(std::string(300 * 2352, '\x5A'));
    TAORecord t = TrackRecord(true);
    EXPECT_EQ(Raised([&] { spy.Writer->RecordTrackAtOnce(t); }), 1);
    ExpectScriptDone("S");
    EXPECT_EQ(*spy.Flushes, 0);
    EXPECT_EQ(*spy.Switches, 0);
  }
}

TEST_F(VendorModelsTest, UnitAttentionInTheMiddleOfDiscAtOnce) {
  TVirtualClock clock;
  ScriptedAlone("");
  const std::string start = GoldenSections("m1300.txt").at("dao-audio 1300 1301");
  Script("S", "cdb=00 00 00 00 00 00\ncdb=1B 00 00 00 03 00\ncdb=00 00 00 00 00 00\ncdb=01 00 00 00 00 00\n" +
                  start.substr(0, start.find("cdb=35")) +
                  "cdb=2A 00 00 00 00 00 00 00 1B 00; out=any; repeat=2\n"
                  "cdb=2A 00 00 00 00 00 00 00 1B 00; out=any; status=02; sense=6/29/00\n"
                  // Aborted: the cache flushed, the medium released.
                  "cdb=35 00 00 00 00 00 00 00 00 00\ncdb=1E 00 00 00 00 00\n");
  TSpied spy = Spy("S", 0x1301);
  auto layout = ReferenceAudio();
  SetClient(std::string(600 * 2352, '\0'));
  DAORecord record = layout->Record();
  record.Options.SpeedIndex = 1;
  record.Options.Progress = 0;
  EXPECT_EQ(Raised([&] { spy.Writer->RecordDiscAtOnce(record); }), -105);
  const std::string text = GetLastErrorText(-105);
  EXPECT_NE(text.find("'WRITE' command failed"), std::string::npos) << text;
  EXPECT_NE(text.find("Unit attention"), std::string::npos) << text;
  ExpectScriptDone("S");
  EXPECT_EQ(*spy.Flushes, 0);
}

TEST_F(VendorModelsTest, EdgeCasesOfTheCommandSets) {
  TVirtualClock clock;
  ScriptedAlone("");
  // Set A's speed: model 0A02 puts the code in page byte 2, model 0300 in byte 4; index 3
  // lies above both models' codes.
  Script("S",
         "cdb=15 10 00 00 0C 00; out=00 00 00 00 23 06 02 00 00 00 00 00\n"
         "cdb=15 10 00 00 0C 00; out=00 00 00 00 23 06 00 00 00 00 00 00\n"
         "cdb=15 10 00 00 0C 00; out=00 00 00 00 23 06 00 00 02 00 00 00\n"
         "cdb=15 10 00 00 0C 00; out=00 00 00 00 23 06 00 00 00 00 00 00\n"
         // Closing a session of format 2 sends 3, multisession bit 3; format 4 nothing.
         "cdb=E9 00 00 00 00 00 00 00 03 00\ncdb=E9 00 00 00 00 00 00 00 0C 00\n");
  EXPECT_EQ(Model<CDWriter>("S", 0x0A02)->DoSetSpeed(1, 255), 1);
  EXPECT_EQ(Model<CDWriter>("S", 0x0A02)->DoSetSpeed(3, 255), 1);
  EXPECT_EQ(Model<CDWriter>("S", 0x0300)->DoSetSpeed(1, 255), 1);
  EXPECT_EQ(Model<CDWriter>("S", 0x0300)->DoSetSpeed(3, 255), 1);
  auto a = Model<CDWriter>("S", 0x0300);
  EXPECT_EQ(a->DoCloseSession(2, false), 1);
  EXPECT_EQ(a->DoCloseSession(3, true), 1);
  EXPECT_EQ(a->DoCloseSession(4, false), -144);
  ExpectScriptDone("S");

  // Set A hands raw blocks over byte-swapped, in track-at-once too; a data sector is
  // scrambled first. Reading undoes it: 0A02 restores a scrambled sector, 0E00 leaves it.
  std::vector<uint8_t> audio(2352);
  for (size_t i = 0; i < audio.size(); ++i) audio[i] = uint8_t(i);
  std::vector<uint8_t> sector(2352);
  BuildSector(sector.data(), stMode1, 0, nullptr, nullptr, false, false, false);
  std::vector<uint8_t> blocks = audio;
  blocks.insert(blocks.end(), sector.begin(), sector.end());
  a->WriteMode = wmTrackAtOnce;
  ASSERT_EQ(a->PrepareRawBlocks(blocks.data(), 2352, 2), 1);
  std::vector<uint8_t> swapped = audio, prepared = sector;
  SwapWords(swapped.data(), 2352);
  ScrambleSector(prepared.data());
  SwapWords(prepared.data(), 2352);
  EXPECT_EQ(std::vector<uint8_t>(blocks.begin(), blocks.begin() + 2352), swapped);
  EXPECT_EQ(std::vector<uint8_t>(blocks.begin() + 2352, blocks.end()), prepared);
  for (uint16_t id : {0x0A02, 0x0E00}) {
    std::vector<uint8_t> read = swapped;
    std::vector<uint8_t> scrambled = sector;
    ScrambleSector(scrambled.data());
    read.insert(read.end(), scrambled.begin(), scrambled.end());
    Model<CDWriter>("S", id)->FixSubchannelData(read.data(), 2352, 2);
    EXPECT_EQ(std::vector<uint8_t>(read.begin(), read.begin() + 2352), audio) << std::hex << id;
    EXPECT_EQ(std::vector<uint8_t>(read.begin() + 2352, read.end()), id == 0x0A02 ? sector : scrambled)
        << std::hex << id;
  }

  // Set B sends a block length once, until a recording starts; mode 2 of 2048-byte
  // blocks selects page 20h before density 81h.
  Script("S",
         "cdb=15 00 00 00 0C 00; out=00 00 00 08 01 00 00 00 00 00 08 00\n"
         "cdb=15 10 00 00 0C 00; out=00 00 00 00 20 06 00 00 08 00 00 00\n"
         "cdb=15 00 00 00 0C 00; out=00 00 00 08 81 00 00 00 00 00 08 00\n"
         "cdb=15 00 00 00 0C 00; out=00 00 00 08 82 00 00 00 00 00 09 20\n"
         // The write that passes the last address clears bit 7 of byte 9.
         "cdb=2A 00 00 00 00 64 00 00 1B 80; out=any\n"
         "cdb=2A 00 00 00 00 7F 00 00 1B 00; out=any\n");
  auto b = Model<CDWriter>("S", 0x0400);
  EXPECT_EQ(b->DoSetTrackBlockLength(1, 2048), 1);
  EXPECT_EQ(b->DoSetTrackBlockLength(1, 2048), 1);
  EXPECT_EQ(b->DoSetTrackBlockLength(2, 2048), 1);
  EXPECT_EQ(b->DoSetTrackBlockLength(3, 2336), 1);
  EXPECT_EQ(b->DoSetTrackBlockLength(2, 2340), -143);
  EXPECT_EQ(b->DoSetTrackBlockLength(4, 2352), -144);
  std::vector<uint8_t> data(27 * 2352);
  b->NextWriteAddress = 100;
  b->LastAddress = 150;
  EXPECT_EQ(Raised([&] { b->CheckedWrite(data.data(), 2352, 27); }), 1);
  EXPECT_EQ(Raised([&] { b->CheckedWrite(data.data(), 2352, 27); }), 1);
  ExpectScriptDone("S");

  // Model 0700 takes whatever track number the drive answers.
  for (const char* number : {"00", "FF"}) {
    Script("S",
           "cdb=15 10 00 00 08 00; out=00 00 00 00 20 02 02 00\ncdb=15 10 00 00 08 00; out=00 00 00 00 23 02 00 00\n"
           "cdb=15 10 00 00 10 00; out=00 00 00 00 24 0A 00 00 00 00 00 00 00 00 00 00\n"
           "cdb=E9 00 00 00 00 00 00 00 0C 40; in=00 00 00 " +
               std::string(number) + " 00 00 00 00 00 00 00 00\ncdb=E2 00 00 00 " + number + " 01 00 00 00 40\n");
    TAORecord t = TrackRecord(true);
    EXPECT_EQ(Model<CDWriter>("S", 0x0700)->DoStartTAORecording(t), 1);
    EXPECT_EQ(t.Track.TrackNumber, std::stoul(number, nullptr, 16));
    ExpectScriptDone("S");
  }

  // Model 1300: a track that starts with index 1 gets an index-0 entry at the same time.
  std::vector<layouttest::TTrackSpec> tracks(2);
  tracks[0].Length = tracks[1].Length = 300;
  auto layout = layouttest::Compile(tracks);
  TVendorCueSheet sheet;
  ASSERT_EQ(Model<TModel1300>("S", 0x1300)->BuildCueSheet(*layout->Layout, sheet), 1);
  EXPECT_EQ(Hex(sheet.Bytes()),
            "01 00 00 00 00 00 00 00 01 01 00 00 00 00 00 00 01 01 01 00 00 00 02 00 "
            "01 02 00 00 00 00 06 00 01 02 01 00 00 00 06 00 01 AA 01 00 00 00 10 00");

  // Set C: a write answered with 6/80h or 0/80h counts as written; 6/D4h closes.
  Script("S",
         "cdb=E1 00 12 60 00 00 00 00 00 00; out=any; status=02; sense=6/80/00\n"
         "cdb=E1 00 12 60 00 00 00 00 00 00; out=any; status=02; sense=0/80/00\n"
         "cdb=E1 00 12 60 00 00 00 00 00 00; out=any; status=02; sense=6/29/00\n"
         "cdb=F1 00 00 00 00 00 00 00 01 00; status=02; sense=6/D4/00\n");
  auto c = Model<CDWriter>("S", 0x1001);
  EXPECT_EQ(c->WriteBlocks(data.data(), 2352, 2, 0), 1);
  EXPECT_EQ(c->WriteBlocks(data.data(), 2352, 2, 0), 1);
  EXPECT_EQ(c->WriteBlocks(data.data(), 2352, 2, 0), -43);
  EXPECT_EQ(c->DoCloseSession(0, true), 1);
  ExpectScriptDone("S");

  // A mode above 3 is refused with -144.
  auto odd = ReferenceAudio();
  odd->Disc->Tracks[0].Mode = 4;
  TVendorCueSheet refused;
  EXPECT_EQ(Model<TVendorSetC>("S", 0x1001)->BuildCueSheet(*odd->Layout, refused), -144);
  EXPECT_EQ(Model<TModel0700>("S", 0x0700)->BuildCueSheet(*odd->Layout, refused), -144);
  EXPECT_EQ(Model<TModel1300>("S", 0x1300)->BuildCueSheet(*odd->Layout, refused), -144);
  std::vector<uint8_t> table;
  EXPECT_EQ(Model<TVendorSetA>("S", 0x0500)->BuildTrackTable(odd->Record(), table), -144);
  TAORecord bad = TrackRecord(true);
  bad.Track.Mode = 4;
  EXPECT_EQ(Model<CDWriter>("S", 0x0400)->DoFinishTAORecording(bad), -144);
}

TEST_F(VendorModelsTest, BoundedWaitsOnVirtualTime) {
  TVirtualClock clock;
  // Model 1300's final flush waits 61 times 5 s at most for a drive that keeps aborting.
  ScriptedAlone(
      "cdb=35 00 00 00 00 00 00 00 00 00\n"
      "cdb=00 00 00 00 00 00; status=02; sense=B/00/00; repeat=1000\n");
  auto w = Model<CDWriter>("S", 0x1300);
  DAORecord record{};
  record.Options.Progress = 1;
  const int64_t begin = clock.Now();
  EXPECT_EQ(w->DoFinishDAORecording(record), 1);
  EXPECT_EQ((clock.Now() - begin) / 1000000, 61 * 5000);
  EXPECT_EQ(EventSequence(), (std::vector<int32_t>{30, 31}));
  int units = 0;
  for (const std::string& line : Record("S")) units += line.rfind("00 00 00 00 00 00 ->", 0) == 0;
  EXPECT_EQ(units, 61);  // a TEST UNIT READY before each wait

  // Its writes are repeated while the drive is busy, for 120 s at most.
  Script("S", "cdb=2A 00 00 00 00 00 00 00 02 00; out=any; status=02; sense=9/00/00; repeat=100000\n");
  std::vector<uint8_t> data(2 * 2352);
  const int64_t busy = clock.Now();
  EXPECT_EQ(Raised([&] { w->CheckedWrite(data.data(), 2352, 2); }), -105);
  EXPECT_NE(std::string(GetLastErrorText(-105)).find("Device is busy"), std::string::npos);
  const int64_t waited = (clock.Now() - busy) / 1000000;
  EXPECT_GE(waited, 120000);
  EXPECT_LT(waited, 122000);
  // The abort event ends it.
  HANDLE abort = CreateEvent(nullptr, TRUE, TRUE, nullptr);
  SetAbortEvent(abort);
  EXPECT_EQ(Raised([&] { w->CheckedWrite(data.data(), 2352, 2); }), -100);
  SetAbortEvent(nullptr);
  CloseHandle(abort);
}

TEST_F(VendorModelsTest, OperationsTheClassesLack) {
  ScriptedAlone("");
  for (uint16_t id : {0x1000, 0x1001, 0x0300, 0x0500, 0x0400, 0x0403, 0x0700, 0x1300}) {
    SCOPED_TRACE(testing::Message() << std::hex << id);
    auto w = Model<CDWriter>("S", id);
    EXPECT_EQ(w->DoFormatDisc(0, 32), -42);
    EXPECT_EQ(w->SetBufferUnderrunProtection(true), -42);
    if (id != 0x1001) {  // 1000 flushes without a command
      EXPECT_EQ(w->FlushCache(true), id == 0x1000 ? 1 : -42);
    }
    if (id != 0x0403) {
      EXPECT_EQ(w->DoEraseDisc(1), -42);
    }
    if (id == 0x1000) {
      int32_t address;
      TAORecord t = TrackRecord(true);
      EXPECT_EQ(w->DoCloseSession(0, false), -42);
      EXPECT_EQ(w->DoGetNextWritableAddress(0, address), -42);
      EXPECT_EQ(w->DoStartTAORecording(t), -42);
      EXPECT_EQ(w->DoFinishTAORecording(t), -42);
    }
    EXPECT_EQ(w->CommandsSent(), 0u);
    // The non-MMC queries answer without a drive's help.
    DiscStatusRecord status{};
    uint32_t type = 0;
    if (id != 0x1000 && id != 0x1001) {
      EXPECT_EQ(w->DoGetDiscStatus(status), 1);
      EXPECT_EQ(status.DiscState, 255u);
    }
    EXPECT_EQ(w->DoGetDiscType(type), 1);
    EXPECT_EQ(type, 255u);
    EXPECT_EQ(w->CommandsSent(), 0u);
  }
  // Model 0403 erases with BLANK, without Immed.
  Script("S", "cdb=A1 01 00 00 00 00 00 00 00 00 00 00\ncdb=A1 00 00 00 00 00 00 00 00 00 00 00\n");
  auto blank = Model<CDWriter>("S", 0x0403);
  EXPECT_EQ(blank->DoEraseDisc(0), 1);
  EXPECT_EQ(blank->DoEraseDisc(1), 1);
  ExpectScriptDone("S");
}

TEST_F(VendorModelsTest, HostileVendorAnswers) {
  TVirtualClock clock;
  ScriptedAlone("");
  // 0xEE answers 65535 lead-in blocks: they are written until the abort event ends them.
  const std::string golden = GoldenSections("seta.txt").at("dao-audio 0E00");
  std::string script = golden.substr(0, golden.find("cdb=2A"));
  script.replace(script.find("in=00 1E 00 0A"), 14, "in=FF FF FF FF");
  Script("S", script + "cdb=2A 00 00 00 00 00 00 00 1B 00; out=any; repeat=100000\n");
  static HANDLE abort = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  ResetEvent(abort);
  SetAbortEvent(abort);
  static int written;
  written = 0;
  RegisterEventCallback(
      [](intptr_t, CDREventRecord* E) -> int32_t {
        if (E->Event == 21 && ++written == 20) SetEvent(abort);
        return 1;
      },
      0);
  auto a = Model<CDWriter>("S", 0x0E00);
  auto layout = ReferenceAudio();
  DAORecord record = layout->Record();
  record.Options.SpeedIndex = 1;
  EXPECT_EQ(GuardCall([&] { return a->DoStartDAORecording(record); }), -100);
  EXPECT_EQ(written, 20);
  EXPECT_EQ(a->NextWriteAddress, -65535 - 150 + 20 * 27);
  // The lead-out of 65535 blocks likewise.
  ResetEvent(abort);
  written = 0;
  Script("S", "cdb=2A 00 00 00 00 00 00 00 1B 00; out=any; repeat=100000\n");
  EXPECT_EQ(GuardCall([&] { return a->DoFinishDAORecording(record); }), -100);
  EXPECT_EQ(written, 20);
  SetAbortEvent(nullptr);
  RegisterEventCallback(LogRecordingEvent, 0);

  // 0xE2 answers an address beyond the disc: no free space, a written disc.
  const std::string atip = "cdb=43 02 04 00 00 00 00 00 1C 00; in=00 1A 00 00 80 00 00 00 61 2D 00 00 4F 3B 4A 00\n";
  Script("S", atip +
                  "cdb=E2 00 00 01 00 00 00 00 06 00; in=00 7F FF FF FF 00\n"
                  "cdb=E2 00 00 01 00 00 00 00 06 00; in=00 7F FF FF FF 00\n");
  auto b = Model<CDWriter>("S", 0x0300);
  uint32_t free = 1, state = 0;
  EXPECT_EQ(b->DoGetDiscFreeSpace(free), 1);
  EXPECT_EQ(free, 0u);
  EXPECT_EQ(b->DoGetWriteStatus(state), 1);
  EXPECT_EQ(state, 1u);
  ExpectScriptDone("S");

  // Set B's full TOC answer announces more than the 2204 bytes read.
  Script("S",
         "cdb=15 10 00 00 15 00; out=00 00 00 08 00 00 00 00 00 00 08 00 22 07 00 00 00 00 00 00 00\n"
         "cdb=43 00 00 00 00 00 00 08 9C 80; in=FF FF 01 01 01 50 00 B0 03 02 00 00 4F 3B 4A\n");
  int32_t address = -1;
  EXPECT_EQ(Model<CDWriter>("S", 0x0400)->DoGetNextWritableAddress(0, address), 1);
  EXPECT_EQ(address, 13650);
  ExpectScriptDone("S");
}

// A layout of 99 tracks with ISRCs and 1000 cue points: track 1 with index 0 and 1,
// the others starting with index 1, indexes 2 and more filling up to 1000 points.
std::unique_ptr<layouttest::TLayout> LargestLayout() {
  auto out = std::make_unique<layouttest::TLayout>();
  DiscLayout& L = *out->Layout;
  DiscInfo& D = *out->Disc;
  std::memset(&L, 0, sizeof(L));
  std::memset(&D, 0, sizeof(D));
  L.Disc = &D;
  D.TrackCount = 99;
  D.CatalogPresent = 1;
  std::memcpy(D.Catalog, "0731452345678", 13);
  int32_t address = -150;
  layouttest::AddPoint(L, 1, 0, address);
  address += 150;
  int extra = 1000 - 1 - 99;  // index points beyond index 1
  for (int n = 1; n <= 99; ++n) {
    TrackInfo& t = D.Tracks[n - 1];
    t.TrackNumber = uint8_t(n);
    t.BlockSize = 2352;
    t.ISRCPresent = 1;
    char isrc[24];
    std::snprintf(isrc, sizeof(isrc), "USABC24%05d", n);
    std::memcpy(t.ISRC, isrc, 12);
    layouttest::AddPoint(L, uint8_t(n), 1, address);
    address += 200;
    for (int i = 2; i <= 11 && extra > 0; ++i, --extra) {
      layouttest::AddPoint(L, uint8_t(n), uint8_t(i), address);
      address += 20;
    }
  }
  D.LeadOutAddress = address;
  layouttest::AddPoint(L, LeadOutTrack, 1, address);
  return out;
}

TEST_F(VendorModelsTest, LayoutsAtTheLimits) {
  auto layout = LargestLayout();
  ASSERT_EQ(layout->Layout->CuePointCount, 1001);
  ScriptedAlone("");
  // Catalog 2, lead-in 1, ISRCs 198, index-0 entries of the 98 tracks that start with
  // index 1, 1000 points and the lead-out: 1300 entries, more than 1250.
  TVendorCueSheet sheet;
  ASSERT_EQ(Model<TModel1300>("S", 0x1300)->BuildCueSheet(*layout->Layout, sheet), 1);
  EXPECT_EQ(sheet.Count(), 1300u);
  // The length field carries the whole sheet: 10400 bytes (28A0h).
  Script("S",
         "cdb=15 10 00 00 08 00; out=00 00 00 00 31 02 00 10\n"
         "cdb=15 10 00 00 0C 00; out=00 00 00 00 32 06 00 04 00 00 00 00\n"
         "cdb=EA 00 00 00 00 00 00 28 A0 00; out=" +
             Hex(sheet.Bytes()) +
             "\n"
             "cdb=E6 00 00 00 00 00 00 00 00 00\n");
  DAORecord record = layout->Record();
  record.Options.SpeedIndex = 1;
  record.Options.Progress = 0;
  EXPECT_EQ(Model<CDWriter>("S", 0x1300)->DoStartDAORecording(record), 1);
  ExpectScriptDone("S");
  TVendorCueSheet setC;
  ASSERT_EQ(Model<TVendorSetC>("S", 0x1000)->BuildCueSheet(*layout->Layout, setC), 1);
  EXPECT_EQ(setC.Count(), 1u + 1000u + 1u + 1u + 198u);

  // Set B's table of contents of 99 tracks: 3 + 102 * 5 = 513 bytes.
  std::string rows =
      "cdb=15 10 00 00 0F 00; out=00 00 00 08 00 00 00 00 00 00 08 00 21 01 02\n"
      "cdb=15 10 00 00 10 00; out=00 00 00 08 00 00 00 00 00 00 08 00 31 02 01 00\n"
      "cdb=15 10 00 00 15 00; out=00 00 00 08 00 00 00 00 00 00 08 00 22 07 00 00 02 00 00 00 00\n"
      "cdb=EC 00 00 00 00 00 00 00 00 00 00 00\ncdb=E4 00 00 00 00 80 00 00 00 00 00 00\n"
      "cdb=C2 00 00 00 00 00 00 00 0F 00; out=any\n";
  for (int n = 1; n <= 99; ++n) {
    char isrc[64];
    std::snprintf(isrc, sizeof(isrc), "cdb=C2 00 00 00 00 00 %02X 00 0F 00; out=any\n", n);
    rows += isrc;
  }
  // Each range: SET LIMITS and its position entry; the last 150 blocks of every index 1
  // of 200 blocks are the pause before the next track.
  int ranges = 0;
  const DiscLayout& L = *layout->Layout;
  for (int i = 0; i + 1 < L.CuePointCount; ++i) {
    const CuePoint& p = L.CuePoints[i];
    const CuePoint& next = L.CuePoints[i + 1];
    const int32_t span = CuePointAddress(next) - CuePointAddress(p);
    ranges += next.Track != p.Track && span > 150 ? 2 : 1;
  }
  for (int r = 0; r < ranges; ++r)
    rows += "cdb=B3 00 ?? ?? ?? ?? ?? ?? ?? ?? 00 00\ncdb=C2 00 00 00 00 00 00 00 04 00; out=any\n";
  rows += "cdb=C2 00 00 00 00 00 00 02 01 00; out=any\n";
  Script("S", rows);
  EXPECT_EQ(GuardCall([&] { return Model<CDWriter>("S", 0x0400)->DoStartDAORecording(record); }), 1);
  ExpectScriptDone("S");
}

}  // namespace
