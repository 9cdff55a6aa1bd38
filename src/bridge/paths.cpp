/*
 * Cuts paths at separators the caller names and maps a file's extension to a document type.
 * Everything here is plain text work on the bytes given: no function touches the disk.
 */
#include "paths.h"

#include <cctype>

#include "bridge/state.h"

namespace webval {

std::string DirectoryPart(const std::string& path, const char* separators) {
  std::size_t last = path.find_last_of(separators);
  return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

std::string FileNamePart(const std::string& path, const char* separators) {
  std::size_t last = path.find_last_of(separators);
  return last == std::string::npos ? path : path.substr(last + 1);
}

namespace {
// Only `text` is folded, so `suffix` must be given in lower case. The dot in the suffix counts:
// "a.xhtml" does not end in ".html".
bool EndsWithFolded(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  const std::string_view end = text.substr(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(end[i])) != suffix[i]) return false;
  return true;
}
}  // namespace

int TypeOfName(std::string_view path) {
  if (EndsWithFolded(path, ".html") || EndsWithFolded(path, ".htm")) return kHtml;
  if (EndsWithFolded(path, ".xhtml") || EndsWithFolded(path, ".xht")) return kXhtml;
  if (EndsWithFolded(path, ".css")) return kCss;
  return 0;
}

}  // namespace webval
