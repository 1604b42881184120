// The ripper panel's side in the main window: its buttons forwarded to the CD panel's
// window by mode, the mode switch, the two right-click menus, the CD database client's
// events, and the connect entry over the platform's internet library.
#include <algorithm>

#include "Main.h"
#include "MainDress.h"
#include "MainListsPane.h"
#include "MenuItems.h"
#include "RipperSeam.h"
#include "cd/CDDBSel.h"
#include "cd/MMCDDB.h"
#include "cd/Ripper.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMCombo.h"
#include "controls/MMLEDS.h"
#include "controls/MMLstBox.h"
#include "skins/Dialoge.h"
#include "titles/Archive.h"
#include "titles/Global.h"
#include "titles/Localize.h"
#include "titles/RAS.h"
#include "titles/Settings.h"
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

// The ripper window as the main window's handlers see it.
class TRipperFormSeam final : public TRipperWindow {
 public:
  explicit TRipperFormSeam(TRipperForm* Form) : FForm(Form) {}
  void ActivateDevices() override { FForm->ActivateDevices(); }
  void ComboDevicesChange() override { FForm->ComboDevicesChange(nullptr); }
  void btnEjectClick() override { FForm->btnEjectClick(nullptr); }
  void RipSelected() override { FForm->RipSelected(); }
  void RipTracks(bool AsOneTrack) override { FForm->RipTracks(AsOneTrack); }
  void EncodeFiles() override { FForm->EncodeFiles(); }
  void QueryCDDB() override { FForm->QueryCDDB(); }
  void WriteCD() override { FForm->WriteCD(); }
  void TestWriteCD() override { FForm->TestWriteCD(); }
  void EraseDisc() override { FForm->EraseDisc(); }
  void SetMode(int32_t Mode) override { FForm->SetMode(Mode); }
  int32_t GetRipperMode() override { return FForm->GetRipperMode(); }
  void CloseRipper() override { FForm->CloseRipper(); }
  void NewWriterList() override { FForm->NewWriterList(); }
  bool CopyTracks(const std::vector<int32_t>& Items, const std::string& Folder) override {
    return FForm->CopyTracks(Items, Folder);
  }
  void Compilation(int64_t& Ms, int64_t& Bytes) override {
    const bool Audio = AppSettings.CDWDiscMode != 0;
    Ms = Audio ? FForm->ListTotal() : 0;
    Bytes = Audio ? 0 : FForm->ListTotal() + FForm->ImportedBytes();
  }
  // A match line holds the chooser's fields separated by tabs: category, disc title,
  // title, artist, disc id.
  void CDDBSelectMatch(TObject*, const std::vector<std::string>& Lines, int32_t& Match) override {
    std::vector<TMMCDDBMatch> Matches;
    for (const std::string& Line : Lines) {
      std::string* Fields[] = {nullptr, nullptr, nullptr, nullptr, nullptr};
      TMMCDDBMatch M;
      Fields[0] = &M.Category, Fields[1] = &M.DiscTitle, Fields[2] = &M.Title, Fields[3] = &M.Artist;
      Fields[4] = &M.DiscID;
      size_t Field = 0;
      for (char C : Line) {
        if (C == '\t') {
          if (++Field == 5) break;
        } else {
          *Fields[Field] += C;
        }
      }
      Matches.push_back(M);
    }
    ::CDDBSelectMatch(Matches, Match);
  }
  void CDDBState(TObject*, const std::string& Message) override { ::CDDBState(Message); }
  void UpdateDiscUsage(const std::vector<std::string>&) override { FForm->UpdateDiscUsage(); }
  void UpdateEncodeButton() override { FForm->UpdateEncodeButton(); }
  void UpdateHints() override { FForm->UpdateHints(); }
  bool ResolvingPending() override { return FForm->LookupRunning(); }

 private:
  TRipperForm* FForm;  // owned by the main window
};

// A control of the CD panel: the one of that name when the layout made it, else a new one
// at the layout's scale (the panel was scaled with the window).
template <typename T>
T* RipperPanelControl(TMainForm* F, TWinControl* Parent, const char* Name, int32_t X, int32_t Y, int32_t W, int32_t H) {
  if (auto* C = dynamic_cast<T*>(F->FindComponent(Name))) return C;
  return PlaceControl<T>(Parent, F, Name, ScaleValue(X, F->ScaleX), ScaleValue(Y, F->ScaleY), ScaleValue(W, F->ScaleX),
                         ScaleValue(H, F->ScaleY));
}

}  // namespace

void TMainForm::CreateRipperWindow() {
  if (RipperWindow) return;
  // The CD list's part of the panel, right of deck 3.
  auto* Parent = dynamic_cast<TWinControl*>(FindComponent("RipperClientPanel"));
  if (!Parent) Parent = dynamic_cast<TWinControl*>(FindComponent("RipperPanel"));
  if (!Parent) Parent = this;
  TRipperPanel P;
  auto* Combo = RipperPanelControl<TMMComboBox>(this, Parent, "comboDevices", 8, 4, 212, 18);
  Combo->OnChange = TNotifyEvent(this, &TMainForm::comboDevicesChange);
  // Black with lime text, as the panel's read-outs.
  Combo->SetStyle(csOwnerDrawFixed);
  Combo->SetColor(clBlack);
  Combo->Font()->SetColor(clLime);
  P.comboDevices = Combo;
  struct {
    const char* Name;
    int32_t X, W;
    void (TMainForm::*Click)(TObject*);
    TControl** Slot;
  } Buttons[] = {{"btnEject", 224, 28, &TMainForm::btnEjectClick, &P.btnEject},
                 {"btnCopy", 256, 40, &TMainForm::btnCopyClick, &P.btnCopy},
                 {"btnCDDB", 300, 40, &TMainForm::btnCDDBClick, &P.btnCDDB},
                 {"btnEncode", 344, 40, &TMainForm::btnEncodeClick, &P.btnEncode}};
  for (const auto& B : Buttons) {
    auto* C = RipperPanelControl<TMMBitmapButton>(this, Parent, B.Name, B.X, 5, B.W, 16);
    C->OnClick = TNotifyEvent(this, B.Click);
    *B.Slot = C;
  }
  for (TControl* C : {P.btnCopy, P.btnCDDB, P.btnEncode}) C->SetEnabled(false);
  P.btnCopy->OnMouseUp = TMouseEvent(this, &TMainForm::btnCopyMouseUp);
  P.btnCDDB->OnMouseUp = TMouseEvent(this, &TMainForm::btnCDDBMouseUp);
  for (int32_t M = 0; M < 3; ++M) {
    const std::string N = std::to_string(M + 1);
    auto* Button =
        RipperPanelControl<TMMBitmapButton>(this, Parent, ("btnRipperMode" + N).c_str(), 8 + 56 * M, 143, 40, 14);
    Button->SetTag(M);
    Button->OnClick = TNotifyEvent(this, &TMainForm::btnRipperModeClick);
    // Each mode's lamp right of its switch.
    P.ledRipperMode[M] =
        RipperPanelControl<TMMLED>(this, Parent, ("ledRipperMode" + N).c_str(), 50 + 56 * M, 147, 8, 6);
  }
  P.RipperList = RipperPanelControl<TMMListBox>(this, Parent, "RipperList", 8, 26, 396, 94);
  // The window's ripper list (and its header) shows with the panel's controls.
  for (const char* Name : {"RipperListHeader", "RipperList", "SliderRipperList", "btnListScrollC1", "btnListScrollC2",
                           "ButtonClientPanel4"})
    if (auto* C = dynamic_cast<TControl*>(FindComponent(Name))) C->SetVisible(true);
  P.RipperList->OnChange = TNotifyEvent(this, &TMainForm::RipperListChange);
  // The status stands between the mode switches and the panel switches (files, mixer, CD,
  // about, web), lime on the panel's picture.
  P.lblStatus = RipperPanelControl<TLabel>(this, Parent, "lblRipperStatus", 176, 144, 112, 12);
  P.lblStatus->SetTransparent(true);
  P.lblStatus->Font()->SetColor(clLime);
  auto* Form = new TRipperForm(this, P);
  // A lookup re-titles CD tracks: the sorted tree shows them anew. Reading the archive
  // from its folder would drop this run's unsaved changes.
  Form->OnTitlesChanged = [this] { BuildArchiveTree(); };
  if (Form->CDDB) Form->CDDB->OnError = TMMCDDBErrorEvent(this, &TMainForm::CDDBError);
  Form->OnArchiveAdd = [this](const std::string& Group, const std::string& SubGroup, const std::string& Line) {
    if (ListsPane) ListsPane->AddArchiveTitle(Group, SubGroup, Line);
  };
  // The writer's header shows the compilation's size as the list changes.
  Form->OnUsageChanged = [this](int32_t) {
    if (auto* C = dynamic_cast<TControl*>(FindComponent("WriterBorder"))) C->Invalidate();
  };
  Form->OnReleaseDecks = [this](char Drive) { return ReleaseDecksOnDrive(Drive, true); };
  Form->StatusTimer = StatusTimer;
  Form->OnEjectPlayer = [this] { EjectRipperPlayer(); };
  Form->PlayerMediaMissing = &Desk->Decks[2]->View().MediaMissing;
  FRipperSeam = std::make_shared<TRipperFormSeam>(Form);
  RipperWindow = FRipperSeam.get();
}

void TMainForm::BindRipperPanel() {
  RipperPopup = new TPopupMenu(this);
  RipperPopup->SetName("RipperPopup");
  RipperPopup->SetAutoPopup(false);
  RipperPopup->OnPopup = TNotifyEvent(this, &TMainForm::RipperPopupPopup);
  // The ripper's menus are plain ones.
  AddMenuItem(this, RipperPopup->Items(), "menRipperCopyAsOneTrack", "Copy CD as one Track",
              TNotifyEvent(this, &TMainForm::menRipperCopyAsOneTrackClick), 0, true);
  CDDBPopup = new TPopupMenu(this);
  CDDBPopup->SetName("CDDBPopup");
  CDDBPopup->SetAutoPopup(false);
  CDDBPopup->OnPopup = TNotifyEvent(this, &TMainForm::CDDBPopupPopup);
  AddMenuItem(this, CDDBPopup->Items(), "menConnect", "Connect", TNotifyEvent(this, &TMainForm::menConnectClick), 0,
              true);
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
  // The writer's list takes drops; the list operations read the mode from the window.
  if (ListsPane) ListsPane->UpdateListStatus(2);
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

void TMainForm::BuildArchiveTree() {
  if (!ListsPane) return;
  TArchive& Archive = ListsPane->Archive();
  // A hidden tree is built when it is shown next.
  if (!ListsPane->TreeVisible(liArchivList)) {
    Archive.ArchiveTreeStale = true;
    return;
  }
  Archive.BuildArchiveTree(ArchiveByAlbum, true);
  ListsPane->RepaintTree(liArchivList);
}

void TMainForm::CDDBSelectMatch(TObject* Sender, const std::vector<std::string>& Matches, int32_t& Match) {
  if (RipperWindow) RipperWindow->CDDBSelectMatch(Sender, Matches, Match);
}

void TMainForm::CDDBState(TObject* Sender, const std::string& Message) {
  if (RipperWindow) RipperWindow->CDDBState(Sender, Message);
}
