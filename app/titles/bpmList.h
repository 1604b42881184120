#pragma once
// The tempo list: the tempo of every title ever measured or entered, keyed by artist,
// title and version, so that the same song gets its tempo back when it is added anew.
// It is read at start from "BPMList.csv" and "BPMList.imp" in the local data folder
// and written back to "BPMList.csv" at the end; the lines are scrambled byte by byte.
//
// Lines end with CR LF, and only CR LF splits them: bytes 13, 10 and 26 inside a
// scrambled line are data, so keys holding ¼, ¿ or ¯ read back as written. A key whose
// scrambled form itself holds CR LF cannot be kept and is left out (and logged).
#include <cstdint>
#include <string>
#include <vector>

struct TAudioFileInfo;

struct TBPMEntry {
  std::string Key;
  float BPM;
};

void BPMListAdd(const TAudioFileInfo& Info);
void BPMListLookup(TAudioFileInfo& Info);
// Nothing when the file does not exist; false when it exists but cannot be read.
bool BPMListLoadFile(const std::string& Path);
// An empty list deletes the file; false when the file could not be written (the old
// one then stays whole).
bool BPMListSaveFile(const std::string& Path);
// Writes "BPMList.csv" of the local data folder, unless that file existed but could
// not be read at start: the run's list then never replaces it.
bool BPMListSave();
std::string StripBracketSuffix(const std::string& Text);
// Byte-reversed, each byte b mapped to (201 - b) mod 256; its own inverse.
std::string ScrambleBPMListLine(const std::string& Line);
// The key of a title: artist;title;version; upper-cased a-z. A title without artist and
// title takes its file's name (without folder and extension) as its title; one without a
// file name either has no key ("") and is neither stored nor looked up.
std::string BPMListKey(const TAudioFileInfo& Info);

// Counted: only the first init and the last done act.
void BPMListInit();
void BPMListDone();
// Empties the list (for tests: it lives for the whole process).
void BPMListClear();
