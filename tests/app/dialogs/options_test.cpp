// The options dialog, headless: which pages show, what OK stores and Cancel puts back,
// the page rules (languages, pitch texts, the shell entry, the e-mail check, the device
// lists, the soundcard test and the engines' re-opening, folders and file names, the
// recorders) and the users page with its passwords.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <tuple>

#include "OptionsTestSupport.h"
#include "engine/MMEngine.h"
#include "skins/Skins.h"
#include "titles/Localize.h"
#include "wave/MMACM.h"
#include "win/Registry.h"
#include "win/ShlObj.h"

namespace {

using namespace optionstest;

class OptionsDialog : public TOptionsTest {};

// ---------------------------------------------------------------------------------
// The frame.

TEST_F(OptionsDialog, PagesShowByTheCurrentUser) {
  // A rights value of -1 has every bit set. The second row clears the own-archive bit alone, which
  // must hide the file storage page and leave the users page visible.
  struct {
    const char* Label;
    int32_t AdminRights;
    bool Storage, UsersPage;
  } const cases[] = {
      {"administrator with every right", -1, true, true},
      {"administrator without an archive of his own", AdministratorRights & ~urOwnArchive, false, true},
  };
  for (auto& c : cases) {
    // The list is emptied for each case, so the administrator with this row's rights is the one
    // user the page rules can go by.
    List.Clear();
    AddUser(AdministratorName, "", c.AdminRights);
    TOptionForm& f = Open();
    EXPECT_EQ(f.FileOptionsPage->TabVisible(), c.Storage) << c.Label;
    EXPECT_EQ(f.UserOptionsPage->TabVisible(), c.UsersPage) << c.Label;
    // The remote control and fader pages stay hidden even with every right, so no right brings
    // them up.
    EXPECT_FALSE(f.RemoteOptionsPage->TabVisible()) << c.Label;
    EXPECT_FALSE(f.FaderOptionsPage->TabVisible()) << c.Label;
    EXPECT_TRUE(f.ServerOptionsPage->TabVisible()) << c.Label;
    EXPECT_EQ(f.Caption(), "Korvana - Options");
    EXPECT_EQ(f.ckbStartExklusive->Caption(), "Start as exclusive shell application");
    Close(mrCancel);
  }
}

TEST_F(OptionsDialog, AUserWithoutTheRightGetsNoDialog) {
  // Without the options right the call returns false before the host is asked for anything, which
  // the empty call list proves.
  List.Clear();
  AddUser(AdministratorName, "", AdministratorRights & ~urOptions);
  EXPECT_FALSE(ShowOptionsDialog(Host));
  EXPECT_TRUE(Host.Calls.empty());
}

TEST_F(OptionsDialog, OkStoresTheSettingsAndCancelPutsThemBack) {
  // Both rounds make the same edits through this lambda, so the outcomes differ by the closing
  // button alone.
  auto change = [](TOptionForm& f) {
    f.ckbSwitches[0]->SetChecked(true);   // LoadWaves
    // The setting behind this box is a number, not a flag: ticked stores 1, and Cancel has to
    // bring back 0.
    f.ckbSwitches[13]->SetChecked(true);  // HandleType
    f.editHTTPPort->SetText("8080");
    f.editEmail->SetText("dj@club.example");
    f.editServer->SetText("cd.example");
    f.editSeparator->SetText("_");
  };
  TOptionForm& f = Open();
  EXPECT_EQ(f.ckbSwitches[0]->Checked(), AppSettings.LoadWaves);
  change(f);
  Close(mrCancel);
  // The settings are compared with their defaults one by one, because a value missed when Cancel
  // restores them would otherwise leak into the OK round below.
  EXPECT_FALSE(AppSettings.LoadWaves);
  EXPECT_EQ(AppSettings.HandleType, 0);
  EXPECT_EQ(AppSettings.HttpPort, "80");
  EXPECT_EQ(AppSettings.CDDBEmail, CDDBDefaultEmail);
  EXPECT_EQ(AppSettings.CDDBServer, CDDBDefaultServer);
  EXPECT_EQ(FileNameSettings().FileSeparator, " - ");

  // The reopened form starts from the values Cancel restored, so what is stored afterwards comes
  // from this round's edits.
  change(Open());
  Close(mrOk);
  EXPECT_TRUE(AppSettings.LoadWaves);
  EXPECT_EQ(AppSettings.HandleType, 1);
  EXPECT_EQ(AppSettings.HttpPort, "8080");
  EXPECT_EQ(AppSettings.CDDBEmail, "dj@club.example");
  EXPECT_EQ(FileNameSettings().FileSeparator, "_");
  // OK writes the chosen skin's name to the registry even though this test never touches the skin
  // list.
  EXPECT_EQ(RegReadVariant(HKEY_CURRENT_USER, FixedSettingsKey, "SelectedSkin", Variant(std::string())).AsString(),
            DefaultSkinName);
}

// The Remote Control and Fader Start pages: hidden, filled from the remote settings, OK
// hands back what they show (values no list holds kept), Cancel what was there when the
// dialog was made, even when something changed them meanwhile.
TEST_F(OptionsDialog, TheHiddenRemotePagesHandBackTheirSettings) {
  // The stored settings mix values the lists offer with values they do not (port 9, slider 7,
  // button 9, fader target 40). The unlisted ones must survive an OK that leaves their boxes
  // alone.
  TRemoteSettings stored;
  stored.Units[0].Active = true;
  stored.Units[0].Port = 5;
  stored.Units[1].Port = 9;  // no such port: listed nowhere
  stored.Units[1].Master = true;
  stored.Units[1].Levels = false;
  stored.Sliders[0] = 1;
  stored.Sliders[2] = 7;
  stored.Buttons[0] = 2;
  stored.Buttons[1] = 1;
  stored.Buttons[2] = 9;  // no such function
  // The first flag is the start flag, the one left off here: below, the start box is expected
  // unticked and the pulse box ticked. Target 12 is expected to read "Sample 9".
  stored.Faders[3] = {12, false, true, true};
  stored.Faders[5].Target = 40;
  Host.Remote = stored;

  TOptionForm& f = Open();
  EXPECT_FALSE(f.RemoteOptionsPage->TabVisible());
  EXPECT_FALSE(f.FaderOptionsPage->TabVisible());
  EXPECT_EQ(f.ckbRC[0][0]->Caption(), "RC Active");
  EXPECT_EQ(f.ckbRC[1][6]->Caption(), "Pulse Start");
  EXPECT_EQ(f.grpSlider[2]->Caption(), " Slider C ");
  EXPECT_EQ(f.comboRCPort[0]->Text(), "USB");
  // A value outside the list leaves the box without a selection. Taking the first entry instead
  // would overwrite the stored value on OK.
  EXPECT_EQ(f.comboRCPort[1]->ItemIndex(), -1);
  EXPECT_TRUE(f.ckbRC[0][0]->Checked());
  EXPECT_TRUE(f.ckbRC[1][7]->Checked());
  EXPECT_FALSE(f.ckbRC[1][1]->Checked());
  EXPECT_EQ(f.comboSlider[0]->Text(), "Volume Player A");
  EXPECT_EQ(f.comboSlider[2]->ItemIndex(), -1);
  // The button rows: captions by text id, the functions named as the buttons' hints.
  EXPECT_EQ(f.grpButton[0]->Caption(), " Button A ");
  EXPECT_EQ(f.lblButton[2]->Caption(), "Function of button C");
  EXPECT_EQ(f.lblRCPort[1]->Caption(), "Port");
  EXPECT_EQ(f.comboButton[0]->Items()->Count(), 3);
  // Function numbers count from 0 in list order: the stored 2 selects the third entry and the
  // stored 1 the second.
  EXPECT_EQ(f.comboButton[0]->Text(), "Loop Sampler Start");
  EXPECT_EQ(f.comboButton[1]->Text(), "Monitor Player B");
  EXPECT_EQ(f.comboButton[2]->ItemIndex(), -1);
  EXPECT_EQ(f.comboButton[2]->Items()->Strings(0), "Pitch Range");
  EXPECT_EQ(f.comboFaderTarget[3]->Text(), "Sample 9");
  EXPECT_FALSE(f.ckbFaderStart[3]->Checked());
  EXPECT_TRUE(f.ckbFaderPulse[3]->Checked());
  EXPECT_EQ(f.comboFaderTarget[5]->ItemIndex(), -1);
  Close(mrOk);
  // An OK without edits still writes the remote settings, exactly once, and the written copy
  // equals the stored one down to the unlisted values.
  ASSERT_EQ(Host.RemoteWrites.size(), 1u);
  EXPECT_EQ(Host.RemoteWrites[0], stored);

  // What the controls hold goes back on OK.
  TOptionForm& g = Open();
  // Ports are numbered from 1 while list entries count from 0, so picking entry 2 must store port
  // 3. The slider, button and fader lists store the entry's own index.
  Pick(g.comboRCPort[1], 2);
  g.ckbRC[0][0]->SetChecked(false);
  Pick(g.comboSlider[2], 1);
  Pick(g.comboButton[2], 0);
  Pick(g.comboFaderTarget[5], 3);
  g.ckbFaderStop[0]->SetChecked(true);
  Close(mrOk);
  // The expectation starts as a copy of the stored settings and changes just the edited fields, so
  // any other field altered by OK fails the comparison.
  TRemoteSettings edited = stored;
  edited.Units[1].Port = 3;
  edited.Units[0].Active = false;
  edited.Sliders[2] = 1;
  edited.Buttons[2] = 0;
  edited.Faders[5].Target = 3;
  edited.Faders[0].Stop = true;
  EXPECT_EQ(Host.Remote, edited);

  // Cancel: the settings as they were when the dialog was made.
  Host.RemoteWrites.clear();
  TOptionForm& h = Open();
  h.ckbRC[1][0]->SetChecked(true);
  Pick(h.comboButton[0], 0);
  // This changes the host's settings behind the open dialog. Cancel writes back the copy taken
  // when the form was made, so this pulse flag must be gone afterwards along with the dialog's own
  // edits.
  Host.Remote.Faders[7].Pulse = true;
  Close(mrCancel);
  ASSERT_EQ(Host.RemoteWrites.size(), 1u);
  EXPECT_EQ(Host.Remote, edited);
}

TEST_F(OptionsDialog, TheLanguageListWithoutLibrariesHoldsTheDefaultOnly) {
  TOptionForm& f = Open();
  // The expected list holds only while no language library has been scanned, so that condition is
  // asserted before the list is compared.
  ASSERT_TRUE(AvailableLanguages().empty());
  EXPECT_EQ(Items(f.comboLanguage), std::vector<std::string>{"English (Default)"});
  EXPECT_EQ(f.comboLanguage->ItemIndex(), 0);
  Close(mrOk);
  EXPECT_EQ(AppSettings.Language, "");
  // The main window's texts are loaded again on OK even when the language stays the same.
  EXPECT_TRUE(Host.Called("LoadLanguageTexts"));
}

TEST_F(OptionsDialog, TheSkinListOffersUsableSkinsOnly) {
  // Skins of the 800-pixel layout: one complete, one without its main picture list.
  std::string colors = SkinPath + DefaultSkinName + "/Colors.cfg";
  // The path of the colour file is built before this line, because from here on the skin folder
  // points into the test's own directory.
  SkinPath = Path("skins/");
  for (const char* skin : {"Ember", "Halfdone"}) {
    std::filesystem::create_directories(SkinPath + skin);
    std::filesystem::copy_file(colors, SkinPath + skin + "/Colors.cfg");
  }
  // An empty picture list is enough: the skin is offered because the file exists beside its
  // colours, while "Halfdone" lacks it and is left out.
  WriteWholeFile(SkinPath + "Ember/main800.bml", "");
  AppSettings.SelectedSkin = "Ember";
  TOptionForm& f = Open();
  EXPECT_EQ(Items(f.comboSkins), std::vector<std::string>{"Ember"});
  EXPECT_EQ(f.comboSkins->ItemIndex(), 0);
  Close(mrCancel);
  // Opening and cancelling without touching the skin list must not load a skin again.
  EXPECT_FALSE(Host.Called("LoadSkin"));
}

TEST_F(OptionsDialog, ALanguageOrSkinChosenActsAtOnceAndCancelPutsItBack) {
  // The language scan is run after the program path is set to the test programs' folder. Both are
  // global, so the old path is kept for the end of the test.
  std::string savedAppPath = AppPath;
  AppPath = MM_TEST_PROGRAM_DIR;
  ScanLanguages();
  // Two copies of the program's skin with the main window's list of the 800-pixel layout.
  std::string source = SkinPath + DefaultSkinName;
  SkinPath = Path("skins/");
  std::filesystem::create_directories(SkinPath);
  for (const char* skin : {"Coal", "Ember"}) {
    std::filesystem::copy(source, SkinPath + skin, std::filesystem::copy_options::recursive);
    WriteWholeFile(SkinPath + skin + "/main800.bml", "");
  }
  AppSettings.SelectedSkin = "Ember";
  ASSERT_TRUE(LoadSkinScheme("Ember", false));
  // Cancel comes first on purpose: the OK round needs the empty language and the "Ember" skin
  // again, so it also relies on the first round having restored them.
  for (TModalResult result : {mrCancel, mrOk}) {
    Host.Calls.clear();
    TOptionForm& f = Open();
    EXPECT_EQ(Items(f.comboLanguage), std::vector<std::string>{"DEU language"});  // FRA reports no version
    // With libraries found, the list holds no default entry, so the stored empty language matches
    // nothing and no entry is selected.
    EXPECT_EQ(f.comboLanguage->ItemIndex(), -1);
    Pick(f.comboLanguage, 0);
    // The pick stores the library's file name and loads the library at once, before the dialog is
    // closed.
    EXPECT_EQ(AppSettings.Language, "Tollimar.DEU.so");
    EXPECT_NE(LanguageLibrary, nullptr);
    Pick(f.comboSkins, 0);
    EXPECT_EQ(AppSettings.SelectedSkin, "Coal");
    EXPECT_EQ(Host.Calls, std::vector<std::string>{"LoadSkin"});  // the main window's texts wait for OK
    Close(result);
    if (result == mrCancel) {
      EXPECT_EQ(AppSettings.Language, "");
      EXPECT_EQ(AppSettings.SelectedSkin, "Ember");
      // The first load is the pick of "Coal", the second is Cancel bringing "Ember" back.
      EXPECT_EQ(Host.Calls, (std::vector<std::string>{"LoadSkin", "LoadSkin"}));
    } else {
      EXPECT_EQ(AppSettings.Language, "Tollimar.DEU.so");
      EXPECT_EQ(AppSettings.SelectedSkin, "Coal");
      EXPECT_TRUE(Host.Called("LoadLanguageTexts"));
      EXPECT_EQ(RegReadVariant(HKEY_CURRENT_USER, FixedSettingsKey, "SelectedSkin", Variant(std::string())).AsString(),
                "Coal");
    }
  }
  // Reopened, the chosen language is selected.
  TOptionForm& g = Open();
  EXPECT_EQ(g.comboLanguage->Text(), "DEU language");
  Close(mrCancel);
  std::string none;
  // The selected language, the program path and the scanned list are all process-wide, so they are
  // put back in turn and the scan is repeated with the old path.
  SelectLanguage(none);
  AppPath = savedAppPath;
  ScanLanguages();
}

TEST_F(OptionsDialog, PitchTextsAndTheDecksRerangedOnlyOnChange) {
  TOptionForm& f = Open();
  // The range is kept as a number of 4 % steps: the default scale of 2 shows as 8.
  EXPECT_EQ(f.editPitchRange->Text(), "8");
  EXPECT_EQ(f.editBendSpeed->Text(), "0.15");
  EXPECT_EQ(f.editMatchSpeed->Text(), "1.00");
  EXPECT_EQ(f.editBrakeSpeed->Text(), "0.35");
  Close(mrOk);
  // OK without a change of the pitch range must not set the decks' ranges again.
  EXPECT_TRUE(Host.PitchRanges.empty());

  TOptionForm& g = Open();
  // Three clicks take the scale from 2 to 5, and 5 steps of 4 % show as 20.
  for (int32_t i = 0; i < 3; ++i) g.spinPitchRange->UpButton()->Click();
  EXPECT_EQ(g.editPitchRange->Text(), "20");
  EXPECT_EQ(g.editPitchRange->Enabled(), g.spinPitchRange->Enabled());
  Close(mrOk);
  EXPECT_EQ(AppSettings.PitchScale, 5);
  for (int32_t deck = 0; deck < 3; ++deck) EXPECT_EQ(AppSettings.Player[deck].PitchScale, 5);
  // A changed range is applied to the three decks in order, followed by one more call with -1.
  EXPECT_EQ(Host.PitchRanges, (std::vector<int32_t>{0, 1, 2, -1}));

  // The spin ends at its range: 13 steps, ±52 %.
  TOptionForm& h = Open();
  // Starting at 5, eight clicks reach the limit of 13. The other twelve must change nothing, since
  // the button is disabled at the end of the range.
  for (int32_t i = 0; i < 20; ++i) h.spinPitchRange->UpButton()->Click();
  EXPECT_EQ(h.editPitchRange->Text(), "52");
  EXPECT_FALSE(h.spinPitchRange->UpButton()->Enabled());
  Close(mrCancel);
  EXPECT_EQ(AppSettings.PitchScale, 5);
}

// A range typed into the edit is kept, as the step of 4 % that covers it, within the
// spin's range; text that is no number leaves the range.
TEST_F(OptionsDialog, ATypedPitchRangeIsKept) {
  // The typed number is divided by 4, rounded up and held between 1 and 13: 10 gives 3 steps and
  // shows 12, 99 would need 25 and ends at 13, 0 is raised to 1. The text "x" keeps the scale of 2
  // set before each case.
  const struct {
    const char* Typed;
    int32_t Scale;
    const char* Shown;
  } cases[] = {{"10", 3, "12"}, {"16", 4, "16"}, {"99", 13, "52"}, {"0", 1, "4"}, {"x", 2, "8"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Typed);
    AppSettings.PitchScale = 2;
    TOptionForm& f = Open();
    // No exit event is sent here, so OK itself has to read the edit; otherwise a range confirmed
    // with Enter would be lost.
    f.editPitchRange->SetText(c.Typed);
    // OK with Enter while the edit still has the focus.
    Close(mrOk);
    EXPECT_EQ(AppSettings.PitchScale, c.Scale);
    TOptionForm& g = Open();
    EXPECT_EQ(g.editPitchRange->Text(), c.Shown);
    g.editPitchRange->SetText(c.Typed);
    // The second form covers the other route: leaving the edit rewrites its text to the range that
    // is kept, before any button is pressed.
    g.editPitchRangeExit(g.editPitchRange);
    EXPECT_EQ(g.editPitchRange->Text(), c.Shown) << "leaving the edit shows what is kept";
    Close(mrCancel);
  }
}

TEST_F(OptionsDialog, TheShellEntryIsWrittenOnlyWhenItChanges) {
  bool restart = false;
  TOptionForm& f = Open();
  EXPECT_FALSE(f.ckbStartExklusive->Checked());
  f.ckbStartExklusive->SetChecked(true);
  Form->SetModalResult(mrOk);
  // The closing steps are done by hand in this test because the restart flag is set while the form
  // is being torn down and has to be read before the form object is released.
  Form->FormDestroy();
  restart = Form->RestartFlag;
  Form.reset();
  EXPECT_TRUE(restart);
  // The entry is checked two ways: it is recognised as this program's, and it equals the command
  // the program builds for itself.
  EXPECT_TRUE(ShellEntryIsProgram(ShellEntry())) << ShellEntry();
  EXPECT_EQ(ShellEntry(), ExclusiveShellCommand());

  TOptionForm& g = Open();
  // The box is filled from the shell entry, so it comes up ticked. Closing with OK leaves the
  // entry unchanged and must not ask for a restart.
  EXPECT_TRUE(g.ckbStartExklusive->Checked());
  Form->SetModalResult(mrOk);
  Form->FormDestroy();
  EXPECT_FALSE(Form->RestartFlag);
  Form.reset();

  TOptionForm& h = Open();
  h.ckbStartExklusive->SetChecked(false);
  Form->SetModalResult(mrOk);
  Form->FormDestroy();
  EXPECT_TRUE(Form->RestartFlag);
  Form.reset();
  // Unticking the box puts the standard shell back by name instead of leaving the entry empty.
  EXPECT_EQ(ShellEntry(), "explorer.exe");
}

TEST_F(OptionsDialog, OpensOnThePageLastClosedOn) {
  TOptionForm& f = Open();
  EXPECT_EQ(f.OptionSheet->ActivePage(), f.PreferenceOptionsPage);
  // The page is remembered on Cancel too: it belongs to the dialog's own state and not to the
  // settings that Cancel puts back.
  f.OptionSheet->SetActivePage(f.ServerOptionsPage);
  Close(mrCancel);
  TOptionForm& g = Open();
  EXPECT_EQ(g.OptionSheet->ActivePage(), g.ServerOptionsPage);
  Close(mrCancel);
}

TEST_F(OptionsDialog, AnEmailWithoutAtKeepsTheDialogOnItsPage) {
  TOptionForm& f = Open();
  // The address field belongs to this page, so the attempt to leave it is what triggers the check.
  f.OptionSheet->SetActivePage(f.CDAOptionsPage);
  f.editEmail->SetText("nobody.example");
  bool allow = true;
  // The handlers are called directly with a flag that starts true, so a false afterwards can only
  // come from the handler's veto.
  f.OptionSheetChanging(f.OptionSheet, allow);
  EXPECT_FALSE(allow);
  f.SetModalResult(mrOk);
  bool close = true;
  f.FormCloseQuery(&f, close);
  EXPECT_FALSE(close);
  // One message comes from the attempt to change the page and one from the attempt to close with
  // OK.
  EXPECT_EQ(Host.Messages, (std::vector<std::string>{"Invalid e-mail address", "Invalid e-mail address"}));
  // Cancel closes whatever the field holds.
  f.SetModalResult(mrCancel);
  // The flag still holds the veto of the previous call, so it is set to true again before the next
  // one.
  close = true;
  f.FormCloseQuery(&f, close);
  EXPECT_TRUE(close);
  f.editEmail->SetText("dj @club");  // a blank passes here; the CD database client refuses it
  f.SetModalResult(mrOk);
  f.FormCloseQuery(&f, close);
  EXPECT_TRUE(close);
  Close(mrCancel);
}

// The two loops cover the four combinations of a changed shell and the user's answer to the
// restart question.
TEST_F(OptionsDialog, TheFollowUpAfterOkAsksForTheRestartOnlyWhenTheShellChanged) {
  for (bool restart : {false, true}) {
    for (bool agree : {false, true}) {
      Host.Calls.clear();
      Host.Messages.clear();
      Host.ConfirmAnswer = agree;
      // The same flag also switches the server setting, so the "on" and "off" forms of the server
      // call are covered without a third loop.
      AppSettings.ServerEnabled = agree;
      OptionsFollowUp(Host, restart);
      // The order of the calls is part of the check, because the recorded list is compared as a
      // whole.
      std::vector<std::string> expected = {"UpdateScreen", "CheckMonitorDevices",
                                           agree ? "RestartServer on" : "RestartServer off", "UpdateLevelMeters"};
      // A shutdown needs both: the question is asked only after a shell change, and only a yes to
      // it leads to the request.
      if (restart && agree) expected.push_back("RequestShutdown");
      EXPECT_EQ(Host.Calls, expected);
      EXPECT_EQ(Host.Messages.size(), restart ? 1u : 0u);
    }
  }
  // The settings were written.
  TRegistry reg;
  EXPECT_TRUE(reg.OpenKeyReadOnly(SettingsKey + "\\Server"));
}

TEST_F(OptionsDialog, GetListFetchesTheSitesOnceAndTakesTheChosenOne) {
  TMMCDDB client(nullptr);
  Host.Client = &client;
  TOptionForm& f = Open();
  EXPECT_TRUE(f.btnGetSites->Enabled());
  f.editEmail->SetText("nobody");
  // The address is checked before anything is fetched: there is one message and no recorded call.
  f.btnGetSitesClick(nullptr);
  EXPECT_EQ(Host.Messages, std::vector<std::string>{"Invalid e-mail address"});
  EXPECT_TRUE(Host.Calls.empty());

  Host.Messages.clear();
  f.editEmail->SetText("dj@club.example");
  f.editServer->SetText("cddb.example");
  // Text that is not a number falls back to port 888, which shows in the recorded fetch.
  f.editPort->SetText("http");  // not a number: the protocol's port
  f.btnGetSitesClick(nullptr);
  // No sites came back, which is reported as a failed connection. The failure is not remembered:
  // the next click fetches again.
  EXPECT_EQ(Host.Messages, std::vector<std::string>{"error Unable to connect with CDDB !"});
  EXPECT_EQ(Host.Calls, std::vector<std::string>{"FetchCDDBSites cddb.example:888"});

  Host.Messages.clear();
  Host.Calls.clear();
  Host.FetchedSites = {{"one.example", 8880, "Here"}, {"two.example", 888, "There"}};
  // The choice counts from 0, so 1 takes "two.example" and its port and location into the fields.
  Host.SiteChoice = 1;
  f.btnGetSitesClick(nullptr);
  f.btnGetSitesClick(nullptr);  // the sites are fetched once
  // Two clicks give one fetch and two choices, so the second click works from the sites already
  // held by the form.
  EXPECT_EQ(Host.Calls,
            (std::vector<std::string>{"FetchCDDBSites cddb.example:888", "ChooseCDDBSite 2", "ChooseCDDBSite 2"}));
  EXPECT_EQ(f.editServer->Text(), "two.example");
  EXPECT_EQ(f.editLocation->Text(), "There");
  EXPECT_EQ(f.editPort->Text(), "888");
  Close(mrCancel);
  // Cancel puts the settings back; the client keeps what Get List gave it.
  EXPECT_EQ(AppSettings.CDDBServer, CDDBDefaultServer);
  EXPECT_EQ(client.Server(), "two.example");
}

// ---------------------------------------------------------------------------------
// Audio I/O.

TEST_F(OptionsDialog, TheSpeakerPairsAreNoMonitorAndTheMonitorNeedsMeasuredClocks) {
  TOptionForm& f = Open();
  // The card's speaker pairs are listed as separate devices for a player, while the monitor list
  // below leaves them out.
  EXPECT_EQ(Items(f.comboDevice[TOptionForm::arPlayerA]),
            (std::vector<std::string>{"Card", "Card - Front [32]", "Card - Rear [32]"}));
  EXPECT_EQ(Items(f.comboDevice[TOptionForm::arMonitor]), std::vector<std::string>{"Card"});
  EXPECT_FALSE(f.MonitorAllowed);
  EXPECT_FALSE(f.ckbMonitorEnabled->Enabled());
  // The tick is set from code although the box is disabled. OK must still store the monitor as
  // off, so storing cannot rely on the tick alone.
  f.ckbMonitorEnabled->SetChecked(true);
  Close(mrOk);
  EXPECT_FALSE(AppSettings.MonitorEnabled);

  // Every device measured: the monitor may be switched on.
  for (const char* device : {"Card", "Card - Front [32]", "Card - Rear [32]"})
    RegWriteVariant(HKEY_CURRENT_USER, SettingsKey + "\\Devices\\DirectSound", device, Variant(44100.5));
  // The dialog is opened anew after the rates are written, and all three devices, speaker pairs
  // included, have one by then.
  TOptionForm& g = Open();
  EXPECT_TRUE(g.MonitorAllowed);
  EXPECT_TRUE(g.ckbMonitorEnabled->Enabled());
  g.ckbMonitorEnabled->SetChecked(true);
  Close(mrOk);
  EXPECT_TRUE(AppSettings.MonitorEnabled);
}

TEST_F(OptionsDialog, LatencyReadOuts) {
  // The map gives a latency per device number: 46 ms for device 0 and 0 for device 1. Device 2 has
  // no entry, which stands for one that cannot be opened.
  Host.Latency = {{0, 46}, {1, 0}};
  AppSettings.DevPlayerA = 0;
  AppSettings.DevPlayerB = 1;
  AppSettings.DevSampler = 2;  // does not open
  TOptionForm& f = Open();
  f.OptionSheet->SetActivePage(f.AudioOptionsPage);
  // The page-change handler is called explicitly after the page is set from code, and the
  // read-outs are expected once it has run.
  f.OptionSheetChange(f.OptionSheet);
  EXPECT_EQ(f.lblLatency[TOptionForm::arPlayerA]->Caption(), "Latency: 46 ms");
  // A latency of 0 means unknown and shows dashes; a device that does not open shows no text at
  // all.
  EXPECT_EQ(f.lblLatency[TOptionForm::arPlayerB]->Caption(), "Latency: ---");
  EXPECT_EQ(f.lblLatency[TOptionForm::arSampler]->Caption(), "");
  EXPECT_TRUE(f.btnTestCards->Visible());
  EXPECT_FALSE(f.btnLatencySetup->Visible());
  Close(mrCancel);
}

TEST_F(OptionsDialog, ChangingTheInterfaceClosesTheEnginesAndCancelReopensThem) {
  TOptionForm& f = Open();
  Pick(f.comboDriver, 1);
  EXPECT_TRUE(Host.Called("CloseEngines"));
  // The engines close as soon as another interface is picked. This mark records it, and Cancel has
  // to open them again.
  EXPECT_TRUE(f.EngineClosedMark);
  EXPECT_EQ(Items(f.comboDevice[TOptionForm::arMonitor]), (std::vector<std::string>{"Wave 1", "Wave 2"}));
  EXPECT_TRUE(f.comboBufferSize->Enabled());
  Close(mrCancel);
  EXPECT_TRUE(Host.Called("ReopenEngines"));
  EXPECT_EQ(AppSettings.DriverInterface, 0);

  // An interface without devices: empty lists, no OK.
  Host.Calls.clear();
  TOptionForm& g = Open();
  Pick(g.comboDriver, 2);
  for (TComboBox* combo : g.comboDevice) EXPECT_EQ(combo->Items()->Count(), 0);
  // With nothing to play on, OK is disabled, so Cancel is the way out of this choice.
  EXPECT_FALSE(g.btnOK->Enabled());
  Close(mrCancel);
}

TEST_F(OptionsDialog, OkReopensTheEnginesOnlyForAReason) {
  // Each row makes one change from default settings and says whether the engines must be reopened
  // for it. Soft fades are stored without a reopening, since they are read when the engines next
  // open.
  struct {
    const char* Label;
    std::function<void(TOptionForm&)> Change;
    bool Reopens;
  } const cases[] = {
      {"nothing changed", [](TOptionForm&) {}, false},
      {"soft fades act at the next opening", [](TOptionForm& f) { f.ckbSoftFades->SetChecked(false); }, false},
      {"another device", [](TOptionForm& f) { Pick(f.comboDevice[TOptionForm::arPlayerB], 1); }, true},
      {"preload", [](TOptionForm& f) { Pick(f.comboPreloadSize, 2); }, true},
      {"aggressive refresh", [](TOptionForm& f) { f.ckbAggressiveRefresh->SetChecked(false); }, true},
      {"HQ resampling", [](TOptionForm& f) { f.ckbHQResampling->SetChecked(true); }, true},
  };
  for (auto& c : cases) {
    // The settings go back to their defaults before each row, so a change from the previous row
    // cannot cause or hide a reopening.
    AppSettings = TAppSettings();
    Host.Calls.clear();
    TOptionForm& f = Open();
    c.Change(f);
    Close(mrOk);
    EXPECT_EQ(Host.Called("ReopenEngines"), c.Reopens) << c.Label;
  }
  // These last checks rely on the row order: the resampling row runs last, so its setting is still
  // in place after the loop.
  EXPECT_TRUE(AppSettings.HQResampling);
  // The resampling switch is also written under the local machine key, apart from the user's own
  // settings.
  EXPECT_TRUE(
      RegReadVariant(HKEY_LOCAL_MACHINE, "Software\\Drennic\\Helvarn", "HQResampling", Variant(false)).AsBoolean());
}

// OK hands the audio settings to the engines, which read them when they next open: the
// decks' preload, soft fades, the kernel driver's lowest latency and the buffer counts.
TEST_F(OptionsDialog, OkHandsTheAudioSettingsToTheEngines) {
  // The engine settings are globals that outlive the form, so they are saved here and put back at
  // the end of the test.
  const TMMEngineSettings savedEngine = EngineSettings;
  const bool savedRamp = EngineEdgeRamp;
  Host.EngineDriverIndex = 2;  // the kernel driver
  AppSettings.DriverInterface = 2;
  TOptionForm& f = Open();
  Pick(f.comboPreloadSize, 2);  // 2 sec
  f.ckbSoftFades->SetChecked(false);
  f.ckbLowestLatency->SetChecked(false);
  Pick(f.comboBufferSize, 3);  // 5 buffers
  Close(mrOk);
  // The list entry of 2 seconds reaches the engines as 2000 milliseconds.
  EXPECT_EQ(EngineSettings.BufferLength, 2000);
  EXPECT_FALSE(EngineEdgeRamp);
  // The lowest-latency box was unticked above, so direct writing is off, and the buffer count
  // picked in the list applies as 5.
  EXPECT_EQ(EngineSettings.KernelWriteDirect, 0);
  EXPECT_EQ(EngineSettings.KernelNumBuffers, 5);
  EngineSettings = savedEngine;
  EngineEdgeRamp = savedRamp;
}

TEST_F(OptionsDialog, AnEmulatedDeviceIsReportedOnOk) {
  struct {
    const char* Label;
    // A device number missing from the map stands for a check that fails. In the third row device
    // 0 is clean, device 1 is emulated and the next check fails, yet the warning still comes. In
    // the last row the failure ends the search with nothing found.
    std::map<int32_t, bool> Emulated;
    bool Warned;
  } const cases[] = {
      {"none emulated", {{0, false}, {1, false}, {3, false}, {4, false}, {2, false}}, false},
      {"the monitor emulated", {{0, false}, {1, false}, {3, false}, {4, false}, {2, true}}, true},
      {"found before a failing check", {{0, false}, {1, true}}, true},
      {"a failing check ends it", {{0, false}}, false},
  };
  for (auto& c : cases) {
    Host.Messages.clear();
    Host.Emulated = c.Emulated;
    Open();
    Close(mrOk);
    // However many devices there are, there is at most one message per OK.
    EXPECT_EQ(Host.Messages.size(), c.Warned ? 1u : 0u) << c.Label;
    if (c.Warned && !Host.Messages.empty()) {
      // Searching backwards from position 0 can only match at the start, so this compares the
      // beginning of the message and leaves its remaining text open.
      EXPECT_EQ(Host.Messages[0].rfind("error One or more devices are emulated DirectSound devices", 0), 0u);
    }
  }
  // Only for DirectSound.
  Host.Messages.clear();
  // The same emulated device 0 under another interface must stay unreported.
  AppSettings.DriverInterface = 1;
  Host.EngineDriverIndex = 1;
  Host.Emulated = {{0, true}};
  Open();
  Close(mrOk);
  EXPECT_TRUE(Host.Messages.empty());
}

TEST_F(OptionsDialog, StoredValuesOutsideTheListsAreKept) {
  // Neither 77 nor 750 is an entry of its list, so both boxes open without a selection and OK must
  // not replace the values with a listed one.
  AppSettings.SilenceLevel = 77;
  AppSettings.PreloadSize = 750;
  TOptionForm& f = Open();
  EXPECT_EQ(f.comboAutoCueLevel->ItemIndex(), -1);
  EXPECT_EQ(f.comboPreloadSize->ItemIndex(), -1);
  Close(mrOk);
  EXPECT_EQ(AppSettings.SilenceLevel, 77);
  EXPECT_EQ(AppSettings.PreloadSize, 750);

  TOptionForm& g = Open();
  // A real pick does replace the unlisted values: entry 5 stores the level 1036, and entry 1 of
  // the preload list stores 1000.
  Pick(g.comboAutoCueLevel, 5);
  Pick(g.comboPreloadSize, 1);
  Close(mrOk);
  EXPECT_EQ(AppSettings.SilenceLevel, 1036);
  EXPECT_EQ(AppSettings.PreloadSize, 1000);
}

TEST_F(OptionsDialog, TheSoundcardTestMeasuresEachCardForAMinute) {
  TVirtualClock clock;
  // The devices number from 0 in list order: the card, its two speaker pairs, then this one as 3
  // and the dead card as 4. That is why the rates below are keyed 0 and 3 and the dead card has
  // none.
  Host.Drivers[0].Devices.push_back("USB Card");
  Host.Rates = {{0, 44123.0}, {3, 47988.0}};
  Host.Drivers[0].Devices.push_back("Dead Card");
  TOptionForm& f = Open();
  f.OptionSheet->SetActivePage(f.AudioOptionsPage);
  f.OptionSheetChange(f.OptionSheet);
  ASSERT_TRUE(f.btnTestCards->Visible());
  f.btnTestCardsClick(f.btnTestCards);
  EXPECT_TRUE(Host.Called("CloseEngines"));
  EXPECT_TRUE(f.Gauge->Visible());
  EXPECT_EQ(f.Gauge->Caption(), "Testing Device 1...   ");
  // The form is locked while the measurement runs, so its controls cannot be used until the test
  // has ended.
  EXPECT_FALSE(f.Enabled());
  int32_t halfway = -1;
  const uint32_t start = GetTickCount();
  // The loop is bounded at 5000 steps of 100 ms, or 500 seconds of virtual time, so a measurement
  // that never finishes fails the next check instead of hanging.
  for (int32_t i = 0; i < 5000 && f.TestTimer->Enabled(); ++i) {
    clock.Advance(100);
    // Moving the clock only makes timers due; their handlers run when the waiting messages are
    // pumped.
    vcltest::Pump();
    // The gauge is sampled once, at the first step past 31 seconds. With a minute per card that is
    // about 52 %, inside the tolerance of 2 around 50.
    if (halfway < 0 && GetTickCount() - start >= 31000) halfway = f.GaugeProgress;
  }
  EXPECT_FALSE(f.TestTimer->Enabled());
  EXPECT_NEAR(halfway, 50, 2);
  auto measured = [](const char* Device) {
    // The fallback of -2 tells a device that was never written from the dead card, whose failed
    // measurement is stored as -1.
    return RegReadVariant(HKEY_CURRENT_USER, SettingsKey + "\\Devices\\DirectSound", Device, Variant(-2.0)).AsDouble();
  };
  EXPECT_NEAR(measured("Card"), 44123.0, 1.0);
  // The speaker pairs are given the rate of the card they belong to.
  EXPECT_EQ(measured("Card - Front [32]"), measured("Card"));
  EXPECT_EQ(measured("Card - Rear [32]"), measured("Card"));
  EXPECT_NEAR(measured("USB Card"), 47988.0, 1.0);
  EXPECT_EQ(measured("Dead Card"), -1.0);
  EXPECT_TRUE(f.Enabled());
  EXPECT_FALSE(f.Gauge->Visible());
  // The card that failed does not keep the monitor locked: a stored result of -1 counts as tested.
  EXPECT_TRUE(f.MonitorAllowed);
  EXPECT_TRUE(f.ckbMonitorEnabled->Enabled());
  Close(mrCancel);
  EXPECT_TRUE(Host.Called("ReopenEngines"));
}

// ---------------------------------------------------------------------------------
// File storage.

TEST(OptionsFileNames, TheExampleJoinsTheTokensThatAreNotNone) {
  // "None" is left out in any letter case, and the separator goes only between tokens that remain:
  // "NONE", "Artist", "Title", "none" gives "Artist - Title" with nothing at either end.
  struct {
    std::string Separator;
    std::string Tokens[4];
    const char* Example;
  } const cases[] = {
      {" - ", {"None", "Artist", "Title", "None"}, "Artist - Title"},
      {"_", {"Album", "Track Number", "Title", "Version"}, "Album_Track Number_Title_Version"},
      {" - ", {"NONE", "Artist", "Title", "none"}, "Artist - Title"},
      {"", {"None", "Artist", "Title", "Version"}, "ArtistTitleVersion"},
  };
  for (auto& c : cases) EXPECT_EQ(FileNameExample(c.Separator, c.Tokens), c.Example);
}

TEST_F(OptionsDialog, EmptyFoldersFollowTheDataFolderAndMissingOnesAreMade) {
  TOptionForm& f = Open();
  EXPECT_EQ(f.editFolder[0]->Text(), DataPath);
  EXPECT_EQ(f.lblExample->Caption(), "Artist - Title - Version");
  // Neither this folder nor its parent is given a trailing slash or created here; closing with OK
  // has to add the slash and make the whole path.
  std::string data = Path("Music/Data");
  f.editFolder[0]->SetText(data);
  // The other four fields are emptied, so each of their folders must be derived from the new data
  // folder.
  for (int32_t i = 1; i < 5; ++i) f.editFolder[i]->SetText("");
  Close(mrOk);
  EXPECT_EQ(DataPath, data + "/");
  EXPECT_EQ(RipperPath, data + "/Ripper/");
  EXPECT_EQ(MP3Path, data + "/FILES/");
  EXPECT_EQ(RecordPath, MP3Path);
  EXPECT_EQ(CuePath, data + "/CUES/");
  for (const std::string& folder : {DataPath, RipperPath, MP3Path, CuePath})
    EXPECT_TRUE(std::filesystem::is_directory(folder)) << folder;
  // The old data folder is left before the new one is joined, and the user's rights are applied
  // last.
  EXPECT_EQ(FolderCalls(), (std::vector<std::string>{"LeaveDataFolder", "JoinDataFolder", "ApplyUserRights"}));
}

// A folder that cannot be made is stored as typed, and reported with the system's reason
// once for each such folder.
// Browse opens the folder browser in the field's folder, titled "Select Directory" and
// prompting with the field's label; OK puts the chosen folder into the field.
TEST_F(OptionsDialog, BrowseAsksWithTheFieldsLabelAndStartsInItsFolder) {
  const std::string rips = Path("Music/Rips");
  // The sub-folder must exist beforehand, because the keystrokes below select it in the tree.
  std::filesystem::create_directories(rips + "/Inner");
  TOptionForm& f = Open();
  f.editFolder[1]->SetText(rips + "/");
  // The browser runs its own modal loop; a timer of the thread acts in it.
  static std::string title, prompt;
  // The timer callback is a plain function without captures, so it shares these variables with the
  // test by their being static. They are cleared below in case the test runs more than once in a
  // process.
  static int ticks;
  title.clear();
  prompt.clear();
  ticks = 0;
  // The timer belongs to the thread and not to a window, so the browser's own message loop
  // dispatches it while the click below is still waiting.
  const UINT_PTR timer = SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR, DWORD) {
    HWND browser = GetActiveWindow();
    // A title already read means the keys have been queued. Without this check each later tick
    // would queue them again.
    if (!title.empty() || !browser) return;
    // The tree control tells the folder browser from any other active window.
    if (!GetDlgItem(browser, IDC_BROWSE_TREE)) {
      // No folder browser after a second: whatever is modal is closed, so that the test ends.
      if (++ticks == 50) vcltest::QueueKeyStroke(browser, VK_ESCAPE);
      return;
    }
    title = GetWindowText(browser);
    prompt = GetWindowText(GetDlgItem(browser, IDC_BROWSE_PROMPT));
    // Down into the start folder's first sub-folder, and OK.
    vcltest::QueueKeyStroke(GetDlgItem(browser, IDC_BROWSE_TREE), VK_RIGHT);
    vcltest::QueueKeyStroke(GetDlgItem(browser, IDC_BROWSE_TREE), VK_DOWN);
    vcltest::QueueKeyStroke(browser, VK_RETURN);
  });
  // The click does not return until the browser has closed, so the timer has to be running before
  // it.
  f.btnBrowse[1]->Click();
  KillTimer(nullptr, timer);
  EXPECT_EQ(title, LoadLangStr(2104));
  EXPECT_EQ(prompt, f.lblFolder[1]->Caption());
  EXPECT_FALSE(prompt.empty());
  // The browser hands back the folder without a trailing slash, and the field shows it that way.
  EXPECT_EQ(f.editFolder[1]->Text(), rips + "/Inner");
  Close(mrCancel);
}

TEST_F(OptionsDialog, AFolderThatCannotBeMadeIsKeptAndReported) {
  const std::string blocker = Path("plain-file");
  // A plain file stands where a parent folder would be needed, so creating anything below it fails
  // for any user with "Not a directory".
  WriteWholeFile(blocker, "x");
  TOptionForm& f = Open();
  f.editFolder[1]->SetText(blocker + "/Ripper");
  f.editFolder[4]->SetText(blocker + "/Cues");
  Close(mrOk);
  // The paths are stored with their trailing slash although no such folder exists.
  EXPECT_EQ(RipperPath, blocker + "/Ripper/");
  EXPECT_EQ(CuePath, blocker + "/Cues/");
  // Two failing folders give two separate messages, in the order of the fields.
  EXPECT_EQ(Host.Messages,
            (std::vector<std::string>{"error Unable to create the folder \"" + RipperPath + "\": Not a directory",
                                      "error Unable to create the folder \"" + CuePath + "\": Not a directory"}));
  EXPECT_EQ(ReadWholeFile(blocker), "x");
}

TEST_F(OptionsDialog, ADataFolderWithAnArchiveOffersToLoadIt) {
  std::string data = Path("Other/");
  // This index file is what marks a folder as already holding an archive.
  WriteWholeFile(data + "GROUPS.IDX", "x");
  TOptionForm& f = Open();
  f.editFolder[0]->SetText(data);
  Close(mrOk);
  EXPECT_EQ(Host.Messages, std::vector<std::string>{"File archive already exists in this folder, import ?"});
  // The archive is loaded after the old folder is left and before the new one is joined.
  EXPECT_EQ(FolderCalls(),
            (std::vector<std::string>{"LeaveDataFolder", "LoadArchive " + data, "JoinDataFolder", "ApplyUserRights"}));
  // The same folder again: nothing to leave or join.
  Host.Calls.clear();
  Open();
  Close(mrOk);
  EXPECT_TRUE(FolderCalls().empty());
}

TEST_F(OptionsDialog, TheCodecManagersFormatsForRippedTitles) {
  ASSERT_TRUE(ACMLoaded);
  RipperWaveFormat = DefaultWaveFormat(1);
  const TFormatBytes pcm = RipperWaveFormat;
  // The format's tag is its first two bytes, low byte first; a format too short to hold one gives
  // -1.
  auto tagOf = [](const TFormatBytes& F) { return F.size() >= 2 ? F[0] | F[1] << 8 : -1; };
  // Cancel runs first, so the OK round starts again from the PCM format that Cancel must have
  // restored.
  for (TModalResult result : {mrCancel, mrOk}) {
    TOptionForm& f = Open();
    ASSERT_FALSE(f.ckbInternalCodec->Enabled());  // no encoder bound here
    ASSERT_EQ(f.comboFormatTag->Items()->Count(), 3);
    EXPECT_EQ(f.comboFormatTag->Items()->Strings(1), "MPEG Layer-3");
    EXPECT_EQ(f.comboFormatTag->ItemIndex(), 0);  // PCM, the stored format's tag
    ASSERT_GE(f.comboFormats->Items()->Count(), 1);
    EXPECT_GE(f.comboFormats->ItemIndex(), 0);
    // Picking another tag refills the format list, so its count is checked again before an entry
    // is taken.
    Pick(f.comboFormatTag, 1);
    ASSERT_GE(f.comboFormats->Items()->Count(), 1);
    Pick(f.comboFormats, f.comboFormats->Items()->Count() - 1);
    Close(result);
    if (result == mrCancel) {
      EXPECT_EQ(RipperWaveFormat, pcm);
    }
  }
  // A wave format structure takes 18 bytes, so the size is asserted before the bytes are read
  // through a pointer to one.
  ASSERT_GE(RipperWaveFormat.size(), 18u);
  EXPECT_EQ(tagOf(RipperWaveFormat), 0x55);
  const auto* format = reinterpret_cast<const WAVEFORMATEX*>(RipperWaveFormat.data());
  EXPECT_EQ(format->nSamplesPerSec, 44100u);
  EXPECT_EQ(format->nChannels, 2);
}

// ---------------------------------------------------------------------------------
// CD-Writer.

TEST_F(OptionsDialog, TheRecorderSpeedsAndTheWriterSettings) {
  // Without recorders the page offers nothing and stores nothing.
  AppSettings.CDWGapSize = 150;
  // With no recorder listed the page is disabled. The gap of 4 set from code below must not reach
  // the settings on OK.
  TOptionForm& f = Open();
  EXPECT_FALSE(f.comboCDWDevices->Enabled());
  EXPECT_FALSE(f.radioCDWPriority[2]->Enabled());
  f.spinCDWGaps->SetValue(4);
  Close(mrOk);
  EXPECT_EQ(AppSettings.CDWGapSize, 150);

  // The mask's bits stand for speeds. 0xF sets bits 0 to 3 and lists 1X, 2X, 4X and 6X; 0x800003
  // sets bits 0, 1 and 23 and lists 1X, 2X and 72X. The stored speed is a bit number, with 255
  // standing for MAX.
  for (auto [letter, mask, speed] : {std::tuple{'E', 0xFu, 255}, std::tuple{'F', 0x800003u, 1}}) {
    auto writer = std::make_unique<TWriterDevice>();
    writer->DriveLetter = letter;
    writer->Vendor = "DRENNIC";
    writer->Product = std::string("CRD-") + letter;
    writer->SpeedMask = mask;
    writer->SpeedIndex = speed;
    WriterDevices.push_back(std::move(writer));
  }
  TOptionForm& g = Open();
  EXPECT_EQ(Items(g.comboCDWDevices), (std::vector<std::string>{"<E:> DRENNIC - CRD-E", "<F:> DRENNIC - CRD-F"}));
  EXPECT_EQ(Items(g.comboCDWSpeeds), (std::vector<std::string>{"MAX", "6X", "4X", "2X", "1X"}));
  EXPECT_EQ(g.comboCDWSpeeds->Text(), "MAX");
  // The gap is stored in CD frames, 75 to the second: 150 shows as 2, and the 3 set later is
  // stored as 225.
  EXPECT_EQ(g.editCDWGaps->Text(), "2");
  EXPECT_EQ(g.lblCDWRatioPercent->Caption(), "85% / 15%");
  EXPECT_TRUE(g.ckbCDWCaps[4]->Checked());
  EXPECT_FALSE(g.ckbCDWUseBurnProof->Enabled());  // the recorder cannot
  Pick(g.comboCDWSpeeds, 2);
  // The list runs from fastest to slowest, so entry 2 is 4X, which is bit 2. It is written to the
  // recorder at once, which is why Cancel has to restore the speeds of both recorders.
  EXPECT_EQ(WriterDevices[0]->SpeedIndex, 2);
  Pick(g.comboCDWDevices, 1);
  EXPECT_EQ(Items(g.comboCDWSpeeds), (std::vector<std::string>{"MAX", "72X", "2X", "1X"}));
  EXPECT_EQ(g.comboCDWSpeeds->Text(), "2X");
  Pick(g.comboCDWSpeeds, 1);
  // Entry 1 of this recorder is 72X, and what is stored is its bit number 23, not its place in the
  // list.
  EXPECT_EQ(WriterDevices[1]->SpeedIndex, 23);
  g.spinCDWGaps->SetValue(3);
  g.sliderCDWRatio->SetPosition(60);
  g.radioCDWPriority[0]->SetChecked(true);
  Close(mrCancel);
  EXPECT_EQ(WriterDevices[0]->SpeedIndex, 255);
  EXPECT_EQ(WriterDevices[1]->SpeedIndex, 1);
  EXPECT_EQ(AppSettings.CDWGapSize, 150);

  TOptionForm& h = Open();
  Pick(h.comboCDWSpeeds, 1);
  h.spinCDWGaps->SetValue(3);
  h.sliderCDWRatio->SetPosition(60);
  h.radioCDWPriority[0]->SetChecked(true);
  Close(mrOk);
  // Entry 1 is 6X on the first recorder, bit 3 of its mask.
  EXPECT_EQ(WriterDevices[0]->SpeedIndex, 3);
  EXPECT_EQ(AppSettings.CDWGapSize, 225);
  // The slider holds the first number of the pair and the cache gets the rest: 100 - 60 = 40.
  EXPECT_EQ(AppSettings.CDWCachePercentage, 40);
  EXPECT_EQ(AppSettings.CDWCachePriority, -1);
  EXPECT_TRUE(AppSettings.CDWBurnProof);  // kept for a recorder that can
}

// ---------------------------------------------------------------------------------
// Users.

TEST(OptionsRights, TheMaskFromTheBoxes) {
  // The helper turns a list of box numbers into the array of 15 flags that the mask function
  // reads.
  auto boxes = [](std::initializer_list<int32_t> On) {
    std::array<bool, 15> checked{};
    for (int32_t i : On) checked[size_t(i)] = true;
    return checked;
  };
  // Box n gives bit n, with two exceptions. Box 1 also sets bit 0, so on its own it gives 0x3. Box
  // 14 is dropped when box 1 is on, so all fifteen boxes give 0x3FFF and not 0x7FFF.
  struct {
    const char* Label;
    std::array<bool, 15> Checked;
    int32_t Mask;
  } const cases[] = {
      {"none", boxes({}), 0},
      {"separate settings", boxes({0}), 0x1},
      {"own archive implies separate settings", boxes({1}), 0x3},
      {"admin cues without own archive", boxes({14}), 0x4000},
      {"admin cues dropped with own archive", boxes({1, 14}), 0x3},
      {"all boxes", boxes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}), 0x3FFF},
  };
  for (auto& c : cases) EXPECT_EQ(CollectRightsMask(c.Checked.data()), c.Mask) << c.Label;
}

TEST_F(OptionsDialog, AddingAndDeletingUsers) {
  AddUser("Admin", "", NewUserRights);
  TOptionForm& f = Open();
  // The administrator is selected at first. That account cannot be deleted and its rights cannot
  // be changed here.
  EXPECT_FALSE(f.btnDeleteUser->Enabled());
  for (TCheckBox* box : f.ckbRights) EXPECT_FALSE(box->Enabled());
  // Asked in the input box; a cancelled box and a name listed in another case add nothing.
  EXPECT_EQ(NewUser(f, "dj", false), "New User / Enter a new username:");
  // Names are compared without regard to case, so "admin" is the listed "Admin" and the count
  // stays at 2.
  NewUser(f, "admin");
  EXPECT_EQ(f.comboUsers->Items()->Count(), 2);
  NewUser(f, std::string(90, 'n'));
  ASSERT_EQ(f.comboUsers->Items()->Count(), 3);
  // A name is cut to 80 characters before it is stored, and the new user becomes the selected one.
  EXPECT_EQ(f.comboUsers->Text(), std::string(80, 'n'));
  EXPECT_TRUE(f.btnDeleteUser->Enabled());
  // A name that differs only beyond 80 characters is that user: nothing is replaced.
  NewUser(f, std::string(85, 'n'));
  EXPECT_EQ(f.comboUsers->Items()->Count(), 3);
  // Every box but the two read-only ones and the administrator's cue points.
  for (int32_t i = 0; i < 15; ++i) EXPECT_EQ(f.ckbRights[i]->Checked(), i != 2 && i != 3 && i != 14) << i;
  EXPECT_FALSE(f.ckbRights[0]->Enabled());  // separate settings: held by the own archive
  f.ckbRights[1]->SetChecked(false);        // no archive of its own
  // The box writes straight to the dialog's own copy of the user. Bit 1 is gone, while bit 0 stays
  // set and its box becomes free to change.
  EXPECT_EQ(f.PrivateUsers().GetUser(2).Rights, NewUserRights & 0x3FFF & ~0x2);
  EXPECT_TRUE(f.ckbRights[0]->Enabled());
  f.ckbRights[14]->SetChecked(true);
  EXPECT_EQ(f.PrivateUsers().GetUser(2).Rights & 0x4000, 0x4000);
  f.ckbRights[1]->SetChecked(true);
  // Turning the own archive on again sets bits 0 and 1 together and drops bit 14, whose box is
  // disabled as well.
  EXPECT_EQ(f.PrivateUsers().GetUser(2).Rights & 0x4003, 0x3);
  EXPECT_FALSE(f.ckbRights[14]->Enabled());

  f.btnDeleteUserClick(nullptr);
  EXPECT_EQ(Items(f.comboUsers), (std::vector<std::string>{AdministratorName, "Admin"}));
  // After a deletion the selection moves to the user listed before the deleted one.
  EXPECT_EQ(f.comboUsers->Text(), "Admin");
  Close(mrCancel);
  // Additions and deletions were made in the dialog's copy of the list, so after Cancel the real
  // list still holds its two users.
  EXPECT_EQ(List.Count(), 2);
  EXPECT_EQ(List.IndexOfUser(std::string(80, 'n')), -1);

  TOptionForm& g = Open();
  NewUser(g, "dj");
  Close(mrOk);
  EXPECT_EQ(List.Count(), 3);
  EXPECT_EQ(List.GetUser(List.IndexOfUser("dj")).Rights, NewUserRights);
  // Adding a user selects it in the dialog but must not change who is logged in.
  EXPECT_EQ(List.CurrentIndex(), 0);
}

TEST_F(OptionsDialog, PasswordFieldsNeverShowAPasswordAndKeepItUntilEdited) {
  Host.LogOutHash = WriteLogOutPassword("Booth");
  std::string logOutHash = Host.LogOutHash;
  List.Clear();
  AddUser(AdministratorName, "Desk", AdministratorRights);
  AddUser("dj", "", NewUserRights);
  TOptionForm& f = Open();
  // The stars are a fixed eight, while the passwords have four and five letters, so the field does
  // not give away their length.
  EXPECT_EQ(f.editLogInPassword->Text(), "********");
  EXPECT_EQ(f.editLogOutPassword->Text(), "********");
  EXPECT_TRUE(f.editLogOutPassword->Enabled());
  {
    // The stars show: dark strokes on the window colour.
    f.OptionSheet->SetActivePage(f.UserOptionsPage);
    f.Show();
    const mmwindows::TImage Field = vcltest::Picture(f.editLogOutPassword);
    int32_t Ground = 0, Ink = 0;
    // Ground counts pixels of exactly the window colour. Ink counts dark ones, whose three colour
    // parts add up to less than 200 of 765, so pale or missing stars fail the check.
    for (uint32_t Pixel : Field.Pixels) {
      Ground += Pixel == vcltest::Rgb(clWindow);
      Ink += ((Pixel >> 16) & 0xFF) + ((Pixel >> 8) & 0xFF) + (Pixel & 0xFF) < 200;
    }
    EXPECT_GT(Ground, int32_t(Field.Pixels.size()) / 2);
    EXPECT_GT(Ink, 8) << "the typed stars are unseen";
  }
  Close(mrOk);
  // The check succeeds in lower case too, and it shows that the stars left in the field were not
  // taken as a new password.
  EXPECT_TRUE(List.CheckLogin(AdministratorName, "desk"));
  EXPECT_EQ(Host.LogOutHash, logOutHash);

  TOptionForm& g = Open();
  Pick(g.comboUsers, 1);
  EXPECT_EQ(g.editLogInPassword->Text(), "");
  // The log-out password can be edited only while the administrator is selected.
  EXPECT_FALSE(g.editLogOutPassword->Enabled());
  g.editLogInPassword->SetText("Decks");
  // No exit event is sent, so changing the selected user has to store the typed password for the
  // one being left.
  Pick(g.comboUsers, 0);  // the field is left for another user: the password stays with dj
  // Emptying the field removes the log-out password, unlike leaving its stars untouched, which
  // keeps it.
  g.editLogOutPassword->SetText("");
  Close(mrOk);
  EXPECT_TRUE(List.CheckLogin("dj", "DECKS"));
  EXPECT_TRUE(List.CheckLogin(AdministratorName, "Desk"));
  EXPECT_EQ(Host.LogOutHash, "");
  EXPECT_EQ(ReadLogOutPassword(), "");

  TOptionForm& h = Open();
  h.editLogOutPassword->SetText("Night");
  Close(mrOk);
  // The prefix names the yescrypt scheme, so a hash is kept and not the typed text.
  EXPECT_EQ(Host.LogOutHash.substr(0, 3), "$y$");
  EXPECT_EQ(ReadLogOutPassword(), Host.LogOutHash);
  EXPECT_TRUE(PasswordMatches(Host.LogOutHash, "NIGHT"));

  // Cancel leaves the passwords as they were.
  TOptionForm& k = Open();
  k.editLogInPassword->SetText("Other");
  // The exit handler takes the typed password into the dialog's copy of the user. Cancel must drop
  // that copy as well as the log-out text that was never committed.
  k.editLogInPasswordExit(nullptr);
  k.editLogOutPassword->SetText("Other");
  Close(mrCancel);
  EXPECT_TRUE(List.CheckLogin(AdministratorName, "Desk"));
  EXPECT_TRUE(PasswordMatches(ReadLogOutPassword(), "Night"));
}

}  // namespace
