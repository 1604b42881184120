#pragma once
// The recorder's file handling and read-out that need no window: the temporary take,
// its move to the chosen name, the voice-activated start and the record time.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

// Creates an empty take file in Folder (the temporary folder when empty) under an
// unpredictable name "w" + 16 hex digits + ".tmp", exclusively (an existing file or
// link of that name is never opened) and readable by the user alone. A missing folder
// is made first. "" when none can be made; Failure then names the folder and the reason.
std::string RecorderTempFile(const std::string& Folder, std::string* Failure = nullptr);

// Moves the take over Target: renamed, or on another file system copied beside it and
// renamed over it, so the old file stays until the new one is whole and a failure
// leaves both. False on failure.
bool SaveRecordedTake(const std::string& Take, const std::string& Target);

// The save loop after a recording: Ask gives the chosen name (false: cancelled, the
// take deleted); a failed move shows message 84 and asks again. True when saved.
bool SaveTakeLoop(const std::string& Take, const std::function<bool(std::string& Target)>& Ask,
                  const std::function<void(const std::string& Text)>& Show);

// A captured buffer's peaks start the recording when either exceeds 3000 and voice
// activation is armed; only one caller turns Recording on. True for that caller.
bool VoiceStartsRecording(std::atomic<bool>& Recording, int32_t PeakLeft, int32_t PeakRight);

// The record-time read-out: the count of wraps at 359999999 ms advances by at most one
// per call; the texts of hours (two characters, blank padded), minutes, seconds (two
// digits) and tenths.
inline constexpr int64_t RecordTimeWrap = 359999999;
struct TRecordTimeTexts {
  std::string Hour, Min, Sec, Tenth;
};
TRecordTimeTexts RecordTimeTexts(int64_t Elapsed, int64_t& WrapCount);
