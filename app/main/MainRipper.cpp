// The ripper panel's side in the main window: its buttons forwarded to the CD panel's
// window by mode, the mode switch, the two right-click menus, the CD database client's
// events, and the connect entry over the platform's internet library.
#include <algorithm>

#include "Main.h"
#include "RipperSeam.h"
#include "controls/MMBmpBtn.h"
#include "titles/Localize.h"
#include "titles/RAS.h"
#include "vcl/Menus.h"
#include "win/Library.h"

namespace {

// The internet library's entry points, bound by name for the length of one call.
using TGetConnectedState = BOOL (*)(DWORD* Flags, DWORD Reserved);
using TAutodial = BOOL (*)(DWORD Flags, HWND Parent);
using TAutodialHangup = BOOL (*)(DWORD Reserved);
constexpr DWORD InternetConnectionLan = 2;
constexpr DWORD InternetAutodialForceOnline = 1;

struct TInternetLibrary {
  HMODULE Module = LoadLibrary("WININET.DLL");
  ~TInternetLibrary() {
    if (Module) FreeLibrary(Module);
  }
  template <typename F>
  F Entry(const char* Name) {
    return Module ? reinterpret_cast<F>(GetProcAddress(Module, Name)) : nullptr;
  }
};

TMenuItem* NewItem(TMainForm* F, TPopupMenu* Menu, const char* Name, const std::string& Caption,
                   void (TMainForm::*Click)(TObject*)) {
  auto* M = new TMenuItem(F);
  M->SetName(Name);
  M->SetCaption(Caption);
  M->OnClick = TNotifyEvent(F, Click);
  Menu->Items()->Add(M);
  return M;
}

}  // namespace

void TMainForm::BindRipperPanel() {
  RipperPopup = new TPopupMenu(this);
  RipperPopup->SetName("RipperPopup");
  RipperPopup->SetAutoPopup(false);
  RipperPopup->OnPopup = TNotifyEvent(this, &TMainForm::RipperPopupPopup);
  NewItem(this, RipperPopup, "menRipperCopyAsOneTrack", "Copy CD as one Track", &TMainForm::menRipperCopyAsOneTrackClick);
  CDDBPopup = new TPopupMenu(this);
  CDDBPopup->SetName("CDDBPopup");
  CDDBPopup->SetAutoPopup(false);
  CDDBPopup->OnPopup = TNotifyEvent(this, &TMainForm::CDDBPopupPopup);
  NewItem(this, CDDBPopup, "menConnect", "Connect", &TMainForm::menConnectClick);
}

void TMainForm::SetRipperMode(int32_t Mode) {
  if (!RipperWindow) return;
  try {
    RipperWindow->SetMode(Mode);
  } catch (Exception&) {
  }
  for (const char* Name : {"RipperListHeader", "RipperList"})
    if (auto* C = dynamic_cast<TControl*>(FindComponent(Name))) C->Invalidate();
  RipperListDragAccept = Mode == 1;
}

void TMainForm::btnRipperModeClick(TObject* Sender) {
  if (auto* C = dynamic_cast<TComponent*>(Sender)) SetRipperMode(int32_t(C->Tag()));
}

void TMainForm::comboDevicesChange(TObject*) {
  if (RipperWindow) RipperWindow->ComboDevicesChange();
}

void TMainForm::btnEjectClick(TObject*) {
  if (RipperWindow) RipperWindow->btnEjectClick();
}

void TMainForm::btnCopyClick(TObject*) {
  if (!RipperWindow) return;
  RipperWindow->GetRipperMode() == 1 ? RipperWindow->WriteCD() : RipperWindow->RipSelected();
}

void TMainForm::btnEncodeClick(TObject*) {
  if (!RipperWindow) return;
  RipperWindow->GetRipperMode() == 1 ? RipperWindow->EraseDisc() : RipperWindow->EncodeFiles();
}

void TMainForm::btnCDDBClick(TObject*) {
  if (!RipperWindow) return;
  RipperWindow->GetRipperMode() == 1 ? RipperWindow->TestWriteCD() : RipperWindow->QueryCDDB();
}

// The menu opens just below the button's left edge, in reader mode only.
static void PopupBelow(TMainForm* F, TPopupMenu* Menu, TObject* Sender, TMouseButton Button) {
  auto* C = dynamic_cast<TControl*>(Sender);
  if (Button != mbRight || !C || !Menu || !F->RipperWindow || F->RipperWindow->GetRipperMode() != 0) return;
  Menu->SetPopupComponent(C);
  const TPoint P = C->ClientToScreen(TPoint{1, C->Height()});
  Menu->Popup(P.x, P.y);
}

void TMainForm::btnCopyMouseUp(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  PopupBelow(this, RipperPopup, Sender, Button);
}

void TMainForm::btnCDDBMouseUp(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  PopupBelow(this, CDDBPopup, Sender, Button);
}

void TMainForm::RipperPopupPopup(TObject*) {
  if (auto* M = dynamic_cast<TMenuItem*>(FindComponent("menRipperCopyAsOneTrack"))) M->SetCaption(LoadLangStr(70));
}

void TMainForm::menRipperCopyAsOneTrackClick(TObject*) {
  if (RipperWindow) RipperWindow->RipTracks(true);
}

void TMainForm::CDDBPopupPopup(TObject*) {
  auto* M = dynamic_cast<TMenuItem*>(FindComponent("menConnect"));
  if (!M) return;
  TInternetLibrary Lib;
  if (!Lib.Module) {
    M->SetCaption(LoadLangStr(6551));
    M->SetEnabled(false);
    return;
  }
  if (auto State = Lib.Entry<TGetConnectedState>("InternetGetConnectedState")) {
    DWORD Flags = 0;
    if (State(&Flags, 0)) {
      M->SetCaption(LoadLangStr(6553));
      if (Flags & InternetConnectionLan) M->SetEnabled(false);
    } else {
      M->SetCaption(LoadLangStr(6551));
    }
  }
}

void TMainForm::menConnectClick(TObject*) {
  TInternetLibrary Lib;
  auto State = Lib.Entry<TGetConnectedState>("InternetGetConnectedState");
  auto Dial = Lib.Entry<TAutodial>("InternetAutodial");
  auto HangUp = Lib.Entry<TAutodialHangup>("InternetAutodialHangup");
  if (!State || !Dial || !HangUp) return;
  DWORD Flags = 0;
  if (!State(&Flags, 0)) {
    Dial(InternetAutodialForceOnline, nullptr);
  } else if (!(Flags & InternetConnectionLan)) {
    HangUp(0);
    if (HRASCONN C = GetActiveRasConnection()) HangUpRasConnection(C);
  }
}

void TMainForm::RipperListChange(TObject*) {
  if (!RipperWindow) return;
  const int32_t Mode = RipperWindow->GetRipperMode();
  if (Mode == 1) {
    std::vector<std::string> Lines;
    if (TStrings* L = GetListBox(2))
      for (int32_t I = 0; I < L->Count(); ++I) Lines.push_back(L->Strings(I));
    RipperWindow->UpdateDiscUsage(Lines);
  } else if (Mode == 2) {
    RipperWindow->UpdateEncodeButton();
  }
}

void TMainForm::CDDBError(TObject*, const std::string& Message, bool& Handled) {
  if (Message != "202 No exact match" && Message != "403 Database entry Is corrupt" && Message != "700 User Abort")
    return;
  if (!RipperWindow || !RipperWindow->ResolvingPending()) ShowMainMessage(LoadLangStr(68) + Message + " !", 0);
  Handled = true;
}

void TMainForm::CDDBSelectMatch(TObject* Sender, const std::vector<std::string>& Matches, int32_t& Match) {
  if (RipperWindow) RipperWindow->CDDBSelectMatch(Sender, Matches, Match);
}

void TMainForm::CDDBState(TObject* Sender, const std::string& Message) {
  if (RipperWindow) RipperWindow->CDDBState(Sender, Message);
}
