// The folder dialog on a folder tree the test makes, driven through the test input
// while the browser is modal: the option rules, the 16-bit placement, OnShow, OnChange
// and OnClose, the start folder, the status line fitted with a path ellipsis, OK and
// Cancel, a path deeper than 4000 bytes, the placement options, and the extra button
// copied in and back (a check box unchecked inside comes back unchecked).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "ControlsTestSupport.h"
#include "controls/FoldrDlg.h"
#include "vcl/ShellCtrls.h"
#include "win/StdControls.h"

namespace {

using namespace FoldrDlg;
using K = mmpresent::TEventKind;

// Records the dialog's events in the order they arrive. Change asks D for its folder, so D must be
// set before the handlers are hooked up. Show also runs the test's script, which is how a test
// gets to act while Execute is still blocking.
struct TFolderEvents {
  std::vector<std::string> Log;
  std::function<void(TFolderDialog*)> OnShowScript;
  TFolderDialog* D = nullptr;
  void Show(TObject*) {
    Log.push_back("show");
    if (OnShowScript) OnShowScript(D);
  }
  void Change(TObject*) { Log.push_back("change " + D->Directory()); }
  void Close(TObject*) { Log.push_back("close"); }
  void Click(TObject*) { Log.push_back("click"); }
};

// Gives a test a fresh folder tree and a dialog owned by the form, with its events wired to E. The
// tests set E.OnShowScript before Execute, and the script has to queue the input that ends the
// dialog, or Execute would not return.
class FoldrDlgTest : public ctltest::FormFixture {
 protected:
  void SetUp() override {
    ctltest::FormFixture::SetUp();
    // A skip in the base SetUp returns from that function alone, so it has to be checked again
    // here.
    if (IsSkipped()) return;
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char Pattern[] = "/tmp/mm_foldrdlg_XXXXXX";
    ASSERT_TRUE(mkdtemp(Pattern));
    Root = Pattern;
    // mkdir makes one level at a time, so Alpha has to come before Alpha/inner.
    for (const char* D : {"Alpha", "Alpha/inner", "beta"}) mkdir((Root + "/" + D).c_str(), 0755);
    D = new TFolderDialog(Form);
    E.D = D;
    D->OnShow = TNotifyEvent(&E, &TFolderEvents::Show);
    D->OnChange = TNotifyEvent(&E, &TFolderEvents::Change);
    D->OnClose = TNotifyEvent(&E, &TFolderEvents::Close);
  }
  void TearDown() override {
    // Root is still empty when SetUp was skipped or mkdtemp failed, and then there is no tree to
    // remove.
    if (!Root.empty()) {
      const std::string Cmd = "rm -rf '" + Root + "'";
      EXPECT_EQ(std::system(Cmd.c_str()), 0);
    }
    ctltest::FormFixture::TearDown();
  }
  static void Key(HWND Dialog, UINT Vk, const std::string& Text = "") { vcltest::QueueKeyStroke(Dialog, Vk, Text); }
  static void ClickIn(HWND Dialog, HWND Item, int32_t X, int32_t Y) { vcltest::QueueChildClick(Dialog, Item, X, Y); }
  static std::string StatusLine(HWND Dialog) { return GetWindowText(GetDlgItem(Dialog, IDC_BROWSE_STATUS)); }
  // The browser's layout unit conversion: dialog units to pixels, then scaled to its client.
  static int32_t Scale(HWND Dialog, int32_t V, bool Horizontal) {
    const LONG Base = GetDialogBaseUnits();
    RECT C;
    GetClientRect(Dialog, &C);
    const int32_t Px = Horizontal ? V * LOWORD(Base) / 4 : V * HIWORD(Base) / 8;
    // The layout's full size is 212 by 188 dialog units, and Ref is that size in pixels. With base
    // units 8 wide, V = 7 gives Px = 14 and Ref = 424: a client 424 wide yields 14 + 1 = 15, one
    // 848 wide yields 28 + 1 = 29. Multiplying before dividing keeps the integer rounding to the
    // last step.
    const int32_t Ref = Horizontal ? 212 * LOWORD(Base) / 4 : 188 * HIWORD(Base) / 8;
    return Px * (Horizontal ? C.right : C.bottom) / Ref + 1;
  }

  std::string Root;
  TFolderDialog* D = nullptr;
  TFolderEvents E;
};

// Needs no window, so it runs without the fixture; the dialog has no owner and is freed by hand at
// the end.
TEST(FoldrDlgOptions, TheOptionsStayConsistentAndTopAndLeftKeep16Bits) {
  auto* D = new TFolderDialog(nullptr);
  // Read before any SetOptions call, so this is the set the constructor leaves.
  EXPECT_EQ(D->Options().Bits(), 2949u);
  // Before must already be a consistent set, since the loop checks that it is stored unchanged;
  // After is what Set turns into when applied on top of it.
  struct TCase {
    TFolderDialogOptions Before, Set, After;
  };
  using O = TFolderDialogOptions;
  const TCase Cases[] = {
      // The newly added centring option wins, both ways.
      {O{bfParentCenter}, O{bfParentCenter, bfScreenCenter}, O{bfScreenCenter}},
      {O{bfScreenCenter}, O{bfParentCenter, bfScreenCenter}, O{bfParentCenter}},
      // Browsing for computers drops the file-system options; for printers more.
      {O{bfFileSysDirsOnly, bfFileSysAncestors, bfDontGoBelowDomain},
       O{bfFileSysDirsOnly, bfFileSysAncestors, bfDontGoBelowDomain, bfBrowseForComputer, bfBrowseForPrinter},
       O{bfDontGoBelowDomain, bfBrowseForComputer}},
      {O{bfBrowseForComputer},
       O{bfFileSysDirsOnly, bfDontGoBelowDomain, bfFileSysAncestors, bfBrowseForComputer, bfBrowseForPrinter},
       O{bfBrowseForPrinter}},
      // The path in the status area needs the status line, and goes with it.
      {O{}, O{bfShowPathInStatusArea}, O{bfShowPathInStatusArea, bfStatusText}},
      {O{bfShowPathInStatusArea, bfStatusText}, O{bfShowPathInStatusArea}, O{}},
      {O{bfStatusText}, O{}, O{}},
  };
  for (const TCase& C : Cases) {
    // The outcome depends on the options already held, so each case starts from the empty set. The
    // same Set of bfShowPathInStatusArea alone gains bfStatusText when nothing was held, but ends
    // empty when both were held, because there it means that the status line was taken away.
    D->SetOptions(TFolderDialogOptions{});
    D->SetOptions(C.Before);
    EXPECT_EQ(D->Options().Bits(), C.Before.Bits());
    D->SetOptions(C.Set);
    EXPECT_EQ(D->Options().Bits(), C.After.Bits()) << C.Before.Bits() << " + " << C.Set.Bits();
  }
  // Browsing for computers moves the root to the network, which means nothing here.
  D->SetOptions(O{});
  // A root that does count, so that the loss of it below is seen to come from the option.
  D->SetRootFolder(sfoPersonal);
  EXPECT_TRUE(D->HasRoot());
  D->SetOptions(O{bfBrowseForComputer});
  EXPECT_EQ(D->RootFolder(), sfoNetwork);
  EXPECT_FALSE(D->HasRoot());
  D->SetRootFolder(sfoDesktopExpanded);
  EXPECT_FALSE(D->HasRoot());
  // The low 16 bits are kept, unsigned: 70000 - 65536 = 4464, and -1 becomes 65535.
  for (auto [Set, Kept] : {std::pair{100, 100}, std::pair{65535, 65535}, std::pair{65536, 0}, std::pair{70000, 4464},
                           std::pair{-1, 65535}}) {
    D->SetTop(Set);
    D->SetLeft(Set);
    EXPECT_EQ(D->Top(), Kept) << Set;
    EXPECT_EQ(D->Left(), Kept) << Set;
  }
  D->Free();
}

TEST_F(FoldrDlgTest, TheKeysChooseAFolderAndOkReturnsIt) {
  D->SetTitle("Pick a folder");
  D->SetText("Where do the plug-ins live?");
  D->SetDirectory(Root + "/Alpha");
  HWND Browser = nullptr;
  std::string Caption, Selected, Status;
  RECT Window{};
  // Runs inside Execute. What it reads must be copied out, as the window is gone afterwards; the
  // keys are queued and take effect once the script has returned to the modal loop.
  E.OnShowScript = [&](TFolderDialog* Dlg) {
    Browser = Dlg->Handle();
    Caption = GetWindowText(Browser);
    Selected = Dlg->Directory();
    Status = StatusLine(Browser);
    GetWindowRect(Browser, &Window);
    Key(Browser, VK_ADD, "+");  // Alpha opens
    Key(Browser, VK_DOWN);      // inner
    Key(Browser, VK_RETURN);
  };
  EXPECT_TRUE(D->Execute());
  EXPECT_TRUE(IsWindow(Browser) == FALSE);
  EXPECT_EQ(D->Handle(), nullptr);
  EXPECT_EQ(Caption, "Pick a folder");
  EXPECT_EQ(Selected, Root + "/Alpha");
  EXPECT_EQ(Status, Root + "/Alpha") << "a short path fits whole";
  EXPECT_EQ(D->Directory(), Root + "/Alpha/inner");
  EXPECT_EQ(D->DisplayName(), "inner");
  EXPECT_EQ(D->ImageIndex(), 3);
  // The start folder is selected before OnShow, so its change comes first. Opening Alpha with the
  // plus key logs nothing; moving down to inner logs the second change.
  EXPECT_EQ(E.Log, (std::vector<std::string>{"change " + Root + "/Alpha", "show", "change " + Root + "/Alpha/inner",
                                             "close"}));
  // Centred over the owner, a quarter down it.
  RECT O;
  GetWindowRect(Form->Handle(), &O);
  EXPECT_EQ(Window.top, O.top + (O.bottom - O.top) / 4);

  // Escape: False, and the folder stays.
  E.Log.clear();
  E.OnShowScript = [&](TFolderDialog* Dlg) { Key(Dlg->Handle(), VK_ESCAPE); };
  EXPECT_FALSE(D->Execute());
  EXPECT_EQ(D->Directory(), Root + "/Alpha/inner");
}

TEST_F(FoldrDlgTest, ThePlacementOptions) {
  RECT Window{}, Client{};
  // Stays in place for all three runs: each Execute overwrites both rectangles and is ended by
  // Escape.
  E.OnShowScript = [&](TFolderDialog* Dlg) {
    GetWindowRect(Dlg->Handle(), &Window);
    GetClientRect(Dlg->Handle(), &Client);
    Key(Dlg->Handle(), VK_ESCAPE);
  };
  D->SetOptions(TFolderDialogOptions{bfScreenCenter});
  D->Execute();
  // The centring goes by the client size, not the outer window size. A screen of 1024 x 768 and a
  // client of 424 x 376 give left 600 / 2 = 300 and top 392 / 3 = 130.
  EXPECT_EQ(Window.left, (GetSystemMetrics(SM_CXSCREEN) - Client.right) / 2);
  EXPECT_EQ(Window.top, (GetSystemMetrics(SM_CYSCREEN) - Client.bottom) / 3);
  D->SetOptions(TFolderDialogOptions{bfParentCenter});
  D->Execute();
  RECT O;
  GetWindowRect(Form->Handle(), &O);
  EXPECT_EQ(Window.left, O.left + (O.right - O.left - Client.right) / 2);
  // Unlike the screen case, the dialog's own height plays no part here.
  EXPECT_EQ(Window.top, O.top + (O.bottom - O.top) / 4);
  // Neither: Left and Top in the owner's client coordinates.
  D->SetOptions(TFolderDialogOptions{});
  D->SetLeft(30);
  D->SetTop(20);
  D->Execute();
  POINT P{30, 20};
  ClientToScreen(Form->Handle(), &P);
  EXPECT_EQ(Window.left, P.x);
  EXPECT_EQ(Window.top, P.y);
}

TEST_F(FoldrDlgTest, TheExtraCheckBoxFollowsOkAndComesBackUnchecked) {
  auto* T = new TCheckBox(Form);
  T->SetName("Remember");
  T->SetCaption("Remember it");
  T->SetParent(Form);
  T->SetBounds(5, 6, 120, 17);
  // Starts checked, so the one click inside has to end in unchecked, and the copying back becomes
  // visible.
  T->SetChecked(true);
  T->OnClick = TNotifyEvent(&E, &TFolderEvents::Click);
  D->SetCustomButton(T);
  D->SetOptions(DefaultFolderDialogOptions);
  D->SetDirectory(Root + "/beta");
  TButtonControl* Live = nullptr;
  std::vector<std::string> Probes;
  RECT LiveRect{}, Client{};
  int32_t ExpectX = 0, ExpectY = 0;
  E.OnShowScript = [&](TFolderDialog* Dlg) {
    HWND B = Dlg->Handle();
    // While the browser is open CustomButton returns the live copy, a child of the browser; after
    // Execute it returns the template again.
    Live = Dlg->CustomButton();
    EXPECT_NE(Live, T);
    ASSERT_NE(dynamic_cast<TCheckBox*>(Live), nullptr);
    EXPECT_TRUE(Live->Checked());
    EXPECT_EQ(Live->Caption(), "Remember it");
    EXPECT_EQ(GetParent(Live->Handle()), B);
    GetWindowRect(Live->Handle(), &LiveRect);
    POINT P{LiveRect.left, LiveRect.top};
    ScreenToClient(B, &P);
    // With the default options the copy stands at 7, 166 in dialog units, give or take the pixel,
    // and not at the template's 5, 6.
    ExpectX = Scale(B, 7, true) + 1;
    ExpectY = Scale(B, 166, false) - 1;
    // Turns screen into client coordinates. The new rectangle is complete before it is assigned,
    // so the size still comes from the old edges.
    LiveRect = RECT{P.x, P.y, P.x + LiveRect.right - LiveRect.left, P.y + LiveRect.bottom - LiveRect.top};
    GetClientRect(B, &Client);
    // The virtual root (the tree's first row): OK and the extra button off, no status.
    ::SetFocus(GetDlgItem(B, IDC_BROWSE_TREE));
    Key(B, VK_HOME);
    vcltest::Pump();
    // A probe reads as OK enabled, extra button enabled, then the status text in brackets: "00[]"
    // on the virtual root. The Pump before it is needed because the Home key is only queued.
    Probes.push_back(std::to_string(IsWindowEnabled(GetDlgItem(B, IDOK))) + std::to_string(Live->Enabled()) + "[" +
                     StatusLine(B) + "]");
    // Back on a folder, both on again; the box unchecked by a click; then OK.
    SendMessage(B, BFFM_SETSELECTION, TRUE, reinterpret_cast<LPARAM>((Root + "/beta").c_str()));
    // No Pump is needed here, since SendMessage returns after the selection has been handled.
    Probes.push_back(std::to_string(IsWindowEnabled(GetDlgItem(B, IDOK))) + std::to_string(Live->Enabled()) + "[" +
                     StatusLine(B) + "]");
    ClickIn(B, Live->Handle(), 5, 5);
    vcltest::Pump();
    Probes.push_back(std::to_string(Live->Checked()));
    // Left in the queue on purpose: the modal loop handles it after the script and closes the
    // browser.
    ClickIn(B, GetDlgItem(B, IDOK), 5, 5);
  };
  EXPECT_TRUE(D->Execute());
  EXPECT_EQ(Probes, (std::vector<std::string>{"00[]", "11[" + Root + "/beta]", "0"}));
  EXPECT_EQ(LiveRect.left, ExpectX);
  EXPECT_EQ(LiveRect.top, ExpectY);
  EXPECT_EQ(LiveRect.right - LiveRect.left, 120) << "a check box keeps its size";
  EXPECT_EQ(E.Log.back(), "close");
  EXPECT_NE(std::find(E.Log.begin(), E.Log.end(), "click"), E.Log.end()) << "the template's OnClick";
  // Copied back, where the template was.
  EXPECT_FALSE(T->Checked());
  // The state is copied back, but not the place the copy had in the browser.
  EXPECT_EQ(T->Left(), 5);
  EXPECT_EQ(T->Top(), 6);
  EXPECT_EQ(T->Caption(), "Remember it");
  EXPECT_EQ(D->CustomButton(), T);
}

TEST_F(FoldrDlgTest, APushButtonTemplateSizedLikeOkAndFreedWhileOpen) {
  auto* T = new TButton(Form);
  T->SetCaption("Extra");
  T->SetParent(Form);
  T->SetBounds(11, 12, 60, 40);
  D->SetCustomButton(T);
  D->SetOptions(TFolderDialogOptions{bfResizeCustomButton});
  RECT R{}, Ok{};
  E.OnShowScript = [&](TFolderDialog* Dlg) {
    HWND B = Dlg->Handle();
    TButtonControl* Live = Dlg->CustomButton();
    GetWindowRect(Live->Handle(), &R);
    POINT P{R.left, R.top};
    ScreenToClient(B, &P);
    R = RECT{P.x, P.y, P.x + R.right - R.left, P.y + R.bottom - R.top};
    // Worked out from the layout, 50 x 14 dialog units, instead of being read from the OK button.
    // The origin is 0, so right and bottom serve as width and height.
    Ok = RECT{0, 0, Scale(B, 50, true), Scale(B, 14, false)};
    delete T;  // the template goes while the browser shows its copy
    Key(B, VK_RETURN);
  };
  EXPECT_TRUE(D->Execute());
  // Without the placement of the default options the copy keeps the template's position; its 60 x
  // 40 size gives way to that of OK.
  EXPECT_EQ(R.left, 11);
  EXPECT_EQ(R.top, 12);
  EXPECT_EQ(R.right - R.left, Ok.right);
  EXPECT_EQ(R.bottom - R.top, Ok.bottom);
  // The template was deleted during the run, so the dialog must have dropped its pointer and has
  // nothing to copy back to.
  EXPECT_EQ(D->CustomButton(), nullptr);
}

TEST_F(FoldrDlgTest, APathDeeperThan4000BytesComesBackWholeAndTheStatusLineShortensIt) {
  // A name is 58 letters plus one two-byte UTF-8 letter, 60 bytes, so a level adds 61 with its
  // slash. From the 23 bytes of Root, 66 levels reach 4049; one more would pass 4080. With "/end"
  // the path has 4053 bytes, above 4000 and still below the 4096 that Linux allows for a path.
  std::string Deep = Root, Name(58, 'x');
  Name += "\xC3\xA4";
  while (Deep.size() + Name.size() + 1 < 4080) {
    Deep += "/" + Name;
    ASSERT_EQ(mkdir(Deep.c_str(), 0755), 0);
  }
  Deep += "/end";
  ASSERT_EQ(mkdir(Deep.c_str(), 0755), 0);
  D->SetDirectory(Deep);
  std::string Status;
  int32_t StatusWidth = 0, TextWidth = 0;
  E.OnShowScript = [&](TFolderDialog* Dlg) {
    HWND B = Dlg->Handle();
    HWND S = GetDlgItem(B, IDC_BROWSE_STATUS);
    Status = StatusLine(B);
    RECT C;
    GetClientRect(S, &C);
    StatusWidth = C.right;
    HDC DC = GetDC(S);
    // A fresh DC holds the system font, so the status line's own font has to be selected or the
    // measured width would not be that of the text shown. The old font goes back before the DC is
    // released.
    HGDIOBJ Old = SelectObject(DC, HGDIOBJ(SendMessage(S, WM_GETFONT, 0, 0)));
    SIZE Ext{};
    GetTextExtentPoint32(DC, Status.c_str(), int32_t(Status.size()), &Ext);
    SelectObject(DC, Old);
    ReleaseDC(S, DC);
    TextWidth = Ext.cx;
    Key(B, VK_RETURN);
  };
  EXPECT_TRUE(D->Execute());
  EXPECT_GT(Deep.size(), 4000u);
  EXPECT_EQ(D->Directory(), Deep);
  EXPECT_EQ(D->DisplayName(), "end");
  EXPECT_NE(Status.find("..."), std::string::npos) << Status;
  // Stops the test here, as a shorter text would make the start position of substr wrap around.
  ASSERT_GT(Status.size(), 4u);
  EXPECT_EQ(Status.substr(Status.size() - 4), "/end") << "the path ellipsis keeps the last folder: " << Status;
  EXPECT_LE(TextWidth, StatusWidth);
}

}  // namespace
