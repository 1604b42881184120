/*
 * Asks for a user and a password and keeps the OK button in step with CheckPassword, which runs
 * again at each showing, choice of user and key release. The caller sets LogOut and the log-out
 * hash first, because FormShow picks the texts, the list style and the offered names from them.
 * RunLogInDialog shows the dialog, checks the result once more, then logs the user in to the
 * shared Users list and records the name in LastUser.
 */
#include "dialogs/Passwd.h"

#include <memory>

#include "titles/Global.h"
#include "titles/Localize.h"
#include "titles/users.h"

MM_IMPLEMENT_CLASS(TPasswordDlg)

TPasswordDlg::TPasswordDlg(TComponent* AOwner) : TForm(AOwner) {
  SetBorderStyle(bsDialog);
  SetClientWidth(280);
  SetClientHeight(130);
  auto place = [this](TControl* Control, const char* Name, int32_t X, int32_t Y, int32_t W, int32_t H) {
    Control->SetName(Name);
    Control->SetParent(this);
    Control->SetBounds(X, Y, W, H);
  };
  lblUser = new TLabel(this);
  place(lblUser, "lblUser", 10, 10, 120, 16);
  comboUsers = new TComboBox(this);
  place(comboUsers, "comboUsers", 130, 8, 140, 24);
  comboUsers->SetMaxLength(80);
  lblPasswd = new TLabel(this);
  place(lblPasswd, "lblPasswd", 10, 46, 120, 16);
  editPasswd = new TEdit(this);
  place(editPasswd, "editPasswd", 130, 44, 140, 24);
  editPasswd->SetPasswordChar(U'*');
  editPasswd->SetMaxLength(80);
  btnOK = new TButton(this);
  place(btnOK, "btnOK", 100, 92, 80, 25);
  btnOK->SetDefault(true);
  btnOK->SetModalResult(mrOk);
  btnOK->SetEnabled(false);
  btnCancel = new TButton(this);
  place(btnCancel, "btnCancel", 190, 92, 80, 25);
  btnCancel->SetCancel(true);
  btnCancel->SetModalResult(mrCancel);
  comboUsers->OnChange = TNotifyEvent(this, &TPasswordDlg::comboUsersClick);
  comboUsers->OnKeyUp = TKeyEvent(this, &TPasswordDlg::comboUsersKeyUp);
  editPasswd->OnKeyUp = TKeyEvent(this, &TPasswordDlg::comboUsersKeyUp);
  OnShow = TNotifyEvent(this, &TPasswordDlg::FormShow);
  FormCreate(this);
}

void TPasswordDlg::FormCreate(TObject*) { LoadTexts(); }

void TPasswordDlg::LoadTexts() {
  SetCaption(LoadLangStr(LogOut ? 2144 : 2143));
  lblUser->SetCaption(LoadLangStr(2136));
  lblPasswd->SetCaption(LoadLangStr(LogOut ? 2138 : 2137));
  btnOK->SetCaption(LoadLangStr(1000));
  btnCancel->SetCaption(LoadLangStr(1001));
}

void TPasswordDlg::FormShow(TObject*) {
  // The constructor loaded the texts while LogOut still had its default, so the log-out caption
  // and label can be picked only now.
  LoadTexts();
  comboUsers->Items()->Clear();
  if (LogOut) {
    // Only the first user, to be chosen, not typed.
    comboUsers->SetStyle(csDropDownList);
    if (Users && Users->Count() > 0) comboUsers->Items()->Add(Users->GetUser(0).Name);
    comboUsers->SetItemIndex(comboUsers->Items()->Count() > 0 ? 0 : -1);
  } else {
    comboUsers->SetStyle(csDropDown);
    for (int32_t i = 0; Users && i < Users->Count(); ++i) comboUsers->Items()->Add(Users->GetUser(i).Name);
    comboUsers->SetText(LastUser);
  }
  editPasswd->Clear();
  // The password is empty at this point, so OK starts enabled only if the user shown passes
  // without one.
  btnOK->SetEnabled(CheckPassword());
}

void TPasswordDlg::comboUsersClick(TObject*) {
  // What was typed belonged to the user chosen before.
  editPasswd->Clear();
  btnOK->SetEnabled(CheckPassword());
}

void TPasswordDlg::comboUsersKeyUp(TObject*, WORD&, TShiftState) { btnOK->SetEnabled(CheckPassword()); }

// The log-out password is tried first and does not depend on the user. If it does not match, a
// user who has a password can still pass with it through CheckLogin, as in log-in mode.
bool TPasswordDlg::CheckPassword() {
  if (!Users) return false;
  int32_t index = Users->IndexOfUser(comboUsers->Text());
  std::string password = editPasswd->Text();
  bool pass = false;
  if (LogOut && !LogOutPasswordHash.empty() && PasswordMatches(LogOutPasswordHash, password)) {
    pass = true;
  } else if (LogOut && !LogOutPasswordHash.empty() && index >= 0 && Users->GetUser(index).PasswordHash.empty()) {
    // With a log-out password set, a user without a password does not open the door.
    pass = false;
  } else {
    pass = Users->CheckLogin(comboUsers->Text(), password);
  }
  std::fill(password.begin(), password.end(), '\0');
  return pass;
}

bool RunLogInDialog() {
  if (!Users) return false;
  std::unique_ptr<TPasswordDlg> dialog(new TPasswordDlg(nullptr));
  dialog->LogOut = false;
  // The button follows key releases and user choices, so text changed in another way, such as
  // pasting with the mouse, may not have been checked yet. The check is therefore repeated on the
  // final text.
  if (dialog->ShowModal() != mrOk || !dialog->CheckPassword()) return false;
  const std::string name = dialog->comboUsers->Text();
  if (!Users->LogIn(name)) return false;
  // Taken from the logged-in user's record rather than from the typed text.
  LastUser = Users->CurrentUser()->Name;
  return true;
}
