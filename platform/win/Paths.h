#pragma once
// Paths that arrive in Windows form (imported lists, remote commands, quoted default
// paths) and names whose case may differ from the file system's.
//
// Paths are native POSIX paths everywhere else; only these entry points translate.
#include <string>
#include <utility>
#include <vector>

// The drive map: under HKEY_CURRENT_USER, key DriveMapKey holds one REG_SZ value per
// drive letter, named by the letter alone ("C", "d" and "C:" are the same name), whose
// data is the native folder that stands for the drive's root, for example
// "C" = "/home/dj/windows-c". A letter without a value stands for "/".
inline constexpr const char* DriveMapKey = "Software\\Drennic\\Drives";

// Turns a path in Windows form into a native one: every "\" becomes "/", and a
// leading drive ("C:\Music", "c:Music") is replaced by the folder the drive map
// gives for its letter. A path without "\" and without a drive comes back unchanged.
std::string WinPathToNative(const std::string& Path);
// The folder the drive map gives for a letter ("/" when it has none), without a
// trailing "/" unless it is "/" itself.
std::string DriveFolder(char Letter);
// The folder the drive map (or a viewed drive's root, base/DriveViews.h) gives for a
// letter, "" when the letter is not mapped.
std::string MappedDriveFolder(char Letter);
// Every mapped letter with its folder, in letter order: the drive map's letters and the
// viewed drives' letters (the CD drives, base/DriveViews.h), whose folders are their roots.
std::vector<std::pair<char, std::string>> MappedDrives();
// The drive map's letters alone.
std::vector<std::pair<char, std::string>> DriveMapDrives();

// Where a file is looked up by a name whose case may differ: the path itself when it
// exists, else the path resolved component by component, an exact match winning at
// each level and otherwise the entry whose name equals the component ignoring case
// (the first in name order); "" when some component is not found.
std::string FindFileIgnoringCase(const std::string& Path);
// While one lives on a thread, FindFileIgnoringCase there reads each folder once and
// looks names up in an index of it by folded name, so that a list of many entries in
// one folder costs one reading of it. Entries made or removed meanwhile in a folder
// already read are not seen until the outermost scope ends; scopes nest.
class TFolderIndexScope {
 public:
  TFolderIndexScope();
  ~TFolderIndexScope();
  TFolderIndexScope(const TFolderIndexScope&) = delete;
  TFolderIndexScope& operator=(const TFolderIndexScope&) = delete;
};

// The form names are compared in when case does not count: the Latin letters of the
// Western code page folded to lower case (A and a, Ä and ä). Registry keys, value
// names and profile names compare through it.
std::string FoldNameCase(const std::string& Name);

// The user's data folder of the system, with a trailing "/": $XDG_DATA_HOME/tollimar/,
// or ~/.local/share/tollimar/ when the variable is not set (tests move it with the
// variable). Files the system keeps beside itself live here (not created by this call).
std::string UserDataFolder();

// The path a symbolic link leads to, followed to its end and made absolute; "" when the
// path is no link or the link leads nowhere (a loop, a missing target).
std::string ResolveSymbolicLink(const std::string& Path);
// Whether the system's shared MIME database knows the glob "*<Ext>" (Ext with its dot,
// compared without case): shared-mime-info's "globs2" (the environment variable
// MM_MIME_GLOBS names another file, for tests). Read once per file per process.
bool MimeDatabaseKnowsExtension(const std::string& Ext);
