#pragma once
// The driver table over DirectSound (driver id "DS"). Besides forwarding to DirectSound
// it turns one card into several output devices: a stereo card with hardware 3D buffers
// is listed again as a front and a rear device (stereo played through two positioned mono
// 3D buffers), and a multichannel card once per channel pair ("(1+2)", "(3+4)", ...), each
// pair device playing stereo into its two channels of a full-width buffer.
#include <functional>
#include <string>
#include <vector>

#include "devices/Layer.h"

extern TSoundDriverTable DSDriverTable;

// Binds DirectSound, lists its devices (again) and fills the table; run by every
// registry build.
void DSDriverInit();

// One listed device.
struct TDSDeviceEntry {
  GUID Guid{};
  std::string Name;          // as the list shows it
  std::string Module;        // the driver module, as enumerated
  int32_t Flags = 0;         // 0 plain; 1+2 front, 1+4 rear (3D devices)
  int32_t Channels = 0;      // the card's channels for a channel-pair device, else 0
  int32_t FirstChannel = 0;  // the pair's left channel in a device frame
  int32_t SpeakerMask = 0;   // for the multichannel format, 0 for none
};
inline constexpr int32_t DSDevice3D = 1;
inline constexpr int32_t DSDeviceFront = 2;
inline constexpr int32_t DSDeviceRear = 4;

// The listed devices, for tests.
int32_t DSDriverDeviceCount();
std::string DSDriverDeviceName(int32_t Index);
TDSDeviceEntry DSDriverDevice(int32_t Index);

// --- the card-name rules ----------------------------------------------------------------

// Cleans a device description as the list shows it.
std::string DSDriverCleanName(const std::string& Description);
// Cards whose DirectSound devices are not listed.
bool DSDriverSkipDescription(const std::string& Description);
// The usable hardware 3D count of a card: counts below 32 and the cards of one driver
// give 0.
int32_t DSDriver3DCount(int32_t Count, const std::string& Module);
// Appends a name to a list; a name already there (ignoring case) becomes "<name> (1)"
// and the new one "<name> (2)".
void DSDriverAddName(std::vector<std::string>& Names, const std::string& Name);
// The value after Switch ("/CH:", "/SM:") in the first parameter that contains it
// (upper-cased); Found false when none does. Text that is not a number gives Default.
int32_t DSDriverSwitchValue(const std::vector<std::string>& Params, const std::string& Switch, int32_t Default,
                            bool& Found);

// What decides a card's channels and speaker mask.
struct TDSCardQuery {
  std::string Description;
  std::string Module;
  bool StereoOnly = false;          // switch "W", Windows 95 or NT 3.x/4
  std::vector<std::string> Params;  // the command line's parameters
};
// The card's channels and speaker mask; KsChannels is asked only when nothing else
// names the count.
void DSDriverCardLayout(const TDSCardQuery& Query, const std::function<int32_t()>& KsChannels, int32_t& Channels,
                        int32_t& SpeakerMask);
// The device pair that list pair Pair plays on.
int32_t DSDriverMapPair(const std::string& Module, const std::string& Description, int32_t Pair);
