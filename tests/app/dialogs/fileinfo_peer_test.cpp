// The title editor and the track list editor, headless, over a main window double and
// real files: a lame-made MP3 whose edited tags ffprobe reads back, the user genres in
// "Tollimar.ini" read back by crudini, the move of registry genres, the rules of OK in
// the three modes, and a track list edited through "More...".
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "../titles/AppTestSupport.h"
#include "../titles/TempoTestSupport.h"
#include "DialogTestSupport.h"
#include "controls/MMBmpBtn.h"
#include "controls/MMCheck.h"
#include "dialogs/ExtraInfo.h"
#include "dialogs/FileInfo.h"
#include "rtl/Classes.h"
#include "titles/bpmList.h"
#include "vcl/FileCtrl.h"
#include "vcl/Graphics.h"
#include "win/Registry.h"

namespace {

namespace fs = std::filesystem;
using apptest::Output;
using apptest::Quote;

struct TInfoHostDouble : TFileInfoHost {
  bool Rights = true;
  int32_t Stops = 0, Cutters = 0, Samples = -1;
  double Measured = 0;
  std::string Decks[3];
  std::vector<int32_t> Ejected;
  bool UserHasRight(int32_t) override { return Rights; }
  void StopMonitor() override { ++Stops; }
  bool CheckMediaPresent(TAudioFileInfo&) override { return true; }
  bool MeasureTempo(TAudioFileInfo& Info) override {
    Info.BPM = float(Measured);
    return Measured > 0;
  }
  void EditSample(int32_t Pad) override { Samples = Pad; }
  void OpenInCutter(TAudioFileInfo&) override { ++Cutters; }
  std::string DeckFileName(int32_t Deck) override { return Decks[Deck]; }
  void EjectPlayer(int32_t Deck) override { Ejected.push_back(Deck); }
};

class TitleEditor : public dialogtest::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    Folder = fs::temp_directory_path() / ("fileinfo-" + std::to_string(getpid()));
    fs::remove_all(Folder);
    fs::create_directories(Folder / "data");
    SavedXdg = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    setenv("XDG_DATA_HOME", (Folder / "data").c_str(), 1);
    ResetGenreList();
    BPMListClear();
    AppSettings.SaveID3Tags = true;
    AppSettings.WriteID3v2Tags = true;
  }
  void TearDown() override {
    if (SavedXdg.empty())
      unsetenv("XDG_DATA_HOME");
    else
      setenv("XDG_DATA_HOME", SavedXdg.c_str(), 1);
    ResetGenreList();
    BPMListClear();
    fs::remove_all(Folder);
    DialogTest::TearDown();
  }
  std::string MakeMp3(const std::string& Name) {
    const std::string wav = (Folder / "t.wav").string(), mp3 = (Folder / Name).string();
    EXPECT_EQ(apptest::Run("sox -n -r 44100 -c 2 -b 16 " + Quote(wav) + " synth 1 sine 440"), 0);
    EXPECT_EQ(apptest::Run("lame --quiet -b 128 " + Quote(wav) + " " + Quote(mp3)), 0);
    return mp3;
  }
  // Runs the editor with OK (or Cancel) after Fill set its fields.
  TAudioFileInfo RunEditor(const TAudioFileInfo& Info, const std::function<void(TFileInfoEditor*)>& Fill,
                           bool Multi = false, TModalResult Result = mrOk) {
    auto* E = new TFileInfoEditor(nullptr, &Host);
    E->SetMultiEditMode(Multi);
    E->SetFileInfo(Info);
    Fill(E);
    if (Result == mrOk)
      E->btnOKClick(E);
    else
      E->btnCancelClick(E);
    TAudioFileInfo out = E->FileInfo();
    E->Free();
    return out;
  }
  fs::path Folder;
  std::string SavedXdg;
  TInfoHostDouble Host;
};

TEST_F(TitleEditor, FieldRules) {
  EXPECT_EQ(BPMFieldText(98.5), "098.50");
  EXPECT_EQ(BPMFieldText(128.456), "128.46");
  EXPECT_EQ(BPMFieldText(0), "000.00");
  struct TRead {
    const char* Text;
    double Value;
  } reads[] = {{"098.50", 98.5}, {"  1. 5", 1.5}, {"   .  ", 0}, {"", 0}, {"abc", 0}, {"12 .30", 12.3}};
  for (const TRead& r : reads) EXPECT_DOUBLE_EQ(BPMFieldValue(r.Text), r.Value) << r.Text;
  EXPECT_EQ(CleanInfoField(" \t a|b \x01"), "a_b");
  EXPECT_EQ(CleanInfoField("\x7f"), "\x7f");
  // The path label drops leading folders until the path fits.
  TBitmap B;
  B.SetSize(10, 10);
  TCanvas* C = B.Canvas();
  const std::string path = "/home/user/music/long/file.mp3";
  EXPECT_EQ(MinimizeName(path, C, C->TextWidth(path)), path);
  EXPECT_EQ(MinimizeName(path, C, C->TextWidth(".../long/file.mp3")), ".../long/file.mp3");
  EXPECT_EQ(MinimizeName(path, C, C->TextWidth(".../long/file.mp3") - 1), ".../file.mp3");
  EXPECT_EQ(MinimizeName(path, C, 1), ".../file.mp3");
  EXPECT_EQ(MinimizeName("file.mp3", C, 1), "file.mp3");
}

// Each field has its name left of it on its row, in the language's words.
TEST_F(TitleEditor, EveryFieldIsNamedBesideIt) {
  auto* E = new TFileInfoEditor(nullptr, &Host);
  const std::pair<TControl*, const char*> Fields[] = {
      {E->editBPM, "BPM"},     {E->editTitle, "Title"}, {E->editArtist, "Artist"}, {E->editVersion, "Version"},
      {E->editAlbum, "Album"}, {E->editYear, "Year"},   {E->panelGenre, "Genre"},  {E->editComment, "Comment"}};
  for (auto [Field, Name] : Fields) {
    TLabel* Found = nullptr;
    for (int32_t I = 0; I < E->ComponentCount(); ++I)
      if (auto* L = dynamic_cast<TLabel*>(E->Components(I));
          L && L != E->lblFile && L->Visible() && L->Left() + L->Width() <= Field->Left() &&
          L->Top() < Field->Top() + Field->Height() && L->Top() + L->Height() > Field->Top())
        Found = L;
    ASSERT_NE(Found, nullptr) << Name << " has no name beside it";
    EXPECT_EQ(Found->Caption(), Name);
  }
  E->Free();
}

TEST_F(TitleEditor, EditedTagsReachTheFileAndTheTempoList) {
  const std::string mp3 = MakeMp3("Some Artist - Some Song.mp3");
  TAudioFileInfo info;
  info.FileName = mp3;
  info.BPM = 98.5f;
  Host.Measured = 127.5;
  const TAudioFileInfo out = RunEditor(info, [](TFileInfoEditor* E) {
    EXPECT_EQ(E->editBPM->Text(), "098.50");
    EXPECT_TRUE(E->btnBPM->Visible());
    E->btnBPMClick(E);  // the tempo counter measured 127.5
    E->editTitle->SetText("  My|Title ");
    E->editArtist->SetText("The Artist");
    E->editAlbum->SetText("Album");
    E->editYear->SetText("1999");
    E->editComment->SetText("07 seventh");
    E->comboGenre->SetText("Trance|Pop");
  });
  EXPECT_EQ(Host.Stops, 1);
  EXPECT_FLOAT_EQ(out.BPM, 127.5f);
  EXPECT_EQ(out.Title, "My_Title");
  EXPECT_EQ(out.Track, 7);
  EXPECT_EQ(out.Genre, "Trance_Pop");
  ASSERT_EQ(apptest::SavedTempoLines().size(), 1u);
  const std::string tags = Output("ffprobe -v error -show_entries format_tags -of default=nw=1 " + Quote(mp3));
  EXPECT_NE(tags.find("TAG:title=My_Title"), std::string::npos) << tags;
  EXPECT_NE(tags.find("TAG:artist=The Artist"), std::string::npos) << tags;
  EXPECT_NE(tags.find("TAG:album=Album"), std::string::npos) << tags;
  EXPECT_NE(tags.find("TAG:TBPM=127"), std::string::npos) << tags;
  // The new genre went to "Tollimar.ini" and comes in the next editor's box.
  const std::string ini = GenreIniFileName();
  EXPECT_EQ(ini, (Folder / "data" / "tollimar" / "Tollimar.ini").string());
  EXPECT_EQ(Output("crudini --get " + Quote(ini) + " Genres 'Trance|Pop'"), "1\n");
  auto* next = new TFileInfoEditor(nullptr, &Host);
  EXPECT_GE(next->comboGenre->Items()->IndexOf("Trance|Pop"), 0);
  next->Free();
}

TEST_F(TitleEditor, OkRulesInEachMode) {
  const std::string mp3 = MakeMp3("Artist Name - Song Name.mp3");
  TAudioFileInfo info;
  info.FileName = mp3;
  info.Track = 3;
  // Empty title and artist come from the file name; the version typed stays; a genre
  // differing only in case is not added; a tempo of 0 leaves the tempo list alone; a
  // comment starting with letters keeps the track.
  TAudioFileInfo out = RunEditor(info, [](TFileInfoEditor* E) {
    E->editBPM->SetText("   .  ");
    E->editVersion->SetText("Remix");
    E->editComment->SetText("ab");
    E->comboGenre->SetText("bLuEs");
  });
  EXPECT_EQ(out.Artist, "Artist Name");
  EXPECT_EQ(out.Title, "Song Name");
  EXPECT_EQ(out.Version, "Remix");
  EXPECT_EQ(out.Track, 3);
  EXPECT_EQ(out.BPM, 0);
  EXPECT_TRUE(apptest::SavedTempoLines().empty());
  EXPECT_FALSE(fs::exists(GenreIniFileName()));
  // Multi-title mode: no tag written, nothing taken from the file name, the ticks shown.
  const std::string before = ReadWholeFile(mp3);
  out = RunEditor(
      info,
      [](TFileInfoEditor* E) {
        EXPECT_TRUE(E->ckbTitle->Visible());
        EXPECT_FALSE(E->btnBPM->Visible());
        E->editTitle->SetText("");
        E->editArtist->SetText("");
        E->editBPM->SetText("120.00");
      },
      true);
  EXPECT_EQ(ReadWholeFile(mp3), before);
  EXPECT_EQ(out.Title, "");
  // Without artist, title or file name the tempo has no key of its own: it is not stored
  // (under an empty key every untitled title would take it).
  EXPECT_TRUE(apptest::SavedTempoLines().empty());
  // Cancel changes nothing.
  out = RunEditor(
      info, [](TFileInfoEditor* E) { E->editTitle->SetText("Other"); }, false, mrCancel);
  EXPECT_EQ(ReadWholeFile(mp3), before);
  // Search mode shows the range and no buttons, and writes nothing.
  auto* E = new TFileInfoEditor(nullptr, &Host);
  E->SetSearchMode(true);
  EXPECT_TRUE(E->panelBPMTo->Visible());
  EXPECT_FALSE(E->btnBPM->Visible());
  E->Free();
  // Without the rights the buttons are hidden and do nothing.
  Host.Rights = false;
  out = RunEditor(
      info,
      [&](TFileInfoEditor* Ed) {
        EXPECT_FALSE(Ed->btnBPM->Visible());
        EXPECT_FALSE(Ed->btnEdit->Visible());
        Ed->btnEditClick(Ed);
        Ed->SetModalResult(mrCancel);
      },
      false, mrCancel);
  EXPECT_EQ(Host.Cutters, 0);
}

TEST_F(TitleEditor, RegistryGenresMoveOnceToTheIniFile) {
  const std::string key = SettingsKey + "\\Genres";
  {
    TRegistry reg;
    reg.SetRootKey(RegRoot);
    ASSERT_TRUE(reg.OpenKey(key, true));
    reg.WriteString("Goa", "");
    reg.WriteString("blues", "");  // a table name in other case
    reg.WriteString("Nu Skool", "");
  }
  LoadGenreList();
  EXPECT_EQ(GenreList()->Count(), 125 + 2);
  EXPECT_EQ(Output("crudini --get " + Quote(GenreIniFileName()) + " Genres Goa"), "1\n");
  {
    TRegistry reg;
    reg.SetRootKey(RegRoot);
    EXPECT_FALSE(reg.KeyExists(key));
  }
  ResetGenreList();
  LoadGenreList();
  EXPECT_GE(GenreList()->IndexOf("Nu Skool"), 0);
  EXPECT_EQ(GenreList()->Count(), 125 + 2);
  EXPECT_EQ(GenreList()->IndexOf("Dance Hall"), -1);  // the 126th name is not offered
}

TEST_F(TitleEditor, TheTrackListEditedThroughMoreReadsBack) {
  const std::string mp3 = MakeMp3("compilation.mp3");
  TStringList lines;
  lines.Add("one");
  lines.Add("two");
  PTrackListBlock block = BuildTrackListBlock(&lines, {150, 150 + 75 * 60});
  ASSERT_TRUE(block);
  SetTrackListEntry(*block, 0, "A1", "T1", "V1");
  SetTrackListEntry(*block, 1, "A2", std::string(90, 'y'), "V2");
  SetTrackListEntry(*block, 2, "beyond", "the", "count");  // the spare entry is not a track
  EXPECT_EQ(std::count(block->end() - TrackListEntrySize, block->end(), 0), TrackListEntrySize);
  ASSERT_TRUE(WriteTrackListBlock(block.get(), mp3));
  Host.Decks[1] = mp3;
  auto* E = new TFileInfoEditor(nullptr, &Host);
  TAudioFileInfo info;
  info.FileName = mp3;
  E->SetFileInfo(info);
  ASSERT_TRUE(E->btnMore->Visible());
  vcltest::TScript script;
  const std::string longTitle(100, 'x');
  script.Steps = {[&] {
    ASSERT_TRUE(ExtraInfoEditor);
    EXPECT_EQ(ExtraInfoEditor->Rows().size(), 2u);
    ExtraInfoEditor->ListView->SetItemIndex(1);
    ExtraInfoEditor->ListViewChange(nullptr);
    ExtraInfoEditor->editArtist->SetText("Ärtist");
    ExtraInfoEditor->editTitle->SetText(longTitle);
    ExtraInfoEditor->editExit(nullptr);
    ExtraInfoEditor->btnOK->Click();
  }};
  Application->OnIdle = TIdleEvent(&script, &vcltest::TScript::Idle);
  E->btnMoreClick(E);
  Application->OnIdle = TIdleEvent();
  E->Free();
  EXPECT_EQ(Host.Ejected, std::vector<int32_t>{1});
  PTrackListBlock read = ReadTrackListBlock(mp3);
  ASSERT_TRUE(read);
  const auto entries = TrackListEntries(*read);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Artist, "A1");
  EXPECT_EQ(entries[0].Version, "V1");
  EXPECT_EQ(entries[1].Version, "V2");
  EXPECT_EQ(entries[1].Artist, "Ärtist");
  EXPECT_EQ(entries[1].Title, std::string(80, 'x'));
  EXPECT_EQ(entries[1].StartMs, TrackListEntries(*block)[1].StartMs);
}

}  // namespace

// The multi-title mode's ticks are the skin's check boxes: a click ticks a field's box,
// which then shows the skin's checked glyph, and a second click clears it.
TEST_F(TitleEditor, TheFieldTicksAreSkinnedBoxesAUserClicks) {
  auto* E = new TFileInfoEditor(nullptr, &Host);
  E->SetMultiEditMode(true);
  E->Show();
  TMMBitmapCheckBox* Box = E->ckbTitle;
  ASSERT_TRUE(Box->Visible());
  // The skin's glyph colours: the box's face and the tick's mark.
  const uint32_t Face = 0xECEEF2, Mark = 0x146E28;
  auto Pixels = [&](uint32_t Colour) {
    const mmwindows::TImage P = vcltest::Picture(E);
    int32_t N = 0;
    for (int32_t Y = Box->Top(); Y < Box->Top() + Box->Height(); ++Y)
      for (int32_t X = Box->Left(); X < Box->Left() + Box->Width(); ++X) N += P.At(X, Y) == Colour;
    return N;
  };
  auto Click = [&] {
    for (auto Kind : {mmpresent::TEventKind::MouseDown, mmpresent::TEventKind::MouseUp})
      vcltest::Input(E->Handle(), Kind, Box->Left() + Box->Width() / 2, Box->Top() + Box->Height() / 2);
  };
  EXPECT_GT(Pixels(Face), 50);
  EXPECT_EQ(Pixels(Mark), 0);
  Click();
  EXPECT_TRUE(Box->Checked());
  EXPECT_GT(Pixels(Mark), 10) << "the checked glyph is shown";
  EXPECT_FALSE(E->ckbArtist->Checked());
  Click();
  EXPECT_FALSE(Box->Checked());
  EXPECT_EQ(Pixels(Mark), 0);
  E->Free();
}
