// The options dialog's Users page: the administrator adds and deletes users and sets
// their passwords and rights on a private copy of the user list, which OK makes the
// program's; and the log-out password. Password fields never show a password: a set one
// shows as eight "*" and counts as unchanged until the field is edited.
#include <algorithm>

#include "dialogs/Options.h"
#include "rtl/SysUtils.h"
#include "rtl/Text.h"
#include "titles/Global.h"
#include "titles/Localize.h"

namespace {

// Put in the fields only while FFillingPassword is set, so editPasswordChange does not take these
// characters for a typed password.
constexpr const char* PasswordShown = "********";

// The names of the rights boxes, in RightsBoxBits order.
constexpr const char* RightsBoxNames[15] = {
    "ckbSeparateOptions", "ckbFileArchiv", "ckbDontSaveFileArchiv", "ckbDontSavePlayLists", "ckbCanClose", "ckbRipper",
    "ckbFileInfo",        "ckbBPMCounter", "ckbFileEditor",         "ckbSampleEditor",      "ckbRecorder", "ckbOptions",
    "ckbCanDeleteFiles",  "ckbMixer",      "ckbLoadAdminCues"};
// Indexes into RightsBoxNames, RightsBoxBits and ckbRights, which must keep one common order.
// These three boxes affect one another, so CollectRightsMask handles them apart from the plain
// boxes 2 to 13.
constexpr int32_t BoxSeparateSettings = 0, BoxOwnArchive = 1, BoxAdminCues = 14;

}  // namespace

// Own archive brings separate settings with it (0x3) and leaves no place for the admin cues bit.
// Boxes 0 and 14 checked give 0x1 | 0x4000 = 0x4001; boxes 1 and 14 checked give just 0x3.
int32_t CollectRightsMask(const bool Checked[15]) {
  int32_t mask = Checked[BoxOwnArchive] ? 0x3 : (Checked[BoxSeparateSettings] ? 0x1 : 0);
  if (Checked[BoxAdminCues] && !Checked[BoxOwnArchive]) mask |= 0x4000;
  for (int32_t i = 2; i < 14; ++i)
    if (Checked[i]) mask |= RightsBoxBits[i];
  return mask;
}

void TOptionForm::BuildUsers() {
  TWinControl* p = UserOptionsPage;
  grpUsers = AddGroup(p, 8, 4, 560, 385);
  for (int32_t i = 0; i < 3; ++i) lblUsers[i] = AddLabel(grpUsers, 10, 22 + i * 30, 130);
  comboUsers = AddCombo(grpUsers, "comboUsers", 140, 20, 200);
  comboUsers->OnChange = TNotifyEvent(this, &TOptionForm::comboUsersClick);
  editLogInPassword = AddEdit(grpUsers, "editLogInPassword", 140, 50, 200);
  editLogInPassword->SetMaxLength(80);
  editLogInPassword->OnChange = TNotifyEvent(this, &TOptionForm::editPasswordChange);
  editLogInPassword->OnExit = TNotifyEvent(this, &TOptionForm::editLogInPasswordExit);
  editLogOutPassword = AddEdit(grpUsers, "editLogOutPassword", 140, 80, 200);
  editLogOutPassword->SetMaxLength(80);
  editLogOutPassword->SetPasswordChar(U'*');
  editLogOutPassword->OnChange = TNotifyEvent(this, &TOptionForm::editPasswordChange);
  btnNewUser = AddButton(grpUsers, "btnNewUser", 360, 20, 90);
  btnNewUser->OnClick = TNotifyEvent(this, &TOptionForm::btnNewUserClick);
  btnDeleteUser = AddButton(grpUsers, "btnDeleteUser", 460, 20, 90);
  btnDeleteUser->OnClick = TNotifyEvent(this, &TOptionForm::btnDeleteUserClick);
  for (int32_t i = 0; i < 15; ++i) {
    // Eight boxes to a column: box 7 is the last at x 10, and box 9 lands at x 10 + 275 = 285, y
    // 120 + 24 = 144.
    ckbRights[i] = AddCheckBox(grpUsers, RightsBoxNames[i], 10 + (i / 8) * 275, 120 + (i % 8) * 24, 265);
    ckbRights[i]->OnClick = TNotifyEvent(this, &TOptionForm::ckbRightsClick);
  }
}

// Goes by name, because a row of the combo need not be the same index in FUsers. Gives -1 when no
// row is chosen.
int32_t TOptionForm::SelectedUser() {
  int32_t i = comboUsers->ItemIndex();
  return i < 0 ? -1 : FUsers.IndexOfUser(comboUsers->Items()->Strings(i));
}

// Builds the record anew with the old name and rights, so that only the password changes. An index
// outside the list, such as the -1 kept in FLogInUser when no user is chosen, does nothing.
void TOptionForm::SetUserPassword(int32_t Index, const std::string& Password) {
  if (Index < 0 || Index >= FUsers.Count()) return;
  TUserRecord record = FUsers.GetUser(Index);
  MakeUserRecord(record.Name, Password, record.Rights, record);
  FUsers.AddUser(record);
}

void TOptionForm::FillUsersPage() {
  // From here on the page edits only FUsers; the program's list stays as it was until
  // StoreUsersPage copies it back.
  if (Users) FUsers.Assign(*Users);
  comboUsers->Items()->Clear();
  for (int32_t i = 0; i < FUsers.Count(); ++i) comboUsers->Items()->Add(FUsers.GetUser(i).Name);
  FLogOutHash = FHost.LogOutPasswordHash();
  FFillingPassword = true;
  editLogOutPassword->SetText(FLogOutHash.empty() ? "" : PasswordShown);
  FFillingPassword = false;
  FLogOutEdited = false;
  if (FUsers.Count() > 0) {
    comboUsers->SetItemIndex(0);
    comboUsersClick(comboUsers);
  }
}

void TOptionForm::editPasswordChange(TObject* Sender) {
  if (FFillingPassword) return;
  if (Sender == editLogInPassword) FLogInEdited = true;
  if (Sender == editLogOutPassword) FLogOutEdited = true;
}

void TOptionForm::comboUsersClick(TObject*) {
  // A password typed for the user shown before is not lost by choosing another.
  if (FLogInEdited) editLogInPasswordExit(editLogInPassword);
  int32_t user = SelectedUser();
  // Remembers whose password the field holds. When the next choice arrives the combo already names
  // the new user, so the typed text must be stored by this index, and stored before it is
  // overwritten here.
  FLogInUser = user;
  FFillingPassword = true;
  editLogInPassword->SetText(user >= 0 && !FUsers.GetUser(user).PasswordHash.empty() ? PasswordShown : "");
  FFillingPassword = false;
  FLogInEdited = false;
  bool administrator = comboUsers->ItemIndex() >= 0 &&
                       AnsiCompareText(comboUsers->Items()->Strings(comboUsers->ItemIndex()), AdministratorName) == 0;
  btnDeleteUser->SetEnabled(!administrator);
  editLogOutPassword->SetEnabled(administrator);
  lblUsers[2]->SetEnabled(administrator);
  // A zero character turns masking off, so a password typed for another user is readable while it
  // is typed.
  editLogInPassword->SetPasswordChar(administrator ? U'*' : U'\0');
  // Its text in the window text colour on the window colour while it can be typed in.
  editLogOutPassword->SetColor(administrator ? clWindow : clBtnFace);
  editLogOutPassword->Font()->SetColor(administrator ? clWindowText : clGrayText);
  ShowUserRights();
}

// Reached when the field loses focus, when another user is chosen and when the page is stored.
// Without an edit it leaves the record alone, which keeps the placeholder from becoming a
// password.
void TOptionForm::editLogInPasswordExit(TObject*) {
  if (!FLogInEdited) return;
  std::string password = editLogInPassword->Text();
  SetUserPassword(FLogInUser, password);
  std::fill(password.begin(), password.end(), '\0');
  FLogInEdited = false;
}

// A cancelled box, an empty name or a name already listed in any letter case ends quietly with
// nothing added.
void TOptionForm::btnNewUserClick(TObject*) {
  std::string name;
  if (!FHost.InputText(LoadLangStr(2141), LoadLangStr(2142), name)) return;
  name = Utf8Copy(name, 1, 255);
  if (name.empty()) return;
  for (int32_t i = 0; i < comboUsers->Items()->Count(); ++i)
    if (AnsiCompareText(comboUsers->Items()->Strings(i), name) == 0) return;
  TUserRecord record;
  MakeUserRecord(name, "", NewUserRights, record);
  // A name that differs only after 80 characters is the same user.
  if (FUsers.IndexOfUser(record.Name) >= 0) return;
  FUsers.AddUser(record);
  // The combo gets the name as the record holds it, not as typed, so that SelectedUser finds it
  // again.
  comboUsers->SetItemIndex(comboUsers->Items()->Add(record.Name));
  comboUsersClick(comboUsers);
  if (editLogInPassword->CanFocus()) editLogInPassword->SetFocus();
}

void TOptionForm::btnDeleteUserClick(TObject*) {
  int32_t i = comboUsers->ItemIndex();
  // The last user left cannot be deleted, nor can the administrator, whatever the state of the
  // button.
  if (i < 0 || comboUsers->Items()->Count() <= 1) return;
  std::string name = comboUsers->Items()->Strings(i);
  if (AnsiCompareText(name, AdministratorName) == 0) return;
  // Drops a password still being typed. Otherwise comboUsersClick would store it by the old index,
  // which after the deletion can belong to the next user: with user 2 gone, the former user 3 may
  // be number 2.
  FLogInEdited = false;
  FUsers.DeleteUser(name);
  comboUsers->Items()->Delete(i);
  // Chooses the row above the deleted one, or row 0 when there is none above.
  comboUsers->SetItemIndex(std::max(0, i - 1));
  comboUsersClick(comboUsers);
}

void TOptionForm::ShowUserRights() {
  // Setting a box from code can raise its OnClick; without this flag CollectUserRights would store
  // a half-filled set of boxes in the middle of the loop.
  FSettingRights = true;
  int32_t user = SelectedUser();
  int32_t rights = user >= 0 ? FUsers.GetUser(user).Rights : 0;
  bool administrator = comboUsers->ItemIndex() == 0;
  for (int32_t i = 0; i < 15; ++i) {
    ckbRights[i]->SetChecked((rights & RightsBoxBits[i]) != 0);
    ckbRights[i]->SetEnabled(!administrator);
  }
  // Mirrors CollectRightsMask: own archive already decides both of these boxes, so they cannot be
  // changed while it is set.
  if (!administrator && (rights & urOwnArchive)) {
    ckbRights[BoxSeparateSettings]->SetEnabled(false);
    ckbRights[BoxAdminCues]->SetEnabled(false);
  }
  FSettingRights = false;
}

void TOptionForm::ckbRightsClick(TObject*) { CollectUserRights(); }

void TOptionForm::CollectUserRights() {
  if (FSettingRights || comboUsers->ItemIndex() <= 0) return;
  int32_t user = SelectedUser();
  if (user < 0) return;
  bool checked[15];
  for (int32_t i = 0; i < 15; ++i) checked[i] = ckbRights[i]->Checked();
  TUserRecord record = FUsers.GetUser(user);
  record.Rights = CollectRightsMask(checked);
  FUsers.AddUser(record);
  // The stored mask can differ from the ticks, as when own archive drops the admin cues. Showing
  // it again brings the boxes and their enabled state into line.
  ShowUserRights();
}

void TOptionForm::StoreUsersPage() {
  if (!UserOptionsPage->TabVisible()) return;
  // The field may still have the focus, so its text is stored before the list is copied to the
  // program.
  editLogInPasswordExit(editLogInPassword);
  if (Users) Users->Assign(FUsers);
  // An untouched field holds only the placeholder, so the old hash stays.
  if (FLogOutEdited) {
    std::string password = editLogOutPassword->Text();
    FLogOutHash = WriteLogOutPassword(password);
    std::fill(password.begin(), password.end(), '\0');
    FHost.SetLogOutPasswordHash(FLogOutHash);
    FLogOutEdited = false;
  }
}
