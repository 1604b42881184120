#include "RegionFile.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "controls/MMEnhWav.h"
#include "rtl/SysUtils.h"
#include "rtl/Text.h"
#include "vcl/Forms.h"
#include "wave/MMMrkLst.h"
#include "win/IniFiles.h"

namespace {

constexpr const char* kGeneral = "General";
constexpr const char* kSample = "Sample";
constexpr int32_t kFadesPerLine = 5;
constexpr int32_t kCutsPerLine = 4;
// What a private-profile read returns of a string value.
constexpr int32_t kMaxValueChars = 1023;

// The hourglass while a file is read or written; the cursor before it afterwards.
class TRegionCursor {
 public:
  TRegionCursor() : FSaved(Screen->Cursor()) { Screen->SetCursor(crHourGlass); }
  ~TRegionCursor() { Screen->SetCursor(FSaved); }

 private:
  TCursor FSaved;
};

// The next entry's inner text from From on (its "(" and the ")" before the ";" dropped,
// whatever they are); From moves behind the ";". False when no ";" follows.
bool TakeEntry(const std::string& Line, size_t& From, std::string& Inner) {
  if (From >= Line.size()) return false;
  const size_t semi = Line.find(';', From);
  if (semi == std::string::npos) return false;
  Inner = semi >= From + 2 ? Line.substr(From + 1, semi - From - 2) : std::string();
  From = semi + 1;
  return true;
}

// The text up to the first "," as the first number, the rest behind it; false without ",".
bool SplitFirst(const std::string& Inner, int32_t& First, std::string& Rest) {
  const size_t comma = Inner.find(',');
  if (comma == std::string::npos) return false;
  First = StrToInt(Inner.substr(0, comma));
  Rest = Inner.substr(comma + 1);
  return true;
}

// False for an entry without ",", which ends its line.
bool ParseFadeInner(const std::string& Inner, TFadePoint& Point) {
  std::string rest;
  if (!SplitFirst(Inner, Point.Position, rest)) return false;
  Point.Gain = StrToInt(rest);
  return true;
}

bool ParseCutInner(const std::string& Inner, TCutRegion& Cut) {
  std::string rest;
  if (!SplitFirst(Inner, Cut.Start, rest)) return false;
  // Without a second "," the length is empty text, which is no number.
  const size_t comma = rest.find(',');
  Cut.Length = StrToInt(comma == std::string::npos ? std::string() : rest.substr(0, comma));
  Cut.Tag = StrToInt(rest.substr(comma + 1));
  return true;
}

template <typename TEntry>
using TInnerParser = bool (*)(const std::string&, TEntry&);

// The entry at From into a zeroed record; false at the line's end or at an entry
// without ",". Bad numbers raise.
template <typename TEntry>
bool ParseAt(const std::string& Line, size_t& From, TEntry& Entry, TInnerParser<TEntry> Inner) {
  Entry = TEntry{};
  std::string inner;
  return TakeEntry(Line, From, inner) && Inner(inner, Entry);
}

bool ParseFadeAt(const std::string& Line, size_t& From, TFadePoint& Point) {
  return ParseAt(Line, From, Point, ParseFadeInner);
}

bool ParseCutAt(const std::string& Line, size_t& From, TCutRegion& Cut) {
  return ParseAt(Line, From, Cut, ParseCutInner);
}

std::string ReadText(TCustomIniFile& Ini, const std::string& Section, const std::string& Key) {
  return Utf8Copy(Ini.ReadString(Section, Key, ""), 1, kMaxValueChars);
}

// Everything a region file holds, read and checked before the wave is touched.
struct TRegionData {
  std::string FileName;
  std::optional<int32_t> StartPos, EndPos;
  std::optional<std::vector<TFadePoint>> Fades;  // set when "NumFades" is above 0
  std::optional<std::vector<TCutRegion>> Cuts;   // set when "NumCuts" is above 0
  std::vector<TMarkerRecord> Markers;
};

std::optional<int32_t> ReadOptionalInt(TCustomIniFile& Ini, const std::string& Key) {
  const std::string text = Ini.ReadString(kSample, Key, "");
  int32_t value = 0;
  if (text.empty() || !TryStrToInt(text, value)) return std::nullopt;
  return value;
}

// Calls Take for each entry on the lines Stem1, Stem2, ... up to Count lines, stopping
// at the first missing or empty line.
template <typename TEntry, typename TParse, typename TTake>
void ReadEntryLines(TCustomIniFile& Ini, const std::string& Stem, int32_t Count, TParse Parse, TTake Take) {
  for (int32_t k = 1; k <= Count; ++k) {
    const std::string line = ReadText(Ini, kSample, Stem + std::to_string(k));
    if (line.empty()) break;
    size_t from = 0;
    TEntry entry;
    while (Parse(line, from, entry)) Take(entry);
  }
}

// Reads the file into Data; false for a foreign file. Bad numbers raise.
bool ReadRegionData(TCustomIniFile& Ini, bool WithCuts, bool WithMarkers, TRegionData& Data) {
  if (Ini.ReadString(kGeneral, "Validate", "") != RegionFileSignature) return false;
  if (Ini.ReadString(kGeneral, "Version", "") != RegionFileVersion) return false;
  Data.FileName = ReadText(Ini, kSample, "FileName");
  Data.StartPos = ReadOptionalInt(Ini, "StartPos");
  Data.EndPos = ReadOptionalInt(Ini, "EndPos");

  const int32_t numFades = Ini.ReadInteger(kSample, "NumFades", 0);
  if (numFades > 0) {
    Data.Fades.emplace();
    // The count is not enforced: every entry found on the lines read counts.
    ReadEntryLines<TFadePoint>(Ini, "Fades", numFades, ParseFadeAt,
                               [&](const TFadePoint& P) { Data.Fades->push_back(P); });
  }

  if (WithCuts && Ini.ReadInteger(kSample, "NumCuts", 0) > 0) {
    // The cut list's sorted insertion: a cut whose start lies inside the cut before it
    // is left out. Kept in a map, so that a long hostile list stays fast.
    std::multimap<int32_t, TCutRegion> cuts;
    ReadEntryLines<TCutRegion>(Ini, "Cuts", Ini.ReadInteger(kSample, "NumCuts", 0), ParseCutAt,
                               [&](const TCutRegion& C) {
                                 auto after = cuts.upper_bound(C.Start);
                                 if (after != cuts.begin()) {
                                   const TCutRegion& before = std::prev(after)->second;
                                   if (int64_t(before.Start) + before.Length - 1 >= C.Start) return;
                                 }
                                 cuts.emplace_hint(after, C.Start, C);
                               });
    Data.Cuts.emplace();
    for (const auto& [start, cut] : cuts) Data.Cuts->push_back(cut);
  }

  if (WithMarkers) {
    const int32_t numMarkers = Ini.ReadInteger(kSample, "NumMarkers", 0);
    if (numMarkers > MaxRegionMarkers) return false;
    for (int32_t n = 0; n < numMarkers; ++n) {
      const std::string section = "Marker_" + std::to_string(n);
      TMarkerRecord m{};
      m.Name = Utf8Copy(ReadText(Ini, section, "Name"), 1, 80);
      m.Comment = Utf8Copy(ReadText(Ini, section, "Comment"), 1, 255);
      m.ID = uint32_t(Ini.ReadInteger(section, "ID", 0));
      m.NextID = uint32_t(Ini.ReadInteger(section, "NextID", 0));
      m.Offset = Ini.ReadInteger(section, "Offset", 0);
      m.Color = uint32_t(Ini.ReadInteger(section, "Color", 65535));
      m.Flags = uint32_t(Ini.ReadInteger(section, "Flags", 0));
      m.Fixed = Ini.ReadBool(section, "Fixed", false);
      m.Visible = Ini.ReadBool(section, "Visible", true);
      m.Tag = 0;
      Data.Markers.push_back(std::move(m));
    }
    // Each marker goes in after those of an equal position: a stable order by position.
    std::stable_sort(Data.Markers.begin(), Data.Markers.end(),
                     [](const TMarkerRecord& A, const TMarkerRecord& B) { return A.Offset < B.Offset; });
  }
  return true;
}

void ClearWaveLists(TMMEnhancedWave* Wave) {
  if (Wave->MarkerList()) Wave->MarkerList()->Clear();
  if (Wave->CutList()) Wave->CutList()->Clear();
  std::lock_guard<std::recursive_mutex> lock(Wave->DataLock());
  Wave->EnvelopeFades()->Clear();
}

void ApplyRegionData(TMMEnhancedWave* Wave, const TRegionData& Data) {
  Wave->FreeWave();
  ClearWaveLists(Wave);
  Wave->SetFileName("");
  Wave->SetFileName(Data.FileName);
  Wave->SetPlayStart(Data.StartPos.value_or(Wave->GetPlayStart()));
  Wave->SetPlayEnd(Data.EndPos.value_or(Wave->GetPlayEnd()));
  if (Data.Fades) {
    TMMFadeList fades;
    for (const TFadePoint& p : *Data.Fades) fades.Add(p);
    fades.Sort();
    Wave->SetFades(&fades);
  }
  if (Data.Cuts && Wave->CutList()) {
    TMMCutList* cuts = Wave->CutList();
    cuts->BeginUpdate();
    try {
      cuts->Clear();
      for (const TCutRegion& c : *Data.Cuts) cuts->Add(c);
    } catch (...) {
      cuts->EndUpdate();
      throw;
    }
    cuts->EndUpdate();
  }
  if (TMMMarkerList* markers = Wave->MarkerList()) {
    // One change notification for the whole list.
    markers->BeginUpdate();
    try {
      markers->Clear();
      for (const TMarkerRecord& m : Data.Markers) markers->AddMarker(m);
    } catch (...) {
      markers->EndUpdate();
      throw;
    }
    markers->EndUpdate();
  }
}

std::string FadeEntry(const TFadePoint& P) {
  return "(" + std::to_string(P.Position) + "," + std::to_string(P.Gain) + ");";
}

std::string CutEntry(const TCutRegion& C) {
  return "(" + std::to_string(C.Start) + "," + std::to_string(C.Length) + "," + std::to_string(C.Tag) + ");";
}

// Writes Count entries, PerLine to a line, under Stem1, Stem2, ...
template <typename TEntryText>
void WriteEntryLines(TCustomIniFile& Ini, const std::string& Stem, int32_t Count, int32_t PerLine,
                     TEntryText EntryText) {
  std::string line;
  int32_t lineNo = 0;
  for (int32_t i = 0; i < Count; ++i) {
    line += EntryText(i);
    if ((i + 1) % PerLine == 0 || i == Count - 1) {
      Ini.WriteString(kSample, Stem + std::to_string(++lineNo), line);
      line.clear();
    }
  }
}

}  // namespace

// The entry leaves the line before its numbers are converted.
template <typename TEntry>
bool ParseEntry(std::string& Line, TEntry& Entry, TInnerParser<TEntry> Inner) {
  size_t from = 0;
  Entry = TEntry{};
  std::string inner;
  if (!TakeEntry(Line, from, inner)) return false;
  Line.erase(0, from);
  return Inner(inner, Entry);
}

bool ParseFadeEntry(std::string& Line, TFadePoint& Point) { return ParseEntry(Line, Point, ParseFadeInner); }

bool ParseCutEntry(std::string& Line, TCutRegion& Cut) { return ParseEntry(Line, Cut, ParseCutInner); }

bool LoadRegionFile(TMMEnhancedWave* Wave, const std::string& FileName) {
  if (!Wave || FileName.empty() || !FileExists(FileName)) return false;
  TRegionCursor cursor;
  TRegionData data;
  try {
    TMemIniFile ini(FileName);
    if (!ReadRegionData(ini, Wave->CutList() != nullptr, Wave->MarkerList() != nullptr, data)) return false;
    // The sample must open before the wave gives up what it holds.
    if (!data.FileName.empty()) {
      TMMEnhancedWave probe;
      probe.SetFileMustExist(Wave->FileMustExist());
      probe.SetFileName(data.FileName);
    }
  } catch (const std::exception&) {
    return false;
  }
  try {
    ApplyRegionData(Wave, data);
  } catch (const std::exception&) {
    // The sample failed between the check and now: nothing half-taken stays.
    Wave->FreeWave();
    ClearWaveLists(Wave);
    return false;
  }
  return true;
}

bool SaveRegionFile(TMMEnhancedWave* Wave, const std::string& FileName) {
  {
    std::lock_guard<std::recursive_mutex> lock(Wave->DataLock());
    Wave->BuildPlayList();
    Wave->PrepareFades(false);
  }
  TRegionCursor cursor;
  // Built whole in memory; UpdateFile writes a new file and renames it over the old one.
  TMemIniFile ini(FileName);
  ini.Clear();
  ini.WriteString(kGeneral, "Validate", RegionFileSignature);
  ini.WriteString(kGeneral, "Version", RegionFileVersion);
  ini.WriteString(kSample, "FileName", Wave->FileName());
  ini.WriteInteger(kSample, "StartPos", Wave->GetPlayStart());
  ini.WriteInteger(kSample, "EndPos", Wave->GetPlayEnd());
  ini.WriteInteger(kSample, "Position", Wave->GetPosition());
  {
    std::lock_guard<std::recursive_mutex> lock(Wave->DataLock());
    TMMFadeList* fades = Wave->EnvelopeFades();
    ini.WriteInteger(kSample, "NumFades", fades->Count());
    WriteEntryLines(ini, "Fades", fades->Count(), kFadesPerLine,
                    [&](int32_t i) { return FadeEntry(fades->GetFade(i)); });
  }
  if (TMMCutList* cuts = Wave->CutList(); cuts && cuts->Count() > 0) {
    ini.WriteInteger(kSample, "NumCuts", cuts->Count());
    WriteEntryLines(ini, "Cuts", cuts->Count(), kCutsPerLine, [&](int32_t i) { return CutEntry(cuts->GetCut(i)); });
  }
  if (TMMMarkerList* markers = Wave->MarkerList(); markers && markers->Count() > 0) {
    ini.WriteInteger(kSample, "NumMarkers", markers->Count());
    for (int32_t n = 0; n < markers->Count(); ++n) {
      const TMarkerRecord& m = markers->GetMarker(n);
      const std::string section = "Marker_" + std::to_string(n);
      ini.WriteString(section, "Name", m.Name);
      ini.WriteString(section, "Comment", m.Comment);
      ini.WriteInteger(section, "ID", int32_t(m.ID));
      ini.WriteInteger(section, "NextID", int32_t(m.NextID));
      ini.WriteInteger(section, "Offset", m.Offset);
      ini.WriteInteger(section, "Color", int32_t(m.Color));
      ini.WriteInteger(section, "Flags", int32_t(m.Flags));
      ini.WriteBool(section, "Fixed", m.Fixed);
      ini.WriteBool(section, "Visible", m.Visible);
    }
  }
  ini.UpdateFile();
  return true;
}
