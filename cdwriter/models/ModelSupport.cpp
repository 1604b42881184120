/*
 * Copies a model's table values into a device object and builds and sends the MODE SELECT(6) lists
 * of the older drives. The list builders derive the page length from the bytes given, so callers
 * pass only the bytes after it.
 */
#include "models/ModelSupport.h"

#include <cstring>

void ApplyReaderValues(CDRomDevice& Device, const TModelCapability& Capability) {
  Device.ReaderFlags = Capability.ReaderFlags;
  Device.RawReadBlockLength = Capability.RawReadBlockLength;
  Device.HighestReadSpeed[0] = Device.HighestReadSpeed[1] = Capability.HighestReadSpeed;
}

void ApplyRecorderValues(CDWriter& Device, const TModelCapability& Capability) {
  ApplyReaderValues(Device, Capability);
  Device.WriteFlags = Capability.WriteFlags;
  Device.WriteSpeedMask = Capability.WriteSpeedMask;
  Device.LowestWriteSpeed = Capability.LowestWriteSpeed;
  Device.HighestWriteSpeed = Capability.HighestWriteSpeed;
}

// The comparison is textual, not numeric: "1.10" ranks below "1.9x" because '1' sorts before '9'.
bool RevisionFrom(const ASPIDevice& Device, const char* From) {
  // The revision field always holds five bytes, zero after the text.
  return !From || std::memcmp(Device.Revision(), From, 4) >= 0;
}

std::vector<uint8_t> PageList6(uint8_t Page, std::initializer_list<uint8_t> PageBytes) {
  std::vector<uint8_t> List = {0, 0, 0, 0, Page, uint8_t(PageBytes.size())};
  List.insert(List.end(), PageBytes);
  return List;
}

std::vector<uint8_t> PageList6WithDescriptor(uint8_t Page, std::initializer_list<uint8_t> PageBytes) {
  std::vector<uint8_t> List = {0, 0, 0, 8, 0, 0, 0, 0, 0, 0x00, 0x08, 0x00, Page, uint8_t(PageBytes.size())};
  List.insert(List.end(), PageBytes);
  return List;
}

int32_t SelectPage6(ASPIDevice& Device, const std::vector<uint8_t>& List) {
  // The length travels in one byte, so a list must stay below 256 bytes.
  return Device.ModeSelect6(List.data(), uint8_t(List.size()), true);
}

int32_t SelectMode2Page(ASPIDevice& Device) { return SelectPage6(Device, PageList6(0x20, {0, 0, 8, 0, 0, 0})); }
