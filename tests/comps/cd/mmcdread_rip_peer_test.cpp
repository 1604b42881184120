// A rip as the ripper builds it: CD reader -> trigger -> binary file (WAV), for track 2 in
// each copy mode; the file's data equals bchunk's track 2 of the same image, and soxi and
// ffprobe read it as 44100 Hz 16-bit stereo.
#include "CDTestSupport.h"
#include "base/Clock.h"
#include "cd/MMCDRead.h"
#include "devices/BinFile.h"
#include "devices/MMTrigg.h"

using namespace cdtest;

// Rips one track through the whole component chain and compares the result with independent tools.
// bchunk splits the same image first, then each copy mode gets new components and a WAV file of
// its own, so no mode can pass on another's output.
class CDRip : public TCDTest {};

TEST_F(CDRip, TrackTwoInEveryCopyModeEqualsBchunk) {
  WinNT = WinNT4Up = true;
  MakeDisc(FFolder, "disc", {300, 400, 250});
  int code = 0;
  std::string out = Shell("cd '" + FFolder + "' && bchunk -w disc.bin disc.cue b 2>&1", &code);
  ASSERT_EQ(code, 0) << out;
  std::string expected = ReadWholeFile(Path("b02.wav")).substr(44);
  AddDrive("Sim", {{"Disc", Path("disc.cue")}, {"Jitter", "0"}});
  aspi::ReenumerateCDDrives();
  CDDrives().ScanDrives();
  for (TMMCDCopyMode mode : {cmNormal, cmBurst, cmSync}) {
    SCOPED_TRACE(int(mode));
    std::string wav = Path("rip" + std::to_string(int(mode)) + ".wav");
    // Lives outside the block below because the trigger keeps a pointer to it for OnStop.
    struct TRun : TObject {
      bool Stopped = false;
      void Stop(TObject*) { Stopped = true; }
    } run;
    {
      TMMCDReader reader(nullptr);
      reader.SetDeviceID(0);
      ASSERT_TRUE(reader.ReadTOC());
      reader.SetCopyMode(mode);
      reader.SelectTrack(1);
      TMMTrigger trigger(nullptr);
      TMMBinaryFile file(nullptr);
      file.SetFileType(ftWAV);
      file.SetFileName(wav);
      reader.SetOutput(&trigger);
      trigger.SetOutput(&file);
      trigger.OnStop = TNotifyEvent(&run, &TRun::Stop);
      trigger.Start();
      // Waits for OnStop, but gives up after 100000 rounds of 10 ms so that a stalled rip fails
      // instead of hanging.
      for (int i = 0; i < 100000 && !run.Stopped; ++i) DelayMs(10, true);
      trigger.Close();
      // The file is destroyed before the trigger, so it is unhooked from the chain first.
      file.SetInput(nullptr);
    }
    ASSERT_TRUE(run.Stopped);
    std::string data = ReadWholeFile(wav);
    // Guards the subtraction and the substr below, which skip the 44-byte WAV header.
    ASSERT_GT(data.size(), 44u);
    // Compared as a bool so that a mismatch prints two sizes, not 940800 bytes (400 sectors of
    // 2352) of binary data.
    EXPECT_TRUE(data.substr(44) == expected) << data.size() - 44 << " bytes, bchunk " << expected.size();
    std::string info = Shell("soxi -r '" + wav + "'; soxi -b '" + wav + "'; soxi -c '" + wav + "' 2>&1");
    EXPECT_EQ(info, "44100\n16\n2\n");
    std::string probe =
        Shell("ffprobe -v error -show_entries stream=sample_rate,channels,codec_name -of csv=p=0 '" + wav + "' 2>&1");
    // ffprobe prints the fields in its own order, codec name first, not in the order requested.
    EXPECT_EQ(probe, "pcm_s16le,44100,2\n");
  }
}
