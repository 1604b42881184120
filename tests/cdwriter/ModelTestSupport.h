#pragma once
// Shared by the drive-model tests: devices of a model's class at a drive's address, as
// the factory builds them, and the golden scripts of tests/data/cdwriter/models.
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>

#include "RecordingTestSupport.h"
#include "TestData.h"
#include "models/DeviceFactory.h"
#include "models/DvdRecorders.h"
#include "models/MmcRecorders.h"
#include "models/Model0700.h"
#include "models/Model1300.h"
#include "models/ReaderModels.h"
#include "models/VendorSetA.h"
#include "models/VendorSetB.h"
#include "models/VendorSetC.h"

namespace modeltest {

// A file of tests/data.
inline std::string DataPath(const std::string& Relative) { return TestDataFolder() + "/" + Relative; }

// The sections of a golden file: "## name" opens one; lines starting with "#" are the
// notes of its derivation.
inline std::map<std::string, std::string> GoldenSections(const std::string& File) {
  std::map<std::string, std::string> sections;
  std::istringstream in(ReadWholeFile(DataPath("cdwriter/models/" + File)));
  std::string line, current;
  while (std::getline(in, line)) {
    if (line.rfind("## ", 0) == 0) {
      current = line.substr(3);
      sections[current];
    } else if (!current.empty() && !line.empty() && line[0] != '#') {
      sections[current] += line + "\n";
    }
  }
  return sections;
}

// A scripted drive's line that answers READ DISC INFORMATION.
inline const std::string DiscInfoScript = "cdb=51 00 00 00 00 00 00 00 2A 00; in=00 20 0E 01 01 01 01 00\n";

// A golden section as bytes in the scripted drive's notation, "01 02 ...".
inline std::string GoldenHex(const std::string& Section) {
  std::istringstream in(Section);
  std::string word, out;
  while (in >> word) out += (out.empty() ? "" : " ") + word;
  return out;
}

// The reference layouts of the golden images: two audio tracks with a catalog and ISRCs
// ("audio"), and an audio track followed by a mode-1 track with a two-part pregap
// ("mixed"; Pregap 225 or, for the refused case, 224).
inline std::unique_ptr<layouttest::TLayout> ReferenceAudio() {
  std::vector<layouttest::TTrackSpec> tracks(2);
  for (auto& t : tracks) {
    t.Read = recordingtest::ClientRead;
    t.Length = 300;
  }
  tracks[0].Isrc = "USABC2400001";
  tracks[1].Isrc = "USABC2400002";
  tracks[1].Pregap = 150;
  return layouttest::Compile(tracks, "0731452345678");
}

inline std::unique_ptr<layouttest::TLayout> ReferenceMixed(uint32_t Pregap = 225, uint16_t DataBlock = 2352) {
  std::vector<layouttest::TTrackSpec> tracks(2);
  for (auto& t : tracks) {
    t.Read = recordingtest::ClientRead;
    t.Length = 300;
  }
  tracks[1].Mode = 1;
  tracks[1].BlockSize = DataBlock;
  tracks[1].Pregap = Pregap;
  return layouttest::Compile(tracks);
}

// The class the model data names.
inline const std::type_info& ClassOf(TModelClass Class) {
  switch (Class) {
    case TModelClass::CDRomDevice: return typeid(CDRomDevice);
    case TModelClass::GenericReader2: return typeid(TGenericReader2);
    case TModelClass::Reader: return typeid(TReaderModel);
    case TModelClass::Mmc: return typeid(TMmcRecorder);
    case TModelClass::Dvd: return typeid(TDvdRecorder);
    case TModelClass::VendorSetC: return typeid(TVendorSetC);
    case TModelClass::VendorSetA: return typeid(TVendorSetA);
    case TModelClass::VendorSetB: return typeid(TVendorSetB);
    case TModelClass::Model0700: return typeid(TModel0700);
    case TModelClass::Model1300: return typeid(TModel1300);
  }
  return typeid(void);
}

class TModelTest : public recordingtest::TRecordingTest {
 protected:
  // The object of a model's class at a drive's address, as the factory makes it.
  template <class T>
  std::unique_ptr<T> Model(const std::string& Name, uint16_t ModelId, const char* Revision = "1.00") {
    const aspi::TCDDrive d = cdtest::DriveNamed(Name);
    DeviceIdentity id{};
    id.DeviceType = ModelId >= 0x2000 || ModelId < 0x0100 ? 5 : 4;
    id.Adapter = uint8_t(d.Adapter);
    id.Target = uint8_t(d.Target);
    id.Lun = uint8_t(d.Lun);
    id.ModelId = ModelId;
    std::snprintf(id.Revision, sizeof(id.Revision), "%s", Revision);
    std::unique_ptr<ASPIDevice> device = ConstructDevice(id);
    T* typed = dynamic_cast<T*>(device.get());
    EXPECT_NE(typed, nullptr) << std::hex << ModelId;
    if (!typed) return nullptr;
    device.release();
    return std::unique_ptr<T>(typed);
  }
  // A scripted drive started alone, with its script.
  void ScriptedAlone(const std::string& Script) {
    AddScripted("S");
    Start();
    this->Script("S", Script);
  }
};

}  // namespace modeltest
