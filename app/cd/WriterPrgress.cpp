// The recording progress window.
#include "cd/WriterPrgress.h"
#include "cd/FormPlace.h"

#include <algorithm>

#include "controls/MMGauge.h"
#include "titles/Localize.h"

// Turns each view record of a run into what the window shows: ShowWriterProgress writes the texts
// and gauges, rearranges the controls where needed and brings the window up if it is hidden. A
// timer turns the small mark from StartAnimation until StopAnimation. Closing is refused
// throughout, so the window leaves the screen by HideWriterProgress, and Cancel only passes the
// wish on through OnAbort.
MM_IMPLEMENT_CLASS(TWriterProgress)

namespace {

// TimerTimer wraps its index at 4, the number of entries here; the two must change together.
const char* const AnimationSteps[] = {"|", "/", "--", "\\"};

}  // namespace

TWriterProgress::TWriterProgress(TComponent* AOwner) : TForm(AOwner) {
  SetName("WriterProgress");
  SetBorderStyle(bsToolWindow);
  SetPosition(poScreenCenter);
  SetCaption("Operation in Progress");
  SetClientWidth(340);
  SetHeight(225);
  lblMsg1 = PlaceOnForm<TLabel>(this, "lblMsg1", 10, 10, 300, 16);
  lblMsg1->SetCaption("---");
  lblAnimate = PlaceOnForm<TLabel>(this, "lblAnimate", 314, 10, 16, 16);
  lblAnimate->SetCaption("-");
  lblAnimate->SetVisible(false);
  Gauge1 = PlaceOnForm<TMMGauge>(this, "Gauge1", 10, 30, 320, 18);
  Gauge1->SetShowText(false);
  lblProgress1 = PlaceOnForm<TLabel>(this, "lblProgress1", 10, 52, 320, 16);
  lblProgress1->SetCaption("100 % Complete");
  lblMsg2 = PlaceOnForm<TLabel>(this, "lblMsg2", 10, 80, 320, 16);
  lblMsg2->SetCaption("Disc Completion Status...");
  Gauge2 = PlaceOnForm<TMMGauge>(this, "Gauge2", 10, 100, 320, 18);
  Gauge2->SetShowText(false);
  lblProgress2 = PlaceOnForm<TLabel>(this, "lblProgress2", 10, 122, 320, 16);
  btnCancel = PlaceOnForm<TButton>(this, "btnCancel", 132, 165, 75, 25);
  btnCancel->SetCaption(LoadLangStr(1001));
  btnCancel->SetDefault(true);
  btnCancel->SetModalResult(mrCancel);
  btnCancel->OnClick = TNotifyEvent(this, &TWriterProgress::btnCancelClick);
  Timer = new TTimer(this);
  Timer->SetEnabled(false);
  Timer->SetInterval(100);
  Timer->SetOnTimer(TNotifyEvent(this, &TWriterProgress::TimerTimer));
  OnCloseQuery = TCloseQueryEvent(this, &TWriterProgress::FormCloseQuery);
}

void TWriterProgress::FormCloseQuery(TObject*, bool& CanClose) {
  // The run decides when the window goes; the close box and Alt+F4 do nothing.
  CanClose = false;
}

// A TButton writes its own modal result to the form before it calls OnClick, so the reset here
// comes second and wins.
void TWriterProgress::btnCancelClick(TObject*) {
  // Not the modal result: the window stays until the library has stopped.
  SetModalResult(mrNone);
  if (OnAbort) OnAbort(this);
}

void TWriterProgress::CenterOverOwner() { CenterFormOverOwner(this); }

void TWriterProgress::StartAnimation() {
  FStep = 0;
  lblAnimate->SetCaption(AnimationSteps[0]);
  lblAnimate->SetVisible(true);
  Timer->SetEnabled(true);
}

void TWriterProgress::StopAnimation() {
  Timer->SetEnabled(false);
  lblAnimate->SetVisible(false);
}

void TWriterProgress::TimerTimer(TObject*) {
  // After 3 comes 0 again; at 100 ms a tick, one turn takes 400 ms.
  FStep = (FStep + 1) % 4;
  lblAnimate->SetCaption(AnimationSteps[FStep]);
}

void TWriterProgress::SetGauge(TMMGauge* Gauge, TLabel* Label, int32_t Percent) {
  // A negative percentage means no new value: gauge and text keep what they last showed.
  if (Percent < 0) return;
  Gauge->SetProgress(Percent);
  Label->SetCaption(FormatLangStr(6712, Percent));
}

void TWriterProgress::ShowWriterProgress(const TWriterProgressView& V) {
  SetCaption(V.Caption);
  if (lblMsg1->Caption() != V.Message1) {
    lblMsg1->SetCaption(V.Message1);
    // Repaint draws at once instead of waiting for the next paint message, so the new text is seen
    // even if the thread is busy afterwards.
    if (V.LaidOut) lblMsg1->Repaint();
  }
  if (V.TwoLines && lblMsg2->Caption() != V.Message2) {
    lblMsg2->SetCaption(V.Message2);
    if (V.LaidOut) lblMsg2->Repaint();
  }
  if (V.Gauges || V.TwoLines) {
    // Without LaidOut the values go into the arrangement that an earlier view made. Dropping the
    // second line takes 80 off both the height (225 to 145) and the button's top (165 to 85), so
    // Cancel keeps its distance from the lower edge.
    if (V.LaidOut) {
      SetHeight(V.TwoLines ? 225 : 145);
      for (TControl* c :
           {static_cast<TControl*>(lblMsg2), static_cast<TControl*>(Gauge2), static_cast<TControl*>(lblProgress2)})
        c->SetVisible(V.TwoLines);
      btnCancel->SetTop(V.TwoLines ? 165 : 85);
      lblMsg1->SetAlignment(taLeftJustify);
      btnCancel->SetVisible(true);
      Gauge1->SetVisible(true);
      lblProgress1->SetVisible(true);
    }
    SetGauge(Gauge1, lblProgress1, V.Gauge1);
    if (V.TwoLines) SetGauge(Gauge2, lblProgress2, V.Gauge2);
  } else {
    // This arrangement is made whether or not LaidOut is set. It hides the gauges, so the next
    // view with gauges needs LaidOut to bring them back.
    SetHeight(75);
    lblMsg1->SetAlignment(taCenter);
    btnCancel->SetTop(30);
    btnCancel->SetVisible(true);
    for (TControl* c :
         {static_cast<TControl*>(Gauge1), static_cast<TControl*>(lblProgress1), static_cast<TControl*>(lblMsg2),
          static_cast<TControl*>(Gauge2), static_cast<TControl*>(lblProgress2)})
      c->SetVisible(false);
  }
  // Comes after the height is set, since centring depends on the size. A window already on screen
  // is not moved.
  if (!Visible()) {
    CenterOverOwner();
    Show();
  }
  if (V.Animate) StartAnimation();
}

void TWriterProgress::HideWriterProgress() {
  StopAnimation();
  Hide();
}
