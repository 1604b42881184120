// The main window's dressing: the text table in a language, the layout's scaling, its
// place on the screen, the tall window and the column sets.
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "MainTestSupport.h"
#include "controls/MMGroups.h"
#include "main/MainDress.h"
#include "main/MainListsPane.h"
#include "titles/Archive.h"
#include "titles/Columns.h"
#include "titles/Global.h"
#include "titles/Localize.h"
#include "titles/Settings.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Menus.h"
#include "win/Library.h"

using maintest::MainFormFixture;

// The factor 1.28 is 1024 / 800, the ratio of the two layout widths. Fractions go up, not to the
// nearest whole number: 3 x 1.28 = 3.84 gives 4, and 1 x 1.28 = 1.28 gives 2. Products that are
// already whole, such as 600 x 1.28 = 768, must come out unchanged.
TEST(DressingScale, ScaleValueRounds) {
  struct Case {
    int32_t Value;
    double Factor;
    int32_t Expected;
  } Cases[] = {{100, 1.28, 128}, {3, 1.28, 4}, {0, 1.28, 0}, {800, 1.28, 1024},
               {600, 1.28, 768}, {6, 1.0, 6},  {1, 1.28, 2}};
  for (const Case& C : Cases) EXPECT_EQ(ScaleValue(C.Value, C.Factor), C.Expected) << C.Value << " x " << C.Factor;
}

// L and T are output parameters that each call overwrites. Plain centring gives (1280 - 800) / 2 =
// 240 and (1024 - 600) / 2 = 212; the calls after the first pin the places where the result
// departs from that sum.
TEST(DressingScreen, CentreTallWindowAndStoredPlace) {
  int32_t L = 0, T = 0;
  CenterRect(1280, 1024, 800, 600, L, T);
  EXPECT_EQ(L, 240);
  EXPECT_EQ(T, 212);
  CenterRect(800, 600, 800, 600, L, T);
  EXPECT_EQ(T, 2) << "a 600-pixel screen puts the window at top 2";
  // Centring alone would give -80 and -60 here. The left edge is held at 0 and the top at 2, so
  // the title bar stays on a screen smaller than the window.
  CenterRect(640, 480, 800, 600, L, T);
  EXPECT_EQ(L, 0);
  EXPECT_EQ(T, 2);
  // The sum is (700 - 768) / 2 = -34, which is held at 0 and not at 2 as in the calls above.
  CenterRect(1024, 700, 1024, 768, L, T);
  EXPECT_EQ(T, 0) << "never above the screen";

  // The same 768-pixel height fits without Has1024 and fails with it, so the needed height depends
  // on that flag. With Change set, even 1200 pixels are refused.
  struct Tall {
    bool Change;
    int32_t Height;
    bool Has1024, Expected;
  } TallCases[] = {{false, 1024, true, true},
                   {false, 768, true, false},
                   {false, 768, false, true},
                   {false, 600, false, false},
                   {true, 1200, false, false}};
  for (const Tall& C : TallCases)
    EXPECT_EQ(TallWindowFits(C.Change, C.Height, C.Has1024), C.Expected)
        << C.Height << (C.Change ? " ChangeScreen" : "") << (C.Has1024 ? " with 1024" : "");

  // The window is 800 wide on a 1280 x 1024 screen. Left -700 still leaves 100 pixels to grab,
  // while -900 ends 100 pixels short of the screen. Top is stricter: -5 already fails, and so does
  // 1020, where only 4 rows would show.
  struct Place {
    const char* What;
    int32_t Left, Top;
    bool Expected;
  } Places[] = {{"unset", -1000, -1000, false},
                {"on screen", 100, 50, true},
                {"title above the screen", 100, -5, false},
                {"below the screen", 100, 1020, false},
                {"far right", 5000, 10, false},
                {"mostly left but reachable", -700, 10, true},
                {"far left", -900, 10, false}};
  for (const Place& P : Places) EXPECT_EQ(StoredPlaceUsable(P.Left, P.Top, 800, 1280, 1024), P.Expected) << P.What;
}

namespace {

// A bare form holding a component of every name of the text table: menu items for the
// "men" names, panels for the rest.
struct TextForm {
  TForm* Form = new TForm(nullptr);
  // In the stored pattern the place of the id's text is marked by the character \x01, which the
  // test swaps for the language's own prefix.
  std::vector<std::pair<std::string, std::string>> Expected;  // name, text with {} for the id's text
  // Splits each row's blank-separated names and strips their decorations, so that the component
  // gets the bare name and the pattern keeps the rest. An entry "+abc..." under id 7 would give
  // component abc, expected to show "+", the text of id 7 and then "...".
  TextForm() {
    for (const TMainTextRow& Row : MainTextTable()) {
      std::string Names = Row.Names;
      size_t P = 0;
      while (P < Names.size()) {
        size_t E = Names.find(' ', P);
        if (E == std::string::npos) E = Names.size();
        std::string N = Names.substr(P, E - P);
        // Steps over the blank. After the last name this passes the end of the string, which ends
        // the loop.
        P = E + 1;
        std::string Prefix, Suffix;
        if (N[0] == '+' || N[0] == '-') {
          Prefix = N.substr(0, 1);
          N.erase(0, 1);
        }
        // The length test keeps an entry made of dots alone from being cut down to an empty name.
        if (N.size() > 3 && N.substr(N.size() - 3) == "...") {
          Suffix = "...";
          N.resize(N.size() - 3);
        }
        // The names of this row share one text and differ by their last character, which is
        // appended: imgCuePt24 expects "Cue Point 4" and imgCuePt11 "Cue Point 1".
        if (Row.Id == 3124) Suffix = std::string(" ") + N.back();
        // A name listed more than once gets a single component, yet each mention adds an
        // expectation, because the count is later compared with what ApplyMainTexts returns.
        if (!Form->FindComponent(N)) {
          TComponent* C = N.rfind("men", 0) == 0 ? static_cast<TComponent*>(new TMenuItem(Form))
                                                 : static_cast<TComponent*>(new TPanel(Form));
          C->SetName(N);
        }
        Expected.push_back({N, Prefix + "\x01" + std::to_string(Row.Id) + Suffix});
      }
    }
  }
  // The form owns the components created with it as owner, so freeing it releases them too.
  ~TextForm() { Form->Free(); }
  // Menu items show their text as the caption, other controls as the hint. Name must be one of the
  // table's, since components exist for those only.
  std::string TextOf(const std::string& Name) {
    TComponent* C = Form->FindComponent(Name);
    if (auto* M = dynamic_cast<TMenuItem*>(C)) return M->Caption();
    return dynamic_cast<TControl*>(C)->Hint();
  }
};

// Puts a language library in force through the global LanguageLibrary and unloads it at the end of
// the scope, also when a failed ASSERT leaves the test early. Afterwards the global is null, not
// the earlier handle, so the program's own texts apply again. A failed load leaves a null handle,
// which is not freed.
struct LanguageScope {
  explicit LanguageScope(HMODULE Library) { LanguageLibrary = Library; }
  ~LanguageScope() {
    if (LanguageLibrary) FreeLibrary(LanguageLibrary);
    LanguageLibrary = nullptr;
  }
};

}  // namespace

TEST(DressingTexts, EveryRowInALanguageAndComposed) {
  if (!vcltest::StartPresentationOnce("headless")) GTEST_SKIP() << "the headless presentation is not in force";
  TextForm F;
  // Pins the table's size, so adding or removing a row means changing this number as well.
  ASSERT_EQ(MainTextTable().size(), 185u);
  {
    LanguageScope Lang(LoadLanguageLibrary(std::string(MM_TEST_MAINLANG)));
    ASSERT_NE(LanguageLibrary, nullptr) << MM_TEST_MAINLANG;
    const int32_t Applied = ApplyMainTexts(F.Form);
    EXPECT_EQ(size_t(Applied), F.Expected.size());
    for (const auto& [Name, Pattern] : F.Expected) {
      std::string Want = Pattern;
      // The test library's text for an id is "L" followed by the number, so id 3000 reads "L3000"
      // and any decoration stays around it.
      Want.replace(Want.find('\x01'), 1, "L");
      EXPECT_EQ(F.TextOf(Name), Want) << Name;
    }
  }
  // The program's own texts, with the composed rows.
  ApplyMainTexts(F.Form);
  struct Case {
    const char *Name, *Text;
  } Cases[] = {{"btnPlay2", "Play-Pause"},
               {"btnSeekBackward3", "Seek Reverse\nSeek Step Reverse"},
               {"btnPitchTo1", "Match BPM to B\nFadeout"},
               {"menEQ3DB", "+3 dB"},
               {"menEQmin12DB", "-12 dB"},
               {"menEQReset", "Reset"},
               {"menListPrint", "Print..."},
               {"menGroupsPrint", "Print"},
               {"imgCuePt24", "Cue Point 4"},
               {"imgCuePt11", "Cue Point 1"},
               {"btnWEB2", "Korvana Web Site"},
               {"menExit", "E&xit"},
               {"btnMonitorPlayer11", "Monitor Player A"}};
  for (const Case& C : Cases) EXPECT_EQ(F.TextOf(C.Name), C.Text) << C.Name;
}

class DressingForm : public MainFormFixture {};

// Another language chosen renames the trees' built-in folders with the window's texts; the
// texts loaded again without the group names leave the folders as they are.
TEST_F(DressingForm, AnotherLanguageRenamesTheTreesBuiltInFolders) {
  // DataPath is global, so it is kept here and put back at the end for the tests that follow.
  const std::string KeptData = DataPath;
  // XDG_DATA_HOME must be set, because a path cannot be built from a null pointer.
  const std::filesystem::path Data = std::filesystem::path(getenv("XDG_DATA_HOME")) / "dressing-data";
  std::filesystem::create_directories(Data);
  DataPath = Data.string() + "/";
  // The names the trees use, as the program's start puts them.
  for (int32_t G = 0; G < sgCount; ++G)
    if (UsedGroupNames[G].empty()) UsedGroupNames[G] = BuiltInGroupNames[G];
  Form->ListsPane->ReadArchive();
  // Reads the tree anew on each call, so it sees renames. An empty tree gives an empty string,
  // which fails the comparison instead of reaching for an item that is not there.
  auto Folder = [&] {
    TOutlineModel& Tree = Form->ListsPane->Archive().GroupTree();
    return Tree.ItemCount() > 0 ? Tree.Items(1)->Text() : std::string();
  };
  ASSERT_EQ(Folder(), "DEFAULT");
  {
    LanguageScope Lang(LoadLanguageLibrary(std::string(MM_TEST_MAINLANG)));
    ASSERT_NE(LanguageLibrary, nullptr);
    Form->LoadLanguageTexts(true);
    EXPECT_EQ(Folder(), "L1100");
    EXPECT_EQ(Get<TControl>("btnPlay1")->Hint(), "L3000");
  }
  // The library is unloaded by now, so the hint returns to the built-in text while the folder
  // keeps its name from the language. Only the call with true below brings the folder back.
  Form->LoadLanguageTexts(false);
  EXPECT_EQ(Folder(), "L1100") << "renamed without the group names";
  EXPECT_EQ(Get<TControl>("btnPlay1")->Hint(), "Play-Pause");
  Form->LoadLanguageTexts(true);
  EXPECT_EQ(Folder(), "DEFAULT");
  DataPath = KeptData;
}

// The language in force when the program starts dresses the window as it is first shown.
TEST_F(DressingForm, TheWindowShowsTheLanguageInForceAtStart) {
  // The fixture's form was created before the library was in force, so a new one is built after
  // loading it to imitate a start in that language.
  Form->Free();
  LanguageScope Lang(LoadLanguageLibrary(std::string(MM_TEST_MAINLANG)));
  ASSERT_NE(LanguageLibrary, nullptr);
  Form = new TMainForm(nullptr);
  ASSERT_TRUE(Form->FormCreate());
  EXPECT_NE(Get<TControl>("btnPlay1")->Hint(), "L3000") << "not before it is shown";
  Form->Show();
  vcltest::Pump();
  EXPECT_EQ(Get<TControl>("btnPlay1")->Hint(), "L3000");
  EXPECT_EQ(Get<TControl>("btnCue1")->Hint(), "L3001");
  // Lang unloads the library when the test body ends, while the form still exists; the window is
  // hidden and its slow timer stopped before that.
  Form->Hide();
  Form->Slow->Timer()->SetEnabled(false);
}

TEST_F(DressingForm, ColumnSetsOfBothLayouts) {
  // Column counts from 0, as File2's index 7 of 8 shows, and Id is a character code. Some sets
  // have a name of their own per layout (Play1 and Play2), others keep the name but change their
  // columns: Play3 has 7 at 800 and 8 at 1024.
  struct Case {
    int32_t Layout;
    const char* Set;
    size_t Count;
    int32_t Column, Width, Id, Active;
  } Cases[] = {{800, "Play1", 5, 1, 120, '3', -1}, {1024, "Play2", 5, 1, 162, '3', -1},
               {800, "Play3", 7, 3, 80, '9', -1},  {1024, "Play3", 8, 3, 90, '4', -1},
               {800, "Play4", 8, 3, 159, '4', -1}, {1024, "Play4", 9, 4, 148, '5', -1},
               {800, "Ripper", 5, 4, 31, '8', -1}, {1024, "Ripper", 5, 1, 156, '3', -1},
               {800, "File", 7, 0, 22, '`', 1},    {1024, "File2", 8, 7, 54, '8', 0}};
  for (const Case& C : Cases) {
    // CreateColumnSets works from LayoutWidth, so the width is set first. The count is still 7 in
    // every round, which shows that a call replaces the earlier sets and does not add to them.
    Form->LayoutWidth = C.Layout;
    Form->CreateColumnSets();
    ASSERT_EQ(Form->ColumnSets.size(), 7u);
    // Looked up again in each round, since the pointer does not outlive the next rebuilding of the
    // sets.
    const THeaderColumns* Set = nullptr;
    for (const auto& S : Form->ColumnSets)
      if (S->SetName() == C.Set) Set = S.get();
    ASSERT_NE(Set, nullptr) << C.Set;
    EXPECT_EQ(size_t(Set->Count()), C.Count) << C.Layout << " " << C.Set;
    EXPECT_EQ(Set->GetColumn(C.Column).Width, C.Width) << C.Layout << " " << C.Set;
    EXPECT_EQ(Set->GetID(C.Column), C.Id) << C.Layout << " " << C.Set;
    EXPECT_EQ(Set->ActiveColumn(), C.Active) << C.Layout << " " << C.Set;
  }
}

TEST_F(DressingForm, LayoutWithoutTheLargeSkinKeeps800) {
  // The default skin offers no "main1024.bml" until the skin generator draws it.
  AppSettings.SelectedSkin = "NoSuchSkin";
  // The "unset" place of the cases above, so the window is centred instead of being put at a
  // stored position.
  AppSettings.Left = AppSettings.Top = -1000;
  AppSettings.ChangeScreen = false;
  Form->TestScreenWidth = 1280;
  Form->TestScreenHeight = 600;
  Form->ApplyLayout();
  EXPECT_EQ(Form->LayoutWidth, 800);
  EXPECT_FALSE(Form->LargeLayout);
  EXPECT_DOUBLE_EQ(Form->ScaleX, 1.0);
  EXPECT_EQ(Form->Width(), 800);
  EXPECT_EQ(Form->Top(), 2) << "centred on a 600-pixel screen";
  EXPECT_EQ(Form->Left(), 240);
  EXPECT_EQ(Form->Height(), 600) << "the explorer stands above the lower place: the window needs no more height";
  // The flag is expected to be set although the height stays at 600, so it must not be read as
  // meaning a window of greater height.
  EXPECT_TRUE(Form->TallWindow);
  EXPECT_EQ(Form->ColumnSets.size(), 7u);
}
