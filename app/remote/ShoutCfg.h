#pragma once
// The streaming window's profile dialog: the server profiles in an editable combo box and
// the chosen profile's server, port, password, protocol and stream details.
#include <cstdint>
#include <string>
#include <vector>

#include "remote/Shout.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

class TCastConfigForm : public TForm {
 public:
  explicit TCastConfigForm(TComponent* AOwner);

  TComboBox* cbProfile = nullptr;
  TEdit* editServer = nullptr;
  TEdit* editPort = nullptr;
  TEdit* editPassword = nullptr;
  TRadioButton* rbShoutcast = nullptr;
  TRadioButton* rbIcecast = nullptr;
  TCheckBox* ckbPublic = nullptr;
  TCheckBox* ckbMetaInfos = nullptr;
  TEdit* editName = nullptr;
  TEdit* editDescription = nullptr;
  TEdit* editGenre = nullptr;
  TEdit* editURL = nullptr;
  TButton* btnOK = nullptr;
  TButton* btnCancel = nullptr;

  // The profiles to edit and the selected one.
  void SetProfiles(const std::vector<TCastProfile>& Profiles, int32_t Selected);
  // After OK: the edited list and the selection.
  const std::vector<TCastProfile>& Profiles() const { return FProfiles; }
  int32_t Selected() const { return FSelected; }
  // What OK does: the profile named in the combo box (an empty name is "default", a new
  // name a new profile) takes the fields and becomes the selection.
  void Accept();

  void cbProfileChange(TObject* Sender);

 private:
  void btnOKClick(TObject* Sender);
  void ShowProfile(int32_t Index);
  TLabel* AddLabel(int32_t Text, int32_t Top);
  TEdit* AddEdit(const char* Name, int32_t Top);

  std::vector<TCastProfile> FProfiles;
  int32_t FSelected = 0;
};

// The OK (text 1000, default) and Cancel (text 1001) buttons of the streaming dialogs, side
// by side from Left; OK closes with OkResult.
void AddCastDialogButtons(TForm* Dialog, int32_t Left, int32_t Top, int32_t OkResult, TButton*& OK, TButton*& Cancel);

// Runs the dialog on Settings; true when it closed with OK and Settings took the result.
bool ExecuteCastConfig(TComponent* Owner, TCastSettings& Settings);
