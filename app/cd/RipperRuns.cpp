// The recording runs of the ripper window's writer mode.
#include "cd/RipperRuns.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>

#include "cd/WriterCDText.h"
#include "cd/WriterDiscName.h"
#include "cd/WriterSum.h"
#include "rtl/SysUtils.h"
#include "skins/Dialoge.h"
#include "titles/Id3Extra.h"
#include "titles/Localize.h"
#include "wave/VIRurer.h"

namespace {

// A cue line holds at most this many bytes.
constexpr size_t MaxCueLine = 255;

// A text inside double quotes: the cue sheet language has no escape for the quote.
std::string Quotable(const std::string& Text) {
  std::string s = Text;
  std::replace(s.begin(), s.end(), '"', '\'');
  return s;
}

// The cue word of a file, "" for one the library does not take.
bool ProbeAudioFile(const std::string& Path, std::string& Word) {
  TVIRurerFileInfo info;
  // The two kinds of refusal stay apart: false for a file that cannot be read, which ends the cue
  // sheet, and true with an empty word for a readable file of another format, which is left out of
  // it.
  if (!AudioFileGetInfo(Path, info, false)) return false;
  Word = info.FileType == ftWave ? "WAVE" : info.FileType == ftMpeg && info.Layer == 3 ? "MP3" : "";
  return true;
}

}  // namespace

TMSFBytes MsToMSFBytes(int64_t Ms) {
  // Rounds the whole time to frames before splitting it, so a carry reaches the seconds and
  // minutes: 61994 ms are 4649.55 frames, rounded to 4650, which gives 1:02:00. A negative time
  // counts as 0.
  const int64_t frames = std::llround(double(std::max<int64_t>(Ms, 0)) * 75.0 / 1000.0);
  TMSFBytes m;
  m.Minute = int32_t(frames / (60 * 75));
  m.Second = int32_t(frames / 75 % 60);
  m.Frame = int32_t(frames % 75);
  return m;
}

bool WriteCueSheet(const std::vector<TWriterListItem>& List, const std::string& Path, const std::string& Title,
                   const std::string& Performer, int32_t GapSize, TWriterRunUI& UI) {
  // The sheet is collected in memory and written in one go by save, both at the normal end and
  // when a file is refused.
  std::string text;
  auto line = [&](const std::string& Line) { text += Line + "\n"; };
  auto save = [&] {
    // Binary mode keeps the line ends as single line feeds, and an earlier sheet of the same name
    // is replaced.
    std::ofstream out(Path, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushing before the test brings write errors to light; a file that could not be opened gives
    // false as well.
    return bool(out.flush());
  };
  // The precision in the format cuts the text to 128 characters. An empty title or performer gets
  // no line at all.
  if (!Title.empty()) line(Format("TITLE \"%.128s\"", Quotable(Title)));
  if (!Performer.empty()) line(Format("PERFORMER \"%.128s\"", Quotable(Performer)));
  const int32_t gap = std::clamp(GapSize, 0, 75 * 60 * 99);
  uint8_t gapMSF[3] = {0, 0, 0};
  if (gap > 0) brannock::CDR_ConvertBlocks2MSF(gap, gapMSF);
  const std::string pregap =
      Format("    PREGAP %.2d:%.2d:%.2d", int32_t(gapMSF[0]), int32_t(gapMSF[1]), int32_t(gapMSF[2]));
  // Counts tracks over the whole sheet, not per file, because one file can hold several.
  int32_t track = 0;
  for (size_t i = 0; i < List.size(); ++i) {
    const TWriterListItem& item = List[i];
    std::string word;
    const bool opened = ProbeAudioFile(item.FileName, word);
    // Left out before its FILE line is written, so it uses up no track number.
    if (opened && word.empty()) continue;
    // The words, blanks and quotes around a path take 12 bytes for WAVE and 11 for MP3, so a path
    // of up to 243 or 244 bytes fits the limit.
    const std::string fileLine = Format("FILE \"%s\" %s", item.FileName, word);
    // A longer line would be split by the parser: refused here like a file that cannot be read.
    if (!opened || fileLine.size() > MaxCueLine) {
      UI.Error(FormatLangStr(9, item.FileName));
      save();
      return false;
    }
    line(fileLine);
    // A file can carry a track list of its own. Each entry then becomes a track inside the same
    // FILE, with its own title, artist and start; without entries the file is one track that
    // starts at zero.
    PTrackListBlock block = ReadTrackListBlock(item.FileName);
    std::vector<TTrackListEntry> entries;
    if (block) entries = TrackListEntries(*block);
    if (!entries.empty()) {
      for (size_t e = 0; e < entries.size(); ++e) {
        line(Format("  TRACK %.2d AUDIO", ++track));
        if (!entries[e].Title.empty()) line(Format("    TITLE \"%.128s\"", Quotable(entries[e].Title)));
        if (!entries[e].Artist.empty()) line(Format("    PERFORMER \"%.128s\"", Quotable(entries[e].Artist)));
        // The pause goes before a file's first entry alone. The tracks within one file run on
        // without a gap, and the first track of the sheet gets none.
        if (e == 0 && track > 1 && gap > 0) line(pregap);
        TMSFBytes start = MsToMSFBytes(entries[e].StartMs);
        // The index counts from the start of the file, not of the disc, so the entry's start time
        // is used as it is.
        line(Format("    INDEX 01 %.2d:%.2d:%.2d", start.Minute, start.Second, start.Frame));
      }
    } else {
      line(Format("  TRACK %.2d AUDIO", ++track));
      if (!item.Title.empty()) line(Format("    TITLE \"%.128s\"", Quotable(item.Title)));
      if (!item.Artist.empty()) line(Format("    PERFORMER \"%.128s\"", Quotable(item.Artist)));
      if (i > 0 && gap > 0) line(pregap);
      line("    INDEX 01 00:00:00");
    }
  }
  return save();
}

WriteOptions MakeWriteOptions(const TAppSettings& S, uint8_t SpeedIndex, bool AudioDisc, bool TestWrite) {
  // The library's records take -1 for yes and 0 for no.
  auto flag = [](bool B) { return B ? -1 : 0; };
  WriteOptions o{};
  o.SpeedIndex = SpeedIndex;
  o.RawDiscAtOnce = 0;
  // An audio disc is closed and never left open for more sessions, whatever the settings say; they
  // decide this for data discs.
  o.CloseSession = AudioDisc ? -1 : flag(S.CDWCloseSession);
  o.Mode2 = 0;
  o.PostGap = flag(S.CDWPostGap);
  o.MultiSession = AudioDisc ? 0 : flag(S.CDWMultiSession);
  o.UnderrunProtection = flag(S.CDWBurnProof);
  o.TestWrite = flag(TestWrite);
  o.BeepWhenDone = flag(S.CDWBeep);
  o.EjectWhenDone = flag(S.CDWEject);
  o.Progress = -1;
  return o;
}

namespace {

void ApplyCacheSettings(const TAppSettings& S) {
  // Called in both cases, so a cache left on by an earlier run is switched off again. Size,
  // priority and percentage are passed on when it is in use.
  brannock::CacheThread_SetEnabled(S.CDWCacheEnabled ? -1 : 0);
  if (!S.CDWCacheEnabled) return;
  brannock::CacheThread_SetSize(S.CDWCacheSize);
  brannock::CacheThread_SetPriority(S.CDWCachePriority);
  brannock::CacheThread_SetEmptyPercentage(S.CDWCachePercentage);
}

// The end of a recording as the user reads it.
void ReportResult(int32_t Result, TWriterRunUI& UI) {
  if (Result == CDR_SUCCESS)
    UI.Plain(LoadLangStr(6007));
  else if (Result == CDR_USER_ABORT)
    UI.Information(LoadLangStr(6006));
  else {
    // The library may have no text for a code; the box then appears with an empty one, as a
    // std::string must not be made from a null pointer.
    const char* text = brannock::CDR_GetLastError(Result);
    UI.Error(text ? text : "");
  }
}

}  // namespace

// Runs in stages: cue sheet file, the library's compiled sheet, questions to the user, recording.
// Each stage is entered when the one before succeeded, and every normal way out after the first
// test passes the clean-up at the end.
int32_t RecordAudioCD(TWriterRunner& Runner, const TWriterDevice& Recorder, const std::vector<TWriterListItem>& List,
                      const TAppSettings& Settings, const std::string& DataFolder, bool TestWrite, TWriterRunUI& UI,
                      const std::function<void()>& BeforeRecording) {
  if (!WriterLibLoaded || !Recorder.Device) return 0;
  const std::string cuePath = IncludeTrailingPathDelimiter(DataFolder) + "_Writer_.Cue";
  std::string artist, title;
  // Cancelling the CD-Text dialog does not stop the run. Both texts are emptied, so the sheet gets
  // no disc title or performer.
  if (brannock::CDWriter_IsFlagSet(Recorder.Device, 128) && !UI.CDText(artist, title)) artist.clear(), title.clear();
  int32_t result = 0;
  CueSheet* sheet = nullptr;
  if (WriteCueSheet(List, cuePath, title, artist, Settings.CDWGapSize, UI)) {
    if (BeforeRecording) BeforeRecording();
    intptr_t none = 0;
    // The runner returns the new sheet as a plain integer. The path's characters belong to
    // cuePath, which lives until the end of the function and so outlasts the run.
    sheet =
        reinterpret_cast<CueSheet*>(Runner.Run(woCreateCueSheet, reinterpret_cast<intptr_t>(cuePath.c_str()), none, 0));
    if (!sheet) {
      UI.Error(LoadLangStr(6715));
    } else {
      const int32_t high = brannock::CueSheet_GetHighLBA(sheet);
      uint8_t msf[3] = {0, 0, 0};
      brannock::CDR_ConvertLBA2MSF(high, msf);
      // A layout that passes the check asks nothing; one that fails it can still be recorded if
      // the user agrees. A no here or in a later question leaves the result at 0.
      bool go = brannock::CueSheet_Check(sheet) != 0 || UI.Ask(LoadLangStr(6718));
      // 333000 blocks at 75 a second are 4440 seconds, so a disc longer than 74 minutes needs a
      // second consent.
      if (go && high > 333000) go = UI.Ask(LoadLangStr(6716));
      if (go)
        go = UI.AudioStatistics(brannock::CueSheet_GetFileCount(sheet), brannock::CueSheet_GetTrackCount(sheet),
                                brannock::CueSheet_GetCuePointCount(sheet) - 2,
                                brannock::CueSheet_GetTotalDataLen(sheet),
                                Format("%.2d:%.2d:%.2d", int32_t(msf[0]), int32_t(msf[1]), int32_t(msf[2])));
      if (go) {
        Runner.StartDisc(high + 11080);
        DAORecord dao{};
        // The layout and the file table come from the sheet, which is why it is freed after the
        // recording and not before.
        dao.Layout = brannock::CueSheet_GetDiscLayout(sheet);
        dao.Files = brannock::CueSheet_GetFILECB(sheet);
        dao.FileCount = brannock::CueSheet_GetFileCount(sheet);
        dao.Options = MakeWriteOptions(Settings, uint8_t(Recorder.SpeedIndex), true, TestWrite);
        ApplyCacheSettings(Settings);
        intptr_t inOut = 0;
        result = int32_t(Runner.Run(woRecordDiscAtOnce, reinterpret_cast<intptr_t>(Recorder.Device), inOut,
                                    reinterpret_cast<intptr_t>(&dao)));
        // Takes the progress display away before the message box reports a failure or an abort.
        if (result != CDR_SUCCESS) Runner.HideProgress();
        ReportResult(result, UI);
      }
    }
  }
  if (sheet) brannock::CueSheet_Free(sheet);
  DeleteFile(cuePath);
  return result;
}

int32_t EraseDisc(TWriterRunner& Runner, const TWriterDevice& Recorder, TWriterRunUI& UI) {
  // The question stands last, so the user is not asked when there is no library or device to erase
  // with.
  if (!WriterLibLoaded || !Recorder.Device || !UI.Ask(LoadLangStr(6719))) return 0;
  intptr_t none = 0;
  const int32_t result = int32_t(Runner.Run(woEraseDisc, reinterpret_cast<intptr_t>(Recorder.Device), none, 0));
  if (result != CDR_SUCCESS) Runner.HideProgress();
  ReportResult(result, UI);
  return result;
}

TDirTreeTotals GetDirTreeTotals(DirTree* Tree) {
  TDirTreeTotals t;
  // Without a tree the totals keep their zeros.
  if (!Tree) return t;
  t.Directories = brannock::DirTree_GetDirCount(Tree);
  t.Depth = brannock::DirTree_GetMaxDirDepth(Tree);
  t.Files = brannock::DirTree_GetFileCount(Tree);
  t.FileSize = brannock::DirTree_GetTotalFileSize(Tree);
  t.DiscSpace = brannock::DirTree_GetTotalDiscSpace(Tree);
  return t;
}

DirTree* BuildDirTree(const std::vector<std::string>& Files, const TAppSettings& Settings) {
  std::vector<std::string> paths;
  for (const std::string& f : Files)
    if (FileExists(f) || DirectoryExists(f)) paths.push_back(f);
  if (paths.empty()) return nullptr;
  std::vector<DirTreePathRecord> records(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    records[i] = DirTreePathRecord{};
    // The record borrows the characters of the string in paths, so that list is complete before
    // the first pointer is taken and stays unchanged until the tree is created.
    records[i].Path = paths[i].c_str();
    records[i].KeepFullPath = Settings.CDWFullPath ? -1 : 0;
    records[i].LongNames = Settings.CDWJoliet ? -1 : 0;
  }
  return brannock::DirTree_Create(records.data(), int32_t(records.size()));
}

void FillISOParameters(ISOParameters& P, bool Joliet, const std::string& VolumeLabel) {
  // Clears the whole record first; the zeros left behind the copied label end the text.
  P = ISOParameters{};
  P.Joliet = Joliet ? -1 : 0;
  P.JolietOwnTexts = -1;
  // The field holds 32 characters and a zero: a longer label is cut at a character's start.
  size_t length = std::min<size_t>(VolumeLabel.size(), sizeof P.Texts.VolumeId - 1);
  // In UTF-8 a byte of the form 10xxxxxx continues a character. With 31 plain letters and a
  // two-byte letter the cut falls at 32 on such a byte, so the length goes back to 31 and the last
  // letter is dropped whole.
  while (length > 0 && length < VolumeLabel.size() && (static_cast<unsigned char>(VolumeLabel[length]) & 0xC0) == 0x80)
    --length;
  std::memcpy(P.Texts.VolumeId, VolumeLabel.data(), length);
  // The Joliet descriptor takes its own texts: without the label there a Joliet reader
  // would show none.
  std::memcpy(P.JolietTexts.VolumeId, VolumeLabel.data(), length);
}

int32_t RecordDataCD(TWriterRunner& Runner, const TWriterDevice& Recorder, const std::vector<std::string>& Files,
                     const TAppSettings& Settings, bool TestWrite, TWriterRunUI& UI,
                     const std::function<void()>& BeforeRecording) {
  if (!WriterLibLoaded || !Recorder.Device) return 0;
  DiscStatusRecord status{};
  if (brannock::CDWriter_GetDiscStatus(Recorder.Device, &status) != CDR_SUCCESS) return 0;
  // Disc states 0 and 1 can be written to; for any other the run ends before the player is ejected
  // or a session is imported.
  if (status.DiscState != 0 && status.DiscState != 1) {
    UI.Error(LoadLangStr(6713));
    return 0;
  }
  if (BeforeRecording) BeforeRecording();
  DirTree* imported = nullptr;
  DirTree* tree = nullptr;
  int32_t result = 0;
  auto freeTrees = [&] {
    // After the merge both pointers name the same tree, and the comparison keeps it from being
    // freed twice.
    if (tree && tree != imported) brannock::DirTree_Free(tree);
    if (imported) brannock::DirTree_Free(imported);
  };
  if (Settings.CDWImportSession && HasPreviousSession(status)) {
    intptr_t out = 0;
    const int32_t r = int32_t(
        Runner.Run(woImportSession, reinterpret_cast<intptr_t>(Recorder.Device), out, Settings.CDWJoliet ? 1 : 0));
    imported = reinterpret_cast<DirTree*>(out);
    // A failed import ends the run, since recording without the old session's tree would be a
    // different disc from the one asked for in the settings.
    if (r != CDR_SUCCESS) {
      Runner.HideProgress();
      const char* text = brannock::CDR_GetLastError(r);
      UI.Error(text ? text : "");
      freeTrees();
      return 0;
    }
    if (!imported) {
      Runner.HideProgress();
      // The import reported success but gave no tree: the user decides whether to go on with the
      // listed files alone. Neither tree exists yet, so there is nothing to free.
      if (!UI.Ask(LoadLangStr(6714))) return 0;
    }
  }
  tree = BuildDirTree(Files, Settings);
  if (!tree) {
    freeTrees();
    return 0;
  }
  // Taken before the merge, because the tree of the listed files is freed right after it and the
  // statistics still need its totals.
  const TDirTreeTotals hardDisk = GetDirTreeTotals(tree);
  TDirTreeTotals importedTotals, merged;
  if (imported) {
    importedTotals = GetDirTreeTotals(imported);
    // The listed files go into the imported tree, which then stands for the whole disc and is the
    // one recorded.
    brannock::DirTree_Merge(imported, tree, 0, 0);
    brannock::DirTree_Free(tree);
    tree = imported;
    merged = GetDirTreeTotals(tree);
  } else {
    merged = hardDisk;
  }
  // The limit is one byte below 650 x 1024 x 1024 = 681574400, so from exactly that size on the
  // user is asked first.
  bool go = merged.DiscSpace <= 681574399 || UI.Ask(LoadLangStr(6717));
  // Without an imported session the first two are null and the dialog gets the merged totals
  // alone.
  if (go) go = UI.DataStatistics(imported ? &importedTotals : nullptr, imported ? &hardDisk : nullptr, &merged);
  if (go) {
    std::string label;
    // Cancelling this dialog gives an empty label and does not stop the recording.
    if (!UI.VolumeLabel(label)) label.clear();
    ISOParameters iso;
    FillISOParameters(iso, Settings.CDWJoliet, label);
    WriteOptions options = MakeWriteOptions(Settings, uint8_t(Recorder.SpeedIndex), false, TestWrite);
    TISOOperation op;
    // The operation points to the tree and to the local records, so they must stay in place until
    // Run has returned.
    op.Tree = tree;
    op.Parameters = &iso;
    op.Options = &options;
    op.Mode2 = Settings.CDWMode2Xa ? -1 : 0;
    ApplyCacheSettings(Settings);
    // Gauge 2 follows the data run itself: its total is the tree's disc space in blocks.
    Runner.StartDisc(int32_t(merged.DiscSpace / 2048));
    Runner.SetCloseSession(Settings.CDWCloseSession);
    intptr_t none = 0;
    result = int32_t(Runner.Run(woRecordISO9660, reinterpret_cast<intptr_t>(Recorder.Device), none,
                                reinterpret_cast<intptr_t>(&op)));
    if (result != CDR_SUCCESS) Runner.HideProgress();
    ReportResult(result, UI);
  }
  freeTrees();
  return result;
}

void TWriterDialogs::Error(const std::string& Text) { AppMessageBox(Text, MB_OK | MB_ICONERROR); }
void TWriterDialogs::Information(const std::string& Text) { AppMessageBox(Text, MB_OK | MB_ICONINFORMATION); }
void TWriterDialogs::Plain(const std::string& Text) { AppMessageBox(Text, MB_OK); }
// Closing the box in another way than with Yes counts as no.
bool TWriterDialogs::Ask(const std::string& Text) { return AppMessageBox(Text, MB_YESNO | MB_ICONWARNING) == IDYES; }

bool TWriterDialogs::CDText(std::string& Artist, std::string& Title) {
  std::unique_ptr<TWriterCDTextInfo> d(new TWriterCDTextInfo(FOwner));
  if (d->ShowModal() != mrOk) return false;
  // The caller's strings are written after OK, so a cancelled dialog leaves them as they were.
  Artist = d->editArtist->Text();
  Title = d->editTitle->Text();
  return true;
}

bool TWriterDialogs::AudioStatistics(int32_t Files, int32_t Tracks, int32_t CuePoints, uint32_t DataLength,
                                     const std::string& RunningTime) {
  std::unique_ptr<TWriterSumary> d(new TWriterSumary(FOwner));
  d->ShowAudioTotals(Files, Tracks, CuePoints, DataLength, RunningTime);
  return d->ShowModal() == mrOk;
}

bool TWriterDialogs::DataStatistics(const TDirTreeTotals* Imported, const TDirTreeTotals* HardDisk,
                                    const TDirTreeTotals* Merged) {
  std::unique_ptr<TWriterSumary> d(new TWriterSumary(FOwner));
  // The null pointers of a disc without an imported session are passed on to the dialog as they
  // are.
  d->ShowDataTotals(Imported, HardDisk, Merged);
  return d->ShowModal() == mrOk;
}

bool TWriterDialogs::VolumeLabel(std::string& Label) {
  std::unique_ptr<TWriterVolumeID> d(new TWriterVolumeID(FOwner));
  if (d->ShowModal() != mrOk) return false;
  // The text is handed back uncut; FillISOParameters fits it to the field.
  Label = d->editVolumeId->Text();
  return true;
}
