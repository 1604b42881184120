#pragma once
// A scanner of ID3v2 tags (versions 2.2, 2.3 and 2.4) that gives each frame's content
// as the file stores it: text frames decoded to UTF-8 (the first of several texts),
// the comment's text, the private frames' owners and data. Unsynchronised tags and
// frames, extended headers and data-length indicators are understood; compressed or
// encrypted frames are skipped; a frame that claims more than the tag holds ends the
// scan. Version 2.2 ids are given as their 2.3 names.
#include <cstdint>
#include <string>
#include <vector>

struct TID3v2Frame {
  std::string Id;
  std::string Text;   // text frames and COMM
  std::string Owner;  // PRIV
  std::string Data;   // PRIV: the binary data
};

struct TID3v2Frames {
  int32_t MajorVersion = 0;
  std::vector<TID3v2Frame> Frames;
  bool Has(const char* Id) const;
  // The first frame's text, "" when there is none.
  std::string Text(const char* Id) const;
};

// Reads the tag at the start of a file; false when it has none that can be read.
bool ReadID3v2Frames(const std::string& Path, TID3v2Frames& Frames);
// The same from the bytes of a file's start.
bool ParseID3v2Frames(const std::string& Bytes, TID3v2Frames& Frames);
