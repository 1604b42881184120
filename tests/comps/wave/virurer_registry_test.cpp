// The file-type registry and the way the generic audio file chooses a class: the order
// of registration, duplicates, the open-dialog filter, acceptance by extension and by
// content, and opening by name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "AudioFileTestSupport.h"
#include "RiffBuilder.h"
#include "mpeg/MMMPEG.h"
#include "reg/VIRurerReg.h"
#include "wave/MMADCvt.h"
#include "wave/MMWMA.h"
#include "wave/MMWave.h"
#include "wave/VIRurer.h"

using namespace audiotest;

namespace {

// Format classes that answer the registry's questions like the standard ones and
// accept nothing by content.
class TTestFileBase : public TMMCustomFile {
  MM_DECLARE_CLASS(TTestFileBase, TMMCustomFile)
 public:
  explicit TTestFileBase(TComponent* AOwner) : TMMCustomFile(AOwner) {}
  int32_t GetBlockSize() override { return 0; }
  bool GetEmpty() override { return true; }
  int32_t GetTime() override { return 0; }
  std::string GetFileName() override { return ""; }
  void SetFileName(const std::string&) override {}
  int32_t GetPosition() override { return 0; }
  void SetPosition(int32_t) override {}
  int32_t GetTimePosition() override { return 0; }
  void SetTimePosition(int32_t) override {}
};
MM_IMPLEMENT_CLASS(TTestFileBase)

#define TEST_FILE_CLASS(Name, Type, Filter)                      \
  class Name : public TTestFileBase {                            \
    MM_DECLARE_CLASS(Name, TTestFileBase)                        \
   public:                                                       \
    explicit Name(TComponent* AOwner) : TTestFileBase(AOwner) {} \
    static TVIRurerFileType GetFileType() { return Type; }       \
    static std::string GetFilter() { return Filter; }            \
  };                                                             \
  MM_IMPLEMENT_CLASS(Name)

TEST_FILE_CLASS(TTestMpegFile, ftMpeg, "MPEG Files (*.mp?;*.atx)|*.mp2;*.mp3;*.atx|Antex Files (*.atx)|*.atx")
TEST_FILE_CLASS(TTestWMAFile, ftWMA, "Windows Media Files (*.wma)|*.wma")
TEST_FILE_CLASS(TTestCDAFile, ftCDA, "Digital Audio File (*.cda)|*.cda")

class Registry : public testing::Test {
 protected:
  void SetUp() override { FreeAudioFileClasses(); }
  void TearDown() override {
    FreeAudioFileClasses();
    RegisterAudioFileClasses();
  }
  static std::vector<std::string> Names() {
    std::vector<std::string> N;
    if (TStringList* L = AudioFileClasses())
      for (int32_t I = 0; I < L->Count(); ++I) N.push_back(L->Strings(I));
    return N;
  }
  void RegisterStandard() {
    RegisterAudioFileClass(FileClassOf<TMMWaveFile>(), 5);
    RegisterAudioFileClass(FileClassOf<TTestMpegFile>(), 1);
    RegisterAudioFileClass(FileClassOf<TTestWMAFile>(), 2);
    RegisterAudioFileClass(FileClassOf<TTestCDAFile>(), 4);
  }
  TTempDir Dir;
};

TEST_F(Registry, StartUpRegistersTheWaveClass) {
  TearDown();  // what the program starts with
  EXPECT_EQ(Names(), (std::vector<std::string>{"TMMMPEGFile", "TMMWMAFile", "TMMCDAFile", "TMMWaveFile"}))
      << "MPEG is asked first, then WMA, CD audio tracks before wave files";
  EXPECT_EQ(FindAudioFileClass(ftWave), FileClassOf<TMMWaveFile>());
  EXPECT_EQ(FindAudioFileClass(ftMpeg), FileClassOf<TMMMPEGFile>());
  EXPECT_EQ(FindAudioFileClass(ftWMA), FileClassOf<TMMWMAFile>());
  EXPECT_EQ(FindAudioFileClass(ftVorbis), nullptr);
}

TEST_F(Registry, OrderNumbersDecideAndDuplicatesAreIgnored) {
  RegisterStandard();
  RegisterAudioFileClass(FileClassOf<TTestWMAFile>(), 0);  // a second registration, another order
  EXPECT_EQ(Names(), (std::vector<std::string>{"TTestMpegFile", "TTestWMAFile", "TTestCDAFile", "TMMWaveFile"}));
  // Equal order numbers keep the order of registration.
  FreeAudioFileClasses();
  RegisterAudioFileClass(FileClassOf<TTestCDAFile>(), 3);
  RegisterAudioFileClass(FileClassOf<TTestWMAFile>(), 3);
  RegisterAudioFileClass(FileClassOf<TTestMpegFile>(), 2);
  EXPECT_EQ(Names(), (std::vector<std::string>{"TTestMpegFile", "TTestCDAFile", "TTestWMAFile"}));
  EXPECT_EQ(FindAudioFileClass(ftCDA), FileClassOf<TTestCDAFile>());
}

TEST_F(Registry, FilterWithTheStandardClassesAndWithOne) {
  EXPECT_EQ(GetAudioFileFilter(true), "");
  RegisterAudioFileClass(FileClassOf<TMMWaveFile>(), 5);
  EXPECT_EQ(GetAudioFileFilter(true), "Wave Files(*.wav)|*.wav");
  FreeAudioFileClasses();
  RegisterStandard();
  const std::string Classes =
      "MPEG Files (*.mp?;*.atx)|*.mp2;*.mp3;*.atx|Antex Files (*.atx)|*.atx|Windows Media Files (*.wma)|*.wma|"
      "Digital Audio File (*.cda)|*.cda|Wave Files(*.wav)|*.wav";
  EXPECT_EQ(GetAudioFileFilter(false), Classes);
  EXPECT_EQ(GetAudioFileFilter(true),
            "All Audio Files (*.mp2;*.mp3;*.atx;*.wma;*.cda;*.wav)|"
            "*.mp2;*.mp3;*.atx;*.wma;*.cda;*.wav|" +
                Classes);
  TVIRurerFile File(nullptr);
  EXPECT_EQ(File.GetFilter(), GetAudioFileFilter(true));
  // A pattern part ending in ";" gets no second one.
  EXPECT_EQ(GetFilterPatterns("A|*.a;|B|*.b"), "*.a;*.b");
}

// Names are judged by extension and content; memory-source names pass the first test
// but the wave class reads no memory for them.
TEST_F(Registry, AcceptanceByExtensionAndContent) {
  RegisterStandard();
  const WAVEFORMATEX F = Pcm(16, 1, 8000);
  const auto Data = Pattern16(800, 1);
  for (const char* Name : {"a.wav", "b.WAV", "c.Wav", "noext", "x.mp3"}) WriteWave(Dir(Name), F, Data);
  struct Case {
    std::string Name;
    bool Accepted;
  } Cases[] = {{Dir("a.wav"), true}, {Dir("b.WAV"), true},         {Dir("c.Wav"), true},
               {Dir("noext"), true}, {Dir("x.mp3"), false},        {Dir("missing.wav"), false},
               {"", false},          {"RESOURCE://WAVE/1", false}, {"pointer://1234", false}};
  for (const Case& C : Cases) {
    TVIRurerFileInfo Info;
    EXPECT_EQ(TMMWaveFile::CanOpenFile(C.Name, nullptr, nullptr, 0), C.Accepted) << C.Name;
    EXPECT_EQ(AudioFileGetInfo(C.Name, Info, false), C.Accepted) << C.Name;
  }
  EXPECT_TRUE(AudioFileNameAcceptable("RESOURCE://WAVE/1"));
  EXPECT_TRUE(AudioFileNameAcceptable("x/pointer://1234"));
  EXPECT_FALSE(AudioFileNameAcceptable(Dir("missing.wav")));

  TVIRurerFileInfo Info;
  ASSERT_TRUE(AudioFileGetInfo(Dir("b.WAV"), Info, false));
  EXPECT_EQ(Info.FileType, ftWave);
  EXPECT_EQ(Info.Length, 100);
  EXPECT_EQ(Info.Tag.Title, "b.WAV");
  EXPECT_EQ(Info.Layer, 0);
  EXPECT_EQ(Info.BitRate, 0);
}

// A wave file whose format no time conversion can take (a rate of FFFFFFFFh) is refused
// by the program's own classes where it is read; nothing is thrown to the caller.
TEST_F(Registry, AWaveNoTimeFitsIsRefused) {
  TearDown();
  const auto Image = TRiffBuilder()
                         .Chunk("fmt ", TRiffBuilder::Fmt(3, 1, 0xFFFFFFFF, 4, 4, 32, 0))
                         .Chunk("fact", std::string("\x02\0\0\0", 4))
                         .Chunk("data", std::string(8, '\1'))
                         .Riff();
  std::ofstream(Dir("rate.wav"), std::ios::binary).write(reinterpret_cast<const char*>(Image.data()), Image.size());
  TVIRurerFileInfo Info;
  EXPECT_FALSE(AudioFileGetInfo(Dir("rate.wav"), Info, false));
}

TEST_F(Registry, OpeningByName) {
  RegisterStandard();
  const WAVEFORMATEX F = Pcm(16, 2, 22050);
  WriteWave(Dir("a.wav"), F, Pattern16(2205, 2));
  WriteWave(Dir("x.mp3"), F, Pattern16(2205, 2));
  TVIRurerFile File(nullptr);
  int Loading = 0, Loaded = 0;
  struct TCounter {
    int* N;
    void Count(TObject*) { ++*N; }
  } L{&Loading}, D{&Loaded};
  File.OnFileLoading = TNotifyEvent(&L, &TCounter::Count);
  File.OnFileLoaded = TNotifyEvent(&D, &TCounter::Count);

  // No class has the type ftVorbis: every class is asked.
  File.OpenFileAs(Dir("a.wav"), ftVorbis);
  EXPECT_EQ(File.FileType(), ftWave);
  EXPECT_EQ(File.GetFileName(), Dir("a.wav"));
  EXPECT_EQ(File.FileLength(), 100);
  EXPECT_EQ(File.GetSampleRate(), 22050);
  EXPECT_EQ(File.GetChannels(), 2);
  EXPECT_EQ(File.GetBlockSize(), 4);
  EXPECT_EQ(Loading, 1);
  EXPECT_EQ(Loaded, 1);
  // The name already loaded: nothing happens.
  File.OpenFile(Dir("a.wav"));
  EXPECT_EQ(Loaded, 1);
  // A missing name and the empty name close without an error.
  File.OpenFile(Dir("missing.wav"));
  EXPECT_TRUE(File.IsEmpty());
  EXPECT_EQ(File.FileType(), ftNone);
  File.OpenFile(Dir("a.wav"));
  EXPECT_FALSE(File.IsEmpty());
  File.SetFileName("");
  EXPECT_TRUE(File.IsEmpty());
  EXPECT_EQ(File.GetFileName(), "");
  // RIFF WAVE behind an .mp3 name: no class takes it.
  try {
    File.OpenFile(Dir("x.mp3"));
    ADD_FAILURE() << "opened";
  } catch (const EVIRurerError& E) {
    EXPECT_STREQ(E.what(), "This is not a valid Audiofile");
  }
  EXPECT_TRUE(File.IsEmpty());
  EXPECT_EQ(File.ADPCMConverter()->Input(), nullptr);
  // By a type that has a class: that class, without asking.
  File.OpenFileAs(Dir("a.wav"), ftWave);
  EXPECT_EQ(File.FileType(), ftWave);
}

// The MPEG-only operations of a class that does not have them raise the abstract error.
TEST_F(Registry, MpegOnlyOperationsAreAbstractElsewhere) {
  TMMWaveFile Wave(nullptr);
  VIRurer::TTAGInfo Tag;
  EXPECT_THROW(Wave.GetTrailingHeader(), EAbstractError);
  EXPECT_THROW(Wave.SetDecodeHook(nullptr, nullptr), EAbstractError);
  EXPECT_THROW(Wave.Scan(0, nullptr, nullptr), EAbstractError);
  EXPECT_THROW(Wave.GetTagInfo(Tag), EAbstractError);
  // The generic audio file asks them of MPEG files only.
  TVIRurerFile File(nullptr);
  EXPECT_EQ(File.MpegTrailingHeader(), 0);
  File.SetMpegTrailingHeader(100);
  File.ScanMpegFile(0, nullptr, nullptr);
}

}  // namespace
