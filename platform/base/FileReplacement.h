#pragma once
// A file written anew and put in the place of the old one in one step: every rewrite of
// a file goes through it, so that a full disk, a failed write or a crash leaves either
// the old file or the new one, never a part of either.
//
// The new file is made beside the target (".<name>.tmp-" and six characters) and holds
// a lock while this object lives; the temporary files of the same target whose writers
// died are removed when the next one begins. A symbolic link is followed: the file it
// names is replaced and the link stays. The new file keeps the old one's mode, and its
// owner and group where the system allows; a file without an old one gets the umask's
// mode, as any new file. A read-only target or a folder is refused
// (ERROR_ACCESS_DENIED). Dropped unfinished (Abort, or the destructor), it goes and
// the old file stays as it was.
#include <string>

#include "base/WinTypes.h"

class TFileReplacement {
 public:
  TFileReplacement() = default;
  ~TFileReplacement();
  TFileReplacement(const TFileReplacement&) = delete;
  TFileReplacement& operator=(const TFileReplacement&) = delete;

  // An empty new file. FALSE with GetLastError.
  BOOL Begin(const std::string& Target);
  // A new file that starts as a copy of Source (the target itself, for an edit);
  // SourceAttributes: it takes Source's mode and times instead of the target's.
  BOOL BeginCopy(const std::string& Target, const std::string& Source, bool SourceAttributes = false);
  // The new file's name, for writers that open it themselves, and the file it replaces.
  const std::string& TempName() const { return FTemp; }
  const std::string& TargetName() const { return FTarget; }
  // Whether a file existed at the target when the new one began.
  bool Replaces() const { return FReplaces; }
  bool Active() const { return FFd >= 0; }
  // Appends to the new file.
  BOOL Write(const void* Data, size_t Bytes);
  // Flushes the new file to the disk, renames it over the target and flushes the folder.
  // Without Replace it fails (ERROR_FILE_EXISTS) when a file has the target's name.
  // FALSE with GetLastError, the new file removed and the old one untouched.
  BOOL Commit(bool Replace = true);
  void Abort();

 private:
  BOOL Start(const std::string& Target, const std::string& Source, bool SourceAttributes);

  int FFd = -1;
  unsigned FMode = 0;
  bool FReplaces = false;
  std::string FTemp;
  std::string FTarget;
};
