#pragma once
// The statistics of a recording for confirmation: a data disc's trees (imported session,
// hard disk, merged) in up to three columns, or an audio disc's files, tracks, cue points,
// data length and running time. Continue goes on, Cancel stops the run.
#include <string>

#include "cd/RipperRuns.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"
#include "vcl/StdWinCtrls.h"

class TWriterSumary : public TForm {
  MM_DECLARE_CLASS(TWriterSumary, TForm)
 public:
  explicit TWriterSumary(TComponent* AOwner);

  TLabel* lblText[5];
  TLabel *lblImported, *lblHardDisk, *lblMerged;
  TLabel* lblImp[5];  // directories, depth, files, file size, disc space
  TLabel* lblHD[5];
  TLabel* lblMergedV[5];
  TButton *btnContinue, *btnCancel;

  // Each record may be nil; without the first two the merged values stand in one column.
  void ShowDataTotals(const TDirTreeTotals* Imported, const TDirTreeTotals* HardDisk, const TDirTreeTotals* Merged);
  void ShowAudioTotals(int32_t Files, int32_t Tracks, int32_t CuePoints, uint32_t DataLength,
                       const std::string& RunningTime);

 private:
  void OneColumn();
  void CenterOverOwner();
};
