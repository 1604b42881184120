// Hostile and broken skins, made from the default skin's files: every bitmap-list file
// the program uses is checked when the skin is chosen, and a failing one keeps the
// default skin with one message; a file damaged after the check never leaves a list
// half replaced; only a damaged default skin ends the program.
#include <gtest/gtest.h>

#include <cstring>

#include "SkinsFixture.h"
#include "rtl/Classes.h"
#include "visual/MMBmpLst.h"

namespace {

using namespace skintest;

std::string LE32(int64_t V) {
  std::string S(4, '\0');
  for (int32_t I = 0; I < 4; ++I) S[size_t(I)] = char((uint64_t(V) >> (8 * I)) & 0xFF);
  return S;
}

// An uncompressed list of the given entries (each the bytes of a BMP file).
std::string PlainList(const std::vector<std::string>& Entries, int64_t Count = -2) {
  std::string S = "MBML" + LE32(Count == -2 ? int64_t(Entries.size()) : Count);
  for (const std::string& E : Entries) S += LE32(int64_t(E.size())) + E;
  return S;
}

// The headers of a 24-bit BMP of that size, without its pixels.
std::string BmpHeader(int32_t W, int32_t H) {
  std::string Info = LE32(40) + LE32(W) + LE32(H) + std::string("\x01\x00\x18\x00", 4) + LE32(0) + LE32(0) +
                     LE32(2835) + LE32(2835) + LE32(0) + LE32(0);
  return "BM" + LE32(14 + 40) + LE32(0) + LE32(14 + 40) + Info;
}

// The bytes of every entry, to compare lists.
std::vector<std::string> Pictures(TMMBitmapList* L) {
  std::vector<std::string> Out;
  for (int32_t I = 0; I < L->GetCount(); ++I) {
    TMemoryStream S;
    L->GetBitmap(I)->SaveToStream(&S);
    Out.emplace_back(static_cast<const char*>(S.Memory()), size_t(S.Size()));
  }
  return Out;
}

using HostileSkins = SkinsFolderTest;

TEST_F(HostileSkins, EveryBrokenListIsRefusedAndTheDefaultSkinKept) {
  const std::string Good = ReadWholeFile(Default() / "dialog.bml");
  std::vector<std::pair<std::string, std::string>> Cases = {
      {"0-byte file", ""},
      {"wrong tag", "MBMX" + Good.substr(4)},
      {"count 0", PlainList({})},
      {"count -1", PlainList({}, -1)},
      {"count 2^31-1", PlainList({}, 2147483647)},
      {"more entries than bytes", PlainList({BmpHeader(1, 1)}, 4000)},
      {"5000 entries", PlainList(std::vector<std::string>(5000, ""))},
      {"0 x 0 alone", PlainList({BmpHeader(0, 0)})},
      {"100000 x 100000", PlainList(std::vector<std::string>(10, BmpHeader(100000, 100000)))},
      {"too few entries", PlainList(std::vector<std::string>(9, ""))},
  };
  // Cut short at every offset of the header and the first entry, then by strides.
  for (size_t N = 0; N < Good.size(); N += N < 64 ? 1 : 509)
    Cases.push_back({"cut at " + std::to_string(N), Good.substr(0, N)});
  for (const auto& [Name, Bytes] : Cases) {
    const fs::path P = MakeSkin("Hostile");
    Write(P / "dialog.bml", Bytes);
    TObjectPtr<TMMBitmapList> Scratch(new TMMBitmapList(nullptr));
    EXPECT_THROW(ReadSkinListFile((P / "dialog.bml").string(), Scratch.get()), Exception) << Name;
    AppSettings.SelectedSkin = DefaultSkinName;
    Answers.Texts.clear();
    EXPECT_TRUE(LoadSkinScheme("Hostile", true)) << Name;
    EXPECT_EQ(AppSettings.SelectedSkin, DefaultSkinName) << Name;
    EXPECT_EQ(Answers.Texts, std::vector<std::string>{"Unable to load \"dialog.bml\" !"}) << Name;
  }
  // A folder in place of the file, and a file missing.
  const fs::path P = MakeSkin("Hostile");
  fs::remove(P / "dialog.bml");
  Answers.Texts.clear();
  EXPECT_TRUE(LoadSkinScheme("Hostile", false));
  EXPECT_EQ(AppSettings.SelectedSkin, DefaultSkinName);
  fs::create_directory(P / "dialog.bml");
  EXPECT_EQ(FailingSkinFile("Hostile"), "dialog.bml");
  EXPECT_TRUE(Answers.Texts.empty());
  // An unchanged copy is taken.
  MakeSkin("Copy");
  EXPECT_TRUE(LoadSkinScheme("Copy", true));
  EXPECT_EQ(AppSettings.SelectedSkin, "Copy");
  EXPECT_TRUE(Answers.Texts.empty());
}

TEST_F(HostileSkins, AFileDamagedAfterTheCheckLoadsTheDefaultsInPlace) {
  // A skin whose dialog list differs from the default's: its background is red.
  const fs::path P = MakeSkin("Red");
  {
    TObjectPtr<TMMBitmapList> L(new TMMBitmapList(nullptr));
    L->LoadFromFile((P / "dialog.bml").string());
    L->GetBitmap(0)->Canvas()->Brush()->SetColor(clRed);
    L->GetBitmap(0)->Canvas()->FillRect(TRect{0, 0, 300, 100});
    TMemoryStream S;
    L->SaveToStream(&S);
    Write(P / "dialog.bml", std::string(static_cast<const char*>(S.Memory()), size_t(S.Size())));
  }
  ASSERT_TRUE(LoadSkinScheme("Red", true));
  ASSERT_EQ(AppSettings.SelectedSkin, "Red");
  TObjectPtr<TMMBitmapList> List(new TMMBitmapList(nullptr));
  LoadSkinBitmapList(List.get(), "dialog.bml");
  EXPECT_EQ(List->GetBitmap(0)->Canvas()->Pixels(5, 50), clRed);
  std::vector<TBitmap*> Objects;
  for (int32_t I = 0; I < List->GetCount(); ++I) Objects.push_back(List->GetBitmap(I));
  // Damaged in its last entry: an in-place read straight from the file would have
  // replaced the first entries before failing.
  const std::string Bytes = ReadWholeFile(P / "dialog.bml");
  Write(P / "dialog.bml", Bytes.substr(0, Bytes.size() - 10));
  Answers.Texts.clear();
  LoadSkinBitmapList(List.get(), "dialog.bml");
  EXPECT_EQ(Answers.Texts, std::vector<std::string>{"Unable to load \"dialog.bml\" !"});
  TObjectPtr<TMMBitmapList> Defaults(new TMMBitmapList(nullptr));
  Defaults->LoadFromFile((Default() / "dialog.bml").string());
  EXPECT_TRUE(Pictures(List.get()) == Pictures(Defaults.get()));
  for (int32_t I = 0; I < List->GetCount(); ++I) EXPECT_EQ(List->GetBitmap(I), Objects[size_t(I)]) << I;
}

TEST_F(HostileSkins, ADamagedDefaultSkinEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Write(Default() / "dialog.bml", "MBML");
  EXPECT_EXIT(
      {
        TObjectPtr<TMMBitmapList> L(new TMMBitmapList(nullptr));
        LoadSkinBitmapList(L.get(), "dialog.bml");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(1), "Unable to load \"dialog.bml\" !");
}

}  // namespace
