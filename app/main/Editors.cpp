// The hand-off of titles and sampler pads to the editors: the cutter's refusals, the
// values given and taken back and the pad's fades and size after a changed range; the
// file-information editor with its tempo counter; the sample banks; the list export.
#include "Editors.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Desk.h"
#include "MainRules.h"
#include "SamplerPads.h"
#include "controls/MMBmpBtn.h"
#include "dialogs/BPMCount.h"
#include "dialogs/FileInfo.h"
#include "dialogs/PrintList.h"
#include "dialogs/SampleEditor.h"
#include "engine/MMEngine.h"
#include "rtl/SysUtils.h"
#include "titles/Global.h"
#include "titles/Localize.h"
#include "titles/Settings.h"
#include "vcl/Printers.h"

namespace {

// The user right the file-information editor needs.
constexpr int32_t RightEditInfo = 64;

// The tempo counter's view of the main window.
class TEditorsBPMCounterHost final : public TBPMCounterHost {
 public:
  explicit TEditorsBPMCounterHost(TEditorsHost& Host) : H(Host) {}
  bool AcquireCDDrive(const std::string& Line, int32_t Use) override { return H.AcquireCDDrive(Line, Use, true); }
  void ReleaseCDDrive(const std::string& Line, int32_t Use) override { H.ReleaseCDDrive(Line, Use); }
  int32_t MonitorVolume() override { return AppSettings.MonitorVolume; }
  int32_t MonitorPanning() override { return AppSettings.MonitorPanning; }

 private:
  TEditorsHost& H;
};

// The title editor's view of the main window.
class TEditorsFileInfoHost final : public TFileInfoHost {
 public:
  TEditorsFileInfoHost(TEditorsHost& Host, TDesk& Desk, TEditors& Editors) : H(Host), D(Desk), E(Editors) {}
  bool UserHasRight(int32_t Right) override { return H.HasRight(Right); }
  void StopMonitor() override { D.Monitor->Stop(); }
  bool CheckMediaPresent(TAudioFileInfo& Info) override {
    bool Changed = false;
    return H.CheckMediaPresent(Info, true, Changed);
  }
  bool MeasureTempo(TAudioFileInfo& Info) override { return E.CountTempo(Info); }
  void EditSample(int32_t Pad) override { E.EditSample(Pad); }
  void OpenInCutter(TAudioFileInfo& Info) override { E.OpenInCutter(Info); }
  // The deck number is checked before it is used as an index. A deck out of range, without a title
  // or without a channel gives an empty string.
  std::string DeckFileName(int32_t Deck) override {
    if (Deck < 0 || Deck >= DeckCount || D.Decks[Deck]->Empty() || !D.Decks[Deck]->Channel()) return std::string();
    return D.Decks[Deck]->Channel()->FileName();
  }
  void EjectPlayer(int32_t Deck) override { D.Decks[Deck]->Eject(); }

 private:
  TEditorsHost& H;
  TDesk& D;
  TEditors& E;
};

}  // namespace

TEditors::TEditors(TEditorsHost& Host, TDesk& Desk) : FHost(Host), FDesk(Desk) {}

TEditors::~TEditors() = default;

// Copies the title's values into a TCutterEdit, runs the cutter modally and copies them back on
// confirmation. Apart from the measured peak and a path the media check moved, a cancel leaves the
// record as it was.
bool TEditors::OpenInCutter(TAudioFileInfo& Info) {
  if (!CutterAcceptsTitle(Info.Layer, Info.BitRate, Info.FileName, Layer2DecoderAvailable)) {
    ShowMainMessage(LoadLangStr(13), 0);
    return false;
  }
  bool Changed = false;
  // The media check comes before the file name is read, because it may move the title's path.
  if (!FHost.CheckMediaPresent(Info, true, Changed) || !RunCutter) return false;
  TCutterEdit E;
  E.FileName = NativeListPath(Info.FileName);
  E.RangeStart = Info.StartPos;
  E.RangeEnd = Info.EndPos;
  E.Level = Info.Volume;
  E.Balance = Info.Panning;
  // The record keeps the pitch in tenths and the cutter takes it in whole units: 25 becomes 2.5.
  E.Pitch = Info.Pitch * 0.1;
  E.Cues = Info.CuePoints;
  const TCutterOutcome O = RunCutter(E);
  // The peak the cutter's display data build found is the title's normalisation peak,
  // confirmed or not: it is a measurement, not an edit.
  if (O.Peak > 0) Info.PeakLevel = O.Peak;
  // The measured tempo, like every other value, counts only when the user confirmed.
  if (O.Result != 1) return false;
  // A tempo of 0 means that none was measured, so the title keeps the one it has.
  if (O.Tempo > 0) Info.BPM = float(O.Tempo);
  TakeCutterValues(O, E);
  Info.Volume = E.Level;
  Info.Panning = E.Balance;
  // Rounding rather than cutting lets an untouched pitch come back as the same number of tenths
  // despite floating-point error.
  Info.Pitch = int32_t(std::lround(E.Pitch * 10));
  Info.CuePoints = E.Cues;
  Info.StartPos = E.RangeStart;
  Info.EndPos = E.RangeEnd;
  return true;
}

void TEditors::EditSample(int32_t Pad) {
  if (Pad < 0 || Pad >= SamplerPadCount || !RunCutter) return;
  TSamplerPadRec& R = FDesk.Pads->Pad(Pad);
  if (!R.Channel || R.Channel->IsEmpty()) return;
  TAudioFileInfo Info;
  // Filled in only to learn the layer and bit rate that CutterAcceptsTitle asks for.
  ListLineToFileInfo(MakeListLine(R.Channel->FileName()), Info);
  if (!CutterAcceptsTitle(Info.Layer, Info.BitRate, R.Channel->FileName(), Layer2DecoderAvailable)) {
    ShowMainMessage(LoadLangStr(13), 0);
    return;
  }
  if (R.Channel->Playing()) FDesk.Pads->TriggerSamplerPad(R.Button, true);
  TCutterEdit E;
  E.FileName = R.Channel->FileName();
  E.RangeStart = R.Channel->RangeStart();
  // A range length of 0 stands for the rest of the file. A start of 5000 with a length of 20000
  // ends at 25000; with a length of 0 the end is the file length.
  E.RangeEnd =
      R.Channel->RangeLength() > 0 ? R.Channel->RangeStart() + R.Channel->RangeLength() : R.Channel->FileLength();
  E.Level = R.Volume;
  E.Balance = R.Panning;
  E.Pitch = R.Channel->Pitch();
  E.Looping = R.Channel->GetLooping();
  E.Cues = R.Cues;
  // Kept to tell afterwards whether the range moved, because only then is the channel closed and
  // set up again.
  const int32_t OldStart = E.RangeStart, OldEnd = E.RangeEnd;
  const TCutterOutcome O = RunCutter(E);
  if (O.Result != 1) return;
  TakeCutterValues(O, E);
  R.Channel->SetLooping(E.Looping);
  R.Channel->SetPitch(E.Pitch);
  R.Volume = E.Level;
  R.Panning = E.Balance;
  FDesk.Pads->ApplySamplerVolume(Pad);
  R.Cues = E.Cues;
  FDesk.Pads->UpdateEditorSlot(Pad + 1);
  // Level, pitch, loop and cues are already in place here, so an unchanged range can leave the
  // channel open and its fades alone.
  if (E.RangeStart == OldStart && E.RangeEnd == OldEnd) return;
  // The order matters: close the channel, set the new range, fit the fades to it, and start the
  // engine only at the end.
  R.Channel->Close();
  R.Channel->SetRange(E.RangeStart, E.RangeEnd - E.RangeStart);
  // The channel's loop start and loop end hold the pad's fade-in and fade-out, which may be longer
  // than the new range allows.
  int32_t FadeIn = R.Channel->LoopStart(), FadeOut = R.Channel->LoopEnd();
  LimitSampleFades(E.RangeEnd - E.RangeStart, FadeIn, FadeOut);
  R.Channel->SetLoopStart(FadeIn);
  R.Channel->SetLoopEnd(FadeOut);
  // The open sample editor shows the fades the shorter range left.
  FDesk.Pads->UpdateEditorSlot(Pad + 1);
  // Only a notice: the long range is kept, and the limit is divided by 1000 for the text.
  if (E.RangeEnd - E.RangeStart > SampleBufferLimit) {
    ShowMainMessage(FormatLangStr(12, TitleFileName(E.FileName), SampleBufferLimit / 1000), 0);
    FHost.UpdateScreen();
  }
  FDesk.Pads->StartSamplerEngine();
}

// The editor's modal run; while it is shown other windows see it open.
void TEditors::RunInfoEditor(TFileInfoEdit& Edit) {
  if (!RunFileInfoEditor) return;
  // The destructor clears the flag even when the modal run throws; otherwise other windows would
  // go on seeing the editor as open.
  struct TOpen {
    bool& Flag;
    explicit TOpen(bool& F) : Flag(F) { Flag = true; }
    ~TOpen() { Flag = false; }
  } Open(FileInfoEditorOpen);
  RunFileInfoEditor(Edit);
}

// The pad and the monitor are dealt with first if they are playing. The editor gets information
// read from the pad's file, and nothing from the edit record is copied back to the pad here.
void TEditors::EditSampleInfo(int32_t Pad) {
  if (!FHost.HasRight(RightEditInfo) || Pad < 0 || Pad >= SamplerPadCount) return;
  TSamplerPadRec& R = FDesk.Pads->Pad(Pad);
  if (!R.Channel || R.Channel->IsEmpty()) return;
  if (R.Channel->Playing()) FDesk.Pads->TriggerSamplerPad(R.Button, true);
  if (FDesk.Monitor->Playing()) FDesk.Monitor->Stop();
  TFileInfoEdit E;
  ListLineToFileInfo(MakeListLine(R.Channel->FileName()), E.Info);
  E.SamplerMode = true;
  E.Pad = Pad;
  RunInfoEditor(E);
}

bool TEditors::EditFileInfo(TAudioFileInfo& Info, bool AllowEdit, bool ShowBPMButton) {
  if (!FHost.HasRight(RightEditInfo) || !RunFileInfoEditor) return false;
  TFileInfoEdit E;
  // The editor works on a copy, so a cancel leaves the caller's record untouched.
  E.Info = Info;
  E.EditEnabled = AllowEdit;
  E.BPMButtonVisible = ShowBPMButton;
  RunInfoEditor(E);
  FHost.UpdateScreen();
  if (E.ModalResult != 1) return false;
  Info = E.Info;
  // An OK without a change still returns false, so the result tells whether the title needs
  // storing, not how the dialog was closed.
  return E.Changed;
}

// The new host keeps references to the window host, the desk and this object, so it must not
// outlive them.
std::unique_ptr<TFileInfoHost> TEditors::FileInfoHost() {
  return std::make_unique<TEditorsFileInfoHost>(FHost, FDesk, *this);
}

bool TEditors::CountTempo(TAudioFileInfo& Info) {
  TEditorsBPMCounterHost Host(FHost);
  return RunBPMCounter(Info, &Host);
}

bool TEditors::LoadDefaultSampleBank() {
  const std::string File = IncludeTrailingPathDelimiter(DataPath) + "Sampler/Default.smp";
  // False both when no bank object is set and when the bank cannot be loaded.
  return SampleBankFile && SampleBankFile->LoadSampleBank(File);
}

bool TEditors::DefaultPrinterExists() { return Printer()->PrinterIndex() >= 0; }

void TEditors::ShowPrinterForm(TStrings* Lines) {
  // The lines are copied, so the window does not depend on the caller's list; a null list gives an
  // empty export.
  std::vector<std::string> Copy;
  if (Lines)
    for (int32_t I = 0; I < Lines->Count(); ++I) Copy.push_back(Lines->Strings(I));
  // The window frees itself when it closes.
  auto* Export = new TPrinterForm(FHost.Window());
  Export->SetList(Copy);
  Export->ShowModal();
}
