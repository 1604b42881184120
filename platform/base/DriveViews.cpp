/*
 * Keeps one process-wide list of views behind a mutex and answers queries from a copy of it,
 * asking the views in the order they registered. The single-answer queries stop at the first view
 * that responds, whereas ViewedDrives merges the letters of them all and ViewedDriveRoot searches
 * that merged list. Since callbacks run outside the lock, a view may call back into these
 * functions; a view registered meanwhile counts from the next query on.
 */
#include "base/DriveViews.h"

#include <algorithm>
#include <cctype>
#include <mutex>

namespace {

struct TDriveViews {
  std::mutex Lock;
  std::vector<TDriveView> List;
};

TDriveViews& DriveViews() {
  static TDriveViews* views = new TDriveViews;  // outlives every static destructor
  return *views;
}

// A copy, so that no view is called under the lock (a view may enumerate its drives).
std::vector<TDriveView> RegisteredDriveViews() {
  auto& v = DriveViews();
  std::lock_guard<std::mutex> guard(v.Lock);
  return v.List;
}

}  // namespace

// Appends without looking for duplicates, and nothing here removes a view, so its functions must
// stay callable for the rest of the process.
void RegisterDriveView(const TDriveView& View) {
  auto& v = DriveViews();
  std::lock_guard<std::mutex> guard(v.Lock);
  v.List.push_back(View);
}

std::vector<std::pair<char, std::string>> ViewedDrives() {
  std::vector<std::pair<char, std::string>> drives;
  for (const TDriveView& view : RegisteredDriveViews()) {
    if (!view.Roots) continue;
    // An earlier view keeps a contested letter: if the first reports E and the second D and E, the
    // result is D from the second and E from the first.
    for (auto& drive : view.Roots())
      if (std::none_of(drives.begin(), drives.end(), [&](const auto& d) { return d.first == drive.first; }))
        drives.push_back(std::move(drive));
  }
  std::sort(drives.begin(), drives.end());
  return drives;
}

std::string ViewedDriveRoot(char Letter) {
  // Only the asked letter is raised to upper case, so a view has to report upper-case letters to
  // be found. The unsigned char cast keeps toupper defined for negative char values.
  Letter = char(std::toupper((unsigned char)Letter));
  for (const auto& [letter, root] : ViewedDrives())
    if (letter == Letter) return root;
  return std::string();
}

bool ViewedRoot(const std::string& Folder, bool* Ready, UINT* DriveType) {
  for (const TDriveView& view : RegisteredDriveViews()) {
    // Set afresh for each view, so a view that declines cannot leave its value behind; one that
    // accepts without writing it counts as ready.
    bool ready = true;
    if (!view.IsRoot || !view.IsRoot(Folder, &ready)) continue;
    if (Ready) *Ready = ready;
    if (DriveType) *DriveType = view.DriveType;
    return true;
  }
  return false;
}

bool ViewedFile(const std::string& NativePath, std::string* Contents) {
  for (const TDriveView& view : RegisteredDriveViews())
    if (view.File && view.File(NativePath, Contents)) return true;
  return false;
}

std::vector<std::string> ViewedFilesIn(const std::string& Folder) {
  for (const TDriveView& view : RegisteredDriveViews()) {
    if (!view.FilesIn) continue;
    // An empty list counts as no answer, and the next view is asked.
    std::vector<std::string> names = view.FilesIn(Folder);
    if (!names.empty()) return names;
  }
  return {};
}

// The three results are meaningful only when this returns true.
bool ViewedVolume(const std::string& Folder, std::string& Label, std::string& FileSystem, uint32_t& Serial) {
  for (const TDriveView& view : RegisteredDriveViews())
    if (view.Volume && view.Volume(Folder, Label, FileSystem, Serial)) return true;
  return false;
}

std::string ViewedDeviceName(char Letter) {
  for (const TDriveView& view : RegisteredDriveViews()) {
    if (!view.DeviceName) continue;
    // The letter is passed on in the case given, unlike in ViewedDriveRoot.
    std::string name = view.DeviceName(Letter);
    if (!name.empty()) return name;
  }
  return std::string();
}
