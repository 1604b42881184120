/*
 * Turns the INQUIRY answer of a unit into a device object. CreateDevice fills a DeviceIdentity
 * with the trimmed texts, chooses device type and model id by peripheral type and table lookup,
 * and passes it to ConstructDevice. That function builds three model ids directly and finds the
 * others in the capability table, whose class field ConstructModel turns into an object. A listed
 * product name outweighs the reported type: a unit answering type 5 becomes a recorder when the
 * recorder table has its name.
 */
#include "models/DeviceFactory.h"

#include <cstring>
#include <new>
#include <string>

#include "devices/CDRomDevice.h"
#include "frame/ASPIManager.h"
#include "models/DvdRecorders.h"
#include "models/MmcRecorders.h"
#include "models/Model0700.h"
#include "models/Model1300.h"
#include "models/ModelSupport.h"
#include "models/ReaderModels.h"
#include "models/VendorSetA.h"
#include "models/VendorSetB.h"
#include "models/VendorSetC.h"

// Names are compared whole, so a variant such as SISIDE3X needs an entry of its own beside SISIDE.
const char* const ATAPIAdapterNames[] = {
    "AGAATAPI", "AMDEIDE",  "ATAPI",    "ATAPI_CD", "ATDISK",   "BAYMGR",    "BMIDE",   "CPATAPI",  "CSA64XX",
    "CTQATAPI", "CX5530",   "EPATAP9X", "EPATAPNT", "ESDI_506", "ESDIO_506", "ETEQDSK", "FX001IDE", "IDE",
    "IDEATAPI", "IMGATAPI", "INTELATA", "M5229",    "MKEATAPI", "NS87410",   "PIIXDRV", "PIIXIDE",  "PPA3NT",
    "PTCDRUSB", "SBIDE",    "SIIG66",   "SISIDE",   "SISIDE3X", "SISIDE40",  "TXHDD",   "TXIDE",    "TYNBMNT4",
    "ULTRA",    "UM8673",   "VIADSK",   "VIAIDE",   nullptr};

namespace {

// An INQUIRY field as a zero-terminated text.
void TrimmedField(const uint8_t* Field, size_t Width, char* Out) {
  const std::string Text = TrimmedIdentification(Field, Width);
  // The copy includes the terminating zero and has no bound of its own, so Out must hold the
  // trimmed text plus one byte.
  std::memcpy(Out, Text.c_str(), Text.size() + 1);
}

// The object of a model's class.
std::unique_ptr<ASPIDevice> ConstructModel(const DeviceIdentity& Identity, const TModelCapability& C) {
  switch (C.Class) {
    case TModelClass::CDRomDevice: {
      auto Device = std::make_unique<CDRomDevice>(Identity);
      // This class takes only the identity, so the model's values are applied afterwards; the
      // other classes get the capability record in their constructor.
      ApplyReaderValues(*Device, C);
      return Device;
    }
    case TModelClass::GenericReader2: return std::make_unique<TGenericReader2>(Identity, C);
    case TModelClass::Reader: return std::make_unique<TReaderModel>(Identity, C);
    case TModelClass::Mmc: return std::make_unique<TMmcRecorder>(Identity, C);
    case TModelClass::Dvd: return std::make_unique<TDvdRecorder>(Identity, C);
    case TModelClass::VendorSetC: return std::make_unique<TVendorSetC>(Identity, C);
    case TModelClass::VendorSetA: return std::make_unique<TVendorSetA>(Identity, C);
    case TModelClass::VendorSetB: return std::make_unique<TVendorSetB>(Identity, C);
    case TModelClass::Model0700: return std::make_unique<TModel0700>(Identity, C);
    case TModelClass::Model1300: return std::make_unique<TModel1300>(Identity, C);
  }
  // Every class of the enumeration returns above; a new one without a case would end here as null.
  return nullptr;
}

}  // namespace

const DriveModelRow* FindDriveModel(const char* Text, const DriveModelRow* Table) {
  // The end row is tested before the comparison, so an empty Text matches no row and gives null.
  for (const DriveModelRow* Row = Table; Row->Key[0]; ++Row)
    if (SameTextIgnoringCase(Row->Key, Text)) return Row;
  return nullptr;
}

bool IsATAPIAdapterName(const char* Id) {
  for (const char* const* Name = ATAPIAdapterNames; *Name; ++Name)
    if (SameTextIgnoringCase(*Name, Id)) return true;
  return false;
}

std::unique_ptr<ASPIDevice> ConstructDevice(const DeviceIdentity& Identity) {
  // Only a failed allocation becomes null; any other exception from a constructor reaches the
  // caller.
  try {
    switch (Identity.ModelId) {
      case ModelDirectAccess: return std::make_unique<ASPIDevice>(Identity);
      case ModelDiscTransporter: return std::make_unique<DiscTransporter>(Identity);
      case ModelGenericRecorder:
        // Listed recorders without a class of their own: the generic MMC recorder, as
        // their MMC neighbours are.
        return std::make_unique<CDWriter>(Identity);
    }
    // The generic reader ids 0x0001 and 0x0002 also come this way, so they need a capability
    // record to get an object.
    const TModelCapability* Capability = FindModelCapability(Identity.ModelId);
    return Capability ? ConstructModel(Identity, *Capability) : nullptr;
  } catch (std::bad_alloc&) {
    return nullptr;
  }
}

std::unique_ptr<ASPIDevice> ASPIHostAdapter::CreateDevice(uint8_t Target, uint8_t Lun, const uint8_t Inquiry[36]) {
  DeviceIdentity Identity{};
  TrimmedField(Inquiry + 8, 8, Identity.Vendor);
  TrimmedField(Inquiry + 16, 16, Identity.Product);
  TrimmedField(Inquiry + 32, 4, Identity.Revision);
  // The low five bits are the device type; the qualifier in the upper three is dropped, so 0x85
  // counts as type 5.
  const uint8_t Peripheral = Inquiry[0] & 0x1F;
  switch (Peripheral) {
    case 0:
      Identity.DeviceType = 0;
      Identity.ModelId = ModelDirectAccess;
      break;
    case 4:
    case 5:
    case 31:
      // The recorder table is searched first, so a name listed in both tables gives a recorder.
      if (const DriveModelRow* Row = FindDriveModel(Identity.Product, RecorderModelTable)) {
        Identity.DeviceType = 4;
        Identity.ModelId = Row->ModelId;
      } else if (const DriveModelRow* Row = FindDriveModel(Identity.Product, ReaderModelTable)) {
        Identity.DeviceType = 5;
        Identity.ModelId = Row->ModelId;
      } else if (Peripheral == 31) {
        // Type 31 names no kind of device, so such a unit is accepted only when one of the tables
        // lists it.
        return nullptr;
      } else {
        Identity.DeviceType = 5;
        // An unlisted reader is told apart only by its adapter's name, which selects the ATAPI or
        // the SCSI generic model.
        Identity.ModelId = IsATAPIAdapterName(AdapterId.c_str()) ? ModelGenericAtapiReader : ModelGenericScsiReader;
      }
      break;
    case 8:
      if (const DriveModelRow* Row = FindDriveModel(Identity.Product, TransporterModelTable)) {
        Identity.DeviceType = 8;
        Identity.ModelId = Row->ModelId;
      } else {
        return nullptr;
      }
      break;
    default: return nullptr;
  }
  Identity.Adapter = AdapterNumber;
  Identity.Target = Target;
  Identity.Lun = Lun;
  uint8_t Type, Next;
  // The letter is taken only from A to Z; otherwise the field keeps its initial value and the
  // device is still built.
  if (ASPIGetDeviceType(AdapterNumber, Target, Lun, Type, Next) && Next >= 'A' && Next <= 'Z')
    Identity.DriveLetter = Next;
  return ConstructDevice(Identity);
}
