// The ASIO bridge through its exports: names in short rooms, the answers without a
// driver, and the sample conversion of every type, checked on a driver that records its
// calls.
#include <cstring>

#include "bridges/BridgeTestSupport.h"

using namespace bridgetest;

namespace {

// Drives the bridge library by looking up its exports by name and calling them through typed
// pointers. The first test fills the registry before loading the bridge, then takes one handle
// through its life: created empty, asked for answers without a driver, loaded, initialised and
// freed. The configuration reached through Asio(n) belongs to the driver of class n, so it shows
// which objects were really made. The second test needs neither registry entries nor a handle,
// since the conversion is a plain function over buffers.
class Pirrow : public TBridgeTest {};

TEST_F(Pirrow, NamesAndAnswersWithoutADriver) {
  Install("software\\asio", "A", TestAsioClass(0), "Twenty Character Nam");
  // The key and class are complete here but the path names a file that does not exist, which is
  // enough to keep the entry out of the list.
  Install("software\\asio", "B No Server", TestAsioClass(1), "x", ProgramFolder() + "/libnothere.so");
  Install("software\\asio", "C", TestAsioClass(2), "Second");
  // A class id that does not parse (its server found under that text): listed, id zero.
  WriteString(HKEY_LOCAL_MACHINE, "software\\asio\\E Bad Id", "clsid", "not-a-class-id");
  WriteString(HKEY_CLASSES_ROOT, "CLSID\\not-a-class-id\\InprocServer32", "", ProgramFolder() + "/libmmtestdrivers.so");
  // A class without its server key, and a key name beyond 127 bytes: not listed.
  WriteString(HKEY_LOCAL_MACHINE, "software\\asio\\F No Server Key", "clsid", GuidToString(TestAsioClass(5)));
  WriteString(HKEY_CLASSES_ROOT, "CLSID\\" + GuidToString(TestAsioClass(5)), "", "a class without its server");
  Install("software\\asio", std::string(128, 'G'), TestAsioClass(6), "Long Key");
  // A description beyond 127 bytes: cut to them.
  Install("software\\asio", "H", TestAsioClass(7), std::string(200, 'h'));
  FBridge = LoadLibrary("Pirrow.drv");
  ASSERT_NE(FBridge, nullptr);
  auto GetNumDevs = Proc<int32_t (*)()>(FBridge, "ASIOGetNumDevs");
  auto GetDriverName = Proc<int32_t (*)(int32_t, char*, int32_t)>(FBridge, "ASIOGetDriverName");
  auto GetKeyName = Proc<int32_t (*)(int32_t, char*, int32_t)>(FBridge, "ASIOGetKeyName");
  auto GetDriverPath = Proc<int32_t (*)(int32_t, char*, int32_t)>(FBridge, "ASIOGetDriverPath");
  auto Create = Proc<int32_t (*)(void**)>(FBridge, "ASIOCreate");
  auto Free = Proc<int32_t (*)(void**)>(FBridge, "ASIOFree");
  auto Load = Proc<int32_t (*)(void*, int32_t)>(FBridge, "ASIOLoad");
  auto Init = Proc<int32_t (*)(void*, TASIODriverInfo*)>(FBridge, "ASIOInit");
  auto GetChannels = Proc<int32_t (*)(void*, int32_t*, int32_t*)>(FBridge, "ASIOGetChannels");
  auto GetBufferSize = Proc<int32_t (*)(void*, int32_t*, int32_t*, int32_t*, int32_t*)>(FBridge, "ASIOGetBufferSize");
  auto GetChannelInfo = Proc<int32_t (*)(void*, TASIOChannelInfo*)>(FBridge, "ASIOGetChannelInfo");
  auto CreateBuffers =
      Proc<int32_t (*)(void*, TASIOBufferInfo*, int32_t, int32_t, TASIOCallbacks*)>(FBridge, "ASIOCreateBuffers");
  auto Start = Proc<int32_t (*)(void*)>(FBridge, "ASIOStart");

  // Entries without a server take no index: A, C, E, H, then JACK and Sound.
  ASSERT_EQ(GetNumDevs(), 6);
  // Starts as a nonzero id, so the comparison with GUID_NULL holds only if the export really
  // writes the zero id. Index 2 is E, because B was skipped.
  CLSID Id{1, 1, 1, {1}};
  auto GetCLSID = Proc<int32_t (*)(int32_t, CLSID*)>(FBridge, "ASIOGetDriverCLSID");
  ASSERT_EQ(GetCLSID(2, &Id), 0);
  EXPECT_TRUE(Id == GUID_NULL);
  char Long[256];
  // The room of 256 bytes is larger than the text, so the cut to 127 comes from the stored
  // description and not from the caller's buffer.
  ASSERT_EQ(GetDriverName(3, Long, sizeof(Long)), 0);
  EXPECT_EQ(std::string(Long), std::string(127, 'h'));
  char Text[64];
  // A name that does not fit is shortened with three dots: room 10 leaves 6 characters, 3 dots and
  // the terminator. The full name has 20 characters, so 21 is the smallest room that returns it
  // whole, and a room of 3 is refused.
  ASSERT_EQ(GetDriverName(0, Text, 10), 0);
  EXPECT_STREQ(Text, "Twenty...");
  ASSERT_EQ(GetDriverName(0, Text, 21), 0);
  EXPECT_STREQ(Text, "Twenty Character Nam");
  EXPECT_EQ(GetDriverName(0, Text, 3), -1000);
  EXPECT_EQ(GetDriverName(6, Text, 64), -1000);
  ASSERT_EQ(GetKeyName(1, Text, 2), 0);  // "C" needs 2 bytes
  EXPECT_STREQ(Text, "C");
  EXPECT_EQ(GetKeyName(1, Text, 1), -1000);
  // Unlike a name, a path is not shortened: too little room is an error, and the text is emptied.
  // Text still held "C" from the call above, so the empty string proves the write.
  EXPECT_EQ(GetDriverPath(0, Text, 8), -1000);
  EXPECT_STREQ(Text, "");
  ASSERT_EQ(GetDriverPath(0, Text, sizeof(Text)), 0);
  EXPECT_STREQ(Text, (ProgramFolder() + "/libmmtestdrivers.so").c_str());

  void* H = nullptr;
  ASSERT_EQ(Create(&H), 0);
  ASSERT_NE(H, nullptr);
  // The sevens make the zero sums below meaningful: a failing call must still overwrite its
  // outputs, not leave them as they were.
  int32_t A = 7, B = 7, C = 7, D = 7;
  EXPECT_EQ(GetChannels(H, &A, &B), -1000);
  EXPECT_EQ(A + B, 0);
  EXPECT_EQ(GetBufferSize(H, &A, &B, &C, &D), -1000);
  EXPECT_EQ(A + B + C + D, 0);
  TASIOChannelInfo Info{0, 0, 0, 5, 5, ""};
  EXPECT_EQ(GetChannelInfo(H, &Info), -1000);
  EXPECT_EQ(Info.ChannelGroup, -1);
  EXPECT_EQ(Info.SampleType, 0);
  EXPECT_STREQ(Info.Name, "None");
  int Dummy;
  // Both pointers start non-null so that clearing them is visible. The second entry is the one
  // checked, which shows that the failing call walks the whole array and does not stop at the
  // first.
  TASIOBufferInfo Infos[2] = {{0, 0, {&Dummy, &Dummy}}, {0, 1, {&Dummy, &Dummy}}};
  EXPECT_EQ(CreateBuffers(H, Infos, 2, 64, nullptr), -1000);
  EXPECT_EQ(Infos[1].Buffers[0], nullptr);
  EXPECT_EQ(Infos[1].Buffers[1], nullptr);
  EXPECT_EQ(Start(H), -1000);
  TASIODriverInfo DI{2, 9, "x", "", nullptr};
  EXPECT_EQ(Init(H, &DI), -1000);
  EXPECT_STREQ(DI.Name, "No ASIO Driver");
  EXPECT_EQ(DI.DriverVersion, 0);

  // Loaded: the driver's answers; a second load of another index changes nothing.
  EXPECT_EQ(Load(H, 9), -1000);
  // Neither failure may leave the handle half loaded, since the load of index 0 that follows has
  // to succeed on the same handle.
  EXPECT_EQ(Load(H, 2), -1000);  // the class of id zero cannot be made
  ASSERT_EQ(Load(H, 0), 0);
  EXPECT_EQ(Asio(0)->Objects, 1);
  ASSERT_EQ(Load(H, 1), 0);
  // Device index 1 is entry C, whose class is number 2, hence Asio(2). Its count of 0 shows that
  // the second load returned success without making another object.
  EXPECT_EQ(Asio(2)->Objects, 0);
  ASSERT_EQ(Init(H, &DI), 0);
  EXPECT_STREQ(DI.Name, "Test Card");
  EXPECT_STREQ(DI.ErrorMessage, "No ASIO Driver Error");
  EXPECT_EQ(DI.DriverVersion, 7);
  // The driver stays loaded but now refuses to initialise, so the message has to come from the
  // driver itself and replace the text left by the successful call.
  Asio(0)->InitOk = 0;
  EXPECT_EQ(Init(H, &DI), -1000);
  EXPECT_STREQ(DI.ErrorMessage, "the test card is unplugged");
  // Free takes the address of the handle because it also sets it to null; the driver object goes
  // with it, as the count shows.
  ASSERT_EQ(Free(&H), 0);
  EXPECT_EQ(H, nullptr);
  EXPECT_EQ(Asio(0)->Objects, 0);
}

TEST_F(Pirrow, ConvertsEveryType) {
  FBridge = LoadLibrary("Pirrow.drv");
  auto Convert = Proc<void (*)(int32_t, void*, void*, const int16_t*, int32_t)>(FBridge, "ASIOConvert");
  // The samples are interleaved left, right, so left gets -2 and 32767, right gets 0x1234 and
  // -32768. Together they cover a sign, two distinct bytes and both ends of the range.
  const int16_t Source[4] = {-2, 0x1234, 32767, -32768};  // two frames
  struct Case {
    int32_t Type;
    // The length of the vector also fixes the sample width: 4, 6 or 8 bytes for two frames. Types
    // 24 to 27 shift the sample left by 0, 2, 4 and 8 bits in a little-endian 32-bit word: for
    // type 25, 0x1234 becomes 0x48D0, stored as D0 48 00 00.
    std::vector<uint8_t> Left;  // both frames
    std::vector<uint8_t> Right;
  } Cases[] = {
      {0, {0xFF, 0xFE, 0x7F, 0xFF}, {0x12, 0x34, 0x80, 0x00}},
      {1, {0xFF, 0xFE, 0, 0x7F, 0xFF, 0}, {0x12, 0x34, 0, 0x80, 0x00, 0}},
      {2, {0xFF, 0xFE, 0, 0, 0x7F, 0xFF, 0, 0}, {0x12, 0x34, 0, 0, 0x80, 0, 0, 0}},
      {8, {0, 0, 0xFF, 0xFE, 0, 0, 0x7F, 0xFF}, {0, 0, 0x12, 0x34, 0, 0, 0x80, 0}},
      {11, {0, 0xFF, 0xFE, 0, 0, 0x7F, 0xFF, 0}, {0, 0x12, 0x34, 0, 0, 0x80, 0, 0}},
      {16, {0xFE, 0xFF, 0xFF, 0x7F}, {0x34, 0x12, 0x00, 0x80}},
      {17, {0, 0xFE, 0xFF, 0, 0xFF, 0x7F}, {0, 0x34, 0x12, 0, 0, 0x80}},
      {18, {0, 0, 0xFE, 0xFF, 0, 0, 0xFF, 0x7F}, {0, 0, 0x34, 0x12, 0, 0, 0, 0x80}},
      {24, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0}, {0x34, 0x12, 0, 0, 0, 0x80, 0xFF, 0xFF}},
      {25, {0xF8, 0xFF, 0xFF, 0xFF, 0xFC, 0xFF, 0x01, 0}, {0xD0, 0x48, 0, 0, 0, 0, 0xFE, 0xFF}},
      {26, {0xE0, 0xFF, 0xFF, 0xFF, 0xF0, 0xFF, 0x07, 0}, {0x40, 0x23, 0x01, 0, 0, 0, 0xF8, 0xFF}},
      {27, {0, 0xFE, 0xFF, 0xFF, 0, 0xFF, 0x7F, 0}, {0, 0x34, 0x12, 0, 0, 0, 0x80, 0xFF}},
      {19, {}, {}},  // float: nothing written
  };
  for (const auto& C : Cases) {
    uint8_t L[16], R[16];
    // The filler marks untouched bytes. The longest result is 8 bytes, so the 16 leave room to
    // look just behind it. For type 19 the expected vectors are empty and match trivially; the
    // filler at L[0] is then the real check.
    std::memset(L, 0xAA, sizeof(L));
    std::memset(R, 0xAA, sizeof(R));
    Convert(C.Type, L, R, Source, 2);
    EXPECT_EQ(std::vector<uint8_t>(L, L + C.Left.size()), C.Left) << "type " << C.Type;
    EXPECT_EQ(std::vector<uint8_t>(R, R + C.Right.size()), C.Right) << "type " << C.Type;
    EXPECT_EQ(L[C.Left.size()], 0xAA) << "type " << C.Type << " wrote past its samples";
  }
}

}  // namespace
