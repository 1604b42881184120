#pragma once
// The GSIF interface of low-latency sound-card drivers, as a host driver sees it, and the
// simulated GSIF cards of the platform.
//
// A card driver registers a device interface of the GSIF class and, before enabling it,
// writes two REG_DWORD values into its "Device Parameters": "GetInterfaceCallback" and
// "DeviceExtension". Here they are cookies (ntkernel/Wdm.h): the first resolves to a
// TGsifGetInterface, the second to its context. The callback fills a GsifInterfaceRecord
// whose interface answers the operations below.
//
// Simulated cards are configured in HKCU "Software\Drennic\Sound\GSIF\<n>" (n = 0, 1, ...):
//   Name         display name (default: the output device's name)
//   File         driver file name (default "simgsif.sys")
//   Channels     channel count (default 2)
//   Rates        rate flags (default 2 | 4)
//   Format       sample bits, 16 or 32 (default 16)
//   Caps         capability flags (default 0: separate channel buffers)
//   BufferBytes  the buffer size offset 600 of the long capability record gives (default 0)
//   BlockFrames  the card's block (default 64)
//   ShortForm    1: the -1000 key form, 84-byte capabilities (default 0)
//   Version      interface version (default 0x10070)
//   Output       "null", "file" or a sound output device by name (default: the sound
//                settings' own choice)
// Without any configured card one card over the default output device is installed. The
// cards start with the first driver the kernel loads (after its start request), or when a
// test starts them. A card plays while a host has opened and started it: it reads its
// channel buffers at its position, as a card's DMA would, through a TSoundOutput with its
// channels at the rate of the format code, and calls the registered block callback with
// its position after each block, at DISPATCH_LEVEL, from its playback thread. The file
// device writes the card's whole output as one multi-channel WAV per start.
#include <cstdint>
#include <string>

#include "ntkernel/Wdm.h"

inline constexpr GUID GUID_GSIF_CLASS = {0x1A1DD540, 0x0BD5, 0x11D5, {0x9A, 0x47, 0x00, 0xE0, 0x29, 0x09, 0x5C, 0x67}};
inline constexpr GUID IID_GSIF_EXTENDED = {
    0x78B253E1, 0x092D, 0x11D1, {0x9A, 0x47, 0x06, 0xE0, 0x20, 0x09, 0x5C, 0x67}};
inline constexpr GUID IID_GSIF_SHARED = {0x00B253E1, 0x099D, 0x11D5, {0x9A, 0x47, 0x00, 0xE0, 0x29, 0x09, 0x5C, 0x67}};

// Operations (Call) and notifications.
inline constexpr ULONG GSIF_OP_INFO = 0x1000;  // 20 bytes; version at 16
inline constexpr ULONG GSIF_OP_CAPS = 0x1001;  // 84 or 868 bytes
inline constexpr ULONG GSIF_OP_OPEN = 0x1002;  // the open descriptor
inline constexpr ULONG GSIF_OP_CLOSE = 0x1003;
inline constexpr ULONG GSIF_OP_START = 0x1004;
inline constexpr ULONG GSIF_OP_STOP = 0x1005;
inline constexpr ULONG GSIF_OP_POSITION = 0x1007;    // the result is the position in card units
inline constexpr ULONG GSIF_OP_ANNOUNCE = 0x1008;    // 4 bytes: the host's write position
inline constexpr ULONG GSIF_OP_BLOCK_INFO = 0x100A;  // 16 bytes; block frames at 4
inline constexpr ULONG GSIF_NOTIFY_INFO = 0x2003;    // data: the card's information record
inline constexpr ULONG GSIF_NOTIFY_RESET = 0x2005;
inline constexpr LONG GSIF_SHORT_FORM_KEY = -1000;
inline constexpr ULONG GSIF_FAILED = 7;

inline constexpr ULONG GsifRateFlag44100 = 0x2;
inline constexpr ULONG GsifRateFlag48000 = 0x4;
inline constexpr ULONG GsifRateFlag88200 = 0x8;
inline constexpr ULONG GsifRateFlag96000 = 0x10;
inline constexpr ULONG GsifFormat32A = 0x800;
inline constexpr ULONG GsifFormat32B = 0x400;
inline constexpr ULONG GsifFormat16 = 0x100;
inline constexpr ULONG GsifCapsInterleaved = 0x4;
inline constexpr ULONG GsifCapsAnnounce = 0x8;
inline constexpr ULONG GsifCapsUnusable = 0x10 | 0x20;

struct IGsif;
using TGsifNotify = ULONG (*)(ULONG Code, ULONG Argument, PVOID Data, PVOID Context);
using TGsifBlock = ULONG (*)(ULONG Position, PVOID Context);

// The function table: the base interface has slots 0-4, the extended one 5 and 6 too.
struct TGsifTable {
  NTSTATUS (*QueryInterface)(IGsif* This, const GUID* Iid, IGsif** Out);
  ULONG (*AddRef)(IGsif* This);
  ULONG (*Release)(IGsif* This);
  ULONG (*Call)(IGsif* This, ULONG Code, LONG Key, PVOID Buffer);
  NTSTATUS (*SetCallbacks)(IGsif* This, TGsifNotify Notify, TGsifBlock Block, PVOID Context);
  ULONG (*Call2)(IGsif* This, ULONG Code, LONG Key, PVOID Buffer);
  NTSTATUS (*SetCallbacks2)(IGsif* This, TGsifNotify Notify, TGsifBlock Block, PVOID Context);
};
struct IGsif {
  const TGsifTable* Table;
};

// What the card's GetInterfaceCallback fills (144 bytes with 32-bit pointers; the field
// order is kept, the interface pointer is pointer-sized).
struct GsifInterfaceRecord {
  char FileName[64];
  IGsif* Interface;
  ULONG Flags;
  char SecondName[64];
  LONG Key;
  ULONG Arrived;
};
static_assert(__builtin_offsetof(GsifInterfaceRecord, Interface) == 64, "the interface pointer follows the name");

using TGsifGetInterface = NTSTATUS (*)(GsifInterfaceRecord* Record, PVOID DeviceExtension);

// The capability record (868 bytes; the short form is its first 84).
struct GsifCapabilities {
  char Name[64];
  ULONG Channels;
  ULONG Reserved1;
  ULONG RateFlags;
  ULONG FormatFlags;
  ULONG CapsFlags;
  uint8_t Reserved2[600 - 84];
  ULONG BufferBytes;
  uint8_t Reserved3[868 - 604];
};
static_assert(sizeof(GsifCapabilities) == 868, "the long capability record is 868 bytes");
static_assert(__builtin_offsetof(GsifCapabilities, BufferBytes) == 600, "the buffer size is at 600");
inline constexpr ULONG GsifShortCapsBytes = 84;

// The open descriptor (1032 bytes with 32-bit pointers; order kept, pointers pointer-sized).
struct GsifOpenDescriptor {
  ULONG Active[64];
  PVOID Buffers[64];
  ULONG Reserved[128];
  ULONG BufferBytes;
  ULONG FormatCode;
};

struct GsifInterfaceInfo {
  ULONG Words[5];  // Words[4]: the interface version
};
struct GsifBlockInfo {
  ULONG Words[4];  // Words[1]: the card's block in frames
};

// --- simulated cards: hooks for tests -------------------------------------------------------

// Starts the configured cards (publishing and enabling their interfaces) unless they run.
void NtkGsifStartCards();
// Number of cards installed (running or not).
int NtkGsifCardCount();
// Plugs card n (configured as HKCU "...\GSIF\<n>") in, or takes it out (its interface
// disabled, its output stopped).
bool NtkGsifPlug(int Card);
bool NtkGsifUnplug(int Card);
// The next calls of operation Op on card n answer Status instead (0 ends it).
void NtkGsifFailOperation(int Card, ULONG Op, ULONG Status);
// The next operations Op on card n wait until the event is set (null ends it); whether one
// waits now.
void NtkGsifHoldOperation(int Card, ULONG Op, KEVENT* Release);
bool NtkGsifHolding(int Card);
// Adds Frames to the position the card reports, once.
void NtkGsifJumpPosition(int Card, int64_t Frames);
// What the card was told by write-position announcements (operation 0x1008), and how many.
ULONG NtkGsifLastAnnouncement(int Card);
int64_t NtkGsifAnnouncements(int Card);
// The client version the card read back from its information notification.
ULONG NtkGsifClientVersion(int Card);
// Blocks the card has played since it was last started.
int64_t NtkGsifBlocksPlayed(int Card);
// Calls the card's block callback once more now, as a late interrupt would.
ULONG NtkGsifFireBlock(int Card);
// What the card's host opened last: the active channels, the buffer size and the format code;
// and the instance key of the last operation.
void NtkGsifOpenInfo(int Card, ULONG& Channels, ULONG& BufferBytes, ULONG& FormatCode);
LONG NtkGsifLastKey(int Card);
// The buffer of channel buffer n that the card's host gave at its last open (null: none).
uint8_t* NtkGsifChannelBuffer(int Card, int Buffer);
// Removes every card (for a test's end).
void NtkGsifRemoveAll();
// The card's link name, "" when there is none.
std::string NtkGsifLinkName(int Card);
