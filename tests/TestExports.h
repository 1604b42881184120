#pragma once
// The dynamic symbols a shared library defines, as `nm -D --defined-only` lists them: what
// a deliverable library exports.
#include <stdio.h>

#include <optional>
#include <set>
#include <string>

// None when nm cannot be run or fails.
inline std::optional<std::set<std::string>> DefinedDynamicSymbols(const std::string& Library) {
  const std::string command = "nm -D --defined-only '" + Library + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::set<std::string> names;
  char line[1024];
  while (fgets(line, sizeof(line), pipe)) {
    std::string l(line);
    if (!l.empty() && l.back() == '\n') l.pop_back();
    names.insert(l.substr(l.rfind(' ') + 1));
  }
  if (pclose(pipe) != 0) return std::nullopt;
  return names;
}
