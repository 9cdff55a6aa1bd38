/*
 * Collects the files to check and reads a finished report for findings. ListFolder works through a
 * folder and its subfolders with a list of folders still to read, keeps the files to which
 * TypeOfName gives a type, and appends them in sorted order. HoldsFinding goes through a report
 * line by line and lets LineHolds decide on each one. The two share no state.
 */
#include "files/walk.h"

#include <algorithm>

#include "bridge/paths.h"
#include "platform/platform.h"

namespace webval {

namespace {

// ":" digit, anything, ":" digit, anything, then the type's ": ".
bool LineHolds(std::string_view line, std::string_view mark) {
  auto colon_digit = [&](std::size_t from) {
    for (std::size_t i = from; i + 1 < line.size(); ++i)
      if (line[i] == ':' && line[i + 1] >= '0' && line[i + 1] <= '9') return i;
    return std::string_view::npos;
  };
  // For "a.html:12:5:E: x" the first mark is at 6, the second at 9, and the type is looked for
  // from 11. Each search starts past the digit just matched, so no digit counts twice.
  const std::size_t first = colon_digit(0);
  if (first == std::string_view::npos) return false;
  const std::size_t second = colon_digit(first + 2);
  if (second == std::string_view::npos) return false;
  return line.find(mark, second + 2) != std::string_view::npos;
}

}  // namespace

void ListFolder(const std::string& folder, std::vector<FileToCheck>& files, std::vector<std::string>& problems) {
  // A folder named through a symbolic link is the link, and the walk never
  // follows one.
  if (platform::IsSymbolicLink(folder)) return;
  std::vector<FileToCheck> found;
  std::vector<std::string> pending = {folder};
  while (!pending.empty()) {
    // A copy, since pop_back destroys the element and the loop below pushes onto the same vector.
    const std::string dir = pending.back();
    pending.pop_back();
    std::vector<platform::FolderEntry> entries;
    std::string error;
    if (!platform::ReadFolder(dir, entries, error))
      problems.push_back("webval-files: cannot read the folder \"" + dir + "\": " + error);
    const bool joined = !dir.empty() && (dir.back() == '/' || dir.back() == platform::kPathSeparator);
    const std::string prefix = joined ? dir : dir + platform::kPathSeparator;
    for (const platform::FolderEntry& entry : entries) {
      if (entry.kind == platform::EntryKind::Folder) {
        pending.push_back(prefix + entry.name);
      } else if (entry.kind == platform::EntryKind::File) {
        if (int type = TypeOfName(entry.name)) found.push_back({prefix + entry.name, type, folder});
      }
    }
  }
  // Folders are read last in, first out, so the order comes from this sort alone. Only `found` is
  // sorted: what the caller already had in `files` keeps its place.
  std::sort(found.begin(), found.end(),
            [](const FileToCheck& a, const FileToCheck& b) { return a.path < b.path; });
  files.insert(files.end(), found.begin(), found.end());
}

bool HoldsFinding(std::string_view report, bool warnings) {
  std::size_t at = 0;
  while (at < report.size()) {
    std::size_t end = report.find('\n', at);
    // A last line without its line break is not a line.
    if (end == std::string_view::npos) return false;
    const std::string_view line = report.substr(at, end - at);
    if (LineHolds(line, ":E: ") || (warnings && LineHolds(line, ":W: "))) return true;
    at = end + 1;
  }
  return false;
}

}  // namespace webval
