// The skin generator and what it wrote: run again it writes the committed files byte for
// byte, and the skin beside the test programs loads with the entries its table lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "SkinTestSupport.h"
#include "visual/MMBmpLst.h"
#include "visual/MMBmpUtl.h"
#include "win/Library.h"

namespace {

namespace fs = std::filesystem;

// The generator gets the source root to read and an empty temporary folder to write into, so the
// committed files stay untouched and each file found afterwards comes from this run.
TEST(SkinGenerator, RunAgainItWritesTheCommittedFilesByteForByte) {
  skintest::TTempDir Out;
  const std::string Command = std::string(MM_SKINGEN) + " '" + MM_SOURCE_ROOT + "' '" + Out.Path.string() + "'";
  // Asserted, because after a failed run the comparisons below would only report missing or
  // partial output.
  ASSERT_EQ(std::system(Command.c_str()), 0) << Command;
  // Paths are kept relative to the output folder, so one name can be checked against Expected and
  // then joined to both roots. Being a set, it doesn't depend on the order in which the directory
  // is walked.
  std::set<std::string> Written;
  for (const auto& F : fs::recursive_directory_iterator(Out.Path))
    if (F.is_regular_file()) Written.insert(fs::relative(F.path(), Out.Path).string());
  // clang-format off
  const std::set<std::string> Expected = {
      "app/skins/Rudurerudo/controls.bml",        "app/skins/Rudurerudo/controls.txt",
      "app/skins/Rudurerudo/dialog.bml",          "app/skins/Rudurerudo/dialog.txt",
      "app/skins/Rudurerudo/Player.bml",          "app/skins/Rudurerudo/Player.txt",
      "app/skins/Rudurerudo/main800.bml",         "app/skins/Rudurerudo/main800.txt",
      "app/skins/Rudurerudo/main1024.bml",        "app/skins/Rudurerudo/main1024.txt",
      "app/skins/Rudurerudo/Colors.cfg",
      "app/skins/Rudurerudo/open.bml",            "app/skins/Rudurerudo/open.txt",
      "app/skins/Rudurerudo/folder.bml",          "app/skins/Rudurerudo/folder.txt",
      "app/skins/Rudurerudo/preset.bml",          "app/skins/Rudurerudo/preset.txt",
      "app/skins/Rudurerudo/loop.bml",            "app/skins/Rudurerudo/loop.txt",
      "app/skins/Rudurerudo/sampler.bml",         "app/skins/Rudurerudo/sampler.txt",
      "app/skins/Rudurerudo/Info.bml",            "app/skins/Rudurerudo/Info.txt",
      "app/skins/Rudurerudo/BPMCount.bml",        "app/skins/Rudurerudo/BPMCount.txt",
      "app/skins/Rudurerudo/about.bml",           "app/skins/Rudurerudo/about.txt",
      "app/skins/Rudurerudo/cdcopy.bml",          "app/skins/Rudurerudo/cdcopy.txt",
      "app/skins/Rudurerudo/cutter.bml",          "app/skins/Rudurerudo/cutter.txt",
      "comps/resources/bitmaps/FONT_11X13.bmp",   "comps/resources/bitmaps/FONT_16X20.bmp",
      "comps/resources/bitmaps/FONT_11X13_BOLD.bmp", "comps/resources/bitmaps/BM_WHEEL.bmp",
      "comps/resources/bitmaps/MMSPINUPV.bmp",    "comps/resources/bitmaps/MMSPINDOWNV.bmp",
      "comps/resources/bitmaps/MMSPINUPH.bmp",    "comps/resources/bitmaps/MMSPINDOWNH.bmp",
      "comps/resources/bitmaps/BM_CLRBTNDOWN.bmp",
      "platform/resources/bitmaps/32738.bmp",     "platform/resources/bitmaps/OUTLINE_PLUS.bmp",
      "platform/resources/bitmaps/OUTLINE_MINUS.bmp", "platform/resources/bitmaps/OUTLINE_OPEN.bmp",
      "platform/resources/bitmaps/OUTLINE_CLOSED.bmp", "platform/resources/bitmaps/OUTLINE_LEAF.bmp"};
  // clang-format on
  EXPECT_EQ(Written, Expected);
  // Goes through what was written, not what was expected: the set comparison above doesn't stop
  // the test, so an unexpected file is compared here as well.
  for (const std::string& Name : Written) {
    const std::string Made = ReadWholeFile(Out.Path / Name), Kept = ReadWholeFile(fs::path(MM_SOURCE_ROOT) / Name);
    // Two empty strings would pass the equality check below, so emptiness is tested separately.
    EXPECT_FALSE(Made.empty()) << Name;
    // EXPECT_TRUE on the comparison keeps the binary contents out of the failure message, which
    // EXPECT_EQ would print.
    EXPECT_TRUE(Made == Kept) << Name << " differs from the committed file: run skingen <root> <root> and commit";
  }
}

TEST(SkinGenerator, TheSkinBesideTheProgramsLoadsWithTheEntriesOfItsTable) {
  // GetModuleFileName(nullptr) gives the path of the running test program, so this reads the skin
  // next to it and not the one in the source tree.
  const fs::path Skin = fs::path(GetModuleFileName(nullptr)).parent_path() / "SKINS/Rudurerudo";
  const std::vector<skintest::TEntry> Table = skintest::ReadTable((Skin / "controls.txt").string());
  // Asserted because the last loop indexes Table by position, up to 15, to name the entry in a
  // failure.
  ASSERT_EQ(Table.size(), 18u);
  TObjectPtr<TMMBitmapList> List(new TMMBitmapList(nullptr));
  List->LoadFromFile((Skin / "controls.bml").string());
  // Checked before any GetBitmap call, so that a short list stops the test here.
  ASSERT_EQ(List->GetCount(), 18);
  for (const skintest::TEntry& E : Table) {
    SCOPED_TRACE(E.Name);
    TBitmap* B = List->GetBitmap(E.Index);
    EXPECT_EQ(B->Width(), E.Width);
    EXPECT_EQ(B->Height(), E.Height);
    // Only a depth of 8 selects pf8bit; a row with any other depth is expected to load as pf24bit.
    EXPECT_EQ(B->PixelFormat(), E.Bits == 8 ? pf8bit : pf24bit);
  }
  // The pictures drawn over other pictures keep the transparent colour bottom left.
  for (int32_t I : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 15})
    EXPECT_EQ(GetBitmapTransparentColor(List->GetBitmap(I)->Handle()), TColor(0xFF00FF)) << Table[size_t(I)].Name;
}

}  // namespace
