// Settings, device lists, the frame ring, the output stream with its mixer thread, the
// clocked null and file devices, and the virtual inputs.
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/Clock.h"
#include "sound/Sound.h"
#include "sound/SoundPrivate.h"
#include "win/Log.h"
#include "win/Paths.h"
#include "win/Registry.h"
#include "win/Sync.h"
#include "win/Threads.h"
#include "winmm/MMIO.h"

namespace mmsound {

namespace {

// ---------------------------------------------------------------------------------
// Settings

bool ReadValue(HKEY Key, const char* Name, std::string& Text, DWORD& Type) {
  DWORD Size = 0;
  if (RegQueryValueEx(Key, Name, nullptr, &Type, nullptr, &Size) != ERROR_SUCCESS) return false;
  std::string Data(Size, '\0');
  if (Size && RegQueryValueEx(Key, Name, nullptr, &Type, reinterpret_cast<BYTE*>(Data.data()), &Size) != ERROR_SUCCESS)
    return false;
  Data.resize(Size);
  Text = Data;
  return true;
}

bool ReadString(HKEY Key, const char* Name, std::string& Value) {
  std::string Data;
  DWORD Type = 0;
  if (!ReadValue(Key, Name, Data, Type)) return false;
  if (Type != REG_SZ && Type != REG_EXPAND_SZ) {
    LogMessage(std::string("Sound settings: ") + Name + " is not a text; its default is used");
    return false;
  }
  while (!Data.empty() && Data.back() == '\0') Data.pop_back();
  Value = Data;
  return true;
}

// An integer stored as a number or as its text; false (logged) when it is neither or
// lies outside Min..Max.
bool ReadInteger(HKEY Key, const char* Name, int Min, int Max, int& Value) {
  std::string Data;
  DWORD Type = 0;
  if (!ReadValue(Key, Name, Data, Type)) return false;
  long long N = 0;
  bool Ok = false;
  if (Type == REG_DWORD && Data.size() == 4) {
    uint32_t W;
    std::memcpy(&W, Data.data(), 4);
    N = int32_t(W);
    Ok = true;
  } else if (Type == REG_SZ) {
    while (!Data.empty() && Data.back() == '\0') Data.pop_back();
    char* End = nullptr;
    N = std::strtoll(Data.c_str(), &End, 10);
    Ok = !Data.empty() && End && *End == '\0';
  }
  if (!Ok || N < Min || N > Max) {
    LogMessage(std::string("Sound settings: ") + Name + " is not a number in " + std::to_string(Min) + ".." +
               std::to_string(Max) + "; its default is used");
    return false;
  }
  Value = int(N);
  return true;
}

std::string Trim(const std::string& S) {
  size_t B = S.find_first_not_of(" \t");
  if (B == std::string::npos) return "";
  size_t E = S.find_last_not_of(" \t");
  return S.substr(B, E - B + 1);
}

std::string Lower(std::string S) {
  for (char& C : S)
    if (C >= 'A' && C <= 'Z') C = char(C - 'A' + 'a');
  return S;
}

inline constexpr double DefaultToneHz = 1000.0;

// One Inputs entry in its normal form, or "" when it cannot be used at all.
std::string NormalInput(const std::string& Raw) {
  const std::string Entry = Trim(Raw);
  const std::string L = Lower(Entry);
  if (L == "silence") return "silence";
  if (L.rfind("tone:", 0) == 0) {
    const std::string Hz = Trim(Entry.substr(5));
    char* End = nullptr;
    const double F = std::strtod(Hz.c_str(), &End);
    if (Hz.empty() || !End || *End != '\0' || !(F >= 1.0 && F <= 48000.0)) {
      LogMessage("Sound settings: input \"" + Entry + "\" has no usable frequency; a tone of 1000 Hz is used");
      return "tone:1000";
    }
    return "tone:" + Hz;
  }
  if (L.rfind("file:", 0) == 0 && Entry.size() > 5) return "file:" + Entry.substr(5);
  if (L.rfind("mix:", 0) == 0 && !Trim(Entry.substr(4)).empty()) return "mix:" + Trim(Entry.substr(4));
  LogMessage("Sound settings: input \"" + Entry + "\" is not known; it is left out");
  return "";
}

std::string DefaultOutputFolder() { return UserDataFolder() + "output"; }

}  // namespace

TSoundSettings ReadSoundSettings() {
  TSoundSettings S;
  std::string Output = "auto";
  HKEY Key = nullptr;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, SoundSettingsKey, 0, KEY_READ, &Key) == ERROR_SUCCESS) {
    std::string Text;
    if (ReadString(Key, "Output", Text)) {
      const std::string L = Lower(Trim(Text));
      if (L == "auto" || L == "portaudio" || L == "null" || L == "file")
        Output = L;
      else
        LogMessage("Sound settings: Output \"" + Text + "\" is not a back-end; \"auto\" is used");
    }
    ReadString(Key, "OutputDevice", S.OutputDevice);
    ReadString(Key, "OutputFolder", S.OutputFolder);
    ReadInteger(Key, "Channels", 2, 8, S.Channels);
    ReadInteger(Key, "PeriodMs", 1, 1000, S.PeriodMs);
    if (ReadString(Key, "Inputs", Text)) {
      S.InputsGiven = true;
      size_t Start = 0;
      for (;;) {
        const size_t End = Text.find(';', Start);
        const std::string Raw = Text.substr(Start, End == std::string::npos ? std::string::npos : End - Start);
        if (Trim(Raw).empty()) {
          if (End != std::string::npos || !Raw.empty() || Start > 0)
            LogMessage("Sound settings: an empty Inputs entry is left out");
        } else {
          const std::string Entry = NormalInput(Raw);
          if (!Entry.empty()) {
            if (std::find(S.Inputs.begin(), S.Inputs.end(), Entry) != S.Inputs.end())
              LogMessage("Sound settings: input \"" + Entry + "\" is listed twice; it is taken once");
            else
              S.Inputs.push_back(Entry);
          }
        }
        if (End == std::string::npos) break;
        Start = End + 1;
      }
    }
    RegCloseKey(Key);
  }
  if (S.OutputFolder.empty()) S.OutputFolder = DefaultOutputFolder();
  S.Auto = Output == "auto";
  if (Output == "null")
    S.Output = TBackend::Null;
  else if (Output == "file")
    S.Output = TBackend::File;
  else if (Output == "portaudio")
    S.Output = TBackend::PortAudio;
  else
    S.Output = PaDefaultOutputWorks() ? TBackend::PortAudio : TBackend::Null;
  return S;
}

// ---------------------------------------------------------------------------------
// Device lists

namespace {

// The chosen back-end's devices, then the file device, which is always there to play
// into files without a card. Without Cards, PortAudio's devices are left out (not asked).
std::vector<TOutputDeviceInfo> ListOutputs(const TSoundSettings& S, bool Cards = true) {
  std::vector<TOutputDeviceInfo> List;
  if (S.Output == TBackend::PortAudio && Cards) PaListOutputs(List);
  const auto Add = [&](TBackend Backend) {
    TOutputDeviceInfo D;
    D.Backend = Backend;
    D.Name = Backend == TBackend::File ? "File device" : "Null device";
    D.MaxChannels = S.Channels;
    List.push_back(D);
  };
  if (S.Output == TBackend::Null || (Cards && S.Output == TBackend::PortAudio && List.empty())) Add(TBackend::Null);
  Add(TBackend::File);
  return List;
}

}  // namespace

std::vector<TOutputDeviceInfo> OutputDevices() { return ListOutputs(ReadSoundSettings()); }

namespace {

// Validates a WAV file for the file input: RIFF WAVE, a PCM format chunk, and a data
// chunk that lies inside the file.
bool ProbeWaveFile(TInputDeviceInfo& D) {
  struct stat St;
  if (stat(D.Path.c_str(), &St) != 0 || !S_ISREG(St.st_mode)) {
    LogMessage("Sound input \"" + D.Path + "\": the file is missing; the input is left out");
    return false;
  }
  std::string Name = D.Path;
  HMMIO H = mmioOpen(Name.data(), nullptr, MMIO_READ);
  if (!H) {
    LogMessage("Sound input \"" + D.Path + "\": the file cannot be opened; the input is left out");
    return false;
  }
  const char* Why = nullptr;
  MMCKINFO Riff{}, Fmt{}, Data{};
  Riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
  WAVEFORMATEX F{};
  if (mmioDescend(H, &Riff, nullptr, MMIO_FINDRIFF) != MMSYSERR_NOERROR) {
    Why = "not a RIFF WAVE file";
  } else {
    Fmt.ckid = mmioFOURCC('f', 'm', 't', ' ');
    if (mmioDescend(H, &Fmt, &Riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR || Fmt.cksize < 16 || Fmt.cksize > 4096) {
      Why = "no usable format chunk";
    } else if (mmioRead(H, reinterpret_cast<char*>(&F), 16) != 16) {
      Why = "the format chunk is cut short";
    } else if (F.wFormatTag != WAVE_FORMAT_PCM || (F.wBitsPerSample != 8 && F.wBitsPerSample != 16) ||
               F.nChannels < 1 || F.nChannels > 8 || F.nSamplesPerSec < 1000 || F.nSamplesPerSec > 192000 ||
               F.nBlockAlign != F.nChannels * F.wBitsPerSample / 8) {
      Why = "not 8- or 16-bit PCM";
    } else {
      mmioAscend(H, &Fmt, 0);
      Data.ckid = mmioFOURCC('d', 'a', 't', 'a');
      if (mmioDescend(H, &Data, &Riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR)
        Why = "no data chunk";
      else if (Data.cksize == 0 || uint64_t(Data.dwDataOffset) + Data.cksize > uint64_t(St.st_size))
        Why = "the data chunk is empty or runs past the end of the file";
    }
  }
  mmioClose(H, 0);
  if (Why) {
    LogMessage("Sound input \"" + D.Path + "\": " + Why + "; the input is left out");
    return false;
  }
  F.nAvgBytesPerSec = F.nSamplesPerSec * F.nBlockAlign;
  F.cbSize = 0;
  D.FileFormat = F;
  D.DataOffset = Data.dwDataOffset;
  D.DataBytes = Data.cksize / F.nBlockAlign * F.nBlockAlign;
  return true;
}

std::string Cut31(std::string S) {
  if (S.size() <= 31) return S;
  size_t N = 31;
  while (N > 0 && (uint8_t(S[N]) & 0xC0) == 0x80) --N;
  return S.substr(0, N);
}

}  // namespace

std::vector<TInputDeviceInfo> InputDevices() {
  const TSoundSettings S = ReadSoundSettings();
  std::vector<TInputDeviceInfo> List;
  for (const std::string& E : S.Inputs) {
    TInputDeviceInfo D;
    if (E == "silence") {
      D.Kind = TInputKind::Silence;
      D.Name = "Silence";
    } else if (E.rfind("tone:", 0) == 0) {
      D.Kind = TInputKind::Tone;
      D.ToneHz = std::strtod(E.c_str() + 5, nullptr);
      D.Name = Cut31("Tone " + E.substr(5) + " Hz");
    } else if (E.rfind("mix:", 0) == 0) {
      D.Kind = TInputKind::Mix;
      D.Path = E.substr(4);
      D.Name = Cut31("Mix " + D.Path);
    } else {
      D.Kind = TInputKind::File;
      D.Path = E.substr(5);
      if (!ProbeWaveFile(D)) continue;
      const size_t Slash = D.Path.find_last_of('/');
      D.Name = Cut31("File " + (Slash == std::string::npos ? D.Path : D.Path.substr(Slash + 1)));
    }
    List.push_back(D);
  }
  if (S.Output == TBackend::PortAudio) PaListInputs(List);
  if (List.empty() && !S.InputsGiven) {
    TInputDeviceInfo D;
    D.Name = "Silence";
    List.push_back(D);
  }
  // What each null or file device plays, a pair of its channels at a time, unless the
  // settings list that input already.
  for (const TOutputDeviceInfo& Out : ListOutputs(S, false)) {
    for (int Pair = 0; 2 * Pair + 1 < Out.MaxChannels; ++Pair) {
      const std::string Named =
          Out.Name + " (" + std::to_string(2 * Pair + 1) + "+" + std::to_string(2 * Pair + 2) + ")";
      const std::string Source = Out.MaxChannels == 2 ? Out.Name : Named;
      const auto Given = [&](const std::string& Name) {
        return std::find(S.Inputs.begin(), S.Inputs.end(), "mix:" + Name) != S.Inputs.end();
      };
      if (Given(Named) || (Pair == 0 && Given(Out.Name))) continue;
      TInputDeviceInfo D;
      D.Kind = TInputKind::Mix;
      D.Path = Source;
      D.Name = Cut31("Mix " + Source);
      List.push_back(D);
    }
  }
  return List;
}

namespace {

// The standard format bit of a rate group, channel count and depth; 0 when none.
DWORD StandardBit(int Rate, int Channels, int Bits) {
  int Group;
  switch (Rate) {
    case 11025: Group = 0; break;
    case 22050: Group = 1; break;
    case 44100: Group = 2; break;
    case 48000: Group = 3; break;
    case 96000: Group = 4; break;
    default: return 0;
  }
  if ((Channels != 1 && Channels != 2) || (Bits != 8 && Bits != 16)) return 0;
  return DWORD(1) << (Group * 4 + (Bits == 16 ? 2 : 0) + (Channels - 1));
}

}  // namespace

bool InputAcceptsFormat(const TInputDeviceInfo& Device, const WAVEFORMATEX* F) {
  if (!F || F->wFormatTag != WAVE_FORMAT_PCM) return false;
  if (Device.Kind == TInputKind::File)
    return F->nChannels == Device.FileFormat.nChannels && F->nSamplesPerSec == Device.FileFormat.nSamplesPerSec &&
           F->wBitsPerSample == Device.FileFormat.wBitsPerSample;
  if (F->wBitsPerSample != 8 && F->wBitsPerSample != 16) return false;
  if (F->nChannels < 1 || F->nChannels > 2 || F->nSamplesPerSec < 8000 || F->nSamplesPerSec > 96000) return false;
  if (F->nBlockAlign != F->nChannels * F->wBitsPerSample / 8) return false;
  if (Device.Kind == TInputKind::PortAudio && F->nChannels > Device.MaxChannels) return false;
  return true;
}

DWORD InputFormatBits(const TInputDeviceInfo& Device) {
  if (Device.Kind == TInputKind::File)
    return StandardBit(int(Device.FileFormat.nSamplesPerSec), Device.FileFormat.nChannels,
                       Device.FileFormat.wBitsPerSample);
  DWORD Bits = 0;
  for (int Rate : {11025, 22050, 44100, 48000, 96000})
    for (int Ch = 1; Ch <= std::min(2, Device.MaxChannels); ++Ch)
      for (int B : {8, 16}) Bits |= StandardBit(Rate, Ch, B);
  return Bits;
}

std::atomic<uint64_t> AllUnderruns{0};

uint64_t SoundUnderrunCount() { return AllUnderruns.load(std::memory_order_relaxed); }

// ---------------------------------------------------------------------------------
// The frame ring

TFrameRing::TFrameRing(int CapacityFrames, int Channels)
    : FData(size_t(CapacityFrames) * Channels), FCapacity(CapacityFrames), FChannels(Channels) {}

int TFrameRing::Fill() const {
  return int(FWritten.load(std::memory_order_acquire) - FRead.load(std::memory_order_acquire));
}

int TFrameRing::Write(const float* Data, int Frames) {
  const uint64_t W = FWritten.load(std::memory_order_relaxed);
  const uint64_t R = FRead.load(std::memory_order_acquire);
  const int Free = FCapacity - int(W - R);
  const int N = std::min(Frames, Free);
  for (int Done = 0; Done < N;) {
    const int At = int((W + Done) % uint64_t(FCapacity));
    const int Run = std::min(N - Done, FCapacity - At);
    std::memcpy(&FData[size_t(At) * FChannels], Data + size_t(Done) * FChannels, sizeof(float) * Run * FChannels);
    Done += Run;
  }
  FWritten.store(W + N, std::memory_order_release);
  return N;
}

int TFrameRing::Read(float* Data, int Frames) {
  const uint64_t R = FRead.load(std::memory_order_relaxed);
  const uint64_t W = FWritten.load(std::memory_order_acquire);
  const int N = std::min(Frames, int(W - R));
  for (int Done = 0; Done < N;) {
    const int At = int((R + Done) % uint64_t(FCapacity));
    const int Run = std::min(N - Done, FCapacity - At);
    std::memcpy(Data + size_t(Done) * FChannels, &FData[size_t(At) * FChannels], sizeof(float) * Run * FChannels);
    Done += Run;
  }
  FRead.store(R + N, std::memory_order_release);
  return N;
}

void TFrameRing::Clear() { FRead.store(FWritten.load()); }

// ---------------------------------------------------------------------------------
// The clocked devices: a thread of the platform takes one period at fixed moments of
// the process clock (virtual time in tests), discards it (null) or writes it (file).

namespace {

// The longest a device or mixer thread sleeps before it looks at its stop flag.
constexpr int64_t MaxNapNs = 20000000;

// Sleeps until Deadline; false when Stop was set first. The device and mixer threads run
// above every other thread, so they wait on nothing an ordinary thread may hold (an
// event's handle goes through the process's handle table, a lock any thread may be
// preempted in) and allocate nothing: a sleep on the clock alone, looking at Stop at
// least every MaxNapNs. In virtual time (tests) a sleep ends only when the clock moves,
// which a thread waiting outside the platform (a join) holds still: there the stopper's
// StopEvent ends the nap.
bool NapUntil(int64_t Deadline, const std::atomic<bool>& Stop, HANDLE StopEvent) {
  if (ClockIsVirtual()) {
    while (!Stop.load(std::memory_order_acquire)) {
      if (ClockNow() >= Deadline) return true;
      mmkernel::WaitCore(1, &StopEvent, false, Deadline, nullptr);
    }
    return false;
  }
  while (!Stop.load(std::memory_order_acquire)) {
    const int64_t Now = ClockNow();
    if (Now >= Deadline) return true;
    mmkernel::SleepUntil(std::min(Deadline, Now + MaxNapNs));
  }
  return false;
}

// How long a clocked device waits for a period the mixer owes it, and how often it looks.
constexpr int64_t MixerWaitNs = 1000000000;
constexpr int64_t MixerPollNs = 1000000;

int64_t FramesToNs(uint64_t Frames, int Rate) { return int64_t((__int128(Frames) * 1000000000 + Rate - 1) / Rate); }

// The frames a second a clocked device takes at Rate: Rate, or N times as many with
// MM_SOUND_SPEED=N (2..100) in the environment, so that a test plays an hour in
// minutes. What the device plays and writes is the same at any speed. Read when a device
// opens, before its threads run.
int ClockedPace(int Rate) {
  static const int Speed = [] {
    const char* Given = std::getenv("MM_SOUND_SPEED");
    const int N = Given ? std::atoi(Given) : 1;
    return N >= 2 && N <= 100 ? N : 1;
  }();
  return Rate * Speed;
}

DWORD SpeakerMask(int Channels) {
  static const DWORD Masks[9] = {0, 0x4, 0x3, 0x7, 0x33, 0x37, 0x3F, 0x13F, 0x63F};
  return Masks[std::clamp(Channels, 0, 8)];
}

class TClockedOutput : public TOutputBackend {
 public:
  TClockedOutput(TFrameRing* Ring, bool ToFile, std::string Folder, int Rate, int Channels, int Period,
                 std::string Device)
      : TOutputBackend(Ring),
        FToFile(ToFile),
        FFolder(std::move(Folder)),
        FDevice(std::move(Device)),
        FRate(Rate),
        FPace(ClockedPace(Rate)),
        FChannels(Channels),
        FPeriod(Period),
        FFloat(size_t(Period) * Channels),
        FPcm(size_t(Period) * Channels) {}
  ~TClockedOutput() override { Stop(); }

  bool Clocked() const override { return true; }
  int64_t StartTime() const override { return FStart.load(); }

  bool Start(std::string& Error) override {
    if (FToFile && !OpenFile(Error)) return false;
    FStopping = false;
    FStopEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    FStart = ClockNow();
    FThread = CreateThread(nullptr, 0, &ThreadProc, this, 0, nullptr);
    if (!FThread) {
      Error = "the device thread cannot be started";
      CloseFile();
      return false;
    }
    return true;
  }

  void Stop() override {
    if (!FThread) return;
    FStopping = true;
    SetEvent(FStopEvent);
    WaitForSingleObject(FThread, INFINITE);
    CloseHandle(FThread);
    CloseHandle(FStopEvent);
    FThread = FStopEvent = nullptr;
    CloseFile();
  }

 private:
  static DWORD ThreadProc(LPVOID P) {
    static_cast<TClockedOutput*>(P)->Run();
    return 0;
  }

  void Run() {
    RaiseToAudioPriority();
    for (uint64_t Taken = 0;; Taken += uint64_t(FPeriod)) {
      const int64_t Due = FStart.load() + FramesToNs(Taken + uint64_t(FPeriod), FPace);
      if (!NapUntil(Due, FStopping, FStopEvent)) break;
      // No card's clock drives this device: a period the mixer has not delivered yet is
      // waited for, and the device's timeline moves on by the wait, where a card would
      // play silence. A thread held up by the system (the mixer, or this one, which then
      // takes the periods it owes at once) thus leaves no gap in what the device plays.
      // Only a mixer that delivers nothing for long leaves silence.
      if (FRing->Fill() < FPeriod) {
        const int64_t Since = ClockNow();
        while (FRing->Fill() < FPeriod && ClockNow() - Since < MixerWaitNs)
          if (!NapUntil(ClockNow() + MixerPollNs, FStopping, FStopEvent)) return;
        const int64_t Now = ClockNow();
        if (Now > Due) FStart.store(Now - FramesToNs(Taken + uint64_t(FPeriod), FPace));
      }
      // The device's callback: copy a period out of the ring, convert it.
      Pull(FFloat.data(), FPeriod);
      FeedMixInputs(FDevice, FFloat.data(), FPeriod, FChannels, FRate);
      if (!FToFile) continue;
      for (size_t I = 0; I < FFloat.size(); ++I) {
        const float V = std::nearbyint(FFloat[I] * 32768.0f);
        FPcm[I] = int16_t(std::clamp(V, -32768.0f, 32767.0f));
      }
      if (FFile) {
        const LONG Bytes = LONG(FPcm.size() * sizeof(int16_t));
        if (mmioWrite(FFile, reinterpret_cast<const char*>(FPcm.data()), Bytes) != Bytes) {
          LogMessage("File sound device: writing " + FName + " failed; the file ends here");
          CloseFile();
        }
      }
    }
  }

  bool OpenFile(std::string& Error) {
    std::error_code Ignored;  // a folder that cannot be made shows below
    std::filesystem::create_directories(FFolder, Ignored);
    for (int N = 1; N < 100000; ++N) {
      const std::string Name = FFolder + "/output-" + std::to_string(N) + ".wav";
      struct stat St;
      if (lstat(Name.c_str(), &St) == 0) continue;
      FName = Name;
      break;
    }
    std::string Name = FName;
    FFile = FName.empty() ? nullptr : mmioOpen(Name.data(), nullptr, MMIO_CREATE | MMIO_WRITE);
    if (!FFile) {
      Error = "the file device cannot create a file in \"" + FFolder + "\"";
      return false;
    }
    FRiff = MMCKINFO{};
    FRiff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    MMCKINFO Fmt{};
    Fmt.ckid = mmioFOURCC('f', 'm', 't', ' ');
    bool Ok = mmioCreateChunk(FFile, &FRiff, MMIO_CREATERIFF) == MMSYSERR_NOERROR &&
              mmioCreateChunk(FFile, &Fmt, 0) == MMSYSERR_NOERROR;
    WAVEFORMATEXTENSIBLE X{};
    X.Format.wFormatTag = FChannels > 2 ? WAVE_FORMAT_EXTENSIBLE : WAVE_FORMAT_PCM;
    X.Format.nChannels = WORD(FChannels);
    X.Format.nSamplesPerSec = DWORD(FRate);
    X.Format.nBlockAlign = WORD(2 * FChannels);
    X.Format.nAvgBytesPerSec = DWORD(FRate) * X.Format.nBlockAlign;
    X.Format.wBitsPerSample = 16;
    X.Format.cbSize = FChannels > 2 ? 22 : 0;
    X.Samples.wValidBitsPerSample = 16;
    X.dwChannelMask = SpeakerMask(FChannels);
    X.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    const LONG FmtBytes = FChannels > 2 ? 40 : 16;
    Ok = Ok && mmioWrite(FFile, reinterpret_cast<const char*>(&X), FmtBytes) == FmtBytes &&
         mmioAscend(FFile, &Fmt, 0) == MMSYSERR_NOERROR;
    FData = MMCKINFO{};
    FData.ckid = mmioFOURCC('d', 'a', 't', 'a');
    Ok = Ok && mmioCreateChunk(FFile, &FData, 0) == MMSYSERR_NOERROR;
    if (!Ok) {
      mmioClose(FFile, 0);
      FFile = nullptr;
      Error = "the file device cannot write \"" + FName + "\"";
      return false;
    }
    return true;
  }

  void CloseFile() {
    if (!FFile) return;
    if (mmioAscend(FFile, &FData, 0) != MMSYSERR_NOERROR || mmioAscend(FFile, &FRiff, 0) != MMSYSERR_NOERROR)
      LogMessage("File sound device: " + FName + " could not be finished");
    mmioClose(FFile, 0);
    FFile = nullptr;
  }

  bool FToFile;
  std::string FFolder;
  std::string FDevice;
  std::string FName;
  int FRate;
  int FPace;  // frames a second on the clock
  int FChannels;
  int FPeriod;
  std::vector<float> FFloat;
  std::vector<int16_t> FPcm;
  HMMIO FFile = nullptr;
  MMCKINFO FRiff{};
  MMCKINFO FData{};
  HANDLE FThread = nullptr;
  HANDLE FStopEvent = nullptr;
  std::atomic<bool> FStopping{false};
  std::atomic<int64_t> FStart{0};
};

}  // namespace

std::unique_ptr<TOutputBackend> ClockedOpenOutput(bool ToFile, const std::string& Folder, TFrameRing* Ring, int Rate,
                                                  int Channels, int Period, const std::string& Name,
                                                  std::string& Error) {
  auto B = std::make_unique<TClockedOutput>(Ring, ToFile, Folder, Rate, Channels, Period, Name);
  if (!B->Start(Error)) return nullptr;
  return B;
}

// ---------------------------------------------------------------------------------
// TSoundOutput

std::unique_ptr<TSoundOutput> TSoundOutput::Open(const TOutputDeviceInfo& Device, int Rate, int Channels,
                                                 TRenderSource* Source, std::string& Error, int PeriodFrames) {
  const TSoundSettings S = ReadSoundSettings();
  std::unique_ptr<TSoundOutput> O(new TSoundOutput);
  O->FDevice = Device;
  O->FSource = Source;
  O->FRequestedRate = Rate > 0 ? Rate : 44100;
  O->FRequestedChannels = Channels;
  O->FPeriodMs = S.PeriodMs;
  O->FPeriodFrames = PeriodFrames;
  O->FFolder = S.OutputFolder;
  if (!O->Start(Error)) return nullptr;
  return O;
}

TSoundOutput::~TSoundOutput() { Stop(); }

bool TSoundOutput::Start(std::string& Error) {
  FRate = std::clamp(FRequestedRate, 1000, 384000);
  if (FDevice.Backend == TBackend::PortAudio)
    FChannels = std::clamp(FRequestedChannels, 2, std::max(2, FDevice.MaxChannels));
  else
    FChannels = std::clamp(FDevice.MaxChannels, 1, 8);
  // The ring is generous: a host that asks for large blocks still finds two of them.
  FRing = std::make_unique<TFrameRing>(32768, FChannels);
  // PortAudio lists the devices of its JACK host, but its stream cannot outlive the
  // server; the stream under them is a JACK client of our own.
  if (FDevice.Backend == TBackend::PortAudio)
    FBackend = !FDevice.JackClient.empty() ? JackOpenOutput(FDevice, FRing.get(), FRate, FChannels, Error)
                                           : PaOpenOutput(FDevice, FRing.get(), FRate, FChannels, Error);
  FPeriod = FPeriodFrames > 0 ? FPeriodFrames : std::max(1, FRate * FPeriodMs / 1000);
  FScratch.assign(size_t(FPeriod) * FChannels, 0.0f);
  FStopping = false;
  if (FDevice.Backend == TBackend::PortAudio) {
    if (!FBackend) return false;
    // Two periods, and whatever the host holds before the first block is heard.
    MixAhead(2 * FPeriod + FBackend->LatencyFrames());
    if (!FBackend->Start(Error)) {
      FBackend.reset();
      return false;
    }
  } else {
    MixAhead(2 * FPeriod);
    FBackend = ClockedOpenOutput(FDevice.Backend == TBackend::File, FFolder, FRing.get(), FRate, FChannels, FPeriod,
                                 FDevice.Name, Error);
    if (!FBackend) return false;
  }
  FStopEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  FThread = CreateThread(nullptr, 0, &MixerThreadProc, this, 0, nullptr);
  if (!FThread) {
    Error = "the mixer thread cannot be started";
    FBackend->Stop();
    FBackend.reset();
    CloseHandle(FStopEvent);
    FStopEvent = nullptr;
    return false;
  }
  return true;
}

void TSoundOutput::Stop() {
  if (FThread) {
    FStopping = true;
    SetEvent(FStopEvent);
    WaitForSingleObject(FThread, INFINITE);
    CloseHandle(FThread);
    CloseHandle(FStopEvent);
    FThread = FStopEvent = nullptr;
  }
  if (FBackend) {
    FBackend->Stop();
    FPlayedBase += FBackend->Played();
    FBackend.reset();
  }
  // Frames rendered but never played are gone; the count follows what was heard.
  FMixed = FPlayedBase;
}

uint64_t TSoundOutput::FramesPlayed() const { return FPlayedBase + (FBackend ? FBackend->Played() : 0); }
uint64_t TSoundOutput::Underruns() const { return FBackend ? FBackend->Underruns() : 0; }
uint64_t TSoundOutput::Callbacks() const { return FBackend ? FBackend->Callbacks() : 0; }
uint64_t TSoundOutput::BackendUnderflows() const { return FBackend ? FBackend->Underflows() : 0; }
bool TSoundOutput::Lost() const { return !FBackend || FBackend->Lost(); }

bool TSoundOutput::Restore() {
  if (!Lost()) return true;
  Stop();
  std::string Error;
  if (Start(Error)) return true;
  LogMessage("Sound output \"" + FDevice.Name + "\" cannot be restored: " + Error);
  return false;
}

bool TSoundOutput::SetRate(int Rate, int Channels, std::string& Error) {
  Stop();
  FRequestedRate = Rate;
  FRequestedChannels = Channels;
  return Start(Error);
}

DWORD TSoundOutput::MixerThreadProc(LPVOID Self) {
  static_cast<TSoundOutput*>(Self)->MixerLoop();
  return 0;
}

void TSoundOutput::MixAhead(int Target) {
  Target = std::min(Target, FRing->Capacity());
  for (int Need = Target - FRing->Fill(); Need > 0; Need = Target - FRing->Fill()) {
    const int N = std::min(Need, FPeriod);
    FSource->Render(FScratch.data(), N, FChannels, FMixed.load());
    FRing->Write(FScratch.data(), N);
    FMixed += uint64_t(N);
  }
}

void TSoundOutput::MixerLoop() {
  RaiseToAudioPriority();
  const int Pace = FBackend->Clocked() ? ClockedPace(FRate) : FRate;
  const int64_t HalfNs = std::max<int64_t>(FramesToNs(uint64_t(FPeriod), Pace) / 2, 1);
  while (!FStopping.load()) {
    MixAhead(2 * std::max(FPeriod, FBackend->CallbackFrames()));
    FSource->Ticked(FramesPlayed());
    // What libjack said on a process thread meanwhile.
    DrainJackMessages();
    int64_t Due;
    if (FBackend->Clocked()) {
      // Half a period after the device's next take, on the same timeline: the ring was
      // just filled, so nothing is to be done before the device takes again. Half a
      // period after the take already counted lies behind once this thread woke for it.
      const int64_t T0 = FBackend->StartTime(), Now = ClockNow();
      const uint64_t Played = FBackend->Played();
      Due = T0 + FramesToNs(Played, Pace) + HalfNs;
      if (Due <= Now) Due = T0 + FramesToNs(Played + uint64_t(FPeriod), Pace) + HalfNs;
      if (Due <= Now) Due = Now + HalfNs;
    } else {
      Due = ClockNow() + HalfNs;
    }
    NapUntil(Due, FStopping, FStopEvent);
  }
}

// ---------------------------------------------------------------------------------
// Virtual inputs: the bytes due since the start, made when they are read.

namespace {

class TVirtualInput : public TInputBackend {
 public:
  TVirtualInput(const TInputDeviceInfo& Device, const WAVEFORMATEX& Format) : FDevice(Device), FFormat(Format) {}
  ~TVirtualInput() override {
    if (FFile) mmioClose(FFile, 0);
  }

  bool Open(std::string& Error) {
    if (FDevice.Kind != TInputKind::File) return true;
    std::string Name = FDevice.Path;
    FFile = mmioOpen(Name.data(), nullptr, MMIO_READ);
    if (!FFile || mmioSeek(FFile, LONG(FDevice.DataOffset), SEEK_SET) != LONG(FDevice.DataOffset)) {
      Error = "the input file cannot be read";
      return false;
    }
    FFileLeft = FDevice.DataBytes;
    return true;
  }

  void Start() override {
    FStart = ClockNow();
    FDone = 0;
    FRunning = true;
  }
  void Stop() override { FRunning = false; }

  int ReadAvailable(uint8_t* Data, int Bytes) override {
    if (!FRunning) return 0;
    const int Block = FFormat.nBlockAlign;
    const uint64_t Due = uint64_t(__int128(ClockNow() - FStart) * FFormat.nSamplesPerSec / 1000000000);
    const uint64_t Frames = std::min<uint64_t>(Due - std::min(Due, FDone), uint64_t(Bytes / Block));
    Produce(Data, int(Frames));
    FDone += Frames;
    return int(Frames) * Block;
  }

 private:
  void Produce(uint8_t* Data, int Frames) {
    const int Block = FFormat.nBlockAlign;
    const bool Eight = FFormat.wBitsPerSample == 8;
    int Done = 0;
    if (FDevice.Kind == TInputKind::File && FFile && FFileLeft > 0) {
      const LONG Want = LONG(std::min<uint64_t>(FFileLeft, uint64_t(Frames) * Block));
      const LONG Got = mmioRead(FFile, reinterpret_cast<char*>(Data), Want);
      const int Whole = Got > 0 ? int(Got) / Block : 0;
      FFileLeft = Got == Want ? FFileLeft - uint32_t(Want) : 0;
      Done = Whole;
    }
    if (FDevice.Kind == TInputKind::Tone) {
      const double Step = 2.0 * M_PI * FDevice.ToneHz / FFormat.nSamplesPerSec;
      for (int F = 0; F < Frames; ++F) {
        const double S = 0.5 * std::sin(Step * double(FDone + uint64_t(F)));
        for (int C = 0; C < FFormat.nChannels; ++C) {
          if (Eight) {
            Data[size_t(F) * Block + C] = uint8_t(128 + std::lround(S * 127.0));
          } else {
            const int16_t V = int16_t(std::lround(S * 32767.0));
            std::memcpy(Data + size_t(F) * Block + 2 * C, &V, 2);
          }
        }
      }
      return;
    }
    std::memset(Data + size_t(Done) * Block, Eight ? 128 : 0, size_t(Frames - Done) * Block);
  }

  TInputDeviceInfo FDevice;
  WAVEFORMATEX FFormat;
  HMMIO FFile = nullptr;
  uint32_t FFileLeft = 0;
  int64_t FStart = 0;
  uint64_t FDone = 0;
  bool FRunning = false;
};

}  // namespace

std::unique_ptr<TSoundInput> TSoundInput::Open(const TInputDeviceInfo& Device, const WAVEFORMATEX& Format,
                                               std::string& Error) {
  if (!InputAcceptsFormat(Device, &Format)) {
    Error = "the device cannot record this format";
    return nullptr;
  }
  std::unique_ptr<TSoundInput> In(new TSoundInput);
  In->FPeriodMs = ReadSoundSettings().PeriodMs;
  if (Device.Kind == TInputKind::PortAudio) {
    In->FBackend =
        Device.JackClient.empty() ? PaOpenInput(Device, Format, Error) : JackOpenInput(Device, Format, Error);
    if (!In->FBackend) return nullptr;
  } else if (Device.Kind == TInputKind::Mix) {
    In->FBackend = MixOpenInput(Device, Format, Error);
    if (!In->FBackend) return nullptr;
  } else {
    auto V = std::make_unique<TVirtualInput>(Device, Format);
    if (!V->Open(Error)) return nullptr;
    In->FBackend = std::move(V);
  }
  return In;
}

TSoundInput::~TSoundInput() {
  if (FBackend) FBackend->Stop();
}
void TSoundInput::Start() { FBackend->Start(); }
void TSoundInput::Stop() { FBackend->Stop(); }
int TSoundInput::ReadAvailable(void* Data, int Bytes) {
  return FBackend->ReadAvailable(static_cast<uint8_t*>(Data), Bytes);
}

}  // namespace mmsound
