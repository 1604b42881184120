/*
 * Guards each target with a temporary file: PrepareEntry names it, EntryClosed moves it into
 * place, and EntryAbandoned deletes it. FTemporary links the three, and stays filled for as long
 * as there may be a file to remove. WaveFileClose records a failed write in FWriteError, which
 * makes EntryClosed refuse the move.
 */
#include "Decode.h"

#include "base/Handles.h"
#include "devices/MMTrigg.h"
#include "rtl/SysUtils.h"
#include "wave/MMWave.h"
#include "win/Files.h"

namespace {

bool FileIdentity(const std::string& Name, BY_HANDLE_FILE_INFORMATION& Info) {
  // Access 0 is enough to query the identity, and sharing everything lets the open succeed beside
  // other handles.
  HANDLE h = CreateFile(Name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = GetFileInformationByHandle(h, &Info);
  CloseHandle(h);
  return ok;
}

}  // namespace

bool SameFile(const std::string& A, const std::string& B) {
  BY_HANDLE_FILE_INFORMATION a{}, b{};
  // A target that does not exist yet has no identity, so the answer is false and the decode goes
  // ahead.
  return FileIdentity(A, a) && FileIdentity(B, b) && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
         a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

std::string DecodeTargetName(const std::string& Folder, const std::string& Source) {
  return IncludeTrailingPathDelimiter(Folder) + ChangeFileExt(ExtractFileName(Source), ".wav");
}

TDecodeJob::TDecodeJob(TComponent* AOwner) : TBatchJob(AOwner) {
  WaveFile = new TMMWaveFile(this);
  Trigger->SetOutput(WaveFile);
  WaveFile->Wave()->SetFileMustExist(false);
  WaveFile->OnClose = TNotifyEvent(this, &TDecodeJob::WaveFileClose);
}

TDecodeJob::~TDecodeJob() {
  // Unhooked first, so that a close during the teardown can't reach WaveFileClose.
  WaveFile->OnClose.Clear();
  Abort();
  EntryAbandoned();
}

bool TDecodeJob::PrepareEntry(int32_t, const std::string& Source) {
  FTarget = DecodeTargetName(Folder, Source);
  // Decoding a WAV into its own folder would write over the title being read.
  if (SameFile(FTarget, Source)) return false;
  // "Out/Song.wav" gives "Out/.Song.wav.part"; staying in one folder keeps the later move a plain
  // rename.
  FTemporary = ExtractFilePath(FTarget) + "." + ExtractFileName(FTarget) + ".part";
  WaveFile->Wave()->SetFileName(FTemporary);
  return true;
}

void TDecodeJob::WaveFileClose(TObject*) {
  // The wave file closes by itself only when it cannot write.
  if (Trigger->State() & TMMTrigger::tsStarted) {
    FWriteError = true;
    Trigger->Stop();
  }
}

bool TDecodeJob::EntryClosed() {
  WaveFile->Wave()->SetFileName("");
  if (FWriteError || FCancelled) return false;
  if (!MoveFileEx(FTemporary.c_str(), FTarget.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    // FTemporary keeps its name here, so EntryAbandoned can still delete the file.
    FWriteError = true;
    return false;
  }
  FTemporary.clear();
  return true;
}

void TDecodeJob::EntryAbandoned() {
  WaveFile->Wave()->SetFileName("");
  if (!FTemporary.empty() && FileExists(FTemporary)) DeleteFile(FTemporary);
  FTemporary.clear();
}
