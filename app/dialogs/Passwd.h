#pragma once
// The log-in and log-out dialog: a user and a password, OK enabled while they pass the
// check. In log-out mode (LogOut set before showing) only the first user is offered and
// the log-out password, when one is set, passes for any user. Passwords compare without
// regard to the case of the letters A to Z; the password field shows "*" for each
// character.
#include <string>

#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

class TPasswordDlg : public TForm {
  MM_DECLARE_CLASS(TPasswordDlg, TForm)
 public:
  explicit TPasswordDlg(TComponent* AOwner);

  // Set by the caller before showing.
  bool LogOut = false;
  // The log-out password's hash (empty: none), set by the caller before showing.
  std::string LogOutPasswordHash;

  TLabel* lblUser = nullptr;
  TComboBox* comboUsers = nullptr;
  TLabel* lblPasswd = nullptr;
  TEdit* editPasswd = nullptr;
  TButton* btnOK = nullptr;
  TButton* btnCancel = nullptr;

  void FormCreate(TObject* Sender);
  void FormShow(TObject* Sender);
  void comboUsersClick(TObject* Sender);
  void comboUsersKeyUp(TObject* Sender, WORD& Key, TShiftState Shift);
  void LoadTexts();
  // Whether the user and password typed pass.
  bool CheckPassword();
};

// The log-in: the dialog in log-in mode, over the program's users; on OK the user typed
// becomes the current user (the rights the window applies next are theirs) and the last
// user name. True when someone logged in.
bool RunLogInDialog();
