#pragma once
// Kernel streaming as the programs see it: property requests sent with DeviceIoControl
// to a filter or pin handle, the records they carry, and KsCreatePin of "ksuser.dll".
//
// The stand-in lists one render filter per output device of the sound back-ends (its
// friendly name is the device's name as DirectSound lists it) and one system-audio
// filter. A render filter has one pin, a render sink whose PCM data range is what the
// device opens: its channels (as ALSA or PortAudio report them, a JACK server's ports,
// the null or file device's configured channels), 8 to 16 bits, and its rates. Topology
// lists are empty, and the system-audio filter counts no devices. A pin takes state requests
// and, from a driver, write-stream requests that it plays on its device (KsKernel.h).
#include <cstdint>

#include "base/WinTypes.h"
#include "win/Com.h"
#include "win/Devices.h"

inline constexpr DWORD FILE_DEVICE_KS = 0x2F;
inline constexpr DWORD IOCTL_KS_PROPERTY = CTL_CODE(FILE_DEVICE_KS, 0, METHOD_NEITHER, FILE_ANY_ACCESS);

inline constexpr ULONG KSPROPERTY_TYPE_GET = 1;
inline constexpr ULONG KSPROPERTY_TYPE_SET = 2;

struct KSIDENTIFIER {
  GUID Set;
  ULONG Id;
  ULONG Flags;
};
static_assert(sizeof(KSIDENTIFIER) == 24, "a property request is 24 bytes");
using KSPROPERTY = KSIDENTIFIER;
using KSPIN_INTERFACE = KSIDENTIFIER;
using KSPIN_MEDIUM = KSIDENTIFIER;

struct KSP_PIN {
  KSPROPERTY Property;
  ULONG PinId;
  ULONG Reserved;
};
static_assert(sizeof(KSP_PIN) == 32, "a pin property request is 32 bytes");

// A node property request: the property and the node.
struct KSP_NODE {
  KSPROPERTY Property;
  ULONG NodeId;
  ULONG Reserved;
};

// Answers that list items: the whole size (this header included) and the count.
struct KSMULTIPLE_ITEM {
  ULONG Size;
  ULONG Count;
};

struct KSDATARANGE {
  ULONG FormatSize;
  ULONG Flags;
  ULONG SampleSize;
  ULONG Reserved;
  GUID MajorFormat;
  GUID SubFormat;
  GUID Specifier;
};
static_assert(sizeof(KSDATARANGE) == 64, "a data range is 64 bytes");
using KSDATAFORMAT = KSDATARANGE;

struct KSDATARANGE_AUDIO {
  KSDATARANGE DataRange;
  ULONG MaximumChannels;
  ULONG MinimumBitsPerSample;
  ULONG MaximumBitsPerSample;
  ULONG MinimumSampleFrequency;
  ULONG MaximumSampleFrequency;
};
static_assert(sizeof(KSDATARANGE_AUDIO) == 84, "an audio data range is 84 bytes");

// Items of a list answer start on 8-byte boundaries.
inline constexpr ULONG KsAlign(ULONG Size) { return (Size + 7u) & ~7u; }

struct KSPRIORITY {
  ULONG PriorityClass;
  ULONG PrioritySubClass;
};

struct KSPIN_CONNECT {
  KSPIN_INTERFACE Interface;
  KSPIN_MEDIUM Medium;
  ULONG PinId;
  HANDLE PinToHandle;
  KSPRIORITY Priority;
};

// A data format for PCM: the KSDATAFORMAT, then the wave format.
struct KSDATAFORMAT_WAVEFORMATEX {
  KSDATAFORMAT DataFormat;
  uint8_t WaveFormatEx[18];
  uint8_t Padding[2];
};
static_assert(sizeof(KSDATAFORMAT_WAVEFORMATEX) == 84, "a PCM data format is 84 bytes");

inline constexpr ULONG KSPIN_DATAFLOW_IN = 1;
inline constexpr ULONG KSPIN_DATAFLOW_OUT = 2;
inline constexpr ULONG KSPIN_COMMUNICATION_NONE = 0;
inline constexpr ULONG KSPIN_COMMUNICATION_SINK = 1;
inline constexpr ULONG KSPIN_COMMUNICATION_SOURCE = 2;
inline constexpr ULONG KSPIN_COMMUNICATION_BOTH = 3;
inline constexpr ULONG KSSTATE_STOP = 0;
inline constexpr ULONG KSSTATE_ACQUIRE = 1;
inline constexpr ULONG KSSTATE_PAUSE = 2;
inline constexpr ULONG KSSTATE_RUN = 3;

// Pin properties.
inline constexpr GUID KSPROPSETID_Pin = {0x8C134960, 0x51AD, 0x11CF, {0x87, 0x8A, 0x94, 0xF8, 0x01, 0xC1, 0x00, 0x00}};
inline constexpr ULONG KSPROPERTY_PIN_CTYPES = 1;
inline constexpr ULONG KSPROPERTY_PIN_DATAFLOW = 2;
inline constexpr ULONG KSPROPERTY_PIN_DATARANGES = 3;
inline constexpr ULONG KSPROPERTY_PIN_INTERFACES = 5;
inline constexpr ULONG KSPROPERTY_PIN_MEDIUMS = 6;
inline constexpr ULONG KSPROPERTY_PIN_COMMUNICATION = 7;
inline constexpr ULONG KSPROPERTY_PIN_CATEGORY = 11;
// Connection properties: the pin state.
inline constexpr GUID KSPROPSETID_Connection = {
    0x1D58C920, 0xAC9B, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
inline constexpr ULONG KSPROPERTY_CONNECTION_STATE = 0;
// Topology: categories, nodes, connections, names.
inline constexpr GUID KSPROPSETID_Topology = {
    0x720D4AC0, 0x7533, 0x11D0, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
inline constexpr ULONG KSPROPERTY_TOPOLOGY_NODES = 2;
// System audio: device count, friendly name, selected device, interface name.
inline constexpr GUID KSPROPSETID_Sysaudio = {
    0xCBE3FAA0, 0xCC75, 0x11D0, {0xB4, 0x65, 0x00, 0x00, 0x1A, 0x18, 0x18, 0xE6}};
inline constexpr ULONG KSPROPERTY_SYSAUDIO_DEVICE_COUNT = 1;
inline constexpr ULONG KSPROPERTY_SYSAUDIO_DEVICE_FRIENDLY_NAME = 2;
inline constexpr ULONG KSPROPERTY_SYSAUDIO_DEVICE_INSTANCE = 3;
inline constexpr ULONG KSPROPERTY_SYSAUDIO_DEVICE_INTERFACE_NAME = 4;
// Audio node properties.
inline constexpr GUID KSPROPSETID_Audio = {
    0x45FFAAA0, 0x6E1B, 0x11D0, {0xBC, 0xF2, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

inline constexpr GUID KSINTERFACESETID_Standard = {
    0x1A8766A0, 0x62CE, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
inline constexpr ULONG KSINTERFACE_STANDARD_STREAMING = 0;
inline constexpr GUID KSMEDIUMSETID_Standard = {
    0x4747B320, 0x62CE, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};
inline constexpr ULONG KSMEDIUM_TYPE_ANYINSTANCE = 0;

inline constexpr GUID KSDATAFORMAT_TYPE_AUDIO = {
    0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID KSDATAFORMAT_SUBTYPE_WAVEFORMATEX = {
    0x00000000, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID KSDATAFORMAT_SPECIFIER_WAVEFORMATEX = {
    0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};

// Device interface categories.
inline constexpr GUID KSCATEGORY_AUDIO = {0x6994AD04, 0x93EF, 0x11D0, {0xA3, 0xCC, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
inline constexpr GUID KSCATEGORY_RENDER = {
    0x65E8773E, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
inline constexpr GUID KSCATEGORY_SYSAUDIO = {
    0xA7C7A5B1, 0x5AF3, 0x11D1, {0x9C, 0xED, 0x00, 0xA0, 0x24, 0xBF, 0x04, 0x07}};

namespace ksuser {
// Connects a pin of a filter; ERROR_SUCCESS and the pin's handle, or an error code.
DWORD KsCreatePin(HANDLE FilterHandle, const KSPIN_CONNECT* Connect, DWORD DesiredAccess, HANDLE* ConnectionHandle);
}  // namespace ksuser
