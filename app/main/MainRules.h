#pragma once
// What the main window's parts share without the window: its message boxes, the
// volume scale, file names and time texts.
#include <cstdint>
#include <functional>
#include <string>

// The volume faders run 0..327680 on a linear amplitude scale (327680 unity).
inline constexpr int32_t VolumeFull = 327680;
inline constexpr int32_t VolumeDefault = 292000;

// Where the main window's timed messages go: the skinned timed message; tests take them.
extern std::function<void(const std::string& Text, int32_t Ms)> ShowMainMessage;
// A question with Yes and No.
extern std::function<bool(const std::string& Text)> ConfirmMain;

// Only a regular file is opened as a title: a FIFO or a device would hold the main thread.
bool IsRegularFile(const std::string& Path);
// The file name of a title's path without its folder, in either path form.
std::string TitleFileName(const std::string& Path);
// Minutes within the hour and seconds: part 0 "m:ss", 1 the minutes, 2 the seconds
// (two digits); any other part "". Pad gives the minutes two digits.
std::string MsToMinSecText(int32_t Ms, int32_t Part, bool Pad);
// The normalisation factor of a title from its peak and average level.
double NormalizationGain(int32_t Peak, int32_t Average, bool UseNormalization, int32_t MinRmsPeak, int32_t MaxRmsPeak);
