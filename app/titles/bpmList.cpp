/*
 * Holds song tempos in one process-wide sorted table, reached through State(). Adding, looking up
 * and loading all find their place by the same binary search, so the table must stay in
 * AnsiCompareText order. Keys come from BPMListKey on the way in and out, which is why a change to
 * its form would orphan stored lines. Tempos live in memory between the first BPMListInit and the
 * last BPMListDone, which saves them.
 */
#include "bpmList.h"

#include <algorithm>
#include <cmath>

#include "FindSorted.h"
#include "Global.h"
#include "TitleInfo.h"
#include "rtl/SysUtils.h"
#include "rtl/Text.h"
#include "win/Files.h"
#include "win/Log.h"

namespace {

struct TBPMListState {
  std::vector<TBPMEntry> Entries;  // sorted by the collation, case ignored
  // Inits not yet matched by a BPMListDone.
  int32_t InitCount = 0;
  bool CsvUnreadable = false;
};

TBPMListState& State() {
  static TBPMListState state;
  return state;
}

// Files use a decimal point whatever the system's locale, for reading and writing alike.
TFormatSettings DotSettings() {
  TFormatSettings settings;
  settings.DecimalSeparator = '.';
  return settings;
}

// The first entry not below the key, and whether it equals it.
size_t LowerBound(const std::string& Key, bool& Found) {
  auto& entries = State().Entries;
  return FindSorted(
      entries.size(), [&](size_t mid) { return AnsiCompareText(entries[mid].Key, Key); }, Found);
}

// An equal key takes the new tempo, so the value added last wins; a new one goes in at its lower
// bound, which keeps the order.
void AddKey(const std::string& Key, float BPM) {
  bool found;
  size_t at = LowerBound(Key, found);
  auto& entries = State().Entries;
  if (found)
    entries[at].BPM = BPM;
  else
    entries.insert(entries.begin() + std::ptrdiff_t(at), TBPMEntry{Key, BPM});
}

// Case-sensitive and matched anywhere: "Track 05" counts, "Soundtrack 5" does not.
bool IsCDTrackTitle(const std::string& Title) { return Title.find("Track ") != std::string::npos; }

// The title part of a key: a title without artist and title is known by its file's name
// (without folder and extension); otherwise every untitled title would share one key.
std::string KeyTitle(const TAudioFileInfo& Info) {
  if (!Info.Artist.empty() || !Info.Title.empty()) return Info.Title;
  const size_t slash = Info.FileName.find_last_of("/\\");
  std::string name = slash == std::string::npos ? Info.FileName : Info.FileName.substr(slash + 1);
  const size_t dot = name.rfind('.');
  // Only the last extension goes: "Song.v2.mp3" gives "Song.v2". A name whose only dot comes
  // first, such as ".mp3", stays whole.
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

std::string TempoFile(const char* Name) { return LocalDataPath + Name; }

}  // namespace

std::string ScrambleBPMListLine(const std::string& Line) {
  std::string out(Line.size(), '\0');
  const size_t n = Line.size();
  // The cast wraps below zero: 255 gives 202, and 202 gives 255 again. "AB" (65, 66) becomes 135,
  // 136.
  for (size_t i = 0; i < n; ++i) out[n - 1 - i] = char(uint8_t(201 - uint8_t(Line[i])));
  return out;
}

// "SONG (LIVE);" gives "SONG": everything from the first bracket on goes, with one space before
// it.
std::string StripBracketSuffix(const std::string& Text) {
  size_t bracket = Text.find('(');
  if (bracket == std::string::npos) return Text;
  if (bracket > 0 && Text[bracket - 1] == ' ') --bracket;
  return Text.substr(0, bracket);
}

std::string BPMListKey(const TAudioFileInfo& Info) {
  const std::string title = KeyTitle(Info);
  if (Info.Artist.empty() && title.empty()) return std::string();
  return UpperCase(Info.Artist + ";" + title + ";" + Info.Version + ";");
}

void BPMListAdd(const TAudioFileInfo& Info) {
  // Zero means no tempo, so it must not overwrite a known one.
  if (Info.BPM == 0 || IsCDTrackTitle(Info.Title)) return;
  const std::string key = BPMListKey(Info);
  if (!key.empty()) AddKey(key, Info.BPM);
}

void BPMListLookup(TAudioFileInfo& Info) {
  if (IsCDTrackTitle(Info.Title)) return;
  const std::string key = BPMListKey(Info);
  if (key.empty()) return;
  bool found;
  size_t at = LowerBound(key, found);
  if (found) {
    Info.BPM = State().Entries[at].BPM;
    return;
  }
  // Without an exact match the version is ignored and any bracketed suffix dropped: "Song (Live)"
  // by "Abc" searches for "ABC;SONG", which is found in "ABC;SONG;RADIO EDIT;". The first hit in
  // list order wins; with none, Info.BPM stays as it was.
  std::string partial = StripBracketSuffix(UpperCase(Info.Artist + ";" + KeyTitle(Info) + ";"));
  for (const TBPMEntry& entry : State().Entries)
    if (StripBracketSuffix(entry.Key).find(partial) != std::string::npos) {
      Info.BPM = entry.BPM;
      return;
    }
}

bool BPMListLoadFile(const std::string& Path) {
  std::string bytes;
  if (!ReadFileContents(Path.c_str(), bytes)) {
    DWORD code = GetLastError();
    // A missing file counts as an empty one, so a first run may still save.
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
  }
  std::vector<std::string> lines;
  std::string plain;
  for (size_t start = 0; start < bytes.size();) {
    size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) end = bytes.size();
    lines.push_back(ScrambleBPMListLine(bytes.substr(start, end - start)));
    plain += lines.back();
    start = end + 2;
  }
  // Files written on Windows hold Windows-1252; ours hold UTF-8.
  bool utf8 = IsValidUtf8(plain);
  TFormatSettings settings = DotSettings();
  for (std::string& line : lines) {
    if (line.empty()) continue;
    // The encoding is judged over the whole file: one line that is not valid UTF-8 has them all
    // converted.
    if (!utf8) line = Win1252ToUtf8(line);
    size_t cut = 0;
    // The key runs through the third semicolon: "ABC;SONG;MIX;128.00" splits into "ABC;SONG;MIX;"
    // and "128.00".
    for (int32_t n = 0; n < 3; ++n) {
      size_t semi = line.find(';', cut);
      if (semi == std::string::npos) break;
      cut = semi + 1;
    }
    std::string key = line.substr(0, cut);
    long double tempo;
    if (!TryStrToFloat(Trim(line.substr(cut)), tempo, settings) || !std::isfinite(tempo)) continue;
    if (float(tempo) == 0) continue;
    AddKey(UpperCase(key), float(tempo));
  }
  return true;
}

bool BPMListSaveFile(const std::string& Path) {
  auto& entries = State().Entries;
  if (entries.empty()) {
    DeleteFile(Path.c_str());
    return true;
  }
  std::string data;
  TFormatSettings settings = DotSettings();
  for (const TBPMEntry& entry : entries) {
    // The key already ends in a semicolon, so the tempo follows directly, rounded to two decimals.
    std::string scrambled = ScrambleBPMListLine(entry.Key + Format("%1.2f", {TVarRec(entry.BPM)}, settings));
    // CR LF arises where the key holds byte 191 followed by 188 (201 - 191 = 10, 201 - 188 = 13,
    // then reversed). Written out, it would split the line in two when read.
    if (scrambled.find("\r\n") != std::string::npos) {
      LogMessage("Tempo list: the key \"" + entry.Key + "\" cannot be stored and is left out");
      continue;
    }
    data += scrambled;
    data += "\r\n";
  }
  if (ReplaceFileContents(Path.c_str(), data)) return true;
  LogMessage("Tempo list: unable to write " + Path);
  return false;
}

bool BPMListSave() {
  if (State().CsvUnreadable) {
    LogMessage("Tempo list: " + TempoFile("BPMList.csv") + " could not be read at start and is kept as it is");
    return false;
  }
  return BPMListSaveFile(TempoFile("BPMList.csv"));
}

void BPMListInit() {
  if (State().InitCount++ > 0) return;
  DecimalSeparator = '.';
  State().Entries.clear();
  // BPMList.imp is loaded second, so its tempos replace those of BPMList.csv. Only a failure on
  // the latter blocks saving, as only that file is written.
  State().CsvUnreadable = !BPMListLoadFile(TempoFile("BPMList.csv"));
  BPMListLoadFile(TempoFile("BPMList.imp"));
}

void BPMListDone() {
  if (State().InitCount == 0 || --State().InitCount > 0) return;
  BPMListSave();
  State().Entries.clear();
  State().CsvUnreadable = false;
}

// Saving while the list is empty deletes the file.
void BPMListClear() { State().Entries.clear(); }
