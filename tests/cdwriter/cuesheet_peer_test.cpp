// Cue sheets read by libcue and cd-info the way the compiler reads them, and sheets
// written by cdrdao's toc2cue and cuetools' cueconvert compiled as libcue reads them.
#include <libcue.h>

#include <regex>
#include <sstream>

#include "LayoutFiles.h"
#include "layout/CueSheet.h"
#include "layout/TrackSource.h"

namespace {

using namespace layoutfiles;

// Where each index point lies in its file (blocks), with the generated gaps of each track.
struct TFilePoints {
  std::map<std::pair<int, int>, int64_t> Positions;  // (track, index) -> block in its file
  std::map<int, int64_t> Generated;                  // track -> generated pregap blocks
  std::map<int, int64_t> Postgaps;
  std::map<int, std::string> Files;
};

TFilePoints FilePoints(const CueSheet& S) {
  TFilePoints Out;
  const DiscInfo& D = *S.Layout->Disc;
  // Blocks of the files before each track's file, and the file of each track.
  std::map<int, int64_t> Before;
  int64_t Blocks = 0;
  for (int F = 0; F < S.FileCount; ++F) {
    const FILECB& File = S.Files[F];
    for (int K = 0; K < File.TrackCount; ++K) {
      Before[File.FirstTrack[K].TrackNumber] = Blocks;
      Out.Files[File.FirstTrack[K].TrackNumber] = File.Name;
    }
    const TrackInfo& Last = File.FirstTrack[File.TrackCount - 1];
    Blocks += (int64_t(File.DataLength) + Last.BlockSize - 1) / Last.BlockSize;
  }
  for (int K = 0; K < D.TrackCount; ++K) {
    const TrackInfo& T = D.Tracks[K];
    Out.Generated[T.TrackNumber] = T.FirstPartLength + T.Pregap;
    Out.Postgaps[T.TrackNumber] = T.Postgap;
  }
  int64_t Gaps = 0;
  int Track = 0;
  for (int I = 0; I + 1 < S.CuePointCount; ++I) {
    const CuePoint& P = S.Layout->CuePoints[I];
    if (P.Track != Track) {
      if (Track) Gaps += Out.Generated[Track] + Out.Postgaps[Track];
      Track = P.Track;
    }
    const int64_t Own = P.Index == 0 ? 0 : Out.Generated[Track];
    Out.Positions[{P.Track, P.Index}] = CuePointAddress(P) + 150 - Gaps - Own - Before[P.Track];
  }
  return Out;
}

// The compiled sheet against libcue's reading of the same text.
void SameAsLibcue(const CueSheet& S, const std::string& Text, const std::string& Name) {
  Cd* Cd = cue_parse_string(Text.c_str());
  ASSERT_NE(Cd, nullptr) << Name;
  const TFilePoints Ours = FilePoints(S);
  ASSERT_EQ(cd_get_ntrack(Cd), S.TrackCount) << Name;
  for (int K = 1; K <= cd_get_ntrack(Cd); ++K) {
    const Track* T = cd_get_track(Cd, K);
    const int Number = S.Layout->Disc->Tracks[K - 1].TrackNumber;
    EXPECT_EQ(fs::path(Ours.Files.at(Number)).filename(), fs::path(track_get_filename(T)).filename()) << Name;
    for (int Index = 0; Index < 100; ++Index) {
      const long Theirs = track_get_index(T, Index);
      if (Theirs < 0) continue;
      ASSERT_TRUE(Ours.Positions.count({Number, Index})) << Name << " track " << Number << " index " << Index;
      EXPECT_EQ(Ours.Positions.at({Number, Index}), Theirs) << Name << " track " << Number << " index " << Index;
    }
    // libcue counts an index 0 in the file as pregap, and PREGAP as not in the file.
    const int64_t Initial = K == 1 ? 150 : 0;
    if (track_get_index(T, 0) < 0) {
      EXPECT_EQ(Ours.Generated.at(Number) - Initial, std::max(track_get_zero_pre(T), 0L)) << Name << " " << Number;
    }
    EXPECT_EQ(Ours.Postgaps.at(Number), std::max(track_get_zero_post(T), 0L)) << Name << " " << Number;
    // Lengths where libcue knows them: to the next track's first point in the file.
    const long Length = track_get_length(T);
    if (Length >= 0 && K < cd_get_ntrack(Cd)) {
      const int64_t InFileIndex0 = track_get_index(T, 0) >= 0 ? track_get_index(T, 1) - track_get_index(T, 0) : 0;
      EXPECT_EQ(S.Layout->Disc->Tracks[K - 1].Length, uint32_t(Length + InFileIndex0)) << Name << " " << Number;
    }
  }
  cd_delete(Cd);
}

// A text libcue may not have.
std::string Text(const char* S) { return S ? S : "(none)"; }

// cd-info's track list: the file position of each track's index 1.
std::vector<int64_t> CdInfoStarts(const std::string& Cue) {
  std::vector<int64_t> Starts;
  const std::string Out = Shell("cd-info --no-header --no-device-info --no-cddb --cue-file '" + Cue + "' 2>&1");
  std::istringstream In(Out);
  std::string Line;
  std::smatch M;
  while (std::getline(In, Line))
    if (std::regex_search(Line, M, std::regex(R"(^\s*(\d+): \d\d:\d\d:\d\d\s+(\d+) (audio|data))")))
      Starts.push_back(std::stoll(M[2]));
  return Starts;
}

class CueSheetPeer : public TLayoutTest {
 protected:
  std::unique_ptr<CueSheet> Compile(const std::string& Path) {
    std::unique_ptr<CueSheet> S;
    const std::string E = ErrorText([&] { S = CompileCueSheetFile(Path, false); });
    EXPECT_TRUE(S) << Path << ": " << E << "\n" << ReadWholeFile(Path);
    return S;
  }
  void Sox(const std::string& Name, double Seconds) {
    int code = 0;
    const std::string out =
        Shell("sox -D -n -r 44100 -c 2 -b 16 '" + Path(Name) + "' synth " + std::to_string(Seconds) + " sine 440 2>&1",
              &code);
    ASSERT_EQ(code, 0) << out;
  }
};

TEST_F(CueSheetPeer, SheetsReadAsLibcueAndCdInfoReadThem) {
  Sparse(Path("mixed.bin"), 2000 * 2352);
  Sparse(Path("tagged.bin"), 3000 * 2352);
  Sox("a.wav", 6);
  Sox("b.wav", 4.5);
  Sox("c.wav", 7);
  const struct {
    const char* Name;
    std::string Cue;
    bool SingleFile;
  } sheets[] = {
      {"mixed.cue",
       "FILE \"mixed.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    PREGAP "
       "00:02:00\n"
       "    INDEX 01 00:10:00\n  TRACK 03 AUDIO\n    INDEX 00 00:20:00\n    INDEX 01 00:22:00\n",
       true},
      {"waves.cue",
       "FILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n    INDEX 02 00:03:00\n    POSTGAP 00:01:00\n"
       "FILE \"b.wav\" WAVE\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n"
       "FILE \"c.wav\" WAVE\n  TRACK 03 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:01:30\n    INDEX 02 00:04:00\n",
       false},
      {"tagged.cue",
       "REM GENRE Test\nCATALOG 0731452345678\nPERFORMER \"The Band\"\nTITLE \"The Disc\"\nFILE \"tagged.bin\" BINARY\n"
       "  TRACK 01 AUDIO\n    TITLE \"First\"\n    PERFORMER \"Singer\"\n    SONGWRITER \"Writer\"\n"
       "    ISRC USABC2400001\n    FLAGS DCP PRE\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    TITLE \"Second\"\n"
       "    INDEX 00 00:20:00\n    INDEX 01 00:21:00\n",
       true},
  };
  for (const auto& s : sheets) {
    WriteWholeFile(Path(s.Name), s.Cue);
    auto sheet = Compile(Path(s.Name));
    ASSERT_TRUE(sheet);
    SameAsLibcue(*sheet, s.Cue, s.Name);
    if (s.SingleFile) {
      // cd-info finds the image by the sheet's name.
      fs::copy_file(Path(fs::path(s.Name).stem().string() + ".bin"), Path("cdinfo.bin"),
                    fs::copy_options::overwrite_existing);
      WriteWholeFile(Path("cdinfo.cue"), s.Cue);
      const TFilePoints ours = FilePoints(*sheet);
      std::vector<int64_t> starts;
      for (int k = 0; k < sheet->TrackCount; ++k)
        starts.push_back(ours.Positions.at({sheet->Layout->Disc->Tracks[k].TrackNumber, 1}));
      EXPECT_EQ(CdInfoStarts(Path("cdinfo.cue")), starts) << s.Name;
    }
  }
  // The texts, catalog, ISRC and flags as libcue and cd-info read them (libcue's text
  // lookup shares its name with libcdio's, so the texts come from cd-info).
  auto sheet = Compile(Path("tagged.cue"));
  ASSERT_TRUE(sheet);
  const DiscInfo& d = *sheet->Layout->Disc;
  Cd* cd = cue_parse_string(sheets[2].Cue.c_str());
  EXPECT_EQ(std::string(d.Tracks[0].ISRC, 12), Text(track_get_isrc(cd_get_track(cd, 1))));
  cd_delete(cd);
  EXPECT_TRUE(d.Tracks[0].DCP && d.Tracks[0].PreEmphasis && !d.Tracks[0].FourChannel);
  EXPECT_TRUE(!d.Tracks[1].DCP && !d.Tracks[1].PreEmphasis);
  fs::copy_file(Path("tagged.bin"), Path("cdinfo.bin"), fs::copy_options::overwrite_existing);
  WriteWholeFile(Path("cdinfo.cue"), sheets[2].Cue);
  const std::string shown =
      Shell("cd-info --no-header --no-device-info --no-cddb --cue-file '" + Path("cdinfo.cue") + "' 2>&1");
  EXPECT_TRUE(std::regex_search(shown, std::regex(R"(  1: \S+\s+\d+ audio\s+false\s+yes\s+2\s+yes)"))) << shown;
  EXPECT_TRUE(std::regex_search(shown, std::regex(R"(  2: \S+\s+\d+ audio\s+false\s+no\s+2\s+no)"))) << shown;
  EXPECT_NE(shown.find("Media Catalog Number (MCN): " + std::string(d.Catalog, 13)), std::string::npos) << shown;
  const CDTextBuilder& b = *d.TextBuilder;
  const std::string texts = "CD-TEXT for Disc:\n\tTITLE: " + b.Entries[0].Texts[ctTitle] +
                            "\n\tPERFORMER: " + b.Entries[0].Texts[ctPerformer] +
                            "\nCD-TEXT for Track  1:\n\tTITLE: " + b.Entries[1].Texts[ctTitle] +
                            "\n\tPERFORMER: " + b.Entries[1].Texts[ctPerformer] +
                            "\n\tSONGWRITER: " + b.Entries[1].Texts[ctSongwriter] +
                            "\nCD-TEXT for Track  2:\n\tTITLE: " + b.Entries[2].Texts[ctTitle] + "\n";
  EXPECT_NE(shown.find(texts), std::string::npos) << texts << "\n" << shown;
}

TEST_F(CueSheetPeer, SheetsOfOtherTools) {
  Sparse(Path("disc.bin"), 3000 * 2352);
  Sox("one.wav", 10);
  Sox("two.wav", 12);
  const std::string toc =
      "CD_DA\nCATALOG \"0731452345678\"\nTRACK AUDIO\nISRC \"USABC2400001\"\nFILE \"disc.bin\" 0 00:10:00\n"
      "TRACK AUDIO\nCOPY\nFILE \"disc.bin\" 00:10:00 00:12:00\nSTART 00:02:00\nINDEX 00:05:00\n"
      "TRACK AUDIO\nPREGAP 00:02:00\nFILE \"disc.bin\" 00:22:00 00:10:00\n";
  const std::string waves =
      "CD_DA\nTRACK AUDIO\nFILE \"one.wav\" 0\nTRACK AUDIO\nPRE_EMPHASIS\nFILE \"two.wav\" 0\n"
      "START 00:01:00\nINDEX 00:04:00\n";
  WriteWholeFile(Path("a.toc"), toc);
  WriteWholeFile(Path("b.toc"), waves);
  int code = 0;
  for (const std::string command :
       {"toc2cue a.toc a.cue", "cueconvert -i toc -o cue a.toc c.cue", "cueconvert -i toc -o cue b.toc d.cue"}) {
    const std::string out = Shell("cd '" + FFolder + "' && " + command + " 2>&1", &code);
    ASSERT_EQ(code, 0) << command << "\n" << out;
  }
  // toc2cue takes one file only, and cueconvert names every file a WAVE: the raw image's
  // sheet is toc2cue's, the waves' cueconvert's.
  for (const char* name : {"a.cue", "d.cue"}) {
    auto sheet = Compile(Path(name));
    ASSERT_TRUE(sheet) << name;
    SameAsLibcue(*sheet, ReadWholeFile(Path(name)), name);
  }
  // The WAVE type cueconvert gives a raw file is refused as no WAVE.
  std::string text;
  WriteWholeFile(Path("s.cue"), ReadWholeFile(Path("c.cue")));
  text = ErrorText([&] { CompileCueSheetFile(Path("s.cue"), false); });
  EXPECT_NE(text.find("WAVE file is invalid or not CDROM compatible"), std::string::npos) << text;
}

}  // namespace
