// The copy dialog of the ripper.
#include "cd/CDCopy.h"
#include "cd/FormPlace.h"

#include "cd/MMCDRead.h"
#include "cd/Ripper.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMEGauge.h"
#include "core/MMHTimer.h"
#include "devices/MMTrigg.h"
#include "rtl/SysUtils.h"
#include "skins/Dialoge.h"
#include "skins/Skins.h"
#include "titles/Localize.h"
#include "visual/MMBmpLst.h"
#include "wave/MMWave.h"
#include "win/WinMath.h"
#include "winmm/MMTimer.h"

// Runs the selected tracks or files one after another through the ripper's trigger and shows the
// progress of the item and of the whole run. FormShow adds up the lengths and starts Timer2, whose
// single tick calls StartItem for the first item. ItemStarted then switches on Timer, which
// refreshes the figures through UpdateProgress. When the trigger stops, ItemStopped ends the run
// after an error or an abort, or closes the output and starts the next item. FError and FAborting
// carry the reason for a stop into that decision.
MM_IMPLEMENT_CLASS(TCDCopyDlg)

namespace {

// Bytes of one second of CD audio: the normal speed.
constexpr double NormalSpeed = 176400.0;

std::string PercentText(double Value) { return Format("%.1f %%", Value); }
std::string SpeedText(double Value) { return Format("%.1f X", Value); }

// Number x Numerator / Denominator rounded, as MulDiv does; the divisor is never 0 here.
int64_t MulDiv64(int64_t Number, int64_t Numerator, int64_t Denominator) {
  // The product is formed in long double because it could exceed 64 bits as an integer.
  const long double r = static_cast<long double>(Number) * Numerator / Denominator;
  // Half is added away from zero before the cast cuts off the fraction: 2.5 gives 3 and -2.5 gives
  // -3.
  return static_cast<int64_t>(r < 0 ? r - 0.5L : r + 0.5L);
}

}  // namespace

// Works on its arguments alone. Figures that cannot be computed, for instance with a length of 0,
// keep the defaults of TCDCopyFigures.
TCDCopyFigures CDCopyFigures(int64_t ItemDone, int64_t ItemLength, int64_t TotalDone, int64_t TotalLength,
                             int64_t Elapsed, int64_t TotalElapsed, bool ReaderMode) {
  TCDCopyFigures f;
  if (TotalLength > 0) {
    // The gauge takes whole percents and is capped at 100, while the text keeps one decimal: 1 of
    // 3 gives 33 and "33.3 %".
    f.Meter2 = int32_t(std::min<int64_t>(TotalDone * 100 / TotalLength, 100));
    f.Percent2 = PercentText(double(TotalDone) * 100.0 / double(TotalLength));
  }
  if (ItemLength > 0) {
    f.Meter1 = int32_t(std::min<int64_t>(ItemDone * 100 / ItemLength, 100));
    f.Percent1 = PercentText(double(ItemDone) * 100.0 / double(ItemLength));
  }
  // Only the reader counts in blocks of 2352 bytes, so only there is a speed worked out. 7500
  // blocks in 10000 ms are 1764000 bytes per second, ten times NormalSpeed, shown as "10.0 X".
  if (ReaderMode && Elapsed > 0)
    f.Speed1 = SpeedText(double(ItemDone) * 2352.0 / (double(Elapsed) / 1000.0) / NormalSpeed);
  if (ReaderMode && TotalElapsed > 0)
    f.Speed2 = SpeedText(double(TotalDone) * 2352.0 / (double(TotalElapsed) / 1000.0) / NormalSpeed);
  f.Time1 = FormatMsTime(Elapsed);
  f.Time2 = FormatMsTime(TotalElapsed);
  // The time for the whole item is projected from the part done, less the time spent: 25 of 100
  // after 10000 ms projects 40000 ms and leaves 30000 ms. Nothing done yet would mean a division
  // by 0, hence the test.
  if (ItemDone > 0 && ItemLength > 0) f.Remaining1 = FormatMsTime(MulDiv64(Elapsed, ItemLength, ItemDone) - Elapsed);
  if (TotalDone > 0 && TotalLength > 0)
    f.Remaining2 = FormatMsTime(TotalElapsed * TotalLength / TotalDone - TotalElapsed);
  return f;
}

TCDCopyDlg::TCDCopyDlg(TComponent* AOwner, TRipperForm* Ripper) : TForm(AOwner), FRipper(Ripper) {
  SetName("CDCopyDlg");
  SetCaption("Copying Data");
  SetBorderStyle(bsNone);
  SetPosition(poScreenCenter);
  SetClientWidth(CDCopyWidth);
  SetClientHeight(CDCopyHeight);
  // The form must see keys before the focused control does, or FormKeyDown would miss them while
  // the list or the button has the focus.
  SetKeyPreview(true);
  CDCopyBMPList = new TMMBitmapList(this);
  CDCopyBMPList->SetName("CDCopyBMPList");
  CDCopyBMPList->SetCompressed(true);
  cdcopyMainImage = PlaceOnForm<TMMBitmapListImage>(this, "cdcopyMainImage", 0, 0, CDCopyWidth, CDCopyHeight);
  imageTitleBar = PlaceOnForm<TMMBitmapListImage>(this, "imageTitleBar", 0, 0, CDCopyWidth, CDCopyTitleHeight);
  btnClose = PlaceOnForm<TMMBitmapButton>(this, "btnClose", CDCopyWidth - 14, 3, 9, 9);
  const TCDCopyField m1 = CDCopyMeter1Field, m2 = CDCopyMeter2Field, ms = CDCopyMessagesField;
  Meter1 = PlaceOnForm<TMMLEDGauge>(this, "Meter1", m1.X, m1.Y, m1.W, m1.H);
  lblTime1 = PlaceOnForm<TLabel>(this, "lblTime1", 10, 50, 90, 16);
  lblPercent1 = PlaceOnForm<TLabel>(this, "lblPercent1", 110, 50, 90, 16);
  lblRemaining1 = PlaceOnForm<TLabel>(this, "lblRemaining1", 210, 50, 90, 16);
  lblSpeed_1 = PlaceOnForm<TLabel>(this, "lblSpeed_1", 310, 50, 40, 16);
  lblSpeed1 = PlaceOnForm<TLabel>(this, "lblSpeed1", 350, 50, 60, 16);
  Meter2 = PlaceOnForm<TMMLEDGauge>(this, "Meter2", m2.X, m2.Y, m2.W, m2.H);
  lblTime2 = PlaceOnForm<TLabel>(this, "lblTime2", 10, 100, 90, 16);
  lblPercent2 = PlaceOnForm<TLabel>(this, "lblPercent2", 110, 100, 90, 16);
  lblRemaining2 = PlaceOnForm<TLabel>(this, "lblRemaining2", 210, 100, 90, 16);
  lblSpeed_2 = PlaceOnForm<TLabel>(this, "lblSpeed_2", 310, 100, 40, 16);
  lblSpeed2 = PlaceOnForm<TLabel>(this, "lblSpeed2", 350, 100, 60, 16);
  lblStatus = PlaceOnForm<TLabel>(this, "lblStatus", 10, 124, 400, 16);
  Messages = PlaceOnForm<TListBox>(this, "Messages", ms.X, ms.Y, ms.W, ms.H);
  btnAbort = PlaceOnForm<TButton>(this, "btnAbort", 170, 264, 80, 26);
  btnAbort->OnClick = TNotifyEvent(this, &TCDCopyDlg::btnAbortClick);
  btnClose->OnClick = TNotifyEvent(this, &TCDCopyDlg::btnAbortClick);
  cdcopyMainImage->SetBitmapList(CDCopyBMPList);
  cdcopyMainImage->SetBitmapIndex(cdcBackground);
  imageTitleBar->SetBitmapList(CDCopyBMPList);
  imageTitleBar->SetBitmapIndex(cdcTitleBar);
  btnClose->SetBitmapList(CDCopyBMPList);
  btnClose->SetBitmapIndex(cdcCloseButton);
  btnClose->SetNumGlyphs(3);
  // The title bar moves the dialog through the main window's drag handlers.
  HookTitleBarDrag(imageTitleBar);
  btnAbort->SetCaption(LoadLangStr(1001));
  lblStatus->SetCaption(LoadLangStr(6000));
  lblSpeed_1->SetCaption("speed");
  lblSpeed_2->SetCaption("speed");
  const bool reader = FRipper->GetRipperMode() == rmReader;
  for (TLabel* l : {lblSpeed_1, lblSpeed_2, lblSpeed1, lblSpeed2}) l->SetVisible(reader);
  Meter1->SetProgress(0);
  Meter2->SetProgress(0);
  // ApplySkin goes through the gauges, labels, list and button without checking them, so all of
  // them must exist by now.
  ApplySkin();
  Timer = new TMMHiTimer(this);
  // Both timers stay off at first: Timer runs while an item is worked on, Timer2 fires once after
  // the dialog is shown.
  Timer->SetEnabled(false);
  Timer->SetInterval(100);
  Timer->SetOnTimer(TNotifyEvent(this, &TCDCopyDlg::TimerTimer));
  Timer2 = new TTimer(this);
  Timer2->SetEnabled(false);
  Timer2->SetInterval(100);
  Timer2->OnTimer = TNotifyEvent(this, &TCDCopyDlg::Timer2Timer);
  OnShow = TNotifyEvent(this, &TCDCopyDlg::FormShow);
  OnCloseQuery = TCloseQueryEvent(this, &TCDCopyDlg::FormCloseQuery);
  OnKeyDown = TKeyEvent(this, &TCDCopyDlg::FormKeyDown);
}

// A late tick would reach labels and gauges that are being destroyed, so the timer is stopped
// first.
TCDCopyDlg::~TCDCopyDlg() { Timer->SetEnabled(false); }

void TCDCopyDlg::ApplySkin() {
  LoadSkinBitmapList(CDCopyBMPList, "cdcopy.bml");
  SetColor(BackColor);
  for (TMMLEDGauge* g : {Meter1, Meter2}) SkinDialogGauge(g);
  for (TLabel* l : {lblTime1, lblPercent1, lblRemaining1, lblSpeed1, lblTime2, lblPercent2, lblRemaining2, lblSpeed2,
                    lblSpeed_1, lblSpeed_2, lblStatus}) {
    l->SetTransparent(true);
    l->Font()->SetColor(LabelColor);
  }
  Messages->SetColor(ListColor);
  Messages->Font()->SetColor(ListFontColor);
  btnAbort->Font()->SetColor(ButtonTextColor);
}

void TCDCopyDlg::AddMessage(const std::string& Text) {
  Messages->Items()->Add(Text);
  // Selecting the newest line keeps it in view as the list grows.
  Messages->SetItemIndex(Messages->Items()->Count() - 1);
}

void TCDCopyDlg::AppendToMessage(const std::string& Text) {
  TStrings* lines = Messages->Items();
  if (lines->Count() == 0) return AddMessage(Text);
  lines->SetStrings(lines->Count() - 1, lines->Strings(lines->Count() - 1) + Text);
}

bool TCDCopyDlg::TriggerRunning() { return (FRipper->Trigger->State() & TMMTrigger::tsStarted) != 0; }

void TCDCopyDlg::FormShow(TObject*) {
  Messages->Items()->Clear();
  btnAbort->SetCaption(LoadLangStr(1001));
  FAborting = FError = false;
  FTotalLength = FTotalDone = 0;
  FCurrent = -1;
  FOutcome = 0;
  TStrings* items = FRipper->ListItems();
  const bool reader = FRipper->GetRipperMode() == rmReader;
  const int32_t count = items ? items->Count() : 0;
  for (int32_t i = 0; i < count; ++i) {
    // A dump reads the whole disc, so its tracks count whether selected or not. Otherwise only
    // selected items add to the total.
    if (!((reader && FDump) || FRipper->IsItemSelected(i))) continue;
    const int32_t t = FRipper->GetItemTrack(i);
    if (t < 0) continue;
    FTotalLength += FRipper->GetItemLength(t);
    if (FCurrent < 0) FCurrent = i;
  }
  // With nothing selected, the list's current line is taken as the only item.
  if (FCurrent < 0 && FRipper->ListItemIndex() >= 0) {
    FCurrent = FRipper->ListItemIndex();
    FTotalLength = FRipper->GetItemLength(FRipper->GetItemTrack(FCurrent));
  }
  FTotalDone = 0;
  Meter2->SetProgress(0);
  // The work starts from a timer tick and not from here, so that OnShow can return first.
  Timer2->SetEnabled(true);
}

void TCDCopyDlg::Timer2Timer(TObject*) {
  // Switched off before the work begins, so that the run is started once only.
  Timer2->SetEnabled(false);
  if (FCurrent >= 0) StartItem(FCurrent);
}

void TCDCopyDlg::StartItem(int32_t Index) {
  TStrings* items = FRipper->ListItems();
  if (!items || Index < 0 || Index >= items->Count()) return;
  const int32_t t = FRipper->GetItemTrack(Index);
  const std::string line = items->Strings(Index);
  const int32_t mode = FRipper->GetRipperMode();
  try {
    if (mode == rmEncoder) {
      FRipper->SrcWaveFile->SetFileName(ListLineNativePath(line));
      FItemLength = FRipper->GetItemLength(t);
    } else if (FDump) {
      FRipper->SelectAudioTracks();
      // A dump is one single item, so its length is the total.
      FItemLength = FTotalLength;
    } else {
      FRipper->CDReader->SelectTrack(t);
      FItemLength = FRipper->GetItemLength(t);
    }
  } catch (const Exception& e) {
    AddMessage(e.Message());
    FError = true;
  }
  // UpdateProgress adds the difference from FItemDone to the total, so each item must begin at 0.
  FItemDone = 0;
  Meter1->SetProgress(0);
  FCurrent = Index;
  FRipper->StartOutput(Index, line);
  if (mode == rmEncoder)
    AddMessage(Format(LoadLangStr(6003), {TVarRec(t + 1)}));
  else if (FDump)
    AddMessage(LoadLangStr(6001));
  else
    AddMessage(Format(LoadLangStr(6002), {TVarRec(t + 1)}));
  // Remembers whether the source could be prepared. If not, the throw below leads into the same
  // clean-up as a failed start, and the message already listed is not added twice.
  const bool Ready = !FError;
  try {
    if (!Ready) throw Exception(LoadLangStr(6005));
    FRipper->Trigger->Start();
  } catch (const Exception& e) {
    // What stopped the start (a file that cannot be made, say) stands above the result.
    if (Ready) AddMessage(e.Message());
    try {
      FRipper->Trigger->Stop();
    } catch (const Exception&) {
    }
    FError = true;
    // The stop event does not come for a trigger that never started.
    if (!TriggerRunning()) ItemStopped();
  }
}

// Looks only behind the current item. Returning FCurrent itself means that none is left, which
// ItemStopped takes as the end of the run.
int32_t TCDCopyDlg::NextItem() {
  TStrings* items = FRipper->ListItems();
  const int32_t count = items ? items->Count() : 0;
  for (int32_t i = FCurrent + 1; i < count; ++i)
    if (FRipper->IsItemSelected(i)) return i;
  return FCurrent;
}

void TCDCopyDlg::ItemStarted() {
  FItemStart = int64_t(timeGetTime());
  // The elapsed time of the item starts afresh, while FTotalElapsed goes on growing over the
  // items.
  FLastElapsed = 0;
  Timer->SetEnabled(true);
}

// The encoder counts in time, the reader in blocks from the start of the selection. FItemLength
// must be in the same unit, or the percentages make no sense.
int64_t TCDCopyDlg::SourcePosition() {
  if (FRipper->GetRipperMode() == rmEncoder) return FRipper->SrcWaveFile->GetTimePosition();
  return int64_t(FRipper->CDReader->CurrentBlock()) - FRipper->CDReader->StartBlock();
}

void TCDCopyDlg::UpdateProgress() {
  const int64_t elapsed = int64_t(timeGetTime()) - FItemStart;
  FTotalElapsed += elapsed - FLastElapsed;
  FLastElapsed = elapsed;
  const int64_t position = SourcePosition();
  // Only the step since the last call is added, as the position counts within the item: after 300
  // and then 450 the total has grown by 450, not 750.
  FTotalDone += position - FItemDone;
  FItemDone = position;
  ShowFigures(CDCopyFigures(FItemDone, FItemLength, FTotalDone, FTotalLength, elapsed, FTotalElapsed,
                            FRipper->GetRipperMode() == rmReader));
}

void TCDCopyDlg::ShowFigures(const TCDCopyFigures& F) {
  // A negative value means the meter could not be computed, and the gauge stays as it is.
  if (F.Meter1 >= 0) Meter1->SetProgress(F.Meter1);
  if (F.Meter2 >= 0) Meter2->SetProgress(F.Meter2);
  lblPercent1->SetCaption(F.Percent1);
  lblSpeed1->SetCaption(F.Speed1);
  lblTime1->SetCaption(F.Time1);
  lblRemaining1->SetCaption(F.Remaining1);
  lblPercent2->SetCaption(F.Percent2);
  lblSpeed2->SetCaption(F.Speed2);
  lblTime2->SetCaption(F.Time2);
  lblRemaining2->SetCaption(F.Remaining2);
  // Repaint draws the labels at once and does not wait for the next paint message.
  for (TLabel* l : {lblPercent1, lblSpeed1, lblTime1, lblRemaining1, lblPercent2, lblSpeed2, lblTime2, lblRemaining2})
    l->Repaint();
}

void TCDCopyDlg::TimerTimer(TObject*) { UpdateProgress(); }

void TCDCopyDlg::EndRun() {
  FRipper->DropOutput();
  FRipper->RemoveDoneItems();
}

// An error is looked at before an abort, so a run that failed while being aborted ends as failed.
// Both ways return early, and only a clean stop reaches the closing of the output and the next
// item.
void TCDCopyDlg::ItemStopped() {
  Timer->SetEnabled(false);
  if (!FError) {
    Meter1->SetProgress(100);
    lblPercent1->SetCaption("100.0 %");
    lblRemaining1->SetCaption(FormatMsTime(0));
  }
  if (FError) {
    AddMessage(LoadLangStr(6005));
    btnAbort->SetCaption(LoadLangStr(1006));
    // Cleared once reported, so that TriggerClosed does not report the same error again.
    FError = false;
    FOutcome = 6005;
    EndRun();
    return;
  }
  if (FAborting) {
    Meter2->SetProgress(100);
    lblPercent2->SetCaption("100.0 %");
    lblRemaining2->SetCaption(FormatMsTime(0));
    AddMessage(LoadLangStr(6006));
    FOutcome = 6006;
    EndRun();
    ShowErrorDlg(LoadLangStr(6006));
    FAborting = false;
    Close();
    return;
  }
  // The finished file takes its name in the ripper's file-close handling.
  try {
    FRipper->Trigger->Close();
  } catch (const Exception&) {
  }
  if (FError) {  // the output could not be finished (a full disk, say)
    AddMessage(LoadLangStr(6005));
    btnAbort->SetCaption(LoadLangStr(1006));
    FError = false;
    FOutcome = 6005;
    FRipper->RemoveDoneItems();
    return;
  }
  // A dump has covered everything in one go, so it names itself as next and thereby ends the run.
  const int32_t next = FDump ? FCurrent : NextItem();
  if (next == FCurrent) {
    AddMessage(LoadLangStr(6007));
    btnAbort->SetCaption(LoadLangStr(1006));
    Meter2->SetProgress(100);
    lblPercent2->SetCaption("100.0 %");
    lblRemaining2->SetCaption(FormatMsTime(0));
    FOutcome = 6007;
    FRipper->RemoveDoneItems();
  } else {
    StartItem(next);
  }
}

void TCDCopyDlg::TriggerClosed() {
  if (!FError) return;
  AddMessage(LoadLangStr(6005));
  btnAbort->SetCaption(LoadLangStr(1006));
  FError = false;
}

void TCDCopyDlg::btnAbortClick(TObject*) {
  if (TriggerRunning()) {
    // Set before Stop, because ItemStopped reads it to tell an abort from a normal end.
    FAborting = true;
    try {
      FRipper->Trigger->Stop();
    } catch (const Exception&) {
    }
  } else {
    SetModalResult(mrCancel);
  }
}

void TCDCopyDlg::FormCloseQuery(TObject*, bool& CanClose) {
  if (TriggerRunning()) {
    // A running copy may not lose its dialog. Closing is refused and turned into an abort, and
    // ItemStopped closes the dialog once the trigger has stopped.
    CanClose = false;
    btnAbortClick(this);
  }
}

void TCDCopyDlg::FormKeyDown(TObject*, WORD& Key, TShiftState) {
  if (Key == 3 || Key == VK_RETURN || Key == VK_ESCAPE) {
    // A key of 0 counts as handled, so Return does not also press the focused button.
    Key = 0;
    btnAbortClick(this);
  }
}
