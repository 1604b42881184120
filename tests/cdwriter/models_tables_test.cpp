// The drive-model tables and the model classes as generated from their text files:
// row and id counts, the keys that stand twice in the stored tables, the first keys,
// and a transcription check of the model values.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "models/DeviceFactory.h"

namespace {

// Returns an upper-case copy, so that keys which differ only in letter case compare equal. The
// cast to unsigned char is needed because toupper is undefined for negative values, which a plain
// char above 127 can be.
std::string Folded(const char* Key) {
  std::string s(Key);
  for (char& c : s) c = char(std::toupper((unsigned char)c));
  return s;
}

// Counts up to the row whose key is empty. That row ends the table and is not counted; no length
// is stored, so a table without it would be read past its end.
size_t Rows(const DriveModelRow* Table) {
  size_t n = 0;
  while (Table[n].Key[0]) ++n;
  return n;
}

// An id without rows gets no entry. The size of the map is therefore the number of distinct ids,
// and looking up an unlisted id with at() throws, which fails the calling test.
std::map<uint16_t, size_t> RowsPerModel(const DriveModelRow* Table) {
  std::map<uint16_t, size_t> counts;
  for (const DriveModelRow* r = Table; r->Key[0]; ++r) ++counts[r->ModelId];
  return counts;
}

// Pins the sizes of the three generated tables. A key or model added to the list changes the row
// or id counts here, and the sums in the tests below with them.
TEST(DriveModelTables, RowsIdsAndKeys) {
  EXPECT_EQ(Rows(RecorderModelTable), 1512u);
  EXPECT_EQ(Rows(ReaderModelTable), 96u);
  ASSERT_EQ(Rows(TransporterModelTable), 1u);
  EXPECT_STREQ(TransporterModelTable[0].Key, "DISC TRANSPORTER");
  EXPECT_EQ(TransporterModelTable[0].ModelId, 0x0501);
  EXPECT_EQ(RowsPerModel(RecorderModelTable).size(), 186u);
  EXPECT_EQ(RowsPerModel(ReaderModelTable).size(), 44u);
  // No key twice, within a table or across them, letter case aside.
  std::set<std::string> keys;
  for (const DriveModelRow* table : {RecorderModelTable, ReaderModelTable, TransporterModelTable})
    for (const DriveModelRow* r = table; r->Key[0]; ++r) {
      // One set serves all three tables, and insert reports false in second when the folded key is
      // already in it.
      EXPECT_TRUE(keys.insert(Folded(r->Key)).second) << r->Key;
      EXPECT_LE(std::strlen(r->Key), 16u) << r->Key;
      // strlen stops at the first zero and cannot see this byte. A key of 16 characters fills
      // indexes 0 to 15 and ends at 16, so index 17 must still be zero behind the longest key.
      EXPECT_EQ(r->Key[17], 0) << r->Key;
    }
  // The keys that stand twice in the stored tables select their first ids.
  struct {
    const char* Key;
    uint16_t Model;
  } firsts[] = {{"CD-R/RW 32X10", 0x0806}, {"CDRW8432", 0x0C04},    {"CRW620", 0x0E02},
                {"CDRW-12432S", 0x0C05},   {"R/RW 24X10A", 0x0A0E}, {"R/RW 24X12A", 0x0A0E}};
  // A lookup has to give the id noted here, for example 0E02 for CRW620. The null check must end
  // the test, since the row is dereferenced right after it.
  for (auto& f : firsts) {
    const DriveModelRow* row = FindDriveModel(f.Key, RecorderModelTable);
    ASSERT_NE(row, nullptr) << f.Key;
    EXPECT_EQ(row->ModelId, f.Model) << f.Key;
  }
}

// The list is read from the source tree at run time while the tables are compiled in, so a change
// made to only one of them shows as a differing count.
TEST(DriveModelTables, KeyCountsOfTheListFile) {
  // Every group line "table id (n)" of the list file announces the rows of its model.
  std::ifstream in(std::string(MM_CDWRITER_SOURCE) + "/models/DriveModelList.txt");
  ASSERT_TRUE(in.good());
  const std::map<std::string, std::map<uint16_t, size_t>> rows = {{"recorder", RowsPerModel(RecorderModelTable)},
                                                                  {"reader", RowsPerModel(ReaderModelTable)},
                                                                  {"transporter", RowsPerModel(TransporterModelTable)}};
  // The whole line has to match: a table name, four upper-case hex digits and a decimal count in
  // parentheses. A line "reader 2003 (2)" would give "reader", 0x2003 and 2.
  const std::regex group(R"((\w+) ([0-9A-F]{4}) \((\d+)\))");
  std::string line;
  size_t groups = 0;
  while (std::getline(in, line)) {
    std::smatch m;
    // Lines of other forms are passed over without a message, including a group line with a
    // lower-case id. The group count after the loop is what exposes such a loss.
    if (!std::regex_match(line, m, group)) continue;
    ++groups;
    const uint16_t id = uint16_t(std::stoul(m[2], nullptr, 16));
    EXPECT_EQ(rows.at(m[1]).at(id), std::stoul(m[3])) << line;
  }
  // The loop checks just the groups it meets, so a group absent from the file is noticed only
  // here: 186 recorder, 44 reader and 1 transporter ids make 231.
  EXPECT_EQ(groups, 186u + 44u + 1u);
}

// Holds the class tables against the key tables in three ways: the number of keys per model, the
// first key of each model, and the sums per family, which is the high byte of the id.
TEST(DriveModelTables, ClassTablesAgainstTheList) {
  const std::map<uint16_t, size_t> recorders = RowsPerModel(RecorderModelTable);
  const std::map<uint16_t, size_t> readers = RowsPerModel(ReaderModelTable);
  // The class tables count the second rows of the keys that stand twice; the list gives
  // each key once.
  const std::map<uint16_t, size_t> shadows = {{0x0A0F, 1}, {0x0B01, 1}, {0x0E01, 1}, {0x0E05, 1},
                                              {0x0E0B, 1}, {0x0E0C, 1}, {0x0E0E, 1}, {0x0F03, 1},
                                              {0x0F0A, 1}, {0x0F09, 2}, {0x130D, 2}};
  std::map<uint8_t, size_t> perFamily;
  size_t classes = 0;
  for (size_t i = 0; i < ModelCapabilityCount; ++i) {
    const TModelCapability& c = ModelCapabilities[i];
    if (c.ModelId < 0x0100) continue;  // the generic readers have no keys
    ++classes;
    const bool reader = c.ModelId >= 0x2000;
    // A class whose id has no rows throws here. Passing this line also guarantees that the search
    // for the model's first row below ends before the end of the table.
    const size_t listed = (reader ? readers : recorders).at(c.ModelId);
    const size_t shadow = shadows.count(c.ModelId) ? shadows.at(c.ModelId) : 0;
    EXPECT_EQ(c.KeyCount, listed + shadow) << std::hex << c.ModelId;
    // The first key of the class table is the first row of the model (0A0A's is written
    // "CD-R/RW 10x4X32" there).
    const DriveModelRow* first = reader ? ReaderModelTable : RecorderModelTable;
    while (first->ModelId != c.ModelId) ++first;
    // Both sides are folded because the spellings may differ in case. The order of rows matters:
    // moving another key of the same model to the front breaks this.
    EXPECT_EQ(Folded(first->Key), Folded(c.FirstKey)) << std::hex << c.ModelId;
    if (!reader) perFamily[uint8_t(c.ModelId >> 8)] += c.KeyCount;
  }
  EXPECT_EQ(classes, 185u + 44u);  // every listed id has a class but 010C
  // The rows per family of the factory's family table: the ten 010C rows and the
  // transporter's row (family 0x05) with them, 1525 recorder rows in all.
  perFamily[0x01] += recorders.at(0x010C);
  perFamily[0x05] += 1;
  const std::map<uint8_t, size_t> familyRows = {{0x01, 86}, {0x02, 9},  {0x03, 1},  {0x04, 37},  {0x05, 2},
                                                {0x06, 57}, {0x07, 20}, {0x08, 55}, {0x09, 22},  {0x0A, 213},
                                                {0x0B, 25}, {0x0C, 44}, {0x0D, 11}, {0x0E, 292}, {0x0F, 442},
                                                {0x10, 82}, {0x11, 54}, {0x12, 7},  {0x13, 67}};
  // Whole maps are compared, so a family too many or too few fails as well as a wrong sum.
  EXPECT_EQ(perFamily, familyRows);
  size_t total = 0;
  for (auto& [family, n] : perFamily) total += n;
  // The families add up to 1526, less the transporter's row. The same 1525 comes from the 1512
  // rows of the recorder table plus the 13 second rows in shadows.
  EXPECT_EQ(total - 1, 1525u);
  // An id can have rows in the recorder table and still no class, so code going from a key to its
  // class must expect null here.
  EXPECT_EQ(FindModelCapability(0x010C), nullptr);
}

TEST(DriveModelTables, TranscriptionOfTheModelValues) {
  // The write flags the model Parts decompose, and into what.
  // clang-format off
  const std::map<uint32_t, std::set<uint32_t>> decompositions = {
      {919, {1, 2, 4, 16, 128, 256, 512}}, {983, {1, 2, 4, 16, 64, 128, 256, 512}}, {535, {1, 2, 4, 16, 512}},
      {727, {1, 2, 4, 16, 64, 128, 512}},  {663, {1, 2, 4, 16, 128, 512}},          {523, {1, 2, 8, 512}},
      {651, {1, 2, 8, 128, 512}},          {599, {1, 2, 4, 16, 64, 512}},           {771, {1, 2, 256, 512}},
      {151, {1, 2, 4, 16, 128}},           {471, {1, 2, 4, 16, 64, 128, 256}},      {407, {1, 2, 4, 16, 128, 256}},
      {791, {1, 2, 4, 16, 256, 512}},      {531, {1, 2, 16, 512}},                  {787, {1, 2, 16, 256, 512}},
      {3, {1, 2}},                         {66, {2, 64}},                           {27, {1, 2, 8, 16}},
      {17, {1, 16}},                       {11, {1, 2, 8}},                         {1, {1}},
      {19, {1, 2, 16}},                    {67, {1, 2, 64}},                        {99, {1, 2, 32, 64}}};
  // clang-format on
  std::set<uint16_t> indexesDiffer;
  for (size_t i = 0; i < ModelCapabilityCount; ++i) {
    const TModelCapability& c = ModelCapabilities[i];
    // Readers carry no write flags. Skipping them also keeps their empty speed masks away from the
    // bit scans below, which are undefined for zero.
    if (c.ModelId >= 0x2000 || c.ModelId < 0x0100) {
      EXPECT_EQ(c.WriteFlags, 0u) << std::hex << c.ModelId;
      continue;
    }
    auto d = decompositions.find(c.WriteFlags);
    // A model with a new combination of flags needs its own entry in the map above. The test stops
    // at an unknown one because the entry is dereferenced next.
    ASSERT_NE(d, decompositions.end()) << std::hex << c.ModelId << " " << std::dec << c.WriteFlags;
    // The entry was found by its total, so this sum proves the decomposition itself: 523 is 1 + 2
    // + 8 + 512.
    uint32_t sum = 0;
    for (uint32_t bit : d->second) sum += bit;
    EXPECT_EQ(sum, c.WriteFlags);
    // Bit n of the mask stands for speed index n. Mask 0x176 has bits 1, 2, 4, 5, 6 and 8 set,
    // which gives 1 as the lowest and 8 as the highest.
    const int lowest = __builtin_ctz(c.WriteSpeedMask), highest = 31 - __builtin_clz(c.WriteSpeedMask);
    // Differing ids are collected instead of failing at once, so that the exact set of exceptions
    // can be compared after the loop.
    if (lowest != c.LowestWriteSpeed || highest != c.HighestWriteSpeed) indexesDiffer.insert(c.ModelId);
  }
  // Two models' indexes differ from their masks; the values are kept as given.
  EXPECT_EQ(indexesDiffer, (std::set<uint16_t>{0x0D02, 0x1201}));

  // Rows typed by hand from the class tables, across the families.
  struct TRow {
    // The rows below fill these fields by position, so a field added or moved here must be added
    // or moved in each row too.
    uint16_t Id;
    TModelClass Class;
    uint32_t Flags, Mask;
    uint8_t Low, High;
    uint32_t ReaderFlags;
    uint16_t Raw;
    uint8_t Read;
    TReaderVariant Variant;
    TQFix Q;
    // The firmware revision from which the Q fix applies, or null where the model names none. With
    // "1.04", a drive of revision 1.03 is left unconverted.
    const char* From;
    TFlushKind Flush;
    TUnderrunKind Underrun;
    TWriteKind Write;
  };
  using C = TModelClass;
  using V = TReaderVariant;
  // clang-format off
  const TRow rows[] = {
      {0x0001, C::Reader, 0, 0, 0, 0, 3, 2352, 8, V::A, TQFix::None, nullptr, TFlushKind::Base, TUnderrunKind::Base, TWriteKind::Base},
      {0x2008, C::Reader, 0, 0, 0, 0, 17, 2340, 1, V::D, TQFix::None, nullptr, TFlushKind::Base, TUnderrunKind::Base, TWriteKind::Base},
      {0x201E, C::Reader, 0, 0, 0, 0, 11, 2352, 8, V::B, TQFix::Always, nullptr, TFlushKind::Base, TUnderrunKind::Base, TWriteKind::Base},
      {0x202E, C::GenericReader2, 0, 0, 0, 0, 3, 2352, 12, V::M, TQFix::None, nullptr, TFlushKind::Base, TUnderrunKind::Base, TWriteKind::Base},
      {0x0101, C::Mmc, 919, 0x176, 1, 8, 11, 2352, 11, V::M, TQFix::Always, nullptr, TFlushKind::Base, TUnderrunKind::Base, TWriteKind::Base},
      {0x0603, C::Mmc, 727, 0x16, 1, 4, 15, 2352, 12, V::M, TQFix::None, nullptr, TFlushKind::Wait, TUnderrunKind::Base, TWriteKind::Base},
      {0x0C00, C::Mmc, 599, 0x7, 0, 2, 7, 2352, 6, V::M, TQFix::Always, "1.04", TFlushKind::Bare, TUnderrunKind::Base, TWriteKind::Base},
      {0x0E01, C::Mmc, 523, 0x3, 0, 1, 1, 2352, 3, V::A, TQFix::None, nullptr, TFlushKind::Base, TUnderrunKind::Base, TWriteKind::VendorDao},
      {0x0E0E, C::Mmc, 919, 0x1BD54, 2, 16, 11, 2352, 16, V::M, TQFix::Always, nullptr, TFlushKind::Plain, TUnderrunKind::Page30, TWriteKind::Base},
      {0x100E, C::Mmc, 471, 0x574, 2, 10, 11, 2352, 11, V::M, TQFix::None, nullptr, TFlushKind::Wait, TUnderrunKind::Base, TWriteKind::VendorE1},
      {0x0E11, C::Dvd, 407, 0x176, 1, 8, 11, 2352, 11, V::M, TQFix::Always, nullptr, TFlushKind::Plain, TUnderrunKind::Page30, TWriteKind::Base},
      {0x0B01, C::Dvd, 531, 0x14, 2, 4, 15, 2352, 11, V::M, TQFix::None, nullptr, TFlushKind::Base, TUnderrunKind::Base, TWriteKind::Base},
      {0x1000, C::VendorSetC, 66, 0x3, 0, 1, 65, 2352, 1, V::M, TQFix::None, nullptr, TFlushKind::Base, TUnderrunKind::Base, TWriteKind::Base},
      {0x0500, C::VendorSetA, 27, 0xF, 0, 3, 1, 2340, 3, V::M, TQFix::None, nullptr, TFlushKind::Base, TUnderrunKind::Base, TWriteKind::Base},
      {0x1101, C::VendorSetB, 19, 0x7, 0, 2, 3, 2352, 6, V::M, TQFix::Layout, "1.0F", TFlushKind::Base, TUnderrunKind::Base, TWriteKind::Base},
      {0x0700, C::Model0700, 99, 0x3, 0, 1, 1, 2352, 2, V::M, TQFix::None, nullptr, TFlushKind::Base, TUnderrunKind::Base, TWriteKind::Base},
      {0x1301, C::Model1300, 67, 0x3, 0, 1, 3, 2352, 2, V::M, TQFix::None, nullptr, TFlushKind::Base, TUnderrunKind::Base, TWriteKind::Base},
  };
  // clang-format on
  for (const TRow& r : rows) {
    const TModelCapability* c = FindModelCapability(r.Id);
    ASSERT_NE(c, nullptr) << std::hex << r.Id;
    // Names the model in the message of each comparison that follows, as these print only the two
    // values.
    SCOPED_TRACE(testing::Message() << std::hex << r.Id);
    EXPECT_EQ(c->Class, r.Class);
    EXPECT_EQ(c->WriteFlags, r.Flags);
    EXPECT_EQ(c->WriteSpeedMask, r.Mask);
    EXPECT_EQ(c->LowestWriteSpeed, r.Low);
    EXPECT_EQ(c->HighestWriteSpeed, r.High);
    EXPECT_EQ(c->ReaderFlags, r.ReaderFlags);
    EXPECT_EQ(c->RawReadBlockLength, r.Raw);
    EXPECT_EQ(c->HighestReadSpeed, r.Read);
    EXPECT_EQ(c->Variant, r.Variant);
    EXPECT_EQ(c->QFix, r.Q);
    // A std::string must not be built from a null pointer, so null becomes an empty string on both
    // sides first.
    EXPECT_EQ(std::string(c->QFixFrom ? c->QFixFrom : ""), std::string(r.From ? r.From : ""));
    EXPECT_EQ(c->Flush, r.Flush);
    EXPECT_EQ(c->Underrun, r.Underrun);
    EXPECT_EQ(c->Write, r.Write);
  }
  // Command set A's switches of two models.
  const TModelCapability* a0500 = FindModelCapability(0x0500);
  EXPECT_TRUE(a0500->VendorTray && a0500->FirstSessionCount && !a0500->CddaAudio);
  EXPECT_EQ(a0500->Speed, TSpeedKind::Table);
  EXPECT_EQ(a0500->RawFix, TRawFixKind::Descramble);
  EXPECT_EQ(a0500->Dao, TDaoKind::Tracks);
  const TModelCapability* a0E00 = FindModelCapability(0x0E00);
  // The tray, session count and audio switches are the opposite of those of 0500, so a switch
  // stuck at one value fails for one of the two models.
  EXPECT_TRUE(!a0E00->VendorTray && !a0E00->FirstSessionCount && a0E00->CddaAudio && a0E00->ReadParamsDataOnly);
  EXPECT_EQ(a0E00->Speed, TSpeedKind::Page31);
  EXPECT_EQ(a0E00->RawFix, TRawFixKind::SwapAudio);
  EXPECT_EQ(a0E00->Dao, TDaoKind::Toc);
  // Two neighbouring ids with opposite values: a table shifted by one row would not pass both.
  EXPECT_TRUE(FindModelCapability(0x0403)->EraseBlank);
  EXPECT_FALSE(FindModelCapability(0x0402)->EraseBlank);
}

}  // namespace
