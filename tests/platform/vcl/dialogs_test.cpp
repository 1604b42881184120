// The colour, file and font dialogs on the headless presentation: what the choosers are
// asked and what their answers become. Colour: the custom
// colours read from and written back to their lines, OK and cancel, and the events.
#include <gtest/gtest.h>

#include <memory>

#include "VclTestSupport.h"
#include "vcl/Dialogs.h"
#include "win/CommDlg.h"

namespace {

// Answers the dialogs from the headless presentation's queues and checks both directions: what the
// chooser was asked and what the dialog made of the answer. A test queues its answer first, with a
// null one for cancelling a file or font chooser, then calls Execute() and reads the recorded
// requests. The requests are kept by the presentation and not by the dialog, so the fixtures clear
// them before and after each test. The colour tests also log the show and close events here, to
// check their order.
struct TEvents {
  std::vector<std::string> Log;
  void Show(TObject*) { Log.push_back("show"); }
  void Close(TObject*) { Log.push_back("close"); }
};

class ColorDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vcltest::StartPresentationOnce("headless"));
    vcltest::Headless().ClearColorRequests();
    Dialog = new TColorDialog(nullptr);
    Dialog->OnShow = TNotifyEvent(&Events, &TEvents::Show);
    Dialog->OnClose = TNotifyEvent(&Events, &TEvents::Close);
  }
  void TearDown() override {
    delete Dialog;
    vcltest::Headless().ClearColorRequests();
  }
  // Stays null when the ASSERT in SetUp() fails. TearDown() still runs then, and deleting null
  // does nothing.
  TColorDialog* Dialog = nullptr;
  TEvents Events;
};

TEST_F(ColorDialogTest, CancelAsksTheChooserAndChangesNothing) {
  Dialog->SetColor(clBtnFace);
  Dialog->SetOptions(TColorDialogOptions{cdFullOpen});
  // The letter picks one of sixteen slots: A is Custom[0], C is Custom[2], P is Custom[15]. A slot
  // without a line, such as B, or with a value that is too long, not hexadecimal or empty is asked
  // as 0xFFFFFF, and one bad line does not disturb the others.
  auto* lines = Dialog->CustomColors();
  lines->Add("ColorA=0000FF");
  lines->Add("ColorC=abcdef");
  lines->Add("ColorD=1234567");  // too long
  lines->Add("ColorE=xyz");
  lines->Add("ColorF=");
  std::string before = lines->Text();
  // No answer is queued, and the headless chooser takes that as a cancel.
  EXPECT_FALSE(Dialog->Execute());
  EXPECT_EQ(Dialog->Color(), clBtnFace);
  // Compares the whole text, so the lines that could not be read must also survive a cancel
  // unchanged.
  EXPECT_EQ(lines->Text(), before);
  EXPECT_EQ(Events.Log, (std::vector<std::string>{"show", "close"}));
  auto requests = vcltest::Headless().ColorRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Color, COLORREF(ColorToRGB(clBtnFace)));  // a system colour as its RGB
  EXPECT_TRUE(requests[0].FullOpen);
  EXPECT_EQ(requests[0].Custom[0], 0x0000FFu);
  EXPECT_EQ(requests[0].Custom[1], 0xFFFFFFu);
  EXPECT_EQ(requests[0].Custom[2], 0xABCDEFu);
  for (int i : {3, 4, 5, 15}) EXPECT_EQ(requests[0].Custom[size_t(i)], 0xFFFFFFu) << i;
}

TEST_F(ColorDialogTest, OkTakesTheColourAndWritesEveryCustomLine) {
  mmpresent::THeadlessPresentation::TColorAnswer answer;
  answer.Ok = true;
  answer.Color = 0xFF123456;  // any value: only the colour's bytes are taken
  answer.SetCustom = true;
  // Slot i gets i in all three colour bytes, so each written line shows which slot it came from:
  // slot 10 is 0A0A0A and belongs to ColorK, slot 15 is 0F0F0F and belongs to ColorP.
  for (size_t i = 0; i < 16; ++i) answer.Custom[i] = COLORREF(i * 0x010101);
  vcltest::Headless().QueueColorAnswer(answer);
  Dialog->CustomColors()->Add("Other=kept");
  EXPECT_TRUE(Dialog->Execute());
  EXPECT_EQ(Dialog->Color(), TColor(0x123456));
  auto* lines = Dialog->CustomColors();
  // The custom colours are written into the existing list by name, so a line with another name has
  // to stay.
  EXPECT_EQ(lines->Values("Other"), "kept");
  EXPECT_EQ(lines->Values("ColorA"), "000000");
  EXPECT_EQ(lines->Values("ColorK"), "0A0A0A");
  EXPECT_EQ(lines->Values("ColorP"), "0F0F0F");
  EXPECT_FALSE(vcltest::Headless().ColorRequests()[0].FullOpen);
  // The next one is cancelled again: the queue answers once.
  EXPECT_FALSE(Dialog->Execute());
  EXPECT_EQ(Dialog->Color(), TColor(0x123456));
}

}  // namespace

namespace {

using TFileChoice = mmpresent::TPresentation::TFileChoice;
using TFontChoice = mmpresent::TPresentation::TFontChoice;

class FileDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vcltest::StartPresentationOnce("headless"));
    vcltest::Headless().ClearChooserRequests();
  }
  void TearDown() override { vcltest::Headless().ClearChooserRequests(); }
  // Queues one choice for the next Execute(). FilterIndex counts from 1, as in the dialogs. An
  // empty pointer in the same queue means cancel, which is why the choice is wrapped in a shared
  // pointer.
  static void Answer(std::vector<std::string> Files, int32_t FilterIndex = 1) {
    auto answer = std::make_shared<TFileChoice>();
    answer->Files = std::move(Files);
    answer->FilterIndex = FilterIndex;
    vcltest::Headless().QueueFileAnswer(answer);
  }
};

TEST_F(FileDialogTest, TheChooserIsAskedWithTheFiltersFolderAndOptions) {
  TSaveDialog dialog(nullptr);
  // Descriptions and patterns alternate between the bars, so filter index 2 means the MP3 pair.
  // Several patterns in one pair are joined by a semicolon and are passed on as they stand.
  dialog.SetFilter("Wave Files (*.wav)|*.wav|MP3 Files (*.mp3)|*.mp3;*.mp2|Dangling");
  dialog.SetFilterIndex(2);
  dialog.SetInitialDir("/music");
  dialog.SetFileName("take");
  dialog.SetTitle("Export");
  dialog.SetOptions(TOpenOptions{ofHideReadOnly, ofOverwritePrompt});
  vcltest::Headless().QueueFileAnswer(nullptr);  // the user cancels
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(dialog.FileName(), "take");
  auto requests = vcltest::Headless().FileRequests();
  ASSERT_EQ(requests.size(), 1u);
  const TFileChoice& r = requests[0];
  EXPECT_TRUE(r.Save);
  EXPECT_TRUE(r.OverwritePrompt);
  EXPECT_FALSE(r.MultiSelect);
  EXPECT_EQ(r.Title, "Export");
  EXPECT_EQ(r.InitialDir, "/music");
  EXPECT_EQ(r.FilterIndex, 2);
  EXPECT_EQ(r.Files, (std::vector<std::string>{"take"}));
  // A description without patterns is left out.
  using TPairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(r.Filters, (TPairs{{"Wave Files (*.wav)", "*.wav"}, {"MP3 Files (*.mp3)", "*.mp3;*.mp2"}}));
}

TEST_F(FileDialogTest, TheChoiceTakesTheDefaultExtensionAndTellsADifferentOne) {
  struct TCase {
    std::string Chosen;
    std::string Expected;
    bool Different;
  };
  // The default extension is added only when the last part of the path has none. Another extension
  // is kept and told through ofExtensionDifferent. The comparison ignores case, so .SMP counts as
  // the default.
  const TCase cases[] = {
      {"/out/take", "/out/take.smp", false},
      {"/out/take.SMP", "/out/take.SMP", false},
      {"/out/take.wav", "/out/take.wav", true},
      {"/out.d/take", "/out.d/take.smp", false},  // a dot in the folder is no extension
  };
  for (const TCase& c : cases) {
    TOpenDialog dialog(nullptr);
    dialog.SetDefaultExt("smp");
    dialog.SetFilter("Presets|*.smp|All|*");
    Answer({c.Chosen}, 2);
    ASSERT_TRUE(dialog.Execute()) << c.Chosen;
    EXPECT_EQ(dialog.FileName(), c.Expected);
    EXPECT_EQ(dialog.Files()->Count(), 1);
    EXPECT_EQ(dialog.FilterIndex(), 2);
    EXPECT_EQ(dialog.Options().Contains(ofExtensionDifferent), c.Different) << c.Chosen;
  }
}

TEST_F(FileDialogTest, SeveralFilesComeBackWithTheirFolder) {
  TOpenDialog dialog(nullptr);
  dialog.SetOptions(TOpenOptions{ofAllowMultiSelect, ofFileMustExist});
  // One name has a space and one a letter outside ASCII: cutting the result at spaces would give
  // four entries instead of three.
  Answer({"/m/a.mp3", "/m/b c.mp3", "/m/ä.mp3"});
  ASSERT_TRUE(dialog.Execute());
  ASSERT_EQ(dialog.Files()->Count(), 3);
  EXPECT_EQ(dialog.Files()->Strings(0), "/m/a.mp3");
  EXPECT_EQ(dialog.Files()->Strings(1), "/m/b c.mp3");
  EXPECT_EQ(dialog.Files()->Strings(2), "/m/ä.mp3");
  EXPECT_EQ(dialog.FileName(), "/m/a.mp3");
  EXPECT_TRUE(vcltest::Headless().FileRequests().back().MustExist);
}

TEST_F(FileDialogTest, AChoiceThatDoesNotFitTheCallersBufferFails) {
  char buffer[8] = "x";
  OPENFILENAME ofn;
  ofn.lpstrFile = buffer;
  ofn.nMaxFile = sizeof(buffer);
  Answer({"/a/long/name.wav"});
  EXPECT_FALSE(GetOpenFileName(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
  // The path has 16 bytes, and two zeros make 18. The needed size comes back in the first two
  // bytes of the buffer, low byte first; the casts keep a negative char from spoiling the sum.
  EXPECT_EQ(uint8_t(buffer[0]) | (uint8_t(buffer[1]) << 8), 18);  // the path, its zero and the list's
  ofn.lStructSize = 0;
  EXPECT_FALSE(GetOpenFileName(&ofn));
  // The error belongs to the latest call, so the buffer error from the first one must not linger.
  EXPECT_EQ(CommDlgExtendedError(), 0u);
}

TEST_F(FileDialogTest, TheFontDialogStartsAtTheFontAndTakesTheChoice) {
  TFontDialog dialog(nullptr);
  dialog.Font()->SetName("Arial");
  // A negative height means the character height in pixels without the sign: -13 is asked as 13,
  // and the answer 16 is stored as -16.
  dialog.Font()->SetHeight(-13);
  dialog.Font()->SetStyle(TFontStyles{fsItalic});
  dialog.Font()->SetColor(clRed);
  vcltest::Headless().QueueFontAnswer(nullptr);
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(dialog.Font()->Name(), "Arial");
  auto requests = vcltest::Headless().FontRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Face, "Arial");
  EXPECT_EQ(requests[0].PixelHeight, 13);
  EXPECT_TRUE(requests[0].Italic);
  EXPECT_FALSE(requests[0].Bold);
  EXPECT_TRUE(requests[0].Effects);
  EXPECT_EQ(requests[0].Color, 0x0000FFu);

  auto answer = std::make_shared<TFontChoice>();
  // A face longer than the record's field is cut, never inside a character.
  answer->Face = std::string(30, 'x') + "äö";
  answer->PixelHeight = 16;
  answer->Bold = true;
  answer->Underline = true;
  answer->Color = 0x00FF00;
  vcltest::Headless().QueueFontAnswer(answer);
  ASSERT_TRUE(dialog.Execute());
  // In UTF-8 the face has 30 + 2 + 2 = 34 bytes. The record has room for 31 and a zero, so the cut
  // would split the first two-byte letter, and that letter is dropped whole.
  EXPECT_EQ(dialog.Font()->Name(), std::string(30, 'x'));
  EXPECT_EQ(dialog.Font()->Height(), -16);
  // The chosen style replaces the old one: the italic set at the start is gone.
  EXPECT_EQ(dialog.Font()->Style(), (TFontStyles{fsBold, fsUnderline}));
  EXPECT_EQ(dialog.Font()->Color(), TColor(0x00FF00));
  // Without effects the colour stays.
  dialog.SetOptions(TFontDialogOptions{});
  // Differs from the colour the font has now, so taking it over by mistake would show.
  answer->Color = 0x0000FF;
  vcltest::Headless().QueueFontAnswer(answer);
  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.Font()->Color(), TColor(0x00FF00));
}

}  // namespace
