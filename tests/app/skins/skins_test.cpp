// Skins and colour schemes: the colour parser, the scheme's version and defaults, which
// layouts a skin serves, the bitmap-112 shift, and the default skin the generator made.
#include <gtest/gtest.h>

#include "SkinsFixture.h"
#include "rtl/Classes.h"
#include "visual/MMBmpLst.h"
#include "win/SysInfo.h"

namespace {

using namespace skintest;

// Pins down how skin settings are read from text and applied to global state. The parser tests
// work on plain strings. The fixture tests write skin folders with a Colors.cfg and bitmap lists,
// load them by name, and then read the global colours, the selected skin and the collected
// messages. Those globals outlive a single load, so within a test the order of loads matters: a
// fallback or reset only shows because an earlier load changed something.
TEST(SkinColors, ParseRGBTable) {
  struct TCase {
    const char* Text;
    int R, G, B;
  };
  // A number that fits 32 bits is cut to its low byte: 300 gives 300 - 256 = 44 and -1 gives 255.
  // One that does not fit counts as 0: 99999999999 would have the low byte 255, yet red is 0.
  // Missing parts and text that is no number are 0 too, and a fourth part is ignored.
  const TCase Cases[] = {
      {"255, 128 ,0 ; comment", 255, 128, 0},
      {"10/20", 10, 20, 0},
      {"300,256,-1", 44, 0, 255},
      {"", 0, 0, 0},
      {"1\t2\r3", 1, 2, 3},
      {"1\n2,3", 1, 2, 3},
      {"1,2,3,4", 1, 2, 3},
      {"  7 ,  8  ,  9  ", 7, 8, 9},
      {"1,,3", 1, 0, 3},
      {"a,b,c", 0, 0, 0},
      {"99999999999,5,6", 0, 5, 6},
      {"-2147483648,2147483647,4294967296", 0, 255, 0},
      {"\x01\xff\xfe,3", 0, 3, 0},
      {";1,2,3", 0, 0, 0},
  };
  for (const TCase& C : Cases) {
    const TRGB V = ParseRGB(C.Text);
    EXPECT_EQ(V.R, C.R) << '"' << C.Text << '"';
    EXPECT_EQ(V.G, C.G) << '"' << C.Text << '"';
    EXPECT_EQ(V.B, C.B) << '"' << C.Text << '"';
    // Red sits in the lowest byte, so 255,128,0 packs to 0x0080FF.
    EXPECT_EQ(V.Color, TColor(C.R | C.G << 8 | C.B << 16)) << '"' << C.Text << '"';
  }
  // The text is cut at the semicolon before trimming. Control characters at the ends are trimmed
  // like blanks, while blanks inside stay.
  EXPECT_EQ(StripComment("  4 ;x"), "4");
  EXPECT_EQ(StripComment("\t\x01 a b \r\n"), "a b");
}

using SkinScheme = SkinsFolderTest;

TEST_F(SkinScheme, OnlyVersionFourIsTaken) {
  struct TCase {
    const char* Version;
    bool Valid;
  };
  const TCase Cases[] = {{"4", true},   {"4;x", true}, {" 4 ", true}, {"4 ; four", true}, {"4.0", false},
                         {"04", false}, {"", false},   {"5", false},  {"four", false},    {"4,0", false}};
  for (const TCase& C : Cases) {
    const fs::path P = MakeSkin("Other");
    // Each case sets BackColor as well, so a refused version must also show as the default
    // 41,41,66 instead of 1,2,3.
    Write(P / "Colors.cfg", std::string("[MainColors]\nBackColor=1,2,3\n[SkinVersion]\nVersion=") + C.Version + "\n");
    Answers.Texts.clear();
    // The result is true even for a refused version, because falling back to the default skin
    // counts as loaded. Only SelectedSkin tells which scheme is in use.
    EXPECT_TRUE(LoadSkinScheme("Other", true));
    EXPECT_EQ(AppSettings.SelectedSkin, C.Valid ? "Other" : DefaultSkinName) << C.Version;
    EXPECT_EQ(BackColor, C.Valid ? TColor(0x030201) : TColor(41 | 41 << 8 | 66 << 16)) << C.Version;
    EXPECT_EQ(Answers.Texts, C.Valid ? std::vector<std::string>{} : std::vector<std::string>{"Invalid Skin Version"})
        << C.Version;
  }
  // Asked not to report, the fallback is silent; a missing skin is always silent.
  Answers.Texts.clear();
  // "Other" still holds the last case of the table, version "4,0", so this load falls back.
  EXPECT_TRUE(LoadSkinScheme("Other", false));
  EXPECT_TRUE(LoadSkinScheme("Missing", true));
  EXPECT_EQ(AppSettings.SelectedSkin, DefaultSkinName);
  EXPECT_TRUE(Answers.Texts.empty());
}

TEST_F(SkinScheme, MissingKeysAreBlackAndTheDisabledColourFollowsTheHeader) {
  const fs::path P = MakeSkin("Sparse");
  // LabelColor stands in two sections with different values, which shows that keys are looked up
  // per section: empty in MainColors, 9,9,9 in Cutter.
  Write(P / "Colors.cfg",
        "[MainColors]\nListHeaderColor=10,20,30\nLabelColor=\nDisplayBold=1 ; bold\n"
        "[VisColors]\nVis3=\nVis4=1,2,3\n[Cutter]\nLabelColor=9,9,9\n[SkinVersion]\nVersion=4\n");
  ASSERT_TRUE(LoadSkinScheme("Sparse", false));
  EXPECT_EQ(AppSettings.SelectedSkin, "Sparse");
  EXPECT_EQ(ListHeaderColor, TColor(10 | 20 << 8 | 30 << 16));
  // The file has no entry for the disabled colour; it takes the header's 10,20,30 and not black.
  EXPECT_EQ(ListDisabledColor, ListHeaderColor);
  EXPECT_EQ(BackColor, 0);
  EXPECT_EQ(LabelColor, 0);  // empty: the default of a loaded scheme, black
  EXPECT_EQ(CutterLabelColor, TColor(0x090909));
  EXPECT_EQ(AboutLabelColor, 0);
  EXPECT_TRUE(DisplayBold);
  // An empty entry keeps its value; a missing one reads "0,0,0".
  EXPECT_EQ(VisColors[3].R, 206);
  EXPECT_EQ(VisColors[4].Color, 0x030201u);
  EXPECT_EQ(VisColors[5].Color, 0u);
  // The default skin's scheme gives the built-in colours, untouched.
  ASSERT_TRUE(LoadSkinScheme(DefaultSkinName, false));
  // The sparse scheme loaded above left black in variables such as BackColor, so this also proves
  // that loading the default skin writes the built-in values back.
  for (const TSkinColorKey& K : SkinColorKeys()) EXPECT_EQ(*K.Variable, K.BuiltIn) << K.Section << " " << K.Key;
  EXPECT_FALSE(DisplayBold);
  EXPECT_EQ(VisColors[2].Color, uint32_t(239 | 49 << 8 | 16 << 16));
}

TEST_F(SkinScheme, DamagedSchemesGiveTheDefaults) {
  const fs::path P = MakeSkin("Damaged");
  // The first text begins with a zero byte, so its length of 27 is given explicitly; without it
  // the string would be empty.
  const std::string Cases[] = {
      std::string("\x00\x01\x02[SkinVersion]\nVersion=4\n", 27),
      "[SkinVersion]\nVersion=4\n[MainColors]\nBackColor=" + std::string(5000, '9') + "\n",
      "[MainColors\nBackColor=1,2,3\n",
      "",
  };
  for (const std::string& Text : Cases) {
    Write(P / "Colors.cfg", Text);
    EXPECT_TRUE(LoadSkinScheme("Damaged", false));
    // Either outcome is accepted, but the colour must fit the skin that was selected, with no
    // mixture of the two.
    if (AppSettings.SelectedSkin == "Damaged")
      EXPECT_EQ(BackColor, 0);  // the over-long number reads as 0
    else
      EXPECT_EQ(BackColor, TColor(41 | 41 << 8 | 66 << 16));
  }
  // 100 MB: refused by the profile reader, so the version is missing.
  {
    std::ofstream Out(P / "Colors.cfg", std::ios::binary | std::ios::trunc);
    Out << "[SkinVersion]\nVersion=4\n";
    // Seeking to the last byte and writing one gives the full size without writing the content
    // between. The version line at the start is valid, so only the size can cause the refusal.
    Out.seekp((100 << 20) - 1);
    Out.put('\n');
  }
  EXPECT_TRUE(LoadSkinScheme("Damaged", false));
  EXPECT_EQ(AppSettings.SelectedSkin, DefaultSkinName);
}

TEST_F(SkinScheme, LayoutsByScreenWidthAndSwitch) {
  // The headless screen is 1280 pixels wide.
  ASSERT_EQ(Screen->Width(), 1280);
  const fs::path Narrow = MakeSkin("Narrow");
  Write(Narrow / "main800.bml", "x");
  fs::remove(Narrow / "main1024.bml");  // the default skin it copies has one
  const fs::path Wide = MakeSkin("Wide");
  for (const char* F : {"main800.bml", "main1024.bml", "main1600.bml"}) Write(Wide / F, "x");
  const fs::path Old = MakeSkin("Old");
  Write(Old / "main800.bml", "x");
  // The layout file is there, so only the version 3 makes this skin unusable.
  Write(Old / "Colors.cfg", "[SkinVersion]\nVersion=3\n");
  EXPECT_TRUE(IsSkinUsable(800, "Narrow"));
  EXPECT_FALSE(IsSkinUsable(1024, "Narrow"));
  EXPECT_TRUE(IsSkinUsable(1024, "Wide"));
  EXPECT_FALSE(IsSkinUsable(1600, "Wide"));  // wider than the screen
  EXPECT_FALSE(IsSkinUsable(800, "Old"));
  EXPECT_FALSE(IsSkinUsable(800, "Missing"));
  fs::remove(Wide / "Colors.cfg");
  EXPECT_FALSE(IsSkinUsable(800, "Wide"));
  Write(Wide / "Colors.cfg", "[SkinVersion]\nVersion=4\n");
  // With the switch, given with a slash or a dash, only the 800 layout is served. Clearing the
  // parameters brings 1024 back, so the answer is not kept between calls.
  SetParams({"/8"});
  EXPECT_TRUE(IsSkinUsable(800, "Wide"));
  EXPECT_FALSE(IsSkinUsable(1024, "Wide"));
  SetParams({"-8"});
  EXPECT_FALSE(IsSkinUsable(1024, "Wide"));
  SetParams({});
  EXPECT_TRUE(IsSkinUsable(1024, "Wide"));
}

// A list of N plain entries; entry 112 (when there) has a column per x: red x.
std::string ListBytes(int32_t N) {
  TObjectPtr<TMMBitmapList> L(new TMMBitmapList(nullptr));
  for (int32_t I = 0; I < N; ++I) {
    TBitmap B;
    B.SetPixelFormat(pf24bit);
    B.SetSize(8, 2);
    // Columns of entry 112 get the reds 0, 10, up to 70, so a pixel's colour names the column it
    // came from.
    for (int32_t X = 0; X < 8; ++X)
      for (int32_t Y = 0; Y < 2; ++Y) B.Canvas()->SetPixels(X, Y, I == 112 ? TColor(X * 10) : TColor(I));
    L->Add(&B);
  }
  TMemoryStream S;
  L->SaveToStream(&S);
  // The size is passed along because binary data may contain zero bytes.
  return std::string(static_cast<const char*>(S.Memory()), size_t(S.Size()));
}

TEST_F(SkinScheme, Bitmap112OfTheMainLayoutsIsShifted) {
  struct TCase {
    const char* Name;
    int32_t Shift;
  };
  // The mixed-case name shows that the layout is recognised without regard to case.
  const TCase Cases[] = {{"Main800.BML", 1}, {"main1024.bml", 2}, {"other.bml", 0}};
  for (const TCase& C : Cases) {
    Write(Default() / C.Name, ListBytes(120));
    TObjectPtr<TMMBitmapList> L(new TMMBitmapList(nullptr));
    LoadSkinBitmapList(L.get(), C.Name);
    ASSERT_EQ(L->GetCount(), 120) << C.Name;
    TBitmap* B = L->GetBitmap(112);
    // With a shift of 2, column 5 must show the former column 7, red 70. Columns 6 and 7 have no
    // source column and are not checked.
    for (int32_t X = 0; X + C.Shift < 8; ++X)
      EXPECT_EQ(B->Canvas()->Pixels(X, 1), TColor((X + C.Shift) * 10)) << C.Name << " x " << X;
    // The neighbouring entry must stay as it was.
    EXPECT_EQ(L->GetBitmap(111)->Canvas()->Pixels(0, 0), TColor(111)) << C.Name;
  }
  // A list of 112 entries or fewer is not changed.
  Write(Default() / "main800.bml", ListBytes(112));
  // With 112 entries the last index is 111, so there is nothing to shift even under a main
  // layout's name.
  TObjectPtr<TMMBitmapList> L(new TMMBitmapList(nullptr));
  LoadSkinBitmapList(L.get(), "main800.bml");
  EXPECT_EQ(L->GetBitmap(111)->Canvas()->Pixels(0, 0), TColor(111));
}

TEST_F(SkinScheme, TheDefaultSkinHasItsEntriesAndLoadsWithoutFallback) {
  for (const TSkinFileNeed& N : SkinFileNeeds) {
    SCOPED_TRACE(N.FileName);
    TObjectPtr<TMMBitmapList> L(new TMMBitmapList(nullptr));
    ASSERT_NO_THROW(ReadSkinListFile((Default() / N.FileName).string(), L.get()));
    // A list may hold more entries than the program needs, but not fewer.
    EXPECT_GE(L->GetCount(), N.Entries);
    const std::vector<TEntry> Table = ReadTable((Default() / N.FileName).replace_extension(".txt").string());
    // The text table beside each list must describe it completely, one row per bitmap, before the
    // sizes are compared by index.
    ASSERT_EQ(int32_t(Table.size()), L->GetCount());
    for (const TEntry& E : Table) {
      EXPECT_EQ(L->GetBitmap(E.Index)->Width(), E.Width) << E.Name;
      EXPECT_EQ(L->GetBitmap(E.Index)->Height(), E.Height) << E.Name;
    }
  }
  TObjectPtr<TMMBitmapList> Dialog(new TMMBitmapList(nullptr));
  LoadSkinBitmapList(Dialog.get(), "dialog.bml");
  EXPECT_EQ(Dialog->GetBitmap(0)->Width(), 300);
  EXPECT_EQ(Dialog->GetBitmap(8)->Width(), 27);
  EXPECT_EQ(Dialog->GetBitmap(9)->Height(), 22);
  EXPECT_TRUE(LoadSkinScheme(DefaultSkinName, true));
  // Reporting was switched on for the load, so an empty list of messages means that no fallback
  // was reported.
  EXPECT_TRUE(Answers.Texts.empty());
  EXPECT_EQ(FailingSkinFile(DefaultSkinName), "");
}

}  // namespace
