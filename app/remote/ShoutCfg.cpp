/*
 * Lets the user edit a list of server profiles in a modal dialog. ExecuteCastConfig hands the
 * settings to SetProfiles, which copies them into the form; the edit fields then show one profile
 * at a time. Nothing typed reaches the copy until the OK handler calls Accept, so picking another
 * profile beforehand replaces the unsaved field contents. The caller's settings take over the list
 * and selection only when the dialog ends with mrOk, and Cancel leaves them as they were.
 */
#include "remote/ShoutCfg.h"

#include "titles/Localize.h"

namespace {
// Row n sits at 8 + n * RowHeight: the server row, n = 1, is at 34 and the buttons, n = 12, are at
// 320.
constexpr int32_t LabelLeft = 8, FieldLeft = 120, FieldWidth = 220, RowHeight = 26;
}

TCastConfigForm::TCastConfigForm(TComponent* AOwner) : TForm(AOwner) {
  SetName("CastConfigForm");
  SetCaption("Korvana server selection");
  SetBorderStyle(bsDialog);
  SetClientWidth(FieldLeft + FieldWidth + 16);
  SetClientHeight(13 * RowHeight + 16);
  AddLabel(6577, 8);
  cbProfile = new TComboBox(this);
  cbProfile->SetName("cbProfile");
  cbProfile->SetParent(this);
  cbProfile->SetStyle(csDropDown);
  cbProfile->SetBounds(FieldLeft, 8, FieldWidth, 21);
  cbProfile->OnChange = TNotifyEvent(this, &TCastConfigForm::cbProfileChange);
  AddLabel(6566, 8 + RowHeight);
  editServer = AddEdit("editServer", 8 + RowHeight);
  AddLabel(6567, 8 + 2 * RowHeight);
  editPort = AddEdit("editPort", 8 + 2 * RowHeight);
  AddLabel(6568, 8 + 3 * RowHeight);
  editPassword = AddEdit("editPassword", 8 + 3 * RowHeight);
  rbShoutcast = new TRadioButton(this);
  rbShoutcast->SetName("rbShoutcast");
  rbShoutcast->SetParent(this);
  rbShoutcast->SetCaption(LoadLangStr(6569));
  rbShoutcast->SetBounds(FieldLeft, 8 + 4 * RowHeight, 100, 20);
  rbIcecast = new TRadioButton(this);
  rbIcecast->SetName("rbIcecast");
  rbIcecast->SetParent(this);
  rbIcecast->SetCaption(LoadLangStr(6570));
  rbIcecast->SetBounds(FieldLeft + 110, 8 + 4 * RowHeight, 100, 20);
  ckbPublic = new TCheckBox(this);
  ckbPublic->SetName("ckbPublic");
  ckbPublic->SetParent(this);
  ckbPublic->SetCaption(LoadLangStr(6571));
  ckbPublic->SetBounds(FieldLeft, 8 + 5 * RowHeight, FieldWidth, 20);
  ckbMetaInfos = new TCheckBox(this);
  ckbMetaInfos->SetName("ckbMetaInfos");
  ckbMetaInfos->SetParent(this);
  ckbMetaInfos->SetCaption(LoadLangStr(6572));
  ckbMetaInfos->SetBounds(FieldLeft, 8 + 6 * RowHeight, FieldWidth, 20);
  AddLabel(6573, 8 + 7 * RowHeight);
  editName = AddEdit("editName", 8 + 7 * RowHeight);
  AddLabel(6574, 8 + 8 * RowHeight);
  editDescription = AddEdit("editDescription", 8 + 8 * RowHeight);
  AddLabel(6575, 8 + 9 * RowHeight);
  editGenre = AddEdit("editGenre", 8 + 9 * RowHeight);
  AddLabel(6576, 8 + 10 * RowHeight);
  editURL = AddEdit("editURL", 8 + 10 * RowHeight);
  // OK stores the fields first, then closes.
  AddCastDialogButtons(this, FieldLeft, 8 + 12 * RowHeight, mrNone, btnOK, btnCancel);
  // Must follow AddCastDialogButtons, which creates btnOK. With mrNone as its result, the button
  // closes the dialog only through this handler.
  btnOK->OnClick = TNotifyEvent(this, &TCastConfigForm::btnOKClick);
}

// The Button members are references to the caller's pointers, so the assignment in the loop fills
// the form's own btnOK and btnCancel. Buttons are 100 wide and start 108 apart: with Left = 120,
// Cancel spans 228 to 328.
void AddCastDialogButtons(TForm* Dialog, int32_t Left, int32_t Top, int32_t OkResult, TButton*& OK, TButton*& Cancel) {
  const struct {
    const char* Name;
    int32_t Text, Result;
    TButton*& Button;
  } buttons[2] = {{"btnOK", 1000, OkResult, OK}, {"btnCancel", 1001, mrCancel, Cancel}};
  for (int32_t i = 0; i < 2; ++i) {
    auto* b = new TButton(Dialog);
    b->SetName(buttons[i].Name);
    b->SetParent(Dialog);
    b->SetCaption(LoadLangStr(buttons[i].Text));
    b->SetModalResult(buttons[i].Result);
    b->SetBounds(Left + i * 108, Top, 100, 25);
    buttons[i].Button = b;
  }
  OK->SetDefault(true);
  Cancel->SetCancel(true);
}

TLabel* TCastConfigForm::AddLabel(int32_t Text, int32_t Top) {
  auto* l = new TLabel(this);
  l->SetParent(this);
  l->SetCaption(LoadLangStr(Text));
  // The 3 pixels bring the text level with the 21-pixel-high edit beside it; the width of 108 ends
  // 4 pixels short of the field.
  l->SetBounds(LabelLeft, Top + 3, FieldLeft - LabelLeft - 4, 16);
  return l;
}

TEdit* TCastConfigForm::AddEdit(const char* Name, int32_t Top) {
  auto* e = new TEdit(this);
  e->SetName(Name);
  e->SetParent(this);
  e->SetBounds(FieldLeft, Top, FieldWidth, 21);
  return e;
}

void TCastConfigForm::SetProfiles(const std::vector<TCastProfile>& Profiles, int32_t Selected) {
  // An empty list is replaced by one default profile, so index 0 is valid for the selection below.
  FProfiles = Profiles.empty() ? std::vector<TCastProfile>{TCastProfile()} : Profiles;
  FSelected = Selected >= 0 && Selected < int32_t(FProfiles.size()) ? Selected : 0;
  cbProfile->Items()->Clear();
  for (const TCastProfile& p : FProfiles) cbProfile->Items()->Add(p.Name);
  cbProfile->SetItemIndex(FSelected);
  // Called directly, so the fields are filled whether or not setting the item index raises
  // OnChange.
  ShowProfile(FSelected);
}

void TCastConfigForm::ShowProfile(int32_t Index) {
  if (Index < 0 || Index >= int32_t(FProfiles.size())) return;
  const TCastProfile& p = FProfiles[size_t(Index)];
  editServer->SetText(p.RemoteHost);
  editPort->SetText(p.RemotePort);
  editPassword->SetText(p.Password);
  rbShoutcast->SetChecked(p.Shoutcast);
  rbIcecast->SetChecked(!p.Shoutcast);
  ckbPublic->SetChecked(p.PubServ);
  ckbMetaInfos->SetChecked(p.MetaInfos);
  editName->SetText(p.StreamName);
  editDescription->SetText(p.Description);
  editGenre->SetText(p.Genre);
  editURL->SetText(p.URL);
}

void TCastConfigForm::cbProfileChange(TObject*) {
  // Typing a new name (no item selected) keeps the fields; picking a profile shows its own.
  const int32_t i = cbProfile->ItemIndex();
  if (i >= 0) ShowProfile(i);
}

// Matches on the name after ProfileKeyName has made it usable as a registry key. Typing a new name
// over a shown profile therefore stores the fields as an additional entry and leaves the shown one
// unchanged in the list. If several entries share the name, the last one is updated, because the
// search doesn't stop at the first hit.
void TCastConfigForm::Accept() {
  std::string name = ProfileKeyName(cbProfile->Text());
  if (name.empty()) name = "default";
  int32_t index = -1;
  for (size_t i = 0; i < FProfiles.size(); ++i)
    if (FProfiles[i].Name == name) index = int32_t(i);
  if (index < 0) {
    FProfiles.push_back(TCastProfile());
    index = int32_t(FProfiles.size()) - 1;
  }
  // Taken only after the possible push_back, which can move the vector's storage and would leave
  // an earlier reference dangling.
  TCastProfile& p = FProfiles[size_t(index)];
  p.Name = name;
  p.RemoteHost = editServer->Text();
  p.RemotePort = editPort->Text();
  p.Password = editPassword->Text();
  // One flag stands for both radio buttons; ShowProfile sets rbIcecast to its opposite.
  p.Shoutcast = rbShoutcast->Checked();
  p.PubServ = ckbPublic->Checked();
  p.MetaInfos = ckbMetaInfos->Checked();
  p.StreamName = editName->Text();
  p.Description = editDescription->Text();
  p.Genre = editGenre->Text();
  p.URL = editURL->Text();
  FSelected = index;
}

void TCastConfigForm::btnOKClick(TObject*) {
  // Has to run before the modal result is set, since ExecuteCastConfig reads the list and
  // selection once ShowModal returns.
  Accept();
  SetModalResult(mrOk);
}

bool ExecuteCastConfig(TComponent* Owner, TCastSettings& Settings) {
  auto* form = new TCastConfigForm(Owner);
  form->SetProfiles(Settings.Profiles, Settings.Profile);
  const bool ok = form->ShowModal() == mrOk;
  if (ok) {
    Settings.Profiles = form->Profiles();
    Settings.Profile = form->Selected();
  }
  // Freed only after the copies above: Profiles() returns a reference to the form's own list.
  form->Free();
  return ok;
}
