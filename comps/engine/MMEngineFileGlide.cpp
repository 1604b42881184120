// The file channel's pitch, tempo, volume and pan, and the glides of pitch and volume
// that the play thread steps.
#include "MMEngineFilePrivate.h"
#include "dsp/MMTempo.h"

// ---------------------------------------------------------------------------------
// Pitch, tempo, volume and glides.

int32_t TVIRurerFileChannel::StretchedBytes(int32_t N) {
  if (!FTempoState) return N;
  const int32_t Align = std::max<int32_t>(PWaveFormat()->nBlockAlign, 1);
  // Rounded down to whole sample frames: 4098 bytes at tempo 5 give 4302.9, cut to 4302 and then
  // to 4300 with a block align of 4.
  return int32_t(std::trunc(N * (FTempo + 100) * 0.01)) / Align * Align;
}

void TVIRurerFileChannel::SetBothFrequencies(double Hz) {
  if (FEngine && FBuffer) FEngine->SetBufferFrequency(FBuffer, DWORD(Hz));
  if (FEngine && FSeekBuffer) FEngine->SetBufferFrequency(FSeekBuffer, DWORD(Hz));
}

void TVIRurerFileChannel::SetPitch(double Value) {
  FPitch = std::clamp(Value, -100.0, 400.0);
  if (!FBuffer || !PWaveFormat()) return;
  {
    TMMSectionLock D(&FDataLock);
    // Ends a running glide, whose next tick would otherwise overwrite the new pitch.
    FPitchTicks = 0;
  }
  const double Rate = PWaveFormat()->nSamplesPerSec;
  // The percentages add up before they scale the rate: 44100 Hz with base pitch 2, pitch 10 and
  // engine pitch 0 gives 49392 Hz.
  FFrequency = std::clamp(Rate * (FBasePitch + FPitch + FEngine->Pitch() + 100) * 0.01, 100.0, 100000.0);
  SetBothFrequencies(FFrequency);
}

void TVIRurerFileChannel::SetBasePitch(double Value) {
  FBasePitch = std::clamp(Value, -20.0, 20.0);
  // Setting the pitch again works the new base into the rate; it also ends a running pitch glide.
  SetPitch(FPitch);
}

void TVIRurerFileChannel::SetFrequency(double Value) {
  FFrequency = std::clamp(Value, 100.0, 100000.0);
  if (!FBuffer || !PWaveFormat()) return;
  FPitch = FFrequency * 100 / PWaveFormat()->nSamplesPerSec - 100;
  {
    TMMSectionLock D(&FDataLock);
    FPitchTicks = 0;
  }
  SetBothFrequencies(FFrequency);
}

void TVIRurerFileChannel::SetTempo(double Value) {
  FTempo = std::clamp(Value, -16.0, 16.0);
  if (FTempoState) TempoSetTempo(FTempoState, FTempo);
}

void TVIRurerFileChannel::SetVolumeAndPan(int32_t Volume, int32_t Pan) {
  SendVolumeAndPan({FBuffer, FSeekBuffer}, Volume, Pan, FMuted);
}

void TVIRurerFileChannel::SetVolume(int32_t Value) {
  Value = std::clamp(Value, -10000, 0);
  if (Value == FVolume) return;
  FVolume = Value;
  {
    TMMSectionLock D(&FDataLock);
    // Ends a running fade, so that GlideStep does not move the volume away from the value set
    // here.
    FFadeTicks = 0;
  }
  SetVolumeAndPan(FVolume, -100000);
}

void TVIRurerFileChannel::SetPanning(int32_t Value) {
  Value = std::clamp(Value, -10000, 10000);
  if (Value == FPanning) return;
  FPanning = Value;
  SetVolumeAndPan(-100000, FPanning);
}

void TVIRurerFileChannel::SetMuted(bool Value) {
  FMuted = Value;
  // FVolume keeps its value while muted, so unmuting sends the same volume again.
  SetVolumeAndPan(FVolume, -100000);
}

int32_t TVIRurerFileChannel::PitchTicks() {
  TMMSectionLock D(&FDataLock);
  return FPitchTicks;
}

int32_t TVIRurerFileChannel::FadeTicks() {
  TMMSectionLock D(&FDataLock);
  return FFadeTicks;
}

bool TVIRurerFileChannel::GetFading() { return FadeTicks() > 0; }

void TVIRurerFileChannel::PitchTo(int32_t Time, double Target) {
  // With nothing audible to glide, the target is set at once.
  if (!FPlaying || FPaused || FMuted) {
    SetPitch(Target);
    return;
  }
  Target = std::clamp(Target, -100.0, 100.0);
  if (Target == FPitch) return;
  if (Time > 25) {
    {
      TMMSectionLock D(&FDataLock);
      const double Rate = PWaveFormat()->nSamplesPerSec;
      FPitchTarget = std::clamp(Rate * (Target + FBasePitch + 100 + FEngine->Pitch()) * 0.01, 100.0, 100000.0);
      FPitchStart = FFrequency;
      // One tick stands for 25 ms, with at least 25 ticks: 2000 ms gives 80, while 500 ms gives 25
      // and not 20. From 44100 to 48510 Hz in 80 ticks the step is 55.125 Hz.
      FPitchTicks = std::max(Time / 25, 25);
      FPitchStep = (FPitchTarget - FFrequency) / FPitchTicks;
    }
    if (FBlock) SetEvent(FBlock->PlayWake());
  } else {
    SetPitch(Target);
    // A rate at the 100 Hz floor counts as standstill and stops the deck, as at the end of a glide
    // in GlideStep.
    if (FFrequency <= 100) {
      FFinished = true;
      Stop();
    }
  }
}

bool TVIRurerFileChannel::StepPitch(int32_t N) {
  bool Done = false;
  {
    TMMSectionLock D(&FDataLock);
    if (FPitchTicks <= 0) return false;
    // The glide's direction is its step's: before its first tick the rate is still where it
    // started, on a glide up as on a glide down.
    const bool Down = FPitchStep < 0;
    // Up the rate is forward on an up glide and back on a down glide.
    const bool Forward = (N > 0) != Down;
    // N counts ticks and its sign is the direction of the rate: on a down glide -3 runs three
    // ticks ahead and 3 takes three back.
    for (int32_t I = 0; I < std::abs(N) && FPitchTicks > 0 && FFrequency > 100; ++I) {
      if (Forward) {
        --FPitchTicks;
        FFrequency += FPitchStep;
      } else {
        // Stepping back ends at the rate's limit; otherwise the ticks would go on growing while
        // the clamped rate stood still.
        if ((Down && FFrequency >= 100000) || (!Down && FFrequency <= 100)) break;
        ++FPitchTicks;
        FFrequency -= FPitchStep;
      }
      FFrequency = std::clamp(FFrequency.load(), 100.0, 100000.0);
    }
    // Heard at once: a glide stepped to its end has no tick left to hand the rate on.
    SetBothFrequencies(FFrequency);
    if (FPitchTicks <= 0 || FFrequency <= 100) {
      FPitchTicks = 0;
      const double Rate = PWaveFormat()->nSamplesPerSec;
      FPitch = FFrequency <= 100      ? -100
               : FFrequency >= 100000 ? 100
                                      : FFrequency * 100 / Rate - FBasePitch - FEngine->Pitch() - 100;
      Done = true;
    }
  }
  // Called without the data lock, so a handler does not hold up the other threads. The result is
  // true only while the glide goes on.
  if (Done && OnPitchToDone) OnPitchToDone(this);
  return !Done;
}

void TVIRurerFileChannel::FadeTo(int32_t Target, int32_t Time) {
  if (!FPlaying || FPaused || FSeekMode) {
    if (!FSeekMode) SetVolume(Target);
    return;
  }
  Target = std::clamp(Target, -10000, 0);
  FFadeTarget = Target;
  if (Target == FVolume) return;
  if (Time > 25) {
    {
      TMMSectionLock D(&FDataLock);
      const int64_t Left = int64_t(GetRangeLength()) - WaveBytesToMs(PWaveFormat(), int32_t(GetPosition(false)));
      // A fade is shortened to the playing time left: 10000 ms with 4000 ms to go becomes 160
      // ticks.
      Time = int32_t(std::clamp<int64_t>(Left, 0, Time));
      FFadeTicks = std::max(Time / 25, 25);
      // The fade is linear in gain, not in decibels. Volume is in hundredths of a decibel, so 0
      // gives 65536 and -2000 gives 6553.6.
      FFadeGain = 65536.0 * std::pow(10.0, FVolume / 2000.0);
      FFadeStep = (65536.0 * std::pow(10.0, Target / 2000.0) - FFadeGain) / FFadeTicks;
    }
    if (FBlock) SetEvent(FBlock->PlayWake());
  } else {
    SetVolume(Target);
    {
      TMMSectionLock D(&FDataLock);
      FFadeTicks = 0;
    }
    if (FVolume < -9899) {
      FFinished = true;
      Stop();
    }
  }
}

bool TVIRurerFileChannel::GlideStep() {
  bool PitchDone = false, FadeDone = false, StopIt = false;
  {
    TMMSectionLock D(&FDataLock);
    if (FPitchTicks > 0) {
      --FPitchTicks;
      const double Rate = PWaveFormat()->nSamplesPerSec;
      if (FPitchTicks > 0 && FFrequency > 100) {
        // On a glide to the floor the step grows by 3 percent a tick below 10100 Hz, so the slow
        // end passes faster and may arrive before the ticks run out.
        if (FPitchTarget == 100 && FFrequency <= 10100) FPitchStep *= 1.03;
        FFrequency = std::clamp(FFrequency + FPitchStep, 100.0, 100000.0);
        SetBothFrequencies(FFrequency);
        FPitch = FFrequency * 100 / Rate - FBasePitch - FEngine->Pitch() - 100;
      } else {
        // The last tick sets the target itself, which removes what rounding the steps has left
        // over.
        FFrequency = FPitchTarget;
        SetBothFrequencies(FFrequency);
        FPitchTicks = 0;
        FPitch = FFrequency <= 100      ? -100
                 : FFrequency >= 100000 ? 100
                                        : FFrequency * 100 / Rate - FBasePitch - FEngine->Pitch() - 100;
        PitchDone = true;
        if (FFrequency <= 100) StopIt = true;
      }
    }
    if (FFadeTicks > 0) {
      --FFadeTicks;
      if (FFadeTicks > 0) {
        FFadeGain += FFadeStep;
        const double G = std::trunc(FFadeGain);
        // A gain cut to 0 has no finite logarithm, so -110 dB is used, which the clamp below turns
        // into -10000.
        const double DB = G <= 0 ? -110 : 20 * std::log10(G / 65536);
        FVolume = std::clamp(int32_t(std::trunc(DB * 100)), -10000, 0);
        SetVolumeAndPan(FVolume, -100000);
      } else {
        FVolume = FFadeTarget;
        SetVolumeAndPan(FVolume, -100000);
        FadeDone = true;
      }
    }
  }
  if (PitchDone && OnPitchToDone) OnPitchToDone(this);
  if (FadeDone) {
    if (OnFadeToDone) OnFadeToDone(this);
    // Read after the callback: a handler that raises the volume again keeps the deck from
    // stopping.
    if (FVolume < -9899) StopIt = true;
  }
  if (StopIt) {
    // Set before Stop, as in PitchTo and FadeTo, so the flag already stands while the deck stops.
    FFinished = true;
    Stop();
  }
  return PitchDone || FadeDone;
}
