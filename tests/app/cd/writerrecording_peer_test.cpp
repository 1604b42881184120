// An audio disc recorded on a simulated recorder and read back by bchunk.
#include <algorithm>
#include <functional>

#include "WriterRunSupport.h"
#include "aspi/SimDrives.h"
#include "base/Clock.h"
#include "win/Threads.h"

namespace {

using namespace writertest;
using WriterRecording = TWriterRunTest;

// The progress window's side: what was shown, and whether it came on the window thread.
struct TProgressLog : TWriterProgressSink {
  // Taken on the thread that makes the log, which is the test's own and stands for the window
  // thread.
  DWORD WindowThread = GetCurrentThreadId();
  // Once set it stays set, so a single call from another thread is enough to fail a test.
  bool OtherThread = false;
  std::vector<std::string> Shown;
  std::function<void(const TWriterProgressView&)> OnShow;
  void ShowWriterProgress(const TWriterProgressView& View) override {
    OtherThread |= GetCurrentThreadId() != WindowThread;
    Shown.push_back(View.Message1);
    // Runs after the message is noted, so a view that makes a test abort the run is in the log as
    // well.
    if (OnShow) OnShow(View);
  }
  void HideWriterProgress() override {
    OtherThread |= GetCurrentThreadId() != WindowThread;
    Shown.push_back("hidden");
  }
  // Looks for a whole message, not for a part of one.
  bool Saw(const std::string& Text) const { return std::find(Shown.begin(), Shown.end(), Text) != Shown.end(); }
};

TEST_F(WriterRecording, AnAudioDiscIsRecordedAndReadsBackAsItsFiles) {
  std::string dataA, dataB;
  const std::string a = Wave("a", 4.5, &dataA), b = Wave("b", 5, &dataB);
  TAppSettings settings;
  // Without a gap, the running time checked below is the audio and the 2-second lead.
  settings.CDWGapSize = 0;
  settings.CDWEject = false;
  TVirtualClock clock;
  TRunAnswers ui;
  TProgressLog progress;
  TWriterRunner runner(&progress);
  const int32_t result =
      RecordAudioCD(runner, *WriterDevices[0], {{a, "One", "Ann"}, {b, "Two", "Bob"}}, settings, FFolder, false, ui);
  EXPECT_EQ(result, CDR_SUCCESS);
  // An assertion and not an expectation, because back() and front() below need at least one entry.
  ASSERT_FALSE(ui.Shown.empty());
  EXPECT_EQ(ui.Shown.back(), "plain Process completed without any errors.");
  EXPECT_FALSE(std::filesystem::exists(Path("_Writer_.Cue"))) << "the cue sheet goes after the run";
  EXPECT_FALSE(progress.OtherThread) << "the progress window is touched on its own thread only";
  EXPECT_TRUE(progress.Saw("Compiling Cuesheet... Please Wait..."));
  // At 75 blocks a second, 5 s of audio are 375 blocks.
  EXPECT_TRUE(progress.Saw("Writing Track 2 (0 of 375)"));
  EXPECT_TRUE(progress.Saw("Writing Track 2 (375 of 375)"));
  // 4.5 s are 337.5 blocks and take 338; with 375 for the second file that makes 713, or 9 s and
  // 38 blocks. The 2-second lead brings it to 00:11:38.
  EXPECT_EQ(ui.Shown.front(), "statistics 2 2 2 00:11:38");

  // bchunk cuts the recorded image into its tracks; each is the file's audio (whole
  // blocks), with nothing but silence after it.
  const std::string cue = aspi::FindSimDrive("W")->ImageCuePath();
  // The image lies beside its cue sheet under the same name, so the four characters of the
  // extension are exchanged.
  const std::string bin = cue.substr(0, cue.size() - 4) + ".bin";
  int code = 0;
  // bchunk writes its tracks to the current folder, hence the change to the test's own; -w gives
  // the audio tracks WAV headers.
  std::string out = Shell("cd '" + FFolder + "' && bchunk -w '" + bin + "' '" + cue + "' track 2>&1", &code);
  ASSERT_EQ(code, 0) << out;
  int n = 1;
  for (const std::string* data : {&dataA, &dataB}) {
    std::string track = ReadWholeFile(Path(Format("track%.2d.wav", n++)));
    ASSERT_GE(track.size(), 44u + data->size());
    // The samples begin after the 44 bytes of the WAV header.
    std::string audio = track.substr(44);
    EXPECT_EQ(audio.size() % 2352, 0u);
    EXPECT_TRUE(audio.compare(0, data->size(), *data) == 0) << n;
    // The first file ends halfway through block 338, so its last 1176 bytes must be zero. The
    // second fills its 375 blocks exactly, and a search from the end finds nothing.
    EXPECT_EQ(audio.find_first_not_of('\0', data->size()), std::string::npos) << n;
  }
}

TEST_F(WriterRecording, AnEraseRunsToItsEndOrStopsAtCancel) {
  // The device list is made once per load, so the library is freed before the drive's medium
  // changes and is loaded again afterwards.
  FreeWriterLibrary();
  SetString(HKEY_CURRENT_USER, SimKey("W"), "Medium", "CD-RW");
  // The delay gives the erase a span in which the animated view is shown and Cancel can come.
  SetString(HKEY_CURRENT_USER, SimKey("W"), "BlankDelay", "3000");
  aspi::ReenumerateCDDrives();
  ASSERT_EQ(InitWriterDevices(false), 1);
  for (bool cancel : {false, true}) {
    TVirtualClock clock;
    TRunAnswers ui;
    TProgressLog progress;
    TWriterRunner runner(&progress);
    if (cancel)
      progress.OnShow = [&](const TWriterProgressView& V) {
        // The abort is asked for from inside the display call, while the erase is under way.
        if (V.Animate) runner.Abort();
      };
    EXPECT_EQ(EraseDisc(runner, *WriterDevices[0], ui), cancel ? CDR_USER_ABORT : CDR_SUCCESS) << cancel;
    // The question and the final message are the two entries, whether the run ends or is stopped.
    ASSERT_EQ(ui.Shown.size(), 2u) << cancel;
    EXPECT_EQ(ui.Shown[0].substr(0, 12), "ask Warning!");
    EXPECT_EQ(ui.Shown[1],
              cancel ? "information Process terminated by user!" : "plain Process completed without any errors.");
    EXPECT_TRUE(progress.Saw("Erasing Disc... Please Wait...")) << cancel;
    EXPECT_FALSE(progress.OtherThread);
  }
  // No is no erase.
  TRunAnswers no;
  no.Yes = false;
  // No progress sink is given, since a refused question leaves nothing to show.
  TWriterRunner runner(nullptr);
  EXPECT_EQ(EraseDisc(runner, *WriterDevices[0], no), 0);
}

TEST_F(WriterRecording, ADataDiscIsRecordedAndReadsBackAsItsFiles) {
  WriteWholeFile(Path("alpha.txt"), "Alpha file\n");
  WriteWholeFile(Path("beta.dat"), std::string(5000, 'b'));
  TVirtualClock clock;
  TRunAnswers ui;
  // Longer than the 32 characters an ISO 9660 volume label holds; the disc is expected to carry
  // the first 32.
  ui.Label = std::string(40, 'L');
  TAppSettings settings;
  settings.CDWEject = false;
  settings.CDWJoliet = true;
  TProgressLog progress;
  TWriterRunner runner(&progress);
  // The third file was not written, and the run still succeeds: the statistics below count 2
  // files.
  EXPECT_EQ(RecordDataCD(runner, *WriterDevices[0], {Path("alpha.txt"), Path("beta.dat"), Path("gone.txt")}, settings,
                         false, ui),
            CDR_SUCCESS);
  EXPECT_EQ(ui.Shown,
            (std::vector<std::string>{"data statistics 0 0 2", "plain Process completed without any errors."}));
  EXPECT_FALSE(progress.OtherThread);
  // Finding the beginning at position 0 makes this a prefix test. The total must not be 0, so a
  // count shown before the track's size is known does not pass.
  EXPECT_TRUE(std::any_of(progress.Shown.begin(), progress.Shown.end(), [](const std::string& Line) {
    return Line.rfind("Writing Data Track (0 of ", 0) == 0 && Line != "Writing Data Track (0 of 0)";
  })) << "the data track's blocks counted from 0";

  // bchunk turns the recorded track into an ISO image; isoinfo reads its label and files.
  const std::string cue = aspi::FindSimDrive("W")->ImageCuePath();
  const std::string bin = cue.substr(0, cue.size() - 4) + ".bin";
  int code = 0;
  // Without -w the data track comes out as an ISO image, named after the given base and the track
  // number.
  std::string out = Shell("cd '" + FFolder + "' && bchunk '" + bin + "' '" + cue + "' data 2>&1", &code);
  ASSERT_EQ(code, 0) << out;
  const std::string iso = Path("data01.iso");
  const std::string label = std::string(32, 'L');
  EXPECT_NE(Shell("isoinfo -d -i '" + iso + "'").find("Volume id: " + label), std::string::npos);
  EXPECT_NE(Shell("isoinfo -J -d -i '" + iso + "'").find("Joliet"), std::string::npos);
  // With -J the names are read from the Joliet tree, which keeps the small letters; ";1" is the
  // file's version number.
  EXPECT_EQ(Shell("isoinfo -J -i '" + iso + "' -x '/alpha.txt;1'"), "Alpha file\n");
  EXPECT_EQ(Shell("isoinfo -J -i '" + iso + "' -x '/beta.dat;1'"), std::string(5000, 'b'));
}

TEST_F(WriterRecording, ADataDiscNeedsAWritableDisc) {
  FreeWriterLibrary();
  // The recorder itself stays in the list, so the refusal below comes from the missing disc.
  SetString(HKEY_CURRENT_USER, SimKey("W"), "Medium", "none");
  aspi::ReenumerateCDDrives();
  ASSERT_EQ(InitWriterDevices(false), 1);
  WriteWholeFile(Path("alpha.txt"), "Alpha file\n");
  TRunAnswers ui;
  TWriterRunner runner(nullptr);
  EXPECT_EQ(RecordDataCD(runner, *WriterDevices[0], {Path("alpha.txt")}, TAppSettings(), false, ui), 0);
  EXPECT_TRUE(ui.Shown.empty()) << "no disc status, nothing to say";
}

}  // namespace
