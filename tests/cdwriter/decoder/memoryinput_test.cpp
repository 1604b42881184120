// The memory input: names, the streaming ring (at most 65535 bytes held, all-or-nothing
// reads), static blocks named by registration (never by address), messages; and the
// ring's operations at every wrap position against a plain queue.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <numeric>
#include <string>
#include <vector>

#include "DecoderTestSupport.h"

namespace {

// The tests call the memory input straight through its descriptor's functions, except for the MIME
// type, which needs a Decoder to receive it. An input's name decides its kind: an empty name gives
// a streaming ring fed by messages, and size@name gives a static view of a registered block. The
// static test registers a block, reads through it and unregisters it while inputs still refer to
// it. The last test leaves the module aside and drives the ring buffer alone.
const InputModuleDescriptor& M = MemoryInput_Descriptor;

// Holds one input for the length of a scope and keeps New's result, so a test can check failures
// as well as successes. Delete is called only when New gave an instance.
struct TInstance {
  void* I = nullptr;
  int32_t Result;
  explicit TInstance(const char* Name, Decoder* Owner = nullptr) : Result(M.New(&I, Name, nullptr, Owner)) {}
  ~TInstance() {
    if (I) M.Delete(I);
  }
};

// Format must hold exactly one unsigned hexadecimal conversion, %x or %X. Text beyond 63
// characters would be cut off.
std::string Named(const char* Format, uint32_t Name) {
  char text[64];
  std::snprintf(text, sizeof text, Format, Name);
  return text;
}

TEST(MemoryInput, Names) {
  std::vector<uint8_t> block(4096);
  // The values wrap at 256, so the byte at offset i is i modulo 256; the read after the seek to 10
  // relies on this.
  std::iota(block.begin(), block.end(), 0);
  const uint32_t name = MemoryInput_RegisterBlock(block.data(), block.size());
  ASSERT_NE(name, 0u);
  // Registered and dropped at once to get a name that was valid but no longer is, for the cases
  // below.
  const uint32_t other = MemoryInput_RegisterBlock(block.data(), 16);
  EXPECT_NE(other, name) << "names are never given twice";
  ASSERT_EQ(MemoryInput_UnregisterBlock(other), decOk);
  const std::string unregistered = Named("1000@%x", other);
  // Probe judges only the form of a name, while New also checks the values. Both numbers are
  // hexadecimal: 1000 is the block's full 4096 bytes, and 1001 asks for one byte more, so Probe
  // accepts it and New doesn't. The ten f digits likewise pass Probe although they don't fit in 32
  // bits.
  struct TCase {
    std::string Name;
    int32_t Probe, New;
  } cases[] = {
      {"", decOk, decOk},
      {"@", decOk, decInvalidArgument},
      {"1000@", decOk, decInvalidArgument},
      {"1000@20g0", decRefused, decInvalidArgument},
      {"1000@20 ", decRefused, decInvalidArgument},
      {"ffffffffff@1", decOk, decInvalidArgument},
      {unregistered, decOk, decInvalidArgument},
      {Named("1001@%x", name), decOk, decInvalidArgument},
      {Named("1000@%x", name), decOk, decOk},
      {Named("@%X", name), decOk, decOk},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(M.Probe(c.Name.c_str()), c.Probe) << '"' << c.Name << '"';
    TInstance in(c.Name.c_str());
    EXPECT_EQ(in.Result, c.New) << '"' << c.Name << '"';
    // A failed New must leave the pointer null, or TInstance would delete something that was never
    // made.
    EXPECT_EQ(in.I != nullptr, c.New == decOk) << '"' << c.Name << '"';
  }
  EXPECT_EQ(M.Probe(nullptr), decOk);

  // The registered block reads back; a read that would cross the end gives nothing.
  TInstance in(Named("1000@%x", name).c_str());
  EXPECT_EQ(M.Caps(in.I), icRandomAccess);
  EXPECT_EQ(M.Size(in.I), 4096);
  std::vector<uint8_t> got(4096);
  EXPECT_EQ(M.Read(in.I, got.data(), 4000), 4000);
  // After 4000 bytes 96 are left, so asking for 97 fails as a whole. The position must not move:
  // the next read of 96 has to complete an exact copy of the block.
  EXPECT_EQ(M.Read(in.I, got.data() + 4000, 97), decEndOfInput);
  EXPECT_EQ(M.Read(in.I, got.data() + 4000, 96), 96);
  EXPECT_EQ(got, block);
  EXPECT_EQ(M.Seek(in.I, 4097), decInvalidArgument);
  EXPECT_EQ(M.Seek(in.I, 4096), decOk) << "the very end, where the Decoder's seek may put it";
  EXPECT_EQ(M.Read(in.I, got.data(), 1), decEndOfInput);
  EXPECT_EQ(M.Seek(in.I, 10), decOk);
  EXPECT_EQ(M.Read(in.I, got.data(), 1), 1);
  EXPECT_EQ(got[0], 10);
  EXPECT_EQ(M.Message(in.I, miAppend, got.data(), 1), decInvalidArgument) << "static: no feeding";
  EXPECT_EQ(M.Message(in.I, miEmpty, nullptr, 0), decInvalidArgument);

  // Size 0: every read is the end.
  TInstance empty(Named("@%x", name).c_str());
  EXPECT_EQ(M.Read(empty.I, got.data(), 1), decEndOfInput);

  // A block unregistered under a static input is never read again.
  ASSERT_EQ(MemoryInput_UnregisterBlock(name), decOk);
  // The position is 11 here, well before the end, so the error comes from the lost registration
  // and not from running out of data. Both static inputs are then deleted after their block has
  // gone.
  EXPECT_EQ(M.Read(in.I, got.data(), 1), decInvalidArgument);
}

TEST(MemoryInput, Streaming) {
  TInstance in("");
  ASSERT_EQ(in.Result, decOk);
  EXPECT_EQ(M.Caps(in.I), 0);
  EXPECT_EQ(M.Open(in.I), decOk);
  std::vector<uint8_t> data(70000);
  std::iota(data.begin(), data.end(), 0);
  // An append too large for the ring isn't an error: it takes what fits and returns that count.
  // One byte of the ring stays unused, because a completely full ring would have equal read and
  // write positions and look empty.
  EXPECT_EQ(M.Message(in.I, miAppend, data.data(), 70000), MemoryInputRingBytes - 1);
  EXPECT_EQ(M.Message(in.I, miAppend, data.data(), 1), 0) << "full";
  EXPECT_EQ(M.Message(in.I, miEmpty, nullptr, 0), decOk);
  ASSERT_EQ(M.Message(in.I, miAppend, data.data(), 3), 3);
  uint8_t got[4] = {};
  // Three bytes are held and four are wanted, so nothing is handed out. A streaming input answers
  // that it needs data where a static one reports the end, since more may still be appended.
  EXPECT_EQ(M.Read(in.I, got, 4), decNeedData);
  ASSERT_EQ(M.Message(in.I, miAppend, data.data() + 3, 1), 1);
  EXPECT_EQ(M.Read(in.I, got, 4), 4);
  EXPECT_EQ(std::vector<uint8_t>(got, got + 4), std::vector<uint8_t>(data.begin(), data.begin() + 4))
      << "the three bytes waited in place";
  EXPECT_EQ(M.Seek(in.I, 0), decWrongState);
  EXPECT_EQ(M.Message(in.I, miAppend, nullptr, 5), decInvalidArgument);
  EXPECT_EQ(M.Message(in.I, miAppend, data.data(), -1), decInvalidArgument);
  // The total arrives through a pointer to four bytes, so a null pointer is refused even with the
  // right length. Once accepted, it is what Size reports.
  EXPECT_EQ(M.Message(in.I, miTotalSize, nullptr, 4), decInvalidArgument);
  int32_t total = 123456;
  EXPECT_EQ(M.Message(in.I, miTotalSize, &total, 4), decOk);
  EXPECT_EQ(M.Size(in.I), 123456);
  // A message number the input doesn't handle is refused, a different answer from the invalid
  // argument given for bad data with a known message.
  EXPECT_EQ(M.Message(in.I, 4096, nullptr, 0), decRefused);
  EXPECT_EQ(M.Message(in.I, 4101, data.data(), 1), decRefused);
}

// A MIME type sent to the input is the Decoder's at the next open (and the codec is chosen
// by it); replacing it while open leaves the open one in place.
TEST(MemoryInput, MimeTypeAtTheNextOpen) {
  DecoderTest::TDecoder owner;
  Decoder* d = owner.D;
  ASSERT_EQ(Decoder_InputNew(d, "", -1), decOk);
  char mime[] = "audio/x-mp3";
  // The length counts the terminating zero: 12 bytes for the 11 characters.
  ASSERT_EQ(Decoder_InputSendMessage(d, miMimeType, mime, sizeof mime), decOk);
  EXPECT_STREQ(d->Input.MimeType, "unknown");
  ASSERT_EQ(Decoder_InputOpen(d), decOk);
  EXPECT_STREQ(d->Input.MimeType, "audio/x-mp3");
  char other[] = "audio/mpeg";
  ASSERT_EQ(Decoder_InputSendMessage(d, miMimeType, other, sizeof other), decOk);
  EXPECT_STREQ(d->Input.MimeType, "audio/x-mp3");
  ASSERT_EQ(Decoder_InputClose(d), decOk);
  // The audio/mpeg sent while the input was open is still waiting for the next open. The null
  // message drops it, so the reopened input shows neither that type nor the first one.
  ASSERT_EQ(Decoder_InputSendMessage(d, miMimeType, nullptr, 0), decOk);
  ASSERT_EQ(Decoder_InputOpen(d), decOk);
  EXPECT_STREQ(d->Input.MimeType, "unknown") << "cleared";
}

TEST(MemoryInput, Query) {
  ModuleInfo info = {};
  // Index works both ways: it goes in as the device number, 0, and comes back as the number of
  // devices, 2. With all three flags set, the name and description are the module's, not the
  // device's.
  ASSERT_EQ(M.Query(&info, mqModule | mqDeviceCount | mqDevice), decOk);
  EXPECT_STREQ(info.Name, "Input From Memory");
  EXPECT_STREQ(info.Description, "Version 1.0");
  EXPECT_EQ(info.Index, 2);
  struct TCase {
    int32_t Index;
    const char *Name, *Description;
    int32_t Flags;
  } cases[] = {{0, "[null or empty string]", "streaming buffer", 3}, {1, "size@address", "static buffer", 1}};
  for (const TCase& c : cases) {
    info = {};
    // Clearing info also resets Index, so the device number has to be set again before each query.
    info.Index = c.Index;
    ASSERT_EQ(M.Query(&info, mqDevice), decOk);
    EXPECT_STREQ(info.Name, c.Name);
    EXPECT_STREQ(info.Description, c.Description);
    EXPECT_EQ(info.Flags, c.Flags);
  }
  // One past the last device, since they are numbered from 0.
  info.Index = 2;
  EXPECT_EQ(M.Query(&info, mqDevice), decInvalidArgument);
}

// Every operation from every start position of an 8-byte ring, against a queue.
TEST(RingBuffer, EveryWrapPosition) {
  constexpr size_t Capacity = 8;
  uint8_t area[Capacity];
  for (size_t start = 0; start < Capacity; ++start)
    for (size_t fill = 0; fill < Capacity; ++fill) {
      SCOPED_TRACE("start " + std::to_string(start) + ", fill " + std::to_string(fill));
      RingBuffer r;
      r.Init(area, Capacity);
      // Moving both positions by the same amount leaves the ring empty but starting at start, so
      // later operations wrap at a different place in each round.
      r.AdvanceWrite(start);
      r.AdvanceRead(start);
      std::deque<uint8_t> model;
      std::vector<uint8_t> in(fill);
      // Starts are 16 apart and fill is at most 7, so no two starts share a value: start 7 gives
      // 112 to 118. Bytes left in area by an earlier start can't pass for the right ones.
      std::iota(in.begin(), in.end(), uint8_t(start * 16));
      ASSERT_EQ(r.FreeSpace(), Capacity - 1);
      r.Put(in.data(), fill);
      model.insert(model.end(), in.begin(), in.end());
      ASSERT_EQ(r.Available(), fill);
      ASSERT_EQ(r.FreeSpace(), Capacity - 1 - fill);
      // Filling the free space never makes the ring look empty.
      const size_t free = r.FreeSpace();
      // Only the write position moves and no byte is stored, so the data put in above is still
      // there to be read back.
      r.AdvanceWrite(free);
      ASSERT_EQ(r.Available(), Capacity - 1);
      ASSERT_EQ(r.FreeSpace(), 0u);
      // With start 5 and fill 3 the write position is 0 and 4 bytes are free: it goes to 4, then 4
      // further to 0 again.
      r.AdvanceWrite(Capacity - free);  // a whole turn back to where it was
      ASSERT_EQ(r.Available(), fill);
      // With nothing stored there is no front element to compare. Otherwise taking one byte first
      // makes the larger read below begin one place further on.
      if (fill) {
        uint8_t first = 0;
        r.Get(&first, 1);
        ASSERT_EQ(first, model.front());
        model.pop_front();
      }
      std::vector<uint8_t> out(model.size());
      r.Get(out.data(), out.size());
      ASSERT_EQ(out, std::vector<uint8_t>(model.begin(), model.end()));
      ASSERT_EQ(r.Available(), 0u);
      // Reading now stands at start plus fill, so these moves without data cross the end too:
      // start 5 and fill 1 go from 6 to 1.
      r.Put(nullptr, 3);  // moves the pointer only
      ASSERT_EQ(r.Available(), 3u);
      r.Get(nullptr, 3);  // skips
      ASSERT_EQ(r.Available(), 0u);
    }
}

}  // namespace
