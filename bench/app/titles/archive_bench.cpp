// The archive at its working size: 100 000 titles in 20 group files, list lines of
// realistic length, some with cue and fade tails, a fifth of the files in
// Windows-1252. Loading, three searches, sorting "ALL TRACKS" by every column and
// building the sorted tree; the searches and sorts beside SQLite doing the same on an
// in-memory table of the same fields, at its best: the statement prepared once, the
// index that serves the search (title and tempo indexed, an FTS5 trigram index for the
// artist's substring) and every matched row read into a list, as our search lists its
// lines. At the end, SQLite's processor time over ours per repetition, its min and
// median (above 1: ours is faster). Run by hand:
//   <build>/bin/archive_bench [--benchmark_filter=search]
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "PeerRatio.h"
#include "rtl/Text.h"
#include "titles/Archive.h"
#include "titles/Global.h"

namespace {

// Title i goes into group i % 20, which makes 5000 titles a file.
constexpr int Titles = 100000;
constexpr int Groups = 20;

struct TTitle {
  std::string Path, Artist, Title, Version, Album, Genre;
  float BPM;
  int32_t Length;
};

// The fixed seed gives the group files and the SQLite table the same titles, run after run. The
// values come from one stream, so adding, removing or moving an rng() call changes the titles
// after it and with them the number of matches.
std::vector<TTitle>& Catalogue() {
  static std::vector<TTitle> titles = [] {
    std::mt19937 rng(42);
    const char* words[] = {"NIGHT", "TRAIN", "LOVE", "DANCE", "HEART", "FIRE", "RAIN", "SUMMER", "DREAM", "CITY",
                           "GOLD",  "RIVER", "STAR", "ÄRGER", "GRÜN",  "MOON", "ROAD", "WILD",   "BLUE",  "LIGHT"};
    // The empty version stands twice, so about a third of the titles have none.
    const char* versions[] = {"", "", "RADIO EDIT", "EXTENDED MIX", "CLUB MIX", "ORIGINAL"};
    const char* genres[] = {"DANCE", "POP", "ROCK", "HOUSE", "TECHNO", "SOUL"};
    std::vector<TTitle> out;
    for (int i = 0; i < Titles; ++i) {
      TTitle t;
      // The search "*MOON 1*" needs MOON as second word (1 in 20) and a number starting with 1
      // (1111 of 3000), so about 1850 titles match.
      t.Artist = std::string(words[rng() % 20]) + " " + words[rng() % 20] + " " + std::to_string(rng() % 3000);
      t.Title = std::string(words[rng() % 20]) + " " + words[rng() % 20] + " " + words[rng() % 20];
      t.Version = versions[rng() % 6];
      t.Album = std::string(words[rng() % 20]) + " ALBUM " + std::to_string(rng() % 5000);
      t.Genre = genres[rng() % 6];
      // One title in ten has tempo 0; the others run from 80.0 to 169.9 in tenths. The search from
      // 120 to 130 takes 101 of these 900 steps, about 10 100 titles.
      t.BPM = rng() % 10 ? float(80 + rng() % 900 / 10.0) : 0;
      t.Length = int32_t(120000 + rng() % 400000);
      t.Path = "/home/dj/Music/" + t.Artist + "/" + t.Album + "/" + std::to_string(i) + " - " + t.Title + ".mp3";
      out.push_back(t);
    }
    return out;
  }();
  return titles;
}

// Builds the list line that goes both into the group file and into SQLite's line column, so the
// two sides hand back the same text. The tails depend on the index alone: I = 15 gets cue points
// and fades but no comment, I = 60 gets all three.
std::string LineOf(const TTitle& T, int I) {
  TAudioFileInfo info;
  info.FileName = T.Path;
  info.Artist = T.Artist;
  info.Title = T.Title;
  info.Version = T.Version;
  info.Album = T.Album;
  info.Year = std::to_string(1970 + I % 50);
  info.Genre = T.Genre;
  info.FileType = "MP3";
  info.BPM = T.BPM;
  info.Length = T.Length;
  info.Layer = 3;
  info.BitRate = 192;
  info.EntryID = I;
  info.Comment = I % 4 == 0 ? "RIPPED FROM THE ORIGINAL VINYL PRESSING" : "";
  if (I % 3 == 0) {
    info.CuePoints.Count = 3;
    info.CuePoints.Index = 1;
    info.CuePoints.Positions[0] = 1000;
    info.CuePoints.Positions[1] = 30000;
    info.CuePoints.Positions[2] = 90000;
  }
  if (I % 5 == 0) info.Fades = TMMFadeTimeRec{3000, 50, 950, 50, 950};
  return FileInfoToListLine(info);
}

// Writes the archive's files on the first call and returns the same path afterwards. What an
// earlier run left is removed first, so the byte count and the load see this catalogue alone. The
// path must keep its trailing slash, as file names are appended to it directly.
std::string Folder() {
  static std::string folder = [] {
    std::string dir = (std::filesystem::temp_directory_path() / "archive_bench/DATA/").string();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::string idx, gps = "[Groups]\r\nNumGroups=" + std::to_string(Groups) + "\r\n";
    auto& titles = Catalogue();
    for (int g = 0; g < Groups; ++g) {
      std::string name = "GROUP" + std::to_string(g);
      idx += name + "\r\n";
      // The keys count from 1 while the names count from 0: Group1=GROUP0.GRP.
      gps += "Group" + std::to_string(g + 1) + "=" + name + ".GRP\r\n";
      std::string text = "[" + name + "]\r\n";
      // The key is the title's index in the whole catalogue, not its place in the group: group 3
      // holds 3, 23, 43 and so on.
      for (int i = g; i < Titles; i += Groups) text += std::to_string(i) + "=" + LineOf(titles[size_t(i)], i) + "\r\n";
      if (g % 5 == 0) text = Utf8ToWin1252(text);  // a fifth of the files in the Windows form
      // The temporary stream closes at the end of the statement, so the file is complete before
      // anything reads it.
      std::ofstream(dir + name + ".GRP", std::ios::binary) << text;
    }
    std::ofstream(dir + "GROUPS.IDX", std::ios::binary) << idx;
    std::ofstream(dir + "GROUPS.GPS", std::ios::binary) << gps;
    return dir;
  }();
  return folder;
}

// The divisor of the load's growth figure. The registry folder lies beside DATA, not in it, and so
// is not counted.
int64_t FolderBytes() {
  int64_t total = 0;
  for (auto& e : std::filesystem::directory_iterator(Folder())) total += int64_t(e.file_size());
  return total;
}

// The VmRSS line gives kilobytes, hence the 1024; atoll skips the blanks after the six characters
// of the label. Returns 0 if the line isn't found.
int64_t ResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.compare(0, 6, "VmRSS:") == 0) return std::atoll(line.c_str() + 6) * 1024;
  return 0;
}

// The searches, sorts and tree builds share this one archive; the load benchmark makes its own. It
// is never deleted, so no teardown runs at exit.
TArchive& Loaded() {
  static TArchive* archive = [] {
    auto* a = new TArchive;
    a->LoadArchive(Folder(), false, false);
    return a;
  }();
  return *archive;
}

// Fills the table from the same catalogue in one transaction, which spares a commit per row. The
// indexes come after the rows, so each is built once over the full table, and the trigram index is
// filled by its 'rebuild' from the titles table. ANALYZE stands last so that its statistics cover
// the finished data and indexes.
sqlite3* Database() {
  static sqlite3* db = [] {
    sqlite3* d = nullptr;
    sqlite3_open(":memory:", &d);
    sqlite3_exec(d,
                 "CREATE TABLE titles(path TEXT, artist TEXT, title TEXT, version TEXT, album TEXT, year TEXT, "
                 "genre TEXT, bpm REAL, length INTEGER, track INTEGER, comment TEXT, type TEXT, line TEXT)",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(d, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(d, "INSERT INTO titles VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)", -1, &insert, nullptr);
    auto& titles = Catalogue();
    for (int i = 0; i < Titles; ++i) {
      const TTitle& t = titles[size_t(i)];
      std::string line = LineOf(t, i);
      std::string year = std::to_string(1970 + i % 50);
      // Parameters count from 1 and follow the column order of CREATE TABLE. SQLITE_TRANSIENT
      // makes SQLite copy the text, which line and year need, as they end with each pass.
      sqlite3_bind_text(insert, 1, t.Path.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 2, t.Artist.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 3, t.Title.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 4, t.Version.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 5, t.Album.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 6, year.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 7, t.Genre.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(insert, 8, t.BPM);
      sqlite3_bind_int(insert, 9, t.Length);
      // All rows have track -1, so the sort by track is decided by artist, title and version.
      sqlite3_bind_int(insert, 10, -1);
      sqlite3_bind_text(insert, 11, "", -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 12, "MP3", -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 13, line.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(insert);
      // Without the reset, binding the next row's values would fail.
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    // The indexes a user of the table makes for the searches by title (LIKE ignores case,
    // so the index does too) and by tempo.
    sqlite3_exec(d, "CREATE INDEX titles_title ON titles(title COLLATE NOCASE)", nullptr, nullptr, nullptr);
    sqlite3_exec(d, "CREATE INDEX titles_bpm ON titles(bpm)", nullptr, nullptr, nullptr);
    // A substring ("%MOON 1%") no B-tree serves: the trigram index answers LIKE on it.
    sqlite3_exec(d,
                 "CREATE VIRTUAL TABLE titles_artist USING fts5(artist, content='titles', content_rowid='rowid', "
                 "tokenize='trigram'); INSERT INTO titles_artist(titles_artist) VALUES('rebuild')",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(d, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_exec(d, "ANALYZE", nullptr, nullptr, nullptr);
    return d;
  }();
  return db;
}

// A statement prepared once; each run steps it through, every row's line copied into a
// list.
class TQuery {
 public:
  // If the SQL doesn't compile, the error is printed and the statement stays null: Run then
  // returns an empty list, which shows as "found" 0 in a search.
  explicit TQuery(const std::string& Sql) {
    if (sqlite3_prepare_v2(Database(), Sql.c_str(), -1, &FStatement, nullptr) != SQLITE_OK)
      std::fprintf(stderr, "%s: %s\n", Sql.c_str(), sqlite3_errmsg(Database()));
  }
  ~TQuery() { sqlite3_finalize(FStatement); }
  // Not copyable, because two owners would finalize the same statement.
  TQuery(const TQuery&) = delete;
  TQuery& operator=(const TQuery&) = delete;
  std::vector<std::string> Run() {
    std::vector<std::string> rows;
    // The query must select the line as its first column. SQLite's text pointer holds only until
    // the next step, so the row is copied at once, with its byte length asked for after the text.
    while (sqlite3_step(FStatement) == SQLITE_ROW)
      rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(FStatement, 0)),
                        size_t(sqlite3_column_bytes(FStatement, 0)));
    // Rewinds the statement, so that the next Run starts from the first row again.
    sqlite3_reset(FStatement);
    return rows;
  }

 private:
  sqlite3_stmt* FStatement = nullptr;
};

void BM_LoadArchive(benchmark::State& State) {
  // Writes the files, if they aren't there yet, before the memory is measured and the clock
  // starts.
  Folder();
  int64_t before = ResidentBytes();
  for (auto _ : State) {
    TArchive archive;
    archive.LoadArchive(Folder(), false, false);
    // Read while the archive is still alive: 2.0 means that resident memory has grown by twice the
    // size of the files. The base is taken once before the loop, and the last iteration's figure
    // is the one reported.
    State.counters["growth/files"] = double(ResidentBytes() - before) / double(FolderBytes());
    benchmark::DoNotOptimize(archive.GroupTree().ItemCount());
  }
}
BENCHMARK(BM_LoadArchive)->Name("load")->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(1);

// range(0): 0 title, 1 artist, 2 tempo.
void BM_Search(benchmark::State& State) {
  TArchive& archive = Loaded();
  // Has to be 0, 1 or 2; with another value found would stay null and the count below would
  // dereference it.
  int kind = int(State.range(0));
  for (auto _ : State) {
    std::unique_ptr<TStringList> found;
    // About 5000 matches, as one title in 20 begins with NIGHT.
    if (kind == 0) found = archive.SearchByMask(nullptr, "NIGHT*", ListLineTitle);
    if (kind == 1) found = archive.SearchByMask(nullptr, "*MOON 1*", ListLineArtist);
    if (kind == 2) found = archive.SearchByTempo(nullptr, 120, 130);
    State.counters["found"] = double(found->Count());
  }
}

void BM_SearchSqlite(benchmark::State& State) {
  // In the order of BM_Search's kinds, so that equal arguments ask the same question and the
  // "found" counters can be compared. The artist query gets row numbers from the trigram index and
  // fetches the lines from titles, since the index covers the artist alone.
  const char* queries[] = {
      "SELECT line FROM titles WHERE title LIKE 'NIGHT%'",
      "SELECT line FROM titles WHERE rowid IN (SELECT rowid FROM titles_artist WHERE artist LIKE '%MOON 1%')",
      "SELECT line FROM titles WHERE bpm BETWEEN 120 AND 130 AND bpm <> 0"};
  // Prepared outside the loop, so compiling the SQL isn't timed.
  TQuery query(queries[State.range(0)]);
  for (auto _ : State) State.counters["found"] = double(query.Run().size());
}

// Runs parallel to SqlOrder: '2' goes with title, '9' with genre, '`' with track, 'b' with the
// rounded tempo. A new column needs an entry at the same place in both, and a higher upper bound
// in both DenseRange calls.
const char Columns[] = "23456789`ab";
// clang-format off
const char* SqlOrder[] = {"title, artist, version", "artist, title, version", "album, version", "version",
                          "year, version", "type, version", "length, version", "genre, version",
                          "track, artist, title, version", "comment, version", "round(bpm), version"};
// clang-format on

void BM_SortAllTracks(benchmark::State& State) {
  TArchive& archive = Loaded();
  TStringList all;
  archive.CollectGroupFiles(liGroupTree, &all, nullptr);
  char column = Columns[State.range(0)];
  for (auto _ : State) {
    // SortList works in place, so each pass gets a fresh unsorted copy; the copying is kept out of
    // the time.
    State.PauseTiming();
    TStringList copy;
    copy.Assign(&all);
    State.ResumeTiming();
    SortList(&copy, column);
  }
}

void BM_SortSqlite(benchmark::State& State) {
  TQuery query(std::string("SELECT line FROM titles ORDER BY ") + SqlOrder[State.range(0)] + " COLLATE NOCASE");
  // The time covers both the ordering and the copying of all 100 000 lines into the list.
  for (auto _ : State) benchmark::DoNotOptimize(query.Run().size());
}

void BM_BuildArchiveTree(benchmark::State& State) {
  TArchive& archive = Loaded();
  for (auto _ : State) {
    // Builds into the shared archive, not into a copy.
    archive.BuildArchiveTree(true, false);
    State.counters["nodes"] = double(archive.SortedTree().ItemCount());
  }
}

}  // namespace

BENCHMARK(BM_Search)->Name("search/ours")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchSqlite)->Name("search/sqlite")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
// DenseRange includes its upper end, so 0 to 10 makes eleven runs, one for each character in
// Columns.
BENCHMARK(BM_SortAllTracks)->Name("sort/ours")->DenseRange(0, 10)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SortSqlite)->Name("sort/sqlite")->DenseRange(0, 10)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BuildArchiveTree)->Name("sorted_tree")->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(1);

int main(int argc, char** argv) {
  setenv("MM_REGISTRY_DIR", (std::filesystem::temp_directory_path() / "archive_bench/registry").c_str(), 1);
  // Both name tables are filled before Loaded() below reads the archive.
  for (int i = 0; i < sgCount; ++i) UsedGroupNames[i] = LanguageGroupNames[i] = BuiltInGroupNames[i];
  if (!peerratio::Initialize(argc, argv)) return 1;
  // Both sides made before the first timed run, so that neither's set-up falls into it.
  Loaded();
  Database();
  peerratio::TReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::fprintf(reporter.Out(),
               "\nsearch/N: 0 title \"NIGHT*\", 1 artist \"*MOON 1*\", 2 tempo 120-130; "
               "sort/N: the columns \"%s\" in turn\n",
               Columns);
  reporter.PrintNamedPairs();
  benchmark::Shutdown();
  return 0;
}
