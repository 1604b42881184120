#pragma once
// Drives that a device layer adds to the drive map (the CD drives, aspi/CDDrives.h). The
// layer registers once, at start-up, how its drives show through the file, folder and
// volume calls; those calls ask the registered views and know no device layer. A view
// answers only for its own letters and roots; the first view that answers wins.
//
// A view's functions may be called from any thread, also before the layer has looked
// for its drives (it looks then).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/WinTypes.h"

struct TDriveView {
  // The kind of drive GetDriveType reports for the view's roots (win/Volumes.h).
  UINT DriveType = 0;
  // The view's letters with their root folders, in letter order.
  std::vector<std::pair<char, std::string>> (*Roots)() = nullptr;
  // Whether a folder (native, no trailing "/") is one of its roots, and whether the
  // drive then holds a medium.
  bool (*IsRoot)(const std::string& Folder, bool* Ready) = nullptr;
  // Files the roots show with no file behind them (the audio tracks of a CD): whether a
  // native path names one and, when Contents is given, the bytes it reads as.
  bool (*File)(const std::string& NativePath, std::string* Contents) = nullptr;
  // The names of those files in a folder, none for a folder that is no root.
  std::vector<std::string> (*FilesIn)(const std::string& Folder) = nullptr;
  // The label, file system and serial of a root's medium, where the view gives them
  // itself (an audio disc); false to read them from the mounted file system.
  bool (*Volume)(const std::string& Folder, std::string& Label, std::string& FileSystem, uint32_t& Serial) = nullptr;
  // The device a letter stands for ("\Device\CdRom0"), "" for none.
  std::string (*DeviceName)(char Letter) = nullptr;
};

void RegisterDriveView(const TDriveView& View);

// The letters of every view with their roots, in letter order (a letter once).
std::vector<std::pair<char, std::string>> ViewedDrives();
// The root of a viewed letter (either case), "" when no view has the letter.
std::string ViewedDriveRoot(char Letter);
// Whether a folder is a viewed root: its drive type and whether a medium is in.
bool ViewedRoot(const std::string& Folder, bool* Ready = nullptr, UINT* DriveType = nullptr);
// Whether a viewed root shows a file at a native path that names none, and its bytes.
bool ViewedFile(const std::string& NativePath, std::string* Contents = nullptr);
// The files a viewed root shows in a folder.
std::vector<std::string> ViewedFilesIn(const std::string& Folder);
// A viewed root's volume, when its view gives it.
bool ViewedVolume(const std::string& Folder, std::string& Label, std::string& FileSystem, uint32_t& Serial);
// The device a viewed letter stands for, "" for none.
std::string ViewedDeviceName(char Letter);
