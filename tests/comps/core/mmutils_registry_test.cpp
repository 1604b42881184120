/*
 * Drives the variant and binary registry functions by writing values and reading them back through
 * the same key path. The fixture points MM_REGISTRY_DIR at a fresh folder before each test and
 * removes it afterwards, so a test sees just what it wrote itself. Reads of variants take a
 * default that decides the type of the result and is returned when nothing usable is stored.
 * Binary reads report a byte count instead, with 0 for nothing read.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/MMUtils.h"

namespace {

// Every test gets a registry of its own in a temporary folder.
class MMUtilsRegistry : public testing::Test {
 protected:
  void SetUp() override {
    // The name is built from the run's seed and the test's name, so two runs with the same seed
    // share it. That is why SetUp clears the folder first: values left by an aborted run would
    // otherwise be read as if this test had written them.
    Folder = std::filesystem::temp_directory_path() /
             ("mmutils-reg-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(Folder);
    std::filesystem::create_directories(Folder);
    // The final 1 replaces a value already in the environment. The variable is process-wide, so
    // TearDown has to unset it again.
    setenv("MM_REGISTRY_DIR", Folder.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("MM_REGISTRY_DIR");
    std::filesystem::remove_all(Folder);
  }
  std::filesystem::path Folder;
  const std::string Key = "Software\\Test\\MMUtils";
};

TEST_F(MMUtilsRegistry, VariantsRoundTripInTheirOwnType) {
  const std::vector<std::pair<Variant, Variant>> Cases = {
      // value written, default of the same type
      {Variant(int16_t(-1234)), Variant(int16_t(0))},
      {Variant(int32_t(-2000000000)), Variant(int32_t(0))},
      {Variant(uint8_t(200)), Variant(uint8_t(0))},
      {Variant(1.5f), Variant(0.0f)},
      {Variant(-2.0), Variant(0.0)},
      {Variant(Currency::FromScaled(123456789)), Variant(Currency())},
      {VarFromDateTime(45000.25), VarFromDateTime(0)},
      {Variant::FromOleStr("Grüße"), Variant::FromOleStr("")},
      {Variant(std::string("Wave Files(*.wav)|*.wav")), Variant(std::string())},
      {Variant(true), Variant(false)},
  };
  // A value name per case, Value0 upwards, keeps one case from reading what an earlier one stored.
  int Index = 0;
  for (const auto& [Value, Default] : Cases) {
    const std::string Name = "Value" + std::to_string(Index++);
    SCOPED_TRACE(Name);
    RegWriteVariant(HKEY_CURRENT_USER, Key, Name, Value);
    const Variant Read = RegReadVariant(HKEY_CURRENT_USER, Key, Name, Default);
    // Equal texts alone would not prove the type: a byte 200 and an integer 200 print alike.
    EXPECT_EQ(VarType(Read), VarType(Value));
    EXPECT_EQ(Read.AsString(), Value.AsString());
  }
}

TEST_F(MMUtilsRegistry, ReadsFallBackToTheDefaultAndNeverRaise) {
  RegWriteVariant(HKEY_CURRENT_USER, Key, "Text", Variant("abc"));
  RegWriteVariant(HKEY_CURRENT_USER, Key, "Big", Variant(int32_t(1000)));
  RegWriteVariant(HKEY_CURRENT_USER, Key, "Nothing", Null());

  // No stored value equals -7, so getting it back can only mean that the default was used.
  const Variant Default(int32_t(-7));
  EXPECT_EQ(RegReadVariant(HKEY_CURRENT_USER, Key + "\\Missing", "Text", Default).AsInteger(), -7);
  EXPECT_EQ(RegReadVariant(HKEY_CURRENT_USER, Key, "Missing", Default).AsInteger(), -7);
  EXPECT_EQ(RegReadVariant(HKEY_CURRENT_USER, Key, "Text", Default).AsInteger(), -7);      // a string is no integer
  EXPECT_EQ(RegReadVariant(HKEY_CURRENT_USER, Key, "Big", Variant(1.0)).AsDouble(), 1.0);  // nor a float
  // 1000 does not fit a byte: the conversion fails and the default stays.
  const Variant ByteRead = RegReadVariant(HKEY_CURRENT_USER, Key, "Big", Variant(uint8_t(3)));
  // The failed conversion leaves the default's type as well as its value: a byte holding 3, not
  // the stored integer.
  EXPECT_EQ(VarType(ByteRead), varByte);
  EXPECT_EQ(ByteRead.AsInteger(), 3);
  // Null wrote nothing.
  EXPECT_EQ(RegReadVariant(HKEY_CURRENT_USER, Key, "Nothing", Variant("none")).AsString(), "none");
  // Null as a default is kept.
  EXPECT_TRUE(VarIsNull(RegReadVariant(HKEY_CURRENT_USER, Key, "Text", Null())));
}

TEST_F(MMUtilsRegistry, UnknownRootsMeanTheCurrentUser) {
  const HKEY NotARoot = reinterpret_cast<HKEY>(uintptr_t(0x1234));
  RegWriteVariant(NotARoot, Key, "Where", Variant(int32_t(5)));
  EXPECT_EQ(RegReadVariant(HKEY_CURRENT_USER, Key, "Where", Variant(int32_t(0))).AsInteger(), 5);
  // The write through the unknown root did not reach the local machine, which still yields the
  // default 0.
  EXPECT_EQ(RegReadVariant(HKEY_LOCAL_MACHINE, Key, "Where", Variant(int32_t(0))).AsInteger(), 0);
  RegWriteVariant(HKEY_LOCAL_MACHINE, Key, "Where", Variant(int32_t(6)));
  EXPECT_EQ(RegReadVariant(HKEY_LOCAL_MACHINE, Key, "Where", Variant(int32_t(0))).AsInteger(), 6);
}

TEST_F(MMUtilsRegistry, BinaryValues) {
  const uint8_t Data[5] = {1, 0, 255, 7, 9};
  RegWriteBinary(HKEY_CURRENT_USER, Key, "Blob", sizeof Data, Data);
  RegWriteBinary(HKEY_CURRENT_USER, Key, "Empty", 0, Data);

  // Size 0 with a null buffer asks for the length, so a caller can allocate before reading.
  EXPECT_EQ(RegReadBinary(HKEY_CURRENT_USER, Key, "Blob", 0, nullptr), 5);
  uint8_t Buffer[8] = {};
  EXPECT_EQ(RegReadBinary(HKEY_CURRENT_USER, Key, "Blob", sizeof Buffer, Buffer), 5);
  EXPECT_EQ(std::vector<uint8_t>(Buffer, Buffer + 5), std::vector<uint8_t>(Data, Data + 5));
  // An empty value and a missing one both give 0; the count cannot tell them apart.
  EXPECT_EQ(RegReadBinary(HKEY_CURRENT_USER, Key, "Empty", 0, nullptr), 0);
  EXPECT_EQ(RegReadBinary(HKEY_CURRENT_USER, Key, "Missing", sizeof Buffer, Buffer), 0);
  EXPECT_EQ(RegReadBinary(HKEY_CURRENT_USER, Key + "\\Missing", "Blob", sizeof Buffer, Buffer), 0);
  // A buffer too small for the value reads nothing.
  EXPECT_EQ(RegReadBinary(HKEY_CURRENT_USER, Key, "Blob", 2, Buffer), 0);
}

}  // namespace
