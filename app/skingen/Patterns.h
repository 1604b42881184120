#pragma once
// The plain-text patterns the skin generator draws its characters from: the 5 x 7
// dot-matrix characters (codes 32 to 157) and the seven-segment digits. Read by the
// generator and by the tests that check its pictures.
#include <array>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

namespace skingen {

// Seven rows of five dots, '#' lit.
using TDotPattern = std::array<std::string, 7>;

// The characters of dotmatrix5x7.txt by code.
inline std::map<int32_t, TDotPattern> ReadDotPatterns(const std::string& Path) {
  std::ifstream In(Path);
  if (!In) throw std::runtime_error("cannot read " + Path);
  std::map<int32_t, TDotPattern> Out;
  std::string Line;
  while (std::getline(In, Line)) {
    if (Line.rfind("code ", 0) != 0) continue;
    const int32_t Code = std::stoi(Line.substr(5));
    TDotPattern P;
    for (std::string& Row : P) {
      if (!std::getline(In, Row) || Row.size() != 5 || Row.find_first_not_of(".#") != std::string::npos)
        throw std::runtime_error(Path + ": a bad row in code " + std::to_string(Code));
    }
    Out[Code] = P;
  }
  return Out;
}

// The segments (a..g) each digit of sevensegment.txt lights.
inline std::array<std::string, 10> ReadSegmentDigits(const std::string& Path) {
  std::ifstream In(Path);
  if (!In) throw std::runtime_error("cannot read " + Path);
  std::array<std::string, 10> Out;
  std::string Line;
  while (std::getline(In, Line)) {
    if (Line.empty() || Line[0] == '#') continue;
    std::istringstream Fields(Line);
    int32_t Digit = -1;
    std::string Segments;
    Fields >> Digit >> Segments;
    if (Digit < 0 || Digit > 9) throw std::runtime_error(Path + ": a bad line: " + Line);
    Out[size_t(Digit)] = Segments;
  }
  return Out;
}

}  // namespace skingen
