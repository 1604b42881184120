// The skinned file dialogs and the folder picker, headless: typed names and paths, the
// default-extension rule, favourites in the registry, the re-entry guard, the window's
// close rules on a real folder, and the folder picker's switches.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "DialogTestSupport.h"
#include "controls/MMBmpBtn.h"
#include "dialogs/FileOpen.h"
#include "dialogs/Folder.h"
#include "skins/Skins.h"
#include "visual/MMBmpLst.h"
#include "win/Paths.h"
#include "win/Registry.h"

namespace {

namespace fs = std::filesystem;
using namespace dialogtest;

// A folder of its own, removed at the end.
struct TFileOpenDir {
  fs::path Path;
  TFileOpenDir() {
    // mkdtemp writes the unique name over the X's in place, so it needs the string's own writable
    // buffer and not a const char pointer.
    std::string Pattern = (fs::temp_directory_path() / "fileopen-XXXXXX").string();
    Path = mkdtemp(Pattern.data());
  }
  ~TFileOpenDir() {
    // The error_code overload reports failure instead of throwing, which a destructor must not do.
    // A symbolic link is removed as a link, and its target is not followed.
    std::error_code E;
    fs::remove_all(Path, E);
  }
  // Missing parent folders are created too, so "music/a.wav" works without a Dir call first. The
  // temporary stream closes at the end of its statement, so the one-byte file is complete when the
  // path is returned.
  std::string Make(const std::string& Name) const {
    const fs::path P = Path / Name;
    fs::create_directories(P.parent_path());
    std::ofstream(P) << "x";
    return P.string();
  }
  // A folder that already exists is no error. The path comes back without a trailing slash, the
  // form the tests compare with Folder() and LastFolder.
  std::string Dir(const std::string& Name) const {
    fs::create_directories(Path / Name);
    return (Path / Name).string();
  }
};

// Settings under a key of this run, and the drive map's letter D on a folder.
class FileOpenTest : public DialogTest {
 protected:
  // The settings keys and the data path are globals, so their old values are kept before the
  // test's own replace them. The process id in the key keeps parallel runs apart, and FavoritesKey
  // is built from the new SettingsKey, so it has to follow it.
  void SetUp() override {
    DialogTest::SetUp();
    SavedSettingsKey = SettingsKey;
    SavedFavoritesKey = FavoritesKey;
    SavedData = LocalDataPath;
    SettingsKey = "Software\\Drennic\\FileOpenTest" + std::to_string(getpid());
    FavoritesKey = SettingsKey + "\\Favorites";
    LocalDataPath = Dir.Dir("DATA") + "/";
    DriveD = Dir.Dir("driveD");
    TRegistry Reg;
    Reg.SetRootKey(HKEY_CURRENT_USER);
    // The drive map is not under the key of this run, so the user's own D entry may be there. It
    // is remembered here and put back in TearDown.
    ASSERT_TRUE(Reg.OpenKey(DriveMapKey, true));
    // A flag of its own, because an empty OldD alone could not tell a missing value from an empty
    // one.
    HadD = Reg.ValueExists("D");
    if (HadD) OldD = Reg.ReadString("D");
    Reg.WriteString("D", DriveD);
  }
  void TearDown() override {
    {
      TRegistry Reg;
      Reg.SetRootKey(HKEY_CURRENT_USER);
      // This has to run while SettingsKey still names the test's key. After the globals are
      // restored below, the same call would delete the settings that were there before the test.
      Reg.DeleteKey(SettingsKey);
      // Opened without creating it: if the key is gone there is nothing to put back.
      if (Reg.OpenKey(DriveMapKey, false)) {
        if (HadD)
          Reg.WriteString("D", OldD);
        else
          Reg.DeleteValue("D");
      }
    }
    SettingsKey = SavedSettingsKey;
    FavoritesKey = SavedFavoritesKey;
    LocalDataPath = SavedData;
    DialogTest::TearDown();
  }
  // As a member it is built before SetUp and destroyed after TearDown, so the folder exists for as
  // long as the paths and the registry point into it.
  TFileOpenDir Dir;
  std::string DriveD, SavedSettingsKey, SavedFavoritesKey, SavedData, OldD;
  bool HadD = false;
};

using FileOpenPaths = FileOpenTest;

// The base is "/a/b/". Two dots climb one level and three dots two, so "..." already ends at the
// root. A leading slash or backslash drops the base, and a drive letter in either case replaces it
// with the mapped folder, which acts as the root for the dots after it.
TEST_F(FileOpenPaths, CombinePathJoinsNativeAndWindowsFormNames) {
  struct TCase {
    const char* Name;
    std::string Expected;
  };
  const TCase Cases[] = {
      {"x.mp3", "/a/b/x.mp3"},
      {"../x.mp3", "/a/x.mp3"},
      {"/x.mp3", "/x.mp3"},
      {"\\x.mp3", "/x.mp3"},
      {"...", "/"},
      {".../x", "/x"},
      {"....../x", "/x"},  // never above the root
      {"./c/./d", "/a/b/c/d"},
      {"c//d/", "/a/b/c/d"},
      {"", ""},
      {"D:", DriveD},
      {"d:\\music\\x.mp3", DriveD + "/music/x.mp3"},
      {"D:..\\..\\x", DriveD + "/x"},  // not above the drive's folder
  };
  for (const TCase& C : Cases) EXPECT_EQ(CombinePath("/a/b/", C.Name), C.Expected) << C.Name;
  // A base that is only the root must not give a doubled slash.
  EXPECT_EQ(CombinePath("/", "x"), "/x");
}

// Text outside quotes becomes a trimmed name of its own, a missing closing quote lets the name run
// to the end, and names that are blank after trimming are dropped.
TEST_F(FileOpenPaths, TypedTextsSplitIntoNamesAndInvalidOnesAreRefused) {
  struct TCase {
    const char* Text;
    std::vector<std::string> Names;
  };
  const TCase Cases[] = {
      {"one.wav", {"one.wav"}},
      {"\"a b.wav\" \"c.wav\"", {"a b.wav", "c.wav"}},
      {"  plain name  \"q\"", {"plain name", "q"}},
      {"\"unbalanced", {"unbalanced"}},
      {"\"\" \" \"", {}},
      {"\t\"x\"\t", {"x"}},
  };
  for (const TCase& C : Cases) EXPECT_EQ(ParseQuotedNames(C.Text), C.Names) << C.Text;
  // A doubled slash is refused inside a path but accepted at the start, as "//share" below shows.
  // "*.wav" has to pass as valid, because the name field also takes patterns.
  for (const char* Bad : {"a<b", "a>b", "a|b", "/a//b"}) EXPECT_FALSE(IsValidFileName(Bad)) << Bad;
  for (const char* Good : {"//share", "a b.wav", "/a/b", "....", "*.wav"}) EXPECT_TRUE(IsValidFileName(Good)) << Good;
}

TEST_F(FileOpenPaths, DefaultExtensionRule) {
  const std::string Globs = Dir.Make("globs2");
  // Each line holds a weight, a MIME type and a glob. With this list .mp3 and .txt are the
  // registered extensions, whatever the machine has installed.
  std::ofstream(Globs) << "# globs\n50:audio/mpeg:*.mp3\n50:text/plain:*.txt\n10:text/x-readme:README*\n";
  setenv("MM_MIME_GLOBS", Globs.c_str(), 1);
  struct TCase {
    const char* Path;
    const char* DefaultExt;
    const char* Pattern;
    const char* Expected;
    bool Different;
  };
  const TCase Cases[] = {
      {"/f/song", "wav", "*.wav", "/f/song.wav", false},
      {"/f/song.MP3", "wav", "*.wav", "/f/song.MP3", true},   // registered: kept
      {"/f/song.xyz", "wav", "*.wav", "/f/song.wav", false},  // unknown: replaced
      {"/f/notes.txt", "", "*.wav", "/f/notes.txt", true},    // no default: typed kept
      {"/f/song", "", "*.wav;*.mp3", "/f/song.wav", true},
      {"/f/song", "", "*.*", "/f/song", true},  // a wildcard adds nothing
  };
  for (const TCase& C : Cases) {
    // Preset to the opposite of what is expected, so the second check fails if the call leaves the
    // flag untouched. For "/f/song.xyz" it starts as true and has to come back false, since the
    // replaced extension equals the default.
    bool Different = !C.Different;
    EXPECT_EQ(ApplyDefaultExt(C.Path, C.DefaultExt, C.Pattern, Different), C.Expected) << C.Path;
    EXPECT_EQ(Different, C.Different) << C.Path;
  }
  // The extension is passed with its dot. "song.MP3" in the table shows that letter case does not
  // matter for the lookup.
  EXPECT_TRUE(IsRegisteredFileType(".mp3"));
  EXPECT_FALSE(IsRegisteredFileType(".xyz"));
  // The variable belongs to the whole process, so it is cleared for the tests that follow.
  unsetenv("MM_MIME_GLOBS");
}

using FileOpenFavorites = FileOpenTest;

TEST_F(FileOpenFavorites, ListRulesAndTheRegistry) {
  TObjectPtr<TMMPTOpenDlg> D(new TMMPTOpenDlg(nullptr));
  // A first run offers the data folder.
  EXPECT_EQ(D->Favorites(), std::vector<std::string>{ExcludeTrailingPathDelimiter(LocalDataPath)});
  // One more than the list holds: the first ten stay in their order and "/f10" is dropped.
  std::vector<std::string> Eleven;
  for (int32_t I = 0; I < 11; ++I) Eleven.push_back("/f" + std::to_string(I));
  D->SetFavorites(Eleven);
  EXPECT_EQ(D->Favorites(), std::vector<std::string>(Eleven.begin(), Eleven.begin() + 10));

  // AddFavorite works on the list it is given, so the rules are checked on a local one. The last
  // argument chooses the place: true puts the folder at the top, false at the end.
  std::vector<std::string> L = {"/a/b", "/c"};
  D->AddFavorite(L, "/c/", true);  // present: moves to the top
  EXPECT_EQ(L, (std::vector<std::string>{"/c", "/a/b"}));
  // The entry is matched without regard to case or a trailing slash, and the new spelling replaces
  // the old one instead of adding a second line.
  D->AddFavorite(L, "/A/B/", true);  // the same folder in other case
  EXPECT_EQ(L, (std::vector<std::string>{"/A/B", "/c"}));
  // An empty name is ignored, so the list keeps its two entries.
  D->AddFavorite(L, "", true);
  EXPECT_EQ(L.size(), 2u);
  // The list is now full. Adding "/new" at the end pushes out the last entry, "/c", and leaves
  // "/A/B" in front.
  D->MaxFavoriteCount = 2;
  D->AddFavorite(L, "/new", false);
  EXPECT_EQ(L, (std::vector<std::string>{"/A/B", "/new"}));

  // Written when the component goes, read by the next one.
  D->SetFavorites({"/x", "/y"});
  // The component has to be destroyed before the registry is read, as that is when it writes its
  // list.
  D.reset();
  TRegistry Reg(KEY_READ);
  Reg.SetRootKey(HKEY_CURRENT_USER);
  ASSERT_TRUE(Reg.OpenKeyReadOnly(FavoritesKey));
  EXPECT_EQ(Reg.ReadInteger("Count"), 2);
  EXPECT_EQ(Reg.ReadString("0"), "/x");
  EXPECT_EQ(Reg.ReadString("1"), "/y");
  // A save dialog reads what an open dialog wrote: both kinds share one list of favourites.
  TObjectPtr<TMMPTSaveDlg> Next(new TMMPTSaveDlg(nullptr));
  EXPECT_EQ(Next->Favorites(), (std::vector<std::string>{"/x", "/y"}));
  EXPECT_EQ(Next->Options().Bits(), DefaultMMPTOpenOptions);
}

TEST_F(FileOpenFavorites, FormDataStreamsFourteenBytes) {
  TObjectPtr<TMMPTOpenDlg> D(new TMMPTOpenDlg(nullptr));
  D->FormWidth = 700;
  D->FormHeight = 500;
  D->FormWindowState = 2;
  D->SetOptions(D->Options() + TMMPTOpenOptions{ptofShowTree});
  TMemoryStream* S = new TMemoryStream;
  D->WriteData(S);
  ASSERT_EQ(S->Size(), 14);
  const uint8_t* B = static_cast<const uint8_t*>(S->Memory());
  const std::vector<uint8_t> Bytes(B, B + 14);
  // Numbers are stored low byte first: 700 is 0x2BC and gives BC 02 00 00, 500 is 0x1F4 and gives
  // F4 01 00 00. The window state 2 follows in a single byte. A change to this order or these
  // widths would make streams already written unreadable.
  EXPECT_EQ(Bytes, (std::vector<uint8_t>{0xBC, 2, 0, 0, 0xF4, 1, 0, 0, 2, 1, 0xFF, 0xFF, 0xFF, 0xFF}));
  TObjectPtr<TMMPTOpenDlg> E(new TMMPTOpenDlg(nullptr));
  // Writing left the position at the end, so it goes back to the start before the second dialog
  // reads.
  S->SetPosition(0);
  E->ReadData(S);
  EXPECT_EQ(E->FormWidth, 700);
  EXPECT_EQ(E->FormHeight, 500);
  EXPECT_EQ(E->FormWindowState, 2);
  EXPECT_TRUE(E->Options().Contains(ptofShowTree));
  // The stream stays the test's own after WriteData and ReadData, so it is freed here.
  S->Free();
}

// The window of a running dialog, driven one step per idle of its modal loop.
struct TWindowScript : vcltest::TScript {
  // OnIdle keeps a pointer to this object, so a script has to live until the modal loop ends. The
  // tests therefore declare it just before Execute, after the variables its steps capture by
  // reference.
  explicit TWindowScript(std::vector<std::function<void()>> S) {
    Steps = std::move(S);
    Application->OnIdle = TIdleEvent(static_cast<vcltest::TScript*>(this), &vcltest::TScript::Idle);
  }
};

using FileOpenWindow = FileOpenTest;

TEST_F(FileOpenWindow, ReentryRaisesAndCancelStillUpdatesFolderAndFavorites) {
  TObjectPtr<TMMPTOpenDlg> D(new TMMPTOpenDlg(nullptr));
  D->SetName("OpenDialog1");
  std::string Raised;
  // TNotifyEvent binds an object and a method, so the handler needs a type. Its nested Execute
  // runs while the outer one is under way, and the exception is caught inside the handler so that
  // the outer dialog still opens.
  struct TInit {
    TMMPTOpenDlg* D;
    std::string* Raised;
    void Run(TObject*) {
      try {
        D->Execute();
      } catch (const Exception& E) {
        *Raised = E.Message();
      }
    }
  } Init{D.get(), &Raised};
  D->OnInitialized = TNotifyEvent(&Init, &TInit::Run);
  const std::string Start = Dir.Dir("music");
  D->InitialDir = Start;
  // A name set beforehand must not survive a cancel: GetFileName is checked to be empty
  // afterwards.
  D->SetFileName("old.wav");
  TMMPTFrmOpenDlg* F = nullptr;
  // The form exists only while Execute runs, so the steps get their pointer to it from here.
  D->OnWindowReady = [&](TMMPTFrmOpenDlg* Form) { F = Form; };
  TWindowScript S({[&] {
    ASSERT_NE(F, nullptr);
    EXPECT_EQ(F->Folder(), Start);
    EXPECT_TRUE(F->btnAddFavorite->Enabled());
    F->btnAddFavoriteClick(nullptr);
    // The button goes off once the folder is in the list, so the same folder cannot be added twice
    // in a row.
    EXPECT_FALSE(F->btnAddFavorite->Enabled());
    Key(F->Handle(), VK_ESCAPE);
  }});
  EXPECT_FALSE(D->Execute());
  EXPECT_EQ(Raised, "TMMPTOpenDlg already executing");
  EXPECT_TRUE(D->Files.empty());
  EXPECT_EQ(D->GetFileName(), "");
  // The folder, the favourites and the window's width are taken over even though the dialog was
  // cancelled. Only the chosen files are dropped.
  EXPECT_EQ(D->LastFolder, Start);
  EXPECT_EQ(D->Favorites().front(), Start);
  EXPECT_EQ(D->FormWidth, 629);
  EXPECT_FALSE(D->Executing());
}

// What a user types as the window opens lands in the name field, and Enter chooses that
// name, also over a file the list has selected.
TEST_F(FileOpenWindow, ANameTypedAtOnceAndEnterChooseThatFile) {
  const std::string Music = Dir.Dir("music");
  Dir.Make("music/a.wav");
  TObjectPtr<TMMPTSaveDlg> D(new TMMPTSaveDlg(nullptr));
  D->InitialDir = Music;
  D->SetFilter("Wave (*.wav)|*.wav");
  // The window opens with this name in place. The typed text has to replace it and not be appended
  // to it.
  D->SetFileName("a.wav");
  TMMPTFrmOpenDlg* F = nullptr;
  D->OnWindowReady = [&](TMMPTFrmOpenDlg* Form) { F = Form; };
  TWindowScript S({[&] {
                     ASSERT_NE(F, nullptr);
                     // The keys go to the form and not to the name field, as the test is about
                     // where they end up. Letters use their upper-case code as the virtual key.
                     // The full stop needs VK_OEM_PERIOD, because its character code 0x2E is the
                     // virtual key for Delete.
                     for (char C : std::string("take.wav"))
                       vcltest::QueueKeyStroke(F->Handle(), C == '.' ? VK_OEM_PERIOD : UINT(std::toupper(C)),
                                               std::string(1, C));
                     vcltest::QueueKeyStroke(F->Handle(), VK_RETURN, "\r");
                   },
                   [&] {
                     // Enter went astray: the window is ended here instead.
                     if (F->ModalResult() == mrNone) F->SetModalResult(mrCancel);
                   }});
  // If Enter did not close the window, the second step cancelled it, so Execute returns false and
  // the test fails here instead of waiting in the modal loop.
  ASSERT_TRUE(D->Execute());
  EXPECT_EQ(D->Files, (std::vector<std::string>{Music + "/take.wav"}));
}

TEST_F(FileOpenWindow, PatternsFoldersAndSeveralFiles) {
  const std::string Music = Dir.Dir("music");
  const std::string A = Dir.Make("music/a.wav"), B = Dir.Make("music/b.wav");
  Dir.Make("music/c.mp3");
  Dir.Dir("music/sub");
  TObjectPtr<TMMPTOpenDlg> D(new TMMPTOpenDlg(nullptr));
  D->InitialDir = Music;
  D->SetFilter("All (*.*)|*.*|MP3 (*.mp3)|*.mp3");
  // Multiple selection is also what brings the check boxes tested below.
  D->SetOptions(D->Options() + TMMPTOpenOptions{ptofAllowMultiselect, ptofFileMustExist});
  TMMPTFrmOpenDlg* F = nullptr;
  D->OnWindowReady = [&](TMMPTFrmOpenDlg* Form) { F = Form; };
  auto Captions = [&] {
    std::vector<std::string> C;
    for (int32_t I = 0; I < F->PTShellList1->ItemCount(); ++I) C.push_back(F->PTShellList1->Item(I).Caption);
    return C;
  };
  TWindowScript S({[&] {
    // Folders come before files. The row numbers used further down rely on this order.
    EXPECT_EQ(Captions(), (std::vector<std::string>{"sub", "a.wav", "b.wav", "c.mp3"}));
    EXPECT_TRUE(F->PTShellList1->CheckBoxes());
    // A pattern filters and keeps the window open.
    F->FileNameEdit->SetText("*.WAV");
    F->btnOKClick(nullptr);
    EXPECT_EQ(F->ModalResult(), mrNone);
    // The upper-case pattern still finds the lower-case names, and the folder stays listed, since
    // a pattern filters files only.
    EXPECT_EQ(Captions(), (std::vector<std::string>{"sub", "a.wav", "b.wav"}));
    EXPECT_EQ(F->FileNameEdit->Text(), "*.WAV");
    // Another type drops it.
    F->FileTypesCbx->SetItemIndex(1);
    F->FileTypesCbxSelEndOk(nullptr);
    EXPECT_EQ(F->FileNameEdit->Text(), "");
    EXPECT_EQ(Captions(), (std::vector<std::string>{"sub", "c.mp3"}));
    // A typed sub-folder opens it instead of closing.
    F->FileNameEdit->SetText("sub");
    F->btnOKClick(nullptr);
    EXPECT_EQ(F->ModalResult(), mrNone);
    EXPECT_EQ(F->Folder(), Music + "/sub");
    F->btnUpClick(nullptr);
    EXPECT_EQ(F->Folder(), Music);
    // Back to all files, because with the MP3 type there would be no wave files to select. The
    // rows are then 0 "sub", 1 "a.wav" and 2 "b.wav".
    F->FileTypesCbx->SetItemIndex(0);
    F->FileTypesCbxSelEndOk(nullptr);
    // Two selected files fill the name field, both quoted.
    F->PTShellList1->SetSelected(1, true);
    F->PTShellList1->SetSelected(2, true);
    // The handler that copies the selection into the name field is called by hand, so the field is
    // filled before OK reads it.
    F->PTShellList1Change(nullptr);
    EXPECT_EQ(F->FileNameEdit->Text(), "\"a.wav\" \"b.wav\"");
    F->btnOKClick(nullptr);
  }});
  ASSERT_TRUE(D->Execute());
  EXPECT_EQ(D->Files, (std::vector<std::string>{A, B}));
  // With several files chosen, the single file name is the first of them.
  EXPECT_EQ(D->GetFileName(), A);
}

// The skin's list colours fill the list behind its rows and below them, and the name
// field and the type box, with the skin's text colour on them.
TEST_F(FileOpenWindow, TheListAndFieldsTakeTheSkinsColoursThrough) {
  const TColor SavedList = ListColor, SavedFont = ListFontColor;
  // A TColor holds blue in its high byte and red in its low one, so this is red 0x10, green 0x20,
  // blue 0x40. vcltest::Rgb turns it into the form that the picture's pixels are compared in.
  ListColor = TColor(0x402010);
  ListFontColor = TColor(0x20E0F0);
  const std::string Music = Dir.Dir("music");
  Dir.Make("music/a.wav");
  TObjectPtr<TMMPTOpenDlg> D(new TMMPTOpenDlg(nullptr));
  D->InitialDir = Music;
  TMMPTFrmOpenDlg* F = nullptr;
  D->OnWindowReady = [&](TMMPTFrmOpenDlg* Form) { F = Form; };
  const uint32_t Back = vcltest::Rgb(ListColor), Text = vcltest::Rgb(ListFontColor);
  // How many pixels of a region show a colour.
  auto Count = [](const mmwindows::TImage& P, TRect R, uint32_t Colour) {
    int32_t N = 0;
    for (int32_t Y = R.top; Y < R.bottom; ++Y)
      for (int32_t X = R.left; X < R.right; ++X) N += P.At(X, Y) == Colour;
    return N;
  };
  TWindowScript S({[&] {
    F->FileNameEdit->SetText("abc");
    // Focus leaves the name field and no row stays selected, so neither a caret nor a selection
    // colour covers the colours being checked. Pump then lets the repaint happen before the
    // pictures are taken.
    F->PTShellList1->SetFocus();
    F->PTShellList1->SetItemIndex(-1);
    vcltest::Pump();
    const mmwindows::TImage List = vcltest::Picture(F->PTShellList1);
    const int32_t W = F->PTShellList1->ClientWidth(), H = F->PTShellList1->ClientHeight();
    const int32_t RowH = F->PTShellList1->ItemHeight();
    // The row of "a.wav", right of its text, and the room below the last row.
    EXPECT_EQ(List.At(W - 5, RowH / 2), Back);
    // The only row ends at RowH, and counting starts a further row and two pixels below it. With a
    // row of 16 and a height of 200 that is y 34 to 199, 166 lines in which every pixel has to
    // show the list colour.
    EXPECT_EQ(Count(List, TRect{0, 2 * RowH + 2, W, H}, Back), W * (H - 2 * RowH - 2)) << "below the rows";
    // The number of text pixels depends on the font, so a handful in the exact colour is enough.
    EXPECT_GT(Count(List, TRect{0, 0, W / 2, RowH}, Text), 5) << "the row's text";
    const mmwindows::TImage Name = vcltest::Picture(F->FileNameEdit);
    EXPECT_EQ(Name.At(F->FileNameEdit->ClientWidth() - 4, F->FileNameEdit->ClientHeight() / 2), Back);
    EXPECT_GT(Count(Name, TRect{0, 0, F->FileNameEdit->ClientWidth() / 2, F->FileNameEdit->ClientHeight()}, Text), 5);
    const mmwindows::TImage Types = vcltest::Picture(F->FileTypesCbx);
    EXPECT_EQ(Types.At(3, 3), Back);
    Key(F->Handle(), VK_ESCAPE);
  }});
  // EXPECT and not ASSERT: a failing ASSERT would return before the two global colours are
  // restored.
  EXPECT_FALSE(D->Execute());
  ListColor = SavedList;
  ListFontColor = SavedFont;
}

TEST_F(FileOpenWindow, FileRulesAmbiguousNamesAndLinks) {
  const std::string Music = Dir.Dir("music");
  // These two names differ only in case, so the folder has to be on a file system that keeps them
  // apart. "SONG.wav" then matches both and equals neither.
  Dir.Make("music/Song.wav");
  Dir.Make("music/song.WAV");
  const std::string Target = Dir.Make("elsewhere/real.mp3");
  // The link points outside the music folder, so a result or message naming the target shows that
  // the link was followed.
  fs::create_symlink(Target, fs::path(Music) / "link.mp3");
  struct TRun {
    const char* Name;
    TMMPTOpenOptions Options;
    bool Save;
    std::string Typed;
    std::vector<int32_t> Answers;  // for the questions, in order
    bool Closes;
    std::string Result;   // file name below Music, or a full path
    std::string Message;  // the start of the one message shown, or ""
  };
  const TRun Runs[] = {
      {"ambiguous", {}, false, "SONG.wav", {}, false, "", "More than one file has the name 'SONG.wav'."},
      {"missing", {ptofFileMustExist}, false, "none.wav", {}, false, "", Music + "/none.wav\nFile not found."},
      {"create no", {ptofCreatePrompt}, false, "new.wav", {IDNO}, false, "", "new.wav\nThis file does not exist."},
      {"create yes", {ptofCreatePrompt}, false, "new.wav", {IDYES}, true, Music + "/new.wav", "new.wav\nThis"},
      {"overwrite no", {ptofOverwritePrompt}, true, "link.mp3", {IDNO}, false, "", Target + " already exists."},
      {"link followed", {}, false, "link.mp3", {}, true, Target, ""},
      {"invalid", {}, false, "a|b", {}, false, "", "a|b\nThe above file name is invalid."},
  };
  for (const TRun& R : Runs) {
    SCOPED_TRACE(R.Name);
    // The two branches have different pointer types, so one is cast to the common base to give the
    // conditional a type.
    TObjectPtr<TMMPTFileDlg> D(R.Save ? static_cast<TMMPTFileDlg*>(new TMMPTSaveDlg(nullptr))
                                      : new TMMPTOpenDlg(nullptr));
    D->InitialDir = Music;
    D->SetOptions(R.Options + TMMPTOpenOptions{ptofAllowMultiselect});
    std::vector<std::string> Shown;
    size_t Asked = 0;
    TMMPTFrmOpenDlg* F = nullptr;
    D->OnWindowReady = [&](TMMPTFrmOpenDlg* Form) {
      F = Form;
      // The hook stands in for the message box: it records the text and hands out the answers in
      // order, then IDOK when there are none left. Without it a message would wait for a user.
      F->MessageHook = [&](const std::string& Text, UINT) {
        Shown.push_back(Text);
        return Asked < R.Answers.size() ? R.Answers[Asked++] : IDOK;
      };
    };
    bool Closed = false;
    TWindowScript S({[&] {
      // No check boxes in the save window, ever.
      EXPECT_EQ(F->PTShellList1->CheckBoxes(), !R.Save);
      if (R.Save) {
        EXPECT_EQ(F->Caption(), "Save");
      }
      F->FileNameEdit->SetText(R.Typed);
      F->btnOKClick(nullptr);
      // Noted before the cancel below, which would otherwise overwrite the result of OK.
      Closed = F->ModalResult() == mrOk;
      if (std::string(R.Name) == "ambiguous") {
        // "link.mp3", then the two songs: the first of them is chosen.
        EXPECT_FALSE(F->PTShellList1->Selected(0));
        EXPECT_TRUE(F->PTShellList1->Selected(1));
        EXPECT_FALSE(F->PTShellList1->Selected(2));
      }
      // A refused name leaves the window open, so it has to be cancelled for Execute to return.
      if (!Closed) F->btnCancelClick(nullptr);
    }});
    D->Execute();
    EXPECT_EQ(Closed, R.Closes);
    if (R.Closes) {
      EXPECT_EQ(D->Files, std::vector<std::string>{R.Result});
    }
    if (R.Message.empty()) {
      EXPECT_TRUE(Shown.empty());
    } else {
      ASSERT_EQ(Shown.size(), 1u);
      // Only the start is compared, so the table need not carry the rest of each text.
      EXPECT_EQ(Shown[0].substr(0, R.Message.size()), R.Message);
    }
  }
}

using FolderPicker = FileOpenTest;

TEST_F(FolderPicker, FillsWhenShownAndStoresOnlyOnOK) {
  const std::string Music = Dir.Dir("music/house");
  struct TCase {
    const char* Name;
    bool OK;
  };
  for (const TCase& C : {TCase{"cancel", false}, TCase{"ok", true}}) {
    SCOPED_TRACE(C.Name);
    // Set anew in each pass, as the fields are global. The two switches start out opposite so that
    // both directions of the toggle are tested.
    AppSettings.LoadWaves = false;
    AppSettings.SubDirs = true;
    AppSettings.LastFileFolder = "/before";
    TObjectPtr<Folder::TFolderDialog> F(new Folder::TFolderDialog(nullptr));
    F->SetDirectory(Music);
    // The tree stays empty until the window is shown, although a directory is already set.
    EXPECT_FALSE(F->ShellTree->Filled());
    EXPECT_EQ(F->ShellTree->ItemCount(), 0);
    EXPECT_EQ(F->ledLoadWave->GlyphIndex(), 0);
    EXPECT_EQ(F->ledSubDirs->GlyphIndex(), 1);
    TWindowScript S({[&] {
      EXPECT_TRUE(F->ShellTree->Filled());
      EXPECT_GT(F->ShellTree->ItemCount(), 1);
      EXPECT_EQ(F->GetDirectory(), Music);
      // Both buttons share one handler, which tells them apart by the sender.
      F->btnToggleClick(F->btnLoadWave);
      F->btnToggleClick(F->btnSubDirs);
      Key(F->Handle(), C.OK ? VK_RETURN : VK_ESCAPE);
    }});
    EXPECT_EQ(F->ShowModal(), C.OK ? mrOk : mrCancel);
    // The toggles turn LoadWaves from false to true and SubDirs from true to false, but only in
    // the dialog. After OK the settings are therefore true and false, and after a cancel still
    // false and true.
    EXPECT_EQ(AppSettings.LoadWaves, C.OK);
    EXPECT_EQ(AppSettings.SubDirs, !C.OK);
    EXPECT_EQ(AppSettings.LastFileFolder, C.OK ? Music : "/before");
  }
}

}  // namespace
