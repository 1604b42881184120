// ImageMagick's identify reads every picture the generator wrote, at the size and depth
// the tables give: the skin list's entries (as each entry's image) and the LED fonts.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "SkinTestSupport.h"
#include "visual/MMBmpLst.h"

namespace {

namespace fs = std::filesystem;

// identify's width, height and bits per pixel of a BMP file.
std::string Identify(const fs::path& File) {
  // Standard error joins the pipe, so when identify fails its message ends up in the returned
  // string.
  const std::string Command = "identify -format '%w %h %z %r' '" + File.string() + "' 2>&1";
  std::string Out;
  if (FILE* P = popen(Command.c_str(), "r")) {
    char Buffer[256];
    while (fgets(Buffer, sizeof Buffer, P)) Out += Buffer;
    // A failed run returns text that can't equal any Expect string, so the caller's EXPECT_EQ
    // fails and prints the reason.
    if (pclose(P) != 0) return "failed: " + Out;
  }
  int W = 0, H = 0, Z = 0;
  char Class[32] = {};
  // If popen failed, Out is still empty, sscanf converts nothing and the result is "unreadable: ".
  if (std::sscanf(Out.c_str(), "%d %d %d %31s", &W, &H, &Z, Class) != 4) return "unreadable: " + Out;
  // %z is the depth of one channel for a true-colour picture but of the palette index otherwise:
  // DirectClass at 8 gives 24 bits, PseudoClass at 4 stays 4.
  const int Bits = std::string(Class) == "DirectClass" ? 3 * Z : Z;
  return std::to_string(W) + " x " + std::to_string(H) + ", " + std::to_string(Bits) + " bits";
}

// Must build its text exactly as the last line of Identify does, since the two are compared as
// strings.
std::string Expect(int32_t W, int32_t H, int32_t Bits) {
  return std::to_string(W) + " x " + std::to_string(H) + ", " + std::to_string(Bits) + " bits";
}

TEST(SkinPictures, IdentifyReadsEveryPictureAtItsSizeAndDepth) {
  skintest::TTempDir Dir;
  const fs::path Root(MM_SOURCE_ROOT);
  TObjectPtr<TMMBitmapList> List(new TMMBitmapList(nullptr));
  List->LoadFromFile((Root / "app/skins/Rudurerudo/controls.bml").string());
  for (const skintest::TEntry& E : skintest::ReadTable((Root / "app/skins/Rudurerudo/controls.txt").string())) {
    // The index in the name gives each table row a file of its own, and Dir removes them all when
    // the test ends.
    const fs::path File = Dir.Path / ("entry" + std::to_string(E.Index) + ".bmp");
    List->GetBitmap(E.Index)->SaveToFile(File.string());
    EXPECT_EQ(Identify(File), Expect(E.Width, E.Height, E.Bits)) << E.Name;
  }
  EXPECT_EQ(Identify(Root / "comps/resources/bitmaps/FONT_11X13.bmp"), Expect(693, 28, 4));
  EXPECT_EQ(Identify(Root / "comps/resources/bitmaps/FONT_16X20.bmp"), Expect(1008, 42, 4));
  EXPECT_EQ(Identify(Root / "comps/resources/bitmaps/FONT_11X13_BOLD.bmp"), Expect(694, 28, 4));
  EXPECT_EQ(Identify(Root / "comps/resources/bitmaps/BM_WHEEL.bmp"), Expect(32, 32, 24));
  for (const char* Name : {"MMSPINUPV", "MMSPINDOWNV"})
    EXPECT_EQ(Identify(Root / "comps/resources/bitmaps" / (std::string(Name) + ".bmp")), Expect(57, 13, 24)) << Name;
  for (const char* Name : {"MMSPINUPH", "MMSPINDOWNH"})
    EXPECT_EQ(Identify(Root / "comps/resources/bitmaps" / (std::string(Name) + ".bmp")), Expect(39, 19, 24)) << Name;
}

}  // namespace
