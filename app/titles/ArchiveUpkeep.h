#pragma once
// Keeping the archive in step with the files it names and with its data backups: a
// title's file facts read again, and a backup put back in place of the archive's files.
#include <string>

// What reading a title's file again found.
enum class TTitleFileState {
  Same,        // the line already says what the file says
  Changed,     // the line took the file's facts
  Missing,     // the file is gone (and no medium label says it is only offline)
  Unreadable,  // the file is there but cannot be read as audio; the line stays
  Skipped,     // a CD track, or a title on a medium that is not inserted
};

// Reads the file of a list line again: its type, length, layer and bit rate, and, when
// the file carries tags, the texts, track and tempo they give (a field a tag leaves empty
// stays). Everything the user set (cue points, fades, levels, volume, pitch, the entry
// id) stays.
TTitleFileState RefreshTitleLine(std::string& Line);

// The archive's parts in a data backup: the group files of the data folder and the play
// lists of the play-list folder, each known by its index file (the first mask).
inline constexpr const char* ArchiveBackupMasks[] = {"GROUPS.IDX", "GROUPS.GPS", "*.GRP"};
inline constexpr const char* PlayListBackupMasks[] = {"PLAYLIST.IDX", "PLAYLIST.GPS", "*.PLG", "*.LST"};
// The data backups' folder: the data folder's "Backups/".
std::string DataBackupPath();

// Checks that a backup folder holds a whole archive: at least one index file, each index
// readable as a tree, its list file present and every file that list names present. The
// name of the first thing missing or damaged in Failing; false then.
bool CheckDataBackup(const std::string& Folder, std::string& Failing);

// Puts a backup's files back in place of the archive's current ones (each part only when
// the backup holds its index). The backup is checked and its files copied beside their
// destination first; then the current files are moved aside and the copies renamed in,
// and any failure moves everything back. False, with the failing name in Failing, when
// nothing was changed.
bool RestoreDataBackup(const std::string& Folder, std::string& Failing);
