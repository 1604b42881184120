// Cue-memory slots and their files: the stored layout, what invalidates a file, and
// hostile files built byte by byte.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "../../TestFiles.h"
#include "TestFolder.h"
#include "core/MMAlloc.h"
#include "engine/CueFile.h"
#include "rtl/SysUtils.h"
#include "win/Memory.h"

namespace fs = std::filesystem;

namespace {

// Builds the value from its highest byte down, so the bytes D2 04 00 00 give 0x4D2 = 1234. The
// cast to uint8_t keeps a char above 0x7F from being sign-extended into the higher bytes. All four
// bytes from At must lie inside S.
uint32_t LE32(const std::string& S, size_t At) {
  uint32_t V = 0;
  for (int I = 3; I >= 0; --I) V = (V << 8) | uint8_t(S[At + size_t(I)]);
  return V;
}

// Lowest byte first, the order LE32 reads back. A negative number arrives here as its two's
// complement, so -16 is stored as F0 FF FF FF.
void PutLE32(std::string& S, uint32_t V) {
  for (int I = 0; I < 4; ++I) S.push_back(char(uint8_t(V >> (8 * I))));
}

// Slots that free their blocks whatever a test leaves in them.
struct TSlots {
  explicit TSlots(int32_t N) : Items(size_t(N)) {
    // Zeroed before the clear below, which would otherwise take leftover bytes for a block to
    // free.
    std::memset(Items.data(), 0, Items.size() * sizeof(TMMCueMemory));
    CueMemClearAll(Items.data(), N);
  }
  // Each slot holds a raw block pointer, so TSlots has to be passed by reference: a copy's
  // destructor would free the same blocks again.
  ~TSlots() { CueMemClearAll(Items.data(), N()); }
  TMMCueMemory* Data() { return Items.data(); }
  int32_t N() const { return int32_t(Items.size()); }
  TMMCueMemory& operator[](size_t I) { return Items[I]; }
  std::vector<TMMCueMemory> Items;
};

// Fills a slot as a file channel does: a block from the unit's allocator, a pattern that
// tells the slots apart.
void Fill(TMMCueMemory& Slot, int32_t BlockSize, int32_t Bytes, uint8_t Seed) {
  // Releases the block of an earlier fill. It has to come before the fields are set, because
  // clearing also rewrites Modified, the header and the loop length.
  CueMemClear(&Slot);
  Slot.Data = static_cast<uint8_t*>(CueMemAllocator().AllocKeep(GHND, uint32_t(BlockSize)));
  // A failed ASSERT leaves only Fill; the calling test runs on.
  ASSERT_NE(Slot.Data, nullptr);
  // Bytes must not exceed BlockSize. The pattern wraps at 256: seed 5 gives 5, 12, 19 and so on.
  for (int32_t I = 0; I < Bytes; ++I) Slot.Data[I] = uint8_t(Seed + I * 7);
  Slot.BlockSize = BlockSize;
  Slot.DataBytes = Bytes;
  Slot.Header = {1000 * Seed, 12, Bytes - 12, -1};
  Slot.StartOffset = 44 + Seed;
  Slot.LoopLength = 19200;
  // Marks the slot as changed; without this, saving would succeed but write no file.
  Slot.Modified = -1;
}

// Gives each test a fresh folder with a 1234-byte audio file. The number of slots passed to Save
// and Load decides which file they use: Title.MEM for one slot, Title.CUE for the four used in the
// other tests.
class CueFile : public ::testing::Test {
 protected:
  void SetUp() override {
    FDir = MakeTestFolder("mm-cuefile-");
    FAudio = FDir / "Title.mp3";
    WriteWholeFile(FAudio, std::string(1234, 'a'));
    // Neither level exists yet, so saving has to create both. Tests that write a cue file
    // themselves create the folders first.
    FStore = FDir / "cues" / "deeper";
  }
  void TearDown() override { fs::remove_all(FDir); }

  bool Save(TSlots& S) { return CueMemSaveToFile(FStore.string(), FAudio.string(), S.Data(), S.N()); }
  bool Load(TSlots& S) { return CueMemLoadFromFile(FStore.string(), FAudio.string(), S.Data(), S.N()); }

  // A header as saving writes it for the present audio file.
  std::string Header(uint8_t Count, uint16_t Version = 5) {
    // Twenty bytes in all: the magic (4), the audio file's size (4), the version (2), the record
    // count, a flag byte and 8 zero bytes. The size is read at the time of the call, so the audio
    // file must exist.
    std::string H = "KRVC";
    PutLE32(H, uint32_t(fs::file_size(FAudio)));
    H.push_back(char(Version & 0xFF));
    H.push_back(char(Version >> 8));
    H.push_back(char(Count));
    H.push_back(0);
    H.append(8, '\0');
    return H;
  }
  // A record is eleven 32-bit values, 44 bytes, followed by its data. Counted from its start, the
  // pointer is at 16, the block size at 20, the data bytes at 24 and the index at 36. WithData =
  // false lets a record claim a huge length without the test having to build it.
  static std::string Record(int32_t Index, int32_t BlockSize, int32_t Bytes, bool WithData = true) {
    std::string R;
    for (int I = 0; I < 4; ++I) PutLE32(R, uint32_t(Index * 10 + I));
    PutLE32(R, 0xDEADBEEF);  // a pointer of whatever process wrote it
    PutLE32(R, uint32_t(BlockSize));
    PutLE32(R, uint32_t(Bytes));
    PutLE32(R, 7);
    PutLE32(R, 19200);
    PutLE32(R, uint32_t(Index));
    PutLE32(R, 0xFFFFFFFF);
    // The letter tells which record the data came from, whatever slot it lands in: index 6 gives
    // 'G'. The mask keeps a negative index within 16 letters.
    if (WithData && Bytes > 0) R.append(size_t(Bytes), char('A' + (Index & 15)));
    return R;
  }

  fs::path FDir, FAudio, FStore;
};

TEST_F(CueFile, SavesOnlyHeldSlotsInTheStoredLayoutAndLoadsThemBack) {
  TSlots S(4);
  Fill(S[1], 4096, 3000, 5);
  Fill(S[3], 2048, 100, 9);
  ASSERT_TRUE(Save(S));
  fs::path File = FStore / "Title.CUE";
  ASSERT_TRUE(fs::exists(File));
  EXPECT_FALSE(S[1].Modified || S[3].Modified);
  EXPECT_FALSE(CueMemModified(S.Data(), S.N()));

  std::string B = ReadWholeFile(File);
  // The 20-byte header, then 44 bytes plus data for each of the two held slots: 3208 in all. The
  // empty slots 0 and 2 take no space.
  ASSERT_EQ(B.size(), 20u + 44 + 3000 + 44 + 100);
  EXPECT_EQ(B.substr(0, 4), "KRVC");
  EXPECT_EQ(LE32(B, 4), 1234u);
  EXPECT_EQ(uint8_t(B[8]) | (uint8_t(B[9]) << 8), 5);
  EXPECT_EQ(uint8_t(B[10]), 2);
  EXPECT_EQ(uint8_t(B[11]), 0);
  // First record: slot 1, its pointer written as 0, its data after it.
  EXPECT_EQ(LE32(B, 20), 5000u);
  EXPECT_EQ(LE32(B, 20 + 16), 0u);
  EXPECT_EQ(LE32(B, 20 + 20), 4096u);
  EXPECT_EQ(LE32(B, 20 + 24), 3000u);
  EXPECT_EQ(LE32(B, 20 + 36), 1u);
  // The first record's data starts at 20 + 44 = 64, so this is its second byte, 12.
  EXPECT_EQ(uint8_t(B[64 + 1]), uint8_t(5 + 7));
  // The second record follows directly at 64 + 3000 = 3064, with its index 36 bytes further on.
  EXPECT_EQ(LE32(B, 64 + 3000 + 36), 3u);

  TSlots L(4);
  Fill(L[0], 512, 512, 1);  // loading forgets what the slots held
  ASSERT_TRUE(Load(L));
  EXPECT_EQ(L[0].Data, nullptr);
  EXPECT_EQ(L[2].Data, nullptr);
  for (size_t I : {size_t(1), size_t(3)}) {
    SCOPED_TRACE(I);
    EXPECT_EQ(L[I].BlockSize, S[I].BlockSize);
    ASSERT_EQ(L[I].DataBytes, S[I].DataBytes);
    EXPECT_EQ(std::memcmp(L[I].Data, S[I].Data, size_t(S[I].DataBytes)), 0);
    EXPECT_EQ(std::memcmp(&L[I].Header, &S[I].Header, sizeof(TMMCuePoint)), 0);
    EXPECT_EQ(L[I].StartOffset, S[I].StartOffset);
    EXPECT_EQ(L[I].LoopLength, 19200);
    EXPECT_EQ(L[I].Index, int32_t(I));
    EXPECT_EQ(L[I].Modified, 0);
  }
  // Slots that no record filled must still carry their own place as index.
  for (int32_t I = 0; I < 4; ++I) EXPECT_EQ(L[size_t(I)].Index, I);
}

TEST_F(CueFile, OneSlotIsAMemFileAndUnmodifiedSlotsWriteNothing) {
  TSlots S(1);
  Fill(S[0], 100, 100, 3);
  ASSERT_TRUE(Save(S));
  EXPECT_TRUE(fs::exists(FStore / "Title.MEM"));
  EXPECT_FALSE(fs::exists(FStore / "Title.CUE"));

  fs::remove(FStore / "Title.MEM");
  // Success here means there was nothing to do: the missing file is not noticed, since the first
  // save reset Modified.
  ASSERT_TRUE(Save(S));  // nothing modified since
  EXPECT_FALSE(fs::exists(FStore / "Title.MEM"));
  EXPECT_FALSE(Load(S));
  // The slot still held its data before the failed load, so loading empties the slots even when
  // there is no file.
  EXPECT_TRUE(CueMemIsEmpty(S.Data(), S.N()));
}

TEST_F(CueFile, ClearingEverySlotAndSavingDeletesTheFile) {
  TSlots S(4);
  Fill(S[2], 64, 64, 2);
  ASSERT_TRUE(Save(S));
  ASSERT_TRUE(fs::exists(FStore / "Title.CUE"));
  CueMemClearAll(S.Data(), S.N());
  // Clearing counts as a change, and that is what makes the next save act and remove the file.
  EXPECT_TRUE(CueMemModified(S.Data(), S.N()));
  ASSERT_TRUE(Save(S));
  EXPECT_FALSE(fs::exists(FStore / "Title.CUE"));
}

TEST_F(CueFile, TheAudioFileOrItsSeekTableChangingInvalidatesTheFile) {
  struct TCase {
    const char* Name;
    std::function<void()> Before, After;  // before saving, then before loading
  };
  fs::path Scn = FDir / "Title.SCN";
  std::vector<TCase> Cases = {
      {"unchanged", [] {}, [] {}},
      {"audio grew one byte", [] {}, [&] { std::ofstream(FAudio, std::ios::app) << 'x'; }},
      {"seek table created", [] {}, [&] { WriteWholeFile(Scn, "t"); }},
      {"seek table deleted", [&] { WriteWholeFile(Scn, "t"); }, [&] { fs::remove(Scn); }},
      {"lower-case seek table kept", [&] { WriteWholeFile(FDir / "Title.scn", "t"); }, [] {}},
      {"audio file gone", [] {}, [&] { fs::remove(FAudio); }},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Both spellings are removed because earlier cases may leave either behind, and the audio file
    // is rewritten because cases lengthen or delete it.
    fs::remove(Scn);
    fs::remove(FDir / "Title.scn");
    WriteWholeFile(FAudio, std::string(1234, 'a'));
    C.Before();
    TSlots S(4);
    Fill(S[0], 256, 200, 4);
    ASSERT_TRUE(Save(S));
    C.After();
    TSlots L(4);
    // The expected result hangs on these names: a new case that should load has to be added here,
    // and a renamed one changed in both places.
    bool Valid = std::string(C.Name) == "unchanged" || std::string(C.Name) == "lower-case seek table kept";
    EXPECT_EQ(Load(L), Valid);
    EXPECT_EQ(CueMemIsEmpty(L.Data(), L.N()), !Valid);
  }
}

TEST_F(CueFile, MoreRecordsThanSlotsAndIndexesOutsideTheSlots) {
  fs::create_directories(FStore);
  std::string F = Header(8);
  // Eight records into 4 slots: only the first four are read, and the fourth, whose
  // index is 6, lands in slot 3.
  for (int32_t I = 0; I < 8; ++I) F += Record(I == 3 ? 6 : I, 32, 16);
  WriteWholeFile(FStore / "Title.CUE", F);
  TSlots L(4);
  ASSERT_TRUE(Load(L));
  // The position 60 and the letter 'G' still show the record's index 6; only the slot and its
  // stored index are limited to 3.
  EXPECT_EQ(L[3].Header.Position, 60);
  EXPECT_EQ(L[3].Index, 3);
  EXPECT_EQ(L[3].Data[0], 'A' + 6);
  EXPECT_EQ(L[2].Data[15], 'A' + 2);

  // A negative index goes to slot 0, not before the array.
  F = Header(1) + Record(-5, 32, 16);
  WriteWholeFile(FStore / "Title.CUE", F);
  TSlots M(4);
  ASSERT_TRUE(Load(M));
  ASSERT_NE(M[0].Data, nullptr);
  EXPECT_EQ(M[0].Index, 0);
  EXPECT_TRUE(CueMemIsEmpty(M.Data() + 1, 3));
}

TEST_F(CueFile, HostileFilesLoadFalseWithoutOverrun) {
  fs::create_directories(FStore);
  std::string Good = Record(0, 64, 64);
  std::string Wrong = Header(2);
  Wrong[11] = 2;  // a flag that is neither 0 nor 1
  struct TCase {
    const char* Name;
    std::string File;
    // Whether record 0, read before the faulty part, stays in its slot although the load returns
    // false.
    bool FirstSlotKept;
  };
  // Cases with false fail in the header, before a record is read. Those with true have a good
  // first record and fail at the second.
  std::vector<TCase> Cases = {
      {"empty", "", false},
      {"header cut", Header(1).substr(0, 19), false},
      {"wrong magic", "KRVD" + Header(1).substr(4) + Good, false},
      {"version 4", Header(1, 4) + Good, false},
      {"wrong flag", Wrong + Good, false},
      {"count beyond the records", Header(3) + Good, true},
      {"record cut", Header(2) + Good + Record(1, 64, 64).substr(0, 30), true},
      {"data cut", Header(2) + Good + Record(1, 64, 64).substr(0, 44 + 10), true},
      {"data beyond the block", Header(2) + Good + Record(1, 16, 64), true},
      {"negative block size", Header(2) + Good + Record(1, -16, 0), true},
      {"negative data bytes", Header(2) + Good + Record(1, 16, -1), true},
      {"block beyond 262144", Header(2) + Good + Record(1, 262145, 10), true},
      {"huge data bytes", Header(2) + Good + Record(1, 0x7FFFFFFF, 0x7FFFFFFF, false), true},
  };
  std::string Size = Header(1).substr(4, 4);
  // Flips the lowest bit of the stored size, 1234 to 1235, so it no longer matches the audio file.
  Size[0] ^= 1;
  Cases.push_back({"wrong size", "KRVC" + Size + Header(1).substr(8) + Good, false});
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    WriteWholeFile(FStore / "Title.CUE", C.File);
    TSlots L(4);
    // Slot 1 starts out full, so the check below also proves that a refused file leaves no old
    // data there.
    Fill(L[1], 64, 64, 1);
    EXPECT_FALSE(Load(L));
    EXPECT_EQ(L[0].Data != nullptr, C.FirstSlotKept);
    for (size_t I = 1; I < 4; ++I) EXPECT_FALSE(CueMemHoldsData(L[I]));
  }
  // The largest block there is still loads.
  WriteWholeFile(FStore / "Title.CUE", Header(1) + Record(2, 262144, 262144));
  // 262144 bytes is the inclusive limit; the case above with 262145 is refused.
  TSlots L(4);
  ASSERT_TRUE(Load(L));
  EXPECT_EQ(L[2].DataBytes, 262144);
}

TEST_F(CueFile, ClearAndCopy) {
  TSlots S(2);
  Fill(S[0], 128, 100, 6);
  S[0].Index = 0;
  CueMemCopy(&S[0], &S[1]);
  ASSERT_NE(S[1].Data, S[0].Data);
  EXPECT_EQ(std::memcmp(S[1].Data, S[0].Data, 100), 0);
  EXPECT_EQ(S[1].BlockSize, 128);
  EXPECT_EQ(S[1].StartOffset, S[0].StartOffset);
  EXPECT_EQ(S[1].Index, 1);  // a copy keeps its own place
  EXPECT_EQ(S[1].Modified, -1);

  // Clearing a full slot marks it changed and keeps its index and start offset; clearing
  // it again does not.
  S[0].Modified = 0;
  CueMemClear(&S[0]);
  EXPECT_EQ(S[0].Modified, -1);
  EXPECT_EQ(S[0].Data, nullptr);
  EXPECT_TRUE(CueMemIsNoCuePoint(S[0].Header));
  EXPECT_EQ(S[0].StartOffset, 44 + 6);
  EXPECT_EQ(S[0].LoopLength, 0);
  // Modified tells what the latest clear did and does not add up: this one finds no data and takes
  // the mark from -1 back to 0.
  CueMemClear(&S[0]);
  EXPECT_EQ(S[0].Modified, 0);
  // The last copied byte, 699 mod 256 = 187, is still readable after the source's block was
  // released.
  EXPECT_EQ(S[1].Data[99], uint8_t(6 + 99 * 7));  // the copy is independent

  // Copying an empty slot empties the destination.
  CueMemCopy(&S[0], &S[1]);
  EXPECT_TRUE(CueMemIsEmpty(S.Data(), 2));
  // A null array counts as empty, yet saving and loading refuse it with false, and clearing a null
  // slot does nothing.
  EXPECT_TRUE(CueMemIsEmpty(nullptr, 4));
  EXPECT_FALSE(CueMemSaveToFile(FStore.string(), FAudio.string(), nullptr, 4));
  EXPECT_FALSE(CueMemLoadFromFile(FStore.string(), FAudio.string(), nullptr, 4));
  CueMemClear(nullptr);
  CueMemPurge();
}

}  // namespace
