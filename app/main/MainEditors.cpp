// The hand-off of titles and sampler pads to the cutter: the refusals, the values given
// and taken back, and the pad's fades and size after a changed range.
#include "dialogs/CutterEdit.h"

#include <algorithm>
#include <cmath>

#include "Main.h"
#include "SamplerPads.h"
#include "controls/MMBmpBtn.h"
#include "engine/MMEngine.h"
#include "titles/Global.h"
#include "titles/Localize.h"

bool TMainForm::OpenInCutter(TAudioFileInfo& Info) {
  if (!CutterAcceptsTitle(Info.Layer, Info.BitRate, Info.FileName, Layer2DecoderAvailable)) {
    ShowMainMessage(LoadLangStr(13), 0);
    return false;
  }
  bool Changed = false;
  if (!CheckMediaPresent(Info, true, Changed) || !RunCutter) return false;
  TCutterEdit E;
  E.FileName = NativeListPath(Info.FileName);
  E.RangeStart = Info.StartPos;
  E.RangeEnd = Info.EndPos;
  E.Level = Info.Volume;
  E.Balance = Info.Panning;
  E.Pitch = Info.Pitch * 0.1;
  E.Cues = Info.CuePoints;
  const TCutterOutcome O = RunCutter(E);
  // The peak the cutter's display data build found is the title's normalisation peak,
  // confirmed or not: it is a measurement, not an edit.
  if (O.Peak > 0) Info.PeakLevel = O.Peak;
  // The measured tempo, like every other value, counts only when the user confirmed.
  if (O.Result != 1) return false;
  if (O.Tempo > 0) Info.BPM = float(O.Tempo);
  TakeCutterValues(O, E);
  Info.Volume = E.Level;
  Info.Panning = E.Balance;
  Info.Pitch = int32_t(std::lround(E.Pitch * 10));
  Info.CuePoints = E.Cues;
  Info.StartPos = E.RangeStart;
  Info.EndPos = E.RangeEnd;
  return true;
}

void TMainForm::EditSample(int32_t Pad) {
  if (Pad < 0 || Pad >= SamplerPadCount || !RunCutter) return;
  TSamplerPadRec& R = Desk->Pads->Pad(Pad);
  if (!R.Channel || R.Channel->IsEmpty()) return;
  TAudioFileInfo Info;
  ListLineToFileInfo(MakeListLine(R.Channel->FileName()), Info);
  if (!CutterAcceptsTitle(Info.Layer, Info.BitRate, R.Channel->FileName(), Layer2DecoderAvailable)) {
    ShowMainMessage(LoadLangStr(13), 0);
    return;
  }
  if (R.Channel->Playing()) Desk->Pads->TriggerSamplerPad(R.Button, true);
  TCutterEdit E;
  E.FileName = R.Channel->FileName();
  E.RangeStart = R.Channel->RangeStart();
  E.RangeEnd =
      R.Channel->RangeLength() > 0 ? R.Channel->RangeStart() + R.Channel->RangeLength() : R.Channel->FileLength();
  E.Level = R.Volume;
  E.Balance = R.Panning;
  E.Pitch = R.Channel->Pitch();
  E.Looping = R.Channel->GetLooping();
  E.Cues = R.Cues;
  const int32_t OldStart = E.RangeStart, OldEnd = E.RangeEnd;
  const TCutterOutcome O = RunCutter(E);
  if (O.Result != 1) return;
  TakeCutterValues(O, E);
  R.Channel->SetLooping(E.Looping);
  R.Channel->SetPitch(E.Pitch);
  R.Volume = E.Level;
  R.Panning = E.Balance;
  Desk->Pads->ApplySamplerVolume(Pad);
  R.Cues = E.Cues;
  Desk->Pads->UpdateEditorSlot(Pad + 1);
  if (E.RangeStart == OldStart && E.RangeEnd == OldEnd) return;
  R.Channel->Close();
  R.Channel->SetRange(E.RangeStart, E.RangeEnd - E.RangeStart);
  int32_t FadeIn = R.Channel->LoopStart(), FadeOut = R.Channel->LoopEnd();
  LimitSampleFades(E.RangeEnd - E.RangeStart, FadeIn, FadeOut);
  R.Channel->SetLoopStart(FadeIn);
  R.Channel->SetLoopEnd(FadeOut);
  // The open sample editor shows the fades the shorter range left.
  Desk->Pads->UpdateEditorSlot(Pad + 1);
  if (E.RangeEnd - E.RangeStart > SampleBufferLimit) {
    ShowMainMessage(FormatLangStr(12, TitleFileName(E.FileName), SampleBufferLimit / 1000), 0);
    Update();
  }
  Desk->Pads->StartSamplerEngine();
}
