// The log-in and log-out dialog: the users it offers, the password check in both modes
// (letter case of A to Z ignored) and a password field that never shows the password.
#include <gtest/gtest.h>

#include "app/titles/AppTestSupport.h"
#include "dialogs/Passwd.h"
#include "platform/vcl/VclTestSupport.h"
#include "titles/Global.h"
#include "titles/users.h"

namespace {

class PasswordDialog : public apptest::TAppTest {
 protected:
  void SetUp() override {
    apptest::TAppTest::SetUp();
    ASSERT_TRUE(vcltest::StartPresentationOnce("headless"));
    SavedUsers = Users;
    Users = &List;
    SavedLast = LastUser;
  }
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
  for (auto& c : cases) {
    List.Clear();
    Add(AdministratorName, c.AdminPassword);
    Add("dj", "");
    TPasswordDlg dlg(nullptr);
    dlg.LogOut = true;
    dlg.LogOutPasswordHash = *c.LogOutPassword ? HashOf(c.LogOutPassword) : "";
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
  auto* stars = new TEdit(&form);
  stars->SetParent(&form);
  stars->SetBounds(0, 40, 150, 24);
  stars->SetText("******");
  form.Show();
  auto a = vcltest::Picture(masked);
  auto b = vcltest::Picture(stars);
  EXPECT_EQ(a.Pixels, b.Pixels);
  mmpresent::Presentation().SetClipboardText("before");
  masked->SelectAll();
  masked->CopyToClipboard();
  masked->CutToClipboard();
  EXPECT_EQ(mmpresent::Presentation().ClipboardText(), "before");
  EXPECT_EQ(masked->Text(), "secret");
  EXPECT_EQ(SendMessage(masked->Handle(), EM_GETPASSWORDCHAR, 0, 0), LRESULT('*'));
}

}  // namespace
