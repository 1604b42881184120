// The main window's panel places, the single wait list, the switch buttons, the
// collapsible popup menus and the close button.
#include <cstdlib>
#include <fstream>
#include <functional>

#include "MainTestSupport.h"
#include "controls/MMBmpBtn.h"
#include "main/CommandWord.h"
#include "main/MainDress.h"
#include "main/MainUnit.h"
#include "titles/Global.h"
#include "titles/Settings.h"
#include "titles/users.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Menus.h"
#include "visual/MMBmpLst.h"
#include "win/ShellApi.h"

using maintest::MainFormFixture;

namespace {

// Copies the lines out, so a result can be compared as a whole and kept while the list itself
// changes later.
std::vector<std::string> PanelsLines(TStrings* L) {
  std::vector<std::string> R;
  for (int32_t I = 0; I < L->Count(); ++I) R.push_back(L->Strings(I));
  return R;
}

// Replaces the content instead of adding to it, so an empty Lines leaves an empty list. The table
// cases below rely on this when they reuse one form.
void PanelsFill(TStrings* L, std::initializer_list<const char*> Lines) {
  L->Clear();
  for (const char* S : Lines) L->Add(S);
}

// The window's users for one test: a first user with the given rights and password.
struct PanelsUsers {
  // Saved takes the global pointer before the constructor body redirects it. The destructor body
  // runs before Own is destroyed, so Users does not point at a dead object. The global stays
  // redirected exactly as long as this object is in scope.
  TUsers* Saved = Users;
  TUsers Own;
  PanelsUsers(int32_t Rights, const std::string& Password) {
    TUserRecord R;
    MakeUserRecord("dj", Password, Rights, R);
    Own.AddUser(R);
    Users = &Own;
  }
  ~PanelsUsers() { Users = Saved; }
};

}  // namespace

// Replaces the window's close action, close question and password dialog with counters and preset
// answers, so a test can drive these paths without a dialog and then check how often each was
// reached.
class PanelsForm : public MainFormFixture {
 protected:
  void SetUp() override {
    MainFormFixture::SetUp();
    // Without a form from the base fixture there is nothing to hook up, and the lines below would
    // go through a null pointer.
    if (!Form) return;
    // The settings are global, so they are reset here to keep one test's switches from deciding
    // the start of the next.
    AppSettings = TAppSettings();
    Form->CloseWindow = [this] { ++Closes; };
    Form->AskClose = [this](const std::string& Text) {
      Asked.push_back(Text);
      return Answer;
    };
    Form->PasswordDialog = [this] {
      ++PasswordRuns;
      return PasswordOK;
    };
  }
  // Closes, PasswordRuns and Asked accumulate until a test clears them; Answer and PasswordOK are
  // read at the time of the call, so a test may change them between clicks.
  int32_t Closes = 0, PasswordRuns = 0;
  bool Answer = true, PasswordOK = false;
  std::vector<std::string> Asked;
};

// Merging moves both lists into list 1, taking entries in turn and then the rest of the longer
// list. Splitting cannot go by position alone: in a0, b0, a1, a2 the entry a2 stands at position
// 3, an odd place, yet has to return to list 0. Equal lines make it harder, since three times x
// must still come back as two and one.
TEST_F(PanelsForm, UnequalListsComeBackAsTheyWere) {
  struct Case {
    const char* What;
    std::initializer_list<const char*> A, B, Merged;
  } Cases[] = {
      {"three with one", {"a0", "a1", "a2"}, {"b0"}, {"a0", "b0", "a1", "a2"}},
      {"one with three", {"a0"}, {"b0", "b1", "b2"}, {"a0", "b0", "b1", "b2"}},
      {"equal", {"a0", "a1"}, {"b0", "b1"}, {"a0", "b0", "a1", "b1"}},
      {"empty first", {}, {"b0", "b1"}, {"b0", "b1"}},
      {"same line twice", {"x", "x"}, {"x"}, {"x", "x", "x"}},
  };
  // All cases run on one form, so each one also depends on the previous case having ended with the
  // lists split.
  for (const Case& C : Cases) {
    PanelsFill(Form->GetListBox(0), C.A);
    PanelsFill(Form->GetListBox(1), C.B);
    // These copies are taken before the merge, because the merge empties list 0 and rewrites list
    // 1.
    const std::vector<std::string> A = PanelsLines(Form->GetListBox(0)), B = PanelsLines(Form->GetListBox(1));
    Form->Panels->SetWaitList(true);
    EXPECT_TRUE(AppSettings.ShowWaitList);
    EXPECT_EQ(Form->GetListBox(0)->Count(), 0) << C.What;
    EXPECT_EQ(PanelsLines(Form->GetListBox(1)), std::vector<std::string>(C.Merged.begin(), C.Merged.end())) << C.What;
    EXPECT_EQ(Form->ListsPane->DeckList(0), Form->GetListBox(1)) << "both decks take their titles from the one list";
    // A second merge has to leave the result alone, and the split after it must still return the
    // original lists, so repeating the call may not overwrite what is remembered about the
    // entries' origin.
    Form->Panels->SetWaitList(true);
    EXPECT_EQ(PanelsLines(Form->GetListBox(1)), std::vector<std::string>(C.Merged.begin(), C.Merged.end()))
        << C.What << ": again changes nothing";
    Form->Panels->SetWaitList(false);
    EXPECT_EQ(PanelsLines(Form->GetListBox(0)), A) << C.What;
    EXPECT_EQ(PanelsLines(Form->GetListBox(1)), B) << C.What;
  }
}

// New entries have no list to return to, so their place decides: counted from 0, even positions go
// to list 0 and odd ones to list 1. With a0 and b0 at 0 and 1, n2 goes to the first list and n3 to
// the second.
TEST_F(PanelsForm, EntriesAddedWhileMergedSplitByPosition) {
  PanelsFill(Form->GetListBox(0), {"a0"});
  PanelsFill(Form->GetListBox(1), {"b0"});
  Form->Panels->SetWaitList(true);
  TStrings* W = Form->GetListBox(1);
  W->Add("n2");  // position 2: deck 1's list
  W->Add("n3");  // position 3: deck 2's list
  W->Add("n4");  // position 4 but loaded in deck 2: goes to deck 2's list
  // Position 4 is even and would send n4 to list 0. Being the line loaded in the second deck
  // outweighs the position, so it lands behind n3 in list 1.
  Form->Services->Controler(1).FileLine = "n4";
  Form->Panels->SetWaitList(false);
  EXPECT_EQ(PanelsLines(Form->GetListBox(0)), (std::vector<std::string>{"a0", "n2"}));
  EXPECT_EQ(PanelsLines(Form->GetListBox(1)), (std::vector<std::string>{"b0", "n3", "n4"}));
}

// With one list there can be one order and one current position, so the first deck takes over the
// second deck's shuffle state, shown on its button through Tag2, and follows its list index.
TEST_F(PanelsForm, WaitListSharesShuffleAndIndex) {
  Form->Services->Controler(1).Shuffle = 1;
  Form->Panels->SetWaitList(true);
  EXPECT_EQ(Form->Services->Controler(0).Shuffle, 1);
  EXPECT_EQ(Form->Tag2(Form->Services->Controler(0).btnShuffle), 1);
  // The pointers are compared, not the index values: two separate indexes that happen to be equal
  // would not keep the decks in step once one of them moves.
  EXPECT_EQ(Form->Services->Controler(0).ListIndexRef, &Form->Services->Controler(1).ListIndex);
  Form->Panels->SetWaitList(false);
  EXPECT_EQ(Form->Services->Controler(0).Shuffle, 1) << "both decks keep shuffling";
  // After the split the first deck must point at its own index again, or moving through one list
  // would still move the other.
  EXPECT_EQ(Form->Services->Controler(0).ListIndexRef, &Form->Services->Controler(0).ListIndex);
}

namespace {

// The window at the large layout's scale, as the layout makes it on a wide screen.
void PanelsScale(TMainForm* Form, double Factor) {
  if (Factor == 1.0) return;
  Form->ScaleX = Form->ScaleY = Factor;
  Form->SetBounds(0, 0, ScaleValue(Form->Width(), Factor), ScaleValue(Form->Height(), Factor));
  Form->ScaleControls(Form);
  // ExplorerHeight is the normal height against which enlargement is measured. It is read again
  // after scaling, since with the old value an explorer that merely grew with the scale would
  // count as enlarged.
  Form->ExplorerHeight = dynamic_cast<TControl*>(Form->FindComponent("ExplorerPanel"))->Height();
}

// What the lower place shows, checked against the window's other parts: never nothing;
// the enlarged explorer reaches the lower place's bottom with its button row at its
// bottom and its lists and sliders above the row; the flags say what shows.
std::string PanelsLowerPlace(TMainForm* Form, const std::string& What) {
  auto Ctl = [&](const char* Name) { return dynamic_cast<TControl*>(Form->FindComponent(Name)); };
  TControl *E = Ctl("ExplorerPanel"), *Row = Ctl("ButtonClientPanel3"), *Lower = Ctl("LowerPanel");
  const bool Mixer = Ctl("MixerClientPanel")->Visible(), Ripper = Ctl("RipperPanel")->Visible();
  // There is no separate panel for the file view in the lower place; it is recognised by the
  // explorer being taller than its normal height.
  const bool Enlarged = E->Height() > Form->ExplorerHeight;
  EXPECT_TRUE(E->Visible()) << What;
  // Adding the three flags catches both faults at once: 0 means an empty place, 2 or more means
  // panels on top of each other.
  EXPECT_EQ(int(Mixer) + int(Ripper) + int(Enlarged), 1) << What << ": the lower place shows one thing";
  EXPECT_EQ(AppSettings.MixerVisible, Mixer) << What;
  EXPECT_EQ(AppSettings.RipperVisible, Ripper) << What;
  EXPECT_EQ(Form->CDPanel->Visible, Ripper) << What;
  EXPECT_EQ(AppSettings.ExplorerFullSize, Enlarged) << What;
  EXPECT_EQ(Ctl("imgResizeCorner")->Visible(), Enlarged) << What;
  EXPECT_EQ(Lower->Visible(), !Enlarged) << What;
  // The controls have different parents, so their edges are compared as places in the window and
  // not by their own Left and Top.
  const TRect Place = maintest::WindowPlace(E), RowPlace = maintest::WindowPlace(Row),
              LowerPlace = maintest::WindowPlace(Lower);
  EXPECT_LE(RowPlace.bottom, Place.bottom) << What;
  // Together with the check above this allows a gap of up to 2 pixels: with the explorer's bottom
  // at 500, the row may end at 498, 499 or 500.
  EXPECT_GE(RowPlace.bottom, Place.bottom - 2) << What << ": the button row at the explorer's bottom";
  if (Enlarged) {
    // LowerPanel is hidden in this state, but its bounds still mark how far down the explorer has
    // to reach.
    EXPECT_EQ(Place.bottom, LowerPlace.bottom) << What << ": the explorer fills the lower place";
  } else {
    EXPECT_LE(Place.bottom, LowerPlace.top) << What << ": the explorer ends where the lower place begins";
    // The explorer may stop up to 3 pixels short of the lower place but may not overlap it: with
    // the lower place starting at 400, a bottom from 397 to 400 passes.
    EXPECT_GE(Place.bottom, LowerPlace.top - 3) << What;
  }
  EXPECT_LE(LowerPlace.bottom, Form->ClientHeight()) << What;
  for (const char* Name :
       {"FileList", "GroupList", "ArchivList", "PlayLists", "SliderFileList", "SliderGroupList", "btnListScroll2"}) {
    const TRect R = maintest::WindowPlace(Ctl(Name));
    EXPECT_LE(R.bottom, RowPlace.top) << What << ": " << Name << " ends above the button row";
    EXPECT_GE(R.top, Place.top) << What << ": " << Name << " in the explorer";
  }
  // The last name is also the result when nothing shows, but the sum checked above has then
  // already failed the test.
  return Enlarged ? "files" : Mixer ? "mixer" : "ripper";
}

}  // namespace

// The explorer and the lower place at both layouts' scales: each switch both ways, each
// twice, with no empty lower place in between, and the lists, trees and sliders growing
// with the explorer and coming back to their places.
TEST_F(PanelsForm, TheExplorerFillsTheLowerPlaceThatShowsNoPanel) {
  for (const double Factor : {1.0, 1.28}) {
    SCOPED_TRACE(Factor);
    // Scaling multiplies the present sizes, so each factor needs a new window. The hooks set in
    // SetUp belong to the freed form and are not set again here; a step that closes the window or
    // asks for a password would have to install them first.
    Form->Free();
    Form = new TMainForm(nullptr);
    AppSettings = TAppSettings();
    PanelsScale(Form, Factor);
    ASSERT_TRUE(Form->TallWindow) << "the explorer stands above the lower place";
    auto* Files = Get<TControl>("FileList");
    // The starting place and height are taken after scaling and before any switch, as the
    // reference for all steps below.
    const TRect FilesAt = maintest::WindowPlace(Files);
    const int32_t Normal = Form->ExplorerHeight;
    Form->ShowStoredPanels();
    EXPECT_EQ(PanelsLowerPlace(Form, "nothing stored"), "files");

    // The steps run in order on one window, so each starts from what the previous one left;
    // inserting or moving a step changes what the later ones test. Switching the files off shows
    // the mixer, even directly after the ripper was replaced by the files, while switching the
    // mixer or ripper off shows the files.
    struct Step {
      const char* What;
      std::function<void()> Do;
      const char* Shows;
    } Steps[] = {
        {"mixer on", [&] { Form->Panels->ShowMixer(true); }, "mixer"},
        {"mixer off", [&] { Form->Panels->ShowMixer(false); }, "files"},
        {"files on", [&] { Form->Panels->ShowFiles(true); }, "files"},
        {"files off", [&] { Form->Panels->ShowFiles(false); }, "mixer"},
        {"files off again", [&] { Form->Panels->ShowFiles(false); }, "mixer"},
        {"ripper on", [&] { Form->Panels->ShowRipper(true); }, "ripper"},
        {"files on over the ripper", [&] { Form->Panels->ShowFiles(true); }, "files"},
        {"ripper from the files", [&] { Form->Panels->ShowRipper(true); }, "ripper"},
        {"ripper off", [&] { Form->Panels->ShowRipper(false); }, "files"},
        {"mixer from the files", [&] { Form->Panels->ShowMixer(true); }, "mixer"},
        {"mixer's files switch", [&] { Form->Panels->btnFilesClick(Get<TObject>("btnFiles3")); }, "files"},
        {"files switch back", [&] { Form->Panels->btnFilesClick(Get<TObject>("btnFiles")); }, "mixer"},
        {"the mixer's switch keeps it", [&] { Form->Panels->btnMixerClick(nullptr); }, "mixer"},
        {"Alt+G",
         [&] {
           // Key down and key up are sent as a pair, so the shortcut is complete before the next
           // step. The mixer is showing at this point, so the result has to be the files.
           Form->Desk->Commands->Execute((MakeCommand(CommandDown, 18, 'G')));
           Form->Desk->Commands->Execute((MakeCommand(CommandUp, 18, 'G')));
         },
         "files"},
        {"ripper switch", [&] { Form->Panels->btnRipperClick(nullptr); }, "ripper"},
        {"ripper's files switch", [&] { Form->Panels->btnFilesClick(Get<TObject>("btnFiles2")); }, "files"},
    };
    for (const Step& S : Steps) {
      S.Do();
      EXPECT_EQ(PanelsLowerPlace(Form, S.What), S.Shows) << S.What;
      auto* E = Get<TControl>("ExplorerPanel");
      if (std::string(S.Shows) != "files") {
        EXPECT_EQ(E->Height(), Normal) << S.What;
        EXPECT_EQ(maintest::WindowPlace(Files).bottom, FilesAt.bottom) << S.What << ": the file list back in its place";
      } else {
        // The list's bottom edge must move by exactly the explorer's growth: if the explorer goes
        // from 300 to 500, the list ends 200 lower. As its top is checked to stay put, all of the
        // growth goes into its height.
        EXPECT_EQ(maintest::WindowPlace(Files).bottom - FilesAt.bottom, E->Height() - Normal)
            << S.What << ": the file list grows with the explorer";
      }
      EXPECT_EQ(maintest::WindowPlace(Files).top, FilesAt.top) << S.What;
    }
    // Without the mixer's right the files switch brings the ripper back.
    {
      // This user has the right to close but not the one for the mixer. The last step left the
      // files showing, so the refused ShowMixer must change nothing, and switching the files off
      // then has to choose the ripper. The inner block restores the users before the next factor.
      PanelsUsers U(urMayClose, "");
      Form->Panels->ShowMixer(true);
      EXPECT_EQ(PanelsLowerPlace(Form, "mixer without its right"), "files");
      Form->Panels->ShowFiles(false);
      EXPECT_EQ(PanelsLowerPlace(Form, "files off without the mixer's right"), "ripper");
    }
  }
}

// The stored panels go through their switches at start: the lower place shows the mixer,
// the CD panel or the enlarged explorer, the flags the display feed reads say what is
// shown, and what the flags keep comes back at the next start.
TEST_F(PanelsForm, TheStoredPanelsDecideWhatTheLowerPlaceShows) {
  // The flags can contradict each other, and the table fixes the order: the ripper wins over the
  // mixer, either of them wins over the files, and with none set the files show. Mixer and ripper
  // both true therefore gives "ripper".
  struct Case {
    bool Mixer, Ripper, Files, Dynamics, Recorder, Clock;
    const char* Shows;
  } Cases[] = {
      {false, false, false, false, false, false, "files"}, {true, false, false, false, false, false, "mixer"},
      {false, true, false, false, true, true, "ripper"},   {true, false, false, true, true, false, "mixer"},
      {true, true, false, false, false, true, "ripper"},   {false, false, true, true, false, false, "files"},
      {true, false, true, false, false, false, "mixer"},   {false, true, true, false, false, false, "ripper"},
  };
  auto Visible = [&](const char* Name) { return Get<TControl>(Name)->Visible(); };
  for (const Case& C : Cases) {
    const std::string What = "mixer " + std::to_string(C.Mixer) + ", ripper " + std::to_string(C.Ripper) + ", files " +
                             std::to_string(C.Files) + ", dynamics " + std::to_string(C.Dynamics) + ", recorder " +
                             std::to_string(C.Recorder);
    // The second pass checks that the flags written by the first start lead to the same picture
    // again, also where the stored combination was contradictory.
    for (const char* Start : {"first start", "next start"}) {
      // From the second case on, the first start runs on the window the previous case left behind,
      // so ShowStoredPanels has to hide panels as well as show them.
      if (std::string(Start) == "first start") {
        AppSettings.MixerVisible = C.Mixer;
        AppSettings.RipperVisible = C.Ripper;
        AppSettings.ExplorerFullSize = C.Files;
        AppSettings.DynamicsVisible = C.Dynamics;
        AppSettings.RecorderVisible = C.Recorder;
        AppSettings.ClockVisible = C.Clock;
      } else {
        // The settings as the last run left them, on a new window.
        const TAppSettings Kept = AppSettings;
        Form->Free();
        Form = new TMainForm(nullptr);
        AppSettings = Kept;
      }
      Form->ShowStoredPanels();
      EXPECT_EQ(PanelsLowerPlace(Form, What + ", " + Start), C.Shows) << What << ", " << Start;
      EXPECT_EQ(Form->Panels->MixerVisible(), std::string(C.Shows) == "mixer") << What << ": the feed's flag";
      // Each of these pairs shares one place, so exactly one of the two is visible. Visible is the
      // control's own flag and does not depend on its parents: MixerPanel counts as visible here
      // even when the lower place shows the files.
      EXPECT_EQ(Visible("DynamicsPanel"), C.Dynamics) << What;
      EXPECT_EQ(Visible("MixerPanel"), !C.Dynamics) << What;
      EXPECT_EQ(Visible("RecordPanel"), C.Recorder) << What;
      EXPECT_EQ(Visible("EQPanel"), !C.Recorder) << What;
      EXPECT_EQ(Visible("Clock"), C.Clock) << What;
      EXPECT_EQ(Visible("FadeTimes"), !C.Clock) << What;
    }
  }
  // With nothing in the lower place, Alt+M brings the mixer and Alt+R the CD panel.
  AppSettings.MixerVisible = AppSettings.RipperVisible = false;
  Form->ShowStoredPanels();
  ASSERT_EQ(PanelsLowerPlace(Form, "nothing stored"), "files");
  // Sends the same down and up pair as a pressed shortcut, so the switches are reached through the
  // command handling and not by calling the panel methods.
  auto Alt = [&](uint32_t Key) {
    Form->Desk->Commands->Execute((MakeCommand(CommandDown, 18, Key)));
    Form->Desk->Commands->Execute((MakeCommand(CommandUp, 18, Key)));
  };
  Alt('M');
  EXPECT_TRUE(Visible("MixerClientPanel"));
  EXPECT_TRUE(Form->Panels->MixerVisible());
  Alt('R');
  EXPECT_TRUE(Visible("RipperPanel"));
  EXPECT_FALSE(Visible("MixerClientPanel"));
  EXPECT_FALSE(Form->Panels->MixerVisible());
  // A stored wait list lays the window out for it without merging the stored lists.
  PanelsFill(Form->GetListBox(0), {"a0"});
  PanelsFill(Form->GetListBox(1), {"b0", "b1"});
  AppSettings.ShowWaitList = true;
  Form->ShowStoredPanels();
  EXPECT_FALSE(Visible("PlayList1"));
  EXPECT_TRUE(Get<TControl>("btnFadeMode1")->Visible());
  // A merge through SetWaitList would have made this a0, b0, b1. Stored lists must be left as they
  // are at start, although the first deck already follows the second deck's index.
  EXPECT_EQ(PanelsLines(Form->GetListBox(1)), (std::vector<std::string>{"b0", "b1"}));
  EXPECT_EQ(Form->Services->Controler(0).ListIndexRef, &Form->Services->Controler(1).ListIndex);
  AppSettings.ShowWaitList = false;
  Form->ShowStoredPanels();
  EXPECT_TRUE(Visible("PlayList1"));
  // Going back through ShowStoredPanels does not split anything either, so a0 is still in the
  // first list.
  EXPECT_EQ(PanelsLines(Form->GetListBox(0)), std::vector<std::string>{"a0"});
}

// The gain control's sound is tried in autofade_sound_peer_test.cpp.
TEST_F(PanelsForm, GainControlSwitchAndLamp) {
  // The panel's switch and its lamp turn it on and off.
  auto* Lamp = Get<TMMBitmapListImage>("imgAGCEnabled");
  // The lamp stands between two clicks of the button, so each control has to work from the state
  // the other one left. The expected value is derived from the state before each click, so the
  // setting's default does not matter.
  for (const char* Name : {"btnAGCEnable", "imgAGCEnabled", "btnAGCEnable"}) {
    const bool Was = AppSettings.DynamicsEnabled;
    auto* C = Get<TControl>(Name);
    // Calling an empty handler would end the run with an exception instead of a failure that names
    // the control.
    ASSERT_TRUE(C->OnClick) << Name;
    C->OnClick(C);
    EXPECT_EQ(AppSettings.DynamicsEnabled, !Was) << Name;
    EXPECT_EQ(Lamp->GlyphIndex(), Was ? 0 : 1) << Name;
  }
}

// An enabled button's glyph is twice its Tag2 state plus one while pressed: state 1 pressed gives
// 2 + 1 = 3. A disabled button uses glyph 4 if it has five; with four there is no such picture and
// it keeps the one for its state, here 2.
TEST_F(PanelsForm, SwitchButtonGlyphs) {
  auto* B = Get<TMMBitmapButton>("btnMutePlayer1");
  struct Case {
    bool Enabled;
    int32_t Glyphs, Tag2;
    bool Pressed;
    int32_t Expected;
  } Cases[] = {{true, 4, 0, false, 0}, {true, 4, 0, true, 1},   {true, 4, 1, false, 2},
               {true, 4, 1, true, 3},  {false, 5, 1, false, 4}, {false, 4, 1, false, 2}};
  for (const Case& C : Cases) {
    B->SetNumGlyphs(C.Glyphs);
    B->SetEnabled(C.Enabled);
    Form->SetTag2(B, C.Tag2);
    // No case expects -1, so a call that leaves the result unset fails.
    int32_t Glyph = -1;
    Form->SwitchButtonGetGlyphIndex(B, C.Pressed, Glyph);
    EXPECT_EQ(Glyph, C.Expected) << C.Enabled << " " << C.Glyphs << " " << C.Tag2 << " " << C.Pressed;
  }
  Form->SetTag2(B, 0);
  Form->ToggleState(B);
  EXPECT_EQ(Form->Tag2(B), 1);
  Form->ToggleState(B);
  EXPECT_EQ(Form->Tag2(B), 0);
}

// Follows one menu through collapsing, expanding and preparing again. The items differ in their
// tags; the plain one must stay in view throughout, and the expand item shows only while something
// is collapsed.
TEST_F(PanelsForm, CollapsibleMenuItems) {
  auto* Menu = new TPopupMenu(Form);
  auto Item = [&](const char* Caption, int32_t Tag) {
    // The form owns the menu and its items, so nothing is deleted in this test.
    auto* I = new TMenuItem(Form);
    I->SetCaption(Caption);
    I->SetTag(Tag);
    Menu->Items()->Add(I);
    return I;
  };
  TMenuItem* Plain = Item("Plain", 0);
  TMenuItem* Optional = Item("Optional", 196608);
  TMenuItem* Expand = Item("XYZ", 262144);
  AppSettings.HiddenMenus = true;
  Form->Menus->PreparePopup(Menu);
  EXPECT_TRUE(MenuItemCollapsed(Optional));
  EXPECT_FALSE(MenuItemCollapsed(Plain));
  EXPECT_TRUE(Expand->Visible());
  Form->Menus->ExpandPopup(Menu, false);
  EXPECT_FALSE(MenuItemCollapsed(Optional));
  EXPECT_FALSE(Expand->Visible());
  // While the menu's handler runs again from the expansion, it does not collapse it.
  Form->Menus->PopupReentry = true;
  // HiddenMenus is still on, so without the reentry flag this call would collapse the items the
  // user has just expanded.
  Form->Menus->PreparePopup(Menu);
  EXPECT_FALSE(MenuItemCollapsed(Optional));
  Form->Menus->PopupReentry = false;
  AppSettings.HiddenMenus = false;
  Form->Menus->PreparePopup(Menu);
  EXPECT_FALSE(MenuItemCollapsed(Optional));
  EXPECT_FALSE(Expand->Visible()) << "no expand item without hidden menus";
}

// The table covers the ways out of the window. Before start-up has finished it closes at once. A
// user with the right is asked a question; one without it must give the password, and if the
// password is empty the window closes without either.
TEST_F(PanelsForm, CloseButtonPaths) {
  struct Case {
    const char* What;
    bool Started;
    int32_t Rights;
    const char* Password;
    bool Answer, PasswordOK;
    int32_t Closes, Asks, PasswordRuns;
  } Cases[] = {
      {"before start-up", false, 0, "secret", false, false, 1, 0, 0},
      {"right, answered yes", true, urMayClose, "", true, false, 1, 1, 0},
      {"right, answered no", true, urMayClose, "", false, false, 0, 1, 0},
      {"no right, no password", true, 0, "", false, false, 1, 0, 0},
      {"no right, password refused", true, 0, "secret", false, false, 0, 0, 1},
      {"no right, password given", true, 0, "secret", false, true, 1, 0, 1},
  };
  for (const Case& C : Cases) {
    PanelsUsers U(C.Rights, C.Password);
    // The form and the counters are shared by all cases, so they start from zero here; otherwise
    // the expected numbers would add up from row to row.
    Closes = PasswordRuns = 0;
    Asked.clear();
    Answer = C.Answer;
    PasswordOK = C.PasswordOK;
    Form->Slow->StartupDone = C.Started;
    // Set in advance, so that a refused close can be seen to clear it and an accepted one to keep
    // it.
    Form->ShutDownWindows = true;
    Form->Menus->menExitClick(nullptr);
    EXPECT_EQ(Closes, C.Closes) << C.What;
    EXPECT_EQ(int32_t(Asked.size()), C.Asks) << C.What;
    EXPECT_EQ(PasswordRuns, C.PasswordRuns) << C.What;
    EXPECT_EQ(Form->ShutDownWindows, C.Closes == 1) << C.What << ": a refused close drops the shut-down";
    if (!Asked.empty()) {
      EXPECT_EQ(Asked[0], "This will close Korvana, do you wish to continue ?");
    }
  }
  // A close inside a close is refused.
  PanelsUsers U(urMayClose, "");
  Form->Slow->StartupDone = true;
  Closes = 0;
  // The question's answer itself presses the close button again. That inner click must return
  // without asking, since asking would call this function again without end. The outer close then
  // goes on, which gives one close in total.
  Form->AskClose = [this](const std::string&) {
    Form->btnCloseClick(nullptr);
    return true;
  };
  Form->btnCloseClick(nullptr);
  EXPECT_EQ(Closes, 1);
  // Shutdown asks for the machine's shut-down, which the window's end records.
  Form->ShutDownWindows = false;
  Form->Menus->menShutDownClick(nullptr);
  EXPECT_TRUE(Form->ShutDownWindows);
}

TEST_F(PanelsForm, SystemToolsAndWebSiteStartNothing) {
  // The request list may already hold entries, so the test looks at what is added behind this
  // count. The size is asserted before indexing, as a short list would be read past its end.
  const size_t Before = WinExecRequests().size();
  Form->Menus->menControlPanelClick(nullptr);
  Form->Menus->menTaskManagerClick(nullptr);
  std::vector<std::string> R = WinExecRequests();
  ASSERT_EQ(R.size(), Before + 2);
  EXPECT_EQ(R[Before], "CONTROL.EXE");
  EXPECT_EQ(R[Before + 1], "TASKMAN.EXE");

  const std::string Record = ::testing::TempDir() + "panels_shell.txt";
  // A record left from an earlier run could satisfy the check below, so it is removed before the
  // click.
  std::remove(Record.c_str());
  setenv("MM_SHELL_RECORD", Record.c_str(), 1);
  Form->Panels->btnWEBClick(nullptr);
  unsetenv("MM_SHELL_RECORD");
  std::ifstream In(Record);
  std::string Line;
  std::getline(In, Line);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. If
  // no record was written, Line stays empty and the check fails.
  EXPECT_EQ(Line.rfind("open\thttps://", 0), 0u) << Line;
}

// Every panel switch on the window, clicked with the mouse on its place: the panel it
// leads to shows, the one it leaves hides, and the switch that leads back (the same one
// where it stays in view) restores them.
TEST_F(PanelsForm, TheSwitchButtonsChangeTheirPanelsBothWays) {
  Form->Show();
  auto Shown = [&](const char* Name) { return Get<TControl>(Name)->Visible(); };
  // Turns the button's centre into window coordinates by adding the offset of each parent up to
  // the form: a button 20 wide at 30 in a panel at 100 is clicked at 10 + 30 + 100 = 140. A hidden
  // parent on the way fails the check, since a user could not reach the button. The asserts leave
  // this lambda only; the test itself goes on.
  auto Click = [&](const char* Name) {
    auto* B = Get<TMMBitmapButton>(Name);
    ASSERT_TRUE(B->OnClick) << Name << " has no handler";
    int32_t X = B->Width() / 2, Y = B->Height() / 2;
    for (TControl* C = B; C && C != Form; C = C->Parent()) {
      ASSERT_TRUE(C->Visible()) << Name << " is out of view: " << C->Name();
      X += C->Left();
      Y += C->Top();
    }
    vcltest::Input(Form->Handle(), mmpresent::TEventKind::MouseDown, X, Y, mmpresent::pmLeft);
    vcltest::Input(Form->Handle(), mmpresent::TEventKind::MouseUp, X, Y);
  };
  auto Ripper = [&] { Form->Panels->ShowRipper(true); };
  auto Mixer = [&] { Form->Panels->ShowMixer(true); };
  auto Files = [&] { Form->Panels->ShowFiles(true); };
  // The lower place: the switch leads from one panel to another, and a second switch
  // leads back (a shown mixer or ripper stays when its own switch is clicked again).
  struct Lower {
    const char* Button;
    std::function<void()> From;
    const char *Shows, *Back, *BackShows;
  } Lowers[] = {
      {"btnMixer", Ripper, "mixer", "btnRipper", "ripper"},   {"btnMixer", Files, "mixer", "btnFiles", "files"},
      {"btnFiles", Ripper, "files", "btnFiles", "mixer"},     {"btnFiles", Mixer, "files", "btnMixer", "mixer"},
      {"btnMixer2", Ripper, "mixer", "btnRipper3", "ripper"}, {"btnFiles3", Mixer, "files", "btnMixer", "mixer"},
      {"btnRipper", Mixer, "ripper", "btnMixer", "mixer"},    {"btnRipper", Files, "ripper", "btnFiles", "files"},
      {"btnRipper3", Mixer, "ripper", "btnMixer2", "mixer"},  {"btnRipper2", Ripper, "ripper", "btnFiles2", "files"},
      {"btnFiles2", Ripper, "files", "btnRipper", "ripper"},
  };
  for (const Lower& C : Lowers) {
    SCOPED_TRACE(C.Button);
    // The start is set by a direct call, so a row does not depend on where the previous one ended.
    C.From();
    Click(C.Button);
    EXPECT_EQ(PanelsLowerPlace(Form, C.Button), C.Shows);
    Click(C.Back);
    EXPECT_EQ(PanelsLowerPlace(Form, C.Back), C.BackShows) << "back by " << C.Back;
  }
  // The mixer's own places.
  struct Case {
    const char* Button;
    std::function<void()> From;
    const char *Shows, *Hides;
    const char *Back, *BackShows, *BackHides;
  } Cases[] = {
      {"btnSwitchToRecord", [&] { Mixer(), Form->Panels->ShowRecorder(false); }, "RecordPanel", "EQPanel",
       "btnSwitchToEQ", "EQPanel", "RecordPanel"},
      {"btnSwitchToEQ", [&] { Mixer(), Form->Panels->ShowRecorder(true); }, "EQPanel", "RecordPanel",
       "btnSwitchToRecord", "RecordPanel", "EQPanel"},
      {"btnEnableDynamics", Mixer, "DynamicsPanel", "MixerPanel", "btnDynamicsMixer", "MixerPanel", "DynamicsPanel"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Button);
    C.From();
    Click(C.Button);
    EXPECT_TRUE(Shown(C.Shows));
    EXPECT_FALSE(Shown(C.Hides));
    Click(C.Back);
    EXPECT_TRUE(Shown(C.BackShows)) << "back by " << C.Back;
    EXPECT_FALSE(Shown(C.BackHides)) << "back by " << C.Back;
  }

  // The switches with a state follow it: the archive tree and the gain control.
  for (int32_t Round = 0; Round < 2; ++Round) {
    const bool Groups = !AppSettings.GroupsVisible, Gain = !AppSettings.DynamicsEnabled;
    Click("btnGroups");
    EXPECT_EQ(AppSettings.GroupsVisible, Groups);
    EXPECT_EQ(Form->Tag2(Get<TComponent>("btnGroups")), Groups ? 1 : 0);
    auto* Gain_ = Get<TControl>("btnAGCEnable");
    // The handler is called directly, so this button does not have to be in view. Its effect is
    // read from the setting and from the state of a different button, btnEnableDynamics, which has
    // to follow it.
    Gain_->OnClick(Gain_);
    EXPECT_EQ(AppSettings.DynamicsEnabled, Gain);
    EXPECT_EQ(Form->Tag2(Get<TComponent>("btnEnableDynamics")), Gain ? 1 : 0);
  }

  // Each switch says where it leads.
  ApplyMainTexts(Form);
  const struct {
    const char *Name, *Hint;
  } Hints[] = {{"btnGroups", "Show Group Explorer"},
               {"btnMixer2", "Show Mixer"},
               {"btnRipper3", "Show CD-Player/Ripper"},
               {"btnAbout2", "Show Info"},
               {"btnFiles3", "Show File Explorer"},
               {"btnDynamicsMixer", "Show File Explorer"},
               {"btnWEB", "Korvana Web Site"},
               {"btnSwitchToEQ", "Show Equalizer"},
               {"btnSwitchToRecord", "Show Wave Recorder"},
               {"btnEnableDynamics", "Automatic Gain Control"}};
  for (const auto& H : Hints) EXPECT_EQ(Get<TControl>(H.Name)->Hint(), H.Hint) << H.Name;

  // Info and the web site from each of their buttons.
  Ripper();
  int32_t Abouts = 0;
  // The counter takes the place of the info box, so the three clicks do not have to deal with an
  // open window.
  Form->Editors->ShowAboutBox = [&] { ++Abouts; };
  for (const char* Name : {"btnAbout1", "btnAbout2"}) Click(Name);
  // btnAbout3 is clicked with the mixer showing, the other two with the ripper, because Click
  // fails on a button whose panel is hidden.
  Mixer();
  Click("btnAbout3");
  EXPECT_EQ(Abouts, 3);
  Ripper();
  const std::string Record = ::testing::TempDir() + "panels_web.txt";
  for (const char* Name : {"btnWEB", "btnWEB2"}) {
    // Removed in each round, so the second button cannot pass on the line the first one wrote.
    std::remove(Record.c_str());
    setenv("MM_SHELL_RECORD", Record.c_str(), 1);
    Click(Name);
    unsetenv("MM_SHELL_RECORD");
    std::ifstream In(Record);
    std::string Line;
    std::getline(In, Line);
    EXPECT_EQ(Line.rfind("open\thttps://", 0), 0u) << Name;
  }
}
