#pragma once
// The device installation functions that list device interfaces. The stand-in knows the
// kernel-streaming interfaces of ntkernel/Ks.h: one render interface per output device of
// the sound back-ends (also listed under the audio category, as its alias), and the
// system-audio interface. An interface's registry key holds "FriendlyName" (the device's
// name) and "CLSID"; the device's service is its driver (for an ALSA card, its kernel
// module), and its driver key leads to the "Driver" value under
// HKLM "SYSTEM\CurrentControlSet\Control\Class\".
#include "base/WinTypes.h"
#include "win/Com.h"
#include "win/Registry.h"

using HDEVINFO = HANDLE;

inline constexpr DWORD DIGCF_DEFAULT = 0x01;
inline constexpr DWORD DIGCF_PRESENT = 0x02;
inline constexpr DWORD DIGCF_ALLCLASSES = 0x04;
inline constexpr DWORD DIGCF_PROFILE = 0x08;
inline constexpr DWORD DIGCF_DEVICEINTERFACE = 0x10;

inline constexpr DWORD SPINT_ACTIVE = 0x1;
inline constexpr DWORD SPINT_DEFAULT = 0x2;
inline constexpr DWORD SPINT_REMOVED = 0x4;

inline constexpr DWORD ERROR_NO_SUCH_INTERFACE_DEVICE = 0xE000020B;

inline constexpr DWORD SPDRP_DEVICEDESC = 0x0;
inline constexpr DWORD SPDRP_SERVICE = 0x4;
inline constexpr DWORD SPDRP_CLASSGUID = 0x8;
inline constexpr DWORD SPDRP_DRIVER = 0x9;
inline constexpr DWORD SPDRP_FRIENDLYNAME = 0xC;

struct SP_DEVINFO_DATA {
  DWORD cbSize;
  GUID ClassGuid;
  DWORD DevInst;
  ULONG_PTR Reserved;
};

struct SP_DEVICE_INTERFACE_DATA {
  DWORD cbSize;
  GUID InterfaceClassGuid;
  DWORD Flags;
  ULONG_PTR Reserved;
};

// cbSize is that of the fixed part: 5 (a size field and one character), or 8 where the
// record is padded.
struct SP_DEVICE_INTERFACE_DETAIL_DATA_A {
  DWORD cbSize;
  char DevicePath[1];
};

// The class of sound devices, whose driver keys the interfaces name.
inline constexpr GUID GUID_DEVCLASS_MEDIA = {
    0x4D36E96C, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

namespace setupapi {
HDEVINFO SetupDiGetClassDevsA(const GUID* ClassGuid, LPCSTR Enumerator, HWND Parent, DWORD Flags);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet);
BOOL SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, SP_DEVINFO_DATA* DeviceInfoData,
                                 const GUID* InterfaceClassGuid, DWORD MemberIndex,
                                 SP_DEVICE_INTERFACE_DATA* DeviceInterfaceData);
BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO DeviceInfoSet, SP_DEVICE_INTERFACE_DATA* DeviceInterfaceData,
                                      SP_DEVICE_INTERFACE_DETAIL_DATA_A* DeviceInterfaceDetailData,
                                      DWORD DeviceInterfaceDetailDataSize, DWORD* RequiredSize,
                                      SP_DEVINFO_DATA* DeviceInfoData);
HKEY SetupDiOpenDeviceInterfaceRegKey(HDEVINFO DeviceInfoSet, SP_DEVICE_INTERFACE_DATA* DeviceInterfaceData,
                                      DWORD Reserved, REGSAM DesiredAccess);
BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO DeviceInfoSet, SP_DEVINFO_DATA* DeviceInfoData, DWORD Property,
                                       DWORD* PropertyRegDataType, BYTE* PropertyBuffer, DWORD PropertyBufferSize,
                                       DWORD* RequiredSize);
BOOL SetupDiGetDeviceInterfaceAlias(HDEVINFO DeviceInfoSet, SP_DEVICE_INTERFACE_DATA* DeviceInterfaceData,
                                    const GUID* AliasInterfaceClassGuid,
                                    SP_DEVICE_INTERFACE_DATA* AliasDeviceInterfaceData);
}  // namespace setupapi
