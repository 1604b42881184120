// Directory trees from folders the tests build: 8.3 names, the path options, merges,
// sorting, the limits, links that lead back, and the exports' counts.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "BrannockTestSupport.h"
#include "LayoutFiles.h"
#include "layout/DirTree.h"
#include "win/Log.h"

namespace {

using namespace layoutfiles;

// "8.3 name|long name" of each entry of a node, in order.
std::vector<std::string> Names(const DirNode* Node) {
  std::vector<std::string> Out;
  for (const DirEntry* E = Node->FirstEntry; E; E = E->Next)
    Out.push_back(std::string(E->ShortName) + "|" + E->LongName);
  return Out;
}

std::map<std::string, std::string> LongToShort(const DirNode* Node) {
  std::map<std::string, std::string> Out;
  for (const DirEntry* E = Node->FirstEntry; E; E = E->Next) Out[E->Name()] = E->ShortName;
  return Out;
}

class DirTreeTest : public TLayoutTest {
 protected:
  void Touch(const std::string& Name, const std::string& Data = "x") { WriteWholeFile(Path(Name), Data); }
  std::unique_ptr<DirTree> Tree(TTreePath P, int32_t* Code = nullptr, std::string* Text = nullptr) {
    std::unique_ptr<DirTree> T;
    const std::string E = ErrorText([&] { T = CreateDirTree({P}); }, Code);
    if (Text) *Text = E;
    return T;
  }
  TTreePath Folder(const std::string& Name) {
    TTreePath P;
    P.Path = Path(Name);
    return P;
  }
};

TEST_F(DirTreeTest, ShortNamesAsWindowsWouldGiveThem) {
  for (int i = 1; i <= 10; ++i) Touch("n/LONGFILENAME" + std::to_string(i) + ".TXT");
  for (const char* name :
       {"readme.txt", "LONGNAME.TXT", "my file.txt", ".profile", "a+b.c", "m\xC3\xA4rz.txt", "a;b.txt"})
    Touch(std::string("n/") + name);
  const std::string longName(200, 'q');
  Touch("n/" + longName);
  TTreePath p = Folder("n");
  p.Hidden = true;
  auto t = Tree(p);
  ASSERT_TRUE(t);
  auto m = LongToShort(t->Root);
  // The listing is in name order: 1, 10, 2, ... 9, so the tenth name is LONGFILENAME9.
  EXPECT_EQ(m["LONGFILENAME1.TXT"], "LONGFI~1.TXT");
  EXPECT_EQ(m["LONGFILENAME10.TXT"], "LONGFI~2.TXT");
  EXPECT_EQ(m["LONGFILENAME9.TXT"], "LONGF~10.TXT");
  EXPECT_EQ(m["readme.txt"], "README.TXT");
  EXPECT_EQ(m["LONGNAME.TXT"], "LONGNAME.TXT");
  EXPECT_EQ(m["my file.txt"], "MYFILE~1.TXT");
  EXPECT_EQ(m[".profile"], "PROFIL~1");
  EXPECT_EQ(m["a+b.c"], "A_B~1.C");
  EXPECT_EQ(m["m\xC3\xA4rz.txt"], "M_RZ~1.TXT");
  EXPECT_EQ(m["a;b.txt"], "A_B~1.TXT");
  EXPECT_EQ(m[longName], "QQQQQQ~1");
  // The long name is kept where it differs, and the disk name opens the file.
  for (const DirEntry* e = t->Root->FirstEntry; e; e = e->Next) {
    EXPECT_EQ(e->LongName.empty(), std::string(e->ShortName) == "LONGNAME.TXT") << e->ShortName;
    EXPECT_TRUE(fs::exists(e->SourcePath())) << e->SourcePath();
  }
  // With long names off only the 8.3 names remain, and still the files open.
  p.LongNames = false;
  t = Tree(p);
  ASSERT_TRUE(t);
  for (const DirEntry* e = t->Root->FirstEntry; e; e = e->Next) {
    EXPECT_TRUE(e->LongName.empty());
    EXPECT_TRUE(fs::exists(e->SourcePath())) << e->SourcePath();
  }
  // Two names that differ only in case are two files here: the second gets an alias.
  Touch("c/A.TXT");
  Touch("c/a.txt");
  t = Tree(Folder("c"));
  ASSERT_TRUE(t);
  EXPECT_EQ(Names(t->Root), (std::vector<std::string>{"A.TXT|", "A~1.TXT|a.txt"}));
}

TEST_F(DirTreeTest, EveryCandidateTaken) {
  // ~1 to ~99999 taken: the base shrinks to one character; with every number taken the
  // name cannot be made (a folder holds at most 16000 entries, so this never happens).
  auto upTo = [](int Last) {
    return [Last](const std::string& Name) {
      const size_t tilde = Name.find('~');
      return tilde != std::string::npos && std::atoi(Name.c_str() + tilde + 1) <= Last;
    };
  };
  EXPECT_EQ(MakeShortNameWith("LONGFILENAME.TXT", upTo(99999)), "L~100000.TXT");
  int32_t code = 0;
  ErrorText([&] { MakeShortNameWith("LONGFILENAME.TXT", [](const std::string&) { return true; }); }, &code);
  EXPECT_EQ(code, -124);
}

TEST_F(DirTreeTest, PathsAndTheirOptions) {
  Touch("src/a.wav");
  Touch("src/b.WAV");
  Touch("src/c.txt");
  Touch("src/.dot");
  Touch("src/sub/d.txt");
  Touch("src/sub/.hidden/e.txt");
  auto top = [](const DirTree& T) {
    std::vector<std::string> n;
    for (const DirEntry* e = T.Root->FirstEntry; e; e = e->Next) n.push_back(e->Name());
    return n;
  };
  const std::vector<std::string> all = {"a.wav", "b.WAV", "c.txt", "sub"};
  struct {
    const char* Name;
    std::string Path;
    std::vector<std::string> Expected;
  } rows[] = {{"a path ending in a slash", Path("src/"), all},
              {"a folder without one", Path("src"), all},
              {"a pattern, its case ignored", Path("src/*.WAV"), {"a.wav", "b.WAV"}},
              {"a Windows path", Path("src") + "\\", all}};
  for (const auto& r : rows) {
    TTreePath p;
    p.Path = r.Path;
    auto t = Tree(p);
    ASSERT_TRUE(t) << r.Name;
    EXPECT_EQ(top(*t), r.Expected) << r.Name;
  }
  int32_t code = 0;
  std::string text;
  EXPECT_FALSE(Tree(Folder("missing"), &code, &text));
  EXPECT_EQ(text, "Pathname \"" + Path("missing") + "\" is invalid or does not exist");

  // Hidden entries only when asked; archive-only takes every file (there is no archive bit).
  TTreePath p = Folder("src");
  p.Hidden = true;
  p.ArchiveOnly = true;
  auto t = Tree(p);
  ASSERT_TRUE(t);
  EXPECT_EQ(top(*t), (std::vector<std::string>{".dot", "a.wav", "b.WAV", "c.txt", "sub"}));
  ASSERT_NE(t->Root->FirstChild, nullptr);
  EXPECT_EQ(Names(t->Root->FirstChild).size(), 2u);  // d.txt and .hidden
  EXPECT_EQ(t->DirCount, 3);
  p.Subfolders = false;
  t = Tree(p);
  EXPECT_EQ(top(*t).size(), 4u);

  // A target folder made up below the root; the full path kept from the disk's records.
  p = Folder("src/c.txt");
  p.TargetFolder = " a\\b ";
  t = Tree(p);
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->Root->FirstChild && t->Root->FirstChild->FirstChild);
  EXPECT_EQ(std::string(t->Root->FirstChild->ShortName), "A");
  EXPECT_EQ(t->Root->FirstChild->LongName, "a");
  EXPECT_EQ(Names(t->Root->FirstChild->FirstChild), (std::vector<std::string>{"C.TXT|c.txt"}));
  EXPECT_EQ(t->Depth, 3);
  p = Folder("src/sub");
  p.KeepFullPath = true;
  t = Tree(p);
  ASSERT_TRUE(t);
  const DirNode* n = t->Root;
  std::vector<std::string> chain;
  while (n->FirstChild) {
    n = n->FirstChild;
    chain.push_back(n->LongName.empty() ? n->ShortName : n->LongName);
  }
  std::vector<std::string> expected;
  for (auto& part : fs::path(Path("src/sub")))
    if (part != "/") expected.push_back(part.string());
  EXPECT_EQ(chain, expected);
  EXPECT_EQ(Names(n), (std::vector<std::string>{"D.TXT|d.txt"}));
}

TEST_F(DirTreeTest, MergeModes) {
  // Three files in both trees: equal, newer on the other side, of another size.
  for (const char* f : {"equal", "newer", "size"}) {
    Touch(std::string("a/") + f, "1234");
    Touch(std::string("b/") + f, std::string(f) == "size" ? "12345" : "1234");
  }
  Touch("a/dir/old");
  Touch("b/dir/new");
  const auto past = fs::file_time_type::clock::now() - std::chrono::hours(48);
  for (const char* f : {"equal", "newer", "size", "dir"}) fs::last_write_time(Path(std::string("a/") + f), past);
  fs::last_write_time(Path("b/equal"), past);
  fs::last_write_time(Path("b/size"), past);
  struct {
    int Mode;
    bool ReplaceDirectories;
    std::vector<std::string> FromOther;  // entries whose size shows they came from b
    std::vector<std::string> DirEntries;
  } rows[] = {{0, false, {"SIZE"}, {"NEW", "OLD"}},
              {1, false, {"EQUAL", "NEWER", "SIZE"}, {"NEW", "OLD"}},
              {2, false, {}, {"NEW", "OLD"}},
              {0, true, {"SIZE"}, {"NEW"}}};
  for (const auto& r : rows) {
    auto t = Tree(Folder("a"));
    auto other = Tree(Folder("b"));
    ASSERT_TRUE(t && other);
    MergeDirTree(*t, *other, r.ReplaceDirectories, r.Mode);
    std::vector<std::string> fromOther;
    for (const DirEntry* e = t->Root->FirstEntry; e; e = e->Next)
      if (!e->IsDirectory() && e->SourceFolder && *e->SourceFolder == Path("b")) fromOther.push_back(e->ShortName);
    std::sort(fromOther.begin(), fromOther.end());
    // Mode 0 replaces the newer file too.
    std::vector<std::string> want = r.FromOther;
    if (r.Mode == 0) want.insert(want.begin(), "NEWER");
    EXPECT_EQ(fromOther, want) << r.Mode;
    ASSERT_NE(t->Root->FirstChild, nullptr);
    std::vector<std::string> inDir;
    for (const DirEntry* e = t->Root->FirstChild->FirstEntry; e; e = e->Next) inDir.push_back(e->ShortName);
    std::sort(inDir.begin(), inDir.end());
    EXPECT_EQ(inDir, r.DirEntries) << r.Mode << " " << r.ReplaceDirectories;
    EXPECT_EQ(t->FileCount, 3u + r.DirEntries.size());
    // The other tree is as it was.
    EXPECT_EQ(other->FileCount, 4u);
  }
}

TEST_F(DirTreeTest, SortOrders) {
  for (const char* f : {"a.txt", "A1.TXT", "A", "A.TXT", "B"}) Touch(std::string("s/") + f);
  Touch("s/Z/x");
  auto t = Tree(Folder("s"));
  ASSERT_TRUE(t);
  auto order = [&](TSortOptions o) {
    SortDirTree(*t, o);
    std::vector<std::string> n;
    for (const DirEntry* e = t->Root->FirstEntry; e; e = e->Next) n.push_back(e->Name());
    return n;
  };
  TSortOptions o;
  o.LongNames = true;
  // The last "." below every character, a prefix first, case counting.
  EXPECT_EQ(order(o), (std::vector<std::string>{"A", "A.TXT", "A1.TXT", "B", "Z", "a.txt"}));
  o.IgnoreCase = true;
  EXPECT_EQ(order(o), (std::vector<std::string>{"A", "A.TXT", "a.txt", "A1.TXT", "B", "Z"}));
  o.DirectoriesFirst = true;
  EXPECT_EQ(order(o), (std::vector<std::string>{"Z", "A", "A.TXT", "a.txt", "A1.TXT", "B"}));
}

TEST_F(DirTreeTest, Limits) {
  // 16001 files in one folder.
  fs::create_directories(Path("many"));
  for (int i = 0; i < 16001; ++i) std::ofstream(Path("many/f" + std::to_string(i)));
  int32_t code = 0;
  EXPECT_FALSE(Tree(Folder("many"), &code));
  EXPECT_EQ(code, -127);
  // 256 levels: a node's depth would not fit its byte.
  std::string deep = Path("deep");
  for (int i = 0; i < 255; ++i) deep += "/d";
  fs::create_directories(deep);
  EXPECT_FALSE(Tree(Folder("deep"), &code));
  EXPECT_EQ(code, -125);
  // A sparse file of 4 GiB, refused with its name, never read.
  Sparse(Path("big/huge.bin"), uint64_t(1) << 32);
  std::string text;
  EXPECT_FALSE(Tree(Folder("big"), &code, &text));
  EXPECT_EQ(code, -155);
  EXPECT_EQ(text, "Image files larger than 4 gigabytes are not supported!\n" + Path("big/huge.bin"));
}

TEST_F(DirTreeTest, LinksAndFoldersThatCannotBeRead) {
  Touch("l/a/file");
  fs::create_directory_symlink(Path("l"), Path("l/a/up"));
  fs::create_directory_symlink(Path("l/a"), Path("l/same"));
  std::vector<std::string> log;
  SetLogSink([&](const std::string& Line) { log.push_back(Line); });
  auto t = Tree(Folder("l"));
  SetLogSink({});
  ASSERT_TRUE(t);
  // The link to a folder above is left out (also when reached through the other link); a
  // link elsewhere is followed.
  EXPECT_EQ(t->DirCount, 3);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(log[0].find(Path("l/a/up")), std::string::npos);
  EXPECT_NE(log[1].find(Path("l/same/up")), std::string::npos);

  // A folder the user cannot list names itself (as root, the test drops its rights).
  Touch("r/ok");
  Touch("r/closed/x");
  chmod(FFolder.c_str(), 0755);
  chmod(Path("r").c_str(), 0755);
  chmod(Path("r/closed").c_str(), 0);
  const pid_t child = fork();
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    std::string text;
    int32_t code = 0;
    auto none = Tree(Folder("r"), &code, &text);
    _exit(!none && code == -126 && text == "Pathname \"" + Path("r/closed") + "\" is invalid or does not exist" ? 0
                                                                                                                : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  chmod(Path("r/closed").c_str(), 0755);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(DirTreeTest, ThroughTheExports) {
  TBrannock b;
  ASSERT_EQ(b.Missing, 0);
  Touch("one/file.txt", std::string(3000, 'x'));
  const std::string path = Path("one");
  DirTreePathRecord r{path.c_str(), nullptr, 0, 1, 1, 0, 0, 0};
  DirTree* t = b.DirTree_Create(&r, 1);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(b.DirTree_GetDirCount(t), 1);
  EXPECT_EQ(b.DirTree_GetMaxDirDepth(t), 1);
  EXPECT_EQ(b.DirTree_GetFileCount(t), 1u);
  EXPECT_EQ(b.DirTree_GetTotalFileSize(t), 4096u);
  EXPECT_EQ(b.DirTree_GetTotalDiscSpace(t), 4096u);
  DirNode* root = nullptr;
  EXPECT_EQ(b.DirTree_GetRootNode(t, &root), 1);
  EXPECT_NE(root, nullptr);
  // A second path joins the first; a bad one fails the whole create with its text.
  Touch("two/other.txt");
  const std::string two = Path("two");
  DirTreePathRecord both[2] = {r, {two.c_str(), "sub", 0, 1, 1, 0, 0, 0}};
  DirTree* merged = b.DirTree_Create(both, 2);
  ASSERT_NE(merged, nullptr);
  EXPECT_EQ(b.DirTree_GetFileCount(merged), 2u);
  EXPECT_EQ(b.DirTree_GetDirCount(merged), 2);
  b.DirTree_Free(merged);
  const std::string bad = Path("nowhere");
  DirTreePathRecord wrong[2] = {r, {bad.c_str(), nullptr, 0, 1, 1, 0, 0, 0}};
  EXPECT_EQ(b.DirTree_Create(wrong, 2), nullptr);
  EXPECT_EQ(std::string(b.CDR_GetLastError(-126)), "Pathname \"" + bad + "\" is invalid or does not exist");
  b.DirTree_Free(t);
}

// An entry handed back as the file record it came from, and the tree's dump: folders with
// their extents, files one level deeper, to a file or the error -109.
TEST_F(DirTreeTest, AnEntryAsAFileRecordAndTheDump) {
  Touch("d/Sub/lower.txt", "abc");
  Touch("d/UPPER.TXT", std::string(3000, 'u'));
  auto t = Tree(Folder("d"));
  ASSERT_TRUE(t);
  const DirEntry* lower = nullptr;
  for (const DirNode* n = t->Root->FirstChild; n; n = n->Next)
    for (const DirEntry* e = n->FirstEntry; e; e = e->Next)
      if (e->LongName == "lower.txt") lower = e;
  ASSERT_NE(lower, nullptr);
  const FileRecord r = EntryToRecord(*lower);
  EXPECT_EQ(r.LongName, "lower.txt");
  EXPECT_EQ(r.ShortName, lower->ShortName);
  EXPECT_EQ(r.Name, "lower.txt");
  EXPECT_EQ(r.SizeLow, 3u);
  EXPECT_EQ(r.Directory, 0);
  EXPECT_EQ(r.Hidden, 0);
  EXPECT_EQ(std::memcmp(&r.Written, &lower->Written, sizeof(DateTime)), 0);
  const std::string dump = Path("tree.txt");
  DumpDirTree(*t, dump);
  const std::string text = ReadWholeFile(dump);
  EXPECT_NE(text.find("\n  UPPER.TXT \"\" LBA=0 blkcnt=2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n  SUB \"Sub\" LBA=0 blkcnt=0 recnum=0\n    LOWER.TXT \"lower.txt\" LBA=0 blkcnt=1\n"),
            std::string::npos)
      << text;
  int32_t code = 0;
  ErrorText([&] { DumpDirTree(*t, Path("missing/tree.txt")); }, &code);
  EXPECT_EQ(code, -109);
}

}  // namespace
