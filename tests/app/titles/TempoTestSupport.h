#pragma once
// The tempo list as the user's file keeps it.
#include <cstdio>
#include <string>
#include <vector>

#include "../../TestFiles.h"
#include "titles/Global.h"
#include "titles/bpmList.h"

namespace apptest {

// The lines the tempo list writes to its file ("ARTIST;TITLE;VERSION;128.00"), in the
// file's order, unscrambled; none for an empty list.
inline std::vector<std::string> SavedTempoLines() {
  const std::string Path = LocalDataPath + "BPMList.check.csv";
  std::vector<std::string> Lines;
  if (!BPMListSaveFile(Path)) return {"(not written)"};
  const std::string Text = ReadWholeFile(Path);
  std::remove(Path.c_str());
  for (size_t At = 0; At < Text.size();) {
    size_t End = Text.find("\r\n", At);
    if (End == std::string::npos) End = Text.size();
    Lines.push_back(ScrambleBPMListLine(Text.substr(At, End - At)));
    At = End + 2;
  }
  return Lines;
}

}  // namespace apptest
