/*
 * Checks the helpers that depend on the machine and its surroundings: platform and processor
 * flags, global memory blocks, folders and disk space, command line switches, locale and bitmaps.
 * The folder tests work in a directory of their own, made and removed by their fixture. The switch
 * and locale tests change process-wide state, namely the parameter list and LC_ALL, and put it
 * into a neutral or its former state before they end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "core/MMUtils.h"
#include "rtl/SysUtils.h"
#include "vcl/Graphics.h"
#include "visual/MMBmpUtl.h"

namespace fs = std::filesystem;

namespace {

TEST(MMUtilsSystem, FlagsFollowTheReportedPlatform) {
  // The platform reports the NT family, version 5.1.
  EXPECT_TRUE(WinXP);
  EXPECT_TRUE(WinNT);
  EXPECT_TRUE(WinNT4Up);
  // WinNT names the whole family, while these name single releases, so they stay false beside
  // WinXP.
  EXPECT_FALSE(Win2000 || WinNT4 || WinNT3);
  EXPECT_FALSE(Win9x || Win95 || Win98 || WinME);
  EXPECT_EQ(CPUFamily, GetCPUFamily());
  // Bit 23 of the processor's feature word reports MMX; the flag must agree with it.
  EXPECT_EQ(CPUHasMMX, ((GetCPUFeatures() >> 23) & 1) != 0);
#if defined(__x86_64__)
  // MMX is part of every x86-64 processor, so this needs no check at run time.
  EXPECT_TRUE(CPUHasMMX);
  EXPECT_GE(CPUFamily, 2);
  EXPECT_NE(ReadCPUTicks(), 0);
#endif
}

TEST(MMUtilsSystem, GlobalBlocks) {
  uint8_t* Block = static_cast<uint8_t*>(GlobalBlockAlloc(100));
  ASSERT_NE(Block, nullptr);
  EXPECT_EQ(GlobalBlockSize(Block), 100u);
  for (int I = 0; I < 100; ++I) ASSERT_EQ(Block[I], 0) << I;
  // Marks the last byte of the old block, to show below whether renewing keeps the contents.
  Block[99] = 7;
  GlobalBlockRenew(Block, 3000);
  ASSERT_NE(Block, nullptr);
  EXPECT_EQ(GlobalBlockSize(Block), 3000u);
  // Renewing hands back a zeroed block and drops the old data: the 7 is gone. Callers must copy
  // what they still need beforehand.
  EXPECT_EQ(Block[99], 0);
  GlobalBlockFree(Block);
  // The pointer is passed by reference and cleared, which makes the second call below harmless.
  EXPECT_EQ(Block, nullptr);
  GlobalBlockFree(Block);  // nil does nothing
  EXPECT_EQ(GlobalBlockSize(nullptr), 0u);
}

class MMUtilsFolders : public testing::Test {
 protected:
  void SetUp() override {
    Root = fs::temp_directory_path() /
           ("mmutils-dirs-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Root);
    fs::create_directories(Root);
  }
  void TearDown() override { fs::remove_all(Root); }
  // The stream is a temporary, closed at the end of the statement, so the text is in the file
  // before the next line looks at it.
  static void WriteFile(const fs::path& Name, const std::string& Text) { std::ofstream(Name) << Text; }
  fs::path Root;
};

TEST_F(MMUtilsFolders, CreateDirPathCreatesEveryLevel) {
  EXPECT_TRUE(CreateDirPath((Root / "a/b/c/").string()));
  EXPECT_TRUE(fs::is_directory(Root / "a/b/c"));
  // A doubled separator counts as one, and levels that exist already, here a and b, are no error.
  EXPECT_TRUE(CreateDirPath((Root / "a//b/d").string()));
  EXPECT_TRUE(fs::is_directory(Root / "a/b/d"));
  EXPECT_TRUE(CreateDirPath((Root / "a/b/c").string()));  // all there already

  WriteFile(Root / "file", "x");
  // A plain file stands where a folder is needed, so the path cannot be completed.
  EXPECT_FALSE(CreateDirPath((Root / "file/sub").string()));
  EXPECT_FALSE(CreateDirPath("relative/folder"));
  EXPECT_FALSE(CreateDirPath("/"));
  EXPECT_FALSE(CreateDirPath(""));
}

TEST_F(MMUtilsFolders, DeleteDirTreeRemovesTheTreeButNotWhatLinksPointTo) {
  fs::create_directories(Root / "tree/sub/deeper");
  fs::create_directories(Root / "outside");
  WriteFile(Root / "tree/a.wav", "12345");
  WriteFile(Root / "tree/.hidden", "h");
  WriteFile(Root / "tree/sub/deeper/b.wav", "b");
  WriteFile(Root / "outside/keep.wav", "keep");
  // Both links lead out of the tree, one to a folder and one to a file. Deletion has to remove the
  // links themselves; following the folder link would delete keep.wav.
  fs::create_directory_symlink(Root / "outside", Root / "tree/sub/link");
  fs::create_symlink(Root / "outside/keep.wav", Root / "tree/filelink");

  EXPECT_EQ(GetFileSizeByName((Root / "tree/a.wav").string()), 5);
  EXPECT_EQ(GetFileSizeByName((Root / "tree/none.wav").string()), -1);

  EXPECT_TRUE(DeleteDirTree((Root / "tree").string()));
  EXPECT_FALSE(fs::exists(Root / "tree"));
  EXPECT_TRUE(fs::exists(Root / "outside/keep.wav"));
  // A tree that is no longer there counts as failure, not as already done.
  EXPECT_FALSE(DeleteDirTree((Root / "tree").string()));
}

TEST_F(MMUtilsFolders, DiskSpace) {
  int64_t Free = -1, Total = -1;
  // The file x.wav does not exist; its folder is enough to find the disk.
  EXPECT_TRUE(GetDiskSpace((Root / "x.wav").string(), Free, Total));
  EXPECT_GT(Total, 0);
  EXPECT_GE(Total, Free);
  EXPECT_TRUE(EnoughDiskSpace((Root / "x.wav").string(), 0));
  EXPECT_FALSE(EnoughDiskSpace((Root / "x.wav").string(), std::numeric_limits<int64_t>::max()));

  EXPECT_FALSE(GetDiskSpace((Root / "missing/folder/x.wav").string(), Free, Total));
  // After a failure the outputs are still set, to 0 free of 1 in total, so a share computed from
  // them is 0 and does not divide by zero.
  EXPECT_EQ(Free, 0);
  EXPECT_EQ(Total, 1);
  EXPECT_FALSE(EnoughDiskSpace((Root / "missing/folder/x.wav").string(), 0));

  // Bound by name at start-up; the fallback reads the same file system.
  EXPECT_NE(GetDiskFreeSpaceExProc, &DiskFreeSpaceFallback);
  ULARGE_INTEGER Available{}, AllBytes{}, AllFree{};
  ASSERT_TRUE(DiskFreeSpaceFallback(Root.c_str(), &Available, &AllBytes, &AllFree));
  ULARGE_INTEGER BoundAvailable{}, BoundBytes{}, BoundFree{};
  ASSERT_TRUE(GetDiskFreeSpaceExProc(Root.c_str(), &BoundAvailable, &BoundBytes, &BoundFree));
  // Just the total sizes are compared, since other programs may change the free space between the
  // two calls.
  EXPECT_EQ(AllBytes.QuadPart, BoundBytes.QuadPart);
  EXPECT_FALSE(DiskFreeSpaceFallback((Root / "missing").c_str(), &Available, &AllBytes, &AllFree));
}

TEST(MMUtilsSystem, CommandLineSwitches) {
  struct Case {
    std::vector<std::string> Params;
    bool Found;
  };
  // A switch is one - or / followed by the whole name in either case, then the end or a colon. So
  // "-R:x" is found, while "-RR" is a longer name and "--R" has a second dash. "/CH:2" has another
  // name altogether.
  const Case Cases[] = {
      {{"-R"}, true},   {{"/r"}, true}, {{"-R:x"}, true}, {{"song.mp3", "/R:"}, true}, {{"R"}, false}, {{"-RR"}, false},
      {{"--R"}, false}, {{"-"}, false}, {{}, false},      {{"-X", "/CH:2"}, false},
  };
  for (const Case& C : Cases) {
    SetParams(C.Params);
    EXPECT_EQ(HasCmdLineSwitch("R"), C.Found) << (C.Params.empty() ? "" : C.Params.back());
  }
  SetParams({"/CH:2"});
  EXPECT_TRUE(HasCmdLineSwitch("ch"));
  // The parameters outlive the test, so they are emptied for whatever runs next.
  SetParams({});
}

TEST(MMUtilsSystem, LocaleAndVersionInformation) {
  const char* Saved = std::getenv("LC_ALL");
  // Copied at once, because the setenv calls below may invalidate the pointer from getenv.
  const std::string SavedValue = Saved ? Saved : "";
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  EXPECT_EQ(GetCountryCode(), "49");
  // The shell's language (high word) is the locale's, with code page 1252 (low word).
  EXPECT_EQ(GetShellLanguage(), 0x040704E4u);
  setenv("LC_ALL", "en_GB.UTF-8", 1);
  EXPECT_EQ(GetShellLanguage(), 0x080904E4u);
  setenv("LC_ALL", "C", 1);
  EXPECT_EQ(GetCountryCode(), "");
  // The C locale names no country, but the shell language falls back to US English, 0x0409.
  EXPECT_EQ(GetShellLanguage(), 0x040904E4u);
  // A variable that was not set before is removed, since setting it to an empty text would not be
  // the same state.
  if (Saved)
    setenv("LC_ALL", SavedValue.c_str(), 1);
  else
    unsetenv("LC_ALL");

  EXPECT_EQ(GetFileVersionStr("/nonexistent/program"), "");
}

}  // namespace

namespace {

TEST(MMUtilsBitmaps, SizePixelsAndTransparentColour) {
  TBitmap Bitmap;
  Bitmap.SetSize(4, 3);
  Bitmap.Canvas()->SetPixels(0, 2, clRed);   // bottom left
  Bitmap.Canvas()->SetPixels(3, 0, clBlue);  // top right
  int32_t Width = 0, Height = 0;
  GetBitmapSize(Bitmap.Handle(), Width, Height);
  EXPECT_EQ(Width, 4);
  EXPECT_EQ(Height, 3);
  // The transparent colour is read from the bottom left pixel, (0, 2) in this 4 by 3 bitmap.
  EXPECT_EQ(GetBitmapTransparentColor(Bitmap.Handle()), clRed);
  EXPECT_EQ(GetBitmapPixel(Bitmap.Handle(), TPoint{3, 0}), clBlue);
  // Points outside are limited into the bitmap.
  EXPECT_EQ(GetBitmapPixel(Bitmap.Handle(), TPoint{-5, 99}), clRed);
  // Each coordinate is limited on its own: x 99 becomes 3 and y -5 becomes 0, the blue corner.
  EXPECT_EQ(GetBitmapPixel(Bitmap.Handle(), TPoint{99, -5}), clBlue);
  EXPECT_EQ(GetBitmapPixel(Bitmap.Handle(), TPoint{1, 1}), clWhite);
}

}  // namespace
