// The output side and the filter chains: filter positions, ids and removal selectors,
// pass-through of what a filter leaves empty, the format block after opening, the
// internal buffer, the defaults of an output's optional methods, its messages; and a
// WAV-writing output that receives through Decoder_Play exactly what Decoder_Decode gives.
#include <fstream>
#include <string>

#include "../../TestFolder.h"
#include "../../comps/mpeg/Layer1Encoder.h"
#include "DecoderTestSupport.h"
#include "TestModules.h"

using namespace TestModules;

namespace {

// ---------------------------------------------------------------------------------
// Filters that log their calls.

std::vector<std::string>* FilterLog = nullptr;

// One static descriptor per Letter, so repeated calls return the same address. The lambdas capture
// nothing, as plain function pointers require; they get the letter from the template parameter and
// the log from the global FilterLog.
template <char Letter>
const InputFilterDescriptor& LoggingInputFilter() {
  static const InputFilterDescriptor d = [] {
    InputFilterDescriptor f = {};
    f.Version = ModuleVersionWord;
    // The array is static because the returned pointer has to stay valid after the call.
    f.Name = [] {
      static const char name[2] = {Letter, 0};
      return static_cast<const char*>(name);
    };
    // The instance is a heap copy of the id, which Delete must free as the same type.
    f.New = [](void** Instance, int32_t Id, Decoder*) {
      *Instance = new int32_t(Id);
      return 0;
    };
    f.Delete = [](void* Instance) {
      FilterLog->push_back(std::string("delete ") + Letter);
      delete static_cast<int32_t*>(Instance);
    };
    // Logs before forwarding, so the log shows the chain first to last. Each Open has to call the
    // next one itself; without that the input module's Open would not be reached.
    f.Open = [](InputFilterNode* Node) {
      FilterLog->push_back(std::string("open ") + Letter);
      auto* next = static_cast<InputFilterNode*>(Node->Next);
      return next->Descriptor.Open(next);
    };
    return f;
  }();
  return d;
}

// Lists id and name of each filter from the head on. The terminal node is not visited: three added
// filters give three entries. The vector travels through User because the callback cannot capture.
std::vector<std::pair<int32_t, std::string>> Chain(Decoder* D) {
  std::vector<std::pair<int32_t, std::string>> out;
  Decoder_ForEachInputFilter(D, &out, [](void* User, InputFilterNode* Node) {
    static_cast<std::vector<std::pair<int32_t, std::string>>*>(User)->push_back({Node->Id, Node->Descriptor.Name()});
  });
  return out;
}

struct TFilterFixture : TFixture {
  std::vector<std::string> Log;
  TFilterFixture() {
    // FilterLog is global, so only the fixture built last receives entries; two live fixtures
    // would mix their logs.
    FilterLog = &Log;
    EXPECT_GE(Decoder_RegisterInputModule(D, &InputDesc), 0);
    EXPECT_GE(Decoder_RegisterCodecModule(D, &CodecDesc), 0);
    // EXPECT rather than ASSERT, since ASSERT returns from the function and cannot be used in a
    // constructor.
    EXPECT_EQ(Decoder_InputNew(D, "", -1), decOk);
  }
  // The filters are deleted while their log still exists.
  ~TFilterFixture() {
    // Log is a member of this derived class and is destroyed before the base destructor runs.
    // Deleting the Decoder any later would make the filters' Delete write into a dead vector.
    Decoder_Delete(D);
    D = nullptr;
  }
  // A at -1, B at 0, C at -1.
  void AddThree() {
    // Position -1 inserts at the front and 0 at the end, and the result is the new id. The chain
    // grows as A, then A B, then C A B, so ids follow the order of adding, not the place in the
    // chain.
    EXPECT_EQ(Decoder_AddInputFilter(D, &LoggingInputFilter<'A'>(), -1), 1);
    EXPECT_EQ(Decoder_AddInputFilter(D, &LoggingInputFilter<'B'>(), 0), 2);
    EXPECT_EQ(Decoder_AddInputFilter(D, &LoggingInputFilter<'C'>(), -1), 3);
  }
};

using TChain = std::vector<std::pair<int32_t, std::string>>;

TEST(Filters, PositionsAndIds) {
  TFilterFixture f;
  f.AddThree();
  EXPECT_EQ(Chain(f.D), (TChain{{3, "C"}, {1, "A"}, {2, "B"}}));
  EXPECT_EQ(f.D->InputHead->Id, 3);
  // Before the filter of id 1; an unknown id and 1 itself mean last.
  EXPECT_EQ(Decoder_AddInputFilter(f.D, &LoggingInputFilter<'D'>(), 2), 4);
  EXPECT_EQ(Decoder_AddInputFilter(f.D, &LoggingInputFilter<'E'>(), 99), 5);
  EXPECT_EQ(Decoder_AddInputFilter(f.D, &LoggingInputFilter<'F'>(), 1), 6);
  // D, added with position 2, stands directly before B, whose id is 2. E (99) and F (1) were both
  // appended.
  EXPECT_EQ(Chain(f.D), (TChain{{3, "C"}, {1, "A"}, {4, "D"}, {2, "B"}, {5, "E"}, {6, "F"}}));
  // Ids are the smallest free ones.
  EXPECT_EQ(Decoder_RemoveInputFilter(f.D, nullptr, 1), 3);
  // Ids 2 to 6 are in use and removing A freed 1, so G gets 1 and not 7.
  EXPECT_EQ(Decoder_AddInputFilter(f.D, &LoggingInputFilter<'G'>(), -1), 1);
  EXPECT_EQ(f.Log, (std::vector<std::string>{"delete A"}));
  f.Log.clear();
  // Every filter's open runs, first to last, before the module's.
  ASSERT_EQ(Decoder_InputOpen(f.D), decOk);
  EXPECT_EQ(f.Log, (std::vector<std::string>{"open G", "open C", "open D", "open B", "open E", "open F"}));
  // The last filter forwards to the terminal node, which opens the module once, however many
  // filters stand before it.
  EXPECT_EQ(f.In.Opens, 1);

  // A copy, so that spoiling its fields leaves the shared static descriptor intact. It is copied
  // afresh before the later cases so that each one has a single defect.
  InputFilterDescriptor bad = LoggingInputFilter<'X'>();
  // -2 selects by name when removing, but is no valid position when adding.
  EXPECT_EQ(Decoder_AddInputFilter(f.D, &bad, -2), decInvalidArgument);
  EXPECT_EQ(Decoder_AddInputFilter(f.D, nullptr, 0), decInvalidArgument);
  bad.Version = 0x40400;
  EXPECT_EQ(Decoder_AddInputFilter(f.D, &bad, 0), decWrongVersion);
  bad = LoggingInputFilter<'X'>();
  bad.Name = nullptr;
  EXPECT_EQ(Decoder_AddInputFilter(f.D, &bad, 0), decInvalidArgument);
  bad = LoggingInputFilter<'X'>();
  // The filter's own error code comes back unchanged.
  bad.New = [](void**, int32_t, Decoder*) { return -42; };
  EXPECT_EQ(Decoder_AddInputFilter(f.D, &bad, 0), -42);
  EXPECT_EQ(Chain(f.D).size(), 6u) << "a filter whose new fails is not added";
}

// Selector -2 removes by name, -1 the first filter, 0 the last, and a positive number the filter
// with that id. Success returns the id of the filter that is first afterwards: removing C from C A
// B gives 1, removing B gives 3. An unknown id such as 7 is refused here, while adding treats it
// as "last".
TEST(Filters, RemovalSelectors) {
  struct TCase {
    const char* Name;
    int32_t Selector;
    int32_t Result;
    TChain Left;
  } cases[] = {
      {"B", -2, 3, {{3, "C"}, {1, "A"}}},
      {"", -2, decRefused, {{3, "C"}, {1, "A"}, {2, "B"}}},
      {nullptr, -2, decRefused, {{3, "C"}, {1, "A"}, {2, "B"}}},
      {"Z", -2, decRefused, {{3, "C"}, {1, "A"}, {2, "B"}}},
      {nullptr, -1, 1, {{1, "A"}, {2, "B"}}},
      {nullptr, 0, 3, {{3, "C"}, {1, "A"}}},
      {nullptr, 2, 3, {{3, "C"}, {1, "A"}}},
      {nullptr, 3, 1, {{1, "A"}, {2, "B"}}},
      {nullptr, 7, decRefused, {{3, "C"}, {1, "A"}, {2, "B"}}},
      {nullptr, -5, 3, {{3, "C"}, {2, "B"}}},
  };
  for (const TCase& c : cases) {
    // A new fixture for each case, because a removal changes the chain and frees an id.
    TFilterFixture f;
    f.AddThree();
    EXPECT_EQ(Decoder_RemoveInputFilter(f.D, c.Name, c.Selector), c.Result)
        << c.Selector << " " << (c.Name ? c.Name : "null");
    EXPECT_EQ(Chain(f.D), c.Left) << c.Selector;
  }
  TFilterFixture f;
  EXPECT_EQ(Decoder_RemoveInputFilter(f.D, nullptr, 0), decRefused) << "no filter";
  EXPECT_EQ(Decoder_AddInputFilter(f.D, &LoggingInputFilter<'A'>(), 0), 1);
  EXPECT_EQ(Decoder_RemoveInputFilter(f.D, nullptr, 0), 0) << "the only filter: the terminal node is first";
  EXPECT_EQ(f.Log, (std::vector<std::string>{"delete A"}));
  EXPECT_EQ(Decoder_RemoveInputFilter(f.D, nullptr, -1), decRefused);
}

TEST(Filters, PassThroughAndDeletion) {
  // Declared outside the block so that it outlives the fixture, whose destructor produces the
  // "delete A" entry.
  std::vector<std::string> log;
  {
    TFilterFixture f;
    f.AddStream(Frame(0, 1, 8, 5));
    // An empty filter (name only) and one that changes what is read.
    InputFilterDescriptor empty = {};
    // Only Version and Name are set, the two fields whose absence or mismatch makes adding fail.
    // Everything else stays null and is passed through.
    empty.Version = ModuleVersionWord;
    empty.Name = [] { return "empty"; };
    InputFilterDescriptor plusOne = empty;
    plusOne.Name = [] { return "plus one"; };
    // Reads from the next node first, then raises the byte at offset 3 of what arrived. The frame
    // was made with value 5, so the decoded sample becomes 6. If n is zero or negative the loop
    // does nothing and n is returned as it is.
    plusOne.Read = [](InputFilterNode* Node, void* Buffer, int32_t Count) {
      auto* next = static_cast<InputFilterNode*>(Node->Next);
      const int32_t n = next->Descriptor.Read(next, Buffer, Count);
      for (int32_t i = 0; i < n; ++i) static_cast<uint8_t*>(Buffer)[i] += uint8_t(i == 3);
      return n;
    };
    ASSERT_EQ(Decoder_AddInputFilter(f.D, &empty, 0), 1);
    ASSERT_EQ(Decoder_AddInputFilter(f.D, &plusOne, 0), 2);
    ASSERT_EQ(Decoder_AddInputFilter(f.D, &LoggingInputFilter<'A'>(), 0), 3);
    ASSERT_EQ(Decoder_InputOpen(f.D), decOk);
    int16_t out[32];
    ASSERT_EQ(Decoder_Decode(f.D, out), decOk);
    EXPECT_EQ(out[0], 6) << "read through the empty filter and the changing one";
    // Moves "open A" to the outer log and redirects FilterLog there before the fixture goes;
    // otherwise the delete entry would vanish with f.Log.
    f.Log.swap(log);
    FilterLog = &log;
  }
  EXPECT_EQ(log, (std::vector<std::string>{"open A", "delete A"})) << "the Decoder deletes its filters' instances";
}

// ---------------------------------------------------------------------------------
// The output side.

struct TOutputLog {
  std::vector<OutputFormat> Formats;
  std::vector<int32_t> FormatFlags;
  // The addresses passed to Write, kept to tell whose buffer the samples were in.
  std::vector<const void*> Buffers;
  std::vector<uint8_t> Written;
  int32_t Opens = 0, Closes = 0, Deletes = 0;
  bool GivesBuffer = false;
  std::vector<uint8_t> OwnBuffer = std::vector<uint8_t>(8192);
  // Not owned. When set, Write also copies the samples to this stream.
  std::ofstream* Wav = nullptr;
};

// The callbacks work on this global and ignore their instance argument, so a test must set it
// before it creates an output.
TOutputLog* OutLog = nullptr;

// Each flag that is false leaves its methods null, which makes the Decoder fall back on its
// defaults.
OutputModuleDescriptor RecordingOutput(bool WithGetBuffer, bool WithOptional) {
  OutputModuleDescriptor o = {};
  o.Version = ModuleVersionWord;
  // Accepts only the exact name "wav". Name must not be null here, as it is turned into a
  // std::string.
  o.Probe = [](const char* Name) { return std::string(Name) == "wav" ? 0 : -1; };
  o.New = [](void** Instance, const char*, OutputModuleNode*, Decoder*) {
    *Instance = OutLog;
    return 0;
  };
  o.Delete = [](void*) { ++OutLog->Deletes; };
  o.Open = [](void*) {
    ++OutLog->Opens;
    return 0;
  };
  o.Close = [](void*) {
    ++OutLog->Closes;
    return 0;
  };
  o.Write = [](void*, const void* Samples, int32_t Bytes, int32_t, int32_t, int32_t) {
    OutLog->Buffers.push_back(Samples);
    const auto* p = static_cast<const uint8_t*>(Samples);
    OutLog->Written.insert(OutLog->Written.end(), p, p + Bytes);
    if (OutLog->Wav) OutLog->Wav->write(static_cast<const char*>(Samples), Bytes);
    return 0;
  };
  o.SetFormat = [](void*, const OutputFormat* Format, int32_t Flags) {
    OutLog->Formats.push_back(*Format);
    OutLog->FormatFlags.push_back(Flags);
    return 0;
  };
  // Ignores the requested size, so the 8192 bytes of OwnBuffer must hold the largest frame a test
  // plays.
  if (WithGetBuffer) o.GetBuffer = [](void*, int32_t) { return static_cast<void*>(OutLog->OwnBuffer.data()); };
  if (WithOptional) {
    // StatusValue is consulted only if Caps announces it, so both are set together.
    o.Caps = [](void*) { return ocStatusValue; };
    o.StatusValue = [](void*, int32_t* Value) {
      *Value = 77;
      return 0;
    };
  }
  return o;
}

// The test input and codec and Output registered, the input opened.
void OpenWithOutput(TFixture& F, const OutputModuleDescriptor& Output) {
  // A failing ASSERT leaves only this helper; the calling test carries on.
  ASSERT_GE(Decoder_RegisterInputModule(F.D, &F.InputDesc), 0);
  ASSERT_GE(Decoder_RegisterCodecModule(F.D, &F.CodecDesc), 0);
  ASSERT_EQ(Decoder_RegisterOutputModule(F.D, &Output), 0);
  ASSERT_EQ(Decoder_InputNew(F.D, "", -1), decOk);
  ASSERT_EQ(Decoder_InputOpen(F.D), decOk);
}

// Walks the output through its states: no instance, created but not open, open, closed, deleted.
// In each, calls that come too early must fail with decWrongState and, where checked, a message
// naming the reason.
TEST(Output, FormatBlockBuffersAndDefaults) {
  TFixture f;
  TOutputLog log;
  OutLog = &log;
  f.AddStream(Frame(0, 2, 44, 1));
  f.AddStream(Frame(0, 2, 44, 2));
  f.AddStream(Frame(0, 1, 22, 3));
  f.AddStream(Frame(0, 1, 22, 4));
  const OutputModuleDescriptor plain = RecordingOutput(false, false);
  OpenWithOutput(f, plain);
  EXPECT_EQ(Decoder_OutputNew(f.D, "speaker", -1), decNoOutputModule);
  EXPECT_EQ(Decoder_Play(f.D), decWrongState);
  EXPECT_EQ(f.LastMessage(), "output not open");
  EXPECT_EQ(Decoder_OutputOpen(f.D), decWrongState);
  EXPECT_EQ(f.LastMessage(), "null output instance");
  EXPECT_EQ(Decoder_OutputSendMessage(f.D, 1, nullptr, 0), decWrongState);
  EXPECT_EQ(f.LastMessage(), "null output instance");
  ASSERT_EQ(Decoder_OutputNew(f.D, "wav", -1), decOk);
  int32_t block[OutputControlFields] = {};
  EXPECT_EQ(Decoder_OutputControl(f.D, block, 0), decWrongState);
  EXPECT_EQ(f.LastMessage(), "output not open");
  EXPECT_EQ(Decoder_OutputClose(f.D), decWrongState);
  ASSERT_EQ(Decoder_OutputOpen(f.D), decOk);
  EXPECT_EQ(Decoder_OutputOpen(f.D), decWrongState);
  EXPECT_EQ(f.LastMessage(), "output not closed");
  EXPECT_EQ(Decoder_OutputControl(f.D, nullptr, 0), decWrongState);
  EXPECT_EQ(f.LastMessage(), "null control block");
  EXPECT_EQ(Decoder_OutputControl(f.D, block, 0), decOk);
  EXPECT_EQ(std::vector<int32_t>(block, block + 7), (std::vector<int32_t>{0, 0, 2, 100, 100, 50, 1}));
  // With an open output the same call is refused instead, because this module has no message
  // method.
  EXPECT_EQ(Decoder_OutputSendMessage(f.D, 1, nullptr, 0), decRefused);
  // The default without a Caps method: bits 0 to 30 set except bit 22 (0x7FFFFFFF - 0x00400000).
  EXPECT_EQ(f.D->Output.Caps, 0x7FBFFFFF);

  // The first frame announces its format; so does every change; the internal buffer serves.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(Decoder_Play(f.D), decOk) << i;
  EXPECT_EQ(Decoder_Play(f.D), decEndOfInput);
  // Four frames but two announcements: frames 1 and 3 bring a new format, frames 2 and 4 repeat
  // the one before.
  ASSERT_EQ(log.Formats.size(), 2u);
  EXPECT_EQ(log.Formats[0].Channels, 2);
  EXPECT_EQ(log.Formats[0].SampleRate, 44000);
  EXPECT_EQ(log.Formats[0].BytesPerSample, 2);
  EXPECT_EQ(log.Formats[1].Channels, 1);
  // From 2 channels at 44000 to 1 at 22000; the sample size stays the same, so its flag is absent.
  EXPECT_EQ(log.FormatFlags[1], fcChannels | fcSampleRate);
  ASSERT_EQ(log.Buffers.size(), 4u);
  EXPECT_EQ(log.Buffers[0], f.D->Buffer);
  // A frame has 16 samples per channel of 2 bytes: two stereo frames give 128 bytes, two mono
  // frames 64, together 192.
  EXPECT_EQ(log.Written.size(), size_t(16 * 2 * 2 * 2 + 16 * 2 * 2));
  EXPECT_EQ(f.D->Frame.OutputStatus, 0) << "no status without capability bit 22";

  // Reopening announces the format again.
  ASSERT_EQ(Decoder_OutputClose(f.D), decOk);
  ASSERT_EQ(Decoder_OutputOpen(f.D), decOk);
  // Seeking to the start is refused with this input, so it is closed and reopened to play from the
  // first frame again.
  ASSERT_EQ(Decoder_SeekBytes(f.D, 0), decRefused);
  ASSERT_EQ(Decoder_InputClose(f.D), decOk);
  ASSERT_EQ(Decoder_InputOpen(f.D), decOk);
  ASSERT_EQ(Decoder_Play(f.D), decOk);
  EXPECT_EQ(log.Formats.size(), 3u);
  EXPECT_EQ(Decoder_OutputDelete(f.D), decOk);
  EXPECT_EQ(log.Closes, 2) << "deleting an open output closes it";
  EXPECT_EQ(log.Deletes, 1);
}

TEST(Output, OwnBufferAndStatusValue) {
  TFixture f;
  TOutputLog log;
  OutLog = &log;
  f.AddStream(Frame(0, 2, 44, 1));
  OpenWithOutput(f, RecordingOutput(true, true));
  // Without a name the module is picked by its index; 0 is what registering it returned.
  ASSERT_EQ(Decoder_OutputNew(f.D, nullptr, 0), decOk);
  ASSERT_EQ(Decoder_OutputOpen(f.D), decOk);
  ASSERT_EQ(Decoder_Play(f.D), decOk);
  ASSERT_EQ(log.Buffers.size(), 1u);
  // The same address shows that the samples were placed directly in the output's own memory.
  EXPECT_EQ(log.Buffers[0], log.OwnBuffer.data());
  EXPECT_EQ(f.D->Frame.OutputStatus, 77);
}

// An output filter that leaves everything empty passes every call through.
TEST(Output, EmptyOutputFilter) {
  TFixture f;
  TOutputLog log;
  OutLog = &log;
  f.AddStream(Frame(0, 1, 8, 9));
  OutputModuleDescriptor plain = RecordingOutput(false, false);
  OutputFilterDescriptor empty = {};
  empty.Version = ModuleVersionWord;
  empty.Name = [] { return "empty"; };
  // The filter is added before an output module is registered, so the chain does not depend on an
  // existing output.
  ASSERT_EQ(Decoder_AddOutputFilter(f.D, &empty, -1), 1);
  OpenWithOutput(f, plain);
  ASSERT_EQ(Decoder_OutputNew(f.D, "wav", -1), decOk);
  ASSERT_EQ(Decoder_OutputOpen(f.D), decOk);
  int32_t block[OutputControlFields] = {};
  EXPECT_EQ(Decoder_OutputControl(f.D, block, 0), decOk);
  // The same default as without a filter: the call got through to the terminal node.
  EXPECT_EQ(block[5], 50);
  ASSERT_EQ(Decoder_Play(f.D), decOk);
  EXPECT_EQ(log.Formats.size(), 1u);
  EXPECT_EQ(log.Written.size(), 32u);
  int count = 0;
  Decoder_ForEachOutputFilter(f.D, &count, [](void* User, OutputFilterNode*) { ++*static_cast<int*>(User); });
  EXPECT_EQ(count, 1);
  // Nothing is left but the terminal node, hence 0, as with input filters.
  EXPECT_EQ(Decoder_RemoveOutputFilter(f.D, "empty", -2), 0);
}

// A test layer I stream through the real codec: what the WAV output receives through
// Decoder_Play is exactly what Decoder_Decode gives.
TEST(Output, WavOutputGetsWhatDecodeGives) {
  std::vector<int16_t> pcm(44100 * 2);
  // One second of interleaved stereo: i / 2 is the time step and i % 2 the channel, so left and
  // right carry different tones and swapped channels would show.
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(8000 * std::sin(double(i / 2) * (i % 2 ? 0.05 : 0.11)));
  const std::vector<uint8_t> stream = Layer1Enc::Encode(pcm, {44100, 12, 0, 0, false});
  // Declared before the decoders so that it is destroyed after them; both read from it by its
  // name.
  const DecoderTest::TRegisteredBlock block(stream);
  DecoderTest::TDecoder first, second;
  Decoder *decoded = first.D, *played = second.D;
  for (Decoder* d : {decoded, played}) {
    ASSERT_EQ(Decoder_InputNew(d, block.InputName.c_str(), -1), decOk);
    ASSERT_EQ(Decoder_InputOpen(d), decOk);
  }
  std::vector<uint8_t> want;
  std::vector<uint8_t> buffer(MpegCodecMaxOutputBytes);
  while (Decoder_Decode(decoded, buffer.data()) == decOk) {
    const FrameInfo& fi = decoded->Frame;
    // Only the bytes this frame filled are kept, 2 per sample; the buffer is sized for the largest
    // frame.
    want.insert(want.end(), buffer.begin(), buffer.begin() + fi.SamplesPerChannel * fi.Channels * 2);
  }
  const std::filesystem::path dir = MakeTestFolder("cdr_wav_");
  TOutputLog log;
  OutLog = &log;
  std::ofstream wav(dir / "out.wav", std::ios::binary);
  // The explicit length 44 is needed because the literal contains zero bytes. The size fields stay
  // zero, as only the data after the header is compared.
  wav.write("RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0\x02\0\x44\xAC\0\0\x10\xB1\x02\0\x04\0\x10\0data\0\0\0\0", 44);
  log.Wav = &wav;
  OutputModuleDescriptor out = RecordingOutput(false, false);
  ASSERT_EQ(Decoder_RegisterOutputModule(played, &out), 0);
  ASSERT_EQ(Decoder_OutputNew(played, "wav", -1), decOk);
  ASSERT_EQ(Decoder_OutputOpen(played), decOk);
  // The body is empty because the samples reach the file through the output's Write.
  while (Decoder_Play(played) == decOk) {
  }
  // Flushes the file; reading it back before this could miss the last samples.
  wav.close();
  std::ifstream in(dir / "out.wav", std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  // Guards against two empty results comparing equal.
  ASSERT_GT(want.size(), 44100u);
  // Must hold before std::equal runs, which takes no end for the file and would read past it if it
  // were shorter.
  ASSERT_EQ(file.size(), want.size() + 44);
  EXPECT_TRUE(std::equal(want.begin(), want.end(), file.begin() + 44));
  std::filesystem::remove_all(dir);
}

}  // namespace
