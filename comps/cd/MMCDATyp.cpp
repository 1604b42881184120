/*
 * Converts between packed minute, second and frame times, frame counts, seconds and milliseconds,
 * and holds the drive names, whose order must follow TCDDeviceType because that value indexes
 * them.
 */
#include "cd/MMCDATyp.h"

#include <cmath>

const char* const CDDeviceTypeNames[CDDeviceTypeCount] = {
    "AutoDetect", "ATAPI",    "CYBER",   "DEC",  "GRUNDIG", "HITACHI", "HP",        "IBM",     "IMS",
    "KODAK",      "MATSHITA", "MITSUMI", "MP",   "MS",      "NEC",     "PANASONIC", "PHILIPS", "PIONEER",
    "PLASMON",    "PLEXTOR",  "RICOH",   "SONY", "TOSHIBA", "TEAC",    "YAMAHA"};

uint32_t MSFToFrames(uint32_t MSF) { return MSFMinute(MSF) * 4500u + MSFSecond(MSF) * 75u + MSFFrame(MSF); }

uint32_t FramesToMSFParts(uint32_t Frames, uint8_t* Minute, uint8_t* Second, uint8_t* Frame) {
  // Frame 4651 gives 1:02:01, as 4651 / 75 is 62 seconds with one frame over.
  uint8_t m = uint8_t(Frames / 4500), s = uint8_t((Frames / 75) % 60), f = uint8_t(Frames % 75);
  if (Minute) *Minute = m;
  if (Second) *Second = s;
  if (Frame) *Frame = f;
  return MakeMSF(m, s, f);
}

uint32_t FramesToMSF(uint32_t Frames) { return FramesToMSFParts(Frames); }

uint32_t MSFToSeconds(uint32_t MSF) { return MSFMinute(MSF) * 60u + MSFSecond(MSF); }

uint32_t MSFToMs(uint32_t MSF) {
  // Rounded to the nearest millisecond: 37 frames are 493.33 ms and count as 493.
  return MSFMinute(MSF) * 60000u + MSFSecond(MSF) * 1000u + uint32_t(std::lround(MSFFrame(MSF) * 13.333333333333333));
}

uint32_t MsToMSF(uint32_t Ms) {
  uint32_t minute = Ms / 60000, second = (Ms % 60000) / 1000;
  // Halves go up; 994-999 ms round to frame 75, which is the next second's frame 0.
  uint32_t frame = uint32_t(std::floor((Ms % 1000) * 0.075 + 0.5));
  if (frame >= 75) {
    frame -= 75;
    // 59995 ms rounds to frame 75 of second 59 and carries twice, giving 1:00:00.
    if (++second >= 60) {
      second = 0;
      ++minute;
    }
  }
  return MakeMSF(uint8_t(minute), uint8_t(second), uint8_t(frame));
}
