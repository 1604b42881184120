#include "Normalize.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/MMWavFmt.h"
#include "devices/MMTrigg.h"
#include "engine/MMEngine.h"
#include "rtl/LittleEndian.h"
#include "rtl/SysUtils.h"
#include "titles/Settings.h"

void TLevelStatistics::Reset() {
  PeakLeft = PeakRight = 0;
  SilenceStart = -1;
  FrameCount = 0;
  SumLeft = SumRight = SquaresLeft = SquaresRight = 0;
}

inline void TLevelStatistics::AddSample(int32_t Sample, int32_t& Peak, int64_t& Sum, int64_t& Squares) {
  const int32_t magnitude = Sample < 0 ? -Sample : Sample;
  if (magnitude > (Peak < 0 ? -Peak : Peak)) Peak = Sample;
  if (magnitude > FThreshold)
    SilenceStart = -1;
  else if (SilenceStart < 1)
    SilenceStart = int32_t(std::min<int64_t>(FrameCount, INT32_MAX));
  Sum += Sample;
  Squares += Sample * Sample;
}

void TLevelStatistics::CalcStatistics(const WAVEFORMATEX* Format, const void* Data, int32_t Bytes) {
  if (!Format || !Data || Bytes <= 0 || Format->wBitsPerSample != 16) return;
  const auto* p = static_cast<const uint8_t*>(Data);
  const int32_t samples = (Bytes & ~1) / 2;
  // A buffer's sums in whole numbers (below 2^30 samples of squares below 2^30 each), added
  // to the title's once: the same sums as sample by sample, without a long double per sample.
  int64_t sumLeft = 0, sumRight = 0, squaresLeft = 0, squaresRight = 0;
  if (Format->nChannels == 2) {
    for (int32_t i = 0; i + 1 < samples; i += 2, ++FrameCount) {
      AddSample(int16_t(GetLE16(p + 2 * i)), PeakLeft, sumLeft, squaresLeft);
      AddSample(int16_t(GetLE16(p + 2 * i + 2)), PeakRight, sumRight, squaresRight);
    }
  } else {
    for (int32_t i = 0; i < samples; ++i, ++FrameCount)
      AddSample(int16_t(GetLE16(p + 2 * i)), PeakLeft, sumLeft, squaresLeft);
    PeakRight = PeakLeft;
  }
  SumLeft += sumLeft;
  SumRight += sumRight;
  SquaresLeft += squaresLeft;
  SquaresRight += squaresRight;
}

TLevelStats TLevelStatistics::Results(const WAVEFORMATEX* Format, int32_t RangeLengthMs) const {
  auto deviation = [&](long double Sum, long double Squares) {
    if (RangeLengthMs <= 60000 || FrameCount <= 0) return int32_t(0);
    const int32_t mean = int32_t(Round(Sum / FrameCount));
    const long double variance = Squares / FrameCount - int32_t(mean * mean);
    return variance > 0 ? int32_t(Round(std::sqrt(variance))) : int32_t(0);
  };
  TLevelStats stats;
  stats.Peak = std::max(std::abs(PeakLeft), std::abs(PeakRight));
  stats.Deviation = std::max(std::abs(deviation(SumLeft, SquaresLeft)), std::abs(deviation(SumRight, SquaresRight)));
  // No silence (-1) comes out as 0 ms.
  stats.SilenceStart = WaveSamplesToMs(Format, SilenceStart);
  return stats;
}

TNormalizeJob::TNormalizeJob(TComponent* AOwner) : TBatchJob(AOwner), Statistics(AppSettings.SilenceLevel) {
  Trigger->OnError = TNotifyEvent(this, &TNormalizeJob::TriggerError);
  Trigger->OnErrorEx = TMMErrorEvent(this, &TNormalizeJob::TriggerErrorEx);
}

void TNormalizeJob::BatchStarting() { FError = false; }

bool TNormalizeJob::PrepareEntry(int32_t Index, const std::string& Source) {
  FError = false;
  if (!FileExists(Source)) return false;
  if (OnBatchPercent && Lines.size() > 9) OnBatchPercent(Format("%d %%", int32_t(Index * 100 / int32_t(Lines.size()))));
  Statistics.Reset();
  return true;
}

void TNormalizeJob::EntryBuffer(PWaveHdr Header) {
  Statistics.CalcStatistics(Trigger->GetPWaveFormat(), Header->lpData, int32_t(Header->dwBytesRecorded));
}

void TNormalizeJob::TriggerError(TObject*) { FError = true; }

void TNormalizeJob::TriggerErrorEx(TObject*, bool& Handled) {
  FError = true;
  Handled = true;
}

bool TNormalizeJob::EntryClosed() {
  if (!FCancelled && !FError && size_t(Index()) < Stats.size() && Stats[size_t(Index())])
    *Stats[size_t(Index())] = Statistics.Results(AudioFile->GetPWaveFormat(), AudioFile->PlayLength());
  // A title that failed leaves its record alone; the batch goes on.
  return true;
}
