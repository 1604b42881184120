#pragma once
// The recording runs in tests: a simulated recorder bound through the real library, WAVE
// files made by sox, and answers to every question of a run.
#include <gtest/gtest.h>

#include <filesystem>

#include "cd/RipperRuns.h"
#include "core/MMUtils.h"
#include "platform/aspi/AspiTestSupport.h"
#include "platform/vcl/VclTestSupport.h"
#include "rtl/SysUtils.h"

namespace writertest {

using namespace cdtest;

// Answers every question with yes and records what was shown.
struct TRunAnswers : TWriterRunUI {
  std::vector<std::string> Shown;
  bool Yes = true;
  void Error(const std::string& Text) override { Shown.push_back("error " + Text); }
  void Information(const std::string& Text) override { Shown.push_back("information " + Text); }
  void Plain(const std::string& Text) override { Shown.push_back("plain " + Text); }
  bool Ask(const std::string& Text) override {
    Shown.push_back("ask " + Text);
    return Yes;
  }
  bool CDText(std::string& Artist, std::string& Title) override {
    Artist = "The \"Tin\" Band";
    Title = "Songs";
    return true;
  }
  std::string Label = "TOLLIMAR DATA";
  bool DataStatistics(const TDirTreeTotals* Imported, const TDirTreeTotals* HardDisk,
                      const TDirTreeTotals* Merged) override {
    Shown.push_back(Format("data statistics %d %d %d", int32_t(Imported ? Imported->Files : 0),
                           int32_t(HardDisk ? HardDisk->Files : 0), int32_t(Merged ? Merged->Files : 0)));
    return Yes;
  }
  bool VolumeLabel(std::string& Text) override {
    Text = Label;
    return true;
  }
  bool AudioStatistics(int32_t Files, int32_t Tracks, int32_t CuePoints, uint32_t, const std::string& Time) override {
    Shown.push_back(Format("statistics %d %d %d %s", Files, Tracks, CuePoints, Time));
    return Yes;
  }
};

class TWriterRunTest : public TCDTest {
 protected:
  void SetUp() override {
    TCDTest::SetUp();
    ASSERT_TRUE(vcltest::StartPresentationOnce("headless"));
    WinNT = true;
    AddDrive("W", {{"Kind", "recorder"}, {"Vendor", "DRENNIC"}, {"Product", "CRD-BP1900P"}});
    aspi::ReenumerateCDDrives();
    ASSERT_EQ(InitWriterDevices(false), 1);
    ASSERT_EQ(WriterDevices.size(), 1u);
  }
  void TearDown() override {
    FreeWriterLibrary();
    TCDTest::TearDown();
  }
  // A WAVE file of CD audio made by sox; its sample bytes in Data.
  std::string Wave(const std::string& Name, double Seconds, std::string* Data = nullptr) {
    std::string raw = MakeAudio(FFolder, Name, Seconds);
    std::string path = Path(Name + ".wav");
    Shell("sox -t raw -r 44100 -c 2 -b 16 -e signed-integer -L '" + Path(Name + ".raw") + "' '" + path + "'");
    if (Data) *Data = ReadWholeFile(Path(Name + ".raw"));
    return path;
  }
  std::string Cue() { return ReadWholeFile(Path("_Writer_.Cue")); }
};

}  // namespace writertest
