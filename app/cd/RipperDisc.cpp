// The ripper window's writer mode: the disc status, the imported session, the disc usage,
// erasing and the recording of the writer list.
#include <algorithm>
#include <memory>

#include "cd/Ripper.h"
#include "cd/WriterPrgress.h"
#include "cd/WriterSelect.h"
#include "controls/MMLstBox.h"
#include "core/MMUtils.h"
#include "rtl/SysUtils.h"
#include "titles/Global.h"
#include "titles/Localize.h"
#include "titles/Settings.h"
#include "wave/VIRurer.h"

namespace {

int64_t FileSizeOf(const std::string& Path) {
  // Opened without denying others access, so a file that is in use elsewhere can still be
  // measured. A failed open gives -1, which differs from the 0 of an empty file.
  const int32_t h = FileOpen(Path, fmOpenRead | fmShareDenyNone);
  if (h < 0) return -1;
  const int64_t size = FileSeek(h, 0, 2);
  FileClose(h);
  return size;
}

}  // namespace

// Reads the disc status, sets the panel's caption and buttons from it, then brings the imported
// session into line with the disc and the settings. It can start an import itself, and it
// refreshes the usage when the imported size is dropped.
void TRipperForm::UpdateDiscStatus() {
  // The writer thread owns the library and the recorder while an operation runs.
  if (FRunner->Running() || FImporting || FMode != rmWriter) return;
  DiscStatusRecord status{};
  // The order of the tests matters: the device is touched after the recorder and the library are
  // known to be there.
  const bool known =
      FRecorder && WriterLibLoaded && brannock::CDWriter_GetDiscStatus(FRecorder->Device, &status) == CDR_SUCCESS;
  const bool audio = AppSettings.CDWDiscMode != 0;
  const int32_t lines = ListItems() ? ListItems()->Count() : 0;
  if (!known) {
    // Without a readable status the size of an earlier session no longer applies, so it leaves the
    // usage. The test keeps repeated calls from recalculating the usage when nothing was imported.
    if (FImported || FImportedBytes > 0) {
      FImported = false;
      FImportedBytes = 0;
      UpdateDiscUsage();
    }
  }
  const bool dao = known && brannock::CDWriter_IsFlagSet(FRecorder->Device, 2) != 0;
  const bool tao = known && brannock::CDWriter_IsFlagSet(FRecorder->Device, 1) != 0;
  const TDiscStatusView v = DiscStatusView(known ? &status : nullptr, dao, tao, audio, lines);
  if (FPanel.lblStatus) FPanel.lblStatus->SetCaption(v.Text);
  SetPanelEnabled(FPanel.btnCopy, v.WriteEnabled);
  SetPanelEnabled(FPanel.btnCDDB, v.TestEnabled);
  SetPanelEnabled(FPanel.btnEncode, v.EraseEnabled);
  // An audio disc takes no imported session, and its usage is worked out without FImportedBytes.
  if (!known || audio) return;
  const bool appendable = HasPreviousSession(status);
  if (AppSettings.CDWImportSession) {
    if (appendable) {
      // FImported limits this to one import per disc state; otherwise each status update would
      // read the session again.
      if (!FImported) ImportSession();
    } else if (FImported || FImportedBytes > 0) {
      FImportedBytes = 0;
      UpdateDiscUsage();
    }
  } else if (FImported || FImportedBytes > 0) {
    FImported = false;
    FImportedBytes = 0;
    UpdateDiscUsage();
  }
}

// Reads the last session's directory tree through the runner to learn how much disc space it
// takes, and adds that to the usage. False means there was nothing to import or the import failed;
// only a failed import shows an error.
bool TRipperForm::ImportSession() {
  FImportedBytes = 0;
  if (!AppSettings.CDWImportSession || !FRecorder || !WriterLibLoaded || FRunner->Running()) return false;
  DiscStatusRecord status{};
  if (brannock::CDWriter_GetDiscStatus(FRecorder->Device, &status) != CDR_SUCCESS || !HasPreviousSession(status))
    return false;
  // Set before the run and kept when it fails, so the next status update does not start the same
  // failing import again.
  FImported = true;
  TWriterProgressView v;
  v.Changed = true;
  v.Caption = LoadLangStr(6700);
  v.Message1 = LoadLangStr(6706);
  v.Layout = TWriterLayout::Small;
  v.LaidOut = true;
  FProgress->ShowWriterProgress(v);
  // Lets the progress panel paint before the import begins.
  Application->ProcessMessages();
  intptr_t out = 0;
  int32_t result = 0;
  // The whole import counts as the operation: the status polling leaves the recorder alone.
  FImporting = true;
  try {
    DelayMs(1000, true);
    result = int32_t(FRunner->Run(woImportSession, reinterpret_cast<intptr_t>(FRecorder->Device), out,
                                  AppSettings.CDWJoliet ? 1 : 0));
  } catch (...) {
    // The flag and the panel are put back before the exception goes on; a flag left set would make
    // UpdateDiscStatus return at once from then on.
    FImporting = false;
    FProgress->HideWriterProgress();
    throw;
  }
  FImporting = false;
  FProgress->HideWriterProgress();
  auto* tree = reinterpret_cast<DirTree*>(out);
  if (result == CDR_SUCCESS && tree) {
    FImportedBytes = int64_t(brannock::DirTree_GetTotalDiscSpace(tree));
    // Only its size is needed: the recording imports the session again.
    brannock::DirTree_Free(tree);
    UpdateDiscUsage();
    return true;
  }
  if (tree) brannock::DirTree_Free(tree);
  // A run that succeeded but delivered no tree has no library text, so it falls back to text 6714,
  // as does an error the library has no text for.
  const char* text = result == CDR_SUCCESS ? nullptr : brannock::CDR_GetLastError(result);
  FRunUI->Error(text ? std::string(text) : LoadLangStr(6714));
  return false;
}

// FListTotal changes its unit with the disc mode: running time in milliseconds for audio, bytes
// for data. Both modes end in a percentage, which is kept and passed to OnUsageChanged.
void TRipperForm::UpdateDiscUsage() {
  if (FMode != rmWriter) return;
  TStrings* items = ListItems();
  const bool audio = AppSettings.CDWDiscMode != 0;
  if (items) {
    if (audio) {
      std::vector<int32_t> lengths;
      for (int32_t i = 0; i < items->Count(); ++i) {
        TVIRurerFileInfo info;
        // A file whose details cannot be read adds neither playing time nor an entry to the
        // running total.
        if (AudioFileGetInfo(ListLineNativePath(items->Strings(i)), info, false)) lengths.push_back(info.Length);
      }
      // The gap is in blocks, 75 a second, so the upper limit of 445500 is 99 minutes, the same
      // bound the cue sheet uses.
      FListTotal = AudioRunningMs(lengths, std::clamp(AppSettings.CDWGapSize, 0, 75 * 60 * 99));
    } else {
      int64_t bytes = 0;
      for (int32_t i = 0; i < items->Count(); ++i) {
        const int64_t size = FileSizeOf(ListLineNativePath(items->Strings(i)));
        // Leaves out the -1 of a file that could not be opened, which would otherwise lower the
        // sum.
        if (size > 0) bytes += size;
      }
      FListTotal = bytes;
    }
  }
  FUsagePercent = audio ? AudioUsagePercent(FListTotal) : DataUsagePercent(FListTotal + FImportedBytes);
  if (OnUsageChanged) OnUsageChanged(FUsagePercent);
}

void TRipperForm::EraseDisc() {
  if (!FRecorder || FRunner->Running()) return;
  // The timer rests during the run and is started again on both ways out, after the new disc
  // status was read or before the exception goes on.
  Timer1->SetEnabled(false);
  try {
    ::EraseDisc(*FRunner, *FRecorder, *FRunUI);
  } catch (...) {
    Timer1->SetEnabled(true);
    throw;
  }
  UpdateDiscStatus();
  Timer1->SetEnabled(true);
}

void TRipperForm::RecordList(bool TestWrite) {
  if (FMode != rmWriter || !FRecorder || FRunner->Running()) return;
  TStrings* items = ListItems();
  if (!items || items->Count() == 0) return;
  // The decks that play from the recorder's drive leave it first; the CD panel's deck
  // gives up its title just before the recording (it may play a file of the list).
  const TKeptFlag kept(*this);
  // A handler that returns false calls the recording off before anything was changed; without a
  // handler the run goes on.
  if (OnReleaseDecks && !OnReleaseDecks(FRecorder->DriveLetter)) return;
  // Handed to the recording run instead of being called here, so the player keeps its title if the
  // run stops before it gets that far.
  const std::function<void()> eject = [this] {
    if (OnEjectPlayer) OnEjectPlayer();
  };
  Timer1->SetEnabled(false);
  try {
    if (AppSettings.CDWDiscMode != 0) {
      std::vector<TWriterListItem> list;
      for (int32_t i = 0; i < items->Count(); ++i) {
        TAudioFileInfo info;
        ListLineToFileInfo(items->Strings(i), info);
        list.push_back({ListLineNativePath(items->Strings(i)), info.Title, info.Artist});
      }
      RecordAudioCD(*FRunner, *FRecorder, list, AppSettings, DataPath, TestWrite, *FRunUI, eject);
    } else {
      std::vector<std::string> files;
      for (int32_t i = 0; i < items->Count(); ++i) files.push_back(ListLineNativePath(items->Strings(i)));
      RecordDataCD(*FRunner, *FRecorder, files, AppSettings, TestWrite, *FRunUI, eject);
    }
  } catch (...) {
    Timer1->SetEnabled(true);
    throw;
  }
  // Forgets the session imported before the recording, so the status update below can import again
  // and count what is on the disc now.
  FImported = false;
  UpdateDiscStatus();
  Timer1->SetEnabled(true);
}

bool TRipperForm::NewWriterList() {
  std::unique_ptr<TWriterFormatSelection> d(new TWriterFormatSelection(Owner() ? Owner() : this));
  d->SetAudioCD(AppSettings.CDWDiscMode != 0);
  if (d->ShowModal() != mrOk) return false;
  AppSettings.CDWDiscMode = d->GetAudioCD() ? 1 : 0;
  // The dialog is destroyed before the import below can show its progress panel.
  d.reset();
  if (ListItems()) ListItems()->Clear();
  FWriterList->Clear();
  UpdateDiscUsage();
  // Imported here before the status update: a session that was found sets FImported, so
  // UpdateDiscStatus does not import it a second time.
  if (AppSettings.CDWDiscMode == 0) ImportSession();
  UpdateDiscStatus();
  return true;
}
