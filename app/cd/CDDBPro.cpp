// The progress window of a CD database lookup.
#include "cd/CDDBPro.h"

#include "cd/MMCDDB.h"
#include "controls/MMGauge.h"
#include "titles/Localize.h"

// The macro's argument must be the class that MM_DECLARE_CLASS names in the header.
MM_IMPLEMENT_CLASS(TCDDBProgress)

TCDDBProgress* CDDBProgress = nullptr;

namespace {
// A plain pointer that owns nothing: whoever deletes the client has to set this back to null
// first, as the ripper window's destructor does for a client it made itself.
TMMCDDB* Client = nullptr;
}  // namespace

void SetCDDBClient(TMMCDDB* AClient) { Client = AClient; }
TMMCDDB* CDDBClient() { return Client; }

TCDDBProgress::TCDDBProgress(TComponent* AOwner) : TForm(AOwner) {
  SetName("CDDBProgress");
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetClientWidth(300);
  SetClientHeight(92);
  Label1 = new TLabel(this);
  Label1->SetName("Label1");
  Label1->SetParent(this);
  Label1->SetBounds(8, 8, 284, 16);
  Label1->SetCaption("");
  Gauge = new TMMGauge(this);
  Gauge->SetName("Gauge");
  Gauge->SetParent(this);
  Gauge->SetBounds(8, 30, 284, 16);
  Gauge->SetShowText(false);
  btnCancel = new TButton(this);
  btnCancel->SetName("btnCancel");
  btnCancel->SetParent(this);
  btnCancel->SetBounds(112, 58, 75, 25);
  btnCancel->SetCancel(true);
  btnCancel->OnClick = TNotifyEvent(this, &TCDDBProgress::btnCancelClick);
  Timer = new TTimer(this);
  Timer->SetEnabled(false);
  Timer->SetInterval(50);
  Timer->SetOnTimer(TNotifyEvent(this, &TCDDBProgress::TimerTimer));
  OnShow = TNotifyEvent(this, &TCDDBProgress::FormShow);
  OnHide = TNotifyEvent(this, &TCDDBProgress::FormHide);
  OnClose = TCloseEvent(this, &TCDDBProgress::FormClose);

  // The server's name is read once, here, so the client has to be set before the window is made;
  // without one the caption ends after the space.
  SetCaption(LoadLangStr(6004) + " " + (Client ? Client->Server() : std::string()));
  btnCancel->SetCaption(LoadLangStr(1002));
  CDDBProgress = this;
}

TCDDBProgress::~TCDDBProgress() {
  // A window that is no longer the current one leaves the pointer to its successor alone.
  if (CDDBProgress == this) CDDBProgress = nullptr;
}

void TCDDBProgress::FormShow(TObject*) { Timer->SetEnabled(true); }

void TCDDBProgress::FormHide(TObject*) { Timer->SetEnabled(false); }

// Reached through Close(), so by the button too. Hiding the window runs FormHide instead, which
// stops the gauge but leaves the lookup going.
void TCDDBProgress::FormClose(TObject*, TCloseAction&) {
  Timer->SetEnabled(false);
  if (Client) Client->Aborted = true;
}

void TCDDBProgress::btnCancelClick(TObject*) { Close(); }

// The gauge measures nothing: it steps 0, 5, 10 up to 100 and then starts again at 0, a round of
// 21 ticks.
void TCDDBProgress::TimerTimer(TObject*) {
  int32_t next = Gauge->Progress() + 5;
  Gauge->SetProgress(Gauge->Progress() >= 100 ? 0 : next);
}
