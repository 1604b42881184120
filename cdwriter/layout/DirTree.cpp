/*
 * Builds, merges, sorts and prints the folder tree of a data disc. A path on the disk is split
 * into a source folder and a pattern, its records are listed and filtered, and each becomes an
 * entry below a target node, with folders handled by recursion. The 8.3 name of an entry is chosen
 * against the names its folder has already taken, so it must be made before the entry is added.
 * Further paths build trees of their own that are merged into the first. The totals of a tree are
 * not kept up by adding or removing entries; a recount at the end of a create or merge refreshes
 * them.
 */
#include "layout/DirTree.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstring>
#include <set>
#include <vector>

#include "frame/MsgVec.h"
#include "layout/TrackSource.h"
#include "rtl/Text.h"
#include "win/Files.h"
#include "win/Log.h"
#include "win/Paths.h"

namespace {

// The characters an 8.3 name may hold besides the ASCII letters.
bool IsShortNameCharacter(uint32_t C) {
  // The tests around strchr matter: it narrows its argument to a char, so a code point of 128 or
  // more could match by its low byte, and it finds the terminator when asked for 0.
  return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') ||
         (C < 128 && std::strchr("'!#$%&()-@^_`{}~", int(C)) && C != 0);
}

// The result is always an ASCII character, so Candidate can store it in a char without loss.
uint32_t MappedCharacter(uint32_t C) {
  if (C >= 'a' && C <= 'z') return C - 32;
  return IsShortNameCharacter(C) ? C : '_';
}

std::vector<uint32_t> CodePoints(const std::string& Text) {
  std::vector<uint32_t> Out;
  for (size_t At = 0; At < Text.size();) Out.push_back(DecodeUtf8(Text, At));
  return Out;
}

std::string AsciiUpper(std::string Text) {
  for (char& C : Text)
    if (C >= 'a' && C <= 'z') C = char(C - 32);
  return Text;
}

// A name read from the disk as text: UTF-8 as it is, other bytes as Windows-1252.
std::string NameText(const std::string& DiskName) { return IsValidUtf8(DiskName) ? DiskName : Win1252ToUtf8(DiskName); }

// The one key for comparing names. TakenNames is filled and searched with it, so a name inserted
// or looked up unfolded would be missed.
std::string Folded(const std::string& Name) { return FoldNameCase(Name); }

// Cuts the name at Width - 1 bytes and clears the rest, so the field always ends in a zero. A full
// 8.3 name takes 12 characters and fits both the 14 bytes of an entry and the 16 of a node.
void SetShortName(char* Field, size_t Width, const std::string& Name) {
  std::memset(Field, 0, Width);
  std::memcpy(Field, Name.data(), std::min(Name.size(), Width - 1));
}

// The sort key of a name: its code points, the last "." below every other character.
std::vector<int64_t> SortKey(const std::string& Name, bool IgnoreCase) {
  std::vector<int64_t> Key;
  for (uint32_t C : CodePoints(Name)) Key.push_back(IgnoreCase ? int64_t(UpCaseCodePoint(C)) : int64_t(C));
  for (size_t I = Key.size(); I-- > 0;)
    if (Key[I] == '.') {
      // Below every code point, so a base name sorts before longer names that begin with it:
      // "AB.C" comes before "AB!", although "!" is less than "." in ASCII. Earlier dots keep their
      // normal value.
      Key[I] = -1;
      break;
    }
  return Key;
}

bool HasWildcards(const std::string& Pattern) { return Pattern.find_first_of("*?") != std::string::npos; }

std::string Joined(const std::string& Folder, const std::string& Name) {
  return Folder.empty() || Folder.back() == '/' ? Folder + Name : Folder + "/" + Name;
}

// The records of a folder matching a pattern; -126 names a folder that cannot be listed.
std::vector<FileRecord> ListFolder(const std::string& Folder, const std::string& Pattern, bool LongNames) {
  std::vector<FileRecord> Records;
  FileRecord Record;
  bool Unlistable = false;
  HANDLE Search = FileHelpers::FindFirst(Joined(Folder, Pattern), Record, LongNames, &Unlistable);
  if (!Search) {
    // A folder that can be read but holds no match is no error here and gives an empty list.
    if (Unlistable) ThrowMsgVec(-126, {Folder});
    return Records;
  }
  do {
    if (Record.Name != "." && Record.Name != "..") Records.push_back(Record);
  } while (FileHelpers::FindNext(Search, Record, LongNames));
  FileHelpers::FindClose(Search);
  // A name without wildcards names its own entry, whatever the case of the others.
  if (!HasWildcards(Pattern) &&
      std::any_of(Records.begin(), Records.end(), [&](const FileRecord& R) { return R.Name == Pattern; }))
    Records.erase(
        std::remove_if(Records.begin(), Records.end(), [&](const FileRecord& R) { return R.Name != Pattern; }),
        Records.end());
  return Records;
}

// Identifies a folder by volume and index instead of by path, so a folder reached through a link
// is recognized as the same one. The order serves std::set only.
struct TIdentity {
  uint32_t Volume;
  uint64_t Index;
  bool operator<(const TIdentity& O) const { return Volume != O.Volume ? Volume < O.Volume : Index < O.Index; }
};

// Builds one path's entries into a tree.
class TTreeBuilder {
 public:
  TTreeBuilder(DirTree& Tree, const TTreePath& Options, const DateTime& Now)
      : FTree(Tree), FOptions(Options), FNow(Now) {}

  // Resolves the path, decides what is source folder and what is pattern, and starts the
  // recursion. A path to a folder adds the contents of the folder, not the folder itself, unless
  // the target options create nodes for it.
  void Run() {
    std::string Given = TrimBlanks(FOptions.Path);
    std::string Path = WinPathToNative(Given);
    // Must come before the look at the last character, which an empty string does not have.
    if (Path.empty()) ThrowMsgVec(-126, {FOptions.Path});
    const bool Trailing = Path.back() == '/';
    while (Path.size() > 1 && Path.back() == '/') Path.pop_back();
    char Full[4096];
    if (!FileHelpers::FullPath(Path, Full, sizeof(Full))) ThrowMsgVec(-126, {FOptions.Path});
    Path = Full;
    // A path ending in "/" keeps its Windows meaning of every name in the folder.
    if (Trailing) Path = Joined(Path, "*.*");
    const int32_t Exists = FileHelpers::PathExists(Path);
    if (Exists == 0) ThrowMsgVec(-126, {FOptions.Path});
    std::string Source, Pattern;
    if (Exists == 2) {
      Source = Path;
      Pattern = "*.*";
    } else {
      const size_t Slash = Path.rfind('/');
      Source = Slash == 0 ? std::string("/") : Path.substr(0, Slash);
      Pattern = Path.substr(Slash + 1);
    }
    // The folders above the source count as ancestors: a link back to one is a loop.
    std::set<TIdentity> Ancestors;
    // Visits each proper prefix of the source: for "/a/b" these are "/" and "/a". The source
    // itself ends in no slash and is added after the loop. A prefix without an identity is
    // skipped.
    for (size_t At = 0; At != std::string::npos; At = Source.find('/', At + 1)) {
      TIdentity Id;
      if (FileHelpers::FileIdentity(At == 0 ? std::string("/") : Source.substr(0, At), Id.Volume, Id.Index))
        Ancestors.insert(Id);
    }
    TIdentity Self;
    if (FileHelpers::FileIdentity(Source, Self.Volume, Self.Index)) Ancestors.insert(Self);
    AddFolder(Target(Source), Source, Pattern, Ancestors);
  }

 private:
  // The node the entries go below.
  DirNode* Target(const std::string& Source) {
    // Walks down from the root and creates the nodes that are not there yet. A target folder takes
    // precedence over KeepFullPath; with neither, the entries go into the root.
    DirNode* Node = FTree.Root;
    if (!FOptions.TargetFolder.empty()) {
      std::string Folder = FOptions.TargetFolder;
      std::replace(Folder.begin(), Folder.end(), '\\', '/');
      Folder = TrimBlanks(Folder);
      // A drive prefix has no meaning on the disc: "D:\Music\Live" leads to the components "Music"
      // and "Live".
      if (Folder.size() >= 2 && Folder[1] == ':' && std::isalpha(static_cast<unsigned char>(Folder[0])))
        Folder.erase(0, 2);
      for (const std::string& Part : Components(Folder)) {
        DirNode* Child = FindChild(Node, Part);
        if (!Child) {
          // A folder the user named: no collision test, the time of the create.
          DirEntry E;
          const std::string Short = MakeShortName(Part, nullptr);
          SetShortName(E.ShortName, sizeof(E.ShortName), Short);
          // The long name is kept only where it says more than the 8.3 name: "Music" gets the 8.3
          // name "MUSIC" and keeps "Music" as its long name, while "MUSIC" needs none.
          if (FOptions.LongNames && Part != Short) E.LongName = Part;
          E.Created = E.Written = E.Accessed = FNow;
          E.Flags = defDirectory;
          E.SourceFolder = FTree.Intern(std::string());
          Child = FTree.AddEntry(Node, E)->Node;
        }
        Node = Child;
      }
    } else if (FOptions.KeepFullPath) {
      // Prefix grows by one component per step while Parent is its value before the step, so each
      // folder is looked up in the one above it. Its record supplies the dates and attributes for
      // the new entry.
      std::string Prefix;
      for (const std::string& Part : Components(Source)) {
        const std::string Parent = Prefix.empty() ? std::string("/") : Prefix;
        Prefix += "/" + Part;
        DirNode* Child = FindChild(Node, NameText(Part));
        if (!Child) {
          std::vector<FileRecord> Own = ListFolder(Parent, Part, FOptions.LongNames);
          if (Own.empty() || !Own.front().Directory) ThrowMsgVec(-126, {Prefix});
          Child = FTree.AddEntry(Node, FromRecord(Own.front(), Node, Parent))->Node;
        }
        Node = Child;
      }
    }
    return Node;
  }

  // Splits at "/" and drops empty or blank parts, so leading, doubled and trailing slashes add no
  // components.
  static std::vector<std::string> Components(const std::string& Path) {
    std::vector<std::string> Parts;
    size_t At = 0;
    while (At <= Path.size()) {
      size_t Slash = Path.find('/', At);
      if (Slash == std::string::npos) Slash = Path.size();
      const std::string Part = TrimBlanks(Path.substr(At, Slash - At));
      if (!Part.empty()) Parts.push_back(Part);
      At = Slash + 1;
    }
    return Parts;
  }

  // Turns a disk record into an entry for Parent. It only reads the names Parent has taken;
  // AddEntry reserves the new one, so the entry has to be added before the next record is
  // converted.
  DirEntry FromRecord(const FileRecord& R, const DirNode* Parent, const std::string& Folder) {
    // The size of an entry has 32 bits, so a file with a high part cannot be represented.
    // Directories are exempt because their size is stored as 0.
    if (R.SizeHigh != 0 && !R.Directory) ThrowMsgVec(-155, {}, -101, {Joined(Folder, R.Name)});
    DirEntry E;
    const std::string Name = NameText(R.Name);
    const std::string Short = MakeShortName(Name, Parent);
    SetShortName(E.ShortName, sizeof(E.ShortName), Short);
    if (FOptions.LongNames && Name != Short) E.LongName = Name;
    // The bytes as the disk has them. Name may have been converted from Windows-1252 and would
    // then not open the file.
    E.DiskName = R.Name;
    E.SourceFolder = FTree.Intern(Folder);
    E.Flags = uint16_t((R.Archive ? defArchive : 0) | (R.Directory ? defDirectory : 0) | (R.Hidden ? defHidden : 0) |
                       (R.ReadOnly ? defReadOnly : 0) | (R.System ? defSystem : 0));
    E.Created = R.Created;
    E.Written = R.Written;
    E.Accessed = R.Accessed;
    E.Size = R.Directory ? 0 : R.SizeLow;
    return E;
  }

  // Adds the matching records of one folder and descends into its subfolders. Ancestors holds the
  // folders on the current path only, so the same folder may appear in two branches, but never
  // below itself.
  void AddFolder(DirNode* Node, const std::string& Folder, const std::string& Pattern, std::set<TIdentity>& Ancestors) {
    // The listing is complete and its search closed before any recursion, so deep folders do not
    // keep a chain of searches open.
    for (const FileRecord& R : ListFolder(Folder, Pattern, FOptions.LongNames)) {
      if (R.Directory ? !FOptions.Subfolders : false) continue;
      if (R.Hidden && !FOptions.Hidden) continue;
      if (R.System && !FOptions.System) continue;
      // The archive filter applies to files alone; folders pass it and may therefore end up empty.
      if (!R.Directory && !R.Archive && FOptions.ArchiveOnly) continue;
      const std::string Path = Joined(Folder, R.Name);
      // Zeroed so that a file, whose identity is never asked for, does not carry stray values into
      // the test for a known identity below.
      TIdentity Id{};
      if (R.Directory && FileHelpers::FileIdentity(Path, Id.Volume, Id.Index) && Ancestors.count(Id)) {
        LogMessage("Data disc: \"" + Path + "\" leads back to a folder above it and is left out");
        continue;
      }
      DirEntry* E = FTree.AddEntry(Node, FromRecord(R, Node, Folder));
      if (!R.Directory) continue;
      const bool Known = Id.Volume || Id.Index;
      if (Known) Ancestors.insert(Id);
      // The pattern of the caller selects at the first level only, and there it selects folders
      // too: a subfolder that matches is taken with all its contents, and one that does not match
      // is not searched.
      AddFolder(E->Node, Path, "*.*", Ancestors);
      // Taken out again on the way back; left in, a second link to this folder from a sibling
      // would be mistaken for a loop.
      if (Known) Ancestors.erase(Id);
    }
  }

  DirTree& FTree;
  // A reference, so the options must outlive the builder.
  const TTreePath& FOptions;
  DateTime FNow;
};

// The merge of one directory of another tree into one of this tree.
void MergeNode(DirTree& Tree, DirNode* Here, const DirNode* Other, bool ReplaceDirectories, int ReplaceMode) {
  auto AddCopy = [&](const DirEntry* From) {
    // The copy still carries the links and node of the other tree, which AddEntry resets. The
    // folder string also belongs to the other tree, which may be destroyed after the merge, so it
    // is interned again here.
    DirEntry E = *From;
    E.SourceFolder = Tree.Intern(From->SourceFolder ? *From->SourceFolder : std::string());
    // Two different long names can have the same 8.3 name in their own trees. If LONGFI~1.TXT is
    // taken here, the copy is numbered anew, for example as LONGFI~2.TXT. An entry without a long
    // name keeps its 8.3 name, as there is nothing to derive another from.
    if (!E.LongName.empty() && Here->TakenNames.count(Folded(E.ShortName)))
      SetShortName(E.ShortName, sizeof(E.ShortName), MakeShortName(E.LongName, Here));
    return Tree.AddEntry(Here, E);
  };
  for (const DirEntry* E = Other->FirstEntry; E; E = E->Next) {
    DirEntry* Found = FindEntry(Here, E->Name());
    DirNode* Into = nullptr;
    if (!Found) {
      Into = AddCopy(E)->Node;
    } else if (!Found->IsDirectory() || !E->IsDirectory()) {
      const bool Replace = ReplaceMode == 1 ||
                           (ReplaceMode == 0 &&
                            (FileHelpers::CompareDateTime(E->Written, Found->Written) > 0 || E->Size != Found->Size));
      if (!Replace) continue;
      // Removal comes first because it also releases the 8.3 name; otherwise the copy would
      // collide with the entry it replaces and be renumbered. Found is invalid from here on.
      Tree.RemoveEntry(Here, Found);
      Into = AddCopy(E)->Node;
    } else if (!ReplaceDirectories) {
      // The existing directory stays in place with its contents and takes over only the write time
      // and the hidden flag.
      Found->Written = E->Written;
      Found->Flags = uint16_t((Found->Flags & ~defHidden) | (E->Flags & defHidden));
      Into = Found->Node;
    } else {
      // The other's directory in its place, filled by the recursion.
      Tree.RemoveEntry(Here, Found);
      Into = AddCopy(E)->Node;
    }
    // Into is null for files, so only directories recurse. A directory just copied has an empty
    // node, which this call fills.
    if (Into && E->Node) MergeNode(Tree, Into, E->Node, ReplaceDirectories, ReplaceMode);
  }
}

// Visits a node before its children and reads the child list only after the visit, so a visitor
// may reorder the children, as SortDirTree does. Siblings of the starting node are not visited.
template <class F>
void ForEachNode(DirNode* Node, F&& Visit) {
  Visit(Node);
  for (DirNode* Child = Node->FirstChild; Child; Child = Child->Next) ForEachNode(Child, Visit);
}

// Collects the items, sorts the pointers and links them again; the items do not move, so pointers
// to them stay valid. The sort is stable: items that compare equal keep their order. An empty list
// ends with both ends null.
template <class T, class FLess>
void SortList(T*& First, T*& Last, FLess&& Less) {
  std::vector<T*> Items;
  for (T* I = First; I; I = I->Next) Items.push_back(I);
  std::stable_sort(Items.begin(), Items.end(), Less);
  First = Last = nullptr;
  for (T* I : Items) {
    I->Prev = Last;
    I->Next = nullptr;
    if (Last)
      Last->Next = I;
    else
      First = I;
    Last = I;
  }
}

void Print(std::string& Out, const char* Format, ...) __attribute__((format(printf, 2, 3)));
void Print(std::string& Out, const char* Format, ...) {
  // One call can add at most 1023 bytes; vsnprintf cuts anything longer.
  char Line[1024];
  va_list Args;
  va_start(Args, Format);
  std::vsnprintf(Line, sizeof(Line), Format, Args);
  va_end(Args);
  Out += Line;
}

// Prints the folder, then its files one level deeper, then its subfolders by recursion. The indent
// comes from printing an empty string with a width of two blanks per level.
void DumpNode(std::string& Out, const DirNode* Node, int Level) {
  Print(Out, "%*s%s \"%s\" LBA=%lu blkcnt=%u recnum=%u\n", Level * 2, "", Node->ShortName, Node->LongName.c_str(),
        static_cast<unsigned long>(Node->IsoExtent), Node->IsoBlocks, Node->PathTableNumber);
  for (const DirEntry* E = Node->FirstEntry; E; E = E->Next)
    if (!E->IsDirectory())
      Print(Out, "%*s%s \"%s\" LBA=%lu blkcnt=%lu\n", (Level + 1) * 2, "", E->ShortName, E->LongName.c_str(),
            static_cast<unsigned long>(E->IsoAddress), static_cast<unsigned long>(DivRoundUp(E->Size, 2048)));
  for (const DirNode* Child = Node->FirstChild; Child; Child = Child->Next) DumpNode(Out, Child, Level + 1);
}

}  // namespace

namespace dirtree_detail {

std::string Candidate(const std::string& LongName, int Number, bool& Valid83) {
  const std::vector<uint32_t> Name = CodePoints(LongName);
  size_t LastDot = std::string::npos;
  for (size_t I = 0; I < Name.size(); ++I)
    if (Name[I] == '.') LastDot = I;
  const size_t BaseLength = LastDot == std::string::npos ? Name.size() : LastDot;
  const size_t ExtLength = LastDot == std::string::npos ? 0 : Name.size() - LastDot - 1;
  // Only the last dot may separate an extension. An earlier one counts as a character of the base
  // and fails the check below, so "a.b.c" is not valid.
  Valid83 = !Name.empty() && Name[0] != '.' && BaseLength <= 8 && ExtLength <= 3;
  for (size_t I = 0; I < Name.size() && Valid83; ++I)
    if (I != LastDot && !IsShortNameCharacter(Name[I])) Valid83 = false;
  if (Number == 0) return Valid83 ? AsciiUpper(LongName) : std::string();
  // Without the leading dots and blanks; the base and extension mapped.
  size_t Start = 0;
  while (Start < Name.size() && (Name[Start] == '.' || Name[Start] == ' ')) ++Start;
  // Searched again after the skipped start, so a leading dot does not begin an extension:
  // ".profile" becomes "PROFIL~1", without one.
  size_t Dot = std::string::npos;
  for (size_t I = Start; I < Name.size(); ++I)
    if (Name[I] == '.') Dot = I;
  std::string Base, Extension;
  // Six characters are enough because "~" and at least one digit fill the eight. Blanks and inner
  // dots are dropped, while other characters that are not allowed become "_".
  for (size_t I = Start; I < (Dot == std::string::npos ? Name.size() : Dot) && Base.size() < 6; ++I)
    if (Name[I] != ' ' && Name[I] != '.') Base.push_back(char(MappedCharacter(Name[I])));
  // A name of nothing but dots and blanks still needs a base: "..." becomes "_~1".
  if (Base.empty()) Base = "_";
  if (Dot != std::string::npos)
    for (size_t I = Dot + 1; I < Name.size() && Extension.size() < 3; ++I)
      if (Name[I] != ' ') Extension.push_back(char(MappedCharacter(Name[I])));
  // Each power of ten of the number takes one more character of the base.
  int Digits = 1;
  for (int N = Number; N >= 10; N /= 10) ++Digits;
  // Base, "~" and digits together stay within eight characters: one digit leaves 6 for the base,
  // two leave 5, and the six digits of 999999 leave 1.
  const size_t Keep = size_t(std::max(0, 7 - Digits));
  return Base.substr(0, Keep) + "~" + std::to_string(Number) + (Extension.empty() ? "" : "." + Extension);
}

}  // namespace dirtree_detail

// Returns a free name but does not reserve it. Without a directory nothing counts as taken, so the
// first candidate is returned.
std::string MakeShortName(const std::string& LongName, const DirNode* Directory) {
  if (!Directory) return MakeShortNameWith(LongName, [](const std::string&) { return false; });
  return MakeShortNameWith(LongName,
                           [&](const std::string& Name) { return Directory->TakenNames.count(Folded(Name)) > 0; });
}

bool IsShortName(const std::string& Name) {
  bool Valid = false;
  dirtree_detail::Candidate(Name, 0, Valid);
  return Valid;
}

// Prefers the name on the disk, since the long name may be a converted form and the 8.3 name does
// not exist there. Joined adds no second slash to a folder that ends in one.
std::string DirEntry::SourcePath() const {
  return Joined(SourceFolder ? *SourceFolder : std::string(), DiskName.empty() ? Name() : DiskName);
}

// ---------------------------------------------------------------------------------
// The tree.

DirTree::DirTree() {
  Root = new DirNode;
  // Makes the root recognizable as the node whose parent is itself; a walk upwards must stop
  // there, as it never meets null.
  Root->Parent = Root;
  Root->Depth = 1;
  // The root's entry is a member of the tree and stands in no entry list, so FreeNode never
  // deletes it.
  Root->OwnEntry = &RootEntry;
  std::strcpy(Root->ShortName, ".");
  std::strcpy(RootEntry.ShortName, ".");
  FileHelpers::CurrentDateTime(RootEntry.Created);
  RootEntry.Written = RootEntry.Accessed = RootEntry.Created;
  RootEntry.Flags = defDirectory;
  RootEntry.Node = Root;
}

DirTree::~DirTree() { FreeNode(Root); }

// Frees a subtree: child nodes through the child list, then the entries, then the node. Entries do
// not free their nodes, so each node is deleted once. The next pointer is read before its item is
// deleted.
void DirTree::FreeNode(DirNode* Node) {
  for (DirNode* Child = Node->FirstChild; Child;) {
    DirNode* Next = Child->Next;
    FreeNode(Child);
    Child = Next;
  }
  for (DirEntry* E = Node->FirstEntry; E;) {
    DirEntry* Next = E->Next;
    delete E;
    E = Next;
  }
  delete Node;
}

const std::string* DirTree::Intern(const std::string& Folder) {
  auto& Slot = FFolders[Folder];
  // The string has its own allocation, so the pointers held by entries stay valid when the map
  // grows. They live as long as the tree.
  if (!Slot) Slot = std::make_unique<std::string>(Folder);
  return Slot.get();
}

DirEntry* DirTree::AddEntry(DirNode* Parent, const DirEntry& Data) {
  // The limits are checked before anything is allocated or linked, so a raise here leaves the tree
  // as it was.
  if (Parent->EntryCount >= MaxSortedEntries) ThrowMsgVec(-127);
  const bool Directory = Data.IsDirectory();
  // Depth has 8 bits, and a child below level 255 would wrap to 0. FNodes starts at 1 and so
  // includes the root.
  if (Directory && (FNodes >= MaxTreeDirectories || Parent->Depth >= MaxTreeDepth)) ThrowMsgVec(-125);
  auto* E = new DirEntry(Data);
  E->Next = nullptr;
  E->Prev = Parent->LastEntry;
  (Parent->LastEntry ? Parent->LastEntry->Next : Parent->FirstEntry) = E;
  Parent->LastEntry = E;
  ++Parent->EntryCount;
  // Reserves the 8.3 name for later MakeShortName calls on this folder. No collision is checked
  // here; that is up to the caller.
  Parent->TakenNames.insert(Folded(E->ShortName));
  E->Node = nullptr;
  if (Directory) {
    auto* N = new DirNode;
    N->Parent = Parent;
    N->Depth = uint8_t(Parent->Depth + 1);
    N->OwnEntry = E;
    N->LongName = E->LongName;
    // The node holds its own copies of both names, so later changes to the entry's names must be
    // made in the node too.
    SetShortName(N->ShortName, sizeof(N->ShortName), E->ShortName);
    N->Prev = Parent->LastChild;
    (Parent->LastChild ? Parent->LastChild->Next : Parent->FirstChild) = N;
    Parent->LastChild = N;
    ++Parent->ChildCount;
    ++FNodes;
    E->Node = N;
  }
  return E;
}

// Unlinks the entry, releases its 8.3 name and frees it. For a directory the node leaves the child
// list as well, and pointers into its subtree become invalid.
void DirTree::RemoveEntry(DirNode* Parent, DirEntry* Entry) {
  (Entry->Prev ? Entry->Prev->Next : Parent->FirstEntry) = Entry->Next;
  (Entry->Next ? Entry->Next->Prev : Parent->LastEntry) = Entry->Prev;
  --Parent->EntryCount;
  auto Taken = Parent->TakenNames.find(Folded(Entry->ShortName));
  if (Taken != Parent->TakenNames.end()) Parent->TakenNames.erase(Taken);
  if (DirNode* N = Entry->Node) {
    (N->Prev ? N->Prev->Next : Parent->FirstChild) = N->Next;
    (N->Next ? N->Next->Prev : Parent->LastChild) = N->Prev;
    --Parent->ChildCount;
    int Nodes = 0;
    // Counted before the subtree is freed, so that the directory limit in AddEntry sees all the
    // nodes that went, including this one.
    ForEachNode(N, [&](DirNode*) { ++Nodes; });
    FNodes -= Nodes;
    N->Next = nullptr;
    FreeNode(N);
  }
  delete Entry;
}

// Computes the totals from scratch by a walk over all nodes. The root counts as a directory, and
// sectors are counted file by file in units of 2048 bytes, with imported data kept apart from new
// data.
void DirTree::Recount() {
  DirCount = 0;
  Depth = 1;
  FileCount = NewSectors = ImportedSectors = AllSectors = 0;
  ForEachNode(Root, [&](DirNode* Node) {
    ++DirCount;
    Depth = std::max<uint16_t>(Depth, Node->Depth);
    for (const DirEntry* E = Node->FirstEntry; E; E = E->Next) {
      if (E->IsDirectory()) continue;
      ++FileCount;
      const uint32_t Sectors = DivRoundUp(E->Size, 2048);
      AllSectors += Sectors;
      (E->Flags & defImported ? ImportedSectors : NewSectors) += Sectors;
    }
  });
}

// All paths share one time for the folders made up by name. Without any path the result is a tree
// with only its root.
std::unique_ptr<DirTree> CreateDirTree(const std::vector<TTreePath>& Paths) {
  DateTime Now;
  FileHelpers::CurrentDateTime(Now);
  auto Tree = std::make_unique<DirTree>();
  for (size_t I = 0; I < Paths.size(); ++I) {
    if (I == 0) {
      TTreeBuilder(*Tree, Paths[I], Now).Run();
    } else {
      // Each later path builds a tree of its own that joins the first.
      DirTree Other;
      TTreeBuilder(Other, Paths[I], Now).Run();
      // Directories are joined, and a file in a later path replaces one of the same name when it
      // is newer or has another size, so the order of the paths matters.
      MergeDirTree(*Tree, Other, false, 0);
    }
  }
  Tree->Recount();
  return Tree;
}

void MergeDirTree(DirTree& Tree, const DirTree& Other, bool ReplaceDirectories, int ReplaceMode) {
  MergeNode(Tree, Tree.Root, Other.Root, ReplaceDirectories, ReplaceMode);
  Tree.Recount();
}

void SortDirTree(DirTree& Tree, const TSortOptions& Options) {
  auto NameOf = [&](const DirEntry* E) {
    return Options.LongNames && !E->LongName.empty() ? E->LongName : std::string(E->ShortName);
  };
  auto Less = [&](const DirEntry* A, const DirEntry* B) {
    if (Options.DirectoriesFirst && A->IsDirectory() != B->IsDirectory()) return A->IsDirectory();
    // Keys compare element by element, and a key that is the beginning of another comes first.
    return SortKey(NameOf(A), Options.IgnoreCase) < SortKey(NameOf(B), Options.IgnoreCase);
  };
  ForEachNode(Tree.Root, [&](DirNode* Node) {
    if (Node->ChildCount > MaxSortedEntries || Node->EntryCount > MaxSortedEntries) ThrowMsgVec(-127);
    // Nodes are compared through their entries, so subdirectories follow the same rule as the
    // entry list. They are sorted even when Unsorted is set; that option spares only the entries.
    SortList(Node->FirstChild, Node->LastChild,
             [&](const DirNode* A, const DirNode* B) { return Less(A->OwnEntry, B->OwnEntry); });
    if (!Options.Unsorted) SortList(Node->FirstEntry, Node->LastEntry, Less);
  });
}

void RegenerateShortNames(DirTree& Tree) {
  ForEachNode(Tree.Root, [&](DirNode* Node) {
    // Cleared first, or each entry would collide with its own old name. Names are then given in
    // list order: "Annual report 1.txt" and "Annual report 2.txt" become "ANNUAL~1.TXT" and
    // "ANNUAL~2.TXT", so sorting beforehand changes who gets which number.
    Node->TakenNames.clear();
    for (DirEntry* E = Node->FirstEntry; E; E = E->Next) {
      SetShortName(E->ShortName, sizeof(E->ShortName), MakeShortName(E->Name(), Node));
      Node->TakenNames.insert(Folded(E->ShortName));
      // Keeps the node's copy of the name in step with its entry.
      if (E->Node) SetShortName(E->Node->ShortName, sizeof(E->Node->ShortName), E->ShortName);
    }
  });
}

// Changes ASCII letters only, in entries and nodes alike. TakenNames can stay as it is because its
// keys are folded.
void UpperCaseShortNames(DirTree& Tree) {
  ForEachNode(Tree.Root, [&](DirNode* Node) {
    for (char* C = Node->ShortName; *C; ++C)
      if (*C >= 'a' && *C <= 'z') *C = char(*C - 32);
    for (DirEntry* E = Node->FirstEntry; E; E = E->Next)
      for (char* C = E->ShortName; *C; ++C)
        if (*C >= 'a' && *C <= 'z') *C = char(*C - 32);
  });
}

// Searches in list order and returns the first subdirectory whose long or 8.3 name matches; files
// are not considered.
DirNode* FindChild(const DirNode* Parent, const std::string& Name) {
  const std::string Key = Folded(Name);
  for (DirNode* Child = Parent->FirstChild; Child; Child = Child->Next)
    if (Folded(Child->LongName) == Key || Folded(Child->ShortName) == Key) return Child;
  return nullptr;
}

// Covers files and directories. The long name is compared only where there is one, so an empty
// name does not match entries that have just an 8.3 name.
DirEntry* FindEntry(const DirNode* Parent, const std::string& Name) {
  const std::string Key = Folded(Name);
  for (DirEntry* E = Parent->FirstEntry; E; E = E->Next)
    if ((!E->LongName.empty() && Folded(E->LongName) == Key) || Folded(E->ShortName) == Key) return E;
  return nullptr;
}

// The imported flag is not passed on, and Name is empty for an entry that has no name on the disk.
// Only the low part of the size is set, since an entry holds 32 bits of it.
FileRecord EntryToRecord(const DirEntry& Entry) {
  FileRecord R;
  R.SizeLow = Entry.Size;
  R.Created = Entry.Created;
  R.Written = Entry.Written;
  R.Accessed = Entry.Accessed;
  R.Archive = (Entry.Flags & defArchive) != 0;
  R.Directory = (Entry.Flags & defDirectory) != 0;
  R.Hidden = (Entry.Flags & defHidden) != 0;
  R.ReadOnly = (Entry.Flags & defReadOnly) != 0;
  R.System = (Entry.Flags & defSystem) != 0;
  R.LongName = Entry.LongName;
  R.ShortName = Entry.ShortName;
  R.Name = Entry.DiskName;
  return R;
}

// The whole text is built before any output, so the file is written in one step.
void DumpDirTree(const DirTree& Tree, const std::string& Path) {
  std::string Text;
  DumpNode(Text, Tree.Root, 0);
  if (Path.empty())
    std::fputs(Text.c_str(), stdout);
  else if (!ReplaceFileContents(Path.c_str(), Text))
    ThrowMsgVec(-109, {Path});
}
