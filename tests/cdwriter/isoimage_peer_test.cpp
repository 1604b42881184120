// Data disc images read by Debian's tools: isoinfo, isovfy, xorriso and osirrox,
// pycdlib, udfinfo and 7z, geteltorito and bchunk. Every form of image, every name, size
// and date they list, and every file's bytes.
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "IsoTestSupport.h"
#include "base/Clock.h"
#include "rtl/Text.h"

namespace {

using namespace isotest;

// The ISO and Joliet names and sizes a tree should show, keyed by path.
std::map<std::string, uint64_t> Expected(const DirNode* Node, const std::string& Folder, bool Joliet, bool Omit,
                                         bool Decorated) {
  // Keys are full paths built from Folder, so the first call passes "" and a file at the root
  // becomes "/README.;1". Two files with the same path would collapse into one entry.
  std::map<std::string, uint64_t> Out;
  for (const DirEntry* E = Node->FirstEntry; E; E = E->Next) {
    std::string Name = Joliet ? E->Name() : std::string(E->ShortName);
    if (E->IsDirectory()) {
      // A folder adds no entry of its own, only the files below it. An empty folder therefore
      // leaves no trace in the result, and the comparisons built on it do not notice one that is
      // missing.
      auto Sub = Expected(E->Node, Folder + "/" + Name, Joliet, Omit, Decorated);
      Out.insert(Sub.begin(), Sub.end());
      continue;
    }
    // xorriso shows names without their version, and without the "." that came with it.
    if (Decorated || Omit) {
      // The dot must come before the version. "README" gives "README.;1" when decorated, "README."
      // when versions are omitted, and stays "README" when neither flag is set. Folder names never
      // get this far.
      if (Name.find('.') == std::string::npos) Name += ".";
      if (!Omit) Name += ";1";
    }
    Out[Folder + "/" + Name] = E->Size;
  }
  return Out;
}

// isoinfo -l: "Directory listing of /A/" then one line per entry, the name after "]  ".
std::map<std::string, uint64_t> IsoinfoFiles(const std::string& Listing, std::vector<std::string>* Lines = nullptr) {
  std::map<std::string, uint64_t> Out;
  std::istringstream In(Listing);
  std::string Line, Folder;
  while (std::getline(In, Line)) {
    if (Line.rfind("Directory listing of ", 0) == 0) {
      // 21 is the length of the heading's fixed text. The folder keeps its trailing slash, so the
      // name can be appended to it directly below.
      Folder = Line.substr(21);
      continue;
    }
    const size_t Bracket = Line.find("]  ");
    // Lines without the bracket are headings and blanks. Lines starting with 'd' are folders,
    // which Expected leaves out as well.
    if (Bracket == std::string::npos || Line[0] == 'd') continue;
    std::string Name = Line.substr(Bracket + 3);
    while (!Name.empty() && Name.back() == ' ') Name.pop_back();
    std::istringstream Fields(Line);
    std::string Skip, Size;
    // The size is the fifth field. The first four overwrite each other in Skip, and a size that is
    // not a number makes stoull throw, which fails the test.
    Fields >> Skip >> Skip >> Skip >> Skip >> Size;
    Out[Folder + Name] = std::stoull(Size);
    if (Lines) Lines->push_back(Line);
  }
  return Out;
}

// xorriso's lsdl: size in the fifth field, the path in quotes.
std::map<std::string, uint64_t> XorrisoFiles(const std::string& Listing) {
  std::map<std::string, uint64_t> Out;
  std::istringstream In(Listing);
  std::string Line;
  while (std::getline(In, Line)) {
    // Only regular files start with '-'. Folders and xorriso's other output are passed over, as in
    // Expected.
    if (Line.empty() || Line[0] != '-') continue;
    std::istringstream Fields(Line);
    std::string Skip, Size;
    Fields >> Skip >> Skip >> Skip >> Skip >> Size;
    const size_t Quote = Line.find('\'');
    // Cuts between the first and the last quote, so spaces in a path survive: for '/a b' with its
    // quotes at q and q + 5, four characters are taken from q + 1.
    Out[Line.substr(Quote + 1, Line.rfind('\'') - Quote - 1)] = std::stoull(Size);
  }
  return Out;
}

std::string Latin1(const std::map<std::string, uint64_t>& M, std::map<std::string, uint64_t>& Out) {
  // Converts the keys and keeps the sizes. The result goes to Out, which is added to and not
  // cleared, so callers pass an empty map.
  for (auto& [k, v] : M) Out[Utf8ToWin1252(k, '?')] = v;
  return {};
}

// Takes the image and a map file of tab-separated lines: hierarchy, path inside the image, source
// file. It prints one line per file with size, date and zone offset, which the date test matches
// by regular expression. The last line counts the files whose bytes differ, so "compared 0" means
// success. A tab inside a name would break the three-way split.
const char* PycdlibScript = R"(
import io, sys, pycdlib
iso = pycdlib.PyCdlib()
iso.open(sys.argv[1])
print('pathtable', iso.pvd.path_table_location_le, 'root', iso.pvd.root_dir_record.extent_location())
kinds = ['iso'] + (['joliet'] if iso.has_joliet() else [])
for kind in kinds:
    for path, dirs, files in iso.walk(**{kind + '_path': '/'}):
        for f in files:
            full = path.rstrip('/') + '/' + f
            rec = iso.get_record(**{kind + '_path': full})
            d = rec.date
            print(kind, rec.get_data_length(), d.years_since_1900, d.month, d.day_of_month, d.hour, d.minute, d.second,
                  d.gmtoffset, full)
bad = 0
for line in open(sys.argv[2], encoding='utf-8'):
    kind, inside, source = line.rstrip('\n').split('\t')
    out = io.BytesIO()
    iso.get_file_from_iso_fp(out, **{kind + '_path': inside})
    if out.getvalue() != open(source, 'rb').read():
        bad += 1
        print('different', kind, inside)
print('compared', bad)
)";

class IsoImagePeer : public TLayoutTest {
 protected:
  void SetUp() override {
    TLayoutTest::SetUp();
    WriteWholeFile(Path("readiso.py"), PycdlibScript);
  }
  // pycdlib's report of an image; the files of the tree compared by content.
  std::string Pycdlib(const std::string& Image, const DirTree& Tree, bool Joliet, bool Omit) {
    std::string Map;
    auto Decorated = [&](const std::string& Path) {
      // The dot is searched from the last slash on, because a dot in a folder name does not count:
      // "/a.b/README" becomes "/a.b/README.;1". The result must agree with what Expected builds
      // from the bare name.
      return Path + (Path.find('.', Path.rfind('/')) == std::string::npos ? "." : "") + (Omit ? "" : ";1");
    };
    for (const TFileName& F : Files(Tree)) {
      Map += "iso\t" + Decorated(F.Iso) + "\t" + F.Source + "\n";
      if (Joliet) Map += "joliet\t" + Decorated(F.Joliet) + "\t" + F.Source + "\n";
    }
    WriteWholeFile(Path("map.txt"), Map);
    int Code = 0;
    const std::string Out =
        Shell("/usr/bin/python3 '" + Path("readiso.py") + "' '" + Image + "' '" + Path("map.txt") + "' 2>&1", &Code);
    // Both checks are needed. A Python exception shows in the exit code, while a file with
    // different bytes still exits with 0 and shows only in the count.
    EXPECT_EQ(Code, 0) << Out;
    EXPECT_NE(Out.find("compared 0"), std::string::npos) << Out;
    return Out;
  }
};

TEST_F(IsoImagePeer, EveryFormReadByThePeers) {
  MakeSourceFolder(Path("src"), 0);
  MakeSourceFolder(Path("large"), 20 << 20);
  // A boot image of no emulation (eight 512-byte sectors at 0x1000) and a 1.44 MB diskette.
  WriteWholeFile(Path("boot.img"), Noise(4096, 7));
  WriteWholeFile(Path("floppy.img"), Noise(1474560, 8));
  struct TForm {
    const char* Name;
    uint8_t Mode;
    bool Joliet, Omit, KeepCase, Large;
    int Emulation;  // -1: not bootable
  } forms[] = {
      {"ISO only", 0, false, false, false, false, -1},
      {"ISO and Joliet, 20 MB", 0, true, false, false, true, -1},
      {"versions omitted", 0, true, true, false, false, -1},
      {"case kept", 0, false, false, true, false, -1},
      {"bootable without emulation", 0, true, false, false, false, 0},
      {"bootable 1.44 MB diskette", 0, false, false, false, false, 2},
      {"UDF bridge", 1, true, false, false, true, -1},
      {"UDF only", 2, false, false, false, false, -1},
  };
  for (const TForm& f : forms) {
    SCOPED_TRACE(f.Name);
    ISOParametersEx p = Parameters(f.Mode, f.Joliet);
    p.OmitVersions = f.Omit;
    p.KeepCase = f.KeepCase;
    // 0 is a bootable form too, the one without emulation, so the test is for negative values and
    // not for zero.
    if (f.Emulation >= 0) {
      p.Bootable = 1;
      p.BootEmulation = uint8_t(f.Emulation);
      SetText(p.BootImage, sizeof(p.BootImage), Path(f.Emulation ? "floppy.img" : "boot.img"));
      SetText(p.BootCatalogId, sizeof(p.BootCatalogId), "BRANNOCK BOOT");
      p.BootLoadSegment = 0x1000;
      p.BootSectorCount = 8;
    }
    const std::string image = Path("image.iso"), source = Path(f.Large ? "large" : "src");
    int32_t code = 0;
    auto tree = Image(source, p, image, &code);
    ASSERT_EQ(code, 1) << GetLastErrorText(code);
    // Taken from the file's real length, so the size stated in the descriptor is checked against
    // what was written.
    const uint64_t sectors = fs::file_size(image) / 2048;
    int exit = 0;
    if (f.Mode != 2) {
      // The descriptors.
      const std::string d = Shell("isoinfo -d -i '" + image + "' 2>&1");
      EXPECT_NE(d.find("Volume id: BRANNOCK"), std::string::npos) << d;
      EXPECT_NE(d.find("Volume size is: " + std::to_string(sectors)), std::string::npos) << d;
      // Compares two booleans: Joliet must be found when it was asked for and must be absent when
      // it was not.
      EXPECT_EQ(d.find("Joliet with UCS level 3 found") != std::string::npos, f.Joliet) << d;
      if (f.Emulation >= 0) {
        EXPECT_NE(d.find("ID 'BRANNOCK BOOT'"), std::string::npos) << d;
        EXPECT_NE(d.find("Key 55 AA"), std::string::npos) << d;
        EXPECT_TRUE(std::regex_search(d, std::regex("Boot media " + std::to_string(f.Emulation)))) << d;
        // Both bootable forms set segment 0x1000 and eight sectors, but the diskette form is
        // expected to record segment 0 and one sector instead.
        EXPECT_NE(d.find(f.Emulation ? "Load segment 0" : "Load segment 1000"), std::string::npos) << d;
        EXPECT_NE(d.find(f.Emulation ? "Nsect 1" : "Nsect 8"), std::string::npos) << d;
      }
      const std::string v = Shell("isovfy -i '" + image + "' 2>&1");
      EXPECT_NE(v.find("No errors found"), std::string::npos) << v;
      // Names and sizes of both hierarchies.
      EXPECT_EQ(IsoinfoFiles(Shell("isoinfo -l -i '" + image + "' 2>&1")),
                Expected(tree->Root, "", false, f.Omit, true));
      if (f.Joliet) {
        std::map<std::string, uint64_t> joliet;
        // isoinfo prints the Joliet names in ISO 8859-1 here, so the expected UTF-8 names are
        // converted before the maps are compared.
        Latin1(Expected(tree->Root, "", true, f.Omit, true), joliet);
        EXPECT_EQ(IsoinfoFiles(Shell("isoinfo -j iso8859-1 -l -J -i '" + image + "' 2>&1")), joliet);
      }
      // xorriso shows the Joliet tree where there is one, so the form's Joliet flag picks the
      // names to expect.
      EXPECT_EQ(XorrisoFiles(Shell("xorriso -indev '" + image + "' -find / -exec lsdl 2>/dev/null")),
                Expected(tree->Root, "", f.Joliet, f.Omit, false));
      // pycdlib looks for a UDF file set at the partition's start only, where the bridge
      // has the ISO structures: it reads the images without UDF.
      if (f.Mode == 0) Pycdlib(image, *tree, f.Joliet, f.Omit);
      if (f.Emulation >= 0) {
        const std::string et = Shell("xorriso -indev '" + image + "' -report_el_torito plain 2>&1");
        EXPECT_TRUE(
            std::regex_search(et, std::regex(f.Emulation ? "fd1.4 +0x0000 +0x00 +1 " : "none +0x1000 +0x00 +8 ")))
            << et;
        Shell("geteltorito -o '" + Path("boot.out") + "' '" + image + "' 2>&1", &exit);
        const std::string back = ReadWholeFile(Path("boot.out"));
        const std::string original = ReadWholeFile(Path(f.Emulation ? "floppy.img" : "boot.img"));
        // The extracted file may be longer than the boot image, so only the original's length is
        // compared.
        EXPECT_TRUE(back.size() >= original.size() && back.compare(0, original.size(), original) == 0);
      }
    }
    if (f.Mode != 0) {
      const std::string u = Shell("udfinfo '" + image + "' 2>&1");
      EXPECT_NE(u.find("udfrev=1.02"), std::string::npos) << u;
      EXPECT_NE(u.find("blocksize=2048"), std::string::npos) << u;
      EXPECT_NE(u.find("label=BRANNOCK"), std::string::npos) << u;
      EXPECT_NE(u.find("numfiles=" + std::to_string(tree->FileCount)), std::string::npos) << u;
      EXPECT_NE(u.find("numdirs=" + std::to_string(tree->DirCount)), std::string::npos) << u;
      const std::string l = Shell("7z l -tudf '" + image + "' 2>&1");
      // Drops the leading slash, which 7z does not list.
      for (const TFileName& file : Files(*tree))
        EXPECT_NE(l.find(file.Joliet.substr(1)), std::string::npos) << file.Joliet;
      // Every file back through UDF.
      fs::remove_all(Path("x"));
      // The folder is shared by all forms. Files left from an earlier one would show up in the
      // diff below.
      fs::create_directories(Path("x"));
      Shell("cd '" + Path("x") + "' && 7z x -tudf '" + image + "' 2>&1", &exit);
      EXPECT_EQ(exit, 0);
      // diff prints nothing when both trees hold the same names and bytes. Its error messages are
      // captured too, so a missing folder also fails here.
      EXPECT_EQ(Shell("diff -r '" + Path("x") + "' '" + source + "' 2>&1"), "");
    }
    // Of the forms above, only "ISO and Joliet, 20 MB" passes this condition.
    if (f.Mode == 0 && f.Joliet && !f.Omit && f.Emulation < 0) {
      // Every file back through Joliet and through ISO 9660.
      fs::remove_all(Path("x"));
      Shell("osirrox -indev '" + image + "' -extract / '" + Path("x") + "' 2>&1", &exit);
      EXPECT_EQ(exit, 0);
      EXPECT_EQ(Shell("diff -r '" + Path("x") + "' '" + source + "' 2>&1"), "");
      fs::remove_all(Path("x"));
      // Forces the plain ISO 9660 tree although Joliet is present. Its names differ from the
      // source's, so the files are paired through the tree's ISO paths instead of by diff.
      Shell("osirrox -read_fs ecma119 -indev '" + image + "' -extract / '" + Path("x") + "' 2>&1", &exit);
      for (const TFileName& file : Files(*tree))
        EXPECT_TRUE(ReadWholeFile(Path("x") + file.Iso) == ReadWholeFile(file.Source)) << file.Iso;
    }
  }
}

TEST_F(IsoImagePeer, DatesAndTheZone) {
  MakeSourceFolder(Path("src"), 0);
  // POSIX counts the offset westward, so -5:30 is east of Greenwich. ISO 9660 stores the zone in
  // quarter hours: 330 minutes / 15 = 22, the last number of each row below. tzset has to follow
  // before mktime is called.
  setenv("TZ", "<+0530>-5:30", 1);
  tzset();
  // The files' own times: README written at 2001-02-03 04:05:06 local time.
  struct tm t {};
  // Years count from 1900 and months from 0, so 101 and 1 mean February 2001.
  t.tm_year = 101;
  t.tm_mon = 1;
  t.tm_mday = 3;
  t.tm_hour = 4;
  t.tm_min = 5;
  t.tm_sec = 6;
  const time_t when = mktime(&t);
  fs::last_write_time(Path("src/README"),
                      fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(when)));
  TVirtualClock clock;
  clock.SetTimeOfDay(int64_t(1276603200) * 1000);  // 2010-06-15 12:00:00 UTC: 17:30 here
  struct {
    uint8_t Mode;
    std::string Readme;  // pycdlib's years, month, day, hour, minute, second, offset
  } rows[] = {{0, "101 2 3 4 5 6 22"}, {1, "110 6 15 17 30 0 22"}, {2, "103 4 5 6 7 8 22"}};
  for (const auto& r : rows) {
    ISOParametersEx p = Parameters(0, true);
    p.DateMode = r.Mode;
    // Set for every row, so modes 0 and 1 also show that they ignore it.
    p.FixedDate = Date(2003, 4, 5, 6, 7, 8);
    int32_t code = 0;
    auto tree = Image(Path("src"), p, Path("d.iso"), &code);
    ASSERT_EQ(code, 1);
    const std::string py = Pycdlib(Path("d.iso"), *tree, true, false);
    // 20 is README's size in bytes, which the script prints between the hierarchy and the date.
    EXPECT_TRUE(std::regex_search(py, std::regex("iso 20 " + r.Readme + " /README.;1"))) << int(r.Mode) << "\n" << py;
    EXPECT_TRUE(std::regex_search(py, std::regex("joliet 20 " + r.Readme + " /README.;1"))) << py;
    if (r.Mode == 2) {
      // Every record carries the fixed date, as isoinfo shows it.
      std::vector<std::string> lines;
      IsoinfoFiles(Shell("isoinfo -l -i '" + Path("d.iso") + "' 2>&1"), &lines);
      // An empty list would let the loop below pass without checking anything.
      ASSERT_FALSE(lines.empty());
      for (const std::string& line : lines) EXPECT_NE(line.find("Apr  5 2003"), std::string::npos) << line;
    }
  }
  // The variable belongs to the whole process, so tests that run later would otherwise inherit the
  // +05:30 zone.
  unsetenv("TZ");
  tzset();
}

TEST_F(IsoImagePeer, NamesAtTheirLimits) {
  // A Joliet folder name of 110 characters fits its record; 111 do not.
  WriteWholeFile(Path("n110/" + std::string(110, 'd') + "/f.txt"), "x");
  // A directory record has 33 bytes before the name, two bytes per Joliet character, padding to an
  // even length, and a length field of one byte. 110 characters need 33 + 220 + 1 = 254 bytes; 111
  // need 33 + 222 + 1 = 256, more than 255.
  int32_t code = 0;
  auto tree = Image(Path("n110"), Parameters(0, true), Path("n.iso"), &code);
  ASSERT_EQ(code, 1) << GetLastErrorText(code);
  const std::string j = Shell("isoinfo -l -J -i '" + Path("n.iso") + "' 2>&1");
  EXPECT_NE(j.find(std::string(110, 'd')), std::string::npos) << j;
  EXPECT_NE(Shell("xorriso -indev '" + Path("n.iso") + "' -find / -exec lsdl 2>/dev/null").find(std::string(110, 'd')),
            std::string::npos);
  // Names Windows never makes: Joliet gets "_" for what it forbids.
  WriteWholeFile(Path("odd/a;b*c?d:e\\f.txt"), "x");
  WriteWholeFile(Path("odd/tab\tname.txt"), "y");
  tree = Image(Path("odd"), Parameters(0, true), Path("o.iso"), &code);
  ASSERT_EQ(code, 1);
  const auto names = XorrisoFiles(Shell("xorriso -indev '" + Path("o.iso") + "' -find / -exec lsdl 2>/dev/null"));
  // Five forbidden characters, ; * ? : and the backslash, each become one "_". The tab in the
  // other name is replaced the same way.
  EXPECT_EQ(names.count("/a_b_c_d_e_f.txt"), 1u);
  EXPECT_EQ(names.count("/tab_name.txt"), 1u);
}

TEST_F(IsoImagePeer, RawSectorsBackThroughBchunk) {
  MakeSourceFolder(Path("src"), 0);
  // Fixed dates: the two generations give the same bytes.
  ISOParametersEx p = Parameters(0, true);
  p.DateMode = 2;
  p.FixedDate = Date(2003, 4, 5, 6, 7, 8);
  // These dates are set apart from the records' date. Left to the clock, they could differ between
  // the two runs and break the byte comparison at the end.
  p.UseCreation = p.UseModification = 1;
  p.Creation = p.Modification = p.FixedDate;
  int32_t code = 0;
  Image(Path("src"), p, Path("cooked.iso"), &code);
  ASSERT_EQ(code, 1);
  // The same tree in 2352-byte mode-1 sectors, and a cue sheet of one track for it.
  Image(Path("src"), p, Path("raw.bin"), &code, true);
  ASSERT_EQ(code, 1);
  // Each 2048-byte sector grows by 304 bytes of sync, header and error correction. Dividing first
  // loses nothing, because the image consists of whole sectors.
  EXPECT_EQ(fs::file_size(Path("raw.bin")), fs::file_size(Path("cooked.iso")) / 2048 * 2352);
  WriteWholeFile(Path("raw.cue"), "FILE \"raw.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
  int exit = 0;
  // Runs inside the test's folder because the cue sheet names raw.bin without a path. bchunk
  // appends the track number to "back", which gives back01.iso.
  const std::string out = Shell("cd '" + FFolder + "' && bchunk raw.bin raw.cue back 2>&1", &exit);
  ASSERT_EQ(exit, 0) << out;
  // Byte equality shows that the raw form adds only the sector framing and leaves the user data
  // unchanged.
  EXPECT_TRUE(ReadWholeFile(Path("back01.iso")) == ReadWholeFile(Path("cooked.iso")));
}

}  // namespace
