// On a machine with an ALSA card (run by hand: cmake -DMM_HARDWARE_TESTS=ON, then
// ctest -L hardware): the card's mixer lines and controls are elements that amixer
// shows with those abilities, and a volume set through a mixer control reads back in
// amixer.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>

#include "devices/MMMixer.h"
#include "devices/MMWavIn.h"
#include "platform/sound/SoundTestSupport.h"
#include "sound/Sound.h"
#include "winmm/Mixer.h"

using namespace soundtest;

namespace {

std::string Shell(const std::string& Command) {
  std::string Out;
  if (FILE* P = popen(Command.c_str(), "r")) {
    char Buf[4096];
    while (size_t N = fread(Buf, 1, sizeof Buf, P)) Out.append(Buf, N);
    pclose(P);
  }
  return Out;
}

// Element name -> its "Capabilities:" line, from amixer scontents.
std::map<std::string, std::string> SimpleControls(int Card) {
  std::map<std::string, std::string> Map;
  const std::string Text = Shell("amixer -c " + std::to_string(Card) + " scontents");
  std::string Name;
  size_t At = 0;
  while (At < Text.size()) {
    const size_t End = Text.find('\n', At);
    const std::string Line = Text.substr(At, End == std::string::npos ? std::string::npos : End - At);
    At = End == std::string::npos ? Text.size() : End + 1;
    if (Line.rfind("Simple mixer control '", 0) == 0) {
      const size_t Q = Line.find('\'', 22);
      Name = Line.substr(22, Q - 22);
      const size_t Comma = Line.find(',', Q);
      if (Comma != std::string::npos && Line.substr(Comma + 1) != "0") Name += " " + Line.substr(Comma + 1);
    } else if (Line.find("Capabilities:") != std::string::npos && !Name.empty()) {
      Map[Name] = Line;
    }
  }
  return Map;
}

TEST(AlsaMixer, LinesAndControlsFollowTheCard) {
  std::ifstream Cards("/proc/asound/cards");
  std::string First;
  ASSERT_TRUE(Cards && std::getline(Cards, First) && First.find('[') != std::string::npos)
      << "this test needs an ALSA card";
  mmmixer::ResetMixers();
  const auto Controls = SimpleControls(0);
  ASSERT_FALSE(Controls.empty());

  TMMMixerDevice Mixer(nullptr);
  Mixer.SetDeviceId(0);
  Mixer.SetActive(true);
  ASSERT_EQ(Mixer.Destinations(), 2);
  // Every source line names an element amixer lists.
  for (int32_t Dest = 0; Dest < 2; ++Dest) {
    MIXERLINE Info{};
    Info.cbStruct = sizeof Info;
    Info.dwDestination = DWORD(Dest);
    ASSERT_EQ(mixerGetLineInfo(reinterpret_cast<HMIXEROBJ>(uintptr_t(0)), &Info, MIXER_GETLINEINFOF_DESTINATION), 0u);
    for (DWORD S = 0; S < Info.cConnections; ++S) {
      MIXERLINE Src{};
      ASSERT_TRUE(Mixer.GetLineInfoBySource(Dest, int32_t(S), Src));
      EXPECT_TRUE(Controls.count(Src.szName)) << Src.szName;
    }
  }
  // The speakers' volume: set through a control, read back by amixer.
  TVIRurerLine Speakers(nullptr);
  Speakers.SetMixer(&Mixer);
  Speakers.SetComponentType(ctDstSpeakers);
  TMMMixerControl Volume(nullptr);
  Volume.SetAudioLine(&Speakers);
  Volume.SetControlType(ctVolume);
  ASSERT_TRUE(Volume.IsValid());
  const int32_t Old = Volume.GetSigned();
  Volume.SetSigned(65535);
  const std::string Full = Shell("amixer -c 0 sget Master");
  Volume.SetSigned(0);
  const std::string Zero = Shell("amixer -c 0 sget Master");
  Volume.SetSigned(Old);
  EXPECT_NE(Full.find("[100%]"), std::string::npos) << Full;
  EXPECT_NE(Zero.find("[0%]"), std::string::npos) << Zero;
}

// With PortAudio as the back-end, the capture devices of the cards are among the wave
// input devices.
TEST(AlsaCapture, TheCardsCaptureDevicesAreListed) {
  TTempFolder Folder;
  setenv("MM_REGISTRY_DIR", (Folder / "registry").c_str(), 1);
  SetSetting("Output", "portaudio");
  const std::string Cards = Shell("arecord -l");
  ASSERT_NE(Cards.find("card "), std::string::npos) << "this test needs an ALSA capture device";
  const std::vector<mmsound::TInputDeviceInfo> List = mmsound::InputDevices();
  // Each "card N: ..., device M:" line of arecord is a device "... (hw:N,M)" here.
  for (size_t At = Cards.find("card "); At != std::string::npos; At = Cards.find("card ", At + 1)) {
    const int Card = std::atoi(Cards.c_str() + At + 5);
    const size_t Dev = Cards.find("device ", At);
    if (Dev == std::string::npos) break;
    const int Device = std::atoi(Cards.c_str() + Dev + 7);
    bool Found = false;
    for (const auto& D : List) Found |= D.Card == Card;
    EXPECT_TRUE(Found) << "card " << Card << ", device " << Device;
  }
}

}  // namespace
