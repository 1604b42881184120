// The Windows Media stand-in on ffmpeg-made files: the order of the reader's reports,
// delivery paced by the user's clock with contiguous sample times, one output per
// stream, the header attributes, and what the writer refuses.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win/kernel_support.h"
#include "rtl/Text.h"
#include "win/Sync.h"
#include "wmf/Wmf.h"

namespace {

namespace fs = std::filesystem;

class TDir {
 public:
  TDir() {
    // mkdtemp replaces the X's in place, so the template must be a writable array and not a
    // pointer to a literal.
    char T[] = "/tmp/wmf_test_XXXXXX";
    FPath = ::mkdtemp(T);
  }
  ~TDir() {
    // With an error code remove_all reports a failure instead of throwing, which a destructor must
    // not do.
    std::error_code E;
    fs::remove_all(FPath, E);
  }
  std::string operator()(const std::string& Name) const { return (FPath / Name).string(); }

 private:
  fs::path FPath;
};

// The parentheses put the whole command under the redirection, even if it has several parts. A
// missing tool gives a non-zero exit and so false.
bool Shell(const std::string& Command) { return std::system(("( " + Command + " ) >/dev/null 2>&1").c_str()) == 0; }

// A missing file yields the largest size_t, not 0, so it cannot pass for an empty one.
size_t FileBytes(const std::string& Path) {
  std::error_code E;
  return size_t(fs::file_size(Path, E));
}

// Records what the reader reports; the test waits on Event for each status.
class TRecorder : public IWMReaderCallback, public IWMReaderCallbackAdvanced {
 public:
  struct TSample {
    DWORD Output;
    QWORD Time, Duration;
    DWORD Bytes;
    QWORD Limit;  // the delivery time in force
  };
  HRESULT QueryInterface(REFIID Riid, void** Object) override {
    // The two callback interfaces are separate bases with their own tables, so each request must
    // get the pointer cast to its own base. IUnknown is reachable through both and is answered
    // through IWMReaderCallback, so its identity stays the same.
    if (Riid == IID_IWMReaderCallbackAdvanced) {
      *Object = static_cast<IWMReaderCallbackAdvanced*>(this);
      return S_OK;
    }
    if (Riid == IID_IUnknown || Riid == IID_IWMReaderCallback || Riid == IID_IWMStatusCallback) {
      *Object = static_cast<IWMReaderCallback*>(this);
      return S_OK;
    }
    *Object = nullptr;
    return E_NOINTERFACE;
  }
  // The counts are fixed because the recorder lives on the test's stack and must not delete
  // itself. It has to outlive the reader that calls it.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT OnStatus(WMT_STATUS Status, HRESULT Hr, WMT_ATTR_DATATYPE, BYTE*, void*) override {
    {
      std::lock_guard<std::mutex> G(Lock);
      Log.push_back("status " + std::to_string(int(Status)) + (FAILED(Hr) ? " failed" : ""));
    }
    // Signalled after the entry is logged and the lock dropped, so a woken test finds the report
    // in Last() without contending for the lock.
    SetEvent(Event);
    return S_OK;
  }
  // Samples do not set Event; otherwise Wait() would return on the first sample instead of on the
  // time or status report that ends a delivery. Only the length is kept, so no buffer is held.
  HRESULT OnSample(DWORD Output, QWORD Time, QWORD Duration, DWORD, INSSBuffer* Sample, void*) override {
    BYTE* Data = nullptr;
    DWORD Length = 0;
    Sample->GetBufferAndLength(&Data, &Length);
    std::lock_guard<std::mutex> G(Lock);
    Samples.push_back({Output, Time, Duration, Length, Limit});
    return S_OK;
  }
  HRESULT OnTime(QWORD Time, void*) override {
    {
      std::lock_guard<std::mutex> G(Lock);
      // Times are in units of 100 ns, 10000 to the millisecond: 5000000 is logged as "time 500".
      Log.push_back("time " + std::to_string(Time / 10000));
    }
    SetEvent(Event);
    return S_OK;
  }
  HRESULT OnStreamSample(WORD, QWORD, QWORD, DWORD, INSSBuffer*, void*) override { return S_OK; }
  HRESULT OnStreamSelection(WORD, WORD*, WMT_STREAM_SELECTION*, void*) override { return S_OK; }
  HRESULT OnOutputPropsChanged(DWORD, WM_MEDIA_TYPE*, void*) override { return S_OK; }
  HRESULT AllocateForStream(WORD, DWORD, INSSBuffer**, void*) override { return E_NOTIMPL; }
  HRESULT AllocateForOutput(DWORD, DWORD, INSSBuffer**, void*) override { return E_NOTIMPL; }

  // Each wait uses up one signal, and two reports arriving before a wait count as one, so tests
  // wait after each request. A timeout fails the test, but ASSERT only leaves this function, not
  // the caller.
  void Wait() { ASSERT_EQ(WaitForSingleObject(Event, 60000), WAIT_OBJECT_0); }
  std::string Last() {
    std::lock_guard<std::mutex> G(Lock);
    return Log.empty() ? "" : Log.back();
  }

  HANDLE Event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  std::mutex Lock;
  std::vector<std::string> Log;
  std::vector<TSample> Samples;
  // Written by the test and read inside OnSample, possibly on another thread, hence atomic.
  std::atomic<QWORD> Limit{0};
};

// Open reports its outcome through the callback, so the reader is returned only after the first
// report. The caller owns the reference and must release it before R goes away.
IWMReader* OpenReader(const std::string& Path, TRecorder& R) {
  IWMReader* Reader = nullptr;
  EXPECT_EQ(wmf::CreateReader(nullptr, WMT_RIGHT_PLAYBACK, &Reader), S_OK);
  const std::u16string Name = Utf8ToUtf16(Path);
  EXPECT_EQ(Reader->Open(Name.c_str(), &R, nullptr), S_OK);
  R.Wait();
  return Reader;
}

TEST(WmfReader, DeliversUpToTheUsersClock) {
  TWatchdog Watchdog;
  TDir Dir;
  ASSERT_TRUE(Shell("ffmpeg -v error -f lavfi -i sine=d=2 -ac 2 -c:a wmav2 " + Dir("a.wma")));
  // ffmpeg's own decoding of the same file is the yardstick for the number of bytes the reader
  // must deliver.
  ASSERT_TRUE(Shell("ffmpeg -v error -i " + Dir("a.wma") + " -f s16le " + Dir("a.raw")));
  TRecorder R;
  IWMReader* Reader = OpenReader(Dir("a.wma"), R);
  EXPECT_EQ(R.Last(), "status 1");
  IWMReaderAdvanced2* Advanced = nullptr;
  ASSERT_EQ(Reader->QueryInterface(IID_IWMReaderAdvanced2, reinterpret_cast<void**>(&Advanced)), S_OK);
  EXPECT_EQ(Advanced->DeliverTime(1), NS_E_INVALID_REQUEST) << "without the user's clock";
  ASSERT_EQ(Advanced->SetUserProvidedClock(TRUE), S_OK);
  ASSERT_EQ(Reader->Start(0, 0, 1.0f, nullptr), S_OK);
  R.Wait();
  EXPECT_EQ(R.Last(), "status 11");
  // 500 and 1200 ms lie within the two seconds of sound and come back as time reports; 100000 ms
  // lies beyond the end, so the last report is a status instead.
  for (QWORD Ms : {500, 1200, 100000}) {
    // Set before DeliverTime, because samples released by that call record this value as their
    // limit.
    R.Limit = Ms * 10000;
    Advanced->DeliverTime(R.Limit);
    R.Wait();
    EXPECT_EQ(R.Last(), Ms < 100000 ? "time " + std::to_string(Ms) : "status 4");
  }
  size_t Bytes = 0;
  for (size_t I = 0; I < R.Samples.size(); ++I) {
    const auto& S = R.Samples[I];
    EXPECT_LE(S.Time, S.Limit) << I << ": delivered ahead of the clock";
    EXPECT_EQ(S.Output, 0u);
    // Each sample must start exactly where the one before ended; a gap, an overlap or a repeat
    // would break the sum.
    if (I > 0) {
      EXPECT_EQ(S.Time, R.Samples[I - 1].Time + R.Samples[I - 1].Duration) << I;
    }
    Bytes += S.Bytes;
  }
  EXPECT_EQ(Bytes, FileBytes(Dir("a.raw")));
  ASSERT_EQ(Reader->Stop(), S_OK);
  R.Wait();
  EXPECT_EQ(R.Last(), "status 12");
  Advanced->Release();
  Reader->Release();
}

TEST(WmfReader, OutputsAndAttributes) {
  TWatchdog Watchdog;
  TDir Dir;
  ASSERT_TRUE(
      Shell("ffmpeg -v error -f lavfi -i testsrc=d=1:s=32x24 -f lavfi -i sine=d=1:r=22050 -c:v wmv2 "
            "-c:a wmav2 -metadata WM/Track=4 -metadata title=T " +
            Dir("av.asf")));
  TRecorder R;
  IWMReader* Reader = OpenReader(Dir("av.asf"), R);
  DWORD Count = 0;
  ASSERT_EQ(Reader->GetOutputCount(&Count), S_OK);
  ASSERT_EQ(Count, 2u);
  IWMProfile* Profile = nullptr;
  ASSERT_EQ(Reader->QueryInterface(IID_IWMProfile, reinterpret_cast<void**>(&Profile)), S_OK);
  const GUID Types[] = {WMMEDIATYPE_Video, WMMEDIATYPE_Audio};
  for (DWORD I = 0; I < 2; ++I) {
    IWMStreamConfig* Config = nullptr;
    ASSERT_EQ(Profile->GetStream(I, &Config), S_OK);
    GUID Type;
    WORD Number = 0;
    Config->GetStreamType(&Type);
    Config->GetStreamNumber(&Number);
    EXPECT_TRUE(Type == Types[I]) << I;
    // Streams are indexed from 0 but numbered from 1.
    EXPECT_EQ(Number, I + 1);
    Config->Release();
    IWMOutputMediaProps* Props = nullptr;
    ASSERT_EQ(Reader->GetOutputProps(I, &Props), S_OK);
    DWORD Size = 0;
    // Called without a buffer, it only fills in the size needed. For audio that covers the
    // WAVEFORMATEX after the media type; the video output has no format block.
    ASSERT_EQ(Props->GetMediaType(nullptr, &Size), S_OK);
    EXPECT_EQ(Size, sizeof(WM_MEDIA_TYPE) + (I == 1 ? sizeof(WAVEFORMATEX) : 0));
    std::vector<uint8_t> Buffer(Size);
    // A separate variable, so that the refused call cannot disturb Size, which the proper call
    // still needs.
    DWORD Short = Size - 1;
    EXPECT_EQ(Props->GetMediaType(reinterpret_cast<WM_MEDIA_TYPE*>(Buffer.data()), &Short), ASF_E_BUFFERTOOSMALL);
    ASSERT_EQ(Props->GetMediaType(reinterpret_cast<WM_MEDIA_TYPE*>(Buffer.data()), &Size), S_OK);
    const auto* T = reinterpret_cast<const WM_MEDIA_TYPE*>(Buffer.data());
    EXPECT_TRUE(T->majortype == Types[I]);
    if (I == 1) {
      const auto* F = reinterpret_cast<const WAVEFORMATEX*>(T->pbFormat);
      EXPECT_EQ(F->wFormatTag, WAVE_FORMAT_PCM);
      EXPECT_EQ(F->nSamplesPerSec, 22050u);
      EXPECT_EQ(F->wBitsPerSample, 16);
      EXPECT_EQ(T->lSampleSize, F->nBlockAlign);
    }
    Props->Release();
  }
  IWMOutputMediaProps* None = nullptr;
  EXPECT_EQ(Reader->GetOutputProps(2, &None), E_INVALIDARG);
  Profile->Release();

  IWMHeaderInfo* Info = nullptr;
  ASSERT_EQ(Reader->QueryInterface(IID_IWMHeaderInfo, reinterpret_cast<void**>(&Info)), S_OK);
  // Asks twice: without a buffer for the length, then for the bytes. If the first call fails, its
  // error is returned and Value keeps what it held.
  auto Get = [&](const char16_t* Name, WMT_ATTR_DATATYPE& Type, std::vector<uint8_t>& Value) {
    WORD Stream = 0, Length = 0;
    HRESULT Hr = Info->GetAttributeByName(&Stream, Name, &Type, nullptr, &Length);
    if (FAILED(Hr)) return Hr;
    Value.assign(Length, 0);
    return Info->GetAttributeByName(&Stream, Name, &Type, Value.data(), &Length);
  };
  WMT_ATTR_DATATYPE Type;
  std::vector<uint8_t> Value;
  ASSERT_EQ(Get(u"Duration", Type, Value), S_OK);
  EXPECT_EQ(Type, WMT_TYPE_QWORD);
  EXPECT_EQ(Value.size(), 8u);
  ASSERT_EQ(Get(u"Title", Type, Value), S_OK);
  EXPECT_EQ(Type, WMT_TYPE_STRING);
  // Strings come as UTF-16 with the terminator counted, so one letter takes four bytes.
  EXPECT_EQ(Value, (std::vector<uint8_t>{'T', 0, 0, 0}));
  ASSERT_EQ(Get(u"WM/Track", Type, Value), S_OK) << "as the file stores it";
  // The track is a four-byte number, low byte first, not the text "4".
  EXPECT_EQ(Value, (std::vector<uint8_t>{4, 0, 0, 0}));
  // The stored name is not translated to a related one, so a caller has to ask for the exact
  // attribute.
  EXPECT_EQ(Get(u"WM/TrackNumber", Type, Value), ASF_E_NOTFOUND);
  EXPECT_EQ(Get(u"WM/GenreID", Type, Value), ASF_E_NOTFOUND);
  Info->Release();
  Reader->Release();
}

TEST(WmfWriter, KnowsOneProfileAndLeavesNoHalfFile) {
  TDir Dir;
  IWMWriter* Writer = nullptr;
  ASSERT_EQ(wmf::CreateWriter(nullptr, &Writer), S_OK);
  // Starts at 9 so that the 0 below must have been written by the call.
  DWORD Inputs = 9;
  EXPECT_EQ(Writer->GetInputCount(&Inputs), S_OK);
  EXPECT_EQ(Inputs, 0u) << "no profile yet";
  // A well-formed identifier that names no profile.
  EXPECT_EQ(Writer->SetProfileByID(IID_IWMWriter), NS_E_INVALID_PROFILE);
  ASSERT_EQ(Writer->SetProfileByID(WMProfileAudio128), S_OK);
  EXPECT_EQ(Writer->BeginWriting(), NS_E_NOT_CONFIGURED) << "no input format, no name";
  IWMInputMediaProps* Props = nullptr;
  ASSERT_EQ(Writer->GetInputProps(0, &Props), S_OK);
  // The fields must agree: 2 channels of 16 bits make a 4-byte block, and 44100 blocks make 176400
  // bytes a second.
  WAVEFORMATEX F = {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
  // The 18 is the size of the WAVEFORMATEX that the last field points at; F stays the test's own
  // and must live through SetMediaType.
  WM_MEDIA_TYPE T = {WMMEDIATYPE_Audio,          WMMEDIASUBTYPE_PCM, TRUE, FALSE, 4, WMFORMAT_WaveFormatEx, nullptr, 18,
                     reinterpret_cast<BYTE*>(&F)};
  ASSERT_EQ(Props->SetMediaType(&T), S_OK);
  ASSERT_EQ(Writer->SetInputProps(0, Props), S_OK);
  const std::u16string Name = Utf8ToUtf16(Dir("out.wma"));
  ASSERT_EQ(Writer->SetOutputFilename(Name.c_str()), S_OK);
  ASSERT_EQ(Writer->BeginWriting(), S_OK);
  INSSBuffer* Sample = nullptr;
  // 17640 bytes are 4410 frames, a tenth of a second.
  ASSERT_EQ(Writer->AllocateSample(17640, &Sample), S_OK);
  EXPECT_EQ(Writer->WriteSample(0, 0, 0, Sample), S_OK);
  Sample->Release();
  EXPECT_FALSE(fs::exists(Dir("out.wma"))) << "only when writing ends";
  EXPECT_TRUE(fs::exists(Dir("out.wma.part")));
  Props->Release();
  // Dropping the last reference without ending the writing must discard the partial file and not
  // give it the final name.
  Writer->Release();  // never ended
  EXPECT_FALSE(fs::exists(Dir("out.wma")));
  EXPECT_FALSE(fs::exists(Dir("out.wma.part")));
}

}  // namespace
