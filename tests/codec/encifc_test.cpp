// Engine A's configuration, coding-format choice and error records, reached directly:
// the item table with its refusals, the tuning table's rows and divisor search, and the
// error chain with its module names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "enca/wrap/encifc.h"

namespace {

// Turns an error record into text and frees it, so a caller must not touch the record afterwards.
// The message is copied into the string before DeleteError runs, since reading it later would use
// freed memory. A null record, which means success, gives an empty string, and so does a record
// without a message.
std::string IfcMessage(ErrorRecord* e) {
  std::string m = e && e->Message ? e->Message : "";
  DeleteError(e);
  return m;
}

// One configuration goes through the whole table, so the order of the rows matters: item 0 takes
// 0, then 9, and the refused 10 and -1 must leave that 9 in place for the check after the loop.
TEST(EncoderConfig, ItemsAndRefusals) {
  EncoderConfig* c = nullptr;
  ASSERT_EQ(CreateEncoderConfig(&c), nullptr);
  EXPECT_EQ(c->Quality, 9);
  // Starts at 1, so the 0 expected after the loop shows that an accepted row changed it.
  EXPECT_EQ(c->OwnsRegistry, 1);
  struct {
    int32_t Id, Value;
    bool Ok;
  } const rows[] = {{0, 0, true},  {0, 9, true},  {0, 10, false}, {0, -1, false}, {1, 0, false}, {2, 0, true},
                    {3, 5, true},  {4, 2, true},  {4, 3, false},  {5, 0, true},   {6, 7, true},  {7, 3, true},
                    {7, 4, false}, {9, 0, false}, {-1, 0, false}, {100, 0, false}};
  for (const auto& r : rows) {
    // The value goes in by address as an int32_t. Item 8 is read as a float and is therefore
    // tested apart from this table.
    const std::string m = IfcMessage(SetEncoderConfig(c, r.Id, &r.Value));
    EXPECT_EQ(m, r.Ok ? "" : "invalid function parameter") << "id " << r.Id << " value " << r.Value;
  }
  EXPECT_EQ(c->Quality, 9);
  // No accepted row carries the value 1, so a flag expected as 1 cannot be a plain copy of what a
  // row passed in.
  EXPECT_EQ(c->NoIntensityStereo, 1);
  EXPECT_EQ(c->AllowFewerChannels, 1);
  EXPECT_EQ(c->PaddingMode, 2);
  EXPECT_EQ(c->OwnsRegistry, 0);
  EXPECT_EQ(c->Emphasis, 3);
  const float bw = 15000;
  EXPECT_EQ(SetEncoderConfig(c, 8, &bw), nullptr);
  EXPECT_FLOAT_EQ(c->Bandwidth, 15000);
  // Item 0 is valid, so it is the null value pointer that is refused here.
  EXPECT_EQ(IfcMessage(SetEncoderConfig(c, 0, nullptr)), "invalid function parameter");
  DeleteEncoderConfig(c);
  DeleteEncoderConfig(nullptr);
}

TEST(EncoderConfig, SelectEncoderFormat) {
  struct {
    float InRate;
    int32_t Channels, Bitrate, Quality;
    // An empty string marks a row that must succeed; otherwise this is the exact message expected.
    const char* Error;
    float Rate;
    int32_t Tools, FullHuffman;
  } const rows[] = {
      {44100, 2, 7999, 9, "bitrates < 8000 not supported by ISO MPEG Layer-3", 0, 0, 0},
      {44100, 2, 320001, 9, "bitrates > 320000 not supported by ISO MPEG Layer-3", 0, 0, 0},
      {44100, 2, 16000, 9, "bitrate invalid for this mode", 0, 0, 0},
      {44100, 1, 16000, 9, "", 16000, 0, 1},  // the second mono row's preferred rate
      {44100, 1, 16000, 5, "", 11025, 0, 1},  // quality 6 or less: a divisor of the input
      {44100, 2, 128000, 5, "", 44100, EST_MIDSIDE, 0},
      {48000, 2, 64000, 9, "", 22050, EST_MIDSIDE | EST_INTENSITY, 1},
      {48000, 2, 64000, 0, "", 24000, EST_MIDSIDE | EST_INTENSITY, 0},
      {48000, 2, 128000, 0, "", 48000, EST_MIDSIDE, 0},
      {44100, 2, 320000, 9, "", 48000, 0, 1},                           // the 320001 row
      {32000, 2, 96000, 7, "", 32000, EST_MIDSIDE | EST_INTENSITY, 0},  // the 112000 row
  };
  for (const auto& r : rows) {
    // A fresh configuration and output for each row keep one choice from leaking into the next.
    EncoderConfig c;
    c.Quality = r.Quality;
    EncoderInputFormat in{2, r.InRate, 1, 32768.0f, nullptr};
    EncoderOutputFormat out{};
    out.Channels = r.Channels;
    out.Bitrate = r.Bitrate;
    const std::string m = IfcMessage(SelectEncoderFormat(&in, &out, &c));
    EXPECT_EQ(m, r.Error) << r.Channels << " channels at " << r.Bitrate;
    // A refused row's remaining columns are only fillers and are not compared.
    if (*r.Error) continue;
    // Exact comparison works because the expected rates are whole numbers, such as 44100 / 4 =
    // 11025 for mono at 16000 bit/s and quality 5.
    EXPECT_EQ(out.SampleRate, r.Rate) << r.Channels << " channels at " << r.Bitrate << " q" << r.Quality;
    EXPECT_EQ(out.StereoTools, r.Tools) << r.Channels << " channels at " << r.Bitrate;
    EXPECT_EQ(out.FullHuffman, r.FullHuffman) << r.Channels << " channels at " << r.Bitrate;
  }
  // The configuration's no-intensity item clears the intensity tool.
  EncoderConfig c;
  // The table's rows for 48000 Hz stereo at 64000 bit/s expect both stereo tools; with this flag
  // set only mid/side may remain.
  c.NoIntensityStereo = 1;
  EncoderInputFormat in{2, 48000, 1, 32768.0f, nullptr};
  EncoderOutputFormat out{};
  out.Channels = 2;
  out.Bitrate = 64000;
  EXPECT_EQ(SelectEncoderFormat(&in, &out, &c), nullptr);
  EXPECT_EQ(out.StereoTools, EST_MIDSIDE);
}

TEST(EncoderConfig, ErrorChains) {
  ErrorRecord* e = MakeError("/some/folder/encifc.cpp", 42, nullptr, "bitrate %d too %s", 7, "low");
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->Module, "encifc");
  EXPECT_EQ(e->Line, 42);
  EXPECT_STREQ(e->Message, "bitrate 7 too low");
  // The same head comes back and each context joins at the tail, so psymain must come before
  // bit_enc in the chain.
  EXPECT_EQ(AddErrorContext("a/b/psymain.cpp", 7, "ctx", e), e);
  EXPECT_EQ(AddErrorContext("c/bit_enc.cpp", 9, nullptr, e), e);
  ASSERT_NE(e->Next, nullptr);
  EXPECT_STREQ(e->Next->Module, "psymain");
  EXPECT_STREQ(e->Next->Detail, "ctx");
  EXPECT_EQ(e->Next->Message, nullptr);
  ASSERT_NE(e->Next->Next, nullptr);
  EXPECT_STREQ(e->Next->Next->Module, "bit_enc");
  DeleteError(e);
  // Null stays null, so adding context to a success does not turn it into an error.
  EXPECT_EQ(AddErrorContext("x.cpp", 1, nullptr, nullptr), nullptr);
  // The fallback record is never extended or freed.
  ErrorRecord* f = FallbackError();
  EXPECT_STREQ(f->Module, "errorhnd");
  EXPECT_STREQ(f->Detail, "error()");
  EXPECT_STREQ(f->Message, "errorhnd: the error handler has run out of memory");
  EXPECT_EQ(AddErrorContext("x.cpp", 1, nullptr, f), f);
  EXPECT_EQ(f->Next, nullptr);
  DeleteError(f);
  EXPECT_STREQ(FallbackError()->Module, "errorhnd");
  // Messages are cut at 199 characters.
  const std::string longText(500, 'x');
  // The format is only two characters long, so the cut must apply to the expanded text.
  ErrorRecord* l = MakeError("m.cpp", 1, nullptr, "%s", longText.c_str());
  EXPECT_EQ(std::strlen(l->Message), 199u);
  DeleteError(l);
  uint32_t v = 0;
  EXPECT_EQ(CheckEncoderInterfaceVersion(ENCODER_INTERFACE_VERSION, &v), nullptr);
  EXPECT_EQ(v, 0x02040013u);
  // The null version pointer must not keep the mismatch from being reported.
  EXPECT_EQ(IfcMessage(CheckEncoderInterfaceVersion(1, nullptr)),
            "mismatch between encoder interface version and client version");
}

}  // namespace
