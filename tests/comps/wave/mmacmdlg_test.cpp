// The ACM format chooser on the stand-in: what it finds at creation, its enumerations
// and the flags they pass, suggestions, and the information box for an ACM that is too
// old or missing.
#include <gtest/gtest.h>

#include <cstring>

#include "headless/Headless.h"
#include "present/Present.h"
#include "wave/MMACM.h"
#include "wave/MMACMDlg.h"
#include "wave/MMADPCM.h"
#include "wave/MMPCMSup.h"
#include "win/Windows.h"

namespace {

// The cast is to a reference, so it throws std::bad_cast if another kind of presentation is
// installed.
mmpresent::THeadlessPresentation& Headless() {
  return dynamic_cast<mmpresent::THeadlessPresentation&>(mmpresent::Presentation());
}

// Records what the enumeration handlers receive. Continue is handed back through More after each
// item, so false stops the enumeration once one item is stored.
struct TCollector {
  std::vector<int32_t> Tags;
  std::vector<std::string> Texts;
  std::vector<std::vector<uint8_t>> Formats;
  bool Continue = true;
  void Codec(TObject*, int32_t Tag, const std::string& Text, bool& More) {
    Tags.push_back(Tag);
    Texts.push_back(Text);
    More = Continue;
  }
  void Format(TObject*, PWAVEFORMATEX F, const std::string& Text, bool& More) {
    const auto* B = reinterpret_cast<const uint8_t*>(F);
    // Copies the 18-byte header and the extra bytes behind it. For PCM, tag 1, cbSize carries no
    // meaning and is not read as a length.
    Formats.emplace_back(B, B + 18 + (F->wFormatTag == 1 ? 0 : F->cbSize));
    Texts.push_back(Text);
    More = Continue;
  }
};

TEST(ACMChooser, DescribesTheStandIn) {
  TMMACM Acm(nullptr);
  ASSERT_TRUE(Acm.ACMPresent());
  EXPECT_EQ(Acm.NumDrivers(), 5);
  EXPECT_EQ(Acm.NumCodecs(), 4);
  EXPECT_EQ(Acm.NumConverters(), 1);
  EXPECT_EQ(Acm.NumFilters(), 0);
  // The largest format is MS ADPCM: 18 header bytes, two 2-byte fields and seven 4-byte
  // coefficient pairs, 18 + 4 + 28 = 50.
  EXPECT_EQ(Acm.MaxFormatSize(), 50);
  EXPECT_EQ(Acm.Title(), "Select...");

  TCollector C;
  Acm.OnCodecEnum = TMMACMCodecEnum(&C, &TCollector::Codec);
  EXPECT_TRUE(Acm.EnumFormatTags());
  EXPECT_EQ(C.Tags, (std::vector<int32_t>{1, 2, 0x11, 0x55, 0x50}));
  EXPECT_EQ(C.Texts[3], "MPEG Layer-3");
  // A handler that does not ask for more ends the enumeration after the first tag.
  C = TCollector{};
  // Set after the reset above, which turns Continue back on. The handler stays valid because C is
  // assigned in place and keeps its address.
  C.Continue = false;
  EXPECT_TRUE(Acm.EnumFormatTags());
  EXPECT_EQ(C.Tags.size(), 1u);
}

// The MS ADPCM formats include the one the component set builds for 44100 Hz stereo;
// efConvert enumerates as efAll, efInput and efOutput add their flags.
TEST(ACMChooser, EnumeratesFormatsWithTheModesFlags) {
  TMMACM Acm(nullptr);
  TCollector C;
  Acm.OnFormatEnum = TMMACMFormatEnum(&C, &TCollector::Format);
  EXPECT_TRUE(Acm.EnumFormats(2));
  WAVEFORMATEX Cd{};
  PcmMakeFormat(&Cd, 16, 2, 44100);
  std::vector<uint8_t> Built(sizeof(TMsAdpcmWaveFormat));
  ASSERT_TRUE(MsAdpcmBuildFormat(&Cd, reinterpret_cast<WAVEFORMATEX*>(Built.data()), 0, 0, 0));
  // Compares whole byte vectors, so the extra bytes and their length have to match too, not just
  // the header.
  EXPECT_NE(std::find(C.Formats.begin(), C.Formats.end(), Built), C.Formats.end());
  const auto All = C.Formats;

  // Flags and Real are static because the lambda must capture nothing to convert to a plain
  // function pointer. Real is taken after the enumeration above, when the variable is already
  // bound.
  static DWORD Flags = 0;
  static TacmFormatEnumA Real = acmFormatEnumA;
  acmFormatEnumA = [](HACMDRIVER Had, LPACMFORMATDETAILSA Details, ACMFORMATENUMCBA Callback, DWORD_PTR Instance,
                      DWORD Enum) -> MMRESULT {
    Flags = Enum;
    return Real(Had, Details, Callback, Instance, Enum);
  };
  const struct {
    TMMACMEnumFormats Mode;
    // All modes share 0x10000; efInput adds 0x800000 and efOutput adds 0x1000000.
    DWORD Flags;
  } Modes[] = {{efAll, 0x10000}, {efConvert, 0x10000}, {efInput, 0x810000}, {efOutput, 0x1010000}};
  for (const auto& M : Modes) {
    // Without a fresh collector the formats of the modes would pile up and no longer equal All.
    C = TCollector{};
    Acm.SetEnumFormats(M.Mode);
    EXPECT_TRUE(Acm.EnumFormats(2));
    EXPECT_EQ(Flags, M.Flags) << M.Mode;
    EXPECT_EQ(C.Formats, All) << M.Mode;
  }
  // The variable is global: left in place, the lambda would also serve the tests that run later.
  acmFormatEnumA = Real;
}

TEST(ACMChooser, SuggestionsAndTheirRefusal) {
  TMMACM Acm(nullptr);
  WAVEFORMATEX Cd{};
  PcmMakeFormat(&Cd, 16, 2, 44100);
  EXPECT_FALSE(Acm.SuggestFormat(nullptr, 0));
  WAVEFORMATEX Template{};
  Template.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
  Template.nChannels = 2;
  Template.nSamplesPerSec = 44100;
  Acm.SetFormat(&Template);
  // Only the fields named by these flags bind the suggestion, and they are the ones the template
  // fills in.
  const DWORD Fixed = ACM_FORMATSUGGESTF_WFORMATTAG | ACM_FORMATSUGGESTF_NCHANNELS | ACM_FORMATSUGGESTF_NSAMPLESPERSEC;
  EXPECT_TRUE(Acm.SuggestFormat(&Cd, Fixed));
  EXPECT_EQ(Acm.Format()->wFormatTag, WAVE_FORMAT_MPEGLAYER3);
  // The template's cbSize was 0, so the 12 extra bytes come from the suggestion.
  EXPECT_EQ(Acm.Format()->cbSize, 12);
  // Refused (another rate than the source's): a copy of the source, and still True.
  Template.nSamplesPerSec = 22050;
  // Set again because the successful suggestion has replaced the chooser's format.
  Acm.SetFormat(&Template);
  // True therefore does not prove that the requested tag or rate was met; a caller has to look at
  // Format.
  EXPECT_TRUE(Acm.SuggestFormat(&Cd, Fixed));
  // The first 16 bytes end just before cbSize, which is left out of the comparison.
  EXPECT_EQ(std::memcmp(Acm.Format(), &Cd, 16), 0);
}

// Three choosers are created but two boxes expected: one for the old library, one for the missing
// one, none after the reload. The failing enumerations add no box of their own.
TEST(ACMChooser, TooOldOrMissingIsReportedOnce) {
  // Drops boxes left by earlier tests, since the count below is exact.
  Headless().ClearMessageBoxes();
  LoadACMLibraryFrom("ACMV181STUB.DLL");
  {
    TMMACM Acm(nullptr);
    EXPECT_FALSE(Acm.ACMPresent());
    EXPECT_FALSE(Acm.EnumFormatTags());
    EXPECT_FALSE(Acm.EnumFormats(1));
  }
  LoadACMLibraryFrom("NOSUCHACM.DLL");
  { TMMACM Acm(nullptr); }
  // Also gives later tests a working ACM again.
  LoadACMLibrary();
  { TMMACM Acm(nullptr); }
  const auto Boxes = Headless().MessageBoxes();
  // Asserted, not just expected, because the lines below index both boxes.
  ASSERT_EQ(Boxes.size(), 2u);
  // The text's 1.81 comes from the library's 0x01510000: upper byte 1, next byte 0x51, which is
  // 81.
  EXPECT_EQ(Boxes[0].Text,
            "This application requires Version 2.00 or greater of the Audio Compression Manager (ACM). The version "
            "installed on this system is Version 1.81. Most features of this application will not be available.");
  EXPECT_EQ(Boxes[0].Type, MB_OK | MB_ICONINFORMATION);
  EXPECT_EQ(Boxes[1].Text,
            "The Audio Compression Manager (ACM) is not installed on this system. Most features of this application "
            "will not be available.");
  EXPECT_EQ(Boxes[1].Type, MB_OK | MB_ICONINFORMATION);
}

}  // namespace
