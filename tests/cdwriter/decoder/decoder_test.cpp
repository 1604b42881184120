// The decoder module framework with modules written for the test: registration and its
// checks, probing, the input's states and messages, decoding and abandoned frames, seeks
// and the position, the settings and their way to the codec.
#include <cmath>
#include <limits>

#include "TestModules.h"

using namespace TestModules;

namespace {

// Drives the decoder framework through TFixture, whose input and codec modules count their calls
// and take their answers from two structs the test can change while it runs. A typical test
// registers the modules, makes an input, opens it, which attaches a codec, and then decodes or
// seeks. It checks the answers, the decoder's own fields and what the modules were asked. The
// fixture's structs are reached through global pointers, so only one fixture may live at a time.
// The first test here covers ids, probing order and when an input instance is reused.
TEST(Decoder, RegistrationAndProbing) {
  TFixture f;
  InputModuleDescriptor a = f.InputDesc, b = f.InputDesc;
  EXPECT_EQ(Decoder_RegisterInputModule(f.D, &a), 0);
  EXPECT_EQ(Decoder_RegisterInputModule(f.D, &b), 1);
  EXPECT_EQ(f.D->InputModuleCount, 2);
  f.In.Accepts = "x";
  EXPECT_EQ(Decoder_InputNew(f.D, "name", -1), decNoInputModule);
  ASSERT_EQ(f.In.Probed.size(), 2u) << "every module asked, newest first";
  f.In.Accepts = "";
  f.In.Probed.clear();
  ASSERT_EQ(Decoder_InputNew(f.D, "name", -1), decOk);
  EXPECT_EQ(f.In.Probed.size(), 1u) << "module 1 answered first";
  EXPECT_EQ(f.D->Input.Node->Id, 1);
  // An id that is not registered is refused without touching the current input: the next call
  // still finds its instance, and News stays at 1.
  EXPECT_EQ(Decoder_InputNew(f.D, "name", 7), decNoModuleId);
  // The same module and name keep their instance; another name makes a new one.
  EXPECT_EQ(Decoder_InputNew(f.D, "name", 1), decOk);
  EXPECT_EQ(f.In.News, 1);
  EXPECT_EQ(Decoder_InputNew(f.D, "other", 1), decOk);
  EXPECT_EQ(f.In.News, 2);
  EXPECT_EQ(f.In.Deletes, 1);
  EXPECT_EQ(Decoder_InputNew(f.D, nullptr, 0), decOk) << "a null name counts as empty";
  EXPECT_STREQ(f.D->Input.Name, "");
}

// The accepted words share 0x0403 in their middle two bytes and differ in the lowest and highest
// byte; changing the middle to 0x0404 or 0x0402 is refused. The three kinds of module must follow
// the same rule.
TEST(Decoder, VersionWords) {
  TFixture f;
  struct TCase {
    uint32_t Word;
    bool Accepted;
  } cases[] = {{0x40300, true}, {0x40301, true}, {0x400403FF, true}, {0x40400, false}, {0x40200, false}, {0, false}};
  for (const TCase& c : cases) {
    InputModuleDescriptor in = f.InputDesc;
    in.Version = c.Word;
    CodecModuleDescriptor codec = f.CodecDesc;
    codec.Version = c.Word;
    OutputModuleDescriptor out = MinimalOutput();
    out.Version = c.Word;
    const bool a = Decoder_RegisterInputModule(f.D, &in) >= 0, b = Decoder_RegisterCodecModule(f.D, &codec) >= 0,
               o = Decoder_RegisterOutputModule(f.D, &out) >= 0;
    EXPECT_EQ(a, c.Accepted) << std::hex << c.Word;
    EXPECT_EQ(b, c.Accepted) << std::hex << c.Word;
    EXPECT_EQ(o, c.Accepted) << std::hex << c.Word;
    if (!c.Accepted) {
      // Registering the refused descriptor once more pins down the exact code, as the checks above
      // only look at the sign.
      EXPECT_EQ(Decoder_RegisterInputModule(f.D, &in), decWrongVersion);
    }
  }
  EXPECT_EQ(Decoder_RegisterInputModule(f.D, nullptr), decInvalidArgument);
  EXPECT_EQ(Decoder_RegisterCodecModule(f.D, nullptr), decInvalidArgument);
  EXPECT_EQ(Decoder_RegisterOutputModule(f.D, nullptr), decInvalidArgument);
  EXPECT_EQ(Decoder_RegisterInputModule(nullptr, &f.InputDesc), decInvalidArgument);
}

// Takes one method away at a time and expects the refusal and its message. New and Delete are
// checked as a pair, so a missing Delete is also reported as the 'new' method. The case that
// clears Query and Probe together fixes their order: Query is reported first.
TEST(Decoder, RequiredMethods) {
  TFixture f;
  const OutputModuleDescriptor fullOutput = MinimalOutput();
  struct TCase {
    const char* Missing;
    char Kind;  // input, codec, output
    // The lambdas in the table capture nothing, so they convert to this pointer; each takes all
    // three descriptors and changes just one.
    void (*Clear)(InputModuleDescriptor&, CodecModuleDescriptor&, OutputModuleDescriptor&);
    const char* Message;
  } cases[] = {
      {"input new", 'i', [](auto& i, auto&, auto&) { i.New = nullptr; }, "null 'new' method in module"},
      {"input delete", 'i', [](auto& i, auto&, auto&) { i.Delete = nullptr; }, "null 'new' method in module"},
      {"input open", 'i', [](auto& i, auto&, auto&) { i.Open = nullptr; }, "null 'open' method in module"},
      {"input close", 'i', [](auto& i, auto&, auto&) { i.Close = nullptr; }, "null 'close' method in module"},
      {"input read", 'i', [](auto& i, auto&, auto&) { i.Read = nullptr; }, "null 'read' method in module"},
      {"codec query before probe", 'c', [](auto&, auto& c, auto&) { c.Query = nullptr, c.Probe = nullptr; },
       "null 'query' method"},
      {"codec probe", 'c', [](auto&, auto& c, auto&) { c.Probe = nullptr; }, "null 'probe' method in module"},
      {"codec new", 'c', [](auto&, auto& c, auto&) { c.New = nullptr; }, "null 'new' method in module"},
      {"codec delete", 'c', [](auto&, auto& c, auto&) { c.Delete = nullptr; }, "null 'new' method in module"},
      {"codec decode", 'c', [](auto&, auto& c, auto&) { c.Decode = nullptr; }, "null 'decode' method in module"},
      {"output new", 'o', [](auto&, auto&, auto& o) { o.New = nullptr; }, "null 'new' method in module"},
      {"output delete", 'o', [](auto&, auto&, auto& o) { o.Delete = nullptr; }, "null 'new' method in module"},
      {"output open", 'o', [](auto&, auto&, auto& o) { o.Open = nullptr; }, "null 'open' method in module"},
      {"output close", 'o', [](auto&, auto&, auto& o) { o.Close = nullptr; }, "null 'close' method in module"},
      {"output write", 'o', [](auto&, auto&, auto& o) { o.Write = nullptr; }, "null 'write' method in module"},
  };
  for (const TCase& c : cases) {
    // Fresh copies for each case, so that a method cleared earlier does not decide the message of
    // a later case.
    InputModuleDescriptor in = f.InputDesc;
    CodecModuleDescriptor codec = f.CodecDesc;
    OutputModuleDescriptor out = fullOutput;
    c.Clear(in, codec, out);
    const int32_t r = c.Kind == 'i'   ? Decoder_RegisterInputModule(f.D, &in)
                      : c.Kind == 'c' ? Decoder_RegisterCodecModule(f.D, &codec)
                                      : Decoder_RegisterOutputModule(f.D, &out);
    EXPECT_EQ(r, decWrongState) << c.Missing;
    EXPECT_EQ(f.LastMessage(), c.Message) << c.Missing;
  }
  // A refused module must leave nothing behind: after all the cases the three counts are still
  // zero.
  EXPECT_EQ(f.D->InputModuleCount + f.D->CodecCount + f.D->OutputModuleCount, 0);
  // Without a callback the code alone tells.
  f.D->ErrorCallback = nullptr;
  InputModuleDescriptor in = f.InputDesc;
  in.Read = nullptr;
  EXPECT_EQ(Decoder_RegisterInputModule(f.D, &in), decWrongState);
}

// A module without a query method gets the framework's answers, input and output alike;
// an id no module has is refused.
TEST(Decoder, DefaultQueryAnswers) {
  using TQuery = int32_t (*)(Decoder*, int32_t, ModuleInfo*, int32_t);
  const struct {
    const char* Kind;
    TQuery Query;
  } kinds[] = {{"input", Decoder_QueryInputModule}, {"output", Decoder_QueryOutputModule}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.Kind);
    TFixture f;
    OutputModuleDescriptor out = MinimalOutput();
    out.Query = nullptr;
    // The kinds have separate id counts and a new fixture is made for each, so the single module
    // has id 0 either way.
    ASSERT_EQ(k.Query == Decoder_QueryInputModule ? Decoder_RegisterInputModule(f.D, &f.InputDesc)
                                                  : Decoder_RegisterOutputModule(f.D, &out),
              0);
    ModuleInfo info = {};
    // With module and device asked together, the module's name is the one that stays in Name.
    // Index comes back as the device count, 1.
    ASSERT_EQ(k.Query(f.D, 0, &info, mqModule | mqDeviceCount | mqDevice), decOk);
    EXPECT_STREQ(info.Name, "unknown module name");
    EXPECT_STREQ(info.Description, "");
    EXPECT_EQ(info.Index, 1);
    // Clearing the struct also sets Index to 0, which here is an input: it picks the device to
    // describe. Only device 0 exists, so Index 1 is refused below.
    info = {};
    ASSERT_EQ(k.Query(f.D, 0, &info, mqDevice), decOk);
    EXPECT_STREQ(info.Name, "unknown device name");
    EXPECT_EQ(info.Flags, 1);
    info.Index = 1;
    EXPECT_EQ(k.Query(f.D, 0, &info, mqDevice), decInvalidArgument);
    EXPECT_EQ(k.Query(f.D, 1, &info, mqModule), decNoModuleId);
    // No codec was registered, so even id 0 is unknown; the ids of the other kinds do not count.
    EXPECT_EQ(Decoder_QueryCodecModule(f.D, 0, &info, mqModule), decNoModuleId);
  }
}

// Walks an input through its states and tries each call in the wrong one. The calls run while the
// table is being filled, so the order of the entries is the order of the messages.
TEST(Decoder, InputStatesAndMessages) {
  TFixture f;
  uint8_t buffer[512];
  struct TCase {
    const char* Name;
    int32_t Result;
    const char* Message;
  };
  std::vector<TCase> cases;
  cases.push_back({"open without an input", Decoder_InputOpen(f.D), "null input instance"});
  cases.push_back({"message without an input", Decoder_InputSendMessage(f.D, 1, nullptr, 0), "null input instance"});
  ASSERT_GE(Decoder_RegisterInputModule(f.D, &f.InputDesc), 0);
  // The codec is needed for the successful open further down; an open without a codec fails.
  ASSERT_GE(Decoder_RegisterCodecModule(f.D, &f.CodecDesc), 0);
  ASSERT_EQ(Decoder_InputNew(f.D, "", -1), decOk);
  cases.push_back({"decode before open", Decoder_Decode(f.D, buffer), "input not open"});
  cases.push_back({"close before open", Decoder_InputClose(f.D), "input not open"});
  cases.push_back({"seek before open", Decoder_SeekBytes(f.D, 0), "input not open"});
  ASSERT_EQ(Decoder_InputOpen(f.D), decOk);
  cases.push_back({"open twice", Decoder_InputOpen(f.D), "input not closed"});
  for (const TCase& c : cases) EXPECT_EQ(c.Result, decWrongState) << c.Name;
  // Equal counts also show that the successful calls in between reported nothing.
  ASSERT_EQ(f.Messages.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(f.Messages[i], cases[i].Message) << cases[i].Name;
  EXPECT_EQ(Decoder_InputSendMessage(f.D, 5, nullptr, 0), decRefused) << "a module without messages";
  EXPECT_EQ(Decoder_InputClose(f.D), decOk);
  EXPECT_EQ(f.In.Closes, 1);
  // Deleting an open input closes it first.
  ASSERT_EQ(Decoder_InputOpen(f.D), decOk);
  EXPECT_EQ(Decoder_InputDelete(f.D), decOk);
  EXPECT_EQ(f.In.Closes, 2);
  EXPECT_EQ(f.In.Deletes, 1);
  EXPECT_EQ(f.D->Input.Instance, nullptr);
  // Without a decoder there is no callback to report to, so the code is the whole answer.
  EXPECT_EQ(Decoder_Decode(nullptr, buffer), decInvalidArgument);
}

TEST(Decoder, AttachingTheCodec) {
  TFixture f;
  ASSERT_GE(Decoder_RegisterInputModule(f.D, &f.InputDesc), 0);
  ASSERT_EQ(Decoder_InputNew(f.D, "", -1), decOk);
  EXPECT_EQ(Decoder_InputOpen(f.D), decNoCodec) << "no codec at all";
  // The failed open must undo itself, or the next open would be refused with "input not closed".
  EXPECT_EQ(f.D->Input.State, 0) << "the input is closed again";
  f.Cod.Accepts = "audio/";
  CodecModuleDescriptor picky = f.CodecDesc;
  ASSERT_EQ(Decoder_RegisterCodecModule(f.D, &picky), 0);
  EXPECT_EQ(Decoder_InputOpen(f.D), decNoCodec) << "the input's type is \"unknown\"";
  // The codec module reads Accepts at each probe, so changing it here changes the answer of the
  // module already registered.
  f.Cod.Accepts = "unknown";
  ASSERT_EQ(Decoder_InputOpen(f.D), decOk);
  // 256 and 5 are what CodecQuery answers; the framework keeps them when it attaches the codec.
  EXPECT_EQ(f.D->Codec.MaxOutputBytes, 256);
  EXPECT_EQ(f.D->Codec.Caps, 5);
  // All settings reach a new codec in a single call with the three flags joined, not in three
  // calls.
  ASSERT_EQ(f.Cod.SetConfigFlags.size(), 1u);
  EXPECT_EQ(f.Cod.SetConfigFlags[0], cfChannels | cfDownsample | cfEqualizer);
  // Reopening keeps the instance of the same codec.
  ASSERT_EQ(Decoder_InputClose(f.D), decOk);
  ASSERT_EQ(Decoder_InputOpen(f.D), decOk);
  EXPECT_EQ(f.Cod.News, 1);
}

// Sends four frames of four bytes through the codec: a stereo one, an abandoned one, another
// stereo one and a mono one at another rate. It checks the samples, the input position and the
// change flags after them.
TEST(Decoder, DecodingFramesAndAbandonedOnes) {
  TFixture f;
  f.AddStream(Frame(0, 2, 44, 7));
  f.AddStream(Frame(1, 2, 44, 0));
  f.AddStream(Frame(0, 2, 44, 8));
  f.AddStream(Frame(0, 1, 22, 9));
  ASSERT_GE(Decoder_RegisterInputModule(f.D, &f.InputDesc), 0);
  ASSERT_GE(Decoder_RegisterCodecModule(f.D, &f.CodecDesc), 0);
  ASSERT_EQ(Decoder_InputNew(f.D, "", -1), decOk);
  ASSERT_EQ(Decoder_InputOpen(f.D), decOk);
  int16_t out[64] = {};
  ASSERT_EQ(Decoder_Decode(f.D, out), decOk);
  // 16 samples for two channels make 32 values, so index 31 is the last one written.
  EXPECT_EQ(out[31], 7);
  EXPECT_EQ(f.D->Frame.ChangeFlags, fcBytesPerSample | fcChannels | fcSampleRate) << "the first frame announces all";
  EXPECT_EQ(f.D->Input.Position, 4);
  EXPECT_EQ(Decoder_Decode(f.D, out), decBadFrame);
  // The codec reads all four bytes before it abandons the frame, so the position moves from 4 to 8
  // and the next decode starts on a frame boundary.
  EXPECT_EQ(f.D->Input.Position, 8) << "the abandoned frame is behind the reader";
  ASSERT_EQ(Decoder_Decode(f.D, nullptr), decOk) << "the next frame decodes";
  EXPECT_EQ(f.D->Frame.Samples, f.D->Buffer) << "no buffer: the internal one";
  EXPECT_EQ(reinterpret_cast<int16_t*>(f.D->Buffer)[31], 8);
  // The abandoned frame carried the same channels and rate, so nothing has changed since the first
  // one.
  EXPECT_EQ(f.D->Frame.ChangeFlags, 0);
  ASSERT_EQ(Decoder_Decode(f.D, out), decOk);
  // From 2 channels at 44000 Hz to 1 at 22000 Hz: both flags are set, while the sample size stays
  // the same.
  EXPECT_EQ(f.D->Frame.ChangeFlags, fcChannels | fcSampleRate);
  // The 16 bytes are used up; the codec hands on the read's answer unchanged.
  EXPECT_EQ(Decoder_Decode(f.D, out), decEndOfInput);
}

// Hundredths are cut, not rounded: 59.999 gives 59 seconds and 99, not a full minute. 3725.37 is
// 3600 + 120 + 5.37, hence 1:02:05. A negative time carries its sign in the fields that are not
// zero, and NaN or a value too large gives all zeros.
TEST(Decoder, SecondsToTime) {
  struct TCase {
    double Seconds;
    DecoderTime Time;
  } cases[] = {
      {0, {0, 0, 0, 0}},
      {2.5, {0, 0, 2, 50}},
      {59.999, {0, 0, 59, 99}},
      {3725.37, {1, 2, 5, 36}},
      {86399.99, {23, 59, 59, 98}},
      {-1.5, {0, 0, -1, -50}},
      {std::nan(""), {0, 0, 0, 0}},
      {1e300, {0, 0, 0, 0}},
  };
  for (const TCase& c : cases) {
    // Starts from nines so that a field left unwritten shows up, also where the expected value is
    // zero.
    DecoderTime t = {9, 9, 9, 9};
    SecondsToTime(c.Seconds, &t);
    EXPECT_EQ(t.Hours, c.Time.Hours) << c.Seconds;
    EXPECT_EQ(t.Minutes, c.Time.Minutes) << c.Seconds;
    EXPECT_EQ(t.Seconds, c.Time.Seconds) << c.Seconds;
    // The hundredths are cut from a difference of doubles: the last one may differ.
    EXPECT_NEAR(t.Hundredths, c.Time.Hundredths, 1) << c.Seconds;
  }
}

TEST(Decoder, Seeking) {
  TFixture f;
  ASSERT_GE(Decoder_RegisterInputModule(f.D, &f.InputDesc), 0);
  ASSERT_GE(Decoder_RegisterCodecModule(f.D, &f.CodecDesc), 0);
  ASSERT_EQ(Decoder_InputNew(f.D, "", -1), decOk);
  // A streaming input: refused before the module is asked.
  ASSERT_EQ(Decoder_InputOpen(f.D), decOk);
  EXPECT_EQ(Decoder_SeekBytes(f.D, 10), decRefused);
  EXPECT_EQ(Decoder_SeekFraction(f.D, 0.5f), decRefused);
  EXPECT_EQ(f.In.Seeks, 0);
  ASSERT_EQ(Decoder_InputClose(f.D), decOk);
  // Random access, 1000 bytes; the codec says 10 seconds.
  f.In.Caps = icRandomAccess;
  f.In.Size = 1000;
  // 250 frames of 4 bytes fill the 1000 bytes of Size, and frame i holds the value i, so a decoded
  // sample tells where the reader stands.
  for (int i = 0; i < 250; ++i) f.AddStream(Frame(0, 2, 44, uint8_t(i)));
  ASSERT_EQ(Decoder_InputOpen(f.D), decOk);
  f.Cod.Duration = 10000;
  int16_t out[64];
  // The duration reaches the status only with a decoded frame, and seeking by seconds or time
  // needs it, so one frame is decoded before the cases.
  ASSERT_EQ(Decoder_Decode(f.D, out), decOk);
  struct TCase {
    const char* Name;
    // Byte, fraction, seconds and time seeks share one table. With 1000 bytes for 10 seconds, 7.5
    // seconds is fraction 0.75 and byte 750. Targets outside the stream are held to its ends, and
    // NaN goes to the start.
    int32_t (*Seek)(Decoder*);
    int32_t Position;
    float Fraction;
    DecoderTime Time;
  } cases[] = {
      {"bytes 250", [](Decoder* d) { return Decoder_SeekBytes(d, 250); }, 250, 0.25f, {0, 0, 2, 50}},
      {"bytes beyond the size", [](Decoder* d) { return Decoder_SeekBytes(d, 5000); }, 1000, 1.0f, {0, 0, 10, 0}},
      {"fraction 1.5", [](Decoder* d) { return Decoder_SeekFraction(d, 1.5f); }, 1000, 1.0f, {0, 0, 10, 0}},
      {"fraction -0.5", [](Decoder* d) { return Decoder_SeekFraction(d, -0.5f); }, 0, 0.0f, {0, 0, 0, 0}},
      {"fraction NaN", [](Decoder* d) { return Decoder_SeekFraction(d, std::nanf("")); }, 0, 0.0f, {0, 0, 0, 0}},
      {"seconds 7.5", [](Decoder* d) { return Decoder_SeekSeconds(d, 7.5); }, 750, 0.75f, {0, 0, 7, 50}},
      {"seconds -3", [](Decoder* d) { return Decoder_SeekSeconds(d, -3); }, 0, 0.0f, {0, 0, 0, 0}},
      {"time 0:00:05.00",
       [](Decoder* d) {
         const DecoderTime t = {0, 0, 5, 0};
         return Decoder_SeekTime(d, &t);
       },
       500,
       0.5f,
       {0, 0, 5, 0}},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(c.Seek(f.D), decOk) << c.Name;
    EXPECT_EQ(f.D->Input.Position, c.Position) << c.Name;
    EXPECT_FLOAT_EQ(f.D->Status.PositionFraction, c.Fraction) << c.Name;
    EXPECT_EQ(f.D->Status.Position.Seconds, c.Time.Seconds) << c.Name;
    EXPECT_EQ(f.D->Status.Position.Hundredths, c.Time.Hundredths) << c.Name;
    // Must be an ASSERT: calling back() on an empty vector is undefined.
    ASSERT_FALSE(f.Cod.SeekNotices.empty());
    // The codec is told the byte offset after limiting, so the seek to 5000 arrives as 1000.
    EXPECT_EQ(f.Cod.SeekNotices.back(), c.Position) << c.Name << ": the codec hears of it";
  }
  EXPECT_EQ(Decoder_SeekTime(f.D, nullptr), decInvalidArgument);
  // Decoding goes on from the new place, and the position follows.
  ASSERT_EQ(Decoder_SeekBytes(f.D, 400), decOk);
  ASSERT_EQ(Decoder_Decode(f.D, out), decOk);
  // Byte 400 is the start of frame 100. Reading its 4 bytes moves the position to 404, which is
  // 0.404 of the stream and 4.04 of its 10 seconds.
  EXPECT_EQ(out[0], 100);
  EXPECT_FLOAT_EQ(f.D->Status.PositionFraction, 0.404f);
  EXPECT_EQ(f.D->Status.Position.Seconds, 4);
  EXPECT_EQ(f.D->Status.Position.Hundredths, 4);
  // Without a duration, without a size: no division by zero.
  f.D->Status.Duration = 0;
  // The seek still succeeds, but without a duration 3 seconds cannot be turned into a place, so it
  // goes to the start.
  ASSERT_EQ(Decoder_SeekSeconds(f.D, 3), decOk);
  EXPECT_EQ(f.D->Input.Position, 0);
}

TEST(Decoder, Settings) {
  TFixture f;
  int8_t eq[64];
  // 64 different values from -32 to 31, so a band that is lost or moved shows in the comparison.
  for (int i = 0; i < 64; ++i) eq[i] = int8_t(i - 32);
  // Without a codec the values are kept.
  EXPECT_EQ(Decoder_SetChannels(f.D, cmMix), decOk);
  EXPECT_EQ(Decoder_SetDownsample(f.D, dmQuarter), decOk);
  EXPECT_EQ(Decoder_SetEqualizer(f.D, eq), decOk);
  EXPECT_EQ(Decoder_GetChannels(f.D), cmMix);
  EXPECT_EQ(Decoder_GetDownsample(f.D), dmQuarter);
  int8_t back[64] = {};
  ASSERT_EQ(Decoder_GetEqualizer(f.D, back), decOk);
  EXPECT_EQ(std::vector<int8_t>(back, back + 64), std::vector<int8_t>(eq, eq + 64));
  // A null equalizer is a valid setting and makes all 64 bands zero; only reading into null is
  // refused.
  EXPECT_EQ(Decoder_SetEqualizer(f.D, nullptr), decOk);
  ASSERT_EQ(Decoder_GetEqualizer(f.D, back), decOk);
  EXPECT_EQ(std::vector<int8_t>(back, back + 64), std::vector<int8_t>(64, 0));
  EXPECT_EQ(Decoder_GetEqualizer(f.D, nullptr), decInvalidArgument);
  EXPECT_EQ(Decoder_SetChannels(nullptr, 0), decInvalidArgument);
  // With a codec each setting goes to it with its flag; reading asks it back.
  ASSERT_GE(Decoder_RegisterInputModule(f.D, &f.InputDesc), 0);
  ASSERT_GE(Decoder_RegisterCodecModule(f.D, &f.CodecDesc), 0);
  ASSERT_EQ(Decoder_InputNew(f.D, "", -1), decOk);
  ASSERT_EQ(Decoder_InputOpen(f.D), decOk);
  // Opening has already sent all settings to the codec once; clearing the record leaves just the
  // three calls that follow.
  f.Cod.SetConfigFlags.clear();
  Decoder_SetChannels(f.D, cmLeft);
  Decoder_SetDownsample(f.D, dmHalf);
  Decoder_SetEqualizer(f.D, eq);
  EXPECT_EQ(f.Cod.SetConfigFlags, (std::vector<int32_t>{cfChannels, cfDownsample, cfEqualizer}));
  // CodecGetConfig puts 2 in the channel mode whatever was set, so the value shows that the codec
  // was asked.
  EXPECT_EQ(Decoder_GetChannels(f.D), 2) << "the codec's answer";
}

// Calls the functions the framework offers to its modules: reading the input, the status and
// module property stores, and the codec reset.
TEST(Decoder, ModuleFacingMethods) {
  TFixture f;
  f.AddStream({1, 2, 3});
  ASSERT_GE(Decoder_RegisterInputModule(f.D, &f.InputDesc), 0);
  ASSERT_GE(Decoder_RegisterCodecModule(f.D, &f.CodecDesc), 0);
  ASSERT_EQ(Decoder_InputNew(f.D, "", -1), decOk);
  ASSERT_EQ(Decoder_InputOpen(f.D), decOk);
  const DecoderMethods& m = f.D->Methods;
  uint8_t b[4];
  // The input module answers with the byte count, but modules calling Read see decOk for a full
  // read.
  EXPECT_EQ(m.Read(f.D, b, 2), decOk);
  EXPECT_EQ(f.D->Input.Position, 2);
  // One byte is left and two are wanted: the read fails as a whole and the position stays at 2.
  EXPECT_EQ(m.Read(f.D, b, 2), decEndOfInput);
  EXPECT_EQ(f.D->Input.Position, 2);
  // Cleared first, so that the flag seen below can only come from setting the property.
  f.D->Status.ChangeFlags = 0;
  EXPECT_EQ(m.StatusSetInt(f.D, "a", 4), decOk);
  EXPECT_EQ(f.D->Status.ChangeFlags, dsFormat) << "a status property changes the format";
  int32_t v = 0;
  EXPECT_EQ(m.StatusGetInt(f.D, "a", &v), decOk);
  EXPECT_EQ(v, 4);
  EXPECT_EQ(m.ModuleSetString(f.D, "kept", "yes"), decOk);
  char text[8];
  EXPECT_EQ(m.ModuleGetString(f.D, "kept", text, sizeof text), decOk);
  // Opening again empties the status store, not the module store.
  ASSERT_EQ(Decoder_InputClose(f.D), decOk);
  ASSERT_EQ(Decoder_InputOpen(f.D), decOk);
  EXPECT_EQ(m.StatusGetInt(f.D, "a", &v), decNoProperty);
  EXPECT_EQ(m.ModuleGetString(f.D, "kept", text, sizeof text), decOk);
  // Counted from here, so the test does not depend on resets made while opening.
  const int32_t resets = f.Cod.Resets;
  EXPECT_EQ(m.CodecReset(f.D), decOk);
  EXPECT_EQ(f.Cod.Resets, resets + 1);
}

}  // namespace
