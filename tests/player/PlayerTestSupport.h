#pragma once
// Shared by the player's tests: a test folder that is the registry, the runtime folder
// and the sound device's output folder, audio titles made by sox, and the rough
// frequency sox reads from a piece of a recording.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/titles/AppTestSupport.h"
#include "platform/sound/SoundTestSupport.h"
#include "titles/Global.h"
#include "win/Library.h"

namespace playertest {

class TPlayerFolder : public apptest::TAppTest {
 protected:
  void SetUp() override {
    TAppTest::SetUp();
    setenv("MM_RUNTIME_DIR", Path("run").c_str(), 1);
    std::filesystem::create_directories(Path("out"));
    soundtest::SetSetting("Output", "file");
    soundtest::SetSetting("OutputFolder", Path("out"));
    // The skins beside the test programs.
    SkinPath = std::filesystem::path(GetModuleFileName(nullptr)).parent_path().string() + "/SKINS/";
  }
  void TearDown() override {
    unsetenv("MM_RUNTIME_DIR");
    TAppTest::TearDown();
  }
  // A 16-bit stereo sine made by sox, at half scale unless said.
  std::string Sine(const std::string& Name, int Hz, double Seconds, double Volume = 0.5) {
    const std::string File = Path(Name);
    const std::string Command = "sox -R -n -r 44100 -c 2 -b 16 '" + File + "' synth " + std::to_string(Seconds) +
                                " sine " + std::to_string(Hz) + " vol " + std::to_string(Volume) + " 2>/dev/null";
    EXPECT_EQ(std::system(Command.c_str()), 0) << Command;
    return File;
  }
};

// What a shell command prints.
inline std::string CommandOutput(const std::string& Command) {
  std::string Out;
  if (FILE* P = popen(Command.c_str(), "r")) {
    char Buffer[512];
    while (size_t N = fread(Buffer, 1, sizeof Buffer, P)) Out.append(Buffer, N);
    pclose(P);
  }
  return Out;
}

// sox's rough frequency of Seconds of File from Start, counted from its first sound.
inline int RoughFrequency(const std::string& File, double Start, double Seconds) {
  const std::string Out = CommandOutput("sox '" + File + "' -n silence 1 0.002 1% trim " + std::to_string(Start) + " " +
                                        std::to_string(Seconds) + " stat 2>&1");
  const size_t At = Out.find("Rough   frequency:");
  return At == std::string::npos ? -1 : std::atoi(Out.c_str() + At + 18);
}

// sox's maximum amplitude of a file (0..1).
inline double MaximumAmplitude(const std::string& File) {
  const std::string Out = CommandOutput("sox '" + File + "' -n stat 2>&1");
  const size_t At = Out.find("Maximum amplitude:");
  return At == std::string::npos ? -1 : std::atof(Out.c_str() + At + 18);
}

// The largest WAV file of a folder: the file device's recording of the run.
inline std::string Recording(const std::string& Folder) {
  std::string Path;
  uintmax_t Size = 0;
  for (const auto& E : std::filesystem::directory_iterator(Folder))
    if (E.path().extension() == ".wav" && E.file_size() > Size) {
      Size = E.file_size();
      Path = E.path().string();
    }
  return Path;
}

}  // namespace playertest
