// The skinned dialog and the message helpers.
#include "Dialoge.h"

#include "base/Clock.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMEGauge.h"
#include "controls/MMLblEx.h"
#include "core/MMUtils.h"
#include "skins/Skins.h"
#include "titles/Global.h"
#include "titles/Localize.h"
#include "visual/MMBmpLst.h"
#include "win/Windows.h"

// Shows the program's skinned messages, questions, notices and progress windows, all from one form
// class whose SetMode decides which controls appear. The message and question helpers create a
// dialog, run it modally, free it and then let the host update the screen. Progress runs without a
// modal loop: a Begin call stores the dialog in CurrentProgress, the step calls refresh it and
// report whether the user cancelled, and the matching End call frees it. Just one progress dialog
// exists at a time, and step or End calls of the other kind are ignored. Dragging is passed on to
// the host, which may be absent.
MM_IMPLEMENT_CLASS(TBMPDialog)

TBMPDialog* CurrentProgress = nullptr;

namespace {

// Null until SetDialogHost is called, so each use tests it first. It is not owned here.
TDialogHost* Host = nullptr;

void UpdateScreen() {
  if (Host) Host->UpdateScreen();
}

// A longer message moves its label up and lets it grow by this much.
constexpr int32_t LongMessageShift = 5;
// Counted in bytes, and the limit itself still fits: a text of 80 stays put, one of 81 moves the
// label.
constexpr size_t LongMessageLength = 80;

template <typename T>
T* Place(TBMPDialog* Form, const std::string& Name, int32_t X, int32_t Y, int32_t W, int32_t H) {
  return PlaceControl<T>(Form, Form, Name, X, Y, W, H);
}

// The title-bar handlers of the windows that hook their title image to the host.
struct TTitleDrag {
  void Down(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
    if (Host) Host->TitleBarMouseDown(Sender, Button, Shift, X, Y);
  }
  void Move(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y) {
    if (Host) Host->TitleBarMouseMove(Sender, Shift, X, Y);
  }
  void Up(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
    if (Host) Host->TitleBarMouseUp(Sender, Button, Shift, X, Y);
  }
};
// The hooked controls' events keep this object's address, so it has to outlive them. It has no
// state of its own, so one instance serves them all.
TTitleDrag TitleDrag;

}  // namespace

void SetDialogHost(TDialogHost* AHost) { Host = AHost; }

void HookTitleBarDrag(TControl* Control) {
  // Replaces whatever mouse handlers the control had. The host is looked up when an event arrives,
  // so a control may be hooked before a host is set.
  Control->OnMouseDown = TMouseEvent(&TitleDrag, &TTitleDrag::Down);
  Control->OnMouseMove = TMouseMoveEvent(&TitleDrag, &TTitleDrag::Move);
  Control->OnMouseUp = TMouseEvent(&TitleDrag, &TTitleDrag::Up);
}
TDialogHost* DialogHost() { return Host; }

void SetDialogFrame(TForm* Form) {
  Form->SetBorderStyle(bsNone);
  Form->SetPosition(poScreenCenter);
  Form->SetClientWidth(300);
  Form->SetClientHeight(100);
  Form->Font()->SetName("MS Sans Serif");
  Form->Font()->SetStyle(TFontStyles{fsBold});
}

void SkinDialogGauge(TMMLEDGauge* Gauge) {
  Gauge->SetColor(ListColor);
  for (int32_t I = 0; I < 3; ++I) {
    // The first three colours stand out in the display colour, while the other three equal the
    // gauge's own background.
    Gauge->SetColors(I, DisplayColor);
    Gauge->SetColors(3 + I, ListColor);
  }
  Gauge->Bevel()->SetBorderSpaceColor(ListSpaceColor);
  Gauge->Bevel()->SetOuterLightColor(ButtonHighLight);
  Gauge->Bevel()->SetOuterShadowColor(ButtonDarkShadow);
}

// ---------------------------------------------------------------------------------
// TBMPDialog

TBMPDialog::TBMPDialog(TComponent* AOwner) : TForm(AOwner) {
  SetDialogFrame(this);
  SetFormStyle(fsStayOnTop);
  dialogBMPList = new TMMBitmapList(this);
  dialogBMPList->SetName("dialogBMPList");
  dialogBMPList->SetCompressed(true);
  dialogMainImage = Place<TMMBitmapListImage>(this, "dialogMainImage", 0, 0, 300, 100);
  imageTitleBar = Place<TMMBitmapListImage>(this, "imageTitleBar", 0, 0, 300, 15);
  btnClose = Place<TMMBitmapButton>(this, "btnClose", 286, 3, 9, 9);
  // The two labels overlap on purpose: SetMode shows Label2 for wrapped messages or Label1 for a
  // progress line, never both.
  Label2 = Place<TMMLabelEx>(this, "Label2", 16, 24, 273, 41);
  Label1 = Place<TMMLabelEx>(this, "Label1", 16, 32, 273, 14);
  btnMain = Place<TMMBitmapButton>(this, "btnMain", 121, 68, 59, 22);
  btnAbort = Place<TMMBitmapButton>(this, "btnAbort", 190, 68, 59, 22);
  Gauge = Place<TMMLEDGauge>(this, "Gauge", 14, 45, 273, 14);
  Timer1 = new TTimer(this);
  Timer1->SetName("Timer1");
  // Only ShowMessageDlg with a positive duration starts the timer.
  Timer1->SetEnabled(false);
  Timer1->SetInterval(100);

  dialogMainImage->SetBitmapList(dialogBMPList);
  dialogMainImage->SetBitmapIndex(0);
  imageTitleBar->SetBitmapList(dialogBMPList);
  btnClose->SetBitmapList(dialogBMPList);
  // The indices follow the order of the entries in dialog.bml: 0 is the background, 1 to 4 are the
  // title bars, 8 is the close button and 9 the face shared by both push buttons.
  btnClose->SetBitmapIndex(8);
  btnClose->SetNumGlyphs(3);
  for (TMMBitmapButton* B : {btnMain, btnAbort}) {
    B->SetBitmapList(dialogBMPList);
    B->SetBitmapIndex(9);
    B->SetNumGlyphs(1);
  }
  for (TMMLabelEx* L : {Label1, Label2}) {
    L->SetAutoSize(false);
    L->SetTransparent(true);
    L->SetAlignment(taCenter);
    // An ampersand in a message or file name is shown as it is instead of underlining the next
    // letter.
    L->SetShowAccelChar(false);
    // The labels cover part of the background, so they take the same handlers as the title bar and
    // the dialog can be dragged by its text too.
    L->OnMouseDown = TMouseEvent(this, &TBMPDialog::imageMouseDown);
    L->OnMouseMove = TMouseMoveEvent(this, &TBMPDialog::imageMouseMove);
    L->OnMouseUp = TMouseEvent(this, &TBMPDialog::imageMouseUp);
  }
  Label2->SetWordWrap(true);
  Gauge->SetSpotWidth(5);
  Gauge->SetVisible(false);
  imageTitleBar->OnMouseDown = TMouseEvent(this, &TBMPDialog::imageMouseDown);
  imageTitleBar->OnMouseMove = TMouseMoveEvent(this, &TBMPDialog::imageMouseMove);
  imageTitleBar->OnMouseUp = TMouseEvent(this, &TBMPDialog::imageMouseUp);
  btnMain->OnClick = TNotifyEvent(this, &TBMPDialog::btnOKClick);
  btnAbort->OnClick = TNotifyEvent(this, &TBMPDialog::btnAbortClick);
  btnClose->OnClick = TNotifyEvent(this, &TBMPDialog::btnAbortClick);
  Timer1->SetOnTimer(TNotifyEvent(this, &TBMPDialog::Timer1Timer));
  OnShow = TNotifyEvent(this, &TBMPDialog::FormShow);
  OnClose = TCloseEvent(this, &TBMPDialog::FormClose);
  OnKeyDown = TKeyEvent(this, &TBMPDialog::FormKeyDown);
  // Called last because it skins and captions the controls made above.
  FormCreate(this);
}

// The form's OnDestroy would run once this class's part is gone.
TBMPDialog::~TBMPDialog() { FormDestroy(this); }

void TBMPDialog::FormCreate(TObject*) {
  Gauge->SetBitsPerPixel(24);
  ApplySkin();
  btnMain->SetCaption(LoadLangStr(1000));
  btnAbort->SetCaption(LoadLangStr(1004));
  // Every dialog starts as a message, which also puts btnMain at 121, the place the progress modes
  // later read for the Cancel button.
  SetMode(dmMessage);
  Label1->SetCaption("");
  Label2->SetCaption("");
  FDuration = 0;
}

void TBMPDialog::ApplySkin() {
  // The list object stays the same and only its contents are loaded, so the controls' links to it
  // remain valid.
  LoadSkinBitmapList(dialogBMPList, "dialog.bml");
  SetColor(BackColor);
  SkinDialogGauge(Gauge);
  Label1->Font()->SetColor(LabelColor);
  Label2->Font()->SetColor(LabelColor);
  btnMain->Font()->SetColor(ButtonTextColor);
  btnAbort->Font()->SetColor(ButtonTextColor);
}

void TBMPDialog::SetMode(TDialogMode AMode) {
  FMode = AMode;
  switch (AMode) {
    case dmMessage:
      btnAbort->SetVisible(false);
      btnMain->SetCaption(LoadLangStr(1000));
      btnMain->SetLeft(121);
      btnMain->SetVisible(true);
      Label2->SetAlignment(taCenter);
      Label2->SetHeight(41);
      Label2->SetVisible(true);
      Label1->SetVisible(false);
      imageTitleBar->SetBitmapIndex(1);
      break;
    case dmQuestion:
      btnMain->SetCaption(LoadLangStr(1003));
      // Two buttons 59 wide at 84 and 158 leave a gap of 15 between them and margins of 84 and 83
      // in the 300 pixel window.
      btnMain->SetLeft(84);
      btnMain->SetVisible(true);
      btnAbort->SetCaption(LoadLangStr(1004));
      btnAbort->SetLeft(158);
      btnAbort->SetVisible(true);
      Label2->SetAlignment(taCenter);
      Label2->SetHeight(41);
      Label2->SetVisible(true);
      Label1->SetVisible(false);
      imageTitleBar->SetBitmapIndex(2);
      break;
    case dmProgress:
      btnMain->SetVisible(false);
      btnAbort->SetCaption(LoadLangStr(1001));
      btnAbort->SetLeft(btnMain->Left());
      btnAbort->SetVisible(true);
      Label1->SetVisible(true);
      Label2->SetVisible(false);
      imageTitleBar->SetBitmapIndex(3);
      break;
    case dmGaugeProgress:
      FGaugePos = 0;
      btnMain->SetVisible(false);
      btnAbort->SetCaption(LoadLangStr(1001));
      // Visibility of the Cancel button is left to BeginProgressGauge, which knows whether the job
      // may be aborted.
      btnAbort->SetLeft(btnMain->Left());
      // These moves are relative (the label goes from 32 to 29, the gauge from 45 to 51) and no
      // other mode undoes them, so set this mode once per dialog.
      Label1->SetTop(Label1->Top() - 3);
      Label1->SetVisible(true);
      Label2->SetVisible(false);
      imageTitleBar->SetBitmapIndex(3);
      Gauge->SetTop(Gauge->Top() + 6);
      Gauge->SetProgress(0);
      Gauge->SetVisible(true);
      break;
    case dmInformation:
      // With both buttons hidden, neither Return nor Esc ends this dialog; the code that opened it
      // does. The taller label uses the room of the buttons.
      btnMain->SetVisible(false);
      btnAbort->SetVisible(false);
      Label2->SetAlignment(taLeftJustify);
      Label2->SetHeight(57);
      Label2->SetVisible(true);
      Label1->SetVisible(false);
      imageTitleBar->SetBitmapIndex(4);
      break;
  }
}

void TBMPDialog::btnOKClick(TObject*) {
  // Return and the timer come through here as well, so a hidden button must not produce a result.
  if (btnMain->Visible()) SetModalResult(mrOk);
}

void TBMPDialog::btnAbortClick(TObject*) {
  if (btnAbort->Visible()) {
    // Progress dialogs have no modal loop to receive a result; the flag is what the next step call
    // reports to the working code.
    FAborted = true;
    SetModalResult(mrCancel);
  } else if (FMode == dmMessage) {
    // A message has no Cancel button, yet Esc and the close button dismiss it too.
    SetModalResult(mrCancel);
  }
}

void TBMPDialog::FormKeyDown(TObject*, WORD& Key, TShiftState) {
  if (Key == VK_RETURN) {
    // The text progress dialog has Cancel as its one button, so Return presses it. In gauge mode
    // Return reaches btnOKClick, which does nothing while btnMain is hidden.
    if (FMode == dmProgress)
      btnAbortClick(this);
    else
      btnOKClick(this);
  } else if (Key == VK_ESCAPE || Key == VK_CANCEL) {
    btnAbortClick(this);
  }
}

void TBMPDialog::FormShow(TObject*) { FAborted = false; }

// The routine that made the dialog frees it once it is done with it.
void TBMPDialog::FormClose(TObject*, TCloseAction& Action) { Action = caHide; }

void TBMPDialog::FormDestroy(TObject*) {
  // The dialog may be freed in the middle of a drag, so the host is told to let go of it.
  if (Host) Host->EndTitleBarDrag();
  // The owner can destroy the dialog before the End call; later step and End calls then find null
  // and do nothing.
  if (CurrentProgress == this) CurrentProgress = nullptr;
}

void TBMPDialog::Timer1Timer(TObject*) {
  // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 gives 32
  // ms.
  const uint32_t Elapsed = GetTickCount() - FStartTime;
  // The product is formed in 64 bits, since in 32 it would overflow after about 12 hours. At 1500
  // of 3000 ms the gauge shows 50.
  if (Gauge->Visible() && FDuration > 0) Gauge->SetProgress(int32_t(uint64_t(Elapsed) * 100 / FDuration));
  if (Elapsed > FDuration) {
    Timer1->SetEnabled(false);
    btnOKClick(this);
  }
}

void TBMPDialog::imageMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Host) Host->TitleBarMouseDown(Sender, Button, Shift, X, Y);
}

void TBMPDialog::imageMouseMove(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y) {
  if (Host) Host->TitleBarMouseMove(Sender, Shift, X, Y);
}

void TBMPDialog::imageMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (Host) Host->TitleBarMouseUp(Sender, Button, Shift, X, Y);
}

void TBMPDialog::StepText(const std::string& Text, bool& Abort) {
  // FStepEvery thins out the refreshes and must not be zero; the Begin functions set it to 1, so
  // each step is shown.
  if (FStepCount % FStepEvery == 0) {
    Label1->SetCaption(ProgressFileName(Text));
    Label1->Repaint();
    // Lets a click on Cancel be handled during the step, so that Abort reports it in the same
    // call.
    Application->ProcessMessages();
  }
  ++FStepCount;
  Abort = FAborted;
}

void TBMPDialog::StepGauge(int32_t Position, int32_t Maximum, bool& Abort, const std::string& Text) {
  // A negative position means one step further. The value -1000 counts as well but skips redrawing
  // the gauge, so that step becomes visible with a later one.
  if (Position < 0)
    ++FGaugePos;
  else
    FGaugePos = Position;
  // Zero or a negative maximum keeps the old one; a positive one also forces a refresh below.
  if (Maximum > 0) FGaugeMax = Maximum;
  if (FStepCount % FStepEvery == 0 || Maximum > 0) {
    if (!Text.empty()) {
      Label1->SetCaption(Text);
      Label1->Repaint();
    }
    if (Position != -1000 && FGaugeMax > 0) {
      // With 30 of 120 the gauge is set to 25; the 64-bit product keeps large positions from
      // overflowing.
      Gauge->SetProgress(int32_t(int64_t(FGaugePos) * 100 / FGaugeMax));
      Gauge->Repaint();
    }
    Application->ProcessMessages();
  }
  ++FStepCount;
  Abort = FAborted;
}

// ---------------------------------------------------------------------------------
// The routines.

int32_t AppMessageBox(const std::string& Text, uint32_t Flags) {
  return MessageBox(nullptr, Text.c_str(), ProductName.c_str(), Flags | MB_SETFOREGROUND);
}

void ShowMessageDlg(const std::string& Text, int32_t Ms, bool WithGauge) {
  TObjectPtr<TBMPDialog> D(new TBMPDialog(Application));
  D->SetMode(TBMPDialog::dmMessage);
  D->Label2->SetCaption(Text);
  // With zero or a negative time the message waits for the user, and WithGauge has no effect.
  if (Ms > 0) {
    D->FStartTime = GetTickCount();
    D->FDuration = uint32_t(Ms);
    D->Gauge->SetProgress(0);
    D->Gauge->SetVisible(WithGauge);
    if (WithGauge) {
      // A text that fits on one line keeps the usual places; a wider one moves up and pushes the
      // gauge down to make room for a second line.
      if (D->Canvas()->TextWidth(Text) < D->Label2->Width()) {
        D->Label2->SetTop(24);
        D->Gauge->SetTop(45);
      } else {
        D->Label2->SetTop(18);
        D->Gauge->SetTop(50);
      }
      D->Timer1->SetInterval(50);
    } else {
      D->Label2->SetTop(24);
      if (Text.size() > LongMessageLength) {
        // The top goes from 24 to 19 and the height from 41 to 46, so the lower edge stays at 65,
        // just above the button at 68.
        D->Label2->SetTop(D->Label2->Top() - LongMessageShift);
        D->Label2->SetHeight(D->Label2->Height() + LongMessageShift);
      }
    }
    D->Timer1->SetEnabled(true);
  }
  D->ShowModal();
  // Freed before the update, so that the dialog is gone when the host redraws.
  D.reset();
  UpdateScreen();
}

void ShowTimedMessage(const std::string& Text, int32_t Ms) { ShowMessageDlg(Text, Ms, false); }

bool ConfirmDlg(const std::string& Text) {
  TObjectPtr<TBMPDialog> D(new TBMPDialog(Application));
  D->SetMode(TBMPDialog::dmQuestion);
  D->Label2->SetCaption(Text);
  // Esc and the close button give mrCancel and so count as no.
  const bool Yes = D->ShowModal() == mrOk;
  D.reset();
  UpdateScreen();
  return Yes;
}

void ShowErrorDlg(const std::string& Text) {
  TObjectPtr<TBMPDialog> D(new TBMPDialog(Application));
  D->SetMode(TBMPDialog::dmMessage);
  D->Label2->SetCaption(Text);
  if (Text.size() > LongMessageLength) {
    D->Label2->SetTop(D->Label2->Top() - LongMessageShift);
    D->Label2->SetHeight(D->Label2->Height() + LongMessageShift);
  }
  // Set after SetMode, which chose the plain message's title bar. The mode stays dmMessage, so OK
  // and Esc work as usual.
  D->imageTitleBar->SetBitmapIndex(4);
  D->ShowModal();
  D.reset();
  UpdateScreen();
}

void ShowWaitMessage(const std::string& Text, int32_t Ms) {
  TObjectPtr<TBMPDialog> D(new TBMPDialog(Application));
  D->SetMode(TBMPDialog::dmInformation);
  D->Label2->SetCaption(Text);
  // Messages keep being handled while the message shows, so the program's other windows
  // take no input meanwhile, as under a progress dialog.
  D->FTaskWindows = DisableTaskWindows(D->Handle());
  D->Show();
  D->Repaint();
  // Waits at least once; holding Ctrl keeps the message up for further rounds of Ms until the key
  // is released or the program ends.
  do {
    DelayMs(Ms, true);
  } while (GetAsyncKeyState(VK_CONTROL) < 0 && !Application->Terminated());
  // The other windows are enabled before the dialog goes, or Windows would find none of them fit
  // to activate and could bring another program forward.
  EnableTaskWindows(D->FTaskWindows);
  D->FTaskWindows = nullptr;
  D.reset();
  UpdateScreen();
}

TBMPDialog* ShowInfoWindow(const std::string& Text) {
  // The caller gets the dialog and frees it when done; failing that, Application, as its owner,
  // does so at the end.
  TBMPDialog* D = new TBMPDialog(Application);
  D->SetMode(TBMPDialog::dmInformation);
  D->Label2->SetVisible(false);
  D->Label1->SetCaption(Text);
  D->Label1->SetTop(D->Label1->Top() + 8);
  D->Label1->SetVisible(true);
  D->Show();
  D->Repaint();
  return D;
}

namespace {

TBMPDialog* StartProgress(TCustomForm* Owner, TBMPDialog::TDialogMode Mode) {
  // The cast gives both branches one pointer type. A given Owner also frees the dialog if it is
  // destroyed first.
  TBMPDialog* D = new TBMPDialog(Owner ? static_cast<TComponent*>(Owner) : Application);
  CurrentProgress = D;
  D->SetMode(Mode);
  return D;
}

void StopProgress() {
  // Callers have already checked that a dialog exists.
  TBMPDialog* D = CurrentProgress;
  EnableTaskWindows(D->FTaskWindows);
  D->FTaskWindows = nullptr;
  CurrentProgress = nullptr;
  D->Free();
  UpdateScreen();
}

}  // namespace

void BeginProgress(TCustomForm* Owner) {
  // Begin calls don't nest: a second one is ignored, and the first matching End closes the dialog
  // for both.
  if (CurrentProgress) return;
  TBMPDialog* D = StartProgress(Owner, TBMPDialog::dmProgress);
  D->FTaskWindows = DisableTaskWindows(D->Handle());
  D->FStepCount = 0;
  D->FStepEvery = 1;
  D->Show();
  D->Repaint();
}

void ProgressText(const std::string& Text, bool& Abort) {
  // Without a matching dialog Abort is left untouched, so the caller must initialise it.
  if (CurrentProgress && CurrentProgress->Mode() == TBMPDialog::dmProgress) CurrentProgress->StepText(Text, Abort);
}

void EndProgress() {
  if (CurrentProgress && CurrentProgress->Mode() == TBMPDialog::dmProgress) StopProgress();
}

void BeginProgressGauge(TCustomForm* Owner, int32_t Maximum, bool Abortable) {
  if (CurrentProgress) return;
  TBMPDialog* D = StartProgress(Owner, TBMPDialog::dmGaugeProgress);
  D->FTaskWindows = DisableTaskWindows(D->Handle());
  D->FStepCount = 0;
  D->FStepEvery = 1;
  // Hiding the button disables Esc as well, because btnAbortClick acts in this mode only while it
  // is visible.
  D->btnAbort->SetVisible(Abortable);
  D->btnClose->SetEnabled(Abortable);
  D->SetGaugeMax(Maximum);
  D->Show();
  D->Repaint();
}

void ProgressGauge(int32_t Position, int32_t Maximum, const std::string& Text, bool& Abort) {
  if (CurrentProgress && CurrentProgress->Mode() == TBMPDialog::dmGaugeProgress)
    CurrentProgress->StepGauge(Position, Maximum, Abort, Text);
}

void EndProgressGauge() {
  if (CurrentProgress && CurrentProgress->Mode() == TBMPDialog::dmGaugeProgress) StopProgress();
}

std::string ProgressFileName(const std::string& Text) {
  // If the text has a slash, only slashes separate; otherwise backslashes and colons do. Thus
  // C:\Music\a.wav gives a.wav, a text without separators comes back whole, and one ending in a
  // separator gives an empty string.
  const size_t Cut = Text.find_last_of(Text.find('/') != std::string::npos ? "/" : "\\:");
  return Cut == std::string::npos ? Text : Text.substr(Cut + 1);
}
