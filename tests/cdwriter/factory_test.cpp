// The device factory through the scan: which class each unit gets from its INQUIRY
// type and product id, the adapter's identification, the drive letter, every recorder
// model's first key, and INQUIRY answers that a broken drive or bridge could give.
#include <typeinfo>

#include "BrannockTestSupport.h"
#include "ModelTestSupport.h"

namespace {

using namespace modeltest;

class FactoryTest : public TModelTest {
 protected:
  // A scripted drive that answers INQUIRY from its settings.
  void Unit(const std::string& Name, int Type, const std::string& Product, const std::string& Adapter, int Target,
            int Lun = 0) {
    AddScripted(Name, {{"Product", Product},
                       {"AdapterId", Adapter},
                       {"Target", std::to_string(Target)},
                       {"Lun", std::to_string(Lun)}});
    cdtest::SetInteger(HKEY_CURRENT_USER, cdtest::SimKey(Name), "PeripheralType", DWORD(Type));
    FNames.push_back(Name);
  }
  // Removes the units of the previous scan.
  void Clear() {
    ASPIShutdown();
    for (const std::string& n : FNames) RegDeleteKey(HKEY_CURRENT_USER, cdtest::SimKey(n).c_str());
    FNames.clear();
  }
  std::vector<std::string> FNames;
};

TEST_F(FactoryTest, ClassByTypeProductAndAdapter) {
  struct TCase {
    const char* Name;
    int Type;
    const char* Product;
    int DeviceType;  // -1: no device
    uint16_t Model;
    const std::type_info* Class;
  };
  const TCase cases[] = {
      {"lower case", 5, "crw-3212a", 4, 0x0203, &typeid(TMmcRecorder)},
      {"padded", 5, "  CRW-3212A  ", 4, 0x0203, &typeid(TMmcRecorder)},
      {"prefix", 5, "CRW-3212", 5, 1, &typeid(TReaderModel)},
      {"unlisted type 4", 4, "CD-R NOBODY", 5, 1, &typeid(TReaderModel)},
      {"unlisted type 31", 31, "CD-R NOBODY", -1, 0, nullptr},
      {"listed type 31", 31, "CDW-900E", 4, 0x1000, &typeid(TVendorSetC)},
      {"direct access", 0, "ANY DISK", 0, 0, &typeid(ASPIDevice)},
      {"tape", 1, "ANY TAPE", -1, 0, nullptr},
      {"transporter", 8, "DISC TRANSPORTER", 8, 0x0501, &typeid(DiscTransporter)},
      {"other changer", 8, "OTHER", -1, 0, nullptr},
      {"reader A", 5, "CD-ROM UCR-415", 5, 0x2001, &typeid(TReaderModel)},
      {"listed without class", 5, "BCE4824IM", 4, 0x010C, &typeid(CDWriter)},
  };
  int target = 0;
  for (const TCase& c : cases) Unit(std::string("U") + c.Name, c.Type, c.Product, "aic7xxx", target++);
  Start(false, true);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ASPIDevice* d = Found(std::string("U") + c.Name);
    if (c.DeviceType < 0) {
      EXPECT_EQ(d, nullptr);
      continue;
    }
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->DeviceType(), c.DeviceType);
    EXPECT_EQ(d->ModelId(), c.Model);
    EXPECT_EQ(typeid(*d), *c.Class);
  }
  // The generic recorder has the library's own recorder values.
  auto* generic = dynamic_cast<CDWriter*>(Found("Ulisted without class"));
  ASSERT_NE(generic, nullptr);
  EXPECT_EQ(generic->WriteFlags, 0x397u);
  EXPECT_EQ(generic->WriteSpeedMask, 118u);
  EXPECT_EQ(generic->LowestWriteSpeed, 1);
  EXPECT_EQ(generic->HighestWriteSpeed, 6);
  EXPECT_EQ(generic->ReaderFlags, 11u);
  EXPECT_EQ(generic->HighestReadSpeed[0], 11);
  // The transporter is found by its type bit.
  EXPECT_EQ(ASPIFindDevice(256, 255, 0, 0, nullptr), Found("Utransporter"));
  EXPECT_EQ(ASPIFindDevice(256, 255, 0, 0, nullptr)->DriveLetter(), 0);

  // An unlisted recorder on an ATAPI adapter, in any case of the name, is the MMC reader.
  for (const char* adapter : {"ATAPI", "atapi"}) {
    Clear();
    Unit("W", 4, "CD-R NOBODY", adapter, 0);
    Start();
    ASSERT_NE(Found("W"), nullptr) << adapter;
    EXPECT_EQ(Found("W")->ModelId(), 2) << adapter;
    EXPECT_EQ(Found("W")->DeviceType(), 5) << adapter;
    EXPECT_EQ(dynamic_cast<TReaderModel*>(Found("W"))->Variant(), TReaderVariant::M);
  }
}

TEST_F(FactoryTest, EveryRecorderModelByItsFirstKey) {
  std::vector<const TModelCapability*> recorders;
  for (size_t i = 0; i < ModelCapabilityCount; ++i)
    if (ModelCapabilities[i].WriteFlags) recorders.push_back(&ModelCapabilities[i]);
  ASSERT_EQ(recorders.size(), 185u);
  TBrannock b;
  ASSERT_EQ(b.Missing, 0);
  // 128 addresses on the simulated adapter: two scans.
  for (size_t first = 0; first < recorders.size(); first += 120) {
    Clear();
    const size_t last = std::min(recorders.size(), first + 120);
    for (size_t i = first; i < last; ++i) {
      const int n = int(i - first);
      Unit("R" + std::to_string(i), 5, recorders[i]->FirstKey, "ATAPI", n % 16, n / 16);
    }
    Start(true, true);
    CDRADAPTER adapter = b.ASPIAdapter_New();
    ASSERT_EQ(b.ASPIAdapter_StartupManager(adapter, -1, -1, 0), 1);
    for (size_t i = first; i < last; ++i) {
      const TModelCapability& c = *recorders[i];
      SCOPED_TRACE(testing::Message() << std::hex << c.ModelId << " " << c.FirstKey);
      auto* w = dynamic_cast<CDWriter*>(Found("R" + std::to_string(i)));
      ASSERT_NE(w, nullptr);
      EXPECT_EQ(w->ModelId(), c.ModelId);
      EXPECT_EQ(w->DeviceType(), 4);
      EXPECT_EQ(typeid(*w), ClassOf(c.Class));
      EXPECT_EQ(w->ReaderFlags, c.ReaderFlags);
      EXPECT_EQ(w->RawReadBlockLength, c.RawReadBlockLength);
      EXPECT_EQ(w->HighestReadSpeed[0], c.HighestReadSpeed);
      // Through the exports, as the program reads them.
      CDRDEVICE dev = b.ASPIAdapter_FindDeviceObject3(adapter, 16, w->Adapter(), w->Target(), w->Lun());
      ASSERT_NE(dev, nullptr);
      EXPECT_EQ(uint32_t(b.CDWriter_GetWriteFlags(dev)), c.WriteFlags);
      EXPECT_EQ(uint32_t(b.CDWriter_GetWriteSpeedMask(dev)), c.WriteSpeedMask);
      EXPECT_EQ(b.CDWriter_GetMinWriteSpeed(dev), c.LowestWriteSpeed);
      EXPECT_EQ(b.CDWriter_GetMaxWriteSpeed(dev), c.HighestWriteSpeed);
    }
    b.ASPIAdapter_ShutdownManager(adapter);
    b.ASPIAdapter_Delete(adapter);
  }
}

TEST_F(FactoryTest, HostileInquiryAnswers) {
  // Every peripheral type the factory does not take gives no device.
  std::vector<int> others;
  for (int t = 1; t <= 30; ++t)
    if (t != 4 && t != 5 && t != 8) others.push_back(t);
  for (size_t i = 0; i < others.size(); ++i)
    Unit("T" + std::to_string(i), others[i], "CRW-3212A", "aic7xxx", int(i % 16), int(i / 16));
  Start(true, true);
  for (size_t i = 0; i < others.size(); ++i) EXPECT_EQ(Found("T" + std::to_string(i)), nullptr) << others[i];

  // INQUIRY answers scripted byte by byte: the inquiry header, then vendor, product and
  // revision fields as a drive might fill them.
  Clear();
  struct TCase {
    const char* Name;
    std::string Answer;  // hexadecimal bytes
    uint16_t Model;
    const char* Product;
  };
  // A field of INQUIRY, blank-padded to its width.
  auto Field = [](std::string Text, size_t Width = 16) {
    Text.resize(std::max(Text.size(), Width), ' ');
    std::string hex;
    char b[4];
    for (unsigned char c : Text) {
      std::snprintf(b, sizeof(b), " %02X", c);
      hex += b;
    }
    return hex;
  };
  const std::string head = "05 80 00 32 1F 00 00 00" + Field("VENDOR", 8);
  const TCase cases[] = {
      {"short", "05 80 00 32 1F 00 00 00 56 45", 1, ""},
      {"sixteen characters", head + Field("CDRW/DVD SBW-161") + Field("1.00", 4), 0x0101, "CDRW/DVD SBW-161"},
      {"blanks", head + Field(std::string(16, ' ')) + Field("1.00", 4), 1, ""},
      {"control bytes", head + Field("\x01\x02 CRW-3212A \x1F\x7F ") + Field("1.00", 4), 1, "CRW-3212A \x1F\x7F"},
      {"above 127", head + Field("CRW-3212A\xC1") + Field("1.00", 4), 1, "CRW-3212A\xC1"},
  };
  int target = 0;
  for (const TCase& c : cases) Unit(c.Name, 5, "UNUSED", "aic7xxx", target++);
  aspi::ReenumerateCDDrives();
  for (const TCase& c : cases) Script(c.Name, "cdb=12 00 00 00 24 00; in=" + c.Answer + "\n");
  ASSERT_EQ(ASPIInit(nullptr, TransferLimit, false, true, false), 1);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ASPIDevice* d = Found(c.Name);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->ModelId(), c.Model);
    EXPECT_STREQ(d->ProductId(), c.Product);
    ExpectScriptDone(c.Name);
  }
  // Letters are folded only from a to z: a byte above 127 compares as itself.
  const DriveModelRow table[] = {{"CRW-\xC1", 7}, {"", 0}};
  EXPECT_NE(FindDriveModel("crw-\xC1", table), nullptr);
  EXPECT_EQ(FindDriveModel("CRW-\xE1", table), nullptr);
}

TEST_F(FactoryTest, DriveLetterOfTheGetDeviceTypeAnswer) {
  struct {
    const char* Name;
    int Byte;  // -1: the drive's own letter
    uint8_t Letter;
  } cases[] = {{"lower", 'c', 0}, {"at", '@', 0}, {"zero", 0, 0}, {"upper", 'E', 'E'}, {"own", -1, 'F'}};
  int target = 0;
  for (auto& c : cases) {
    Unit(c.Name, 5, "CD-ROM UCR-415", "aic7xxx", target++);
    if (c.Byte >= 0)
      cdtest::SetInteger(HKEY_CURRENT_USER, cdtest::SimKey(c.Name), "LetterByte", DWORD(c.Byte));
    else
      cdtest::SetString(HKEY_CURRENT_USER, cdtest::SimKey(c.Name), "Letter", "F");
  }
  Start();
  for (auto& c : cases) {
    ASSERT_NE(Found(c.Name), nullptr) << c.Name;
    EXPECT_EQ(Found(c.Name)->DriveLetter(), c.Letter) << c.Name;
  }
}

}  // namespace
