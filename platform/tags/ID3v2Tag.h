#pragma once
// Writing the ID3v2 tag at the start of an MPEG audio file, as version 2.3 with texts in
// UTF-8, through the tag library. The file is changed where it stands: callers hand in
// a file of their own (a TFileReplacement's new file) and put it in place themselves.
#include <string>
#include <vector>

struct TID3v2NewFrame {
  std::string Id;     // "TIT2", "COMM", "PRIV", ...
  std::string Text;   // text frames; COMM: the comment, in English
  std::string Owner;  // PRIV
  std::string Data;   // PRIV: the binary data
};

// The tag becomes one of these frames, in this order. False when the file is not an
// MPEG file the library reads, or cannot be written.
bool ReplaceID3v2Frames(const std::string& Path, const std::vector<TID3v2NewFrame>& Frames);
// The first private frame whose owner is Owner (compared without case) takes Data;
// without one a frame is added. The other frames stay.
bool SetID3v2PrivateFrame(const std::string& Path, const std::string& Owner, const std::string& Data);
