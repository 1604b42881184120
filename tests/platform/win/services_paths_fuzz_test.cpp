// A bounded, seeded fuzz of the case-ignoring path lookup: names of a small tree spelled
// in other cases, with ".", "..", doubled slashes, Latin letters beyond ASCII and stray
// bytes. A path found exists and differs from the one asked only in case; the lookup
// gives the same answers with the folders indexed as without.
#include <unistd.h>

#include <filesystem>
#include <random>

#include "services_support.h"
#include "win/Paths.h"

namespace pathsfuzz {

const char* const TreeNames[] = {"Music", "music", "Pop", "Ärger", "Night Train.mp3", "a.SCN", "A.scn", "x\xff.wav"};

std::string Respell(const std::string& Name, std::mt19937& Rng) {
  std::string out = Name;
  for (char& c : out)
    if (Rng() % 2) c = char(c >= 'a' && c <= 'z' ? c - 32 : c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (out.find("\xC3\x84") != std::string::npos && Rng() % 2) out.replace(out.find("\xC3\x84"), 2, "\xC3\xA4");
  return out;
}

// The path with its doubled slashes made single: the lookup resolves them.
std::string Single(std::string Path) {
  for (size_t at; (at = Path.find("//")) != std::string::npos;) Path.erase(at, 1);
  return Path;
}

}  // namespace pathsfuzz

using namespace pathsfuzz;

TEST(PathsFuzz, CaseIgnoringLookupFindsOnlyOtherSpellingsAndIndexesChangeNothing) {
  TTempFolder root;
  // Music/Pop/..., music/..., Ärger/... with files of names equal but for case.
  for (const char* top : {"Music", "music", "\xC3\x84rger"})
    for (const char* sub : {"", "/Pop", "/pop"}) {
      const std::string folder = root / (std::string(top) + sub);
      std::filesystem::create_directories(folder);
      for (const char* file : {"Night Train.mp3", "a.SCN", "A.scn", "x\xff.wav"})
        WriteWholeFile(folder + "/" + file, "");
    }
  std::mt19937 Rng(8103);
  for (int Round = 0; Round < 600; ++Round) {
    std::string path = root.Path();
    const int depth = 1 + int(Rng() % 4);
    for (int d = 0; d < depth; ++d) {
      switch (Rng() % 10) {
        case 0: path += "/."; break;
        case 1: path += "/.."; break;
        case 2: path += "/"; break;
        default: {
          std::string name = TreeNames[Rng() % std::size(TreeNames)];
          if (name == "\xC3\x84rger" || Rng() % 8 == 0) name = std::string("\xC3\x84") + "rger";
          path += "/" + Respell(name, Rng);
        }
      }
    }
    if (Rng() % 6 == 0) path += "/";
    const std::string plain = FindFileIgnoringCase(path);
    std::string indexed;
    {
      TFolderIndexScope scope;
      indexed = FindFileIgnoringCase(path);
      ASSERT_EQ(FindFileIgnoringCase(path), indexed) << path;
    }
    ASSERT_EQ(indexed, plain) << path;
    if (plain.empty()) continue;
    ASSERT_EQ(access(plain.c_str(), F_OK), 0) << path << " -> " << plain;
    ASSERT_EQ(FoldNameCase(Single(plain)), FoldNameCase(Single(path))) << path << " -> " << plain;
  }
}
