// The entry tools of the lists' pop-up menu: the wave editor and the tempo counter on one
// entry, measuring levels for normalising, decoding MP3 titles into wave files, and the
// archive search. A changed title goes back into its list, or through every list, tree
// and deck that holds it.
#include <algorithm>
#include <climits>

#include "lists/MainLists.h"
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"
#include "titles/Archive.h"
#include "titles/Global.h"
#include "titles/Localize.h"
#include "titles/Settings.h"
#include "titles/users.h"
#include "vcl/Outline.h"

namespace {

// Entry P of the list, when it is one.
bool EntryAt(TListControl* List, int32_t P, std::string& Line) {
  if (!List || P < 0 || P >= List->Items()->Count()) return false;
  Line = List->Items()->Strings(P);
  return true;
}

// The file name of a list path, in either form.
std::string PathFileName(const std::string& Path) {
  const size_t at = Path.find_last_of("/\\:");
  return at == std::string::npos ? Path : Path.substr(at + 1);
}

}  // namespace

void TMainLists::menEditFileClick(TListControl* List, int32_t P) {
  std::string line;
  if (!FHost.HasRight(urFileEditor) || !EntryAt(List, P, line)) return;
  const std::string path = ListLineFileName(line);
  if (IsCDAFile(path) || IsWMAFile(path)) return;
  if (FHost.MonitorPlaying()) FHost.StopMonitor();
  const int32_t deck = DeckHolding(List, line);
  if (deck >= 0) FHost.StopPlayer(deck);
  const bool selected = List->Selected(P);
  TAudioFileInfo info;
  ListLineToFileInfo(line, info);
  FHost.OpenInCutter(info);
  const std::string edited = FileInfoToListLine(info);
  List->Items()->SetStrings(P, edited);
  if (deck >= 0) FHost.SetDeckLine(deck, edited);
  StoreFileListInGroup(List);
  FHost.UpdateListStatus(List->ListTag());
  List->SetSelected(P, selected);
  ReloadDeck(deck, List, P);
}

void TMainLists::menBPMCountClick(TListControl* List, int32_t P) {
  std::string line;
  if (!FHost.HasRight(urTempoCounter) || !EntryAt(List, P, line)) return;
  if (FHost.MonitorPlaying()) FHost.StopMonitor();
  TAudioFileInfo info;
  ListLineToFileInfo(line, info);
  if (!FHost.CheckMediaPresent(info) || !FHost.CountTempo(info)) return;
  for (int32_t d = 0; d < 3; ++d)
    if (SameListPath(ListLineFileName(FHost.DeckLine(d)), info.FileName)) UpdatePlayerLine(d, info);
  UpdateFileInfoInLists(nullptr, info);
}

// ---------------------------------------------------------------------------------
// Normalising.

void TMainLists::menListNormalizeClick(TListControl* List, int32_t P) {
  const std::vector<int32_t> entries = CommandEntries(List, P);
  std::vector<std::string> lines;
  for (int32_t at : entries) {
    const std::string line = List->Items()->Strings(at);
    // A CD track whose drive is busy is left out; only a single entry says why.
    if (FHost.AcquireCDDrive(line, entries.size() == 1)) lines.push_back(line);
  }
  NormalizeTitles(lines, true);
}

void TMainLists::menGroupsNormalizeClick() {
  TOutlineModel& tree = FHost.Archive().GroupTree();
  std::vector<std::string> lines;
  auto eachGroupLine = [&](auto&& Take) {
    for (int32_t item = 1; item <= tree.ItemCount(); ++item)
      if (TStringList* group = TArchive::NodeList(tree.Items(item)))
        for (int32_t i = 0; i < group->Count(); ++i) Take(group->Strings(i));
  };
  eachGroupLine([&](const std::string& Line) { lines.push_back(Line); });
  NormalizeTitles(lines, false);
  // The range of the measured titles, as they stand now.
  int32_t minRms = INT32_MAX, maxRms = INT32_MIN, minLin = INT32_MAX, maxLin = INT32_MIN;
  eachGroupLine([&](const std::string& Line) {
    const int32_t peak = ListLinePeakLevel(Line), average = ListLineAverageLevel(Line);
    if (peak <= 0 || average <= 0) return;
    minRms = std::min(minRms, average);
    maxRms = std::max(maxRms, average);
    minLin = std::min(minLin, peak);
    maxLin = std::max(maxLin, peak);
  });
  const bool any = maxLin != INT32_MIN;
  AppSettings.MinRmsPeak = any ? minRms : 32768;
  AppSettings.MaxRmsPeak = any ? maxRms : -32768;
  AppSettings.MinLinPeak = any ? minLin : 32768;
  AppSettings.MaxLinPeak = any ? maxLin : -32768;
  FHost.Archive().ArchiveTreeStale = true;
}

void TMainLists::NormalizeTitles(const std::vector<std::string>& Lines, bool All) {
  if (Lines.empty()) return;
  std::vector<std::string> titles;
  for (const std::string& line : Lines) {
    TAudioFileInfo info;
    ListLineToFileInfo(line, info);
    if (All || !IsTitleMeasured(info)) titles.push_back(line);
  }
  if (titles.empty()) return;
  std::vector<TListHost::TTitleLevels> levels(titles.size());
  FHost.MeasureLevels(titles, levels);
  levels.resize(titles.size());
  TListControl* lists[] = {FHost.ListControl(liFileList), FHost.ListControl(liDeck1), FHost.ListControl(liDeck2)};
  for (TListControl* l : lists)
    if (l) l->BeginUpdate();
  FHost.SetAbortRequested(false);
  FHost.BeginAddProgress();
  try {
    for (size_t i = 0; i < titles.size(); ++i) {
      const TListHost::TTitleLevels& r = levels[i];
      if (!r.Measured()) continue;
      TAudioFileInfo info;
      ListLineToFileInfo(titles[i], info);
      info.PeakLevel = r.Peak;
      info.AverageLevel = r.Average;
      info.SilenceStart = r.SilenceStart;
      FHost.AddProgress("Updating: " + PathFileName(info.FileName));
      // An abort keeps the levels taken so far.
      if (FHost.AbortRequested()) break;
      UpdateFileInfoInLists(nullptr, info);
    }
  } catch (...) {
    // The progress and the updates end below all the same.
  }
  FHost.EndAddProgress();
  for (TListControl* l : lists)
    if (l) l->EndUpdate();
}

// ---------------------------------------------------------------------------------
// Decoding and searching.

void TMainLists::menListDecodeMP3Click(TListControl* List, int32_t P) {
  std::vector<std::string> lines;
  for (int32_t at : CommandEntries(List, P)) {
    const std::string line = List->Items()->Strings(at);
    const std::string type = ListLineFileType(line);
    if (type == "MP3" || type == "MP2") lines.push_back(line);
  }
  if (lines.empty()) return;
  std::string folder;
  if (!FHost.FolderDialog(folder)) return;
  FHost.DecodeTitles(lines, IncludeTrailingPathDelimiter(folder));
}

void TMainLists::menListSearchClick() { FHost.ArchiveSearch(); }
