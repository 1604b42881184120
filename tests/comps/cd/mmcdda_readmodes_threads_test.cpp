// The read modes: retries and their salvage, the end clamp, the read-ahead thread, and
// synchronised reading that removes a drive's jitter.
#include <chrono>
#include <thread>

#include "CDTestSupport.h"
#include "cd/MMCDDA.h"

using namespace cdtest;

class CDDAReadModes : public TCDTest {
 protected:
  void SetUp() override {
    TCDTest::SetUp();
    WinNT = WinNT4Up = true;
  }
  // One drive with Image (a single audio track of noise unless given) and a reader of it,
  // open for reading after its TOC was read.
  TCDDAContext* Open(const std::vector<std::pair<std::string, std::string>>& Settings = {}) {
    AddDrive("Sim", Settings);
    SetString(HKEY_CURRENT_USER, SimKey("Sim"), "Disc", Path("disc.cue"));
    aspi::ReenumerateCDDrives();
    int32_t result = -1;
    bool passThrough = false;
    TCDDAContext* c = CDDAInit(result, passThrough);
    EXPECT_EQ(CDDASelectDevice(c, 0), 0);
    TCDTrackTable toc;
    EXPECT_EQ(CDDAReadTOC(c, toc), 0);
    EXPECT_EQ(CDDAOpen(c, true), 0);
    return c;
  }
  int ReadCommands() {
    auto log = aspi::FindSimDrive("Sim")->CommandLog();
    return int(std::count_if(log.begin(), log.end(), [](const std::vector<uint8_t>& C) { return C[0] == 0xBE; }));
  }
  std::string FImage;
};

TEST_F(CDDAReadModes, RetriesSalvageAndTheEndClamp) {
  FImage = MakeDisc(FFolder, "disc", {400});
  TCDDAContext* c = Open();
  auto drive = aspi::FindSimDrive("Sim");
  std::vector<uint8_t> buffer(10 * 2352);
  // Right after opening: exactly one attempt.
  drive->SetReadErrors("10:1");
  drive->ClearCommandLog();
  EXPECT_EQ(CDDAReadBlocks(c, buffer.data(), 5, 10), -15);
  EXPECT_EQ(ReadCommands(), 1);
  // A block failing 5 times is read on the sixth attempt.
  drive->SetReadErrors("30:5");
  drive->ClearCommandLog();
  EXPECT_EQ(CDDAReadBlocks(c, buffer.data(), 25, 10), 0);
  EXPECT_EQ(ReadCommands(), 6);
  EXPECT_EQ(std::memcmp(buffer.data(), FImage.data() + 25 * 2352, buffer.size()), 0);
  // 25 failures as the last block of a request: after the 19th retry it comes back silent
  // with success (the salvage reads one block fewer).
  drive->SetReadErrors("59:25");
  drive->ClearCommandLog();
  EXPECT_EQ(CDDAReadBlocks(c, buffer.data(), 50, 10), 0);
  EXPECT_EQ(ReadCommands(), 20);
  EXPECT_EQ(std::memcmp(buffer.data(), FImage.data() + 50 * 2352, 9 * 2352), 0);
  EXPECT_TRUE(std::all_of(buffer.begin() + 9 * 2352, buffer.end(), [](uint8_t b) { return b == 0; }));
  // In the middle of a request: -15 after 20 attempts.
  drive->SetReadErrors("104:25");
  drive->ClearCommandLog();
  EXPECT_EQ(CDDAReadBlocks(c, buffer.data(), 100, 10), -15);
  EXPECT_EQ(ReadCommands(), 20);
  drive->SetReadErrors("");
  // A range ending at the audio end: its last two blocks are zeros.
  std::fill(buffer.begin(), buffer.end(), 0xEE);
  EXPECT_EQ(CDDAReadBlocks(c, buffer.data(), 390, 10), 0);
  EXPECT_EQ(std::memcmp(buffer.data(), FImage.data() + 390 * 2352, 8 * 2352), 0);
  EXPECT_TRUE(std::all_of(buffer.begin() + 8 * 2352, buffer.end(), [](uint8_t b) { return b == 0; }));
  // More than 255 blocks are several commands within one attempt.
  std::vector<uint8_t> big(300 * 2352);
  drive->ClearCommandLog();
  EXPECT_EQ(CDDAReadBlocks(c, big.data(), 0, 300), 0);
  EXPECT_EQ(ReadCommands(), 2);
  EXPECT_EQ(std::memcmp(big.data(), FImage.data(), big.size()), 0);
  CDDADone(c);
}

TEST_F(CDDAReadModes, BurstDeliversBuffersAndEnds) {
  FImage = MakeDisc(FFolder, "disc", {400});
  TCDDAContext* c = Open();
  ASSERT_EQ(CDDAStartStream(c, 8, 100, 20), 0);
  std::vector<uint8_t> buffer(8 * 2352);
  std::string got;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(CDDAReadStream(c, buffer.data()), 0) << i;
    got.append(reinterpret_cast<char*>(buffer.data()), i < 2 ? buffer.size() : 4 * 2352);
  }
  EXPECT_TRUE(got == FImage.substr(100 * 2352, 20 * 2352));
  EXPECT_EQ(CDDAReadStream(c, buffer.data()), -15);
  EXPECT_EQ(CDDAStopStream(c), 0);
  CDDADone(c);
}

TEST_F(CDDAReadModes, StopWhileTheDriveHoldsARead) {
  FImage = MakeDisc(FFolder, "disc", {400});
  TCDDAContext* c = Open();
  ASSERT_EQ(CDDAStartStream(c, 8, 0, 100), 0);
  aspi::FindSimDrive("Sim")->SetHangingOpcodes({0xBE});
  std::vector<uint8_t> buffer(8 * 2352);
  std::atomic<int32_t> result{1};
  std::thread consumer([&] { result = CDDAReadStream(c, buffer.data()); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(CDDAStopStream(c), 0);
  consumer.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));  // a guard, not a speed test
  EXPECT_EQ(result.load(), -15);
  EXPECT_FALSE(c->Reading);
  EXPECT_EQ(c->Thread, nullptr);
  aspi::FindSimDrive("Sim")->SetHangingOpcodes({});
  CDDADone(c);
}

// The completion signal of a command whose answer was seen before the signal came may
// arrive while the next command waits: that wait goes on until its own answer is there,
// and the read returns it (it returned an error at once, and the answer that came later
// was written into a request its caller had let go of).
TEST_F(CDDAReadModes, ALateSignalOfTheCommandBeforeDoesNotEndTheWait) {
  FImage = MakeDisc(FFolder, "disc", {400});
  // Ten blocks take about 130 ms at 176 KB/s.
  TCDDAContext* c = Open({{"Pace", "1"}, {"Speeds", "176"}});
  std::vector<uint8_t> buffer(10 * 2352, 0xEE);
  std::atomic<int32_t> result{1};
  std::thread reader([&] { result = CDDAReadBlocks(c, buffer.data(), 20, 10); });
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  SetEvent(c->CompletionEvent);
  reader.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_EQ(std::memcmp(buffer.data(), FImage.data() + 20 * 2352, buffer.size()), 0);
  CDDADone(c);
}

// The drive's log keeps the latest commands, oldest first, up to its limit.
TEST_F(CDDAReadModes, TheCommandLogKeepsTheLatestCommands) {
  FImage = MakeDisc(FFolder, "disc", {400});
  TCDDAContext* c = Open();
  auto drive = aspi::FindSimDrive("Sim");
  drive->ClearCommandLog();
  const int Limit = int(aspi::TSimDrive::CommandLogLimit), Reads = Limit + 10;
  std::vector<uint8_t> buffer(2352);
  for (int i = 0; i < Reads; ++i) ASSERT_EQ(CDDAReadBlocks(c, buffer.data(), i % 300, 1), 0);
  const auto log = drive->CommandLog();
  ASSERT_EQ(log.size(), size_t(Limit));
  for (int i : {0, Limit - 1}) {
    const int32_t lba = (Reads - Limit + i) % 300;
    EXPECT_EQ(log[size_t(i)][0], 0xBE);
    EXPECT_EQ((log[size_t(i)][4] << 8) | log[size_t(i)][5], lba) << i;
  }
  CDDADone(c);
}

TEST_F(CDDAReadModes, SyncRemovesJitterWhereNormalReadingDoesNot) {
  FImage = MakeDisc(FFolder, "disc", {600});
  TCDDAContext* c = Open({{"Jitter", "600"}});
  const int B = 10;
  std::vector<uint8_t> buffer(B * 2352);
  // Plain reads start off the asked position.
  int differing = 0;
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(CDDAReadBlocks(c, buffer.data(), 100 + 20 * i, B), 0);
    differing += std::memcmp(buffer.data(), FImage.data() + size_t(100 + 20 * i) * 2352, buffer.size()) != 0;
  }
  EXPECT_GT(differing, 0);
  CDDAClose(c);
  ASSERT_EQ(CDDAOpen(c, true), 0);
  ASSERT_EQ(CDDAStartSync(c, B, 100, 300), 0);
  std::string out;
  for (int i = 0; i < 30; ++i) {
    ASSERT_EQ(CDDAReadSync(c, buffer.data()), 0) << i;
    out.append(reinterpret_cast<char*>(buffer.data()), buffer.size());
  }
  CDDAStopSync(c);
  ASSERT_EQ(out.size(), size_t(300) * 2352);
  // One continuous slice of the image, moved at most by the first read's shift.
  size_t at = std::string::npos;
  for (int shift = -600; shift <= 600 && at == std::string::npos; ++shift) {
    size_t from = size_t(100 * 2352 + shift * 4);
    if (FImage.compare(from, 4096, out, 0, 4096) == 0) at = from;
  }
  ASSERT_NE(at, std::string::npos);
  EXPECT_TRUE(FImage.compare(at, out.size(), out) == 0);
  CDDADone(c);
}

TEST_F(CDDAReadModes, SilenceInTheOverlap) {
  // Blocks 104-107 silent: the overlap's tail (106-107) matches everywhere in the silence,
  // which gives the nominal position. A second range from 201: block 206 starts with 200
  // silent bytes and then sounds, 207-208 (the tail) are silent: the first match lies in
  // those 200 bytes, sound follows before byte 8192: "Synchronisation failed".
  std::string image = NoiseBlocks(400, 9);
  std::fill(image.begin() + 104 * 2352, image.begin() + 108 * 2352, '\0');
  std::fill(image.begin() + 206 * 2352, image.begin() + 206 * 2352 + 200, '\0');
  std::fill(image.begin() + 207 * 2352, image.begin() + 209 * 2352, '\0');
  WriteWholeFile(Path("disc.bin"), image);
  WriteWholeFile(Path("disc.cue"), "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
  TCDDAContext* c = Open();
  const int B = 4;
  std::vector<uint8_t> buffer(B * 2352);
  ASSERT_EQ(CDDAStartSync(c, B, 100, 40), 0);
  std::string out;
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(CDDAReadSync(c, buffer.data()), 0) << i;
    out.append(reinterpret_cast<char*>(buffer.data()), buffer.size());
  }
  EXPECT_TRUE(image.compare(100 * 2352, out.size(), out) == 0);
  CDDAStopSync(c);
  CDDAClose(c);
  ASSERT_EQ(CDDAOpen(c, true), 0);
  ASSERT_EQ(CDDAStartSync(c, B, 201, 40), 0);
  ASSERT_EQ(CDDAReadSync(c, buffer.data()), 0);
  EXPECT_EQ(CDDAReadSync(c, buffer.data()), -16);
  CDDAStopSync(c);
  // One block per buffer: the comparison stays inside the tail and the silence check
  // inside the read buffer.
  CDDAClose(c);
  ASSERT_EQ(CDDAOpen(c, true), 0);
  std::vector<uint8_t> one(2352);
  ASSERT_EQ(CDDAStartSync(c, 1, 103, 6), 0);
  int32_t r = 0;
  for (int i = 0; i < 6 && r == 0; ++i) r = CDDAReadSync(c, one.data());
  EXPECT_TRUE(r == 0 || r == -16);
  CDDAStopSync(c);
  CDDADone(c);
}

// Sync reading takes a run of windows with one command where the adapter allows, and
// delivers what window-by-window reading does. A read error inside a run: the windows are
// read singly, with their retries, up to the run's end, so a transient error is read
// through and a lasting one fails at its own window after the run was tried once.
TEST_F(CDDAReadModes, SyncReadsRunsOfWindowsAndFallsBackToSingleWindows) {
  FImage = MakeDisc(FFolder, "disc", {600});
  TCDDAContext* c = Open();
  auto drive = aspi::FindSimDrive("Sim");
  const int B = 10;
  std::vector<uint8_t> buffer(B * 2352);
  // Commands of more than one window (two buffers).
  auto runs = [&] {
    auto log = drive->CommandLog();
    return std::count_if(log.begin(), log.end(), [&](const std::vector<uint8_t>& C) {
      return C[0] == 0xBE && ((C[6] << 16) | (C[7] << 8) | C[8]) > 2 * B;
    });
  };
  struct TCase {
    const char* Errors;
    int32_t Result;  // of the call that reads block 250's window
    long MostReads;  // 0xBE commands at most
    long Runs;       // of them runs
  } cases[] = {{"", 0, 3, 2}, {"250:1", 0, 30, 2}, {"250:1000", -15, 100, 1}};
  for (const TCase& k : cases) {
    CDDAClose(c);
    ASSERT_EQ(CDDAOpen(c, true), 0);
    drive->SetReadErrors(k.Errors);
    drive->ClearCommandLog();
    ASSERT_EQ(CDDAStartSync(c, B, 100, 300), 0);
    std::string out;
    int32_t r = 0;
    for (int i = 0; i < 30 && r == 0; ++i) {
      r = CDDAReadSync(c, buffer.data());
      if (r == 0) out.append(reinterpret_cast<char*>(buffer.data()), buffer.size());
    }
    CDDAStopSync(c);
    EXPECT_EQ(r, k.Result) << k.Errors;
    EXPECT_EQ(out.size(), size_t(k.Result == 0 ? 300 : 140) * 2352) << k.Errors;
    EXPECT_TRUE(FImage.compare(100 * 2352, out.size(), out) == 0) << k.Errors;
    EXPECT_LE(ReadCommands(), k.MostReads) << k.Errors;
    EXPECT_EQ(runs(), k.Runs) << k.Errors;
  }
  drive->SetReadErrors("");
  CDDADone(c);
}

// An abort while the drive holds a run ends the sync read; the run is not read again as
// a single window.
TEST_F(CDDAReadModes, AnAbortEndsASyncRead) {
  FImage = MakeDisc(FFolder, "disc", {400});
  TCDDAContext* c = Open();
  const int B = 10;
  std::vector<uint8_t> buffer(B * 2352);
  ASSERT_EQ(CDDAStartSync(c, B, 0, 300), 0);
  ASSERT_EQ(CDDAReadSync(c, buffer.data()), 0);
  auto drive = aspi::FindSimDrive("Sim");
  drive->SetHangingOpcodes({0xBE});
  drive->ClearCommandLog();
  std::atomic<int32_t> result{1};
  std::thread reader([&] { result = CDDAReadSync(c, buffer.data()); });
  // The abort once the drive holds the read.
  auto start = std::chrono::steady_clock::now();
  while (drive->CommandLog().empty() && std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  CDDAAbort(c);
  start = std::chrono::steady_clock::now();
  while (result == 1 && std::chrono::steady_clock::now() - start < std::chrono::seconds(5))  // a guard
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_NE(result.load(), 1) << "still reading after the abort";
  // A reader still held is let go, so that the test ends.
  while (result == 1) {
    CDDAAbort(c);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  reader.join();
  EXPECT_EQ(result.load(), -15);
  drive->SetHangingOpcodes({});
  CDDAStopSync(c);
  CDDADone(c);
}
