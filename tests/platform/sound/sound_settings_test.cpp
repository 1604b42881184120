// The sound settings, the device lists, and the virtual inputs.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>

#include "SoundTestSupport.h"
#include "platform/win/kernel_support.h"

using namespace soundtest;
using namespace mmsound;

namespace {

// Checks how stored sound settings turn into output and input device lists, and how the inputs
// opened from those lists deliver samples. The tests write values with SetSetting, read them back
// through ReadSoundSettings, OutputDevices or InputDevices, and search the log for complaints.
// Settings must be written before a list is read, since each expectation describes the list for
// the values in force at that moment. The last test opens listed inputs with TSoundInput and moves
// a virtual clock by hand, which makes the byte counts exact.
class SoundSettings : public TSoundTest {};

TEST_F(SoundSettings, MalformedValuesFallBackToDefaultsAndAreLogged) {
  SetSetting("Output", "bogus");
  SetSetting("Channels", DWORD(9));
  SetSetting("PeriodMs", "0");
  // Six entries, three survivors: the empty one and "nonsense" are dropped, "tone:abc" stays with
  // the default 1000 Hz, and " silence " counts as a repeat because the blanks around it are
  // ignored.
  SetSetting("Inputs", "silence;;tone:abc; silence ;tone:440;nonsense");
  const TSoundSettings S = ReadSoundSettings();
  EXPECT_TRUE(S.Auto);
  EXPECT_EQ(S.Channels, 2);
  EXPECT_EQ(S.PeriodMs, 10);
  EXPECT_EQ(S.Inputs, (std::vector<std::string>{"silence", "tone:1000", "tone:440"}));
  for (const char* Part : {"Output \"bogus\"", "Channels", "PeriodMs", "empty Inputs entry", "tone:abc", "listed twice",
                           "\"nonsense\" is not known"})
    EXPECT_TRUE(Logged(Part)) << Part;
  const auto In = InputDevices();
  // A lower bound only, because mix inputs may follow the three named ones.
  ASSERT_GE(In.size(), 3u);
  EXPECT_EQ(In[0].Name, "Silence");
  EXPECT_EQ(In[1].Name, "Tone 1000 Hz");
  EXPECT_EQ(In[2].Name, "Tone 440 Hz");
}

TEST_F(SoundSettings, WithoutCardOrServerAutoIsTheNullDevice) {
  std::ifstream Cards("/proc/asound/cards");
  std::string Line;
  std::getline(Cards, Line);
  // Keeps the JACK library from launching a server of its own while the devices are listed, which
  // would change the result.
  setenv("JACK_NO_START_SERVER", "1", 1);
  const auto Out = OutputDevices();
  // A file that cannot be opened or is empty leaves the stream failed, so such a machine takes the
  // path without a card.
  if (Cards && Line.find("no soundcards") == std::string::npos) {
    // A machine with a card: "auto" took PortAudio.
    ASSERT_FALSE(Out.empty());
    EXPECT_EQ(Out[0].Backend, TBackend::PortAudio);
    return;
  }
  ASSERT_EQ(Out.size(), 2u);
  EXPECT_EQ(Out[0].Name, "Null device");
  EXPECT_EQ(Out[0].Backend, TBackend::Null);
  EXPECT_EQ(Out[1].Backend, TBackend::File);
  // Without an Inputs setting: one silent input first, then the devices' mix inputs.
  const auto In = InputDevices();
  // The silent input plus one mix input for each of the two outputs above.
  ASSERT_EQ(In.size(), 3u);
  EXPECT_EQ(In[0].Kind, TInputKind::Silence);
}

// Without a card the file device and what each clocked device plays are always offered,
// after the devices of the chosen back-end and the inputs the settings name (so the
// default devices stay the same), and an input the settings name is not listed twice.
TEST_F(SoundSettings, TheFileDeviceAndTheMixInputsAreAlwaysListed) {
  // Four channels give two mix inputs per device, one for each stereo pair, while two channels
  // give one without a suffix. Repeats are recognised by pair, not by spelling: "mix:Null device"
  // with four channels stands for pair 1+2, so only (3+4) is added for that device.
  struct Case {
    const char* Output;
    DWORD Channels;
    const char* Inputs;  // nullptr: no setting yet
    std::vector<std::string> Outs, Ins;
  } Cases[] = {
      {"null", 2, nullptr, {"Null device", "File device"}, {"Silence", "Mix Null device", "Mix File device"}},
      {"file", 4, nullptr, {"File device"}, {"Silence", "Mix File device (1+2)", "Mix File device (3+4)"}},
      {"file", 2, "tone:440;mix:File device (1+2)", {"File device"}, {"Tone 440 Hz", "Mix File device (1+2)"}},
      {"null",
       4,
       "mix:Null device",
       {"Null device", "File device"},
       {"Mix Null device", "Mix Null device (3+4)", "Mix File device (1+2)", "Mix File device (3+4)"}},
  };
  for (const Case& C : Cases) {
    SetSetting("Output", C.Output);
    SetSetting("Channels", C.Channels);
    // Nothing in this loop removes an earlier Inputs value, so a nullptr case placed after a named
    // one would inherit its inputs.
    if (C.Inputs) SetSetting("Inputs", C.Inputs);  // the cases without come first
    std::vector<std::string> Outs, Ins;
    for (const auto& D : OutputDevices()) {
      Outs.push_back(D.Name);
      EXPECT_EQ(D.MaxChannels, int(C.Channels)) << D.Name;
    }
    for (const auto& D : InputDevices()) Ins.push_back(D.Name);
    EXPECT_EQ(Outs, C.Outs) << C.Output << " " << C.Channels;
    EXPECT_EQ(Ins, C.Ins) << C.Output << " " << C.Channels;
  }
}

// Without a JACK server, looking for one says nothing on the terminal and one line in the
// log, however often the lists are read.
TEST_F(SoundSettings, NoJackServerIsAskedForQuietly) {
  // The process id makes the name one that no running server should answer to.
  setenv("JACK_DEFAULT_SERVER", ("mm-none-" + std::to_string(getpid())).c_str(), 1);
  SetSetting("Output", "portaudio");
  const std::string ErrPath = FFolder / "stderr.txt";
  // Text buffered earlier must reach the real stderr before descriptor 2 is redirected, or it
  // would be taken for noise from the lists.
  fflush(stderr);
  const int Saved = dup(2);
  const int Err = open(ErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(Err, 0);
  dup2(Err, 2);
  close(Err);
  for (int I = 0; I < 3; ++I) {
    OutputDevices();
    InputDevices();
  }
  // Pushes buffered text into the file while descriptor 2 still points there.
  fflush(stderr);
  dup2(Saved, 2);
  close(Saved);
  unsetenv("JACK_DEFAULT_SERVER");
  const std::string Said = ReadWholeFile(ErrPath);
  for (const char* Noise : {"Cannot connect", "jack server", "JackShm"})
    EXPECT_EQ(Said.find(Noise), std::string::npos) << Said;
  int Lines = 0;
  // Adds 0 or 1 per log entry, so it counts entries that mention JACK, not occurrences of the
  // word.
  for (const auto& L : FLog) Lines += L.find("JACK") != std::string::npos;
  EXPECT_LE(Lines, 1);
}

TEST_F(SoundSettings, UnusableFileInputsAreLeftOut) {
  // Wav is written to a numbered file, and Kept tells whether that file must appear in the list.
  // Why is text expected in the log; an empty one skips that check, but a rejected file's path
  // must be logged regardless.
  struct Case {
    const char* Name;
    TWavBytes Wav;
    bool Kept;
    const char* Why;
    // clang-format off
  } Cases[] = {
      {"good", TWavBytes{}, true, ""},
      {"float samples", TWavBytes{3, 2, 32}, false, "not 8- or 16-bit PCM"},
      {"format chunk of 0 bytes", [] { TWavBytes W; W.FmtSize = 0; return W; }(), false, "format chunk"},
      {"absurd format chunk", [] { TWavBytes W; W.FmtSize = 0xFFFFFFF0u; return W; }(), false, "format chunk"},
      {"data past the end", [] { TWavBytes W; W.DataSize = 1000000; return W; }(), false, "past the end"},
      {"empty data", [] { TWavBytes W; W.Data.clear(); return W; }(), false, "empty"},
      {"cut in the header", [] { TWavBytes W; W.CutAt = 30; return W; }(), false, ""},
      {"not RIFF", [] { TWavBytes W; W.CutAt = 3; return W; }(), false, "RIFF"},
  };
  // clang-format on
  std::string Inputs;
  for (size_t I = 0; I < std::size(Cases); ++I) {
    const std::string Path = FFolder / ("in" + std::to_string(I) + ".wav");
    WriteWholeFile(Path, Cases[I].Wav.Bytes());
    Inputs += "file:" + Path + ";";
  }
  Inputs += "file:" + (FFolder / "missing.wav");
  SetSetting("Inputs", Inputs);
  const auto In = InputDevices();
  for (size_t I = 0; I < std::size(Cases); ++I) {
    const std::string Path = FFolder / ("in" + std::to_string(I) + ".wav");
    bool Found = false;
    // Compared by path, since rejected files leave no gap and list positions no longer match case
    // numbers.
    for (const auto& D : In) Found |= D.Path == Path;
    EXPECT_EQ(Found, Cases[I].Kept) << Cases[I].Name;
    if (!Cases[I].Kept) {
      EXPECT_TRUE(Logged(Path)) << Cases[I].Name;
    }
    if (*Cases[I].Why) {
      EXPECT_TRUE(Logged(Cases[I].Why)) << Cases[I].Name;
    }
  }
  EXPECT_TRUE(Logged("missing.wav\": the file is missing"));
  ASSERT_FALSE(In.empty());
  // The good file: its own format only, named by the bits.
  const TInputDeviceInfo& Good = In[0];
  EXPECT_EQ(Good.Kind, TInputKind::File);
  EXPECT_EQ(InputFormatBits(Good), 0x00000080u);  // 22050 Hz, stereo, 16 bits
  WAVEFORMATEX F = Good.FileFormat;
  EXPECT_TRUE(InputAcceptsFormat(Good, &F));
  F.nSamplesPerSec = 44100;
  EXPECT_FALSE(InputAcceptsFormat(Good, &F));
}

// The clock is a fixture member, so it exists before the test body opens any input and outlives
// the inputs held there.
class VirtualInputs : public TSoundTest {
 protected:
  TWatchdog FWatchdog;
  TVirtualClock FClock;
};

TEST_F(VirtualInputs, DeliverAtTheClocksPace) {
  TWavBytes Wav;
  Wav.Data.clear();
  // 2205 stereo frames are 100 ms at 22050 Hz. The values climb from -6000 to 7227, so they fit 16
  // bits, and no two are equal, which exposes shifted or swapped samples.
  for (int I = 0; I < 2205 * 2; ++I) {
    const int16_t V = int16_t(I * 3 - 6000);
    Wav.Data.append(reinterpret_cast<const char*>(&V), 2);
  }
  const std::string Path = FFolder / "src.wav";
  WriteWholeFile(Path, Wav.Bytes());
  SetSetting("Inputs", "tone:441;file:" + Path);
  const auto In = InputDevices();
  ASSERT_GE(In.size(), 2u);
  ASSERT_EQ(In[0].Kind, TInputKind::Tone);
  ASSERT_EQ(In[1].Kind, TInputKind::File);

  WAVEFORMATEX F{1, 2, 22050, 22050 * 4, 4, 16, 0};
  std::string Error;
  auto Tone = TSoundInput::Open(In[0], F, Error);
  auto File = TSoundInput::Open(In[1], F, Error);
  ASSERT_TRUE(Tone && File) << Error;
  WAVEFORMATEX Wrong = F;
  Wrong.nSamplesPerSec = 44100;
  // A file input is not resampled: another rate yields no input.
  EXPECT_EQ(TSoundInput::Open(In[1], Wrong, Error), nullptr);

  Tone->Start();
  File->Start();
  // Room for a full second, so the clock and not the buffer limits the read: 200 ms give 4410
  // frames of 4 bytes.
  std::vector<int16_t> Buf(22050 * 2);
  FClock.Advance(200);
  ASSERT_EQ(Tone->ReadAvailable(Buf.data(), int(Buf.size() * 2)), 4410 * 4);
  // -6 dBFS at 441 Hz: a 50-frame period, the same on both channels.
  int16_t Peak = 0;
  for (int F = 0; F < 4410; ++F) {
    ASSERT_EQ(Buf[2 * F], Buf[2 * F + 1]) << F;
    if (F + 50 < 4410) {
      ASSERT_EQ(Buf[2 * F], Buf[2 * F + 100]) << F;
    }
    Peak = std::max(Peak, Buf[2 * F]);
  }
  EXPECT_EQ(Buf[0], 0);
  // The crest falls between frames 12 and 13 of the 50, so an amplitude of 16384 shows a peak of
  // only about 16350.
  EXPECT_GE(Peak, 16300);
  EXPECT_LE(Peak, 16384);
  // The file: its bytes, then silence.
  ASSERT_EQ(File->ReadAvailable(Buf.data(), int(Buf.size() * 2)), 4410 * 4);
  // The data covers the first 8820 of the 17640 bytes read; the file is not repeated to fill the
  // rest.
  EXPECT_EQ(std::memcmp(Buf.data(), Wav.Data.data(), Wav.Data.size()), 0);
  for (size_t I = Wav.Data.size() / 2; I < 4410 * 2; ++I) ASSERT_EQ(Buf[I], 0) << I;
  // Nothing more until time passes; a stopped input delivers nothing.
  EXPECT_EQ(Tone->ReadAvailable(Buf.data(), 4000), 0);
  Tone->Stop();
  // 50 ms are worth about 4410 bytes, more than the 4000 asked for below, so the running file
  // input can fill the request while the stopped tone returns 0.
  FClock.Advance(50);
  EXPECT_EQ(Tone->ReadAvailable(Buf.data(), 4000), 0);
  EXPECT_EQ(File->ReadAvailable(Buf.data(), 4000), 4000);
}

}  // namespace
