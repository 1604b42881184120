// The log-in and log-out dialog: the users it offers, the password check in both modes
// (letter case of A to Z ignored) and a password field that never shows the password.
#include <gtest/gtest.h>

#include "app/titles/AppTestSupport.h"
#include "dialogs/Passwd.h"
#include "platform/vcl/VclTestSupport.h"
#include "titles/Global.h"
#include "titles/users.h"

namespace {

// Points the global `Users` at a list owned by the fixture, so a test starts with no users and
// adds its own. `LastUser` is saved as well, because a successful log-in changes it.
class PasswordDialog : public apptest::TAppTest {
 protected:
  void SetUp() override {
    apptest::TAppTest::SetUp();
    ASSERT_TRUE(vcltest::StartPresentationOnce("headless"));
    SavedUsers = Users;
    Users = &List;
    SavedLast = LastUser;
  }
  // `List` dies with the fixture, so `Users` has to be pointed back first or it would dangle.
  void TearDown() override {
    Users = SavedUsers;
    LastUser = SavedLast;
    apptest::TAppTest::TearDown();
  }
  void Add(const std::string& Name, const std::string& Password) {
    TUserRecord r;
    MakeUserRecord(Name, Password, AdministratorRights, r);
    List.AddUser(r);
  }
  // Takes the hash from a throwaway record with no name and no rights. The log-out cases thus rely
  // on the hash depending on the password alone.
  static std::string HashOf(const std::string& Password) {
    TUserRecord r;
    MakeUserRecord("", Password, 0, r);
    return r.PasswordHash;
  }
  TUsers List;
  TUsers* SavedUsers = nullptr;
  std::string SavedLast;
};

TEST_F(PasswordDialog, TheLogOutChecks) {
  struct {
    const char* Label;
    const char* AdminPassword;
    const char* LogOutPassword;
    const char* Typed;
    bool Passes;
  } const cases[] = {
      {"log-out password, admin without: empty refused", "", "Booth", "", false},
      {"log-out password in any case", "", "Booth", "bOOTH", true},
      {"wrong text", "", "Booth", "Boot", false},
      {"admin's password also passes", "Desk", "Booth", "desk", true},
      {"no log-out password: admin's, any case", "Desk", "", "DESK", true},
      {"no log-out password: wrong", "Desk", "", "Des", false},
  };
  // The list is refilled for each case with the administrator first. "dj" is there to show that
  // log-out mode leaves later users out.
  for (auto& c : cases) {
    List.Clear();
    Add(AdministratorName, c.AdminPassword);
    Add("dj", "");
    TPasswordDlg dlg(nullptr);
    dlg.LogOut = true;
    // An empty string, not the hash of an empty password, means that no log-out password is set;
    // the administrator's password then decides.
    dlg.LogOutPasswordHash = *c.LogOutPassword ? HashOf(c.LogOutPassword) : "";
    // The mode and the hash are set before `FormShow`, which is called directly, without a modal
    // loop.
    dlg.FormShow(&dlg);
    EXPECT_EQ(dlg.Caption(), "Logout");
    EXPECT_EQ(dlg.lblPasswd->Caption(), "Log-Out Password:");
    ASSERT_EQ(dlg.comboUsers->Items()->Count(), 1) << "only the first user";
    EXPECT_EQ(dlg.comboUsers->Text(), AdministratorName);
    dlg.editPasswd->SetText(c.Typed);
    EXPECT_EQ(dlg.CheckPassword(), c.Passes) << c.Label;
  }
}

TEST_F(PasswordDialog, TheLogInModeOffersEveryUserAndStartsWithTheLastOne) {
  Add(AdministratorName, "Desk");
  Add("dj", "Mix");
  LastUser = "dj";
  TPasswordDlg dlg(nullptr);
  dlg.FormShow(&dlg);
  EXPECT_EQ(dlg.Caption(), "Login");
  EXPECT_EQ(dlg.lblPasswd->Caption(), "Log-In Password:");
  EXPECT_EQ(dlg.comboUsers->Items()->Count(), 2);
  EXPECT_EQ(dlg.comboUsers->Text(), "dj");
  EXPECT_FALSE(dlg.btnOK->Enabled());
  dlg.editPasswd->SetText("mIX");
  WORD key = 'X';
  // Setting the text from code involves no key press, so the key-up handler that updates the OK
  // button is called by hand.
  dlg.comboUsersKeyUp(dlg.editPasswd, key, TShiftState{});
  EXPECT_TRUE(dlg.btnOK->Enabled());
  dlg.comboUsers->SetText("DJ");  // names ignore case too
  EXPECT_TRUE(dlg.CheckPassword());
  dlg.comboUsers->SetText("nobody");
  EXPECT_FALSE(dlg.CheckPassword());
  // Choosing a user empties the password.
  dlg.comboUsers->SetItemIndex(0);
  dlg.comboUsersClick(dlg.comboUsers);
  EXPECT_EQ(dlg.editPasswd->Text(), "");
  EXPECT_FALSE(dlg.btnOK->Enabled());
}

// Logging in: the user and password typed in the dialog make that user the current one,
// whose rights count from then on; a wrong password or Cancel changes nothing.
TEST_F(PasswordDialog, LoggingInMakesTheUserCurrent) {
  Add(AdministratorName, "Desk");
  TUserRecord dj;
  // The administrator's rights less bit 0x10, so that a later `HasRight(0x10)` tells which of the
  // two users is current.
  MakeUserRecord("dj", "Mix", AdministratorRights & ~0x10, dj);
  List.AddUser(dj);
  LastUser = AdministratorName;
  // `RunLogInDialog` makes its own dialog, so the script has to find it among the screen's visible
  // forms; null if there is none.
  auto shown = [] {
    for (int32_t i = 0; i < Screen->FormCount(); ++i)
      if (auto* f = dynamic_cast<TPasswordDlg*>(Screen->Forms(i)); f && f->Visible()) return f;
    return static_cast<TPasswordDlg*>(nullptr);
  };
  struct TTry {
    const char *Name, *Password;
    bool Ok, LoggedIn;
  } tries[] = {{"dj", "wrong", true, false}, {"dj", "mix", false, false}, {"DJ", "mIx", true, true}};
  // The refused tries come first: they expect the administrator to be current still, and the last
  // one makes "dj" current for the checks after the loop.
  for (const TTry& t : tries) {
    SCOPED_TRACE(std::string(t.Name) + " " + t.Password);
    vcltest::TScript script;
    // The step runs from the idle event inside the dialog's modal loop, so it must click a button
    // to let `RunLogInDialog` return. If OK is still disabled after the typing, it clicks Cancel,
    // whatever the try asked for.
    script.Steps = {[&] {
      TPasswordDlg* dlg = shown();
      ASSERT_NE(dlg, nullptr);
      dlg->comboUsers->SetText(t.Name);
      dlg->editPasswd->SetText(t.Password);
      WORD key = 'X';
      dlg->comboUsersKeyUp(dlg->editPasswd, key, TShiftState{});
      if (t.Ok && dlg->btnOK->Enabled())
        dlg->btnOK->Click();
      else
        dlg->btnCancel->Click();
    }};
    Application->OnIdle = TIdleEvent(&script, &vcltest::TScript::Idle);
    EXPECT_EQ(RunLogInDialog(), t.LoggedIn);
    // `script` lives for one pass of the loop, so the handler is removed before it goes.
    Application->OnIdle = nullptr;
    // "DJ" was typed, yet the name kept is "dj", as spelled in the user's record.
    EXPECT_EQ(List.CurrentUser()->Name, t.LoggedIn ? "dj" : AdministratorName);
    EXPECT_EQ(LastUser, t.LoggedIn ? "dj" : AdministratorName);
  }
  EXPECT_FALSE(List.HasRight(0x10)) << "the user logged in may not close the program";
  // `LogIn` on the list takes a name and no password; the password check belongs to the dialog.
  EXPECT_TRUE(List.LogIn(AdministratorName));
  EXPECT_TRUE(List.HasRight(0x10));
  EXPECT_FALSE(List.LogIn("nobody"));
  EXPECT_EQ(List.CurrentUser()->Name, AdministratorName);
}

TEST_F(PasswordDialog, ThePasswordFieldShowsStarsAndCopiesNothing) {
  Add(AdministratorName, "");
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetBounds(0, 0, 200, 80);
  auto* masked = new TEdit(&form);
  masked->SetParent(&form);
  masked->SetBounds(0, 0, 150, 24);
  masked->SetPasswordChar(U'*');
  masked->SetText("secret");
  // The reference picture: six plain stars for the six letters of "secret", in a field of the same
  // size, so the pixels can be compared exactly.
  auto* stars = new TEdit(&form);
  stars->SetParent(&form);
  stars->SetBounds(0, 40, 150, 24);
  stars->SetText("******");
  form.Show();
  auto a = vcltest::Picture(masked);
  auto b = vcltest::Picture(stars);
  EXPECT_EQ(a.Pixels, b.Pixels);
  // A known text goes on the clipboard first, so a copy or cut that got through would show by
  // replacing it. A cut would also empty the field, hence the check of its text.
  mmpresent::Presentation().SetClipboardText("before");
  masked->SelectAll();
  masked->CopyToClipboard();
  masked->CutToClipboard();
  EXPECT_EQ(mmpresent::Presentation().ClipboardText(), "before");
  EXPECT_EQ(masked->Text(), "secret");
  EXPECT_EQ(SendMessage(masked->Handle(), EM_GETPASSWORDCHAR, 0, 0), LRESULT('*'));
}

}  // namespace
