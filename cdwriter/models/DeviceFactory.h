#pragma once
// The device factory: which class a unit found by the scan gets, from its INQUIRY
// peripheral type and product identification, through the drive-model tables.
#include <cstdint>
#include <memory>

#include "frame/ASPIDevice.h"
#include "models/DriveModelTables.h"

// The host adapter identifications of ATAPI adapters, ended by null.
extern const char* const ATAPIAdapterNames[];

// The first row whose key equals Text ignoring the case of ASCII letters, over the whole
// text; null at the end row.
const DriveModelRow* FindDriveModel(const char* Text, const DriveModelRow* Table);
bool IsATAPIAdapterName(const char* Id);

// Model ids with a meaning of their own.
inline constexpr uint16_t ModelDirectAccess = 0x0000;
inline constexpr uint16_t ModelGenericScsiReader = 0x0001;
inline constexpr uint16_t ModelGenericAtapiReader = 0x0002;
inline constexpr uint16_t ModelGenericRecorder = 0x010C;
inline constexpr uint16_t ModelSpecialDao = 0x0500;
inline constexpr uint16_t ModelDiscTransporter = 0x0501;

// The object of a model's class, or null when the model id has none or memory is short.
std::unique_ptr<ASPIDevice> ConstructDevice(const DeviceIdentity& Identity);

// The disc transporter: a plain device of type 8 that adds no operation.
class DiscTransporter : public ASPIDevice {
 public:
  explicit DiscTransporter(const DeviceIdentity& Identity) : ASPIDevice(Identity) {}
  ~DiscTransporter() override = default;
};
