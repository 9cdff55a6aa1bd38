// What webval-files checks: the type a file's name gives it, the files under
// a folder, and whether a report holds a finding that fails the run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace webval {

struct FileToCheck {
  std::string path;  // as named, or the folder's path joined to the names below it
  int doc_type;
  std::string base;  // the folder named that it was found in; empty for a file named
};

// Appends the files under `folder` whose names give a type, through all its
// subfolders (never through a symbolic link), sorted by their paths' bytes.
// A folder that cannot be read is told of in `problems` and passed over.
void ListFolder(const std::string& folder, std::vector<FileToCheck>& files, std::vector<std::string>& problems);

// Whether a line of `report` is a finding of an error (with `warnings`, of a
// warning too): a line that holds ":D…:D…:E: ", D a digit.
bool HoldsFinding(std::string_view report, bool warnings);

}  // namespace webval
