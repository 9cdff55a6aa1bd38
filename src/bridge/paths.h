// Splitting the launcher's own path into its directory and its file name;
// the document type a file's name gives it.
#pragma once

#include <string>
#include <string_view>

namespace webval {

// Everything up to and including the last byte of `separators`; empty when
// `path` holds none.
std::string DirectoryPart(const std::string& path, const char* separators);

// Everything after the last byte of `separators`; all of `path` when it holds none.
std::string FileNamePart(const std::string& path, const char* separators);

// kHtml for .html and .htm, kXhtml for .xhtml and .xht, kCss for .css, in
// any case; 0 for any other name.
int TypeOfName(std::string_view path);

}  // namespace webval
