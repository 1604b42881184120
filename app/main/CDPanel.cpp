// The CD panel: its controls and the ripper window behind them, its buttons forwarded to
// that window by mode, the mode switch, the two right-click menus, the CD database client's
// events, and the connect entry over the platform's internet library.
#include "CDPanel.h"

#include <algorithm>

#include "MainDress.h"
#include "MainListsPane.h"
#include "MainRules.h"
#include "MenuItems.h"
#include "RipperSeam.h"
#include "WindowPort.h"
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
#include "vcl/Forms.h"
#include "vcl/Menus.h"
#include "win/Library.h"

namespace {

// The internet library's entry points, bound by name for the length of one call.
using TGetConnectedState = BOOL (*)(DWORD* Flags, DWORD Reserved);
using TAutodial = BOOL (*)(DWORD Flags, HWND Parent);
using TAutodialHangup = BOOL (*)(DWORD Reserved);
// One bit of the flags that InternetGetConnectedState fills in. Other bits can be set beside it,
// so it is tested with & and not by equality.
constexpr DWORD InternetConnectionLan = 2;
constexpr DWORD InternetAutodialForceOnline = 1;

// The module is loaded as the object is made and released as it goes, so a pointer taken from
// Entry must not be called after that. The object must not be copied either: each copy would
// release the same single load.
struct TInternetLibrary {
  HMODULE Module = LoadLibrary("WININET.DLL");
  ~TInternetLibrary() {
    if (Module) FreeLibrary(Module);
  }
  template <typename F>
  F Entry(const char* Name) {
    // Null stands for a library that did not load as well as for a missing entry, so callers test
    // the pointer alone before they call through it.
    return Module ? reinterpret_cast<F>(GetProcAddress(Module, Name)) : nullptr;
  }
};

// The ripper window as the main window's handlers see it.
class TRipperFormSeam final : public TRipperWindow {
 public:
  // The seam does not own the form. It passes null as Sender where the form's handlers expect one,
  // since these calls do not come from a control.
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
  // One list total has two meanings. With a non-zero disc mode it is a playing time: 180000 gives
  // Ms 180000 and Bytes 0. With mode 0 it is a size, and what the disc already holds as imported
  // is added: 700 listed and 300 imported give Ms 0 and Bytes 1000.
  void Compilation(int64_t& Ms, int64_t& Bytes) override {
    const bool Audio = AppSettings.CDWDiscMode != 0;
    Ms = Audio ? FForm->ListTotal() : 0;
    Bytes = Audio ? 0 : FForm->ListTotal() + FForm->ImportedBytes();
  }
  // A match line holds the chooser's fields separated by tabs: category, disc title,
  // title, artist, disc id.
  void CDDBSelectMatch(TObject*, const std::vector<std::string>& Lines, int32_t& Match) override {
    // One entry is pushed for every line, even an empty one, so Matches keeps the order and count
    // of Lines and an index into one fits the other.
    std::vector<TMMCDDBMatch> Matches;
    for (const std::string& Line : Lines) {
      // The pointers lead into M, which is new for each line, so the table has to be filled again
      // inside the loop.
      std::string* Fields[] = {nullptr, nullptr, nullptr, nullptr, nullptr};
      TMMCDDBMatch M;
      Fields[0] = &M.Category, Fields[1] = &M.DiscTitle, Fields[2] = &M.Title, Fields[3] = &M.Artist;
      Fields[4] = &M.DiscID;
      size_t Field = 0;
      for (char C : Line) {
        if (C == '\t') {
          // The fifth tab ends the line before Fields[5] could be reached, and anything after it
          // is dropped. A line with fewer tabs leaves its last fields empty: "rock", tab, "Disc"
          // sets Category and DiscTitle only.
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
  // CDDBError asks this to keep its message box away while a lookup is still running.
  bool ResolvingPending() override { return FForm->LookupRunning(); }

 private:
  TRipperForm* FForm;  // owned by the main window
};

}  // namespace

TCDPanel::TCDPanel(TWindowPort& Window, std::unique_ptr<TCDPanelHost> Host) : FWindow(Window), FHost(std::move(Host)) {}

TCDPanel::~TCDPanel() = default;

// A control of the CD panel: the one of that name when the layout made it, else a new one
// at the layout's scale (the panel was scaled with the window).
template <typename T>
T* TCDPanel::Control(TWinControl* Parent, const char* Name, int32_t X, int32_t Y, int32_t W, int32_t H) {
  // A control from the layout keeps its own place and size; the numbers passed in count only for a
  // new one. A component of that name but of another type fails the cast, and a new control is
  // made.
  if (auto* C = dynamic_cast<T*>(FWindow.MainComponent(Name))) return C;
  const double SX = FHost->LayoutScaleX(), SY = FHost->LayoutScaleY();
  return PlaceControl<T>(Parent, &FHost->Owner(), Name, ScaleValue(X, SX), ScaleValue(Y, SY), ScaleValue(W, SX),
                         ScaleValue(H, SY));
}

// Runs once: a second call returns at the first line. The controls are gathered in P, the form is
// built on them, its callbacks are set, and RipperWindow is set last. Handlers that fire before
// then find it null and do nothing.
void TCDPanel::CreateRipperWindow() {
  if (RipperWindow) return;
  // The CD list's part of the panel, right of deck 3.
  TForm& Owner = FHost->Owner();
  // The parent is looked for from the narrowest place outwards: the client panel, the whole ripper
  // panel, then the window itself, so the controls always get a parent.
  auto* Parent = dynamic_cast<TWinControl*>(FWindow.MainComponent("RipperClientPanel"));
  if (!Parent) Parent = dynamic_cast<TWinControl*>(FWindow.MainComponent("RipperPanel"));
  if (!Parent) Parent = &Owner;
  TRipperPanel P;
  auto* Combo = Control<TMMComboBox>(Parent, "comboDevices", 8, 4, 212, 18);
  Combo->OnChange = TNotifyEvent(this, &TCDPanel::comboDevicesChange);
  // Black with lime text, as the panel's read-outs.
  Combo->SetStyle(csOwnerDrawFixed);
  Combo->SetColor(clBlack);
  Combo->Font()->SetColor(clLime);
  P.comboDevices = Combo;
  // Slot points at the member of P that receives the button, so one loop can create the four, hook
  // them up and hand them to the form.
  struct {
    const char* Name;
    int32_t X, W;
    void (TCDPanel::*Click)(TObject*);
    TControl** Slot;
  } Buttons[] = {{"btnEject", 224, 28, &TCDPanel::btnEjectClick, &P.btnEject},
                 {"btnCopy", 256, 40, &TCDPanel::btnCopyClick, &P.btnCopy},
                 {"btnCDDB", 300, 40, &TCDPanel::btnCDDBClick, &P.btnCDDB},
                 {"btnEncode", 344, 40, &TCDPanel::btnEncodeClick, &P.btnEncode}};
  for (const auto& B : Buttons) {
    auto* C = Control<TMMBitmapButton>(Parent, B.Name, B.X, 5, B.W, 16);
    C->OnClick = TNotifyEvent(this, B.Click);
    *B.Slot = C;
  }
  // These three start disabled, while eject stays usable from the start.
  for (TControl* C : {P.btnCopy, P.btnCDDB, P.btnEncode}) C->SetEnabled(false);
  P.btnCopy->OnMouseUp = TMouseEvent(this, &TCDPanel::btnCopyMouseUp);
  P.btnCDDB->OnMouseUp = TMouseEvent(this, &TCDPanel::btnCDDBMouseUp);
  // Names count from 1 but modes from 0: btnRipperMode1 carries Tag 0, which btnRipperModeClick
  // passes on as the mode. At a step of 56 the buttons stand at 8, 64 and 120 and their lamps at
  // 50, 106 and 162, before scaling.
  for (int32_t M = 0; M < 3; ++M) {
    const std::string N = std::to_string(M + 1);
    auto* Button = Control<TMMBitmapButton>(Parent, ("btnRipperMode" + N).c_str(), 8 + 56 * M, 143, 40, 14);
    Button->SetTag(M);
    Button->OnClick = TNotifyEvent(this, &TCDPanel::btnRipperModeClick);
    // Each mode's lamp right of its switch.
    P.ledRipperMode[M] = Control<TMMLED>(Parent, ("ledRipperMode" + N).c_str(), 50 + 56 * M, 147, 8, 6);
  }
  P.RipperList = Control<TMMListBox>(Parent, "RipperList", 8, 26, 396, 94);
  // The window's ripper list (and its header) shows with the panel's controls.
  for (const char* Name : {"RipperListHeader", "RipperList", "SliderRipperList", "btnListScrollC1", "btnListScrollC2",
                           "ButtonClientPanel4"})
    if (auto* C = dynamic_cast<TControl*>(FWindow.MainComponent(Name))) C->SetVisible(true);
  P.RipperList->OnChange = TNotifyEvent(this, &TCDPanel::RipperListChange);
  // The status stands between the mode switches and the panel switches (files, mixer, CD,
  // about, web), lime on the panel's picture.
  P.lblStatus = Control<TLabel>(Parent, "lblRipperStatus", 176, 144, 112, 12);
  P.lblStatus->SetTransparent(true);
  P.lblStatus->Font()->SetColor(clLime);
  auto* Form = new TRipperForm(&Owner, P);
  // A lookup re-titles CD tracks: the sorted tree shows them anew. Reading the archive
  // from its folder would drop this run's unsaved changes.
  Form->OnTitlesChanged = [this] { BuildArchiveTree(); };
  // The form may have no database client, in which case there is nothing to hook.
  if (Form->CDDB) Form->CDDB->OnError = TMMCDDBErrorEvent(this, &TCDPanel::CDDBError);
  Form->OnArchiveAdd = [this](const std::string& Group, const std::string& SubGroup, const std::string& Line) {
    if (TMainListsPane* Lists = FHost->Lists()) Lists->AddArchiveTitle(Group, SubGroup, Line);
  };
  // The writer's header shows the compilation's size as the list changes.
  Form->OnUsageChanged = [this](int32_t) {
    if (auto* C = dynamic_cast<TControl*>(FWindow.MainComponent("WriterBorder"))) C->Invalidate();
  };
  // The callbacks hold this pointer, so the panel must outlive the last call the form makes
  // through them. The lists are asked for from the host at the time of the call and may be null
  // then.
  Form->OnReleaseDecks = [this](char Drive) { return FHost->ReleaseDecksOnDrive(Drive); };
  Form->StatusTimer = FHost->DisplayTimer();
  Form->OnEjectPlayer = [this] { FHost->EjectRipperPlayer(); };
  Form->PlayerMediaMissing = [this] { return FHost->PlayerMediaMissing(); };
  Form->SetPlayerMediaMissing = [this](bool Missing) { FHost->SetPlayerMediaMissing(Missing); };
  // FRipperSeam keeps the seam alive and RipperWindow is a plain pointer to it, so the two must be
  // set and cleared together.
  FRipperSeam = std::make_shared<TRipperFormSeam>(Form);
  RipperWindow = FRipperSeam.get();
}

void TCDPanel::BindMenus() {
  TForm& Owner = FHost->Owner();
  RipperPopup = new TPopupMenu(&Owner);
  RipperPopup->SetName("RipperPopup");
  // The menu does not open by itself on a right click. PopupBelow opens it from the button's
  // mouse-up, after it has checked the mode.
  RipperPopup->SetAutoPopup(false);
  RipperPopup->OnPopup = TNotifyEvent(this, &TCDPanel::RipperPopupPopup);
  // The ripper's menus are plain ones.
  AddMenuItem(&Owner, RipperPopup->Items(), "menRipperCopyAsOneTrack", "Copy CD as one Track",
              TNotifyEvent(this, &TCDPanel::menRipperCopyAsOneTrackClick), 0, true);
  CDDBPopup = new TPopupMenu(&Owner);
  CDDBPopup->SetName("CDDBPopup");
  CDDBPopup->SetAutoPopup(false);
  CDDBPopup->OnPopup = TNotifyEvent(this, &TCDPanel::CDDBPopupPopup);
  // The item is found again by this name when the menu opens, so the name here and the one in
  // CDDBPopupPopup must stay equal.
  AddMenuItem(&Owner, CDDBPopup->Items(), "menConnect", "Connect", TNotifyEvent(this, &TCDPanel::menConnectClick), 0,
              true);
}

// The window changes mode first, because the repaint and the list status after it depend on the
// new mode. An Exception from the change ends here, so those steps still run.
void TCDPanel::SetRipperMode(int32_t Mode) {
  if (!RipperWindow) return;
  try {
    RipperWindow->SetMode(Mode);
  } catch (Exception&) {
  }
  for (const char* Name : {"RipperListHeader", "RipperList"})
    if (auto* C = dynamic_cast<TControl*>(FWindow.MainComponent(Name))) C->Invalidate();
  ListDragAccept = Mode == 1;
  // The writer's list takes drops; the list operations read the mode from the window.
  if (TMainListsPane* Lists = FHost->Lists()) Lists->UpdateListStatus(2);
}

void TCDPanel::btnRipperModeClick(TObject* Sender) {
  if (auto* C = dynamic_cast<TComponent*>(Sender)) SetRipperMode(int32_t(C->Tag()));
}

void TCDPanel::comboDevicesChange(TObject*) {
  if (RipperWindow) RipperWindow->ComboDevicesChange();
}

void TCDPanel::btnEjectClick(TObject*) {
  if (RipperWindow) RipperWindow->btnEjectClick();
}

void TCDPanel::btnCopyClick(TObject*) {
  if (!RipperWindow) return;
  // The three action buttons serve two purposes. Mode 1, the writer, turns copy into write, encode
  // into erase and the database query into a test write; modes 0 and 2 both take the reader's
  // action.
  RipperWindow->GetRipperMode() == 1 ? RipperWindow->WriteCD() : RipperWindow->RipSelected();
}

void TCDPanel::btnEncodeClick(TObject*) {
  if (!RipperWindow) return;
  RipperWindow->GetRipperMode() == 1 ? RipperWindow->EraseDisc() : RipperWindow->EncodeFiles();
}

void TCDPanel::btnCDDBClick(TObject*) {
  if (!RipperWindow) return;
  RipperWindow->GetRipperMode() == 1 ? RipperWindow->TestWriteCD() : RipperWindow->QueryCDDB();
}

// The menu opens just below the button's left edge, in reader mode only.
void TCDPanel::PopupBelow(TPopupMenu* Menu, TObject* Sender, TMouseButton Button) {
  auto* C = dynamic_cast<TControl*>(Sender);
  if (Button != mbRight || !C || !Menu || !RipperWindow || RipperWindow->GetRipperMode() != 0) return;
  Menu->SetPopupComponent(C);
  // Popup wants screen coordinates. For a button 16 high the client point (1, 16) is converted,
  // which is the first row below it.
  const TPoint P = C->ClientToScreen(TPoint{1, C->Height()});
  Menu->Popup(P.x, P.y);
}

void TCDPanel::btnCopyMouseUp(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  PopupBelow(RipperPopup, Sender, Button);
}

void TCDPanel::btnCDDBMouseUp(TObject* Sender, TMouseButton Button, TShiftState, int32_t, int32_t) {
  PopupBelow(CDDBPopup, Sender, Button);
}

void TCDPanel::RipperPopupPopup(TObject*) {
  // The caption is fetched at each opening and replaces the English text given when the menu was
  // built.
  if (auto* M = dynamic_cast<TMenuItem*>(FWindow.MainComponent("menRipperCopyAsOneTrack")))
    M->SetCaption(LoadLangStr(70));
}

void TCDPanel::menRipperCopyAsOneTrackClick(TObject*) {
  if (RipperWindow) RipperWindow->RipTracks(true);
}

void TCDPanel::CDDBPopupPopup(TObject*) {
  auto* M = dynamic_cast<TMenuItem*>(FWindow.MainComponent("menConnect"));
  if (!M) return;
  TInternetLibrary Lib;
  // Without the library no state can be asked for, so the item shows the same caption as when
  // offline and cannot be chosen.
  if (!Lib.Module) {
    M->SetCaption(LoadLangStr(6551));
    M->SetEnabled(false);
    return;
  }
  if (auto State = Lib.Entry<TGetConnectedState>("InternetGetConnectedState")) {
    DWORD Flags = 0;
    if (State(&Flags, 0)) {
      M->SetCaption(LoadLangStr(6553));
      // menConnectClick neither dials nor hangs up on a LAN connection, so the item would have no
      // effect there.
      if (Flags & InternetConnectionLan) M->SetEnabled(false);
    } else {
      M->SetCaption(LoadLangStr(6551));
    }
  }
}

void TCDPanel::menConnectClick(TObject*) {
  TInternetLibrary Lib;
  auto State = Lib.Entry<TGetConnectedState>("InternetGetConnectedState");
  auto Dial = Lib.Entry<TAutodial>("InternetAutodial");
  auto HangUp = Lib.Entry<TAutodialHangup>("InternetAutodialHangup");
  // The three entries are needed together: with one missing, nothing is dialled or hung up.
  if (!State || !Dial || !HangUp) return;
  DWORD Flags = 0;
  // The click toggles. Offline it dials; online it hangs up, unless the connection is a LAN.
  if (!State(&Flags, 0)) {
    Dial(InternetAutodialForceOnline, nullptr);
  } else if (!(Flags & InternetConnectionLan)) {
    HangUp(0);
    // A dial-up connection that is still active after the library's hang-up is ended through RAS.
    if (HRASCONN C = GetActiveRasConnection()) HangUpRasConnection(C);
  }
}

void TCDPanel::RipperListChange(TObject*) {
  if (!RipperWindow) return;
  const int32_t Mode = RipperWindow->GetRipperMode();
  if (Mode == 1) {
    std::vector<std::string> Lines;
    TMainListsPane* Lists = FHost->Lists();
    // Without lists or a box, Lines stays empty and the usage is still updated. Mode 0 has nothing
    // to refresh here.
    if (TMMListBox* Box = Lists ? Lists->Box(2) : nullptr)
      for (int32_t I = 0; I < Box->Items()->Count(); ++I) Lines.push_back(Box->Items()->Strings(I));
    RipperWindow->UpdateDiscUsage(Lines);
  } else if (Mode == 2) {
    RipperWindow->UpdateEncodeButton();
  }
}

void TCDPanel::CDDBError(TObject*, const std::string& Message, bool& Handled) {
  // The whole text is compared, odd capitals included, so these strings must match the client's
  // messages exactly. For any other message Handled stays as the caller set it.
  if (Message != "202 No exact match" && Message != "403 Database entry Is corrupt" && Message != "700 User Abort")
    return;
  if (!RipperWindow || !RipperWindow->ResolvingPending()) ShowMainMessage(LoadLangStr(68) + Message + " !", 0);
  // The error counts as handled even when a running lookup kept the message from being shown.
  Handled = true;
}

void TCDPanel::BuildArchiveTree() {
  TMainListsPane* Lists = FHost->Lists();
  if (!Lists) return;
  TArchive& Archive = Lists->Archive();
  // A hidden tree is built when it is shown next.
  if (!Lists->TreeVisible(liArchivList)) {
    // The flag puts the rebuild off, so several changes to a hidden tree cost no building until it
    // is shown.
    Archive.ArchiveTreeStale = true;
    return;
  }
  Archive.BuildArchiveTree(ArchiveByAlbum, true);
  Lists->RepaintTree(liArchivList);
}

void TCDPanel::CDDBSelectMatch(TObject* Sender, const std::vector<std::string>& Matches, int32_t& Match) {
  // With no ripper window Match keeps the value the caller gave it.
  if (RipperWindow) RipperWindow->CDDBSelectMatch(Sender, Matches, Match);
}

void TCDPanel::CDDBState(TObject* Sender, const std::string& Message) {
  if (RipperWindow) RipperWindow->CDDBState(Sender, Message);
}

bool TCDPanel::Writes() { return RipperWindow && RipperWindow->GetRipperMode() == 1; }
