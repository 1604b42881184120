// The player's own choices among the shared units, with its window in process on the
// headless presentation and virtual time: the real-time driver opened by the player itself,
// MPEG audio in a ".WAV" file, and the door of the CD drive a title plays from.
#include <gtest/gtest.h>

#include <filesystem>

#include "PlayerTestSupport.h"
#include "aspi/CDDrives.h"
#include "aspi/SimDrives.h"
#include "base/Clock.h"
#include "cd/MMCDRead.h"
#include "comps/cd/CDTestSupport.h"
#include "devices/Layer.h"
#include "drivers/KrnlDriver.h"
#include "engine/MMEngine.h"
#include "ntkernel/Gsif.h"
#include "ntkernel/Wdm.h"
#include "platform/vcl/VclTestSupport.h"
#include "player/LoadSave.h"
#include "player/PlayerUnits.h"
#include "player/SevranoPlayer.h"
#include "skins/Dialoge.h"
#include "titles/Global.h"
#include "win/Paths.h"
#include "win/Volumes.h"

using SevranoPlayer::TMainForm;

namespace {

class PlayerUnits : public playertest::TPlayerFolder {
 protected:
  void SetUp() override {
    TPlayerFolder::SetUp();
    if (!vcltest::StartPresentationOnce("headless")) GTEST_SKIP() << "the headless presentation is not in force";
    PlayerSettings = TPlayerSettings();
    SevranoPlayer::ShowPlayerMessage = [this](const std::string& Text, int32_t) { Shown.push_back(Text); };
    Clock = std::make_unique<TVirtualClock>();
  }
  void TearDown() override {
    if (Form) Form->Free();
    Form = nullptr;
    vcltest::Pump();
    if (Started) DonePlayerUnits();
    // The next test starts from settings of its own.
    if (Drives) aspi::ReenumerateCDDrives();
    NtkShutdown();
    KrnlAccessLibraryOverride = nullptr;
    Clock.reset();
    SevranoPlayer::ShowPlayerMessage = [](const std::string& Text, int32_t Ms) { ShowTimedMessage(Text, Ms); };
    SetParams({});
    PlayerSettings = TPlayerSettings();
    TPlayerFolder::TearDown();
  }
  // The program's start as the player's main runs it, then its window with these files,
  // past its first two slow ticks (settings and device, then the first load).
  void Start(const std::vector<std::string>& Files) {
    std::vector<std::string> Params{"sevrano"};
    Params.insert(Params.end(), Files.begin(), Files.end());
    SetParams(Params);
    InitPlayerUnits();
    Started = true;
    // A program builds the driver list once, at its first use; each test builds its own.
    LayerRegisterDrivers();
    SkinPath = std::filesystem::path(GetModuleFileName(nullptr)).parent_path().string() + "/SKINS/";
    Form = new TMainForm(nullptr);
    Form->SlowTimerTimer(nullptr);
    Form->SlowTimerTimer(nullptr);
  }
  void Run(int Ms) {
    for (int T = 0; T < Ms; T += 50) {
      Clock->Advance(50);
      vcltest::Pump();
    }
  }
  // Plays the loaded title for Ms, then closes the window as the user does.
  void PlayAndClose(int Ms) {
    ASSERT_TRUE(Form->PlayPause(0));
    Run(Ms);
    Form->FormClose();
    Form->Free();
    Form = nullptr;
  }
  // A simulated CD drive E with an audio disc; its root folder.
  std::string SimulatedDrive() {
    cdtest::SetInteger(HKEY_CURRENT_USER, aspi::CDDrivesKey, "RealDrives", 0);
    cdtest::MakeDisc(Path(""), "disc", {300});
    cdtest::SetString(HKEY_CURRENT_USER, cdtest::SimKey("Sim"), "Kind", "reader");
    cdtest::SetString(HKEY_CURRENT_USER, cdtest::SimKey("Sim"), "Disc", Path("disc.cue"));
    cdtest::SetString(HKEY_CURRENT_USER, cdtest::SimKey("Sim"), "Letter", "E");
    aspi::ReenumerateCDDrives();
    CDDrives().ScanDrives();
    Drives = true;
    return aspi::FindSimDrive("Sim") ? MappedDriveFolder('E') : std::string();
  }
  static void General(const std::string& Name, int32_t Value) {
    cdtest::SetInteger(HKEY_CURRENT_USER, "Software\\Drennic\\Tollimar\\General", Name, DWORD(Value));
  }

  TMainForm* Form = nullptr;
  bool Started = false;
  bool Drives = false;
  std::unique_ptr<TVirtualClock> Clock;
  std::vector<std::string> Shown;
};

// The player opens the real-time driver's device itself, without the access library the
// mixing program goes through, and a deck set to "KERNEL" plays through the driver onto its
// card; at the player's end the device is closed.
TEST_F(PlayerUnits, ThePlayerOpensTheRealTimeDriverItself) {
  soundtest::SetSetting("Output", "null");
  const std::string Card = "Software\\Drennic\\Sound\\GSIF\\0";
  cdtest::SetString(HKEY_CURRENT_USER, Card, "Name", "Sim");
  cdtest::SetString(HKEY_CURRENT_USER, Card, "File", "simgsif.sys");
  cdtest::SetString(HKEY_CURRENT_USER, Card, "Output", "file");
  cdtest::SetInteger(HKEY_CURRENT_USER, Card, "Channels", 2);
  cdtest::SetInteger(HKEY_CURRENT_USER, Card, "Rates", GsifRateFlag44100);
  cdtest::SetInteger(HKEY_CURRENT_USER, Card, "Format", 16);
  cdtest::SetInteger(HKEY_CURRENT_USER, Card, "BlockFrames", 128);
  cdtest::SetInteger(HKEY_CURRENT_USER, Card, "Version", 0x10070);
  // The access library out of reach: only the player's own road leads to the driver.
  KrnlAccessLibraryOverride = "mmnohelvlink.dll";
  // "KERNEL" comes last in the driver list.
  LayerRegisterDrivers();
  const int32_t Kernel = LayerGetDriverCount();
  LayerDoneDrivers();
  General("DriverInterface", Kernel);
  const std::string Title = Sine("a.wav", 440, 2);
  Start({Title});
  char Id[256] = "";
  ASSERT_EQ(LayerGetDriverID(Kernel, Id), 0) << "the driver is registered";
  EXPECT_STREQ(Id, "KERNEL");
  ASSERT_TRUE(Form->Engine()->GetOpened()) << (Shown.empty() ? "" : Shown.back());
  PlayAndClose(1500);
  DonePlayerUnits();
  Started = false;
  EXPECT_FALSE(KrnlDriverLoaded());
  NtkShutdown();
  const std::string Heard = playertest::Recording(Path("out"));
  ASSERT_FALSE(Heard.empty()) << "the card wrote nothing";
  const int Sent = playertest::RoughFrequency(Title, 0.1, 0.5);
  EXPECT_NEAR(playertest::RoughFrequency(Heard, 0.1, 0.5), Sent, Sent / 20);
}

// MPEG audio in a ".WAV" file, as ffmpeg writes it, plays in the player.
TEST_F(PlayerUnits, AWaveFileHoldingMpegAudioPlays) {
  const std::string Title = Path("mpeg.wav");
  const std::string Command =
      "ffmpeg -v error -f lavfi -i 'sine=frequency=440:duration=2' -ac 2 -ar 44100 -c:a "
      "libmp3lame -b:a 128k -f wav '" +
      Title + "'";
  ASSERT_EQ(std::system(Command.c_str()), 0) << Command;
  Start({Title});
  ASSERT_FALSE(Form->Deck().Channel->IsEmpty()) << (Shown.empty() ? "" : Shown.back());
  EXPECT_EQ(Form->Deck().Channel->GetFileType(), ftMpeg);
  PlayAndClose(1500);
  const std::string Heard = playertest::Recording(Path("out"));
  ASSERT_FALSE(Heard.empty());
  const int Sent = playertest::RoughFrequency(Sine("sine.wav", 440, 1), 0.1, 0.5);
  EXPECT_NEAR(playertest::RoughFrequency(Heard, 0.1, 0.5), Sent, Sent / 20);
}

// A title on a data CD keeps its drive's door locked while it is loaded and plays, and the
// door opens again when the title goes.
TEST_F(PlayerUnits, ATitleOnACDLocksTheDriveDoorWhileItPlays) {
  const std::string Root = SimulatedDrive();
  ASSERT_FALSE(Root.empty());
  auto Drive = aspi::FindSimDrive("Sim");
  // A file in the drive's root, as its file system shows it.
  std::filesystem::copy_file(Sine("a.wav", 440, 2), Root + "/a.wav");
  Start({Root + "/a.wav"});
  ASSERT_FALSE(Form->Deck().Channel->IsEmpty());
  ASSERT_TRUE(Form->PlayPause(0));
  Run(500);
  EXPECT_TRUE(Drive->Locked());
  Form->EjectPlayer(0);
  EXPECT_FALSE(Drive->Locked());
}

}  // namespace
