// Splitting the launcher's own path into its directory and its file name.
#pragma once

#include <string>

namespace webval {

// Everything up to and including the last byte of `separators`; empty when
// `path` holds none.
std::string DirectoryPart(const std::string& path, const char* separators);

// Everything after the last byte of `separators`; all of `path` when it holds none.
std::string FileNamePart(const std::string& path, const char* separators);

}  // namespace webval
