// Visualisation plug-ins: the loader over files that are no plug-ins and over the test
// plug-ins built beside this program (visplugin/), calls that throw, and the host with
// its thread: commands, the FPU set-up, notices, the data handed to OnData and to a
// module against FFTW, and the render periods on virtual time.
#include <fftw3.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "comps/core/MMTimerTestSupport.h"
#include "core/MMMulDiv.h"
#include "displays/MMPlgVis.h"
#include "displays/MMPlugIn.h"
#include "dsp/MMFFT.h"
#include "platform/win/kernel_support.h"
#include "vcl/Forms.h"
#include "wave/MMPCMSup.h"
#include "win/Library.h"
#include "win/Thread.h"
#include "win/Windows.h"

namespace fs = std::filesystem;

namespace {

std::string ProgramFolder() { return fs::read_symlink("/proc/self/exe").parent_path().string(); }
std::string TestPlugIn(const std::string& Name) { return ProgramFolder() + "/lib" + Name + ".so"; }

bool Mapped(const std::string& Path) {
  std::ifstream Maps("/proc/self/maps");
  std::string Line;
  const std::string Canonical = fs::weakly_canonical(Path).string();
  while (std::getline(Maps, Line))
    if (Line.find(Canonical) != std::string::npos) return true;
  return false;
}

// One line of the test plug-in's log.
struct TCall {
  std::string Call, Module;
  long Thread = 0;
  int Rate = 0, Channels = 0;
  unsigned Cw = 0, Mxcsr = 0;
  int Wave0 = 0, Wave1 = 0, Spec0 = 0, Spec1 = 0, WaveR0 = 0, SpecR0 = 0;
};

class TPlugInLog {
 public:
  TPlugInLog() {
    char Name[] = "/tmp/vislogXXXXXX";
    const int Fd = mkstemp(Name);
    close(Fd);
    FPath = Name;
    setenv("MM_VIS_TEST_LOG", FPath.c_str(), 1);
  }
  ~TPlugInLog() {
    unsetenv("MM_VIS_TEST_LOG");
    unsetenv("MM_VIS_TEST_FAIL_AT");
    std::remove(FPath.c_str());
  }
  std::vector<TCall> Calls(const std::string& Only = "") const {
    std::vector<TCall> Result;
    std::ifstream In(FPath);
    std::string Line;
    while (std::getline(In, Line)) {
      std::istringstream S(Line);
      TCall C;
      S >> C.Call;
      // Module names hold spaces: the fields after them are fixed.
      std::vector<std::string> W;
      std::string Word;
      while (S >> Word) W.push_back(Word);
      if (W.size() < 12) continue;
      const size_t N = W.size() - 11;
      for (size_t i = 0; i < N; ++i) C.Module += (i ? " " : "") + W[i];
      C.Thread = std::stol(W[N]);
      C.Rate = std::stoi(W[N + 1]);
      C.Channels = std::stoi(W[N + 2]);
      C.Cw = unsigned(std::stoul(W[N + 3], nullptr, 16));
      C.Mxcsr = unsigned(std::stoul(W[N + 4], nullptr, 16));
      C.Wave0 = std::stoi(W[N + 5]);
      C.Wave1 = std::stoi(W[N + 6]);
      C.Spec0 = std::stoi(W[N + 7]);
      C.Spec1 = std::stoi(W[N + 8]);
      C.WaveR0 = std::stoi(W[N + 9]);
      C.SpecR0 = std::stoi(W[N + 10]);
      if (Only.empty() || C.Call == Only) Result.push_back(C);
    }
    return Result;
  }
  size_t Count(const std::string& Call) const { return Calls(Call).size(); }

 private:
  std::string FPath;
};

std::string WriteFile(const std::string& Folder, const std::string& Name, const std::string& Bytes) {
  const std::string Path = Folder + "/" + Name;
  std::ofstream(Path, std::ios::binary) << Bytes;
  return Path;
}

class TTempFolder {
 public:
  TTempFolder() {
    char Name[] = "/tmp/visdirXXXXXX";
    FPath = mkdtemp(Name);
  }
  ~TTempFolder() { fs::remove_all(FPath); }
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

// ---------------------------------------------------------------------------------
// The loader

TEST(MMPlgVisTest, FilesThatAreNoPlugInsReadAsNil) {
  TTempFolder T;
  std::string Pe("MZ", 2);
  Pe.resize(0x40, '\0');
  Pe[0x3C] = 0x40;
  Pe += std::string("PE\0\0", 4) + std::string(200, '\0');
  const struct {
    const char* What;
    std::string Path;
  } Cases[] = {
      {"a missing file", T.Path() + "/libmissing.so"},
      {"an empty file", WriteFile(T.Path(), "libempty.so", "")},
      {"a text file", WriteFile(T.Path(), "libtext.so", "not a library\n")},
      {"a Windows library", WriteFile(T.Path(), "libwinvis.so", Pe)},
      {"a library without an entry point", TestPlugIn("acmv181stub")},
      {"a header of version 256", TestPlugIn("visold")},
      {"an entry point returning nil", TestPlugIn("visnilheader")},
      {"an empty name", ""},
  };
  for (const auto& C : Cases) {
    PPlugInVIS P = VISReadPlugIn(C.Path);
    EXPECT_EQ(P, nullptr) << C.What;
    VISFreePlugIn(P);
    if (!C.Path.empty()) {
      EXPECT_FALSE(Mapped(C.Path)) << C.What;
    }
  }
}

TEST(MMPlgVisTest, ReadingListsTheModulesAndUnloadsAgain) {
  const std::string Path = TestPlugIn("visrecorder");
  PPlugInVIS P = VISReadPlugIn(Path);
  ASSERT_NE(P, nullptr);
  EXPECT_EQ(P->FileName, Path);  // kept as given: the file system tells cases apart
  EXPECT_EQ(P->Description, "Test plug-in");
  const std::vector<std::string> Expected = {"Recorder", "Trap",     "Init throws", "Others throw",
                                             "",         "Recorder", "Caller"};
  ASSERT_EQ(P->ModuleCount, int32_t(Expected.size()));
  for (int32_t i = 0; i < P->ModuleCount; ++i) {
    EXPECT_EQ(P->Modules[i].Description, Expected[size_t(i)]) << i;
    EXPECT_EQ(P->Modules[i].Owner, P);
    EXPECT_EQ(P->Modules[i].Module, nullptr);
    EXPECT_FALSE(P->Modules[i].Active);
  }
  EXPECT_FALSE(P->Loaded);
  EXPECT_FALSE(Mapped(Path));
  VISFreePlugIn(P);
  EXPECT_EQ(P, nullptr);

  const struct {
    const char* Name;
    const char* Description;
    int32_t Modules;
  } Entries[] = {
      {"visaltname", "Test plug-in", 7}, {"visbothnames", "Test plug-in", 7}, {"vismany", "Test plug-in", 100}};
  for (const auto& E : Entries) {
    PPlugInVIS Q = VISReadPlugIn(TestPlugIn(E.Name));
    ASSERT_NE(Q, nullptr) << E.Name;
    EXPECT_EQ(Q->Description, E.Description) << E.Name;
    EXPECT_EQ(Q->ModuleCount, E.Modules) << E.Name;
    VISFreePlugIn(Q);
  }

  // A name without a folder goes the platform loader's way: beside the program, then in
  // the folders of MM_LIBRARY_PATH; a path with a folder is loaded from there only.
  TTempFolder T;
  fs::copy_file(TestPlugIn("visrecorder"), T.Path() + "/libvisextra.so");
  EXPECT_EQ(VISReadPlugIn("libvisextra.so"), nullptr);
  setenv("MM_LIBRARY_PATH", T.Path().c_str(), 1);
  PPlugInVIS Extra = VISReadPlugIn("libvisextra.so");
  unsetenv("MM_LIBRARY_PATH");
  ASSERT_NE(Extra, nullptr);
  EXPECT_EQ(Extra->ModuleCount, 7);
  VISFreePlugIn(Extra);
  EXPECT_EQ(VISReadPlugIn(ProgramFolder() + "/libvisextra.so"), nullptr);
}

struct TNotices {
  std::vector<int32_t> Kinds;
  static void Proc(void* Data, int32_t Kind) { static_cast<TNotices*>(Data)->Kinds.push_back(Kind); }
};

TEST(MMPlgVisTest, ModuleCallsStopWhatPlugInCodeThrows) {
  TPlugInLog Log;
  const std::string Path = TestPlugIn("visrecorder");
  PPlugInVIS P = VISReadPlugIn(Path);
  ASSERT_NE(P, nullptr);
  TNotices N;
  VISSetNotify(P, &TNotices::Proc, &N);
  int Parent = 0;
  ASSERT_TRUE(VISLoadPlugIn(P, reinterpret_cast<HWND>(&Parent)));
  EXPECT_TRUE(Mapped(Path));
  EXPECT_TRUE(VISLoadPlugIn(P, nullptr));  // loaded once
  EXPECT_EQ(P->Modules[0].Module->hwndParent, &Parent);
  EXPECT_NE(P->Modules[0].Module->hDllInstance, nullptr);

  // A module started without a format runs at 44100 Hz, stereo.
  EXPECT_TRUE(VISInitModule(&P->Modules[0], nullptr));
  auto Init = Log.Calls("Init");
  ASSERT_EQ(Init.size(), 1u);
  EXPECT_EQ(Init[0].Rate, 44100);
  EXPECT_EQ(Init[0].Channels, 2);
  EXPECT_TRUE(VISInitModule(&P->Modules[0], nullptr));  // already active: no second Init
  EXPECT_EQ(Log.Count("Init"), 1u);
  WAVEFORMATEX F;
  PcmMakeFormat(&F, 16, 1, 22050);
  EXPECT_TRUE(VISInitModule(&P->Modules[1], &F));
  EXPECT_EQ(Log.Calls("Init").back().Rate, 22050);
  EXPECT_EQ(Log.Calls("Init").back().Channels, 1);

  // Init that throws leaves the module inactive; Config, Render and Quit that throw
  // give their failure value; a module without functions does nothing.
  EXPECT_FALSE(VISInitModule(&P->Modules[2], nullptr));
  EXPECT_FALSE(P->Modules[2].Active);
  ASSERT_TRUE(VISInitModule(&P->Modules[3], nullptr));
  VISConfigModule(&P->Modules[3]);
  EXPECT_FALSE(VISRenderModule(&P->Modules[3]));
  VISQuitModule(&P->Modules[3], P);
  EXPECT_TRUE(P->Modules[3].Active);  // the Quit that raised changed nothing
  EXPECT_FALSE(VISInitModule(&P->Modules[4], nullptr));
  VISConfigModule(&P->Modules[4]);
  EXPECT_TRUE(VISRenderModule(&P->Modules[4]));
  EXPECT_TRUE(VISRenderModule(&P->Modules[2]));  // not running
  EXPECT_EQ(N.Kinds, (std::vector<int32_t>{0, 0, 0}));

  VISQuitModule(&P->Modules[0], P);
  EXPECT_FALSE(P->Modules[0].Active);
  EXPECT_EQ(N.Kinds.back(), 1);
  // The same module listed twice is one record: its second entry is still inactive.
  EXPECT_EQ(P->Modules[5].Module, P->Modules[0].Module);

  VISFreePlugIn(P);
  EXPECT_FALSE(Mapped(Path));
  // Modules 0 and 3 by hand, then 1 and 3 (still active after its Quit raised) by the unload.
  EXPECT_EQ(Log.Count("Quit"), 4u);
}

// ---------------------------------------------------------------------------------
// The host

class TSource : public TMMDSPComponent {
 public:
  explicit TSource(TComponent* AOwner) : TMMDSPComponent(AOwner) { FOutputAllowed = true; }
};

struct TDataRecord {
  std::vector<std::vector<int16_t>> Wave;
  std::vector<std::vector<int32_t>> Spectrum;
  std::vector<DWORD> Threads;
  void OnData(TObject*, PWaveFormData W, PSpectrumData S) {
    Wave.emplace_back((*W)[0], (*W)[0] + 2 * VISDataPoints);
    Spectrum.emplace_back((*S)[0], (*S)[0] + 2 * VISDataPoints);
    Threads.push_back(GetCurrentThreadId());
  }
};

class MMPlugInHostTest : public VirtualTimeTest {
 protected:
  void SetUp() override {
    Application->ClearHandledExceptions();
    Host = new TMMVISPlugin(nullptr);
    Source = new TSource(nullptr);
  }
  void TearDown() override {
    if (Host) Host->Free();
    Source->Free();
  }
  // Opens the host with 16-bit PCM and starts it. With Linked the source (holding the
  // same format) is its input, and the thread renders on its own; without, the thread
  // renders only when signalled.
  void Open(int32_t Channels, int32_t Rate, int32_t BufferSize, bool Linked = false) {
    WAVEFORMATEX F;
    PcmMakeFormat(&F, 16, Channels, Rate);
    Source->SetPWaveFormat(&F);
    if (Linked) Host->SetInput(Source);
    Host->SetBufferSize(BufferSize);
    Host->SetPWaveFormat(&F);
    Host->Opened();
    Host->Started();
  }
  void Push(std::vector<int16_t> Samples) {
    TMMWaveHdr H{};
    H.lpData = reinterpret_cast<char*>(Samples.data());
    H.dwBufferLength = H.dwBytesRecorded = DWORD(Samples.size() * 2);
    Host->BufferReady(&H);
  }
  // Renders once now and lets the main thread take the data.
  void RenderNow() {
    Host->SignalData();
    timertest::RunFor(1);
  }
  TMMVISPlugin* Host = nullptr;
  TSource* Source = nullptr;
};

TEST_F(MMPlugInHostTest, ModulesAreSelectedAndStartedOnTheThread) {
  TPlugInLog Log;
  EXPECT_THROW(Host->SetModuleIndex(0), EMMPlugInError);  // nothing selected
  EXPECT_FALSE(Host->SelectPlugIn(TestPlugIn("visold")));
  EXPECT_FALSE(Host->PlugInLoaded());
  ASSERT_TRUE(Host->SelectPlugIn(TestPlugIn("visrecorder")));
  ASSERT_TRUE(Host->PlugInLoaded());
  const int32_t Count = Host->PlugIn()->ModuleCount;
  for (int32_t i = -1; i <= Count; ++i) {
    if (i < 0 || i == Count) {
      EXPECT_THROW(Host->SetModuleIndex(i), EMMPlugInError) << i;
    } else {
      Host->SetModuleIndex(i);
      EXPECT_EQ(Host->ModuleIndex(), i);
    }
  }
  try {
    Host->SetModuleIndex(Count);
  } catch (EMMPlugInError& E) {
    EXPECT_EQ(E.Message(), "Invalid Module index");
  }

  timertest::TTicks Activated, Quitted;
  Host->OnPlugInActivate = Activated.Handler();
  Host->OnPlugInQuit = Quitted.Handler();
  // The trap module unmasks a floating-point trap; the module started after it on the
  // same thread still sees every exception masked and rounding to nearest.
  Host->SetModuleIndex(1);
  Host->ActivateModule();
  EXPECT_TRUE(Host->ModuleActive());
  Host->SetModuleIndex(0);
  Host->ActivateModule();
  EXPECT_TRUE(Host->ModuleActive());
  timertest::Pump();
  const auto Init = Log.Calls("Init");
  ASSERT_EQ(Init.size(), 2u);
  for (const TCall& C : Init) {
    EXPECT_NE(C.Thread, long(GetCurrentThreadId())) << C.Module;
    EXPECT_EQ(C.Thread, Init[0].Thread);
    EXPECT_EQ(C.Cw & 0x0F3F, 0x033Fu) << C.Module;     // x87: all masked, extended, nearest
    EXPECT_EQ(C.Mxcsr & 0x7F80, 0x1F80u) << C.Module;  // SSE: all masked, nearest
    EXPECT_EQ(C.Rate, 44100);                          // no format: 44100 Hz, stereo
    EXPECT_EQ(C.Channels, 2);
  }
  // The trap module was quit when the other one started.
  ASSERT_EQ(Log.Count("Quit"), 1u);
  EXPECT_EQ(Log.Calls("Quit")[0].Module, "Trap");
  EXPECT_EQ(Activated.Count(), 2u);
  EXPECT_EQ(Quitted.Count(), 1u);
  for (DWORD T : Activated.Threads()) EXPECT_EQ(T, GetCurrentThreadId());

  Host->QuitModule();
  timertest::Pump();
  EXPECT_FALSE(Host->ModuleActive());
  EXPECT_EQ(Log.Count("Quit"), 2u);
  EXPECT_EQ(Quitted.Count(), 3u);  // the posted notice and QuitModule's own

  // A module whose Init throws stays inactive; one without functions too.
  for (int32_t i : {2, 4}) {
    Host->SetModuleIndex(i);
    Host->ActivateModule();
    EXPECT_FALSE(Host->ModuleActive()) << i;
  }
  const std::string Path = TestPlugIn("visrecorder");
  Host->FreePlugIn();
  EXPECT_FALSE(Host->PlugInLoaded());
  EXPECT_FALSE(Mapped(Path));
}

// A host made while its owner is designed has no parent window for its modules; once
// designing ends it takes its owner's window, and the modules it loads get it.
TEST_F(MMPlugInHostTest, LeavingDesignGivesTheModulesTheOwnersWindow) {
  TPlugInLog Log;
  auto* Owner = new TForm(nullptr);
  auto* Owned = new TMMVISPlugin(Owner);
  Owned->ChangeDesigning(true);
  ASSERT_TRUE(Owned->SelectPlugIn(TestPlugIn("visrecorder")));
  Owned->ChangeDesigning(false);
  Owned->OpenPlugIn();
  ASSERT_NE(Owned->PlugIn(), nullptr);
  ASSERT_NE(Owned->PlugIn()->Modules[0].Module, nullptr);
  EXPECT_EQ(Owned->PlugIn()->Modules[0].Module->hwndParent, Owner->Handle());
  Owned->Free();
  Owner->Free();
}

TEST_F(MMPlugInHostTest, ALibraryGoneBeforeOpeningIsReportedAndReleasesTheCaller) {
  TTempFolder T;
  const std::string Copy = T.Path() + "/libvisgone.so";
  fs::copy_file(TestPlugIn("visrecorder"), Copy);
  ASSERT_TRUE(Host->SelectPlugIn(Copy));
  fs::remove(Copy);
  Host->OpenPlugIn();
  ASSERT_EQ(Application->HandledExceptionCount(), 1);
  EXPECT_EQ(Application->LastHandledException().ClassName, "EMMPlugInError");
  EXPECT_EQ(Application->LastHandledException().Message, "Unable to open Module");
  Application->ClearHandledExceptions();
}

// The parent window the test plug-in's Caller module sends to from its Init.
std::atomic<LRESULT> SentResult{0};
std::atomic<bool> WindowMade{false};
void CallerHook(TVisModuleRec* M) {
  HWND Own = AllocateHWnd(TWndMethod());
  WindowMade.store(Own != nullptr);
  SentResult.store(SendMessage(static_cast<HWND>(M->hwndParent), WM_USER + 7, 0, 0));
  DeallocateHWnd(Own);
}

TEST_F(MMPlugInHostTest, AModuleThatSendsToTheParentWindowDoesNotDeadlock) {
  TPlugInLog Log;
  LRESULT Answer = 0;
  DWORD AnsweredOn = 0;
  struct TParent {
    LRESULT* Answer;
    DWORD* On;
    HWND Wnd = nullptr;
    void WndProc(TMessage& M) {
      if (M.Msg == WM_USER + 7) {
        *On = GetCurrentThreadId();
        M.Result = *Answer = 1234;
        return;
      }
      M.Result = DefWindowProc(Wnd, M.Msg, M.WParam, M.LParam);
    }
  } Parent{&Answer, &AnsweredOn};
  Parent.Wnd = AllocateHWnd(TWndMethod(&Parent, &TParent::WndProc));
  ASSERT_TRUE(Host->SelectPlugIn(TestPlugIn("visrecorder")));
  Host->OpenPlugIn();
  // The host's parent is its owner form's; here the record carries the test's window.
  for (int32_t i = 0; i < Host->PlugIn()->ModuleCount; ++i)
    if (Host->PlugIn()->Modules[i].Module) Host->PlugIn()->Modules[i].Module->hwndParent = Parent.Wnd;
  auto SetHook =
      reinterpret_cast<void (*)(void (*)(TVisModuleRec*))>(GetProcAddress(Host->PlugIn()->Handle, "TestVisSetHook"));
  ASSERT_NE(SetHook, nullptr);
  SetHook(&CallerHook);
  Host->SetModuleIndex(6);
  Host->ActivateModule();
  EXPECT_TRUE(Host->ModuleActive());
  EXPECT_TRUE(WindowMade.load());
  EXPECT_EQ(SentResult.load(), 1234);
  EXPECT_EQ(AnsweredOn, GetCurrentThreadId());
  SetHook(nullptr);
  Host->FreePlugIn();
  DeallocateHWnd(Parent.Wnd);
}

// A stereo block of Frames frames: a sine on the left, another on the right.
std::vector<int16_t> Stereo(int32_t Frames, int32_t Start, double FreqL, double FreqR, double Peak) {
  std::vector<int16_t> S(size_t(Frames) * 2);
  for (int32_t i = 0; i < Frames; ++i) {
    const double T = double(Start + i) / 44100.0;
    S[size_t(i) * 2] = int16_t(std::lrint(Peak * std::sin(2 * M_PI * FreqL * T)));
    S[size_t(i) * 2 + 1] = int16_t(std::lrint(Peak * std::sin(2 * M_PI * FreqR * T)));
  }
  return S;
}

// nint(16·|X|/512) of FFTW's transform of the block the host forms.
std::vector<int32_t> ExpectedSpectrum(const std::vector<int32_t>& Samples) {
  int32_t Window[1024];
  FFTBuildWindowTable(Window, fwHamming, 10);
  std::vector<double> In(1024);
  for (int32_t i = 0; i < 1024; ++i) In[size_t(i)] = MulDivTrunc(Samples[size_t(i)], Window[i], 32768);
  std::vector<fftw_complex> Out(513);
  fftw_plan Plan = fftw_plan_dft_r2c_1d(1024, In.data(), Out.data(), FFTW_ESTIMATE);
  fftw_execute(Plan);
  fftw_destroy_plan(Plan);
  std::vector<int32_t> R(512);
  for (int32_t i = 0; i < 512; ++i)
    R[size_t(i)] = int32_t(std::nearbyint(std::hypot(Out[size_t(i)][0] / 512, Out[size_t(i)][1] / 512) * 16));
  return R;
}

TEST_F(MMPlugInHostTest, OnDataGetsTheSamplesAndTheirSpectrum) {
  TDataRecord Rec;
  Host->SetOnData(TMMVISPlugInDataEvent(&Rec, &TDataRecord::OnData));
  EXPECT_FALSE(Host->SelectPlugIn(""));  // starts the thread without a plug-in
  Open(2, 44100, 4096);
  const auto A = Stereo(1024, 0, 1000, 5000, 20000);
  const auto B = Stereo(1024, 1024, 1000, 5000, 20000);
  Push(A);
  RenderNow();
  ASSERT_EQ(Rec.Wave.size(), 1u);
  for (int16_t V : Rec.Wave[0]) ASSERT_EQ(V, 0);  // the history is short: zeros
  Push(B);
  RenderNow();
  ASSERT_EQ(Rec.Wave.size(), 2u);
  EXPECT_EQ(Rec.Threads.back(), GetCurrentThreadId());
  for (int32_t i = 0; i < VISDataPoints; ++i) {
    ASSERT_EQ(Rec.Wave[1][size_t(i)], A[size_t(i) * 2]) << i;
    ASSERT_EQ(Rec.Wave[1][size_t(VISDataPoints + i)], A[size_t(i) * 2 + 1]) << i;
  }
  // Without a module the mean of both channels is analysed into channel 0.
  std::vector<int32_t> Mean(1024);
  for (size_t i = 0; i < 1024; ++i) Mean[i] = (int32_t(A[i * 2]) + A[i * 2 + 1]) / 2;
  const auto Expected = ExpectedSpectrum(Mean);
  for (int32_t i = 0; i < 512; ++i) EXPECT_NEAR(Rec.Spectrum[1][size_t(i)], Expected[size_t(i)], 1) << i;
  EXPECT_EQ(Rec.Spectrum[1][size_t(VISDataPoints)], 0);  // channel 1 kept its earlier values

  // A short buffer after two full ones: B, then the short one, in order; the history
  // is short again until the next full buffer.
  const auto Short = Stereo(100, 2048, 300, 300, 1000);
  Push(Short);
  RenderNow();
  for (int16_t V : Rec.Wave.back()) ASSERT_EQ(V, 0);
  const auto C = Stereo(1024, 2148, 1000, 5000, 20000);
  Push(C);
  RenderNow();
  for (int32_t i = 0; i < VISDataPoints; ++i) ASSERT_EQ(Rec.Wave.back()[size_t(i)], B[size_t(i) * 2]) << i;
}

TEST_F(MMPlugInHostTest, AModuleGetsBytesOfBothChannelsAndMonoIsDoubled) {
  TPlugInLog Log;
  TDataRecord Rec;
  Host->SetOnData(TMMVISPlugInDataEvent(&Rec, &TDataRecord::OnData));
  ASSERT_TRUE(Host->SelectPlugIn(TestPlugIn("visrecorder")));
  Open(1, 22050, 2048);
  Host->ActivateModule();
  ASSERT_TRUE(Host->ModuleActive());
  EXPECT_EQ(Log.Calls("Init").back().Rate, 22050);
  EXPECT_EQ(Log.Calls("Init").back().Channels, 1);
  // A full-scale square: its low bins pass 255 · 256 and stay at 255.
  std::vector<int16_t> Square(1024);
  for (size_t i = 0; i < Square.size(); ++i) Square[i] = (i / 32) % 2 ? -32768 : 32767;
  Square[1] = -300;
  Push(Square);
  Push(Square);
  RenderNow();
  ASSERT_FALSE(Rec.Wave.empty());
  const auto& W = Rec.Wave.back();
  const auto& S = Rec.Spectrum.back();
  for (int32_t i = 0; i < VISDataPoints; ++i) {
    ASSERT_EQ(W[size_t(i)], Square[size_t(i)]);
    ASSERT_EQ(W[size_t(VISDataPoints + i)], Square[size_t(i)]);
    ASSERT_EQ(S[size_t(VISDataPoints + i)], S[size_t(i)]);
  }
  std::vector<int32_t> In(Square.begin(), Square.end());
  const auto Expected = ExpectedSpectrum(In);
  for (int32_t i = 0; i < 512; ++i) EXPECT_NEAR(S[size_t(i)], Expected[size_t(i)], 1) << i;
  int32_t Peak = 0;
  for (int32_t i = 0; i < 512; ++i) Peak = std::max(Peak, S[size_t(i)]);
  ASSERT_GT(Peak, 255 * 256);
  const auto R = Log.Calls("Render");
  ASSERT_FALSE(R.empty());
  EXPECT_EQ(R.back().Wave0, 127);   // 32767 div 256
  EXPECT_EQ(R.back().Wave1, -1);    // -300 div 256, toward zero
  EXPECT_EQ(R.back().WaveR0, 127);  // mono doubled
  EXPECT_EQ(R.back().Spec0, std::min(255, S[0] / 256));
  EXPECT_EQ(R.back().Spec1, std::min(255, S[1] / 256));
  EXPECT_EQ(R.back().SpecR0, R.back().Spec0);
}

// Four channels: whole frames are stepped through, channels 0 and 1 taken.
TEST_F(MMPlugInHostTest, FourChannelsGiveTheirFirstTwo) {
  TDataRecord Rec;
  Host->SetOnData(TMMVISPlugInDataEvent(&Rec, &TDataRecord::OnData));
  EXPECT_FALSE(Host->SelectPlugIn(""));
  Open(4, 44100, 8192);
  std::vector<int16_t> Frames(4096);
  for (size_t I = 0; I < Frames.size(); ++I) Frames[I] = int16_t((I / 4) * 10 + (I % 4));
  Push(Frames);
  Push(Frames);
  RenderNow();
  ASSERT_FALSE(Rec.Wave.empty());
  for (int32_t I = 0; I < VISDataPoints; ++I) {
    ASSERT_EQ(Rec.Wave.back()[size_t(I)], I * 10) << I;
    ASSERT_EQ(Rec.Wave.back()[size_t(VISDataPoints + I)], I * 10 + 1) << I;
  }
}

TEST_F(MMPlugInHostTest, RenderPeriodsOnVirtualTime) {
  TDataRecord Rec;
  Host->SetOnData(TMMVISPlugInDataEvent(&Rec, &TDataRecord::OnData));
  EXPECT_FALSE(Host->SelectPlugIn(""));
  Open(2, 44100, 4096, true);
  const struct {
    int32_t Interval;
    size_t PerSecond;
  } Cases[] = {{-1, 40}, {100, 50}, {40, 25}};
  for (const auto& C : Cases) {
    Host->SetInterval(C.Interval);
    Host->SetEnabled(true);  // the thread computes its wait again
    timertest::RunFor(100);
    Rec.Wave.clear();
    timertest::RunFor(1000);
    EXPECT_NEAR(double(Rec.Wave.size()), double(C.PerSecond), 1.0) << C.Interval;
  }
  // Interval 0 renders without waiting: the data keep coming while time stands.
  Host->SetInterval(0);
  Host->SetEnabled(true);
  const int64_t T0 = ClockNow();
  Rec.Wave.clear();
  while (Rec.Wave.size() < 50) CheckSynchronize(1000);
  EXPECT_LT(ClockNow() - T0, int64_t(25) * 1000000);
  Host->SetEnabled(false);
  timertest::RunFor(5);
  Rec.Wave.clear();
  timertest::RunFor(1000);
  EXPECT_LE(Rec.Wave.size(), 1u);
}

TEST_F(MMPlugInHostTest, AnActiveModuleRendersAtItsDelayAndAFailingOneIsUnloaded) {
  TPlugInLog Log;
  const std::string Path = TestPlugIn("visrecorder");
  ASSERT_TRUE(Host->SelectPlugIn(Path));
  Open(2, 44100, 4096, true);
  const struct {
    int32_t Module;
    size_t PerSecond;
  } Cases[] = {{0, 33}, {1, 50}};  // 30 ms; 80 ms is above 50 and becomes 20
  for (const auto& C : Cases) {
    Host->SetModuleIndex(C.Module);
    Host->ActivateModule();
    ASSERT_TRUE(Host->ModuleActive());
    timertest::RunFor(100);
    const size_t Before = Log.Count("Render");
    timertest::RunFor(1000);
    EXPECT_NEAR(double(Log.Count("Render") - Before), double(C.PerSecond), 1.0) << C.Module;
  }
  // Render fails on its third call from now: Quit, and the library is unmapped.
  Host->SetModuleIndex(0);
  Host->ActivateModule();
  const size_t Quits = Log.Count("Quit");
  setenv("MM_VIS_TEST_FAIL_AT", "3", 1);
  // The plug-in counts its own calls; it restarted with the library only when unloaded.
  Host->FreePlugIn();
  ASSERT_TRUE(Host->SelectPlugIn(Path));
  Host->ActivateModule();
  const size_t Renders = Log.Count("Render");
  timertest::RunFor(500);
  EXPECT_EQ(Log.Count("Render") - Renders, 3u);
  EXPECT_EQ(Log.Count("Quit"), Quits + 2);  // the quit of FreePlugIn, then the unload's
  EXPECT_FALSE(Host->ModuleActive());
  EXPECT_FALSE(Mapped(Path));
  // The thread ends with the component.
  const int64_t Before = ClockNow();
  Host->Free();
  Host = nullptr;
  EXPECT_LT(ClockNow() - Before, int64_t(5000) * 1000000);
}

TEST_F(MMPlugInHostTest, OnlySixteenBitPCMIsTaken) {
  WAVEFORMATEX F;
  PcmMakeFormat(&F, 8, 2, 44100);
  try {
    Host->SetPWaveFormat(&F);
    ADD_FAILURE() << "8-bit taken";
  } catch (EMMPlugInError& E) {
    EXPECT_EQ(E.Message(), "Invalid WaveFormat");
  }
  PcmMakeFormat(&F, 16, 2, 44100);
  Host->SetPWaveFormat(&F);
  Host->SetPWaveFormat(nullptr);
}

}  // namespace
