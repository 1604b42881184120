// The ripper window's CD database lookup: the disc in the drive and the discs queued in
// the local cache because no titles were known when they were read.
#include <memory>

#include "cd/CDDBPro.h"
#include "cd/CDDBSel.h"
#include "cd/MMCDDB.h"
#include "cd/Ripper.h"
#include "rtl/SysUtils.h"
#include "skins/Dialoge.h"
#include "titles/Global.h"
#include "titles/Localize.h"
#include "titles/MMBigIni.h"
#include "titles/RAS.h"
#include "win/Library.h"
#include "win/Log.h"

namespace {

// The dial-up library is looked for by name; where it is missing nothing is dialled.
void AutoDial() {
  HMODULE lib = LoadLibrary("WININET.DLL");
  if (!lib) return;
  using TAutodial = BOOL (*)(DWORD, HWND);
  if (auto dial = reinterpret_cast<TAutodial>(GetProcAddress(lib, "InternetAutodial"))) dial(1, nullptr);
  FreeLibrary(lib);
}

// Field n (1-4) of a queue value "L|label|discid|query|".
std::string QueueField(const std::string& Value, int32_t N) {
  // Each pass moves from past one bar, so with "F|Disc|1234|q|" and N = 2 it stops at 2 and the
  // next bar at 6 gives "Disc". A value with too few bars yields an empty string, and a last field
  // without a closing bar runs to the end.
  size_t from = 0;
  for (int32_t i = 1; i < N; ++i) {
    size_t bar = Value.find('|', from);
    if (bar == std::string::npos) return std::string();
    from = bar + 1;
  }
  size_t bar = Value.find('|', from);
  return Value.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
}

}  // namespace

void TRipperForm::CDDBSelectMatchEvent(TObject*, std::vector<TMMCDDBMatch>& Matches, int32_t& Index) {
  CDDBSelectMatch(Matches, Index);
}

void TRipperForm::CDDBStateEvent(TObject*, const std::string& Text) { CDDBState(Text); }

void TRipperForm::QueryCDDB() {
  if (FMode != rmReader || !CDDB) return;
  if (CDDB->Email().find('@') == std::string::npos) {
    ShowErrorDlg(LoadLangStr(32));
    return;
  }
  CDDB->OnSelectMatch = TMMCDDBSelectMatch(this, &TRipperForm::CDDBSelectMatchEvent);
  CDDB->OnState = TMMCDDBState(this, &TRipperForm::CDDBStateEvent);
  // Remembered before dialling: the hang-up at the end is skipped when a connection was already
  // up, so one the user opened stays open.
  const HRASCONN before = GetActiveRasConnection();
  if (!before) AutoDial();
  std::unique_ptr<TCDDBProgress> progress;
  TTaskWindowList* disabled = nullptr;
  HWND active = nullptr;
  bool failed = false;
  try {
    progress.reset(new TCDDBProgress(Owner()));
    CDDB->Aborted = false;
    // The active window is noted before the task windows are disabled, because disabling them can
    // move the activation elsewhere.
    active = GetActiveWindow();
    disabled = DisableTaskWindows(progress->Handle());
    progress->Show();
    progress->Repaint();
    std::string currentID;
    CDDB->CalcDiscID(currentID);
    {
      TBigIniFile ini(IncludeTrailingPathDelimiter(DataPath) + "cdda.cdb");
      FLookupRunning = true;
      TStringList keys;
      // The keys are copied into a list first, so deleting entries inside the loop does not
      // disturb the walk. An abort is noticed between two discs, and the keys not yet reached stay
      // queued.
      ini.ReadSection("TODO", &keys);
      for (int32_t k = 0; k < keys.Count() && !CDDB->Aborted; ++k) {
        const std::string key = keys.Strings(k);
        if (SameText(key, currentID)) {
          // The current disc is looked up below; its key goes when that gives titles.
          continue;
        }
        const std::string value = ini.ReadString("TODO", key, "");
        std::string result;
        CDDB->Lookup(key, QueueField(value, 4), false, result);
        const int32_t lines = CDDB->TrackTitles ? CDDB->TrackTitles->Count() : 0;
        for (int32_t j = 0; j < lines; ++j) {
          TAudioFileInfo info;
          InitFileInfo(info);
          // Builds the name a CD track file has, in upper case: drive letter F and j = 0 give
          // "F:\TRACK01.CDA".
          info.FileName = UpperCase(Format("%s:\\Track%.2d.cda", {TVarRec(QueueField(value, 1)), TVarRec(j + 1)}));
          info.FileType = "CDA";
          info.Length = 0;
          info.MediaLabel = QueueField(value, 2);
          // The ID is parsed as 64 bits because a value above 2147483647 does not fit a signed
          // 32-bit number: 4294967295 is held as -1 here and becomes 4294967295 again in the cast
          // to uint32_t below. Unreadable text gives 0.
          info.DiscID = int32_t(StrToInt64Def(QueueField(value, 3), 0));
          info.Track = j + 1;
          SplitTrackLine(CleanOutsideText(CDDB->TrackTitles->Strings(j)), info.Artist, info.Title);
          info.Album = CleanOutsideText(CDDB->Title);
          // A track line without an artist of its own takes the disc's artist.
          if (info.Artist.empty()) info.Artist = CleanOutsideText(CDDB->Artist);
          WriteCDTrackInfo(&ini, uint32_t(info.DiscID), info);
        }
        // A disc whose lookup failed stays queued for the next run.
        if (lines > 0) ini.DeleteKey("TODO", key);
      }
      FLookupRunning = false;
    }
    if (!CDDB->Aborted) {
      std::string result;
      CDDB->LookupDisc(result);
      if (CDDB->TrackTitles && CDDB->TrackTitles->Count() > 0) {
        // The queue file is opened anew here, since the object used for the queued discs ended
        // with its block.
        TBigIniFile ini(IncludeTrailingPathDelimiter(DataPath) + "cdda.cdb");
        ini.DeleteKey("TODO", currentID);
      }
    }
  } catch (const Exception& e) {
    LogMessage("CD database lookup: " + e.Message());
    failed = true;
  }
  // Repeated here because an exception in the queue loop skips the reset above.
  FLookupRunning = false;
  // The windows are enabled again before the activation is given back and before the progress
  // window goes. A disabled window cannot take over, and Windows could otherwise bring another
  // program to the front.
  if (disabled) EnableTaskWindows(disabled);
  if (active) SetActiveWindow(active);
  progress.reset();
  if (!before)
    if (HRASCONN now = GetActiveRasConnection()) HangUpRasConnection(now);
  if (failed) ShowTimedMessage(LoadLangStr(33), 0);
  if (!CDDB->Aborted && CDDB->TrackTitles && CDDB->TrackTitles->Count() > 0) {
    ReadDisc(false);
    if (OnTitlesChanged) OnTitlesChanged();
  }
}
