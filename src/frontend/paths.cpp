/*
 * Cuts a path after its last separator, so that the directory and the file name, joined, give the
 * whole path again.
 */
#include "paths.h"

namespace webval {

std::string DirectoryPart(const std::string& path, const char* separators) {
  std::size_t last = path.find_last_of(separators);
  return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

std::string FileNamePart(const std::string& path, const char* separators) {
  std::size_t last = path.find_last_of(separators);
  return last == std::string::npos ? path : path.substr(last + 1);
}

}  // namespace webval
