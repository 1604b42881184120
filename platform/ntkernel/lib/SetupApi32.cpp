// The device installation library loaded by name ("setupapi.dll"): each entry point
// forwards to the platform's stand-in.
#include "ntkernel/SetupApi.h"

// Keeps the entry points in the dynamic symbol table even if the library is built with hidden
// visibility; with the C linkage below, their names also stay unmangled, so a lookup by plain name
// finds them.
#define MM_EXPORT __attribute__((visibility("default")))

extern "C" {

MM_EXPORT HDEVINFO SetupDiGetClassDevsA(const GUID* ClassGuid, LPCSTR Enumerator, HWND Parent, DWORD Flags) {
  // The setupapi:: qualifier is essential here and in the functions below: the exported function
  // has the same name, so an unqualified call would call itself without end.
  return setupapi::SetupDiGetClassDevsA(ClassGuid, Enumerator, Parent, Flags);
}

MM_EXPORT BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) {
  return setupapi::SetupDiDestroyDeviceInfoList(DeviceInfoSet);
}

MM_EXPORT BOOL SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, SP_DEVINFO_DATA* DeviceInfoData,
                                           const GUID* InterfaceClassGuid, DWORD MemberIndex,
                                           SP_DEVICE_INTERFACE_DATA* DeviceInterfaceData) {
  // By the Windows contract MemberIndex counts from 0 and callers raise it until the call returns
  // FALSE: with two interfaces, 0 and 1 succeed and 2 ends the loop.
  return setupapi::SetupDiEnumDeviceInterfaces(DeviceInfoSet, DeviceInfoData, InterfaceClassGuid, MemberIndex,
                                               DeviceInterfaceData);
}

MM_EXPORT BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO DeviceInfoSet, SP_DEVICE_INTERFACE_DATA* DeviceInterfaceData,
                                                SP_DEVICE_INTERFACE_DETAIL_DATA_A* Detail, DWORD DetailSize,
                                                DWORD* RequiredSize, SP_DEVINFO_DATA* DeviceInfoData) {
  // Pointers go through untouched, null included, which the usual Windows two-call pattern relies
  // on: first a null Detail with size 0 to learn RequiredSize, then a buffer that large.
  return setupapi::SetupDiGetDeviceInterfaceDetailA(DeviceInfoSet, DeviceInterfaceData, Detail, DetailSize,
                                                    RequiredSize, DeviceInfoData);
}

MM_EXPORT HKEY SetupDiOpenDeviceInterfaceRegKey(HDEVINFO DeviceInfoSet, SP_DEVICE_INTERFACE_DATA* DeviceInterfaceData,
                                                DWORD Reserved, REGSAM DesiredAccess) {
  // Under the Windows contract the returned key belongs to the caller, who closes it with
  // RegCloseKey.
  return setupapi::SetupDiOpenDeviceInterfaceRegKey(DeviceInfoSet, DeviceInterfaceData, Reserved, DesiredAccess);
}

MM_EXPORT BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO DeviceInfoSet, SP_DEVINFO_DATA* DeviceInfoData,
                                                 DWORD Property, DWORD* PropertyRegDataType, BYTE* PropertyBuffer,
                                                 DWORD PropertyBufferSize, DWORD* RequiredSize) {
  return setupapi::SetupDiGetDeviceRegistryPropertyA(DeviceInfoSet, DeviceInfoData, Property, PropertyRegDataType,
                                                     PropertyBuffer, PropertyBufferSize, RequiredSize);
}

MM_EXPORT BOOL SetupDiGetDeviceInterfaceAlias(HDEVINFO DeviceInfoSet, SP_DEVICE_INTERFACE_DATA* DeviceInterfaceData,
                                              const GUID* AliasInterfaceClassGuid,
                                              SP_DEVICE_INTERFACE_DATA* AliasDeviceInterfaceData) {
  return setupapi::SetupDiGetDeviceInterfaceAlias(DeviceInfoSet, DeviceInterfaceData, AliasInterfaceClassGuid,
                                                  AliasDeviceInterfaceData);
}

}  // extern "C"
