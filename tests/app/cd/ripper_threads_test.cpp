// The ripper's worker against its window: the chain's trigger thread reads the disc and
// writes the output file while the window thread reads its positions for the copy
// dialog's figures, and Cancel from the window thread stops it in the middle.
#include "RipperTestSupport.h"

using namespace rippertest;

namespace {

class RipperThreads : public TRipperTest {
 protected:
  void SetUp() override {
    TRipperTest::SetUp();
    Bin = MakeDisc(FFolder, "disc", {600, 450, 150});
    // A drive that reads at 8x, so the window has turns while the worker reads.
    AddDrive("Sim", {{"Disc", Path("disc.cue")}, {"Letter", "E"}, {"Jitter", "0"}, {"Pace", "1"}, {"Speeds", "1411"}});
    aspi::ReenumerateCDDrives();
    CDDrives().ScanDrives();
    AppSettings.CDAInternalCodec = false;  // plain WAVE rips into the ripper folder
  }
  // Every idle turn the dialog's figures are read again, as its timer does, so the window
  // thread reads the reader's and the file's state as often as it can while they move.
  void BusyIdle(TObject* Sender, bool& Done) {
    if (TCDCopyDlg* d = Ripper ? Ripper->CopyDialog() : nullptr; d && d->Visible() && d->Outcome() == 0) {
      d->UpdateProgress();
      ++Ticks;
    }
    Idle(Sender, Done);
  }
  void Run() { Application->OnIdle = TIdleEvent(this, &RipperThreads::BusyIdle); }
  std::string Bin;
  int32_t Ticks = 0;
};

}  // namespace

TEST_F(RipperThreads, TheWindowReadsTheFiguresWhileTheWorkerRips) {
  MakeRipper();
  ReadFirstDrive();
  ASSERT_EQ(List->Items()->Count(), 3);
  Mark(0);
  Mark(1);
  Run();
  Ripper->RipSelected();
  EXPECT_EQ(Ripper->LastCopyOutcome(), 6007);
  EXPECT_GT(Ticks, 0);
  // Both tracks whole, byte for byte, and no temporary file left.
  std::vector<std::string> rips;
  for (const auto& e : std::filesystem::directory_iterator(Path("rip"))) rips.push_back(e.path().string());
  std::sort(rips.begin(), rips.end());
  ASSERT_EQ(rips.size(), 2u) << Listing("rip");
  const std::string first = ReadWholeFile(rips[0]).substr(44), second = ReadWholeFile(rips[1]).substr(44);
  const std::string a = Bin.substr(0, 600 * 2352), b = Bin.substr(600 * 2352, 450 * 2352);
  EXPECT_TRUE((first == a && second == b) || (first == b && second == a));
}

TEST_F(RipperThreads, CancelFromTheWindowStopsTheWorkerInTheMiddle) {
  MakeRipper();
  ReadFirstDrive();
  Mark(0);
  Run();
  CancelAt = 50;
  Ripper->RipSelected();
  EXPECT_EQ(Ripper->LastCopyOutcome(), 6006);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("rip")), {}), 0) << Listing("rip");
  // The window goes on: a second run of the same track completes.
  Ripper->RipSelected();
  EXPECT_EQ(Ripper->LastCopyOutcome(), 6007);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("rip")), {}), 1) << Listing("rip");
}
