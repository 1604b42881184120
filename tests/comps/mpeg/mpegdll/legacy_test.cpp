// The legacy decoder road, with a test library of that kind beside the program and no
// codec library: one private copy per layer III instance, only this process's copies
// deleted, and the layer II adapter's statuses, each adapter with its own input.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "FakeLegacyMpeg.h"
#include "mpeg/dll/L2DecDLL.h"
#include "mpeg/dll/L3DecDLL.h"
#include "mpeg/dll/QuilletDLL.h"
#include "rtl/SysUtils.h"
#include "win/Files.h"
#include "win/Library.h"

namespace {

// Drives the layer III and layer II wrappers against the fake library and reads that library's own
// counters to see which calls arrived. Folder gives the directory of the fake, where the private
// copies are expected too, and StateOf asks one loaded module for its record. The layer III tests
// follow copies through creation, decoding, destruction and unloading, and the layer II test
// interleaves two adapters to show that their input stays apart.
std::string Folder() { return ExtractFilePath(FindLibraryFile("Dunmerrow.DLL")); }

TFakeLegacyState* StateOf(HMODULE Module) {
  auto proc = reinterpret_cast<TFakeLegacyStateProc>(GetProcAddress(Module, "FakeState"));
  return proc ? proc() : nullptr;
}

TEST(L3Legacy, OnePrivateCopyPerInstance) {
  ASSERT_FALSE(Folder().empty());
  ASSERT_FALSE(LoadMP3DecoderDLL()) << "no codec library in this folder";
  EXPECT_EQ(L3LegacyBaseName(), "Dunmerrow");
  // A copy left by another process is neither taken nor deleted.
  const std::string foreign = Folder() + "libdunmerrow_1.so";
  // Takes number 1 before an instance exists, so a and b must get 2 and 3. FALSE lets the copy
  // overwrite a file left by an earlier run.
  ASSERT_TRUE(CopyFile((Folder() + "libdunmerrow.so").c_str(), foreign.c_str(), FALSE));

  PL3Instance a = L3Create(), b = L3Create();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(a->Legacy);
  EXPECT_EQ(a->CopyName, Folder() + "libdunmerrow_2.so");
  EXPECT_EQ(b->CopyName, Folder() + "libdunmerrow_3.so");
  TFakeLegacyState* sa = StateOf(a->Module);
  TFakeLegacyState* sb = StateOf(b->Module);
  ASSERT_NE(sa, nullptr);
  ASSERT_NE(sa, sb) << "each copy has its own library state";
  EXPECT_EQ(sa->Inits, 1);
  EXPECT_EQ(sa->LastRecord, a);

  // The decoder road through the legacy entry points.
  int32_t n = 0, accepted = 0, free = 0;
  std::vector<uint8_t> out(1000);
  EXPECT_EQ(L3Open(a, nullptr, 0, true), 0u);
  EXPECT_EQ(sa->Opens, 1);
  EXPECT_EQ(sa->LastMono, 1u);
  std::vector<uint8_t> in(250, 7);
  EXPECT_EQ(L3Feed(a, in.data(), 250, accepted), 0u);
  EXPECT_EQ(accepted, 250);
  EXPECT_EQ(L3GetFreeSpace(a, free), 0u);
  EXPECT_EQ(free, 4096 - 250);
  // The 250 bytes hold two frames of 100 input bytes; the third call finds 50 and needs more.
  EXPECT_EQ(L3Decode(a, out.data(), 1000, n), 0u);
  EXPECT_EQ(n, 400);
  EXPECT_EQ(L3Decode(a, out.data(), 1000, n), 0u);
  EXPECT_EQ(L3Decode(a, out.data(), 1000, n), L3_SYNC_NEED_DATA);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(L3EndOfInput(a), 0u);
  EXPECT_EQ(L3Decode(a, out.data(), 1000, n), L3_SYNC_EOF);
  EXPECT_EQ(L3Reset(a, false), 0u);
  // One open and one reset add up to two closes and two opens, with the decoder left open.
  EXPECT_EQ(sa->Closes, 2);
  EXPECT_EQ(sa->Opens, 2);
  EXPECT_EQ(sb->Opens, 0) << "the other instance is untouched";

  // The names are saved because a is null after L3Destroy, and the files are checked later.
  const std::string copyA = a->CopyName, copyB = b->CopyName;
  L3Destroy(a);
  EXPECT_EQ(a, nullptr);
  EXPECT_FALSE(FileExists(copyA));
  EXPECT_TRUE(FileExists(copyB));
  // b has not been destroyed, so this checks that unloading also deletes the copy of an instance
  // still in existence.
  L3Unload();
  EXPECT_FALSE(FileExists(copyB)) << "this process's copies go at unload";
  EXPECT_TRUE(FileExists(foreign)) << "another's copy stays";
  DeleteFile(foreign.c_str());
  // b's library was the copy: the record itself is still ours to free.
  delete b;
}

TEST(L3Legacy, BaseNameWhenNoneLoads) {
  const std::string lib = Folder() + "libdunmerrow.so", moved = lib + ".away";
  ASSERT_EQ(std::rename(lib.c_str(), moved.c_str()), 0);
  const std::string found = L3FindLegacyBaseName();
  // The library goes back before the result is checked, so a wrong name does not leave it moved
  // away for other tests.
  ASSERT_EQ(std::rename(moved.c_str(), lib.c_str()), 0);
  EXPECT_EQ(found, "Caskell");
  EXPECT_EQ(L3FindLegacyBaseName(), "Dunmerrow");
}

TEST(L2Adapter, StatusesAndOwnStatePerAdapter) {
  ASSERT_TRUE(L2DecLoad());
  EXPECT_EQ(L2Library.Name, "Arventa.DLL");
  PL2Adapter a = L2Create(), b = L2Create();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  TFakeLegacyState* lib = StateOf(L2Library.Module);
  EXPECT_EQ(lib->LibInits, 1) << "LibInit runs once";
  EXPECT_EQ(lib->News, 2);

  EXPECT_EQ(a->Open(a, "file.mp2", 0), 2);
  ASSERT_EQ(a->Open(a, "external://", 0), 0);
  ASSERT_EQ(b->Open(b, "external://", 0), 0);
  int32_t n = -1, accepted = 0;
  std::vector<uint8_t> out(64);
  TL2StreamDesc info = {};
  EXPECT_EQ(a->GetFrame(a, out.data(), 64, &n, &info), L3_SYNC_NEED_DATA);
  EXPECT_EQ(n, 0);
  // Adapter a: one stray byte, then a frame and a half; adapter b: one whole frame.
  const uint8_t fa[] = {0x00, 0xFF, 0xFD, 3, 0x11, 0, 0, 0, 0, 0xFF, 0xFD, 3, 0x22};
  // Byte 3 is the value the decoded bytes repeat: 0x33 here, 0x11 and 0x22 in a's frames, so
  // out[0] tells whose input was decoded.
  const uint8_t fb[] = {0xFF, 0xFD, 0, 0x33, 0, 0, 0, 0};
  a->Command(a, MPEG_CMD_FEED, fa, sizeof fa, &accepted);
  EXPECT_EQ(accepted, int32_t(sizeof fa));
  b->Command(b, MPEG_CMD_FEED, fb, sizeof fb, &accepted);
  // The stray byte costs one call, and the next call on a finds the frame behind it. b decodes in
  // between, so input shared by the two would show.
  EXPECT_EQ(a->GetFrame(a, out.data(), 64, &n, &info), L3_SYNC_LOST) << "the stray byte";
  EXPECT_EQ(b->GetFrame(b, out.data(), 64, &n, &info), 0u);
  EXPECT_EQ(n, FakeL2FrameOut);
  EXPECT_EQ(out[0], 0x33);
  EXPECT_EQ(info.DestChannels, 2);
  EXPECT_EQ(a->GetFrame(a, out.data(), 64, &n, &info), 0u);
  EXPECT_EQ(out[0], 0x11) << "a's input is its own";
  EXPECT_EQ(info.Mode, 3);
  EXPECT_EQ(info.DestChannels, 1) << "single channel";
  EXPECT_EQ(info.DestBits, 16);
  EXPECT_EQ(a->GetFrame(a, out.data(), 64, &n, &info), L3_SYNC_NEED_DATA) << "half a frame";
  // Of a's 13 bytes, 1 was stray and 8 made a frame; these four complete the 4 that remain.
  const uint8_t rest[] = {0, 0, 0, 0};
  a->Command(a, MPEG_CMD_FEED, rest, sizeof rest, &accepted);
  EXPECT_EQ(a->GetFrame(a, out.data(), 64, &n, &info), 0u);
  EXPECT_EQ(out[0], 0x22);
  EXPECT_EQ(b->GetFrame(b, out.data(), 64, &n, &info), L3_SYNC_NEED_DATA);
  EXPECT_EQ(a->Reset(a), 0);
  EXPECT_EQ(a->GetFrame(a, out.data(), 64, &n, &info), L3_SYNC_NEED_DATA);

  L2Destroy(a);
  L2Destroy(b);
  EXPECT_EQ(a, nullptr);
  // The counter is read after both adapters are gone, so the library has to stay loaded past the
  // last L2Destroy.
  EXPECT_EQ(lib->Deletes, 2);
}

}  // namespace
