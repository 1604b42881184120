// Recordings on the simulated recorder, read back by Debian's tools: track-at-once from
// client read functions and files, disc-at-once through the cue sheet with catalog, ISRC
// and CD-TEXT, and raw disc-at-once.
#include <cdio/cdtext.h>

#include <regex>

#include "RecordingTestSupport.h"
#include "base/Clock.h"
#include "win/SysInfo.h"

namespace {

using namespace recordingtest;
using cdtest::Shell;
using drivetest::Raised;

// Takes the string by value, so the caller's audio stays unswapped and can still serve as the
// expected result. Bytes change places in pairs, "abcd" becoming "badc"; with an odd length the
// last byte keeps its place, because i + 1 must lie inside the string.
std::string Swapped(std::string Data) {
  for (size_t i = 0; i + 1 < Data.size(); i += 2) std::swap(Data[i], Data[i + 1]);
  return Data;
}

// ClientRead delivers what SetClient was last given, so a test must set the client before it
// records. Tests that need a file, other blocks or a test write change the returned record.
TAORecord AudioTrack(uint8_t Number, uint32_t Bytes) {
  TAORecord t{};
  t.Track.TrackNumber = Number;
  t.Track.BlockSize = 2352;
  // Rounds up to whole blocks: 2352 bytes make 1 block, 2353 make 2. DataLength keeps the exact
  // byte count, so the two disagree when the last block is only partly filled.
  t.Track.Length = (Bytes + 2351) / 2352;
  t.DataLength = Bytes;
  t.ReadFunction = ClientRead;
  t.SpeedIndex = 2;
  t.Progress = 1;
  return t;
}

class RecordingPeer : public TRecordingTest {};

TEST_F(RecordingPeer, TrackAtOnceFromClientsAndFiles) {
  TVirtualClock clock;
  AddRecorder("W");
  Start();
  auto w = Writer("W");
  const std::vector<std::string> audio = {cdtest::MakeAudio(FFolder, "a1", 2.0), cdtest::MakeAudio(FFolder, "a2", 1.5),
                                          cdtest::MakeAudio(FFolder, "a3", 2.5)};
  std::vector<int32_t> starts;
  // Track 1 from a client, track 2 from a MOTOROLA file, track 3 from a client that
  // delivers 1000 bytes less than the track holds.
  SetClient(audio[0]);
  TAORecord t1 = AudioTrack(1, uint32_t(audio[0].size()));
  // The lambda returns nothing, so the 1 comes from Raised and stands for a recording that raised
  // no error.
  ASSERT_EQ(Raised([&] { w->RecordTrackAtOnce(t1); }), 1);
  // Taken before the next recording starts, since the same member is read for every track.
  starts.push_back(w->TrackAddress);
  WriteWholeFile(Path("a2.mot"), Swapped(audio[1]));
  TAORecord t2 = AudioTrack(2, uint32_t(audio[1].size()));
  // The record holds only a pointer to the name, so the string needs a variable that lives until
  // the recording is over; the temporary from Path would be gone by then.
  const std::string motorola = Path("a2.mot");
  // ReadFunction is still set here and the client still has track 1's audio. Finding audio[1] on
  // the disc later therefore shows that the file was the source.
  t2.FileName = motorola.c_str();
  t2.FileType = 3;
  ASSERT_EQ(Raised([&] { w->RecordTrackAtOnce(t2); }), 1);
  starts.push_back(w->TrackAddress);
  SetClient(audio[2].substr(0, audio[2].size() - 1000));
  // DataLength shrinks with the client's data, but Length is rounded up again. If the audio fills
  // N whole blocks, the track still has N, the last one with 1352 bytes of audio and 1000 to be
  // filled.
  TAORecord t3 = AudioTrack(3, uint32_t(audio[2].size() - 1000));
  ASSERT_EQ(Raised([&] { w->RecordTrackAtOnce(t3); }), 1);
  starts.push_back(w->TrackAddress);
  // A mode 1 track of an ISO image, and the session closed.
  const std::string iso = cdtest::MakeIso(FFolder, "BRANNOCK");
  const std::string isoPath = Path("data.iso");
  // Built from an empty record and not with AudioTrack, so no read function is set and the file is
  // the only source.
  TAORecord t4{};
  t4.Track.TrackNumber = 4;
  t4.Track.Mode = 1;
  t4.Track.Data = 1;
  t4.Track.BlockSize = 2048;
  // Plain division, which relies on the image being a whole number of 2048-byte sectors.
  t4.Track.Length = uint32_t(iso.size() / 2048);
  t4.DataLength = uint32_t(iso.size());
  t4.FileName = isoPath.c_str();
  t4.FileType = 2;
  // Only the last track asks for this; the three before it leave the session open so that another
  // track can follow.
  t4.CloseSession = 1;
  t4.Progress = 1;
  ASSERT_EQ(Raised([&] { w->RecordTrackAtOnce(t4); }), 1);
  starts.push_back(w->TrackAddress);
  EXPECT_EQ(w->WriteMode, wmTrackAtOnce);

  // Where the library put the tracks, as cd-info reads the image.
  const std::string shown = Shell("cd-info --no-device-info --no-cddb --cue-file " + ImageOf("W") + ".cue 2>&1");
  // The addresses are compared without an offset of 150, so TrackAddress and cd-info's sector
  // column must both count from the start of the program area. The pattern 0* takes up cd-info's
  // leading zeros: a start of 0 matches 000000, a start of 300 matches 000300.
  for (int i = 0; i < 4; ++i) {
    char line[64];
    std::snprintf(line, sizeof(line), "%3d: \\d\\d:\\d\\d:\\d\\d  0*%d %s", i + 1, starts[i], i < 3 ? "audio" : "data");
    EXPECT_TRUE(std::regex_search(shown, std::regex(line))) << line << "\n" << shown;
  }
  // The audio as written, the short track ending in zeros; the data track as the ISO.
  std::filesystem::create_directories(Path("out"));
  const std::string image = ImageOf("W");
  int code = 0;
  std::string out =
      Shell("cd '" + Path("out") + "' && bchunk -w '" + image + ".bin' '" + image + ".cue' back 2>&1", &code);
  ASSERT_EQ(code, 0) << out;
  // Compared at the full original length, so the filled part of the last block is checked as well
  // as the audio.
  std::string expected3 = audio[2];
  std::fill(expected3.end() - 1000, expected3.end(), '\0');
  const std::string* expected[3] = {&audio[0], &audio[1], &expected3};
  for (int i = 0; i < 3; ++i) {
    const std::string wav = ReadWholeFile(Path("out") + "/back0" + std::to_string(i + 1) + ".wav");
    // 44 is the size of the WAV header that bchunk puts in front of the samples. The file may be
    // longer than the source, as a track ends on a block boundary.
    ASSERT_GE(wav.size(), 44 + expected[i]->size()) << i;
    EXPECT_TRUE(wav.compare(44, expected[i]->size(), *expected[i]) == 0) << "track " << i + 1;
  }
  const std::string back = ReadWholeFile(Path("out") + "/back04.iso");
  EXPECT_TRUE(back == iso) << back.size() << " " << iso.size();
  EXPECT_NE(Shell("isoinfo -d -i " + Path("out") + "/back04.iso 2>&1").find("Volume id: BRANNOCK"), std::string::npos);

  // Transfers as large as the transfer buffer allows: 27 blocks of 2352, 31 of 2048.
  uint32_t largestAudio = 0, largestData = 0;
  // The conditional selects which maximum is assigned: writes from track 4's start onwards count
  // as data, those before it as audio. 27 * 2352 is 63504 bytes and 31 * 2048 is 63488; one block
  // more would give 65856 and 65536, so the limit lies below 64 KB.
  for (auto& [address, count] : Writes("W"))
    (address >= starts[3] ? largestData : largestAudio) =
        std::max(address >= starts[3] ? largestData : largestAudio, count);
  EXPECT_EQ(largestAudio, 27u);
  EXPECT_EQ(largestData, 31u);
  // The events of the last track.
  const std::vector<int32_t> last = {23, 25, 26, 27, 24, 2, 3};
  std::vector<int32_t> seq = EventSequence();
  // Stops the test before the iterator arithmetic below could reach in front of the first event.
  ASSERT_GE(seq.size(), last.size());
  EXPECT_EQ(std::vector<int32_t>(seq.end() - long(last.size()), seq.end()), last);
}

TEST_F(RecordingPeer, TestWritesRecordNothingAndBeep) {
  TVirtualClock clock;
  AddRecorder("W");
  Start();
  auto w = Writer("W");
  // The beeps are checked by count and position, so requests from earlier must not be among them.
  ClearBeepRequests();
  // An audio track with its R-W sub-channel: 2448-byte blocks, 26 to a transfer.
  const std::string data(300 * 2448, '\x11');
  SetClient(data);
  TAORecord t = AudioTrack(1, uint32_t(data.size()));
  // AudioTrack counted in blocks of 2352 and made 313 of these 734400 bytes; with 2448-byte blocks
  // there are exactly 300. Block size and length have to be changed together.
  t.Track.BlockSize = 2448;
  t.Track.Length = 300;
  t.TestWrite = 1;
  t.BeepWhenDone = 1;
  ASSERT_EQ(Raised([&] { w->RecordTrackAtOnce(t); }), 1);
  EXPECT_EQ(w->TestMode, 1);
  uint32_t largest = 0;
  // A test write still sends its write commands to the drive; without them the maximum would stay
  // 0. 26 * 2448 is 63648 bytes, and a 27th block would pass 64 KB.
  for (auto& write : Writes("W")) largest = std::max(largest, write.second);
  EXPECT_EQ(largest, 26u);
  DiscStatusRecord status{};
  ASSERT_EQ(w->DoGetDiscStatus(status), 1);
  EXPECT_EQ(status.DiscState, 0u);
  EXPECT_FALSE(std::filesystem::exists(ImageOf("W") + ".bin"));
  const auto beeps = BeepRequests();
  // An assertion that ends the test, because beeps[7] is read below.
  ASSERT_EQ(beeps.size(), 8u);
  EXPECT_EQ(beeps[0].Frequency, 440u);
  EXPECT_EQ(beeps[1].Frequency, 880u);
  EXPECT_EQ(beeps[7].Duration, 300u);
}

// Three audio tracks: the first with the standard pregap, the second with a generated
// two-second PREGAP and an ISRC, the third with a pregap of its own data (INDEX 00).
std::unique_ptr<layouttest::TLayout> ThreeTracks(const std::vector<std::string>& Files) {
  // Needs three files, the third longer than 75 blocks, or the unsigned subtraction from its
  // length would wrap.
  std::vector<layouttest::TTrackSpec> tracks(3);
  for (int i = 0; i < 3; ++i) {
    tracks[i].FileName = Files[i];
    tracks[i].Length = uint32_t(ReadWholeFile(Files[i]).size() / 2352);
  }
  // Two seconds at 75 blocks a second. These blocks are not in the file, so the track's length
  // stays as it is.
  tracks[1].Pregap = 150;
  tracks[1].Isrc = "USABC2400001";
  tracks[1].Dcp = true;
  tracks[2].Index0 = 75;
  // The pregap comes out of the file's own blocks and must not be counted twice: a file of 225
  // blocks gives 75 of pregap and 150 from INDEX 01.
  tracks[2].Length -= 75;
  auto layout = layouttest::Compile(tracks, "0731452345678");
  layouttest::SetPacks(*layout, layouttest::TitlePacks({"Recorded Disc", "Opening", "Middle", "Closing"}));
  return layout;
}

TEST_F(RecordingPeer, DiscAtOnceThroughTheCueSheetAndRaw) {
  TVirtualClock clock;
  AddRecorder("W1");
  AddRecorder("W2");
  Start();
  std::vector<std::string> files, audio;
  for (int i = 0; i < 3; ++i) {
    audio.push_back(cdtest::MakeAudio(FFolder, "d" + std::to_string(i), 2.0 + i * 0.5));
    files.push_back(Path("d" + std::to_string(i) + ".raw"));
  }
  auto layout = ThreeTracks(files);
  // Through the cue sheet, with the read-ahead cache.
  CacheSettings().Enabled = 1;
  auto w1 = Writer("W1");
  // Recording writes back into the record's options, so each recorder gets a fresh record from the
  // same layout.
  DAORecord record = layout->Record();
  ASSERT_EQ(Raised([&] { w1->RecordDiscAtOnce(record); }), 1);
  EXPECT_EQ(w1->WriteMode, wmDiscAtOnce);
  EXPECT_EQ(record.Options.RawDiscAtOnce, 0);
  const std::vector<int32_t> events = EventSequence();
  // Written out, the sequence is 20 21 22 23, then 25 20 21 22 26 27 for tracks 1 and 2, 25 26 27
  // for track 3, and 24 30 31. The group 20 21 22 thus comes three times, as often as there are
  // files, and is absent from the last track.
  std::vector<int32_t> expected = {20, 21, 22, 23};
  for (int i = 0; i < 3; ++i) {
    expected.push_back(25);
    if (i < 2) expected.insert(expected.end(), {20, 21, 22});
    expected.insert(expected.end(), {26, 27});
  }
  expected.insert(expected.end(), {24, 30, 31});
  EXPECT_EQ(events, expected);
  for (const TRecordingEvent& e : RecordingEvents()) {
    if (e.Event == 23) {
      // The total includes the 150 blocks of the first pregap, which lie before address 0: a
      // lead-out at 1000 means 1150 blocks.
      EXPECT_EQ(e.Value0, layout->Disc->LeadOutAddress + 150);
    }
  }
  // The CD-TEXT lead-in went to the drive as 96-byte blocks from the lead-in start.
  EXPECT_EQ(Writes("W1").front().first, -11625);

  const std::string image = ImageOf("W1");
  const std::string shown = Shell("cd-info --no-device-info --no-cddb --cue-file " + image + ".cue 2>&1");
  EXPECT_NE(shown.find("Media Catalog Number (MCN): 0731452345678"), std::string::npos) << shown;
  EXPECT_NE(shown.find("TITLE: Middle"), std::string::npos) << shown;
  // Leaves out the last cue point, the lead-out, which has no audio line in cd-info's list.
  for (int i = 0; i < layout->Layout->CuePointCount - 1; ++i) {
    const CuePoint& p = layout->Layout->CuePoints[i];
    // cd-info lists a track by its INDEX 01, so pregap points have nothing to match.
    if (p.Index != 1) continue;
    char line[64];
    std::snprintf(line, sizeof(line), "%3d: \\d\\d:\\d\\d:\\d\\d  0*%d audio", p.Track, CuePointAddress(p));
    EXPECT_TRUE(std::regex_search(shown, std::regex(line))) << line << "\n" << shown;
  }
  const std::string toc = Shell("cd '" + std::filesystem::path(image).parent_path().string() + "' && cdrdao show-toc " +
                                image + ".cue 2>&1");
  EXPECT_NE(toc.find("ISRC US ABC 24 00001"), std::string::npos) << toc;
  cdtext_t* text = cdtext_init();
  // libcdio takes a non-const pointer, hence a vector of its own. The titles it returns belong to
  // the text object and must be compared before cdtext_destroy.
  std::vector<uint8_t> packs = cdtest::Bytes(ReadWholeFile(image + ".cdt"));
  ASSERT_EQ(cdtext_data_init(text, packs.data(), packs.size()), 0);
  EXPECT_STREQ(cdtext_get_const(text, CDTEXT_FIELD_TITLE, 0), "Recorded Disc");
  EXPECT_STREQ(cdtext_get_const(text, CDTEXT_FIELD_TITLE, 3), "Closing");
  cdtext_destroy(text);
  std::filesystem::create_directories(Path("out"));
  int code = 0;
  const std::string out =
      Shell("cd '" + Path("out") + "' && bchunk -w '" + image + ".bin' '" + image + ".cue' back 2>&1", &code);
  ASSERT_EQ(code, 0) << out;
  for (int i = 0; i < 3; ++i) {
    // Track 3's own pregap data stays with track 2 (bchunk cuts at INDEX 01).
    const std::string wav = ReadWholeFile(Path("out") + "/back0" + std::to_string(i + 1) + ".wav");
    // One branch is a temporary, so the conditional yields a new string in either case, and the
    // const reference keeps it alive to the end of the loop body.
    const std::string& from = i == 2 ? audio[2].substr(75 * 2352) : audio[i];
    ASSERT_GE(wav.size(), 44 + from.size()) << i;
    EXPECT_TRUE(wav.compare(44, from.size(), from) == 0) << "track " << i + 1;
  }

  // Raw, on a recorder that writes raw only although not asked: the same image.
  CacheSettings().Enabled = 0;
  auto w2 = Writer("W2");
  w2->WriteFlags |= wfRawOnly;
  DAORecord raw = layout->Record();
  raw.Options.Progress = 0;
  ASSERT_EQ(Raised([&] { w2->RecordDiscAtOnce(raw); }), 1);
  // The test never sets this option; the library turned it on in the record because of wfRawOnly.
  EXPECT_EQ(raw.Options.RawDiscAtOnce, 1);
  EXPECT_EQ(w2->WriteMode, wmRaw);
  EXPECT_TRUE(ReadWholeFile(ImageOf("W2") + ".bin") == ReadWholeFile(image + ".bin"));
  uint32_t largest = 0;
  for (auto& write : Writes("W2")) largest = std::max(largest, write.second);
  EXPECT_EQ(largest, 27u);
}

TEST_F(RecordingPeer, DiscAtOnceWithoutCdTextAndOfAMode1Track) {
  TVirtualClock clock;
  AddRecorder("A");
  AddRecorder("D");
  Start();
  // An audio disc with CD-TEXT packs on a recorder without CD-TEXT: no R-W lead-in.
  const std::string audio = cdtest::MakeAudio(FFolder, "m0", 2.0);
  SetClient(audio);
  std::vector<layouttest::TTrackSpec> tracks(1);
  tracks[0].Read = ClientRead;
  tracks[0].Length = uint32_t(audio.size() / 2352);
  auto layout = layouttest::Compile(tracks);
  layouttest::SetPacks(*layout, layouttest::TitlePacks({"Disc", "One"}));
  auto a = Writer("A");
  // Clears this one flag and keeps the others. It has to happen before the recording, while the
  // packs stay in the layout.
  a->WriteFlags &= ~wfCDText;
  DAORecord record = layout->Record();
  ASSERT_EQ(Raised([&] { a->RecordDiscAtOnce(record); }), 1);
  // With no writes at all the loop below would pass without checking anything.
  ASSERT_FALSE(Writes("A").empty());
  // -150 is the start of the first track's pregap; the recorder with CD-TEXT began far earlier, at
  // -11625.
  for (auto& write : Writes("A")) EXPECT_GE(write.first, -150) << "no R-W lead-in without CD-TEXT";
  EXPECT_FALSE(std::filesystem::exists(ImageOf("A") + ".cdt"));

  // A data disc of one mode 1 track from an ISO image.
  const std::string iso = cdtest::MakeIso(FFolder, "DAODATA");
  WriteWholeFile(Path("data.iso"), iso);
  std::vector<layouttest::TTrackSpec> data(1);
  data[0].Mode = 1;
  data[0].BlockSize = 2048;
  data[0].FileName = Path("data.iso");
  data[0].Length = uint32_t(iso.size() / 2048);
  auto dataLayout = layouttest::Compile(data);
  auto d = Writer("D");
  DAORecord dataRecord = dataLayout->Record();
  ASSERT_EQ(Raised([&] { d->RecordDiscAtOnce(dataRecord); }), 1);
  const std::string image = ImageOf("D");
  std::filesystem::create_directories(Path("out"));
  int code = 0;
  const std::string out =
      Shell("cd '" + Path("out") + "' && bchunk '" + image + ".bin' '" + image + ".cue' back 2>&1", &code);
  ASSERT_EQ(code, 0) << out;
  const std::string back = ReadWholeFile(Path("out") + "/back01.iso");
  EXPECT_TRUE(back == iso) << back.size() << " " << iso.size() << "\n" << ReadWholeFile(image + ".cue");
  EXPECT_NE(Shell("isoinfo -d -i " + Path("out") + "/back01.iso 2>&1").find("Volume id: DAODATA"), std::string::npos);
}

}  // namespace
