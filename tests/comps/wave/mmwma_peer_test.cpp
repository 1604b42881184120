// WMA files against ffmpeg: files ffmpeg makes at test time open with the length
// ffprobe reports, give their tags, and decode to ffmpeg's own PCM from a file, an HTTP
// server, a resource, a live memory block and after a seek; the sink writes what ffprobe
// reads as WMA and reads it back.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <thread>

#include "WmaTestSupport.h"
#include "core/MMUtils.h"
#include "platform/win/kernel_support.h"
#include "wave/VIRurer.h"
#include "win/Memory.h"
#include "win/Threads.h"

using namespace wmatest;

namespace {

class WmaPeer : public testing::Test {
 protected:
  TTempDir Dir;
  TWatchdog Watchdog{300};
};

double ProbeSeconds(const std::string& Path) {
  return std::atof(Output("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + Path + "'").c_str());
}

TEST_F(WmaPeer, DecodesAsFfmpegDoes) {
  struct Case {
    const char* Name;
    const char* Codec;
    int Channels, Rate;
  } Cases[] = {{"wmav2 stereo 44100", "wmav2", 2, 44100},
               {"wmav1 stereo 44100", "wmav1", 2, 44100},
               {"wmav2 mono 22050", "wmav2", 1, 22050},
               {"wmav2 stereo 48000", "wmav2", 2, 48000}};
  for (const Case& C : Cases) {
    const std::string Path = MakeWma(Dir, "t.wma", C.Codec, C.Channels, C.Rate);
    const std::vector<uint8_t> Reference = FfmpegPcm(Dir, Path);
    TTestAudioFile File;
    File.SetFadesEnabled(false);
    File.OpenFile(Path);
    ASSERT_EQ(File.FileType(), ftWMA) << C.Name;
    // One packet of the codec is 2048 samples at these rates (1024 for wmav1 at 22050).
    EXPECT_NEAR(File.FileLength(), ProbeSeconds(Path) * 1000, 2048.0 * 1000 / C.Rate) << C.Name;
    ASSERT_NE(File.PWaveFormat(), nullptr) << C.Name;
    EXPECT_EQ(File.PWaveFormat()->nChannels, C.Channels) << C.Name;
    EXPECT_EQ(int(File.PWaveFormat()->nSamplesPerSec), C.Rate) << C.Name;
    EXPECT_EQ(File.PWaveFormat()->wBitsPerSample, 16) << C.Name;
    const std::vector<uint8_t> Data = WithoutTail(Play(File));
    EXPECT_EQ(Data.size(), Reference.size()) << C.Name;
    EXPECT_TRUE(Data == Reference) << C.Name << ": the PCM differs from ffmpeg's";
  }
}

// The tags ffmpeg writes, under the names the Windows Media format gives them; the
// track counts from 0 there, so a file tagged track 7 shows 6.
TEST_F(WmaPeer, TagsAndInformation) {
  const std::string Path =
      MakeWma(Dir, "tagged.wma", "wmav2", 2, 44100, 1,
              "-metadata title='Süßer Titel' -metadata artist=Artist -metadata album=Album -metadata date=1999 "
              "-metadata genre=Rock -metadata track=7 -metadata comment=Remark -metadata WM/GenreID=17");
  TMMWMAFile File(nullptr);
  File.SetFileName(Path);
  VIRurer::TTAGInfo Tag;
  ASSERT_TRUE(File.GetTagInfo(Tag));
  EXPECT_EQ(Tag.Title, "Süßer Titel");
  EXPECT_EQ(Tag.Artist, "Artist");
  EXPECT_EQ(Tag.Album, "Album");
  EXPECT_EQ(Tag.Year, "1999");
  EXPECT_EQ(Tag.Comment, "Remark");
  EXPECT_EQ(Tag.GenreName, "Rock");
  EXPECT_EQ(Tag.Genre, 17);
  EXPECT_EQ(Tag.Track, 6);
  Variant V;
  ASSERT_TRUE(File.GetAttribute("WM/TrackNumber", V));
  EXPECT_EQ(V.AsInteger(), 7);
  EXPECT_FALSE(File.GetAttribute("WM/Composer", V));
  EXPECT_EQ(File.GetBitRate(), 128);

  TVIRurerFileInfo Info;
  ASSERT_TRUE(AudioFileGetInfo(Path, Info, false));
  EXPECT_EQ(Info.FileType, ftWMA);
  EXPECT_EQ(Info.BitRate, 128);
  EXPECT_EQ(Info.Length, File.GetTime());
  EXPECT_EQ(Info.Tag.Title, "Süßer Titel");
  // Without tags: nothing but the bit rate.
  TMMWMAFile Plain(nullptr);
  Plain.SetFileName(MakeWma(Dir, "plain.wma", "wmav2", 1, 22050, 1, "-map_metadata -1 -fflags +bitexact"));
  ASSERT_TRUE(Plain.GetTagInfo(Tag));
  EXPECT_EQ(Tag.Title, "");
  EXPECT_EQ(Tag.Track, 0);
  EXPECT_EQ(Tag.Genre, 0);
}

// A python3 HTTP server on the loopback address serving a folder, for the test's life.
class THttpServer {
 public:
  explicit THttpServer(const TTempDir& Dir) {
    const std::string Log = Dir("http.log");
    const std::string Pid = Output("cd '" + Dir.Path().string() +
                                   "' && (python3 -u -m http.server 0 --bind 127.0.0.1 > " + Log + " 2>&1 & echo $!)");
    FPid = std::atoi(Pid.c_str());
    for (int I = 0; I < 500 && FPort == 0; ++I) {
      std::ifstream In(Log);
      std::string Line;
      std::getline(In, Line);
      const size_t At = Line.find(" port ");
      if (At != std::string::npos) FPort = std::atoi(Line.c_str() + At + 6);
      if (FPort == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~THttpServer() {
    if (FPid > 0) ::kill(FPid, SIGTERM);
  }
  std::string Url(const std::string& Name) const { return "http://127.0.0.1:" + std::to_string(FPort) + "/" + Name; }
  int Port() const { return FPort; }

 private:
  int FPid = 0;
  int FPort = 0;
};

// The same PCM from every source a name can give.
TEST_F(WmaPeer, SourcesGiveTheSamePcm) {
  const std::string Path = MakeWma(Dir, "src.wma", "wmav2", 2, 44100, 2);
  const std::vector<uint8_t> Reference = FfmpegPcm(Dir, Path);
  const std::vector<uint8_t> Bytes = ReadFileBytes(Path);

  THttpServer Server(Dir);
  ASSERT_GT(Server.Port(), 0) << "the HTTP server did not start";
  {
    TMMWMAFile File(nullptr);
    File.SetFileName(Server.Url("src.wma"));
    EXPECT_TRUE(DecodeWma(File) == Reference) << "from the HTTP server";
  }
  {
    TMMWMAFile File(nullptr);
    EXPECT_THROW(File.SetFileName(Server.Url("missing.wma")), EMMWMAError);
    EXPECT_EQ(File.FileName(), "");
  }
  // A live global block, by its 32-bit name.
  void* Block = GlobalBlockAlloc(uint32_t(Bytes.size()));
  std::memcpy(Block, Bytes.data(), Bytes.size());
  char Name[40];
  std::snprintf(Name, sizeof Name, "POINTER://%08X", unsigned(GlobalBlockName(GlobalHandle(Block))));
  {
    TMMWMAFile File(nullptr);
    File.SetFileName(Name);
    EXPECT_EQ(File.FileName(), Name);
    EXPECT_TRUE(DecodeWma(File) == Reference) << "from a memory block";
    EXPECT_TRUE(TMMWMAFile::CanOpenFile(Name, nullptr, nullptr, 0));
  }
  for (const std::string& Bad : {std::string("POINTER://0000000G"), std::string("POINTER://12345678"),
                                 std::string("POINTER://1234"), std::string(Name) + "x"}) {
    TMMWMAFile File(nullptr);
    EXPECT_THROW(File.SetFileName(Bad), EMMWMAError) << Bad;
    EXPECT_EQ(File.FileName(), "") << Bad;
    EXPECT_FALSE(TMMWMAFile::CanOpenFile(Bad, nullptr, nullptr, 0)) << Bad;
  }
  GlobalBlockFree(Block);
  EXPECT_FALSE(TMMWMAFile::CanOpenFile(Name, nullptr, nullptr, 0)) << "a freed block";

  // A resource of type "WMA" of this program.
  {
    TMMWMAFile File(nullptr);
    File.SetFileName("RESOURCE://tone");
    EXPECT_TRUE(DecodeWma(File) == FfmpegPcm(Dir, std::string(MM_WMA_TEST_SOURCE) + "/wma_resources/WMA/TONE.wma"))
        << "from the resource";
    TMMWMAFile Missing(nullptr);
    EXPECT_THROW(Missing.SetFileName("RESOURCE://NOTHERE"), EMMWMAError);
  }
}

// A local name that does not exist is kept without a word; what the decoder cannot read,
// or a file with a picture, does not open.
TEST_F(WmaPeer, NamesThatOpenNothing) {
  {
    TMMWMAFile File(nullptr);
    File.SetFileName(Dir("not there.wma"));
    EXPECT_EQ(File.FileName(), Dir("not there.wma"));
    EXPECT_EQ(File.GetTime(), 0);
    EXPECT_TRUE(File.GetEmpty());
  }
  EXPECT_TRUE(Shell("ffmpeg -v error -y -f lavfi -i testsrc=d=1:s=64x48 -f lavfi -i sine=d=1 -c:v wmv2 -c:a wmav2 " +
                    Dir("av.wma")));
  EXPECT_TRUE(Shell("ffmpeg -v error -y -f lavfi -i testsrc=d=1:s=64x48 -c:v wmv2 " + Dir("video.wma")));
  WriteWholeFile(Dir("empty.wma"), {});
  WriteWholeFile(Dir("text.wma"), std::vector<uint8_t>(1000, 'x'));
  const std::vector<uint8_t> Good = ReadFileBytes(MakeWma(Dir, "good.wma", "wmav2", 2, 44100, 1));
  WriteWholeFile(Dir("header.wma"), std::vector<uint8_t>(Good.begin(), Good.begin() + 200));
  // A playlist that names another file is no ASF file: it is not followed.
  const std::string List =
      "#EXTM3U\n#EXT-X-TARGETDURATION:5\n#EXTINF:5,\nfile://" + Dir("good.wma") + "\n#EXT-X-ENDLIST\n";
  WriteWholeFile(Dir("playlist.wma"), std::vector<uint8_t>(List.begin(), List.end()));
  for (const char* Name : {"av.wma", "video.wma", "empty.wma", "text.wma", "header.wma", "playlist.wma"}) {
    TMMWMAFile File(nullptr);
    try {
      File.SetFileName(Dir(Name));
      ADD_FAILURE() << Name << " opened";
    } catch (const EMMWMAError& E) {
      EXPECT_EQ(E.Message(), "Unable to open wma file") << Name;
    }
    EXPECT_EQ(File.FileName(), "") << Name;
    EXPECT_FALSE(TMMWMAFile::CanOpenFile(Dir(Name), nullptr, nullptr, 0)) << Name;
  }
  // A name longer than the original platform's paths opens all the same.
  const std::string Long = Dir(std::string(200, 'l') + "/" + std::string(200, 'o') + ".wma");
  std::filesystem::create_directories(std::filesystem::path(Long).parent_path());
  std::filesystem::copy_file(Dir("good.wma"), Long);
  TMMWMAFile File(nullptr);
  File.SetFileName(Long);
  EXPECT_GT(File.GetTime(), 900);
}

// Pulls at least Bytes from a started source in blocks of 16384.
std::vector<uint8_t> PullBytes(TMMWMAFile& File, size_t Bytes) {
  std::vector<uint8_t> Data;
  while (Data.size() < Bytes) {
    const TWmaPulls P = PullWma(File, 16384, 1);
    Data.insert(Data.end(), P.Data.begin(), P.Data.end());
    if (P.Counts.back() <= 4) break;
  }
  return Data;
}

// Where Piece starts in Whole near Around (bytes, a multiple of Block); -1 when it does
// not lie there.
ptrdiff_t FindNear(const std::vector<uint8_t>& Whole, const std::vector<uint8_t>& Piece, ptrdiff_t Around,
                   ptrdiff_t Window, int Block) {
  const size_t Probe = std::min<size_t>(Piece.size(), 8192);
  for (ptrdiff_t At = std::max<ptrdiff_t>(0, Around - Window); At <= Around + Window; At += Block)
    if (size_t(At) + Probe <= Whole.size() &&
        std::equal(Piece.begin(), Piece.begin() + ptrdiff_t(Probe), Whole.begin() + At))
      return At;
  return -1;
}

// A new position while playing: read back until the first sample, which lies within
// one packet before it; from there the PCM is ffmpeg's decode of the whole file.
TEST_F(WmaPeer, SetPositionWhilePlayingRestartsThere) {
  const std::string Path = MakeWma(Dir, "seek.wma", "wmav2", 2, 44100, 5);
  const std::vector<uint8_t> Reference = FfmpegPcm(Dir, Path);
  TMMWMAFile File(nullptr);
  File.SetFileName(Path);
  File.Opened();
  File.Started();
  const std::vector<uint8_t> Head = PullBytes(File, 176400);
  ASSERT_GE(Head.size(), 176400u);
  EXPECT_TRUE(std::equal(Head.begin(), Head.end(), Reference.begin())) << "the first second";
  // The decoder's first frame does not start at 0: the position counts from its time.
  const int32_t FirstFrameMs = int32_t(std::lround(
      1000 * std::atof(Output("ffprobe -v error -select_streams a -show_entries frame=best_effort_timestamp_time "
                              "-of csv=p=0 '" +
                              Path + "' | head -1")
                           .c_str())));
  EXPECT_NEAR(File.GetPosition(), FirstFrameMs + int32_t(Head.size() * 1000 / 176400), 1);
  const int32_t PacketMs = 2048 * 1000 / 44100 + 1;
  for (int32_t Target : {2000, 600, 3999}) {
    File.SetPosition(Target);
    EXPECT_EQ(File.GetPosition(), Target) << "before the first sample";
    const std::vector<uint8_t> Data = PullBytes(File, 88200);
    ASSERT_GE(Data.size(), 88200u) << Target;
    const int32_t First = File.GetPosition() - int32_t(int64_t(Data.size()) * 1000 / 176400);
    EXPECT_LE(First, Target) << Target;
    EXPECT_GE(First, Target - PacketMs) << Target;
    const ptrdiff_t At = FindNear(Reference, Data, ptrdiff_t(First - FirstFrameMs) * 44100 / 1000 * 4, 4 * 256, 4);
    ASSERT_GE(At, 0) << Target << ": the data after the seek is not ffmpeg's";
    EXPECT_TRUE(std::equal(Data.begin(), Data.end(), Reference.begin() + At)) << Target;
  }
  File.Stopped();
  File.Closed();
  EXPECT_THROW(TMMWMAFile(nullptr).SetPosition(10), EMMWMAError) << "an empty file";
}

// After the last sample the loader gives what the ring still holds, then 4 bytes of
// silence and no more data; the end is known at once, not after the 60-second wait.
TEST_F(WmaPeer, TheEnd) {
  const std::string Path = MakeWma(Dir, "end.wma", "wmav2", 1, 22050, 1);
  const std::vector<uint8_t> Reference = FfmpegPcm(Dir, Path);
  TVirtualClock Clock;
  TMMWMAFile File(nullptr);
  File.SetFileName(Path);
  File.Opened();
  File.Started();
  const int64_t Start = ClockNow();
  std::vector<uint8_t> Data;
  std::vector<uint8_t> Buf(6000);
  int32_t Count = 0;
  bool More = true;
  for (int I = 0; I < 1000; ++I) {
    TMMWaveHdr H{};
    H.lpData = reinterpret_cast<LPSTR>(Buf.data());
    H.dwBufferLength = DWORD(Buf.size());
    More = true;
    File.BufferLoad(&H, More);
    Count = int32_t(H.dwBytesRecorded);
    if (Count == 4 && !More) break;
    Data.insert(Data.end(), Buf.begin(), Buf.begin() + Count);
  }
  EXPECT_TRUE(Data == Reference);
  EXPECT_EQ(Count, 4);
  EXPECT_FALSE(More);
  EXPECT_EQ(std::vector<uint8_t>(Buf.begin(), Buf.begin() + 4), std::vector<uint8_t>(4, 0));
  const TWmaPulls After = PullWma(File, 6000, 3);
  EXPECT_EQ(After.Counts, std::vector<int32_t>{4}) << "no more data";
  EXPECT_LT(ClockNow() - Start, int64_t(60) * 1000000000) << "the loader waited for the end";
  File.Stopped();
  File.Closed();
}

// A stream that the tests hold: reads from Limit on wait until it is released.
class THeldStream : public TMemoryStream {
 public:
  THeldStream(const std::vector<uint8_t>& Bytes, int64_t Limit) : FLimit(Limit) {
    Write(Bytes.data(), int32_t(Bytes.size()));
    SetPosition(0);
    FRelease = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  }
  ~THeldStream() override { CloseHandle(FRelease); }
  int32_t Read(void* Buffer, int32_t Count) override {
    if (Position() >= FLimit && !FReleased) {
      FHeld = true;
      WaitForSingleObject(FRelease, INFINITE);
    }
    if (!FReleased) Count = int32_t(std::min<int64_t>(Count, FLimit - Position()));
    return TMemoryStream::Read(Buffer, Count);
  }
  void Hold(int64_t Limit) { FLimit = Limit; }
  void Release() {
    FReleased = true;
    SetEvent(FRelease);
  }
  bool Held() const { return FHeld; }

 private:
  std::atomic<int64_t> FLimit;
  std::atomic<bool> FReleased{false};
  std::atomic<bool> FHeld{false};
  HANDLE FRelease;
};

// A source that stops delivering ends the stream after 60 seconds without a sample.
TEST_F(WmaPeer, ASourceThatStopsEndsAfterAMinute) {
  const std::vector<uint8_t> Bytes = ReadFileBytes(MakeWma(Dir, "held.wma", "wmav2", 2, 44100, 5));
  TVirtualClock Clock;
  TMMWMAFile File(nullptr);
  auto* Stream = new THeldStream(Bytes, int64_t(Bytes.size() / 2));
  File.LoadFromStream(Stream);
  EXPECT_GT(File.GetTime(), 4900);
  File.Opened();
  File.Started();
  const int64_t Start = ClockNow();
  const TWmaPulls P = PullWma(File, 16384);
  const int64_t Waited = ClockNow() - Start;
  EXPECT_TRUE(Stream->Held());
  EXPECT_FALSE(P.More.back());
  EXPECT_GT(P.Data.size(), 176400u) << "what came before the source stopped";
  EXPECT_GE(Waited, int64_t(60) * 1000000000);
  EXPECT_LT(Waited, int64_t(61) * 1000000000);
  Stream->Release();
  File.Stopped();
  File.Closed();
}

struct TLoad {
  TMMWMAFile* File;
  TWmaPulls Result;
  THeldStream* Stream;
};

DWORD LoadOnce(LPVOID Parameter) {
  auto* L = static_cast<TLoad*>(Parameter);
  L->Result = PullWma(*L->File, 16384, 1);
  L->Stream->Release();
  return 0;
}

// A reset while a load waits for the reader makes that load a full buffer of silence,
// with more to come.
TEST_F(WmaPeer, ResetDuringALoadGivesSilence) {
  const std::vector<uint8_t> Bytes = ReadFileBytes(MakeWma(Dir, "reset.wma", "wmav2", 2, 44100, 5));
  TVirtualClock Clock;
  TMMWMAFile File(nullptr);
  auto* Stream = new THeldStream(Bytes, int64_t(Bytes.size()));
  File.LoadFromStream(Stream);
  File.Opened();
  File.Started();
  EXPECT_EQ(PullBytes(File, 20000).size(), 32768u);
  // The next start seeks, and the source holds every read from here on.
  File.SetPosition(3000);
  Stream->Hold(0);
  TLoad Load{&File, {}, Stream};
  HANDLE Loader = CreateThread(nullptr, 0, LoadOnce, &Load, 0, nullptr);
  Clock.Advance(1000);  // until the loader waits for data and the reader for its source
  EXPECT_TRUE(Stream->Held());
  File.Reset();
  WaitForSingleObject(Loader, INFINITE);
  CloseHandle(Loader);
  EXPECT_EQ(Load.Result.Counts, std::vector<int32_t>{16384});
  EXPECT_EQ(Load.Result.More, std::vector<bool>{true});
  EXPECT_EQ(Load.Result.Data, std::vector<uint8_t>(16384, 0));
  File.Stopped();
  File.Closed();
}

// 16-bit stereo of a sine at Hz.
std::vector<uint8_t> Sine(int Rate, int Channels, double Seconds, double Hz) {
  const size_t Frames = size_t(Rate * Seconds);
  std::vector<uint8_t> Data(Frames * size_t(Channels) * 2);
  for (size_t F = 0; F < Frames; ++F)
    for (int C = 0; C < Channels; ++C) {
      const int16_t S = int16_t(std::lround(12000 * std::sin(2 * M_PI * Hz * double(F) / Rate)));
      Data[(F * size_t(Channels) + size_t(C)) * 2] = uint8_t(S);
      Data[(F * size_t(Channels) + size_t(C)) * 2 + 1] = uint8_t(uint16_t(S) >> 8);
    }
  return Data;
}

// As a sink the component encodes its Input's PCM with the fixed profile; once closed
// it reads the file back.
TEST_F(WmaPeer, WritesWmaAndReadsItBack) {
  const WAVEFORMATEX F = Pcm(16, 2, 44100);
  TByteSource Source(&F, Sine(44100, 2, 3, 1000), 10000);
  TMMWMAFile File(nullptr);
  File.SetFileName(Dir("written.wma"));
  EXPECT_EQ(File.FileName(), Dir("written.wma")) << "not there yet: only kept";
  File.SetInput(&Source);
  OpenAndStart({&Source, &File});
  const TPulled Pulled = PullAll(File, 16384);
  EXPECT_EQ(Pulled.Data.size(), size_t(44100 * 3 * 4));
  EXPECT_NEAR(File.GetPosition(), 3000, 1) << "where writing has got to";
  EXPECT_THROW(File.SetPosition(0), EMMWMAError) << "while writing";
  File.Stopped();
  Source.Stopped();
  EXPECT_FALSE(std::filesystem::exists(Dir("written.wma.part")));
  const std::string Probe = Output(
      "ffprobe -v error -show_entries format=format_name:stream=codec_name,bit_rate,"
      "sample_rate,channels -of compact=p=0:nk=1 " +
      Dir("written.wma"));
  EXPECT_EQ(Probe, "wmav2|44100|2|128000\nasf") << Probe;
  File.Closed();
  EXPECT_NEAR(File.GetTime(), 3000, 100) << "read back after closing";
  EXPECT_EQ(File.GetBitRate(), 128);
  File.SetInput(nullptr);
  const std::vector<uint8_t> Back = DecodeWma(File);
  EXPECT_TRUE(Back == FfmpegPcm(Dir, Dir("written.wma")));
  EXPECT_GT(SineSnr(Samples16(Back), 2, 0, 1000, 44100, 4096), 30.0);
}

// What the profile cannot take is refused when the chain opens.
TEST_F(WmaPeer, TheWriterRefusesOtherFormats) {
  struct Case {
    const char* Name;
    WAVEFORMATEX Format;
    const char* Error;
  } Cases[] = {{"96000 Hz", Pcm(16, 2, 96000), "Error: couldn't reconfigure input format."},
               {"6 channels", Pcm(16, 6, 44100), "Error: couldn't reconfigure input format."},
               {"24 bits", Pcm(24, 2, 44100), "Error: couldn't reconfigure input format."},
               {"IEEE float",
                [] {
                  WAVEFORMATEX W = Pcm(32, 2, 44100);
                  W.wFormatTag = 3;
                  return W;
                }(),
                "Invalid WaveFormat"}};
  for (const Case& C : Cases) {
    TByteSource Source(&C.Format, std::vector<uint8_t>(4096));
    TMMWMAFile File(nullptr);
    File.SetFileName(Dir("refused.wma"));
    File.SetInput(&Source);
    try {
      File.Opened();
      ADD_FAILURE() << C.Name << " accepted";
    } catch (const EMMWMAError& E) {
      EXPECT_EQ(E.Message(), C.Error) << C.Name;
    }
    File.SetInput(nullptr);
  }
  EXPECT_FALSE(std::filesystem::exists(Dir("refused.wma")));
  // 8-bit mono at 8000 Hz is taken.
  const WAVEFORMATEX Low = Pcm(8, 1, 8000);
  std::vector<uint8_t> Bytes(8000, 128);
  TByteSource Source(&Low, Bytes);
  TMMWMAFile File(nullptr);
  File.SetFileName(Dir("low.wma"));
  File.SetInput(&Source);
  OpenAndStart({&Source, &File});
  PullAll(File, 4096);
  File.Stopped();
  File.Closed();
  EXPECT_NEAR(File.GetTime(), 1000, 200);
  File.SetInput(nullptr);
}

}  // namespace
