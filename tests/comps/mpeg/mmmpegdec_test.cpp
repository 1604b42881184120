// The decoder handles on hand-made streams (no outside program): error texts, the fields
// a new handle starts with in a reused block, names kept whole, and a frame whose side
// information is invalid: silent, the reservoir still advancing, the next frames right.
#include "mpeg/MMMpegDec.h"
#include "MpegTestSupport.h"
#include "codec/Layer3MixedReference.h"
#include "mpeg/MMMPEG.h"
#include "mpeg/dll/QuilletDLL.h"
#include "reg/VIRurerReg.h"
#include "wave/VIRurer.h"

namespace {

using namespace MpegTest;

TEST(MpegHandles, ErrorTexts) {
  struct TCase {
    int32_t Code;
    const char* Text;
    int32_t Result;
  } cases[] = {{0, "", 0},
               {-1, "Initialization Error", 0},
               {-5, "No valid mpeg header found", 0},
               {-10, "Unable to set postion", 0},
               {-11, "Unknown error code", -100},
               {7, "Unknown error code", -100}};
  for (const TCase& c : cases) {
    char buf[64];
    EXPECT_EQ(MpegGetErrorText(c.Code, buf, sizeof buf), c.Result) << c.Code;
    EXPECT_STREQ(buf, c.Text) << c.Code;
  }
  char small[5];
  MpegGetErrorText(-4, small, sizeof small);
  EXPECT_STREQ(small, "File") << "at most MaxLen - 1 bytes";
  HMPEG none = nullptr;
  EXPECT_EQ(MpegStart(none), MPEG_ERR_HANDLE);
  EXPECT_TRUE(MpegIsEmpty(none));
  EXPECT_TRUE(MpegIsEOF(none));
}

TEST(MpegHandles, FreshFieldsInAReusedBlockAndWholeNames) {
  TFolder dir;
  // A name past 260 characters.
  const fs::path folder = dir / std::string(150, 'a') / std::string(150, 'b');
  fs::create_directories(folder);
  const std::string name = (folder / "c.mp3").string();
  WriteWholeFile(name, Layer3Ref::Stream({"MPEG-1", 0, 0, 9}));
  HMPEG h = MpegCreate(true, nullptr, nullptr);
  ASSERT_EQ(MpegOpenFile(h, name), 0);
  EXPECT_EQ(MpegGetFileName(h), name);
  char shortName[10];
  EXPECT_EQ(MpegGetFileName(h, shortName, sizeof shortName), 0);
  EXPECT_EQ(std::string(shortName), name.substr(0, 9));
  MpegSetChannelMode(h, cmRight);
  MpegSetExactPosition(h, true);
  EXPECT_EQ(MpegOpenFile(h, name.substr(0, name.size() - 3) + "MP3"), MPEG_ERR_NOTFOUND)
      << "names differing in case are other files";
  MpegFree(h);
  EXPECT_EQ(h, nullptr);
  // The allocator hands the same block out again, with its last user's bytes in it.
  h = MpegCreate(true, nullptr, nullptr);
  TChannelMode mode = cmLeft;
  MpegGetChannelMode(h, mode);
  EXPECT_EQ(mode, cmBoth);
  EXPECT_TRUE(MpegIsEmpty(h));
  EXPECT_EQ(MpegGetFileName(h), "");
  TMpegStreamInfo info;
  EXPECT_EQ(MpegGetInfo(h, info), MPEG_ERR_NOTFOUND);
  MpegFree(h);
}

// Without the memory mapping the decoder reads the file itself: a file shortened by
// another program while it is open ends the stream where the file now ends.
TEST(MpegHandles, AFileShortenedUnderTheReaderEndsItWithoutMapping) {
  TFolder dir;
  const std::string name = (dir / "short.mp3").string();
  WriteWholeFile(name, Layer3Ref::Stream({"MPEG-1", 0, 0, 9}));
  MpegUseMemoryMapping = false;
  HMPEG h = MpegCreate(false, nullptr, nullptr);
  ASSERT_EQ(MpegOpenFile(h, name), 0);
  ASSERT_EQ(MpegStart(h), 0);
  fs::resize_file(name, 0);
  std::vector<uint8_t> pcm(1 << 16);
  int32_t total = 0;
  for (int32_t n; (n = MpegRead(h, pcm.data(), int32_t(pcm.size()))) > 0 && total < (1 << 24);) total += n;
  EXPECT_TRUE(MpegIsEOF(h));
  MpegFree(h);
  MpegUseMemoryMapping = true;
}

// Frame 2 of the reference stream claims 300 value pairs in its first granule.
TEST(MpegHandles, InvalidSideInformationIsSilence) {
  const std::string saved = MP3DLLName;
  UnloadMP3DLL();
  MP3DLLName = "NoSuchCodec.dll";
  TFolder dir;
  const Layer3Ref::TStreamSpec spec{"MPEG-1", 0, 0, 9};
  std::vector<uint8_t> s = Layer3Ref::Stream(spec);
  const size_t frame = s.size() / 5, at = 2 * frame + 4;
  // big_values sits at bits 30..38 of the side information (after main_data_begin,
  // private bits, scfsi and part2_3_length).
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = bits << 8 | s[at + size_t(i)];
  bits = (bits & ~(uint64_t(511) << (64 - 39))) | (uint64_t(300) << (64 - 39));
  for (int i = 0; i < 8; ++i) s[at + size_t(i)] = uint8_t(bits >> (56 - 8 * i));
  WriteWholeFile(dir / "invalid.mp3", s);
  const std::vector<int16_t> ours = Decode((dir / "invalid.mp3").string());
  const std::vector<double> ref = Layer3Ref::Decode();
  ASSERT_EQ(ours.size(), ref.size()) << "every frame gives its samples";
  double loud = 0, quiet = 0;
  // The synthesis filter's memory rings out through granule 4; granule 5 is silent.
  for (size_t i = 5 * 576; i < 6 * 576; ++i) quiet = std::max(quiet, std::fabs(double(ours[i])));
  for (size_t i = 2 * 576; i < 4 * 576; ++i) loud = std::max(loud, std::fabs(double(ours[i])));
  EXPECT_EQ(quiet, 0) << "the invalid frame is silent";
  EXPECT_GT(loud, 2000);
  int worst = 0;
  // Frame 3 still overlaps the silence; frame 4 is the reference's again.
  for (size_t i = 8 * 576; i < ref.size(); ++i)
    worst = std::max(worst, int(std::fabs(ours[i] - std::clamp(std::trunc(ref[i] * 32768), -32768.0, 32767.0))));
  EXPECT_LE(worst, 1) << "the frames after it decode as before";
  UnloadMP3DLL();
  MP3DLLName = saved;
}

}  // namespace

namespace {

struct THookLog {
  int Bodies = 0;
  int LastPercent = -1;
};

// The copy scan: the hook sees every frame body and may change it; the copy in the other
// folder receives the changed bodies at their places, and progress ends with 100.
TEST(MpegHandles, ScanToCopyHandsEveryBodyToTheHook) {
  TFolder dir;
  const std::vector<uint8_t> src = Layer3Ref::Stream({"MPEG-1", 0, 0, 9});
  WriteWholeFile(dir / "song.mp3", src);
  fs::create_directories(dir / "copies");
  THookLog log;
  HMPEG h = MpegCreate(true, nullptr, nullptr);
  ASSERT_EQ(MpegOpenFile(h, (dir / "song.mp3").string()), 0);
  auto hook = [](void*, uint8_t* Bytes, int32_t, int32_t Count, void* Data) {
    ++static_cast<THookLog*>(Data)->Bodies;
    Bytes[Count - 1] ^= 0xFF;
  };
  auto progress = [](int32_t Percent, void* Data) { static_cast<THookLog*>(Data)->LastPercent = Percent; };
  ASSERT_EQ(MpegScanToCopy(h, (dir / "copies").string(), &log, hook, progress), 0);
  MpegFree(h);
  EXPECT_EQ(log.Bodies, 5);
  EXPECT_EQ(log.LastPercent, 100);
  const std::vector<uint8_t> copy = ReadFileBytes(dir / "copies" / "song.mp3");
  ASSERT_EQ(copy.size(), src.size());
  const size_t frame = src.size() / 5;
  for (size_t i = 0; i < src.size(); ++i)
    ASSERT_EQ(copy[i], (i % frame == frame - 1) ? uint8_t(src[i] ^ 0xFF) : src[i]) << i;
  EXPECT_EQ(ReadFileBytes(dir / "song.mp3"), src) << "the source stays as it was";
}

// Without a copy folder the source itself is the copy: it changes in one step when the
// scan is through, never frame by frame while the hook still works.
TEST(MpegHandles, ScanToCopyInPlaceReplacesTheSourceWhenDone) {
  TFolder dir;
  const std::vector<uint8_t> src = Layer3Ref::Stream({"MPEG-1", 0, 0, 9});
  const fs::path song = dir / "song.mp3";
  WriteWholeFile(song, src);
  struct TWatch {
    fs::path Song;
    std::vector<uint8_t> Source;
    int Bodies = 0;
    int Changed = 0;
  } watch{song, src};
  HMPEG h = MpegCreate(true, nullptr, nullptr);
  ASSERT_EQ(MpegOpenFile(h, song.string()), 0);
  auto hook = [](void*, uint8_t* Bytes, int32_t, int32_t Count, void* Data) {
    auto* w = static_cast<TWatch*>(Data);
    if (++w->Bodies > 1 && ReadFileBytes(w->Song) != w->Source) ++w->Changed;
    Bytes[Count - 1] ^= 0xFF;
  };
  ASSERT_EQ(MpegScanToCopy(h, "", &watch, hook, nullptr), 0);
  MpegFree(h);
  EXPECT_EQ(watch.Bodies, 5);
  EXPECT_EQ(watch.Changed, 0) << "the source stays whole while the scan runs";
  const std::vector<uint8_t> now = ReadFileBytes(song);
  ASSERT_EQ(now.size(), src.size());
  const size_t frame = src.size() / 5;
  for (size_t i = 0; i < src.size(); ++i)
    ASSERT_EQ(now[i], (i % frame == frame - 1) ? uint8_t(src[i] ^ 0xFF) : src[i]) << i;
  EXPECT_EQ(std::distance(fs::directory_iterator(song.parent_path()), fs::directory_iterator()), 1)
      << "no file beside it";
}

// What a generic audio file decodes: its PCM from the first to the last read.
std::vector<uint8_t> ReadThrough(TVIRurerFile& File) {
  File.OpenChain(4096);
  File.StartChain();
  std::vector<uint8_t> Out, Buf(4096);
  for (bool More = true; More;) {
    const int32_t N = File.ReadData(Buf.data(), 4096, More);
    if (N <= 4) break;
    Out.insert(Out.end(), Buf.begin(), Buf.begin() + N);
  }
  File.StopChain();
  File.CloseChain();
  return Out;
}

// A title kept scrambled on disk plays through the decode hook its opener sets: without
// hook mode the hook sees every block read (the last 4 bytes of the block before carried
// in front), with it every frame body the program's own decoder reads; either way the sound
// is the plain title's. A read the hook aborts ends early.
TEST(MpegHandles, TheDecodeHookSeesWhatTheStreamReads) {
  RegisterAudioFileClasses();
  // The codec library takes whole frames as read, past the hook mode: the own decoder here.
  const std::string saved = MP3DLLName;
  UnloadMP3DLL();
  MP3DLLName = "NoSuchCodec.dll";
  TFolder dir;
  // Forty copies of a five-frame stream: more than the decoder takes in at its start.
  const std::vector<uint8_t> five = Layer3Ref::Stream({"MPEG-1", 0, 0, 9});
  const size_t frame = five.size() / 5;
  std::vector<uint8_t> plain;
  for (int i = 0; i < 40; ++i) plain.insert(plain.end(), five.begin(), five.end());
  WriteWholeFile(dir / "plain.mp3", plain);
  std::vector<uint8_t> whole = plain, bodies = plain;
  for (uint8_t& b : whole) b ^= 0x5A;
  // A byte of each frame's side information: decoded unchanged, it would spoil the sound.
  for (size_t i = 4 + 6; i < bodies.size(); i += frame) bodies[i] ^= 0xFF;
  WriteWholeFile(dir / "whole.mp3", whole);
  WriteWholeFile(dir / "bodies.mp3", bodies);
  TVIRurerFile reference(nullptr);
  reference.OpenFile((dir / "plain.mp3").string());
  const std::vector<uint8_t> want = ReadThrough(reference);
  ASSERT_GT(want.size(), 200000u);
  struct THook {
    int Calls = 0;
    TVIRurerFile* AbortAt = nullptr;
  };
  auto blocks = [](void*, uint8_t* Bytes, int32_t Carried, int32_t Count, void* Data) {
    ++static_cast<THook*>(Data)->Calls;
    for (int32_t i = Carried; i < Carried + Count; ++i) Bytes[i] ^= 0x5A;
  };
  auto frames = [](void*, uint8_t* Bytes, int32_t, int32_t, void* Data) {
    auto* h = static_cast<THook*>(Data);
    Bytes[6] ^= 0xFF;
    if (++h->Calls == 3 && h->AbortAt) h->AbortAt->AbortRead();
  };
  struct {
    const char* File;
    TMpegHookProc Proc;
    uint8_t Mode;
  } const cases[] = {{"whole.mp3", blocks, 0}, {"bodies.mp3", frames, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    THook hook;
    TVIRurerFile file(nullptr);
    file.SetDecodeHook(reinterpret_cast<TMMDecodeHookProc>(c.Proc), &hook);
    file.SetDecodeHookMode(c.Mode);
    file.OpenFile((dir / c.File).string());
    ASSERT_EQ(file.GetFileType(), ftMpeg);
    hook.Calls = 0;
    EXPECT_EQ(ReadThrough(file), want);
    EXPECT_GT(hook.Calls, 0);
  }
  // The third body read of a read aborts it: it gives back less than asked.
  THook hook;
  TVIRurerFile file(nullptr);
  file.SetDecodeHook(reinterpret_cast<TMMDecodeHookProc>(+frames), &hook);
  file.SetDecodeHookMode(1);
  file.OpenFile((dir / "bodies.mp3").string());
  file.OpenChain(65536);
  file.StartChain();
  hook.Calls = 0;
  hook.AbortAt = &file;
  std::vector<uint8_t> buf(65536);
  bool more = false;
  const int32_t got = file.ReadData(buf.data(), 65536, more);
  EXPECT_GT(got, 0);
  EXPECT_LT(got, 65536);
  EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + got),
            std::vector<uint8_t>(want.begin(), want.begin() + got));
  file.StopChain();
  file.CloseChain();
  UnloadMP3DLL();
  MP3DLLName = saved;
}

}  // namespace
