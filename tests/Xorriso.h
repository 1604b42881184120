#pragma once
// ISO images for the tests, made by xorriso. On a loaded machine xorriso has been seen to
// end with status 1 now and then, for an image it makes at once on the next try: a failed
// attempt's messages are kept, its output removed, and the image made again, three times
// at most, before the test gives up.
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

// Runs "xorriso -as mkisofs -quiet <Arguments> -o <Image>" in Folder (arguments quoted by the
// caller; Image relative to Folder or absolute). Returns xorriso's last exit status (0 once an
// attempt succeeds); Messages gets what every attempt printed.
inline int MakeIsoWithXorriso(const std::string& Folder, const std::string& Arguments, const std::string& Image,
                              std::string* Messages = nullptr) {
  const std::filesystem::path image = std::filesystem::path(Folder) / Image;
  const std::string command =
      "cd '" + Folder + "' && xorriso -as mkisofs -quiet " + Arguments + " -o '" + image.string() + "' 2>&1";
  int code = -1;
  for (int attempt = 1; attempt <= 3 && code != 0; ++attempt) {
    std::error_code ignored;
    std::filesystem::remove(image, ignored);
    std::string output;
    if (FILE* p = popen(command.c_str(), "r")) {
      char buffer[4096];
      size_t n;
      while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) output.append(buffer, n);
      const int status = pclose(p);
      code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (Messages)
      *Messages += "attempt " + std::to_string(attempt) + ", status " + std::to_string(code) + ":\n" + output;
    if (code != 0) std::fprintf(stderr, "xorriso failed (attempt %d, status %d):\n%s\n", attempt, code, output.c_str());
  }
  return code;
}
