#pragma once
// Shared by the data disc tests: folders built by the test, the records of a generation,
// trees made from them, and images written through the image file operation.
#include <cstring>

#include "LayoutFiles.h"
#include "layout/DirTree.h"
#include "layout/IsoImage.h"

namespace isotest {

using namespace layoutfiles;

inline void SetText(char* Field, size_t Width, const std::string& Text) {
  std::memset(Field, 0, Width);
  std::memcpy(Field, Text.data(), std::min(Width, Text.size()));
}

// A record of file system mode Mode with a volume, publisher and system identifier.
inline ISOParametersEx Parameters(uint8_t Mode = 0, bool Joliet = true, const std::string& Volume = "BRANNOCK") {
  ISOParametersEx P;
  std::memset(&P, 0, sizeof(P));
  P.FileSystemMode = Mode;
  P.Joliet = Joliet;
  SetText(P.Texts.VolumeId, sizeof(P.Texts.VolumeId), Volume);
  SetText(P.Texts.SystemId, sizeof(P.Texts.SystemId), "LINUX");
  SetText(P.Texts.PublisherId, sizeof(P.Texts.PublisherId), "DRENNIC");
  return P;
}

inline DateTime Date(uint16_t Year, uint16_t Month, uint16_t Day, uint16_t Hour, uint16_t Minute, uint16_t Second) {
  return DateTime{Day, Month, Year, 0, Hour, Minute, Second, 0};
}

// The folder every image form is made from: long and UTF-8 names, an empty file and an
// empty folder, 200 files in one folder, 8 levels, and a large file when asked.
inline void MakeSourceFolder(const std::string& Root, size_t LargeBytes) {
  WriteWholeFile(Root + "/README", "no dot in this name\n");
  WriteWholeFile(Root + "/A long file name with spaces.txt", Noise(5000, 1));
  WriteWholeFile(Root + "/M\xC3\xA4rz und \xC3\x96l.txt", Noise(3000, 2));
  WriteWholeFile(Root + "/empty.dat", "");
  fs::create_directories(Root + "/Empty Folder");
  for (int I = 0; I < 200; ++I)
    WriteWholeFile(Root + "/many/file" + std::to_string(I) + ".bin", Noise(100 + I, 10 + I));
  std::string Deep = Root;
  for (int I = 1; I <= 7; ++I) Deep += "/level" + std::to_string(I);
  WriteWholeFile(Deep + "/deepest.txt", "eight levels down\n");
  if (LargeBytes) WriteWholeFile(Root + "/large.bin", Noise(LargeBytes, 99));
}

inline std::unique_ptr<DirTree> TreeOf(const std::string& Folder, bool LongNames = true) {
  TTreePath P;
  P.Path = Folder;
  P.LongNames = LongNames;
  return CreateDirTree({P});
}

// The image of a folder; the error's code (1 on success) in Code.
inline std::unique_ptr<DirTree> Image(const std::string& Folder, const ISOParametersEx& P, const std::string& Path,
                                      int32_t* Code = nullptr, bool Raw = false, int32_t Start = 0) {
  std::unique_ptr<DirTree> Tree;
  const int32_t Result = GuardCall([&] {
    Tree = TreeOf(Folder);
    return WriteImageFile(*Tree, P, Start, Path, Raw, true);
  });
  if (Code) *Code = Result;
  return Tree;
}

// Each file of a tree: its path in the ISO (8.3) and Joliet (long) hierarchies and its
// source.
struct TFileName {
  std::string Iso, Joliet, Source;
  uint32_t Size;
};
inline void CollectFiles(const DirNode* Node, const std::string& Iso, const std::string& Joliet,
                         std::vector<TFileName>& Out) {
  for (const DirEntry* E = Node->FirstEntry; E; E = E->Next) {
    if (E->IsDirectory()) {
      CollectFiles(E->Node, Iso + "/" + E->ShortName, Joliet + "/" + E->Name(), Out);
    } else {
      Out.push_back({Iso + "/" + E->ShortName, Joliet + "/" + E->Name(), E->SourcePath(), E->Size});
    }
  }
}
inline std::vector<TFileName> Files(const DirTree& Tree) {
  std::vector<TFileName> Out;
  CollectFiles(Tree.Root, "", "", Out);
  return Out;
}

}  // namespace isotest
